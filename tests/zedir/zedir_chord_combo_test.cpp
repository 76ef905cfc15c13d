// Chords and combos driven through frames with scripted keys. A key line
// holds one character per frame: '1' while the key is down in that frame.
// Each row then lists what the chord or combo reads frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "zedir/zedir.h"
#include "zedir_game.h"

namespace chordcombotest
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;
using zedirtest::Raised;

// The keyboard profile: W up, S down, A left, D right, R roll, E shield.
struct KeyLine {
    // The tables write the key as a letter, such as 'W', which goes to run.Key as it stands.
    uint32_t vk;
    // A line may be shorter than the others in its row; Play takes the key as up in every frame
    // past the line's end.
    const char* line;
};

// A game on the keyboard (hotswap on an unbound key), ready for a case.
void ReadyOnKeyboard(GameRun& run)
{
    // The ASSERT_ macros return from the function they stand in, so helpers that use them, like
    // this one and Play, have to return void and hand their results back through captured
    // variables.
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    // X goes down in one frame and up in a later one, and two more frames follow the release, so a
    // script's frame 0 starts with no key down, as Play assumes.
    run.Key('X', true);
    run.Frames(1);
    run.Key('X', false);
    run.Frames(2);
}

// The longest line sets how many frames Play runs. An empty list gives 0, so Play then runs no
// frame and calls no observer.
size_t LongestLine(const std::vector<KeyLine>& keys)
{
    size_t frames = 0;
    for (const KeyLine& k : keys) frames = std::max(frames, std::string(k.line).size());
    return frames;
}

// Runs the key lines frame by frame; `observe` is called after each frame with its index.
void Play(GameRun& run, const std::vector<KeyLine>& keys, const std::function<void(size_t)>& observe,
          const std::function<void(size_t)>& before = nullptr)
{
    const size_t frames = LongestLine(keys);
    // Remembers what was last sent for each key. Everything starts as up, which holds only when no
    // key is still down as Play begins.
    std::vector<bool> down(keys.size(), false);
    for (size_t f = 0; f < frames; ++f) {
        for (size_t k = 0; k < keys.size(); ++k) {
            const std::string line = keys[k].line;
            // The length test comes first, so a shorter line is not read past its end and counts
            // as up from there on.
            const bool want = f < line.size() && line[f] == '1';
            // Only changes are sent. For "0110" the game gets one key-down before frame 1 and one
            // key-up before frame 3, and nothing in between while the key stays down.
            if (want != down[k]) run.Key(keys[k].vk, want);
            down[k] = want;
        }
        // This hook runs after the frame's key changes and ahead of its tick, so what it does in
        // frame f already shows in what `observe` reads for f.
        if (before) before(f);
        // If the frame does not run, this leaves Play alone and the caller goes on. Its string of
        // observations then stays short and fails the comparison there as well.
        ASSERT_EQ(run.Frames(1), 1);
        observe(f);
    }
    // Keys whose line ends in '1' are let go here, but no frame follows, so the game meets the
    // release only in the next frame the caller runs.
    for (size_t k = 0; k < keys.size(); ++k)
        if (down[k]) run.Key(keys[k].vk, false);
}

// The scripts answer with a runtime value, so the result goes through the runtime's own truth test
// before it becomes a bool.
bool Check(RValue& (*fn)(CInstance*, CInstance*, RValue&, int, RValue**), const char* verb)
{
    return hvl::Truthy(hvl::Call(fn, GlobalSelf(), GlobalSelf(), hvl::String(verb)));
}

// 'P' pressed (and held), 'H' held, 'R' released, '-' none of them.
char VerbFlag(const char* verb)
{
    // The order matters: a verb pressed in this frame also counts as held, so asking for held
    // first would turn each 'P' into 'H'.
    if (Check(hvl_Script_input_check_pressed, verb)) return 'P';
    if (Check(hvl_Script_input_check, verb)) return 'H';
    if (Check(hvl_Script_input_check_released, verb)) return 'R';
    return '-';
}

// ---- chords ----

struct ChordRow {
    const char* name;
    std::vector<const char*> verbs;
    // NaN serves as a marker in the table and is turned into undefined before the call, so a row
    // cannot pass a real NaN window.
    double window; // NaN: left out (the default, 4 frames)
    std::vector<KeyLine> keys;
    const char* want; // the chord verb per frame
};

// The window counts from the frame in which the first verb went down, and a gap equal to the
// window still passes. After a release the chord needs a frame with all its verbs up before it can
// begin again.
TEST(ZedirChords, PressedAndHeldFrameByFrame)
{
    const double kDefault = std::nan("");
    // With W down from frame 1 and D from frame 5 the gap is 4, so the default window still holds
    // and 'P' stands at index 5. With D from frame 6 the gap is 5 and nothing starts until both
    // keys go down together in frame 10. With three verbs, R at 1, W at 3 and D at 6 fails
    // although neighbours are at most 3 apart, because 6 - 1 = 5.
    const std::vector<ChordRow> rows = {
        {"two together", {"up", "right"}, kDefault, {{'W', "0111100"}, {'D', "0111100"}}, "-PHHHR-"},
        {"the second 4 frames after the first",
         {"up", "right"},
         kDefault,
         {{'W', "011111100"}, {'D', "000001100"}},
         "-----PHR-"},
        {"the second 5 frames after, then both again",
         {"up", "right"},
         kDefault,
         {{'W', "0111111100110"}, {'D', "0000001100110"}},
         "----------PHR"},
        {"the other order", {"up", "right"}, kDefault, {{'D', "0111100"}, {'W', "0001100"}}, "---PHR-"},
        {"one let go and pressed again", {"up", "right"}, kDefault, {{'W', "011111110"}, {'D', "011011110"}},
         "-PHR-----"},
        {"released and pressed again", {"up", "right"}, kDefault, {{'W', "01100110"}, {'D', "01100110"}}, "-PHR-PHR"},
        // Off waits for a frame with every verb up before it can start again.
        {"released and pressed again at once", {"up", "right"}, kDefault, {{'W', "0110110"}, {'D', "0110110"}},
         "-PHR---"},
        {"three within 4 frames", {"up", "right", "roll"}, kDefault,
         {{'R', "01111110"}, {'W', "00011110"}, {'D', "00000110"}}, "-----PHR"},
        {"three, the last 5 frames after the first", {"roll", "up", "right"}, kDefault,
         {{'R', "011111110"}, {'W', "000111110"}, {'D', "000000110"}}, "---------"},
        {"a window of 1 frame", {"up", "right"}, 1, {{'W', "0111100"}, {'D', "0011100"}}, "--PHHR-"},
        {"no verbs", {}, kDefault, {{'W', "0111100"}, {'D', "0111100"}}, "-------"},
        {"one verb", {"up"}, kDefault, {{'W', "0111100"}}, "-PHHHR-"},
        {"a window of 1 frame, missed", {"up", "right"}, 1, {{'W', "0111100"}, {'D', "0001100"}}, "-------"},
        {"a window of 0 frames: every verb on the first one's frame", {"up", "right"}, 0,
         {{'W', "0111100"}, {'D', "0111100"}}, "-PHHHR-"},
        {"a window of 0 frames, missed by one", {"up", "right"}, 0, {{'W', "0111100"}, {'D', "0011100"}}, "-------"},
        {"an endless window", {"up", "right"}, INFINITY, {{'W', "0111111100"}, {'D', "0000001100"}}, "------PHR-"},
    };
    for (const ChordRow& row : rows) {
        // A chord name can be registered only once in a game, so each row gets a game of its own
        // and can call its chord "chord" again.
        GameRun run;
        ReadyOnKeyboard(run);
        // The first two arguments are the name and the window; the verbs follow, as many as the
        // row has. A row without verbs therefore calls the script with two arguments.
        std::vector<hvl::Value> args = {HVL_STR("chord"), std::isnan(row.window) ? hvl::Undefined() : hvl::Value(row.window)};
        for (const char* verb : row.verbs) args.push_back(hvl::String(verb));
        // The pointers are gathered only once `args` is complete, since a push_back may move the
        // vector's elements and leave earlier pointers dangling.
        std::vector<RValue*> pointers;
        for (hvl::Value& a : args) pointers.push_back(&a);
        RValue ignored{};
        hvl_Script_input_chord_create(GlobalSelf(), GlobalSelf(), ignored, static_cast<int>(pointers.size()),
                                      pointers.data());
        std::string seen;
        Play(run, row.keys, [&](size_t) { seen += VerbFlag("chord"); });
        // The frames are compared as one string, so a failure shows in which frame the chord went
        // off course.
        EXPECT_EQ(seen, row.want) << row.name;
    }
}

// A chord state in a step it does not have raises and stays there; every
// return to idle puts the attempt's start back to infinity.
TEST(ZedirChords, StatesOutsideTheMachineAndTheIdleStart)
{
    // The test reads the chord's state struct directly, as the verb checks show neither its step
    // nor its start time.
    GameRun run;
    ReadyOnKeyboard(run);
    // One verb is enough here: a single key then takes the state through its whole cycle of idle,
    // pressed, held and released.
    hvl::Call(hvl_Script_input_chord_create, GlobalSelf(), GlobalSelf(), HVL_STR("chord"), 4, HVL_STR("up"));
    const hvl::Value player = hvl::Index(zedirtest::Member("__players"), 0);
    // Each player keeps a state per chord, found by the chord's name; this is the one of player 0.
    const hvl::Value state = hvl::GetOn(hvl::GetOn(player, HVL_VAR("__chord_state_dict")), HVL_VAR("chord"));
    // Reads the field anew at each call, so the same lambda serves before, during and after the
    // key script.
    const auto start = [&] { return hvl::Num(hvl::GetOn(state, HVL_VAR("__start_time"))); };
    EXPECT_TRUE(std::isinf(start()));
    std::vector<double> starts;
    Play(run, {{'W', "0110"}}, [&](size_t) { starts.push_back(start()); });
    EXPECT_TRUE(std::isinf(starts[0]));
    EXPECT_FALSE(std::isinf(starts[1]));
    // The start is set in the frame the key goes down and does not move while it is held; the
    // window is measured from that fixed point.
    EXPECT_EQ(starts[2], starts[1]);
    // The key went up in the script's last frame, which leaves the chord in step 3. It takes one
    // more frame with the key up to bring it to step 0.
    EXPECT_EQ(hvl::Num(hvl::GetOn(state, HVL_VAR("__state"))), 3);
    run.Frames(1);
    EXPECT_EQ(hvl::Num(hvl::GetOn(state, HVL_VAR("__state"))), 0);
    EXPECT_TRUE(std::isinf(start()));
    // Step 7 does not exist. It is written straight into the state and __evaluate is called by
    // hand, so the error comes back through Raised instead of rising inside a frame.
    hvl::SetOn(state, HVL_VAR("__state"), 7);
    const hvl::Value states = hvl::GetOn(player, HVL_VAR("__verb_state_dict"));
    EXPECT_NE(Raised([&] { hvl::CallMember(GlobalSelf(), GlobalSelf(), state, HVL_VAR("__evaluate"), states); })
                  .find("State \"7\" not recognised"),
              std::string::npos);
    EXPECT_EQ(hvl::Num(hvl::GetOn(state, HVL_VAR("__state"))), 7);
    // Puts back a step the chord does have, so the invalid one does not outlast the check.
    hvl::SetOn(state, HVL_VAR("__state"), 0);
}

// ---- combos ----

// A combo definition's builder method by name.
const VariableSlot& Builder(const std::string& name)
{
    // The tables name builders as text, while CallMember wants a variable slot; this maps one to
    // the other. Phase deals with "charge" itself because that builder is given a second argument.
    if (name == "press") return HVL_VAR("press");
    if (name == "release") return HVL_VAR("release");
    if (name == "press_or_release") return HVL_VAR("press_or_release");
    if (name == "hold") return HVL_VAR("hold");
    return HVL_VAR("charge");
}
// definition.<builder>(verb), with a charge's minimum time of 3 frames.
hvl::Value Phase(const hvl::Value& definition, const char* builder, const char* verb)
{
    // The name is wrapped in a std::string so that the characters are compared, not the addresses
    // of two literals.
    if (std::string(builder) == "charge")
        return hvl::CallMember(GlobalSelf(), GlobalSelf(), definition, HVL_VAR("charge"), hvl::String(verb), 3);
    // The builder's own result is returned, and Define and the nested Phase calls add the next
    // phase to it. Chaining works because a builder hands back its definition.
    return hvl::CallMember(GlobalSelf(), GlobalSelf(), definition, Builder(builder), hvl::String(verb));
}

// One combo script with what is expected of it. The five strings hold one character per frame, so
// each must be as long as the longest key line. Phase and charge are appended as plain numbers, so
// a value of 10 or more would take two characters and shift the rest.
struct ComboRow {
    const char* name;
    // Called only once the row's game is running, because the combo is registered in that game.
    std::function<void()> define; // makes the combo "combo" (and sets the parameters)
    std::vector<KeyLine> keys;
    // Per frame: the phase, the new-phase flag, 'S' for the combo verb pressed,
    // the charge in frames and the direction in quarter turns ('-' undefined).
    const char* phase;
    // '1' in each frame where the flag is set. Falling back to phase 0 after a success or a
    // failure sets it too, not only moving forward.
    const char* newPhase;
    const char* success;
    const char* charge;
    const char* direction;
    // Only the varying tail of each console line; RunComboRow adds the start with the combo's name
    // and the line end.
    std::vector<const char*> traces;
    // Left empty by most rows; Play tests the function before calling it, so an empty one is
    // skipped.
    std::function<void(size_t)> before{};
};

// The script's own default is a directional combo, as the registration test shows with
// __directional:1. The plain rows therefore have to pass false explicitly.
hvl::Value Combo(double timeout = 20, bool directional = false)
{
    return hvl::Call(hvl_Script_input_combo_create, GlobalSelf(), GlobalSelf(), HVL_STR("combo"), timeout, directional);
}
// input_combo_create("combo", ...) with the builders applied in order: {builder, verb}.
std::function<void()> Define(std::vector<std::pair<const char*, const char*>> phases, double timeout = 20,
                             bool directional = false)
{
    // Captures by value because the rows are built before any game runs and the lambda is called
    // later. Each call creates a new definition, so several rows can share one.
    return [=] {
        hvl::Value definition = Combo(timeout, directional);
        // The order of the pairs is the order of the phases: the first pair becomes phase 0.
        for (const auto& [builder, verb] : phases) definition = Phase(definition, builder, verb);
    };
}

// A value as text: structs and arrays as zedirtest::Describe writes them, anything else as `string` does.
std::string Text(const RValue& v)
{
    CInstance* g = GlobalSelf();
    // Arrays are written as their elements with a space between, each through Text again, so
    // nested values come out in the same form. An array of left and right gives "[left right]" and
    // an empty one "[]".
    if (hvl::KindOf(v) == RV_ARRAY) {
        std::string out = "[";
        for (int32_t i = 0; i < hvl::Length(v); ++i) out += (i ? " " : "") + Text(hvl::Index(v, i));
        return out + "]";
    }
    if (hvl::Truthy(hvl::CallBuiltinNamed(g, g, "is_struct", v))) {
        const hvl::Value names = hvl::CallBuiltinNamed(g, g, "variable_struct_get_names", v);
        std::vector<std::string> keys;
        for (int32_t i = 0; i < hvl::Length(names); ++i) keys.push_back(Text(hvl::Index(names, i)));
        // The names are sorted so that the text does not depend on the order in which the runtime
        // lists them, and expected strings can be written in alphabetical order.
        std::sort(keys.begin(), keys.end());
        // A length above 1 tells the loop that a member already follows the brace, so a space goes
        // between members but not before the first.
        std::string out = "{";
        for (const std::string& key : keys)
            out += (out.size() > 1 ? " " : "") + key + ":" +
                   Text(hvl::CallBuiltinNamed(g, g, "variable_struct_get", v, hvl::String(key.c_str())));
        return out + "}";
    }
    // Held in a local so that the runtime's text is still alive while the returned std::string is
    // built from it.
    const hvl::Value text = hvl::CallBuiltinNamed(g, g, "string", v);
    return RValue_GetText(&text);
}

void RunComboRow(const ComboRow& row)
{
    // A new game for each row, since a second combo called "combo" in the same game would raise.
    GameRun run;
    ReadyOnKeyboard(run);
    // The definition has to come after the game is ready and before the first scripted frame, so
    // that the combo is evaluated from frame 0 on.
    row.define();
    std::string phase, fresh, success, charge, direction;
    // The four getters share one signature and take the combo's name, so one helper calls them all
    // for player 0 by default.
    const auto get = [](RValue& (*fn)(CInstance*, CInstance*, RValue&, int, RValue**)) {
        return hvl::Call(fn, GlobalSelf(), GlobalSelf(), HVL_STR("combo"));
    };
    Play(
        run, row.keys,
        [&](size_t) {
            phase += Text(get(hvl_Script_input_combo_get_phase));
            fresh += hvl::Truthy(get(hvl_Script_input_combo_get_new_phase)) ? '1' : '0';
            // A combo is a verb as well, so its success is read with the ordinary pressed check,
            // just as a game would do it.
            success += Check(hvl_Script_input_check_pressed, "combo") ? 'S' : '-';
            charge += Text(get(hvl_Script_input_combo_get_charge));
            const hvl::Value d = get(hvl_Script_input_combo_get_direction);
            // The direction comes in degrees and is cut to one digit: 180 / 90 gives '2' and 270
            // gives '3'. Undefined is tested first, as it has no number to divide.
            direction += hvl::IsUndefined(d) ? '-' : static_cast<char>('0' + hvl::Int(d) / 90);
        },
        row.before);
    EXPECT_EQ(phase, row.phase) << row.name;
    EXPECT_EQ(fresh, row.newPhase) << row.name;
    EXPECT_EQ(success, row.success) << row.name;
    EXPECT_EQ(charge, row.charge) << row.name;
    EXPECT_EQ(direction, row.direction) << row.name;
    // The line end is part of the search, so a tail such as " success" matches only where the line
    // stops there. Lines a row does not list are not held against it.
    for (const char* trace : row.traces)
        EXPECT_TRUE(run.Console().Has(std::string("Zedir: Combo \"combo\"") + trace + "\n")) << row.name << ": " << trace;
}

TEST(ZedirCombos, PhasesFrameByFrame)
{
    // Shared by the rows that need nothing more than two presses, and by the reset rows after the
    // table.
    const auto pressPress = Define({{"press", "roll"}, {"press", "shield"}});
    // In the first row R in frame 1 passes phase 0 and E in frame 3 passes phase 1, so the phase
    // reads 2 with 'S' for one frame and is 0 again in frame 4. A time-out of 3 accepts E in frame
    // 4 (4 - 1 = 3) and fails the attempt in frame 5. A charge counts 0 in the frame of its press
    // and passes once it is above 3: R down from frame 1 reads 3 in frame 4 and passes with 4 in
    // frame 5.
    const std::vector<ComboRow> rows = {
        {"press, press",
         pressPress,
         {{'R', "010000"}, {'E', "000100"}},
         "011200",
         "010110",
         "---S--",
         "000000",
         "------",
         {" phase 0 passed (press \"roll\")", " phase 1 passed (press \"shield\")", " success"}},
        {"press, press at the time-out",
         Define({{"press", "roll"}, {"press", "shield"}}, 3),
         {{'R', "0100000"}, {'E', "0000100"}},
         "0111200",
         "0100110",
         "----S--",
         "0000000",
         "-------",
         {}},
        {"press, press after the time-out",
         Define({{"press", "roll"}, {"press", "shield"}}, 3),
         {{'R', "0100000"}, {'E', "0000010"}},
         "0111100",
         "0100010",
         "-------",
         "0000000",
         "-------",
         {" timeout failed (phase=1)"}},
        {"press, release, press or release",
         Define({{"press", "roll"}, {"release", "roll"}, {"press_or_release", "shield"}}),
         {{'R', "0110000"}, {'E', "0000110"}},
         "0112300",
         "0101100",
         "----S--",
         "0000000",
         "-------",
         {" phase 1 passed (release \"roll\")", " phase 2 passed (PRESS or release \"shield\")"}},
        {"press or release passed by the release",
         Define({{"press", "shield"}, {"press_or_release", "shield"}}),
         {{'E', "011100"}},
         "011120",
         "010011",
         "----S-",
         "000000",
         "------",
         {" phase 1 passed (press or RELEASE \"shield\")"}},
        {"hold, then press while holding",
         Define({{"hold", "roll"}, {"press", "shield"}}),
         {{'R', "0111110"}, {'E', "0001000"}},
         "0112110",
         "0101101",
         "---S---",
         "0000000",
         "-------",
         {" phase 0 passed (hold \"roll\")", " failed, verb \"roll\" not held (phase=1)"}},
        {"hold let go before the press",
         Define({{"hold", "roll"}, {"press", "shield"}}),
         {{'R', "0111000"}, {'E', "0000010"}},
         "0111000",
         "0100100",
         "-------",
         "0000000",
         "-------",
         {" failed, verb \"roll\" not held (phase=1)"}},
        {"a charge measured until the next phase",
         Define({{"charge", "roll"}, {"press", "shield"}}, 20, false),
         {{'R', "01111110"}, {'E', "00000010"}},
         "00000120",
         "00000111",
         "------S-",
         "00123450",
         "--------",
         {" phase 0 charge started (verb \"roll\")", " phase 0 passed (charge \"roll\" for over 3 frames)",
          " phase 1 passed (press \"shield\")"}},
        {"a charge ended by its release",
         Define({{"charge", "roll"}, {"release", "roll"}}),
         {{'R', "011111100"}},
         "000001120",
         "000001011",
         "-------S-",
         "001234560",
         "---------",
         {" phase 1 passed (release \"roll\")"}},
        {"a charge let go early",
         Define({{"charge", "roll"}, {"press", "shield"}}),
         {{'R', "011100"}},
         "000000",
         "000000",
         "------",
         "001200",
         "------",
         {" failed, verb \"roll\" not held (phase=0)"}},
        {"an ignored verb held throughout",
         [] {
             const hvl::Value d = Phase(Phase(Combo(), "press", "roll"), "press", "shield");
             // The name goes in as an array, because `ignore` takes no notice of a single bare
             // name.
             hvl::CallMember(GlobalSelf(), GlobalSelf(), d, HVL_VAR("ignore"), hvl::NewArray(HVL_STR("up")));
         },
         {{'W', "0111110"}, {'R', "0010000"}, {'E', "0000100"}},
         "0011200",
         "0010110",
         "----S--",
         "0000000",
         "-------",
         {}},
        {"a verb neither used nor ignored held from the start",
         pressPress,
         {{'W', "0111110"}, {'R', "0100000"}, {'E', "0001000"}},
         "0000000",
         "0100000",
         "-------",
         "0000000",
         "-------",
         {" failed, verb \"up\" pressed erroneously (phase=1)"}},
        {"a wrong verb resets the attempt",
         pressPress,
         {{'R', "0100000"}, {'W', "0001000"}, {'E', "0000010"}},
         "0110000",
         "0101000",
         "-------",
         "0000000",
         "-------",
         {" failed, verb \"up\" pressed erroneously (phase=1)"}},
    };
    for (const ComboRow& row : rows) RunComboRow(row);
    // Every combo reset in the frame after the first press; "-3" equals -3 as
    // the runtime compares a text with a number.
    for (const hvl::Value& all : {hvl::Value(-3), hvl::String("-3")})
        RunComboRow({hvl::KindOf(all) == RV_STRING ? "input_combo_reset of every combo, -3 as text"
                                                   : "input_combo_reset of every combo",
                     pressPress,
                     {{'R', "0100000"}, {'E', "0001000"}},
                     "0100000",
                     "0100000",
                     "-------",
                     "0000000",
                     "-------",
                     {},
                     [&all](size_t f) {
                         // The reset comes just before frame 2 ticks, so the phase already reads 0
                         // there. Unlike a failed attempt it does not set the new-phase flag, and
                         // the E in frame 3 finds no attempt to finish.
                         if (f == 2) hvl::Call(hvl_Script_input_combo_reset, GlobalSelf(), GlobalSelf(), all);
                     }});
}

// Directional combos: the first phase names the forward verb and is performed
// with each direction verb in turn.
TEST(ZedirCombos, DirectionTurning)
{
    // One way of performing the first phase. The combo always names the forward verb, while `key`
    // presses the verb of the direction the player really uses.
    struct Facing {
        const char* name;
        bool topDown;
        // Degrees added to the turn found from the verb, wrapping at a full circle: backward gives
        // 180 + 90 = 270, read as '3', and clockwise gives 270 + 90 = 360, read as '0'.
        double reference;
        uint32_t key;
        const char* direction; // quarter turns per frame
        // Null where the row checks no trace; the loop then leaves the row's list empty.
        const char* turnTrace;
    };
    // The direction is set in frame 1 with the first press, stays through the success in frame 3
    // and is undefined again in frame 4, hence the '-' at both ends.
    const Facing facings[] = {
        {"side-on forward", false, 0, 'D', "-000-", nullptr},
        {"side-on backward", false, 0, 'A', "-222-",
         " direction determined from verb \"left\" used as forward verb \"right\", direction=180 (phase=0)"},
        {"side-on backward, reference 90", false, 90, 'A', "-333-", nullptr},
        {"top-down forward", true, 0, 'W', "-000-",
         " direction determined from verb \"up\" used as forward verb \"up\", direction=0 (phase=0)"},
        {"top-down counter-clockwise", true, 0, 'A', "-111-", nullptr},
        {"top-down backward", true, 0, 'S', "-222-", nullptr},
        {"top-down clockwise", true, 0, 'D', "-333-", nullptr},
        {"top-down clockwise, reference 90", true, 90, 'D', "-000-",
         " direction determined from verb \"right\" used as forward verb \"up\", direction=0 (phase=0)"},
    };
    for (const Facing& f : facings) {
        // The combo's forward verb has to match the one given to the parameters below, as turning
        // starts from it.
        const char* forward = f.topDown ? "up" : "right";
        ComboRow row{f.name,
                     [&] {
                         // The parameters are set in the row's own game before the combo exists,
                         // so they are in place when its first phase is evaluated.
                         if (f.topDown)
                             hvl::Call(hvl_Script_input_combo_params_set_top_down, GlobalSelf(), GlobalSelf(), HVL_STR("up"),
                                       HVL_STR("left"), HVL_STR("down"), HVL_STR("right"), f.reference);
                         else
                             hvl::Call(hvl_Script_input_combo_params_set_side_on, GlobalSelf(), GlobalSelf(),
                                       HVL_STR("right"), HVL_STR("left"), f.reference);
                         Phase(Phase(Combo(20, true), "press", forward), "press", "roll");
                     },
                     {{f.key, "01000"}, {'R', "00010"}},
                     "01120",
                     "01011",
                     "---S-",
                     "00000",
                     f.direction,
                     {}};
        if (f.turnTrace) row.traces.push_back(f.turnTrace);
        RunComboRow(row);
    }
}

// A turn other than a quarter raises and maps nothing; a combo without
// phases answers false and only clears its new-phase flag.
TEST(ZedirCombos, UnhandledDirectionsAndNoPhases)
{
    GameRun run;
    ReadyOnKeyboard(run);
    hvl::Call(hvl_Script_input_combo_params_set_top_down, GlobalSelf(), GlobalSelf(), HVL_STR("up"), HVL_STR("left"),
              HVL_STR("down"), HVL_STR("right"), 0);
    // Directional but with no phase added, which serves both halves of the test: the bad turn and
    // the empty evaluation.
    Combo(20, true);
    const hvl::Value player = hvl::Index(zedirtest::Member("__players"), 0);
    const hvl::Value state = hvl::GetOn(hvl::GetOn(player, HVL_VAR("__combo_state_dict")), HVL_VAR("combo"));
    // Calls the state's method directly with 45, a value that the four direction verbs cannot
    // produce.
    EXPECT_NE(Raised([&] { hvl::CallMember(GlobalSelf(), GlobalSelf(), state, HVL_VAR("__set_direction"), 45); })
                  .find("Unhandled direction 45"),
              std::string::npos);
    // The error must come before anything is written: the mapping is still empty and the direction
    // still undefined.
    EXPECT_EQ(Text(hvl::GetOn(state, HVL_VAR("__direction_mapping"))), "{}");
    EXPECT_TRUE(hvl::IsUndefined(hvl::GetOn(state, HVL_VAR("__direction"))));
    // Set by hand so that the evaluation has something to clear; without phases the flag would not
    // be raised.
    hvl::SetOn(state, HVL_VAR("__new_phase"), true);
    const hvl::Value states = hvl::GetOn(player, HVL_VAR("__verb_state_dict"));
    EXPECT_FALSE(hvl::Truthy(hvl::CallMember(GlobalSelf(), GlobalSelf(), state, HVL_VAR("__evaluate"), states)));
    EXPECT_FALSE(hvl::Truthy(hvl::GetOn(state, HVL_VAR("__new_phase"))));
    EXPECT_EQ(hvl::Num(hvl::GetOn(state, HVL_VAR("__phase"))), 0);
}

// Without direction parameters a directional combo settles no direction and
// its phases keep their verbs.
TEST(ZedirCombos, NoDirectionWhileTheParametersAreReset)
{
    // Left in frame 1 would pass the first phase if directions were known. Here the phase stays 0
    // until right itself goes down in frame 2, and the direction is undefined throughout.
    RunComboRow({"reset parameters",
                 [] { Phase(Phase(Combo(20, true), "press", "right"), "press", "roll"); },
                 {{'A', "01000"}, {'D', "00100"}, {'R', "00010"}},
                 "00120",
                 "00111",
                 "---S-",
                 "00000",
                 "-----",
                 {}});
}

// ---- damaged definitions ----

// Every bad name or number raises at the call; the game then ticks on.
TEST(ZedirCombos, DamagedDefinitionsRaiseAtTheCall)
{
    GameRun run;
    ReadyOnKeyboard(run);
    // One sound chord and one sound combo, so that the cases below have existing names to collide
    // with and to misuse as verbs.
    hvl::Call(hvl_Script_input_chord_create, GlobalSelf(), GlobalSelf(), HVL_STR("dash"), 4, HVL_STR("left"),
              HVL_STR("right"));
    const hvl::Value combo =
        Phase(hvl::Call(hvl_Script_input_combo_create, GlobalSelf(), GlobalSelf(), HVL_STR("spin")), "press", "roll");
    // The arguments are copied at once: an initializer list's values end with the full expression.
    const auto chord = [](std::initializer_list<hvl::Value> args) {
        return [values = std::vector<hvl::Value>(args)] {
            // The captured vector is const inside the lambda and the script takes non-const
            // pointers, so each call works on fresh copies.
            std::vector<hvl::Value> copies(values);
            std::vector<RValue*> pointers;
            for (hvl::Value& a : copies) pointers.push_back(&a);
            RValue ignored{};
            hvl_Script_input_chord_create(GlobalSelf(), GlobalSelf(), ignored, static_cast<int>(pointers.size()),
                                          pointers.data());
        };
    };
    struct Bad {
        const char* name;
        std::function<void()> call;
        const char* error;
    };
    // Many cases reuse the name "c1", which gives the expected error only because a refused chord
    // leaves no name behind.
    const Bad cases[] = {
        {"a chord of an unknown verb", chord({HVL_STR("c1"), hvl::Undefined(), HVL_STR("up"), HVL_STR("jmup")}),
         "Verb \"jmup\" not recognised"},
        {"a chord of a number", chord({HVL_STR("c1"), 4, 3}), "Verb \"3\" not recognised"},
        {"a chord of a chord", chord({HVL_STR("c1"), 4, HVL_STR("dash"), HVL_STR("up")}),
         "\"dash\" is a chord verb. Verbs passed to this function must be basic verb"},
        {"a chord of a combo", chord({HVL_STR("c1"), 4, HVL_STR("spin")}),
         "\"spin\" is a combo verb. Verbs passed to this function must be basic verb"},
        {"a chord window that is text", chord({HVL_STR("c1"), HVL_STR("4"), HVL_STR("up")}),
         "Chord maximum time between presses must be a number (got 4)"},
        {"a chord named like a basic verb", chord({HVL_STR("up"), 4, HVL_STR("down")}),
         "A basic verb named \"up\" already exists"},
        {"a chord named like a chord", chord({HVL_STR("dash"), 4, HVL_STR("down")}), "A chord named \"dash\" already exists"},
        {"a combo named like a combo",
         [] { hvl::Call(hvl_Script_input_combo_create, GlobalSelf(), GlobalSelf(), HVL_STR("spin")); },
         "A combo named \"spin\" already exists"},
        {"a combo phase timeout that is text",
         [] { hvl::Call(hvl_Script_input_combo_create, GlobalSelf(), GlobalSelf(), HVL_STR("c2"), HVL_STR("20")); },
         "Combo phase timeout must be a number (got 20)"},
        {"a chord window that is an array", chord({HVL_STR("c1"), hvl::NewArray(), HVL_STR("up")}),
         "Chord maximum time between presses must be a number (got [  ])"},
        {"a press of an unknown verb", [&] { Phase(combo, "press", "jmup"); }, "Verb \"jmup\" not recognised"},
        {"a release of a combo verb", [&] { Phase(combo, "release", "spin"); },
         "\"spin\" is a combo verb. Verbs passed to this function must be basic or chord verbs"},
        {"a hold of undefined",
         [&] { hvl::CallMember(GlobalSelf(), GlobalSelf(), combo, HVL_VAR("hold"), hvl::Undefined()); },
         "Verb \"undefined\" not recognised"},
        {"a press or release of an unknown verb", [&] { Phase(combo, "press_or_release", "x"); },
         "Verb \"x\" not recognised"},
        {"a charge of an unknown verb", [&] { Phase(combo, "charge", "x"); }, "Verb \"x\" not recognised"},
        {"a charge of text frames",
         [&] { hvl::CallMember(GlobalSelf(), GlobalSelf(), combo, HVL_VAR("charge"), HVL_STR("roll"), HVL_STR("9")); },
         "Charge minimum time must be a number (got 9)"},
        {"side-on without a reference direction",
         [] {
             // The last argument is simply left out; the script sees it as undefined and says so
             // in its message.
             hvl::Call(hvl_Script_input_combo_params_set_side_on, GlobalSelf(), GlobalSelf(), HVL_STR("right"),
                       HVL_STR("left"));
         },
         "Reference direction must be a number (got undefined)"},
        {"side-on with an unknown verb",
         [] {
             hvl::Call(hvl_Script_input_combo_params_set_side_on, GlobalSelf(), GlobalSelf(), HVL_STR("rihgt"),
                       HVL_STR("left"), 0);
         },
         "Verb \"rihgt\" not recognised"},
        {"top-down with an infinite reference direction",
         [] {
             // An infinite reference direction is refused, while an infinite phase time-out or
             // charge time is accepted by the tests further down.
             hvl::Call(hvl_Script_input_combo_params_set_top_down, GlobalSelf(), GlobalSelf(), HVL_STR("up"),
                       HVL_STR("left"), HVL_STR("down"), HVL_STR("right"), INFINITY);
         },
         "Reference direction must be a number (got inf)"},
        {"top-down with a missing verb",
         [] {
             hvl::Call(hvl_Script_input_combo_params_set_top_down, GlobalSelf(), GlobalSelf(), HVL_STR("up"),
                       HVL_STR("left"), HVL_STR("down"));
         },
         "Verb \"undefined\" not recognised"},
        {"the phase of a combo that does not exist",
         [] { hvl::Call(hvl_Script_input_combo_get_phase, GlobalSelf(), GlobalSelf(), HVL_STR("nope")); },
         "Combo with name \"nope\" doesn't exist"},
        {"the phase count of a combo that does not exist",
         [] { hvl::Call(hvl_Script_input_combo_get_phase_count, GlobalSelf(), GlobalSelf(), HVL_STR("dash")); },
         "Combo with name \"dash\" doesn't exist"},
        {"the charge of player 1",
         [] { hvl::Call(hvl_Script_input_combo_get_charge, GlobalSelf(), GlobalSelf(), HVL_STR("spin"), 1); },
         "Player index too large (1 must be less than 1)"},
        {"the reset of player -1",
         [] { hvl::Call(hvl_Script_input_combo_reset, GlobalSelf(), GlobalSelf(), HVL_STR("spin"), -1); },
         "Invalid player index provided (-1)"},
    };
    for (const Bad& c : cases) {
        // Raised returns the error's text, or an empty string when nothing was raised. No expected
        // text is empty, so a call that goes through also fails the search.
        const std::string error = Raised(c.call);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
    // Nothing refused was registered; the parameters are still reset; the phases are the one good one.
    EXPECT_EQ(Text(zedirtest::Member("__chord_verb_array")), "[dash]");
    EXPECT_EQ(Text(zedirtest::Member("__combo_verb_array")), "[spin]");
    // The refused side-on and top-down calls must not have written part of the parameters before
    // raising.
    EXPECT_TRUE(hvl::Truthy(hvl::GetOn(zedirtest::Member("__combo_params"), HVL_VAR("__reset"))));
    // Five bad builder calls with a phase were made on this combo, and its count is still that of
    // the first press.
    EXPECT_EQ(Text(hvl::Call(hvl_Script_input_combo_get_phase_count, GlobalSelf(), GlobalSelf(), HVL_STR("spin"))), "1");
    // Ten frames with every verb of the definitions pressed tick without an error.
    for (uint32_t key : {'A', 'D', 'R', 'W'}) run.Key(key, true);
    // Five frames with the keys down and five with them up, so that presses, holds and releases
    // all pass through the definitions. Frames answers how many frames really ran.
    EXPECT_EQ(run.Frames(5), 5);
    for (uint32_t key : {'A', 'D', 'R', 'W'}) run.Key(key, false);
    EXPECT_EQ(run.Frames(5), 5);
}

// A name is only checked for being new, and any number is a time: a chord
// named by a number is read by that number's text; a combo's phase time-out
// may be endless or NaN (every later phase then times out at once).
TEST(ZedirCombos, NamesAndTimesAsGiven)
{
    GameRun run;
    ReadyOnKeyboard(run);
    EXPECT_EQ(Raised([] {
                  hvl::Call(hvl_Script_input_chord_create, GlobalSelf(), GlobalSelf(), 7, 4, HVL_STR("up"),
                            HVL_STR("right"));
              }),
              "");
    EXPECT_EQ(Text(zedirtest::Member("__chord_verb_array")), "[7]");
    std::string seen;
    // The chord was created with the number 7 and is asked for with the text "7".
    Play(run, {{'W', "01110"}, {'D', "01110"}}, [&](size_t) { seen += VerbFlag("7"); });
    EXPECT_EQ(seen, "-PHHR");
    // The number and its text are the same name, so this second creation is refused as a
    // duplicate.
    EXPECT_NE(Raised([] { hvl::Call(hvl_Script_input_chord_create, GlobalSelf(), GlobalSelf(), HVL_STR("7"), 4); })
                  .find("A chord named \"7\" already exists"),
              std::string::npos);
    // Both combos live in one game, hence the two names, picked by whether the time-out is NaN.
    for (const double timeout : {double(INFINITY), std::nan("")})
        EXPECT_EQ(Raised([&] {
                      hvl::Call(hvl_Script_input_combo_create, GlobalSelf(), GlobalSelf(),
                                hvl::String(std::isnan(timeout) ? "never" : "forever"), timeout);
                  }),
                  "");
    // These combos have no phases, so the frames show that merely having such a time-out
    // registered does not stop the game.
    EXPECT_EQ(run.Frames(3), 3);
}

// The registration: a chord and a combo are verbs of every player, of type 1,
// in the verb tables after the basic verbs; the parameters and their copy.
TEST(ZedirCombos, RegistrationAndParameters)
{
    GameRun run;
    ReadyOnKeyboard(run);
    EXPECT_TRUE(run.Console().Has("Zedir: Combo params reset\n"));
    // The window is passed as undefined to take the default, which the definition below shows as
    // 4.
    hvl::Call(hvl_Script_input_chord_create, GlobalSelf(), GlobalSelf(), HVL_STR("dash"), hvl::Undefined(),
              HVL_STR("left"), HVL_STR("right"));
    const hvl::Value definition = hvl::Call(hvl_Script_input_combo_create, GlobalSelf(), GlobalSelf(), HVL_STR("spin"));
    EXPECT_EQ(Text(hvl::GetOn(zedirtest::Member("__chord_verb_dict"), HVL_VAR("dash"))),
              "{__max_time_between_presses:4 __name:dash __verb_array:[left right]}");
    EXPECT_EQ(Text(definition),
              "{__directional:1 __ignore_dict:{} __name:spin __phase_array:[] __phase_timeout:20 __used_dict:{}}");
    const hvl::Value all = zedirtest::Member("__all_verb_array");
    // The two names are read from the end of the list, so the test does not depend on how many
    // basic verbs the profile has.
    const int32_t n = hvl::Length(all);
    EXPECT_EQ(Text(hvl::Index(all, n - 2)), "dash");
    EXPECT_EQ(Text(hvl::Index(all, n - 1)), "spin");
    const hvl::Value states = hvl::GetOn(hvl::Index(zedirtest::Member("__players"), 0), HVL_VAR("__verb_state_dict"));
    EXPECT_EQ(Text(hvl::GetOn(hvl::GetOn(states, HVL_VAR("dash")), HVL_VAR("__type"))), "1");
    EXPECT_EQ(Text(hvl::GetOn(hvl::GetOn(states, HVL_VAR("spin")), HVL_VAR("__type"))), "1");
    // ignore then press: the pressed verb is used, the other stays ignored; a single name ignores nothing.
    hvl::CallMember(GlobalSelf(), GlobalSelf(), definition, HVL_VAR("ignore"), hvl::NewArray(HVL_STR("up"), HVL_STR("down")));
    Phase(definition, "press", "up");
    hvl::CallMember(GlobalSelf(), GlobalSelf(), definition, HVL_VAR("ignore"), HVL_STR("left"));
    // No minimum time is given here, so the phase gets the default of 60 seen below.
    hvl::CallMember(GlobalSelf(), GlobalSelf(), definition, HVL_VAR("charge"), HVL_STR("roll"));
    EXPECT_EQ(Text(hvl::GetOn(definition, HVL_VAR("__ignore_dict"))), "{down:1}");
    EXPECT_EQ(Text(hvl::GetOn(definition, HVL_VAR("__used_dict"))), "{roll:1 up:1}");
    EXPECT_EQ(Text(hvl::GetOn(definition, HVL_VAR("__phase_array"))),
              "[{__type:0 __verb:up} {__min_time:60 __type:4 __verb:roll}]");
    EXPECT_EQ(Text(hvl::Call(hvl_Script_input_combo_get_phase_count, GlobalSelf(), GlobalSelf(), HVL_STR("spin"))), "2");
    // ignore(all): every basic verb no phase uses yet, as of the call.
    const hvl::Value every = Phase(hvl::Call(hvl_Script_input_combo_create, GlobalSelf(), GlobalSelf(), HVL_STR("every")),
                                   "press", "roll");
    // -3 stands for every verb here, as it does for every combo in input_combo_reset.
    hvl::CallMember(GlobalSelf(), GlobalSelf(), every, HVL_VAR("ignore"), -3);
    const hvl::Value ignored = hvl::GetOn(every, HVL_VAR("__ignore_dict"));
    // One less than the basic verbs, because "roll" is used by the phase; the next check makes
    // sure that it is the missing one.
    EXPECT_EQ(hvl::Length(zedirtest::Member("__basic_verb_array")) - 1,
              hvl::Int(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_names_count", ignored)));
    EXPECT_FALSE(hvl::Truthy(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_exists", ignored, HVL_STR("roll"))));
    // The text "-3" equals -3 by the runtime's equality: every basic verb too.
    const hvl::Value text = Phase(hvl::Call(hvl_Script_input_combo_create, GlobalSelf(), GlobalSelf(), HVL_STR("text")),
                                  "press", "roll");
    hvl::CallMember(GlobalSelf(), GlobalSelf(), text, HVL_VAR("ignore"), HVL_STR("-3"));
    EXPECT_EQ(Text(hvl::GetOn(text, HVL_VAR("__ignore_dict"))), Text(ignored));
    // The parameters.
    const hvl::Value copy = hvl::Call(hvl_Script_input_combo_params_get, GlobalSelf(), GlobalSelf());
    // The parameters change between two calls of the getter, so the checks below can tell whether
    // the second answer is current.
    hvl::Call(hvl_Script_input_combo_params_set_side_on, GlobalSelf(), GlobalSelf(), HVL_STR("up"), HVL_STR("down"), 90);
    EXPECT_TRUE(run.Console().Has(
        "Zedir: Combo params set for side-on usage (forward=\"up\", backward=\"down\", reference direction=90)\n"));
    const hvl::Value again = hvl::Call(hvl_Script_input_combo_params_get, GlobalSelf(), GlobalSelf());
    // The getter hands out the same struct each time and refills it. The values a caller got
    // earlier therefore change with the next call, and have to be copied if they are to be kept.
    EXPECT_EQ(hvl::AsInstance(copy), hvl::AsInstance(again));
    // Side-on use has no sideways verbs, so those two are undefined instead of left over from an
    // earlier setting.
    EXPECT_EQ(Text(again), "{__backward_verb:down __clockwise_verb:undefined __counterclockwise_verb:undefined "
                           "__forward_verb:up __reference_direction:90 __reset:0 __side_on:1}");
    // A reference direction may be any finite number, negative ones and those off the quarter
    // turns included.
    hvl::Call(hvl_Script_input_combo_params_set_top_down, GlobalSelf(), GlobalSelf(), HVL_STR("up"), HVL_STR("left"),
              HVL_STR("down"), HVL_STR("right"), -45);
    EXPECT_TRUE(run.Console().Has("Zedir: Combo params set for top-down usage (forward=\"up\", counter-clockwise=\"left\", "
                                  "backward=\"down\", clockwise=\"right\", reference direction=-45)\n"));
    hvl::Call(hvl_Script_input_combo_params_reset, GlobalSelf(), GlobalSelf());
    // A reset clears every member to undefined and sets only __reset, so nothing of the top-down
    // setting remains.
    EXPECT_EQ(Text(hvl::Call(hvl_Script_input_combo_params_get, GlobalSelf(), GlobalSelf())),
              "{__backward_verb:undefined __clockwise_verb:undefined __counterclockwise_verb:undefined "
              "__forward_verb:undefined __reference_direction:undefined __reset:1 __side_on:undefined}");
}

// Any number is a charge's minimum time (NaN or an endless one never
// completes the charge), and any name may be ignored (a name no verb has
// matches nothing).
TEST(ZedirCombos, ChargeTimesAndIgnoredNamesAsGiven)
{
    GameRun run;
    ReadyOnKeyboard(run);
    const hvl::Value combo = hvl::Call(hvl_Script_input_combo_create, GlobalSelf(), GlobalSelf(), HVL_STR("spin"));
    // Both charges go onto the same combo, which is why the phase count below is 2.
    for (const double time : {std::nan(""), double(INFINITY)})
        EXPECT_EQ(Raised([&] {
                      hvl::CallMember(GlobalSelf(), GlobalSelf(), combo, HVL_VAR("charge"), HVL_STR("roll"), time);
                  }),
                  "");
    EXPECT_EQ(Raised([&] {
                  hvl::CallMember(GlobalSelf(), GlobalSelf(), combo, HVL_VAR("ignore"), hvl::NewArray(HVL_STR("x")));
              }),
              "");
    EXPECT_EQ(Text(hvl::Call(hvl_Script_input_combo_get_phase_count, GlobalSelf(), GlobalSelf(), HVL_STR("spin"))), "2");
    // The name is recorded although no verb is called that; it is not checked against the verb
    // tables as a phase's verb is.
    EXPECT_EQ(Text(hvl::GetOn(hvl::GetOn(combo, HVL_VAR("__ignore_dict")), HVL_VAR("x"))), "1");
    // R drives the first charge, so the frames evaluate its odd minimum time with the verb really
    // held.
    for (uint32_t key : {'A', 'D', 'R', 'W'}) run.Key(key, true);
    EXPECT_EQ(run.Frames(5), 5);
}

} // namespace chordcombotest

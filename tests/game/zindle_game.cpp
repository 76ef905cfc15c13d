// Zindle's screens under trace (see zindle_game.h).
#include "support/builtin_routine.h"
#include "zindle_game.h"

#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>
#include <vector>

#include "builtins/sandbox.h"
#include "core/builtin.h"
#include "core/gc.h"
#include "core/script_table.h"
#include "game/assets.h"
#include "game_support.h"
#include "platform/backend_headless.h"
#include "platform/input_event.h"
#include "runner/harness.h"
#include "runner/program_entry.h"
#include "world/room_list.h"
#include "zedir/zedir.h"
#include "zindle_data_build.h"
#include "zindle_side_files.h"

// Runs the game inside a test and turns what it does into text lines. The game's data is built
// with selected events bound to wrapper entries that write a line and then call the real event,
// and a table of builtins is swapped for wrappers once the game has started. Both kinds of wrapper
// add to one file-wide trace string, stamped with a frame counter that the frame loop advances.
// Starting resets that shared state, so a trace covers a single run; frames, key presses and
// queries need a successful start first.
HVL_DECLARE_SCRIPT(__input_global);

namespace zindletest
{
void TraceLine(const std::string& text);
}

// ---- the events, each run through a traced entry that names it ----------------------------------

// Events that run every frame (Step, End Step, Draw) are seen through what
// they ask for; every other event of the front end's and the level's
// objects leaves a line.
namespace zindletest
{
// The game's own event function, found by its compiled name.
RValue& RunEvent(const char* compiledName, CInstance* self, CInstance* other, RValue& result)
{
    // The name must be one that is compiled in, because the index is used directly. Events take no
    // arguments, hence the zero count and null array.
    return hvl::Descriptor()->functions[hvl::CodeIndexOf(compiledName)].func(self, other, result, 0, nullptr);
}
} // namespace zindletest
// The sizeof counts the literal's terminating null, which stands in for the separator after the
// object's name. For obj_init the literal has 19 characters and sizeof gives 20, so the line holds
// the object, a space and just the event part of the compiled name. __VA_OPT__ drops the comma for
// events without a subtype, such as Create.
#define ZINDLE_TRACED(object, event, ...)                                                                    \
    HVL_EVENT(traced_##object, event __VA_OPT__(, ) __VA_ARGS__)                                             \
    {                                                                                                        \
        const char* name = HVL_EVENT_NAME(object, event __VA_OPT__(, ) __VA_ARGS__);                         \
        zindletest::TraceLine(#object " " + std::string(name + sizeof("hvl_Object_" #object)));              \
        return zindletest::RunEvent(name, self, other, result);                                              \
    }
// An entry here is all an event needs to be traced: TracedObjects looks for the traced_ name and
// rebinds the event when it finds one. An event without an entry keeps its own function and leaves
// no line.
ZINDLE_TRACED(obj_init, Create)
ZINDLE_TRACED(obj_warning_browser, Create)
ZINDLE_TRACED(obj_warning_browser, Mouse, ev_left_press)
ZINDLE_TRACED(obj_warning_controller, Create)
ZINDLE_TRACED(obj_video, PreCreate)
ZINDLE_TRACED(obj_video, Create)
ZINDLE_TRACED(obj_video, Alarm, alarm0)
ZINDLE_TRACED(obj_video, Other, ev_async_social)
ZINDLE_TRACED(obj_seq_tovasidmedia, Create)
ZINDLE_TRACED(obj_logo, Create)
ZINDLE_TRACED(obj_button_highlighted_mainmenu, PreCreate)
ZINDLE_TRACED(obj_button_highlighted_mainmenu, Create)
// The level's objects.
ZINDLE_TRACED(obj_collision_zindle, PreCreate)
ZINDLE_TRACED(obj_collision_zindle, Create)
ZINDLE_TRACED(obj_collision_zindle, Alarm, alarm0)
ZINDLE_TRACED(obj_collision_zindle, Alarm, alarm1)
ZINDLE_TRACED(obj_zindle, Create)
ZINDLE_TRACED(obj_zindle, Alarm, alarm0)
ZINDLE_TRACED(obj_zindle, KeyPress, vk_f5)
ZINDLE_TRACED(obj_zindle, KeyPress, N)
ZINDLE_TRACED(obj_aura, Create)
ZINDLE_TRACED(obj_camera, Create)
ZINDLE_TRACED(obj_camera_nochar, PreCreate)
ZINDLE_TRACED(obj_camera_nochar, Create)
ZINDLE_TRACED(obj_pause, Create)
ZINDLE_TRACED(obj_bullet, Create)
ZINDLE_TRACED(obj_bullet, Collision, obj_rogut_regular)
ZINDLE_TRACED(obj_bullet, Collision, obj_dummy)
ZINDLE_TRACED(obj_bullet, Collision, obj_crate_wooden)
ZINDLE_TRACED(obj_bullet, Collision, obj_soober)
ZINDLE_TRACED(obj_bullet, Other, ev_outside)
ZINDLE_TRACED(obj_crate_missing, PreCreate)
ZINDLE_TRACED(obj_crate_missing, Create)
ZINDLE_TRACED(obj_crate_wooden, Create)
ZINDLE_TRACED(obj_crate_wooden, Collision, obj_bullet)
ZINDLE_TRACED(obj_crate_wooden, Collision, obj_collision_zindle)
ZINDLE_TRACED(obj_aura_courage, Collision, obj_collision_zindle)
// The enemies, their supply, the creature, the blast, the shield and the
// teleporters (not the enemies' trail alarm, nor their contacts with each
// other, which come every few frames).
ZINDLE_TRACED(obj_spawner, Create)
ZINDLE_TRACED(obj_spawner, Alarm, alarm0)
ZINDLE_TRACED(obj_rogut_spawning, Create)
ZINDLE_TRACED(obj_rogut_spawning, Collision, obj_collision_zindle)
ZINDLE_TRACED(obj_rogut_regular, Create)
ZINDLE_TRACED(obj_rogut_regular, Alarm, alarm0)
ZINDLE_TRACED(obj_rogut_regular, Collision, obj_collision_zindle)
ZINDLE_TRACED(obj_rogut_regular, Collision, obj_zindleshield)
ZINDLE_TRACED(obj_rogut_regular, Other, ev_user0)
ZINDLE_TRACED(obj_rogut_regular, Other, ev_user1)
ZINDLE_TRACED(obj_soober, Alarm, alarm0)
ZINDLE_TRACED(obj_soober_roar_thing, Create)
ZINDLE_TRACED(obj_soober_roar_thing, Alarm, alarm0)
ZINDLE_TRACED(obj_soober_roar_thing, Collision, obj_collision_zindle)
ZINDLE_TRACED(obj_zindleblast, Create)
ZINDLE_TRACED(obj_zindleblast, Collision, obj_rogut_regular)
ZINDLE_TRACED(obj_zindleshield, Create)
ZINDLE_TRACED(obj_zindleshield, Destroy)
ZINDLE_TRACED(obj_teleporter_active, Collision, obj_collision_zindle)
ZINDLE_TRACED(obj_teleporter_arrow, Create)
#define ZINDLE_TRACED_PICKUP(object)                                                                         \
    ZINDLE_TRACED(object, Create)                                                                            \
    ZINDLE_TRACED(object, Alarm, alarm0)                                                                     \
    ZINDLE_TRACED(object, Collision, obj_collision_zindle)
ZINDLE_TRACED_PICKUP(obj_aura_blast)
ZINDLE_TRACED_PICKUP(obj_aura_charge)
ZINDLE_TRACED_PICKUP(obj_aura_dash)
ZINDLE_TRACED_PICKUP(obj_aura_fury)
ZINDLE_TRACED_PICKUP(obj_aura_heart)
#undef ZINDLE_TRACED_PICKUP
#undef ZINDLE_TRACED

namespace zindletest
{

namespace
{

int32_t g_frame = 0;
// Grows for the whole run; StartGame empties it.
std::string g_trace;
// Offset in g_trace up to which Take has already handed out text, so it must go back to 0 whenever
// the trace is cleared.
size_t g_taken = 0;

// Ten significant digits keep whole numbers short (3 gives "3") and hide rounding noise in the
// last places of a double. Kinds without a case become "?", so no address that changes from run to
// run reaches an expected file.
std::string Text(const RValue& v)
{
    switch (RValue_Kind(&v)) {
    case RV_NUMBER: {
        char number[32];
        std::snprintf(number, sizeof number, "%.10g", v.val);
        return number;
    }
    case RV_BOOL:
        return v.val != 0 ? "true" : "false";
    case RV_STRING:
        return std::string("\"") + RValue_GetText(&v) + "\"";
    case RV_UNDEFINED:
        return "undefined";
    default:
        return "?";
    }
}

// The manifest's objects with each traced event bound to its traced entry.
std::vector<zindle::ObjectEntry> TracedObjects()
{
    // These own the new names and event lists that the returned entries are given. They are static
    // so that they outlive the call, and deques because appending at the end leaves existing
    // elements where they are, while a growing vector would move them. Each start appends another
    // set and nothing is removed.
    static std::deque<std::string> names;
    static std::deque<std::vector<zindle::EventEntry>> events;
    std::vector<zindle::ObjectEntry> objects(std::begin(zindle::kObjects), std::end(zindle::kObjects));
    for (zindle::ObjectEntry& o : objects) {
        std::vector<zindle::EventEntry> list(o.events.begin(), o.events.end());
        for (zindle::EventEntry& e : list) {
            const std::string name(e.function);
            // Here the null is subtracted, so 11 characters are cut and "hvl_Object_obj_init..."
            // becomes "hvl_Object_traced_obj_init...", the name the macro's entries are compiled
            // under.
            const std::string traced = "hvl_Object_traced_" + name.substr(sizeof "hvl_Object_" - 1);
            if (hvl::CodeIndexOf(traced.c_str()) < 0) continue;
            e.function = names.emplace_back(traced);
        }
        o.events = events.emplace_back(std::move(list));
    }
    return objects;
}

// ---- the builtins whose calls are the screens' effects --------------------------------------------

struct TracedBuiltinEntry {
    const char* name;
    bool forward; // false: only traced (sounds are not played, text is not drawn)
};
// A row's position is its identity: the same index picks the wrapper's instantiation and the slot
// in g_original.
constexpr TracedBuiltinEntry kTracedBuiltins[] = {
    {"audio_play_sound", false},     {"audio_stop_all", true},
    {"layer_sequence_create", true}, {"room_goto", true},
    {"room_goto_next", true},        {"game_end", true},
    {"window_set_fullscreen", true}, {"video_open", true},
    {"video_close", true},           {"sprite_prefetch", false},
    {"draw_set_font", true},         {"draw_text", false},
};
constexpr size_t kTracedCount = std::size(kTracedBuiltins);
// The routines that were registered before the wrappers, filled by TraceBuiltins; a slot stays
// null if its name was not found.
BuiltinRoutine g_original[kTracedCount] = {};

// A routine receives no context telling it which builtin was called, so each row gets its own
// instantiation with the index fixed at compile time.
template <size_t I>
void TracedBuiltin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    std::string line = kTracedBuiltins[I].name;
    for (int i = 0; i < argc; ++i)
        line += " " + Text(args[i]);
    // Written before forwarding, so lines caused by the original routine come after the call that
    // caused them.
    TraceLine(line);
    // Without forwarding, the result stays as the caller passed it in.
    if (kTracedBuiltins[I].forward) g_original[I](result, self, other, argc, args);
}

template <size_t... I> void TraceBuiltins(std::index_sequence<I...>)
{
    const auto wrap = [](size_t i, BuiltinRoutine traced) {
        const BuiltinRoutine routine = testsupport::BuiltinRoutineOf(kTracedBuiltins[i].name);
        if (routine == nullptr) return;
        // On a later start in the same process the wrapper may still be registered. Saving it as
        // the original would make it forward to itself without end.
        if (routine != traced) g_original[i] = routine;
        Code_Function_Replace(kTracedBuiltins[i].name, traced);
    };
    (wrap(I, TracedBuiltin<I>), ...);
}

} // namespace

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

int32_t VibrationEnvelopes()
{
    CInstance* g = gametest::Global();
    const hvl::Value players = hvl::GetOn(hvl::Call(hvl_Script___input_global, g, g), HVL_VAR("__players"));
    return hvl::Length(hvl::GetOn(hvl::Index(players, 0), HVL_VAR("__vibration_event_array")));
}

void TraceLine(const std::string& text)
{
    g_trace += std::to_string(g_frame) + " " + text + "\n";
}

// Runs at the start of StartGame as well as in TearDown, so it must cope with a game that never
// started or has already stopped; m_started guards the harness call.
void ZindleGame::Stop()
{
    if (m_started) Harness_Stop();
    Sandbox_ResetPaths();
    m_started = false;
}

bool ZindleGame::Running()
{
    return g_Running;
}

CInstance* ZindleGame::Global()
{
    return gametest::Global();
}

bool ZindleGame::Start(int32_t room)
{
    if (!StartGame("")) return false;
    if (room >= 0) Builtin("room_goto", room);
    // The player has the keyboard and mouse from the start (the input library
    // would otherwise take the first key press to hand them over).
    hvl::Call(
        hvl_Script_input_source_set, Global(), Global(),
        hvl::GetOn(hvl::Call(hvl_Script___input_global, Global(), Global()), HVL_VAR("__source_keyboard")));
    return true;
}

// The side files go into the game's folder before the start, so they are there when the game first
// looks for them. The quotes keep a path with spaces together as one argument.
bool ZindleGame::StartPlayback(const std::string& records)
{
    // With the files the program finds beside its data file (the video among them).
    std::string error;
    if (!ZindleData::WriteSideFiles(m_game.Path(), error)) {
        ADD_FAILURE() << error;
        return false;
    }
    return StartGame("-playback \"" + records + "\"");
}

// The trace is reset before the harness starts, so events that run during the start are kept and
// carry frame 0. A failed build reports a test failure itself, while a failed save or harness
// start just returns false, so callers must check the result.
bool ZindleGame::StartGame(const std::string& arguments)
{
    Stop();
    g_frame = 0;
    g_trace.clear();
    g_taken = 0;
    std::string error;
    const std::optional<DataFile::Image> image =
        ZindleData::Build(TracedObjects(), ZindleData::kSourceDataDir, error);
    if (!image) {
        ADD_FAILURE() << error;
        return false;
    }
    const std::string file = m_game / "data.win";
    if (!image->Save(file)) return false;
    // The game's folder (its included files, "test.mp4") is the data file's.
    Sandbox_ResetPaths();
    Sandbox_InitWorkingDirectory(file.c_str());
    if (!Harness_Start(file.c_str(), arguments.c_str())) return false;
    // Set only once the harness is up, so that Stop does not shut down one that failed to start.
    m_started = true;
    TraceBuiltins(std::make_index_sequence<kTracedCount>());
    return true;
}

std::string ZindleGame::SavePath(const std::string& name)
{
    return std::string(Platform_GetSavePrefix()) + name;
}

// The counter advances before the frame runs, so the first frame's lines carry 1. Rooms are
// compared by name around each frame, so restarting the same room adds no "room" line. If the game
// ends in the second of three frames, "the game ended" is stamped with that frame and the third is
// not run.
void ZindleGame::Frames(int32_t n)
{
    for (int32_t i = 0; i < n && g_Running; ++i) {
        const std::string before = Room();
        ++g_frame;
        Harness_RunFrames(1);
        if (!g_Running)
            TraceLine("the game ended");
        else if (Room() != before)
            TraceLine("room " + Room());
    }
}

void ZindleGame::PressKey(uint32_t vk)
{
    PressKeys({vk});
}

// The releases are injected after the frame, so the game can see them only in the next one; run
// another frame before checking anything that depends on a key going up.
void ZindleGame::PressKeys(const std::vector<uint32_t>& vks)
{
    for (uint32_t vk : vks)
        Harness_Backend().Inject(InputEvent_Key(true, vk, false));
    Frames(1);
    for (uint32_t vk : vks)
        Harness_Backend().Inject(InputEvent_Key(false, vk, false));
}

void ZindleGame::PressButton(int button)
{
    Harness_Backend().Inject(InputEvent_Button(true, button, 10, 10));
    Frames(1);
    Harness_Backend().Inject(InputEvent_Button(false, button, 10, 10));
}

std::string ZindleGame::Room()
{
    const char* name = Room_Name(hvl::Int(hvl::Get(Global(), HVL_VAR("room"))));
    return name ? name : "";
}

hvl::Value ZindleGame::Var(int32_t object, const char* name)
{
    return Builtin("variable_instance_get", Builtin("instance_find", object, 0), hvl::String(name));
}

int32_t ZindleGame::Count(int32_t object)
{
    return hvl::Int(Builtin("instance_number", object));
}

std::string ZindleGame::Trace()
{
    return g_trace;
}

// Moves only the offset, so Trace still returns the whole run afterwards.
std::string ZindleGame::Take()
{
    std::string part = g_trace.substr(g_taken);
    g_taken = g_trace.size();
    return part;
}

// Compares byte for byte, line endings included, which is why both files are opened in binary
// mode. A missing expected file reads as empty text. The failure is not fatal, so the test carries
// on after a mismatch.
void ZindleGame::ExpectText(const std::string& name, const std::string& text)
{
    const std::string path = std::string(HV_GAME_EXPECTED_DIR) + "/" + name + ".txt";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream expected;
    expected << in.rdbuf();
    if (expected.str() == text) return;
    const std::string actual = name + ".actual.txt";
    std::ofstream(actual, std::ios::binary) << text;
    ADD_FAILURE() << "the trace differs from " << path << " (the actual trace is in " << actual << "):\n"
                  << text;
}

} // namespace zindletest

// Repeats, opposing verbs and the most recent press, frame by frame through
// the keyboard: A is "left", D "right", W "up", S "down".
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "zedir/zedir.h"
#include "zedir_game.h"

namespace repeat_test
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;

using zedirtest::Call;

// A started game whose player reads the keyboard.
void Start(GameRun& run)
{
    ASSERT_TRUE(zedirtest::StartOnKeyboard(run));
}

// Frames after a start frame (0) on which a check answered, by its answer ("1", "-1", "true").
using Answers = std::map<int, std::string>;
std::string Text(const RValue& v)
{
    return zedirtest::Answer(v);
}

struct KeyAt {
    int frame; // offset from the first frame
    uint32_t key;
    bool down;
};
// Runs frames 0..last with the keys given, recording every answer other than false and 0.
Answers Record(GameRun& run, const std::vector<KeyAt>& keys, int last, const std::function<hvl::Value()>& check)
{
    Answers out;
    for (int f = 0; f <= last; ++f) {
        for (const KeyAt& k : keys)
            if (k.frame == f) run.Key(k.key, k.down);
        run.Frames(1);
        const std::string answer = Text(check());
        if (answer != "false" && answer != "0") out[f] = answer;
    }
    return out;
}

TEST(ZedirRepeat, RepeatSchedules)
{
    struct Row {
        const char* name;
        hvl::Value delay, predelay;
        std::vector<KeyAt> keys;
        Answers want;
    };
    const std::vector<Row> rows = {
        {"the defaults: 30, 40, 50 ... frames after the press",
         hvl::Undefined(),
         hvl::Undefined(),
         {{0, 'D', true}, {61, 'D', false}},
         {{30, "true"}, {40, "true"}, {50, "true"}, {60, "true"}}},
        {"a predelay of 0 fires on the press frame",
         hvl::Value(10),
         hvl::Value(0),
         {{0, 'D', true}, {25, 'D', false}},
         {{0, "true"}, {10, "true"}, {20, "true"}}},
        {"a new press starts again",
         hvl::Value(5),
         hvl::Value(10),
         {{0, 'D', true}, {12, 'D', false}, {14, 'D', true}},
         {{10, "true"}, {24, "true"}, {29, "true"}}},
        {"a negative predelay: the schedule counts from before the press",
         hvl::Value(10),
         hvl::Value(-5),
         {{0, 'D', true}},
         {{5, "true"}, {15, "true"}, {25, "true"}}},
        {"half a frame between repeats: every frame from the predelay on",
         hvl::Value(0.5),
         hvl::Value(28),
         {{0, 'D', true}},
         {{28, "true"}, {29, "true"}, {30, "true"}, {31, "true"}, {32, "true"}}},
    };
    for (const Row& r : rows) {
        GameRun run;
        Start(run);
        EXPECT_EQ(Record(run, r.keys, 30 + 2,
                         [&] { return Call(hvl_Script_input_check_repeat, HVL_STR("right"), 0, r.delay, r.predelay); }),
                  [&] {
                      Answers within;
                      for (const auto& [f, a] : r.want)
                          if (f <= 32) within[f] = a;
                      return within;
                  }())
            << r.name;
        // Blanked momentary input: no repeat for the rest of the frame.
        Call(hvl_Script_input_clear_momentary, true);
        EXPECT_FALSE(hvl::Truthy(Call(hvl_Script_input_check_repeat, HVL_STR("right"), 0, 1, 0))) << r.name;
    }
    // The whole default schedule, and none after the release.
    GameRun run;
    Start(run);
    EXPECT_EQ(Record(run, {{0, 'D', true}, {61, 'D', false}}, 80,
                     [] { return Call(hvl_Script_input_check_repeat, HVL_STR("right")); }),
              (Answers{{30, "true"}, {40, "true"}, {50, "true"}, {60, "true"}}));
}

TEST(ZedirRepeat, OpposingChecks)
{
    auto opposing = [](bool mostRecent) {
        return [mostRecent] {
            return Call(hvl_Script_input_check_opposing, HVL_STR("left"), HVL_STR("right"), 0, mostRecent);
        };
    };
    auto pressed = [](bool mostRecent) {
        return [mostRecent] {
            return Call(hvl_Script_input_check_opposing_pressed, HVL_STR("left"), HVL_STR("right"), 0, mostRecent);
        };
    };
    auto repeat = [](bool mostRecent) {
        return [mostRecent] {
            return Call(hvl_Script_input_check_opposing_repeat, HVL_STR("left"), HVL_STR("right"), 0, mostRecent);
        };
    };
    struct Row {
        const char* name;
        std::function<hvl::Value()> check;
        std::vector<KeyAt> keys;
        int last;
        Answers want;
    };
    const std::vector<Row> rows = {
        {"held: left alone, both, right alone",
         opposing(false),
         {{0, 'A', true}, {2, 'D', true}, {4, 'A', false}},
         5,
         {{0, "-1"}, {1, "-1"}, {4, "1"}, {5, "1"}}},
        {"held, most recent: right after left, then left after right",
         opposing(true),
         {{0, 'A', true}, {2, 'D', true}, {4, 'A', false}, {5, 'A', true}},
         6,
         {{0, "-1"}, {1, "-1"}, {2, "1"}, {3, "1"}, {4, "1"}, {5, "-1"}, {6, "-1"}}},
        {"held, most recent: pressed on the same frame", opposing(true), {{0, 'A', true}, {0, 'D', true}}, 1,
         {{0, "1"}, {1, "1"}}},
        {"pressed: right while left is held", pressed(false), {{0, 'A', true}, {2, 'D', true}}, 3, {{0, "-1"}}},
        {"pressed, most recent: right while left is held", pressed(true), {{0, 'A', true}, {2, 'D', true}}, 3,
         {{0, "-1"}, {2, "1"}}},
        {"pressed, most recent: both on one frame", pressed(true), {{0, 'A', true}, {0, 'D', true}}, 1, {}},
        // right's first repeat (frame 35) comes 20 frames after left was last held (15)
        {"repeat held back while the other was held within delay + predelay",
         repeat(false),
         {{0, 'A', true}, {5, 'D', true}, {16, 'A', false}},
         80,
         {{65, "1"}, {75, "1"}}},
        // right pressed 5 frames after left: its repeats at 35 (within 40 of left's press) and 45
        {"repeat, most recent, both held",
         repeat(true),
         {{0, 'A', true}, {5, 'D', true}},
         60,
         {{45, "1"}, {55, "1"}}},
        // Each side is asked of input_check, which takes a list or -3 as well.
        {"held: a list on either side",
         [] {
             return Call(hvl_Script_input_check_opposing, hvl::NewArray(HVL_STR("left"), HVL_STR("up")),
                         hvl::NewArray(HVL_STR("right"), HVL_STR("down")));
         },
         {{0, 'A', true}, {2, 'D', true}, {4, 'A', false}},
         5,
         {{0, "-1"}, {1, "-1"}, {4, "1"}, {5, "1"}}},
        {"pressed: every basic verb on the positive side",
         [] { return Call(hvl_Script_input_check_opposing_pressed, HVL_STR("left"), -3); },
         {{0, 'W', true}, {2, 'A', true}},
         3,
         {{0, "1"}}},
    };
    for (const Row& r : rows) {
        GameRun run;
        Start(run);
        EXPECT_EQ(Record(run, r.keys, r.last, r.check), r.want) << r.name;
    }
}

TEST(ZedirRepeat, MostRecentPress)
{
    GameRun run;
    Start(run);
    auto mostRecent = [](const RValue& list) { return Call(hvl_Script_input_check_press_most_recent, list); };
    auto name = [](const hvl::Value& v) { return hvl::IsUndefined(v) ? std::string("undefined") : std::string(RValue_GetText(&v)); };
    EXPECT_EQ(name(mostRecent(hvl::Undefined())), "undefined");
    // Four presses, one frame apart, then let go in the same order.
    const uint32_t keys[] = {'W', 'D', 'A', 'S'};
    const char* const after[] = {"up", "right", "left", "down"};
    for (int i = 0; i < 4; ++i) {
        run.Key(keys[i], true);
        run.Frames(1);
        EXPECT_EQ(name(mostRecent(hvl::Undefined())), after[i]);
        EXPECT_EQ(name(mostRecent(hvl::Value(-3))), after[i]);
    }
    // Of a list, only its verbs; W (up) is the oldest of them.
    EXPECT_EQ(name(mostRecent(hvl::NewArray(HVL_STR("up"), HVL_STR("right")))), "right");
    run.Key('S', false);
    run.Key('A', false);
    run.Frames(1);
    EXPECT_EQ(name(mostRecent(hvl::Undefined())), "right");
    run.Key('D', false);
    run.Key('W', false);
    run.Frames(1);
    EXPECT_EQ(name(mostRecent(hvl::Undefined())), "undefined");
    // Pressed on one frame: the one listed first.
    run.Key('W', true);
    run.Key('D', true);
    run.Frames(1);
    EXPECT_EQ(name(mostRecent(hvl::NewArray(HVL_STR("right"), HVL_STR("up")))), "right");
    EXPECT_EQ(name(mostRecent(hvl::NewArray(HVL_STR("up"), HVL_STR("right")))), "up");
    EXPECT_EQ(name(mostRecent(hvl::NewArray())), "undefined");
    // A chord in the list counts like a basic verb: it became held no earlier
    // than its verbs, and it is listed first.
    hvl::Call(hvl_Script_input_chord_create, GlobalSelf(), GlobalSelf(), HVL_STR("diagonal"), 4,
              HVL_STR("up"), HVL_STR("right"));
    run.Key('W', false);
    run.Key('D', false);
    run.Frames(1);
    run.Key('W', true);
    run.Key('D', true);
    run.Frames(2);
    EXPECT_EQ(name(mostRecent(hvl::NewArray(HVL_STR("diagonal"), HVL_STR("up")))), "diagonal");
}

// Arguments the checks refuse, each with the library error.
TEST(ZedirRepeat, DamagedArguments)
{
    GameRun run;
    Start(run);
    struct Row {
        const char* name;
        std::function<void()> call;
        std::string error;
    };
    auto repeat = [](hvl::Value delay, hvl::Value predelay) {
        return [=] { Call(hvl_Script_input_check_repeat, HVL_STR("right"), 0, delay, predelay); };
    };
    const std::vector<Row> rows = {
        {"delay 0", repeat(hvl::Value(0), hvl::Value(30)), "Repeat delay must be above 0 (got 0)"},
        {"delay -5", repeat(hvl::Value(-5), hvl::Value(30)), "Repeat delay must be above 0 (got -5)"},
        {"delay NaN", repeat(hvl::Value(std::nan("")), hvl::Value(30)), "Repeat delay must be above 0 (got NaN)"},
        {"delay text", repeat(HVL_STR("10"), hvl::Value(30)), "Repeat delay must be a number (got 10)"},
        {"opposing repeat, delay 0",
         [] { Call(hvl_Script_input_check_opposing_repeat, HVL_STR("left"), HVL_STR("right"), 0, false, 0, 30); },
         "Repeat delay must be above 0 (got 0)"},
        // A repeat reads one verb by name: a list or -3 is a name no verb has.
        {"repeat of an array", [] { Call(hvl_Script_input_check_repeat, hvl::NewArray(HVL_STR("right"))); },
         "Verb not recognised ([ "},
        {"repeat of -3", [] { Call(hvl_Script_input_check_repeat, -3); }, "Verb not recognised (-3)"},
        {"opposing, an unknown verb",
         [] { Call(hvl_Script_input_check_opposing, HVL_STR("nope"), HVL_STR("right")); },
         "Verb not recognised (nope)"},
        {"most recent, an unknown verb in the list",
         [] { Call(hvl_Script_input_check_press_most_recent, hvl::NewArray(HVL_STR("up"), HVL_STR("nope"))); },
         "Verb not recognised (nope)"},
        {"most recent, player 1", [] { Call(hvl_Script_input_check_press_most_recent, -3, 1); },
         "Player index too large (1 must be less than 1)"},
        {"repeat, player -1", [] { Call(hvl_Script_input_check_repeat, HVL_STR("up"), -1); },
         "Invalid player index provided (-1)"},
    };
    for (const Row& r : rows)
        EXPECT_NE(zedirtest::Raised(r.call).find("Zedir 7.0.1:\n" + r.error), std::string::npos)
            << r.name << ": " << zedirtest::Raised(r.call);
    // Any delay above 0 is fine, and any predelay.
    for (const double delay : {1.5, 0.25, double(INFINITY)})
        EXPECT_EQ(zedirtest::Raised(repeat(hvl::Value(delay), hvl::Value(0))), "") << delay;
    for (const double predelay : {-1.0, double(INFINITY), std::nan("")})
        EXPECT_EQ(zedirtest::Raised(repeat(hvl::Value(10), hvl::Value(predelay))), "") << predelay;
}

// The opposing checks read both verb states by name only with the most-recent
// flag and both held, and the repeat check always: there a list is no verb.
TEST(ZedirRepeat, ListsWhereOneVerbIsRead)
{
    GameRun run;
    Start(run);
    run.Key('A', true);
    run.Key('D', true);
    run.Frames(2);
    const hvl::Value left = hvl::NewArray(HVL_STR("left"));
    EXPECT_EQ(Text(Call(hvl_Script_input_check_opposing, left, HVL_STR("right"), 0, false)), "0");
    EXPECT_NE(zedirtest::Raised([&] { Call(hvl_Script_input_check_opposing, left, HVL_STR("right"), 0, true); })
                  .find("Zedir 7.0.1:\nVerb not recognised ([ "),
              std::string::npos);
    EXPECT_NE(zedirtest::Raised([&] {
                  Call(hvl_Script_input_check_opposing_repeat, HVL_STR("right"), left, 0, true);
              }).find("Zedir 7.0.1:\nVerb not recognised ([ "),
              std::string::npos);
}

} // namespace repeat_test

// Four verbs as one vector: input_xy and its readings (direction, distance,
// sector, flick) over verb states given row by row through a player struct,
// and once through the game's own player.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zedir/zedir.h"
#include "zedir_game.h"

namespace two_d_test
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;

// One verb's state as the source reading would leave it.
struct Verb {
    // The defaults describe a verb at rest, so the helpers below set just what differs from that.
    double raw = 0;
    bool analogue = false;
    double lo = 0, hi = 1;    // the thresholds that applied
    double pressTime = -1;
    bool inactive = false;
    std::vector<double> history = {0, 0, 0, 0}; // newest first
};
// A digital press: full raw value, not analogue, thresholds left at 0..1. The press time matters
// when two opposite keys are held and the most recent one is to win.
Verb Key(double pressTime = 1)
{
    Verb v;
    v.raw = 1;
    v.pressTime = pressTime;
    return v;
}
// An analogue reading that has just arrived: the newest history entry is the raw value and the
// older three are 0. Even Stick(0) counts as analogue and has a press time, which sets it apart
// from Idle().
Verb Stick(double raw, double lo = 0.3, double hi = 0.95)
{
    Verb v;
    v.raw = raw;
    v.analogue = true;
    v.lo = lo;
    v.hi = hi;
    v.pressTime = 1;
    v.history = {raw, 0, 0, 0};
    return v;
}
Verb Idle()
{
    return Verb{};
}

// Builds the struct by hand with the fields listed here. A reading function that starts to use
// another field of the verb state needs it added, or these rows no longer stand for a real player.
hvl::Value StateOf(const Verb& v)
{
    hvl::Value history = hvl::NewArray();
    // Index 0 of the script array is the newest raw value, the same order as in the vector.
    for (size_t i = 0; i < v.history.size(); ++i)
        hvl::SetIndex(history, static_cast<int32_t>(i), v.history[i]);
    return hvl::NewStruct(HVL_VAR("__raw"), v.raw, HVL_VAR("__raw_analogue"), v.analogue, HVL_VAR("__min_threshold"),
                          v.lo, HVL_VAR("__max_threshold"), v.hi, HVL_VAR("__press_time"), v.pressTime,
                          HVL_VAR("__inactive"), v.inactive, HVL_VAR("__raw_history_array"), history);
}
// A player struct holding the four verbs "l", "r", "u", "d".
hvl::Value PlayerWith(const Verb& l, const Verb& r, const Verb& u, const Verb& d)
{
    // The struct carries nothing but the verb states. It is passed where a player index would go,
    // so each row is tested without pressing keys or waiting for frames.
    return hvl::NewStruct(HVL_VAR("__verb_state_dict"),
                          hvl::NewStruct(HVL_VAR("l"), StateOf(l), HVL_VAR("r"), StateOf(r), HVL_VAR("u"), StateOf(u),
                                         HVL_VAR("d"), StateOf(d)));
}

using zedirtest::Call;
// Puts the verbs in the order left, right, up, down, then the remaining arguments. It does not fit
// input_direction, whose first argument is the default direction, so that one is called in full.
template <class... A> hvl::Value OnFour(RValue& (*fn)(CInstance*, CInstance*, RValue&, int, RValue**), A&&... rest)
{
    return Call(fn, HVL_STR("l"), HVL_STR("r"), HVL_STR("u"), HVL_STR("d"), std::forward<A>(rest)...);
}

// Each component of a vector of length 1 on a diagonal, as with two perpendicular keys.
constexpr double kHalfRoot2 = 0.70710678118654752;

TEST(ZedirTwoD, VectorDirectionAndDistance)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    struct Row {
        const char* name;
        Verb l, r, u, d;
        bool mostRecent;
        double x, y;
        double direction; // -1: the default (idle)
    };
    // Turns a length along the diagonal into the raw value of one axis: 1 gives 0.7071 on each,
    // which together have length 1 again. The diagonal rows can then use the same lengths as the
    // straight ones.
    auto diagonal = [](double length, double lo = 0.3, double hi = 0.95) { return Stick(length * kHalfRoot2, lo, hi); };
    // Thresholds apply to the length of the whole vector, and the length is multiplied by the
    // coefficient. For 0.625 between 0.3 and 0.95 that is (0.625 - 0.3) / 0.65 = 0.5, hence 0.625
    // * 0.5 = 0.3125, or 0.2210 per axis on a diagonal. From 0.95 on the coefficient is 1. Lengths
    // above 1 are brought back to 1, so raw 1 on both axes gives 0.7071 each. The y axis points
    // down while angles turn anticlockwise from the right: up is y = -1 and 90 degrees, down and
    // right is 315.
    const std::vector<Row> rows = {
        {"one key", Idle(), Key(), Idle(), Idle(), false, 1, 0, 0},
        {"up key", Idle(), Idle(), Key(), Idle(), false, 0, -1, 90},
        {"two perpendicular keys", Idle(), Key(), Idle(), Key(), false, kHalfRoot2, kHalfRoot2, 315},
        {"opposite keys", Key(5), Key(3), Idle(), Idle(), false, 0, 0, -1},
        {"opposite keys, the later press wins", Key(5), Key(3), Idle(), Idle(), true, -1, 0, 180},
        {"opposite keys, right wins a tie", Key(4), Key(4), Idle(), Idle(), true, 1, 0, 0},
        {"opposite keys vertically, down wins a tie", Idle(), Idle(), Key(4), Key(4), true, 0, 1, 270},
        {"stick 0.2 (dead zone)", Idle(), Stick(0.2), Idle(), Idle(), false, 0, 0, -1},
        {"stick 0.3 (at the inner threshold)", Idle(), Stick(0.3), Idle(), Idle(), false, 0, 0, -1},
        {"stick 0.3001", Idle(), Stick(0.3001), Idle(), Idle(), false, 4.616923e-5, 0, 0},
        {"stick 0.625", Idle(), Stick(0.625), Idle(), Idle(), false, 0.3125, 0, 0},
        {"stick 0.95", Idle(), Stick(0.95), Idle(), Idle(), false, 0.95, 0, 0},
        {"stick 1", Idle(), Stick(1), Idle(), Idle(), false, 1, 0, 0},
        {"diagonal 0.2", Idle(), diagonal(0.2), Idle(), diagonal(0.2), false, 0, 0, -1},
        {"diagonal 0.3", Idle(), diagonal(0.3), Idle(), diagonal(0.3), false, 0, 0, -1},
        {"diagonal 0.625", Idle(), diagonal(0.625), Idle(), diagonal(0.625), false, 0.2209708691, 0.2209708691, 315},
        {"diagonal 0.95", Idle(), diagonal(0.95), Idle(), diagonal(0.95), false, 0.6717514421, 0.6717514421, 315},
        {"diagonal 1", Idle(), diagonal(1), Idle(), diagonal(1), false, kHalfRoot2, kHalfRoot2, 315},
        {"stick beyond the circle", Stick(0), Stick(1), Stick(0), Stick(1), false, kHalfRoot2, kHalfRoot2, 315},
        {"a key and a stick: the stick dropped", Stick(0.8), Key(), Idle(), Idle(), false, 1, 0, 0},
        {"a key and a stick on another axis", Idle(), Key(), Stick(0.8), Idle(), false, 1, 0, 0},
        {"an inactive verb reads 0", Idle(),
         [] {
             // A held key with its raw value still at 1, so the row shows that the inactive flag
             // alone takes it out: what remains is the up key, at 90 degrees instead of 45.
             Verb v = Key();
             v.inactive = true;
             return v;
         }(),
         Key(), Idle(), false, 0, -1, 90},
        {"equal thresholds, at them", Idle(), Stick(0.5, 0.5, 0.5), Idle(), Idle(), false, 0, 0, -1},
        {"equal thresholds, above them", Idle(), Stick(0.6, 0.5, 0.5), Idle(), Idle(), false, 0.6, 0, 0},
        // The coefficient is arithmetic, not a comparison: no epsilon in it.
        {"equal thresholds, just above them", Idle(), Stick(0.500005, 0.5, 0.5), Idle(), Idle(), false, 0.500005, 0,
         0},
        {"thresholds a millionth apart, past both", Idle(), Stick(0.300005, 0.3, 0.300001), Idle(), Idle(), false,
         0.300005, 0, 0},
        {"thresholds a millionth apart, half way", Idle(), Stick(0.3000005, 0.3, 0.300001), Idle(), Idle(), false,
         0.3000005 * 0.5, 0, 0},
        {"equal mean thresholds", Idle(), Stick(0.5, 0.2, 0.8), Idle(), Stick(0.5, 0.8, 0.2), false, 0.5, 0.5, 315},
        {"equal mean thresholds, at them", Idle(), Stick(0.5 * kHalfRoot2, 0.2, 0.8), Idle(),
         Stick(0.5 * kHalfRoot2, 0.8, 0.2), false, 0, 0, -1},
    };
    for (const Row& r : rows) {
        const hvl::Value player = PlayerWith(r.l, r.r, r.u, r.d);
        const hvl::Value xy = OnFour(hvl_Script_input_xy, player, r.mostRecent);
        // Both components are copied out as numbers at once, because xy refers to the shared
        // result struct and the calls below may refill it.
        const double x = hvl::Num(hvl::GetOn(xy, HVL_VAR("x"))), y = hvl::Num(hvl::GetOn(xy, HVL_VAR("y")));
        EXPECT_NEAR(x, r.x, 1e-6) << r.name;
        EXPECT_NEAR(y, r.y, 1e-6) << r.name;
        EXPECT_NEAR(hvl::Num(OnFour(hvl_Script_input_x, player, r.mostRecent)), r.x, 1e-6) << r.name;
        EXPECT_NEAR(hvl::Num(OnFour(hvl_Script_input_y, player, r.mostRecent)), r.y, 1e-6) << r.name;
        // The expected length is worked out from the expected components, so the row's numbers
        // have to agree with each other as well as with the library.
        EXPECT_NEAR(hvl::Num(OnFour(hvl_Script_input_distance, player, r.mostRecent)), std::hypot(r.x, r.y), 1e-6)
            << r.name;
        // The default of -1 is not among the angles a held direction gives in these rows, so an
        // idle vector cannot be mistaken for one pointing right, at 0 degrees.
        const hvl::Value direction = Call(hvl_Script_input_direction, -1, HVL_STR("l"), HVL_STR("r"), HVL_STR("u"),
                                          HVL_STR("d"), player, r.mostRecent);
        EXPECT_NEAR(hvl::Num(direction), r.direction, 1e-3) << r.name;
    }
    // One result struct, refilled by every call.
    const hvl::Value a = OnFour(hvl_Script_input_xy, PlayerWith(Idle(), Key(), Idle(), Idle()));
    // The first call gave x = 1 for the right key. After this one the same object reads -1 through
    // a too, so a caller that needs a vector beyond the next call has to copy its numbers.
    const hvl::Value b = OnFour(hvl_Script_input_xy, PlayerWith(Key(), Idle(), Idle(), Idle()));
    EXPECT_EQ(a.obj, b.obj);
    EXPECT_EQ(hvl::Num(hvl::GetOn(a, HVL_VAR("x"))), -1);
    // Idle: the default direction comes back as it was given, undefined too.
    EXPECT_TRUE(hvl::IsUndefined(Call(hvl_Script_input_direction, hvl::Undefined(), HVL_STR("l"), HVL_STR("r"),
                                      HVL_STR("u"), HVL_STR("d"), PlayerWith(Idle(), Idle(), Idle(), Idle()))));
    const std::string prefix = "Zedir 7.0.1:\n";
    // Text in the place of the default direction is refused with a message on the changed usage,
    // instead of being read as a direction.
    EXPECT_NE(zedirtest::Raised([] {
                  Call(hvl_Script_input_direction, HVL_STR("0"), HVL_STR("l"), HVL_STR("r"), HVL_STR("u"), HVL_STR("d"));
              }).find("Usage of input_direction() has changed. Please refer to documentation for details"),
              std::string::npos);
    // The message tells which of the four positions holds the unknown name: "nope" is the third
    // argument, so it is the up verb.
    EXPECT_NE(zedirtest::Raised([] {
                  Call(hvl_Script_input_xy, HVL_STR("left"), HVL_STR("right"), HVL_STR("nope"), HVL_STR("down"));
              }).find(prefix + "Up verb not recognised (nope)"),
              std::string::npos);
    // A number in the player's place is an index and is range checked, whereas the structs used
    // above are taken as they are.
    EXPECT_NE(zedirtest::Raised([] { OnFour(hvl_Script_input_xy, 1); }).find("Player index too large (1"),
              std::string::npos);
}

TEST(ZedirTwoD, SectorsAcrossTheWrap)
{
    GameRun run;
    ASSERT_TRUE(zedirtest::StartOnKeyboard(run));
    struct Row {
        const char* name;
        Verb l, r, u, d;
        // Angles in degrees, then the least and greatest vector length that count as inside.
        double start, end, minimum, maximum;
        bool inside;
    };
    // A start larger than the end makes the sector run through 0: 300..60 holds 315, 0 and 45 but
    // not 90, 180 or 270, and -60 is the same start as 300. Limits are compared with the length
    // after the thresholds, so a stick at 0.625 counts as 0.3125: inside from 0.2, outside from
    // 0.5. A length equal to the maximum is still inside. With nothing held the answer is false
    // even for a minimum of -1, which a length of 0 would pass.
    const std::vector<Row> rows = {
        {"right (0) in 300..60", Idle(), Key(), Idle(), Idle(), 300, 60, 0, 1, true},
        {"right and up (45) in 300..60", Idle(), Key(), Key(), Idle(), 300, 60, 0, 1, true},
        {"right and down (315) in 300..60", Idle(), Key(), Idle(), Key(), 300, 60, 0, 1, true},
        {"up (90) outside 300..60", Idle(), Idle(), Key(), Idle(), 300, 60, 0, 1, false},
        {"down (270) outside 300..60", Idle(), Idle(), Idle(), Key(), 300, 60, 0, 1, false},
        {"left (180) outside 300..60", Key(), Idle(), Idle(), Idle(), 300, 60, 0, 1, false},
        {"negative angles: -60..60", Idle(), Key(), Idle(), Key(), -60, 60, 0, 1, true},
        {"start equal to end: the full circle", Key(), Idle(), Idle(), Idle(), 90, 90, 0, 1, true},
        {"the defaults' full circle", Idle(), Idle(), Idle(), Key(), 0, 360, 0, 1, true},
        {"nothing held", Idle(), Idle(), Idle(), Idle(), 0, 360, 0, 1, false},
        {"nothing held, a negative minimum", Idle(), Idle(), Idle(), Idle(), 0, 360, -1, 1, false},
        {"length 0.3125 under a minimum of 0.5", Idle(), Stick(0.625), Idle(), Idle(), 300, 60, 0.5, 1, false},
        {"length 0.3125 over a minimum of 0.2", Idle(), Stick(0.625), Idle(), Idle(), 300, 60, 0.2, 1, true},
        {"length 0.3125 over a maximum of 0.3", Idle(), Stick(0.625), Idle(), Idle(), 300, 60, 0, 0.3, false},
        {"length 1 at a maximum of 1", Idle(), Stick(1), Idle(), Idle(), 300, 60, 0, 1, true},
    };
    for (const Row& r : rows) {
        const hvl::Value player = PlayerWith(r.l, r.r, r.u, r.d);
        EXPECT_EQ(hvl::Truthy(OnFour(hvl_Script_input_radial_sector, r.start, r.end, r.minimum, r.maximum, player)),
                  r.inside)
            << r.name;
    }
    // Left out, the angles and distances take their defaults.
    EXPECT_TRUE(hvl::Truthy(OnFour(hvl_Script_input_radial_sector, hvl::Undefined(), hvl::Undefined(),
                                   hvl::Undefined(), hvl::Undefined(), PlayerWith(Key(), Idle(), Idle(), Idle()))));
}

TEST(ZedirTwoD, QuickFlicks)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    // A stick's raws frame by frame (oldest first) for "r", and optionally "l".
    auto stickRight = [](std::vector<double> history) {
        // The first entry is used as the current raw value, so the lists read from newest to
        // oldest: {1.0, 0.7, 0.4, 0.0} is a stick that was at rest three ticks ago and is at the
        // rim now.
        Verb v = Stick(history.front());
        v.history = history;
        return v;
    };
    struct Row {
        const char* name;
        Verb l, r;
        bool flick;
    };
    Verb fromLeft = Stick(0);
    // The left side let go one tick ago after standing at 0.8. Together with the right side's
    // {1.0, 0.5, 0.0, 0.0} the stick went from -0.8 through 0.5 to 1, a swing across the centre
    // with no recorded stop there.
    fromLeft.history = {0, 0, 0.8, 0.8};
    // Stick() supplies the thresholds 0.3 and 0.95. A flick needs the rim reached in the newest
    // entry and not before: 0.9 falls short of 0.95, and {1.0, 1.0, ...} was there a tick earlier.
    // It also has to come from the centre within the history: in {1.0, 0.8, 0.6, 0.4} the oldest
    // entry is still beyond 0.3, so the movement was too slow.
    const std::vector<Row> rows = {
        {"centre to the rim over three ticks", Idle(), stickRight({1.0, 0.7, 0.4, 0.0}), true},
        {"centre to the rim over five ticks", Idle(), stickRight({1.0, 0.8, 0.6, 0.4}), false},
        {"already at the rim the frame before", Idle(), stickRight({1.0, 1.0, 0.5, 0.0}), false},
        {"not at the rim yet", Idle(), stickRight({0.9, 0.5, 0.0, 0.0}), false},
        {"from the opposite side", fromLeft, stickRight({1.0, 0.5, 0.0, 0.0}), true},
        {"keys never flick", Idle(), Key(), false},
        {"nothing held", Idle(), Idle(), false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(hvl::Truthy(OnFour(hvl_Script_input_check_quick_pressed_2d, PlayerWith(r.l, r.r, Idle(), Idle()))),
                  r.flick)
            << r.name;
    // The same history as the first row, which does flick; the inactive flag is the one
    // difference, so it alone must suppress the result.
    Verb inactive = stickRight({1.0, 0.7, 0.4, 0.0});
    inactive.inactive = true;
    EXPECT_FALSE(hvl::Truthy(OnFour(hvl_Script_input_check_quick_pressed_2d, PlayerWith(Idle(), inactive, Idle(), Idle()))));
}

// Through the game's player: the keyboard's "D" is the verb "right".
TEST(ZedirTwoD, TheGamesPlayer)
{
    // Here the verb states come from real key presses and the player argument is left out, which
    // covers the path that the hand-built structs bypass.
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    run.Key('D', true);
    run.Key('W', true);
    // The keys have to be read by the game's own frames before the verbs change, so the vector is
    // asked for after these.
    run.Frames(2);
    const hvl::Value xy =
        Call(hvl_Script_input_xy, HVL_STR("left"), HVL_STR("right"), HVL_STR("up"), HVL_STR("down"));
    // Right and up together are scaled to length 1: x = 0.7071 and y = -0.7071, negative because y
    // points down. The direction is 45, clearly apart from the default of 0 that an idle player
    // would return.
    EXPECT_NEAR(hvl::Num(hvl::GetOn(xy, HVL_VAR("x"))), kHalfRoot2, 1e-6);
    EXPECT_NEAR(hvl::Num(hvl::GetOn(xy, HVL_VAR("y"))), -kHalfRoot2, 1e-6);
    EXPECT_NEAR(hvl::Num(Call(hvl_Script_input_direction, 0, HVL_STR("left"), HVL_STR("right"), HVL_STR("up"),
                              HVL_STR("down"))),
                45, 1e-3);
}

} // namespace two_d_test

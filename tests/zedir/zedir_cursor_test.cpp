// The player's cursor frame by frame: the aim verbs on the keyboard and on a
// stick at the starting speed, the mouse, inversion, the elastic anchor, the
// box, circle and boundary limits, glides (of no duration too), the
// coordinate transform the readers use, and the cursor functions' refusals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "core/builtin_variable.h"
#include "core/object.h"
#include "platform/input_event.h"
#include "zedir/library.h"
#include "zedir_game.h"

// The player's motion reading in the gyro test: a different rate about each axis.
HVL_SCRIPT(zedir_cursor_test_motion)
{
    return hvl::Return(result, hvl::NewStruct(HVL_VAR("angular_velocity_x"), 1.03, HVL_VAR("angular_velocity_y"), -2.07,
                                              HVL_VAR("angular_velocity_z"), 4.11));
}

namespace zedir_cursor
{

using zedirtest::Builtin;
using zedirtest::GameRun;
using zedirtest::GlobalSelf;
using zedirtest::Raised;

std::string Text(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::round(v * 1000) / 1000);
    return text;
}
// "x,y" of player 0's cursor in its own space (or another).
std::string At(const hvl::Value& space = hvl::Value())
{
    CInstance* g = GlobalSelf();
    return Text(hvl::Num(hvl::Call(hvl_Script_input_cursor_x, g, g, 0, space))) + "," +
           Text(hvl::Num(hvl::Call(hvl_Script_input_cursor_y, g, g, 0, space)));
}
// A builtin variable of the game, read or written as the runtime's own code does.
double BuiltinNumber(const char* name)
{
    hvl::Value out;
    Variable_GetBuiltIn(GlobalSelf(), Variable_BuiltIn_Find(name), ARRAY_INDEX_NONE, &out);
    return hvl::Num(out);
}
void SetViews(bool enabled)
{
    hvl::Value value(enabled);
    Variable_SetBuiltIn(GlobalSelf(), Variable_BuiltIn_Find("view_enabled"), ARRAY_INDEX_NONE, &value);
}
std::string Moved()
{
    CInstance* g = GlobalSelf();
    return Text(hvl::Num(hvl::Call(hvl_Script_input_cursor_dx, g, g))) + "," +
           Text(hvl::Num(hvl::Call(hvl_Script_input_cursor_dy, g, g)));
}
// A started game whose player 0 has taken the keyboard and mouse (a player
// without a connected source does not tick its cursor).
void Settle(GameRun& run)
{
    ASSERT_TRUE(run.Start());
    Builtin("display_set_gui_size", {160, 120});
    run.Frames(11);
    run.Key('W', true);
    run.Frames(1);
    run.Key('W', false);
    run.Frames(1);
}

// One frame of a table: what happens before it, and where the cursor is after it.
struct Frame {
    std::function<void()> before;
    const char* at;
};
void Play(GameRun& run, const char* what, std::initializer_list<Frame> frames)
{
    int n = 0;
    for (const Frame& f : frames) {
        if (f.before) f.before();
        run.Frames(1);
        EXPECT_EQ(At(), f.at) << what << ", frame " << n;
        ++n;
    }
}

TEST(ZedirCursor, VerbsMouseInversionAnchorAndGlides)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    auto key = [&](uint32_t vk, bool down) { return [&run, vk, down] { run.Key(vk, down); }; };
    auto call = [&](std::function<void()> f) { return f; };
    EXPECT_EQ(At(), "0,0");
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script_input_cursor_speed_get, g, g)), zedir::INPUT_CURSOR_START_SPEED);
    // Two keys at once: the vector is clamped to length 1.
    Play(run, "keyboard", {{key(hvl::vk_right, true), "5,0"}, {nullptr, "10,0"}, {key(hvl::vk_down, true), "13.536,3.536"},
                           {key(hvl::vk_right, false), "13.536,8.536"}, {key(hvl::vk_down, false), "13.536,8.536"}});
    EXPECT_EQ(Moved(), "0,0");
    Play(run, "inverted", {{[&] {
                                hvl::Call(hvl_Script_input_cursor_inverted_set, g, g, true);
                                run.Key(hvl::vk_down, true);
                            },
                            "13.536,3.536"},
                           {key(hvl::vk_down, false), "13.536,3.536"}});
    hvl::Call(hvl_Script_input_cursor_inverted_set, g, g, false);
    EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_input_cursor_inverted_get, g, g)) == false);
    // The mouse: once it moves the cursor follows it, in the cursor's space.
    Play(run, "mouse", {{[&] { run.Backend().Inject(InputEvent_Motion(40, 30)); }, "40,30"},
                        {[&] { run.Backend().Inject(InputEvent_Motion(41, 30)); }, "41,30"},
                        {key(hvl::vk_left, true), "36,30"},
                        {key(hvl::vk_left, false), "36,30"}});
    EXPECT_EQ(At(hvl::Value(zedir::COORD_SPACE_GUI)), "18,15"); // the GUI is half the room
    hvl::Call(hvl_Script_input_cursor_mouse_enabled_set, g, g, false);
    Play(run, "mouse off", {{[&] { run.Backend().Inject(InputEvent_Motion(100, 100)); }, "36,30"}});
    hvl::Call(hvl_Script_input_cursor_mouse_enabled_set, g, g, true);
    // The elastic anchor: strength 1 puts the cursor on it; 0.5 pulls halfway.
    hvl::Call(hvl_Script_input_cursor_elastic_set, g, g, 100, 80, 1);
    Play(run, "elastic", {{nullptr, "100,80"}, {key(hvl::vk_right, true), "100,80"}, {key(hvl::vk_right, false), "100,80"}});
    hvl::Call(hvl_Script_input_cursor_elastic_set, g, g, 100, 80, 0.5);
    hvl::Call(hvl_Script_input_cursor_set, g, g, 0, 0);
    Play(run, "elastic 0.5", {{nullptr, "50,40"}, {nullptr, "75,60"}});
    hvl::Call(hvl_Script_input_cursor_elastic_remove, g, g);
    // Glides: 60 frames from (0, 0) to (120, 0) pass x 60 at frame 30 and end on 120; of no duration, at once.
    hvl::Call(hvl_Script_input_cursor_set, g, g, 0, 0);
    hvl::Call(hvl_Script_input_cursor_translate, g, g, 120, 0, 60);
    run.Frames(29);
    Play(run, "glide", {{nullptr, "60,0"}});
    run.Frames(29);
    Play(run, "glide end", {{nullptr, "120,0"}, {nullptr, "120,0"}});
    EXPECT_FALSE(hvl::Truthy(hvl::GetOn(zedir::CursorAt(zedirtest::Global(), hvl::Value(0)), HVL_VAR("__translation_active"))));
    Play(run, "glide of no duration",
         {{call([&] { hvl::Call(hvl_Script_input_cursor_translate, g, g, hvl::Value(), 30, 0); }), "120,30"}});
    Play(run, "relative glide", {{call([&] { hvl::Call(hvl_Script_input_cursor_translate, g, g, -20, 10, 2, 0, true); }),
                                  "110,35"},
                                 {nullptr, "100,40"}});
    // A negative duration is passed on: the fraction stays below 0, so the
    // cursor holds its start and the glide stays running until replaced.
    Play(run, "glide of a negative duration: held at its start",
         {{call([&] { hvl::Call(hvl_Script_input_cursor_translate, g, g, hvl::Value(), 60, -5); }), "100,40"},
          {nullptr, "100,40"}});
    EXPECT_TRUE(hvl::Truthy(hvl::GetOn(zedir::CursorAt(zedirtest::Global(), hvl::Value(0)), HVL_VAR("__translation_active"))));
    hvl::Call(hvl_Script_input_cursor_set, g, g, 100, 60);
    // A relative glide from an axis without a position leaves that axis out.
    const hvl::Value cursor = zedir::CursorAt(zedirtest::Global(), hvl::Value(0));
    hvl::SetOn(cursor, HVL_VAR("__y"), hvl::Value());
    hvl::CallMember(g, g, cursor, HVL_VAR("__translate"), 5, 5, 10, true);
    EXPECT_EQ(Text(hvl::Num(hvl::GetOn(cursor, HVL_VAR("__translation_end_x")))), "105");
    EXPECT_TRUE(hvl::IsUndefined(hvl::GetOn(cursor, HVL_VAR("__translation_end_y"))));
    hvl::Call(hvl_Script_input_cursor_set, g, g, 100, 40);
}

TEST(ZedirCursor, Limits)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    auto set = [&](double x, double y) { return [&, x, y] { hvl::Call(hvl_Script_input_cursor_set, g, g, x, y); }; };
    hvl::Call(hvl_Script_input_cursor_set, g, g, 150, 80);
    hvl::Call(hvl_Script_input_cursor_limit_aabb, g, g, 0, 0, 100, 50);
    EXPECT_EQ(At(), "100,50"); // applied at once
    Play(run, "box", {{set(150, -10), "100,0"}, {set(-5, 20), "0,20"}});
    hvl::Call(hvl_Script_input_cursor_limit_circle, g, g, 0, 0, 10);
    const hvl::Value limit = hvl::Call(hvl_Script_input_cursor_limit_get, g, g);
    EXPECT_TRUE(hvl::IsUndefined(hvl::GetOn(limit, HVL_VAR("__left"))));
    EXPECT_EQ(hvl::Num(hvl::GetOn(limit, HVL_VAR("__circle_radius"))), 10);
    Play(run, "circle", {{set(30, 40), "6,8"}, {set(0, 0), "0,0"}, {set(6, 8), "6,8"}});
    hvl::Call(hvl_Script_input_cursor_limit_boundary, g, g, 16);
    Play(run, "boundary, room", {{set(-50, 1000), "16,224"}, {set(400, 3), "304,16"}});
    hvl::Call(hvl_Script_input_cursor_coord_space_set, g, g, zedir::COORD_SPACE_GUI);
    Play(run, "boundary, GUI", {{set(-50, 1000), "16,104"}, {set(400, 3), "144,16"}});
    // A box missing an edge is stored as it is and limits nothing; the others are cleared.
    hvl::Call(hvl_Script_input_cursor_limit_aabb, g, g, 0, 0, 100);
    const hvl::Value partial = hvl::Call(hvl_Script_input_cursor_limit_get, g, g);
    EXPECT_EQ(hvl::Num(hvl::GetOn(partial, HVL_VAR("__right"))), 100);
    EXPECT_TRUE(hvl::IsUndefined(hvl::GetOn(partial, HVL_VAR("__bottom"))));
    EXPECT_TRUE(hvl::IsUndefined(hvl::GetOn(partial, HVL_VAR("__boundary_margin"))));
    Play(run, "box without a bottom", {{set(-50, 1000), "-50,1000"}});
    // An infinite edge leaves its side open.
    hvl::Call(hvl_Script_input_cursor_limit_aabb, g, g, -INFINITY, 0, 100, INFINITY);
    Play(run, "box open to the left and below", {{set(-50, 1000), "-50,1000"}, {set(500, -5), "100,0"}});
    hvl::Call(hvl_Script_input_cursor_limit_remove, g, g, hvl::all);
    Play(run, "no limit", {{set(-50, 1000), "-50,1000"}});
    // Refused values change nothing.
    const double nan = std::nan("");
    const std::pair<std::function<void()>, const char*> refused[] = {
        {[&] { hvl::Call(hvl_Script_input_cursor_speed_set, g, g, nan); }, "Cursor speed must be a number"},
        {[&] { hvl::Call(hvl_Script_input_cursor_set, g, g, INFINITY, 0); }, "Cursor x must be a number"},
        {[&] { hvl::Call(hvl_Script_input_cursor_limit_aabb, g, g, 0, 0, 100, HVL_STR("50")); },
         "Cursor limit edge must be a number or undefined"},
        {[&] { hvl::Call(hvl_Script_input_cursor_limit_circle, g, g, 0, nan, 10); },
         "Cursor limit circle value must be a number or undefined"},
        {[&] { hvl::Call(hvl_Script_input_cursor_limit_circle, g, g, 0, 0, -1); }, "Cursor limit radius must not be negative"},
        {[&] { hvl::Call(hvl_Script_input_cursor_elastic_set, g, g, 0, nan, 1); }, "Elastic y must be a number"},
        {[&] { hvl::Call(hvl_Script_input_cursor_limit_boundary, g, g, HVL_STR("8")); }, "Cursor limit margin must be a number"},
        {[&] { hvl::Call(hvl_Script_input_cursor_translate, g, g, 1, 1, HVL_STR("5")); }, "Cursor glide duration must be a number"},
        {[&] { hvl::Call(hvl_Script_input_cursor_translate, g, g, 1, hvl::Value(), 5, 0, true); }, "Cursor glide offset must be a number"},
        {[&] { hvl::Call(hvl_Script_input_cursor_translate, g, g, HVL_STR("left"), 1, 5); }, "Cursor glide target must be a number or undefined"},
        {[&] { hvl::Call(hvl_Script_input_cursor_coord_space_set, g, g, 3); }, "Invalid coordinate space (3)"},
        {[&] { hvl::Call(hvl_Script_input_cursor_coord_space_set, g, g); }, "Invalid coordinate space (undefined)"},
        {[&] { hvl::Call(hvl_Script_input_cursor_x, g, g, 0, 7); }, "Unhandled output coordinate system (7)"},
        {[&] { hvl::Call(hvl_Script_input_cursor_dy, g, g, 0, 7); }, "Unhandled output coordinate system (7)"},
        {[&] { hvl::Call(hvl_Script_input_cursor_limit_get, g, g, hvl::all); }, "Invalid player index provided (-3)"},
        {[&] { hvl::Call(hvl_Script_input_cursor_translate, g, g, 1, 1, 5, hvl::all); }, "Invalid player index provided (-3)"},
        {[&] { hvl::Call(hvl_Script_input_cursor_speed_get, g, g, 1); },
         "Player index too large (1 must be less than 1)\nIncrease INPUT_MAX_PLAYERS to support more players"},
    };
    for (const auto& [call, message] : refused) EXPECT_NE(Raised(call).find(message), std::string::npos) << message;
    EXPECT_EQ(At(), "-50,1000");
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script_input_cursor_speed_get, g, g)), zedir::INPUT_CURSOR_START_SPEED);
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script_input_cursor_coord_space_get, g, g)), zedir::COORD_SPACE_GUI);
    EXPECT_FALSE(hvl::Truthy(hvl::GetOn(zedir::CursorAt(zedirtest::Global(), hvl::Value(0)), HVL_VAR("__translation_active"))));
}

// The gyro: each axis's rate chosen by the player's axis numbers (any other
// number moves nothing), per second of frame time, scaled and quantised to
// tenths, the vertical one inverted with the cursor; neither the gyro nor
// the aim verbs move the cursor without valid cursor verbs, during a binding
// scan, or in a frame the active pointer moved, while the pointer still does.
TEST(ZedirCursor, GyroAxesAndTheStepsThatSkipIt)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    const hvl::Value player = zedir::PlayerAt(zedirtest::Global(), 0), cursor = zedir::CursorAt(zedirtest::Global(), hvl::Value(0));
    hvl::Call(hvl_Script_input_cursor_mouse_enabled_set, g, g, false);
    hvl::SetOn(player, HVL_VAR("__motion_data_get"), hvl::Method(HVL_SCRIPT_SLOT(zedir_cursor_test_motion), nullptr));
    hvl::SetOn(player, HVL_VAR("__gyro_enabled"), true);
    hvl::SetOn(player, HVL_VAR("__gyro_screen_width"), 100);
    hvl::SetOn(player, HVL_VAR("__gyro_screen_height"), 50);
    hvl::SetOn(player, HVL_VAR("__gyro_sensitivity_x"), 3);
    hvl::SetOn(player, HVL_VAR("__gyro_sensitivity_y"), 5);
    const double rates[] = {1.03, -2.07, 4.11};
    struct Row {
        int axisX, axisY;
        bool inverted;
    } rows[] = {{0, 2, false}, {1, 0, false}, {3, 2, false}, {2, -1, false}, {0, 1, true}};
    for (const Row& r : rows) {
        hvl::SetOn(player, HVL_VAR("__gyro_axis_x"), r.axisX);
        hvl::SetOn(player, HVL_VAR("__gyro_axis_y"), r.axisY);
        hvl::Call(hvl_Script_input_cursor_inverted_set, g, g, r.inverted);
        hvl::CallMember(g, g, cursor, HVL_VAR("__set"), 0, 0);
        run.Frames(1);
        const double seconds = BuiltinNumber("delta_time") / 1000000;
        ASSERT_GT(seconds, 0);
        auto step = [&](int axis, double size, double sensitivity) {
            return axis >= 0 && axis <= 2 ? std::nearbyint(rates[axis] * seconds * size * sensitivity * 10) / 10 : 0.0;
        };
        EXPECT_NEAR(hvl::Num(hvl::GetOn(cursor, HVL_VAR("__x"))), step(r.axisX, 100, 3), 1e-9) << r.axisX;
        EXPECT_NEAR(hvl::Num(hvl::GetOn(cursor, HVL_VAR("__y"))), step(r.axisY, 50, 5) * (r.inverted ? -1 : 1), 1e-9)
            << r.axisY;
    }
    hvl::Call(hvl_Script_input_cursor_inverted_set, g, g, false);
    // The steps that skip the gyro and the aim verbs: one frame each, the right aim key held.
    hvl::Call(hvl_Script_input_cursor_mouse_enabled_set, g, g, true);
    hvl::SetOn(player, HVL_VAR("__gyro_axis_x"), 3);
    hvl::SetOn(player, HVL_VAR("__gyro_axis_y"), 3);
    run.Key(hvl::vk_right, true);
    auto verbsInvalid = [] { hvl::SetOn(zedirtest::Global(), HVL_VAR("__cursor_verbs_valid"), false); };
    auto verbsValid = [] { hvl::SetOn(zedirtest::Global(), HVL_VAR("__cursor_verbs_valid"), true); };
    struct Skip {
        const char* what;
        std::function<void()> before, after;
        int mouseX; // where the pointer goes (-1: it stays, the cursor set to (0, 0))
        const char* at;
    } skips[] = {
        {"no skip", nullptr, nullptr, -1, "5,0"},
        {"pointer moved", nullptr, nullptr, 40, "40,30"},
        {"cursor verbs not valid", verbsInvalid, verbsValid, -1, "0,0"},
        {"binding scan", [&] { hvl::SetOn(player, HVL_VAR("__rebind_state"), 1); },
         [&] { hvl::SetOn(player, HVL_VAR("__rebind_state"), 0); }, -1, "0,0"},
        {"cursor verbs not valid, the pointer still moves it", verbsInvalid, verbsValid, 50, "50,30"},
    };
    for (const Skip& k : skips) {
        hvl::SetOn(cursor, HVL_VAR("__using_mouse"), false);
        if (k.mouseX < 0) hvl::CallMember(g, g, cursor, HVL_VAR("__set"), 0, 0);
        if (k.before) k.before();
        if (k.mouseX >= 0) run.Backend().Inject(InputEvent_Motion(k.mouseX, 30));
        run.Frames(1);
        if (k.after) k.after();
        EXPECT_EQ(At(), k.at) << k.what;
    }
    run.Key(hvl::vk_right, false);
}

// The cursor's own methods: a set is no movement; with no limit nothing is
// read; a boundary in a space with no visible rectangle reports the runtime's
// arithmetic error; a glide of negative duration never ends (its fraction
// stays below 0 and clamps to the start). The boundary in room space with a view camera (to
// its last pixel), and turned with the camera; a margin wider than half the
// area pins the cursor on the upper bound.
TEST(ZedirCursor, MethodsAndBoundaries)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    const hvl::Value cursor = zedir::CursorAt(zedirtest::Global(), hvl::Value(0));
    auto pos = [&] {
        return Text(hvl::Num(hvl::GetOn(cursor, HVL_VAR("__x")))) + "," + Text(hvl::Num(hvl::GetOn(cursor, HVL_VAR("__y"))));
    };
    auto limitAt = [&](double x, double y) {
        hvl::CallMember(g, g, cursor, HVL_VAR("__set"), x, y);
        hvl::CallMember(g, g, cursor, HVL_VAR("__limit"));
        return pos();
    };
    hvl::CallMember(g, g, cursor, HVL_VAR("__set"), 10, 20);
    EXPECT_EQ(pos() + " " + Moved(), "10,20 0,0");
    hvl::CallMember(g, g, cursor, HVL_VAR("__set"), 5, 5, true);
    EXPECT_EQ(pos() + " " + Moved(), "15,25 0,0");
    // No limit: not even the position is read.
    hvl::SetOn(cursor, HVL_VAR("__x"), HVL_STR("far"));
    EXPECT_EQ(Raised([&] { hvl::CallMember(g, g, cursor, HVL_VAR("__limit")); }), "");
    hvl::CallMember(g, g, cursor, HVL_VAR("__set"), 15, 25);
    // Boundaries.
    hvl::Call(hvl_Script_input_cursor_limit_boundary, g, g, 16);
    const hvl::Value camera = Builtin("camera_create_view", {100, 50, 640, 360});
    SetViews(true);
    hvl::CallBuiltinNamed(g, g, "view_set_visible", 0, true);
    hvl::CallBuiltinNamed(g, g, "view_set_camera", 0, camera);
    EXPECT_EQ(limitAt(-50, 1000), "116,393");
    EXPECT_EQ(limitAt(1000, -5), "723,66");
    EXPECT_EQ(limitAt(419.5, 529.5), "419.5,393");
    hvl::CallBuiltinNamed(g, g, "camera_set_view_angle", camera, 90);
    EXPECT_EQ(limitAt(419.5, 529.5), "419.5,529.5") << "inside the turned rectangle";
    EXPECT_EQ(limitAt(419.5, 800), "419.5,533") << "outside it";
    SetViews(false);
    hvl::Call(hvl_Script_input_cursor_coord_space_set, g, g, zedir::COORD_SPACE_GUI);
    hvl::Call(hvl_Script_input_cursor_limit_boundary, g, g, 100);
    EXPECT_EQ(limitAt(10, 200), "60,20");
    hvl::SetOn(cursor, HVL_VAR("__coord_space"), 7);
    EXPECT_NE(Raised([&] { hvl::CallMember(g, g, cursor, HVL_VAR("__limit")); }), "");
    hvl::SetOn(cursor, HVL_VAR("__coord_space"), zedir::COORD_SPACE_ROOM);
    hvl::Call(hvl_Script_input_cursor_limit_remove, g, g, hvl::all);
    // A glide of negative duration holds the cursor at its start.
    hvl::Call(hvl_Script_input_cursor_mouse_enabled_set, g, g, false);
    hvl::CallMember(g, g, cursor, HVL_VAR("__set"), 0, 0);
    hvl::CallMember(g, g, cursor, HVL_VAR("__translate"), 100, 50, -10, false);
    run.Frames(3);
    EXPECT_EQ(pos(), "0,0");
    EXPECT_TRUE(hvl::Truthy(hvl::GetOn(cursor, HVL_VAR("__translation_active"))));
}

// The cursor functions between two frames: the setters store what they are
// given and the getters give it back as it is; the space change, the elastic
// anchor and placing move the cursor and its movement of the frame as stated.
TEST(ZedirCursor, FunctionsBetweenFrames)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    const hvl::Value cursor = zedir::CursorAt(zedirtest::Global(), hvl::Value(0));
    // Stored as given: no conversion to bool, no refusal of a negative speed; 0.5 is player 0.
    hvl::Call(hvl_Script_input_cursor_speed_set, g, g, -5);
    hvl::Call(hvl_Script_input_cursor_mouse_enabled_set, g, g, 0);
    hvl::Call(hvl_Script_input_cursor_inverted_set, g, g, 1, hvl::all);
    hvl::Call(hvl_Script_input_cursor_coord_space_set, g, g, Builtin("int64", {2}));
    const struct Stored {
        const char* what;
        hvl::Value got;
        uint32_t kind;
        double value;
    } stored[] = {
        {"speed", hvl::Call(hvl_Script_input_cursor_speed_get, g, g, 0.5), RV_NUMBER, -5},
        {"mouse enabled", hvl::Call(hvl_Script_input_cursor_mouse_enabled_get, g, g), RV_NUMBER, 0},
        {"inverted", hvl::Call(hvl_Script_input_cursor_inverted_get, g, g), RV_NUMBER, 1},
        {"space", hvl::Call(hvl_Script_input_cursor_coord_space_get, g, g), RV_INT64, 2},
    };
    for (const Stored& s : stored) {
        EXPECT_EQ(hvl::KindOf(s.got), s.kind) << s.what;
        EXPECT_EQ(hvl::Num(s.got), s.value) << s.what;
    }
    hvl::Call(hvl_Script_input_cursor_mouse_enabled_set, g, g, true);
    hvl::Call(hvl_Script_input_cursor_inverted_set, g, g, false);
    hvl::Call(hvl_Script_input_cursor_speed_set, g, g, zedir::INPUT_CURSOR_START_SPEED);
    EXPECT_NE(Raised([&] { hvl::Call(hvl_Script_input_cursor_mouse_enabled_set, g, g, false, hvl::all); })
                  .find("Invalid player index provided (-3)"),
              std::string::npos);
    // The boundary's margin defaults to 0, not undefined, and -3 passes it on.
    auto margin = [&] { return hvl::GetOn(hvl::Call(hvl_Script_input_cursor_limit_get, g, g), HVL_VAR("__boundary_margin")); };
    hvl::Call(hvl_Script_input_cursor_limit_boundary, g, g);
    EXPECT_EQ(hvl::KindOf(margin()), RV_NUMBER);
    EXPECT_EQ(hvl::Num(margin()), 0);
    hvl::Call(hvl_Script_input_cursor_limit_boundary, g, g, 16, hvl::all);
    EXPECT_EQ(hvl::Num(margin()), 16);
    hvl::Call(hvl_Script_input_cursor_limit_remove, g, g);
    EXPECT_FALSE(hvl::Eq(hvl::Call(hvl_Script_input_cursor_limit_get, g, g), hvl::Call(hvl_Script_input_cursor_limit_get, g, g)));
    // Gyro parameters: only the given ones change; one shared struct, a copy of the player's values.
    auto text = [](const hvl::Value& v) { return hvl::IsUndefined(v) ? std::string("undefined") : Text(hvl::Num(v)); };
    const hvl::Value params = hvl::Call(hvl_Script_input_cursor_gyro_params_get, g, g);
    auto gyro = [&] {
        const hvl::Value p = hvl::Call(hvl_Script_input_cursor_gyro_params_get, g, g);
        EXPECT_TRUE(hvl::Eq(p, params));
        std::string out;
        for (const char* m : {"__axis_x", "__axis_y", "__sensitivity_x", "__sensitivity_y", "__gamepad"})
            out += std::string(out.empty() ? "" : " ") + text(hvl::CallBuiltinNamed(g, g, "variable_struct_get", p, hvl::String(m)));
        return out;
    };
    const std::string fresh = gyro();
    hvl::Call(hvl_Script_input_cursor_gyro_params_set, g, g);
    EXPECT_EQ(gyro(), fresh);
    hvl::Call(hvl_Script_input_cursor_gyro_params_set, g, g, hvl::Value(), hvl::Value(), 3);
    hvl::SetOn(params, HVL_VAR("__axis_x"), 7);
    EXPECT_EQ(gyro(), "1 0 3 -2 undefined");
    // What the import would refuse is refused here too, and nothing of the call is stored.
    EXPECT_NE(Raised([&] { hvl::Call(hvl_Script_input_cursor_gyro_params_set, g, g, 2, 3, 1, 1, 0, 0); })
                  .find("Gyro axis must be 0, 1 or 2 (got 3)"),
              std::string::npos);
    EXPECT_NE(Raised([&] { hvl::Call(hvl_Script_input_cursor_gyro_params_set, g, g, 2, 1, 1, INFINITY); })
                  .find("Gyro sensitivity must be a number (got inf)"),
              std::string::npos);
    EXPECT_EQ(gyro(), "1 0 3 -2 undefined");
    // A move of one frame (5 to the right), then the space: the same space changes nothing, another
    // takes the pointer's position there and its movement as the frame's.
    hvl::Call(hvl_Script_input_cursor_coord_space_set, g, g, zedir::COORD_SPACE_ROOM);
    hvl::Call(hvl_Script_input_cursor_set, g, g, 20, 30);
    run.Key(hvl::vk_right, true);
    run.Frames(1);
    run.Key(hvl::vk_right, false);
    EXPECT_EQ(At() + " " + Moved(), "25,30 5,0");
    hvl::Call(hvl_Script_input_cursor_coord_space_set, g, g, zedir::COORD_SPACE_ROOM);
    EXPECT_EQ(At() + " " + Moved(), "25,30 5,0");
    hvl::Call(hvl_Script_input_cursor_coord_space_set, g, g, zedir::COORD_SPACE_GUI);
    auto pointer = [&](const char* name) { return Text(hvl::Num(hvl::Index(zedirtest::Member(name), 1))); };
    EXPECT_EQ(At() + " " + Moved(),
              pointer("__pointer_x") + "," + pointer("__pointer_y") + " " + pointer("__pointer_dx") + "," + pointer("__pointer_dy"));
    hvl::Call(hvl_Script_input_cursor_coord_space_set, g, g, zedir::COORD_SPACE_ROOM);
    // Placing: relative keeps the frame's movement, absolute makes it 0.
    hvl::Call(hvl_Script_input_cursor_set, g, g, 20, 30);
    hvl::SetOn(cursor, HVL_VAR("__prev_x"), 15);
    hvl::Call(hvl_Script_input_cursor_set, g, g, 10, 0, 0, true);
    EXPECT_EQ(At() + " " + Moved(), "30,30 5,0");
    // The elastic anchor: the first never moves the cursor; the next moves it by the
    // anchor's displacement (its movement kept), unless told not to.
    hvl::Call(hvl_Script_input_cursor_elastic_set, g, g, 100, 80, 0);
    EXPECT_EQ(At(), "30,30");
    hvl::Call(hvl_Script_input_cursor_elastic_set, g, g, 110, 85, 0);
    EXPECT_EQ(At() + " " + Moved(), "40,35 5,0");
    hvl::Call(hvl_Script_input_cursor_elastic_set, g, g, 0, 0, 0, 0, false);
    EXPECT_EQ(At(), "40,35");
    EXPECT_FALSE(hvl::Eq(hvl::Call(hvl_Script_input_cursor_elastic_get, g, g), hvl::Call(hvl_Script_input_cursor_elastic_get, g, g)));
    hvl::Call(hvl_Script_input_cursor_elastic_remove, g, g);
    const hvl::Value elastic = hvl::Call(hvl_Script_input_cursor_elastic_get, g, g);
    EXPECT_EQ(text(hvl::GetOn(elastic, HVL_VAR("x"))) + " " + text(hvl::GetOn(elastic, HVL_VAR("y"))) + " " +
                  text(hvl::GetOn(elastic, HVL_VAR("strength"))),
              "undefined undefined 0");
    hvl::Call(hvl_Script_input_cursor_set, g, g, 30, 30);
    EXPECT_EQ(Moved(), "0,0");
}

// The aim verbs on a pad's right stick: full deflection moves the cursor by its speed.
TEST(ZedirCursor, StickMovesAtTheStartingSpeed)
{
    GameRun run;
    Settle(run);
    run.TakePad(0, "Stick Pad");
    GamepadState pad;
    pad.connected = true;
    pad.thumbRX = 32767;
    run.Backend().SetGamepad(0, pad, "Stick Pad");
    run.Frames(1);
    const std::string start = At();
    run.Frames(10);
    const double x0 = std::stod(start.substr(0, start.find(',')));
    const std::string end = At();
    EXPECT_NEAR(std::stod(end.substr(0, end.find(','))) - x0, 10 * zedir::INPUT_CURSOR_START_SPEED, 1e-9) << start << " " << end;
}

// The transform between the spaces: equal spaces pass any point through; the
// room, GUI and window spaces of the test game; a rotated view camera turns there and back.
TEST(ZedirCursor, TransformTable)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    auto convert = [&](double x, double y, int from, int to) {
        const hvl::Value r = hvl::Call(hvl_Script___input_transform_coordinate, g, g, x, y, from, to);
        return Text(hvl::Num(hvl::GetOn(r, HVL_VAR("x")))) + "," + Text(hvl::Num(hvl::GetOn(r, HVL_VAR("y"))));
    };
    struct Row {
        double x, y;
        int from, to;
        const char* out;
    } rows[] = {
        {37.5, -4, 0, 0, "37.5,-4"}, {37.5, -4, 7, 7, "37.5,-4"}, {160, 120, 0, 1, "80,60"},
        {80, 60, 1, 0, "160,120"},   {320, 240, 2, 1, "160,120"}, {160, 120, 1, 2, "320,240"},
        {100, 50, 0, 2, "100,50"},
    };
    for (const Row& r : rows) EXPECT_EQ(convert(r.x, r.y, r.from, r.to), r.out) << r.x << "," << r.y;
    EXPECT_NE(Raised([&] { convert(0, 0, 3, 0); }).find("Unhandled input coordinate system (3)"), std::string::npos);
    EXPECT_NE(Raised([&] { convert(0, 0, 0, 3); }).find("Unhandled output coordinate system (3)"), std::string::npos);
    // A zero GUI size leaves the point unconverted.
    Builtin("display_set_gui_size", {0, 0});
    EXPECT_EQ(convert(10, 20, 1, 0), "10,20");
    Builtin("display_set_gui_size", {160, 120});
    // Equal spaces pass the point through as it is given, whatever it holds.
    const hvl::Value same = hvl::Call(hvl_Script___input_transform_coordinate, g, g, hvl::Value(), HVL_STR("a"), 7, 7);
    EXPECT_TRUE(hvl::IsUndefined(hvl::GetOn(same, HVL_VAR("x"))));
    EXPECT_EQ(hvl::KindOf(hvl::GetOn(same, HVL_VAR("y"))), RV_STRING);
    // A camera given: its view is room space (a view in the room's middle).
    const hvl::Value view = Builtin("camera_create_view", {100, 50, 640, 360, 0});
    const hvl::Value mid = hvl::Call(hvl_Script___input_transform_coordinate, g, g, 420, 230, 0, 1, view);
    EXPECT_EQ(Text(hvl::Num(hvl::GetOn(mid, HVL_VAR("x")))) + "," + Text(hvl::Num(hvl::GetOn(mid, HVL_VAR("y")))), "80,60");
    // An angle within the runtime's epsilon of 0 is no turn: a point far along x stays on the GUI's top edge.
    const hvl::Value level = Builtin("camera_create_view", {0, 0, 160, 120, 0.000005});
    const hvl::Value far = hvl::Call(hvl_Script___input_transform_coordinate, g, g, 10000000, 0, 0, 1, level);
    EXPECT_EQ(Text(hvl::Num(hvl::GetOn(far, HVL_VAR("y")))), "0");
    // A rotated camera: there and back again, its centre at the GUI's centre.
    const hvl::Value camera = Builtin("camera_create_view", {40, 20, 160, 120, 90});
    const hvl::Value r = hvl::Call(hvl_Script___input_transform_coordinate, g, g, 70, 50, 0, 1, camera);
    const double gx = hvl::Num(hvl::GetOn(r, HVL_VAR("x"))), gy = hvl::Num(hvl::GetOn(r, HVL_VAR("y")));
    const hvl::Value back = hvl::Call(hvl_Script___input_transform_coordinate, g, g, gx, gy, 1, 0, camera);
    EXPECT_EQ(Text(hvl::Num(hvl::GetOn(back, HVL_VAR("x")))) + "," + Text(hvl::Num(hvl::GetOn(back, HVL_VAR("y")))), "70,50");
    const hvl::Value centre = hvl::Call(hvl_Script___input_transform_coordinate, g, g, 120, 80, 0, 1, camera);
    EXPECT_EQ(Text(hvl::Num(hvl::GetOn(centre, HVL_VAR("x")))) + "," + Text(hvl::Num(hvl::GetOn(centre, HVL_VAR("y")))), "80,60");
}

// The rectangle the application surface is drawn in, as the stand-in answers
// it, and how often it was asked.
std::array<double, 4> g_drawn{};
int g_drawnReads = 0;
void DrawnRectangle(RValue& result, CInstance* self, CInstance* other, int, RValue*)
{
    ++g_drawnReads;
    const hvl::Value out = hvl::NewArray();
    for (double v : g_drawn) HVL_CALL(array_push, out, v);
    RValue_Assign(&result, &out);
}

// Window space: the drawn rectangle is read on the first conversion, again on
// the first one more than 200 ms after a conversion that saw a new window
// size (not in that one), and at once when the application surface's size
// changes.
TEST(ZedirCursor, TheDrawnRectangleIsReadAgainAfterAResize)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    zedirtest::BuiltinStandIns standIn;
    standIn.Replace("application_get_position", DrawnRectangle);
    g_drawn = {160, 0, 1120, 720};
    g_drawnReads = 0;
    const hvl::Value surface = hvl::Get(g, HVL_VAR("application_surface"));
    const hvl::Value surfaceW = hvl::CallBuiltinNamed(g, g, "surface_get_width", surface);
    const hvl::Value surfaceH = hvl::CallBuiltinNamed(g, g, "surface_get_height", surface);
    auto toGui = [&](double x, double y) {
        const hvl::Value r = hvl::Call(hvl_Script___input_transform_coordinate, g, g, x, y, 2, 1);
        return Text(hvl::Num(hvl::GetOn(r, HVL_VAR("x")))) + "," + Text(hvl::Num(hvl::GetOn(r, HVL_VAR("y"))));
    };
    struct Step {
        std::function<void()> before;
        const char* gui; // the window point (160, 0) in GUI space
        int reads;
    } steps[] = {
        {nullptr, "0,0", 1},
        {nullptr, "0,0", 1},
        {[&] { run.Frames(13); }, "0,0", 2}, // the first call saw a window size new to it
        {nullptr, "0,0", 2},
        {[&] {
             g_drawn = {0, 0, 640, 480};
             run.Backend().SetClientSize(400, 300);
             run.Frames(1);
         },
         "0,0", 2},
        {[&] { run.Frames(6); }, "0,0", 2},
        {[&] { run.Frames(7); }, "40,0", 3},
        {[&] {
             g_drawn = {0, 0, 320, 240};
             hvl::CallBuiltinNamed(g, g, "surface_resize", surface, 100, 80);
             run.Frames(1);
         },
         "80,0", 4},
    };
    int n = 0;
    for (const Step& s : steps) {
        if (s.before) s.before();
        EXPECT_EQ(toGui(160, 0), s.gui) << "step " << n;
        EXPECT_EQ(g_drawnReads, s.reads) << "step " << n;
        ++n;
    }
    EXPECT_EQ(toGui(320, 240), "160,120");
    // The surface the next game starts with is the one this one had.
    hvl::CallBuiltinNamed(g, g, "surface_resize", surface, surfaceW, surfaceH);
    run.Frames(1);
}

} // namespace zedir_cursor

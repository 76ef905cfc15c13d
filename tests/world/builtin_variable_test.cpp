// The builtin-variable registry, and the getters and setters of the world's
// builtin variables and the core's (the other areas' are tested with every
// area registered, in tests/io/builtin_variables_test.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/builtin_variable.h"
#include "core/run_flags.h"
#include "support/values.h"
#include "world/builtin_variables.h"
#include "world/world.h"
#include "world/layer_placement.h"
#include "world/sprites.h"
#include "world/sprite_fixture.h"
#include "world/room_list.h"
#include "core/code_unit.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "world/instance.h"
#include "core/object.h"
#include "core/value.h"
#include "platform/backend_headless.h"
#include "platform/frame_pacer.h"
#include "io/input_state.h"
#include "platform/main_thread.h"
#include "core/support.h"

namespace {

// Stands for a variable named without an index; the helpers below pass it unless a test gives one.
constexpr int32_t kWhole = ARRAY_INDEX_NONE;

// The order is part of the test. A name's position here is the registry index it must have,
// counted from 0, and the length of the list must equal Variable_BuiltIn_InstanceCount(). A
// variable inserted in the middle shifts the index of those after it, so it must be added here at
// the same place.
const char* const kInstanceGroup[] = {
    "x", "y", "xprevious", "yprevious", "xstart", "ystart", "hspeed", "vspeed", "direction", "speed", "friction",
    "gravity", "gravity_direction", "in_collision_tree", "object_index", "id", "alarm", "solid", "visible", "managed",
    "persistent", "depth", "bbox_left", "bbox_right", "bbox_top", "bbox_bottom", "sprite_index", "image_index",
    "image_single", "image_number", "sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset",
    "image_xscale", "image_yscale", "image_angle", "image_alpha", "image_blend", "image_speed", "mask_index",
    "path_index", "path_position", "path_positionprevious", "path_speed", "path_scale", "path_orientation",
    "path_endaction", "timeline_index", "timeline_position", "timeline_speed", "timeline_running", "timeline_loop",
    "async_load", "event_data", "phy_rotation", "phy_position_x", "phy_position_y", "phy_angular_velocity",
    "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y", "phy_angular_damping",
    "phy_linear_damping", "phy_bullet", "phy_fixed_rotation", "phy_active", "phy_mass", "phy_inertia", "phy_com_x",
    "phy_com_y", "phy_speed", "phy_dynamic", "phy_kinematic", "phy_sleeping", "phy_position_xprevious",
    "phy_position_yprevious", "phy_collision_points", "phy_collision_x", "phy_collision_y", "phy_col_normal_x",
    "phy_col_normal_y", "display_aa", "delta_time", "webgl_enabled", "layer", "in_sequence", "sequence_instance",
    "drawn_by_sequence"};

// Continues the numbering where kInstanceGroup stops, so argument_relative is expected at the
// index equal to Variable_BuiltIn_InstanceCount(). The os_ and browser_ names come after this list
// and are spelled out in the registry test itself.
const char* const kSecondGroup[] = {
    "argument_relative", "argument", "argument0", "argument1", "argument2", "argument3", "argument4", "argument5",
    "argument6", "argument7", "argument8", "argument9", "argument10", "argument11", "argument12", "argument13",
    "argument14", "argument15", "argument_count", "debug_mode", "pointer_invalid", "pointer_null", "undefined", "NaN",
    "infinity", "room", "room_first", "room_last", "transition_kind", "transition_steps", "score", "lives", "health",
    "game_id", "game_display_name", "game_project_name", "game_save_id", "working_directory", "temp_directory",
    "cache_directory", "program_directory", "instance_count", "instance_id", "room_width", "room_height",
    "room_caption", "room_speed", "room_persistent", "view_enabled", "view_current", "view_visible", "view_xview",
    "view_yview", "view_wview", "view_hview", "view_xport", "view_yport", "view_wport", "view_hport", "view_angle",
    "view_hborder", "view_vborder", "view_hspeed", "view_vspeed", "view_object", "view_surface_id", "view_camera",
    "mouse_x", "mouse_y", "mouse_button", "mouse_lastbutton", "keyboard_key", "keyboard_lastkey",
    "keyboard_lastchar", "keyboard_string", "cursor_sprite", "show_score", "show_lives", "show_health",
    "caption_score", "caption_lives", "caption_health", "fps", "fps_real", "current_time", "current_year",
    "current_month", "current_day", "current_weekday", "current_hour", "current_minute", "current_second",
    "event_type", "event_number", "event_object", "event_action", "error_occurred", "error_last",
    "application_surface", "font_texture_page_size", "audio_bus_main"};

// The registry test consults this list for names that BoundHere accepts. Entries bound by another
// area, such as fps or phy_mass, do not decide anything there, because an unbound variable is
// expected to refuse writes whatever its final setter will be.
const char* const kReadOnly[] = {
    "in_collision_tree", "object_index", "id", "managed", "bbox_left", "bbox_right", "bbox_top", "bbox_bottom",
    "image_number", "sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset", "path_index", "async_load",
    "event_data", "phy_mass", "phy_inertia", "phy_com_x", "phy_com_y", "phy_speed", "phy_dynamic", "phy_kinematic",
    "phy_sleeping", "phy_position_xprevious", "phy_position_yprevious", "phy_collision_points", "phy_collision_x",
    "phy_collision_y", "phy_col_normal_x", "phy_col_normal_y", "display_aa", "delta_time", "webgl_enabled",
    "in_sequence", "sequence_instance", "argument_relative", "argument_count", "debug_mode", "pointer_invalid",
    "pointer_null", "undefined", "NaN", "infinity", "room_first", "room_last", "game_id", "game_display_name",
    "game_project_name", "game_save_id", "working_directory", "temp_directory", "cache_directory",
    "program_directory", "instance_count", "instance_id", "view_current", "mouse_x", "mouse_y", "fps", "fps_real",
    "current_time", "current_year", "current_month", "current_day", "current_weekday", "current_hour",
    "current_minute", "current_second", "event_type", "event_number", "event_object", "event_action",
    "application_surface", "audio_bus_main"};

// Gives a test a fresh registry and one instance of object 0, at position 0,0, which the helpers
// use as self. The registry, the error flags, the queues and the lists are process-wide, so
// TearDown has to put back what a test changed, or the next test would start from it.
class BuiltinVariableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coretest::StartInlineRuntime();
        Variable_BuiltIn_Begin();
        // Object 0 has to be known before an instance of it is created. Its name turns up again in
        // the bounding box report that BoundingBoxFollowsAngleAndRefusesNaN expects.
        ObjectInfo_Define(0, -1, "obj_ship");
        inst = Instance_Create(0, 0, 0);
    }
    void TearDown() override
    {
        // Instances go first, while the sprites and the room they may refer to still exist. The
        // collection comes last so that it can also take what the earlier steps let go of.
        Instance_Reset();
        DepthChange_Clear();
        Sprite_FreeAll();
        Room_StandInReset();
        Variable_BuiltIn_Free();
        g_bSuppressErrors = g_bErrorPending = g_bErrorOccurred = false;
        g_CommandLineHeadless = false;
        // The global owns a reference to its text, which TextsShareTheAssignedHolder leaves
        // behind. It is released once and the pointer cleared, so that the next TearDown does not
        // release it again.
        if (g_pLastError) RefString_Release(g_pLastError);
        g_pLastError = nullptr;
        GC_CollectAll();
    }

    // Looks the name up and reads through the getter, with the fixture's instance as self unless
    // another is passed. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value. The result belongs to the caller, who must release it if it holds a
    // reference, as GetNum and GetText do.
    RValue Get(const char* name, int32_t index = kWhole, CInstance* self = nullptr)
    {
        RValue out{};
        const int32_t i = Variable_BuiltIn_Find(name);
        EXPECT_GE(i, 0) << name;
        EXPECT_TRUE(Variable_GetBuiltIn(self ? self : inst, i, index, &out)) << name;
        return out;
    }
    double GetNum(const char* name, int32_t index = kWhole)
    {
        RValue v = Get(name, index);
        // The number is taken before the release, since the value may be a reference whose
        // contents go away with it.
        const double d = RValue_AsReal(&v);
        RValue_FreeIfRef(&v);
        return d;
    }
    std::string GetText(const char* name)
    {
        RValue v = Get(name);
        EXPECT_EQ(RValue_Kind(&v), RV_STRING) << name;
        // The characters are copied into a std::string before the value is released, so the
        // returned text does not depend on the holder's lifetime.
        std::string text = RValue_GetText(&v);
        RValue_FreeIfRef(&v);
        return text;
    }
    // Takes over the value: the reference passed in is released after the setter has run, so a
    // caller must not use or release it again. A variable that keeps a text therefore has to hold
    // a reference of its own.
    bool Set(const char* name, RValue value, int32_t index = kWhole)
    {
        const bool ok = Variable_SetBuiltIn(inst, Variable_BuiltIn_Find(name), index, &value);
        RValue_FreeIfRef(&value);
        return ok;
    }
    bool Set(const char* name, double d, int32_t index = kWhole) { return Set(name, Num(d), index); }
    static RValue Num(double d) { return testsupport::Num(d); }
    static RValue Str(const char* text) { return testsupport::Text(text); }

    CInstance* inst = nullptr;
};

// Runs the callable and gives the message of the error it raised, or an empty text when it raised
// none. Comparing the result with an expected message thus also fails when nothing was reported.
// Exceptions of other types pass through.
template <typename F>
std::string ReportOf(F&& f)
{
    try {
        f();
    } catch (const VVHVLException& e) {
        return e.Message();
    }
    return "";
}

// ---- the registry -------------------------------------------------------------------------------------

// The variables the world and the core bind (the others wait for their areas).
bool BoundHere(const std::string& name)
{
    // A name is expected to be unbound if it is in this set or starts with phy_. Searching
    // backwards from position 0 can match at the very start alone, which makes the rfind below a
    // prefix test. When an area's binding moves, this set has to follow.
    static const std::set<std::string> elsewhere = {
        "async_load", "event_data", "display_aa", "delta_time", "webgl_enabled", "argument_relative", "debug_mode",
        "room", "transition_kind", "transition_steps", "score", "lives", "health", "game_id", "game_display_name",
        "game_project_name", "game_save_id", "working_directory", "temp_directory", "cache_directory",
        "program_directory", "mouse_x", "mouse_y", "mouse_button", "mouse_lastbutton", "keyboard_key",
        "keyboard_lastkey", "keyboard_lastchar", "keyboard_string", "cursor_sprite", "show_score", "show_lives",
        "show_health", "caption_score", "caption_lives", "caption_health", "fps", "fps_real", "current_time",
        "current_year", "current_month", "current_day", "current_weekday", "current_hour", "current_minute",
        "current_second", "event_action", "application_surface", "font_texture_page_size", "audio_bus_main",
        "os_type", "os_device", "os_version", "os_browser", "browser_width", "browser_height"};
    // The phy_ variables are the physics area's.
    return !elsewhere.count(name) && name.rfind("phy_", 0) != 0;
}

// One running index goes through the three lists, so the test fixes both the names and their
// positions. A missing, extra or swapped registration shows up as a mismatch from that place on.
TEST_F(BuiltinVariableTest, EveryVariableIsRegisteredInOrderWithItsSetter)
{
    const std::set<std::string> readOnly(std::begin(kReadOnly), std::end(kReadOnly));
    int32_t index = 0;
    for (const char* name : kInstanceGroup) EXPECT_EQ(Variable_BuiltIn_Find(name), index++) << name;
    EXPECT_EQ(Variable_BuiltIn_InstanceCount(), index);
    for (const char* name : kSecondGroup) EXPECT_EQ(Variable_BuiltIn_Find(name), index++) << name;
    for (const char* name : {"os_type", "os_device", "os_version", "os_browser", "browser_width", "browser_height"})
        EXPECT_EQ(Variable_BuiltIn_Find(name), index++) << name;
    // Nothing has been registered beyond what Variable_BuiltIn_Begin set up, so the total and the
    // fixed count are both the summed length of the three lists.
    EXPECT_EQ(Variable_BuiltIn_Count(), index);
    EXPECT_EQ(Variable_BuiltIn_FixedCount(), index);
    for (int32_t i = 0; i < Variable_BuiltIn_Count(); ++i) {
        const BuiltinVariableEntry* e = Variable_BuiltIn_Entry(i);
        ASSERT_NE(e, nullptr);
        EXPECT_NE(e->getter, nullptr) << e->name;
        // The flag and the setter pointer must agree, so that code may test either one before a
        // write.
        EXPECT_EQ(e->settable, e->setter != nullptr) << e->name;
        // The world binds its own and the core's; the rest read undefined and refuse writes until bound.
        EXPECT_EQ(Variable_BuiltIn_IsBound(i), BoundHere(e->name)) << e->name;
        // A bound variable must be settable exactly when kReadOnly does not name it, which catches
        // a setter that was forgotten as well as one too many.
        if (BoundHere(e->name)) EXPECT_EQ(e->settable, !readOnly.count(e->name)) << e->name;
        else EXPECT_FALSE(e->settable) << e->name;
    }
    EXPECT_STREQ(Variable_BuiltIn_BindProblems(), "");
    EXPECT_STREQ(Variable_BuiltIn_GetName(-1), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_BuiltIn_GetName(Variable_BuiltIn_Count()), "<unknown built-in variable>");
    EXPECT_EQ(Variable_BuiltIn_Find("no_such_variable"), -1);
    // The value starts as 1 so that the check after the failed read proves something: the call has
    // to overwrite it with unset, not leave the old number for the caller to mistake for a result.
    RValue out = Num(1);
    EXPECT_FALSE(Variable_GetBuiltIn(inst, 10000, kWhole, &out));
    EXPECT_EQ(RValue_Kind(&out), RV_UNSET);
}

// Fills the registry up to its limit and then adds one more. The excess variable must be dropped
// with a message, leaving the count at BUILTIN_VARIABLE_MAX and the name impossible to find.
TEST_F(BuiltinVariableTest, The501stRegistrationIsDropped)
{
    // The backend is owned by the platform layer once installed; this pointer serves to read its
    // dialog log and is good until Backend_Shutdown, so the log is checked before that call.
    auto* backend = static_cast<HeadlessBackend*>(&Backend_Install(std::make_unique<HeadlessBackend>(false)));
    // The unary plus turns the captureless lambda into a plain function pointer. Registering it
    // under one repeated name is enough to fill the table, because a duplicate name takes a slot
    // of its own; otherwise the loop below would not end.
    auto getter = +[](CInstance*, int32_t, RValue*) -> bool { return true; };
    while (Variable_BuiltIn_Count() < BUILTIN_VARIABLE_MAX) Variable_BuiltIn_Register("filler", getter, nullptr);
    Variable_BuiltIn_Register("one_too_many", getter, nullptr);
    EXPECT_EQ(Variable_BuiltIn_Count(), BUILTIN_VARIABLE_MAX);
    EXPECT_EQ(Variable_BuiltIn_Find("one_too_many"), -1);
    // Comparing the whole log with a one-entry list checks the text and also that it was shown
    // once.
    EXPECT_EQ(backend->DialogLog(), std::vector<std::string>{"INTERNAL ERROR: Adding too many variables"})
        << "one message box";
    Backend_Shutdown();
}

// A refused write has two outcomes. Normally it raises an error that names the variable; with
// errors suppressed the setter call returns false instead. The two names also cover two reasons
// for refusal: fps is not bound here, and instance_count is bound without a setter.
TEST_F(BuiltinVariableTest, ReadOnlyVariablesReport)
{
    EXPECT_EQ(ReportOf([&] { Set("fps", 3); }), "unable to set built in variable fps\n");
    g_bSuppressErrors = true;
    EXPECT_FALSE(Set("instance_count", 3));
}

// ---- instances ---------------------------------------------------------------------------------------

TEST_F(BuiltinVariableTest, PositionAndMotion)
{
    EXPECT_TRUE(Set("x", 10));
    EXPECT_TRUE(Set("y", 20));
    EXPECT_EQ(GetNum("x"), 10);
    EXPECT_EQ(GetNum("y"), 20);
    // speed and direction describe the same motion as hspeed and vspeed, and a write to one pair
    // updates the other. Here 450 - 360 = 90 degrees, straight up, so speed 2 becomes hspeed 0 and
    // vspeed -2.
    EXPECT_TRUE(Set("speed", 2));
    EXPECT_TRUE(Set("direction", 450)); // modulo 360
    EXPECT_EQ(GetNum("direction"), 90);
    EXPECT_NEAR(GetNum("hspeed"), 0, 1e-9);
    EXPECT_NEAR(GetNum("vspeed"), -2, 1e-9); // y grows downwards
    // Now the other way round. After both writes the components are 3 and 0, which gives a speed
    // of 3 and a direction of 0. The tolerance allows for the rounding of the trigonometry.
    EXPECT_TRUE(Set("hspeed", 3));
    EXPECT_TRUE(Set("vspeed", 0));
    EXPECT_NEAR(GetNum("speed"), 3, 1e-9);
    EXPECT_NEAR(GetNum("direction"), 0, 1e-9);
    // These have no linked value to update, so what is written must be read back unchanged. 7.5 is
    // exact in binary floating point, which allows an exact comparison even where the field is a
    // float.
    for (const char* name : {"xprevious", "yprevious", "xstart", "ystart", "friction", "gravity", "gravity_direction",
                             "image_speed"}) {
        EXPECT_TRUE(Set(name, 7.5)) << name;
        EXPECT_EQ(GetNum(name), 7.5) << name;
    }
}

// A builtin variable and the instance's field are one value: a write through
// either side is what the other side reads.
TEST_F(BuiltinVariableTest, VariablesAreTheInstanceFields)
{
    // field and store reach the instance's member directly, past the registry, so that a row can
    // test the getter and the setter separately. The lambdas capture nothing and therefore convert
    // to plain function pointers.
    struct Row {
        const char* name;
        int32_t index;
        double value;
        double (*field)(const CInstance*);
        void (*store)(CInstance*, double);
    };
    using C = const CInstance*;
    // The values, and the values plus 1, are exact as floats, so no tolerance is needed. Earlier
    // rows may disturb later ones, as a new speed changes hspeed, but a row looks at its own field
    // alone, right after writing it.
    const Row rows[] = {
        {"x", kWhole, 12.5, [](C i) -> double { return i->x; }, [](CInstance* i, double d) { i->x = float(d); }},
        {"y", kWhole, -3.25, [](C i) -> double { return i->y; }, [](CInstance* i, double d) { i->y = float(d); }},
        {"speed", kWhole, 4, [](C i) -> double { return i->speed; },
         [](CInstance* i, double d) { i->speed = float(d); }},
        {"direction", kWhole, 180, [](C i) -> double { return i->direction; },
         [](CInstance* i, double d) { i->direction = float(d); }},
        {"hspeed", kWhole, -1.5, [](C i) -> double { return i->hspeed; },
         [](CInstance* i, double d) { i->hspeed = float(d); }},
        {"vspeed", kWhole, 2.5, [](C i) -> double { return i->vspeed; },
         [](CInstance* i, double d) { i->vspeed = float(d); }},
        {"alarm", 3, 40, [](C i) -> double { return i->alarm[3]; },
         [](CInstance* i, double d) { i->alarm[3] = int32_t(d); }},
        {"alarm", 11, 7, [](C i) -> double { return i->alarm[11]; },
         [](CInstance* i, double d) { i->alarm[11] = int32_t(d); }},
        {"image_index", kWhole, 3.5, [](C i) -> double { return i->image_index; },
         [](CInstance* i, double d) { i->image_index = float(d); }},
        {"image_speed", kWhole, 0.25, [](C i) -> double { return i->image_speed; },
         [](CInstance* i, double d) { i->image_speed = float(d); }},
        {"image_xscale", kWhole, -2, [](C i) -> double { return i->image_xscale; },
         [](CInstance* i, double d) { i->image_xscale = float(d); }},
        {"image_yscale", kWhole, 0.5, [](C i) -> double { return i->image_yscale; },
         [](CInstance* i, double d) { i->image_yscale = float(d); }},
        {"image_angle", kWhole, 45, [](C i) -> double { return i->image_angle; },
         [](CInstance* i, double d) { i->image_angle = float(d); }},
        {"image_alpha", kWhole, 0.5, [](C i) -> double { return i->image_alpha; },
         [](CInstance* i, double d) { i->image_alpha = float(d); }},
        {"image_blend", kWhole, 0x00FF00, [](C i) -> double { return i->image_blend; },
         [](CInstance* i, double d) { i->image_blend = uint32_t(d); }},
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(Set(r.name, r.value, r.index)) << r.name;
        EXPECT_EQ(r.field(inst), r.value) << r.name << ": written through the variable";
        // The field gets a different number from the one the setter left, for x 13.5 after 12.5. A
        // getter that answered from a copy made by the setter would be caught here.
        r.store(inst, r.value + 1);
        EXPECT_EQ(GetNum(r.name, r.index), r.value + 1) << r.name << ": written into the field";
    }
}

// Writes keep the instance's dependent state consistent, as its own setters do.
TEST_F(BuiltinVariableTest, WritesGoThroughTheInstanceSetters)
{
    // -90 becomes 270, which points down the screen, so speed 2 gives hspeed 0 and vspeed 2. The
    // comparisons are exact: a tiny remainder from the cosine of 270 degrees would fail. Writing
    // vspeed -3 next, with hspeed still 0, must bring back direction 90 and speed 3.
    EXPECT_TRUE(Set("speed", 2));
    EXPECT_TRUE(Set("direction", -90)); // taken modulo 360
    EXPECT_EQ(inst->direction, 270);
    EXPECT_EQ(inst->hspeed, 0);
    EXPECT_EQ(inst->vspeed, 2); // y grows downwards
    EXPECT_TRUE(Set("vspeed", -3));
    EXPECT_EQ(inst->direction, 90);
    EXPECT_EQ(inst->speed, 3);

    // The flag is cleared by hand to show which write raises it. Rewriting the same x must leave
    // the cached box valid, while moving by 1 must mark it for recomputation.
    inst->instanceFlags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    EXPECT_TRUE(Set("x", inst->x)); // unchanged: nothing to refresh
    EXPECT_FALSE(inst->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY);
    EXPECT_TRUE(Set("x", inst->x + 1));
    EXPECT_TRUE(inst->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY);

    // The flag is worked out anew on these writes instead of just being cleared: a coloured blend
    // removes it, white brings it back, and an alpha below 1 removes it again.
    EXPECT_TRUE(Set("image_blend", 0xFF0000));
    EXPECT_FALSE(inst->instanceFlags & INSTANCE_FLAG_PLAIN_DRAW);
    EXPECT_TRUE(Set("image_blend", 0xFFFFFF));
    EXPECT_TRUE(inst->instanceFlags & INSTANCE_FLAG_PLAIN_DRAW);
    EXPECT_TRUE(Set("image_alpha", 0.5));
    EXPECT_FALSE(inst->instanceFlags & INSTANCE_FLAG_PLAIN_DRAW);

    EXPECT_TRUE(Set("path_position", 1.5)); // clamped by the instance
    EXPECT_EQ(GetNum("path_position"), 1);
    // ASSERT, because the next line goes through the pointer. The write above is what created the
    // path state.
    ASSERT_NE(inst->path_state, nullptr);
    EXPECT_EQ(inst->path_state->path_position, 1);
}

TEST_F(BuiltinVariableTest, AlarmsAndFlags)
{
    // Alarms are cut to a whole number, so 5.7 becomes 5, unlike the room sizes and timeline
    // values, which are rounded.
    EXPECT_TRUE(Set("alarm", 5.7, 3));
    EXPECT_EQ(GetNum("alarm", 3), 5);
    // An index outside the range is no error for alarms. The write to 12 lands in alarm 0, and so
    // does a read at -1, which gives the same 9.
    EXPECT_TRUE(Set("alarm", 9, 12)); // outside 0..11: alarm 0
    EXPECT_EQ(GetNum("alarm", 0), 9);
    EXPECT_EQ(GetNum("alarm", -1), 9);

    EXPECT_EQ(GetNum("visible"), 1);
    EXPECT_TRUE(Set("visible", 0.4)); // rounds to 0
    EXPECT_EQ(GetNum("visible"), 0);
    EXPECT_TRUE(Set("persistent", 0.6));
    EXPECT_EQ(GetNum("persistent"), 1);
    EXPECT_TRUE(Set("timeline_running", 0.4));
    EXPECT_EQ(GetNum("timeline_running"), 0);
    EXPECT_TRUE(Set("timeline_loop", 1));
    EXPECT_EQ(GetNum("timeline_loop"), 1);
    inst->RemoveFromCollisionTree(); // start off every list
    // Becoming solid links the instance into the list of moved instances and leaves the tree
    // itself for later. Ceasing to be solid must undo both at once: the flag that says it is in
    // the tree and the pending entry in the list.
    EXPECT_TRUE(Set("solid", 1));
    EXPECT_EQ(GetNum("solid"), 1);
    EXPECT_TRUE(inst->moved_link.head) << "queued for a collision-tree refresh";
    inst->instanceFlags |= INSTANCE_FLAG_IN_COLLISION_TREE; // as that refresh leaves it
    EXPECT_EQ(GetNum("in_collision_tree"), 1);
    EXPECT_TRUE(Set("solid", 0));
    EXPECT_EQ(GetNum("in_collision_tree"), 0);
    EXPECT_FALSE(inst->moved_link.head);
    EXPECT_TRUE(Set("drawn_by_sequence", Num(1)));
    EXPECT_EQ(GetNum("drawn_by_sequence"), 1);

    // Three writes, one of them repeating a value, leave a single queued change, while the getter
    // already answers with the last depth. The queue is emptied in TearDown.
    EXPECT_TRUE(Set("depth", -5));
    EXPECT_TRUE(Set("depth", -5));
    EXPECT_TRUE(Set("depth", 3));
    EXPECT_EQ(GetNum("depth"), 3);
    EXPECT_EQ(DepthChange_Count(), 1); // once per instance
}

// Variables that name an asset, an object or an instance give a reference, a tag for the kind
// together with an index, and not a bare number. The test checks both halves, and the cases where
// there is nothing to refer to.
TEST_F(BuiltinVariableTest, IdentityReferences)
{
    RValue v = Get("object_index");
    EXPECT_EQ(RValue_Kind(&v), RV_REF);
    EXPECT_EQ(RValue_RefTag(&v), REFKIND_OBJECT);
    EXPECT_EQ(RValue_RefIndex(&v), 0);
    v = Get("id");
    EXPECT_EQ(RValue_RefTag(&v), REFKIND_INSTANCE);
    EXPECT_EQ(RValue_RefIndex(&v), inst->id);
    // A plain struct's id is -1.
    RValue s{};
    RValue_NewStruct(&s);
    // The getter's parameter is an instance pointer, so the struct's object is cast to fit. The
    // getter has to tell the two apart, and for the struct it answers with a plain number where an
    // instance would give a reference.
    v = Get("id", kWhole, reinterpret_cast<CInstance*>(s.obj));
    EXPECT_EQ(RValue_Kind(&v), RV_NUMBER);
    EXPECT_EQ(v.val, -1);
    // With no path set the answer is still a reference of the usual kind, with index -1, so a
    // script can treat it the same way in both cases.
    v = Get("path_index");
    EXPECT_EQ(RValue_RefTag(&v), 0x1000004u);
    EXPECT_EQ(RValue_RefIndex(&v), -1);
    v = Get("layer");
    EXPECT_EQ(RValue_RefIndex(&v), -1);
    // Layer 12 is made known before it is assigned. Layer 13 is left undefined on purpose for the
    // failing case further down.
    Layer_StandInDefine(12);
    RValue layer{};
    RValue_InitRefTag(&layer, 0x8000006, 12);
    EXPECT_TRUE(Set("layer", layer));
    v = Get("layer");
    EXPECT_EQ(RValue_RefTag(&v), 0x8000006u);
    EXPECT_EQ(RValue_RefIndex(&v), 12);
    // No such layer: the instance leaves its layer and keeps the id it was given.
    RValue_InitRefTag(&layer, 0x8000006, 13);
    EXPECT_TRUE(Set("layer", layer));
    v = Get("layer");
    EXPECT_EQ(RValue_RefIndex(&v), -1);
    // The variable and the field disagree here: reading layer gives -1 while layer_id holds 13.
    // The field alone thus does not prove that the instance is on a layer; INSTANCE_FLAG_ON_LAYER
    // does.
    EXPECT_EQ(inst->layer_id, 13);
    EXPECT_FALSE(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER);
    RValue_InitRefTag(&layer, 0x8000006, 12); // back on a layer that exists
    EXPECT_TRUE(Set("layer", layer));
    v = Get("layer");
    EXPECT_EQ(RValue_RefIndex(&v), 12);
}

TEST_F(BuiltinVariableTest, SpriteAndImage)
{
    EXPECT_EQ(GetNum("sprite_width"), 0); // no sprite
    EXPECT_EQ(GetNum("image_number"), 0);
    // Sprite 4 is 32 by 16 with its origin at 8,4 and has 6 frames; the expectations below are
    // derived from these numbers.
    TestSprite_Define(4, 32, 16, 8, 4, 6);
    RValue sprite{};
    RValue_InitRefTag(&sprite, 0x1000001, 4);
    EXPECT_TRUE(Set("sprite_index", sprite));
    RValue v = Get("sprite_index");
    EXPECT_EQ(RValue_RefTag(&v), 0x1000001u);
    EXPECT_EQ(RValue_RefIndex(&v), 4);
    // The derived sizes include the scale. Doubling x turns width 32 into 64 and the x offset 8
    // into 16, while height 16 and y offset 4 stay. A stretched instance also loses its plain-draw
    // flag.
    EXPECT_TRUE(Set("image_xscale", 2));
    EXPECT_EQ(GetNum("sprite_width"), 64);
    EXPECT_EQ(GetNum("sprite_height"), 16);
    EXPECT_EQ(GetNum("sprite_xoffset"), 16);
    EXPECT_EQ(GetNum("sprite_yoffset"), 4);
    EXPECT_EQ(GetNum("image_number"), 6);
    EXPECT_EQ(inst->instanceFlags & INSTANCE_FLAG_PLAIN_DRAW, 0u);
    // The bounding box is recomputed when dirty.
    Set("x", 100);
    Set("y", 50);
    EXPECT_EQ(GetNum("bbox_left"), 84);
    EXPECT_EQ(GetNum("bbox_right"), 148); // the right and bottom edges are exclusive
    EXPECT_EQ(GetNum("bbox_top"), 46);
    EXPECT_EQ(GetNum("bbox_bottom"), 62);

    EXPECT_EQ(ReportOf([&] { Set("image_angle", NAN); }), "Attempting to set image angle to NaN"); // refused
    EXPECT_EQ(GetNum("image_angle"), 0);
    EXPECT_TRUE(Set("image_blend", 0xFF00FF));
    EXPECT_EQ(GetNum("image_blend"), 0xFF00FF);

    EXPECT_EQ(GetNum("image_single"), -1); // animating
    // Choosing a frame through image_single also stops the animation by setting image_speed to 0.
    // Writing -1 starts it again at speed 1, whatever the speed was before the stop.
    EXPECT_TRUE(Set("image_single", 3));
    EXPECT_EQ(GetNum("image_single"), 3);
    EXPECT_EQ(GetNum("image_speed"), 0);
    EXPECT_TRUE(Set("image_single", -1));
    EXPECT_EQ(GetNum("image_speed"), 1);
    // image_index keeps its fraction, which animation at speeds below one frame a step relies on.
    EXPECT_TRUE(Set("image_index", 2.5));
    EXPECT_EQ(GetNum("image_index"), 2.5);
}

TEST_F(BuiltinVariableTest, BoundingBoxFollowsAngleAndRefusesNaN)
{
    TestSprite_Define(4, 32, 16, 0, 0, 1);
    RValue sprite{};
    RValue_InitRefTag(&sprite, 0x1000001, 4);
    EXPECT_TRUE(Set("sprite_index", sprite));
    Set("x", 100);
    Set("y", 50);
    // With the origin in the corner at 100,50 the 32 pixel width now runs up from y 50 to 18, and
    // the 16 pixel height runs right from x 100 to 116.
    EXPECT_TRUE(Set("image_angle", 90)); // counter-clockwise on screen: the box turns upwards
    EXPECT_NEAR(GetNum("bbox_left"), 100, 1e-4);
    EXPECT_NEAR(GetNum("bbox_right"), 116, 1e-4);
    EXPECT_NEAR(GetNum("bbox_top"), 18, 1e-4);
    EXPECT_NEAR(GetNum("bbox_bottom"), 50, 1e-4);

    // With errors suppressed a NaN angle is stored; the box it gives is reported, not kept valid.
    g_bSuppressErrors = true;
    EXPECT_TRUE(Set("image_angle", NAN));
    EXPECT_TRUE(g_bErrorPending);
    // Both flags are cleared before the read below. While errors stay suppressed the read would
    // not raise the report that the test wants to see.
    g_bSuppressErrors = g_bErrorPending = false;
    // The box is worked out when it is read, so the bad angle surfaces here and not at the write.
    // The text contains id 100000, the id of the fixture's instance, and would change if another
    // instance were created before it.
    EXPECT_EQ(ReportOf([&] { GetNum("bbox_left"); }),
              "Attempting to set Instance id 100000 with Object Index 0 (obj_ship) with invalid bound top nan bottom "
              "nan left nan right nan\n");
}

TEST_F(BuiltinVariableTest, PathAndTimelineState)
{
    // Nothing has been written yet, so the getters answer with fixed defaults and need no path or
    // timeline state.
    EXPECT_EQ(GetNum("path_scale"), 1);
    EXPECT_EQ(GetNum("path_speed"), 0);
    EXPECT_EQ(GetNum("timeline_index"), -1);
    EXPECT_EQ(GetNum("timeline_speed"), -1);
    // The first write creates that state, and from then on the other getters read its fields. That
    // is why setting path_speed alone turns path_scale from 1 into 0 and timeline_speed from -1
    // into 1.
    EXPECT_TRUE(Set("path_speed", 4));
    EXPECT_EQ(GetNum("path_speed"), 4);
    EXPECT_EQ(GetNum("path_scale"), 0); // made with every other field 0
    EXPECT_EQ(GetNum("timeline_speed"), 1);
    // The two halves pin down the rounding: 2.5 must give 2, which rounding up would miss, and the
    // 3.5 below must give 4, which cutting off would miss.
    EXPECT_TRUE(Set("path_endaction", 2.5)); // rounded half to even
    EXPECT_EQ(GetNum("path_endaction"), 2);
    EXPECT_TRUE(Set("timeline_index", 3.5));
    EXPECT_EQ(GetNum("timeline_index"), 4);
}

// ---- rooms and views ---------------------------------------------------------------------------------

TEST_F(BuiltinVariableTest, RoomRows)
{
    // Before a room is entered there is nothing to read, so the numbers come back as -1 and the
    // caption as an empty text, without an error.
    EXPECT_EQ(GetNum("room_width"), -1);
    EXPECT_EQ(GetNum("view_xview", 0), -1);
    EXPECT_EQ(GetNum("instance_count"), -1);
    EXPECT_EQ(GetText("room_caption"), "");

    Room_StandInEnter(640, 480);
    EXPECT_TRUE(Set("room_width", 800.5)); // half to even
    EXPECT_EQ(GetNum("room_width"), 800);
    EXPECT_TRUE(Set("room_caption", Str("Level 1")));
    EXPECT_EQ(GetText("room_caption"), "Level 1");
    EXPECT_TRUE(Set("room_persistent", 1));
    EXPECT_EQ(GetNum("room_persistent"), 1);
    EXPECT_TRUE(Set("view_enabled", 1));
    EXPECT_EQ(GetNum("view_enabled"), 1);

    // The refresh counter is compared with its value just before the write, since the earlier
    // writes may have moved it. One view write must cause exactly one camera refresh.
    const int32_t refreshes = Room_CameraRefreshCount();
    EXPECT_TRUE(Set("view_xview", 120, 3));
    EXPECT_EQ(GetNum("view_xview", 3), 120);
    EXPECT_EQ(Room_CameraRefreshCount(), refreshes + 1);
    EXPECT_TRUE(Set("view_xview", 7, 8)); // outside 0..7: view 0
    EXPECT_EQ(GetNum("view_xview", 0), 7);
    // Written and read without an index. The value is rounded half to even as well, which takes
    // 99.5 up to 100 where 800.5 went down to 800.
    EXPECT_TRUE(Set("view_wport", 99.5));
    EXPECT_EQ(GetNum("view_wport"), 100);
    EXPECT_TRUE(Set("view_visible", 1, 2));
    EXPECT_EQ(GetNum("view_visible", 2), 1);
    EXPECT_TRUE(Set("view_camera", 5, 1));
    EXPECT_EQ(GetNum("view_camera", 1), 5);

    // The fixture's instance is number 0 and this one number 1. Index 2 is past the end and reads
    // as -4, a plain number and not a reference.
    CInstance* second = Instance_Create(0, 0, 0);
    EXPECT_EQ(GetNum("instance_count"), 2);
    RValue v = Get("instance_id", 1);
    EXPECT_EQ(RValue_RefIndex(&v), second->id);
    EXPECT_EQ(GetNum("instance_id", 2), -4);

    // The last room is taken from the room order, so it can be read even with no current room.
    g_CurrentRoomIndex = -1;
    Room_StandInSetOrder(0, 9);
    v = Get("room_last");
    EXPECT_EQ(RValue_RefIndex(&v), 9);
}

TEST_F(BuiltinVariableTest, RoomSpeed)
{
    // 0.4 is above 0 and is still refused, since it rounds to 0 before the check.
    EXPECT_EQ(ReportOf([&] { Set("room_speed", 0.4); }), "Trying to set the room speed to a value <= 0.");
    EXPECT_TRUE(Set("room_speed", 30));
    EXPECT_EQ(GetNum("room_speed"), 30);
    EXPECT_EQ(FramePacer::GetTargetFPS(), 30);
    // The frame pacer is process-wide and TearDown does not touch it, so the test puts the target
    // back itself.
    FramePacer::SetTargetFPS(0);
}

// ---- the game ----------------------------------------------------------------------------------------

TEST_F(BuiltinVariableTest, ArgumentsOfTheRunningScript)
{
    // Two values stand in the array but the count below says 1. The second is a sentinel: reads
    // must not reveal it and writes must leave it at 22.
    RValue args[2] = {Num(11), Num(22)};
    RValue* savedArgs = VMArguments;
    const int32_t savedCount = VMArgumentCount;
    VMArguments = args;
    VMArgumentCount = 1;
    EXPECT_EQ(GetNum("argument_count"), 1);
    EXPECT_EQ(GetNum("argument0"), 11);
    EXPECT_EQ(GetNum("argument", 0), 11);
    // The two spellings differ past the end. argument1 reads as undefined, while argument[1]
    // raises an error. Writes raise the error in both forms.
    RValue v = Get("argument1");
    EXPECT_EQ(RValue_Kind(&v), RV_UNDEFINED);
    RValue out{};
    const int32_t argument = Variable_BuiltIn_Find("argument");
    EXPECT_EQ(ReportOf([&] { Variable_GetBuiltIn(inst, argument, 1, &out); }),
              "illegal access of argument, argument is not provided to script");
    // The write goes through to the caller's own array, not to a copy.
    EXPECT_TRUE(Set("argument0", 33));
    EXPECT_EQ(args[0].val, 33);
    // Nothing is written past the caller's values.
    EXPECT_EQ(ReportOf([&] { Set("argument1", 44); }),
              "illegal access of argument, argument is not provided to script");
    EXPECT_EQ(args[1].val, 22);
    EXPECT_EQ(ReportOf([&] { Set("argument", 44, 1); }),
              "illegal access of argument, argument is not provided to script");
    EXPECT_EQ(args[1].val, 22);
    // args is local, so the globals must stop pointing at it before the test returns. The checks
    // above are EXPECT, so a failed one does not skip this.
    VMArguments = savedArgs;
    VMArgumentCount = savedCount;
}

TEST_F(BuiltinVariableTest, Constants)
{
    RValue v = Get("NaN");
    // The bits are compared because a NaN is unequal to everything, itself included.
    EXPECT_EQ(v.v64, 0x7FF8000000000000LL);
    EXPECT_TRUE(std::isinf(GetNum("infinity")));
    v = Get("undefined");
    EXPECT_EQ(RValue_Kind(&v), RV_UNDEFINED);
    v = Get("pointer_null");
    EXPECT_EQ(RValue_Kind(&v), RV_PTR);
    EXPECT_EQ(v.ptr, nullptr);
    v = Get("pointer_invalid");
    // The invalid pointer has all its bits set, which reads as -1 and keeps it distinct from the
    // null pointer.
    EXPECT_EQ(v.v64, -1);
    // Unbound (its subsystem is not built): undefined.
    v = Get("audio_bus_main");
    EXPECT_EQ(RValue_Kind(&v), RV_UNDEFINED);
}

TEST_F(BuiltinVariableTest, TextsShareTheAssignedHolder)
{
    RValue text = Str("boom");
    // Remembers the address to prove sharing: error_last must keep this very holder, with a
    // reference of its own, because Set gives up the test's one. The second assignment then
    // replaces it with another holder of equal text.
    RefString* holder = text.str;
    EXPECT_TRUE(Set("error_last", text)); // releases the test's reference
    EXPECT_EQ(g_pLastError, holder);
    EXPECT_TRUE(Set("error_last", Str("boom")));
    EXPECT_EQ(GetText("error_last"), "boom");
    // A half already counts as true here, where 0.4 counted as false for the instance flags.
    EXPECT_TRUE(Set("error_occurred", 0.5));
    EXPECT_TRUE(g_bErrorOccurred);
}

TEST_F(BuiltinVariableTest, EventState)
{
    // The getters read the running event from these globals. The object index comes back wrapped
    // as an object reference, the other two as plain numbers.
    g_CurrentEventType = 3;
    g_CurrentEventSubtype = 2;
    g_CurrentObjectIndex = 0;
    EXPECT_EQ(GetNum("event_type"), 3);
    EXPECT_EQ(GetNum("event_number"), 2);
    RValue v = Get("event_object");
    EXPECT_EQ(RValue_RefTag(&v), REFKIND_OBJECT);
    EXPECT_EQ(RValue_RefIndex(&v), 0);
    // Back to the state outside an event, since TearDown does not reset these and later tests
    // share them.
    g_CurrentEventType = EVENT_TYPE_NONE;
    g_CurrentEventSubtype = 0;
    g_CurrentObjectIndex = -1;
}

} // namespace

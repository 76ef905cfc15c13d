// The builtin blocks as start-up registers them: every name of the misc,
// interaction (dialogs and highscores), platform (without the input layer's
// device rows) and other-platform blocks resolves through the builtin
// table with the registered argument count its block lists, and answers a call
// with neutral arguments without bringing the runtime down; the event builtins
// of the misc block dispatch through the runner.
#include <string>
#include <vector>

#include "builtins/misc_builtins.h"
#include "builtins/other_platforms.h"
#include "builtins/platform_builtins.h"
#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/compiled.h"
#include "core/event_context.h"
#include "world/instance.h"
#include "core/object.h"
#include "world/room.h"
#include "world/room_list.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "loader_fixture.h"
#include "platform/frame_pacer.h"
#include "runner/async_events.h"
#include "runner/compiled_code.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner_test_support.h"

using namespace DataFile;

namespace
{

struct PartName {
    const char* name;
    // The count as registered, where -1 means any number of arguments. The call test passes two
    // zeros for those.
    int32_t argc;
};

// The blocks' names and registered counts, in the order their blocks list them.
const PartName kMiscBlock[] = {
    {"external_define", -1}, {"external_call", -1}, {"show_debug_message", -1}, {"show_debug_overlay", -1},
    {"debug_event", -1}, {"gif_open", -1}, {"variable_clone", -1}, {"event_inherited", 0},
    {"is_debug_overlay_open", 0}, {"gc_collect", 0}, {"gc_is_enabled", 0}, {"gc_get_stats", 0},
    {"date_current_datetime", 0}, {"date_get_timezone", 0}, {"window_handle", 0}, {"window_device", 0},
    {"clipboard_has_text", 0}, {"clipboard_get_text", 0}, {"debug_get_callstack", 0}, {"event_user", 1},
    {"external_free", 1}, {"show_debug_log", 1}, {"alarm_get", 1}, {"gc_enable", 1}, {"gc_target_frame_time", 1},
    {"gc_get_target_frame_time", 1}, {"extension_exists", 1}, {"extension_get_version", 1},
    {"extension_get_options", 1}, {"extension_get_option_count", 1}, {"extension_get_option_names", 1},
    {"gif_save_buffer", 1}, {"variable_global_exists", 1}, {"variable_global_get", 1},
    {"variable_instance_get_names", 1}, {"variable_instance_names_count", 1}, {"variable_struct_get_names", 1},
    {"variable_struct_names_count", 1}, {"variable_get_hash", 1}, {"struct_get_names", 1}, {"struct_names_count", 1},
    {"static_get", 1}, {"clipboard_set_text", 1}, {"date_get_year", 1}, {"date_get_month", 1}, {"date_get_week", 1},
    {"date_get_day", 1}, {"date_get_hour", 1}, {"date_get_minute", 1}, {"date_get_second", 1}, {"date_get_weekday", 1},
    {"date_get_day_of_year", 1}, {"date_get_hour_of_year", 1}, {"date_get_minute_of_year", 1},
    {"date_get_second_of_year", 1}, {"date_date_of", 1}, {"date_time_of", 1}, {"date_datetime_string", 1},
    {"date_date_string", 1}, {"date_time_string", 1}, {"date_days_in_month", 1}, {"date_days_in_year", 1},
    {"date_leap_year", 1}, {"date_is_today", 1}, {"date_set_timezone", 1}, {"event_perform", 2},
    {"event_perform_async", 2}, {"show_debug_message_ext", 2}, {"alarm_set", 2}, {"game_set_speed", 2},
    {"game_get_speed", 2}, {"extension_get_option_value", 2}, {"gif_save", 2}, {"variable_global_set", 2},
    {"variable_instance_exists", 2}, {"variable_instance_get", 2}, {"variable_struct_exists", 2},
    {"variable_struct_get", 2}, {"variable_struct_remove", 2}, {"struct_exists", 2}, {"struct_exists_from_hash", 2},
    {"struct_get", 2}, {"struct_get_from_hash", 2}, {"struct_remove", 2}, {"struct_remove_from_hash", 2},
    {"struct_foreach", 2}, {"static_set", 2}, {"date_inc_year", 2}, {"date_inc_month", 2}, {"date_inc_week", 2},
    {"date_inc_day", 2}, {"date_inc_hour", 2}, {"date_inc_minute", 2}, {"date_inc_second", 2}, {"date_year_span", 2},
    {"date_month_span", 2}, {"date_week_span", 2}, {"date_day_span", 2}, {"date_hour_span", 2},
    {"date_minute_span", 2}, {"date_second_span", 2}, {"date_compare_datetime", 2}, {"date_compare_date", 2},
    {"date_compare_time", 2}, {"event_perform_object", 3}, {"gif_add_surface", 3}, {"variable_instance_set", 3},
    {"variable_struct_set", 3}, {"variable_struct_set_pre", 3}, {"variable_struct_set_post", 3}, {"struct_set", 3},
    {"struct_set_from_hash", 3}, {"date_create_datetime", 6}, {"date_valid_datetime", 6},
};
const PartName kInteractionBlock[] = {
    {"show_message", 1}, {"show_question", 1}, {"show_message_async", 1}, {"show_question_async", 1},
    {"show_error", 2}, {"show_info", 0}, {"load_info", 1}, {"highscore_clear", 0}, {"highscore_add", 2},
    {"highscore_value", 1}, {"highscore_name", 1}, {"draw_highscore", 4}, {"get_integer", 2},
    {"get_integer_async", 2}, {"get_string", 2}, {"get_string_async", 2}, {"get_login_async", 2},
    {"get_open_filename", 2}, {"get_save_filename", 2}, {"get_open_filename_ext", 4}, {"get_save_filename_ext", 4},
};
const PartName kPlatformBlock[] = {
    {"application_surface_enable", 1}, {"application_surface_is_enabled", 0}, {"application_surface_draw_enable", 1},
    {"application_get_position", 0}, {"display_set_gui_size", 2}, {"display_set_gui_maximise", 2},
    {"display_set_gui_maximize", 2}, {"display_get_gui_width", 0}, {"display_get_gui_height", 0},
    {"display_get_dpi_x", 0}, {"display_get_dpi_y", 0}, {"window_has_focus", 0}, {"os_is_paused", 0},
    {"os_get_config", 0}, {"os_get_language", 0}, {"os_get_region", 0}, {"os_get_info", 0},
    {"os_is_network_connected", 0}, {"os_powersave_enable", 1}, {"os_lock_orientation", 1},
    {"os_set_orientation_lock", 2}, {"os_request_permission", 1}, {"os_check_permission", 1}, {"get_timer", 0},
    {"code_is_compiled", 0}, {"url_open", 1}, {"url_open_ext", 2}, {"url_open_full", 3}, {"url_get_domain", 1},
    {"shop_leave_rating", 4}, {"cloud_file_save", 2}, {"cloud_string_save", 2}, {"cloud_synchronise", 0},
    {"analytics_event", 1}, {"analytics_event_ext", -1}, {"extension_stubfunc_string", 0}, {"hvl_release_mode", 1},
    {"kwp_input_playback", 1}, {"kwp_record_input_playback", 1}, {"kwp_save_input_playback", 1}, {"base64_encode", 1},
    {"base64_decode", 1}, {"md5_string_utf8", 1}, {"md5_string_unicode", 1}, {"md5_file", 1}, {"sha1_string_utf8", 1},
    {"sha1_string_unicode", 1}, {"sha1_file", 1},
};

struct Seen {
    // The object is the one whose event code is running, which need not be the object of self:
    // under event_inherited it is the parent while self stays the child instance.
    int32_t self, type, subtype, object;
};
// Filled by the event functions below in the order they run. Tests clear it between dispatches so
// that indices start at 0 again.
std::vector<Seen> g_seen;

void Note(CInstance* self)
{
    // The event globals are copied while the event is running, since they describe only the
    // current dispatch.
    g_seen.push_back({self->id, g_CurrentEventType, g_CurrentEventSubtype, g_CurrentObjectIndex});
}

// Calls a builtin by name the way compiled code does; the error text, or "".
std::string CallBuiltin(const char* name, CInstance* self, std::vector<double> numbers, RValue* result = nullptr)
{
    int id = -1;
    // An unregistered name is reported as text and not as a test failure here, so that callers
    // comparing with "" show which name was missing.
    if (!Code_FunctionIdByName(name, &id)) return std::string("unknown ") + name;
    // Sized once and never grown afterwards, because ptrs holds the addresses of its elements.
    std::vector<RValue> args(numbers.size());
    std::vector<RValue*> ptrs;
    for (size_t i = 0; i < numbers.size(); ++i) {
        args[i].flags = 0;
        RValue_InitReal(&args[i], numbers[i]);
        ptrs.push_back(&args[i]);
    }
    RValue local;
    local.flags = 0;
    RValue_InitUndefined(&local);
    // With a result passed in, the builtin writes there and the caller must free it. Otherwise the
    // value lands in local and is released below.
    RValue& out = result ? *result : local;
    std::string error;
    try {
        // The same instance is passed as self and as other.
        VM_CallBuiltin(self, self, out, static_cast<int>(ptrs.size()), id, ptrs.data());
    } catch (const VVHVLException& e) {
        error = e.Message();
        // An empty return value means success, so an exception without a message needs some text
        // of its own.
        if (error.empty()) error = "(thrown)";
    }
    // When the caller supplied a result, local is still undefined and there is nothing to release.
    RValue_FreeIfRef(&local);
    return error;
}

HVL_FUNCTION(hvl_Object_obj_blk_parent_Step_0)
{
    HVL_FRAME("hvl_Object_obj_blk_parent_Step_0", 0);
    Note(self);
    return result;
}
// Registration makes the function known under this name, which is how SetUp finds its code index
// for the object's event list.
HVL_REGISTER(hvl_Object_obj_blk_parent_Step_0, "hvl_Object_obj_blk_parent_Step_0");

HVL_FUNCTION(hvl_Object_obj_blk_parent_Other_13)
{
    // Handler for user event 3, which is subtype 13 of the Other events. The child object defines
    // no such handler.
    HVL_FRAME("hvl_Object_obj_blk_parent_Other_13", 0);
    Note(self);
    return result;
}
HVL_REGISTER(hvl_Object_obj_blk_parent_Other_13, "hvl_Object_obj_blk_parent_Other_13");

HVL_FUNCTION(hvl_Object_obj_blk_kid_Step_0)
{
    HVL_FRAME("hvl_Object_obj_blk_kid_Step_0", 0);
    Note(self);
    // Noted first and inherited second, so g_seen holds the child's entry before the parent's. The
    // check runs inside the event, the place where there is a parent event to hand over to.
    EXPECT_EQ(CallBuiltin("event_inherited", self, {}), "");
    return result;
}
HVL_REGISTER(hvl_Object_obj_blk_kid_Step_0, "hvl_Object_obj_blk_kid_Step_0");

// The values are positions in the object list given to AddObjt in SetUp, so the two orders must
// stay the same.
enum : int32_t { OBJ_PARENT = 0, OBJ_KID = 1 };

class BuiltinBlocks : public LoaderTest
{
  protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        // The compiled runtime must be running before the game file is built and loaded, and
        // TearDown stops it as its last step.
        StartCompiledRuntime();
        ObjectDesc parent;
        parent.name = "obj_blk_parent";
        parent.events = {{EVENT_STEP, EVENT_STEP_NORMAL, hvl::CodeIndexOf("hvl_Object_obj_blk_parent_Step_0")},
                         {EVENT_OTHER, 13, hvl::CodeIndexOf("hvl_Object_obj_blk_parent_Other_13")}};
        ObjectDesc kid;
        kid.name = "obj_blk_kid";
        // The parent link is what lets event_inherited in the child's Step find the parent's Step.
        kid.parent = OBJ_PARENT;
        kid.events = {{EVENT_STEP, EVENT_STEP_NORMAL, hvl::CodeIndexOf("hvl_Object_obj_blk_kid_Step_0")}};
        Writer w;
        AddGen8(w, Gen8Desc{});
        AddObjt(w, {parent, kid});
        // A fresh table: the header pass registers every family into it.
        Code_Function_Free();
        // Loading the header chunk fills the function table that was just emptied, so the names
        // the tests look up come from the start-up path itself.
        ASSERT_TRUE(Load(w.Build())) << Error();
        Room_StandInEnter(640, 480);
        g_NewRoomRequest = -1;
        g_seen.clear();
        // Kept because the call test runs game_set_speed among the other builtins, and a changed
        // frame rate would carry over into later tests.
        m_savedFps = FramePacer::GetTargetFPS();
    }
    void TearDown() override
    {
        // The call test runs setters of the collector, the GUI size and the application surface,
        // all of them global state. Each is put back to its default here so that later tests in
        // the same process do not depend on the order of execution.
        FramePacer::SetTargetFPS(m_savedFps);
        Collector_ResetSettings();
        GUI_Settings() = GuiSettings{};
        ApplicationSurface_State() = ApplicationSurfaceState{};
        Async_FreeAll();
        Instance_Reset();
        Room_StandInReset();
        // Back to the state outside an event, so that no later test finds a current event left
        // over.
        g_CurrentEventType = EVENT_TYPE_NONE;
        g_CurrentEventSubtype = 0;
        g_CurrentObjectIndex = -1;
        StopCompiledRuntime();
    }
    double m_savedFps = 0;
};

} // namespace

TEST_F(BuiltinBlocks, EveryNameResolvesWithItsBlocksCount)
{
    struct Block {
        const char* label;
        const PartName* names;
        size_t count;
    };
    const Block blocks[] = {
        {"misc", kMiscBlock, std::size(kMiscBlock)},
        {"interaction", kInteractionBlock, std::size(kInteractionBlock)},
        {"platform", kPlatformBlock, std::size(kPlatformBlock)},
    };
    // Fixed totals catch a row dropped from or added to the lists by mistake, which the loop below
    // could not notice since it only walks what is there.
    EXPECT_EQ(std::size(kMiscBlock), 114u);
    EXPECT_EQ(std::size(kInteractionBlock), 21u);
    for (const Block& b : blocks)
        for (size_t i = 0; i < b.count; ++i) {
            int id = -1;
            ASSERT_TRUE(Code_FunctionIdByName(b.names[i].name, &id)) << b.label << ": " << b.names[i].name;
            // Ids below the table's count are builtins. A name that resolves above it belongs to
            // something else, and the assertion also keeps the entry lookup below within the
            // table.
            ASSERT_LT(id, Code_Function_Count()) << b.names[i].name << " resolves to a builtin";
            EXPECT_EQ(Code_Function_Entry(id)->argc, b.names[i].argc) << b.label << ": " << b.names[i].name;
        }
    for (StubKind kind : {StubKind::MinusOne, StubKind::Zero, StubKind::Win8, StubKind::Uwp}) {
        int32_t count = 0;
        // These names come from the runtime's own lists, one per kind of stub, so the check covers
        // whatever the lists hold.
        const StubName* names = OtherPlatforms_Names(kind, &count);
        for (int32_t i = 0; i < count; ++i) {
            int id = -1;
            ASSERT_TRUE(Code_FunctionIdByName(names[i].name, &id)) << names[i].name;
            EXPECT_EQ(Code_Function_Entry(id)->argc, names[i].argc) << names[i].name;
        }
    }
    // The platform block's builtin variables are registered with the others.
    Loader_InitVariables();
    // The lookup gives a negative index for an unknown name, so 0 is already a valid slot.
    for (const char* name : {"os_type", "os_device", "os_version", "os_browser", "browser_width", "browser_height"})
        EXPECT_GE(Variable_BuiltIn_Find(name), 0) << name;
    EXPECT_LE(Variable_BuiltIn_Count(), BUILTIN_VARIABLE_MAX);
}

TEST_F(BuiltinBlocks, EveryNameAnswersNeutralArguments)
{
    // Captures the console while several builtins print, so their output stays out of the test's
    // own.
    runner_test::ConsoleCapture quiet;
    CInstance* inst = Instance_Create(0, 0, OBJ_PARENT);
    const PartName* lists[] = {kMiscBlock, kInteractionBlock, kPlatformBlock};
    const size_t sizes[] = {std::size(kMiscBlock), std::size(kInteractionBlock), std::size(kPlatformBlock)};
    std::vector<std::string> raised;
    for (int b = 0; b < 3; ++b)
        for (size_t i = 0; i < sizes[b]; ++i) {
            const PartName& n = lists[b][i];
            // Zeros for every registered argument (two for any number), with
            // and without an instance as self.
            const std::vector<double> zeros(n.argc < 0 ? 2 : static_cast<size_t>(n.argc), 0.0);
            // Without an instance a builtin may refuse or do nothing; that pass only requires the
            // call to come back.
            for (CInstance* self : {static_cast<CInstance*>(nullptr), inst}) {
                RValue result;
                result.flags = 0;
                RValue_InitUndefined(&result);
                const std::string error = CallBuiltin(n.name, self, zeros, &result);
                // Each result is released before the next call, since a builtin may return a
                // string, an array or a struct.
                RValue_FreeIfRef(&result);
                // Only errors raised with an instance as self are kept, so each builtin appears at
                // most once in the list.
                if (!error.empty() && self) raised.push_back(std::string(n.name) + ": " + error);
            }
        }
    // Zeros are not valid for these; each says so as a script error.
    for (const char* refusal : {"show_error: 0", "url_open: Illegal argument type",
                                "show_debug_message_ext: show_debug_message_ext :: argument 0 is not a string",
                                "external_define: Wrong number of arguments to external_define()",
                                "cloud_file_save: Illegal argument type"}) {
        bool found = false;
        for (const std::string& r : raised) found = found || r == refusal;
        EXPECT_TRUE(found) << refusal;
    }
    // Collects the objects that the calls created and whose results were released above.
    GC_CollectAll();
}

TEST_F(BuiltinBlocks, EventBuiltinsDispatchThroughTheRunner)
{
    CInstance* parent = Instance_Create(0, 0, OBJ_PARENT);
    CInstance* kid = Instance_Create(0, 0, OBJ_KID);
    // User event n is subtype 10 + n of the Other events, so 3 arrives as 13.
    EXPECT_EQ(CallBuiltin("event_user", parent, {3}), "");
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].type, EVENT_OTHER);
    EXPECT_EQ(g_seen[0].subtype, 13);

    // The kid's Step hands over to the parent's through event_inherited.
    g_seen.clear();
    EXPECT_EQ(CallBuiltin("event_perform", kid, {EVENT_STEP, EVENT_STEP_NORMAL}), "");
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].object, OBJ_KID);
    EXPECT_EQ(g_seen[1].object, OBJ_PARENT);
    // Inheriting changes the object whose code runs, not the instance it runs on.
    EXPECT_EQ(g_seen[1].self, kid->id);

    g_seen.clear();
    // Runs the named object's event on the calling instance. The child's own Step is passed over,
    // which is why there is one entry and not two.
    EXPECT_EQ(CallBuiltin("event_perform_object", kid, {OBJ_PARENT, EVENT_STEP, EVENT_STEP_NORMAL}), "");
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].object, OBJ_PARENT);
    EXPECT_EQ(g_seen[0].self, kid->id);

    // Without an instance as self nothing runs; outside an event there is no parent to run.
    g_seen.clear();
    // A missing self is not an error: the call returns quietly, unlike the struct below, which
    // raises one.
    EXPECT_EQ(CallBuiltin("event_perform", nullptr, {EVENT_STEP, 0}), "");
    EXPECT_EQ(CallBuiltin("event_user", nullptr, {3}), "");
    // Adding 10 to the largest 32-bit value would overflow, so this number must neither raise an
    // error nor reach a handler.
    EXPECT_EQ(CallBuiltin("event_user", parent, {2147483647}), "");
    EXPECT_TRUE(g_seen.empty());
    // Called directly from the test, with no event running, so there is nothing to inherit from
    // and the call raises an error.
    EXPECT_EQ(CallBuiltin("event_inherited", parent, {}), "Attempt to dispatch event on non-instance object");
    // A struct as self is no instance to dispatch on.
    RValue s{};
    RValue_NewStruct(&s);
    // Script code can have a struct as self, and the builtins receive it through the same pointer
    // type as an instance. They have to tell the two apart from the object itself before
    // dispatching.
    auto* structSelf = reinterpret_cast<CInstance*>(s.obj);
    EXPECT_EQ(CallBuiltin("event_perform", structSelf, {EVENT_STEP, 0}), "Attempt to dispatch event on non-instance object");
    EXPECT_EQ(CallBuiltin("event_perform_object", structSelf, {OBJ_PARENT, EVENT_STEP, 0}),
              "Attempt to dispatch event on non-instance object");
    EXPECT_EQ(CallBuiltin("event_user", structSelf, {3}), "Attempt to dispatch event on non-instance object");
    EXPECT_TRUE(g_seen.empty());
    // Released only after the last call that used structSelf, which points at the same object.
    RValue_FreeIfRef(&s);

    // The count is compared with its earlier value, so events already waiting do not matter. The
    // asynchronous event is queued and not run at once, and it needs no instance as self.
    const int32_t pending = Async_PendingCount();
    EXPECT_EQ(CallBuiltin("event_perform_async", nullptr, {75, -1}), "");
    EXPECT_EQ(Async_PendingCount(), pending + 1);
}

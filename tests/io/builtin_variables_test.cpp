// Every area's builtin variables with the areas registered as the program
// registers them: no builtin or builtin variable is registered by two areas,
// every variable is bound by its owner, and the getters and setters of the runner's, the builtin library's,
// the graphics layer's and the input layer's variables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "anim/anim.h"
#include "builtins/date.h"
#include "builtins/platform_builtins.h"
#include "builtins/sandbox.h"
#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/object.h"
#include "core/value.h"
#include "debug/debug_link.h"
#include "draw/draw.h"
#include "draw/text_builtins.h"
#include "files/files.h"
#include "physics/physics.h"
#include "gfx/display.h"
#include "gfx/gfx.h"
#include "io/io.h"
#include "net/net.h"
#include "sound/sound.h"
#include "io/input_state.h"
#include "requests/requests.h"
#include "rollback/rollback.h"
#include "runner/compiled_code.h"
#include "runner/game_state.h"
#include "runner/startup.h"
#include "support/values.h"
#include "world/instance.h"
#include "world/room_list.h"
#include "core/input_service.h"
#include "world/world.h"

#include "program_registration.h"

namespace {

// Given as the index to read or write a variable as a whole and not one element of an array.
constexpr int32_t kWhole = ARRAY_INDEX_NONE;

// The tests reach the variables by name, through the same lookup, get and set calls for each area.
// They share one process and its globals: TearDown restores part of them, and a test that changes
// the room index, the sample mask or the input state puts it back itself.
class AreaVariablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment registered the world, graphics and input; the
        // runner's start-up binds its own and the builtin library's.
        Loader_InitVariables();
    }
    void TearDown() override
    {
        // The resets let each test count on starting values, such as a font page size of 1024,
        // whatever ran before it.
        Game_StateReset();
        Sandbox_ResetPaths();
        TextDraw_ResetFontTexturePageSize();
        Date_SetLocalTime(true);
        // GameRecordRows leaves error suppression on, so both flags are cleared here; otherwise
        // later tests would run with errors suppressed.
        g_bSuppressErrors = g_bErrorPending = false;
    }

    // The expectations are not fatal, so an unknown name is reported and the call goes on with a
    // negative id. A result that holds a reference is the caller's to release, as GetNum and
    // GetText do.
    static RValue Get(const char* name, int32_t index = kWhole)
    {
        RValue out{};
        const int32_t i = Variable_BuiltIn_Find(name);
        EXPECT_GE(i, 0) << name;
        EXPECT_TRUE(Variable_GetBuiltIn(nullptr, i, index, &out)) << name;
        return out;
    }
    static double GetNum(const char* name)
    {
        RValue v = Get(name);
        // The number is taken out before the value is released, since a counted value must not be
        // read after that.
        const double d = RValue_AsReal(&v);
        RValue_FreeIfRef(&v);
        return d;
    }
    static std::string GetText(const char* name)
    {
        RValue v = Get(name);
        EXPECT_EQ(RValue_Kind(&v), RV_STRING) << name;
        // The text is copied into a std::string before the release below. A value of another kind
        // gives an empty text instead of being read as a string.
        std::string text = RValue_Kind(&v) == RV_STRING ? RValue_GetText(&v) : "";
        RValue_FreeIfRef(&v);
        return text;
    }
    // Takes over the caller's reference to the value and releases it after the write, whether the
    // write succeeded or not. A setter that keeps a string therefore has to hold a reference of
    // its own.
    static bool Set(const char* name, RValue value)
    {
        const bool ok = Variable_SetBuiltIn(nullptr, Variable_BuiltIn_Find(name), kWhole, &value);
        RValue_FreeIfRef(&value);
        return ok;
    }
    static bool Set(const char* name, double d) { return Set(name, Num(d)); }
    static RValue Num(double d) { return testsupport::Num(d); }
    static RValue Str(const char* text) { return testsupport::Text(text); }

};

// ---- the registrations ------------------------------------------------------------------------------
// Each check runs in a child process: registering every area and breaking the
// tables on purpose must not reach the other tests of this executable.

TEST(AreaRegistration, EveryAreaRegistersItsOwnNamesOnce)
{
    // The list starts with what the registration check itself reports, and the loop then adds each
    // variable that has no owner or cannot be found again at its own id.
    EXPECT_EXIT(
        {
            RegisterAsTheProgramDoes();
            std::string wrong = Runner_RegistrationProblems();
            for (int32_t id = 0; id < Variable_BuiltIn_FixedCount(); ++id) {
                const std::string name = Variable_BuiltIn_FixedName(id);
                if (!Variable_BuiltIn_IsBound(id)) wrong += name + ": not bound\n";
                // Two entries with the same name would show here, since the lookup can return just
                // one of their ids.
                if (Variable_BuiltIn_Find(name.c_str()) != id) wrong += name + ": not at its id\n";
            }
            // Bound, but audio has not started: no main bus yet.
            RValue out{};
            Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find("audio_bus_main"), kWhole, &out);
            if (RValue_Kind(&out) != RV_UNDEFINED) wrong += "audio_bus_main: not undefined\n";
            ExitWith(wrong);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AreaRegistration, ASecondOwnerOrAnUnknownNameIsAProblem)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the start-up check belongs to development builds";
#endif
    // The score entry is copied before the second binding, so the later comparison uses the first
    // getter and not the live row. The third registration of the builtin passes a separate lambda,
    // which makes it a different routine under the same name. ExitWith also ends with code 1 when
    // it is given a problem, so it is the expected message that tells the start-up check's exit
    // apart.
    EXPECT_EXIT(
        {
            RegisterAsTheProgramDoes();
            std::string wrong;
            auto getter = +[](CInstance*, int32_t, RValue* out) -> bool { return Variable_OutNumber(out, 7); };
            const int32_t score = Variable_BuiltIn_Find("score");
            const BuiltinVariableEntry before = *Variable_BuiltIn_Entry(score);
            Variable_BuiltIn_Bind("score", getter, nullptr);
            Variable_BuiltIn_Bind("no_such_builtin_variable", getter, nullptr);
            if (std::string(Variable_BuiltIn_BindProblems()) !=
                "builtin variable \"score\" bound twice, by two owners\n"
                "builtin variable \"no_such_builtin_variable\" is not in the fixed list\n")
                wrong += std::string("bind problems: ") + Variable_BuiltIn_BindProblems();
            // The first owner keeps it.
            if (Variable_BuiltIn_Entry(score)->getter != before.getter) wrong += "score changed owner\n";

            auto routine = +[](RValue&, CInstance*, CInstance*, int, RValue*) {};
            Code_Function_Add("test_builtin_twice", routine, 0);
            Code_Function_Add("test_builtin_twice", routine, 0); // the same registration again
            if (*Code_Function_Duplicates()) wrong += "the same registration counted as a duplicate\n";
            Code_Function_Add("test_builtin_twice", +[](RValue&, CInstance*, CInstance*, int, RValue*) {}, 0);
            if (std::string(Code_Function_Duplicates()) !=
                "builtin \"test_builtin_twice\" registered twice with different routines\n")
                wrong += std::string("duplicates: ") + Code_Function_Duplicates();
            // In a development build the start-up check ends the program here.
            Runner_CheckRegistrations();
            ExitWith(wrong + "the start-up check let the problems through\n");
        },
        ::testing::ExitedWithCode(1), "Start-up check failed: two areas registered the same name\n"
                                       "builtin \"test_builtin_twice\" registered twice");
}

// ---- the runner's: the game record, the frame, the room change ----------------------------------------

// Their events when they run out: tests/runner/event_dispatch_test.cpp.
TEST_F(AreaVariablesTest, LivesHealthAndScoreRows)
{
    // The lives are rounded to a whole number, 2.6 to 3, while the score of 10.5 below reads back
    // as 10, so a half is not rounded up there.
    EXPECT_TRUE(Set("lives", 2.6));
    EXPECT_EQ(GetNum("lives"), 3);
    EXPECT_TRUE(Set("health", 0.5)); // not rounded
    EXPECT_EQ(GetNum("health"), 0.5);
    EXPECT_TRUE(Set("score", 10.5));
    EXPECT_EQ(GetNum("score"), 10);
}

TEST_F(AreaVariablesTest, GameRecordRows)
{
    EXPECT_EQ(GetNum("debug_mode"), 1);
    RValue v = Get("async_load");
    EXPECT_EQ(RValue_RefTag(&v), 0x2000002u);
    EXPECT_EQ(RValue_RefIndex(&v), -1);
    // The write is accepted but has no effect: the variable still reads 0.
    EXPECT_TRUE(Set("transition_kind", 3));
    EXPECT_EQ(GetNum("transition_kind"), 0);

    RValue text = Str("Score: ");
    // The pointer is noted before Set gives up the test's reference. Finding the same pointer in
    // the game state shows that the setter shares the string instead of copying it, and the read
    // after it shows that the string is still alive.
    RefString* holder = text.str;
    EXPECT_TRUE(Set("caption_score", text)); // releases the test's reference
    EXPECT_EQ(Game_State().captionScore, holder);
    EXPECT_EQ(GetText("caption_score"), "Score: ");
    EXPECT_TRUE(Set("caption_lives", 5)); // not a string: no text
    EXPECT_EQ(GetText("caption_lives"), "");
    EXPECT_TRUE(Set("show_lives", 0.6));
    EXPECT_EQ(GetNum("show_lives"), 1);
    // The refused write below raises an error, which is suppressed so that the test can look at
    // the return value.
    g_bSuppressErrors = true;
    EXPECT_FALSE(Set("fps", 3)); // read-only
}

TEST_F(AreaVariablesTest, RoomRequestsAChange)
{
    const int32_t saved = g_CurrentRoomIndex;
    g_CurrentRoomIndex = 3;
    // Reading gives a typed reference, not a plain number: the tag tells its kind and the index is
    // the current room.
    RValue v = Get("room");
    EXPECT_EQ(RValue_RefTag(&v), 0x1000003u);
    EXPECT_EQ(RValue_RefIndex(&v), 3);
    // Writing the variable files a request, which is read back through Room_PendingChange.
    EXPECT_TRUE(Set("room", 5));
    EXPECT_EQ(Room_PendingChange(), 5);
    g_CurrentRoomIndex = saved;
    Room_StandInReset();
}

// ---- the builtin library's: folders, dates, the application surface -----------------------------------

TEST_F(AreaVariablesTest, DirectoriesAndDates)
{
    // The file name is cut off and the closing slash stays: "/games/demo/data.win" gives
    // "/games/demo/".
    Sandbox_InitWorkingDirectory("/games/demo/data.win");
    EXPECT_EQ(GetText("working_directory"), "/games/demo/");
    Sandbox_InitWorkingDirectory("/elsewhere/data.win"); // set once per run
    EXPECT_EQ(GetText("working_directory"), "/games/demo/");
    Sandbox_Paths().savePrefix = "/save/area";
    EXPECT_EQ(GetText("game_save_id"), "/save/area\\");
    // Without this reset the next call would be ignored, like the second one above. A path with no
    // folder then leaves a single backslash.
    Sandbox_ResetPaths();
    Sandbox_InitWorkingDirectory("data.win");
    EXPECT_EQ(GetText("working_directory"), "\\");

    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // tm_year counts from 1900, so a value of 124 stands for 2024. The comparison needs the date
    // functions to be on local time, which TearDown sets again after each test.
    EXPECT_EQ(GetNum("current_year"), t.tm_year + 1900);
    EXPECT_GE(GetNum("current_month"), 1);
    EXPECT_LE(GetNum("current_month"), 12);
    EXPECT_GE(GetNum("current_time"), 0);

    RValue v = Get("application_surface");
    EXPECT_EQ(RValue_RefTag(&v), 0x8000004u);
    EXPECT_EQ(RValue_RefIndex(&v), ApplicationSurface_State().id);
}

// ---- the graphics layer's and the input layer's ----------------------------------------------------------

TEST_F(AreaVariablesTest, DisplayRows)
{
    EXPECT_EQ(GetNum("webgl_enabled"), 1);
    // The sample counts the device's probe found, each its own bit.
    const uint32_t mask = g_Display.multisampleMask;
    // The mask is returned as it stands: 2 | 8 is 10, which means that 2 and 8 samples are
    // available. The device's own mask is put back below.
    g_Display.multisampleMask = 2 | 8;
    EXPECT_EQ(GetNum("display_aa"), 10);
    g_Display.multisampleMask = 0;
    EXPECT_EQ(GetNum("display_aa"), 0);
    g_Display.multisampleMask = mask;
    RValue v = Get("font_texture_page_size");
    EXPECT_EQ(RValue_Kind(&v), RV_INT64);
    // The value is a 64-bit integer, so v64 is read directly, after the kind has been checked.
    EXPECT_EQ(v.v64, 1024);
    EXPECT_TRUE(Set("font_texture_page_size", 2048));
    v = Get("font_texture_page_size");
    EXPECT_EQ(v.v64, 2048);
}

TEST_F(AreaVariablesTest, InputRows)
{
    EXPECT_TRUE(Set("keyboard_string", Str("abc")));
    EXPECT_EQ(GetText("keyboard_string"), "abc");
    EXPECT_TRUE(Set("keyboard_lastchar", Str("Zed")));
    // Only the first character of the text is kept.
    EXPECT_EQ(GetText("keyboard_lastchar"), "Z");
    IO_SetLastChar(0xE9);
    // The character is stored as a code and read back as UTF-8: 0xE9 needs two bytes, 0xC0 | 3 =
    // 0xC3 and 0x80 | 0x29 = 0xA9.
    EXPECT_EQ(GetText("keyboard_lastchar"), "\xC3\xA9");
    EXPECT_TRUE(Set("mouse_button", 2.5));
    EXPECT_EQ(GetNum("mouse_button"), 2);
    // A value out of range is dropped without an error: Set still returns true and the earlier
    // button stays. The key 300 below is treated the same way.
    EXPECT_TRUE(Set("mouse_button", 0));
    EXPECT_EQ(GetNum("mouse_button"), 2) << "only buttons 1 to 5 are stored";
    EXPECT_TRUE(Set("keyboard_key", 12));
    EXPECT_TRUE(Set("keyboard_key", 300));
    EXPECT_EQ(GetNum("keyboard_key"), 12) << "only keys 0 to 255 are stored";
    // A text longer than the buffer keeps its first 1024 characters.
    const std::string longText = std::string(1000, 'a') + std::string(1000, 'b');
    EXPECT_TRUE(Set("keyboard_string", Str(longText.c_str())));
    // Of the 2000 characters written, the 1000 of the first letter and 24 of the second remain.
    EXPECT_EQ(GetText("keyboard_string"), longText.substr(0, 1024));
    // TearDown does not touch the input state, so it is put back here. Writing 0 to mouse_button
    // would be ignored, as shown above, so the button is reset through the input layer's own call.
    IO_SetMouseButton(0, 0);
    IO_SetKey(0);
    IO_SetKeyboardString(nullptr);
    IO_SetLastChar(0);
}

} // namespace

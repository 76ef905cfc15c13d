// The platform block over the headless backend: GUI sizes and the pointer
// transform, URLs and their refusals, network
// modes, analytics pairs, cloud saves and results, release mode, the pause
// event, the clipboard, and every name of other platforms
// with the count and answer its list gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "builtins/sandbox.h"
#include "builtins/platform_builtins.h"
#include "blocks_support.h"
#include "builtins/clipboard.h"
#include "builtins/hash.h"
#include "platform/backend_headless.h"
#include "builtins/runner_service.h"
#include "core/builtin_variable.h"
#include "core/graphics_service.h"
#include "world/world.h"

namespace {

using blocks::Got;
using blocks::Invoke;
using callbyname::Num;
using callbyname::Ref;
using callbyname::Str;
using callbyname::Value;

// Goes up by one for each projection refresh asked of the graphics service. SetUp zeroes it, so a
// test counts only its own calls.
int s_projections = 0;
// Holds the last value passed to setReleaseMode. SetUp leaves it alone, so a test has to trigger
// the call itself before reading it.
bool s_releaseMode = false;
// Both sizes divide evenly by the scales used below: 1920 / 2 = 960, 1080 / 2 = 540 and 1920 / 3 =
// 640.
void BackBuffer(int32_t* w, int32_t* h)
{
    *w = 1920;
    *h = 1080;
}
bool Ready() { return true; }
void CountProjection() { ++s_projections; }
// A fixed non-zero request number. A cloud builtin that answers 17 got as far as the counter,
// while a failed save answers 0.
int32_t Requests() { return 17; }
void NoteReleaseMode(bool release) { s_releaseMode = release; }

// Runs each test on a fresh headless backend with stubbed services. GUI settings, surface state,
// service tables and the backend are global, so TearDown puts them back and the order of tests
// does not matter.
class PlatformBlock : public callbyname::CollectedTest {
protected:
    void SetUp() override
    {
        CollectedTest::SetUp();
        dstest::Register();
        blocks::RegisterBlocks();
        // Backend_Install takes ownership. The reference it answers is kept as a borrowed pointer
        // to the derived type, for the calls only the headless backend offers.
        m_backend = static_cast<HeadlessBackend*>(&Backend_Install(std::make_unique<HeadlessBackend>(false)));
        Seams_ResetAll();
        World_Install();
        {
            // The current table is copied, three entries are changed and the whole table is
            // written back, so the entries not named here keep their values. This follows the
            // reset above, which would otherwise undo the stubs.
            GraphicsService changed = GraphicsService_Get();
            changed.backBufferSize = BackBuffer;
            changed.isReady = Ready;
            changed.applyGuiProjection = CountProjection;
            GraphicsService_ReplaceForTest(changed);
        }
        {
            RunnerService changed = RunnerService_Get();
            changed.asyncRequestCounter = Requests;
            changed.setReleaseMode = NoteReleaseMode;
            RunnerService_ReplaceForTest(changed);
        }
        GUI_Settings() = GuiSettings{};
        s_projections = 0;
    }
    void TearDown() override
    {
        Seams_ResetAll();
        World_Install();
        GUI_Settings() = GuiSettings{};
        // GuiSizes leaves a changed width, height and enabled state behind, having restored only
        // the id by hand.
        ApplicationSurface_State() = ApplicationSurfaceState{};
        // The window-to-GUI matrix is global too. Writing the identity keeps one test's GUI scale
        // out of the next test's pointer positions.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        GUI_SetWindowToGuiMatrix(identity);
        // m_backend dangles from here on, so nothing below may use it.
        Backend_Shutdown();
        DS_FreeAll();
        // The base class was set up first and is therefore taken down last.
        CollectedTest::TearDown();
    }
    // Borrowed from the installed backend; valid between SetUp and Backend_Shutdown.
    HeadlessBackend* m_backend = nullptr;
};

// The steps build on each other: each set call replaces the GUI settings that the next getters
// read, and the projection count near the end covers all of them.
TEST_F(PlatformBlock, GuiSizes)
{
    const int32_t savedSurface = ApplicationSurface_State().id;
    // With id 0 the application surface counts as present, so while no GUI size is set the getters
    // answer its 1366 x 768 and not the back buffer's size.
    ApplicationSurface_State().id = 0;
    ApplicationSurface_State().width = 1366;
    ApplicationSurface_State().height = 768;
    EXPECT_EQ(Invoke("display_get_gui_width", {}).Num(), 1366);
    EXPECT_EQ(Invoke("display_get_gui_height", {}).Num(), 768);
    // In maximise mode the size is the back buffer divided by the scale, 1920 / 2 by 1080 / 2. The
    // surface size plays no part.
    Invoke("display_set_gui_maximise", {Num(2), Num(2)});
    EXPECT_EQ(Invoke("display_get_gui_width", {}).Num(), 960);
    EXPECT_EQ(Invoke("display_get_gui_height", {}).Num(), 540);
    // The other spelling reaches the same settings. Two scales of -1 bring both back to 1 and
    // leave the offsets marked as not given.
    Invoke("display_set_gui_maximize", {Num(-1), Num(-1)});
    EXPECT_EQ(GUI_Settings().xscale, 1.0f);
    EXPECT_EQ(GUI_Settings().yscale, 1.0f);
    EXPECT_EQ(GUI_Settings().xoffset, kGuiOffsetNotGiven);
    Invoke("display_set_gui_maximise", {Num(3), Num(0), Num(10), Num(20)});
    EXPECT_EQ(Invoke("display_get_gui_width", {}).Num(), 640);
    EXPECT_EQ(Invoke("display_get_gui_height", {}).Num(), 1080) << "a scale of 0 counts as 1";
    EXPECT_EQ(GUI_Settings().yoffset, 20.0f);
    // 1920 / 1e-30 is about 1.9e33, far past a 32-bit integer, so the width stops at the largest
    // one. A NaN scale acts as 1, which leaves the height at 1080.
    Invoke("display_set_gui_maximise", {Num(1e-30), Num(NAN)});
    EXPECT_EQ(Invoke("display_get_gui_width", {}).Num(), 2147483647) << "clamped, never out of range";
    EXPECT_EQ(Invoke("display_get_gui_height", {}).Num(), 1080);
    // An explicit size ends maximise mode, so the clamped width from the previous step is gone.
    EXPECT_EQ(Invoke("display_set_gui_size", {Num(640), Num(360)}).Num(), 0);
    EXPECT_EQ(Invoke("display_get_gui_width", {}).Num(), 640);
    EXPECT_FALSE(GUI_Settings().maximise);
    // Four maximise calls and one size call, each refreshing the projection once. The getters add
    // nothing.
    EXPECT_EQ(s_projections, 5);
    // This id means that there is no application surface. The literal does not fit a positive
    // int32_t, hence the cast. The stored width is still 1366, so an answer of 1920 can only come
    // from the back buffer.
    ApplicationSurface_State().id = static_cast<int32_t>(0xFEEEDEAD);
    Invoke("display_set_gui_size", {Num(-1), Num(-1)});
    EXPECT_EQ(Invoke("display_get_gui_width", {}).Num(), 1920) << "no application surface: the back buffer";
    ApplicationSurface_State().id = savedSurface;

    Got rect = Invoke("application_get_position", {});
    ASSERT_EQ(rect.Kind(), RV_ARRAY);
    EXPECT_EQ(typetest::Show(rect.value.get()), "[0, 0, 1920, 1080]");
    Invoke("application_surface_enable", {Num(0)});
    EXPECT_EQ(Invoke("application_surface_is_enabled", {}).Num(), 0);
    // Disabling the surface keeps its width in savedWidth; 1366 is the value assigned at the top
    // of the test.
    EXPECT_EQ(ApplicationSurface_State().savedWidth, 1366);
    // 0.7 reads as true, where cutting it to an integer would give 0 and leave the surface
    // disabled.
    Invoke("application_surface_enable", {Num(0.7)});
    EXPECT_EQ(Invoke("application_surface_is_enabled", {}).Num(), 1);
}

// Two refusals are told apart by their text: a protocol that is recognised but not allowed, and a
// text that has no protocol and names no file in the sandbox.
TEST_F(PlatformBlock, UrlsAndTheirRefusals)
{
    EXPECT_EQ(Invoke("url_open", {Str("javascript:alert(1)")}).error, "Requested URI protocol is not supported.");
    // The mixed case shows that the protocol is compared without regard to case.
    EXPECT_EQ(Invoke("url_open", {Str("FiLe:/etc/passwd")}).error, "Requested URI protocol is not supported.");
    const std::string missing =
        "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file.";
    EXPECT_EQ(Invoke("url_open", {Str("C:notes.txt")}).error, missing) << "a drive letter names a file";
    EXPECT_EQ(Invoke("url_open", {Str("no-protocol")}).error, missing);
    EXPECT_EQ(Invoke("url_open", {Str("a"), Str("b")}).error, "Illegal argument count");
    EXPECT_EQ(Invoke("url_open", {Num(5)}).error, "Illegal argument type");
    // Headless: the browser is never started, and the answer says so.
    EXPECT_EQ(Invoke("url_open", {Str("https://example.com/")}).Num(), 1);
    EXPECT_EQ(Invoke("url_open_ext", {Str("https://example.com/"), Str("_blank")}).Num(), 1);
    // The three-argument form applies the same protocol check as url_open.
    EXPECT_EQ(Invoke("url_open_full", {Str("javascript:x"), Str("_blank"), Str("")}).error,
              "Requested URI protocol is not supported.");

    // mkdtemp writes the generated name over the X characters, so the pattern has to be a writable
    // array and not a string literal.
    char pattern[] = "/tmp/hv_url_test_XXXXXX";
    const std::string folder = std::string(mkdtemp(pattern)) + "/";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // url_open looks for it.
    std::ofstream(folder + "readme.txt") << "hello";
    const char* saved = Sandbox_Paths().savePrefix;
    // savePrefix is a bare pointer into folder's buffer. Folder must stay alive and unchanged
    // until the old prefix is put back below.
    Sandbox_Paths().savePrefix = folder.c_str();
    // A name without a protocol is accepted once it resolves to a file in the save folder;
    // "no-protocol" above was refused because no such file existed.
    Got file = Invoke("url_open", {Str("readme.txt")});
    EXPECT_TRUE(file.error.empty()) << file.error;
    // Stepping out of the folder gets the same answer as a file that does not exist.
    EXPECT_EQ(Invoke("url_open", {Str("../readme.txt")}).error, missing);
    EXPECT_EQ(Invoke("url_get_domain", {Num(0)}).Text(), "localhost");

    // Cloud saves read files through the same sandbox.
    EXPECT_EQ(Invoke("cloud_file_save", {Str("readme.txt"), Str("d")}).Num(), 17);
    blocks::ConsoleCapture console;
    // A file that cannot be opened raises no error: the builtin answers 0 instead of a request
    // number and writes a line to the console.
    EXPECT_EQ(Invoke("cloud_file_save", {Str("absent.txt"), Str("d")}).Num(), 0);
    EXPECT_NE(console.Text().find("ERROR!!! :: Failed to open file: absent.txt\n"), std::string::npos);
    // The prefix goes back before the folder is deleted and before its string goes out of scope.
    Sandbox_Paths().savePrefix = saved;
    std::filesystem::remove_all(folder);
    // The description may be a number, but the data to save must be a string, as the next call
    // shows.
    EXPECT_EQ(Invoke("cloud_string_save", {Str("text"), Num(1)}).Num(), 17);
    EXPECT_EQ(Invoke("cloud_string_save", {Num(1), Num(2)}).error, "Illegal argument type");
    EXPECT_EQ(Invoke("cloud_file_save", {Str("x")}).error, "Illegal argument count");
    EXPECT_EQ(Invoke("cloud_synchronise", {}).Num(), 17);
}

TEST_F(PlatformBlock, ServicesAndChecks)
{
    Got bad = Invoke("os_is_network_connected", {Num(4)});
    EXPECT_EQ(bad.error, "os_is_network_connected called with unsupported attempt_connection parameter (4)\n");
    Got good = Invoke("os_is_network_connected", {});
    // Only the absence of an error and the kind are checked, not whether a network was found.
    EXPECT_TRUE(good.error.empty());
    EXPECT_EQ(good.Kind(), RV_BOOL);

    // After the event name the arguments are read in twos. "a", 1 is a good pair, but 2, "b"
    // starts with a number and is refused.
    EXPECT_EQ(Invoke("analytics_event_ext", {Str("ev"), Str("a"), Num(1), Num(2), Str("b")}).error,
              "malformed analytics parameter must be string, number pair");
    // A last name with no number after it is tolerated: two whole pairs, then "odd" alone.
    EXPECT_TRUE(Invoke("analytics_event_ext", {Str("ev"), Str("a"), Num(1), Str("b"), Num(2), Str("odd")}).error.empty());

    EXPECT_EQ(Invoke("os_get_config", {}).Text(), "Default");
    {
        RunnerService changed = RunnerService_Get();
        // A lambda without captures converts to the plain function pointer that the table holds.
        // Until it is set, the configuration reads as "Default".
        changed.configName = [] { return "Release"; };
        RunnerService_ReplaceForTest(changed);
    }
    EXPECT_EQ(Invoke("os_get_config", {}).Text(), "Release");
    EXPECT_EQ(Invoke("extension_stubfunc_string", {}).Text(), "");
    EXPECT_EQ(Invoke("extension_stubfunc_real", {}).Num(), 0);
    EXPECT_EQ(Invoke("code_is_compiled", {}).Num(), 1);
    EXPECT_EQ(Invoke("os_lock_orientation", {Num(1)}).Num(), 0);
    EXPECT_EQ(Invoke("os_set_orientation_lock", {Num(1), Num(0)}).Num(), 0);
    EXPECT_LE(Invoke("os_get_language", {}).Text().size(), 15u);
    EXPECT_GT(Invoke("get_timer", {}).Num(), 0);

    Got info = Invoke("os_get_info", {});
    // An assertion, because the tag check and the lookups below need a reference to a map.
    ASSERT_EQ(info.Kind(), RV_REF);
    EXPECT_EQ(RValue_RefTag(info.value.get()), DS_TAG_MAP);
    EXPECT_EQ(Invoke("ds_map_find_value", {info.value, Str("is64bit")}).Num(), 1);
    EXPECT_FALSE(Invoke("ds_map_find_value", {info.value, Str("udid")}).Text().empty());
    EXPECT_EQ(Invoke("ds_map_find_value", {info.value, Str("video_adapter_vendorid")}).Num(), 0);

    int32_t map = -1;
    const char text[] = "descdata";
    // The 8 bytes are split at offset 4: "desc" before it becomes the description and "data" after
    // it the result string. The index of the new map comes back through the pointer, and 67 is the
    // answer for success and failure alike.
    EXPECT_EQ(Cloud_OnResult(CloudResult{4, 0, text, 8, 4}, &map), 67);
    const Value m = Ref(DS_TAG_MAP, map);
    EXPECT_EQ(Invoke("ds_map_find_value", {m, Str("resultString")}).Text(), "data");
    EXPECT_EQ(Invoke("ds_map_find_value", {m, Str("description")}).Text(), "desc");
    // With a status of 0 there is no error text, and the lookup reads as 0.
    EXPECT_EQ(Invoke("ds_map_find_value", {m, Str("errorString")}).Num(), 0);
    EXPECT_EQ(Invoke("ds_map_find_value", {m, Str("id")}).Num(), 4);
    // A negative status moves the text to errorString. Offset 99 lies beyond the 8 bytes, so that
    // text is empty and no description is stored.
    EXPECT_EQ(Cloud_OnResult(CloudResult{5, -2, text, 8, 99}, &map), 67);
    const Value failed = Ref(DS_TAG_MAP, map);
    EXPECT_EQ(Invoke("ds_map_find_value", {failed, Str("errorString")}).Text(), "") << "offset past the end";
    EXPECT_EQ(Invoke("ds_map_find_value", {failed, Str("description")}).Num(), 0);
}

// Scripts may hold on to a function's index, so the switch has to change the routine behind the
// index and never the index itself.
TEST_F(PlatformBlock, ReleaseModeSwapsRoutinesUnderTheSameIndex)
{
    int id = -1;
    ASSERT_TRUE(Code_FunctionIdByName("ds_grid_set", &id));
    // Remembered before the switch, to show that leaving release mode brings back this very
    // routine and not merely another one.
    const BuiltinRoutine checking = Code_Function_Entry(id)->routine;
    Invoke("hvl_release_mode", {Num(1)});
    EXPECT_TRUE(s_releaseMode);
    int after = -1;
    Code_FunctionIdByName("ds_grid_set", &after);
    EXPECT_EQ(after, id);
    EXPECT_NE(Code_Function_Entry(id)->routine, checking);
    // 0.4 reads as false, the counterpart of 0.7 reading as true for application_surface_enable.
    Invoke("hvl_release_mode", {Num(0.4)});
    EXPECT_FALSE(s_releaseMode);
    EXPECT_EQ(Code_Function_Entry(id)->routine, checking);
}

TEST_F(PlatformBlock, PauseEventLastsOneFrame)
{
    blocks::ConsoleCapture console;
    // A request only marks the event as pending. The first update makes os_is_paused answer 1 and
    // the second ends it, so scripts see the pause between exactly two updates.
    Platform_RequestPauseEvent();
    EXPECT_EQ(Invoke("os_is_paused", {}).Num(), 0);
    Platform_UpdatePauseEvent();
    EXPECT_EQ(Invoke("os_is_paused", {}).Num(), 1);
    Platform_UpdatePauseEvent();
    EXPECT_EQ(Invoke("os_is_paused", {}).Num(), 0);
    Platform_UpdatePauseEvent();
    EXPECT_NE(console.Text().find("Pause event has been registered for this frame\n"), std::string::npos);
    EXPECT_NE(console.Text().find("Pause event has been unregistered\n"), std::string::npos);
}

TEST_F(PlatformBlock, ClipboardAndWindow)
{
    // Text beyond the Basic Multilingual Plane comes back unchanged.
    const char* text = "caf\xC3\xA9 \xF0\x9F\x8E\xAE end";
    Invoke("clipboard_set_text", {Str(text)});
    EXPECT_EQ(Invoke("clipboard_has_text", {}).Num(), 1);
    EXPECT_EQ(Invoke("clipboard_get_text", {}).Text(), text);
    // Storing an empty text leaves the clipboard counted as having none.
    Invoke("clipboard_set_text", {Str("")});
    EXPECT_EQ(Invoke("clipboard_has_text", {}).Num(), 0);
    EXPECT_EQ(Invoke("clipboard_get_text", {}).Text(), "");
    // The answer is of pointer kind even though no window has been created yet.
    EXPECT_EQ(Invoke("window_handle", {}).Kind(), RV_PTR);
    EXPECT_EQ(Invoke("window_device", {}).value.get()->ptr, nullptr) << "no graphics device";
    {
        // Only its address matters. It is static so that the lambda can name it without a capture.
        static int device;
        GraphicsService changed = GraphicsService_Get();
        changed.device = []() -> void* { return &device; };
        GraphicsService_ReplaceForTest(changed);
        Got answer = Invoke("window_device", {});
        EXPECT_EQ(answer.Kind(), RV_PTR);
        EXPECT_EQ(answer.value.get()->ptr, &device) << "the graphics service's device";
    }
    EXPECT_EQ(Invoke("window_has_focus", {}).Num(), 0) << "no window";
    m_backend->CreateMainWindow(64, 48, WindowOptions{});
    m_backend->SetFocus(true);
    EXPECT_EQ(Invoke("window_has_focus", {}).Num(), 1);
    // browser_width and browser_height: the display's back buffer, not the
    // window's client area (64 x 48 here).
    GraphicsService backBuffer = GraphicsService_Get();
    // 320 x 200 differs from the fixture's 1920 x 1080 as well as from the window, so a match
    // shows that the table is read after this replacement.
    backBuffer.backBufferSize = [](int32_t* w, int32_t* h) {
        *w = 320;
        *h = 200;
    };
    GraphicsService_ReplaceForTest(backBuffer);
    // The variables are registered first, then Begin runs, and only then are they looked up by
    // name.
    Vuvo_Functions_RegisterVariables();
    Variable_BuiltIn_Begin();
    const std::pair<const char*, double> sizes[] = {{"browser_width", 320}, {"browser_height", 200}};
    for (const auto& [name, size] : sizes) {
        RValue value{};
        ASSERT_TRUE(Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find(name), 0, &value)) << name;
        EXPECT_EQ(value.val, size) << name;
    }
}

// The standard CRC-32 of "name:count\n" for every entry, in order: the lists
// of names and counts the other platforms' builtins are registered from.
struct StubList {
    StubKind kind;
    // Entries in the list, duplicates included.
    int32_t count;
    uint32_t crc;
    // What each builtin of the list answers, whatever its arguments.
    double answer;
};

// The checksum covers names, argument counts and order, so renaming, moving or recounting a single
// entry fails the test even when the number of entries stays right.
TEST_F(PlatformBlock, EveryNameOfOtherPlatformsResolvesWithItsCount)
{
    const StubList lists[] = {
        {StubKind::MinusOne, 402, 0xf107e056, -1},
        {StubKind::Zero, 53, 0xb98545d3, 0},
        {StubKind::Win8, 33, 0x177d0b88, 0},
        {StubKind::Uwp, 21, 0x12738b81, 0},
    };
    blocks::ConsoleCapture console;
    for (const StubList& list : lists) {
        int32_t count = 0;
        const StubName* names = OtherPlatforms_Names(list.kind, &count);
        // An assertion, since a wrong length would make the checksum below meaningless.
        ASSERT_EQ(count, list.count);
        std::string registered;
        for (int32_t i = 0; i < count; ++i) {
            int id = -1;
            ASSERT_TRUE(Code_FunctionIdByName(names[i].name, &id)) << names[i].name;
            const BuiltinEntry* entry = Code_Function_Entry(id);
            // The line is built from the registered entry and not from the list, so the checksum
            // tests what a lookup really finds.
            registered += std::string(entry->name) + ":" + std::to_string(entry->argc) + "\n";
            // Any arguments, of any kind: the fixed answer and no error.
            Got got = Invoke(names[i].name, {Str("x"), Value(), Num(3)});
            EXPECT_TRUE(got.error.empty()) << names[i].name;
            EXPECT_EQ(got.Num(), list.answer) << names[i].name;
        }
        // The duplicate entry of psn_account_id_for_pad resolves to its first entry.
        if (list.kind == StubKind::MinusOne) {
            // Both list entries look up the same registered one, so the same line appears twice in
            // the text. The second search starts one past the first hit.
            const size_t dup = registered.find("psn_account_id_for_pad:1\n");
            ASSERT_NE(dup, std::string::npos);
            EXPECT_NE(registered.find("psn_account_id_for_pad:1\n", dup + 1), std::string::npos);
        }
        // The complement supplies the final inversion of the standard CRC-32, which CalcCRC32
        // leaves to its caller.
        EXPECT_EQ(~CalcCRC32(registered.data(), registered.size()), list.crc) << static_cast<int>(list.kind);
    }
    // The loop above has already called these builtins and filled the console, so only the text
    // after this mark is compared. Calling one of them twice shows that the notice is printed on
    // each call, not just once.
    const size_t mark = console.Text().size();
    Invoke("win8_search_disable", {});
    Invoke("win8_search_disable", {});
    Invoke("uwp_appbar_enable", {Num(1)});
    EXPECT_EQ(console.Text().substr(mark), "Windows8 functionality not supported\nWindows8 functionality not supported\n"
                              "Windows UWP functionality not supported\n");
    EXPECT_EQ(Invoke("switch_get_operation_mode", {}).Num(), -1);
    EXPECT_EQ(Invoke("achievement_login", {}).Num(), 0);
}

} // namespace

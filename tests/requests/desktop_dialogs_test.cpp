// Dialogs on the desktop: without a desktop every dialog answers cancelled at
// once; through helpers of the test's own, the exchange (only the helper's
// path on its command line, the request on its input, answers arriving while
// frames run, broken helpers cancelling); and the real helper under Xvfb,
// driven with xdotool's keys.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "builtins/sandbox.h"
#include "datafile/writer.h"
#include "platform/backend_headless.h"
#include "platform/desktop_dialog.h"
#include "platform/dialogs.h"
#include "requests/dialogs.h"
#include "requests_fixture.h"
#include "runner/async_events.h"
#include "support/build_files.h"
#include "support/temp_folder.h"
#include "support/virtual_display.h"

namespace {

// A window backend (not headless) with the headless backend's insides: the
// desktop path runs without SDL2.
class WindowStandIn : public HeadlessBackend {
public:
    WindowStandIn() : HeadlessBackend(false) {}
    bool IsHeadless() const override { return false; }
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class DesktopDialogTest : public RequestsTest {
protected:
    void SetUp() override
    {
        RequestsTest::SetUp();
        UseBackend(true);
        setenv("HOLVANE_DIALOG_HELPER", "", 1); // no helper unless a test names one
    }
    void TearDown() override
    {
        unsetenv("HOLVANE_DIALOG_HELPER");
        DesktopDialog_SetStartTimeout(kDesktopDialogStartTimeoutMs);
        RequestsTest::TearDown();
    }

    void UseBackend(bool window)
    {
        std::unique_ptr<HeadlessBackend> b =
            window ? std::make_unique<WindowStandIn>() : std::make_unique<HeadlessBackend>(false);
        backend = static_cast<HeadlessBackend*>(&Backend_Install(std::move(b)));
    }

    // A helper of the test's own: a shell script with the body.
    void UseHelperScript(const std::string& body)
    {
        const std::string path = folder.Path() + "helper.sh";
        WriteFile(path, "#!/bin/sh\n" + body + "\n");
        chmod(path.c_str(), 0755);
        setenv("HOLVANE_DIALOG_HELPER", path.c_str(), 1);
    }

    // Ticks frames until the event of id arrives (at most a minute); the
    // frames ticked, or -1 when it never came.
    int TickUntilEvent(int32_t id)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int frames = 1; std::chrono::steady_clock::now() < end; ++frames) {
            Async_Tick();
            if (EventFor(id)) return frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    // One or two text arguments, made when the builtin is called.
    static std::vector<RValue> Args(const char* a, const char* b = nullptr)
    {
        std::vector<RValue> args{Text(a)};
        if (b) args.push_back(Text(b));
        return args;
    }

    testsupport::TempFolder folder;
};

TEST_F(DesktopDialogTest, WithoutADesktopEveryDialogCancelsAtOnce)
{
    // Headless, and a window whose process cannot reach the helper.
    for (bool window : {false, true}) {
        SCOPED_TRACE(window ? "window without the helper" : "headless");
        UseBackend(window);
        seen.clear();
        struct Async {
            const char* builtin;
            const char* args[2];
            const char* key;
            double status;
        };
        const Async asyncs[] = {{"get_string_async", {"Name?", "x"}, "result", 0},
                                {"get_integer_async", {"How many?", "3"}, "result", 0},
                                {"get_login_async", {"ann", "pw"}, "username", 0},
                                {"show_question_async", {"Sure?"}, "result", 0},
                                {"show_message_async", {"Hello"}, nullptr, 1}};
        for (const Async& a : asyncs) {
            SCOPED_TRACE(a.builtin);
            seen.clear();
            const auto id = static_cast<int32_t>(CallNumber(a.builtin, Args(a.args[0], a.args[1])));
            Async_Tick(); // the next frame delivers
            const SeenEvent* e = EventFor(id);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->code, 63);
            EXPECT_EQ(e->number.at("status"), a.status);
            if (a.key) {
                EXPECT_EQ(e->text.at(a.key), "");
            }
        }
        EXPECT_EQ(CallText("get_string", {Text("Name?"), Text("x")}), "");
        EXPECT_EQ(CallNumber("get_integer", {Text("How many?"), Number(3)}), -99) << "undefined";
        EXPECT_EQ(CallNumber("show_question", {Text("Sure?")}), 0);
        EXPECT_EQ(CallText("get_open_filename", {Text("Text|*.txt"), Text("")}), "");
        EXPECT_EQ(CallText("get_save_filename_ext", {Text("Text|*.txt"), Text("a.txt"), Text("/tmp"), Text("Save")}),
                  "");
        EXPECT_FALSE(Platform_AskGameFile().has_value());
    }
}

TEST_F(DesktopDialogTest, TheHelperGetsTheRequestOnItsInputAndAnswersWhileFramesRun)
{
    // The script keeps its argument count and the request, shows, waits a
    // little (frames run meanwhile) and gives the answer the test wrote.
    const std::string dir = folder.Path();
    backend->SetCaption("Game");
    struct Case {
        const char* builtin;
        const char* args[2];
        std::string request; // as the helper reads it
        std::string answer;  // what the helper prints after "shown"
        std::vector<std::pair<const char*, const char*>> texts;
        double status;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"get_string_async", {"Count?", "7"}, "HVDLG1\0text\0Game\0Count?\0" "7\0\0"s,
         "ok\0" "42\0\0"s, {{"result", "42"}}, 1},
        {"get_login_async", {"ann", "pw"}, "HVDLG1\0login\0ann\0pw\0\0\0"s, "ok\0bob\0s3cret\0"s,
         {{"username", "bob"}, {"password", "s3cret"}}, 4},
        {"show_question_async", {"Sure?"}, "HVDLG1\0question\0Game\0Sure?\0\0\0"s, "cancel\0\0\0"s,
         {{"result", ""}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        WriteFile(dir + "answer", c.answer);
        UseHelperScript("echo $# > '" + dir + "argc'\n" + "head -c " + std::to_string(c.request.size()) + " > '" +
                        dir + "request'\n" + "printf 'HVDLG1\\000shown\\000'\nsleep 0.2\ncat '" + dir + "answer'");
        seen.clear();
        const auto id = static_cast<int32_t>(CallNumber(c.builtin, Args(c.args[0], c.args[1])));
        const int frames = TickUntilEvent(id);
        ASSERT_GT(frames, 1) << "the frames went on while the dialog was up";
        const SeenEvent* e = EventFor(id);
        EXPECT_EQ(e->number.at("status"), c.status);
        for (const auto& [key, value] : c.texts) EXPECT_EQ(e->text.at(key), value) << key;
        EXPECT_EQ(ReadFile(dir + "request"), c.request);
        EXPECT_EQ(ReadFile(dir + "argc"), "0\n") << "texts never go on the command line";
    }
}

TEST_F(DesktopDialogTest, BrokenHelpersGiveTheCancelledAnswerAndALine)
{
    struct Case {
        const char* body;
        int startTimeoutMs; // short only where it is what the case tests
        const char* line;
    };
    const Case cases[] = {
        {"printf 'Gtk-WARNING: something\\000'", kDesktopDialogStartTimeoutMs,
         "the dialog helper's answer was not understood"},
        {"exit 1", kDesktopDialogStartTimeoutMs, "the dialog helper ended without an answer"},
        {"printf 'HVDLG1\\000shown\\000'", kDesktopDialogStartTimeoutMs, "the dialog helper ended without an answer"},
        {"printf 'HVDLG1\\000'\nexec sleep 60", 300, "the dialog helper did not show its window in time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        DesktopDialog_SetStartTimeout(c.startTimeoutMs);
        UseHelperScript(c.body);
        seen.clear();
        console.clear();
        const auto id = static_cast<int32_t>(CallNumber("get_string_async", {Text("Name?"), Text("x")}));
        ASSERT_GT(TickUntilEvent(id), 0);
        const SeenEvent* e = EventFor(id);
        EXPECT_EQ(e->number.at("status"), 0);
        EXPECT_EQ(e->text.at("result"), "");
        EXPECT_TRUE(ConsoleHas(std::string("Dialog cancelled: ") + c.line)) << console;
    }
    // The modal dialogs take the same answer.
    UseHelperScript("exit 1");
    EXPECT_EQ(CallText("get_string", {Text("Name?"), Text("x")}), "");
}

TEST(FileDialogDefaultExtension, IsTheFirstPatternsExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Text files|*.txt|All|*.*", "txt"}, {"Saves|*.sav;*.bak", "sav"}, {"All|*.*", ""},
        {"no bar", ""},                      {"", ""},                      {"Any|*", ""},
    };
    for (const auto& [filter, ext] : cases) EXPECT_EQ(FileDialog_DefaultExtension(filter), ext) << filter;
}

// ---- the real helper on a display, driven with xdotool -------------------------------

#ifdef HV_TEST_DIALOG_HELPER
class XvfbDialogTest : public DesktopDialogTest {
protected:
    void SetUp() override
    {
        DesktopDialogTest::SetUp();
        if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
        if (access(helper_.c_str(), X_OK) != 0) GTEST_SKIP() << "the dialog helper was not built";
        if (!test_support::EnsureDisplay(xvfb_, 800, 600)) GTEST_SKIP() << "no display and no Xvfb";
        // The toolkit without a session bus: no accessibility bridge, settings in memory.
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        // The toolkit's list of recent files goes to the test's folder.
        setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
        setenv("HOLVANE_DIALOG_HELPER", helper_.c_str(), 1);
    }
    void TearDown() override
    {
        Finish();
        unsetenv("NO_AT_BRIDGE");
        unsetenv("GSETTINGS_BACKEND");
        unsetenv("XDG_DATA_HOME");
        DesktopDialogTest::TearDown();
    }

    // Once a window with this title is on screen: focuses it, waits a moment
    // for the toolkit, then sends the steps (keys, typing) to the focused
    // window, beside the test. Each step is an xdotool run of its own: keys
    // chained behind another command in one run can be lost.
    using Steps = std::vector<std::vector<std::string>>;
    void Drive(const std::string& title, Steps steps)
    {
        driven_ = std::thread([this, title, steps] {
            // Focusing a window on its way onto the screen can fail: tried again for a minute.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!(driveOk_ = Run({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$", "windowfocus",
                                     "--sync"})) &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (const std::vector<std::string>& step : steps) driveOk_ = driveOk_ && Run(step);
        });
    }
    static std::vector<std::string> Key(const char* key) { return {"key", key}; }
    static std::vector<std::string> Type(const std::string& text) { return {"type", "--delay", "30", text}; }
    // Whether the keys were sent.
    bool Finish()
    {
        if (driven_.joinable()) driven_.join();
        return driveOk_;
    }
    // Runs xdotool to its end (at most a minute: a loaded machine is slow).
    static bool Run(const std::vector<std::string>& args)
    {
        test_support::DisplayClient xdotool;
        if (!xdotool.Start("/usr/bin/xdotool", args)) return false;
        for (int i = 0; i < 6000 && !xdotool.Ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return xdotool.Ended() && xdotool.Status() == 0;
    }

    test_support::VirtualDisplay xvfb_;
    const std::string helper_ = test_support::BuildFile(HV_TEST_DIALOG_HELPER);
    std::thread driven_;
    bool driveOk_ = false;
};

TEST_F(XvfbDialogTest, ModalDialogsAndPickersAnswerTheKeys)
{
    const std::string dir = folder.Path();
    WriteFile(dir + "notes.txt", "x");
    struct Modal {
        const char* builtin;
        const char* title;
        Steps keys;
        std::string text;    // get_string's answer
        double number;       // get_integer's and show_question's
    };
    const Modal modals[] = {
        {"get_string", "Ask 1", {Key("ctrl+a"), Type("Zed w\xC3\xB6rld"), Key("Return")},
         "Zed w\xC3\xB6rld", 0},
        {"get_string", "Ask 2", {Key("Escape")}, "", 0},
        {"get_integer", "Ask 3", {Key("ctrl+a"), Type("42"), Key("Return")}, "", 42},
        {"get_integer", "Ask 4", {Key("ctrl+a"), Type("abc"), Key("Return")}, "", 0},
        {"show_question", "Ask 5", {Key("Return")}, "", 1},
        {"show_question", "Ask 6", {Key("Escape")}, "", 0},
    };
    for (const Modal& c : modals) {
        SCOPED_TRACE(c.title);
        backend->SetCaption(c.title);
        Drive(c.title, c.keys);
        if (std::string(c.builtin) == "get_string") {
            EXPECT_EQ(CallText(c.builtin, {Text("Your name?"), Text("default")}), c.text);
        } else if (std::string(c.builtin) == "get_integer") {
            EXPECT_EQ(CallNumber(c.builtin, {Text("How many?"), Number(7)}), c.number);
        } else {
            EXPECT_EQ(CallNumber(c.builtin, {Text("Sure?")}), c.number);
        }
        EXPECT_TRUE(Finish());
    }

    // Open: the location typed; save: a name without extension takes the filter's.
    Drive("Pick one", {Key("ctrl+l"), Type(dir + "notes.txt"), Key("Return")});
    EXPECT_EQ(CallText("get_open_filename_ext", {Text("Text|*.txt|All|*.*"), Text(""), Text(dir.c_str()),
                                                 Text("Pick one")}),
              dir + "notes.txt");
    EXPECT_TRUE(Finish());
    // The chosen file is granted to the game's file functions.
    EXPECT_TRUE(GrantedPaths_Contains(GRANT_READ, (dir + "notes.txt").c_str()));
    Drive("Save here", {Key("ctrl+a"), Type("other"), Key("Return")});
    EXPECT_EQ(CallText("get_save_filename_ext", {Text("Text|*.txt"), Text("first.txt"), Text(dir.c_str()),
                                                 Text("Save here")}),
              dir + "other.txt");
    EXPECT_TRUE(Finish());
    EXPECT_TRUE(GrantedPaths_Contains(GRANT_WRITE, (dir + "other.txt").c_str()));
    Drive("Save here", {Key("Escape")});
    EXPECT_EQ(CallText("get_save_filename_ext", {Text("Text|*.txt"), Text("first.txt"), Text(dir.c_str()),
                                                 Text("Save here")}),
              "");
    EXPECT_TRUE(Finish());

    // The data-file picker at start-up, choosing a data file.
    DataFile::Writer writer;
    ASSERT_TRUE(writer.Build().Save(dir + "game.win"));
    Drive("Open", {Key("ctrl+l"), Type(dir + "game.win"), Key("Return")});
    const std::optional<std::string> game = Platform_AskGameFile();
    EXPECT_EQ(game.value_or("<none>"), dir + "game.win");
    EXPECT_TRUE(Finish());
}

TEST_F(XvfbDialogTest, AsynchronousDialogsAnswerWhileFramesRun)
{
    backend->SetCaption("Async");
    struct Case {
        const char* builtin;
        const char* args[2];
        const char* title;
        Steps keys;
        std::vector<std::pair<const char*, const char*>> texts;
        double status;
    };
    const Case cases[] = {
        {"get_string_async", {"Name?", "x"}, "Async",
         {Key("ctrl+a"), Type("12.5"), Key("Return")}, {{"result", "12.5"}}, 1},
        {"get_integer_async", {"Count?", "3"}, "Async", {Key("Escape")}, {{"result", ""}}, 0},
        {"get_login_async", {"ann", ""}, "Login",
         {Key("ctrl+a"), Type("bob"), Key("Tab"), Type("s3cret#x"), Key("Return")},
         {{"username", "bob"}, {"password", "s3cret#x"}}, 4},
        {"show_question_async", {"Sure?"}, "Async", {Key("Return")}, {{"result", "1"}}, 1},
        {"show_question_async", {"Sure?"}, "Async", {Key("Escape")}, {{"result", ""}}, 0},
        {"show_message_async", {"Hello"}, "Async", {Key("Return")}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        seen.clear();
        Drive(c.title, c.keys);
        const auto id = static_cast<int32_t>(CallNumber(c.builtin, Args(c.args[0], c.args[1])));
        EXPECT_GT(TickUntilEvent(id), 1) << "the frames went on while the dialog was up";
        const SeenEvent* e = EventFor(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->number.at("status"), c.status);
        for (const auto& [key, value] : c.texts) EXPECT_EQ(e->text.at(key), value) << key;
        EXPECT_TRUE(Finish());
    }
}
#endif

} // namespace

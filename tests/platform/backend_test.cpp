/*
 * Checks the platform layer against its headless backend, where input, displays, pads and audio
 * are fed in by the test instead of by a device. A fixture installs a fresh backend as the
 * process-wide one and keeps a raw pointer to it, so a test can inject state through the pointer
 * and read it back there or through the global functions. The backend and the console settings
 * outlive a single test, so each install is paired with a shutdown.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/backend_headless.h"
#include "platform/console.h"
#include "platform/dialogs.h"
#include "platform/input_event.h"

namespace {

// Tests never open a window: the process backend is headless throughout.
class ForceHeadless : public ::testing::Environment {
public:
    // The last argument makes setenv overwrite a value already present in the environment.
    void SetUp() override { setenv("HOLVANE_HEADLESS", "1", 1); }
};
// The namespace-scope initializer registers the environment before the tests run. GoogleTest takes
// ownership of the object, so it must not be deleted here.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ForceHeadless);

class Headless : public ::testing::Test {
protected:
    HeadlessBackend* backend = nullptr;
    void SetUp() override
    {
        // Ownership moves to the platform layer and only a borrowed pointer is kept, so it must
        // not be used after TearDown. The downcast relies on Backend_Install returning the object
        // it was given.
        backend = static_cast<HeadlessBackend*>(&Backend_Install(std::make_unique<HeadlessBackend>(true)));
        g_ConsoleSettings.stdoutOff = true;
    }
    void TearDown() override
    {
        g_ConsoleSettings.stdoutOff = false;
        Backend_Shutdown();
    }
};

TEST(BackendChoice, HeadlessWhenAskedOrWithoutDisplay)
{
    EXPECT_TRUE(Backend_WantsHeadless());
    // Goes through the automatic choice instead of the fixture, so this test has to shut the
    // backend down itself.
    PlatformBackend& b = Backend_Init(BackendChoice::Auto);
    EXPECT_TRUE(b.IsHeadless());
    EXPECT_STREQ(b.Name(), "headless");
    EXPECT_EQ(&Platform_Backend(), &b);
    Backend_Shutdown();
}

TEST_F(Headless, DeliversInjectedEventsInOrder)
{
    ASSERT_TRUE(backend->CreateMainWindow(640, 480, WindowOptions{}));
    const InputEvent sent[] = {
        InputEvent_Key(true, VK_CONTROL, false, kScanRightCtrl, kModCtrl),
        InputEvent_Text('a'),
        InputEvent_Motion(-5, 300),
        InputEvent_Button(true, 4, 1, 2),
        InputEvent_Wheel(-1, 10, 20),
        InputEvent_Touch(TouchPhase::Move, 7, 40, 50),
        InputEvent_Key(false, VK_CONTROL, false, kScanRightCtrl),
    };
    for (const auto& e : sent) backend->Inject(e);
    backend->PostQuit();
    std::vector<InputEvent> got;
    InputEvent e;
    while (Platform_Backend().GetEvent(e)) got.push_back(e);
    // Quit is handed out as an ordinary event before GetEvent returns false, hence the seven
    // injected events plus one.
    ASSERT_EQ(got.size(), std::size(sent) + 1);
    for (size_t i = 0; i < std::size(sent); ++i) EXPECT_EQ(got[i], sent[i]) << i;
    EXPECT_EQ(got.back().kind, InputEventKind::Quit);
    // The pointer's screen position follows the last motion taken.
    int x = 0, y = 0;
    // The button, wheel and touch events came later with other coordinates, such as 40, 50 for the
    // touch, yet none of them moves the reported position.
    backend->GetScreenMousePosition(x, y);
    EXPECT_EQ(x, -5);
    EXPECT_EQ(y, 300);
}

TEST(InputEvents, CarryOnlyWhatTheirKindReads)
{
    EXPECT_TRUE(InputEvent_Key(true, 'A', true).repeat);
    EXPECT_FALSE(InputEvent_Key(false, 'A', true).repeat) << "a release is never a repeat";
    const InputEvent wheel = InputEvent_Wheel(-1, 3, 4);
    EXPECT_EQ(wheel.delta, -1);
    EXPECT_EQ(wheel.code, 0u);
    const InputEvent size = InputEvent_WindowSize(WindowPhase::Restored, 300, 200);
    EXPECT_EQ(size.phase, uint8_t(WindowPhase::Restored));
    EXPECT_EQ(size.x, 300);
    // Equality has to see the focus state, because other tests here compare whole events.
    EXPECT_NE(InputEvent_Focus(false), InputEvent_Focus(true));
}

TEST_F(Headless, DialogsLogTheirTextAndAnswerTheirDefaults)
{
    EXPECT_EQ(ShowMessageBox("Hello there"), kMessageBoxOk);
    EXPECT_FALSE(Platform_AskGameFile().has_value());
    ErrorForm_SetMessage("bad\tthing\nat line 3", true);
    // Abort is the default answer even though the message above allows ignoring.
    EXPECT_EQ(ErrorForm_Show(), kErrorDialogAbort);
    const auto log = backend->DialogLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "Hello there");
    // The log holds the formatted message, with tabs and line breaks already converted, not the
    // raw text passed in. Entry 1 belongs to the file question.
    EXPECT_EQ(log[2], g_ErrorForm.message);
}

TEST(ErrorFormText, RuleTabsAndLineBreaks)
{
    ErrorForm_SetMessage("a\tb\r\nc\nd\n\re\r\rf", false);
    const std::string rule = "\r\n" + std::string(43, '_') + "\r\n";
    // The tab after "a" becomes seven spaces, which puts "b" at column 8 counting from 0. The
    // pairs \r\n, \n\r and \r\r and the lone \n each turn into one \r\n, so no blank lines appear.
    EXPECT_EQ(g_ErrorForm.message, rule + "a       b\r\nc\r\nd\r\ne\r\nf");
    EXPECT_FALSE(g_ErrorForm.ignoreAllowed);
}

TEST_F(Headless, WindowClipboardDisplaysAndCursorKeepTheirState)
{
    backend->CreateMainWindow(800, 600, WindowOptions{});
    backend->SetCaption("Zindle");
    backend->SetClientSize(1024, 768);
    int w = 0, h = 0;
    backend->GetClientSize(w, h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_EQ(backend->Caption(), "Zindle");
    backend->SetClipboardText("copied");
    EXPECT_EQ(backend->GetClipboardText(), "copied");
    backend->SetDisplays({DisplayInfo{0, 0, 1920, 1080, 144, true}, DisplayInfo{1920, 0, 1280, 1024, 60, false}});
    EXPECT_EQ(backend->DisplayCount(), 2);
    EXPECT_EQ(backend->Display(0).refreshRate, 144);
    EXPECT_EQ(backend->Display(1).x, 1920);
    // An index past the last display yields an empty description instead of failing.
    EXPECT_EQ(backend->Display(5).width, 0);
    backend->SetCursor(CursorKind::None);
    EXPECT_EQ(backend->Cursor(), CursorKind::None);
    backend->DestroyMainWindow();
    EXPECT_FALSE(backend->HasWindow());
}

TEST_F(Headless, FocusAndPadChangesPostTheirEvents)
{
    backend->SetFocus(false);
    GamepadState pad;
    pad.connected = true;
    pad.buttons = kPadA | kPadStart;
    pad.thumbLY = 32767;
    backend->SetGamepad(1, pad);
    backend->SetGamepad(1, pad); // unchanged connection: no message
    InputEvent e;
    std::vector<InputEvent> got;
    while (backend->GetEvent(e)) got.push_back(e);
    // Only the change of connection posts an event, and it carries no pad state: buttons and
    // sticks have to be read with GetGamepad.
    EXPECT_EQ(got, std::vector<InputEvent>({InputEvent_Focus(false), InputEvent_Of(InputEventKind::Gamepad)}));
    GamepadState read;
    EXPECT_TRUE(backend->GetGamepad(1, read));
    EXPECT_EQ(read.buttons, kPadA | kPadStart);
    EXPECT_EQ(backend->GamepadName(1), "Headless Pad");
    EXPECT_FALSE(backend->GetGamepad(0, read));
    EXPECT_FALSE(backend->GetGamepad(9, read));
    backend->SetGamepadVibration(1, 100, 200);
    uint16_t l = 0, r = 0;
    backend->GetGamepadVibration(1, l, r);
    EXPECT_EQ(l, 100);
    EXPECT_EQ(r, 200);
}

TEST_F(Headless, AudioIsPulledThroughTheCallbackOnlyWhileRunning)
{
    float out[8] = {};
    struct Sink {
        int calls = 0;
    } sink;
    // The lambda captures nothing, so it can serve as a plain function pointer; the counter
    // reaches it through the user pointer instead. Two channels mean frames * 2 floats, so 4
    // frames fill all 8 slots of out.
    auto fill = [](void* user, void* o, int frames) {
        ++static_cast<Sink*>(user)->calls;
        for (int i = 0; i < frames * 2; ++i) static_cast<float*>(o)[i] = 0.5f;
    };
    EXPECT_FALSE(backend->OpenAudio(AudioFormat{}, nullptr, nullptr, nullptr));
    AudioFormat got;
    ASSERT_TRUE(backend->OpenAudio(AudioFormat{44100, 2, 4}, fill, &sink, &got));
    EXPECT_EQ(got.sampleRate, 44100);
    EXPECT_FALSE(backend->RenderAudio(out, 4)); // opened paused
    backend->PauseAudio(false);
    EXPECT_TRUE(backend->RenderAudio(out, 4));
    EXPECT_EQ(out[7], 0.5f);
    backend->CloseAudio();
    EXPECT_FALSE(backend->RenderAudio(out, 4));
    // The buffer still held 0.5 from the render before, so this shows that a refused render writes
    // silence over it.
    EXPECT_EQ(out[7], 0.0f);
    // The paused and the closed render never reached the callback.
    EXPECT_EQ(sink.calls, 1);
}

} // namespace

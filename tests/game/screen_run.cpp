/*
 * Runs the game for tests from start to stop, on the backend chosen when the object is made. Start
 * prepares the data file, boots the game, waits for frames of the right size and hands the player
 * the keyboard; Enter then changes rooms, while Frames moves the manual clock and the game on
 * together. Key and Button only queue input, so frames must run afterwards for the game to take it
 * in. ExpectGolden looks at the frame presented last, and Stop puts the clock and backend, which
 * the whole process shares, back after a windowed run.
 */
#include "screen_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>

#if __has_include(<SDL.h>)
#define HV_TEST_SDL 1
#include <SDL.h>
#endif

#include "builtins/sandbox.h"
#include "core/gc.h"
#include "core/value.h"
#include "game/assets.h"
#include "gfx/display.h"
#include "gpu/swap_chain.h"
#include "platform/backend.h"
#include "platform/backend_headless.h"
#include "platform/clock.h"
#include "platform/input_event.h"
#include "runner/program_entry.h"
#include "runner/harness.h"
#include "runner/runner_test_support.h"
#include "screenshot.h"
#include "world/instance.h"
#include "zedir/zedir.h"
#include "zindle_data_build.h"

HVL_DECLARE_SCRIPT(__input_global);

namespace gametest {

namespace {

// The game's data file, written once for every run of this executable.
const std::string& DataFilePath()
{
    // Both statics are set up on the first call and last until the process ends, so each later
    // start reuses the same file. The folder comes first because the lambda below needs it.
    static runner_test::TempFolder folder;
    static const std::string path = [] {
        std::string error;
        const std::optional<DataFile::Image> image =
            ZindleData::Build(zindle::kObjects, ZindleData::kSourceDataDir, error);
        const std::string file = folder / "data.win";
        if (!image || !image->Save(file)) {
            ADD_FAILURE() << "the game's data file: " << error;
            // The empty path is kept just as a good one is: the build is not tried again, and
            // Start gives up on it before it touches the sandbox paths.
            return std::string();
        }
        return file;
    }();
    return path;
}

// The console's history file in the save area (kept from run to run), so
// that each run's console starts with an empty history.
void ForgetConsoleHistory()
{
    std::error_code ec;
    // With the error code overload a file that does not exist is no error and nothing throws.
    if (*Platform_GetSavePrefix() != '\0') std::filesystem::remove(std::string(Platform_GetSavePrefix()) + "console.txt", ec);
}

int32_t CurrentRoom() { return hvl::Int(hvl::Get(ScreenRun::Global(), HVL_VAR("room"))); }

#if defined(HV_TEST_SDL)
// The cast is unchecked, so this holds only while the SDL backend is the active one.
SDL_Window* Window() { return static_cast<SDL_Window*>(Platform_Backend().NativeWindow()); }

// The SDL key of a virtual key the screens' tests press.
SDL_Keysym SdlKey(uint32_t vk)
{
    SDL_Keysym k{};
    // Letters run in one sequence in both SDL tables, so the offset from 'A' serves for each: 'D'
    // is 3 further on and gives SDLK_d with SDL_SCANCODE_D.
    if (vk >= 'A' && vk <= 'Z') {
        k.sym = SDLK_a + SDL_Keycode(vk - 'A');
        k.scancode = SDL_Scancode(SDL_SCANCODE_A + int(vk - 'A'));
    } else if (vk >= VK_F1 && vk < VK_F1 + 12) {
        // F1 to F12 have consecutive scancodes. They stand for no character, so the key code is
        // derived from the scancode.
        k.scancode = SDL_Scancode(SDL_SCANCODE_F1 + int(vk - VK_F1));
        k.sym = SDL_SCANCODE_TO_KEYCODE(k.scancode);
    } else if (vk == VK_RETURN) {
        k.sym = SDLK_RETURN;
        k.scancode = SDL_SCANCODE_RETURN;
    } else if (vk == VK_TAB) {
        k.sym = SDLK_TAB;
        k.scancode = SDL_SCANCODE_TAB;
    } else if (vk == VK_ESCAPE) {
        k.sym = SDLK_ESCAPE;
        k.scancode = SDL_SCANCODE_ESCAPE;
    } else {
        ADD_FAILURE() << "no SDL key for virtual key " << vk;
    }
    return k;
}
#endif

} // namespace

CInstance* ScreenRun::Global() { return reinterpret_cast<CInstance*>(GC_GlobalObject()); }

bool ScreenRun::Start()
{
    // A second Start on the same object ends the first run before any path is changed; without a
    // run this does nothing.
    Stop();
    const std::string& file = DataFilePath();
    if (file.empty()) return false;
    // The game's folder is the data file's (the save area stays the executable's).
    SandboxPaths& paths = Sandbox_Paths();
    // The old path is released and its pointer cleared before the new one is set, so that no freed
    // pointer stays in the shared paths.
    VM_Free(paths.workingDirectory);
    paths.workingDirectory = nullptr;
    Sandbox_InitWorkingDirectory(file.c_str());
    ForgetConsoleHistory();
    // Holds the console's output during the start, so that a failed start can quote it in its
    // message.
    runner_test::ConsoleCapture console;
    if (backend_ == ScreenBackend::Headless) {
        started_ = Harness_Start(file.c_str());
    } else {
        // Frames of the window's run take exactly as long as headless ones.
        Timing_UseManualClock(true, 0);
        started_ = Harness_StartOnDisplay(file.c_str(), backend_ == ScreenBackend::Wallpaper ? "-wallpaper" : "");
        // Another backend's name here means that SDL2 did not open the display. That is no test
        // failure, so only noWindow_ is set, and callers can skip. started_ keeps the start's own
        // answer, so Stop still ends a run that did begin.
        if (std::strcmp(Platform_Backend().Name(), "sdl2") != 0) {
            noWindow_ = true;
            return false;
        }
    }
    if (!started_) {
        ADD_FAILURE() << "the game did not start: " << console.Text();
        return false;
    }
#if defined(HV_TEST_SDL)
    if (backend_ != ScreenBackend::Headless) {
        // What a window manager would send: without focus the window takes no keys.
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(Window());
        e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        SDL_PushEvent(&e);
    }
#endif
    // The window and GUI layer as the game has them (a game started earlier
    // in this executable may have left its own size behind); a window takes
    // a few frames to reach it. A wallpaper keeps its area's size.
    int32_t width = zindle::kWindowWidth, height = zindle::kWindowHeight;
    if (backend_ == ScreenBackend::Wallpaper) Platform_Backend().GetClientSize(width, height);
    else Builtin(HVL_FUNC("window_set_size"), width, height);
    Builtin(HVL_FUNC("display_set_gui_size"), zindle::kWindowWidth, zindle::kWindowHeight);
    // Stops at the first frame presented in the wanted size, and after 60 frames, about a second
    // of game time, at the latest.
    for (int32_t i = 0; i < 60; ++i) {
        Frames(1);
        if (g_SwapChain != nullptr && g_SwapChain->PresentedWidth() == uint32_t(width) &&
            g_SwapChain->PresentedHeight() == uint32_t(height))
            break;
    }
    // The loop ends in the same place whether the size was reached or the frames ran out, so the
    // size is tested once more to tell the two apart.
    if (g_SwapChain == nullptr || g_SwapChain->PresentedWidth() != uint32_t(width) ||
        g_SwapChain->PresentedHeight() != uint32_t(height)) {
        ADD_FAILURE() << "the frames do not reach the window's size, " << width << " x " << height << " (last shown "
                      << (g_SwapChain ? g_SwapChain->PresentedWidth() : 0) << " x "
                      << (g_SwapChain ? g_SwapChain->PresentedHeight() : 0) << ")";
        return false;
    }
    // The player has the keyboard from the start (the input library would
    // otherwise take the first key press to hand it over).
    hvl::Call(
        hvl_Script_input_source_set, Global(), Global(),
        hvl::GetOn(hvl::Call(hvl_Script___input_global, Global(), Global()), HVL_VAR("__source_keyboard")));
    return true;
}

// On return the room's first frame is already drawn, so a picture of frame 60 needs only
// Frames(59) after this.
bool ScreenRun::Enter(int32_t room)
{
    Builtin(HVL_FUNC("room_goto"), room);
    // This frame leaves for `room`; the next one is the room's first.
    Frames(2);
    if (CurrentRoom() == room) return true;
    ADD_FAILURE() << "the game is in room " << CurrentRoom() << ", not " << room;
    return false;
}

void ScreenRun::Stop()
{
    // Makes a repeated Stop harmless: Start and the destructor both call it without asking whether
    // a run is on.
    if (!started_) return;
    Harness_Stop();
    ForgetConsoleHistory();
    started_ = false;
    if (backend_ != ScreenBackend::Headless) {
        Timing_UseManualClock(false);
        Backend_Init(BackendChoice::Headless);
    }
}

// The clock moves before each single frame, so every frame sees a step of its own. The integer
// division gives 16666 on both backends, 999960 over 60 frames, and the equal steps keep headless
// and windowed pictures alike.
void ScreenRun::Frames(int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        if (backend_ == ScreenBackend::Headless)
            Harness_Backend().AdvanceClock(1000000 / 60);
        else
            Timing_AdvanceManualClock(1000000 / 60);
        Harness_RunFrames(1);
    }
}

void ScreenRun::Key(uint32_t vk, bool down)
{
    if (backend_ == ScreenBackend::Headless) {
        Harness_Backend().Inject(InputEvent_Key(down, vk, false));
        return;
    }
#if defined(HV_TEST_SDL)
    // The zeroed event also leaves the key's repeat count at 0, so a press counts as a new one and
    // not as auto-repeat.
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(Window());
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym = SdlKey(vk);
    SDL_PushEvent(&e);
#endif
}

void ScreenRun::Button(int button, int32_t x, int32_t y, bool down)
{
    if (backend_ == ScreenBackend::Headless) {
        Harness_Backend().Inject(InputEvent_Button(down, button, x, y));
        return;
    }
#if defined(HV_TEST_SDL)
    // Indexed by the platform's numbering, which differs from SDL's: 2 is the right button here,
    // while SDL counts the middle one as 2 and the right one as 3. Entry 0 only fills the gap, and
    // numbers outside 1 to 3 become the left button.
    static const Uint8 kSdlButtons[] = {0, SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(Window());
    e.button.button = button >= 1 && button <= 3 ? kSdlButtons[button] : SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
#endif
}

void ScreenRun::Press(uint32_t vk) { Hold(vk, 1); }

// The key goes down before the first of the n frames and the release takes one more, so n + 1
// frames pass. Press therefore uses two, which is why 18 more frames make 20 after Enter on the
// title.
void ScreenRun::Hold(uint32_t vk, int32_t n)
{
    Key(vk, true);
    Frames(n);
    Key(vk, false);
    Frames(1);
}

void ScreenRun::HoldButton(int button, int32_t x, int32_t y, int32_t n)
{
    Button(button, x, y, true);
    Frames(n);
    Button(button, x, y, false);
    Frames(1);
}

CInstance* ScreenRun::Instance(int32_t object, double x, double y)
{
    // An instance that exists is returned where it stands, and x and y are ignored. A second
    // instance of the same object has to be created directly.
    if (CInstance* found = Instance_FindFirstById(nullptr, nullptr, object)) return found;
    return Instance_FindById(hvl::Int(Builtin(HVL_FUNC("instance_create_depth"), x, y, 0, object)));
}

void ScreenRun::ExpectGolden(const std::string& name) const
{
    // A mismatch here does not end this function, so the window is still checked and both failures
    // can be reported.
    Screenshot_ExpectGolden(name, Screenshot_Take());
    if (backend_ != ScreenBackend::Headless) {
        EXPECT_TRUE(WindowShowsTheFrame()) << name << ": the window shows another picture";
    }
}

bool ScreenRun::WindowShowsTheFrame() const
{
#if defined(HV_TEST_SDL)
    if (g_SwapChain == nullptr || !g_SwapChain->ShownInWindow()) return false;
    SDL_Surface* shown = SDL_GetWindowSurface(Window());
    // The loop below finds its place in the frame by the surface's width, so the sizes must agree
    // before a pixel is read.
    if (shown == nullptr || uint32_t(shown->w) != g_SwapChain->PresentedWidth() ||
        uint32_t(shown->h) != g_SwapChain->PresentedHeight())
        return false;
    // The copy has the presented frame's layout, one 32-bit word a pixel, whatever format the
    // window uses. The copy is freed below; the window's own surface belongs to SDL and must not
    // be.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(shown, SDL_PIXELFORMAT_ARGB8888, 0);
    if (argb == nullptr) return false;
    const std::vector<uint32_t>& frame = g_SwapChain->PresentedPixels();
    bool same = true;
    for (int y = 0; y < argb->h && same; ++y) {
        // Rows are found by the pitch in bytes, since a surface may pad its rows beyond four bytes
        // a pixel. The mask then drops the alpha: 0xFF102030 and 0x80102030 count as equal.
        const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch);
        for (int x = 0; x < argb->w && same; ++x)
            same = ((row[x] ^ frame[size_t(y) * size_t(argb->w) + size_t(x)]) & 0xFFFFFFu) == 0;
    }
    SDL_FreeSurface(argb);
    return same;
#else
    return false;
#endif
}

} // namespace gametest

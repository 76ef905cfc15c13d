#include "io/game_change.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "builtins/ds_registry.h"
#include "core/gc.h"
#include "files/buffer_table.h"
#include "io/window.h"
#include "io/window_ops.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/game_change.h"
#include "platform/shared_block.h"
#include "core/graphics_service.h"
#include "builtins/audio_service.h"

namespace {

constexpr uint32_t kPlacementLength = 44;

// What the new process needs to put its window where this one is.
void RecordWindow()
{
    SharedRunnerBlock& block = SharedRunnerBlock_Get();
    const WindowRecord& r = Window_Record();
    const int32_t w = Window_GetClientWidth(), h = Window_GetClientHeight();
    if (w > 0 && h > 0) {
        block.clientWidth = block.windowWidth = w;
        block.clientHeight = block.windowHeight = h;
    }
    block.windowX = Window_GetX();
    block.windowY = Window_GetY();
    block.style = r.currentStyle & ~WS_VISIBLE;
    if (!Window_IsFullscreen()) block.normalStyle = r.currentStyle & ~WS_VISIBLE;
    for (uint32_t i = 0; i < 4; ++i) block.placement[i] = uint8_t(kPlacementLength >> (8 * i));
}

// Exclusive full screen does not hand over cleanly: leave it, and let the new
// process enter it again. Done before the new process exists, so that it
// never sees the full-screen byte at 0 nor the window half moved. Answers the
// style to go back to when the start fails, or none when nothing was left.
std::optional<uint32_t> LeaveExclusiveFullscreen()
{
    SharedRunnerBlock& block = SharedRunnerBlock_Get();
    if (!block.fullScreen || block.borderlessFullScreen) return std::nullopt;
    g_DebugConsole.Output("WARNING: game_change() called while in full-screen mode! This will not transition "
                          "cleanly due to mode switching. Use of windowed/borderless full-screen is suggested "
                          "instead.");
    const uint32_t style = Window_Record().currentStyle;
    block.fullScreen = 0;
    Window_Record().currentStyle = block.borderlessStyle;
    GraphicsService_Get().resetDisplay();
    PlatformBackend& b = Platform_Backend();
    if (b.HasWindow()) {
        const DisplayInfo d = b.Display(0);
        b.SetWindowPosition(0, 0);
        if (d.width > 0 && d.height > 0) b.SetClientSize(d.width, d.height);
    }
    block.fullScreen = 1;
    return style;
}

// The start failed after exclusive full screen was left: the game goes on in
// it (the byte already says full screen).
void ReturnToExclusiveFullscreen(uint32_t style)
{
    Window_Record().currentStyle = style;
    GraphicsService_Get().resetDisplay();
}

} // namespace

pid_t IO_StartNextGame(const char* program, const char* parameters, const char* workingDirectory)
{
    if (!program) return -1;
    RecordWindow();
    const std::optional<uint32_t> leftStyle = LeaveExclusiveFullscreen();
    const pid_t child = Platform_StartGame(program, parameters, workingDirectory);
    if (child < 0) {
        if (leftStyle) ReturnToExclusiveFullscreen(*leftStyle);
        return -1;
    }
    SharedRunnerBlock_Get().childThreadId = static_cast<uint32_t>(child);
    return child;
}

void IO_ReleaseForGameChange()
{
    // The audio library itself goes, not only its sounds: the next game opens
    // the output device while this process waits.
    AudioService_Get().quit();
    GraphicsService_Get().shutdown();
    FreeAllBuffers();
    GC_Shutdown();
    DS_FreeAll();
    GC_CollectAll();
    GC_ResetGenerations();
}

void IO_FinishGameChange(pid_t child, int32_t countBefore)
{
    IO_ReleaseForGameChange();
    const HandOverResult result = Platform_WaitForHandOver(child, countBefore, kGameChangeWaitMicroseconds);
    int code = 0;
    if (result == HandOverResult::ChildEnded) {
        g_DebugConsole.Output("The new game ended before it showed its window\n");
        code = 1;
    } else if (result == HandOverResult::TimedOut) {
        g_DebugConsole.Output("The new game did not show its window within %d seconds\n",
                              int(kGameChangeWaitMicroseconds / 1000000));
    }
    std::fflush(nullptr);
    // The runtime is half released: nothing may run its shut-down again.
    std::_Exit(code);
}

void Platform_ChangeGame(const char* workingDirectory, const char* parameters)
{
    const int32_t before = SharedRunnerBlock_HandOverCount();
    const pid_t child = IO_StartNextGame("", parameters, workingDirectory);
    if (child < 0) return;
    IO_FinishGameChange(child, before);
}

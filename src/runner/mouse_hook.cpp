/*
 * Swaps the main loop's pacing between the tick's sleep and a one-shot timer, and lets desktop
 * pointer events in beside it. Platform_SetMouseHook sets up or tears down the shared MouseHook.
 * In between, Runner_WaitForFrameTimer polls the timer and the watch, an expiry runs a tick, and
 * the timer is armed anew because one arming gives one frame. Pointer events stay in the watch
 * until Runner_PumpDesktopMouse drains them.
 */
#include "runner/mouse_hook.h"

#include <poll.h>
#include <string>

#include "builtins/window_service.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/desktop_mouse.h"
#include "platform/frame_pacer.h"
#include "platform/frame_timer.h"
#include "runner/frame_tick.h"
#include "runner/program_entry.h"

namespace {

struct MouseHook {
    bool installed = false;
    DesktopMouseWatch watch;
    FrameTimer timer;
    bool sleepWasEnabled = true; // the tick's sleep before the hook turned it off
    bool saidWhyNotWatching = false;
};

MouseHook& Hook()
{
    static MouseHook hook;
    return hook;
}

} // namespace

void Platform_SetMouseHook(bool on)
{
    MouseHook& h = Hook();
    if (on) {
        if (h.installed) return;
        g_ReleaseConsole.Output("#######!!!!!####### Hooking Mouse Input\n");
        h.installed = true;
        const std::string whyNot = Platform_Backend().IsHeadless() ? "no window system" : h.watch.Start();
        if (!whyNot.empty() && !h.saidWhyNotWatching) {
            g_DebugConsole.Output("The desktop mouse is not watched: %s\n", whyNot.c_str());
            h.saidWhyNotWatching = true;
        }
        if (const int error = h.timer.Create()) {
            // No timer: the frames go on as before, paced by the tick's sleep.
            g_ReleaseConsole.Output("Unable to setup timer %08x\n", unsigned(error));
            // The hook still counts as installed, so another call with on returns early; an off
            // and then an on tries the timer again.
            return;
        }
        g_FrameTimerMode = true;
        // Saved before it is overwritten; the early return above keeps a repeated on from saving
        // the hook's own false.
        h.sleepWasEnabled = g_FrameTiming.sleepEnabled;
        g_FrameTiming.sleepEnabled = false;
        Platform_ArmFrameTimer();
        return;
    }
    if (!h.installed) return;
    h.installed = false;
    h.watch.Stop();
    // The sleep was saved only if the timer was made; restoring it otherwise would write back a
    // stale value.
    if (h.timer.Exists()) {
        h.timer.Close();
        g_FrameTiming.sleepEnabled = h.sleepWasEnabled;
    }
    g_FrameTimerMode = false;
}

bool Runner_MouseHookInstalled() { return Hook().installed; }

bool Runner_DesktopMouseWatching() { return Hook().watch.Watching(); }

void Platform_ArmFrameTimer()
{
    FrameTimer& timer = Hook().timer;
    if (!timer.Exists()) return;
    if (const int error = timer.Arm(FrameTimer_DueTimeOf(FramePacer::GetWholeFPS())))
        g_ReleaseConsole.Output("Unable to setup timer %08x\n", unsigned(error));
}

// Arming after the tick lets a rate changed in the tick apply to the next frame, and a tick that
// removed the hook leaves nothing to arm.
void Platform_FrameTimerAPC()
{
    Run_Tick();
    Platform_ArmFrameTimer();
}

void Runner_WaitForFrameTimer()
{
    MouseHook& h = Hook();
    pollfd fds[2] = {{h.timer.Descriptor(), POLLIN, 0}, {h.watch.Descriptor(), POLLIN, 0}};
    // The watch sits second, so a count of 1 leaves it out.
    const int ready = poll(fds, h.watch.Watching() ? 2 : 1, kFrameTimerWaitMs);
    if (h.timer.TakeExpiry()) {
        Platform_FrameTimerAPC();
        return;
    }
    // A timer that could not be armed never expires: the frame runs at the
    // wait's end instead of never again.
    if (ready == 0 && h.timer.Exists() && !h.timer.Armed()) Platform_FrameTimerAPC();
}

void Runner_PumpDesktopMouse()
{
    DesktopMouseWatch& watch = Hook().watch;
    if (!watch.Watching()) return;
    InputEvent e;
    // The test is inside the loop so that unwanted events are still taken out, not delivered late.
    while (watch.GetEvent(e))
        if (!g_FrameTiming.wallpaperOccluded && Platform_Backend().HasWindow()) WindowService_Get().handleEvent(e);
}

/*
 * Holds the process-wide platform backend behind one mutex and gives the base class its default
 * behaviour. An explicit Backend_Init, or the first call of Platform_Backend, picks SDL2 or
 * headless, and both go through Backend_Install, which replaces the held object. References handed
 * out are valid only until the next install or shutdown.
 */
#include "platform/backend.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/backend_headless.h"
#include "platform/backend_sdl.h"
#include "platform/platform_callbacks.h"
#include "platform/support.h"

DialogReply PlatformBackend::AskDialog(const DialogAsk&) { return {}; }

bool PlatformBackend::WaitEvent(int64_t timeoutMicroseconds)
{
    // Zero or a negative timeout returns at once.
    if (timeoutMicroseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(timeoutMicroseconds));
    return false;
}

void PlatformBackend::NotifyAudioDevice(AudioDeviceEvent event)
{
    PlatformCallbacks_Get().audioDeviceChanged(event);
}

namespace {
std::mutex s_lock;
std::unique_ptr<PlatformBackend> s_backend;
} // namespace

bool Backend_WantsHeadless()
{
    // Only the exact value 1 forces headless; with any other value the display variables decide.
    const auto headless = Platform_GetEnv("HOLVANE_HEADLESS");
    if (headless && *headless == "1") return true;
    const auto x11 = Platform_GetEnv("DISPLAY");
    const auto wayland = Platform_GetEnv("WAYLAND_DISPLAY");
    // An empty variable counts as unset, and either display is enough.
    return (!x11 || x11->empty()) && (!wayland || wayland->empty());
}

PlatformBackend& Backend_Init(BackendChoice choice)
{
    std::unique_ptr<PlatformBackend> made;
    if (choice == BackendChoice::Sdl || (choice == BackendChoice::Auto && !Backend_WantsHeadless()))
        made = Backend_CreateSdl();
    if (!made) made = std::make_unique<HeadlessBackend>(false);
    return Backend_Install(std::move(made));
}

PlatformBackend& Backend_Install(std::unique_ptr<PlatformBackend> backend)
{
    std::lock_guard<std::mutex> guard(s_lock);
    s_backend.reset(); // one SDL2 backend at a time: the old one goes first
    s_backend = std::move(backend);
    return *s_backend;
}

PlatformBackend& Platform_Backend()
{
    {
        // The lock must end with this block: Backend_Init reaches Backend_Install, which takes the
        // same non-recursive mutex.
        std::lock_guard<std::mutex> guard(s_lock);
        if (s_backend) return *s_backend;
    }
    return Backend_Init(BackendChoice::Auto);
}

bool Backend_Started()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_backend != nullptr;
}

void Backend_Shutdown()
{
    std::lock_guard<std::mutex> guard(s_lock);
    s_backend.reset();
}

/*
 * Supplies the graphics, audio, input, profiler and message hooks the runner calls, most of them
 * empty bodies that return at once. Status queries give fixed answers, so callers see no audio,
 * splash or profiling. Window creation is passed on to the platform backend, and window and thread
 * messages share one check that can request a pause event.
 */
#include "runner/service_stand_ins.h"

#include "builtins/platform_builtins.h"
#include "platform/backend.h"
#include "platform/console.h"

bool Platform_CreateWindow(int32_t width, int32_t height)
{
    PlatformBackend& backend = Platform_Backend();
    WindowOptions options;
    options.openGL = false; // no renderer draws into it yet
    // Only openGL is set here; the other options keep their WindowOptions defaults, and the
    // backend's result goes back unchanged.
    return backend.CreateMainWindow(width, height, options);
}

// Needs g_pStartupConsole set beforehand; it only prints, so it reports success every time.
bool Runner_InitGraphics()
{
    g_pStartupConsole->Output("GR_D3D_Init()\n");
    g_pStartupConsole->Output("Tileset_InitTextures()\n");
    g_pStartupConsole->Output("Sprite_InitTextures()\n");
    return true;
}

void GR_BeginFrame() {}
void GR_EndFrame(bool) {}
void GR_ResetDisplay() {}
void Window_ApplyPendingSize() {}
void Graphics_Free() {}

void Audio_Tick() {}
bool Audio_IsAvailable() { return false; }
void IO_Init() {}
void IO_DrawVirtualKeys() {}
bool Splash_Available() { return false; }
void Splash_Draw(int32_t) {}
void Particle_CreateTextures() {}

void VM_InitFunctionIdMap() {}
// Variable_Global_Init is the core's (core/variable.h).
void Runner_QueueAudioStatusEvent(bool) {}
int32_t Spine_ErrorCount() { return 0; }
const char* Spine_LastError() { return ""; }

void Profiler::FrameStart() {}
void Profiler::FrameEnd() {}
void Profiler::StepBegin() {}
void Profiler::StepEnd() {}
bool Profiler::Profiling() { return false; }
int64_t Profiler::OwnTime() { return 0; }
void Profiler::Start(const char*, int32_t) {}
void Profiler::Free() {}
void Debug_NetworkTick() {}

namespace {
// Deactivation in favour of another program's window (no window of ours
// named in lParam) registers the pause event.
void NotePauseRequest(const PlatformMessage& message)
{
    // The low word of wParam is the activation state, the high word the minimised flag: 0x00010000
    // masks to 0 and still counts as deactivation, 0x00000001 does not.
    if (message.message == WM_ACTIVATE && (message.wParam & 0xFFFF) == 0 && message.lParam == 0)
        Platform_RequestPauseEvent();
}
} // namespace

void Window_HandleMessage(const PlatformMessage& message) { NotePauseRequest(message); }
void Platform_HandleThreadMessage(const PlatformMessage& message) { NotePauseRequest(message); }

// Neighbouring services that start-up, the frame tick and shut-down call:
// graphics, audio, input, profiler, debugger link, splash and the per-run
// tables of other layers. Until those layers exist these bodies are the least
// the loop needs (most do nothing); each layer takes its functions over.
#pragma once

#include <cstdint>

// ---- graphics ------------------------------------------------------------------------
// Opens the main window of the given client size (none under a headless backend).
bool Platform_CreateWindow(int32_t width, int32_t height);
// Starts the graphics device, then the tileset and sprite textures.
bool Runner_InitGraphics();
void GR_BeginFrame();
// Draws the overlays, flushes and presents; drawFrame selects the path.
void GR_EndFrame(bool drawFrame);
void GR_ResetDisplay();
void Window_ApplyPendingSize();
void Graphics_Free();

// ---- audio, input, splash, particles ---------------------------------------------------
void Audio_Tick();
bool Audio_IsAvailable();
void IO_Init();
void IO_DrawVirtualKeys();
// Whether a splash image is available, and one of its five frames (-1 frees it).
bool Splash_Available();
void Splash_Draw(int32_t frame);
void Particle_CreateTextures();

// ---- script runtime pieces of start-up --------------------------------------------------
void VM_InitFunctionIdMap();
void Variable_Global_Init(); // defined by the core
// Posts the asynchronous System event "audio_system_status" for the first frame.
void Runner_QueueAudioStatusEvent(bool available);
// Errors of skeleton sprites found while loading, and the last one's text.
int32_t Spine_ErrorCount();
const char* Spine_LastError();

// ---- profiler and debugger link -----------------------------------------------------------
class Profiler {
public:
    static void FrameStart();
    static void FrameEnd();
    static void StepBegin();
    static void StepEnd();
    // Whether this frame is profiled, and the profiler's own time in it (µs).
    static bool Profiling();
    static int64_t OwnTime();
    static void Start(const char* dumpFile, int32_t periodSeconds);
    static void Free();
};
void Debug_NetworkTick();

// ---- window and thread messages --------------------------------------------------------------
struct PlatformMessage;
// The main window's message handling (keys, mouse, focus, size).
void Window_HandleMessage(const PlatformMessage& message);
// Messages addressed to the thread rather than the window.
void Platform_HandleThreadMessage(const PlatformMessage& message);

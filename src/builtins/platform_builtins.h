// The platform builtin block: the application surface and GUI layer, pointer
// devices and virtual keys, the operating system's facts, URLs, cloud saves,
// analytics, release mode, input recording, video playback and the hash and
// Base64 builtins; also the names of other platforms, the pause event behind
// os_is_paused and the window-to-GUI point transform.
//
// Invariants:
// - GUI sizes and scales are whatever scripts set; every read of them that
//   turns into an integer is clamped, so no value converts out of range.
// - A URL is opened only with a protocol other than "file:/" and
//   "javascript:", or as a file found in the save area or the game's folder.
// - Main thread only.
#pragma once

#include <cstdint>

// ---- GUI layer -----------------------------------------------------------------------------------
constexpr float kGuiOffsetNotGiven = 2147483648.0f;
struct GuiSettings {
    int32_t width = -1, height = -1; // -1: not set
    bool maximise = false;
    float xscale = 1.0f, yscale = 1.0f;
    float xoffset = -1.0f, yoffset = -1.0f; // used only in maximise mode
};
GuiSettings& GUI_Settings();
// The window-to-GUI matrix (4x4, row vectors, translation in the fourth row),
// set by the renderer whenever it rebuilds the GUI projection; identity at start.
void GUI_SetWindowToGuiMatrix(const float matrix[16]);
float GUI_TransformX(float x, float y);
float GUI_TransformY(float x, float y);
void GUI_TransformPoint(float x, float y, float* outX, float* outY);

// The application surface as the renderer keeps it (until the renderer
// exists); its id is Game_State().applicationSurface (0xFEEEDEAD: none).
struct ApplicationSurfaceState {
    bool on = true;
    bool autoDraw = true;
    int32_t width = 0, height = 0;
    int32_t savedWidth = 0, savedHeight = 0;
};
ApplicationSurfaceState& ApplicationSurface_State();

// What the block needs of layers that install their own routines. Each field
// holds a default until its layer replaces it.
struct PlatformServices {
    // Graphics: the back buffer's size, whether the device is ready, and the
    // re-application of the GUI projection.
    void (*backBufferSize)(int32_t* width, int32_t* height);
    bool (*graphicsReady)();
    void (*applyGuiProjection)();
    // The application surface's rectangle in the window.
    void (*drawRect)(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
    // The graphics adapter's facts into an os_get_info map.
    void (*adapterInfo)(int32_t map);
    // The data file's configuration name (null: none).
    const char* (*configName)();
    // The id the next asynchronous request will take.
    int32_t (*asyncRequestCounter)();
    // Release mode's other switches (debug checks, vertex builders).
    void (*setReleaseMode)(bool release);
    // Input recording and playback.
    void (*inputPlaybackLoad)(const char* file);
    void (*inputRecordStart)(int32_t number);
    void (*inputRecordSave)(const char* file);
};
extern PlatformServices g_PlatformServices;
// Every field back to its default (tests).
void PlatformServices_Reset();

// ---- the pause event -----------------------------------------------------------------------------
// The window was deactivated in favour of another program.
void Platform_RequestPauseEvent();
// Once per frame: a pending request pauses for this frame; a pause ends the frame after.
void Platform_UpdatePauseEvent();
int32_t Platform_GetOSType();

// ---- cloud results -------------------------------------------------------------------------------
struct CloudResult {
    int32_t id = 0;
    int32_t status = 0;
    const char* buffer = nullptr; // description, then data from `offset`
    int32_t size = 0;
    int32_t offset = 0;
};
// Builds the Cloud event's map into *map and answers the event code 67.
int32_t Cloud_OnResult(const CloudResult& result, int32_t* map);

// Registers the block, then the names of other platforms it carries.
void Vuvo_Functions_Init();
// os_type, os_device, os_version, os_browser, browser_width, browser_height.
void Vuvo_Functions_RegisterVariables();

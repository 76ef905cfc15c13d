// The platform builtin block: the application surface and GUI layer, pointer
// devices and virtual keys, the operating system's facts, URLs, cloud saves,
// analytics, release mode, input recording and the hash and Base64 builtins
// (the video rows that follow it in "Vuvo.." are the video player's, then the
// names of other platforms); also the pause event behind os_is_paused and the
// window-to-GUI point transform.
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

// The application surface: kept here for the platform block's builtins and
// application_surface; the renderer reads and updates it.
struct ApplicationSurfaceState {
    int32_t id = -1; // the surface's id; none is negative (0xFEEEDEAD or -1)
    bool on = true;
    bool autoDraw = true;
    int32_t width = 0, height = 0;
    int32_t savedWidth = 0, savedHeight = 0;
    // Application-surface pixels per view-port unit, as the renderer's view
    // update last set them (ports that do not fill the surface are scaled
    // up to it); the pointer mapping divides by them.
    float displayScaleX = 1.0f, displayScaleY = 1.0f;
};
ApplicationSurfaceState& ApplicationSurface_State();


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

// Registers the block in two parts of "Vuvo..": the application surface and
// display rows, then (after the input layer's device rows) the system rows.
void Vuvo_Functions_Init();
void Vuvo_Functions_InitSystem();
// Binds the platform block's builtin variables (os_, browser_) and application_surface.
void Vuvo_Functions_RegisterVariables();

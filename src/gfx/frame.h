// The frame layer between the frame tick, the renderer and the device: the
// start and end of a graphics frame, the display reset, the viewport, the
// drawing-area size, the default 2D view, and the view area and visible
// bounds derived from the view and projection matrices, with the six
// frustum planes.
//
// Invariants:
// - The visible bounds always cover the view area (rotated areas by their
//   axis-aligned box).
// - The frustum planes are recomputed only after a matrix change or a clear.
// - Main thread only.
#pragma once

#include <cstdint>

struct RValue;

struct GR_ViewArea {
    float x, y, width, height, angle;
};
struct GR_VisibleBounds {
    float left, top, right, bottom;
};

// The frame tick's calls, which reach it through the routines GFX_Register installs.
bool GR_BeginFrame();
bool GR_EndFrame(bool present);
bool GR_ResetDisplay();
void Window_ApplyPendingSize();
// The window-size request of the window code: pending client size, position
// kept. -1 x -1 (a window without a client area) pends no size: the reset
// keeps the display's own.
void GFX_RequestWindowSize(int32_t width, int32_t height);

void GR_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void GR_GetViewport(int32_t out[4]);
void GR_SetDisplaySize(int32_t width, int32_t height);
void GR_GetDrawingAreaSize(int32_t* width, int32_t* height);
void GR_StoreDrawingAreaSize(int32_t width, int32_t height);
bool GR_GetPixel(int32_t x, int32_t y, RValue* out);
void GR_SetDefaultView(float x, float y, float width, float height, float angle);
void GR_SetViewBounds(float x, float y, float width, float height, float angle);
void GR_DeriveViewArea(const float* view, const float* projection, const float* inverseView,
                       const float* inverseViewProjection);
const float* GR_GetFrustumPlanes(); // 6 planes of 4 floats
// Whether a sphere, placed by the current world matrix (its radius scaled by
// the matrix's longest axis), reaches inside every frustum plane.
bool GR_SphereInView(float x, float y, float z, float radius);
const GR_ViewArea& GR_GetViewArea();
const GR_VisibleBounds& GR_GetVisibleBounds();
int64_t GR_PresentCost();
// Whether the projection last set by the default view is orthographic (near 1, far 32000).
bool GR_ProjectionIsDefaultOrtho();

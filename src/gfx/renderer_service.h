// What the graphics layer asks of the renderer: the 2D region view a surface
// target starts with and a pop puts back, the renderer's draw-all and
// GUI-pass flags that the surface stack saves and reads, and the port scale
// factors a filter's scissor follows.
//
// Declared here because gfx (the surface stack) is the lowest area that calls
// it; installed whole by the renderer (Draw_Register). The defaults show the
// region with the device's default view and hold no flags.
#pragma once

#include "core/seams.h"

class CCamera;

struct RendererService {
    // GR_SetRegionCamera: the default camera shows the region and is active.
    void (*setRegionCamera)(float x, float y, float width, float height, float angle);
    // GR_ApplyRegionToCamera: a camera (or none) shows the region.
    void (*applyRegionToCamera)(float x, float y, float width, float height, float angle, CCamera* camera);
    // The draw-everything flag (tilemaps not culled), saved in each stack entry.
    bool (*drawAll)();
    void (*setDrawAll)(bool on);
    // Whether the GUI pass runs: its last pop restores the GUI projection.
    bool (*inGUIPass)();
    // The renderer's horizontal and vertical port scale factors (1, 1 unless it scales the ports).
    void (*viewPortScale)(float* x, float* y);
};
HV_SERVICE_DECLARE(RendererService);

// The frame renderer: one complete frame of the current room per frame step.
// GR_RenderFrame makes, resizes or frees the application surface, runs the
// pre-draw pass, draws each visible view (or the room once without views)
// with draw begin, the layer walk and draw end, runs post-draw, checks the
// surface stack, copies the application surface onto the back buffer
// (letterboxed when the game keeps its aspect ratio), runs the GUI pass in
// GUI coordinates and draws the cursor sprite at the mouse. Also the event passes, the layer bracket around each
// layer, the view update and the GUI transform.
//
// Invariants:
// - A frame that ends with surfaces left on the stack is reported once, the
//   leftover entries are popped back to the application surface's base (so
//   the next frame is normal) and the rest of that frame (the copy to the
//   back buffer, the GUI pass, the cursor) does not run.
// - While no layer script has run, an event pass that exactly one object
//   with exactly one instance handles visits only that instance's layer.
// - A client area or application surface of size 0 gives a GUI transform of
//   scale 1 and no letterbox arithmetic by 0; a view or port that is NaN or
//   infinite draws nothing.
// - Draw events are performed through PerformEventSafe; the instance list of
//   a layer is taken as ids before any event runs, and each id is looked up
//   again before its event, so events that destroy or move instances never
//   make the walk read a freed one.
// - Main thread only.
#pragma once

#include <cstdint>

class CCamera;
class CRoom;
struct CLayer;

struct RendererState {
    bool appSurfaceWasEnabled = true;
    bool appSurfaceResizePending = false;
    int32_t appSurfaceResizeWidth = 0, appSurfaceResizeHeight = 0;
    int32_t appSurfaceCreatedWidth = 0, appSurfaceCreatedHeight = 0;
    float viewPortScaleX = 1.0f, viewPortScaleY = 1.0f;
    float visibleRect[4] = {0, 0, 0, 0}; // left, top, right, bottom
    int64_t renderWaitMicroseconds = 0;
    bool drawAll = false;   // tilemaps are not culled (saved in each surface-stack entry)
    bool inGUIPass = false; // the GUI pass runs
};
RendererState& Renderer_State();

// Points the default camera at a 2D region and makes it active; answers the
// camera that was active before.
CCamera* GR_SetRegionCamera(float x, float y, float width, float height, float angle);
// Gives a camera (nothing for none) the view and projection of a region; 2D
// cameras through a cache of the 16 regions used last.
void GR_ApplyRegionToCamera(float x, float y, float width, float height, float angle, CCamera* camera);
// The renderer service of the surface stack (gfx/renderer_service.h).
void Renderer_InstallService();

// The frame (the drawing service's renderFrame).
void GR_RenderFrame();
// Camera follow, view mapping for the pointer, the view-port scales.
void GR_UpdateViews();
// One view (or the room without views) over the visible rectangle.
void GR_ViewPass(const float rect[4]);
// One draw event to the instances in layer order whose layer meets the mask.
void GR_DrawEventPass(const float rect[4], int32_t type, int32_t subtype, int32_t mask);
// The pre-draw pass; clears the display right before the first event when
// asked, and answers whether it cleared.
bool GR_PreDrawPass(const float rect[4], int32_t type, int32_t subtype, bool clear);

// The layer's effect (when its fx is active) gets the named method with the
// layer id, under the pass's event type and subtype.
void GR_LayerEffectEvent(CLayer* layer, const char* method, int32_t type, int32_t subtype);
// The layer bracket around a layer: view state (viewport and active camera,
// put back at the end) and depth when asked, the effect's "layer_begin" and
// "layer_end", the layer's shader, its scripts.
// The view state of a "gui_layer" layer (kind 2), drawn in a view's pass in
// screen space: saved with the active camera (whose begin script runs and
// whose matrices apply), then the view's scaled port as viewport and a
// camera showing (0, 0) to its size; put back after the layer. Other kinds
// change nothing.
void Renderer_LayerSaveViewState(CLayer* layer);
void Renderer_LayerRestoreViewState(CLayer* layer);
void Renderer_LayerBegin(CLayer* layer, int32_t type, int32_t subtype, bool scripts, bool depth);
void Renderer_LayerEnd(CLayer* layer, int32_t type, int32_t subtype, bool scripts, bool depth);

struct GuiTransform {
    float view[16];
    float inverse[16];
    float xscale, yscale, xoffset, yoffset;
};
// The GUI transform of a back buffer of w x h.
void GR_BuildGUITransform(int32_t w, int32_t h, GuiTransform* out);
// The GUI view (and the visible rectangle), with projection and viewport too.
void GR_SetGUIProjection();
void GR_RestoreGUIProjection();
// Copies a surface onto the current target, stretched over the rectangle (or
// the largest part of it with the surface's aspect ratio, centred).
void GR_DrawAppSurface(int32_t id, float x, float y, float width, float height, bool keepAspect, bool resetStates);
// A surface_resize of the application surface waits for the next frame.
void Renderer_RequestAppSurfaceResize(int32_t width, int32_t height);
// At room start: the size of the room's port area (or the room) becomes the
// drawing area's size when it differs from the application surface's.
void GR_SizeAppSurfaceToRoom(CRoom* room);
// Back to the state before the first frame (tests).
void Renderer_Reset();

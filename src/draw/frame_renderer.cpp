/*
 * Draws one frame from the pre-draw event to the cursor sprite. GR_RenderFrame sets the order: the
 * application surface is brought up to date, the views draw into it, it is copied to the back
 * buffer and the GUI passes follow. Each event pass goes through EventWalk, which brackets the
 * instances of a layer with Renderer_LayerBegin and Renderer_LayerEnd. The passes share
 * s_renderer, above all the visible rectangle and the port scales, so steps that change these put
 * them back or set them anew. Events run scripts that can remove layers and instances, so both are
 * held by id across events and looked up again.
 */
#include "draw/frame_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "builtins/platform_builtins.h"
#include "builtins/window_service.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/matrix.h"
#include "draw/layer_drawing.h"
#include "draw/primitives.h"
#include "gfx/display.h"
#include "gfx/draw_helpers.h"
#include "gfx/effect_instance.h"
#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "gfx/render_state.h"
#include "gfx/renderer_service.h"
#include "gfx/shader_resource.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "gfx/texture_page.h"
#include "gfx/vertex_batch.h"
#include "io/window.h"
#include "io/window_ops.h"
#include "io/pointer_map.h"
#include "platform/clock.h"
#include "io/input_state.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/event_lists.h"
#include "runner/frame_step.h"
#include "runner/frame_tick.h"
#include "runner/object_table.h"
#include "runner/game_header.h"
#include "runner/program_entry.h"
#include "runner/profiler.h"
#include "runner/game_state.h"
#include "draw/sprite_draw.h"
#include "world/sprites.h"
#include "world/camera.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/layer_builtins.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/view_ports.h"

namespace {

RendererState s_renderer;

// The region cache: a 2D camera's record for a region, with the frame it was last used in.
constexpr int32_t kRegionCacheSize = 16;
struct RegionCacheEntry {
    // These five values are the key SameRegion compares; the matrices are what a hit copies out.
    float x = 0, y = 0, width = 0, height = 0, angle = 0;
    float proj[16], view[16], viewProj[16], invProj[16], invView[16], invViewProj[16];
    int64_t lastUsed = -1; // -1: empty
};
std::array<RegionCacheEntry, kRegionCacheSize> s_regionCache;

// The tolerance is absolute. Neighbouring floats from 128 upwards lie more than 0.00001 apart, so
// there only equal values match, while near 0 tiny rounding differences are forgiven. A NaN fails
// its comparison, so such a region never hits the cache.
bool SameRegion(const RegionCacheEntry& c, float x, float y, float w, float h, float angle)
{
    const double e = 0.00001;
    return std::fabs(c.height - h) <= e && std::fabs(c.width - w) <= e && std::fabs(c.x - x) <= e &&
           std::fabs(c.y - y) <= e && std::fabs(c.angle - angle) <= e;
}

// The six matrices of a camera's record (the camera and the entry name them alike).
template <typename From, typename To>
void CopyMatrices(const From& from, To& to)
{
    // The sizes are taken from the destination, so both types must hold these members as real
    // arrays of 16 floats; with a pointer member sizeof would give the size of the pointer.
    std::memcpy(to.proj, from.proj, sizeof to.proj);
    std::memcpy(to.view, from.view, sizeof to.view);
    std::memcpy(to.viewProj, from.viewProj, sizeof to.viewProj);
    std::memcpy(to.invProj, from.invProj, sizeof to.invProj);
    std::memcpy(to.invView, from.invView, sizeof to.invView);
    std::memcpy(to.invViewProj, from.invViewProj, sizeof to.invViewProj);
}

// The camera's record into the entry, or back.
void CopyRecord(const CCamera& from, RegionCacheEntry& to)
{
    to.x = from.viewX, to.y = from.viewY, to.width = from.viewWidth, to.height = from.viewHeight;
    to.angle = from.angle;
    CopyMatrices(from, to);
}
void CopyRecord(const RegionCacheEntry& from, CCamera& to)
{
    to.viewX = from.x, to.viewY = from.y, to.viewWidth = from.width, to.viewHeight = from.height;
    to.angle = from.angle;
    CopyMatrices(from, to);
    // The copied matrices already belong to the copied rectangle, so the flag is cleared together
    // with them.
    to.dirty = false;
}
// Negative as an int32_t, so a test for id >= 0 also excludes it.
constexpr int32_t kNoAppSurface = int32_t(0xFEEEDEAD);
// Masks are tested as layer->kind & mask: 3 admits kinds with bit 1 or 2, 4 admits those with bit
// 4. The two share no bit, so a kind of a single bit takes part under just one of them.
constexpr int32_t kMaskOrdinary = 3, kMaskGuiGui = 4;


bool AppSurfaceValid(int32_t id) { return id >= 0 && GR_Surface_IsValid(id); }

// The argument may be s_renderer.visibleRect itself, as when ActiveCameraPass starts GR_ViewPass;
// each element is then copied onto itself, which changes nothing.
void SetVisible(const float rect[4])
{
    for (int i = 0; i < 4; ++i) s_renderer.visibleRect[i] = rect[i];
}

bool Finite4(float a, float b, float c, float d)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// A script value of a viewport to an integer, NaN and overflow kept out.
int32_t PortInt(double v)
{
    // The negated comparison also catches NaN, which becomes 0. The limits matter because
    // converting an out-of-range double to an integer is undefined: 1e12 gives INT32_MAX, while
    // 640.9 is cut to 640.
    if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
    return v < 2147483647.0 ? int32_t(v) : INT32_MAX;
}

// Asked right before each event, not once for the whole pass, so an instance that an earlier event
// hid or destroyed is left out. Null is accepted, because a lookup by id can fail.
bool InstanceDrawable(const CInstance* inst, int32_t type, int32_t subtype)
{
    if (!inst || !(inst->instanceFlags & INSTANCE_FLAG_VISIBLE)) return false;
    if (inst->instanceFlags & (INSTANCE_FLAGS_GONE | INSTANCE_FLAG_DESTROY_DONE)) return false;
    CObject* object = Object_FindByIndex(inst->objectIndex);
    return object && object->HasEvent(type, subtype);
}

// Carries the clear through a pre-draw walk: pending says that one was asked for, done that it has
// happened. GR_PreDrawPass returns done, which tells its caller whether the clear is still owed.
struct PreDrawClear {
    bool pending;
    bool done;
};

// The event to one instance, with the pre-draw pass's clear right before the first.
void PerformDrawEvent(CInstance* inst, int32_t type, int32_t subtype, PreDrawClear* clear)
{
    if (clear && clear->pending && !clear->done) {
        Draw_Clear(Window_GetColour());
        clear->done = true;
    }
    PerformEventSafe(inst, inst, type, subtype);
}

// While no layer script has run: when exactly one object handles the event and
// it has exactly one instance, only that instance's layer is bracketed (no
// layer scripts but pre-draw's, no mask test for pre-draw). Answers whether
// the pass is done (also when no object handles the event).
bool SingleInstancePass(CRoom* room, int32_t type, int32_t subtype, int32_t mask, bool pre, PreDrawClear* clear)
{
    const int32_t objects = ObjectLists_Count(type, subtype);
    // With no handler the whole walk is skipped, layer scripts included, and a requested clear
    // stays undone for GR_RenderFrame to make up.
    if (objects == 0) return true;
    if (objects != 1) return false;
    const ObjectInfo* object = ObjectInfo_Find(ObjectLists_Items(type, subtype)[0]);
    if (!object || object->instanceCount != 1 || !object->first) return false;
    CInstance* inst = object->first->instance;
    // The only instance cannot take the event, so nothing remains to be walked and the pass counts
    // as done.
    if (!inst || (inst->instanceFlags & (INSTANCE_FLAGS_GONE | INSTANCE_FLAG_DESTROY_DONE))) return true;
    CLayer* layer = CLayerManager::GetLayerFromID(room, inst->layer_id);
    if (!layer || !layer->visible || (!pre && (layer->kind & mask) == 0)) return true;
    // The event may remove the layer, so its id is kept and the pointer is looked up again before
    // the layer is ended.
    const int32_t layerId = layer->id;
    // The layer's depth is set only for an instance that is drawn.
    if (!pre) Renderer_LayerSaveViewState(layer);
    // Called with depth false: outside pre-draw the view state has already been saved above and
    // the depth is set below. Renderer_LayerEnd still gets !pre, so the saved state is restored.
    Renderer_LayerBegin(layer, type, subtype, pre, false);
    if (InstanceDrawable(inst, type, subtype)) {
        if (!pre) Draw_SetLayerDepth(g_ForceDrawDepth ? g_ForcedDrawDepth : float(layer->depth));
        PerformDrawEvent(inst, type, subtype, clear);
    }
    if (CLayer* again = CLayerManager::GetLayerFromID(room, layerId)) Renderer_LayerEnd(again, type, subtype, pre, !pre);
    return true;
}

// The walk of one event over the room's layers; with a clear, the display is
// cleared right before the first event.
void EventWalk(int32_t type, int32_t subtype, int32_t mask, bool pre, PreDrawClear* clear)
{
    CRoom* room = Room_Current();
    if (!room) return;
    if (Layer_DummyInstance() == nullptr && SingleInstancePass(room, type, subtype, mask, pre, clear)) return;
    // Pre-draw runs layer scripts in any case; the other events do so only once the dummy instance
    // exists.
    const bool scripts = pre || Layer_DummyInstance() != nullptr;
    // The entries live in one shared vector in which this walk begins at scope.Start(). The loop
    // reads the size anew on each turn and addresses entries by index, since an append may move
    // the storage.
    std::vector<LayerWalkEntry>& walk = LayerWalk_Entries();
    const LayerWalkScope scope(room, pre ? 0 : mask, true);
    int32_t open = -1;
    for (size_t i = scope.Start(); i < walk.size(); ++i) {
        const LayerWalkEntry e = walk[i]; // a copy: events may append
        if (e.kind == LayerWalkKind::Layer) {
            // A new layer entry closes the layer before it. The lookup by id skips the end when an
            // event has removed that layer.
            if (CLayer* layer = CLayerManager::GetLayerFromID(room, open)) Renderer_LayerEnd(layer, type, subtype, scripts, !pre);
            open = e.id;
            if (CLayer* layer = CLayerManager::GetLayerFromID(room, open))
                Renderer_LayerBegin(layer, type, subtype, scripts, !pre);
            continue;
        }
        CInstance* inst = Instance_FindById(e.id);
        if (InstanceDrawable(inst, type, subtype)) PerformDrawEvent(inst, type, subtype, clear);
    }
    // No further layer entry follows the last layer, so it is closed here.
    if (CLayer* layer = CLayerManager::GetLayerFromID(room, open)) Renderer_LayerEnd(layer, type, subtype, scripts, !pre);
}

void ClearViewBackground(CRoom* room)
{
    // Bit 2 or bit 1 is enough to go on, and the call below adds 6 in either case: showColour
    // alone gives 1 | 6 = 7, clearDisplayBuffer alone 2 | 6 = 6. With neither setting nothing is
    // cleared.
    uint32_t flags = (room->clearDisplayBuffer ? 2u : 0u) | (room->showColour ? 1u : 0u);
    if (flags == 0) return;
    const int64_t start = Timing_Microseconds();
    // The room colour is cut to 24 bits and made opaque, so 0x123456 becomes 0xFF123456.
    const uint32_t colour = room->showColour ? (room->colour & 0xFFFFFF) | 0xFF000000u : 0;
    // Vertices already queued must be drawn before the clear, otherwise they would appear on top
    // of it.
    GR_VertexBatch_Flush();
    GR_Clear(colour, 1.0f, 0, flags | 6);
    s_renderer.renderWaitMicroseconds += Timing_Microseconds() - start;
}

// The GUI view, its inverse for pointer mapping and the visible GUI rectangle.
void ApplyGuiView(int32_t w, int32_t h)
{
    GuiTransform t;
    GR_BuildGUITransform(w, h, &t);
    GR_Matrix_Set(MATRIX_VIEW, t.view);
    GUI_SetWindowToGuiMatrix(t.inverse);
    // Solves the view transform for the window's edges, measured from its centre, and rounds
    // outwards so that partly visible units count. With w 1280, scale 2 and offset -640, left is
    // (-640 + 640) / 2 = 0 and right (640 + 640) / 2 = 640.
    const float rect[4] = {std::floor((-w / 2.0f - t.xoffset) / t.xscale), std::floor((-h / 2.0f - t.yoffset) / t.yscale),
                           std::ceil((w / 2.0f - t.xoffset) / t.xscale), std::ceil((h / 2.0f - t.yoffset) / t.yscale)};
    SetVisible(rect);
    GR_SetViewBounds(rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1], 0);
}

void GuiProjection(int32_t w, int32_t h)
{
    GR_SetViewport(0, 0, w, h);
    float projection[16];
    // The negative height flips the y axis. The depth range of 1 to 32000 contains the 16000 at
    // which GR_BuildGUITransform places the GUI.
    Matrix_BuildOrthographic(projection, float(w), -float(h), 1.0f, 32000.0f);
    GR_Matrix_Set(MATRIX_PROJECTION, projection);
    ApplyGuiView(w, h);
}

// Runs before anything is drawn and brings the surface in line with app.on. While it is on, a
// missing surface is created and a requested resize carried out; while it is off, the surface is
// freed and the size follows the back buffer.
void ApplicationSurfaceStep(int32_t W, int32_t H)
{
    ApplicationSurfaceState& app = ApplicationSurface_State();
    if (app.on) {
        // Only the change from off to on takes the saved size back, and only when both sides are
        // positive. While the surface was off, app.width and app.height held the back buffer's
        // size.
        if (!s_renderer.appSurfaceWasEnabled && app.savedWidth > 0 && app.savedHeight > 0) {
            app.width = app.savedWidth;
            app.height = app.savedHeight;
        }
        if (!AppSurfaceValid(app.id)) {
            // Each side falls back to the back buffer on its own when it has no positive size.
            const int32_t width = app.width > 0 ? app.width : W, height = app.height > 0 ? app.height : H;
            app.id = -1;
            app.id = GR_Surface_Create(width, height, -1, 6);
            if (app.id >= 0) {
                app.width = width;
                app.height = height;
            } else {
                app.width = app.height = 1;
            }
            s_renderer.appSurfaceCreatedWidth = app.width;
            s_renderer.appSurfaceCreatedHeight = app.height;
        }
        // The request stays pending while there is no surface or the surface is off, and is served
        // in the first frame that has one.
        if (s_renderer.appSurfaceResizePending && app.id >= 0) {
            s_renderer.appSurfaceResizePending = false;
            const int32_t oldWidth = app.width, oldHeight = app.height;
            // A failed remake keeps the old surface (at its old size).
            if (!GR_Surface_Resize(app.id, s_renderer.appSurfaceResizeWidth, s_renderer.appSurfaceResizeHeight)) {
                app.id = GR_Surface_Create(oldWidth, oldHeight, -1, 6);
                app.width = app.id >= 0 ? oldWidth : 1;
                app.height = app.id >= 0 ? oldHeight : 1;
            }
        }
    } else {
        // Without the surface the views draw straight into the back buffer, so the view scales and
        // viewports that are worked out from app.width and app.height must use its size.
        app.width = W;
        app.height = H;
        if (AppSurfaceValid(app.id)) {
            GR_Surface_Free(app.id, true);
            app.id = kNoAppSurface;
        }
    }
    // Also read by GR_RenderFrame as its answer for the whole frame, so a script that switches
    // app.on during the frame takes effect at the next one.
    s_renderer.appSurfaceWasEnabled = app.on;
}

// The active camera's begin script and matrices, the visible rectangle they
// give (without an active camera only when `regionWithoutCamera`: the region
// camera set it up), then the view pass.
void ActiveCameraPass(bool regionWithoutCamera)
{
    CCamera* active = CCameraManager::GetActiveCamera();
    if (active) {
        active->RunBeginScript();
        active->ApplyMatrices();
    }
    if (active || regionWithoutCamera) {
        // Read only after the begin script and the matrices, since both can change what the camera
        // shows.
        const GR_VisibleBounds& b = GR_GetVisibleBounds();
        const float rect[4] = {b.left, b.top, b.right, b.bottom};
        SetVisible(rect);
    }
    GR_ViewPass(s_renderer.visibleRect);
}

// Draws one view through its camera, into the view's own surface when that is valid and otherwise
// into the current target. The camera is active during the pass and is deselected afterwards.
void DrawView(CRoom* room, int32_t i)
{
    CRoomView& view = room->views[i];
    // Set before the visibility test, so hidden views move the index as well; GR_RenderFrame puts
    // it back to 0 at its end.
    g_ViewCurrent = i;
    if (!view.visible) return;
    const float scaleX = s_renderer.viewPortScaleX, scaleY = s_renderer.viewPortScaleY;
    bool ownTarget = false;
    int32_t viewport[4];
    if (view.surfaceId != -1 && GR_Surface_IsValid(view.surfaceId)) {
        GR_VertexBatch_Flush();
        CCameraManager::SetActiveCamera(view.cameraId);
        // Remembers whether the push worked, so that the pop below is only made for a target that
        // was really pushed.
        ownTarget = GR_Surface_PushTarget(0, view.surfaceId, -1);
        viewport[0] = viewport[1] = 0;
        viewport[2] = GR_Surface_GetWidth(view.surfaceId);
        viewport[3] = GR_Surface_GetHeight(view.surfaceId);
    } else {
        // Ports are given in units of the whole port area and scaled to the target: with a scale
        // of 2, a port at 320 of width 640 becomes a viewport at 640 of width 1280. A view with
        // its own surface fills that surface and ignores the scales.
        viewport[0] = PortInt(double(view.portX) * scaleX);
        viewport[1] = PortInt(double(view.portY) * scaleY);
        viewport[2] = PortInt(double(view.portWidth) * scaleX);
        viewport[3] = PortInt(double(view.portHeight) * scaleY);
    }
    CCamera* camera = CCameraManager::GetCamera(view.cameraId);
    // A NaN or infinite camera rectangle skips the drawing but not the clean-up below, so the
    // target is still popped. A view without a camera passes the test and draws with whatever was
    // visible before.
    const bool usable = !camera || Finite4(camera->viewX, camera->viewY, camera->viewWidth, camera->viewHeight);
    if (usable && viewport[2] > 0 && viewport[3] > 0) {
        GR_SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        CCameraManager::SetActiveCamera(view.cameraId);
        ActiveCameraPass(false);
        // Events of the pass may have selected another camera, so the view's own is made active
        // again before its end script runs.
        CCameraManager::SetActiveCamera(view.cameraId);
        if (CCamera* active = CCameraManager::GetActiveCamera()) active->RunEndScript();
        CCameraManager::SetActiveCamera(-1);
    }
    if (ownTarget) GR_Surface_PopTarget();
    // Puts back the scales the view started with, so that the next view computes its port from the
    // same values.
    s_renderer.viewPortScaleX = scaleX;
    s_renderer.viewPortScaleY = scaleY;
}

// Shows the whole room as a single view over the full target, using the region camera in place of
// a view camera. The camera is looked up again after the pass, because events have run in between,
// and then gets its end script.
void DrawRoomWithoutViews(CRoom* room)
{
    g_ViewCurrent = 0;
    GR_VertexBatch_Flush();
    const ApplicationSurfaceState& app = ApplicationSurface_State();
    GR_SetViewport(0, 0, app.width, app.height);
    GR_SetRegionCamera(0, 0, float(room->width), float(room->height), 0);
    ActiveCameraPass(true);
    CCamera* camera = CCameraManager::GetCamera(CCameraManager::DefaultCameraId());
    if (!camera) camera = CCameraManager::GetDefaultCamera();
    if (camera) camera->RunEndScript();
    CCameraManager::SetActiveCamera(-1);
}

// The surfaces scripts left on the stack: back to the application surface's
// base so the next frames draw where they should, then the error leaves the
// frame (the frame step reports it; while errors are suppressed the rest of
// the frame is skipped all the same). False when the stack was not balanced.
bool CheckSurfaceStackBalance()
{
    const int32_t depth = GR_Surface_StackCount();
    if (depth == 0) return true;
    char text[160];
    std::snprintf(text, sizeof text,
                  "Unbalanced surface stack. You MUST use surface_reset_target() for each set. {%d}\n", depth);
    // The stack is unwound before the report, since the error can leave this function. The break
    // keeps a pop that fails from looping forever.
    while (GR_Surface_StackCount() > 0)
        if (!GR_Surface_PopTarget()) break;
    Runtime_ReportErrorText(text);
    return false;
}

} // namespace

RendererState& Renderer_State() { return s_renderer; }

// Points the default camera at the region and makes it active, which overwrites the view that
// camera had. The camera that was active before is returned, so a caller can select it again; it
// is null when there was none.
CCamera* GR_SetRegionCamera(float x, float y, float width, float height, float angle)
{
    CCamera* previous = CCameraManager::GetActiveCamera();
    CCamera* camera = CCameraManager::GetCamera(CCameraManager::DefaultCameraId());
    if (!camera) camera = CCameraManager::GetDefaultCamera();
    GR_ApplyRegionToCamera(x, y, width, height, angle, camera);
    if (camera) CCameraManager::SetActiveCamera(camera->GetID());
    return previous;
}

// Sets a camera to show the given rectangle. A camera that is not 2D gets a perspective view built
// each time; a 2D one goes through the region cache, so a repeated region is copied back and not
// rebuilt.
void GR_ApplyRegionToCamera(float x, float y, float width, float height, float angle, CCamera* camera)
{
    if (!camera) return;
    if (!camera->Is2D()) {
        const float cx = x + width / 2, cy = y + height / 2;
        // The eye stands a width away from the z = 0 plane and the near plane, at distance 1, is 1
        // wide, so the region exactly fills the view there. For 640 by 360 the near plane is 1 by
        // 0.5625, which grows to 640 by 360 at distance 640.
        const float eye[3] = {cx, cy, -width}, target[3] = {cx, cy, 0};
        // Degrees to radians with the sign turned: angle 0 gives the up vector (0, 1, 0), angle 90
        // gives (-1, 0, 0).
        const float a = -angle * 3.1415927f / 180.0f;
        const float up[3] = {std::sin(a), std::cos(a), 0};
        float view[16], projection[16];
        Matrix_BuildLookAt(view, eye, target, up);
        Matrix_BuildPerspective(projection, 1.0f, -height / width, 1.0f, 32000.0f);
        camera->SetViewMat(view);
        camera->SetProjMat(projection);
        camera->ApplyMatrices();
        GR_SetViewBounds(x, y, width, height, angle);
        return;
    }
    const int64_t frame = int64_t(g_FrameTiming.tickCounter);
    for (RegionCacheEntry& e : s_regionCache)
        if (e.lastUsed != -1 && SameRegion(e, x, y, width, height, angle)) {
            // Marks the entry as recently used, which keeps regions that are drawn every frame
            // from being replaced.
            e.lastUsed = frame;
            CopyRecord(e, *camera);
            camera->ApplyMatrices();
            return;
        }
    camera->SetViewRect(x, y, width, height, angle);
    camera->BuildMatrices(x + width / 2, y + height / 2);
    camera->ApplyMatrices();
    // Into the first empty entry, else the one used longest ago.
    RegionCacheEntry* slot = &s_regionCache[0];
    for (RegionCacheEntry& e : s_regionCache) {
        if (e.lastUsed == -1) {
            slot = &e;
            break;
        }
        // The strict comparison keeps the earlier entry on a tie: with ticks 7, 5, 5 the second is
        // chosen. If every entry was used in the current tick, the first one is replaced.
        if (e.lastUsed < slot->lastUsed) slot = &e;
    }
    // Copied only after the matrices have been built, so a later hit finds a complete record.
    CopyRecord(*camera, *slot);
    slot->lastUsed = frame;
}

// Hands out access to the renderer as a table of functions, so callers need not know this module.
// The region camera is wrapped in a lambda because the service drops the previous camera that
// GR_SetRegionCamera returns.
void Renderer_InstallService()
{
    RendererService_Install(RendererService{
    .setRegionCamera = [](float x, float y, float w, float h, float angle) { GR_SetRegionCamera(x, y, w, h, angle); },
    .applyRegionToCamera = &GR_ApplyRegionToCamera,
    .drawAll = [] { return s_renderer.drawAll; },
    .setDrawAll = [](bool on) { s_renderer.drawAll = on; },
    .inGUIPass = [] { return s_renderer.inGUIPass; },
    .viewPortScale = [](float* x, float* y) { *x = s_renderer.viewPortScaleX, *y = s_renderer.viewPortScaleY; },
    });
}

// Derives the working size from the room, or with views on from the right and bottom edges of the
// visible ports. Ports of 640 by 360 at x 0 and x 640 give 1280 by 360.
void GR_SizeAppSurfaceToRoom(CRoom* room)
{
    if (!room) return;
    int32_t width = room->width, height = room->height;
    if (room->viewsEnabled) {
        // Starts at 8 by 8, which is also the result when no view is visible.
        width = height = 8;
        for (const CRoomView& view : room->views) {
            if (!view.visible) continue;
            // Position and width are added in 64 bits and then capped, because the 32-bit sum of a
            // large port could overflow.
            width = std::max<int32_t>(width, int32_t(std::min<int64_t>(int64_t(view.portX) + view.portWidth, INT32_MAX)));
            height = std::max<int32_t>(height, int32_t(std::min<int64_t>(int64_t(view.portY) + view.portHeight, INT32_MAX)));
        }
    }
    // Clamped before the comparison: a port area past the display's largest
    // size that the surface already has leaves the working size alone.
    width = std::min(width, GR_ClientWidth());
    height = std::min(height, GR_ClientHeight());
    if (width != s_renderer.appSurfaceCreatedWidth || height != s_renderer.appSurfaceCreatedHeight)
        GR_SetDisplaySize(width, height);
}

// Calls the named method on the layer's effect with the layer id as its only argument; a layer
// without an active effect does nothing. The scope object holds the event type for the duration of
// the call.
void GR_LayerEffectEvent(CLayer* layer, const char* method, int32_t type, int32_t subtype)
{
    VVObjectBase* target = layer->fxActive ? EffectInstance_GetTarget(&layer->fx) : nullptr;
    if (!target) return;
    const LayerPassEventScope event(type, subtype);
    RValue id;
    RValue_InitInt32(&id, layer->id);
    Struct_CallNamedMethod(target, method, 1, &id);
}

// Puts a GUI layer into screen space; other kinds return untouched. The viewport and camera are
// saved first, so Renderer_LayerRestoreViewState also works after the early return below. With a
// port of 320 by 180 and a scale of 2, the viewport and the region are both 640 by 360, one unit
// to a pixel.
void Renderer_LayerSaveViewState(CLayer* layer)
{
    if (!layer || layer->kind != LAYER_KIND_GUI) return;
    GR_GetViewport(layer->savedViewport);
    CCamera* camera = CCameraManager::GetActiveCamera();
    layer->savedCameraId = camera ? camera->GetID() : -1;
    if (camera) {
        camera->RunBeginScript();
        camera->ApplyMatrices();
    }
    const CRoom* room = Room_Current();
    if (!room || g_ViewCurrent < 0 || g_ViewCurrent >= ROOM_VIEW_COUNT) return;
    // The view's port on the target, shown in screen space by the renderer's
    // region camera (the view's own camera keeps its view for the rest).
    const CRoomView& view = room->views[g_ViewCurrent];
    const float sx = s_renderer.viewPortScaleX, sy = s_renderer.viewPortScaleY;
    const float width = float(view.portWidth) * sx, height = float(view.portHeight) * sy;
    GR_SetViewport(int32_t(float(view.portX) * sx), int32_t(float(view.portY) * sy), int32_t(width), int32_t(height));
    GR_SetRegionCamera(0, 0, width, height, 0);
}

// Needs the matching save to have run, as it reads the viewport and camera id kept on the layer.
// The camera's begin script runs here again, so one GUI layer can run it twice.
void Renderer_LayerRestoreViewState(CLayer* layer)
{
    if (!layer || layer->kind != LAYER_KIND_GUI) return;
    const int32_t* saved = layer->savedViewport;
    GR_SetViewport(saved[0], saved[1], saved[2], saved[3]);
    CCameraManager::SetActiveCamera(layer->savedCameraId);
    if (CCamera* camera = CCameraManager::GetActiveCamera()) {
        camera->RunBeginScript();
        camera->ApplyMatrices();
    }
}

// Opens a layer in the order view state, effect, shader, begin script, depth. Later steps rely on
// earlier ones: the begin script already draws with the layer's shader and in its view.
void Renderer_LayerBegin(CLayer* layer, int32_t type, int32_t subtype, bool scripts, bool depth)
{
    if (depth) Renderer_LayerSaveViewState(layer);
    GR_LayerEffectEvent(layer, "layer_begin", type, subtype);
    // As shader_set does: the layer's shader takes effect at once.
    if (layer->shader >= 0) {
        Shader_Set(Shader_FromIndex(layer->shader));
        if (Shader_ChangePending()) Shader_Apply();
    }
    if (scripts) LayerDrawing_RunScript(layer, &layer->beginScript, layer->HasBeginScript(), type, subtype);
    // Set after the begin script, so a depth the script gives the layer counts for its instances.
    if (depth) Draw_SetLayerDepth(g_ForceDrawDepth ? g_ForcedDrawDepth : float(layer->depth));
}

// Undoes Renderer_LayerBegin: the end script still runs under the layer's shader and view, and the
// view state goes back last. The depth argument must agree with whether the state was saved.
void Renderer_LayerEnd(CLayer* layer, int32_t type, int32_t subtype, bool scripts, bool depth)
{
    if (scripts) LayerDrawing_RunScript(layer, &layer->endScript, layer->HasEndScript(), type, subtype);
    // As shader_reset does.
    if (layer->shader >= 0) {
        // Queued vertices belong to the layer's shader and have to be drawn before it is taken
        // off.
        GR_VertexBatch_Flush();
        if (Shader_Requested()) {
            Shader_Set(nullptr);
            if (Shader_ChangePending()) Shader_Apply();
        }
    }
    GR_LayerEffectEvent(layer, "layer_end", type, subtype);
    if (depth) Renderer_LayerRestoreViewState(layer);
}

void GR_DrawEventPass(const float rect[4], int32_t type, int32_t subtype, int32_t mask)
{
    SetVisible(rect);
    EventWalk(type, subtype, mask, false, nullptr);
}

// True only when the clear was made. False means that it was not asked for or that no instance
// received the event, and the caller must then tell these two apart.
bool GR_PreDrawPass(const float rect[4], int32_t type, int32_t subtype, bool clear)
{
    SetVisible(rect);
    PreDrawClear c{clear, false};
    EventWalk(type, subtype, 0, true, &c);
    return c.done;
}

// Clears the background, then runs draw begin, the layers and draw end over one view.
// ActiveCameraPass hands in the shared visible rectangle itself, so there rect follows any change
// made to it during the pass.
void GR_ViewPass(const float rect[4])
{
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_DRAW_THE_ROOM);
    SetVisible(rect);
    if (CRoom* room = Room_Current()) ClearViewBackground(room);
    GR_DrawEventPass(rect, EVENT_DRAW, EVENT_DRAW_BEGIN, kMaskOrdinary);
    Run_FlushDeferred();
    GR_DrawLayers(s_renderer.visibleRect, kMaskOrdinary);
    Run_FlushDeferred();
    GR_DrawEventPass(rect, EVENT_DRAW, EVENT_DRAW_END, kMaskOrdinary);
    Run_FlushDeferred();
}

void GR_UpdateViews()
{
    CRoom* room = Room_Current();
    if (!room) return;
    ViewPorts_Update(room);
    // The ports are updated even with views off, but the scales then stay as the caller left them.
    if (!room->viewsEnabled) return;
    // Starts inside out, so the first published port replaces the extremes; if none is published,
    // right stays below left and the test below is false.
    float left = 999999, top = 999999, right = -999999, bottom = -999999;
    for (int32_t v = 0; v < ROOM_VIEW_COUNT; ++v) {
        const ViewPortEntry* e = ViewPorts_Get(v);
        if (!e || !e->published) continue;
        left = std::min(left, e->portX);
        top = std::min(top, e->portY);
        right = std::max(right, e->portX + e->portWidth);
        bottom = std::max(bottom, e->portY + e->portHeight);
    }
    // The scales stretch the area spanned by the published ports over the target: ports reaching
    // from 0 to 1280 on a surface 1920 wide give 1.5.
    ApplicationSurfaceState& app = ApplicationSurface_State();
    // No visible port (or ports of no size) leave the scales at 1.
    s_renderer.viewPortScaleX = right > left ? float(app.width) / (right - left) : 1.0f;
    s_renderer.viewPortScaleY = bottom > top ? float(app.height) / (bottom - top) : 1.0f;
    app.displayScaleX = s_renderer.viewPortScaleX;
    app.displayScaleY = s_renderer.viewPortScaleY;
}

// Builds the view from GUI units to the centred window space, and the inverse from window pixels
// to GUI units. The scale and offset are returned too, for the visible rectangle in ApplyGuiView.
void GR_BuildGUITransform(int32_t w, int32_t h, GuiTransform* out)
{
    const GuiSettings& gui = GUI_Settings();
    const ApplicationSurfaceState& app = ApplicationSurface_State();
    const bool haveApp = app.id != kNoAppSurface && app.id >= 0;
    // A GUI size that was set wins, a negative one means not set; then comes the application
    // surface and last the given size.
    const float guiW = float(gui.width >= 0 ? gui.width : haveApp ? app.width : w);
    const float guiH = float(gui.height >= 0 ? gui.height : haveApp ? app.height : h);
    int32_t left = 0, top = 0, right = w, bottom = h;
    WindowService_Get().drawRect(&left, &top, &right, &bottom);
    float xs, ys, xo, yo;
    if (gui.maximise) {
        // The origin goes to the top left corner, half a window from the centre, plus the script's
        // offset. A width of 1281 gives -floor(640.5) = -640, so the origin stays on a whole unit.
        xo = -std::floor(w * 0.5f) + (gui.xoffset == kGuiOffsetNotGiven ? 0.0f : gui.xoffset);
        yo = -std::floor(h * 0.5f) + (gui.yoffset == kGuiOffsetNotGiven ? 0.0f : gui.yoffset);
        xs = gui.xscale;
        ys = gui.yscale;
    } else {
        // The GUI is stretched over the drawn rectangle and centred: a rectangle 1280 wide and a
        // GUI of 640 give scale 2 and offset -640.
        xs = float(right - left) / guiW;
        ys = float(bottom - top) / guiH;
        xo = -float(right - left) * 0.5f;
        yo = -float(bottom - top) * 0.5f;
    }
    // A window or GUI of no size (minimised) gives no scale to divide by.
    if (!std::isfinite(xs) || xs == 0) xs = 1;
    if (!std::isfinite(ys) || ys == 0) ys = 1;
    Matrix_Identity(out->view);
    out->view[0] = xs;
    out->view[5] = ys;
    out->view[12] = xo;
    out->view[13] = yo;
    out->view[14] = 16000.0f;
    Matrix_Identity(out->inverse);
    out->inverse[0] = 1 / xs;
    out->inverse[5] = 1 / ys;
    // Undoes scale and offset for coordinates counted from the window's left edge. With w 1280,
    // offset -640 and scale 2 this is 0, so pixel 300 maps to GUI unit 150.
    out->inverse[12] = -(w * 0.5f + xo) / xs;
    out->inverse[13] = -(h * 0.5f + yo) / ys;
    out->inverse[14] = -1;
    out->xscale = xs, out->yscale = ys, out->xoffset = xo, out->yoffset = yo;
}

// Renews the GUI view, the pointer matrix and the visible rectangle but leaves the viewport and
// projection alone; GR_RestoreGUIProjection sets those as well.
void GR_SetGUIProjection()
{
    int32_t w, h;
    GFX_BackBufferSize(&w, &h);
    ApplyGuiView(w, h);
}

void GR_RestoreGUIProjection()
{
    int32_t w, h;
    GFX_BackBufferSize(&w, &h);
    GuiProjection(w, h);
}

void GR_DrawAppSurface(int32_t id, float x, float y, float width, float height, bool keepAspect, bool resetStates)
{
    GR_VertexBatch_Flush();
    if (Texture_GetNative(GR_Surface_GetColourTexture(id)) == nullptr) return;
    const float sw = float(GR_Surface_GetWidth(id)), sh = float(GR_Surface_GetHeight(id));
    // Written as negated comparisons so that a NaN size is turned away too; the sizes are divided
    // by below.
    if (!(sw > 0) || !(sh > 0) || !(width > 0) || !(height > 0)) return;
    if (resetStates) {
        g_RenderStateManager.PushState();
        for (int32_t state : {RS_CULLMODE, RS_ZTESTENABLE, RS_LIGHTING, RS_FOGENABLE, RS_ALPHABLENDENABLE,
                              RS_ALPHATESTENABLE, RS_STENCILENABLE})
            g_RenderStateManager.SetRenderState(state, 0);
    }
    // Taken before the reset, so the requested shader can be set again after the copy.
    ShaderResource* shader = Shader_Requested();
    if (resetStates) Shader_Set(nullptr);
    if (keepAspect) {
        // The height that would suit the full width. A 320 by 180 surface in 1280 by 1024 gives
        // 720, so the picture becomes 720 high and moves down by 152. If the height is the tighter
        // side, the width shrinks and x moves instead.
        const float fit = width / (sw / sh);
        if (height > fit) {
            const float h = sh / sw * width;
            y += (height - h) * 0.5f;
            height = h;
        } else if (fit > height) {
            const float w = sw / sh * height;
            x += (width - w) * 0.5f;
            width = w;
        }
    }
    GR_Surface_DrawStretched(id, x, y, width, height, 0xFFFFFF, 1.0f);
    // The stretched copy must be drawn before the states and the shader go back, or it would be
    // drawn with the old ones.
    GR_VertexBatch_Flush();
    if (resetStates) {
        g_RenderStateManager.PopState(false);
        g_RenderStateManager.ApplyAll();
        Shader_Set(shader);
    }
}

// Only notes the size; ApplicationSurfaceStep does the work at the start of a frame, so the
// surface is not remade while it is being drawn to. A second request before then replaces the
// first.
void Renderer_RequestAppSurfaceResize(int32_t width, int32_t height)
{
    s_renderer.appSurfaceResizePending = true;
    s_renderer.appSurfaceResizeWidth = width;
    s_renderer.appSurfaceResizeHeight = height;
}

void GR_RenderFrame()
{
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_DRAW_ROOM);
    CRoom* room = Room_Current();
    int32_t W = 0, H = 0;
    GFX_BackBufferSize(&W, &H);
    ApplicationSurfaceStep(W, H);
    const ApplicationSurfaceState& app = ApplicationSurface_State();
    const bool useApp = s_renderer.appSurfaceWasEnabled;
    const float whole[4] = {0, 0, float(W), float(H)};

    // 2, 3: the back buffer's view, then pre-draw (which may clear first).
    GR_SetViewport(0, 0, W, H);
    GR_SetRegionCamera(0, 0, float(W), float(H), 0);
    s_renderer.viewPortScaleX = s_renderer.viewPortScaleY = 1.0f;
    const bool clearDisplay = room && room->clearDisplayBuffer;
    bool deferredClear = false;
    // The pass stands first in the condition, so pre-draw runs whether or not a clear is wanted.
    // With the application surface a clear still owed can wait until post-draw; without it the
    // views go straight into the back buffer, and a later clear would wipe them.
    if (!GR_PreDrawPass(whole, EVENT_DRAW, EVENT_DRAW_PRE, clearDisplay) && clearDisplay) {
        if (useApp) deferredClear = true;
        else Draw_Clear(Window_GetColour());
    }
    // 4 to 7: the views into the application surface.
    const bool pushed = useApp && GR_Surface_PushTarget(0, app.id, -1);
    GR_UpdateViews();
    if (room && room->viewsEnabled) {
        if (room->clearViewportBackground) Draw_Clear(Window_GetColour());
        for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) DrawView(room, i);
        // Flushed while the application surface is still the target, so the last view's vertices
        // do not end up in the back buffer.
        GR_VertexBatch_Flush();
    } else if (room) {
        DrawRoomWithoutViews(room);
    }
    if (pushed) {
        const int64_t start = Timing_Microseconds();
        GR_Surface_PopTarget();
        s_renderer.renderWaitMicroseconds += Timing_Microseconds() - start;
    }
    // 8, 9: the back buffer again, then post-draw.
    GR_SetViewport(0, 0, W, H);
    GR_SetDefaultView(0, 0, float(W), float(H), 0);
    // Post-draw works in back-buffer pixels and needs scales of 1; the views' scales come back for
    // the GUI pass, where GUI layers place their ports with them.
    const float scaleX = s_renderer.viewPortScaleX, scaleY = s_renderer.viewPortScaleY;
    s_renderer.viewPortScaleX = s_renderer.viewPortScaleY = 1.0f;
    if (deferredClear) Draw_Clear(Window_GetColour());
    GR_DrawEventPass(whole, EVENT_DRAW, EVENT_DRAW_POST, kMaskOrdinary);
    Run_FlushDeferred();
    // 10: surfaces left on the stack end the frame here.
    if (!CheckSurfaceStackBalance()) return;
    // 11, 12: the application surface onto the back buffer.
    s_renderer.viewPortScaleX = scaleX;
    s_renderer.viewPortScaleY = scaleY;
    // The walks above can leave the depth of the last layer they drew, so the copy gets its own.
    Draw_SetLayerDepth(0);
    if (app.autoDraw && useApp && AppSurfaceValid(app.id))
        GR_DrawAppSurface(app.id, 0, 0, float(W), float(H), (g_GameHeader.infoFlags & kInfoKeepAspect) != 0, true);
    // 13: the GUI pass.
    s_renderer.inGUIPass = true;
    GuiProjection(W, H);
    const float* gui = s_renderer.visibleRect;
    // Copied because gui points at the shared rectangle, which events may change; this way the GUI
    // passes all get the same one.
    const float rect[4] = {gui[0], gui[1], gui[2], gui[3]};
    // Draw begin, the layers and draw end run here for GUI layers only, while the GUI events go to
    // the ordinary layers. The calls alternate between the two, so their order decides what lies
    // on top.
    GR_DrawEventPass(rect, EVENT_DRAW, EVENT_DRAW_BEGIN, kMaskGuiGui);
    Run_FlushDeferred();
    GR_DrawEventPass(rect, EVENT_DRAW, EVENT_DRAW_GUI_BEGIN, kMaskOrdinary);
    Run_FlushDeferred();
    GR_DrawLayers(rect, kMaskGuiGui);
    Run_FlushDeferred();
    GR_DrawEventPass(rect, EVENT_DRAW, EVENT_DRAW_GUI, kMaskOrdinary);
    Run_FlushDeferred();
    GR_DrawEventPass(rect, EVENT_DRAW, EVENT_DRAW_END, kMaskGuiGui);
    Run_FlushDeferred();
    GR_DrawEventPass(rect, EVENT_DRAW, EVENT_DRAW_GUI_END, kMaskOrdinary);
    Run_FlushDeferred();
    s_renderer.inGUIPass = false;
    // 14: the cursor sprite at the mouse, one unit a window pixel.
    if (const CSprite* cursor = Sprite_FromIndex(Game_State().cursorSprite)) {
        float view[16];
        Matrix_Identity(view);
        // Replaces only the view: the origin moves to the window's top left corner, and the
        // projection set for the GUI is relied on.
        view[12] = -W / 2.0f, view[13] = -H / 2.0f, view[14] = 16000.0f;
        GR_Matrix_Set(MATRIX_VIEW, view);
        const bool drawAll = s_renderer.drawAll;
        // Switched on for this one sprite and then put back, so a script's own setting survives
        // the frame.
        s_renderer.drawAll = true;
        const InputFrameSide& input = Input_State().frame;
        SpriteDraw_Ext(cursor, float(g_GameGlobals.drawnFrames), float(input.mouseX), float(input.mouseY), 1, 1, 0,
                       0xFFFFFF, 1);
        s_renderer.drawAll = drawAll;
    }
    // 15.
    g_ViewCurrent = 0;
}

// Marking the entries empty is enough, since their values are not compared while lastUsed is -1.
void Renderer_Reset()
{
    s_renderer = RendererState{};
    for (RegionCacheEntry& e : s_regionCache) e.lastUsed = -1;
    LayerWalk_Entries().clear();
}

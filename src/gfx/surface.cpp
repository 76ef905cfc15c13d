/*
 * Keeps surfaces as table records that pair a colour texture with an optional depth texture, and
 * makes them render targets through a stack. Creation fills a record once its textures exist;
 * resizing releases them and runs creation again on the same id. A stage-0 push saves viewport,
 * camera, device view and current target ids before switching, and a pop puts them back, so pushes
 * and pops must pair up. The draw calls look up the colour texture and pass it to the texture
 * code, while the read and write calls flush the vertex batch before touching pixels. The
 * application surface's size is kept apart from its record and has to be updated with it.
 */
#include "gfx/surface.h"

#include <cstring>
#include <vector>

#include "builtins/platform_builtins.h"
#include "core/error.h"
#include "core/matrix.h"
#include "core/memory.h"
#include "gfx/bitmap.h"
#include "gfx/display.h"
#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "gfx/readback.h"
#include "gfx/surface_table.h"
#include "gfx/texture.h"
#include "gfx/texture_page.h"
#include "gfx/textured_quad.h"
#include "gfx/vertex_batch.h"
#include "gpu/device.h"
#include "gpu/types.h"
#include "platform/console.h"
#include "world/camera.h"
#include "core/graphics_service.h"
#include "gfx/renderer_service.h"

namespace {

// Negative, so IsAppSurface matches nothing while it is set. It replaces a real id when the
// textures are released; a full reset writes -1 instead.
constexpr int32_t kNoAppSurface = int32_t(0xFEEEDEAD);
constexpr int32_t kDepthFormat = 8;
// Distinct from -1, which means no camera was active at the push. Both skip the camera lookup in
// RestoreEntryView, but with -2 the saved matrices are still valid and go to the camera active at
// the pop.
constexpr int32_t kForgottenCamera = -2;

// What a stage-0 push saves and its pop restores.
struct SurfaceStackEntry {
    // Read from the device before the switch, and put back by a pop that changed targets.
    int32_t viewport[4] = {0, 0, 0, 0};
    float region[5] = {0, 0, 0, 0, 0}; // x, y, width, height, angle
    float view[16] = {};               // the camera's (with a camera)
    float projection[16] = {};
    int32_t cameraId = -1;
    bool drawAll = false;
    // The target ids from before the push. The pop compares them with the current ones to decide
    // whether the device needs any work.
    SurfaceTargets targets;
    // The device's own 2D view, kept as well while cameras do not reach the device.
    GR_ViewArea deviceArea{0, 0, 0, 0, 0};
    float deviceView[16] = {};
    float deviceProjection[16] = {};
};

// nextId lies above the ids creation has handed out and is lowered only by GR_Surface_ResetAll, so
// a freed id is not given out again before then. depthEnabled is read at creation time.
struct SurfaceStackState {
    int32_t nextId = 0;
    bool depthEnabled = true;
    std::vector<SurfaceStackEntry> stack;
};
SurfaceStackState& SurfaceS()
{
    static SurfaceStackState state;
    return state;
}

// The application surface's id; none is negative (0xFEEEDEAD or -1).
int32_t AppSurfaceId() { return ApplicationSurface_State().id; }
// The sign test matters: without it an id of -1 would match when no application surface is set,
// and a lookup of "no surface" would return the application surface's size.
bool IsAppSurface(int32_t id) { return id >= 0 && id == AppSurfaceId(); }

// GR_Surface_GetWidth and GR_Surface_GetHeight answer from here for the application surface, not
// from its record, so creation, failure and resize must each update it.
void SetAppSurfaceSize(int32_t width, int32_t height)
{
    ApplicationSurface_State().width = width;
    ApplicationSurface_State().height = height;
}

bool SameTargets(const SurfaceTargets& a, const SurfaceTargets& b)
{
    // Compares the colour ids of the whole array, so a change on stage 1 to 3 since the push also
    // counts as a difference.
    return a.depth == b.depth && std::memcmp(a.colour, b.colour, sizeof a.colour) == 0;
}

// A new texture of the table, or -1 when the device cannot make it.
int32_t MakeSurfaceTexture(int32_t width, int32_t height, bool colour, int32_t format)
{
    // Either a usable texture id comes back or the table entry is unloaded again, so callers have
    // nothing to clean up after -1.
    const int32_t id = Texture_CreateSurfaceTexture(width, height, colour, false, format);
    GRTexture* t = Texture_GetNative(id);
    if (t == nullptr) {
        Texture_Unload(id);
        return -1;
    }
    // Without a device its objects come with the device; with one they must exist now.
    if (GR_D3D_Device != nullptr) {
        GR_Texture_EnsureCreated(t);
        // The texture object alone is not enough: a colour texture needs its target view and a
        // depth texture its depth view, or binding it later would have nothing to bind.
        if (!t->device || !(colour ? t->device->target != nullptr : t->device->depth != nullptr)) {
            Texture_Unload(id);
            return -1;
        }
    }
    return id;
}

// The record goes after its textures could not be made.
int32_t SurfaceCreateFailed(int32_t id)
{
    // Also reached from a resize, whose record already existed: a failed resize therefore removes
    // the surface altogether, and the application surface reports 1 by 1.
    if (IsAppSurface(id)) SetAppSurfaceSize(1, 1);
    SurfaceTable_Remove(id, 1);
    return -1;
}

// Accepts null, so the result of a table lookup can be passed in unchecked.
GRTexture* SurfaceColour(const SurfaceRecord* r) { return r ? Texture_GetNative(r->colourTexture) : nullptr; }

// Removes the top entry and restores the targets it saved.
SurfaceStackEntry TakeTopEntry()
{
    SurfaceStackState& s = SurfaceS();
    // Copied, because pop_back destroys the element. The stack must not be empty here; callers
    // check first.
    SurfaceStackEntry top = s.stack.back();
    s.stack.pop_back();
    Surface_PopTargets();
    RendererService_Get().setDrawAll(top.drawAll);
    return top;
}

// Restores the device's view and the camera or 2D region the entry saved.
void RestoreEntryView(const SurfaceStackEntry& e)
{
    // The default view goes in first and the saved matrices second, so the saved ones have the
    // last word over anything the first call set.
    const GR_ViewArea& a = e.deviceArea;
    GR_SetDefaultView(a.x, a.y, a.width, a.height, a.angle);
    GR_SetMatrices(nullptr, e.deviceView, e.deviceProjection);
    CCamera* camera = e.cameraId >= 0 ? CCameraManager::GetCamera(e.cameraId) : nullptr;
    // A saved camera that still exists and is not the default one becomes active again with its
    // own matrices, and the region is not needed. The default camera, a forgotten one, a missing
    // one or none at all take the path below.
    if (camera != nullptr && e.cameraId != CCameraManager::DefaultCameraId()) {
        CCameraManager::SetActiveCamera(e.cameraId);
        camera->SetViewMat(e.view);
        camera->SetProjMat(e.projection);
        camera->ApplyMatrices();
        return;
    }
    CCamera* active = CCameraManager::GetActiveCamera();
    RendererService_Get().applyRegionToCamera(e.region[0], e.region[1], e.region[2], e.region[3], e.region[4], active);
    // With -1 the entry's view and projection were never filled and are still zero, so they must
    // not reach a camera. The matrices follow the region call so that they replace what it set up.
    if (active != nullptr && e.cameraId != -1) {
        active->SetViewMat(e.view);
        active->SetProjMat(e.projection);
        active->ApplyMatrices();
    }
}

// The whole of an rgba8unorm surface as RGBA bytes in a memory-manager block
// (null when it cannot be read).
uint8_t* SurfaceReadAll(const SurfaceRecord* r)
{
    GRTexture* t = SurfaceColour(r);
    if (t == nullptr || r->width <= 0 || r->height <= 0) return nullptr;
    const std::vector<uint8_t> pixels = Texture_ReadbackRect(t, 0, 0, r->width, r->height);
    // A short or empty read-back counts as failure. A 64 by 32 surface must give 64 * 32 * 4 =
    // 8192 bytes.
    if (pixels.size() != size_t(r->width) * size_t(r->height) * 4) return nullptr;
    // The copy moves the pixels from the vector, which dies on return, to a block that the caller
    // owns and must release.
    auto* out = static_cast<uint8_t*>(MEM_ALLOC_RAW(pixels.size()));
    if (out != nullptr) std::memcpy(out, pixels.data(), pixels.size());
    return out;
}

} // namespace

// True means only that the surface exists. The pixels are null for a format other than rgba8unorm
// and when reading fails, so callers must test them separately; a non-null block passes to the
// caller. On false the image is left untouched.
bool Surface_GifImage(int32_t id, GifSurfaceImage* image)
{
    const SurfaceRecord* r = SurfaceTable_Find(id);
    if (r == nullptr) return false;
    const int32_t format = GR_Surface_GetFormat(id);
    image->width = r->width;
    image->height = r->height;
    image->rgba8 = format == kSurfaceRGBA8;
    image->formatName = GR_Surface_FormatName(format);
    image->pixels = image->rgba8 ? SurfaceReadAll(r) : nullptr;
    return true;
}

// ---- formats ------------------------------------------------------------------------------------

bool GR_Surface_IsFormatValid(int32_t format) { return format == kSurfaceRGBA8 || (format >= 9 && format <= 15); }

// The names are string literals, so the pointer stays valid and must not be freed.
const char* GR_Surface_FormatName(int32_t format)
{
    switch (format) {
    case kSurfaceRGBA8: return "surface_rgba8unorm";
    case kSurfaceR16F: return "surface_r16float";
    case kSurfaceR32F: return "surface_r32float";
    case kSurfaceRGBA4: return "surface_rgba4unorm";
    case kSurfaceR8: return "surface_r8unorm";
    case kSurfaceRG8: return "surface_rg8unorm";
    case kSurfaceRGBA16F: return "surface_rgba16float";
    case kSurfaceRGBA32F: return "surface_rgba32float";
    default: return "surface_unknown";
    }
}

// Affects later creations only; surfaces that exist keep what they have. A resize creates anew, so
// it follows the flag as it stands then.
void GR_Surface_SetDepthEnabled(bool enabled) { SurfaceS().depthEnabled = enabled; }
bool GR_Surface_DepthEnabled() { return SurfaceS().depthEnabled; }

// ---- records ------------------------------------------------------------------------------------

int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id, int32_t format)
{
    // With id -1 a new record is made; with another id the existing record is filled again, and an
    // unknown id fails at once. In the second case the old textures must already be released,
    // since their handles are overwritten below.
    SurfaceStackState& s = SurfaceS();
    SurfaceRecord* r = nullptr;
    if (id == -1) {
        // Searches upward past ids already in the table: with nextId 3 and id 3 taken, the surface
        // gets 4 and nextId becomes 5.
        id = s.nextId;
        while (SurfaceTable_Find(id) != nullptr) ++id;
        auto record = std::make_unique<SurfaceRecord>();
        record->id = id;
        // The raw pointer is taken before the record is moved into the table, as the unique_ptr is
        // empty afterwards.
        r = record.get();
        // Advanced before the textures are tried, so a failed creation still uses up its id.
        s.nextId = id + 1;
        SurfaceTable_Insert(id, std::move(record));
    } else if ((r = SurfaceTable_Find(id)) == nullptr) {
        return -1;
    }
    // A size or format no texture can have fails as a texture the device refuses.
    if (width <= 0 || height <= 0 || !GR_Surface_IsFormatValid(format)) return SurfaceCreateFailed(id);
    const int32_t colour = MakeSurfaceTexture(width, height, true, format);
    if (colour < 0) return SurfaceCreateFailed(id);
    int32_t depth = -1;
    if (s.depthEnabled) {
        depth = MakeSurfaceTexture(width, height, false, kDepthFormat);
        if (depth < 0) {
            // The record does not hold the colour texture yet, so removing the record would leave
            // it behind.
            Texture_Unload(colour);
            return SurfaceCreateFailed(id);
        }
    }
    // Written only once both textures exist, so the record never shows half of a new pair. A depth
    // handle of -1 means the surface has no depth buffer.
    r->colourTexture = colour;
    r->depthTexture = depth;
    r->width = width;
    r->height = height;
    if (IsAppSurface(id)) SetAppSurfaceSize(width, height);
    return id;
}

bool GR_Surface_IsValid(int32_t id) { return SurfaceTable_Find(id) != nullptr; }
SurfaceRecord* GR_Surface_Get(int32_t id) { return SurfaceTable_Find(id); }
// The bound for surface ids, not the number alive: after creating ids 0 to 2 and freeing one it is
// still 3. SurfaceTable_Count gives the live number.
int32_t Surface_Count() { return SurfaceS().nextId; }

int32_t GR_Surface_GetWidth(int32_t id)
{
    if (IsAppSurface(id)) return ApplicationSurface_State().width;
    const SurfaceRecord* r = SurfaceTable_Find(id);
    return r ? r->width : -1;
}

int32_t GR_Surface_GetHeight(int32_t id)
{
    if (IsAppSurface(id)) return ApplicationSurface_State().height;
    const SurfaceRecord* r = SurfaceTable_Find(id);
    return r ? r->height : -1;
}

int32_t GR_Surface_GetColourTexture(int32_t id)
{
    const SurfaceRecord* r = SurfaceTable_Find(id);
    return r ? r->colourTexture : -1;
}

int32_t GR_Surface_GetDepthTexture(int32_t id)
{
    // -1 stands both for an unknown surface and for one without depth, so GR_Surface_HasDepth is
    // false for either.
    const SurfaceRecord* r = SurfaceTable_Find(id);
    return r ? r->depthTexture : -1;
}

int32_t GR_Surface_GetFormat(int32_t id)
{
    // The format is not stored in the record but read from the colour texture's kind; 0 comes back
    // when there is no surface or no texture.
    const GRTexture* t = SurfaceColour(SurfaceTable_Find(id));
    return t ? t->kind : 0;
}

bool GR_Surface_HasDepth(int32_t id) { return GR_Surface_GetDepthTexture(id) >= 0; }
bool GR_Surface_IsInUse(int32_t id) { return GR_Surface_IsTarget(id); }

// ---- resize and free ---------------------------------------------------------------------------

bool GR_Surface_WritePixels(int32_t id, const uint8_t* pixels, int32_t width, int32_t height)
{
    // Replaces the whole surface or nothing: the size given must equal the record's, the format
    // must be rgba8unorm, and the device texture must already exist.
    const SurfaceRecord* r = SurfaceTable_Find(id);
    if (r == nullptr || pixels == nullptr || r->width != width || r->height != height || width <= 0 || height <= 0)
        return false;
    GRTexture* t = SurfaceColour(r);
    if (t == nullptr || t->kind != kSurfaceRGBA8 || !t->device || !t->device->texture || GR_D3D_Context == nullptr)
        return false;
    // Vertices batched so far may draw from or onto this surface, so they must reach the device
    // before its contents change.
    GR_VertexBatch_Flush();
    const gpu::Box box{0, 0, 0, uint32_t(width), uint32_t(height), 1};
    // Rows are expected tightly packed: a width of 256 gives a row pitch of 1024 bytes.
    GR_D3D_Context->UpdateSubresource(t->device->texture.get(), 0, &box, pixels, uint32_t(width) * 4, 0);
    return true;
}

bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height)
{
    // Refused while bound, since the textures a target refers to would be replaced underneath it.
    if (GR_Surface_IsInUse(id)) {
        Runtime_ReportError("Surface in use via surface_set_target(). It can not be resized until it has been removed "
                            "from the surface stack.");
        return false;
    }
    GR_VertexBatch_Flush();
    // The record survives this call and keeps its id, which is what lets creation fill it again.
    // Null means an unknown id.
    SurfaceRecord* r = GR_Surface_ReleaseTextures(id);
    if (r == nullptr) return false;
    r->colourTexture = -1;
    r->depthTexture = -1;
    r->width = r->height = 0;
    if (IsAppSurface(id)) SetAppSurfaceSize(1, 1);
    // The old pixels are not carried over and the new colour texture is rgba8unorm. On failure
    // creation has removed the record, so the id is no longer valid.
    return GR_Surface_Create(width, height, id, kSurfaceRGBA8) == id;
}

SurfaceRecord* GR_Surface_ReleaseTextures(int32_t id)
{
    // Leaves the record in the table with its old handles still in it. The caller must reset them,
    // as the resize does, or remove the record, as the other callers do.
    SurfaceRecord* r = SurfaceTable_Find(id);
    if (r == nullptr) return nullptr;
    const SurfaceTargets& current = Surface_CurrentTargets();
    bool bound = current.depth == id;
    for (int32_t c : current.colour) bound = bound || c == id;
    // Leaves the level before its textures go, so the current targets do not keep naming them. One
    // level is popped; saved levels below are not searched.
    if (bound) GR_Surface_PopTarget();
    Texture_Unload(r->colourTexture);
    Texture_Unload(r->depthTexture);
    return r;
}

void GR_Surface_Free(int32_t id, bool force)
{
    // Without force the application surface is left alone, and the caller gets no sign of it.
    if (IsAppSurface(id) && !force) return;
    if (SurfaceTable_Find(id) == nullptr) return;
    GR_VertexBatch_Flush();
    GR_Surface_ReleaseTextures(id);
    SurfaceTable_Remove(id, 1);
}

void GR_Surface_ReleaseAllTextures()
{
    SurfaceStackState& s = SurfaceS();
    // Every surface goes, so no saved level can be restored to one: the stack is
    // left first (a surface bound in a saved level would otherwise refuse to
    // let its texture go).
    while (!s.stack.empty()) {
        // The pop fails without a device and then leaves its entry in place. Taking the entry by
        // hand removes it anyway, so each pass shortens the stack and the loop ends.
        if (GR_Surface_PopTarget()) continue;
        TakeTopEntry(); // no device to restore anything on
        GR_PopRenderTarget();
    }
    for (int32_t stage = 1; stage < 4; ++stage)
        if (Surface_CurrentTargets().colour[stage] >= 0) {
            GR_SetRenderTarget(stage, nullptr, nullptr);
            // Stages 1 to 3 can be set without a stack entry, so emptying the stack may not clear
            // them. An id left here would make the release below treat the surface as bound and
            // pop an empty stack.
            Surface_CurrentTargets().colour[stage] = -1;
        }
    std::vector<int32_t> ids;
    // Stops as soon as the whole table is accounted for: with nextId 100 and only ids 0 and 3
    // alive, the scan ends after id 3.
    for (int32_t id = 0; id < s.nextId && int32_t(ids.size()) < SurfaceTable_Count(); ++id)
        if (SurfaceTable_Find(id)) ids.push_back(id);
    for (int32_t id : ids) GR_Surface_ReleaseTextures(id);
    SurfaceTable_Clear();
    if (AppSurfaceId() >= 0) ApplicationSurface_State().id = kNoAppSurface;
}

void GR_Surface_ResetAll()
{
    // Must come first: it needs nextId to find the records and the stack to unwind the targets,
    // and both are reset afterwards.
    GR_Surface_ReleaseAllTextures();
    Surface_CurrentTargets() = SurfaceTargets{};
    SurfaceStackState& s = SurfaceS();
    s.nextId = 0;
    s.depthEnabled = true;
    ApplicationSurface_State().id = -1;
}

// ---- the stack ----------------------------------------------------------------------------------

bool GR_Surface_PushTarget(int32_t stage, int32_t surface, int32_t depthSurface)
{
    // Stage 0 saves a stack entry that a later pop restores. Stages 1 to 3 save nothing and only
    // change the current ids, which the next stage-0 pop puts back with the rest.
    SurfaceStackState& s = SurfaceS();
    const int32_t count = int32_t(s.stack.size());
    if (stage < 0 || stage > 3) {
        g_DebugConsole.Output("surface_set_target failing as stage not valid %d %d\n", stage, count);
        return false;
    }
    // Stage 0 uses the surface's own depth buffer unless another is named: pushing surface 5 with
    // depth -1 asks for 5 and 5.
    if (stage == 0 && depthSurface == -1) depthSurface = surface;
    SurfaceTargets& current = Surface_CurrentTargets();
    // Pushing 5 while 5 and its own depth are bound changes nothing; pushing 5 with the depth of 7
    // does, and so needs a device.
    const bool changes = surface != current.colour[stage] || (stage == 0 && depthSurface != current.depth);
    if (changes) {
        if (GR_D3D_Device == nullptr) {
            g_DebugConsole.Output("surface_set_target failing as graphics are not valid %d\n", count);
            return false;
        }
        // Batched vertices belong to the target bound until now, so they must be drawn before it
        // changes.
        GR_VertexBatch_Flush();
    }
    const SurfaceRecord* r = SurfaceTable_Find(surface);
    if (r == nullptr) {
        Runtime_ReportError("Trying to set a surface target that does not exist.");
        return false;
    }
    const SurfaceRecord* depthRecord = depthSurface == -1 ? nullptr : SurfaceTable_Find(depthSurface);
    if (depthSurface != -1 && depthRecord == nullptr) {
        Runtime_ReportError("Trying to use a depth buffer of a surface target that does not exist.");
        return false;
    }
    GRTexture* colour = SurfaceColour(r);
    if (colour == nullptr) {
        g_DebugConsole.Output("surface_set_target failing as texture is NULL\n");
        return false;
    }
    if (count >= kSurfaceStackMax) {
        Runtime_ReportError("Surface stack is full - ensure surface_reset_target() is called for each "
                            "surface_set_target().");
        return false;
    }
    if (stage != 0) {
        if (!changes) return true;
        current.colour[stage] = surface;
        return GR_SetRenderTarget(stage, colour, nullptr);
    }
    // Everything is read before the device is touched, because the switch below replaces viewport,
    // region and targets.
    SurfaceStackEntry e;
    GR_GetViewport(e.viewport);
    if (CCamera* camera = CCameraManager::GetActiveCamera()) {
        e.region[0] = camera->viewX, e.region[1] = camera->viewY;
        e.region[2] = camera->viewWidth, e.region[3] = camera->viewHeight, e.region[4] = camera->angle;
        camera->GetViewMat(e.view);
        camera->GetProjMat(e.projection);
        e.cameraId = camera->GetID();
    } else {
        const GR_ViewArea& area = GR_GetViewArea();
        e.region[0] = area.x, e.region[1] = area.y, e.region[2] = area.width, e.region[3] = area.height;
        e.region[4] = area.angle;
    }
    e.deviceArea = GR_GetViewArea();
    GR_Matrix_Get(MATRIX_VIEW, e.deviceView);
    GR_Matrix_Get(MATRIX_PROJECTION, e.deviceProjection);
    e.drawAll = RendererService_Get().drawAll();
    e.targets = current;
    if (!changes) {
        // The entry is pushed even though nothing changes, so that this set still has a level for
        // its reset to remove. Viewport and view stay as they are.
        s.stack.push_back(e);
        Surface_PushTargets();
        return true;
    }
    // The device's level is saved before the new target is bound and dropped again if binding
    // fails. Our own entry follows only after success, so a failed push adds no level to either.
    if (!GR_PushRenderTarget()) {
        Runtime_ReportError("surface stack is full - ensure surface_reset_target() is called for each "
                            "surface_set_target().");
        return false;
    }
    GRTexture* depth = depthRecord ? Texture_GetNative(depthRecord->depthTexture) : nullptr;
    if (!GR_SetRenderTarget(0, colour, depth)) {
        g_DebugConsole.Output("surface_set_target failing as SetRenderTarget failed %d\n", count);
        GR_PopRenderTarget();
        return false;
    }
    s.stack.push_back(e);
    // Saves the current ids, so it must run before they are overwritten below.
    Surface_PushTargets();
    // The new target starts with a view over its full area: a 320 by 240 surface gets viewport and
    // region 0, 0, 320, 240 with no rotation.
    GR_SetViewport(0, 0, r->width, r->height);
    RendererService_Get().setRegionCamera(0, 0, float(r->width), float(r->height), 0);
    current.colour[0] = surface;
    current.depth = depthSurface;
    return true;
}

bool GR_Surface_PopTarget()
{
    SurfaceStackState& s = SurfaceS();
    const int32_t count = int32_t(s.stack.size());
    if (count == 0) {
        Runtime_ReportError("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    // Judged by the targets as they stand now, not by whether the push changed them: a stage 1 to
    // 3 target set in between also calls for device work.
    const bool differs = !SameTargets(s.stack.back().targets, Surface_CurrentTargets());
    if (differs) {
        if (GR_D3D_Device == nullptr) {
            g_DebugConsole.Output("surface_reset_target failing as graphics not valid %d\n", count);
            // Failing here or just below leaves the entry on the stack, so the level still counts
            // and can be popped again.
            return false;
        }
        GR_VertexBatch_Flush();
        if (!GR_PopRenderTarget()) {
            g_DebugConsole.Output("surface_reset_target failing as RestoreRenderTarget fails %d\n", count);
            return false;
        }
    }
    const SurfaceStackEntry top = TakeTopEntry();
    // Tested after the entry is gone, so it means the last level was left during the GUI pass. The
    // GUI projection is then set up afresh instead of the saved viewport and view, even when the
    // targets did not differ.
    if (RendererService_Get().inGUIPass() && s.stack.empty()) {
        GraphicsService_Get().applyGuiProjection();
        return true;
    }
    // Same targets, so viewport and view are left alone. The draw-all flag has already been
    // restored with the entry.
    if (!differs) return true;
    GR_SetViewport(top.viewport[0], top.viewport[1], top.viewport[2], top.viewport[3]);
    RestoreEntryView(top);
    return true;
}

int32_t GR_Surface_StackCount() { return int32_t(SurfaceS().stack.size()); }
int32_t GR_Surface_GetTarget() { return Surface_CurrentTargets().colour[0]; }
int32_t GR_Surface_GetTargetExt(int32_t stage) { return stage >= 0 && stage <= 3 ? Surface_CurrentTargets().colour[stage] : -1; }
int32_t GR_Surface_GetDepthTarget() { return Surface_CurrentTargets().depth; }

// Keeps a later pop from looking up this id. Saved levels that named the camera keep their
// matrices, which then go to whichever camera is active.
void GR_Surface_ForgetCamera(int32_t cameraId)
{
    for (SurfaceStackEntry& e : SurfaceS().stack)
        if (e.cameraId == cameraId) e.cameraId = kForgottenCamera;
}

// ---- drawing ------------------------------------------------------------------------------------

void GR_Surface_Draw(int32_t id, float x, float y)
{
    // An unknown id draws nothing and reports nothing, as in the other draw calls here except
    // GR_Surface_DrawPart.
    if (const SurfaceRecord* r = SurfaceTable_Find(id)) GR_Texture_DrawAt(r->colourTexture, x, y);
}

void GR_Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angleDegrees, uint32_t colour,
                        float alpha)
{
    if (const SurfaceRecord* r = SurfaceTable_Find(id))
        GR_Texture_DrawWhole(r->colourTexture, 0, 0, x, y, xscale, yscale, angleDegrees * kDegToRad, colour, alpha);
}

void GR_Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha)
{
    const SurfaceRecord* r = SurfaceTable_Find(id);
    // Written as a negated comparison so that NaN is rejected along with zero and negative sizes.
    // The record's size is checked because it is the divisor below.
    if (r == nullptr || !(width > 0) || !(height > 0) || r->width <= 0 || r->height <= 0) return;
    // The size becomes a scale: 200 wide from a surface 100 wide gives 2.
    GR_Texture_DrawWhole(r->colourTexture, 0, 0, x, y, width / float(r->width), height / float(r->height), 0, colour,
                         alpha);
}

bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, uint32_t colour, float alpha)
{
    const SurfaceRecord* r = SurfaceTable_Find(id);
    // Unlike the other draw calls, this one reports an unknown surface and tells the caller by
    // returning false.
    if (r == nullptr) {
        Runtime_ReportError("Trying to use non-existing surface.");
        return false;
    }
    return GR_Texture_DrawExt(r->colourTexture, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
}

void GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angleDegrees, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha)
{
    if (const SurfaceRecord* r = SurfaceTable_Find(id))
        GR_Texture_DrawGeneral(r->colourTexture, left, top, width, height, x, y, xscale, yscale,
                               angleDegrees * kDegToRad, c1, c2, c3, c4, alpha);
}

void GR_Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                          float left, float top, float right, float bottom, uint32_t colour, float alpha)
{
    // The area arrives as edges but is passed on as a size: left 10 and right 110 become a width
    // of 100.
    if (const SurfaceRecord* r = SurfaceTable_Find(id))
        GR_Texture_DrawTiled(r->colourTexture, 0, 0, x, y, xscale, yscale, tileX, tileY, left, top, right - left,
                             bottom - top, colour, alpha);
}

// ---- copying out --------------------------------------------------------------------------------

std::vector<uint8_t> GR_Surface_ReadPart(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // An empty vector means failure, whereas an area outside the surface is a success filled with
    // zeros.
    if (GR_D3D_Device == nullptr || width <= 0 || height <= 0) return {};
    GRTexture* t = SurfaceColour(SurfaceTable_Find(id));
    if (t == nullptr) return {};
    // Drawing still held in the batch has to land on the surface before it is read.
    GR_VertexBatch_Flush();
    if (t->kind != kSurfaceRGBA8) {
        g_DebugConsole.Output("GR_Surface_Screenshot_Part - can't add surface with format %s, must be %s\n",
                              GR_Surface_FormatName(t->kind), GR_Surface_FormatName(kSurfaceRGBA8));
        return {};
    }
    // Only a notice; reading goes on. The sums are 64-bit because x + width could overflow 32 bits
    // when x is near the maximum.
    if (x < 0 || y < 0 || int64_t(x) + width > t->width || int64_t(y) + height > t->height)
        g_DebugConsole.Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y,
                              width, height);
    const size_t size = size_t(width) * size_t(height) * 4;
    // Wholly outside: nothing to read back, the image is all zeros. Partly
    // outside, the read-back block already holds zeros there.
    if (int64_t(x) + width <= 0 || int64_t(y) + height <= 0 || x >= t->width || y >= t->height)
        return std::vector<uint8_t>(size, 0);
    std::vector<uint8_t> pixels = Texture_ReadbackRect(t, x, y, width, height);
    // A read-back of the wrong size is turned into the empty failure result, so callers never
    // index past a short block.
    if (pixels.size() != size) pixels.clear();
    return pixels;
}

std::unique_ptr<TBitmap> GR_Surface_Screenshot_Part(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
{
    const std::vector<uint8_t> pixels = GR_Surface_ReadPart(id, x, y, width, height);
    const size_t rowBytes = size_t(width) * 4;
    // For a positive size, a failed read arrives here empty and ends in null.
    if (pixels.size() != rowBytes * size_t(height)) return nullptr;
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetFormat(7);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* rowAddress = nullptr;
        int32_t rowSize = 0;
        bitmap->Lock(row, &rowAddress, &rowSize);
        // Returning here destroys the unfinished bitmap. A row may be longer than the pixels need,
        // but not shorter, as the copy below writes rowBytes bytes.
        if (rowAddress == nullptr || size_t(rowSize) < rowBytes) return nullptr;
        std::memcpy(rowAddress, pixels.data() + size_t(row) * rowBytes, rowBytes);
        bitmap->Unlock();
    }
    return bitmap;
}

// Returns the surfaces alive, while both outputs receive the id bound: three created and one freed
// gives 2, with 3 in each output.
int32_t Surface_Census(int32_t* maxIndex, int32_t* allocated)
{
    *maxIndex = *allocated = Surface_Count();
    return SurfaceTable_Count();
}

/*
 * Draws a layer, or everything drawn so far, through a shader. The constructor looks up the
 * shader's handles and exposes native methods under names such as "step" and "layer_begin", by
 * which the effect code calls them. With the single-layer flag set, LayerBegin redirects drawing
 * to a pooled surface and LayerEnd blends that surface through the shader onto the earlier target.
 * Without it, LayerBegin does nothing and LayerEnd filters the current target into a pooled copy
 * and draws the copy back. A non-negative m_tempSurface tells LayerEnd which path it is on, and
 * Step supplies the time the shader sees.
 */
#include "gfx/filter_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/arg.h"
#include "core/array.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/method.h"
#include "gfx/effect_instance.h"
#include "gfx/effects_manager.h"
#include "gfx/draw_helpers.h"
#include "gfx/gfx.h"
#include "gfx/render_state.h"
#include "gfx/renderer_service.h"
#include "gfx/shader_resource.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "gfx/texture_page.h"
#include "gfx/vertex_batch.h"
#include "gfx/frame.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "world/camera.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprites.h"

namespace {

constexpr int32_t kEventDraw = 8;
constexpr int32_t kMatrixView = 0, kMatrixProjection = 1, kMatrixWorld = 2;
// The position of each name is its index in m_uniforms, so the order must match the constants that
// UploadUniforms uses, from kVTime to kPreMultiplyAlpha.
constexpr const char* kUniformNames[] = {"hv_vTime",           "hv_pTime",     "hv_pSurfaceDimensions",
                                         "hv_pSurfaceTexelSize", "hv_pCamOffset", "hv_pPreMultiplyAlpha"};

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The methods are ordinary members and may be called with another self; the kind test turns such a
// call into a no-op instead of a bad cast.
FilterHost* HostOf(CInstance* self)
{
    auto* object = reinterpret_cast<VVObjectBase*>(self);
    return object && object->OBJECT_KIND == OBJKIND_FILTER_HOST ? static_cast<FilterHost*>(object) : nullptr;
}

void F_HostStep(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (FilterHost* h = HostOf(self)) h->Step();
}
void F_HostRoomEnd(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (FilterHost* h = HostOf(self)) h->RoomEnd();
}
// Nothing is reset when a room starts, so the filter's clock is not restarted by this event.
void F_HostRoomStart(RValue&, CInstance*, CInstance*, int, RValue*) {}
void F_HostDispose(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (FilterHost* h = HostOf(self)) h->Dispose();
}
void F_HostLayerBegin(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (FilterHost* h = HostOf(self)) h->LayerBegin();
}
void F_HostLayerEnd(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (FilterHost* h = HostOf(self)) h->LayerEnd();
}

// Only subtype 0 of the draw event counts; LayerBegin and LayerEnd return at once in any other
// event.
bool InDrawEvent() { return g_CurrentEventType == kEventDraw && g_CurrentEventSubtype == 0; }

// Cameras keep projections with the second column negated against the graphics layer's.
void FlipY(float* m)
{
    // Negates elements 1, 5, 9 and 13. Applying it twice restores the matrix, so the same function
    // converts in both directions.
    for (int r = 0; r < 4; ++r) m[r * 4 + 1] = -m[r * 4 + 1];
}

// The default camera shows through the saved view and projection (camera form).
void ApplyDefaultCamera(const float* view, const float* cameraProjection)
{
    if (CCamera* camera = CCameraManager::GetDefaultCamera()) {
        camera->SetViewMat(view);
        camera->SetProjMat(cameraProjection);
        camera->ApplyMatrices();
        return;
    }
    // With no default camera the matrices go straight to the graphics layer, so the projection is
    // flipped back from camera form, on a copy because the caller's matrix is const.
    float applied[16];
    std::memcpy(applied, cameraProjection, sizeof applied);
    FlipY(applied);
    GR_SetMatrices(nullptr, view, applied);
}

float Positive(float v) { return v > 0 ? v : 0.0f; }
// A size of zero or less gives 0, which keeps infinities out of the texel-size uniforms.
float Reciprocal(float v) { return v > 0 ? 1.0f / v : 0.0f; }

// The uploaded value of a time-modulated float: a saw of period m / |v| seconds.
double Modulated(double v, float modulation, double seconds)
{
    // Without a positive modulation, or for a value of 0 that would divide by zero, the value
    // passes unchanged. Otherwise the saw replaces it: modulation 2 and value 4 give a period of
    // 0.5 s, so at 0.625 s the result is 0.125 / 0.5 = 0.25, and value -4 gives -0.25.
    if (!(modulation > 0) || v == 0) return v;
    const double period = double(modulation) / std::fabs(v);
    return (v > 0 ? 1.0 : -1.0) * std::fmod(seconds, period) / period;
}

// The native class's shared prototype, made once and kept by the object container.
VVObjectBase* HostPrototype()
{
    static VVObjectBase* s_prototype = nullptr;
    return VM_CachedPrototype(s_prototype, "FilterHostPrototype");
}

void DrawCovering(int32_t surface, int32_t width, int32_t height)
{
    // Relies on identity matrices, under which positions are clip coordinates. A surface 640 wide
    // scaled by 2 / 640 spans 2 units, from -1 to 1, and the negative y scale runs from the top
    // edge at 1 down to -1. The sizes must be those of the surface drawn. The flush makes the quad
    // use the shader and states set now, before the caller changes them.
    GR_Surface_DrawExt(surface, -1.0f, 1.0f, 2.0f / float(width), -2.0f / float(height), 0.0f, 0xFFFFFF, 1.0f);
    GR_VertexBatch_Flush();
}

} // namespace

// Keeps the shader's table index instead of the pointer, so each drawing can check again that the
// entry is still the right one. The description must not be null, since its parameters are read
// even when the shader is.
FilterHost::FilterHost(ShaderResource* shader, std::shared_ptr<const EffectDescription> description)
    : VVObjectBase(0, RV_UNSET), m_shaderIndex(shader ? shader->index : -1), m_description(std::move(description))
{
    Register(OBJKIND_FILTER_HOST);
    InitStructObject(this);
    OBJECT_KIND = OBJKIND_FILTER_HOST;
    SetClassName("FilterHost");
    prototype = HostPrototype();
    GC_WriteBarrier(this, prototype);
    struct Method {
        const char* name;
        BuiltinRoutine routine;
    };
    // "cleanup" and "@@Dispose@@" lead to the same routine, so the host can be disposed of under
    // either name.
    static constexpr Method kMethods[] = {{"cleanup", F_HostDispose},       {"step", F_HostStep},
                                          {"layer_begin", F_HostLayerBegin}, {"layer_end", F_HostLayerEnd},
                                          {"room_start", F_HostRoomStart},   {"room_end", F_HostRoomEnd},
                                          {"@@Dispose@@", F_HostDispose}};
    for (const Method& m : kMethods) {
        RValue method;
        RValue_InitUndefined(&method);
        VM_MakeNativeMethod(&method, m.routine, m.name);
        AddRValue(m.name, &method);
        RValue_FreeIfRef(&method);
    }
    // -1 stands for a handle that was not found. The three lists run parallel to the description's
    // parameters and are sized before the early return, so indexing by parameter stays valid for a
    // host without a shader.
    for (int32_t& u : m_uniforms) u = -1;
    const size_t n = m_description->parameters.size();
    m_handles.assign(n, -1);
    m_dimensions.assign(n, -1);
    m_texelSizes.assign(n, -1);
    if (!shader) return;
    for (int32_t u = 0; u < kUniformCount; ++u) m_uniforms[u] = Shader_GetUniformHandle(shader, kUniformNames[u]);
    for (size_t i = 0; i < n; ++i) {
        const EffectParameter& p = m_description->parameters[i];
        if (p.type != kFxParamSampler) {
            m_handles[i] = Shader_GetUniformHandle(shader, p.name.c_str());
            continue;
        }
        // For a sampler the handle is a texture stage, not a uniform. Its two size uniforms are
        // named after it: "g_Noise" looks for "g_NoiseDimensions" and "g_NoiseTexelSize".
        m_handles[i] = Shader_GetSamplerIndex(shader, p.name.c_str());
        m_dimensions[i] = Shader_GetUniformHandle(shader, (p.name + "Dimensions").c_str());
        m_texelSizes[i] = Shader_GetUniformHandle(shader, (p.name + "TexelSize").c_str());
    }
}

FilterHost::~FilterHost() = default;

void FilterHost::Step()
{
    const int64_t now = Timing_Microseconds();
    // A negative start means the clock has not begun. The first step only marks the starting
    // point; elapsed time is measured from the second step on.
    if (m_start < 0) m_start = now;
    else m_elapsed = now - m_start;
}

void FilterHost::RoomEnd()
{
    // The surface is freed outright, not released to the pool. The pool's entry is still marked in
    // use, and the sweep drops it because its surface is no longer valid.
    if (m_tempSurface >= 0) GR_Surface_Free(m_tempSurface, false);
    m_tempSurface = -1;
}

bool FilterHost::SingleLayer()
{
    // Read from the member at each call, so a change takes effect at the next LayerBegin. A
    // missing or unset member counts as false.
    RValue* cell = FindMemberByName(kFxSingleLayerMember);
    return cell && RValue_Kind(cell) != RV_UNSET && RValue_AsBool(cell);
}

namespace {

// The shader to draw with: the table's entry at the index while it has a program.
ShaderResource* UsableShader(int32_t index, const std::string& name, bool* reported)
{
    ShaderResource* s = Shader_FromIndex(index);
    // The name is compared as well, because the index may by now belong to another shader. The
    // caller's flag limits the message to one per host.
    if (s && s->name == name && s->program >= 0) return s;
    if (!*reported) {
        g_DebugConsole.Output("Filter shader %s is not available: its layer is drawn unfiltered\n", name.c_str());
        *reported = true;
    }
    return nullptr;
}

} // namespace

void FilterHost::LayerBegin()
{
    if (!InDrawEvent() || !SingleLayer()) return;
    // A drawing that never reached its end (its layer went) gives its surface back to the pool.
    if (m_tempSurface >= 0) Effects_Manager().ReleaseTempSurface(m_tempSurface);
    m_tempSurface = -1;
    if (!UsableShader(m_shaderIndex, m_description->shaderOrScript, &m_reportedMissing)) return;
    int32_t width = 0, height = 0;
    const int32_t target = GR_Surface_GetTarget();
    // The surface takes the size of whatever is being drawn to, the back buffer when no surface is
    // the target, so that LayerEnd can draw it back one to one.
    if (target >= 0) {
        width = GR_Surface_GetWidth(target);
        height = GR_Surface_GetHeight(target);
    } else {
        GFX_BackBufferSize(&width, &height);
    }
    if (width <= 0 || height <= 0) return;
    const int32_t temp = Effects_Manager().AcquireTempSurface(width, height);
    if (temp < 0) return;
    // Read while the old target is still in effect, then applied again after the push, so the
    // layer is drawn exactly where it would have landed. LayerEnd uses the same three copies to
    // restore the old target's matrices.
    GR_Matrix_Get(kMatrixWorld, m_world);
    GR_Matrix_Get(kMatrixView, m_view);
    GR_Matrix_Get(kMatrixProjection, m_projection);
    FlipY(m_projection);
    if (!GR_Surface_PushTarget(0, temp, -1)) {
        Effects_Manager().ReleaseTempSurface(temp);
        return;
    }
    // Set only once the push has succeeded. LayerEnd takes a non-negative value as proof that a
    // target and a render state are waiting to be popped.
    m_tempSurface = temp;
    // A pooled surface still holds its last user's pixels, which would otherwise show through
    // wherever the layer draws nothing.
    GR_Clear(0, 1.0f, 0, 7);
    GR_Matrix_Set(kMatrixWorld, m_world);
    ApplyDefaultCamera(m_view, m_projection);
    g_RenderStateManager.PushState();
    // Layer pixels keep their coverage in alpha, so the result blends as premultiplied colour.
    if (g_RenderStateManager.GetRenderState(RS_SEPARATEALPHABLENDENABLE) == 0 &&
        g_RenderStateManager.GetRenderState(RS_SRCBLEND) == 5 && g_RenderStateManager.GetRenderState(RS_DESTBLEND) == 6) {
        // Only the alpha factors are changed, and only under this one blend setting; a layer that
        // has other factors or already uses separate alpha keeps its own.
        g_RenderStateManager.SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
        g_RenderStateManager.SetRenderState(RS_SRCBLENDALPHA, 8);
        g_RenderStateManager.SetRenderState(RS_DESTBLENDALPHA, 2);
    }
}

// Leaves the scissor as it is when the room uses no views or the view index lies outside 0 to 7. A
// view with its own surface gets that whole surface. Otherwise the port is scaled and truncated: a
// width of 101 at scale 1.5 becomes 151.
void FilterHost::SetScissor()
{
    CRoom* room = Room_Current();
    if (!room || !room->viewsEnabled || g_ViewCurrent < 0 || g_ViewCurrent > 7) return;
    const CRoomView& view = room->views[g_ViewCurrent];
    if (view.surfaceId >= 0 && GR_Surface_IsValid(view.surfaceId)) {
        GR_SetScissor(0, 0, GR_Surface_GetWidth(view.surfaceId), GR_Surface_GetHeight(view.surfaceId));
        return;
    }
    float sx = 1.0f, sy = 1.0f;
    RendererService_Get().viewPortScale(&sx, &sy);
    GR_SetScissor(int32_t(float(view.portX) * sx), int32_t(float(view.portY) * sy), int32_t(float(view.portWidth) * sx),
                  int32_t(float(view.portHeight) * sy));
}

void FilterHost::UploadUniforms(int32_t width, int32_t height, bool singleLayer)
{
    // Microseconds become seconds, so 2500000 is uploaded as 2.5, to both time uniforms alike.
    const double seconds = double(m_elapsed) / 1000000.0;
    Shader_SetUniformF(m_uniforms[kVTime], 1, seconds, 0, 0, 0);
    Shader_SetUniformF(m_uniforms[kPTime], 1, seconds, 0, 0, 0);
    const float w = float(width), h = float(height);
    Shader_SetUniformF(m_uniforms[kSurfaceDimensions], 2, Positive(w), Positive(h), 0, 0);
    Shader_SetUniformF(m_uniforms[kSurfaceTexelSize], 2, Reciprocal(w), Reciprocal(h), 0, 0);
    float camX = 0, camY = 0;
    if (const CCamera* camera = CCameraManager::GetActiveCamera()) camX = camera->viewX, camY = camera->viewY;
    Shader_SetUniformF(m_uniforms[kCamOffset], 2, camX, camY, 0, 0);
    // Tells the shader which path it is on: 1 when it reads a captured layer with premultiplied
    // colour, 0 when it reads the whole target.
    Shader_SetUniformF(m_uniforms[kPreMultiplyAlpha], 1, singleLayer ? 1.0 : 0.0, 0, 0, 0);
    for (size_t i = 0; i < m_description->parameters.size(); ++i) UploadParameter(i, seconds);
}

void FilterHost::UploadParameter(size_t index, double seconds)
{
    const EffectParameter& p = m_description->parameters[index];
    // The value is looked up at each drawing, so a script's change shows the next time the layer
    // is drawn. An unset or undefined member uploads nothing.
    RValue* value = FindMemberByName(p.name.c_str());
    if (!value || RValue_Kind(value) == RV_UNSET || RValue_Kind(value) == RV_UNDEFINED) return;
    const int32_t handle = m_handles[index];
    // Handled before the handle test, because a shader may lack the sampler and still use its size
    // uniforms.
    if (p.type == kFxParamSampler) {
        UploadSampler(index, value);
        return;
    }
    if (handle < 0) return;
    // Never more values than the parameter holds, whatever the array's length.
    const int32_t limit = p.ValueCount() > 0 ? p.ValueCount() : 1;
    if (RValue_Kind(value) == RV_ARRAY) {
        if (!value->arr || (p.type != kFxParamFloat && p.type != kFxParamInt && p.type != kFxParamBool)) return;
        // The shorter of the two lengths wins: a parameter of 4 values given an array of 10
        // uploads 4, and given an array of 2 uploads 2.
        const int32_t n = std::min(value->arr->Length(), limit);
        float floats[64];
        int32_t ints[64];
        std::vector<float> manyFloats;
        std::vector<int32_t> manyInts;
        float* f = floats;
        int32_t* k = ints;
        // Up to 64 values fit in the stack buffers; only longer arrays cost an allocation during
        // drawing.
        if (n > 64) {
            manyFloats.resize(size_t(n));
            manyInts.resize(size_t(n));
            f = manyFloats.data(), k = manyInts.data();
        }
        for (int32_t i = 0; i < n; ++i) {
            const RValue* item = value->arr->ItemAt(i);
            // Time modulation applies to the float form only; integers and booleans are uploaded
            // as they stand.
            f[i] = float(Modulated(RValue_AsReal(item), p.timeModulation, seconds));
            k[i] = RValue_AsInt32(item); // defined for every number, as a single value reads
        }
        if (p.type == kFxParamFloat) Shader_SetUniformFArray(handle, n, f);
        else Shader_SetUniformIArray(handle, n, k);
        return;
    }
    if (p.type == kFxParamFloat) Shader_SetUniformF(handle, 1, Modulated(RValue_AsReal(value), p.timeModulation, seconds), 0, 0, 0);
    else if (p.type == kFxParamInt || p.type == kFxParamBool) Shader_SetUniformI(handle, 1, RValue_AsInt32(value), 0, 0, 0);
}

void FilterHost::UploadSampler(size_t index, const RValue* value)
{
    const EffectParameter& p = m_description->parameters[index];
    const int32_t stage = m_handles[index];
    // A plain number is taken as a sprite index. A reference counts only if it refers to a sprite;
    // any other becomes -1.
    const int32_t sprite = RValue_Kind(value) != RV_REF              ? RValue_AsInt32(value)
                           : RValue_RefTag(value) == REFKIND_SPRITE ? RValue_RefIndex(value)
                                                                    : -1;
    const CSprite* s = Sprite_FromIndex(sprite);
    if (!s || s->kind == 1 || s->kind == 2 || s->kind == 3) return;
    if (stage >= 0) {
        // Bound as texture_set_stage binds: a page that cannot be made ready
        // now leaves the stage as it is.
        const TexturePageEntry* entry = TPE_Get(s->GetFrameTPE(0));
        // Quads still queued were meant for the texture bound so far, so they are drawn before the
        // stage changes.
        GR_VertexBatch_Flush();
        if (entry && Texture_EnsureLoaded(entry->texture, false, false, false, true)) {
            const TexturePage* page = Texture_FetchPage(entry->texture);
            GR_SetTexture(stage, page ? page->texture : nullptr);
        }
    }
    // These are the sprite's own sizes, not those of the texture page it is stored on, and they
    // are sent even when the shader has no stage for the sampler.
    const float w = float(s->width), h = float(s->height);
    Shader_SetUniformF(m_dimensions[index], 2, Positive(w), Positive(h), 0, 0);
    Shader_SetUniformF(m_texelSizes[index], 2, Reciprocal(w), Reciprocal(h), 0, 0);
    if (stage < 0) return;
    g_RenderStateManager.SetSamplerState(stage, SS_ADDRESSU, p.repeat ? 0 : 1);
    g_RenderStateManager.SetSamplerState(stage, SS_ADDRESSV, p.repeat ? 0 : 1);
    g_RenderStateManager.SetSamplerState(stage, SS_MAGFILTER, p.filter ? 1 : 0);
    g_RenderStateManager.SetSamplerState(stage, SS_MINFILTER, p.filter ? 1 : 0);
}

void FilterHost::LayerEnd()
{
    if (!InDrawEvent()) return;
    const int32_t target = GR_Surface_GetTarget();
    if (target < 0) return;
    // Checked again because the shader may have gone since LayerBegin. A captured layer still has
    // to be unwound in that case, so only the path without a capture may leave here.
    ShaderResource* shader = UsableShader(m_shaderIndex, m_description->shaderOrScript, &m_reportedMissing);
    const bool single = m_tempSurface >= 0;
    if (!shader && !single) return;
    // Measured before the pop. On the single-layer path the target is the pooled surface, which
    // LayerBegin made as large as the target beneath it.
    const int32_t width = GR_Surface_GetWidth(target), height = GR_Surface_GetHeight(target);
    int32_t copy = -1;
    // Undoes LayerBegin's pushes before the test for a usable shader, so pushes and pops stay
    // balanced on every way out below.
    if (single) {
        g_RenderStateManager.PopState(false);
        GR_Surface_PopTarget();
        GR_Matrix_Set(kMatrixWorld, m_world);
        ApplyDefaultCamera(m_view, m_projection);
    }
    if (!shader || width <= 0 || height <= 0) {
        if (single) Effects_Manager().ReleaseTempSurface(m_tempSurface);
        m_tempSurface = -1;
        return;
    }
    if (!single) {
        // A surface cannot safely be sampled while it is being drawn to, so the filtered picture
        // of the target goes to a second surface first.
        copy = Effects_Manager().AcquireTempSurface(width, height);
        if (copy < 0) return;
    }
    // From here on, what the filter changes is recorded first: shader, render state, matrices,
    // depth and scissor. The copy becomes the target only afterwards, so the recorded values are
    // those of the original target.
    ShaderResource* previous = Shader_InEffect();
    g_RenderStateManager.PushState();
    float world[16], view[16], projection[16];
    GR_Matrix_Get(kMatrixWorld, world);
    GR_Matrix_Get(kMatrixView, view);
    GR_Matrix_Get(kMatrixProjection, projection);
    const float depth = Draw_CurrentDepth();
    int32_t scissor[4];
    GR_GetScissor(scissor);
    // If the push fails, only the saved render state and the copy have to be given back, as
    // nothing else has been changed yet.
    if (!single && !GR_Surface_PushTarget(0, copy, -1)) {
        g_RenderStateManager.PopState(false);
        Effects_Manager().ReleaseTempSurface(copy);
        return;
    }
    Shader_Set(shader);
    Shader_Apply();
    g_RenderStateManager.SetRenderState(RS_ZTESTENABLE, 0);
    g_RenderStateManager.SetRenderState(RS_ZWRITEENABLE, 0);
    // Blending is off by default here, so the filtered picture overwrites the old pixels of the
    // pooled copy. The single-layer path turns it on again below, because its result must mix with
    // what lies under the layer.
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
    g_RenderStateManager.SetRenderState(RS_CULLMODE, 0);
    g_RenderStateManager.SetRenderState(RS_COLORWRITEENABLE, 0xF);
    GR_SetMatrices(kIdentity, kIdentity, kIdentity);
    // Comes after the shader is set and applied, since the values are meant for the shader in
    // effect.
    UploadUniforms(width, height, single);
    if (single) {
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        g_RenderStateManager.SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
        g_RenderStateManager.SetRenderState(RS_SRCBLEND, 2);
        g_RenderStateManager.SetRenderState(RS_DESTBLEND, 6);
    }
    Draw_SetLayerDepth(0);
    SetScissor();
    // Read back so that the same rectangle can be set again after the target is popped, whether or
    // not SetScissor changed it.
    int32_t filtered[4];
    GR_GetScissor(filtered);
    if (single) {
        DrawCovering(m_tempSurface, width, height);
        Effects_Manager().ReleaseTempSurface(m_tempSurface);
        m_tempSurface = -1;
    } else {
        DrawCovering(target, width, height);
        GR_Surface_PopTarget();
        GR_SetViewport(0, 0, width, height);
        // Only the filtered region goes back: the pooled surface holds nothing else.
        GR_SetScissor(filtered[0], filtered[1], filtered[2], filtered[3]);
        // The way back needs clip coordinates again but no shader: drawing the copy with the
        // filter still set would apply the effect twice.
        GR_SetMatrices(kIdentity, kIdentity, kIdentity);
        Shader_Set(nullptr);
        Shader_Apply();
        DrawCovering(copy, width, height);
        Effects_Manager().ReleaseTempSurface(copy);
    }
    // Puts back what was recorded above, so the layers that follow draw as if no filter had run.
    // Both paths have popped their target by now, so the matrices and scissor apply to the
    // original one.
    g_RenderStateManager.PopState(false);
    Shader_Set(previous);
    Shader_Apply();
    Draw_SetLayerDepth(depth);
    GR_SetMatrices(world, view, projection);
    GR_SetScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
}

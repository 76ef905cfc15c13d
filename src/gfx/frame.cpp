/*
 * Brackets each graphics frame on the device and keeps one shared record of the drawing area,
 * viewport, view area, visible bounds and frustum planes. Setting the display size leads into the
 * default 2D view, which stores its own area and bounds; for a camera's matrices both are worked
 * backwards from the matrices instead. The frustum planes are computed only when asked for after a
 * matrix change, and the sphere test reads them through that path.
 */
#include "gfx/frame.h"

#include "gfx/effects_manager.h"
#include "gfx/surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "world/room.h"
#include "world/room_list.h"
#include "core/profiler_service.h"
#include "core/value.h"
#include "gfx/display.h"
#include "core/matrix.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "platform/clock.h"

namespace {

struct FrameState {
    int32_t drawingWidth = 0, drawingHeight = 0;
    int32_t viewport[4] = {0, 0, 0, 0};
    GR_ViewArea area{0, 0, 0, 0, 0};
    GR_VisibleBounds bounds{0, 0, 0, 0};
    float planes[24] = {};
    int64_t presentCost = 0;
    bool defaultOrtho = false;
};
FrameState& F()
{
    static FrameState state;
    return state;
}

// Takes (x, y, 0) as a row vector, so the translation sits in m[12] to m[14]. A w of 0 skips the
// divide, which would give infinities or NaN.
void TransformPoint(const float* m, float x, float y, float out[3])
{
    const float w = x * m[3] + y * m[7] + m[15];
    out[0] = x * m[0] + y * m[4] + m[12];
    out[1] = x * m[1] + y * m[5] + m[13];
    out[2] = x * m[2] + y * m[6] + m[14];
    if (w != 0.0f && w != 1.0f) {
        out[0] /= w;
        out[1] /= w;
        out[2] /= w;
    }
}

float Length(const float a[3], const float b[3])
{
    const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

bool GR_BeginFrame()
{
    if (GR_D3D_Device == nullptr) return false;
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_START_FRAME);
    GR_D3D_BeginScene();
    return true;
}

bool GR_EndFrame(bool present)
{
    if (GR_D3D_Device == nullptr) return false;
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_END_FRAME);
    GR_D3D_EndScene();
    if (present) {
        const int64_t start = Timing_Microseconds();
        GR_D3D_Present();
        // The recorded wait is taken out: 5000 microseconds elapsed with 4000 waited leaves 1000.
        // Clearing it afterwards keeps it from being subtracted again after a later present.
        F().presentCost = Timing_Microseconds() - start - g_Display.lastWaitDuration;
        g_Display.lastWaitDuration = 0;
    } else {
        GR_D3D_WaitForVBlank();
        F().presentCost = 0;
    }
    return true;
}

bool GR_ResetDisplay()
{
    // The filters' pooled surfaces go with the others; the pool makes new ones at the target's size.
    Effects_Manager().FreeTempSurfaces();
    GR_Surface_ReleaseAllTextures();
    GR_D3D_ResetWindow();
    GR_Clear(0, 1.0f, 0, 7);
    g_RenderStateManager.ApplyAll();
    return true;
}

void GR_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (GR_D3D_Device == nullptr) return;
    // Vertices already batched belong to the old viewport, so they are drawn before it changes.
    GR_VertexBatch_Flush();
    FrameState& f = F();
    f.viewport[0] = x, f.viewport[1] = y, f.viewport[2] = width, f.viewport[3] = height;
    GR_SetViewportAndScissor(x, y, width, height);
}

void GR_GetViewport(int32_t out[4]) { std::memcpy(out, F().viewport, sizeof F().viewport); }

void GR_SetDisplaySize(int32_t width, int32_t height)
{
    FrameState& f = F();
    if (width > GR_ClientWidth()) width = GR_ClientWidth();
    if (height > GR_ClientHeight()) height = GR_ClientHeight();
    // The clamp comes first, so an oversized request counts as unchanged once the area fills the
    // client, and the default view is not set again.
    if (width == f.drawingWidth && height == f.drawingHeight) return;
    f.drawingWidth = width;
    f.drawingHeight = height;
    if (GR_D3D_Device) {
        GR_VertexBatch_Flush();
        GR_SetViewportAndScissor(0, 0, width, height);
    }
    GR_SetDefaultView(0, 0, float(width), float(height), 0.0f);
}

void GR_GetDrawingAreaSize(int32_t* width, int32_t* height)
{
    if (width) *width = F().drawingWidth;
    if (height) *height = F().drawingHeight;
}

// Records the size alone, with no clamp, flush or view change; a later GR_SetDisplaySize to the
// same size then returns early.
void GR_StoreDrawingAreaSize(int32_t width, int32_t height)
{
    F().drawingWidth = width;
    F().drawingHeight = height;
}

bool GR_GetPixel(int32_t x, int32_t y, RValue* out)
{
    uint32_t pixel = 0;
    if (!GR_Texture_Readback(GR_FrameTarget(), x, y, 1, 1, &pixel)) {
        if (out) RValue_SetUndefined(out);
        return false;
    }
    // The top byte is masked off: 0xFF102030 comes back as 0x102030, the real 1056816.
    if (out) RValue_AssignReal(out, double(pixel & 0xFFFFFF));
    return true;
}

void GR_SetViewBounds(float x, float y, float width, float height, float angle)
{
    GR_VisibleBounds& b = F().bounds;
    if (std::fabs(angle) < 0.001f) {
        b = GR_VisibleBounds{x - 0.999f, y - 0.999f, x + width + 0.999f, y + height + 0.999f};
        return;
    }
    // Boxes the rectangle turned about its centre. A 200 x 100 view at the origin turned by 90
    // degrees gives ew = 100 and eh = 200, so the bounds run from (50, -50) to (150, 150).
    const float r = angle * kDegToRad;
    const float c = std::fabs(std::cos(r)), s = std::fabs(std::sin(r));
    const float ew = c * width + s * height, eh = s * width + c * height;
    b = GR_VisibleBounds{x + (width - ew) / 2, y + (height - eh) / 2, x + (width + ew) / 2, y + (height + eh) / 2};
}

void GR_SetDefaultView(float x, float y, float width, float height, float angle)
{
    FrameState& f = F();
    f.area = GR_ViewArea{x, y, width, height, angle};
    GR_SetViewBounds(x, y, width, height, angle);
    const float cx = x + width / 2, cy = y + height / 2;
    // With the eye at z = -16000, near 1 and far 32000, depths from -15999 to 16000 are in range.
    const float eye[3] = {cx, cy, -16000.0f}, target[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(-angle * kDegToRad), std::cos(-angle * kDegToRad), 0.0f};
    float view[16], projection[16];
    Matrix_BuildLookAt(view, eye, target, up);
    Matrix_BuildOrthographic(projection, width, -height, 1.0f, 32000.0f);
    f.defaultOrtho = true;
    GR_SetMatrices(nullptr, view, projection);
}

void GR_DeriveViewArea(const float* view, const float* projection, const float* inverseView,
                       const float* inverseViewProjection)
{
    FrameState& f = F();
    // A non-zero element 11 makes w depend on depth: a perspective view has no single rectangle,
    // so the whole room stands in, or 1 x 1 without a room.
    if (projection[11] != 0.0f) {
        const CRoom* room = Room_Current();
        const float w = room ? float(room->width) : 1.0f, h = room ? float(room->height) : 1.0f;
        f.area = GR_ViewArea{0, 0, w, h, 0};
        GR_SetViewBounds(0, 0, w, h, 0);
        return;
    }
    float vi[16], mi[16];
    if (inverseView) std::memcpy(vi, inverseView, sizeof vi);
    else {
        std::memcpy(vi, view, sizeof vi);
        Matrix_Invert(vi);
    }
    if (inverseViewProjection) std::memcpy(mi, inverseViewProjection, sizeof mi);
    else {
        Matrix_Multiply(mi, view, projection);
        Matrix_Invert(mi);
    }
    // The midpoints of the clip-space edges are carried back into the room: a to b spans the
    // width, c to d the height. The centre is the inverse view's translation, the camera position.
    float a[3], b[3], c[3], d[3];
    TransformPoint(mi, -1, 0, a);
    TransformPoint(mi, 1, 0, b);
    TransformPoint(mi, 0, -1, c);
    TransformPoint(mi, 0, 1, d);
    const float width = Length(a, b), height = Length(c, d);
    const float x = vi[12] - width / 2, y = vi[13] - height / 2;
    const float h = height;
    float ny = h != 0.0f ? (d[1] - c[1]) / h : 1.0f;
    // Rounding can push the ratio just past 1, where acos returns NaN.
    ny = ny < -1.0f ? -1.0f : (ny > 1.0f ? 1.0f : ny);
    const float nx = h != 0.0f ? (d[0] - c[0]) / h : 0.0f;
    float angle = std::acos(ny);
    // acos covers only half a turn, so the sign of nx picks the side: with ny = 0, nx = 1 gives 90
    // degrees and nx = -1 gives 270.
    if (nx < 0.0f) angle = 6.2831855f - angle;
    angle = angle / 6.2831855f * 360.0f;
    f.area = GR_ViewArea{x, y, width, height, angle};
    GR_SetViewBounds(x, y, width, height, angle);
}

const float* GR_GetFrustumPlanes()
{
    FrameState& f = F();
    if (GR_MatricesChanged()) {
        float v[16], p[16], m[16];
        GR_Matrix_Get(MATRIX_VIEW, v);
        GR_Matrix_Get(MATRIX_PROJECTION, p);
        Matrix_MultiplyOut(m, v, p);
        // Columns of view times projection are combined so that a point inside gives zero or more
        // on each plane. The world matrix is left out, so the planes are in world space.
        const float planes[6][4] = {
            {m[3] + m[0], m[7] + m[4], m[11] + m[8], m[15] + m[12]},
            {m[3] - m[0], m[7] - m[4], m[11] - m[8], m[15] - m[12]},
            {m[3] - m[1], m[7] - m[5], m[11] - m[9], m[15] - m[13]},
            {m[3] + m[1], m[7] + m[5], m[11] + m[9], m[15] + m[13]},
            {m[2], m[6], m[10], m[14]},
            {m[3] - m[2], m[7] - m[6], m[11] - m[10], m[15] - m[14]},
        };
        for (int i = 0; i < 6; ++i) {
            // Dividing by the normal's length turns the plane equation into a distance, which
            // GR_SphereInView compares with a radius.
            const float len = std::sqrt(planes[i][0] * planes[i][0] + planes[i][1] * planes[i][1] +
                                        planes[i][2] * planes[i][2]);
            for (int k = 0; k < 4; ++k) f.planes[i * 4 + k] = len != 0.0f ? planes[i][k] / len : planes[i][k];
        }
        // Later calls return the stored planes until the flag is raised again. The returned
        // pointer refers to that storage, so a recomputation changes what it shows.
        GR_MatricesChanged() = false;
    }
    return f.planes;
}

bool GR_SphereInView(float x, float y, float z, float radius)
{
    float w[16];
    GR_Matrix_Get(MATRIX_WORLD, w);
    const float c[3] = {x * w[0] + y * w[4] + z * w[8] + w[12], x * w[1] + y * w[5] + z * w[9] + w[13],
                        x * w[2] + y * w[6] + z * w[10] + w[14]};
    float axis = 0.0f;
    for (int i = 0; i < 3; ++i)
        axis = std::max(axis, w[i * 4] * w[i * 4] + w[i * 4 + 1] * w[i * 4 + 1] + w[i * 4 + 2] * w[i * 4 + 2]);
    // The largest squared row length needs just one root: a scale of (2, 3, 1) turns radius 5 into
    // 15.
    const float r = radius * std::sqrt(axis);
    const float* planes = GR_GetFrustumPlanes();
    // Only a sphere wholly behind one plane is rejected, so one just outside a corner of the view
    // can still pass.
    for (int i = 0; i < 6; ++i) {
        const float* p = planes + i * 4;
        if (p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3] < -r) return false;
    }
    return true;
}

const GR_ViewArea& GR_GetViewArea() { return F().area; }
const GR_VisibleBounds& GR_GetVisibleBounds() { return F().bounds; }
int64_t GR_PresentCost() { return F().presentCost; }
bool GR_ProjectionIsDefaultOrtho() { return F().defaultOrtho; }

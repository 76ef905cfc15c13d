/*
 * Converts pointer positions from window pixels to room units in stages: the letterbox bars come
 * off, the rest is scaled to the surface, the port under the point is found, and that view's
 * camera turns the port position into a room position. When no view holds the point, the drawn
 * area is scaled straight to the room's size. Nothing is cached here: each call reads the current
 * window size, surface, published ports and room afresh, so the same pixel can map elsewhere after
 * any of them changes.
 */
#include "io/pointer_map.h"

#include <cmath>

#include "builtins/platform_builtins.h"
#include "io/window.h"
#include "io/input_state.h"
#include "platform/shared_block.h"
#include "platform/support.h"
#include "runner/game_header.h"
#include "world/camera.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/view_ports.h"

namespace {

constexpr int32_t kRoomViews = 8;

// The application surface's size when it is drawn keeping its aspect ratio
// into the window; false otherwise.
bool LetterboxedSurface(double* a, double* b)
{
    const ApplicationSurfaceState& s = ApplicationSurface_State();
    if (!s.on || (g_GameHeader.infoFlags & kInfoKeepAspect) == 0) return false;
    // Callers divide by both sizes, so an empty surface counts as not letterboxed.
    if (s.width <= 0 || s.height <= 0) return false;
    *a = s.width;
    *b = s.height;
    return true;
}

// The surface the views' ports are measured on: the application surface when
// it is on and made, else the window's client area.
void SurfaceSize(double* a, double* b)
{
    const ApplicationSurfaceState& s = ApplicationSurface_State();
    const SharedRunnerBlock& block = SharedRunnerBlock_Get();
    if (s.on && s.width > 0 && s.height > 0) {
        *a = s.width;
        *b = s.height;
    } else {
        *a = block.clientWidth;
        *b = block.clientHeight;
    }
}

// In port units, truncated to whole numbers but kept as doubles, so saturation is left to the
// final conversion.
struct SurfacePoint {
    double x, y;
};

// A window position on the surface; false when the drawn area has no size.
bool ToSurface(int32_t x, int32_t y, SurfacePoint* out)
{
    const SharedRunnerBlock& block = SharedRunnerBlock_Get();
    int32_t ox = 0, oy = 0;
    Window_GetLetterbox(&ox, &oy);
    // The bars lie on both sides, hence twice the offset. A 400x300 surface in a 1000x600 client
    // area has ox = 100 and w = 800, so x = 500 gives (500 - 100) * 400 / 800 = 200 before the
    // display scale.
    const double w = double(block.clientWidth) - 2.0 * ox, h = double(block.clientHeight) - 2.0 * oy;
    double a = 0, b = 0;
    SurfaceSize(&a, &b);
    if (!(w > 0) || !(h > 0) || !(a > 0) || !(b > 0)) return false;
    // Ports that do not fill the surface were drawn scaled up to it: back to port units.
    const ApplicationSurfaceState& s = ApplicationSurface_State();
    // A zero, negative, infinite or NaN scale counts as 1, since the lines below divide by it.
    const double scaleX = s.displayScaleX > 0 && std::isfinite(s.displayScaleX) ? s.displayScaleX : 1.0;
    const double scaleY = s.displayScaleY > 0 && std::isfinite(s.displayScaleY) ? s.displayScaleY : 1.0;
    out->x = std::trunc((x - ox) * a / w / scaleX);
    out->y = std::trunc((y - oy) * b / h / scaleY);
    return true;
}

const ViewPortEntry* UsablePort(int32_t view)
{
    const ViewPortEntry* e = ViewPorts_Get(view);
    // Port sizes are divisors in Window_ToViewCoords, so a port with a zero side is treated like
    // one not published.
    if (!e || !e->published || e->portWidth == 0 || e->portHeight == 0) return nullptr;
    return e;
}

} // namespace

void Window_GetLetterbox(int32_t* offsetX, int32_t* offsetY)
{
    *offsetX = *offsetY = 0;
    double a = 0, b = 0;
    if (!LetterboxedSurface(&a, &b)) return;
    const SharedRunnerBlock& block = SharedRunnerBlock_Get();
    const double w = block.clientWidth, h = block.clientHeight;
    if (!(w > 0) || !(h > 0)) return;
    // A window taller than the surface's shape gets bars above and below, otherwise left and
    // right. For a 400x300 surface in 800x800, the fitted height is 600 and offsetY is 100.
    if (h > w / (a / b)) *offsetY = Saturate_Int32(std::rint((h - b / a * w) / 2));
    else *offsetX = Saturate_Int32(std::rint((w - a / b * h) / 2));
}

void Window_GetDrawRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom)
{
    const SharedRunnerBlock& block = SharedRunnerBlock_Get();
    const int32_t w = block.clientWidth, h = block.clientHeight;
    *left = *top = 0;
    *right = w;
    *bottom = h;
    double a = 0, b = 0;
    if (!LetterboxedSurface(&a, &b) || w <= 0 || h <= 0) return;
    int32_t ox = 0, oy = 0;
    Window_GetLetterbox(&ox, &oy);
    // The second test matters when the offset rounds to 0: 400x300 in 800x601 leaves half a pixel,
    // which rint makes 0, yet the bottom must still be 600.
    if (oy != 0 || h > w / (a / b)) {
        *top = oy;
        *bottom = Saturate_Int32(oy + std::rint(b / a * w));
    } else {
        *left = ox;
        *right = Saturate_Int32(ox + std::rint(a / b * h));
    }
}

bool Window_ToViewCoords(int32_t view, int32_t x, int32_t y, int32_t* outX, int32_t* outY)
{
    const ViewPortEntry* e = UsablePort(view);
    SurfacePoint p;
    if (!e || !ToSurface(x, y, &p)) return false;
    // The point is not checked against the port here, so one outside it extrapolates beyond the
    // view.
    const double sx = p.x - e->portX, sy = p.y - e->portY;
    CCamera* camera = e->cameraId >= 0 ? CCameraManager::GetCamera(e->cameraId) : nullptr;
    if (!camera) {
        *outX = Saturate_Int32(sx);
        *outY = Saturate_Int32(sy);
        return true;
    }
    // The inverse matrix is read next, so pending camera changes must be worked in first.
    if (camera->IsDirty()) camera->Rebuild();
    float m[16];
    camera->GetInvViewProjMat(m);
    // Port positions become -1..1: sx = 100 in a port 400 wide gives u = -0.5. Adding 0.5 before
    // truncation rounds positive results to the nearest unit.
    const double u = sx / e->portWidth * 2 - 1, v = sy / e->portHeight * 2 - 1;
    *outX = Saturate_Int32(std::trunc(m[0] * u + m[4] * v + m[12] + 0.5));
    *outY = Saturate_Int32(std::trunc(m[1] * u + m[5] * v + m[13] + 0.5));
    return true;
}

namespace {

// The highest screen view whose port holds the position, or -1.
int32_t ViewUnder(const CRoom* room, int32_t x, int32_t y)
{
    SurfacePoint p;
    if (!ToSurface(x, y, &p)) return -1;
    for (int32_t i = kRoomViews - 1; i >= 0; --i) {
        const ViewPortEntry* e = UsablePort(i);
        if (!e || !room->views[i].visible || e->surfaceId != -1) continue;
        // Right and bottom edges are exclusive, so ports side by side never both claim a pixel.
        if (p.x >= e->portX && p.x < e->portX + e->portWidth && p.y >= e->portY && p.y < e->portY + e->portHeight)
            return i;
    }
    return -1;
}

} // namespace

int32_t Window_ViewAt(int32_t x, int32_t y)
{
    const CRoom* room = Room_Current();
    return room ? ViewUnder(room, x, y) : -1;
}

void Window_ToRoomCoords(int32_t x, int32_t y, int32_t* outX, int32_t* outY)
{
    const CRoom* room = Room_Current();
    const int32_t view = room ? ViewUnder(room, x, y) : -1;
    // A failed view conversion leaves the outputs unwritten, and the scaling below then fills
    // them.
    if (view >= 0 && Window_ToViewCoords(view, x, y, outX, outY)) return;
    const SharedRunnerBlock& block = SharedRunnerBlock_Get();
    int32_t ox = 0, oy = 0;
    Window_GetLetterbox(&ox, &oy);
    const double w = double(block.clientWidth) - 2.0 * ox, h = double(block.clientHeight) - 2.0 * oy;
    // No room, or no area to scale from (a minimised window): the position
    // on the drawn area, unscaled.
    const double fx = room && w > 0 ? room->width / w : 1.0, fy = room && h > 0 ? room->height / h : 1.0;
    *outX = Saturate_Int32(std::trunc((x - ox) * fx));
    *outY = Saturate_Int32(std::trunc((y - oy) * fy));
}

void IO_DeviceMouseRoom(int32_t device, double* x, double* y)
{
    *x = *y = 0;
    if (device < 0 || device >= kInputDevices) return;
    if (!Room_Current()) {
        // Before the first room the window position is the answer.
        *x = Input_GetDeviceX(device);
        *y = Input_GetDeviceY(device);
        return;
    }
    int32_t rx = 0, ry = 0;
    Window_ToRoomCoords(Input_GetDeviceX(device), Input_GetDeviceY(device), &rx, &ry);
    *x = rx;
    *y = ry;
}

// Runs the whole mapping and drops y; a caller wanting both coordinates saves work with
// IO_DeviceMouseRoom.
double IO_DeviceMouseRoomX(int32_t device)
{
    double x = 0, y = 0;
    IO_DeviceMouseRoom(device, &x, &y);
    return x;
}

double IO_DeviceMouseRoomY(int32_t device)
{
    double x = 0, y = 0;
    IO_DeviceMouseRoom(device, &x, &y);
    return y;
}

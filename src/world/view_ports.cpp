/*
 * Keeps one file-local entry per view and refills it from the room on each ViewPorts_Update:
 * cameras move first, then each shown view's rectangle, port and camera id are copied in and
 * marked published. Room_ToViewPixel reads an entry back to project a room position, so it works
 * with the values of the latest publish but with the camera's matrix as it is at the call.
 */
#include "world/view_ports.h"

#include <cmath>

#include "platform/support.h"
#include "world/camera.h"
#include "world/room.h"

namespace {
ViewPortEntry s_ports[kViewPortCount];
bool InTable(int32_t view) { return view >= 0 && view < kViewPortCount; }
} // namespace

void ViewPorts_Publish(int32_t view, const ViewPortEntry& values)
{
    if (!InTable(view)) return;
    // The copy carries the caller's own flag along, so published is set after it; a default-built
    // entry, whose flag is false, still ends up published.
    s_ports[view] = values;
    s_ports[view].published = true;
}

void ViewPorts_Clear(int32_t view)
{
    // Only the flag drops; the old rectangle, port and camera id stay readable through
    // ViewPorts_Get, so readers must test published first.
    if (InTable(view)) s_ports[view].published = false;
}

void ViewPorts_ClearAll()
{
    for (ViewPortEntry& e : s_ports) e = ViewPortEntry{};
}

const ViewPortEntry* ViewPorts_Get(int32_t view) { return InTable(view) ? &s_ports[view] : nullptr; }

void ViewPorts_Update(CRoom* room)
{
    // Has to run before the loop, which copies the cameras' positions; afterwards, the entries
    // would hold the positions from before the move.
    CCameraManager::UpdateViewCameras(room);
    for (int32_t v = 0; v < ROOM_VIEW_COUNT; ++v) {
        const CRoomView* view = room ? &room->views[v] : nullptr;
        if (!view || !room->viewsEnabled || !view->visible) {
            ViewPorts_Clear(v);
            continue;
        }
        ViewPortEntry e;
        const CCamera* camera = CCameraManager::GetCamera(view->cameraId);
        // A camera that exists replaces the view's own rectangle and angle as a whole; the port
        // and the target surface come from the view in both cases.
        e.viewX = camera ? camera->viewX : view->x;
        e.viewY = camera ? camera->viewY : view->y;
        e.viewWidth = camera ? camera->viewWidth : view->width;
        e.viewHeight = camera ? camera->viewHeight : view->height;
        e.angle = camera ? camera->angle : view->angle;
        e.portX = static_cast<float>(view->portX);
        e.portY = static_cast<float>(view->portY);
        e.portWidth = static_cast<float>(view->portWidth);
        e.portHeight = static_cast<float>(view->portHeight);
        e.surfaceId = view->surfaceId;
        // An id whose camera was not found is published as -1, which makes Room_ToViewPixel keep
        // the rounded position.
        e.cameraId = camera ? view->cameraId : -1;
        ViewPorts_Publish(v, e);
    }
}

void Room_ToViewPixel(int32_t view, float x, float y, int32_t* outX, int32_t* outY)
{
    *outX = Saturate_Int32(std::rint(x));
    *outY = Saturate_Int32(std::rint(y));
    const ViewPortEntry* e = ViewPorts_Get(view);
    if (!e || !e->published || e->viewWidth == 0 || e->viewHeight == 0) return;
    const CCamera* camera = e->cameraId >= 0 ? CCameraManager::GetCamera(e->cameraId) : nullptr;
    if (!camera) return;
    float m[16];
    camera->GetViewProjMat(m);
    const float w = m[3] * x + m[7] * y + m[15];
    // Divides by w, then maps -1..1 onto the port: a quotient of 0.5 with portWidth 640 and portX
    // 10 gives (0.25 + 0.5) * 640 + 10 = 490.
    const double px = std::trunc(((m[0] * x + m[4] * y + m[12]) / w * 0.5f + 0.5f) * e->portWidth + e->portX);
    const double py = std::trunc(((m[1] * x + m[5] * y + m[13]) / w * 0.5f + 0.5f) * e->portHeight + e->portY);
    // A w of 0 (a camera matrix a script set) projects nowhere.
    if (!std::isfinite(px) || !std::isfinite(py)) return;
    *outX = Saturate_Int32(px);
    *outY = Saturate_Int32(py);
}

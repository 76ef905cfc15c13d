#include "world/view_ports.h"

#include "world/camera.h"
#include "world/room.h"

namespace {
ViewPortEntry s_ports[kViewPortCount];
bool InTable(int32_t view) { return view >= 0 && view < kViewPortCount; }
} // namespace

void ViewPorts_Publish(int32_t view, const ViewPortEntry& values)
{
    if (!InTable(view)) return;
    s_ports[view] = values;
    s_ports[view].published = true;
}

void ViewPorts_Clear(int32_t view)
{
    if (InTable(view)) s_ports[view].published = false;
}

void ViewPorts_ClearAll()
{
    for (ViewPortEntry& e : s_ports) e = ViewPortEntry{};
}

const ViewPortEntry* ViewPorts_Get(int32_t view) { return InTable(view) ? &s_ports[view] : nullptr; }

void ViewPorts_Update(CRoom* room)
{
    CCameraManager::UpdateViewCameras(room);
    for (int32_t v = 0; v < ROOM_VIEW_COUNT; ++v) {
        const CRoomView* view = room ? &room->views[v] : nullptr;
        if (!view || !room->viewsEnabled || !view->visible) {
            ViewPorts_Clear(v);
            continue;
        }
        ViewPortEntry e;
        const CCamera* camera = CCameraManager::GetCamera(view->cameraId);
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
        e.cameraId = camera ? view->cameraId : -1;
        ViewPorts_Publish(v, e);
    }
}

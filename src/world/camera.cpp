#include "world/camera.h"

#include <cmath>

#include "world/room.h"

namespace
{

// The cameras by id; a slot is null once its camera is destroyed.
struct Cameras {
    CCamera** items = nullptr;
    int32_t count = 0, capacity = 0;
};
Cameras s_cameras;

int32_t FreeSlot()
{
    for (int32_t i = 0; i < s_cameras.count; ++i)
        if (!s_cameras.items[i]) return i;
    if (s_cameras.count == s_cameras.capacity) {
        const int32_t grown = s_cameras.capacity ? s_cameras.capacity * 2 : 16;
        s_cameras.items = static_cast<CCamera**>(MEM_REALLOC(s_cameras.items, sizeof(CCamera*) * grown));
        s_cameras.capacity = grown;
    }
    s_cameras.items[s_cameras.count] = nullptr;
    return s_cameras.count++;
}

} // namespace

void CCamera::Update()
{
    if (dirty) RebuildMatrices();
}

// The view looks down +z from the rectangle's centre with the up vector
// (sin -a, cos -a) through an orthographic projection of width w and height
// -h; inverted, a point at (nx, ny) in clip space lies at
// centre + nx * (w/2) * xaxis - ny * (h/2) * yaxis, xaxis = (cos a, sin a)
// and yaxis = (-sin a, cos a).
void CCamera::RebuildMatrices()
{
    const double a = angle * 0.017453292;
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    const float hw = viewWidth * 0.5f, hh = viewHeight * 0.5f;
    float* m = invViewProj;
    for (int i = 0; i < 16; ++i) m[i] = 0;
    m[0] = hw * c;
    m[1] = hw * s;
    m[4] = hh * s;
    m[5] = -hh * c;
    m[10] = 1;
    m[12] = viewX + hw;
    m[13] = viewY + hh;
    m[15] = 1;
    dirty = false;
}

void CCamera::GetInvViewProjMat(float out[16])
{
    if (dirty) RebuildMatrices();
    for (int i = 0; i < 16; ++i) out[i] = invViewProj[i];
}

void CCamera::SetView(float x, float y, float width, float height, float angleDegrees)
{
    if (x == viewX && y == viewY && width == viewWidth && height == viewHeight && angleDegrees == angle) return;
    viewX = x;
    viewY = y;
    viewWidth = width;
    viewHeight = height;
    angle = angleDegrees;
    dirty = true;
}

CCamera* CCameraManager::GetCamera(int32_t id)
{
    return id >= 0 && id < s_cameras.count ? s_cameras.items[id] : nullptr;
}

CCamera* CCameraManager::CreateCameraFromView(const CRoomView* view)
{
    if (!view) return nullptr;
    const int32_t slot = FreeSlot();
    auto* camera = new CCamera();
    camera->id = slot;
    camera->SetView(view->x, view->y, view->width, view->height, view->angle);
    camera->RebuildMatrices();
    s_cameras.items[slot] = camera;
    return camera;
}

void CCameraManager::DestroyCamera(int32_t id)
{
    CCamera* camera = GetCamera(id);
    if (!camera) return;
    s_cameras.items[id] = nullptr;
    delete camera;
}

void CCameraManager::RoomStart(CRoom* room)
{
    if (!room) return;
    for (CRoomView& view : room->views) {
        if (view.cameraId != -1) continue; // a view that names a camera keeps it
        CCamera* camera = CreateCameraFromView(&view);
        camera->madeForRoom = true;
        view.cameraId = camera->id;
    }
}

void CCameraManager::RoomEnd(CRoom* room, bool keep)
{
    if (!room) return;
    for (CRoomView& view : room->views) {
        CCamera* camera = GetCamera(view.cameraId);
        if (!camera) continue;
        camera->kept = keep;
        if (camera->madeForRoom && !camera->kept) {
            DestroyCamera(view.cameraId);
            view.cameraId = -1;
        }
    }
}

void CCameraManager::SyncViews(CRoom* room)
{
    if (!room) return;
    for (const CRoomView& view : room->views)
        if (CCamera* camera = GetCamera(view.cameraId))
            camera->SetView(view.x, view.y, view.width, view.height, view.angle);
}

void CCameraManager::FreeAll()
{
    for (int32_t i = 0; i < s_cameras.count; ++i) DestroyCamera(i);
    MEM_FREE(s_cameras.items);
    s_cameras = Cameras{};
}

// Cameras, thin until the camera subsystem lands: a view rectangle with an
// angle and the inverse view-projection matrix derived from it, kept by id in
// one manager. A live room makes one camera per view when it starts; the
// cameras made for a room die at its end unless the room is persistent.
//
// Invariants:
// - A camera's id is its slot in the manager; an empty slot answers null.
// - The inverse view-projection matrix is row-major: rows 0 and 1 are the
//   view's half-extent axes in room coordinates, row 3 its centre, so the
//   view's corners are centre -/+ row 0 +/- row 1.
// - Main thread only.
#pragma once

#include <cstdint>

#include "core/memory.h"

struct CRoomView;
class CRoom;

class CCamera
{
  public:
    HV_MEMORY_MANAGED;
    int32_t id = -1;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float angle = 0;           // degrees
    bool dirty = false;        // the rectangle or angle changed since the matrices were built
    bool madeForRoom = false;  // dies at its room's end unless kept
    bool kept = false;
    float invViewProj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    bool IsDirty() const { return dirty; }
    // The per-step update (nothing to follow yet), then the matrices when dirty.
    void Update();
    void RebuildMatrices();
    void GetInvViewProjMat(float out[16]);
    void SetView(float x, float y, float width, float height, float angleDegrees);
};

namespace CCameraManager
{
CCamera* GetCamera(int32_t id);
// A new camera over the view record's rectangle and angle, matrices built.
CCamera* CreateCameraFromView(const CRoomView* view);
void DestroyCamera(int32_t id);
// A starting room's views that name no camera (-1) get one made for the room.
void RoomStart(CRoom* room);
// A room's end: its cameras are kept when the room is (persistent); the
// cameras made for a room that are not kept go, and their views lose them.
void RoomEnd(CRoom* room, bool keep);
// The views' rectangles and angles pass to their cameras (after a view write).
void SyncViews(CRoom* room);
void FreeAll();
} // namespace CCameraManager

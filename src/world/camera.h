// Cameras: a view rectangle with an angle, the view and projection matrices
// built from it, an object or instance to follow inside borders at limited
// speeds, and three optional scripts (update, begin, end). They live in one
// manager and are named by their slot there; every view of a room names one.
// The camera and view builtins are camera_builtins.h.
//
// Invariants:
// - A camera's id is its slot in the manager's list; an empty slot answers null.
// - The six matrices are row-major; the inverses and the products follow
//   every matrix set. The dirty flag says the rectangle or angle changed
//   since the matrices were built.
// - A camera made for a live room dies at that room's end unless it is kept
//   (its room is persistent) or no longer marked as made for a room.
// - Main thread only.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "core/value.h"

struct CRoomView;
class CRoom;
class CInstance;
class IBuffer;
class Camera_GCProxy;

class CCamera
{
  public:
    HV_MEMORY_MANAGED;
    CCamera();
    // Releases the script values and lets go of the proxy.
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    // View and projection around a centre (orthographic / perspective); dirty cleared.
    void BuildMatrices(float cx, float cy);
    void BuildPerspective(float cx, float cy);
    // Around the rectangle's centre, in the form the projection already has.
    void Rebuild();
    // Makes the camera current for drawing (rebuilt first when dirty).
    void ApplyMatrices();
    // The per-frame step: the update script, or the follow step; then a
    // rebuild when dirty.
    void Update();
    void SetViewMat(const float* m);
    void SetProjMat(const float* m);
    void GetViewMat(float* out) const;
    void GetProjMat(float* out) const;
    void GetViewProjMat(float* out) const;
    void GetInvViewProjMat(float* out) const;
    // The projection as the graphics layer receives it: its second column negated.
    void GetAppliedProjMat(float* out) const;
    // Copies the six matrices and the rectangle and angle of another camera.
    void CopyTransforms(const CCamera& other);
    // The script values (checked: "<builtin> :: invalid script reference").
    void SetUpdateScript(const RValue* value);
    void SetBeginScript(const RValue* value);
    void SetEndScript(const RValue* value);
    // Runs a script value with the manager's script instance; false for -1.
    bool RunScript(const RValue* value);
    bool RunBeginScript() { return RunScript(&beginScript); }
    bool RunEndScript() { return RunScript(&endScript); }
    // A view write: the rectangle and angle, marked dirty when they change.
    void SetViewRect(float x, float y, float width, float height, float angleDegrees);
    void Save(IBuffer* buffer) const;
    // False when the record is cut short.
    bool Load(IBuffer* buffer);

    int32_t GetID() const { return id; }
    bool Is2D() const { return is2D; }
    bool IsDirty() const { return dirty; }

    Camera_GCProxy* proxy = nullptr;
    float proj[16], view[16], viewProj[16], invProj[16], invView[16], invViewProj[16];
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float speedX = 0, speedY = 0;
    float borderX = 0, borderY = 0;
    float angle = 0; // degrees
    int32_t target = -1; // object index, instance id (100000 and up) or -1
    int32_t id = -1;
    RValue updateScript, beginScript, endScript; // -1: none
    bool is2D = true;
    bool dirty = false;
    bool madeForRoom = false;
    bool kept = false;

  private:
    void UpdateIs2D();
    void StoreMatrix(float* matrix, float* inverse, const float* m);
    void StoreScript(RValue* cell, const RValue* value, const char* owner);
};

namespace CCameraManager
{
// A new camera in the first free slot at or after the first-free hint (the
// list doubles when full); its id and the cached index become that slot.
CCamera* CreateCamera();
// A camera over a view's rectangle, speeds, borders and object; matrices built.
CCamera* CreateCameraFromView(const CRoomView* view);
// A camera like the one with that id (made for a room, kept as it was); null when none.
CCamera* CloneCamera(int32_t id);
// Stores a made camera at an id (-1: the first free slot); a camera there goes first.
void AddCamera(CCamera* camera, int32_t id);
CCamera* GetCamera(int32_t id);
int32_t FindIndex(int32_t id);
CCamera* GetActiveCamera();
void SetActiveCamera(int32_t id);
CCamera* GetDefaultCamera();
int32_t DefaultCameraId();
void SetDefaultCameraId(int32_t id);
void DestroyCamera(int32_t id);
// Slot 0 the default camera, slots 1 to 8 the cameras of the current room's views.
void RebindViewCameras();
CCamera* ViewCamera(int32_t slot);
// The frame's follow step (the renderer's, once per frame): the camera of
// every visible view of a room with views enabled is updated, with the view
// being drawn set to its index.
void UpdateViewCameras(CRoom* room);
// Room start: the script instance is made, then the view cameras are bound.
void RoomStart();
// Room end: the script instance goes, cameras made for a room and not kept go.
void RoomEnd();
// The script instance camera scripts run with (null between rooms).
CInstance* ScriptInstance();
// Every camera goes; the manager is as at start.
void FreeAll();
// The first-free hint becomes the slot of the last camera made (after the rooms are read).
void SettleAfterLoad();
int32_t Capacity();
void Save(IBuffer* buffer);
// False when the section is cut short (the cameras read so far stay).
bool Load(IBuffer* buffer);
} // namespace CCameraManager

// The renderer's default camera, made at load time, first of the game's: the
// region camera and a room without views show through it. Answers its id.
int32_t GR_CreateDefaultCamera();

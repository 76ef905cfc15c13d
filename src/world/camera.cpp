// Cameras and the camera manager; see the header.
#include "world/camera.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/event_context.h"
#include "core/gc.h"
#include "core/matrix.h"
#include "core/method.h"
#include "core/object.h"
#include "core/script_table.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/save_record.h"
#include "core/graphics_service.h"

// ---- the proxy -----------------------------------------------------------------------------------

// Kept by the object container while its camera holds it; marks the camera's
// update, begin and end scripts.
class Camera_GCProxy : public VVObjectBase
{
  public:
    // The camera itself is not a garbage-collected object, but its script values may be. The proxy
    // stands in for it, so that the collector can reach them.
    explicit Camera_GCProxy(CCamera* camera) : VVObjectBase(0, 0xFFFFFF), m_camera(camera)
    {
        Register(OBJKIND_PROXY);
        // The camera's pointer is invisible to the collector, so without this the proxy could be
        // collected while the camera still uses it.
        GCObjectContainer_Keep(this);
    }
    void VisitReferences(GCVisitor& v) override
    {
        VVObjectBase::VisitReferences(v);
        // A detached proxy may still be visited before it is collected, and by then its camera has
        // been deleted.
        if (!m_camera) return;
        v.Value(&m_camera->updateScript);
        v.Value(&m_camera->beginScript);
        v.Value(&m_camera->endScript);
    }
    void Free(bool keepSmallMap) override { FreeMembers(keepSmallMap, nullptr); }
    void FreeDeferred(bool keepSmallMap, GCHandOff* context) override { FreeMembers(keepSmallMap, context); }
    void Detach()
    {
        // Cuts the link first, then lets go. The proxy is not deleted here; it is left to the
        // collector.
        m_camera = nullptr;
        GCObjectContainer_Remove(this);
    }

  private:
    // Borrowed. The camera's destructor detaches the proxy, so this never outlives the camera it
    // points to.
    CCamera* m_camera;
};

namespace
{

constexpr float kDegToRadCamera = 0.017453292f;

// ---- the manager's state ---------------------------------------------------------------------------

struct Manager {
    CCamera* active = nullptr;
    // The self that camera scripts run on. It exists from the start of a room to its end, and
    // scripts run nothing without it.
    CInstance* scriptInstance = nullptr;
    // Owns the cameras. The index is the camera's id, and a null entry is a free slot.
    CCamera** items = nullptr;
    int32_t capacity = 0;
    int32_t firstFree = 0;
    // The slot last placed or looked up, or -1. SettleAfterLoad turns it into the start of the
    // search for free slots.
    int32_t cached = -1;
    // Borrowed pointers: entry 0 is the default camera's, entries 1 to 8 are views 0 to 7.
    CCamera* viewCameras[9] = {};
    // Made on the first request, and separate from the default id below, which can name another
    // camera.
    CCamera* defaultCamera = nullptr;
    int32_t defaultCameraId = -1;
};
Manager s_cm;

void EnsureList()
{
    if (s_cm.items) return;
    s_cm.capacity = 1;
    s_cm.items = static_cast<CCamera**>(MEM_ALLOC(sizeof(CCamera*)));
}

void Grow(int32_t capacity)
{
    s_cm.items = static_cast<CCamera**>(MEM_REALLOC(s_cm.items, sizeof(CCamera*) * static_cast<size_t>(capacity)));
    // The added part comes back uninitialised from the reallocation, and a slot counts as free by
    // being null.
    for (int32_t i = s_cm.capacity; i < capacity; ++i) s_cm.items[i] = nullptr;
    s_cm.capacity = capacity;
}

// Stores the camera in the first free slot at or after the hint.
void Place(CCamera* camera)
{
    EnsureList();
    int32_t slot = -1;
    for (int32_t i = s_cm.firstFree < 0 ? 0 : s_cm.firstFree; i < s_cm.capacity; ++i)
        if (!s_cm.items[i]) {
            slot = i;
            break;
        }
    // A full list doubles, and the camera takes the first added slot: with 4 slots all used it
    // gets id 4 and the capacity becomes 8.
    if (slot < 0) {
        slot = s_cm.capacity;
        Grow(s_cm.capacity * 2);
    }
    s_cm.items[slot] = camera;
    camera->id = slot;
    s_cm.cached = slot;
}

bool IsMethod(const RValue* v)
{
    return RValue_Kind(v) == RV_OBJECT && v->obj && v->obj->OBJECT_KIND == OBJKIND_METHOD;
}

// The saved form of a script value: its id, or -1 for a method or struct.
int32_t SavedScript(const RValue* v)
{
    switch (RValue_Kind(v)) {
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
    case RV_REF: return RValue_AsInt32(v);
    // A method can't be written as a number, so a camera saved with one comes back from Load with
    // no script.
    default: return -1;
    }
}

// The followed instance: neither marked, deactivated nor pending a rollback destroy.
CInstance* Followed(int32_t target)
{
    if (target < 0) return nullptr;
    // Targets share one number range: from INSTANCE_FIRST_ID up they name an instance, below that
    // an object, and a negative one names nothing.
    if (target >= INSTANCE_FIRST_ID) {
        CInstance* inst = Instance_FindById(target);
        return Instance_IsLive(inst) ? inst : nullptr;
    }
    const ObjectInfo* object = ObjectInfo_Find(target);
    // For an object, the first live instance in its list is followed; further ones are ignored.
    for (const CObjectInstanceNode* n = object ? object->first : nullptr; n; n = n->next)
        if (Instance_IsLive(n->instance)) return n->instance;
    return nullptr;
}

// One axis of the follow step: the border rule, the room clamp, the speed limit.
float FollowAxis(float view, float size, float border, float speed, float at, float hw, bool hasRoom,
                 int32_t roomSize)
{
    float n;
    // When the two borders leave no free middle, the target is centred. Otherwise the view moves
    // just enough to keep it inside them: view 0, size 100, border 20 and target 90 give 90 + 20 -
    // 100 = 10.
    if (2 * border >= size) n = at - hw;
    else if (view > at - border) n = at - border;
    else if (at + border > view + size) n = at + border - size;
    else n = view;
    // The far edge is tested last and so wins when the room is smaller than the view: size 100 in
    // a room of 80 gives -20.
    if (n < 0) n = 0;
    if (hasRoom && n + size > static_cast<float>(roomSize)) n = static_cast<float>(roomSize) - size;
    // Negative means no limit, and 0 holds the view still. With a speed of 4 the step from 0 to 10
    // stops at 4. Being last, it can leave the view outside the room's limits until it has caught
    // up.
    if (speed >= 0) {
        if (view > n && view - n > speed) n = view - speed;
        if (n > view && n - view > speed) n = view + speed;
    }
    return n;
}

} // namespace

// ---- the camera -----------------------------------------------------------------------------------

CCamera::CCamera()
{
    for (float* m : {proj, view, viewProj, invProj, invView, invViewProj}) Matrix_Identity(m);
    for (RValue* v : {&updateScript, &beginScript, &endScript}) {
        v->flags = 0;
        // -1 is the value RunScript takes for no script.
        RValue_InitReal(v, -1);
    }
}

CCamera::~CCamera()
{
    // Must come first, since the proxy points at the cells released below.
    if (proxy) proxy->Detach();
    proxy = nullptr;
    for (RValue* v : {&updateScript, &beginScript, &endScript}) RValue_FreeIfRef(v);
}

void CCamera::UpdateIs2D()
{
    // The upper left terms of the view matrix are not tested, so a camera turned about the depth
    // axis still counts as 2D. A perspective projection fails on proj[11].
    is2D = proj[1] == 0 && proj[2] == 0 && proj[4] == 0 && proj[6] == 0 && proj[8] == 0 && proj[9] == 0 &&
           proj[11] == 0 && view[2] == 0 && view[6] == 0;
}

// A matrix and its inverse, then the product and its inverse and the 2D flag.
void CCamera::StoreMatrix(float* matrix, float* inverse, const float* m)
{
    std::memcpy(matrix, m, 16 * sizeof(float));
    std::memcpy(inverse, m, 16 * sizeof(float));
    // Inverts in place, which is why the matrix is copied into the inverse beforehand.
    Matrix_Invert(inverse);
    // Uses both members, the one just stored and the other as it stands, so the product is right
    // whichever of the two was set.
    Matrix_Multiply(viewProj, view, proj);
    std::memcpy(invViewProj, viewProj, sizeof invViewProj);
    Matrix_Invert(invViewProj);
    UpdateIs2D();
}

void CCamera::SetViewMat(const float* m) { StoreMatrix(view, invView, m); }
void CCamera::SetProjMat(const float* m) { StoreMatrix(proj, invProj, m); }

void CCamera::BuildMatrices(float cx, float cy)
{
    const float a = -angle * kDegToRadCamera;
    const float up[3] = {std::sin(a), std::cos(a), 0};
    // The eye stands 16000 before the plane at depth 0 and the far limit is 32000, so that plane
    // lies in the middle of the range.
    const float eye[3] = {cx, cy, -16000};
    const float at[3] = {cx, cy, 0};
    float v[16], p[16];
    Matrix_BuildLookAt(v, eye, at, up);
    Matrix_BuildOrthographic(p, viewWidth, viewHeight, 0, 32000);
    SetViewMat(v);
    SetProjMat(p);
    dirty = false;
}

void CCamera::BuildPerspective(float cx, float cy)
{
    const float a = -angle * kDegToRadCamera;
    const float up[3] = {std::sin(a), std::cos(a), 0};
    // The eye stands one view width away. A frustum 1 wide at distance 1 is viewWidth wide there,
    // so the plane at depth 0 fills the view as in the orthographic case. The width must not be
    // zero, as the aspect divides by it.
    const float eye[3] = {cx, cy, -viewWidth};
    const float at[3] = {cx, cy, 0};
    float v[16], p[16];
    Matrix_BuildLookAt(v, eye, at, up);
    Matrix_BuildPerspective(p, 1, -viewHeight / viewWidth, 1, 32000);
    SetViewMat(v);
    SetProjMat(p);
    dirty = false;
}

void CCamera::Rebuild()
{
    const float cx = viewX + viewWidth * 0.5f, cy = viewY + viewHeight * 0.5f;
    // The current projection tells which kind to rebuild, so a camera given a perspective matrix
    // stays in perspective when its rectangle changes.
    if (proj[11] == 0) BuildMatrices(cx, cy);
    else BuildPerspective(cx, cy);
}

void CCamera::GetAppliedProjMat(float* out) const
{
    std::memcpy(out, proj, sizeof proj);
    // Negates elements 1, 5, 9 and 13, which flips the vertical axis in the copy; the stored
    // projection keeps its sign.
    for (int r = 0; r < 4; ++r) out[r * 4 + 1] = -out[r * 4 + 1];
}

void CCamera::ApplyMatrices()
{
    if (dirty) Rebuild();
    float applied[16];
    GetAppliedProjMat(applied);
    GraphicsService_Get().applyCameraMatrices(view, applied, invView, invViewProj);
}

void CCamera::GetViewMat(float* out) const { std::memcpy(out, view, sizeof view); }
void CCamera::GetProjMat(float* out) const { std::memcpy(out, proj, sizeof proj); }
void CCamera::GetViewProjMat(float* out) const { std::memcpy(out, viewProj, sizeof viewProj); }
void CCamera::GetInvViewProjMat(float* out) const { std::memcpy(out, invViewProj, sizeof invViewProj); }

// Takes the matrices and the rectangle. The scripts, target, borders and speeds stay this camera's
// own.
void CCamera::CopyTransforms(const CCamera& o)
{
    std::memcpy(proj, o.proj, sizeof proj);
    std::memcpy(view, o.view, sizeof view);
    std::memcpy(viewProj, o.viewProj, sizeof viewProj);
    std::memcpy(invProj, o.invProj, sizeof invProj);
    std::memcpy(invView, o.invView, sizeof invView);
    std::memcpy(invViewProj, o.invViewProj, sizeof invViewProj);
    viewX = o.viewX;
    viewY = o.viewY;
    viewWidth = o.viewWidth;
    viewHeight = o.viewHeight;
    angle = o.angle;
}

void CCamera::SetViewRect(float x, float y, float width, float height, float angleDegrees)
{
    // An unchanged rectangle does not mark the camera dirty, so matrices set by hand are not
    // rebuilt away by a repeated call.
    if (x == viewX && y == viewY && width == viewWidth && height == viewHeight && angleDegrees == angle) return;
    viewX = x;
    viewY = y;
    viewWidth = width;
    viewHeight = height;
    angle = angleDegrees;
    dirty = true;
}

void CCamera::Update()
{
    // A script replaces the built-in following: once one is set, the target is not looked at.
    if (!RunScript(&updateScript)) {
        if (CInstance* inst = Followed(target)) {
            const float hw = viewWidth * 0.5f, hh = viewHeight * 0.5f;
            if (inst->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) inst->ComputeBoundingBox(true);
            // Floored so that a target at a fractional position does not by itself put the view
            // between pixels.
            const float ix = std::floor(inst->x), iy = std::floor(inst->y);
            const CRoom* room = Room_Current();
            const float nx = FollowAxis(viewX, viewWidth, borderX, speedX, ix, hw, room, room ? room->width : 0);
            const float ny = FollowAxis(viewY, viewHeight, borderY, speedY, iy, hh, room, room ? room->height : 0);
            viewX = nx;
            viewY = ny;
            if (proj[11] == 0) BuildMatrices(nx + hw, ny + hh);
            else BuildPerspective(nx + hw, ny + hh);
        }
    }
    // Covers what the follow step did not rebuild, such as a rectangle changed by the script just
    // run.
    if (dirty) Rebuild();
}

// ---- scripts --------------------------------------------------------------------------------------

void CCamera::StoreScript(RValue* cell, const RValue* value, const char* owner)
{
    // A refused value leaves the earlier script in place.
    if (!Script_CheckReference(value, owner)) return;
    // Made on the first object value, so cameras that use script ids never need one. Once made, it
    // stays until the camera is destroyed.
    if (RValue_Kind(value) == RV_OBJECT && !proxy) proxy = new Camera_GCProxy(this);
    if (proxy) {
        // Keeps the proxy rooted while the store runs, in which it acts as the owner of the cell.
        GCRootScope root(proxy);
        Struct_StoreMember(proxy, cell, value);
    } else {
        RValue_Assign(cell, value);
    }
}

void CCamera::SetUpdateScript(const RValue* v) { StoreScript(&updateScript, v, "camera_set_update_script"); }
void CCamera::SetBeginScript(const RValue* v) { StoreScript(&beginScript, v, "camera_set_begin_script"); }
void CCamera::SetEndScript(const RValue* v) { StoreScript(&endScript, v, "camera_set_end_script"); }

bool CCamera::RunScript(const RValue* value)
{
    const bool method = IsMethod(value);
    if (!method && RValue_Kind(value) == RV_OBJECT) return false; // a struct that is no method runs nothing
    const int32_t s = method ? 0 : RValue_AsInt32(value);
    if (!method && s == -1) return false;
    const int32_t savedObject = g_CurrentObjectIndex;
    // The script sees the camera's id as the current object index. The guard below puts the old
    // one back on every way out, an exception included.
    g_CurrentObjectIndex = id;
    struct Restore {
        int32_t object;
        ~Restore() { g_CurrentObjectIndex = object; }
    } restore{savedObject};
    CInstance* self = s_cm.scriptInstance;
    RValue result;
    result.flags = 0;
    RValue_InitUndefined(&result);
    if (method) {
        if (self) Method_CallSelf(self, &result, value, 0, nullptr);
    } else if (self) {
        // Ids up to 99999 are raised by 100000 and larger ones pass unchanged: 5 runs as 100005,
        // and 100005 stays so.
        Script_RunById(s > 99999 ? s : s + 100000, self, self, 0, result, nullptr);
    }
    // The script's result is not used, but it may hold a reference.
    RValue_FreeIfRef(&result);
    return true;
}

// ---- saved records --------------------------------------------------------------------------------

void CCamera::Save(IBuffer* buffer) const
{
    // The fields are written in the order Load reads them, with no tags between, so a change here
    // needs the same change there.
    RecordWriter w{buffer};
    w.S32(id);
    for (const float* m : {proj, view, viewProj, invProj, invView, invViewProj})
        for (int k = 0; k < 16; ++k) w.F32(m[k]);
    for (float f : {viewX, viewY, viewWidth, viewHeight, speedX, speedY, borderX, borderY, angle}) w.F32(f);
    w.S32(target);
    w.S32(SavedScript(&updateScript));
    w.S32(SavedScript(&beginScript));
    w.S32(SavedScript(&endScript));
    w.Flag(is2D);
    w.Flag(dirty);
}

bool CCamera::Load(IBuffer* buffer)
{
    RecordReader r{buffer};
    id = r.S32();
    for (float* m : {proj, view, viewProj, invProj, invView, invViewProj})
        for (int k = 0; k < 16; ++k) m[k] = r.F32();
    for (float* f : {&viewX, &viewY, &viewWidth, &viewHeight, &speedX, &speedY, &borderX, &borderY, &angle})
        *f = r.F32();
    target = r.S32();
    for (RValue* v : {&updateScript, &beginScript, &endScript}) {
        RValue_FreeIfRef(v);
        // Scripts come back as plain numbers, so loading never needs a proxy.
        RValue_InitReal(v, r.S32());
    }
    is2D = r.Flag();
    dirty = r.Flag();
    return r.ok;
}

// ---- the manager -------------------------------------------------------------------------------------

CCamera* CCameraManager::CreateCamera()
{
    auto* camera = new CCamera();
    Place(camera);
    return camera;
}

CCamera* CCameraManager::CreateCameraFromView(const CRoomView* v)
{
    if (!v) return nullptr;
    CCamera* c = CreateCamera();
    c->viewX = v->x;
    c->viewY = v->y;
    c->viewWidth = v->width;
    c->viewHeight = v->height;
    c->speedX = static_cast<float>(v->hspeed);
    c->speedY = static_cast<float>(v->vspeed);
    c->borderX = static_cast<float>(v->hborder);
    c->borderY = static_cast<float>(v->vborder);
    c->target = v->object;
    c->angle = 0; // a room's view cameras start unturned, whatever the view says
    c->BuildMatrices(c->viewX + c->viewWidth * 0.5f, c->viewY + c->viewHeight * 0.5f);
    return c;
}

CCamera* CCameraManager::CloneCamera(int32_t id)
{
    // Stays valid while CreateCamera grows the list, since the list holds pointers and not the
    // cameras themselves.
    const CCamera* s = GetCamera(id);
    if (!s) return nullptr;
    CCamera* c = CreateCamera();
    c->viewX = s->viewX;
    c->viewY = s->viewY;
    c->viewWidth = s->viewWidth;
    c->viewHeight = s->viewHeight;
    c->speedX = s->speedX;
    c->speedY = s->speedY;
    c->borderX = s->borderX;
    c->borderY = s->borderY;
    c->angle = s->angle;
    c->target = s->target;
    c->SetUpdateScript(&s->updateScript);
    c->SetBeginScript(&s->beginScript);
    c->SetEndScript(&s->endScript);
    // The matrices are copied and not rebuilt from the rectangle, so ones set by hand survive; the
    // inverses and the product are derived again.
    c->SetViewMat(s->view);
    c->SetProjMat(s->proj);
    c->dirty = s->dirty;
    // Set on every clone, so RoomEnd destroys it unless the source was marked as kept.
    c->madeForRoom = true;
    c->kept = s->kept;
    return c;
}

void CCameraManager::AddCamera(CCamera* camera, int32_t id)
{
    if (!camera) return;
    if (id == -1) {
        Place(camera);
        return;
    }
    if (id < 0) {
        // The function takes ownership of the camera, so a refused one has to be deleted here.
        delete camera; // refused: stored nowhere
        return;
    }
    EnsureList();
    // Doubles for a near id and jumps for a far one: with capacity 4, id 5 gives 8 and id 40 gives
    // 56.
    if (id >= s_cm.capacity) Grow(id >= s_cm.capacity * 2 ? id + 16 : s_cm.capacity * 2);
    if (s_cm.items[id]) DestroyCamera(id);
    s_cm.items[id] = camera;
    camera->id = id;
}

CCamera* CCameraManager::GetCamera(int32_t id)
{
    // A camera's id is its slot.
    return (id >= 0 && id < s_cm.capacity) ? s_cm.items[id] : nullptr;
}

int32_t CCameraManager::FindIndex(int32_t id)
{
    if (!GetCamera(id)) return -1;
    s_cm.cached = id;
    return id;
}

CCamera* CCameraManager::GetActiveCamera() { return s_cm.active; }
// An id with no camera clears the active one.
void CCameraManager::SetActiveCamera(int32_t id) { s_cm.active = GetCamera(id); }

CCamera* CCameraManager::GetDefaultCamera()
{
    if (!s_cm.defaultCamera) s_cm.defaultCamera = CreateCamera();
    return s_cm.defaultCamera;
}

int32_t CCameraManager::DefaultCameraId() { return s_cm.defaultCameraId; }

void CCameraManager::SetDefaultCameraId(int32_t id)
{
    if (GetCamera(id)) s_cm.defaultCameraId = id;
}

int32_t GR_CreateDefaultCamera()
{
    const int32_t id = CCameraManager::CreateCamera()->GetID();
    CCameraManager::SetDefaultCameraId(id);
    return id;
}

void CCameraManager::DestroyCamera(int32_t id)
{
    if (id == -1) return;
    const int32_t slot = FindIndex(id);
    if (slot < 0) return;
    CCamera* camera = s_cm.items[slot];
    // Borrowed pointers are dropped before the delete, or they would point at freed memory.
    if (s_cm.active == camera) s_cm.active = nullptr;
    if (s_cm.defaultCamera == camera) s_cm.defaultCamera = nullptr;
    GraphicsService_Get().forgetCamera(id);
    s_cm.items[slot] = nullptr;
    if (s_cm.cached == slot) s_cm.cached = -1;
    for (CCamera*& v : s_cm.viewCameras)
        if (v == camera) v = nullptr;
    delete camera;
    // Comes after the slot is emptied, so a view still naming this id gets null.
    RebindViewCameras();
}

void CCameraManager::RebindViewCameras()
{
    const CRoom* room = Room_Current();
    if (!room) return;
    s_cm.viewCameras[0] = GetCamera(s_cm.defaultCameraId);
    for (int32_t v = 0; v < 8; ++v) s_cm.viewCameras[v + 1] = GetCamera(room->views[v].cameraId);
}

CCamera* CCameraManager::ViewCamera(int32_t slot) { return (slot >= 0 && slot < 9) ? s_cm.viewCameras[slot] : nullptr; }

void CCameraManager::UpdateViewCameras(CRoom* room)
{
    if (!room || !room->viewsEnabled) return;
    const int32_t saved = g_ViewCurrent;
    for (int32_t v = 0; v < ROOM_VIEW_COUNT; ++v) {
        if (!room->views[v].visible) continue;
        // Two visible views sharing a camera update it twice, each time with its own view as the
        // current one.
        if (CCamera* camera = GetCamera(room->views[v].cameraId)) {
            g_ViewCurrent = v;
            camera->Update();
        }
    }
    g_ViewCurrent = saved;
}

void CCameraManager::RoomStart()
{
    if (!s_cm.scriptInstance) {
        s_cm.scriptInstance = new CInstance(0, 0, 0, ObjectInfo_InternalIndex(), false);
        GCObjectContainer_Keep(s_cm.scriptInstance);
    }
    RebindViewCameras();
}

void CCameraManager::RoomEnd()
{
    if (CInstance* inst = s_cm.scriptInstance) {
        // Cleared before the free, so nothing run by it can reach the instance through the
        // manager.
        s_cm.scriptInstance = nullptr;
        Instance_Free(inst);
    }
    for (int32_t i = s_cm.firstFree < 0 ? 0 : s_cm.firstFree; i < s_cm.capacity; ++i) {
        CCamera* c = s_cm.items[i];
        if (c && c->madeForRoom && !c->kept) DestroyCamera(i);
    }
    for (CCamera*& v : s_cm.viewCameras) v = nullptr;
}

CInstance* CCameraManager::ScriptInstance() { return s_cm.scriptInstance; }

void CCameraManager::FreeAll()
{
    for (int32_t i = 0; i < s_cm.capacity; ++i) {
        delete s_cm.items[i];
        s_cm.items[i] = nullptr;
    }
    MEM_FREE(s_cm.items);
    if (CInstance* inst = s_cm.scriptInstance) {
        s_cm.scriptInstance = nullptr;
        Instance_Free(inst);
    }
    s_cm = Manager{};
}

void CCameraManager::SettleAfterLoad() { s_cm.firstFree = s_cm.cached < 0 ? 0 : s_cm.cached; }

int32_t CCameraManager::Capacity() { return s_cm.capacity; }

void CCameraManager::Save(IBuffer* buffer)
{
    EnsureList();
    RecordWriter w{buffer};
    // Capacity, not the number of cameras, with a flag for empty slots too, so each camera returns
    // to its own id.
    w.S32(s_cm.capacity);
    for (int32_t i = 0; i < s_cm.capacity && w.ok; ++i) {
        w.Flag(s_cm.items[i] != nullptr);
        if (s_cm.items[i]) s_cm.items[i]->Save(buffer);
    }
}

bool CCameraManager::Load(IBuffer* buffer)
{
    for (int32_t i = 0; i < s_cm.capacity; ++i) DestroyCamera(i);
    RecordReader r{buffer};
    const int32_t count = r.S32();
    // The count comes from the buffer, so it is checked before it drives the loop.
    if (!r.Plausible(count, 4)) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (!r.Flag()) {
            // A false flag means an empty slot or a failed read; the reader's state tells them
            // apart.
            if (!r.ok) return false;
            continue;
        }
        auto* camera = new CCamera();
        // A saved id names a slot of the saved list; anything else is damage.
        if (!camera->Load(buffer) || camera->id < 0 || camera->id >= count) {
            delete camera;
            return false;
        }
        AddCamera(camera, camera->id);
    }
    return r.ok;
}

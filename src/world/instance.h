// Instances of game objects: the CInstance record with its flag word and its
// path-and-timeline state, the setters that keep dependent fields consistent,
// the instance-id table, the active list, the two activation-change lists, the
// moved list and the instance iterator. The core's `with`, variable access and
// builtin variables read these fields directly; creation from the game's
// objects, events and dispatch belong to the runner.
//
// What the core needs of game objects (parent, name, settings, instance list)
// is kept here as ObjectInfo records that the runner fills when it loads the
// objects; the core never sees the runner's object type.
//
// Invariants:
// - Ids are unique among registered instances; Instance_FindById answers only
//   registered ones (an instance leaves the table when it is destroyed or freed).
// - The active list is in creation order (room_list_next / room_list_prev).
//   It is the current room's list (a default list while no room is current);
//   an instance is on at most one list, the one its room_list names.
// - An instance is live when instanceFlags AND 0x100003 is zero.
// - A list link points to itself with a null head when unlinked; the with-link
//   is self-linked with a null owner when unlisted.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/instance_service.h"
#include "core/managed_vector.h"
#include "core/object.h"

// ---- the flag word ---------------------------------------------------------------------------
constexpr uint32_t INSTANCE_FLAG_DESTROYED = 0x1; // marked for deletion
constexpr uint32_t INSTANCE_FLAG_DEACTIVATED = 0x2;
constexpr uint32_t INSTANCE_FLAG_ACTIVE = 0x4; // creation events begun
constexpr uint32_t INSTANCE_FLAG_BBOX_DIRTY = 0x8;
constexpr uint32_t INSTANCE_FLAG_VISIBLE = 0x10;
constexpr uint32_t INSTANCE_FLAG_SOLID = 0x20;
constexpr uint32_t INSTANCE_FLAG_PERSISTENT = 0x40;
constexpr uint32_t INSTANCE_FLAG_DESTROY_DONE = 0x80;
constexpr uint32_t INSTANCE_FLAG_CARRIED = 0x100;
constexpr uint32_t INSTANCE_FLAG_PRECISE = 0x200;
constexpr uint32_t INSTANCE_FLAG_ON_LAYER = 0x400;
constexpr uint32_t INSTANCE_FLAG_TIMELINE_RUNNING = 0x800;
constexpr uint32_t INSTANCE_FLAG_TIMELINE_LOOP = 0x1000;
constexpr uint32_t INSTANCE_FLAG_OUTSIDE = 0x2000;
constexpr uint32_t INSTANCE_FLAG_PLAIN_DRAW = 0x4000;
constexpr uint32_t INSTANCE_FLAG_IN_COLLISION_TREE = 0x8000;
constexpr uint32_t INSTANCE_FLAG_IN_SEQUENCE = 0x20000;
constexpr uint32_t INSTANCE_FLAG_OBJECT_CHANGED = 0x40000;
constexpr uint32_t INSTANCE_FLAG_KEPT_DEACTIVATED = 0x80000;
constexpr uint32_t INSTANCE_FLAG_ROLLBACK_DESTROY = 0x100000;
constexpr uint32_t INSTANCE_FLAG_MANAGED = 0x200000;
constexpr uint32_t INSTANCE_FLAG_FULL_DESTROY = 0x400000; // destroy events not yet performed
constexpr uint32_t INSTANCE_FLAG_DRAWN_BY_SEQUENCE = 0x1000000;
constexpr uint32_t INSTANCE_FLAGS_GONE = 0x100003; // any of these: not live
constexpr int32_t INSTANCE_ALARMS = 12;

// Object settings as the runner loads them (the same bits as the object's flags).
constexpr uint32_t OBJECTINFO_SOLID = 0x1;
constexpr uint32_t OBJECTINFO_VISIBLE = 0x2;
constexpr uint32_t OBJECTINFO_PERSISTENT = 0x4;
constexpr uint32_t OBJECTINFO_HAS_COLLISIONS = 0x8;
constexpr uint32_t OBJECTINFO_CREATED = 0x10; // set at creation; only such objects' instances enter the trees
constexpr uint32_t OBJECTINFO_TRACKED = 0x20;
constexpr uint32_t OBJECTINFO_MANAGED = 0x80;

class CInstance;
class IBuffer;
class CDS_List;
struct SkeletonCollider;
class CPath;

// The with-list link: {next, previous, owner list}.
struct InstanceLink {
    CInstance* next;
    CInstance* previous;
    void* owner;
};

// A link of the candidate and moved lists: next, previous, the head it is on
// (null when unlinked), and the instance that holds the link.
struct ListLink {
    ListLink* next;
    ListLink* previous;
    void* head;
    CInstance* instance;
};

struct ObjectInfo;

// A list of a room's instances, linked through room_list_next / room_list_prev.
struct CInstanceList {
    CInstance* head = nullptr;
    CInstance* tail = nullptr;
    int32_t count = 0;
    uint32_t changes = 0; // moves on with every link and unlink: a walk's snapshot is current while it stands
};

// One instance on an object's instance list.
struct CObjectInstanceNode {
    CObjectInstanceNode* next;
    CObjectInstanceNode* previous;
    CInstance* instance;
    ObjectInfo* owner;            // the object whose list holds the node
    CObjectInstanceNode* sibling; // all-instances nodes: the instance's node on the next ancestor's list
};

// What the core keeps of one game object.
struct ObjectInfo {
    int32_t index;
    int32_t parentIndex; // -1 none
    const char* name;    // borrowed; null for an object without a name
    uint32_t flags;      // OBJECTINFO_*
    int32_t spriteIndex;
    int32_t maskIndex;
    int32_t depth;
    CObjectInstanceNode* first; // its own instances, in list order
    CObjectInstanceNode* last;
    int32_t instanceCount;
    // The instances of this object and of all its descendants, in the order
    // they joined (what iterating the object walks first).
    CObjectInstanceNode* allFirst;
    CObjectInstanceNode* allLast;
    int32_t allCount;
};

// The path-and-timeline state of an instance, made on first need.
struct CPathAndTimeline {
    HV_MEMORY_MANAGED;
    int32_t path_index = -1;
    float path_position = 0, path_positionprevious = 0, path_speed = 0, path_scale = 0, path_orientation = 0;
    int32_t path_endaction = 0;
    float path_origin_x = 0, path_origin_y = 0;
    int32_t timeline_index = -1;
    float timeline_position_previous = 0, timeline_position = 0, timeline_speed = 1;
};

class CInstance : public VVObjectBase
{
  public:
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToObjectList);
    ~CInstance() override;
    void PreFree() override;
    // The members and the attached sequence instance.
    void VisitReferences(GCVisitor& visitor) override;

    // ---- object ----
    void SetObjectIndex(int32_t index, bool addToObjectList);
    void ChangeObject(int32_t index);
    void CommitObjectChange();
    void Copy(const CInstance* source, bool addToObjectList);
    // Leaves the pending lists, the collision tree and the object's lists.
    void Unregister();

    // ---- activation ----
    void Activate();
    void Deactivate();
    void SetDeactivated(bool deactivated);

    // ---- properties ----
    void SetPosition(float nx, float ny);
    void SetHSpeed(float v);
    void SetVSpeed(float v);
    void SetSpeed(float v);
    void SetDirection(float v);
    void UpdateDirectionAndSpeed();
    void UpdateHVSpeed();
    void SetImageAngle(float v);
    void SetImageXScale(float v);
    void SetImageYScale(float v);
    void UpdatePlainDrawFlag();
    void SetSpriteIndex(int32_t sprite);
    void SetMaskIndex(int32_t sprite);
    float GetImageIndex();
    float GetImageNumber();
    // Recomputes the box from the mask sprite (mask_index, else sprite_index),
    // scale, angle and position and clears the dirty flag (0x8); false, after a
    // runtime error, when a bound is not finite: the box is then empty (no test
    // meets it). With updateTree, a valid box refreshes the tree entry and the
    // result is that update's. See collision_shape.cpp.
    bool ComputeBoundingBox(bool updateTree);
    // Recomputes only when the box is dirty.
    bool EnsureBoundingBox(bool updateTree);

    // ---- precise collision tests (collision_shape.cpp) ----
    // The mask rectangle scaled, rotated and placed: corners left-top,
    // right-top, right-bottom, left-bottom of the unrotated rectangle.
    void GetOrientedBox(struct OrientedBox* out);
    bool CollidesWith(CInstance* other, bool refreshBoxes);
    bool CollisionPoint(float px, float py, bool precise);
    bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
    // Skeleton-side instance test (this instance or, when it has none, the
    // other uses skeleton collision): boxes, then the skeletons or the mask.
    bool CollidesWithSkeleton(CInstance* other, bool precise);

    // ---- skeletons (collision_shape.cpp) ----
    // The sprite's skeleton, made on first need; null (any old one freed)
    // when the sprite is not a valid skeleton sprite.
    SkeletonCollider* GetSkeleton();
    // Whether the instance has a skeleton and its sprite is a skeleton
    // sprite; a skeleton left from an earlier sprite is freed.
    bool ValidateSkeleton();
    // The mask sprite's skeleton when mask_index names a sprite of collision
    // kind 3, made or remade (box marked dirty) as the mask changes.
    SkeletonCollider* GetMaskSkeleton();
    // With a mask the mask skeleton, else the sprite's skeleton when its
    // collision kind is 3, else null.
    SkeletonCollider* GetSkeletonForCollision();
    bool UsesSkeletonCollision();
    // The collision skeleton's frame: 0 for a skeleton mask, else
    // image_index (plus the wrap carry, then cleared, when consuming).
    float GetSkeletonFrame(bool consumeCarry);
    int32_t GetAlarm(int32_t n) const;
    void SetAlarm(int32_t n, int32_t value);

    // The state record, made fresh on first need.
    CPathAndTimeline* PathState();
    void SetPathIndex(int32_t v);
    void SetPathPosition(float v);
    void SetPathPositionPrevious(float v);
    void SetPathSpeed(float v);
    void SetPathScale(float v);
    void SetPathOrientation(float v);
    void SetPathEndAction(int32_t v);
    void SetPathOriginX(float v);
    void SetPathOriginY(float v);
    void SetTimelineIndex(int32_t v);
    void SetTimelinePosition(float v);
    void SetTimelinePositionPrevious(float v);
    void SetTimelineSpeed(float v);

    // ---- paths ----
    // Starts following path `path` (-1 stops); see instance_path.cpp.
    void StartPath(int32_t path, float speed, float scale, float orientation, bool relative, int32_t endAction);
    // One step along the path; true when its end was reached with a non-zero speed.
    bool UpdatePath();

    // ---- queries, destruction and motion of the command layer (runner/instance_query.cpp,
    // runner/collision_builtins.cpp, runner/instance_commands.cpp, runner/motion_builtins.cpp) ----
    // What the instance would meet at (x, y): the first hit (list null) or null
    // with every hit appended to the list; position and box are restored.
    CInstance* InstancePlace(float px, float py, int32_t target, CDS_List* list);
    bool PlaceMeeting(int32_t target, float px, float py);
    bool PlaceEmpty(float px, float py, int32_t target);
    bool PlaceFree(float px, float py);
    // What the instance would meet at (x, y) for a target value (array, tilemap,
    // instance or object), runner/collision_builtins.cpp: true with the hit's
    // reference in hitOut (an instance reference, or the tilemap reference as
    // given); false leaves hitOut untouched. `message` reports a reference of
    // another kind.
    bool PlaceAny(float x, float y, const RValue* target, RValue* hitOut, const char* message);
    // Destroy (1, 0) and Clean Up (12, 0) once, then marked for deletion.
    void Destroy();
    void MoveContact(float dir, float maxDistance, bool all);
    void MoveOutside(float dir, float maxDistance, bool all);
    void MoveTowardsPoint(float px, float py, float spd);
    void MoveSnap(float hsnap, float vsnap);

    // ---- saved games ----
    // The saved-instance record, written and read through the buffer's typed access.
    void SaveState(IBuffer* buffer);
    void LoadState(IBuffer* buffer, bool addToObjectList);

    // ---- collision-tree bookkeeping (collision_tree.cpp) ----
    // Links the instance at the head of the moved list for a tree refresh when
    // anything may ask about it (collision events, a tracked object, solid).
    void MarkMoved();
    // Links it on the collision-candidate list when its object has collision events.
    void QueueCollisionCheck();
    // Brings the tree entry up to date after a box change (oldBox: l, t, r, b).
    bool UpdateCollisionTree(const float oldBox[4]);
    void RemoveFromCollisionTree();
    // Box and tree entry now, then a collision check: after creation or loading.
    void RefreshBoundingBox();
    // The collision kind: 2, 1 or 0 from the layer's flags.
    int32_t CollisionKind() const;

    // ---- fields ----
    int64_t creation_stamp = 0;
    ObjectInfo* object = nullptr;
    VVObjectBase* sequence_instance = nullptr;
    uint32_t instanceFlags = 0x1000000; // the flag word
    int32_t id;
    int32_t objectIndex = 0;
    int32_t collision_stamp = -1; // beside the flags and object: the collision pass reads them together
    int32_t sprite_index = 0;
    int32_t mask_index = -1; // beside sprite_index: every collision test reads both
    float sequence_head_position = 0, sequence_head_position_previous = 0, sequence_head_direction = 1;
    float image_index = 0, image_wrap_carry = 0, image_speed = 1;
    float image_xscale = 1, image_yscale = 1, image_angle = 0, image_alpha = 1;
    uint32_t image_blend = 0xFFFFFF;
    float x, y, xstart, ystart, xprevious, yprevious;
    float direction = 0, speed = 0, friction = 0, gravity_direction = 270, gravity = 0, hspeed = 0,
          vspeed = 0;
    float bbox_left = 0, bbox_top = 0, bbox_right = 0, bbox_bottom = 0;
    int32_t alarm[INSTANCE_ALARMS];
    int64_t rollback_destroy_frame = -1;
    CPathAndTimeline* path_state = nullptr;
    int32_t creation_code = -1; // code index, -1 none
    int32_t pre_creation_code = -1;
    ObjectInfo* previous_object = nullptr;
    int32_t layer_id = -1;
    uint16_t mouse_over_state = 2;
    CInstance* room_list_next = nullptr; // the active list
    CInstance* room_list_prev = nullptr;
    CInstanceList* room_list = nullptr;  // the list this instance is on, or null
    ListLink candidate_link;
    ListLink moved_link;
    InstanceLink withLink;
    float depth = 0;
    float image_count_seen = -1;
    CObjectInstanceNode* objectNode = nullptr; // this instance's node on its object's list
    CObjectInstanceNode* allNodes = nullptr;   // its nodes on the all-instances lists, object first, then ancestors
    bool registered = false;                   // in the instance-id table
    bool pendingLayerMove = false;             // on the frame's list of pending layer moves
    // The body's link, owned by the physics area's world (PhysicsService); null: no body.
    class CPhysicsObject* physicsObject = nullptr;
    // The skeletons of the sprite and of the mask sprite when they are
    // skeleton sprites, made by the drawing area on first need; released on
    // the main thread before the instance is freed.
    std::unique_ptr<SkeletonCollider> skeleton;
    std::unique_ptr<SkeletonCollider> maskSkeleton;
};

// Whether `with` may visit the instance: creation begun, neither destroyed nor deactivated.
inline bool Instance_IsVisitable(const CInstance* inst)
{
    return inst && (inst->instanceFlags & INSTANCE_FLAG_ACTIVE) &&
           !(inst->instanceFlags & INSTANCE_FLAGS_GONE);
}
// Live: not marked for deletion, not deactivated, no rollback destroy pending.
inline bool Instance_IsLive(const CInstance* inst)
{
    return inst && !(inst->instanceFlags & INSTANCE_FLAGS_GONE);
}

// ---- game objects as the core sees them ---------------------------------------------------------

// Defines (or redefines the fields of) object `index`; the name is borrowed.
ObjectInfo* ObjectInfo_Define(int32_t index, int32_t parentIndex, const char* name);
ObjectInfo* ObjectInfo_Find(int32_t index);
// The runtime's internal object (its name begins "__VVInternalObject__"),
// whose instances stand in for self where no instance of the game runs a
// script (camera and layer scripts); -1 when there is none.
int32_t ObjectInfo_InternalIndex();
void ObjectInfo_ForEach(void (*visit)(ObjectInfo* object));
// Whether the instance's object is `objectIndex` or descends from it.
bool Instance_IsOfObject(const CInstance* inst, int32_t objectIndex);
// Adds the instance at the tail of its object's list and of the all-instances
// lists of the object and every ancestor / takes it off all of them (no-op
// when not on one). The lists follow the parent links as they are when the
// instance joins.
void ObjectInfo_AddInstance(ObjectInfo* object, CInstance* inst);
void ObjectInfo_RemoveInstance(CInstance* inst);
// Moves the instance (on an object list) to the tail of its object's list:
// as taking it off and adding it again, without a new node when it stays on the same list.
void ObjectInfo_MoveInstanceLast(CInstance* inst);
// Lists the object lists of the given instances in their order, as moving
// each instance that is on an object list and whose object index `objects`
// holds to its list's tail in turn (ObjectInfo_MoveInstanceLast) does. An
// object list whose every node is among them is linked again in one pass.
// nodes: room for the nodes moved (kept by the caller between calls).
void ObjectInfo_ListInOrder(CInstance* const* order, size_t count, const IntHashMap<int32_t>& objects,
                            ManagedVector<CObjectInstanceNode*>& nodes);
// Forgets every object record (instances keep no pointer into them afterwards).
void ObjectInfo_Reset();

// ---- the instance-id table, the active list and the pending lists ---------------------------

// The registered instance with this id, or null (also for negative ids).
CInstance* Instance_FindById(int32_t id);
// Instance_FindById for each of count ids (found[i] for ids[i]), their
// buckets walked side by side so that their nodes are fetched together.
void Instance_FindByIds(const int32_t* ids, int32_t count, CInstance** found);
// The entries of the id table, bucket by bucket, each bucket in insertion order.
int32_t Instance_IdTableCount();
void Instance_ForEachInIdTable(void (*visit)(CInstance* inst, void* context), void* context);
// The head of the active list (walk with room_list_next).
CInstance* Instance_ActiveHead();
int32_t Instance_ActiveCount();
// The active list: the current room's, or the default list (set null to go
// back to it); with the room's deactivated list, which iterations that include
// deactivated instances walk after it.
CInstanceList* Instance_ActiveList();
void Instance_SetActiveList(CInstanceList* list, CInstanceList* deactivated = nullptr);
// List membership: append at the tail / link at the head (leaving any list
// first), unlink (nothing when on none), move every entry to another list's tail.
void InstanceList_Append(CInstanceList* list, CInstance* inst);
void InstanceList_PushFront(CInstanceList* list, CInstance* inst);
void InstanceList_Remove(CInstance* inst);
void InstanceList_MoveAll(CInstanceList* from, CInstanceList* to);
// Links the list again in the given order, which holds each of its instances
// exactly once (none joins or leaves it): as appending each in turn does.
void InstanceList_Relink(CInstanceList* list, CInstance* const* order, size_t count);
// The instance-id table entry of an instance (each at most once).
void Instance_AddToIdTable(CInstance* inst);
void Instance_RemoveFromIdTable(CInstance* inst);
// A new instance with the given id: in the id table, appended to `list` (null:
// the active list), kept alive; its creation has not begun (no flag 0x4).
CInstance* Instance_CreateInList(float x, float y, int32_t id, int32_t objectIndex, CInstanceList* list);
// The next id (the counter moves on); -1, after a runtime error, when every
// id is in use.
int32_t Instance_TakeId();
// A new instance with the next id: registered, on the active list, kept alive,
// creation begun (flag 0x4). The creation events are the runner's.
CInstance* Instance_Create(float x, float y, int32_t objectIndex);
// Marks for deletion (flag 0x1; the deletion counter rises the first time)
// and takes the id out of the table.
void Instance_MarkForDeletion(CInstance* inst);
// Instances marked for deletion and not yet swept; rollback destructions pending.
extern int32_t g_InstanceDeletionCount;
extern int32_t g_RollbackPendingDestroyCount;
// Takes one instance out of every table and list and lets the collector have it.
void Instance_Free(CInstance* inst);
// Instances freed so far: a holder of instance pointers that sees it unchanged
// knows that none of them was freed meanwhile.
extern uint64_t g_InstanceFreeCount;
// Activation changes so far (`CInstance::SetDeactivated` that changed the
// flag): a holder of a list of deactivated instances that sees it unchanged
// knows the list still holds.
extern uint64_t g_InstanceActivationChangeCount;
// Frees every instance marked for deletion (of the active list / of `list`); the count freed.
int32_t Instance_RemoveDead();
int32_t Instance_RemoveDeadIn(CInstanceList* list);
// The next id Instance_Create hands out.
int32_t Instance_NextId();
void Instance_SetNextId(int32_t id);
// The ids instance references index: every id below it has been handed out.
int32_t InstanceHandle_Count();
// Ids given out later never meet id: the next id moves past it. Taking the id
// 2147483647 uses the ids up; Instance_Create then reports instead of wrapping.
void Instance_ReserveId(int32_t id);
// The two activation-change lists: count and entry i of list 0 or 1.
int32_t Instance_ActivationChangeCount(int list);
CInstance* Instance_ActivationChangeAt(int list, int32_t i);
// Appends to list 0 or 1 (no duplicates).
void Instance_NoteActivationChange(int list, CInstance* inst);
// Applies the activation changes to the flags: deactivated ones are kept aside (0x80000).
void Instance_FlushActivationChanges();
// An instance may now sit in the wrong one of its room's two lists: set by
// every change of the deactivated flag made through CInstance and the
// activation-change list, by a deactivated (or kept-aside) instance entering
// a list, by a change of the current room and by a restored record. The
// deferred flush brings the lists in line (CRoom::UpdateActiveLists) only
// while it is set, and clears it after. A flag word written directly,
// bypassing these, is not seen.
void Instance_MarkListsUnsettled();
bool Instance_ListsUnsettled();
void Instance_ListsSettled();
// Instances on the moved list (a collision-tree refresh is due).
int32_t Instance_MovedCount();
// The moved list: link at the head (unlinking first), unlink, the head sentinel.
void Instance_LinkMoved(CInstance* inst);
void Instance_UnlinkMoved(CInstance* inst);
ListLink* Instance_MovedListHead();
// Whether the runtime keeps every instance in a collision tree.
extern bool g_InstanceTrackAll;
// The event-pass counter new instances take as their creation stamp.
extern int64_t g_EventPassStamp;
// Frees every instance of the active and the default list, the id table, the
// pending lists and the object records; the default list becomes active.
void Instance_Reset();

// ---- the instance iterator -------------------------------------------------------------------

// Iterates the instances that a target names: -1 self, -2 other, -3 every
// instance of the active list, -5 the global object (a struct, not an
// instance: check its kind before reading instance fields), an object index
// its instances, else the instance with that id. An object is walked in four
// stages: its all-instances list as it stands (an instance changed to another
// object this frame is still listed under the old one until the flush); the
// instances changed to it (or a descendant) this frame and not yet flushed;
// those of it being activated this frame; with includeDeactivated, the
// room's deactivated list. Instances marked for deletion are skipped, and
// deactivated ones (or ones awaiting a rollback destroy) unless asked for.
struct InstanceIterator {
    int32_t target = 0;
    int stage = 0;                              // object targets: 1 to 4, 5 done
    int32_t pendingIndex = 0;                   // stages 2 and 3: the index into the frame's change list
    CInstance* single = nullptr;                // -1, -2, -5 and instance ids
    const CObjectInstanceNode* node = nullptr;  // stage 1: the node on the object's all-instances list
    CInstance* cursor = nullptr;                // -3 and stage 4: the room list entry
    bool includeDeactivated = false;

    static void Init(InstanceIterator* it, int32_t target, CInstance* self, CInstance* other,
                     bool includeDeactivated);
    // The current matching instance (non-matching ones skipped), or null.
    static CInstance* Current(InstanceIterator* it);
    // Steps past the current instance.
    static void Next(InstanceIterator* it);
};

/*
 * Keeps the game's instances findable and in order: by id in a hash table, by room in linked
 * lists, by object in per-object lists, and on a list of those that moved. Creation enters an
 * instance into these, and Forget takes it out of all of them. Destroying only flags it; a later
 * sweep unlinks it and hands it to the collector. Object and activation changes take effect on the
 * instance at once, but the lists they touch catch up at the flush, so the iterator at the end
 * also searches the pending changes. All bookkeeping sits in file-level state without locks.
 */
#include "world/instance.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "world/layer_placement.h"
#include "world/physics_service.h"
#include "world/room_list.h"
#include "world/sequence_service.h"
#include "world/sprites.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/hash_map.h"
#include "core/memory.h"
#include "platform/support.h"

// While set, ApplySolid leaves non-solid instances in the collision tree too.
bool g_InstanceTrackAll = false;
// Copied into creation_stamp by the constructor, so an instance carries the value that was current
// when it was made.
int64_t g_EventPassStamp = 0;
// Goes up once per instance, however often it is marked, because Instance_MarkForDeletion tests
// the flag first.
int32_t g_InstanceDeletionCount = 0;
int32_t g_RollbackPendingDestroyCount = 0;

namespace
{

constexpr float kPi = 3.1415927f;
// Must stay a power of two: the bucket is found by masking with kIdBuckets - 1.
constexpr int32_t kIdBuckets = 512;

// The instance-id table: 512 chained buckets keyed by id AND 511, each with
// a head and a tail (new entries at the tail).
struct IdNode {
    IdNode* next;
    // A copy of the id, so a lookup compares it without reading the instance itself.
    int32_t id;
    CInstance* instance;
};
struct IdBucket {
    IdNode* head;
    IdNode* tail;
};
IdBucket s_idBuckets[kIdBuckets] = {};
int32_t s_idCount = 0;

// Makes no check for duplicates; Instance_AddToIdTable guards that through the registered flag.
// Ids 5 and 517 both land in bucket 5 (517 AND 511 is 5), and the one inserted first is met first.
void IdTable_Insert(CInstance* inst)
{
    auto* n = static_cast<IdNode*>(MEM_ALLOC(sizeof(IdNode)));
    IdBucket& bucket = s_idBuckets[inst->id & (kIdBuckets - 1)];
    n->next = nullptr;
    n->id = inst->id;
    n->instance = inst;
    if (bucket.tail) bucket.tail->next = n;
    else bucket.head = n;
    bucket.tail = n;
    ++s_idCount;
}

// Matches by pointer, so two instances with the same id are kept apart. The bucket is worked out
// again from inst->id, so the id must not change while the instance is registered. Without a match
// neither the table nor the count changes.
void IdTable_Remove(const CInstance* inst)
{
    IdBucket& bucket = s_idBuckets[inst->id & (kIdBuckets - 1)];
    IdNode* previous = nullptr;
    for (IdNode* n = bucket.head; n; previous = n, n = n->next) {
        if (n->instance != inst) continue;
        if (previous) previous->next = n->next;
        else bucket.head = n->next;
        // When the last node goes, the one before it becomes the tail. If it was the only node,
        // previous is null and the bucket ends up with both head and tail null, as IdTable_Insert
        // expects of an empty one.
        if (bucket.tail == n) bucket.tail = previous;
        MEM_FREE(n);
        --s_idCount;
        return;
    }
}

// A growing array of instance pointers it does not own. Emptying it sets count to 0 and keeps the
// storage for the next frame; Instance_Reset frees it.
struct InstanceList {
    CInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

struct InstanceState {
    CInstanceList defaultList;          // used while no room is current
    CInstanceList* list = &defaultList; // the current room's active list
    CInstanceList* deactivated = nullptr; // the current room's deactivated list
    int32_t nextId = INSTANCE_FIRST_ID;
    bool idsUsedUp = false; // the id 2147483647 is taken: no next id exists
    InstanceList pending[2]; // created this frame; activation changed this frame
    // An instance may sit in the wrong one of its room's two lists (see
    // Instance_MarkListsUnsettled); starts set so the first flush looks.
    bool listsUnsettled = true;
    // A sentinel linked to itself: the list is empty when next points back here. Its own head
    // stays null, which sets it apart from the entries, whose head points at it.
    ListLink movedHead{&movedHead, &movedHead, nullptr, nullptr};
    int32_t movedCount = 0;
    IntHashMap<ObjectInfo*>* objects = nullptr;
};
InstanceState s_state;

// Closes the gap by shifting, so the order of the remaining entries holds. Stopping at the first
// match is enough because List_AddUnique never stores an instance twice.
void List_Remove(InstanceList& l, const CInstance* inst)
{
    for (int32_t i = 0; i < l.count; ++i)
        if (l.items[i] == inst) {
            for (int32_t j = i + 1; j < l.count; ++j)
                l.items[j - 1] = l.items[j];
            --l.count;
            return;
        }
}

void List_AddUnique(InstanceList& l, CInstance* inst)
{
    for (int32_t i = 0; i < l.count; ++i)
        if (l.items[i] == inst) return;
    // Room grows from 16 to 32, 64 and so on. The scan above has already returned for an instance
    // that is present, so a duplicate never causes growth.
    if (l.count == l.capacity) {
        l.capacity = l.capacity ? l.capacity * 2 : 16;
        l.items = static_cast<CInstance**>(MEM_REALLOC(l.items, sizeof(CInstance*) * l.capacity));
    }
    l.items[l.count++] = inst;
}

// A null head is what marks a link as being on no list; the instance pointer is left as it is.
void Link_Init(ListLink& l)
{
    l.next = &l;
    l.previous = &l;
    l.head = nullptr;
}

// Does nothing for an unlinked link, and leaves the link in that state, so a second call is
// harmless. It does not know about movedCount: whoever takes an entry off the moved list must
// lower the count.
void Link_Remove(ListLink& l)
{
    if (!l.head) return;
    l.previous->next = l.next;
    l.next->previous = l.previous;
    Link_Init(l);
}

// Takes a freed instance out of the frame's pending lists: created and
// activation-changed this frame, and layer moves by depth change.
void Run_ForgetInstance(CInstance* inst)
{
    for (InstanceList& l : s_state.pending)
        List_Remove(l, inst);
    DepthChange_Remove(inst);
}

// Takes the instance out of every table and list the core keeps (safe to repeat).
void Forget(CInstance* inst)
{
    // No body outlives its instance.
    if (inst->physicsObject) PhysicsService_Get().freeBody(inst);
    Instance_RemoveFromIdTable(inst);
    InstanceList_Remove(inst);
    Run_ForgetInstance(inst);
    // The head is tested before the count is lowered, so running Forget again cannot take the same
    // instance off movedCount twice.
    if (inst->moved_link.head) {
        Link_Remove(inst->moved_link);
        --s_state.movedCount;
    }
    Link_Remove(inst->candidate_link);
    ObjectInfo_RemoveInstance(inst);
}

// Within 0.0001 of the nearest integer (ties to even): that integer.
float Snap(float v)
{
    // Clears rounding noise from the trigonometry: at direction 90 and speed 4 the cosine term
    // gives about 0.0000002 in size, which becomes 0, while 0.25 stays 0.25. A NaN fails the
    // comparison and is returned as it came.
    const float r = std::nearbyint(v);
    return std::fabs(v - r) < 0.0001f ? r : v;
}

// 1.5 becomes 1 and -0.2 becomes 0. A NaN fails both comparisons and passes through.
float Clamp01(float v)
{
    return v < 0 ? 0.0f : (v > 1 ? 1.0f : v);
}

// The object's solid setting: solid instances are linked for a tree refresh,
// others leave the tree unless every instance (or this object) is tracked.
void ApplySolid(CInstance* inst, const ObjectInfo* o)
{
    if (o->flags & OBJECTINFO_SOLID) {
        inst->instanceFlags |= INSTANCE_FLAG_SOLID | INSTANCE_FLAG_BBOX_DIRTY;
        inst->MarkMoved();
    } else {
        inst->instanceFlags &= ~INSTANCE_FLAG_SOLID;
        if (!g_InstanceTrackAll && !(o->flags & (OBJECTINFO_HAS_COLLISIONS | OBJECTINFO_TRACKED)))
            inst->RemoveFromCollisionTree();
    }
}

// Callers may pass a masked flag word as on: any nonzero value converts to true, whichever bit it
// was.
void SetFlag(CInstance* inst, uint32_t flag, bool on)
{
    inst->instanceFlags = on ? (inst->instanceFlags | flag) : (inst->instanceFlags & ~flag);
}

} // namespace

// ---- the record ------------------------------------------------------------------------------

CInstance::CInstance(float px, float py, int32_t instanceId, int32_t index, bool addToObjectList)
    : VVObjectBase(g_InstanceVariableCount, RV_UNSET), id(instanceId), x(px), y(py), xstart(px), ystart(py),
      xprevious(px), yprevious(py)
{
    // -1 is the value of an alarm that is not set, and also what GetAlarm answers for a number out
    // of range.
    for (int32_t& a : alarm)
        a = -1;
    // Both links must be in their unlinked state before SetObjectIndex runs below, since the list
    // functions read head to tell whether an instance is linked.
    Link_Init(candidate_link);
    Link_Init(moved_link);
    candidate_link.instance = moved_link.instance = this;
    withLink.next = this;
    withLink.previous = this;
    withLink.owner = nullptr;
    Register(OBJKIND_INSTANCE);
    prototype = Struct_InstancePrototype();
    // The collector is told of the pointer just stored in this object.
    GC_WriteBarrier(this, prototype);
    creation_stamp = g_EventPassStamp;
    // Comes last because it runs ApplySolid and SetSpriteIndex, which work on the fields and links
    // set up above.
    SetObjectIndex(index, addToObjectList);
}

CInstance::~CInstance()
{
    // Normally PreFree (main thread) has unlinked everything already; touch the
    // shared lists only when something is still linked (shut-down).
    if (registered || room_list || objectNode || moved_link.head || candidate_link.head) Forget(this);
    // path_state belongs to this instance alone, made on demand by PathState. sequence_instance is
    // a collected object, so it is only let go here and never deleted.
    delete path_state;
    path_state = nullptr;
    sequence_instance = nullptr;
}

void CInstance::VisitReferences(GCVisitor& v)
{
    VVObjectBase::VisitReferences(v);
    // Without this report the collector would not learn that the instance still uses its sequence
    // instance.
    v.Object(sequence_instance);
}

// Unlinks first, so no table or list still leads to the instance once its skeletons are gone.
// Afterwards the destructor's test finds nothing linked and stays off the shared lists.
void CInstance::PreFree()
{
    Forget(this);
    object = nullptr;
    skeleton.reset();
    maskSkeleton.reset();
    VVObjectBase::PreFree();
}

// Sets the object at once, lists included, unlike ChangeObject, which leaves the lists to the
// flush. It also takes the object's depth, which ChangeObject leaves alone. An index with no
// object leaves object null and the sprite, mask and flags as they were.
void CInstance::SetObjectIndex(int32_t index, bool addToObjectList)
{
    objectIndex = index;
    if (object) {
        ObjectInfo_RemoveInstance(this);
        object = nullptr;
    }
    if (objectIndex == -1) objectIndex = 0;
    ObjectInfo* o = ObjectInfo_Find(index);
    if (!o) return;
    object = o;
    // Without this the instance has its object pointer but no nodes, so walks over the object's
    // lists do not meet it.
    if (addToObjectList) ObjectInfo_AddInstance(o, this);
    mask_index = o->maskIndex;
    depth = static_cast<float>(o->depth);
    ApplySolid(this, o);
    SetFlag(this, INSTANCE_FLAG_VISIBLE, o->flags & OBJECTINFO_VISIBLE);
    SetFlag(this, INSTANCE_FLAG_PERSISTENT, o->flags & OBJECTINFO_PERSISTENT);
    SetSpriteIndex(o->spriteIndex);
    SetFlag(this, INSTANCE_FLAG_MANAGED, o->flags & OBJECTINFO_MANAGED);
    // SetSpriteIndex returns early when the sprite stays the same, yet the mask may have changed
    // above, so the box is marked and the move noted here in any case.
    instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    MarkMoved();
}

// The new object's settings apply immediately, but the instance keeps its nodes on the old
// object's lists until CommitObjectChange. Noting the change first puts it on the pending list,
// which is how the flush and the iterator find it.
void CInstance::ChangeObject(int32_t index)
{
    Instance_NoteActivationChange(1, this);
    instanceFlags |= INSTANCE_FLAG_OBJECT_CHANGED;
    // Only the first change of a frame is kept: going from object A to B to C leaves A here, which
    // is the object whose lists still hold the instance.
    if (!previous_object) previous_object = object;
    objectIndex = index;
    ObjectInfo* o = ObjectInfo_Find(index);
    if (!o) {
        // With object null the flush takes the instance off its old lists and puts it on none.
        object = nullptr;
        return;
    }
    object = o; // the lists change at the flush
    mask_index = o->maskIndex;
    ApplySolid(this, o);
    SetFlag(this, INSTANCE_FLAG_VISIBLE, o->flags & OBJECTINFO_VISIBLE);
    SetFlag(this, INSTANCE_FLAG_PERSISTENT, o->flags & OBJECTINFO_PERSISTENT);
    SetSpriteIndex(o->spriteIndex);
    instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    MarkMoved();
    // The old object's body goes; the new object's physics makes its own.
    PhysicsService_Get().rebuildBody(this, Room_Current());
}

// The removal goes by the owner stored in each node, so it clears the old object's lists although
// object already names the new one. Clearing the flag ends the instance's part in the iterator's
// object-change stage.
void CInstance::CommitObjectChange()
{
    if (previous_object) ObjectInfo_RemoveInstance(this);
    previous_object = nullptr;
    instanceFlags &= ~INSTANCE_FLAG_OBJECT_CHANGED;
    if (object) ObjectInfo_AddInstance(object, this);
}

// Makes this instance a double of the source, id included. The id table and the room lists are not
// touched, so placing the copy there is up to the caller.
void CInstance::Copy(const CInstance* source, bool addToObjectList)
{
    // Must come before object is replaced, so the copy is not left on the lists of the object it
    // had.
    ObjectInfo_RemoveInstance(this);
    object = nullptr;
    // Makes the next GetImageIndex record the frame count afresh instead of rescaling the copied
    // image_index against an old count.
    image_count_seen = -1;
    id = source->id;
    sprite_index = source->sprite_index;
    sequence_head_position = source->sequence_head_position;
    sequence_head_position_previous = source->sequence_head_position_previous;
    sequence_head_direction = source->sequence_head_direction;
    image_index = source->image_index;
    image_speed = source->image_speed;
    image_wrap_carry = source->image_wrap_carry;
    image_xscale = source->image_xscale;
    image_yscale = source->image_yscale;
    image_angle = source->image_angle;
    image_alpha = source->image_alpha;
    image_blend = source->image_blend;
    mask_index = source->mask_index;
    depth = source->depth;
    x = source->x, y = source->y, xstart = source->xstart, ystart = source->ystart;
    xprevious = source->xprevious, yprevious = source->yprevious;
    direction = source->direction, speed = source->speed, friction = source->friction;
    gravity_direction = source->gravity_direction, gravity = source->gravity;
    hspeed = source->hspeed, vspeed = source->vspeed;
    // A dirty source means its box values are out of date, so the copy is queued for its own
    // refresh. Otherwise the four box values copied below are good as they stand.
    if (source->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) {
        instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
        MarkMoved();
    } else {
        instanceFlags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    }
    bbox_left = source->bbox_left, bbox_top = source->bbox_top;
    bbox_right = source->bbox_right, bbox_bottom = source->bbox_bottom;
    objectIndex = source->objectIndex;
    object = source->object;
    if (addToObjectList && object) ObjectInfo_AddInstance(object, this);
    for (int32_t i = 0; i < INSTANCE_ALARMS; ++i)
        alarm[i] = source->alarm[i];
    if (source->MemberCount() > 0) {
        // Instance variables: the same slots with copies of the values.
        source->ForEachMember([this](int32_t slot, const RValue* value) {
            RValue* cell = GetOrCreateMapMember(slot);
            RValue_Assign(cell, value);
        });
        // One barrier after the loop covers the values stored in it, in place of one for each
        // slot.
        GC_WriteBarrierBulk(this);
    }
    // Only the state bits travel: the lifecycle and list-membership bits stay
    // the copy's own, so a copy of a deactivated or dying instance is live.
    constexpr uint32_t kOwnBits = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED |
                                  INSTANCE_FLAG_DESTROY_DONE | INSTANCE_FLAG_IN_COLLISION_TREE |
                                  INSTANCE_FLAG_OBJECT_CHANGED | INSTANCE_FLAG_KEPT_DEACTIVATED |
                                  INSTANCE_FLAG_ROLLBACK_DESTROY | 0x400000;
    // A source that is visible and destroyed gives a copy that is visible only: the destroyed bit
    // is masked out of the source's flags and taken from the copy's own, where it is clear.
    instanceFlags = (source->instanceFlags & ~kOwnBits) | (instanceFlags & kOwnBits);
    // A source without path state leaves the copy's as it is, so copying a plain instance
    // allocates nothing here.
    if (const CPathAndTimeline* p = source->path_state) {
        SetPathIndex(p->path_index);
        SetPathPosition(p->path_position);
        SetPathSpeed(p->path_speed);
        SetPathScale(p->path_scale);
        SetPathOrientation(p->path_orientation);
        SetPathEndAction(p->path_endaction);
        PathState()->path_positionprevious = p->path_positionprevious;
        SetTimelineIndex(p->timeline_index);
        SetTimelinePositionPrevious(p->timeline_position_previous);
        SetTimelinePosition(p->timeline_position);
        SetTimelineSpeed(p->timeline_speed);
    }
    creation_code = source->creation_code;
    pre_creation_code = source->pre_creation_code;
    layer_id = source->layer_id;
    // Each instance owns its skeletons, so they are cloned; sharing one would let two instances
    // pose and free the same skeleton.
    skeleton = source->skeleton ? source->skeleton->Clone() : nullptr;
    maskSkeleton = source->maskSkeleton ? source->maskSkeleton->Clone() : nullptr;
}

// Leaves the room list and the id table alone. Instance_Free follows it with Forget, which covers
// those and may safely repeat the rest.
void CInstance::Unregister()
{
    // An instance the room let go has no body left in the world.
    if (physicsObject) PhysicsService_Get().freeBody(this);
    for (InstanceList& l : s_state.pending)
        List_Remove(l, this);
    RemoveFromCollisionTree();
    ObjectInfo_RemoveInstance(this);
    object = nullptr;
}

// ---- activation --------------------------------------------------------------------------------

void CInstance::Activate()
{
    // The kept flag holds the state as of the last flush. An instance deactivated and activated
    // again within one frame has it clear: Deactivate already noted the change, so nothing needs
    // adding here.
    if (instanceFlags & INSTANCE_FLAG_KEPT_DEACTIVATED) Instance_NoteActivationChange(1, this);
    SetDeactivated(false);
}

void CInstance::Deactivate()
{
    if (!(instanceFlags & INSTANCE_FLAG_KEPT_DEACTIVATED)) Instance_NoteActivationChange(1, this);
    SetDeactivated(true);
}

// Every change of the deactivated flag through an instance comes here.
void CInstance::SetDeactivated(bool deactivated)
{
    // Returning to play counts as a move; going out does not. The test has to come before SetFlag
    // below, which overwrites the old state.
    if (!deactivated && (instanceFlags & INSTANCE_FLAG_DEACTIVATED)) MarkMoved();
    // Only a real change counts. Setting the flag to the value it has leaves the lists settled and
    // the counter still.
    if (deactivated != ((instanceFlags & INSTANCE_FLAG_DEACTIVATED) != 0)) {
        Instance_MarkListsUnsettled();
        ++g_InstanceActivationChangeCount;
    }
    SetFlag(this, INSTANCE_FLAG_DEACTIVATED, deactivated);
}

// ---- properties --------------------------------------------------------------------------------

void CInstance::SetPosition(float nx, float ny)
{
    // A skeleton is posed from the position: it is marked even when unmoved.
    if (nx == x && ny == y && !GetSkeleton()) return;
    // The box is derived from the position, so it is marked stale before the instance is queued as
    // moved.
    instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    x = nx;
    y = ny;
    MarkMoved();
}

void CInstance::SetHSpeed(float v)
{
    if (v == hspeed) return; // a NaN never compares equal
    hspeed = v;
    UpdateDirectionAndSpeed();
}

void CInstance::SetVSpeed(float v)
{
    if (v == vspeed) return;
    vspeed = v;
    UpdateDirectionAndSpeed();
}

void CInstance::SetSpeed(float v)
{
    if (v == speed) return;
    speed = v;
    UpdateHVSpeed();
}

// Brings the angle into one turn: 725 becomes 5, and -90 becomes 270 because fmod keeps the sign.
// There is no early return for an equal value, so hspeed and vspeed are always worked out again.
void CInstance::SetDirection(float v)
{
    float d = std::fmod(v, 360.0f);
    if (d < 0) d += 360.0f;
    direction = d;
    UpdateHVSpeed();
}

// Derives direction and speed from the two components. With hspeed 3 and vspeed -4 the angle is
// about -53.13, so direction is 53.13 and speed 5; with vspeed 4 it is 360 - 53.13, or 306.87. A
// purely vertical speed gets exactly 90 or 270, and when both are 0 the old direction stays, so a
// stopped instance keeps its heading.
void CInstance::UpdateDirectionAndSpeed()
{
    const float h = hspeed, v = vspeed;
    if (h != 0 || std::isnan(h)) {
        const float d = std::atan2(v, h) * 180.0f / kPi;
        direction = d <= 0 ? -d : 360.0f - d; // screen y grows downward
    } else if (v > 0) {
        direction = 270;
    } else if (v < 0) {
        direction = 90;
    }
    // The remainder comes after the snap, because an angle just under 360 can snap up to 360 and
    // has to become 0.
    direction = std::fmod(Snap(direction), 360.0f);
    speed = Snap(std::sqrt(h * h + v * v));
    instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    MarkMoved();
}

// The reverse of UpdateDirectionAndSpeed: direction 90 and speed 4 give hspeed 0 and vspeed -4,
// which is up the screen. It writes the fields directly rather than through the setters, so
// direction survives a speed of 0 and the two updates do not call each other.
void CInstance::UpdateHVSpeed()
{
    const float r = direction * kPi / 180.0f;
    hspeed = Snap(std::cos(r) * speed);
    vspeed = Snap(-std::sin(r) * speed);
    instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    MarkMoved();
}

void CInstance::SetImageAngle(float v)
{
    if (v == image_angle) return;
    // A NaN gets past the equality test above, as it equals nothing, and so reaches this report.
    if (std::isnan(v)) Runtime_ReportError("Attempting to set image angle to NaN");
    image_angle = v;
    UpdatePlainDrawFlag();
    instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    MarkMoved();
}

void CInstance::SetImageXScale(float v)
{
    if (v == image_xscale) return;
    image_xscale = v;
    UpdatePlainDrawFlag();
    instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    MarkMoved();
}

void CInstance::SetImageYScale(float v)
{
    if (v == image_yscale) return;
    image_yscale = v;
    UpdatePlainDrawFlag();
    instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    MarkMoved();
}

// A stored answer, right only if this runs after a change to one of the five values it reads. The
// comparison is exact: an angle of 360 looks the same as 0 but does not count as plain.
void CInstance::UpdatePlainDrawFlag()
{
    SetFlag(this, INSTANCE_FLAG_PLAIN_DRAW,
            image_xscale == 1 && image_yscale == 1 && image_angle == 0 && image_blend == 0xFFFFFF &&
                image_alpha == 1);
}

void CInstance::SetSpriteIndex(int32_t sprite)
{
    if (sprite == sprite_index) return;
    // The count belonged to the old sprite, and the new one must not be scaled against it. The
    // skeleton is dropped below for the same reason.
    image_count_seen = -1;
    sprite_index = sprite;
    skeleton.reset();
    const CSprite* s = Sprite_FromIndex(sprite);
    const int32_t frames = s ? s->frameCount : 0;
    if (s) GetSkeleton();
    // The frame is kept where the new sprite has it: at image_index 7, a sprite of 8 frames
    // carries on at 7, while one of 4 frames starts again at 0. A missing sprite has 0 frames, so
    // an index of 0 or more is reset.
    if (Saturate_Int64(image_index) >= frames) {
        // A sequence-backed sprite starts again at its first frame's key.
        if (s && s->sequence) {
            const SequenceService& sequences = SequenceService_Get();
            const SpriteSequenceInfo info = sequences.spriteSequenceInfo(s->sequence);
            if (info.framesTrack && info.frameKeys > 0)
                sequence_head_position = sequences.spriteHeadOfFrame(s->sequence, 0, frames);
        }
        image_index = 0;
    }
    instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    image_wrap_carry = 0;
    MarkMoved();
}

void CInstance::SetMaskIndex(int32_t sprite)
{
    if (sprite == mask_index) return;
    instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    mask_index = sprite;
    MarkMoved();
}

float CInstance::GetImageIndex()
{
    // A CInstance pointer may really be a struct or the global object, as the iterator's self and
    // global targets show, and those have none of the fields read below.
    if (CInstance_ObjectKind(this) != OBJKIND_INSTANCE) return 0;
    // A skeleton's frame count follows its track-0 animation, which scripts
    // change: keep image_index (and the skeleton's own frame) at the same
    // proportion of the animation when the count moves.
    if (ValidateSkeleton() && Sprite_FromIndex(sprite_index)) {
        const float n = skeleton->AnimationFrames(Sprite_FromIndex(sprite_index));
        if (n > 0 && n != image_count_seen) {
            // The first count seen is only recorded. After that the index is scaled: at frame 10
            // of 20, a change to 30 frames gives a factor of 1.5 and index 15. This makes the
            // getter change state, and calling it again with the same count changes nothing more.
            if (image_count_seen > 0) {
                const float factor = n / image_count_seen;
                image_index = factor * image_index;
                skeleton->ScaleFrame(factor);
            }
            image_count_seen = n;
        }
    }
    return image_index;
}

// A skeleton sprite answers with its current animation's length instead of the sprite's own frame
// count. A missing sprite or skeleton gives 0, so callers must not divide by the result unchecked.
float CInstance::GetImageNumber()
{
    const CSprite* s = Sprite_FromIndex(sprite_index);
    if (!s) return 0.0f;
    if (s->kind == SPRITE_KIND_SKELETON) {
        const SkeletonCollider* k = GetSkeleton();
        return k ? k->AnimationFrames(s) : 0.0f;
    }
    return static_cast<float>(s->frameCount);
}

int32_t CInstance::GetAlarm(int32_t n) const
{
    // The unsigned cast checks both ends at once, since -1 turns into a very large number.
    return static_cast<uint32_t>(n) < INSTANCE_ALARMS ? alarm[n] : -1;
}

void CInstance::SetAlarm(int32_t n, int32_t value)
{
    if (static_cast<uint32_t>(n) < INSTANCE_ALARMS) alarm[n] = value;
}

// Created at the first use, so an instance without a path or timeline holds only a null pointer.
// Every setter below goes through here and so allocates; code that merely reads should test
// path_state first, as Copy does.
CPathAndTimeline* CInstance::PathState()
{
    if (!path_state) path_state = new CPathAndTimeline();
    return path_state;
}

void CInstance::SetPathIndex(int32_t v)
{
    PathState()->path_index = v;
}
void CInstance::SetPathPosition(float v)
{
    // This position and the previous one are held within 0 to 1; the other setters here store what
    // they are given.
    PathState()->path_position = Clamp01(v);
}
void CInstance::SetPathPositionPrevious(float v)
{
    PathState()->path_positionprevious = Clamp01(v);
}
void CInstance::SetPathSpeed(float v)
{
    PathState()->path_speed = v;
}
void CInstance::SetPathScale(float v)
{
    PathState()->path_scale = v;
}
void CInstance::SetPathOrientation(float v)
{
    PathState()->path_orientation = v;
}
void CInstance::SetPathEndAction(int32_t v)
{
    PathState()->path_endaction = v;
}
void CInstance::SetPathOriginX(float v)
{
    PathState()->path_origin_x = v;
}
void CInstance::SetPathOriginY(float v)
{
    PathState()->path_origin_y = v;
}
void CInstance::SetTimelineIndex(int32_t v)
{
    PathState()->timeline_index = v;
}
void CInstance::SetTimelinePosition(float v)
{
    PathState()->timeline_position = v;
}
void CInstance::SetTimelinePositionPrevious(float v)
{
    PathState()->timeline_position_previous = v;
}
void CInstance::SetTimelineSpeed(float v)
{
    PathState()->timeline_speed = v;
}

// Taking the instance out first means linking it again moves it to the front and keeps the count
// right. New entries go directly after the sentinel, so a walk along next meets the latest move
// first.
void Instance_LinkMoved(CInstance* inst)
{
    Instance_UnlinkMoved(inst);
    ListLink& head = s_state.movedHead;
    ListLink& l = inst->moved_link;
    l.head = &head;
    l.previous = &head;
    l.next = head.next;
    head.next->previous = &l;
    head.next = &l;
    ++s_state.movedCount;
}

void Instance_UnlinkMoved(CInstance* inst)
{
    if (!inst->moved_link.head) return;
    Link_Remove(inst->moved_link);
    --s_state.movedCount;
}

// Walk from next until this address comes round again. The sentinel itself has no instance.
ListLink* Instance_MovedListHead()
{
    return &s_state.movedHead;
}

// ---- objects -------------------------------------------------------------------------------------

ObjectInfo* ObjectInfo_Define(int32_t index, int32_t parentIndex, const char* name)
{
    if (!s_state.objects) s_state.objects = new IntHashMap<ObjectInfo*>(8);
    // An object already defined is reused, so the pointers instances hold to it stay valid; only
    // its parent and name change. The name is stored as a pointer, not copied, so the text must
    // outlive the object.
    ObjectInfo* o = ObjectInfo_Find(index);
    if (!o) {
        o = static_cast<ObjectInfo*>(MEM_ALLOC(sizeof(ObjectInfo)));
        *o = ObjectInfo{index, -1, nullptr, OBJECTINFO_VISIBLE | OBJECTINFO_CREATED, -1, -1, 0, nullptr, nullptr, 0, nullptr, nullptr, 0};
        s_state.objects->Insert(index, o);
    }
    o->parentIndex = parentIndex;
    o->name = name;
    return o;
}

void ObjectInfo_ForEach(void (*visit)(ObjectInfo* object))
{
    if (s_state.objects) s_state.objects->ForEach([&](const int32_t&, ObjectInfo* o) { visit(o); });
}

int32_t ObjectInfo_InternalIndex()
{
    static constexpr char kPrefix[] = "__VVInternalObject__";
    int32_t found = -1;
    if (s_state.objects)
        s_state.objects->ForEach([&](const int32_t&, ObjectInfo* o) {
            // The length leaves out the terminator, so this tests how the name starts. Once one is
            // found the other objects are passed over, and with no match the answer stays -1.
            if (found < 0 && o->name && std::strncmp(o->name, kPrefix, sizeof kPrefix - 1) == 0) found = o->index;
        });
    return found;
}

// Null also before the first ObjectInfo_Define and after ObjectInfo_Reset, when there is no map.
ObjectInfo* ObjectInfo_Find(int32_t index)
{
    if (!s_state.objects) return nullptr;
    ObjectInfo** found = s_state.objects->Find(index);
    return found ? *found : nullptr;
}

// True for the object itself and for its ancestors: with object 7 a child of 3, an instance of 7
// is of 7 and of 3. It goes by objectIndex, so after ChangeObject it answers for the new object
// even before the flush.
bool Instance_IsOfObject(const CInstance* inst, int32_t objectIndex)
{
    // Bounded walk: a parent cycle in broken data must not hang.
    int32_t index = inst->objectIndex;
    for (int depth = 0; index >= 0 && depth < 1000; ++depth) {
        if (index == objectIndex) return true;
        const ObjectInfo* o = ObjectInfo_Find(index);
        if (!o) return false;
        index = o->parentIndex;
    }
    return false;
}

namespace
{

// Node list helpers: a list is (first, last, count) of one object.
void NodeAppend(CObjectInstanceNode*& first, CObjectInstanceNode*& last, CObjectInstanceNode* node)
{
    node->next = nullptr;
    node->previous = last;
    if (last)
        last->next = node;
    else
        first = node;
    last = node;
}

// The node keeps its old next and previous; callers either free it or pass it to NodeAppend, which
// sets both.
void NodeUnlink(CObjectInstanceNode*& first, CObjectInstanceNode*& last, CObjectInstanceNode* node)
{
    if (node->previous)
        node->previous->next = node->next;
    else
        first = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        last = node->previous;
}

CObjectInstanceNode* NewNode(ObjectInfo* owner, CInstance* inst)
{
    auto* node = static_cast<CObjectInstanceNode*>(MEM_ALLOC(sizeof(CObjectInstanceNode)));
    *node = CObjectInstanceNode{nullptr, nullptr, inst, owner, nullptr};
    return node;
}

// Whether the instance already has a node on the object's all-instances list
// (a parent cycle in broken data comes back to an object seen before).
bool HasAllNode(const CInstance* inst, const ObjectInfo* object)
{
    for (const CObjectInstanceNode* n = inst->allNodes; n; n = n->sibling)
        if (n->owner == object) return true;
    return false;
}

} // namespace

// An instance of object 7, child of 3, gets one node on 7's own list and one on the all-instances
// list of both 7 and 3. So instanceCount rises for 7 alone, and allCount for both.
void ObjectInfo_AddInstance(ObjectInfo* object, CInstance* inst)
{
    if (!object || !inst) return;
    // Drops earlier nodes first, so adding an instance again moves it to the ends of the lists
    // instead of listing it twice.
    ObjectInfo_RemoveInstance(inst);
    CObjectInstanceNode* node = NewNode(object, inst);
    NodeAppend(object->first, object->last, node);
    ++object->instanceCount;
    inst->objectNode = node;
    // The object and each ancestor, nearest first, up to the first missing one.
    CObjectInstanceNode** tail = &inst->allNodes;
    for (ObjectInfo* o = object; o && !HasAllNode(inst, o); o = o->parentIndex >= 0 ? ObjectInfo_Find(o->parentIndex) : nullptr) {
        CObjectInstanceNode* all = NewNode(o, inst);
        NodeAppend(o->allFirst, o->allLast, all);
        ++o->allCount;
        *tail = all;
        tail = &all->sibling;
    }
}

// Finds the lists through each node's owner, not through inst->object, which may have changed
// already. With no nodes it does nothing, so it can be repeated.
void ObjectInfo_RemoveInstance(CInstance* inst)
{
    if (CObjectInstanceNode* node = inst->objectNode) {
        NodeUnlink(node->owner->first, node->owner->last, node);
        --node->owner->instanceCount;
        MEM_FREE(node);
        inst->objectNode = nullptr;
    }
    while (CObjectInstanceNode* all = inst->allNodes) {
        // The chain is advanced before the node is freed, since sibling lies inside it.
        inst->allNodes = all->sibling;
        NodeUnlink(all->owner->allFirst, all->owner->allLast, all);
        --all->owner->allCount;
        MEM_FREE(all);
    }
}

namespace
{

// Moves the instance's all-instances nodes to their lists' tails.
void MoveAllNodesLast(CInstance* inst)
{
    for (CObjectInstanceNode* all = inst->allNodes; all; all = all->sibling) {
        // A node without a next is already last, and moving it would change nothing.
        if (!all->next) continue;
        NodeUnlink(all->owner->allFirst, all->owner->allLast, all);
        NodeAppend(all->owner->allFirst, all->owner->allLast, all);
    }
}

} // namespace

void ObjectInfo_MoveInstanceLast(CInstance* inst)
{
    CObjectInstanceNode* node = inst->objectNode;
    if (!node) return;
    ObjectInfo* owner = node->owner;
    // The object changed but the flush has not run. Linking afresh puts the instance at the ends
    // of the new object's lists; with a null object it ends up on none.
    if (owner != inst->object) {
        ObjectInfo_RemoveInstance(inst);
        ObjectInfo_AddInstance(inst->object, inst);
        return;
    }
    MoveAllNodesLast(inst);
    if (!node->next) return;
    NodeUnlink(owner->first, owner->last, node);
    NodeAppend(owner->first, owner->last, node);
}

namespace
{

// An object list being linked again: its node count among the instances and
// the node linked last.
struct Relisted {
    ObjectInfo* object;
    int32_t nodes;
    CObjectInstanceNode* tail;
};

// The objects are searched one after another for each node, which is quick for so few. A ninth
// object sends ObjectInfo_ListInOrder to its one-by-one path.
constexpr size_t kMostRelisted = 8;

// The nodes to move last in turn (into nodes) and their objects (into out,
// their number into used), when each object's list holds only nodes among
// them and each node is on its instance's object's list; false when an
// object (or more than kMostRelisted of them) does not.
bool CollectRelisted(CInstance* const* order, size_t count, const IntHashMap<int32_t>& objects,
                     ManagedVector<CObjectInstanceNode*>& nodes, Relisted (&out)[kMostRelisted], size_t& used)
{
    // The instances' node pointers lie apart, and so do the nodes: the
    // pointer is fetched two steps ahead of its node.
    constexpr size_t kAhead = 16;
    used = 0;
    nodes.clear();
    for (size_t k = 0; k < count; ++k) {
        if (k + 2 * kAhead < count) __builtin_prefetch(&order[k + 2 * kAhead]->objectNode, 0);
        if (k + kAhead < count)
            if (const CObjectInstanceNode* ahead = order[k + kAhead]->objectNode) __builtin_prefetch(ahead, 1);
        const CInstance* inst = order[k];
        CObjectInstanceNode* node = inst->objectNode;
        // Leaves out instances without a node and those whose object is not in the given set, the
        // same test the one-by-one path makes.
        if (!node || !objects.Find(inst->objectIndex)) continue;
        if (node->owner != inst->object) return false;
        nodes.push_back(node);
        size_t at = 0;
        while (at < used && out[at].object != node->owner)
            ++at;
        if (at == used) {
            if (used == kMostRelisted) return false;
            out[used++] = Relisted{node->owner, 0, nullptr};
        }
        ++out[at].nodes;
    }
    // Equal counts show that the list holds no other node, provided order names no instance twice.
    // If an object has 5 instances and order holds 4, this answers false and the 4 are moved
    // behind the fifth instead.
    for (size_t at = 0; at < used; ++at)
        if (out[at].nodes != out[at].object->instanceCount) return false;
    return true;
}

} // namespace

// Leaves each listed object's instances in the sequence of order. The nodes vector is working
// space from the caller, cleared and filled again here. Both paths give the same order; the quick
// one rewrites the links in a single pass.
void ObjectInfo_ListInOrder(CInstance* const* order, size_t count, const IntHashMap<int32_t>& objects,
                            ManagedVector<CObjectInstanceNode*>& nodes)
{
    Relisted relisted[kMostRelisted];
    size_t used = 0;
    if (!CollectRelisted(order, count, objects, nodes, relisted, used)) {
        for (size_t k = 0; k < count; ++k)
            if (order[k]->objectNode && objects.Find(order[k]->objectIndex)) ObjectInfo_MoveInstanceLast(order[k]);
        return;
    }
    // Every node of each list is among the instances: moving each last in
    // turn leaves the list exactly in their order.
    for (CObjectInstanceNode* node : nodes) {
        // The search needs no end test, because CollectRelisted recorded the owner of each node it
        // kept.
        Relisted* entry = &relisted[0];
        while (entry->object != node->owner)
            ++entry;
        node->previous = entry->tail;
        if (entry->tail) entry->tail->next = node;
        else entry->object->first = node;
        entry->tail = node;
    }
    // An entry exists only because a node was found for it, so its tail is not null here. The old
    // last node may still have a next from before, hence the explicit end.
    for (size_t at = 0; at < used; ++at) {
        relisted[at].tail->next = nullptr;
        relisted[at].object->last = relisted[at].tail;
    }
    // The all-instances lists may also hold instances of child objects outside order, so they
    // cannot be rebuilt whole and their nodes are moved one at a time.
    for (CObjectInstanceNode* node : nodes)
        MoveAllNodesLast(node->instance);
}

void ObjectInfo_Reset()
{
    if (!s_state.objects) return;
    s_state.objects->ForEach([](const int32_t&, ObjectInfo* o) {
        for (CObjectInstanceNode* n = o->first; n;) {
            CObjectInstanceNode* next = n->next;
            // Instances may outlive the objects. With these pointers cleared, a later
            // ObjectInfo_RemoveInstance on one of them finds nothing and does not touch freed
            // memory.
            n->instance->objectNode = nullptr;
            n->instance->object = nullptr;
            n->instance->previous_object = nullptr;
            MEM_FREE(n);
            n = next;
        }
        for (CObjectInstanceNode* n = o->allFirst; n;) {
            CObjectInstanceNode* next = n->next;
            // This drops the instance's whole sibling chain at its first node. The other nodes are
            // not lost: each is freed when the loop reaches its own object's list.
            n->instance->allNodes = nullptr;
            MEM_FREE(n);
            n = next;
        }
        MEM_FREE(o);
    });
    delete s_state.objects;
    s_state.objects = nullptr;
}


// ---- the tables and lists --------------------------------------------------------------------

CInstance* Instance_FindById(int32_t id)
{
    if (id < 0) return nullptr;
    for (IdNode* n = s_idBuckets[id & (kIdBuckets - 1)].head; n; n = n->next)
        if (n->id == id) return n->instance;
    return nullptr;
}

// Answers as Instance_FindById would for each id, with null for a negative or unknown one. It
// follows up to eight chains in step, so waits for memory can overlap; 20 ids are taken as 8, 8
// and 4.
void Instance_FindByIds(const int32_t* ids, int32_t count, CInstance** found)
{
    constexpr int32_t kSideBySide = 8;
    for (int32_t first = 0; first < count; first += kSideBySide) {
        const int32_t n = count - first < kSideBySide ? count - first : kSideBySide;
        const IdNode* at[kSideBySide];
        bool walking = false;
        for (int32_t j = 0; j < n; ++j) {
            const int32_t id = ids[first + j];
            found[first + j] = nullptr;
            at[j] = id < 0 ? nullptr : s_idBuckets[id & (kIdBuckets - 1)].head;
            walking = walking || at[j];
        }
        while (walking) {
            walking = false;
            for (int32_t j = 0; j < n; ++j) {
                if (!at[j]) continue;
                if (at[j]->id == ids[first + j]) {
                    found[first + j] = at[j]->instance;
                    // A chain that has its answer drops out, and the round goes on only while
                    // another chain still has a node to look at.
                    at[j] = nullptr;
                } else {
                    at[j] = at[j]->next;
                    walking = walking || at[j];
                }
            }
        }
    }
}

int32_t Instance_IdTableCount() { return s_idCount; }

void Instance_ForEachInIdTable(void (*visit)(CInstance* inst, void* context), void* context)
{
    for (IdBucket& bucket : s_idBuckets)
        for (IdNode* n = bucket.head; n;) {
            IdNode* next = n->next; // read first: the visit may not remove, but stays safe if it does
            visit(n->instance, context);
            n = next;
        }
}

CInstance* Instance_ActiveHead()
{
    return s_state.list->head;
}
int32_t Instance_ActiveCount()
{
    return s_state.list->count;
}
int32_t Instance_NextId()
{
    return s_state.nextId;
}
// This is the next id to be given out, not a tally of living instances.
int32_t InstanceHandle_Count()
{
    return s_state.nextId;
}
// Does not check for ids in use, so the caller must choose one above those taken.
void Instance_SetNextId(int32_t id)
{
    s_state.nextId = id;
    s_state.idsUsedUp = false;
}
// Keeps the next id above one taken from elsewhere: with 100005 next, reserving 100010 makes it
// 100011, and reserving 100003 changes nothing. For the largest id the sum would overflow, so a
// flag records that none is left.
void Instance_ReserveId(int32_t id)
{
    if (id < s_state.nextId) return;
    if (id == INT32_MAX) s_state.idsUsedUp = true;
    else s_state.nextId = id + 1;
}

CInstanceList* Instance_ActiveList()
{
    return s_state.list;
}

void Instance_SetActiveList(CInstanceList* list, CInstanceList* deactivated)
{
    // A null list means no room is current: the default list takes over and the deactivated
    // argument is ignored.
    s_state.list = list ? list : &s_state.defaultList;
    s_state.deactivated = list ? deactivated : nullptr;
    s_state.listsUnsettled = true; // another room's lists are not known to be in line
}

void InstanceList_Append(CInstanceList* list, CInstance* inst)
{
    // Only a deactivated instance, or one kept aside as such, can land in the wrong list.
    if (inst->instanceFlags & (INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_KEPT_DEACTIVATED))
        Instance_MarkListsUnsettled();
    // An instance has one set of room links and so sits on one list at most. It has to leave
    // before list->tail is read, since it may be that tail itself.
    InstanceList_Remove(inst);
    inst->room_list = list;
    inst->room_list_next = nullptr;
    inst->room_list_prev = list->tail;
    if (list->tail)
        list->tail->room_list_next = inst;
    else
        list->head = inst;
    list->tail = inst;
    ++list->count;
    ++list->changes;
}

void InstanceList_PushFront(CInstanceList* list, CInstance* inst)
{
    InstanceList_Remove(inst);
    inst->room_list = list;
    inst->room_list_prev = nullptr;
    inst->room_list_next = list->head;
    if (list->head)
        list->head->room_list_prev = inst;
    else
        list->tail = inst;
    list->head = inst;
    ++list->count;
    ++list->changes;
}

void InstanceList_Remove(CInstance* inst)
{
    CInstanceList* list = inst->room_list;
    if (!list) return;
    if (inst->room_list_prev)
        inst->room_list_prev->room_list_next = inst->room_list_next;
    else
        list->head = inst->room_list_next;
    if (inst->room_list_next)
        inst->room_list_next->room_list_prev = inst->room_list_prev;
    else
        list->tail = inst->room_list_prev;
    inst->room_list_next = inst->room_list_prev = nullptr;
    inst->room_list = nullptr;
    --list->count;
    ++list->changes;
}

// Rewrites the links in the given order without touching count or any room_list. So order must
// hold exactly the instances already on this list, each once.
void InstanceList_Relink(CInstanceList* list, CInstance* const* order, size_t count)
{
    // Ahead of the stores: each instance's links lie apart from the others'.
    constexpr size_t kAhead = 8;
    CInstance* previous = nullptr;
    bool unsettle = false;
    for (size_t k = 0; k < count; ++k) {
        if (k + kAhead < count) __builtin_prefetch(&order[k + kAhead]->room_list_next, 1);
        CInstance* inst = order[k];
        unsettle = unsettle || (inst->instanceFlags & (INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_KEPT_DEACTIVATED));
        inst->room_list_prev = previous;
        if (previous) previous->room_list_next = inst;
        previous = inst;
    }
    if (previous) previous->room_list_next = nullptr;
    list->head = count ? order[0] : nullptr;
    list->tail = previous;
    ++list->changes;
    if (unsettle) Instance_MarkListsUnsettled();
}

// Each append takes the instance off from, which is what ends the loop. The two lists must
// therefore be different ones.
void InstanceList_MoveAll(CInstanceList* from, CInstanceList* to)
{
    while (CInstance* inst = from->head)
        InstanceList_Append(to, inst);
}

void Instance_AddToIdTable(CInstance* inst)
{
    if (!inst || inst->registered) return;
    IdTable_Insert(inst);
    inst->registered = true;
}

void Instance_RemoveFromIdTable(CInstance* inst)
{
    if (!inst || !inst->registered) return;
    IdTable_Remove(inst);
    inst->registered = false;
}

// Uses the id as given and does not move the next id on, so a caller bringing its own id has to
// reserve it. A null list means the current one.
CInstance* Instance_CreateInList(float x, float y, int32_t id, int32_t objectIndex, CInstanceList* list)
{
    auto* inst = new CInstance(x, y, id, objectIndex, true);
    GCObjectContainer_Keep(inst);
    Instance_AddToIdTable(inst);
    InstanceList_Append(list ? list : s_state.list, inst);
    return inst;
}

int32_t Instance_TakeId()
{
    if (s_state.idsUsedUp) {
        Runtime_ReportError("Unable to create an instance: every instance id up to %d is in use", INT32_MAX);
        return -1;
    }
    const int32_t id = s_state.nextId;
    // Taking the largest id succeeds once: the reservation sets idsUsedUp, and the next call
    // reports the error and returns -1.
    Instance_ReserveId(id);
    return id;
}

CInstance* Instance_Create(float x, float y, int32_t objectIndex)
{
    const int32_t id = Instance_TakeId();
    if (id < 0) return nullptr;
    CInstance* inst = Instance_CreateInList(x, y, id, objectIndex, s_state.list);
    inst->instanceFlags |= INSTANCE_FLAG_ACTIVE;
    return inst;
}

// The instance can no longer be found by id from here on, but stays on its room and object lists
// until Instance_RemoveDead. Walks over those lists have to test the destroyed flag, as Wanted
// does.
void Instance_MarkForDeletion(CInstance* inst)
{
    if (!inst) return;
    if (!(inst->instanceFlags & INSTANCE_FLAG_DESTROYED)) ++g_InstanceDeletionCount;
    inst->instanceFlags |= INSTANCE_FLAG_DESTROYED;
    Instance_RemoveFromIdTable(inst);
}

uint64_t g_InstanceFreeCount = 0;
uint64_t g_InstanceActivationChangeCount = 0;

// Does not delete the instance: it is cut from every list and then taken out of the collector's
// container, if there is one.
void Instance_Free(CInstance* inst)
{
    if (!inst) return;
    ++g_InstanceFreeCount;
    inst->Unregister();
    Forget(inst);
    if (GC_Container()) GCObjectContainer_Remove(inst);
}

int32_t Instance_RemoveDead()
{
    return Instance_RemoveDeadIn(s_state.list);
}

int32_t Instance_RemoveDeadIn(CInstanceList* list)
{
    int32_t n = 0;
    for (CInstance* i = list->head; i;) {
        CInstance* next = i->room_list_next; // read first: freeing unlinks i
        if (i->instanceFlags & INSTANCE_FLAG_DESTROYED) {
            Instance_Free(i);
            ++n;
        }
        i = next;
    }
    return n;
}

int32_t Instance_ActivationChangeCount(int list)
{
    return (list == 0 || list == 1) ? s_state.pending[list].count : 0;
}

CInstance* Instance_ActivationChangeAt(int list, int32_t i)
{
    if (list != 0 && list != 1) return nullptr;
    const InstanceList& l = s_state.pending[list];
    return (i >= 0 && i < l.count) ? l.items[i] : nullptr;
}

void Instance_NoteActivationChange(int list, CInstance* inst)
{
    if ((list == 0 || list == 1) && inst) List_AddUnique(s_state.pending[list], inst);
    // Set even when the list number or instance was refused, so the next flush looks at the lists
    // in any case.
    s_state.listsUnsettled = true;
}

void Instance_MarkListsUnsettled()
{
    s_state.listsUnsettled = true;
}

bool Instance_ListsUnsettled()
{
    return s_state.listsUnsettled;
}

// To be called only once both of the room's lists have been put in line, because it drops the
// request to look.
void Instance_ListsSettled()
{
    s_state.listsUnsettled = false;
}

// Brings the object lists and the kept flag up to date with the frame's changes. It does not move
// instances between a room's active and deactivated lists.
void Instance_FlushActivationChanges()
{
    for (InstanceList& l : s_state.pending) {
        for (int32_t i = 0; i < l.count; ++i) {
            CInstance* inst = l.items[i];
            if (inst->instanceFlags & INSTANCE_FLAG_OBJECT_CHANGED) inst->CommitObjectChange();
            // From now on this is the state Activate and Deactivate compare with, and what the
            // iterator's activation stage reads.
            SetFlag(inst, INSTANCE_FLAG_KEPT_DEACTIVATED, inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
        }
        l.count = 0;
    }
}

int32_t Instance_MovedCount()
{
    return s_state.movedCount;
}

void Instance_Reset()
{
    // Rooms free their own lists first; what is left is the current list and
    // the default one.
    while (s_state.list->head)
        Instance_Free(s_state.list->head);
    if (s_state.deactivated)
        while (s_state.deactivated->head)
            Instance_Free(s_state.deactivated->head);
    s_state.list = &s_state.defaultList;
    s_state.deactivated = nullptr;
    while (s_state.list->head)
        Instance_Free(s_state.list->head);
    for (IdBucket& bucket : s_idBuckets) {
        // Nodes still here belong to instances on none of the lists emptied above. If one of those
        // is removed later, IdTable_Remove finds no node and leaves the count alone.
        while (IdNode* n = bucket.head) {
            bucket.head = n->next;
            MEM_FREE(n);
        }
        bucket.tail = nullptr;
    }
    s_idCount = 0;
    g_InstanceDeletionCount = 0;
    g_RollbackPendingDestroyCount = 0;
    for (InstanceList& l : s_state.pending) {
        MEM_FREE(l.items);
        l = InstanceList{};
    }
    // Anything still on the moved list is left to the collector; unlink it all.
    while (s_state.movedHead.next != &s_state.movedHead)
        Link_Remove(*s_state.movedHead.next);
    s_state.movedCount = 0;
    s_state.listsUnsettled = true;
    ObjectInfo_Reset();
    s_state.nextId = INSTANCE_FIRST_ID;
    s_state.idsUsedUp = false;
}

// ---- the iterator ------------------------------------------------------------------------------

namespace
{

// The numbers are the order of the search: InstanceIterator::Current moves on by entering stage +
// 1, so a new stage must keep them consecutive.
constexpr int kStageAllList = 1, kStageObjectChanges = 2, kStageActivations = 3, kStageDeactivated = 4,
              kStageDone = 5;
constexpr int32_t kTargetGlobal = -5;
constexpr int32_t kChangeList = 1; // the frame's object-change and activation-change entries

// Enters a stage (its position reset), passing over empty ones.
void IteratorEnter(InstanceIterator* it, int stage)
{
    it->stage = stage;
    it->pendingIndex = 0;
    it->node = nullptr;
    it->cursor = nullptr;
    if (stage == kStageAllList) {
        const ObjectInfo* o = ObjectInfo_Find(it->target);
        it->node = o ? o->allFirst : nullptr;
        // An object that is unknown or has no listed instances may still be the target of a change
        // made this frame, so the search carries on with the pending entries.
        if (!it->node) IteratorEnter(it, kStageObjectChanges);
    } else if (stage == kStageDeactivated) {
        if (!it->includeDeactivated || !s_state.deactivated) return IteratorEnter(it, kStageDone);
        it->cursor = s_state.deactivated->head;
    }
}

// The entry under the iterator's position, or null when the stage is exhausted.
CInstance* IteratorEntry(const InstanceIterator* it)
{
    switch (it->stage) {
    case kStageAllList: return it->node ? it->node->instance : nullptr;
    case kStageObjectChanges:
    // Both stages read the same pending list from its start; StageYields picks out the entries
    // that belong to each.
    case kStageActivations: return Instance_ActivationChangeAt(kChangeList, it->pendingIndex);
    case kStageDeactivated: return it->cursor;
    default: return nullptr;
    }
}

// Needs an entry under the position, as the node and cursor are read without a test. Both callers
// check IteratorEntry first.
void IteratorStep(InstanceIterator* it)
{
    switch (it->stage) {
    case kStageAllList: it->node = it->node->next; break;
    case kStageObjectChanges:
    case kStageActivations: ++it->pendingIndex; break;
    case kStageDeactivated: it->cursor = it->cursor->room_list_next; break;
    default: break;
    }
}

// Whether the stage yields the entry: the all-instances list everything, the
// change list its entries of the stage's kind, and the later stages only
// instances whose current object is the target or descends from it.
bool StageYields(const InstanceIterator* it, const CInstance* inst)
{
    switch (it->stage) {
    case kStageObjectChanges:
        // An instance changed this frame from object 2 to an unrelated object 5 still has its
        // nodes under 2, so a search for 5 meets it here and not on 5's list.
        if (!(inst->instanceFlags & INSTANCE_FLAG_OBJECT_CHANGED)) return false;
        break;
    case kStageActivations:
        if (!(inst->instanceFlags & INSTANCE_FLAG_KEPT_DEACTIVATED)) return false;
        break;
    default: break;
    }
    return it->stage == kStageAllList || Instance_IsOfObject(inst, it->target);
}

// An instance marked for deletion is gone for scripts although its lists keep
// it until the sweep (reading obj.x after instance_destroy must not reach the
// dying instance); deactivated ones and those awaiting a rollback destroy are
// wanted only when asked for.
bool Wanted(const InstanceIterator* it, const CInstance* inst)
{
    if (inst->instanceFlags & INSTANCE_FLAG_DESTROYED) return false;
    return it->includeDeactivated || !(inst->instanceFlags & INSTANCE_FLAGS_GONE);
}

} // namespace

// Reads the target's range: -1 is self, -2 other, -3 the whole active list, -5 the global object,
// 0 up to INSTANCE_FIRST_ID an object with its descendants, and from there on one instance id.
// Other values match nothing, and the iterator starts out exhausted.
void InstanceIterator::Init(InstanceIterator* it, int32_t target, CInstance* self, CInstance* other,
                            bool includeDeactivated)
{
    *it = InstanceIterator{};
    it->target = target;
    it->includeDeactivated = includeDeactivated;
    if (target == -1)
        it->single = self;
    else if (target == -2)
        it->single = other;
    else if (target == kTargetGlobal)
        it->single = reinterpret_cast<CInstance*>(GC_GlobalObject());
    else if (target == -3)
        it->cursor = s_state.list->head;
    else if (target >= 0 && target < INSTANCE_FIRST_ID)
        IteratorEnter(it, kStageAllList);
    else if (target >= INSTANCE_FIRST_ID)
        it->single = Instance_FindById(target);
}

// Moves past entries that do not qualify but stays on the one it returns, so asking twice gives
// the same instance until Next is called.
CInstance* InstanceIterator::Current(InstanceIterator* it)
{
    if (it->single) {
        // Has to come before the tests below: the global object is not an instance and would be
        // turned away by its kind.
        if (it->target == kTargetGlobal) return it->single;
        // Self and other may be structs: only instances are answered.
        if (it->single->OBJECT_KIND != OBJKIND_INSTANCE) return nullptr;
        return Wanted(it, it->single) ? it->single : nullptr;
    }
    if (it->target == -3) {
        while (it->cursor && !Wanted(it, it->cursor))
            it->cursor = it->cursor->room_list_next;
        return it->cursor;
    }
    while (it->stage >= kStageAllList && it->stage < kStageDone) {
        CInstance* inst = IteratorEntry(it);
        if (!inst) {
            IteratorEnter(it, it->stage + 1);
            continue;
        }
        if (StageYields(it, inst) && Wanted(it, inst)) return inst;
        IteratorStep(it);
    }
    return nullptr;
}

// Steps from the current entry by reading that entry's own links. A caller about to free or relist
// the current instance must therefore step first.
void InstanceIterator::Next(InstanceIterator* it)
{
    if (it->single) {
        it->single = nullptr;
        // Matches no target that Init or Current handles, so with single cleared Current finds no
        // stage to search and returns null.
        it->target = -4; // exhausted
        return;
    }
    if (it->target == -3) {
        if (it->cursor) it->cursor = it->cursor->room_list_next;
        return;
    }
    if (it->stage >= kStageAllList && it->stage < kStageDone && IteratorEntry(it)) IteratorStep(it);
}

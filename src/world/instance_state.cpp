// The saved-instance record of saved games: every field through the buffer's
// typed access (so its alignment applies), then the instance variables in the
// value stream.
//
// A record that is cut short or names impossible counts loads nothing: the
// instance stays as it was, and the buffer's position is left past its end
// (position > size), which a well-formed record never does. Every later typed
// read of the same buffer then fails softly too.
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "core/gc.h"
#include "core/ibuffer.h"
#include "world/instance.h"
#include "core/memory.h"
#include "core/value.h"
#include "world/save_record.h"

namespace
{

// Flags naming the lists and trees that hold the instance. A loaded instance
// is on none of them yet (its room puts it on its layer, list and tree), so it
// keeps its own bits: a stale object-change bit would hide a live instance
// from the object counts for good, and a stale tree bit would claim a tree
// entry that does not exist.
constexpr uint32_t kMembershipFlags = INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_IN_COLLISION_TREE |
                                      INSTANCE_FLAG_OBJECT_CHANGED | INSTANCE_FLAG_KEPT_DEACTIVATED;

// The fixed part of the record, field for field.
struct SavedInstance {
    int32_t id = 0;
    uint32_t flags = 0;
    int32_t object_index = 0, sprite_index = 0;
    float image_index = 0, image_speed = 0, image_xscale = 0, image_yscale = 0, image_angle = 0, image_alpha = 0;
    uint32_t image_blend = 0;
    int32_t mask_index = 0;
    float depth = 0;
    float x = 0, y = 0, xstart = 0, ystart = 0, xprevious = 0, yprevious = 0, direction = 0, speed = 0,
          friction = 0, gravity_direction = 0, gravity = 0, hspeed = 0, vspeed = 0;
    float bbox_left = 0, bbox_right = 0, bbox_top = 0, bbox_bottom = 0;
    int32_t persistent = 0, visible = 0;
    int32_t alarm[INSTANCE_ALARMS] = {};
    int32_t has_path = 0;
    CPathAndTimeline path; // the path-and-timeline part
    int32_t layer_id = -1;
    int32_t variable_count = 0;
};

// The record's order, shared by the writer and the reader: has_path is
// transferred before it decides whether the path part follows.
template <typename IO>
void Transfer(IO& io, SavedInstance& r)
{
    io.S32(r.id);
    io.U32(r.flags);
    io.S32(r.object_index);
    io.S32(r.sprite_index);
    for (float* f : {&r.image_index, &r.image_speed, &r.image_xscale, &r.image_yscale, &r.image_angle,
                     &r.image_alpha})
        io.F32(*f);
    io.U32(r.image_blend);
    io.S32(r.mask_index);
    io.F32(r.depth);
    for (float* f : {&r.x, &r.y, &r.xstart, &r.ystart, &r.xprevious, &r.yprevious, &r.direction, &r.speed,
                     &r.friction, &r.gravity_direction, &r.gravity, &r.hspeed, &r.vspeed})
        io.F32(*f);
    for (float* f : {&r.bbox_left, &r.bbox_right, &r.bbox_top, &r.bbox_bottom})
        io.F32(*f);
    io.S32(r.persistent);
    io.S32(r.visible);
    for (int32_t& a : r.alarm)
        io.S32(a);
    io.S32(r.has_path);
    if (r.has_path == 1) {
        CPathAndTimeline& p = r.path;
        io.S32(p.path_index);
        for (float* f : {&p.path_position, &p.path_positionprevious, &p.path_speed, &p.path_scale,
                         &p.path_orientation})
            io.F32(*f);
        io.S32(p.path_endaction);
        io.F32(p.path_origin_x);
        io.F32(p.path_origin_y);
        io.S32(p.timeline_index);
        for (float* f : {&p.timeline_position_previous, &p.timeline_position, &p.timeline_speed})
            io.F32(*f);
    }
    io.S32(r.layer_id);
    io.S32(r.variable_count);
}

SavedInstance Capture(const CInstance* inst)
{
    SavedInstance r;
    r.id = inst->id;
    r.flags = inst->instanceFlags;
    r.object_index = inst->objectIndex;
    r.sprite_index = inst->sprite_index;
    r.image_index = inst->image_index;
    r.image_speed = inst->image_speed;
    r.image_xscale = inst->image_xscale;
    r.image_yscale = inst->image_yscale;
    r.image_angle = inst->image_angle;
    r.image_alpha = inst->image_alpha;
    r.image_blend = inst->image_blend;
    r.mask_index = inst->mask_index;
    r.depth = inst->depth;
    r.x = inst->x, r.y = inst->y, r.xstart = inst->xstart, r.ystart = inst->ystart;
    r.xprevious = inst->xprevious, r.yprevious = inst->yprevious;
    r.direction = inst->direction, r.speed = inst->speed, r.friction = inst->friction;
    r.gravity_direction = inst->gravity_direction, r.gravity = inst->gravity;
    r.hspeed = inst->hspeed, r.vspeed = inst->vspeed;
    r.bbox_left = inst->bbox_left, r.bbox_right = inst->bbox_right;
    r.bbox_top = inst->bbox_top, r.bbox_bottom = inst->bbox_bottom;
    r.persistent = (inst->instanceFlags & INSTANCE_FLAG_PERSISTENT) ? 1 : 0;
    r.visible = (inst->instanceFlags & INSTANCE_FLAG_VISIBLE) ? 1 : 0;
    for (int32_t i = 0; i < INSTANCE_ALARMS; ++i)
        r.alarm[i] = inst->alarm[i];
    if (const CPathAndTimeline* p = inst->path_state) {
        r.has_path = 1;
        r.path = *p;
    }
    r.layer_id = inst->layer_id;
    r.variable_count = inst->MemberCount();
    return r;
}

void Apply(const SavedInstance& r, CInstance* inst, bool addToObjectList)
{
    inst->id = r.id;
    const bool wasMarked = (inst->instanceFlags & INSTANCE_FLAG_DESTROYED) != 0;
    const uint32_t before = inst->instanceFlags;
    inst->instanceFlags = (r.flags & ~kMembershipFlags) | (inst->instanceFlags & kMembershipFlags);
    if ((before ^ inst->instanceFlags) & INSTANCE_FLAG_DEACTIVATED) Instance_MarkListsUnsettled();
    // A record saved while marked for deletion is counted like any mark, so the next sweep takes it.
    if (!wasMarked && (inst->instanceFlags & INSTANCE_FLAG_DESTROYED)) ++g_InstanceDeletionCount;
    inst->SetObjectIndex(r.object_index, addToObjectList && !(inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED));
    inst->image_count_seen = -1;
    inst->sprite_index = r.sprite_index;
    inst->image_index = r.image_index;
    inst->image_speed = r.image_speed;
    inst->image_xscale = r.image_xscale;
    inst->image_yscale = r.image_yscale;
    inst->image_angle = r.image_angle;
    inst->image_alpha = r.image_alpha;
    inst->image_blend = r.image_blend;
    inst->mask_index = r.mask_index;
    inst->depth = r.depth;
    inst->x = r.x, inst->y = r.y, inst->xstart = r.xstart, inst->ystart = r.ystart;
    inst->xprevious = r.xprevious, inst->yprevious = r.yprevious;
    inst->direction = r.direction, inst->speed = r.speed, inst->friction = r.friction;
    inst->gravity_direction = r.gravity_direction, inst->gravity = r.gravity;
    inst->hspeed = r.hspeed, inst->vspeed = r.vspeed;
    inst->bbox_left = r.bbox_left, inst->bbox_right = r.bbox_right;
    inst->bbox_top = r.bbox_top, inst->bbox_bottom = r.bbox_bottom;
    inst->instanceFlags = r.persistent ? (inst->instanceFlags | INSTANCE_FLAG_PERSISTENT)
                                       : (inst->instanceFlags & ~INSTANCE_FLAG_PERSISTENT);
    inst->instanceFlags = r.visible ? (inst->instanceFlags | INSTANCE_FLAG_VISIBLE)
                                    : (inst->instanceFlags & ~INSTANCE_FLAG_VISIBLE);
    for (int32_t i = 0; i < INSTANCE_ALARMS; ++i)
        inst->alarm[i] = r.alarm[i];
    if (r.has_path == 1) {
        const CPathAndTimeline& p = r.path;
        inst->SetPathIndex(p.path_index);
        inst->SetPathPosition(p.path_position);
        inst->SetPathPositionPrevious(p.path_positionprevious);
        inst->SetPathSpeed(p.path_speed);
        inst->SetPathScale(p.path_scale);
        inst->SetPathOrientation(p.path_orientation);
        inst->SetPathEndAction(p.path_endaction);
        inst->SetPathOriginX(p.path_origin_x);
        inst->SetPathOriginY(p.path_origin_y);
        inst->SetTimelineIndex(p.timeline_index);
        inst->SetTimelinePositionPrevious(p.timeline_position_previous);
        inst->SetTimelinePosition(p.timeline_position);
        inst->SetTimelineSpeed(p.timeline_speed);
    }
    inst->layer_id = r.layer_id;
}

// The instance variables read before any is stored: {slot id, value} pairs.
class LoadedVariables
{
  public:
    explicit LoadedVariables(int32_t n)
        : m_items(n > 0 ? static_cast<Item*>(MEM_ALLOC(sizeof(Item) * static_cast<size_t>(n))) : nullptr)
    {
    }
    ~LoadedVariables()
    {
        for (int32_t i = 0; i < m_count; ++i)
            RValue_FreeIfRef(&m_items[i].value);
        MEM_FREE(m_items);
    }
    LoadedVariables(const LoadedVariables&) = delete;
    LoadedVariables& operator=(const LoadedVariables&) = delete;

    // Reads n pairs; false at the first one that is cut short.
    bool Read(RecordReader& in, int32_t n)
    {
        if (n > 0 && !m_items) return false;
        for (int32_t i = 0; i < n; ++i) {
            Item& item = m_items[m_count];
            in.S32(item.slot);
            if (!in.ok) return false;
            item.value.flags = 0;
            RValue_InitUndefined(&item.value);
            ++m_count; // held from here on, released by the destructor
            if (!RValue_ReadFromBuffer(&item.value, in.buffer)) return false;
        }
        return true;
    }

    // Each value into the member of its slot id (found or made).
    void StoreInto(CInstance* inst)
    {
        for (int32_t i = 0; i < m_count; ++i) {
            RValue* cell = inst->GetOrCreateMapMember(m_items[i].slot);
            Struct_StoreMember(inst, cell, &m_items[i].value);
        }
    }

  private:
    struct Item {
        int32_t slot;
        RValue value;
    };
    Item* m_items;
    int32_t m_count = 0;
};

} // namespace

void CInstance::SaveState(IBuffer* buffer)
{
    if (!buffer) return;
    if (instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) ComputeBoundingBox(true);
    SavedInstance r = Capture(this);
    RecordWriter w{buffer};
    Transfer(w, r);
    if (!w.ok) return;
    // The members in member order (the inline one first).
    ForEachMember([&](int32_t id, RValue* cell) {
        if (w.ok) w.S32(id);
        if (w.ok) w.ok = RValue_WriteToBuffer(cell, buffer);
    });
}

void CInstance::LoadState(IBuffer* buffer, bool addToObjectList)
{
    if (!buffer) return;
    SavedInstance r;
    RecordReader in{buffer};
    Transfer(in, r);
    // Where and how large it is drawn: an infinite or NaN one fails the record.
    for (const float f : {r.x, r.y, r.image_xscale, r.image_yscale, r.image_angle})
        if (!std::isfinite(f)) in.ok = false;
    // Each variable takes at least 8 bytes (slot id and kind): a larger count
    // is corrupt and must not size an allocation.
    const int64_t room = buffer->size > buffer->position ? (int64_t{buffer->size} - buffer->position) / 8 : 0;
    if (!in.ok || r.variable_count < 0 || r.variable_count > room) {
        Record_MarkExhausted(buffer);
        return;
    }
    LoadedVariables variables(r.variable_count);
    if (!variables.Read(in, r.variable_count)) {
        Record_MarkExhausted(buffer);
        return;
    }
    Apply(r, this, addToObjectList);
    variables.StoreInto(this);
}

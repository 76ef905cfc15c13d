// The instances a room holds: creation, removal, the dead-instance sweep, the
// two lists, the layer system's id lists and the per-frame layer animation
// (the CRoom members declared in room.h).
#include <cmath>

#include "core/error.h"
#include "core/event_service.h"
#include "core/gc.h"
#include "core/rollback_service.h"
#include "platform/frame_pacer.h"
#include "world/background.h"
#include "world/collision_tree.h"
#include "world/layer.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/sequence_service.h"
#include "world/room_list.h"
#include "world/physics_service.h"
#include "world/sprites.h"

namespace
{

constexpr int32_t kDestroyType = 1;
constexpr int32_t kSweepCleanUpType = 12;
// Above this many deletions in one sweep the collision trees are rebuilt once
// instead of updated per instance.
constexpr int32_t kBulkSweep = 250;

void Perform(CInstance* inst, int32_t type)
{
    EventService_Get().roomEvent(inst, type, 0);
}

// Instance creation's common tail: lists, layer, collector, object flags, box.
// The collector's set of kept objects is large and keyed by address: the
// new instance's place in it is fetched first and taken once the lists and
// the layer are done, so their lookups and this one overlap.
void Enter(CRoom* room, CInstance* inst, CLayer* layer)
{
    if (const GCObjectContainer* c = GC_Container(); c && c->kept->Capacity() > 0) {
        const PointerHashMap& kept = *c->kept;
        __builtin_prefetch(&kept.ElementAt(PointerHashMap::HashOf(inst) & kept.Mask()), 1);
    }
    PhysicsService_Get().createBody(inst, room);
    InstanceList_Append(&room->active, inst);
    Instance_AddToIdTable(inst);
    if (layer) CLayerManager::AddInstanceToLayer(room, layer, inst);
    else CLayerManager::AddInstance(room, inst);
    GCObjectContainer_Keep(inst);
    ObjectInfo_InheritTracking(inst->object);
    inst->ComputeBoundingBox(true);
}

CInstance* Make(CRoom* room, float x, float y, int32_t objectIndex)
{
    if (!room) return nullptr;
    const int32_t id = Instance_TakeId();
    if (id < 0) return nullptr;
    return new CInstance(x, y, id, objectIndex, true);
}

// A managed instance made where the rollback session forbids it is reported
// once it stands whole in the room: the report may unwind, and the instance
// is made all the same.
void ReportForbiddenCreation(const CInstance* inst)
{
    const char* status = nullptr;
    if ((inst->instanceFlags & INSTANCE_FLAG_MANAGED) && RollbackService_Get().forbidsCreation(&status))
        Runtime_ReportError("Unable to create managed object during draw or destroy event and before the rollback "
                            "start event. %s",
                            status ? status : "");
}

// Takes one instance out of everything the room and the runtime hold it in.
void Drop(CRoom* room, CInstance* inst, CInstanceList* list)
{
    CLayerManager::RemoveInstance(room, inst);
    Instance_RemoveFromIdTable(inst);
    inst->Unregister();
    GCObjectContainer_Remove(inst);
    if (inst->room_list == list) InstanceList_Remove(inst);
}

void ClearList(CRoom* room, CInstanceList* list, bool managedOnly)
{
    for (CInstance* i = list->head; i;) {
        CInstance* next = i->room_list_next;
        if (!managedOnly || (i->instanceFlags & INSTANCE_FLAG_MANAGED)) {
            if (managedOnly) i->instanceFlags &= ~INSTANCE_FLAG_PERSISTENT;
            DepthChange_Remove(i);
            Drop(room, i, list);
        }
        i = next;
    }
}

// One pass of the sweep over a list; answers how many went.
int32_t SweepList(CRoom* room, CInstanceList* list)
{
    int32_t n = 0;
    for (CInstance* i = list->head; i;) {
        CInstance* next = i->room_list_next;
        if (i->instanceFlags & INSTANCE_FLAG_DESTROYED) {
            DepthChange_Remove(i);
            Drop(room, i, i->room_list);
            ++n;
        }
        i = next;
    }
    return n;
}

void AppendId(ManagedVector<int32_t>& list, int32_t id)
{
    if (list.size() == list.capacity()) list.reserve(list.capacity() ? list.capacity() * 2 : 1);
    list.push_back(id);
}

void RemoveId(ManagedVector<int32_t>& list, int32_t id)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == id) {
            list[i] = list.back();
            list.pop_back();
            return;
        }
}

// One step of the image index and its one-step wrap by the frame count.
float AnimationAdvance(float index, float step, int32_t frames)
{
    index += step;
    const auto n = static_cast<float>(frames);
    if (index >= n) index -= n;
    else if (index < 0) index += n;
    return index;
}

} // namespace

// ---- instance helpers ------------------------------------------------------------------------------

void Instance_PerformDestroy(CInstance* inst)
{
    if (!inst || (inst->instanceFlags & INSTANCE_FLAG_DESTROYED)) return;
    if (!(inst->instanceFlags & INSTANCE_FLAG_DESTROY_DONE)) {
        inst->instanceFlags |= INSTANCE_FLAG_DESTROY_DONE;
        Perform(inst, kDestroyType);
        Perform(inst, kSweepCleanUpType);
    }
    Instance_MarkForDeletion(inst);
}

void ObjectInfo_InheritTracking(ObjectInfo* object)
{
    if (!object || (object->flags & (OBJECTINFO_HAS_COLLISIONS | OBJECTINFO_TRACKED))) return;
    int32_t parent = object->parentIndex;
    for (int guard = 0; parent >= 0 && guard < 1000; ++guard) { // bounded: broken data may loop
        const ObjectInfo* p = ObjectInfo_Find(parent);
        if (!p) return;
        if (p->flags & (OBJECTINFO_HAS_COLLISIONS | OBJECTINFO_TRACKED)) {
            object->flags |= OBJECTINFO_TRACKED;
            return;
        }
        parent = p->parentIndex;
    }
}

int32_t Sprite_GetFrameCount(int32_t sprite)
{
    const CSprite* s = Sprite_FromIndex(sprite);
    if (!s) return 0;
    if (s->kind != SPRITE_KIND_SKELETON) return s->frameCount;
    // A skeleton sprite counts the frames of its animation (1 without skeleton data).
    const SkeletonSource* skeleton = Sprite_SkeletonSource(s);
    return skeleton ? static_cast<int32_t>(skeleton->AnimationFrames(s)) : 1;
}

// ---- creation ---------------------------------------------------------------------------------------

CInstance* CRoom::CreateInstanceAtDepth(float x, float y, float depth, int32_t objectIndex)
{
    CInstance* inst = Make(this, x, y, objectIndex);
    if (!inst) return nullptr;
    inst->depth = depth;
    Enter(this, inst, nullptr);
    ReportForbiddenCreation(inst);
    return inst;
}

CInstance* CRoom::CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex)
{
    if (!layer) return nullptr;
    CInstance* inst = Make(this, x, y, objectIndex);
    if (!inst) return nullptr;
    inst->depth = static_cast<float>(layer->depth);
    Enter(this, inst, layer);
    ReportForbiddenCreation(inst);
    return inst;
}

CInstance* CRoom::CreateInstance(float x, float y, int32_t objectIndex)
{
    const int32_t id = Instance_TakeId();
    if (id < 0) return nullptr;
    auto* inst = new CInstance(x, y, id, objectIndex, true);
    Enter(this, inst, nullptr);
    return inst;
}

CInstance* CRoom::CreateInstanceWithId(float x, float y, int32_t id, int32_t objectIndex)
{
    if (id < INSTANCE_FIRST_ID || Instance_FindById(id)) return nullptr;
    Instance_ReserveId(id);
    auto* inst = new CInstance(x, y, id, objectIndex, true);
    Enter(this, inst, nullptr);
    return inst;
}

void CRoom::AddCopiedInstance(CInstance* inst)
{
    if (!inst) return;
    GCObjectContainer_Keep(inst);
    InstanceList_Append(&active, inst);
    Instance_AddToIdTable(inst);
    CLayerManager::AddInstance(this, inst);
    ObjectInfo_InheritTracking(inst->object);
    inst->ComputeBoundingBox(true);
}

// ---- removal -----------------------------------------------------------------------------------------

void CRoom::RemoveInstance(CInstance* inst, bool dropFromCollector, bool dropFromLayer, bool checkMembership)
{
    if (!inst) return;
    if (dropFromCollector || dropFromLayer) CLayerManager::RemoveInstance(this, inst);
    Instance_RemoveFromIdTable(inst);
    inst->Unregister();
    if (dropFromCollector) GCObjectContainer_Remove(inst);
    CInstanceList* list = (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) ? &deactivated : &active;
    if (checkMembership && inst->room_list != list) return;
    if (inst->room_list == &active || inst->room_list == &deactivated) InstanceList_Remove(inst);
}

void CRoom::DetachInstance(CInstance* inst, bool dropFromLayer)
{
    if (!inst) return;
    ObjectInfo* object = inst->object;
    RemoveInstance(inst, false, dropFromLayer, true);
    inst->object = object;
}

void CRoom::UnlinkInstance(CInstance* inst)
{
    if (!inst || (inst->room_list != &active && inst->room_list != &deactivated)) return;
    GCObjectContainer_Remove(inst);
    InstanceList_Remove(inst);
}

void CRoom::ClearActiveInstances() { ClearList(this, &active, false); }
void CRoom::ClearDeactivatedInstances() { ClearList(this, &deactivated, false); }
void CRoom::RemoveManagedInstances() { ClearList(this, &active, true); }

void CRoom::RemoveDeadInstances(bool afterRollbackFrame)
{
    const int64_t current = RollbackService_Get().currentFrame();
    const int64_t reference = afterRollbackFrame ? (current < 0 ? -1 : current + 1)
                                                 : RollbackService_Get().referenceFrame();
    if (g_RollbackPendingDestroyCount > 0) {
        for (CInstance* i = active.head; i;) {
            CInstance* next = i->room_list_next;
            if ((i->instanceFlags & INSTANCE_FLAG_ROLLBACK_DESTROY) && i->rollback_destroy_frame < reference) {
                i->instanceFlags &= ~INSTANCE_FLAG_ROLLBACK_DESTROY;
                if (i->instanceFlags & INSTANCE_FLAG_FULL_DESTROY) {
                    i->instanceFlags &= ~INSTANCE_FLAG_FULL_DESTROY;
                    Instance_PerformDestroy(i);
                } else {
                    Perform(i, kSweepCleanUpType);
                    Instance_MarkForDeletion(i);
                }
                --g_RollbackPendingDestroyCount;
            }
            i = next;
        }
    }
    const bool bulk = g_InstanceDeletionCount > kBulkSweep;
    if (bulk) Collision_DestroyTrees();
    // Every mark is counted (Instance_MarkForDeletion, a loaded record), so a frame
    // without deletions walks nothing.
    if (g_InstanceDeletionCount > 0) g_InstanceDeletionCount -= SweepList(this, &active);
    if (g_InstanceDeletionCount > 0) SweepList(this, &deactivated);
    if (bulk) Collision_RebuildTrees(false);
    g_InstanceDeletionCount = 0;
}

// ---- the two lists -----------------------------------------------------------------------------------

void CRoom::UpdateActiveLists()
{
    for (CInstance* i = deactivated.head; i;) {
        CInstance* next = i->room_list_next;
        if (!(i->instanceFlags & INSTANCE_FLAG_DEACTIVATED)) {
            InstanceList_Append(&active, i);
            i->instanceFlags &= ~INSTANCE_FLAG_KEPT_DEACTIVATED;
            if (i->object) ObjectInfo_AddInstance(i->object, i);
            CLayerManager::MoveInstanceElement(this, i);
        }
        i = next;
    }
    for (CInstance* i = active.head; i;) {
        CInstance* next = i->room_list_next;
        if (i->instanceFlags & INSTANCE_FLAG_DEACTIVATED) {
            InstanceList_Append(&deactivated, i);
            ObjectInfo_RemoveInstance(i);
            i->instanceFlags |= INSTANCE_FLAG_KEPT_DEACTIVATED;
            CLayerManager::MoveInstanceElement(this, i);
        }
        i = next;
    }
}

void CRoom::AddEffectLayer(int32_t layerId)
{
    for (int32_t id : effectLayers)
        if (id == layerId) return;
    AppendId(effectLayers, layerId);
}

void CRoom::RemoveEffectLayer(int32_t layerId) { RemoveId(effectLayers, layerId); }
void CRoom::ClearEffectLayers() { effectLayers.clear(); }
void CRoom::AddSequenceElement(int32_t elementId) { AppendId(sequenceElements, elementId); }
void CRoom::RemoveSequenceElement(int32_t elementId) { RemoveId(sequenceElements, elementId); }

// ---- per-frame layer animation ----------------------------------------------------------------------------

namespace {

// A sprite element whose sprite is built on a sequence: its head moves by
// the sprite's speed times its direction and image speed, folds by the
// sequence's loop mode, shows the frame under it and queues the message keys
// it passed.
void AnimateSequenceSprite(CSpriteElement* s, const CSprite* sprite, double fps)
{
    const SequenceService& sequences = SequenceService_Get();
    const double per = sprite->playbackSpeedType == SPRITE_SPEED_PER_GAME_FRAME ? 1.0 : fps;
    if (per == 0) return;
    const float previous = s->headPosition;
    float head = previous + static_cast<float>(sprite->playbackSpeed / per) * s->speedFactor * s->imageSpeed;
    bool finished = false, wrapped = false;
    sequences.wrapSpriteHead(sprite->sequence, &head, &s->speedFactor, &finished, &wrapped);
    s->headPosition = head;
    if (sequences.spriteSequenceInfo(sprite->sequence).framesTrack)
        s->imageIndex = sequences.spriteFrameAt(sprite->sequence, head);
    sequences.queueSpriteMessages(sprite->sequence, s->id, fps, s->imageSpeed, s->speedFactor, previous, head);
}

} // namespace

void CRoom::UpdateLayerAnimation()
{
    const double fps = FramePacer::GetFPS();
    for (CLayer* l = layers.head; l; l = l->next) {
        l->x += l->hspeed;
        l->y += l->vspeed;
        for (CLayerElement* e = l->elements.head; e; e = e->next) {
            if (e->kind == LAYER_ELEMENT_INSTANCE) {
                const CInstance* inst = static_cast<CInstanceElement*>(e)->instance;
                if (inst && (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED)) break;
                continue;
            }
            if (e->kind == LAYER_ELEMENT_BACKGROUND) {
                BackgroundLayerData* d = static_cast<CBackgroundElement*>(e)->data;
                if (!d) continue;
                float step = 0;
                if (d->speedType == 1) step = d->imageSpeed;
                else if (fps != 0) step = static_cast<float>(d->imageSpeed / fps);
                d->imageIndex = AnimationAdvance(d->imageIndex, step, Sprite_GetFrameCount(d->spriteIndex));
            } else if (e->kind == LAYER_ELEMENT_SPRITE) {
                auto* s = static_cast<CSpriteElement*>(e);
                const CSprite* sprite = Sprite_FromIndex(s->spriteIndex);
                if (sprite && sprite->sequence) {
                    AnimateSequenceSprite(s, sprite, fps);
                    continue;
                }
                if (!sprite) continue;
                // Without a frame rate the index stands, but still takes the one-step wrap.
                const double per = sprite->playbackSpeedType == SPRITE_SPEED_PER_GAME_FRAME ? 1.0 : fps;
                const auto step = fps != 0 ? static_cast<float>(sprite->playbackSpeed / per * s->imageSpeed) : 0.0f;
                s->imageIndex = AnimationAdvance(s->imageIndex, step, Sprite_GetFrameCount(s->spriteIndex));
            } else if (e->kind == LAYER_ELEMENT_TILEMAP) {
                auto* t = static_cast<CTilemapElement*>(e);
                const CBackground* tileset = Background_Get(t->tileset);
                // A tile set without a frame time or frames does not animate (no division by 0).
                if (!tileset || tileset->frameTime <= 0 || tileset->framesPerTile <= 0 || fps == 0) continue;
                const double step = (1000000.0 / static_cast<double>(tileset->frameTime)) / fps;
                const double frame = std::fmod(t->frame + step, static_cast<double>(tileset->framesPerTile));
                t->frame = static_cast<float>(frame < 0 ? frame + tileset->framesPerTile : frame);
            }
        }
    }
}

// The collision event pass; see collision_pass.h.
#include "runner/collision_pass.h"
#include "runner/profiler.h"

#include <cmath>

#include "core/memory.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/event_lists.h"
#include "runner/frame_step.h"
#include "runner/object_table.h"
#include "world/collision_shape.h"
#include "world/collision_tree.h"
#include "world/instance.h"
#include "world/sprites.h"

namespace {

// Ids beside the pointers: a pair is valid while each id still names its instance.
struct CollisionPassPair {
    CInstance* first;
    CInstance* second;
    int32_t firstId, secondId;
};

// Whether either of two objects has a Collision event for the other, kept for
// the gathering part of one pass (event tables do not change while it runs):
// most hits repeat a few object pairs, and each answer costs two object and
// two event lookups.
struct CollisionPassEventMemo {
    int32_t lo, hi;
    int32_t stampPlusOne; // the pass that stored it, plus one (0: empty)
    bool has;
};
constexpr int32_t kCollisionPassMemoSize = 64;

struct CollisionPassMember {
    CInstance* inst;
    int32_t id;
};

struct CollisionPassState {
    CollisionPassPair* pairs = nullptr;
    int32_t count = 0, capacity = 0;
    int32_t stamp = 0;
    uint64_t freeCountAtStart = 0;
    CollisionPassEventMemo memo[kCollisionPassMemoSize] = {};
    RTree::HitList hits; // the hits of one group of candidates
    CollisionPassMember* members = nullptr; // the two object lists of a rollback pair
    int32_t memberCount = 0, memberCapacity = 0;
};
// Candidates searched together.
constexpr int32_t kCollisionPassGroup = 64;
CollisionPassState s_pass;

void CollisionPass_Append(CInstance* a, CInstance* b)
{
    if (s_pass.count == s_pass.capacity) {
        const int32_t grown = 2 * (s_pass.capacity > 32 ? s_pass.capacity : 32);
        s_pass.pairs = static_cast<CollisionPassPair*>(MEM_REALLOC(s_pass.pairs, sizeof(CollisionPassPair) * grown));
        s_pass.capacity = grown;
    }
    s_pass.pairs[s_pass.count++] = CollisionPassPair{a, b, a->id, b->id};
}

bool CollisionPass_HasEventFor(int32_t selfObject, int32_t otherObject)
{
    CObject* o = Object_FindByIndex(selfObject);
    return o && o->FindEvent(EVENT_COLLISION, otherObject) != nullptr;
}

bool CollisionPass_EitherHasEvent(int32_t a, int32_t b)
{
    const int32_t lo = a < b ? a : b, hi = a < b ? b : a;
    CollisionPassEventMemo& m =
        s_pass.memo[static_cast<uint32_t>(lo * 31 + hi) & (kCollisionPassMemoSize - 1)];
    if (m.stampPlusOne == s_pass.stamp + 1 && m.lo == lo && m.hi == hi) return m.has;
    const bool has = CollisionPass_HasEventFor(a, b) || CollisionPass_HasEventFor(b, a);
    m = CollisionPassEventMemo{lo, hi, s_pass.stamp + 1, has};
    return has;
}

// The tree visitor: records {querying, found} when either object has the event.
bool Collision_PairCallback(CInstance* found, void* context)
{
    CInstance* c = static_cast<CInstance*>(context);
    if (found == c || found->collision_stamp == s_pass.stamp) return true;
    if (!CollisionPass_EitherHasEvent(c->objectIndex, found->objectIndex)) return true;
    CollisionPass_Append(c, found);
    return true;
}

void CollisionPass_Unlink(ListLink& l)
{
    l.previous->next = l.next;
    l.next->previous = l.previous;
    l.next = l.previous = &l;
    l.head = nullptr;
}

void CollisionPass_MoveBack(CInstance* inst)
{
    inst->SetPosition(inst->xprevious, inst->yprevious);
    if (inst->path_state) inst->path_state->path_position = inst->path_state->path_positionprevious;
}

// Whether both pointers may still be read. While no instance was freed since
// the pass began (the usual case: handlers only mark for deletion) they are
// valid; otherwise each id must still name its instance in the id table
// before anything is read through them.
bool CollisionPass_Readable(const CollisionPassPair& p)
{
    return g_InstanceFreeCount == s_pass.freeCountAtStart ||
           (Instance_FindById(p.firstId) == p.first && Instance_FindById(p.secondId) == p.second);
}

// Whether both may be read and neither is destroyed.
bool CollisionPass_StillThere(const CollisionPassPair& p)
{
    return CollisionPass_Readable(p) &&
           !((p.first->instanceFlags | p.second->instanceFlags) & INSTANCE_FLAG_DESTROYED);
}

// The parts of an instance that the box test reads: flags, scale and angle, box.
inline void CollisionPass_PrefetchInstance(const CInstance* inst)
{
    __builtin_prefetch(&inst->instanceFlags);
    __builtin_prefetch(&inst->image_angle);
    __builtin_prefetch(&inst->bbox_left);
}

// The box with its corners sorted (a box that is not empty is finite).
inline RTree::Rect CollisionPass_SortedBox(const CInstance* c)
{
    const bool lr = c->bbox_left < c->bbox_right, tb = c->bbox_top < c->bbox_bottom;
    return RTree::Rect{{lr ? c->bbox_left : c->bbox_right, tb ? c->bbox_top : c->bbox_bottom},
                       {lr ? c->bbox_right : c->bbox_left, tb ? c->bbox_bottom : c->bbox_top}};
}

inline void CollisionPass_Prefetch(const CollisionPassPair& p)
{
    CollisionPass_PrefetchInstance(p.first);
    CollisionPass_PrefetchInstance(p.second);
}

// A pair found touching: solid ones go back to their previous positions,
// both hear of it, and in compatibility mode solid ones move again and go
// back once more when they still touch.
void CollisionPair_Respond(const CollisionPassPair& p, bool refreshBoxes)
{
    CInstance* first = p.first;
    CInstance* second = p.second;
    if ((first->instanceFlags | second->instanceFlags) & INSTANCE_FLAG_SOLID) {
        CollisionPass_MoveBack(first);
        CollisionPass_MoveBack(second);
    }
    PerformEventSafe(first, second, EVENT_COLLISION, second->objectIndex);
    // One contact, both events: an instance the first handler destroyed (only
    // marked, so still readable) hears of it too, as a bullet's target does
    // after the bullet's own event ended the bullet. Only a freed one cannot.
    if (!CollisionPass_Readable(p)) return;
    PerformEventSafe(second, first, EVENT_COLLISION, first->objectIndex);
    if (!g_CollisionCompatMode || !CollisionPass_Readable(p)) return;
    if ((first->instanceFlags | second->instanceFlags) & INSTANCE_FLAG_SOLID) {
        first->UpdatePath();
        second->UpdatePath();
        first->SetPosition(first->x + first->hspeed, first->y + first->vspeed);
        second->SetPosition(second->x + second->hspeed, second->y + second->vspeed);
        if (first->CollidesWith(second, refreshBoxes)) {
            CollisionPass_MoveBack(first);
            CollisionPass_MoveBack(second);
        }
    }
}

void CollisionPair_Process(const CollisionPassPair& p)
{
    if (!CollisionPass_StillThere(p)) return;
    CInstance* first = p.first;
    CInstance* second = p.second;
    if (!first->CollidesWith(second, false)) return;
    if ((first->instanceFlags | second->instanceFlags) & INSTANCE_FLAG_DEACTIVATED) return;
    second->QueueCollisionCheck();
    CollisionPair_Respond(p, false);
}

// Appends the instances on the object's own list to the member buffer; the
// number appended.
int32_t CollisionPass_TakeMembers(int32_t objectIndex)
{
    const ObjectInfo* o = ObjectInfo_Find(objectIndex);
    int32_t n = 0;
    for (const CObjectInstanceNode* node = o ? o->first : nullptr; node; node = node->next, ++n) {
        if (s_pass.memberCount == s_pass.memberCapacity) {
            const int32_t grown = s_pass.memberCapacity > 32 ? 2 * s_pass.memberCapacity : 64;
            s_pass.members = static_cast<CollisionPassMember*>(
                MEM_REALLOC(s_pass.members, sizeof(CollisionPassMember) * grown));
            s_pass.memberCapacity = grown;
        }
        s_pass.members[s_pass.memberCount++] = CollisionPassMember{node->instance, node->instance->id};
    }
    return n;
}

// While a rollback game runs, managed instances are in no tree: every pair of
// objects that can collide and of which one is managed is tested instance
// by instance, the smaller object index's instance first. The two object
// lists are copied first (with ids), so handlers that destroy, free or create
// instances leave the walk safe; nothing is queued for the next pass.
void CollisionPass_RollbackPairs()
{
    const int32_t pairCount = ColPairs_Count();
    for (int32_t i = 0; i < pairCount; ++i) {
        const int64_t key = ColPairs_At(i);
        const int32_t hi = static_cast<int32_t>(key >> 32), lo = static_cast<int32_t>(static_cast<uint32_t>(key));
        const CObject* a = Object_FindByIndex(lo);
        const CObject* b = Object_FindByIndex(hi);
        if (!a || !b || !((a->m_Flags | b->m_Flags) & OBJECT_MANAGED)) continue;
        s_pass.memberCount = 0;
        const int32_t firstCount = CollisionPass_TakeMembers(lo);
        const int32_t total = firstCount + CollisionPass_TakeMembers(hi);
        for (int32_t e = 0; e < firstCount; ++e)
            for (int32_t f = firstCount; f < total; ++f) {
                const CollisionPassMember& me = s_pass.members[e];
                const CollisionPassMember& mf = s_pass.members[f];
                const CollisionPassPair p{me.inst, mf.inst, me.id, mf.id};
                if (!CollisionPass_StillThere(p)) continue;
                if ((p.first->instanceFlags | p.second->instanceFlags) & INSTANCE_FLAGS_GONE) continue;
                if (p.first->CollidesWith(p.second, true)) CollisionPair_Respond(p, true);
            }
    }
}

} // namespace

int32_t CollisionPass_Stamp()
{
    return s_pass.stamp;
}

void CollisionPass_Release()
{
    MEM_FREE(s_pass.pairs);
    s_pass.pairs = nullptr;
    RTree_FreeHits(&s_pass.hits);
    MEM_FREE(s_pass.members);
    s_pass.members = nullptr;
    s_pass.memberCount = s_pass.memberCapacity = 0;
    s_pass.count = s_pass.capacity = 0;
}

void Collision_EventPass()
{
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_COLLISION);
    s_pass.count = 0;
    s_pass.freeCountAtStart = g_InstanceFreeCount;
    Collision_FlushMoved();

    // The keep list uses the candidate link: a local sentinel.
    ListLink keep{&keep, &keep, nullptr, nullptr};
    ListLink* head = Collision_CandidateHead();
    CInstance* group[kCollisionPassGroup];
    RTree::Rect rects[kCollisionPassGroup];
    for (ListLink* l = head->next; l != head;) {
        // The next live candidates of one tree, searched together; the
        // visitor then takes their hits in candidate order, which gives the
        // pairs of one search at a time (nothing runs between the searches
        // that could change a box, a flag or the tree).
        RTree* tree = nullptr;
        int32_t n = 0;
        while (l != head && n < kCollisionPassGroup) {
            ListLink* next = l->next;
            CInstance* c = l->instance;
            __builtin_prefetch(next); // the next link loads while this one is taken
            if (c->instanceFlags & INSTANCE_FLAGS_GONE) {
                Collision_UnlinkCandidate(c);
                l = next;
                continue;
            }
            RTree* t = Collision_GetTree(c->CollisionKind());
            if (tree && t != tree) break;
            tree = t;
            if (CollisionShape_BoxIsEmpty(c->bbox_left, c->bbox_top, c->bbox_right, c->bbox_bottom))
                rects[n] = RTree::Rect{{INFINITY, INFINITY}, {-INFINITY, -INFINITY}}; // finds nothing
            else
                rects[n] = CollisionPass_SortedBox(c);
            group[n++] = c;
            if (next != head) CollisionPass_PrefetchInstance(next->instance);
            l = next;
        }
        if (n == 0) break;
        s_pass.hits.count = 0;
        tree->SearchMany(rects, n, &s_pass.hits);
        const RTree::Hit* hits = s_pass.hits.items;
        const int32_t hitCount = s_pass.hits.count;
        for (int32_t h = 0; h < hitCount; ++h) __builtin_prefetch(&hits[h].found->instanceFlags);
        int32_t h = 0;
        for (int32_t k = 0; k < n; ++k) {
            CInstance* c = group[k];
            for (; h < hitCount && hits[h].query == k; ++h) Collision_PairCallback(hits[h].found, c);
            Collision_UnlinkCandidate(c);
            if (c->instanceFlags & INSTANCE_FLAG_PRECISE) {
                const CSprite* s = Sprite_FromIndex(c->mask_index >= 0 ? c->mask_index : c->sprite_index);
                if (s && s->frameCount > 1) {
                    // At the head, as every link of these lists goes: taken
                    // back from the head below, they keep this pass's order.
                    ListLink& kl = c->candidate_link;
                    kl.head = &keep;
                    kl.previous = &keep;
                    kl.next = keep.next;
                    keep.next->previous = &kl;
                    keep.next = &kl;
                }
            }
            c->collision_stamp = s_pass.stamp;
        }
    }
    ++s_pass.stamp;
    // The kept ones become candidates again, each linked at the head in
    // keep-list order: the next pass queries them in this pass's order.
    while (keep.next != &keep) {
        ListLink* k = keep.next;
        CInstance* inst = k->instance;
        CollisionPass_Unlink(*k);
        inst->QueueCollisionCheck();
    }
    for (int32_t i = 0; i < s_pass.count; ++i) {
        // The instances of a later pair load while this one is tested (a
        // prefetch never faults, even for an instance freed meanwhile).
        if (i + 4 < s_pass.count) CollisionPass_Prefetch(s_pass.pairs[i + 4]);
        CollisionPair_Process(s_pass.pairs[i]);
    }
    if (Run_GetRollbackActive()) CollisionPass_RollbackPairs();
}

// Instance queries by shape and place; see instance_query.h.
#include "runner/instance_query.h"
#include "runner/frame_step.h"

#include <cmath>

#include "builtins/ds_list.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/object.h"
#include "core/value.h"
#include "core/variable.h"
#include "platform/console.h"
#include "runner/object_table.h"
#include "world/collision_shape.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprites.h"

namespace
{

constexpr int32_t kFirstInstanceId = 100000;

// Puts a live, eligible instance into the tree of its kind (once).
void QueryTreeInsert(CInstance* inst)
{
    if (inst->instanceFlags & g_CollisionTreeExclusionMask) return;
    const int32_t mask = inst->mask_index >= 0 ? inst->mask_index : inst->sprite_index;
    if (!Sprite_Exists(mask)) return;
    if (inst->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) inst->ComputeBoundingBox(false);
    const float box[4] = {inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom};
    inst->UpdateCollisionTree(box);
}

// Puts the object's own instances into the trees unless its world record
// already keeps them there (0x8: collision events, 0x20: tracked), then
// marks it tracked on both records.
void QueryTrackObject(ObjectInfo* info)
{
    if (!info || (info->flags & (OBJECTINFO_HAS_COLLISIONS | OBJECTINFO_TRACKED))) return;
    info->flags |= OBJECTINFO_TRACKED;
    if (CObject* co = Object_FindByIndex(info->index)) co->m_Flags |= OBJECT_TRACKED;
    for (CObjectInstanceNode* n = info->first; n; n = n->next) QueryTreeInsert(n->instance);
}

void QueryTrackFamily(CObject* object, int32_t depth)
{
    if (!object || depth > 4096) return;
    QueryTrackObject(ObjectInfo_Find(object->m_Index));
    object->m_Children.ForEach([&](int32_t, CObject* child) { QueryTrackFamily(child, depth + 1); });
}

// The object's instances with those of its descendants.
int32_t QueryObjectCount(const CObject* object, int32_t depth)
{
    if (!object || depth > 4096) return 0;
    const ObjectInfo* info = ObjectInfo_Find(object->m_Index);
    int32_t n = info ? info->instanceCount : 0;
    const_cast<CObject*>(object)->m_Children.ForEach(
        [&](int32_t, CObject* child) { n += QueryObjectCount(child, depth + 1); });
    return n;
}

// Visits the candidates of a walk: -3 the active list, an instance id that
// instance, an object its instances and its descendants' (oldest first).
// Candidates are live instances; visit answers false to stop.
template <typename F>
void QueryWalk(int32_t target, F&& visit)
{
    if (target >= kFirstInstanceId) {
        CInstance* inst = Instance_FindById(target);
        if (inst && Query_IsInstance(inst) && Instance_IsLive(inst)) visit(inst);
        return;
    }
    if (target == -3) {
        for (CInstance* i = Instance_ActiveHead(); i; i = i->room_list_next)
            if (Query_IsInstance(i) && Instance_IsLive(i) && !visit(i)) return;
        return;
    }
    if (target < 0) return;
    const ObjectInfo* info = ObjectInfo_Find(target);
    const CObject* object = Object_FindByIndex(target);
    if (!info && !object) return;
    if (object && object->m_Children.Used() > 0) {
        // Several lists: the active list keeps their common creation order.
        for (CInstance* i = Instance_ActiveHead(); i; i = i->room_list_next)
            if (Query_IsInstance(i) && Instance_IsLive(i) && Instance_IsOfObject(i, target) && !visit(i)) return;
        return;
    }
    if (!info) return;
    for (const CObjectInstanceNode* n = info->first; n; n = n->next) {
        CInstance* i = n->instance;
        if (Query_IsInstance(i) && Instance_IsLive(i) && Instance_IsOfObject(i, target) && !visit(i)) return;
    }
}

// Records a hit: appended to the list (going on), or the result (stopping).
bool QueryRecord(CollisionQuery* q, CInstance* found)
{
    if (q->list) {
        RValue v{};
        RValue_InitPtr(&v, found);
        q->list->Add(&v);
        return true;
    }
    q->result = found;
    return false;
}

bool QueryBoxFinite(float a, float b, float c, float d)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// A tree search with the tree marked busy for its duration.
void QueryTreeSearch(RTree* tree, float x1, float y1, float x2, float y2, RTree::Visitor visitor, CollisionQuery* q)
{
    if (!QueryBoxFinite(x1, y1, x2, y2)) return;
    // The compatibility mode's box tests accept boxes up to one pixel apart:
    // the search box takes that margin so the tree hands over every such box.
    const float margin = g_CollisionCompatMode ? 1.0f : 0.0f;
    const float mn[2] = {std::fmin(x1, x2) - margin, std::fmin(y1, y2) - margin};
    const float mx[2] = {std::fmax(x1, x2) + margin, std::fmax(y1, y2) + margin};
    const bool wasBusy = tree->busy;
    tree->busy = true;
    tree->Search(mn, mx, visitor, q);
    tree->busy = wasBusy;
}

bool QueryNoRoom()
{
    return Room_Current() == nullptr;
}

// The state a place test changes and puts back.
struct PlaceSaved {
    CInstance* inst;
    float x, y, box[4];
    uint32_t dirty;
    bool wasMoved, wasCandidate;

    explicit PlaceSaved(CInstance* i)
        : inst(i), x(i->x), y(i->y), box{i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom},
          dirty(i->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY), wasMoved(i->moved_link.head != nullptr),
          wasCandidate(i->candidate_link.head != nullptr)
    {
    }
    // Also when a box computation reports an error and unwinds.
    ~PlaceSaved()
    {
        inst->SetPosition(x, y);
        inst->bbox_left = box[0], inst->bbox_top = box[1], inst->bbox_right = box[2], inst->bbox_bottom = box[3];
        inst->instanceFlags = (inst->instanceFlags & ~INSTANCE_FLAG_BBOX_DIRTY) | dirty;
        if (!wasMoved) Instance_UnlinkMoved(inst);
        if (!wasCandidate) Collision_UnlinkCandidate(inst);
    }
    PlaceSaved(const PlaceSaved&) = delete;
    PlaceSaved& operator=(const PlaceSaved&) = delete;
};

// Moves the instance to the probe position with its box computed there (the
// tree entry stays where it was: the instance never meets itself). Other
// instances' entries are brought up to date first.
void PlaceProbe(CInstance* inst, float px, float py)
{
    Collision_FlushMoved();
    inst->SetPosition(px, py);
    inst->EnsureBoundingBox(false);
}

bool PlaceBoxUsable(const CInstance* inst)
{
    return !CollisionShape_BoxIsEmpty(inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom);
}

// The place tests' search: the instance probed at (px, py), then the tree of
// its kind searched with its box, or the target's instances of its kind
// walked; put back afterwards. An empty box searches nothing.
void PlaceSearch(CInstance* inst, float px, float py, int32_t how, RTree::Visitor visitor, CollisionQuery* q)
{
    if (how == QUERY_NOTHING) return;
    PlaceSaved saved(inst);
    PlaceProbe(inst, px, py);
    if (!PlaceBoxUsable(inst)) return;
    const int32_t kind = inst->CollisionKind();
    if (how == QUERY_TREE) {
        QueryTreeSearch(Collision_GetTree(kind), inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom,
                        visitor, q);
        return;
    }
    QueryWalk(q->target, [&](CInstance* i) { return i->CollisionKind() != kind || visitor(i, q); });
}

} // namespace

// ---- helpers --------------------------------------------------------------------------------------

bool Query_IsInstance(const CInstance* inst)
{
    // Read through the base: the pointer may hold a struct that a script passed as self.
    return inst && reinterpret_cast<const VVObjectBase*>(inst)->OBJECT_KIND == OBJKIND_INSTANCE;
}

bool Query_TargetMatches(const CInstance* inst, int32_t target, const char* message)
{
    if (target == -3) return true;
    if (target >= kFirstInstanceId) return inst->id == target;
    if (target >= 0) return inst->objectIndex == target || Instance_IsOfObject(inst, target);
    if (message) g_DebugConsole.Output("%s\n", message);
    return false;
}

int32_t Query_CallerKind(CInstance* self)
{
    return Query_IsInstance(self) ? self->CollisionKind() : 0;
}

// ---- strategy -------------------------------------------------------------------------------------

int32_t Collision_ChooseStrategy(int32_t target, CObject** objectOut)
{
    if (objectOut) *objectOut = nullptr;
    if (target >= kFirstInstanceId) return QUERY_WALK;
    // A rollback game keeps its managed instances out of the trees.
    if (const CObject* managed = target >= 0 ? Object_FindByIndex(target) : nullptr;
        managed && (managed->m_Flags & OBJECT_MANAGED) && Run_GetRollbackActive())
        return QUERY_WALK;
    if (target == -3) {
        // Every object is checked, not only the first time: a rebuild that
        // forgets tracking leaves objects whose instances must enter again.
        g_InstanceTrackAll = true;
        ObjectInfo_ForEach([](ObjectInfo* o) { QueryTrackObject(o); });
        return QUERY_TREE;
    }
    if (target < 0) return QUERY_NOTHING;
    CObject* object = Object_FindByIndex(target);
    if (!object) return QUERY_NOTHING;
    if (objectOut) *objectOut = object;
    const int32_t count = QueryObjectCount(object, 0);
    if (count == 0) return QUERY_NOTHING;
    if (count < Collision_GetTree(0)->Root()->level || count < Collision_GetTree(1)->Root()->level) return QUERY_WALK;
    // The object and its descendants keep their instances in the trees from
    // here on (flag 0x20 on the runner's and the world's records).
    QueryTrackFamily(object, 0);
    return QUERY_TREE;
}

// ---- visitors -------------------------------------------------------------------------------------

namespace {
// What the shape visitors check before the shape test: a live instance of the
// target, and not the caller when it excludes itself.
bool ShapeVisitorTakes(CInstance* found, const CollisionQuery* q)
{
    if (!Query_IsInstance(found) || !Instance_IsLive(found)) return false;
    if (!Query_TargetMatches(found, q->target, "not sure if this should happen")) return false;
    return !(q->notMe && found == q->caller);
}
} // namespace

bool CollisionQuery_LineVisitor(CInstance* found, void* query)
{
    auto* q = static_cast<CollisionQuery*>(query);
    if (!ShapeVisitorTakes(found, q)) return true;
    if (!found->CollisionLine(q->x1, q->y1, q->x2, q->y2, q->precise)) return true;
    return QueryRecord(q, found);
}

bool CollisionQuery_RectangleVisitor(CInstance* found, void* query)
{
    auto* q = static_cast<CollisionQuery*>(query);
    if (!ShapeVisitorTakes(found, q)) return true;
    if (!found->CollisionRectangle(q->x1, q->y1, q->x2, q->y2, q->precise)) return true;
    return QueryRecord(q, found);
}

bool CollisionQuery_InstanceVisitor(CInstance* found, void* query)
{
    auto* q = static_cast<CollisionQuery*>(query);
    if (!Query_IsInstance(found) || !Instance_IsLive(found) || found == q->caller) return true;
    if (!Query_TargetMatches(found, q->target, "Not sure if this should happen")) return true;
    if (!found->CollidesWith(q->caller, false)) return true;
    return QueryRecord(q, found);
}

bool CollisionQuery_PlaceMeetingVisitor(CInstance* found, void* query)
{
    auto* q = static_cast<CollisionQuery*>(query);
    if (!Query_IsInstance(found) || !Instance_IsLive(found) || found->id == q->caller->id) return true;
    if (!Query_TargetMatches(found, q->target, nullptr)) return true;
    if (!found->CollidesWith(q->caller, false)) return true;
    q->placeResult = false;
    return false;
}

bool CollisionQuery_PlaceFreeVisitor(CInstance* found, void* query)
{
    auto* q = static_cast<CollisionQuery*>(query);
    if (!Query_IsInstance(found) || !Instance_IsLive(found) || found->id == q->caller->id) return true;
    if (!(found->instanceFlags & INSTANCE_FLAG_SOLID)) return true;
    if (!found->CollidesWith(q->caller, false)) return true;
    q->placeResult = false;
    return false;
}

// ---- the line search ------------------------------------------------------------------------------

bool Query_LineOverlapsBox(const float line[4], const RTree::Rect& box)
{
    const float x = line[0], y = line[1], w = line[2], h = line[3];
    const float left = box.min[0], top = box.min[1], right = box.max[0], bottom = box.max[1];
    if (x >= right + 1 || x + w < left) return false;
    const float ylo = std::fmin(y, y + h), yhi = std::fmax(y, y + h);
    if (ylo >= bottom + 1 || top > yhi) return false;
    const float startY = x < left ? y + (left - x) * h / w : y;
    const float endY =
        right < x + w ? y + h + (right - (x + w)) * (y + h - startY) / ((x + w) - std::fmax(x, left)) : y + h;
    if (top > startY && top > endY) return false;
    if (bottom + 1 <= startY && bottom + 1 <= endY) return false;
    return true;
}

namespace
{

bool QuerySearchLineNode(const RTree::Node* node, const float line[4], int32_t* counter, RTree::Visitor visitor,
                         void* context)
{
    for (int32_t i = 0; i < node->count; ++i) {
        const RTree::Branch& b = node->branch[i];
        if (!Query_LineOverlapsBox(line, b.rect)) continue;
        if (node->level > 0) {
            if (!QuerySearchLineNode(b.child, line, counter, visitor, context)) return false;
            continue;
        }
        ++*counter;
        if (!visitor(b.data, context)) return false;
    }
    return true;
}

} // namespace

int32_t Query_SearchLine(RTree* tree, const float line[4], RTree::Visitor visitor, void* context)
{
    int32_t counter = 0;
    if (!QueryBoxFinite(line[0], line[1], line[2], line[3]) || !tree->Root()) return 0;
    const bool wasBusy = tree->busy;
    tree->busy = true;
    QuerySearchLineNode(tree->Root(), line, &counter, visitor, context);
    tree->busy = wasBusy;
    return counter;
}

// ---- the command-layer queries ----------------------------------------------------------------------

namespace {
// The queries' common start: without a room, or when the only target is the
// caller that excludes itself, nothing is found.
bool QueryFindsNothing(CInstance* self, int32_t target, bool notMe)
{
    return QueryNoRoom() || (notMe && Query_IsInstance(self) && target == self->id);
}
} // namespace

CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notMe,
                                  CDS_List* list)
{
    if (QueryFindsNothing(self, target, notMe)) return nullptr;
    CollisionQuery q;
    q.list = list;
    QueryWalk(target, [&](CInstance* i) {
        if (notMe && i == self) return true;
        if (!i->CollisionPoint(x, y, precise)) return true;
        return QueryRecord(&q, i);
    });
    return q.result;
}

CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe, CDS_List* list)
{
    if (QueryFindsNothing(self, target, notMe)) return nullptr;
    CollisionQuery q;
    q.list = list;
    QueryWalk(target, [&](CInstance* i) {
        if (notMe && i == self) return true;
        if (!i->CollisionEllipse(x1, y1, x2, y2, precise)) return true;
        return QueryRecord(&q, i);
    });
    return q.result;
}

namespace {
// A query of a shape given by two corners or two ends, on instances of one
// collision kind: the tree of that kind searched by searchTree (with the
// moved instances' entries brought up to date first), or the target's
// instances of that kind walked; visitor tests each candidate.
template <typename SearchTree>
CInstance* ShapeQueryRun(CInstance* self, float x1, float y1, float x2, float y2, int32_t kind, int32_t target,
                         bool precise, bool notMe, CDS_List* list, RTree::Visitor visitor, SearchTree&& searchTree)
{
    if (QueryFindsNothing(self, target, notMe)) return nullptr;
    CollisionQuery q;
    q.target = target, q.list = list, q.precise = precise, q.notMe = notMe, q.caller = self;
    q.x1 = x1, q.y1 = y1, q.x2 = x2, q.y2 = y2;
    const int32_t how = Collision_ChooseStrategy(target, nullptr);
    if (how == QUERY_NOTHING) return nullptr;
    if (how == QUERY_TREE) {
        Collision_FlushMoved();
        searchTree(Collision_GetTree(kind), &q);
        return q.result;
    }
    QueryWalk(target, [&](CInstance* i) { return i->CollisionKind() != kind || visitor(i, &q); });
    return q.result;
}
} // namespace

CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t kind,
                                      int32_t target, bool precise, bool notMe, CDS_List* list)
{
    return ShapeQueryRun(self, x1, y1, x2, y2, kind, target, precise, notMe, list, CollisionQuery_RectangleVisitor,
                         [&](RTree* tree, CollisionQuery* q) {
                             QueryTreeSearch(tree, x1, y1, x2, y2, CollisionQuery_RectangleVisitor, q);
                         });
}

CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t kind,
                                 int32_t target, bool precise, bool notMe, CDS_List* list)
{
    return ShapeQueryRun(self, x1, y1, x2, y2, kind, target, precise, notMe, list, CollisionQuery_LineVisitor,
                         [&](RTree* tree, CollisionQuery* q) {
                             // The tree's line: from its left end, with a signed height.
                             const bool firstLeft = x1 <= x2;
                             const float line[4] = {firstLeft ? x1 : x2, firstLeft ? y1 : y2, std::fabs(x2 - x1),
                                                    firstLeft ? y2 - y1 : y1 - y2};
                             Query_SearchLine(tree, line, CollisionQuery_LineVisitor, q);
                         });
}

CInstance* Command_InstancePosition(float x, float y, int32_t kind, int32_t target, CDS_List* list)
{
    if (QueryNoRoom()) return nullptr;
    CollisionQuery q;
    q.list = list;
    QueryWalk(target, [&](CInstance* i) {
        if (i->CollisionKind() != kind || !i->CollisionPoint(x, y, true)) return true;
        return QueryRecord(&q, i);
    });
    return q.result;
}

bool Command_PositionOccupied(float x, float y, int32_t kind, int32_t target)
{
    return Command_InstancePosition(x, y, kind, target, nullptr) != nullptr;
}

// ---- place tests ------------------------------------------------------------------------------------

CInstance* CInstance::InstancePlace(float px, float py, int32_t target, CDS_List* list)
{
    if (!Query_IsInstance(this)) {
        Runtime_ReportError("current self is not an instance");
        return nullptr;
    }
    if (QueryNoRoom()) return nullptr;
    CollisionQuery q;
    q.target = target, q.list = list, q.caller = this;
    PlaceSearch(this, px, py, Collision_ChooseStrategy(target, nullptr), CollisionQuery_InstanceVisitor, &q);
    return q.result;
}

bool CInstance::PlaceMeeting(int32_t target, float px, float py)
{
    return InstancePlace(px, py, target, nullptr) != nullptr;
}

bool CInstance::PlaceEmpty(float px, float py, int32_t target)
{
    if (QueryNoRoom()) return true;
    if (!Query_IsInstance(this)) {
        Runtime_ReportError("current self is not an instance");
        return true;
    }
    CollisionQuery q;
    q.target = target, q.caller = this;
    PlaceSearch(this, px, py, Collision_ChooseStrategy(target, nullptr), CollisionQuery_PlaceMeetingVisitor, &q);
    return q.placeResult;
}

bool CInstance::PlaceFree(float px, float py)
{
    if (!Query_IsInstance(this)) {
        Runtime_ReportError("current self is not an instance");
        return true;
    }
    if (QueryNoRoom()) return true;
    CollisionQuery q;
    q.caller = this, q.target = -3;
    // Solid instances keep tree entries, so the tree of this kind holds every
    // candidate; but a rollback game keeps its managed ones out of the trees,
    // and then the room's instances are walked.
    PlaceSearch(this, px, py, Run_GetRollbackActive() ? QUERY_WALK : QUERY_TREE, CollisionQuery_PlaceFreeVisitor, &q);
    return q.placeResult;
}

// ---- creation structs -------------------------------------------------------------------------------

void Instance_CopyStructMembers(CInstance* inst, VVObjectBase* source)
{
    if (!inst || !source || source->MemberCount() == 0) return;
    source->ForEachMember([&](int32_t slot, RValue* value) {
        if (!value || !Variable_SetOnObject(inst, slot, ARRAY_INDEX_NONE, value)) return;
        RValue* copied = inst->FindOwnMember(slot);
        if (!copied || RValue_Kind(copied) != RV_OBJECT || !copied->obj) return;
        auto* method = static_cast<CScriptRef*>(copied->obj);
        if (method->OBJECT_KIND != OBJKIND_METHOD) return;
        if (RValue_Kind(&method->boundSelf) != RV_OBJECT || method->boundSelf.obj != source) return;
        // The struct's own method now runs with the instance as self; the
        // instance gets a method object of its own, bound to it.
        RValue rebound{};
        RValue_InitUndefined(&rebound);
        VM_MakeMethod(&rebound, method->compiledFunction, inst);
        if (RValue_Kind(&rebound) == RV_OBJECT && rebound.obj) {
            auto* own = static_cast<CScriptRef*>(rebound.obj);
            own->script = method->script;
            own->nativeRoutine = method->nativeRoutine;
            own->staticStruct = method->staticStruct;
            GC_WriteBarrier(own, method->staticStruct);
        }
        RValue_Assign(copied, &rebound);
        GC_WriteBarrierValue(inst, copied);
        RValue_Free(&rebound);
        method->boundSelf.kind = RV_OBJECT;
        method->boundSelf.obj = inst;
        GC_WriteBarrier(method, inst);
    });
}

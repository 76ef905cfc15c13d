// The instance builtins; see instance_builtins.h.
#include "runner/instance_builtins.h"

#include <span>
#include <string_view>

#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/object.h"
#include "core/rollback_service.h"
#include "core/value.h"
#include "runner/collision_builtins.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/instance_commands.h"
#include "runner/instance_query.h"
#include "runner/motion_builtins.h"
#include "runner/padded_builtin.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprites.h"

namespace
{

// Decodes script arguments for the instance builtins, hands the work to the command layer or to an
// instance's own methods, and writes the answer into result. Several builtins store their
// "nothing" answer before they work, so an early return still leaves a defined value. Code that
// flips activation here also marks both command caches dirty, because those caches hold the lists
// of active and deactivated instances. Registration at the end finds rows by name in three tables
// and adds them in a fixed order. The region kept here is shared state: the region builtins write
// it and InstanceBuiltins_LastRegion reads it.
InstanceRegion s_instanceRegion{0, 0, 0, 0, false};

// Frees what result held before overwriting it, since some builtins write their result twice. For
// a null instance the answer is still an instance reference, with missingIndex as its index: -1
// from instance_create_depth, -4 from instance_create_layer.
void InstSetInstance(RValue& result, const CInstance* inst, int32_t missingIndex)
{
    RValue_FreeIfRef(&result);
    RValue_InitRefTag(&result, REFKIND_INSTANCE, inst ? inst->id : missingIndex);
}

// Frees first for the same reason as InstSetInstance: the value being replaced may be a reference.
void InstSetReal(RValue& result, double v)
{
    RValue_FreeIfRef(&result);
    RValue_InitReal(&result, v);
}

// "No instance" is the plain number -4 here, unlike InstSetInstance with a null instance, which
// stores a reference whose index is -4.
void InstSetNoone(RValue& result, const CInstance* inst)
{
    if (inst) InstSetInstance(result, inst, -4);
    else InstSetReal(result, -4);
}

// Live and an instance: the only state the builtins read through.
bool InstUsable(const CInstance* inst)
{
    // Query_IsInstance comes first, so Instance_IsLive is not asked about something that failed
    // it.
    return Query_IsInstance(inst) && Instance_IsLive(inst);
}

// True for an instance already destroyed and for one whose destroy waits on a rollback frame. The
// activation paths test this so that neither is brought back. The flags are read directly, so inst
// must not be null.
bool InstMarkedOrPending(const CInstance* inst)
{
    return inst->instanceFlags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_ROLLBACK_DESTROY);
}

// Both caches are marked because the instance leaves one set and enters the other. The loops that
// activate many instances call Activate directly and mark the caches once after the walk.
void InstActivate(CInstance* inst)
{
    inst->Activate();
    Command_MarkActiveCacheDirty();
    Command_MarkDeactivatedCacheDirty();
}

// Marking just sets two flags and leaves the cached arrays as they are, so calling this inside a
// walk costs little.
void InstDeactivate(CInstance* inst)
{
    inst->Deactivate();
    Command_MarkActiveCacheDirty();
    Command_MarkDeactivatedCacheDirty();
}

// The optional creation struct (argument 4): null when absent; anything
// given that is not a struct, undefined included, is an error.
bool InstCreationStruct(int argc, RValue* args, VVObjectBase** out)
{
    *out = nullptr;
    // The fifth argument is args[4]; with argc of 4 there is no such element to read, so the count
    // must be tested before the array is touched.
    if (argc < 5) return true;
    // The order of the tests matters: obj is meaningful once the kind is RV_OBJECT, and
    // OBJECT_KIND can be read once obj is known not to be null.
    if (RValue_Kind(&args[4]) != RV_OBJECT || !args[4].obj || args[4].obj->OBJECT_KIND != OBJKIND_STRUCT) {
        Runtime_ReportError("argument 5 needs to be a struct");
        return false;
    }
    *out = args[4].obj;
    return true;
}

// True means the change is refused and the error already reported, so the caller just returns. The
// flag is tested before the rollback service is asked, which keeps ordinary instances away from
// it. A null instance is not refused here; Command_ChangeInstance returns on it later.
bool InstManagedRefused(const CInstance* inst)
{
    if (!inst || !(inst->instanceFlags & INSTANCE_FLAG_MANAGED) || !RollbackService_Get().isManaged(inst) ||
        !RollbackService_Get().writesForbidden())
        return false;
    const char* reason = RollbackService_Get().writeForbiddenReason();
    Runtime_ReportError("Unable to change managed object: %s", reason ? reason : "");
    return true;
}

// Outside the region by box (left, top, right, bottom).
bool InstOutside(float l, float t, float r, float b, const InstanceRegion& region)
{
    // The comparisons are strict, so a box that touches the region's edge is not outside. With
    // region.right at 100, a box whose left is 100 gives 100 > 100, which is false; a left of 101
    // is outside.
    return t > region.bottom || region.top > b || l > region.right || region.left > r;
}

bool InstOutsideByBox(CInstance* inst, const InstanceRegion& region)
{
    // Must come before the four bbox fields are read, since they are plain fields and reading them
    // computes nothing.
    inst->EnsureBoundingBox(true);
    return InstOutside(inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom, region);
}

// Scripts give a corner and a size, while the tests need edges: 10, 20, 100, 50 becomes left 10,
// top 20, right 110, bottom 70.
InstanceRegion InstReadRegion(RValue* args, bool inside)
{
    const float left = Arg_GetFloat(args, 0), top = Arg_GetFloat(args, 1);
    const float width = Arg_GetFloat(args, 2), height = Arg_GetFloat(args, 3);
    return InstanceRegion{left, top, left + width, top + height, inside};
}

// ---- builtins ----

void F_InstanceCreateDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), depth = Arg_GetFloat(args, 2);
    const int32_t object = Arg_GetInt32(args, 3);
    // The answer for failure is stored before the creation struct is checked, so a refused struct
    // returns a reference with index -1.
    InstSetInstance(result, nullptr, -1);
    VVObjectBase* initial;
    if (!InstCreationStruct(argc, args, &initial)) return;
    InstSetInstance(result, Command_CreateAtDepth(object, x, y, depth, nullptr, initial), -1);
}

void F_InstanceCreateLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const int32_t object = Arg_GetInt32(args, 3);
    // Failure answers a reference with index -4 here, where instance_create_depth uses -1; scripts
    // can see the difference.
    InstSetInstance(result, nullptr, -4);
    VVObjectBase* initial;
    if (!InstCreationStruct(argc, args, &initial)) return;
    // A string names the layer; any other kind of value is converted to a layer id. The two
    // commands also report a missing layer differently.
    CInstance* made = RValue_Kind(&args[2]) == RV_STRING
                          ? Command_CreateOnLayerName(object, x, y, RValue_GetText(&args[2]), nullptr, initial)
                          : Command_CreateOnLayer(object, x, y, Arg_GetInt32(args, 2), nullptr, initial);
    InstSetInstance(result, made, -4);
}

// Copies the calling instance into the current room under a new id. Failures answer the number -1,
// success an instance reference.
void F_InstanceCopy(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const bool perform = Arg_GetBool(args, 0);
    CRoom* room = Room_Current();
    if (!room) return InstSetReal(result, -1);
    if (!Query_IsInstance(self)) {
        Runtime_ReportError("instance_copy : source is not an instance");
        return InstSetReal(result, -1);
    }
    // Taken after the room and the source have been checked, so a call refused by those checks
    // uses up no id. A negative id means none was available, and nothing has been allocated yet.
    const int32_t id = Instance_TakeId();
    if (id < 0) return InstSetReal(result, -1);
    auto* inst = new CInstance(self->x, self->y, id, self->objectIndex, false);
    inst->Copy(self, true);
    // The new id is set again after Copy, and the layer and collision-tree flags are cleared, so
    // that the room receives an instance that does not pass for its source or claim places the
    // source holds. This has to precede AddCopiedInstance.
    inst->id = id;
    inst->instanceFlags &= ~(INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_IN_COLLISION_TREE);
    room->AddCopiedInstance(inst);
    if (perform) {
        PerformEventSafe(inst, inst, EVENT_PRECREATE, 0);
        inst->instanceFlags |= INSTANCE_FLAG_ACTIVE;
        PerformEventSafe(inst, inst, EVENT_CREATE, 0);
    }
    InstSetInstance(result, inst, -1);
}

void F_InstanceChange(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t object = Arg_GetInt32(args, 0);
    const bool perform = Arg_GetBool(args, 1);
    RValue_SetUndefined(&result);
    // Goes through the direct form so that interpreted and compiled scripts share the check for
    // managed objects.
    Direct_instance_change(self, object, perform);
}

// Called without arguments it destroys self with events. The defaults depend on the real argument
// count, which is why its table row is not padded.
void F_InstanceDestroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const int32_t target = argc > 0 ? Arg_GetInt32(args, 0) : -1;
    const bool perform = argc > 1 ? Arg_GetBool(args, 1) : true;
    RValue_SetUndefined(&result);
    // The last false leaves rollback in force: a managed instance is marked for a later destroy
    // instead of being destroyed now.
    Instance_Destroy(self, other, target, perform, false);
}

void F_InstanceExists(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const uint32_t k = RValue_Kind(&args[0]);
    InstSetReal(result, 0);
    // A reference of another kind also carries an index. Without this test, one with index 5 could
    // be taken for object 5 and answer true.
    if (k == RV_REF && RValue_RefTag(&args[0]) != REFKIND_INSTANCE && RValue_RefTag(&args[0]) != REFKIND_OBJECT) return;
    // Undefined and arrays answer 0 without reaching the number conversion below.
    if (k == RV_UNDEFINED || k == RV_ARRAY) return;
    const int32_t target = Arg_GetInt32(args, 0);
    InstanceIterator it;
    InstanceIterator::Init(&it, target, self, other, false);
    // The walk stops at the first usable instance, so a target with many instances is not counted
    // in full.
    for (CInstance* i = InstanceIterator::Current(&it); i; InstanceIterator::Next(&it), i = InstanceIterator::Current(&it))
        if (InstUsable(i)) return InstSetReal(result, 1);
}

void F_InstanceNumber(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    // Despite its name, the direct form returns a count: 0 or 1 for self and other, and the number
    // of instances for an object or for all.
    InstSetReal(result, Direct_instance_exists(self, other, Arg_GetInt32(args, 0)));
}

void F_InstanceFind(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t target = Arg_GetInt32(args, 0);
    int32_t n = Arg_GetInt32(args, 1);
    InstSetReal(result, -4);
    // A negative index could never count down to 0, so it is answered as -4 before any walk.
    if (n < 0) return;
    InstanceIterator it;
    InstanceIterator::Init(&it, target, self, other, false);
    // The && keeps n from counting down for instances that are not usable. With n = 2, two usable
    // instances are passed over and the third is answered; if the walk ends first, the -4 set
    // above stands.
    for (CInstance* i = InstanceIterator::Current(&it); i; InstanceIterator::Next(&it), i = InstanceIterator::Current(&it))
        if (InstUsable(i) && n-- == 0) return InstSetInstance(result, i, -4);
}

void F_InstanceNearest(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    InstSetNoone(result, Command_FindNearest(x, y, Arg_GetInt32(args, 2)));
}

void F_InstanceFurthest(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    InstSetNoone(result, Command_FindFurthest(x, y, Arg_GetInt32(args, 2)));
}

void F_InstanceIdGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t n = Arg_GetInt32(args, 0);
    const CInstance* inst = Room_InstanceAt(n);
    // Answers the id as a plain number, not as a reference, unlike instance_find.
    InstSetReal(result, inst ? inst->id : -4);
}

void F_InstanceDeactivateAll(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const bool notMe = Arg_GetBool(args, 0);
    RValue_SetUndefined(&result);
    // A copy of the cache's pointer and count. Deactivating one instance therefore does not shift
    // the ones still to be visited.
    const InstanceCache cache = Command_GetActiveInstances();
    // Deactivation runs no script code; the cache stays as it is during the walk.
    for (int32_t i = 0; i < cache.count; ++i)
        if (Instance_IsLive(cache.items[i])) cache.items[i]->Deactivate();
    Command_MarkActiveCacheDirty();
    Command_MarkDeactivatedCacheDirty();
    // Self is deactivated with the others and then activated again, instead of being skipped in
    // the loop. InstUsable would not do as the test, because a deactivated self is no longer live.
    if (notMe && Query_IsInstance(self) && !InstMarkedOrPending(self)) InstActivate(self);
}

void F_InstanceDeactivateObject(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t target = Arg_GetInt32(args, 0);
    RValue_SetUndefined(&result);
    InstanceIterator it;
    InstanceIterator::Init(&it, target, self, other, false);
    for (CInstance* i = InstanceIterator::Current(&it); i; InstanceIterator::Next(&it), i = InstanceIterator::Current(&it))
        if (InstUsable(i)) InstDeactivate(i);
}

void F_InstanceDeactivateRegion(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const InstanceRegion region = InstReadRegion(args, Arg_GetBool(args, 4));
    const bool notMe = Arg_GetBool(args, 5);
    RValue_SetUndefined(&result);
    // Kept for InstanceBuiltins_LastRegion; the walk below uses the local copy.
    s_instanceRegion = region;
    auto apply = [&](CInstance* i) {
        if (!InstUsable(i)) return;
        // The != chooses the side: with inside true, instances that are not outside are
        // deactivated; with inside false, those outside are.
        if (InstOutsideByBox(i, region) != region.inside) InstDeactivate(i);
    };
    // The walk reads room_list_next after apply, so it depends on Deactivate leaving the list
    // links alone.
    for (CInstance* i = Instance_ActiveHead(); i; i = i->room_list_next) apply(i);
    CRoom* room = Room_Current();
    // While activation changes are pending, an instance activated this frame may still be linked
    // in the room's deactivated list. It has to be tested too; InstUsable passes over the ones
    // there that really are deactivated.
    if (room && Instance_ActivationChangeCount(1) > 0)
        for (CInstance* i = room->deactivated.head; i; i = i->room_list_next) apply(i);
    if (notMe && Query_IsInstance(self) && (self->instanceFlags & INSTANCE_FLAG_DEACTIVATED) && !InstMarkedOrPending(self))
        InstActivate(self);
}

void F_InstanceActivateAll(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetUndefined(&result);
    const InstanceCache cache = Command_GetDeactivatedInstances(nullptr, nullptr);
    for (int32_t i = 0; i < cache.count; ++i) {
        CInstance* inst = cache.items[i];
        // An instance waiting for its rollback destroy can still carry the deactivated flag;
        // skipping it keeps it from coming back.
        if ((inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) && !InstMarkedOrPending(inst)) inst->Activate();
    }
    Command_MarkActiveCacheDirty();
    Command_MarkDeactivatedCacheDirty();
}

void F_InstanceActivateObject(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    RValue_SetUndefined(&result);
    Direct_instance_activate_object(self, other, Arg_GetInt32(args, 0));
}

// Called once for each deactivated instance while Command_GetDeactivatedInstances walks the lists;
// context is the region.
void InstActivateRegionVisitor(CInstance* inst, void* context)
{
    const auto* region = static_cast<const InstanceRegion*>(context);
    // A negative mask_index means the instance has no mask of its own: mask -1 with sprite 7 gives
    // 7.
    const int32_t mask = inst->mask_index >= 0 ? inst->mask_index : inst->sprite_index;
    bool outside;
    if (Sprite_Exists(inst->sprite_index) || Sprite_Exists(mask)) {
        outside = InstOutsideByBox(inst, *region);
    } else {
        // With neither sprite nor mask there is no box to use, so the position is tested as a
        // point. A point on an edge counts as inside.
        outside = inst->y > region->bottom || region->top > inst->y || inst->x > region->right || inst->x < region->left;
    }
    // The same choice of side as in instance_deactivate_region, followed by the tests that keep
    // active, destroyed and pending instances out.
    if (outside != region->inside && (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) && !InstMarkedOrPending(inst))
        inst->Activate();
}

void F_InstanceActivateRegion(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const InstanceRegion region = InstReadRegion(args, Arg_GetBool(args, 4));
    RValue_SetUndefined(&result);
    s_instanceRegion = region;
    // Passing a visitor forces a fresh walk even when the cache is up to date. The walk adds an
    // instance to the cache after the visitor has run, so the cache then lists instances that are
    // now active; the marks below make the next request rebuild it.
    Command_GetDeactivatedInstances(InstActivateRegionVisitor, &s_instanceRegion);
    Command_MarkActiveCacheDirty();
    Command_MarkDeactivatedCacheDirty();
}

} // namespace

// All zeros and false until a region builtin has run.
InstanceRegion InstanceBuiltins_LastRegion()
{
    return s_instanceRegion;
}

// The form for compiled scripts, with the same defaults as instance_destroy: self, with events,
// rollback not bypassed.
void Direct_instance_destroy(CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    const int32_t target = argc > 0 ? RValue_AsInt32(&args[0]) : -1;
    const bool perform = argc > 1 ? RValue_AsBool(&args[1]) : true;
    Instance_Destroy(self, other, target, perform, false);
}

int32_t Direct_instance_exists(CInstance* self, CInstance* other, int32_t target)
{
    // Self and other are resolved here because Command_CountInstances receives neither and answers
    // 0 for -1 and -2.
    if (target == -2) return InstUsable(other) ? 1 : 0;
    if (target == -1) return InstUsable(self) ? 1 : 0;
    return Command_CountInstances(target);
}

void Direct_instance_change(CInstance* inst, int32_t object, bool perform)
{
    // Must precede the command, which does not itself check whether the instance is managed.
    if (InstManagedRefused(inst)) return;
    Command_ChangeInstance(inst, object, perform);
}

void Direct_instance_activate_object(CInstance* self, CInstance* other, int32_t target)
{
    // Self and other are activated without asking whether they are deactivated; the id and object
    // paths below do ask.
    if (target == -1 || target == -2) {
        CInstance* who = target == -1 ? self : other;
        if (Query_IsInstance(who) && !InstMarkedOrPending(who)) InstActivate(who);
        return;
    }
    // Targets from 100000 up are instance ids, smaller ones from 0 up are object indices.
    if (target >= 100000) {
        CInstance* inst = Instance_FindById(target);
        if (Query_IsInstance(inst) && !InstMarkedOrPending(inst) && (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED))
            InstActivate(inst);
        return;
    }
    // -3 means all. The remaining negative targets name nothing and return before a cache is
    // built.
    if (target != -3 && target < 0) return;
    const InstanceCache cache = Command_GetDeactivatedInstances(nullptr, nullptr);
    for (int32_t i = 0; i < cache.count; ++i) {
        CInstance* inst = cache.items[i];
        if (!(inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) || InstMarkedOrPending(inst)) continue;
        if (target == -3 || Instance_IsOfObject(inst, target)) inst->Activate();
    }
    Command_MarkActiveCacheDirty();
    Command_MarkDeactivatedCacheDirty();
}

namespace {

std::span<const BuiltinEntry> InstanceRows()
{
    // Static, because the returned span points into it. In the padded rows the template number and
    // the last field must agree: both are the argument count. The -1 marks a varying count.
    static const BuiltinEntry kInstanceBuiltins[] = {
        {"instance_create_depth", PaddedBuiltin<4, F_InstanceCreateDepth>, 4},
        {"instance_create_layer", PaddedBuiltin<4, F_InstanceCreateLayer>, 4},
        {"instance_copy", PaddedBuiltin<1, F_InstanceCopy>, 1},
        {"instance_change", PaddedBuiltin<2, F_InstanceChange>, 2},
        {"instance_destroy", F_InstanceDestroy, -1},
        {"instance_exists", PaddedBuiltin<1, F_InstanceExists>, 1},
        {"instance_number", PaddedBuiltin<1, F_InstanceNumber>, 1},
        {"instance_find", PaddedBuiltin<2, F_InstanceFind>, 2},
        {"instance_nearest", PaddedBuiltin<3, F_InstanceNearest>, 3},
        {"instance_furthest", PaddedBuiltin<3, F_InstanceFurthest>, 3},
        {"instance_id_get", PaddedBuiltin<1, F_InstanceIdGet>, 1},
        {"instance_deactivate_all", PaddedBuiltin<1, F_InstanceDeactivateAll>, 1},
        {"instance_deactivate_object", PaddedBuiltin<1, F_InstanceDeactivateObject>, 1},
        {"instance_deactivate_region", PaddedBuiltin<6, F_InstanceDeactivateRegion>, 6},
        {"instance_activate_all", F_InstanceActivateAll, 0},
        {"instance_activate_object", PaddedBuiltin<1, F_InstanceActivateObject>, 1},
        {"instance_activate_region", PaddedBuiltin<5, F_InstanceActivateRegion>, 5},
    };
    return kInstanceBuiltins;
}

// The family's runner rows in the family's order, which its ids follow; the
// room and game rows of the window area come between the two runs.
constexpr std::string_view kGameRowsBeforeRooms[] = {
    "move_random", "place_free", "place_empty", "place_meeting", "place_snapped", "move_snap",
    "move_towards_point", "move_contact_solid", "move_contact_all", "move_outside_solid", "move_outside_all",
    "move_and_collide", "move_bounce_solid", "move_bounce_all", "move_wrap", "motion_set", "motion_add",
    "distance_to_point", "distance_to_object", "path_start", "path_end", "mp_linear_step", "mp_linear_path",
    "mp_linear_step_object", "mp_linear_path_object", "mp_potential_settings", "mp_potential_step",
    "mp_potential_path", "mp_potential_step_object", "mp_potential_path_object", "mp_grid_create",
    "mp_grid_destroy", "mp_grid_clear_all", "mp_grid_clear_cell", "mp_grid_clear_rectangle", "mp_grid_add_cell",
    "mp_grid_get_cell", "mp_grid_add_rectangle", "mp_grid_add_instances", "mp_grid_path", "mp_grid_draw",
    "mp_grid_to_ds_grid", "collision_point", "collision_point_list", "collision_rectangle",
    "collision_rectangle_list", "collision_circle", "collision_circle_list", "collision_ellipse",
    "collision_ellipse_list", "collision_line", "collision_line_list", "instance_find", "instance_exists",
    "instance_number", "instance_position", "instance_position_list", "instance_nearest", "instance_furthest",
    "instance_place", "instance_place_list", "instance_create_depth", "instance_create_layer", "instance_copy",
    "instance_change", "instance_destroy", "position_empty", "position_meeting", "position_destroy",
    "position_change", "instance_id_get", "instance_deactivate_all", "instance_deactivate_object",
    "instance_deactivate_region", "instance_activate_all", "instance_activate_object", "instance_activate_region",
};
// ds_grid_to_mp_grid closes the run: it belongs to the data structures, which
// cannot reach the motion grid.
constexpr std::string_view kGameRowsAfterRooms[] = {
    "point_in_rectangle", "point_in_triangle",      "point_in_circle",     "rectangle_in_rectangle",
    "rectangle_in_triangle", "rectangle_in_circle", "ds_grid_to_mp_grid",
};

// The name lists decide the order of registration, and the tables just supply the rows. A new
// builtin needs a table row and a place in a list: a row that is not listed is not registered, and
// a listed name without a row is skipped silently. Inserting a name in the middle moves the ids of
// those after it.
void RegisterGameRows(std::span<const std::string_view> names)
{
    const std::span<const BuiltinEntry> tables[] = {InstanceRows(), CollisionBuiltins_Rows(), MotionBuiltins_Rows()};
    for (const std::string_view name : names) {
        const BuiltinEntry* row = nullptr;
        // The search does not stop at a match, so if a name stood in two tables, the row from the
        // later one would be used.
        for (const std::span<const BuiltinEntry> t : tables)
            for (const BuiltinEntry& e : t)
                if (name == e.name) row = &e;
        if (row) Code_Function_Add(row->name, row->routine, row->argc);
    }
}

} // namespace

void InstanceBuiltins_RegisterBeforeRooms() { RegisterGameRows(kGameRowsBeforeRooms); }

void InstanceBuiltins_RegisterAfterRooms() { RegisterGameRows(kGameRowsAfterRooms); }

void InstanceBuiltins_Register()
{
    InstanceBuiltins_RegisterBeforeRooms();
    InstanceBuiltins_RegisterAfterRooms();
}

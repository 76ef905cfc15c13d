// The collision, place and position builtins; see collision_builtins.h.
#include "runner/collision_builtins.h"

#include <algorithm>
#include <cmath>

#include "builtins/ds_list.h"
#include "builtins/ds_registry.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/managed_vector.h"
#include "core/value.h"
#include "runner/instance_commands.h"
#include "runner/instance_query.h"
#include "runner/padded_builtin.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/room.h"
#include "world/tilemap_collision.h"

namespace
{

// The world's tilemap tests: a hit appends the reference to the list.
bool CollTilemapHit(bool hit, const RValue* tilemap, CDS_List* list)
{
    // A null list means the caller only wants a yes or no. The tilemap reference itself is added,
    // not the tile that was hit, so one test adds at most one entry however many tiles overlap.
    if (hit && list) list->Add(tilemap);
    return hit;
}
// The four shape wrappers and the place wrapper differ only in the world test they call. Each
// takes the index out of the reference for the test but hands the whole reference on, because that
// is what goes into the list.
bool CollTilemapPoint(float x, float y, const RValue* tilemap, CDS_List* list)
{
    return CollTilemapHit(Tilemap_PointPlace(x, y, RValue_RefIndex(tilemap)), tilemap, list);
}
bool CollTilemapRect(float x1, float y1, float x2, float y2, const RValue* tilemap, CDS_List* list, bool precise)
{
    return CollTilemapHit(Tilemap_CollisionRect(x1, y1, x2, y2, RValue_RefIndex(tilemap), precise), tilemap, list);
}
bool CollTilemapEllipse(float x1, float y1, float x2, float y2, const RValue* tilemap, CDS_List* list, bool precise)
{
    return CollTilemapHit(Tilemap_CollisionEllipse(x1, y1, x2, y2, RValue_RefIndex(tilemap), precise), tilemap, list);
}
bool CollTilemapLine(float x1, float y1, float x2, float y2, const RValue* tilemap, CDS_List* list, bool precise)
{
    return CollTilemapHit(Tilemap_CollisionLine(x1, y1, x2, y2, RValue_RefIndex(tilemap), precise), tilemap, list);
}
// Here the instance is what gets tested, moved to (x, y), so `inst` has to be a real instance.
// CollQueryOne checks that before it calls.
bool CollTilemapPlace(CInstance* inst, float x, float y, const RValue* tilemap, CDS_List* list, bool precise)
{
    return CollTilemapHit(Tilemap_InstancePlace(inst, x, y, RValue_RefIndex(tilemap), precise), tilemap, list);
}

// The %d is filled with the reference's tag, not with the handle's index, so the number printed
// tells which kind of reference was passed.
constexpr const char* kGenericHandleMessage =
    "Collision test being called with handle that isn't a tilemap, instance or object %d\n";

// Point, Position and Meeting are one and the same test against a tilemap. They part only for
// instance targets, where each one uses a different command or different fixed settings.
enum class CollShape { Point, Rectangle, Ellipse, Line, Place, Position, Meeting };

// One query's shape and settings.
struct CollCall {
    CollShape shape;
    // May be null or something that is not an instance, for example when a struct is the caller.
    // Check it with Query_IsInstance before using its members.
    CInstance* self;
    // Rectangle, Ellipse and Line use both corners or ends. The other shapes read only x1 and y1,
    // and their builtins pass 0 for the rest.
    float x1, y1, x2, y2;
    // Read for Point, Rectangle, Ellipse and Line. Place and Position ignore both flags, and
    // Meeting sets its own. Tilemap tests have no use for notMe, and the tilemap point test takes
    // no precise flag either.
    bool precise, notMe;
    // Filled in by CollMake from the caller. Of the instance queries, only Rectangle, Line and
    // Position pass it on.
    int32_t kind;
};

// The kind must be tested first, since the tag has meaning only for a value that is a reference.
bool CollIsTilemap(const RValue* v)
{
    return RValue_Kind(v) == RV_REF && RValue_RefTag(v) == REFKIND_TILEMAP;
}

// Turns a found instance into the reference a script sees. A null instance gives a reference with
// id -1. The old content of `out` is released before the slot is written, so `out` must already
// hold an initialised value.
void CollSetInstanceRef(RValue* out, const CInstance* inst)
{
    RValue_FreeIfRef(out);
    RValue_InitRefTag(out, REFKIND_INSTANCE, inst ? inst->id : -1);
}

// One target element against the shape. Without a list a hit goes to hitOut
// and answers true; with one every hit is appended and false is answered.
bool CollQueryOne(const CollCall& c, const RValue* element, bool tilemap, CDS_List* list, RValue* hitOut)
{
    // Tilemap branch. The wrappers have already appended a hit to the list when there is one, so
    // all that is left is to fill hitOut for a query without a list.
    if (tilemap) {
        bool hit = false;
        switch (c.shape) {
        case CollShape::Point:
        case CollShape::Position:
        // All three are answered by testing the single point (x1, y1).
        case CollShape::Meeting: hit = CollTilemapPoint(c.x1, c.y1, element, list); break;
        case CollShape::Rectangle: hit = CollTilemapRect(c.x1, c.y1, c.x2, c.y2, element, list, c.precise); break;
        case CollShape::Ellipse: hit = CollTilemapEllipse(c.x1, c.y1, c.x2, c.y2, element, list, c.precise); break;
        case CollShape::Line: hit = CollTilemapLine(c.x1, c.y1, c.x2, c.y2, element, list, c.precise); break;
        case CollShape::Place:
            // A caller that is not an instance simply misses here, with no error, while the
            // instance branch below reports one. The last argument asks for the precise test
            // whatever c.precise says.
            hit = Query_IsInstance(c.self) && CollTilemapPlace(c.self, c.x1, c.y1, element, list, true);
            break;
        }
        // With a list, false is the answer even after a hit. That keeps the array loop in
        // CollDispatch going, so later elements can add their hits too.
        if (!hit || list) return false;
        RValue_Assign(hitOut, element);
        return true;
    }
    // Instance ids, object indices and plain numbers all end up as one integer target from here
    // on. Telling them apart is left to the query commands.
    const int32_t target = RValue_AsInt32(element);
    // Leaving the caller out makes sense only when the caller is an instance. For any other self
    // the flag is dropped, and the commands below are told not to exclude anything.
    CInstance* notMeSelf = c.notMe && Query_IsInstance(c.self) ? c.self : nullptr;
    CInstance* found = nullptr;
    switch (c.shape) {
    case CollShape::Point:
        found = Command_CollisionPoint(c.self, c.x1, c.y1, target, c.precise, notMeSelf != nullptr, list);
        break;
    case CollShape::Rectangle:
        found = Command_CollisionRectangle(c.self, c.x1, c.y1, c.x2, c.y2, c.kind, target, c.precise,
                                           notMeSelf != nullptr, list);
        break;
    case CollShape::Ellipse:
        found = Command_CollisionEllipse(c.self, c.x1, c.y1, c.x2, c.y2, target, c.precise, notMeSelf != nullptr,
                                         list);
        break;
    case CollShape::Line:
        found = Command_CollisionLine(c.self, c.x1, c.y1, c.x2, c.y2, c.kind, target, c.precise,
                                      notMeSelf != nullptr, list);
        break;
    case CollShape::Place:
        // The call below is made on self, so it must be a real instance. Otherwise the error is
        // reported and the query counts as a miss.
        if (!Query_IsInstance(c.self)) {
            Runtime_ReportError("current self is not an instance");
            return false;
        }
        found = c.self->InstancePlace(c.x1, c.y1, target, list);
        break;
    // Works from the point and the caller's kind alone. Self is not passed, so it is not left out
    // of the search.
    case CollShape::Position: found = Command_InstancePosition(c.x1, c.y1, c.kind, target, list); break;
    // Always precise and never excludes the caller, so position_meeting can be true because of the
    // calling instance itself.
    case CollShape::Meeting: found = Command_CollisionPoint(c.self, c.x1, c.y1, target, true, false, list); break;
    }
    if (!found) return false;
    CollSetInstanceRef(hitOut, found);
    return true;
}

// The target dispatch: arrays element by element, tilemap references to the
// tilemap tests, instance and object references and numbers as targets; any
// other reference is reported, then read as a number.
bool CollDispatch(const CollCall& c, const RValue* target, CDS_List* list, RValue* hitOut, const char* message)
{
    // Gives true only when hitOut was filled by a hit. List callers ignore the answer and look at
    // what the list gathered.
    const uint32_t k = RValue_Kind(target);
    if (k == RV_ARRAY) {
        ArrayRecord* arr = target->arr;
        // An array value without a record counts as empty, which gives a miss.
        const int32_t n = arr ? arr->Length() : 0;
        for (int32_t i = 0; i < n; ++i) {
            // Re-read the record each time: nothing here runs script code, but stay on the safe side.
            if (!target->arr || i >= target->arr->Length()) break;
            const RValue* e = target->arr->ItemAt(i);
            // Without a list the first element that hits ends the search, so array order decides
            // which target wins. For [A, B] with both under the shape, A is returned and B is not
            // tested. Each element is checked only for being a tilemap reference: a nested array
            // is not opened, and a reference of another kind is not reported.
            if (CollQueryOne(c, e, CollIsTilemap(e), list, hitOut)) return true;
        }
        return false;
    }
    if (k == RV_REF) {
        const uint32_t tag = RValue_RefTag(target);
        if (tag == REFKIND_TILEMAP) return CollQueryOne(c, target, true, list, hitOut);
        // When the report returns, control falls through to the numeric query below, so a wrong
        // kind of reference can still match an instance or object with the same number.
        if (tag != REFKIND_INSTANCE && tag != REFKIND_OBJECT) Runtime_ReportError(message, int32_t(tag));
    }
    return CollQueryOne(c, target, false, list, hitOut);
}

// The answer for "nothing found": -4 is the script constant noone.
void CollSetNoone(RValue& result)
{
    RValue_FreeIfRef(&result);
    RValue_InitReal(&result, -4);
}

// Every numeric answer here goes through this. Releasing the old content first lets a function set
// a default result early and overwrite it later.
void CollSetReal(RValue& result, double v)
{
    RValue_FreeIfRef(&result);
    RValue_InitReal(&result, v);
}

// A single-result builtin's answer: the hit, else -4.
void CollAnswerFirst(RValue& result, const CollCall& c, const RValue* target, const char* message)
{
    // The hit is collected in a temporary, so `result` changes only once the outcome is known. It
    // starts as undefined because the code that fills it first releases what it held, and so does
    // the free at the end.
    RValue hit{};
    RValue_InitUndefined(&hit);
    if (CollDispatch(c, target, nullptr, &hit, message)) {
        RValue_FreeIfRef(&result);
        RValue_InitUndefined(&result);
        RValue_Assign(&result, &hit);
    } else {
        CollSetNoone(result);
    }
    RValue_Free(&hit);
}

// A list builtin's answer: the number of hits appended to the script's list.
void CollAnswerList(RValue& result, const CollCall& c, const RValue* target, int32_t listIndex, float sx, float sy,
                    bool ordered, const char* message)
{
    // Set first, so that both early returns below answer 0.
    CollSetReal(result, 0);
    {
        // The inner block drops the lock before the collision tests run. This first lookup only
        // saves the work of a query whose list does not exist.
        DsLock lock;
        if (!DS_GetList(listIndex)) return;
    }
    // Hits are gathered in a local list first. The script's list is therefore not touched while
    // the tests run, and the hits can be sorted as one set even when they come from several array
    // elements.
    CDS_List found;
    // The dispatch needs somewhere to write a hit even when a list is in use. The value is thrown
    // away.
    RValue unused{};
    RValue_InitUndefined(&unused);
    CollDispatch(c, target, &found, &unused, message);
    RValue_Free(&unused);
    DsLock lock;
    // Looked up again under the new lock, because the pointer from the first check must not be
    // kept across the unlocked stretch. If the list has gone, the answer stays 0 and the hits are
    // dropped.
    CDS_List* list = DS_GetList(listIndex);
    if (!list) return;
    CollSetReal(result, Command_AddResultsToList(&found, list, sx, sy, ordered));
}

// The collision kind every builtin here uses for the caller.
CollCall CollMake(CollShape shape, CInstance* self, float x1, float y1, float x2, float y2, bool precise, bool notMe)
{
    // The values are in the order of CollCall's fields, so a change to that order has to be made
    // here as well.
    return CollCall{shape, self, x1, y1, x2, y2, precise, notMe, Query_CallerKind(self)};
}

// -1 and -2 given as plain numbers become self's and other's ids (written back).
void CollResolveSelfOther(RValue* arg, CInstance* self, CInstance* other)
{
    const uint32_t k = RValue_Kind(arg);
    // Only plain numbers are replaced. References and arrays stay as they are, so a -1 inside an
    // array is not turned into the caller.
    if (k != RV_NUMBER && k != RV_INT32 && k != RV_INT64) return;
    const int32_t v = RValue_AsInt32(arg);
    CInstance* who = v == -1 ? self : v == -2 ? other : nullptr;
    // With other's id 100005, an argument of -2 becomes 100005, and the later search looks for
    // that one instance. If self or other is not an instance the argument keeps its -1 or -2.
    if ((v == -1 || v == -2) && Query_IsInstance(who)) RValue_AssignReal(arg, who->id);
}

bool CollOptBool(int argc, RValue* args, int index)
{
    // For optional trailing arguments. The count is tested first so that args is not read past its
    // end, and a missing argument counts as false.
    return index < argc && Arg_GetBool(args, index);
}

// CInstance::PlaceAny for a caller that may be no instance at all
// (place_meeting from a struct or with no self).
bool CollPlaceAny(CInstance* inst, float x, float y, const RValue* target, RValue* hitOut, const char* message)
{
    // Precise is true and notMe false, though the Place branch reads neither of them.
    const CollCall c = CollMake(CollShape::Place, inst, x, y, 0, 0, true, false);
    return CollDispatch(c, target, nullptr, hitOut, message);
}

// ---- the collision builtins ----

void F_CollisionPoint(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    (void)argc;
    // Argument order for the point tests: x, y, target, precise, notme. The shapes with two
    // corners put the target at index 4 and move the flags to 5 and 6.
    const CollCall c = CollMake(CollShape::Point, self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), 0, 0,
                                Arg_GetBool(args, 3), Arg_GetBool(args, 4));
    CollAnswerFirst(result, c, &args[2], "collision_point being called with handle that isn't a tilemap, instance or object %d\n");
}

void F_CollisionPointList(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const CollCall c = CollMake(CollShape::Point, self, x, y, 0, 0, Arg_GetBool(args, 3), Arg_GetBool(args, 4));
    // The tested point is also the origin for sorting, so an ordered list starts with the hit
    // whose position is nearest to it.
    CollAnswerList(result, c, &args[2], Arg_GetInt32(args, 5), x, y, CollOptBool(argc, args, 6),
                   "collision_point_list being called with handle that isn't a tilemap, instance or object %d\n");
}

void F_CollisionRectangle(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const CollCall c = CollMake(CollShape::Rectangle, self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1),
                                Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetBool(args, 5), Arg_GetBool(args, 6));
    CollAnswerFirst(result, c, &args[4],
                    "collision_rectangle being called with handle that isn't a tilemap, instance or object %d\n");
}

void F_CollisionRectangleList(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const CollCall c = CollMake(CollShape::Rectangle, self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1),
                                Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetBool(args, 5), Arg_GetBool(args, 6));
    // Ordered hits are sorted by distance from the middle of the rectangle. Corners (0, 0) and
    // (10, 20) give the origin (5, 10), whichever corner comes first.
    CollAnswerList(result, c, &args[4], Arg_GetInt32(args, 7), (c.x1 + c.x2) * 0.5f, (c.y1 + c.y2) * 0.5f,
                   CollOptBool(argc, args, 8),
                   "collision_rectangle_list being called with handle that isn't a tilemap, instance or object %d\n");
}

void F_CollisionCircle(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), r = Arg_GetFloat(args, 2);
    // A circle is passed as an ellipse given by its bounding box: centre x 10 and radius 3 give 7
    // to 13.
    const CollCall c =
        CollMake(CollShape::Ellipse, self, x - r, y - r, x + r, y + r, Arg_GetBool(args, 4), Arg_GetBool(args, 5));
    CollAnswerFirst(result, c, &args[3], kGenericHandleMessage);
}

void F_CollisionCircleList(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), r = Arg_GetFloat(args, 2);
    const CollCall c =
        CollMake(CollShape::Ellipse, self, x - r, y - r, x + r, y + r, Arg_GetBool(args, 4), Arg_GetBool(args, 5));
    // The middle of the box is the circle's centre again, so this sorts by distance from the
    // centre, as the ellipse version does.
    CollAnswerList(result, c, &args[3], Arg_GetInt32(args, 6), (c.x1 + c.x2) * 0.5f, (c.y1 + c.y2) * 0.5f,
                   CollOptBool(argc, args, 7), kGenericHandleMessage);
}

void F_CollisionEllipse(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const CollCall c = CollMake(CollShape::Ellipse, self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1),
                                Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetBool(args, 5), Arg_GetBool(args, 6));
    CollAnswerFirst(result, c, &args[4], kGenericHandleMessage);
}

void F_CollisionEllipseList(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const CollCall c = CollMake(CollShape::Ellipse, self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1),
                                Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetBool(args, 5), Arg_GetBool(args, 6));
    CollAnswerList(result, c, &args[4], Arg_GetInt32(args, 7), (c.x1 + c.x2) * 0.5f, (c.y1 + c.y2) * 0.5f,
                   CollOptBool(argc, args, 8), kGenericHandleMessage);
}

void F_CollisionLine(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const CollCall c = CollMake(CollShape::Line, self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1),
                                Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetBool(args, 5), Arg_GetBool(args, 6));
    CollAnswerFirst(result, c, &args[4],
                    "collision_line being called with handle that isn't a tilemap, instance or object %d\n");
}

void F_CollisionLineList(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const CollCall c = CollMake(CollShape::Line, self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1),
                                Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetBool(args, 5), Arg_GetBool(args, 6));
    // Unlike the rectangle and ellipse lists, the origin is the line's first point and not its
    // middle. Ordered hits therefore run outward from where the line starts.
    CollAnswerList(result, c, &args[4], Arg_GetInt32(args, 7), c.x1, c.y1, CollOptBool(argc, args, 8),
                   "collision_line_list being called with handle that isn't a tilemap, instance or object %d\n");
}

// ---- place and position ----

void F_InstancePlace(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const CollCall c = CollMake(CollShape::Place, self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), 0, 0, true, false);
    CollAnswerFirst(result, c, &args[2], kGenericHandleMessage);
}

void F_InstancePlaceList(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const CollCall c = CollMake(CollShape::Place, self, x, y, 0, 0, true, false);
    // Sorted by the distance from the tested position to each hit, not from where the caller
    // stands now.
    CollAnswerList(result, c, &args[2], Arg_GetInt32(args, 3), x, y, CollOptBool(argc, args, 4),
                   "instance_place_list being called with handle that isn't a tilemap, instance or object %d\n");
}

void F_InstancePosition(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const CollCall c =
        CollMake(CollShape::Position, self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), 0, 0, true, false);
    CollAnswerFirst(result, c, &args[2],
                    "instance_position being called with handle that isn't a tilemap, instance or object %d\n");
}

void F_InstancePositionList(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const CollCall c = CollMake(CollShape::Position, self, x, y, 0, 0, true, false);
    CollAnswerList(result, c, &args[2], Arg_GetInt32(args, 3), x, y, CollOptBool(argc, args, 4),
                   "instance_position_list being called with handle that isn't a tilemap, instance or object %d\n");
}

void F_PlaceFree(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    if (!Query_IsInstance(self)) {
        Runtime_ReportError("current self is not an instance");
        // Without an instance there is nothing that could collide, so after the report the place
        // counts as free. place_empty does the same.
        CollSetReal(result, 1);
        return;
    }
    CollSetReal(result, self->PlaceFree(x, y) ? 1 : 0);
}

void F_PlaceEmpty(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    if (!Query_IsInstance(self)) {
        Runtime_ReportError("current self is not an instance");
        CollSetReal(result, 1);
        return;
    }
    if (argc < 3) {
        // The target -3 is the script constant all, used when no third argument was given.
        CollSetReal(result, self->PlaceEmpty(x, y, -3) ? 1 : 0);
        return;
    }
    RValue hit{};
    RValue_InitUndefined(&hit);
    // The member can be called here because self was checked above. Only whether something was met
    // matters, so the hit is freed unread and the answer is turned round: met gives 0.
    const bool met = self->PlaceAny(x, y, &args[2], &hit, kGenericHandleMessage);
    RValue_Free(&hit);
    CollSetReal(result, met ? 0 : 1);
}

void F_PlaceMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    // Must come before the query, which reads the changed argument.
    CollResolveSelfOther(&args[2], self, other);
    RValue hit{};
    RValue_InitUndefined(&hit);
    // Uses the free function rather than CInstance::PlaceAny because self may be no instance. In
    // that case a tilemap target quietly gives 0, and an instance target reports an error and
    // gives 0.
    const bool met = CollPlaceAny(self, x, y, &args[2], &hit, kGenericHandleMessage);
    RValue_Free(&hit);
    CollSetReal(result, met ? 1 : 0);
}

// Round to nearest, halves to even (the current rounding mode).
double CollRoundEven(double v)
{
    return std::nearbyint(v);
}

void F_PlaceSnapped(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const double hs = Arg_GetReal(args, 0), vs = Arg_GetReal(args, 1);
    // Starts as snapped. Each axis below can only take that back, and a caller that is not an
    // instance keeps the 1.
    CollSetReal(result, 1);
    if (!Query_IsInstance(self)) return;
    // Measures how far x is from the nearest multiple of the step, with 0.001 of slack for
    // rounding. With x 17 and step 16, 17 / 16 rounds to 1, the distance is 1, and the answer is
    // 0. A step of 0 or less skips the axis, which also avoids dividing by zero.
    if (hs > 0 && std::fabs(self->x - CollRoundEven(self->x / hs) * hs) >= 0.001) CollSetReal(result, 0);
    if (vs > 0 && std::fabs(self->y - CollRoundEven(self->y / vs) * vs) >= 0.001) CollSetReal(result, 0);
}

void F_PositionEmpty(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    // Tests against -3 (all). The command answers whether the point is occupied, so the result is
    // the opposite.
    CollSetReal(result, Command_PositionOccupied(x, y, Query_CallerKind(self), -3) ? 0 : 1);
}

void F_PositionMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    CollResolveSelfOther(&args[2], self, other);
    const CollCall c = CollMake(CollShape::Meeting, self, x, y, 0, 0, true, false);
    RValue hit{};
    RValue_InitUndefined(&hit);
    const bool met = CollDispatch(
        c, &args[2], nullptr, &hit,
        "position_meeting being called with handle that isn't a tilemap, instance or object %d\n");
    RValue_Free(&hit);
    CollSetReal(result, met ? 1 : 0);
}

void F_PositionDestroy(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    RValue_SetUndefined(&result);
    Command_DestroyAtPosition(x, y);
}

void F_PositionChange(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const int32_t object = Arg_GetInt32(args, 2);
    const bool perform = Arg_GetBool(args, 3);
    RValue_SetUndefined(&result);
    Command_ChangePosition(x, y, object, perform);
}

// ---- distances ----

void F_DistanceToPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const double x = Arg_GetReal(args, 0), y = Arg_GetReal(args, 1);
    CollSetReal(result, 0);
    if (!Query_IsInstance(self)) return;
    // The box edges are read directly below, so they have to be brought up to date first.
    self->EnsureBoundingBox(true);
    // Distance outside the box on this axis, 0 between the edges. For a box from 10 to 20, x 25
    // gives 5 and x 4 gives -6; the sign goes away when it is squared.
    const double dx = x < self->bbox_left ? x - self->bbox_left : x > self->bbox_right ? x - self->bbox_right : 0;
    const double dy = y < self->bbox_top ? y - self->bbox_top : y > self->bbox_bottom ? y - self->bbox_bottom : 0;
    CollSetReal(result, std::sqrt(dx * dx + dy * dy));
}

void F_DistanceToObject(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t target = Arg_GetInt32(args, 0);
    // Also the answer when there is no other live instance to measure, or when all of them are
    // farther away than this.
    float best = 1000000;
    CollSetReal(result, best);
    if (!Query_IsInstance(self)) return;
    self->EnsureBoundingBox(true);
    InstanceIterator it;
    InstanceIterator::Init(&it, target, self, other, false);
    for (CInstance* i = InstanceIterator::Current(&it); i; InstanceIterator::Next(&it), i = InstanceIterator::Current(&it)) {
        // The caller is skipped, or asking for its own object would always give 0. Instances that
        // are no longer live do not count either.
        if (i == self || !Query_IsInstance(i) || !Instance_IsLive(i)) continue;
        // Command_BoxDistance reads both boxes as they stand, so each candidate is refreshed here,
        // as self was before the loop.
        i->EnsureBoundingBox(true);
        const float d = Command_BoxDistance(self, i);
        if (d < best) best = d;
    }
    CollSetReal(result, best);
}

// ---- geometry ----

void F_PointInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float px = Arg_GetFloat(args, 0), py = Arg_GetFloat(args, 1), x1 = Arg_GetFloat(args, 2),
                y1 = Arg_GetFloat(args, 3), x2 = Arg_GetFloat(args, 4), y2 = Arg_GetFloat(args, 5);
    // All four edges count as inside. The corners are not sorted, so x1 and y1 must be the smaller
    // ones; a coordinate that is not a number gives 0.
    CollSetReal(result, (px >= x1 && px <= x2 && py >= y1 && py <= y2) ? 1 : 0);
}

void F_PointInCircle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float px = Arg_GetFloat(args, 0), py = Arg_GetFloat(args, 1), cx = Arg_GetFloat(args, 2),
                cy = Arg_GetFloat(args, 3), r = Arg_GetFloat(args, 4);
    const float dx = px - cx, dy = py - cy;
    // The rim counts as inside: an offset of (3, 4) has length 5 and passes for r = 5. A negative
    // radius never matches.
    CollSetReal(result, std::sqrt(dx * dx + dy * dy) <= r ? 1 : 0);
}

void F_PointInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double v[8];
    for (int i = 0; i < 8; ++i) v[i] = Arg_GetReal(args, i);
    CollSetReal(result, Geometry_PointInTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]) ? 1 : 0);
}

void F_RectangleInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float v[8];
    for (int i = 0; i < 8; ++i) v[i] = Arg_GetFloat(args, i);
    // Both rectangles are sorted first, so a script may give any two opposite corners.
    const float sx1 = std::fmin(v[0], v[2]), sx2 = std::fmax(v[0], v[2]), sy1 = std::fmin(v[1], v[3]),
                sy2 = std::fmax(v[1], v[3]);
    const float dx1 = std::fmin(v[4], v[6]), dx2 = std::fmax(v[4], v[6]), dy1 = std::fmin(v[5], v[7]),
                dy2 = std::fmax(v[5], v[7]);
    // Answers are 1 for the first rectangle wholly inside the second, 0 for apart and 2 for
    // partial overlap. Shared edges still count as inside.
    if (sx1 >= dx1 && sx2 <= dx2 && sy1 >= dy1 && sy2 <= dy2) return CollSetReal(result, 1);
    // The comparisons are strict, so rectangles that only touch give 2: x from 0 to 2 against 2 to
    // 4 is not apart. A first rectangle that encloses the second also ends up as 2.
    if (sx2 < dx1 || sx1 > dx2 || sy2 < dy1 || sy1 > dy2) return CollSetReal(result, 0);
    CollSetReal(result, 2);
}

void F_RectangleInCircle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float v[7];
    for (int i = 0; i < 7; ++i) v[i] = Arg_GetFloat(args, i);
    const float x1 = v[0], y1 = v[1], x2 = v[2], y2 = v[3], cx = v[4], cy = v[5], r = v[6];
    // Clamping the centre to the rectangle gives the rectangle's point nearest to it, or the
    // centre itself when it lies inside. This relies on x1 <= x2 and y1 <= y2.
    const float nx = std::fmin(std::fmax(cx, x1), x2), ny = std::fmin(std::fmax(cy, y1), y2);
    const float r2 = r * r;
    auto d2 = [&](float px, float py) { return (px - cx) * (px - cx) + (py - cy) * (py - cy); };
    // Written as a negated test so that a distance or radius that is not a number answers 0.
    if (!(d2(nx, ny) <= r2)) return CollSetReal(result, 0);
    // A circle is convex, so the rectangle is wholly inside when its four corners are. Rectangle
    // (0, 0) to (2, 2) with centre (3, 1) and radius 1.5: the nearest point (2, 1) has squared
    // distance 1 against 2.25, but corner (0, 0) has 10, so the answer is 2.
    const bool all = d2(x1, y1) <= r2 && d2(x2, y1) <= r2 && d2(x2, y2) <= r2 && d2(x1, y2) <= r2;
    CollSetReal(result, all ? 1 : 2);
}

void F_RectangleInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double v[10];
    for (int i = 0; i < 10; ++i) v[i] = Arg_GetReal(args, i);
    const double x1 = v[0], y1 = v[1], x2 = v[2], y2 = v[3];
    const double cx[4] = {x1, x2, x2, x1}, cy[4] = {y1, y1, y2, y2};
    int inside = 0;
    // Counts the rectangle's corners inside the triangle. Four means contained, because a triangle
    // is convex, and one to three means partial overlap.
    for (int i = 0; i < 4; ++i) inside += Geometry_PointInTriangle(cx[i], cy[i], v[4], v[5], v[6], v[7], v[8], v[9]);
    if (inside == 4) return CollSetReal(result, 1);
    if (inside > 0) return CollSetReal(result, 2);
    // No corner inside does not yet mean apart: the triangle may lie within the rectangle, or
    // their edges may cross. The rest is a separating axis test, done in floats.
    const float tx[3] = {float(v[4]), float(v[6]), float(v[8])}, ty[3] = {float(v[5]), float(v[7]), float(v[9])};
    const float rx[4] = {float(x1), float(x2), float(x2), float(x1)}, ry[4] = {float(y1), float(y1), float(y2), float(y2)};
    // The rectangle's two side directions, then a normal for each triangle edge. Two convex shapes
    // are apart exactly when one of these axes separates them. The normals need no unit length,
    // since both shapes are projected on the same axis.
    const float axes[5][2] = {{0, 1},
                              {1, 0},
                              {-(ty[1] - ty[0]), tx[1] - tx[0]},
                              {-(ty[2] - ty[1]), tx[2] - tx[1]},
                              {-(ty[0] - ty[2]), tx[0] - tx[2]}};
    for (const auto& axis : axes) {
        float tmin, tmax, rmin, rmax;
        Geometry_ProjectPolygon(axis[0], axis[1], tx, ty, 3, &tmin, &tmax);
        Geometry_ProjectPolygon(axis[0], axis[1], rx, ry, 4, &rmin, &rmax);
        // Touching counts as apart here, unlike in rectangle_in_rectangle. Two equal triangle
        // vertices give a zero axis, where both ranges shrink to 0, so the answer is 0.
        if (tmin >= rmax || rmin >= tmax) return CollSetReal(result, 0);
    }
    CollSetReal(result, 2);
}

} // namespace

// ---- shared operations --------------------------------------------------------------------------------

bool CInstance::PlaceAny(float x, float y, const RValue* target, RValue* hitOut, const char* message)
{
    return CollPlaceAny(this, x, y, target, hitOut, message);
}

int32_t Command_AddResultsToList(CDS_List* results, CDS_List* list, float x, float y, bool ordered)
{
    const int32_t n = results->Size();
    struct Keyed {
        float key;
        int32_t index;
    };
    // Only distance and index pairs are sorted; the values stay in `results` and are read by index
    // afterwards.
    ManagedVector<Keyed> order;
    order.reserve(n);
    for (int32_t i = 0; i < n; ++i) {
        const RValue* v = results->GetItem(i);
        float key = 0;
        if (ordered) {
            // Instance hits arrive as raw pointers and become references only in the second loop.
            // The distance is to the instance's position, not to its bounding box.
            if (RValue_Kind(v) == RV_PTR) {
                if (const auto* inst = static_cast<const CInstance*>(v->ptr)) {
                    const float dx = inst->x - x, dy = inst->y - y;
                    key = dx * dx + dy * dy;
                }
            } else if (RValue_Kind(v) == RV_REF && RValue_RefTag(v) == REFKIND_TILEMAP) {
                CRoom* room = GetLayerTargetRoom();
                CLayerElement* e = room ? CLayerManager::GetElementFromID(room, RValue_RefIndex(v)) : nullptr;
                // The kind is checked before the cast. A tilemap that is not found, or that has
                // neither cells nor encoded data, keeps key 0 and so sorts to the front.
                if (e && e->kind == LAYER_ELEMENT_TILEMAP) {
                    const auto* t = static_cast<const CTilemapElement*>(e);
                    if (t->cells || t->encoded) {
                        const float dx = t->x - x, dy = t->y - y;
                        key = dx * dx + dy * dy;
                    }
                }
            }
        }
        // A position that is not a number sorts last: the order stays a strict weak one.
        order.push_back(Keyed{std::isnan(key) ? INFINITY : key, i});
    }
    // Without `ordered` the pairs stay in the order found. The sort is not stable, so hits at
    // equal distances may come out in any order.
    if (ordered) std::sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    for (const Keyed& k : order) {
        const RValue* v = results->GetItem(k.index);
        RValue out{};
        if (RValue_Kind(v) == RV_PTR) {
            const auto* inst = static_cast<const CInstance*>(v->ptr);
            // The id goes into the script's list in place of the pointer, so the script never
            // holds a raw instance address.
            RValue_InitRefTag(&out, REFKIND_INSTANCE, inst ? inst->id : -1);
        } else {
            RValue_InitUndefined(&out);
            RValue_Assign(&out, v);
        }
        list->Add(&out);
        RValue_Free(&out);
    }
    // Every hit is added once and none is filtered out here, so the number of hits is also the
    // number appended.
    return n;
}

float Command_BoxDistance(const CInstance* a, const CInstance* b)
{
    // On each axis at most one of the two gaps can exist, and overlapping or touching boxes leave
    // it 0. Gaps of 3 across and 4 down give 5. The caller must have refreshed both boxes, as
    // F_DistanceToObject does.
    float gx = 0, gy = 0;
    if (a->bbox_right < b->bbox_left) gx = b->bbox_left - a->bbox_right;
    else if (b->bbox_right < a->bbox_left) gx = a->bbox_left - b->bbox_right;
    if (a->bbox_bottom < b->bbox_top) gy = b->bbox_top - a->bbox_bottom;
    else if (b->bbox_bottom < a->bbox_top) gy = a->bbox_top - b->bbox_bottom;
    return std::sqrt(gx * gx + gy * gy);
}

bool Geometry_PointInTriangle(double px, double py, double ax, double ay, double bx, double by, double cx, double cy)
{
    // Writes the point as A + u * AB + v * AC and solves for u and v using dot products.
    const double abx = bx - ax, aby = by - ay, acx = cx - ax, acy = cy - ay, apx = px - ax, apy = py - ay;
    const double d00 = abx * abx + aby * aby, d01 = abx * acx + aby * acy, d11 = acx * acx + acy * acy;
    const double dp0 = apx * abx + apy * aby, dp1 = apx * acx + apy * acy;
    // For a triangle without area the divisor is 0. The products above it vanish too, so u and v
    // are not numbers and the test below fails, as long as the arithmetic is exact.
    const double inv = 1.0 / (d00 * d11 - d01 * d01);
    const double v = (d00 * dp1 - dp0 * d01) * inv;
    const double u = (dp0 * d11 - dp1 * d01) * inv;
    // Edges AB and AC count as inside, but BC does not. With A (0, 0), B (4, 0) and C (0, 4),
    // point (1, 1) gives u = v = 0.25 and is inside; (2, 2) gives 0.5 each, a sum of 1, and is
    // outside.
    return v >= 0 && u >= 0 && u + v < 1;
}

void Geometry_ProjectPolygon(float axisX, float axisY, const float* xs, const float* ys, int32_t count, float* minOut,
                             float* maxOut)
{
    // The first point seeds both ends, so count must be at least 1. The results are in units of
    // the axis length, so compare only ranges taken on the same axis.
    float mn = xs[0] * axisX + ys[0] * axisY, mx = mn;
    for (int32_t i = 1; i < count; ++i) {
        const float p = xs[i] * axisX + ys[i] * axisY;
        mn = std::fmin(mn, p);
        mx = std::fmax(mx, p);
    }
    *minOut = mn;
    *maxOut = mx;
}

std::span<const BuiltinEntry> CollisionBuiltins_Rows()
{
    // Static because the returned span points into this table. The number in PaddedBuiltin and the
    // one in the last column are the same in each row, so change them together.
    static const BuiltinEntry kCollisionBuiltins[] = {
        {"collision_point", PaddedBuiltin<5, F_CollisionPoint>, 5},
        {"collision_point_list", PaddedBuiltin<7, F_CollisionPointList>, 7},
        {"collision_rectangle", PaddedBuiltin<7, F_CollisionRectangle>, 7},
        {"collision_rectangle_list", PaddedBuiltin<9, F_CollisionRectangleList>, 9},
        {"collision_circle", PaddedBuiltin<6, F_CollisionCircle>, 6},
        {"collision_circle_list", PaddedBuiltin<8, F_CollisionCircleList>, 8},
        {"collision_ellipse", PaddedBuiltin<7, F_CollisionEllipse>, 7},
        {"collision_ellipse_list", PaddedBuiltin<9, F_CollisionEllipseList>, 9},
        {"collision_line", PaddedBuiltin<7, F_CollisionLine>, 7},
        {"collision_line_list", PaddedBuiltin<9, F_CollisionLineList>, 9},
        {"instance_place", PaddedBuiltin<3, F_InstancePlace>, 3},
        {"instance_place_list", PaddedBuiltin<5, F_InstancePlaceList>, 5},
        {"instance_position", PaddedBuiltin<3, F_InstancePosition>, 3},
        {"instance_position_list", PaddedBuiltin<4, F_InstancePositionList>, 4},
        {"place_free", PaddedBuiltin<2, F_PlaceFree>, 2},
        {"place_empty", PaddedBuiltin<2, F_PlaceEmpty>, 2},
        {"place_meeting", PaddedBuiltin<3, F_PlaceMeeting>, 3},
        {"place_snapped", PaddedBuiltin<2, F_PlaceSnapped>, 2},
        {"position_empty", PaddedBuiltin<2, F_PositionEmpty>, 2},
        {"position_meeting", PaddedBuiltin<3, F_PositionMeeting>, 3},
        {"position_destroy", PaddedBuiltin<2, F_PositionDestroy>, 2},
        {"position_change", PaddedBuiltin<4, F_PositionChange>, 4},
        {"distance_to_point", PaddedBuiltin<2, F_DistanceToPoint>, 2},
        {"distance_to_object", PaddedBuiltin<1, F_DistanceToObject>, 1},
        {"point_in_rectangle", PaddedBuiltin<6, F_PointInRectangle>, 6},
        {"point_in_circle", PaddedBuiltin<5, F_PointInCircle>, 5},
        {"point_in_triangle", PaddedBuiltin<8, F_PointInTriangle>, 8},
        {"rectangle_in_rectangle", PaddedBuiltin<8, F_RectangleInRectangle>, 8},
        {"rectangle_in_circle", PaddedBuiltin<7, F_RectangleInCircle>, 7},
        {"rectangle_in_triangle", PaddedBuiltin<10, F_RectangleInTriangle>, 10},
    };
    return kCollisionBuiltins;
}

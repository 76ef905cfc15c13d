// The motion builtins; see motion_builtins.h.
#include "runner/motion_builtins.h"

#include <cmath>
#include <cstdint>

#include "builtins/callback.h"
#include "builtins/random.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "runner/collision_builtins.h"
#include "runner/instance_query.h"
#include "runner/motion_grid.h"
#include "runner/motion_planning.h"
#include "runner/padded_builtin.h"
#include "runner/path.h"
#include "world/collision_shape.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprites.h"

namespace
{

constexpr float kMovePi = 3.1415927f;

// The blocking test behind the _all and _solid builtins: all asks for a place empty of every
// instance (-3), otherwise the place must pass PlaceFree.
bool MoveFree(CInstance* inst, float x, float y, bool all)
{
    return all ? inst->PlaceEmpty(x, y, -3) : inst->PlaceFree(x, y);
}

// Reports the error itself, so callers just return. The builtins that use it with an undefined
// result set that result first.
bool MoveSelfOk(CInstance* self)
{
    if (Query_IsInstance(self)) return true;
    Runtime_ReportError("current self is not an instance");
    return false;
}

// The unit step of a direction in degrees (y grows downwards).
void MoveUnit(float dir, float* dx, float* dy)
{
    // Direction 90 gives dx near 0 and dy = -1, which is one unit up the screen.
    const float r = dir * kMovePi / 180.0f;
    *dx = std::cos(r);
    *dy = -std::sin(r);
}

// The step count of a maximum distance: rounded (halves to even) when
// positive, else 1000. A script's huge distance would take billions of place
// tests in open space: the count stops at kMoveMaxSteps unit steps, far beyond
// any room.
constexpr int32_t kMoveMaxSteps = 1000000;
int32_t MoveSteps(float maxDistance)
{
    // The negated test also sends NaN to 1000. Halves go to the even side: 2.5 gives 2 steps, 3.5
    // gives 4, and 0.4 gives none.
    if (!(maxDistance > 0)) return 1000;
    const float r = std::nearbyint(maxDistance);
    // Compared as a float before the cast, because converting a float outside the int32_t range is
    // undefined.
    return r >= float(kMoveMaxSteps) ? kMoveMaxSteps : int32_t(r);
}

// A float rounded to an integer when it fits, else false.
bool MoveToInt(double v, int32_t* out)
{
    // NaN fails both comparisons and is refused. A value inside these bounds still fits after
    // rounding: 2147483646.7 becomes 2147483647.
    if (!(v > -2147483648.0 && v < 2147483647.0)) return false;
    *out = int32_t(std::nearbyint(v));
    return true;
}

void MoveUndefined(RValue& result)
{
    RValue_SetUndefined(&result);
}

// May be called twice on one result, as F_MpStep does: the value set before is released before the
// new one goes in.
void MoveTruth(RValue& result, bool v)
{
    RValue_FreeIfRef(&result);
    RValue_InitReal(&result, v ? 1 : 0);
}

// ---- motion ----

void F_MotionSet(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float dir = Arg_GetFloat(args, 0), spd = Arg_GetFloat(args, 1);
    MoveUndefined(result);
    if (!MoveSelfOk(self)) return;
    self->SetDirection(dir);
    self->SetSpeed(spd);
}

void F_MotionAdd(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float dir = Arg_GetFloat(args, 0), spd = Arg_GetFloat(args, 1);
    MoveUndefined(result);
    if (!MoveSelfOk(self)) return;
    float ux, uy;
    MoveUnit(dir, &ux, &uy);
    // Both components are changed first, then direction and speed are derived once from the sum.
    // Adding speed 4 in direction 90 to a motion of (3, 0) gives (3, -4), a vector of length 5.
    self->hspeed += ux * spd;
    self->vspeed += uy * spd;
    self->UpdateDirectionAndSpeed();
}

void F_MoveTowardsPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), spd = Arg_GetFloat(args, 2);
    MoveUndefined(result);
    if (!MoveSelfOk(self)) return;
    self->MoveTowardsPoint(x, y, spd);
}

template <bool All>
void F_MoveBounce(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const bool advanced = Arg_GetBool(args, 0);
    MoveUndefined(result);
    // No check of self here: Command_Bounce makes it before touching the instance.
    Command_Bounce(self, advanced, All);
}

template <bool All>
void F_MoveContact(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float dir = Arg_GetFloat(args, 0), maxDistance = Arg_GetFloat(args, 1);
    MoveUndefined(result);
    if (!MoveSelfOk(self)) return;
    self->MoveContact(dir, maxDistance, All);
}

template <bool All>
void F_MoveOutside(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float dir = Arg_GetFloat(args, 0), maxDistance = Arg_GetFloat(args, 1);
    MoveUndefined(result);
    if (!MoveSelfOk(self)) return;
    self->MoveOutside(dir, maxDistance, All);
}

// Tries up to 100 random places and takes the first that passes PlaceFree. If none does, the
// instance stays where it is. With a sprite or mask the range is narrowed by the box's reach
// around the origin.
void F_MoveRandom(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t hsnap = Arg_GetInt32(args, 0), vsnap = Arg_GetInt32(args, 1);
    MoveUndefined(result);
    CRoom* room = Room_Current();
    if (!room || !MoveSelfOk(self)) return;
    int32_t xlo = 0, xhi = room->width, ylo = 0, yhi = room->height;
    // A mask of its own wins over the sprite, and a negative mask_index means the sprite serves as
    // mask.
    const int32_t mask = self->mask_index >= 0 ? self->mask_index : self->sprite_index;
    if (Sprite_Exists(self->sprite_index) || Sprite_Exists(mask)) {
        // The box must be current before its edges are read below.
        self->EnsureBoundingBox(true);
        // Limits that keep the box in the room. With x = 100, a box from 84 to 116 and a room 640
        // wide, xlo is 16 and xhi is 624. An edge that is not finite or does not fit an int32_t
        // ends the call without a move.
        if (!MoveToInt(double(self->x) - self->bbox_left, &xlo) ||
            !MoveToInt(double(room->width) + self->x - self->bbox_right, &xhi) ||
            !MoveToInt(double(self->y) - self->bbox_top, &ylo) ||
            !MoveToInt(double(room->height) + self->y - self->bbox_bottom, &yhi))
            return;
    }
    auto draw = [](int32_t lo, int32_t hi, int32_t snap) {
        // A range of 0 takes its low end without a draw; a reversed one draws
        // by its size, as the generator's modulo does.
        const int64_t range = int64_t(hi) - lo;
        int64_t v = lo;
        // The difference is taken in 64 bits because two int32_t limits can lie further apart than
        // an int32_t holds; such a range takes its low end without a draw.
        if (range != 0 && range >= INT32_MIN && range <= INT32_MAX) v = lo + int64_t(Random_NextIntMod(int32_t(range)));
        // Snaps down to a multiple, also below zero: with a snap of 32, 75 becomes 64 and -5
        // becomes -32. A snap of 0 or less leaves the value alone.
        if (snap > 0) v = int64_t(snap) * int64_t(std::floor(double(v) / snap));
        return float(v);
    };
    for (int attempt = 0; attempt < 100; ++attempt) {
        // x is drawn before y on each attempt. Swapping the two would change the places a given
        // random sequence produces.
        const float nx = draw(xlo, xhi, hsnap);
        const float ny = draw(ylo, yhi, vsnap);
        if (self->PlaceFree(nx, ny)) {
            self->SetPosition(nx, ny);
            return;
        }
    }
}

void F_MoveSnap(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float hs = Arg_GetFloat(args, 0), vs = Arg_GetFloat(args, 1);
    MoveUndefined(result);
    if (!MoveSelfOk(self)) return;
    self->MoveSnap(hs, vs);
}

// Moves an instance that has left the room by more than the margin to the opposite side, by the
// room's size plus two margins. Each axis is handled on its own, and a position exactly on the
// limit stays.
void F_MoveWrap(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const bool horizontal = Arg_GetBool(args, 0), vertical = Arg_GetBool(args, 1);
    const float margin = Arg_GetFloat(args, 2);
    MoveUndefined(result);
    CRoom* room = Room_Current();
    if (!room || !MoveSelfOk(self)) return;
    const float w = float(room->width), h = float(room->height);
    if (horizontal) {
        // With a width of 640 and a margin of 10, x = -15 becomes 640 - 15 + 20 = 645. It was 5
        // past the left limit of -10 and is now 5 inside the right limit of 650, so the next test
        // does not send it back.
        if (self->x < -margin) self->SetPosition(w + self->x + 2 * margin, self->y);
        if (self->x > w + margin) self->SetPosition(self->x - w - 2 * margin, self->y);
    }
    if (vertical) {
        if (self->y < -margin) self->SetPosition(self->x, h + self->y + 2 * margin);
        if (self->y > h + margin) self->SetPosition(self->x, self->y - h - 2 * margin);
    }
}

// Appends a reference to the array unless an equal one is there.
void MoveAddDistinct(RValue* array, const RValue* hit)
{
    ArrayRecord* arr = array->arr;
    const int32_t n = arr->Length();
    for (int32_t i = 0; i < n; ++i) {
        const RValue* e = arr->ItemAt(i);
        // Equality is the same kind and the same 64 raw bits, so nothing is converted or looked
        // up.
        if (RValue_Kind(e) == RValue_Kind(hit) && e->v64 == hit->v64) return;
    }
    // When the array cannot grow, the hit is left out and the array stays as it was.
    if (!Array_SetLength(arr, int64_t(n) + 1)) return;
    RValue_Assign(arr->ItemAt(n), hit);
}

// Moves the instance by (dx, dy) in up to iterations steps, sliding around what blocks it, and
// answers an array of the distinct things met. The place tests go through PlaceAny, and the
// instance is moved only to places that tested free.
void F_MoveAndCollide(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const float dx = Arg_GetFloat(args, 0), dy = Arg_GetFloat(args, 1);
    if (!Query_IsInstance(self)) {
        Runtime_ReportError("Error:: move_and_collide::current self is not an instance");
        return;
    }
    // The row pads to three arguments only, so later ones must be checked against argc before they
    // are read. An undefined argument counts as not given and takes the default.
    auto given = [&](int i) { return i < argc && RValue_Kind(&args[i]) != RV_UNDEFINED; };
    const int32_t iterations = given(3) ? Arg_GetInt32(args, 3) : 4;
    const float xoff = given(4) ? Arg_GetFloat(args, 4) : 0, yoff = given(5) ? Arg_GetFloat(args, 5) : 0;
    const float maxX = given(6) ? Arg_GetFloat(args, 6) : -1, maxY = given(7) ? Arg_GetFloat(args, 7) : -1;
    RValue_FreeIfRef(&result);
    RValue_InitUndefined(&result);
    RValue_NewArray(&result);
    RValue* target = &args[2];
    const uint32_t tk = RValue_Kind(target);
    // Only plain numbers are translated: -1 becomes self's id and -2 the id of other, since the
    // queries match nothing for either. -4 ends with the empty array. Targets of other kinds go to
    // PlaceAny as they came.
    if (tk == RV_NUMBER || tk == RV_INT32 || tk == RV_INT64) {
        const int32_t t = RValue_AsInt32(target);
        if (t == -1) RValue_AssignReal(target, self->id);
        else if (t == -2 && Query_IsInstance(other)) RValue_AssignReal(target, other->id);
        else if (t == -4) return;
    }
    static const char* const kMessage =
        "Collision test being called with handle that isn't a tilemap, instance or object %d\n";
    // One value reused for each test. Every return from here on must free it.
    RValue hit{};
    RValue_InitUndefined(&hit);
    auto meets = [&](float px, float py) {
        // Cleared before each test, so a hit from an earlier place cannot be taken for this one.
        RValue_SetUndefined(&hit);
        return self->PlaceAny(px, py, target, &hit, kMessage);
    };
    // An instance that already overlaps the target does not move, and this first hit is not
    // recorded: the answer is an empty array.
    if (meets(self->x, self->y)) return RValue_Free(&hit);
    // Besides skipping tiny moves, this keeps the length that divides dx and dy below from being
    // zero.
    if (std::fabs(dx) < 1e-5f && std::fabs(dy) < 1e-5f) return RValue_Free(&hit);
    // A move that is not finite would spoil the position, and the step length is divided by
    // iterations.
    if (!std::isfinite(dx) || !std::isfinite(dy) || iterations <= 0) return RValue_Free(&hit);
    // The limits are measured from the starting point, not from each step. With x0 = 100 and maxX
    // = 5, x stays within 95 to 105; a limit of 0 pins the axis and a negative one lifts it.
    const float x0 = self->x, y0 = self->y;
    const bool limitX = maxX >= 0, limitY = maxY >= 0;
    auto clampX = [&](float v) { return limitX ? std::fmin(std::fmax(v, x0 - maxX), x0 + maxX) : v; };
    auto clampY = [&](float v) { return limitY ? std::fmin(std::fmax(v, y0 - maxY), y0 + maxY) : v; };
    // Without an offset the slide directions are the two perpendiculars of the movement; otherwise
    // the given offset, scaled to unit length, is the one slide direction.
    const bool automatic = xoff == 0 && yoff == 0;
    float sx = 0, sy = 0;
    if (!automatic) {
        const float len = std::sqrt(xoff * xoff + yoff * yoff);
        sx = xoff / len, sy = yoff / len;
    }
    // For (6, 8) in 4 iterations the length is 10, the unit vector (0.6, 0.8) and each step 2.5.
    float remaining = std::sqrt(dx * dx + dy * dy);
    const float ux = dx / remaining, uy = dy / remaining;
    const float stepLength = remaining / float(iterations);
    // Bounds the slide attempts of a step and shrinks with each iteration: with 4 iterations the
    // first blocked step tries k = 1 to 4, the last only k = 1. 64 bits keep the + 1 from
    // overflowing.
    int64_t n = int64_t(iterations) + 1;
    // Tries a point; free: moved there (true); met: what was met is recorded.
    auto tryMove = [&](float px, float py) {
        // Clamped before the test, so the place tested is the place taken. A step that the limits
        // reduce to nothing still counts as a move and uses up distance.
        px = clampX(px), py = clampY(py);
        if (!meets(px, py)) {
            self->SetPosition(px, py);
            return true;
        }
        MoveAddDistinct(&result, &hit);
        return false;
    };
    // One over the square root of two: at k = 1 the sum of two perpendicular unit vectors is
    // scaled back to length 1. For larger k the slide gets longer as well as steeper.
    const float s = 0.70710677f;
    for (int32_t it = 0; it < iterations; ++it, --n) {
        if (remaining <= 0) break;
        // The last step is cut to the distance left, so the total is not overshot.
        const float d = stepLength > remaining ? remaining : stepLength;
        if (tryMove(self->x + d * ux, self->y + d * uy)) {
            remaining -= d;
            continue;
        }
        if (n < 2) break;
        bool slid = false;
        for (int64_t k = 1; k < n && !slid; ++k) {
            const float fk = float(k);
            if (automatic) {
                // Moving right with d = 2 and k = 1, the first try is about (1.41, -1.41), up and
                // right, and the second its mirror (1.41, 1.41). The order decides which side wins
                // when both are free.
                if (tryMove(self->x + (ux + fk * uy) * s * d, self->y + (uy - fk * ux) * s * d)) slid = true;
                else if (tryMove(self->x + (ux - fk * uy) * s * d, self->y + (uy + fk * ux) * s * d)) slid = true;
            } else if (tryMove(self->x + (fk * sx + ux) * s * d, self->y + (fk * sy + uy) * s * d)) {
                slid = true;
            }
            // A slide is charged k times the step, so steep detours use up the movement sooner:
            // with 10 left, d = 2.5 and k = 2, 5 remain.
            if (slid) remaining -= fk * d;
        }
        // With every slide blocked the instance has not moved, so the movement ends here.
        if (!slid) break;
    }
    RValue_Free(&hit);
}

void F_PathStart(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    MoveUndefined(result);
    if (!Query_IsInstance(self)) {
        Runtime_ReportError("path_start :: function cannot be called from outside the scope of an instance");
        return;
    }
    const int32_t path = Arg_GetRef(args, 0, REFKIND_PATH, Path_Number(), nullptr, false);
    const float spd = Arg_GetFloat(args, 1);
    const int32_t endAction = Arg_GetInt32(args, 2);
    const bool absolute = Arg_GetBool(args, 3);
    // The script passes an absolute flag, while StartPath gets its opposite.
    self->StartPath(path, spd, 1, 0, !absolute, endAction);
}

void F_PathEnd(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    MoveUndefined(result);
    if (!Query_IsInstance(self)) {
        Runtime_ReportError("path_end :: function cannot be called from outside the scope of an instance");
        return;
    }
    // A path is ended by starting path index -1 with speed 0.
    self->StartPath(-1, 0, 1, 0, false, 0);
}

// ---- planners and grids ----

CPath* MoveExistingPath(RValue* args, int index)
{
    const int32_t path = Arg_GetInt32(args, index);
    // On an unknown path the error is reported here and the callers stop before they write a
    // result.
    if (!Path_Exists(path)) {
        Runtime_ReportError("Trying to assign to a non-existing path.");
        return nullptr;
    }
    return Path_Data(path);
}

// One body for four builtins. Argument 3 is the target in the object form, which then counts all
// its instances; in the plain form it is the all flag and the target is -3.
template <bool Potential, bool ObjectForm>
void F_MpStep(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), spd = Arg_GetFloat(args, 2);
    const int32_t target = ObjectForm ? Arg_GetInt32(args, 3) : -3;
    const bool all = ObjectForm ? true : Arg_GetBool(args, 3);
    // Set before the check of self, so a refused call answers 0.
    MoveTruth(result, false);
    if (!MoveSelfOk(self)) return;
    MoveTruth(result, Potential ? Plan_PotentialStep(self, x, y, spd, target, all)
                                : Plan_LinearStep(self, x, y, spd, target, all));
}

template <bool ObjectForm>
void F_MpLinearPath(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CPath* path = MoveExistingPath(args, 0);
    if (!path || !MoveSelfOk(self)) return;
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2), step = Arg_GetFloat(args, 3);
    const int32_t target = ObjectForm ? Arg_GetInt32(args, 4) : -3;
    const bool all = ObjectForm ? true : Arg_GetBool(args, 4);
    MoveTruth(result, Plan_LinearPath(self, path, x, y, step, target, all));
}

template <bool ObjectForm>
void F_MpPotentialPath(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CPath* path = MoveExistingPath(args, 0);
    if (!path || !MoveSelfOk(self)) return;
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2), step = Arg_GetFloat(args, 3),
                factor = Arg_GetFloat(args, 4);
    const int32_t target = ObjectForm ? Arg_GetInt32(args, 5) : -3;
    const bool all = ObjectForm ? true : Arg_GetBool(args, 5);
    MoveTruth(result, Plan_PotentialPath(self, path, x, y, step, factor, target, all));
}

void F_MpPotentialSettings(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Plan_PotentialSettings(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetBool(args, 3));
    MoveUndefined(result);
}

void F_MpGridCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Grid_Create(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2),
                                   Arg_GetInt32(args, 3), Arg_GetInt32(args, 4), Arg_GetInt32(args, 5));
    RValue_FreeIfRef(&result);
    RValue_InitReal(&result, id);
}

void F_MpGridDestroy(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Grid_Destroy(Arg_GetInt32(args, 0));
    MoveUndefined(result);
}

void F_MpGridClearAll(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Grid_ClearAll(Arg_GetInt32(args, 0));
    MoveUndefined(result);
}

template <bool Add>
void F_MpGridCell(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Adding writes -1 into the cell and clearing writes 0; F_MpGridRectangle uses the same two
    // values.
    Grid_SetCell(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Add ? -1 : 0);
    MoveUndefined(result);
}

void F_MpGridGetCell(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t g = Arg_GetInt32(args, 0), h = Arg_GetInt32(args, 1), v = Arg_GetInt32(args, 2);
    RValue_FreeIfRef(&result);
    RValue_InitReal(&result, Grid_GetCell(g, h, v));
}

template <bool Add>
void F_MpGridRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Grid_SetRectangle(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3),
                      Arg_GetInt32(args, 4), Add ? -1 : 0);
    MoveUndefined(result);
}

void F_MpGridAddInstances(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t g = Arg_GetInt32(args, 0), target = Arg_GetInt32(args, 1);
    const bool precise = Arg_GetBool(args, 2);
    MoveUndefined(result);
    // Checked before the walk, so an unknown grid costs no pass over the instances.
    if (!Grid_Exists(g)) return;
    InstanceIterator it;
    InstanceIterator::Init(&it, target, self, other, false);
    // The filter drops whatever the iterator yields that is not a game instance or is no longer
    // live.
    for (CInstance* i = InstanceIterator::Current(&it); i; InstanceIterator::Next(&it), i = InstanceIterator::Current(&it))
        if (Query_IsInstance(i) && Instance_IsLive(i)) Grid_MarkInstance(g, i, precise);
}

void F_MpGridPath(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t g = Arg_GetInt32(args, 0);
    CPath* path = MoveExistingPath(args, 1);
    if (!path) return;
    const int32_t xs = Arg_GetInt32(args, 2), ys = Arg_GetInt32(args, 3), xg = Arg_GetInt32(args, 4),
                  yg = Arg_GetInt32(args, 5);
    const bool diagonal = Arg_GetBool(args, 6);
    MoveTruth(result, Grid_FindPath(g, path, xs, ys, xg, yg, diagonal));
}

void F_MpGridDraw(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Grid_Draw(Arg_GetInt32(args, 0));
    MoveUndefined(result);
}

void F_MpGridToDsGrid(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Grid_ToDsGrid(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
    MoveUndefined(result);
}

// A real truncated toward zero; one no 32-bit integer holds names no grid (-1).
int32_t TruncatedIndex(double v)
{
    // The open bounds are one beyond the int32_t limits because truncation pulls values inwards:
    // 2147483647.9 still gives 2147483647. NaN fails the test and gives -1, while 2.9 gives 2 and
    // -0.5 gives 0.
    return v > -2147483649.0 && v < 2147483648.0 ? int32_t(v) : -1;
}

void F_DsGridToMpGrid(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const int32_t ds = TruncatedIndex(Arg_GetReal(args, 0)), g = TruncatedIndex(Arg_GetReal(args, 1));
    // A third argument, whatever it holds, is the function.
    const RValue* function = nullptr;
    if (argc > 2) {
        function = Arg_GetCallable(args, 2);
        // A third argument that is not callable ends the call before the grid is touched; a null
        // function passed on below means that none was given.
        if (!function) return MoveUndefined(result);
    }
    MoveUndefined(result);
    // The script names the ds grid first, but Grid_FromDsGrid takes the mp grid first.
    Grid_FromDsGrid(g, ds, function, self, other);
}

} // namespace

// ---- the instance operations --------------------------------------------------------------------------

void CInstance::MoveContact(float dir, float maxDistance, bool all)
{
    if (!MoveSelfOk(this)) return;
    const int32_t steps = MoveSteps(maxDistance);
    float dx, dy;
    MoveUnit(dir, &dx, &dy);
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    // An instance that starts out blocked does not move at all; getting it free is the work of
    // MoveOutside.
    if (!MoveFree(this, x, y, all)) return;
    for (int32_t i = 0; i < steps; ++i) {
        // The next place is tested before the move, so the instance ends on the last free one. If
        // 7 of 12 steps are free, it moves 7 units.
        if (!MoveFree(this, x + dx, y + dy, all)) return;
        SetPosition(x + dx, y + dy);
    }
}

void CInstance::MoveOutside(float dir, float maxDistance, bool all)
{
    if (!MoveSelfOk(this)) return;
    const int32_t steps = MoveSteps(maxDistance);
    float dx, dy;
    MoveUnit(dir, &dx, &dy);
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    // The reverse of MoveContact: there is nothing to do when the instance is already free.
    if (MoveFree(this, x, y, all)) return;
    for (int32_t i = 0; i < steps; ++i) {
        // Moves first and tests after, so it stops on the first free place. If none is found, the
        // instance stays displaced by all the steps.
        SetPosition(x + dx, y + dy);
        if (MoveFree(this, x, y, all)) return;
    }
}

void CInstance::MoveTowardsPoint(float px, float py, float spd)
{
    // The whole offset to the point serves as a temporary velocity to fix the direction, and the
    // speed set last gives it its length. An offset of (30, -40) with speed 5 should end as (3,
    // -4), so the order matters.
    SetHSpeed(px - x);
    SetVSpeed(py - y);
    SetSpeed(spd);
}

void CInstance::MoveSnap(float hsnap, float vsnap)
{
    if (!MoveSelfOk(this)) return;
    float nx = x, ny = y;
    // Goes to the nearest multiple, unlike the rounding down in F_MoveRandom: with a snap of 16,
    // 37 becomes 32. A snap of 0 or less keeps the coordinate.
    if (hsnap > 0) nx = std::nearbyint(x / hsnap) * hsnap;
    if (vsnap > 0) ny = std::nearbyint(y / vsnap) * vsnap;
    SetPosition(nx, ny);
}

// Turns the motion of an instance that is blocked or would be by its next step. The advanced form
// probes angles to estimate the slope of the obstacle; the plain form flips the horizontal and
// vertical speeds.
void Command_Bounce(CInstance* inst, bool advanced, bool all)
{
    if (!MoveSelfOk(inst)) return;
    bool collided = false;
    if (!MoveFree(inst, inst->x, inst->y, all)) {
        // Steps back out of the obstacle first, so that the probes below start from the previous
        // position.
        inst->SetPosition(inst->xprevious, inst->yprevious);
        collided = true;
    }
    if (advanced) {
        const float base = std::nearbyint(inst->direction / 10.0f) * 10.0f;
        const float spd = inst->speed;
        // Tests the place one full step away at this angle, at the current speed.
        auto freeAt = [&](float a) {
            float ux, uy;
            MoveUnit(a, &ux, &uy);
            return MoveFree(inst, inst->x + ux * spd, inst->y + uy * spd, all);
        };
        float a = base;
        // 35 probes of 10 degrees reach 350, so the search goes almost full circle without coming
        // back to base.
        for (int i = 0; i < 35; ++i) {
            a -= 10;
            if (freeAt(a)) break;
            collided = true;
        }
        float b = base;
        for (int i = 0; i < 35; ++i) {
            b += 10;
            if (freeAt(b)) {
                // Nothing was blocked: the position was free and so were the first probes on both
                // sides. The direction is then left unrounded and unchanged.
                if (!collided) return;
                break;
            }
            collided = true;
        }
        // a and b are the free angles on either side of the blocked arc, and this mirrors the
        // motion about its middle. Heading 30 into a vertical wall with a = -90 and b = 90 gives
        // 180 - 30 = 150. If no probe was free, the offsets of 350 cancel and the motion turns
        // straight back.
        inst->SetDirection(a + b + 180 - base);
        return;
    }
    const float hs = inst->hspeed, vs = inst->vspeed;
    // All three places are tested before any speed is changed, so the answers belong to the same
    // motion.
    const bool h = MoveFree(inst, inst->x + hs, inst->y, all);
    const bool v = MoveFree(inst, inst->x, inst->y + vs, all);
    const bool d = MoveFree(inst, inst->x + hs, inst->y + vs, all);
    if (!h) {
        inst->SetHSpeed(-inst->hspeed);
        if (!v) inst->SetVSpeed(-inst->vspeed);
    } else if (!v) {
        inst->SetVSpeed(-inst->vspeed);
    } else if (!d) {
        // Each axis is free alone but the two together are blocked, as at an outer corner, so both
        // speeds turn.
        inst->SetHSpeed(-inst->hspeed);
        inst->SetVSpeed(-inst->vspeed);
    }
}

std::span<const BuiltinEntry> MotionBuiltins_Rows()
{
    // The number given to PaddedBuiltin must cover every argument its handler reads without
    // looking at argc; raise it when a handler reads more. F_MoveAndCollide and F_DsGridToMpGrid
    // check argc themselves for their optional ones. The array is static because the returned span
    // points into it.
    static const BuiltinEntry kMotionBuiltins[] = {
        {"motion_set", PaddedBuiltin<2, F_MotionSet>, 2},
        {"motion_add", PaddedBuiltin<2, F_MotionAdd>, 2},
        {"move_towards_point", PaddedBuiltin<3, F_MoveTowardsPoint>, 3},
        {"move_bounce_all", PaddedBuiltin<1, F_MoveBounce<true>>, 1},
        {"move_bounce_solid", PaddedBuiltin<1, F_MoveBounce<false>>, 1},
        {"move_contact_all", PaddedBuiltin<2, F_MoveContact<true>>, 2},
        {"move_contact_solid", PaddedBuiltin<2, F_MoveContact<false>>, 2},
        {"move_outside_all", PaddedBuiltin<2, F_MoveOutside<true>>, 2},
        {"move_outside_solid", PaddedBuiltin<2, F_MoveOutside<false>>, 2},
        {"move_random", PaddedBuiltin<2, F_MoveRandom>, 2},
        {"move_snap", PaddedBuiltin<2, F_MoveSnap>, 2},
        {"move_wrap", PaddedBuiltin<3, F_MoveWrap>, 3},
        {"move_and_collide", PaddedBuiltin<3, F_MoveAndCollide>, 5},
        {"path_start", PaddedBuiltin<4, F_PathStart>, 4},
        {"path_end", F_PathEnd, 0},
        {"mp_linear_step", PaddedBuiltin<4, F_MpStep<false, false>>, 4},
        {"mp_linear_step_object", PaddedBuiltin<4, F_MpStep<false, true>>, 4},
        {"mp_linear_path", PaddedBuiltin<5, F_MpLinearPath<false>>, 5},
        {"mp_linear_path_object", PaddedBuiltin<5, F_MpLinearPath<true>>, 5},
        {"mp_potential_settings", PaddedBuiltin<4, F_MpPotentialSettings>, 4},
        {"mp_potential_step", PaddedBuiltin<4, F_MpStep<true, false>>, 4},
        {"mp_potential_step_object", PaddedBuiltin<4, F_MpStep<true, true>>, 4},
        {"mp_potential_path", PaddedBuiltin<6, F_MpPotentialPath<false>>, 6},
        {"mp_potential_path_object", PaddedBuiltin<6, F_MpPotentialPath<true>>, 6},
        {"mp_grid_create", PaddedBuiltin<6, F_MpGridCreate>, 6},
        {"mp_grid_destroy", PaddedBuiltin<1, F_MpGridDestroy>, 1},
        {"mp_grid_clear_all", PaddedBuiltin<1, F_MpGridClearAll>, 1},
        {"mp_grid_clear_cell", PaddedBuiltin<3, F_MpGridCell<false>>, 3},
        {"mp_grid_clear_rectangle", PaddedBuiltin<5, F_MpGridRectangle<false>>, 5},
        {"mp_grid_add_cell", PaddedBuiltin<3, F_MpGridCell<true>>, 3},
        {"mp_grid_get_cell", PaddedBuiltin<3, F_MpGridGetCell>, 3},
        {"mp_grid_add_rectangle", PaddedBuiltin<5, F_MpGridRectangle<true>>, 5},
        {"mp_grid_add_instances", PaddedBuiltin<3, F_MpGridAddInstances>, 3},
        {"mp_grid_path", PaddedBuiltin<7, F_MpGridPath>, 7},
        {"mp_grid_draw", PaddedBuiltin<1, F_MpGridDraw>, 1},
        {"mp_grid_to_ds_grid", PaddedBuiltin<2, F_MpGridToDsGrid>, 1},
        {"ds_grid_to_mp_grid", PaddedBuiltin<2, F_DsGridToMpGrid>, -1},
    };
    return kMotionBuiltins;
}

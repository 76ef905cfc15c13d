/*
 * Moves an instance toward a goal, either straight at it or by trying headings fanned out around
 * it, and can record a whole run of such moves as a path. The step functions make one move. The
 * path functions repeat the same helpers on the real instance, add each position to the path, and
 * rely on PlanSaved to put the instance back afterwards. Candidate positions are all tested
 * through Plan_IsFree. The turning and look-ahead settings in s_potential are shared by all
 * instances and stay in force until changed or reset.
 */
#include "runner/motion_planning.h"

#include <cmath>

#include "runner/path.h"
#include "world/instance.h"

namespace
{

constexpr float kPlanPi = 3.1415927f;
constexpr PotentialSettings kDefaultPotential{30, 10, 3, true};
PotentialSettings s_potential = kDefaultPotential;

bool AtGoal(const CInstance* inst, float gx, float gy)
{
    // Exact comparison works because the last move aims at the goal's own coordinates, not at
    // computed ones.
    return inst->x == gx && inst->y == gy;
}

float DistanceTo(const CInstance* inst, float gx, float gy)
{
    const float dx = gx - inst->x, dy = gy - inst->y;
    return std::sqrt(dx * dx + dy * dy);
}

// Moves onto (x, y) facing it when it is free.
bool MoveIfFree(CInstance* inst, float x, float y, int32_t target, bool all)
{
    // The finite checks come first, so the place test never receives NaN or infinity.
    if (!std::isfinite(x) || !std::isfinite(y) || !Plan_IsFree(inst, x, y, target, all)) return false;
    // The heading must be taken before the move; afterwards both points would be the same and give
    // 0.
    inst->SetDirection(Plan_Direction(inst->x, inst->y, x, y));
    inst->SetPosition(x, y);
    return true;
}

// The linear target point; true when it is the goal.
bool LinearTarget(const CInstance* inst, float gx, float gy, float step, float* tx, float* ty)
{
    // From (0, 0) to (30, 40) with step 5 the distance is 50, so the target is (3, 4). Within one
    // step the goal itself is returned, which also avoids dividing by a zero distance.
    const float dist = DistanceTo(inst, gx, gy);
    if (dist <= step) {
        *tx = gx, *ty = gy;
        return true;
    }
    *tx = inst->x + (gx - inst->x) * step / dist;
    *ty = inst->y + (gy - inst->y) * step / dist;
    return false;
}

// The fanned directions from the goal's; the on-spot turn when none works.
void PotentialFan(CInstance* inst, float gx, float gy, float step, int32_t target, bool all)
{
    const float g = Plan_Direction(inst->x, inst->y, gx, gy);
    // With a rotationStep of 10 this tries g, then g - 10, g + 10, g - 20 and so on up to 170
    // degrees either side. The first free heading within the turn limit wins.
    for (float k = 0; k < 180; k += s_potential.rotationStep) {
        if (Plan_TryDirection(inst, g - k, step, target, all)) return;
        if (Plan_TryDirection(inst, g + k, step, target, all)) return;
    }
    // Turning without moving brings other headings within the turn limit for the next call.
    if (s_potential.onSpot) inst->SetDirection(inst->direction + s_potential.maxRotation);
}

// Puts the instance back where a route started.
class PlanSaved {
public:
    explicit PlanSaved(CInstance* inst) : m_inst(inst), m_x(inst->x), m_y(inst->y), m_direction(inst->direction) {}
    // Runs on every return from a path function, so the object must be created before the first
    // simulated move.
    ~PlanSaved()
    {
        m_inst->SetPosition(m_x, m_y);
        m_inst->SetDirection(m_direction);
    }
    // A copy would restore the instance a second time.
    PlanSaved(const PlanSaved&) = delete;
    PlanSaved& operator=(const PlanSaved&) = delete;

private:
    // Not owned; the instance must outlive this object.
    CInstance* m_inst;
    float m_x, m_y, m_direction;
};

void StartRoute(CPath* path, const CInstance* inst)
{
    // Earlier points are lost even if the route then fails, and the path keeps whatever was added
    // up to that point.
    path->ClearPoints();
    path->SetKind(PATH_KIND_STRAIGHT);
    path->SetClosed(false);
    path->AddPoint(inst->x, inst->y, 100);
}

} // namespace

float Plan_Direction(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    // Straight up gives 90 and straight down 270, as y grows downward. Two equal points give 0.
    if (dx == 0) return dy > 0 ? 270.0f : dy < 0 ? 90.0f : 0.0f;
    const float a = std::atan2(dy, dx) * 180.0f / kPlanPi;
    // Turns the angle to run counterclockwise on screen: dx = 1, dy = 1 gives a = 45 and a result
    // of 315, while dy = -1 gives 45.
    return a <= 0 ? -a : 360.0f - a;
}

bool Plan_IsFree(CInstance* inst, float x, float y, int32_t target, bool checkAll)
{
    // checkAll matters only for target -3; any other target is tested on its own.
    if (target == -3) return checkAll ? inst->PlaceEmpty(x, y, -3) : inst->PlaceFree(x, y);
    return !inst->PlaceMeeting(target, x, y);
}

bool Plan_LinearStep(CInstance* inst, float xgoal, float ygoal, float stepSize, int32_t target, bool checkAll)
{
    if (AtGoal(inst, xgoal, ygoal)) return true;
    float tx, ty;
    const bool reaches = LinearTarget(inst, xgoal, ygoal, stepSize, &tx, &ty);
    MoveIfFree(inst, tx, ty, target, checkAll);
    // True means the goal was within one step, even if the move onto it was blocked.
    return reaches;
}

bool Plan_LinearPath(CInstance* inst, CPath* path, float xgoal, float ygoal, float stepSize, int32_t target,
                     bool checkAll)
{
    // Written as a negation so that a NaN step is refused along with zero and negative ones.
    if (!path || !(stepSize > 0)) return false;
    const PlanSaved saved(inst);
    StartRoute(path, inst);
    for (int32_t steps = 0; steps < kPlanMaxSteps; ++steps) {
        if (AtGoal(inst, xgoal, ygoal)) {
            path->AddPoint(xgoal, ygoal, 100);
            return true;
        }
        float tx, ty;
        const bool reaches = LinearTarget(inst, xgoal, ygoal, stepSize, &tx, &ty);
        const float ox = inst->x, oy = inst->y;
        MoveIfFree(inst, tx, ty, target, checkAll);
        if (reaches) {
            path->AddPoint(xgoal, ygoal, 100);
            return true;
        }
        // A straight route has no way round an obstacle, so an instance that did not move would
        // stay stuck.
        if (inst->x == ox && inst->y == oy) return false;
        path->AddPoint(inst->x, inst->y, 100);
    }
    return false;
}

bool Plan_TryDirection(CInstance* inst, float dir, float stepSize, int32_t target, bool checkAll)
{
    if (!std::isfinite(dir)) return false;
    float current = std::fmod(inst->direction, 360.0f), wanted = std::fmod(dir, 360.0f);
    // std::fmod keeps the sign, so -30 stays -30 and becomes 330 here.
    if (current < 0) current += 360.0f;
    if (wanted < 0) wanted += 360.0f;
    float turn = std::fabs(current - wanted);
    // Takes the shorter way round: 350 and 10 differ by 340, which is a turn of 20.
    if (turn > 180) turn = 360.0f - turn;
    if (turn > s_potential.maxRotation) return false;
    const float r = dir * kPlanPi / 180.0f;
    const float ux = std::cos(r), uy = std::sin(r);
    const float ahead = stepSize * s_potential.ahead;
    // Sine is subtracted because y grows downward. Only the end point of the look-ahead is tested
    // here, then the step itself below.
    const float ax = inst->x + ux * ahead, ay = inst->y - uy * ahead;
    if (!std::isfinite(ax) || !std::isfinite(ay) || !Plan_IsFree(inst, ax, ay, target, checkAll)) return false;
    const float sx = inst->x + ux * stepSize, sy = inst->y - uy * stepSize;
    if (!Plan_IsFree(inst, sx, sy, target, checkAll)) return false;
    inst->SetDirection(dir);
    inst->SetPosition(sx, sy);
    return true;
}

bool Plan_PotentialStep(CInstance* inst, float xgoal, float ygoal, float stepSize, int32_t target, bool checkAll)
{
    if (AtGoal(inst, xgoal, ygoal)) return true;
    // The last step goes straight to the goal and ignores the turn limit.
    if (DistanceTo(inst, xgoal, ygoal) <= stepSize) {
        MoveIfFree(inst, xgoal, ygoal, target, checkAll);
        return true;
    }
    PotentialFan(inst, xgoal, ygoal, stepSize, target, checkAll);
    return false;
}

bool Plan_PotentialPath(CInstance* inst, CPath* path, float xgoal, float ygoal, float stepSize, float factor,
                        int32_t target, bool checkAll)
{
    // A factor below 1 would allow less than the straight distance; NaN is refused too.
    if (!path || !(factor >= 1) || !(stepSize > 0)) return false;
    const PlanSaved saved(inst);
    // Measured before the first move: a distance of 200 with factor 4 allows a path of 800.
    const float limit = DistanceTo(inst, xgoal, ygoal) * factor;
    StartRoute(path, inst);
    float last = 0;
    int32_t still = 0;
    for (int32_t passes = 0; passes < kPlanMaxSteps; ++passes) {
        if (AtGoal(inst, xgoal, ygoal)) {
            path->AddPoint(xgoal, ygoal, 100);
            return true;
        }
        if (DistanceTo(inst, xgoal, ygoal) <= stepSize) {
            MoveIfFree(inst, xgoal, ygoal, target, checkAll);
            path->AddPoint(xgoal, ygoal, 100);
            return true;
        }
        PotentialFan(inst, xgoal, ygoal, stepSize, target, checkAll);
        path->AddPoint(inst->x, inst->y, 100);
        const float length = path->GetLength();
        if (length > limit) return false;
        // Turning on the spot adds a point but no length. Up to 100 such passes in a row are
        // allowed, and the next one gives up.
        if (length != last) {
            still = 0;
            last = length;
        } else if (++still > 100) {
            return false;
        }
    }
    return false;
}

void Plan_PotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot)
{
    // Each number is raised to at least 1, and NaN becomes 1 as well. A rotationStep of 0 would
    // keep the loop in PotentialFan from ending.
    s_potential.maxRotation = maxRotation > 1 ? maxRotation : 1;
    s_potential.rotationStep = rotationStep > 1 ? rotationStep : 1;
    s_potential.ahead = ahead > 1 ? ahead : 1;
    s_potential.onSpot = onSpot;
}

const PotentialSettings& Plan_GetPotentialSettings()
{
    // Refers to the live settings, so later changes show through it.
    return s_potential;
}

void Plan_ResetPotentialSettings()
{
    s_potential = kDefaultPotential;
}

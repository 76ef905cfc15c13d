// Motion planning: the linear and potential-field planners that move an
// instance toward a goal, one step at a time or as a whole route recorded
// in a path (the instance is put back afterwards), and their shared settings.
//
// Invariants:
// - A route runs at most kPlanMaxSteps steps; every pass is recorded in the
//   path, also when the route fails.
// - A step whose target point is not finite moves nothing.
// - Main thread only; the potential settings are shared by every instance.
#pragma once

#include <cstdint>

class CInstance;
class CPath;

constexpr int32_t kPlanMaxSteps = 100000;

// Direction from the first point to the second in degrees (0 toward +x, 90 up).
float Plan_Direction(float x1, float y1, float x2, float y2);
// Whether the instance may stand at (x, y): target -3 with checkall meets no
// instance, -3 without it no solid one, any other target no instance of it.
bool Plan_IsFree(CInstance* inst, float x, float y, int32_t target, bool checkAll);
// One straight step toward the goal; true when the goal lies within the step.
bool Plan_LinearStep(CInstance* inst, float xgoal, float ygoal, float stepSize, int32_t target, bool checkAll);
bool Plan_LinearPath(CInstance* inst, CPath* path, float xgoal, float ygoal, float stepSize, int32_t target,
                     bool checkAll);
// One step along dir when the turn and the look-ahead allow it.
bool Plan_TryDirection(CInstance* inst, float dir, float stepSize, int32_t target, bool checkAll);
bool Plan_PotentialStep(CInstance* inst, float xgoal, float ygoal, float stepSize, int32_t target, bool checkAll);
bool Plan_PotentialPath(CInstance* inst, CPath* path, float xgoal, float ygoal, float stepSize, float factor,
                        int32_t target, bool checkAll);
// Each of the three numbers raised to 1 when below.
void Plan_PotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot);

struct PotentialSettings {
    float maxRotation, rotationStep, ahead;
    bool onSpot;
};
const PotentialSettings& Plan_GetPotentialSettings();
// The defaults (30, 10, 3, true), for a new game and tests.
void Plan_ResetPotentialSettings();

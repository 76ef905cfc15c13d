// Motion grids and the planners; see motion_grid.h.
#include "runner/motion_grid.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "builtins/ds_grid.h"
#include "builtins/ds_registry.h"
#include "core/managed_vector.h"
#include "core/memory.h"
#include "runner/instance_query.h"
#include "runner/path.h"
#include "world/collision_shape.h"
#include "world/instance.h"

namespace
{

constexpr float kMotionPi = 3.1415927f;

struct MotionGrid {
    HV_MEMORY_MANAGED;
    float left, top, cellWidth, cellHeight;
    int32_t hcells, vcells;
    ManagedVector<int32_t> cells;

    int32_t* At(int32_t h, int32_t v) { return (h >= 0 && v >= 0 && h < hcells && v < vcells) ? &cells[size_t(v) * hcells + h] : nullptr; }
};

std::vector<std::unique_ptr<MotionGrid>> s_motionGrids;

struct PotentialSettings {
    float maxRotation = 30, rotationStep = 10, ahead = 3;
    bool onSpot = true;
};
PotentialSettings s_potential;

MotionGrid* GridOf(int32_t id)
{
    return (id >= 0 && size_t(id) < s_motionGrids.size()) ? s_motionGrids[size_t(id)].get() : nullptr;
}

// The cell range [h0, h1] x [v0, v1] a box covers, clipped; false when none.
bool GridCellRange(const MotionGrid* g, float x1, float y1, float x2, float y2, int32_t* h0, int32_t* v0, int32_t* h1,
                   int32_t* v1)
{
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return false;
    const double a = std::floor((std::fmin(x1, x2) - g->left) / g->cellWidth);
    const double b = std::floor((std::fmax(x1, x2) - g->left) / g->cellWidth);
    const double c = std::floor((std::fmin(y1, y2) - g->top) / g->cellHeight);
    const double d = std::floor((std::fmax(y1, y2) - g->top) / g->cellHeight);
    if (b < 0 || d < 0 || a >= g->hcells || c >= g->vcells) return false;
    *h0 = a < 0 ? 0 : int32_t(a);
    *h1 = b >= g->hcells ? g->hcells - 1 : int32_t(b);
    *v0 = c < 0 ? 0 : int32_t(c);
    *v1 = d >= g->vcells ? g->vcells - 1 : int32_t(d);
    return true;
}

void GridFillRectangle(int32_t id, float x1, float y1, float x2, float y2, int32_t value)
{
    MotionGrid* g = GridOf(id);
    int32_t h0, v0, h1, v1;
    if (!g || !GridCellRange(g, x1, y1, x2, y2, &h0, &v0, &h1, &v1)) return;
    for (int32_t v = v0; v <= v1; ++v)
        for (int32_t h = h0; h <= h1; ++h) *g->At(h, v) = value;
}

// The cell of a position, or false.
bool GridCellOf(const MotionGrid* g, float x, float y, int32_t* h, int32_t* v)
{
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    const double a = std::floor((x - g->left) / g->cellWidth), b = std::floor((y - g->top) / g->cellHeight);
    if (a < 0 || b < 0 || a >= g->hcells || b >= g->vcells) return false;
    *h = int32_t(a);
    *v = int32_t(b);
    return true;
}

// The free test of the planners: with all, no instance of the target would
// be met (the target -3 with all false: no solid instance).
bool PlannerFree(CInstance* inst, float x, float y, int32_t target, bool all)
{
    if (all) return inst->PlaceEmpty(x, y, target);
    return inst->PlaceFree(x, y);
}

float PlannerDirection(float dx, float dy)
{
    float d = std::atan2(-dy, dx) * 180.0f / kMotionPi;
    if (d < 0) d += 360.0f;
    return d;
}

// One potential-field step (the position changes); true when the goal was reached.
bool PotentialStepOnce(CInstance* inst, float gx, float gy, float speed, int32_t target, bool all)
{
    const float dx = gx - inst->x, dy = gy - inst->y;
    const float dist = std::sqrt(dx * dx + dy * dy);
    if (!(dist > speed)) {
        if (dist <= speed && PlannerFree(inst, gx, gy, target, all)) inst->SetPosition(gx, gy);
        return dist <= speed;
    }
    const float goalDir = PlannerDirection(dx, dy);
    const float step = s_potential.rotationStep > 0 ? s_potential.rotationStep : 10;
    for (float turn = 0; turn <= 180; turn += step) {
        for (int side = 0; side < (turn == 0 ? 1 : 2); ++side) {
            const float dir = goalDir + (side ? -turn : turn);
            const float r = dir * kMotionPi / 180.0f;
            const float ux = std::cos(r), uy = -std::sin(r);
            const float ax = inst->x + ux * speed * s_potential.ahead, ay = inst->y + uy * speed * s_potential.ahead;
            if (!PlannerFree(inst, ax, ay, target, all)) continue;
            const float nx = inst->x + ux * speed, ny = inst->y + uy * speed;
            if (!PlannerFree(inst, nx, ny, target, all)) continue;
            // Limit the turn per step to the maximum rotation.
            float d = dir - inst->direction;
            while (d > 180) d -= 360;
            while (d < -180) d += 360;
            if (std::fabs(d) > s_potential.maxRotation && !s_potential.onSpot) {
                const float limited = inst->direction + (d > 0 ? s_potential.maxRotation : -s_potential.maxRotation);
                const float lr = limited * kMotionPi / 180.0f;
                const float lx = inst->x + std::cos(lr) * speed, ly = inst->y - std::sin(lr) * speed;
                if (PlannerFree(inst, lx, ly, target, all)) {
                    inst->SetDirection(limited);
                    inst->SetPosition(lx, ly);
                }
                return false;
            }
            inst->SetDirection(dir);
            inst->SetPosition(nx, ny);
            return false;
        }
    }
    if (s_potential.onSpot) inst->SetDirection(inst->direction + s_potential.maxRotation);
    return false;
}

// Keeps the instance's position and motion across a planning simulation.
struct PlannerSaved {
    CInstance* inst;
    float x, y, direction, speed;
    explicit PlannerSaved(CInstance* i) : inst(i), x(i->x), y(i->y), direction(i->direction), speed(i->speed) {}
    ~PlannerSaved()
    {
        inst->SetPosition(x, y);
        inst->direction = direction;
        inst->speed = speed;
        inst->UpdateHVSpeed();
    }
    PlannerSaved(const PlannerSaved&) = delete;
    PlannerSaved& operator=(const PlannerSaved&) = delete;
};

} // namespace

// ---- grids ----------------------------------------------------------------------------------------

int32_t MotionGrid_Create(float left, float top, int32_t hcells, int32_t vcells, float cellWidth, float cellHeight)
{
    if (hcells <= 0 || vcells <= 0 || !(cellWidth > 0) || !(cellHeight > 0) || !std::isfinite(cellWidth) ||
        !std::isfinite(cellHeight) || !std::isfinite(left) || !std::isfinite(top) ||
        int64_t(hcells) * vcells > kMotionGridMaxCells)
        return -1;
    auto g = std::make_unique<MotionGrid>(MotionGrid{left, top, cellWidth, cellHeight, hcells, vcells, {}});
    g->cells.resize(size_t(hcells) * size_t(vcells), 0);
    for (size_t i = 0; i < s_motionGrids.size(); ++i)
        if (!s_motionGrids[i]) {
            s_motionGrids[i] = std::move(g);
            return int32_t(i);
        }
    s_motionGrids.push_back(std::move(g));
    return int32_t(s_motionGrids.size() - 1);
}

bool MotionGrid_Exists(int32_t grid)
{
    return GridOf(grid) != nullptr;
}

void MotionGrid_Destroy(int32_t grid)
{
    if (GridOf(grid)) s_motionGrids[size_t(grid)].reset();
}

void MotionGrid_FreeAll()
{
    s_motionGrids.clear();
}

void MotionGrid_ClearAll(int32_t grid)
{
    if (MotionGrid* g = GridOf(grid))
        for (int32_t& c : g->cells) c = 0;
}

void MotionGrid_Draw(int32_t)
{
    // Drawing waits for the renderer.
}

void MotionGrid_AddCell(int32_t grid, int32_t h, int32_t v)
{
    if (MotionGrid* g = GridOf(grid))
        if (int32_t* c = g->At(h, v)) *c = -1;
}

void MotionGrid_ClearCell(int32_t grid, int32_t h, int32_t v)
{
    if (MotionGrid* g = GridOf(grid))
        if (int32_t* c = g->At(h, v)) *c = 0;
}

int32_t MotionGrid_GetCell(int32_t grid, int32_t h, int32_t v)
{
    MotionGrid* g = GridOf(grid);
    const int32_t* c = g ? g->At(h, v) : nullptr;
    return c ? *c : -1;
}

void MotionGrid_AddRectangle(int32_t grid, float x1, float y1, float x2, float y2)
{
    GridFillRectangle(grid, x1, y1, x2, y2, -1);
}

void MotionGrid_ClearRectangle(int32_t grid, float x1, float y1, float x2, float y2)
{
    GridFillRectangle(grid, x1, y1, x2, y2, 0);
}

void MotionGrid_AddInstance(int32_t grid, CInstance* inst, bool precise)
{
    MotionGrid* g = GridOf(grid);
    if (!g || !inst) return;
    inst->EnsureBoundingBox(true);
    if (CollisionShape_BoxIsEmpty(inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom)) return;
    int32_t h0, v0, h1, v1;
    if (!GridCellRange(g, inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom, &h0, &v0, &h1, &v1))
        return;
    for (int32_t v = v0; v <= v1; ++v)
        for (int32_t h = h0; h <= h1; ++h) {
            if (precise) {
                const float cl = g->left + h * g->cellWidth, ct = g->top + v * g->cellHeight;
                if (!inst->CollisionRectangle(cl, ct, cl + g->cellWidth - 1, ct + g->cellHeight - 1, true)) continue;
            }
            *g->At(h, v) = -1;
        }
}

bool MotionGrid_Path(int32_t grid, CPath* path, float xstart, float ystart, float xgoal, float ygoal,
                     bool allowDiagonal)
{
    MotionGrid* g = GridOf(grid);
    if (!g || !path) return false;
    int32_t sh, sv, gh, gv;
    if (!GridCellOf(g, xstart, ystart, &sh, &sv) || !GridCellOf(g, xgoal, ygoal, &gh, &gv)) return false;
    if (*g->At(sh, sv) != 0 || *g->At(gh, gv) != 0) return false;
    // Breadth-first search over free cells (diagonals only past two free sides):
    // every step counts one, so the first arrival is a shortest way.
    const size_t n = g->cells.size();
    ManagedVector<int32_t> from;
    from.resize(n, -1);
    ManagedVector<int32_t> queue;
    queue.reserve(64);
    const int32_t start = sv * g->hcells + sh, goal = gv * g->hcells + gh;
    from[size_t(start)] = start;
    queue.push_back(start);
    static const int32_t kSteps[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    for (size_t head = 0; head < queue.size() && from[size_t(goal)] < 0; ++head) {
        const int32_t cell = queue[head], ch = cell % g->hcells, cv = cell / g->hcells;
        for (int32_t k = 0; k < (allowDiagonal ? 8 : 4); ++k) {
            const int32_t nh = ch + kSteps[k][0], nv = cv + kSteps[k][1];
            const int32_t* c = g->At(nh, nv);
            if (!c || *c != 0) continue;
            if (k >= 4 && (*g->At(nh, cv) != 0 || *g->At(ch, nv) != 0)) continue;
            const int32_t next = nv * g->hcells + nh;
            if (from[size_t(next)] >= 0) continue;
            from[size_t(next)] = cell;
            queue.push_back(next);
        }
    }
    if (from[size_t(goal)] < 0) return false;
    ManagedVector<int32_t> way;
    for (int32_t c = goal; c != start; c = from[size_t(c)]) way.push_back(c);
    path->Clear();
    path->AddPoint(xstart, ystart, 100);
    for (size_t i = way.size(); i-- > 1;) {
        const int32_t c = way[i];
        path->AddPoint(g->left + (float(c % g->hcells) + 0.5f) * g->cellWidth,
                       g->top + (float(c / g->hcells) + 0.5f) * g->cellHeight, 100);
    }
    path->AddPoint(xgoal, ygoal, 100);
    return true;
}

void MotionGrid_ToDsGrid(int32_t grid, int32_t dsGrid)
{
    MotionGrid* g = GridOf(grid);
    if (!g) return;
    DsLock lock;
    int32_t length = 0;
    void** table = DS_GetGridTable(&length);
    if (dsGrid < 0 || dsGrid >= length || !table[dsGrid]) return;
    auto* target = static_cast<CDS_Grid*>(table[dsGrid]);
    for (int32_t v = 0; v < g->vcells; ++v)
        for (int32_t h = 0; h < g->hcells; ++h)
            if (target->InBounds(h, v)) RValue_AssignReal(target->Cell(h, v), *g->At(h, v));
}

void Motion_PotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot)
{
    s_potential.maxRotation = maxRotation > 1 ? maxRotation : 1;
    s_potential.rotationStep = rotationStep > 1 ? rotationStep : 1;
    s_potential.ahead = ahead > 1 ? ahead : 1;
    s_potential.onSpot = onSpot;
}

// ---- planners -------------------------------------------------------------------------------------

bool CInstance::LinearStep(float gx, float gy, float stepSize, int32_t target, bool all)
{
    const float dx = gx - x, dy = gy - y;
    const float dist = std::sqrt(dx * dx + dy * dy);
    if (!std::isfinite(dist) || !std::isfinite(stepSize)) return false;
    if (dist <= stepSize) {
        if (!PlannerFree(this, gx, gy, target, all)) return false;
        SetPosition(gx, gy);
        return true;
    }
    const float nx = x + dx / dist * stepSize, ny = y + dy / dist * stepSize;
    SetDirection(PlannerDirection(dx, dy));
    if (PlannerFree(this, nx, ny, target, all)) SetPosition(nx, ny);
    return false;
}

bool CInstance::PotentialStep(float gx, float gy, float stepSize, int32_t target, bool all)
{
    if (!std::isfinite(gx) || !std::isfinite(gy) || !std::isfinite(stepSize)) return false;
    return PotentialStepOnce(this, gx, gy, stepSize, target, all);
}

bool CInstance::LinearPath(CPath* path, float gx, float gy, float stepSize, int32_t target, bool all)
{
    if (!path || !(stepSize > 0) || !std::isfinite(gx) || !std::isfinite(gy)) return false;
    PlannerSaved saved(this);
    const float dx = gx - x, dy = gy - y;
    const float dist = std::sqrt(dx * dx + dy * dy);
    const int32_t steps = int32_t(std::fmin(std::ceil(dist / stepSize), 100000.0f));
    for (int32_t i = 1; i <= steps; ++i) {
        const float t = i == steps ? 1.0f : float(i) * stepSize / dist;
        if (!PlannerFree(this, saved.x + dx * t, saved.y + dy * t, target, all)) return false;
    }
    path->Clear();
    path->AddPoint(saved.x, saved.y, 100);
    path->AddPoint(gx, gy, 100);
    return true;
}

bool CInstance::PotentialPath(CPath* path, float gx, float gy, float stepSize, float factor, int32_t target,
                              bool all)
{
    if (!path || !(stepSize > 0) || !std::isfinite(gx) || !std::isfinite(gy) || !std::isfinite(factor)) return false;
    PlannerSaved saved(this);
    const float dx = gx - x, dy = gy - y;
    const float limit = std::fmin(std::fmax(factor, 1.0f) * std::sqrt(dx * dx + dy * dy) / stepSize, 100000.0f);
    ManagedVector<PathPoint> points;
    points.push_back(PathPoint{x, y, 100});
    bool reached = false;
    for (int32_t i = 0; i <= int32_t(limit) && !reached; ++i) {
        reached = PotentialStepOnce(this, gx, gy, stepSize, target, all);
        points.push_back(PathPoint{x, y, 100});
    }
    if (!reached) return false;
    path->Clear();
    for (const PathPoint& p : points) path->AddPoint(p.x, p.y, p.speed);
    return true;
}

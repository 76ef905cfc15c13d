/*
 * Keeps grids of free and blocked room cells in a table indexed by id, and searches them for
 * routes. Edits from single cells, rectangles, instances and ds_grids all end up in a grid's cell
 * array, and the public functions look the grid up again from its id on every call. A search
 * writes its distances into that same array: Grid_FindPath checks both ends, Wave spreads outward
 * through the shared queue, and BuildRoute walks the distances back from the goal to fill the
 * path. Grid_FindPath must then wipe the distances, because the next search takes a nonzero cell
 * as blocked or already reached.
 */
#include "runner/motion_grid.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "builtins/callback.h"
#include "builtins/ds_grid.h"
#include "builtins/ds_registry.h"
#include "core/error.h"
#include "core/managed_vector.h"
#include "core/memory.h"
#include "runner/path.h"
#include "world/collision_shape.h"
#include "world/drawing_service.h"
#include "world/instance.h"
#include "world/sprites.h"

namespace
{

// Cells are stored column after column: with 3 rows, cell (2, 1) is element 2 * 3 + 1 = 7.
// Grid_Create initialises the fields by position, so their order matters.
struct CGrid {
    HV_MEMORY_MANAGED;
    int32_t left, top, cellWidth, cellHeight, columns, rows;
    ManagedVector<int32_t> cells;

    bool Inside(int64_t h, int64_t v) const { return h >= 0 && v >= 0 && h < columns && v < rows; }
    // Does no bounds check; callers test Inside or clamp their indices first, while Value is the
    // checked read.
    int32_t& At(int32_t h, int32_t v) { return cells[size_t(h) * size_t(rows) + size_t(v)]; }
    // The cell's value, -1 outside the grid.
    int32_t Value(int32_t h, int32_t v) const
    {
        return Inside(h, v) ? cells[size_t(h) * size_t(rows) + size_t(v)] : -1;
    }
    // The column or row of a room coordinate (truncating toward zero; outside: any index the grid lacks).
    int64_t Column(int32_t x) const { return (int64_t(x) - left) / cellWidth; }
    // The subtraction is done in 64 bits so that distant coordinates cannot overflow. With top 0
    // and cellHeight 16, y = -5 gives row 0 and y = -16 gives row -1.
    int64_t Row(int32_t y) const { return (int64_t(y) - top) / cellHeight; }
};

// A grid's id is its index here. Destroyed grids leave a null slot, so the other ids stay valid.
ManagedVector<std::unique_ptr<CGrid>> s_grids;

CGrid* GridOf(int32_t id)
{
    return (id >= 0 && size_t(id) < s_grids.size()) ? s_grids[size_t(id)].get() : nullptr;
}

// The ring of cell indices the wave runs on, shared by every grid; its
// capacity is a power of two and one slot always stays empty.
struct SearchQueue {
    ManagedVector<int32_t> ring;
    size_t head = 0, tail = 0;

    void Reset() { head = tail = 0; }
    bool Empty() const { return head == tail; }
    // Grows before writing when only one slot is left, since a completely full ring would have
    // head == tail and look empty. The first 4096 slots therefore hold 4095 cells.
    void Push(int32_t cell)
    {
        if (ring.empty()) ring.resize(4096);
        if (((tail + 1) & (ring.size() - 1)) == head) Grow();
        ring[tail] = cell;
        tail = (tail + 1) & (ring.size() - 1);
    }
    // Does not check for an empty ring; Wave tests Empty before each call.
    int32_t Pop()
    {
        const int32_t cell = ring[head];
        head = (head + 1) & (ring.size() - 1);
        return cell;
    }
    // Doubles, the queued entries oldest first at the start.
    void Grow()
    {
        // The mask undoes the unsigned wrap when tail lies before head: with n = 8, head = 6 and
        // tail = 1, count is (1 - 6) & 7 = 3, for slots 6, 7 and 0.
        const size_t n = ring.size(), count = (tail - head) & (n - 1);
        ManagedVector<int32_t> grown(n * 2);
        for (size_t i = 0; i < count; ++i) grown[i] = ring[(head + i) & (n - 1)];
        ring.swap(grown);
        head = 0;
        tail = count;
    }
};
SearchQueue s_queue;

// A float cell coordinate truncated toward zero, clamped into [lo, hi]
// (NaN reads as lo).
int32_t TruncClamp(float v, int32_t lo, int32_t hi)
{
    // The negated comparison is also true for NaN, which the cast further down could not convert.
    if (!(v > float(lo))) return lo;
    // Comparing as float first keeps values beyond the int32_t range away from the cast.
    if (v >= float(hi)) return hi;
    return std::clamp(int32_t(std::trunc(v)), lo, hi);
}

// Neighbour steps: left, right, up, down, then diagonals.
struct Step {
    int32_t dh, dv;
};
// The walk back tries the diagonals as down-left, down-right, up-left, up-right.
constexpr Step kWalkSteps[8] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};

// The route from the reached goal back to the start into the path.
bool BuildRoute(CGrid& g, CPath& path, int32_t hs, int32_t vs, int32_t hg, int32_t vg, bool diagonal, int32_t xs,
                int32_t ys, int32_t xg, int32_t yg)
{
    // The old points are dropped only here, after the wave has reached the goal, so a failed
    // search leaves the path as it was.
    path.ClearPoints();
    path.SetKind(PATH_KIND_STRAIGHT);
    path.SetClosed(false);
    path.AddPoint(float(xg), float(yg), 100);
    int32_t h = hg, v = vg;
    // Each move lowers the value by one, so the walk ends at the start (1).
    while (h != hs || v != vs) {
        // From a goal holding 5 the walk looks for neighbours holding 4, 3, 2 and then 1.
        const int32_t want = g.At(h, v) - 1;
        bool moved = false;
        for (int32_t k = 0; k < (diagonal ? 8 : 4) && !moved; ++k) {
            const int32_t nh = h + kWalkSteps[k].dh, nv = v + kWalkSteps[k].dv;
            // A want of 0 would match cells the wave never reached, and -1 would match blocked or
            // outside cells, so neither may be followed.
            if (g.Value(nh, nv) != want || want <= 0) continue;
            // A diagonal may not cut a blocked corner: both cells beside it must be inside the
            // grid and not blocked.
            if (k >= 4 && (g.Value(nh, v) == -1 || g.Value(h, nv) == -1)) continue;
            h = nh, v = nv;
            moved = true;
        }
        if (!moved) return false;
        // The start cell's centre is left out because the exact start point is added after the
        // loop. When start and goal share a cell, the path is just those two points.
        if (h != hs || v != vs) {
            const double cx = double(g.left) + double(h) * g.cellWidth + g.cellWidth * 0.5;
            const double cy = double(g.top) + double(v) * g.cellHeight + g.cellHeight * 0.5;
            path.AddPoint(float(cx), float(cy), 100);
        }
    }
    path.AddPoint(float(xs), float(ys), 100);
    // Points were gathered from goal to start; the path has to run the other way.
    path.Reverse();
    return true;
}

// Runs the wave from the start cell; true when it reached the goal (the
// route then built). The cells keep their distances for the caller to clear.
bool Wave(CGrid& g, CPath& path, int32_t hs, int32_t vs, int32_t hg, int32_t vg, bool diagonal, int32_t xs,
          int32_t ys, int32_t xg, int32_t yg)
{
    const int32_t rows = g.rows, columns = g.columns, goal = hg * rows + vg;
    // This pointer stays valid because nothing resizes the cells during a search.
    int32_t* cells = g.cells.data();
    // The start counts from 1, not 0, so that it does not look free and get entered again.
    cells[hs * rows + vs] = 1;
    // A search that ended at its goal can leave cells queued, and their indices mean nothing to
    // the next one.
    s_queue.Reset();
    s_queue.Push(hs * rows + vs);
    // A neighbour's index, or -1 outside the grid.
    auto at = [&](int32_t h, int32_t v) { return h >= 0 && v >= 0 && h < columns && v < rows ? h * rows + v : -1; };
    auto value = [&](int32_t i) { return i < 0 ? -1 : cells[i]; };
    while (!s_queue.Empty()) {
        const int32_t b = s_queue.Pop();
        // The queue is first in, first out, so cells come out in order of distance and the goal's
        // own distance is already set here.
        if (b == goal) return BuildRoute(g, path, hs, vs, hg, vg, diagonal, xs, ys, xg, yg);
        const int32_t h = b / rows, v = b - h * rows;
        const int32_t d = cells[b] + 1;
        const int32_t left = at(h - 1, v), right = at(h + 1, v), up = at(h, v - 1), down = at(h, v + 1);
        // The straight neighbours as they were when b was popped: a diagonal
        // needs both beside it free and not yet reached.
        const bool leftFree = value(left) == 0, rightFree = value(right) == 0;
        const bool upFree = value(up) == 0, downFree = value(down) == 0;
        // A cell is marked when queued, not when popped, so it cannot be queued twice in one
        // search.
        auto reach = [&](int32_t i) {
            cells[i] = d;
            s_queue.Push(i);
        };
        if (leftFree) reach(left);
        if (rightFree) reach(right);
        if (upFree) reach(up);
        if (downFree) reach(down);
        if (!diagonal) continue;
        // Down-left, up-left, down-right, up-right.
        if (leftFree && downFree && cells[b - rows + 1] == 0) reach(b - rows + 1);
        // No bounds check is needed: if the cells to the left and above are inside the grid, so is
        // this one. With 5 rows, b = 12 is cell (2, 2) and 12 - 5 - 1 = 6 is cell (1, 1).
        if (leftFree && upFree && cells[b - rows - 1] == 0) reach(b - rows - 1);
        if (rightFree && downFree && cells[b + rows + 1] == 0) reach(b + rows + 1);
        if (rightFree && upFree && cells[b + rows - 1] == 0) reach(b + rows - 1);
    }
    return false;
}

} // namespace

int32_t Grid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight)
{
    // Positive cell sizes keep Column and Row from dividing by zero. The count is multiplied in 64
    // bits because 65536 * 65536 would wrap in 32.
    if (columns <= 0 || rows <= 0 || cellWidth <= 0 || cellHeight <= 0 ||
        int64_t(columns) * rows > kMotionGridMaxCells)
        return -1;
    auto g = std::make_unique<CGrid>(CGrid{left, top, cellWidth, cellHeight, columns, rows, {}});
    g->cells.resize(size_t(columns) * size_t(rows), 0);
    // The lowest empty slot is reused, so a destroyed grid's id may later name a different grid.
    for (size_t i = 0; i < s_grids.size(); ++i)
        if (!s_grids[i]) {
            s_grids[i] = std::move(g);
            return int32_t(i);
        }
    s_grids.push_back(std::move(g));
    return int32_t(s_grids.size() - 1);
}

bool Grid_Exists(int32_t id)
{
    return GridOf(id) != nullptr;
}

void Grid_Destroy(int32_t id)
{
    if (GridOf(id)) s_grids[size_t(id)].reset();
}

void Grid_FreeAll()
{
    // Swapping with an empty vector also releases the table's storage, and ids start from 0 again.
    ManagedVector<std::unique_ptr<CGrid>>().swap(s_grids);
}

int32_t Grid_Stats(int32_t* maxIndex, int32_t* allocated)
{
    int32_t count = 0, highest = -1;
    // With grids 0 and 2 alive and slot 1 empty, the result is 2, the highest id 2 and the length
    // 3.
    for (size_t i = 0; i < s_grids.size(); ++i)
        if (s_grids[i]) ++count, highest = int32_t(i);
    *maxIndex = highest;
    *allocated = int32_t(s_grids.size());
    return count;
}

void Grid_ClearAll(int32_t id)
{
    if (CGrid* g = GridOf(id)) std::fill(g->cells.begin(), g->cells.end(), 0);
}

void Grid_SetCell(int32_t id, int32_t h, int32_t v, int32_t value)
{
    CGrid* g = GridOf(id);
    // The value is stored as given. A positive one would look like a search distance and be reset
    // to 0 by the next wave.
    if (g && g->Inside(h, v)) g->At(h, v) = value;
}

int32_t Grid_GetCell(int32_t id, int32_t h, int32_t v)
{
    const CGrid* g = GridOf(id);
    return g ? g->Value(h, v) : -1;
}

void Grid_SetRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value)
{
    CGrid* g = GridOf(id);
    if (!g) return;
    // Both ends are clamped to the grid. With left 0, cells 16 wide and 4 columns, x from 20 to
    // 100 gives columns 1 to 6, cut to 1 to 3. A rectangle past the right edge leaves hmin above
    // hmax, so nothing is written.
    const int64_t hmin = std::max<int64_t>(g->Column(std::min(x1, x2)), 0);
    const int64_t hmax = std::min<int64_t>(g->Column(std::max(x1, x2)), g->columns - 1);
    const int64_t vmin = std::max<int64_t>(g->Row(std::min(y1, y2)), 0);
    const int64_t vmax = std::min<int64_t>(g->Row(std::max(y1, y2)), g->rows - 1);
    for (int64_t h = hmin; h <= hmax; ++h)
        for (int64_t v = vmin; v <= vmax; ++v) g->At(int32_t(h), int32_t(v)) = value;
}

void Grid_MarkInstance(int32_t id, CInstance* inst, bool precise)
{
    CGrid* g = GridOf(id);
    if (!g || !inst) return;
    // Shrinks the box slightly so that one ending exactly on a cell edge does not block the next
    // cell: a right side of 64 with cells 32 wide gives column 1, but column 2 in compatibility
    // mode.
    const float e = g_CollisionCompatMode ? 0.0f : 0.0001f;
    // Has to come before the bbox fields are read below.
    inst->EnsureBoundingBox(true);
    const float cw = float(g->cellWidth), ch = float(g->cellHeight);
    const float left = float(g->left), top = float(g->top);
    // A box outside the grid's left or top edge clamps into column or row 0,
    // one past its far edge into the last: the loops then run over nothing.
    const int32_t hmin = TruncClamp((e + inst->bbox_left - left) / cw, 0, g->columns);
    // The lower limit is -1, not 0 as for hmin, so a box a full cell or more to the left gives the
    // empty range 0 to -1.
    const int32_t hmax = TruncClamp((inst->bbox_right - e - left) / cw, -1, g->columns - 1);
    const int32_t vmin = TruncClamp((e + inst->bbox_top - top) / ch, 0, g->rows);
    const int32_t vmax = TruncClamp((inst->bbox_bottom - e - top) / ch, -1, g->rows - 1);
    const CSprite* sprite = Sprite_FromIndex(inst->sprite_index);
    // Even without precise, the shape is tested when the instance sets no mask of its own and its
    // sprite has collisionKind 2.
    const bool exact = precise || (inst->mask_index < 0 && sprite && sprite->collisionKind == 2);
    for (int32_t h = hmin; h <= hmax; ++h)
        for (int32_t v = vmin; v <= vmax; ++v) {
            int32_t& cell = g->At(h, v);
            if (!exact) {
                cell = -1;
                continue;
            }
            // Marking only ever blocks, so a cell that is already blocked can skip the costlier
            // shape test.
            if (cell < 0) continue;
            const float cl = left + float(h) * cw, ct = top + float(v) * ch;
            // The far edges are one less than the cell size, so a 32-wide cell at 0 is tested from
            // 0 to 31.
            if (inst->CollisionRectangle(cl, ct, cl + cw - 1, ct + ch - 1, true)) cell = -1;
        }
}

bool Grid_FindPath(int32_t id, CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
                   bool allowDiagonal)
{
    CGrid* g = GridOf(id);
    if (!g || !path) return false;
    const int64_t hs = g->Column(xstart), vs = g->Row(ystart), hg = g->Column(xgoal), vg = g->Row(ygoal);
    // Checked while the indices are still 64-bit, before they are narrowed to int32_t.
    if (!g->Inside(hs, vs) || !g->Inside(hg, vg)) return false;
    // A blocked end must stop here: Wave would overwrite the start's -1 with 1, and the cleanup
    // below would then turn it into a free cell.
    if (g->Value(int32_t(hs), int32_t(vs)) == -1 || g->Value(int32_t(hg), int32_t(vg)) == -1) return false;
    const bool found = Wave(*g, *path, int32_t(hs), int32_t(vs), int32_t(hg), int32_t(vg), allowDiagonal, xstart,
                            ystart, xgoal, ygoal);
    // Runs whether or not a route was found; blocked cells are negative and keep their value.
    for (int32_t& c : g->cells)
        if (c > 0) c = 0;
    return found;
}

void Grid_Draw(int32_t id)
{
    const CGrid* g = GridOf(id);
    if (!g) return;
    const DrawingService& draw = DrawingService_Get();
    for (int32_t h = 0; h < g->columns; ++h)
        for (int32_t v = 0; v < g->rows; ++v) {
            // The sums are made in 64 bits and converted to float only at the end.
            const float x1 = float(int64_t(g->left) + int64_t(h) * g->cellWidth);
            const float y1 = float(int64_t(g->top) + int64_t(v) * g->cellHeight);
            const float x2 = float(int64_t(g->left) + int64_t(h + 1) * g->cellWidth);
            const float y2 = float(int64_t(g->top) + int64_t(v + 1) * g->cellHeight);
            const uint32_t c = g->Value(h, v) < 0 ? 255u : 32768u;
            draw.rectangleColour(x1, y1, x2, y2, c, c, c, c);
        }
}

namespace
{

// The ds_grid of an index under the held lock, or null.
CDS_Grid* DsGridOf(int32_t index)
{
    int32_t length = 0;
    void** table = DS_GetGridTable(&length);
    return index >= 0 && index < length ? static_cast<CDS_Grid*>(table[index]) : nullptr;
}

} // namespace

void Grid_FromDsGrid(int32_t id, int32_t dsGrid, const RValue* function, CInstance* self, CInstance* other)
{
    {
        // The lock covers only these checks and is released before any callback runs.
        DsLock lock;
        const CGrid* g = GridOf(id);
        const CDS_Grid* ds = DsGridOf(dsGrid);
        if (!g || !ds) {
            Runtime_ReportError("ds_grid_to_mp_grid :: Invalid source or destination grid");
            return;
        }
        if (ds->Width() != g->columns || ds->Height() != g->rows) {
            Runtime_ReportError("ds_grid_to_mp_grid :: Error, grid sizes do not match");
            return;
        }
    }
    // Copied because a callback may destroy the grid while the loops run.
    const int32_t width = GridOf(id)->columns, height = GridOf(id)->rows;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            HeldValues<3> call;
            {
                // Held just long enough to copy the value, so the callback runs without this lock.
                DsLock lock;
                const CDS_Grid* ds = DsGridOf(dsGrid);
                // The function may have freed or resized either grid: stop there.
                if (!ds || !ds->InBounds(x, y)) return;
                RValue_CopyConstruct(&call[0], ds->Cell(x, y));
            }
            bool blocked;
            if (function) {
                RValue_InitReal(&call[1], x);
                RValue_InitReal(&call[2], y);
                HeldValue answer;
                Builtins_CallCallback(self, other, function, answer.get(), 3, call.get());
                blocked = RValue_AsBool(answer.get());
            } else {
                const double n = RValue_AsReal(&call[0]);
                // Without a function, NaN blocks the cell as any nonzero number does.
                blocked = n != 0 || std::isnan(n);
            }
            // Looked up again because the callback may have destroyed or replaced the grid.
            // Stopping here keeps the cells already written.
            CGrid* g = GridOf(id);
            if (!g || !g->Inside(x, y)) return;
            g->At(x, y) = blocked ? -1 : 0;
        }
}

void Grid_ToDsGrid(int32_t id, int32_t dsGrid)
{
    // No callback runs here, so one lock can cover the checks and the whole copy.
    DsLock lock;
    CGrid* g = GridOf(id);
    CDS_Grid* ds = DsGridOf(dsGrid);
    if (!g || !ds) {
        Runtime_ReportError("Invalid source or destination grid");
        return;
    }
    if (ds->Width() != g->columns || ds->Height() != g->rows) {
        Runtime_ReportError("Error, grid sizes do not match (mp_grid_to_ds_grid) ");
        return;
    }
    for (int32_t y = 0; y < g->rows; ++y)
        for (int32_t x = 0; x < g->columns; ++x) RValue_AssignReal(ds->Cell(x, y), g->At(x, y));
}

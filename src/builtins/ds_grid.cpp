/*
 * Implements the ds_grid builtins over CDS_Grid. A typical builtin pads its arguments, resolves
 * the grid from the first one, then touches one cell or walks a rectangle or disk with a callback;
 * when no grid is found it returns and leaves its result alone. Set, add and multiply, for a cell,
 * a shape or a grid-to-grid copy, all meet in ApplyOp, which decides by the kinds of both values.
 * Sorting hands its settings to the comparison through file globals. DS_GridRegister installs the
 * forms with messages, so it has to run before DS_SwitchGridRoutines replaces two of them.
 */
#include "builtins/ds_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builtins/argpad.h"
#include "builtins/ds_registry.h"
#include "builtins/ds_text.h"
#include "builtins/random.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "platform/console.h"

namespace {

// Release mode drops the out-of-bounds messages and the mixed-kind warnings.
bool g_GridReleaseMode = false;

// For raw cells fresh from the allocator: the value is initialised, not assigned, so nothing old
// is released. A cell that still owns something must be freed first.
void SetRealZero(RValue* v)
{
    v->flags = 0;
    RValue_InitReal(v, 0.0);
}

} // namespace

// ---- the grid -----------------------------------------------------------------------------

CDS_Grid::~CDS_Grid() { Release(); }

bool CDS_Grid::SizeAllowed(int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0)
        return true;
    // Widened before multiplying: 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits and pass
    // the cap.
    const int64_t cells = static_cast<int64_t>(w) * h;
    // Within the cap, a block the system cannot give is refused at once too.
    return cells <= kMaxCells && MemoryManager::CanProvide(sizeof(RValue) * static_cast<uint64_t>(cells));
}

void CDS_Grid::Release()
{
    // CellCount depends on m_cells and both sides, so the values are freed before any of these is
    // cleared. After that the count is 0, and a second pass over the cells visits none.
    for (int64_t i = 0; i < CellCount(); ++i)
        RValue_Free(&m_cells[i]);
    MEM_FREE(m_cells);
    m_cells = nullptr;
    m_width = m_height = 0;
    DS_ProxyDetach(m_proxy);
}

void CDS_Grid::NeedProxy(const RValue* value) { DS_ProxyNeed(m_proxy, DS_KIND_GRID, this, value); }

// Contents are lost even when the new size is refused. A side of 0 or less is kept as given
// without cells, so SetSize(0, 5) leaves height 5; a size over the limit leaves 0 x 0.
void CDS_Grid::SetSize(int32_t w, int32_t h)
{
    // The values must go before the block is resized: shrinking would drop the tail with its
    // references, and the loop at the end overwrites cells without releasing them.
    for (int64_t i = 0; i < CellCount(); ++i)
        RValue_Free(&m_cells[i]);
    if (w <= 0 || h <= 0 || !SizeAllowed(w, h)) {
        MEM_FREE(m_cells);
        m_cells = nullptr;
        m_width = SizeAllowed(w, h) ? w : 0;
        m_height = SizeAllowed(w, h) ? h : 0;
        return;
    }
    const int64_t n = static_cast<int64_t>(w) * h;
    m_cells = static_cast<RValue*>(MEM_REALLOC(m_cells, sizeof(RValue) * static_cast<uint64_t>(n)));
    if (!m_cells) {
        m_width = m_height = 0;
        return;
    }
    m_width = w;
    m_height = h;
    for (int64_t i = 0; i < n; ++i)
        SetRealZero(&m_cells[i]);
}

// Keeps the cells that lie in both the old and the new size and fills the rest with the real 0.
void CDS_Grid::Resize(int32_t w, int32_t h)
{
    RValue* old = m_cells;
    const int32_t ow = m_width, oh = m_height;
    const int64_t oldCount = CellCount();
    // Hiding the old block from SetSize stops it from releasing the values that are still to be
    // copied, and makes it allocate a second block.
    m_cells = nullptr;
    m_width = m_height = 0;
    SetSize(w, h);
    if (m_cells && old)
        for (int32_t x = 0; x < ow && x < m_width; ++x)
            for (int32_t y = 0; y < oh && y < m_height; ++y)
                RValue_Assign(Cell(x, y), old + x + static_cast<int64_t>(y) * ow);
    DS_StoredBulk(m_proxy);
    // Runs after the copies, and also when the new grid has no cells, because this function now
    // holds the only pointer to the old block.
    for (int64_t i = 0; i < oldCount; ++i)
        RValue_Free(&old[i]);
    MEM_FREE(old);
}

void CDS_Grid::Assign(const CDS_Grid* src)
{
    // Copying a grid onto itself has to stop here, since SetSize would release the cells before
    // they are read.
    if (src == this || !src)
        return;
    SetSize(src->m_width, src->m_height);
    if (!m_proxy && src->m_proxy)
        m_proxy = DS_ProxyMake(DS_KIND_GRID, this);
    // Both counts bound the loop: if the block could not be allocated, this grid has no cells and
    // nothing is copied.
    for (int64_t i = 0; i < CellCount() && i < src->CellCount(); ++i)
        RValue_Assign(&m_cells[i], &src->m_cells[i]);
    DS_StoredBulk(m_proxy);
}

// Applies one operation to one cell. Two strings add by joining; two values that are neither
// strings nor objects add as reals. Any other pair under add is stored like a set, so adding "a"
// to a cell holding 5 leaves "a". Multiply leaves the cell alone when either side is a string.
void CDS_Grid::ApplyOp(int op, RValue* cell, const RValue* value)
{
    const uint32_t ck = RValue_Kind(cell), vk = RValue_Kind(value);
    if (op == GRID_ADD) {
        if (ck == RV_STRING && vk == RV_STRING) {
            // The join is bounded at 1023 bytes of text.
            char joined[1024];
            // Built in a local buffer because the cell's own text is an input and is replaced by
            // the next call. Longer results are cut: 1000 bytes plus 100 bytes keeps 1023.
            std::snprintf(joined, sizeof joined, "%s%s", RValue_GetText(cell), RValue_GetText(value));
            RValue_SetString(cell, joined);
            return;
        }
        if (ck != RV_STRING && vk != RV_STRING && ck != RV_OBJECT && vk != RV_OBJECT) {
            const double sum = RValue_AsReal(cell) + RValue_AsReal(value);
            RValue_AssignReal(cell, sum);
            return;
        }
    } else if (op == GRID_MULTIPLY) {
        if (ck == RV_STRING || vk == RV_STRING)
            return;
        const double product = RValue_AsReal(cell) * RValue_AsReal(value);
        RValue_AssignReal(cell, product);
        return;
    }
    // Reached by set and by adds with no sum or join. The proxy is requested before the store so
    // that DS_Stored is given the m_proxy that results.
    NeedProxy(value);
    RValue_Assign(cell, value);
    DS_Stored(m_proxy, cell);
}

// Applies op from a rectangle of src to this grid, with the rectangle's top left landing on (xpos,
// ypos). Corners may come in either order, and whatever falls outside either grid is dropped. src
// may be this grid.
void CDS_Grid::ApplyGridRegion(int op, const CDS_Grid* src, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               int32_t xpos, int32_t ypos)
{
    if (!m_cells || !src->m_cells)
        return;
    // All bounds are 64-bit, because subtracting a position such as INT32_MIN or forming an offset
    // could overflow 32 bits.
    int64_t sx0 = std::max<int64_t>(std::min(x1, x2), 0), sx1 = std::min<int64_t>(std::max(x1, x2), src->m_width - 1);
    int64_t sy0 = std::max<int64_t>(std::min(y1, y2), 0), sy1 = std::min<int64_t>(std::max(y1, y2), src->m_height - 1);
    const int64_t dx0 = std::max<int64_t>(xpos, 0), dy0 = std::max<int64_t>(ypos, 0);
    // A negative position cuts off the leading source columns. With x1 = 0 and xpos = -2, sx0
    // becomes 2 and dx0 is 0, so offx is -2 and source column 2 lands on column 0.
    if (xpos < 0)
        sx0 -= xpos;
    if (ypos < 0)
        sy0 -= ypos;
    const int64_t offx = dx0 - sx0, offy = dy0 - sy0;
    // Limits the far edge by the room left in this grid. With width 4 and offx 1, the last usable
    // source column is 4 - 1 - 1 = 2.
    sx1 = std::min<int64_t>(sx1, m_width - 1 - offx);
    sy1 = std::min<int64_t>(sy1, m_height - 1 - offy);
    if (sx0 > sx1 || sy0 > sy1)
        return;
    // Walk away from the destination so a copy within one grid reads every
    // source cell before it is overwritten.
    const bool xDown = sx0 < dx0, yDown = sy0 < dy0;
    // Shifting columns 0 to 2 right by one inside one grid visits x = 2, 1, 0; going upwards would
    // write column 1 before reading it and spread column 0 over the whole range.
    for (int64_t i = 0; i <= sx1 - sx0; ++i) {
        const int64_t x = xDown ? sx1 - i : sx0 + i;
        for (int64_t j = 0; j <= sy1 - sy0; ++j) {
            const int64_t y = yDown ? sy1 - j : sy0 + j;
            const int64_t dx = x + offx, dy = y + offy;
            if (x < 0 || y < 0 || x >= src->m_width || y >= src->m_height || dx < 0 || dy < 0 || dx >= m_width ||
                dy >= m_height)
                continue;
            ApplyOp(op, Cell(static_cast<int32_t>(dx), static_cast<int32_t>(dy)),
                    src->Cell(static_cast<int32_t>(x), static_cast<int32_t>(y)));
        }
    }
}

namespace {
// Inputs for CompareRows, kept here because qsort passes no context to its comparison. Sort sets
// all three before each qsort call, so two sorts must not overlap.
const CDS_Grid* g_SortGrid = nullptr;
int32_t g_SortColumn = 0;
int g_SortSign = 1;
int CompareRows(const void* a, const void* b)
{
    const int32_t ra = *static_cast<const int32_t*>(a), rb = *static_cast<const int32_t*>(b);
    // Compares the two rows by their cell in the chosen column; a sign of -1 reverses the order.
    // Rows that compare equal may end up in either order, as qsort is not stable.
    return DS_Compare(g_SortGrid->Cell(g_SortColumn, ra), g_SortGrid->Cell(g_SortColumn, rb)) * g_SortSign;
}
} // namespace

// Reorders whole rows by one column. Row numbers are sorted first and the rows moved afterwards,
// so qsort never handles the values themselves. A column outside the grid changes nothing.
void CDS_Grid::Sort(int32_t column, bool ascending)
{
    if (!m_cells || column < 0 || column >= m_width)
        return;
    auto* order = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * static_cast<uint64_t>(m_height)));
    for (int32_t y = 0; y < m_height; ++y)
        order[y] = y;
    g_SortGrid = this;
    g_SortColumn = column;
    g_SortSign = ascending ? 1 : -1;
    std::qsort(order, static_cast<size_t>(m_height), sizeof(int32_t), CompareRows);
    // Values are moved, not copied: no reference changes hands.
    const uint64_t bytes = sizeof(RValue) * static_cast<uint64_t>(CellCount());
    auto* copy = static_cast<RValue*>(MEM_ALLOC_RAW(bytes));
    std::memcpy(static_cast<void*>(copy), m_cells, bytes);
    // order[y] names the old row that belongs at y: with order {2, 0, 1}, new row 0 is read from
    // old row 2. Reading from the copy matters, because row 2 of the grid itself may be
    // overwritten before it is needed.
    for (int32_t y = 0; y < m_height; ++y)
        std::memcpy(static_cast<void*>(Cell(0, y)), copy + static_cast<int64_t>(order[y]) * m_width,
                    sizeof(RValue) * static_cast<size_t>(m_width));
    MEM_FREE(copy);
    MEM_FREE(order);
}

void CDS_Grid::Shuffle()
{
    if (!m_cells)
        return;
    // Eight random swaps per cell, each drawing four numbers in the order x1, x2, y1, y2. Changing
    // the count or the order changes the result for a given seed and the state the generator is
    // left in.
    const int64_t steps = 8 * CellCount();
    for (int64_t i = 0; i < steps; ++i) {
        const int32_t x1 = static_cast<int32_t>(Random_NextIntMod(m_width));
        const int32_t x2 = static_cast<int32_t>(Random_NextIntMod(m_width));
        const int32_t y1 = static_cast<int32_t>(Random_NextIntMod(m_height));
        const int32_t y2 = static_cast<int32_t>(Random_NextIntMod(m_height));
        // A plain struct swap moves ownership without touching references. Picking the same cell
        // twice is harmless.
        RValue t = *Cell(x1, y1);
        *Cell(x1, y1) = *Cell(x2, y2);
        *Cell(x2, y2) = t;
    }
}

// ---- regions and disks ----------------------------------------------------------------------

namespace {

struct Box {
    int32_t x0, x1, y0, y1; // inclusive; empty when x0 > x1 or y0 > y1
};

// Orders the corners and clips them to the grid. In a grid 5 wide, x from 7 to 3 becomes 3 to 4,
// while x from 6 to 8 becomes 6 to 4, which is empty and makes the walk visit nothing.
Box RegionBox(const CDS_Grid* g, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // A grid without cells may keep any size it was given (INT32_MIN among
    // them): its box is empty before width - 1 is ever formed.
    if (!g->Cells())
        return {0, -1, 0, -1};
    return {std::max(std::min(x1, x2), 0), std::min(std::max(x1, x2), g->Width() - 1), std::max(std::min(y1, y2), 0),
            std::min(std::max(y1, y2), g->Height() - 1)};
}

// Clamps a real coordinate into [0, limit] before it becomes an integer.
int32_t ClampIndex(double d, int32_t limit)
{
    // Written as a negation so that NaN also gives 0 and never reaches the integer cast.
    if (!(d > 0.0))
        return 0;
    if (d >= limit)
        return limit;
    return static_cast<int32_t>(d);
}

struct Disk {
    double cx, cy, r;
};

// Visits the region's cells, x outer and y inner.
template <typename F>
void ForRegion(const CDS_Grid* g, const Box& b, F&& f)
{
    if (!g->Cells())
        return;
    // f returns false to end the whole walk, not just the current column. Results that depend on
    // the first cell met rely on this order.
    for (int32_t x = b.x0; x <= b.x1; ++x)
        for (int32_t y = b.y0; y <= b.y1; ++y)
            if (!f(x, y))
                return;
}

// Visits the cells whose integer coordinates lie within r of the centre, the rim included: with
// centre 2 and r 1, columns 1, 2 and 3 match on the centre row.
template <typename F>
void ForDisk(const CDS_Grid* g, const Disk& d, F&& f)
{
    // The negated test refuses a NaN radius as well as a negative one. Without it, squaring would
    // turn a radius of -2 into 4.
    if (!g->Cells() || !(d.r >= 0.0))
        return;
    const double fx0 = std::floor(d.cx - d.r), fx1 = std::ceil(d.cx + d.r);
    const double fy0 = std::floor(d.cy - d.r), fy1 = std::ceil(d.cy + d.r);
    // Ends early for a disk that misses the grid, which clamping would otherwise pull onto the
    // edge. The negated form also catches a NaN centre.
    if (!(fx1 >= 0.0) || !(fy1 >= 0.0) || !(fx0 <= g->Width() - 1) || !(fy0 <= g->Height() - 1))
        return;
    const Box b{ClampIndex(fx0, g->Width() - 1), ClampIndex(fx1, g->Width() - 1), ClampIndex(fy0, g->Height() - 1),
                ClampIndex(fy1, g->Height() - 1)};
    const double r2 = d.r * d.r;
    // The box is only a first cut. For cx = 2.5 and r = 1 it spans columns 1 to 4, but on the
    // centre row only 2 and 3 pass, as 1.5 squared exceeds 1. Rejected cells return true to keep
    // the walk going.
    ForRegion(g, b, [&](int32_t x, int32_t y) {
        const double dx = x - d.cx, dy = y - d.cy;
        if (dx * dx + dy * dy <= r2)
            return f(x, y);
        return true;
    });
}

CDS_Grid* ArgGrid(const RValue* args, int index = 0) { return DS_Arg<CDS_Grid>(args, index, DS_KIND_GRID); }

// Gives the number shown in bounds messages, whether the grid was passed as a reference or as a
// plain number.
int32_t GridIndex(const RValue* args)
{
    const RValue* a = &args[0];
    return RValue_Kind(a) == RV_REF ? RValue_RefIndex(a) : Arg_GetInt32(args, 0);
}

Disk ArgDisk(const RValue* args)
{
    return {Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3)};
}

Box ArgBox(const CDS_Grid* g, const RValue* args)
{
    return RegionBox(g, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetInt32(args, 4));
}

// The rectangle of arguments 1-4; grid and shape take kArgs arguments, a value argument follows.
struct RegionShape {
    // Counts the grid plus four coordinates, which makes it the index of the value argument too.
    // DiskShape follows the same scheme with 4, so the templates below work with either shape.
    static constexpr int kArgs = 5;
    static constexpr const char* kMaxName = "ds_grid_get_max";
    static constexpr const char* kMinName = "ds_grid_get_min";
    Box box;
    RegionShape(const CDS_Grid* g, const RValue* args) : box(ArgBox(g, args)) {}
    template <typename F>
    void Walk(const CDS_Grid* g, F&& f) const { ForRegion(g, box, f); }
};

// The circle of arguments 1-3; grid and shape take kArgs arguments, a value argument follows.
struct DiskShape {
    static constexpr int kArgs = 4;
    static constexpr const char* kMaxName = "ds_grid_get_disk_max";
    static constexpr const char* kMinName = "ds_grid_get_disk_min";
    Disk disk;
    DiskShape(const CDS_Grid*, const RValue* args) : disk(ArgDisk(args)) {}
    template <typename F>
    void Walk(const CDS_Grid* g, F&& f) const { ForDisk(g, disk, f); }
};

// ---- builtins ----

void F_Create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    DS_GridCreate(result, Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1));
}

void F_Destroy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    DSSlotTable* t = DS_Table(DS_KIND_GRID);
    const int32_t index = Arg_GetRef(a.get(), 0, DS_TAG_GRID, t->length, t->slots, false);
    DS_DestroySlot(DS_KIND_GRID, index);
}

void F_Copy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    CDS_Grid* dest = ArgGrid(a.get(), 0);
    if (!dest)
        return;
    if (CDS_Grid* src = ArgGrid(a.get(), 1))
        dest->Assign(src);
}

void F_Resize(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    CDS_Grid* g = ArgGrid(a.get());
    if (!g)
        return;
    const int32_t w = Arg_GetInt32(a.get(), 1), h = Arg_GetInt32(a.get(), 2);
    // Tested before the grid is touched, because SetSize answers a refused size by dropping the
    // contents. 20000 x 20000 is 400,000,000 cells, above the cap of 134,217,728, so the grid
    // stays as it was.
    if (!CDS_Grid::SizeAllowed(w, h)) {
        Runtime_ReportError("ds_grid_resize :: invalid ds_grid size (%d, %d)", w, h);
        return;
    }
    g->Resize(w, h);
}

void F_Width(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // Answers the stored side even if the grid has no cells; a grid made 0 x 5 has height 5.
    if (CDS_Grid* g = ArgGrid(a.get()))
        RValue_AssignReal(&result, g->Width());
}

void F_Height(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (CDS_Grid* g = ArgGrid(a.get()))
        RValue_AssignReal(&result, g->Height());
}

void F_Clear(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    CDS_Grid* g = ArgGrid(a.get());
    if (!g)
        return;
    // The same value goes into every cell, so one proxy request before the loop and one notice
    // after it cover them all.
    g->NeedProxy(&a.get()[1]);
    for (int64_t i = 0; i < g->CellCount(); ++i)
        RValue_Assign(g->Cells() + i, &a.get()[1]);
    DS_Stored(g->m_proxy, &a.get()[1]);
}

// The cell at (x, y) for writing, or null after the bounds message.
RValue* WriteCell(CDS_Grid* g, const RValue* args, bool quiet)
{
    const int32_t x = Arg_GetInt32(args, 1), y = Arg_GetInt32(args, 2);
    if (g->InBounds(x, y))
        return g->Cell(x, y);
    if (!quiet)
        g_ReleaseConsole.Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", GridIndex(args),
                                x, y, g->Width(), g->Height());
    return nullptr;
}

// Set, add or multiply on a single cell. Quiet removes only the message; an index out of bounds is
// skipped either way.
template <int Op, bool Quiet>
void F_CellOp(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    CDS_Grid* g = ArgGrid(a.get());
    if (!g)
        return;
    if (RValue* cell = WriteCell(g, a.get(), Quiet))
        g->ApplyOp(Op, cell, &a.get()[3]);
}

void F_SetPre(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    CDS_Grid* g = ArgGrid(a.get());
    if (!g)
        return;
    if (RValue* cell = WriteCell(g, a.get(), false)) {
        g->ApplyOp(GRID_SET, cell, &a.get()[3]);
        // Answers the value passed in, not the previous content. When the cell is out of bounds
        // the result is left untouched.
        RValue_Assign(&result, &a.get()[3]);
    }
}

void F_SetPost(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    CDS_Grid* g = ArgGrid(a.get());
    if (!g)
        return;
    if (RValue* cell = WriteCell(g, a.get(), false)) {
        // The old content must be copied out before ApplyOp releases it.
        RValue_Assign(&result, cell);
        g->ApplyOp(GRID_SET, cell, &a.get()[3]);
    }
}

template <typename Shape, int Op>
void F_ShapeOp(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<Shape::kArgs + 1> a(argc, args);
    CDS_Grid* g = ArgGrid(a.get());
    if (!g)
        return;
    const Shape shape(g, a.get());
    const RValue* value = &a.get()[Shape::kArgs];
    // Each cell is combined with the value on its own, so one add can join text in string cells
    // and sum in numeric ones.
    shape.Walk(g, [&](int32_t x, int32_t y) {
        g->ApplyOp(Op, g->Cell(x, y), value);
        return true;
    });
}

template <int Op>
void F_GridRegionOp(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<8> a(argc, args);
    CDS_Grid* dest = ArgGrid(a.get(), 0);
    if (!dest)
        return;
    CDS_Grid* src = ArgGrid(a.get(), 1);
    if (!src)
        return;
    const RValue* v = a.get();
    // Arguments 2 to 5 are the source corners, 6 and 7 the destination position. The destination
    // grid comes first in the argument list.
    dest->ApplyGridRegion(Op, src, Arg_GetInt32(v, 2), Arg_GetInt32(v, 3), Arg_GetInt32(v, 4), Arg_GetInt32(v, 5),
                          Arg_GetInt32(v, 6), Arg_GetInt32(v, 7));
}

template <bool Quiet>
void F_Get(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    CDS_Grid* g = ArgGrid(a.get());
    if (!g)
        return;
    const int32_t x = Arg_GetInt32(a.get(), 1), y = Arg_GetInt32(a.get(), 2);
    if (g->InBounds(x, y)) {
        RValue_Assign(&result, g->Cell(x, y));
        return;
    }
    // Nothing is assigned on a miss, so the result keeps what the caller put there.
    if (!Quiet)
        g_ReleaseConsole.Output("Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n", GridIndex(a.get()),
                                x, y, g->Width(), g->Height());
}

void F_GetSum(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<5> a(argc, args);
    CDS_Grid* g = ArgGrid(a.get());
    if (!g)
        return;
    double sum = 0.0;
    ForRegion(g, ArgBox(g, a.get()), [&](int32_t x, int32_t y) {
        // Treats the cell as a one-element argument list, so every cell is converted to a real,
        // unlike NumberTotals, which skips cells of other kinds.
        sum += Arg_GetReal(g->Cell(x, y), 0);
        return true;
    });
    RValue_AssignReal(&result, sum);
}

// Sum and count of the cells holding a plain number.
template <typename Walk>
void NumberTotals(Walk&& walk, const CDS_Grid* g, double* sum, int64_t* count)
{
    *sum = 0.0;
    *count = 0;
    walk([&](int32_t x, int32_t y) {
        const RValue* c = g->Cell(x, y);
        // Tests the raw kind field, so only an exact RV_NUMBER counts.
        if (c->kind == RV_NUMBER) {
            *sum += c->val;
            ++*count;
        }
        return true;
    });
}

// The sum or mean of the plain numbers in a shape (the region sum is F_GetSum: it reads every cell).
template <typename Shape, bool Mean>
void F_NumberTotal(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<Shape::kArgs> a(argc, args);
    CDS_Grid* g = ArgGrid(a.get());
    if (!g)
        return;
    const Shape shape(g, a.get());
    double sum;
    int64_t count;
    NumberTotals([&](auto&& f) { shape.Walk(g, f); }, g, &sum, &count);
    // The mean divides by the numbers found, not by the cells visited: 2, "x" and 4 give 6 / 2 =
    // 3. With no numbers at all it answers 0 instead of dividing by zero.
    RValue_AssignReal(&result, Mean ? (count ? sum / static_cast<double>(count) : 0.0) : sum);
}

// The extreme cell of a walk (sign 1 max, -1 min); warns once about mixed kinds.
template <typename Walk>
void Extreme(RValue& result, const CDS_Grid* g, int sign, const char* name, Walk&& walk)
{
    const RValue* best = nullptr;
    bool mixed = false;
    walk([&](int32_t x, int32_t y) {
        const RValue* c = g->Cell(x, y);
        if (!best) {
            best = c;
            return true;
        }
        // Comparing with the running best is enough to notice any mix: until the first cell of the
        // other sort arrives, best is of the same sort as all cells before it.
        if ((RValue_Kind(best) == RV_STRING) != (RValue_Kind(c) == RV_STRING))
            mixed = true;
        const int cmp = DS_Compare(best, c);
        // Strict tests keep the earliest of equal cells in walk order.
        if (sign > 0 ? cmp < 0 : cmp > 0)
            best = c;
        return true;
    });
    // best stays null when the walk visits no cell, and the result is then left as it was.
    if (best)
        RValue_Assign(&result, best);
    if (mixed && !g_GridReleaseMode)
        g_ReleaseConsole.Output("Warning:: %s called on grid with mix of strings and numerical values\n", name);
}

template <typename Shape, int Sign>
void F_ShapeExtreme(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<Shape::kArgs> a(argc, args);
    CDS_Grid* g = ArgGrid(a.get());
    if (!g)
        return;
    const Shape shape(g, a.get());
    const char* name = Sign > 0 ? Shape::kMaxName : Shape::kMinName;
    // The lambda binds grid and shape, so Extreme needs only a walk that takes a callback.
    Extreme(result, g, Sign, name, [&](auto&& f) { shape.Walk(g, f); });
}

// What a search answers: 0 exists, 1 x, 2 y.
template <int What>
void AnswerSearch(RValue& result, bool found, int32_t x, int32_t y)
{
    if (What == 0)
        RValue_AssignReal(&result, found ? 1.0 : 0.0);
    else
        RValue_AssignReal(&result, !found ? -1.0 : What == 1 ? x : y);
}

// Finds the first cell equal to the value under DS_Compare. Columns are walked from left to right,
// so with matches at (2, 0) and (1, 3) the answer is x 1, y 3. The x and y forms give -1 when
// nothing matches, the exists form 0.
template <typename Shape, int What>
void F_ShapeSearch(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<Shape::kArgs + 1> a(argc, args);
    CDS_Grid* g = ArgGrid(a.get());
    if (!g)
        return;
    const RValue* value = &a.get()[Shape::kArgs];
    bool found = false;
    int32_t fx = -1, fy = -1;
    Shape(g, a.get()).Walk(g, [&](int32_t x, int32_t y) {
        if (DS_Compare(g->Cell(x, y), value) != 0)
            return true;
        found = true;
        fx = x;
        fy = y;
        // Ends the walk at the first match; otherwise later matches would overwrite fx and fy.
        return false;
    });
    AnswerSearch<What>(result, found, fx, fy);
}

void F_Shuffle(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (CDS_Grid* g = ArgGrid(a.get()))
        g->Shuffle();
}

void F_Write(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (CDS_Grid* g = ArgGrid(a.get()))
        DS_GridWriteText(g, &result);
}

void F_Read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    CDS_Grid* g = ArgGrid(a.get());
    if (!g)
        return;
    const char* text = Arg_GetString(a.get(), 1);
    // The optional third argument is read from args itself, as the pad holds two, and only after
    // argc shows that it is there.
    DS_GridReadText(g, text, argc == 3 && Arg_GetInt32(args, 2) > 0);
}

void F_Sort(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    if (CDS_Grid* g = ArgGrid(a.get()))
        g->Sort(Arg_GetInt32(a.get(), 1), Arg_GetBool(a.get(), 2));
}

} // namespace

void DS_GridCreate(RValue& result, int32_t width, int32_t height)
{
    RValue_FreeIfRef(&result);
    // The result is an invalid reference from the start, so the error path below can simply
    // return.
    RValue_InitRefTag(&result, DS_TAG_GRID, -1);
    // The cell count is a 64-bit product, capped so a hostile size cannot
    // wrap into a small block.
    if (width < 0 || height < 0 || !CDS_Grid::SizeAllowed(width, height)) {
        Runtime_ReportError("ds_grid_create :: invalid ds_grid size (%d, %d)", width, height);
        return;
    }
    DSSlotTable* t = DS_Table(DS_KIND_GRID);
    // The slot is reserved first, but the grid is put there, and its index answered, only once its
    // cells are set up.
    const int32_t index = DS_AllocSlot(*t);
    auto* grid = new CDS_Grid();
    grid->SetSize(width, height);
    t->slots[index] = grid;
    RValue_InitRefTag(&result, DS_TAG_GRID, index);
}

void DS_SwitchGridRoutines(bool releaseMode)
{
    // The flag silences the mixed-kind warning in Extreme. Only the two builtins below change
    // form; add, multiply, ds_grid_set_pre and ds_grid_set_post keep their bounds messages.
    g_GridReleaseMode = releaseMode;
    Code_Function_Replace("ds_grid_get", releaseMode ? F_Get<true> : F_Get<false>);
    Code_Function_Replace("ds_grid_set", releaseMode ? F_CellOp<GRID_SET, true> : F_CellOp<GRID_SET, false>);
}

// The last number in each row equals the size its handler gives ArgPad, such as kArgs + 1 for
// shape operations with a value, so the two must change together.
void DS_GridRegister()
{
    Code_Function_Add("ds_grid_create", F_Create, 2);
    Code_Function_Add("ds_grid_destroy", F_Destroy, 1);
    Code_Function_Add("ds_grid_copy", F_Copy, 2);
    Code_Function_Add("ds_grid_resize", F_Resize, 3);
    Code_Function_Add("ds_grid_width", F_Width, 1);
    Code_Function_Add("ds_grid_height", F_Height, 1);
    Code_Function_Add("ds_grid_clear", F_Clear, 2);
    Code_Function_Add("ds_grid_set", F_CellOp<GRID_SET, false>, 4);
    Code_Function_Add("ds_grid_set_pre", F_SetPre, 4);
    Code_Function_Add("ds_grid_set_post", F_SetPost, 4);
    Code_Function_Add("ds_grid_add", F_CellOp<GRID_ADD, false>, 4);
    Code_Function_Add("ds_grid_multiply", F_CellOp<GRID_MULTIPLY, false>, 4);
    Code_Function_Add("ds_grid_set_region", F_ShapeOp<RegionShape, GRID_SET>, 6);
    Code_Function_Add("ds_grid_add_region", F_ShapeOp<RegionShape, GRID_ADD>, 6);
    Code_Function_Add("ds_grid_multiply_region", F_ShapeOp<RegionShape, GRID_MULTIPLY>, 6);
    Code_Function_Add("ds_grid_set_disk", F_ShapeOp<DiskShape, GRID_SET>, 5);
    Code_Function_Add("ds_grid_add_disk", F_ShapeOp<DiskShape, GRID_ADD>, 5);
    Code_Function_Add("ds_grid_multiply_disk", F_ShapeOp<DiskShape, GRID_MULTIPLY>, 5);
    Code_Function_Add("ds_grid_set_grid_region", F_GridRegionOp<GRID_SET>, 8);
    Code_Function_Add("ds_grid_add_grid_region", F_GridRegionOp<GRID_ADD>, 8);
    Code_Function_Add("ds_grid_multiply_grid_region", F_GridRegionOp<GRID_MULTIPLY>, 8);
    Code_Function_Add("ds_grid_get", F_Get<false>, 3);
    Code_Function_Add("ds_grid_get_sum", F_GetSum, 5);
    Code_Function_Add("ds_grid_get_max", F_ShapeExtreme<RegionShape, 1>, 5);
    Code_Function_Add("ds_grid_get_min", F_ShapeExtreme<RegionShape, -1>, 5);
    Code_Function_Add("ds_grid_get_mean", F_NumberTotal<RegionShape, true>, 5);
    Code_Function_Add("ds_grid_get_disk_sum", F_NumberTotal<DiskShape, false>, 4);
    Code_Function_Add("ds_grid_get_disk_max", F_ShapeExtreme<DiskShape, 1>, 4);
    Code_Function_Add("ds_grid_get_disk_min", F_ShapeExtreme<DiskShape, -1>, 4);
    Code_Function_Add("ds_grid_get_disk_mean", F_NumberTotal<DiskShape, true>, 4);
    Code_Function_Add("ds_grid_value_exists", F_ShapeSearch<RegionShape, 0>, 6);
    Code_Function_Add("ds_grid_value_x", F_ShapeSearch<RegionShape, 1>, 6);
    Code_Function_Add("ds_grid_value_y", F_ShapeSearch<RegionShape, 2>, 6);
    Code_Function_Add("ds_grid_value_disk_exists", F_ShapeSearch<DiskShape, 0>, 5);
    Code_Function_Add("ds_grid_value_disk_x", F_ShapeSearch<DiskShape, 1>, 5);
    Code_Function_Add("ds_grid_value_disk_y", F_ShapeSearch<DiskShape, 2>, 5);
    Code_Function_Add("ds_grid_shuffle", F_Shuffle, 1);
    Code_Function_Add("ds_grid_write", F_Write, 1);
    Code_Function_Add("ds_grid_read", F_Read, 2);
    Code_Function_Add("ds_grid_sort", F_Sort, 3);
}

// ds_grid: a two-dimensional table of dynamic values; cell (x, y) is element
// x + y * width of one block.
//
// Invariants:
// - width * height is computed in 64 bits and never exceeds kMaxCells; a
//   grid whose width or height is 0 or less has no cells and every operation
//   on it visits none.
// - Every cell owns its value; the old value is released before a store.
// - Main thread only.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "core/value.h"

class DS_GCProxy;
class CInstance;

enum GridOp { GRID_SET = 1, GRID_ADD = 2, GRID_MULTIPLY = 3 };

class CDS_Grid {
public:
    HV_MEMORY_MANAGED;
    // 2^27 cells (2 GiB of values): beyond this a size is refused.
    static constexpr int64_t kMaxCells = int64_t(1) << 27;

    CDS_Grid() = default;
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Whether w x h is a size a grid may take (negative sides hold no cells):
    // within kMaxCells, and a block the system can give now.
    static bool SizeAllowed(int32_t w, int32_t h);
    // Releases every cell, then takes the size with every cell the real 0.
    void SetSize(int32_t w, int32_t h);
    void Resize(int32_t w, int32_t h);
    void Assign(const CDS_Grid* src);
    bool InBounds(int32_t x, int32_t y) const { return m_cells && x >= 0 && y >= 0 && x < m_width && y < m_height; }
    RValue* Cell(int32_t x, int32_t y) const { return m_cells + x + static_cast<int64_t>(y) * m_width; }
    int64_t CellCount() const { return m_cells ? static_cast<int64_t>(m_width) * m_height : 0; }
    RValue* Cells() const { return m_cells; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    void ApplyOp(int op, RValue* cell, const RValue* value);
    void ApplyGridRegion(int op, const CDS_Grid* src, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t xpos,
                         int32_t ypos);
    void Sort(int32_t column, bool ascending);
    void Shuffle();
    void NeedProxy(const RValue* value);
    // Releases every cell and the block; width and height 0; proxy detached.
    void Release();

    DS_GCProxy* m_proxy = nullptr;

private:
    RValue* m_cells = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// For the CSV loader: a new grid's reference in result (invalid reference on a bad size).
void DS_GridCreate(RValue& result, int32_t width, int32_t height);
// Release mode: swaps ds_grid_get and ds_grid_set for forms without messages
// (the bounds tests stay in both).
void DS_SwitchGridRoutines(bool releaseMode);

void DS_GridRegister();

// Motion grids: a rectangle of the room divided into equal cells, each free
// (0) or blocked (-1), and the breadth-first wave that finds a route between
// two points over the free cells and writes it into a path; the conversions
// to and from ds_grids and the drawing of the cells.
//
// Invariants:
// - A grid has positive sizes and counts and at most kMotionGridMaxCells
//   cells; cell (h, v) is element h × rows + v; every index is checked.
// - Room coordinates map to cells by integer division truncating toward zero.
// - Outside a search every cell holds -1 or 0; the wave's distances are
//   cleared before the search returns.
// - The search queue is shared by every grid and kept between searches: once
//   it has grown to the largest wave a search allocates nothing.
// - Main thread only; searches are not reentrant.
#pragma once

#include <cstdint>

class CInstance;
class CPath;
struct RValue;

constexpr int64_t kMotionGridMaxCells = int64_t(1) << 24;

// The new grid's id (the lowest empty slot), or -1 when a size or count is
// not positive or the grid would have more than kMotionGridMaxCells cells.
int32_t Grid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight);
void Grid_Destroy(int32_t id);
bool Grid_Exists(int32_t id);
void Grid_ClearAll(int32_t id);
// Cell (h, v) := value (-1 or 0) when it lies in the grid.
void Grid_SetCell(int32_t id, int32_t h, int32_t v, int32_t value);
// The cell's value; -1 for an invalid id or a cell outside the grid.
int32_t Grid_GetCell(int32_t id, int32_t h, int32_t v);
// Every cell meeting the room rectangle (corners in either order) := value.
void Grid_SetRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
// Blocks the cells the instance covers (precise: those its mask meets).
void Grid_MarkInstance(int32_t id, CInstance* inst, bool precise);
// True when a route of free cells joins the two points; the path then holds
// the exact start, the centres of the cells between and the exact goal.
// Nothing changes when there is none.
bool Grid_FindPath(int32_t id, CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
                   bool allowDiagonal);
// Every cell as a filled rectangle: red (255) blocked, dark green (32768) free.
void Grid_Draw(int32_t id);
// Blocks (-1) or frees (0) each cell from the ds_grid of the same size: with a
// function, by its answer for (value, x, y); else by the value being nonzero.
void Grid_FromDsGrid(int32_t id, int32_t dsGrid, const RValue* function, CInstance* self, CInstance* other);
// Writes the cell values into the ds_grid of the same size.
void Grid_ToDsGrid(int32_t id, int32_t dsGrid);
// Number of grids, the highest id in use (-1 none) and the table's length.
int32_t Grid_Stats(int32_t* maxIndex, int32_t* allocated);
void Grid_FreeAll();

// Motion planning: motion grids (cells blocked -1 or free 0) with their
// shortest-path search, and the linear and potential-field planners of
// instances (CInstance::LinearStep, PotentialStep, LinearPath, PotentialPath,
// declared with CInstance). The least the motion builtins need until the
// physics-and-paths subsystem lands.
//
// Invariants:
// - A grid has at least one cell each way, cells of positive finite size, and
//   at most kMotionGridMaxCells cells; every cell index is checked before use.
// - Positions that are not finite cover no cell.
// - A path search writes into the path only when it finds a way.
// - Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CPath;

constexpr int64_t kMotionGridMaxCells = int64_t(1) << 24;

// The new grid's id (the first free slot), or -1 when the size is refused.
int32_t MotionGrid_Create(float left, float top, int32_t hcells, int32_t vcells, float cellWidth, float cellHeight);
void MotionGrid_Destroy(int32_t grid);
void MotionGrid_ClearAll(int32_t grid);
void MotionGrid_Draw(int32_t grid);
void MotionGrid_AddCell(int32_t grid, int32_t h, int32_t v);
void MotionGrid_ClearCell(int32_t grid, int32_t h, int32_t v);
// -1 outside the grid or for a missing grid.
int32_t MotionGrid_GetCell(int32_t grid, int32_t h, int32_t v);
void MotionGrid_AddRectangle(int32_t grid, float x1, float y1, float x2, float y2);
void MotionGrid_ClearRectangle(int32_t grid, float x1, float y1, float x2, float y2);
// Blocks the cells the instance's box covers (with precise: the cells its mask meets).
void MotionGrid_AddInstance(int32_t grid, CInstance* inst, bool precise);
// True when a way of free cells joins the two positions' cells; the path then
// holds the start, the centres of the cells between and the goal.
bool MotionGrid_Path(int32_t grid, CPath* path, float xstart, float ystart, float xgoal, float ygoal,
                     bool allowDiagonal);
// Copies the cell values into the ds_grid (cells both have).
void MotionGrid_ToDsGrid(int32_t grid, int32_t dsGrid);
bool MotionGrid_Exists(int32_t grid);
void MotionGrid_FreeAll();

// The potential planner's settings (degrees, degrees, steps ahead, turn on the spot).
void Motion_PotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot);

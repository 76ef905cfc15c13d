// Path resources: the path table (asset kind 4) and CPath, control points
// {x, y, speed factor} with a kind (straight or smooth), a closed flag and a
// precision, followed along their computed points by fraction of the length.
// The editing operations and transforms of the path builtins and the planners
// live here too; the PATH chunk is read by runner/path_chunk.
//
// Invariants:
// - After every change to the points, kind, closed flag or precision the
//   computed list and the length are rebuilt at once: readers never see them
//   stale. l of computed point i is the single-precision sum of the distances
//   before it; the length is l of the last computed point (0 when none).
// - Kind 1 is smooth, any other straight; a script sets only 0 or 1, the
//   data file's kind is kept as stored. Precision is 0 to 8 (so one smooth
//   span makes at most 255 points), whatever a script or the data file asks.
// - A position lookup of a path whose length is 0 or not finite answers the
//   first computed point; a NaN fraction reads as 0.
// - A table slot is empty (null) or owns its path; indices never shift (a
//   deleted path leaves an empty slot). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/managed_vector.h"

// One control point, also the result of a position query ({x, y, speed factor}; 100 is normal speed).
struct PathPoint {
    float x, y, speed;
};

// One computed point: a control point or a point of the smooth curve, with l
// the distance along the path from the first computed point.
struct PathComputedPoint {
    float x, y, speed, l;
};

constexpr uint32_t PATH_KIND_STRAIGHT = 0;
constexpr uint32_t PATH_KIND_SMOOTH = 1;
constexpr int32_t kPathMaxPrecision = 8;
// Vertices of one drawn path at most: a path of any length draws in bounded work.
constexpr int32_t kPathMaxDrawVertices = 65536;

class CPath {
public:
    HV_MEMORY_MANAGED;
    CPath() = default;
    ~CPath();
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    float GetLength() const { return m_length; }
    uint32_t Kind() const { return m_kind; }
    bool IsClosed() const { return m_closed; }
    uint32_t Precision() const { return m_precision; }
    int32_t PointCount() const { return static_cast<int32_t>(m_points.size()); }
    // Control point i; a shared all-zero point when out of range.
    const PathPoint& GetPoint(int32_t i) const;
    int32_t ComputedCount() const { return static_cast<int32_t>(m_computed.size()); }
    const PathComputedPoint& ComputedPoint(int32_t i) const { return m_computed[static_cast<size_t>(i)]; }

    // Position at fraction t of the length: x, y and the interpolated speed
    // factor; (0, 0) with speed 100 for a path without computed points.
    PathPoint GetPosition(float t) const;
    float XPosition(float t) const { return GetPosition(t).x; }
    float YPosition(float t) const { return GetPosition(t).y; }
    float SpeedAt(float t) const { return GetPosition(t).speed; }

    // ---- editing (each ends with Recompute) ----
    // Appends a point; its index.
    int32_t AddPoint(float x, float y, float speed);
    // Inserts before point i (0 <= i <= count), else nothing.
    void InsertPoint(int32_t i, float x, float y, float speed);
    // Replaces point i (0 <= i < count), else nothing.
    void ChangePoint(int32_t i, float x, float y, float speed);
    // Removes point i (0 <= i < count), else nothing.
    void DeletePoint(int32_t i);
    // Empties the points (the arrays keep their room); kind, closed and precision are kept.
    void ClearPoints();
    // Appends the other path's control points (nothing for null).
    void Append(const CPath* other);
    // Takes the other path's kind, closed flag, precision and points.
    void CopyFrom(const CPath& other);
    void SetClosed(bool closed);
    // kind 0 or 1, anything else 0.
    void SetKind(uint32_t kind);
    // Clamped into 0 to 8.
    void SetPrecision(int32_t precision);

    // ---- transforms ----
    // The centre of the control points' bounding box; (0, 0) without points.
    PathPoint Center() const;
    void Shift(float dx, float dy);
    // y := -y about the centre.
    void Flip();
    // x := -x about the centre.
    void Mirror();
    void Reverse();
    // Degrees, counter-clockwise on screen for a positive angle, about the centre.
    void Rotate(float angle);
    void Scale(float sx, float sy);

    // Draws the path as a line strip of round(length / 4) vertices (one more
    // when closed) through the drawing service; absolute false starts it at (x, y).
    void Draw(float x, float y, bool absolute) const;

    // The path's fields from the PATH chunk: the kind as stored, the precision
    // at most 8; the points are copied and the list computed.
    void LoadChunkRecord(uint32_t kind, bool closed, uint32_t precision, const PathPoint* points, int32_t count);

    // The table's name of the path (owned copy); null for none.
    const char* GetName() const { return m_name; }
    void SetName(const char* name);

private:
    void Recompute();
    void ComputeSmooth();
    void Subdivide(uint32_t level, PathPoint s, PathPoint k, PathPoint e);
    void AppendComputed(const PathPoint& p);

    ManagedVector<PathPoint> m_points;
    ManagedVector<PathComputedPoint> m_computed;
    float m_length = 0;
    uint32_t m_kind = PATH_KIND_STRAIGHT;
    bool m_closed = true;
    uint32_t m_precision = 4;
    char* m_name = nullptr;
};

// ---- the path table --------------------------------------------------------------------------

// Destroys every path and empties the table (start of the chunk pass, shut-down).
void Path_FreeAll();
// The path of an index, or null when out of range or empty.
CPath* Path_Data(int32_t index);
bool Path_Exists(int32_t index);
// Number of slots, empty ones included (the bound of path references).
int32_t Path_Number();
// The path's name, "<undefined>" when the index is not valid.
const char* Path_Name(int32_t index);
// Appends a new path named "__newpath<index>"; its index.
int32_t Path_Add();
// Copies the source into the target (made when its slot is empty); false when
// the source is invalid or the target out of range, a script error when they are one.
bool Path_Assign(int32_t target, int32_t source);
// Destroys the path and empties its slot; false when there was none.
bool Path_Delete(int32_t index);
// Appends a copy named "__newpath<index>"; its index, -1 when invalid.
int32_t Path_Duplicate(int32_t index);
// The lowest index whose name equals the text, -1 when none.
int32_t Path_FindByName(const char* name);
// Appends every valid index in increasing order.
void Path_ListIds(std::vector<int32_t>& out);
// Fills slot `index` of a table of `count` slots (the chunk reader): the path
// with its name; the table is sized by the first call of a load.
void Path_Resize(int32_t count);
CPath* Path_MakeSlot(int32_t index, const char* name);

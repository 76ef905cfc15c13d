// Path resources: the path table (asset kind 4) and CPath, a list of points
// {x, y, speed factor} with a kind, a closed flag and a precision, evaluated by
// fraction of its length. This is the least the instances need until the full
// path subsystem (file loading, the editing operations) lands: smooth paths are
// evaluated along their straight segments.
//
// Invariants:
// - A path's length and its cumulative segment lengths are recomputed by every
//   change; a closed path includes the segment from its last point back to point 0.
// - Fractions outside [0, 1] are clamped and a NaN fraction reads as 0.
// - A table slot is empty (null) or owns its path; indices never shift (a
//   deleted path leaves an empty slot). Main thread only.
#pragma once

#include <cstdint>

#include "core/managed_vector.h"

// One path point, also the result of a position query ({x, y, speed factor}; 100 is normal speed).
struct PathPoint {
    float x, y, speed;
};

constexpr int32_t PATH_KIND_STRAIGHT = 0;
constexpr int32_t PATH_KIND_SMOOTH = 1;

class CPath {
public:
    HV_MEMORY_MANAGED;
    CPath() = default;
    ~CPath();
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    float GetLength() const { return m_length; }
    int32_t GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    int32_t GetPrecision() const { return m_precision; }
    int32_t GetNumber() const { return static_cast<int32_t>(m_points.size()); }
    // Point `index`; a shared zero point when out of range.
    const PathPoint& GetPoint(int32_t index) const;

    // Position at fraction t of the length: x, y and the interpolated speed factor.
    PathPoint GetPosition(float t) const;
    float XPosition(float t) const { return GetPosition(t).x; }
    float YPosition(float t) const { return GetPosition(t).y; }
    float SpeedPosition(float t) const { return GetPosition(t).speed; }

    void AddPoint(float x, float y, float speed);
    void Clear();
    void SetKind(int32_t kind);
    void SetClosed(bool closed);
    void SetPrecision(int32_t precision);

    // The table's name of the path (owned copy); null for none.
    const char* GetName() const { return m_name; }
    void SetName(const char* name);

private:
    void ComputeLength();

    ManagedVector<PathPoint> m_points;
    // m_distance[i]: arc length from point 0 to point i; a closed path has one
    // more entry, the full length back at point 0.
    ManagedVector<double> m_distance;
    float m_length = 0;
    int32_t m_kind = PATH_KIND_STRAIGHT;
    bool m_closed = false;
    int32_t m_precision = 4;
    char* m_name = nullptr;
};

// ---- the path table --------------------------------------------------------------------------

// Empties the table (before a game's chunks are read).
void Path_Init();
// Frees every path.
void Path_Free();
// The path of an index, or null when out of range or empty.
CPath* Path_Data(int32_t index);
bool Path_Exists(int32_t index);
// Number of slots (the bound of path references).
int32_t Path_Number();
// The path's name, "<undefined>" when there is none.
const char* Path_Name(int32_t index);
// Appends a new empty path named "__newpath<index>"; its index.
int32_t Path_Add();
// Frees the path and empties its slot: 1 on success, 0 when there was none.
int32_t Path_Delete(int32_t index);

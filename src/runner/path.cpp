#include "runner/path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

const PathPoint kZeroPoint{0, 0, 0};

// Owns one table slot's path through the path's own (managed) delete.
using PathOwner = std::unique_ptr<CPath>;

// The runtime's path table; slots keep their index for life.
ManagedVector<PathOwner> s_paths;

char* CopyName(const char* name)
{
    if (!name) return nullptr;
    const size_t n = std::strlen(name) + 1;
    char* copy = static_cast<char*>(MEM_ALLOC(n));
    if (copy) std::memcpy(copy, name, n);
    return copy;
}

} // namespace

// ---- CPath -------------------------------------------------------------------------------------

CPath::~CPath()
{
    MEM_FREE(m_name);
}

const PathPoint& CPath::GetPoint(int32_t index) const
{
    if (index < 0 || index >= GetNumber()) return kZeroPoint;
    return m_points[static_cast<size_t>(index)];
}

PathPoint CPath::GetPosition(float t) const
{
    const size_t n = m_points.size();
    if (n == 0) return kZeroPoint;
    if (n == 1 || m_length <= 0) return m_points[0];
    if (!(t > 0)) t = 0; // NaN too
    if (t > 1) t = 1;

    // Straight segments for both kinds: the curve of a smooth path is not built here.
    const double along = static_cast<double>(t) * m_distance.back();
    // The first segment whose end lies at or beyond `along`; zero-length segments are skipped.
    const size_t end = static_cast<size_t>(
        std::lower_bound(m_distance.begin() + 1, m_distance.end(), along) - m_distance.begin());
    const size_t last = std::min(end, m_distance.size() - 1);
    const size_t first = last - 1;
    const double span = m_distance[last] - m_distance[first];
    const double f = span > 0 ? (along - m_distance[first]) / span : 0;
    const PathPoint& a = m_points[first];
    const PathPoint& b = m_points[last % n]; // the closing segment ends at point 0
    return {static_cast<float>(a.x + (b.x - a.x) * f), static_cast<float>(a.y + (b.y - a.y) * f),
            static_cast<float>(a.speed + (b.speed - a.speed) * f)};
}

void CPath::AddPoint(float x, float y, float speed)
{
    m_points.push_back({x, y, speed});
    ComputeLength();
}

void CPath::Clear()
{
    m_points.clear();
    ComputeLength();
}

void CPath::SetKind(int32_t kind)
{
    m_kind = kind;
    ComputeLength();
}

void CPath::SetClosed(bool closed)
{
    m_closed = closed;
    ComputeLength();
}

void CPath::SetPrecision(int32_t precision)
{
    m_precision = precision;
    ComputeLength();
}

void CPath::SetName(const char* name)
{
    MEM_FREE(m_name);
    m_name = CopyName(name);
}

void CPath::ComputeLength()
{
    m_distance.clear();
    const size_t n = m_points.size();
    if (n == 0) {
        m_length = 0;
        return;
    }
    double total = 0;
    m_distance.push_back(0);
    const size_t segments = m_closed && n > 1 ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
        const PathPoint& a = m_points[i];
        const PathPoint& b = m_points[(i + 1) % n];
        total += std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y);
        m_distance.push_back(total);
    }
    m_length = static_cast<float>(total);
}

// ---- the table ---------------------------------------------------------------------------------

void Path_Init()
{
    Path_Free();
}

void Path_Free()
{
    ManagedVector<PathOwner>().swap(s_paths);
}

CPath* Path_Data(int32_t index)
{
    if (index < 0 || index >= Path_Number()) return nullptr;
    return s_paths[static_cast<size_t>(index)].get();
}

bool Path_Exists(int32_t index)
{
    return Path_Data(index) != nullptr;
}

int32_t Path_Number()
{
    return static_cast<int32_t>(s_paths.size());
}

const char* Path_Name(int32_t index)
{
    const CPath* p = Path_Data(index);
    return p && p->GetName() ? p->GetName() : "<undefined>";
}

int32_t Path_Add()
{
    const int32_t index = Path_Number();
    s_paths.push_back(PathOwner(new CPath()));
    char name[32];
    std::snprintf(name, sizeof name, "__newpath%d", index);
    s_paths.back()->SetName(name);
    return index;
}

int32_t Path_Delete(int32_t index)
{
    if (!Path_Exists(index)) return 0;
    s_paths[static_cast<size_t>(index)].reset();
    return 1;
}

/*
 * Turns control points into a list of computed points with running lengths, which position lookups
 * search and drawing samples. Edits change m_points and then rebuild that list through Recompute;
 * ClearPoints, and AddPoint on a path that is not smooth, keep it in step by hand instead. The
 * functions after the class manage s_paths, a vector of owning slots where a deleted path leaves a
 * null slot so that later indices stay valid. Path_MakeSlot fills only slots that exist, so a load
 * calls Path_Resize first.
 */
#include "runner/path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/error.h"
#include "world/drawing_service.h"

namespace
{

// GetPoint returns a reference, so its out-of-range answer needs an object that outlives the call.
const PathPoint kZeroPoint{0, 0, 0};

// Owns one table slot's path through the path's own (managed) delete.
using PathOwner = std::unique_ptr<CPath>;

// The runtime's path table; slots keep their index for life.
ManagedVector<PathOwner> s_paths;

// The caller owns the copy. Null comes back for a null name and also when the allocation fails.
char* CopyName(const char* name)
{
    if (!name) return nullptr;
    const size_t n = std::strlen(name) + 1;
    char* copy = static_cast<char*>(MEM_ALLOC(n));
    if (copy) std::memcpy(copy, name, n);
    return copy;
}

// The speed factor is averaged with the coordinates, so speed blends along a smooth curve as
// position does.
PathPoint Mid(const PathPoint& a, const PathPoint& b)
{
    return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.speed + b.speed) / 2};
}

// Left squared to spare a root: Subdivide compares it with 16, the square of 4 units.
float Distance2(const PathPoint& a, const PathPoint& b)
{
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// Points per drawing call: the strip goes to the batch in runs of this many,
// each run starting on the previous run's last point.
constexpr int32_t kDrawRun = 512;

} // namespace

// ---- CPath -------------------------------------------------------------------------------------

CPath::~CPath()
{
    MEM_FREE(m_name);
}

const PathPoint& CPath::GetPoint(int32_t i) const
{
    if (i < 0 || i >= PointCount()) return kZeroPoint;
    return m_points[static_cast<size_t>(i)];
}

// Finds the span holding the wanted distance, then interpolates inside it. With l = 0, 10, 30 and
// t = 0.5, along is 15, the first l above it is at index 2, so a = 1, f = 5, d = 20 and the answer
// lies a quarter of the way from point 1 to point 2.
PathPoint CPath::GetPosition(float t) const
{
    const size_t n = m_computed.size();
    if (n == 0) return {0, 0, 100};
    const PathComputedPoint& first = m_computed[0];
    // A length of 0, NaN (non-finite points) or infinity has no span to look up.
    if (n == 1 || !(m_length > 0) || !std::isfinite(m_length) || !(t > 0)) return {first.x, first.y, first.speed};
    if (t >= 1) {
        const PathComputedPoint& last = m_computed[n - 1];
        return {last.x, last.y, last.speed};
    }
    const float along = m_length * t;
    // The smallest a with along < l[a + 1], at most n - 2: lengths ascend, so
    // the first l above `along` from index 1 on ends the span.
    const auto above = std::upper_bound(m_computed.begin() + 1, m_computed.end(), along,
                                        [](float v, const PathComputedPoint& p) { return v < p.l; });
    // If no l is above along, the search returns end() and q would lie past the list; n - 2 keeps
    // a whole span. With n = 3 that turns 2 into 1.
    const size_t a = std::min(static_cast<size_t>(above - m_computed.begin()) - 1, n - 2);
    const PathComputedPoint& p = m_computed[a];
    const PathComputedPoint& q = m_computed[a + 1];
    const float d = q.l - p.l;
    // Points on the same spot share one l, and the divisions below need a nonzero d.
    if (d == 0) return {p.x, p.y, p.speed};
    const float f = along - p.l;
    return {p.x + (q.x - p.x) * f / d, p.y + (q.y - p.y) * f / d, p.speed + (q.speed - p.speed) * f / d};
}

// Extends the running sum from the last computed point, so points must arrive in travel order. (0,
// 0), (3, 4), (3, 10) get l = 0, 5, 11, and m_length is 11.
void CPath::AppendComputed(const PathPoint& p)
{
    float l = 0;
    if (!m_computed.empty()) {
        const PathComputedPoint& b = m_computed.back();
        l = b.l + std::sqrt((p.x - b.x) * (p.x - b.x) + (p.y - b.y) * (p.y - b.y));
    }
    m_computed.push_back({p.x, p.y, p.speed, l});
    m_length = l;
}

// The list and length are reset first because a smooth path may append nothing. A closed straight
// path repeats its first point at the end: a square of side 10 has 5 computed points and length
// 40.
void CPath::Recompute()
{
    m_computed.clear();
    m_length = 0;
    if (m_kind == PATH_KIND_SMOOTH) {
        ComputeSmooth();
        return;
    }
    for (const PathPoint& p : m_points) AppendComputed(p);
    if (m_closed && !m_points.empty()) AppendComputed(m_points[0]);
}

// Each span bends around one control point, from the midpoint before it to the midpoint after it.
// An open path also keeps its true end points: 4 points give point 0, the curves around points 1
// and 2, then point 3. A closed path has a span for every point, with the indices wrapping by % n.
void CPath::ComputeSmooth()
{
    const size_t n = m_points.size();
    if (n == 0) return;
    if (!m_closed) AppendComputed(m_points[0]);
    // The n >= 3 test also stops the unsigned n - 2 from wrapping when n is 1.
    const size_t spans = m_closed ? n : (n >= 3 ? n - 2 : 0);
    for (size_t i = 0; i < spans; ++i) {
        const PathPoint& a = m_points[i % n];
        const PathPoint& b = m_points[(i + 1) % n];
        const PathPoint& c = m_points[(i + 2) % n];
        Subdivide(m_precision, Mid(a, b), b, Mid(b, c));
    }
    if (!m_closed) {
        AppendComputed(m_points[n - 1]);
    } else if (!m_computed.empty()) {
        // Precision 0 makes no curve point: the list stays empty.
        const PathComputedPoint f = m_computed[0];
        // The loop closes on the first curve point, not on m_points[0], which is only a control of
        // the curve.
        AppendComputed({f.x, f.y, f.speed});
    }
}

// The quadratic curve from s through control k to e, without s and e; a half
// is split further only while its start lies more than 4 units from its control.
void CPath::Subdivide(uint32_t level, PathPoint s, PathPoint k, PathPoint e)
{
    // The loop stands in for recursion into the second half; level - i - 1 is the depth left for
    // the first half. Level 2 gives at most 3 points, level 4 at most 15.
    for (uint32_t i = 0; i < level; ++i) {
        // The curve's halfway point: s = (0, 0), k = (10, 0), e = (10, 10) give (7.5, 2.5).
        const PathPoint m{(s.x + 2 * k.x + e.x) / 4, (s.y + 2 * k.y + e.y) / 4, (s.speed + 2 * k.speed + e.speed) / 4};
        // The first half goes in before m, or the running lengths would follow the wrong order.
        if (Distance2(k, s) > 16) Subdivide(level - i - 1, s, Mid(s, k), m);
        AppendComputed(m);
        // Written as a negation so that a NaN distance ends the split instead of running to full
        // depth.
        if (!(Distance2(k, e) > 16)) return;
        s = m;
        k = Mid(k, e);
    }
}

int32_t CPath::AddPoint(float x, float y, float speed)
{
    const int32_t i = PointCount();
    if (m_kind != PATH_KIND_SMOOTH) {
        // The same lengths as a full rebuild, without one: planners add
        // thousands of points one by one.
        m_points.push_back({x, y, speed});
        // Drops the closing copy of point 0, which is appended again after the new point. A closed
        // path of 3 points goes from 4 computed points to 3, then to 5. AppendComputed resumes
        // from the l of the new last entry.
        if (m_closed && !m_computed.empty()) m_computed.pop_back();
        AppendComputed(m_points.back());
        if (m_closed) AppendComputed(m_points[0]);
        return i;
    }
    InsertPoint(i, x, y, speed);
    return i;
}

// An i equal to the count appends, which AddPoint relies on for smooth paths. The whole list is
// rebuilt on each call, so the cost grows with the path.
void CPath::InsertPoint(int32_t i, float x, float y, float speed)
{
    if (i < 0 || i > PointCount()) return;
    m_points.insert(m_points.begin() + i, PathPoint{x, y, speed});
    Recompute();
}

void CPath::ChangePoint(int32_t i, float x, float y, float speed)
{
    if (i < 0 || i >= PointCount()) return;
    m_points[static_cast<size_t>(i)] = {x, y, speed};
    Recompute();
}

// Removing the last remaining point leaves no computed points, and GetPosition then answers its
// default.
void CPath::DeletePoint(int32_t i)
{
    if (i < 0 || i >= PointCount()) return;
    m_points.erase(m_points.begin() + i);
    Recompute();
}

void CPath::ClearPoints()
{
    // The arrays keep their room: a planner or a grid search that rewrites a
    // path every frame allocates nothing once the path has grown.
    m_points.clear();
    m_computed.clear();
    m_length = 0;
}

// Only control points are taken; this path's own kind, closed flag and precision shape them.
void CPath::Append(const CPath* other)
{
    if (!other || other->m_points.empty()) return;
    // A copy first: a path may be appended to itself.
    ManagedVector<PathPoint> added(other->m_points);
    m_points.reserve(m_points.size() + added.size());
    m_points.insert(m_points.end(), added.begin(), added.end());
    Recompute();
}

// The name is not copied, so an assigned or duplicated path keeps its own.
void CPath::CopyFrom(const CPath& other)
{
    if (&other == this) return;
    m_kind = other.m_kind;
    m_closed = other.m_closed;
    m_precision = other.m_precision;
    ManagedVector<PathPoint> points;
    points.reserve(other.m_points.size());
    points.assign(other.m_points.begin(), other.m_points.end());
    m_points.swap(points);
    Recompute();
}

void CPath::SetClosed(bool closed)
{
    m_closed = closed;
    Recompute();
}

void CPath::SetKind(uint32_t kind)
{
    m_kind = kind == PATH_KIND_SMOOTH ? PATH_KIND_SMOOTH : PATH_KIND_STRAIGHT;
    Recompute();
}

void CPath::SetPrecision(int32_t precision)
{
    // Clamped while still signed: -1 becomes 0, where a cast first would make it huge and end at
    // 8.
    m_precision = static_cast<uint32_t>(std::clamp(precision, 0, kPathMaxPrecision));
    Recompute();
}

// The middle of the extremes, not the mean: x values 0, 1 and 10 give 5.
PathPoint CPath::Center() const
{
    if (m_points.empty()) return {0, 0, 0};
    float maxX = -100000000.0f, maxY = -100000000.0f, minX = 100000000.0f, minY = 100000000.0f;
    for (const PathPoint& p : m_points) {
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
    }
    return {(maxX + minX) / 2, (maxY + minY) / 2, 0};
}

void CPath::Shift(float dx, float dy)
{
    for (PathPoint& p : m_points) {
        p.x += dx;
        p.y += dy;
    }
    Recompute();
}

namespace
{

// Shift to the centre, transform every point, shift back, recompute.
template <typename F>
void AboutCentre(CPath& path, ManagedVector<PathPoint>& points, F transform)
{
    // Taken once, since moving points would shift the box during the loop. Only control points
    // change here, so each caller runs Recompute afterwards.
    const PathPoint c = path.Center();
    for (PathPoint& p : points) {
        float x = p.x - c.x, y = p.y - c.y;
        transform(x, y);
        p.x = x + c.x;
        p.y = y + c.y;
    }
}

} // namespace

void CPath::Flip()
{
    AboutCentre(*this, m_points, [](float&, float& y) { y = -y; });
    Recompute();
}

void CPath::Mirror()
{
    AboutCentre(*this, m_points, [](float& x, float&) { x = -x; });
    Recompute();
}

void CPath::Rotate(float angle)
{
    const float r = angle * 3.1415927f / 180.0f;
    const float co = std::cos(r), si = std::sin(r);
    AboutCentre(*this, m_points, [co, si](float& x, float& y) {
        // nx is kept aside because the y line still needs the old x. At 90 degrees (1, 0) becomes
        // (0, -1), which is up where y grows downward.
        const float nx = co * x + si * y;
        y = co * y - si * x;
        x = nx;
    });
    Recompute();
}

// A negative factor mirrors that axis. Two zeros collapse the path onto its centre, leaving length
// 0.
void CPath::Scale(float sx, float sy)
{
    AboutCentre(*this, m_points, [sx, sy](float& x, float& y) {
        x *= sx;
        y *= sy;
    });
    Recompute();
}

// A closed path then starts at its former last point: A, B, C becomes C, B, A.
void CPath::Reverse()
{
    if (m_points.size() < 2) return;
    std::reverse(m_points.begin(), m_points.end());
    Recompute();
}

void CPath::Draw(float x, float y, bool absolute) const
{
    if (!std::isfinite(m_length)) return;
    float dx = x, dy = y;
    if (!absolute) {
        const PathPoint start = GetPosition(0);
        dx -= start.x;
        dy -= start.y;
    }
    const float rounded = std::nearbyint(m_length * 0.25f);
    if (!(rounded >= 1)) return;
    // The bound is tested in float because converting a value too large for int32_t is undefined.
    int32_t m = rounded >= float(kPathMaxDrawVertices) ? kPathMaxDrawVertices : static_cast<int32_t>(rounded);
    if (m_closed && m < kPathMaxDrawVertices) ++m; // one more to close, within the bound
    float run[2 * kDrawRun];
    int32_t filled = 0;
    for (int32_t i = 0; i < m; ++i) {
        const PathPoint p = GetPosition(static_cast<float>(i) / static_cast<float>(m));
        run[2 * filled] = p.x + dx;
        run[2 * filled + 1] = p.y + dy;
        // A buffer filled by the last vertex is left for the final call, so that call never gets
        // only the carried point. 512 vertices make one call; 513 make calls of 512 and 2.
        if (++filled == kDrawRun && i + 1 < m) {
            DrawingService_Get().lineStrip(run, filled);
            run[0] = run[2 * (filled - 1)];
            run[1] = run[2 * (filled - 1) + 1];
            filled = 1;
        }
    }
    DrawingService_Get().lineStrip(run, filled);
}

// The count must not be negative, as it sizes the copy. The name is set separately, by
// Path_MakeSlot.
void CPath::LoadChunkRecord(uint32_t kind, bool closed, uint32_t precision, const PathPoint* points, int32_t count)
{
    // The kind as stored (any kind but smooth computes as straight); the
    // precision at most 8: a stored 2^31 would ask one smooth span for 2^31 points.
    m_kind = kind;
    m_closed = closed;
    m_precision = std::min<uint32_t>(precision, kPathMaxPrecision);
    ManagedVector<PathPoint> copy;
    copy.reserve(static_cast<size_t>(count));
    copy.assign(points, points + count);
    m_points.swap(copy);
    Recompute();
}

// The old name is freed before the copy is made, so name must not be this path's own GetName().
void CPath::SetName(const char* name)
{
    MEM_FREE(m_name);
    m_name = CopyName(name);
}

// ---- the table ---------------------------------------------------------------------------------

namespace
{

// The slot must already hold a path.
void NameNew(int32_t index)
{
    char name[256];
    std::snprintf(name, sizeof name, "__newpath%d", index);
    s_paths[static_cast<size_t>(index)]->SetName(name);
}

} // namespace

// The swapped-out vector dies at the end of the statement, taking the paths and the table's
// storage with it.
void Path_FreeAll()
{
    ManagedVector<PathOwner>().swap(s_paths);
}

// The pointer is borrowed. It survives growth of the table, since only the slots move, but not
// deletion or replacement of the path.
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

// Empty slots are not reused: with 3 slots and slot 1 deleted, the new index is 3.
int32_t Path_Add()
{
    const int32_t index = Path_Number();
    s_paths.push_back(PathOwner(new CPath()));
    NameNew(index);
    return index;
}

// The source is checked first, so an empty slot assigned to itself fails without the message. A
// path made here for an empty target has no name.
bool Path_Assign(int32_t target, int32_t source)
{
    const CPath* from = Path_Data(source);
    if (!from || target < 0 || target >= Path_Number()) return false;
    if (target == source) {
        Runtime_ReportError("ERROR: Can not assign a path to itself!");
        return false;
    }
    PathOwner& slot = s_paths[static_cast<size_t>(target)];
    if (!slot) slot.reset(new CPath());
    slot->CopyFrom(*from);
    return true;
}

bool Path_Delete(int32_t index)
{
    if (!Path_Exists(index)) return false;
    s_paths[static_cast<size_t>(index)].reset();
    return true;
}

int32_t Path_Duplicate(int32_t index)
{
    const CPath* from = Path_Data(index);
    if (!from) return -1;
    const int32_t added = Path_Number();
    s_paths.push_back(PathOwner(new CPath()));
    NameNew(added);
    s_paths.back()->CopyFrom(*from);
    return added;
}

int32_t Path_FindByName(const char* name)
{
    if (!name) return -1;
    for (int32_t i = 0; i < Path_Number(); ++i) {
        const CPath* p = s_paths[static_cast<size_t>(i)].get();
        if (p && p->GetName() && std::strcmp(p->GetName(), name) == 0) return i;
    }
    return -1;
}

void Path_ListIds(std::vector<int32_t>& out)
{
    for (int32_t i = 0; i < Path_Number(); ++i)
        if (s_paths[static_cast<size_t>(i)]) out.push_back(i);
}

// Every slot starts null, and a negative count gives an empty table.
void Path_Resize(int32_t count)
{
    Path_FreeAll();
    s_paths.resize(static_cast<size_t>(std::max(count, 0)));
}

// Destroys whatever path the slot held, so earlier pointers to it end here. The table keeps
// ownership of the returned path.
CPath* Path_MakeSlot(int32_t index, const char* name)
{
    if (index < 0 || index >= Path_Number()) return nullptr;
    PathOwner& slot = s_paths[static_cast<size_t>(index)];
    slot.reset(new CPath());
    slot->SetName(name);
    return slot.get();
}

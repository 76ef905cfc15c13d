// The band walk: each band walks its primitives' rows with exact per-row
// span bounds (a triangle's sloped edges stepped by exact quotients, a box's
// rows straight, a split quad's halves and a line's span), in recording
// order within a band, on the worker threads or, for a run that goes in
// recording order, on one.
//
// Sections:
// - spans row by row: triangles, boxes, split quads, lines (WalkPrimitive)
// - bands and the run (RunBand, RunInOrder, Pipeline_Run)
#include <algorithm>
#include <cstring>
#include <iterator>

#include "gpu/raster_internal.h"

namespace gpu {
namespace {

// ---- spans row by row ---------------------------------------------------------------------------

struct RunContext {
    PendingWork* work;
    std::vector<std::unique_ptr<SpanScratch>>* scratch;
};

// A sloped edge walked row by row: the bound it sets is floor(K / d) with
// K stepping by an exact quotient and remainder of d.
struct EdgeWalk {
    int64_t d;           // |a * 256|
    int64_t q, r;        // floor(K / d) and its remainder
    int64_t stepQ, stepR;
};

// A triangle's exact span on each row in turn, from rowFirst down. Vertical
// edges bound every row alike and horizontal ones leave a range of rows, both
// worked out once; only the sloped edges are stepped row by row.
struct TriangleRows {
    EdgeWalk lower[3], upper[3]; // sloped edges bounding x from below and from above
    int lowerCount = 0, upperCount = 0;
    int32_t xlFixed, xrFixed; // the span the vertical edges leave
    int64_t row, rowFrom, rowTo; // the next row, and the rows the horizontal edges leave

    TriangleRows(const Prim& prim, const PrimShape& shape, int32_t rowFirst)
        : xlFixed(prim.minX), xrFixed(prim.maxX), row(rowFirst), rowFrom(INT64_MIN), rowTo(INT64_MAX)
    {
        for (int i = 0; i < 3; ++i) {
            const Edge& g = shape.edge[i];
            const int64_t a = g.a, b = g.b;
            const int64_t A = a * kSubPixel;
            const int64_t K = a * (kSubPixel / 2) + b * (int64_t(rowFirst) * kSubPixel + kSubPixel / 2) + g.c;
            if (A == 0) {
                // K + step * (y - rowFirst) >= 0 on the rows inside.
                const int64_t step = b * kSubPixel;
                if (step > 0) rowFrom = std::max(rowFrom, rowFirst - FloorDiv(K, step));
                else if (step < 0) rowTo = std::min(rowTo, rowFirst + FloorDiv(K, -step));
                else if (K < 0) rowTo = std::min<int64_t>(rowTo, rowFirst - 1);
                continue;
            }
            const int64_t d = A < 0 ? -A : A;
            const int64_t q = FloorDiv(K, d);
            // One row's step (b * 256) as a floor quotient and remainder of d.
            const int64_t step = b * kSubPixel;
            const int64_t stepQ = step == 0 ? 0 : FloorDiv(step, d);
            const EdgeWalk k{d, q, K - q * d, stepQ, step - stepQ * d};
            if (step == 0) {
                if (A > 0) xlFixed = std::max(xlFixed, LowerBound(k));
                else xrFixed = std::min(xrFixed, UpperBound(k));
            } else if (A > 0) {
                lower[lowerCount++] = k;
            } else {
                upper[upperCount++] = k;
            }
        }
    }

    static int32_t LowerBound(const EdgeWalk& k) { return int32_t(std::clamp<int64_t>(-k.q, INT32_MIN, INT32_MAX)); }
    static int32_t UpperBound(const EdgeWalk& k) { return int32_t(std::clamp<int64_t>(k.q, INT32_MIN, INT32_MAX)); }
    // Without a branch: whether the remainder carries follows the slope's
    // digits, which no predictor learns.
    static void Step(EdgeWalk& k)
    {
        const int64_t r = k.r + k.stepR;
        const int64_t carry = r >= k.d;
        k.q += k.stepQ + carry;
        k.r = r - (k.d & -carry);
    }

    // The span [*xl, *xr] of this row (empty when *xl > *xr); steps to the next row.
    void Next(int32_t* xl, int32_t* xr)
    {
        int32_t l = xlFixed, r = xrFixed;
        for (int j = 0; j < lowerCount; ++j) {
            l = std::max(l, LowerBound(lower[j]));
            Step(lower[j]);
        }
        for (int j = 0; j < upperCount; ++j) {
            r = std::min(r, UpperBound(upper[j]));
            Step(upper[j]);
        }
        if (row < rowFrom || row > rowTo) r = l - 1;
        ++row;
        *xl = l;
        *xr = r;
    }
};

// Spans of a triangle that copies texels, gathered for one call (a band's
// rows, as a rule).
class SpanList {
public:
    void Add(TexelRow& texels, int32_t y, int32_t x0, int32_t x1)
    {
        if (n_ == kBandRows) Flush(texels);
        spans_[n_++] = RowSpan{y, x0, x1 - x0 + 1};
    }
    bool Full() const { return n_ == kBandRows; }
    void Flush(TexelRow& texels)
    {
        Sampler_CopyTexelRows(texels, spans_, n_);
        n_ = 0;
    }

private:
    RowSpan spans_[kBandRows];
    int n_ = 0;
};

// The row record of a triangle that copies texels, with the run its walk in
// an earlier band found on this thread (kept back by KeepRun).
TexelRow TexelRowOf(const PendingWork& w, uint32_t index, const SpanScratch& scratch)
{
    TexelRow row = Pixel_TexelRow(w, w.prims[index], w.draws[w.prims[index].draw].copy);
    const SpanScratch::KnownRun& k = scratch.runs[index % std::size(scratch.runs)];
    if (k.stamp == w.runStamp && k.prim == index) row.run = k.run;
    return row;
}
void KeepRun(const PendingWork& w, uint32_t index, const TexelRow& row, SpanScratch& scratch)
{
    if (row.run.known) scratch.runs[index % std::size(scratch.runs)] = SpanScratch::KnownRun{w.runStamp, index, row.run};
}

// The rows of a quad: its box's span on every row.
struct QuadRows {
    int32_t left, right;
    void Next(int32_t* xl, int32_t* xr) const
    {
        *xl = left;
        *xr = right;
    }
};

// The rows of one half of a split quad in a band, worked out ahead.
struct HalfRows {
    const int32_t* left;
    const int32_t* right;
    int at = 0;
    void Next(int32_t* xl, int32_t* xr)
    {
        *xl = left[at];
        *xr = right[at];
        ++at;
    }
};

// A triangle's spans in rows [rowFirst, rowLast], as rows gives them, drawn
// the way the path of primitive index says (p: that primitive, or one half
// of it when it is a split quad).
template <typename Rows>
void WalkSpans(const PendingWork& w, uint32_t index, const Prim& p, int32_t rowFirst, int32_t rowLast, Rows& rows,
               SpanScratch& scratch)
{
    if (w.texelPaths[index] == TexelPath::Modulated) {
        // The band's spans in one call (a band has at most kBandRows rows).
        const TexelRow texels = Pixel_TexelRow(w, p, w.draws[p.draw].modulate);
        RowSpan spans[kBandRows];
        int count = 0;
        for (int32_t y = rowFirst; y <= rowLast; ++y) {
            int32_t xl, xr;
            rows.Next(&xl, &xr);
            if (xl > xr) continue;
            if (count == kBandRows) {
                Sampler_ModulateTexelRows(texels, w.texelTints[index], spans, count);
                count = 0;
            }
            spans[count++] = RowSpan{y, xl, xr - xl + 1};
        }
        Sampler_ModulateTexelRows(texels, w.texelTints[index], spans, count);
        return;
    }
    if (w.texelPaths[index] == TexelPath::Copied) {
        if constexpr (std::is_same_v<Rows, QuadRows>) {
            TexelRow texels = Pixel_TexelRow(w, p, w.draws[p.draw].copy);
            Sampler_CopyTexelBox(texels, rowFirst, rowLast, rows.left, rows.right - rows.left + 1, scratch.narrowBox);
            return;
        }
        // One row record for the whole triangle: what a row learns of its
        // texels serves the next (and its next band, but for a half: the
        // two halves of a split quad share its index).
        constexpr bool kHalf = std::is_same_v<Rows, HalfRows>;
        TexelRow texels = kHalf ? Pixel_TexelRow(w, p, w.draws[p.draw].copy) : TexelRowOf(w, index, scratch);
        SpanList spans;
        for (int32_t y = rowFirst; y <= rowLast; ++y) {
            int32_t xl, xr;
            rows.Next(&xl, &xr);
            if (xl <= xr) spans.Add(texels, y, xl, xr);
        }
        spans.Flush(texels);
        if (!kHalf) KeepRun(w, index, texels, scratch);
        return;
    }
    if (w.texelPaths[index] == TexelPath::Filled) {
        const FlatFill& fill = w.flatFills[index];
        if (fill.discarded) return;
        for (int32_t y = rowFirst; y <= rowLast; ++y) {
            int32_t xl, xr;
            rows.Next(&xl, &xr);
            if (xl <= xr) Pixel_FillSpan(w, p, fill, y, xl, xr);
        }
        return;
    }
    for (int32_t y = rowFirst; y <= rowLast; ++y) {
        int32_t xl, xr;
        rows.Next(&xl, &xr);
        if (xl <= xr) Pixel_ShadeTriangleSpan(w, p, y, xl, xr, scratch);
    }
}

void WalkTriangle(const PendingWork& w, uint32_t index, int32_t rowFirst, int32_t rowLast, SpanScratch& scratch)
{
    const Prim& p = w.prims[index];
    TriangleRows rows(p, w.shapes[p.shape], rowFirst);
    WalkSpans(w, index, p, rowFirst, rowLast, rows, scratch);
}

// A tinted box: both halves' pixels gathered together with their texture
// coordinates' planes, as a narrow split quad's are.
void WalkBox(const PendingWork& w, uint32_t index, int32_t rowFirst, int32_t rowLast)
{
    const Prim& p = w.prims[index];
    const PrimBox& stored = w.boxes[p.planes];
    const TexelCopy mode = w.draws[p.draw].modulate;
    if (stored.stepped) {
        const TexelRow row = Pixel_TexelRowOf(w, p, mode, nullptr, nullptr);
        const SteppedBox box{stored.x0, stored.y0, stored.x1, stored.y1, stored.u0, stored.u1, stored.v0, stored.v1};
        if (Sampler_TintSteppedBox(row, w.texelTints[index], box, rowFirst, rowLast, p.minX, p.maxX)) return;
    }
    const PrimBox r = stored;
    const BoxPlaneSet set = PlanesOf(w, r);
    Prim second = p;
    second.refX = float(r.x1) / kSubPixel;
    second.refY = float(r.y1) / kSubPixel;
    const TexelRow a = Pixel_TexelRowOf(w, p, mode, &set.u[0], &set.v[0]);
    const TexelRow b = Pixel_TexelRowOf(w, second, mode, &set.u[1], &set.v[1]);
    // The diagonal is needed only where the halves pick different texels.
    if (Sampler_TintPlainBox(a, b, w.texelTints[index], rowFirst, rowLast, p.minX, p.maxX)) return;
    ScreenVert corners[6];
    CornersOfBox(r, corners);
    Sampler_ModulateTexelHalves(a, b, w.texelTints[index], DiagonalEdge(corners), rowFirst, rowLast, p.minX, p.maxX);
}

// A split quad: each row of its box parted by the diagonal, the first half's
// pixels drawn with its planes and the second's with theirs (the halves do
// not meet, so their order does not matter).
void WalkSplitQuad(const PendingWork& w, uint32_t index, int32_t rowFirst, int32_t rowLast, SpanScratch& scratch)
{
    const Prim& p = w.prims[index];
    const PrimShape& shape = w.shapes[p.shape];
    Prim second = p;
    second.planes = uint32_t(shape.x1);
    second.refX = float(shape.x0) / kSubPixel;
    second.refY = float(shape.y0) / kSubPixel;
    if (w.texelPaths[index] == TexelPath::Modulated && p.maxX - p.minX < kGatheredWidth) {
        // Both halves' pixels gathered together (a particle's few).
        const TexelCopy mode = w.draws[p.draw].modulate;
        const TexelRow a = Pixel_TexelRow(w, p, mode), b = Pixel_TexelRow(w, second, mode);
        if (!Sampler_TintPlainBox(a, b, w.texelTints[index], rowFirst, rowLast, p.minX, p.maxX))
            Sampler_ModulateTexelHalves(a, b, w.texelTints[index], shape.edge[0], rowFirst, rowLast, p.minX, p.maxX);
        return;
    }
    // The diagonal bounds the first half on one side; the second has the rest of the row.
    TriangleRows diagonal(p, shape, rowFirst);
    const bool firstRight = shape.edge[0].a > 0;
    int32_t al[kBandRows], ar[kBandRows], bl[kBandRows], br[kBandRows];
    for (int32_t y = rowFirst, i = 0; y <= rowLast; ++y, ++i) {
        diagonal.Next(&al[i], &ar[i]);
        if (al[i] > ar[i]) bl[i] = p.minX, br[i] = p.maxX;
        else if (firstRight) bl[i] = p.minX, br[i] = al[i] - 1;
        else bl[i] = ar[i] + 1, br[i] = p.maxX;
    }
    HalfRows firstRows{al, ar}, secondRows{bl, br};
    WalkSpans(w, index, p, rowFirst, rowLast, firstRows, scratch);
    WalkSpans(w, index, second, rowFirst, rowLast, secondRows, scratch);
}

// Two triangles of one draw over the same rows (the halves of a quad, as a
// rule), walked row by row together. Spans that meet, with texels the same
// along both, are copied as one by a; the rest of a's spans are copied, then
// b's: every pixel sees their writes in the same order as when a is drawn
// whole before b.
void WalkTexelTrianglePair(const PendingWork& w, uint32_t index, int32_t rowFirst, int32_t rowLast,
                           SpanScratch& scratch)
{
    const Prim &a = w.prims[index], &b = w.prims[index + 1];
    TriangleRows ra(a, w.shapes[a.shape], rowFirst), rb(b, w.shapes[b.shape], rowFirst);
    TexelRow ta = TexelRowOf(w, index, scratch), tb = TexelRowOf(w, index + 1, scratch);
    const SameTexelsAlongRow sameTexels(ta, tb);
    SpanList spansA, spansB;
    for (int32_t y = rowFirst; y <= rowLast; ++y) {
        if (spansA.Full() || spansB.Full()) { // rows past a band's: a's rows so far before b's
            spansA.Flush(ta);
            spansB.Flush(tb);
        }
        int32_t al, ar, bl, br;
        ra.Next(&al, &ar);
        rb.Next(&bl, &br);
        if (al <= ar && bl <= br && (ar + 1 == bl || br + 1 == al) && sameTexels(y)) {
            spansA.Add(ta, y, std::min(al, bl), std::max(ar, br));
            continue;
        }
        if (al <= ar) spansA.Add(ta, y, al, ar);
        if (bl <= br) spansB.Add(tb, y, bl, br);
    }
    spansA.Flush(ta);
    spansB.Flush(tb);
    KeepRun(w, index, ta, scratch);
    KeepRun(w, index + 1, tb, scratch);
}

// Lines light the pixels whose diamond (|x - cx| + |y - cy| < 1/2) they leave:
// walk the centre lines of the major axis and light the pixel whose diagonal
// the line crosses, except the pixel holding the last end point; a line that
// starts inside a diamond past its diagonal also leaves that one.
void WalkLine(const PendingWork& w, const Prim& p, int32_t rowFirst, int32_t rowLast, SpanScratch& scratch)
{
    const PrimShape& e = w.shapes[p.shape];
    const int64_t dx = int64_t(e.x1) - e.x0, dy = int64_t(e.y1) - e.y0;
    if (dx == 0 && dy == 0) return;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    // Work in (major, minor) coordinates.
    const int64_t m0 = xMajor ? e.x0 : e.y0, n0 = xMajor ? e.y0 : e.x0;
    const int64_t m1 = xMajor ? e.x1 : e.y1, n1 = xMajor ? e.y1 : e.x1;
    const int64_t dm = m1 - m0, dn = n1 - n0;
    const int64_t half = kSubPixel / 2;
    auto insideDiamond = [&](int64_t m, int64_t n, int64_t cm, int64_t cn) {
        const int64_t a = m - cm, b = n - cn;
        return (a < 0 ? -a : a) + (b < 0 ? -b : b) < half;
    };
    auto light = [&](int64_t pm, int64_t pn, int64_t cm) {
        const int32_t px = int32_t(xMajor ? pm : pn), py = int32_t(xMajor ? pn : pm);
        if (px < p.minX || px > p.maxX || py < rowFirst || py > rowLast) return;
        const float t = float(double(cm - m0) / double(dm));
        Pixel_ShadeLinePixel(w, p, px, py, t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t), scratch);
    };
    const int64_t dir = dm > 0 ? 1 : -1;
    // The diamond holding the first end point.
    const int64_t sm = FloorDiv(m0, kSubPixel), sn = FloorDiv(n0, kSubPixel);
    const int64_t scm = sm * kSubPixel + half, scn = sn * kSubPixel + half;
    const int64_t em = FloorDiv(m1, kSubPixel), en = FloorDiv(n1, kSubPixel);
    const bool endInsideOwn = insideDiamond(m1, n1, em * kSubPixel + half, en * kSubPixel + half);
    // Centre lines crossed: cm in [m0, m1) going up, (m1, m0] going down.
    int64_t first = dir > 0 ? -FloorDiv(-(m0 - half), kSubPixel) : FloorDiv(m0 - half, kSubPixel);
    int64_t last = dir > 0 ? -FloorDiv(-(m1 - half), kSubPixel) - 1 : FloorDiv(m1 - half, kSubPixel) + 1;
    bool startLit = false;
    if (insideDiamond(m0, n0, scm, scn)) {
        // Past its diagonal already (or on it going backwards): it is left without a crossing.
        const bool crossed = dir > 0 ? (scm >= m0) : (scm <= m0);
        if (!crossed && !(endInsideOwn && em == sm && en == sn)) {
            light(sm, sn, m0);
            startLit = true;
        }
    }
    for (int64_t c = first; dir > 0 ? c <= last : c >= last; c += dir) {
        const int64_t cm = c * kSubPixel + half;
        // Minor coordinate at the centre line, floored (exact rational).
        const int64_t num = n0 * dm + (cm - m0) * dn;
        const int64_t pn = dm > 0 ? FloorDiv(num, dm * kSubPixel) : FloorDiv(-num, -dm * kSubPixel);
        if (startLit && c == sm && pn == sn) continue;
        if (endInsideOwn && c == em && pn == en) continue;
        light(c, pn, cm);
    }
}

// How many primitives ahead of the walk a band asks for a record's line, and
// for the lines of what the record points to.
constexpr size_t kPrefetchRecord = 8, kPrefetchPlanes = 4;
// How many primitives ahead the in-order walk asks for the target's lines:
// a small sprite's walk is far shorter than a line's fetch from memory.
constexpr size_t kPrefetchTargetInOrder = 24;
constexpr int32_t kPrefetchRows = 16; // target rows asked for a primitive ahead, at most
constexpr uint32_t kSteppedBoxRun = 16; // stepped boxes tinted in one call, at most
// A run on one thread of at least this many primitives of at most this
// many pixels each on average is drawn in recording order (see InOrder).
constexpr size_t kInOrderPrimitives = 4096;
constexpr uint32_t kInOrderPixelsEach = 64;

// Draws primitive index over rows [y0, y1] (a band's), with the next one
// when they are a pair of triangles copied together (next: the next one is
// the following primitive in the band); whether it took the next.
bool WalkPrimitive(const PendingWork& w, uint32_t index, bool next, int32_t y0, int32_t y1, SpanScratch& scratch)
{
    const Prim& p = w.prims[index];
    const int32_t rowFirst = std::max(y0, p.minY), rowLast = std::min(y1, p.maxY);
    if (rowFirst > rowLast) return false;
    if (p.quad) {
        if (p.shape != kNoShape) {
            WalkSplitQuad(w, index, rowFirst, rowLast, scratch);
            return false;
        }
        QuadRows rows{p.minX, p.maxX};
        WalkSpans(w, index, p, rowFirst, rowLast, rows, scratch);
        return false;
    }
    if (next && !w.prims[index + 1].quad && Pixel_TexelTrianglePair(w, index, index + 1)) {
        WalkTexelTrianglePair(w, index, rowFirst, rowLast, scratch);
        return true;
    }
    switch (p.kind) {
    case PrimKind::Triangle: WalkTriangle(w, index, rowFirst, rowLast, scratch); break;
    case PrimKind::Line: WalkLine(w, p, rowFirst, rowLast, scratch); break;
    case PrimKind::Point: Pixel_ShadePoint(w, p, scratch); break;
    case PrimKind::Box: WalkBox(w, index, rowFirst, rowLast); break;
    }
    return false;
}

// ---- bands and the run --------------------------------------------------------------------------

void RunBand(void* user, int band, int thread)
{
    RunContext& rc = *static_cast<RunContext*>(user);
    PendingWork& w = *rc.work;
    SpanScratch& scratch = *(*rc.scratch)[size_t(thread)];
    const int32_t y0 = band * kBandRows, y1 = y0 + kBandRows - 1;
    if (!w.clearRow.empty()) Pipeline_ClearRows(w, y0, y1);
    const std::vector<uint32_t>& list = w.bands[size_t(band)];
    const uint8_t* target = w.colour ? w.colour->Data(0) : nullptr;
    const size_t targetPitch = w.colour ? w.colour->RowPitch(0) : 0;
    for (size_t at = 0; at < list.size(); ++at) {
        // A band's primitives lie scattered through a run's records, planes
        // and tints when what was drawn is spread over the target (particles):
        // their lines are asked for a few primitives ahead, the record's
        // first, then (once it is likely in) what it points to.
        if (at + kPrefetchRecord < list.size()) __builtin_prefetch(&w.prims[list[at + kPrefetchRecord]]);
        if (at + kPrefetchPlanes < list.size()) {
            const uint32_t ahead = list[at + kPrefetchPlanes];
            const Prim& q = w.prims[ahead];
            const char* planes = q.kind == PrimKind::Box ? reinterpret_cast<const char*>(w.boxes.data() + q.planes)
                                                         : reinterpret_cast<const char*>(w.planes.data() + q.planes);
            __builtin_prefetch(planes);
            __builtin_prefetch(planes + 64); // a textured, tinted draw's planes fill two lines
            __builtin_prefetch(&w.texelTints[ahead]);
            if (q.shape != kNoShape) __builtin_prefetch(&w.shapes[q.shape]);
            // And the target's lines its first rows start in (small sprites
            // spread over the target each read a line of it per row).
            const int32_t from = std::max(y0, q.minY), to = std::min({y1, q.maxY, from + kPrefetchRows - 1});
            for (int32_t y = from; target != nullptr && y <= to; ++y)
                __builtin_prefetch(target + size_t(y) * targetPitch + size_t(std::max(q.minX, 0)) * 4, 1);
        }
        if (WalkPrimitive(w, list[at], at + 1 < list.size() && list[at + 1] == list[at] + 1, y0, y1, scratch)) ++at;
    }
}

// One thread's run over primitives scattered through the target (many
// small ones): each drawn whole in recording order, its bands in turn, so
// that the records are read in the order they were written (a band's list
// would pick its own out of them all). Each pixel takes the same writes in
// the same order as band by band; a pending clear is written whole first.
bool InOrder(const PendingWork& w, int threads)
{
    return threads == 1 && w.prims.size() >= kInOrderPrimitives &&
           w.estimatedPixels < uint64_t(kInOrderPixelsEach) * w.prims.size();
}

// The texel path (and tint or fill) of primitive i, settled once per
// triangle, not once per band it covers; primitive i - 1's settled before.
inline void SettlePath(PendingWork& w, size_t i, SpanScratch& scratch)
{
    const Prim& p = w.prims[i];
    // A quad with the planes and the draw of the one before takes its
    // path and tint: they depend on nothing else (a fill's colour is
    // shaded at its own pixel, so a filled one is settled again).
    if (i > 0 && p.quad && w.prims[i - 1].quad && p.planes == w.prims[i - 1].planes &&
        p.draw == w.prims[i - 1].draw && w.texelPaths[i - 1] != TexelPath::Filled) {
        w.texelPaths[i] = w.texelPaths[i - 1];
        w.texelTints[i] = w.texelTints[i - 1];
        return;
    }
    if (p.kind == PrimKind::Box) {
        // A box after a tinted box (still one) of its draw and varyings takes its tint.
        const Prim& before = w.prims[i - (i > 0)];
        if (i > 0 && before.kind == PrimKind::Box && before.draw == p.draw &&
            w.boxes[before.planes].values == w.boxes[p.planes].values) {
            w.texelPaths[i] = w.texelPaths[i - 1];
            w.texelTints[i] = w.texelTints[i - 1];
            return;
        }
        w.texelPaths[i] = BoxPath(w, uint32_t(i), scratch);
        return;
    }
    w.texelPaths[i] = p.kind == PrimKind::Triangle
                          ? Pixel_TrianglePath(w, p, scratch, &w.texelTints[i], &w.flatFills[i])
                          : TexelPath::Shaded;
}

// The paths are settled as the walk reaches each primitive (and the one
// after it, which a pair of triangles reads), while its record is in the
// cache: a pass of its own over a run of many records would read them all
// in once more.
void RunInOrder(PendingWork& w, SpanScratch& scratch)
{
    if (!w.clearRow.empty()) Pipeline_ClearRows(w, 0, int32_t(w.colour->Height(0)) - 1);
    const uint32_t count = uint32_t(w.prims.size());
    const uint8_t* target = w.colour ? w.colour->Data(0) : nullptr;
    const size_t targetPitch = w.colour ? w.colour->RowPitch(0) : 0;
    SettlePath(w, 0, scratch);
    // The texel row of the draw of the last stepped box: the boxes of one
    // draw (a particle system's) share all it holds but their record.
    TexelRow boxRow{};
    uint32_t boxRowDraw = UINT32_MAX;
    auto steppedBoxOf = [&](const Prim& q, uint32_t draw) {
        return q.kind == PrimKind::Box && q.draw == draw && w.boxes[q.planes].stepped;
    };
    for (uint32_t index = 0; index < count; ++index) {
        if (index + 1 < count) SettlePath(w, index + 1, scratch);
        // A run of stepped boxes of one draw is tinted in one call, each box
        // over all its rows (a particle's few rows, wherever the bands part
        // them: each pixel takes the same write); one the stepping cannot be
        // sure of goes band by band.
        if (w.prims[index].kind == PrimKind::Box && w.boxes[w.prims[index].planes].stepped) {
            const uint32_t draw = w.prims[index].draw;
            if (draw != boxRowDraw) {
                boxRow = Pixel_TexelRowOf(w, w.prims[index], w.draws[draw].modulate, nullptr, nullptr);
                boxRowDraw = draw;
            }
            uint32_t end = index + 1;
            while (end < count && end - index < kSteppedBoxRun && steppedBoxOf(w.prims[end], draw)) {
                if (end + 1 < count) SettlePath(w, end + 1, scratch);
                ++end;
            }
            index += Sampler_TintSteppedBoxes(boxRow, w, index, end - index);
            if (index == end) {
                --index;
                continue;
            }
        }
        // The target's lines of the first rows of a primitive a few ahead
        // (the records themselves are read in order): where each row starts
        // and where it ends, which may be the next line (for a row of four
        // pixels, at three places in sixteen). Not for the runs of stepped
        // boxes above: their particles drew slower with it.
        if (index + kPrefetchTargetInOrder < count && target != nullptr) {
            const Prim& q = w.prims[index + kPrefetchTargetInOrder];
            const size_t first = size_t(std::max(q.minX, 0)) * 4, last = size_t(std::max(q.maxX, 0)) * 4 + 3;
            for (int32_t y = q.minY; y <= std::min(q.maxY, q.minY + kPrefetchRows - 1); ++y) {
                __builtin_prefetch(target + size_t(y) * targetPitch + first, 1);
                __builtin_prefetch(target + size_t(y) * targetPitch + last, 1);
            }
        }
        const Prim& p = w.prims[index];
        bool paired = false;
        for (int32_t band = p.minY / kBandRows; band <= p.maxY / kBandRows; ++band)
            paired = WalkPrimitive(w, index, index + 1 < count, band * kBandRows, band * kBandRows + kBandRows - 1,
                                   scratch);
        if (paired) {
            ++index;
            if (index + 1 < count) SettlePath(w, index + 1, scratch);
        }
    }
}

} // namespace

void Pipeline_ClearRows(const PendingWork& w, int32_t first, int32_t last)
{
    Texture2D& t = *w.colour;
    last = std::min(last, int32_t(t.Height(0)) - 1);
    for (int32_t y = first; y <= last; ++y)
        std::memcpy(t.Data(0) + size_t(y) * t.RowPitch(0), w.clearRow.data(), w.clearRow.size());
}

void Pipeline_Run(PendingWork& w, int threads)
{
    if (w.prims.empty()) return;
    for (DrawRecord& d : w.draws) {
        PixelContext& c = d.context;
        for (int i = 0; i < kConstantSlots; ++i) {
            c.constants.data[i] = d.cbSize[i] ? w.constants.data() + d.cbOffset[i] : nullptr;
            c.constants.size[i] = d.cbSize[i];
        }
        static const SamplerDesc kDefaultSampler{};
        for (int i = 0; i < kTextureSlots; ++i) {
            c.textures[i] = d.view[i] >= 0 ? &w.views[size_t(d.view[i])] : nullptr;
            c.samplers[i] = d.sampler[i] >= 0 ? &w.samplers[size_t(d.sampler[i])] : &kDefaultSampler;
        }
        d.copy = Pixel_DrawTexelCopy(w, d);
        d.fill = Pixel_DrawFlatFill(w, d);
        d.modulate = Pixel_DrawTexelModulate(w, d);
    }
    ++w.runStamp;
    const int bandCount = int(w.bandCount);
    // Threads pay only for enough pixels.
    int useThreads = w.estimatedPixels >= 24000 ? std::min(threads, bandCount) : 1;
    if (useThreads < 1) useThreads = 1;
    while (int(w.scratch.size()) < useThreads) w.scratch.push_back(std::make_unique<SpanScratch>());
    // Once per triangle, not once per band it covers.
    w.texelPaths.resize(w.prims.size());
    w.texelTints.resize(w.prims.size());
    w.flatFills.resize(w.prims.size());
    if (InOrder(w, useThreads)) {
        RunInOrder(w, *w.scratch[0]);
        return;
    }
    for (size_t i = 0; i < w.prims.size(); ++i) SettlePath(w, i, *w.scratch[0]);
    BinPrimitives(w);
    RunContext rc{&w, &w.scratch};
    Workers_Run(useThreads, bandCount, &RunBand, &rc);
}

} // namespace gpu

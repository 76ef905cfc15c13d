/*
 * Turns the points of animation curves into sample lists and answers values from them. A channel
 * keeps its samples until a stamp, drawn from a counter shared by sequences and curves, shows that
 * a point is newer, or until a setter or an added point empties them; Evaluate and
 * SampleChannelIntoTrack both go through RebuildIfDirty first. Curves hold channels and channels
 * hold points as collected objects, so each store is followed by a write barrier and each owner
 * reports its parts to the collector. The last part copies curves to and from plain records for
 * saved states.
 */
#include "anim/anim_curve.h"

#include <algorithm>
#include <cmath>

#include "anim/anim_curve_properties.h"
#include "anim/sequence_manager.h"
#include "core/gc.h"
#include "core/value.h"
#include "platform/console.h"
#include "world/sequence_service.h"

// The header's extern declarations give these two external linkage; a const pointer at namespace
// scope would otherwise be private to this file.
const char* const kCatmullRomTooFewPoints =
    "Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required";
const char* const kBezierTooFewPoints =
    "Cannot evaluate bezier animation curve, a minimum of 2 points is required";

namespace
{

// Samples of one channel at most: iterations and point counts come from data
// files and scripts, and a rebuild must not ask for unbounded memory.
constexpr size_t kMaxCurveSamples = size_t(1) << 20;

struct CurveXY {
    float x, y;
};

// ((ka - k) * a + (k - kb) * b) / (ka - kb) with double weights, rounded to floats.
CurveXY Blend(double ka, double kb, double k, CurveXY a, CurveXY b)
{
    // At k = kb the result is a, at k = ka it is b. With ka = 2, kb = 1 and k = 1.25 the weights
    // are 0.75 for a and 0.25 for b. ka and kb must differ, which KnotStep's positive steps
    // ensure.
    const double wa = ka - k, wb = k - kb, d = ka - kb;
    return {static_cast<float>((wa * a.x + wb * b.x) / d), static_cast<float>((wa * a.y + wb * b.y) / d)};
}

// The knot distance between two points is the square root of their distance, the centripetal form:
// points 4 apart give d2 = 16 and a step of 2. Coinciding points get d2 = 0.0001, a step of about
// 0.1, so that Blend never divides by zero. The doubled end points of a spline rely on this.
double KnotStep(CurveXY a, CurveXY b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    float d2 = dx * dx + dy * dy;
    if (d2 == 0.0f) d2 = 0.0001f;
    return std::sqrt(std::sqrt(static_cast<double>(d2)));
}

} // namespace

namespace
{

// Gives a curve object its class's prototype.
void SetPrototype(VVObjectBase* object, VVObjectBase* prototype)
{
    // The barrier follows the store, so the collector learns of a reference written into an object
    // it may already have visited.
    object->prototype = prototype;
    GC_WriteBarrier(object, prototype);
}

} // namespace

CCurvePoint::CCurvePoint() : CSequenceBaseClass(OBJKIND_ANIMCURVE_POINT, "CurvePoint")
{
    SetPrototype(this, AnimCurveProperties_PointPrototype());
}

// ---- channels ----

CAnimCurveChannel::CAnimCurveChannel()
    : CSequenceBaseClass(OBJKIND_ANIMCURVE_CHANNEL, "AnimationCurveChannel")
{
    SetPrototype(this, AnimCurveProperties_ChannelPrototype());
}

CAnimCurveChannel::~CAnimCurveChannel()
{
    // The channel owns its name text, but not its points: those belong to the collector.
    VM_Free(name);
}

void CAnimCurveChannel::VisitReferences(GCVisitor& visitor)
{
    // The points are raw pointers in a vector, so this visit is what keeps them alive through
    // their channel. Any new reference field needs a visit here too.
    CSequenceBaseClass::VisitReferences(visitor);
    for (CCurvePoint* p : points)
        visitor.Object(p);
}

void CAnimCurveChannel::AddPoint(CCurvePoint* point)
{
    // No stamp is taken here. The emptied samples make NeedsResample answer true, and the next
    // RebuildIfDirty takes the stamp once it has made samples.
    points.push_back(point);
    GC_WriteBarrier(this, point);
    samples.clear();
}

void CAnimCurveChannel::Invalidate()
{
    // One newer point is enough, as a rebuild covers the whole channel. RebuildSamples raises
    // changeStamp only to the newest point's stamp, whereas RebuildIfDirty takes a fresh one.
    for (CCurvePoint* p : points) {
        if (p && p->IsChangedSince(changeStamp)) {
            RebuildSamples();
            return;
        }
    }
}

bool CAnimCurveChannel::NeedsResample()
{
    // A channel without samples is rebuilt on every use, so a spline of too
    // few points says so each time it is evaluated.
    if (samples.empty()) return true;
    // Checked once per counter value: every change takes a new one.
    if (checkStamp >= Sequence_ChangeCounter()) return false;
    // Noting the counter before the scan makes later calls cheap: with the counter at 12, the
    // first call looks at the points and stores 12, and further calls return at once until
    // something takes stamp 13. A point edited without taking a stamp would therefore go unseen.
    checkStamp = Sequence_ChangeCounter();
    for (CCurvePoint* p : points)
        if (p && p->IsChangedSince(changeStamp)) return true;
    return false;
}

void CAnimCurveChannel::SetType(int32_t newType)
{
    // The samples are only dropped here and made again at the next use, so several setters in a
    // row cost one rebuild. The stamp lets holders of the channel see the change.
    type = newType;
    samples.clear();
    TakeStamp();
}

void CAnimCurveChannel::SetIterations(int32_t newIterations)
{
    iterations = newIterations;
    samples.clear();
    TakeStamp();
}

void CAnimCurveChannel::RebuildSamples()
{
    // A type other than the two splines is treated as linear: one sample per point, with Evaluate
    // drawing the straight lines between them.
    samples.clear();
    if (type == CURVE_CATMULL_ROM) {
        SampleCatmullRom();
    } else if (type == CURVE_BEZIER) {
        SampleBezier();
    } else {
        for (const CCurvePoint* p : points) {
            if (samples.size() >= kMaxCurveSamples) break;
            samples.push_back({p->posx, p->value});
        }
    }
    // Taking the maximum means the channel's stamp never goes back, even when all its points are
    // older.
    for (const CCurvePoint* p : points)
        changeStamp = std::max(changeStamp, p->changeStamp);
}

void CAnimCurveChannel::RebuildIfDirty()
{
    if (!NeedsResample()) return;
    RebuildSamples();
    // Newer than every point, so that a point changed later is seen. A
    // rebuild that made no samples changed nothing a holder could see: it
    // takes no stamp, or every track sampling the channel would resample
    // (and the channel print its line) on every evaluation.
    if (!samples.empty()) TakeStamp();
}

void CAnimCurveChannel::SampleBezier()
{
    if (points.size() < 2) {
        g_DebugConsole.Output("%s\n", kBezierTooFewPoints);
        return;
    }
    // Each piece gets twice the iterations in samples. With the default 16 that is 32 per piece,
    // so three points give 2 * 32 + 1 = 65 samples. The clamp keeps the doubling within 32 bits;
    // zero or negative iterations leave just the last point's sample.
    const int32_t s = 2 * std::clamp(iterations, 0, 1 << 20);
    const float step = s > 0 ? 1.0f / static_cast<float>(s) : 0.0f;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const CCurvePoint* a = points[i];
        const CCurvePoint* b = points[i + 1];
        const CurveXY p0{a->posx, a->value};
        // Handles are offsets from their own point, not positions. A piece uses the out handle of
        // its first point and the in handle of its second.
        const CurveXY p1{p0.x + a->outHandleX, p0.y + a->outHandleY};
        const CurveXY p2{b->posx + b->inHandleX, b->value + b->inHandleY};
        const CurveXY p3{b->posx, b->value};
        // t stops one step short of 1, because the end of a piece is the start of the next. The
        // last point, which starts no piece, is added after the loops.
        for (int32_t j = 0; j < s; ++j) {
            if (samples.size() >= kMaxCurveSamples) return;
            const float t = static_cast<float>(j) * step;
            const float u = 1.0f - t;
            const float x =
                3.0f * p1.x * u * u * t + u * u * u * p0.x + 3.0f * p2.x * u * t * t + t * t * t * p3.x;
            const float y =
                3.0f * p1.y * u * u * t + u * u * u * p0.y + 3.0f * p2.y * u * t * t + t * t * t * p3.y;
            samples.push_back({x, y});
        }
    }
    samples.push_back({points.back()->posx, points.back()->value});
}

void CAnimCurveChannel::SampleCatmullRom()
{
    const size_t count = points.size();
    if (count < 2) {
        g_DebugConsole.Output("%s\n", kCatmullRomTooFewPoints);
        return;
    }
    // The maximum starts at the smallest positive normal float, as the curves
    // of the data files were made with.
    float lo = 3.40282347e+38f, hi = 1.17549435e-38f;
    for (const CCurvePoint* p : points) {
        lo = std::min(lo, p->value);
        hi = std::max(hi, p->value);
    }
    // Values are brought into 0 to 1 when they span more than 1, so that large values do not
    // outweigh x in the knot distances. Values from 10 to 50 give a scale of 40: 20 becomes 0.25
    // here and returns as 0.25 * 40 + 10 = 20 in the sample. A smaller span keeps a scale of 1,
    // which also avoids dividing by zero on a flat curve.
    const float scale = hi - lo > 1.0f ? hi - lo : 1.0f;
    const float inverse = 1.0f / scale;
    // Every piece needs a neighbour on both sides, so the first and last points are repeated:
    // points 0 to count - 1 sit at q[1] to q[count].
    std::vector<CurveXY> q(count + 2);
    for (size_t k = 0; k < count; ++k)
        q[k + 1] = {points[k]->posx, (points[k]->value - lo) * inverse};
    q[0] = q[1];
    q[count + 1] = q[count];
    const int32_t iters = std::clamp(iterations, 0, 1 << 20);
    for (size_t i = 0; i + 1 < count; ++i) {
        const CurveXY q0 = q[i], q1 = q[i + 1], q2 = q[i + 2], q3 = q[i + 3];
        // The piece runs from q1 to q2, which is k from k1 to k2; q0 and q3 only shape its
        // tangents. Three blends of neighbouring points are blended into two and then into one. At
        // j = 0, k equals k1 and the result is q1.
        const double k0 = 0.0;
        const double k1 = k0 + KnotStep(q0, q1);
        const double k2 = k1 + KnotStep(q1, q2);
        const double k3 = k2 + KnotStep(q2, q3);
        float runningX = q1.x;
        for (int32_t j = 0; j < iters; ++j) {
            if (samples.size() >= kMaxCurveSamples) return;
            const double k = j * ((k2 - k1) / iters) + k1;
            const CurveXY a1 = Blend(k1, k0, k, q0, q1);
            const CurveXY a2 = Blend(k2, k1, k, q1, q2);
            const CurveXY a3 = Blend(k3, k2, k, q2, q3);
            const CurveXY b1 = Blend(k2, k0, k, a1, a2);
            const CurveXY b2 = Blend(k3, k1, k, a2, a3);
            const CurveXY c = Blend(k2, k1, k, b1, b2);
            // Monotonic x within the piece.
            float x = c.x < runningX ? runningX : c.x;
            // Written as a negated comparison so that a NaN also ends up at q2.x. Holding x
            // between the previous sample and the piece's end keeps the samples in ascending x for
            // points in ascending x, which the binary search in Evaluate needs.
            if (!(x < q2.x)) x = q2.x;
            runningX = x;
            samples.push_back({x, c.y * scale + lo});
        }
    }
    samples.push_back({points.back()->posx, points.back()->value});
}

float CAnimCurveChannel::Evaluate(float x)
{
    RebuildIfDirty();
    x = std::clamp(x, 0.0f, 1.0f);
    const int32_t n = static_cast<int32_t>(samples.size());
    if (n == 0) return 0.0f;
    if (n == 1) return samples[0].y;
    // Halves the range until mid meets lower. For samples at 0, 0.5 and 1 and x = 0.7, mid starts
    // at 1, lower becomes 1 and the search ends, so the answer lies between samples 1 and 2. Since
    // mid rounds down it stays below upper, at most n - 2, and mid + 1 is a valid index.
    int32_t lower = 0, upper = n - 1, mid = upper / 2;
    while (mid != lower) {
        if (samples[static_cast<size_t>(mid)].x <= x)
            lower = mid;
        else
            upper = mid;
        mid = (lower + upper) / 2;
    }
    const CurveSample a = samples[static_cast<size_t>(mid)];
    const CurveSample b = samples[static_cast<size_t>(mid) + 1];
    // Two samples may share an x, as when the spline code holds x at a piece's end; the
    // interpolation would then divide by zero. An x before the first sample or after the last
    // follows the line of the nearest pair.
    if (a.x == b.x) return a.y;
    return (x - a.x) / (b.x - a.x) * (b.y - a.y) + a.y;
}

// ---- curves ----

CAnimCurve::CAnimCurve() : CSequenceBaseClass(OBJKIND_ANIMCURVE, "AnimationCurve")
{
    SetPrototype(this, AnimCurveProperties_CurvePrototype());
}

CAnimCurve::~CAnimCurve()
{
    VM_Free(name);
}

void CAnimCurve::VisitReferences(GCVisitor& visitor)
{
    CSequenceBaseClass::VisitReferences(visitor);
    for (CAnimCurveChannel* c : channels)
        visitor.Object(c);
}

void CAnimCurve::Invalidate()
{
    // The stamp on entry is kept aside because changeStamp rises during the loop. Channels are
    // compared by their own stamps; their points are not looked at here.
    const int32_t s0 = changeStamp;
    for (CAnimCurveChannel* c : channels)
        if (c && c->IsChangedSince(s0)) changeStamp = std::max(changeStamp, c->changeStamp);
}

void CAnimCurve::PreFree()
{
    // The curve leaves the manager's list before the base class's part runs, so the list does not
    // keep a pointer to an object being freed.
    CAnimCurveManager::RemoveCurve(this);
    CSequenceBaseClass::PreFree();
}

void CAnimCurve::AddChannel(CAnimCurveChannel* channel)
{
    channels.push_back(channel);
    GC_WriteBarrier(this, channel);
}

void CAnimCurve::SampleChannelIntoTrack(int32_t n, std::vector<CurveSample>& out, float xOffset, float xScale,
                                   float yScale)
{
    // A bad index or an empty slot adds nothing to the output. Otherwise samples are appended to
    // what is already there: with a scale of 10 and an offset of 30, a sample at x = 0.5 lands at
    // 35. The y value is scaled but not shifted.
    if (n < 0 || n >= static_cast<int32_t>(channels.size()) || !channels[static_cast<size_t>(n)]) return;
    CAnimCurveChannel* c = channels[static_cast<size_t>(n)];
    c->RebuildIfDirty();
    for (const CurveSample& s : c->samples)
        out.push_back({xScale * s.x + xOffset, yScale * s.y});
}

// ---- records of saved states ----

namespace
{

template <typename T>
T* OfKind(VVObjectBase* object, int32_t kind)
{
    // The kind number stands in for a runtime type check, so the cast is valid only while each
    // kind belongs to one class. Null passes through as null.
    return object && object->OBJECT_KIND == kind ? static_cast<T*>(object) : nullptr;
}

bool ReadCurveRecord(VVObjectBase* object, AnimCurveRecord* out)
{
    CAnimCurve* c = OfKind<CAnimCurve>(object, OBJKIND_ANIMCURVE);
    if (!c) return false;
    // A curve without a name is recorded with empty text. The channel count gives the range of
    // indexes that CurvePart accepts for this curve.
    out->name = c->name ? c->name : "";
    out->channelCount = static_cast<int32_t>(c->channels.size());
    out->fromDataFile = c->fromDataFile;
    return true;
}

bool ReadChannelRecord(VVObjectBase* object, AnimCurveChannelRecord* out)
{
    CAnimCurveChannel* c = OfKind<CAnimCurveChannel>(object, OBJKIND_ANIMCURVE_CHANNEL);
    if (!c) return false;
    out->name = c->name ? c->name : "";
    out->type = c->type;
    out->iterations = c->iterations;
    out->pointCount = static_cast<int32_t>(c->points.size());
    return true;
}

bool ReadPointRecord(VVObjectBase* object, AnimCurvePointRecord* out)
{
    CCurvePoint* p = OfKind<CCurvePoint>(object, OBJKIND_ANIMCURVE_POINT);
    if (!p) return false;
    // The order of these six values is the record's layout; MakePoint must read them back in the
    // same order.
    const float values[6] = {p->posx, p->value, p->inHandleX, p->inHandleY, p->outHandleX, p->outHandleY};
    std::copy(std::begin(values), std::end(values), out->values);
    return true;
}

VVObjectBase* CurvePart(VVObjectBase* owner, int32_t i)
{
    // One function serves both levels: a curve yields its channels and a channel its points. An
    // index out of range or another kind of owner yields null.
    if (CAnimCurve* c = OfKind<CAnimCurve>(owner, OBJKIND_ANIMCURVE))
        return i >= 0 && static_cast<size_t>(i) < c->channels.size() ? c->channels[static_cast<size_t>(i)] : nullptr;
    if (CAnimCurveChannel* c = OfKind<CAnimCurveChannel>(owner, OBJKIND_ANIMCURVE_CHANNEL))
        return i >= 0 && static_cast<size_t>(i) < c->points.size() ? c->points[static_cast<size_t>(i)] : nullptr;
    return nullptr;
}

VVObjectBase* MakeCurve(VVObjectBase* reuse, const AnimCurveRecord& record, bool listed)
{
    CAnimCurve* c = OfKind<CAnimCurve>(reuse, OBJKIND_ANIMCURVE);
    // An object is reused only while the manager still lists it. It then keeps its identity for
    // its holders and loses its old channels, with a new stamp to show the change; in other cases
    // a new curve is made, listed or free-standing as asked.
    if (c && !CAnimCurveManager::Contains(c)) c = nullptr;
    if (c) {
        c->channels.clear();
        c->TakeStamp();
    } else {
        c = listed ? CAnimCurveManager::CreateCurve() : new CAnimCurve();
        if (!c) return nullptr;
    }
    // The old name of a reused curve is released before the pointer is overwritten, as the curve
    // owns it.
    VM_Free(c->name);
    c->name = Sequence_CopyText(record.name);
    c->fromDataFile = record.fromDataFile;
    return c;
}

VVObjectBase* MakeChannel(VVObjectBase* curve, const AnimCurveChannelRecord& record)
{
    auto* channel = new CAnimCurveChannel();
    channel->name = Sequence_CopyText(record.name);
    channel->SetType(record.type);
    channel->SetIterations(record.iterations);
    // With a parent that is not a curve the channel is still returned, but attached to nothing.
    if (CAnimCurve* c = OfKind<CAnimCurve>(curve, OBJKIND_ANIMCURVE)) c->AddChannel(channel);
    return channel;
}

VVObjectBase* MakePoint(VVObjectBase* channel, const AnimCurvePointRecord& record)
{
    auto* p = new CCurvePoint();
    // The fields are written directly, which takes no stamp. AddPoint afterwards empties the
    // channel's samples, so the point is taken in at the next evaluation.
    float* fields[6] = {&p->posx, &p->value, &p->inHandleX, &p->inHandleY, &p->outHandleX, &p->outHandleY};
    for (int i = 0; i < 6; ++i)
        *fields[i] = record.values[i];
    if (CAnimCurveChannel* c = OfKind<CAnimCurveChannel>(channel, OBJKIND_ANIMCURVE_CHANNEL)) c->AddPoint(p);
    return p;
}

} // namespace

void AnimCurve_SetRecordRows(SequenceService& service)
{
    service.readCurve = ReadCurveRecord;
    service.readCurveChannel = ReadChannelRecord;
    service.readCurvePoint = ReadPointRecord;
    service.curvePart = CurvePart;
    // Records are restored from the top down: the object from makeCurve is the parent given to
    // makeCurveChannel, and that channel the parent given to makeCurvePoint.
    service.makeCurve = MakeCurve;
    service.makeCurveChannel = MakeChannel;
    service.makeCurvePoint = MakePoint;
}

// Animation curves: a curve is a named set of channels, a channel a list of
// points joined by straight lines, a centripetal Catmull-Rom spline or cubic
// Bezier pieces. A channel answers values from its samples, rebuilt lazily
// when a point, its type or its iterations changed.
//
// Invariants:
// - Samples are rebuilt only when the channel is dirty (no samples, which
//   every change of type, iterations or point list brings, or a point newer
//   than the channel's changeStamp); a spline of fewer than two points stays
//   without samples and so samples again, with its console line, on each use.
// - Evaluate never reads past the samples: with fewer than two it answers the
//   one sample's value (0 with none).
// - Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "anim/sequence_object.h"

class CCurvePoint : public CSequenceBaseClass
{
  public:
    CCurvePoint();
    float posx = 0.0f;
    float value = 0.0f;
    float inHandleX = 0.0f;
    float inHandleY = 0.0f;
    float outHandleX = 0.0f;
    float outHandleY = 0.0f;
};

// Channel types.
constexpr int32_t CURVE_LINEAR = 0;
constexpr int32_t CURVE_CATMULL_ROM = 1;
constexpr int32_t CURVE_BEZIER = 2;

class CAnimCurveChannel : public CSequenceBaseClass
{
  public:
    CAnimCurveChannel();
    ~CAnimCurveChannel() override;
    void VisitReferences(GCVisitor& visitor) override;
    void Invalidate() override;

    // Appends a point (write barrier; the samples go stale).
    void AddPoint(CCurvePoint* point);
    bool NeedsResample();
    // Empties the samples, samples by type and raises changeStamp to the newest point.
    void RebuildSamples();
    // The value at x (clamped to [0, 1]).
    float Evaluate(float x);
    // Setters' effect on type or iterations: the samples are dropped and a stamp taken.
    void SetType(int32_t newType);
    void SetIterations(int32_t newIterations);

    // Rebuilds the samples when dirty and takes a stamp newer than every point.
    void RebuildIfDirty();

    char* name = nullptr;
    int32_t type = CURVE_LINEAR;
    int32_t iterations = 16;
    std::vector<CCurvePoint*> points;
    // Empty means stale: every change of the points, type or iterations empties it.
    std::vector<CurveSample> samples;

  private:
    void SampleCatmullRom();
    void SampleBezier();
};

class CAnimCurve : public CSequenceBaseClass
{
  public:
    CAnimCurve();
    ~CAnimCurve() override;
    void VisitReferences(GCVisitor& visitor) override;
    void Invalidate() override;
    // Leaves the curve list when it is still there.
    void PreFree() override;

    void AddChannel(CAnimCurveChannel* channel);
    // Appends channel n's samples to `out` as {x scale * x + x offset, y scale * y}.
    void SampleChannelIntoTrack(int32_t n, std::vector<CurveSample>& out, float xOffset, float xScale,
                           float yScale);

    int32_t index = -1;
    char* name = nullptr;
    std::vector<CAnimCurveChannel*> channels;
    bool fromDataFile = false;
};

struct SequenceService;

// The sequence service's rows for curves, channels and points as the records
// a saved game state carries (readCurve to makeCurvePoint).
void AnimCurve_SetRecordRows(SequenceService& service);

// Catmull-Rom and Bezier channels with fewer than two points print these.
extern const char* const kCatmullRomTooFewPoints;
extern const char* const kBezierTooFewPoints;

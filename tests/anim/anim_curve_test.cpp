// Animation curves: sampling of linear, Catmull-Rom and Bezier channels,
// evaluation with its clamping and extended end pieces, channels with too few
// points, lazy rebuilding after a change, and the curve list.
#include <cmath>
#include <string>
#include <vector>

#include "anim/anim_curve.h"
#include "anim_fixture.h"
#include "runner/runner_test_support.h"

namespace
{

// Builds channels from short point lists, evaluates them and compares the answers, the sample
// arrays and the change stamps with expected numbers. The Channel helper puts a new channel on a
// new curve, so a test's first channel can be reached again through curve slot 0. Samples exist
// only after Evaluate has run, which is why the tests evaluate before they read them. Whether a
// rebuild happens depends on the stamps of the points and on the shared sequence counter, so the
// tests of rebuilding are sensitive to the order of their calls. The last tests leave sampling
// aside and work on the curve manager's slots.
struct P {
    float x, y, inX = 0, inY = 0, outX = 0, outY = 0;
};

class AnimCurveTest : public AnimObjectsTest
{
  protected:
    // Each call creates a curve of its own, so a table test fills one slot per row until TearDown
    // shuts the sequences down. Points are added in the order given and are not sorted here.
    CAnimCurveChannel* Channel(int32_t type, const std::vector<P>& points, int32_t iterations = 16)
    {
        CAnimCurve* curve = CAnimCurveManager::CreateCurve();
        auto* c = new CAnimCurveChannel();
        curve->AddChannel(c);
        // Type and iterations are written straight into the fields; SetType, which empties the
        // samples, is not needed because none have been built yet.
        c->type = type;
        c->iterations = iterations;
        for (const P& p : points) {
            auto* point = new CCurvePoint();
            point->posx = p.x;
            point->value = p.y;
            point->inHandleX = p.inX;
            point->inHandleY = p.inY;
            point->outHandleX = p.outX;
            point->outHandleY = p.outY;
            c->AddPoint(point);
        }
        return c;
    }
};

TEST_F(AnimCurveTest, ChannelsEvaluateByTheirType)
{
    struct Row {
        const char* what;
        int32_t type;
        std::vector<P> points;
        float x, expected;
        // The size of the sample array after one evaluation. With 16 iterations, a Catmull-Rom
        // channel gives 16 samples per piece plus one (three points: 2 * 16 + 1 = 33), while a
        // two-point Bezier channel gives 2 * 16 + 1 = 33 for its single piece. Linear channels
        // keep one sample per point.
        size_t samples;
    };
    // The extended rows have slope 4 / 0.5 = 8, so x = 0 gives 0 - 0.25 * 8 = -2 and x = 1 gives 4
    // + 0.25 * 8 = 6. The clamped rows first bring x into 0 to 1: -1 answers as 0 does, and 2 as 1
    // does. The straight Bezier handles lie along y = 10x, so the curve stays on that line and 0.5
    // gives 5.
    const Row rows[] = {
        {"linear middle", CURVE_LINEAR, {{0, 0}, {1, 10}}, 0.5f, 5.0f, 2},
        {"linear clamps x below 0", CURVE_LINEAR, {{0, 0}, {1, 10}}, -1.0f, 0.0f, 2},
        {"linear clamps x above 1", CURVE_LINEAR, {{0, 0}, {1, 10}}, 2.0f, 10.0f, 2},
        {"linear extends its first piece", CURVE_LINEAR, {{0.25f, 0}, {0.75f, 4}}, 0.0f, -2.0f, 2},
        {"linear extends its last piece", CURVE_LINEAR, {{0.25f, 0}, {0.75f, 4}}, 1.0f, 6.0f, 2},
        {"other types sample as linear", 7, {{0, 0}, {1, 10}}, 0.25f, 2.5f, 2},
        {"Bezier with straight handles",
         CURVE_BEZIER,
         {{0, 0, 0, 0, 0.25f, 2.5f}, {1, 10, -0.25f, -2.5f}},
         0.5f,
         5.0f,
         33},
        {"Bezier ends at its last point",
         CURVE_BEZIER,
         {{0, 0, 0, 0, 0.1f, 5}, {1, 10, -0.1f, 5}},
         1.0f,
         10.0f,
         33},
        {"Catmull-Rom passes its points", CURVE_CATMULL_ROM, {{0, 0}, {0.5f, 4}, {1, 0}}, 0.5f, 4.0f, 33},
        {"Catmull-Rom with two points at one position",
         CURVE_CATMULL_ROM,
         {{0.5f, 1}, {0.5f, 3}},
         0.0f,
         1.0f,
         17},
        {"Catmull-Rom values within 1 are not rescaled",
         CURVE_CATMULL_ROM,
         {{0, 0.25f}, {1, 0.75f}},
         1.0f,
         0.75f,
         17},
        {"Catmull-Rom with negative values ends at its points",
         CURVE_CATMULL_ROM,
         {{0, -3}, {1, -2}},
         0.0f,
         -3.0f,
         17},
        {"one linear point answers its value", CURVE_LINEAR, {{0.3f, 7}}, 0.9f, 7.0f, 1},
        {"no points answer 0", CURVE_LINEAR, {}, 0.5f, 0.0f, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CAnimCurveChannel* c = Channel(r.type, r.points);
        EXPECT_NEAR(c->Evaluate(r.x), r.expected, 1e-4f);
        // Read after Evaluate, because the samples are built by that call.
        EXPECT_EQ(c->samples.size(), r.samples);
    }
}

TEST_F(AnimCurveTest, CatmullRomSamplesStayFiniteAndMonotonicInX)
{
    // The two middle points share x = 0.5, so the middle piece has no width, and dividing by that
    // width would give infinity or NaN.
    CAnimCurveChannel* c = Channel(CURVE_CATMULL_ROM, {{0, 0}, {0.5f, 0}, {0.5f, 10}, {1, 10}});
    c->Evaluate(0.0f);
    ASSERT_EQ(c->samples.size(), 3u * 16 + 1);
    for (size_t i = 1; i < c->samples.size(); ++i) {
        EXPECT_TRUE(std::isfinite(c->samples[i].y));
        // Equal neighbours are allowed, since samples of the zero-width piece may share one x.
        EXPECT_LE(c->samples[i - 1].x, c->samples[i].x);
    }
    EXPECT_EQ(c->samples.back().y, 10.0f);
}

TEST_F(AnimCurveTest, SplinesWithFewerThanTwoPointsSayItOnEveryEvaluation)
{
    // The capture has to be in place before the first evaluation, as the messages are printed
    // while sampling.
    runner_test::ConsoleCapture console;
    CAnimCurveChannel* bezier = Channel(CURVE_BEZIER, {{0.5f, 3}});
    EXPECT_EQ(bezier->Evaluate(0.2f), 0.0f) << "no samples: a spline of one point has none";
    EXPECT_TRUE(bezier->NeedsResample()) << "a channel without samples stays dirty";
    // Both figures are taken after the first failed rebuild, so the comparisons below see the
    // effect of the second one alone.
    const int32_t counter = Sequence_ChangeCounter();
    const int32_t stamp = bezier->changeStamp;
    EXPECT_EQ(bezier->Evaluate(0.2f), 0.0f);
    EXPECT_EQ(Sequence_ChangeCounter(), counter) << "an empty rebuild takes no stamp";
    EXPECT_EQ(bezier->changeStamp, stamp) << "so its curve's holders do not resample each time";
    CAnimCurveChannel* spline = Channel(CURVE_CATMULL_ROM, {});
    spline->Evaluate(0.5f);
    const std::string text = console.Text();
    const size_t first = text.find(kBezierTooFewPoints);
    ASSERT_NE(first, std::string::npos);
    // Searching from first + 1 demands a second occurrence, so a message printed just once would
    // fail here.
    EXPECT_NE(text.find(kBezierTooFewPoints, first + 1), std::string::npos)
        << "sampled again, and printed again, by the second evaluation";
    EXPECT_NE(text.find(kCatmullRomTooFewPoints), std::string::npos);
}

TEST_F(AnimCurveTest, ChangesRebuildTheSamplesOnTheNextEvaluation)
{
    CAnimCurveChannel* c = Channel(CURVE_LINEAR, {{0, 0}, {1, 10}});
    EXPECT_EQ(c->Evaluate(0.5f), 5.0f);
    c->points[1]->value = 20;
    // Writing value alone leaves the stamp as it was; taking a stamp is what makes the channel
    // rebuild. The new line runs from 0 to 20, so 0.5 gives 10.
    c->points[1]->TakeStamp();
    EXPECT_EQ(c->Evaluate(0.5f), 10.0f) << "a point stamped after the last build";
    c->SetType(CURVE_BEZIER);
    // SetType drops the old samples at once, while the new ones wait for the next Evaluate.
    EXPECT_TRUE(c->samples.empty());
    c->Evaluate(0.5f);
    EXPECT_EQ(c->samples.size(), 33u);
    c->SetIterations(4);
    c->Evaluate(0.5f);
    // Two points with 4 iterations give 2 * 4 + 1 = 9 samples.
    EXPECT_EQ(c->samples.size(), 9u);

    // The curve follows its channel's change.
    auto* curve = CAnimCurveManager::GetCurve(0);
    // Only a point is stamped after this, so the curve must learn of the change through its
    // channel.
    const int32_t stamp = curve->changeStamp;
    c->points[0]->TakeStamp();
    EXPECT_TRUE(curve->IsChangedSince(stamp));
}

TEST_F(AnimCurveTest, AChannelIsCheckedOncePerCounterValue)
{
    CAnimCurveChannel* c = Channel(CURVE_LINEAR, {{0, 0}, {1, 10}});
    EXPECT_TRUE(c->NeedsResample()) << "no samples yet";
    c->Evaluate(0.5f);
    EXPECT_FALSE(c->NeedsResample());
    // A point that claims a change without a new counter value is not seen
    // until the counter moves on.
    c->points[1]->changeStamp = c->changeStamp + 1;
    // Marks the point as already checked at the current counter value, so its raised changeStamp
    // stays unnoticed for now.
    c->points[1]->checkStamp = Sequence_ChangeCounter();
    EXPECT_FALSE(c->NeedsResample()) << "checked already at this counter value";
    (new CCurvePoint())->TakeStamp();
    // The stamp taken by an unrelated point moved the shared counter, which makes the channel look
    // at its own points again.
    EXPECT_TRUE(c->NeedsResample());
}

TEST_F(AnimCurveTest, SampleChannelIntoScalesAndOffsets)
{
    CAnimCurveChannel* c = Channel(CURVE_LINEAR, {{0, 1}, {1, 3}});
    CAnimCurve* curve = CAnimCurveManager::GetCurve(0);
    ASSERT_EQ(curve->channels[0], c);
    std::vector<CurveSample> out;
    // Here x becomes 10 + x * 4 and y becomes y * 2, so (0, 1) turns into (10, 2) and (1, 3) into
    // (14, 6).
    curve->SampleChannelIntoTrack(0, out, 10.0f, 4.0f, 2.0f);
    // The curve has no channel 5, so this call must leave out with the two samples it already
    // holds.
    curve->SampleChannelIntoTrack(5, out, 0, 1, 1);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].x, 10.0f);
    EXPECT_EQ(out[0].y, 2.0f);
    EXPECT_EQ(out[1].x, 14.0f);
    EXPECT_EQ(out[1].y, 6.0f);
}

TEST_F(AnimCurveTest, TheCurveListReusesSlotsAndFindsByName)
{
    CAnimCurve* a = CAnimCurveManager::CreateCurve();
    CAnimCurve* b = CAnimCurveManager::CreateCurve();
    CAnimCurve* c = CAnimCurveManager::CreateCurve();
    EXPECT_EQ((std::vector<int32_t>{a->index, b->index, c->index}), (std::vector<int32_t>{0, 1, 2}));
    // Two curves share a name on purpose: the search answers the lowest index, 0, and moves on to
    // 2 once the first is removed.
    a->name = Sequence_CopyText("wave");
    c->name = Sequence_CopyText("wave");
    EXPECT_EQ(CAnimCurveManager::FindCurveByName("wave"), 0);
    EXPECT_EQ(CAnimCurveManager::FindCurveByName("Wave"), -1) << "case-sensitive";
    EXPECT_TRUE(CAnimCurveManager::RemoveCurve(a));
    EXPECT_FALSE(CAnimCurveManager::RemoveCurve(a));
    EXPECT_FALSE(CAnimCurveManager::CurveExists(0));
    EXPECT_EQ(CAnimCurveManager::FindCurveByName("wave"), 2);
    EXPECT_EQ(CAnimCurveManager::CreateCurve()->index, 0) << "the lowest empty slot";
    std::vector<int32_t> ids;
    CAnimCurveManager::ListCurveIndices(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(CAnimCurveManager::GetCurve(7), nullptr);
    EXPECT_EQ(CAnimCurveManager::GetCurve(-1), nullptr);
    EXPECT_STREQ(CAnimCurveManager::GetCurveName(2), "wave");
}

TEST_F(AnimCurveTest, ACurvePlacedAtItsEntryMovesAnEarlierOccupant)
{
    CAnimCurve* embedded = CAnimCurveManager::CreateCurve(); // slot 0, read before the curve chunk
    // Slot 0 is taken, so its occupant goes to slot 1 and has its index rewritten. Placing the
    // next curve at 3 then leaves slot 2 as a gap.
    CAnimCurve* entry0 = CAnimCurveManager::CreateCurveAt(0);
    CAnimCurve* entry3 = CAnimCurveManager::CreateCurveAt(3);
    EXPECT_EQ(CAnimCurveManager::GetCurve(0), entry0);
    EXPECT_EQ(entry0->index, 0);
    EXPECT_EQ(CAnimCurveManager::GetCurve(3), entry3);
    EXPECT_EQ(embedded->index, 1) << "moved to the lowest empty slot";
    EXPECT_EQ(CAnimCurveManager::GetCurve(1), embedded);
    // Counts curves, not slots: 0, 1 and 3 are filled while 2 is empty.
    EXPECT_EQ(CAnimCurveManager::CurveCount(), 3);
    EXPECT_EQ(CAnimCurveManager::CreateCurve()->index, 2);
    // A collection shows that the manager still holds the moved curve after its change of slot.
    GC_CollectAll();
    EXPECT_TRUE(CAnimCurveManager::Contains(embedded)) << "still kept";
}

} // namespace

// Animation curves in saved states: a curve with two channels and points of
// every interpolation, a channel and a point of their own, round-trip byte for
// byte; restores fill the held curve again (the curve list does not grow);
// the comparison names a differing point; without the sequence subsystem's
// curve rows a curve is refused before anything is applied.
#include <string>

#include "anim/anim_curve.h"
#include "anim/sequence_manager.h"
#include "rollback/rollback_fixture.h"
#include "rollback/state_diff.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sequence_service.h"

using namespace rbtest;

namespace
{

class StateCurveTest : public RollbackTest
{
  protected:
    void SetUp() override
    {
        RollbackTest::SetUp();
        SequenceService rows = SequenceService_Get();
        AnimCurve_SetRecordRows(rows);
        SequenceService_ReplaceForTest(rows);
    }
    void TearDown() override
    {
        AnimCurve_FreeAll();
        SequenceService_Reset();
        RollbackTest::TearDown();
    }

    static CCurvePoint* Point(float x, float y, float handle = 0)
    {
        auto* p = new CCurvePoint();
        p->posx = x;
        p->value = y;
        p->inHandleX = -handle;
        p->inHandleY = handle / 2;
        p->outHandleX = handle;
        p->outHandleY = -handle / 2;
        return p;
    }
    static CAnimCurveChannel* Channel(const char* name, int32_t type, std::initializer_list<CCurvePoint*> points)
    {
        auto* c = new CAnimCurveChannel();
        c->name = Sequence_CopyText(name);
        c->SetType(type);
        c->SetIterations(8 + type);
        for (CCurvePoint* p : points)
            c->AddPoint(p);
        return c;
    }
    static RValue Object(VVObjectBase* o)
    {
        RValue v{};
        RValue_InitObject(&v, o);
        return v;
    }
    // A listed curve "bounce": a linear channel of two points and a bezier
    // channel of three; beside it a Catmull-Rom channel and a point of their own.
    static CAnimCurve* Give(CInstance* inst)
    {
        CAnimCurve* curve = CAnimCurveManager::CreateCurve();
        curve->name = Sequence_CopyText("bounce");
        curve->AddChannel(Channel("x", CURVE_LINEAR, {Point(0, 0), Point(1, 1)}));
        curve->AddChannel(Channel("y", CURVE_BEZIER, {Point(0, 0, 0.1f), Point(0.5f, 0.25f, 0.2f), Point(1, 0, 0.3f)}));
        SetMember(inst, "curve", Object(curve));
        SetMember(inst, "alone", Object(Channel("z", CURVE_CATMULL_ROM, {Point(0, 1), Point(0.4f, 2), Point(1, 3)})));
        SetMember(inst, "dot", Object(Point(0.75f, 0.5f, 1)));
        SetMember(curve, "note", Number(7)); // a member of the curve itself
        return curve;
    }
    // A mover with the curve, its saved state and the curves listed then.
    void Start()
    {
        inst = Make(OBJ_MOVER);
        curve = Give(inst);
        saved = Save(ids);
        listed = CAnimCurveManager::CurveCount();
    }

    CInstance* inst = nullptr;
    CAnimCurve* curve = nullptr;
    std::vector<uint8_t> saved;
    ManagedVector<int32_t> ids;
    int32_t listed = 0;
};

TEST_F(StateCurveTest, CurvesChannelsAndPointsRoundTripByteForByte)
{
    Start();
    const std::string text(saved.begin(), saved.end());
    for (const char* name : {"bounce", "note", "alone", "dot"})
        EXPECT_NE(text.find(name), std::string::npos) << name;

    // Changed after the save: the restore puts every part back.
    curve->channels[1]->points[2]->value = 9;
    curve->channels.pop_back();
    SetMember(inst, "alone", Number(0));
    EXPECT_EQ(LoadState(saved, &ids), "");
    ManagedVector<int32_t> again;
    EXPECT_EQ(Save(again), saved);
    EXPECT_EQ(Member(inst, "curve")->obj, curve) << "the held curve is filled again";
    ASSERT_EQ(curve->channels.size(), 2u);
    EXPECT_EQ(curve->channels[1]->type, CURVE_BEZIER);
    EXPECT_EQ(curve->channels[1]->points[2]->outHandleX, 0.3f);
    EXPECT_EQ(Member(inst, "alone")->obj->OBJECT_KIND, OBJKIND_ANIMCURVE_CHANNEL);

    // A variable that lost its curve gets a new one, in the curve list.
    SetMember(inst, "curve", Number(0));
    EXPECT_EQ(LoadState(saved, &ids), "");
    EXPECT_EQ(Save(again), saved);
    VVObjectBase* made = Member(inst, "curve")->obj;
    ASSERT_NE(made, curve);
    EXPECT_TRUE(CAnimCurveManager::Contains(static_cast<CAnimCurve*>(made)));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(LoadState(saved, &ids), "");
    EXPECT_EQ(CAnimCurveManager::CurveCount(), listed + 1) << "restores do not add curves";
}

TEST_F(StateCurveTest, TheComparisonNamesTheDifferingPoint)
{
    Start();
    const std::vector<uint8_t>& base = saved;
    curve->channels[1]->points[2]->value = 0.75f;
    const std::vector<uint8_t> rollback = Save(ids);
    const std::string report = Rollback_DiffStates(base.data(), static_cast<int32_t>(base.size()), rollback.data(),
                                                   static_cast<int32_t>(rollback.size()));
    EXPECT_NE(report.find("Instance 0 (obj_rb_mover) diff in varMap.curve.channels[1].points[2]: 0.000000 "
                          "0.750000\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("diff in varMap.alone"), std::string::npos) << report;
    EXPECT_EQ(CAnimCurveManager::CurveCount(), listed) << "what the comparison reads stays out of the curve list";

    // Names, counts and the flag, labelled with the curve's and the channel's paths.
    curve->fromDataFile = true;
    VM_Free(curve->channels[0]->name);
    curve->channels[0]->name = Sequence_CopyText("w");
    curve->channels[0]->AddPoint(Point(2, 2));
    const std::vector<uint8_t> changed = Save(ids);
    const std::string lines = Rollback_DiffStates(base.data(), static_cast<int32_t>(base.size()), changed.data(),
                                                  static_cast<int32_t>(changed.size()));
    for (const char* line : {"diff in varMap.curve: 0 1\n", "diff in varMap.curve.channels[0]: x w\n",
                             "diff in varMap.curve.channels[0]: 2 3\n"})
        EXPECT_NE(lines.find(line), std::string::npos) << line << lines;
}

TEST_F(StateCurveTest, WithoutTheCurveRowsACurveIsRefusedBeforeAnythingIsApplied)
{
    Start();
    SetMember(inst, "alone", Number(4));
    SequenceService_Reset();
    EXPECT_EQ(LoadState(saved, &ids), "No idea how to create OBJECT_KIND=11.");
    EXPECT_EQ(Member(inst, "alone")->val, 4) << "nothing was applied";
    EXPECT_EQ(ReportOf([&] { Save(ids); }), "Can't serialize RValue with kind=6 (struct).");
}

} // namespace

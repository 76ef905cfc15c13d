// The per-frame driver's pending moments without a game running: what an
// update without a room leaves, the moment pass calling a bound method, and
// the set-up walks of a sequence that names itself.
#include <vector>

#include "anim/sequence_eval.h"
#include "anim/sequence_map.h"
#include "anim/sequence_object.h"
#include "anim/sequence_playback.h"
#include "anim/sequence_update.h"
#include "anim_fixture.h"
#include "core/method.h"
#include "core/value.h"
#include "world/room_list.h"

namespace sequence_update_test
{

// The moments are tested by letting an instance's head pass a keyframe, which queues its moment,
// and then running the queue. Recorder stands in for the script method and adds its self and then
// its other here, so one call gives two entries. SetUp empties the list, since it outlives a
// single test.
std::vector<const VVObjectBase*> g_selves;

void Recorder(RValue& result, CInstance* self, CInstance* other, int, RValue*)
{
    RValue_InitUndefined(&result);
    // The moment pass hands over a sequence instance behind the CInstance pointer, so the pointers
    // are kept as their common base and only compared.
    g_selves.push_back(reinterpret_cast<VVObjectBase*>(self));
    g_selves.push_back(reinterpret_cast<VVObjectBase*>(other));
}

class SequenceUpdateTest : public AnimObjectsTest
{
  protected:
    void SetUp() override
    {
        AnimObjectsTest::SetUp();
        g_selves.clear();
        Room_SetCurrent(nullptr);
    }

    // A sequence with one moment keyframe at frame 1 and an instance whose
    // head moved from 0 to 2 over it, its moment queued.
    CSequenceInstance* QueuedMoment(CMomentEventKey** key)
    {
        CSequence* s = CSequenceManager::CreateSequence();
        s->length = 10;
        *key = new CMomentEventKey();
        KeyChannelMap map(1);
        map.Insert(0, *key);
        EXPECT_TRUE(s->momentKeyframes->AddKeyframe(1.0f, 0.0f, false, false, map));
        CSequenceInstance* inst = CSequenceManager::CreateInstance();
        inst->sequenceIndex = s->index;
        // The key at frame 1 lies between the old head at 0 and the new one at 2, so it counts as
        // passed.
        inst->lastHeadPosition = 0.0f;
        inst->headPosition = 2.0f;
        inst->QueueMoments(s, 30.0);
        return inst;
    }
};

TEST_F(SequenceUpdateTest, WithoutARoomTheUpdateLeavesThePendingListsAsTheyAre)
{
    CMomentEventKey* key = nullptr;
    QueuedMoment(&key);
    ASSERT_EQ(Sequence_PendingMomentCount(), 1);
    CSequenceManager::Update();
    EXPECT_EQ(Sequence_PendingMomentCount(), 1);
    // The pending list is global and would otherwise carry this moment into the next test.
    Sequence_ClearPending();
}

TEST_F(SequenceUpdateTest, AMomentMethodBoundToAStructRunsOnTheInstanceAndStaysUnbound)
{
    CMomentEventKey* key = nullptr;
    CSequenceInstance* inst = QueuedMoment(&key);
    CSequence* elsewhere = CSequenceManager::CreateSequence();
    RValue method;
    VM_MakeNativeMethod(&method, Recorder, "moment");
    auto* ref = static_cast<CScriptRef*>(method.obj);
    // Binding the method to an unrelated object shows whether the call uses that binding or the
    // instance.
    RValue_InitObject(&ref->boundSelf, elsewhere);
    key->AddRValue("event", &method);
    Sequence_RunMoments();
    EXPECT_EQ(g_selves, (std::vector<const VVObjectBase*>{inst, inst})) << "self and other";
    // The earlier binding to the other sequence is gone after the run, not restored.
    EXPECT_EQ(RValue_Kind(&ref->boundSelf), RV_UNSET);
    Sequence_ClearPending();
}

TEST_F(SequenceUpdateTest, TheSetUpWalksOfASequenceThatNamesItselfEnd)
{
    CSequence* s = CSequenceManager::CreateSequence();
    auto* nest = new CSequenceBaseTrack(TRACK_SEQUENCE);
    s->PushTrack(nest);
    auto* key = new CSequenceTrackKey();
    key->sequenceIndex = s->index;
    KeyChannelMap map(1);
    map.Insert(0, key);
    nest->store->AddKeyframe(0, 1, false, false, map);
    CSequenceInstance* inst = CSequenceManager::CreateInstance();
    {
        // Puts s on the stack of sequences being walked, as the nested key leads straight back to
        // it. The block ends the scope before the depth is checked.
        SequenceStackScope entry(s);
        inst->CreateTrackInstances(s->firstTrack, -1);
        inst->CreateAudioEmitters(s->firstTrack);
    }
    EXPECT_EQ(SequenceStack_Depth(), 0);
    EXPECT_EQ(inst->instanceMap.Used(), 0);
}

} // namespace sequence_update_test

/*
 * Checks how an animation state turns track time into poses and notifications. The fixture stores
 * itself in the state's rendererObject, where the listener finds it and appends to a list that the
 * tests count or compare. A test sets an animation on a track, advances it with Step and reads the
 * skeleton's bones, or calls update and apply itself when it must look between the two. That order
 * matters: an apply shows a mix as complete, and the update after it drops the old entry.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "skeleton/animation.h"
#include "skeleton_fixture.h"

namespace {

// One notification, held as copies: the entry may be disposed before the test looks at the list.
struct Fired {
    spEventType type;
    std::string name;
    int track;
};


class SkeletonAnimation : public ::testing::Test, protected FixtureStateSkeleton {
protected:
    void SetUp() override
    {
        // The assertion ends SetUp on a failed load, before state is used.
        ASSERT_TRUE(Load());
        // The listener casts this void pointer straight back to SkeletonAnimation, so exactly that
        // type must be stored, not a pointer to one of the two bases.
        state->rendererObject = this;
        state->listener = [](spAnimationState* s, spEventType type, spTrackEntry* entry, spEvent* event) {
            auto* self = static_cast<SkeletonAnimation*>(s->rendererObject);
            // Only event notifications carry an event; the other types come with null and get an
            // empty name.
            self->fired.push_back({type, event ? event->data->name : "", entry->trackIndex});
        };
    }

    spBone* Bone(const char* name) { return spSkeleton_findBone(skeleton.get(), name); }
    // Counts from the start of the test, as nothing empties the list; to measure one step, take
    // the count before and after it.
    int EventsFired(const char* name)
    {
        int count = 0;
        for (const Fired& f : fired) count += f.type == SP_ANIMATION_EVENT && f.name == name;
        return count;
    }

    std::vector<Fired> fired;
};

TEST_F(SkeletonAnimation, LinearAndSteppedKeys)
{
    struct Case {
        const char* animation;
        float time;
        float armRotation, rootX, rootY, bodyAlpha;
        bool bodyShown;
    };
    // The arm rests at 90 and "turn" brings it to 180 over 1 s, so 0.5 gives 90 + 45 = 135. In
    // "jump" the alpha falls evenly, 0.75 at a quarter, while the root stays at 0 through 0.5 and
    // stands at 10, 4 at 1.
    const Case cases[] = {
        {"turn", 0, 90, 0, 0, 1, true},
        {"turn", 0.5f, 135, 0, 0, 1, true},
        {"turn", 1, 180, 0, 0, 1, true},
        {"jump", 0.25f, 90, 0, 0, 0.75f, true},   // stepped: holds the first key
        {"jump", 0.5f, 90, 0, 0, 0.5f, false},    // the attachment key clears the slot
        {"jump", 1, 90, 10, 4, 0, false},
        {"still", 7, 90, 5, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.animation) + " " + std::to_string(c.time));
        // An apply writes only what its animation keys, so without this reset the alpha of 0 left
        // by "jump" would spoil the "still" row.
        spSkeleton_setToSetupPose(skeleton.get());
        // Looping is off (the 0): with it on, "turn" at 1 would wrap to its start and give 90
        // instead of 180.
        spAnimation_apply(Animation(c.animation), skeleton.get(), c.time, 0, 1);
        EXPECT_FLOAT_EQ(Bone("arm")->rotation, c.armRotation);
        EXPECT_FLOAT_EQ(Bone("root")->x, c.rootX);
        EXPECT_FLOAT_EQ(Bone("root")->y, c.rootY);
        spSlot* body = spSkeleton_findSlot(skeleton.get(), "body");
        EXPECT_FLOAT_EQ(body->color.a, c.bodyAlpha);
        EXPECT_EQ(body->attachment != nullptr, c.bodyShown);
    }
    spSkeleton_setToSetupPose(skeleton.get());
    spAnimation_apply(Animation("still"), skeleton.get(), 0, 0, 1);
    EXPECT_FLOAT_EQ(Bone("root")->scaleX, 2);
    EXPECT_FLOAT_EQ(Bone("root")->scaleY, 3);
}

TEST_F(SkeletonAnimation, PartialBlendsTurnTheShorterWay)
{
    // "spin" turns the arm to 180; from -170 the short way is 10 degrees down.
    struct Case {
        float from, alpha, expected;
    };
    // The difference is wrapped to the shorter turn before alpha scales it: 180 - (-170) = 350
    // becomes -10, and half of that gives -175. Full alpha lands on the key's own 180, not on the
    // equal angle -180. From 540 the difference is a whole turn, so the arm stays.
    for (const Case& c : {Case{-170, 0.5f, -175}, Case{-170, 1, 180}, Case{170, 0.5f, 175}, Case{540, 0.5f, 540}}) {
        Bone("arm")->rotation = c.from;
        spAnimation_apply(Animation("spin"), skeleton.get(), 0, 1, c.alpha);
        EXPECT_FLOAT_EQ(Bone("arm")->rotation, c.expected) << c.from << " " << c.alpha;
    }
}

TEST_F(SkeletonAnimation, TrackTimeAndLooping)
{
    struct Case {
        int loop;
        float trackTime, animationTime;
    };
    // A looping entry wraps by the length of 1 s, so 1.25 gives 0.25 and 3 gives 0; one that does
    // not loop stops at 1.
    const Case cases[] = {{1, 0.25f, 0.25f}, {1, 1.25f, 0.25f}, {1, 3, 0}, {0, 0.25f, 0.25f}, {0, 1.25f, 1}, {0, 3, 1}};
    for (const Case& c : cases) {
        spTrackEntry* entry = spAnimationState_setAnimation(state.get(), 0, Animation("turn"), c.loop);
        ASSERT_TRUE(entry);
        // Written directly, so the conversion is tested without an update.
        entry->trackTime = c.trackTime;
        EXPECT_FLOAT_EQ(spTrackEntry_getAnimationTime(entry), c.animationTime) << c.loop << " " << c.trackTime;
    }
    spTrackEntry* entry = spAnimationState_setAnimation(state.get(), 0, Animation("turn"), 1);
    Step(1.25f);
    EXPECT_FLOAT_EQ(entry->trackTime, 1.25f);
    // 1.25 wraps to 0.25, and 90 + 90 * 0.25 = 112.5.
    EXPECT_FLOAT_EQ(Bone("arm")->rotation, 112.5f);
    EXPECT_EQ(spAnimationState_getCurrent(state.get(), 0), entry);
    // An unused track reads as null; a negative track or a null animation yields no entry.
    EXPECT_EQ(spAnimationState_getCurrent(state.get(), 5), nullptr);
    EXPECT_EQ(spAnimationState_setAnimation(state.get(), -1, Animation("turn"), 1), nullptr);
    EXPECT_EQ(spAnimationState_setAnimation(state.get(), 0, nullptr, 1), nullptr);
}

TEST_F(SkeletonAnimation, LinearCrossfade)
{
    spAnimationStateData_setMixByName(stateData.get(), "still", "spin", 1);
    spAnimationStateData_setMixByName(stateData.get(), "still", "nothing", 5);
    // The pair with "nothing" is not recorded. A mix also holds for one direction only: "spin" to
    // "still" falls back to 0.
    EXPECT_EQ(stateData->entriesCount, 1);
    EXPECT_FLOAT_EQ(spAnimationStateData_getMix(stateData.get(), Animation("still"), Animation("spin")), 1);
    EXPECT_FLOAT_EQ(spAnimationStateData_getMix(stateData.get(), Animation("spin"), Animation("still")), 0);
    spAnimationState_setAnimation(state.get(), 0, Animation("still"), 1);
    // "still" must be applied once before it is replaced; an entry never applied is not mixed
    // from.
    Step(0);
    EXPECT_FLOAT_EQ(Bone("arm")->rotation, 90);
    EXPECT_FLOAT_EQ(Bone("root")->x, 5);
    spTrackEntry* spin = spAnimationState_setAnimation(state.get(), 0, Animation("spin"), 1);
    ASSERT_TRUE(spin->mixingFrom);
    EXPECT_FLOAT_EQ(spin->mixDuration, 1);
    // Rotation keyed by both goes from 90 to 180; the root's translate and
    // scale, keyed only by the old animation, go back toward the setup pose.
    struct Case {
        float delta, rotation, rootX, rootScaleX;
        bool mixing;
    };
    // The deltas add up to mix times of 0, 0.25, 0.75 and then past 1. At 0.25 the rotation is 90
    // + 90 * 0.25 = 112.5, x is 5 * 0.75 = 3.75 and the scale is 2 - 0.25 = 1.75.
    const Case cases[] = {
        {0, 90, 5, 2, true},
        {0.25f, 112.5f, 3.75f, 1.75f, true},
        {0.5f, 157.5f, 1.25f, 1.25f, true},
        {0.5f, 180, 0, 1, true}, // the mix completes in this apply
        {0.1f, 180, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        spAnimationState_update(state.get(), c.delta);
        // Looked at between update and apply: in the fourth row the old entry is still there,
        // because no pose has yet shown the mix complete.
        EXPECT_EQ(spin->mixingFrom != nullptr, c.mixing);
        spAnimationState_apply(state.get(), skeleton.get());
        EXPECT_FLOAT_EQ(Bone("arm")->rotation, c.rotation);
        EXPECT_FLOAT_EQ(Bone("root")->x, c.rootX);
        EXPECT_FLOAT_EQ(Bone("root")->scaleX, c.rootScaleX);
    }
}

TEST_F(SkeletonAnimation, ZeroMixReplacesAtOnceAndEmptyMixesOut)
{
    spAnimationState_setAnimation(state.get(), 0, Animation("still"), 1);
    Step(0);
    spTrackEntry* spin = spAnimationState_setAnimation(state.get(), 0, Animation("spin"), 1);
    EXPECT_FLOAT_EQ(spin->mixDuration, 0);
    Step(0);
    EXPECT_FLOAT_EQ(Bone("arm")->rotation, 180);
    EXPECT_FLOAT_EQ(Bone("root")->x, 0);
    Step(0.1f);
    EXPECT_EQ(spin->mixingFrom, nullptr);
    // An empty animation mixes the track out toward the setup pose, then empties it.
    spTrackEntry* empty = spAnimationState_setEmptyAnimation(state.get(), 0, 1);
    ASSERT_TRUE(empty);
    EXPECT_STREQ(empty->animation->name, "<empty>");
    Step(0.5f);
    // Halfway through the 1 s mix, between 180 and the setup pose's 90.
    EXPECT_FLOAT_EQ(Bone("arm")->rotation, 135);
    // This step brings the mix to its full 1 s; the next supplies a further update, after which
    // the track is empty.
    Step(0.5f);
    Step(0.5f);
    EXPECT_FLOAT_EQ(Bone("arm")->rotation, 90);
    EXPECT_EQ(spAnimationState_getCurrent(state.get(), 0), nullptr);
    // Clearing a track leaves the pose as it is.
    spAnimationState_setAnimation(state.get(), 1, Animation("spin"), 1);
    Step(0);
    spAnimationState_clearTrack(state.get(), 1);
    EXPECT_EQ(spAnimationState_getCurrent(state.get(), 1), nullptr);
    // With no entry left on either track, apply reports 0 and writes nothing.
    EXPECT_EQ(spAnimationState_apply(state.get(), skeleton.get()), 0);
    EXPECT_FLOAT_EQ(Bone("arm")->rotation, 180);
}

TEST_F(SkeletonAnimation, EventsOncePerCrossingAcrossLoops)
{
    // "turn" lasts 1 s with "step" at 0.5 s.
    struct Case {
        float delta;
        int fired;
    };
    // Track time runs 0.4, 0.6, 0.6, 0.9, 1.1, 1.6, 3.6, 3.61. The key is passed at 0.5, at 1.5,
    // and twice in the 2 s step, at 2.5 and 3.5.
    const Case cases[] = {{0.4f, 0}, {0.2f, 1}, {0, 0}, {0.3f, 0}, {0.2f, 0}, {0.5f, 1}, {2, 2}, {0.01f, 0}};
    spAnimationState_setAnimation(state.get(), 0, Animation("turn"), 1);
    for (const Case& c : cases) {
        const int before = EventsFired("step");
        Step(c.delta);
        spAnimationState_apply(state.get(), skeleton.get()); // a second apply fires nothing more
        EXPECT_EQ(EventsFired("step") - before, c.fired) << c.delta;
    }
    // Updates without an apply between them still deliver each crossing once.
    const int before = EventsFired("step");
    // From 3.61 to 4.61 in two updates, passing the key once, at 4.5.
    spAnimationState_update(state.get(), 0.5f);
    spAnimationState_update(state.get(), 0.5f);
    spAnimationState_apply(state.get(), skeleton.get());
    EXPECT_EQ(EventsFired("step") - before, 1);
}

TEST_F(SkeletonAnimation, EventsOfAnEntryThatDoesNotLoopAndAKeyAtTimeZero)
{
    spAnimationState_setAnimation(state.get(), 0, Animation("turn"), 0);
    Step(3);
    Step(3);
    EXPECT_EQ(EventsFired("step"), 1);
    spAnimationState_setAnimation(state.get(), 2, Animation("spin"), 1);
    Step(0);
    // A key at time 0 fires on the first apply, even though no time has passed.
    ASSERT_EQ(EventsFired("quiet"), 1);
    EXPECT_EQ(fired.back().track, 2);
    // A rewind fires nothing; passing the key again fires it again.
    spAnimationState_getCurrent(state.get(), 0)->trackTime = 0.25f;
    Step(0);
    // 0.25 to 0.75 passes the key at 0.5 again.
    Step(0.5f);
    EXPECT_EQ(EventsFired("step"), 2);
    // A looping entry set back across its start (0.1 to 0.9) passes no key either.
    spTrackEntry* looping = spAnimationState_setAnimation(state.get(), 1, Animation("turn"), 1);
    Step(0.1f);
    looping->trackTime = 0.9f;
    Step(0);
    EXPECT_EQ(EventsFired("step"), 2);
    // 0.9 to 1.6 passes the next loop's key at 1.5. Track 0 is beyond its only key by now and adds
    // nothing.
    Step(0.7f);
    EXPECT_EQ(EventsFired("step"), 3);
}

TEST_F(SkeletonAnimation, ListenerMayClearTheTrackWhileEventsFire)
{
    // Replaces the fixture's listener, so nothing is recorded here. The track is cleared from
    // inside the apply that is still delivering this entry's events.
    state->listener = [](spAnimationState* s, spEventType type, spTrackEntry* entry, spEvent*) {
        if (type == SP_ANIMATION_EVENT) spAnimationState_clearTrack(s, entry->trackIndex);
    };
    spAnimationState_setAnimation(state.get(), 0, Animation("turn"), 1);
    Step(5); // several crossings: the first clears the track, the rest are not delivered
    EXPECT_EQ(spAnimationState_getCurrent(state.get(), 0), nullptr);
}

TEST_F(SkeletonAnimation, StartEndCompleteAndDispose)
{
    spAnimationState_setAnimation(state.get(), 0, Animation("turn"), 0);
    Step(1.5f);
    // No mix is set for this pair, so its duration is 0: "turn" is interrupted now but ends only
    // in a later update.
    spAnimationState_setAnimation(state.get(), 0, Animation("spin"), 1);
    Step(0.1f);
    Step(0.1f); // the old entry goes after a pose showed the mix complete
    std::vector<spEventType> types;
    // Events are left out because both animations have keys of their own, which would mix "step"
    // and "quiet" into the order.
    for (const Fired& f : fired)
        if (f.type != SP_ANIMATION_EVENT) types.push_back(f.type);
    EXPECT_EQ(types, (std::vector<spEventType>{SP_ANIMATION_START, SP_ANIMATION_COMPLETE, SP_ANIMATION_INTERRUPT, SP_ANIMATION_START, SP_ANIMATION_END, SP_ANIMATION_DISPOSE}));
}

TEST_F(SkeletonAnimation, CallLogShowsTheOrderOfCalls)
{
    std::vector<std::string> log;
    // The log is set for the whole kit, not for one state, and keeps a pointer to this local
    // vector, so it must be taken off before the test returns.
    spKit_setCallLog([](void* user, const char* line) { static_cast<std::vector<std::string>*>(user)->push_back(line); }, &log);
    spAnimationState_setAnimation(state.get(), 0, Animation("turn"), 1);
    spAnimationState_setEmptyAnimation(state.get(), 0, 0);
    spAnimationState_update(state.get(), 0.001f);
    spAnimationState_setAnimationByName(state.get(), 0, "spin", 0);
    spAnimationState_apply(state.get(), skeleton.get());
    spSkeleton_updateWorldTransform(skeleton.get());
    spKit_setCallLog(nullptr, nullptr);
    // Made after the log is removed, so it must not appear in the list below.
    spAnimationState_update(state.get(), 1);
    // Setting by name is logged as the plain set call, with the animation's name and the loop
    // flag.
    EXPECT_EQ(log, (std::vector<std::string>{"spAnimationState_setAnimation(0, turn, 1)", "spAnimationState_setEmptyAnimation(0, 0)", "spAnimationState_update(0.001)", "spAnimationState_setAnimation(0, spin, 0)", "spAnimationState_apply()",
                       "spSkeleton_updateWorldTransform()"}));
}

} // namespace

namespace {

TEST_F(SkeletonAnimation, HugeAndNotFiniteTimesEndAtOnce)
{
    spAnimationState_setAnimation(state.get(), 0, Animation("turn"), 1);
    // The two huge steps leave a finite time with countless loops passed. After infinity or NaN,
    // the later 1 and -5 cannot make the sum finite again.
    const float deltas[] = {1e30f, 1e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1, -5};
    for (float delta : deltas) Step(delta);
    // At most a thousand loops' events per apply, and none for a time that is not finite.
    EXPECT_LE(EventsFired("step"), 2002);
    spTrackEntry* entry = spAnimationState_getCurrent(state.get(), 0);
    ASSERT_TRUE(entry);
    // Adding 0.75 to such a time could not bring it back, so both the time and the last applied
    // time are set to 0 by hand. The entry then plays normally: 90 + 90 * 0.75 = 157.5.
    entry->trackTime = 0;
    entry->trackLast = 0;
    Step(0.75f);
    EXPECT_FLOAT_EQ(Bone("arm")->rotation, 157.5f);
}

} // namespace

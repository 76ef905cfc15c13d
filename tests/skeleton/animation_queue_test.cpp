// The animation state's tables: queued entries with delays, blends of
// layered tracks, mixes with and without hold-previous, reverse play, and the
// order of listener notifications and events across a loop and across a mix.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "skeleton/skeleton_kit.h"
#include "skeleton_fixture.h"

namespace {

// Bone "b"; "walk" moves its x from 0 to 10 over 1 s with events "e" at 0.25
// and 0.9; "lift" moves its y 0 to 10 over 1 s; "hold" keeps x at 5 and y at
// 5 for 1 s (one timeline each, so mixes treat them apart); "turn" turns b
// from 0 to 90 over 2 s.
const char* const kStateJson = R"({"bones": [{"name": "root"}, {"name": "b", "parent": "root"}],
  "events": {"e": {}},
  "animations": {
    "walk": {"bones": {"b": {"translatex": [{"value": 0}, {"time": 1, "value": 10}]}}, "events": [{"time": 0.25, "name": "e"}, {"time": 0.9, "name": "e"}]},
    "lift": {"bones": {"b": {"translatey": [{"value": 0}, {"time": 1, "value": 10}]}}},
    "hold": {"bones": {"b": {"translatex": [{"value": 5}, {"time": 1, "value": 5}], "translatey": [{"value": 5}, {"time": 1, "value": 5}]}}},
    "turn": {"bones": {"b": {"rotate": [{"value": 0}, {"time": 2, "value": 90}]}}}}})";


class SkeletonStateTable : public ::testing::Test, protected FixtureStateSkeleton {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Load(kStateJson)) << spKit_getLastError();
        state->rendererObject = this;
        state->listener = [](spAnimationState* s, spEventType type, spTrackEntry* entry, spEvent* event) {
            static const char* const names[] = {"start", "interrupt", "end", "complete", "dispose", "event"};
            auto* self = static_cast<SkeletonStateTable*>(s->rendererObject);
            std::string line = std::string(names[type]) + " " + entry->animation->name;
            if (event) line += " " + std::string(event->data->name) + "@" + std::to_string(static_cast<int>(event->time * 100));
            self->heard.push_back(line);
        };
    }
    spBone* B() { return spSkeleton_findBone(skeleton.get(), "b"); }
    std::vector<std::string> Heard()
    {
        std::vector<std::string> out;
        out.swap(heard);
        return out;
    }

    std::vector<std::string> heard;
};

TEST_F(SkeletonStateTable, QueuedEntriesStartByTheirDelays)
{
    struct Case {
        const char* what;
        bool firstLoops;
        float firstAdvance; // track time of the first entry when the second is queued
        float delay, mix;
        float startsAt; // track time of the first entry at which the second starts
    };
    const Case cases[] = {
        {"after the end", false, 0, 0, 0, 1},
        {"after the end, less the mix", false, 0, 0, 0.25f, 0.75f},
        {"a delay counted from the start", false, 0, 0.5f, 0.25f, 0.5f},
        {"a negative delay: earlier still", false, 0, -0.25f, 0, 0.75f},
        {"looping: the end of the loop it is in", true, 1.5f, 0, 0, 2},
        {"looping, less the mix", true, 1.5f, 0, 0.25f, 1.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spAnimationState_clearTracks(state.get());
        spAnimationStateData_setMixByName(stateData.get(), "walk", "lift", c.mix);
        spTrackEntry* first = spAnimationState_setAnimation(state.get(), 0, Animation("walk"), c.firstLoops);
        Step(c.firstAdvance);
        spTrackEntry* second = spAnimationState_addAnimation(state.get(), 0, Animation("lift"), 0, c.delay);
        ASSERT_TRUE(second);
        EXPECT_EQ(first->next, second);
        EXPECT_NEAR(second->delay, c.startsAt, 1e-6);
        EXPECT_FLOAT_EQ(second->mixDuration, c.mix);
        // Just before: still queued; just after: current, late by the overshoot.
        Step(c.startsAt - c.firstAdvance - 0.01f);
        EXPECT_EQ(spAnimationState_getCurrent(state.get(), 0), first);
        Step(0.03f);
        ASSERT_EQ(spAnimationState_getCurrent(state.get(), 0), second);
        EXPECT_NEAR(second->trackTime, 0.02f, 1e-5);
        EXPECT_EQ(second->mixingFrom, first);
        EXPECT_NEAR(second->mixTime, 0.02f, 1e-5);
        // The first goes once a pose has shown the mix done: at once for a mix of 0.
        Step(0);
        EXPECT_EQ(second->mixingFrom, c.mix > 0 ? first : nullptr);
        Heard();
    }
}

TEST_F(SkeletonStateTable, AQueueOnAnEmptyTrackAndBigSteps)
{
    // On an empty track the entry is current at once and waits out its delay unapplied.
    spTrackEntry* walk = spAnimationState_addAnimation(state.get(), 0, Animation("walk"), 0, 0.5f);
    spAnimationState_addAnimation(state.get(), 0, Animation("lift"), 0, 0);
    spAnimationState_addAnimation(state.get(), 0, Animation("turn"), 0, 0);
    EXPECT_EQ(spAnimationState_getCurrent(state.get(), 0), walk);
    B()->x = 3;
    Step(0.25f);
    EXPECT_FLOAT_EQ(walk->trackTime, 0);
    EXPECT_FLOAT_EQ(B()->x, 3) << "not applied while it waits";
    Step(0.5f);
    EXPECT_FLOAT_EQ(walk->trackTime, 0.25f);
    EXPECT_FLOAT_EQ(B()->x, 2.5f);
    // One step past both queued starts: "lift" starts at walk's 1, "turn" at
    // lift's 1. Never applied, "lift" gives way to "turn", which mixes from
    // "walk"; "walk", mixed out, completes but passes no events.
    Step(2);
    spTrackEntry* turn = spAnimationState_getCurrent(state.get(), 0);
    ASSERT_TRUE(turn);
    EXPECT_STREQ(turn->animation->name, "turn");
    EXPECT_NEAR(turn->trackTime, 0.25f, 1e-5);
    EXPECT_NEAR(B()->rotation, 90 * 0.25 / 2, 1e-3);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"start walk", "event walk e@25", "interrupt walk", "start lift", "interrupt lift", "end lift", "dispose lift",
                                                 "start turn", "complete walk"}));
    Step(0);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"end walk", "dispose walk"}));
}

TEST_F(SkeletonStateTable, LayeredTracksBlendByTheirMode)
{
    // Track 0 holds x at 5; track 1 walks x toward 7.5 (at 0.75 s) by alpha 0.5.
    struct Case {
        spMixBlend blend;
        float x; // b's x after the apply, from a current x of 9 before it
    };
    const Case cases[] = {
        {SP_MIX_BLEND_REPLACE, 6.25f}, // 5 + (7.5 - 5) / 2
        {SP_MIX_BLEND_ADD, 8.75f},     // 5 + 7.5 / 2
        {SP_MIX_BLEND_SETUP, 3.75f},   // 0 + 7.5 / 2, the lower track ignored
        {SP_MIX_BLEND_FIRST, 6.25f},   // from the current value (5, track 0's)
    };
    for (const Case& c : cases) {
        spAnimationState_clearTracks(state.get());
        spAnimationState_setAnimation(state.get(), 0, Animation("hold"), 1);
        spTrackEntry* layer = spAnimationState_setAnimation(state.get(), 1, Animation("walk"), 1);
        layer->mixBlend = c.blend;
        layer->alpha = 0.5f;
        B()->x = 9;
        Step(0.75f);
        EXPECT_NEAR(B()->x, c.x, 1e-4) << c.blend;
        // Track 0 keys y too; the layer leaves it.
        EXPECT_NEAR(B()->y, 5, 1e-4) << c.blend;
    }
    // A layer alone keys what nothing beneath keys: replace then blends from the setup pose.
    spAnimationState_clearTracks(state.get());
    spTrackEntry* alone = spAnimationState_setAnimation(state.get(), 1, Animation("walk"), 1);
    alone->alpha = 0.5f;
    B()->x = 9;
    Step(0.5f);
    EXPECT_NEAR(B()->x, 2.5f, 1e-4);
    Step(0);
    EXPECT_NEAR(B()->x, 2.5f, 1e-4) << "no creep from frame to frame";
}

TEST_F(SkeletonStateTable, MixesCrossfadeAndHoldPreviousKeepsTheOldValues)
{
    spAnimationStateData_setMixByName(stateData.get(), "hold", "lift", 1);
    struct Case {
        bool holdPrevious;
        float x, y; // at a quarter of the mix (lift at 0.25 s)
    };
    for (const Case& c : {Case{false, 3.75f, 5 * 0.75f + 2.5f * 0.25f}, Case{true, 5, 5 * 0.75f + 2.5f * 0.25f}}) {
        spAnimationState_clearTracks(state.get());
        spAnimationState_setAnimation(state.get(), 0, Animation("hold"), 1);
        Step(0.1f);
        spTrackEntry* lift = spAnimationState_setAnimation(state.get(), 0, Animation("lift"), 1);
        lift->holdPrevious = c.holdPrevious;
        Step(0.25f);
        // x is only "hold"'s: it fades to the setup pose (0) unless held; y,
        // keyed by both, crossfades from 5 to lift's 2.5.
        EXPECT_NEAR(B()->x, c.x, 1e-4) << c.holdPrevious;
        EXPECT_NEAR(B()->y, c.y, 1e-4) << c.holdPrevious;
    }
}

TEST_F(SkeletonStateTable, ReversePlaysBackwardWithoutEvents)
{
    spTrackEntry* walk = spAnimationState_setAnimation(state.get(), 0, Animation("walk"), 1);
    walk->reverse = 1;
    Step(0.25f);
    EXPECT_NEAR(B()->x, 7.5f, 1e-4);
    Step(1);
    EXPECT_NEAR(B()->x, 7.5f, 1e-4);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"start walk", "complete walk"}));
}

TEST_F(SkeletonStateTable, NotificationsInOrderAcrossALoopAndAMix)
{
    spAnimationState_setAnimation(state.get(), 0, Animation("walk"), 1);
    Step(0.8f);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"start walk", "event walk e@25"}));
    // Across the loop's end: the late key, the completion, then the next loop's key.
    Step(0.5f);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"event walk e@90", "complete walk", "event walk e@25"}));
    // Across a mix (2 s): the old entry is interrupted, completes its loops
    // but passes no events while mixed out (its threshold is 0), and ends once
    // a pose has shown the mix done.
    spAnimationStateData_setMixByName(stateData.get(), "walk", "lift", 2);
    spTrackEntry* lift = spAnimationState_setAnimation(state.get(), 0, Animation("lift"), 0);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"interrupt walk", "start lift"}));
    Step(0.65f); // walk to 1.95, past its key at 1.9
    EXPECT_EQ(Heard(), std::vector<std::string>{});
    Step(0.1f); // past its loop's end at 2
    EXPECT_EQ(Heard(), (std::vector<std::string>{"complete walk"}));
    // Above the mix's fraction its threshold lets its events through.
    lift->mixingFrom->eventThreshold = 1;
    Step(0.25f); // walk to 2.3, past 2.25; the mix at 0.5; lift at its end (1 s)
    EXPECT_EQ(Heard(), (std::vector<std::string>{"event walk e@25", "complete lift"}));
    Step(1.5f); // the mix done; walk to 3.8
    EXPECT_EQ(Heard(), (std::vector<std::string>{"complete walk"}));
    Step(0.1f);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"end walk", "dispose walk"}));
    EXPECT_EQ(lift->mixingFrom, nullptr);
    // Setting an animation drops the queue unplayed; clearing ends the rest.
    spAnimationState_addAnimation(state.get(), 0, Animation("turn"), 0, 5);
    spAnimationState_setAnimation(state.get(), 0, Animation("hold"), 0);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"dispose turn", "interrupt lift", "start hold"}));
    spAnimationState_addAnimation(state.get(), 0, Animation("turn"), 0, 5);
    spAnimationState_clearTrack(state.get(), 0);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"end hold", "dispose hold", "end lift", "dispose lift", "dispose turn"}));
}

TEST_F(SkeletonStateTable, AnEntryNeverAppliedIsReplacedAndEmptyQueuesMixOut)
{
    spAnimationState_setAnimation(state.get(), 0, Animation("walk"), 1);
    Step(0.5f);
    Heard();
    // "lift" replaced before any apply: "turn" mixes from "walk", not from it.
    stateData->defaultMix = 0.5f;
    spAnimationState_setAnimation(state.get(), 0, Animation("lift"), 1);
    spTrackEntry* turn = spAnimationState_setAnimation(state.get(), 0, Animation("turn"), 1);
    ASSERT_TRUE(turn->mixingFrom);
    EXPECT_STREQ(turn->mixingFrom->animation->name, "walk");
    EXPECT_EQ(Heard(), (std::vector<std::string>{"interrupt walk", "start lift", "interrupt lift", "end lift", "dispose lift", "start turn"}));
    // An empty animation queued to start 1 s before the end of turn's 2 s
    // loop mixes it out over 1 s, then empties the track.
    spTrackEntry* empty = spAnimationState_addEmptyAnimation(state.get(), 0, 1, 0);
    EXPECT_FLOAT_EQ(empty->delay, 1);
    for (int i = 0; i < 30; ++i) Step(0.1f);
    EXPECT_NEAR(B()->rotation, 0, 1e-3) << "mixed out to the setup pose";
    Step(0.2f);
    EXPECT_EQ(spAnimationState_getCurrent(state.get(), 0), nullptr);
}

} // namespace

// Keyframe stores: insertion in frame order, the window searches for every
// loop mode and direction with their edge rules, the keyframe at a time, the
// effective length, and the keyframes setter's sort.
#include <vector>

#include "anim/sequence_object.h"
#include "anim_fixture.h"

namespace
{

// Fills keyframe stores from short lists of frame and length, then checks which keyframe indices
// the searches answer. KeysInRange handles one window; FindKeys turns a playback step into one or
// two windows according to loop mode and direction, and reports an index pair for each. A pair of
// -1 means that the window met no keyframe, and a backward search puts the higher index first.
// Stretched keyframes behave differently by query: the window searches use their stored length,
// while KeyAtTime and KeyLength let them reach towards the next keyframe. The searches rely on the
// keys being in frame order, which insertion, the setter and Resort establish.
struct KF {
    float frame, length;
    bool stretch = false;
};

class KeyframeStoreTest : public AnimObjectsTest
{
  protected:
    // Frames may be given in any order but must differ, since AddKeyframe refuses a frame already
    // present and the expectation would fail. Each keyframe gets a map of its own because an
    // accepted keyframe takes the map's contents.
    CKeyFrameStore* Store(const std::vector<KF>& frames)
    {
        auto* store = new CKeyFrameStore(TRACK_GRAPHIC);
        GCObjectContainer_Keep(store);
        for (const KF& f : frames) {
            KeyChannelMap map(1);
            EXPECT_TRUE(store->AddKeyframe(f.frame, f.length, f.stretch, false, map));
        }
        return store;
    }
    static std::vector<float> Frames(const CKeyFrameStore* s)
    {
        std::vector<float> out;
        for (int32_t i = 0; i < s->keyCount; ++i)
            out.push_back(s->keys[i]->frame);
        return out;
    }
};

TEST_F(KeyframeStoreTest, AddKeyframeKeepsFrameOrderAndRefusesAFramePresent)
{
    CKeyFrameStore* s = Store({{10, 1}, {0, 1}, {5, 1}});
    EXPECT_EQ(Frames(s), (std::vector<float>{0, 5, 10}));
    KeyChannelMap map(1);
    auto* key = new CGraphicTrackKey();
    map.Insert(0, key);
    const int32_t stamp = s->changeStamp;
    // The frame alone decides: the length differs from that of the keyframe at 5, yet the call is
    // refused and the store keeps its stamp.
    EXPECT_FALSE(s->AddKeyframe(5, 2, false, false, map));
    EXPECT_EQ(map.Used(), 1) << "a refused keyframe does not take the map";
    EXPECT_EQ(s->changeStamp, stamp);
    EXPECT_TRUE(s->AddKeyframe(7, 2, false, false, map));
    // Frame 7 goes between 5 and 10, at index 2, and carries the key from the map that the refused
    // call left intact.
    EXPECT_EQ(s->keys[2]->GetFirstKey(), key);
    EXPECT_GT(s->changeStamp, stamp);
    EXPECT_EQ(s->GetKeyCount(), 4);
}

TEST_F(KeyframeStoreTest, KeysInRangeFollowsTheEdgeRules)
{
    struct Row {
        const char* what;
        std::vector<KF> keys;
        float from, to, direction;
        bool edgeFlag;
        float edgeValue;
        bool found;
        int32_t first, last;
    };
    const std::vector<KF> two{{0, 10}, {10, 10}};
    const std::vector<KF> three{{0, 10}, {10, 10}, {20, 10}};
    const std::vector<KF> stretched{{0, 1, true}, {10, 1, true}, {20, 1, true}};
    // A window from 5 to 15 meets the spans 0 to 10 and 10 to 20, giving 0 and 1. Touching is not
    // enough: from 10 to 20, keyframe 0 ends exactly at the start and is left out. Going forward,
    // a keyframe that starts at the window's end counts only if edgeFlag is set and the end equals
    // edgeValue, so 15 to 20 reaches keyframe 2 with the flag and stops at 1 without it.
    const Row rows[] = {
        {"spans both", two, 5, 15, 1, false, 30, true, 0, 1},
        {"a keyframe starting at the window's end does not count", two, 0, 10, 1, false, 30, true, 0, 0},
        {"a keyframe ending at the window's start is not reported", two, 10, 20, 1, false, 30, true, 1, 1},
        {"forward to the end without the edge", three, 15, 20, 1, false, 20, true, 1, 1},
        {"forward to the end with the edge", three, 15, 20, 1, true, 20, true, 1, 2},
        {"backward: the higher index first", three, 20, 15, -1, false, 20, true, 2, 1},
        {"backward onto 0 counts the end at 0 only with the edge", two, 10, 0, -1, false, 20, true, 1, 0},
        {"before every keyframe", {{5, 1}}, 0, 2, 1, false, 20, false, -1, -1},
        {"after the last keyframe's end", {{0, 1}}, 2, 3, 1, false, 20, false, -1, -1},
        {"in a gap", {{0, 1}, {10, 1}}, 3, 5, 1, false, 20, false, -1, -1},
        {"a stretched keyframe is crossed at its own span only", stretched, 40, 50, 1, false, 60, false, -1,
         -1},
        {"a stretched last keyframe passes the early end test", stretched, 20.5f, 50, 1, false, 60, true, 2,
         2},
        {"empty store", {}, 0, 10, 1, false, 20, false, -1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CKeyFrameStore* s = Store(r.keys);
        int32_t first = -1, last = -1;
        EXPECT_EQ(s->KeysInRange(r.from, r.to, &first, &last, r.direction, r.edgeFlag, r.edgeValue), r.found);
        EXPECT_EQ(first, r.first);
        EXPECT_EQ(last, r.last);
    }
}

TEST_F(KeyframeStoreTest, FindKeysSplitsTheWindowByLoopMode)
{
    // Keyframes at 0, 10, 20 of length 2 (or stretched, of length 1) in a
    // sequence of length 30.
    struct Row {
        const char* what;
        // The modes are 0 for once, 1 for loop and 2 for ping-pong; 3 stands for an unknown mode,
        // which finds nothing.
        int32_t loopMode;
        float speed, from, to, direction;
        bool edgeFlag, forceSplit;
        // The first pair belongs to the window up to the turn or wrap, the second to the window
        // after it. Without a split the second pair stays -1.
        int32_t first0, last0, first1, last1;
        bool stretched = false;
    };
    // A loop step from 19 to 1 is searched as 19 to 30, which finds keyframe 2, and 0 to 1, which
    // finds keyframe 0. Forcing the split on 9 to 11 searches 9 to 30 and 0 to 11, hence 1, 2 and
    // 0, 1. In ping-pong, a step shorter than the speed means a bounce: 0.5 to 0.7 covers 0.2 at
    // speed 1, so keyframe 0 is met both on the way to 0 and on the way back.
    const Row rows[] = {
        {"once forward", 0, 1, 5, 21, 1, false, false, 1, 2, -1, -1},
        {"once backward", 0, 1, 21, 5, -1, false, false, 2, 1, -1, -1},
        {"loop forward, no wrap", 1, 1, 9, 11, 1, false, false, 1, 1, -1, -1},
        {"loop forward wrapped at the end", 1, 1, 19, 1, 1, false, false, 2, 2, 0, 0},
        {"loop forward forced to split", 1, 1, 9, 11, 1, false, true, 1, 2, 0, 1},
        {"loop backward wrapped at 0", 1, 1, 1, 21, -1, false, false, 0, 0, 2, 2},
        {"ping-pong forward, a full step", 2, 1, 9, 11, 1, false, false, 1, 1, -1, -1},
        {"ping-pong forward, short step: a bounce at 0", 2, 1, 0.5f, 0.7f, 1, false, false, 0, 0, 0, 0},
        {"ping-pong backward, a full step", 2, 1, 29, 19, -1, false, false, 2, 2, -1, -1},
        {"ping-pong backward bounced at the end", 2, 1, 29, 19, -1, false, true, -1, -1, 2, 2},
        {"ping-pong bounce skipped with the edge at 0", 2, 1, 0, 0.7f, 1, true, false, -1, -1, 0, 0},
        {"unknown loop mode", 3, 1, 0, 30, 1, false, false, -1, -1, -1, -1},
        {"stretched, once forward: crossed at their starts", 0, 1, 5, 15, 1, false, false, 1, 1, -1, -1,
         true},
        {"stretched, loop forward wrapped", 1, 1, 25, 5, 1, false, false, -1, -1, 0, 0, true},
        {"stretched, ping-pong backward", 2, 1, 25, 15, -1, false, false, 2, 2, -1, -1, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CKeyFrameStore* s = Store(r.stretched ? std::vector<KF>{{0, 1, true}, {10, 1, true}, {20, 1, true}}
                                              : std::vector<KF>{{0, 2}, {10, 2}, {20, 2}});
        // Starting at 7, an index no row expects, shows that FindKeys itself writes -1 into the
        // pairs it does not use.
        int32_t first[2] = {7, 7}, last[2] = {7, 7};
        const bool found = s->FindKeys(r.loopMode, r.speed, 30, r.from, r.to, r.direction, first, last,
                                       r.edgeFlag, r.forceSplit);
        // One hit in either window is enough for a true answer.
        EXPECT_EQ(found, r.first0 >= 0 || r.first1 >= 0);
        EXPECT_EQ((std::vector<int32_t>{first[0], last[0], first[1], last[1]}),
                  (std::vector<int32_t>{r.first0, r.last0, r.first1, r.last1}));
    }
}

TEST_F(KeyframeStoreTest, KeyAtTimeAndKeyLengthWithStretchedKeyframes)
{
    CKeyFrameStore* stretched = Store({{0, 1, true}, {10, 1, true}, {20, 1, true}});
    EXPECT_EQ(stretched->KeyAtTime(25, 30), 2);
    // The stored length of keyframe 1 ends at 11, but being stretched it still holds at 15, until
    // the next one starts at 20.
    EXPECT_EQ(stretched->KeyAtTime(15, 30), 1);
    EXPECT_EQ(stretched->KeyAtTime(0, 30), 0);
    EXPECT_EQ(stretched->KeyAtTime(-1, 30), -1);
    // One less than the ten frames between the starts at 10 and 20; the last keyframe gets the
    // same 9 from 20 to the end at 30.
    EXPECT_EQ(stretched->KeyLength(1, 30), 9.0f);
    EXPECT_EQ(stretched->KeyLength(2, 30), 9.0f) << "the last reaches the sequence's end";
    // An index past the last keyframe has length 0.
    EXPECT_EQ(stretched->KeyLength(3, 30), 0.0f);

    CKeyFrameStore* plain = Store({{0, 5}, {10, 5}});
    EXPECT_EQ(plain->KeyAtTime(7, 30), -1) << "a gap";
    EXPECT_EQ(plain->KeyAtTime(14.5f, 30), 1);
    // A keyframe's end is exclusive, so 10 + 5 = 15 is already outside, unless 15 is also the
    // sequence's end.
    EXPECT_EQ(plain->KeyAtTime(15, 30), -1);
    EXPECT_EQ(plain->KeyAtTime(15, 15), 1) << "the end time closes the last keyframe";
    EXPECT_EQ(plain->KeyLength(0, 30), 5.0f);
    EXPECT_EQ(Store({})->KeyAtTime(0, 10), -1);
}

TEST_F(KeyframeStoreTest, TheKeyframesSetterSortsStablyByFrame)
{
    CKeyFrameStore* source = Store({{0, 1}, {5, 1}, {10, 1}});
    Keyframe* a = source->keys[0];
    Keyframe* b = source->keys[1];
    Keyframe* c = source->keys[2];
    // This makes a and b tie at frame 0. As b is given before a, a stable sort must answer b, a,
    // c; ordering them as they stood in the source would give a, b, c.
    b->frame = 0; // equal frames keep the order given
    CKeyFrameStore* target = Store({});
    Keyframe* const given[] = {c, b, a};
    const int32_t stamp = target->changeStamp;
    target->SetKeyframes(given, 3);
    EXPECT_EQ((std::vector<Keyframe*>(target->keys, target->keys + 3)), (std::vector<Keyframe*>{b, a, c}));
    EXPECT_GT(target->changeStamp, stamp);
    int32_t first = -1, last = -1;
    // Searching after the setter checks that the new order is usable: the window 9 to 11 meets
    // only c, now at index 2.
    EXPECT_TRUE(target->KeysInRange(9, 11, &first, &last, 1, false, 30));
    EXPECT_EQ(first, 2);

    // Writing the frame does not move the keyframe by itself; the array is put back in order by
    // the Resort call that follows.
    c->frame = -1; // a keyframe written later moves to its place again
    target->Resort();
    EXPECT_EQ(target->keys[0], c);
}

} // namespace

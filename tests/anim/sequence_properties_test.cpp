// The members scripts see on a sequence: reads and writes through the core's
// member access, their range rules, the keyframe stores' arrays (sorted on
// assignment) and the track list (reversed on assignment), and the errors of
// wrong values; keyframes' members and their channels.
#include <cmath>
#include <string>
#include <vector>

#include "anim/anim_curve.h"
#include "anim/sequence_param_track.h"
#include "sequence_property_fixture.h"
#include "core/array.h"
#include "core/error.h"
#include "core/exception.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/variable.h"
#include "runner/runner_test_support.h"

namespace
{

// Read, Write and Number act on seq; the tests reach other objects through ReadOn and WriteOn.
// Values that hold strings or arrays are released by hand with RValue_Free, while plain numbers
// and object references are left alone.
class SequencePropertiesTest : public SequenceMemberTest
{
  protected:
    // The base fixture is set up before the sequence is created, and googletest builds a new
    // fixture object for each test, so a test never sees the members another test wrote to its
    // seq.
    void SetUp() override
    {
        SequenceMemberTest::SetUp();
        seq = CSequenceManager::CreateSequence();
    }
    // Without an index the whole member is read or written. An index asks for one element, which
    // array members allow on reading and scalar members refuse.
    RValue Read(const char* member, int32_t index = ARRAY_INDEX_NONE) { return ReadOn(seq, member, index); }
    void Write(const char* member, const RValue& value, int32_t index = ARRAY_INDEX_NONE)
    {
        WriteOn(seq, member, value, index);
    }
    // Meant for numeric members: the value is converted and dropped without RValue_Free, so a
    // string or array member should go through Read instead.
    double Number(const char* member)
    {
        RValue v = Read(member);
        return RValue_AsReal(&v);
    }

    CSequence* seq = nullptr;
};

// Two range policies meet here. The enumerated members refuse a bad value, keep the old one and
// print a console message, while length and volume accept a negative write and store 0. Neither
// raises an error.
TEST_F(SequencePropertiesTest, ScalarsReadAndWriteWithTheirRules)
{
    EXPECT_EQ(Number("playbackSpeed"), 30.0);
    EXPECT_EQ(Number("volume"), 1.0);
    // The capture has to exist before the bad writes, since their messages are looked up in it
    // afterwards.
    runner_test::ConsoleCapture console;
    Write("loopmode", Real(2));
    EXPECT_EQ(seq->loopmode, 2);
    // 2 was accepted just before and 3 is refused, so this pins the upper edge of the range. The
    // message shows the value as a real with six decimals.
    Write("loopmode", Real(3));
    EXPECT_EQ(seq->loopmode, 2) << "out of range: unchanged";
    EXPECT_TRUE(console.Has("Trying to set loopmode property of sequence to out-of-bounds value 3.000000"));
    Write("playbackSpeedType", Real(-1));
    EXPECT_EQ(seq->playbackSpeedType, 0);
    EXPECT_TRUE(console.Has("playbackSpeedType property of sequence to out-of-bounds value -1.000000"));
    Write("length", Real(-5));
    EXPECT_EQ(seq->length, 0.0f);
    Write("length", Real(48));
    EXPECT_EQ(Number("length"), 48.0);
    Write("volume", Real(-1));
    EXPECT_EQ(seq->volume, 0.0f);
    Write("xorigin", Real(2.5));
    EXPECT_EQ(seq->xorigin, 2.5f);
    RValue name{};
    RValue_InitString(&name, "intro");
    Write("name", name);
    // The caller's string is released before the name is checked, so the sequence must hold the
    // text independently of the value it was given.
    RValue_Free(&name);
    EXPECT_STREQ(seq->name, "intro");
    RValue read = Read("name");
    EXPECT_STREQ(RValue_GetText(&read), "intro");
    RValue_Free(&read);
    Write("name", Real(7));
    EXPECT_STREQ(seq->name, "7") << "the value's text form";
    // Index 0 is refused as well: a scalar is not treated as an array of one element.
    EXPECT_EQ(ErrorOf([&] { Read("loopmode", 0); }), "trying to index a property which is not an array");
}

// The track list comes out reversed because each entry goes in front of the previous one. Writing
// a, b, c gives firstTrack c and lastTrack a, and reading returns c, b, a.
TEST_F(SequencePropertiesTest, TracksAreAssignedInFrontAndCheckedFirst)
{
    auto* a = new CSequenceBaseTrack(TRACK_GROUP);
    auto* b = new CSequenceBaseTrack(TRACK_GROUP);
    auto* c = new CSequenceBaseTrack(TRACK_GROUP);
    RValue list = Array({Obj(a), Obj(b), Obj(c)});
    Write("tracks", list);
    RValue back = Read("tracks");
    ASSERT_EQ(RValue_Kind(&back), RV_ARRAY);
    ASSERT_EQ(back.arr->length, 3);
    EXPECT_EQ(back.arr->items[0].obj, c);
    EXPECT_EQ(back.arr->items[2].obj, a);
    EXPECT_EQ(seq->lastTrack, a);
    // b is the middle of three, so index 1 finds it in either direction; index 3 equals the length
    // and is the smallest index past the end.
    RValue one = Read("tracks", 1);
    EXPECT_EQ(one.obj, b);
    EXPECT_EQ(ErrorOf([&] { Read("tracks", 3); }), "trying to access index 3 from an array with 3 elements");

    // The first entry is a valid track and the second is a number. The error must come before the
    // list is touched, otherwise a would already have been moved when entry 1 is found wrong.
    RValue wrong = Array({Obj(a), Real(1)});
    EXPECT_EQ(ErrorOf([&] { Write("tracks", wrong); }),
              "Entry 1 in array passed to tracks property is not a track");
    EXPECT_EQ(seq->firstTrack, c) << "the old list stays";
    // A single element can be read but not written, even when the value is a proper track and the
    // index exists.
    EXPECT_EQ(ErrorOf([&] { Write("tracks", Obj(a), 0); }),
              "Can't currently set an individual element of the tracks property");
    RValue_Free(&list);
    RValue_Free(&back);
    RValue_Free(&wrong);
}

// Two different changes fall between two evaluations: one to the key's value and one to the
// track's name. Handling the rename must not make the track look up to date while the key's new
// value is still unsampled.
TEST_F(SequencePropertiesTest, ARenamedTrackStillSeesTheKeyChangesBeforeIt)
{
    auto* real = new CSequenceBaseTrack(TRACK_REAL);
    seq->PushTrack(real);
    auto* key = new CRealTrackKey();
    key->value = 3;
    // The map's key is the channel number, so the value sits on channel 0, the channel that
    // ParamTrack_GetValue is asked for below.
    KeyChannelMap map(1);
    map.Insert(0, key);
    // The keyframe starts at frame 0 and lasts 10, so the evaluation at time 2 falls inside it.
    real->store->AddKeyframe(0, 10, false, false, map);
    float v = 0;
    // This first evaluation matters beyond its result: it leaves the track already sampled with 3,
    // so the later call has to notice that something changed.
    ASSERT_TRUE(ParamTrack_GetValue(real, 0, 2, 60, &v));
    EXPECT_EQ(v, 3.0f);
    // The key changes, then the track is renamed, before the next evaluation.
    WriteOn(key, "value", Real(5));
    RValue name{};
    RValue_InitString(&name, "position");
    WriteOn(real, "name", name);
    RValue_Free(&name);
    // Writing the name also resolves the parameter it stands for, so subType changes without being
    // written itself.
    EXPECT_EQ(real->subType, PARAM_POSITION);
    ASSERT_TRUE(ParamTrack_GetValue(real, 0, 2, 60, &v));
    EXPECT_EQ(v, 5.0f);
}

TEST_F(SequencePropertiesTest, KeyframeArraysAreSortedOnAssignment)
{
    CKeyFrameStore* store = seq->momentKeyframes;
    for (float f : {0.0f, 10.0f, 20.0f}) {
        KeyChannelMap map(1);
        store->AddKeyframe(f, 0, false, false, map);
    }
    RValue read = Read("momentKeyframes");
    ASSERT_EQ(read.arr->length, 3);
    Keyframe* k0 = store->keys[0];
    Keyframe* k1 = store->keys[1];
    Keyframe* k2 = store->keys[2];
    // The array is in descending order, frames 20, 10, 0. The store has to order it by frame on
    // assignment, which puts k0 first and k2 last.
    RValue reversed = Array({Obj(k2), Obj(k1), Obj(k0)});
    // The same keyframe objects go into a second store. The moment store still counts three
    // further down, so this assignment does not take them away from it.
    Write("messageEventKeyframes", reversed);
    ASSERT_EQ(seq->messageEventKeyframes->keyCount, 3);
    EXPECT_EQ(seq->messageEventKeyframes->keys[0], k0) << "sorted by frame, so every search works";
    EXPECT_EQ(seq->messageEventKeyframes->keys[2], k2);
    // The valid k0 comes first and the sequence object second, so the count check afterwards shows
    // that a refused array replaces nothing, not even in part.
    RValue wrong = Array({Obj(k0), Obj(seq)});
    EXPECT_EQ(ErrorOf([&] { Write("momentKeyframes", wrong); }),
              "Invalid value found in keyframe array passed to keyframes property");
    EXPECT_EQ(store->keyCount, 3);

    // A store's own "keyframes" member reads and writes the same way.
    RValue viaStore{};
    viaStore.kind = RV_UNDEFINED;
    const int32_t keyframesId = Code_Variable_FindAlloc("keyframes");
    // Here the store itself is the script object, reached through the core's variable access with
    // the member's id rather than through a member of the sequence.
    ASSERT_TRUE(Variable_GetFromObject(store, keyframesId, ARRAY_INDEX_NONE, &viaStore, false, false));
    ASSERT_EQ(RValue_Kind(&viaStore), RV_ARRAY);
    EXPECT_EQ(viaStore.arr->length, 3);
    // Shorter than the current three and again descending: the store must drop k1, shrink to two
    // and still sort, which leaves k0 at position 0.
    RValue two = Array({Obj(k2), Obj(k0)});
    Variable_SetOnObject(store, keyframesId, ARRAY_INDEX_NONE, &two);
    ASSERT_EQ(store->keyCount, 2);
    EXPECT_EQ(store->keys[0], k0);
    RValue_Free(&viaStore);
    RValue_Free(&two);
    RValue_Free(&read);
    RValue_Free(&reversed);
    RValue_Free(&wrong);
}

TEST_F(SequencePropertiesTest, CurvesChannelsAndPointsAsScriptsSeeThem)
{
    CAnimCurve* curve = CAnimCurveManager::CreateCurve();
    auto* channel = new CAnimCurveChannel();
    curve->AddChannel(channel);
    auto* p0 = new CCurvePoint();
    auto* p1 = new CCurvePoint();
    channel->AddPoint(p0);
    channel->AddPoint(p1);
    p1->posx = 1;
    p1->value = 10;
    // p0 keeps its fresh position and value of 0 and p1 is at position 1 with value 10, so halfway
    // between them the curve gives 5. This also samples the channel before the script write that
    // follows.
    EXPECT_EQ(channel->Evaluate(0.5f), 5.0f);

    // The write must discard what the channel sampled for the value 10. With 20 at the far end,
    // halfway gives 10 where stale samples would still give 5.
    WriteOn(p1, "value", Real(20));
    EXPECT_EQ(channel->Evaluate(0.5f), 10.0f) << "a written point is sampled again";
    RValue x = ReadOn(p1, "posx");
    EXPECT_EQ(RValue_AsReal(&x), 1.0);
    // Changing the type empties the samples at once; they are rebuilt by the next Evaluate, not by
    // the write.
    WriteOn(channel, "type", Real(CURVE_BEZIER));
    EXPECT_TRUE(channel->samples.empty());
    EXPECT_EQ(channel->Evaluate(1.0f), 20.0f);
    EXPECT_EQ(channel->samples.size(), 33u);
    WriteOn(channel, "iterations", Real(2));
    // Called for its side effect, the rebuilding of the samples. With iterations at 2 there are 5
    // where the fresh setting gave 33, so the write must have invalidated the old set.
    channel->Evaluate(0.0f);
    EXPECT_EQ(channel->samples.size(), 5u);

    RValue points = ReadOn(channel, "points");
    ASSERT_EQ(RValue_Kind(&points), RV_ARRAY);
    EXPECT_EQ(points.arr->length, 2);
    // The wording differs from the track list's index error. The tests compare whole messages, so
    // the two texts cannot be merged without changing them here.
    EXPECT_EQ(ErrorOf([&] { ReadOn(channel, "points", 2); }),
              "Trying to access entry 2 in an array with 2 elements");
    RValue onePoint = Array({Obj(p1)});
    WriteOn(channel, "points", onePoint);
    ASSERT_EQ(channel->points.size(), 1u);
    EXPECT_EQ(channel->Evaluate(0.3f), 0.0f) << "a Bezier channel of one point has no samples";
    // p0 is valid and the curve is not a point, so the error names entry 1 and the channel keeps
    // the single point it had.
    RValue badPoints = Array({Obj(p0), Obj(curve)});
    EXPECT_EQ(ErrorOf([&] { WriteOn(channel, "points", badPoints); }),
              "Entry 1 in array passed to points property is not a point");
    EXPECT_EQ(channel->points.size(), 1u);
    EXPECT_EQ(ErrorOf([&] { WriteOn(channel, "points", Obj(p0), 0); }),
              "Can't currently set an individual element of the points property");

    RValue name{};
    RValue_InitString(&name, "wave");
    WriteOn(curve, "name", name);
    EXPECT_STREQ(curve->name, "wave");
    // The lookup by name has to follow a name written by a script, and it returns the curve's
    // index rather than the curve.
    EXPECT_EQ(CAnimCurveManager::FindCurveByName("wave"), curve->index);
    RValue channels = ReadOn(curve, "channels");
    EXPECT_EQ(channels.arr->items[0].obj, channel);
    RValue badChannels = Array({Obj(p0)});
    EXPECT_EQ(ErrorOf([&] { WriteOn(curve, "channels", badChannels); }),
              "Entry 0 in array passed to channels property is not an animation curve channel");
    // An empty array is a valid value: it clears the channels instead of raising an error.
    RValue none = Array({});
    WriteOn(curve, "channels", none);
    EXPECT_TRUE(curve->channels.empty());
    EXPECT_EQ(ErrorOf([&] { ReadOn(channel, "type", 0); }),
              "trying to index a property which is not an array");
    for (RValue* v : {&points, &onePoint, &badPoints, &name, &channels, &badChannels, &none})
        RValue_Free(v);
}

TEST_F(SequencePropertiesTest, TracksAsScriptsSeeThem)
{
    auto* real = new CSequenceBaseTrack(TRACK_REAL);
    auto* target = new CSequenceBaseTrack(TRACK_REAL);
    seq->PushTrack(real);
    seq->PushTrack(target);
    RValue type = ReadOn(real, "type");
    EXPECT_EQ(RValue_AsReal(&type), TRACK_REAL);
    RValue name = ReadOn(real, "name");
    EXPECT_STREQ(RValue_GetText(&name), "") << "no name reads empty";
    RValue_Free(&name);
    // The type can be read but not written, whatever the value.
    EXPECT_EQ(ErrorOf([&] { WriteOn(real, "type", Real(4)); }), "Unable to set property");

    runner_test::ConsoleCapture console;
    WriteOn(real, "interpolation", Real(0));
    EXPECT_EQ(real->interpolation, 0);
    WriteOn(real, "interpolation", Real(-1));
    EXPECT_EQ(real->interpolation, 0);
    EXPECT_TRUE(
        console.Has("Trying to set interpolation property of track to out-of-bounds value -1.000000"));

    RValue visible = ReadOn(real, "visible");
    EXPECT_EQ(RValue_AsReal(&visible), 1.0);
    WriteOn(real, "visible", Real(0));
    EXPECT_FALSE(real->IsVisible());
    WriteOn(real, "visible", Real(0)); // unchanged: one tag
    // If the repeated write of 0 had added a second tag, removing one here could leave the other
    // behind and the track would stay hidden.
    WriteOn(real, "visible", Real(1));
    EXPECT_TRUE(real->IsVisible());
    WriteOn(real, "enabled", Real(0));
    EXPECT_FALSE(real->IsEnabled());

    // A track without a link reads -1. With a link, the tag stores the target's id and the read
    // resolves it to the track object itself.
    RValue linked = ReadOn(real, "linkedTrack");
    EXPECT_EQ(RValue_AsReal(&linked), -1.0);
    real->AddTag(TRACK_TAG_LINK, target->id);
    linked = ReadOn(real, "linkedTrack");
    EXPECT_EQ(linked.obj, target);
    KeyChannelMap map(1);
    // The keyframe goes into the target's store. Reading through real must follow the link to find
    // it, as real's own store stays empty.
    target->store->AddKeyframe(3, 1, false, false, map);
    RValue keys = ReadOn(real, "keyframes");
    ASSERT_EQ(RValue_Kind(&keys), RV_ARRAY);
    EXPECT_EQ(keys.arr->length, 1) << "a linked track reads its chain's keyframes";
    {
        // Written through the linked track, the keys are its chain's.
        auto* written = new Keyframe();
        written->frame = 7;
        RValue replacement = Array({Obj(written)});
        WriteOn(real, "keyframes", replacement);
        ASSERT_EQ(target->store->keyCount, 1);
        EXPECT_EQ(target->store->keys[0], written);
        EXPECT_EQ(real->store->keyCount, 0);
    }

    auto* group = new CSequenceBaseTrack(TRACK_GROUP);
    seq->PushTrack(group);
    // A group track has no keyframes to give: reading answers -1, but writing even a valid
    // keyframe array raises an error.
    RValue none = ReadOn(group, "keyframes");
    EXPECT_EQ(RValue_AsReal(&none), -1.0);
    EXPECT_EQ(ErrorOf([&] { WriteOn(group, "keyframes", keys); }), "Track data is corrupted");
    auto* c1 = new CSequenceBaseTrack(TRACK_BOOL);
    auto* c2 = new CSequenceBaseTrack(TRACK_STRING);
    // The order is kept here, unlike the track list of a sequence, which is reversed by the same
    // kind of write.
    RValue children = Array({Obj(c1), Obj(c2)});
    WriteOn(group, "tracks", children);
    EXPECT_EQ(group->firstChild, c1) << "in array order";
    EXPECT_EQ(group->lastChild, c2);
    EXPECT_EQ(c2->parent, group);
    // A child given to another track leaves its old parent; the tree never
    // holds a track twice or inside itself.
    auto* other = new CSequenceBaseTrack(TRACK_GROUP);
    seq->PushTrack(other);
    // Three entries are given and one survives. The repeated c2 is taken once, and other, which
    // would become its own child, is skipped without an error.
    RValue moved = Array({Obj(c2), Obj(c2), Obj(other)});
    // A child that is already there before the write shows that the assignment replaces the old
    // children rather than adding to them; c2 must end up both first and last.
    other->PushChild(new CSequenceBaseTrack(TRACK_GROUP));
    WriteOn(other, "tracks", moved);
    EXPECT_EQ(other->firstChild, c2);
    EXPECT_EQ(other->lastChild, c2) << "once, and neither itself nor an ancestor";
    EXPECT_EQ(c2->parent, other);
    EXPECT_EQ(group->firstChild, c1);
    EXPECT_EQ(group->lastChild, c1);
    EXPECT_EQ(c1->next, nullptr);
    // other is c2's parent at this point, so accepting it would close a loop in the tree. The
    // entry is skipped silently and c2 stays childless.
    WriteOn(c2, "tracks", Array({Obj(other)}));
    EXPECT_EQ(c2->firstChild, nullptr) << "a parent never becomes its child's child";
    RValue_Free(&moved);

    auto* clip = new CSequenceBaseTrack(TRACK_CLIPMASK);
    seq->PushTrack(clip);
    auto* mask = new CSequenceBaseTrack(TRACK_CLIPMASK_MASK);
    WriteOn(clip, "mask", Obj(mask));
    RValue readMask = ReadOn(clip, "mask");
    EXPECT_EQ(readMask.obj, mask);
    RValue subject = ReadOn(clip, "subject");
    EXPECT_EQ(RValue_AsReal(&subject), -1.0);
    // A mask track is a track, but not one that can be a subject, so the write is refused by type
    // rather than by a general check for an object.
    EXPECT_EQ(ErrorOf([&] { WriteOn(clip, "subject", Obj(mask)); }),
              "Attempting to set subject track to an invalid value");
    for (RValue* v : {&keys, &children})
        RValue_Free(v);
}

TEST_F(SequencePropertiesTest, KeyframeFieldsReadAndWrite)
{
    auto* k = new Keyframe();
    struct Case {
        const char* member;
        double written;
        double read;
    };
    // Numbers are stored as floats, so 1e40 is beyond their range and reads back as infinity.
    // Switches read back as 0 or 1, whatever number was written: 0.7 and 2 both give 1.
    const Case cases[] = {
        {"frame", 2.5, 2.5}, {"length", 1e40, INFINITY}, {"stretch", 0.7, 1}, {"disabled", 0, 0}, {"disabled", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        // The rows share one keyframe, so the stamp is taken again before each write and has to
        // rise each time.
        const int32_t before = k->changeStamp;
        WriteOn(k, c.member, Real(c.written));
        RValue v = ReadOn(k, c.member);
        EXPECT_EQ(RValue_AsReal(&v), c.read);
        EXPECT_GT(k->changeStamp, before) << "a write takes a stamp";
        EXPECT_EQ(ErrorOf([&] { ReadOn(k, c.member, 0); }), "trying to index a property which is not an array");
        EXPECT_EQ(ErrorOf([&] { WriteOn(k, c.member, Real(1), 0); }),
                  "trying to index a property which is not an array");
    }
    EXPECT_EQ(k->frame, 2.5f);
    EXPECT_TRUE(k->stretch);
    EXPECT_TRUE(k->disabled);
}

TEST_F(SequencePropertiesTest, KeyframeChannelsReadSortedAndWriteCheckedFirst)
{
    auto* k = new Keyframe();
    auto* one = SequenceKey_Create(TRACK_REAL);
    auto* three = SequenceKey_Create(TRACK_REAL);
    auto* again = SequenceKey_Create(TRACK_REAL);
    one->channel = 1;
    three->channel = 3;
    again->channel = 3;
    // The key of channel 3 is given before the key of channel 1, so the order read back comes from
    // the channels and not from the array.
    WriteOn(k, "channels", Array({Obj(three), Obj(one)}));
    RValue all = ReadOn(k, "channels");
    ASSERT_EQ(RValue_Kind(&all), RV_ARRAY);
    ASSERT_EQ(all.arr->length, 2);
    EXPECT_EQ(all.arr->items[0].obj, one) << "sorted by channel";
    EXPECT_EQ(all.arr->items[1].obj, three);
    RValue_Free(&all);
    // The index is a position in the sorted list, not a channel number: position 1 holds the key
    // of channel 3. Index 2 is therefore out of range although the keyframe has a channel above
    // it.
    RValue at = ReadOn(k, "channels", 1);
    EXPECT_EQ(RValue_Kind(&at), RV_OBJECT);
    for (int32_t bad : {2, -1})
        EXPECT_EQ(ErrorOf([&] { ReadOn(k, "channels", bad); }),
                  "trying to access index " + std::to_string(bad) + " from an array with 2 elements");

    struct Refused {
        RValue value;
        int32_t index;
        const char* error;
    };
    // The first row's array would be accepted as a whole; its index alone makes it fail. The other
    // two fail on an entry, one after a valid key and one on the very first.
    Refused refused[] = {
        {Array({Obj(one)}), 0, "Can't currently set an individual element of the channels property"},
        {Array({Obj(one), Real(4)}), ARRAY_INDEX_NONE,
         "Entry 1 in array passed to channels property is not an keyframe channel"},
        {Array({Obj(k)}), ARRAY_INDEX_NONE, "Entry 0 in array passed to channels property is not an keyframe channel"},
    };
    // The loop takes its rows by mutable reference because each row's array is released once its
    // write has been tried.
    for (Refused& r : refused) {
        EXPECT_EQ(ErrorOf([&] { WriteOn(k, "channels", r.value, r.index); }), r.error);
        EXPECT_EQ(k->channels.Used(), 2) << "the old map stays whole";
        RValue_Free(&r.value);
    }
    WriteOn(k, "channels", Real(5));
    EXPECT_EQ(k->channels.Used(), 2) << "a value that is no array is ignored";

    // Channel 3 is given twice, by three and then by again. The map keeps one key for it, the one
    // that comes later in the array, so three entries leave two keys.
    WriteOn(k, "channels", Array({Obj(three), Obj(one), Obj(again)}));
    EXPECT_EQ(k->channels.Used(), 2) << "one key per channel";
    ASSERT_NE(k->channels.Find(3), nullptr);
    EXPECT_EQ(*k->channels.Find(3), again) << "the later key of a channel wins";
}

TEST_F(SequencePropertiesTest, AMovedKeyframeKeepsItsStoreSearchable)
{
    auto* track = new CSequenceBaseTrack(TRACK_REAL);
    seq->PushTrack(track);
    // Each keyframe lasts 5, so they cover 0 to 5, 10 to 15 and 20 to 25, with gaps between them.
    for (float frame : {0.0f, 10.0f, 20.0f}) {
        KeyChannelMap map(1);
        ASSERT_TRUE(track->store->AddKeyframe(frame, 5, false, false, map));
    }
    Keyframe* first = track->store->keys[0];
    const int32_t stamp = track->store->changeStamp;
    // Moving the first keyframe from 0 to 30 changes the order to 10, 20, 30, so it goes from
    // position 0 to position 2. Searches rely on that order, so a frame written without re-sorting
    // would break them. Time 32 then falls in its new span and time 2 in none.
    WriteOn(first, "frame", Real(30));
    EXPECT_EQ(track->store->KeyAtTime(32, 100), 2) << "found at its new place";
    EXPECT_EQ(track->store->keys[2], first);
    EXPECT_EQ(track->store->KeyAtTime(2, 100), -1) << "and no longer at its old one";
    EXPECT_TRUE(track->store->IsChangedSince(stamp)) << "evaluation sees the change";
    KeyChannelMap map(1);
    EXPECT_FALSE(track->store->AddKeyframe(30, 1, false, false, map)) << "its new frame is taken";
    RValue frames = ReadOn(track, "keyframes");
    ASSERT_EQ(frames.arr->length, 3);
    EXPECT_EQ(frames.arr->items[0].obj, track->store->keys[0]);
    RValue_Free(&frames);
}

// An old keyframe is given a young key, and a collection of the young generation follows. Unless
// the write tells the collector about that reference, the collector can miss the key and free it
// while the keyframe still points to it.
TEST_F(SequencePropertiesTest, ChannelWritesRunTheWriteBarrier)
{
    auto* track = new CSequenceBaseTrack(TRACK_BOOL);
    seq->PushTrack(track);
    KeyChannelMap map(1);
    ASSERT_TRUE(track->store->AddKeyframe(0, 1, false, false, map));
    GC_CollectAll(); // the keyframe grows old
    Keyframe* k = track->store->keys[0];
    CTrackKeyBase* key = SequenceKey_Create(TRACK_BOOL);
    key->channel = 0;
    // A weak reference observes the key without keeping it alive, so the keyframe's channels must
    // do that. The reference object itself is registered with the container so that it can still
    // be read after the collections.
    CWeakRef* weak = WeakRef_Create(key);
    GCObjectContainer_Keep(weak);
    WriteOn(k, "channels", Array({Obj(key)}));
    GC_SetCheckMode(true);
    // The young generation is collected first, because a full collection would reach the key
    // through the keyframe and hide a missing barrier.
    GC_Collect(0);
    GC_CollectAll();
    GC_SetCheckMode(false);
    EXPECT_EQ(GC_CheckFaults(), 0);
    EXPECT_EQ(weak->target, key) << "a young key held by an old keyframe survives";
    GCObjectContainer_Remove(weak);
}

TEST_F(SequencePropertiesTest, KeyDataNumbersAndSwitchesOfEveryClass)
{
    struct Case {
        int32_t keyType;
        const char* member;
        double fresh;
        double written;
        double read;
    };
    // Fresh index members read -1, meaning nothing is chosen, while modes, switches and values
    // start at 0. The alignment halves keep a single byte: 0x1FF reads back as 255 and 0x102 as 2.
    const Case cases[] = {
        {KEY_MOMENT_EVENT, "channel", -1, 2, 2},
        {TRACK_AUDIO, "soundIndex", -1, 4, 4},
        {TRACK_AUDIO, "emitterIndex", -1, 5, 5},
        {TRACK_AUDIO, "playbackMode", 0, 1, 1},
        {TRACK_GRAPHIC, "spriteIndex", -1, 7, 7},
        {TRACK_INSTANCE, "objectIndex", -1, 3, 3},
        {TRACK_PARTICLE, "particleSystemIndex", -1, 8, 8},
        {TRACK_SPRITE_FRAMES, "imageIndex", 0, 6, 6},
        {TRACK_TEXT, "fontIndex", -1, 2, 2},
        {TRACK_TEXT, "wrap", 0, 1, 1},
        {TRACK_BOOL, "value", 0, 0.6, 1},
        {TRACK_REAL, "value", 0, 0.25, 0.25},
        {TRACK_AUDIO_EFFECT, "value", 0, -3, -3},
        {TRACK_TEXT, "alignmentH", 0, 0x1FF, 255},
        {TRACK_TEXT, "alignmentV", 0, 0x102, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        // Each row gets a new key, so the fresh value is checked on an object that no earlier row
        // has written to.
        CTrackKeyBase* k = SequenceKey_Create(c.keyType);
        RValue v = ReadOn(k, c.member);
        EXPECT_EQ(RValue_AsReal(&v), c.fresh);
        WriteOn(k, c.member, Real(c.written));
        v = ReadOn(k, c.member);
        EXPECT_EQ(RValue_AsReal(&v), c.read);
        EXPECT_EQ(ErrorOf([&] { ReadOn(k, c.member, 0); }), "trying to index a property which is not an array");
    }
    // Both halves share one field, horizontal in the low byte and vertical in the next. Vertical 2
    // gives 0x200, and horizontal 0x1FF is cut to 0xFF, which makes 0x2FF; an uncut write would
    // have spilled into the vertical half.
    auto* text = static_cast<CTextTrackKey*>(SequenceKey_Create(TRACK_TEXT));
    WriteOn(text, "alignmentV", Real(2));
    WriteOn(text, "alignmentH", Real(0x1FF));
    EXPECT_EQ(text->alignment, 0x2FF) << "each half leaves the other";
    for (const char* half : {"alignmentH", "alignmentV"}) {
        const RValue read = ReadOn(text, half);
        EXPECT_EQ(RValue_Kind(&read), RV_INT32) << half << ": read as a 32-bit integer";
    }
    auto* track = new CSequenceBaseTrack(TRACK_TEXT);
    seq->PushTrack(track);
    WriteOn(track, "traits", Real(5));
    const RValue traits = ReadOn(track, "traits");
    EXPECT_EQ(RValue_Kind(&traits), RV_INT32) << "traits too";
    EXPECT_EQ(RValue_AsInt32(&traits), 5);
    WriteOn(text, "text", Real(7));
    EXPECT_STREQ(text->text, "7");
    // A string key that was never written reads as an empty string, so scripts get text here and
    // not a missing value.
    RValue empty = ReadOn(SequenceKey_Create(TRACK_STRING), "value");
    EXPECT_STREQ(RValue_GetText(&empty), "");
    RValue_Free(&empty);
}

TEST_F(SequencePropertiesTest, KeyColoursCurvesSequencesAndEvents)
{
    auto* colour = static_cast<CColorTrackKey*>(SequenceKey_Create(TRACK_COLOUR));
    // A curve index is set first, so that the colour write has something to unbind.
    colour->curveIndex = 0;
    // The array starts with alpha, which goes to the top byte; the element after it goes to the
    // lowest byte, and the next two go upwards from there. Hence 1, 1, 0, 0 gives 0xFF0000FF, and
    // 0x00FF0000 reads back with its 1 in the last element.
    WriteOn(colour, "color", Array({Real(1), Real(1), Real(0), Real(0)}));
    EXPECT_EQ(colour->colour, 0xFF0000FFu);
    EXPECT_EQ(colour->curveIndex, -1) << "a colour written unbinds the curve";
    // Both spellings name the same member, and a packed number is accepted as well as an array;
    // reading gives four elements either way.
    WriteOn(colour, "colour", Real(0x00FF0000));
    RValue read = ReadOn(colour, "color");
    ASSERT_EQ(read.arr->length, 4);
    const double want[] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(RValue_AsReal(&read.arr->items[i]), want[i]);
    RValue_Free(&read);
    // Components are not clamped. 1.5 times 255 is 382.5, truncated to 382 or 0x17E, which keeps
    // 0x7E; -0.5 times 255 is truncated to -127, whose low byte is 0x81.
    WriteOn(colour, "color", Array({Real(1.5), Real(-0.5), Real(0), Real(0)}));
    EXPECT_EQ(colour->colour, 0x7E000081u) << "products truncated, low byte kept";
    const uint32_t kept = colour->colour;
    EXPECT_EQ(ErrorOf([&] { WriteOn(colour, "color", Array({Real(1), Real(1), Real(1)})); }),
              "Invalid array passed to color property");
    EXPECT_EQ(ErrorOf([&] { WriteOn(colour, "color", Real(1), 0); }), "trying to index a property which is not an array");
    EXPECT_EQ(colour->colour, kept);
    for (int32_t bad : {4, -1})
        EXPECT_EQ(ErrorOf([&] { ReadOn(colour, "colour", bad); }),
                  "trying to access index " + std::to_string(bad) + " from an array with 4 elements");

    auto* real = static_cast<CRealTrackKey*>(SequenceKey_Create(TRACK_REAL));
    // Two kinds of curve are compared: one made by the manager, which has an index the key can
    // store, and one made directly, which the key has to hold itself.
    CAnimCurve* listed = CAnimCurveManager::CreateCurve();
    auto* made = new CAnimCurve();
    WriteOn(real, "curve", Obj(made));
    RValue c = ReadOn(real, "curve");
    EXPECT_EQ(c.obj, made) << "a run-time curve is kept by the key";
    // Binding a listed curve must also drop the one embedded before, since the key would otherwise
    // have two curves to choose from.
    WriteOn(real, "curve", Obj(listed));
    EXPECT_EQ(real->curveIndex, listed->index);
    EXPECT_FALSE(real->hasEmbeddedCurve);
    c = ReadOn(real, "curve");
    EXPECT_EQ(c.obj, listed);
    EXPECT_EQ(ErrorOf([&] { WriteOn(real, "curve", Real(3)); }),
              "Invalid curve passed to curve property of keyframe channel");
    EXPECT_EQ(real->curveIndex, listed->index);
    WriteOn(real, "value", Real(2));
    c = ReadOn(real, "curve");
    EXPECT_EQ(RValue_AsReal(&c), -1) << "a value written unbinds the curve";
    // The curve can be given by its index as well as by the object; both end in the same
    // curveIndex.
    WriteOn(real, "curve", Real(listed->index));
    EXPECT_EQ(real->curveIndex, listed->index);

    CTrackKeyBase* nested = SequenceKey_Create(TRACK_SEQUENCE);
    RValue none = ReadOn(nested, "sequence");
    EXPECT_EQ(RValue_AsReal(&none), -1);
    WriteOn(nested, "sequence", Obj(seq));
    RValue s = ReadOn(nested, "sequence");
    EXPECT_EQ(s.obj, seq);
    EXPECT_EQ(ErrorOf([&] { WriteOn(nested, "sequence", Real(99)); }),
              "Invalid sequence passed to sequence property of keyframe channel");

    auto* message = static_cast<CMessageEventKey*>(SequenceKey_Create(KEY_MESSAGE_EVENT));
    RValue names{};
    RValue_NewArray(&names, 2);
    RValue text{};
    RValue_InitString(&text, "go");
    // Each text is released right after it is stored and the variable is used again, so the array
    // must hold its own reference to the string.
    Array_SetElementInPlace(&names, &text, nullptr, 0);
    RValue_Free(&text);
    RValue_InitString(&text, "stop");
    Array_SetElementInPlace(&names, &text, nullptr, 1);
    RValue_Free(&text);
    WriteOn(message, "events", names);
    RValue_Free(&names);
    ASSERT_EQ(message->eventCount, 2);
    RValue second = ReadOn(message, "events", 1);
    EXPECT_STREQ(RValue_GetText(&second), "stop");
    RValue_Free(&second);
    EXPECT_EQ(ErrorOf([&] { ReadOn(message, "events", 2); }), "Trying to access entry 2 in an array with 2 elements");
    RValue_NewArray(&names, 2);
    RValue_InitString(&text, "go");
    Array_SetElementInPlace(&names, &text, nullptr, 0);
    RValue_Free(&text);
    // c still holds the -1 read after the curve was unbound, so the second entry is a number and
    // the list is refused. Event names are not converted to text, unlike the text member of a text
    // key.
    Array_SetElementInPlace(&names, &c, nullptr, 1);
    EXPECT_EQ(ErrorOf([&] { WriteOn(message, "events", names); }),
              "Entry 1 in array passed to events property is not a string");
    EXPECT_EQ(ErrorOf([&] { WriteOn(message, "events", names, 0); }),
              "Can't currently set an individual element of the events property");
    RValue_Free(&names);
    EXPECT_EQ(message->eventCount, 2) << "the old list stays whole";
    EXPECT_STREQ(message->events[0], "go");
}

TEST_F(SequencePropertiesTest, AChangedChannelReKeysItsKeyframeAndAKeySitsInOneKeyframe)
{
    auto* track = new CSequenceBaseTrack(TRACK_REAL);
    seq->PushTrack(track);
    KeyChannelMap map(1);
    auto* key = static_cast<CRealTrackKey*>(SequenceKey_Create(TRACK_REAL));
    // The key's own channel has to agree with the number it is inserted under, since re-keying
    // starts from that channel.
    key->channel = 0;
    key->value = 2;
    map.Insert(0, key);
    ASSERT_TRUE(track->store->AddKeyframe(0, 10, false, false, map));
    Keyframe* k = track->store->keys[0];
    float v = 0;
    ASSERT_TRUE(ParamTrack_GetValue(track, 0, 1, 60, &v));
    EXPECT_EQ(v, 2.0f);
    WriteOn(key, "value", Real(5));
    ASSERT_TRUE(ParamTrack_GetValue(track, 0, 1, 60, &v));
    EXPECT_EQ(v, 5.0f) << "a written value is sampled again";

    // The channel is also the key's place in its keyframe's map, so changing the field alone would
    // leave the key filed under 0. It must be moved to 2, while position 0 of the sorted list
    // still finds it.
    WriteOn(key, "channel", Real(2));
    EXPECT_EQ(k->channels.Find(0), nullptr) << "re-keyed";
    ASSERT_NE(k->channels.Find(2), nullptr);
    EXPECT_EQ(*k->channels.Find(2), key);
    RValue at = ReadOn(k, "channels", 0);
    EXPECT_EQ(at.obj, key);
    // A key written to a channel another key holds replaces it.
    auto* other = static_cast<CRealTrackKey*>(SequenceKey_Create(TRACK_REAL));
    other->channel = 1;
    WriteOn(k, "channels", Array({Obj(key), Obj(other)}));
    // key is on channel 2 and other on channel 1. Moving other to 2 removes the entry under 1 and
    // pushes key out, so one entry remains.
    WriteOn(other, "channel", Real(2));
    EXPECT_EQ(k->channels.Used(), 1);
    EXPECT_EQ(*k->channels.Find(2), other);
    EXPECT_EQ(key->keyframe, nullptr) << "the replaced key belongs to no keyframe";

    // Given to another keyframe, a key leaves the first.
    auto* second = new Keyframe();
    WriteOn(second, "channels", Array({Obj(other)}));
    EXPECT_EQ(k->channels.Used(), 0);
    EXPECT_EQ(other->keyframe, second);
    WriteOn(other, "channel", Real(7));
    EXPECT_EQ(k->channels.Used(), 0) << "re-keying touches its own keyframe only";
    ASSERT_NE(second->channels.Find(7), nullptr);

    // Keys and keyframes of another class are refused: evaluation reads them by the store's class.
    CTrackKeyBase* graphic = SequenceKey_Create(TRACK_GRAPHIC);
    // key is of the right class and has no keyframe now, so the graphic key alone causes the
    // refusal, and it is reported as entry 1.
    EXPECT_EQ(ErrorOf([&] { WriteOn(k, "channels", Array({Obj(key), Obj(graphic)})); }),
              "Entry 1 in array passed to channels property is not an keyframe channel");
    auto* graphicTrack = new CSequenceBaseTrack(TRACK_GRAPHIC);
    seq->PushTrack(graphicTrack);
    KeyChannelMap graphicMap(1);
    graphicMap.Insert(0, graphic);
    ASSERT_TRUE(graphicTrack->store->AddKeyframe(0, 1, false, false, graphicMap));
    EXPECT_EQ(ErrorOf([&] { WriteOn(track, "keyframes", Array({Obj(graphicTrack->store->keys[0])})); }),
              "Invalid value found in keyframe array passed to keyframes property");
    EXPECT_EQ(track->store->keyCount, 1);
    // second was created directly and not by a store, so it has no class of its own yet and is
    // accepted where the graphic keyframe was refused.
    WriteOn(track, "keyframes", Array({Obj(second)}));
    EXPECT_EQ(second->keyType, TRACK_REAL) << "a bare keyframe takes its store's class";
}

TEST_F(SequencePropertiesTest, ANameGivesItsParameterAndATrackSitsInOneList)
{
    auto* real = new CSequenceBaseTrack(TRACK_REAL);
    struct Case {
        const char* name;
        double subType;
    };
    // The rows run on one track in this order on purpose: the name is matched without regard to
    // case, and an unknown name after rotation must reset the parameter to 0 rather than keep 8.
    for (const Case& c : {Case{"PoSiTiOn", 14}, Case{"rotation", 8}, Case{"nothing", 0}, Case{"scale", 15}}) {
        RValue name{};
        RValue_InitString(&name, c.name);
        WriteOn(real, "name", name);
        RValue_Free(&name);
        EXPECT_EQ(NumberOn(real, "subType"), c.subType) << c.name;
    }

    // A top-level track given to another sequence leaves the first one's list.
    CSequence* other = CSequenceManager::CreateSequence();
    auto* a = new CSequenceBaseTrack(TRACK_GROUP);
    auto* b = new CSequenceBaseTrack(TRACK_GROUP);
    auto* c = new CSequenceBaseTrack(TRACK_GROUP);
    // Written as c, b, a, the list becomes a, b, c, which puts b in the middle for the next step.
    Write("tracks", Array({Obj(c), Obj(b), Obj(a)}));
    ASSERT_EQ(seq->firstTrack, a);
    // Taking b from the middle must join its neighbours in both directions and clear b's own
    // links, or walking one list would lead into the other.
    WriteOn(other, "tracks", Array({Obj(b), Obj(b)}));
    EXPECT_EQ(other->firstTrack, b);
    EXPECT_EQ(other->lastTrack, b) << "once";
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(seq->firstTrack, a);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    EXPECT_EQ(seq->lastTrack, c);
    // Made a child, it leaves its sequence; made top-level again, its parent.
    WriteOn(a, "tracks", Array({Obj(c)}));
    EXPECT_EQ(seq->firstTrack, a);
    EXPECT_EQ(seq->lastTrack, a);
    EXPECT_EQ(c->parent, a);
    // c comes from a parent and b is already in this list, so one write covers both cases. Written
    // as c, b, the list ends as b, c.
    WriteOn(other, "tracks", Array({Obj(c), Obj(b)}));
    EXPECT_EQ(a->firstChild, nullptr);
    EXPECT_EQ(c->parent, nullptr);
    EXPECT_EQ(other->firstTrack, b);
    EXPECT_EQ(other->lastTrack, c);
    // Rewriting the list just read keeps it.
    RValue back = ReadOn(other, "tracks");
    // The tracks written are the very ones being replaced, so clearing the old list must not lose
    // them. Read as b, c and reversed by the write, the list becomes c, b.
    WriteOn(other, "tracks", back);
    RValue_Free(&back);
    EXPECT_EQ(other->firstTrack, c) << "reversed, as every write of the list";
    EXPECT_EQ(other->lastTrack, b);

    // A mask taken from another clip-mask track leaves it; the one replaced has no parent.
    auto* clip = new CSequenceBaseTrack(TRACK_CLIPMASK);
    auto* clip2 = new CSequenceBaseTrack(TRACK_CLIPMASK);
    auto* mask = new CSequenceBaseTrack(TRACK_CLIPMASK_MASK);
    auto* mask2 = new CSequenceBaseTrack(TRACK_CLIPMASK_MASK);
    WriteOn(clip, "mask", Obj(mask));
    WriteOn(clip2, "mask", Obj(mask2));
    // One write changes two parents: mask2 leaves clip2, and mask, which it replaces in clip, is
    // left without a parent.
    WriteOn(clip, "mask", Obj(mask2));
    EXPECT_EQ(clip2->firstChild, nullptr);
    EXPECT_EQ(clip->firstChild, mask2);
    EXPECT_EQ(clip->lastChild, mask2);
    EXPECT_EQ(mask->parent, nullptr);
    WriteOn(clip, "mask", Obj(mask2));
    EXPECT_EQ(clip->firstChild, mask2) << "the same mask again changes nothing";
    // This puts clip2 below mask2, so taking mask2 as clip2's mask would close a loop. The mask
    // member answers with an error, where a tracks array silently skips such an entry.
    WriteOn(mask2, "tracks", Array({Obj(clip2)}));
    EXPECT_EQ(ErrorOf([&] { WriteOn(clip2, "mask", Obj(mask2)); }), "Attempting to set mask track to an invalid value")
        << "an ancestor never becomes a child";
}

} // namespace

// Timelines: moment edits and searches, the timeline table, the TMLN chunk
// (sound and damaged), and the timeline pass through the frame step in a
// stand-in room: forward, fast, fractional, standing and backward steps,
// looping, a moment that moves the position, script moments and the
// instances the pass leaves alone.
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "world/room_list.h"
#include "core/compiled.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "world/instance.h"
#include "core/script_frame.h"
#include "core/script_table.h"
#include "datafile/code.h"
#include "datafile/damage.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/timelines.h"
#include "loader_fixture.h"
#include "platform/main_thread.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/event_lists.h"
#include "runner/frame_step.h"
#include "runner/object_table.h"
#include "world/timeline.h"

using namespace DataFile;

namespace
{

// What a moment saw when it ran.
struct TimelineSeen {
    // In a timeline event the subtype is the moment's time and the object is the timeline's index.
    // The step comes from g_step, which the tests advance themselves.
    int32_t id, type, subtype, object, step;
    // Lets gtest compare whole vectors of these records in one expectation.
    bool operator==(const TimelineSeen&) const = default;
};
std::vector<TimelineSeen> g_timelineSeen;
int32_t g_step = 0;
// Often captures or changes state of the current test, so the pass fixture clears it both before
// and after each one.
std::function<void(CInstance*)> g_action; // run by the acting moment

// Reads the global event state, so it tells the truth only when called from inside the running
// moment.
void Note(CInstance* self)
{
    g_timelineSeen.push_back({self->id, g_CurrentEventType, g_CurrentEventSubtype, g_CurrentObjectIndex, g_step});
}

// The plain moment code: it records its run and changes nothing. The registered name is what
// TimelineCode later turns into an index for the file's moment records.
HVL_FUNCTION(ht_note)
{
    HVL_FRAME("ht_note", 0);
    Note(self);
    return result;
}
HVL_REGISTER(ht_note, "hvl_Timeline_ht_note");

// Records the run before acting, so the entry holds the event as it was even when the action
// clears the moment, deletes the timeline or moves the position.
HVL_FUNCTION(ht_act)
{
    HVL_FRAME("ht_act", 0);
    Note(self);
    if (g_action) g_action(self);
    return result;
}
HVL_REGISTER(ht_act, "hvl_Timeline_ht_act");

// Reached as a script rather than as moment code, through the script entry that the pass fixture
// writes into its file.
HVL_FUNCTION(hvl_Script_ht_moment)
{
    HVL_FRAME("hvl_Script_ht_moment", 0);
    Note(self);
    return result;
}
HVL_REGISTER(hvl_Script_ht_moment, "hvl_Script_ht_moment");

int32_t TimelineCode(const char* name)
{
    return hvl::CodeIndexOf(name);
}

std::vector<int32_t> Times(const CTimeLine& t)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < t.MomentCount(); ++i) out.push_back(t.MomentTime(i));
    return out;
}

// Moments that hold an event instead of a script come out as -999, a value none of these tests
// uses as a script id.
std::vector<int32_t> Scripts(const CTimeLine& t)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < t.MomentCount(); ++i) {
        const MomentCode c = t.MomentEvent(i);
        out.push_back(MomentCode_IsScript(c) ? MomentCode_Script(c) : -999);
    }
    return out;
}

// {0, 5, 10} with scripts 1, 2, 3.
void FillThree(CTimeLine& t)
{
    // Added out of order on purpose, so each test that uses this also relies on AddMoment keeping
    // the list sorted by time.
    t.AddMoment(10, 3);
    t.AddMoment(0, 1);
    t.AddMoment(5, 2);
}

} // namespace

// Goes through one list from filled to empty. Times are unique and sorted, and an edit aimed at a
// time without a moment changes nothing unless it is an add.
TEST(TimeLineTest, MomentEdits)
{
    CTimeLine t;
    FillThree(t);
    EXPECT_EQ(Times(t), (std::vector<int32_t>{0, 5, 10}));
    EXPECT_EQ(Scripts(t), (std::vector<int32_t>{1, 2, 3}));

    t.AddMoment(7, 4); // a new time goes to its place
    EXPECT_EQ(Times(t), (std::vector<int32_t>{0, 5, 7, 10}));
    EXPECT_EQ(Scripts(t), (std::vector<int32_t>{1, 2, 4, 3}));
    // Takes the extra moment out again, so the following checks start from the original three.
    t.ClearMoment(7);

    t.AddMoment(5, 9); // a time with a moment adds nothing
    EXPECT_EQ(Scripts(t), (std::vector<int32_t>{1, 2, 3}));
    t.SetMomentScript(5, 9); // ... the builtin gives it the script instead
    EXPECT_EQ(Scripts(t), (std::vector<int32_t>{1, 9, 3}));
    t.SetMomentScript(6, 8); // no moment there: nothing
    EXPECT_EQ(Times(t), (std::vector<int32_t>{0, 5, 10}));

    t.ClearMoment(6);
    EXPECT_EQ(Times(t), (std::vector<int32_t>{0, 5, 10}));
    t.ClearMoment(5);
    EXPECT_EQ(Times(t), (std::vector<int32_t>{0, 10}));
    EXPECT_EQ(Scripts(t), (std::vector<int32_t>{1, 3}));
    // The last moment goes before the first, so removal at either end of the list is covered as
    // well as in the middle.
    t.ClearMoment(10);
    t.ClearMoment(0);
    EXPECT_EQ(t.MomentCount(), 0);

    // Script references keep their sign; the low bit marks them.
    for (int32_t id : {0, 1, -1, -5, 100000, 0x3FFFFFFF}) {
        // Covers zero, negative values and a large id, since a code that lost the sign or the
        // upper bits would come back as a different script.
        EXPECT_TRUE(MomentCode_IsScript(MomentCode_FromScript(id)));
        EXPECT_EQ(MomentCode_Script(MomentCode_FromScript(id)), id);
    }
}

// FirstAtOrAfter gives the first index whose time is not below the position, or the count if there
// is none. LastAtOrBefore gives the last index whose time is not above it, or -1. With times 0, 5
// and 10, position 4.5 lies between indices 0 and 1, so first is 1 and last is 0. On a moment,
// such as 5, both give the same index.
TEST(TimeLineTest, Searches)
{
    CTimeLine t;
    struct Row {
        double position;
        int32_t first, last;
    } rows[] = {{-1, 0, -1}, {0, 0, 0}, {4.5, 1, 0}, {5, 1, 1}, {9.99, 2, 1}, {10, 2, 2}, {10.5, 3, 2}};
    for (const Row& r : rows) { // empty
        // An empty list gives 0 and -1 for each position, so a loop from first to last runs zero
        // times without a special case.
        EXPECT_EQ(t.FirstAtOrAfter(r.position), 0);
        EXPECT_EQ(t.LastAtOrBefore(r.position), -1);
    }
    FillThree(t);
    for (const Row& r : rows) {
        EXPECT_EQ(t.FirstAtOrAfter(r.position), r.first) << r.position;
        EXPECT_EQ(t.LastAtOrBefore(r.position), r.last) << r.position;
    }
    EXPECT_EQ(t.FindMoment(5), 1);
    EXPECT_EQ(t.FindMoment(6), -1);
    EXPECT_EQ(t.FindMoment(11), -1);
    // An index outside the list reads as time 0 with an empty code. A real moment can also be at
    // time 0, so the result alone does not tell whether the index was valid.
    EXPECT_EQ(t.MomentTime(-1), 0);
    EXPECT_EQ(t.MomentTime(3), 0);
    EXPECT_EQ(t.MomentEvent(-1), 0u);
    EXPECT_EQ(t.MomentEvent(3), 0u);
}

// Deleting moves the later timelines down one slot but keeps the table's length, leaving an empty
// slot at the end. Count therefore differs from CountExisting, and callers must be ready for null
// entries.
TEST(TimeLineTableTest, AddDeleteAndNames)
{
    TimeLine_Init();
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(TimeLine_Add(), i);
    EXPECT_STREQ(TimeLine_Name(2), "__newtimeline2");
    // Kept to show that deletion shifts only the table's pointers: the same object is found at
    // index 1 afterwards.
    CTimeLine* third = TimeLine_Data(2);
    TimeLine_Data(1)->AddMoment(3, 7); // deleting it drops only the reference

    EXPECT_TRUE(TimeLine_Delete(1));
    EXPECT_EQ(TimeLine_Count(), 4);
    EXPECT_EQ(TimeLine_CountExisting(), 3);
    EXPECT_EQ(TimeLine_Data(1), third); // later ones move down
    const char* names[] = {"__newtimeline0", "__newtimeline2", "__newtimeline3", "<undefined>"};
    for (int32_t i = 0; i < 4; ++i) EXPECT_STREQ(TimeLine_Name(i), names[i]);
    EXPECT_FALSE(TimeLine_Exists(3));
    EXPECT_EQ(TimeLine_Data(3), nullptr);
    // The slot emptied by the deletion, the one past the end and a negative index are all refused
    // without changing the table.
    for (int32_t bad : {3, 4, -1}) EXPECT_FALSE(TimeLine_Delete(bad));
    EXPECT_EQ(TimeLine_Data(-1), nullptr);
    EXPECT_STREQ(TimeLine_Name(99), "<undefined>");

    EXPECT_EQ(TimeLine_Find("__newtimeline2"), 1);
    EXPECT_EQ(TimeLine_Find("__NEWTIMELINE2"), -1); // case-sensitive
    EXPECT_EQ(TimeLine_Find(nullptr), -1);

    // A new timeline is appended after the empty slot instead of filling it, and takes its default
    // name from its index. Slot 3 is then missing from the list of indices below.
    EXPECT_EQ(TimeLine_Add(), 4);
    EXPECT_STREQ(TimeLine_Name(4), "__newtimeline4");
    ManagedVector<int32_t> ids;
    TimeLine_ListIndices(ids);
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{0, 1, 2, 4}));

    TimeLine_Free();
    EXPECT_EQ(TimeLine_Count(), 0);
    // After freeing, numbering starts at 0 again, so nothing of the old table's length remains.
    EXPECT_EQ(TimeLine_Add(), 0);
    TimeLine_Free();
}

// ---- the TMLN chunk ------------------------------------------------------------------------------

namespace
{

// Loads small game files built in memory. The timeline table is global, so it is emptied before
// the base fixture tears down.
class TimeLineChunkTest : public LoaderTest
{
  protected:
    void TearDown() override
    {
        TimeLine_Free();
        LoaderTest::TearDown();
    }
    // The labels mark places in the chunk and get their addresses once the image is built, which
    // is how the damage functions find the field to change.
    struct Game {
        Writer w;
        TmlnLabels tmln;
    };
    // A nullopt entry becomes an empty slot in the file, which is different from a timeline with
    // neither name nor moments.
    static void Build(Game& g, const std::vector<std::optional<TimelineDesc>>& timelines)
    {
        AddGen8(g.w, Gen8Desc{});
        g.tmln = AddTmln(g.w, timelines);
    }
    // Puts the value together byte by byte, lowest first, so it depends on neither the host's byte
    // order nor alignment. The bytes 78 56 34 12 give 0x12345678.
    static uint32_t GetU32(const Image& image, Label at)
    {
        const uint32_t a = image.AddressOf(at);
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(image.bytes[a + i]) << (8 * i);
        return v;
    }
    static void SetU32(Image& image, Label at, uint32_t v)
    {
        const uint32_t a = image.AddressOf(at);
        for (int i = 0; i < 4; ++i) image.bytes[a + i] = static_cast<uint8_t>(v >> (8 * i));
    }
};

// Each moment is a time, a code index and whether it has an action. The third names code 3 without
// having an action, so that code must not appear after loading.
TimelineDesc Sample()
{
    TimelineDesc a;
    a.name = "tl_a";
    a.moments = {{0, 7, true}, {5, -1, true}, {10, 3, false}};
    return a;
}

} // namespace

// Separates an empty slot, which has no data and the name "<undefined>", from an unnamed timeline,
// which exists with an empty name and no moments.
TEST_F(TimeLineChunkTest, LoadsTimelinesAndEmptySlots)
{
    Game g;
    TimelineDesc unnamed;
    Build(g, {Sample(), std::nullopt, unnamed});
    ASSERT_TRUE(Load(g.w.Build())) << Error();

    EXPECT_EQ(TimeLine_Count(), 3);
    EXPECT_EQ(TimeLine_CountExisting(), 2);
    EXPECT_STREQ(TimeLine_Name(0), "tl_a");
    EXPECT_STREQ(TimeLine_Name(1), "<undefined>");
    EXPECT_STREQ(TimeLine_Name(2), "");
    EXPECT_EQ(TimeLine_Find("tl_a"), 0);
    EXPECT_EQ(TimeLine_Data(2)->MomentCount(), 0);

    const CTimeLine& a = *TimeLine_Data(0);
    EXPECT_EQ(Times(a), (std::vector<int32_t>{0, 5, 10}));
    // The second -1 is the code its action really names, whereas the third comes from the missing
    // action.
    const int32_t codes[] = {7, -1, -1}; // no action: no code
    for (int32_t i = 0; i < 3; ++i) {
        const MomentCode c = a.MomentEvent(i);
        ASSERT_FALSE(MomentCode_IsScript(c));
        ASSERT_NE(MomentCode_Event(c), nullptr);
        EXPECT_EQ(MomentCode_Event(c)->code, codes[i]);
    }

    // Loaded moments own their events: replacing and clearing delete them.
    TimeLine_Data(0)->SetMomentScript(0, 4);
    TimeLine_Data(0)->ClearMoment(5);
    // Moment 0 now holds script 4, moment 5 is gone, and moment 10 still holds its loaded event,
    // shown as -999.
    EXPECT_EQ(Scripts(*TimeLine_Data(0)), (std::vector<int32_t>{4, -999}));

    // Preparation labels the moments, and the labels of the last timeline's
    // last moment stay as the current event.
    g_CurrentEventType = EVENT_TYPE_NONE;
    g_CurrentObjectIndex = -1;
    EXPECT_TRUE(TimeLine_Prepare());
    EXPECT_EQ(g_CurrentEventType, EVENT_TIMELINE_MOMENT);
    // Index 2 is the unnamed timeline, which has no moments, so the object index is set for a
    // timeline even when there is nothing in it to label.
    EXPECT_EQ(g_CurrentObjectIndex, TimeLine_Count() - 1);
    g_CurrentObjectIndex = -1;
    EXPECT_TRUE(TimeLine_CheckMoments(TimeLine_Data(0)));
    EXPECT_EQ(g_CurrentEventType, EVENT_TIMELINE_MOMENT);
    // The moments left are 0 and 10, and the last one labelled decides the subtype.
    EXPECT_EQ(g_CurrentEventSubtype, 10);
    g_CurrentEventType = EVENT_TYPE_NONE;

    // A second file replaces the table.
    Game second;
    Build(second, {unnamed});
    ASSERT_TRUE(Load(second.w.Build())) << Error();
    EXPECT_EQ(TimeLine_Count(), 1);
}

// Each row damages one field of a valid file and expects the load to fail with a message naming
// the problem. The chunk body starts with the timeline count and then one offset per slot. A
// record holds its name at 0, its moment count at 4 and then pairs of time and offset, so the
// first pair's offset is at 12.
TEST_F(TimeLineChunkTest, DamagedChunksFailWithAMessage)
{
    struct Row {
        const char* what;
        std::function<void(Game&, Image&)> damage;
        const char* message;
    } rows[] = {
        {"timeline offset", [](Game& g, Image& i) { Damage::OffsetPastEnd(i, g.tmln.body.Plus(4)); }, "TMLN chunk: a field lies past"},
        {"timeline count", [](Game& g, Image& i) { SetU32(i, g.tmln.body, 0x20000000); }, "TMLN chunk: the chunk is too short"},
        {"moment count", [](Game& g, Image& i) { SetU32(i, g.tmln.records[0].Plus(4), 0x10000000); }, "TMLN chunk: a table runs past"},
        {"negative moment count", [](Game& g, Image& i) { SetU32(i, g.tmln.records[0].Plus(4), 0xFFFFFFFF); }, "negative moment count"},
        {"moment offset", [](Game& g, Image& i) { Damage::OffsetPastEnd(i, g.tmln.records[0].Plus(12)); }, "TMLN chunk: a field lies past"},
        {"action offset", [](Game& g, Image& i) {
             // The first moment record's action offset, found through its pair.
             const uint32_t moment = GetU32(i, g.tmln.records[0].Plus(12));
             // The pair stores a file address while a label counts from the chunk's start, so the
             // start is subtracted. With a body at 1000 and a moment record at 1200, the action
             // offset at 1204 becomes body plus 204.
             const Label body{g.tmln.body.chunk, 0};
             Damage::OffsetPastEnd(i, body.Plus(moment + 4 - i.AddressOf(body)));
         }, "TMLN chunk: a field lies past"},
        {"name", [](Game& g, Image& i) { Damage::UnterminatedString(i, g.tmln.records[0], "tl_"); }, "does not end inside the file"},
        {"one record shared by every slot", [](Game& g, Image& i) {
             // Each offset is valid on its own, so only a running total can catch this: 64 slots
             // sharing a record of 32 moments claim 2048, while the file holds just the 32.
             for (uint32_t s = 0; s < 64; ++s) SetU32(i, g.tmln.body.Plus(4 + 4 * s), i.AddressOf(g.tmln.records[0]));
         }, "more moments than the file can hold"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Game g;
        TimelineDesc big = Sample();
        // Adds times 11 to 39, which makes 32 moments with the three of the sample.
        for (int32_t t = 11; t < 40; ++t) big.moments.push_back({t, -1, false});
        // Slots 1 to 63 stay empty, but the table has an offset field for each of them, which the
        // shared record row overwrites.
        std::vector<std::optional<TimelineDesc>> timelines(64);
        timelines[0] = big;
        Build(g, timelines);
        Image image = g.w.Build();
        r.damage(g, image);
        EXPECT_FALSE(Load(image));
        EXPECT_NE(Error().find(r.message), std::string::npos) << Error();
        EXPECT_EQ(TimeLine_Count(), 0); // nothing half-read is kept
        // Clears what the failed load may have set up elsewhere, so the next row begins from the
        // same state.
        RunnerFreeGame();
    }
}

// ---- the pass through the frame step ---------------------------------------------------------------

namespace
{

// These indices have to match the order in which SetUp hands the timelines to AddTmln.
enum : int32_t { TL_OTHER = 0, TL_MAIN = 1, TL_JUMP = 2 };

class TimelinePassTest : public LoaderTest
{
  protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        StartCompiledRuntime();

        const int32_t note = TimelineCode("hvl_Timeline_ht_note"), act = TimelineCode("hvl_Timeline_ht_act");
        TimelineDesc other;
        other.name = "tl_other";
        other.moments = {{0, note}};
        TimelineDesc main;
        main.name = "tl_main";
        main.moments = {{0, note}, {5, note}, {10, note}};
        TimelineDesc jump;
        jump.name = "tl_jump";
        jump.moments = {{0, note}, {3, act}};
        ObjectDesc o;
        o.name = "ht_obj";
        Writer w;
        AddGen8(w, Gen8Desc{});
        AddObjt(w, {o});
        // The only script in the file, so script index 0 leads to hvl_Script_ht_moment.
        AddScpt(w, {ScriptDesc{"hvl_Script_ht_moment", static_cast<uint32_t>(TimelineCode("hvl_Script_ht_moment"))}});
        AddTmln(w, {other, main, jump});
        // A fatal failure in SetUp keeps gtest from running the test body, so no test works on a
        // game that was only half loaded.
        ASSERT_TRUE(Load(w.Build())) << Error();
        ASSERT_TRUE(Script_PrepareAll());
        ObjectLists_Build();
        Room_StandInEnter(640, 480);
        // A pending room change keeps moments from running, so a request left by another test
        // would make the expected runs disappear.
        g_NewRoomRequest = -1;
        Run_ResetStepClock();
        g_timelineSeen.clear();
        g_action = nullptr;
        g_step = 0;
    }
    void TearDown() override
    {
        g_action = nullptr;
        // Instances go first, while the object lists, the room and the timelines they refer to
        // still exist.
        Instance_Reset();
        ObjectLists_Free();
        Room_StandInReset();
        TimeLine_Free();
        g_NewRoomRequest = -1;
        StopCompiledRuntime();
    }
    static CInstance* Make(int32_t timeline, float position, float speed, bool loop = false)
    {
        CInstance* inst = Instance_Create(0, 0, 0);
        inst->image_speed = 0;
        inst->SetTimelineIndex(timeline);
        inst->SetTimelinePosition(position);
        // Equal positions mean there is no skipped stretch to catch up on, so the first step
        // begins exactly at the start position. A test that wants a gap changes the position
        // afterwards.
        inst->SetTimelinePositionPrevious(position);
        inst->SetTimelineSpeed(speed);
        inst->instanceFlags |= INSTANCE_FLAG_TIMELINE_RUNNING;
        if (loop) inst->instanceFlags |= INSTANCE_FLAG_TIMELINE_LOOP;
        return inst;
    }
    static void Steps(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i) {
            // Counted before the step runs, so the first step of a test is recorded as 1.
            ++g_step;
            Run_Step();
        }
    }
    // (step, moment time) of every moment seen, in order.
    static std::vector<std::pair<int32_t, int32_t>> StepsAndTimes()
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const TimelineSeen& s : g_timelineSeen) out.emplace_back(s.step, s.subtype);
        return out;
    }
};

using Runs = std::vector<std::pair<int32_t, int32_t>>;

} // namespace

// Every row runs on tl_main with moments at 0, 5 and 10. A forward step includes its start and
// leaves out its end: at speed 6 the first covers 0 up to but not including 6 and runs 0 and 5,
// the second runs 10. A backward step works likewise: from 12 at speed -3 the first goes down
// towards 9 and runs 10. Leaving out the end is what keeps a moment from running twice when one
// step stops on it and the next begins there.
TEST_F(TimelinePassTest, MomentsPassedRunOnceInOrder)
{
    struct Row {
        const char* what;
        float start, speed;
        bool loop;
        int32_t steps;
        Runs runs; // (step, moment time)
        // When looping, passing the last moment returns the position to 0, and passing the first
        // one backwards sets it to 10. From 12 at -3 the fifth step runs moment 0 and wraps to 10,
        // and the sixth runs 10 and ends at 7.
        float position;
    } rows[] = {
        {"speed 1", 0, 1, false, 12, {{1, 0}, {6, 5}, {11, 10}}, 12},
        {"speed 6 passes two moments in one step", 0, 6, false, 2, {{1, 0}, {1, 5}, {2, 10}}, 12},
        {"fractional speed", 4, 0.5f, false, 3, {{3, 5}}, 5.5f},
        {"a step that lands on a moment in float", 4.9f, 0.1f, false, 3, {{2, 5}}, 5.2f},
        {"looping forward", 9, 1, true, 3, {{2, 10}, {3, 0}}, 1},
        {"backward", 12, -3, false, 5, {{1, 10}, {3, 5}, {5, 0}}, -3},
        {"looping backward", 12, -3, true, 6, {{1, 10}, {3, 5}, {5, 0}, {6, 10}}, 7},
        {"past the end without looping", 11, 1, false, 2, {}, 13},
    };
    // Moments overwrite the current event while they run, so the value is kept here to compare
    // after all rows.
    const int32_t eventBefore = g_CurrentEventType;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        g_timelineSeen.clear();
        g_step = 0;
        CInstance* inst = Make(TL_MAIN, r.start, r.speed, r.loop);
        Steps(r.steps);
        EXPECT_EQ(StepsAndTimes(), r.runs);
        EXPECT_FLOAT_EQ(inst->path_state->timeline_position, r.position);
        for (const TimelineSeen& s : g_timelineSeen) {
            EXPECT_EQ(s.id, inst->id);
            EXPECT_EQ(s.type, EVENT_TIMELINE_MOMENT);
            EXPECT_EQ(s.object, TL_MAIN);
        }
        // Without removal this instance would keep running its timeline during the next row and
        // add its own moments to the log.
        Instance_MarkForDeletion(inst);
        Run_FlushDeferred();
    }
    // Around the pass the current event is what it was.
    EXPECT_EQ(g_CurrentEventType, eventBefore);
}

// With speed 0 the pass covers the stretch from the previous position to the present one. Going
// from 0 to 6 runs moments 0 and 5 once. The previous position then catches up, so the second step
// finds nothing to do.
TEST_F(TimelinePassTest, StandingStillRunsTheMomentsTheSetPositionSkipped)
{
    CInstance* inst = Make(TL_MAIN, 0, 0);
    inst->SetTimelinePosition(6); // as a script setting timeline_position would
    Steps(2);
    EXPECT_EQ(StepsAndTimes(), (Runs{{1, 0}, {1, 5}}));
    EXPECT_FLOAT_EQ(inst->path_state->timeline_position, 6);
    EXPECT_FLOAT_EQ(inst->path_state->timeline_position_previous, 6);
}

// Step 4 starts at 3 and runs the acting moment, which sets the position to 1. The pass must not
// overwrite that with 4, and records 3 as the previous position.
TEST_F(TimelinePassTest, AMomentThatMovesThePositionKeepsIt)
{
    CInstance* inst = Make(TL_JUMP, 0, 1);
    g_action = [](CInstance* self) { self->SetTimelinePosition(1); };
    Steps(4);
    EXPECT_EQ(StepsAndTimes(), (Runs{{1, 0}, {4, 3}}));
    EXPECT_FLOAT_EQ(inst->path_state->timeline_position, 1);
    EXPECT_FLOAT_EQ(inst->path_state->timeline_position_previous, 3);
    // The position goes 1, 2, 3, so the third of these steps begins at 3. The gap between previous
    // 3 and position 1 runs nothing, because a moving instance starts from its position.
    Steps(3); // on from 1: moment 3 again
    EXPECT_EQ(StepsAndTimes(), (Runs{{1, 0}, {4, 3}, {7, 3}}));
}

// The moment at 3 takes its own code away while it runs; the pass goes on safely.
TEST_F(TimelinePassTest, AMomentMayClearItself)
{
    // At speed 4 the first step covers moments 0 and 3, and the second of them removes itself from
    // the list the pass is working through. The position still advances to 4 and then 8.
    CInstance* inst = Make(TL_JUMP, 0, 4);
    g_action = [](CInstance*) { TimeLine_Data(TL_JUMP)->ClearMoment(3); };
    Steps(2);
    EXPECT_EQ(StepsAndTimes(), (Runs{{1, 0}, {1, 3}}));
    EXPECT_EQ(TimeLine_Data(TL_JUMP)->MomentCount(), 1);
    EXPECT_FLOAT_EQ(inst->path_state->timeline_position, 8);
}

// The timeline disappears while one of its own moments is running. That step still finishes its
// advance to 4, but afterwards there is no list to find an end in, so looping does not return the
// position to 0 and the second step leaves it alone.
TEST_F(TimelinePassTest, AMomentMayDeleteItsTimeline)
{
    CInstance* inst = Make(TL_JUMP, 0, 4, true);
    g_action = [](CInstance*) { TimeLine_Delete(TL_JUMP); };
    Steps(2);
    EXPECT_EQ(StepsAndTimes(), (Runs{{1, 0}, {1, 3}}));
    EXPECT_FALSE(TimeLine_Exists(TL_JUMP));
    EXPECT_FLOAT_EQ(inst->path_state->timeline_position, 4); // no timeline left to loop over or run
}

TEST_F(TimelinePassTest, ScriptMomentsRunByIndexOrId)
{
    TimeLine_Data(TL_MAIN)->AddMoment(7, 0);      // a script index
    TimeLine_Data(TL_MAIN)->AddMoment(8, 100000); // the same script by id
    TimeLine_Data(TL_MAIN)->AddMoment(9, -3);     // no script: nothing runs
    // Starting at 6, step 2 begins at 7, step 3 at 8 and step 4 at 9. The first two run the
    // script, and the last finds a reference that leads nowhere and records nothing.
    CInstance* inst = Make(TL_MAIN, 6, 1);
    Steps(4);
    EXPECT_EQ(g_timelineSeen, (std::vector<TimelineSeen>{{inst->id, EVENT_TIMELINE_MOMENT, 7, TL_MAIN, 2},
                                         {inst->id, EVENT_TIMELINE_MOMENT, 8, TL_MAIN, 3}}));
}

// Covers a stopped timeline, a deactivated instance, indices of -1 and past the table, an emptied
// slot, a timeline without moments and an instance that has no timeline state.
TEST_F(TimelinePassTest, InstancesThePassLeavesAlone)
{
    // Each of these would run a moment at 0 if the pass took it.
    CInstance* stopped = Make(TL_MAIN, 0, 1);
    stopped->instanceFlags &= ~INSTANCE_FLAG_TIMELINE_RUNNING;
    CInstance* inactive = Make(TL_MAIN, 0, 1);
    inactive->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
    CInstance* none = Make(-1, 0, 1);
    CInstance* missing = Make(7, 0, 1);
    CInstance* plain = Instance_Create(0, 0, 0); // running, but no timeline state
    plain->image_speed = 0;
    plain->instanceFlags |= INSTANCE_FLAG_TIMELINE_RUNNING;
    // Deleting a timeline moves the later ones down and empties the last slot.
    ASSERT_TRUE(TimeLine_Delete(TL_OTHER));
    // After the deletion TL_JUMP names the emptied last slot, since the jump timeline itself has
    // moved down to index 1.
    CInstance* deleted = Make(TL_JUMP, 0, 1);
    CInstance* empty = Make(TimeLine_Add(), 0, 1); // no moments

    Steps(1);
    EXPECT_TRUE(g_timelineSeen.empty());
    for (CInstance* i : {stopped, none, missing, deleted, empty, inactive})
        EXPECT_FLOAT_EQ(i->path_state->timeline_position, 0);
    // The running flag by itself must not make the pass create timeline state for an instance that
    // has none.
    EXPECT_EQ(plain->path_state, nullptr);
}

// The new instance stands at moment 0 and is running, so if the pass took it in the same step, a
// second record for step 1 would appear.
TEST_F(TimelinePassTest, AnInstanceMadeByAMomentWaitsForTheNextPass)
{
    CInstance* first = Make(TL_JUMP, 3, 1);
    CInstance* made = nullptr;
    g_action = [&made](CInstance*) {
        // Only the first acting moment creates an instance, so later runs of the same code cannot
        // add more or replace the pointer.
        if (!made) made = Make(TL_JUMP, 0, 1);
    };
    Steps(1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(g_timelineSeen, (std::vector<TimelineSeen>{{first->id, EVENT_TIMELINE_MOMENT, 3, TL_JUMP, 1}}));
    Steps(1);
    EXPECT_EQ(g_timelineSeen.back(), (TimelineSeen{made->id, EVENT_TIMELINE_MOMENT, 0, TL_JUMP, 2}));
}

// PerformTimelineMoment takes the moment's index, not its time: index 1 of tl_main is the moment
// at 5, which then appears as the subtype. The caller's event is put back once the moment has run.
TEST_F(TimelinePassTest, PerformTimelineMomentGates)
{
    CInstance* inst = Make(TL_MAIN, 0, 1);
    g_CurrentEventType = EVENT_STEP;
    g_CurrentEventSubtype = 2;
    g_CurrentObjectIndex = 0;
    PerformTimelineMoment(inst, inst, TL_MAIN, 1);
    EXPECT_EQ(g_timelineSeen, (std::vector<TimelineSeen>{{inst->id, EVENT_TIMELINE_MOMENT, 5, TL_MAIN, 0}}));
    EXPECT_EQ(g_CurrentEventType, EVENT_STEP); // restored
    EXPECT_EQ(g_CurrentEventSubtype, 2);
    EXPECT_EQ(g_CurrentObjectIndex, 0);
    // The nesting depth has to return to zero, showing that the event was left as well as entered.
    EXPECT_EQ(PerformEvent_Depth(), 0);

    g_timelineSeen.clear();
    // Valid moment indices are 0 to 2, and so are valid timeline indices in this file, so -1 and 3
    // lie just outside at both ends.
    for (int32_t moment : {-1, 3}) PerformTimelineMoment(inst, inst, TL_MAIN, moment);
    for (int32_t timeline : {-1, 3}) PerformTimelineMoment(inst, inst, timeline, 0);
    g_NewRoomRequest = 2; // a room change is pending
    PerformTimelineMoment(inst, inst, TL_MAIN, 0);
    EXPECT_TRUE(g_timelineSeen.empty());
    // This test set the event globals by hand, so it puts them back to no event for whatever runs
    // next.
    g_CurrentEventType = EVENT_TYPE_NONE;
    g_CurrentObjectIndex = -1;
}

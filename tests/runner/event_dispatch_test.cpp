// Event dispatch: compiled handlers chosen by code indices in a test-built
// data file run through PerformEvent with inheritance, the current-event
// bookkeeping, the depth limit and the room gates.
#include <string>
#include <vector>

#include "core/code_unit.h"
#include "core/run_flags.h"
#include "runner/event_dispatch.h"
#include "runner/game_state.h"
#include "core/builtin_variable.h"
#include "world/room_list.h"
#include "core/compiled.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "world/instance.h"
#include "core/script_frame.h"
#include "core/script_table.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "loader_fixture.h"
#include "platform/main_thread.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/object_table.h"

using namespace DataFile;

namespace
{

// One record per handler run, filled while the handler is still running. The event globals and the
// depth are put back once PerformEvent returns, so a test could not read these values afterwards.
struct DispatchSeen {
    int32_t self, type, subtype, object, depth;
};
// Entries stand in the order the handlers ran, with a nested handler's entry between those of the
// handler that called it. SetUp empties the log, and tests that check several cases empty it again
// between them.
std::vector<DispatchSeen> g_dispatchSeen;
// Counts runs of the obj_loop Other 10 handler, which writes nothing to the log.
int g_recursions = 0;

// Reads the event from the globals instead of taking it as an argument, so a record shows what the
// dispatcher had published at that moment. The id is read through self, so self must not be null.
void DispatchNote(CInstance* self)
{
    g_dispatchSeen.push_back(
        {self->id, g_CurrentEventType, g_CurrentEventSubtype, g_CurrentObjectIndex, PerformEvent_Depth()});
}

// SetUp also binds this handler to Other 6 and Other 9 of obj_base, so only the type and subtype
// in the record tell which event ran it.
HVL_FUNCTION(hvl_Object_obj_base_Step_0)
{
    HVL_FRAME("hvl_Object_obj_base_Step_0", 0);
    DispatchNote(self);
    return result;
}
// The string must match the one SetUp passes to DispatchCode, since the code index in the data
// file is looked up by it.
HVL_REGISTER(hvl_Object_obj_base_Step_0, "hvl_Object_obj_base_Step_0");

// One run leaves three records: its own, the nested Step's, and its own again. obj_child has no
// Step entry, so the nested call reaches the obj_base handler through the parent.
HVL_FUNCTION(hvl_Object_obj_child_Create_0)
{
    HVL_FRAME("hvl_Object_obj_child_Create_0", 0);
    DispatchNote(self);
    // A nested dispatch: the enclosing event is back afterwards.
    PerformEvent(self, other, self->objectIndex, EVENT_STEP, EVENT_STEP_NORMAL);
    DispatchNote(self);
    return result;
}
HVL_REGISTER(hvl_Object_obj_child_Create_0, "hvl_Object_obj_child_Create_0");

HVL_FUNCTION(hvl_Object_obj_base_Destroy_0)
{
    HVL_FRAME("hvl_Object_obj_base_Destroy_0", 0);
    DispatchNote(self);
    return result;
}
HVL_REGISTER(hvl_Object_obj_base_Destroy_0, "hvl_Object_obj_base_Destroy_0");

HVL_FUNCTION(hvl_Object_obj_base_CleanUp_0)
{
    HVL_FRAME("hvl_Object_obj_base_CleanUp_0", 0);
    DispatchNote(self);
    return result;
}
HVL_REGISTER(hvl_Object_obj_base_CleanUp_0, "hvl_Object_obj_base_CleanUp_0");

// Performs its own event again with no end condition, so only the dispatcher's depth limit ends
// the chain.
HVL_FUNCTION(hvl_Object_obj_loop_Other_10)
{
    HVL_FRAME("hvl_Object_obj_loop_Other_10", 0);
    // Raised before the nested call, so it counts levels entered: with a limit of 32 it ends at
    // 32, and the refused 33rd dispatch adds nothing.
    ++g_recursions;
    PerformEvent(self, other, self->objectIndex, EVENT_OTHER, 10);
    return result;
}
HVL_REGISTER(hvl_Object_obj_loop_Other_10, "hvl_Object_obj_loop_Other_10");

// Marks its own instance for deletion while PerformEventAll is still walking the instances.
HVL_FUNCTION(hvl_Object_obj_loop_Other_11)
{
    HVL_FRAME("hvl_Object_obj_loop_Other_11", 0);
    DispatchNote(self);
    Instance_MarkForDeletion(self); // the pass has read the next instance already
    return result;
}
HVL_REGISTER(hvl_Object_obj_loop_Other_11, "hvl_Object_obj_loop_Other_11");

int32_t DispatchCode(const char* name)
{
    return hvl::CodeIndexOf(name);
}

// These are positions in the list SetUp hands to AddObjt, and OBJ_BASE is also stored as the
// parent of obj_child. Changing the order there means changing the values here.
enum : int32_t { OBJ_BASE = 0, OBJ_CHILD = 1, OBJ_LOOP = 2 };

class EventDispatchTest : public LoaderTest
{
  protected:
    // Starts the compiled runtime first, because the event entries below need code indices looked
    // up by name. Then it builds and loads a data file with three objects and enters a room.
    void SetUp() override
    {
        LoaderTest::SetUp();
        StartCompiledRuntime();

        ObjectDesc base;
        base.name = "obj_base";
        // The alarm entry has code index -1: the event is found but has nothing to run, which
        // differs from having no entry at all.
        base.events = {{EVENT_STEP, EVENT_STEP_NORMAL, DispatchCode("hvl_Object_obj_base_Step_0")},
                       {EVENT_DESTROY, 0, DispatchCode("hvl_Object_obj_base_Destroy_0")},
                       {EVENT_CLEANUP, 0, DispatchCode("hvl_Object_obj_base_CleanUp_0")},
                       {EVENT_ALARM, 0, -1},
                       {EVENT_OTHER, 6, DispatchCode("hvl_Object_obj_base_Step_0")},  // no more lives
                       {EVENT_OTHER, 9, DispatchCode("hvl_Object_obj_base_Step_0")}}; // no more health
        ObjectDesc child;
        child.name = "obj_child";
        child.parent = OBJ_BASE;
        child.events = {{EVENT_CREATE, 0, DispatchCode("hvl_Object_obj_child_Create_0")}};
        ObjectDesc loop;
        loop.name = "obj_loop";
        loop.events = {{EVENT_OTHER, 10, DispatchCode("hvl_Object_obj_loop_Other_10")},
                       {EVENT_OTHER, 11, DispatchCode("hvl_Object_obj_loop_Other_11")}};
        Writer w;
        AddGen8(w, Gen8Desc{});
        AddObjt(w, {base, child, loop});
        ASSERT_TRUE(Load(w.Build())) << Error();
        // Without a room PerformEvent runs nothing, as the end of RoomGates shows, so each test
        // needs this one. A request of -1 means no room change is pending.
        Room_StandInEnter(640, 480);
        g_NewRoomRequest = -1;
        g_dispatchSeen.clear();
        g_recursions = 0;
    }
    // The error flags and the current event are globals that outlive a test. Some tests leave
    // g_bSuppressErrors set and rely on this to clear it.
    void TearDown() override
    {
        Instance_Reset();
        Room_StandInReset();
        g_bSuppressErrors = g_bErrorPending = g_bErrorOccurred = false;
        g_CommandLineHeadless = false;
        g_CurrentEventType = EVENT_TYPE_NONE;
        g_CurrentEventSubtype = 0;
        g_CurrentObjectIndex = -1;
        LoaderTest::TearDown();
        g_pCompiledCode = nullptr;
        GC_CollectAll();
    }
};

} // namespace

TEST_F(EventDispatchTest, WithTheCodeRunnerOffAnEventRunsNothing)
{
    CInstance* base = Instance_Create(0, 0, OBJ_BASE);
    g_CodeRunEnabled = false; // -oldexec
    PerformEvent(base, base, OBJ_BASE, EVENT_STEP, EVENT_STEP_NORMAL);
    // Switched back on before the checks; the same call then leaves one record, which shows that
    // the flag alone held the first one back.
    g_CodeRunEnabled = true;
    EXPECT_TRUE(g_dispatchSeen.empty());
    PerformEvent(base, base, OBJ_BASE, EVENT_STEP, EVENT_STEP_NORMAL);
    EXPECT_EQ(g_dispatchSeen.size(), 1u);
}

TEST_F(EventDispatchTest, InheritedHandlersRunWithTheOwnersEventAndRestoreTheEnclosingOne)
{
    CInstance* child = Instance_Create(0, 0, OBJ_CHILD);
    // A marker that no dispatch here sets; finding it again at the end shows that the outermost
    // event restores what it found.
    g_CurrentEventType = 42; // whatever ran before stays after
    PerformEvent(child, child, OBJ_CHILD, EVENT_CREATE, 0);
    ASSERT_EQ(g_dispatchSeen.size(), 3u);
    // Create (own), the nested Step (inherited: the owner is the parent), Create again.
    EXPECT_EQ(g_dispatchSeen[0].type, EVENT_CREATE);
    EXPECT_EQ(g_dispatchSeen[0].object, OBJ_CHILD);
    EXPECT_EQ(g_dispatchSeen[0].depth, 1);
    EXPECT_EQ(g_dispatchSeen[1].type, EVENT_STEP);
    EXPECT_EQ(g_dispatchSeen[1].object, OBJ_BASE);
    EXPECT_EQ(g_dispatchSeen[1].depth, 2);
    EXPECT_EQ(g_dispatchSeen[2].type, EVENT_CREATE);
    EXPECT_EQ(g_dispatchSeen[2].object, OBJ_CHILD);
    EXPECT_EQ(g_dispatchSeen[2].self, child->id);
    EXPECT_EQ(g_CurrentEventType, 42);
    EXPECT_EQ(PerformEvent_Depth(), 0);

    // Missing handlers, missing objects and entries without code run nothing.
    PerformEvent(child, child, OBJ_CHILD, EVENT_STEP, EVENT_STEP_END);
    // The file holds objects 0 to 2, so 77 names none. The other calls cover a Step subtype that
    // neither child nor parent has, the inherited alarm entry with code -1, and a null self.
    PerformEvent(child, child, 77, EVENT_STEP, EVENT_STEP_NORMAL);
    PerformEvent(child, child, OBJ_CHILD, EVENT_ALARM, 0);
    PerformEventSafe(nullptr, nullptr, EVENT_STEP, 0);
    EXPECT_EQ(g_dispatchSeen.size(), 3u);
}

TEST_F(EventDispatchTest, RecursionStopsAt32Levels)
{
    CInstance* inst = Instance_Create(0, 0, OBJ_LOOP);
    // The unsuppressed report is thrown through 32 nested handlers, so the checks below show that
    // depth and current event are restored on that path too.
    const std::string report = ReportOf([&] { PerformEvent(inst, inst, OBJ_LOOP, EVENT_OTHER, 10); });
    EXPECT_EQ(report,
              "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
    EXPECT_EQ(g_recursions, 32);
    EXPECT_EQ(PerformEvent_Depth(), 0);
    EXPECT_EQ(g_CurrentEventType, EVENT_TYPE_NONE);
    EXPECT_EQ(g_CurrentObjectIndex, -1);

    // With errors suppressed the 33rd level is skipped and the chain unwinds normally.
    g_recursions = 0;
    g_bSuppressErrors = true;
    PerformEvent(inst, inst, OBJ_LOOP, EVENT_OTHER, 10);
    EXPECT_EQ(g_recursions, 32);
    // A suppressed report returns to its caller and leaves this flag set.
    EXPECT_TRUE(g_bErrorPending);
    EXPECT_EQ(PerformEvent_Depth(), 0);
}

TEST_F(EventDispatchTest, RoomGates)
{
    CInstance* plain = Instance_Create(0, 0, OBJ_BASE);
    CInstance* kept = Instance_Create(0, 0, OBJ_BASE);
    kept->instanceFlags |= INSTANCE_FLAG_PERSISTENT;
    // One case per row: the gates to set, the instance and event to try, and whether the handler
    // should run. A pending room change stops Step even for a persistent instance, stops Destroy
    // only for a non-persistent one, and lets Clean Up through.
    struct Row {
        const char* what;
        int32_t request;
        bool errorPending;
        CInstance* self;
        int32_t type;
        bool runs;
    } rows[] = {
        {"step, no change pending", -1, false, plain, EVENT_STEP, true},
        {"step during a change", 3, false, plain, EVENT_STEP, false},
        {"step during a change, persistent", 3, false, kept, EVENT_STEP, false},
        {"destroy during a change", 3, false, plain, EVENT_DESTROY, false},
        {"destroy during a change, persistent", 3, false, kept, EVENT_DESTROY, true},
        {"clean up during a change", 3, false, plain, EVENT_CLEANUP, true},
        {"clean up with an error pending", -1, true, plain, EVENT_CLEANUP, false},
    };
    for (const Row& r : rows) {
        g_dispatchSeen.clear();
        // Both gates are written for every row, so no row depends on the one before it.
        g_NewRoomRequest = r.request;
        g_bErrorPending = r.errorPending;
        PerformEvent(r.self, r.self, OBJ_BASE, r.type, 0);
        EXPECT_EQ(g_dispatchSeen.size(), r.runs ? 1u : 0u) << r.what;
    }
    // Both gates are opened again, so only the missing room can explain the empty log.
    g_NewRoomRequest = -1;
    g_bErrorPending = false;
    Room_StandInLeave();
    g_dispatchSeen.clear();
    PerformEvent(plain, plain, OBJ_BASE, EVENT_STEP, 0);
    EXPECT_TRUE(g_dispatchSeen.empty()) << "no room, no events";
}

// An error that byte code raised and a try block caught leaves the pending
// flag set; the next event's run clears it, as every code unit's run does, so
// the Clean Up events that follow are not held back by it.
TEST_F(EventDispatchTest, AnEventRunClearsAnErrorLeftPendingByCaughtCode)
{
    CInstance* plain = Instance_Create(0, 0, OBJ_BASE);
    g_bErrorPending = true;
    PerformEvent(plain, plain, OBJ_BASE, EVENT_STEP, EVENT_STEP_NORMAL);
    EXPECT_FALSE(g_bErrorPending);
    // RoomGates shows Clean Up being refused while an error is pending, so the second record
    // appears only because the Step run cleared the flag.
    PerformEvent(plain, plain, OBJ_BASE, EVENT_CLEANUP, 0);
    ASSERT_EQ(g_dispatchSeen.size(), 2u);
    EXPECT_EQ(g_dispatchSeen[1].type, EVENT_CLEANUP);
}

TEST_F(EventDispatchTest, NonInstanceSelfIsReportedAndNotDispatched)
{
    VVObjectBase* s = VVObjectBase::Allocate(0, RV_UNSET, OBJKIND_STRUCT, false);
    // Rooted because only a local pointer refers to the struct, and a collection could otherwise
    // free it during the test. The pop at the end balances this.
    GC_PushRoot(s);
    auto* asInstance = reinterpret_cast<CInstance*>(s); // what a caller with a struct self hands over
    EXPECT_EQ(ReportOf([&] { PerformEvent(asInstance, asInstance, OBJ_BASE, EVENT_STEP, 0); }),
              "Attempt to dispatch event on non-instance object");
    g_bSuppressErrors = true;
    PerformEvent(asInstance, asInstance, OBJ_BASE, EVENT_STEP, 0); // the report returns: still no dispatch
    EXPECT_TRUE(g_dispatchSeen.empty());
    GC_PopRoot();
}

// Of four instances, one is deactivated and one already marked, so only a and b run, in creation
// order. Each marks itself during the pass, and b is still reached after a has done so.
TEST_F(EventDispatchTest, PerformEventAllVisitsLiveInstancesAndToleratesRemoval)
{
    CInstance* a = Instance_Create(0, 0, OBJ_LOOP);
    CInstance* off = Instance_Create(0, 0, OBJ_LOOP);
    CInstance* b = Instance_Create(0, 0, OBJ_LOOP);
    CInstance* gone = Instance_Create(0, 0, OBJ_LOOP);
    off->Deactivate();
    Instance_MarkForDeletion(gone);
    PerformEventAll(EVENT_OTHER, 11);
    ASSERT_EQ(g_dispatchSeen.size(), 2u);
    EXPECT_EQ(g_dispatchSeen[0].self, a->id);
    EXPECT_EQ(g_dispatchSeen[1].self, b->id);
    // The three are a, b and gone; the deactivated instance is not removed and becomes the head of
    // the list.
    EXPECT_EQ(Instance_RemoveDead(), 3); // a and b destroyed themselves
    EXPECT_EQ(Instance_ActiveHead(), off);

    g_dispatchSeen.clear();
    g_NewRoomRequest = 2;
    PerformEventAll(EVENT_OTHER, 11);
    EXPECT_TRUE(g_dispatchSeen.empty()) << "nothing while a room change is pending";
}

TEST_F(EventDispatchTest, LivesAndHealthRunningOutSendTheirEventsToEveryInstance)
{
    CInstance* a = Instance_Create(0, 0, OBJ_BASE);
    // Writes through the built-in variable setter, since it is the write itself that sends the
    // event. The result tells whether the setter accepted the value.
    const auto set = [](const char* name, double d) {
        RValue v{};
        RValue_InitReal(&v, d);
        return Variable_SetBuiltIn(nullptr, Variable_BuiltIn_Find(name), ARRAY_INDEX_NONE, &v);
    };
    // Lives go 1, 0, -1 and leave a single record, so the event belongs to the step from above
    // zero down to zero.
    EXPECT_TRUE(set("lives", 1));
    EXPECT_TRUE(set("lives", 0));
    EXPECT_TRUE(set("lives", -1)); // already out: no second event
    ASSERT_EQ(g_dispatchSeen.size(), 1u);
    EXPECT_EQ(g_dispatchSeen[0].self, a->id);
    EXPECT_EQ(g_dispatchSeen[0].subtype, 6);
    EXPECT_TRUE(set("health", 0.5));
    EXPECT_TRUE(set("health", 0));
    EXPECT_TRUE(set("health", -3));
    // One record from lives plus one from health: the values 0.5, 0 and -3 also send a single
    // event between them.
    ASSERT_EQ(g_dispatchSeen.size(), 2u);
    EXPECT_EQ(g_dispatchSeen[1].type, EVENT_OTHER);
    EXPECT_EQ(g_dispatchSeen[1].subtype, 9);
    // Lives and health are game state that TearDown does not reset, so it is done here.
    Game_StateReset();
}

// Sets the event globals by hand and dispatches nothing, which shows that the error heading is
// built from them. Object index 0 becomes the name obj_base from the loaded file, and subtype 0
// becomes the digit after "Step Event".
TEST_F(EventDispatchTest, ErrorsInHandlersNameTheEventAndTheOwningObject)
{
    g_CurrentEventType = EVENT_STEP;
    g_CurrentEventSubtype = EVENT_STEP_NORMAL;
    g_CurrentObjectIndex = OBJ_BASE;
    try {
        Runtime_ReportError("boom");
        ADD_FAILURE() << "the report throws";
    } catch (const VVHVLException& e) {
        EXPECT_STREQ(e.LongMessage(),
                     "ERROR in action number 1\nof  Step Event0 for object obj_base:\nboom\n");
    }
}

// The instance builtins as scripts call them: creation with its event order
// and creation struct, failures, destruction once (and handlers that destroy
// or free other instances while a target is destroyed), exists, number, find,
// nearest and furthest, the id list, copies, and (de)activation of all, of
// objects and of regions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/compiled.h"
#include "core/rollback_service.h"
#include "core/object.h"
#include "core/variable.h"
#include "query_fixture.h"
#include "runner/instance_builtins.h"
#include "runner/room_transition.h"
#include "world/room.h"
#include "world/room_list.h"

namespace query_test
{
namespace
{

// The creation test writes this slot into the struct and InstNote looks it up on the instance, so
// both sides must use the same number for memberSet to mean anything.
constexpr int32_t kStructMemberSlot = 100500;

// One entry per handler run. memberSet is taken at the moment of the event, because a lookup after
// the creation would find the member whichever event had come first.
struct SeenEvent {
    int32_t id, type;
    bool memberSet;
};
// Global because the handlers are free functions that cannot reach the fixture. SetUp empties it,
// and a test empties it again where earlier entries would blur a count.
std::vector<SeenEvent> g_instSeen;
// Run by the ball's Destroy handler (handlers that destroy or free others).
void (*g_onBallDestroy)(CInstance* self) = nullptr;

// Copies the id and not the pointer, so an entry can still be matched after its instance has been
// freed.
void InstNote(CInstance* self, int32_t type)
{
    g_instSeen.push_back({self->id, type, self->FindOwnMember(kStructMemberSlot) != nullptr});
}

// The registered name is the string BallEvents hands to hvl::CodeIndexOf, so the two spellings
// have to stay identical here and in the three handlers below.
HVL_FUNCTION(hvl_Object_obj_qball_PreCreate_0)
{
    HVL_FRAME("hvl_Object_obj_qball_PreCreate_0", 0);
    InstNote(self, EVENT_PRECREATE);
    return result;
}
HVL_REGISTER(hvl_Object_obj_qball_PreCreate_0, "hvl_Object_obj_qball_PreCreate_0");

HVL_FUNCTION(hvl_Object_obj_qball_Create_0)
{
    HVL_FRAME("hvl_Object_obj_qball_Create_0", 0);
    InstNote(self, EVENT_CREATE);
    return result;
}
HVL_REGISTER(hvl_Object_obj_qball_Create_0, "hvl_Object_obj_qball_Create_0");

HVL_FUNCTION(hvl_Object_obj_qball_Destroy_0)
{
    HVL_FRAME("hvl_Object_obj_qball_Destroy_0", 0);
    InstNote(self, EVENT_DESTROY);
    // The note is made before the hook runs, so a ball's own Destroy entry stands ahead of
    // whatever the hook sets off.
    if (g_onBallDestroy) g_onBallDestroy(self);
    return result;
}
HVL_REGISTER(hvl_Object_obj_qball_Destroy_0, "hvl_Object_obj_qball_Destroy_0");

HVL_FUNCTION(hvl_Object_obj_qball_CleanUp_0)
{
    HVL_FRAME("hvl_Object_obj_qball_CleanUp_0", 0);
    InstNote(self, EVENT_CLEANUP);
    return result;
}
HVL_REGISTER(hvl_Object_obj_qball_CleanUp_0, "hvl_Object_obj_qball_CleanUp_0");

// Gives the ball object four logging handlers, so tests can judge a builtin by the events it ran,
// and in which order, as well as by its result.
class InstanceBuiltinsTest : public QueryTest
{
  protected:
    std::vector<DataFile::EventDesc> BallEvents() override
    {
        // The order of this list is not the order of running: PreCreate is listed last, yet the
        // creation test expects it before Create.
        return {{EVENT_CREATE, 0, hvl::CodeIndexOf("hvl_Object_obj_qball_Create_0")},
                {EVENT_DESTROY, 0, hvl::CodeIndexOf("hvl_Object_obj_qball_Destroy_0")},
                {EVENT_CLEANUP, 0, hvl::CodeIndexOf("hvl_Object_obj_qball_CleanUp_0")},
                {EVENT_PRECREATE, 0, hvl::CodeIndexOf("hvl_Object_obj_qball_PreCreate_0")}};
    }
    void SetUp() override
    {
        // The base set-up goes first, so anything it might log is dropped by the clear that
        // follows.
        QueryTest::SetUp();
        g_instSeen.clear();
        g_onBallDestroy = nullptr;
    }
    void TearDown() override
    {
        // The hook is dropped before the base tears down, so a Destroy handler run from there
        // could not call into a finished test's lambda.
        g_onBallDestroy = nullptr;
        QueryTest::TearDown();
    }
    // For calls that are expected to succeed: an error text fails the test under the builtin's
    // name but does not stop it. Callers that need just the effect ignore the number.
    static double Number(CInstance* self, const char* name, ScriptArgs& args)
    {
        CallResult r;
        CallInto(r, self, name, args);
        EXPECT_EQ(r.error, "") << name;
        return r.Num();
    }
    // Keeps the order in which the events ran and leaves out other instances, so a test can
    // compare one instance's exact history without clearing the log.
    static std::vector<int32_t> Types(int32_t id)
    {
        std::vector<int32_t> types;
        for (const SeenEvent& e : g_instSeen)
            if (e.id == id) types.push_back(e.type);
        return types;
    }
};

TEST_F(InstanceBuiltinsTest, CreationRunsPreCreateThenStructThenCreate)
{
    hvl::Value initial = hvl::NewStruct();
    RValue five{};
    RValue_InitReal(&five, 5);
    ASSERT_TRUE(Variable_SetOnObject(initial.obj, kStructMemberSlot, ARRAY_INDEX_NONE, &five));
    ScriptArgs args;
    // The arguments are x 40, y 50, depth -10, the object and the creation struct; x and depth are
    // read back from the made instance below.
    args.Num(40).Num(50).Num(-10).Num(QOBJ_BALL).Value(initial);
    CallResult r;
    CallInto(r, nullptr, "instance_create_depth", args);
    // An assertion, because the id for the lookup is taken from this reference and would mean
    // nothing for another kind of value.
    ASSERT_EQ(RValue_RefTag(&r.value), REFKIND_INSTANCE);
    CInstance* made = Instance_FindById(RValue_RefIndex(&r.value));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->x, 40);
    EXPECT_EQ(made->depth, -10);
    // Exactly two entries must exist before the lines below index 0 and 1; this also shows that
    // neither event ran twice.
    ASSERT_EQ(g_instSeen.size(), 2u);
    EXPECT_EQ(g_instSeen[0].type, EVENT_PRECREATE);
    EXPECT_FALSE(g_instSeen[0].memberSet) << "PreCreate runs before the struct's members are copied";
    EXPECT_EQ(g_instSeen[1].type, EVENT_CREATE);
    EXPECT_TRUE(g_instSeen[1].memberSet) << "Create sees them";
    EXPECT_TRUE(made->instanceFlags & INSTANCE_FLAG_ACTIVE);

    // An empty error marks a quiet failure, and index is compared in that case alone. The layer
    // number 424242 quietly gives -4, while the layer name "missing" gives an error text, so the
    // -4 in that row is not checked.
    struct Failure {
        const char* name;
        double layerOrDepth;
        const char* layerName;
        int32_t object;
        bool notAStruct;
        int32_t index;
        const char* error;
    } const failures[] = {
        {"instance_create_depth", 0, nullptr, 77, false, -1, "Creating instance for non-existing object: 77"},
        {"instance_create_depth", 0, nullptr, QOBJ_BALL, true, -1, "argument 5 needs to be a struct"},
        {"instance_create_layer", 0, "missing", QOBJ_BALL, false, -4,
         "instance_create_layer :: specified layer \"missing\" does not exist"},
        {"instance_create_layer", 424242, nullptr, QOBJ_BALL, false, -4, ""},
    };
    for (const Failure& f : failures) {
        ScriptArgs a;
        a.Num(0).Num(0);
        if (f.layerName) a.Str(f.layerName);
        else a.Num(f.layerOrDepth);
        a.Num(f.object);
        // The plain number 3 takes the place of the creation struct as fifth argument; the other
        // rows pass four arguments.
        if (f.notAStruct) a.Num(3);
        CallResult fr;
        CallInto(fr, nullptr, f.name, a);
        EXPECT_EQ(fr.error, f.error) << f.name;
        if (f.error[0] == 0) {
            EXPECT_TRUE(fr.IsInstance(f.index)) << f.name;
        }
    }
    // An explicit undefined is a fifth argument that is not a struct.
    RValue undefined{};
    // Passing undefined differs from leaving the argument out: the four-argument calls elsewhere
    // are accepted, this five-argument one is refused.
    RValue_InitUndefined(&undefined);
    ScriptArgs u;
    u.Num(0).Num(0).Num(0).Num(QOBJ_BALL).Value(undefined);
    CallResult ur;
    CallInto(ur, nullptr, "instance_create_depth", u);
    EXPECT_EQ(ur.error, "argument 5 needs to be a struct");
}

// Before the first room a creation at a depth gives nothing without a word,
// while the layer forms still check the object and find no layer.
TEST_F(InstanceBuiltinsTest, CreationsWithoutARoom)
{
    // Takes away the fixture's current room; the assertion after it makes sure the rows really run
    // without one.
    Room_StandInReset();
    ASSERT_EQ(Room_Current(), nullptr);
    // Object 77 shows the difference in order: the depth form stops at the absent room and returns
    // -1 silently, while the layer form reaches the object check and reports it.
    struct Row {
        const char* name;
        const char* layerName;
        int32_t object;
        int32_t index;
        const char* error;
    } const rows[] = {
        {"instance_create_depth", nullptr, QOBJ_BALL, -1, ""},
        {"instance_create_depth", nullptr, 77, -1, ""},
        {"instance_create_layer", nullptr, QOBJ_BALL, -4, ""},
        {"instance_create_layer", "missing", QOBJ_BALL, -4,
         "instance_create_layer :: specified layer \"missing\" does not exist"},
        {"instance_create_layer", nullptr, 77, -4, "Creating instance for non-existing object: 77"},
    };
    for (const Row& row : rows) {
        ScriptArgs a;
        a.Num(0).Num(0);
        if (row.layerName) a.Str(row.layerName);
        else a.Num(0);
        a.Num(row.object);
        CallResult r;
        CallInto(r, nullptr, row.name, a);
        EXPECT_EQ(r.error, row.error) << row.name << " " << row.object;
        // Here the returned index is checked in the error rows too, so a failed layer creation
        // must still leave -4 as its result.
        EXPECT_TRUE(r.IsInstance(row.index)) << row.name << " " << row.object;
    }
}

// A destroy of self, other or an id names one instance at most: that one
// alone gets its events and is marked, and nothing happens for a struct as
// self, an id nobody has or a deactivated instance.
TEST_F(InstanceBuiltinsTest, DestroyOfOneTargetTakesExactlyThatInstance)
{
    // Targets other than 0 and 1 are passed on unchanged: -1 names self, which is a, and -2 names
    // other, which is b.
    struct Row {
        const char* what;
        int32_t target; // 0: the id of the first instance, 1: an id nobody has
        bool structSelf;
        bool deactivated;
        bool first, second; // which of the two is destroyed
    } rows[] = {
        {"self", -1, false, false, true, false},
        {"other", -2, false, false, false, true},
        {"an id", 0, false, false, true, false},
        {"an id nobody has", 1, false, false, false, false},
        {"a struct as self", -1, true, false, false, false},
        {"deactivated self", -1, false, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CInstance* a = Make(0, 0, QOBJ_BALL);
        CInstance* b = Make(0, 0, QOBJ_BALL);
        // Sets the bare flag without going through Deactivate, so the row tests that the destroy
        // itself looks at the flag.
        if (row.deactivated) a->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
        RValue s{};
        RValue_NewStruct(&s);
        // The struct's object is handed in where an instance pointer is expected; the destroy has
        // to tell the two apart and leave both balls alone.
        CInstance* self = row.structSelf ? reinterpret_cast<CInstance*>(s.obj) : a;
        const int32_t target = row.target == 0 ? a->id : row.target == 1 ? 99999999 : row.target;
        Instance_Destroy(self, b, target, true, false);
        EXPECT_EQ((a->instanceFlags & INSTANCE_FLAG_DESTROYED) != 0, row.first);
        EXPECT_EQ((b->instanceFlags & INSTANCE_FLAG_DESTROYED) != 0, row.second);
        // Destroy must come before Clean Up. The exact lists also show that Make logs no creation
        // events, and since entries are picked by id the log need not be cleared between rows.
        const std::vector<int32_t> events{EVENT_DESTROY, EVENT_CLEANUP};
        EXPECT_EQ(Types(a->id), row.first ? events : std::vector<int32_t>{});
        EXPECT_EQ(Types(b->id), row.second ? events : std::vector<int32_t>{});
        // Released after the call and the checks, because in the struct row self points at the
        // object that s holds.
        RValue_FreeIfRef(&s);
        a->instanceFlags &= ~INSTANCE_FLAG_DEACTIVATED;
    }
}

// In a rollback game a managed instance is destroyed only once the frame of
// its destroy is confirmed (the frame may still be taken back): the destroy
// is noted with its frame and whether it runs the Destroy event; a bypass,
// or an instance the game does not manage, goes at once.
TEST_F(InstanceBuiltinsTest, ARollbackGameDefersTheDestroyOfAManagedInstanceUntilItsFrameIsConfirmed)
{
    // Static so that the lambdas below can read them without a capture; the rows move the
    // confirmed frame by assigning to s_confirmed.
    static int64_t s_current, s_confirmed;
    s_current = 7, s_confirmed = 5;
    // Starts from the defaults and replaces three functions, so the rest of the service keeps its
    // default behaviour.
    RollbackService managed = RollbackService_Defaults();
    managed.isManaged = [](const CInstance* inst) { return (inst->instanceFlags & INSTANCE_FLAG_MANAGED) != 0; };
    managed.currentFrame = [] { return s_current; };
    managed.referenceFrame = [] { return s_confirmed; };
    RollbackService_ReplaceForTest(managed);
    // The room runs the deferred events through the runner's event service.
    RoomTransition_Install();
    // atOnce lists the events expected right after the destroy calls, whenConfirmed those that
    // RemoveDeadInstances runs later. An empty atOnce is what marks a row as deferred.
    struct Row {
        const char* what;
        bool managedInstance, perform, bypass;
        std::vector<int32_t> atOnce, whenConfirmed;
    } rows[] = {
        {"with the Destroy event", true, true, false, {}, {EVENT_DESTROY, EVENT_CLEANUP}},
        {"Clean Up only", true, false, false, {}, {EVENT_CLEANUP}},
        {"bypassed", true, true, true, {EVENT_DESTROY, EVENT_CLEANUP}, {}},
        {"not managed", false, true, false, {EVENT_DESTROY, EVENT_CLEANUP}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        g_instSeen.clear();
        // The previous deferred row left this at 8, which is past destroy frame 7 and would let
        // this row's destroy through too early.
        s_confirmed = 5;
        CInstance* a = Make(0, 0, QOBJ_BALL);
        if (row.managedInstance) a->instanceFlags |= INSTANCE_FLAG_MANAGED;
        // Kept aside because RemoveDeadInstances may take the instance away, after which a must
        // not be read.
        const int32_t id = a->id;
        Instance_Destroy(a, a, -1, row.perform, row.bypass);
        // The repeat must change nothing: a deferred destroy still counts one pending entry, and
        // an immediate one does not run its events again.
        Instance_Destroy(a, a, -1, row.perform, row.bypass); // noted once
        EXPECT_EQ(Types(id), row.atOnce);
        const bool deferred = row.atOnce.empty();
        EXPECT_EQ((a->instanceFlags & INSTANCE_FLAG_ROLLBACK_DESTROY) != 0, deferred);
        EXPECT_EQ(g_RollbackPendingDestroyCount, deferred ? 1 : 0);
        if (deferred) {
            EXPECT_EQ(a->rollback_destroy_frame, 7);
            EXPECT_EQ((a->instanceFlags & INSTANCE_FLAG_FULL_DESTROY) != 0, row.perform);
            // The instance stops counting as live as soon as the destroy is noted, although none
            // of its events has run yet.
            EXPECT_FALSE(Instance_IsLive(a));
            // The comparison is strict: with the destroy at frame 7, a confirmed frame of 7 still
            // holds it back and 8 releases it.
            s_confirmed = 7; // not yet past the destroy's frame
            Room_Current()->RemoveDeadInstances(false);
            EXPECT_EQ(Types(id), row.atOnce);
            s_confirmed = 8;
            g_instSeen.clear();
            Room_Current()->RemoveDeadInstances(false);
            EXPECT_EQ(Types(id), row.whenConfirmed);
            EXPECT_EQ(g_RollbackPendingDestroyCount, 0);
        }
        // For the immediate rows this is the first removal pass, for the deferred ones a further
        // pass; after it the id must be gone in both cases.
        Room_Current()->RemoveDeadInstances(false);
        EXPECT_EQ(Instance_FindById(id), nullptr);
    }
    // The service and the event connection outlive the test, so both are undone here. The checks
    // above are all EXPECTs, which do not return early, so a failed one still reaches these lines.
    RollbackService_Reset();
    RoomTransition_Disconnect();
}

TEST_F(InstanceBuiltinsTest, DestroyRunsItsEventsOnceAndSurvivesHandlersThatDestroyOthers)
{
    CInstance* a = Make(0, 0, QOBJ_BALL);
    ScriptArgs none;
    CallResult r;
    CallInto(r, a, "instance_destroy", none);
    // With no argument the builtin destroys the caller. The second call finds a already destroyed
    // and must add no events.
    CallInto(r, a, "instance_destroy", none);
    EXPECT_EQ(Types(a->id), (std::vector<int32_t>{EVENT_DESTROY, EVENT_CLEANUP}));
    EXPECT_TRUE(a->instanceFlags & INSTANCE_FLAG_DESTROYED);

    CInstance* b = Make(0, 0, QOBJ_BALL);
    ScriptArgs cleanUpOnly;
    // The second argument 0 switches the Destroy event off, leaving Clean Up alone.
    cleanUpOnly.Num(b->id).Num(0);
    CallInto(r, nullptr, "instance_destroy", cleanUpOnly);
    EXPECT_EQ(Types(b->id), (std::vector<int32_t>{EVENT_CLEANUP}));
    b->Destroy(); // a direct destroy still runs the Destroy event
    // The log was not cleared in between: the first Clean Up comes from the builtin, the following
    // pair from the direct call.
    EXPECT_EQ(Types(b->id), (std::vector<int32_t>{EVENT_CLEANUP, EVENT_DESTROY, EVENT_CLEANUP}));

    // Every ball's Destroy handler frees the next ball at once and makes a new
    // one: destroying them all visits only instances that still exist.
    g_instSeen.clear();
    std::vector<CInstance*> balls;
    for (int i = 0; i < 6; ++i) balls.push_back(Make(float(i), 0, QOBJ_BALL));
    // Static because the hook is a plain function pointer, so its lambda cannot capture the ids.
    static std::vector<int32_t> s_ids;
    s_ids.clear();
    for (CInstance* i : balls) s_ids.push_back(i->id);
    // Ball 0 frees ball 1, ball 2 frees ball 3 and ball 4 frees ball 5. The destroy must therefore
    // check each remaining target again before touching it, since half of them vanish during the
    // walk.
    g_onBallDestroy = [](CInstance* self) {
        // Comparing k + 1 with the size keeps s_ids[k + 1] in range, so the last ball has no next
        // one. Ids are looked up afresh because the next ball may already be gone.
        for (size_t k = 0; k + 1 < s_ids.size(); ++k)
            if (s_ids[k] == self->id)
                if (CInstance* next = Instance_FindById(s_ids[k + 1])) Instance_Free(next);
        // Adds an instance while the destroy is still working through its targets, so the walk
        // must also withstand a growing set.
        Instance_Create(0, 0, QOBJ_PROBE);
    };
    ScriptArgs all;
    all.Num(QOBJ_BALL);
    CallInto(r, nullptr, "instance_destroy", all);
    EXPECT_EQ(r.error, "");
    // Balls 0, 2 and 4 ran their events; 1, 3 and 5 were freed by them.
    int destroyed = 0;
    // Each comparison adds 0 or 1. A result of 3 also shows that a and b, destroyed earlier, were
    // not visited again.
    for (const SeenEvent& e : g_instSeen) destroyed += e.type == EVENT_DESTROY;
    EXPECT_EQ(destroyed, 3);
}

TEST_F(InstanceBuiltinsTest, ExistsNumberFindNearestFurthestAndIds)
{
    CInstance* a = Make(10, 10, QOBJ_BALL);
    CInstance* b = Make(30, 10, QOBJ_CHILD);
    CInstance* c = Make(50, 10, QOBJ_BALL);
    CInstance* gone = Make(70, 10, QOBJ_BALL);
    CInstance* asleep = Make(90, 10, QOBJ_BALL);
    // Marked but not yet removed, so the pointer and id stay usable in the table. Balls at 70 and
    // 90 would otherwise win the furthest query over c at 50.
    Instance_MarkForDeletion(gone);
    asleep->Deactivate();
    // The ball rows count a, c and b, which is a child of the ball, giving 3. Find uses the same
    // order, so index 2 is c and index 3 runs past the end and gives -4. From x 20, a at 10 and b
    // at 30 are both 10 away.
    struct Case {
        const char* name;
        std::vector<double> args;
        CInstance* self;
        double expected;
    } const cases[] = {
        {"instance_number", {QOBJ_BALL}, nullptr, 3},
        {"instance_number", {QOBJ_CHILD}, nullptr, 1},
        {"instance_number", {-3}, nullptr, 3},
        {"instance_number", {-1}, gone, 0},
        {"instance_number", {-1}, a, 1},
        {"instance_number", {double(gone->id)}, nullptr, 0},
        {"instance_exists", {double(asleep->id)}, nullptr, 0},
        {"instance_exists", {double(gone->id)}, nullptr, 0},
        {"instance_exists", {999999}, nullptr, 0},
        {"instance_exists", {QOBJ_CHILD}, nullptr, 1},
        {"instance_exists", {QOBJ_PROBE}, nullptr, 0},
        {"instance_find", {QOBJ_BALL, 2}, nullptr, double(c->id)},
        {"instance_find", {QOBJ_BALL, 3}, nullptr, -4},
        {"instance_nearest", {20, 10, QOBJ_BALL}, nullptr, double(a->id)}, // a and b tie: the first in list order
        {"instance_nearest", {0, 0, QOBJ_BALL}, a, double(a->id)},          // the caller itself may be nearest
        {"instance_furthest", {0, 0, QOBJ_BALL}, nullptr, double(c->id)},
        {"instance_nearest", {0, 0, QOBJ_PROBE}, nullptr, -4},
        {"instance_nearest", {0, 0, double(a->id)}, nullptr, -4},
        {"instance_id_get", {-1}, nullptr, -4},
        {"instance_id_get", {1}, nullptr, double(b->id)},
    };
    for (const Case& t : cases) {
        ScriptArgs args;
        for (double v : t.args) args.Num(v);
        CallResult r;
        CallInto(r, t.self, t.name, args);
        // Some of these builtins answer with a reference and others with a plain number; both are
        // brought to one number so that a single column can hold the expected value.
        const double got = RValue_Kind(&r.value) == RV_REF ? RValue_RefIndex(&r.value) : r.Num();
        EXPECT_EQ(got, t.expected) << t.name << " " << t.args[0];
    }
    ScriptArgs sprite;
    sprite.Ref(0x1000001, 0);
    EXPECT_EQ(Number(nullptr, "instance_exists", sprite), 0) << "a sprite reference is no error";
    ScriptArgs byRef;
    byRef.Ref(REFKIND_INSTANCE, a->id);
    // An instance reference must find the same instance as its bare id would.
    EXPECT_EQ(Number(nullptr, "instance_exists", byRef), 1);
}

// A deactivation made outside the instance builtins (the layer builtins set
// the flag themselves) is seen by the next query and instance_activate_all.
TEST_F(InstanceBuiltinsTest, ActivationChangesMadeElsewhereAreSeen)
{
    CInstance* a = Make(10, 10, QOBJ_BALL);
    ScriptArgs ball;
    ball.Num(QOBJ_BALL);
    // This count of 1 comes first so that the 0 below can be put down to the deactivation, and so
    // that a count remembered from here would be caught.
    EXPECT_EQ(Number(nullptr, "instance_number", ball), 1);
    a->SetDeactivated(true);
    // Reports the flag change made on the line before; the pair stands in for what a layer builtin
    // does.
    Instance_NoteActivationChange(1, a);
    EXPECT_EQ(Number(nullptr, "instance_number", ball), 0);
    ScriptArgs none;
    Number(nullptr, "instance_activate_all", none);
    EXPECT_FALSE(a->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
}

TEST_F(InstanceBuiltinsTest, ActivationOfAllObjectsAndRegions)
{
    CInstance* a = Make(10, 10, QOBJ_BALL);
    CInstance* b = Make(200, 200, QOBJ_CHILD);
    CInstance* c = Make(400, 400, QOBJ_WALL);
    ScriptArgs notMe;
    // The argument 1 asks for the caller to be left out, which is why a is passed as self.
    notMe.Num(1);
    Number(a, "instance_deactivate_all", notMe);
    EXPECT_FALSE(a->instanceFlags & INSTANCE_FLAG_DEACTIVATED) << "the caller stays active";
    EXPECT_TRUE(b->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
    EXPECT_TRUE(c->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
    ScriptArgs ball;
    ball.Num(QOBJ_BALL);
    // Just a is left: b is also counted as a ball but is asleep, and c is a wall.
    EXPECT_EQ(Number(nullptr, "instance_number", ball), 1);
    Number(nullptr, "instance_activate_object", ball);
    EXPECT_FALSE(b->instanceFlags & INSTANCE_FLAG_DEACTIVATED) << "a child of the object";
    EXPECT_EQ(Number(nullptr, "instance_number", ball), 2) << "counted again in the same frame";
    EXPECT_TRUE(c->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
    ScriptArgs none;
    Number(nullptr, "instance_activate_all", none);
    EXPECT_FALSE(c->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
    // Settles the pending changes into the room's lists, so the region calls start with all three
    // instances active.
    Instance_FlushActivationChanges();
    room->UpdateActiveLists();

    // Inside: what overlaps the region goes; outside: what lies beyond it.
    ScriptArgs inside;
    // Left, top, width, height, inside, leave the caller out. The region runs from 150 to 250 both
    // ways, so it takes b at 200 and misses a at 10 and c at 400.
    inside.Num(150).Num(150).Num(100).Num(100).Num(1).Num(0);
    Number(nullptr, "instance_deactivate_region", inside);
    EXPECT_FALSE(a->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
    EXPECT_TRUE(b->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
    EXPECT_FALSE(c->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
    ScriptArgs outside;
    // With inside 0 the choice is reversed: a at 10 overlaps 0 to 100 and stays, c at 400 lies
    // beyond and goes to sleep. b is asleep already.
    outside.Num(0).Num(0).Num(100).Num(100).Num(0).Num(0);
    Number(nullptr, "instance_deactivate_region", outside);
    EXPECT_TRUE(c->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
    EXPECT_FALSE(a->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
    const InstanceRegion kept = InstanceBuiltins_LastRegion();
    // The region is kept as edges, so right is left 0 plus width 100; it describes the latest of
    // the two calls.
    EXPECT_EQ(kept.right, 100);
    EXPECT_FALSE(kept.inside);
    Instance_FlushActivationChanges();
    room->UpdateActiveLists();
    ScriptArgs activate;
    // Covers 390 to 440, which wakes c at 400 and leaves b at 200 asleep.
    activate.Num(390).Num(390).Num(50).Num(50).Num(1);
    Number(nullptr, "instance_activate_region", activate);
    EXPECT_FALSE(c->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
    EXPECT_TRUE(b->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
}

TEST_F(InstanceBuiltinsTest, CopyAndChange)
{
    CInstance* a = Make(10, 20, QOBJ_BALL);
    g_instSeen.clear();
    ScriptArgs quiet;
    // The argument 0 means the copy is made without running creation events.
    quiet.Num(0);
    CallResult r;
    CallInto(r, a, "instance_copy", quiet);
    CInstance* copy = Instance_FindById(RValue_RefIndex(&r.value));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->id, a->id);
    EXPECT_EQ(copy->x, 10);
    EXPECT_EQ(copy->y, 20);
    EXPECT_TRUE(g_instSeen.empty()) << "no events without perform";
    ScriptArgs loud;
    loud.Num(1);
    CallResult r2;
    CallInto(r2, a, "instance_copy", loud);
    // The events are logged under the copy's id and not the source's, in the same order as for an
    // ordinary creation.
    EXPECT_EQ(Types(RValue_RefIndex(&r2.value)), (std::vector<int32_t>{EVENT_PRECREATE, EVENT_CREATE}));
    CallResult r3;
    CallInto(r3, nullptr, "instance_copy", loud);
    EXPECT_EQ(r3.error, "instance_copy : source is not an instance");

    g_instSeen.clear();
    ScriptArgs same;
    // The second argument asks for events, so the empty log comes from the object being the same
    // and not from events being switched off.
    same.Num(QOBJ_BALL).Num(1);
    CallInto(r, a, "instance_change", same);
    EXPECT_TRUE(g_instSeen.empty()) << "changing into the same object does nothing";
    ScriptArgs toProbe;
    toProbe.Num(QOBJ_PROBE).Num(1);
    CallInto(r, a, "instance_change", toProbe);
    // The old object's closing events run under the same id, and the instance lives on as a probe:
    // a stays valid and its objectIndex is the new one.
    EXPECT_EQ(Types(a->id), (std::vector<int32_t>{EVENT_DESTROY, EVENT_CLEANUP}));
    EXPECT_EQ(a->objectIndex, QOBJ_PROBE);
    ScriptArgs missing;
    missing.Num(77).Num(1);
    CallResult bad;
    CallInto(bad, a, "instance_change", missing);
    EXPECT_EQ(bad.error, "Asking to change into non-existing object: 77");
}

} // namespace
} // namespace query_test

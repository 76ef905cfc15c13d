// The collision event pass: pairs found from the candidates, one event each
// way per pair and pass, solid pairs moved back, contact kept across passes,
// and handlers that destroy or create instances in the middle of the pass.
#include <vector>

#include "core/compiled.h"
#include "core/rollback_service.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "loader_fixture.h"
#include "runner/collision_pass.h"
#include "runner/event.h"
#include "runner/event_lists.h"
#include "runner/frame_step.h"
#include "world/collision_tree.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprites.h"
#include "world/sprite_fixture.h"

using namespace DataFile;

namespace
{

struct PassSeen {
    int32_t self, other, subtype;
};
std::vector<PassSeen> g_passSeen;

void PassNote(CInstance* self, CInstance* other)
{
    g_passSeen.push_back({self->id, other ? other->id : -1, g_CurrentEventSubtype});
}

HVL_FUNCTION(hvl_Object_obj_cwall_Collision_1)
{
    HVL_FRAME("hvl_Object_obj_cwall_Collision_1", 0);
    PassNote(self, other);
    return result;
}
HVL_REGISTER(hvl_Object_obj_cwall_Collision_1, "hvl_Object_obj_cwall_Collision_1");

HVL_FUNCTION(hvl_Object_obj_cball_Collision_1)
{
    HVL_FRAME("hvl_Object_obj_cball_Collision_1", 0);
    PassNote(self, other);
    return result;
}
HVL_REGISTER(hvl_Object_obj_cball_Collision_1, "hvl_Object_obj_cball_Collision_1");

// Destroys (or, for odd ids, frees at once) the other party and creates a new
// instance on the spot.
HVL_FUNCTION(hvl_Object_obj_ckiller_Collision_3)
{
    HVL_FRAME("hvl_Object_obj_ckiller_Collision_3", 0);
    PassNote(self, other);
    if (other->id % 2) Instance_Free(other);
    else Instance_MarkForDeletion(other);
    CInstance* made = Instance_Create(self->x, self->y, 3);
    made->sprite_index = 0;
    made->RefreshBoundingBox();
    return result;
}
HVL_REGISTER(hvl_Object_obj_ckiller_Collision_3, "hvl_Object_obj_ckiller_Collision_3");

HVL_FUNCTION(hvl_Object_obj_cgem_Collision_1)
{
    HVL_FRAME("hvl_Object_obj_cgem_Collision_1", 0);
    PassNote(self, other);
    return result;
}
HVL_REGISTER(hvl_Object_obj_cgem_Collision_1, "hvl_Object_obj_cgem_Collision_1");

// Frees the other party at once and creates another bomb on the spot.
HVL_FUNCTION(hvl_Object_obj_cbomb_Collision_1)
{
    HVL_FRAME("hvl_Object_obj_cbomb_Collision_1", 0);
    PassNote(self, other);
    Instance_Free(other);
    CInstance* made = Instance_Create(self->x, self->y, 5);
    made->sprite_index = 0;
    made->RefreshBoundingBox();
    return result;
}
HVL_REGISTER(hvl_Object_obj_cbomb_Collision_1, "hvl_Object_obj_cbomb_Collision_1");

// What the actor's handler does to the pair before the target hears of it.
enum class ActorDoes { nothing, destroysItself, destroysTheOther, freesTheOther };
ActorDoes g_actorDoes = ActorDoes::nothing;

HVL_FUNCTION(hvl_Object_obj_cactor_Collision_7)
{
    HVL_FRAME("hvl_Object_obj_cactor_Collision_7", 0);
    PassNote(self, other);
    switch (g_actorDoes) {
    case ActorDoes::nothing: break;
    case ActorDoes::destroysItself: Instance_MarkForDeletion(self); break;
    case ActorDoes::destroysTheOther: Instance_MarkForDeletion(other); break;
    case ActorDoes::freesTheOther: Instance_Free(other); break;
    }
    return result;
}
HVL_REGISTER(hvl_Object_obj_cactor_Collision_7, "hvl_Object_obj_cactor_Collision_7");

HVL_FUNCTION(hvl_Object_obj_ctarget_Collision_6)
{
    HVL_FRAME("hvl_Object_obj_ctarget_Collision_6", 0);
    PassNote(self, other);
    return result;
}
HVL_REGISTER(hvl_Object_obj_ctarget_Collision_6, "hvl_Object_obj_ctarget_Collision_6");

enum : int32_t {
    CPASS_WALL = 0, CPASS_BALL = 1, CPASS_PLAIN = 2, CPASS_KILLER = 3, CPASS_GEM = 4, CPASS_BOMB = 5,
    CPASS_ACTOR = 6, CPASS_TARGET = 7,
};

class CollisionPassTest : public LoaderTest
{
  protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        StartCompiledRuntime();
        ObjectDesc wall; // only the ball has the event: both still receive it
        wall.name = "obj_cwall";
        wall.solid = true;
        ObjectDesc ball;
        ball.name = "obj_cball";
        ball.events = {{EVENT_COLLISION, CPASS_WALL, hvl::CodeIndexOf("hvl_Object_obj_cball_Collision_1")},
                       {EVENT_COLLISION, CPASS_BALL, hvl::CodeIndexOf("hvl_Object_obj_cball_Collision_1")}};
        ObjectDesc plain;
        plain.name = "obj_cplain";
        ObjectDesc killer;
        killer.name = "obj_ckiller";
        killer.events = {{EVENT_COLLISION, CPASS_KILLER, hvl::CodeIndexOf("hvl_Object_obj_ckiller_Collision_3")}};
        // Rollback-managed: their collisions with balls are found without the trees.
        ObjectDesc gem;
        gem.name = "obj_cgem";
        gem.managed = true;
        gem.solid = true;
        gem.events = {{EVENT_COLLISION, CPASS_BALL, hvl::CodeIndexOf("hvl_Object_obj_cgem_Collision_1")}};
        ObjectDesc bomb;
        bomb.name = "obj_cbomb";
        bomb.managed = true;
        bomb.events = {{EVENT_COLLISION, CPASS_BALL, hvl::CodeIndexOf("hvl_Object_obj_cbomb_Collision_1")}};
        ObjectDesc actor;
        actor.name = "obj_cactor";
        actor.events = {
            {EVENT_COLLISION, CPASS_TARGET, hvl::CodeIndexOf("hvl_Object_obj_cactor_Collision_7")}};
        ObjectDesc target;
        target.name = "obj_ctarget";
        target.events = {
            {EVENT_COLLISION, CPASS_ACTOR, hvl::CodeIndexOf("hvl_Object_obj_ctarget_Collision_6")}};
        Writer w;
        AddGen8(w, Gen8Desc{});
        AddObjt(w, {wall, ball, plain, killer, gem, bomb, actor, target});
        ASSERT_TRUE(Load(w.Build())) << Error();
        CreateColPairs();
        Room_StandInEnter(640, 480);
        g_NewRoomRequest = -1;
        TestSprite_Define(0, 16, 16, 0, 0, 1);
        Collision_Reset();
        g_passSeen.clear();
        g_actorDoes = ActorDoes::nothing;
    }
    void TearDown() override
    {
        Run_SetRollbackActive(false);
        RollbackService_Reset();
        Collision_Reset();
        Instance_Reset();
        Room_StandInReset();
        Sprite_FreeAll();
        CollisionPass_Release();
        g_bSuppressErrors = g_bErrorPending = g_bErrorOccurred = false;
        LoaderTest::TearDown();
        g_pCompiledCode = nullptr;
        GC_CollectAll();
    }
    static CInstance* Make(float x, float y, int32_t object)
    {
        CInstance* i = Instance_Create(x, y, object);
        i->sprite_index = 0;
        i->RefreshBoundingBox();
        return i;
    }
    static int32_t SeenBy(int32_t id)
    {
        int32_t n = 0;
        for (const PassSeen& s : g_passSeen) n += s.self == id;
        return n;
    }
};

} // namespace

TEST_F(CollisionPassTest, ASolidPairGoesBackAndBothHearOfIt)
{
    CInstance* ball = Make(0, 0, CPASS_BALL);
    ball->xprevious = -40;
    CInstance* wall = Make(10, 0, CPASS_WALL);
    Make(12, 0, CPASS_PLAIN); // no event with anyone: no pair
    Collision_EventPass();
    // The wall's object has no handler: only the ball's code runs, once.
    ASSERT_EQ(g_passSeen.size(), 1u);
    EXPECT_EQ(g_passSeen[0].self, ball->id);
    EXPECT_EQ(g_passSeen[0].other, wall->id);
    EXPECT_EQ(g_passSeen[0].subtype, CPASS_WALL);
    EXPECT_EQ(ball->x, -40); // moved back
    // Out of contact now: nothing more.
    g_passSeen.clear();
    Collision_EventPass();
    EXPECT_TRUE(g_passSeen.empty());
}

TEST_F(CollisionPassTest, RestingContactCollidesEveryPassOncePerPair)
{
    CInstance* a = Make(0, 0, CPASS_BALL);
    CInstance* b = Make(8, 0, CPASS_BALL);
    for (int pass = 0; pass < 3; ++pass) {
        g_passSeen.clear();
        Collision_EventPass();
        EXPECT_EQ(SeenBy(a->id), 1) << pass;
        EXPECT_EQ(SeenBy(b->id), 1) << pass;
        // The querying candidate (b, linked last, at the head) hears first,
        // with the other as other; then a with b.
        if (pass == 0 && g_passSeen.size() == 2) {
            EXPECT_EQ(g_passSeen[0].self, b->id);
            EXPECT_EQ(g_passSeen[0].other, a->id);
            EXPECT_EQ(g_passSeen[1].self, a->id);
        }
    }
    // Deactivated or destroyed instances hear nothing.
    b->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
    b->SetPosition(9, 0);
    g_passSeen.clear();
    Collision_EventPass();
    EXPECT_TRUE(g_passSeen.empty());
    b->instanceFlags &= ~INSTANCE_FLAG_DEACTIVATED;
    Instance_MarkForDeletion(b);
    a->SetPosition(1, 0);
    Collision_EventPass();
    EXPECT_TRUE(g_passSeen.empty());
}

TEST_F(CollisionPassTest, AnimatedPreciseMasksStayCandidatesInTheirOrder)
{
    // Two frames, precise: such instances are queried again in every pass,
    // in the order of the pass that kept them.
    TestSprite_Define(1, 16, 16, 0, 0, 2);
    std::vector<uint8_t> solid(2 * 16 * 2, 0xFF);
    TestSprite_SetCollision(1, 1, solid.data());
    std::vector<CInstance*> made;
    for (int k = 0; k < 3; ++k) {
        CInstance* i = Instance_Create(float(100 * k), 300, CPASS_BALL);
        i->sprite_index = 1;
        i->RefreshBoundingBox();
        made.push_back(i);
    }
    auto candidates = [] {
        std::vector<CInstance*> order;
        ListLink* head = Collision_CandidateHead();
        for (ListLink* l = head->next; l != head; l = l->next) order.push_back(l->instance);
        return order;
    };
    const std::vector<CInstance*> first = candidates(); // the last made at the head
    ASSERT_EQ(first, (std::vector<CInstance*>{made[2], made[1], made[0]}));
    for (int pass = 0; pass < 2; ++pass) {
        Collision_EventPass();
        EXPECT_EQ(candidates(), first) << pass;
    }
}

TEST_F(CollisionPassTest, HandlersThatDestroyAndCreateDoNotBreakThePass)
{
    std::vector<CInstance*> killers;
    for (int k = 0; k < 6; ++k) killers.push_back(Make(float(k * 2), 0, CPASS_KILLER));
    Collision_EventPass();
    // Every pair whose first party was destroyed by an earlier handler, or
    // whose second was, is skipped: nobody hears of a later pair after its
    // end. Only the pair's own second event follows the handler that ended it.
    ASSERT_FALSE(g_passSeen.empty());
    for (size_t i = 0; i < g_passSeen.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            const bool samePair = j + 1 == i && g_passSeen[i].other == g_passSeen[j].self;
            if (!samePair) {
                EXPECT_NE(g_passSeen[i].self, g_passSeen[j].other) << "a destroyed instance heard an event";
            }
        }
    // The next pass runs over the new instances; the dead ones are swept first.
    Room_Current()->RemoveDeadInstances(false);
    g_passSeen.clear();
    Collision_EventPass();
    Collision_EventPass();
}

// One contact, both events: the candidate's handler runs first, and the
// other party hears of the contact even when that handler destroyed either
// of them; only an instance freed at once hears nothing. A later pass finds
// no pair with a destroyed instance.
TEST_F(CollisionPassTest, BothEventsOfAContactRunWhateverTheFirstDestroys)
{
    const struct {
        ActorDoes does;
        bool targetHears;
    } cases[] = {
        {ActorDoes::nothing, true},
        {ActorDoes::destroysItself, true},
        {ActorDoes::destroysTheOther, true},
        {ActorDoes::freesTheOther, false},
    };
    float x = 0; // each case apart from the others
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.does));
        x += 100;
        CInstance* target = Make(x + 8, 0, CPASS_TARGET);
        CInstance* actor = Make(x, 0, CPASS_ACTOR); // linked last: the candidate that queries
        const int32_t actorId = actor->id, targetId = target->id;
        g_actorDoes = c.does;
        g_passSeen.clear();
        Collision_EventPass();
        ASSERT_EQ(g_passSeen.size(), c.targetHears ? 2u : 1u);
        EXPECT_EQ(g_passSeen[0].self, actorId);
        EXPECT_EQ(g_passSeen[0].other, targetId);
        EXPECT_EQ(g_passSeen[0].subtype, CPASS_TARGET);
        if (c.targetHears) {
            EXPECT_EQ(g_passSeen[1].self, targetId);
            EXPECT_EQ(g_passSeen[1].other, actorId);
            EXPECT_EQ(g_passSeen[1].subtype, CPASS_ACTOR);
        }
        g_actorDoes = ActorDoes::nothing;
        g_passSeen.clear();
        Collision_EventPass();
        EXPECT_EQ(g_passSeen.size(), c.does == ActorDoes::nothing ? 2u : 0u);
        for (int32_t id : {actorId, targetId})
            if (CInstance* left = Instance_FindById(id)) Instance_MarkForDeletion(left);
        Room_Current()->RemoveDeadInstances(false);
    }
}

TEST_F(CollisionPassTest, ARollbackGameFindsManagedPairsWithoutTheTrees)
{
    Run_SetRollbackActive(true);
    // A rollback game manages the instances of managed objects.
    RollbackService managed = RollbackService_Defaults();
    managed.isManaged = [](const CInstance* inst) { return inst->objectIndex == CPASS_GEM || inst->objectIndex == CPASS_BOMB; };
    RollbackService_ReplaceForTest(managed);
    CInstance* b1 = Make(-100, -100, CPASS_BALL);
    CInstance* b2 = Make(300, 300, CPASS_BALL);
    CInstance* g1 = Make(8, 0, CPASS_GEM);
    Make(200, 200, CPASS_GEM);
    CInstance* m1 = Make(500, 500, CPASS_BOMB);
    EXPECT_FALSE(g1->instanceFlags & INSTANCE_FLAG_IN_COLLISION_TREE);
    Collision_EventPass(); // the new instances query once, apart
    ASSERT_TRUE(g_passSeen.empty());

    // The ball (smaller object index) is first: its object has no code for
    // gems; then the gem hears of the ball. The solid gem sends both back,
    // and nothing is queued for the next pass.
    b1->xprevious = -40;
    b1->SetPosition(0, 0);
    Collision_EventPass();
    ASSERT_EQ(g_passSeen.size(), 1u);
    EXPECT_EQ(g_passSeen[0].self, g1->id);
    EXPECT_EQ(g_passSeen[0].other, b1->id);
    EXPECT_EQ(g_passSeen[0].subtype, CPASS_BALL);
    EXPECT_EQ(b1->x, -40);
    EXPECT_EQ(g1->candidate_link.head, nullptr);
    // Every pass tests the managed pairs again; without a rollback game none are.
    b1->SetPosition(2, 0);
    g_passSeen.clear();
    Collision_EventPass();
    EXPECT_EQ(g_passSeen.size(), 1u);
    Run_SetRollbackActive(false);
    b1->SetPosition(3, 0);
    g_passSeen.clear();
    Collision_EventPass();
    EXPECT_TRUE(g_passSeen.empty());

    // A bomb frees each ball it meets and creates another bomb: the copied
    // lists keep the walk safe and the new bombs wait for the next pass.
    Run_SetRollbackActive(true);
    b1->SetPosition(500, 500);
    b2->SetPosition(500, 500);
    const int32_t b1id = b1->id, b2id = b2->id;
    g_passSeen.clear();
    Collision_EventPass();
    std::vector<PassSeen> bombSeen;
    for (const PassSeen& seen : g_passSeen)
        if (seen.self == m1->id) bombSeen.push_back(seen);
    ASSERT_EQ(bombSeen.size(), 2u);
    EXPECT_EQ(bombSeen[0].other, b1id);
    EXPECT_EQ(bombSeen[1].other, b2id);
    EXPECT_EQ(Instance_FindById(b1id), nullptr);
    EXPECT_EQ(Instance_FindById(b2id), nullptr);
    g_passSeen.clear();
    Collision_EventPass();
    EXPECT_EQ(SeenBy(m1->id), 0);
}

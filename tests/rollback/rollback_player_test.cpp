// Rollback players: rollback_define_player, the records made with a game,
// their statuses, and rollback_get_info.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/object.h"
#include "rollback/rollback_builtins.h"
#include "rollback/rollback_fixture.h"
#include "rollback/rollback_player.h"
#include "rollback/rollback_session.h"
#include "runner/frame_step.h"
#include "runner/runner_test_support.h"
#include "world/layer.h"
#include "world/layer_placement.h"
#include "world/room_list.h"

using namespace rbtest;

namespace
{

// The player object, its layer and the created flag live in the shared front and not in the
// session, so this fixture resets them itself after ending any session.
class RollbackPlayerTest : public RollbackTest
{
  protected:
    void TearDown() override
    {
        // The end takes effect in the frame step that follows, which is why both calls are needed
        // before the fields are reset.
        if (Rollback_Front().session) {
            Rollback_EndGame();
            Rollback_FrameStep(nullptr);
        }
        Rollback_Front().gameCreated = false;
        // The reset of a session keeps the player object, so it has to be cleared here; -1 stands
        // for none.
        Rollback_Front().playerObject = -1;
        Rollback_Front().playerLayer.clear();
        // Frees the values before the base class takes the runtime down, and leaves m_values
        // dangling.
        m_holder.reset();
        RollbackTest::TearDown();
    }
    // rollback_define_player with an object index and, when given, a layer value.
    std::string DefinePlayer(double object, const RValue* layer = nullptr)
    {
        // The second argument is only a filler when no layer is given: the count of 1 passed below
        // keeps the builtin from reading it.
        RValue args[2] = {Number(object), Number(0)};
        if (layer) args[1] = *layer;
        return ReportOf([&] {
            RValue r{};
            F_RollbackDefinePlayer(r, nullptr, nullptr, layer ? 2 : 1, args);
        });
    }
    // A text member of a struct ("<absent>" when missing).
    static std::string Text(const RValue& s, const char* name)
    {
        // Absent, empty and non-text members give different answers: "<absent>", "" and a printed
        // number such as "1.000000". A member of the wrong kind therefore cannot pass for the
        // expected text.
        const RValue* m = s.obj->FindMemberByName(name);
        if (!m) return "<absent>";
        if (RValue_Kind(m) != RV_STRING) return std::to_string(RValue_AsReal(m));
        return RValue_GetText(m) ? RValue_GetText(m) : "";
    }
    // Released before the runtime goes at tear-down.
    std::optional<Values> m_holder{std::in_place};
    Values& m_values = *m_holder;
};

TEST_F(RollbackPlayerTest, DefinePlayerTakesAnObjectAndATextLayerAndOnceCreatedOnlyTheSameObject)
{
    RValue& layer = m_values.New();
    RValue_InitString(&layer, "Players");
    RValue number = Number(7);
    struct Case {
        double object;
        const RValue* layer;
        bool created;
        const char* report;
        int32_t object_after;
        const char* layer_after;
    };
    // The rows build on each other, so their order matters. "Players" is stored by the first row
    // and expected to survive the number passed in the second; OBJ_TOKEN from the second is what
    // the created game then accepts again and keeps when OBJ_MOVER is refused.
    const Case cases[] = {
        {OBJ_MOVER, &layer, false, "", OBJ_MOVER, "Players"},
        {OBJ_TOKEN, &number, false, "", OBJ_TOKEN, "Players"}, // a layer that is not text is not taken
        {OBJ_TOKEN, nullptr, true, "", OBJ_TOKEN, "Players"},
        {OBJ_MOVER, &layer, true,
         "rollback_define_player must be called before rollback_create_game and rollback_join_game.", OBJ_TOKEN,
         "Players"},
    };
    for (const Case& c : cases) {
        Rollback_Front().gameCreated = c.created;
        const std::string report = DefinePlayer(c.object, c.layer);
        EXPECT_NE(report.find(c.report), std::string::npos) << report;
        // Needed beside the search above, because an empty expected text is found in every string
        // and would let an unexpected report through.
        EXPECT_EQ(report.empty(), *c.report == 0) << report;
        EXPECT_EQ(Rollback_Front().playerObject, c.object_after);
        EXPECT_EQ(Rollback_Front().playerLayer, c.layer_after);
    }
}

TEST_F(RollbackPlayerTest, ASyncTestGivesEveryPlayerARecordAndGetInfoReadsIt)
{
    RValue r{};
    RValue_InitUndefined(&r);
    EXPECT_EQ(ReportOf([&] { F_RollbackGetInfo(r, nullptr, nullptr, 0, nullptr); }),
              "Do not read player info before the game has started. Call to rollback_get_info().");
    ASSERT_TRUE(Rollback_CreateSession(kSessionSyncTest, 2));
    // The records are read after a step because the game only starts running there.
    Run_Step();
    ASSERT_TRUE(Rollback_Front().running);
    // No player object is defined, so each player has an entry, but with -1 in place of an
    // instance id.
    EXPECT_EQ(Rollback_Front().playerInstances, (std::map<int32_t, int32_t>{{0, -1}, {1, -1}}));
    struct Case {
        double player;
        const char* report;
        const char* name;
        const char* type;
    };
    const Case cases[] = {
        {0, "", "player 0", "User"},
        {1, "", "player 1", "Guest"},
        {2, "Info player_id 2 is out of range.", "", ""},
        {-1, "Info player_id -1 is out of range.", "", ""},
    };
    for (const Case& c : cases) {
        RValue& info = m_values.New();
        RValue arg = Number(c.player);
        EXPECT_EQ(ReportOf([&] { F_RollbackGetInfo(info, nullptr, nullptr, 1, &arg); }), c.report);
        // Holds for the refused players as well: the result is a struct even when the number is
        // out of range, so only the report tells the cases apart.
        ASSERT_EQ(RValue_Kind(&info), RV_OBJECT);
        if (*c.report) continue;
        EXPECT_EQ(Text(info, "player_name"), c.name);
        EXPECT_EQ(Text(info, "player_type"), c.type);
        EXPECT_EQ(Text(info, "player_avatar_url"), "");
        EXPECT_EQ(Text(info, "player_user_id"), "");
        // Only the presence of the sprite is checked; its value is left open.
        EXPECT_NE(Text(info, "player_avatar_sprite"), "<absent>");
    }
    // Without an argument the caller's player_id names the player.
    CInstance* plain = Make(OBJ_PLAIN);
    EXPECT_EQ(ReportOf([&] { F_RollbackGetInfo(r, plain, plain, 0, nullptr); }),
              "Could not find player_id on this instance, you need to pass it in to rollback_get_info().");
    SetMember(plain, "player_id", Number(1));
    EXPECT_EQ(ReportOf([&] { F_RollbackGetInfo(r, plain, plain, 0, nullptr); }), "");
    EXPECT_EQ(Text(r, "player_name"), "player 1");
    RValue_FreeIfRef(&r);

    // Statuses change only for players with a record.
    Rollback_SetPlayerStatus(1, "INTERRUPTED");
    // Player 3 is outside this two-player game, so the call must be ignored and not create a
    // record; the count below would be 1 if it had.
    Rollback_SetPlayerStatus(3, "RESUMED");
    EXPECT_EQ(Rollback_Front().playerInfos.at(0).status, "JOINED");
    EXPECT_EQ(Rollback_Front().playerInfos.at(1).status, "INTERRUPTED");
    EXPECT_EQ(Rollback_Front().playerInfos.count(3), 0u);

    // The reset forgets the players and keeps the player object.
    Rollback_Front().playerObject = OBJ_MOVER;
    Rollback_EndGame();
    // The players are forgotten in this step, after the end was requested, so the checks have to
    // come after it.
    Run_Step();
    EXPECT_TRUE(Rollback_Front().playerInfos.empty());
    EXPECT_TRUE(Rollback_Front().playerInstances.empty());
    EXPECT_EQ(Rollback_Front().playerObject, OBJ_MOVER);
}

TEST_F(RollbackPlayerTest, ASinglePlayerGameHasOneUser)
{
    ASSERT_TRUE(Rollback_CreateSession(kSessionSinglePlayer, 1));
    Run_Step();
    EXPECT_EQ(Rollback_Front().playerInstances, (std::map<int32_t, int32_t>{{0, -1}}));
    ASSERT_EQ(Rollback_Front().playerInfos.size(), 1u);
    EXPECT_FALSE(Rollback_Front().playerInfos.at(0).guest);
    // A player of the count without a record is named as local.
    Rollback_Front().playerInfos.clear();
    RValue& info = m_values.New();
    Rollback_GetPlayerInfo(0, &info);
    EXPECT_EQ(Text(info, "player_name"), "local player 0");
}

TEST_F(RollbackPlayerTest, PlayerObjectsAreMadeOnTheLayerWithTheirIdentity)
{
    // No player object: the lines, and nothing made.
    ASSERT_TRUE(Rollback_CreateSession(kSessionSyncTest, 2));
    std::string console;
    {
        // Lives in its own block, so its text has to be copied to console before the capture ends.
        runner_test::ConsoleCapture capture;
        Run_Step();
        console = capture.Text();
    }
    // Searched for as one string, so the order of the lines and the advice appearing only once,
    // after the first player, are checked too.
    EXPECT_NE(console.find("Creating 2 player objects in room.\nCreating player object for player 0.\nIf player "
                           "objects are created manually, make sure they are managed or multiplayer may not work "
                           "correctly.\nCreating player object for player 1.\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(Rollback_Front().playerInstances, (std::map<int32_t, int32_t>{{0, -1}, {1, -1}}));

    // A managed player object: one instance a player, its identity set.
    Rollback_Front().playerObject = OBJ_MOVER;
    {
        runner_test::ConsoleCapture quiet;
        // The step above already ran the creation without an object, so it is called again
        // directly now that there is one.
        Rollback_CreatePlayerObjects();
    }
    for (int32_t player : {0, 1}) {
        const int32_t id = Rollback_Front().playerInstances.at(player);
        CInstance* inst = Instance_FindById(id);
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(inst->objectIndex, OBJ_MOVER);
        // The flag tells a finished creation from an instance that was only allocated; the
        // unmanaged object further down is left without it.
        EXPECT_TRUE(inst->instanceFlags & INSTANCE_FLAG_ACTIVE);
    }
    CInstance* second = Instance_FindById(Rollback_Front().playerInstances.at(1));
    EXPECT_EQ(RValue_GetText(Member(second, "player_name")), std::string("player 1"));
    EXPECT_EQ(RValue_AsReal(Member(second, "player_id")), 1);
    // In a sync test player 0 alone is local, so the second player gets 0 here and the first gets
    // 1 below.
    EXPECT_EQ(RValue_AsReal(Member(second, "player_local")), 0);
    EXPECT_EQ(RValue_GetText(Member(second, "player_type")), std::string("Guest"));
    // The member is there but undefined, which is not the same as being left out.
    EXPECT_EQ(RValue_Kind(Member(second, "player_prefs")), RV_UNDEFINED);
    EXPECT_EQ(RValue_AsReal(Member(Instance_FindById(Rollback_Front().playerInstances.at(0)), "player_local")), 1);

    // An unmanaged object is still made, then reported at once: it is not
    // the player's, has no identity and no creation events; a missing object
    // or layer makes nothing.
    Rollback_Front().playerObject = OBJ_PLAIN;
    CLayer* layer = CLayerManager::GetLayerFromName(Room_Current(), "Instances");
    // Kept to show that the refused object does not replace the instance recorded for player 0.
    const int32_t before = Rollback_Front().playerInstances.at(0);
    EXPECT_EQ(ReportOf([&] { Rollback_CreatePlayerObject(layer, 0); }),
              "Player objects must be managed when running multiplayer games.");
    EXPECT_EQ(Rollback_Front().playerInstances.at(0), before);
    CInstance* plain = nullptr;
    // The refused instance is not recorded under any player, so it can be found only by walking
    // the room's active list and matching its object.
    for (CInstance* i = Room_Current()->active.head; i; i = i->room_list_next)
        if (i->objectIndex == OBJ_PLAIN) plain = i;
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->FindMemberByName("player_name"), nullptr);
    EXPECT_FALSE(plain->instanceFlags & INSTANCE_FLAG_ACTIVE);
    // The loaded game's object indices end far below 99, so this one names no object. That case
    // only prints a line to the console, unlike the missing layer, which is reported as an error.
    Rollback_Front().playerObject = 99;
    {
        runner_test::ConsoleCapture capture;
        Rollback_CreatePlayerObject(layer, 1);
        EXPECT_NE(capture.Text().find("Could not find the provided player object: 99.\n"), std::string::npos);
    }
    Rollback_Front().playerObject = OBJ_MOVER;
    Rollback_Front().playerLayer = "Nowhere";
    EXPECT_EQ(ReportOf([&] {
                  runner_test::ConsoleCapture quiet;
                  Rollback_CreatePlayerObjects();
              }),
              "Could not get the layer to create players. You should pass layer name to the rollback_define_player "
              "function or create Instances layer.");
    // A player without a record (a networked session's) is reported; with
    // errors suppressed the rest of its identity is set and it is created.
    Rollback_Front().playerLayer.clear();
    // In a local session a player without a record is named "local player N", so the type is
    // switched to reach the case where a missing record is an error.
    Rollback_Front().sessionType = kSessionMultiplayer;
    Rollback_Front().playerInfos.erase(1);
    // Suppressed errors let the creation carry on past the missing record and leave only the
    // pending flag behind. The flag is cleared first, so that a true value can come only from this
    // call.
    g_bSuppressErrors = true;
    g_bErrorPending = false;
    {
        runner_test::ConsoleCapture quiet;
        Rollback_CreatePlayerObject(layer, 1);
    }
    // Read before the globals are put back, and checked only afterwards, so that the checks run
    // with normal error handling.
    const bool pending = g_bErrorPending;
    g_bSuppressErrors = false;
    g_bErrorPending = false;
    Rollback_Front().sessionType = kSessionSyncTest;
    EXPECT_TRUE(pending);
    CInstance* unnamed = Instance_FindById(Rollback_Front().playerInstances.at(1));
    ASSERT_NE(unnamed, nullptr);
    // Only what depends on the record is missing. The id and preferences are still set and the
    // instance becomes active, so the report does not cut the creation short.
    EXPECT_EQ(unnamed->FindMemberByName("player_name"), nullptr);
    ASSERT_NE(unnamed->FindMemberByName("player_id"), nullptr);
    EXPECT_EQ(RValue_AsReal(Member(unnamed, "player_id")), 1);
    EXPECT_EQ(RValue_Kind(Member(unnamed, "player_prefs")), RV_UNDEFINED);
    EXPECT_TRUE(unnamed->instanceFlags & INSTANCE_FLAG_ACTIVE);
    Rollback_Front().playerLayer = "Nowhere";
    // Without the layer the creation is reported even when no player object is defined.
    Rollback_Front().playerObject = -1;
    EXPECT_EQ(ReportOf([&] {
                  runner_test::ConsoleCapture quiet;
                  Rollback_CreatePlayerObjects();
              }),
              "Could not get the layer to create players. You should pass layer name to the rollback_define_player "
              "function or create Instances layer.");
}

} // namespace

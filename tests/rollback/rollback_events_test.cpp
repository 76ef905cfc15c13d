// Rollback session events, preferences, chat and mock inputs: each event code
// raised by hand changes the front and reaches scripts (or not) with its
// parameter; preferences travel from rollback_use_player_prefs to the player
// objects; the switch builtins and their refusals.
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builtins/random.h"
#include "core/builtin_variable.h"
#include "core/variable.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/frame_pacer.h"
#include "io/input_state.h"
#include "local_input.h"
#include "core/input_service.h"
#include "rollback/backend.h"
#include "rollback/managed_mode.h"
#include "rollback/rollback_builtins.h"
#include "rollback/rollback_fixture.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_session.h"
#include "runner/frame_step.h"
#include "runner/runner_test_support.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/layer_placement.h"
#include "world/room_list.h"

using namespace rbtest;

namespace
{

using Builtin = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

// The front, the input service and the command line outlive a single test, so TearDown puts back
// by hand what the tests change in them.
class RollbackEventsTest : public RollbackTest
{
  protected:
    void SetUp() override
    {
        // The base comes first, since it starts the runtime and enters the room. Input is cleared
        // before the service is pointed at it, so that no key from an earlier test reads as held.
        RollbackTest::SetUp();
        Input_Reset();
        UseLocalInput();
    }
    void TearDown() override
    {
        InputService_Reset();
        // Either sign of a game calls for an ending. EndGame alone does not reset the front; the
        // frame step after it does that.
        if (Rollback_Front().session || Rollback_Front().gameCreated) {
            Rollback_EndGame();
            Rollback_FrameStep(nullptr);
        }
        // What a reset keeps, back to the start.
        RollbackFront& front = Rollback_Front();
        front.playerObject = -1;
        front.playerLayer.clear();
        front.displayEvents = true;
        front.useLateJoin = false;
        front.inputFrameDelay = -1;
        front.extraLatency = 0;
        front.manualStart = false;
        front.inputDefs.clear();
        front.inputSize = 0;
        front.apiHost = "api.holvane.dev";
        g_CommandLine.parameters.clear();
        Rollback_SetGameManaged(false);
        Random_SeedReadOnly = false;
        // The values have to go before the base TearDown, which stops the compiled runtime they
        // were made in. From here on m_values refers to a destroyed object and must not be used.
        m_holder.reset();
        RollbackTest::TearDown();
    }
    // Calls a builtin; answers its report ("" for none).
    std::string Call(Builtin f, std::vector<RValue> args = {}, RValue* result = nullptr)
    {
        // Takes the result when the caller passes none, so that whatever the builtin returns is
        // still held by m_values.
        RValue& scratch = m_values.New();
        return ReportOf([&] { f(result ? *result : scratch, nullptr, nullptr, static_cast<int>(args.size()), args.data()); });
    }
    // Raises an event at the listener; answers what the console showed.
    std::string Raise(int32_t code, int32_t player = 0, int32_t value = 0, int32_t word = 0)
    {
        // The event goes straight to the front's listener, past the backend. The word fills the
        // first bytes of the payload: Raise(1001, 1, 1, 4) means player 1, count 1, total 4.
        SessionEvent event;
        event.code = code;
        event.player = player;
        event.value = value;
        std::memcpy(event.payload, &word, sizeof word);
        runner_test::ConsoleCapture capture;
        Rollback_Front().listener.OnEvent(event);
        return capture.Text();
    }
    // A text value the test owns (the copies passed as arguments share it).
    RValue Text(const char* text)
    {
        RValue& v = m_values.New();
        RValue_InitString(&v, text);
        return v;
    }
    // The preferences the test sends: a struct {colour: 7}. (Compared by
    // content: the test's own struct is not kept from the collector across frames.)
    static bool IsPrefs(const RValue& v)
    {
        if (RValue_Kind(&v) != RV_OBJECT || !v.obj || v.obj->MemberCount() != 1) return false;
        const RValue* c = v.obj->FindMemberByName("colour");
        return c && RValue_AsReal(c) == 7;
    }
    static double ParamNumber(const char* name)
    {
        const VVObjectBase* p = Rollback_Front().eventParam;
        const RValue* m = p ? const_cast<VVObjectBase*>(p)->FindMemberByName(name) : nullptr;
        // -999 marks a missing parameter or member; no test expects that number, so absence fails
        // the comparison.
        return m ? RValue_AsReal(m) : -999;
    }
    // Optional so that TearDown can destroy the values early. It is declared before m_values,
    // which binds to the object inside it during construction.
    std::optional<Values> m_holder{std::in_place};
    Values& m_values = *m_holder;
};

TEST_F(RollbackEventsTest, EachSessionEventChangesTheFrontAndReachesScriptsWithItsParameter)
{
    Make(OBJ_LISTENER);
    ASSERT_TRUE(Rollback_CreateSession(kSessionSyncTest, 2));
    RollbackFront& front = Rollback_Front();
    struct Case {
        int32_t code, player, value, word;
        const char* console;
        bool passedOn;
        const char* member; // a parameter member and its value, when the event has one
        double memberValue;
    };
    // Progress is count over total: 1 of 4 prints 25%, and a total of 0 prints 0% instead of
    // dividing. The row with count 2 prints nothing yet still reaches scripts, so console and
    // scripts are checked apart. Code 1005 reaches no script; its number sits in the player field.
    const Case cases[] = {
        {1000, 3, 0, 0, "Connected to player 3.\n", true, "player_id", 3},
        {1001, 1, 1, 4, "Synchronizing with player 1, progress: 25%\n", true, "total", 4},
        {1001, 1, 1, 0, "Synchronizing with player 1, progress: 0%\n", true, "count", 1}, // no total: 0%
        {1001, 1, 2, 4, "", true, "count", 2},
        {1002, 1, 0, 0, "Synchronized with player 1.\n", true, "player_id", 1},
        {1006, 1, 250, 0, "Connection to player 1 interrupted, timeout: 250\n", true, "timeout", 250},
        {1007, 1, 0, 0, "Connection to player 1 resumed.\n", true, "player_id", 1},
        {1005, 30, 0, 0, "", false, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        g_events.clear();
        // Cleared so that an id left by the previous row cannot pass for this one: a row that is
        // not passed on must leave it 0.
        front.eventId = 0;
        EXPECT_EQ(Raise(c.code, c.player, c.value, c.word), c.console);
        EXPECT_EQ(g_events, c.passedOn ? std::vector<std::string>{"E" + std::to_string(c.code)}
                                       : std::vector<std::string>{});
        EXPECT_EQ(front.eventId, c.passedOn ? c.code : 0);
        if (c.member) {
            EXPECT_EQ(ParamNumber(c.member), c.memberValue);
        }
    }
    EXPECT_EQ(front.playerInstances.count(3), 1u);
    EXPECT_EQ(front.playerInfos.at(1).status, "RESUMED");
    Raise(1006, 0, 10);
    EXPECT_EQ(front.playerInfos.at(0).status, "INTERRUPTED");

    // A disconnected player leaves the map and its status says so.
    Raise(1004, 1);
    EXPECT_EQ(front.playerInstances.count(1), 0u);
    EXPECT_EQ(front.playerInfos.at(1).status, "DISCONNECTED");

    // The terminal events end the game; the next frame step resets the front.
    for (int32_t code : {1008, 1010, 1011, 1012, 1015}) {
        SCOPED_TRACE(code);
        // Each round first undoes what the previous code did, so every code has to end the game by
        // itself.
        front.gameEnded = false;
        front.running = true;
        Raise(code);
        EXPECT_TRUE(front.gameEnded);
        EXPECT_FALSE(front.running);
    }
    front.gameEnded = true;
    Rollback_FrameStep(nullptr);
    EXPECT_EQ(front.session, nullptr);
    EXPECT_EQ(front.eventParam, nullptr);
}

TEST_F(RollbackEventsTest, ErrorTextsAreReadWithinTheEventAndAssignmentConnects)
{
    ASSERT_TRUE(Rollback_CreateSession(kSessionSyncTest, 1));
    SessionEvent event;
    event.code = 1012;
    // No terminator anywhere: the text stops at the event's end.
    std::memset(&event.player, 'x', sizeof event - offsetof(SessionEvent, player));
    std::string console;
    {
        runner_test::ConsoleCapture capture;
        Rollback_Front().listener.OnEvent(event);
        console = capture.Text();
    }
    // The text starts at the player field, so it spans player and value, 4 bytes each, and the
    // payload: 8 + kSessionEventPayload characters.
    EXPECT_EQ(console, "The game has ended. Error: " + std::string(8 + kSessionEventPayload, 'x') + "\n");
    event = SessionEvent{};
    event.code = 1011;
    // Twelve characters and their terminator make the 13 bytes. The printed text leaves out the
    // leading '!'.
    std::memcpy(&event.player, "!bad version", 13);
    {
        runner_test::ConsoleCapture capture;
        Rollback_Front().listener.OnEvent(event);
        console = capture.Text();
    }
    EXPECT_EQ(console, "Unsupported protocol version. Error: bad version\n");

    RollbackFront& front = Rollback_Front();
    // Both error events above end the game, so the flag is cleared before the assignment event is
    // raised.
    front.gameEnded = false;
    // Here the fields mean player 1, 3 players in total and frame 40, which becomes the front's
    // current frame; the join then counts as late.
    EXPECT_EQ(Raise(1009, 1, 3, 40), "Server says you are player 1 of total 3 players.\n");
    EXPECT_TRUE(front.connected);
    EXPECT_TRUE(front.lateJoin);
    EXPECT_EQ(front.currentFrame, 40);
    EXPECT_EQ(front.localPlayer, 1);
    EXPECT_EQ(front.inputPlayerCount, 3);
    EXPECT_EQ(ParamNumber("num_players"), 3);
}

TEST_F(RollbackEventsTest, PreferencesReachThePlayerObjectAndGetPlayerPrefs)
{
    CLayerManager::AddLayer(Room_Current(), 0, "Instances");
    Make(OBJ_LISTENER);
    // Refused before they are wanted.
    EXPECT_EQ(Call(F_RollbackGetPlayerPrefs), "rollback_use_player_prefs must be called before rollback_get_player_prefs.");
    EXPECT_EQ(Call(F_RollbackSetPlayerPrefs, {Number(1)}),
              "rollback_use_player_prefs must be called before rollback_set_player_prefs.");
    // Too long to fit: refused, nothing wanted.
    EXPECT_EQ(Call(F_RollbackUsePlayerPrefs, {Text(std::string(900, 'a').c_str())}),
              "Player preferences take 905 bytes; at most 800 fit.");
    // The 900 characters encode to 905 bytes, past the limit of 800. The refused call must leave
    // the flag off, or the next session would count on preferences that were not taken.
    EXPECT_FALSE(Rollback_Front().usePlayerPrefs);

    RValue& prefs = m_values.New();
    prefs = NewStruct();
    SetMember(prefs.obj, "colour", Number(7));
    EXPECT_EQ(Call(F_RollbackUsePlayerPrefs, {prefs}), "");
    Rollback_Front().playerObject = OBJ_MOVER;
    g_events.clear();
    {
        runner_test::ConsoleCapture quiet;
        ASSERT_TRUE(Rollback_CreateSession(kSessionSinglePlayer, 1));
    }
    // The backend took the defaults at once: the event reached scripts.
    EXPECT_EQ(g_events, std::vector<std::string>{"E1014"});
    EXPECT_EQ(ParamNumber("player_id"), 0);
    const RValue* sent = Rollback_Front().eventParam->FindMemberByName("preferences");
    ASSERT_NE(sent, nullptr);
    EXPECT_TRUE(IsPrefs(*sent));

    // Set again before the start: the session takes them and says so.
    g_events.clear();
    EXPECT_EQ(Call(F_RollbackSetPlayerPrefs, {prefs}), "");
    EXPECT_EQ(g_events, std::vector<std::string>{"E1014"});
    // A game that wants preferences waits for its start.
    {
        runner_test::ConsoleCapture quiet;
        // This step must not start the game: preferences are in use and rollback_start_game has
        // not been called, so running stays false until the step after that call.
        Run_Step();
        EXPECT_FALSE(Rollback_Front().running);
        EXPECT_EQ(Call(F_RollbackStartGame), "");
        Run_Step(); // the game runs and the player object is made
    }
    ASSERT_TRUE(Rollback_Front().running);
    CInstance* player = Instance_FindById(Rollback_Front().playerInstances.at(0));
    ASSERT_NE(player, nullptr);
    const RValue* held = Member(player, "player_prefs");
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(IsPrefs(*held));

    RValue& got = m_values.New();
    EXPECT_EQ(Call(F_RollbackGetPlayerPrefs, {}, &got), "");
    EXPECT_TRUE(IsPrefs(got));
    RValue& none = m_values.New();
    // Player 2 is not in this one-player session: the answer is undefined, without a report.
    EXPECT_EQ(Call(F_RollbackGetPlayerPrefs, {Number(2)}, &none), "");
    EXPECT_EQ(RValue_Kind(&none), RV_UNDEFINED);
    EXPECT_EQ(Call(F_RollbackSetPlayerPrefs, {Number(1)}),
              "rollback_set_player_prefs has to be called before rollback_start_game.");
    // A size past the event's payload takes the payload; one below 0 takes nothing.
    Raise(1014, 1, kRollbackPrefsMaxBytes + 100);
    EXPECT_EQ(Rollback_Front().playerPrefs.at(1).size, static_cast<uint32_t>(kRollbackPrefsMaxBytes));
    Raise(1014, 1, -5);
    EXPECT_EQ(Rollback_Front().playerPrefs.at(1).size, 0u);
    EXPECT_TRUE(Rollback_Front().playerPrefs.at(1).valid);
}

TEST_F(RollbackEventsTest, ChatIsForwardedAndReachesScriptsCutAt127Bytes)
{
    Make(OBJ_LISTENER);
    ASSERT_TRUE(Rollback_CreateSession(kSessionSyncTest, 2));
    g_events.clear();
    std::string console;
    {
        runner_test::ConsoleCapture capture;
        // The sync test session hands the sender's own message back as event 1013, so one process
        // shows both the sending and the receiving side.
        EXPECT_EQ(Call(F_RollbackChat, {Text("hi"), Number(1)}), "");
        console = capture.Text();
    }
    EXPECT_EQ(console, "Received chat message from player 0 to 1: \"hi\".\n");
    EXPECT_EQ(g_events, std::vector<std::string>{"E1013"});
    EXPECT_EQ(ParamNumber("to"), 1);
    {
        runner_test::ConsoleCapture capture;
        // Without a second argument the message goes to everyone. Of 300 characters 127 arrive, in
        // the console line and in the event parameter alike.
        EXPECT_EQ(Call(F_RollbackChat, {Text(std::string(300, 'c').c_str())}), "");
        console = capture.Text();
    }
    EXPECT_EQ(console, "Received chat message from player 0 to everyone: \"" + std::string(127, 'c') + "\".\n");
    const RValue* message = Rollback_Front().eventParam->FindMemberByName("message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(std::string(RValue_GetText(message)).size(), 127u);
}

TEST_F(RollbackEventsTest, MockInputsReadTheLocalKeyboardForTheMockedPlayerInASyncTest)
{
    RValue& mock = m_values.New();
    mock = NewStruct();
    SetMember(mock.obj, "fire", Number(90));
    std::string console;
    {
        runner_test::ConsoleCapture capture;
        // Mock inputs are defined before the session exists, as the builtin refuses them once a
        // game is created. Each member of the struct gives an input's name and its key code, here
        // fire on key 90.
        EXPECT_EQ(Call(F_RollbackDefineMockInput, {Number(1), mock}), "");
        console = capture.Text();
    }
    EXPECT_EQ(console, "Pushing 'fire' with keycode '90' to mock input definition for player_id 1.\n");
    RValue& bad = m_values.New();
    bad = NewStruct();
    SetMember(bad.obj, "fire", Text("z"));
    EXPECT_EQ(Call(F_RollbackDefineMockInput, {Number(1), bad}), "Mock definition contains non-real value.");
    RValue& empty = m_values.New();
    empty = NewStruct();
    EXPECT_EQ(Call(F_RollbackDefineMockInput, {Number(2), empty}), "Empty mock input definition for player_id 2.");
    // An instance's variables serve as the struct, as instance arguments do.
    CInstance* holder = Make(OBJ_TOKEN);
    SetMember(holder, "kick", Number(75));
    {
        runner_test::ConsoleCapture quiet;
        // 3.7 is cut to player 3, and the number holder->id is resolved to the instance, whose
        // variable kick supplies the label and the key code 75.
        EXPECT_EQ(Call(F_RollbackDefineMockInput, {Number(3.7), Number(holder->id)}), "");
    }
    ASSERT_EQ(Rollback_Front().mockInputs[3].size(), 1u);
    EXPECT_EQ(Rollback_Front().mockInputs[3][0].label, "kick");
    EXPECT_EQ(Rollback_Front().mockInputs[3][0].constant, 75);
    Rollback_Front().mockInputs.erase(3);

    ASSERT_TRUE(Rollback_CreateSession(kSessionSyncTest, 2));
    {
        runner_test::ConsoleCapture quiet;
        Run_Step();
    }
    // Key 90 is set as held and just pressed but not released. UseLocalInput makes the input
    // service read this state, and the mock turns it into fire, fire_pressed and fire_released.
    IO_SetKeyState(90, true, true, false);
    RValue& input = m_values.New();
    Rollback_GetInputStruct(1, &input);
    for (const char* name : {"fire", "fire_pressed"}) {
        const RValue* m = input.obj->FindMemberByName(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(RValue_Kind(m), RV_BOOL) << name;
        EXPECT_TRUE(RValue_AsBool(m)) << name;
    }
    EXPECT_FALSE(RValue_AsBool(input.obj->FindMemberByName("fire_released")));
    // Player 0 has no mock: no such member.
    RValue& own = m_values.New();
    Rollback_GetInputStruct(0, &own);
    EXPECT_EQ(own.obj->FindMemberByName("fire"), nullptr);

    // The reset forgets the mock inputs.
    Rollback_EndGame();
    Rollback_FrameStep(nullptr);
    EXPECT_TRUE(Rollback_Front().mockInputs.empty());
}

TEST_F(RollbackEventsTest, SwitchesAreStoredAndRefusedOnceAGameIsCreated)
{
    EXPECT_EQ(Call(F_RollbackDefineInputFrameDelay, {Number(3)}), "");
    EXPECT_EQ(Call(F_RollbackDefineExtraNetworkLatency, {Number(40)}), "");
    EXPECT_EQ(Call(F_RollbackUseLateJoin), "");
    EXPECT_EQ(Call(F_RollbackDisplayEvents, {Number(0)}), "");
    RollbackFront& front = Rollback_Front();
    EXPECT_EQ(front.inputFrameDelay, 3);
    EXPECT_EQ(front.extraLatency, 40);
    EXPECT_TRUE(front.useLateJoin);
    EXPECT_FALSE(front.displayEvents);
    EXPECT_EQ(Call(F_RollbackDisplayEvents), "");
    EXPECT_TRUE(front.displayEvents);

    // rollback_api_server: the built-in host, then the command line's.
    const auto server = [this] {
        RValue& v = m_values.New();
        EXPECT_TRUE(Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find("rollback_api_server"), ARRAY_INDEX_NONE, &v));
        return std::string(RValue_GetText(&v) ? RValue_GetText(&v) : "");
    };
    EXPECT_EQ(server(), "https://api.holvane.dev");
    // The host comes from the api_env= parameter and outranks the built-in one. The scheme is
    // added on reading, as front.apiHost below holds the bare host.
    g_CommandLine.parameters = {"zindle", "-game", "x.win", "api_env=example.test"};
    EXPECT_EQ(server(), "https://example.test");
    RValue args[1] = {Number(1)};
    {
        runner_test::ConsoleCapture quiet;
        RValue r{};
        F_RollbackCreateGame(r, nullptr, nullptr, 1, args);
    }
    EXPECT_EQ(front.apiHost, "example.test");
    // A builtin with usable arguments and its script name, from which the expected message is
    // built. The arguments are usable so that the created game is the one reason left to refuse.
    struct Refusal {
        Builtin f;
        std::vector<RValue> args;
        const char* name;
    };
    RValue& mock = m_values.New();
    mock = NewStruct();
    SetMember(mock.obj, "a", Number(65));
    const Refusal refusals[] = {
        {F_RollbackDefineMockInput, {Number(1), mock}, "rollback_define_mock_input"},
        {F_RollbackUseLateJoin, {}, "rollback_use_late_join"},
        {F_RollbackUsePlayerPrefs, {}, "rollback_use_player_prefs"},
        {F_RollbackUseManualStart, {}, "rollback_use_manual_start"},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(Call(r.f, r.args), std::string(r.name) + " must be called before rollback_create_game and "
                                                           "rollback_join_game.");
    // The refused calls must change nothing: a mock definition or a preferences flag that slipped
    // in would show here.
    EXPECT_TRUE(front.mockInputs.empty());
    EXPECT_FALSE(front.usePlayerPrefs);
    // The switches that a reset keeps stay after the game.
    Rollback_EndGame();
    Rollback_FrameStep(nullptr);
    // EndGame and the frame step leave these three as set, which is why TearDown restores them
    // itself.
    EXPECT_EQ(front.inputFrameDelay, 3);
    EXPECT_EQ(front.extraLatency, 40);
    EXPECT_TRUE(front.useLateJoin);
}

TEST_F(RollbackEventsTest, TheFirstRunningFrameRaisesTheStartEventAndATimeSyncHoldsTheGame)
{
    Make(OBJ_LISTENER);
    // The manual clock starts at 1,000,000 µs and moves when the test advances it, so the hold can
    // be measured to the microsecond.
    Timing_UseManualClock(true, 1000000);
    FramePacer::SetTargetFPS(60);
    ASSERT_TRUE(Rollback_CreateSession(kSessionSinglePlayer, 1));
    g_events.clear();
    {
        runner_test::ConsoleCapture quiet;
        Run_Step();
    }
    // The start event comes before the listener's first Step within the same frame, and S1 says
    // that first_start was true.
    EXPECT_EQ(g_events, (std::vector<std::string>{"S1", "T"}));
    EXPECT_EQ(ParamNumber("num_players"), 1);
    EXPECT_EQ(ParamNumber("player_id"), 0);
    // Two frames at 60 a second: about 33,333 µs without Step events.
    Raise(1005, 2);
    // 2 frames × 1,000,000 / 60 gives 33,333 whole microseconds; added to the clock's 1,000,000
    // the deadline is 1,033,333.
    EXPECT_EQ(Rollback_Front().waitDeadline, 1000000 + 33333);
    g_events.clear();
    Run_Step();
    // The clock reaches 1,033,332, one short of the deadline, so the next step is still held. One
    // more microsecond meets it and the Step runs: the deadline itself already ends the wait.
    Timing_AdvanceManualClock(33332);
    Run_Step();
    EXPECT_TRUE(g_events.empty());
    Timing_AdvanceManualClock(1);
    Run_Step();
    EXPECT_EQ(g_events, std::vector<std::string>{"T"});
    EXPECT_EQ(Rollback_Front().waitDeadline, 0);
    // Frame rate and clock are shared by the whole test process and TearDown does not restore
    // them, so the test does.
    FramePacer::SetTargetFPS(0);
    Timing_UseManualClock(false);
}

// A single-player backend whose poll may leave a room change pending (as an
// event raised there could) and whose sync on a frame may refuse.
class PollingBackend final : public Backend
{
  public:
    // Takes ownership of the real backend, to which each method here but SyncOnFrame passes its
    // work.
    explicit PollingBackend(std::unique_ptr<Backend> inner) : m_inner(std::move(inner)) {}
    int32_t Poll() override
    {
        // The inner poll runs first, so the request is what the frame step finds afterwards.
        // roomOnPoll is spent by one poll: back at -1, it leaves the next frame without a room
        // change.
        const int32_t answer = m_inner->Poll();
        if (roomOnPoll >= 0) g_NewRoomRequest = roomOnPoll;
        roomOnPoll = -1;
        return answer;
    }
    int32_t RegisterPlayer(const RollbackPlayerDesc& player, int32_t& handle) override
    {
        return m_inner->RegisterPlayer(player, handle);
    }
    int32_t SubmitLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override
    {
        return m_inner->SubmitLocalInput(handle, bytes, size);
    }
    int32_t GetFrameInputs(uint8_t* out, int32_t size, int32_t& flags) override
    {
        return m_inner->GetFrameInputs(out, size, flags);
    }
    int32_t EndFrame() override { return m_inner->EndFrame(); }
    // Refuses whatever the frame, yet a frame without a pending room change still advances: the
    // test's last step does so under this same answer.
    int32_t SyncOnFrame(int32_t) override { return kRollbackRefused; }
    int32_t GetConfirmedFrame() override { return m_inner->GetConfirmedFrame(); }
    int32_t roomOnPoll = -1;

  private:
    std::unique_ptr<Backend> m_inner;
};

// Once the game runs, a room change pending when the frame step reaches its
// advance (here left by the poll) goes through the advance: the backend's
// sync decides the change (here it refuses, and the frame is run again).
TEST_F(RollbackEventsTest, ARoomChangePendingAfterTheFirstStartGoesThroughTheAdvance)
{
    Make(OBJ_LISTENER);
    ASSERT_TRUE(Rollback_CreateSession(kSessionSinglePlayer, 1));
    RollbackFront& front = Rollback_Front();
    // The session's own backend is moved into the wrapper and the wrapper takes its place. The
    // plain reference stays valid as long as the session keeps that backend, so the test can still
    // set roomOnPoll.
    auto polling = std::make_unique<PollingBackend>(std::move(front.session->backend));
    PollingBackend& backend = *polling;
    front.session->backend = std::move(polling);
    {
        runner_test::ConsoleCapture quiet;
        // The first step runs with roomOnPoll at -1, so that the game starts normally and
        // startEventRaised is set before the room change arrives.
        Run_Step();
    }
    ASSERT_TRUE(front.startEventRaised);
    const int64_t frame = front.currentFrame;
    g_events.clear();
    backend.roomOnPoll = 7;
    std::string console;
    {
        runner_test::ConsoleCapture capture;
        Run_Step();
        console = capture.Text();
    }
    EXPECT_NE(console.find("Failed sync_on_frame: " + std::to_string(frame) +
                           ", skip changing rooms to 7 and rerun the frame.\n"),
              std::string::npos)
        << console;
    // The refusal drops the request and leaves the frame number where it was, so the same frame
    // can be run again. Room 7 is not entered.
    EXPECT_EQ(g_NewRoomRequest, -1);
    EXPECT_EQ(front.currentFrame, frame);
    // The frame run again advances.
    g_events.clear();
    Run_Step();
    EXPECT_EQ(g_events, std::vector<std::string>{"T"});
    EXPECT_EQ(front.currentFrame, frame + 1);
}

} // namespace

#include "rollback/rollback_session.h"

#include <cstring>

#include "core/event_context.h"
#include "core/ibuffer.h"
#include "core/managed_vector.h"
#include "platform/console.h"
#include "rollback/game_state.h"
#include "rollback/managed_mode.h"
#include "rollback/single_player_backend.h"
#include "rollback/state_diff.h"
#include "rollback/sync_test_backend.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/frame_step.h"
#include "runner/room_transition.h"
#include "world/instance.h"
#include "world/room_list.h"

namespace
{

constexpr int32_t kRollbackEventSubtype = 78;

RollbackFront& Front()
{
    return Rollback_Front();
}

// Game start (1003): the players take part, the inputs are sized, the
// simulation's generator is seeded, and managed instances start at image 0.
void StartGame()
{
    RollbackFront& front = Front();
    front.playerInstances[front.localPlayer] = -1;
    if (front.sessionType == kSessionSyncTest)
        for (int32_t i = 0; i < front.playerCount; ++i) front.playerInstances[i] = -1;
    Rollback_ResizeInputBuffers(front.playerCount);
    front.running = true;
    Run_SetRollbackFrame(front.currentFrame);
    g_DebugConsole.Output("Game is running! You are player %u.\n", static_cast<unsigned>(front.localPlayer));
    Random_SetSeed(static_cast<uint32_t>(front.randomSeed));
    if (CRoom* room = Run_CurrentRoom())
        for (CInstance* i = room->active.head; i; i = i->room_list_next)
            if (Rollback_IsManaged(i) && !(i->instanceFlags & INSTANCE_FLAGS_GONE)) i->image_index = 0;
}

void ResetFront()
{
    RollbackFront& front = Front();
    g_DebugConsole.Output("Resetting the game state\n");
    front.session.reset();
    front.playersPending = true;
    front.startEventRaised = front.gameCreated = front.gameEnded = front.running = false;
    front.playerCount = 0;
    front.playerInstances.clear();
    front.playerInfos.clear();
    front.localPlayer = -1;
    front.randomSeed = 0;
    front.sessionType = kSessionNone;
    front.currentFrame = 0;
    front.eventId = 0;
    Run_SetFrameOverride(nullptr, nullptr);
    Run_SetRollbackActive(false);
    Rollback_FreeInputBuffers();
}

// Swaps the simulation's generator state in (true) or out (false).
void EnterSimulation(RandomState& outer, bool enter)
{
    RollbackFront& front = Front();
    if (enter) {
        Random_GetState(outer);
        Random_SetState(front.rollbackRandom);
        Random_SeedReadOnly = true;
    } else {
        Random_SeedReadOnly = false;
        Random_GetState(front.rollbackRandom);
        Random_SetState(outer);
    }
}

} // namespace

RollbackFront& Rollback_Front()
{
    static RollbackFront s_front;
    return s_front;
}

int32_t RollbackSession::Poll()
{
    if (!backend) return kRollbackNoBackend;
    const int32_t answer = backend->Poll();
    backend->FillStats(stats);
    return answer;
}

// ---- the listener --------------------------------------------------------------------------------

bool HVSessionListener::SaveState(std::vector<uint8_t>& state, std::vector<uint8_t>& extra)
{
    RollbackFront& front = Front();
    IBuffer buffer(128, BUFFER_GROW, 1);
    ManagedVector<int32_t> ids;
    if (!Rollback_SaveState(&buffer, static_cast<uint64_t>(front.currentFrame), front.lastFrameInputs.data(),
                            static_cast<int32_t>(front.lastFrameInputs.size()), ids))
        return false;
    state.assign(buffer.data, buffer.data + buffer.position);
    extra.resize(ids.size() * sizeof(int32_t));
    if (!ids.empty()) std::memcpy(extra.data(), ids.data(), extra.size());
    if (front.session) front.session->stateInstanceCount = static_cast<int32_t>(ids.size());
    return true;
}

bool HVSessionListener::LoadState(const uint8_t* state, int32_t size, const uint8_t* extra, int32_t extraSize)
{
    RollbackFront& front = Front();
    // The id list is whole int32 words; a ragged tail is not an id.
    const int32_t idCount = extra ? extraSize / static_cast<int32_t>(sizeof(int32_t)) : 0;
    std::vector<int32_t> ids(static_cast<size_t>(idCount));
    if (idCount > 0) std::memcpy(ids.data(), extra, ids.size() * sizeof(int32_t));
    if (!Rollback_LoadState(state, size, extra ? ids.data() : nullptr, idCount, front.lastFrameInputs.data(),
                            static_cast<int32_t>(front.lastFrameInputs.size())))
        return false;
    front.currentFrame = Run_GetRollbackFrame();
    return true;
}

bool HVSessionListener::LogState(const char*, const uint8_t* state, int32_t size)
{
    const int32_t inputLength = static_cast<int32_t>(Front().lastFrameInputs.size());
    g_DebugConsole.Output("--------------------------\n");
    Rollback_PrintStateSummary(state, size, inputLength);
    g_DebugConsole.Output("\n");
    for (int32_t i = 0; i < size; ++i) {
        g_DebugConsole.Output("%02x ", state[i]);
        if ((i + 1) % 32 == 0) g_DebugConsole.Output("\n");
    }
    g_DebugConsole.Output("\n--------------------------\n");
    return false;
}

bool HVSessionListener::CompareStates(const uint8_t* first, int32_t firstSize, const uint8_t* second,
                                      int32_t secondSize)
{
    DiffStates(first, firstSize, second, secondSize);
    return true;
}

bool HVSessionListener::RunFrame()
{
    return Rollback_AdvanceFrame();
}

bool HVSessionListener::OnEvent(const SessionEvent& event)
{
    RollbackFront& front = Front();
    if (event.code == kEventRunning) {
        StartGame();
        return true;
    }
    front.eventId = event.code;
    PerformEventAll(EVENT_OTHER, kRollbackEventSubtype);
    return true;
}

// ---- sessions ------------------------------------------------------------------------------------

bool Rollback_CreateSession(RollbackSessionType type, int32_t players)
{
    if (players < 1 || players > 4) return false;
    if (type != kSessionSyncTest && !(type == kSessionSinglePlayer && players == 1)) return false;
    RollbackFront& front = Front();
    Rollback_DefaultInputs();
    Rollback_SetGameManaged(true);
    front.gameCreated = true;
    front.playerCount = players;
    front.sessionType = type;
    front.localPlayer = 0;
    front.session = std::make_unique<RollbackSession>();
    if (type == kSessionSyncTest) {
        g_DebugConsole.Output("Starting in local synctest mode, all events will fire twice.\n");
        front.session->backend = std::make_unique<SyncTestBackend>(front.listener, players, front.inputSize,
                                                                   front.manualStart, false,
                                                                   static_cast<uint32_t>(front.randomSeed));
        front.session->backend->SetRandomInput(front.randomInput);
        Run_SetRollbackActive(true);
    } else {
        g_DebugConsole.Output("Starting in single player mode.\n");
        front.session->backend = std::make_unique<SinglePlayerBackend>(front.listener, front.manualStart, false);
    }
    Run_SetFrameOverride(&Rollback_FrameStep, nullptr);
    for (int32_t i = 0; i < players; ++i) {
        int32_t handle = 0;
        Rollback_AddPlayerInfo(i, i != 0);
        front.session->backend->RegisterPlayer(RollbackPlayerDesc{i != 0 ? 1 : 0, i + 1}, handle);
    }
    return true;
}

void Rollback_EndGame()
{
    Front().gameEnded = true;
    Front().running = false;
}

// ---- the frame step ------------------------------------------------------------------------------

void Rollback_FrameStep(void*)
{
    RollbackFront& front = Front();
    if (front.gameEnded) {
        ResetFront();
        return;
    }
    if (!front.session) return;
    RandomState outer{};
    EnterSimulation(outer, true);
    Run_StepBegin();
    front.session->Poll();
    Run_StepInput();
    if (!front.running) {
        Rollback_LockWrites("Managed object can't be changed before the game has started");
        Run_UpdateOnce();
        Rollback_UnlockWrites();
    } else {
        front.startEventRaised = true;
        if (front.playersPending) {
            front.playersPending = false;
            Rollback_CheckManagedReferences();
            Rollback_CreatePlayerObjects();
        }
        if (front.localPlayer == -1) {
            Rollback_AdvanceFrame();
        } else if (front.session->backend->SubmitLocalInput(front.localPlayer, Rollback_PackLocalInput().data(),
                                                            front.inputSize) == kRollbackOk) {
            Rollback_AdvanceFrame();
        }
    }
    EnterSimulation(outer, false);
    Rollback_LockWrites("Managed object can't be changed during the draw event");
    Run_StepDraw();
    Rollback_UnlockWrites();
    Run_StepCollect();
}

bool Rollback_AdvanceFrame()
{
    RollbackFront& front = Front();
    if (!front.session) return false;
    Backend& backend = *front.session->backend;
    int32_t flags = 0;
    std::fill(front.frameInputs.begin(), front.frameInputs.end(), 0);
    if (backend.GetFrameInputs(front.frameInputs.data(), static_cast<int32_t>(front.frameInputs.size()), flags) !=
        kRollbackOk)
        return false;
    Rollback_RotateInputs();
    Run_UpdateOnce();
    if (front.gameEnded) return false;
    const bool roomChange = g_NewRoomRequest != -1;
    if (roomChange) {
        if (backend.SyncOnFrame(1) != kRollbackOk) {
            g_DebugConsole.Output("Failed sync_on_frame: %ld, skip changing rooms to %d and rerun the frame.\n",
                                  static_cast<long>(front.currentFrame), g_NewRoomRequest);
            g_NewRoomRequest = -1;
            return false;
        }
        g_DebugConsole.Output("Success sync_on_frame: %ld, change room to %d.\n", static_cast<long>(front.currentFrame),
                              g_NewRoomRequest);
    }
    ++front.currentFrame;
    Run_SetRollbackFrame(front.currentFrame);
    Run_SetConfirmedFrame(backend.GetConfirmedFrame());
    if (roomChange) {
        if (Run_StepEnd()) return false;
        Rollback_CheckManagedReferences();
        Rollback_CreatePlayerObjects();
    }
    backend.EndFrame();
    return true;
}

int64_t Rollback_ReferenceFrame()
{
    return Front().session ? Run_GetConfirmedFrame() : -1;
}

int64_t Rollback_CurrentFrame()
{
    return Front().session ? Run_GetRollbackFrame() : -1;
}

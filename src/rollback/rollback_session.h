// A rollback session as the runtime runs it: the front's record, the session
// that owns the backend, the listener through which the backend saves, loads,
// prints and compares states and runs frames, and the frame step that
// replaces the runtime's own while a session exists.
//
// Invariants:
// - At most one session; it is made by Rollback_CreateSession and destroyed
//   by the first frame step after the game ended.
// - The simulation's random generator state is kept apart from the one the
//   drawing uses; its seed cannot be changed while it is loaded.
// - Main thread only; Rollback_AdvanceFrame is re-entered from the sync-test
//   backend's EndFrame.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "builtins/random.h"
#include "core/managed_vector.h"
#include "rollback/backend.h"
#include "rollback/game_state.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_player.h"

enum RollbackSessionType : int32_t {
    kSessionSinglePlayer = 0,
    kSessionSyncTest = 1,
    kSessionMultiplayer = 2,
    kSessionNone = 3,
};

// The runtime's listener: states in the rollback state format.
class HVSessionListener final : public SessionListener
{
  public:
    // extra: the id list, its s32 count and then the ids, in record order.
    bool SaveState(std::vector<uint8_t>& state, std::vector<uint8_t>& extra) override;
    bool CompressState(const uint8_t* state, int32_t size, std::vector<uint8_t>& out) override;
    bool LoadState(const uint8_t* state, int32_t size, const uint8_t* extra, int32_t extraSize) override;
    bool DecompressState(const uint8_t* bytes, int32_t size, std::vector<uint8_t>& out) override;
    bool LogState(const char* label, const uint8_t* state, int32_t size) override;
    bool CompareStates(const uint8_t* first, int32_t firstSize, const uint8_t* second, int32_t secondSize) override;
    bool RunFrame() override;
    bool OnEvent(const SessionEvent& event) override;
    bool IsReady() override;
    // Gives back the blocks kept between captures (the session ended).
    void ReleaseScratch();

  private:
    // Kept from one capture or restore to the next, so that a steady frame
    // does not allocate.
    ManagedVector<int32_t> m_ids;
    ManagedVector<int32_t> m_loadIds;
    std::unique_ptr<RollbackWorkspace> m_work; // made at the first capture or restore
    RollbackWorkspace& Work();
};

// The session: its backend and what the last saved state held. Each
// operation forwards to the backend's of the same name and answers its
// answer; without a backend it answers 1 (GetConfirmedFrame -1).
struct RollbackSession {
    std::unique_ptr<Backend> backend;
    RollbackNetworkStats stats;
    int32_t stateInstanceBytes = 0;
    int32_t stateInstanceCount = 0;
    // Poll, then the statistics.
    int32_t Poll();
    int32_t RegisterPlayer(const RollbackPlayerDesc& player, int32_t& handle);
    int32_t SubmitLocalInput(int32_t player, const uint8_t* bytes, int32_t size);
    int32_t GetFrameInputs(uint8_t* out, int32_t size, int32_t& flags);
    int32_t EndFrame();
    int32_t SetInputFrameDelay(int32_t frames);
    int32_t SetRandomInput(bool on);
    int32_t SyncOnFrame(int32_t value);
    int32_t StartGame();
    int32_t SetPlayerPrefsOf(const uint8_t* bytes, int32_t size, int32_t player);
    int32_t SetPlayerPrefs(const uint8_t* bytes, int32_t size);
    int32_t SetExtraLatency(int32_t milliseconds);
    int32_t GetConfirmedFrame();
    // A new backend in place of the one the session had (which goes).
    void CreateSinglePlayer(SessionListener& listener, bool manualStart, bool usePrefs);
    // The name is the game's, which the backend takes and does not use.
    void CreateSyncTest(SessionListener& listener, const char* name, int32_t players, int32_t inputBytes,
                        bool manualStart, bool usePrefs);
};

struct RollbackFront {
    bool playersPending = true;
    bool startEventRaised = false;
    bool gameCreated = false;
    bool gameEnded = false;
    bool connected = false; // the server assigned the local player (1009)
    bool running = false;
    bool lateJoin = false;
    int32_t playerCount = 0;
    // Players taking part → their player object's instance id (-1 until made).
    std::map<int32_t, int32_t> playerInstances;
    std::map<int32_t, RollbackPlayerInfo> playerInfos;
    int32_t localPlayer = -1;
    int32_t inputFrameDelay = -1;
    int32_t extraLatency = 0;
    int32_t randomSeed = 0;
    // The object and layer of rollback_define_player (-1: none); a reset keeps them.
    int32_t playerObject = -1;
    std::string playerLayer;
    int32_t sessionType = kSessionNone;
    bool displayEvents = true;
    bool randomInput = true;
    bool manualStart = false;
    bool useLateJoin = false; // recorded only
    bool usePlayerPrefs = false;
    RollbackPrefs defaultPrefs;
    // What the session reported for each player (1014).
    std::map<int32_t, RollbackPrefs> playerPrefs;
    int64_t currentFrame = 0;
    int64_t eventId = 0;
    // The last event's parameter struct (kept alive by the collector's
    // container while it is here), or null before any event.
    VVObjectBase* eventParam = nullptr;
    // The frame step's wait deadline (runtime clock microseconds, 0 none).
    int64_t waitDeadline = 0;
    // The session's frame step runs in place of the runner's (the rollback
    // service's stepFrame): from the game's creation until its reset.
    bool drivesFrames = false;
    // The host rollback_api_server names; the command line's api_env replaces it.
    std::string apiHost = "api.holvane.dev";
    // Mock inputs per player, in the order given.
    std::map<int32_t, std::vector<RollbackInputDef>> mockInputs;
    RandomState rollbackRandom{};
    HVSessionListener listener;
    std::unique_ptr<RollbackSession> session;
    // The input definitions, bytes per player (0 until defined), the
    // per-player buffers of this frame and the one before, and the frame-wide
    // input blocks (players × input size).
    std::vector<RollbackInputDef> inputDefs;
    int32_t inputSize = 0;
    int32_t inputPlayerCount = 0;
    std::vector<std::vector<uint8_t>> currentInputs;
    std::vector<std::vector<uint8_t>> previousInputs;
    std::vector<uint8_t> localInput;
    std::vector<uint8_t> lastFrameInputs;
    std::vector<uint8_t> frameInputs;
};

RollbackFront& Rollback_Front();

// Makes a single-player or sync-test session of players players, installs the
// frame step and registers the players. False (nothing made) for another type
// or a player count outside 1 to 4.
bool Rollback_CreateSession(RollbackSessionType type, int32_t players);
// Ends the game: the next frame step resets the front.
void Rollback_EndGame();
// The text after the first "=" of the first program argument (from the
// second on) that begins with key and holds "="; empty when none does.
std::string Rollback_GetCommandLineValue(const char* key);
// The on-screen display of session messages; there is none on this platform.
void Rollback_DisplayEvent(const char* format, ...);

// The session's frame step, in place of the runner's while the session
// drives the frames.
void Rollback_FrameStep(void* context);
// RollbackService.stepFrame: runs Rollback_FrameStep and answers true while
// the session drives the frames, else false.
bool Rollback_StepFrame();
// One simulated frame; true when it was simulated and committed.
bool Rollback_AdvanceFrame();

// Frames as RollbackService reports them (-1 without a session).
int64_t Rollback_ReferenceFrame();
int64_t Rollback_CurrentFrame();

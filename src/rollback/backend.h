// A rollback session's backend: it decides when the game starts, which inputs
// each frame sees and, in a sync test, saves, restores, re-simulates and
// compares frames. The session front owns one and forwards to it; operations
// a backend does not offer answer kRollbackUnsupported.
//
// Invariant: game thread only.
#pragma once

#include <cstdint>

#include "rollback/session_listener.h"

// Result codes of backend operations.
enum RollbackResult : int32_t {
    kRollbackOk = 0,
    kRollbackNoBackend = 1,
    kRollbackBadPlayer = 3,
    kRollbackUnsupported = 5,
    kRollbackNotRunning = 6,
    kRollbackRefused = 11,
    kRollbackPrefsTooLong = 14,
};

// Bytes of a preferences block at most.
constexpr int32_t kRollbackPrefsMaxBytes = 800;
// Chat text bytes carried at most, terminator included.
constexpr int32_t kRollbackChatMaxBytes = 128;

// A player as the front registers it: kind (0 user, 1 guest) and 1-based number.
struct RollbackPlayerDesc {
    int32_t kind = 0;
    int32_t number = 0;
};

// The session's statistics block, which neither local backend writes.
struct RollbackNetworkStats {
    uint8_t bytes[48] = {};
};

class Backend
{
  public:
    virtual ~Backend() = default;
    virtual int32_t Poll() { return kRollbackOk; }
    virtual int32_t RegisterPlayer(const RollbackPlayerDesc& player, int32_t& handle) = 0;
    // ORs size bytes (at most 30) into the frame's input of the player.
    virtual int32_t SubmitLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) = 0;
    // Every player's input of the frame into out; flags gets the disconnect flags.
    virtual int32_t GetFrameInputs(uint8_t* out, int32_t size, int32_t& flags) = 0;
    virtual int32_t EndFrame() { return kRollbackOk; }
    virtual int32_t SetInputFrameDelay(int32_t) { return kRollbackUnsupported; }
    virtual int32_t SetRandomInput(bool) { return kRollbackUnsupported; }
    virtual int32_t SyncOnFrame(int32_t) { return kRollbackUnsupported; }
    virtual int32_t StartGame() { return kRollbackUnsupported; }
    virtual int32_t SendChat(const char*, int32_t) { return kRollbackUnsupported; }
    virtual int32_t SetPlayerPrefsOf(const uint8_t*, int32_t, int32_t) { return kRollbackUnsupported; }
    virtual int32_t SetPlayerPrefs(const uint8_t*, int32_t) { return kRollbackUnsupported; }
    virtual int32_t SetExtraLatency(int32_t) { return kRollbackUnsupported; }
    virtual int32_t GetConfirmedFrame() { return -1; }
    virtual void FillStats(RollbackNetworkStats&) {}
};

// When a local backend's game starts: at once, or, with manual start or
// wanted preferences, once a start is requested (which needs the preferences).
struct RollbackStartGate {
    bool running = false;
    bool manualStart = false;
    bool prefsWanted = false;
    bool prefsSet = false;
    bool startRequested = false;
    // Raises 1003 once the conditions hold.
    void Poll(SessionListener& listener);
    int32_t Start();
    // Preferences are taken only when wanted, before running, and up to 800 bytes.
    int32_t CheckPrefs(int32_t length) const;
};

// What both local backends share: the listener, the start gate, and the
// start, poll and chat operations.
class LocalBackend : public Backend
{
  public:
    int32_t Poll() override;
    int32_t StartGame() override;
    int32_t SendChat(const char* text, int32_t target) override;

  protected:
    LocalBackend(SessionListener& listener, bool manualStart, bool prefsWanted);
    SessionListener& m_listener;
    RollbackStartGate m_gate;
};

// The events the local backends raise.
// 1013: player 0, value target, the text cut to 127 bytes and terminated.
void Rollback_RaiseChat(SessionListener& listener, const char* text, int32_t target);
// 1014 with the preferences bytes (length checked by the caller).
void Rollback_RaisePrefsSet(SessionListener& listener, int32_t player, const uint8_t* bytes, int32_t length);
// 1003.
void Rollback_RaiseRunning(SessionListener& listener);

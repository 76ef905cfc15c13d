// What a rollback backend and its ring of saved frames ask of the game: save,
// load, print and compare states, run one frame, and receive session events.
// The runtime implements it; the backends never touch the game otherwise.
#pragma once

#include <cstdint>
#include <vector>

// Bytes of one player's input at most (a backend's input record).
constexpr int32_t kGameInputMaxBytes = 30;
// Payload bytes of a session event at most.
constexpr int32_t kSessionEventPayload = 800;

// Session event codes.
enum SessionEventCode : int32_t {
    kEventConnected = 1000,
    kEventSynchronizing = 1001,
    kEventSynchronized = 1002,
    kEventRunning = 1003,
    kEventDisconnected = 1004,
    kEventTimeSync = 1005,
    kEventInterrupted = 1006,
    kEventResumed = 1007,
    kEventGameFull = 1008,
    kEventPlayerAssigned = 1009,
    kEventVersionUnsupported = 1010,
    kEventProtocolUnsupported = 1011,
    kEventGameEnded = 1012,
    kEventChat = 1013,
    kEventPrefsSet = 1014,
    kEventLatencyTooHigh = 1015,
    kEventPlayerJoined = 1016,
};

// One notification; valid only during OnEvent. Fields an event does not name are 0.
struct SessionEvent {
    int32_t code = 0;
    int32_t player = 0;
    int32_t value = 0;
    uint8_t payload[kSessionEventPayload] = {};
};

class SessionListener
{
  public:
    virtual ~SessionListener() = default;
    // The current game state into state (and the saved instance id list
    // into extra); both are refilled, keeping their storage. Blocks are byte
    // vectors their holder owns: there is no block of the listener's to free.
    virtual bool SaveState(std::vector<uint8_t>& state, std::vector<uint8_t>& extra) = 0;
    // A state's bytes compressed into out; false when nothing came of it.
    virtual bool CompressState(const uint8_t* state, int32_t size, std::vector<uint8_t>& out) = 0;
    // Makes the game's state the saved one.
    virtual bool LoadState(const uint8_t* state, int32_t size, const uint8_t* extra, int32_t extraSize) = 0;
    // Compressed bytes inflated into out; false when nothing came of them.
    virtual bool DecompressState(const uint8_t* bytes, int32_t size, std::vector<uint8_t>& out) = 0;
    // Prints a state for a person to read; the label names it.
    virtual bool LogState(const char* label, const uint8_t* state, int32_t size) = 0;
    // Reports the differences between two states, the first as the base.
    virtual bool CompareStates(const uint8_t* first, int32_t firstSize, const uint8_t* second,
                               int32_t secondSize) = 0;
    // Runs exactly one game frame (which calls GetFrameInputs and EndFrame once each).
    virtual bool RunFrame() = 0;
    virtual bool OnEvent(const SessionEvent& event) = 0;
    // Whether the game can take part: its players known and their avatars made.
    virtual bool IsReady() = 0;
};

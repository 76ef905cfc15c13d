// The ring of saved frames of a rollback session: 22 entries, frame f in
// entry f mod 22, each with the state bytes the listener produced, the saved
// instance ids beside them, the frame number and the state's checksum. It
// counts frames, captures the current state at each step and restores any
// frame still in the ring.
//
// Invariants:
// - An entry's blocks live from the capture that made them until the next
//   capture of the same entry (which writes over their storage), SwapState
//   or the ring's end.
// - Restoring a frame no longer (or never) in the ring is a RollbackAssert.
// - Game thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class SessionListener;

constexpr int32_t kSyncRingFrames = 22;

struct SavedFrameInfo {
    std::vector<uint8_t> state;
    std::vector<uint8_t> extra;
    int32_t frame = 0;
    uint32_t checksum = 0;
};

struct SyncConfig {
    SessionListener* listener = nullptr;
    int32_t players = 0;
    int32_t inputSize = 0;
};

class Sync
{
  public:
    void Configure(const SyncConfig& config);
    // The frame count rises by one, then the state is captured under it.
    void StepFrame();
    // Saves the current state as the entry of the frame count.
    void CaptureFrame();
    // Loads frame f from its entry; the frame count and head become f.
    void RestoreFrame(int32_t frame);
    // Exchanges the state bytes of frame f's entry (when it holds f) with
    // bytes: a caller that captures f again keeps the first capture without a copy.
    void SwapState(int32_t frame, std::vector<uint8_t>& bytes);
    // The entry saved or restored last.
    const SavedFrameInfo& LastSavedFrame() const;
    const SavedFrameInfo& Entry(int32_t index) const { return m_entries[static_cast<size_t>(index)]; }
    int32_t FrameCount() const { return m_frameCount; }
    int32_t Head() const { return m_head; }

  private:
    static size_t Slot(int32_t frame);
    SyncConfig m_config;
    std::array<SavedFrameInfo, kSyncRingFrames> m_entries;
    int32_t m_head = -1;
    int32_t m_frameCount = 0;
};

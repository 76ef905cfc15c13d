// The sync-test backend: one machine plays every player, and every frame is
// simulated twice, once normally and once again from the state saved one
// frame earlier; differing checksums are reported with both states and their
// comparison, counted, and the session goes on.
//
// Invariants:
// - The verification re-enters: RunFrame inside EndFrame calls GetFrameInputs
//   and EndFrame again, which then only step the ring (rolling back is set).
// - Random input for players 2..N is the low byte of the process-wide rand().
// - Game thread only.
#pragma once

#include <vector>

#include "rollback/backend.h"
#include "rollback/sync.h"

class SyncTestBackend final : public LocalBackend
{
  public:
    // inputSize: bytes per player, at most 30.
    SyncTestBackend(SessionListener& listener, int32_t players, int32_t inputSize, bool manualStart,
                    bool prefsWanted);
    int32_t RegisterPlayer(const RollbackPlayerDesc& player, int32_t& handle) override;
    int32_t SubmitLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    int32_t GetFrameInputs(uint8_t* out, int32_t size, int32_t& flags) override;
    int32_t EndFrame() override;
    int32_t SetRandomInput(bool on) override;
    int32_t SyncOnFrame(int32_t) override;
    int32_t SetPlayerPrefsOf(const uint8_t* bytes, int32_t length, int32_t player) override;
    int32_t SetPlayerPrefs(const uint8_t* bytes, int32_t length) override;
    int32_t GetConfirmedFrame() override;

    // Frames whose re-simulation differed (checksum or frame number).
    int32_t MismatchCount() const { return m_mismatches; }
    const Sync& Ring() const { return m_sync; }

  private:
    struct Input {
        uint8_t bytes[kGameInputMaxBytes] = {};
    };
    Sync m_sync;
    int32_t m_players;
    int32_t m_inputSize;
    int32_t m_lastVerified = 0;
    int32_t m_syncFrame = -1;
    bool m_rollingBack = false;
    bool m_randomInput = true;
    std::vector<Input> m_current;
    std::vector<Input> m_last;
    std::vector<Input> m_saved;
    int32_t m_savedFrame = 0;
    uint32_t m_savedChecksum = 0;
    std::vector<uint8_t> m_heldState;
    int32_t m_mismatches = 0;
};

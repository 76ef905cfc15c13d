// The single-player backend: one local player, no state saving; each frame
// sees the input submitted for it.
#pragma once

#include "rollback/backend.h"

class SinglePlayerBackend final : public LocalBackend
{
  public:
    SinglePlayerBackend(SessionListener& listener, bool manualStart, bool prefsWanted);
    int32_t RegisterPlayer(const RollbackPlayerDesc& player, int32_t& handle) override;
    int32_t SubmitLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    int32_t GetFrameInputs(uint8_t* out, int32_t size, int32_t& flags) override;
    int32_t EndFrame() override;
    int32_t SyncOnFrame(int32_t) override { return kRollbackOk; }
    int32_t SetPlayerPrefs(const uint8_t* bytes, int32_t length) override;
    int32_t GetConfirmedFrame() override { return m_frame; }

  private:
    int32_t m_frame = -1;
    uint8_t m_input[kGameInputMaxBytes] = {};
};

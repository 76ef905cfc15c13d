/*
 * Merges one local player's input in a fixed buffer, which GetFrameInputs copies out without
 * clearing and EndFrame empties, so input must be submitted before the frame reads it.
 */
#include "rollback/single_player_backend.h"

#include <cstring>

SinglePlayerBackend::SinglePlayerBackend(SessionListener& listener, bool manualStart, bool prefsWanted)
    : LocalBackend(listener, manualStart, prefsWanted)
{
}

int32_t SinglePlayerBackend::RegisterPlayer(const RollbackPlayerDesc& player, int32_t& handle)
{
    // Number 1 maps to handle 0; a refusal leaves handle unwritten.
    if (player.number != 1) return kRollbackBadPlayer;
    handle = 0;
    return kRollbackOk;
}

int32_t SinglePlayerBackend::SubmitLocalInput(int32_t, const uint8_t* bytes, int32_t size)
{
    if (!m_gate.running) return kRollbackNotRunning;
    if (size > kGameInputMaxBytes) size = kGameInputMaxBytes;
    // OR keeps earlier submissions of the same frame: 0x01 then 0x04 gives 0x05.
    for (int32_t i = 0; i < size; ++i) m_input[i] |= bytes[i];
    return kRollbackOk;
}

int32_t SinglePlayerBackend::GetFrameInputs(uint8_t* out, int32_t size, int32_t& flags)
{
    if (size > kGameInputMaxBytes) size = kGameInputMaxBytes;
    // Past 30 bytes, out is left untouched.
    if (size > 0) std::memcpy(out, m_input, static_cast<size_t>(size));
    flags = 0;
    return kRollbackOk;
}

int32_t SinglePlayerBackend::EndFrame()
{
    // Starting from -1, the first ended frame becomes confirmed frame 0.
    ++m_frame;
    std::memset(m_input, 0, sizeof m_input);
    return kRollbackOk;
}

int32_t SinglePlayerBackend::SetPlayerPrefs(const uint8_t* bytes, int32_t length)
{
    if (const int32_t refused = m_gate.CheckPrefs(length)) return refused;
    // A refused length returns before the event and the flag.
    Rollback_RaisePrefsSet(m_listener, 0, bytes, length);
    m_gate.prefsSet = true;
    return kRollbackOk;
}

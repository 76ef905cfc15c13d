/*
 * Plays each frame forward, then replays it from the last verified state and compares the two
 * results. GetFrameInputs hands out the frame's inputs and remembers them; EndFrame captures the
 * result, restores the earlier frame and has the listener run one frame, whose own calls land back
 * here with m_rollingBack set. The replay reads m_saved instead of m_current, so both passes see
 * the same inputs and a differing checksum points at the simulation or its saved state.
 */
#include "rollback/sync_test_backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// m_players is declared before the input vectors, so they are sized from the clamped count.
SyncTestBackend::SyncTestBackend(SessionListener& listener, int32_t players, int32_t inputSize,
                                 bool manualStart, bool prefsWanted)
    : LocalBackend(listener, manualStart, prefsWanted),
      m_players(players < 0 ? 0 : players),
      m_inputSize(inputSize < 0 ? 0 : (inputSize > kGameInputMaxBytes ? kGameInputMaxBytes : inputSize)),
      m_current(static_cast<size_t>(m_players)),
      m_last(static_cast<size_t>(m_players))
{
    m_sync.Configure(SyncConfig{&listener, 0, 0});
}

int32_t SyncTestBackend::RegisterPlayer(const RollbackPlayerDesc& player, int32_t& handle)
{
    if (player.number < 1 || player.number > m_players) return kRollbackBadPlayer;
    handle = player.number - 1;
    return kRollbackOk;
}

int32_t SyncTestBackend::SubmitLocalInput(int32_t handle, const uint8_t* bytes, int32_t size)
{
    if (!m_gate.running) return kRollbackNotRunning;
    if (handle < 0 || handle >= m_players) return kRollbackBadPlayer;
    if (size > kGameInputMaxBytes) size = kGameInputMaxBytes;
    uint8_t* into = m_current[static_cast<size_t>(handle)].bytes;
    // Submissions within one frame add up: 0x01 followed by 0x04 gives 0x05. EndFrame clears the
    // bytes again.
    for (int32_t i = 0; i < size; ++i) into[i] |= bytes[i];
    return kRollbackOk;
}

int32_t SyncTestBackend::GetFrameInputs(uint8_t* out, int32_t, int32_t& flags)
{
    if (m_rollingBack) {
        m_last = m_saved;
    } else {
        // StepFrame raises the count before it captures, so frame 0 gets its entry only here.
        if (m_sync.FrameCount() == 0) m_sync.CaptureFrame();
        // Random bytes replace whatever was submitted for the players after the first. They are
        // drawn only in the normal pass, as fresh draws in the replay would make it differ.
        if (m_randomInput && m_players > 1)
            for (size_t p = 1; p < m_current.size(); ++p)
                for (int32_t i = 0; i < m_inputSize; ++i) m_current[p].bytes[i] = static_cast<uint8_t>(std::rand() & 0xFF);
        m_last = m_current;
    }
    // Players are packed without gaps: with 4 bytes each, the third player's input starts at
    // offset 8. out must hold players times input size bytes.
    for (size_t p = 0; p < m_last.size(); ++p)
        std::memcpy(out + p * static_cast<size_t>(m_inputSize), m_last[p].bytes, static_cast<size_t>(m_inputSize));
    flags = 0;
    return kRollbackOk;
}

int32_t SyncTestBackend::EndFrame()
{
    const int32_t oldCount = m_sync.FrameCount();
    m_sync.StepFrame();
    // Cleared in the replay as well, so input submitted during it doesn't leak into the next
    // frame.
    for (Input& input : m_current) std::memset(input.bytes, 0, sizeof input.bytes);
    if (m_rollingBack) return kRollbackOk;

    const int32_t frame = m_sync.FrameCount();
    m_savedFrame = frame;
    m_saved = m_last;
    // Kept aside because the second capture overwrites the entry's checksum.
    m_savedChecksum = m_sync.LastSavedFrame().checksum;

    // After SyncOnFrame at count 10, frames 11 and 12 are accepted without a replay, and frame 13
    // is the first replayed, from 12. With the initial -1 only frame 1 is accepted this way.
    if (oldCount == m_syncFrame || oldCount == m_syncFrame + 1) {
        m_lastVerified = frame;
        return kRollbackOk;
    }
    if (frame <= m_lastVerified) return kRollbackOk;

    // The frame is captured again into its entry: the first capture is held
    // by taking its bytes, and given back when no second capture came.
    m_sync.SwapState(frame, m_heldState);
    m_sync.RestoreFrame(m_lastVerified);
    m_rollingBack = true;
    m_listener.RunFrame();
    // The restore moved the head back to the last verified frame; it reaches this frame again only
    // if RunFrame came through EndFrame.
    if (m_sync.Head() != frame) {
        m_sync.SwapState(frame, m_heldState);
        m_heldState = m_sync.Entry(frame % kSyncRingFrames).state;
    }

    // The platform has no debugger break: a mismatch is reported, counted, and the session goes on.
    if (m_savedFrame != m_sync.FrameCount()) {
        std::fprintf(stderr, "Frame number %d does not match saved frame number %d\n", m_sync.FrameCount(),
                     m_savedFrame);
        std::fflush(stderr);
        ++m_mismatches;
    }
    const SavedFrameInfo& again = m_sync.LastSavedFrame();
    if (again.checksum != m_savedChecksum) {
        const int32_t heldSize = static_cast<int32_t>(m_heldState.size());
        const int32_t againSize = static_cast<int32_t>(again.state.size());
        m_listener.LogState("state-original.log", m_heldState.data(), heldSize);
        m_listener.LogState("state-rollback.log", again.state.data(), againSize);
        m_listener.CompareStates(m_heldState.data(), heldSize, again.state.data(), againSize);
        std::fprintf(stderr, "Checksum for frame %d does not match saved (%d != %d)\n", frame,
                     static_cast<int32_t>(again.checksum), static_cast<int32_t>(m_savedChecksum));
        std::fflush(stderr);
        ++m_mismatches;
    }
    m_lastVerified = frame;
    m_rollingBack = false;
    return kRollbackOk;
}

int32_t SyncTestBackend::SetRandomInput(bool on)
{
    m_randomInput = on;
    return kRollbackOk;
}

int32_t SyncTestBackend::SyncOnFrame(int32_t)
{
    // Takes effect in EndFrame, which compares the count it starts from with this one.
    m_syncFrame = m_sync.FrameCount();
    return kRollbackOk;
}

int32_t SyncTestBackend::SetPlayerPrefsOf(const uint8_t* bytes, int32_t length, int32_t player)
{
    if (const int32_t refused = m_gate.CheckPrefs(length)) return refused;
    Rollback_RaisePrefsSet(m_listener, player, bytes, length);
    m_gate.prefsSet = true;
    return kRollbackOk;
}

int32_t SyncTestBackend::SetPlayerPrefs(const uint8_t* bytes, int32_t length)
{
    return SetPlayerPrefsOf(bytes, length, 0);
}

int32_t SyncTestBackend::GetConfirmedFrame()
{
    // In the normal pass the counted frame is still to be simulated, so count 8 answers 7; count 0
    // answers 0.
    const int32_t frame = m_rollingBack ? m_sync.FrameCount() : m_sync.FrameCount() - 1;
    return frame < 0 ? 0 : frame;
}

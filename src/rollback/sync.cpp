/*
 * Keeps recent states by having the listener save and load them, and files each under its frame
 * number. Capture and restore both move the head, so LastSavedFrame follows whichever came last. A
 * restore also sets the frame count back, so the next StepFrame captures the following frame anew.
 */
#include "rollback/sync.h"

#include "rollback/rollback_log.h"
#include "rollback/session_listener.h"
#include "rollback/state_checksum.h"

// Frames 3 and 25 share entry 3, so RestoreFrame and SwapState compare the entry's own frame
// number; a stray -1 becomes 4294967295 and lands in entry 3 too.
size_t Sync::Slot(int32_t frame)
{
    // Frames are never negative here; the unsigned cast keeps a bad one in range.
    return static_cast<size_t>(static_cast<uint32_t>(frame) % kSyncRingFrames);
}

void Sync::Configure(const SyncConfig& config)
{
    m_config = config;
    m_frameCount = 0;
}

void Sync::StepFrame()
{
    ++m_frameCount;
    CaptureFrame();
}

void Sync::CaptureFrame()
{
    SavedFrameInfo& entry = m_entries[Slot(m_frameCount)];
    entry.frame = m_frameCount;
    // The listener refills the blocks over their old bytes; a failed save leaves them empty.
    if (!m_config.listener || !m_config.listener->SaveState(entry.state, entry.extra)) {
        entry.state.clear();
        entry.extra.clear();
    }
    // A save that produced nothing leaves an empty entry: checksum 0xFFFFFFFF.
    entry.checksum = StateChecksum(entry.state.data(), static_cast<int32_t>(entry.state.size()));
    RollbackLog("=== Saved frame info %d (size: %d  checksum: %08x).\n", entry.frame,
                static_cast<int>(entry.state.size()), entry.checksum);
    m_head = m_frameCount;
}

void Sync::RestoreFrame(int32_t frame)
{
    const SavedFrameInfo& entry = m_entries[Slot(frame)];
    if (entry.frame != frame) RollbackAssert("state->frame == frame", __FILE__, __LINE__);
    RollbackLog("=== Loading frame info %d (size: %d  checksum: %08x).\n", entry.frame,
                static_cast<int>(entry.state.size()), entry.checksum);
    // Entry 0 starts out with frame number 0, so frame 0 passes the check above even before its
    // capture; the empty state stops it here, as it does a failed save.
    if (entry.state.empty()) RollbackAssert("state->state && state->state_size", __FILE__, __LINE__);
    if (m_config.listener)
        m_config.listener->LoadState(entry.state.data(), static_cast<int32_t>(entry.state.size()),
                                     entry.extra.empty() ? nullptr : entry.extra.data(),
                                     static_cast<int32_t>(entry.extra.size()));
    m_frameCount = entry.frame;
    m_head = entry.frame;
}

const SavedFrameInfo& Sync::LastSavedFrame() const
{
    return m_entries[Slot(m_head < 0 ? 0 : m_head)];
}

void Sync::SwapState(int32_t frame, std::vector<uint8_t>& bytes)
{
    SavedFrameInfo& entry = m_entries[Slot(frame)];
    // Only the state bytes change hands; the entry keeps its checksum and extra block.
    if (entry.frame == frame) entry.state.swap(bytes);
}

/*
 * Builds session events and hands them straight to the listener, and holds back the running event
 * until the start conditions are met. A start request is only recorded; the event goes out from a
 * later Poll. Chat skips the gate and reaches the listener within the call.
 */
#include "rollback/backend.h"

#include <cstring>

void Rollback_RaiseChat(SessionListener& listener, const char* text, int32_t target)
{
    SessionEvent event;
    event.code = kEventChat;
    event.value = target;
    if (text) {
        // One byte is kept for the terminator: of a 200-byte text 127 bytes are copied and
        // payload[127] becomes 0.
        const size_t length = strnlen(text, kRollbackChatMaxBytes - 1);
        std::memcpy(event.payload, text, length);
        event.payload[length] = 0;
    }
    listener.OnEvent(event);
}

void Rollback_RaisePrefsSet(SessionListener& listener, int32_t player, const uint8_t* bytes, int32_t length)
{
    SessionEvent event;
    event.code = kEventPrefsSet;
    event.player = player;
    event.value = length;
    if (bytes && length > 0) std::memcpy(event.payload, bytes, static_cast<size_t>(length));
    listener.OnEvent(event);
}

void Rollback_RaiseRunning(SessionListener& listener)
{
    SessionEvent event;
    event.code = kEventRunning;
    listener.OnEvent(event);
}

void RollbackStartGate::Poll(SessionListener& listener)
{
    if (!running && ((!manualStart && !prefsWanted) || startRequested)) {
        // Set before the event is raised, so a Poll made from within the listener cannot raise it
        // twice.
        running = true;
        Rollback_RaiseRunning(listener);
    }
}

int32_t RollbackStartGate::Start()
{
    if (prefsWanted && !prefsSet) return kRollbackRefused;
    startRequested = true;
    return kRollbackOk;
}

int32_t RollbackStartGate::CheckPrefs(int32_t length) const
{
    // Tested before the length, so an overlong block after the start answers refused, not too
    // long.
    if (!prefsWanted || running) return kRollbackRefused;
    if (length < 0 || length > kRollbackPrefsMaxBytes) return kRollbackPrefsTooLong;
    return kRollbackOk;
}

LocalBackend::LocalBackend(SessionListener& listener, bool manualStart, bool prefsWanted) : m_listener(listener)
{
    // The listener is held by reference and must outlive the backend.
    m_gate.manualStart = manualStart;
    m_gate.prefsWanted = prefsWanted;
}

int32_t LocalBackend::Poll()
{
    m_gate.Poll(m_listener);
    return kRollbackOk;
}

int32_t LocalBackend::StartGame()
{
    return m_gate.Start();
}

int32_t LocalBackend::SendChat(const char* text, int32_t target)
{
    Rollback_RaiseChat(m_listener, text, target);
    return kRollbackOk;
}

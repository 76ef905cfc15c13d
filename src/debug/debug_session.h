// One debugger connection's view of the game: the opaque handles it was
// given, its breakpoints with their condition units, and ProcessDebugPacket.
//
// Invariants:
// - Replies carry handles, never addresses. A handle names a code unit of the
//   code table or a collected object of the object table (weakly: it answers
//   null once the table no longer holds it there); an unknown or dead handle
//   answers "not there" (u32 0).
// - A breakpoint is (unit, instruction start) in the interpreter's break
//   table; its condition unit is owned here and freed on removal and clear.
// - Every packet field is bounded (debug_wire.h); a batch never nests a batch.
// - Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/code_unit.h"
#include "core/error.h"
#include "debug/debug_wire.h"

class VVObjectBase;

class DebugHandles {
public:
    // The handle of a unit of the code table at `position` (made on first use).
    uint64_t ForUnit(CCode* unit, int32_t position);
    // The live unit a handle names, or null.
    CCode* Unit(uint64_t handle) const;
    // The handle of a collected object (made on first use); 0 once a
    // connection has been given 2^20 object handles.
    uint64_t ForObject(VVObjectBase* object);
    // The live object a handle names (weakly: through the object table), or null.
    VVObjectBase* Object(uint64_t handle) const;
    void Clear()
    {
        m_units.clear();
        m_objects.clear();
        m_unitIndex.clear();
        m_objectIndex.clear();
    }
    size_t Count() const { return m_units.size() + m_objects.size(); }

private:
    struct Entry {
        CCode* unit;
        int32_t position;
    };
    struct ObjectEntry {
        VVObjectBase* object;
        int32_t tableIndex;
    };
    std::vector<Entry> m_units;         // handle = index + kHandleBase
    std::vector<ObjectEntry> m_objects; // handle = index + kObjectHandleBase
    // Where each unit and object was entered (the latest entry for a place reused).
    std::unordered_map<const void*, size_t> m_unitIndex, m_objectIndex;
};

enum class DebugPacketOutcome {
    kHandled,       // done; a reply (if any) waits in the reply writer
    kMalformed,     // a bound was broken; nothing was done past that field
    kReplyTooLarge, // the reply passed its cap; nothing is sent
};

struct DebugSession {
    DebugHandles handles;
    struct Condition {
        CCode* unit;
        int32_t offset;
        std::unique_ptr<CCode> condition; // null: always breaks
    };
    std::vector<Condition> breakpoints;
    int32_t threshold = 0; // variable-name threshold (set by the game description)
    const char* reason = ""; // why the last packet was malformed

    // Adds a breakpoint unless (unit, offset) has one; false when refused.
    bool AddBreakpoint(CCode* unit, int32_t offset, std::unique_ptr<CCode> condition);
    void RemoveBreakpoint(CCode* unit, int32_t offset);
    void ClearBreakpoints();
    ~DebugSession() { ClearBreakpoints(); }
};

// Handles one request packet (header included) and writes its reply, if any.
DebugPacketOutcome ProcessDebugPacket(DebugSession& session, const uint8_t* data, size_t size, DebugReply& reply);
// The name the variable table holds for a slot id, or null when it holds none.
const char* Debug_VariableName(int32_t id);
// The game description (command 2) into a begun reply.
void Debug_WriteGameDescription(DebugSession& session, DebugReply& reply);

// Runs read (a callable answering bool) as a reply reads a script value:
// errors suppressed and the error flags put back afterwards; false when it
// throws, answers false or leaves an error pending.
template <class Read>
bool Debug_ReadQuietly(Read&& read)
{
    const bool suppressed = g_bSuppressErrors, pending = g_bErrorPending;
    g_bSuppressErrors = true;
    g_bErrorPending = false;
    bool ok = false;
    try {
        ok = read() && !g_bErrorPending;
    } catch (...) {
        ok = false;
    }
    g_bSuppressErrors = suppressed;
    g_bErrorPending = pending;
    return ok;
}

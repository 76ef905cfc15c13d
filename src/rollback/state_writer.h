// RollbackStateWriter: writes instance records and values in the save-state
// format, with each array and object written in full at its first occurrence
// in the whole state and by RefID afterwards, so shared references and cycles
// come back as they were.
//
// Invariants:
// - One writer serves one state (or one stand-alone value) at a time: RefIDs
//   count from 0 in order of first occurrence across everything it writes
//   since Begin. Its tables are kept from one state to the next, so that a
//   steady capture allocates nothing.
// - Values are walked with an explicit stack, so nesting depth is bounded by
//   memory, not by the native stack.
// - What the reader cannot make again (weak references, property objects,
//   proxies, methods over functions without an index, animation curves
//   without the sequence subsystem, vec3 and the other unencodable kinds) is
//   refused with "Can't serialize RValue with kind=%d (%s)." and written as
//   undefined, so every state written can be read back.
// - Main thread only, between frames; the values written are not changed.
#pragma once

#include <cstdint>

#include "core/hash_map.h"
#include "core/managed_vector.h"
#include "core/value.h"
#include "rollback/state_format.h"

class CInstance;
class IBuffer;
class VVObjectBase;

class RollbackStateWriter
{
  public:
    // Instance references are written as positions in this list; an empty
    // list writes them as ids (a stand-alone value).
    RollbackStateWriter(CInstance* const* instances, int32_t count);
    RollbackStateWriter(const RollbackStateWriter&) = delete;
    RollbackStateWriter& operator=(const RollbackStateWriter&) = delete;
    // Starts the next state over these instances: RefIDs count from 0 again.
    void Begin(CInstance* const* instances, int32_t count);

    // One instance record (fields, then its members in ascending slot-id order).
    bool WriteInstance(IBuffer* buffer, CInstance* inst);
    // One value; inst is the instance whose record is being written (or null).
    bool WriteValue(IBuffer* buffer, CInstance* inst, const RValue* value);

  private:
    struct Member {
        int32_t id;
        const RValue* value;
    };
    enum class Step : uint8_t { Elements, Members, MethodMembers, Value };
    struct Frame {
        Step step;
        VVObjectBase* object;          // members' holder
        const ArrayRecord* array;      // elements
        int32_t next, end;             // elements: index and length; members: position in m_members, end
        int32_t begin;                 // members: the first of m_members
        int32_t countAt;               // members: where the count goes
        const RValue* value = nullptr; // value: the one to write (a method's bound self)
    };

    void Emit(StateOut& out, const RValue* value);
    // A member's name and its zero (names looked up once per id and writer).
    void WriteName(StateOut& out, int32_t id);
    // REF_EXISTING (true, nothing more follows) or REF_NEW with a new RefID.
    bool WriteReferenceHeader(StateOut& out, const VVObjectBase* identity);
    void WriteMembers(StateOut& out, VVObjectBase* object);
    // The kind parts of animation curves, channels and points: plain fields,
    // a curve's channels and a channel's points in full (no header of their own).
    void WriteCurve(StateOut& out, VVObjectBase* curve);
    void WriteCurveChannel(StateOut& out, VVObjectBase* channel);
    void WriteCurvePoint(StateOut& out, VVObjectBase* point);
    // The parts a curve (its channels) or a channel (its points) holds, and
    // their number at countAt; a slot without one is left out.
    void WriteCurveParts(StateOut& out, VVObjectBase* owner, int32_t count, int32_t countAt,
                         void (RollbackStateWriter::*write)(StateOut&, VVObjectBase*));
    void Drain(StateOut& out);
    bool Encodable(const RValue* value, int32_t* functionIndex) const;
    const int32_t* PositionOf(int32_t id);

    CInstance* m_self = nullptr;
    int32_t m_nextRefId = 0;
    CHashMap<const void*, int32_t, IdentityHashTraits> m_identities;
    // m_refBase + RefID + 1 by object-table index (not above m_refBase: not
    // written in this state), sized on first use; the base moves past each
    // state's RefIDs instead of clearing the table.
    ManagedVector<uint32_t> m_byTableIndex;
    uint32_t m_refBase = 0;
    // Positions by id, made at the first instance reference.
    IntHashMap<int32_t> m_positions;
    CInstance* const* m_instances;
    int32_t m_instanceCount;
    bool m_positioned = false;
    bool m_mapped = false;
    struct CachedName {
        int32_t id = -1;
        int32_t size = 0; // with the zero
        const char* text = nullptr;
    };
    static constexpr uint32_t kCachedNames = 64;
    CachedName m_names[kCachedNames];
    ManagedVector<Frame> m_stack;
    ManagedVector<Member> m_members;
};

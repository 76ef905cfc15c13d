// RollbackStateReader: reads what RollbackStateWriter wrote, in two passes.
// The check pass walks bytes that may be damaged without making or changing
// anything, and answers where they stop making sense; the apply pass, run
// only over checked bytes, makes the values, arrays, structs and methods and
// sets the instances' fields and members.
//
// Invariants:
// - Every read stays inside the buffer's used bytes. A read past them, a
//   text without its zero, a count larger than the bytes left, a RefID that
//   was not given out (RefIDs are given out in order from 0), a reference of
//   the wrong thing, an instance position outside the id list, or a
//   reference, value or object kind out of range is malformed: the check
//   reports it once and the bytes are not applied. The failures the format
//   names have their own words ("Invalid RValue in deserialisation.", "RefID
//   %d has no object (malformed input?).", "Invalid ReferenceKind %d
//   (malformed input?).", "No idea how to create OBJECT_KIND=%d.", the
//   instance mapping's "... %d is not in [0, %d]."); the rest is "Malformed
//   rollback state at byte %d".
// - Walks use an explicit stack, so nesting depth is bounded by memory.
// - A thing is entered under its RefID before its contents are read, so a
//   cycle back to it resolves to the same thing. (An animation curve,
//   channel or point holds no reference in its own part: it is made once
//   that part is read, before its members.)
// - Animation curves, channels and points are made through the sequence
//   service; without the sequence subsystem a state holding one is refused
//   ("No idea how to create OBJECT_KIND=%d.") before anything is applied.
// - Main thread only, between frames; no collection runs while it reads.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/hash_map.h"
#include "core/managed_vector.h"
#include "core/value.h"
#include "rollback/state_format.h"

class CInstance;
class IBuffer;
class StateIn;
class VVObjectBase;

// "Malformed rollback state at byte %d" at the byte offset, as an error report.
void Rollback_ReportMalformed(int64_t at);

class RollbackStateReader
{
  public:
    // Instance references are positions in this id list (copied); without
    // one they are ids.
    RollbackStateReader(const int32_t* ids, int32_t count);
    ~RollbackStateReader();
    RollbackStateReader(const RollbackStateReader&) = delete;
    RollbackStateReader& operator=(const RollbackStateReader&) = delete;
    // Starts the next state with this id list; the reader's blocks are kept,
    // so that a steady restore allocates nothing.
    void Begin(const int32_t* ids, int32_t count);
    // Ends a state: lets go of the arrays and objects it read (a kept reader
    // must hold nothing between states, since the collector does not see it).
    void End()
    {
        Clear();
        ReleaseTexts();
    }

    // Check pass over an instance section at the buffer's position: its count,
    // then `records` records (negative: as many as the count says). True with
    // the offset just after it; false (reported) when malformed. The buffer's
    // position does not move.
    bool CheckSection(IBuffer* buffer, int32_t records, int64_t* end);
    // The object index of the record at the buffer's position (checked bytes).
    static int32_t PeekObjectIndex(const IBuffer* buffer);

    // Apply pass: one checked instance record into inst. With setObject the
    // saved object is applied; members the record lacks are removed.
    bool ReadInstance(IBuffer* buffer, CInstance* inst, bool setObject);
    // One stand-alone value (checked here first); holder owns the value.
    // False (reported, value undefined) when malformed.
    bool ReadValue(IBuffer* buffer, CInstance* inst, VVObjectBase* holder, RValue* value);
    // Off: every value goes the general way, without the walks that pass
    // over or set plain members, elements and simple structs and arrays in
    // one go (tests compare the two).
    void SetFastWalks(bool on) { m_fastWalks = on; }
    // Off: the animation curves a read makes stay out of the curve list, and
    // no curve is filled again in place (reads that only look, such as the
    // comparison's). On by default.
    void SetCurvesListed(bool on) { m_listCurves = on; }
    // Binds object values that named instances not found while reading:
    // "Couldn't find instance %d of object %d (%s) referenced in rollback data."
    void ResolvePendingInstances();

  private:
    enum class Step : uint8_t { Elements, Members, MethodMembers, Value };
    struct Frame {
        Step step;
        VVObjectBase* holder;
        RValue* target; // elements: the items; value: where it goes
        int32_t next;   // elements: index; members: left to read
        int32_t end;    // elements: length; members: count
        bool exact;     // members: those not read are removed (an instance's, a reused struct's)
        int32_t readBase = 0; // members: where this list's ids start in m_readIds
    };
    struct Thing {
        VVObjectBase* object; // the array's owner for arrays
        RValue array;         // a counted array value (apply), else unset
        int32_t kind;         // OBJKIND_*
    };
    // The variable id of a member name read before at the same place in a
    // member list: records of one object repeat their names in order. An
    // instance's lists and the lists nested in its values keep places of
    // their own, so that a struct's names do not push out the instance's.
    struct CachedName {
        char text[24];
        int32_t size; // with the zero; 0: empty
        int32_t id;
    };
    static constexpr int32_t kCachedNames = 64;
    static constexpr int32_t kInstanceNames = 48; // places 0 to 47; nested lists the rest
    struct Pending {
        VVObjectBase* holder;
        RValue* slot;
        int32_t id, objectIndex;
    };

    bool CheckInstanceRecord();
    // One value's head into target (apply) or nowhere (check); contents go on
    // the stack. A member's text shares the string of its cache place (-1: none).
    bool Head(RValue* target, VVObjectBase* holder, int32_t textPlace = -1);
    // Texts: whether the target keeps the string it holds (it holds this
    // text), a string's text compared with one, and the strings shared by place.
    bool KeepText(RValue* target, VVObjectBase* holder, uint32_t word, const char* text, size_t length,
                  RefString** shared);
    static bool SameText(const RefString* s, const char* text, size_t length);
    // The place shares s (made: a string this load made).
    void Share(int32_t place, RefString* s, bool made);
    void ReleaseTexts();
    // Both set *inPlace when the target's own array or struct is filled again
    // where it is (v then names it without a reference of its own).
    bool ReadArray(RValue* v, const RValue* target, bool apply, bool* inPlace);
    bool ReadObject(RValue* v, RValue* target, VVObjectBase* holder, bool apply, bool* inPlace);
    bool ReadMembers(VVObjectBase* holder, bool exact);
    bool Drain();
    bool Malformed();
    bool MalformedAt(int64_t at);
    // A failure the format names, reported once in its own words.
    bool Refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Clear();
    // Removes the holder's members whose ids are not in m_readIds from base on.
    void RemoveUnread(VVObjectBase* holder, size_t base);
    // The plain struct the target holds, to be filled again in place, when
    // this load has not taken it yet; else null.
    // Marks the object taken by this load; false when it was taken already.
    bool TakeForReuse(VVObjectBase* o);
    // An animation curve's, channel's or point's part after its header
    // (checked, and made in the apply pass; a curve the target holds may be
    // filled again, *reused), a channel's part, and the report that the
    // kind cannot be made here.
    bool ReadCurvePart(int32_t kind, const RValue* target, bool apply, VVObjectBase** made, bool* reused);
    bool ReadCurveChannel(VVObjectBase* curve, bool apply, VVObjectBase** made);
    bool CannotMake(int32_t kind);
    // The variable id of the member name at the position (false: no name there).
    bool ReadName(int32_t place, bool nested, int32_t* id);
    static int32_t CacheIndex(int32_t place, bool nested)
    {
        const auto at = static_cast<uint32_t>(place);
        return static_cast<int32_t>(nested ? kInstanceNames + at % (kCachedNames - kInstanceNames)
                                           : at % kInstanceNames);
    }
    CachedName& CachedAt(int32_t place, bool nested) { return m_names[CacheIndex(place, nested)]; }
    // Whether the `left` bytes at p begin with the cached name and its zero.
    // Most names are short: with eight bytes there, one masked word compare.
    static bool SameName(const CachedName& c, const uint8_t* p, int64_t left)
    {
        if (c.size <= 0 || c.size > left) return false;
        if (c.size <= 8 && left >= 8) {
            uint64_t a, b;
            std::memcpy(&a, p, sizeof a);
            std::memcpy(&b, c.text, sizeof b);
            const uint64_t mask = c.size == 8 ? ~0ull : (1ull << (8 * c.size)) - 1;
            return ((a ^ b) & mask) == 0;
        }
        return StateIn::SameBytes(p, reinterpret_cast<const uint8_t*>(c.text), c.size);
    }
    // Check pass: passes over a member name (false: none there), and over a
    // value that holds no array, object or reference (false, nothing moved,
    // for any other, or when its bytes are not all there).
    bool SkipName(int32_t place, bool nested);
    bool SkipPlain();
    // Check pass, in one walk with the position in a register: the members
    // of the top frame while their names are there and their values plain
    // (true when it stopped after a name, at a value for the general walk;
    // false at the list's end or before a name that is not there), and the
    // elements while they are plain.
    bool SkipPlainMembers(Frame& top, bool nested);
    void SkipPlainElements(Frame& top);
    // The bytes of the name at p: the cached one, or any up to its zero (0: none there).
    static int64_t NameBytes(const CachedName& c, const uint8_t* p, int64_t left);
    // Check pass: the bytes of the value at pos when it is a struct (or
    // array) that is null, met before, or new and holds only plain values (a
    // new one entered under its RefID); else 0, for the general walk. Plain
    // values themselves are the caller's.
    int64_t SimpleValueBytes(const uint8_t* data, int64_t pos, int64_t limit);
    // Apply pass, the same walk over the members of the top frame whose
    // names were read at their places before and whose values are plain;
    // true when it stopped after a name, with the member's cell and cache
    // place, at a value for the general walk.
    bool ApplyPlainMembers(Frame& top, bool nested, RValue** cell, int32_t* textPlace);

    ManagedVector<int32_t> m_ids;
    ManagedVector<Thing> m_things;
    ManagedVector<Frame> m_stack;
    ManagedVector<Pending> m_pending;
    ManagedVector<int32_t> m_readIds;
    CachedName m_names[kCachedNames] = {};
    // Equal texts read at one place of the records share one string (a
    // reference of the reader's until the state ends): after a restore the
    // next one compares a member's text with lines the records before warmed.
    RefString* m_texts[kCachedNames] = {};
    bool m_textMade[kCachedNames] = {};
    // Structs this load took again: those in the object table marked with the
    // load's stamp by table index (neighbours in the table lie together), others by address.
    CHashMap<const void*, int32_t, IdentityHashTraits> m_reused{8};
    ManagedVector<uint32_t> m_reusedStamps;
    uint32_t m_stamp = 1;
    StateIn* m_in = nullptr;
    CInstance* m_self = nullptr;
    bool m_hasSelf = false; // an instance record (or a given instance) is being read
    bool m_apply = false;
    bool m_fastWalks = true;
    bool m_listCurves = true;
    bool m_reported = false;
    // The object index of the record checked last, when there was one.
    int32_t m_checkedObject = 0;
    bool m_objectChecked = false;
};

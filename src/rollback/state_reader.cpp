#include "rollback/state_reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "builtins/type.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/instance_service.h"
#include "core/method.h"
#include "core/object.h"
#include "core/object_table.h"
#include "core/script_table.h"
#include "core/variable.h"
#include "rollback/state_format.h"
#include "world/instance.h"
#include "world/sequence_service.h"

namespace
{

// The reference tag of an instance.
constexpr uint64_t kInstanceRefTag = 0x4000001;
// The fewest bytes an array element (its kind word), a member (an empty name
// and a kind word), a curve's channel (an empty name, type, iterations and
// point count) and a curve point (six floats) take: a count that would need
// more than is left is malformed.
constexpr int64_t kMinElementBytes = 4;
constexpr int64_t kMinMemberBytes = 5;
constexpr int64_t kMinChannelBytes = 13;
constexpr int64_t kCurvePointBytes = 24;
// The fixed part of an instance record before its path flag.
constexpr int32_t kBeforePathFlag = 180;
// Flags a record does not change: bookkeeping of the instance's lists, tree,
// layer and deletion, which the state never carries.
constexpr uint32_t kKeptFlags = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_ON_LAYER |
                                INSTANCE_FLAG_IN_COLLISION_TREE | INSTANCE_FLAG_KEPT_DEACTIVATED;

// The class name of the structs a load makes.
constexpr char kPlainStructClass[] = "___struct___";

bool FunctionExists(int32_t index)
{
    if (index >= 0 && index < Code_Function_Count()) return true;
    return index >= FUNCTION_ID_SCRIPT_BASE && Script_Exists(index);
}

// Fields of an instance record's fixed part, read in place from the state
// after one check of their length (zero when it failed) and handed out in
// order. Read where they lie rather than copied out first: a field read back
// from a fresh copy spans the copy's wide stores and waits for them.
class RecordFields
{
  public:
    RecordFields(StateIn& in, int32_t size) : m_bytes(in.Take(size))
    {
        if (!m_bytes) m_bytes = kZeros;
    }
    template <typename T> T Get()
    {
        T v;
        std::memcpy(&v, m_bytes + m_at, sizeof v);
        m_at += static_cast<int32_t>(sizeof v);
        return v;
    }
    uint32_t U32() { return Get<uint32_t>(); }
    int32_t S32() { return Get<int32_t>(); }
    int16_t S16() { return Get<int16_t>(); }
    float F32() { return Get<float>(); }

  private:
    static constexpr uint8_t kZeros[kInstanceRecordFixed] = {};
    const uint8_t* m_bytes;
    int32_t m_at = 0;
};

// The payload bytes of a value of fixed size after its kind word, or -1 for
// other kinds (texts, arrays, objects, references).
int64_t FixedPayloadBytes(uint32_t word)
{
    switch (word & RV_KIND_MASK) {
    case RV_NUMBER:
    case RV_BOOL:
    case RV_PTR:
    case RV_INT64:
        return 8;
    case RV_INT32:
        return 4;
    case RV_UNDEFINED:
    case RV_NULL:
        return 0;
    default:
        return -1;
    }
}

// The bytes a value at `at` takes (its kind word, a payload of fixed size or
// a text with its zero) when it holds no array, object or reference and all
// its bytes are among the `left` there; else 0. Inline: the walks ask it once
// per member and element.
__attribute__((always_inline)) inline int64_t PlainValueBytes(const uint8_t* at, int64_t left)
{
    if (left < 4) return 0;
    uint32_t word;
    std::memcpy(&word, at, sizeof word);
    if ((word & RV_KIND_MASK) == RV_STRING) {
        const int64_t zero = StateIn::FindZero(at + 4, left - 4);
        return zero < 0 ? 0 : 4 + zero + 1;
    }
    const int64_t size = FixedPayloadBytes(word);
    return size >= 0 && 4 + size <= left ? 4 + size : 0;
}

void Store(VVObjectBase* holder, RValue* target, RValue* value)
{
    RValue_Assign(target, value);
    if (holder) GC_WriteBarrierValue(holder, target);
    RValue_FreeIfRef(value);
}

} // namespace

void Rollback_ReportMalformed(int64_t at)
{
    Runtime_ReportError("Malformed rollback state at byte %d", static_cast<int32_t>(at));
}

RollbackStateReader::RollbackStateReader(const int32_t* ids, int32_t count)
{
    Begin(ids, count);
}

void RollbackStateReader::Begin(const int32_t* ids, int32_t count)
{
    Clear();
    ReleaseTexts();
    m_pending.clear();
    m_readIds.clear();
    if (ids && count > 0)
        m_ids.assign(ids, ids + count);
    else
        m_ids.clear();
}

RollbackStateReader::~RollbackStateReader()
{
    Clear();
    ReleaseTexts();
}

void RollbackStateReader::Clear()
{
    for (Thing& t : m_things)
        RValue_FreeIfRef(&t.array);
    m_things.clear();
    m_stack.clear();
    if (m_reused.Used() > 0) m_reused.Clear();
    // A new stamp; after it wraps the marks start again from zero.
    if (++m_stamp == 0) {
        std::fill(m_reusedStamps.begin(), m_reusedStamps.end(), 0u);
        m_stamp = 1;
    }
}

bool RollbackStateReader::MalformedAt(int64_t at)
{
    m_in->SetPosition(at);
    return Malformed();
}

bool RollbackStateReader::Refuse(const char* format, ...)
{
    if (!m_reported) {
        m_reported = true;
        m_in->Fail();
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        Runtime_ReportErrorText(text);
    }
    m_in->Fail();
    return false;
}

bool RollbackStateReader::Malformed()
{
    if (!m_reported) {
        m_reported = true;
        const int64_t at = m_in->Position();
        m_in->Fail();
        Rollback_ReportMalformed(at);
    }
    m_in->Fail();
    return false;
}

// ---- check pass ---------------------------------------------------------------------------------

bool RollbackStateReader::CheckSection(IBuffer* buffer, int32_t records, int64_t* end)
{
    StateIn in(buffer);
    m_in = &in;
    m_apply = false;
    m_reported = false;
    m_objectChecked = false;
    Clear();
    bool ok = true;
    const int32_t count = in.S32();
    if (in.Failed() || count < 0) ok = Malformed();
    const int32_t n = records >= 0 ? records : count;
    if (ok && static_cast<int64_t>(n) * kInstanceRecordFixed > in.Left()) ok = Malformed();
    for (int32_t i = 0; ok && i < n; ++i)
        ok = CheckInstanceRecord();
    if (end) *end = in.Position();
    Clear();
    m_in = nullptr;
    return ok;
}

bool RollbackStateReader::CheckInstanceRecord()
{
    const int64_t start = m_in->Position();
    if (!m_in->Skip(4)) return Malformed();
    const int32_t objectIndex = m_in->S32();
    // Records of one object follow each other: the object found for the
    // record before stands for this one.
    const bool known = m_objectChecked && objectIndex == m_checkedObject;
    if (m_in->Failed() || (!known && !ObjectInfo_Find(objectIndex))) {
        m_in->SetPosition(start + 4);
        return Malformed();
    }
    m_checkedObject = objectIndex;
    m_objectChecked = true;
    if (!m_in->Skip(kBeforePathFlag - 8)) return Malformed();
    const int32_t hasPath = m_in->S32();
    if (m_in->Failed() || (hasPath != 0 && hasPath != 1)) return Malformed();
    if (!m_in->Skip((hasPath ? kPathBlockBytes : 0) + 2 + 4)) return Malformed();
    m_self = nullptr;
    m_hasSelf = true;
    const bool ok = ReadMembers(nullptr, false) && Drain();
    m_hasSelf = false;
    return ok;
}

int32_t RollbackStateReader::PeekObjectIndex(const IBuffer* buffer)
{
    int32_t index = -1;
    std::memcpy(&index, buffer->data + buffer->position + 4, sizeof index);
    return index;
}

// ---- the walk (both passes) ------------------------------------------------------------------

bool RollbackStateReader::ReadMembers(VVObjectBase* holder, bool exact)
{
    const int64_t at = m_in->Position();
    const int32_t count = m_in->S32();
    if (m_in->Failed() || count < 0 || count > m_in->Left() / kMinMemberBytes) return MalformedAt(at);
    // A new holder's map made once at its size, rather than grown member by member.
    if (m_apply && holder) holder->ReserveMembers(count);
    m_stack.push_back(Frame{Step::Members, holder, nullptr, count, count, exact,
                            static_cast<int32_t>(m_readIds.size())});
    return true;
}

bool RollbackStateReader::Drain()
{
    while (!m_stack.empty()) {
        Frame& top = m_stack.back();
        switch (top.step) {
        case Step::Elements:
            // The check pass passes over plain elements in one walk first.
            if (!m_apply) SkipPlainElements(top);
            if (top.next < top.end) {
                RValue* item = m_apply ? top.target + top.next : nullptr;
                VVObjectBase* owner = top.holder;
                ++top.next;
                if (!Head(item, owner)) return false;
            } else {
                m_stack.pop_back();
            }
            break;
        case Step::Members:
            // The check pass passes over names and plain values in one walk
            // first; a member whose name it passed has its value read here.
            if (!m_apply && m_fastWalks && top.next > 0 && SkipPlainMembers(top, m_stack.size() > 1)) {
                if (!Head(nullptr, nullptr)) return false;
                break;
            }
            // The apply pass sets the members whose names are known and
            // whose values are plain in one walk too.
            if (m_apply && m_fastWalks && top.next > 0) {
                RValue* cell = nullptr;
                int32_t textPlace = -1;
                if (ApplyPlainMembers(top, m_stack.size() > 1, &cell, &textPlace)) {
                    if (!Head(cell, top.holder, textPlace)) return false;
                    break;
                }
            }
            if (top.next > 0) {
                --top.next;
                VVObjectBase* holder = top.holder;
                const bool exact = top.exact;
                const int32_t place = top.end - top.next - 1;
                // A record's own list is the stack's first frame.
                const bool nested = m_stack.size() > 1;
                RValue* cell = nullptr;
                if (m_apply) {
                    int32_t id = 0;
                    if (!ReadName(place, nested, &id)) return Malformed();
                    cell = holder->GetOrCreateSlot(id);
                    if (exact) m_readIds.push_back(id);
                } else {
                    if (!SkipName(place, nested)) return Malformed();
                    if (SkipPlain()) break;
                }
                if (!Head(cell, holder, CacheIndex(place, nested))) return false;
            } else {
                if (m_apply && top.exact) {
                    const auto base = static_cast<size_t>(top.readBase);
                    RemoveUnread(top.holder, base);
                    m_readIds.resize(base);
                }
                m_stack.pop_back();
            }
            break;
        case Step::MethodMembers: {
            VVObjectBase* method = top.holder;
            m_stack.pop_back();
            if (!ReadMembers(method, false)) return false;
            break;
        }
        case Step::Value: {
            RValue* target = top.target;
            VVObjectBase* holder = top.holder;
            m_stack.pop_back();
            if (!Head(target, holder)) return false;
            break;
        }
        }
    }
    return true;
}

bool RollbackStateReader::SameText(const RefString* s, const char* text, size_t length)
{
    return s->m_text && s->Length() == length &&
           StateIn::SameBytes(reinterpret_cast<const uint8_t*>(s->m_text), reinterpret_cast<const uint8_t*>(text),
                              static_cast<int64_t>(length) + 1);
}

void RollbackStateReader::Share(int32_t place, RefString* s, bool made)
{
    RefString_AddRef(s);
    if (m_texts[place]) RefString_Release(m_texts[place]);
    m_texts[place] = s;
    m_textMade[place] = made;
}

void RollbackStateReader::ReleaseTexts()
{
    for (RefString*& s : m_texts) {
        if (s) RefString_Release(s);
        s = nullptr;
    }
}

bool RollbackStateReader::KeepText(RValue* target, VVObjectBase* holder, uint32_t word, const char* text,
                                   size_t length, RefString** shared)
{
    if (target->kind != word || !target->str) return false;
    RefString* held = target->str;
    // The string this place shares: its lines are warm from the records before.
    if (shared && held == *shared && SameText(held, text, length)) return true;
    // Another string (a string of the same length is compared without a search for its end).
    if (!held->m_text) return false;
    if (held->Length() == length ? !SameText(held, text, length) : std::strcmp(held->m_text, text) != 0) return false;
    if (!shared || held == *shared || held->Length() != length || target->flags != 0) return true;
    const auto place = static_cast<int32_t>(shared - m_texts);
    if (!*shared || (m_textMade[place] && SameText(*shared, text, length))) {
        // A held string is shared rather than one this load made, so that
        // the held ones need not change hands at every restore.
        Share(place, held, false);
    } else if (SameText(*shared, text, length)) {
        // The text the place shares, in a string of its own: the target takes
        // the shared one, so that the next restore finds it warm.
        RValue v;
        v.flags = 0;
        v.kind = word;
        v.str = *shared;
        RefString_AddRef(v.str);
        Store(holder, target, &v);
    }
    return true;
}

bool RollbackStateReader::Head(RValue* target, VVObjectBase* holder, int32_t textPlace)
{
    const bool apply = m_apply && target;
    const uint32_t word = m_in->U32();
    if (m_in->Failed()) return Malformed();
    RValue v;
    v.flags = 0;
    v.v64 = 0;
    v.kind = RV_UNDEFINED;
    // An array or struct the target holds, filled again where it is.
    bool inPlace = false;
    switch (word & RV_KIND_MASK) {
    case RV_NUMBER:
    case RV_BOOL:
        v.val = m_in->F64();
        break;
    case RV_PTR:
    case RV_INT64:
        v.v64 = static_cast<int64_t>(m_in->U64());
        break;
    case RV_INT32:
        v.v32 = m_in->S32();
        break;
    case RV_UNDEFINED:
    case RV_NULL:
        break;
    case RV_STRING: {
        const int64_t textAt = m_in->Position();
        const char* text = m_in->String();
        if (!text) return Malformed();
        if (!apply) break;
        const auto length = static_cast<size_t>(m_in->Position() - textAt - 1);
        RefString** shared = textPlace >= 0 ? &m_texts[textPlace] : nullptr;
        if (KeepText(target, holder, word, text, length, shared)) return true;
        // The string this place shares when it has this text, else a new one
        // (which the place shares when it shares none yet).
        if (shared && *shared && SameText(*shared, text, length)) {
            v.str = *shared;
            RefString_AddRef(v.str);
        } else {
            RValue_InitString(&v, text);
            if (shared && !*shared) Share(textPlace, v.str, true);
        }
        break;
    }
    case RV_REF: {
        int32_t id = m_in->S32();
        if (m_in->Failed()) return Malformed();
        if (!m_ids.empty()) {
            if (id < 0 || static_cast<size_t>(id) >= m_ids.size())
                return Refuse("Instance mapping is enabled but we tried to deserialise an out of range index. %d is "
                              "not in [0, %d].",
                              id, static_cast<int32_t>(m_ids.size()));
            id = m_ids[static_cast<size_t>(id)];
        }
        v.v64 = static_cast<int64_t>((kInstanceRefTag << 32) | static_cast<uint32_t>(id));
        break;
    }
    case RV_ARRAY:
        if (!ReadArray(&v, target, apply, &inPlace)) return false;
        break;
    case RV_OBJECT:
        if (!ReadObject(&v, target, holder, apply, &inPlace)) return false;
        break;
    default:
        m_in->SetPosition(m_in->Position() - 4);
        return Refuse("Invalid RValue in deserialisation.");
    }
    if (m_in->Failed()) return Malformed();
    // The whole kind word as saved, over the payload just made.
    v.kind = word;
    if (!apply) return true;
    switch (word & RV_KIND_MASK) {
    case RV_ARRAY:
        // Filled in place: the target holds it already (a store would keep
        // its flags), unless its kind word differs; v then takes a reference
        // of its own for the store.
        if (inPlace) {
            if (target->kind == word) return true;
            RValue_CopyConstruct(&v, target);
            v.kind = word;
        }
        break;
    case RV_OBJECT:
        // Filled in place: the target holds it already, unless its kind word
        // or flags differ from what the store would leave.
        if (inPlace && target->kind == word && target->flags == 0) return true;
        break;
    case RV_NUMBER:
    case RV_BOOL:
    case RV_INT32:
    case RV_INT64:
    case RV_REF:
    case RV_UNDEFINED:
    case RV_NULL:
        // A plain value that is already there, bit for bit, stays (the
        // store would write the same bits and flags).
        if (target->kind == word && target->flags == 0 && target->v64 == v.v64) return true;
        break;
    default:
        break;
    }
    Store(holder, target, &v);
    return true;
}

bool RollbackStateReader::ReadArray(RValue* v, const RValue* target, bool apply, bool* inPlace)
{
    const uint8_t ref = m_in->U8();
    if (m_in->Failed()) return Malformed();
    const int64_t at = m_in->Position();
    if (ref == REF_EXISTING) {
        const int32_t refId = m_in->S32();
        if (m_in->Failed()) return MalformedAt(at);
        if (refId < 0 || static_cast<size_t>(refId) >= m_things.size())
            return Refuse("RefID %d has no object (malformed input?).", refId);
        if (m_things[static_cast<size_t>(refId)].kind != OBJKIND_ARRAY) return MalformedAt(at);
        if (apply) RValue_CopyConstruct(v, &m_things[static_cast<size_t>(refId)].array);
        return true;
    }
    if (ref > REF_ANONYMOUS) return Refuse("Invalid ReferenceKind %d (malformed input?).", ref);
    // An array is never the instance being read.
    if (ref == REF_SELF) return MalformedAt(at - 1);
    if (ref == REF_NEW) {
        const int32_t refId = m_in->S32();
        if (m_in->Failed() || static_cast<size_t>(refId) != m_things.size()) return MalformedAt(at);
    }
    const int64_t lengthAt = m_in->Position();
    const int32_t length = m_in->S32();
    if (m_in->Failed() || length < 0 || length > ARRAY_MAX_LENGTH || length > m_in->Left() / kMinElementBytes)
        return MalformedAt(lengthAt);
    if (!apply) {
        if (ref == REF_NEW) m_things.push_back(Thing{nullptr, RValue{}, OBJKIND_ARRAY});
        m_stack.push_back(Frame{Step::Elements, nullptr, nullptr, 0, length, false});
        return true;
    }
    // An array only the target holds is filled again in place: nothing else
    // can tell it from a new one. The target keeps it: v names it without a
    // reference of its own, and the head stores nothing.
    ArrayRecord* held = RValue_Kind(target) == RV_ARRAY ? target->arr : nullptr;
    if (held && held->refCount == 1 && !ArrayRecord_IsImmutable(held)) {
        v->arr = held;
        v->kind = RV_ARRAY;
        *inPlace = true;
        // As the copy and release of a store would have: the write token taken once.
        if (g_ArrayCopyOnWrite && held->writeOwner == 0) held->writeOwner = g_CurrentArrayOwner;
    } else {
        RValue_NewArray(v, 0);
    }
    if (!Array_SetLength(v->arr, length)) return Malformed();
    if (ref == REF_NEW) {
        Thing t{v->arr->owner, RValue{}, OBJKIND_ARRAY};
        t.array.flags = 0;
        RValue_CopyConstruct(&t.array, v);
        m_things.push_back(t);
    }
    m_stack.push_back(Frame{Step::Elements, v->arr->owner, v->arr->items, 0, length, false});
    return true;
}

bool RollbackStateReader::ReadObject(RValue* v, RValue* target, VVObjectBase* holder, bool apply, bool* inPlace)
{
    const int32_t isNull = m_in->S32();
    if (m_in->Failed()) return Malformed();
    v->obj = nullptr;
    if (isNull) return true;
    const int32_t kind = m_in->S32();
    if (m_in->Failed()) return Malformed();
    if (kind == OBJKIND_INSTANCE) {
        const int32_t id = m_in->S32();
        const int32_t objectIndex = m_in->S32();
        if (m_in->Failed() || (id == -1 && !m_hasSelf)) return MalformedAt(m_in->Position() - 8);
        if (!apply) return true;
        CInstance* found = id == -1 ? m_self : Instance_FindById(id);
        if (found)
            v->obj = found;
        else if (id != -1)
            m_pending.push_back(Pending{holder, target, id, objectIndex});
        return true;
    }
    const bool curve =
        kind == OBJKIND_ANIMCURVE || kind == OBJKIND_ANIMCURVE_CHANNEL || kind == OBJKIND_ANIMCURVE_POINT;
    if (kind != OBJKIND_STRUCT && kind != OBJKIND_METHOD && !curve) {
        m_in->SetPosition(m_in->Position() - 4);
        // An array held as an object, which no value holds, is damage; any other kind cannot be made.
        if (kind == OBJKIND_ARRAY) return Malformed();
        return CannotMake(kind);
    }
    // Curves are made by the sequence subsystem: without it, nothing here can.
    if (curve && !SequenceService_HasCurves()) return CannotMake(kind);
    const uint8_t ref = m_in->U8();
    if (m_in->Failed()) return Malformed();
    const int64_t at = m_in->Position();
    switch (ref) {
    case REF_EXISTING: {
        const int32_t refId = m_in->S32();
        if (m_in->Failed()) return MalformedAt(at);
        if (refId < 0 || static_cast<size_t>(refId) >= m_things.size())
            return Refuse("RefID %d has no object (malformed input?).", refId);
        if (m_things[static_cast<size_t>(refId)].kind != kind) return MalformedAt(at);
        if (apply) v->obj = m_things[static_cast<size_t>(refId)].object;
        return true;
    }
    case REF_SELF:
        if (!m_hasSelf || curve) return MalformedAt(at - 1);
        if (apply) v->obj = m_self;
        return true;
    case REF_NEW: {
        const int32_t refId = m_in->S32();
        if (m_in->Failed() || static_cast<size_t>(refId) != m_things.size()) return MalformedAt(at);
        break;
    }
    case REF_ANONYMOUS:
        break;
    default:
        return Refuse("Invalid ReferenceKind %d (malformed input?).", ref);
    }
    VVObjectBase* made = nullptr;
    bool reused = false;
    if (kind == OBJKIND_METHOD) {
        const int64_t functionAt = m_in->Position();
        const int32_t function = m_in->S32();
        const int32_t hasSelf = m_in->S32();
        if (m_in->Failed() || !FunctionExists(function)) return MalformedAt(functionAt);
        // A method is bound to an object (or to nothing).
        if (hasSelf) {
            const int64_t selfAt = m_in->Position();
            const uint32_t selfKind = m_in->U32();
            m_in->SetPosition(selfAt);
            if (m_in->Failed() || (selfKind & RV_KIND_MASK) != RV_OBJECT) return MalformedAt(selfAt);
        }
        if (apply) {
            // A bound method is a fresh one (bound first to a stand-in self,
            // replaced by the saved self); an unbound one is the function's shared method.
            RValue args[2];
            args[0].flags = args[1].flags = 0;
            if (hasSelf)
                RValue_NewStruct(&args[0]);
            else
                RValue_InitUndefined(&args[0]);
            RValue_InitReal(&args[1], function);
            RValue result;
            result.flags = 0;
            RValue_InitUndefined(&result);
            F_Method(result, nullptr, nullptr, 2, args);
            RValue_FreeIfRef(&args[0]);
            if (RValue_Kind(&result) != RV_OBJECT || !result.obj) {
                RValue_FreeIfRef(&result);
                return Malformed();
            }
            made = result.obj;
            RValue_FreeIfRef(&result);
        }
        if (ref == REF_NEW) m_things.push_back(Thing{made, RValue{}, OBJKIND_METHOD});
        m_stack.push_back(Frame{Step::MethodMembers, made, nullptr, 0, 0, false});
        if (hasSelf) {
            RValue* self = made ? &static_cast<CScriptRef*>(made)->boundSelf : nullptr;
            m_stack.push_back(Frame{Step::Value, made, self, 0, 0, false});
        }
    } else if (curve) {
        if (!ReadCurvePart(kind, target, apply, &made, &reused)) return false;
        if (ref == REF_NEW) m_things.push_back(Thing{made, RValue{}, kind});
        if (!ReadMembers(made, reused)) return false;
    } else {
        // Made anew, as a place outside the state that took the struct since
        // the save keeps it as it is now.
        if (apply) {
            RValue fresh;
            fresh.flags = 0;
            RValue_NewStruct(&fresh);
            InitStructObject(fresh.obj);
            fresh.obj->SetClassName(kPlainStructClass);
            made = fresh.obj;
        }
        if (ref == REF_NEW) m_things.push_back(Thing{made, RValue{}, OBJKIND_STRUCT});
        if (!ReadMembers(made, reused)) return false;
    }
    if (apply) {
        v->obj = made;
        // A struct filled again where it is stays the target's: no new reference.
        if (reused)
            *inPlace = true;
        else if (holder)
            GC_WriteBarrier(holder, made);
    }
    return true;
}

bool RollbackStateReader::CannotMake(int32_t kind)
{
    if (!m_reported) {
        m_reported = true;
        Runtime_ReportError("No idea how to create OBJECT_KIND=%d.", kind);
    }
    m_in->Fail();
    return false;
}

bool RollbackStateReader::ReadCurvePart(int32_t kind, const RValue* target, bool apply, VVObjectBase** made,
                                        bool* reused)
{
    const SequenceService& sequences = SequenceService_Get();
    if (kind == OBJKIND_ANIMCURVE_POINT) {
        AnimCurvePointRecord point;
        if (!m_in->Bytes(point.values, kCurvePointBytes)) return Malformed();
        if (apply && !(*made = sequences.makeCurvePoint(nullptr, point))) return CannotMake(kind);
        return true;
    }
    if (kind == OBJKIND_ANIMCURVE_CHANNEL) return ReadCurveChannel(nullptr, apply, made);
    AnimCurveRecord record;
    record.name = m_in->String();
    const int64_t countAt = m_in->Position();
    record.channelCount = m_in->S32();
    record.fromDataFile = m_in->S32() != 0;
    if (!record.name || m_in->Failed() || record.channelCount < 0 ||
        record.channelCount > m_in->Left() / kMinChannelBytes)
        return MalformedAt(countAt);
    if (apply) {
        // A curve the target holds (of the curve list) is filled again where
        // it is, as a struct would be, so that restores do not add curves.
        VVObjectBase* held = m_listCurves && RValue_Kind(target) == RV_OBJECT ? target->obj : nullptr;
        if (held && (held->OBJECT_KIND != OBJKIND_ANIMCURVE || !TakeForReuse(held))) held = nullptr;
        if (!(*made = sequences.makeCurve(held, record, m_listCurves))) return CannotMake(kind);
        *reused = *made == held;
    }
    for (int32_t i = 0; i < record.channelCount; ++i)
        if (!ReadCurveChannel(apply ? *made : nullptr, apply, nullptr)) return false;
    return true;
}

bool RollbackStateReader::ReadCurveChannel(VVObjectBase* curve, bool apply, VVObjectBase** made)
{
    const SequenceService& sequences = SequenceService_Get();
    AnimCurveChannelRecord record;
    record.name = m_in->String();
    record.type = m_in->S32();
    record.iterations = m_in->S32();
    const int64_t countAt = m_in->Position();
    record.pointCount = m_in->S32();
    if (!record.name || m_in->Failed() || record.pointCount < 0 ||
        record.pointCount > m_in->Left() / kCurvePointBytes)
        return MalformedAt(countAt);
    VVObjectBase* channel = nullptr;
    if (apply && !(channel = sequences.makeCurveChannel(curve, record))) return CannotMake(OBJKIND_ANIMCURVE_CHANNEL);
    if (made) *made = channel;
    for (int32_t i = 0; i < record.pointCount; ++i) {
        AnimCurvePointRecord point;
        m_in->Bytes(point.values, kCurvePointBytes);
        if (apply && !sequences.makeCurvePoint(channel, point)) return CannotMake(OBJKIND_ANIMCURVE_POINT);
    }
    return true;
}

// ---- apply pass ---------------------------------------------------------------------------------

bool RollbackStateReader::ReadInstance(IBuffer* buffer, CInstance* inst, bool setObject)
{
    StateIn in(buffer);
    m_in = &in;
    m_apply = true;
    m_self = inst;
    m_hasSelf = true;
    // The fixed part in three checked reads: up to the path flag, the path
    // block when the flag is set, and the last two fields.
    RecordFields head(in, kBeforePathFlag + 4);
    const uint32_t flags = head.U32();
    const int32_t objectIndex = head.S32();
    const uint32_t current = inst->instanceFlags;
    if (current & INSTANCE_FLAG_ROLLBACK_DESTROY) {
        // Destroyed after the saved frame: it lives again.
        if (g_RollbackPendingDestroyCount > 0) --g_RollbackPendingDestroyCount;
        inst->rollback_destroy_frame = -1;
    }
    inst->instanceFlags = (flags & ~(kKeptFlags | INSTANCE_FLAG_ROLLBACK_DESTROY)) | (current & kKeptFlags);
    if (setObject) inst->SetObjectIndex(objectIndex, !(inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED));
    inst->sprite_index = head.S32();
    for (float* f : {&inst->sequence_head_position, &inst->sequence_head_position_previous,
                     &inst->sequence_head_direction, &inst->image_index, &inst->image_speed,
                     &inst->image_xscale, &inst->image_yscale, &inst->image_angle, &inst->image_alpha})
        *f = head.F32();
    inst->image_blend = head.U32();
    inst->mask_index = head.S32();
    for (float* f : {&inst->depth, &inst->x, &inst->y, &inst->xstart, &inst->ystart, &inst->xprevious,
                     &inst->yprevious, &inst->direction, &inst->speed, &inst->friction,
                     &inst->gravity_direction, &inst->gravity, &inst->hspeed, &inst->vspeed, &inst->bbox_left,
                     &inst->bbox_right, &inst->bbox_top, &inst->bbox_bottom})
        *f = head.F32();
    if (head.S32())
        inst->instanceFlags |= INSTANCE_FLAG_PERSISTENT;
    else
        inst->instanceFlags &= ~INSTANCE_FLAG_PERSISTENT;
    for (int32_t& a : inst->alarm)
        a = head.S32();
    if (head.S32()) {
        RecordFields path(in, kPathBlockBytes);
        CPathAndTimeline* p = inst->PathState();
        p->path_index = path.S32();
        inst->SetPathPosition(path.F32());
        inst->SetPathPositionPrevious(path.F32());
        for (float* f : {&p->path_speed, &p->path_scale, &p->path_orientation})
            *f = path.F32();
        p->path_endaction = path.S32();
        p->path_origin_x = path.F32();
        p->path_origin_y = path.F32();
        p->timeline_index = path.S32();
        for (float* f : {&p->timeline_position_previous, &p->timeline_position, &p->timeline_speed})
            *f = path.F32();
    }
    RecordFields last(in, 6);
    inst->mouse_over_state = static_cast<uint16_t>(last.S16());
    inst->image_count_seen = last.F32();
    m_readIds.clear();
    bool ok = ReadMembers(inst, true) && Drain();
    in.Commit(buffer);
    m_stack.clear();
    m_in = nullptr;
    m_self = nullptr;
    m_hasSelf = false;
    return ok;
}

bool RollbackStateReader::SkipName(int32_t place, bool nested)
{
    if (m_in->Failed()) return false;
    const int64_t n = NameBytes(CachedAt(place, nested), m_in->Data() + m_in->Position(), m_in->Left());
    if (n == 0) {
        m_in->Fail();
        return false;
    }
    m_in->SetPosition(m_in->Position() + n);
    return true;
}

bool RollbackStateReader::SkipPlain()
{
    // Anything else (or too few bytes) goes the general way from its kind word.
    if (m_in->Failed()) return false;
    const int64_t size = PlainValueBytes(m_in->Data() + m_in->Position(), m_in->Left());
    return size > 0 && m_in->Skip(size);
}

bool RollbackStateReader::SkipPlainMembers(Frame& top, bool nested)
{
    if (m_in->Failed()) return false;
    const uint8_t* const data = m_in->Data();
    const int64_t limit = m_in->Limit();
    int64_t pos = m_in->Position();
    int32_t next = top.next;
    bool valueNext = false;
    while (next > 0) {
        const int64_t name = NameBytes(CachedAt(top.end - next, nested), data + pos, limit - pos);
        if (name == 0) break;
        const int64_t at = pos + name;
        --next;
        int64_t size = PlainValueBytes(data + at, limit - at);
        if (size == 0) size = SimpleValueBytes(data, at, limit);
        if (size == 0) {
            pos = at;
            valueNext = true;
            break;
        }
        pos = at + size;
    }
    top.next = next;
    m_in->SetPosition(pos);
    return valueNext;
}

int64_t RollbackStateReader::NameBytes(const CachedName& c, const uint8_t* p, int64_t left)
{
    if (SameName(c, p, left)) return c.size;
    const int64_t zero = StateIn::FindZero(p, left);
    return zero < 0 ? 0 : zero + 1;
}

int64_t RollbackStateReader::SimpleValueBytes(const uint8_t* data, int64_t pos, int64_t limit)
{
    // Whatever the walk here does not take whole, or takes as the general
    // walk would not, goes the general way (which reports what is wrong).
    auto s32 = [&](int64_t at, int32_t* v) {
        if (limit - at < 4) return false;
        std::memcpy(v, data + at, sizeof *v);
        return true;
    };
    int32_t word = 0;
    if (!s32(pos, &word)) return 0;
    const uint32_t kind = static_cast<uint32_t>(word) & RV_KIND_MASK;
    if (kind != RV_ARRAY && kind != RV_OBJECT) return 0;
    int64_t at = pos + 4;
    int32_t objectKind = OBJKIND_ARRAY;
    if (kind == RV_OBJECT) {
        int32_t isNull = 0;
        if (!s32(at, &isNull)) return 0;
        if (isNull) return 8;
        if (!s32(at + 4, &objectKind) || objectKind != OBJKIND_STRUCT) return 0;
        at += 8;
    }
    if (at >= limit) return 0;
    const uint8_t ref = data[at++];
    int32_t refId = 0;
    if (ref == REF_EXISTING) {
        if (!s32(at, &refId) || refId < 0 || static_cast<size_t>(refId) >= m_things.size() ||
            m_things[static_cast<size_t>(refId)].kind != objectKind)
            return 0;
        return at + 4 - pos;
    }
    if (ref == REF_SELF) return kind == RV_OBJECT && m_hasSelf ? at - pos : 0;
    if (ref != REF_NEW && ref != REF_ANONYMOUS) return 0;
    if (ref == REF_NEW) {
        if (!s32(at, &refId) || static_cast<size_t>(refId) != m_things.size()) return 0;
        at += 4;
    }
    int32_t count = 0;
    if (!s32(at, &count) || count < 0) return 0;
    at += 4;
    if (kind == RV_ARRAY) {
        if (count > ARRAY_MAX_LENGTH || count > (limit - at) / kMinElementBytes) return 0;
        for (int32_t k = 0; k < count; ++k) {
            const int64_t size = PlainValueBytes(data + at, limit - at);
            if (size == 0) return 0;
            at += size;
        }
    } else {
        // A struct's list lies inside another: its names are cached as nested.
        if (count > (limit - at) / kMinMemberBytes) return 0;
        for (int32_t k = 0; k < count; ++k) {
            const int64_t name = NameBytes(CachedAt(k, true), data + at, limit - at);
            if (name == 0) return 0;
            at += name;
            const int64_t size = PlainValueBytes(data + at, limit - at);
            if (size == 0) return 0;
            at += size;
        }
    }
    if (ref == REF_NEW) m_things.push_back(Thing{nullptr, RValue{}, objectKind});
    return at - pos;
}

bool RollbackStateReader::ApplyPlainMembers(Frame& top, bool nested, RValue** cell, int32_t* textPlace)
{
    if (m_in->Failed()) return false;
    const uint8_t* const data = m_in->Data();
    const int64_t limit = m_in->Limit();
    int64_t pos = m_in->Position();
    VVObjectBase* const holder = top.holder;
    const bool exact = top.exact;
    int32_t next = top.next;
    bool valueNext = false;
    while (next > 0) {
        const int32_t index = CacheIndex(top.end - next, nested);
        const CachedName& c = m_names[index];
        // A name not read at this place before goes the general way.
        if (!SameName(c, data + pos, limit - pos)) break;
        const int64_t at = pos + c.size;
        if (limit - at < 4) break;
        --next;
        RValue* const slot = holder->GetOrCreateSlot(c.id);
        if (exact) m_readIds.push_back(c.id);
        uint32_t word;
        std::memcpy(&word, data + at, sizeof word);
        const int64_t size = FixedPayloadBytes(word);
        if (size < 0 || limit - at - 4 < size) {
            // Not plain: its value is read the general way from its kind word.
            pos = at;
            *cell = slot;
            *textPlace = index;
            valueNext = true;
            break;
        }
        int64_t bits = 0;
        std::memcpy(&bits, data + at + 4, static_cast<size_t>(size));
        pos = at + 4 + size;
        // A plain value that is already there, bit for bit, stays (the
        // store would write the same bits and flags).
        if (slot->kind == word && slot->flags == 0 && slot->v64 == bits) continue;
        RValue v;
        v.v64 = bits;
        v.flags = 0;
        v.kind = word;
        Store(holder, slot, &v);
    }
    top.next = next;
    m_in->SetPosition(pos);
    return valueNext;
}

void RollbackStateReader::SkipPlainElements(Frame& top)
{
    if (m_in->Failed()) return;
    const uint8_t* const data = m_in->Data();
    const int64_t limit = m_in->Limit();
    int64_t pos = m_in->Position();
    for (; top.next < top.end; ++top.next) {
        if (!m_fastWalks) break;
        int64_t size = PlainValueBytes(data + pos, limit - pos);
        if (size == 0) size = SimpleValueBytes(data, pos, limit);
        if (size == 0) break;
        pos += size;
    }
    m_in->SetPosition(pos);
}

bool RollbackStateReader::ReadName(int32_t place, bool nested, int32_t* id)
{
    CachedName& c = CachedAt(place, nested);
    // The name read here last time, with its zero, compared in place.
    if (SameName(c, m_in->Data() + m_in->Position(), m_in->Left())) {
        m_in->SetPosition(m_in->Position() + c.size);
        *id = c.id;
        return true;
    }
    const char* name = m_in->String();
    if (!name) return false;
    *id = Code_Variable_FindAlloc(name);
    const size_t length = std::strlen(name);
    if (length < sizeof c.text) {
        std::memcpy(c.text, name, length + 1);
        c.size = static_cast<int32_t>(length) + 1;
        c.id = *id;
    }
    return true;
}

void RollbackStateReader::RemoveUnread(VVObjectBase* holder, size_t base)
{
    const auto first = m_readIds.begin() + static_cast<std::ptrdiff_t>(base);
    const size_t read = m_readIds.size() - base;
    // Read in ascending order (as written) and as many as it has: nothing else is left.
    bool ascending = true;
    for (size_t k = base + 1; ascending && k < m_readIds.size(); ++k)
        ascending = m_readIds[k - 1] < m_readIds[k];
    if (ascending && static_cast<size_t>(holder->MemberCount()) == read) return;
    std::sort(first, m_readIds.end());
    ManagedVector<int32_t> gone;
    holder->ForEachMember([&](int32_t id, const RValue*) {
        if (!std::binary_search(first, m_readIds.end(), id)) gone.push_back(id);
    });
    for (int32_t id : gone)
        holder->RemoveMember(id);
}

bool RollbackStateReader::TakeForReuse(VVObjectBase* o)
{
    const int32_t index = o->tableIndex;
    if (index >= 0) {
        // The table grew since: new marks are 0, no load's stamp.
        if (m_reusedStamps.size() <= static_cast<size_t>(index))
            m_reusedStamps.resize(std::max<size_t>(static_cast<size_t>(ObjectTable_Capacity()),
                                                   static_cast<size_t>(index) + 1),
                                  0u);
        uint32_t& mark = m_reusedStamps[static_cast<size_t>(index)];
        if (mark == m_stamp) return false;
        mark = m_stamp;
        return true;
    }
    if (m_reused.Find(o)) return false;
    m_reused.Insert(o, 1);
    return true;
}

bool RollbackStateReader::ReadValue(IBuffer* buffer, CInstance* inst, VVObjectBase* holder, RValue* value)
{
    RValue_FreeIfRef(value);
    RValue_InitUndefined(value);
    StateIn in(buffer);
    m_in = &in;
    m_self = inst;
    m_hasSelf = inst != nullptr;
    m_reported = false;
    const int64_t start = in.Position();
    Clear();
    m_apply = false;
    bool ok = Head(nullptr, nullptr) && Drain();
    Clear();
    if (ok) {
        in.SetPosition(start);
        m_apply = true;
        ok = Head(value, holder) && Drain();
    }
    if (ok) in.Commit(buffer);
    m_in = nullptr;
    m_self = nullptr;
    m_hasSelf = false;
    return ok;
}

void RollbackStateReader::ResolvePendingInstances()
{
    ManagedVector<Pending> pending;
    pending.swap(m_pending);
    // Every reference that can be bound is, before the first report can unwind.
    for (Pending& p : pending) {
        CInstance* found = Instance_FindById(p.id);
        if (!found) continue;
        // The slot still holds the empty object value the read left there.
        if (p.slot && RValue_Kind(p.slot) == RV_OBJECT && !p.slot->obj) {
            p.slot->obj = found;
            if (p.holder) GC_WriteBarrier(p.holder, found);
        }
        p.slot = nullptr;
        p.id = -1;
    }
    for (const Pending& p : pending)
        if (p.id != -1)
            Runtime_ReportError("Couldn't find instance %d of object %d (%s) referenced in rollback data.",
                                p.id, p.objectIndex, Object_GetName(p.objectIndex));
}

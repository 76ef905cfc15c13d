/*
 * Turns instances and script values into the bytes of a rollback state. A record's fixed fields
 * are packed first, then its members go out by ascending id. Values pass through Emit, which
 * writes a head and pushes the contents of arrays, structs and methods on an explicit stack that
 * Drain empties depth first, so deep nesting does not use the call stack. RefIDs, the instance
 * list and its position map are shared by the records written between two calls of Begin, so a
 * thing met again in a later record becomes a reference to its first copy.
 */
#include "rollback/state_writer.h"

#include <algorithm>

#include "builtins/type.h"
#include "core/array.h"
#include "core/error.h"
#include "core/method.h"
#include "core/object.h"
#include "core/object_table.h"
#include "core/variable.h"
#include "rollback/state_format.h"
#include "world/instance.h"
#include "world/sequence_service.h"

namespace
{

// Packs the fixed part of an instance record in place: straight into the
// buffer when it has room, else into a spare block written in one go. (Packed
// into a block and copied out, the copy's wide loads would wait on the
// block's narrow stores.) The cursor is a value apart from the block, so it
// stays in a register while the fields are stored.
class FieldCursor
{
  public:
    explicit FieldCursor(uint8_t* at) : m_at(at) {}
    template <typename T> void Put(T v)
    {
        // memcpy, because fields follow each other without padding and the cursor may stand at an
        // address not aligned for T.
        std::memcpy(m_at, &v, sizeof v);
        m_at += sizeof v;
    }

  private:
    uint8_t* m_at;
};

// The fields before the member count, which closes the record's fixed part.
constexpr int32_t kFixedFields = kInstanceRecordFixed - 4;

// Flags the state never carries: on a layer, in the collision tree.
constexpr uint32_t kUnsavedFlags = INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_IN_COLLISION_TREE;

} // namespace

// Reserve may leave too little room, or the buffer may be of another kind, so the fit is tested
// again before the direct path is taken; otherwise the buffer's own WriteBytes handles the bytes.
// The sum is taken in 64 bits so that a position near the int32 limit cannot wrap.
void StateOut::GrowAndWrite(const void* bytes, int32_t n)
{
    Reserve(n);
    IBuffer* b = m_buffer;
    if (b->kind == BUFFER_GROW && b->position >= 0 && int64_t(b->position) + n <= b->size) {
        Bytes(bytes, n);
        return;
    }
    b->WriteBytes(bytes, 1, n);
}

// The instance list is kept by pointer, not copied, so it must stay valid while the state is
// written. With a count of 0 there is no mapping and references go out as plain ids.
RollbackStateWriter::RollbackStateWriter(CInstance* const* instances, int32_t count)
    : m_identities(8), m_positions(8), m_instances(instances), m_instanceCount(count), m_mapped(count > 0)
{
}

// Starts a new state without wiping the table of RefIDs. An entry holds base + RefID + 1, so
// raising the base by the number of ids given out makes old entries stale at once. With base 0 and
// three things written the entries are 1, 2 and 3; the next base is 3, and the first new entry is
// 4.
void RollbackStateWriter::Begin(CInstance* const* instances, int32_t count)
{
    m_instances = instances;
    m_instanceCount = count;
    m_mapped = count > 0;
    m_positioned = false;
    if (m_identities.Used() > 0) m_identities.Clear();
    // Entries of earlier states fall at or below the new base.
    if (m_refBase > 0x7FFFFFFFu - static_cast<uint32_t>(m_nextRefId)) {
        // Once the base would pass 0x7FFFFFFF, the entries are zeroed and counting starts over;
        // without the fill, old entries would lie above base 0 and pass for things of this state.
        // The limit also keeps base + RefID + 1 within 32 unsigned bits.
        std::fill(m_byTableIndex.begin(), m_byTableIndex.end(), 0u);
        m_refBase = 0;
    } else {
        m_refBase += static_cast<uint32_t>(m_nextRefId);
    }
    // Reset only after the base has been raised by the old count.
    m_nextRefId = 0;
    m_stack.clear();
    m_members.clear();
}

// The id to position map is built at the first lookup of a state, so a state without references
// never pays for it. Null list entries are skipped but still count as positions. Null is returned
// for an id not in the list.
const int32_t* RollbackStateWriter::PositionOf(int32_t id)
{
    if (!m_positioned) {
        m_positioned = true;
        if (m_positions.Capacity() < m_instanceCount * 2)
            m_positions = IntHashMap<int32_t>(m_instanceCount * 2);
        else if (m_positions.Used() > 0)
            m_positions.Clear();
        for (int32_t i = 0; i < m_instanceCount; ++i)
            if (m_instances[i]) m_positions.Insert(m_instances[i]->id, i);
    }
    return m_positions.Find(id);
}

bool RollbackStateWriter::WriteInstance(IBuffer* buffer, CInstance* inst)
{
    StateOut out(buffer);
    // A dirty box is brought up to date first, since both the flags word and the four box edges
    // are copied below.
    if (inst->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) inst->EnsureBoundingBox(false);
    const CPathAndTimeline* p = inst->path_state;
    // The path block counts only when there is path state, and the member count is left out
    // because WriteMembers writes it. The Put calls below must add up to exactly this size.
    const int32_t size = kFixedFields + (p ? kPathBlockBytes : 0);
    uint8_t spare[kFixedFields + kPathBlockBytes];
    uint8_t* claimed = out.Claim(size);
    FieldCursor f(claimed ? claimed : spare);
    f.Put<uint32_t>(inst->instanceFlags & ~kUnsavedFlags);
    f.Put<int32_t>(inst->objectIndex);
    f.Put<int32_t>(inst->sprite_index);
    // The order of these lists is the byte order of the record, so moving a field changes the
    // format.
    for (float v : {inst->sequence_head_position, inst->sequence_head_position_previous,
                    inst->sequence_head_direction, inst->image_index, inst->image_speed, inst->image_xscale,
                    inst->image_yscale, inst->image_angle, inst->image_alpha})
        f.Put<float>(v);
    f.Put<uint32_t>(inst->image_blend);
    f.Put<int32_t>(inst->mask_index);
    for (float v :
         {inst->depth, inst->x, inst->y, inst->xstart, inst->ystart, inst->xprevious, inst->yprevious,
          inst->direction, inst->speed, inst->friction, inst->gravity_direction, inst->gravity, inst->hspeed,
          inst->vspeed, inst->bbox_left, inst->bbox_right, inst->bbox_top, inst->bbox_bottom})
        f.Put<float>(v);
    f.Put<int32_t>((inst->instanceFlags & INSTANCE_FLAG_PERSISTENT) ? 1 : 0);
    for (int32_t a : inst->alarm)
        f.Put<int32_t>(a);
    // This word tells whether the path block follows, and must agree with the size claimed above.
    f.Put<int32_t>(p ? 1 : 0);
    if (p) {
        f.Put<int32_t>(p->path_index);
        for (float v :
             {p->path_position, p->path_positionprevious, p->path_speed, p->path_scale, p->path_orientation})
            f.Put<float>(v);
        f.Put<int32_t>(p->path_endaction);
        f.Put<float>(p->path_origin_x);
        f.Put<float>(p->path_origin_y);
        f.Put<int32_t>(p->timeline_index);
        for (float v : {p->timeline_position_previous, p->timeline_position, p->timeline_speed})
            f.Put<float>(v);
    }
    f.Put<int16_t>(static_cast<int16_t>(inst->mouse_over_state));
    f.Put<float>(inst->image_count_seen);
    if (!claimed) out.Bytes(spare, size);
    // Set while members are written, so that Emit can tell a reference to this very instance and
    // write -1 instead of its id.
    m_self = inst;
    WriteMembers(out, inst);
    Drain(out);
    m_self = nullptr;
    return true;
}

// Writes one value with the RefIDs of the current state, without starting a new one. Given an
// instance, object values that name it go out as -1.
bool RollbackStateWriter::WriteValue(IBuffer* buffer, CInstance* inst, const RValue* value)
{
    StateOut out(buffer);
    m_self = inst;
    Emit(out, value);
    Drain(out);
    m_self = nullptr;
    return true;
}

// Runs the top frame one step at a time. What Emit pushes lies above the current frame and is
// finished before it goes on, so contents directly follow their head in the bytes.
void RollbackStateWriter::Drain(StateOut& out)
{
    while (!m_stack.empty()) {
        Frame& top = m_stack.back();
        switch (top.step) {
        case Step::Elements:
            if (top.next < top.end) {
                const RValue* item = top.array->items + top.next++;
                Emit(out, item); // may push: `top` is not used after this
            } else {
                m_stack.pop_back();
            }
            break;
        case Step::Members:
            if (top.next < top.end) {
                // Copied out, since writing the value may append a nested object's members to
                // m_members and move its storage.
                const Member m = m_members[top.next++];
                WriteName(out, m.id);
                Emit(out, m.value);
            } else {
                // Lists opened deeper have already been cut off by now, so this one is the tail of
                // m_members and shrinking to its begin removes just its own entries.
                out.PatchS32(top.countAt, top.end - top.begin);
                m_members.resize(static_cast<size_t>(top.begin));
                m_stack.pop_back();
            }
            break;
        case Step::Value: {
            const RValue* v = top.value;
            // Popped before Emit, which may push contents of its own; a later pop would remove
            // those instead.
            m_stack.pop_back();
            Emit(out, v);
            break;
        }
        case Step::MethodMembers: {
            VVObjectBase* method = top.object;
            m_stack.pop_back();
            WriteMembers(out, method);
            break;
        }
        }
    }
}

// Names are cached in a table with one place per id modulo its size; ids that share a place
// replace each other. The unsigned cast keeps a negative id inside the table. An id without a name
// goes out as a lone zero byte.
void RollbackStateWriter::WriteName(StateOut& out, int32_t id)
{
    CachedName& c = m_names[static_cast<uint32_t>(id) % kCachedNames];
    if (c.id != id || !c.text) {
        c.id = id;
        c.text = Code_Variable_GetName(id);
        if (!c.text) c.text = "";
        c.size = static_cast<int32_t>(std::strlen(c.text)) + 1;
    }
    out.Bytes(c.text, c.size);
}

// Unset members are dropped and the rest sorted by id, so the bytes do not depend on the order
// ForEachMember visits them. The list is appended to m_members, behind those of enclosing objects
// still being written.
void RollbackStateWriter::WriteMembers(StateOut& out, VVObjectBase* object)
{
    const auto begin = static_cast<int32_t>(m_members.size());
    object->ForEachMember([&](int32_t id, const RValue* cell) {
        if (RValue_Kind(cell) != RV_UNSET) m_members.push_back(Member{id, cell});
    });
    const auto end = static_cast<int32_t>(m_members.size());
    // Slot ids are unique within one object, so any sort is the stable one.
    std::sort(m_members.begin() + begin, m_members.end(),
              [](const Member& a, const Member& b) { return a.id < b.id; });
    // Members that hold no array or object (most) are written here and now:
    // nothing of theirs goes on the stack.
    bool plain = true;
    // Only arrays and objects can make Emit push frames or grow m_members; a single one sends the
    // whole list through the stack.
    for (int32_t k = begin; plain && k < end; ++k) {
        const uint32_t kind = RValue_Kind(m_members[static_cast<size_t>(k)].value);
        plain = kind != RV_ARRAY && kind != RV_OBJECT;
    }
    if (plain) {
        out.S32(end - begin);
        for (int32_t k = begin; k < end; ++k) {
            const Member m = m_members[static_cast<size_t>(k)];
            WriteName(out, m.id);
            Emit(out, m.value);
        }
        m_members.resize(static_cast<size_t>(begin));
        return;
    }
    // The count's place is remembered and filled in by Drain once the members are out.
    const int32_t countAt = out.Position();
    out.S32(0);
    m_stack.push_back(Frame{Step::Members, object, nullptr, begin, end, begin, countAt});
}

// Returns true when the thing was written before in this state, and the caller must then write no
// contents. A new thing is entered before its contents go out, so a cycle back to it ends in a
// reference.
bool RollbackStateWriter::WriteReferenceHeader(StateOut& out, const VVObjectBase* identity)
{
    // Registered things are numbered by their place in the object table
    // (things made together lie together); others through the hash map.
    const int32_t index = identity->tableIndex;
    uint32_t* slot = nullptr;
    if (index >= 0) {
        // The table grew since the last state: new entries are 0, not written.
        if (m_byTableIndex.size() < static_cast<size_t>(ObjectTable_Capacity()))
            m_byTableIndex.resize(static_cast<size_t>(ObjectTable_Capacity()), 0u);
        if (static_cast<size_t>(index) < m_byTableIndex.size())
            slot = &m_byTableIndex[static_cast<size_t>(index)];
    }
    if (slot ? *slot > m_refBase : false) {
        out.U8(REF_EXISTING);
        // Undoes the stored offset: with base 3, an entry of 5 is RefID 1.
        out.S32(static_cast<int32_t>(*slot - m_refBase - 1));
        return true;
    }
    const int32_t* known = slot ? nullptr : m_identities.Find(identity);
    if (known) {
        out.U8(REF_EXISTING);
        out.S32(*known);
        return true;
    }
    out.U8(REF_NEW);
    out.S32(m_nextRefId);
    if (slot)
        *slot = m_refBase + static_cast<uint32_t>(m_nextRefId) + 1;
    else
        m_identities.Insert(identity, m_nextRefId);
    ++m_nextRefId;
    return false;
}

// Decides before any byte is written, so a refused value leaves no half-written head.
// functionIndex is set only for methods; a null object passes, being written as a null mark.
bool RollbackStateWriter::Encodable(const RValue* value, int32_t* functionIndex) const
{
    switch (RValue_Kind(value)) {
    case RV_NUMBER:
    case RV_BOOL:
    case RV_STRING:
    case RV_ARRAY:
    case RV_PTR:
    case RV_INT64:
    case RV_UNDEFINED:
    case RV_NULL:
    case RV_INT32:
    case RV_REF:
        return true;
    case RV_OBJECT: {
        const VVObjectBase* o = value->obj;
        if (!o) return true;
        switch (o->OBJECT_KIND) {
        case OBJKIND_STRUCT:
        case OBJKIND_INSTANCE:
            return true;
        case OBJKIND_METHOD:
            // A method is made again from its function's index.
            *functionIndex = Method_GetFunctionIndex(o);
            return *functionIndex >= 0;
        case OBJKIND_ANIMCURVE:
        case OBJKIND_ANIMCURVE_CHANNEL:
        case OBJKIND_ANIMCURVE_POINT:
            // Made again by the sequence subsystem, when there is one.
            return SequenceService_HasCurves();
        default:
            return false;
        }
    }
    default:
        return false;
    }
}

// Writes a value's head, and its whole content if it is plain; contents of arrays, structs and
// methods are left to Drain. Cases are chosen by RValue_Kind, but the kind word goes out as
// stored.
void RollbackStateWriter::Emit(StateOut& out, const RValue* value)
{
    int32_t functionIndex = -1;
    if (!Encodable(value, &functionIndex)) {
        Runtime_ReportError("Can't serialize RValue with kind=%d (%s).", static_cast<int32_t>(value->kind),
                            RValue_KindName(value));
        // An undefined takes the refused value's place, so the element or member count around it
        // still holds.
        out.U32(RV_UNDEFINED);
        return;
    }
    const uint32_t kind = RValue_Kind(value);
    if (kind == RV_REF) {
        const int32_t id = RValue_RefIndex(value);
        if (!m_mapped) {
            out.U32(value->kind);
            out.S32(id);
        } else if (const int32_t* position = PositionOf(id)) {
            out.U32(value->kind);
            out.S32(*position);
        } else {
            // Not a saved instance: it comes back undefined.
            out.U32(RV_UNDEFINED);
        }
        return;
    }
    if (kind == RV_NUMBER || kind == RV_BOOL) {
        // The kind word and the number in one write.
        uint8_t record[12];
        std::memcpy(record, &value->kind, 4);
        std::memcpy(record + 4, &value->val, 8);
        out.Bytes(record, sizeof record);
        return;
    }
    out.U32(value->kind);
    switch (kind) {
    case RV_PTR:
    case RV_INT64:
        out.U64(static_cast<uint64_t>(value->v64));
        break;
    case RV_INT32:
        out.S32(value->v32);
        break;
    case RV_STRING:
        out.String(value->str ? value->str->m_text : "");
        break;
    case RV_ARRAY: {
        const ArrayRecord* record = value->arr;
        if (!record) {
            // A null array becomes an anonymous one of length 0 and uses up no RefID.
            out.U8(REF_ANONYMOUS);
            out.S32(0);
            break;
        }
        // The owner stands for the array's identity, so values sharing one owner share one RefID.
        if (WriteReferenceHeader(out, record->owner)) break;
        out.S32(record->length);
        m_stack.push_back(Frame{Step::Elements, nullptr, record, 0, record->length, 0, 0});
        break;
    }
    case RV_OBJECT: {
        VVObjectBase* o = value->obj;
        out.S32(o ? 0 : 1);
        if (!o) break;
        out.S32(o->OBJECT_KIND);
        if (o->OBJECT_KIND == OBJKIND_INSTANCE) {
            auto* inst = static_cast<CInstance*>(o);
            // Another instance is named by id and object index, with no RefID and no contents, so
            // the walk never runs on into its members. The id is written even when there is an
            // instance list.
            out.S32(inst == m_self ? -1 : inst->id);
            out.S32(inst->objectIndex);
            break;
        }
        if (WriteReferenceHeader(out, o)) break;
        if (o->OBJECT_KIND == OBJKIND_METHOD) {
            const auto* m = static_cast<const CScriptRef*>(o);
            const bool hasSelf = RValue_Kind(&m->boundSelf) != RV_UNSET;
            out.S32(functionIndex);
            out.S32(hasSelf ? 1 : 0);
            // The members follow the bound self.
            m_stack.push_back(Frame{Step::MethodMembers, o, nullptr, 0, 0, 0, 0});
            // The stack is last in, first out: pushed second, the bound self is written first.
            if (hasSelf) m_stack.push_back(Frame{Step::Value, nullptr, nullptr, 0, 0, 0, 0, &m->boundSelf});
            break;
        }
        // A curve kind's own part goes between the reference header and the members; a plain
        // struct has none.
        switch (o->OBJECT_KIND) {
        case OBJKIND_ANIMCURVE: WriteCurve(out, o); break;
        case OBJKIND_ANIMCURVE_CHANNEL: WriteCurveChannel(out, o); break;
        case OBJKIND_ANIMCURVE_POINT: WriteCurvePoint(out, o); break;
        default: break;
        }
        WriteMembers(out, o);
        break;
    }
    default:
        break; // undefined, null: the kind says it all
    }
}

// The channel count stands before the data file flag in the bytes but is known only after the
// channels are written, so its place is kept and patched.
void RollbackStateWriter::WriteCurve(StateOut& out, VVObjectBase* curve)
{
    AnimCurveRecord record;
    SequenceService_Get().readCurve(curve, &record);
    out.String(record.name);
    const int32_t countAt = out.Position();
    out.S32(0);
    out.S32(record.fromDataFile ? 1 : 0);
    WriteCurveParts(out, curve, record.channelCount, countAt, &RollbackStateWriter::WriteCurveChannel);
}

void RollbackStateWriter::WriteCurveChannel(StateOut& out, VVObjectBase* channel)
{
    AnimCurveChannelRecord record;
    SequenceService_Get().readCurveChannel(channel, &record);
    out.String(record.name);
    out.S32(record.type);
    out.S32(record.iterations);
    const int32_t countAt = out.Position();
    out.S32(0);
    WriteCurveParts(out, channel, record.pointCount, countAt, &RollbackStateWriter::WriteCurvePoint);
}

// Writes the parts that exist and patches in how many there were: with a count of 3 and the second
// part null, 2 is stored. Parts go out bare, without kind, RefID or members. Plain recursion is
// enough here, since it only goes from curve to channel to point.
void RollbackStateWriter::WriteCurveParts(StateOut& out, VVObjectBase* owner, int32_t count, int32_t countAt,
                                          void (RollbackStateWriter::*write)(StateOut&, VVObjectBase*))
{
    int32_t written = 0;
    for (int32_t i = 0; i < count; ++i)
        if (VVObjectBase* part = SequenceService_Get().curvePart(owner, i)) {
            (this->*write)(out, part);
            ++written;
        }
    out.PatchS32(countAt, written);
}

// No count precedes the values, so the number in the record is part of the format.
void RollbackStateWriter::WriteCurvePoint(StateOut& out, VVObjectBase* point)
{
    AnimCurvePointRecord record;
    SequenceService_Get().readCurvePoint(point, &record);
    for (float v : record.values)
        out.F32(v);
}

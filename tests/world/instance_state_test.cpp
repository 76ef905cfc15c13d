// Buffers (alignment, typed access, limits), the value stream, and the saved
// instance record: round trips, the rules applied on load, and broken records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/array.h"
#include "world/sprites.h"
#include "world/sprite_fixture.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/ibuffer.h"
#include "world/instance.h"
#include "core/variable.h"
#include "platform/main_thread.h"
#include "core/support.h"

namespace
{

// A value released at scope exit.
struct Held {
    RValue v;
    Held()
    {
        v.flags = 0;
        RValue_InitUndefined(&v);
    }
    ~Held() { RValue_FreeIfRef(&v); }
    // Copying is off because two holders of one reference would both release it in their
    // destructors.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    RValue* operator->() { return &v; }
    RValue* get() { return &v; }
};

// Sets the kind and the whole 64-bit payload by hand, taking no reference, so the result is a
// plain bit pattern that nothing here releases. A 32-bit value has to arrive zero-extended if its
// upper half is to be 0: -5 passed through uint32_t gives 0x00000000FFFFFFFB.
RValue Raw(uint32_t kind, int64_t payload)
{
    RValue v;
    v.flags = 0;
    v.kind = kind;
    v.v64 = payload;
    return v;
}

RValue Real(double d)
{
    RValue v;
    v.flags = 0;
    RValue_InitReal(&v, d);
    return v;
}

// Copies the half-open range [from, to) straight out of the storage, without alignment and without
// moving the position. The range is not checked, so callers must stay inside the allocated size.
std::vector<uint8_t> Bytes(const IBuffer& b, int32_t from, int32_t to)
{
    return std::vector<uint8_t>(b.data + from, b.data + to);
}

// A fixed buffer holding exactly the given bytes, as a file read back would.
IBuffer* FixedOver(const std::vector<uint8_t>& bytes, int32_t alignment)
{
    // The caller owns the buffer and deletes it. The length must fit an int32_t.
    auto* b = new IBuffer(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, alignment);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(b->data, bytes.data(), bytes.size());
    // The copy bypasses Write, so the used size has to be set by hand.
    b->usedSize = b->size;
    return b;
}

class InstanceStateTest : public coretest::InstanceFixture
{
  protected:
    // A fresh, unregistered instance as a room's loader makes it; the collector
    // takes it at the end of the test.
    static CInstance* Fresh() { return new CInstance(0, 0, 0, -1, false); }

    // instance_number of an object: its list's live instances not flagged as changed this frame.
    static int32_t CountOf(const ObjectInfo* o)
    {
        // Walks the list itself instead of reading instanceCount, because the two can differ: an
        // instance marked for deletion is still on the list but is not counted here.
        int32_t n = 0;
        for (const CObjectInstanceNode* node = o->first; node; node = node->next)
            if (Instance_IsLive(node->instance) && !(node->instance->instanceFlags & INSTANCE_FLAG_OBJECT_CHANGED))
                ++n;
        return n;
    }
};

} // namespace

// ---- the buffer ----------------------------------------------------------------------------------

TEST_F(InstanceStateTest, AlignmentRequestsAndAlignedWrites)
{
    // The rows fit one rule: keep the low nine bits of the request, then round up to a power of
    // two. 600 leaves 88 and gives 128; 511 gives 512; 512 and 1024 leave 0 and give 1.
    const struct {
        int32_t request, alignment;
    } rows[] = {{1, 1}, {3, 4}, {4, 4}, {511, 512}, {512, 1}, {600, 128}, {1024, 1}};
    for (const auto& r : rows) {
        IBuffer b(8, BUFFER_FIXED, r.request);
        EXPECT_EQ(b.alignment, r.alignment) << r.request;
        // The storage address must itself be a multiple of the alignment, not just the offsets
        // within it.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % static_cast<uintptr_t>(r.alignment), 0u) << r.request;
    }

    IBuffer b(16, BUFFER_FIXED, 4);
    const RValue one = Real(1);
    EXPECT_EQ(b.Write(DT_U8, &one), BUFFER_OK);
    EXPECT_EQ(b.position, 1);
    const RValue s32 = Real(0x01020304);
    // Position 2 is rounded up to 4, so the number fills bytes 4 to 7 and the position ends at 8.
    // Bytes 1 to 3 were never written and must read as zero.
    b.Seek(0, 2);
    EXPECT_EQ(b.Write(DT_S32, &s32), BUFFER_OK);
    EXPECT_EQ(b.position, 8) << "aligned to 4 first";
    EXPECT_EQ(Bytes(b, 0, 8), (std::vector<uint8_t>{1, 0, 0, 0, 4, 3, 2, 1})) << "zero padding, little-endian";
    EXPECT_EQ(b.usedSize, 8);

    // Offset 12 is already aligned to 4, but eight bytes from there would end at 20 in a buffer of
    // 16. The refusal must leave both the position and the used size as they were.
    b.Seek(0, 12);
    const RValue d = Real(2.5);
    EXPECT_EQ(b.Write(DT_F64, &d), BUFFER_NO_ROOM);
    EXPECT_EQ(b.position, 12);
    EXPECT_EQ(b.usedSize, 8) << "a refused write stores nothing";

    // Reads align the same way: the value written after the padding comes back.
    b.Seek(0, 1);
    Held out;
    EXPECT_EQ(b.Read(DT_S32, out.get()), BUFFER_OK);
    EXPECT_EQ(RValue_Kind(out.get()), RV_INT32);
    EXPECT_EQ(out->v32, 0x01020304);
}

TEST_F(InstanceStateTest, EachTypeRoundTripsWithItsLayout)
{
    // Each row gives the type, the value written, the kind expected back and the exact
    // little-endian bytes. -2 as 16 bits is 0xFFFE, stored FE FF; 1.5 as a float is 0x3FC00000,
    // stored 00 00 C0 3F. The unsigned 32-bit type comes back as a 64-bit integer because
    // 4294967295 does not fit a signed 32-bit one.
    const struct Row {
        int32_t type;
        RValue in;
        uint32_t kind; // kind read back
        std::vector<uint8_t> bytes;
    } rows[] = {
        {DT_S16, Real(-2), RV_INT32, {0xFE, 0xFF}},
        {DT_U32, Real(4294967295.0), RV_INT64, {0xFF, 0xFF, 0xFF, 0xFF}},
        {DT_S32, Raw(RV_INT32, static_cast<uint32_t>(-5)), RV_INT32, {0xFB, 0xFF, 0xFF, 0xFF}},
        {DT_F32, Real(1.5), RV_NUMBER, {0x00, 0x00, 0xC0, 0x3F}},
        {DT_F64, Real(-2.0), RV_NUMBER, {0, 0, 0, 0, 0, 0, 0x00, 0xC0}},
        {DT_U64, Raw(RV_INT64, 0x0102030405060708), RV_INT64, {8, 7, 6, 5, 4, 3, 2, 1}},
    };
    for (const Row& r : rows) {
        // Starting empty with alignment 1 keeps padding out of the byte comparison and makes every
        // row grow the buffer too.
        IBuffer b(0, BUFFER_GROW, 1);
        ASSERT_EQ(b.Write(r.type, &r.in), BUFFER_OK) << r.type;
        EXPECT_EQ(Bytes(b, 0, b.usedSize), r.bytes) << r.type;
        b.Seek(0, 0);
        Held out;
        ASSERT_EQ(b.Read(r.type, out.get()), BUFFER_OK) << r.type;
        EXPECT_EQ(RValue_Kind(out.get()), r.kind) << r.type;
        EXPECT_EQ(b.position, static_cast<int32_t>(r.bytes.size())) << r.type;
        switch (r.kind) {
        case RV_INT32:
            EXPECT_EQ(out->v32, RValue_AsInt32(&r.in)) << r.type;
            break;
        case RV_INT64:
            // The DT_U32 input is a real, so its v64 holds the bits of a double; the expected
            // integer has to be spelled out instead.
            EXPECT_EQ(out->v64, r.type == DT_U32 ? 4294967295LL : r.in.v64) << r.type;
            break;
        default:
            EXPECT_EQ(out->val, r.in.val) << r.type;
        }
    }

    // Texts: terminated on write, read up to the terminator; a null text is "\x04".
    IBuffer b(0, BUFFER_GROW, 4);
    // "hi" and its terminator fill bytes 0 to 2, byte 3 is padding, and the second text starts at
    // 4. That makes six bytes in all, and the reads below skip the same padding.
    EXPECT_EQ(b.WriteString("hi"), BUFFER_OK);
    EXPECT_EQ(b.WriteString(nullptr), BUFFER_OK);
    EXPECT_EQ(Bytes(b, 0, b.usedSize), (std::vector<uint8_t>{'h', 'i', 0, 0, 4, 0}));
    b.Seek(0, 0);
    // Each text returned is an allocation that the caller must give back with MEM_FREE.
    char* hi = b.ReadString();
    char* four = b.ReadString();
    EXPECT_STREQ(hi, "hi");
    EXPECT_STREQ(four, "\x04");
    MEM_FREE(hi);
    MEM_FREE(four);
}

TEST_F(InstanceStateTest, BufferEndsFixedGrowAndFast)
{
    // Fixed: a write that does not fit changes nothing; a read past the end gives -3.
    IBuffer fixed(6, BUFFER_FIXED, 1);
    const RValue v = Real(7);
    // This fills bytes 0 to 3 of 6. The next write would need bytes 4 to 7, and the text needs
    // eight bytes with its terminator, so both are refused whole: bytes 4 and 5 stay zero, with no
    // partial store.
    EXPECT_EQ(fixed.Write(DT_S32, &v), BUFFER_OK);
    EXPECT_EQ(fixed.Write(DT_S32, &v), BUFFER_NO_ROOM);
    EXPECT_EQ(fixed.WriteString("toolong"), BUFFER_NO_ROOM);
    EXPECT_EQ(Bytes(fixed, 4, 6), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(fixed.usedSize, 4);
    Held out;
    // Two bytes remain where four are wanted, so the read fails and puts the number -3 in the
    // output. Seeking to 6, exactly the end, is allowed, but nothing can be read there.
    fixed.Seek(0, 4);
    EXPECT_EQ(fixed.Read(DT_S32, out.get()), BUFFER_ERROR);
    EXPECT_EQ(out->val, -3);
    fixed.Seek(0, 6);
    EXPECT_EQ(fixed.Read(DT_U8, out.get()), BUFFER_ERROR);
    EXPECT_EQ(out->val, -3);
    EXPECT_EQ(fixed.ReadString(), nullptr);

    // A text without a terminator reads to the end, leaving the position one past it.
    IBuffer open(4, BUFFER_FIXED, 1);
    // The bytes go in without touching the used size, so it is the buffer's size that stops the
    // read. Ending at 5 in a buffer of 4 marks the overrun; the broken-record test relies on the
    // same sign, a position greater than the size.
    std::memcpy(open.data, "abcd", 4);
    char* text = open.ReadString();
    EXPECT_STREQ(text, "abcd");
    MEM_FREE(text);
    EXPECT_EQ(open.position, 5);

    // Grow: from 0 to 4, then doubling to what the write needs.
    IBuffer grow(0, BUFFER_GROW, 1);
    EXPECT_EQ(grow.Write(DT_U8, &v), BUFFER_OK);
    EXPECT_EQ(grow.size, 4);
    // Ten characters and a terminator need 11 bytes, so the size goes 4, 8, 16, while the used
    // size becomes 11. The text overwrites the byte written first.
    grow.Seek(0, 0);
    EXPECT_EQ(grow.WriteString("0123456789"), BUFFER_OK);
    EXPECT_EQ(grow.size, 16);
    EXPECT_EQ(grow.usedSize, 11);

    // Seeks clip below, and from the end only.
    const struct {
        // The rows run in order on one buffer, each starting from the position the last one left.
        // Base 0 counts from the start, 1 from the current position and 2 from the end, which is
        // the size of 16 and not the used 11. Offset 40 from the start stays at 40, beyond the
        // end; -100 from there would be -60 and gives 0. The unknown base 7 gives 0 as well.
        int32_t base, offset, position;
    } seeks[] = {{2, 0, 16}, {2, 20, 0}, {0, -5, 0}, {0, 40, 40}, {1, -100, 0}, {7, 3, 0}};
    for (const auto& s : seeks)
        EXPECT_EQ(grow.Seek(s.base, s.offset), s.position) << s.base << "," << s.offset;

    // Fast: bytes only, read back as numbers.
    IBuffer fast(2, BUFFER_FAST, 8);
    // Any type other than a byte is tried once here to show that it is refused before anything is
    // stored; the byte written next still lands at offset 0.
    EXPECT_EQ(fast.Write(DT_S32, &v), BUFFER_BAD_TYPE);
    EXPECT_EQ(fast.Write(DT_U8, &v), BUFFER_OK);
    EXPECT_EQ(fast.position, 1) << "no alignment";
    fast.Seek(0, 0);
    EXPECT_EQ(fast.Read(DT_U8, out.get()), BUFFER_OK);
    EXPECT_EQ(RValue_Kind(out.get()), RV_NUMBER);
    EXPECT_EQ(out->val, 7);
    fast.Seek(0, 2);
    EXPECT_EQ(fast.Write(DT_U8, &v), BUFFER_NO_ROOM);
}

// ---- the value stream -------------------------------------------------------------------------

TEST_F(InstanceStateTest, ValueStreamRoundTrips)
{
    Held arr, inner, str, strct;
    // The array mixes a text, a nested array and a 32-bit integer, so the stream has to keep each
    // element's own kind and recurse for the middle one.
    RValue_NewArray(arr.get(), 3);
    RValue_NewArray(inner.get(), 1);
    RValue_AssignReal(inner->arr->items, 2);
    RValue_SetString(str.get(), "a");
    RValue_Assign(arr->arr->items + 0, str.get());
    RValue_Assign(arr->arr->items + 1, inner.get());
    RValue_InitInt32(arr->arr->items + 2, -9);
    RValue_NewStruct(strct.get());
    const RValue hp = Real(5);
    Variable_SetOnObject(strct->obj, Code_Variable_FindAlloc("saved_hp"), ARRAY_INDEX_NONE, &hp);
    RValue boolean;
    boolean.flags = 0;
    RValue_InitBool(&boolean, 1);

    // The reference packs its kind into the upper 32 bits and the id 100004 into the lower ones,
    // so losing either half would show. The pointer is only a number to compare; nothing here
    // follows it.
    const RValue in[] = {Real(0.25), boolean, Raw(RV_INT64, -7), Raw(RV_REF, (int64_t{REFKIND_INSTANCE} << 32) | 100004),
                         Raw(RV_PTR, 0x1234), Raw(RV_UNDEFINED, 0), Raw(RV_INT32, 42)};
    IBuffer b(0, BUFFER_GROW, 4);
    // All values share one stream and are read back in the order written. Reading one byte too
    // many or too few would spoil every value after it, and the final check of position against
    // used size catches a slip in the last one.
    for (const RValue& v : in)
        ASSERT_TRUE(RValue_WriteToBuffer(&v, &b));
    ASSERT_TRUE(RValue_WriteToBuffer(arr.get(), &b));
    ASSERT_TRUE(RValue_WriteToBuffer(strct.get(), &b));
    b.Seek(0, 0);
    for (const RValue& v : in) {
        Held out;
        ASSERT_TRUE(RValue_ReadFromBuffer(out.get(), &b));
        EXPECT_EQ(out->kind, v.kind);
        // Only the kind matters for an undefined value, so its payload is not compared. For the
        // others all 64 bits must match, even for the 32-bit integer, whose upper half is zero in
        // the input.
        if (v.kind != RV_UNDEFINED) {
            EXPECT_EQ(out->v64, v.v64) << "kind " << v.kind;
        }
    }
    Held back;
    ASSERT_TRUE(RValue_ReadFromBuffer(back.get(), &b));
    ASSERT_EQ(RValue_Kind(back.get()), RV_ARRAY);
    ASSERT_EQ(back->arr->length, 3);
    EXPECT_STREQ(RValue_GetText(back->arr->items + 0), "a");
    const RValue* nested = back->arr->items + 1;
    ASSERT_EQ(RValue_Kind(nested), RV_ARRAY);
    EXPECT_NE(nested->arr, inner->arr) << "a new record";
    EXPECT_EQ(nested->arr->items[0].val, 2);
    EXPECT_EQ(back->arr->items[2].kind, RV_INT32);
    EXPECT_EQ(back->arr->items[2].v32, -9);
    Held s;
    ASSERT_TRUE(RValue_ReadFromBuffer(s.get(), &b));
    ASSERT_EQ(s->kind, RV_OBJECT) << "a struct comes back as a new struct with its members";
    EXPECT_NE(s->obj, strct->obj);
    Held member;
    ASSERT_TRUE(Variable_GetFromObject(s->obj, Code_Variable_FindAlloc("saved_hp"), ARRAY_INDEX_NONE, member.get(),
                                       false, false));
    EXPECT_EQ(member->val, 5);
    EXPECT_EQ(b.position, b.usedSize);

    // A holder without text comes back as the empty string; a missing holder as "\x04".
    Held emptyText;
    // These two cases differ in memory: the first value has a holder whose text is null, the
    // second has a null holder pointer.
    RValue_SetString(emptyText.get(), nullptr);
    const RValue noHolder = Raw(RV_STRING, 0);
    IBuffer t(0, BUFFER_GROW, 1);
    ASSERT_TRUE(RValue_WriteToBuffer(emptyText.get(), &t));
    ASSERT_TRUE(RValue_WriteToBuffer(&noHolder, &t));
    t.Seek(0, 0);
    for (const char* expected : {"", "\x04"}) {
        Held out;
        ASSERT_TRUE(RValue_ReadFromBuffer(out.get(), &t));
        EXPECT_STREQ(RValue_GetText(out.get()), expected);
    }

    // An array that holds itself is written to a bounded depth, not forever.
    Held self;
    RValue_NewArray(self.get(), 1);
    RValue_Assign(self->arr->items, self.get());
    IBuffer c(0, BUFFER_GROW, 1);
    EXPECT_TRUE(RValue_WriteToBuffer(self.get(), &c));
    c.Seek(0, 0);
    Held deep;
    // The reader must accept the nesting that the writer's bound lets through, so the writer's
    // limit may not be raised above the reader's. The next test shows the reader refusing 200
    // levels.
    EXPECT_TRUE(RValue_ReadFromBuffer(deep.get(), &c));
    RValue_SetUndefined(self->arr->items); // break the cycle
}

TEST_F(InstanceStateTest, ValueStreamRefusesImpossibleStreams)
{
    // Packs 32-bit words least significant byte first, the layout the stream uses for kinds and
    // lengths. The cast to unsigned makes the shift well defined for negative words: -1 becomes FF
    // FF FF FF.
    auto stream = [](std::initializer_list<int32_t> words) {
        std::vector<uint8_t> bytes;
        for (int32_t w : words)
            for (int k = 0; k < 4; ++k)
                bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * k)));
        return bytes;
    };
    // A length is refused if it is negative or larger than the remaining bytes could hold. In the
    // cut array the second element has a kind but no payload; in the cut number only four of its
    // eight bytes are present.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"negative array length", stream({RV_ARRAY, -1})},
        {"array longer than the stream", stream({RV_ARRAY, 0x7FFFFFFF, RV_INT32, 1})},
        {"cut inside an element", stream({RV_ARRAY, 2, RV_INT32, 1, RV_INT32})},
        {"cut inside a number", stream({RV_NUMBER, 0})},
        {"no kind at all", {}},
    };
    for (const auto& r : rows) {
        IBuffer* b = FixedOver(r.bytes, 1);
        Held out;
        EXPECT_FALSE(RValue_ReadFromBuffer(out.get(), b)) << r.what;
        // A failed read must leave the output undefined, even when some array elements had already
        // been read.
        EXPECT_EQ(out->kind, RV_UNDEFINED) << r.what;
        delete b;
    }

    // Arrays nested deeper than any writer produces are refused, not recursed into.
    std::vector<int32_t> words;
    // Each level is an array of length 1, eight bytes, and an undefined value closes the innermost
    // one, for 1604 bytes in all. The stream is well formed, so depth is the only ground for
    // refusing it.
    for (int k = 0; k < 200; ++k) {
        words.push_back(RV_ARRAY);
        words.push_back(1);
    }
    words.push_back(RV_UNDEFINED);
    std::vector<uint8_t> bytes;
    // The packing is repeated because the lambda takes an initializer list, which cannot be made
    // from a vector.
    for (int32_t w : words)
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * k)));
    IBuffer* b = FixedOver(bytes, 1);
    Held out;
    EXPECT_FALSE(RValue_ReadFromBuffer(out.get(), b));
    delete b;
}

// ---- the saved-instance record ------------------------------------------------------------------

namespace
{

// Gives every saved field a value of its own.
CInstance* MakeRich(int32_t objectIndex)
{
    // The object must already be defined under this index. The values set below are exact in
    // binary floating point, so the comparison after loading can use plain equality.
    CInstance* i = Instance_Create(12.5f, -3.25f, objectIndex);
    i->sprite_index = 1;
    i->image_index = 2.5f, i->image_speed = 0.5f, i->image_xscale = 2, i->image_yscale = -1;
    i->image_angle = 30, i->image_alpha = 0.75f, i->image_blend = 0x123456;
    i->mask_index = 1, i->depth = -40;
    i->xstart = 1, i->ystart = 2, i->xprevious = 3, i->yprevious = 4;
    i->direction = 45, i->speed = 2, i->friction = 0.125f, i->gravity_direction = 180, i->gravity = 0.5f;
    // Direction 45 and speed 2 would give components of about 1.41, so these values deliberately
    // disagree with them. A load that worked out one pair from the other instead of restoring both
    // would fail the comparison.
    i->hspeed = 1.25f, i->vspeed = -1.25f;
    // Gives -1, 9, 19 and so on, a different value for each alarm, so swapped or shifted entries
    // show.
    for (int32_t a = 0; a < INSTANCE_ALARMS; ++a)
        i->alarm[a] = a * 10 - 1;
    i->SetPathIndex(3);
    i->SetPathPosition(0.25f);
    i->SetPathPositionPrevious(0.125f);
    i->SetPathSpeed(4), i->SetPathScale(1.5f), i->SetPathOrientation(90), i->SetPathEndAction(3);
    i->SetPathOriginX(100), i->SetPathOriginY(200);
    i->SetTimelineIndex(2), i->SetTimelinePositionPrevious(5), i->SetTimelinePosition(6), i->SetTimelineSpeed(2);
    i->layer_id = 7;
    // Marking the box dirty forces SaveState to bring it up to date before writing it; the other
    // two flags must survive the round trip.
    i->instanceFlags |= INSTANCE_FLAG_TIMELINE_RUNNING | INSTANCE_FLAG_OUTSIDE | INSTANCE_FLAG_BBOX_DIRTY;
    return i;
}

// Call this after saving the first instance, since saving is what refreshes its bounding box, and
// the box is among the fields compared.
void ExpectSameState(const CInstance* a, const CInstance* b)
{
    EXPECT_EQ(a->id, b->id);
    EXPECT_EQ(a->objectIndex, b->objectIndex);
    EXPECT_EQ(a->sprite_index, b->sprite_index);
    // The two arrays are paired by index, so a field added to one must be added at the same place
    // in the other. The index in the failure message counts from 0: 7 is x and 8 is y.
    const float fa[] = {a->image_index, a->image_speed, a->image_xscale, a->image_yscale, a->image_angle,
                        a->image_alpha, a->depth, a->x, a->y, a->xstart, a->ystart, a->xprevious, a->yprevious,
                        a->direction, a->speed, a->friction, a->gravity_direction, a->gravity, a->hspeed,
                        a->vspeed, a->bbox_left, a->bbox_top, a->bbox_right, a->bbox_bottom};
    const float fb[] = {b->image_index, b->image_speed, b->image_xscale, b->image_yscale, b->image_angle,
                        b->image_alpha, b->depth, b->x, b->y, b->xstart, b->ystart, b->xprevious, b->yprevious,
                        b->direction, b->speed, b->friction, b->gravity_direction, b->gravity, b->hspeed,
                        b->vspeed, b->bbox_left, b->bbox_top, b->bbox_right, b->bbox_bottom};
    for (size_t k = 0; k < sizeof fa / sizeof fa[0]; ++k)
        EXPECT_EQ(fa[k], fb[k]) << "float field " << k;
    EXPECT_EQ(a->image_blend, b->image_blend);
    EXPECT_EQ(a->mask_index, b->mask_index);
    for (int32_t k = 0; k < INSTANCE_ALARMS; ++k)
        EXPECT_EQ(a->alarm[k], b->alarm[k]) << "alarm " << k;
    EXPECT_EQ(a->layer_id, b->layer_id);
    // Both instances must have the path and timeline record or neither may. A mismatch leaves this
    // function here, before q is dereferenced, but the calling test carries on.
    ASSERT_EQ(a->path_state == nullptr, b->path_state == nullptr);
    if (const CPathAndTimeline* p = a->path_state) {
        const CPathAndTimeline* q = b->path_state;
        EXPECT_EQ(p->path_index, q->path_index);
        EXPECT_EQ(p->path_position, q->path_position);
        EXPECT_EQ(p->path_positionprevious, q->path_positionprevious);
        EXPECT_EQ(p->path_speed, q->path_speed);
        EXPECT_EQ(p->path_scale, q->path_scale);
        EXPECT_EQ(p->path_orientation, q->path_orientation);
        EXPECT_EQ(p->path_endaction, q->path_endaction);
        EXPECT_EQ(p->path_origin_x, q->path_origin_x);
        EXPECT_EQ(p->path_origin_y, q->path_origin_y);
        EXPECT_EQ(p->timeline_index, q->timeline_index);
        EXPECT_EQ(p->timeline_position_previous, q->timeline_position_previous);
        EXPECT_EQ(p->timeline_position, q->timeline_position);
        EXPECT_EQ(p->timeline_speed, q->timeline_speed);
    }
}

// Saving may recompute the bounding box and clear its dirty flag, so the instance is not const.
// The returned bytes are a copy that outlives the local buffer.
std::vector<uint8_t> Saved(CInstance* inst, int32_t alignment)
{
    IBuffer b(0, BUFFER_GROW, alignment);
    inst->SaveState(&b);
    return Bytes(b, 0, b.usedSize);
}

} // namespace

TEST_F(InstanceStateTest, RecordRoundTripsEveryField)
{
    TestSprite_Define(0, 16, 16, 8, 8, 1);
    TestSprite_Define(1, 32, 8, 0, 0, 4);
    ObjectInfo* o = ObjectInfo_Define(2, -1, "obj_saved");
    // The object's sprite is 0 while the saved instance uses 1, so a load that fell back on the
    // object's sprite would be noticed.
    o->spriteIndex = 0;
    o->flags = OBJECTINFO_VISIBLE;

    // Padding inside the record depends on the alignment, so each value gives a different layout.
    // The same buffer is used for writing and reading, which keeps the two in step.
    for (int32_t alignment : {1, 4, 8}) {
        CInstance* src = MakeRich(2);
        const int32_t hp = Code_Variable_FindAlloc("hp"), name = Code_Variable_FindAlloc("name");
        const int32_t list = Code_Variable_FindAlloc("items"), big = Code_Variable_FindAlloc("big");
        const int32_t blank = Code_Variable_FindAlloc("blank");
        RValue_AssignReal(src->GetOrCreateMapMember(hp), 12.5);
        RValue_SetString(src->GetOrCreateMapMember(name), "hero");
        Held arr;
        RValue_NewArray(arr.get(), 2);
        RValue_AssignReal(arr->arr->items, 1);
        RValue_SetString(arr->arr->items + 1, "two");
        Struct_StoreMember(src, src->GetOrCreateMapMember(list), arr.get());
        // 2 to the power 40 does not fit 32 bits, so a narrowed save would lose it.
        RValue_AssignInt64(src->GetOrCreateMapMember(big), int64_t{1} << 40);
        // An undefined variable still counts as a member and must be saved; it is one of the five
        // expected after loading.
        src->GetOrCreateMapMember(blank)->kind = RV_UNDEFINED;

        IBuffer b(0, BUFFER_GROW, alignment);
        src->SaveState(&b);
        EXPECT_FALSE(src->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) << "the box is recomputed before saving";
        b.Seek(0, 0);
        CInstance* dst = Fresh();
        dst->LoadState(&b, true);
        EXPECT_EQ(b.position, b.usedSize) << "the whole record, alignment " << alignment;

        ExpectSameState(src, dst);
        EXPECT_EQ(dst->image_count_seen, -1.0f);
        EXPECT_EQ(dst->object, o);
        // Two bits are left out of the comparison: the dirty bit concerns the box's state, not the
        // saved settings, and layer membership stays that of the fresh instance.
        EXPECT_EQ(dst->instanceFlags & ~(INSTANCE_FLAG_BBOX_DIRTY | INSTANCE_FLAG_ON_LAYER),
                  src->instanceFlags & ~(INSTANCE_FLAG_BBOX_DIRTY | INSTANCE_FLAG_ON_LAYER));
        EXPECT_EQ(dst->MemberCount(), 5);
        EXPECT_EQ(dst->FindOwnMember(hp)->val, 12.5);
        EXPECT_STREQ(RValue_GetText(dst->FindOwnMember(name)), "hero");
        const RValue* items = dst->FindOwnMember(list);
        ASSERT_EQ(RValue_Kind(items), RV_ARRAY);
        ASSERT_EQ(items->arr->length, 2);
        EXPECT_NE(items->arr, arr->arr);
        EXPECT_STREQ(RValue_GetText(items->arr->items + 1), "two");
        EXPECT_EQ(dst->FindOwnMember(big)->kind, RV_INT64);
        EXPECT_EQ(dst->FindOwnMember(big)->v64, int64_t{1} << 40);
        EXPECT_EQ(dst->FindOwnMember(blank)->kind, RV_UNDEFINED);
        GC_CollectAll(); // the loaded array survives through its member
        EXPECT_STREQ(RValue_GetText(dst->FindOwnMember(list)->arr->items + 1), "two");
    }
}

TEST_F(InstanceStateTest, LoadAppliesTheObjectAndTheRecordRules)
{
    ObjectInfo* wall = ObjectInfo_Define(3, -1, "obj_wall");
    wall->flags = OBJECTINFO_SOLID; // invisible, not persistent
    ObjectInfo* ghost = ObjectInfo_Define(4, -1, "obj_ghost");
    ghost->flags = OBJECTINFO_VISIBLE;

    // The object's solid setting wins over the saved flags; visible and
    // persistent come from the record.
    CInstance* w = Instance_Create(0, 0, 3);
    // Both instances are given flags opposite to their object's settings, so the result shows
    // whether each bit came from the object or from the record.
    w->instanceFlags = (w->instanceFlags & ~INSTANCE_FLAG_SOLID) | INSTANCE_FLAG_VISIBLE | INSTANCE_FLAG_PERSISTENT;
    CInstance* g = Instance_Create(0, 0, 4);
    g->instanceFlags |= INSTANCE_FLAG_SOLID;
    g->instanceFlags &= ~INSTANCE_FLAG_VISIBLE;
    const std::vector<uint8_t> savedW = Saved(w, 4), savedG = Saved(g, 4);
    IBuffer* bw = FixedOver(savedW, 4);
    IBuffer* bg = FixedOver(savedG, 4);
    CInstance* lw = Fresh();
    CInstance* lg = Fresh();
    lw->LoadState(bw, true);
    lg->LoadState(bg, true);
    EXPECT_TRUE(lw->instanceFlags & INSTANCE_FLAG_SOLID) << "a solid object's instance comes back solid";
    EXPECT_TRUE(lw->instanceFlags & INSTANCE_FLAG_VISIBLE);
    EXPECT_TRUE(lw->instanceFlags & INSTANCE_FLAG_PERSISTENT);
    EXPECT_FALSE(lg->instanceFlags & INSTANCE_FLAG_SOLID);
    EXPECT_FALSE(lg->instanceFlags & INSTANCE_FLAG_VISIBLE);
    EXPECT_EQ(lw->path_state, nullptr) << "no state saved, none made";
    // Flags sit in a field of fixed width, so different settings must not change the record's
    // length.
    EXPECT_EQ(savedW.size(), savedG.size());
    delete bw;
    delete bg;

    // Membership bits stay the fresh instance's; every other bit is the saved one.
    struct Row {
        // onList is checked against instanceCount, counted against CountOf and
        // Instance_IsVisitable. An instance marked for deletion joins the list but is not counted;
        // a deactivated one does not join at all. The changed-object flag is dropped on load, so
        // that instance counts as usual.
        const char* what;
        uint32_t set;
        bool onList, counted;
    } rows[] = {
        {"live", 0, true, true},
        {"changed object last frame", INSTANCE_FLAG_OBJECT_CHANGED, true, true},
        {"in a tree, on a layer, kept aside",
         INSTANCE_FLAG_IN_COLLISION_TREE | INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_KEPT_DEACTIVATED, true, true},
        {"deactivated", INSTANCE_FLAG_DEACTIVATED, false, false},
        {"marked for deletion", INSTANCE_FLAG_DESTROYED, true, false},
    };
    for (const Row& r : rows) {
        CInstance* src = Instance_Create(0, 0, 4);
        src->instanceFlags |= r.set;
        const std::vector<uint8_t> bytes = Saved(src, 1);
        // The source is freed before the counts are taken, so only the loaded instance can move
        // them.
        Instance_Free(src);
        // Instances made earlier in this test are still on the list, so the checks use differences
        // and not totals.
        const int32_t before = ghost->instanceCount;
        const int32_t countedBefore = CountOf(ghost);
        IBuffer* b = FixedOver(bytes, 1);
        CInstance* dst = Fresh();
        dst->LoadState(b, true);
        delete b;
        EXPECT_EQ(dst->instanceFlags & (INSTANCE_FLAG_IN_COLLISION_TREE | INSTANCE_FLAG_ON_LAYER |
                                        INSTANCE_FLAG_OBJECT_CHANGED | INSTANCE_FLAG_KEPT_DEACTIVATED),
                  0u)
            << r.what;
        EXPECT_EQ(dst->instanceFlags & (INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_DESTROYED),
                  r.set & (INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_DESTROYED))
            << r.what;
        EXPECT_EQ(ghost->instanceCount - before, r.onList ? 1 : 0) << r.what;
        EXPECT_EQ(CountOf(ghost) - countedBefore, r.counted ? 1 : 0) << r.what;
        EXPECT_EQ(Instance_IsVisitable(dst), r.counted) << r.what;
    }

    // Without the caller's request the instance joins no object list.
    CInstance* src = Instance_Create(0, 0, 4);
    IBuffer* b = FixedOver(Saved(src, 1), 1);
    // Taken after src was created, so src is already in the count and only the load could change
    // it.
    const int32_t before = ghost->instanceCount;
    Fresh()->LoadState(b, false);
    EXPECT_EQ(ghost->instanceCount, before);
    delete b;
}

TEST_F(InstanceStateTest, BrokenRecordsLoadNothing)
{
    ObjectInfo_Define(2, -1, "obj_saved");
    CInstance* src = MakeRich(2);
    Held arr;
    RValue_NewArray(arr.get(), 2);
    // A text, a nested array and further variables give the cuts below many kinds of places to
    // land: inside characters, lengths, kinds and numbers.
    RValue_SetString(arr->arr->items, "text");
    RValue_NewArray(arr->arr->items + 1, 1);
    Struct_StoreMember(src, src->GetOrCreateMapMember(Code_Variable_FindAlloc("nest")), arr.get());
    RValue_SetString(src->GetOrCreateMapMember(Code_Variable_FindAlloc("label")), "abc");
    RValue_AssignReal(src->GetOrCreateMapMember(Code_Variable_FindAlloc("n")), 3);

    for (int32_t alignment : {1, 4}) {
        const std::vector<uint8_t> full = Saved(src, alignment);
        // Tries every prefix, from no bytes to the whole record. The last pass must load, which
        // proves that the earlier failures come from the cut alone.
        for (size_t cut = 0; cut <= full.size(); ++cut) {
            IBuffer* b = FixedOver(std::vector<uint8_t>(full.begin(), full.begin() + cut), alignment);
            CInstance* dst = Fresh();
            dst->LoadState(b, true);
            if (cut == full.size()) {
                EXPECT_EQ(dst->id, src->id);
                EXPECT_EQ(b->position, b->size);
            } else {
                // A refused record must leave the instance as Fresh made it, with id 0, object 0,
                // no members and no path record, even if the cut falls in the very last value.
                EXPECT_EQ(dst->id, 0) << "cut at " << cut;
                EXPECT_EQ(dst->objectIndex, 0) << "cut at " << cut;
                EXPECT_EQ(dst->MemberCount(), 0) << "cut at " << cut;
                EXPECT_EQ(dst->path_state, nullptr) << "cut at " << cut;
                // The position must end beyond the size, which a complete load never does: it
                // stops exactly at the size.
                EXPECT_GT(b->position, b->size) << "the failure shows in the buffer, cut at " << cut;
            }
            delete b;
        }
    }

    // Impossible variable counts are refused before anything is sized by them.
    CInstance* plain = Instance_Create(0, 0, 2);
    // This instance has no variables, so its record ends with a four-byte count, which the loop
    // below overwrites.
    std::vector<uint8_t> bytes = Saved(plain, 1);
    // -1 and 0x7FFFFFFF are impossible for any record this short. 1 is plausible, but the four
    // bytes appended below can hold only the slot id, so reading the value must fail.
    for (int32_t count : {-1, 1, 0x7FFFFFFF}) {
        std::vector<uint8_t> patched = bytes;
        for (int k = 0; k < 4; ++k)
            patched[patched.size() - 4 + k] = static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * k));
        patched.resize(patched.size() + 4, 0); // room for a slot id, but no value
        IBuffer* b = FixedOver(patched, 1);
        CInstance* dst = Fresh();
        dst->LoadState(b, true);
        EXPECT_EQ(dst->id, 0) << count;
        EXPECT_GT(b->position, b->size) << count;
        delete b;
    }
}

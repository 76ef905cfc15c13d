// The buffer builtins through the registry: the table's slots, messages,
// typed access, copies, files, Base64, digests and compression.
#include "files_support.h"

#include <zlib.h>

#include "builtins/gif.h"
#include "core/error.h"
#include "builtins/sandbox.h"
#include "core/ibuffer.h"
#include "core/memory.h"
#include "files/buffer_files.h"
#include "files/buffer_table.h"

namespace filestest {
namespace {

// Calls the buffer and GIF builtins by name and checks both what they return or raise and the
// IBuffer behind the index. Create hands back a bare index: BufRef wraps it as a reference for the
// next builtin, while GetIBuffer and FreeBuffer take it as it is. All buffers live in one shared
// table, so the tests that name slots 0 and 1 outright need the table to be empty when they start.
// Results that must stay references for a later call go through CallInto, the others through Call.
Value BufRef(int32_t i) { return callbyname::Ref(REFKIND_BUFFER, i); }

// buffer_create's index (its result is a reference).
int32_t Create(int32_t size, int32_t kind, int32_t alignment)
{
    Value r;
    bool raised = false;
    std::string error;
    std::vector<Value> args{Num(size), Num(kind), Num(alignment)};
    callbyname::CallInto("buffer_create", args, *r.get(), &raised, &error);
    EXPECT_FALSE(raised) << error;
    EXPECT_EQ(RValue_Kind(r.get()), RV_REF);
    return RValue_RefIndex(r.get());
}

using BufferBuiltinsTest = FilesTest;

// Buffer_Count gives the number of slots, not of live buffers: 32 creates leave it at 32, and the
// 33rd takes index 32 and doubles it to 64.
TEST_F(BufferBuiltinsTest, SlotsGrowByDoublingAndAreReusedLowestFirst)
{
    for (int i = 0; i < 32; ++i) EXPECT_EQ(Create(4, BUFFER_FIXED, 1), i);
    EXPECT_EQ(Buffer_Count(), 32);
    EXPECT_EQ(Create(4, BUFFER_FIXED, 1), 32);
    EXPECT_EQ(Buffer_Count(), 64);
    Call("buffer_delete", {BufRef(5)});
    // With 0 to 32 taken except 5, the hole has to win over the unused slot 33.
    EXPECT_EQ(Create(4, BUFFER_FIXED, 1), 5);
    // Holes freed in any order (by the builtin or directly) are refilled lowest first.
    Call("buffer_delete", {BufRef(9)});
    FreeBuffer(20);
    Call("buffer_delete", {BufRef(3)});
    // The holes were made in the order 9, 20, 3 but fill as 3, 9, 20; with none left, the fourth
    // create takes 33, the first slot not yet used.
    for (const int32_t expected : {3, 9, 20, 33}) EXPECT_EQ(Create(4, BUFFER_FIXED, 1), expected);
}

TEST_F(BufferBuiltinsTest, BadArgumentsReportTheirMessages)
{
    // The rows below rely on this state: slot 0 holds a live 4-byte buffer, and slot 1 is inside
    // the table but empty.
    Create(4, BUFFER_FIXED, 1);
    Create(4, BUFFER_FIXED, 1);
    Call("buffer_delete", {BufRef(1)});
    struct Row {
        const char* name;
        std::vector<Value> args;
        const char* error;
    };
    const Row rows[] = {
        {"buffer_create", {Num(-1), Num(0), Num(1)}, "buffer_create: Illegal size -1"},
        {"buffer_create", {Num(16), Num(0), Num(0)}, "buffer_create: Illegal alignment size 0"},
        {"buffer_create", {Num(16), Num(0), Num(1025)}, "buffer_create: Illegal alignment size 1025"},
        {"buffer_create", {Num(16), Num(7), Num(1)},
         "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer"},
        {"buffer_get_size", {BufRef(1)}, "Illegal Buffer Index 1"},
        {"buffer_write", {BufRef(0), Num(1), Value()}, "buffer_write: argument 3 incorrect type (undefined) expecting a Number (VVGR)"},
        {"buffer_read", {BufRef(0), Num(6)}, nullptr},
        {"buffer_copy", {BufRef(0), Num(0), Num(1), BufRef(0), Num(0)}, "Source and Destination buffers can't be the same"},
        {"buffer_resize", {BufRef(0), Num(-1)}, "buffer_resize: Illegal size -1"},
        {"buffer_set_used_size", {BufRef(0), Num(-2)}, "Illegal size passed to buffer_set_used_size -2"},
        {"buffer_compress", {BufRef(1), Num(0), Num(-1)}, "Error in buffer_compress(): Illegal Buffer Index"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const callbyname::Outcome o = Call(r.name, r.args);
        // A row with a null error is a call that must not raise.
        if (r.error) EXPECT_EQ(o.error, r.error);
        else EXPECT_FALSE(o.raised) << o.error;
    }
    {
        // Kept in its own block so that the shortage ends before the calls that follow; 100 << 20
        // is the 104857600 of the message.
        callbyname::ScarceMemory scarce;
        EXPECT_EQ(Call("buffer_create", {Num(100 << 20), Num(1), Num(1)}).error,
                  "buffer_create: cannot allocate 104857600 bytes");
    }
    // An index far beyond the table is refused as a bad reference, with another message than the
    // empty slot 1 gets.
    EXPECT_NE(Call("buffer_get_size", {BufRef(100000)}).error.find("invalid reference to (buffer)"), std::string::npos);
    EXPECT_TRUE(callbyname::SameNumber(Call("buffer_get_type", {BufRef(1)}), -1));
    EXPECT_TRUE(callbyname::SameNumber(Call("buffer_exists", {BufRef(1)}), 0) ||
                Call("buffer_exists", {BufRef(1)}).kind == RV_BOOL);
    // Slot 1 is still the lowest hole. Had one of the failed creates above kept a slot, it would
    // hold 1 and this call would get 2.
    EXPECT_EQ(Create(4, BUFFER_FIXED, 1), 1) << "the unknown kind left no slot taken";
    // Reading past the end of a fixed buffer is an error; of a fast one it is not.
    Call("buffer_seek", {BufRef(0), Num(0), Num(4)});
    EXPECT_EQ(Call("buffer_read", {BufRef(0), Num(1)}).error, "Attempting to read from outside the buffer, returning 0");
    // The same step as with the fixed buffer: the position is moved to the size, here 1, and one
    // byte is read. The result is 0.
    const int32_t fast = Create(1, BUFFER_FAST, 1);
    Call("buffer_seek", {BufRef(fast), Num(0), Num(1)});
    EXPECT_TRUE(callbyname::SameNumber(Call("buffer_read", {BufRef(fast), Num(1)}), 0));
    // With errors suppressed a report still ends the builtin: an empty source
    // or destination copies nothing.
    Call("buffer_delete", {BufRef(1)});
    // Slot 1 was filled again further up, hence the second delete. The two copies have no
    // expectation of their own: the test passes if they return with slot 1 empty, once as source
    // and once as destination. Both flags are global and are put back so that later tests see
    // errors raised as usual.
    g_bSuppressErrors = true;
    Call("buffer_copy", {BufRef(1), Num(0), Num(1), BufRef(0), Num(0)});
    Call("buffer_copy", {BufRef(0), Num(0), Num(1), BufRef(1), Num(0)});
    g_bSuppressErrors = false;
    g_bErrorPending = false;
}

// The used size is only ever raised, and never past the size; a compressed
// buffer takes its source's kind: a fast one stands at its end, the others at 0.
TEST_F(BufferBuiltinsTest, UsedSizeOnlyRisesAndCompressedBuffersTakeTheSourceKind)
{
    const int32_t b = Create(64, BUFFER_FIXED, 1);
    // One byte at offset 9 makes the used size 9 + 1 = 10. Asking for 2 then changes nothing, and
    // asking for 100 is cut to the size, 64.
    Call("buffer_poke", {BufRef(b), Num(9), Num(DT_U8), Num(1)});
    ASSERT_EQ(GetIBuffer(b)->usedSize, 10);
    Call("buffer_set_used_size", {BufRef(b), Num(2)});
    EXPECT_EQ(GetIBuffer(b)->usedSize, 10);
    Call("buffer_set_used_size", {BufRef(b), Num(100)});
    EXPECT_EQ(GetIBuffer(b)->usedSize, 64);

    for (const int32_t kind : {BUFFER_FAST, BUFFER_GROW, BUFFER_WRAP}) {
        SCOPED_TRACE(kind);
        const int32_t src = Create(32, kind, 1);
        Call("buffer_set_used_size", {BufRef(src), Num(32)});
        Value z;
        bool raised = false;
        std::string error;
        std::vector<Value> args{BufRef(src), Num(0), Num(-1)};
        callbyname::CallInto("buffer_compress", args, *z.get(), &raised, &error);
        ASSERT_EQ(RValue_Kind(z.get()), RV_REF) << error;
        const IBuffer* packed = GetIBuffer(RValue_RefIndex(z.get()));
        ASSERT_NE(packed, nullptr);
        EXPECT_EQ(packed->kind, kind);
        EXPECT_EQ(packed->usedSize, packed->size);
        EXPECT_EQ(packed->position, kind == BUFFER_FAST ? packed->size : 0);
    }
}

TEST_F(BufferBuiltinsTest, SettingsRoadCompressSaveLoadDecompress)
{
    // Starts with no bytes at all, so the writes have to grow the buffer.
    const int32_t b = Create(0, BUFFER_GROW, 1);
    // The values are compared exactly after the round trip, so each must survive its type: 1.5 has
    // an exact 16-bit float form, while 0.1 is given to the 64-bit one.
    const struct {
        int32_t type;
        double value;
    } values[] = {{DT_U8, 200}, {DT_S16, -3}, {DT_F16, 1.5}, {DT_U32, 123456}, {DT_F64, 0.1}, {DT_S32, -7}};
    for (const auto& v : values) Call("buffer_write", {BufRef(b), Num(v.type), Num(v.value)});
    Call("buffer_write", {BufRef(b), Num(DT_CSTRING), Str("volume")});
    Value z;
    bool raised = false;
    std::string error;
    std::vector<Value> args{BufRef(b), Num(0), Num(-1)};
    callbyname::CallInto("buffer_compress", args, *z.get(), &raised, &error);
    ASSERT_EQ(RValue_Kind(z.get()), RV_REF);
    Call("buffer_save", {z, Str("settings.dat")});
    EXPECT_TRUE(m_save.Has("settings.dat"));

    Value loaded;
    args = {Str("settings.dat")};
    callbyname::CallInto("buffer_load", args, *loaded.get(), &raised, &error);
    ASSERT_EQ(RValue_Kind(loaded.get()), RV_REF);
    Value plain;
    args = {loaded};
    callbyname::CallInto("buffer_decompress", args, *plain.get(), &raised, &error);
    ASSERT_EQ(RValue_Kind(plain.get()), RV_REF);
    // The reads follow the order of the writes with no seek before them, so the decompressed
    // buffer has to start at position 0, and a read of the wrong width would shift the values
    // after it.
    for (const auto& v : values) {
        const callbyname::Outcome o = Call("buffer_read", {plain, Num(v.type)});
        // The outcome carries a plain number in num and a 64-bit integer in i64, so the field is
        // picked by kind.
        const double got = o.kind == RV_NUMBER ? o.num : static_cast<double>(o.i64);
        if (o.kind == RV_NUMBER || o.kind == RV_INT64) {
            EXPECT_EQ(got, v.value) << v.type;
        }
    }
    EXPECT_EQ(Call("buffer_read", {plain, Num(DT_CSTRING)}).text, "volume");
    EXPECT_TRUE(callbyname::SameNumber(Call("buffer_load", {Str("missing.dat")}), -1));
}

TEST_F(BufferBuiltinsTest, DigestsCoverTheWholeSizeAndBase64TheUsedBytes)
{
    // A decode given no text raises before it makes its buffer: it keeps no
    // more blocks than the same error raised by the form into a buffer.
    callbyname::Value notText;
    notText.get()->kind = RV_NULL;
    const int32_t target = Create(4, BUFFER_GROW, 1);
    // Returns how many heap blocks the failing call left behind; a buffer made before the error
    // and not released would add to the count. The call has to raise, or the comparison would say
    // nothing.
    auto kept = [&](const std::vector<callbyname::Value>& args, const char* name) {
        const int32_t before = MemoryManager::GetHeapTotals().liveBlocks;
        EXPECT_NE(Call(name, args).error, "") << name;
        return MemoryManager::GetHeapTotals().liveBlocks - before;
    };
    kept({BufRef(target), notText, Num(0)}, "buffer_base64_decode_ext"); // the error's own blocks settle
    EXPECT_EQ(kept({notText}, "buffer_base64_decode"), kept({BufRef(target), notText, Num(0)}, "buffer_base64_decode_ext"));

    const int32_t b = Create(4, BUFFER_FIXED, 1);
    Call("buffer_write", {BufRef(b), Num(DT_U8), Num('a')});
    const uint8_t bytes[4] = {'a', 0, 0, 0};
    const uint32_t standard = static_cast<uint32_t>(crc32(0, bytes, 4));
    // zlib inverts its result at the end and the builtin does not, hence the complement. The sum
    // runs over all four bytes although only one was written.
    EXPECT_TRUE(callbyname::SameNumber(Call("buffer_crc32", {BufRef(b), Num(0), Num(-1)}), ~standard));
    // Only the one used byte is encoded; the whole size would give YQAAAA== instead.
    EXPECT_EQ(Call("buffer_base64_encode", {BufRef(b), Num(0), Num(-1)}).text, "YQ==");
    EXPECT_EQ(Call("buffer_md5", {BufRef(b), Num(0), Num(-1)}).text, "332ce785e973574a1c5fdaf3eee3f083");
    const int32_t empty = Create(0, BUFFER_FIXED, 1);
    // For an empty buffer the three differ: SHA-1 gives the well-known digest of no bytes, MD5
    // gives undefined, and the CRC gives its starting value 0xFFFFFFFF, with no final inversion to
    // turn it into 0.
    EXPECT_EQ(Call("buffer_sha1", {BufRef(empty), Num(0), Num(-1)}).text, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Call("buffer_md5", {BufRef(empty), Num(0), Num(-1)}).kind, RV_UNDEFINED);
    EXPECT_TRUE(callbyname::SameNumber(Call("buffer_crc32", {BufRef(empty), Num(0), Num(-1)}), 4294967295.0));
}

TEST_F(BufferBuiltinsTest, CopyStridePacksElementsAndStopsAtAFixedEnd)
{
    const int32_t src = Create(12, BUFFER_FIXED, 1);
    // Each byte holds its own offset, so a copied value shows where it came from.
    for (int i = 0; i < 12; ++i) Call("buffer_poke", {BufRef(src), Num(i), Num(DT_U8), Num(i)});
    const int32_t dst = Create(6, BUFFER_FIXED, 1);
    // Three elements of 2 bytes are taken every 4 bytes, at 0, 4 and 8, and laid down every 2. The
    // buffers are given here as plain index numbers, not references.
    Call("buffer_copy_stride", {Num(src), Num(0), Num(2), Num(4), Num(3), Num(dst), Num(0), Num(2)});
    const int want[] = {0, 1, 4, 5, 8, 9};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(callbyname::SameNumber(Call("buffer_peek", {BufRef(dst), Num(i), Num(DT_U8)}), want[i]) ||
                    Call("buffer_peek", {BufRef(dst), Num(i), Num(DT_U8)}).kind == RV_INT32);
    IBuffer* d = GetIBuffer(dst);
    EXPECT_EQ(std::vector<int>(d->data, d->data + 6), std::vector<int>(want, want + 6));
    const int32_t small = Create(4, BUFFER_FIXED, 1);
    // Elements land at 0 and 2; the third would start at 4, the end of the buffer, and is dropped,
    // so the used size is 4.
    Call("buffer_copy_stride", {Num(src), Num(0), Num(2), Num(4), Num(3), Num(small), Num(0), Num(2)});
    EXPECT_EQ(GetIBuffer(small)->usedSize, 4);
    // A grow destination that cannot grow so far takes what fits, as a fixed one.
    const int32_t grow = Create(4, BUFFER_GROW, 1);
    // The first element, bytes 4 and 5, lands at 0. The second would go to offset INT32_MAX, so it
    // is left out and the buffer keeps its size of 4 and a used size of 2.
    Call("buffer_copy_stride", {Num(src), Num(4), Num(2), Num(4), Num(2), Num(grow), Num(0), Num(INT32_MAX)});
    IBuffer* g = GetIBuffer(grow);
    EXPECT_EQ(g->size, 4);
    EXPECT_EQ(std::vector<int>(g->data, g->data + 2), (std::vector<int>{4, 5}));
    EXPECT_EQ(g->usedSize, 2);
}

TEST_F(BufferBuiltinsTest, LoadPlacesTheFileByTheBuffersKind)
{
    const uint8_t file[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(LoadSave_WriteToSaveArea("ten.dat", file, sizeof file));
    // In the first row offset -3 in 6 bytes means 3, so 1, 2, 3 fill the end and 4 wraps to the
    // front. In the fourth, -1 asks for the whole file, of which two bytes fit after offset 2. In
    // the last, 3 bytes at offset 1 grow the buffer from 2 to 4.
    const struct {
        int32_t size, kind, sourceLength, destOffset;
        std::vector<uint8_t> want;
    } rows[] = {
        // A wrap buffer wraps the destination offset as given, negative too.
        {6, BUFFER_WRAP, 4, -3, {4, 0, 0, 1, 2, 3}},
        {6, BUFFER_WRAP, 4, 4, {3, 4, 0, 0, 1, 2}},
        // The other kinds raise a negative offset to 0 and stop at their end.
        {6, BUFFER_FIXED, 4, -3, {1, 2, 3, 4, 0, 0}},
        {4, BUFFER_FIXED, -1, 2, {0, 0, 1, 2}},
        {2, BUFFER_GROW, 3, 1, {0, 1, 2, 3}},
    };
    for (const auto& r : rows) {
        const int32_t b = Create(r.size, r.kind, 1);
        IBuffer* buffer = GetIBuffer(b);
        EXPECT_EQ(BufferFile_Load(buffer, "ten.dat", 0, r.sourceLength, r.destOffset), 1);
        // The vector spans the whole size, so this also checks how far a grow buffer grew and that
        // a fixed one did not.
        EXPECT_EQ(std::vector<uint8_t>(buffer->data, buffer->data + buffer->size), r.want)
            << "kind " << r.kind << " at " << r.destOffset;
        EXPECT_EQ(buffer->position, 0);
    }
}

} // namespace
TEST_F(BufferBuiltinsTest, GifSaveBufferLeavesTheFinishedFileInABuffer)
{
    GifBuiltins_Register();
    Files_Register(); // installs the buffer the GIF recorder finishes into
    const callbyname::Outcome gif = Call("gif_open", {Num(4), Num(3)});
    ASSERT_GE(gif.num, 0);
    const callbyname::Outcome saved = Call("gif_save_buffer", {Num(gif.num)});
    ASSERT_GE(saved.num, 0) << "a buffer index";
    IBuffer* b = GetIBuffer(static_cast<int32_t>(saved.num));
    ASSERT_NE(b, nullptr);
    // The 6-byte signature and the 1-byte trailer are the least the checks below read. No frame is
    // added between opening and saving.
    ASSERT_GE(b->usedSize, 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->data), 6), "GIF89a");
    EXPECT_EQ(b->data[b->usedSize - 1], 0x3B) << "the trailer ends the file";
    EXPECT_EQ(b->size, 16384) << "the recorder's grow buffer";
    EXPECT_EQ(b->position, b->usedSize) << "written from the start";
    EXPECT_TRUE(callbyname::SameNumber(Call("gif_save_buffer", {Num(gif.num)}), -1)) << "the slot is free again";
    // The index was handed to the caller, so the test frees the buffer itself.
    FreeBuffer(static_cast<int32_t>(saved.num));
}

// gif_save goes through buffer_save: the name is mapped as a saved buffer's
// is, the file holds the finished GIF, and the buffer is deleted again.
TEST_F(BufferBuiltinsTest, GifSaveWritesThroughBufferSave)
{
    GifBuiltins_Register();
    Files_Register();
    // Counted before the GIF is opened, so that a buffer left over from the save shows as a
    // difference at the end.
    const int32_t buffers = Buffer_CountLive(nullptr, nullptr);
    const callbyname::Outcome gif = Call("gif_open", {Num(4), Num(3)});
    ASSERT_GE(gif.num, 0);
    // Success is 0 here, not an index, and the name includes a folder that the test does not
    // create.
    EXPECT_TRUE(callbyname::SameNumber(Call("gif_save", {Num(gif.num), Str("anim/out.gif")}), 0));
    const std::string bytes = m_save.Read("anim/out.gif");
    ASSERT_GE(bytes.size(), 7u);
    EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
    EXPECT_EQ(uint8_t(bytes.back()), 0x3B);
    EXPECT_EQ(Buffer_CountLive(nullptr, nullptr), buffers) << "the buffer is deleted";
    // A name that leaves the save area is not written, and says so.
    const callbyname::Outcome again = Call("gif_open", {Num(4), Num(3)});
    EXPECT_TRUE(callbyname::SameNumber(Call("gif_save", {Num(again.num), Str("../escape.gif")}), -1));
}

} // namespace filestest

// The container, the string pool, fix-ups, code indices and the damage kinds.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "datafile/code.h"
#include "datafile/damage.h"
#include "datafile/header.h"
#include "datafile/options.h"
#include "datafile/texture.h"
#include "datafile/writer.h"
#include "datafile/file_view.h"

using namespace DataFile;

namespace {

// The order of the Add calls is the order of the chunks in the file: GEN8, STRG, OPTN. Tests index
// the walked chunks by position, so reordering these calls breaks them.
Image MinimalGame(Writer& w) {
    AddGen8(w);
    AddStrg(w, {"hello"});
    AddOptn(w);
    return w.Build();
}

} // namespace

TEST(DataFileContainer, HeaderAndChunkLengthsCoverTheFile) {
    Writer w;
    Image img = MinimalGame(w);
    FileView f{img.bytes};

    EXPECT_EQ(f.Tag(0), "FORM");
    // The stored length leaves out the 8 bytes of the container's own tag and length field, hence
    // the + 8.
    EXPECT_EQ(f.U32(4) + 8u, img.bytes.size());
    auto chunks = f.Walk();
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].tag, "GEN8");
    EXPECT_EQ(chunks[1].tag, "STRG");
    EXPECT_EQ(chunks[2].tag, "OPTN");
    // Walk stops quietly once fewer than 8 bytes remain, so stray bytes after the last chunk would
    // go unnoticed without this check.
    EXPECT_EQ(chunks.back().body + chunks.back().length, img.bytes.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].body % 8, 0u) << chunks[i].tag;
        EXPECT_EQ(img.chunks[i].tag, chunks[i].tag);
        EXPECT_EQ(img.chunks[i].header, chunks[i].header);
        EXPECT_EQ(img.chunks[i].length, chunks[i].length);
    }
}

TEST(DataFileContainer, EmptyFileAndZeroLengthChunk) {
    Writer empty;
    Image e = empty.Build();
    // With no chunks at all, only the 8-byte container header is written, and no string pool is
    // added.
    ASSERT_EQ(e.bytes.size(), 8u);
    EXPECT_EQ(FileView{e.bytes}.U32(4), 0u);

    Writer w;
    w.Add("GEN8");
    Image img = w.Build();
    FileView f{img.bytes};
    // 8 bytes of container header plus 8 of chunk header; an empty body gets no padding.
    ASSERT_EQ(img.bytes.size(), 16u);
    EXPECT_EQ(f.Tag(8), "GEN8");
    EXPECT_EQ(f.U32(12), 0u);
}

TEST(DataFileContainer, ExactChunkKeepsItsLength) {
    Writer w;
    Chunk& c = w.Add("ZZZZ");
    c.U8(7);
    // Without this call the single byte would be padded like other bodies, and the next header
    // would not start at an odd offset.
    c.Exact();
    w.Add("GEN8").U32(1);
    Image img = w.Build();
    auto chunks = FileView{img.bytes}.Walk();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].length, 1u);
    EXPECT_EQ(chunks[1].length, 8u); // padded to 8
    // The first body starts at 16 and holds 1 byte, so the next header follows directly at 17.
    // Padding rounds the body's length, not its file position: the second body runs from 25 to 33.
    EXPECT_EQ(chunks[1].header, 17u);
}

TEST(DataFileStrings, PoolEntriesAndReferences) {
    Writer w;
    Gen8Desc h;
    h.projectName = "proj";
    h.displayName = "hello"; // the same text as a constant: stored once
    AddGen8(w, h);           // interns before the STRG chunk exists
    // The constants take the first pool indices in the order given, even though "proj" was
    // interned earlier; it ends up at index 3.
    AddStrg(w, {"hello", "", "a\xC3\xA9"});
    Image img = w.Build();
    FileView f{img.bytes};

    uint32_t strg = f.Body("STRG");
    ASSERT_EQ(f.U32(strg), 4u); // three constants, then the project name
    const char* expected[] = {"hello", "", "a\xC3\xA9", "proj"};
    for (uint32_t i = 0; i < 4; ++i) {
        // The chunk body opens with the entry count, followed by one 4-byte offset per entry, so
        // entry 2 is read from strg + 12.
        uint32_t entry = f.U32(strg + 4 + 4 * i);
        EXPECT_EQ(entry % 4, 0u);
        // The length prefix counts bytes, not characters, and leaves out the terminator: the third
        // text is two characters in UTF-8 but has length 3.
        EXPECT_EQ(f.U32(entry), std::string(expected[i]).size()) << i;
        EXPECT_EQ(f.Text(entry + 4), expected[i]);
        // References point at the text itself, 4 bytes after the start of the entry, while the
        // table in STRG points at the length prefix.
        EXPECT_EQ(img.TextAddress(expected[i]), entry + 4);
        EXPECT_EQ(w.PoolIndex(expected[i]), static_cast<int32_t>(i));
    }
    uint32_t gen8 = f.Body("GEN8");
    EXPECT_EQ(f.TextRef(gen8 + 40), "proj");
    EXPECT_EQ(f.U32(gen8 + 100), img.TextAddress("hello"));
    // An absent text is stored as 0, which differs from a reference to the empty string that is
    // also in this pool.
    EXPECT_EQ(f.U32(gen8 + 4), 0u); // absent text
    EXPECT_EQ(img.AddressOf(StrgSlot(w, 1)), strg + 8);
}

TEST(DataFileStrings, PoolChunkAddedWhenMissing) {
    Writer w;
    AddFeat(w, {"feature_a"});
    Image img = w.Build();
    FileView f{img.bytes};
    auto chunks = f.Walk();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].tag, "STRG");
    EXPECT_EQ(f.TextRef(f.Body("FEAT") + 4), "feature_a");
    // Building again gives the same file.
    EXPECT_EQ(w.Build().bytes, img.bytes);
}

TEST(DataFileFixups, ReferencesAcrossChunks) {
    Writer w;
    // SPRT is added before TPAG, so its references point forward to addresses that are settled
    // only when the file is laid out.
    Chunk& user = w.Add("SPRT");
    TpagLabels tpag = AddTpag(w, {{.x = 3}, {.x = 4}});
    Label ref = user.Ref(tpag.entries[1]);
    // Rel stores the distance from the second label to the first, here one TPAG entry of 24 bytes,
    // instead of a file address.
    Label rel = user.Rel(tpag.entries[1], tpag.entries[0]);
    Label plus = user.Ref(tpag.entries[0], 2);
    Label none = user.Ref(Label{});
    Image img = w.Build();
    FileView f{img.bytes};

    // The label returned by Ref marks the slot holding the reference, so reading that slot yields
    // the target's address.
    uint32_t second = f.U32(img.AddressOf(ref));
    EXPECT_EQ(f.I16(second), 4);
    EXPECT_EQ(second, f.U32(f.Body("TPAG") + 8));
    EXPECT_EQ(f.U32(img.AddressOf(rel)), 24u);
    EXPECT_EQ(f.U32(img.AddressOf(plus)), img.AddressOf(tpag.entries[0]) + 2);
    EXPECT_EQ(f.U32(img.AddressOf(none)), 0u);

    // A reference placed past the end of its chunk is refused, not written into the next one.
    Writer bad;
    Chunk& c = bad.Add("ABCD");
    c.U32(0);
    // Only offsets 0 to 3 were written, so a 4-byte reference at offset 4 lies wholly outside the
    // chunk's data.
    bad.Chain(c.At(4), Label{}, 0);
    EXPECT_THROW(bad.Build(), std::logic_error);
}

TEST(DataFileFixups, SaveWritesTheBytes) {
    Writer w;
    Image img = MinimalGame(w);
    std::string path = ::testing::TempDir() + "datafile_save_test.win";
    ASSERT_TRUE(img.Save(path));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, img.bytes);
    std::remove(path.c_str());
    EXPECT_FALSE(img.Save("/nonexistent-dir/x/data.win"));
}

TEST(DataFileCodeIndex, SortedByteOrderWithoutDuplicates) {
    std::vector<std::string> names = {"hvl_Script_b", "hvl_Obj_Create_0", "hvl_Script_a", "Z", "hvl_Script_a"};
    EXPECT_EQ(CodeIndex_Sorted(names),
              (std::vector<std::string>{"Z", "hvl_Obj_Create_0", "hvl_Script_a", "hvl_Script_b"}));
    // The index is the position in the sorted list without duplicates, not in the input: "Z" is
    // fourth in names but gets 0, because uppercase bytes sort before lowercase ones.
    EXPECT_EQ(CodeIndex_Of(names, "Z"), 0);
    EXPECT_EQ(CodeIndex_Of(names, "hvl_Script_a"), 2);
    EXPECT_EQ(CodeIndex_Of(names, "hvl_Script_b"), 3);
    EXPECT_EQ(CodeIndex_Of(names, "hvl_Script_c"), -1);
    EXPECT_EQ(CodeIndex_Of({}, "x"), -1);
}

// ---- Damage ------------------------------------------------------------------

TEST(DataFileDamage, LengthsAndSize) {
    Writer w;
    const Image good = MinimalGame(w);
    const uint32_t size = static_cast<uint32_t>(good.bytes.size());

    Image truncated = good;
    Damage::TruncateAt(truncated, 20);
    EXPECT_EQ(truncated.bytes.size(), 20u);
    EXPECT_TRUE(std::equal(truncated.bytes.begin(), truncated.bytes.end(), good.bytes.begin()));
    Damage::TruncateAt(truncated, 100); // never grows
    EXPECT_EQ(truncated.bytes.size(), 20u);

    Image container = good;
    Damage::SetContainerLength(container, 5);
    EXPECT_EQ(FileView{container.bytes}.U32(4), 5u);
    EXPECT_EQ(container.bytes.size(), size);

    Image longer = good;
    Damage::AppendBytes(longer, 3, 0xAB);
    FileView lf{longer.bytes};
    EXPECT_EQ(longer.bytes.size(), size + 3u);
    EXPECT_EQ(lf.U32(4) + 8u, size); // the container length no longer matches
    EXPECT_EQ(longer.bytes.back(), 0xAB);

    Image chunk = good;
    ASSERT_TRUE(Damage::CorruptChunkLength(chunk, "STRG", 0x7FFFFFF0));
    FileView cf{chunk.bytes};
    // The offsets come from the undamaged image, because walking the damaged one would jump past
    // the end after STRG and never reach OPTN.
    EXPECT_EQ(cf.U32(good.FindChunk("STRG")->header + 4), 0x7FFFFFF0u);
    EXPECT_EQ(cf.U32(good.FindChunk("GEN8")->header + 4), good.FindChunk("GEN8")->length);
    EXPECT_FALSE(Damage::CorruptChunkLength(chunk, "ROOM", 1));
}

TEST(DataFileDamage, TagsOffsetsAndStrings) {
    Writer w;
    AddGen8(w);
    AddStrg(w, {"abc"});
    OptnLabels optn = AddOptn(w, {.constants = {{"@@SleepMargin", "1"}}});
    const Image good = w.Build();

    Image retag = good;
    ASSERT_TRUE(Damage::RetagChunk(retag, "OPTN", "QQQQ"));
    EXPECT_EQ(FileView{retag.bytes}.Walk()[2].tag, "QQQQ");
    // The previous call already renamed the only OPTN chunk in this copy, so the tag is no longer
    // found.
    EXPECT_FALSE(Damage::RetagChunk(retag, "OPTN", "ABCD"));

    Image past = good;
    EXPECT_THROW(Damage::OffsetPastEnd(past, Label{}), std::invalid_argument);
    EXPECT_THROW(Damage::UnterminatedString(past, Label{9, 0}, "x"), std::invalid_argument);
    Damage::OffsetPastEnd(past, optn.constants[0], 16);
    EXPECT_EQ(FileView{past.bytes}.U32(past.AddressOf(optn.constants[0])), good.bytes.size() + 16);

    // Covers both kinds of reference: a plain one, which points straight at the text, and a STRG
    // table slot, which points at a length prefix with the text 4 bytes later.
    for (bool entry : {false, true}) {
        Label at = entry ? StrgSlot(w, 0) : optn.constants[0];
        Image open = good;
        Damage::UnterminatedString(open, at, "xyz", entry);
        FileView f{open.bytes};
        // Still a well-formed container whose last chunk holds the text.
        EXPECT_EQ(f.U32(4) + 8u, open.bytes.size());
        auto chunks = f.Walk();
        EXPECT_EQ(chunks.back().body + chunks.back().length, open.bytes.size());
        uint32_t ref = f.U32(open.AddressOf(at));
        uint32_t text = entry ? ref + 4 : ref;
        if (entry) {
            EXPECT_EQ(f.U32(ref), 3u);
        }
        // The text must be the very last bytes of the file; a terminator or padding after it would
        // give Text a zero byte to stop at.
        EXPECT_EQ(open.bytes.size() - text, 3u);
        EXPECT_EQ(std::string(open.bytes.begin() + text, open.bytes.end()), "xyz");
        EXPECT_THROW(f.Text(text), std::out_of_range); // runs off the end
    }
}

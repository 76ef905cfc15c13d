// The SPRT reader over writer-built chunks: old and extended records, the
// stored masks, damage refused with the chunk's name, and a mutation fuzz
// whose every loaded mask is read whole.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "datafile/sprites.h"
#include "datafile/vector_sprites.h"
#include "datafile/texture.h"
#include "draw/nine_slice_struct.h"
#include "draw/sprite_chunk.h"
#include "runner/data_file.h"
#include "support/chunk_run.h"
#include "world/sprites.h"

using namespace DataFile;

namespace {

// Each test assembles a file image with the datafile writer, runs the SPRT reader over its bytes
// and inspects the global sprite table through Sprite_FromIndex and Sprite_SlotCount. BuildSprites
// returns the labels along with the image, so a test can turn a record's label into a byte address
// and damage one field. Bytes are damaged in a copy, so one built image serves many loads. Both
// the table and the last load error outlive a test: the fixture empties the table, and tests that
// provoke errors clear the text themselves.
struct SprtBuilt {
    Image image;
    TpagLabels tpag;
    SprtLabels sprt;
};

// Every form the reader knows, with masks of several shapes.
SprtBuilt BuildSprites()
{
    Writer w;
    SprtBuilt b;
    // The order here fixes the entry indices that the tests expect in tpes: 0, 1 and 2.
    b.tpag = AddTpag(w, {{.width = 8, .height = 8, .texture = 0}, {.x = 8, .width = 8, .height = 8, .texture = 0},
                         {.x = 16, .width = 4, .height = 4, .texture = 1}});
    // Both shapes are in mask coordinates, counted from the box's top-left corner. EveryFormLoads
    // repeats the formulas, so change them together.
    auto ellipse = [](int x, int y) { return (x - 4.5) * (x - 4.5) / 20 + (y - 3) * (y - 3) / 9 < 1; };
    auto diamond = [](int x, int y) { return std::abs(x - 4) + std::abs(y - 3) < 4; };
    SpriteDesc separate;
    separate.name = "spr_separate";
    // The box's edges are inclusive: columns 1 to 9 and rows 2 to 8 give the 9 x 7 masks below.
    separate.width = 12, separate.height = 10, separate.left = 1, separate.right = 9, separate.top = 2,
    separate.bottom = 8;
    separate.xOrigin = 6, separate.yOrigin = 5;
    separate.frames = {b.tpag.entries[0], b.tpag.entries[1]};
    separate.masks = {SpriteMaskBits(9, 7, ellipse), SpriteMaskBits(9, 7, diamond)};
    SpriteDesc shared;
    shared.name = "spr_shared";
    shared.countInNextWord = true;
    // The empty label is a frame without a texture-page entry; it must load as -1 and still count
    // as a frame.
    shared.frames = {b.tpag.entries[0], b.tpag.entries[1], Label{}};
    shared.masks = {SpriteMaskBits(16, 16, [](int x, int y) { return x == y; })};
    SpriteDesc nine;
    nine.name = "spr_nine";
    nine.extended = true;
    nine.playbackSpeed = 12.5f, nine.playbackSpeedType = 1;
    nine.frames = {b.tpag.entries[2], b.tpag.entries[2]};
    // The edges all differ, so a reader that swapped two of them could not pass unnoticed where
    // they are checked.
    nine.nineSlice = SpriteNineSliceDesc{.left = 3, .top = 4, .right = 5, .bottom = 6, .tileModes = {1, 2, 3, 4, 0}};
    SpriteDesc early;
    early.name = "spr_v1";
    early.extended = true, early.version = 1;
    early.frames = {b.tpag.entries[1]};
    SpriteDesc skeleton;
    skeleton.name = "spr_skeleton";
    skeleton.extended = true, skeleton.version = 2, skeleton.kind = 2;
    // The position in this list is the sprite's index. The nullopt takes slot 1 without defining a
    // sprite, so the shared sprite is 2 and the skeleton 5.
    b.sprt = AddSprt(w, {separate, std::nullopt, shared, nine, early, skeleton});
    b.image = w.Build();
    return b;
}

// Takes the whole file image, not just the chunk. On false, the reason is in LoadGame_LastError.
bool LoadSprtChunk(const std::vector<uint8_t>& bytes)
{
    return testsupport::RunChunkReader(bytes, "SPRT", &Sprite_LoadChunk);
}

class SpriteChunkTest : public ::testing::Test {
protected:
    void TearDown() override { Sprite_FreeAll(); }
};

TEST_F(SpriteChunkTest, EveryFormLoads)
{
    const SprtBuilt b = BuildSprites();
    ASSERT_TRUE(LoadSprtChunk(b.image.bytes)) << LoadGame_LastError();
    EXPECT_EQ(Sprite_SlotCount(), 6);
    EXPECT_FALSE(Sprite_Exists(1));

    const CSprite* s = Sprite_FromIndex(Sprite_FindByName("spr_separate"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->index, 0);
    EXPECT_EQ(s->frameCount, 2);
    EXPECT_EQ(s->tpes, (std::vector<int32_t>{0, 1}));
    // bbox is ordered left, top, right, bottom.
    EXPECT_EQ(std::vector<float>(s->bbox, s->bbox + 4), (std::vector<float>{1, 2, 9, 8}));
    EXPECT_TRUE(s->separateMasks);
    EXPECT_EQ(s->radius, 8); // the far corner (6, 5) from the origin: ceil(7.81)
    // The walk covers the whole 12 x 10 frame, so points outside the box are checked to be clear
    // as well.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool inBox = x >= 1 && x <= 9 && y >= 2 && y <= 8;
            const int u = x - 1, v = y - 2;
            EXPECT_EQ(s->PointInMask(x, y, s->GetFrameMask(0)),
                      inBox && (u - 4.5) * (u - 4.5) / 20 + (v - 3) * (v - 3) / 9 < 1);
            // Frame -1 wraps to the last frame, the diamond. Pixel (9, 5) tells the two masks
            // apart: u = 8, v = 3 gives 12.25 / 20 < 1, inside the ellipse, but 4 + 0 is not below
            // 4, outside the diamond.
            EXPECT_EQ(s->PointInMask(x, y, s->GetFrameMask(-1)), inBox && std::abs(u - 4) + std::abs(v - 3) < 4);
        }

    s = Sprite_FromIndex(2);
    EXPECT_EQ(s->frameCount, 3);
    EXPECT_EQ(s->tpes[2], -1);
    EXPECT_FALSE(s->separateMasks) << "one mask for three frames";
    // Frame 2 has no image, yet it uses the shared diagonal mask like the others.
    EXPECT_TRUE(s->PointInMask(7, 7, s->GetFrameMask(2)));
    EXPECT_FALSE(s->PointInMask(7, 8, s->GetFrameMask(2)));

    s = Sprite_FromIndex(3);
    EXPECT_EQ(s->tpes, (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(s->playbackSpeed, 12.5f);
    EXPECT_EQ(s->playbackSpeedType, 1);
    EXPECT_TRUE(s->nineSlice.enabled);
    EXPECT_EQ(s->nineSlice.bottom, 6);
    EXPECT_EQ(s->nineSlice.tileModes[3], 4);
    EXPECT_EQ(s->GetFrameMask(0), nullptr);

    EXPECT_EQ(Sprite_FromIndex(4)->frameCount, 1);
    EXPECT_EQ(Sprite_FromIndex(5)->kind, 2);
    EXPECT_EQ(Sprite_FromIndex(5)->frameCount, 2147483647);
}

// Damage to one field of the first record fails the load with the chunk's name.
TEST_F(SpriteChunkTest, DamageFailsTheLoadWithTheChunksName)
{
    const SprtBuilt b = BuildSprites();
    const uint32_t record = b.image.AddressOf(b.sprt.records[0]);
    // Offsets are bytes from the record's start. The first entry is at 60 and the second at 64, so
    // the mask count is at 68 only while spr_separate has exactly two frames.
    struct Case {
        const char* what;
        uint32_t field;
        uint32_t value;
    } cases[] = {
        {"reversed box", 16, 0},            // right 0 < left 1
        {"box right of the frame", 16, 12}, // right = width
        {"box above the frame", 24, 0xFFFFFFFFu},
        {"negative width", 4, 0xFFFFFFF0u},
        {"frame count past the chunk", 56, 0x10000000u},
        {"negative frame count", 56, 0xFFFFFFF0u},
        {"entry past the file", 60, 0xFFFFFF00u},
        {"entry that is no texture-page entry", 60, 8},
        {"mask count past the chunk", 68, 0x00100000u},
        {"negative mask count", 68, 0x80000000u},
        {"name past the file", 0, 0xFFFFFFF0u},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case leaves exactly one field wrong.
        std::vector<uint8_t> bytes = b.image.bytes;
        std::memcpy(&bytes[record + c.field], &c.value, 4);
        EXPECT_FALSE(LoadSprtChunk(bytes)) << c.what;
        ASSERT_NE(LoadGame_LastError(), nullptr) << c.what;
        EXPECT_NE(std::string(LoadGame_LastError()).find("SPRT chunk"), std::string::npos) << c.what;
        // The other records are still intact, but a failed load must leave none of them in the
        // table.
        EXPECT_EQ(Sprite_SlotCount(), 0) << c.what;
    }
    LoadGame_ClearError();
}

// A record's nine-slice settings, even all zero and disabled, are the
// sprite's settings struct (what sprite_get_info's "nineslice" hands out).
TEST_F(SpriteChunkTest, ARecordsNineSliceSettingsAreItsStruct)
{
    Writer w;
    const TpagLabels tpag = AddTpag(w, {{.width = 4, .height = 4, .texture = 0}});
    SpriteDesc plain, zero;
    plain.name = "spr_plain", zero.name = "spr_zero";
    plain.extended = zero.extended = true;
    plain.frames = zero.frames = {tpag.entries[0]};
    // Setting the optional is what gives this sprite a nine-slice record; plain leaves it empty.
    zero.nineSlice = SpriteNineSliceDesc{.enabled = 0};
    AddSprt(w, {plain, zero});
    const Image image = w.Build();
    ASSERT_TRUE(LoadSprtChunk(image.bytes)) << LoadGame_LastError();
    EXPECT_EQ(NineSlice_StructOf(Sprite_FromIndex(0), false), nullptr) << "no record, no struct";
    const CNineSliceData* d = NineSlice_StructOf(Sprite_FromIndex(1), false);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->Settings().enabled);
    EXPECT_EQ(d->Settings().left, 0);
}

TEST_F(SpriteChunkTest, RunLengthMasksRoundTrip)
{
    CSprite s;
    s.width = 40, s.height = 5, s.frameCount = 1;
    // The decoder is passed no dimensions, so the box must be set first. It spans 2 to 38 and 0 to
    // 4 inclusive, 37 x 5, and 37 is no multiple of 8, so rows end inside a byte.
    s.bbox[0] = 2, s.bbox[1] = 0, s.bbox[2] = 38, s.bbox[3] = 4;
    const std::vector<uint8_t> bits = SpriteMaskBits(37, 5, [](int x, int y) { return (x / 3 + y) % 4 == 0; });
    const std::vector<uint8_t> runs = SpriteMaskRuns(bits);
    const uint8_t* streams[] = {runs.data()};
    const uint32_t sizes[] = {uint32_t(runs.size())};
    s.DecodeStoredMasks(streams, sizes, 1);
    ASSERT_NE(s.GetFrameMask(0), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(s.GetFrameMask(0), s.GetFrameMask(0) + bits.size()), bits);
    // A stream cut short leaves the rest clear.
    const uint32_t one[] = {1};
    s.DecodeStoredMasks(streams, one, 1);
    // The pattern sets the last pixel (36, 4), since (12 + 4) % 4 = 0. The full decode therefore
    // left this byte nonzero, and a zero here also shows that no old bits survive a second decode.
    EXPECT_EQ(s.GetFrameMask(0)[bits.size() - 1], 0);
}

// Random damage anywhere in the file: never a fault, and every sprite that
// loads has masks that can be read over its whole box.
TEST_F(SpriteChunkTest, MutatedChunksLoadOrFailSafely)
{
    const SprtBuilt b = BuildSprites();
    // The fixed seed repeats the same damage in every run, so a failing round can be reproduced.
    std::mt19937 rng(99);
    int loaded = 0;
    for (int n = 0; n < 3000; ++n) {
        std::vector<uint8_t> bytes = b.image.bytes;
        const int flips = 1 + int(rng() % 6);
        for (int k = 0; k < flips; ++k) {
            const size_t at = rng() % bytes.size();
            // The extra share of 0xFF bytes makes negative and huge field values more likely.
            bytes[at] = (rng() % 3 == 0) ? uint8_t(0xFF) : uint8_t(rng());
        }
        if (!LoadSprtChunk(bytes)) continue;
        ++loaded;
        for (int32_t i = 0; i < Sprite_SlotCount(); ++i) {
            const CSprite* s = Sprite_FromIndex(i);
            // Skeleton sprites have no masks (and 2147483647 frames).
            if (!s || s->MeetsNothing() || s->kind == 2) continue;
            // A box of stored masks is bounded by the chunk; without masks it may be vast.
            if (double(s->MaskRows()) * s->MaskRowBytes() > (1 << 16)) continue;
            uint32_t sum = 0;
            // Runs one frame past either end, so out-of-range frame numbers are read too. With a
            // skeleton's frame count this condition would hold for every int32_t.
            for (int32_t f = -1; f <= s->frameCount; ++f)
                for (int32_t y = int32_t(s->bbox[1]); y <= int32_t(s->bbox[3]); ++y)
                    for (int32_t x = int32_t(s->bbox[0]); x <= int32_t(s->bbox[2]); ++x)
                        sum += s->PointInMask(x, y, s->GetFrameMask(f));
            (void)sum;
        }
    }
    // Keeps the test from passing emptily, as it would if the reader refused every image.
    EXPECT_GT(loaded, 100);
    LoadGame_ClearError();
}

} // namespace

// A vector sprite's block loads into its records; damaged vector data fails
// the chunk with its reason and is never read past the chunk.
TEST_F(SpriteChunkTest, VectorSpritesLoadAndDamagedDataFailsTheChunk)
{
    DataFile::VectorSpriteDesc v;
    v.right = v.bottom = 400;
    v.items = {DataFile::VectorSolidShape(0, 0, 0, 400, 400, 0xFFFFFFFF)};
    // One frame with an object and one empty. The record itself lists no frames, so the count of 2
    // checked below comes from this block.
    v.frames = {{DataFile::VectorObjectDesc{}}, {}};
    for (bool damaged : {false, true}) {
        DataFile::Writer w;
        DataFile::SpriteDesc s;
        s.name = "spr_vector";
        s.extended = true, s.kind = 1, s.vectorVersion = 4;
        s.width = s.height = 20, s.right = s.bottom = 19;
        s.vectorData = DataFile::VectorSpriteBlob(v);
        // Cut before AddSprt, so the chunk is written around the short block and only the vector
        // data is incomplete.
        if (damaged) s.vectorData.resize(s.vectorData.size() - 12);
        DataFile::AddSprt(w, {s});
        const DataFile::Image image = w.Build();
        Sprite_FreeAll();
        EXPECT_EQ(LoadSprtChunk(image.bytes), !damaged) << LoadGame_LastError();
        if (damaged) {
            EXPECT_NE(std::string(LoadGame_LastError()).find("a vector sprite is damaged"), std::string::npos) << LoadGame_LastError();
            continue;
        }
        const CSprite* loaded = Sprite_FromIndex(0);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->kind, 1);
        EXPECT_EQ(loaded->frameCount, 2);
        // The block's own extent is 400, so 19 can only have come from the record.
        EXPECT_EQ(loaded->bbox[2], 19.0f) << "the record's box is kept";
        EXPECT_NE(loaded->vectorData, nullptr);
    }
}

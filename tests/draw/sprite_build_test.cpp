// Sprites built while the game runs, through their builtins: every image
// form loaded from the sandbox and cut into strips, replaced, duplicated,
// merged (also from data-file frames, each merged frame drawable), made
// from a surface and saved, with their pixels compared both ways; a table
// of cut and damaged files that fail cleanly; and the sprite resource
// builtins' answers and errors.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "builtins/sandbox.h"
#include "core/builtin.h"
#include "core/value.h"
#include "draw/draw_state.h"
#include "draw/nine_slice_struct.h"
#include "draw/sprite_build.h"
#include "draw/sprite_builtins.h"
#include "gfx/allocation_probe.h"
#include "gfx/builtin_call.h"
#include "gfx/frame.h"
#include "gfx/gfx_harness.h"
#include "gfx/image_decode.h"
#include "gfx/image_request.h"
#include "gfx/texture.h"
#include "gfx/texture_group.h"
#include "gfx/readback.h"
#include "gfx/surface.h"
#include "gfx/texture_page.h"
#include "datafile/texture.h"
#include "datafile/texture_blobs.h"
#include "datafile/writer.h"
#include "datafile/vector_sprites.h"
#include "runner/async_events.h"
#include "world/sprite_fixture.h"
#include "world/sprites.h"
#include "world/sequence_service.h"
#include "support/job_workers.h"
#include "support/builtin_routine.h"

using namespace gfx_test;
using callbyname::Num;
using callbyname::Ref;
using callbyname::Str;

namespace {

constexpr uint32_t kSpriteRef = 0x1000001;
constexpr uint32_t kSurfaceRef = 0x8000004;

callbyname::Value Spr(int32_t index) { return Ref(kSpriteRef, index); }

// w x h RGBA pixels, each different, with alpha varying (0 at the first).
DataFile::Pixels Pattern(int32_t w, int32_t h, bool opaque = false)
{
    DataFile::Pixels p;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            p.push_back(uint8_t(10 + 20 * x));
            p.push_back(uint8_t(200 - 30 * y));
            p.push_back(uint8_t(7 * (x + y)));
            p.push_back(opaque ? 255 : uint8_t(x + y == 0 ? 0 : 100 + 10 * x));
        }
    return p;
}

// A frame's pixels as RGBA bytes.
DataFile::Pixels FrameBytes(const CSprite* s, int32_t frame)
{
    const CBitmap32* b = SpriteBuild_FrameBitmap(s, frame);
    if (!b) return {};
    return DataFile::Pixels(b->Bytes(), b->Bytes() + size_t(b->GetWidth()) * size_t(b->GetHeight()) * 4);
}

// The frame's own texture read back through its entry (made on the device first).
DataFile::Pixels EntryBytes(const CSprite* s, int32_t frame)
{
    const TexturePageEntry* e = TPE_Get(s->GetFrameTPE(frame));
    if (!e) return {};
    GR_Texture_EnsureCreated(Texture_GetNative(e->texture));
    return Texture_ReadbackRect(Texture_GetNative(e->texture), e->x, e->y, e->width, e->height);
}

// Columns x0 .. x0 + w - 1 of a W-wide image.
DataFile::Pixels Columns(const DataFile::Pixels& p, int32_t W, int32_t H, int32_t x0, int32_t w)
{
    DataFile::Pixels out;
    for (int32_t y = 0; y < H; ++y)
        out.insert(out.end(), p.begin() + (size_t(y) * size_t(W) + size_t(x0)) * 4,
                   p.begin() + (size_t(y) * size_t(W) + size_t(x0 + w)) * 4);
    return out;
}

class SpriteBuild : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        testsupport::RegisterOnce("sprite_add", &SpriteBuiltins_Register);
        Sprite_FreeAll();
        folder = std::filesystem::temp_directory_path() / ("hv_sprites_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        folderText = folder.string() + "/";
        savedSave = Sandbox_Paths().savePrefix;
        Sandbox_Paths().savePrefix = folderText.c_str();
        ASSERT_TRUE(GR_BeginFrame());
    }
    void TearDown() override
    {
        GR_EndFrame(false);
        Sprite_FreeAll();
        Sandbox_Paths().savePrefix = savedSave;
        std::filesystem::remove_all(folder);
        Texture_FreeAll();
        GfxTest::TearDown();
    }
    void Write(const char* name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              std::streamsize(bytes.size()));
    }
    std::vector<uint8_t> Read(const char* name)
    {
        std::ifstream in(folder / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Runs the texture load manager until its image requests are all done
    // (about ten seconds at most); whether they are.
    static bool PumpImageRequests()
    {
        for (int i = 0; i < 2000 && ImageRequest_Count() > 0; ++i) {
            TextureLoadManager_Update();
            if (ImageRequest_Count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return ImageRequest_Count() == 0;
    }
    // sprite_add; the index it answers (-1 on failure).
    int32_t Add(const char* name, int32_t frames, int32_t removeBack = 0)
    {
        BuiltinResult r = CallBuiltin("sprite_add", {Str(name), Num(frames), Num(removeBack), Num(0), Num(1), Num(2)});
        EXPECT_EQ(r.error, "") << name;
        return r.kind == RV_REF ? RValue_RefIndex(r.value.get()) : -2;
    }
    double Number(const char* builtin, int32_t sprite)
    {
        BuiltinResult r = CallBuiltin(builtin, {Spr(sprite)});
        EXPECT_EQ(r.error, "") << builtin;
        return r.number;
    }

    std::filesystem::path folder;
    std::string folderText;
    const char* savedSave = nullptr;
};

TEST_F(SpriteBuild, EveryImageFormRoundTripsItsPixelsIntoFramesTexturesAndSavedFiles)
{
    const DataFile::Pixels image = Pattern(6, 4);
    DecodedImage jpeg;
    const std::vector<uint8_t> jpegBytes = DataFile::JpegBlob(6, 4, Pattern(6, 4, true));
    ASSERT_TRUE(ReadJPEG(jpegBytes.data(), jpegBytes.size(), jpeg));
    // A GIF of two palette colours: index 0 red, 1 blue.
    const std::vector<uint8_t> gifIndices = {0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1};
    DataFile::Pixels gif;
    for (uint8_t i : gifIndices) gif.insert(gif.end(), {uint8_t(i ? 0 : 255), 0, uint8_t(i ? 255 : 0), 255});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        DataFile::Pixels pixels; // what the frame holds
    } cases[] = {
        {"a.png", DataFile::PngBlob(6, 4, image), image},
        {"a.gif", DataFile::GifBlob(6, 4, gifIndices, {0xFF0000, 0x0000FF}), gif},
        {"a.jpg", jpegBytes, jpeg.pixels},
        {"a.raw", DataFile::SpriteRawImage(6, 4, image), image},
    };
    for (const Case& c : cases) {
        Write(c.name, c.bytes);
        const int32_t index = Add(c.name, 1);
        ASSERT_GE(index, 0) << c.name;
        const CSprite* s = Sprite_FromIndex(index);
        // Named as every sprite made at run time is, not after its file.
        EXPECT_EQ(Sprite_GetName(index), "__newsprite" + std::to_string(index)) << c.name;
        EXPECT_EQ(Sprite_FindByName(Sprite_GetName(index)), index) << c.name;
        EXPECT_EQ(Sprite_FindByName(c.name), -1) << c.name;
        EXPECT_EQ(Number("sprite_get_width", index), 6) << c.name;
        EXPECT_EQ(Number("sprite_get_height", index), 4) << c.name;
        EXPECT_EQ(Number("sprite_get_number", index), 1) << c.name;
        EXPECT_EQ(Number("sprite_get_xoffset", index), 1) << c.name;
        EXPECT_EQ(Number("sprite_get_yoffset", index), 2) << c.name;
        EXPECT_EQ(FrameBytes(s, 0), c.pixels) << c.name;
        EXPECT_EQ(EntryBytes(s, 0), c.pixels) << c.name;
        // sprite_save writes the frame into the save area as a PNG.
        const std::string out = std::string("saved_") + c.name + ".png";
        EXPECT_EQ(CallBuiltin("sprite_save", {Spr(index), Num(0), Str(out.c_str())}).error, "");
        const std::vector<uint8_t> saved = Read(out.c_str());
        DecodedImage back;
        ASSERT_TRUE(PNG_Decode(saved.data(), saved.size(), back)) << c.name;
        EXPECT_EQ(back.pixels, c.pixels) << c.name;
    }
}

TEST_F(SpriteBuild, StripsCutFramesAndRefuseCountsTheWidthCannotHold)
{
    const DataFile::Pixels image = Pattern(10, 3, true);
    Write("strip.png", DataFile::PngBlob(10, 3, image));
    struct Case {
        int32_t frames, wantFrames, wantWidth;
    } cases[] = {{3, 3, 3}, {0, 1, 10}, {-5, 1, 10}, {10, 10, 1}, {11, 0, 0}, {1 << 30, 0, 0}};
    for (const Case& c : cases) {
        const int32_t count = Sprite_SlotCount();
        const int32_t index = Add("strip.png", c.frames);
        if (c.wantFrames == 0) {
            EXPECT_EQ(index, -1) << c.frames;
            EXPECT_EQ(Sprite_SlotCount(), count) << "a failed load gives its slot back";
            continue;
        }
        ASSERT_GE(index, 0) << c.frames;
        const CSprite* s = Sprite_FromIndex(index);
        ASSERT_EQ(s->frameCount, c.wantFrames);
        EXPECT_EQ(s->width, c.wantWidth);
        for (int32_t f = 0; f < s->frameCount; ++f) {
            EXPECT_EQ(FrameBytes(s, f), Columns(image, 10, 3, f * c.wantWidth, c.wantWidth)) << c.frames << " " << f;
            EXPECT_EQ(EntryBytes(s, f), FrameBytes(s, f));
        }
    }
}

// What a fill is prepared from a decoded image (a download's reply is gone by
// then) holds at most two copies of the pixels at once, what the filled
// sprite keeps (its frames and their textures' pixels) with its masks: the
// image goes once converted, before a strip is cut from it.
TEST_F(SpriteBuild, PreparingFromADecodedImageHoldsAtMostTwoCopiesOfItsPixels)
{
    constexpr int32_t kW = 512, kH = 256;
    constexpr size_t kPixels = size_t(kW) * kH * 4;
    const std::vector<uint8_t> png = DataFile::PngBlob(kW, kH, Pattern(kW, kH));
    const struct {
        int32_t frames, collisionKind;
        bool transparent;
    } rows[] = {{1, 0, false}, {1, 1, true}, {4, 0, false}, {4, 1, true}, {64, 0, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.frames << " frames, transparent " << r.transparent);
        DecodedImage image;
        bool raw = false;
        ASSERT_TRUE(SpriteBuild_Decode(png.data(), png.size(), image, &raw));
        ASSERT_EQ(image.pixels.size(), kPixels);
        const size_t others = AllocationProbe_Live();
        AllocationProbe_ResetPeakLive();
        SpriteBuildPrepared out;
        ASSERT_TRUE(SpriteBuild_PrepareFromDecoded(std::move(image), raw, r.frames, r.collisionKind, r.transparent,
                                                   false, !r.transparent, out));
        // The image counted once among what was held before.
        EXPECT_LE(AllocationProbe_PeakLive() - others, kPixels + kPixels / 8);
        EXPECT_TRUE(image.pixels.empty());
        EXPECT_EQ(out.bitmaps.size(), size_t(r.frames));
        EXPECT_EQ(out.texturePixels.size(), size_t(r.frames));
    }
}

TEST_F(SpriteBuild, CutAndDamagedFilesFailEachLoadCleanly)
{
    const DataFile::Pixels image = Pattern(8, 8);
    const std::vector<uint8_t> png = DataFile::PngBlob(8, 8, image);
    const std::vector<uint8_t> jpg = DataFile::JpegBlob(8, 8, Pattern(8, 8, true));
    const std::vector<uint8_t> gif = DataFile::GifBlob(8, 8, std::vector<uint8_t>(64, 1), {0, 0xFFFFFF});
    const std::vector<uint8_t> raw = DataFile::SpriteRawImage(8, 8, image);
    auto cut = [](std::vector<uint8_t> b, size_t n) { return b.resize(n), b; };
    auto poke = [](std::vector<uint8_t> b, size_t at, uint8_t v) { return b[at] = v, b; };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"three bytes", {0x89, 'P', 'N'}},
        {"unknown magic", {'B', 'M', 0, 0, 0, 0, 0, 0}},
        {"png cut in its header", cut(png, 20)},
        {"png cut in its data", cut(png, png.size() / 2)},
        {"png with a damaged header size", poke(png, 17, 0xFF)},
        {"jpeg cut", cut(jpg, jpg.size() / 3)},
        {"jpeg magic only", {0xFF, 0xD8, 0xFF, 0xE0}},
        {"gif cut", cut(gif, 14)},
        {"raw header only", cut(raw, 13)},
        {"raw short of its pixels", cut(raw, raw.size() - 1)},
        {"raw cut in its header", cut(raw, 9)},
        {"raw of zero width", poke(raw, 7, 0)},
        {"raw of the largest size", poke(poke(poke(raw, 10, 0xFF), 11, 0xFF), 12, 0xFF)},
    };
    for (const Case& c : cases) {
        const int32_t count = Sprite_SlotCount();
        Write("bad.img", c.bytes);
        EXPECT_EQ(Add("bad.img", 1), -1) << c.what;
        EXPECT_EQ(Sprite_SlotCount(), count) << c.what;
        // The same file into an existing sprite leaves it as it was.
        TestSprite_Define(0, 5, 5, 0, 0, 1);
        BuiltinResult r = CallBuiltin("sprite_replace", {Spr(0), Str("bad.img"), Num(1), Num(0), Num(0), Num(0), Num(0)});
        EXPECT_EQ(RValue_RefIndex(r.value.get()), 0) << c.what;
        EXPECT_EQ(Sprite_FromIndex(0)->width, 5) << c.what;
        Sprite_Delete(0);
    }
    EXPECT_EQ(Add("missing.png", 1), -1);
    EXPECT_EQ(Add("../outside.png", 1), -1) << "names stay in the sandbox";
}

// Damaged copies of every image form (bytes flipped, cut, header words
// replaced, runs overwritten) loaded with several frame counts: each load
// fails with the sprite untouched or gives whole frames with their entries
// (the sanitizer run checks that nothing is read outside the file).
TEST_F(SpriteBuild, MutatedImagesLoadWholeOrNotAtAll)
{
    const DataFile::Pixels image = Pattern(8, 6);
    const std::vector<std::vector<uint8_t>> seeds = {
        DataFile::PngBlob(8, 6, image), DataFile::JpegBlob(8, 6, Pattern(8, 6, true)),
        DataFile::GifBlob(8, 6, std::vector<uint8_t>(48, 1), {0, 0xFFFFFF}), DataFile::SpriteRawImage(8, 6, image)};
    uint64_t state = 0x5eed;
    auto next = [&state](uint32_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return n ? uint32_t(state >> 33) % n : 0u;
    };
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> b = seeds[size_t(round) % seeds.size()];
        switch (next(4)) {
        case 0:
            for (uint32_t n = 1 + next(6); n > 0; --n) b[next(uint32_t(b.size()))] ^= uint8_t(1 + next(255));
            break;
        case 1: b.resize(next(uint32_t(b.size()))); break;
        case 2:
            for (uint32_t n = 1 + next(3); n > 0; --n) {
                const uint32_t v = next(3) == 0 ? 0xFFFFFFFFu : next(0xFFFFFFFFu);
                std::memcpy(&b[next(uint32_t(std::min<size_t>(b.size(), 40) - 3))], &v, 4);
            }
            break;
        default: {
            const uint32_t at = next(uint32_t(b.size()));
            std::fill(b.begin() + at, b.begin() + std::min<size_t>(b.size(), at + 1 + next(16)), uint8_t(next(256)));
        }
        }
        CSprite s;
        s.width = 77;
        const int32_t frames = int32_t(next(12)) - 2;
        if (!SpriteBuild_LoadFromData(&s, b.data(), b.size(), frames, 1, next(2) == 1, false, 0, 0, true)) {
            EXPECT_EQ(s.width, 77) << round;
            EXPECT_EQ(s.frameCount, 0) << round;
            continue;
        }
        ASSERT_GT(s.frameCount, 0) << round;
        ASSERT_EQ(s.tpes.size(), size_t(s.frameCount)) << round;
        for (int32_t f = 0; f < s.frameCount; ++f) {
            const CBitmap32* bm = SpriteBuild_FrameBitmap(&s, f);
            ASSERT_NE(bm, nullptr) << round;
            EXPECT_EQ(bm->GetWidth(), s.width) << round;
            EXPECT_EQ(bm->GetHeight(), s.height) << round;
            EXPECT_NE(TPE_Get(s.tpes[size_t(f)]), nullptr) << round;
        }
    }
}

TEST_F(SpriteBuild, ReplaceDuplicateAssignAndMergeKeepEveryFrameDrawable)
{
    const DataFile::Pixels big = Pattern(4, 4, true), small = Pattern(2, 2, true);
    Write("big.png", DataFile::PngBlob(4, 4, big));
    Write("small.png", DataFile::PngBlob(2, 2, small));
    const int32_t a = Add("big.png", 1), b = Add("small.png", 1);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);

    // sprite_replace answers a reference of index 1 and reloads in place.
    const int32_t c = Add("big.png", 1);
    BuiltinResult r = CallBuiltin("sprite_replace", {Spr(c), Str("small.png"), Num(1), Num(0), Num(0), Num(0), Num(0)});
    EXPECT_EQ(RValue_RefIndex(r.value.get()), 1);
    EXPECT_EQ(FrameBytes(Sprite_FromIndex(c), 0), small);
    EXPECT_EQ(Sprite_GetName(c), "__newsprite" + std::to_string(c));

    // A duplicate owns copies of the frames.
    r = CallBuiltin("sprite_duplicate", {Spr(a)});
    const int32_t dup = RValue_RefIndex(r.value.get());
    ASSERT_TRUE(Sprite_Exists(dup));
    EXPECT_EQ(Sprite_GetName(dup), "__newsprite" + std::to_string(dup));
    EXPECT_EQ(EntryBytes(Sprite_FromIndex(dup), 0), big);
    EXPECT_NE(Sprite_FromIndex(dup)->GetFrameTPE(0), Sprite_FromIndex(a)->GetFrameTPE(0));

    // Merging a 2 x 2 frame into 4 x 4 frames stretches it.
    EXPECT_EQ(CallBuiltin("sprite_merge", {Spr(dup), Spr(b)}).error, "");
    const CSprite* d = Sprite_FromIndex(dup);
    ASSERT_EQ(d->frameCount, 2);
    DataFile::Pixels stretched;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            stretched.insert(stretched.end(), small.begin() + (y / 2 * 2 + x / 2) * 4, small.begin() + (y / 2 * 2 + x / 2) * 4 + 4);
    EXPECT_EQ(FrameBytes(d, 1), stretched);
    for (int32_t f = 0; f < 2; ++f) EXPECT_EQ(EntryBytes(d, f), FrameBytes(d, f)) << f;

    // A data-file source (entries on a shared page) merges as pixels read
    // back: every new frame has an entry of its own.
    const DataFile::Pixels page = Pattern(8, 8, true);
    const int32_t pageId = Texture_CreateFromData(8, 8, page.data(), page.size(), 6);
    CSprite* file = TestSprite_Define(40, 4, 4, 0, 0, 2);
    file->tpes = {TPE_Add({0, 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(pageId)}),
                  TPE_Add({4, 4, 2, 2, 1, 1, 2, 2, 4, 4, int16_t(pageId)})};
    EXPECT_EQ(CallBuiltin("sprite_merge", {Spr(dup), Spr(40)}).error, "");
    ASSERT_EQ(d->frameCount, 4);
    ASSERT_EQ(d->tpes.size(), 4u);
    EXPECT_EQ(FrameBytes(d, 2), Columns(page, 8, 4, 0, 4));
    DataFile::Pixels trimmed(4 * 4 * 4, 0);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x)
            std::memcpy(&trimmed[((y + 1) * 4 + x + 1) * 4], &page[((y + 4) * 8 + x + 4) * 4], 4);
    EXPECT_EQ(FrameBytes(d, 3), trimmed);
    for (int32_t f = 0; f < 4; ++f) EXPECT_EQ(EntryBytes(d, f), FrameBytes(d, f)) << f;

    // Into a data-file sprite: refused, nothing changes.
    file->fromGameData = true;
    EXPECT_EQ(CallBuiltin("sprite_merge", {Spr(40), Spr(b)}).error,
              "sprite_merge() requires the destination sprite to have been either duplicated or loaded dynamically");
    EXPECT_EQ(file->frameCount, 2);

    // sprite_assign: the slot gets a copy, name kept; a data-file source shares its entries.
    EXPECT_EQ(CallBuiltin("sprite_assign", {Spr(c), Spr(a)}).error, "");
    EXPECT_EQ(FrameBytes(Sprite_FromIndex(c), 0), big);
    EXPECT_EQ(Sprite_GetName(c), "__newsprite" + std::to_string(c));
    // Its stored collision masks too (the copy has no bitmaps to build masks from).
    static const uint8_t kStored[8] = {};
    file->storedMasks = kStored, file->storedMaskCount = 2;
    EXPECT_EQ(CallBuiltin("sprite_assign", {Spr(c), Spr(40)}).error, "");
    EXPECT_EQ(Sprite_FromIndex(c)->tpes, file->tpes);
    EXPECT_EQ(Sprite_FromIndex(c)->storedMasks, kStored);
    EXPECT_EQ(Sprite_FromIndex(c)->storedMaskCount, 2);
    Sprite_Delete(c);
    EXPECT_NE(TPE_Get(file->tpes[1]), nullptr) << "the copy's entries were the source's";

    // A source's settings struct, even all zero and disabled, gives the copy
    // a struct of its own with the same values.
    CNineSliceData* settings = NineSlice_StructOf(Sprite_FromIndex(b), true);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(CallBuiltin("sprite_assign", {Spr(a), Spr(b)}).error, "");
    const CNineSliceData* copy = NineSlice_StructOf(Sprite_FromIndex(a), false);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, settings);
    EXPECT_FALSE(copy->Settings().enabled);

    // The data-file slot refilled at run time takes merged frames.
    ASSERT_TRUE(SpriteBuild_LoadFromPixels(file, big.data(), 4, 4, 1, 0, true, false, 0, 0, false));
    EXPECT_TRUE(file->fromGameData);
    EXPECT_EQ(CallBuiltin("sprite_merge", {Spr(40), Spr(b)}).error, "");
    EXPECT_EQ(file->frameCount, 2);
}

TEST_F(SpriteBuild, SurfacesBecomeSpritesAndFramesWithSizesCheckedFirst)
{
    const int32_t surface = GR_Surface_Create(8, 8, -1, 6);
    const DataFile::Pixels px = Pattern(8, 8, true);
    Texture_WriteRect(px.data(), Texture_GetNative(GR_Surface_GetColourTexture(surface)), 0, 0, 8, 8);
    const int32_t count = Sprite_SlotCount();
    for (double w : {0.0, -3.0}) {
        BuiltinResult r = CallBuiltin("sprite_create_from_surface",
                                      {Ref(kSurfaceRef, surface), Num(0), Num(0), Num(w), Num(4), Num(0), Num(0), Num(0), Num(0)});
        EXPECT_EQ(RValue_RefIndex(r.value.get()), -1) << w;
        EXPECT_EQ(Sprite_SlotCount(), count) << w;
    }
    // A size no image may have: the new sprite is made first and stays empty.
    BuiltinResult huge = CallBuiltin("sprite_create_from_surface", {Ref(kSurfaceRef, surface), Num(0), Num(0),
                                                                    Num(20000), Num(4), Num(0), Num(0), Num(0), Num(0)});
    const CSprite* empty = Sprite_FromIndex(RValue_RefIndex(huge.value.get()));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->frameCount, 0);
    BuiltinResult r = CallBuiltin("sprite_create_from_surface",
                                  {Ref(kSurfaceRef, surface), Num(2), Num(1), Num(3), Num(5), Num(0), Num(0), Num(1), Num(1)});
    const int32_t index = RValue_RefIndex(r.value.get());
    ASSERT_TRUE(Sprite_Exists(index));
    const CSprite* s = Sprite_FromIndex(index);
    EXPECT_EQ(s->width, 3);
    EXPECT_EQ(s->height, 5);
    DataFile::Pixels want;
    for (int32_t y = 1; y < 6; ++y) {
        const DataFile::Pixels row = Columns(px, 8, 8, 2, 3);
        want.insert(want.end(), row.begin() + (y * 3) * 4, row.begin() + (y * 3 + 3) * 4);
    }
    EXPECT_EQ(FrameBytes(s, 0), want);
    EXPECT_EQ(EntryBytes(s, 0), want);

    // A frame from the surface stretched to the sprite's size.
    EXPECT_EQ(CallBuiltin("sprite_add_from_surface",
                          {Spr(index), Ref(kSurfaceRef, surface), Num(0), Num(0), Num(3), Num(5), Num(0), Num(0)})
                  .error,
              "");
    EXPECT_EQ(s->frameCount, 2);
    EXPECT_EQ(FrameBytes(s, 1), Columns(px, 8, 5, 0, 3));
    EXPECT_EQ(EntryBytes(s, 1), FrameBytes(s, 1));

    // A rectangle wholly outside the surface makes a sprite of one frame of zeros, not one of none.
    BuiltinResult outside = CallBuiltin("sprite_create_from_surface", {Ref(kSurfaceRef, surface), Num(20), Num(-9),
                                                                       Num(3), Num(2), Num(0), Num(0), Num(0), Num(0)});
    const CSprite* blank = Sprite_FromIndex(RValue_RefIndex(outside.value.get()));
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->frameCount, 1);
    EXPECT_EQ(FrameBytes(blank, 0), DataFile::Pixels(3 * 2 * 4, 0));

    // sprite_save_strip: both frames side by side in the save area only.
    EXPECT_EQ(CallBuiltin("sprite_save_strip", {Spr(index), Str("strip.png")}).error, "");
    const std::vector<uint8_t> saved = Read("strip.png");
    DecodedImage back;
    ASSERT_TRUE(PNG_Decode(saved.data(), saved.size(), back));
    EXPECT_EQ(back.width, 6);
    EXPECT_EQ(Columns(back.pixels, 6, 5, 0, 3), want);
    CallBuiltin("sprite_save_strip", {Spr(index), Str("../escaped.png")});
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "escaped.png"));
    GR_Surface_Free(surface, false);
}

TEST_F(SpriteBuild, ResourceBuiltinsAnswerTheirValuesAndErrors)
{
    CSprite* s = TestSprite_Define(0, 16, 8, 3, 4, 2);
    s->bboxMode = 2;
    Sprite_SetSlot(2, nullptr, nullptr); // slot 1 and 2 empty: the table holds 3 slots
    struct Case {
        const char* builtin;
        std::vector<double> args; // the first is the sprite
        double want;
        const char* error; // "" none
    } cases[] = {
        {"sprite_exists", {0}, 1, ""},
        {"sprite_exists", {1}, 0, ""},
        {"sprite_exists", {99}, 0, ""},
        {"sprite_get_number", {0}, 2, ""},
        {"sprite_get_width", {0}, 16, ""},
        {"sprite_get_width", {1}, -1, ""},
        {"sprite_get_number", {1}, -1, ""},
        {"sprite_get_height", {0}, 8, ""},
        {"sprite_get_height", {1}, -1, "sprite_get_height argument 1 invalid reference to (sprite) - requested 1"},
        {"sprite_get_xoffset", {0}, 3, ""},
        {"sprite_get_yoffset", {0}, 4, ""},
        {"sprite_get_bbox_mode", {0}, 2, ""},
        {"sprite_get_bbox_right", {0}, 15, ""},
        {"sprite_get_bbox_bottom", {0}, 7, ""},
        {"sprite_get_speed", {0}, 1, ""},
        {"sprite_get_speed_type", {0}, 1, ""},
        {"sprite_get_tpe", {0, 3}, 0, ""},
        {"sprite_set_cache_size", {0, 5}, 0, ""},
        {"sprite_set_cache_size_ext", {0, 5, 1}, 0, ""},
        {"sprite_delete", {1}, -1, "sprite_delete argument 1 invalid reference to (sprite) - requested 1"},
    };
    for (const Case& c : cases) {
        std::vector<callbyname::Value> args{Spr(int32_t(c.args[0]))};
        for (size_t i = 1; i < c.args.size(); ++i) args.push_back(Num(c.args[i]));
        BuiltinResult r = CallBuiltin(c.builtin, std::move(args));
        EXPECT_EQ(r.error.substr(0, std::strlen(c.error)), c.error) << c.builtin << " " << c.args[0];
        if (!*c.error) {
            EXPECT_EQ(r.number, c.want) << c.builtin << " " << c.args[0];
        }
    }
    EXPECT_EQ(CallBuiltin("sprite_get_name", {Spr(1)}).text, "<undefined>");
    // The two cache setters are routines of their own: a routine names one builtin.
    const BuiltinEntry* cache = Code_Function_Entry(Code_Function_FindBuiltin("sprite_set_cache_size"));
    const BuiltinEntry* cacheExt = Code_Function_Entry(Code_Function_FindBuiltin("sprite_set_cache_size_ext"));
    ASSERT_TRUE(cache && cacheExt);
    EXPECT_NE(cache->routine, cacheExt->routine);
    EXPECT_EQ(CallBuiltin("sprite_get_name", {Spr(0)}).text, "spr_test0");

    // Edits: the offset moves the radius; sprite_set_bbox keeps its edges unordered.
    CallBuiltin("sprite_set_offset", {Spr(0), Num(0), Num(0)});
    EXPECT_EQ(s->radius, 18); // ceil(sqrt(16^2 + 8^2))
    CallBuiltin("sprite_set_bbox", {Spr(0), Num(10), Num(8), Num(2), Num(1)});
    EXPECT_EQ(std::vector<float>(s->bbox, s->bbox + 4), (std::vector<float>{10, 8, 2, 1}));
    CallBuiltin("sprite_set_speed", {Spr(0), Num(12.5), Num(0)});
    EXPECT_EQ(Number("sprite_get_speed", 0), 12.5);
    EXPECT_EQ(Number("sprite_get_speed_type", 0), 0);
    {
        // A sprite built on a sequence plays at the sequence's speed, and setting
        // the sprite's speed sets the sequence's too.
        static float s_speed = 4;
        static int32_t s_type = 1;
        const SequenceService saved = SequenceService_Get();
        SequenceService sequences = saved;
        sequences.spriteSequenceInfo = [](const CSequence*) {
            SpriteSequenceInfo info;
            info.playbackSpeed = s_speed;
            info.playbackSpeedType = s_type;
            return info;
        };
        sequences.setSpriteSequenceSpeed = [](CSequence*, float speed, int32_t type) { s_speed = speed, s_type = type; };
        SequenceService_ReplaceForTest(sequences);
        alignas(16) static char driver[16];
        s->sequence = reinterpret_cast<CSequence*>(driver);
        EXPECT_EQ(Number("sprite_get_speed", 0), 4);
        EXPECT_EQ(Number("sprite_get_speed_type", 0), 1);
        CallBuiltin("sprite_set_speed", {Spr(0), Num(7), Num(0)});
        EXPECT_EQ(s_speed, 7);
        EXPECT_EQ(s_type, 0);
        s->sequence = nullptr;
        SequenceService_ReplaceForTest(saved);
    }

    // sprite_collision_mask orders the rectangle and clamps it to the frame of a sprite with its own frames.
    Write("m.png", DataFile::PngBlob(16, 8, Pattern(16, 8, true)));
    const int32_t m = Add("m.png", 1);
    ASSERT_GE(m, 0);
    CallBuiltin("sprite_collision_mask", {Spr(m), Num(1), Num(2), Num(10), Num(8), Num(2), Num(1), Num(0), Num(0)});
    const CSprite* ms = Sprite_FromIndex(m);
    EXPECT_EQ(std::vector<float>(ms->bbox, ms->bbox + 4), (std::vector<float>{2, 1, 10, 7}));
    EXPECT_TRUE(ms->masksBuilt);
    CallBuiltin("sprite_collision_mask", {Spr(m), Num(1), Num(2), Num(-1e9), Num(-1e9), Num(1e9), Num(1e9), Num(2), Num(0)});
    EXPECT_EQ(std::vector<float>(ms->bbox, ms->bbox + 4), (std::vector<float>{0, 0, 15, 7}));
    EXPECT_EQ(CallBuiltin("sprite_collision_mask", {Spr(m), Num(1), Num(0), Num(0), Num(0), Num(0), Num(0), Num(4), Num(0)}).error,
              "sprite_collision_mask: kind cannot be bboxkind_spine for bitmap sprites");
    s->kind = 1;
    EXPECT_EQ(CallBuiltin("sprite_duplicate", {Spr(0)}).error, "sprite_duplicate: not supported for vector sprites");
    EXPECT_EQ(CallBuiltin("sprite_assign", {Spr(m), Spr(0)}).error,
              "sprite_assign: not supported for vector sprites - source sprite is a vector sprite");
    EXPECT_EQ(CallBuiltin("sprite_save", {Spr(0), Num(0), Str("x.png")}).error,
              "sprite_save: not supported for vector sprites");
    s->kind = 0;
    // A data-file sprite has no frame pixels to save.
    EXPECT_EQ(CallBuiltin("sprite_save_strip", {Spr(0), Str("none.png")}).error, "");
    EXPECT_TRUE(ConsoleHas("sprite_save_strip() failed - Missing bitmap data\n"));
    EXPECT_FALSE(std::filesystem::exists(folder / "none.png"));
    EXPECT_EQ(Number("sprite_delete", 0), 1);
    EXPECT_FALSE(Sprite_Exists(0));
}

TEST_F(SpriteBuild, AutomaticBoxesReadDataFileFramesBackAndTrimOwnEntries)
{
    // Frames on a shared page, alpha 0 except one pixel each: (1, 1) and (2, 3).
    DataFile::Pixels page(8 * 4 * 4, 0);
    auto solid = [&](int32_t x, int32_t y) { page[size_t(y * 8 + x) * 4 + 3] = 255; };
    solid(1, 1), solid(4 + 2, 3);
    const int32_t pageId = Texture_CreateFromData(8, 4, page.data(), page.size(), 6);
    CSprite* file = TestSprite_Define(40, 4, 4, 0, 0, 2);
    file->tpes = {TPE_Add({0, 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(pageId)}),
                  TPE_Add({4, 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(pageId)})};
    file->bboxMode = 1;
    CallBuiltin("sprite_set_bbox_mode", {Spr(40), Num(0)});
    EXPECT_EQ(std::vector<float>(file->bbox, file->bbox + 4), (std::vector<float>{1, 1, 2, 3}));
    EXPECT_EQ(SpriteBuild_Frames(file), nullptr) << "the frames read back are the box's alone";
    EXPECT_EQ(file->tpes.size(), 2u);

    // A sprite with its own frames: the automatic mask trims each entry to
    // its pixels with alpha above 0, the same entry when asked again.
    DataFile::Pixels px(8 * 6 * 4, 0);
    for (int32_t y = 1; y <= 3; ++y)
        for (int32_t x = 2; x <= 4; ++x) px[size_t(y * 8 + x) * 4 + 3] = uint8_t(x == 4 ? 10 : 255);
    Write("trim.png", DataFile::PngBlob(8, 6, px));
    const int32_t m = Add("trim.png", 1);
    ASSERT_GE(m, 0);
    const CSprite* ms = Sprite_FromIndex(m);
    for (int pass = 0; pass < 2; ++pass) {
        CallBuiltin("sprite_collision_mask", {Spr(m), Num(1), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(20)});
        EXPECT_EQ(std::vector<float>(ms->bbox, ms->bbox + 4), (std::vector<float>{2, 1, 3, 3})) << pass;
        const TexturePageEntry* e = TPE_Get(ms->GetFrameTPE(0));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ((std::vector<int>{e->x, e->y, e->xOffset, e->yOffset, e->width, e->height, e->cropWidth,
                                    e->cropHeight}),
                  (std::vector<int>{2, 1, 2, 1, 3, 3, 3, 3}))
            << pass;
    }

    // The tolerance is the top byte of the alpha threshold: only its low 8 bits count.
    for (double tolerance : {276.0, -236.0}) {
        CallBuiltin("sprite_collision_mask",
                    {Spr(m), Num(1), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(tolerance)});
        EXPECT_EQ(std::vector<float>(ms->bbox, ms->bbox + 4), (std::vector<float>{2, 1, 3, 3})) << tolerance;
    }

    // Manual ellipses and diamonds fill the rectangle as given, also outside the frame.
    for (int shape : {2, 3}) {
        CallBuiltin("sprite_collision_mask",
                    {Spr(m), Num(1), Num(2), Num(-4), Num(-2), Num(11), Num(7), Num(shape), Num(0)});
        EXPECT_EQ(std::vector<float>(ms->bbox, ms->bbox + 4), (std::vector<float>{-4, -2, 11, 7})) << shape;
        EXPECT_TRUE(ms->PointInMask(-1, 2, ms->GetFrameMask(0))) << shape;
        EXPECT_FALSE(ms->PointInMask(-4, -2, ms->GetFrameMask(0))) << shape;
    }
    // Any other shape is clamped into the frame.
    CallBuiltin("sprite_collision_mask", {Spr(m), Num(1), Num(2), Num(-4), Num(-2), Num(11), Num(7), Num(0), Num(0)});
    EXPECT_EQ(std::vector<float>(ms->bbox, ms->bbox + 4), (std::vector<float>{0, 0, 7, 5}));
}

// The read-back does not wait for a page: a frame whose page is still
// loading on the workers gives no pixels; once the page is in, it does.
TEST_F(SpriteBuild, AFrameWhosePageIsStillLoadingIsNotReadBack)
{
    testsupport::ScopedJobWorkers jobs(2);
    TextureLoadManager_SetImplicitLoading(true);
    DataFile::Writer w;
    DataFile::AddTgin(w, {DataFile::TextureGroupDesc{.name = "grp", .extension = ".png", .type = 1, .textures = {0}},
                          DataFile::TextureGroupDesc{.name = "Default", .type = 0, .textures = {1}}});
    const DataFile::TpagLabels tpag =
        DataFile::AddTpag(w, {{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0}, {0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 1}});
    DataFile::AddTxtr(w, {DataFile::TextureDesc{.width = 4, .height = 4, .fileNumber = 3},
                          DataFile::TextureDesc{.width = 4, .height = 4,
                                                .blob = DataFile::RawBlob(4, 4, Pattern(4, 4, true))}});
    DataFile::AddEmbi(w, {{"pt_shape_pixel", tpag.entries.front()}, {"__fallbacktexture__", tpag.entries.back()}});
    const DataFile::Image image = w.Build();
    ASSERT_TRUE(Texture_LoadGameData(image.bytes.data(), uint32_t(image.bytes.size())));
    const DataFile::Pixels pixels = Pattern(4, 4, true);
    Write("grp_3.png", DataFile::PngBlob(4, 4, pixels));
    CSprite* s = TestSprite_Define(40, 4, 4, 0, 0, 1);
    s->tpes = {0};
    EXPECT_FALSE(SpriteBuild_GenerateBitmapDataForFrame(s, 0).Valid()) << "the page is still loading";
    bool read = false;
    for (int i = 0; i < 2000 && !read; ++i) {
        TextureLoadManager_Update();
        read = SpriteBuild_GenerateBitmapDataForFrame(s, 0).Valid();
        if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(read);
    const CBitmap32 frame = SpriteBuild_GenerateBitmapDataForFrame(s, 0);
    EXPECT_EQ(DataFile::Pixels(frame.Bytes(), frame.Bytes() + 4 * 4 * 4), pixels);
    TextureLoadManager_Shutdown();
}

TEST_F(SpriteBuild, AsyncAddPrefetchFlushAndAlphaFromSprite)
{
    Async_FreeAll();
    const testsupport::ScopedJobWorkers jobs(1);
    const DataFile::Pixels image = Pattern(4, 2);
    Write("ext.png", DataFile::PngBlob(4, 2, image));
    // The slot at once, filled by the texture load manager after the decode
    // (a missing file posts -3 at once).
    BuiltinResult r = CallBuiltin("sprite_add_ext", {Str("ext.png"), Num(2), Num(0), Num(0), Num(1)});
    const int32_t index = RValue_RefIndex(r.value.get());
    ASSERT_TRUE(Sprite_Exists(index));
    EXPECT_EQ(Sprite_FromIndex(index)->frameCount, 0) << "filled when the request ends";
    EXPECT_EQ(Sprite_GetName(index), "__newsprite" + std::to_string(index));
    ASSERT_TRUE(PumpImageRequests());
    EXPECT_EQ(Async_PendingCount(), 1) << "the Image Loaded event";
    Async_FreeAll();
    EXPECT_EQ(Sprite_FromIndex(index)->frameCount, 2);
    EXPECT_EQ(EntryBytes(Sprite_FromIndex(index), 1), Columns(image, 4, 2, 2, 2));
    // A collision mask of the strip (no bitmaps of its own) reads its frames back
    // into temporary bitmaps: its entries and textures stay as they are.
    const std::vector<int32_t> entries = Sprite_FromIndex(index)->tpes;
    EXPECT_EQ(CallBuiltin("sprite_collision_mask", {Spr(index), Num(1), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}).error, "");
    EXPECT_EQ(Sprite_FromIndex(index)->tpes, entries);
    EXPECT_TRUE(SpriteBuild_Frames(Sprite_FromIndex(index))->bitmaps.empty());
    EXPECT_EQ(EntryBytes(Sprite_FromIndex(index), 1), Columns(image, 4, 2, 2, 2));
    ASSERT_EQ(Sprite_FromIndex(index)->maskCount, 2);
    // A mask byte reads eight pixels on from the row's start (here both 2-pixel rows).
    EXPECT_EQ(Sprite_FromIndex(index)->masks[0].bits[0], 0x70) << "frame 0's first pixel is clear";
    EXPECT_EQ(Sprite_FromIndex(index)->masks[1].bits[0], 0xF0);
    r = CallBuiltin("sprite_add_ext", {Str("nothing.png"), Num(1), Num(0), Num(0), Num(0)});
    EXPECT_EQ(RValue_RefIndex(r.value.get()), -1);
    EXPECT_EQ(Async_PendingCount(), 1);
    Async_FreeAll();

    // Prefetch and flush answer 0 for bitmap sprites; the multi forms stop at a vector sprite.
    EXPECT_EQ(CallBuiltin("sprite_prefetch", {Spr(index)}).number, 0);
    EXPECT_EQ(CallBuiltin("sprite_flush", {Spr(index)}).number, 0);
    CSprite* vector = TestSprite_Define(index + 1, 4, 4, 0, 0, 1);
    vector->kind = 1;
    EXPECT_EQ(CallBuiltin("sprite_prefetch", {Spr(index + 1)}).number, -1);
    EXPECT_TRUE(ConsoleHas(("sprite_prefetch: not supported for vector sprites (sprite id " + std::to_string(index + 1) + ")\n").c_str()));
    BuiltinResult m = CallBuiltin("sprite_flush_multi", {Num(3)});
    EXPECT_EQ(m.number, -1);
    EXPECT_TRUE(ConsoleHas("sprite_flush_multi: parameter should be array of sprite indices\n"));

    // Alpha from another sprite: the mean of the source's red, green and blue limits the alpha.
    Write("mask.png", DataFile::PngBlob(4, 2, DataFile::Pixels(4 * 2 * 4, 60)));
    const int32_t mask = Add("mask.png", 1);
    const int32_t full = Add("ext.png", 1);
    ASSERT_GE(mask, 0);
    EXPECT_EQ(CallBuiltin("sprite_set_alpha_from_sprite", {Spr(full), Spr(mask)}).error, "");
    const DataFile::Pixels got = FrameBytes(Sprite_FromIndex(full), 0);
    for (size_t p = 0; p < got.size() / 4; ++p) EXPECT_EQ(got[p * 4 + 3], std::min<uint8_t>(image[p * 4 + 3], 60)) << p;
    EXPECT_EQ(EntryBytes(Sprite_FromIndex(full), 0), got);
    EXPECT_EQ(CallBuiltin("sprite_set_alpha_from_sprite", {Spr(full), Spr(index + 1)}).error,
              "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a "
              "vector sprite");
}

TEST_F(SpriteBuild, FramesOfAFreedPageTableAreNotGivenBack)
{
    Write("keep.png", DataFile::PngBlob(2, 2, Pattern(2, 2, true)));
    const int32_t index = Add("keep.png", 1);
    ASSERT_GE(index, 0);
    // A new game's pages and entries take the same ids.
    Texture_FreeAll();
    const DataFile::Pixels px = Pattern(2, 2, true);
    const int32_t page = Texture_CreateFromData(2, 2, px.data(), px.size(), 6);
    const int32_t entry = TPE_Add({0, 0, 2, 2, 0, 0, 2, 2, 2, 2, int16_t(page)});
    Sprite_Delete(index);
    EXPECT_NE(TPE_Get(entry), nullptr);
    EXPECT_NE(Texture_GetNative(page), nullptr);
}

} // namespace

// sprite_add_ext decodes on job workers while the main thread goes on; each
// request fills its sprite once, leaves it empty when the pixels are bad, and
// does not refill a sprite deleted meanwhile.
TEST_F(SpriteBuild, AsyncAddDecodesOnWorkers)
{
    Async_FreeAll();
    const testsupport::ScopedJobWorkers jobs(2);
    const DataFile::Pixels image = Pattern(8, 4);
    Write("a.png", DataFile::PngBlob(8, 4, image));
    std::vector<uint8_t> bad = DataFile::PngBlob(8, 4, image);
    bad.resize(bad.size() / 2);
    Write("bad.png", bad);
    struct Case {
        const char* file;
        bool deleteFirst;
        bool filled;
    } cases[] = {{"a.png", false, true}, {"bad.png", false, false}, {"a.png", true, false}, {"a.png", false, true}};
    std::vector<int32_t> sprites;
    for (const Case& c : cases) {
        sprites.push_back(RValue_RefIndex(CallBuiltin("sprite_add_ext", {Str(c.file), Num(4), Num(1), Num(2), Num(0)}).value.get()));
        ASSERT_TRUE(Sprite_Exists(sprites.back())) << c.file;
        if (c.deleteFirst) CallBuiltin("sprite_delete", {Spr(sprites.back())});
    }
    ASSERT_TRUE(PumpImageRequests());
    EXPECT_EQ(Async_PendingCount(), 4) << "one event each";
    Async_FreeAll();
    for (size_t i = 0; i < sprites.size(); ++i) {
        const CSprite* s = Sprite_FromIndex(sprites[i]);
        EXPECT_EQ(s && s->frameCount > 0, cases[i].filled) << i;
        if (!cases[i].filled) continue;
        EXPECT_EQ(s->frameCount, 4) << i;
        EXPECT_EQ(s->xOrigin, 1) << i;
        EXPECT_EQ(EntryBytes(s, 3), Columns(image, 8, 4, 6, 2)) << i;
    }
}

// Vector files (".vvs", any case) load at once through the sandbox; a damaged
// one is refused with its reason, by sprite_add_ext with status -4.
TEST_F(SpriteBuild, VectorFilesLoadThroughTheSandbox)
{
    Async_FreeAll();
    DataFile::VectorSpriteDesc d;
    d.right = d.bottom = 200;
    d.items = {DataFile::VectorSolidShape(0, 0, 0, 200, 200, 0xFFFFFFFF)};
    d.frames = {{DataFile::VectorObjectDesc{}}};
    const std::vector<uint8_t> blob = DataFile::VectorSpriteBlob(d);
    Write("shape.vvs", blob);
    Write("cut.VVS", std::vector<uint8_t>(blob.begin(), blob.begin() + 40));
    const int32_t index = Add("shape.vvs", 1);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Sprite_FromIndex(index)->kind, 1);
    EXPECT_EQ(Sprite_FromIndex(index)->width, 10);
    EXPECT_EQ(Sprite_GetName(index), "__newsprite" + std::to_string(index));
    EXPECT_EQ(Add("cut.VVS", 1), -1);
    EXPECT_TRUE(ConsoleHas("sprite_add: cut.VVS is not a vector sprite ("));
    BuiltinResult r = CallBuiltin("sprite_add_ext", {Str("shape.vvs"), Num(1), Num(3), Num(4), Num(0)});
    const CSprite* s = Sprite_FromIndex(RValue_RefIndex(r.value.get()));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->xOrigin, 3);
    EXPECT_EQ(Async_PendingCount(), 0) << "no event on success";
    r = CallBuiltin("sprite_add_ext", {Str("cut.VVS"), Num(1), Num(0), Num(0), Num(0)});
    EXPECT_EQ(RValue_RefIndex(r.value.get()), -1);
    EXPECT_EQ(Async_PendingCount(), 1);
    Async_FreeAll();
}

namespace {

TEST_F(SpriteBuild, TheDefaultAvatarIsADiscOfTheDrawColour)
{
    Draw_SetColour(0x3366CC); // blue 0x33, green 0x66, red 0xCC
    const int32_t index = Sprite_MakeDefaultAvatar();
    ASSERT_GE(index, 0);
    const CSprite* s = Sprite_FromIndex(index);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 64);
    EXPECT_EQ(s->height, 64);
    const DataFile::Pixels px = FrameBytes(s, 0);
    ASSERT_EQ(px.size(), 64u * 64u * 4u);
    auto at = [&](int32_t x, int32_t y) {
        const uint8_t* p = &px[size_t(y * 64 + x) * 4];
        return std::vector<uint8_t>(p, p + 4);
    };
    EXPECT_EQ(at(32, 32), (std::vector<uint8_t>{0xCC, 0x66, 0x33, 0xFF}));
    EXPECT_EQ(at(0, 32), (std::vector<uint8_t>{0xCC, 0x66, 0x33, 0xFF})); // the left edge's middle
    EXPECT_EQ(at(0, 0)[3], 0);                                             // a corner stays clear
    EXPECT_EQ(at(63, 63)[3], 0);
}

} // namespace

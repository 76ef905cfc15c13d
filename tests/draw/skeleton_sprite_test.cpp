// Skeleton sprites loaded from a writer-built kind-2 block and from a pair
// of files through the sandbox: their data, the page bindings, the setup
// pose's size and box, the page queries and name lists, and refusals.
#include <cstring>
#include <string>
#include <vector>

#include "builtins/ds_list.h"
#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "builtins/sandbox.h"
#include "datafile/sprites.h"
#include "datafile/texture.h"
#include "datafile/texture_blobs.h"
#include "draw/skeleton_block.h"
#include "draw/skeleton_sprite.h"
#include "draw/sprite_chunk.h"
#include "gfx/gfx_harness.h"
#include "gfx/image_decode.h"
#include "gfx/texture_page.h"
#include "runner/data_file.h"
#include "skeleton/skeleton_kit.h"
#include "support/temp_folder.h"
#include "draw/skeleton_fixture.h"
#include "world/sprites.h"
#include "draw/sprite_builtins.h"

using namespace DataFile;
using namespace gfx_test;

namespace {

// The SPRT chunk of an image, handed to the reader.
bool LoadSkeletonChunk(const std::vector<uint8_t>& bytes)
{
    const DataView view(bytes.data(), uint32_t(bytes.size()));
    // Starts at 8 to step over the outer chunk's own tag and length, then walks the inner chunks.
    // The condition leaves room for a full 8-byte header, so both U32 reads stay inside the image.
    for (uint64_t at = 8; at + 8 <= bytes.size();) {
        uint32_t tag = 0, length = 0;
        view.U32(at, tag);
        view.U32(at + 4, length);
        if (tag == DataFile_Tag("SPRT")) {
            // Cleared just before the read, so the text a failing assertion prints from
            // LoadGame_LastError belongs to this load.
            LoadGame_ClearError();
            ChunkReader chunk(view, tag, uint32_t(at + 8), length);
            return Sprite_LoadChunk(chunk);
        }
        // The next header lies past this one's 8 bytes and its payload: a chunk at 8 with length
        // 20 leads to 36. The sum is 64-bit, so a huge length ends the loop instead of wrapping
        // round to an earlier offset.
        at += 8ull + length;
    }
    return false;
}

// Gives each test an empty sprite table and a temporary folder as the sandbox's save location, so
// files written with folder.Write are found by relative paths such as "skel/hero.json".
class SkeletonSprite : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Sprite_FreeAll();
        // The prefix is a plain pointer in shared sandbox state. The old one is kept here and put
        // back in TearDown, before the folder member is destroyed.
        saved = Sandbox_Paths().savePrefix;
        Sandbox_Paths().savePrefix = folder.Path().c_str();
    }
    void TearDown() override
    {
        Sprite_FreeAll();
        Sandbox_Paths().savePrefix = saved;
        Texture_FreeAll();
        GfxTest::TearDown();
    }
    // Takes the list method as a member pointer, so one helper serves bones, slots, skins and
    // animations. The texts are copied into strings because the list dies on return.
    std::vector<std::string> Names(void (CSkeletonSprite::*list)(CDS_List*) const, const CSkeletonSprite* data)
    {
        CDS_List l;
        (data->*list)(&l);
        std::vector<std::string> out;
        for (int32_t i = 0; i < l.Size(); ++i) out.push_back(RValue_GetText(l.GetItem(i)));
        return out;
    }
    testsupport::TempFolder folder;
    const char* saved = nullptr;
};

TEST_F(SkeletonSprite, LoadsFromTheDataFileBlock)
{
    Writer w;
    const TpagLabels tpag = AddTpag(w, {{.width = 16, .height = 16, .texture = 0}});
    SpriteDesc d;
    d.name = "spr_fixture";
    d.extended = true, d.kind = 2;
    d.frames = {tpag.entries[0]};
    d.skeleton = {.format = 2, .json = SkeletonFixture_Json(), .atlas = SkeletonFixture_Atlas(), .pages = {{16, 16, 0}}};
    // A copy of the good sprite that differs only in its name and its cut-off JSON, so any
    // difference in the result comes from the text.
    SpriteDesc broken = d;
    broken.name = "spr_broken";
    broken.skeleton.json = "{\"bones\": [";
    AddSprt(w, {d, broken});
    // The chunk is expected to load although its second sprite is damaged: one bad skeleton must
    // not fail the whole chunk.
    ASSERT_TRUE(LoadSkeletonChunk(w.Build().bytes)) << LoadGame_LastError();

    const CSprite* s = Sprite_FromIndex(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, 2);
    // The largest int32_t, expected of any skeleton sprite here, even the one whose text failed to
    // parse.
    EXPECT_EQ(s->frameCount, 2147483647);
    const CSkeletonSprite* data = SkeletonSprite_Of(s);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Names(&CSkeletonSprite::ListBones, data), (std::vector<std::string>{"root", "arm"}));
    EXPECT_EQ(Names(&CSkeletonSprite::ListSlots, data), (std::vector<std::string>{"body", "hand"}));
    EXPECT_EQ(Names(&CSkeletonSprite::ListSkins, data), (std::vector<std::string>{"default", "alt"}));
    EXPECT_EQ(Names(&CSkeletonSprite::ListAnimations, data), (std::vector<std::string>{"spin", "move"}));
    EXPECT_EQ(data->GetAtlasPageCount(), 1);
    EXPECT_EQ(data->GetSlotAttachmentNames("body"), (std::vector<std::string>{"square"}));

    // A damaged text keeps invalid data and reports the kit's error.
    const CSprite* b = Sprite_FromIndex(1);
    EXPECT_EQ(SkeletonSprite_Of(b), nullptr);
    EXPECT_EQ(b->frameCount, 2147483647);
    // Only the prefix with the sprite's name is matched; the words after the dash are left free.
    EXPECT_NE(std::string(SkeletonSprite_LastError()).find("Spine Error Detected: spr_broken - "), std::string::npos);
}

// Pages bind to the record's entries in order; pages past them reuse the last.
TEST_F(SkeletonSprite, PagesBindToTheirEntriesAndTheLastIsReused)
{
    CSprite s;
    s.kind = 2;
    // The three entries differ only in their texture number, so the texture a page reports shows
    // which entry it was bound to.
    for (int16_t t : {11, 12, 13}) s.tpes.push_back(TPE_Add(TexturePageEntry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, t}));
    std::string atlas;
    for (const char* page : {"a.png", "b.png", "c.png", "d.png"})
        atlas += std::string(page) + "\nsize: 4,4\nr" + page[0] + "\n  bounds: 0,0,4,4\n\n";
    SkeletonBlock block;
    block.format = 2;
    block.json = "{\"bones\": [{\"name\": \"root\"}]}";
    block.atlas = atlas;
    // These sizes differ from the 4,4 in the atlas text, which lets the size checks below tell
    // which source was used. There are three records for four atlas pages.
    block.pages = {{8, 8, 0}, {16, 16, 0}, {32, 32, 0}};
    SkeletonSprite_LoadFromBlock(s, block);
    const CSkeletonSprite* data = SkeletonSprite_Of(&s);
    ASSERT_NE(data, nullptr);
    struct Case {
        int32_t page, texture;
    } cases[] = {{0, 11}, {1, 12}, {2, 13}, {3, 13}, {5, 11}, {-1, 11}};
    // Page 3 has no entry of its own and takes the last one, 13. Pages 5 and -1 lie outside the
    // atlas's four pages and answer with page 0's texture, 11.
    for (const Case& c : cases) EXPECT_EQ(data->GetAtlasPageTexture(c.page), c.texture) << c.page;
    // The page takes its record's size.
    EXPECT_EQ(data->atlas->pages->next->width, 16);
    // The fourth page reuses the third record for its size too, hence 32.
    EXPECT_EQ(data->atlas->pages->next->next->next->height, 32);
}

// The split falls after the last slash of either kind, which stays with the folder, and only the
// final extension is dropped. So "dir.v2/hero.x.json" gives "dir.v2/" and "hero.x"; the dot in the
// folder name does not count.
TEST_F(SkeletonSprite, PathsSplitIntoFolderAndBaseName)
{
    struct Case {
        const char* path;
        const char* directory;
        const char* base;
    } cases[] = {
        {"hero.json", "", "hero"},
        {"skel/hero.json", "skel/", "hero"},
        {"a.b\\hero", "a.b\\", "hero"},
        {"dir.v2/hero.x.json", "dir.v2/", "hero.x"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string directory, base;
        SkeletonSprite_SplitPath(c.path, directory, base);
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(base, c.base) << c.path;
    }
}

TEST_F(SkeletonSprite, LoadsAPairOfFilesThroughTheSandbox)
{
    std::vector<uint8_t> png;
    std::vector<uint8_t> pixels(16 * 16 * 4, 0xFF);
    ASSERT_TRUE(PNG_Encode(pixels.data(), 16, 16, png));
    folder.Write("skel/fixture.png", std::string(png.begin(), png.end()));
    // The atlas shares the JSON file's base name, hero, which is how the pair is matched. Writing
    // it and the page image first leaves the JSON as the only file missing from the first attempt.
    folder.Write("skel/hero.atlas", SkeletonFixture_Atlas());

    CSprite s;
    console.clear();
    EXPECT_FALSE(SkeletonSprite_LoadFromFile(s, "skel/hero.json")) << "the JSON file is missing";
    EXPECT_EQ(console, "") << "a missing file prints nothing";
    EXPECT_EQ(s.kind, 0);

    folder.Write("skel/hero.json", SkeletonFixture_Json());
    ASSERT_TRUE(SkeletonSprite_LoadFromFile(s, "skel/hero.json"));
    EXPECT_TRUE(ConsoleHas("First region name: square, x: 0, y: 0\n"));
    EXPECT_TRUE(ConsoleHas("First page name: fixture.png, size: 16, 16\n"));
    EXPECT_TRUE(ConsoleHas("Default skin name: default\n"));
    EXPECT_EQ(s.kind, 2);
    EXPECT_EQ(s.frameCount, 2147483647);
    // The setup pose shows the 8 x 8 square about the origin (the bounding
    // box adds nothing to the visual bounds).
    EXPECT_EQ(s.width, 8);
    EXPECT_EQ(s.height, 8);
    // The square spans -4 to 4 on both axes, and 4 - (-4) gives the 8 checked above.
    EXPECT_EQ(std::vector<float>(s.bbox, s.bbox + 4), (std::vector<float>{-4, -4, 4, 4}));
    const CSkeletonSprite* data = SkeletonSprite_Of(&s);
    ASSERT_NE(data, nullptr);
    EXPECT_GE(data->GetAtlasPageTexture(0), 0) << "the page image became a texture";

    // sprite_replace tries a ".json" name as a skeleton first.
    const int32_t slot = Sprite_SlotCount();
    // The slot count is one past the last index, so this adds a new slot without touching an
    // existing sprite.
    Sprite_SetSlot(slot, std::make_unique<CSprite>(), "spr_replaced");
    EXPECT_TRUE(Sprite_Replace(slot, "skel/hero.json", 1, 0, false, false, 0, 0));
    EXPECT_EQ(Sprite_FromIndex(slot)->kind, 2);
    EXPECT_NE(SkeletonSprite_Of(Sprite_FromIndex(slot)), nullptr);
    Sprite_SetSlot(slot, nullptr, nullptr);

    folder.Write("skel/bad.atlas", SkeletonFixture_Atlas());
    // Well-formed JSON whose bone name is a number, not a string. The atlas beside it is good, so
    // the refusal must come from the skeleton data.
    folder.Write("skel/bad.json", "{\"bones\": [{\"name\": 1}]}");
    CSprite bad;
    console.clear();
    EXPECT_FALSE(SkeletonSprite_LoadFromFile(bad, "skel/bad.json"));
    EXPECT_TRUE(ConsoleHas("Error: ")) << console;
}

// A page image in the "RAW " form of fill bytes; the header alone for a texel count of 0.
std::string SkeletonRawPage(uint32_t w, uint32_t h, uint8_t fill, bool texels = true)
{
    // Without texels the blob is a header alone, so a huge size can be claimed without allocating
    // it here.
    const std::vector<uint8_t> blob = RawBlob(w, h, std::vector<uint8_t>(texels ? size_t(w) * h * 4 : 0, fill));
    return std::string(blob.begin(), blob.end());
}

TEST_F(SkeletonSprite, PageImagesDecodeInTheirFormsAndRefuseDamage)
{
    const std::vector<uint8_t> png = PngBlob(2, 3, Pixels(2 * 3 * 4, 7));
    const std::vector<uint8_t> codec = PageCodecBz2Blob(4, 1, Pixels(4 * 4, 200));
    const std::string raw = SkeletonRawPage(3, 2, 9);
    // A width of 0 marks a form that must be refused. In the "too wide" case the claimed size,
    // 0x7FFFFFFF squared times 4, comes just under 2^64 bytes while only four bytes follow the
    // header.
    struct Case {
        const char* what;
        std::string bytes;
        int32_t width, height;
    } cases[] = {
        {"RAW", raw, 3, 2},
        {"PNG", std::string(png.begin(), png.end()), 2, 3},
        {"the page codec in bzip2", std::string(codec.begin(), codec.end()), 4, 1},
        {"RAW cut short by a texel", raw.substr(0, raw.size() - 1), 0, 0},
        {"RAW header cut", raw.substr(0, 15), 0, 0},
        {"RAW of no width", SkeletonRawPage(0, 2, 9), 0, 0},
        {"RAW too wide to allocate", SkeletonRawPage(0x7FFFFFFF, 0x7FFFFFFF, 0, false) + "xxxx", 0, 0},
        {"an unknown tag", "ABCD0123456789abcdef", 0, 0},
        {"a runtime raw texture page", std::string("\x13\xab\xa1\x5c", 4) + std::string(20, '\0'), 0, 0},
        {"three bytes", "RAW", 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh image for each case, so a refusal is also checked to leave it with no size and
        // no pixels.
        DecodedImage image;
        const bool ok = SkeletonPage_Decode(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), image);
        EXPECT_EQ(ok, c.width > 0) << c.what;
        EXPECT_EQ(image.width, c.width) << c.what;
        EXPECT_EQ(image.height, c.height) << c.what;
        // Four bytes per texel whatever the source form: the 2 by 3 PNG must give 24.
        EXPECT_EQ(image.pixels.size(), size_t(c.width) * size_t(c.height) * 4) << c.what;
    }
}

} // namespace

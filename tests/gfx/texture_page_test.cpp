// Texture pages from a test-built data file: pages in every blob kind load
// and draw as sprite-like frames (golden images), the fallback stands in
// while a page loads, texture groups load and unload (also through their
// builtins), mip chains are made, readback clips as documented and PNG
// output round-trips.
#include <chrono>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "builtins/sandbox.h"
#include "datafile/texture.h"
#include "datafile/writer.h"
#include "gfx/bitmap.h"
#include "gfx/image_decode.h"
#include "gfx/readback.h"
#include "gfx/render_state.h"
#include "gfx/surface_table.h"
#include "builtins/debug_builtins.h"
#include "gfx/texture_group.h"
#include "gfx/texture_group_builtins.h"
#include "gfx/texture_page.h"
#include "gfx/texture_page_data.h"
#include "gfx/textured_quad.h"
#include "gfx/frame.h"
#include "gfx_harness.h"
#include "gpu/device.h"
#include "builtin_call.h"
#include "core/builtin.h"
#include "platform/console.h"
#include "platform/job_manager.h"
#include "texture_fixture.h"
#include "support/builtin_routine.h"
#include "world/sprites.h"

using namespace gfx_test;
using namespace DataFile;

namespace {

constexpr int32_t kPage = 16;

// A game-data image with the given pages (one whole-page entry each), more
// entries, groups and an embedded fallback image on the last page.
struct GameTextures {
    std::vector<TextureDesc> pages;
    std::vector<TexturePageEntryDesc> entries;
    std::vector<TextureGroupDesc> groups;
    bool fallback = true;
    Image Build()
    {
        Writer w;
        if (!groups.empty()) AddTgin(w, groups);
        TpagLabels tpag = AddTpag(w, entries);
        AddTxtr(w, pages);
        if (fallback) AddEmbi(w, {{"pt_shape_pixel", tpag.entries.front()}, {"__fallbacktexture__", tpag.entries.back()}});
        return w.Build();
    }
};

// The texture id of the page at a TXTR index: the data pages follow the
// pages made before them (the device's white page).
int32_t DataPage(int32_t txtrIndex) { return GR_WhiteTextureId() + 1 + txtrIndex; }

TexturePageEntryDesc WholePage(int16_t texture, int16_t side = kPage)
{
    return TexturePageEntryDesc{0, 0, side, side, 0, 0, side, side, side, side, texture};
}

class TexturePages : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        SandboxPaths& g = Sandbox_Paths();
        savedWorking_ = g.workingDirectory;
        savedSave_ = g.savePrefix;
        g.workingDirectory = const_cast<char*>(game_.Path().c_str());
        g.savePrefix = save_.Path().c_str();
        jobs_.Init(2);
        g_pJobManager = &jobs_;
        TextureLoadManager_SetImplicitLoading(true);
        ASSERT_TRUE(GR_BeginFrame());
        GR_Clear(0xFF000000u, 1.0f, 0, 7);
    }
    void TearDown() override
    {
        GR_EndFrame(false);
        TextureLoadManager_Shutdown();
        Texture_FreeAll();
        g_pJobManager = nullptr;
        SandboxPaths& g = Sandbox_Paths();
        g.workingDirectory = savedWorking_;
        g.savePrefix = savedSave_;
        g_RenderStateManager.Reset();
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        GfxTest::TearDown();
    }
    void Load(GameTextures& textures)
    {
        image_ = textures.Build();
        ASSERT_TRUE(Texture_LoadGameData(image_.bytes.data(), uint32_t(image_.bytes.size())));
    }
    // Runs the manager's frames until the predicate holds (jobs run on the workers).
    template <class F>
    bool PumpUntil(F done)
    {
        for (int i = 0; i < 2000 && !done(); ++i) {
            TextureLoadManager_Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    TempFolder game_, save_;
    Image image_;
    JobManager jobs_;
    char* savedWorking_ = nullptr;
    const char* savedSave_ = nullptr;
};

} // namespace

TEST_F(TexturePages, EveryBlobKindLoadsAndDraws)
{
    GameTextures t;
    const auto blobs = BlobsOfEveryKind(kPage, kPage);
    for (size_t i = 0; i < blobs.size(); ++i) {
        t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .blob = blobs[i].blob});
        t.entries.push_back(WholePage(int16_t(i)));
    }
    Load(t);
    // The device's white page first, then the data pages in their order.
    ASSERT_EQ(Texture_TableCount(), 1 + int32_t(blobs.size()));
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
    for (size_t i = 0; i < blobs.size(); ++i) {
        SCOPED_TRACE(blobs[i].kind);
        TexturePageEntry* e = TPE_Get(int32_t(i));
        ASSERT_TRUE(GR_TPE_Draw(e, 0, 0, float(i % 4) * kPage, float(i / 4) * kPage, 1, 1, 0, 0xFFFFFFFFu, 1));
        EXPECT_FALSE(Texture_GetEntry(DataPage(int32_t(i)))->borrowed);
    }
    // Lossless kinds show the pattern's flat band (40, 80, 120); GIF its first colour.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(FramePixel(k * kPage + 3, 1), Rgba(40, 80, 120)) << blobs[size_t(k)].kind;
    EXPECT_EQ(FramePixel(0 * kPage + 0, kPage + 0), Rgba(255, 0, 0)); // gif: index 0 red
    EXPECT_NEAR(double(FramePixel(1 * kPage + 8, kPage + 8) & 0xFF), 128.0, 2.0); // jpeg grey
    EXPECT_EQ(FramePixel(2 * kPage + 8, kPage + 8), Rgba(255, 0, 255)); // bc3 magenta
    EXPECT_EQ(FramePixel(3 * kPage + 8, kPage + 8), Rgba(0, 254, 254, 254)); // bc7
    EXPECT_EQ(FrameHash(), 4013930809807740878ull) << "golden";
}

TEST_F(TexturePages, SpriteFramesWithTrimOriginScaleRotationColourAndTiling)
{
    GameTextures t;
    t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .blob = PngBlob(kPage, kPage, PatternRGBA(kPage, kPage, 7))});
    // A trimmed frame: 12 x 10 of the page at (2, 3) of a 16 x 16 frame.
    t.entries.push_back(TexturePageEntryDesc{2, 2, 12, 10, 2, 3, 12, 10, 16, 16, 0});
    t.entries.push_back(WholePage(0));
    Load(t);
    TexturePageEntry* frame = TPE_Get(0);
    ASSERT_TRUE(GR_TPE_Draw(frame, 8, 8, 12, 12, 1, 1, 0, 0xFFFFFFFFu, 1));                    // origin
    ASSERT_TRUE(GR_TPE_Draw(frame, 8, 8, 44, 14, -1.5f, 1.5f, 0, 0xFFFFFFFFu, 1));             // mirrored, scaled
    ASSERT_TRUE(GR_TPE_Draw(frame, 8, 8, 16, 44, 1, 1, float(M_PI / 6), 0x0000FFu, 0.75f));   // rotated, red, alpha
    ASSERT_TRUE(GR_TPE_DrawPart(frame, 0, 0, 8, 8, 40, 40, 2, 2, 0, 0xFFFFFFFFu, 1));          // part of the trim
    GR_SetDefaultView(0, 0, kSide, kSide, 0);
    ASSERT_TRUE(GR_TPE_DrawTiled(TPE_Get(1), 0, 0, 3, 5, 0.25f, 0.25f, true, false, 0xFF00FFu, 0.5f)); // tiled row
    // The origin places the trimmed image at x - 8 + 2.
    EXPECT_NE(FramePixel(6, 7), Rgba(0, 0, 0));
    EXPECT_EQ(FramePixel(5, 7), Rgba(0, 0, 0));
    EXPECT_EQ(FrameHash(), 7327106927491378517ull) << "golden";
    // A frame with no whole width gives no period to tile by.
    TexturePageEntry* flat = TPE_Get(1);
    const int16_t frameWidth = flat->frameWidth;
    flat->frameWidth = 0;
    EXPECT_FALSE(GR_TPE_DrawTiled(flat, 0, 0, 3, 5, 1, 1, true, false, 0xFFFFFFu, 1));
    flat->frameWidth = frameWidth;
    // A scale so small that the view would take billions of tiles draws nothing.
    const uint64_t before = FrameHash();
    EXPECT_FALSE(GR_TPE_DrawTiled(flat, 0, 0, 3, 5, 0.0002f, 0.0002f, true, true, 0xFFFFFFu, 1));
    GR_VertexBatch_Flush();
    EXPECT_EQ(FrameHash(), before);
}

TEST_F(TexturePages, FallbackWhileAPageLoadsOnTheWorkers)
{
    // Page 0 lives in a page file of a dynamic group; page 1 (data file) holds the fallback.
    GameTextures t;
    t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .fileNumber = 3});
    t.pages.push_back(TextureDesc{.width = 4, .height = 4, .blob = RawBlob(4, 4, SolidRGBA(4, 4, 0xFF00FF00))});
    t.entries = {WholePage(0), WholePage(1, 4)};
    t.groups = {TextureGroupDesc{.name = "grp", .extension = ".png", .type = 1, .textures = {0}},
                TextureGroupDesc{.name = "Default", .type = 0, .textures = {1}}};
    game_.Write("grp_3.png", PngBlob(kPage, kPage, SolidRGBA(kPage, kPage, 0xFF0000FF)));
    Load(t);
    EXPECT_EQ(TextureGroup_GetStatus(0), 0);
    TexturePage* page = Texture_FetchPage(DataPage(0));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->borrowed) << "the fallback stands in";
    EXPECT_EQ(page->texture, Texture_GetEntry(DataPage(1))->texture);
    EXPECT_EQ(TextureGroup_GetStatus(0), 1);
    EXPECT_EQ(TextureLoadManager_FindGroupRequest(0, true) >= 0, true);
    Texture_FetchPage(DataPage(0)); // a second fetch makes no second request
    EXPECT_EQ(TextureLoadManager_PendingCount(), 2); // the group request and its page's
    ASSERT_TRUE(PumpUntil([&] { return TextureGroup_GetStatus(0) == 3 && TextureLoadManager_PendingCount() == 0; }));
    page = Texture_FetchPage(DataPage(0));
    EXPECT_FALSE(page->borrowed);
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
    ASSERT_TRUE(GR_TPE_Draw(TPE_Get(0), 0, 0, 0, 0, 1, 1, 0, 0xFFFFFFFFu, 1));
    EXPECT_EQ(FramePixel(5, 5), Rgba(255, 0, 0));
}

// An upload request whose page got its own texture while the request held
// the page's data (a raw page, made on the main thread) still makes that
// texture's device texture, so the group it loads ends Fetched.
TEST_F(TexturePages, AnUploadRequestUploadsAPageThatGotItsOwnTextureMeanwhile)
{
    GameTextures t;
    t.pages.push_back(TextureDesc{.width = 4, .height = 4, .fileNumber = 0});
    t.pages.push_back(TextureDesc{.width = 4, .height = 4, .blob = RawBlob(4, 4, SolidRGBA(4, 4, 0xFF00FF00))});
    t.entries = {WholePage(0, 4), WholePage(1, 4)};
    t.groups = {TextureGroupDesc{.name = "grp", .extension = ".raw", .type = 1, .textures = {0}}};
    const std::vector<uint8_t> raw = RawBlob(4, 4, SolidRGBA(4, 4, 0xFF0000FF));
    save_.Write("grp_0.raw", raw); // read at once from the save area
    Load(t);
    TextureLoadManager_SetImplicitLoading(false);
    EXPECT_TRUE(TextureLoadManager_LoadGroup(0, true, true));
    TextureLoadManager_Update(); // the page's data is read
    TextureLoadManager_Update(); // no decode job for raw data: the request holds the data
    TexturePage* page = Texture_GetEntry(DataPage(0));
    TextureDecodeReport report;
    std::vector<uint8_t> copy = raw;
    Texture_SetPageTexture(page, TexturePageData_Decode(nullptr, 0, false, &report, &copy), report.width,
                           report.height);
    ASSERT_NE(page->texture, nullptr);
    ASSERT_EQ(page->texture->device, nullptr);
    ASSERT_TRUE(PumpUntil([] { return TextureLoadManager_PendingCount() == 0; }));
    EXPECT_NE(page->texture->device, nullptr);
    EXPECT_EQ(TextureGroup_GetStatus(0), 3);
}

TEST_F(TexturePages, TheFallbackSpriteStandsInBeforeTheDefaultFallback)
{
    // Page 0 is in a page file never read (implicit loading off); page 1 is a
    // sprite's frame, page 2 the default fallback image.
    GameTextures t;
    t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .fileNumber = 0});
    t.pages.push_back(TextureDesc{.width = 4, .height = 4, .blob = RawBlob(4, 4, SolidRGBA(4, 4, 0xFF0000FF))});
    t.pages.push_back(TextureDesc{.width = 4, .height = 4, .blob = RawBlob(4, 4, SolidRGBA(4, 4, 0xFF00FF00))});
    t.entries = {WholePage(0), WholePage(1, 4), WholePage(2, 4)};
    t.groups = {TextureGroupDesc{.name = "grp", .extension = ".png", .type = 1, .textures = {0}}};
    Load(t);
    TextureLoadManager_SetImplicitLoading(false);
    Sprite_Init();
    const int32_t sprite = Sprite_AddEmpty();
    CSprite* s = Sprite_FromIndex(sprite);
    s->frameCount = 1;
    s->tpes = {1};
    TextureLoadManager_SetFallbackSprite(sprite);
    TexturePage* page = Texture_FetchPage(DataPage(0));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->borrowed);
    EXPECT_EQ(page->texture, Texture_GetEntry(DataPage(1))->texture);
    // Without it (or with a sprite that has no frame) the default fallback image stands in.
    Texture_Unload(DataPage(0));
    s->frameCount = 0;
    page = Texture_FetchPage(DataPage(0));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->texture, Texture_GetEntry(DataPage(2))->texture);
    TextureLoadManager_SetFallbackSprite(-1);
    Sprite_FreeAll();
}

TEST_F(TexturePages, GroupsLoadAndUnloadExplicitly)
{
    GameTextures t;
    t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .fileNumber = 0});
    t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .fileNumber = 1});
    t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .fileNumber = 0}); // no group
    t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .blob = PngBlob(kPage, kPage, SolidRGBA(kPage, kPage, 0xFFFFFFFF))});
    t.entries = {WholePage(0), WholePage(1), WholePage(2), WholePage(3)};
    t.groups = {TextureGroupDesc{.name = "level", .directory = "pages", .extension = ".tex", .type = 1, .textures = {0, 1}},
                TextureGroupDesc{.name = "Default", .type = 0, .textures = {3}},
                TextureGroupDesc{.name = "broken", .extension = ".png", .type = 1, .textures = {2}}};
    t.groups[2].textures = {};
    game_.Write("pages/level_0.tex", PageCodecBlob(kPage, kPage, PatternRGBA(kPage, kPage)));
    game_.Write("pages/level_1.tex", JpegBlob(kPage, kPage, std::vector<uint8_t>(kPage * kPage * 3, 200)));
    game_.Write("texture_2.vvtex", GifBlob(2, 2, {0, 1, 1, 0}, {0x102030, 0x405060}));
    Load(t);
    TextureLoadManager_SetImplicitLoading(false);
    // With implicit loading off nothing starts on a fetch.
    EXPECT_EQ(Texture_FetchPage(DataPage(0))->borrowed, true);
    EXPECT_EQ(TextureLoadManager_PendingCount(), 0);
    // Loading at once (not queued).
    EXPECT_TRUE(TextureLoadManager_LoadGroup(0, true, false));
    EXPECT_EQ(TextureGroup_GetStatus(0), 3);
    EXPECT_FALSE(Texture_GetEntry(DataPage(0))->borrowed);
    // One page unloaded: the group is neither loaded nor fetched any more.
    Texture_Unload(DataPage(0));
    EXPECT_EQ(TextureGroup_GetStatus(0), 0);
    // Queued twice: one request, the second call reports still loading.
    EXPECT_TRUE(TextureLoadManager_UnloadGroup(0));
    EXPECT_EQ(TextureGroup_GetStatus(0), 0);
    EXPECT_EQ(Texture_GetEntry(DataPage(0))->texture, nullptr);
    EXPECT_TRUE(TextureLoadManager_LoadGroup(0, false, true));
    EXPECT_FALSE(TextureLoadManager_LoadGroup(0, false, true));
    EXPECT_EQ(TextureGroup_GetStatus(0), 1);
    // Unloading while loading cancels: the pages end without textures.
    EXPECT_TRUE(TextureLoadManager_UnloadGroup(0));
    ASSERT_TRUE(PumpUntil([] { return TextureLoadManager_PendingCount() == 0; }));
    EXPECT_EQ(TextureGroup_GetStatus(0), 0);
    // Default groups: loaded already, cannot be unloaded.
    EXPECT_TRUE(TextureLoadManager_LoadGroup(1, true, true));
    EXPECT_TRUE(ConsoleHas("is of type Default"));
    EXPECT_FALSE(TextureLoadManager_UnloadGroup(1));
    EXPECT_TRUE(ConsoleHas("Texture group Default is in WAD and can't be unloaded"));
    EXPECT_FALSE(TextureLoadManager_LoadGroup(9, true, true));
    EXPECT_EQ(TextureGroup_GetStatus(9), -1);
    // A page without a group loads from "texture_%d.vvtex" when asked explicitly.
    ASSERT_NE(Texture_Fetch(DataPage(2), false, true, true, true), nullptr);
    EXPECT_FALSE(Texture_GetEntry(DataPage(2))->borrowed);
    // A missing page file marks the page failed; the fallback stays lent.
    EXPECT_TRUE(TextureLoadManager_LoadGroup(0, true, false));
    std::remove((game_.Path() + "pages/level_1.tex").c_str());
    EXPECT_TRUE(TextureLoadManager_UnloadGroup(0));
    EXPECT_FALSE(TextureLoadManager_LoadGroup(0, true, false));
    EXPECT_EQ(Texture_GetEntry(DataPage(1))->loadFailure, -1);
    EXPECT_TRUE(TextureGroup_Get(0)->failed);
    // Drawing the failed page does not read its file again each frame; an
    // explicit fetch still does.
    TextureLoadManager_SetImplicitLoading(true);
    Texture_FetchPage(DataPage(1));
    EXPECT_EQ(TextureLoadManager_PendingCount(), 0);
    Texture_Fetch(DataPage(1), false, true, false, true);
    EXPECT_GT(TextureLoadManager_PendingCount(), 0);
}

// TGIN of a later version is refused as a whole: no groups.
TEST(TextureGroups, AChunkOfALaterVersionLeavesNoGroups)
{
    for (int32_t version : {1, 2}) {
        Writer w;
        AddTgin(w, {TextureGroupDesc{.name = "grp", .extension = ".png", .type = 1}}, version);
        const Image image = w.Build();
        const ChunkPlace* tgin = image.FindChunk("TGIN");
        ASSERT_NE(tgin, nullptr);
        EXPECT_TRUE(TextureGroup_ReadChunk(image.bytes.data(), uint32_t(image.bytes.size()), tgin->header + 8,
                                           tgin->length));
        EXPECT_EQ(TextureGroup_Count(), version == 1 ? 1 : 0) << version;
        TextureGroup_FreeAll();
    }
}

// Unloading a group while its pages load cancels their requests, also of a
// page that a later group lists too (and so names as its group).
TEST_F(TexturePages, UnloadingCancelsTheLoadsOfEveryPageTheGroupLists)
{
    GameTextures t;
    t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .fileNumber = 0});
    t.entries = {WholePage(0)};
    t.fallback = false;
    t.groups = {TextureGroupDesc{.name = "first", .extension = ".png", .type = 1, .textures = {0}},
                TextureGroupDesc{.name = "second", .extension = ".png", .type = 1, .textures = {0}}};
    game_.Write("second_0.png", PngBlob(kPage, kPage, SolidRGBA(kPage, kPage, 0xFF0000FF)));
    Load(t);
    TextureLoadManager_SetImplicitLoading(false);
    ASSERT_EQ(Texture_GetEntry(DataPage(0))->group, 1);
    EXPECT_TRUE(TextureLoadManager_LoadGroup(0, false, true));
    EXPECT_EQ(TextureLoadManager_PendingCount(), 2);
    EXPECT_TRUE(TextureLoadManager_UnloadGroup(0));
    ASSERT_TRUE(PumpUntil([] { return TextureLoadManager_PendingCount() == 0; }));
    EXPECT_EQ(Texture_GetEntry(DataPage(0))->texture, nullptr);
    EXPECT_EQ(TextureGroup_GetStatus(0), 0);
}

// A page file of no known format (text, or data starting with the word
// 0x5CA1AB13) leaves its page without a texture, marked failed, and the load
// ends rather than waiting.
TEST_F(TexturePages, APageFileOfNoKnownFormatFailsThePage)
{
    const std::vector<uint8_t> contents[] = {{'n', 'o', 't', ' ', 'a', ' ', 'p', 'a', 'g', 'e'},
                                             {0x13, 0xAB, 0xA1, 0x5C, 1, 2, 3, 4, 5, 6, 7, 8}};
    for (const auto& bytes : contents) {
        GameTextures t;
        t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .fileNumber = 0});
        t.entries = {WholePage(0)};
        t.fallback = false;
        t.groups = {TextureGroupDesc{.name = "grp", .extension = ".tex", .type = 1, .textures = {0}}};
        game_.Write("grp_0.tex", bytes);
        Load(t);
        TextureLoadManager_SetImplicitLoading(false);
        EXPECT_FALSE(TextureLoadManager_LoadGroup(0, true, false)) << int(bytes[0]);
        EXPECT_EQ(Texture_GetEntry(DataPage(0))->texture, nullptr);
        EXPECT_EQ(Texture_GetEntry(DataPage(0))->loadFailure, -1);
        EXPECT_TRUE(TextureGroup_Get(0)->failed);
        EXPECT_TRUE(TextureLoadManager_LoadGroup(0, false, true)); // queued: ends in a few frames
        ASSERT_TRUE(PumpUntil([] { return TextureLoadManager_PendingCount() == 0; }));
        EXPECT_EQ(Texture_GetEntry(DataPage(0))->texture, nullptr);
        Texture_FreeAll();
    }
}

// A page file in the save area stands for the game folder's: one that gives
// nothing fails the page, whatever the game folder holds.
TEST_F(TexturePages, APageFileInTheSaveAreaStandsForTheGameFolders)
{
    GameTextures t;
    t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .fileNumber = 0});
    t.entries = {WholePage(0)};
    t.fallback = false;
    t.groups = {TextureGroupDesc{.name = "grp", .extension = ".png", .type = 1, .textures = {0}}};
    game_.Write("grp_0.png", PngBlob(kPage, kPage, SolidRGBA(kPage, kPage, 0xFF0000FF)));
    save_.Write("grp_0.png", {});
    Load(t);
    TextureLoadManager_SetImplicitLoading(false);
    EXPECT_FALSE(TextureLoadManager_LoadGroup(0, false, false));
    EXPECT_EQ(Texture_GetEntry(DataPage(0))->texture, nullptr);
    EXPECT_EQ(Texture_GetEntry(DataPage(0))->loadFailure, -1);
}

// A queued page load whose file read cannot be started (no job workers)
// fails the page instead of reading it on the main thread.
TEST_F(TexturePages, AQueuedPageReadThatCannotStartFailsThePage)
{
    GameTextures t;
    t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .fileNumber = 0});
    t.entries = {WholePage(0)};
    t.fallback = false;
    t.groups = {TextureGroupDesc{.name = "grp", .extension = ".png", .type = 1, .textures = {0}}};
    game_.Write("grp_0.png", PngBlob(kPage, kPage, SolidRGBA(kPage, kPage, 0xFF0000FF)));
    Load(t);
    TextureLoadManager_SetImplicitLoading(false);
    g_pJobManager = nullptr;
    EXPECT_TRUE(TextureLoadManager_LoadGroup(0, false, true));
    for (int i = 0; i < 8; ++i) TextureLoadManager_Update();
    g_pJobManager = &jobs_;
    EXPECT_EQ(TextureLoadManager_PendingCount(), 0);
    EXPECT_EQ(Texture_GetEntry(DataPage(0))->texture, nullptr);
    EXPECT_EQ(Texture_GetEntry(DataPage(0))->loadFailure, -1);
    EXPECT_TRUE(TextureGroup_Get(0)->failed);
}

TEST_F(TexturePages, DamagedPageKeepsTheFallback)
{
    GameTextures t;
    std::vector<uint8_t> png = PngBlob(kPage, kPage, PatternRGBA(kPage, kPage));
    png.resize(png.size() - 20); // cut
    t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .blob = png});
    t.pages.push_back(TextureDesc{.width = 4, .height = 4, .blob = RawBlob(4, 4, SolidRGBA(4, 4, 0xFF00FF00))});
    t.entries = {WholePage(0), WholePage(1, 4)};
    Load(t);
    TexturePage* p = Texture_FetchPage(DataPage(0));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->borrowed);
    EXPECT_EQ(p->loadFailure, -1);
    EXPECT_TRUE(ConsoleHas("ReadPNG :: a PNG error occured"));
    // The fallback's own page unloaded: its borrowers let go of it.
    Texture_Unload(DataPage(1));
    EXPECT_EQ(p->texture, nullptr);
    EXPECT_FALSE(p->borrowed);
}

TEST_F(TexturePages, MipChains)
{
    GRTexture* t = GR_Texture_Create(300, 200, 0, 0, 6);
    GR_Texture_Prepare(t, true, 1, nullptr, 0, 0);
    ASSERT_TRUE(t->device && t->device->texture);
    EXPECT_EQ(t->device->texture->Levels(), 9u); // 300 150 75 37 18 9 4 2 1
    t->mipCount = 3;
    GR_Texture_ReleaseDevice(t);
    GR_Texture_Prepare(t, true, 1, nullptr, 0, 0);
    EXPECT_EQ(t->device->texture->Levels(), 4u);
    // Mip mode 0 remakes it without a chain.
    GR_Texture_Prepare(t, true, 0, nullptr, 0, 0);
    EXPECT_EQ(t->device->texture->Levels(), 1u);
    // ... and 0 -> 1 does not remake what exists.
    GR_Texture_Prepare(t, true, 1, nullptr, 0, 0);
    EXPECT_EQ(t->device->texture->Levels(), 1u);
    // Making sure it exists prepares it under stage 0's mip mode, remaking a chain mode 0 drops.
    GR_Texture_ReleaseDevice(t);
    GR_Texture_Prepare(t, true, 1, nullptr, 0, 0);
    ASSERT_EQ(t->device->texture->Levels(), 4u);
    g_RenderStateManager.SetSamplerState(0, SS_MIPENABLE, 0);
    GR_Texture_EnsureCreated(t);
    EXPECT_EQ(t->device->texture->Levels(), 1u);
    g_RenderStateManager.SetSamplerState(0, SS_MIPENABLE, 2);
    GR_Texture_Release(t);
    // 4 x 1: each lower texel the average of two.
    GRTexture* row = GR_Texture_Create(4, 1, 0, 0, 6);
    const uint8_t px[16] = {10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 41, 0, 0, 255};
    std::memcpy(row->pixels.data(), px, 16);
    GR_Texture_Prepare(row, true, 1, nullptr, 0, 0);
    ASSERT_EQ(row->device->texture->Levels(), 3u);
    EXPECT_EQ(row->device->texture->Data(1)[0], 15);
    EXPECT_EQ(row->device->texture->Data(1)[4], 35);
    EXPECT_EQ(row->device->texture->Data(2)[0], 25);
    GR_Texture_Release(row);
    // Stored mips of a DDS page (BC3, 8 x 8 then 4 x 4 then 2 x 2 rounded up to a block).
    std::vector<uint8_t> blocks;
    for (int i = 0; i < 4 + 1 + 1; ++i) {
        const auto b = Bc3SolidBlock(uint8_t(i * 40), 0, 0, 255);
        blocks.insert(blocks.end(), b.begin(), b.end());
    }
    std::vector<uint8_t> dds = DdsBlob(8, 8, kFourCCDXT5, blocks, 3);
    const int32_t id = Texture_CreateFromData(8, 8, dds.data(), dds.size(), 6);
    GRTexture* stored = Texture_GetEntry(id)->texture;
    ASSERT_NE(stored, nullptr);
    GR_Texture_Prepare(stored, true, 0, nullptr, 0, 0);
    ASSERT_TRUE(stored->device && stored->device->texture);
    EXPECT_EQ(stored->device->texture->Levels(), 3u);
    Texture_Unload(id);
}

// The mips field of a TXTR record is a count from the file: the largest is
// bounded where it is read, and the page gets its whole chain.
TEST_F(TexturePages, AHugeMipsFieldGivesTheWholeChain)
{
    GameTextures t;
    for (const uint32_t mips : {0x7FFFFFFFu, 0xFFFFFFFFu, 2u}) {
        t.pages.push_back(
            TextureDesc{.mips = mips, .width = kPage, .height = kPage, .blob = BlobsOfEveryKind(kPage, kPage)[0].blob});
        t.entries.push_back(WholePage(int16_t(t.entries.size())));
    }
    Load(t);
    const uint32_t levels[] = {5, 5, 3}; // 16 8 4 2 1
    for (int32_t i = 0; i < 3; ++i) {
        TexturePage* p = Texture_GetEntry(DataPage(i));
        ASSERT_NE(p->texture, nullptr);
        EXPECT_LE(uint32_t(p->mips), kTextureMaxMipCount);
        GR_Texture_Prepare(p->texture, true, 1, nullptr, 0, 0);
        ASSERT_TRUE(p->texture->device && p->texture->device->texture) << i;
        EXPECT_EQ(p->texture->device->texture->Levels(), levels[i]) << i;
    }
}

// Wherever a texture's count of levels comes from, the levels made are those
// its size holds: a count near INT_MAX is never added to.
// A DDS page keeps the levels it stores, whatever mip count its TXTR record gives.
TEST_F(TexturePages, ADdsPageKeepsItsStoredLevelCount)
{
    std::vector<uint8_t> blocks;
    for (int i = 0; i < 4 + 1 + 1; ++i) {
        const auto b = Bc3SolidBlock(uint8_t(i * 40), 0, 0, 255);
        blocks.insert(blocks.end(), b.begin(), b.end());
    }
    GameTextures t;
    t.pages.push_back(TextureDesc{.mips = 5, .width = 8, .height = 8, .blob = DdsBlob(8, 8, kFourCCDXT5, blocks, 3)});
    t.entries.push_back(WholePage(0, 8));
    Load(t);
    GRTexture* stored = Texture_GetEntry(DataPage(0))->texture;
    ASSERT_NE(stored, nullptr);
    GR_Texture_Prepare(stored, true, 1, nullptr, 0, 0);
    ASSERT_TRUE(stored->device && stored->device->texture);
    EXPECT_EQ(stored->device->texture->Levels(), 3u);
}

TEST_F(TexturePages, AMipCountNearIntMaxGivesTheWholeChain)
{
    for (const bool stored : {false, true}) {
        GRTexture* t = GR_Texture_Create(16, 8, 0, 0x20, 6);
        t->mipCount = INT32_MAX;
        if (stored) t->flags |= kTextureStoredMips;
        GR_Texture_Prepare(t, true, 1, nullptr, 0, 0);
        ASSERT_TRUE(t->device && t->device->texture) << stored;
        EXPECT_EQ(t->device->texture->Levels(), 5u) << stored; // 16 8 4 2 1
        GR_Texture_Release(t);
    }
}

TEST_F(TexturePages, ReadbackClipsAndPngRoundTrips)
{
    const int32_t id = Texture_CreateSurfaceTexture(10, 10, true, false, 6);
    GRTexture* s = Texture_GetEntry(id)->texture;
    std::vector<uint8_t> texels(10 * 10 * 4);
    for (size_t i = 0; i < 100; ++i) {
        texels[i * 4] = uint8_t(i), texels[i * 4 + 1] = 1, texels[i * 4 + 2] = 2, texels[i * 4 + 3] = 255;
    }
    Texture_WriteRect(texels.data(), s, 0, 0, 10, 10);
    std::vector<uint8_t> b = Texture_ReadbackRect(s, -2, -3, 4, 4);
    ASSERT_EQ(b.size(), 64u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t r = b[size_t(y * 4 + x) * 4], a = b[size_t(y * 4 + x) * 4 + 3];
            if (y < 3 || x < 2) EXPECT_EQ(a, 0) << x << "," << y;
            else EXPECT_EQ(r, uint8_t(x - 2)) << x;
        }
    b = Texture_ReadbackRect(s, 8, 8, 4, 4);
    ASSERT_EQ(b.size(), 64u);
    EXPECT_EQ(b[0], 88);
    EXPECT_EQ(b[(1 * 4 + 1) * 4], 99);
    EXPECT_EQ(b[(2 * 4 + 2) * 4 + 3], 0);
    EXPECT_TRUE(Texture_ReadbackRect(s, 10, 0, 4, 4).empty());
    // A write at (-1, 0), 4 wide: source columns 1..3 land in columns 0..2.
    std::vector<uint8_t> stripe(4 * 4, 0);
    for (int x = 0; x < 4; ++x) stripe[size_t(x) * 4] = uint8_t(200 + x), stripe[size_t(x) * 4 + 3] = 255;
    Texture_WriteRect(stripe.data(), s, -1, 0, 4, 1);
    b = Texture_ReadbackRect(s, 0, 0, 4, 1);
    EXPECT_EQ(b[0], 201);
    EXPECT_EQ(b[8], 203);
    EXPECT_EQ(b[12], 3);
    // The screen: what the frame drew, saved as PNG in the save area and read back.
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
    GR_DrawTextureToTarget(GR_FrameTarget(), 20, 20, s, 0, 0, 10, 10);
    int32_t kind = 0;
    std::vector<uint8_t> screen = Texture_ReadbackFrame(0, 0, kSide, kSide, &kind);
    EXPECT_EQ(kind, 6);
    ASSERT_EQ(screen.size(), size_t(kSide * kSide * 4));
    EXPECT_EQ(screen[(size_t(25) * kSide + 27) * 4], 57); // texel (7, 5)
    ASSERT_EQ(write_png_file("shots/screen.png", screen.data(), kSide, kSide), 1);
    const std::vector<uint8_t> file = save_.Read("shots/screen.png");
    DecodedImage back;
    ASSERT_TRUE(PNG_Decode(file.data(), file.size(), back));
    EXPECT_EQ(back.pixels, screen);
    EXPECT_EQ(write_png_file("../outside.png", screen.data(), kSide, kSide), 0); // only inside the save area
    // No rows: refused as libpng refuses such a header, and no file is left.
    console.clear();
    EXPECT_EQ(write_png_file("shots/empty.png", screen.data(), kSide, 0), 0);
    EXPECT_TRUE(ConsoleHas("[write_png_file] Error during writing header\n"));
    EXPECT_TRUE(save_.Read("shots/empty.png").empty());
    Texture_Unload(id);
    // Depth: 200 x 100 values, written and read back.
    GRTexture* depth = GR_Texture_Create(200, 100, 0, kCreateDepth, 8);
    std::vector<float> values(200 * 100);
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(i % 200) / 199.0f;
    ASSERT_TRUE(Texture_WriteDepth(values.data(), depth));
    const std::vector<float> read = Texture_ReadDepth(depth);
    ASSERT_EQ(read.size(), 20000u);
    EXPECT_NEAR(read[199], 1.0f, 1e-6);
    EXPECT_NEAR(read[100], values[100], 1e-6);
    // Values that are no number are written as 1, the depth of a cleared
    // target; infinities are clamped like any value outside 0..1.
    const float nan = std::nanf("");
    const float odd[] = {nan, -nan, INFINITY, -INFINITY, 0.25f};
    const float want[] = {1.0f, 1.0f, 1.0f, 0.0f, 0.25f};
    for (size_t i = 0; i < std::size(odd); ++i) values[i] = odd[i];
    ASSERT_TRUE(Texture_WriteDepth(values.data(), depth));
    const std::vector<float> again = Texture_ReadDepth(depth);
    for (size_t i = 0; i < std::size(odd); ++i) EXPECT_NEAR(again[i], want[i], 1e-6) << i;
    GR_Texture_Release(depth);
}

TEST_F(TexturePages, EntriesReachScriptsAsCheckedHandles)
{
    GameTextures t;
    t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .blob = RawBlob(kPage, kPage, SolidRGBA(kPage, kPage, 0xFFFFFFFF))});
    t.entries = {WholePage(0), WholePage(0)};
    Load(t);
    EXPECT_EQ(TPE_FromHandle(TPE_Handle(1)), TPE_Get(1));
    for (double v : {-1.0, 0.0, 1.0, 5.5, TPE_Handle(2), TPE_Handle(0) + 0.5, 1e300, std::nan("")})
        EXPECT_EQ(TPE_FromHandle(v), nullptr) << v;
    EXPECT_FLOAT_EQ(Texture_GetUMax(0), 1.0f);
    EXPECT_FLOAT_EQ(Texture_GetUMax(TPE_Handle(0)), 1.0f);
    EXPECT_FLOAT_EQ(Texture_GetUMax(12345678.0), 1.0f); // names nothing
    EXPECT_NE(EmbeddedImage_Find("fallbacktexture", true), nullptr);
    EXPECT_EQ(EmbeddedImage_Find("fallbacktexture", false), nullptr);
    EXPECT_NE(EmbeddedImage_Find("pt_shape_pixel", false), nullptr);
    // Run-time pages are freed by an unload and their id reused.
    const int32_t id = Texture_CreateFromData(2, 2, SolidRGBA(2, 2, 0xFFFFFFFF).data(), 16, 6);
    Texture_Unload(id);
    EXPECT_EQ(Texture_AllocId(), id);
}

// An entry that names a page past the texture table is named once on the
// debug console ("what!!!!") and keeps its index; the others are mapped.
namespace {
std::string s_consoleSeen;
void KeepConsole(const char* text) { s_consoleSeen += text; }
} // namespace

TEST_F(TexturePages, AnEntryNamingNoPageIsReportedOnceAndKeepsItsIndex)
{
    GameTextures t;
    t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .blob = RawBlob(kPage, kPage, SolidRGBA(kPage, kPage, 0xFFFFFFFF))});
    t.entries = {WholePage(5), WholePage(0)};
    s_consoleSeen.clear();
    g_ConsoleSettings.outputCallback = KeepConsole;
    Load(t);
    g_ConsoleSettings.outputCallback = nullptr;
    size_t reports = 0;
    for (size_t at = s_consoleSeen.find("what!!!!\n"); at != std::string::npos; at = s_consoleSeen.find("what!!!!\n", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << s_consoleSeen;
    EXPECT_EQ(TPE_Get(0)->texture, 5);
}

// A page loaded later takes its size from the record's low 16 bits, read
// unsigned: a page 32,768 texels or more wide keeps a positive size.
TEST_F(TexturePages, APageWithoutDataTakesItsSizeFromTheRecordsLow16Bits)
{
    GameTextures t;
    t.pages.push_back(TextureDesc{.width = 40000, .height = 0x10000 + 33000});
    t.entries = {WholePage(0)};
    t.fallback = false;
    Load(t);
    const TexturePage* p = Texture_GetEntry(TPE_Get(0)->texture);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 40000);
    EXPECT_EQ(p->height, 33000);
    EXPECT_EQ(p->textureWidth, 40000);
    EXPECT_FLOAT_EQ(p->inverseWidth, 1.0f / 40000);
    EXPECT_FLOAT_EQ(p->inverseHeight, 1.0f / 33000);
}

TEST_F(TexturePages, SurfaceTableAndTargets)
{
    auto record = [](int32_t id) {
        auto r = std::make_unique<SurfaceRecord>();
        r->id = id;
        return r;
    };
    SurfaceTable_Insert(1, record(1));
    SurfaceTable_Insert(1 + 64, record(65)); // same bucket
    EXPECT_EQ(SurfaceTable_Count(), 2);
    EXPECT_EQ(SurfaceTable_Find(65)->id, 65);
    std::unique_ptr<SurfaceRecord> back;
    EXPECT_TRUE(SurfaceTable_Remove(1, 0, &back));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->id, 1);
    EXPECT_FALSE(SurfaceTable_Remove(7, 1));
    EXPECT_EQ(SurfaceTable_Count(), 1);
    EXPECT_TRUE(SurfaceTable_Remove(65, 1));
    // By ownership kind: 1, 2 and 3 dispose of the record, any other hands it back.
    for (int32_t kind : {0, 1, 2, 3, 4}) {
        SurfaceTable_Insert(9, record(9));
        std::unique_ptr<SurfaceRecord> handed;
        EXPECT_TRUE(SurfaceTable_Remove(9, kind, &handed)) << kind;
        EXPECT_EQ(handed != nullptr, kind == 0 || kind == 4) << kind;
        EXPECT_EQ(SurfaceTable_Count(), 0) << kind;
    }
    Surface_CurrentTargets().colour[0] = 4;
    Surface_PushTargets();
    Surface_CurrentTargets().colour[0] = 5;
    Surface_CurrentTargets().depth = 6;
    EXPECT_TRUE(GR_Surface_IsTarget(4)); // in a saved level
    EXPECT_TRUE(GR_Surface_IsTarget(6)); // the depth target
    Surface_PopTargets();
    EXPECT_FALSE(GR_Surface_IsTarget(6));
    EXPECT_FALSE(GR_Surface_IsTarget(-1));
    Surface_CurrentTargets() = SurfaceTargets{};
}

TEST(Bitmap32, Operations)
{
    CBitmap32 b = CBitmap32::CBitmap32Fill(0, -3, 0x112233);
    EXPECT_EQ(b.GetWidth(), 1);
    EXPECT_EQ(b.GetHeight(), 1);
    EXPECT_EQ(b.Pixel(0, 0), 0xFF112233u);
    const CBitmap32 big = CBitmap32::CBitmap32Fill(8, 8, 0);
    for (auto r : std::vector<std::array<int32_t, 4>>{{-1, 0, 2, 2}, {0, -1, 2, 2}, {0, 0, -2, 2}, {7, 0, 2, 1}, {0, 0, 8, 9}})
        EXPECT_FALSE(CBitmap32::CBitmap32Crop(big, r[0], r[1], r[2], r[3]).Valid());
    EXPECT_TRUE(CBitmap32::CBitmap32Crop(big, 6, 6, 2, 2).Valid());
    // Background removal: the key (first pixel of the last row) only where it occurs.
    std::vector<uint8_t> rgba = SolidRGBA(3, 2, 0xFF0000FF);
    rgba[3 * 4 + 0] = 0, rgba[3 * 4 + 2] = 255; // (0, 1) blue: the key
    CBitmap32 keyed = CBitmap32::FromRGBA(rgba.data(), 3, 2, false, true, false);
    EXPECT_EQ(keyed.Pixel(0, 1) >> 24, 0u);
    EXPECT_EQ(keyed.Pixel(0, 1) & 0xFFFFFF, 0x0000FFu); // took its neighbour's red
    EXPECT_EQ(keyed.Pixel(1, 1) >> 24, 255u);
    float bounds[4];
    keyed.GetOpaqueBounds(bounds);
    EXPECT_EQ(bounds[0], 0.0f);
    EXPECT_EQ(bounds[3], 1.0f);
    CBitmap32 clear = CBitmap32::FromRGBA(SolidRGBA(4, 4, 0).data(), 4, 4, true, false, false);
    clear.GetOpaqueBounds(bounds);
    EXPECT_EQ(bounds[2], 0.0f);
    big.GetWidth();
    CBitmap32 r = CBitmap32::CBitmap32Fill(4, 2, 0xABCDEF);
    r.Resize(2, 4);
    EXPECT_EQ(r.GetWidth(), 2);
    EXPECT_EQ(r.Pixel(1, 3), 0xFFABCDEFu);
}

TEST(Bitmap32, DeviceIndependentBitmaps)
{
    // A 24-bit bitmap filled through Lock: alpha 255 everywhere.
    TBitmap rgb;
    rgb.SetFormat(6);
    rgb.SetWidth(3);
    rgb.SetHeight(2);
    for (int32_t y = 0; y < 2; ++y) {
        uint8_t* row = nullptr;
        int32_t size = 0;
        rgb.Lock(y, &row, &size);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(size, 9);
        for (int32_t x = 0; x < 3; ++x) row[x * 3] = 10, row[x * 3 + 1] = 20, row[x * 3 + 2] = 30; // B, G, R
    }
    uint8_t* outside = rgb.Lock(0, nullptr, nullptr);
    rgb.Lock(2, &outside, nullptr);
    EXPECT_EQ(outside, nullptr);
    const CBitmap32 fromRgb = CBitmap32::CBitmap32FromBitmap(rgb, false, false);
    ASSERT_TRUE(fromRgb.Valid());
    EXPECT_EQ(fromRgb.Pixel(2, 1), 0xFF0A141Eu);
    // A 32-bit source keeps its alpha only when taken directly.
    std::vector<uint8_t> bgra = SolidRGBA(2, 2, 0x40332211);
    BitmapLoader loader(bgra.data(), 2, 2);
    EXPECT_EQ(loader.GetFrameCount(), 1);
    EXPECT_EQ(loader.CreateBitmap(1), nullptr);
    std::unique_ptr<TBitmap> copy = loader.CreateBitmap(0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(CBitmap32::CBitmap32Direct(*copy, false, false).Pixel(0, 0) >> 24, 0x40u);
    EXPECT_EQ(CBitmap32::CBitmap32FromBitmap(*copy, false, false).Pixel(0, 0) >> 24, 0xFFu);
    EXPECT_EQ(CBitmap32::CBitmap32Choose(*copy, false, false, true).Pixel(0, 0) >> 24, 0x40u);
    EXPECT_EQ(CBitmap32::CBitmap32Choose(*copy, false, false, false).Pixel(0, 0) >> 24, 0xFFu);
    // Taken directly, only a 32-bit source will do.
    EXPECT_FALSE(CBitmap32::CBitmap32Direct(rgb, false, false).Valid());
    EXPECT_FALSE(CBitmap32::CBitmap32Choose(rgb, false, false, true).Valid());
    // Other formats give an invalid bitmap; Assign copies the block and takes its format.
    TBitmap grey;
    grey.SetFormat(3);
    grey.SetWidth(4);
    grey.SetHeight(4);
    grey.Lock(0, nullptr, nullptr);
    EXPECT_FALSE(CBitmap32::CBitmap32FromBitmap(grey, false, false).Valid());
    TBitmap assigned;
    assigned.Assign(*copy);
    EXPECT_EQ(assigned.GetFormat(), 7);
    EXPECT_EQ(assigned.GetWidth(), 2);
    // A block shorter than its header says is refused.
    std::vector<uint8_t> shortBlock = copy->Block();
    shortBlock.pop_back();
    TBitmap attached;
    attached.Attach(shortBlock);
    EXPECT_TRUE(attached.Block().empty());
    // Round trip through ToTBitmap.
    const CBitmap32 back = CBitmap32::CBitmap32Direct(*fromRgb.ToTBitmap(), false, false);
    EXPECT_EQ(back.Pixel(1, 1), fromRgb.Pixel(1, 1));
}

// Start-up's white page takes the first texture id; the game's pages follow
// it in TXTR order, and what scripts are handed (the group lists, the
// entries' pages) names those ids.
TEST_F(TexturePages, DataPagesTakeTheIdsAfterTheWhitePage)
{
    ASSERT_EQ(GR_WhiteTextureId(), 0);
    GameTextures t;
    t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .blob = PngBlob(kPage, kPage, SolidRGBA(kPage, kPage, 0xFFFFFFFF))});
    t.pages.push_back(TextureDesc{.width = 4, .height = 4, .blob = RawBlob(4, 4, SolidRGBA(4, 4, 0xFF00FF00))});
    t.entries = {WholePage(1, 4), WholePage(0)};
    t.groups = {TextureGroupDesc{.name = "Default", .type = 0, .textures = {0}},
                TextureGroupDesc{.name = "level", .type = 0, .textures = {1}}};
    Load(t);
    testsupport::RegisterOnce("texturegroup_get_textures", &TextureGroupBuiltins_Register);
    using callbyname::Str;
    EXPECT_EQ(CallBuiltin("texturegroup_get_textures", {Str("Default")}).items, (std::vector<double>{1}));
    EXPECT_EQ(CallBuiltin("texturegroup_get_textures", {Str("level")}).items, (std::vector<double>{2}));
    EXPECT_EQ(TPE_Get(0)->texture, 2);
    EXPECT_EQ(TPE_Get(1)->texture, 1);
    const TexturePage* white = Texture_GetEntry(0);
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->texture, GR_WhiteTexture());
    EXPECT_EQ(white->dataIndex, -1);
    EXPECT_EQ(white->width, 1);
    EXPECT_EQ(Texture_GetEntry(1)->dataIndex, 0);
    EXPECT_EQ(Texture_GetEntry(2)->dataIndex, 1);
    // Loading the game again keeps the white page where it is.
    Load(t);
    EXPECT_EQ(Texture_GetEntry(0), white);
    EXPECT_EQ(GR_WhiteTexture(), white->texture);
    EXPECT_EQ(TPE_Get(1)->texture, 1);
}

// The texture and texture-group builtins of the resource family.
TEST_F(TexturePages, GroupBuiltinsListLoadFlushAndReport)
{
    GameTextures t;
    t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .blob = PngBlob(kPage, kPage, SolidRGBA(kPage, kPage, 0xFFFFFFFF))});
    t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .fileNumber = 0});
    t.entries = {WholePage(0), WholePage(1)};
    t.groups = {TextureGroupDesc{.name = "Default", .type = 0, .textures = {0}, .sprites = {4, 5}},
                TextureGroupDesc{.name = "level", .directory = "pages", .extension = ".tex", .type = 1, .textures = {1}}};
    game_.Write("pages/level_0.tex", PageCodecBlob(kPage, kPage, PatternRGBA(kPage, kPage)));
    Load(t);
    testsupport::RegisterOnce("texture_is_ready", &TextureGroupBuiltins_Register);
    using callbyname::Num;
    using callbyname::Str;

    EXPECT_EQ(CallBuiltin("texturegroup_get_sprites", {Str("Default")}).items, (std::vector<double>{4, 5}));
    const BuiltinResult unknown = CallBuiltin("texturegroup_get_sprites", {Str("nope")});
    EXPECT_TRUE(unknown.isArray && unknown.items.empty());
    EXPECT_EQ(CallBuiltin("texturegroup_get_textures", {}).error,
              "texturegroup_get_textures() - needs the name of the texture group");
    EXPECT_EQ(CallBuiltin("texturegroup_load", {Num(5)}).number, -1);
    EXPECT_FALSE(ConsoleHas("not found"));
    EXPECT_EQ(CallBuiltin("texturegroup_get_status", {Str("level")}).number, 0);
    EXPECT_EQ(CallBuiltin("texture_is_ready", {Str("level")}).number, 0);
    EXPECT_EQ(CallBuiltin("texturegroup_load", {Str("level")}).number, 0);
    // Queued as the manager loads: its frames finish the load on the workers.
    ASSERT_TRUE(PumpUntil([] { return TextureGroup_GetStatus(1) == 3; }));
    EXPECT_EQ(CallBuiltin("texturegroup_get_status", {Str("level")}).number, 3);
    EXPECT_EQ(CallBuiltin("texture_is_ready", {Str("level")}).number, 1);
    EXPECT_EQ(CallBuiltin("texturegroup_unload", {Str("level")}).number, 0);
    EXPECT_EQ(CallBuiltin("texture_is_ready", {Num(DataPage(1))}).number, 0);
    EXPECT_EQ(CallBuiltin("texture_is_ready", {Str("nope")}).number, 0);
    EXPECT_TRUE(ConsoleHas("texture_is_ready(): Texture group nope not found"));
    EXPECT_EQ(CallBuiltin("texturegroup_get_status", {Str("nope")}).number, -1);
    EXPECT_TRUE(ConsoleHas("texturegroup_load(): Texture group nope not found"));

    // Flushing a group releases its own pages only; a prefetch brings them back.
    EXPECT_EQ(CallBuiltin("texture_prefetch", {Num(DataPage(0))}).number, -1);
    EXPECT_EQ(CallBuiltin("texture_is_ready", {Num(DataPage(0))}).number, 1);
    EXPECT_EQ(CallBuiltin("texture_flush", {Str("Default")}).number, -1);
    EXPECT_EQ(CallBuiltin("texture_is_ready", {Num(DataPage(0))}).number, 0);
    EXPECT_EQ(CallBuiltin("texture_prefetch", {Str("Default")}).number, -1);
    EXPECT_EQ(CallBuiltin("texture_is_ready", {Str("Default")}).number, 1);

    EXPECT_EQ(CallBuiltin("texturegroup_set_mode", {Num(1), Num(0), Num(999)}).number, -1);
    EXPECT_TRUE(ConsoleHas("texturegroup_mode: Specified sprite 999 does not exist, switching back to default"));
    EXPECT_FALSE(TextureLoadManager_ImplicitLoading());
    EXPECT_EQ(TextureLoadManager_FallbackSprite(), -1);
    // The debug flag: on shows the overlay with the group screen, off takes the screen away only.
    const DebugOverlayState saved = DebugBuiltins_OverlayState();
    DebugBuiltins_OverlayState().flags = 0x2;
    CallBuiltin("texturegroup_set_mode", {Num(1), Num(1)});
    EXPECT_EQ(DebugBuiltins_OverlayState().flags, 0x40000082u);
    CallBuiltin("texturegroup_set_mode", {Num(1), Num(0)});
    EXPECT_EQ(DebugBuiltins_OverlayState().flags, 0x40000002u);
    CallBuiltin("texturegroup_set_mode", {Num(1)});
    EXPECT_EQ(DebugBuiltins_OverlayState().flags, 0x40000002u);
    DebugBuiltins_OverlayState() = saved;
    CallBuiltin("texture_debug_messages", {callbyname::Num(2)});
    EXPECT_EQ(Texture_DebugLevel(), 2);
    CallBuiltin("texture_debug_messages", {callbyname::Num(0)});
}

// texture_debug_messages: at level 1 a page file read says so, and the
// device textures of a group are reported as they are made and released; at
// level 2 also those of no group; at level 0 nothing.
TEST_F(TexturePages, TextureDebugMessagesFollowTheLevel)
{
    testsupport::RegisterOnce("texture_debug_messages", &TextureGroupBuiltins_Register);
    GameTextures t;
    t.pages.push_back(TextureDesc{.width = kPage, .height = kPage, .fileNumber = 0});
    t.pages.push_back(TextureDesc{.width = 4, .height = 4, .blob = RawBlob(4, 4, SolidRGBA(4, 4, 0xFF00FF00))});
    t.entries = {WholePage(0), WholePage(1, 4)};
    t.groups = {TextureGroupDesc{.name = "level", .extension = ".png", .type = 1, .textures = {0}}};
    const std::vector<uint8_t> png = PngBlob(kPage, kPage, SolidRGBA(kPage, kPage, 0xFF0000FF));
    game_.Write("level_0.png", png);
    Load(t);
    char size[64];
    std::snprintf(size, sizeof size, " - %d(%08x)\n", int32_t(png.size()), uint32_t(png.size()));
    const std::string loaded = std::string("Loaded texture - level_0.png") + size;
    struct Case {
        int32_t level;
        bool group, none; // lines for the group's page, for the page of no group
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        console.clear();
        EXPECT_EQ(CallBuiltin("texture_debug_messages", {callbyname::Num(c.level)}).number, -1);
        ASSERT_TRUE(TextureLoadManager_LoadGroup(0, true, false));
        GR_Texture_EnsureCreated(Texture_GetEntry(DataPage(1))->texture);
        EXPECT_EQ(ConsoleHas(loaded.c_str()), c.group);
        EXPECT_EQ(ConsoleHas("Texture unpacked - Group: \"level\", Texture ID: 1, Width: 16, Height 16\n"), c.group);
        EXPECT_EQ(ConsoleHas("Texture unpacked - Group: None, Texture ID: 2, Width: 4, Height 4\n"), c.none);
        EXPECT_TRUE(TextureLoadManager_UnloadGroup(0));
        GR_Texture_ForceRelease(Texture_GetEntry(DataPage(1))->texture);
        EXPECT_EQ(ConsoleHas("Texture flushed - Group: \"level\", Texture ID: 1, Width: 16, Height 16\n"), c.group);
        EXPECT_EQ(ConsoleHas("Texture flushed - Group: None, Texture ID: 2, Width: 4, Height 4\n"), c.none);
    }
    CallBuiltin("texture_debug_messages", {callbyname::Num(0)});
}

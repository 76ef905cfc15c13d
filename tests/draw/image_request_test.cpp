// Images loaded for sprites in the background: sprite_add_ext's requests on
// the texture load manager (a table of files → the Image Loaded event each
// gives: filled, missing, not an image, damaged, deleted meanwhile, more
// frames than columns), the strip cut into trimmed frames; and sprites from
// URLs (sprite_add, sprite_add_ext, sprite_replace of an empty slot, the
// placeholder completion) against an HTTP server on 127.0.0.1 of the test's
// own: an image, a 404, a reply that is no image and one past the reply limit.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "builtins/call_by_name.h"
#include "builtins/sandbox.h"
#include "core/seams.h"
#include "core/value.h"
#include "datafile/texture_blobs.h"
#include "draw/draw.h"
#include "draw/draw_state.h"
#include "draw/skeleton_fixture.h"
#include "draw/skeleton_sprite.h"
#include "skeleton/skeleton_kit.h"
#include "draw/sprite_add_async.h"
#include "draw/sprite_builtins.h"
#include "draw/sprite_download.h"
#include "gfx/allocation_probe.h"
#include "gfx/gfx.h"
#include "gfx/gfx_harness.h"
#include "gfx/image_request.h"
#include "gfx/readback.h"
#include "gfx/texture.h"
#include "gfx/texture_group.h"
#include "gfx/texture_page.h"
#include "gfx/texture_page_data.h"
#include "requests/extension_call.h"
#include "requests/http.h"
#include "requests/loopback_server.h"
#include "requests/requests.h"
#include "runner/async_events.h"
#include "support/async_record.h"
#include "support/job_workers.h"
#include "world/sequence_service.h"
#include "world/sprites.h"
#include "support/builtin_routine.h"

using namespace gfx_test;
using callbyname::Num;
using callbyname::Str;

namespace {

std::vector<testsupport::AsyncRecord>* s_events = nullptr;

// The delivery's broadcast of each asynchronous event: its code and map (no
// members when it has none).
void KeepEvent(int32_t, int32_t code)
{
    testsupport::AsyncRecord e;
    testsupport::AsyncRecord_Read(code, &e);
    e.code = code;
    if (s_events) s_events->push_back(std::move(e));
}

// An RGBA strip of `frames` frames of 4 x 4: frame i's opaque part is the
// rectangle from (i % 3, 1) of (2, 1 + i % 2) pixels, the rest clear.
DataFile::Pixels Strip(int32_t frames)
{
    DataFile::Pixels p(size_t(4 * frames) * 4 * 4, 0);
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t y = 1; y < 2 + i % 2; ++y)
            for (int32_t x = i % 3; x < i % 3 + 2; ++x) {
                uint8_t* px = &p[(size_t(y) * size_t(4 * frames) + size_t(4 * i + x)) * 4];
                px[0] = uint8_t(40 * i + 20), px[1] = uint8_t(10 * x), px[2] = uint8_t(50 * y), px[3] = 255;
            }
    return p;
}

// A texture's pixels, the texture made on the device first.
std::vector<uint8_t> Readback(int32_t texture, int32_t x, int32_t y, int32_t w, int32_t h)
{
    GRTexture* t = Texture_GetNative(texture);
    GR_Texture_EnsureCreated(t);
    return Texture_ReadbackRect(t, x, y, w, h);
}

class ImageRequestTest : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Seams_ResetAll();
        GFX_Register();
        Draw_Register();
        Requests_Register(); // the HTTP upkeep of the asynchronous step
        SequenceService events = SequenceService_Get();
        events.performEventAll = KeepEvent;
        SequenceService_ReplaceForTest(events);
        s_events = &seen;
        testsupport::RegisterOnce("sprite_add_ext", &SpriteBuiltins_Register);
        Sprite_FreeAll();
        Async_FreeAll();
        folder = std::filesystem::temp_directory_path() / ("hv_image_requests_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        folderText = folder.string() + "/";
        savedSave = Sandbox_Paths().savePrefix;
        Sandbox_Paths().savePrefix = folderText.c_str();
    }
    void TearDown() override
    {
        HTTP_StopAll();
        Http_SetResponseLimit(kHttpDefaultResponseLimit);
        Async_FreeAll();
        TextureLoadManager_Shutdown();
        Sprite_FreeAll();
        s_events = nullptr;
        Sandbox_Paths().savePrefix = savedSave;
        std::filesystem::remove_all(folder);
        Texture_FreeAll();
        Seams_ResetAll();
        GfxTest::TearDown();
    }
    void Write(const char* name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              std::streamsize(bytes.size()));
    }
    // The manager's step and the asynchronous step until pred holds (about
    // ten seconds at most); the largest allocation a step made on this (the
    // main) thread is kept in largestStep.
    bool Pump(const std::function<bool()>& pred)
    {
        for (int i = 0; i < 2000 && !pred(); ++i) {
            AllocationProbe_ResetLargestOnThisThread();
            TextureLoadManager_Update();
            Async_Tick();
            largestStep = std::max(largestStep, AllocationProbe_LargestOnThisThread());
            if (!pred()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pred();
    }
    // The Image Loaded event naming the file, or null.
    const testsupport::AsyncRecord* EventFor(const std::string& file) const
    {
        for (const testsupport::AsyncRecord& e : seen)
            if (e.code == 60 && e.text.count("filename") && e.text.at("filename") == file) return &e;
        return nullptr;
    }
    bool EventCame(const std::string& file)
    {
        return Pump([&] { return EventFor(file) != nullptr; });
    }
    // The file's Image Loaded event came with these values; false when none came.
    bool ExpectImageLoaded(const std::string& file, int32_t status, int32_t httpStatus, int32_t id)
    {
        if (!EventCame(file)) return false;
        const testsupport::AsyncRecord& e = *EventFor(file);
        EXPECT_EQ(e.Num("status"), status) << file;
        EXPECT_EQ(e.Num("http_status"), httpStatus) << file;
        EXPECT_EQ(e.Num("id"), id) << file;
        return true;
    }
    void DeleteSprite(int32_t index)
    {
        EXPECT_EQ(callbyname::Call("sprite_delete", {callbyname::Ref(0x1000001, index)}).error, "");
    }
    int32_t AddExt(const std::string& name, int32_t frames, bool prefetch = false)
    {
        RValue result{};
        RValue_InitUndefined(&result);
        std::vector<callbyname::Value> args{Str(name.c_str()), Num(frames), Num(1), Num(2), Num(prefetch ? 1 : 0)};
        bool raised = false;
        std::string error;
        EXPECT_TRUE(callbyname::CallInto("sprite_add_ext", args, result, &raised, &error));
        EXPECT_EQ(error, "") << name;
        const int32_t index = RValue_Kind(&result) == RV_REF ? int32_t(uint32_t(result.v64)) : -2;
        RValue_FreeIfRef(&result);
        return index;
    }

    std::filesystem::path folder;
    std::string folderText;
    const char* savedSave = nullptr;
    std::vector<testsupport::AsyncRecord> seen;
    size_t largestStep = 0;
    testsupport::ScopedJobWorkers jobs{2};
};

TEST_F(ImageRequestTest, FilesEndWithTheStatusOfTheirTable)
{
    Write("strip.png", DataFile::PngBlob(12, 4, Strip(3)));
    Write("text.png", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    std::vector<uint8_t> cut = DataFile::PngBlob(12, 4, Strip(3));
    cut.resize(cut.size() / 2);
    Write("cut.png", cut);
    Write("gone.png", DataFile::PngBlob(12, 4, Strip(3)));
    Write("wide.png", DataFile::PngBlob(12, 4, Strip(3)));
    Write("empty.png", {}); // there, but nothing can be read of it
    struct Case {
        const char* file;
        int32_t frames;
        bool deleteFirst;
        int32_t status, httpStatus;
        bool idIsSprite; // the event names the sprite (else -1)
    } cases[] = {
        {"strip.png", 3, false, 0, 200, true},    {"missing.png", 1, false, -3, 0, false},
        {"text.png", 1, false, -6, 200, true},    {"cut.png", 3, false, -6, 200, true},
        {"gone.png", 3, true, -2, 200, true},     {"wide.png", 13, false, -6, 200, true},
        {"empty.png", 1, false, -6, 200, true},
    };
    std::vector<int32_t> sprites;
    for (const Case& c : cases) {
        sprites.push_back(AddExt(c.file, c.frames));
        if (c.deleteFirst) DeleteSprite(sprites.back());
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ASSERT_TRUE(ExpectImageLoaded(c.file, c.status, c.httpStatus, c.idIsSprite ? sprites[i] : -1)) << c.file;
        EXPECT_EQ(sprites[i] >= 0, c.idIsSprite) << c.file;
    }
    EXPECT_TRUE(Pump([] { return ImageRequest_Count() == 0; }));
    // The strip: three frames of 4 x 4, each trimmed to its opaque pixels.
    const CSprite* s = Sprite_FromIndex(sprites[0]);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->frameCount, 3);
    EXPECT_EQ(s->width, 4);
    EXPECT_EQ(s->height, 4);
    EXPECT_EQ(s->xOrigin, 1);
    EXPECT_EQ(s->yOrigin, 2);
    const DataFile::Pixels strip = Strip(3);
    for (int32_t i = 0; i < 3; ++i) {
        const TexturePageEntry* e = TPE_Get(s->GetFrameTPE(i));
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->x, 4 * i + i % 3) << i;
        EXPECT_EQ(e->y, 1) << i;
        EXPECT_EQ(e->xOffset, i % 3) << i;
        EXPECT_EQ(e->yOffset, 1) << i;
        EXPECT_EQ(e->cropWidth, 2) << i;
        EXPECT_EQ(e->cropHeight, 1 + i % 2) << i;
        EXPECT_EQ(e->frameWidth, 4) << i;
        const std::vector<uint8_t> got = Readback(e->texture, e->x, e->y, 2, 1);
        EXPECT_EQ(got, std::vector<uint8_t>(&strip[(12 + size_t(e->x)) * 4], &strip[(12 + size_t(e->x) + 2) * 4])) << i;
    }
    // The box over every frame.
    EXPECT_EQ(std::vector<float>(s->bbox, s->bbox + 4), (std::vector<float>{0, 1, 3, 2}));
    // A bad file leaves its sprite empty; a deleted one stays deleted.
    EXPECT_EQ(Sprite_FromIndex(sprites[2])->frameCount, 0);
    EXPECT_FALSE(Sprite_Exists(sprites[4]));
}

TEST_F(ImageRequestTest, PrefetchMakesTheTextureAtOnceAndAnEmptyFrameKeepsOnePixel)
{
    DataFile::Pixels px = Strip(2);
    std::fill(px.begin(), px.end(), 0); // nothing visible anywhere
    Write("clear.png", DataFile::PngBlob(8, 4, px));
    const int32_t index = AddExt("clear.png", 2, true);
    ASSERT_TRUE(EventCame("clear.png"));
    EXPECT_EQ(EventFor("clear.png")->Num("status"), 0);
    const CSprite* s = Sprite_FromIndex(index);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->frameCount, 2);
    const TexturePageEntry* e = TPE_Get(s->GetFrameTPE(1));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->x, 4);
    EXPECT_EQ(e->cropWidth, 1);
    EXPECT_EQ(e->cropHeight, 1);
    EXPECT_EQ(std::vector<float>(s->bbox, s->bbox + 4), (std::vector<float>{0, 0, 0, 0}));
    GRTexture* t = Texture_GetNative(e->texture);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->device, nullptr) << "made on the device with prefetch";
}

// A PNG given to sprite_add_ext is halved by the texture global scale.
TEST_F(ImageRequestTest, PngImagesAreHalvedByTheTextureGlobalScale)
{
    Write("strip.png", DataFile::PngBlob(12, 4, Strip(3)));
    Texture_SetGlobalScale(2);
    const int32_t index = AddExt("strip.png", 3);
    ASSERT_TRUE(ExpectImageLoaded("strip.png", 0, 200, index));
    Texture_SetGlobalScale(1);
    const CSprite* s = Sprite_FromIndex(index);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->frameCount, 3);
    EXPECT_EQ(s->width, 2);
    EXPECT_EQ(s->height, 2);
}

// Skeletons by sprite_add_ext: the texts and page images from the save area
// at once or from the game folder on workers, parsed and decoded on workers,
// each outcome with its status.
TEST_F(ImageRequestTest, SkeletonsLoadThroughTheirRequest)
{
    const std::filesystem::path game = folder / "game";
    std::filesystem::create_directories(game / "gf");
    Sandbox_ClearWorkingDirectory();
    Sandbox_InitWorkingDirectory((game / "data.win").c_str());
    const auto put = [&](const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    };
    const std::vector<uint8_t> png = DataFile::PngBlob(16, 16, DataFile::Pixels(16 * 16 * 4, 0xFF));
    const std::vector<uint8_t> raw = DataFile::RawBlob(16, 16, std::vector<uint8_t>(16 * 16 * 4, 0xFF));
    put(folder / "bg/fixture.png", std::string(png.begin(), png.end()));
    put(folder / "bg/hero.atlas", SkeletonFixture_Atlas());
    put(folder / "bg/hero.json", SkeletonFixture_Json());
    put(folder / "bg/bad.atlas", SkeletonFixture_Atlas());
    put(folder / "bg/bad.json", "{\"bones\": [{\"name\": 1}]}");
    put(folder / "bg/lone.json", SkeletonFixture_Json());
    put(game / "gf/fixture.png", std::string(raw.begin(), raw.end()));
    put(game / "gf/hero.atlas", SkeletonFixture_Atlas());
    put(game / "gf/hero.json", SkeletonFixture_Json());
    put(folder / "nopage/hero.atlas", SkeletonFixture_Atlas());
    put(folder / "nopage/hero.json", SkeletonFixture_Json());
    put(folder / "gone/hero.atlas", SkeletonFixture_Atlas());
    put(folder / "gone/hero.json", SkeletonFixture_Json());
    struct Case {
        const char* file;
        int32_t status;
        bool printed;     // the parse error on the console
        bool pageTexture; // the page image became a texture
    } cases[] = {
        {"bg/hero.json", 0, false, true},      // PNG page, all in the save area
        {"gf/hero.json", 0, false, true},      // "RAW " page, all in the game folder
        {"nopage/hero.json", 0, false, false}, // its page image is missing
        {"bg/bad.json", -4, true, false},      // a parse error
        {"bg/lone.json", -4, false, false},    // no atlas beside it
        {"gone/hero.json", -2, false, false},  // deleted while it loads
    };
    std::vector<int32_t> sprites;
    for (const Case& c : cases) {
        sprites.push_back(AddExt(c.file, 1));
        EXPECT_EQ(Sprite_FromIndex(sprites.back())->kind, 0) << c.file << ": filled only by its request";
        if (c.status == -2) DeleteSprite(sprites.back());
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(ExpectImageLoaded(c.file, c.status, 200, sprites[i]));
        const CSprite* s = Sprite_FromIndex(sprites[i]);
        if (c.status == -2) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind, c.status == 0 ? 2 : 0);
        const CSkeletonSprite* data = SkeletonSprite_Of(s);
        EXPECT_EQ(data != nullptr, c.status == 0);
        if (!data) continue;
        EXPECT_EQ(s->width, 8);
        EXPECT_EQ(std::vector<float>(s->bbox, s->bbox + 4), (std::vector<float>{-4, -4, 4, 4}));
        EXPECT_EQ(data->GetAtlasPageTexture(0) >= 0, c.pageTexture);
        EXPECT_EQ(data->atlas->rendererObject, nullptr);
    }
    size_t printed = 0;
    for (size_t at = console.find("Error: "); at != std::string::npos; at = console.find("Error: ", at + 1)) ++printed;
    EXPECT_EQ(printed, size_t(std::count_if(std::begin(cases), std::end(cases), [](const Case& c) { return c.printed; })));
    EXPECT_TRUE(Pump([] { return ImageRequest_Count() == 0; }));
    Sandbox_ClearWorkingDirectory();
}

namespace {
std::atomic<bool> g_replyFreed{false};
std::atomic<bool> g_heldWhileDecoding{false};
std::atomic<bool> g_freedOnRelease{false};

// A sprite side's work that decodes nothing: it looks at the reply, lets go
// of it and notes when the reply went.
std::unique_ptr<ImageRequestSide> WorkThatLetsGo(const uint8_t* bytes, size_t size, const ImageRequestSide&,
                                                 const std::function<void()>& releaseBytes)
{
    g_heldWhileDecoding = !g_replyFreed && bytes != nullptr && size == 4 && bytes[3] == 4;
    releaseBytes();
    g_freedOnRelease = g_replyFreed.load();
    return nullptr;
}
} // namespace

// A download's work lets go of the reply once it has decoded it (the
// request's hold and its own): what it then makes of the pixels is never
// held beside the reply (sprite_add's downloads work this way).
TEST_F(ImageRequestTest, AWorkLetsGoOfTheReplyOnceItHasDecodedIt)
{
    auto r = std::make_unique<ImageLoadRequest>();
    r->sprite = Sprite_AddEmpty();
    r->fileName = "reply";
    r->work = &WorkThatLetsGo;
    r->settings = std::make_shared<ImageRequestSide>();
    r->apply = [](ImageLoadRequest&) { return false; };
    r->statusOfArrival = true;
    const int32_t id = ImageRequest_Queue(std::move(r));
    auto reply = std::make_unique<uint8_t[]>(4);
    for (uint8_t i = 0; i < 4; ++i) reply[i] = uint8_t(i + 1);
    ImageRequest_SetDownload(id, 200, DownloadedBytes(reply.release(), [](const uint8_t* p) {
                                 g_replyFreed = true;
                                 std::unique_ptr<const uint8_t[]>{p};
                             }),
                             4, true);
    EXPECT_TRUE(Pump([] { return ImageRequest_Count() == 0; }));
    EXPECT_TRUE(g_heldWhileDecoding) << "the work reads the reply";
    EXPECT_TRUE(g_freedOnRelease) << "the reply is gone once the work lets go of it";
}

// A strip loaded in the background reads its frames back for what needs
// bitmaps: a merge and a copy keep every frame's pixels.
TEST_F(ImageRequestTest, StripsGiveTheirFramesToMergesAndCopies)
{
    Write("strip.png", DataFile::PngBlob(12, 4, Strip(3)));
    const int32_t index = AddExt("strip.png", 3);
    ASSERT_TRUE(EventCame("strip.png"));
    const int32_t copy = Sprite_AddEmpty();
    EXPECT_EQ(callbyname::Call("sprite_assign", {callbyname::Ref(0x1000001, copy), callbyname::Ref(0x1000001, index)}).error, "");
    EXPECT_EQ(callbyname::Call("sprite_merge", {callbyname::Ref(0x1000001, index), callbyname::Ref(0x1000001, copy)}).error, "");
    const CSprite* merged = Sprite_FromIndex(index);
    ASSERT_EQ(merged->frameCount, 6);
    const DataFile::Pixels strip = Strip(3);
    for (int32_t f = 0; f < 6; ++f) {
        const TexturePageEntry* e = TPE_Get(merged->GetFrameTPE(f));
        ASSERT_NE(e, nullptr);
        const std::vector<uint8_t> got = Readback(e->texture, e->x, e->y, 4, 4);
        for (int32_t y = 0; y < 4; ++y)
            EXPECT_EQ(0, std::memcmp(&got[size_t(y) * 16], &strip[(size_t(y) * 12 + size_t(4 * (f % 3))) * 4], 16))
                << f << " row " << y;
    }
}

class SpriteUrlTest : public ImageRequestTest {
protected:
    void SetUp() override
    {
        ImageRequestTest::SetUp();
        png = DataFile::PngBlob(12, 4, Strip(3));
        server.Offer("/strip.png", std::string(png.begin(), png.end()));
        server.Offer("/page.html", "<html>not an image</html>");
        const DataFile::Pixels big(64 * 64 * 4, 0x7F);
        const std::vector<uint8_t> large = DataFile::PngBlob(64, 64, big);
        server.Offer("/large.png", std::string(large.begin(), large.end()));
        Http_SetResponseLimit(int64_t(png.size()) + 16); // the large image is past it
    }
    LoopbackServer server;
    std::vector<uint8_t> png;
};

TEST_F(SpriteUrlTest, SpriteAddDownloadsAndReportsEveryOutcome)
{
    struct Case {
        const char* path;
        int32_t status, httpStatus;
        int32_t frames; // of the sprite afterwards
        bool decodeMessage;
    } cases[] = {
        {"/strip.png", 0, 200, 3, false},  {"/missing.png", -1, 404, 0, false},
        {"/page.html", 0, 200, 0, true},   {"/large.png", -1, 200, 0, false},
    };
    std::vector<int32_t> sprites;
    for (const Case& c : cases) {
        const callbyname::Outcome r = callbyname::Call(
            "sprite_add", {Str(server.Url(c.path).c_str()), Num(3), Num(0), Num(0), Num(0), Num(0)});
        EXPECT_EQ(r.error, "");
        sprites.push_back(Sprite_SlotCount() - 1);
        EXPECT_TRUE(Sprite_Exists(sprites.back())) << "the slot at once";
        EXPECT_EQ(Sprite_FromIndex(sprites.back())->frameCount, 0);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string url = server.Url(c.path);
        SCOPED_TRACE(url);
        ASSERT_TRUE(EventCame(url));
        const testsupport::AsyncRecord& e = *EventFor(url);
        EXPECT_EQ(e.Num("status"), c.status);
        EXPECT_EQ(e.Num("http_status"), c.httpStatus);
        EXPECT_EQ(e.Num("id"), sprites[i]);
        EXPECT_EQ(Sprite_FromIndex(sprites[i])->frameCount, c.frames);
        EXPECT_EQ(ConsoleHas(("Failed to decode data in Sprite_Add " + url + "\n").c_str()), c.decodeMessage);
    }
}

TEST_F(SpriteUrlTest, SpriteAddExtDownloadsThroughItsRequest)
{
    struct Case {
        const char* path;
        int32_t status, httpStatus;
    } cases[] = {{"/strip.png", 0, 200}, {"/missing.png", -4, 404}, {"/page.html", -6, 200}, {"/large.png", -4, 200}};
    std::vector<int32_t> sprites;
    for (const Case& c : cases) sprites.push_back(AddExt(server.Url(c.path), 3));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string url = server.Url(cases[i].path);
        SCOPED_TRACE(url);
        ASSERT_TRUE(EventCame(url));
        EXPECT_EQ(EventFor(url)->Num("status"), cases[i].status);
        EXPECT_EQ(EventFor(url)->Num("http_status"), cases[i].httpStatus);
        EXPECT_EQ(EventFor(url)->Num("id"), sprites[i]);
    }
    EXPECT_EQ(Sprite_FromIndex(sprites[0])->frameCount, 3);
    EXPECT_EQ(Sprite_FromIndex(sprites[0])->xOrigin, 1);
}

// Replies that claim 16384 x 16384 over a few bytes, a real image of the
// largest side and an ordinary strip, to sprite_add and to sprite_add_ext
// with prefetch: each answers with its status, no step on the main thread
// decodes, copies a reply or sends more than a step's share to the device,
// and nothing allocates for a size a reply only claims.
TEST_F(SpriteUrlTest, RepliesAreDecodedOffTheMainThreadWithinEachStepsShare)
{
    constexpr uint32_t kSide = 16384, kWideRows = 320;
    const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    DataFile::Pixels wide(size_t(kSide) * kWideRows * 4);
    for (uint32_t y = 0; y < kWideRows; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            uint8_t* p = &wide[(size_t(y) * kSide + x) * 4];
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x >> 8), p[3] = x % 4096 < 3000 ? 255 : 0;
        }
    // A reply larger than a step's share that only looks like a PNG: handed over, never copied on the main thread.
    std::vector<uint8_t> noise = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    noise.resize(size_t(20) << 20);
    for (size_t i = 8, state = 1; i < noise.size(); ++i) noise[i] = uint8_t((state = state * 6364136223846793005u + 1) >> 56);
    const struct {
        const char* path;
        std::vector<uint8_t> reply;
        int32_t frames;
        int32_t addFrames;   // sprite_add: frames of the sprite afterwards (status 0 whenever data came)
        bool decodeMessage;  // sprite_add: "Failed to decode data in Sprite_Add"
        int32_t extStatus;   // sprite_add_ext's status
    } cases[] = {
        {"/claim.gif", DataFile::GifClaimingSize(DataFile::GifBlob(1, 1, {1}, palette), kSide, kSide, kSide, kSide),
         1, 0, true, -6},
        {"/screen.gif", DataFile::GifClaimingSize(DataFile::GifBlob(1, 1, {1}, palette), kSide, kSide, 1, 1), 1, 1,
         false, 0},
        {"/claim.png", DataFile::PngClaimingSize(DataFile::PngBlob(12, 4, Strip(3)), kSide, kSide), 1, 0, true, -6},
        {"/claim.jpg",
         DataFile::JpegClaimingSize(DataFile::JpegBlob(16, 16, std::vector<uint8_t>(16 * 16 * 3, 90)), kSide, kSide),
         1, 0, true, -6},
        {"/wide.png", DataFile::PngBlob(kSide, kWideRows, wide), 4, 4, false, 0},
        {"/strip.png", png, 3, 3, false, 0},
        {"/noise.png", noise, 1, 0, true, -6},
    };
    Http_SetResponseLimit(kHttpDefaultResponseLimit);
    for (const auto& c : cases) server.Offer(std::string(c.path) + "?ext", std::string(c.reply.begin(), c.reply.end()));
    for (const auto& c : cases) server.Offer(c.path, std::string(c.reply.begin(), c.reply.end()));
    AllocationProbe_ResetLargest();
    std::vector<int32_t> added, ext;
    for (const auto& c : cases) {
        EXPECT_EQ(callbyname::Call("sprite_add",
                                   {Str(server.Url(c.path).c_str()), Num(c.frames), Num(0), Num(0), Num(0), Num(0)})
                      .error,
                  "");
        added.push_back(Sprite_SlotCount() - 1);
        ext.push_back(AddExt(server.Url(c.path) + "?ext", c.frames, true));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string url = server.Url(c.path);
        SCOPED_TRACE(url);
        ASSERT_TRUE(ExpectImageLoaded(url, 0, 200, added[i]));
        EXPECT_EQ(Sprite_FromIndex(added[i])->frameCount, c.addFrames);
        EXPECT_EQ(ConsoleHas(("Failed to decode data in Sprite_Add " + url + "\n").c_str()), c.decodeMessage);
        ASSERT_TRUE(ExpectImageLoaded(url + "?ext", c.extStatus, 200, ext[i]));
        EXPECT_EQ(Sprite_FromIndex(ext[i])->frameCount, c.extStatus == 0 ? c.frames : 0);
    }
    EXPECT_LE(largestStep, kImageRequestStepBytes);
    EXPECT_LE(AllocationProbe_Largest(), 2 * wide.size()) << "no allocation for a size only claimed";
    // The large strip: its frames, and as many of them on the device as a step's share holds.
    const CSprite* s = Sprite_FromIndex(added[4]);
    EXPECT_EQ(s->width, int32_t(kSide / 4));
    EXPECT_EQ(s->height, int32_t(kWideRows));
    EXPECT_EQ(std::vector<float>(s->bbox, s->bbox + 4), (std::vector<float>{0, 0, 2999, float(kWideRows - 1)}));
    int32_t resident = 0;
    for (int32_t f = 0; f < 4; ++f)
        if (const TexturePageEntry* e = TPE_Get(s->GetFrameTPE(f)))
            if (const TexturePage* page = Texture_GetEntry(e->texture)) // looked at, not fetched (which makes it)
                resident += page->texture && page->texture->device ? 1 : 0;
    EXPECT_EQ(resident, 3);
}

// An extension's sprite download through the runner interface: the new
// sprite's user data carries the loading values, and the completion decodes
// the reply into that sprite as sprite_add's own download does.
TEST_F(SpriteUrlTest, ExtensionDownloadsDecodeIntoTheirSprite)
{
    void* table[kRunnerInterfaceEntries];
    Extension_FillRunnerInterface(table);
    using NewForDownload = void* (*)(int32_t*, int32_t, int32_t, int32_t, int32_t);
    using Get = int32_t (*)(const char*, void*, void*, void*);
    const struct {
        const char* path;
        int32_t status, frames;
        bool decodeMessage;
    } cases[] = {{"/strip.png", 0, 3, false}, {"/missing.png", -1, 0, false}, {"/page.html", 0, 0, true}};
    for (const auto& c : cases) {
        const std::string url = server.Url(c.path);
        SCOPED_TRACE(url);
        int32_t sprite = -1;
        // index out, x origin, y origin, frame count, flags
        void* data = reinterpret_cast<NewForDownload>(table[38])(&sprite, 1, 0, 3, 0);
        ASSERT_NE(data, nullptr);
        EXPECT_STREQ(Sprite_GetName(sprite), ("__newsprite" + std::to_string(sprite)).c_str());
        ASSERT_GE(reinterpret_cast<Get>(table[33])(url.c_str(), table[36], table[37], data), 0);
        ASSERT_TRUE(EventCame(url));
        EXPECT_EQ(EventFor(url)->Num("id"), sprite);
        EXPECT_EQ(EventFor(url)->Num("status"), c.status);
        EXPECT_EQ(Sprite_FromIndex(sprite)->frameCount, c.frames);
        if (c.frames) {
            EXPECT_EQ(Sprite_FromIndex(sprite)->xOrigin, 1);
        }
        EXPECT_EQ(ConsoleHas(("Failed to decode data in Sprite_Add " + url + "\n").c_str()), c.decodeMessage);
    }
}

TEST_F(SpriteUrlTest, ReplacingAnEmptySlotAndThePlaceholder)
{
    // sprite_replace's download into a slot whose sprite was deleted.
    const int32_t slot = Sprite_AddEmpty();
    ASSERT_TRUE(Sprite_Delete(slot));
    const std::string url = server.Url("/strip.png");
    EXPECT_FALSE(Sprite_Replace(slot, url.c_str(), 3, 1, false, false, 0, 0)) << "the download answers later";
    ASSERT_TRUE(Sprite_Exists(slot));
    ASSERT_TRUE(EventCame(url));
    EXPECT_EQ(EventFor(url)->Num("id"), slot);
    EXPECT_EQ(Sprite_FromIndex(slot)->frameCount, 3);
    EXPECT_FALSE(Sprite_Replace(Sprite_SlotCount(), url.c_str(), 3, 1, false, false, 0, 0)) << "outside the table";

    // The placeholder completion: a status other than 200 gives the disc and an event without a map.
    Draw_SetColour(0x3366CC);
    const int32_t index = Sprite_AddEmpty();
    ASSERT_TRUE(SpriteDownload_Start(index, server.Url("/missing.png").c_str(), 1, 0, 0, 0, true));
    ASSERT_TRUE(Pump([&] { return Sprite_FromIndex(index)->frameCount > 0; }));
    Pump([&] { return !seen.empty() && seen.back().code == 60 && seen.back().number.empty(); });
    EXPECT_EQ(seen.back().code, 60);
    EXPECT_TRUE(seen.back().number.empty() && seen.back().text.empty()) << "no map of its own";
    const CSprite* s = Sprite_FromIndex(index);
    EXPECT_EQ(s->width, 64);
    EXPECT_EQ(s->height, 64);
}

} // namespace

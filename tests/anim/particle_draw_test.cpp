// Particles drawn on the software device, compared pixel for pixel: every
// built-in shape at size 1 is its image of the built-in table; additive
// types add and the blend is back for the next type and after the list;
// a turned quad covers its rectangle turned the screen's way;
// sprite particles animate per draw or stretch over their life; local space
// moves with the system and global space does not; systems drawn through
// their layers follow the layers' depths; and a steady update allocates
// nothing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "anim/particle_draw.h"
#include "anim/particle_system.h"
#include "anim/particle_update.h"
#include "anim/particles.h"
#include "builtins/builtin_images.h"
#include "draw/draw_state.h"
#include "draw/skeleton_fixture.h"
#include "draw/layer_drawing.h"
#include "draw/primitives.h"
#include "core/graphics_service.h"
#include "core/memory.h"
#include "datafile/header.h"
#include "datafile/particles.h"
#include "datafile/texture.h"
#include "datafile/texture_blobs.h"
#include "runner/data_file.h"
#include "gfx/draw_helpers.h"
#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "gfx/gfx_harness.h"
#include "gfx/render_state.h"
#include "gfx/texture_page.h"
#include "world/layer.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprite_fixture.h"

using namespace gfx_test;

namespace
{

constexpr uint32_t kBlack = 0xFF000000u;

class ParticleDrawTest : public GfxTest
{
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Draw_ResetState();
        Draw_SetLayerDepth(0);
        ASSERT_TRUE(GR_BeginFrame());
        GR_SetViewport(0, 0, kSide, kSide);
        GR_SetDefaultView(0, 0, kSide, kSide, 0);
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
        Particle_CreateShapeTextures();
        Clear();
    }
    void TearDown() override
    {
        Particle_Shutdown();
        GR_EndFrame(false);
        Draw_ResetState();
        g_RenderStateManager.Reset();
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        Sprite_FreeAll();
        Texture_FreeAll();
        GfxTest::TearDown();
    }
    static void Clear(uint32_t colour = kBlack) { GR_Clear(colour, 1.0f, 0, 7); }
    // A system with one particle of a fresh type at (x, y); the type in `type`.
    int32_t One(float x, float y, const std::function<void(int32_t)>& setUp)
    {
        type = ParticleType_Create();
        setUp(type);
        const int32_t s = ParticleSystem_Create(-1, true, nullptr);
        Particles_CreateAt(s, x, y, type, 1);
        return s;
    }
    std::vector<uint32_t> Drawn(int32_t s)
    {
        ParticleSystem_Draw(s, 0xFFFFFF, 1);
        GR_VertexBatch_Flush();
        return Frame();
    }
    static void ExpectFrame(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, const std::string& what)
    {
        ASSERT_EQ(got.size(), want.size());
        const auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin());
        if (g == got.end()) return;
        const auto k = g - got.begin();
        ADD_FAILURE() << what << ": pixel (" << k % 64 << ", " << k / 64 << ") is " << std::hex << *g << ", not " << *w;
    }
    // The frame with a w x h block of one colour at (x, y) on black.
    static std::vector<uint32_t> Block(int x, int y, int w, int h, uint32_t colour)
    {
        std::vector<uint32_t> want(64 * 64, kBlack);
        for (int Y = y; Y < y + h; ++Y)
            for (int X = x; X < x + w; ++X) want[size_t(Y * 64 + X)] = colour;
        return want;
    }
    int32_t type = -1;
};

} // namespace

TEST_F(ParticleDrawTest, EachShapeAtSizeOneIsItsBuiltinImage)
{
    ASSERT_GE(BuiltinImages_Count(), 17);
    EXPECT_EQ(LoadBuiltinImage(17), nullptr);
    for (int32_t shape = 0; shape < kParticleShapes; ++shape) {
        uint32_t size = 0;
        const uint8_t* blob = BuiltinImages_Image(shape + 1, &size);
        ASSERT_EQ(size, 16u + 64 * 64 * 4);
        std::vector<uint32_t> want(64 * 64);
        std::memcpy(want.data(), blob + 16, want.size() * 4);
        Clear();
        const int32_t s = One(32, 32, [&](int32_t t) { ParticleType_SetShape(t, shape); });
        ExpectFrame(Drawn(s), want, "shape " + std::to_string(shape));
        ParticleSystem_Destroy(s);
    }
}

TEST_F(ParticleDrawTest, AdditiveTypesAddAndTheBlendComesBack)
{
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
    GR_SetBlendModePreset(0);
    const uint32_t before[4] = {g_RenderStateManager.GetRenderState(6), g_RenderStateManager.GetRenderState(7),
                                g_RenderStateManager.GetRenderState(34), g_RenderStateManager.GetRenderState(35)};
    Clear(Rgba(10, 20, 30));
    // An additive square (red 64) at the left, then a normal one (green 200) at the right.
    const int32_t s = One(16, 16, [](int32_t t) {
        ParticleType_SetShape(t, 2);
        ParticleType_SetSize(t, 0, 0.25f, 0.25f, 0, 0);
        ParticleType_SetBlend(t, true);
        const int32_t red[1] = {64};
        ParticleType_SetColour(t, 0, red, 1);
    });
    const int32_t plain = ParticleType_Create();
    ParticleType_SetShape(plain, 2);
    ParticleType_SetSize(plain, 0, 0.25f, 0.25f, 0, 0);
    const int32_t green[1] = {200 << 8};
    ParticleType_SetColour(plain, 0, green, 1);
    Particles_CreateAt(s, 48, 16, plain, 1);
    std::vector<uint32_t> want(64 * 64, Rgba(10, 20, 30));
    for (int Y = 8; Y < 24; ++Y)
        for (int X = 8; X < 24; ++X) {
            want[size_t(Y * 64 + X)] = Rgba(74, 20, 30);
            want[size_t(Y * 64 + X + 32)] = Rgba(0, 200, 0);
        }
    ExpectFrame(Drawn(s), want, "additive then normal");
    for (int k = 0; k < 4; ++k) EXPECT_EQ(g_RenderStateManager.GetRenderState((int32_t[]){6, 7, 34, 35}[k]), before[k]);
}

TEST_F(ParticleDrawTest, LocalSpaceMovesWithTheSystemGlobalSpaceStays)
{
    for (bool global : {false, true}) {
        Clear();
        const int32_t s = One(20, 20, [](int32_t t) {
            ParticleType_SetShape(t, 2);
            ParticleType_SetSize(t, 0, 0.125f, 0.125f, 0, 0);
        });
        ParticleSystem_SetGlobalSpace(s, global);
        ParticleSystem_SetPosition(s, 10, 5);
        ParticleSystem_DrawIt(s);
        GR_VertexBatch_Flush();
        ExpectFrame(Frame(), global ? Block(16, 16, 8, 8, Rgba(255, 255, 255)) : Block(26, 21, 8, 8, Rgba(255, 255, 255)),
                    global ? "global" : "local");
        ParticleSystem_Destroy(s);
    }
}

// The shapes take the embedded images of the data file just read, the first
// whose name holds the shape's name; they are read with the texture chunks
// after the chunk walk, so the binding waits for them, with or without
// emitter assets in the file. A file without them leaves no shape bound.
TEST_F(ParticleDrawTest, ShapeImagesAreTheLoadedFilesEmbeddedImages)
{
    using namespace DataFile;
    GraphicsService graphics = GraphicsService_Defaults();
    graphics.loadTextureChunks = &Texture_LoadGameData;
    GraphicsService_Install(graphics);
    const auto load = [](bool images, bool emitters) {
        Writer w;
        AddGen8(w, Gen8Desc{});
        const TpagLabels tpag = AddTpag(w, {TexturePageEntryDesc{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0}});
        AddTxtr(w, {TextureDesc{.width = 8, .height = 8, .blob = RawBlob(8, 8, std::vector<uint8_t>(8 * 8 * 4, 255))}});
        if (images) AddEmbi(w, {{"star", tpag.entries[0]}, {"my_pt_shape_square_1", tpag.entries[0]}, {"pt_shape_square", tpag.entries[0]}});
        if (emitters) AddPsem(w, {PsemDesc{}});
        const Image image = w.Build();
        RunnerLoadGame_FromMemory(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()));
        LoadGame_HeaderPass(GameData_Block(), GameData_Size());
        LoadGame_ChunkPass(GameData_Block(), GameData_Size());
    };
    for (const bool emitters : {false, true}) {
        SCOPED_TRACE(emitters ? "with emitter assets" : "without emitter assets");
        load(true, emitters);
        ASSERT_EQ(EmbeddedImage_Count(), 3);
        EXPECT_NE(Particle_ShapeImage(2), nullptr);
        EXPECT_EQ(Particle_ShapeImage(2), EmbeddedImage_Find("my_pt_shape_square_1", false)) << "the first that holds the name";
        EXPECT_EQ(Particle_ShapeImage(4), nullptr) << "\"star\" does not hold \"pt_shape_star\"";
        load(false, emitters);
        EXPECT_EQ(Particle_ShapeImage(2), nullptr) << "nothing kept from the previous file";
    }
    RunnerFreeGame();
    GraphicsService_Reset();
}

// A shape quad's centre is its position truncated towards zero to whole
// pixels (not rounded, not floored), and one whose position is beyond the
// 32-bit range keeps it: an 8 x 8 square (size 0.125) at each place.
TEST_F(ParticleDrawTest, AShapeQuadIsCentredOnItsPositionTruncated)
{
    constexpr uint32_t kWhite = 0xFFFFFFFFu;
    const struct {
        float x, y;
        int left, top, width, height; // the block drawn (width 0: none)
    } cases[] = {
        {20.7f, 10.3f, 16, 6, 8, 8},  {-3.6f, 10.3f, 0, 6, 1, 8},   {40.2f, -2.9f, 36, 0, 8, 2},
        {59.9f, 61.5f, 55, 57, 8, 7}, {3e9f, 10.0f, 0, 0, 0, 0},    {20.0f, -3e9f, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Clear();
        const int32_t s = One(c.x, c.y, [](int32_t t) {
            ParticleType_SetShape(t, 2);
            ParticleType_SetSize(t, 0, 0.125f, 0.125f, 0, 0);
        });
        ExpectFrame(Drawn(s), Block(c.left, c.top, c.width, c.height, kWhite),
                    "at " + std::to_string(c.x) + ", " + std::to_string(c.y));
        ParticleSystem_Destroy(s);
    }
}

// A turned shape quad covers its rectangle turned counter-clockwise on the
// screen by its angle: pixels more than a pixel inside a 32 x 8 rectangle
// turned are the shape's, those more than a pixel outside are untouched.
TEST_F(ParticleDrawTest, ATurnedQuadCoversItsTurnedRectangle)
{
    for (const float degrees : {30.0f, 200.0f, -75.0f}) {
        Clear();
        const int32_t s = One(32, 32, [&](int32_t t) {
            ParticleType_SetShape(t, 2);
            ParticleType_SetSize(t, 1, 0.5f, 0.5f, 0, 0);
            ParticleType_SetSize(t, 2, 0.125f, 0.125f, 0, 0);
            ParticleType_SetOrientation(t, degrees, degrees, 0, 0, false);
        });
        const std::vector<uint32_t> got = Drawn(s);
        const double th = degrees * 3.14159265358979 / 180, c = std::cos(th), sn = std::sin(th);
        int inside = 0;
        for (int Y = 0; Y < 64; ++Y)
            for (int X = 0; X < 64; ++X) {
                // The pixel's centre in the quad's own axes (the screen's y points down).
                const double ex = X + 0.5 - 32, ey = Y + 0.5 - 32;
                const double along = ex * c - ey * sn, across = ex * sn + ey * c;
                const uint32_t px = got[size_t(Y * 64 + X)];
                if (std::fabs(along) < 15 && std::fabs(across) < 3) {
                    ++inside;
                    EXPECT_EQ(px, Rgba(255, 255, 255)) << degrees << " degrees, inside at " << X << ", " << Y;
                } else if (std::fabs(along) > 17 || std::fabs(across) > 5) {
                    EXPECT_EQ(px, kBlack) << degrees << " degrees, outside at " << X << ", " << Y;
                }
            }
        EXPECT_GT(inside, 100) << degrees;
        ParticleSystem_Destroy(s);
    }
}

TEST_F(ParticleDrawTest, SpriteParticlesAnimatePerDrawOrStretchOverTheirLife)
{
    // Two 4 x 4 frames side by side on one page: red, then green.
    std::vector<uint32_t> px(8 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) px[size_t(y * 8 + x)] = x < 4 ? Rgba(255, 0, 0) : Rgba(0, 255, 0);
    const int32_t page = Texture_CreateFromData(8, 4, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4, 6);
    TexturePageEntry f0{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, static_cast<int16_t>(page)};
    TexturePageEntry f1 = f0;
    f1.x = 4;
    CSprite* sprite = TestSprite_Define(0, 4, 4, 2, 2, 2);
    sprite->tpes = {TPE_Add(f0), TPE_Add(f1)};
    const int32_t s = One(30, 30, [](int32_t t) {
        ParticleType_SetSprite(t, 0, true, false, false);
        ParticleType_SetLife(t, 10, 10);
    });
    ExpectFrame(Drawn(s), Block(28, 28, 4, 4, Rgba(0, 255, 0)), "first draw: one frame on");
    Clear();
    ExpectFrame(Drawn(s), Block(28, 28, 4, 4, Rgba(255, 0, 0)), "second draw: wrapped");
    // Stretched over a life of 10: frame 1 from age 5.
    ParticleType_SetSprite(type, 0, true, true, false);
    for (int k = 0; k < 5; ++k) ParticleSystem_Update(s);
    Clear();
    ExpectFrame(Drawn(s), Block(28, 28, 4, 4, Rgba(0, 255, 0)), "stretched at age 5");
    // A skeleton sprite's index counts seconds: stretched, it runs over the
    // length of the first animation (1 s), not over its frame count.
    ASSERT_NE(SkeletonFixture_Load(*sprite, -1), nullptr);
    Drawn(s);
    const CParticleSystem* system = ParticleSystem_Get(s);
    EXPECT_FLOAT_EQ(system->emitters[0]->particles.slots[0].imageIndex, 0.5f);
}

TEST_F(ParticleDrawTest, SystemsDrawThroughTheirLayersInDepthOrder)
{
    Layers_InitPools();
    auto* room = new CRoom();
    Room_ReserveLive(1);
    Room_SetLive(0, room);
    Room_SetCurrent(room);
    CLayer* back = CLayerManager::AddLayer(room, 100, "Back");
    CLayer* front = CLayerManager::AddLayer(room, -100, "Front");
    const auto square = [](int32_t colour) {
        const int32_t t = ParticleType_Create();
        ParticleType_SetShape(t, 2);
        ParticleType_SetSize(t, 0, 0.25f, 0.25f, 0, 0);
        const int32_t c[1] = {colour};
        ParticleType_SetColour(t, 0, c, 1);
        return t;
    };
    // Made front first, so only the layers' order puts the front system on top.
    const int32_t top = ParticleSystem_CreateOnLayer(front->id, true);
    const int32_t below = ParticleSystem_CreateOnLayer(back->id, true);
    Particles_CreateAt(top, 24, 24, square(0x0000FF), 1);
    Particles_CreateAt(below, 24, 32, square(0x00FF00), 1);
    ParticleSystem_SetPosition(below, 8, 0); // the element draws the system at its position
    const float rect[4] = {0, 0, 64, 64};
    GR_DrawLayers(rect, 0);
    GR_VertexBatch_Flush();
    // They overlap in (24..32, 24..32).
    std::vector<uint32_t> want = Block(24, 24, 16, 16, Rgba(0, 255, 0));
    for (int Y = 16; Y < 32; ++Y)
        for (int X = 16; X < 32; ++X) want[size_t(Y * 64 + X)] = Rgba(255, 0, 0);
    ExpectFrame(Frame(), want, "front over back");
    ParticleSystem_SetAutoDraw(top, false);
    Clear();
    GR_DrawLayers(rect, 0);
    GR_VertexBatch_Flush();
    ExpectFrame(Frame(), Block(24, 24, 16, 16, Rgba(0, 255, 0)), "automatic draw off");
    Particle_Shutdown();
    Room_SetCurrent(nullptr);
    Room_FreeAll();
}

// A list draws as its particles drawn one at a time: runs of two shapes,
// neighbours of other colours and alphas, additive particles, a sprite
// particle between shape runs, and a run longer than one reservation of the
// batch, in both draw orders, with alpha blending so that order shows.
TEST_F(ParticleDrawTest, AListDrawsAsItsParticlesDrawnOneByOne)
{
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
    std::vector<uint32_t> px(16, Rgba(255, 0, 0));
    const int32_t page = Texture_CreateFromData(4, 4, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4, 6);
    CSprite* sprite = TestSprite_Define(0, 4, 4, 2, 2, 1);
    sprite->tpes = {TPE_Add(TexturePageEntry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, static_cast<int16_t>(page)})};
    const auto shaped = [](int32_t shape, int32_t colour, bool additive) {
        const int32_t t = ParticleType_Create();
        ParticleType_SetShape(t, shape);
        ParticleType_SetSize(t, 0, 0.05f, 0.2f, 0, 0);
        ParticleType_SetOrientation(t, 0, 90, 0, 0, false);
        const int32_t c[1] = {colour};
        ParticleType_SetColour(t, 0, c, 1);
        ParticleType_SetAlpha(t, 0.6f, 0.6f, 0.6f);
        ParticleType_SetBlend(t, additive);
        return t;
    };
    const int32_t disk = shaped(1, 0xFF4020, false), square = shaped(2, 0x00FF00, false);
    const int32_t glow = shaped(8, 0x002080, true), sprited = ParticleType_Create();
    ParticleType_SetSprite(sprited, 0, false, false, false);
    const struct {
        int32_t type, n;
    } runs[] = {{disk, 700}, {square, 40}, {glow, 30}, {sprited, 1}, {disk, 50}, {square, 1}, {glow, 2}, {disk, 3}};
    const int32_t s = ParticleSystem_Create(-1, true, nullptr);
    int32_t n = 0;
    for (const auto& r : runs)
        for (int32_t k = 0; k < r.n; ++k, ++n) Particles_CreateAt(s, float(n * 37 % 64), float(n * 11 % 64), r.type, 1);
    const CParticleEmitter& list = *ParticleSystem_Get(s)->Emitter(0);
    ASSERT_EQ(list.particles.count, n);
    for (int32_t i = 0; i < n; ++i) {
        CParticle& p = ParticleSystem_Get(s)->Emitter(0)->particles.slots[size_t(i)];
        if (i % 7 == 0) p.alpha = 0.3f;
        if (i % 11 == 0) p.colour = 0x30C060;
    }
    const int32_t one = ParticleSystem_Create(-1, true, nullptr);
    Particles_CreateAt(one, 0, 0, disk, 1);
    CParticle& alone = ParticleSystem_Get(one)->Emitter(0)->particles.slots[0];
    for (bool oldToNew : {true, false}) {
        const char* what = oldToNew ? "old to new" : "new to old";
        ParticleSystem_SetDrawOrder(s, oldToNew);
        Clear(Rgba(10, 20, 30));
        const std::vector<uint32_t> whole = Drawn(s);
        EXPECT_NE(whole, std::vector<uint32_t>(64 * 64, Rgba(10, 20, 30))) << what;
        Clear(Rgba(10, 20, 30));
        for (int32_t k = 0; k < n; ++k) {
            alone = list.particles.slots[size_t(oldToNew ? k : n - 1 - k)];
            ParticleSystem_Draw(one, 0xFFFFFF, 1);
            GR_VertexBatch_Flush();
        }
        ExpectFrame(Frame(), whole, what);
    }
}

// The lists keep their storage and the memory manager is not asked (the
// benchmark counts every heap block of the same loop).
TEST_F(ParticleDrawTest, ASteadyUpdateAllocatesNothing)
{
    const int32_t s = One(32, 32, [](int32_t t) {
        ParticleType_SetLife(t, 20, 20);
        ParticleType_SetGravity(t, 0.5f, 270);
        ParticleType_SetAlpha(t, 1, 0.5f, 0);
        const int32_t c[2] = {0xFF, 0xFF00};
        ParticleType_SetColour(t, 1, c, 2);
    });
    const int32_t e = ParticleEmitter_Create(s);
    ParticleEmitter_SetRegion(s, e, 0, 64, 0, 64, 1, 1);
    ParticleEmitter_SetStream(s, e, type, 10);
    for (int k = 0; k < 40; ++k) ParticleSystem_Update(s); // the lists reach their size
    const CParticleEmitter& list = *ParticleSystem_Get(s)->Emitter(e);
    const CParticle* storage = list.particles.slots.data();
    const int64_t before = MemoryManager::AllocationCount();
    for (int k = 0; k < 40; ++k) ParticleSystem_Update(s);
    EXPECT_EQ(MemoryManager::AllocationCount(), before);
    EXPECT_EQ(list.particles.slots.data(), storage);
    EXPECT_EQ(list.particles.count, 200);
}

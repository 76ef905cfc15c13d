// Skeletons drawn as golden images compared pixel for pixel (region and mesh
// attachments, tint, a turn about the skeleton's position, additive blending
// with the blend state put back, clipping), the setup pose drawn by
// draw_skeleton_time without animations, bounds and collision tests against
// the fixture's hand-made box, and the slots under a point.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "builtins/ds_list.h"
#include "core/seams.h"
#include "draw/draw.h"
#include "draw/draw_state.h"
#include "draw/skeleton_block.h"
#include "draw/skeleton_draw.h"
#include "draw/skeleton_fixture.h"
#include "draw/skeleton_instance.h"
#include "draw/skeleton_sprite.h"
#include "draw/skeleton_tint_shader.h"
#include "draw/sprite_draw.h"
#include "gfx/gfx.h"
#include "gfx/frame.h"
#include "gfx/gfx_harness.h"
#include "gfx/render_state.h"
#include "gfx/shader_fixture.h"
#include "gfx/shader_resource.h"
#include "gfx/texture_page.h"
#include "gpu/shader_registry.h"
#include "draw/sdf_text.h"
#include "skeleton/skeleton_kit.h"
#include "world/instance.h"
#include "world/sprites.h"

using namespace gfx_test;

namespace {

// Does double duty: the tests clear to it, and Expected leaves it in pixels the square does not
// cover. No texel equals it, since SkeletonTexel's blue is 120, so
// TintBlackReachesTheShaderPerSlot can also read it as "nothing drawn here".
constexpr uint32_t kSkeletonGround = Rgba(40, 40, 40);

// Over the 8 x 8 texels that Expected samples, red and green run from 30 to 205 in steps of 25, so
// each texel has its own colour and a flip, a shift or a swapped axis changes the frame.
uint32_t SkeletonTexel(int32_t x, int32_t y) { return Rgba(uint32_t(30 + 25 * x), uint32_t(30 + 25 * y), 120); }

// Replaces the first occurrence only, which matters for fragments the JSON holds more than once. A
// pattern that is not found fails the test with the pattern as its message, so an edit to the
// fixture's JSON cannot silently turn a variant back into the plain skeleton.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // EXPECT_NE lets the function run on, and std::string::replace throws for a position of npos,
    // hence the second test.
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Every test body runs inside the frame that SetUp opens: it clears, draws and reads the pixels
// back with Frame(), as often as it likes. Blending starts switched off, and tests that depend on
// it switch it on themselves.
class SkeletonDrawTest : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Seams_ResetAll();
        GFX_Register();
        Draw_Register();
        std::vector<uint32_t> px(16 * 16);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) px[size_t(y * 16 + x)] = SkeletonTexel(x, y);
        page = Texture_CreateFromData(16, 16, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4, 6);
        // Without blending the texels land on the ground unchanged, so the expected values need no
        // blend arithmetic.
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
        // A fatal failure here makes gtest skip the test body, but TearDown still runs.
        ASSERT_TRUE(GR_BeginFrame());
        // A view of kSide by kSide makes one unit one pixel, as Expected assumes when it takes
        // pixel centres at X + 0.5.
        GR_SetDefaultView(0, 0, kSide, kSide, 0);
        // The Spine runtime holds this flag for the whole process, not per skeleton. It turns
        // Spine's upward y axis to the screen's downward one, so the image stands upright and
        // positive angles turn counter-clockwise on screen.
        spBone_setYDown(1);
    }
    void TearDown() override
    {
        GR_EndFrame(false);
        // The sprite refers to the texture page through its page entry, so it lets go before
        // Texture_FreeAll drops the page.
        sprite.Clear();
        // Only the additive test sets this global. Putting it back here covers a test that leaves
        // early through a failed ASSERT as well.
        Draw_State().skeletonBlendModes = false;
        g_RenderStateManager.Reset();
        // SetUp switched blending off; it is switched on again for whatever runs next in the
        // process.
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        Texture_FreeAll();
        Seams_ResetAll();
        GfxTest::TearDown();
    }
    CSkeletonSprite* Load(const std::string& json) { return LoadInto(sprite, json); }
    // The sprite is a parameter because FindSlotsListsTheTopmostFirst needs one that the sprite
    // table can own. Each call adds a page entry covering the whole 16 x 16 page, and the fixture
    // clears the sprite before loading, so don't hold on to the data of an earlier load.
    CSkeletonSprite* LoadInto(CSprite& sprite, const std::string& json)
    {
        return SkeletonFixture_Load(sprite, TPE_Add(TexturePageEntry{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(page)}),
                                    json);
    }
    // The expected frame: the square's texel under each pixel centre, the
    // skeleton at (x, y) turned by angle degrees (counter-clockwise on
    // screen); keep(u, v) chooses the texels drawn, shade what they become.
    std::vector<uint32_t> Expected(float x, float y, float angle, const std::function<bool(int, int)>& keep,
                                   const std::function<uint32_t(uint32_t)>& shade)
    {
        std::vector<uint32_t> want(size_t(kSide * kSide), kSkeletonGround);
        // At 90 degrees c is 0 and s is 1, so local = (-dy, dx). The pixel at offset (3.5, 0.5)
        // reads u = 3.5, v = 7.5, that is texel (3, 7): the image's bottom row stands on the
        // right, a counter-clockwise quarter turn.
        const double t = angle * M_PI / 180, c = std::cos(t), s = std::sin(t);
        for (int32_t Y = 0; Y < kSide; ++Y)
            for (int32_t X = 0; X < kSide; ++X) {
                const double dx = X + 0.5 - x, dy = Y + 0.5 - y;
                // Screen = position + R(-angle) * local; invert it.
                const double lx = dx * c - dy * s, ly = dx * s + dy * c;
                // The square is centred on its bone, so adding half its size moves the range from
                // -4..4 to 0..8. For x = 32 unturned, pixel 28 gives u = 0.5 and pixel 35 gives
                // 7.5: the square covers pixels 28 to 35.
                const double u = lx + 4, v = ly + 4;
                // The range is tested before the conversion to int, which cuts towards zero: a u
                // of -0.5 would otherwise become texel 0 and widen the square by a column.
                if (u < 0 || v < 0 || u >= 8 || v >= 8 || !keep(int(u), int(v))) continue;
                want[size_t(Y * kSide + X)] = shade(SkeletonTexel(int(u), int(v)));
            }
        return want;
    }
    CSprite sprite;
    int32_t page = -1;
};

// All cases share one oracle, so a mesh, a turn, a tint or a clip is measured against the same
// square as the plain region.
TEST_F(SkeletonDrawTest, AttachmentsDrawAsGoldenImages)
{
    // The same square as two triangles. Vertices have y upwards while v runs downwards, so the
    // corner (-4, -4) takes uv (0, 1); the frame must equal the region's.
    const std::string mesh =
        Replaced(SkeletonFixture_Json(), R"("square": {"width": 8, "height": 8})",
                 R"("square": {"type": "mesh", "uvs": [0, 1, 0, 0, 1, 0, 1, 1], "triangles": [0, 1, 2, 2, 3, 0],
                               "vertices": [-4, -4, -4, 4, 4, 4, 4, -4], "hull": 4, "width": 8, "height": 8})");
    // Clipping starts at its own slot in the draw order and lasts through the slot named by "end",
    // so "clip" has to stand before "body".
    const std::string clipped = Replaced(
        SkeletonFixture_Json(), R"("slots": [)",
        R"("slots": [{"name": "clip", "bone": "root", "attachment": "half"},)");
    // The polygon spans x from -8 to 0 and y from -8 to 8, the bone's left side. Of the square's
    // columns 0 to 7 it leaves 0 to 3, which the case's keep function states as u < 4.
    const std::string clip = Replaced(clipped, R"("attachments": {)",
                                      R"("attachments": {"clip": {"half": {"type": "clipping", "end": "body",
                                           "vertexCount": 4, "vertices": [-8, -8, 0, -8, 0, 8, -8, 8]}},)");
    auto all = [](int, int) { return true; };
    auto same = [](uint32_t c) { return c; };
    // colour is the draw's blend colour with red in the low byte, so 0x0000FF is pure red. Its
    // shade keeps a texel's red and alpha and zeroes green and blue.
    struct Case {
        const char* what;
        std::string json;
        float angle;
        uint32_t colour;
        std::function<bool(int, int)> keep;
        std::function<uint32_t(uint32_t)> shade;
    } cases[] = {
        {"a region", SkeletonFixture_Json(), 0, 0xFFFFFF, all, same},
        {"a mesh", mesh, 0, 0xFFFFFF, all, same},
        {"a quarter turn about the position", SkeletonFixture_Json(), 90, 0xFFFFFF, all, same},
        {"tinted red", SkeletonFixture_Json(), 0, 0x0000FF, all, [](uint32_t c) { return c & 0xFF0000FFu; }},
        {"clipped to the left half", clip, 0, 0xFFFFFF, [](int u, int) { return u < 4; }, same},
    };
    for (const Case& c : cases) {
        CSkeletonSprite* data = Load(c.json);
        ASSERT_NE(data, nullptr) << c.what;
        // The cases draw into the same open frame, so each one has to wipe the pixels of the one
        // before.
        GR_Clear(kSkeletonGround, 1.0f, 0, 7);
        SkeletonSprite_DrawSkeleton(&sprite, nullptr, nullptr, 0, 32, 32, 1, 1, c.angle, c.colour, 1, nullptr);
        ExpectSameFrame(Frame(), Expected(32, 32, c.angle, c.keep, c.shade), c.what);
    }
}

// draw_sprite's operation draws a skeleton sprite too: unscaled, unturned, in white.
TEST_F(SkeletonDrawTest, TheSimpleDrawShowsASkeletonSprite)
{
    ASSERT_NE(Load(SkeletonFixture_Json()), nullptr);
    GR_Clear(kSkeletonGround, 1.0f, 0, 7);
    SpriteDraw_Simple(&sprite, 0, 32, 32);
    ExpectSameFrame(Frame(), Expected(32, 32, 0, [](int, int) { return true; }, [](uint32_t c) { return c; }),
                    "the setup pose at (32, 32)");
}

// Draws one additive slot twice, with the global switch off and then on. The first frame shows
// that the slot's own blend is ignored by default, the second that it takes effect.
TEST_F(SkeletonDrawTest, AdditiveSlotsBlendOnlyWithBlendModesOnAndTheStateReturns)
{
    ASSERT_NE(Load(Replaced(SkeletonFixture_Json(), R"("attachment": "square")",
                            R"("attachment": "square", "blend": "additive")")),
              nullptr);
    // SetUp leaves blending off, and then no blend factor would have an effect on the pixels.
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
    // Read before the first draw, so the checks at the end cover both draws.
    const uint32_t source = g_RenderStateManager.GetRenderState(RS_SRCBLEND);
    const uint32_t destination = g_RenderStateManager.GetRenderState(RS_DESTBLEND);
    // Adds the ground's 40 to each colour channel and holds the sum at 255; alpha stays full.
    // Texel (0, 0), which is (30, 30, 120), becomes (70, 70, 160). The 40 has to follow
    // kSkeletonGround.
    auto add = [](uint32_t c) {
        uint32_t out = 0xFF000000u;
        for (int k = 0; k < 3; ++k) out |= std::min(255u, ((c >> (8 * k)) & 0xFF) + 40) << (8 * k);
        return out;
    };
    GR_Clear(kSkeletonGround, 1.0f, 0, 7);
    SkeletonSprite_DrawSkeleton(&sprite, nullptr, nullptr, 0, 32, 32, 1, 1, 0, 0xFFFFFF, 1, nullptr);
    ExpectSameFrame(Frame(), Expected(32, 32, 0, [](int, int) { return true; }, [](uint32_t c) { return c; }),
                    "blend modes off: the batch's blend");
    Draw_State().skeletonBlendModes = true;
    GR_Clear(kSkeletonGround, 1.0f, 0, 7);
    SkeletonSprite_DrawSkeleton(&sprite, nullptr, nullptr, 0, 32, 32, 1, 1, 0, 0xFFFFFF, 1, nullptr);
    ExpectSameFrame(Frame(), Expected(32, 32, 0, [](int, int) { return true; }, add), "additive");
    EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_SRCBLEND), source);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_DESTBLEND), destination);
}

// A draw's alpha above 1 draws as alpha 1: each channel of the vertex
// colour is held to a byte.
TEST_F(SkeletonDrawTest, AnAlphaAboveOneDrawsOpaque)
{
    ASSERT_NE(Load(SkeletonFixture_Json()), nullptr);
    // Alpha changes the colours only while blending is on. Cut to a byte without a limit, alpha
    // 1.5 would be 382 - 256 = 126, about half transparent, and the ground would show through.
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
    for (const float alpha : {1.5f, 2.0f}) {
        GR_Clear(kSkeletonGround, 1.0f, 0, 7);
        SkeletonSprite_DrawSkeleton(&sprite, nullptr, nullptr, 0, 32, 32, 1, 1, 0, 0xFFFFFF, alpha, nullptr);
        ExpectSameFrame(Frame(), Expected(32, 32, 0, [](int, int) { return true; }, [](uint32_t c) { return c; }),
                        alpha == 2.0f ? "alpha 2" : "alpha 1.5");
    }
}

// Two slots side by side with different dark colours under a shader that
// declares the tint-black uniform: the batch is flushed between them, so
// each keeps its own tint.
TEST_F(SkeletonDrawTest, TintBlackReachesTheShaderPerSlot)
{
    ASSERT_TRUE(SkeletonTintShader_Load());
    // The inner replacement adds the slot "top" after "body", the outer one gives it a region 8 px
    // to the right. Drawn at x = 24, the body covers columns 20 to 27 and the top 28 to 35, so
    // they touch without overlapping.
    const std::string json = Replaced(
        Replaced(SkeletonFixture_Json(), R"({"name": "body", "bone": "root", "attachment": "square"},)",
                 R"({"name": "body", "bone": "root", "attachment": "square", "dark": "ff0000"},
                    {"name": "top", "bone": "root", "attachment": "square", "dark": "0000ff"},)"),
        R"("hand": {"box")", R"("top": {"square": {"x": 8, "width": 8, "height": 8}}, "hand": {"box")");
    ASSERT_NE(Load(json), nullptr);
    GR_Clear(kSkeletonGround, 1.0f, 0, 7);
    Shader_Set(Shader_FromIndex(0));
    Shader_Apply();
    SkeletonSprite_DrawSkeleton(&sprite, nullptr, nullptr, 0, 24, 32, 1, 1, 0, 0xFFFFFF, 1, nullptr);
    // The shader is taken off again before the frame is compared, so it does not stay set for
    // later tests.
    Shader_Set(nullptr);
    Shader_Apply();
    // The body keeps full red, the top full blue; the other channels are the texel's.
    std::vector<uint32_t> want = Expected(24, 32, 0, [](int, int) { return true; },
                                          [](uint32_t c) { return c | 0xFFu; });
    // The top slot's square is centred at 24 + 8 = 32. Its dark blue fills the blue channel, the
    // third byte, while red and green stay the texel's.
    const std::vector<uint32_t> right = Expected(32, 32, 0, [](int, int) { return true; },
                                                 [](uint32_t c) { return c | 0xFF0000u; });
    // Lays the right square over the left one. Its pixels have blue 255, so none can be mistaken
    // for the ground.
    for (size_t i = 0; i < want.size(); ++i)
        if (right[i] != kSkeletonGround) want[i] = right[i];
    ExpectSameFrame(Frame(), want, "tint black per slot");
}

// A skeleton without animations: draw_skeleton_time draws the setup pose.
TEST_F(SkeletonDrawTest, TimeDrawsWithoutAnimationsShowTheSetupPose)
{
    std::string json = SkeletonFixture_Json();
    // The cut starts at the comma after "events", taking the animations and the outer closing
    // brace with it; the brace is added back to keep the JSON valid.
    json = json.substr(0, json.find(",\n\"animations\"")) + "\n}";
    ASSERT_NE(Load(json), nullptr);
    GR_Clear(kSkeletonGround, 1.0f, 0, 7);
    SkeletonSprite_DrawTime(&sprite, nullptr, nullptr, 0.5f, 20, 24, 1, 1, 0, 0xFFFFFF, 1);
    ExpectSameFrame(Frame(), Expected(20, 24, 0, [](int, int) { return true; }, [](uint32_t c) { return c; }),
                    "setup pose");
}

// An instance's skeleton drawn as a variant chooses its skin by name: a skin
// object the instance shows gives way, even to a skin of the same name.
TEST_F(SkeletonDrawTest, InstanceDrawsChooseTheSkinByName)
{
    CSkeletonSprite* data = Load(SkeletonFixture_Json());
    ASSERT_NE(data, nullptr);
    // Returns a frame of its own for each way of drawing, so the three can be compared after later
    // draws have overwritten the target.
    auto draw = [&](const std::function<void()>& how) {
        GR_Clear(kSkeletonGround, 1.0f, 0, 7);
        how();
        return Frame();
    };
    const std::vector<uint32_t> alt = draw(
        [&] { SkeletonSprite_DrawSkeleton(&sprite, nullptr, "alt", 0, 32, 32, 1, 1, 0, 0xFFFFFF, 1, nullptr); });
    const std::vector<uint32_t> plain = draw(
        [&] { SkeletonSprite_DrawSkeleton(&sprite, nullptr, "default", 0, 32, 32, 1, 1, 0, 0xFFFFFF, 1, nullptr); });
    // If both skins gave the same picture, the comparison with the variant below would prove
    // nothing.
    ASSERT_NE(alt, plain) << "\"alt\" moves the square";
    CSkeletonInstance source(data);
    const char* const combined[] = {"default"};
    // The object bears the name "alt" but holds the square at x 0. A draw that kept it because the
    // names match would show the "default" picture instead of the one moved by 2 px.
    source.SetSkinObject(source.CreateSkin("alt", combined, 1)); // named "alt", showing "default"'s square
    const std::vector<uint32_t> variant = draw(
        [&] { SkeletonSprite_DrawInstance(&sprite, source, nullptr, "alt", 0, 32, 32, 1, 1, 0, 0xFFFFFF, 1); });
    ExpectSameFrame(variant, alt, "the data's skin \"alt\"");
    EXPECT_NE(source.skinObject, nullptr) << "the instance keeps its object";
}

TEST_F(SkeletonDrawTest, BoundsAndCollisionsFollowTheHandMadeBox)
{
    CSkeletonSprite* data = Load(SkeletonFixture_Json());
    ASSERT_NE(data, nullptr);
    CSkeletonInstance k(data);
    // Setup pose at (100, 50): the box is (108, 48)-(112, 52).
    float box[4];
    // The box comes back as left, top, right, bottom. The arm stands 10 px right of the root, at
    // (110, 50), and the box reaches 2 px to each side.
    ASSERT_TRUE(k.GetBoundingBox(box, 0, 100, 50, 1, 1, 0));
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{108, 48, 112, 52}));
    // Only the slot "hand" shows a bounding box; the region on "body" does not count.
    EXPECT_EQ(k.GetBoundsCount(), 1);
    std::string name;
    std::vector<float> xy;
    ASSERT_TRUE(k.GetBoundsPolygon(0, name, xy));
    EXPECT_EQ(name, "box");
    EXPECT_EQ(xy.size(), 8u);
    EXPECT_FALSE(k.GetBoundsPolygon(1, name, xy));
    // Each test passes its own position, scale and angle. Turned by 90 degrees, the arm's offset
    // (10, 0) becomes (0, -10), so the box is centred on (100, 40). At scale 2 it is centred on
    // (120, 50) and spans x 116 to 124, so 121 hits where the unscaled box ends at 112.
    struct Case {
        const char* what;
        std::function<bool()> test;
        bool hit;
    } cases[] = {
        {"point inside", [&] { return k.CollidePoint(0, 100, 50, 1, 1, 0, 110, 50); }, true},
        {"point outside", [&] { return k.CollidePoint(0, 100, 50, 1, 1, 0, 104, 50); }, false},
        {"point on the turned box", [&] { return k.CollidePoint(0, 100, 50, 1, 1, 90, 100, 40); }, true},
        {"line across", [&] { return k.CollideLine(0, 100, 50, 1, 1, 0, 105, 50, 115, 50); }, true},
        {"line beside", [&] { return k.CollideLine(0, 100, 50, 1, 1, 0, 105, 60, 115, 60); }, false},
        {"rectangle whose diagonal crosses",
         [&] { return k.CollideRectangle(0, 100, 50, 1, 1, 0, 100, 40, 120, 60); }, true},
        {"rectangle beside", [&] { return k.CollideRectangle(0, 100, 50, 1, 1, 0, 0, 0, 20, 20); }, false},
        {"doubled scale reaches further", [&] { return k.CollidePoint(0, 100, 50, 2, 2, 0, 121, 50); }, true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.test(), c.hit) << c.what;
    CSkeletonInstance other(data);
    // At (102, 51) the other box is (110, 49)-(114, 53), which overlaps (108, 48)-(112, 52). At x
    // = 150 it starts at 158, well clear.
    EXPECT_TRUE(k.CollideSkeleton(0, 100, 50, 1, 1, 0, other, 0, 102, 51, 1, 1, 0));
    EXPECT_FALSE(k.CollideSkeleton(0, 100, 50, 1, 1, 0, other, 0, 150, 51, 1, 1, 0));
}

TEST_F(SkeletonDrawTest, FindSlotsListsTheTopmostFirst)
{
    // A second region slot over the body: "top" on arm at x -10 covers it.
    const std::string json = Replaced(
        Replaced(SkeletonFixture_Json(), R"({"name": "hand", "bone": "arm", "attachment": "box"})",
                 R"({"name": "hand", "bone": "arm", "attachment": "box"},
                    {"name": "top", "bone": "arm", "attachment": "square"})"),
        R"("hand": {"box")", R"("top": {"square": {"x": -8, "width": 8, "height": 8}}, "hand": {"box")");
    // FindSlots poses the instance's own skeleton: the sprite is in the table.
    auto owned = std::make_unique<CSprite>();
    ASSERT_NE(LoadInto(*owned, json), nullptr);
    // Taken before the move below, which empties owned; the sprite itself stays at the same
    // address in the table.
    const CSprite* table = owned.get();
    Sprite_SetSlot(0, std::move(owned), "spr_slots");
    CInstance inst(0, 0, 100003, -1, false);
    inst.sprite_index = 0;
    CDS_List list;
    RValue junk;
    RValue_InitReal(&junk, 1);
    // A leftover entry in the list: the first case passes only if FindSlots empties the list
    // before filling it, and the later cases reuse the list in the same way.
    list.Add(&junk);
    // At (30, 30), "top" is centred on x = 30 + 10 - 8 = 32. In x, "body" covers 26 to 34, "top"
    // 28 to 36 and the box of "hand" 38 to 42. So 31 lies in both regions, 27 and 35 in one each,
    // 40 in the box alone, and (60, 60) in none, which must leave the list empty.
    struct Case {
        float px, py;
        std::vector<std::string> slots;
    } cases[] = {{31, 31, {"top", "body"}}, {35, 30, {"top"}}, {27, 30, {"body"}}, {40, 30, {"hand"}}, {60, 60, {}}};
    for (const Case& c : cases) {
        SkeletonSprite_FindSlots(table, &inst, 0, 30, 30, 1, 1, 0, c.px, c.py, &list);
        std::vector<std::string> got;
        for (int32_t i = 0; i < list.Size(); ++i) got.push_back(RValue_GetText(list.GetItem(i)));
        EXPECT_EQ(got, c.slots) << c.px << ", " << c.py;
    }
    // The instance's skeleton is built on the sprite's data, so it goes before Sprite_FreeAll
    // releases the sprite.
    inst.skeleton.reset();
    Sprite_FreeAll();
}

} // namespace

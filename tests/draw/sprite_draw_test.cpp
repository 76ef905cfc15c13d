// Sprites drawn through the sprite builtins and the layer walk, as golden
// images: every expected frame is built pixel by pixel by inverting the
// sprite's placement (origin, trim, scale, turn) at each pixel centre.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "builtins/call_by_name.h"
#include "core/builtin.h"
#include "core/graphics_service.h"
#include "core/seams.h"
#include "core/object.h"
#include "core/value.h"
#include "gfx/frame.h"
#include "scoped_test_room.h"
#include "draw/draw.h"
#include "draw/graphics_builtins.h"
#include "draw/layer_drawing.h"
#include "draw/skeleton_instance.h"
#include "draw/sprite_draw.h"
#include "gfx/draw_helpers.h"
#include "gfx/gfx.h"
#include "gfx/gfx_harness.h"
#include "gfx/render_state.h"
#include "gfx/texture_page.h"
#include "world/drawing_service.h"
#include "world/instance.h"
#include "world/sprite_fixture.h"
#include "world/sprites.h"
#include "support/builtin_routine.h"

using namespace gfx_test;

namespace {

constexpr uint32_t kSpriteBlack = 0xFF000000u;
constexpr int32_t kSpritePage = 8;
// The frame is 8 x 6 with origin (3, 2); its image is trimmed to 4 x 3 at (2, 1)
// and lies on the page at (1, 2).
const TexturePageEntry kSpriteEntry{1, 2, 4, 3, 2, 1, 4, 3, 8, 6, 0};

uint32_t SpritePageTexel(int32_t x, int32_t y) { return Rgba(uint32_t(20 + 25 * x), uint32_t(20 + 25 * y), 200); }

class SpriteDrawTest : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Seams_ResetAll();
        GFX_Register();
        Draw_Register();
        testsupport::RegisterOnce("draw_sprite_ext", &Graphics_RegisterBuiltins);
        std::vector<uint32_t> px(kSpritePage * kSpritePage);
        for (int32_t y = 0; y < kSpritePage; ++y)
            for (int32_t x = 0; x < kSpritePage; ++x) px[size_t(y * kSpritePage + x)] = SpritePageTexel(x, y);
        page = Texture_CreateFromData(kSpritePage, kSpritePage, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4, 6);
        TexturePageEntry e = kSpriteEntry;
        e.texture = int16_t(page);
        CSprite* s = TestSprite_Define(0, 8, 6, 3, 2, 2);
        s->tpes = {TPE_Add(e), TPE_Add(e)};
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
        ASSERT_TRUE(GR_BeginFrame());
        GR_SetDefaultView(0, 0, kSide, kSide, 0);
        GR_Clear(kSpriteBlack, 1.0f, 0, 7);
    }
    void TearDown() override
    {
        GR_EndFrame(false);
        g_RenderStateManager.Reset();
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        Sprite_FreeAll();
        Texture_FreeAll();
        Seams_ResetAll();
        GfxTest::TearDown();
    }
    // The builtin called as compiled code calls it, from self; the error it raised in error.
    double Run(const char* name, const std::vector<double>& numbers, CInstance* self, std::string* error)
    {
        std::vector<callbyname::Value> args;
        for (double d : numbers) args.push_back(callbyname::Value::Num(d));
        RValue result{};
        RValue_InitUndefined(&result);
        bool raised = false;
        EXPECT_TRUE(callbyname::CallInto(name, args, result, &raised, error, self, self)) << name;
        if (!raised) error->clear();
        const double number = RValue_Kind(&result) == RV_NUMBER ? result.val : -1;
        RValue_FreeIfRef(&result);
        return number;
    }
    double Call(const char* name, const std::vector<double>& numbers, CInstance* self = nullptr)
    {
        std::string error;
        const double number = Run(name, numbers, self, &error);
        EXPECT_EQ(error, "") << name;
        return number;
    }
    std::string ErrorOf(const char* name, const std::vector<double>& numbers)
    {
        std::string error;
        Run(name, numbers, nullptr, &error);
        return error;
    }
    int32_t page = -1;
};

// The expected frame of one sprite drawn at (x, y) with scales and a turn by
// a multiple of 90 degrees (counter-clockwise on screen).
std::vector<uint32_t> SpriteExpected(float x, float y, float sx, float sy, int32_t quarterTurns)
{
    std::vector<uint32_t> want(64 * 64, kSpriteBlack);
    const double a = quarterTurns * M_PI / 2, c = std::round(std::cos(a)), s = std::round(std::sin(a));
    for (int32_t Y = 0; Y < 64; ++Y)
        for (int32_t X = 0; X < 64; ++X) {
            // Screen = position + (px c + py s, -px s + py c); invert it at the pixel centre.
            const double dx = X + 0.5 - x, dy = Y + 0.5 - y;
            const double px = dx * c - dy * s, py = dx * s + dy * c;
            const double fx = px / sx + 3, fy = py / sy + 2; // frame coordinates, origin (3, 2)
            const double u = fx - kSpriteEntry.xOffset, v = fy - kSpriteEntry.yOffset;
            if (u < 0 || v < 0 || u >= kSpriteEntry.cropWidth || v >= kSpriteEntry.cropHeight) continue;
            want[size_t(Y * 64 + X)] = SpritePageTexel(kSpriteEntry.x + int32_t(u), kSpriteEntry.y + int32_t(v));
        }
    return want;
}

void ExpectSpriteFrame(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k)
        if (got[k] != want[k]) {
            ADD_FAILURE() << what << ": pixel (" << k % 64 << ", " << k / 64 << ") is " << std::hex << got[k]
                          << ", not " << want[k];
            return;
        }
}

TEST_F(SpriteDrawTest, DrawSpriteExtPlacesTrimmedTurnedAndMirroredFrames)
{
    struct Case {
        const char* what;
        float x, y, sx, sy, angle;
        int32_t quarterTurns;
    } cases[] = {
        {"trimmed at the origin", 20, 20, 1, 1, 0, 0},
        {"doubled", 10, 12, 2, 2, 0, 0},
        {"a quarter turn is counter-clockwise", 30, 30, 1, 1, 90, 1},
        {"half turn", 30, 30, 1, 1, 180, 2},
        {"mirrored", 30, 30, -1, 1, 0, 0},
        {"flipped and tripled", 30, 30, 3, -2, 0, 0},
        {"a negative angle", 40, 20, 2, 1, -90, -1},
    };
    for (const Case& c : cases) {
        GR_Clear(kSpriteBlack, 1.0f, 0, 7);
        Call("draw_sprite_ext", {0, 3, c.x, c.y, c.sx, c.sy, c.angle, double(0xFFFFFF), 1});
        ExpectSpriteFrame(Frame(), SpriteExpected(c.x, c.y, c.sx, c.sy, c.quarterTurns), c.what);
    }
}

// The drawing service's frame quad (physics particles): the same trimmed
// placement about the origin, the angle in radians; no page, no quad.
TEST_F(SpriteDrawTest, TheServicesFrameQuadPlacesTrimmedFrames)
{
    const DrawingService& drawing = DrawingService_Get();
    EXPECT_TRUE(drawing.spriteFrameQuad(0, 1, 20, 20, 1, 1, 0, 0xFFFFFF, 1));
    ExpectSpriteFrame(Frame(), SpriteExpected(20, 20, 1, 1, 0), "upright");
    GR_Clear(kSpriteBlack, 1.0f, 0, 7);
    EXPECT_TRUE(drawing.spriteFrameQuad(0, 0, 30, 30, 2, 2, float(M_PI / 2), 0xFFFFFF, 1));
    ExpectSpriteFrame(Frame(), SpriteExpected(30, 30, 2, 2, 1), "doubled and turned");
    TestSprite_Define(1, 8, 6, 3, 2, 1);
    EXPECT_FALSE(drawing.spriteFrameQuad(1, 0, 30, 30, 1, 1, 0, 0xFFFFFF, 1)); // a frame without a page entry
    EXPECT_FALSE(drawing.spriteFrameQuad(7, 0, 30, 30, 1, 1, 0, 0xFFFFFF, 1)); // no sprite
}

TEST_F(SpriteDrawTest, DrawSpriteDrawSelfAndTheLayerWalkUseTheInstance)
{
    Call("draw_sprite", {0, -1, 12, 9});
    ExpectSpriteFrame(Frame(), SpriteExpected(12, 9, 1, 1, 0), "draw_sprite");

    const std::unique_ptr<CInstance> owner(new CInstance(33, 21, 0, -1, false));
    CInstance& inst = *owner;
    inst.sprite_index = 0;
    inst.image_xscale = 2, inst.image_yscale = -1, inst.image_angle = 90;
    GR_Clear(kSpriteBlack, 1.0f, 0, 7);
    Call("draw_self", {}, &inst);
    ExpectSpriteFrame(Frame(), SpriteExpected(33, 21, 2, -1, 1), "draw_self");
    GR_Clear(kSpriteBlack, 1.0f, 0, 7);
    SpriteDraw_Instance(&inst);
    ExpectSpriteFrame(Frame(), SpriteExpected(33, 21, 2, -1, 1), "an instance without a Draw event");
}

// The layer walk's instance without a Draw event: with its plain-draw flag
// (scale 1, angle 0, white, alpha 1) the frame is the image index truncated
// and a failure prints code (9), else the floor and code (3).
TEST_F(SpriteDrawTest, PlainInstancesTruncateTheirFrame)
{
    CSprite* s = Sprite_FromIndex(0);
    s->tpes[1] = -1; // frame 1 has no entry: drawing it prints its line
    const std::unique_ptr<CInstance> owner(new CInstance(33, 21, 0, -1, false));
    CInstance& inst = *owner;
    inst.sprite_index = 0;
    struct Case {
        float index, xscale;
        const char* line; // printed, or null when frame 0 is drawn
    } cases[] = {
        {-0.5f, 1, nullptr},                             // plain: trunc -> frame 0
        {-0.5f, 2, "Error attempting to draw sprite (3) "}, // floor -> frame 1
        {1.5f, 1, "Error attempting to draw sprite (9) "},
    };
    for (const Case& c : cases) {
        console.clear();
        inst.image_index = c.index;
        inst.image_xscale = c.xscale;
        inst.UpdatePlainDrawFlag();
        ASSERT_EQ((inst.instanceFlags & INSTANCE_FLAG_PLAIN_DRAW) != 0, c.xscale == 1);
        GR_Clear(kSpriteBlack, 1.0f, 0, 7);
        SpriteDraw_Instance(&inst);
        if (c.line) {
            EXPECT_TRUE(ConsoleHas(c.line)) << c.index << " " << console;
        } else {
            EXPECT_EQ(console, "");
            ExpectSpriteFrame(Frame(), SpriteExpected(33, 21, 1, 1, 0), "a plain instance at -0.5");
        }
    }
}

// The direct forms of compiled code draw as their builtins; an unknown sprite
// is reported with its index.
TEST_F(SpriteDrawTest, DirectFormsDrawAsTheirBuiltins)
{
    Draw_SpriteExt(nullptr, 0, 3, 20, 20, 2, 2, 0, 0xFFFFFF, 1);
    ExpectSpriteFrame(Frame(), SpriteExpected(20, 20, 2, 2, 0), "Draw_SpriteExt");
    GR_Clear(kSpriteBlack, 1.0f, 0, 7);
    Draw_SpriteDirect(nullptr, 0, 1, 12, 9);
    ExpectSpriteFrame(Frame(), SpriteExpected(12, 9, 1, 1, 0), "Draw_SpriteDirect");
    for (auto draw : {+[] { Draw_SpriteExt(nullptr, 7, 0, 0, 0, 1, 1, 0, 0, 1); },
                      +[] { Draw_SpriteDirect(nullptr, 7, 0, 0, 0); }}) {
        std::string error;
        try {
            draw();
        } catch (const VVHVLException& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, "Unable to render sprite 7\n");
    }
}

// The view cull: a sprite whose radius (scaled) stays left of the view
// draws nothing though its frame would reach in; with culling off it draws.
// draw_self and Instance_DrawSelf make the instance the skeleton owner for
// the draw and put back the owner they found: a draw inside another
// instance's Animation Update leaves that skeleton its owner.
TEST_F(SpriteDrawTest, DrawSelfPutsBackTheOwnerItFound)
{
    const std::unique_ptr<CInstance> outer(new CInstance(0, 0, 1, -1, false));
    const std::unique_ptr<CInstance> drawn(new CInstance(33, 21, 2, -1, false));
    drawn->sprite_index = 0;
    SkeletonOwnerScope scope(outer.get());
    Instance_DrawSelf(drawn.get());
    EXPECT_EQ(Skeleton_OwnerInstance(), outer.get());
    Call("draw_self", {}, drawn.get());
    EXPECT_EQ(Skeleton_OwnerInstance(), outer.get());
}

// draw_self from a struct's method (self not an instance) has no sprite to
// draw: nothing is read or written past the struct, and nothing is drawn.
TEST_F(SpriteDrawTest, DrawSelfFromAStructDrawsNothing)
{
    RValue s{};
    RValue_NewStruct(&s);
    CInstance* self = reinterpret_cast<CInstance*>(s.obj);
    Call("draw_self", {}, self);
    Instance_DrawSelf(self);
    ExpectSpriteFrame(Frame(), std::vector<uint32_t>(64 * 64, kSpriteBlack), "draw_self of a struct");
    RValue_FreeIfRef(&s);
}

// A sprite reference naming no sprite gives the table's size in the error;
// a negative subimage from a struct's method is the last frame (the frame
// whose entry lies elsewhere on the page draws nothing here).
TEST_F(SpriteDrawTest, BadReferencesAndNegativeSubimagesFromAStruct)
{
    EXPECT_EQ(ErrorOf("draw_sprite", {7, 0, 0, 0}),
              "draw_sprite argument 1 invalid reference to (sprite) - requested 7 max is " +
                  std::to_string(Sprite_Count()));
    TexturePageEntry e = kSpriteEntry;
    e.texture = int16_t(page);
    e.x = 4; // frame 1's image lies further right on the page
    Sprite_FromIndex(0)->tpes[1] = TPE_Add(e);
    RValue s{};
    RValue_NewStruct(&s);
    Call("draw_sprite", {0, -1, 20, 20}, reinterpret_cast<CInstance*>(s.obj));
    const std::vector<uint32_t> got = Frame();
    EXPECT_NE(got, SpriteExpected(20, 20, 1, 1, 0)) << "frame 0 was drawn";
    EXPECT_NE(got[size_t(20 * 64 + 20)], kSpriteBlack) << "nothing was drawn";
    RValue_FreeIfRef(&s);
    // draw_sprite_general culls before it refuses nine-slice settings.
    Sprite_FromIndex(0)->nineSlice.enabled = true;
    const double white = double(0xFFFFFF);
    EXPECT_EQ(ErrorOf("draw_sprite_general", {0, 0, 0, 0, 8, 6, -1000, -1000, 1, 1, 0, white, white, white, white, 1}),
              "");
    EXPECT_EQ(ErrorOf("draw_sprite_general", {0, 0, 0, 0, 8, 6, 20, 20, 1, 1, 0, white, white, white, white, 1}),
              "This function can't be used to draw sprites that have nine-slice drawing enabled");
    Sprite_FromIndex(0)->nineSlice.enabled = false;
}

TEST_F(SpriteDrawTest, SpritesOutsideTheViewByTheirRadiusAreCulled)
{
    struct Case {
        const char* what;
        const char* name;
        int32_t radius;
        float xscale;
        bool cullOff, drawn;
    } cases[] = {
        {"ext, radius 1", "draw_sprite_ext", 1, 1, false, false},
        {"ext, radius 1 scaled by 3", "draw_sprite_ext", 1, 3, false, true},
        {"ext, culling off", "draw_sprite_ext", 1, 1, true, true},
        {"simple, radius 1", "draw_sprite", 1, 1, false, false},
        {"simple, radius 3", "draw_sprite", 3, 1, false, true},
    };
    CSprite* s = Sprite_FromIndex(0);
    const int32_t radius = s->radius;
    const std::vector<uint32_t> black(64 * 64, kSpriteBlack);
    for (const Case& c : cases) {
        s->radius = c.radius;
        GR_SetSpriteCullOff(c.cullOff);
        GR_Clear(kSpriteBlack, 1.0f, 0, 7);
        const bool ext = std::string(c.name) == "draw_sprite_ext";
        if (ext) Call(c.name, {0, 0, -2, 20, c.xscale, 1, 0, double(0xFFFFFF), 1});
        else Call(c.name, {0, 0, -2, 20});
        const std::vector<uint32_t> want = SpriteExpected(-2, 20, c.xscale, 1, 0);
        ASSERT_NE(want, black) << c.what << ": the frame reaches into the view";
        ExpectSpriteFrame(Frame(), c.drawn ? want : black, c.what);
    }
    GR_SetSpriteCullOff(false);
    s->radius = radius;
}

TEST_F(SpriteDrawTest, StretchedFramesPutTheirTopLeftAtThePosition)
{
    // An 8 x 6 frame stretched to 16 x 12 at (10, 12): draw_sprite_ext at scale 2 placed by its origin (3, 2).
    Call("draw_sprite_stretched_ext", {0, 0, 10, 12, 16, 12, double(0xFFFFFF), 1});
    ExpectSpriteFrame(Frame(), SpriteExpected(16, 16, 2, 2, 0), "draw_sprite_stretched_ext");
    GR_Clear(kSpriteBlack, 1.0f, 0, 7);
    Call("draw_sprite_stretched", {0, 1, 10, 12, 0, 12});
    ExpectSpriteFrame(Frame(), std::vector<uint32_t>(64 * 64, kSpriteBlack), "a width of 0 draws nothing");
}

TEST_F(SpriteDrawTest, PartGeneralPosAndTiledDrawsRefuseNineSliceAndTheirKinds)
{
    // The part of the frame that is its stored image, at (20, 20).
    Call("draw_sprite_part", {0, 0, 2, 1, 4, 3, 20, 20});
    std::vector<uint32_t> want(64 * 64, kSpriteBlack);
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t i = 0; i < 4; ++i) want[size_t((20 + j) * 64 + 20 + i)] = SpritePageTexel(1 + i, 2 + j);
    ExpectSpriteFrame(Frame(), want, "draw_sprite_part");

    struct Case {
        const char* name;
        std::vector<double> args;
    } cases[] = {
        {"draw_sprite_part", {0, 0, 0, 0, 4, 4, 1, 1}},
        {"draw_sprite_part_ext", {0, 0, 0, 0, 4, 4, 1, 1, 1, 1, 0xFFFFFF, 1}},
        {"draw_sprite_general", {0, 0, 0, 0, 4, 4, 1, 1, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1}},
        {"draw_sprite_pos", {0, 0, 0, 0, 8, 0, 8, 8, 0, 8, 1}},
        {"draw_sprite_tiled", {0, 0, 1, 1}},
        {"draw_sprite_tiled_ext", {0, 0, 1, 1, 1, 1, 0xFFFFFF, 1}},
    };
    CSprite* s = Sprite_FromIndex(0);
    s->nineSlice.enabled = true;
    EXPECT_EQ(ErrorOf("draw_sprite_tiled", cases[4].args), "") << "without a room: nothing, not even the check";
    const ScopedTestRoom room(64, 64);
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.name, c.args), "This function can't be used to draw sprites that have nine-slice drawing enabled")
            << c.name;
    s->nineSlice.enabled = false;
    s->kind = 1;
    EXPECT_EQ(ErrorOf("draw_sprite_part", cases[0].args), "draw_sprite_part: not supported for vector sprites");
    EXPECT_EQ(ErrorOf("draw_sprite_tiled", cases[4].args), "") << "vector sprites tile";
    s->kind = 2;
    EXPECT_EQ(ErrorOf("draw_sprite_tiled_ext", cases[5].args), "draw_sprite_tiled_ext: not supported for skeleton based sprites");
    EXPECT_EQ(ErrorOf("draw_sprite_stretched", {0, 0, 1, 1, 4, 4}),
              "draw_sprite_stretched: not supported for skeleton based sprites");
    // A sprite built on its own sequence shows nothing for a negative index,
    // but its kind is refused first. (The sequence is only looked at as set.)
    s->sequence = reinterpret_cast<CSequence*>(s);
    EXPECT_EQ(ErrorOf("draw_sprite_part", {0, -1, 0, 0, 4, 4, 1, 1}),
              "draw_sprite_part: not supported for skeleton based sprites");
    s->kind = 1;
    EXPECT_EQ(ErrorOf("draw_sprite_pos", {0, -1, 0, 0, 8, 0, 8, 8, 0, 8, 1}),
              "draw_sprite_pos: not supported for vector sprites");
    s->sequence = nullptr;
    s->kind = 0;
}

TEST_F(SpriteDrawTest, FramesWrapAndTexturesAreCheckedHandles)
{
    EXPECT_EQ(SpriteDraw_FrameOf(Sprite_FromIndex(0), 3.7f), 1);
    EXPECT_EQ(SpriteDraw_FrameOf(Sprite_FromIndex(0), -0.2f), 1);
    EXPECT_EQ(SpriteDraw_FrameOf(Sprite_FromIndex(0), 2.0f), 0);
    TexturePageEntry* e = TPE_FromHandle(Call("sprite_get_texture", {0, 5}));
    ASSERT_NE(e, nullptr);
    // The uvs of frame 1 (subimage 3 wraps): the entry on the 8 x 8 page.
    std::vector<callbyname::Value> args{callbyname::Value::Num(0), callbyname::Value::Num(3)};
    RValue uvs{};
    RValue_InitUndefined(&uvs);
    bool raised = false;
    ASSERT_TRUE(callbyname::CallInto("sprite_get_uvs", args, uvs, &raised, nullptr));
    ASSERT_EQ(RValue_Kind(&uvs), uint32_t(RV_ARRAY));
    std::vector<double> got;
    for (int32_t i = 0; i < uvs.arr->Length(); ++i) got.push_back(uvs.arr->ItemAt(i)->val);
    EXPECT_EQ(got, (std::vector<double>{1 / 8.0, 2 / 8.0, 5 / 8.0, 5 / 8.0, 2, 1, 0.5, 0.5}));
    RValue_FreeIfRef(&uvs);
    EXPECT_EQ(e, TPE_Get(Sprite_FromIndex(0)->tpes[1]));
}

// sprite_get_info: the settings, each frame's entry in frame order, and the
// frame list 0 for a bitmap sprite without a first entry.
TEST_F(SpriteDrawTest, SpriteGetInfoReportsSettingsAndFrameEntries)
{
    CSprite* s = Sprite_FromIndex(0);
    s->bbox[0] = 1, s->bbox[1] = 2, s->bbox[2] = 6, s->bbox[3] = 4;
    s->playbackSpeed = 12, s->playbackSpeedType = SPRITE_SPEED_PER_GAME_FRAME;
    s->collisionKind = 2, s->storedMaskCount = 3, s->smooth = true;
    auto info = [](RValue* args) {
        RValue r{};
        RValue_InitUndefined(&r);
        F_SpriteGetInfo(r, nullptr, nullptr, 1, args);
        return r;
    };
    auto number = [](VVObjectBase* o, const char* key) {
        const RValue* v = o->FindMemberByName(key);
        return v ? v->val : NAN;
    };
    RValue arg{};
    RValue_AssignReal(&arg, 0);
    RValue r = info(&arg);
    ASSERT_EQ(RValue_Kind(&r), uint32_t(RV_OBJECT));
    VVObjectBase* o = r.obj;
    const struct { const char* key; double want; } rows[] = {
        {"width", 8}, {"height", 6}, {"xoffset", 3}, {"yoffset", 2}, {"type", 0}, {"bbox_left", 1},
        {"bbox_top", 2}, {"bbox_right", 6}, {"bbox_bottom", 4}, {"num_subimages", 2}, {"frame_speed", 12},
        {"frame_type", 1}, {"num_masks", 3}, {"smooth", 1}, {"use_mask", 0}, {"rotated_bounds", 1}};
    for (const auto& row : rows) EXPECT_EQ(number(o, row.key), row.want) << row.key;
    EXPECT_EQ(RValue_Kind(o->FindMemberByName("rotated_bounds")), uint32_t(RV_BOOL));
    for (const char* key : {"nineslice", "messages", "frame_info"})
        EXPECT_EQ(RValue_Kind(o->FindMemberByName(key)), uint32_t(RV_UNDEFINED)) << key;
    const RValue* frames = o->FindMemberByName("frames");
    ASSERT_EQ(RValue_Kind(frames), uint32_t(RV_ARRAY));
    ASSERT_EQ(frames->arr->Length(), 2);
    VVObjectBase* f = frames->arr->ItemAt(1)->obj;
    const TexturePageEntry& e = kSpriteEntry;
    const struct { const char* key; int32_t want; } entry[] = {
        {"x", e.x}, {"y", e.y}, {"w", e.width}, {"h", e.height}, {"x_offset", e.xOffset}, {"y_offset", e.yOffset},
        {"crop_width", e.cropWidth}, {"crop_height", e.cropHeight}, {"original_width", e.frameWidth},
        {"original_height", e.frameHeight}, {"texture", page}};
    for (const auto& row : entry) EXPECT_EQ(number(f, row.key), row.want) << row.key;
    RValue_FreeIfRef(&r);

    s->tpes = {-1, -1};
    r = info(&arg);
    EXPECT_EQ(number(r.obj, "num_subimages"), 0);
    EXPECT_EQ(number(r.obj, "frames"), 0);
    RValue_FreeIfRef(&r);
}

} // namespace

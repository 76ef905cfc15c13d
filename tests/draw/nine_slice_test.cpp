// Nine-slice sprites as golden images: a 32 x 32 frame with 8-pixel slices
// drawn at 64 x 32, 12 x 32, 6 x 32 and 64 x 64 in each of the five tile
// modes, mirrored, and with slices that cover the whole frame (the empty
// centre draws nothing). Every expected frame is built pixel by pixel from
// the slicing rules at each pixel centre.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/exception.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/variable.h"
#include "draw/graphics_builtins.h"
#include "draw/nine_slice.h"
#include "draw/nine_slice_struct.h"
#include "draw/sprite_builtins.h"
#include "gfx/builtin_call.h"
#include "draw/sprite_draw.h"
#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "gfx/gfx_harness.h"
#include "gfx/render_state.h"
#include "gfx/texture_page.h"
#include "gfx/textured_quad.h"
#include "gfx/vertex_batch.h"
#include "world/instance.h"
#include "world/sprite_fixture.h"
#include "world/sprites.h"
#include "support/builtin_routine.h"

using namespace gfx_test;
using callbyname::Arr;
using callbyname::Num;
using callbyname::Ref;
using callbyname::Value;

namespace {

constexpr uint32_t kNineBlack = 0xFF000000u;
constexpr int32_t kFrame = 32;

uint32_t NineTexel(int32_t x, int32_t y) { return Rgba(uint32_t(7 * x + 3), uint32_t(7 * y + 5), uint32_t(100 + x + y)); }

// The cell of an axis a target coordinate t lies in: its index (-1 none)
// and its target and source ranges. W target size, n frame size, a and b the slices.
struct NineCell {
    int32_t index;
    double t0, t1, s0, s1;
};
NineCell NineCellOf(double t, double W, double n, double a, double b)
{
    NineCell cells[3];
    if (a > W) {
        cells[0] = {0, 0, W, 0, W}, cells[1] = {1, W, W, 0, 0}, cells[2] = {2, W, W, 0, 0};
    } else if (W < a + b) {
        cells[0] = {0, 0, a, 0, a}, cells[1] = {1, a, a, 0, 0}, cells[2] = {2, a, W, n - b, n - b + (W - a)};
    } else {
        cells[0] = {0, 0, a, 0, a}, cells[1] = {1, a, W - b, a, n - b}, cells[2] = {2, W - b, W, n - b, n};
    }
    for (const NineCell& c : cells)
        if (t >= c.t0 && t < c.t1) return c;
    return {-1, 0, 0, 0, 0};
}

// The source coordinate of t in its cell under a tile mode (-1: nothing).
double NineSource(double t, const NineCell& c, int32_t mode)
{
    const double d = t - c.t0, sw = c.s1 - c.s0, tw = c.t1 - c.t0;
    if (c.index < 0 || !(sw > 0)) return -1;
    const double k = std::floor(d / sw), in = d - k * sw, width = std::min(sw, tw - k * sw);
    switch (mode) {
    case 0: return c.s0 + d * sw / tw;
    case 1: return c.s0 + in;
    case 2: return std::fmod(k, 2) == 1 ? c.s0 + width - in : c.s0 + in;
    case 3: return d < sw ? c.s0 + d : -1;
    default: return -1;
    }
}

class NineSlice : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        std::vector<uint32_t> px(kFrame * kFrame);
        for (int32_t y = 0; y < kFrame; ++y)
            for (int32_t x = 0; x < kFrame; ++x) px[size_t(y * kFrame + x)] = NineTexel(x, y);
        page = Texture_CreateFromData(kFrame, kFrame, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4, 6);
        sprite = TestSprite_Define(0, kFrame, kFrame, 0, 0, 1);
        sprite->tpes = {TPE_Add({0, 0, kFrame, kFrame, 0, 0, kFrame, kFrame, kFrame, kFrame, int16_t(page)})};
        sprite->nineSlice = SpriteNineSlice{true, 8, 8, 8, 8, {0, 0, 0, 0, 0}};
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
        ASSERT_TRUE(GR_BeginFrame());
        GR_SetDefaultView(0, 0, kSide, kSide, 0);
    }
    void TearDown() override
    {
        GR_EndFrame(false);
        g_RenderStateManager.Reset();
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        Sprite_FreeAll();
        Texture_FreeAll();
        GfxTest::TearDown();
    }
    // Draws the sprite at (x, y) with the scales and compares every pixel.
    // Stretched: draw_sprite_stretched's draw, the frame's top-left at (x, y).
    void Expect(float x, float y, float xscale, float yscale, const std::string& what, bool stretched = false)
    {
        GR_Clear(kNineBlack, 1.0f, 0, 7);
        if (stretched) {
            SpriteDraw_Stretched(sprite, 0, x, y, kFrame * xscale, kFrame * yscale, 0xFFFFFF, 1);
        } else {
            SpriteDraw_Ext(sprite, 0, x, y, xscale, yscale, 0, 0xFFFFFF, 1);
        }
        const std::vector<uint32_t> got = Frame();
        const SpriteNineSlice& n = sprite->nineSlice;
        // Modes by cell, rows then columns: corners stretch.
        const int32_t modes[3][3] = {{0, n.tileModes[1], 0}, {n.tileModes[0], n.tileModes[4], n.tileModes[2]},
                                     {0, n.tileModes[3], 0}};
        const double W = std::fabs(kFrame * xscale), H = std::fabs(kFrame * yscale);
        const double ox = stretched ? 0 : kFrame * xscale / kFrame * sprite->xOrigin;
        const double oy = stretched ? 0 : kFrame * yscale / kFrame * sprite->yOrigin;
        for (int32_t Y = 0; Y < kSide; ++Y)
            for (int32_t X = 0; X < kSide; ++X) {
                const double tx = (xscale < 0 ? -1 : 1) * (X + 0.5 - x + ox);
                const double ty = (yscale < 0 ? -1 : 1) * (Y + 0.5 - y + oy);
                const NineCell col = NineCellOf(tx, W, kFrame, n.left, n.right);
                const NineCell row = NineCellOf(ty, H, kFrame, n.top, n.bottom);
                uint32_t want = kNineBlack;
                if (col.index >= 0 && row.index >= 0) {
                    const int32_t mode = modes[row.index][col.index];
                    const double sx = NineSource(tx, col, mode), sy = NineSource(ty, row, mode);
                    if (sx >= 0 && sy >= 0) want = NineTexel(int32_t(sx), int32_t(sy));
                }
                if (got[size_t(Y * kSide + X)] != want) {
                    ADD_FAILURE() << what << ": pixel (" << X << ", " << Y << ") is " << std::hex
                                  << got[size_t(Y * kSide + X)] << ", not " << want;
                    return;
                }
            }
    }

    int32_t page = -1;
    CSprite* sprite = nullptr;
};

TEST_F(NineSlice, EachTileModeAtEachWidthIsItsSlicing)
{
    struct Size {
        const char* what;
        float x, y, xscale, yscale;
    } sizes[] = {
        {"64 x 32", 0, 16, 2, 1},
        {"12 x 32", 10, 16, 12.0f / 32, 1},
        {"6 x 32", 10, 16, 6.0f / 32, 1},
        {"64 x 64", 0, 0, 2, 2},
    };
    for (int32_t mode = 0; mode <= 4; ++mode) {
        for (int32_t& m : sprite->nineSlice.tileModes) m = mode;
        for (const Size& s : sizes) Expect(s.x, s.y, s.xscale, s.yscale, std::string(s.what) + " mode " + std::to_string(mode));
    }
    // Repeat at 64 x 32: four corners, three tiles on the top and bottom
    // edges and the centre, one on each side.
    for (int32_t& m : sprite->nineSlice.tileModes) m = 1;
    GR_Clear(kNineBlack, 1.0f, 0, 7);
    SpriteDraw_Ext(sprite, 0, 0, 16, 2, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(NineSlice_CachedQuads(sprite), 4 + 3 + 3 + 3 + 1 + 1);
    // The corners keep their pixels: the frame's first and last texels at the target's corners.
    GR_VertexBatch_Flush();
    EXPECT_EQ(FramePixel(0, 16), NineTexel(0, 0));
    EXPECT_EQ(FramePixel(63, 47), NineTexel(31, 31));
    EXPECT_EQ(FramePixel(24, 16), NineTexel(8, 0)) << "the second tile of the top edge starts over";
}

// Corner identification tags the corners of ordinary quads; nine slices
// keep one colour word for every vertex.
TEST_F(NineSlice, CornerTaggingLeavesNineSlicesUntagged)
{
    GR_SetCornerTagging(true);
    Expect(0, 0, 2, 1, "stretched, tagging on");
    sprite->nineSlice.tileModes[4] = 1;
    Expect(0, 0, 2, 1, "tiled, tagging on");
    GR_SetCornerTagging(false);
}

// A plain instance (scale 1, no turn, white) with image index -0.5: the
// nine-slice drawer shows the last frame (the index wrapped, then truncated).
TEST_F(NineSlice, APlainInstanceWrapsItsIndexBeforeTruncating)
{
    const uint32_t grey = Rgba(90, 90, 90);
    std::vector<uint32_t> px(size_t(kFrame * kFrame), grey);
    const int32_t other = Texture_CreateFromData(kFrame, kFrame, reinterpret_cast<const uint8_t*>(px.data()),
                                                 px.size() * 4, 6);
    const int32_t plainEntry = TPE_Add({0, 0, kFrame, kFrame, 0, 0, kFrame, kFrame, kFrame, kFrame, int16_t(other)});
    sprite->tpes = {plainEntry, plainEntry, sprite->tpes[0]};
    sprite->frameCount = 3;
    const std::unique_ptr<CInstance> owner(new CInstance(0, 0, 900002, -1, false));
    CInstance* inst = owner.get();
    inst->sprite_index = 0;
    inst->x = 10, inst->y = 12;
    inst->image_index = -0.5f;
    inst->instanceFlags |= INSTANCE_FLAG_PLAIN_DRAW;
    GR_Clear(kNineBlack, 1.0f, 0, 7);
    SpriteDraw_Instance(inst);
    const std::vector<uint32_t> got = Frame();
    EXPECT_EQ(got[size_t(12 * kSide + 10)], NineTexel(0, 0)) << "frame 2's corner";
    EXPECT_EQ(got[size_t((12 + 31) * kSide + 10 + 31)], NineTexel(31, 31));
}

TEST_F(NineSlice, MixedModesMirroringAndAnEmptyCentre)
{
    sprite->nineSlice.tileModes[0] = 3, sprite->nineSlice.tileModes[1] = 2, sprite->nineSlice.tileModes[2] = 4;
    sprite->nineSlice.tileModes[3] = 1, sprite->nineSlice.tileModes[4] = 0;
    Expect(0, 0, 2, 2, "mixed modes");
    // Mirrored about the origin, corners as well.
    sprite->xOrigin = 16, sprite->yOrigin = 16;
    Expect(32, 32, -2, 2, "mirrored horizontally");
    Expect(32, 32, 2, -2, "mirrored vertically");
    Expect(4, 6, 1.5f, 1.25f, "stretched: the origin is not used", true);
    sprite->xOrigin = sprite->yOrigin = 0;
    // Slices covering the frame: the centre has no pixels and draws nothing.
    for (int32_t& m : sprite->nineSlice.tileModes) m = 0;
    sprite->nineSlice.left = sprite->nineSlice.right = sprite->nineSlice.top = sprite->nineSlice.bottom = 16;
    Expect(0, 0, 2, 2, "empty centre, stretched");
    for (int32_t& m : sprite->nineSlice.tileModes) m = 1;
    Expect(0, 0, 2, 2, "empty centre, repeated");
    // Slices larger than the frame are taken within it.
    sprite->nineSlice.left = 1000, sprite->nineSlice.right = -5;
    GR_Clear(kNineBlack, 1.0f, 0, 7);
    SpriteDraw_Ext(sprite, 0, 0, 0, 1e9f, 1e9f, 0, 0xFFFFFF, 1);
    EXPECT_LE(NineSlice_CachedQuads(sprite), 9 * kNineSliceMaxTiles);
}

// Stretch-only slices mirrored by one axis keep their triangles' winding:
// under either culling mode the mirrored draw shows exactly when the
// unmirrored one does.
TEST_F(NineSlice, MirroredStretchOnlySlicesKeepTheirWinding)
{
    sprite->xOrigin = 16, sprite->yOrigin = 16;
    int32_t shown = 0;
    for (const uint32_t cull : {1u, 2u}) {
        g_RenderStateManager.SetRenderState(RS_CULLMODE, cull);
        bool drawn[2];
        for (const float xscale : {1.0f, -1.0f}) {
            GR_Clear(kNineBlack, 1.0f, 0, 7);
            SpriteDraw_Ext(sprite, 0, 32, 32, xscale, 1, 0, 0xFFFFFF, 1);
            drawn[xscale < 0] = Frame()[size_t(32 * kSide + 32)] != kNineBlack;
        }
        EXPECT_EQ(drawn[1], drawn[0]) << "cull mode " << cull;
        shown += drawn[0];
    }
    EXPECT_EQ(shown, 1);
}

// The settings struct scripts hold, through the builtins and member access.
class NineSliceStruct : public NineSlice {
protected:
    void SetUp() override
    {
        NineSlice::SetUp();
        testsupport::RegisterOnce("sprite_get_nineslice", &SpriteBuiltins_Register);
        testsupport::RegisterOnce("sprite_get_info", &Graphics_RegisterBuiltins);
        g_bSuppressErrors = false;
    }
    void TearDown() override
    {
        Sprite_FreeAll();
        GC_CollectAll();
        NineSlice::TearDown();
    }
    static Value Spr(int32_t i) { return Ref(0x1000001, i); }
    // The struct a builtin answered (null when it answered anything else).
    static CNineSliceData* StructOf(const BuiltinResult& r)
    {
        const RValue* v = r.value.get();
        return r.kind == RV_OBJECT && v->obj->OBJECT_KIND == OBJKIND_NINESLICE ? static_cast<CNineSliceData*>(v->obj)
                                                                              : nullptr;
    }
    // A member read or write; the script error it raised, or "".
    static std::string Access(CNineSliceData* d, const char* member, int32_t index, const Value* write, Value* read)
    {
        try {
            if (write)
                Variable_SetOnObject(d, Code_Variable_FindAlloc(member), index, write->get());
            else
                Variable_GetFromObject(d, Code_Variable_FindAlloc(member), index, read->get(), false, false);
        } catch (const VVHVLException& e) {
            return e.Message();
        }
        return "";
    }
    static double Read(CNineSliceData* d, const char* member, int32_t index = ARRAY_INDEX_NONE)
    {
        Value v;
        EXPECT_EQ(Access(d, member, index, nullptr, &v), "") << member;
        return RValue_Kind(v.get()) == RV_NUMBER ? v.get()->val : -12345;
    }
    static std::string Write(CNineSliceData* d, const char* member, const Value& value, int32_t index = ARRAY_INDEX_NONE)
    {
        return Access(d, member, index, &value, nullptr);
    }
};

TEST_F(NineSliceStruct, BuiltinsMakeReadAndInstallSettings)
{
    // First request: a struct of the sprite's values, the same one afterwards.
    CNineSliceData* got = StructOf(CallBuiltin("sprite_get_nineslice", {Spr(0)}));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got, StructOf(CallBuiltin("sprite_get_nineslice", {Spr(0)})));
    EXPECT_EQ(Read(got, "left"), 8);
    EXPECT_EQ(Read(got, "enabled"), 1) << "a number, not a boolean";
    BuiltinResult info = CallBuiltin("sprite_get_info", {Spr(0)});
    ASSERT_EQ(info.kind, RV_OBJECT);
    Value member;
    Variable_GetFromObject(info.value.get()->obj, Code_Variable_FindAlloc("nineslice"), ARRAY_INDEX_NONE, member.get(),
                           false, false);
    EXPECT_EQ(RValue_Kind(member.get()) == RV_OBJECT ? member.get()->obj : nullptr, got);

    // A new struct starts disabled and all zero; installing it copies its values.
    BuiltinResult made = CallBuiltin("sprite_nineslice_create", {});
    CNineSliceData* fresh = StructOf(made);
    ASSERT_NE(fresh, nullptr);
    for (const char* m : {"left", "top", "right", "bottom", "enabled"}) EXPECT_EQ(Read(fresh, m), 0) << m;
    EXPECT_EQ(Write(fresh, "left", Num(4)), "");
    EXPECT_EQ(CallBuiltin("sprite_set_nineslice", {Spr(0), made.value}).number, -1);
    EXPECT_EQ(sprite->nineSlice.left, 4);
    EXPECT_FALSE(sprite->nineSlice.enabled);

    // One struct on two sprites: a write reaches both.
    CSprite* other = TestSprite_Define(1, kFrame, kFrame, 0, 0, 1);
    CallBuiltin("sprite_set_nineslice", {Spr(1), made.value});
    EXPECT_EQ(Write(fresh, "enabled", Num(1)), "");
    EXPECT_EQ(Write(fresh, "top", Num(3)), "");
    EXPECT_TRUE(sprite->nineSlice.enabled && other->nineSlice.enabled);
    EXPECT_EQ(other->nineSlice.top, 3);
    EXPECT_EQ(fresh->BoundCount(), 2);

    // -1 removes the settings; anything else is refused with a message.
    CallBuiltin("sprite_set_nineslice", {Spr(1), Num(-1)});
    EXPECT_FALSE(other->nineSlice.enabled);
    EXPECT_EQ(fresh->BoundCount(), 1);
    CallBuiltin("sprite_set_nineslice", {Spr(0), Num(3)});
    EXPECT_TRUE(ConsoleHas("Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n"));
    EXPECT_EQ(CallBuiltin("sprite_get_nineslice", {Spr(7)}).number, -1);
    EXPECT_TRUE(ConsoleHas("Sprite id 7 not found\n"));
    EXPECT_EQ(StructOf(CallBuiltin("sprite_get_nineslice", {Spr(0)})), fresh);
}

TEST_F(NineSliceStruct, MembersCheckIndicesAndTileModes)
{
    CNineSliceData* d = StructOf(CallBuiltin("sprite_get_nineslice", {Spr(0)}));
    ASSERT_NE(d, nullptr);
    struct Row {
        const char* member;
        int32_t index;
        bool write;
        const char* error;
    };
    const Row rows[] = {
        {"left", 0, false, "trying to index a property which is not an array"},
        {"enabled", 1, true, "trying to index a property which is not an array"},
        {"tilemode", 5, false, "trying to access index 5 from an array with 5 elements"},
        {"tilemode", -1, true, "trying to access index -1 from an array with 5 elements"},
    };
    for (const Row& r : rows) {
        Value v = Num(1);
        const std::string error = r.write ? Write(d, r.member, v, r.index) : Access(d, r.member, r.index, nullptr, &v);
        EXPECT_NE(error.find(r.error), std::string::npos) << r.member << " " << r.index << ": " << error;
    }
    // A whole array: modes outside 0 to 4 become stretch with a warning.
    EXPECT_EQ(Write(d, "tilemode", Arr({Num(0), Num(1), Num(2), Num(3), Num(7), Num(4)})), "");
    EXPECT_TRUE(ConsoleHas("Invalid mode (7) passed to tilemode property in nineslice, defaulting to stretch mode\n"));
    const int32_t want[5] = {0, 1, 2, 3, 0};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(sprite->nineSlice.tileModes[i], want[i]) << i;
    Value whole;
    EXPECT_EQ(Access(d, "tilemode", ARRAY_INDEX_NONE, nullptr, &whole), "");
    ASSERT_EQ(RValue_Kind(whole.get()), RV_ARRAY);
    EXPECT_EQ(whole.get()->arr->Length(), 5);
    EXPECT_EQ(whole.get()->arr->ItemAt(2)->val, 2);
    // By index: stored unchanged (drawing takes it as one tile).
    EXPECT_EQ(Write(d, "tilemode", Num(9), 2), "");
    EXPECT_EQ(Read(d, "tilemode", 2), 9);
    EXPECT_NE(Write(d, "tilemode", Arr({Num(1), Num(1)})).find("Array passed to tilemode property is too small - should have 5 elements"),
              std::string::npos);
    EXPECT_EQ(Write(d, "tilemode", Num(1)), "") << "not an array: ignored";
    EXPECT_EQ(Read(d, "tilemode", 0), 0);
}

TEST_F(NineSliceStruct, AWriteRebuildsTheCachedGeometry)
{
    CNineSliceData* d = StructOf(CallBuiltin("sprite_get_nineslice", {Spr(0)}));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Write(d, "tilemode", Arr({Num(1), Num(1), Num(1), Num(1), Num(1)})), "");
    SpriteDraw_Ext(sprite, 0, 0, 0, 2, 1, 0, 0xFFFFFF, 1);
    const int32_t tiled = NineSlice_CachedQuads(sprite);
    EXPECT_EQ(Write(d, "left", Num(16)), "");
    SpriteDraw_Ext(sprite, 0, 0, 0, 2, 1, 0, 0xFFFFFF, 1);
    EXPECT_NE(NineSlice_CachedQuads(sprite), tiled);
    EXPECT_EQ(Write(d, "enabled", Num(0)), "");
    EXPECT_FALSE(sprite->nineSlice.enabled);
}

TEST_F(NineSliceStruct, InstalledSettingsLiveAsLongAsTheSprite)
{
    CNineSliceData* d = StructOf(CallBuiltin("sprite_get_nineslice", {Spr(0)}));
    ASSERT_NE(d, nullptr);
    CWeakRef* weak = WeakRef_Create(d);
    GCObjectContainer_Keep(weak);
    GC_CollectAll();
    EXPECT_EQ(weak->target, d) << "kept while the sprite holds it";
    CallBuiltin("sprite_set_nineslice", {Spr(0), Num(-1)});
    GC_CollectAll();
    EXPECT_EQ(weak->target, nullptr) << "freed once nothing holds it";
    // A struct freed while made but never installed leaves no sprite behind.
    CallBuiltin("sprite_nineslice_create", {});
    GC_CollectAll();
    EXPECT_EQ(sprite->nineSliceData, nullptr);
    GCObjectContainer_Remove(weak);
}

} // namespace

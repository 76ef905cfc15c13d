// Vertex formats, vertex buffers, the vertex builder, submits and copies,
// called as compiled code calls them; drawn scenes are checked against the
// vertex batch's own drawing of the same shapes and against fixed hashes.
#include <cstring>
#include <random>
#include <vector>

#include "builtins/call_by_name.h"
#include "core/ibuffer.h"
#include "files/buffer_table.h"
#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "gfx/render_state.h"
#include "gfx/texture_page.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_copy.h"
#include "gfx/vertex_format.h"
#include "builtin_call.h"
#include "gfx_harness.h"
#include "gpu/device.h"

using namespace gfx_test;
using callbyname::Num;
using callbyname::Value;

namespace {

// Colour words hold alpha in the top byte and red in the lowest, so 0xFF0000FF is opaque red and
// 0xFF000000 opaque black.
constexpr uint32_t kVRed = 0xFF0000FFu, kVBlack = 0xFF000000u;

using Got = BuiltinResult;

// Runs a builtin by its script name and hands back its value, kind and error text together. A
// refused call therefore does not end the test, and callers that ignore the result also ignore the
// error.
Got VCall(const char* name, std::vector<Value> args)
{
    // A function-local static is initialised once per process, so the builtins are registered on
    // the first call from whichever test runs first and not again for later tests.
    static const bool registered = [] {
        GFX_RegisterVertexBuiltins();
        return true;
    }();
    (void)registered;
    return CallBuiltin(name, std::move(args));
}

// Looks for the text anywhere in the error, so a test may give just the telling part of a message.
// A call that succeeded has an empty error and matches no non-empty text.
bool Raises(const Got& g, const char* text) { return g.error.find(text) != std::string::npos; }

// Builds a format from adders that take no arguments and returns its reference. Elements are laid
// out in the order given, and an empty list gives a format of stride 0. One format can be under
// construction at a time, so this must not be called between a test's own begin and end.
Value Fmt(std::initializer_list<const char*> adders)
{
    VCall("vertex_format_begin", {});
    for (const char* a : adders) VCall(a, {});
    return VCall("vertex_format_end", {}).value;
}

// Position (2d) and colour: the shapes of the batch's golden scenes.
struct VShape {
    // Passed unchanged both to GR_VertexBatch_Reserve and to vertex_submit, which is what lets the
    // two drawings be compared.
    int32_t type;
    std::vector<std::pair<float, float>> at;
};
// The order matters: tests pick the triangle list as kVShapes[3], and
// EveryPrimitiveKindDrawsLikeTheBatch folds the images into one hash in this order. Moving, adding
// or changing a shape changes that hash.
const VShape kVShapes[] = {
    {PR_POINTLIST, {{10.5f, 10.5f}, {30.5f, 12.5f}}},
    {PR_LINELIST, {{2.5f, 5.5f}, {20.5f, 5.5f}}},
    {PR_LINESTRIP, {{2.5f, 8.5f}, {20.5f, 8.5f}, {20.5f, 30.5f}}},
    {PR_TRIANGLELIST, {{8, 40}, {30, 40}, {8, 60}}},
    {PR_TRIANGLESTRIP, {{34, 34}, {60, 34}, {34, 60}, {60, 60}}},
    {PR_TRIANGLEFAN, {{40, 4}, {60, 4}, {60, 24}, {40, 24}}},
};

// Fixture that opens a frame on a black target and afterwards clears the process-wide state the
// builtins leave behind: release mode, the buffer table, the formats and the render states. Tests
// may therefore leave buffers, formats and even half-finished builds without ending or deleting
// them.
class VertexBuiltins : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_TRUE(GR_BeginFrame());
        GR_Clear(kVBlack, 1.0f, 0, 7);
    }
    void TearDown() override
    {
        GR_EndFrame(false);
        // Release mode is a global switch. Turning it off here keeps it from reaching the next
        // test even when the test that set it returned early.
        VertexBuffer_SetReleaseMode(false);
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        g_RenderStateManager.Reset();
        // Reset alone is not enough for the tests that follow: alpha blending is switched on again
        // after it, so the order of these two calls matters.
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        GfxTest::TearDown();
    }
    // Finds the buffer through the index inside the reference. The pointer is borrowed from the
    // buffer table, so do not free it, and look it up again once the slot may have been deleted or
    // reused.
    static VertexBuffer* Vb(const Value& handle) { return VertexBuffer_FromIndex(RValue_RefIndex(handle.get())); }
    // A buffer of the shape's vertices in (position, colour), built with the writers.
    Value Build(const Value& format, const VShape& s, uint32_t colour = kVRed)
    {
        // The format must be position then colour, because the loop writes in that order and both
        // must be written to complete a vertex. The buffer starts at the default size and comes
        // back ended, ready to submit.
        Value vb = VCall("vertex_create_buffer", {}).value;
        VCall("vertex_begin", {vb, format});
        for (auto [x, y] : s.at) {
            VCall("vertex_position", {vb, Num(x), Num(y)});
            // The writer takes colour and alpha apart, so the top byte of the argument is dropped
            // and alpha 1 puts 255 there: 0xFF0000FF is passed as 0x0000FF and stored as
            // 0xFF0000FF again.
            VCall("vertex_colour", {vb, Num(colour & 0xFFFFFF), Num(1)});
        }
        VCall("vertex_end", {vb});
        return vb;
    }
    // Draws the shape through the vertex batch directly, without a vertex buffer, as the reference
    // image. It clears the target first, so whatever was drawn before is lost; a caller must clear
    // again before drawing its own copy.
    std::vector<uint32_t> BatchImage(const VShape& s)
    {
        GR_Clear(kVBlack, 1.0f, 0, 1);
        auto* v = static_cast<V16*>(GR_VertexBatch_Reserve(s.type, nullptr, VF_POSITION_COLOUR, int32_t(s.at.size())));
        for (size_t i = 0; i < s.at.size(); ++i) v[i] = V16{s.at[i].first, s.at[i].second, 0, kVRed};
        return Frame();
    }
};

// ---- formats ----

TEST_F(VertexBuiltins, FormatsLayOutTheirElements)
{
    Value f = Fmt({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    const VertexFormat* vf = VertexFormat_Find(uint32_t(RValue_RefIndex(f.get())));
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(RValue_RefTag(f.get()), kVertexFormatRefTag);
    // Three floats, a four-byte colour and two floats make 12 + 4 + 8 = 24 bytes, which puts the
    // colour at offset 12 and the texture coordinate at 16.
    EXPECT_EQ(vf->stride, 24u);
    // One bit for each element, lowest first: three elements give binary 111. The usage mask below
    // has a bit for each kind of usage instead, so its three bits are not adjacent.
    EXPECT_EQ(vf->elementMask, 7u);
    EXPECT_EQ(vf->usageMask, 0x16u);
    EXPECT_EQ(vf->elements[1].offset, 12);
    EXPECT_EQ(vf->elements[2].offset, 16);
    // Custom usage 5 is stored as a texture coordinate; semantic indices count per usage.
    VCall("vertex_format_begin", {});
    VCall("vertex_format_add_texcoord", {});
    VCall("vertex_format_add_normal", {});
    VCall("vertex_format_add_custom", {Num(1), Num(5)});
    const VertexFormat* g = VertexFormat_Find(uint32_t(RValue_RefIndex(VCall("vertex_format_end", {}).value.get())));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->elements[2].usage, VU_TEXCOORD);
    // The custom element is the second texture coordinate of this format, so it gets index 1. The
    // normal between them counts on its own and stays at 0.
    EXPECT_EQ(g->inputElements[2].semanticIndex, 1u);
    EXPECT_EQ(g->inputElements[1].semanticIndex, 0u);
    EXPECT_STREQ(VertexUsage_SemanticName(g->inputElements[2].usage), "TEXCOORD");
    // get_info: stride, count and the elements in order.
    Got info = VCall("vertex_format_get_info", {f});
    ASSERT_EQ(info.kind, RV_OBJECT);
    EXPECT_EQ(info.value.get()->obj->FindMemberByName("stride")->val, 24);
    RValue* elements = info.value.get()->obj->FindMemberByName("elements");
    ASSERT_NE(elements, nullptr);
    ASSERT_EQ(elements->arr->Length(), 3);
    // Item 1 is the colour, since the array keeps the order in which elements were added; its
    // offset of 12 is the size of the three-float position before it.
    VVObjectBase* colour = elements->arr->ItemAt(1)->obj;
    EXPECT_EQ(colour->FindMemberByName("type")->val, 5);
    EXPECT_EQ(colour->FindMemberByName("size")->val, 4);
    EXPECT_EQ(colour->FindMemberByName("offset")->val, 12);
}

TEST_F(VertexBuiltins, FormatBuilderRefusals)
{
    EXPECT_TRUE(Raises(VCall("vertex_format_end", {}), "vertex_format_end(): Can't end format, you haven't started one yet."));
    EXPECT_TRUE(Raises(VCall("vertex_format_add_normal", {}), "vertex_format_add_normal(): haven't started a new format."));
    VCall("vertex_format_begin", {});
    EXPECT_TRUE(Raises(VCall("vertex_format_begin", {}),
                       "vertex_format_begin(): Can't start a new format, still creating another one."));
    // Neither refused call adds an element: the 32 added below still all fit, and the finished
    // format counts exactly 32.
    EXPECT_TRUE(Raises(VCall("vertex_format_add_custom", {Num(0), Num(1)}), "vertex_format_add_custom(): illegal types"));
    EXPECT_TRUE(Raises(VCall("vertex_format_add_custom", {Num(1), Num(15)}), "vertex_format_add_custom(): illegal usage"));
    // 32 elements exhaust the running bit, named and custom alike.
    for (int i = 0; i < 16; ++i) VCall("vertex_format_add_custom", {Num(1), Num(7)});
    for (int i = 0; i < 16; ++i) VCall("vertex_format_add_position", {});
    // The mask has 32 bits, one for each element, so the 33rd is refused whichever adder asks. The
    // refusal leaves the format open, and vertex_format_end still publishes the full one.
    EXPECT_TRUE(Raises(VCall("vertex_format_add_position", {}), "vertex_format_add_position(): Too many elements"));
    EXPECT_TRUE(Raises(VCall("vertex_format_add_custom", {Num(1), Num(7)}), "Too many elements"));
    Value full = VCall("vertex_format_end", {}).value;
    const VertexFormat* f = VertexFormat_Find(uint32_t(RValue_RefIndex(full.get())));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->elementCount, 32);
    EXPECT_EQ(f->elementMask, 0xFFFFFFFFu);
    // Ids run on and are never reused; a deleted format is gone from the cache too.
    Value empty = Fmt({});
    const uint32_t id = uint32_t(RValue_RefIndex(empty.get()));
    // The refused begin and adders above used up no id, so the next format gets the very next
    // number.
    EXPECT_EQ(id, uint32_t(RValue_RefIndex(full.get())) + 1);
    EXPECT_EQ(VertexFormat_Find(id)->stride, 0u);
    VCall("vertex_format_delete", {empty});
    EXPECT_EQ(VertexFormat_Find(id), nullptr);
    EXPECT_EQ(VCall("vertex_format_get_info", {empty}).kind, RV_UNDEFINED);
    // The id just deleted is not handed out again. A stale reference therefore finds nothing,
    // rather than a different format.
    EXPECT_EQ(uint32_t(RValue_RefIndex(Fmt({}).get())), id + 1);
    VCall("vertex_format_delete", {Num(12345)}); // never published: nothing
    // The argument is read as an unsigned number: a plain id deletes too,
    // and undefined gets the number reader's error.
    Value byNumber = Fmt({});
    const uint32_t plain = uint32_t(RValue_RefIndex(byNumber.get()));
    VCall("vertex_format_delete", {Num(double(plain))});
    EXPECT_EQ(VertexFormat_Find(plain), nullptr);
    EXPECT_TRUE(Raises(VCall("vertex_format_delete", {Value()}), "expecting a Number (VVGU32)"));
}

// ---- the builder ----

TEST_F(VertexBuiltins, WritersFillElementsAndReportMisuse)
{
    Value pc = Fmt({"vertex_format_add_position", "vertex_format_add_colour"});
    Value vb = VCall("vertex_create_buffer_ext", {Num(10)}).value;
    // The ten bytes asked for come back as 256: small requests are raised to a minimum size.
    EXPECT_EQ(VCall("vertex_get_buffer_size", {vb}).number, 256);
    EXPECT_TRUE(Raises(VCall("vertex_position", {vb, Num(1), Num(2)}),
                       "VERTEX BUILDER: Must use vertex_begin() before writing to buffer"));
    VCall("vertex_begin", {vb, pc});
    console.clear();
    // In the checked mode a writer stores by element and not by call order. Colour written first
    // still lands at offset 8, after the 8-byte position, and the call draws a warning instead of
    // an error.
    VCall("vertex_colour", {vb, Num(0x123456), Num(0.5)});
    VCall("vertex_position", {vb, Num(1), Num(2)});
    EXPECT_TRUE(ConsoleHas("warning - vertex_colour - vertex buffer is being filled out of order"));
    // The count moves as soon as the last element of a vertex is written; vertex_end is not needed
    // for it.
    EXPECT_EQ(VCall("vertex_get_number", {vb}).number, 1);
    VCall("vertex_position", {vb, Num(3), Num(4)});
    // The second vertex now has a position and no colour. Each of these refusals leaves it in that
    // state, so the colour written after them completes it and vertex_end then succeeds.
    EXPECT_TRUE(Raises(VCall("vertex_position", {vb, Num(3), Num(4)}),
                       "VERTEX BUILDER: element already written, must write the whole vertex first"));
    EXPECT_TRUE(Raises(VCall("vertex_texcoord", {vb, Num(0), Num(0)}),
                       "VERTEX BUILDER: Vertex format does not contain selected type."));
    EXPECT_TRUE(Raises(VCall("vertex_end", {vb}), "Must finish writing vertex before end."));
    VCall("vertex_colour", {vb, Num(0xFF), Num(1.5)});
    VCall("vertex_end", {vb});
    const VertexBuffer* b = Vb(vb);
    float xy[2];
    uint32_t c0, c1;
    // A vertex is 12 bytes, so the second one starts at byte 12 with its position and has its
    // colour at 12 + 8 = 20. The first colour is at byte 8.
    std::memcpy(xy, b->storage.data() + 12, 8);
    std::memcpy(&c0, b->storage.data() + 8, 4);
    std::memcpy(&c1, b->storage.data() + 20, 4);
    EXPECT_EQ(xy[0], 3.0f);
    // Alpha 0.5 gives 127.5, which is cut to 127 and not rounded up.
    EXPECT_EQ(c0, 127u << 24 | 0x123456u);
    EXPECT_EQ(c1, 0xFF0000FFu); // alpha 1.5 clamps to 255
    EXPECT_EQ(b->vertexCount, 2);
    // Alpha below zero stores 0; the float writers find their element by type alone.
    Value ff = Fmt({});
    VCall("vertex_format_begin", {});
    VCall("vertex_format_add_custom", {Num(2), Num(7)});
    VCall("vertex_format_add_custom", {Num(2), Num(8)});
    VCall("vertex_format_add_custom", {Num(6), Num(9)});
    ff = VCall("vertex_format_end", {}).value;
    // Beginning again on a finished buffer starts over at byte 0 and replaces the earlier
    // contents, as the reads from the start of the storage below show.
    VCall("vertex_begin", {vb, ff});
    VCall("vertex_float2", {vb, Num(1), Num(2)});
    // Two elements share this type, so the second call takes the next one not yet written, at
    // offset 8. That is why f4[2] holds 3, and why the four bytes start at 16, with 259 in byte
    // 18.
    VCall("vertex_float2", {vb, Num(3), Num(4)});
    VCall("vertex_ubyte4", {vb, Num(1), Num(2), Num(259), Num(4)});
    float f4[4];
    std::memcpy(f4, b->storage.data(), 16);
    EXPECT_EQ(f4[2], 3.0f);
    EXPECT_EQ(b->storage[18], 3); // low 8 bits of 259
    // Deleting the format of an open build makes writes fail.
    VCall("vertex_format_delete", {ff});
    EXPECT_TRUE(Raises(VCall("vertex_float2", {vb, Num(1), Num(2)}), "VERTEX BUILDER: vertex format invalid"));
    // The format is already gone here, yet the message is about the arguments: their count is
    // checked before the format is looked up.
    EXPECT_TRUE(Raises(VCall("vertex_position", {vb, Num(1)}), "VERTEX BUILDER: Illegal argument count"));
}

// vertex_colour's alpha byte: times 255 in single precision, truncated, then
// clamped to 0..255.
TEST_F(VertexBuiltins, ColourAlphaIsTruncatedAndClamped)
{
    Value c = Fmt({"vertex_format_add_colour"});
    Value vb = VCall("vertex_create_buffer", {}).value;
    // Worked values: 1.5 gives 382 and is clamped to 255, -0.2 gives -51 and becomes 0, and 0.999
    // gives 254.7 and is cut to 254.
    const struct {
        double alpha;
        uint32_t byte;
    } cases[] = {{1.5, 255}, {-0.2, 0}, {0.5, 127}, {0.999, 254}, {1.0, 255}, {0.0, 0}};
    VCall("vertex_begin", {vb, c});
    for (const auto& k : cases) VCall("vertex_colour", {vb, Num(0x123456), Num(k.alpha)});
    VCall("vertex_end", {vb});
    for (size_t i = 0; i < std::size(cases); ++i) {
        uint32_t word = 0;
        // Colour is the one element, so each call writes a whole 4-byte vertex and case i sits at
        // byte 4 * i.
        std::memcpy(&word, Vb(vb)->storage.data() + 4 * i, 4);
        EXPECT_EQ(word, cases[i].byte << 24 | 0x123456u) << cases[i].alpha;
    }
}

// A second vertex_end (no build open) leaves the buffer without a format:
// it cannot be submitted until it is built again.
TEST_F(VertexBuiltins, ASecondVertexEndLeavesTheBufferUndrawable)
{
    Value pc = Fmt({"vertex_format_add_position", "vertex_format_add_colour"});
    Value tri = Build(pc, kVShapes[3]);
    EXPECT_EQ(VCall("vertex_submit", {tri, Num(4), Num(-1)}).error, "");
    // The extra vertex_end reports nothing itself; its effect shows only at the next submit.
    EXPECT_EQ(VCall("vertex_end", {tri}).error, "");
    EXPECT_TRUE(Raises(VCall("vertex_submit", {tri, Num(4), Num(-1)}),
                       "vertex_submit: Must finish with vertex_end() before submitting."));
}

TEST_F(VertexBuiltins, BuffersTakeTheLowestFreeSlotAndGrow)
{
    Value pc = Fmt({"vertex_format_add_position", "vertex_format_add_colour"});
    Value a = VCall("vertex_create_buffer", {}).value;
    Value b = VCall("vertex_create_buffer_ext", {Num(256)}).value;
    EXPECT_EQ(VCall("vertex_get_buffer_size", {a}).number, 32768);
    VCall("vertex_delete_buffer", {a});
    // This must come before the next buffer is created. That buffer takes the freed slot, and the
    // old reference would then name it and delete it without an error.
    EXPECT_TRUE(Raises(VCall("vertex_delete_buffer", {a}), "vertex_delete_buffer: Invalid vertex buffer specified"));
    Value c = VCall("vertex_create_buffer_ext", {Num(0)}).value;
    EXPECT_EQ(RValue_RefIndex(c.get()), RValue_RefIndex(a.get()));
    EXPECT_TRUE(Raises(VCall("vertex_create_buffer_ext", {Num(-1)}), "vertex_create_buffer_ext"));
    // 100 vertices of 12 bytes grow 256 bytes by half plus a vertex at a time.
    VCall("vertex_begin", {b, pc});
    for (int i = 0; i < 100; ++i) {
        VCall("vertex_position", {b, Num(i), Num(i)});
        VCall("vertex_argb", {b, Num(0xFF00FF00u)});
    }
    VCall("vertex_end", {b});
    EXPECT_EQ(VCall("vertex_get_number", {b}).number, 100);
    // 100 vertices of 12 bytes need 1,200 bytes, far more than the 256 it began with. The exact
    // capacity depends on the growth steps, so the test asks only for enough room and for capacity
    // and storage size to agree.
    EXPECT_GE(Vb(b)->capacity, 1200u);
    EXPECT_EQ(Vb(b)->capacity, Vb(b)->storage.size());
    EXPECT_TRUE(Raises(VCall("vertex_get_number", {Num(999)}), "vertex_get_number: specified vertex buffer doesn't exists"));
    // Freezing: no more writes, the capacity is still reported.
    const double size = VCall("vertex_get_buffer_size", {b}).number;
    EXPECT_EQ(VCall("vertex_freeze", {b}).number, 0);
    // Freezing empties the CPU-side storage, so the size reported afterwards has to come from the
    // capacity and not from the storage.
    EXPECT_TRUE(Vb(b)->storage.empty());
    EXPECT_EQ(VCall("vertex_get_buffer_size", {b}).number, size);
    EXPECT_TRUE(Raises(VCall("vertex_freeze", {b}), "vertex_freeze: Illegal vertex buffer specified."));
    EXPECT_TRUE(Raises(VCall("vertex_begin", {b, pc}), "Illegal vertex buffer specified"));
    EXPECT_TRUE(Raises(VCall("vertex_submit", {b, Num(6), Num(-1)}), "vertex_submit: Primitive type error."));
}

// ---- submitting ----

TEST_F(VertexBuiltins, EveryPrimitiveKindDrawsLikeTheBatch)
{
    Value pc = Fmt({"vertex_format_add_position", "vertex_format_add_colour"});
    uint64_t combined = 0;
    for (const VShape& s : kVShapes) {
        const std::vector<uint32_t> want = BatchImage(s);
        // The reference drawing is still on the target. Without this clear, a submit that drew
        // nothing would match it.
        GR_Clear(kVBlack, 1.0f, 0, 1);
        Value vb = Build(pc, s);
        Got g = VCall("vertex_submit", {vb, Num(s.type), Num(-1)});
        EXPECT_EQ(g.error, "");
        EXPECT_EQ(g.number, -1);
        const std::vector<uint32_t> got = Frame();
        EXPECT_EQ(got, want) << "type " << s.type;
        // Two blank images would also be equal, so this makes sure the shape left pixels behind.
        EXPECT_NE(Hash(got), Hash(std::vector<uint32_t>(got.size(), kVBlack))) << "type " << s.type;
        // Multiplying before adding makes the result depend on the order of the images. The
        // arithmetic is unsigned and simply wraps at 64 bits.
        combined = combined * 31 + Hash(got);
        // Frozen buffers draw the same pixels from the device (fans excepted).
        if (s.type != PR_TRIANGLEFAN) {
            GR_Clear(kVBlack, 1.0f, 0, 1);
            VCall("vertex_freeze", {vb});
            VCall("vertex_submit", {vb, Num(s.type), Num(-1)});
            EXPECT_EQ(Frame(), want) << "frozen type " << s.type;
        }
    }
    // The comparisons above would miss a change that moved both ways of drawing alike; this fixed
    // value catches it.
    EXPECT_EQ(combined, 13962128721655873868ull);
}

TEST_F(VertexBuiltins, TexturedSubmitSamplesTheTexture)
{
    Value f = Fmt({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (int i = 0; i < 16; ++i) {
        // Rows are four texels long, so an odd i is always an odd column: the texture has vertical
        // stripes, blue in columns 0 and 2 and green in 1 and 3.
        const uint32_t p = (i & 1) ? Rgba(0, 255, 0) : Rgba(0, 0, 255);
        std::memcpy(pixels.data() + i * 4, &p, 4);
    }
    const int32_t tex = Texture_CreateFromData(4, 4, pixels.data(), pixels.size(), 6);
    ASSERT_GE(tex, 0);
    Value vb = VCall("vertex_create_buffer", {}).value;
    VCall("vertex_begin", {vb, f});
    // Each row is x, y, u, v. The quad stretches 4 texels over 32 pixels, 8 for each: pixel 4
    // falls in column 0 and is blue, pixel 12 in column 1 and is green, and (40, 40) lies outside
    // the quad.
    const float q[4][4] = {{0, 0, 0, 0}, {32, 0, 1, 0}, {0, 32, 0, 1}, {32, 32, 1, 1}};
    for (const auto& v : q) {
        VCall("vertex_position", {vb, Num(v[0]), Num(v[1])});
        VCall("vertex_colour", {vb, Num(0xFFFFFF), Num(1)});
        VCall("vertex_texcoord", {vb, Num(v[2]), Num(v[3])});
    }
    VCall("vertex_end", {vb});
    // With filtering off, each pixel takes one texel's colour, so exact values can be expected.
    GR_SetTextureFilterAllStages(false);
    VCall("vertex_submit", {vb, Num(PR_TRIANGLESTRIP), Num(tex)});
    EXPECT_EQ(FramePixel(4, 4), Rgba(0, 0, 255));
    EXPECT_EQ(FramePixel(12, 4), Rgba(0, 255, 0));
    EXPECT_EQ(FramePixel(40, 40), kVBlack);
    const uint64_t golden = FrameHash();
    EXPECT_EQ(golden, 16368434154768238467ull);
    // A texture-page entry's handle names the same page.
    TexturePageEntry entry{};
    // The entry covers the whole 4 x 4 page, so texture coordinates from 0 to 1 mean the same
    // texels and the image must have the same hash.
    entry.width = entry.height = entry.cropWidth = entry.cropHeight = entry.frameWidth = entry.frameHeight = 4;
    entry.texture = int16_t(tex);
    const double handle = TPE_Handle(TPE_Add(entry));
    GR_Clear(kVBlack, 1.0f, 0, 1);
    VCall("vertex_submit", {vb, Num(PR_TRIANGLESTRIP), Num(handle)});
    EXPECT_EQ(FrameHash(), golden);
    // A texture that does not exist is refused; a pointer value is never followed (no texture).
    EXPECT_TRUE(Raises(VCall("vertex_submit", {vb, Num(4), Num(tex + 1000)}),
                       "vertex_submit: trying to use a texture that does not exist"));
    Value pointer;
    // Address 0x10 is not readable memory, so following the pointer would crash the test.
    RValue_InitPtr(pointer.get(), reinterpret_cast<void*>(uintptr_t(0x10)));
    EXPECT_EQ(VCall("vertex_submit", {vb, Num(PR_TRIANGLESTRIP), pointer}).error, "");
}

TEST_F(VertexBuiltins, SubmitChecksAndRanges)
{
    Value pc = Fmt({"vertex_format_add_position", "vertex_format_add_colour"});
    Value vb = VCall("vertex_create_buffer", {}).value;
    EXPECT_TRUE(Raises(VCall("vertex_submit", {vb, Num(4), Num(-1)}),
                       "vertex_submit: Must finish with vertex_end() before submitting."));
    EXPECT_TRUE(Raises(VCall("vertex_submit", {Num(77), Num(4), Num(-1)}), "vertex_submit: Illegal vertex buffer specified."));
    Value tri = Build(pc, kVShapes[3]);
    EXPECT_TRUE(Raises(VCall("vertex_submit", {tri, Num(7), Num(-1)}), "vertex_submit: Primitive type error."));
    EXPECT_TRUE(Raises(VCall("vertex_submit_ext", {tri, Num(4), Num(-1), Num(-1), Num(3)}),
                       "vertex_submit_ext: offset cannot be a negative number!"));
    const uint64_t draws = GR_D3D_Context->DrawCount();
    // The buffer holds three vertices, so a start of 9 is past its end. Unlike a negative offset
    // this is not an error; the call just draws nothing. The flush comes before the count is
    // compared because a batched draw reaches the device only then.
    EXPECT_EQ(VCall("vertex_submit_ext", {tri, Num(4), Num(-1), Num(9), Num(3)}).error, "");
    GR_VertexBatch_Flush();
    EXPECT_EQ(GR_D3D_Context->DrawCount(), draws);
    // Without a shader the format needs position and colour.
    Value pt = Fmt({"vertex_format_add_position", "vertex_format_add_texcoord"});
    Value b2 = VCall("vertex_create_buffer", {}).value;
    VCall("vertex_begin", {b2, pt});
    VCall("vertex_position", {b2, Num(0), Num(0)});
    VCall("vertex_texcoord", {b2, Num(0), Num(0)});
    VCall("vertex_end", {b2});
    EXPECT_TRUE(Raises(VCall("vertex_submit", {b2, Num(1), Num(-1)}),
                       "vertex_submit: vertex format not supported by fixed function emulation"));
    // A format without elements never divides.
    Value none = Fmt({});
    Value b3 = VCall("vertex_create_buffer", {}).value;
    VCall("vertex_begin", {b3, none});
    VCall("vertex_end", {b3});
    // Set by hand: a format without elements has nothing to write, so no vertex can be counted
    // through the writers.
    Vb(b3)->vertexCount = 20000;
    EXPECT_TRUE(Raises(VCall("vertex_submit", {b3, Num(4), Num(-1)}), "vertex_submit: vertex format invalid"));
}

TEST_F(VertexBuiltins, LargeSubmitsSplitAndStripsThatCannotSplitAreRefused)
{
    Value pc = Fmt({"vertex_format_add_position", "vertex_format_add_colour"});
    // 6,000 triangles (18,000 vertices) tiling a 60 x 50 grid of one-pixel squares... as halves.
    Value vb = VCall("vertex_create_buffer", {}).value;
    VCall("vertex_begin", {vb, pc});
    int32_t n = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x)
            for (int t = 0; t < 2; ++t) {
                // Two triangles share the diagonal of each square: (x, y), (x+1, y), (x+1, y+1)
                // for t = 0 and (x, y), (x+1, y+1), (x, y+1) for t = 1.
                const float px[3][2] = {{float(x), float(y)}, {float(x + 1), float(y + (t ? 1 : 0))},
                                        {float(x + (t ? 0 : 1)), float(y + 1)}};
                for (const auto& p : px) {
                    VCall("vertex_position", {vb, Num(p[0] + 2), Num(p[1] + 7)});
                    // Red grows by 4 a column and green by 5 a row, with maxima of 236 and 245, so
                    // neither overflows its byte. With the grid shifted by (2, 7), pixel (30, 20)
                    // is column 28, row 13: 112 and 65.
                    VCall("vertex_colour", {vb, Num(((x * 4) & 0xFF) | ((y * 5) & 0xFF) << 8), Num(1)});
                    ++n;
                }
            }
    VCall("vertex_end", {vb});
    ASSERT_EQ(n, 18000);
    const int64_t before = GR_VertexBatch_Stats().vertices;
    VCall("vertex_submit", {vb, Num(PR_TRIANGLELIST), Num(-1)});
    GR_VertexBatch_Flush();
    // The vertex statistic is a running total, so the difference shows that splitting the submit
    // neither loses nor repeats a vertex.
    EXPECT_EQ(GR_VertexBatch_Stats().vertices - before, 18000);
    const std::vector<uint32_t> whole = Frame();
    EXPECT_EQ(whole[size_t(7 * kSide + 2)], Rgba(0, 0, 0));
    EXPECT_EQ(whole[size_t(20 * kSide + 30)], Rgba(112, 65, 0));
    EXPECT_EQ(Hash(whole), 10767169216772387827ull);
    // The same vertices in two small submits draw the same image.
    GR_Clear(kVBlack, 1.0f, 0, 1);
    // 9,000 is a multiple of 3, so the cut falls between two triangles. In the second call, a
    // count of -1 means all the vertices from the offset to the end, again 9,000.
    VCall("vertex_submit_ext", {vb, Num(PR_TRIANGLELIST), Num(-1), Num(0), Num(9000)});
    VCall("vertex_submit_ext", {vb, Num(PR_TRIANGLELIST), Num(-1), Num(9000), Num(-1)});
    EXPECT_EQ(Frame(), whole);
    // A strip cannot be split.
    console.clear();
    GR_Clear(kVBlack, 1.0f, 0, 1);
    // Joined triangles share vertices, so a plain cut would lose some of them. The refusal goes to
    // the console and raises no script error, and the target stays black.
    VCall("vertex_submit", {vb, Num(PR_TRIANGLESTRIP), Num(-1)});
    EXPECT_TRUE(ConsoleHas("vertex_submit()::size exceeds maximum allowable size\n"));
    EXPECT_EQ(FrameHash(), Hash(std::vector<uint32_t>(size_t(kSide * kSide), kVBlack)));
}

TEST_F(VertexBuiltins, ReleaseModeWritesInCallOrderAndNeverPastTheStorage)
{
    Value pc = Fmt({"vertex_format_add_position", "vertex_format_add_colour"});
    VertexBuffer_SetReleaseMode(true);
    Value vb = VCall("vertex_create_buffer_ext", {Num(256)}).value;
    VCall("vertex_begin", {vb, pc});
    VCall("vertex_colour", {vb, Num(0xFF), Num(1)}); // out of order: stored in call order
    VCall("vertex_position", {vb, Num(5), Num(6)});
    VCall("vertex_end", {vb});
    uint32_t c;
    // In release mode the colour sits at byte 0 because it was written first. The checked mode
    // would have put it at byte 8.
    std::memcpy(&c, Vb(vb)->storage.data(), 4);
    EXPECT_EQ(c, 0xFF0000FFu);
    EXPECT_EQ(Vb(vb)->vertexCount, 1);
    // Only colours: each pair counts as a 12-byte vertex while 8 bytes are
    // written, so the count claims more than the storage holds.
    VCall("vertex_begin", {vb, pc});
    for (int i = 0; i < 100; ++i) VCall("vertex_argb", {vb, Num(0xFF0000FFu)});
    VCall("vertex_end", {vb});
    const VertexBuffer* b = Vb(vb);
    // 100 colours count as 50 vertices, which at 12 bytes would claim 600 bytes, while 100 x 4 =
    // 400 were written. The checks that follow hold both the length and the submit to what the
    // storage really contains.
    EXPECT_EQ(b->vertexCount, 50);
    EXPECT_LE(b->length, b->storage.size());
    const int64_t before = GR_VertexBatch_Stats().vertices;
    VCall("vertex_submit", {vb, Num(PR_POINTLIST), Num(-1)});
    GR_VertexBatch_Flush();
    EXPECT_LE(GR_VertexBatch_Stats().vertices - before, int64_t(b->storage.size() / 12));
    // Frozen in release mode: writers and fans do nothing.
    VCall("vertex_freeze", {vb});
    VCall("vertex_argb", {vb, Num(1)});
    VCall("vertex_submit", {vb, Num(PR_TRIANGLEFAN), Num(-1)});
    EXPECT_TRUE(Vb(vb)->frozen);
    VertexBuffer_SetReleaseMode(false);
}

// ---- copies ----

class VertexCopies : public VertexBuiltins {
protected:
    // Makes a binary buffer whose byte i holds i + 1, so a copied byte tells which source offset
    // it came from. Values stay distinct up to 255 bytes. The used size is set by hand because the
    // bytes are written directly, and the index is kept for TearDown.
    Value Binary(int32_t size, int32_t kind)
    {
        const int32_t index = CreateBuffer(size, kind, 1);
        IBuffer* b = GetIBuffer(index);
        for (int32_t i = 0; i < size; ++i) b->data[i] = uint8_t(i + 1);
        b->usedSize = size;
        indices.push_back(index);
        return callbyname::Ref(REFKIND_BUFFER, index);
    }
    void TearDown() override
    {
        for (int32_t i : indices) FreeBuffer(i);
        VertexBuiltins::TearDown();
    }
    std::vector<int32_t> indices;
};

TEST_F(VertexCopies, CreateFromBinaryBuffers)
{
    Value f24 = Fmt({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    Value fixed = Binary(100, BUFFER_FIXED);
    const VertexBuffer* a = Vb(VCall("vertex_create_buffer_from_buffer", {fixed, f24}).value);
    ASSERT_NE(a, nullptr);
    // 100 bytes hold four whole 24-byte vertices with 4 left over. The leftover bytes still count
    // in the length and the capacity.
    EXPECT_EQ(a->vertexCount, 4);
    EXPECT_EQ(a->length, 100u);
    EXPECT_EQ(a->capacity, 100u);
    EXPECT_EQ(a->buildingFormat, -1);
    // Three vertices from offset 100 of 128 bytes: 28 copied, the rest zero; a wrap buffer goes round.
    Value f128 = Binary(128, BUFFER_FIXED);
    const VertexBuffer* b = Vb(VCall("vertex_create_buffer_from_buffer_ext", {f128, f24, Num(100), Num(3)}).value);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->storage.size(), 72u);
    EXPECT_EQ(b->storage[0], 101);
    EXPECT_EQ(b->storage[27], 128);
    EXPECT_EQ(b->storage[28], 0);
    Value w128 = Binary(128, BUFFER_WRAP);
    const VertexBuffer* c = Vb(VCall("vertex_create_buffer_from_buffer_ext", {w128, f24, Num(100), Num(3)}).value);
    ASSERT_NE(c, nullptr);
    // The wrap buffer runs out after 28 bytes and goes on from its start: byte 28 comes from
    // source offset 0 and holds 1, and byte 71 comes from offset 43 and holds 44.
    EXPECT_EQ(c->storage[28], 1);
    EXPECT_EQ(c->storage[71], 44);
    EXPECT_TRUE(Raises(VCall("vertex_create_buffer_from_buffer", {Num(9999), f24}),
                       "vertex_create_buffer_from_buffer: specified buffer doesn't exists"));
    // This format does exist, but its stride is 0, so no vertex count could be worked out from it;
    // it gets the same message as an unknown one.
    EXPECT_TRUE(Raises(VCall("vertex_create_buffer_from_buffer", {fixed, Fmt({})}),
                       "vertex_create_buffer_from_buffer: specified vertex format doesn't exist"));
    EXPECT_TRUE(Raises(VCall("vertex_create_buffer_from_buffer_ext", {fixed, f24, Num(4), Num(-1)}),
                       "vertex_create_buffer_from_buffer_ext"));
}

TEST_F(VertexCopies, BinaryBuffersFromVertexBuffers)
{
    // 100 bytes of a 24-byte format: four vertices, bytes 1..96.
    Value f24 = Fmt({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    Value vb = VCall("vertex_create_buffer_from_buffer", {Binary(100, BUFFER_FIXED), f24}).value;
    // Notes the index of a buffer that a builtin created so TearDown releases it, and returns null
    // when the call made none.
    auto taken = [&](const Got& g) {
        const int32_t index = RValue_RefIndex(g.value.get());
        if (GetIBuffer(index)) indices.push_back(index);
        return GetIBuffer(index);
    };
    const IBuffer* all = taken(VCall("buffer_create_from_vertex_buffer", {vb, Num(BUFFER_FIXED), Num(1)}));
    ASSERT_NE(all, nullptr);
    // Whole vertices only: 4 x 24 = 96, so the 4 spare bytes at the end of the source are not
    // copied.
    ASSERT_EQ(all->size, 96);
    EXPECT_EQ(all->data[0], 1);
    EXPECT_EQ(all->data[95], 96);
    // From vertex 2, five asked: the two that are left.
    const IBuffer* tail = taken(VCall("buffer_create_from_vertex_buffer_ext", {vb, Num(BUFFER_GROW), Num(4), Num(2), Num(5)}));
    ASSERT_NE(tail, nullptr);
    // Vertex 2 starts at byte 48, which holds 49, and two vertices are left: 2 x 24 = 48 bytes.
    ASSERT_EQ(tail->size, 48);
    EXPECT_EQ(tail->data[0], 49);
    EXPECT_EQ(tail->data[47], 96);
    // Into a grow buffer at offset 10: it grows to the end of the copy.
    Value grow = Binary(4, BUFFER_GROW);
    VCall("buffer_copy_from_vertex_buffer", {vb, Num(1), Num(1), grow, Num(10)});
    const IBuffer* g = GetIBuffer(RValue_RefIndex(grow.get()));
    // One 24-byte vertex at offset 10 ends at 34. It is vertex 1 of the source, bytes 24 to 47,
    // which hold 25 to 48.
    ASSERT_EQ(g->size, 34);
    EXPECT_EQ(g->data[10], 25);
    EXPECT_EQ(g->data[33], 48);
    // A wrap destination goes round.
    Value wrap = Binary(30, BUFFER_WRAP);
    VCall("buffer_copy_from_vertex_buffer", {vb, Num(0), Num(1), wrap, Num(20)});
    const IBuffer* w = GetIBuffer(RValue_RefIndex(wrap.get()));
    // Ten bytes fit between offset 20 and the end at 30, holding 1 to 10; the other 14 go to
    // offsets 0 to 13 and hold 11 to 24.
    EXPECT_EQ(w->data[20], 1);
    EXPECT_EQ(w->data[29], 10);
    EXPECT_EQ(w->data[0], 11);
    EXPECT_EQ(w->data[13], 24);

    Value empty = VCall("vertex_create_buffer", {}).value;
    Value gone = Binary(4, BUFFER_FIXED);
    FreeBuffer(RValue_RefIndex(gone.get()));
    const struct {
        const char* name;
        std::vector<Value> args;
        const char* error;
    } refusals[] = {
        {"buffer_create_from_vertex_buffer", {Num(9999), Num(0), Num(1)},
         "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist."},
        {"buffer_create_from_vertex_buffer", {empty, Num(0), Num(1)},
         "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."},
        {"buffer_create_from_vertex_buffer", {vb, Num(0), Num(2000)},
         "buffer_create_from_vertex_buffer: Illegal alignment size"},
        {"buffer_create_from_vertex_buffer_ext", {vb, Num(0), Num(1), Num(0), Num(0)},
         "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid."},
        {"buffer_create_from_vertex_buffer_ext", {vb, Num(0), Num(1), Num(4), Num(1)},
         "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."},
        {"buffer_copy_from_vertex_buffer", {Num(9999), Num(0), Num(1), grow, Num(0)},
         "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index"},
        {"buffer_copy_from_vertex_buffer", {empty, Num(0), Num(1), grow, Num(0)},
         "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer."},
        {"buffer_copy_from_vertex_buffer", {vb, Num(0), Num(-1), grow, Num(0)},
         "buffer_copy_from_vertex_buffer: Specified number of verts invalid."},
        {"buffer_copy_from_vertex_buffer", {vb, Num(-1), Num(1), grow, Num(0)},
         "buffer_copy_from_vertex_buffer: Specified start vertex out of range."},
        // A destination outside the buffer table is refused by the reference
        // reader; an empty slot inside it by the builtin's own message.
        {"buffer_copy_from_vertex_buffer", {vb, Num(0), Num(1), Num(9999), Num(0)},
         "buffer_copy_from_vertex_buffer argument 4 invalid reference to (buffer) - requested 9999"},
        {"buffer_copy_from_vertex_buffer", {vb, Num(0), Num(1), gone, Num(0)},
         "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index"},
    };
    for (const auto& r : refusals) EXPECT_TRUE(Raises(VCall(r.name, r.args), r.error)) << r.error;
    // Freezing comes after the table because it empties the storage, and many of the rows need vb
    // with its vertices.
    VCall("vertex_freeze", {vb});
    EXPECT_TRUE(Raises(VCall("buffer_create_from_vertex_buffer", {vb, Num(0), Num(1)}),
                       "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer."));
    EXPECT_TRUE(Raises(VCall("buffer_copy_from_vertex_buffer", {vb, Num(0), Num(1), grow, Num(0)}),
                       "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer."));
}

TEST_F(VertexCopies, UpdatesAreAlignedAndExtendTheDestination)
{
    Value f = Fmt({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    Value bin = Binary(48, BUFFER_FIXED);
    Value vb = VCall("vertex_create_buffer_ext", {Num(256)}).value;
    // An empty build gives the buffer a finished format with no vertices, so the updates below
    // have a stride to count vertices with.
    VCall("vertex_begin", {vb, f});
    VCall("vertex_end", {vb});
    // Alignment is to 4 bytes, not to the 24-byte vertex: offset 6 and size 10 are refused, while
    // offset 4 with 44 bytes is accepted below.
    EXPECT_TRUE(Raises(VCall("vertex_update_buffer_from_buffer", {vb, Num(6), bin}),
                       "vertex_update_buffer_from_buffer: destination offset must be aligned to a vertex element"));
    EXPECT_TRUE(Raises(VCall("vertex_update_buffer_from_buffer", {vb, Num(4), bin, Num(0), Num(10)}),
                       "vertex_update_buffer_from_buffer: destination size must be aligned to a vertex element"));
    EXPECT_TRUE(Raises(VCall("vertex_update_buffer_from_buffer", {vb, Num(-4), bin}),
                       "destination offset must be a positive number"));
    EXPECT_TRUE(Raises(VCall("vertex_update_buffer_from_buffer", {vb, Num(0), bin, Num(-1)}),
                       "source offset must be a positive number"));
    // Offset 4 passes; 48 bytes end at 52; a source offset past the data copies nothing.
    EXPECT_EQ(VCall("vertex_update_buffer_from_buffer", {vb, Num(4), bin, Num(0), Num(44)}).error, "");
    VertexBuffer* b = Vb(vb);
    EXPECT_EQ(b->storage[4], 1);
    EXPECT_EQ(b->length, 48u);
    EXPECT_EQ(b->vertexCount, 2);
    VCall("vertex_update_buffer_from_buffer", {vb, Num(0), bin, Num(400)});
    EXPECT_EQ(b->length, 48u);
    // Past the capacity: grows to exactly the end.
    VCall("vertex_update_buffer_from_buffer", {vb, Num(240), bin});
    // 240 + 48 = 288 bytes, which is 12 whole vertices. Growth here is exact, unlike the larger
    // steps of the writers.
    EXPECT_EQ(b->capacity, 288u);
    EXPECT_EQ(b->vertexCount, 12);
    // Size 0 leaves an open build open.
    Value open = VCall("vertex_create_buffer", {}).value;
    VCall("vertex_begin", {open, f});
    VCall("vertex_end", {open});
    VCall("vertex_begin", {open, f});
    VCall("vertex_update_buffer_from_buffer", {open, Num(0), bin, Num(0), Num(0)});
    EXPECT_NE(Vb(open)->buildingFormat, -1);
    // From another vertex buffer: an unended destination adopts the format; an equal format is accepted.
    Value dst = VCall("vertex_create_buffer_ext", {Num(256)}).value;
    EXPECT_TRUE(Raises(VCall("vertex_update_buffer_from_vertex", {dst, Num(0), dst}),
                       "source and destination cannot be the same vertex buffer"));
    VCall("vertex_update_buffer_from_vertex", {dst, Num(20), vb, Num(10)});
    EXPECT_EQ(Vb(dst)->format, b->format);
    // Offsets count vertices here. The source has 12, so two are left from vertex 10, and placed
    // at vertex 20 they end at 22. That is 528 bytes, so the 256-byte destination grew as well.
    EXPECT_EQ(Vb(dst)->vertexCount, 22);
    EXPECT_EQ(Vb(dst)->length, 22u * 24u);
    Value same = Fmt({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    Value other = Fmt({"vertex_format_add_position", "vertex_format_add_colour"});
    Value d2 = VCall("vertex_create_buffer", {}).value;
    VCall("vertex_begin", {d2, same});
    VCall("vertex_end", {d2});
    // Read before the update so the test can tell whether the destination kept its own id or took
    // over the source's. The two formats match by their elements and not by id.
    const int32_t d2Format = Vb(d2)->format;
    ASSERT_NE(d2Format, b->format) << "two formats of the same elements";
    EXPECT_EQ(VCall("vertex_update_buffer_from_vertex", {d2, Num(0), vb}).error, "");
    EXPECT_EQ(Vb(d2)->format, d2Format) << "the destination keeps its own, equal format";
    VCall("vertex_begin", {d2, other});
    VCall("vertex_end", {d2});
    EXPECT_TRUE(Raises(VCall("vertex_update_buffer_from_vertex", {d2, Num(0), vb}),
                       "source and destination vertex buffers must use the same vertex format"));
    VCall("vertex_freeze", {d2});
    EXPECT_TRUE(Raises(VCall("vertex_update_buffer_from_vertex", {vb, Num(0), d2}), "source vertex buffer cannot be frozen"));
    EXPECT_TRUE(Raises(VCall("vertex_update_buffer_from_buffer", {d2, Num(0), bin}), "cannot update a frozen vertex buffer"));
}

// Random offsets, counts and sizes against small buffers: every copy stays
// inside both sides and keeps the counters consistent (run under the sanitizer too).
TEST_F(VertexCopies, RandomRangesStayInsideBothSides)
{
    Value f = Fmt({"vertex_format_add_position", "vertex_format_add_colour"});
    Value f2 = Fmt({"vertex_format_add_position_3d"});
    Value fixed = Binary(77, BUFFER_FIXED), wrap = Binary(13, BUFFER_WRAP);
    Value a = VCall("vertex_create_buffer_ext", {Num(0)}).value;
    Value b = VCall("vertex_create_buffer_from_buffer", {fixed, f}).value;
    VCall("vertex_begin", {a, f});
    VCall("vertex_end", {a});
    // The fixed seed makes a failure repeatable with the same standard library. The braces of the
    // argument lists are evaluated from left to right, so the numbers are also drawn in a set
    // order.
    std::mt19937 rng(7);
    auto r = [&](int lo, int hi) { return Num(std::uniform_int_distribution<int>(lo, hi)(rng)); };
    for (int i = 0; i < 3000; ++i) {
        // Cases repeat every 5 rounds and the choice between the two sources every 2, so each case
        // that uses a binary buffer meets both the fixed and the wrap one.
        const Value& bin = (i & 1) ? fixed : wrap;
        switch (i % 5) {
        // Many of these arguments are out of range on purpose and the errors are ignored. What
        // counts is that a refused call, like an accepted one, leaves the buffers in order for the
        // checks after the switch.
        case 0: VCall("vertex_update_buffer_from_buffer", {a, r(-4, 300), bin, r(-2, 90), r(-2, 90)}); break;
        case 1: VCall("vertex_update_buffer_from_vertex", {a, r(-2, 40), b, r(-2, 10), r(-2, 30)}); break;
        case 2: VCall("vertex_update_buffer_from_vertex", {b, r(0, 40), a, r(0, 10), r(-2, 30)}); break;
        case 3: {
            Got g = VCall("vertex_create_buffer_from_buffer_ext", {bin, (i & 2) ? f : f2, r(-50, 150), r(-1, 20)});
            // Deleted at once, so hundreds of rounds do not fill the buffer table. A refused call
            // returns no reference and has nothing to delete.
            if (g.kind == RV_REF) VCall("vertex_delete_buffer", {g.value});
            break;
        }
        default: VCall("vertex_submit_ext", {(i & 2) ? a : b, r(1, 6), Num(-1), r(0, 40), r(-1, 50)}); break;
        }
        for (const Value* v : {&a, &b}) {
            const VertexBuffer* vb = Vb(*v);
            ASSERT_NE(vb, nullptr);
            // The length may be shorter than the storage but must not pass it, and the capacity
            // must always equal the storage size. Both buffers are checked after every round, and
            // the round number is printed so the offending call can be found.
            ASSERT_LE(vb->length, vb->storage.size()) << i;
            ASSERT_EQ(vb->capacity, vb->storage.size()) << i;
        }
    }
    // Submits may still be waiting in the open batch; flushing draws them inside the test, while
    // both buffers still exist.
    GR_VertexBatch_Flush();
}

} // namespace

// The vertex batch: batching rules, the ring of device buffers, fans, refused
// formats, clears and the matrices.
#include <cstring>
#include <vector>

#include "gfx/frame.h"
#include "core/matrix.h"
#include "gfx/render_state.h"
#include "gfx/vertex_format.h"
#include "gfx_harness.h"
#include "gpu/device.h"

using namespace gfx_test;

namespace {

class Batch : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_TRUE(GR_BeginFrame());
    }
    void TearDown() override
    {
        GR_EndFrame(false);
        GfxTest::TearDown();
    }
    static void Quad(GRTexture* t, float x, float y, uint32_t colour = 0xFFFFFFFFu)
    {
        V24* v = static_cast<V24*>(GR_VertexBatch_Reserve(PR_TRIANGLELIST, t, VF_TEXTURE_COLOUR_POSITION, 6));
        ASSERT_NE(v, nullptr);
        const V24 a{0, 0, colour, x, y, 0}, b{1, 0, colour, x + 4, y, 0}, c{0, 1, colour, x, y + 4, 0},
            d{1, 1, colour, x + 4, y + 4, 0};
        v[0] = a, v[1] = b, v[2] = c, v[3] = c, v[4] = b, v[5] = d;
    }
};

TEST_F(Batch, SameTextureAndFormatMakeOneDraw)
{
    GRTexture* t = GR_Texture_Create(4, 4, 0, 0, 6);
    // The staging storage grows on demand: a fresh process splits its first
    // batch once, so grow it before counting.
    Quad(t, 0, 0);
    Quad(t, 8, 0);
    GR_VertexBatch_Flush();
    const uint64_t draws = GR_D3D_Context->DrawCount();
    Quad(t, 0, 0);
    Quad(t, 8, 0);
    GR_VertexBatch_Flush();
    EXPECT_EQ(GR_D3D_Context->DrawCount() - draws, 1u);
    // A render state changed between them splits the batch.
    Quad(t, 0, 0);
    g_RenderStateManager.SetRenderState(RS_ALPHAREF, 9);
    Quad(t, 8, 0);
    GR_VertexBatch_Flush();
    EXPECT_EQ(GR_D3D_Context->DrawCount() - draws, 3u);
    g_RenderStateManager.SetRenderState(RS_ALPHAREF, 0);
    GR_Texture_Release(t);
}

// List reservations of other kinds or built-in formats in the same state stay
// in the open batch as runs: one draw each at the flush, in order, with the
// pixels of a flush after every reservation.
TEST_F(Batch, MixedListKindsStayInOneBatchAsRunsInOrder)
{
    GRTexture* white = GR_WhiteTexture();
    ASSERT_NE(white, nullptr);
    auto v16 = [&](int32_t type, int32_t n) {
        return static_cast<V16*>(GR_VertexBatch_Reserve(type, white, VF_POSITION_COLOUR, n));
    };
    // Overlapping shapes of four kinds, twice over (16 runs), after a strip;
    // or many alternating points and lines (more runs than a batch holds).
    auto draw = [&](bool flushEach, bool many) {
        GR_Clear(0xFF000000u, 1.0f, 0, 1);
        auto step = [&] {
            if (flushEach) GR_VertexBatch_Flush();
        };
        V16* strip = v16(PR_LINESTRIP, 3);
        strip[0] = V16{2, 60, 0, 0xFFFFFFFFu}, strip[1] = V16{30, 50, 0, 0xFFFFFFFFu}, strip[2] = V16{60, 62, 0, 0xFFFFFFFFu};
        step();
        for (int i = 0; i < (many ? 300 : 2); ++i) {
            const float o = float(many ? i % 50 : 20 * i);
            const float r = float(many ? i / 50 * 8 : 0);
            if (many) {
                V16* p = v16(i % 2 ? PR_POINTLIST : PR_LINELIST, i % 2 ? 1 : 2);
                p[0] = V16{o + 3.5f, r + 2.5f, 0, 0xFF00FF00u + uint32_t(i)};
                if (i % 2 == 0) p[1] = V16{o + 9.5f, r + 7.5f, 0, 0xFFFF0000u + uint32_t(i)};
                step();
                continue;
            }
            V24* t = static_cast<V24*>(GR_VertexBatch_Reserve(PR_TRIANGLELIST, white, VF_TEXTURE_COLOUR_POSITION, 3));
            t[0] = V24{0, 0, 0xFF0000FFu, o, 0, 0}, t[1] = V24{1, 0, 0xFF0000FFu, o + 24, 0, 0};
            t[2] = V24{0, 1, 0xFF0000FFu, o, 24, 0};
            step();
            V16* l = v16(PR_LINELIST, 2);
            l[0] = V16{o, 4.5f, 0, 0xFF00FF00u}, l[1] = V16{o + 30, 20.5f, 0, 0xFF00FF00u};
            step();
            V16* p = v16(PR_POINTLIST, 1);
            p[0] = V16{o + 6.5f, 6.5f, 0, 0xFFFF0000u};
            step();
            V16* u = v16(PR_TRIANGLELIST, 3);
            u[0] = V16{o + 8, 8, 0, 0xFF00FFFFu}, u[1] = V16{o + 30, 10, 0, 0xFF00FFFFu}, u[2] = V16{o + 10, 30, 0, 0xFF00FFFFu};
            step();
        }
        if (!flushEach && !many) {
            EXPECT_EQ(GR_VertexBatch_Stats().pending, 2 * (3 + 2 + 1 + 3));
            EXPECT_EQ(GR_VertexBatch_Stats().type, PR_TRIANGLELIST);
            const uint64_t draws = GR_D3D_Context->DrawCount();
            GR_VertexBatch_Flush();
            EXPECT_EQ(GR_D3D_Context->DrawCount() - draws, 8u);
        }
        GR_VertexBatch_Flush();
        return Frame();
    };
    for (const bool many : {false, true}) {
        const std::vector<uint32_t> each = draw(true, many);
        ExpectSameFrame(draw(false, many), each, many ? "many runs" : "four kinds");
    }
}

TEST_F(Batch, StripsAreNeverJoined)
{
    const uint64_t draws = GR_D3D_Context->DrawCount();
    for (int i = 0; i < 2; ++i) {
        V16* v = static_cast<V16*>(GR_VertexBatch_Reserve(PR_TRIANGLESTRIP, nullptr, VF_POSITION_COLOUR, 4));
        v[0] = V16{0, 0, 0, 0xFFFFFFFF};
        v[1] = V16{4, 0, 0, 0xFFFFFFFF};
        v[2] = V16{0, 4, 0, 0xFFFFFFFF};
        v[3] = V16{4, 4, 0, 0xFFFFFFFF};
    }
    GR_VertexBatch_Flush();
    EXPECT_EQ(GR_D3D_Context->DrawCount() - draws, 2u);
}

TEST_F(Batch, FanBecomesAListInOrderAndShortFansDrawNothing)
{
    GR_Clear(0xFF000000u, 1.0f, 0, 1);
    const uint64_t prims = GR_D3D_Context->PrimitiveCount();
    V16* v = static_cast<V16*>(GR_VertexBatch_Reserve(PR_TRIANGLEFAN, nullptr, VF_POSITION_COLOUR, 5));
    v[0] = V16{32, 32, 0, 0xFFFFFFFF};
    v[1] = V16{60, 32, 0, 0xFFFFFFFF};
    v[2] = V16{32, 60, 0, 0xFFFFFFFF};
    v[3] = V16{4, 32, 0, 0xFFFFFFFF};
    v[4] = V16{32, 4, 0, 0xFFFFFFFF};
    GR_VertexBatch_Flush();
    EXPECT_EQ(GR_VertexBatch_Stats().vertices, 9); // 3 x 5 - 6
    EXPECT_EQ(GR_D3D_Context->PrimitiveCount() - prims, 3u);
    EXPECT_EQ(FramePixel(40, 40), 0xFFFFFFFFu);
    EXPECT_EQ(FramePixel(20, 20), 0xFFFFFFFFu);
    EXPECT_EQ(FramePixel(44, 20), 0xFF000000u); // the fourth wedge is not part of the fan
    for (int n = 0; n < 3; ++n) {
        const uint64_t draws = GR_D3D_Context->DrawCount();
        void* at = GR_VertexBatch_Reserve(PR_TRIANGLEFAN, nullptr, VF_POSITION_COLOUR, n);
        EXPECT_NE(at, nullptr);
        GR_VertexBatch_Flush();
        EXPECT_EQ(GR_D3D_Context->DrawCount(), draws) << n;
    }
}

TEST_F(Batch, InvalidVertexFormatsAreRefused)
{
    console.clear();
    const uint64_t draws = GR_D3D_Context->DrawCount();
    EXPECT_EQ(GR_VertexBatch_Reserve(PR_TRIANGLELIST, nullptr, 0, 3), nullptr);
    EXPECT_TRUE(ConsoleHas("Invalid vertex format: 0x0\n"));
    EXPECT_EQ(GR_VertexBatch_Reserve(PR_TRIANGLELIST, nullptr, VF_CUSTOM | 0x777, 3), nullptr);
    EXPECT_TRUE(ConsoleHas("Invalid vertex format: 0x1000777\n"));
    // A format without elements (stride 0).
    ASSERT_TRUE(VertexFormat_Begin());
    const uint32_t zeroStride = VertexFormat_End();
    EXPECT_EQ(GR_VertexBatch_Reserve(PR_TRIANGLELIST, nullptr, zeroStride, 3), nullptr);
    GR_VertexBatch_Flush();
    EXPECT_EQ(GR_D3D_Context->DrawCount(), draws);
    EXPECT_EQ(GR_VertexBatch_Stats().type, -1);
}

TEST_F(Batch, CustomFormatsPickTheirPair)
{
    // Exactly position and colour: the untextured pair reads the format's own elements.
    ASSERT_TRUE(VertexFormat_Begin());
    ASSERT_TRUE(VertexFormat_Add(VT_FLOAT3, VU_POSITION));
    ASSERT_TRUE(VertexFormat_Add(VT_COLOUR, VU_COLOUR));
    const uint32_t id = VertexFormat_End();
    GR_Clear(0xFF000000u, 1.0f, 0, 1);
    struct V {
        float x, y, z;
        uint32_t colour;
    };
    V* v = static_cast<V*>(GR_VertexBatch_Reserve(PR_TRIANGLESTRIP, nullptr, id, 4));
    ASSERT_NE(v, nullptr);
    v[0] = V{0, 0, 0, 0xFF00FF00u};
    v[1] = V{16, 0, 0, 0xFF00FF00u};
    v[2] = V{0, 16, 0, 0xFF00FF00u};
    v[3] = V{16, 16, 0, 0xFF00FF00u};
    EXPECT_EQ(FramePixel(8, 8), 0xFF00FF00u);
    // Any other set of usages (here a point size between them) is read by the
    // untextured pair through the 36-byte layout, whatever the bytes there
    // hold: it draws (its colour from byte 24 on), with no message.
    ASSERT_TRUE(VertexFormat_Begin());
    ASSERT_TRUE(VertexFormat_Add(VT_FLOAT3, VU_POSITION));
    ASSERT_TRUE(VertexFormat_Add(VT_FLOAT1, 7 /* PSIZE */));
    ASSERT_TRUE(VertexFormat_Add(VT_COLOUR, VU_COLOUR));
    const uint32_t other = VertexFormat_End();
    console.clear();
    const uint64_t before = GR_D3D_Context->DrawCount();
    void* odd = GR_VertexBatch_Reserve(PR_TRIANGLELIST, nullptr, other, 3);
    ASSERT_NE(odd, nullptr);
    std::memset(odd, 0, 60);
    GR_VertexBatch_Flush();
    EXPECT_EQ(GR_D3D_Context->DrawCount(), before + 1);
    EXPECT_FALSE(ConsoleHas("Draw failed due to invalid input layout\n"));
    // A format whose elements the device cannot read has no input layout: nothing is drawn.
    // (Four integer bytes cannot feed the pair's normalised colour input.)
    ASSERT_TRUE(VertexFormat_Begin());
    ASSERT_TRUE(VertexFormat_Add(VT_FLOAT3, VU_POSITION));
    ASSERT_TRUE(VertexFormat_Add(VT_UBYTE4, VU_COLOUR));
    const uint32_t unreadable = VertexFormat_End();
    console.clear();
    const uint64_t draws = GR_D3D_Context->DrawCount();
    void* at = GR_VertexBatch_Reserve(PR_TRIANGLELIST, nullptr, unreadable, 3);
    std::memset(at, 0, 48);
    GR_VertexBatch_Flush();
    EXPECT_TRUE(ConsoleHas("Draw failed due to invalid input layout\n"));
    EXPECT_EQ(GR_D3D_Context->DrawCount(), draws);
}

TEST_F(Batch, TheRingGrowsWithinAFrameAndIsReusedInTheNext)
{
    GR_VertexBatch_EndFrame();
    const int32_t ringBefore = GR_VertexBatch_Stats().ringBuffers;
    // 3 x 589,824 bytes of 24-byte vertices in one frame need more than one buffer.
    for (int round = 0; round < 3; ++round) {
        const int32_t n = 16380;
        void* at = GR_VertexBatch_Reserve(PR_TRIANGLELIST, nullptr, VF_TEXTURE_COLOUR_POSITION, n);
        std::memset(at, 0, size_t(n) * 24);
        GR_VertexBatch_Flush();
        at = GR_VertexBatch_Reserve(PR_TRIANGLELIST, nullptr, VF_TEXTURE_COLOUR_POSITION, n);
        std::memset(at, 0, size_t(n) * 24);
        GR_VertexBatch_Flush();
    }
    const int32_t grown = GR_VertexBatch_Stats().ringBuffers;
    EXPECT_GT(grown, ringBefore);
    EXPECT_GE(grown, 2);
    GR_VertexBatch_EndFrame();
    for (int round = 0; round < 3; ++round) {
        void* at = GR_VertexBatch_Reserve(PR_TRIANGLELIST, nullptr, VF_TEXTURE_COLOUR_POSITION, 16380);
        std::memset(at, 0, size_t(16380) * 24);
        GR_VertexBatch_Flush();
        at = GR_VertexBatch_Reserve(PR_TRIANGLELIST, nullptr, VF_TEXTURE_COLOUR_POSITION, 16380);
        std::memset(at, 0, size_t(16380) * 24);
        GR_VertexBatch_Flush();
    }
    EXPECT_EQ(GR_VertexBatch_Stats().ringBuffers, grown); // reused, not grown
}

// Batches written straight into the ring share its buffers: after batches of
// the largest size, a frame of many smaller batches of two textures takes no
// buffer for each, and a batch that outgrows the room left in a buffer still
// draws all its vertices.
TEST_F(Batch, ManyBatchesShareRingBuffers)
{
    GRTexture* t[2] = {GR_Texture_Create(4, 4, 0, 0, 6), GR_Texture_Create(4, 4, 0, 0, 6)};
    GR_VertexBatch_EndFrame();
    for (int k = 0; k < 2; ++k) {
        void* at = GR_VertexBatch_Reserve(PR_TRIANGLELIST, t[k], VF_TEXTURE_COLOUR_POSITION, 16380);
        std::memset(at, 0, size_t(16380) * 24);
    }
    GR_VertexBatch_Flush();
    const int32_t ring = GR_VertexBatch_Stats().ringBuffers;
    for (int k = 0; k < 400; ++k) Quad(t[k % 2], float(k % 60), 0);
    // 40 batches of some 67 KB: 2.7 MB, five buffers' worth.
    for (int k = 0; k < 40; ++k) {
        void* at = GR_VertexBatch_Reserve(PR_TRIANGLELIST, t[k % 2], VF_TEXTURE_COLOUR_POSITION, 2800);
        std::memset(at, 0, size_t(2800) * 24);
    }
    GR_VertexBatch_Flush();
    EXPECT_LE(GR_VertexBatch_Stats().ringBuffers, ring + 6);
    // A batch begun in the little room a buffer has left, grown past it.
    GR_VertexBatch_EndFrame();
    void* at = GR_VertexBatch_Reserve(PR_TRIANGLELIST, t[0], VF_TEXTURE_COLOUR_POSITION, 16380);
    std::memset(at, 0, size_t(16380) * 24);
    GR_VertexBatch_Flush();
    const int64_t vertices = GR_VertexBatch_Stats().vertices;
    const uint64_t draws = GR_D3D_Context->DrawCount(), triangles = GR_D3D_Context->PrimitiveCount();
    for (int k = 0; k < 2000; ++k) Quad(t[1], float(k % 60), 0);
    GR_VertexBatch_Flush();
    EXPECT_EQ(GR_D3D_Context->DrawCount() - draws, 1u);
    EXPECT_EQ(GR_D3D_Context->PrimitiveCount() - triangles, 4000u);
    EXPECT_EQ(GR_VertexBatch_Stats().vertices - vertices, 12000);
    GR_Texture_Release(t[0]);
    GR_Texture_Release(t[1]);
}

// A list batch writes its vertices straight into the ring: what every batch
// of a frame wrote stays where it was written until the frame ends (a device
// that drew later would read it there), through small batches split by a
// texture change, batches of the largest size that fill ring buffers, and a
// batch that turns into runs of several kinds; the next frame takes the same
// buffers again.
TEST_F(Batch, ListBatchesKeepTheirVerticesInTheRingUntilTheFrameEnds)
{
    GRTexture* t[2] = {GR_Texture_Create(4, 4, 0, 0, 6), GR_Texture_Create(4, 4, 0, 0, 6)};
    for (int frame = 0; frame < 2; ++frame) {
        GR_VertexBatch_EndFrame();
        struct Written {
            const uint8_t* at;
            std::vector<uint8_t> bytes;
        };
        std::vector<Written> written;
        uint32_t seed = 3;
        auto fill = [&](int32_t type, GRTexture* texture, int32_t n) {
            uint8_t* at = static_cast<uint8_t*>(GR_VertexBatch_Reserve(type, texture, VF_TEXTURE_COLOUR_POSITION, n));
            ASSERT_NE(at, nullptr);
            std::vector<uint8_t> bytes(size_t(n) * 24);
            for (uint8_t& byte : bytes) byte = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
            std::memcpy(at, bytes.data(), bytes.size());
            written.push_back(Written{at, std::move(bytes)});
        };
        for (int k = 0; k < 40; ++k) fill(PR_TRIANGLELIST, t[k % 2], 6 * (1 + k % 5));
        for (int k = 0; k < 3; ++k) fill(PR_TRIANGLELIST, t[k % 2], 16380);
        // A list then a line list in one batch: runs, copied at the flush.
        fill(PR_TRIANGLELIST, t[0], 6);
        V16* line = static_cast<V16*>(GR_VertexBatch_Reserve(PR_LINELIST, t[0], VF_POSITION_COLOUR, 2));
        line[0] = V16{0, 0, 0, 0xFFFFFFFFu}, line[1] = V16{4, 4, 0, 0xFFFFFFFFu};
        written.pop_back();
        for (int k = 0; k < 10; ++k) fill(PR_TRIANGLELIST, t[k % 2], 6);
        GR_VertexBatch_Flush();
        for (size_t i = 0; i < written.size(); ++i)
            ASSERT_EQ(std::memcmp(written[i].at, written[i].bytes.data(), written[i].bytes.size()), 0) << "batch " << i;
    }
    GR_Texture_Release(t[0]);
    GR_Texture_Release(t[1]);
}

TEST_F(Batch, MatricesFollowEachOther)
{
    float world[16], view[16], projection[16], wv[16], wvp[16], want[16];
    Matrix_BuildRotationZ(world, 30);
    GR_Matrix_Get(MATRIX_VIEW, view);
    GR_Matrix_Get(MATRIX_PROJECTION, projection);
    GR_Matrix_Set(MATRIX_WORLD, world);
    GR_Matrix_Get(MATRIX_WORLD_VIEW, wv);
    GR_Matrix_Get(MATRIX_WORLD_VIEW_PROJECTION, wvp);
    Matrix_Multiply(want, world, view);
    EXPECT_EQ(std::memcmp(wv, want, sizeof want), 0);
    float full[16];
    Matrix_Multiply(full, want, projection);
    EXPECT_EQ(std::memcmp(wvp, full, sizeof full), 0);
    Matrix_Identity(world);
    GR_Matrix_Set(MATRIX_WORLD, world);
    // Without a device the setters change nothing.
    Stop();
    float other[16];
    Matrix_BuildRotationZ(other, 10);
    GR_Matrix_Set(MATRIX_WORLD, other);
    GR_Matrix_Get(MATRIX_WORLD, world);
    EXPECT_EQ(world[1], 0.0f);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(GR_BeginFrame());
}

// A clear under a viewport smaller than the targets draws over the viewport,
// each bound colour target alone in turn; the targets stay bound as they were.
TEST_F(Batch, APartialClearOfSeveralTargetsClearsEachInsideTheViewport)
{
    GRTexture* a = GR_Texture_Create(16, 16, 0, kCreateRenderTarget, 6);
    GRTexture* b = GR_Texture_Create(16, 16, 0, kCreateRenderTarget, 6);
    ASSERT_TRUE(GR_PushRenderTarget());
    GR_SetRenderTarget(0, a, nullptr);
    GR_SetRenderTarget(1, b, nullptr);
    GR_SetViewport(0, 0, 16, 16);
    GR_Clear(0xFF000000u, 1.0f, 0, 1);
    GR_SetViewport(4, 4, 8, 8);
    GR_Clear(0xFF0000FFu, 1.0f, 0, 1);
    EXPECT_EQ(GR_RenderTargetSlot(0), a);
    EXPECT_EQ(GR_RenderTargetSlot(1), b);
    for (GRTexture* t : {a, b}) {
        uint32_t inside = 0, outside = 0;
        ASSERT_TRUE(GR_Texture_Readback(t, 5, 5, 1, 1, &inside));
        ASSERT_TRUE(GR_Texture_Readback(t, 2, 2, 1, 1, &outside));
        EXPECT_EQ(inside, 0xFF0000FFu) << (t == a ? "first" : "second");
        EXPECT_EQ(outside, 0xFF000000u) << (t == a ? "first" : "second");
    }
    GR_PopRenderTarget();
    GR_SetViewport(0, 0, kSide, kSide);
    GR_Texture_Release(a);
    GR_Texture_Release(b);
}

TEST_F(Batch, ClearWithFlagsZeroDoesNothing)
{
    GR_Clear(0xFF0000FFu, 1.0f, 0, 1);
    GR_Clear(0xFF00FF00u, 1.0f, 0, 0);
    EXPECT_EQ(FramePixel(0, 0), 0xFF0000FFu);
}

} // namespace

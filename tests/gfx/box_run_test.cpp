// Runs of quad corners: drawn in order with the vertex batch's draws around
// them, as the same quads listed a, b, c, c, d, a in the batch draw.
#include <cstring>
#include <vector>

#include "gfx/box_run.h"
#include "gfx/frame.h"
#include "gfx/render_state.h"
#include "gfx/texture_page.h"
#include "gfx_harness.h"
#include "gpu/device.h"

using namespace gfx_test;

namespace {

using BoxRun = GfxTest;

// A textured quad's corners a, b, c, d (b beside a, c across), turned by
// moving c off the box when asked.
void Corners(V24* q, float x, float y, float w, float h, uint32_t colour, bool turned)
{
    q[0] = V24{0, 0, colour, x, y, 0};
    q[1] = V24{1, 0, colour, x + w, y, 0};
    q[2] = V24{1, 1, colour, x + w + (turned ? 1.5f : 0), y + h, 0};
    q[3] = V24{0, 1, colour, x, y + h, 0};
}

GRTexture* TextureOf(uint32_t seed, int32_t side)
{
    std::vector<uint32_t> texels(size_t(side * side));
    for (uint32_t& t : texels) {
        seed = seed * 1664525u + 1013904223u;
        t = seed;
    }
    const int32_t id =
        Texture_CreateFromData(side, side, reinterpret_cast<const uint8_t*>(texels.data()), texels.size() * 4, 6);
    return id >= 0 ? Texture_GetNative(id) : nullptr;
}

// Quads of texture A as runs of corners (or, for the reference, listed in
// the batch) between quads of texture B and untextured triangles in the
// batch, blended so that order shows, with a blend change inside a run of
// A, a run given back in part and a run longer than a run's buffer.
TEST_F(BoxRun, RunsBetweenBatchDrawsDrawAsTheirListedQuads)
{
    ASSERT_TRUE(GR_BeginFrame());
    GRTexture* a = TextureOf(3, 8);
    GRTexture* b = TextureOf(7, 4);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    GR_SetTextureFilterAllStages(false);
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
    const auto draw = [&](bool corners) {
        GR_Clear(0xFF302010u, 1.0f, 0, 1);
        for (int k = 0; k < 120; ++k) {
            const float x = float((k * 37) % 56) - 3 + float(k % 4) * 0.25f, y = float((k * 23) % 56) - 2;
            const float side = 2 + float(k % 9) * 1.5f;
            const uint32_t colour = 0x20FFFFFFu + uint32_t(k % 7) * 0x21000000u + uint32_t(k * 0x3517) % 0xFFFF;
            if (k % 10 == 4) {
                // A quad of the other texture in the batch.
                V24 q[4];
                Corners(q, x + 2, y + 1, 6, 5, 0xC0FFFFFFu, false);
                auto* v = static_cast<V24*>(GR_VertexBatch_Reserve(PR_TRIANGLELIST, b, VF_TEXTURE_COLOUR_POSITION, 6));
                ASSERT_NE(v, nullptr);
                for (int i : {0, 1, 2, 2, 3, 0}) *v++ = q[i];
                continue;
            }
            if (k % 10 == 7) {
                // An untextured triangle in the batch.
                auto* v = static_cast<V16*>(GR_VertexBatch_Reserve(PR_TRIANGLELIST, nullptr, VF_POSITION_COLOUR, 3));
                ASSERT_NE(v, nullptr);
                v[0] = V16{x, y, 0, 0x8000FF00u};
                v[1] = V16{x + 9, y + 2, 0, 0x8000FF00u};
                v[2] = V16{x + 3, y + 8, 0, 0x8000FF00u};
                continue;
            }
            if (k == 60) g_RenderStateManager.SetRenderState(RS_DESTBLEND, 2); // added
            if (k == 90) g_RenderStateManager.SetRenderState(RS_DESTBLEND, 6);
            V24 q[4];
            Corners(q, x, y, side, side * 0.75f, colour, k % 13 == 6);
            if (corners) {
                // Every third run reserves room for three and gives two back.
                GRVertexTextured* v = GR_BoxRun_Reserve(a, k % 3 == 0 ? 3 : 1);
                ASSERT_NE(v, nullptr);
                std::memcpy(v, q, sizeof q);
                if (k % 3 == 0) GR_BoxRun_Unreserve(2);
            } else {
                auto* v = static_cast<V24*>(GR_VertexBatch_Reserve(PR_TRIANGLELIST, a, VF_TEXTURE_COLOUR_POSITION, 6));
                ASSERT_NE(v, nullptr);
                for (int i : {0, 1, 2, 2, 3, 0}) *v++ = q[i];
            }
        }
        // A run longer than the run's buffer holds (it starts over in a new one).
        for (int k = 0; k < GR_BoxRun_MaxQuads() + 300; ++k) {
            V24 q[4];
            Corners(q, float(k % 61), float(k / 61 % 61), 1.5f, 1.25f, 0x10FFFFFFu + uint32_t(k % 5) * 0x100u, false);
            if (corners) {
                GRVertexTextured* v = GR_BoxRun_Reserve(a, 1);
                ASSERT_NE(v, nullptr);
                std::memcpy(v, q, sizeof q);
            } else {
                auto* v = static_cast<V24*>(GR_VertexBatch_Reserve(PR_TRIANGLELIST, a, VF_TEXTURE_COLOUR_POSITION, 6));
                ASSERT_NE(v, nullptr);
                for (int i : {0, 1, 2, 2, 3, 0}) *v++ = q[i];
            }
        }
        GR_VertexBatch_Flush();
    };
    const GR_BatchStats before = GR_VertexBatch_Stats();
    const uint64_t primitives = GR_D3D_Context->PrimitiveCount();
    draw(false);
    const std::vector<uint32_t> listed = Frame();
    const int64_t listedVertices = GR_VertexBatch_Stats().vertices - before.vertices;
    const uint64_t listedPrimitives = GR_D3D_Context->PrimitiveCount() - primitives;
    draw(true);
    ExpectSameFrame(Frame(), listed, "quad corners");
    // The same vertices and primitives counted (a run stands for its triangle list).
    EXPECT_EQ(GR_VertexBatch_Stats().vertices - before.vertices, 2 * listedVertices);
    EXPECT_EQ(GR_D3D_Context->PrimitiveCount() - primitives, 2 * listedPrimitives);
    EXPECT_NE(listed, std::vector<uint32_t>(listed.size(), listed[0]));
    GR_EndFrame(false);
}

} // namespace

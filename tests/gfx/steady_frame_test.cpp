// A steady frame allocates nothing: every store of the batch, the device and
// the swap chain keeps its capacity from the frames before.
#include "allocation_probe.h"
#include "gfx/frame.h"
#include "gfx/render_state.h"
#include "gfx_harness.h"

using namespace gfx_test;

namespace {

// Draws one and the same frame again and again and counts allocations only after four warm-up
// frames, so the stores have finished growing before the count starts.
class SteadyFrame : public GfxTest {};

TEST_F(SteadyFrame, AllocatesNothing)
{
    GRTexture* tex[2] = {GR_Texture_Create(16, 16, 0, 0, 6), GR_Texture_Create(16, 16, 0, 0, 6)};
    auto frame = [&]() {
        ASSERT_TRUE(GR_BeginFrame());
        GR_Clear(0xFF000000u, 1.0f, 0, 1);
        // The index i & 1 swaps the texture on each quad, so two neighbouring reservations do not
        // name the same one.
        for (int i = 0; i < 300; ++i) {
            V24* v = static_cast<V24*>(GR_VertexBatch_Reserve(PR_TRIANGLESTRIP, tex[i & 1], VF_TEXTURE_COLOUR_POSITION, 4));
            // Both offsets stay within 0 to 47, so a 16-wide quad ends at 63 at most; i = 7 gives
            // x = 49 % 48 = 1.
            const float x = float((i * 7) % 48), y = float((i * 13) % 48);
            v[0] = V24{0, 0, 0x80FFFFFFu, x, y, 0};
            v[1] = V24{1, 0, 0x80FFFFFFu, x + 16, y, 0};
            v[2] = V24{0, 1, 0x80FFFFFFu, x, y + 16, 0};
            v[3] = V24{1, 1, 0x80FFFFFFu, x + 16, y + 16, 0};
        }
        V16* l = static_cast<V16*>(GR_VertexBatch_Reserve(PR_LINELIST, nullptr, VF_POSITION_COLOUR, 2));
        l[0] = V16{1, 1, 0, 0xFFFFFFFFu};
        l[1] = V16{60, 50, 0, 0xFFFFFFFFu};
        ASSERT_TRUE(GR_EndFrame(true));
    };
    for (int i = 0; i < 4; ++i) frame();
    const int64_t before = AllocationProbe_Count();
    frame();
    frame();
    EXPECT_EQ(AllocationProbe_Count() - before, 0);
    GR_Texture_Release(tex[0]);
    GR_Texture_Release(tex[1]);
}

} // namespace

// The render-state record, its stack, and the device state cache it feeds.
#include <array>
#include <cstring>

#include "core/graphics_service.h"
#include "core/ibuffer.h"
#include "core/seams.h"
#include "gfx/gfx.h"
#include "builtins/lights.h"
#include "gfx/builtin_shaders.h"
#include "gfx/frame.h"
#include "gfx/render_state.h"
#include "gfx/state_cache.h"
#include "gfx_harness.h"

using namespace gfx_test;

namespace {

// These tests share one global state manager, so whatever a test leaves in it would become the
// starting point of the next. The fixture therefore brings the manager back to a known state after
// each test.
class RenderState : public GfxTest {
protected:
    void TearDown() override
    {
        while (g_RenderStateManager.StackDepth() > 0) g_RenderStateManager.PopState(false);
        // The stack is emptied before this call because a pop restores a saved state. Popping
        // afterwards would overwrite the defaults.
        g_RenderStateManager.Reset();
        // Reset keeps the applied blend equations: set them back for the next test.
        g_RenderStateManager.SetRenderState(RS_BLENDOP, 0);
        g_RenderStateManager.SetRenderState(RS_BLENDOPALPHA, 0);
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        // Applying makes the restored values the applied ones. Without it they would stay pending
        // and show up as dirty bits later.
        g_RenderStateManager.ApplyAll();
        GfxTest::TearDown();
    }
    RenderStateManager& r = g_RenderStateManager;
};

TEST_F(RenderState, SettingBackToTheAppliedValueLeavesNothingDirty)
{
    // Dirty means different from the applied value, so the tests first apply everything to get a
    // baseline with no bits set.
    r.ApplyAll();
    EXPECT_EQ(r.Summary(), 0u);
    r.SetRenderState(RS_SRCBLEND, 2);
    EXPECT_EQ(r.RenderDirty(), uint64_t(1) << RS_SRCBLEND);
    // 5 is the source factor that was applied above. Writing it again clears the bit set by the 2,
    // so a change that is undone costs no device work.
    r.SetRenderState(RS_SRCBLEND, 5);
    EXPECT_EQ(r.Summary(), 0u);
    // Out-of-range indices are ignored and read as 0.
    r.SetRenderState(38, 7);
    EXPECT_EQ(r.GetRenderState(38), 0u);
    EXPECT_EQ(r.Summary(), 0u);
}

TEST_F(RenderState, EachSamplerStateHasItsOwnDirtyBit)
{
    r.ApplyAll();
    for (int stage = 0; stage < 8; ++stage)
        for (int index = 0; index < 10; ++index) {
            // Adding 1 to the current value guarantees a difference from the applied one, and
            // writing the old value back must clear the bit again.
            const uint32_t old = r.GetSamplerState(stage, index);
            r.SetSamplerState(stage, index, old + 1);
            // The 8 x 10 states need 80 bits, spread over two 64-bit words. Stage 6 index 3 is bit
            // 63, the last of word 0, and stage 6 index 4 is bit 64, which is bit 0 of word 1.
            const int bit = stage * 10 + index;
            EXPECT_EQ(r.SamplerDirty(0), bit < 64 ? uint64_t(1) << bit : 0u) << bit;
            EXPECT_EQ(r.SamplerDirty(1), bit >= 64 ? uint64_t(1) << (bit - 64) : 0u) << bit;
            EXPECT_EQ(r.Summary(), 1u);
            r.SetSamplerState(stage, index, old);
            EXPECT_EQ(r.Summary(), 0u);
        }
    r.SetSamplerState(8, 0, 5);
    // The index has to be checked separately from the stage: 0 x 10 + 10 is bit 10, which belongs
    // to stage 1 index 0.
    r.SetSamplerState(0, 10, 5);
    EXPECT_EQ(r.Summary(), 0u);
    EXPECT_EQ(r.GetSamplerState(8, 0), 0u);
}

TEST_F(RenderState, StackOf31LevelsAndItsLimits)
{
    for (int i = 0; i < 31; ++i) {
        // Each level is marked with its own number, so the pops below can prove which entry they
        // restore.
        r.SetRenderState(RS_ALPHAREF, uint32_t(i));
        r.PushState();
    }
    EXPECT_EQ(r.StackDepth(), 31);
    console.clear();
    // The 99 is the state that gets lost: the depth stays at 31, and the pop that follows brings
    // back 30, not 99.
    r.SetRenderState(RS_ALPHAREF, 99);
    r.PushState(); // the 32nd push overwrites the top entry
    EXPECT_TRUE(ConsoleHas("GPU state stack has run out of space\n"));
    EXPECT_EQ(r.StackDepth(), 31);
    r.PopState(false);
    EXPECT_EQ(r.GetRenderState(RS_ALPHAREF), 30u); // the state of the 31st push
    for (int i = 29; i >= 0; --i) {
        r.PopState(false);
        EXPECT_EQ(r.GetRenderState(RS_ALPHAREF), uint32_t(i));
    }
    EXPECT_EQ(r.StackDepth(), 0);
    console.clear();
    r.SetRenderState(RS_ALPHAREF, 77);
    // A pop on an empty stack is reported but still restores entry 0. That entry was saved with
    // the value 0 in the first round of the loop, so the 77 is replaced.
    r.PopState(false);
    EXPECT_TRUE(ConsoleHas("Attempting to drop below bottom of GPU state stack\n"));
    EXPECT_EQ(r.GetRenderState(RS_ALPHAREF), 0u); // entry 0 restored
    console.clear();
    // Peeking at an empty stack returns 0 and writes a console message, without changing the
    // depth.
    EXPECT_EQ(r.PeekPrevState(RS_ALPHAREF), 0u);
    EXPECT_TRUE(ConsoleHas("RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n"));
    r.PushState();
    EXPECT_EQ(r.PeekPrevState(RS_ALPHAREF), 0u);
    EXPECT_EQ(r.PeekPrevState(40), 0u);
    r.PopState(false);
}

// The game's own level of the stack: pushed when the game is prepared,
// popped and pushed again by the first room (through the graphics service),
// so a script's one unbalanced gpu_pop_state is quiet; a device that starts
// again (the next run of the program) starts at the bottom.
TEST_F(RenderState, TheGamesLevelOfTheStackAndTheStartAtTheBottom)
{
    Seams_ResetAll();
    // Registering puts the graphics layer's routines into the service, so the push and pop calls
    // below act on the same manager that the test reads directly.
    GFX_Register();
    r.SetRenderState(RS_ALPHAREF, 12);
    GraphicsService_Get().pushRenderState(); // the prepared game
    r.SetRenderState(RS_ALPHAREF, 34);
    GraphicsService_Get().popRenderState(); // the first room
    EXPECT_EQ(r.GetRenderState(RS_ALPHAREF), 12u);
    GraphicsService_Get().pushRenderState();
    EXPECT_EQ(r.StackDepth(), 1);
    console.clear();
    r.SetRenderState(RS_ALPHAREF, 56);
    // The level pushed just before absorbs this pop: the depth goes from 1 to 0 and the saved 12
    // returns.
    r.PopState(false); // a script's unbalanced gpu_pop_state
    EXPECT_FALSE(ConsoleHas("Attempting to drop below bottom"));
    EXPECT_EQ(r.GetRenderState(RS_ALPHAREF), 12u);
    Seams_ResetAll();

    // Two levels are left on the stack on purpose, so the restart has something to drop.
    r.PushState();
    r.PushState();
    Stop();
    ASSERT_TRUE(Start());
    EXPECT_EQ(r.StackDepth(), 0);
}

TEST_F(RenderState, AReleasedTextureLeavesNoStaleReferenceOnTheStack)
{
    GRTexture* t = GR_Texture_Create(4, 4, 0, 0, 6);
    GR_SetTexture(1, t);
    r.PushState();
    // The live stage is emptied first, so the saved level holds the remaining reference when the
    // texture is released. The release must clear that one too, or the pop would bring back a
    // pointer to a released texture.
    GR_SetTexture(1, nullptr);
    GR_Texture_Release(t);
    r.PopState(true);
    EXPECT_EQ(r.GetStageTexture(1), nullptr);
    EXPECT_EQ(GR_StageTexture(1), nullptr);
}

TEST_F(RenderState, ResetKeepsTheBlendEquations)
{
    r.SetRenderState(RS_BLENDOP, 3);
    r.SetRenderState(RS_ZFUNC, 2);
    // Applying first makes the 3 the applied blend equation, which is the value Reset keeps. The
    // depth function is not kept and goes from 2 back to 4.
    r.ApplyAll();
    r.Reset();
    EXPECT_EQ(r.GetRenderState(RS_BLENDOP), 3u);
    EXPECT_EQ(r.GetRenderState(RS_ZFUNC), 4u);
    // Float states are stored as their bit pattern in a 32-bit value, so the comparison is made on
    // bits.
    EXPECT_EQ(r.GetRenderState(RS_FOGEND), FloatBits(1.0f));
    EXPECT_EQ(r.GetSamplerState(7, SS_MAXMIP), FloatBits(16.0f));
    EXPECT_EQ(r.GetSamplerState(3, SS_MIPENABLE), 2u);
}

TEST_F(RenderState, WritesRenderStatesOneToThirtySeven)
{
    IBuffer buffer(0, BUFFER_GROW, 1);
    r.WriteRenderStates(&buffer);
    // State 0 is not written. State n therefore starts at byte (n - 1) x 4, and 37 states take 148
    // bytes.
    ASSERT_EQ(buffer.usedSize, 37 * 4);
    uint32_t first;
    std::memcpy(&first, buffer.data, 4);
    EXPECT_EQ(first, r.GetRenderState(1));
    uint32_t blend;
    std::memcpy(&blend, buffer.data + (12 - 1) * 4, 4);
    EXPECT_EQ(blend, 1u);
}

TEST_F(RenderState, PresetsAndFilters)
{
    struct Row {
        int32_t preset;
        uint32_t src, dst;
    } rows[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {9, 5, 6}};
    for (const Row& row : rows) {
        GR_SetBlendModePreset(row.preset);
        EXPECT_EQ(r.GetRenderState(RS_SRCBLEND), row.src);
        EXPECT_EQ(r.GetRenderState(RS_DESTBLEND), row.dst);
        EXPECT_EQ(r.GetRenderState(RS_SRCBLENDALPHA), row.src);
        EXPECT_EQ(r.GetRenderState(RS_DESTBLENDALPHA), row.dst);
    }
    GR_SetTextureFilterAllStages(true);
    EXPECT_TRUE(GR_GetTextureFilter());
    // Stage 7 is the last one, so this shows that the setting reached the end of the stages.
    EXPECT_EQ(r.GetSamplerState(7, SS_MINFILTER), 1u);
    GR_SetTextureFilterAllStages(false);
    EXPECT_FALSE(GR_GetTextureFilter());
}

TEST_F(RenderState, CacheTranslatesValuesForTheDevice)
{
    // Fog range: equal start and end give 1.0.
    r.SetRenderState(RS_FOGSTART, FloatBits(5.0f));
    r.SetRenderState(RS_FOGEND, FloatBits(5.0f));
    // The fill functions read the state cache, not the manager, so a new value has to be applied
    // before it can appear in the filled block.
    r.ApplyDirty();
    uint8_t vm[16];
    GR_StateCache_FillVertexMaterial(vm);
    float rcp;
    std::memcpy(&rcp, vm + 12, 4);
    EXPECT_EQ(rcp, 1.0f);
    r.SetRenderState(RS_FOGEND, FloatBits(9.0f));
    r.ApplyDirty();
    GR_StateCache_FillVertexMaterial(vm);
    std::memcpy(&rcp, vm + 12, 4);
    // The stored factor is 1 / (end - start), here 1 / (9 - 5) = 0.25. With equal ends that
    // division has no result, which is why 1.0 stands in above.
    EXPECT_EQ(rcp, 0.25f);
    // Pixel material: fog colour bytes / 255, alpha reference / 255.
    r.SetRenderState(RS_FOGCOLOR, 0x00FF80);
    r.SetRenderState(RS_ALPHAREF, 51);
    r.ApplyDirty();
    uint8_t pm[32];
    GR_StateCache_FillPixelMaterial(pm);
    float red, green, ref;
    std::memcpy(&red, pm + 4, 4);
    std::memcpy(&green, pm + 8, 4);
    std::memcpy(&ref, pm + 20, 4);
    EXPECT_EQ(red, 128.0f / 255.0f);
    EXPECT_EQ(green, 1.0f);
    EXPECT_EQ(ref, 51.0f / 255.0f);
    // Lights slot by slot: an enabled light in slot i of its kind's array;
    // every other slot direction (0, 1, 0), range 1, no colour.
    Light_Reset();
    GR_Light_SetDirectional(2, 0.0f, 0.0f, -1.0f, 0x0000FF);
    GR_Light_SetPoint(5, 10.0f, 20.0f, 30.0f, 64.0f, 0x00FF00);
    GR_Light_SetPoint(6, 1.0f, 1.0f, 1.0f, 8.0f, 0xFFFFFF); // defined, not enabled
    GR_Light_Enable(2, true);
    GR_Light_Enable(5, true);
    GR_Light_SetAmbient(0x204060);
    LightingConstantBuffer lights;
    GR_StateCache_FillLighting(lights);
    // The lights are global, so they are reset as soon as the buffer is filled. The checks below
    // read the buffer's own copy.
    Light_Reset();
    EXPECT_EQ(lights.ambientcol[0], 0x60 / 255.0f);
    EXPECT_EQ(lights.ambientcol[3], 1.0f);
    const auto expect = [](const LightingConstantBuffer::Light& l, std::array<float, 3> posdir, float range,
                           std::array<float, 4> colour, const char* where) {
        EXPECT_EQ((std::array<float, 3>{l.posdir[0], l.posdir[1], l.posdir[2]}), posdir) << where;
        EXPECT_EQ(l.range, range) << where;
        EXPECT_EQ((std::array<float, 4>{l.diffusecol[0], l.diffusecol[1], l.diffusecol[2], l.diffusecol[3]}), colour)
            << where;
    };
    expect(lights.m_dirlights[2], {0, 0, -1}, 0, {1, 0, 0, 1}, "directional 2");
    expect(lights.m_pointlights[5], {10, 20, 30}, 64, {0, 1, 0, 1}, "point 5");
    // Point light 6 was defined but not enabled, so this loop expects its slot to look like an
    // unused one.
    for (int i = 0; i < 8; ++i) {
        if (i != 2) expect(lights.m_dirlights[i], {0, 1, 0}, 1, {0, 0, 0, 0}, "an unused directional slot");
        if (i != 5) expect(lights.m_pointlights[i], {0, 1, 0}, 1, {0, 0, 0, 0}, "an unused point slot");
    }
}

TEST_F(RenderState, UnusualBlendValuesDrawWithAdditionAndZero)
{
    ASSERT_TRUE(GR_BeginFrame());
    // The clear gives the destination a known colour that differs from the quad's. If any of it
    // were blended in, the pixel would not equal 0x102030.
    GR_Clear(0xFF204060u, 1.0f, 0, 1);
    r.SetRenderState(RS_BLENDOP, 7);   // unknown operation: add
    r.SetRenderState(RS_DESTBLEND, 12); // unknown factor: zero
    r.SetRenderState(RS_SRCBLEND, 2);
    // The four corners form a strip of two triangles covering the square from 0 to 64, so the
    // pixel at (10, 10) lies inside it.
    V16* v = static_cast<V16*>(GR_VertexBatch_Reserve(PR_TRIANGLESTRIP, nullptr, VF_POSITION_COLOUR, 4));
    v[0] = V16{0, 0, 0, 0xFF102030u};
    v[1] = V16{64, 0, 0, 0xFF102030u};
    v[2] = V16{0, 64, 0, 0xFF102030u};
    v[3] = V16{64, 64, 0, 0xFF102030u};
    EXPECT_EQ(FramePixel(10, 10) & 0xFFFFFF, 0x102030u); // source x 1 + destination x 0
    r.SetRenderState(RS_BLENDOP, 0);
    GR_EndFrame(false);
}

TEST_F(RenderState, ASamplerOfAnEmptyStageWaitsForItsTexture)
{
    r.ApplyAll();
    // Two layers track changes: ApplyAll settles the manager, and this call settles the cache
    // behind it. Both must be settled before a single sampler bit can be observed.
    GR_StateManager_Apply(true);
    ASSERT_EQ(g_StateCache.dirty & kStateAllSamplers, 0u);
    GR_SetTexture(3, nullptr);
    r.SetSamplerState(3, SS_ADDRESSU, 0);
    r.ApplyDirty();
    // Each stage has its own bit, kStateSampler0 shifted by the stage number. While stage 3 has no
    // texture, the changed address mode does not raise it.
    EXPECT_EQ(g_StateCache.dirty & (kStateSampler0 << 3), 0u);
    GRTexture* t = GR_Texture_Create(2, 2, 0, 0, 6);
    GR_SetTexture(3, t);
    // Binding a texture raises the bit, so the address mode set earlier is not lost.
    EXPECT_NE(g_StateCache.dirty & (kStateSampler0 << 3), 0u);
    GR_SetTexture(3, nullptr);
    GR_Texture_Release(t);
}

TEST_F(RenderState, AScriptShaderLeavesTheConstantGroupsDirty)
{
    // The fog colour is part of the pixel material, so changing it marks that constant group dirty
    // in the cache.
    r.SetRenderState(RS_FOGCOLOR, 0x123456);
    r.ApplyDirty();
    // Passing false leaves the group pending instead of dropping it, so the later call with true
    // still finds the change and clears every bit.
    GR_StateManager_Apply(false);
    EXPECT_NE(g_StateCache.dirty & kStatePixelMaterial, 0u);
    GR_StateManager_Apply(true);
    EXPECT_EQ(g_StateCache.dirty, 0u);
}

} // namespace

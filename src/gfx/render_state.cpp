/*
 * Records the wanted GPU state and forwards only what changed. The setters store a value, compare
 * it with the one last recorded as applied and keep a dirty bit, from which Refresh derives the
 * summary. ApplyDirty walks those bits, calls the device state cache and updates the applied
 * copies. PushState and PopState save and restore the record, with restored values going back
 * through the same setters so that the bits stay right. The free functions at the end are
 * shorthands on the global manager.
 */
#include "gfx/render_state.h"

#include <cstring>

#include "core/ibuffer.h"
#include "core/value.h"
#include "gfx/state_cache.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "platform/console.h"

RenderStateManager g_RenderStateManager;

// Copies the bits rather than converting the number: 1.0f gives 0x3F800000. memcpy avoids the
// undefined behaviour of a pointer cast.
uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float BitsFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

namespace {

// Position is the render-state index, so the order must match RenderStateIndex. Reset reads
// entries 1 to 35 only.
constexpr uint32_t kRenderDefaults[kRenderStates] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, 0 /* 0.0f */, 0x3F800000 /* 1.0f */, 0,
    0, 0, 0, 3, 15, 0, 1, 1, 1, 8, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 5, 6, 0, 0,
};
// One stage's worth of values, in SamplerStateIndex order; Reset repeats them for every stage.
constexpr uint32_t kSamplerDefaults[kSamplerStates] = {
    1, 1, 1, 1, 1, 0 /* 0.0f */, 0x41800000 /* 16.0f */, 0 /* 0.0f */, 16, 2,
};
constexpr int kSamplerCount = kSamplerStages * kSamplerStates;

} // namespace

void RenderStateManager::Refresh()
{
    // Bit 0 is shared by render state 0 and all samplers, so the summary tells whether something
    // is pending, not what.
    summary_ = renderDirty_ | ((samplerDirty_[0] | samplerDirty_[1]) ? 1u : 0u);
}

void RenderStateManager::SetSamplerBit(int32_t bit, bool on)
{
    // The 80 sampler bits span two words: stage 6, index 5 is bit 65, which is bit 1 of word 1.
    const uint64_t mask = uint64_t(1) << (bit & 63);
    if (on) samplerDirty_[bit >> 6] |= mask;
    else samplerDirty_[bit >> 6] &= ~mask;
}

void RenderStateManager::SetRenderState(int32_t index, uint32_t value)
{
    if (index < 0 || index >= kRenderStates || render_[index] == value) return;
    render_[index] = value;
    const uint64_t bit = uint64_t(1) << index;
    // Setting a state back to its applied value clears the bit, so a change from A to B and back
    // to A before a draw causes no device call.
    if (value != appliedRender_[index]) renderDirty_ |= bit;
    else renderDirty_ &= ~bit;
    Refresh();
}

uint32_t RenderStateManager::GetRenderState(int32_t index) const
{
    return (index >= 0 && index < kRenderStates) ? render_[index] : 0;
}

void RenderStateManager::SetSamplerState(int32_t stage, int32_t index, uint32_t value)
{
    if (stage < 0 || stage >= kSamplerStages || index < 0 || index >= kSamplerStates) return;
    const int32_t bit = stage * kSamplerStates + index;
    if (sampler_[bit] == value) return;
    sampler_[bit] = value;
    SetSamplerBit(bit, value != appliedSampler_[bit]);
    Refresh();
}

uint32_t RenderStateManager::GetSamplerState(int32_t stage, int32_t index) const
{
    if (stage < 0 || stage >= kSamplerStages || index < 0 || index >= kSamplerStates) return 0;
    return sampler_[stage * kSamplerStates + index];
}

// Reads the applied copy, which lags behind GetSamplerState while a change is pending.
uint32_t RenderStateManager::GetAppliedSamplerState(int32_t stage, int32_t index) const
{
    if (stage < 0 || stage >= kSamplerStages || index < 0 || index >= kSamplerStates) return 0;
    return appliedSampler_[stage * kSamplerStates + index];
}

void RenderStateManager::SetStageTexture(int32_t stage, GRTexture* texture)
{
    // Only records the pointer: no dirty bit is set and no ownership is taken.
    if (stage >= 0 && stage < kSamplerStages) stageTextures_[stage] = texture;
}

GRTexture* RenderStateManager::GetStageTexture(int32_t stage) const
{
    return (stage >= 0 && stage < kSamplerStages) ? stageTextures_[stage] : nullptr;
}

void RenderStateManager::ForgetTexture(const GRTexture* texture)
{
    if (texture == nullptr) return;
    for (GRTexture*& t : stageTextures_)
        if (t == texture) t = nullptr;
    for (int32_t e = 0; e < depth_ && e < kStateStackSize; ++e)
        for (GRTexture*& t : stack_[e].textures)
            if (t == texture) t = nullptr;
}

void RenderStateManager::PushState()
{
    StackEntry& e = stack_[depth_];
    std::memcpy(e.render, render_, sizeof render_);
    std::memcpy(e.sampler, sampler_, sizeof sampler_);
    std::memcpy(e.textures, stageTextures_, sizeof stageTextures_);
    // At depth 31 the entry is still written but the depth stays, which keeps stack_[depth_]
    // inside the 32 entries.
    if (depth_ > kStateStackSize - 2) g_DebugConsole.Output("GPU state stack has run out of space\n");
    else ++depth_;
}

void RenderStateManager::PopState(bool restoreTextures)
{
    if (depth_ < 1) {
        g_DebugConsole.Output("Attempting to drop below bottom of GPU state stack\n");
        depth_ = 0;
    } else {
        --depth_;
    }
    const StackEntry& e = stack_[depth_];
    // Going through the setters marks just the values that differ from the applied ones; nothing
    // reaches the device here.
    for (int32_t i = 0; i < kRenderStates; ++i)
        if (e.render[i] != render_[i]) SetRenderState(i, e.render[i]);
    for (int32_t b = 0; b < kSamplerCount; ++b)
        if (e.sampler[b] != sampler_[b]) SetSamplerState(b / kSamplerStates, b % kSamplerStates, e.sampler[b]);
    // Without this flag the current stage textures stay as they are.
    if (restoreTextures) {
        GR_VertexBatch_Flush();
        GRTexture* saved[kSamplerStages];
        // Copied out so that the loop does not depend on the stack slot staying unchanged during
        // the GR_SetTexture calls.
        std::memcpy(saved, e.textures, sizeof saved);
        for (int32_t s = 0; s < kSamplerStages; ++s) GR_SetTexture(s, saved[s]);
    }
}

// Reads the newest saved entry without popping it. The result 0 can be a real value, an empty
// stack or a bad index, and only the empty stack is logged.
uint32_t RenderStateManager::PeekPrevState(int32_t index) const
{
    if (depth_ < 1) {
        g_DebugConsole.Output("RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
        return 0;
    }
    if (index < 0 || index >= kRenderStates) return 0;
    return stack_[depth_ - 1].render[index];
}

void RenderStateManager::ApplyDirty()
{
    if (renderDirty_) {
        for (int32_t i = 0; i < kRenderStates; ++i) {
            if (!(renderDirty_ & (uint64_t(1) << i))) continue;
            GR_SetD3DRenderState(i, render_[i]);
            appliedRender_[i] = render_[i];
        }
        // The whole mask is cleared after the loop, so the calls above must not set states on this
        // manager: their bits would be lost.
        renderDirty_ = 0;
    }
    if (samplerDirty_[0] | samplerDirty_[1]) {
        for (int32_t b = 0; b < kSamplerCount; ++b) {
            if (!(samplerDirty_[b >> 6] & (uint64_t(1) << (b & 63)))) continue;
            GR_SetD3DSamplerState(b / kSamplerStates, b % kSamplerStates, sampler_[b]);
            appliedSampler_[b] = sampler_[b];
        }
        samplerDirty_[0] = samplerDirty_[1] = 0;
    }
    summary_ = 0;
}

void RenderStateManager::ApplyAll()
{
    // Sets the low 38 bits, one per render state; the shift needs kRenderStates below 64.
    renderDirty_ = (uint64_t(1) << kRenderStates) - 1;
    samplerDirty_[0] = ~uint64_t(0);
    // The second word covers the remaining 80 - 64 = 16 samplers, giving 0xFFFF. Refresh is not
    // needed, as ApplyDirty tests the masks and zeroes the summary itself.
    samplerDirty_[1] = (uint64_t(1) << (kSamplerCount - 64)) - 1;
    ApplyDirty();
}

// Loads the defaults and marks everything dirty, so the next ApplyDirty hands over every state.
// The saved stack and its depth are untouched.
void RenderStateManager::Reset()
{
    renderDirty_ = (uint64_t(1) << kRenderStates) - 1;
    samplerDirty_[0] = ~uint64_t(0);
    samplerDirty_[1] = (uint64_t(1) << (kSamplerCount - 64)) - 1;
    for (int32_t i = 1; i <= 35; ++i) render_[i] = appliedRender_[i] = kRenderDefaults[i];
    // These three have no default applied: they return to their last applied value, which drops a
    // pending change.
    for (int32_t i : {0, 36, 37}) render_[i] = appliedRender_[i];
    for (int32_t b = 0; b < kSamplerCount; ++b) sampler_[b] = appliedSampler_[b] = kSamplerDefaults[b % kSamplerStates];
    for (GRTexture*& t : stageTextures_) t = nullptr;
    Refresh();
}

void RenderStateManager::WriteRenderStates(IBuffer* buffer) const
{
    if (buffer == nullptr) return;
    for (int32_t i = 1; i < kRenderStates; ++i) {
        RValue v;
        v.kind = RV_NUMBER;
        v.flags = 0;
        // A double holds every 32-bit value exactly. Float states go out as their bit pattern, so
        // 1.0f is written as 1065353216.
        v.val = double(render_[i]);
        buffer->Write(DT_U32, &v);
    }
}

void GR_SetBlendModePreset(int32_t preset)
{
    // Starting values serve preset 0 and unknown presets; they equal the blend entries in
    // kRenderDefaults.
    uint32_t src = 5, dst = 6;
    switch (preset) {
    case 1: dst = 2; break;
    case 2: dst = 4; break;
    case 3: src = 1, dst = 4; break;
    default: break;
    }
    g_RenderStateManager.SetRenderState(RS_SRCBLEND, src);
    g_RenderStateManager.SetRenderState(RS_DESTBLEND, dst);
    // Alpha gets the same factors as colour, so a preset also overwrites separately chosen alpha
    // factors.
    g_RenderStateManager.SetRenderState(RS_SRCBLENDALPHA, src);
    g_RenderStateManager.SetRenderState(RS_DESTBLENDALPHA, dst);
}

void GR_SetLighting(uint8_t on) { g_RenderStateManager.SetRenderState(RS_LIGHTING, on); }

// Changes magnification and minification on all stages; the mip filter keeps its value.
void GR_SetTextureFilterAllStages(bool linear)
{
    for (int32_t s = 0; s < kSamplerStages; ++s) {
        g_RenderStateManager.SetSamplerState(s, SS_MAGFILTER, linear ? 1 : 0);
        g_RenderStateManager.SetSamplerState(s, SS_MINFILTER, linear ? 1 : 0);
    }
}

// Looks at stage 0 magnification alone, so a filter set differently on another stage does not
// show.
bool GR_GetTextureFilter() { return g_RenderStateManager.GetSamplerState(0, SS_MAGFILTER) == 1; }

// The render-state record: the one place every part of the runtime sets GPU
// state (38 render states, 10 sampler states for each of 8 stages, and the
// texture of each stage), with a 32-entry stack of saved states. Values that
// differ from what was last handed to the device state cache carry a dirty
// bit; the vertex batch hands only those over, just before it draws.
//
// Invariants:
// - A dirty bit is set whenever the current value differs from the applied
//   one (a set bit with equal values only after Reset or inside ApplyAll).
// - summary == render dirty mask | (any sampler bit ? 1 : 0); zero means
//   nothing to apply.
// - All values are 32-bit words; float states hold IEEE single bits.
// - Main thread only.
#pragma once

#include <cstdint>

struct GRTexture;
class IBuffer;

constexpr int kRenderStates = 38;
constexpr int kSamplerStages = 8;
constexpr int kSamplerStates = 10;
constexpr int kStateStackSize = 32;

// Render-state indices that have names or meanings of their own.
enum RenderStateIndex : int32_t {
    RS_ZTESTENABLE = 1,
    RS_FILLMODE = 2,
    RS_ZWRITEENABLE = 4,
    RS_ALPHATESTENABLE = 5,
    RS_SRCBLEND = 6,
    RS_DESTBLEND = 7,
    RS_CULLMODE = 8,
    RS_ZFUNC = 9,
    RS_ALPHAREF = 10,
    RS_ALPHAFUNC = 11,
    RS_ALPHABLENDENABLE = 12,
    RS_FOGENABLE = 13,
    RS_FOGCOLOR = 15,
    RS_FOGSTART = 17,
    RS_FOGEND = 18,
    RS_LIGHTING = 21,
    RS_COLORWRITEENABLE = 24,
    RS_STENCILENABLE = 25,
    RS_STENCILFAIL = 26,
    RS_STENCILZFAIL = 27,
    RS_STENCILPASS = 28,
    RS_STENCILFUNC = 29,
    RS_STENCILREF = 30,
    RS_STENCILMASK = 31,
    RS_STENCILWRITEMASK = 32,
    RS_SEPARATEALPHABLENDENABLE = 33,
    RS_SRCBLENDALPHA = 34,
    RS_DESTBLENDALPHA = 35,
    RS_BLENDOP = 36,
    RS_BLENDOPALPHA = 37,
};
enum SamplerStateIndex : int32_t {
    SS_MAGFILTER = 0,
    SS_MINFILTER = 1,
    SS_ADDRESSU = 2,
    SS_ADDRESSV = 3,
    SS_MIPFILTER = 4,
    SS_MINMIP = 5,
    SS_MAXMIP = 6,
    SS_MIPBIAS = 7,
    SS_MAXANISOTROPY = 8,
    SS_MIPENABLE = 9,
};

uint32_t FloatBits(float f);
float BitsFloat(uint32_t bits);

class RenderStateManager {
public:
    struct StackEntry {
        uint32_t render[kRenderStates];
        uint32_t sampler[kSamplerStages * kSamplerStates];
        GRTexture* textures[kSamplerStages];
    };

    void SetRenderState(int32_t index, uint32_t value);
    uint32_t GetRenderState(int32_t index) const;
    void SetSamplerState(int32_t stage, int32_t index, uint32_t value);
    uint32_t GetSamplerState(int32_t stage, int32_t index) const;
    uint32_t GetAppliedSamplerState(int32_t stage, int32_t index) const;
    void SetStageTexture(int32_t stage, GRTexture* texture);
    GRTexture* GetStageTexture(int32_t stage) const;
    // Clears every reference to the texture, stack entries below the depth included.
    void ForgetTexture(const GRTexture* texture);
    void PushState();
    void PopState(bool restoreTextures);
    // Empties the stack (the device's start-up): a later run starts at the bottom.
    void ResetStack() { depth_ = 0; }
    uint32_t PeekPrevState(int32_t index) const;
    void ApplyDirty();
    void ApplyAll();
    void Reset();
    // Render states 1..37 as 37 little-endian 32-bit words at the buffer's position.
    void WriteRenderStates(IBuffer* buffer) const;

    uint64_t Summary() const { return summary_; }
    uint64_t RenderDirty() const { return renderDirty_; }
    uint64_t SamplerDirty(int word) const { return samplerDirty_[word & 1]; }
    int32_t StackDepth() const { return depth_; }

private:
    void Refresh();
    void SetSamplerBit(int32_t bit, bool on);

    uint64_t renderDirty_ = 0;
    uint64_t samplerDirty_[2] = {0, 0};
    uint32_t appliedRender_[kRenderStates] = {};
    uint32_t appliedSampler_[kSamplerStages * kSamplerStates] = {};
    GRTexture* stageTextures_[kSamplerStages] = {};
    uint32_t render_[kRenderStates] = {};
    uint32_t sampler_[kSamplerStages * kSamplerStates] = {};
    uint64_t summary_ = 0;
    StackEntry stack_[kStateStackSize] = {};
    int32_t depth_ = 0;
};

extern RenderStateManager g_RenderStateManager;

// Blend presets: 0 (and any other value) normal, 1 additive, 2 subtractive-ish, 3 max-style.
void GR_SetBlendModePreset(int32_t preset);
void GR_SetLighting(uint8_t on);
void GR_SetTextureFilterAllStages(bool linear);
bool GR_GetTextureFilter();

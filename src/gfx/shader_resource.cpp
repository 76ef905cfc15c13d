/*
 * Holds the shader resources made from the shader chunk and tracks two of them: the one requested
 * and the one in effect. Setting a shader only records the request; applying it flushes the batch,
 * switches, and fills the built-in uniforms from the current matrices, lights, fog and alpha test.
 * Uniform writes go to the program of the shader in effect, so a pending request has to be applied
 * before them. Preparing a draw uploads the constants and hands out the device shaders and the
 * input layout. Suspending and resuming change what is in effect but not the request.
 */
#include "gfx/shader_resource.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/error.h"
#include "core/value.h"
#include "gfx/light_table.h"
#include "gfx/render_state.h"
#include "gfx/shader_program.h"
#include "gfx/state_cache.h"
#include "gfx/vertex_batch.h"
#include "platform/console.h"
#include "runner/shader_chunk.h"

namespace {

// Indexed by the kHv constants, so both must keep the same order. The first name is looked up as a
// sampler, the others as uniforms.
const char* const kBuiltinNames[kShaderBuiltinCount] = {
    "hv_BaseTexture", "hv_Matrices",      "hv_Lights_Direction", "hv_Lights_PosRange", "hv_Lights_Colour",
    "hv_AmbientColour", "hv_LightingEnabled", "hv_VS_FogEnabled", "hv_PS_FogEnabled",   "hv_FogStart",
    "hv_RcpFogRange",  "hv_FogColour",     "hv_AlphaTestEnabled", "hv_AlphaRefValue"};

struct ShaderState {
    std::vector<std::unique_ptr<ShaderResource>> table;
    // Both pointers refer to resources owned by the table and have to be cleared whenever it is
    // emptied.
    ShaderResource* requested = nullptr;
    ShaderResource* inEffect = nullptr;
    bool changePending = false;
    int32_t baseStage = 0;
    // The error context of the last raised shader error.
    std::string errorName = "<undefined>";
    bool errorPixel = false;
};

ShaderState& ShaderStateOf()
{
    static ShaderState state;
    return state;
}

ShaderProgram* InEffectProgram()
{
    const ShaderResource* s = ShaderStateOf().inEffect;
    // A resource whose program could not be made holds -1, and the lookup then gives null.
    return s ? ShaderProgram_Get(s->program) : nullptr;
}

// Keeps the low 32 bits of the 64-bit integer, so values in the unsigned range keep their bit
// pattern: 4294967295 becomes -1.
int32_t UniformInt(double v) { return int32_t(uint32_t(uint64_t(RValue_TruncToInt64(v)) & 0xFFFFFFFFu)); }

bool WriteUniformInEffect(int32_t handle, const void* bytes, uint32_t n)
{
    ShaderProgram* p = InEffectProgram();
    // A missing built-in uniform has the handle -1 and is dropped here, so callers can write
    // without testing each one.
    if (handle < 0 || p == nullptr || size_t(handle) >= p->uniforms.size()) return false;
    return p->SetUniformData(handle, bytes, n, ShaderStateOf().inEffect->kind);
}

bool SetUniformInts(int32_t handle, int32_t count, double x, double y, double z, double w)
{
    if (count < 1) return false;
    // All four values are converted, but only the first count of them are sent.
    const int32_t v[4] = {UniformInt(x), UniformInt(y), UniformInt(z), UniformInt(w)};
    return WriteUniformInEffect(handle, v, uint32_t(4 * std::min(count, 4)));
}

// Whether a value count fits the uniform's declared size; reports the builtin's text when not.
// The bytes of count values of a size; far past any uniform's size it is
// capped (the write stops at the uniform's end anyway).
uint32_t UniformBytes(int32_t count, uint32_t size)
{
    // The product is made in 64 bits: 1073741824 values of 4 bytes would wrap to 0 in 32 bits.
    return uint32_t(std::min<int64_t>(int64_t(count) * size, int64_t(1) << 30));
}

bool UniformArrayFits(int32_t handle, int32_t count, const char* message)
{
    const ShaderProgram* p = InEffectProgram();
    if (handle < 0 || p == nullptr || size_t(handle) >= p->uniforms.size()) return false;
    const ShaderUniform& u = p->uniforms[size_t(handle)];
    // The number of values the uniform holds: an array of five three-column vectors takes 1 * 3 *
    // 5 = 15. A uniform that is no array has 0 elements and is counted as one.
    const uint64_t declared = uint64_t(u.rows) * u.columns * std::max<uint32_t>(u.elements, 1);
    if (count < 0 || uint64_t(count) > declared) {
        Runtime_ReportError("%s", message);
        return count >= 0; // errors suppressed: the write below stays inside the uniform
    }
    return true;
}

// The built-in uniforms of the shader in effect, each skipped when missing.
void UploadBuiltinUniforms()
{
    const ShaderResource* s = ShaderStateOf().inEffect;
    if (s == nullptr || InEffectProgram() == nullptr) return;
    const int32_t* h = s->builtins;
    // The five matrices go up as one block of 5 * 64 = 320 bytes, in the order of their matrix
    // indices.
    float matrices[5][16];
    for (int32_t i = 0; i < 5; ++i) GR_Matrix_Get(i, matrices[i]);
    WriteUniformInEffect(h[kHvMatrices], matrices, sizeof matrices);

    const LightTable& t = LightTable_Get();
    float direction[8][4], posRange[8][4];
    for (int l = 0; l < 8; ++l) {
        for (int k = 0; k < 4; ++k) {
            direction[l][k] = t.directions[l][k];
            posRange[l][k] = t.positions[l][k];
        }
        // A light whose enabled value is 0 gets 0 in the fourth component of both arrays; its
        // other components are sent unchanged.
        direction[l][3] *= t.enabled[l];
        posRange[l][3] *= t.enabled[l];
    }
    WriteUniformInEffect(h[kHvLightsDirection], direction, sizeof direction);
    WriteUniformInEffect(h[kHvLightsColour], t.colours, sizeof t.colours);
    WriteUniformInEffect(h[kHvLightsPosRange], posRange, sizeof posRange);
    float ambient[4];
    // The lowest byte becomes the first component: 0x00FF8040 gives about 0.251, 0.502, 1 and 0.
    for (int k = 0; k < 4; ++k) ambient[k] = float((t.ambient >> (8 * k)) & 0xFF) / 255.0f;
    WriteUniformInEffect(h[kHvAmbientColour], ambient, sizeof ambient);
    Shader_SetBuiltinUniformI(h[kHvLightingEnabled], 1, t.lightingEnabled, 0, 0, 0);

    const RenderStateManager& r = g_RenderStateManager;
    const int fog = r.GetRenderState(RS_FOGENABLE) != 0;
    Shader_SetBuiltinUniformI(h[kHvVSFogEnabled], 1, fog, 0, 0, 0);
    Shader_SetBuiltinUniformI(h[kHvPSFogEnabled], 1, fog, 0, 0, 0);
    // Render states are stored as 32-bit words, so the fog distances are taken back from their bit
    // patterns and not converted as integers.
    const float start = BitsFloat(r.GetRenderState(RS_FOGSTART));
    const float range = BitsFloat(r.GetRenderState(RS_FOGEND)) - start;
    // Fog from 100 to 300 gives 1 / 200 = 0.005. An empty or reversed range gives 1 and avoids a
    // division by zero.
    const float rcp = range > 0.0f ? 1.0f / range : 1.0f;
    WriteUniformInEffect(h[kHvFogStart], &start, 4);
    WriteUniformInEffect(h[kHvRcpFogRange], &rcp, 4);
    const uint32_t fogColour = r.GetRenderState(RS_FOGCOLOR);
    float colour[4];
    for (int k = 0; k < 4; ++k) colour[k] = float((fogColour >> (8 * k)) & 0xFF) * (1.0f / 255.0f);
    WriteUniformInEffect(h[kHvFogColour], colour, sizeof colour);
    Shader_SetBuiltinUniformI(h[kHvAlphaTestEnabled], 1, r.GetRenderState(RS_ALPHATESTENABLE), 0, 0, 0);
    // The reference is scaled from a byte range, so 128 becomes about 0.502.
    const float alphaRef = float(r.GetRenderState(RS_ALPHAREF)) / 255.0f;
    WriteUniformInEffect(h[kHvAlphaRefValue], &alphaRef, 4);
}

} // namespace

// -1 means that the shader does not declare the built-in, and it holds until the program has been
// made and searched.
ShaderResource::ShaderResource() { std::fill(std::begin(builtins), std::end(builtins), -1); }

// ---- the table ------------------------------------------------------------------------------

void Shader_Load()
{
    // Drops the old table together with the pointers into it before the new one is filled.
    Shader_Free();
    ShaderState& s = ShaderStateOf();
    const int32_t count = ShaderChunk_Count();
    s.table.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const ShaderChunkEntry* e = ShaderChunk_Entry(i);
        // The slot stays null, so the indices of the later shaders still agree with the chunk.
        if (e == nullptr) continue;
        auto r = std::make_unique<ShaderResource>();
        r->name = e->name;
        r->kind = e->kind;
        std::copy(std::begin(e->programs), std::end(e->programs), r->programs);
        std::copy(std::begin(e->extension), std::end(e->extension), r->extension);
        std::copy(std::begin(e->extensionSize), std::end(e->extensionSize), r->extensionSize);
        r->attributes = e->attributes;
        r->index = i;
        // Taken before the move, which leaves r empty. The resource itself stays where it is.
        ShaderResource* shader = r.get();
        s.table[size_t(i)] = std::move(r);
        // Failure without a recorded error means that the entry had neither programs nor a compile
        // error. The shader stays in the table, marked as failed, so its name and index still
        // work.
        if (!ShaderResource_InitDevice(shader, *e) && !shader->hasError) {
            g_DebugConsole.Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                                  shader->name.c_str());
            shader->hasError = true;
            shader->errorText = "Invalid shader";
        }
    }
}

void Shader_Free()
{
    ShaderState& s = ShaderStateOf();
    s.table.clear();
    // The resources are gone at this point, so a pointer kept here would dangle. The programs they
    // used stay in the program table.
    s.requested = s.inEffect = nullptr;
    s.changePending = false;
    s.baseStage = 0;
}

int32_t Shader_Count() { return int32_t(ShaderStateOf().table.size()); }

ShaderResource* Shader_FromIndex(int32_t index)
{
    if (index < 0 || index >= Shader_Count()) return nullptr;
    return ShaderStateOf().table[size_t(index)].get();
}

bool Shader_IndexValid(int32_t index) { return Shader_FromIndex(index) != nullptr; }

int32_t Shader_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (const auto& r : ShaderStateOf().table)
        if (r && r->name == name) return r->index;
    return -1;
}

const char* Shader_GetName(int32_t index)
{
    const ShaderResource* r = Shader_FromIndex(index);
    // The text belongs to the resource, so the pointer is good only until the table is freed or
    // loaded again.
    return r ? r->name.c_str() : "<undefined>";
}

void Shader_GetIds(std::vector<int32_t>& out)
{
    // Appends to the caller's list without clearing it, and leaves out empty slots.
    for (const auto& r : ShaderStateOf().table)
        if (r) out.push_back(r->index);
}

bool ShaderResource_CreateProgram(ShaderResource* shader, const ShaderChunkEntry& entry)
{
    shader->program = -1;
    // Compiled programs take precedence: a compile error in the entry is looked at only when there
    // are none.
    if (entry.hasPrograms) {
        const int32_t index = ShaderProgram_Create(entry.vertex, entry.pixel);
        if (index >= 0) {
            shader->program = index;
            return true;
        }
        shader->hasError = true;
        // Creation returns -1 for the vertex shader and -2 for the pixel shader; these become
        // error stages 0 and 1.
        shader->errorStage = index == -1 ? 0 : 1;
        shader->errorText = index == -1 ? "Vertex shader not compatible with this device"
                                        : "Pixel shader not compatible with this device";
        return false;
    }
    if (entry.hasCompileError) {
        shader->hasError = true;
        shader->errorStage = entry.errorStage;
        shader->errorText = entry.compileError;
    }
    return false;
}

bool ShaderResource_InitDevice(ShaderResource* shader, const ShaderChunkEntry& entry)
{
    if (!ShaderResource_CreateProgram(shader, entry)) return false;
    const ShaderProgram* p = ShaderProgram_Get(shader->program);
    // The base texture is a sampler, so this entry holds a texture stage, while those filled by
    // the loop hold uniform handles. Names the program lacks give -1.
    shader->builtins[kHvBaseTexture] = p->FindSampler(kBuiltinNames[kHvBaseTexture]);
    for (int32_t i = kHvMatrices; i < kShaderBuiltinCount; ++i) shader->builtins[i] = p->FindUniform(kBuiltinNames[i]);
    return true;
}

void Shader_RaiseError(const ShaderResource* shader)
{
    if (shader == nullptr || !shader->hasError) return;
    // The context is stored before the report, so the two context getters already describe this
    // shader while the error is being raised.
    ShaderStateOf().errorName = shader->name;
    ShaderStateOf().errorPixel = shader->errorStage == 1;
    Runtime_ReportError("%s", shader->errorText.c_str());
}

const char* Shader_ErrorContextName() { return ShaderStateOf().errorName.c_str(); }
bool Shader_ErrorContextIsPixel() { return ShaderStateOf().errorPixel; }

// ---- the shader in effect ---------------------------------------------------------------------

void Shader_Set(ShaderResource* shader)
{
    ShaderState& s = ShaderStateOf();
    if (shader == s.requested) return;
    s.requested = shader;
    // Compared with the shader in effect, not with the former request. With A in effect, asking
    // for B and then for A again ends with nothing pending.
    s.changePending = shader != s.inEffect;
}

void Shader_Apply()
{
    // Vertices already queued belong to the old shader and must be drawn before the switch.
    GR_VertexBatch_Flush();
    ShaderState& s = ShaderStateOf();
    s.inEffect = s.requested;
    s.changePending = false;
    // A shader with an error is put in effect all the same. If it has no program, its uniform
    // writes are refused and its draws get an empty setup.
    if (s.inEffect && s.inEffect->hasError) Shader_RaiseError(s.inEffect);
    if (s.inEffect == nullptr) {
        s.baseStage = 0;
        return;
    }
    // This is -1 when the shader has no sampler for the base texture. Without a shader in effect
    // the stage is 0.
    s.baseStage = s.inEffect->builtins[kHvBaseTexture];
    // Comes after the switch, because the writes find their program through the shader in effect.
    UploadBuiltinUniforms();
}

ShaderResource* Shader_Requested() { return ShaderStateOf().requested; }
ShaderResource* Shader_InEffect() { return ShaderStateOf().inEffect; }
bool Shader_ChangePending() { return ShaderStateOf().changePending; }
int32_t Shader_BaseTextureStage() { return ShaderStateOf().baseStage; }
void Shader_ResetBaseTextureStage() { ShaderStateOf().baseStage = 0; }

void Shader_ApplyPending()
{
    // Flushed even when no change is pending, since callers go on to change uniforms that the
    // queued vertices still need as they are.
    GR_VertexBatch_Flush();
    if (ShaderStateOf().changePending) Shader_Apply();
}

// ---- uniforms ---------------------------------------------------------------------------------

int32_t Shader_GetUniformHandle(const ShaderResource* shader, const char* name)
{
    // Works for any shader in the table, in effect or not, as only its program's tables are read.
    const ShaderProgram* p = shader ? ShaderProgram_Get(shader->program) : nullptr;
    return p ? p->FindUniform(name) : -1;
}

int32_t Shader_GetSamplerIndex(const ShaderResource* shader, const char* name)
{
    const ShaderProgram* p = shader ? ShaderProgram_Get(shader->program) : nullptr;
    return p ? p->FindSampler(name) : -1;
}

bool Shader_SetUniformF(int32_t handle, int32_t count, double x, double y, double z, double w)
{
    if (count < 1) return false;
    const float v[4] = {float(x), float(y), float(z), float(w)};
    return WriteUniformInEffect(handle, v, uint32_t(4 * std::min(count, 4)));
}

bool Shader_SetUniformI(int32_t handle, int32_t count, double x, double y, double z, double w)
{
    return SetUniformInts(handle, count, x, y, z, w);
}

bool Shader_SetBuiltinUniformI(int32_t handle, int32_t count, double x, double y, double z, double w)
{
    return SetUniformInts(handle, count, x, y, z, w);
}

bool Shader_SetUniformFArray(int32_t handle, int32_t count, const float* values)
{
    // A count of 0 passes the check and writes nothing. A count too large is reported, and if the
    // report returns, the values that fit are still written.
    if (!UniformArrayFits(handle, count, "shader_set_uniform_f_array: Array too large for shader")) return false;
    return WriteUniformInEffect(handle, values, UniformBytes(count, 4));
}

bool Shader_SetUniformIArray(int32_t handle, int32_t count, const int32_t* values)
{
    if (!UniformArrayFits(handle, count, "shader_set_uniform_i_array: Array too large for shader")) return false;
    return WriteUniformInEffect(handle, values, UniformBytes(count, 4));
}

bool Shader_SetUniformMatrices(int32_t handle, int32_t count, const float* matrices)
{
    // Each matrix is 16 floats, or 64 bytes. Too many are not reported, and the write stops at the
    // end of the uniform.
    if (count < 0) return false;
    return WriteUniformInEffect(handle, matrices, UniformBytes(count, 64));
}

// ---- the draw's side --------------------------------------------------------------------------

bool Shader_PrepareDraw(uint32_t format, ShaderDrawSetup& setup)
{
    // False leaves setup as it was and tells the caller that no script shader is in effect. True
    // with hasProgram unset means that one is in effect but has nothing to draw with.
    if (ShaderStateOf().inEffect == nullptr) return false;
    // The shader's uniforms carry these values; the next built-in draw uploads them.
    GR_StateCache_MarkDirty(kStateConstants);
    ShaderProgram* p = InEffectProgram();
    setup = ShaderDrawSetup{};
    if (p == nullptr || !p->vertexShader || !p->pixelShader) return true;
    p->UploadConstants();
    setup.hasProgram = true;
    setup.vertexShader = p->vertexShader.get();
    setup.pixelShader = p->pixelShader.get();
    // May be null even though hasProgram is set, when the vertex format does not fit the shader's
    // inputs.
    setup.layout = p->GetInputLayout(format);
    return true;
}

void Shader_MatricesChanged()
{
    const ShaderResource* s = ShaderStateOf().inEffect;
    // Refreshes the matrices alone; the other built-ins keep the values they got when the shader
    // was applied or resumed.
    if (s == nullptr || s->builtins[kHvMatrices] < 0) return;
    float matrices[5][16];
    for (int32_t i = 0; i < 5; ++i) GR_Matrix_Get(i, matrices[i]);
    WriteUniformInEffect(s->builtins[kHvMatrices], matrices, sizeof matrices);
}

ShaderResource* Shader_Suspend()
{
    ShaderState& s = ShaderStateOf();
    ShaderResource* shader = s.inEffect;
    // With nothing in effect the result is null, and resuming null does nothing, so such pairs can
    // be nested. The request and its pending flag are left alone throughout.
    if (shader == nullptr) return nullptr;
    GR_VertexBatch_Flush();
    s.inEffect = nullptr;
    s.baseStage = 0;
    return shader;
}

void Shader_Resume(ShaderResource* shader)
{
    if (shader == nullptr) return;
    GR_VertexBatch_Flush();
    ShaderStateOf().inEffect = shader;
    ShaderStateOf().baseStage = shader->builtins[kHvBaseTexture];
    // Matrix changes made during the suspension reached no shader, so all the built-in uniforms
    // are filled again.
    UploadBuiltinUniforms();
}

// The shader table and the shader drawing uses. Shaders come from the SHDR
// chunk (one ShaderResource per entry, with its device program); scripts
// request one, and a request takes effect when applied: the batch is flushed,
// the built-in uniforms (matrices, lights, fog, alpha test) are uploaded to
// the new shader, and a shader whose program could not be made raises its
// error text. The vertex batch draws with the shader in effect, or with the
// built-in pairs when there is none.
//
// Invariants:
// - The table owns its records; requested and in-effect shaders are records
//   of the current table (a new table forgets both).
// - change pending == (requested != in effect), except between a request and
//   the apply that follows it.
// - The base-texture stage is 0 with no shader in effect, else the shader's
//   "hv_BaseTexture" stage (-1 when it has none: the batch binds nothing).
// - Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ShaderChunkEntry;
namespace gpu {
class VertexShader;
class PixelShader;
class InputLayout;
} // namespace gpu

// The built-in uniforms every shader is searched for, in their order.
enum ShaderBuiltinUniform : int32_t {
    kHvBaseTexture, // a sampler stage
    kHvMatrices,
    kHvLightsDirection,
    kHvLightsPosRange,
    kHvLightsColour,
    kHvAmbientColour,
    kHvLightingEnabled,
    kHvVSFogEnabled,
    kHvPSFogEnabled,
    kHvFogStart,
    kHvRcpFogRange,
    kHvFogColour,
    kHvAlphaTestEnabled,
    kHvAlphaRefValue,
    kShaderBuiltinCount
};

struct ShaderResource {
    int32_t index = -1;
    std::string name;
    uint32_t kind = 0;
    uint32_t programs[8] = {};   // file offsets as the entry gives them; the last two are this target's
    uint32_t extension[4] = {};  // carried, never read here
    uint32_t extensionSize[4] = {};
    bool hasError = false;
    std::string errorText;
    uint8_t errorStage = 0;      // 0 vertex, 1 pixel
    std::vector<std::string> attributes;
    int32_t program = -1;        // device program index
    int32_t builtins[kShaderBuiltinCount];
    ShaderResource();
};

// Replaces the table with the shaders of the SHDR chunk just read.
void Shader_Load();
// Empties the table and forgets the requested and in-effect shaders.
void Shader_Free();
int32_t Shader_Count();
ShaderResource* Shader_FromIndex(int32_t index);
bool Shader_IndexValid(int32_t index);
int32_t Shader_FindByName(const char* name);
const char* Shader_GetName(int32_t index);
void Shader_GetIds(std::vector<int32_t>& out);

// Makes the device program from the entry's records and looks up the
// built-in handles; false (with the error text set when there is one) when
// no program exists.
bool ShaderResource_InitDevice(ShaderResource* shader, const ShaderChunkEntry& entry);
bool ShaderResource_CreateProgram(ShaderResource* shader, const ShaderChunkEntry& entry);
// Raises the shader's error text as a script error (with the shader and its
// stage as the error context); nothing for a shader without one.
void Shader_RaiseError(const ShaderResource* shader);
// The error context's shader name ("<undefined>" when none) and stage.
const char* Shader_ErrorContextName();
bool Shader_ErrorContextIsPixel();

void Shader_Set(ShaderResource* shader);
void Shader_Apply();
ShaderResource* Shader_Requested();
ShaderResource* Shader_InEffect();
bool Shader_ChangePending();
int32_t Shader_BaseTextureStage();
// The graphics start-up's: textures bind on stage 0 until a shader next takes effect.
void Shader_ResetBaseTextureStage();
// Flushes and applies a pending change (the uniform setters' first step).
void Shader_ApplyPending();

// Handles in a shader's program.
int32_t Shader_GetUniformHandle(const ShaderResource* shader, const char* name);
int32_t Shader_GetSamplerIndex(const ShaderResource* shader, const char* name);
// Uniform writes to the shader in effect; false (nothing written) for a
// negative handle, no shader in effect, no program or a handle past its uniforms.
bool Shader_SetUniformF(int32_t handle, int32_t count, double x, double y, double z, double w);
bool Shader_SetUniformI(int32_t handle, int32_t count, double x, double y, double z, double w);
bool Shader_SetBuiltinUniformI(int32_t handle, int32_t count, double x, double y, double z, double w);
bool Shader_SetUniformFArray(int32_t handle, int32_t count, const float* values);
bool Shader_SetUniformIArray(int32_t handle, int32_t count, const int32_t* values);
bool Shader_SetUniformMatrices(int32_t handle, int32_t count, const float* matrices);

// ---- the draw's side ----
// What a draw uses while a script shader is in effect.
struct ShaderDrawSetup {
    bool hasProgram = false; // false: the shader has no program (the draw uses pair C)
    gpu::VertexShader* vertexShader = nullptr;
    gpu::PixelShader* pixelShader = nullptr;
    gpu::InputLayout* layout = nullptr;
};
// False when no script shader is in effect. Otherwise uploads the program's
// constants, keeps the built-in constant groups dirty and fills setup.
bool Shader_PrepareDraw(uint32_t format, ShaderDrawSetup& setup);
// The matrices changed: the shader in effect receives all five.
void Shader_MatricesChanged();
// Takes the shader in effect out of drawing (answers it) and puts one back,
// with its built-in uniforms uploaded again (the clear draws with the
// built-in pairs in between).
ShaderResource* Shader_Suspend();
void Shader_Resume(ShaderResource* shader);

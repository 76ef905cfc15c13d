// Shader programs: the device side of a script shader. A program is made
// from the vertex and pixel compiled program records of a shader (parsed by
// the SHDR reader): the device's two shaders, one constant buffer per
// declared buffer with a CPU copy of its bytes, the uniform table (vertex
// constants first), the sampler table, the vertex inputs and a cache of input
// layouts per vertex format. Uniform writes go to the CPU copies; a buffer
// reaches the device before a draw only when it was written since.
//
// Invariants:
// - The program table only grows; an index names the same program for the
//   whole run. Device objects exist only while a device does.
// - A uniform's bytes lie inside its buffer's CPU copy (its size is cut to
//   the buffer when the record says more), and no write leaves them.
// - A uniform handle is a position in the uniform table.
// - Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/shader_chunk.h"

namespace gpu {
class VertexShader;
class PixelShader;
class Buffer;
class InputLayout;
} // namespace gpu

// The constant type code of a matrix.
constexpr uint32_t kShaderTypeMatrix = 5;
// The largest constant buffer the device offers (4096 registers).
constexpr uint32_t kShaderMaxBufferBytes = 65536;

struct ShaderConstantBuffer {
    uint32_t slot = 0;
    uint32_t size = 0;
    int32_t stage = 0; // 0 vertex, 1 pixel
    std::vector<uint8_t> data;
    std::shared_ptr<gpu::Buffer> device;
    bool dirty = true;
};

struct ShaderUniform {
    std::string name;
    uint32_t buffer;  // into the program's buffers (pixel constants come after the vertex buffers)
    uint32_t offset;
    uint32_t size;    // cut to the buffer
    uint32_t type, columns, rows, elements;
};

struct ShaderSampler {
    std::string name;
    int32_t stage;     // texture stage
    int32_t stageFlag; // 0 vertex, 1 pixel
};

struct ShaderVertexInput {
    int32_t usage;
    uint32_t index;
};

// Input layouts made for one vertex shader, by vertex format value (a
// failed format is remembered as no layout).
struct InputLayoutCache {
    struct Entry {
        uint32_t format;
        std::shared_ptr<gpu::InputLayout> layout;
    };
    std::vector<Entry> entries;
    int32_t last = -1;
};

struct ShaderProgram {
    std::shared_ptr<gpu::VertexShader> vertexShader;
    std::shared_ptr<gpu::PixelShader> pixelShader;
    ShaderProgramRecord vertex, pixel; // kept to remake the device objects
    std::vector<ShaderConstantBuffer> buffers;
    std::vector<ShaderUniform> uniforms;
    std::vector<ShaderSampler> samplers;
    std::vector<ShaderVertexInput> inputs;
    InputLayoutCache layouts;

    // Writes n bytes into the uniform's place in the CPU copy (arrays of
    // short elements one per 16-byte register; matrices transposed for
    // shader kind 1) and marks its buffer dirty. False for a bad handle.
    bool SetUniformData(int32_t handle, const void* bytes, uint32_t n, uint32_t kind);
    // Before a draw: uploads the dirty buffers and binds every buffer at its slot.
    void UploadConstants();
    // The input layout for drawing a vertex format (none when it does not fit).
    gpu::InputLayout* GetInputLayout(uint32_t format);
    int32_t FindUniform(const char* name) const;
    // The texture stage of a sampler, or -1.
    int32_t FindSampler(const char* name) const;
};

// Makes a program and appends it to the table: its index, -1 when the vertex
// shader is refused, -2 when the pixel shader is.
int32_t ShaderProgram_Create(const ShaderProgramRecord& vertex, const ShaderProgramRecord& pixel);
ShaderProgram* ShaderProgram_Get(int32_t index);
int32_t ShaderProgram_Count();
// Device loss and a new device.
void ShaderProgram_ReleaseAllDevice();
void ShaderProgram_RecreateAllDevice();
// The usage number of a semantic name (compared without regard to case; 4 for unknown names).
int32_t ShaderProgram_Usage(const char* semantic);
const char* ShaderProgram_SemanticName(int32_t usage);

// A cached input layout of a format for the inputs, made against the
// vertex byte code; prints the mismatch message once per format.
gpu::InputLayout* GR_GetInputLayout(uint32_t format, InputLayoutCache& cache,
                                    const std::vector<ShaderVertexInput>& inputs, const uint8_t* byteCode,
                                    size_t byteCodeSize);

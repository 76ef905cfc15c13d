// Shaders written in C++ and registered with the device, and the byte code
// that names them. Programs in data files carry byte code: the device runs a
// program whose first four bytes are the tag "SWSH" followed by the name of a
// registered shader (zero-terminated); any other byte code (compiled code of
// another machine) is refused with E_INVALIDARG.
//
// A registered shader also declares its reflection, the constant buffers,
// constants and samplers it reads, laid out as its function reads the
// constant-buffer bytes, so that data files can describe it.
//
// Invariants:
// - A name is registered once; registering the same name again must give
//   the same functions (it is then a no-op).
// - Registration happens on the main thread before the device creates the
//   shader; lookups may run on any thread after that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu/shader.h"

namespace gpu {

// "SWSH" as a little-endian word.
constexpr uint32_t kShaderByteCodeTag = 0x48535753u;

struct ShaderBufferInfo {
    const char* name;
    uint32_t slot;
    uint32_t size; // bytes, a multiple of 16
};
// type 5 marks a matrix; elements 0 for no array.
struct ShaderConstantInfo {
    const char* name;
    uint32_t buffer; // index into the shader's buffers
    uint32_t offset, size, type, columns, rows, elements;
};
struct ShaderSamplerInfo {
    const char* name;
    uint32_t slot; // texture stage
};

struct RegisteredShader {
    const char* name;
    const VertexShaderCode* vertex; // exactly one of vertex and pixel
    const PixelShaderCode* pixel;
    const ShaderBufferInfo* buffers;
    uint32_t bufferCount;
    const ShaderConstantInfo* constants;
    uint32_t constantCount;
    const ShaderSamplerInfo* samplers;
    uint32_t samplerCount;
};

// False when the name is taken by other functions, or is empty.
bool ShaderRegistry_Add(const RegisteredShader& shader);
const RegisteredShader* ShaderRegistry_Find(const char* name);
// The shader a byte code names, or null (foreign or cut byte code, unknown name).
const RegisteredShader* ShaderRegistry_FromByteCode(const void* code, size_t size);
// The byte code that names a shader: the tag, the name and a zero.
std::vector<uint8_t> ShaderRegistry_ByteCode(const char* name);

} // namespace gpu

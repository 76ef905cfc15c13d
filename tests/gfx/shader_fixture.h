// Script shaders for tests and benchmarks: shaders written in C++ and
// registered with the device, described in a data file's SHDR chunk through
// their reflection, and read into the shader table as a game's are.
//
// "t_vs": POSITION, COLOR; reads "hv_Matrices" (kind 1: stored transposed)
// and moves every vertex by "u_offset". "t_ps": the vertex colour times
// "u_tint", times the texel at (0.5, 0.5) of stage 3 when one is bound; its
// buffers hold uniforms of every shape and the built-in uniforms.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "datafile/shaders.h"
#include "gpu/shader.h"

namespace shader_test {

// The float at byte `at` of the constant buffer in slot `slot` (0 past its end).
float ConstantFloat(const gpu::ShaderConstants& c, int slot, uint32_t at);
// Registers "t_vs" and "t_ps" (once).
void RegisterTestShaders();
// A compiled program record of a registered shader, its byte code naming it.
DataFile::ShaderProgramDesc ProgramOf(const char* name);
// A shader entry of the two registered test shaders.
DataFile::ShaderDesc TestShader(const char* name, uint32_t kind = 1);
// Reads an SHDR chunk of the shaders into the shader table (SHDR_Load, then
// the graphics layer's table); false when the chunk is refused.
bool LoadShaders(const std::vector<std::optional<DataFile::ShaderDesc>>& shaders);

} // namespace shader_test

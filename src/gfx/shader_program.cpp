/*
 * Makes shader programs from compiled records and serves them by index. Creation checks buffer
 * sizes, makes the CPU copies and both shaders, then builds the device buffers and lookup tables;
 * only a finished program enters the table. Uniform writes change a CPU copy and mark it dirty,
 * and the upload before a draw sends it to the device. Releasing the device side keeps the records
 * and CPU copies, so recreation restores the same handles and values. Input layouts are made when
 * a vertex format is first drawn and are cached with the program.
 */
#include "gfx/shader_program.h"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <cstring>
#include <strings.h>

#include "gfx/display.h"
#include "gfx/vertex_batch.h"
#include "gfx/vertex_format.h"
#include "gpu/device.h"
#include "platform/console.h"

namespace {

// The programs are held by pointer, so a ShaderProgram keeps its address when the vector grows.
std::vector<std::unique_ptr<ShaderProgram>>& ProgramTable()
{
    static std::vector<std::unique_ptr<ShaderProgram>> programs;
    return programs;
}

// A name's position plus one is its usage number: POSITION is 1, TEXCOORD is 4. The order must
// agree with the VU_ values that the vertex formats are searched by.
const char* const kSemanticNames[] = {"POSITION", "COLOR", "NORMAL", "TEXCOORD", "BLENDWEIGHT", "BLENDINDICES",
                                      "PSIZE", "TANGENT", "BINORMAL", "TESSFACTOR", "POSITIONT", "FOG"};

// Whether the record's buffers fit the device (larger ones no compiler makes).
bool ProgramBuffersFit(const ShaderProgramRecord& record)
{
    for (const auto& b : record.buffers)
        if (b.size > kShaderMaxBufferBytes) return false;
    return true;
}

template <class Shader>
bool MakeProgramShader(const ShaderProgramRecord& record, std::shared_ptr<Shader>* out)
{
    // Cleared first, so a failed attempt cannot leave an earlier shader in place.
    out->reset();
    if (GR_D3D_Device == nullptr || !ProgramBuffersFit(record)) return false;
    gpu::HRESULT hr;
    if constexpr (std::is_same_v<Shader, gpu::VertexShader>)
        hr = GR_D3D_Device->CreateVertexShader(record.code.data(), record.code.size(), out);
    else
        hr = GR_D3D_Device->CreatePixelShader(record.code.data(), record.code.size(), out);
    return gpu::Succeeded(hr) && *out;
}

// The CPU copies of both records' buffers, vertex first, zero-filled.
void MakeProgramBufferList(ShaderProgram& p)
{
    // The vertex-first order matters: a pixel constant finds its buffer by adding the number of
    // vertex buffers to its own index.
    p.buffers.clear();
    for (int stage = 0; stage < 2; ++stage)
        for (const auto& b : (stage == 0 ? p.vertex : p.pixel).buffers) {
            ShaderConstantBuffer c;
            c.slot = b.slot;
            c.size = b.size;
            c.stage = stage;
            c.data.assign(b.size, 0);
            p.buffers.push_back(std::move(c));
        }
}

// The device buffers (each marked dirty) and the uniform, sampler and input tables.
void MakeDeviceBuffersAndTables(ShaderProgram& p)
{
    for (ShaderConstantBuffer& c : p.buffers) {
        c.device.reset();
        gpu::BufferDesc d;
        d.byteWidth = c.size;
        d.usage = gpu::D3D11_USAGE_DEFAULT;
        d.bindFlags = gpu::D3D11_BIND_CONSTANT_BUFFER;
        GR_D3D_CheckHResult(GR_D3D_Device->CreateBuffer(d, nullptr, &c.device), "GR_D3D_Device->CreateBuffer",
                            __FILE__, __LINE__);
        // A new device buffer holds none of the uniform values yet. Marking it dirty makes the
        // next upload send the whole CPU copy, including values set before a device loss.
        c.dirty = true;
    }
    p.samplers.clear();
    p.uniforms.clear();
    p.inputs.clear();
    const uint32_t vertexBuffers = uint32_t(p.vertex.buffers.size());
    for (int stage = 0; stage < 2; ++stage) {
        const ShaderProgramRecord& r = stage == 0 ? p.vertex : p.pixel;
        // The sampler's slot goes into the field named stage, the texture stage; the vertex or
        // pixel choice goes into stageFlag.
        for (const auto& s : r.samplers) p.samplers.push_back(ShaderSampler{s.name, int32_t(s.slot), stage});
        for (const auto& k : r.constants) {
            // A constant that names a buffer the record lacks gets no table entry. Handles
            // therefore count the kept constants, not those in the record.
            if (k.buffer >= r.buffers.size()) continue;
            const uint32_t buffer = k.buffer + (stage == 0 ? 0 : vertexBuffers);
            // Cuts the range to the buffer. In a 256-byte buffer, offset 240 with size 64 has room
            // for 16 and is cut to 16; offset 300 becomes 256 with size 0, so writes to it copy
            // nothing.
            const uint32_t room = p.buffers[buffer].size - std::min(k.offset, p.buffers[buffer].size);
            const uint32_t offset = std::min(k.offset, p.buffers[buffer].size);
            p.uniforms.push_back(ShaderUniform{k.name, buffer, offset, std::min(k.size, room), k.type, k.columns,
                                               k.rows, k.elements});
        }
    }
    for (const auto& in : p.vertex.inputs)
        p.inputs.push_back(ShaderVertexInput{ShaderProgram_Usage(in.semantic.c_str()), in.index});
}

// The CPU copies and the records stay. With the uniform table empty, writes through old handles
// are refused until the tables are rebuilt in the same order.
void ReleaseProgramDevice(ShaderProgram& p)
{
    p.vertexShader.reset();
    p.pixelShader.reset();
    for (ShaderConstantBuffer& c : p.buffers) c.device.reset();
    p.uniforms.clear();
    p.samplers.clear();
    p.inputs.clear();
    p.layouts.entries.clear();
    // Must be reset along with the entries, or the next layout lookup would index an empty list.
    p.layouts.last = -1;
}

// Copies no more than the smaller of the two sizes, so surplus input is dropped silently.
void PutUniformBytes(uint8_t* to, uint32_t room, const uint8_t* from, uint32_t n)
{
    std::memcpy(to, from, std::min(room, n));
}

} // namespace

// ---- uniforms -------------------------------------------------------------------------------

bool ShaderProgram::SetUniformData(int32_t handle, const void* bytes, uint32_t n, uint32_t kind)
{
    // True only means that the handle was usable: the size checks below return true without
    // writing anything.
    if (handle < 0 || size_t(handle) >= uniforms.size() || bytes == nullptr) return false;
    const ShaderUniform& u = uniforms[size_t(handle)];
    ShaderConstantBuffer& b = buffers[u.buffer];
    uint8_t* dst = b.data.data() + u.offset;
    const auto* src = static_cast<const uint8_t*>(bytes);
    // Taken only for declared arrays of one-row elements. A single short vector has no elements
    // count and is copied plainly in the last branch.
    if (u.columns != 4 && u.elements > 0 && u.rows == 1) {
        // Each element starts a new 16-byte register.
        const uint32_t element = 4 * u.columns;
        // The number of whole elements supplied. For two-column elements of 8 bytes, 24 bytes give
        // 3, written at 0, 16 and 32. A column count of 0 gives 0 and avoids the division.
        const uint32_t k = element ? n / element : 0;
        if (k == 0) {
            g_DebugConsole.Output("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
            return true;
        }
        // The last element needs no padding after it: three 8-byte elements need 16 * 3 + 8 - 16 =
        // 40 bytes, not 48. Passing this check also keeps the remaining room in the loop from
        // going below zero.
        if (uint64_t(u.size) < 16ull * k + element - 16) {
            g_DebugConsole.Output("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
            return true;
        }
        for (uint32_t i = 0; i < k; ++i) PutUniformBytes(dst + 16 * i, u.size - 16 * i, src + element * i, element);
        // Bytes short of a whole element still go into the next register if the uniform reaches
        // that far. For 28 bytes of 8-byte elements, the last 4 land at offset 48.
        const uint32_t rest = n - k * element;
        if (rest > 0 && 16ull * k < u.size) PutUniformBytes(dst + 16 * k, u.size - 16 * k, src + element * k, rest);
    } else if (kind == 1 && u.type == kShaderTypeMatrix && u.columns == u.rows &&
               (u.columns == 4 || u.columns == 3 || u.columns == 2)) {
        // Row-major matrices written transposed, one register per column; a
        // matrix that does not fit whole is dropped.
        const uint32_t side = u.columns;
        // Input matrices are packed without padding, 4 * side * side bytes each: 128 bytes make
        // two of side 4. A uniform of 64 bytes takes only the first.
        const uint32_t count = n / (4 * side * side);
        for (uint32_t m = 0; m < count && 16ull * side * (m + 1) <= u.size; ++m) {
            float in[16], out[16] = {};
            std::memcpy(in, src + 4 * side * side * m, 4 * side * side);
            // For side 3, input value 1 lands at output 4 and input value 3 at output 1. The
            // fourth value of each register stays 0.
            for (uint32_t r = 0; r < side; ++r)
                for (uint32_t c = 0; c < side; ++c) out[4 * r + c] = in[c * side + r];
            std::memcpy(dst + 16 * side * m, out, 16 * side);
        }
    } else {
        // Matrices of other shader kinds also come through here, in the order given and without
        // transposing.
        PutUniformBytes(dst, u.size, src, n);
    }
    b.dirty = true;
    return true;
}

void ShaderProgram::UploadConstants()
{
    for (ShaderConstantBuffer& c : buffers) {
        if (c.dirty && c.device && GR_D3D_Context)
            GR_D3D_Context->UpdateSubresource(c.device.get(), 0, nullptr, c.data.data(), 0, 0);
        // Cleared even when the device buffer is absent, because remaking the buffer marks it
        // dirty again.
        c.dirty = false;
        if (GR_D3D_Context == nullptr) continue;
        // Binding is repeated on each call, changed or not, since another program may have used
        // the same slots in between.
        gpu::Buffer* list[] = {c.device.get()};
        if (c.stage == 1) GR_D3D_Context->PSSetConstantBuffers(c.slot, 1, list);
        else GR_D3D_Context->VSSetConstantBuffers(c.slot, 1, list);
    }
}

gpu::InputLayout* ShaderProgram::GetInputLayout(uint32_t format)
{
    // Returning early also keeps an empty layout from being cached for a program that currently
    // has no vertex shader.
    if (!vertexShader) return nullptr;
    return GR_GetInputLayout(format, layouts, inputs, vertex.code.data(), vertex.code.size());
}

int32_t ShaderProgram::FindUniform(const char* name) const
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < uniforms.size(); ++i) {
        const std::string& u = uniforms[i].name;
        // A name matches directly or with one leading underscore, so "tint" finds "_tint" too. The
        // length test comes before the first character is read. The first match wins, so a vertex
        // constant hides a pixel constant of the same name.
        if (u == name || (u.size() == std::strlen(name) + 1 && u[0] == '_' && u.compare(1, std::string::npos, name) == 0))
            return int32_t(i);
    }
    return -1;
}

int32_t ShaderProgram::FindSampler(const char* name) const
{
    if (name == nullptr) return -1;
    static constexpr char kPrefix[] = "sampler__";
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    for (const ShaderSampler& s : samplers) {
        // "base" finds "sampler__base" as well. The second comparison runs only after the prefix
        // has matched, so its start is never past the end of the name.
        if (s.name == name || (s.name.compare(0, kPrefixLength, kPrefix) == 0 && s.name.compare(kPrefixLength, std::string::npos, name) == 0))
            return s.stage;
    }
    return -1;
}

// ---- the table ------------------------------------------------------------------------------

int32_t ShaderProgram_Create(const ShaderProgramRecord& vertex, const ShaderProgramRecord& pixel)
{
    // Buffer sizes come from the file: refused before their copies are made.
    if (!ProgramBuffersFit(vertex)) return -1;
    // The two codes tell the caller which stage to blame in its error text.
    if (!ProgramBuffersFit(pixel)) return -2;
    auto p = std::make_unique<ShaderProgram>();
    p->vertex = vertex;
    p->pixel = pixel;
    MakeProgramBufferList(*p);
    if (!MakeProgramShader(p->vertex, &p->vertexShader)) return -1;
    if (!MakeProgramShader(p->pixel, &p->pixelShader)) return -2;
    MakeDeviceBuffersAndTables(*p);
    // Appended only when complete, so a refused program uses up no index.
    ProgramTable().push_back(std::move(p));
    return int32_t(ProgramTable().size()) - 1;
}

ShaderProgram* ShaderProgram_Get(int32_t index)
{
    if (index < 0 || index >= ShaderProgram_Count()) return nullptr;
    return ProgramTable()[size_t(index)].get();
}

int32_t ShaderProgram_Count() { return int32_t(ProgramTable().size()); }

void ShaderProgram_ReleaseAllDevice()
{
    for (auto& p : ProgramTable()) ReleaseProgramDevice(*p);
}

void ShaderProgram_RecreateAllDevice()
{
    for (auto& p : ProgramTable()) {
        ReleaseProgramDevice(*p);
        // The first shader may exist when the second fails, hence the release that follows. The
        // program keeps its place without shaders, so the other indices stay right and draws find
        // nothing to bind.
        if (!MakeProgramShader(p->vertex, &p->vertexShader) || !MakeProgramShader(p->pixel, &p->pixelShader)) {
            ReleaseProgramDevice(*p);
            continue;
        }
        MakeDeviceBuffersAndTables(*p);
    }
}

int32_t ShaderProgram_Usage(const char* semantic)
{
    if (semantic == nullptr) return 4;
    // The result is the position plus one, so 0 is never a usage. Unknown names share 4 with
    // TEXCOORD.
    for (int32_t i = 0; i < int32_t(std::size(kSemanticNames)); ++i)
        if (strcasecmp(semantic, kSemanticNames[i]) == 0) return i + 1;
    return 4;
}

const char* ShaderProgram_SemanticName(int32_t usage)
{
    return usage >= 1 && usage <= int32_t(std::size(kSemanticNames)) ? kSemanticNames[usage - 1] : "";
}

// ---- input layouts --------------------------------------------------------------------------

namespace {

// The element of a built-in vertex layout that carries a usage, if any.
bool BuiltinLayoutElement(uint32_t format, int32_t usage, gpu::Format* f, uint32_t* offset)
{
    struct Place {
        uint32_t format;
        int32_t usage;
        gpu::Format f;
        uint32_t offset;
    };
    // The offsets repeat the memory layout of the built-in vertices and must change with it. In
    // the texture, colour, position format the texture takes bytes 0 to 7, the colour 8 to 11 and
    // the position 12 to 23.
    static const Place kPlaces[] = {
        {VF_POSITION_COLOUR, VU_POSITION, gpu::DXGI_FORMAT_R32G32B32_FLOAT, 0},
        {VF_POSITION_COLOUR, VU_COLOUR, gpu::DXGI_FORMAT_R8G8B8A8_UNORM, 12},
        {VF_TEXTURE_COLOUR_POSITION, VU_POSITION, gpu::DXGI_FORMAT_R32G32B32_FLOAT, 12},
        {VF_TEXTURE_COLOUR_POSITION, VU_COLOUR, gpu::DXGI_FORMAT_R8G8B8A8_UNORM, 8},
        {VF_TEXTURE_COLOUR_POSITION, VU_TEXCOORD, gpu::DXGI_FORMAT_R32G32_FLOAT, 0},
        {VF_POSITION_NORMAL_COLOUR_TEXTURE, VU_POSITION, gpu::DXGI_FORMAT_R32G32B32_FLOAT, 0},
        {VF_POSITION_NORMAL_COLOUR_TEXTURE, VU_NORMAL, gpu::DXGI_FORMAT_R32G32B32_FLOAT, 12},
        {VF_POSITION_NORMAL_COLOUR_TEXTURE, VU_COLOUR, gpu::DXGI_FORMAT_R8G8B8A8_UNORM, 24},
        {VF_POSITION_NORMAL_COLOUR_TEXTURE, VU_TEXCOORD, gpu::DXGI_FORMAT_R32G32_FLOAT, 28},
    };
    // The semantic index takes no part here, so a second TEXCOORD input reads the same coordinates
    // as the first.
    for (const Place& p : kPlaces)
        if (p.format == format && p.usage == usage) {
            *f = p.f;
            *offset = p.offset;
            return true;
        }
    return false;
}

// The element of a custom format with the usage and semantic index (the
// number of earlier elements of the same usage).
bool CustomLayoutElement(const VertexFormat* format, int32_t usage, uint32_t index, gpu::Format* f, uint32_t* offset)
{
    if (!format) return false;
    for (const VertexInputElement& e : format->inputElements) {
        // Both have to match, so in a custom format a second TEXCOORD input needs a second element
        // of that usage.
        if (e.usage != usage || e.semanticIndex != index) continue;
        *f = gpu::Format(e.deviceFormat);
        *offset = e.offset;
        return true;
    }
    return false;
}

} // namespace

gpu::InputLayout* GR_GetInputLayout(uint32_t format, InputLayoutCache& cache,
                                    const std::vector<ShaderVertexInput>& inputs, const uint8_t* byteCode,
                                    size_t byteCodeSize)
{
    // Consecutive draws with one format skip the search. A remembered failure is returned from
    // here as null without another attempt.
    if (cache.last >= 0 && cache.entries[size_t(cache.last)].format == format)
        return cache.entries[size_t(cache.last)].layout.get();
    for (size_t i = 0; i < cache.entries.size(); ++i)
        if (cache.entries[i].format == format) {
            cache.last = int32_t(i);
            return cache.entries[i].layout.get();
        }
    const VertexFormat* custom = (format & VF_CUSTOM) ? VertexFormat_Find(format) : nullptr;
    std::vector<gpu::InputElementDesc> elements;
    for (const ShaderVertexInput& in : inputs) {
        gpu::Format f;
        uint32_t offset;
        const bool found = (format & VF_CUSTOM) ? CustomLayoutElement(custom, in.usage, in.index, &f, &offset)
                                                : BuiltinLayoutElement(format, in.usage, &f, &offset);
        // Inputs the format lacks are left out, and the device's check of the list against the
        // byte code decides whether that is acceptable.
        if (found) elements.push_back(gpu::InputElementDesc{ShaderProgram_SemanticName(in.usage), in.index, f, 0, offset});
    }
    std::shared_ptr<gpu::InputLayout> layout;
    if (!elements.empty() && GR_D3D_Device != nullptr) {
        GR_D3D_Device->CreateInputLayout(elements.data(), uint32_t(elements.size()), byteCode, byteCodeSize, &layout);
        if (!layout)
            g_DebugConsole.Output(
                "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
    }
    // Stored even when null, which stops the attempt and its message from being repeated on each
    // draw. Releasing the device side empties this cache.
    cache.entries.push_back(InputLayoutCache::Entry{format, std::move(layout)});
    cache.last = int32_t(cache.entries.size()) - 1;
    return cache.entries.back().layout.get();
}

/*
 * Keeps a process-wide table of shaders by name and lets the device create shader objects from
 * byte code that is only a tag and a name. ShaderRegistry_ByteCode writes such a blob, and
 * ShaderRegistry_FromByteCode checks one and looks its name up. The Device overloads then pass the
 * C++ code found to the overloads that take it directly. A shader must therefore be added before
 * its byte code can be used.
 */
#include "gpu/shader_registry.h"

#include <cstring>
#include <memory>

#include "gpu/device.h"

namespace gpu {

namespace {

std::vector<RegisteredShader>& Registry()
{
    static std::vector<RegisteredShader> shaders;
    return shaders;
}

} // namespace

bool ShaderRegistry_Add(const RegisteredShader& shader)
{
    // The two null tests must differ: an entry holds either vertex or pixel code, not both and not
    // neither.
    if (shader.name == nullptr || shader.name[0] == '\0' || (shader.vertex == nullptr) == (shader.pixel == nullptr))
        return false;
    // Adding the same name and code again succeeds without a second entry; the same name with
    // other code fails.
    if (const RegisteredShader* old = ShaderRegistry_Find(shader.name))
        return old->vertex == shader.vertex && old->pixel == shader.pixel;
    Registry().push_back(shader);
    return true;
}

const RegisteredShader* ShaderRegistry_Find(const char* name)
{
    if (name == nullptr) return nullptr;
    for (const RegisteredShader& s : Registry())
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

const RegisteredShader* ShaderRegistry_FromByteCode(const void* code, size_t size)
{
    // Five bytes is the least possible: the 4-byte tag and a name's terminator.
    if (code == nullptr || size < 5) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(code);
    uint32_t tag;
    // Copied out because the caller's bytes may not be aligned for a uint32_t.
    std::memcpy(&tag, bytes, 4);
    if (tag != kShaderByteCodeTag) return nullptr;
    // The name must end inside the byte code.
    const auto* name = reinterpret_cast<const char*>(bytes + 4);
    // Without this, the strcmp in the lookup could read past size.
    if (std::memchr(name, 0, size - 4) == nullptr) return nullptr;
    return ShaderRegistry_Find(name);
}

std::vector<uint8_t> ShaderRegistry_ByteCode(const char* name)
{
    const size_t length = name ? std::strlen(name) : 0;
    // The zero fill supplies the terminator: "abc" gives 4 + 3 + 1 = 8 bytes.
    std::vector<uint8_t> out(4 + length + 1, 0);
    std::memcpy(out.data(), &kShaderByteCodeTag, 4);
    if (length) std::memcpy(out.data() + 4, name, length);
    return out;
}

// ---- the device's byte-code entry points ----------------------------------------------------

HRESULT Device::CreateVertexShader(const void* byteCode, size_t size, std::shared_ptr<VertexShader>* out)
{
    // Cleared first, so the early error returns leave no stale object behind.
    if (out) out->reset();
    if (Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    const RegisteredShader* s = ShaderRegistry_FromByteCode(byteCode, size);
    if (s == nullptr || s->vertex == nullptr) return E_INVALIDARG;
    return CreateVertexShader(*s->vertex, out);
}

HRESULT Device::CreatePixelShader(const void* byteCode, size_t size, std::shared_ptr<PixelShader>* out)
{
    if (out) out->reset();
    if (Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    const RegisteredShader* s = ShaderRegistry_FromByteCode(byteCode, size);
    // A registered vertex shader's byte code is refused here, since its pixel is null.
    if (s == nullptr || s->pixel == nullptr) return E_INVALIDARG;
    return CreatePixelShader(*s->pixel, out);
}

HRESULT Device::CreateInputLayout(const InputElementDesc* elements, uint32_t count, const void* byteCode, size_t size,
                                  std::shared_ptr<InputLayout>* out)
{
    if (out) out->reset();
    if (Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    const RegisteredShader* s = ShaderRegistry_FromByteCode(byteCode, size);
    // A layout is matched to vertex shader code, so a pixel shader's byte code is invalid.
    if (s == nullptr || s->vertex == nullptr) return E_INVALIDARG;
    return CreateInputLayout(elements, count, *s->vertex, out);
}

} // namespace gpu

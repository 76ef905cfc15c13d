// Byte code naming registered shaders: the device makes shaders and input
// layouts from it and refuses everything else.
#include <gtest/gtest.h>

#include <cstring>

#include "gpu/device.h"
#include "gpu/shader_registry.h"

namespace {

// Copies one vector of four floats per vertex, which fits the single POSITION input declared
// below.
void RegistryVs(const gpu::ShaderConstants&, const float* in, float* out, int count)
{
    std::memcpy(out, in, sizeof(float) * 4 * size_t(count));
}
// Can stay empty because the test creates shaders but draws nothing.
void RegistryPs(const gpu::PixelContext&, gpu::PixelSpan&) {}

const gpu::VertexShaderCode kRegistryVs{"reg_vs", RegistryVs, 1, {{"POSITION", 0}}, 0};
const gpu::PixelShaderCode kRegistryPs{"reg_ps", RegistryPs, 0};
// Equal to kRegistryVs in every field but a separate object, so the registry has to tell the two
// apart by address and not by content.
const gpu::VertexShaderCode kOtherVs{"reg_vs", RegistryVs, 1, {{"POSITION", 0}}, 0};

TEST(ShaderRegistry, ByteCodeNamesRegisteredShadersOnly)
{
    // Registration comes first because the byte code made below refers to shaders by name. Adding
    // the same object again succeeds, so repeating the test in one process does no harm.
    ASSERT_TRUE(gpu::ShaderRegistry_Add({"reg_vs", &kRegistryVs, nullptr, nullptr, 0, nullptr, 0, nullptr, 0}));
    ASSERT_TRUE(gpu::ShaderRegistry_Add({"reg_ps", nullptr, &kRegistryPs, nullptr, 0, nullptr, 0, nullptr, 0}));
    EXPECT_TRUE(gpu::ShaderRegistry_Add({"reg_vs", &kRegistryVs, nullptr, nullptr, 0, nullptr, 0, nullptr, 0}))
        << "the same shader again";
    EXPECT_FALSE(gpu::ShaderRegistry_Add({"reg_vs", &kOtherVs, nullptr, nullptr, 0, nullptr, 0, nullptr, 0}))
        << "a taken name";
    EXPECT_FALSE(gpu::ShaderRegistry_Add({"", &kOtherVs, nullptr, nullptr, 0, nullptr, 0, nullptr, 0}));

    std::shared_ptr<gpu::Device> device;
    ASSERT_EQ(gpu::D3D11CreateDevice(gpu::D3D_DRIVER_TYPE_HARDWARE, 0, nullptr, 0, gpu::D3D11_SDK_VERSION, &device,
                                     nullptr, nullptr),
              gpu::S_OK);
    const std::vector<uint8_t> vs = gpu::ShaderRegistry_ByteCode("reg_vs");
    const std::vector<uint8_t> ps = gpu::ShaderRegistry_ByteCode("reg_ps");
    std::shared_ptr<gpu::VertexShader> v;
    std::shared_ptr<gpu::PixelShader> p;
    // An assertion that stops the test, since v is dereferenced next.
    ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), &v), gpu::S_OK);
    EXPECT_EQ(v->Code().run, &RegistryVs);
    EXPECT_EQ(device->CreatePixelShader(ps.data(), ps.size(), &p), gpu::S_OK);
    // The layout is checked against the vertex shader's byte code, so its semantic name and index
    // match the shader's input. Three floats per element are accepted although the shader function
    // reads four.
    const gpu::InputElementDesc position{"POSITION", 0, gpu::DXGI_FORMAT_R32G32B32_FLOAT, 0, 0};
    std::shared_ptr<gpu::InputLayout> layout;
    EXPECT_EQ(device->CreateInputLayout(&position, 1, vs.data(), vs.size(), &layout), gpu::S_OK);
    EXPECT_NE(layout, nullptr);

    // Refused: another machine's byte code, an unknown name, a name cut short,
    // the wrong stage, nothing at all.
    const uint8_t foreign[] = {'D', 'X', 'B', 'C', 0x10, 0x20, 0x30, 0x40, 1, 0, 0, 0};
    std::vector<uint8_t> cut = vs;
    cut.pop_back();
    // Asking for the code of an unregistered name is no error here; the refusal is expected from
    // the device when the code is used.
    const std::vector<uint8_t> unknown = gpu::ShaderRegistry_ByteCode("reg_none");
    // The pixel shader code is good in itself, and wrong only for a vertex shader or an input
    // layout. The last entry is an empty vector, passed with size 0.
    const std::vector<std::vector<uint8_t>> refused = {std::vector<uint8_t>(foreign, foreign + sizeof foreign), cut,
                                                       unknown, ps, {}};
    for (const auto& code : refused) {
        EXPECT_EQ(device->CreateVertexShader(code.data(), code.size(), &v), gpu::E_INVALIDARG);
        // On the first pass v still holds the shader made above, so this shows that a failed call
        // clears the output pointer.
        EXPECT_EQ(v, nullptr);
        EXPECT_EQ(device->CreateInputLayout(&position, 1, code.data(), code.size(), &layout), gpu::E_INVALIDARG);
    }
    EXPECT_EQ(device->CreatePixelShader(vs.data(), vs.size(), &p), gpu::E_INVALIDARG);
    // Removal has to come last, as it changes what creation returns. The same vertex code
    // succeeded earlier, so the error below can only come from the removed device.
    device->Remove(gpu::DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(device->CreateVertexShader(vs.data(), vs.size(), &v), gpu::DXGI_ERROR_DEVICE_REMOVED);
}

} // namespace

/*
 * Makes the device, its resources, views, state objects, input layouts and shaders, and validates
 * the descriptions they come from. The Create calls share one order: clear the caller's pointer,
 * answer DXGI_ERROR_DEVICE_REMOVED once Remove has run, check the arguments, and only then
 * allocate, so a failed call leaves null behind. D3D11CreateDevice is the entry point and hands
 * out the Device together with the context it owns. It consults a process-wide Faults record that
 * tests fill in beforehand. Textures and buffers own their memory, and views hold a shared
 * reference to their texture.
 */
#include "gpu/device.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "gpu/block_format.h"
#include "gpu/format.h"
#include "gpu/pipeline.h"

namespace gpu {

// ---- resources ---------------------------------------------------------------------------

Buffer::Buffer(const BufferDesc& desc) : Resource(Kind::Buffer), desc_(desc), data_(desc.byteWidth, 0) {}

// Lays out one zeroed allocation per mip level. desc.mipLevels must already be the real count,
// since 0 would make no levels; CreateTexture2D resolves it first. A 5x3 texture of 4-byte texels
// gets pitch 20 and 60 bytes, then a 2x1 level with pitch 8 and 8 bytes.
Texture2D::Texture2D(const Texture2DDesc& desc) : Resource(Kind::Texture2D), desc_(desc)
{
    const uint32_t bytes = Format_Bytes(desc.format);
    const bool blocks = Format_BlockBytes(desc.format) != 0;
    uint32_t w = desc.width, h = desc.height;
    for (uint32_t l = 0; l < desc.mipLevels; ++l) {
        // Block formats: the pitch is one row of blocks, partial edge blocks stored whole.
        Level level{w, h, blocks ? Format_BlockRowBytes(desc.format, w) : w * bytes, 0, {}};
        level.bytes = blocks ? size_t(Format_BlockLevelBytes(desc.format, w, h)) : size_t(w) * h * bytes;
        // Rounds up to whole words: 15 bytes take 4 words, while level.bytes still says 15.
        level.words.assign((level.bytes + 3) / 4, 0);
        levels_.push_back(std::move(level));
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
}

// Swaps vector storage, so no texels are copied, and pointers taken earlier from Data(0) now refer
// to the memory held by words. On false, neither side has changed.
bool Texture2D::ExchangeLevel0(std::vector<uint32_t>& words)
{
    if (levels_.size() != 1 || levels_[0].bytes % 4 != 0) return false;
    // Of another size (the first time, or after a resize) it takes zeros, as a new buffer has.
    if (words.size() != levels_[0].words.size()) words.assign(levels_[0].words.size(), 0);
    words.swap(levels_[0].words);
    // The texels changed without a draw, so the generation must move for anyone comparing it.
    Touch();
    return true;
}

// Resolves the description into a format and a level range that lies inside the texture. With 5
// levels, mostDetailedMip 3 and mipLevels 10 give first_ 3 and count_ 2.
ShaderResourceView::ShaderResourceView(std::shared_ptr<Texture2D> texture, const ViewDesc& desc)
    : texture_(std::move(texture)), desc_(desc)
{
    format_ = desc.format == DXGI_FORMAT_UNKNOWN ? texture_->Desc().format : desc.format;
    first_ = std::min(desc.mostDetailedMip, texture_->Levels() - 1);
    count_ = std::min(desc.mipLevels, texture_->Levels() - first_);
}

// count must not exceed kMaxVertexInputs, the size of sources_; CreateInputLayout checks this
// before it gets here. Entries from count on are left unset, so At is valid only below Count().
InputLayout::InputLayout(const Source* sources, uint32_t count) : count_(count)
{
    std::copy(sources, sources + count, sources_);
}

// ---- the device --------------------------------------------------------------------------

Device::Device(FeatureLevel level, DriverType driver)
    : level_(level), driver_(driver), context_(std::make_unique<Context>(*this))
{
}

// Defined here, where Context is a complete type: the header only forward-declares it ahead of
// Device, and unique_ptr needs the full type to delete it.
Device::~Device() = default;

// S_OK as the stored reason means a working device, so it is replaced; otherwise Remove(S_OK)
// would leave Removed() false.
void Device::Remove(HRESULT reason) { removedReason_ = reason == S_OK ? DXGI_ERROR_DEVICE_REMOVED : reason; }

namespace {
// Counts the levels down to 1x1, halving as the Texture2D constructor does, so the two must stay
// in step. 16x4 goes 8x2, 4x1, 2x1, 1x1 and gives 5.
uint32_t FullChain(uint32_t w, uint32_t h)
{
    uint32_t levels = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++levels;
    }
    return levels;
}
} // namespace

// Works on a copy of the description so that the mip count can be filled in; the texture's Desc()
// therefore reports the resolved count, not the 0 or oversized value passed in.
HRESULT Device::CreateTexture2D(const Texture2DDesc& in, const SubresourceData* initial,
                                std::shared_ptr<Texture2D>* out)
{
    if (out) out->reset();
    if (Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    Texture2DDesc desc = in;
    if (desc.width == 0 || desc.height == 0 || desc.width > 16384 || desc.height > 16384) return E_INVALIDARG;
    const bool blocks = Format_BlockBytes(desc.format) != 0;
    // A format is accepted if it has a size per texel or per block; a zero for both means it is
    // unsupported.
    if ((Format_Bytes(desc.format) == 0 && !blocks) || desc.arraySize != 1 || desc.sampleDesc.count != 1)
        return E_INVALIDARG;
    if (blocks && (desc.bindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL))) return E_INVALIDARG;
    if (desc.mipLevels == 0) desc.mipLevels = FullChain(desc.width, desc.height);
    desc.mipLevels = std::min(desc.mipLevels, FullChain(desc.width, desc.height));
    if ((desc.bindFlags & D3D11_BIND_RENDER_TARGET) && !Format_IsRenderable(desc.format)) return E_INVALIDARG;
    if ((desc.bindFlags & D3D11_BIND_DEPTH_STENCIL) && !Format_IsDepth(desc.format)) return E_INVALIDARG;
    if (desc.usage == D3D11_USAGE_IMMUTABLE && initial == nullptr) return E_INVALIDARG;
    // A null out asks only whether the description is valid. S_FALSE says yes, and nothing is
    // allocated.
    if (out == nullptr) return S_FALSE;
    auto texture = std::make_shared<Texture2D>(desc);
    if (initial) {
        const uint32_t bytes = Format_Bytes(desc.format);
        // initial must point to one entry for each level of the resolved chain, not just the
        // first. An entry with null sysMem leaves its level zeroed.
        for (uint32_t l = 0; l < texture->Levels(); ++l) {
            const SubresourceData& s = initial[l];
            if (s.sysMem == nullptr) continue;
            const uint32_t rowBytes = blocks ? texture->RowPitch(l) : texture->Width(l) * bytes;
            // Rows of blocks are 4 texels high and a partial one counts whole: a height of 10
            // gives 3 rows.
            const uint32_t rows = blocks ? (texture->Height(l) + 3) / 4 : texture->Height(l);
            // Copies row by row because the caller's pitch may differ from the texture's; only
            // rowBytes of each source row are read.
            for (uint32_t y = 0; y < rows; ++y)
                std::memcpy(texture->Data(l) + size_t(y) * texture->RowPitch(l),
                            static_cast<const uint8_t*>(s.sysMem) + size_t(y) * s.sysMemPitch, rowBytes);
        }
    }
    *out = std::move(texture);
    return S_OK;
}

HRESULT Device::CreateBuffer(const BufferDesc& desc, const SubresourceData* initial, std::shared_ptr<Buffer>* out)
{
    if (out) out->reset();
    if (Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    if (desc.byteWidth == 0) return E_INVALIDARG;
    // Constant buffers come in whole 16-byte registers, so a width of 20 is refused and 32 passes.
    if ((desc.bindFlags & D3D11_BIND_CONSTANT_BUFFER) && (desc.byteWidth % 16) != 0) return E_INVALIDARG;
    if (desc.usage == D3D11_USAGE_DYNAMIC && !(desc.cpuAccessFlags & D3D11_CPU_ACCESS_WRITE)) return E_INVALIDARG;
    if (out == nullptr) return S_FALSE;
    auto buffer = std::make_shared<Buffer>(desc);
    // Reads byteWidth bytes from sysMem, so the source must be at least that long; the pitches
    // play no part for a buffer.
    if (initial && initial->sysMem) std::memcpy(buffer->Data(), initial->sysMem, desc.byteWidth);
    *out = std::move(buffer);
    return S_OK;
}

HRESULT Device::CreateShaderResourceView(Texture2D* texture, const ViewDesc* desc,
                                         std::shared_ptr<ShaderResourceView>* out)
{
    if (out) out->reset();
    if (Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    if (texture == nullptr || !(texture->Desc().bindFlags & D3D11_BIND_SHADER_RESOURCE)) return E_INVALIDARG;
    ViewDesc d = desc ? *desc : ViewDesc{};
    const Format f = d.format == DXGI_FORMAT_UNKNOWN ? texture->Desc().format : d.format;
    const bool blocks = Format_BlockBytes(f) != 0;
    // A block texture can be viewed only in its own format. Other views may reinterpret texels of
    // equal size: R24G8_TYPELESS is readable as R24_UNORM_X8_TYPELESS, both 4 bytes. Its own
    // format is not sampleable, so a null desc on such a texture is refused.
    if (blocks ? f != texture->Desc().format
               : (!Format_IsSampleable(f) || Format_Bytes(f) != Format_Bytes(texture->Desc().format)))
        return E_INVALIDARG;
    if (d.mostDetailedMip >= texture->Levels()) return E_INVALIDARG;
    // The raw pointer must belong to an object already owned by a shared_ptr, or shared_from_this
    // throws. The view then keeps the texture alive after the caller lets go.
    auto shared = std::static_pointer_cast<Texture2D>(texture->shared_from_this());
    *out = std::make_shared<ShaderResourceView>(std::move(shared), d);
    return S_OK;
}

HRESULT Device::CreateRenderTargetView(Texture2D* texture, std::shared_ptr<RenderTargetView>* out)
{
    if (out) out->reset();
    if (Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    if (texture == nullptr || !(texture->Desc().bindFlags & D3D11_BIND_RENDER_TARGET)) return E_INVALIDARG;
    *out = std::make_shared<RenderTargetView>(std::static_pointer_cast<Texture2D>(texture->shared_from_this()));
    return S_OK;
}

HRESULT Device::CreateDepthStencilView(Texture2D* texture, std::shared_ptr<DepthStencilView>* out)
{
    if (out) out->reset();
    if (Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    if (texture == nullptr || !(texture->Desc().bindFlags & D3D11_BIND_DEPTH_STENCIL)) return E_INVALIDARG;
    *out = std::make_shared<DepthStencilView>(std::static_pointer_cast<Texture2D>(texture->shared_from_this()));
    return S_OK;
}

// Searches the cache linearly and compares descriptions byte by byte, so floats match by bit
// pattern. The cache keeps its own reference, so a state object outlives the caller's last pointer
// and a later equal request gets the same address.
template <class T, class D>
HRESULT Device::SharedState(std::vector<std::shared_ptr<T>>& cache, const D& desc, std::shared_ptr<T>* out)
{
    if (out) out->reset();
    if (Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    for (const auto& s : cache) {
        if (std::memcmp(&s->GetDesc(), &desc, sizeof desc) == 0) {
            *out = s;
            return S_OK;
        }
    }
    cache.push_back(std::make_shared<T>(desc));
    *out = cache.back();
    return S_OK;
}

HRESULT Device::CreateBlendState(const BlendDesc& desc, std::shared_ptr<BlendState>* out)
{
    return SharedState(blendStates_, desc, out);
}
HRESULT Device::CreateDepthStencilState(const DepthStencilDesc& desc, std::shared_ptr<DepthStencilState>* out)
{
    return SharedState(depthStates_, desc, out);
}
HRESULT Device::CreateRasterizerState(const RasterizerDesc& desc, std::shared_ptr<RasterizerState>* out)
{
    return SharedState(rasterStates_, desc, out);
}
HRESULT Device::CreateSamplerState(const SamplerDesc& desc, std::shared_ptr<SamplerState>* out)
{
    return SharedState(samplerStates_, desc, out);
}

// Stores sources in the order of the shader's inputs, not of the elements. If the shader wants
// POSITION then COLOR and the elements list COLOR at 0 and POSITION at 4, sources[0] gets offset 4
// and sources[1] offset 0. Elements the shader does not ask for are ignored.
HRESULT Device::CreateInputLayout(const InputElementDesc* elements, uint32_t count, const VertexShaderCode& shader,
                                  std::shared_ptr<InputLayout>* out)
{
    if (out) out->reset();
    if (Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    // Checked before the loop, which writes one entry per input into a fixed array.
    if (shader.inputCount > kMaxVertexInputs) return E_INVALIDARG;
    InputLayout::Source sources[kMaxVertexInputs];
    for (uint32_t i = 0; i < shader.inputCount; ++i) {
        const ShaderSemantic& want = shader.inputs[i];
        const InputElementDesc* found = nullptr;
        for (uint32_t e = 0; e < count; ++e) {
            // Semantic names compare without regard to case, as in HLSL, and the first match wins.
            if (elements[e].semanticName && strcasecmp(elements[e].semanticName, want.name) == 0 &&
                elements[e].semanticIndex == want.index) {
                found = &elements[e];
                break;
            }
        }
        if (found == nullptr || !Format_IsVertexElement(found->format) || found->inputSlot != 0) return E_INVALIDARG;
        sources[i] = InputLayout::Source{found->format, found->alignedByteOffset};
    }
    *out = std::make_shared<InputLayout>(sources, shader.inputCount);
    return S_OK;
}

HRESULT Device::CreateVertexShader(const VertexShaderCode& code, std::shared_ptr<VertexShader>* out)
{
    if (out) out->reset();
    if (Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    // Both counts are bounded here, at creation, so that code holding a VertexShader can rely on
    // the limits.
    if (code.run == nullptr || code.inputCount > kMaxVertexInputs || code.varyingCount > kMaxVaryings)
        return E_INVALIDARG;
    *out = std::make_shared<VertexShader>(code);
    return S_OK;
}

HRESULT Device::CreatePixelShader(const PixelShaderCode& code, std::shared_ptr<PixelShader>* out)
{
    if (out) out->reset();
    if (Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    if (code.run == nullptr || code.varyingCount > kMaxVaryings) return E_INVALIDARG;
    *out = std::make_shared<PixelShader>(code);
    return S_OK;
}

// Sets the answer to 0 before the remaining checks, so a failed call never leaves a stale count.
// Block formats have no size per texel and give E_INVALIDARG.
HRESULT Device::CheckMultisampleQualityLevels(Format format, uint32_t sampleCount, uint32_t* levels) const
{
    if (levels == nullptr) return E_INVALIDARG;
    *levels = 0;
    if (Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    if (Format_Bytes(format) == 0) return E_INVALIDARG;
    *levels = sampleCount == 1 ? 1 : 0;
    return S_OK;
}

// ---- creation and the simulated machine ---------------------------------------------------

namespace {
// A function-local static is built on first use, so it is ready even for callers running during
// static initialisation.
Faults& FaultsRecord()
{
    static Faults faults;
    return faults;
}
} // namespace

Faults& TestFaults() { return FaultsRecord(); }
// Assigns in place, so references obtained earlier from TestFaults stay valid and see the
// defaults.
void ResetTestFaults() { FaultsRecord() = Faults{}; }

HRESULT D3D11CreateDevice(DriverType driver, uint32_t /*flags*/, const FeatureLevel* levels, uint32_t levelCount,
                          uint32_t sdkVersion, std::shared_ptr<Device>* device, FeatureLevel* obtained,
                          Context** context)
{
    if (device) device->reset();
    if (context) *context = nullptr;
    const Faults& f = TestFaults();
    if (sdkVersion != D3D11_SDK_VERSION) return E_INVALIDARG;
    if (driver != D3D_DRIVER_TYPE_HARDWARE && driver != D3D_DRIVER_TYPE_WARP && driver != D3D_DRIVER_TYPE_REFERENCE)
        return E_INVALIDARG;
    static const FeatureLevel kDefault[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
                                            D3D_FEATURE_LEVEL_9_3, D3D_FEATURE_LEVEL_9_2, D3D_FEATURE_LEVEL_9_1};
    if (levels == nullptr || levelCount == 0) {
        levels = kDefault;
        levelCount = 6;
    }
    // One 11_1 entry anywhere in the list refuses the whole call, as a runtime that does not know
    // that level does; the caller has to retry without it. The default list has no such entry.
    for (uint32_t i = 0; i < levelCount; ++i)
        if (levels[i] == D3D_FEATURE_LEVEL_11_1 && f.noFeatureLevel11_1) return E_INVALIDARG;
    if (driver == D3D_DRIVER_TYPE_HARDWARE && f.noHardwareDevice) return DXGI_ERROR_UNSUPPORTED;
    if (driver == D3D_DRIVER_TYPE_WARP && f.noWarpDevice) return DXGI_ERROR_UNSUPPORTED;
    const FeatureLevel level = levels[0];
    if (obtained) *obtained = level;
    // Without a device pointer the call only reports the level through obtained; the context stays
    // null.
    if (device == nullptr) return S_FALSE;
    *device = std::make_shared<Device>(level, driver);
    // A plain pointer into the device: it is valid only while some shared_ptr keeps the device
    // alive.
    if (context) *context = &(*device)->ImmediateContext();
    return S_OK;
}

} // namespace gpu

// The software graphics device: a deterministic stand-in for a Direct3D 11
// device and its immediate context. It offers the calls the graphics layer
// makes, with their formats, states and result codes, and draws with a
// fixed-point rasterizer (top-left fill rule, depth clipping,
// perspective-correct varyings, the diamond rule for lines) whose pixels are
// the same on every machine, whatever the thread count or instruction set.
//
// Invariants:
// - Objects are shared: the caller holds them by shared_ptr, the context keeps
//   its own reference to whatever is bound, and a pending draw keeps what it
//   reads alive until it has run.
// - Draws are recorded and run in submission order per pixel; they run before
//   any call that reads or writes texture memory, changes render targets,
//   clears, copies or presents, and at Flush. Rows run in parallel bands.
// - After the device is removed every creation answers
//   DXGI_ERROR_DEVICE_REMOVED and draws change nothing.
// - One thread calls the context at a time (the graphics layer's main thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/shader.h"
#include "gpu/types.h"

namespace gpu {

class Device;
class Context;
struct PendingWork;

class DeviceChild : public std::enable_shared_from_this<DeviceChild> {
public:
    virtual ~DeviceChild() = default;
};

class Resource : public DeviceChild {
public:
    enum class Kind { Buffer, Texture2D };
    explicit Resource(Kind kind) : kind_(kind) {}
    Kind ResourceKind() const { return kind_; }

private:
    Kind kind_;
};

class Buffer final : public Resource {
public:
    explicit Buffer(const BufferDesc& desc);
    const BufferDesc& Desc() const { return desc_; }
    uint8_t* Data() { return data_.data(); }
    const uint8_t* Data() const { return data_.data(); }

private:
    BufferDesc desc_;
    std::vector<uint8_t> data_;
};

class Texture2D final : public Resource {
public:
    explicit Texture2D(const Texture2DDesc& desc);
    const Texture2DDesc& Desc() const { return desc_; }
    uint32_t Levels() const { return uint32_t(levels_.size()); }
    uint32_t Width(uint32_t level) const { return levels_[level].width; }
    uint32_t Height(uint32_t level) const { return levels_[level].height; }
    uint32_t RowPitch(uint32_t level) const { return levels_[level].pitch; }
    size_t LevelBytes(uint32_t level) const { return levels_[level].bytes; }
    uint8_t* Data(uint32_t level) { return reinterpret_cast<uint8_t*>(levels_[level].words.data()); }
    const uint8_t* Data(uint32_t level) const { return reinterpret_cast<const uint8_t*>(levels_[level].words.data()); }
    // Bumped by every write that does not come from drawing (uploads, copies, clears).
    uint64_t Generation() const { return generation_; }
    void Touch() { ++generation_; }
    // Hands level 0's storage over to words and takes words' in its place
    // (zeros when words is of another size), as a write: what a swap chain
    // does instead of copying its back buffer when the contents after a
    // present need not be kept. Only for a single level of whole words.
    bool ExchangeLevel0(std::vector<uint32_t>& words);

private:
    // Texels in whole 32-bit words (the last one padded), so that a level's
    // storage can change hands with an image of 32-bit pixels.
    struct Level {
        uint32_t width, height, pitch;
        size_t bytes;
        std::vector<uint32_t> words;
    };
    Texture2DDesc desc_;
    std::vector<Level> levels_;
    uint64_t generation_ = 0;
};

class ShaderResourceView final : public DeviceChild {
public:
    ShaderResourceView(std::shared_ptr<Texture2D> texture, const ViewDesc& desc);
    Texture2D* Texture() const { return texture_.get(); }
    const ViewDesc& Desc() const { return desc_; }
    Format ViewFormat() const { return format_; }
    uint32_t FirstLevel() const { return first_; }
    uint32_t LevelCount() const { return count_; }

private:
    std::shared_ptr<Texture2D> texture_;
    ViewDesc desc_;
    Format format_;
    uint32_t first_, count_;
};

class RenderTargetView final : public DeviceChild {
public:
    explicit RenderTargetView(std::shared_ptr<Texture2D> texture) : texture_(std::move(texture)) {}
    Texture2D* Texture() const { return texture_.get(); }
    std::shared_ptr<Texture2D> SharedTexture() const { return texture_; }

private:
    std::shared_ptr<Texture2D> texture_;
};

class DepthStencilView final : public DeviceChild {
public:
    explicit DepthStencilView(std::shared_ptr<Texture2D> texture) : texture_(std::move(texture)) {}
    Texture2D* Texture() const { return texture_.get(); }

private:
    std::shared_ptr<Texture2D> texture_;
};

template <class Desc>
class StateObject final : public DeviceChild {
public:
    explicit StateObject(const Desc& desc) : desc_(desc) {}
    const Desc& GetDesc() const { return desc_; }

private:
    Desc desc_;
};
using BlendState = StateObject<BlendDesc>;
using DepthStencilState = StateObject<DepthStencilDesc>;
using RasterizerState = StateObject<RasterizerDesc>;
using SamplerState = StateObject<SamplerDesc>;

// Where each vertex-shader input comes from in a vertex.
class InputLayout final : public DeviceChild {
public:
    struct Source {
        Format format;
        uint32_t offset;
    };
    InputLayout(const Source* sources, uint32_t count);
    uint32_t Count() const { return count_; }
    const Source& At(uint32_t i) const { return sources_[i]; }

private:
    Source sources_[kMaxVertexInputs];
    uint32_t count_;
};

class VertexShader final : public DeviceChild {
public:
    explicit VertexShader(const VertexShaderCode& code) : code_(code) {}
    const VertexShaderCode& Code() const { return code_; }

private:
    VertexShaderCode code_;
};

class PixelShader final : public DeviceChild {
public:
    explicit PixelShader(const PixelShaderCode& code) : code_(code) {}
    const PixelShaderCode& Code() const { return code_; }

private:
    PixelShaderCode code_;
};

// ---- the device ---------------------------------------------------------------------------

class Device {
public:
    Device(FeatureLevel level, DriverType driver);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    FeatureLevel GetFeatureLevel() const { return level_; }
    DriverType GetDriverType() const { return driver_; }
    // S_OK while the device works, else the reason it was removed.
    HRESULT GetDeviceRemovedReason() const { return removedReason_; }
    bool Removed() const { return removedReason_ != S_OK; }
    // Takes the device away (the injected failure): every later creation and
    // present fails with DXGI_ERROR_DEVICE_REMOVED and reason as the reason.
    void Remove(HRESULT reason);

    HRESULT CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initial,
                            std::shared_ptr<Texture2D>* out);
    HRESULT CreateBuffer(const BufferDesc& desc, const SubresourceData* initial, std::shared_ptr<Buffer>* out);
    // desc null: the texture's own format and every level.
    HRESULT CreateShaderResourceView(Texture2D* texture, const ViewDesc* desc,
                                     std::shared_ptr<ShaderResourceView>* out);
    HRESULT CreateRenderTargetView(Texture2D* texture, std::shared_ptr<RenderTargetView>* out);
    HRESULT CreateDepthStencilView(Texture2D* texture, std::shared_ptr<DepthStencilView>* out);
    // Equal descriptions give the same object, as the real device shares them.
    HRESULT CreateBlendState(const BlendDesc& desc, std::shared_ptr<BlendState>* out);
    HRESULT CreateDepthStencilState(const DepthStencilDesc& desc, std::shared_ptr<DepthStencilState>* out);
    HRESULT CreateRasterizerState(const RasterizerDesc& desc, std::shared_ptr<RasterizerState>* out);
    HRESULT CreateSamplerState(const SamplerDesc& desc, std::shared_ptr<SamplerState>* out);
    // Matches each input of the shader to an element by semantic; a missing
    // one or a format the input assembler cannot read gives E_INVALIDARG.
    HRESULT CreateInputLayout(const InputElementDesc* elements, uint32_t count, const VertexShaderCode& shader,
                              std::shared_ptr<InputLayout>* out);
    HRESULT CreateVertexShader(const VertexShaderCode& code, std::shared_ptr<VertexShader>* out);
    HRESULT CreatePixelShader(const PixelShaderCode& code, std::shared_ptr<PixelShader>* out);
    // From byte code naming a registered shader (shader_registry.h); other
    // byte code gives E_INVALIDARG. The layout is checked against the vertex
    // shader the byte code names.
    HRESULT CreateVertexShader(const void* byteCode, size_t size, std::shared_ptr<VertexShader>* out);
    HRESULT CreatePixelShader(const void* byteCode, size_t size, std::shared_ptr<PixelShader>* out);
    HRESULT CreateInputLayout(const InputElementDesc* elements, uint32_t count, const void* byteCode, size_t size,
                              std::shared_ptr<InputLayout>* out);
    // Only one sample per pixel is offered: 1 level for a count of 1, else 0.
    HRESULT CheckMultisampleQualityLevels(Format format, uint32_t sampleCount, uint32_t* levels) const;

    Context& ImmediateContext() { return *context_; }

private:
    template <class T, class D>
    HRESULT SharedState(std::vector<std::shared_ptr<T>>& cache, const D& desc, std::shared_ptr<T>* out);

    FeatureLevel level_;
    DriverType driver_;
    HRESULT removedReason_ = S_OK;
    std::unique_ptr<Context> context_;
    std::vector<std::shared_ptr<BlendState>> blendStates_;
    std::vector<std::shared_ptr<DepthStencilState>> depthStates_;
    std::vector<std::shared_ptr<RasterizerState>> rasterStates_;
    std::vector<std::shared_ptr<SamplerState>> samplerStates_;
};

// Makes a device for a driver type from the first feature level of the list
// that the (simulated) machine offers; answers the level and the immediate context.
HRESULT D3D11CreateDevice(DriverType driver, uint32_t flags, const FeatureLevel* levels, uint32_t levelCount,
                          uint32_t sdkVersion, std::shared_ptr<Device>* device, FeatureLevel* obtained,
                          Context** context);

// ---- the immediate context ------------------------------------------------------------

class Context {
public:
    explicit Context(Device& device);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void OMSetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depth);
    void OMGetRenderTargets(std::shared_ptr<RenderTargetView>* colour0, std::shared_ptr<DepthStencilView>* depth) const;
    void OMSetBlendState(BlendState* state, const float factor[4], uint32_t sampleMask);
    void OMSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef);
    void RSSetState(RasterizerState* state);
    void RSSetViewports(uint32_t count, const Viewport* viewports);
    void RSGetViewport(Viewport* viewport) const;
    void RSSetScissorRects(uint32_t count, const Rect* rects);
    void IASetVertexBuffers(uint32_t slot, uint32_t count, Buffer* const* buffers, const uint32_t* strides,
                            const uint32_t* offsets);
    void IASetInputLayout(InputLayout* layout);
    void IASetPrimitiveTopology(PrimitiveTopology topology);
    void VSSetShader(VertexShader* shader);
    void PSSetShader(PixelShader* shader);
    void VSSetConstantBuffers(uint32_t start, uint32_t count, Buffer* const* buffers);
    void PSSetConstantBuffers(uint32_t start, uint32_t count, Buffer* const* buffers);
    void PSSetShaderResources(uint32_t start, uint32_t count, ShaderResourceView* const* views);
    void PSSetSamplers(uint32_t start, uint32_t count, SamplerState* const* samplers);

    void Draw(uint32_t vertexCount, uint32_t startVertex);

    HRESULT Map(Resource* resource, uint32_t subresource, MapType type, uint32_t flags, MappedSubresource* mapped);
    void Unmap(Resource* resource, uint32_t subresource);
    void UpdateSubresource(Resource* resource, uint32_t subresource, const Box* box, const void* data,
                           uint32_t rowPitch, uint32_t depthPitch);
    void ClearRenderTargetView(RenderTargetView* view, const float colour[4]);
    void ClearDepthStencilView(DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil);
    void CopyResource(Resource* destination, Resource* source);
    void CopySubresourceRegion(Resource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                               uint32_t z, Resource* source, uint32_t sourceSubresource, const Box* box);
    void ResolveSubresource(Resource* destination, uint32_t destinationSubresource, Resource* source,
                            uint32_t sourceSubresource, Format format);
    // Runs every recorded draw.
    void Flush();

    // Render threads used for the parallel bands (1: the calling thread only).
    void SetThreadCount(int count);
    int ThreadCount() const;
    // Draw calls and primitives since the device was made (statistics for tests).
    uint64_t DrawCount() const { return drawCount_; }
    uint64_t PrimitiveCount() const { return primitiveCount_; }

    struct Bound;

private:
    friend class Device;
    void RunPending();
    bool Usable() const;

    Device& device_;
    std::unique_ptr<Bound> bound_;
    std::unique_ptr<PendingWork> pending_;
    uint64_t drawCount_ = 0, primitiveCount_ = 0;
    int threads_ = 1;
};

// ---- injected failures ----------------------------------------------------------------

// What the simulated machine refuses. Tests set these before the call they
// exercise; every field stays as set until changed.
struct Faults {
    bool noFeatureLevel11_1 = false;  // a level list holding 11_1 gives E_INVALIDARG
    bool noHardwareDevice = false;    // the hardware driver type is unavailable
    bool noWarpDevice = false;        // the WARP driver type is unavailable
    bool occluded = false;            // exclusive full screen is refused; presents report occlusion
    HRESULT nextPresent = S_OK;       // returned once by the next present (then cleared)
    int removeAfterPresents = -1;     // the device is removed at that many more presents (-1 never)
    HRESULT removedReason = DXGI_ERROR_DEVICE_REMOVED;
    bool noContainingOutput = false;  // a swap chain's output cannot be found
    void (*onVBlankWait)() = nullptr; // runs inside every wait for a vertical blank (a test's clock)
};
Faults& TestFaults();
void ResetTestFaults();

} // namespace gpu

/*
 * Keeps the bound pipeline state, records draws against it and runs them later in batches. Setters
 * hold references to the bound objects, and several advance a pixel or raster stamp to mark a
 * change. Draw adds to the pending work, and RunPending carries that work out and empties it.
 * Texture maps, uploads and copies run the pending work first, so recorded draws do not see later
 * texels. A clear of the current colour target is itself left pending, as one stored row, until
 * the next run.
 */
#include <algorithm>
#include <cstring>

#include "gpu/block_format.h"
#include "gpu/device.h"
#include "gpu/format.h"
#include "gpu/pipeline.h"

namespace gpu {

namespace {
constexpr size_t kMaxPendingPrims = 1u << 17; // runs the recorded draws past this many primitives

// Binds object in raw and hold; false when it was bound already (the same
// object, alive while held, so its bound state is unchanged).
template <class T>
bool Hold(std::shared_ptr<DeviceChild>& hold, T*& raw, T* object)
{
    // Comparing emptiness as well as the pointer matters to callers that pass a fresh null raw:
    // with a null object and something still held, the call goes on and releases it.
    if (raw == object && (object == nullptr) == (hold == nullptr)) return false;
    raw = object;
    if (object) hold = object->shared_from_this();
    else hold.reset();
    return true;
}

// Hold for stages that switch back and forth between a few objects (the
// shaders and layouts of alternating vertex formats): the object replaced
// is kept in previous, so that switching back to it swaps the two holds
// instead of taking a new reference.
template <class T>
void HoldSwitching(std::shared_ptr<DeviceChild>& hold, std::shared_ptr<DeviceChild>& previous, T*& raw, T* object)
{
    if (raw == object && (object == nullptr) == (hold == nullptr)) return;
    raw = object;
    if (object != nullptr && previous.get() == static_cast<DeviceChild*>(object)) {
        hold.swap(previous);
        return;
    }
    // Moving hold here drops the older previous, so at most two objects stay alive per stage.
    // Binding A, B, A leaves A in previous after the second call, and the third swaps it back.
    previous = std::move(hold);
    if (object) hold = object->shared_from_this();
    else hold.reset();
}

// Constant bytes are part of a draw's record; vertex bytes are read at the draw.
void BufferWritten(Context::Bound& b, const Resource& resource)
{
    // Hold reports no change when a buffer stays bound, so new contents have to advance the stamp
    // here. Writes to other buffers leave it alone.
    if (resource.ResourceKind() == Resource::Kind::Buffer &&
        (static_cast<const Buffer&>(resource).Desc().bindFlags & D3D11_BIND_CONSTANT_BUFFER))
        ++b.pixelStamp;
}
} // namespace

Context::Context(Device& device)
    : device_(device), bound_(std::make_unique<Bound>()), pending_(std::make_unique<PendingWork>())
{
    SetThreadCount(Workers_DefaultCount());
}

// Does not call RunPending, so draws recorded since the last run need a Flush beforehand to reach
// their targets.
Context::~Context() = default;

// Clamped to 1 to 16, so a count of 0 or less still leaves one thread.
void Context::SetThreadCount(int count) { threads_ = std::max(1, std::min(count, 16)); }
int Context::ThreadCount() const { return threads_; }

bool Context::Usable() const { return !device_.Removed(); }

void Context::RunPending()
{
    PendingWork& w = *pending_;
    // The second branch serves a clear with no draws after it, covering rows 0 to height - 1.
    // w.colour is set there, because clearRow is filled only for the current target and a change
    // of target runs the work first.
    if (!w.prims.empty() && Usable()) Pipeline_Run(w, ThreadCount());
    else if (!w.clearRow.empty()) Pipeline_ClearRows(w, 0, int32_t(w.colour->Height(0)) - 1);
    w.clearRow.clear();
    w.draws.clear();
    w.views.clear();
    w.viewHolds.clear();
    w.samplers.clear();
    w.prims.clear();
    w.shapes.clear();
    w.boxes.clear();
    w.boxValues.clear();
    w.planes.clear();
    w.constants.clear();
    // The bands are emptied but not removed, so the room reserved in OMSetRenderTargets is reused
    // by the next batch.
    for (auto& band : w.bands) band.clear();
    for (RecentRecord& r : w.recent) r.pixelStamp = 0;
    w.estimatedPixels = 0;
}

void Context::Flush() { RunPending(); }

// ---- output merger and rasterizer state ------------------------------------------------

void Context::OMSetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depth)
{
    Bound& b = *bound_;
    Texture2D* colour = (count > 0 && views && views[0]) ? views[0]->Texture() : nullptr;
    Texture2D* depthTexture = depth ? depth->Texture() : nullptr;
    PendingWork& w = *pending_;
    // Recorded draws and a waiting clear belong to the old targets, so they must run before
    // w.colour and w.depth change. Binding the same textures again, even through other views, does
    // not break the batch.
    if (colour != w.colour || depthTexture != w.depth) RunPending();
    for (uint32_t i = 0; i < 8; ++i) Hold(b.rtv[i], b.colour[i], (i < count && views) ? views[i] : nullptr);
    Hold(b.dsvHold, b.depth, depth);
    w.colour = colour;
    w.depth = depthTexture;
    w.colourHold = colour ? colour->shared_from_this() : nullptr;
    w.depthHold = depthTexture ? depthTexture->shared_from_this() : nullptr;
    const Texture2D* target = colour ? colour : depthTexture;
    // Rounds up: a height of kBandRows + 1 needs two bands. The list grows here but does not
    // shrink, so bandCount tells how many entries the present target uses.
    const size_t bands = target ? (target->Height(0) + kBandRows - 1) / kBandRows : 0;
    while (w.bands.size() < bands) {
        w.bands.emplace_back();
        w.bands.back().reserve(kBandReserve);
    }
    w.bandCount = bands;
    ++b.pixelStamp;
    ++b.rasterStamp;
}

void Context::OMGetRenderTargets(std::shared_ptr<RenderTargetView>* colour0,
                                 std::shared_ptr<DepthStencilView>* depth) const
{
    const Bound& b = *bound_;
    // Both outputs are emptied first, so an unbound target comes back as an empty pointer and not
    // as the caller's old one.
    if (colour0) colour0->reset();
    if (depth) depth->reset();
    if (colour0 && b.colour[0]) *colour0 = std::static_pointer_cast<RenderTargetView>(b.rtv[0]);
    if (depth && b.depth) *depth = std::static_pointer_cast<DepthStencilView>(b.dsvHold);
}

void Context::OMSetBlendState(BlendState* state, const float factor[4], uint32_t /*sampleMask*/)
{
    Bound& b = *bound_;
    // The description is copied into the bound state, so this pointer is a throwaway and Hold
    // serves just to keep or release the object.
    BlendState* raw = nullptr;
    Hold(b.blendHold, raw, state);
    b.blend = state ? state->GetDesc() : BlendDesc{};
    if (factor) std::memcpy(b.blendFactor, factor, sizeof b.blendFactor);
    else std::fill(b.blendFactor, b.blendFactor + 4, 1.0f);
    // Advanced without comparing, so setting the same state again counts as a change. The
    // pixel-shader resource setters below advance it only when Hold reports one.
    ++b.pixelStamp;
}

void Context::OMSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef)
{
    Bound& b = *bound_;
    DepthStencilState* raw = nullptr;
    Hold(b.depthHold, raw, state);
    b.depthStencil = state ? state->GetDesc() : DepthStencilDesc{};
    b.stencilRef = stencilRef;
    ++b.pixelStamp;
}

void Context::RSSetState(RasterizerState* state)
{
    Bound& b = *bound_;
    RasterizerState* raw = nullptr;
    Hold(b.rasterHold, raw, state);
    b.raster = state ? state->GetDesc() : RasterizerDesc{};
    // Rasterizer state, viewport and scissor move rasterStamp and leave pixelStamp as it is.
    ++b.rasterStamp;
}

void Context::RSSetViewports(uint32_t count, const Viewport* viewports)
{
    Bound& b = *bound_;
    // Only the first viewport is used. An empty call leaves the old values in b.viewport, which is
    // why RSGetViewport tests viewportSet before returning them.
    b.viewportSet = count > 0 && viewports != nullptr;
    if (b.viewportSet) b.viewport = viewports[0];
    ++b.rasterStamp;
}

void Context::RSGetViewport(Viewport* viewport) const
{
    if (viewport) *viewport = bound_->viewportSet ? bound_->viewport : Viewport{};
}

void Context::RSSetScissorRects(uint32_t count, const Rect* rects)
{
    bound_->scissor = (count > 0 && rects) ? rects[0] : Rect{};
    ++bound_->rasterStamp;
}

// ---- input assembler and shaders -------------------------------------------------------

void Context::IASetVertexBuffers(uint32_t slot, uint32_t count, Buffer* const* buffers, const uint32_t* strides,
                                 const uint32_t* offsets)
{
    // Only slot 0 exists here: calls that start at a higher slot are ignored, and buffers after
    // the first are not bound. Missing strides or offsets count as 0.
    if (slot != 0 || count == 0) return;
    Bound& b = *bound_;
    Hold(b.vbHold, b.vertexBuffer, buffers ? buffers[0] : nullptr);
    b.stride = strides ? strides[0] : 0;
    b.offset = offsets ? offsets[0] : 0;
}

void Context::IASetInputLayout(InputLayout* layout)
{
    HoldSwitching(bound_->layoutHold, bound_->layoutPrevious, bound_->layout, layout);
}
void Context::IASetPrimitiveTopology(PrimitiveTopology topology) { bound_->topology = topology; }
void Context::VSSetShader(VertexShader* shader) { HoldSwitching(bound_->vsHold, bound_->vsPrevious, bound_->vs, shader); }
void Context::PSSetShader(PixelShader* shader) { HoldSwitching(bound_->psHold, bound_->psPrevious, bound_->ps, shader); }

void Context::VSSetConstantBuffers(uint32_t start, uint32_t count, Buffer* const* buffers)
{
    // Slots past the limit are skipped without an error, and a null array unbinds the range.
    // Binding vertex constants moves no stamp, unlike the pixel constants below.
    for (uint32_t i = 0; i < count && start + i < kConstantSlots; ++i)
        Hold(bound_->vsCbHold[start + i], bound_->vsCb[start + i], buffers ? buffers[i] : nullptr);
}

void Context::PSSetConstantBuffers(uint32_t start, uint32_t count, Buffer* const* buffers)
{
    for (uint32_t i = 0; i < count && start + i < kConstantSlots; ++i)
        if (Hold(bound_->psCbHold[start + i], bound_->psCb[start + i], buffers ? buffers[i] : nullptr))
            ++bound_->pixelStamp;
}

void Context::PSSetShaderResources(uint32_t start, uint32_t count, ShaderResourceView* const* views)
{
    for (uint32_t i = 0; i < count && start + i < kTextureSlots; ++i)
        if (Hold(bound_->srvHold[start + i], bound_->srv[start + i], views ? views[i] : nullptr)) ++bound_->pixelStamp;
}

void Context::PSSetSamplers(uint32_t start, uint32_t count, SamplerState* const* samplers)
{
    for (uint32_t i = 0; i < count && start + i < kTextureSlots; ++i)
        if (Hold(bound_->samplerHold[start + i], bound_->sampler[start + i], samplers ? samplers[i] : nullptr))
            ++bound_->pixelStamp;
}

void Context::Draw(uint32_t vertexCount, uint32_t startVertex)
{
    if (!Usable()) return;
    ++drawCount_;
    Pipeline_RecordDraw(*bound_, *pending_, vertexCount, startVertex, &primitiveCount_);
    // Tested after recording, so a single large draw can pass the limit of 131072 before the batch
    // is run.
    if (pending_->prims.size() >= kMaxPendingPrims) RunPending();
}

// ---- memory ------------------------------------------------------------------------------

HRESULT Context::Map(Resource* resource, uint32_t subresource, MapType type, uint32_t /*flags*/,
                     MappedSubresource* mapped)
{
    // Cleared before the checks, so a failed call hands back an empty mapping.
    if (mapped) *mapped = MappedSubresource{};
    if (resource == nullptr || mapped == nullptr) return E_INVALIDARG;
    if (!Usable()) return DXGI_ERROR_DEVICE_REMOVED;
    if (resource->ResourceKind() == Resource::Kind::Buffer) {
        Buffer& b = static_cast<Buffer&>(*resource);
        // Dynamic buffers accept just the two write-only map types, staging buffers accept any
        // type, and other usages are refused.
        const bool writeOnly = type == D3D11_MAP_WRITE_DISCARD || type == D3D11_MAP_WRITE_NO_OVERWRITE;
        if (b.Desc().usage == D3D11_USAGE_DYNAMIC && !writeOnly) return E_INVALIDARG;
        if (b.Desc().usage != D3D11_USAGE_DYNAMIC && b.Desc().usage != D3D11_USAGE_STAGING) return E_INVALIDARG;
        mapped->data = b.Data();
        mapped->rowPitch = mapped->depthPitch = b.Desc().byteWidth;
        // The stamp moves here and again in Unmap, because the caller writes the bytes between the
        // two calls. Pending draws are not run for a buffer.
        BufferWritten(*bound_, b);
        return S_OK;
    }
    Texture2D& t = static_cast<Texture2D&>(*resource);
    if (subresource >= t.Levels()) return E_INVALIDARG;
    if (t.Desc().usage != D3D11_USAGE_STAGING && t.Desc().usage != D3D11_USAGE_DYNAMIC) return E_INVALIDARG;
    // The caller gets a pointer into the texture's own memory, so recorded draws that read or
    // write it must be finished first.
    RunPending();
    mapped->data = t.Data(subresource);
    mapped->rowPitch = t.RowPitch(subresource);
    mapped->depthPitch = t.RowPitch(subresource) * t.Height(subresource);
    return S_OK;
}

void Context::Unmap(Resource* resource, uint32_t /*subresource*/)
{
    if (resource) BufferWritten(*bound_, *resource);
    // Touch waits until Unmap, when the caller has finished writing the texels.
    if (resource && resource->ResourceKind() == Resource::Kind::Texture2D) static_cast<Texture2D*>(resource)->Touch();
}

void Context::UpdateSubresource(Resource* resource, uint32_t subresource, const Box* box, const void* data,
                                uint32_t rowPitch, uint32_t /*depthPitch*/)
{
    if (resource == nullptr || data == nullptr || !Usable()) return;
    if (resource->ResourceKind() == Resource::Kind::Buffer) {
        Buffer& b = static_cast<Buffer&>(*resource);
        const uint32_t size = b.Desc().byteWidth;
        // Both ends are cut to the buffer's size, and an empty or reversed range copies nothing.
        // The data starts at the first byte of the box, not of the buffer.
        const uint32_t left = box ? std::min(box->left, size) : 0;
        const uint32_t right = box ? std::min(box->right, size) : size;
        if (right > left) std::memcpy(b.Data() + left, data, right - left);
        BufferWritten(*bound_, b);
        return;
    }
    Texture2D& t = static_cast<Texture2D&>(*resource);
    if (subresource >= t.Levels()) return;
    RunPending(); // recorded draws may sample the old texels
    if (Format_BlockBytes(t.Desc().format) != 0) {
        // Whole blocks: the box is rounded out to block edges; rows of the data are rows of blocks.
        const uint32_t bw = (t.Width(subresource) + 3) / 4, bh = (t.Height(subresource) + 3) / 4;
        // Units here are blocks. A box from 5 to 9 covers blocks 1 and 2, since 5 / 4 = 1 and (9 +
        // 3) / 4 = 3, before being cut to the level's size.
        const uint32_t bx0 = box ? std::min(box->left / 4, bw) : 0, bx1 = box ? std::min((box->right + 3) / 4, bw) : bw;
        const uint32_t by0 = box ? std::min(box->top / 4, bh) : 0, by1 = box ? std::min((box->bottom + 3) / 4, bh) : bh;
        const uint32_t bb = Format_BlockBytes(t.Desc().format);
        for (uint32_t y = by0; y < by1; ++y)
            std::memcpy(t.Data(subresource) + size_t(y) * t.RowPitch(subresource) + size_t(bx0) * bb,
                        static_cast<const uint8_t*>(data) + size_t(y - by0) * rowPitch, size_t(bx1 - bx0) * bb);
        t.Touch();
        return;
    }
    const uint32_t bytes = Format_Bytes(t.Desc().format);
    const uint32_t w = t.Width(subresource), h = t.Height(subresource);
    const uint32_t x0 = box ? std::min(box->left, w) : 0, x1 = box ? std::min(box->right, w) : w;
    const uint32_t y0 = box ? std::min(box->top, h) : 0, y1 = box ? std::min(box->bottom, h) : h;
    // Catches empty boxes and those outside the level, and keeps the unsigned x1 - x0 below from
    // wrapping.
    if (x1 <= x0 || y1 <= y0) return;
    // Copied row by row because the caller's pitch and the texture's can differ.
    for (uint32_t y = y0; y < y1; ++y)
        std::memcpy(t.Data(subresource) + size_t(y) * t.RowPitch(subresource) + size_t(x0) * bytes,
                    static_cast<const uint8_t*>(data) + size_t(y - y0) * rowPitch, size_t(x1 - x0) * bytes);
    t.Touch();
}

void Context::ClearRenderTargetView(RenderTargetView* view, const float colour[4])
{
    if (view == nullptr || !Usable()) return;
    // Earlier draws cannot be dropped just because their colour is about to be cleared: they may
    // also write depth, or sample the texture being cleared.
    RunPending();
    Texture2D& t = *view->Texture();
    const Format f = t.Desc().format;
    const uint32_t bytes = Format_Bytes(f);
    uint8_t texel[16];
    Format_Store(f, colour, texel);
    PendingWork& w = *pending_;
    // One row is enough, as a clear gives all rows the same texels. A non-empty clearRow marks the
    // clear as waiting, and since the work was just run, it precedes the draws recorded from now
    // on.
    if (&t == w.colour) {
        // The target of the draws to come: cleared band by band as they are run.
        w.clearRow.resize(size_t(t.Width(0)) * bytes);
        for (uint32_t x = 0; x < t.Width(0); ++x) std::memcpy(w.clearRow.data() + size_t(x) * bytes, texel, bytes);
        t.Touch();
        return;
    }
    uint8_t* row0 = t.Data(0);
    // Other textures are cleared at once: the first row is built texel by texel, then copied whole
    // to the rows below.
    for (uint32_t x = 0; x < t.Width(0); ++x) std::memcpy(row0 + size_t(x) * bytes, texel, bytes);
    for (uint32_t y = 1; y < t.Height(0); ++y)
        std::memcpy(row0 + size_t(y) * t.RowPitch(0), row0, size_t(t.Width(0)) * bytes);
    t.Touch();
}

void Context::ClearDepthStencilView(DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil)
{
    if (view == nullptr || !Usable() || (flags & 3) == 0) return;
    Texture2D& t = *view->Texture();
    // Recorded draws test against the old depth; a colour clear alone waits on.
    if (!pending_->prims.empty() || &t == pending_->colour) RunPending();
    // Written so that a NaN fails the comparison and becomes 0.
    depth = depth > 0.0f ? depth : 0.0f;
    depth = depth < 1.0f ? depth : 1.0f;
    // Maps 0 to 1 onto 24 bits: 0.5 gives 8388608. Double is needed, because 1.0 gives 16777215.5,
    // which cuts to 16777215, while a float sum would round to 16777216 and spill into the stencil
    // bits.
    const uint32_t zq = uint32_t(double(depth) * 16777215.0 + 0.5);
    // Each texel keeps the bits of the part not cleared and takes the cleared
    // part's: one branch-free form the compiler turns into wide stores (a
    // game clears its whole depth target every frame).
    uint32_t keep = 0, set = 0;
    // Depth takes the low 24 bits and stencil the high 8. Clearing depth alone gives keep =
    // 0xFF000000 and set = zq, so the stencil survives.
    if (flags & D3D11_CLEAR_DEPTH) set |= zq;
    else keep |= 0xFFFFFFu;
    if (flags & D3D11_CLEAR_STENCIL) set |= uint32_t(stencil) << 24;
    else keep |= 0xFF000000u;
    const uint32_t width = t.Width(0), height = t.Height(0);
    const size_t pitch = t.RowPitch(0);
    uint8_t* const data = t.Data(0);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* const row = data + size_t(y) * pitch;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t v;
            std::memcpy(&v, row + 4 * size_t(x), 4);
            v = (v & keep) | set;
            std::memcpy(row + 4 * size_t(x), &v, 4);
        }
    }
    t.Touch();
}

void Context::CopyResource(Resource* destination, Resource* source)
{
    // A copy onto itself has nothing to do, and memcpy does not allow overlapping ranges.
    if (destination == nullptr || source == nullptr || destination == source || !Usable()) return;
    if (destination->ResourceKind() != source->ResourceKind()) return;
    if (destination->ResourceKind() == Resource::Kind::Buffer) {
        Buffer& d = static_cast<Buffer&>(*destination);
        const Buffer& s = static_cast<const Buffer&>(*source);
        // Buffers of different sizes copy the length of the smaller one, leaving the rest of a
        // larger destination unchanged.
        std::memcpy(d.Data(), s.Data(), std::min(d.Desc().byteWidth, s.Desc().byteWidth));
        BufferWritten(*bound_, d);
        return;
    }
    Texture2D& d = static_cast<Texture2D&>(*destination);
    Texture2D& s = static_cast<Texture2D&>(*source);
    // A mismatch in size, level count or texel size makes the call do nothing. Two block formats
    // both report 0 bytes and pass this test, so the formats themselves are compared next.
    if (d.Desc().width != s.Desc().width || d.Desc().height != s.Desc().height || d.Levels() != s.Levels() ||
        Format_Bytes(d.Desc().format) != Format_Bytes(s.Desc().format))
        return;
    // Block data copy only between textures of the same format.
    if (Format_Bytes(d.Desc().format) == 0 && d.Desc().format != s.Desc().format) return;
    RunPending();
    for (uint32_t l = 0; l < d.Levels(); ++l) std::memcpy(d.Data(l), s.Data(l), std::min(d.LevelBytes(l), s.LevelBytes(l)));
    d.Touch();
}

void Context::CopySubresourceRegion(Resource* destination, uint32_t dstSub, uint32_t x, uint32_t y, uint32_t,
                                    Resource* source, uint32_t srcSub, const Box* box)
{
    if (destination == nullptr || source == nullptr || !Usable()) return;
    if (destination->ResourceKind() != Resource::Kind::Texture2D || source->ResourceKind() != Resource::Kind::Texture2D)
        return;
    Texture2D& d = static_cast<Texture2D&>(*destination);
    Texture2D& s = static_cast<Texture2D&>(*source);
    if (dstSub >= d.Levels() || srcSub >= s.Levels()) return;
    const uint32_t bytes = Format_Bytes(s.Desc().format);
    // Block-compressed textures report 0 bytes per texel and are left out here, so a region copy
    // of them does nothing.
    if (bytes == 0 || bytes != Format_Bytes(d.Desc().format)) return;
    RunPending();
    uint32_t sx0 = box ? box->left : 0, sy0 = box ? box->top : 0;
    uint32_t sx1 = box ? box->right : s.Width(srcSub), sy1 = box ? box->bottom : s.Height(srcSub);
    sx1 = std::min(sx1, s.Width(srcSub));
    sy1 = std::min(sy1, s.Height(srcSub));
    // Must precede the subtractions below, which are unsigned and would wrap for an empty box or a
    // position outside the destination.
    if (sx1 <= sx0 || sy1 <= sy0 || x >= d.Width(dstSub) || y >= d.Height(dstSub)) return;
    // The copy is cut to the room left in the destination: 64 texels placed at x = 90 in a width
    // of 100 copy 10.
    const uint32_t w = std::min(sx1 - sx0, d.Width(dstSub) - x), h = std::min(sy1 - sy0, d.Height(dstSub) - y);
    // Source and destination may be the same texture, so a row can overlap itself; memmove allows
    // that where memcpy does not.
    for (uint32_t r = 0; r < h; ++r)
        std::memmove(d.Data(dstSub) + size_t(y + r) * d.RowPitch(dstSub) + size_t(x) * bytes,
                     s.Data(srcSub) + size_t(sy0 + r) * s.RowPitch(srcSub) + size_t(sx0) * bytes, size_t(w) * bytes);
    d.Touch();
}

// The format argument is ignored, and the limits of the region copy apply: differing texel sizes
// or block-compressed textures leave the destination unchanged.
void Context::ResolveSubresource(Resource* destination, uint32_t dstSub, Resource* source, uint32_t srcSub, Format)
{
    // One sample per pixel: a resolve is a copy.
    CopySubresourceRegion(destination, dstSub, 0, 0, 0, source, srcSub, nullptr);
}

} // namespace gpu

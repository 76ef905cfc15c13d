#include "gfx/vertex_batch.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/box_run.h"
#include "gfx/builtin_shaders.h"
#include "gfx/display.h"
#include "gfx/frame.h"
#include "core/matrix.h"
#include "gfx/render_state.h"
#include "gfx/shader_resource.h"
#include "gfx/state_cache.h"
#include "gfx/texture.h"
#include "gfx/vertex_format.h"
#include "gpu/device.h"
#include "platform/console.h"

namespace {

constexpr int32_t kMaxVertices = 16384;
constexpr int32_t kMaxBytes = 0x90000;
// Runs a batch holds at most (their list is reserved once).
constexpr size_t kMaxRuns = 256;

struct RingRecord {
    std::shared_ptr<gpu::Buffer> buffer;
    uint32_t format = 0;
    int32_t stride = 0;
    int32_t used = 0;
    int32_t size = 0;
    uint64_t lastUse = 0;
};

// A run of an open batch: list reservations of one type and format. A batch
// holds several when list reservations of other types or built-in formats
// follow each other in the same state (mixed primitive kinds), so that they
// share one copy into the ring and one flush.
struct Run {
    int32_t type;
    uint32_t format;
    int32_t stride;
    int32_t start; // byte offset in the staging storage
    int32_t count;
};

struct CustomLayout {
    uint32_t format;
    std::shared_ptr<gpu::InputLayout> layout;
};

struct BatchState {
    int32_t type = -1;
    GRTexture* texture = nullptr;
    uint32_t format = 0;
    int32_t stride = 1;
    int32_t pending = 0;
    int32_t start = 0;      // the current run's byte offset in the staging storage
    std::vector<Run> runs;  // the open batch's runs before the current one
    bool closed = true;
    std::vector<uint8_t> storage;
    int32_t capacity = 0;
    std::vector<RingRecord> ring;
    int32_t current = -1;
    // Where the open batch writes its vertices when they go straight into
    // the current ring record (mapped for it from its used bytes on), else
    // null: the staging storage takes them and the flush copies them into
    // the ring. directRoom: the vertices the record has room for there;
    // lastBytes: the bytes of the batch flushed last.
    uint8_t* direct = nullptr;
    int32_t directRoom = 0;
    int32_t lastBytes = 0;
    uint64_t frame = 0;
    int64_t frameVertices = 0;
    int32_t batches = 0, reservations = 0;
    // Built-in device objects.
    std::shared_ptr<gpu::VertexShader> vs[4];
    std::shared_ptr<gpu::PixelShader> ps[4];
    std::shared_ptr<gpu::InputLayout> layout16, layout24, layout36;
    std::vector<CustomLayout> customLayouts[4];
    // Transforms.
    float matrices[5][16];
    bool matricesChanged = true;
    BatchState()
    {
        runs.reserve(kMaxRuns);
        for (auto& m : matrices) Matrix_Identity(m);
    }
};

// Inlined: the batch is reached several times a primitive.
inline __attribute__((always_inline)) BatchState& B()
{
    static BatchState state;
    return state;
}

int32_t NextPowerOfTwo(int32_t v)
{
    int32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// The stride of a format value; 0 (with the message) when it is refused.
int32_t StrideOf(uint32_t format)
{
    int32_t stride = int32_t(format);
    if (format & VF_CUSTOM) {
        const VertexFormat* f = VertexFormat_Find(format);
        stride = f ? int32_t(f->stride) : 0;
    }
    if (stride <= 0) {
        g_DebugConsole.Output("Invalid vertex format: 0x%x\n", format);
        return 0;
    }
    return stride;
}

gpu::InputLayout* CustomLayoutFor(int pair, uint32_t format)
{
    BatchState& b = B();
    for (const CustomLayout& c : b.customLayouts[pair])
        if (c.format == format) return c.layout.get();
    const VertexFormat* f = VertexFormat_Find(format);
    if (f == nullptr || GR_D3D_Device == nullptr) return nullptr;
    gpu::InputElementDesc elements[32];
    const uint32_t count = uint32_t(std::min<size_t>(f->inputElements.size(), 32));
    for (uint32_t i = 0; i < count; ++i) {
        const VertexInputElement& e = f->inputElements[i];
        elements[i] = gpu::InputElementDesc{VertexUsage_SemanticName(e.usage), e.semanticIndex,
                                            gpu::Format(e.deviceFormat), 0, e.offset};
    }
    std::shared_ptr<gpu::InputLayout> layout;
    GR_D3D_CheckHResult(GR_D3D_Device->CreateInputLayout(elements, count,
                                                         BuiltinShader_Vertex(BuiltinPair(pair)), &layout),
                        "GR_D3D_Device->CreateInputLayout", __FILE__, __LINE__);
    b.customLayouts[pair].push_back(CustomLayout{format, layout});
    return layout.get();
}

bool IsList(int32_t type) { return type == PR_POINTLIST || type == PR_LINELIST || type == PR_TRIANGLELIST; }
bool IsBuiltinFormat(uint32_t format)
{
    return format == VF_POSITION_COLOUR || format == VF_TEXTURE_COLOUR_POSITION ||
           format == VF_POSITION_NORMAL_COLOUR_TEXTURE;
}
// Ring offsets of batches of several runs: a multiple of every built-in stride.
constexpr int32_t kRunsAlignment = 144;


void LeaveDirect(BatchState& b);

// Starts a run of n vertices after the current one when the open batch may
// take it: a list of a built-in format after a list, within the ring's size.
bool StartRun(BatchState& b, int32_t type, uint32_t format, int32_t n)
{
    if (!IsList(type) || !IsList(b.type) || !IsBuiltinFormat(format) || !IsBuiltinFormat(b.format) ||
        b.pending == 0 || b.runs.size() + 1 >= kMaxRuns)
        return false;
    const int32_t stride = int32_t(format);
    const int32_t end = b.start + b.pending * b.stride;
    const int32_t start = (end + stride - 1) / stride * stride;
    const int64_t needed = int64_t(start) + int64_t(n) * stride;
    if (needed > kMaxBytes) return false;
    LeaveDirect(b); // several runs share one copy into the ring at the flush
    if (int64_t(b.storage.size()) < needed) b.storage.resize(size_t(NextPowerOfTwo(int32_t(needed))));
    b.runs.push_back(Run{b.type, b.format, b.stride, b.start, b.pending});
    b.type = type;
    b.format = format;
    b.stride = stride;
    b.start = start;
    b.pending = 0;
    b.capacity = (int32_t(b.storage.size()) - start) / stride;
    return true;
}

void EnterDirect(BatchState& b, int32_t first);

} // namespace

// ---- the batch -------------------------------------------------------------------------

void* GR_VertexBatch_Reserve(int32_t type, GRTexture* texture, uint32_t format, int32_t n)
{
    BatchState& b = B();
    ++b.reservations;
    if (n < 0) n = 0;
    const bool sameState = texture == b.texture && g_RenderStateManager.Summary() == 0 && !b.closed;
    const bool sameRun = sameState && type == b.type && format == b.format && b.pending + n <= b.capacity;
    // Past the room of the record written straight into, the batch goes on
    // in the staging storage: no extra draw, and no record taken for it.
    if (sameRun && b.direct != nullptr && b.pending + n > b.directRoom) LeaveDirect(b);
    if (!sameRun && !(sameState && StartRun(b, type, format, n))) {
        const int32_t flushed = b.pending;
        const bool full = b.type != -1 && b.pending + n > b.capacity;
        GR_VertexBatch_Flush();
        const int32_t stride = StrideOf(format);
        if (stride == 0) return nullptr;
        b.type = type;
        b.texture = texture;
        b.format = format;
        b.stride = stride;
        b.closed = type == PR_LINESTRIP || type == PR_TRIANGLESTRIP || type == PR_TRIANGLEFAN;
        int64_t needed = int64_t(n) * stride;
        if (full && flushed + n <= kMaxVertices) needed = int64_t(flushed + n) * stride;
        b.capacity = int32_t(b.storage.size() / size_t(stride));
        if (int64_t(b.storage.size()) < needed) {
            b.storage.resize(size_t(NextPowerOfTwo(int32_t(needed))));
            b.capacity = int32_t(b.storage.size() / size_t(stride));
        }
        if (IsList(type)) EnterDirect(b, n);
    }
    uint8_t* base = b.direct != nullptr ? b.direct : b.storage.data() + size_t(b.start);
    void* at = base + size_t(b.pending) * size_t(b.stride);
    b.pending += n;
    return at;
}

void GR_VertexBatch_Unreserve(int32_t n)
{
    BatchState& b = B();
    b.pending = std::max(0, b.pending - n);
}

namespace {

// A ring record with room for bytes at an offset aligned to align (made when
// none has it), or null.
RingRecord* RingRoom(BatchState& b, int32_t bytes, int32_t align)
{
    if (b.current >= 0) {
        RingRecord& r = b.ring[size_t(b.current)];
        r.used = (r.used + align - 1) / align * align;
        if (r.used + bytes <= r.size) return &r;
    }
    const int32_t n = int32_t(b.ring.size());
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t i = (b.current + k) % n;
        RingRecord& r = b.ring[size_t(i)];
        if (r.size >= bytes && r.lastUse + 1 <= b.frame) {
            r.used = 0;
            b.current = i;
            return &r;
        }
    }
    RingRecord r;
    const int32_t vertices = std::max(bytes, kMaxBytes) / b.stride;
    r.size = vertices * b.stride;
    r.format = b.format;
    r.stride = b.stride;
    gpu::BufferDesc d;
    d.byteWidth = uint32_t(r.size);
    d.usage = gpu::D3D11_USAGE_DYNAMIC;
    d.bindFlags = gpu::D3D11_BIND_VERTEX_BUFFER;
    d.cpuAccessFlags = gpu::D3D11_CPU_ACCESS_WRITE;
    GR_D3D_CheckHResult(GR_D3D_Device->CreateBuffer(d, nullptr, &r.buffer), "GR_D3D_Device->CreateBuffer", __FILE__,
                        __LINE__);
    b.ring.push_back(std::move(r));
    b.current = int32_t(b.ring.size()) - 1;
    return &b.ring.back();
}

// Where the record's next bytes go, mapped for writing, or null.
uint8_t* MapRoom(BatchState& b, RingRecord& record)
{
    if (!record.buffer) return nullptr;
    gpu::MappedSubresource m;
    const gpu::HRESULT hr =
        GR_D3D_Context->Map(record.buffer.get(), 0,
                            record.used != 0 ? gpu::D3D11_MAP_WRITE_NO_OVERWRITE : gpu::D3D11_MAP_WRITE_DISCARD, 0, &m);
    GR_D3D_CheckHResult(hr, "GR_D3D_Context->Map", __FILE__, __LINE__);
    record.lastUse = b.frame;
    return gpu::Succeeded(hr) ? static_cast<uint8_t*>(m.data) + record.used : nullptr;
}

// The open batch (a list of one run, first its first reservation's count)
// writes straight into a ring record past its used bytes, which no draw of
// the frame reads. The record is the current one while it has room for as
// many bytes as the batch before took (at least the first reservation's,
// at most the capacity's), else a free or new one: a frame of many small
// batches fills its records instead of taking one each, and batches of the
// largest size each find a record with room for all of it. A batch that
// outgrows its room goes on in the staging storage. The record is kept
// mapped until the flush draws those vertices or LeaveDirect copies them out.
void EnterDirect(BatchState& b, int32_t first)
{
    const int32_t bytes = b.capacity * b.stride;
    if (GR_D3D_Device == nullptr || GR_D3D_Context == nullptr || bytes <= 0) return;
    const int32_t expected = std::clamp(b.lastBytes, first * b.stride, bytes);
    RingRecord* record = RingRoom(b, expected, b.stride);
    b.directRoom = std::min(b.capacity, (record->size - record->used) / b.stride);
    b.direct = MapRoom(b, *record);
}

// The record the open batch writes straight into, unmapped.
void UnmapDirect(BatchState& b)
{
    b.direct = nullptr;
    if (GR_D3D_Context != nullptr) GR_D3D_Context->Unmap(b.ring[size_t(b.current)].buffer.get(), 0);
}

// The open batch's vertices written straight into the ring so far moved into
// the staging storage (which has room for the batch's capacity), the record
// unmapped with its used bytes as they were.
void LeaveDirect(BatchState& b)
{
    if (b.direct == nullptr) return;
    std::memcpy(b.storage.data(), b.direct, size_t(b.pending) * size_t(b.stride));
    UnmapDirect(b);
}

// The open batch of one run written straight into the ring: drawn from where it lies.
void FlushDirect(BatchState& b)
{
    UnmapDirect(b);
    if (b.pending <= 0) return;
    RingRecord& record = b.ring[size_t(b.current)];
    const int32_t bytes = b.pending * b.stride;
    GR_SetTexture(Shader_BaseTextureStage(), b.texture);
    GR_Draw(b.type, b.pending, uint32_t(record.used), b.format, record.buffer.get());
    record.used += bytes;
    b.frameVertices += b.pending;
    ++b.batches;
}

// The open batch of one run (a fan becomes a list).
void FlushRun(BatchState& b)
{
    if (b.direct != nullptr) {
        FlushDirect(b);
        return;
    }
    if (b.pending <= 0) return;
    int32_t count = b.pending;
    int32_t drawType = b.type;
    if (b.type == PR_TRIANGLEFAN) {
        count = 3 * b.pending - 6; // fewer than three vertices make no triangle
        drawType = PR_TRIANGLELIST;
    }
    if (count <= 0) return;
    const int32_t bytes = count * b.stride;
    RingRecord* record = RingRoom(b, bytes, b.stride);
    uint8_t* dst = MapRoom(b, *record);
    if (dst == nullptr) return;
    if (b.type == PR_TRIANGLEFAN) {
        const size_t s = size_t(b.stride);
        for (int32_t t = 1; t + 1 < b.pending; ++t) {
            std::memcpy(dst, b.storage.data(), s);
            std::memcpy(dst + s, b.storage.data() + size_t(t) * s, 2 * s);
            dst += 3 * s;
        }
    } else {
        std::memcpy(dst, b.storage.data(), size_t(bytes));
    }
    GR_D3D_Context->Unmap(record->buffer.get(), 0);
    GR_SetTexture(Shader_BaseTextureStage(), b.texture);
    GR_Draw(drawType, count, uint32_t(record->used), b.format, record->buffer.get());
    record->used += bytes;
    b.frameVertices += count;
    ++b.batches;
}

// The open batch of several runs: one copy into the ring, a draw per run.
void FlushRuns(BatchState& b)
{
    if (b.pending > 0) b.runs.push_back(Run{b.type, b.format, b.stride, b.start, b.pending});
    const Run& last = b.runs.back();
    const int32_t bytes = last.start + last.count * last.stride;
    RingRecord* record = RingRoom(b, bytes, kRunsAlignment);
    uint8_t* dst = MapRoom(b, *record);
    if (dst == nullptr) return;
    std::memcpy(dst, b.storage.data(), size_t(bytes));
    GR_D3D_Context->Unmap(record->buffer.get(), 0);
    GR_SetTexture(Shader_BaseTextureStage(), b.texture);
    for (const Run& run : b.runs) {
        GR_Draw(run.type, run.count, uint32_t(record->used + run.start), run.format, record->buffer.get());
        b.frameVertices += run.count;
        ++b.batches;
    }
    record->used += bytes;
}

} // namespace

void GR_VertexBatch_Flush()
{
    GR_BoxRun_Flush();
    BatchState& b = B();
    if (b.type != -1 && (GR_D3D_Device != nullptr || b.direct != nullptr)) {
        if (b.runs.empty()) FlushRun(b);
        else FlushRuns(b);
    }
    if (b.type != -1) {
        b.lastBytes = b.start + b.pending * b.stride;
        b.pending = 0;
        b.type = -1;
        b.closed = true;
        b.start = 0;
        b.runs.clear();
    }
    g_RenderStateManager.ApplyDirty();
}

int32_t GR_VertexBatch_MaxVertices() { return kMaxVertices; }
int32_t GR_VertexBatch_MaxBytes() { return kMaxBytes; }

void GR_VertexBatch_EndFrame()
{
    BatchState& b = B();
    ++b.frame;
    // The next frame takes the ring from its first record, so that a steady
    // frame needs the same records every time.
    if (b.direct != nullptr) UnmapDirect(b); // the open batch is dropped, as its vertices would be
    b.current = -1;
    b.type = -1;
    b.pending = 0;
    b.closed = true;
    b.start = 0;
    b.runs.clear();
    b.frameVertices = 0;
    b.batches = 0;
    b.reservations = 0;
}

void GR_VertexBatch_ForgetTexture(const GRTexture* texture)
{
    GR_BoxRun_ForgetTexture(texture);
    if (B().texture == texture) B().texture = nullptr;
}

GR_BatchStats GR_VertexBatch_Stats()
{
    const BatchState& b = B();
    int32_t pending = b.pending;
    for (const Run& run : b.runs) pending += run.count;
    return GR_BatchStats{b.batches, b.reservations, b.frameVertices, int32_t(b.ring.size()), b.frame, pending, b.type};
}

void GR_VertexBatch_ResetCounts()
{
    B().batches = 0;
    B().reservations = 0;
}

void GR_VertexBatch_CountDraw(int32_t vertices)
{
    B().frameVertices += vertices;
    ++B().batches;
}

// ---- the draw ----------------------------------------------------------------------------

namespace {

void DrawAs(gpu::PrimitiveTopology topology, int32_t count, uint32_t byteOffset, uint32_t format, void* deviceBuffer)
{
    BatchState& b = B();
    if (GR_D3D_Context == nullptr || deviceBuffer == nullptr || count <= 0) return;
    const int32_t stride = StrideOf(format);
    if (stride == 0) return;
    int pair = kPairC;
    gpu::InputLayout* layout = b.layout36.get();
    // A script shader in effect draws (pair C stands in when it has no program).
    ShaderDrawSetup script;
    const bool scripted = Shader_PrepareDraw(format, script);
    if (scripted && script.hasProgram) layout = script.layout;
    if (!scripted) switch (format) {
    case VF_POSITION_COLOUR: layout = b.layout16.get(); break;
    case VF_TEXTURE_COLOUR_POSITION: pair = kPairD, layout = b.layout24.get(); break;
    case VF_POSITION_NORMAL_COLOUR_TEXTURE: pair = GR_StateCache_Lighting() ? kPairB : kPairA; break;
    default:
        // A custom format of exactly position and colour, those and texture
        // coordinates, or those and a normal is read by its pair through its
        // own elements; any other format by the untextured pair through the
        // 36-byte layout, whatever its bytes hold.
        if (format & VF_CUSTOM) {
            const VertexFormat* f = VertexFormat_Find(format);
            const uint32_t usages = f ? f->usageMask : 0;
            constexpr uint32_t kPositionColour = 6, kTextured = kPositionColour | 16, kAll = kTextured | 8;
            if (usages == kAll) pair = GR_StateCache_Lighting() ? kPairB : kPairA;
            else if (usages == kTextured) pair = kPairD;
            if (usages == kPositionColour || usages == kTextured || usages == kAll) layout = CustomLayoutFor(pair, format);
        }
        break;
    }
    gpu::VertexShader* vs = script.hasProgram ? script.vertexShader : b.vs[pair].get();
    gpu::PixelShader* ps = script.hasProgram ? script.pixelShader : b.ps[pair].get();
    if (layout == nullptr || !vs || !ps) {
        g_DebugConsole.Output("Draw failed due to invalid input layout\n");
        return;
    }
    gpu::Buffer* buffers[] = {static_cast<gpu::Buffer*>(deviceBuffer)};
    const uint32_t strides[] = {uint32_t(stride)};
    GR_D3D_Context->IASetVertexBuffers(0, 1, buffers, strides, &byteOffset);
    GR_D3D_Context->IASetPrimitiveTopology(topology);
    GR_D3D_Context->IASetInputLayout(layout);
    GR_D3D_Context->VSSetShader(vs);
    GR_D3D_Context->PSSetShader(ps);
    GR_StateManager_Apply(!scripted);
    GR_D3D_Context->Draw(uint32_t(count), 0);
}

} // namespace

void GR_Draw(int32_t type, int32_t count, uint32_t byteOffset, uint32_t format, void* deviceBuffer)
{
    gpu::PrimitiveTopology topology = gpu::D3D11_PRIMITIVE_TOPOLOGY_POINTLIST;
    if (type >= 2 && type <= 5) topology = gpu::PrimitiveTopology(type);
    DrawAs(topology, count, byteOffset, format, deviceBuffer);
}

void GR_DrawQuadCorners(int32_t count, uint32_t byteOffset, uint32_t format, void* deviceBuffer)
{
    DrawAs(gpu::SOFTWARE_PRIMITIVE_TOPOLOGY_QUAD_CORNERS, count, byteOffset, format, deviceBuffer);
}

void GR_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags)
{
    if (GR_D3D_Context == nullptr || flags == 0) return;
    GRTexture* colours[4];
    int32_t colourCount = 0;
    for (int32_t k = 0; k < 4; ++k)
        if (GRTexture* t = GR_RenderTargetSlot(k)) colours[colourCount++] = t;
    GRTexture* depthTexture = GR_RenderTargetSlot(4);
    if (depthTexture && !(depthTexture->flags & kTextureDepth)) depthTexture = nullptr;
    int32_t tw = GR_DisplayWidth(), th = GR_DisplayHeight();
    if (colourCount > 0) {
        tw = colours[0]->width;
        th = colours[0]->height;
    } else if (gpu::Texture2D* back = GR_D3D_BackBufferTexture()) {
        tw = int32_t(back->Width(0));
        th = int32_t(back->Height(0));
    }
    gpu::Viewport vp;
    GR_D3D_Context->RSGetViewport(&vp);
    const bool full = vp.topLeftX == 0.0f && vp.topLeftY == 0.0f && vp.width == float(tw) && vp.height == float(th);
    if (full) {
        GR_VertexBatch_Flush();
        GR_StateCache_Save();
        g_StateCache.desc.colourWriteMask = 15;
        const float c[4] = {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                            float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 24) & 0xFF) / 255.0f};
        if (flags & 1) {
            if (colourCount == 0) {
                GR_D3D_Context->ClearRenderTargetView(GR_D3D_BackBufferView(), c);
            } else {
                for (int32_t k = 0; k < colourCount; ++k) {
                    GR_Texture_EnsureCreated(colours[k]);
                    if (colours[k]->device && colours[k]->device->target)
                        GR_D3D_Context->ClearRenderTargetView(colours[k]->device->target.get(), c);
                }
            }
        }
        if ((flags & 6) && depthTexture) {
            GR_Texture_EnsureCreated(depthTexture);
            if (depthTexture->device && depthTexture->device->depth)
                GR_D3D_Context->ClearDepthStencilView(depthTexture->device->depth.get(), (flags >> 1) & 3, depth,
                                                      uint8_t(stencil));
        }
        GR_StateCache_Restore();
        GR_MatricesChanged() = true;
        return;
    }
    // A partial viewport: draw over it.
    float saved[3][16];
    GR_Matrix_Get(MATRIX_VIEW, saved[0]);
    GR_Matrix_Get(MATRIX_PROJECTION, saved[1]);
    GR_Matrix_Get(MATRIX_WORLD, saved[2]);
    float identity[16];
    Matrix_Identity(identity);
    GR_SetMatrices(identity, identity, identity);
    GR_VertexBatch_Flush();
    GR_StateCache_Save();
    GR_StateDescription& d = g_StateCache.desc;
    d.cullMode = 0;
    d.alphaTestEnable = 0;
    d.blendEnable = 0;
    d.colourWriteMask = (flags & 1) ? 15 : 0;
    if (flags & 2) {
        d.depthEnable = 1;
        d.depthFunc = 8;
        d.depthWrite = 1;
    } else {
        d.depthEnable = 0;
    }
    if (flags & 4) {
        d.stencilEnable = 1;
        d.stencilFunc = 8;
        d.stencilReadMask = d.stencilWriteMask = 0xFFFFFFFF;
        d.stencilPass = 3;
        d.stencilRef = stencil;
    } else {
        d.stencilEnable = 0;
    }
    g_StateCache.dirty |= kStateBlend | kStateDepthStencil | kStateRasterizer | kStatePixelMaterial;
    const bool pushed = colourCount > 1 && GR_PushRenderTarget();
    ShaderResource* const shader = Shader_Suspend();
    for (int32_t k = 0; k < std::max(colourCount, 1); ++k) {
        if (pushed) GR_SetRenderTarget(0, colours[k], depthTexture);
        struct V16 {
            float x, y, z;
            uint32_t colour;
        };
        V16* v = static_cast<V16*>(GR_VertexBatch_Reserve(PR_TRIANGLESTRIP, nullptr, VF_POSITION_COLOUR, 4));
        if (v) {
            v[0] = V16{-1, -1, depth, colour};
            v[1] = V16{-1, 1, depth, colour};
            v[2] = V16{1, -1, depth, colour};
            v[3] = V16{1, 1, depth, colour};
        }
        GR_VertexBatch_Flush();
    }
    if (pushed) GR_PopRenderTarget();
    Shader_Resume(shader);
    GR_SetMatrices(saved[2], saved[0], saved[1]);
    GR_StateCache_Restore();
}

// ---- matrices --------------------------------------------------------------------------

namespace {
void Recompute(BatchState& b, bool worldView)
{
    if (worldView) Matrix_Multiply(b.matrices[MATRIX_WORLD_VIEW], b.matrices[MATRIX_WORLD], b.matrices[MATRIX_VIEW]);
    Matrix_Multiply(b.matrices[MATRIX_WORLD_VIEW_PROJECTION], b.matrices[MATRIX_WORLD_VIEW],
                    b.matrices[MATRIX_PROJECTION]);
    GR_StateCache_MarkDirty(kStateMatrices);
    Shader_MatricesChanged();
}
} // namespace

void GR_Matrix_Get(int32_t index, float* out)
{
    if (index >= 0 && index < 5) std::memcpy(out, B().matrices[index], sizeof(float) * 16);
}

void GR_Matrix_Set(int32_t index, const float* m)
{
    if (GR_D3D_Device == nullptr || index < 0 || index > 2 || m == nullptr) return;
    GR_VertexBatch_Flush();
    BatchState& b = B();
    std::memcpy(b.matrices[index], m, sizeof(float) * 16);
    Recompute(b, true);
    if (index != MATRIX_WORLD) Graphics_MarkViewsChanged();
}

void GR_SetMatrices(const float* world, const float* view, const float* projection)
{
    if (GR_D3D_Device == nullptr) return;
    GR_VertexBatch_Flush();
    BatchState& b = B();
    if (world) std::memcpy(b.matrices[MATRIX_WORLD], world, sizeof(float) * 16);
    if (view) std::memcpy(b.matrices[MATRIX_VIEW], view, sizeof(float) * 16);
    if (projection) std::memcpy(b.matrices[MATRIX_PROJECTION], projection, sizeof(float) * 16);
    Recompute(b, world != nullptr || view != nullptr);
    if (view || projection) Graphics_MarkViewsChanged();
}

bool& GR_MatricesChanged() { return B().matricesChanged; }

void Graphics_MarkViewsChanged() { B().matricesChanged = true; }

// ---- built-in device objects ---------------------------------------------------------------

void GR_CreateBuiltinDeviceObjects()
{
    GR_ReleaseBatchDeviceObjects();
    if (GR_D3D_Device == nullptr) return;
    BatchState& b = B();
    for (int p = 0; p < 4; ++p) {
        GR_D3D_CheckHResult(GR_D3D_Device->CreateVertexShader(BuiltinShader_Vertex(BuiltinPair(p)), &b.vs[p]),
                            "GR_D3D_Device->CreateVertexShader", __FILE__, __LINE__);
        GR_D3D_CheckHResult(GR_D3D_Device->CreatePixelShader(BuiltinShader_Pixel(BuiltinPair(p)), &b.ps[p]),
                            "GR_D3D_Device->CreatePixelShader", __FILE__, __LINE__);
    }
    uint32_t n;
    const gpu::InputElementDesc* e = BuiltinShader_Layout(36, &n);
    GR_D3D_CheckHResult(GR_D3D_Device->CreateInputLayout(e, n, BuiltinShader_Vertex(kPairA), &b.layout36),
                        "GR_D3D_Device->CreateInputLayout", __FILE__, __LINE__);
    e = BuiltinShader_Layout(16, &n);
    GR_D3D_CheckHResult(GR_D3D_Device->CreateInputLayout(e, n, BuiltinShader_Vertex(kPairC), &b.layout16),
                        "GR_D3D_Device->CreateInputLayout", __FILE__, __LINE__);
    e = BuiltinShader_Layout(24, &n);
    GR_D3D_CheckHResult(GR_D3D_Device->CreateInputLayout(e, n, BuiltinShader_Vertex(kPairD), &b.layout24),
                        "GR_D3D_Device->CreateInputLayout", __FILE__, __LINE__);
}

void GR_ReleaseBatchDeviceObjects()
{
    GR_BoxRun_ReleaseDeviceObjects();
    BatchState& b = B();
    LeaveDirect(b); // the open batch's vertices wait in the staging storage for a ring of the next device
    b.ring.clear();
    b.current = -1;
    b.layout16.reset();
    b.layout24.reset();
    b.layout36.reset();
    for (auto& s : b.vs) s.reset();
    for (auto& s : b.ps) s.reset();
    for (auto& c : b.customLayouts) c.clear();
}

bool GR_FormatHasPositionColour(uint32_t usageMask) { return (usageMask & 6) == 6; }
bool GR_PrimitiveDrawableFromDevice(int32_t type) { return type != PR_TRIANGLEFAN; }

// ---- vertex-buffer objects -----------------------------------------------------------------

struct VertexBufferDevice {
    std::shared_ptr<gpu::Buffer> buffer;
};

GR_VertexBufferRecord::GR_VertexBufferRecord() = default;
GR_VertexBufferRecord::~GR_VertexBufferRecord() = default;

void GR_VertexBuffer_CreateDevice(GR_VertexBufferRecord* record, uint32_t format, int32_t count, uint32_t flags)
{
    if (record == nullptr || GR_D3D_Device == nullptr) return;
    VertexBuffer_ReleaseD3DBuffer(record);
    record->format = format;
    record->stride = StrideOf(format);
    if (record->stride == 0 || count <= 0) return;
    gpu::BufferDesc d;
    d.byteWidth = uint32_t(count * record->stride);
    d.bindFlags = gpu::D3D11_BIND_VERTEX_BUFFER;
    if (flags & 2) {
        d.usage = gpu::D3D11_USAGE_DYNAMIC;
        d.cpuAccessFlags = gpu::D3D11_CPU_ACCESS_WRITE;
    }
    auto device = std::make_unique<VertexBufferDevice>();
    GR_D3D_CheckHResult(GR_D3D_Device->CreateBuffer(d, nullptr, &device->buffer), "GR_D3D_Device->CreateBuffer",
                        __FILE__, __LINE__);
    record->size = int32_t(d.byteWidth);
    record->device = std::move(device);
}

void GR_VertexBuffer_Update(GR_VertexBufferRecord* record, const void* bytes, int32_t length)
{
    if (record == nullptr || record->device == nullptr || !record->device->buffer || GR_D3D_Context == nullptr) return;
    const uint32_t n = uint32_t(std::min(length, record->size));
    const gpu::Box box{0, 0, 0, n, 1, 1};
    GR_D3D_Context->UpdateSubresource(record->device->buffer.get(), 0, &box, bytes, 0, 0);
}

void VertexBuffer_ReleaseD3DBuffer(GR_VertexBufferRecord* record)
{
    if (record) record->device.reset();
}

void GR_VertexBuffer_Draw(int32_t type, int32_t count, uint32_t byteOffset, uint32_t format, GRTexture* texture,
                          GR_VertexBufferRecord* record)
{
    if (record == nullptr || record->device == nullptr) return;
    GR_VertexBatch_Flush();
    GR_SetTexture(Shader_BaseTextureStage(), texture);
    GR_Draw(type, count, byteOffset, format, record->device->buffer.get());
    ++B().batches;
}

bool GR_VertexBuffer_DeviceValid(const GR_VertexBufferRecord*) { return true; }

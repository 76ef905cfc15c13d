// The one vertex batch through which all drawing reaches the device: callers
// reserve vertices of a primitive type, texture and vertex format, write them,
// and move on; consecutive reservations that agree accumulate into one draw.
// List reservations of other list types or built-in formats in the same state
// (mixed primitive kinds) stay in the batch as runs of their own: one copy
// into the ring at the flush, then a draw per run, in order. Batches are
// staged in memory and copied at flush time into a ring of dynamic vertex
// buffers. Also here: the built-in vertex layouts and shader pairs, the draw
// call, the clear, and the transform matrices.
//
// Invariants:
// - type == -1 exactly when no batch is open; pending == 0 and no runs then.
// - The staging capacity is always (the storage size - the current run's
//   start) / the current stride.
// - A ring buffer used in the current frame is only appended to, never
//   discarded; a buffer is reused from offset 0 only in a later frame, and
//   each frame takes the ring from its first record.
// - Matrices 3 (world x view) and 4 (world x view x projection) always
//   follow 0 (view), 1 (projection) and 2 (world).
// - Main thread only; a reservation's memory is valid until the next
//   reservation or flush.
#pragma once

#include <cstdint>
#include <memory>

struct GRTexture;

// Primitive types.
constexpr int32_t PR_POINTLIST = 1;
constexpr int32_t PR_LINELIST = 2;
constexpr int32_t PR_LINESTRIP = 3;
constexpr int32_t PR_TRIANGLELIST = 4;
constexpr int32_t PR_TRIANGLESTRIP = 5;
constexpr int32_t PR_TRIANGLEFAN = 6;

// Built-in vertex formats (their byte sizes) and the custom-format bit.
constexpr uint32_t VF_POSITION_COLOUR = 16;
constexpr uint32_t VF_TEXTURE_COLOUR_POSITION = 24;
constexpr uint32_t VF_POSITION_NORMAL_COLOUR_TEXTURE = 36;
constexpr uint32_t VF_CUSTOM = 0x1000000;
// One vertex of VF_TEXTURE_COLOUR_POSITION, in its byte order.
struct GRVertexTextured {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(GRVertexTextured) == VF_TEXTURE_COLOUR_POSITION);

// Matrix indices.
constexpr int32_t MATRIX_VIEW = 0;
constexpr int32_t MATRIX_PROJECTION = 1;
constexpr int32_t MATRIX_WORLD = 2;
constexpr int32_t MATRIX_WORLD_VIEW = 3;
constexpr int32_t MATRIX_WORLD_VIEW_PROJECTION = 4;

// Writable room for n vertices of the format's stride, or null when the format
// is refused (an unknown custom format or a stride of 0: "Invalid vertex format").
void* GR_VertexBatch_Reserve(int32_t type, GRTexture* texture, uint32_t format, int32_t n);
void GR_VertexBatch_Unreserve(int32_t n);
void GR_VertexBatch_Flush();
int32_t GR_VertexBatch_MaxVertices();
int32_t GR_VertexBatch_MaxBytes();
void GR_VertexBatch_EndFrame();
// A released texture must not stay the batch's current one.
void GR_VertexBatch_ForgetTexture(const GRTexture* texture);

// Statistics of the current frame and the ring (tests and the overlay).
struct GR_BatchStats {
    int32_t batches;       // draws this frame
    int32_t reservations;  // reservations this frame
    int64_t vertices;      // vertices drawn this frame
    int32_t ringBuffers;   // records in the ring
    uint64_t frame;        // frame counter
    int32_t pending;       // vertices waiting in the open batch (all its runs)
    int32_t type;          // the open batch's type (its last run's), -1 none
};
GR_BatchStats GR_VertexBatch_Stats();
// The frame's draw and reservation counts back to 0 (the debug overlay's frame begin).
void GR_VertexBatch_ResetCounts();
// A draw made outside the batch (a run of quad corners), counted in the frame's statistics.
void GR_VertexBatch_CountDraw(int32_t vertices);

void GR_Draw(int32_t type, int32_t count, uint32_t byteOffset, uint32_t format, void* deviceBuffer);
// Quads of four corners a, b, c, d each, drawn as the triangle list a, b, c, c, d, a would be.
void GR_DrawQuadCorners(int32_t count, uint32_t byteOffset, uint32_t format, void* deviceBuffer);
// colour 0xAABBGGRR; flags 1 colour, 2 depth, 4 stencil.
void GR_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags);

void GR_Matrix_Get(int32_t index, float* out);
void GR_Matrix_Set(int32_t index, const float* m);
void GR_SetMatrices(const float* world, const float* view, const float* projection);
// Whether view or projection changed since the flag was last cleared (frustum planes).
bool& GR_MatricesChanged();
// A view or projection matrix changed: the frame's view-derived state is due again.
void Graphics_MarkViewsChanged();

void GR_CreateBuiltinDeviceObjects();
void GR_ReleaseBatchDeviceObjects();

// Usage bits of a custom vertex format.
bool GR_FormatHasPositionColour(uint32_t usageMask);
bool GR_PrimitiveDrawableFromDevice(int32_t type);

// The device buffer of a vertex-buffer object.
struct VertexBufferDevice;
struct GR_VertexBufferRecord {
    std::unique_ptr<VertexBufferDevice> device;
    uint32_t format = 0;
    int32_t stride = 0;
    int32_t size = 0;
    // Both out of line, where the device buffer's type is complete.
    GR_VertexBufferRecord();
    ~GR_VertexBufferRecord();
};
void GR_VertexBuffer_CreateDevice(GR_VertexBufferRecord* record, uint32_t format, int32_t count, uint32_t flags);
void GR_VertexBuffer_Update(GR_VertexBufferRecord* record, const void* bytes, int32_t length);
void VertexBuffer_ReleaseD3DBuffer(GR_VertexBufferRecord* record);
void GR_VertexBuffer_Draw(int32_t type, int32_t count, uint32_t byteOffset, uint32_t format, GRTexture* texture,
                          GR_VertexBufferRecord* record);
bool GR_VertexBuffer_DeviceValid(const GR_VertexBufferRecord* record);

// Custom vertex formats: an ordered list of elements (a data type and a
// usage) packed without padding, built by scripts with vertex_format_begin,
// the adders and vertex_format_end, and published in one table under an id
// with bit 24 set. The vertex batch, vertex buffers and input layouts find a
// format by id through VertexFormat_Find.
//
// Invariants:
// - Ids are a running counter OR 0x1000000, handed out once and never reused
//   in a run, so a stale handle never finds a newer format.
// - An element's offset is the sum of the sizes of the elements before it;
//   the stride is the sum of all sizes; the usage mask has bit (1 << usage)
//   for every element (usages 5 and 6 are stored as 4).
// - At most one format is under construction; the running element bit is 1
//   after begin, doubles per added element and is 0 when idle.
// - Main thread only.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kVertexFormatRefTag = 0x8000003;

// Usage codes of elements (the mask bit is 1 << usage).
constexpr int32_t VU_POSITION = 1;
constexpr int32_t VU_COLOUR = 2;
constexpr int32_t VU_NORMAL = 3;
constexpr int32_t VU_TEXCOORD = 4;

// Element types: 1..4 floats, 5 colour (four normalised bytes), 6 four bytes.
constexpr int32_t VT_FLOAT1 = 1;
constexpr int32_t VT_FLOAT2 = 2;
constexpr int32_t VT_FLOAT3 = 3;
constexpr int32_t VT_FLOAT4 = 4;
constexpr int32_t VT_COLOUR = 5;
constexpr int32_t VT_UBYTE4 = 6;

struct VertexElement {
    int32_t offset;
    int32_t type;
    int32_t usage;
    uint32_t bit; // the builder's running element bit when it was added
};

// One input element as an input layout needs it (the semantic name comes
// from the usage when the layout is made).
struct VertexInputElement {
    int32_t usage;
    uint32_t semanticIndex; // earlier elements of the same usage
    int32_t deviceFormat;   // DXGI format number of the type
    uint32_t offset;
};

struct VertexFormat {
    int32_t id = 0;
    int32_t elementCount = 0;
    std::vector<VertexElement> elements;
    std::vector<VertexInputElement> inputElements;
    uint32_t elementMask = 0;
    uint32_t stride = 0;
    uint32_t usageMask = 0;

    void AddElement(int32_t type, int32_t usage, uint32_t bit);
    bool Equals(const VertexFormat& other) const;
    void BuildInputElements();
    void FreeInputElements();
};

// Byte size of a type (0 outside 1..6), its DXGI format, and a usage's semantic name.
int32_t VertexElement_TypeSize(int32_t type);
int32_t VertexElement_DeviceFormat(int32_t type);
const char* VertexUsage_SemanticName(int32_t usage);

// The published format of an id, or null (a one-entry cache answers repeats).
const VertexFormat* VertexFormat_Find(uint32_t id);
// The builder as the builtins drive it, also for code that makes formats.
// Begin: false when a format is already under construction. Add: false
// when none is, the type or usage is illegal, or 32 elements are there.
// End: the new id, or 0 when no format is under construction.
bool VertexFormat_Begin();
bool VertexFormat_Add(int32_t type, int32_t usage);
uint32_t VertexFormat_End();
// Whether VertexFormat_End gave out the id, deleted or not: the custom bit
// over a counter value already used.
bool VertexFormat_IdGiven(int32_t id);
// Removes a published format (flushes the batch first); false when missing.
bool VertexFormat_Delete(uint32_t id);
// Frees the table and any format under construction (shut-down, tests).
void VertexFormat_FreeAll();

void VertexFormat_RegisterBuiltins();

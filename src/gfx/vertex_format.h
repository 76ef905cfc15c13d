// Custom vertex formats as the vertex batch needs them: an id with bit 24
// set, a stride and a usage mask (2 position, 4 colour, 8 normal, 16 texture
// coordinates). Thin until the vertex-format builtins land: formats are only
// added by code, never from scripts.
//
// Invariant: ids are handed out once and never reused in a run.
#pragma once

#include <cstdint>

// Usage codes of elements (the mask bit is 1 << usage).
constexpr int32_t VU_POSITION = 1;
constexpr int32_t VU_COLOUR = 2;
constexpr int32_t VU_NORMAL = 3;
constexpr int32_t VU_TEXCOORD = 4;

struct VertexElement {
    int32_t offset;
    int32_t format; // device format number of the element's data
    int32_t usage;
};

struct VertexFormat {
    uint32_t id;
    int32_t stride;
    uint32_t usageMask;
    int32_t elementCount;
    VertexElement elements[8];
};

// The format of an id, or null.
const VertexFormat* VertexFormat_Find(uint32_t id);
// Adds a format of up to 8 elements (the usage mask follows from them) and answers its id.
uint32_t VertexFormat_Add(int32_t stride, const VertexElement* elements, int32_t count);
void VertexFormat_Clear();

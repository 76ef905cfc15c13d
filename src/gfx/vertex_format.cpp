#include "gfx/vertex_format.h"

#include <vector>

#include "gfx/vertex_batch.h"

namespace {
std::vector<VertexFormat>& Formats()
{
    static std::vector<VertexFormat> formats;
    return formats;
}
uint32_t& NextId()
{
    static uint32_t next = VF_CUSTOM;
    return next;
}
} // namespace

const VertexFormat* VertexFormat_Find(uint32_t id)
{
    for (const VertexFormat& f : Formats())
        if (f.id == id) return &f;
    return nullptr;
}

uint32_t VertexFormat_Add(int32_t stride, const VertexElement* elements, int32_t count)
{
    VertexFormat f{NextId()++, stride, 0, 0, {}};
    for (int32_t i = 0; i < count && i < 8; ++i) {
        f.elements[f.elementCount++] = elements[i];
        f.usageMask |= 1u << (elements[i].usage & 31);
    }
    Formats().push_back(f);
    return f.id;
}

void VertexFormat_Clear() { Formats().clear(); }

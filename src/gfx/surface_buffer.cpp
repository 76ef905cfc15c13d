#include "gfx/surface_buffer.h"

#include <cstring>
#include <vector>

#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/ibuffer.h"
#include "core/value.h"
#include "files/buffer_table.h"
#include "gfx/readback.h"
#include "gfx/surface.h"
#include "gfx/surface_table.h"
#include "gfx/texture.h"
#include "gfx/texture_page.h"

namespace {

GRTexture* SbColour(int32_t surface)
{
    const SurfaceRecord* r = GR_Surface_Get(surface);
    return r ? Texture_GetNative(r->colourTexture) : nullptr;
}

GRTexture* SbDepth(int32_t surface)
{
    const SurfaceRecord* r = GR_Surface_Get(surface);
    return r && r->depthTexture >= 0 ? Texture_GetNative(r->depthTexture) : nullptr;
}

// Rows of rowBytes from bytes, each a block write at the position.
void SbWriteRows(IBuffer* b, const uint8_t* bytes, size_t rowBytes, int32_t rows)
{
    if (rowBytes == 0 || rowBytes > size_t(INT32_MAX)) return;
    for (int32_t r = 0; r < rows; ++r) b->WriteBlock(1, bytes + size_t(r) * rowBytes, int32_t(rowBytes));
}

// Whether count bytes from offset lie wholly in the buffer.
bool SbInside(const IBuffer* b, int32_t offset, uint64_t count)
{
    return offset >= 0 && uint64_t(offset) + count <= uint64_t(b->size > 0 ? b->size : 0);
}

// The buffer of argument 0 and the surface of argument 1: the reference
// reader's error outside the buffer table, "Illegal Buffer Index %d" for an
// empty slot, "surface does not exist %d"; false after a report.
bool SbTarget(const RValue* args, IBuffer*& b, int32_t& surface)
{
    const int32_t index = Arg_GetRef(args, 0, REFKIND_BUFFER, Buffer_Count(), nullptr, false);
    b = GetIBuffer(index);
    if (!b) {
        Runtime_ReportError("Illegal Buffer Index %d", index);
        return false;
    }
    surface = Arg_GetSurface(args, 1);
    if (GR_Surface_Get(surface)) return true;
    Runtime_ReportError("surface does not exist %d", surface);
    return false;
}

// buffer_get_surface and buffer_set_surface (results undefined) and their
// depth forms (a bool). Reading first seeks the buffer to the offset; writing
// uploads from it.
template <bool Set, bool Depth>
void F_BufferSurface(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (Depth) RValue_AssignBool(&result, false);
    else RValue_SetUndefined(&result);
    IBuffer* b = nullptr;
    int32_t surface = -1;
    if (!SbTarget(args, b, surface)) return;
    const int32_t offset = Arg_GetInt32(args, 2);
    if (!Set) b->Seek(0, offset);
    if (Set && Depth) RValue_AssignBool(&result, SurfaceBuffer_SetDepth(b, surface, offset));
    else if (Set) SurfaceBuffer_Set(b, surface, offset);
    else if (Depth) RValue_AssignBool(&result, SurfaceBuffer_GetDepth(b, surface));
    else SurfaceBuffer_Get(b, surface);
}

} // namespace

void SurfaceBuffer_Get(IBuffer* b, int32_t surface)
{
    GRTexture* t = SbColour(surface);
    if (!b || !t) return;
    const std::vector<uint8_t> pixels = Texture_ReadbackRect(t, 0, 0, t->width, t->height);
    if (pixels.empty()) return;
    SbWriteRows(b, pixels.data(), size_t(t->width) * size_t(SurfaceFormat_BytesPerPixel(t->kind)), t->height);
}

bool SurfaceBuffer_GetDepth(IBuffer* b, int32_t surface)
{
    GRTexture* t = SbDepth(surface);
    if (!b || !t) return false;
    const std::vector<float> values = Texture_ReadDepth(t);
    if (values.empty() || values.size() != size_t(t->width) * size_t(t->height)) return false;
    SbWriteRows(b, reinterpret_cast<const uint8_t*>(values.data()), size_t(t->width) * sizeof(float), t->height);
    return true;
}

void SurfaceBuffer_Set(IBuffer* b, int32_t surface, int32_t offset)
{
    GRTexture* t = SbColour(surface);
    if (!b || !t) return;
    const uint64_t bytes = uint64_t(t->width) * uint64_t(t->height) * uint64_t(SurfaceFormat_BytesPerPixel(t->kind));
    if (!SbInside(b, offset, bytes)) return;
    Texture_WriteRect(b->data + offset, t, 0, 0, t->width, t->height);
}

bool SurfaceBuffer_SetDepth(IBuffer* b, int32_t surface, int32_t offset)
{
    GRTexture* t = SbDepth(surface);
    if (!b || !t) return false;
    const size_t count = size_t(t->width) * size_t(t->height);
    if (!SbInside(b, offset, uint64_t(count) * sizeof(float))) return false;
    // Copied out: the buffer's bytes need not be aligned for floats.
    std::vector<float> values(count);
    std::memcpy(values.data(), b->data + offset, count * sizeof(float));
    return Texture_WriteDepth(values.data(), t);
}

void SurfaceBuffer_RegisterBuiltins()
{
    Code_Function_Add("buffer_get_surface", F_BufferSurface<false, false>, 3);
    Code_Function_Add("buffer_get_surface_depth", F_BufferSurface<false, true>, 3);
    Code_Function_Add("buffer_set_surface", F_BufferSurface<true, false>, 3);
    Code_Function_Add("buffer_set_surface_depth", F_BufferSurface<true, true>, 3);
}

// Script primitives and pixel reads; see the header.
#include "draw/script_primitives.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "builtins/argpad.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/error.h"
#include "core/value.h"
#include "draw/draw_state.h"
#include "draw/graphics_builtins.h"
#include "draw/primitives.h"
#include "gfx/draw_helpers.h"
#include "gfx/readback.h"
#include "gfx/texture.h"
#include "gfx/texture_page.h"
#include "gfx/vertex_batch.h"
#include "world/room_list.h"
#include "world/view_ports.h"

namespace {

// The builder: one fixed array, never grown.
struct ScriptPrimPrimitiveBuilder {
    int32_t type = 0;
    // An id of -1 makes the end draw on the white texture.
    int32_t texture = -1;
    const TexturePageEntry* entry = nullptr; // texture coordinates map through it when set
    // Divisors for mapped texture coordinates; a begin keeps them at 1 or more, so the division in
    // ScriptPrimAddVertex cannot be by zero.
    float pageWidth = 1, pageHeight = 1;
    int32_t count = 0;
    GRVertexTextured vertices[kPrimitiveMaxVertices];
};

// The one builder lives in static storage, so its type, texture and vertices persist between
// separate script calls until the next begin.
ScriptPrimPrimitiveBuilder& ScriptPrimBuilder()
{
    static ScriptPrimPrimitiveBuilder b;
    return b;
}

// The shared tail of the four Draw_Vertex forms. With an entry set, u and v run from 0 to 1 over
// that entry's rectangle and are turned into page coordinates: an entry at x 64, 32 wide, on a
// page 256 wide maps u 0.5 to (32 x 0.5 + 64) / 256 = 0.3125. Without an entry they are stored as
// given.
void ScriptPrimAddVertex(float x, float y, float u, float v, uint32_t colour, bool textured)
{
    ScriptPrimPrimitiveBuilder& b = ScriptPrimBuilder();
    // A full array drops the vertex silently; the script gets no error.
    if (b.count >= kPrimitiveMaxVertices) return;
    if (textured && b.entry) {
        u = (float(b.entry->width) * u + float(b.entry->x)) / b.pageWidth;
        v = (float(b.entry->height) * v + float(b.entry->y)) / b.pageHeight;
    }
    // The depth is taken now, so a depth change between two vertices gives them different depths,
    // and a change before the end has no effect on those already added.
    b.vertices[b.count++] = GRVertexTextured{textured ? u : 0, textured ? v : 0, colour, x, y, Draw_CurrentDepth()};
}

// The top byte of the colour is replaced by the alpha: colour 0x0000FF with alpha 0.5 gives
// 0x7F0000FF, since 127.5 truncates to 127.
uint32_t ScriptPrimVertexColour(uint32_t colour, float alpha) { return (colour & 0xFFFFFF) | AlphaToByte(alpha) << 24; }

// The primitives a count of vertices makes for each type (0 for an unknown type).
int32_t ScriptPrimPrimitiveCount(int32_t type, int32_t n)
{
    // List types round down, so five vertices of a triangle list make one triangle. Strips and
    // fans go negative when too short (an empty line strip gives -1), which is why the end tests
    // for zero or less.
    switch (type) {
    case PR_POINTLIST: return n;
    case PR_LINELIST: return n / 2;
    case PR_LINESTRIP: return n - 1;
    case PR_TRIANGLELIST: return n / 3;
    case PR_TRIANGLESTRIP:
    case PR_TRIANGLEFAN: return n - 2;
    default: return 0;
    }
}

} // namespace

// The builder is emptied and given the new type before the texture is examined, so even a refused
// begin discards the old vertices and later vertices start a new primitive.
bool Draw_PrimitiveBegin(int32_t type, int64_t texture)
{
    ScriptPrimPrimitiveBuilder& b = ScriptPrimBuilder();
    b.type = type;
    b.count = 0;
    b.entry = nullptr;
    b.texture = -1;
    b.pageWidth = b.pageHeight = 1;
    if (texture == -1) return true;
    // Entry handles are tried before plain ids. The page is fetched at once because its size is
    // needed to map the coordinates of the vertices that follow.
    if (const TexturePageEntry* e = TPE_FromHandle(double(texture))) {
        const TexturePage* page = Texture_Fetch(e->texture, false, true, false, false);
        // The texture is still -1 here, so a primitive continued after this error draws on the
        // white texture.
        if (!page) return Runtime_ReportError("Illegal texture supplied."), false;
        b.entry = e;
        b.texture = e->texture;
        b.pageWidth = page->width > 0 ? float(page->width) : 1.0f;
        b.pageHeight = page->height > 0 ? float(page->height) : 1.0f;
        return true;
    }
    // Otherwise only a texture id that is ready names a texture.
    if (texture >= 0 && texture < Texture_TableCount() && Texture_EnsureLoaded(int32_t(texture), false, true, false, false)) {
        b.texture = int32_t(texture);
        return true;
    }
    // A refused id stays the builder's texture: the end fetches it (as it
    // is by then, or its stand-in) when the script goes on past the error.
    if (texture >= 0 && texture <= kPrimitiveMaxTextureId) b.texture = int32_t(texture);
    Runtime_ReportError("Illegal texture supplied.");
    return false;
}

int32_t Draw_PrimitiveTexture() { return ScriptPrimBuilder().texture; }

void Draw_Vertex(float x, float y) { ScriptPrimAddVertex(x, y, 0, 0, Draw_GetColour(), false); }
void Draw_VertexColour(float x, float y, uint32_t colour, float alpha)
{
    ScriptPrimAddVertex(x, y, 0, 0, ScriptPrimVertexColour(colour, alpha), false);
}
void Draw_VertexTexture(float x, float y, float u, float v) { ScriptPrimAddVertex(x, y, u, v, Draw_GetColour(), true); }
void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha)
{
    ScriptPrimAddVertex(x, y, u, v, ScriptPrimVertexColour(colour, alpha), true);
}

void Draw_PrimitiveEnd()
{
    const ScriptPrimPrimitiveBuilder& b = ScriptPrimBuilder();
    // An unknown type or too few vertices must leave before the batch is asked for space.
    if (ScriptPrimPrimitiveCount(b.type, b.count) <= 0) return;
    GRTexture* texture = nullptr;
    // The page is looked up again by id, since the begin keeps no pointer to it; a page that
    // cannot be fetched falls back to white.
    if (b.texture >= 0) {
        const TexturePage* page = Texture_Fetch(b.texture, false, true, false, false);
        texture = page ? page->texture : nullptr;
    }
    if (!texture) texture = GR_WhiteTexture();
    // The full vertex count is reserved, including leftovers that complete no primitive: five
    // vertices of a triangle list reserve five.
    void* out = GR_VertexBatch_Reserve(b.type, texture, VF_TEXTURE_COLOUR_POSITION, b.count);
    if (out) std::memcpy(out, b.vertices, sizeof(GRVertexTextured) * size_t(b.count));
}

int32_t Draw_PrimitiveVertexCount() { return ScriptPrimBuilder().count; }

void Draw_GetPixel(RValue& result, float x, float y, bool withAlpha)
{
    // Set first, so the early returns below hand back the number 0.
    RValue_AssignReal(&result, 0);
    int32_t px, py;
    Room_ToViewPixel(g_ViewCurrent, x, y, &px, &py);
    // A target bound in slot 0 is read in preference to the frame's own.
    GRTexture* target = GR_RenderTargetSlot(0);
    if (!target) target = GR_FrameTarget();
    if (!target) return;
    const std::vector<uint8_t> pixel = Texture_ReadbackRect(target, px, py, 1, 1);
    if (pixel.empty()) return;
    // The target's kind decides whether the value is a number or an array, and the alpha removal
    // below handles both.
    Surface_PixelToValue(result, pixel.data(), target->kind);
    if (withAlpha) return;
    // The plain form drops the alpha: the low 24 bits, or the first three items.
    if (RValue_Kind(&result) == RV_ARRAY) {
        Array_SetLength(result.arr, 3);
    } else {
        // The detour through a 64-bit integer keeps values above the signed 32-bit range intact:
        // 4278190335 (0xFF0000FF) becomes 255.
        RValue_AssignReal(&result, double(uint32_t(int64_t(result.val)) & 0xFFFFFF));
    }
}

void F_DrawPrimitiveBegin(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // The returned flag can be ignored because a refusal has already been reported as an error.
    Draw_PrimitiveBegin(Arg_GetInt32(a.get(), 0), -1);
}

void F_DrawPrimitiveBeginTexture(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    Draw_PrimitiveBegin(Arg_GetInt32(a.get(), 0), Arg_GetPtr(a.get(), 1));
}

void F_DrawVertex(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    Draw_Vertex(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1));
}

void F_DrawVertexColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    Draw_VertexColour(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), uint32_t(Arg_GetInt32(a.get(), 2)),
                      Arg_GetFloat(a.get(), 3));
}

void F_DrawVertexTexture(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    Draw_VertexTexture(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetFloat(a.get(), 2),
                       Arg_GetFloat(a.get(), 3));
}

void F_DrawVertexTextureColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<6> a(argc, args);
    Draw_VertexTextureColour(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetFloat(a.get(), 2),
                             Arg_GetFloat(a.get(), 3), uint32_t(Arg_GetInt32(a.get(), 4)), Arg_GetFloat(a.get(), 5));
}

void F_DrawPrimitiveEnd(RValue&, CInstance*, CInstance*, int, RValue*) { Draw_PrimitiveEnd(); }

void F_DrawGetPixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    Draw_GetPixel(result, Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), false);
}

void F_DrawGetPixelExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    Draw_GetPixel(result, Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), true);
}

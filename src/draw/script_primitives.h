// Primitives that scripts build vertex by vertex (draw_primitive_begin,
// draw_primitive_begin_texture, the draw_vertex forms, draw_primitive_end)
// and the pixel reads of the current target (draw_getpixel,
// draw_getpixel_ext).
//
// Invariants:
// - The builder holds at most kPrimitiveMaxVertices vertices in its fixed
//   array; later vertices are dropped, nothing is written past it.
// - A texture is a ready texture id, -1 for none, or a live texture-page
//   entry handle; any other value is refused with "Illegal texture
//   supplied." and never read as an address.
// - Ending a primitive leaves the builder as it was (a second end draws the
//   same vertices again); only a begin empties it.
// - Main thread only.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

constexpr int32_t kPrimitiveMaxVertices = 1001;
// Texture values up to this are texture ids; larger ones entry handles.
constexpr int64_t kPrimitiveMaxTextureId = 16384;

// False (and the error reported) for a texture value that names nothing; a
// refused id from 0 to kPrimitiveMaxTextureId stays the builder's texture.
bool Draw_PrimitiveBegin(int32_t type, int64_t texture);
void Draw_Vertex(float x, float y);
void Draw_VertexColour(float x, float y, uint32_t colour, float alpha);
void Draw_VertexTexture(float x, float y, float u, float v);
void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
void Draw_PrimitiveEnd();
// Vertices collected since the last begin, and the texture id (tests).
int32_t Draw_PrimitiveVertexCount();
int32_t Draw_PrimitiveTexture();

// The pixel of the current target at room position (x, y) of the view being
// drawn (Room_ToViewPixel), as Surface_PixelToValue gives it; the number 0
// when it cannot be read.
void Draw_GetPixel(RValue& result, float x, float y, bool withAlpha);

void F_DrawPrimitiveBegin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawPrimitiveBeginTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawVertex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawVertexColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawVertexTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawVertexTextureColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawPrimitiveEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawGetPixel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawGetPixelExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Texture readback and upload: pixels of surfaces and of the frame read
// through a staging texture, rectangles written into textures, depth values
// read and written, and one texture drawn onto the bound target. Each flushes
// the vertex batch first, so that pending drawing reaches the texture.
//
// Invariants:
// - A readback block is width x height pixels of the texture's own kind,
//   rows top first; what lies outside the texture reads 0 and the visible
//   part stands where it would without clipping.
// - Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct GRTexture;

// Empty when nothing of the rectangle lies on the texture or it cannot be read.
std::vector<uint8_t> Texture_ReadbackRect(GRTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
// What the current frame has drawn so far (the frame target); kind out when asked.
std::vector<uint8_t> Texture_ReadbackFrame(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* kind);
// Uploads width x height pixels of the texture's kind at (x, y), clipped to it.
void Texture_WriteRect(const uint8_t* pixels, GRTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
// width x height depth values 0..1 of a depth texture; empty when it cannot be read.
std::vector<float> Texture_ReadDepth(GRTexture* texture);
bool Texture_WriteDepth(const float* values, GRTexture* texture);
// Draws the rectangle (left, top, width, height) of source at (x, y) on the
// bound target, whose size sets the projection; matrices and viewport kept.
void GR_DrawTextureToTarget(GRTexture* target, float x, float y, GRTexture* source, float left, float top, float width,
                            float height);

// Vector sprites: frames of shapes tessellated when the game was built, in
// two stored forms (the first: twips, several frames of placed shapes with
// colour transforms and clip masks, bitmaps and shared JPEG tables; the
// second: pixels, one list of style groups), read into records the sprite
// keeps, and drawn as triangle lists with solid, gradient and bitmap fills,
// coloured lines and stencil clip masks.
//
// Invariants:
// - The stored data is outside input: every count, length and offset is
//   checked against the bytes before it is used or anything is allocated
//   for it, every triangle and fringe index against its vertex array, every
//   item and bitmap reference against the item list; a damaged blob loads
//   nothing (a clear error) and leaves the sprite unchanged.
// - Drawing only reads the records; every render and sampler state it
//   changes is restored at the end of the frame draw, and the stencil
//   buffer is returned to its values by drawing each mask again with
//   decrement.
// - Gradient and bitmap textures made at load belong to the records and are
//   unloaded with them (those of an older texture table are forgotten).
// - Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CSprite;

// The most vertices one subshape may draw.
constexpr int32_t kVectorMaxSubshapeVertices = 65536;

// Reads the first form (kind 1) into the sprite with the origin given; on
// failure the sprite is untouched and error says why.
bool VectorSprite_Load(CSprite* sprite, const uint8_t* data, size_t size, int32_t xOrigin, int32_t yOrigin,
                       std::string* error);
// Reads the second form (kind 3).
// The bounds the vector data's header gives (left, top, right, bottom);
// false without vector data.
bool VectorSprite_HeaderBox(const CSprite* sprite, float out[4]);
bool VectorSprite_Load2(CSprite* sprite, const uint8_t* data, size_t size, int32_t xOrigin, int32_t yOrigin,
                        std::string* error);
// The colour of a gradient's entries (ratio, colour word pairs) at ratio 0..255.
uint32_t VectorGradient_ColourAt(const int32_t* ratios, const uint32_t* colours, int32_t count, int32_t ratio);
// Draws a frame (wrapped) of a vector sprite of either form; nothing for
// other sprites or sprites without vector data.
void VectorSprite_Draw(const CSprite* sprite, int32_t frame, float x, float y, float xscale, float yscale,
                       float angle, uint32_t colour, float alpha);

// Text elements of room layers and text in a frame: the element's transform
// (origin, scale, angle, position; the layer's offset does not apply) and
// the text laid out in its frame, clipped to the frame with the stencil when
// wrapped text overflows it by more than 2 pixels.
//
// Invariants:
// - Every render state the clip changes is put back when its level closes;
//   levels nest.
// - The font, draw colour and alpha are put back after each block.
// - Main thread only.
#pragma once

#include <cstdint>

struct CLayer;
struct CLayerElement;
struct FontEffects;

// Lays out and draws text in a frame at (0, 0) under the current world
// matrix; `effects` (when given) in place of the font's own text effects.
void GR_DrawTextBlock(const char* text, int32_t font, uint32_t colour, float alpha, float frameWidth,
                      float frameHeight, uint32_t alignment, bool wrap, float charSpacing, float lineSpacing,
                      float paragraphSpacing, bool sequenceMode, const FontEffects* effects = nullptr);
// The layer walk's hook for text elements.
void GR_DrawTextElement(const float rect[4], CLayer* layer, CLayerElement* element);

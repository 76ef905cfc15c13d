// Debug text: a small immediate text printer with the runtime's own bitmap
// font (DejaVu Sans Mono rendered at build time into a 256 x 128 image, one
// record per character code from 32 to 136), drawn through the vertex batch
// in window pixels between DebugOverlay_Begin2D and DebugOverlay_End2D.
//
// Invariants:
// - Codes outside 32 .. 136 (but the tab) draw and measure as the blank.
// - A tab moves the pen to the next multiple of 64 (a pen on one stays).
// - Positions outside the 32-bit range start at INT32_MIN.
// - The font texture is made once, at the first graphics initialisation.
// - Main thread only.
#pragma once

#include <cstdint>

struct DebugTextGlyph {
    uint8_t x, y, width, height;
};
constexpr int32_t kDebugTextFirst = 32;
constexpr int32_t kDebugTextLast = 136;
constexpr int32_t kDebugTextImageW = 256, kDebugTextImageH = 128;
extern const DebugTextGlyph kDebugTextGlyphs[kDebugTextLast - kDebugTextFirst + 1];
extern const uint8_t kDebugTextImage[kDebugTextImageW * kDebugTextImageH];

struct GRTexture;

// Makes the font texture when missing; sets the line height (the at sign's height + 2).
void DebugText_Init();
GRTexture* DebugText_Texture();
float DebugText_LineHeight();

// Draws at most maxChars characters (below 0: all) from (x, y), the pen
// starting at x's integer part; answers the integer part of where the pen
// ended less x.
int32_t DebugText_Draw(float x, float y, float scaleX, float scaleY, uint32_t colour, const char* text,
                       int32_t maxChars);
// The text formatted (at most 2,047 bytes), outlined by four copies in the outline colour; the width + 2, 0 without a format.
int32_t DebugText_Printf(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// The unscaled width of at most maxChars characters (0 or less: 0).
int32_t DebugText_Width(const char* text, int32_t maxChars);

// Window-pixel drawing with the debug-text font on stage 0; every state put back at the end.
void DebugOverlay_Begin2D();
void DebugOverlay_End2D();

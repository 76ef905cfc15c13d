// Text: the text state (current font, alignment), breaking a string into
// lines, measuring, drawing one line of glyph quads and multi-line text with
// alignment, wrapping, colours and transforms.
//
// Invariants:
// - Line breaking is linear in the text's length: each character is passed a
//   bounded number of times (a cut inside a word looks back only over the
//   line just measured).
// - A font index that names no font draws and measures with the default font.
// - The decode buffer and the line list are reused, so a steady frame of text
//   allocates nothing.
// - Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Font;

// ---- state ----
void GR_Text_SetFont(int32_t index);
int32_t GR_Text_GetFont();
void GR_Text_SetHAlign(int32_t value);
void GR_Text_SetVAlign(int32_t value);
int32_t GR_Text_GetHAlign();
int32_t GR_Text_GetVAlign();
// The font of the current index, else the default font.
Font* GR_Text_EnsureFont();
// Index -1, both alignments 0 (game end).
void GR_Text_Reset();
// Direct forms for compiled code: draw_set_font (without the reference
// check), draw_set_halign and draw_set_valign.
void Draw_SetFontDirect(int32_t font);
void Draw_SetHAlignDirect(int32_t align);
void Draw_SetVAlignDirect(int32_t align);

// ---- lines ----
// The code points of a text, each line cut in place by a 0; starts[i] is the
// first code point of line i.
struct TextLines {
    std::vector<uint32_t> buffer;
    std::vector<uint32_t> starts;
    const uint32_t* Line(size_t i) const { return buffer.data() + starts[i]; }
};
// Whitespace as line breaking knows it (0 included, U+00A0 and U+2007 not).
bool GR_Text_IsWhitespace(uint32_t c);
// Breaks the UTF-8 text in the font; a width below 0 means no wrapping.
void GR_Text_BreakLines(const Font& font, const char* text, int32_t width, TextLines& out);
// Code points before the terminating zero.
int32_t UTF32_Length(const uint32_t* text);

// ---- measuring ----
int32_t Font_TextWidth(const Font& font, const uint32_t* text, float spacing);
float Font_RunWidth(const Font& font, const uint32_t* text, int32_t count, float spacing);
int32_t GR_Text_Width(const char* text, int32_t width);
int32_t GR_Text_Height(const char* text, int32_t separation, int32_t width);

// ---- drawing ----
void Font_DrawRun(const Font& font, float x, float y, const uint32_t* text, uint32_t colour, float alpha);
void Font_DrawRunColour(const Font& font, float x, float y, const uint32_t* text, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t c4, float alpha);
void Font_DrawRunTransformed(const Font& font, float x, float y, const uint32_t* text, float xscale, float yscale,
                             float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha,
                             bool gradient);
void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width);
void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                             float yscale, float angle);
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width,
                                   float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                   uint32_t c4, float alpha);


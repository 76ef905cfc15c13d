// Text in a frame (layer text elements, sequence text tracks): paragraphs
// laid out with word wrapping, collapsed spaces, vertical and horizontal
// alignment and justification, then drawn line by line with letter and word
// spacing in the current font.
//
// Invariants:
// - Layout is linear in the text's length: runs of spaces collapse as the
//   text is copied down once, never by moving the rest of the text per run.
// - Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Font;
struct FontEffects;

struct TextBlockLine {
    uint32_t start = 0;  // into the block's buffer; zero-terminated in place
    float x = 0, y = 0;  // offset in the frame
    float gap = 0;       // extra space after each space (justified lines)
    float width = 0;
    bool lastOfParagraph = false;
    int32_t words = 0;
};

struct TextBlock {
    std::vector<uint32_t> buffer;
    std::vector<TextBlockLine> lines;
    float widest = 0, height = 0;
    const uint32_t* Line(size_t i) const { return buffer.data() + lines[i].start; }
};

// Alignment word: low byte 0 left, 1 centre, 2 right, 3 justify; bits 8 and
// up 0 top, 1 middle, 2 bottom.
void GR_Text_LayoutBlock(const Font& font, const char* text, TextBlock& out, float frameWidth, float frameHeight,
                         uint32_t alignment, bool wrap, float letterSpacing, float lineSpacing,
                         float paragraphSpacing);
// Every line of a laid-out block at (x, y) in the font, colour and alpha;
// `effects` (when given) in place of the font's own text effects.
void GR_Text_DrawBlock(const Font& font, float x, float y, const TextBlock& block, float letterSpacing,
                       uint32_t colour, float alpha, bool sequenceMode, const FontEffects* effects = nullptr);
// One line with letter spacing after every character and word spacing after every space.
void Font_DrawRunSpaced(const Font& font, float x, float y, const uint32_t* text, uint32_t colour, float alpha,
                        float letterSpacing, float wordSpacing, bool sequenceMode);

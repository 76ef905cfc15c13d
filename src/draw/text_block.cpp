/*
 * Lays a UTF-8 text out as lines within a frame and draws the result. GR_Text_LayoutBlock decodes
 * the text into the block's buffer, cuts it into paragraphs, lets Layout wrap them in place and
 * then shifts the lines for alignment; GR_Text_DrawBlock reads the lines back. Lines refer to the
 * buffer by index, so it must stay unchanged between the two calls, and both need the same font
 * and letter spacing for the widths to match.
 */
#include "draw/text_block.h"

#include <algorithm>

#include "core/utf8.h"
#include "draw/font.h"
#include "draw/sdf_text.h"
#include "draw/text.h"

namespace tblk {

struct Layout {
    const Font& font;
    TextBlock& out;
    float frameWidth, letter, lineStep;
    float space; // the space's scaled advance plus the letter spacing
    float y = 0;

    // A line; widest counts it unless it is a wrapped paragraph's remainder.
    void Add(uint32_t start, float width, int32_t words, bool widens = true)
    {
        out.lines.push_back(TextBlockLine{start, 0, y, 0, width, false, words});
        if (widens) out.widest = std::max(out.widest, width);
        y += lineStep;
    }

    // One wrapped paragraph [p, end) of the buffer; false when it made no line.
    bool Wrap(uint32_t p, uint32_t end)
    {
        uint32_t* b = out.buffer.data();
        uint32_t r = p;
        while (r < end && b[r] == 32) ++r;
        if (r == end) return false;
        uint32_t w = r;              // the write cursor: spaces collapse as the text is copied down
        uint32_t lineStart = r, lastWordEnd = r;
        float u = 0;
        int32_t words = 0;
        while (r < end) {
            const uint32_t ws = w;
            while (r < end && b[r] != 32) b[w++] = b[r++];
            const uint32_t we = w;
            const float J = Font_RunWidth(font, b + ws, int32_t(we - ws), letter);
            // With advances of 10, no letter spacing and frame width 50, "aa  bb cc" needs 20,
            // then 50, which still fits, then 80: "aa bb" is added with width 50 and "cc" begins
            // the next line.
            const float need = J + u + (words ? space : 0.0f);
            bool alone = false;
            if (frameWidth < need && words > 0) {
                b[lastWordEnd] = 0;
                Add(lineStart, u, words);
                lineStart = ws, u = J, words = 1;
            } else if (frameWidth < need) {
                // A word too wide for the frame gets a line of its own and sticks out; words are
                // not cut.
                Add(ws, J, 1);
                alone = true;
                lineStart = we + 1, u = 0, words = 0;
            } else {
                u += (words ? space : 0.0f) + J;
                ++words;
            }
            lastWordEnd = we;
            const bool spaces = r < end && b[r] == 32;
            while (r < end && b[r] == 32) ++r;
            // A 0 ends the lone word's line where a space would go. It can land on b[end], the
            // paragraph's own 0, leaving w at end + 1, which is why w is tested below.
            if (alone) b[w++] = 0;
            else if (spaces) b[w++] = 32;
        }
        if (lineStart < w && words > 0) {
            b[w] = 0;
            // Measured afresh over the copied text, so a collapsed trailing space counts in this
            // width.
            Add(lineStart, Font_RunWidth(font, b + lineStart, int32_t(w - lineStart), letter), words, false);
        } else if (w <= end) {
            b[w] = 0;
        }
        return true;
    }
};

} // namespace tblk
using namespace tblk;

void GR_Text_LayoutBlock(const Font& font, const char* text, TextBlock& out, float frameWidth, float frameHeight,
                         uint32_t alignment, bool wrap, float letterSpacing, float lineSpacing, float paragraphSpacing)
{
    out.lines.clear();
    out.buffer.clear();
    out.widest = out.height = 0;
    for (const char* p = text ? text : ""; *p;) out.buffer.push_back(UTF8_DecodeChar(p));
    out.buffer.push_back(0);
    // Paragraphs: CR LF and LF CR are one break.
    std::vector<std::pair<uint32_t, uint32_t>> paragraphs;
    // Taken after the last push_back: the buffer does not grow from here on, so b stays valid
    // while Layout rewrites the text.
    uint32_t* b = out.buffer.data();
    const uint32_t n = uint32_t(out.buffer.size() - 1);
    uint32_t start = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (b[i] == 13 || b[i] == 10) {
            const uint32_t c = b[i];
            paragraphs.emplace_back(start, i);
            b[i] = 0;
            if (i + 1 < n && (b[i + 1] == 13 || b[i + 1] == 10) && b[i + 1] != c) b[++i] = 0;
            start = i + 1;
        }
    // A break at the very end leaves start at n and adds no empty paragraph.
    if (start < n) paragraphs.emplace_back(start, n);

    const float H = float(font.lineHeight);
    Layout l{font, out, frameWidth, letterSpacing, H + lineSpacing,
             float(font.GlyphAdvance(32)) * font.scaleX + letterSpacing};
    for (const auto& [p, end] : paragraphs) {
        if (!wrap) {
            // The word count of 0 keeps justification off unwrapped lines.
            l.Add(p, float(Font_TextWidth(font, b + p, letterSpacing)), 0);
            continue;
        }
        if (l.Wrap(p, end)) {
            out.lines.back().lastOfParagraph = true;
            l.y += paragraphSpacing;
        } else {
            // A blank paragraph makes no line but takes up the height of one.
            l.y += H + lineSpacing + paragraphSpacing;
        }
    }
    if (!wrap && !out.lines.empty()) {
        out.lines.back().lastOfParagraph = true;
        l.y += paragraphSpacing;
    }
    // Takes off the spacing after the last line: line height 20, line spacing 4, paragraph spacing
    // 6 and one wrapped paragraph of two lines bring y to 54 and the height to 44.
    out.height = l.y - lineSpacing - paragraphSpacing;
    if (wrap) {
        const uint32_t v = alignment >> 8;
        const float free = frameHeight - out.height;
        const float shift = v == 1 ? free * 0.5f : (v == 2 ? free : 0.0f);
        if (shift != 0)
            for (TextBlockLine& line : out.lines) line.y += shift;
    }
    const uint32_t h = alignment & 0xFF;
    if (h != 0)
        for (TextBlockLine& line : out.lines) {
            // Justifying (3) shares free among the spaces: 30 left over with four words gives gaps
            // of 10.
            const float free = (wrap ? frameWidth : out.widest) - line.width;
            if (h == 2) line.x = free;
            else if (h == 1) line.x = free * 0.5f;
            else if (h == 3 && !line.lastOfParagraph && line.words > 1) line.gap = free / float(line.words - 1);
        }
}

void GR_Text_DrawBlock(const Font& font, float x, float y, const TextBlock& block, float letterSpacing,
                       uint32_t colour, float alpha, bool sequenceMode, const FontEffects* effects)
{
    Font_DrawPasses(font, effects, [&](float ox, float oy) {
        for (size_t i = 0; i < block.lines.size(); ++i) {
            const TextBlockLine& line = block.lines[i];
            if (*block.Line(i) == 0) continue;
            // Wrapping left single spaces between words, so adding gap after each space fills a
            // justified line.
            Font_DrawRunSpaced(font, x + ox + line.x, y + oy + line.y, block.Line(i), colour, alpha, letterSpacing,
                               line.gap, sequenceMode);
        }
    });
}

/*
 * Writes the font chunk: a table of font offsets, then each font with its own glyph table and
 * glyphs. The writer's version selects the record layout, so it must be set before AddFont is
 * called.
 */
#include "datafile/fonts.h"

#include <cmath>

namespace DataFile {

Label AddFont(Writer& w, const std::vector<std::optional<FontDesc>>& fonts)
{
    Chunk& c = w.Add("FONT");
    const bool newer = w.Version() >= 17;
    const Label body = c.U32(static_cast<uint32_t>(fonts.size()));
    const uint32_t table = c.Zeros(4 * fonts.size()).offset;
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (!fonts[i]) continue;
        const FontDesc& f = *fonts[i];
        c.SetRef(table + 4 * static_cast<uint32_t>(i), c.Text(f.name));
        c.Text(f.face);
        if (newer) c.F32(f.size);
        else c.I32(static_cast<int32_t>(std::lround(f.size)));
        c.U32(f.bold);
        c.U32(f.italic);
        c.U32(f.firstWord);
        c.I32(f.last);
        if (f.entry) c.Ref(*f.entry);
        else c.U32(0);
        c.F32(f.scaleX);
        c.F32(f.scaleY);
        if (newer)
            for (int32_t v : {f.ascenderOffset, f.ascender, f.sdfSpread, f.lineHeight}) c.I32(v);
        // An explicit glyphCount changes only this stored number; the table and the records still
        // follow glyphs.size(), so the two can be made to disagree.
        c.U32(f.glyphCount.value_or(static_cast<uint32_t>(f.glyphs.size())));
        const uint32_t offsets = c.Zeros(4 * f.glyphs.size()).offset;
        for (size_t g = 0; g < f.glyphs.size(); ++g) {
            const FontGlyphDesc& d = f.glyphs[g];
            c.SetRef(offsets + 4 * static_cast<uint32_t>(g), c.U16(d.code));
            for (int16_t v : {d.x, d.y, d.width, d.height, d.advance, d.xOffset, d.yOffset}) c.I16(v);
            c.U16(d.pairCount.value_or(static_cast<uint16_t>(d.kerning.size())));
            for (const auto& [before, amount] : d.kerning) {
                c.I16(before);
                c.I16(amount);
            }
            // A glyph takes 18 bytes plus 4 per pair, so two bytes of padding bring the next one
            // to a multiple of 4.
            c.Align(4);
        }
    }
    return body;
}

} // namespace DataFile

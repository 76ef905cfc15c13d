/*
 * Keeps the game's fonts in a table of slots, where a slot's position is the font's index. Loading
 * walks the data file to the FONT chunk, and FontReader turns its records into Font objects,
 * checking offsets, counts and ordering on the way. The ascending order enforced there is what the
 * binary searches for glyphs and kerning pairs depend on. Fonts made at run time are appended to
 * the same table, while the built-in default font lives outside it and is made on first request.
 * Loading starts by dropping both.
 */
#include "draw/font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "draw/default_font_data.h"
#include "draw/freetype_font.h"
#include "gfx/texture_page.h"
#include "runner/data_file.h"

namespace fnt {

// Looked up when a font has no glyph for the requested code; a font without this one either yields
// no glyph at all.
constexpr uint32_t kReplacementGlyph = 0x25AF;

// The font pointer is null for an index the file leaves empty or a deleted font, so test it before
// use. The slot owns the font.
struct FontSlot {
    std::unique_ptr<Font> font;
    std::string name;
    bool used = false;
};

struct FontTable {
    std::vector<FontSlot> slots;
    std::unique_ptr<Font> defaultFont;
};

FontTable& FontTableRef()
{
    static FontTable t;
    return t;
}

// ---- reading FONT ----

struct FontReader {
    const DataView& v;
    uint64_t begin, end; // the chunk body
    uint32_t version;
    std::vector<uint32_t> tpagOffsets; // TPAG entry i at offset tpagOffsets[i]

    // Comparing bytes with end - at, after at is known to be inside, avoids the sum at + bytes,
    // which could wrap.
    bool InChunk(uint64_t at, uint64_t bytes) const { return at >= begin && at <= end && bytes <= end - at; }
    uint32_t U32(uint64_t at) const
    {
        uint32_t x = 0;
        v.U32(at, x);
        return x;
    }
    int16_t I16(uint64_t at) const
    {
        uint16_t x = 0;
        v.U16(at, x);
        return int16_t(x);
    }
    bool Fail(const char* what, uint64_t at) const
    {
        LoadGame_Error("FONT: %s at offset %llu", what, static_cast<unsigned long long>(at));
        return false;
    }

    // The position found in TPAG doubles as the texture page entry's index; -1 means no entry
    // starts at that offset.
    int32_t EntryIndexOf(uint32_t offset) const
    {
        for (size_t i = 0; i < tpagOffsets.size(); ++i)
            if (tpagOffsets[i] == offset) return int32_t(i);
        return -1;
    }

    // A glyph is 18 fixed bytes followed by 4 bytes per kerning pair, and both parts are checked
    // against the chunk before the pairs are read.
    bool ReadGlyph(uint32_t at, Font& f) const
    {
        if (!InChunk(at, 18)) return Fail("a glyph lies outside the chunk", at);
        FontGlyph g;
        uint16_t code = 0;
        v.U16(at, code);
        g.code = code;
        g.x = I16(at + 2), g.y = I16(at + 4), g.width = I16(at + 6), g.height = I16(at + 8);
        g.advance = I16(at + 10), g.xOffset = I16(at + 12), g.yOffset = I16(at + 14);
        // The trip through I16 and back keeps the bits, so a count above 32767 is still read as
        // positive.
        const uint16_t pairs = uint16_t(I16(at + 16));
        if (!InChunk(uint64_t(at) + 18, 4ull * pairs)) return Fail("kerning pairs run past the chunk", at);
        // Equal codes are refused as well as falling ones, so a code names at most one glyph.
        if (!f.glyphs.empty() && f.glyphs.back().code >= g.code) return Fail("glyphs are not in ascending order", at);
        // The image must lie on the font's entry: clip it there.
        const int32_t x0 = std::clamp<int32_t>(g.x, 0, f.entryWidth), y0 = std::clamp<int32_t>(g.y, 0, f.entryHeight);
        // Sums are made in 32 bits before clamping. On an entry 100 wide, a glyph at x 95 with
        // width 10 runs from 95 to 100 and keeps width 5.
        const int32_t x1 = std::clamp<int32_t>(int32_t(g.x) + std::max<int32_t>(g.width, 0), x0, f.entryWidth);
        const int32_t y1 = std::clamp<int32_t>(int32_t(g.y) + std::max<int32_t>(g.height, 0), y0, f.entryHeight);
        g.x = int16_t(x0), g.y = int16_t(y0), g.width = int16_t(x1 - x0), g.height = int16_t(y1 - y0);
        // All glyphs share one pair list. Recording its size before this glyph's pairs are
        // appended marks where the glyph's own run begins.
        g.firstPair = uint32_t(f.pairs.size());
        g.pairCount = pairs;
        for (uint32_t k = 0; k < pairs; ++k) {
            const KerningPair p{I16(at + 18 + 4ull * k), I16(at + 20 + 4ull * k)};
            // The test on k keeps a glyph's first pair from being compared with the last pair of
            // the glyph before it.
            if (k > 0 && f.pairs.back().before >= p.before) return Fail("kerning pairs are not in ascending order", at);
            f.pairs.push_back(p);
        }
        f.glyphs.push_back(g);
        return true;
    }

    // From version 17 a record has four more 32-bit fields between the scales and the glyph count,
    // so the fixed part grows from 44 to 60 bytes and the count moves from offset 40 to 56.
    bool ReadRecord(uint32_t at, Font& f) const
    {
        const bool newer = version >= 17;
        const uint64_t fixed = newer ? 60 : 44;
        if (!InChunk(at, fixed)) return Fail("a font record lies outside the chunk", at);
        const char* face = nullptr;
        if (!v.Text(U32(at + 4), face)) return Fail("a face name lies outside the file", at);
        f.name = face ? face : "";
        if (newer) {
            float s = 0;
            v.F32(at + 8, s);
            // Newer records store the size as a float whose sign is dropped; older ones store an
            // integer.
            f.size = std::fabs(s);
        } else {
            f.size = float(int32_t(U32(at + 8)));
        }
        f.bold = U32(at + 12) != 0;
        f.italic = U32(at + 16) != 0;
        // Three fields share this word. 0x03010020 gives first 32, charset 1 and antialias 2, the
        // top byte being stored one higher. A zero charset or antialias byte leaves the font's
        // default in place.
        const uint32_t word = U32(at + 20);
        f.first = word & 0xFFFF;
        if ((word >> 16) & 0xFF) f.charset = int32_t((word >> 16) & 0xFF);
        if (word >> 24) f.antialias = int32_t(word >> 24) - 1;
        f.last = int32_t(U32(at + 24));
        if (const uint32_t entry = U32(at + 28)) {
            f.entryIndex = EntryIndexOf(entry);
            const TexturePageEntry* e = TPE_Get(f.entryIndex);
            if (e == nullptr) return Fail("the texture page entry is not in TPAG", at);
            // The entry's size has to be known before the glyphs are read, because ReadGlyph clips
            // their images to it.
            f.entryWidth = std::max<int32_t>(e->width, 0);
            f.entryHeight = std::max<int32_t>(e->height, 0);
        }
        v.F32(at + 32, f.scaleX);
        v.F32(at + 36, f.scaleY);
        uint64_t countAt = at + 40;
        if (newer) {
            f.ascenderOffset = int32_t(U32(at + 40));
            f.ascender = int32_t(U32(at + 44));
            f.sdfSpread = int32_t(U32(at + 48));
            f.sdf = f.sdfSpread > 0;
            f.lineHeight = int32_t(U32(at + 52));
            countAt = at + 56;
        }
        const uint32_t count = U32(countAt);
        // The count is checked before the reserve, so a damaged file cannot ask for more glyphs
        // than the chunk has offsets for. The product is 64-bit and cannot wrap.
        if (!InChunk(countAt + 4, 4ull * count)) return Fail("the glyph count exceeds the chunk", at);
        f.glyphs.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            if (!ReadGlyph(U32(countAt + 4 + 4ull * i), f)) return false;
        // Older records carry no line height, so the tallest glyph, after clipping, stands in; a
        // newer record that stores 0 is treated the same way.
        if (f.lineHeight == 0)
            for (const FontGlyph& g : f.glyphs) f.lineHeight = std::max<int32_t>(f.lineHeight, g.height);
        return true;
    }
};

// The offsets of TPAG's entries, in entry order (entries are made from TPAG first).
std::vector<uint32_t> TpagOffsets(const DataView& v)
{
    std::vector<uint32_t> out;
    uint32_t container = 0;
    if (!v.U32(4, container) || !v.Has(8, container)) return out;
    for (uint64_t at = 8; at + 8 <= 8ull + container;) {
        uint32_t tag = 0, length = 0, count = 0;
        v.U32(at, tag);
        v.U32(at + 4, length);
        if (!v.Has(at + 8, length)) break;
        // The count and its offsets must fit in the chunk before the vector is sized from them.
        if (tag == DataFile_Tag("TPAG") && v.U32(at + 8, count) && uint64_t(count) * 4 + 4 <= length) {
            out.resize(count);
            for (uint32_t i = 0; i < count; ++i) v.U32(at + 12 + 4ull * i, out[i]);
            break;
        }
        // Steps over the 8-byte header and the body: a chunk at 8 with length 20 puts the next at
        // 36.
        at += 8ull + length;
    }
    return out;
}

} // namespace fnt
using namespace fnt;

Font::Font() = default;

Font::~Font()
{
    // Only a font with its own texture and no glyph cache unloads it here; a negative id means
    // there is nothing to unload.
    if (texture >= 0 && !cache) Texture_Unload(texture);
}

const FontGlyph* Font::GlyphForDrawing(uint32_t code) const
{
    const FontGlyph* g = FindGlyph(code);
    // The cache is given the glyph's position in the list, so drawing code should come through
    // here, while measuring can use FindGlyph.
    if (g && cache) cache->Ensure(size_t(g - glyphs.data()));
    return g;
}

const FontGlyph* Font::FindGlyph(uint32_t code) const
{
    // Two searches at most: the code itself, then the replacement. With an empty glyph list high
    // starts at -1, neither loop runs and the result is null.
    for (uint32_t c : {code, kReplacementGlyph}) {
        int32_t low = 0, high = int32_t(glyphs.size()) - 1;
        while (low <= high) {
            const int32_t mid = low + (high - low) / 2;
            const uint32_t at = glyphs[size_t(mid)].code;
            if (at == c) return &glyphs[size_t(mid)];
            if (at < c) low = mid + 1;
            else high = mid - 1;
        }
    }
    return nullptr;
}

// The pairs belong to the right-hand glyph and are keyed by the character before it, so the search
// covers only that glyph's run of the shared list.
const KerningPair* Font::FindKerning(uint32_t before, const FontGlyph& glyph) const
{
    int32_t low = 0, high = int32_t(glyph.pairCount) - 1;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        const KerningPair& p = pairs[glyph.firstPair + uint32_t(mid)];
        if (uint32_t(int32_t(p.before)) == before) return &p;
        if (int32_t(p.before) < int64_t(before)) low = mid + 1;
        else high = mid - 1;
    }
    return nullptr;
}

// A missing character takes the replacement glyph's advance. The default font covers 32 to 127 and
// has no replacement, so code 200 gives 0.
int32_t Font::GlyphAdvance(uint32_t code) const
{
    const FontGlyph* g = FindGlyph(code);
    return g ? g->advance : 0;
}

// The product is cut to a whole number, not rounded: 21 at scale 1.5 gives 31.
int32_t Font::LineHeight() const { return int32_t(float(lineHeight) * scaleY); }

TexturePageEntry* Font::Entry() const { return entryIndex >= 0 ? TPE_Get(entryIndex) : nullptr; }

// ---- the table ----

void Font_Init()
{
    FreeType_Start();
    FontTable& t = FontTableRef();
    t.slots.clear();
    // A new game's texture load freed every page, the default font's with
    // them: it is made again on next use, and its old id is not unloaded.
    if (t.defaultFont) t.defaultFont->texture = -1;
    t.defaultFont.reset();
}

bool Font_LoadChunk(const uint8_t* file, uint32_t fileSize, uint32_t body, uint32_t length, uint32_t version)
{
    Font_Init();
    const DataView v(file, fileSize);
    if (!v.Has(body, length)) return false;
    FontReader r{v, body, uint64_t(body) + length, version, TpagOffsets(v)};
    const uint32_t count = r.U32(body);
    if (length < 4 || !r.InChunk(uint64_t(body) + 4, 4ull * count)) return r.Fail("the font count exceeds the chunk", body);
    // Fonts gather in a local list that replaces the table only after the last record is read. If
    // one fails, those already read are destroyed and the table stays empty.
    std::vector<FontSlot> slots(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.U32(uint64_t(body) + 4 + 4ull * i);
        // A zero offset leaves an empty slot and does not close the gap, so later fonts keep the
        // indexes the file gives them.
        if (at == 0) continue;
        auto f = std::make_unique<Font>();
        const char* name = nullptr;
        if (!r.InChunk(at, 4) || !v.Text(r.U32(at), name)) return r.Fail("a font name lies outside the file", at);
        if (!r.ReadRecord(at, *f)) return false;
        slots[i] = FontSlot{std::move(f), name ? name : "", true};
    }
    FontTableRef().slots = std::move(slots);
    return true;
}

bool Font_LoadGameData(const uint8_t* file, uint32_t fileSize, uint32_t version)
{
    // Emptying the table here also covers a file without a FONT chunk, which counts as success
    // with no fonts.
    Font_Init();
    const DataView v(file, fileSize);
    uint32_t container = 0;
    if (!v.U32(4, container) || !v.Has(8, container)) return true;
    for (uint64_t at = 8; at + 8 <= 8ull + container;) {
        uint32_t tag = 0, length = 0;
        v.U32(at, tag);
        v.U32(at + 4, length);
        if (!v.Has(at + 8, length)) return true;
        if (tag == DataFile_Tag("FONT") && length > 0) return Font_LoadChunk(file, fileSize, uint32_t(at + 8), length, version);
        at += 8ull + length;
    }
    return true;
}

// The default font is not in the slots and survives this; only Font_Init drops it.
void Font_FreeAll() { FontTableRef().slots.clear(); }

Font* Font_FromIndex(int32_t index)
{
    auto& s = FontTableRef().slots;
    return index >= 0 && index < int32_t(s.size()) ? s[size_t(index)].font.get() : nullptr;
}

bool Font_IndexValid(int32_t index) { return Font_FromIndex(index) != nullptr; }

int32_t Font_GetCount() { return int32_t(FontTableRef().slots.size()); }

// Counts filled slots only, so it can be lower than Font_GetCount, which is the bound to use when
// looping over indexes.
int32_t Font_CountLoaded()
{
    int32_t n = 0;
    for (const FontSlot& s : FontTableRef().slots) n += s.font != nullptr;
    return n;
}

// The pointer belongs to the slot. Copy the name if it must outlast a delete, a reload or an added
// font, which can move the slots.
const char* Font_GetName(int32_t index)
{
    return Font_IndexValid(index) ? FontTableRef().slots[size_t(index)].name.c_str() : "<undefined>";
}

// If two fonts share a name the lower index wins, and emptied slots are passed over.
int32_t Font_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    const auto& s = FontTableRef().slots;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i].font && s[i].name == name) return int32_t(i);
    return -1;
}

// Takes ownership even on failure, when the font is destroyed. With three slots in the table the
// new font gets index 3 and the name __newfont3; emptied slots are not reused.
int32_t Font_AddMade(std::unique_ptr<Font> font)
{
    if (!font || !font->valid) return -1;
    auto& s = FontTableRef().slots;
    const int32_t index = int32_t(s.size());
    char name[32];
    std::snprintf(name, sizeof name, "__newfont%d", index);
    s.push_back(FontSlot{std::move(font), name, true});
    return index;
}

bool Font_ReplaceMade(int32_t index, std::unique_ptr<Font> font)
{
    // Any slot of the table takes it, an emptied one too (its name stays).
    if (index < 0 || index >= Font_GetCount() || !font || !font->valid) return false;
    // The assignment destroys the font that was there, so a Font pointer obtained earlier for this
    // index no longer holds.
    FontTableRef().slots[size_t(index)].font = std::move(font);
    return true;
}

// The slot itself stays, so the indexes of other fonts do not shift and Font_GetCount does not
// drop.
bool Font_Delete(int32_t index)
{
    if (!Font_IndexValid(index)) return false;
    FontSlot& s = FontTableRef().slots[size_t(index)];
    s.font.reset();
    s.name.clear();
    return true;
}

Font* Font_Default()
{
    std::unique_ptr<Font>& f = FontTableRef().defaultFont;
    if (f) return f.get();
    f = std::make_unique<Font>();
    f->name = "Roboto Mono";
    f->size = 11;
    f->bold = true;
    f->first = 32, f->charset = 1, f->antialias = 2, f->last = 127;
    f->texture = Texture_CreateFromAlphaMask(kDefaultFontAtlasWidth, kDefaultFontAtlasHeight, kDefaultFontAtlas);
    f->entryWidth = kDefaultFontAtlasWidth, f->entryHeight = kDefaultFontAtlasHeight;
    // Glyphs are copied in table order with no sorting, so the generated table must be in
    // ascending code order for FindGlyph to work.
    for (const DefaultFontGlyph& d : kDefaultFontGlyphs) {
        FontGlyph g;
        g.code = d.code, g.x = d.x, g.y = d.y, g.width = d.width, g.height = d.height;
        g.advance = d.advance, g.xOffset = d.xOffset;
        f->glyphs.push_back(g);
        f->lineHeight = std::max<int32_t>(f->lineHeight, d.height);
    }
    return f.get();
}

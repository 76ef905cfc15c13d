/*
 * Turns a font file into a Font whose metrics and kerning are known up front, and rasterises glyph
 * images into a texture grid only as they are asked for. FreeType_MakeFont reads the bytes, opens
 * the face, fills the glyph records and the pair list, sizes the texture and hands it all to a
 * GlyphCache. After that, Ensure has to run before a glyph's x and y are used: a glyph without a
 * cell goes through CacheGlyph, which may enlarge the grid or take over an older cell. The
 * FreeType library and its spread are shared between fonts, so the spread is checked again before
 * each distance-field glyph.
 */
#include "draw/freetype_font.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include "builtins/sandbox.h"
#include "core/error.h"
#include "core/memory.h"
#include "draw/font.h"
#include "draw/graphics_builtins.h"
#include "gfx/readback.h"
#include "gfx/texture_page.h"
#include "gfx/vertex_batch.h"
#include "platform/console.h"
#include "runner/frame_tick.h"

namespace ftf {

// Empty texels on each side of a cell's image area, so a 12x16 cell takes 16x20 texels of the
// texture.
constexpr int32_t kPad = 2;
// White with zero in the top byte, the byte where CacheGlyph puts the coverage.
constexpr uint32_t kEmptyTexel = 0x00FFFFFFu;

// ceil(v / 64) for 26.6 values, towards plus infinity also below 0.
int32_t Ceil64(long v) { return int32_t((v + 63) >> 6); }

// The FreeType library, shared by every face (each holds it, so it outlives
// them), with the "bsdf" module's spread as it was last set or read.
struct FreeTypeLibrary {
    // Weak, so this entry alone does not keep the library running; the faces' caches and started
    // do.
    std::weak_ptr<FT_LibraryRec_> shared;
    std::shared_ptr<FT_LibraryRec_> started; // kept from the font table's reset on
    // Mirrors the library's setting, so SetSpread can skip the property call when nothing changes.
    int32_t spread = 0;
};
FreeTypeLibrary& Lib()
{
    static FreeTypeLibrary library;
    return library;
}

// Hands out the running library, or starts one when no holder is left. Null means that FreeType
// could not start; nothing is stored then, so the next call tries again.
std::shared_ptr<FT_LibraryRec_> Library()
{
    std::shared_ptr<FT_LibraryRec_> lib = Lib().shared.lock();
    if (lib) return lib;
    FT_Library raw = nullptr;
    if (const FT_Error e = FT_Init_FreeType(&raw)) {
        g_DebugConsole.Output("Error while initialising FreeType %d\n", int(e));
        return nullptr;
    }
    // The deleter shuts FreeType down when the last holder lets go, so a holder must close its
    // faces before it releases this pointer.
    lib.reset(raw, [](FT_Library l) { FT_Done_FreeType(l); });
    Lib().shared = lib;
    FT_Int spread = 0;
    if (const FT_Error e = FT_Property_Get(raw, "bsdf", "spread", &spread))
        g_DebugConsole.Output("Couldn't get SDF spread value from FreeType %d\n", int(e));
    else
        Lib().spread = int32_t(spread);
    return lib;
}

// Sets the distance-field spread a font's glyphs are rasterised with, when
// it differs from the library's; a refusal keeps the library's own.
void SetSpread(FT_Library library, int32_t spread, const std::string& fontName)
{
    // The comparison is with the last value that was accepted. After a refusal the mirror is
    // unchanged, so the next glyph wanting the refused spread asks again.
    if (spread == Lib().spread) return;
    FT_Int value = spread;
    if (FT_Property_Set(library, "bsdf", "spread", &value) != 0) {
        g_DebugConsole.Output("Could not set spread value of %d for SDF rendering of font %s\n", spread,
                              fontName.empty() ? "unknown" : fontName.c_str());
        return;
    }
    Lib().spread = spread;
}

std::string& FontsFolder()
{
    static std::string folder = "/usr/share/fonts/truetype/";
    return folder;
}

// A name with a folder part, or one that climbs, stays inside the sandbox.
bool IsBareName(const char* name)
{
    return std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr && std::strcmp(name, "..") != 0 &&
           std::strcmp(name, ".") != 0 && *name != '\0';
}

// Tries the sandbox first, then, for a bare name, the fonts folder with the name as given and with
// ".ttf" added: "DejaVuSans" is looked up as "DejaVuSans" and then as "DejaVuSans.ttf". False
// leaves out untouched.
bool ReadFontFile(const char* name, std::vector<uint8_t>& out)
{
    SandboxBlock block;
    size_t size = 0;
    bool found = LoadSave_ReadFromEither(name, block, &size);
    if (!found && IsBareName(name)) {
        const std::string path = FontsFolder() + name;
        found = LoadSave_ReadWholeFile(path.c_str(), block, &size) ||
                LoadSave_ReadWholeFile((path + ".ttf").c_str(), block, &size);
    }
    if (!found || block.get() == nullptr) return false;
    const auto* bytes = static_cast<const uint8_t*>(block.get());
    // Copied because block is local, while the face needs the bytes for as long as it is open.
    out.assign(bytes, bytes + size);
    return true;
}

} // namespace ftf
using namespace ftf;

// The frame a glyph cell was used in (the frame tick's counter).
static int64_t CurrentFrame() { return int64_t(g_FrameTiming.tickCounter); }

// The cells form a doubly linked list through indices into the vector, with -1 as the end.
// CacheGlyph takes the cell at the tail and moves it to the head. A glyph and its cell refer to
// each other through cellOf and Cell::glyph, and both sides must change together.
struct GlyphCache::Impl {
    struct Cell {
        int32_t x = 0, y = 0;   // the image area
        int32_t glyph = -1;     // the font's glyph in it
        int32_t prev = -1, next = -1;
        int64_t usedFrame = -1; // the frame its glyph was last drawn (looked up) in
    };
    // Points back at the font whose records and texture id this cache updates; not owned here.
    Font* font = nullptr;
    std::shared_ptr<FT_LibraryRec_> library;
    std::vector<uint8_t> fileData; // the face reads it in place
    FT_Face face = nullptr;
    // Runs parallel to font->glyphs, as does cellOf: the same index means the same character in
    // all three.
    std::vector<uint32_t> ftIndex; // FreeType glyph index per glyph record
    std::vector<int32_t> cellOf;   // cell per glyph record, -1 none
    std::vector<Cell> cells;
    int32_t head = -1, tail = -1;
    int32_t side = 0;
    // The image area without padding. It stays -1 until the first glyph is rasterised, and from
    // then on it only grows.
    int32_t cellW = -1, cellH = -1;
    bool sdf = false;
    int32_t spread = 0; // the spread the cached glyphs were rendered with
    int64_t rasterised = 0;

    ~Impl()
    {
        if (font && font->texture >= 0) {
            GR_VertexBatch_Flush();
            Texture_Unload(font->texture);
        }
        // The destructor body runs before the members are destroyed, so the face is closed while
        // the file bytes and the library it depends on still exist.
        if (face) FT_Done_Face(face);
    }

    // Takes the cell out of the list, moving head or tail when it was at an end. Both links are
    // reset to -1, and PushFront relies on that for prev, which it does not set itself.
    void Unlink(int32_t c)
    {
        Cell& cell = cells[size_t(c)];
        if (cell.prev >= 0) cells[size_t(cell.prev)].next = cell.next;
        else head = cell.next;
        if (cell.next >= 0) cells[size_t(cell.next)].prev = cell.prev;
        else tail = cell.prev;
        cell.prev = cell.next = -1;
    }
    void PushFront(int32_t c)
    {
        cells[size_t(c)].next = head;
        if (head >= 0) cells[size_t(head)].prev = c;
        head = c;
        if (tail < 0) tail = c;
    }
    void Touch(int32_t c)
    {
        if (head == c) return;
        Unlink(c);
        PushFront(c);
    }
    // With cellOf back at -1, the next Ensure rasterises the glyph again. The width and height
    // stay, since Ensure uses them to tell whether there is an image at all.
    void Uncache(int32_t glyph)
    {
        FontGlyph& g = font->glyphs[size_t(glyph)];
        g.x = g.y = -1;
        cellOf[size_t(glyph)] = -1;
    }

    bool MakeTexture(int32_t s)
    {
        // Four bytes per texel, multiplied in 64 bits so that a large side cannot overflow: a side
        // of 256 needs 262144 bytes.
        if (!MemoryManager::CanProvide(uint64_t(s) * uint64_t(s) * 4)) return false;
        const std::vector<uint32_t> pixels(size_t(s) * size_t(s), kEmptyTexel);
        const int32_t id = Texture_CreateFromData(s, s, reinterpret_cast<const uint8_t*>(pixels.data()),
                                                  pixels.size() * 4, 6);
        if (id < 0 || Texture_GetNative(id) == nullptr) {
            if (id >= 0) Texture_Unload(id);
            return false;
        }
        // The old texture goes only once the new one exists, so a failure leaves the cache as it
        // was. Queued text still refers to the old texture and has to be drawn before the unload.
        GR_VertexBatch_Flush();
        if (font->texture >= 0) Texture_Unload(font->texture);
        font->texture = id;
        side = s;
        return true;
    }

    // Drops every cached glyph and lays out the grid for the current cell size and texture side.
    // The flush comes first because queued text may show cells that are about to be reused.
    // Without a cell size there is no grid, and tail stays -1.
    void Rebuild()
    {
        GR_VertexBatch_Flush();
        for (const Cell& c : cells)
            if (c.glyph >= 0) Uncache(c.glyph);
        cells.clear();
        head = tail = -1;
        if (cellW <= 0 || cellH <= 0) return;
        const int32_t pw = cellW + 2 * kPad, ph = cellH + 2 * kPad;
        // With side 128 and a 12x16 cell, the padded cell is 16x20, which gives 8 columns, 6 rows
        // and 48 cells.
        const int32_t count = std::max(1, (side / ph) * (side / pw));
        cells.resize(size_t(count));
        int32_t x = kPad, y = kPad;
        for (int32_t i = 0; i < count; ++i) {
            cells[size_t(i)].x = x, cells[size_t(i)].y = y;
            cells[size_t(i)].prev = i - 1;
            cells[size_t(i)].next = i + 1 < count ? i + 1 : -1;
            x += pw;
            // Wraps when the next cell and its right padding would cross the edge. In the example
            // x runs 2, 18, up to 114, which still fits because 128 - 2 - 12 = 114; the next
            // value, 130, starts a new row.
            if (side - kPad - cellW < x) x = kPad, y += ph;
        }
        head = 0, tail = count - 1;
    }

    // Larger cells: the texture grows while the cell does not fit, up to the
    // device's limit; false when it cannot hold even one.
    bool GrowCells(int32_t w, int32_t h)
    {
        // Each dimension keeps the larger of old and new, so glyphs that fitted before still fit.
        // A 70x30 cell on a 64 texture needs 74 texels across, so the side becomes 128.
        const int32_t nw = std::max(cellW, w), nh = std::max(cellH, h);
        int32_t s = side;
        while (s < nw + 2 * kPad || s < nh + 2 * kPad) {
            if (s >= kSurfaceSideLimit) return false;
            s = std::min(s * 2, kSurfaceSideLimit);
        }
        if (s != side && !MakeTexture(s)) return false;
        // Set only after the texture is known to be large enough; a failed growth leaves the
        // working grid alone. Rebuild then uncaches every glyph, because all cell positions
        // change.
        cellW = nw, cellH = nh;
        Rebuild();
        return true;
    }

    // Rasterises glyph i and writes it into the cell at the tail. If the grid cannot grow enough,
    // the glyph stays uncached and the next Ensure tries again. If FreeType fails while a grid
    // exists, the glyph gets a blank cell, so it is not attempted at every lookup.
    void CacheGlyph(int32_t i)
    {
        FontGlyph& g = font->glyphs[size_t(i)];
        FT_GlyphSlot slot = face->glyph;
        bool ok = FT_Load_Glyph(face, ftIndex[size_t(i)], FT_LOAD_DEFAULT) == 0 &&
                  FT_Render_Glyph(slot, font->antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0;
        if (ok && sdf) {
            // The spread belongs to the library, and another font may have changed it since this
            // cache last rendered. The second render then turns the bitmap made above into a
            // distance field.
            SetSpread(library.get(), spread, font->name);
            ok = FT_Render_Glyph(slot, FT_RENDER_MODE_SDF) == 0;
        }
        const long ascender = face->size->metrics.ascender;
        // Rows from the top of the line down to the top of the bitmap. An ascender of 992 (15.5
        // pixels) with bitmap_top 12 leaves 224, which rounds up to 4; a glyph rising above the
        // ascender gives a negative value.
        const int32_t t = ok ? Ceil64(ascender - long(slot->bitmap_top) * 64) : 0;
        if (ok) {
            // The cell holds the gap above the bitmap as well as its rows, so images in a row of
            // text share the line's top.
            const int32_t needW = int32_t(slot->bitmap.width), needH = std::max(0, t) + int32_t(slot->bitmap.rows);
            if ((needW > cellW || needH > cellH) && !GrowCells(needW, needH)) {
                g_DebugConsole.Output(
                    "ERROR: Font cache too small for font glyph - cache size is %dx%d, glyph bounds are %d,%d to %d,%d\n",
                    side, side, 0, 0, needW + 2 * kPad, needH + 2 * kPad);
                return;
            }
        }
        if (tail < 0) return; // no grid yet: the first glyph failed
        // The tail is an unused cell or the one filled longest ago. Touch moves it to the front,
        // so it is the last to be taken again.
        const int32_t c = tail;
        Touch(c);
        Cell& cell = cells[size_t(c)];
        if (cell.glyph >= 0) {
            // Queued text of this frame may still show the old glyph.
            if (cell.usedFrame == CurrentFrame()) GR_VertexBatch_Flush();
            Uncache(cell.glyph);
        }
        cell.glyph = i;
        cellOf[size_t(i)] = c;
        g.x = int16_t(cell.x), g.y = int16_t(cell.y);
        const int32_t rw = cellW + 2 * kPad, rh = cellH + 2 * kPad;
        // Covers the whole cell with its padding, so nothing of the previous glyph remains around
        // a smaller one.
        std::vector<uint32_t> rect(size_t(rw) * size_t(rh), kEmptyTexel);
        if (ok) {
            ++rasterised;
            const FT_Bitmap& b = slot->bitmap;
            // The size measured from the outline gives way to that of the real bitmap, which a
            // distance field makes larger by its spread.
            g.width = int16_t(std::min<int32_t>(int32_t(b.width), cellW));
            g.advance = int16_t(Ceil64(slot->metrics.horiAdvance));
            g.xOffset = int16_t(Ceil64(slot->metrics.horiBearingX));
            int32_t top = t;
            // With t = -3 the bitmap starts on the cell's first row and yOffset carries the -3.
            if (top < 0) g.yOffset = int16_t(top), top = 0;
            const int32_t rows = std::min<int32_t>(int32_t(b.rows), cellH - top);
            g.height = int16_t(top + std::max(0, rows));
            for (int32_t r = 0; r < rows; ++r) {
                // pitch is the distance in bytes between rows and can be larger than the visible
                // width.
                const uint8_t* src = b.buffer + ptrdiff_t(r) * b.pitch;
                uint32_t* dst = rect.data() + size_t(kPad + top + r) * size_t(rw) + kPad;
                for (int32_t x = 0; x < g.width; ++x) {
                    uint32_t a = 0;
                    // Monochrome rows pack eight pixels into a byte, leftmost in the highest bit:
                    // x = 10 reads byte 1 shifted right by 5. Grey rows, distance fields included,
                    // hold one byte per pixel.
                    if (b.pixel_mode == FT_PIXEL_MODE_MONO) a = (src[x >> 3] >> (7 - (x & 7)) & 1) ? 255 : 0;
                    else if (b.pixel_mode == FT_PIXEL_MODE_GRAY) a = src[x];
                    dst[x] = 0x00FFFFFFu | a << 24;
                }
            }
        }
        Texture_WriteRect(reinterpret_cast<const uint8_t*>(rect.data()), Texture_GetNative(font->texture),
                          cell.x - kPad, cell.y - kPad, rw, rh);
    }
};

GlyphCache::GlyphCache(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
GlyphCache::~GlyphCache() = default;

// Glyphs without an image, such as blanks, never take a cell. The cell is looked up again after
// CacheGlyph because caching can fail and leave -1.
void GlyphCache::Ensure(size_t glyph)
{
    Impl& c = *m_impl;
    const FontGlyph& g = c.font->glyphs[glyph];
    if (g.width <= 0 || g.height <= 0) return;
    // Cells move to the front of the eviction order only when a glyph is
    // cached; each lookup stamps its cell with the frame.
    if (c.cellOf[glyph] < 0) c.CacheGlyph(int32_t(glyph));
    if (const int32_t cell = c.cellOf[glyph]; cell >= 0) c.cells[size_t(cell)].usedFrame = CurrentFrame();
}

void GlyphCache::Rebuild() { m_impl->Rebuild(); }

// While distance fields stay off, a new spread is only recorded, since it does not affect the
// cached images. Switching the mode, or changing the spread while it is on, makes them stale and
// rebuilds the grid with the cell size reached so far.
void GlyphCache::SetSDF(bool on, int32_t spread)
{
    Impl& c = *m_impl;
    if (c.sdf == on && (!on || c.spread == spread)) {
        c.spread = spread;
        return;
    }
    c.sdf = on, c.spread = spread;
    c.Rebuild();
}
int32_t GlyphCache::TextureSide() const { return m_impl->side; }
int32_t GlyphCache::CellCount() const { return int32_t(m_impl->cells.size()); }
int64_t GlyphCache::Rasterised() const { return m_impl->rasterised; }

// Holds a strong reference, so the library and its spread survive times when no font is loaded.
void FreeType_Start()
{
    if (!Lib().started) Lib().started = Library();
}

int32_t FreeType_Spread() { return Lib().spread; }

// Does nothing while no library is running; this call does not start one.
void FreeType_SetSpread(int32_t spread, const char* fontName)
{
    if (const std::shared_ptr<FT_LibraryRec_> library = Lib().shared.lock())
        SetSpread(library.get(), spread, fontName ? fontName : "");
}

void FreeType_SetFontsFolder(const char* folder)
{
    std::string f = folder ? folder : "";
    // ReadFontFile joins folder and name directly, so the separator has to be part of the folder:
    // "fonts" becomes "fonts/".
    if (!f.empty() && f.back() != '/') f += '/';
    FontsFolder() = f;
}

// The pointer is valid only until the folder is next set.
const char* FreeType_FontsFolder() { return FontsFolder().c_str(); }

// Size is in points at 96 dpi, so 12 gives 16 pixels per em. Bold and italic are only recorded on
// the font; the outlines come from the file as they are. No glyph is rasterised here, only
// measured.
std::unique_ptr<Font> FreeType_MakeFont(const char* name, float size, bool bold, bool italic, int32_t first,
                                        int32_t last, int32_t pageSize, bool antialiased)
{
    if (name == nullptr) name = "";
    auto impl = std::make_unique<GlyphCache::Impl>();
    impl->library = Library();
    if (!impl->library) return nullptr;
    if (!ReadFontFile(name, impl->fileData)) {
        g_DebugConsole.Output("FreeType :: unable to find font file %s\n", name);
        return nullptr;
    }
    FT_Error e = FT_New_Memory_Face(impl->library.get(), impl->fileData.data(), FT_Long(impl->fileData.size()), 0,
                                    &impl->face);
    if (e) {
        impl->face = nullptr;
        g_DebugConsole.Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", e, e, name);
        return nullptr;
    }
    FT_Face face = impl->face;
    // FreeType takes a size below 1 pt as 1 pt; one that is not a number, or of
    // 4096 pt and more, is refused here, before the 26.6 conversion.
    e = std::isfinite(size) && size < 4096
            ? FT_Set_Char_Size(face, 0, FT_F26Dot6(std::max(size, 0.0f) * 64), 96, 96)
            : FT_Err_Invalid_Pixel_Size;
    if (e) {
        g_DebugConsole.Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", e, e);
        return nullptr;
    }
    if ((e = FT_Select_Charmap(face, FT_ENCODING_UNICODE))) {
        g_DebugConsole.Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", e, e);
        return nullptr;
    }
    auto font = std::make_unique<Font>();
    impl->font = font.get();
    font->name = name;
    font->size = size, font->bold = bold, font->italic = italic;
    // These limits restrict kerning only: characters outside them still get a glyph record. A last
    // of 1000 becomes 255.
    font->first = uint32_t(std::max(first, 0));
    font->last = std::min(last, 255);
    font->antialias = antialiased ? 3 : 0;
    font->texelInset = 0;

    // Every character of the first plane, the space first (made whatever the face has).
    std::vector<std::pair<uint32_t, uint32_t>> chars; // code, glyph index
    std::vector<std::pair<uint32_t, uint32_t>> mapped; // every first-plane entry, the space included
    int64_t entries = 0;
    FT_UInt index = 0;
    // FreeType reports the end of the character map with glyph index 0. entries also counts
    // characters beyond the first plane, which get no record but weigh in the texture size below.
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index)) {
        ++entries;
        if (code < 0x10000) mapped.emplace_back(uint32_t(code), index);
        if (code < 0x10000 && code != 32) chars.emplace_back(uint32_t(code), index);
    }
    // Sorted by code, so the records after the space are in ascending order, and so are the
    // earlier characters in each glyph's kerning pairs.
    std::sort(chars.begin(), chars.end());
    std::sort(mapped.begin(), mapped.end());
    const long ascender = face->size->metrics.ascender;
    FontGlyph space;
    space.code = 32;
    if (FT_Load_Char(face, 32, FT_LOAD_DEFAULT) == 0) space.advance = int16_t(Ceil64(face->glyph->metrics.horiAdvance));
    font->glyphs.push_back(space);
    // Each record added to glyphs needs its entry here, or CacheGlyph would draw the wrong
    // character.
    impl->ftIndex.push_back(FT_Get_Char_Index(face, 32));
    // Kerning only among the characters from first to last (a space of the
    // face's own may precede).
    std::vector<std::pair<uint32_t, uint32_t>> ranged;
    for (const auto& c : mapped)
        if (c.first >= font->first && int64_t(c.first) <= font->last) ranged.push_back(c);
    const bool kerning = FT_HAS_KERNING(face);
    for (const auto& [code, glyphIndex] : chars) {
        FontGlyph g;
        g.code = uint16_t(code);
        g.x = g.y = -1;
        if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_DEFAULT) == 0) {
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            g.width = int16_t(std::clamp(Ceil64(m.width), 0, 32767));
            // From the top of the line to the lowest row of the glyph: ascender 960, height 640
            // and bearing 512 give 1088, or 17 pixels, 15 down to the baseline and 2 below it.
            g.height = int16_t(std::clamp(Ceil64(ascender + m.height - m.horiBearingY), 0, 32767));
            g.advance = int16_t(Ceil64(m.horiAdvance));
            g.xOffset = int16_t(Ceil64(m.horiBearingX));
        }
        // Pairs of all glyphs share one list; each glyph owns the run from firstPair over
        // pairCount entries, keyed by the character before it.
        g.firstPair = uint32_t(font->pairs.size());
        if (kerning && code >= font->first && int64_t(code) <= font->last)
            for (const auto& [before, beforeIndex] : ranged) {
                if (before == code) continue;
                FT_Vector v{};
                // Rounded towards plus infinity like the other metrics, so a kerning of -96 (-1.5
                // pixels) becomes -1.
                if (FT_Get_Kerning(face, beforeIndex, glyphIndex, FT_KERNING_DEFAULT, &v) == 0 && v.x != 0)
                    font->pairs.push_back(KerningPair{int16_t(before), int16_t(Ceil64(v.x))});
            }
        g.pairCount = uint16_t(font->pairs.size() - g.firstPair);
        font->glyphs.push_back(g);
        impl->ftIndex.push_back(glyphIndex);
    }
    font->lineHeight = Ceil64(face->size->metrics.height);

    // The cache texture: small for faces with few characters, and never
    // smaller than one cell with its padding.
    const int32_t cellW = Ceil64(face->size->metrics.max_advance) + 4, cellH = font->lineHeight + 4;
    // Halved while it would hold more than four cells per character. From 512 with 20x24 cells and
    // 95 entries, 546 cells exceed 384, so the side drops to 256, where 136 cells stop the loop.
    // It is then doubled again if a single cell would not fit.
    int64_t s = std::clamp(pageSize, 64, kSurfaceSideLimit);
    while (s > 64 && s * s / (int64_t(cellW) * cellH) > 4 * (1 + entries)) s /= 2;
    while ((s < cellW || s < cellH) && s < kSurfaceSideLimit) s = std::min<int64_t>(s * 2, kSurfaceSideLimit);
    if (s < cellW || s < cellH) {
        g_DebugConsole.Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n",
                              FT_Err_Invalid_Pixel_Size, FT_Err_Invalid_Pixel_Size);
        return nullptr;
    }
    if (!impl->MakeTexture(int32_t(s))) {
        Runtime_ReportError("Couldn't initialise glyph cache due to missing texture");
        return nullptr;
    }
    // All glyphs start uncached and there is no grid yet; the first successful CacheGlyph creates
    // it through GrowCells.
    impl->cellOf.assign(font->glyphs.size(), -1);
    font->cache = std::make_unique<GlyphCache>(std::move(impl));
    return font;
}

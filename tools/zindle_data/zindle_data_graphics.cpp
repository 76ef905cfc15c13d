/*
 * Generates the game's graphics, checks them against the manifest, and writes them as chunks.
 * MakeGraphics asks the generator for sprites, tile sets and fonts, and returns the set only when
 * its counts and names agree with the manifest. AddGraphics then turns such a set into texture
 * pages, page entries and the records that refer to them. Sprites and fonts refer to entries by
 * label, so the order in which entries are listed must match the order in which the records later
 * take them.
 */
#include "zindle_data_graphics.h"

#include <vector>

#include "datafile/backgrounds.h"
#include "datafile/fonts.h"
#include "datafile/sprites.h"
#include "datafile/texture.h"
#include "datafile/texture_blobs.h"
#include "game/assets.h"

namespace ZindleData {

namespace {

// 2u << 24 is 0x02000000, so the low 24 bits are clear for the first glyph's code, which
// AddGraphics ORs into the same word.
constexpr uint32_t kAntialiasWord = 2u << 24; // anti-aliased glyphs, charset 0

// The counterpart of the room files' sprite lookup: an index with a role gives its manifest name,
// and any other, say 7, gives "spr_7". The two must use the same form or valid sprites would be
// refused.
std::string ManifestSpriteName(int32_t index)
{
    for (const zindle::AssetEntry& e : zindle::kNamedSprites)
        if (e.index == index) return std::string(e.name);
    return "spr_" + std::to_string(index);
}

// The same width and height are given three times with a zero offset, so the image is neither
// trimmed nor scaled. The values are narrowed to 16 bits, so positions and sizes must stay within
// 32767.
DataFile::TexturePageEntryDesc EntryOf(const ZindleAssets::PagePlace& at, int32_t width, int32_t height)
{
    const auto w = int16_t(width), h = int16_t(height);
    return {int16_t(at.x), int16_t(at.y), w, h, 0, 0, w, h, w, h, int16_t(at.page)};
}

} // namespace

std::optional<ZindleAssets::GraphicsSet> MakeGraphics(const std::string& dataDir, std::string& error)
{
    std::vector<ZindleAssets::FontRequest> fonts;
    for (const zindle::FontEntry& f : zindle::kFonts)
        fonts.push_back({std::string(f.name), std::string(f.face), f.size});
    std::optional<ZindleAssets::GraphicsSet> set = ZindleAssets::BuildGraphics(
        {dataDir + "/sprites.txt", dataDir + "/tilesets.txt"}, HV_DEJAVU_DIR, fonts, error);
    if (!set) return std::nullopt;
    // The count is compared before the names, so a list that is too short is reported as such; the
    // name loop alone would pass it, since it sees only the sprites that are there.
    if (set->sprites.size() != size_t(zindle::Spr::count)) {
        error = "the sprite list has " + std::to_string(set->sprites.size()) + " sprites, the manifest " +
                std::to_string(zindle::Spr::count);
        return std::nullopt;
    }
    // Compares by the sprite's own index rather than its place in the list, so two sprites with
    // swapped names are both wrong and the first one found is reported.
    for (const ZindleAssets::BuiltSprite& s : set->sprites)
        if (s.description.name != ManifestSpriteName(s.description.index)) {
            error = "sprite " + std::to_string(s.description.index) + " is " + s.description.name + " in the sprite list, " +
                    ManifestSpriteName(s.description.index) + " in the manifest";
            return std::nullopt;
        }
    if (set->tileSets.size() != size_t(zindle::Tset::count)) {
        error = "the tile-set list has " + std::to_string(set->tileSets.size()) + " tile sets, the manifest " +
                std::to_string(zindle::Tset::count);
        return std::nullopt;
    }
    // Reads kTileSets by position, so that table has to stand in index order.
    for (const ZindleAssets::BuiltTileSet& t : set->tileSets)
        if (t.description.name != zindle::kTileSets[t.description.index].name) {
            error = "tile set " + std::to_string(t.description.index) + " is " + t.description.name + " in the list, " +
                    std::string(zindle::kTileSets[t.description.index].name) + " in the manifest";
            return std::nullopt;
        }
    return set;
}

// Page entries are added before sprites and fonts because those records store the labels AddTpag
// returns.
void AddGraphics(DataFile::Writer& w, const ZindleAssets::GraphicsSet& graphics)
{
    using namespace DataFile;
    // Entries: every sprite frame in index order, then one per font atlas.
    std::vector<TexturePageEntryDesc> entries;
    // With two sprites of 3 and 2 frames, the first takes entries 0 to 2, the second 3 and 4, and
    // the first font entry 5.
    for (const ZindleAssets::BuiltSprite& s : graphics.sprites)
        for (const ZindleAssets::PagePlace& at : s.frames) entries.push_back(EntryOf(at, s.description.width, s.description.height));
    for (const ZindleAssets::BuiltFont& f : graphics.fonts) entries.push_back(EntryOf(f.place, f.atlasWidth, f.atlasHeight));
    const TpagLabels tpag = AddTpag(w, entries);

    std::vector<TextureDesc> pages;
    // The page numbers in the entries refer to positions in this list, so pages must be written in
    // the order of graphics.pages.
    for (const ZindleAssets::Canvas& page : graphics.pages)
        pages.push_back({.width = uint32_t(page.Width()),
                         .height = uint32_t(page.Height()),
                         .blob = PngBlob(uint32_t(page.Width()), uint32_t(page.Height()), page.Pixels())});
    AddTxtr(w, pages);

    // Next unused page entry. It runs on from the sprites into the fonts without a reset,
    // repeating the order in which the entries were listed above.
    size_t entry = 0;
    std::vector<std::optional<SpriteDesc>> sprites;
    for (const ZindleAssets::BuiltSprite& b : graphics.sprites) {
        const ZindleAssets::SpriteDescription& s = b.description;
        SpriteDesc d;
        d.name = s.name;
        d.width = s.width, d.height = s.height;
        d.left = s.boxLeft, d.right = s.boxRight, d.bottom = s.boxBottom, d.top = s.boxTop;
        d.bboxMode = 2;      // the box as written
        d.collisionKind = 0; // box collisions: no masks
        d.xOrigin = s.xOrigin, d.yOrigin = s.yOrigin;
        if (s.still) { // only the extended record carries a playback speed
            d.extended = true;
            d.version = 1;
            d.playbackSpeed = 0.0f;
        }
        // Entries were listed by the number of placed frames, but are taken here by the described
        // frame count. The two must be equal for each sprite, or the sprites and fonts after it
        // would get the wrong images.
        for (int32_t f = 0; f < s.frames; ++f) d.frames.push_back(tpag.entries[entry++]);
        sprites.push_back(std::move(d));
    }
    AddSprt(w, sprites);

    std::vector<std::optional<FontDesc>> fonts;
    for (const ZindleAssets::BuiltFont& f : graphics.fonts) {
        FontDesc d;
        d.name = f.request.name;
        d.face = f.request.face;
        d.size = float(f.request.size);
        d.bold = f.bold;
        d.firstWord = ZindleAssets::kFirstGlyph | kAntialiasWord;
        d.last = int32_t(ZindleAssets::kLastGlyph);
        // By now the counter has passed the last sprite frame, so each font takes the entry of its
        // own atlas.
        d.entry = tpag.entries[entry++];
        d.ascender = f.ascender;
        d.lineHeight = f.lineHeight;
        for (const ZindleAssets::GlyphPlace& g : f.glyphs)
            d.glyphs.push_back({.code = g.code,
                                .x = g.x,
                                .y = g.y,
                                .width = g.width,
                                .height = g.height,
                                .advance = g.advance,
                                .xOffset = g.xOffset,
                                .yOffset = g.yOffset});
        fonts.push_back(std::move(d));
    }
    AddFont(w, fonts);

    // Tile sets carry their page entry in their own records.
    std::vector<std::optional<BackgroundDesc>> tileSets;
    for (const ZindleAssets::BuiltTileSet& t : graphics.tileSets) {
        BackgroundDesc d;
        d.name = t.description.name;
        d.transparent = true;
        d.preload = true;
        d.width = uint16_t(t.imageWidth), d.height = uint16_t(t.imageHeight);
        d.tileWidth = t.description.width, d.tileHeight = t.description.height;
        d.borderX = d.borderY = ZindleAssets::kTileBorder;
        d.columns = t.columns;
        d.tileCount = t.description.frames;
        // The place on the page is stored directly, without a TPAG label, which is why tile sets
        // were not listed among the entries and do not move the counter.
        d.entryX = int16_t(t.place.x), d.entryY = int16_t(t.place.y), d.entryPage = int16_t(t.place.page);
        // An identity table with one id per tile: tile i shows image i, so three frames give 0, 1,
        // 2.
        for (int32_t i = 0; i < t.description.frames; ++i) d.tileIds.push_back(uint32_t(i));
        tileSets.push_back(std::move(d));
    }
    AddBgnd(w, tileSets);
}

} // namespace ZindleData

/*
 * Turns the sprite list, the tile-set list and the font requests into filled texture pages plus
 * the place of every image on them. BuildGraphics reads both lists, checks their total size, and
 * draws everything into one vector of canvases: sprite frames, then font atlases, then tile sets.
 * It packs them all in one go and hands the places back by position in that vector, so the drawing
 * order and the assigning order must stay the same. On failure the functions return nothing and
 * the message travels up through `error`.
 */
#include "zindle_assets/graphics_assets.h"

#include <algorithm>
#include <fstream>
#include <memory>

namespace ZindleAssets {

namespace {

constexpr size_t kMaxListBytes = 1 << 20;
constexpr int32_t kBorder = 2;
constexpr int32_t kAtlasWidth = 256;
// The runtime draws a glyph with a pixel of its surroundings on each side,
// and filtering reaches half a pixel further: two empty pixels keep the
// neighbours out.
constexpr int32_t kGlyphGap = 2;
// Must be a name DejaVuFile knows, or every sprite with text fails to draw.
constexpr const char* kSpriteTextFace = "DejaVu Sans Bold";
// All the images of the lists together: sixteen pages' worth at most.
constexpr int64_t kMaxImagePixels = 16ll * kPageSize * kPageSize;

bool ReadSmallFile(const std::string& path, std::string& out, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // Asking for one byte more than allowed shows that a file is too large without reading all of
    // it. Shorter files end the read early, and gcount gives their true length.
    out.resize(kMaxListBytes + 1);
    in.read(out.data(), std::streamsize(out.size()));
    out.resize(size_t(in.gcount()));
    if (out.size() > kMaxListBytes) {
        error = path + " is larger than " + std::to_string(kMaxListBytes) + " bytes";
        return false;
    }
    return true;
}

std::unique_ptr<FontFace> OpenFace(const std::string& fontDir, const std::string& face, int32_t size, std::string& error)
{
    const std::string file = DejaVuFile(face);
    if (file.empty()) {
        error = "no DejaVu face is called '" + face + "'";
        return nullptr;
    }
    return FontFace::Open(fontDir + "/" + file, size, error);
}

// The text size that fits a sprite of this height.
int32_t TextSizeFor(const SpriteDescription& s)
{
    if (s.shape == Shape::picture || s.shape == Shape::text) return 20;
    // Half the height, within limits: 64 gives 32, 10 gives 8, and 200 gives 48.
    return std::clamp(s.height / 2, 8, 48);
}

// Renders the glyphs, lays them out in rows to learn the atlas height, and only then creates and
// fills the atlas. The atlas is appended to `atlases` on success only; its place on a page is set
// later by BuildGraphics.
std::optional<BuiltFont> RasteriseFont(const FontRequest& request, const std::string& fontDir,
                                       std::vector<Canvas>& atlases, std::string& error)
{
    const std::unique_ptr<FontFace> face = OpenFace(fontDir, request.face, request.size, error);
    if (!face) return std::nullopt;
    BuiltFont font;
    font.request = request;
    font.bold = request.face.find("Bold") != std::string::npos;
    font.ascender = face->Ascender();
    font.lineHeight = face->LineHeight();
    std::vector<GlyphImage> images;
    // Characters the face lacks are left out, so a position in `glyphs` is not the code minus 32;
    // look glyphs up by their code.
    for (uint32_t c = kFirstGlyph; c <= kLastGlyph; ++c)
        if (std::optional<GlyphImage> g = face->Glyph(c)) images.push_back(std::move(*g));
    // Rows of glyphs with empty space around each.
    int32_t x = kGlyphGap, y = kGlyphGap, rowHeight = 0;
    for (const GlyphImage& g : images) {
        // With a gap on both sides the widest glyph allowed is 252 pixels. Starting a new row
        // could not help a wider one.
        if (g.width + 2 * kGlyphGap > kAtlasWidth) {
            error = request.name + ": a glyph is wider than the font's atlas";
            return std::nullopt;
        }
        // Glyphs 10 wide start at 2, 14, 26 and so on up to 242; the next would start at 254 and
        // moves to a new row, below the tallest glyph of this one.
        if (x + g.width + kGlyphGap > kAtlasWidth) {
            x = kGlyphGap;
            y += rowHeight + kGlyphGap;
            rowHeight = 0;
        }
        // The y offset turns a height above the baseline into a distance below the line's top:
        // ascender 19 and top 15 give 4. Glyphs without pixels are entered as well, for their
        // advance.
        font.glyphs.push_back({uint16_t(g.code), int16_t(x), int16_t(y), int16_t(g.width), int16_t(g.height),
                               int16_t(g.advance), int16_t(g.left), int16_t(font.ascender - g.top)});
        x += g.width + kGlyphGap;
        rowHeight = std::max(rowHeight, g.height);
    }
    font.atlasWidth = kAtlasWidth;
    font.atlasHeight = y + rowHeight + kGlyphGap;
    Canvas atlas(font.atlasWidth, font.atlasHeight);
    // White coverage: the draw colour tints it.
    for (size_t i = 0; i < images.size(); ++i) {
        const GlyphImage& g = images[i];
        for (int32_t gy = 0; gy < g.height; ++gy)
            for (int32_t gx = 0; gx < g.width; ++gx) {
                const uint8_t a = g.coverage[size_t(gy) * size_t(g.width) + size_t(gx)];
                // Uncovered pixels stay zero in all four channels instead of becoming white with
                // zero alpha.
                if (a != 0) atlas.Set(font.glyphs[i].x + gx, font.glyphs[i].y + gy, 0xFFFFFF, a);
            }
    }
    atlases.push_back(std::move(atlas));
    return font;
}

// A colour a step darker per shade (an eighth of the way to black each).
uint32_t Shaded(uint32_t rgb, int32_t shade)
{
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const uint32_t channel = (rgb >> shift) & 0xFF;
        // Each channel is scaled by itself, so nothing spills into its neighbour: 200 at shade 3
        // is 200 * 5 / 8 = 125. From shade 8 on the result is black.
        out |= (channel * uint32_t(std::max(0, 8 - shade)) / 8) << shift;
    }
    return out;
}

std::optional<std::vector<SpriteDescription>> ReadList(const std::string& file, const char* listName, std::string& error)
{
    std::string text;
    if (!ReadSmallFile(file, text, error)) return std::nullopt;
    return ParseSpriteList(text, error, listName);
}

// The tiles of a tile set side by side, in rows.
std::optional<Canvas> TileSetImage(BuiltTileSet& set, const std::string& fontDir, std::string& error)
{
    const SpriteDescription& s = set.description;
    set.columns = std::min(s.frames, kMaxTileColumns);
    // Rounds up: 10 tiles in 8 columns take 2 rows.
    const int32_t rows = (s.frames + set.columns - 1) / set.columns;
    set.imageWidth = set.columns * (s.width + 2 * kTileBorder);
    set.imageHeight = rows * (s.height + 2 * kTileBorder);
    Canvas image(set.imageWidth, set.imageHeight);
    for (int32_t f = 0; f < s.frames; ++f) {
        const std::optional<Canvas> tile = DrawSpriteFrame(s, f, fontDir, error);
        if (!tile) return std::nullopt;
        // With tiles of 16 x 16 each cell is 20 wide and high, so tile 9, in column 1 of row 1,
        // lands at (22, 22). The border is never drawn on and keeps the canvas's transparency.
        image.Paste(*tile, (f % set.columns) * (s.width + 2 * kTileBorder) + kTileBorder,
                    (f / set.columns) * (s.height + 2 * kTileBorder) + kTileBorder);
    }
    return image;
}

} // namespace

namespace {

// The round shapes and the polygons in the box (x, y, w, h) of a canvas.
void DrawShapeIn(Canvas& c, Shape shape, float x, float y, float w, float h, uint32_t fill, uint32_t line)
{
    const float cx = x + w / 2, cy = y + h / 2, r = std::min(w, h) / 2;
    switch (shape) {
    case Shape::disc:
        // The whole disc in the line colour comes first and the smaller one covers its middle,
        // leaving a rim; swapped, the rim would hide the fill.
        c.FillRing(cx, cy, 0, r, line);
        c.FillRing(cx, cy, 0, std::max(0.0f, r - float(kBorder)), fill);
        break;
    case Shape::ring: c.FillRing(cx, cy, r * 0.75f, r, fill); break;
    case Shape::arrow: {
        const float neck = x + w * 0.55f;
        // FillPolygon handles convex outlines only, so the arrow is a shaft and a head. In a 100 x
        // 100 box the shaft spans x 0 to 55 and y 35 to 65, and the head runs from x 55 to its tip
        // at (100, 50).
        c.FillPolygon({{x, y + h * 0.35f}, {neck, y + h * 0.35f}, {neck, y + h * 0.65f}, {x, y + h * 0.65f}}, fill);
        c.FillPolygon({{neck, y}, {x + w, cy}, {neck, y + h}}, fill);
        break;
    }
    case Shape::diamond: c.FillPolygon({{cx, y}, {x + w, cy}, {cx, y + h}, {x, cy}}, fill); break;
    default: break;
    }
}

// A round badge, or a bar with round ends when wider than high: filled in
// `colour` within `inset` pixels of the sprite's edge.
void FillBadge(Canvas& c, int32_t width, int32_t height, float inset, uint32_t colour)
{
    const float r = float(std::min(width, height)) / 2 - inset;
    if (r <= 0) return;
    const float cy = float(height) / 2;
    // The centres of the two round ends. For 100 x 32 they are at 16 and 84, with a rectangle
    // between them; when the sprite is square or higher than wide they coincide and one disc
    // remains.
    const float left = float(std::min(width, height)) / 2, right = float(width) - left;
    c.FillRing(left, cy, 0, r, colour);
    c.FillRing(right, cy, 0, r, colour);
    if (right > left) c.FillPolygon({{left, cy - r}, {right, cy - r}, {right, cy + r}, {left, cy + r}}, colour);
}

// The heads-up display's icons: the rim and the small shape in the fill
// colour, the centre (and the lower half, where the number goes) dark.
constexpr float kBadgeRim = 3;
void DrawBadge(Canvas& c, const SpriteDescription& s)
{
    // Painted from back to front: the full badge, the centre inset by the rim, then the shape. The
    // shape spans 11% to 45% of the height and so stays in the upper half.
    FillBadge(c, s.width, s.height, 0, s.fill);
    FillBadge(c, s.width, s.height, kBadgeRim, s.line);
    const float size = float(s.height) * 0.34f;
    DrawShapeIn(c, s.shape, (float(s.width) - size) / 2, float(s.height) * 0.11f, size, size, s.fill, s.line);
}

} // namespace

// Paints the background by shape, then any text on top in the line colour. `frame` counts from 0
// and matters only for digits, labels and tiles. A badge returns before the text step, so its text
// is not drawn and its frames all look alike.
std::optional<Canvas> DrawSpriteFrame(const SpriteDescription& s, int32_t frame, const std::string& fontDir,
                                      std::string& error)
{
    Canvas c(s.width, s.height);
    std::string text;
    if (s.badge) {
        DrawBadge(c, s);
        return c;
    }
    switch (s.shape) {
    case Shape::rect:
    case Shape::digits:
    case Shape::button:
    case Shape::labels:
        c.FillRect(0, 0, s.width, s.height, s.fill);
        // The border shrinks on tiny sprites so that opposite sides do not overlap: a height of 3
        // allows 1 pixel, a height of 1 none.
        c.OutlineRect(0, 0, s.width, s.height, std::min({kBorder, s.width / 2, s.height / 2}), s.line);
        break;
    case Shape::frame: c.OutlineRect(0, 0, s.width, s.height, std::min({kBorder, s.width / 2, s.height / 2}), s.line); break;
    case Shape::disc:
    case Shape::ring:
    case Shape::arrow:
    case Shape::diamond: DrawShapeIn(c, s.shape, 0, 0, float(s.width), float(s.height), s.fill, s.line); break;
    case Shape::picture: c.FillRect(0, 0, s.width, s.height, s.fill); break;
    case Shape::text: break;
    case Shape::tiles:
        if (frame == 0) break; // the empty tile
        // Tile 1 has the plain fill colour and each later tile is a step darker.
        c.FillRect(0, 0, s.width, s.height, Shaded(s.fill, frame - 1));
        c.OutlineRect(0, 0, s.width, s.height, std::min({kBorder, s.width / 2, s.height / 2}), s.line);
        break;
    }
    std::vector<std::string> lines;
    if (s.shape == Shape::digits) lines = {std::to_string(frame)};
    else if (s.shape == Shape::labels) lines = {SplitText(s.text)[size_t(frame)]};
    else if (s.shape == Shape::button || s.shape == Shape::picture || s.shape == Shape::text) lines = SplitText(s.text);
    // The face is opened only when there is text, so purely drawn shapes work without any font
    // file.
    if (!lines.empty()) {
        const std::unique_ptr<FontFace> face = OpenFace(fontDir, kSpriteTextFace, TextSizeFor(s), error);
        if (!face) return std::nullopt;
        c.DrawCentredLines(*face, lines, s.line);
    }
    return c;
}

std::optional<GraphicsSet> BuildGraphics(const GraphicsLists& lists, const std::string& fontDir,
                                         const std::vector<FontRequest>& fonts, std::string& error)
{
    std::optional<std::vector<SpriteDescription>> descriptions = ReadList(lists.sprites, "sprites", error);
    if (!descriptions) return std::nullopt;
    std::optional<std::vector<SpriteDescription>> tileDescriptions = ReadList(lists.tileSets, "tile sets", error);
    if (!tileDescriptions) return std::nullopt;
    int64_t pixels = 0;
    for (const auto* list : {&*descriptions, &*tileDescriptions})
        for (const SpriteDescription& description : *list) pixels += int64_t(description.width) * description.height * description.frames;
    if (pixels > kMaxImagePixels) {
        error = "the lists ask for " + std::to_string(pixels) + " pixels, more than " + std::to_string(kMaxImagePixels);
        return std::nullopt;
    }

    GraphicsSet set;
    std::vector<Canvas> images; // every sprite frame in order, every font atlas, every tile set
    for (SpriteDescription& description : *descriptions) {
        for (int32_t f = 0; f < description.frames; ++f) {
            std::optional<Canvas> frame = DrawSpriteFrame(description, f, fontDir, error);
            if (!frame) return std::nullopt;
            images.push_back(std::move(*frame));
        }
        // The description is moved only after its last frame is drawn. The empty frame list is
        // filled once the places are known.
        set.sprites.push_back({std::move(description), {}});
    }
    // Marks where the font atlases begin. With sprites of 1, 10 and 4 frames it is 15; two fonts
    // then take 15 and 16, and the first tile set 17.
    const size_t spriteImages = images.size();
    for (const FontRequest& request : fonts) {
        std::optional<BuiltFont> font = RasteriseFont(request, fontDir, images, error);
        if (!font) return std::nullopt;
        set.fonts.push_back(std::move(*font));
    }
    for (SpriteDescription& description : *tileDescriptions) {
        BuiltTileSet tiles;
        tiles.description = std::move(description);
        std::optional<Canvas> image = TileSetImage(tiles, fontDir, error);
        if (!image) return std::nullopt;
        images.push_back(std::move(*image));
        set.tileSets.push_back(std::move(tiles));
    }

    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (const Canvas& image : images) sizes.emplace_back(image.Width(), image.Height());
    int32_t pageCount = 0;
    // PackPages places tall images first but returns the places in the order of `sizes`, so
    // places[i] belongs to images[i].
    const std::optional<std::vector<PagePlace>> places = PackPages(sizes, pageCount, error);
    if (!places) return std::nullopt;
    // The pages start transparent, and the padding around each image stays that way.
    set.pages.assign(size_t(pageCount), Canvas(kPageSize, kPageSize));
    for (size_t i = 0; i < images.size(); ++i) set.pages[size_t((*places)[i].page)].Paste(images[i], (*places)[i].x, (*places)[i].y);
    // Walks the sprite frames in the order they were drawn, so `next` ends at spriteImages, where
    // the fonts take over.
    size_t next = 0;
    for (BuiltSprite& sprite : set.sprites)
        for (int32_t f = 0; f < sprite.description.frames; ++f) sprite.frames.push_back((*places)[next++]);
    for (size_t i = 0; i < set.fonts.size(); ++i) set.fonts[i].place = (*places)[spriteImages + i];
    for (size_t i = 0; i < set.tileSets.size(); ++i)
        set.tileSets[i].place = (*places)[spriteImages + set.fonts.size() + i];
    return set;
}

} // namespace ZindleAssets

// Tile drawing; see the header.
#include "gfx/tile_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/draw_helpers.h"
#include "gfx/frame.h"
#include "gfx/texture_page.h"
#include "gfx/textured_quad.h"
#include "world/background.h"
#include "world/layer.h"

#include "core/maths.h"

namespace {

static_assert(sizeof(BackgroundPageEntry) == sizeof(TexturePageEntry), "the same eleven 16-bit fields");

// The texture id of a page named in the data file: the page read from that
// file index, else (pages made at run time) the value itself.
int16_t TileDrawPageId(int16_t page)
{
    const TexturePage* p = Texture_GetEntry(page);
    if (p && p->dataIndex == page) return page;
    for (int32_t id = 0; id < Texture_TableCount(); ++id) {
        const TexturePage* q = Texture_GetEntry(id);
        if (q && q->inUse && q->dataIndex == page) return static_cast<int16_t>(id);
    }
    return page;
}

// The record's image as a page entry: its own, or its whole texture.
bool TileDrawEntry(const CBackground* set, TexturePageEntry* out)
{
    if (!set) return false;
    if (set->hasPageEntry) {
        std::memcpy(out, &set->pageEntry, sizeof *out);
        out->texture = TileDrawPageId(set->pageEntry.page);
        return true;
    }
    const TexturePage* p = set->texturePage >= 0 ? Texture_GetEntry(set->texturePage) : nullptr;
    if (!p) return false;
    // An entry's fields are 16 bits wide, as in the data file.
    const int16_t w = int16_t(p->width), h = int16_t(p->height);
    *out = TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, static_cast<int16_t>(set->texturePage)};
    return true;
}

// A positive frame inside the tile set's frames.
int32_t TileDrawFrame(const CBackground* set, double frame)
{
    const int32_t n = set->framesPerTile;
    if (n <= 0 || !std::isfinite(frame)) return 0;
    return Maths_WrapFramePosition(frame, n);
}

// The image of a masked word at a frame (0: nothing to draw).
uint32_t TileDrawImage(const CBackground* set, uint32_t word, int32_t frame)
{
    const uint32_t index = word & TILE_INDEX_MASK;
    if (index == 0 || index >= static_cast<uint32_t>(set->tileCount)) return 0;
    return Background_TileId(set, static_cast<int32_t>(index), frame);
}

// One tile image at (x, y), mirrored, flipped and turned as the word says.
void TileDrawQuad(const CBackground* set, TexturePageEntry* entry, uint32_t image, uint32_t word, float x, float y,
                  uint32_t colour, float alpha)
{
    const int32_t tw = set->tileWidth, th = set->tileHeight, columns = set->columns;
    if (tw <= 0 || th <= 0 || columns <= 0) return;
    // Computed wide: images, sizes and separators come from the data file.
    const double column = image % static_cast<uint32_t>(columns), row = image / static_cast<uint32_t>(columns);
    const double left = column * (tw + 2.0 * set->borderX) + set->borderX;
    const double top = row * (th + 2.0 * set->borderY) + set->borderY;
    if (left < 0 || top < 0 || left + tw > entry->frameWidth || top + th > entry->frameHeight) return;
    const float xs = (word & TILE_MIRROR) ? -1.0f : 1.0f, ys = (word & TILE_FLIP) ? -1.0f : 1.0f;
    // Bit 30 turns the tile a quarter clockwise (bit 31 means nothing here);
    // the quad's corners, turned about the pivot, must start at (x, y).
    const int turns = (word & TILE_ROTATE) ? 1 : 0;
    static const int kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, -1, 0, 1};
    const int c = kCos[turns], s = kSin[turns];
    const float dx[4] = {0, tw * xs, tw * xs, 0}, dy[4] = {0, 0, th * ys, th * ys};
    float minX = 0, minY = 0;
    for (int k = 0; k < 4; ++k) {
        minX = std::min(minX, c * dx[k] + s * dy[k]);
        minY = std::min(minY, -s * dx[k] + c * dy[k]);
    }
    const float px = x - minX, py = y - minY;
    uint32_t corners[4];
    Draw_ColourCorners(colour, alpha, corners);
    GR_TPE_DrawGeneral(entry, static_cast<float>(left), static_cast<float>(top), static_cast<float>(tw), static_cast<float>(th), px, py, xs, ys,
                       static_cast<float>(-90 * turns) * 3.1415927f / 180.0f, corners[0], corners[1], corners[2],
                       corners[3], alpha);
}

// Narrows a map's cell range to the cells that can show inside the visible
// bounds (a turned tile may reach one tile further); all of them while
// culling is off or the bounds are not usable.
void TileDrawVisibleCells(const CBackground* set, float ox, float oy, int32_t* c0, int32_t* c1, int32_t* r0,
                          int32_t* r1)
{
    const GR_VisibleBounds& b = GR_GetVisibleBounds();
    if (GR_SpriteCullOff() || !std::isfinite(b.left) || !std::isfinite(b.right) || !std::isfinite(b.top) ||
        !std::isfinite(b.bottom) || !(b.left <= b.right && b.top <= b.bottom))
        return;
    const double reach = std::max(set->tileWidth, set->tileHeight);
    auto narrow = [reach](double lo, double hi, double origin, int32_t size, int32_t* first, int32_t* last) {
        const double f = std::floor((lo - reach - origin) / size), l = std::floor((hi - origin) / size);
        if (f > *first) *first = f > *last ? *last + 1 : static_cast<int32_t>(f);
        if (l < *last) *last = l < *first ? *first - 1 : static_cast<int32_t>(l);
    };
    narrow(b.left, b.right, ox, set->tileWidth, c0, c1);
    narrow(b.top, b.bottom, oy, set->tileHeight, r0, r1);
}

// Draws at a depth and puts the drawing depth back.
struct TileDepthScope {
    float saved;
    explicit TileDepthScope(float depth) : saved(Draw_CurrentDepth()) { Draw_SetLayerDepth(depth); }
    ~TileDepthScope() { Draw_SetLayerDepth(saved); }
};

} // namespace

bool CBackground_Draw(const CBackground* set, float left, float top, float width, float height, float x, float y,
                      float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                      float alpha)
{
    if (!set) return false;
    const float radians = angle * 3.1415927f / 180.0f;
    if (set->hasPageEntry) {
        TexturePageEntry e;
        TileDrawEntry(set, &e);
        return GR_TPE_DrawGeneral(&e, left, top, width, height, x, y, xscale, yscale, radians, c1, c2, c3, c4, alpha);
    }
    return GR_Texture_DrawGeneral(set->texturePage, left, top, width, height, x, y, xscale, yscale, radians, c1, c2,
                                  c3, c4, alpha);
}

void GR_DrawTile(const CBackground* set, uint32_t word, int32_t frame, float x, float y, float depth,
                 uint32_t colour)
{
    TexturePageEntry entry;
    if (!TileDrawEntry(set, &entry)) return;
    word &= g_TileGlobalMask;
    const uint32_t image = TileDrawImage(set, word, TileDrawFrame(set, frame));
    if (image == 0 || !std::isfinite(x) || !std::isfinite(y)) return;
    const TileDepthScope depthScope(depth);
    TileDrawQuad(set, &entry, image, word, x, y, colour & 0xFFFFFFu, Draw_GetAlpha());
}

void GR_DrawTilemap(CLayer* layer, CTilemapElement* map, float x, float y, float depth)
{
    const CBackground* set = map ? Background_Get(map->tileset) : nullptr;
    TexturePageEntry entry;
    if (!set || !TileDrawEntry(set, &entry) || !Texture_FetchPage(entry.texture)) return;
    const uint32_t* cells = CTilemapElement_Cells(map);
    if (!cells || set->tileWidth <= 0 || set->tileHeight <= 0) return;
    const float ox = layer ? map->x + layer->x : x, oy = layer ? map->y + layer->y : y;
    if (!std::isfinite(ox) || !std::isfinite(oy)) return;
    const TileDepthScope depthScope(layer ? Draw_CurrentDepth() : depth);
    const uint32_t mask = map->mask & g_TileGlobalMask;
    const int32_t frame = TileDrawFrame(set, map->frame);
    int32_t c0 = 0, c1 = map->width - 1, r0 = 0, r1 = map->height - 1;
    TileDrawVisibleCells(set, ox, oy, &c0, &c1, &r0, &r1);
    for (int32_t row = r0; row <= r1; ++row)
        for (int32_t column = c0; column <= c1; ++column) {
            const uint32_t word = cells[static_cast<int64_t>(row) * map->width + column] & mask;
            const uint32_t image = TileDrawImage(set, word, frame);
            if (image == 0) continue;
            TileDrawQuad(set, &entry, image, word, ox + static_cast<float>(column) * static_cast<float>(set->tileWidth),
                         oy + static_cast<float>(row) * static_cast<float>(set->tileHeight), 0xFFFFFFFFu, 1.0f);
        }
}

double Tileset_GetTexture(const CBackground* set)
{
    TexturePageEntry e;
    if (!set || !set->hasPageEntry || !TileDrawEntry(set, &e)) return set ? set->texturePage : -1;
    // Scripts hold entries as handles: the table's equal entry, else a new one.
    for (int32_t i = 0; i < TPE_Count(); ++i)
        if (std::memcmp(TPE_Get(i), &e, sizeof e) == 0) return TPE_Handle(i);
    return TPE_Handle(TPE_Add(e));
}

void Tileset_GetUVs(const CBackground* set, double out[8])
{
    static const double kWhole[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    std::copy(kWhole, kWhole + 8, out);
    TexturePageEntry e;
    if (!set || !set->hasPageEntry || !TileDrawEntry(set, &e)) return;
    const TexturePage* p = Texture_FetchPage(e.texture);
    if (!p || p->width <= 0 || p->height <= 0) return;
    const float w = p->width, h = p->height;
    out[0] = e.x / w;
    out[1] = e.y / h;
    out[2] = static_cast<float>(e.x + e.width) / w;
    out[3] = static_cast<float>(e.y + e.height) / h;
    out[4] = e.xOffset;
    out[5] = e.yOffset;
    out[6] = e.frameWidth ? static_cast<double>(e.cropWidth) / e.frameWidth : 0.0;
    out[7] = e.frameHeight ? static_cast<double>(e.cropHeight) / e.frameHeight : 0.0;
}

void TileDraw_PrepareBackground(CBackground* set)
{
    // Records from the data file draw from their page: a preloaded one's
    // page is fetched at once.
    TexturePageEntry e;
    if (set->preload && TileDrawEntry(set, &e)) Texture_Prefetch(e.texture);
}

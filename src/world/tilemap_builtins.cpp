// The tilemap builtins; see the header.
#include "world/tilemap_builtins.h"

#include <cmath>
#include <cstring>

#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/value.h"
#include "platform/console.h"
#include "world/background.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/layer_builtins.h"
#include "world/layer_placement.h"
#include "world/room_list.h"
#include "world/tileset_builtins.h"
#include "world/drawing_service.h"
#include "platform/support.h"

namespace
{

// The word goes out as an unsigned number, so one with bit 31 set stays positive: 0x80000000 reads
// as 2147483648, where TileWordResult below would give -2147483648.
void TilemapSetUnsigned(RValue& result, uint32_t word) { LayerBuiltin_SetReal(result, static_cast<double>(word)); }

// Used by the two setters that answer true or false; each presets false and turns it to true only
// after the cell is written.
void TilemapSetBool(RValue& result, bool b)
{
    // The slot may already hold a value from a preset. A reference in it has to be released first,
    // because the init below overwrites the slot.
    RValue_FreeIfRef(&result);
    RValue_InitBool(&result, b ? 1 : 0);
}

// Gives a script a tagged tilemap reference instead of a plain number; id -1 is the answer for "no
// tilemap".
void TilemapSetRef(RValue& result, int32_t id)
{
    RValue_FreeIfRef(&result);
    RValue_InitRefTag(&result, REFKIND_TILEMAP, id);
}

// Result preset, count check, then the tilemap of argument 0 (null: missing).
CTilemapElement* TilemapOpen(RValue& result, double preset, int argc, RValue* args, int expected, const char* name)
{
    // The preset comes before both checks, so a caller that gets null can simply return and the
    // script still receives the preset.
    LayerBuiltin_SetReal(result, preset);
    if (!LayerBuiltin_CountOk(argc, expected, name)) return nullptr;
    // The downcast rests on asking for LAYER_ELEMENT_TILEMAP, the kind that stands for
    // CTilemapElement. Change the two together.
    return static_cast<CTilemapElement*>(
        LayerBuiltin_Element(GetLayerTargetRoom(), args, 0, LAYER_ELEMENT_TILEMAP));
}

// Takes 64-bit sizes so that the product of two 32-bit values cannot overflow. The limit is
// 536870911 cells: 23170 x 23170 (536848900) passes, 23171 x 23171 (536895241) does not. A size of
// 0 is valid here.
bool TilemapSizeValid(int64_t width, int64_t height)
{
    return width >= 0 && height >= 0 && width * height <= TILEMAP_MAX_CELLS;
}

// ---- tilemap elements ------------------------------------------------------------------------------

void F_LayerTilemapCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Each early return below leaves this -1 reference as the answer; the real id replaces it only
    // once the element is on its layer.
    TilemapSetRef(result, -1);
    if (!LayerBuiltin_CountOk(argc, 6, "layer_tilemap_create")) return;
    CRoom* room = GetLayerTargetRoom();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (!layer) {
        Runtime_ReportError("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    // The script's order is layer, x, y, tile set, width, height. All of them are read and the
    // size is checked before an element is taken, so a refused call has nothing to give back.
    const int32_t tileset = Arg_GetInt32(args, 3);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    const int32_t width = Arg_GetInt32(args, 4), height = Arg_GetInt32(args, 5);
    // A negative or huge size would ask the allocator for a wrapped or
    // impossible block: refused before anything is taken.
    if (!TilemapSizeValid(width, height)) {
        Runtime_ReportError("layer_tilemap_create() - invalid tilemap size %d x %d", width, height);
        return;
    }
    // The element is filled in completely before it joins the layer, so the layer never receives
    // one without its size or cells.
    auto* t = LayerElement_TakeAs<CTilemapElement>(LAYER_ELEMENT_TILEMAP);
    t->tileset = tileset;
    t->x = x;
    t->y = y;
    t->width = width;
    t->height = height;
    // Multiplied in 64 bits. The size check above bounds the count, so the byte size is at most
    // 2147483644 and still fits in 31 bits.
    const int64_t count = static_cast<int64_t>(width) * height;
    // A map with a width or height of 0 is allowed and takes no block; the cell builtins then stop
    // at their test for null cells.
    if (count > 0) t->cells = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * static_cast<size_t>(count)));
    // The target room need not be the running one, so the last argument tells the manager whether
    // it is.
    const int32_t id = CLayerManager::AddElementToLayer(room, layer, t, room == Room_Current());
    TilemapSetRef(result, id);
}

void F_LayerTilemapDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The answer is -1 whether or not something was removed, so a script cannot tell the two apart
    // from it.
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 1, "layer_tilemap_destroy")) return;
    // The id goes to the manager as given, without the lookup by kind that TilemapOpen does. With
    // no target room nothing happens.
    if (CRoom* room = GetLayerTargetRoom()) CLayerManager::RemoveElement(room, Arg_GetInt32(args, 0), true, false);
}

// Asks about one layer, not the whole room: a tilemap that lives on another layer answers 0, and
// so does an element of another kind with the given id.
void F_LayerTilemapExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, 0);
    if (!LayerBuiltin_CountOk(argc, 2, "layer_tilemap_exists")) return;
    CLayer* layer = LayerBuiltin_Layer(GetLayerTargetRoom(), args, 0);
    if (!layer) {
        g_DebugConsole.Output("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    // Ids are looked up among elements of every kind, so the kind decides between 1 and 0; an id
    // that is not found keeps the preset 0.
    if (const CLayerElement* e = LayerBuiltin_ElementOnLayer(layer, Arg_GetInt32(args, 1)))
        LayerBuiltin_SetReal(result, e->kind == LAYER_ELEMENT_TILEMAP ? 1 : 0);
}

void F_LayerTilemapGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    TilemapSetRef(result, -1);
    if (!LayerBuiltin_CountOk(argc, 1, "layer_tilemap_get_id")) return;
    CLayer* layer = LayerBuiltin_Layer(GetLayerTargetRoom(), args, 0);
    if (!layer) {
        g_DebugConsole.Output("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    // Walks from the tail towards the head and stops at the first tilemap, so of several on one
    // layer the one nearest the tail is returned. A layer without any keeps the -1 reference.
    for (CLayerElement* e = layer->elements.tail; e; e = e->previous)
        if (e->kind == LAYER_ELEMENT_TILEMAP) {
            // Called for its effect alone: cells still encoded are decoded before the script gets
            // the id. The returned pointer is not needed here.
            CTilemapElement_Cells(static_cast<CTilemapElement*>(e));
            TilemapSetRef(result, e->id);
            return;
        }
}

// ---- properties --------------------------------------------------------------------------------------

enum TilemapField { TF_TILESET, TF_X, TF_Y, TF_WIDTH, TF_HEIGHT, TF_FRAME, TF_MASK };

// One body for the seven getters. Field is fixed at compile time, so each registered row gets its
// own function with the plain builtin signature.
template <int Field>
void F_TilemapGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Indexed by Field, so the order has to follow TilemapField exactly; a shifted entry would put
    // the wrong builtin's name into messages.
    static const char* const kNames[] = {"tilemap_get_tileset", "tilemap_get_x",     "tilemap_get_y",
                                         "tilemap_get_width",   "tilemap_get_height", "tilemap_get_frame",
                                         "tilemap_get_mask"};
    CTilemapElement* t = TilemapOpen(result, -1, argc, args, 1, kNames[Field]);
    if (!t) {
        // Only the frame and mask getters print a message here; the others just answer -1. A wrong
        // argument count also arrives here with a null tilemap.
        if (Field == TF_FRAME || Field == TF_MASK)
            g_DebugConsole.Output("%s() - couldn't find specified tilemap\n", kNames[Field]);
        return;
    }
    switch (Field) {
    case TF_TILESET: return LayerBuiltin_SetReal(result, t->tileset);
    case TF_X: return LayerBuiltin_SetReal(result, static_cast<double>(t->x));
    case TF_Y: return LayerBuiltin_SetReal(result, static_cast<double>(t->y));
    case TF_WIDTH: return LayerBuiltin_SetReal(result, t->width);
    case TF_HEIGHT: return LayerBuiltin_SetReal(result, t->height);
    case TF_FRAME: return LayerBuiltin_SetReal(result, static_cast<double>(t->frame));
    // The mask is a bit pattern, so it is returned unsigned: with all bits set it reads 4294967295
    // and cannot be taken for the -1 that means failure.
    default: return TilemapSetUnsigned(result, t->mask);
    }
}

// The result stays at the preset -1 even when the property was set, so it says nothing about
// success.
template <int Field>
void F_TilemapSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Indexed by Field like the getters' table: every enum value needs its entry, or the names
    // after it slip.
    static const char* const kNames[] = {"tilemap_tileset", "tilemap_x",          "tilemap_y",      "tilemap_set_width",
                                         "tilemap_set_height", "tilemap_frame", "tilemap_set_mask"};
    CTilemapElement* t = TilemapOpen(result, -1, argc, args, 2, kNames[Field]);
    if (!t) {
        if (Field == TF_MASK) g_DebugConsole.Output("tilemap_set_mask() - couldn't find specified tilemap\n");
        return;
    }
    switch (Field) {
    case TF_TILESET: t->tileset = Arg_GetInt32(args, 1); return;
    case TF_X: t->x = Arg_GetFloat(args, 1); return;
    case TF_Y: t->y = Arg_GetFloat(args, 1); return;
    case TF_MASK: t->mask = Arg_GetUint32(args, 1); return;
    // Width and height leave the switch here, because both need the size check and the resize
    // below.
    default: break;
    }
    const int32_t value = Arg_GetInt32(args, 1);
    // Only one side changes and the other keeps its present size: a 20 x 10 map given width 30
    // goes on as w = 30, h = 10.
    const int32_t w = Field == TF_WIDTH ? value : t->width, h = Field == TF_HEIGHT ? value : t->height;
    // Sizes below 1 become 1 in the resize; only a grid too large to allocate is refused.
    if (!TilemapSizeValid(w < 1 ? 1 : w, h < 1 ? 1 : h)) {
        Runtime_ReportError("%s() - invalid tilemap size %d x %d", kNames[Field], w, h);
        return;
    }
    // Receives the sizes as the script gave them. The raising to 1 in the check above served the
    // check only; the resize does its own.
    CTilemapElement_Resize(t, w, h);
}

// The tile size belongs to the tile set, not to the map, so the answer changes when the map is
// given another tile set.
template <bool Width>
void F_TilemapGetTileSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* name = Width ? "tilemap_get_tile_width" : "tilemap_get_tile_height";
    CTilemapElement* t = TilemapOpen(result, -1, argc, args, 1, name);
    if (!t) return;
    const CBackground* set = Background_Get(t->tileset);
    if (!set) {
        Runtime_ReportError("%s() - could not find tileset for this map", name);
        return;
    }
    LayerBuiltin_SetReal(result, Width ? set->tileWidth : set->tileHeight);
}

void F_TilemapClear(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CTilemapElement* t = TilemapOpen(result, -1, argc, args, 2, "tilemap_clear");
    // A tilemap that is on no layer is left alone without a message.
    if (!t || !t->layer) return;
    uint32_t* cells = CTilemapElement_Cells(t);
    if (!cells) {
        Runtime_ReportError("tilemap_clear() - tilemap element corrupted");
        return;
    }
    // The word is stored as given, flag bits included, with no test against the tile set's tile
    // count, unlike in tilemap_set.
    const uint32_t word = static_cast<uint32_t>(Arg_GetInt32(args, 1));
    // Counted in 64 bits, as the two 32-bit sizes are multiplied; the loop index has the same
    // width.
    const int64_t n = static_cast<int64_t>(t->width) * t->height;
    for (int64_t i = 0; i < n; ++i) cells[i] = word;
}

// ---- cells -------------------------------------------------------------------------------------------

// Whether the word's index (through both masks) lies inside the tile set.
bool TilemapIndexFits(const CTilemapElement* t, const CBackground* set, uint32_t word)
{
    // Bits that either mask removes do not count: an index masked down to 0 fits any set with
    // tiles. With a tileCount of 100, index 99 fits and 100 does not. The 64-bit cast keeps the
    // comparison signed.
    return static_cast<int64_t>(t->mask & g_TileGlobalMask & word & TILE_INDEX_MASK) < set->tileCount;
}

void F_TilemapGetCell(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CTilemapElement* t = TilemapOpen(result, -1, argc, args, 3, "tilemap_get");
    if (!t) {
        g_DebugConsole.Output("tilemap_get() - couldn't find specified tilemap\n");
        return;
    }
    // Cells still in the data file are decoded first: a map of no cells has none either way.
    const uint32_t* cells = CTilemapElement_Cells(t);
    if (!cells) {
        Runtime_ReportError("tilemap_get() - tilemap element corrupted");
        return;
    }
    const int32_t cx = Arg_GetInt32(args, 1), cy = Arg_GetInt32(args, 2);
    // A position outside the grid is no error: the preset -1 is the answer. No cell can be
    // mistaken for it, since words are returned unsigned.
    if (cx < 0 || cx >= t->width || cy < 0 || cy >= t->height) return;
    // Cells lie row by row: in a map 20 wide, column 3 of row 2 is cell 2 * 20 + 3 = 43. The
    // stored word is returned without either mask.
    TilemapSetUnsigned(result, cells[static_cast<int64_t>(cy) * t->width + cx]);
}

// Unlike most builtins here it answers a boolean, true only when the cell was really written. The
// arguments are tilemap, word, column, row.
void F_TilemapSetCell(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    TilemapSetBool(result, false);
    if (argc != 4) {
        Runtime_ReportError("tilemap_set() - wrong number of arguments\n");
        return;
    }
    auto* t = static_cast<CTilemapElement*>(
        LayerBuiltin_Element(GetLayerTargetRoom(), args, 0, LAYER_ELEMENT_TILEMAP));
    if (!t) {
        g_DebugConsole.Output("tilemap_set() - couldn't find specified tilemap\n");
        return;
    }
    uint32_t* cells = CTilemapElement_Cells(t);
    // A map without cells is only noted on the console here, while tilemap_get and tilemap_clear
    // raise a script error for it.
    if (!cells) {
        g_DebugConsole.Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    const int32_t cx = Arg_GetInt32(args, 2), cy = Arg_GetInt32(args, 3);
    if (cx < 0 || cx >= t->width || cy < 0 || cy >= t->height) return;
    const CBackground* set = Background_Get(t->tileset);
    const uint32_t word = static_cast<uint32_t>(Arg_GetInt32(args, 1));
    // The index is checked only when the tile set exists; with no tile set any word is accepted.
    // tilemap_set_at_pixel differs, as it needs the tile size and so refuses a missing set.
    if (set && !TilemapIndexFits(t, set, word)) {
        g_DebugConsole.Output("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    // The whole word is stored. The masks took part in the check only, so a later change of mask
    // can bring the hidden bits back.
    cells[static_cast<int64_t>(cy) * t->width + cx] = word;
    TilemapSetBool(result, true);
}

// The four builtins that take a room position.
enum PixelOp { PX_GET, PX_SET, PX_CELL_X, PX_CELL_Y };

// The four share the lookup, the checks and the mapping from room to cell; Op picks the argument
// layout, the preset and what is done with the cell found.
template <int Op>
void F_TilemapAtPixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    static const char* const kNames[] = {"tilemap_get_at_pixel", "tilemap_set_at_pixel",
                                         "tilemap_get_cell_x_at_pixel", "tilemap_get_cell_y_at_pixel"};
    const char* name = kNames[Op];
    // The setter's texts end with a line break.
    const char* tail = Op == PX_SET ? "\n" : "";
    const int expected = Op == PX_SET ? 4 : 3;
    // The setter has the tile word as argument 1, which moves x and y to arguments 2 and 3; the
    // other three have them at 1 and 2.
    const int first = Op == PX_SET ? 2 : 1; // the position's first argument
    if (Op == PX_SET) TilemapSetBool(result, false);
    else LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, expected, name)) return;
    auto* t = static_cast<CTilemapElement*>(
        LayerBuiltin_Element(GetLayerTargetRoom(), args, 0, LAYER_ELEMENT_TILEMAP));
    if (!t || !t->layer) {
        g_DebugConsole.Output("%s() - couldn't find specified tilemap\n", name);
        return;
    }
    uint32_t* cells = CTilemapElement_Cells(t);
    if (!cells) {
        Runtime_ReportError("%s() - tilemap element corrupted%s", name, tail);
        return;
    }
    const CBackground* set = Background_Get(t->tileset);
    if (!set) {
        Runtime_ReportError("%s() - could not find tileset for this map%s", name, tail);
        return;
    }
    const float x = Arg_GetFloat(args, first), y = Arg_GetFloat(args, first + 1);
    // The map's place in the room is its own offset plus its layer's, so a position of 100 with
    // the map at 10 on a layer at 20 gives dx = 70.
    const float dx = x - (t->x + t->layer->x), dy = y - (t->y + t->layer->y);
    // In 64 bits: a large tile size times a wide map passes 2^31 pixels.
    const auto mapWidth = static_cast<float>(int64_t(set->tileWidth) * t->width);
    const auto mapHeight = static_cast<float>(int64_t(set->tileHeight) * t->height);
    // Written as a negated "inside" test so that NaN is refused as well. It also protects the
    // division below: a tile size of 0 makes the map 0 pixels wide or high, and nothing passes.
    if (!(dx >= 0 && dx < mapWidth && dy >= 0 && dy < mapHeight)) return;
    // With tiles 16 wide, dx = 40 gives 0.0625 * 40 = 2.5 and so column 2.
    int32_t column = static_cast<int32_t>(std::floor((1.0f / static_cast<float>(set->tileWidth)) * dx));
    int32_t row = static_cast<int32_t>(std::floor((1.0f / static_cast<float>(set->tileHeight)) * dy));
    if (Op == PX_CELL_X) return LayerBuiltin_SetReal(result, column);
    if (Op == PX_CELL_Y) return LayerBuiltin_SetReal(result, row);
    // The reciprocal is a rounded float, so a position just inside the far edge might land one
    // past the last cell. The clamp keeps the index below within the grid.
    column = column < 0 ? 0 : (column >= t->width ? t->width - 1 : column);
    row = row < 0 ? 0 : (row >= t->height ? t->height - 1 : row);
    // Taken by reference, so the setter's assignment below writes into the map's own grid.
    uint32_t& cell = cells[static_cast<int64_t>(row) * t->width + column];
    if (Op == PX_GET) return TilemapSetUnsigned(result, cell);
    const uint32_t word = static_cast<uint32_t>(Arg_GetInt32(args, 1));
    if (!TilemapIndexFits(t, set, word)) {
        g_DebugConsole.Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    cell = word;
    TilemapSetBool(result, true);
}

// ---- tile cell words ---------------------------------------------------------------------------------

void TileWordResult(RValue& result, uint32_t word) { LayerBuiltin_SetReal(result, static_cast<int32_t>(word)); }

// The getters: 0 empty, 1 index, then the three flag bits.
enum TileWordPart { TW_EMPTY, TW_INDEX, TW_MIRROR, TW_FLIP, TW_ROTATE };

// Works on the word alone: no tilemap is looked up and neither the map's mask nor the global one
// is applied.
template <int Part>
void F_TileGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Complete texts indexed by Part, so their order has to follow TileWordPart.
    static const char* const kCountTexts[] = {
        "tilemap_tile_get_empty() - wrong number of arguments", "tilemap_tile_get_index() - wrong number of arguments",
        "tilemap_tile_get_mirror() - wrong number of arguments", "tilemap_tile_get_flip() - wrong number of arguments",
        "tilemap_tile_get_rotate() - wrong number of arguments"};
    LayerBuiltin_SetReal(result, -1);
    if (argc != 1) {
        Runtime_ReportErrorText(kCountTexts[Part]);
        return;
    }
    const auto word = static_cast<uint32_t>(Arg_GetInt32(args, 0));
    switch (Part) {
    // Only the index decides: a word with flags set but index 0 still counts as empty.
    case TW_EMPTY: return LayerBuiltin_SetReal(result, (word & TILE_INDEX_MASK) == 0 ? 1 : 0);
    case TW_INDEX: return LayerBuiltin_SetReal(result, word & TILE_INDEX_MASK);
    case TW_MIRROR: return LayerBuiltin_SetReal(result, (word & TILE_MIRROR) ? 1 : 0);
    case TW_FLIP: return LayerBuiltin_SetReal(result, (word & TILE_FLIP) ? 1 : 0);
    default: return LayerBuiltin_SetReal(result, (word & TILE_ROTATE) ? 1 : 0);
    }
}

// Clears the index and keeps the other bits, so the mirror, flip and rotate flags survive. The new
// word is only returned; a script has to store it in a map itself.
void F_TileSetEmpty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 1, "tile_set_empty")) return;
    TileWordResult(result, static_cast<uint32_t>(Arg_GetInt32(args, 0)) & ~TILE_INDEX_MASK);
}

void F_TileSetIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 2, "tile_set_index")) return;
    // The old index is cleared before the new one is put in; a bare OR would mix them, turning
    // index 5 set to 2 into 7.
    const auto word = static_cast<uint32_t>(Arg_GetInt32(args, 0));
    // The index is not masked: its upper bits reach the flags, as scripts expect.
    TileWordResult(result, (word & ~TILE_INDEX_MASK) | static_cast<uint32_t>(Arg_GetInt32(args, 1)));
}

// Bit is both the flag to change and the key to the builtin's name. As with the other word
// builtins no map changes; the new word is the result.
template <uint32_t Bit>
void F_TileSetFlag(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* name = Bit == TILE_MIRROR ? "tile_set_mirror" : Bit == TILE_FLIP ? "tile_set_flip" : "tile_set_rotate";
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 2, name)) return;
    const auto word = static_cast<uint32_t>(Arg_GetInt32(args, 0));
    const float on = Arg_GetFloat(args, 1);
    // Above 0.5 sets the flag; 0.5 itself, smaller values and NaN clear it. The other bits pass
    // through unchanged.
    TileWordResult(result, on > 0.5f ? (word | Bit) : (word & ~Bit));
}

// ---- the global mask ---------------------------------------------------------------------------------

void F_TilemapSetGlobalMask(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 1, "tilemap_set_global_mask")) return;
    // Takes effect at once for every tilemap, since index checks and collision tests AND it in
    // whenever they run. The stored cells keep their bits, so restoring the mask restores the
    // tiles.
    g_TileGlobalMask = Arg_GetUint32(args, 0);
}

// The one builtin here that does not look at its argument count.
void F_TilemapGetGlobalMask(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    TilemapSetUnsigned(result, g_TileGlobalMask);
}

// ---- drawing ----------------------------------------------------------------------------------------

// The forced depth while it is on, else the depth given clamped to the drawing range.
float TileDrawDepth(float depth)
{
    // The forced depth is returned as it is; only a depth given by the caller goes through the
    // clamp.
    if (g_ForceDrawDepth) return g_ForcedDrawDepth;
    return ClampDepth(depth);
}

void F_DrawTile(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 5, "draw_tile")) return;
    const CBackground* set = Background_Get(Arg_GetInt32(args, 0));
    if (!set) {
        g_DebugConsole.Output("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const auto word = static_cast<uint32_t>(Arg_GetInt32(args, 1));
    // Only the word's index counts here. There is no tilemap whose mask could apply, and the
    // global mask is not used either, unlike in TilemapIndexFits.
    if (static_cast<int64_t>(word & TILE_INDEX_MASK) >= set->tileCount) {
        g_DebugConsole.Output("draw_tile() - tile index outside tile set count\n");
        return;
    }
    const int32_t frame = Arg_GetInt32(args, 2);
    const float x = Arg_GetFloat(args, 3), y = Arg_GetFloat(args, 4);
    // self may be null or an object of another kind, so the kind is checked before its depth is
    // read. Without an instance the drawing service's current depth is used.
    const bool fromInstance = self && self->OBJECT_KIND == OBJKIND_INSTANCE;
    const float depth = TileDrawDepth(fromInstance ? self->depth : DrawingService_Get().drawingDepth());
    DrawingService_Get().drawTile(set, word, frame, x, y, depth);
}

void F_DrawTilemap(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CTilemapElement* t = TilemapOpen(result, -1, argc, args, 3, "draw_tilemap");
    if (!t) {
        g_DebugConsole.Output("draw_tilemap() - couldn't find specified tilemap\n");
        return;
    }
    // The call also decodes cells still held in encoded form, so it has to come before the draw
    // even though its pointer is only tested.
    if (!CTilemapElement_Cells(t)) {
        Runtime_ReportError("draw_tilemap() - tilemap element corrupted");
        return;
    }
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    // The depth comes from the drawing service whoever calls, while draw_tile prefers the calling
    // instance's own depth.
    DrawingService_Get().drawTilemap(nullptr, t, x, y, TileDrawDepth(DrawingService_Get().drawingDepth()));
}

} // namespace

// Appends to the rows it is given and registers nothing itself. The rows have a fixed registration
// order, so new entries must not be slipped in between or sorted.
void LayerBuiltins_AddTilemaps(LayerBuiltinRows& rows)
{
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        // The registered argument count. It has to agree with the count the routine itself checks,
        // or correct calls would be refused.
        int argc;
    };
    // Each template instance is a separate routine, so its name has to match the template
    // argument: swapping TF_X and TF_Y would still compile and give the wrong property.
    static const Entry kTilemapEntries[] = {
        {"layer_tilemap_create", F_LayerTilemapCreate, 6},
        {"layer_tilemap_destroy", F_LayerTilemapDestroy, 1},
        {"layer_tilemap_exists", F_LayerTilemapExists, 2},
        {"layer_tilemap_get_id", F_LayerTilemapGetId, 1},
        {"tilemap_get_tileset", F_TilemapGet<TF_TILESET>, 1},
        {"tilemap_tileset", F_TilemapSet<TF_TILESET>, 2},
        {"tilemap_get_x", F_TilemapGet<TF_X>, 1},
        {"tilemap_get_y", F_TilemapGet<TF_Y>, 1},
        {"tilemap_x", F_TilemapSet<TF_X>, 2},
        {"tilemap_y", F_TilemapSet<TF_Y>, 2},
        {"tilemap_get_width", F_TilemapGet<TF_WIDTH>, 1},
        {"tilemap_get_height", F_TilemapGet<TF_HEIGHT>, 1},
        {"tilemap_set_width", F_TilemapSet<TF_WIDTH>, 2},
        {"tilemap_set_height", F_TilemapSet<TF_HEIGHT>, 2},
        {"tilemap_get_tile_width", F_TilemapGetTileSize<true>, 1},
        {"tilemap_get_tile_height", F_TilemapGetTileSize<false>, 1},
        {"tilemap_get_frame", F_TilemapGet<TF_FRAME>, 1},
        {"tilemap_get_mask", F_TilemapGet<TF_MASK>, 1},
        {"tilemap_set_mask", F_TilemapSet<TF_MASK>, 2},
        {"tilemap_clear", F_TilemapClear, 2},
        {"tilemap_get", F_TilemapGetCell, 3},
        {"tilemap_set", F_TilemapSetCell, 4},
        {"tilemap_get_at_pixel", F_TilemapAtPixel<PX_GET>, 3},
        {"tilemap_set_at_pixel", F_TilemapAtPixel<PX_SET>, 4},
        {"tilemap_get_cell_x_at_pixel", F_TilemapAtPixel<PX_CELL_X>, 3},
        {"tilemap_get_cell_y_at_pixel", F_TilemapAtPixel<PX_CELL_Y>, 3},
        {"tile_get_empty", F_TileGet<TW_EMPTY>, 1},
        {"tile_get_index", F_TileGet<TW_INDEX>, 1},
        {"tile_get_mirror", F_TileGet<TW_MIRROR>, 1},
        {"tile_get_flip", F_TileGet<TW_FLIP>, 1},
        {"tile_get_rotate", F_TileGet<TW_ROTATE>, 1},
        {"tile_set_empty", F_TileSetEmpty, 1},
        {"tile_set_index", F_TileSetIndex, 2},
        {"tile_set_mirror", F_TileSetFlag<TILE_MIRROR>, 2},
        {"tile_set_flip", F_TileSetFlag<TILE_FLIP>, 2},
        {"tile_set_rotate", F_TileSetFlag<TILE_ROTATE>, 2},
        {"tilemap_set_global_mask", F_TilemapSetGlobalMask, 1},
        {"tilemap_get_global_mask", F_TilemapGetGlobalMask, 0},
    };
    for (const Entry& e : kTilemapEntries) rows.push_back({e.name, e.routine, e.argc});
    // The two drawing builtins follow the table and the tile set rows come last; this sequence is
    // part of the fixed order too.
    rows.push_back({"draw_tilemap", F_DrawTilemap, 3});
    rows.push_back({"draw_tile", F_DrawTile, 5});
    LayerBuiltins_AddTilesets(rows);
}

// The tile set builtins; see the header.
#include "world/tileset_builtins.h"

#include <cstdio>

#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/object.h"
#include "core/value.h"
#include "platform/console.h"
#include "world/background.h"
#include "world/drawing_service.h"

namespace
{

// The tile set of argument 0 (null: none); texture and uvs say so on the console.
const CBackground* TilesetArg(int argc, RValue* args, bool report)
{
    // The count is tested before args is read, so a call without arguments ends like one whose
    // index finds no tile set: a null set, with the console line only if report is true.
    const CBackground* set = argc > 0 ? Background_Get(Arg_GetInt32(args, 0)) : nullptr;
    if (!set && report) g_DebugConsole.Output("Trying to get texture from non-existing tileset.\n");
    return set;
}

void F_TilesetGetTexture(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CBackground* set = TilesetArg(argc, args, true);
    // Leaving before result is touched keeps whatever value the caller put there.
    if (!set) return;
    RValue_FreeIfRef(&result);
    RValue_InitReal(&result, DrawingService_Get().tilesetTexture(set));
}

void F_TilesetGetUVs(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CBackground* set = TilesetArg(argc, args, true);
    if (!set) return;
    // The size here, the array length and the loop bound below must stay the same number.
    double uvs[8];
    DrawingService_Get().tilesetUVs(set, uvs);
    RValue_FreeIfRef(&result);
    RValue_NewArray(&result, 8);
    for (int32_t i = 0; i < 8; ++i) RValue_AssignReal(result.arr->ItemAt(i), uvs[i]);
}

// Unlike its neighbours this one replaces result in every case: without an argument it looks up
// index -1 and stores whatever name comes back.
void F_TilesetGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_FreeIfRef(&result);
    RValue_InitString(&result, Background_Name(argc > 0 ? Arg_GetInt32(args, 0) : -1));
}

// Tile i is animated when its first frame is not 0 and a frame before the
// first 0 differs from i: its frames up to that 0 become member "i".
void TilesetAddFrames(VVObjectBase* frames, const CBackground* set)
{
    // With framesPerTile 4, tile 5 with ids 5, 6, 0, 7 stops at the 0 with count 2 and gets member
    // "5" holding [5, 6]. Ids 5, 5, 5, 5 never differ from the tile, so it gets no member.
    for (int32_t tile = 0; tile < set->tileCount; ++tile) {
        int32_t count = 0;
        bool differs = false;
        while (count < set->framesPerTile) {
            const uint32_t id = Background_TileId(set, tile, count);
            if (id == 0) break;
            differs = differs || id != static_cast<uint32_t>(tile);
            ++count;
        }
        if (count == 0 || !differs) continue;
        RValue list;
        list.flags = 0;
        RValue_NewArray(&list, count);
        for (int32_t f = 0; f < count; ++f) RValue_AssignReal(list.arr->ItemAt(f), Background_TileId(set, tile, f));
        // The longest int32_t text is 11 characters with its sign, so 16 bytes hold it and the
        // terminator.
        char name[16];
        std::snprintf(name, sizeof name, "%d", tile);
        frames->AddRValue(name, &list);
        // The local value is released on each pass after the member is added, so AddRValue must
        // keep its own hold on the array.
        RValue_FreeIfRef(&list);
    }
}

void F_TilesetGetInfo(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A missing set is passed over silently here, as report is false.
    const CBackground* set = TilesetArg(argc, args, false);
    if (!set) return;
    RValue_FreeIfRef(&result);
    RValue_NewStruct(&result);
    InitStructObject(result.obj);
    VVObjectBase* info = result.obj;
    info->AddReal("width", set->GetWidth());
    info->AddReal("height", set->GetHeight());
    // The page entry takes precedence; texturePage is used only for a set without one.
    info->AddReal("texture", set->hasPageEntry ? set->pageEntry.page : set->texturePage);
    info->AddReal("tile_width", set->tileWidth);
    info->AddReal("tile_height", set->tileHeight);
    info->AddReal("tile_horizontal_separator", set->borderX);
    info->AddReal("tile_vertical_separator", set->borderY);
    info->AddReal("tile_columns", set->columns);
    info->AddReal("tile_count", set->tileCount);
    info->AddReal("frame_count", set->framesPerTile);
    // Dividing as double keeps the fraction: a frameTime of 1500 gives 1.5.
    info->AddReal("frame_length_ms", static_cast<double>(set->frameTime) / 1000.0);
    RValue frames;
    frames.flags = 0;
    RValue_NewStruct(&frames);
    InitStructObject(frames.obj);
    // When no tile is animated the struct stays empty, but the "frames" member is still added.
    TilesetAddFrames(frames.obj, set);
    info->AddRValue("frames", &frames);
    RValue_FreeIfRef(&frames);
}

} // namespace

void LayerBuiltins_AddTilesets(LayerBuiltinRows& rows)
{
    rows.push_back({"tileset_get_texture", F_TilesetGetTexture, 1});
    rows.push_back({"tileset_get_uvs", F_TilesetGetUVs, 1});
    rows.push_back({"tileset_get_name", F_TilesetGetName, 1});
    rows.push_back({"tileset_get_info", F_TilesetGetInfo, 1});
}

#include "draw/draw.h"

#include "draw/draw_state.h"
#include "draw/frame_renderer.h"
#include "draw/graphics_builtins.h"
#include "gfx/draw_helpers.h"
#include "gfx/tile_draw.h"
#include "runner/startup.h"
#include "world/drawing_service.h"

void Draw_Register()
{
    Draw_InitCircleTables();
    Runner_AddToBuiltinFamily("Graphic..", &Graphics_RegisterBuiltins);
    DrawingService_Install(DrawingService{
    .renderFrame = &GR_RenderFrame,
    .drawTile = &GR_DrawTile,
    .drawTilemap = &GR_DrawTilemap,
    .tilesetTexture = &Tileset_GetTexture,
    .tilesetUVs = &Tileset_GetUVs,
    .drawingDepth = &Draw_CurrentDepth,
    });
}

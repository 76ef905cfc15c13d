#include "draw/draw.h"

#include "draw/draw_state.h"
#include "draw/font.h"
#include "draw/frame_renderer.h"
#include "draw/graphics_builtins.h"
#include "draw/text.h"
#include "draw/text_builtins.h"
#include "draw/sprite_build.h"
#include "draw/sprite_builtins.h"
#include "draw/skeleton_sprite.h"
#include "draw/sprite_chunk.h"
#include "draw/sprite_draw.h"
#include "draw/primitives.h"
#include "draw/video_builtins.h"
#include "draw/video_player.h"
#include "gfx/draw_helpers.h"
#include "gfx/gfx.h"
#include "gfx/surface.h"
#include "runner/asset_registry.h"
#include "runner/game_options.h"
#include "runner/sprite_service.h"
#include "gfx/tile_draw.h"
#include "runner/startup.h"
#include "runner/video_service.h"
#include "world/drawing_service.h"

void Draw_Register()
{
    Draw_InitCircleTables();
    Asset_RegisterKind(ASSET_FONT, {&Font_FindByName, &Font_IndexValid, &Font_GetName, [](std::vector<int32_t>& out) {
                           for (int32_t i = 0, n = Font_GetCount(); i < n; ++i)
                               if (Font_IndexValid(i)) out.push_back(i);
                       }});
    Renderer_InstallService();
    Runner_AddToBuiltinFamily("Graphic..", &Graphics_RegisterBuiltins);
    DrawingService_Install(DrawingService{
    .renderFrame = &GR_RenderFrame,
    .drawTile = &GR_DrawTile,
    .drawTilemap = &GR_DrawTilemap,
    .tilesetTexture = &Tileset_GetTexture,
    .tilesetUVs = &Tileset_GetUVs,
    .drawingDepth = &Draw_CurrentDepth,
    .loadFonts = &Text_LoadGameFonts,
    .lineStrip = &Draw_LineStrip,
    .rectangleColour = &Draw_RectangleColourFilled,
    .fontCount = &Font_GetCount,
    .resetText = &GR_Text_Reset,
    });
    Text_Register();
    SpriteDraw_InstallHooks();
    Runner_AddToBuiltinFamily("Resource..", &SpriteBuiltins_Register);
    SpriteService_Install(SpriteService{
        .spineErrorCount = &SkeletonSprite_ErrorCount,
        .spineLastError = &SkeletonSprite_LastError,
        .loadChunk = &Sprite_LoadChunk,
        .makeDefaultAvatar = &Sprite_MakeDefaultAvatar,
    });
    Runner_AddToBuiltinFamily("Vuvo..", &Video_RegisterBuiltins);
    VideoService_Install(VideoService{.tick = &VideoPlayer_Tick});
}

namespace {

void PrepareDrawState()
{
    if (g_GameOptions.drawColourGiven) Draw_SetStartColour(g_GameOptions.defaultDrawColour);
    Draw_PrepareGame();
}

// Only inside the GUI pass: the GUI's viewport, projection and view again.
void ApplyGuiProjection()
{
    if (Renderer_State().inGUIPass) GR_RestoreGUIProjection();
}

constexpr GraphicsRendererRows kRendererRows{
    .resetRenderStates = &Draw_ResetForGameEnd,
    .prepareGame = &PrepareDrawState,
    .sizeAppSurfaceToRoom = &GR_SizeAppSurfaceToRoom,
    .applyGuiProjection = &ApplyGuiProjection,
};

} // namespace

const GraphicsRendererRows& Draw_GraphicsRows() { return kRendererRows; }

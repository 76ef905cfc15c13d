/*
 * Joins the drawing code to the rest of the runner. Draw_Register hands over tables of functions,
 * through which other parts can draw, load fonts and sprites and tick videos without calling the
 * drawing code by name, and it adds the drawing, sprite and video builtin families.
 * Draw_GraphicsRows supplies a second table, through which the graphics layer prepares the draw
 * state for a game and resets it at the end.
 */
#include "draw/draw.h"

#include "draw/draw_state.h"
#include "draw/text.h"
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
#include "draw/sprite_download.h"
#include "gfx/draw_helpers.h"
#include "gfx/gfx.h"
#include "gfx/render_state.h"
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
    // The sine and cosine tables are all zero until this runs, so it comes before anything is
    // registered that could draw a circle.
    Draw_InitCircleTables();
    // The last function lists the usable font indexes. Font_GetCount includes emptied slots, so
    // each index is tested before it is added.
    Asset_RegisterKind(ASSET_FONT, {&Font_FindByName, &Font_IndexValid, &Font_GetName, [](std::vector<int32_t>& out) {
                           for (int32_t i = 0, n = Font_GetCount(); i < n; ++i)
                               if (Font_IndexValid(i)) out.push_back(i);
                       }});
    Renderer_InstallService();
    Runner_AddToBuiltinFamily("Graphic..", "drawing", &Graphics_RegisterBuiltins);
    DrawingService_Install(DrawingService{
    .renderFrame = &GR_RenderFrame,
    .drawTile =
        [](const CBackground* set, uint32_t word, int32_t frame, float x, float y, float depth) {
            // The tile takes the current draw colour with its alpha byte, read at the moment of
            // drawing and not at registration.
            GR_DrawTile(set, word, frame, x, y, depth, Draw_GetColour());
        },
    .drawTilemap = &GR_DrawTilemap,
    .tilesetTexture = &Tileset_GetTexture,
    .tilesetUVs = &Tileset_GetUVs,
    .drawingDepth = &Draw_CurrentDepth,
    .loadFonts = &TextDraw_LoadGameFonts,
    .freeFonts = &Font_FreeAll,
    .lineStrip = &Draw_LineStrip,
    .rectangleColour = &Draw_RectangleColourFilled,
    .fontCount = &Font_GetCount,
    .drawColour = [] { return Draw_GetColour() & 0xFFFFFFu; },
    .setDrawColour = [](uint32_t colour) { Draw_SetColour(int32_t(colour)); },
    .line = &Draw_Line,
    .triangle = &Draw_Triangle,
    .ellipse = &Draw_EllipseDrawColour,
    .spriteFrameQuad = &SpriteDraw_FrameQuad,
    });
    TextDraw_Register();
    Runner_AddToBuiltinFamily("Resource..", "sprites", &SpriteBuiltins_Register);
    SpriteService_Install(SpriteService{
        .spineErrorCount = &SkeletonSprite_ErrorCount,
        .spineLastError = &SkeletonSprite_LastError,
        .loadChunk = &Sprite_LoadChunk,
        .makeDefaultAvatar = &Sprite_MakeDefaultAvatar,
        .addDownloaded = &Sprite_AddDownloaded,
        .addForExtension = &Sprite_AddForExtension,
    });
    Runner_AddToBuiltinFamily("Vuvo..", "video", &Video_RegisterBuiltins);
    VideoService_Install(VideoService{.tick = &VideoPlayer_Tick});
}

namespace {

void PrepareDrawState()
{
    // The start colour must be set first, because Draw_PrepareGame copies it into the current
    // colour. Without the option the earlier start colour stays in force.
    if (g_GameOptions.drawColourGiven) Draw_SetStartColour(g_GameOptions.defaultDrawColour);
    Draw_PrepareGame();
}

// Only inside the GUI pass: the GUI's viewport, projection and view again.
void ApplyGuiProjection()
{
    if (Renderer_State().inGUIPass) GR_RestoreGUIProjection();
}

// Game end: the draw colour and alpha, then the GPU render-state record, go
// back to their defaults (the record keeps its blend operations).
// The text state, the start draw colour and alpha 1, then the render states.
void ResetForGameEnd()
{
    GR_Text_Reset();
    g_RenderStateManager.Reset();
}

constexpr GraphicsRendererRows kRendererRows{
    .resetRenderStates = &ResetForGameEnd,
    .prepareGame = &PrepareDrawState,
    .sizeAppSurfaceToRoom = &GR_SizeAppSurfaceToRoom,
    .applyGuiProjection = &ApplyGuiProjection,
};

} // namespace

// The table is a static constant, so the reference stays valid for the whole run.
const GraphicsRendererRows& Draw_GraphicsRows() { return kRendererRows; }

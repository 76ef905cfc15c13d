// The renderer's registration: installs the drawing service (the frame, tiles
// and tilemaps, tile sets' textures, the drawing depth) and registers the
// graphics builtins.
#pragma once

void Draw_Register();

// The graphics service's rows the renderer serves, for gfx's registration:
// the draw state back at game end and set at preparation, the drawing area
// sized to a room, the GUI projection.
struct GraphicsRendererRows;
const GraphicsRendererRows& Draw_GraphicsRows();

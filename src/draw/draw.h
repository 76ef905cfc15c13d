// The renderer's registration: installs the drawing service (the frame, tiles
// and tilemaps, tile sets' textures, the drawing depth) and registers the
// graphics builtins.
#pragma once

void Draw_Register();

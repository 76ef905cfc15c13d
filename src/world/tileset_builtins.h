// The tile set builtins registered with the tilemap family: the name and the
// description of a tile set read from the background table, and its texture
// and the texture coordinates of its page entry, answered by the drawing
// layer through the world's services.
//
// Invariant: a plain index that names no tile set changes nothing and
// answers undefined (texture and uvs also report it on the console).
#pragma once

#include "world/layer_builtin_rows.h"

// Adds the rows of tileset_get_texture, tileset_get_uvs, tileset_get_name and
// tileset_get_info (one argument each).
void LayerBuiltins_AddTilesets(LayerBuiltinRows& rows);

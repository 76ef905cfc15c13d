// Builtins that name and find the game's objects, rooms, scripts and paths
// by index or by name: object_exists, room_exists, room_get_name,
// script_get_name, path_exists, asset_get_index; and texture_debug_messages,
// accepted while the graphics layer prints no texture lines.
//
// Invariants:
// - object_exists answers false for the runtime's internal object.
// - asset_get_index looks through objects, rooms and scripts (names are
//   unique across them) and answers -1 for any other name.
// - Main thread only.
#pragma once

// Registers the builtins (the "Resource.." family).
void AssetBuiltins_Register();

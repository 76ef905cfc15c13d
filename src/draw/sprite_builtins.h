// The sprite resource builtins (sprite_exists, the sprite_get_ queries and
// the edits and constructors: sprite_add, sprite_replace, sprite_duplicate,
// sprite_assign, sprite_merge, sprite_delete, sprite_create_from_surface,
// sprite_add_from_surface, sprite_save, sprite_save_strip, sprite_set_offset,
// sprite_set_bbox_mode, sprite_set_bbox, sprite_collision_mask, the speed
// builtins): the sprites part of the "Resource.." family.
//
// Invariants:
// - Files are named through the sandbox: reads from the save area or the
//   game folder, writes into the save area only.
// - Sizes from scripts (regions, frame counts) are checked before anything
//   is allocated; a rejected size makes nothing.
// - A change to a sprite's origin or box marks the instances showing it, so
//   their boxes are computed again.
// - Main thread only.
#pragma once

#include <cstdint>

// Registers the sprites part's rows, each beside its routine.
void SpriteBuiltins_Register();
// Reloads the sprite in slot `index` from a file (false when it is missing
// or does not load) or, for an "http://" or "https://" name, starts its
// download and answers false (the sprite changes when it ends). An empty slot
// of the table gets a sprite first; an index outside the table is false.
bool Sprite_Replace(int32_t index, const char* name, int32_t frames, int32_t collisionKind, bool transparent,
                    bool smooth, int32_t xOrigin, int32_t yOrigin);
// Marks every instance of the current room (active or not) showing the
// sprite for a box and collision-tree refresh.
void Sprite_MarkInstancesDirty(int32_t sprite);

// The background load of a skeleton sprite's pair of files (sprite_add_ext of
// a ".json" name), as an image request of the texture load manager
// (gfx/image_request): the atlas and JSON texts are read from the save area
// at once or from the game folder on job workers, parsed on a worker (the
// atlas's pages only noted), and the page images handed to the request as
// its optional files, which the manager reads in the background and decodes
// on the workers. The fill on the main thread makes the page textures and
// the sprite a skeleton sprite; the manager posts the Image Loaded event
// (0 filled, -2 sprite deleted meanwhile, -4 a missing text or a parse error,
// printed "Error: %s\n").
//
// Invariants:
// - Workers reach the request only by its id under the manager's lock; the
//   parse runs outside the lock on texts taken out of the request, and its
//   data is handed back under the lock (freed where the request is, on the
//   main thread; a parse whose request is gone frees its own data).
// - Textures and sprites are touched on the main thread only.
// - A page whose image is missing or does not decode has no texture; its
//   regions draw nothing.
// - Without a job manager the parse runs at once on the calling thread; texts
//   of the game folder then count as missing (their reads need a worker).
#pragma once

#include <cstdint>

struct spAtlasPage;

// Starts loading "<dir><base>.atlas" and "<dir><base>.json" of the path into
// the sprite in slot `sprite`; the image request's id.
int32_t SkeletonLoadAsync_Start(int32_t sprite, const char* path);
// The page hook's part for an atlas parsed by a background load: notes the
// page and its image path (the worker's thread).
void SkeletonLoadAsync_NotePage(void* parse, spAtlasPage* page, const char* path);

// The background load of a skeleton sprite's pair of files (sprite_add_ext of
// a ".json" name): the atlas and JSON texts are read at once through the
// sandbox, parsed on a job worker (the atlas's pages are only noted), the
// page images are then read on the main thread and decoded on a worker, and
// the delivery on the main thread makes the page textures, fills the sprite
// and answers the Image Loaded event ("filename", "id", "http_status",
// "status": 0 filled, -2 sprite deleted meanwhile, -4 a missing text or a
// parse error, printed "Error: %s\n").
//
// Invariants:
// - A worker touches only its request's work record; each hand-over is an
//   atomic stage word (release store, acquire load). The main thread starts
//   every job and waits for a running one before it lets go of the record,
//   so the skeleton data is made on a worker but always freed on the main
//   thread.
// - Textures and sprites are touched on the main thread only.
// - A page whose image is missing or does not decode has no texture; its
//   regions draw nothing.
// - Without a job manager the jobs run at once on the calling thread.
#pragma once

#include <cstdint>

struct spAtlasPage;

// Starts loading "<dir><base>.atlas" and "<dir><base>.json" of the path into
// the sprite in slot `sprite`; the request's id.
int32_t SkeletonLoadAsync_Start(int32_t sprite, const char* path);
// The page hook's part for an atlas parsed by a request: notes the page and
// its image path (the worker's thread).
void SkeletonLoadAsync_NotePage(void* request, spAtlasPage* page, const char* path);
// Blocks until the request's running job has finished (nothing for an
// unknown request); the next frame's check moves it on.
void SkeletonLoadAsync_Wait(int32_t request);

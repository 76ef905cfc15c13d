// The background decode of sprite_add_ext: the file's bytes are decoded on a
// job worker while the game runs; the sprite's slot exists from the call on
// and is filled on the main thread when the request is delivered, with the
// Image Loaded event ("filename", "id", "http_status", "status").
//
// Invariants:
// - The worker touches only the request's work record (bytes in, pixels
//   out) and publishes it with a release store of its done flag; the main
//   thread reads the pixels only after an acquire load of that flag, so the
//   two never touch the pixels at once. The record is shared by the job and
//   the request, so either may end first.
// - Nothing but the main thread touches sprites, textures or the request
//   list's records (the list's upkeep runs under its lock).
// - A sprite deleted before the delivery is not refilled: status -2. Pixels
//   that do not decode or cut: the slot is given back, status -5.
// - Without a job manager the decode runs at once on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts decoding a copy of the bytes for the sprite in slot `sprite`; the
// request's id.
int32_t SpriteAddAsync_Start(int32_t sprite, const char* name, const uint8_t* data, size_t size, int32_t frames,
                             int32_t xOrigin, int32_t yOrigin);
// Blocks until the request's decode has finished (nothing for an unknown or
// delivered request); the delivery still waits for the next frame.
void SpriteAddAsync_WaitForDecode(int32_t request);

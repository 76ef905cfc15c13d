// Sprites loaded from a URL by sprite_add and sprite_replace: an HTTP GET
// through the request layer, whose completion (main thread) answers the Image
// Loaded event ("filename" the URL, "id" the sprite, "http_status", "status"
// -1 when no data arrived, else 0). With status 200 and data, the reply goes
// to the texture load manager's request list instead: a job worker decodes it
// (JPEG, GIF or PNG, chosen by its first bytes) and cuts the strip, a later
// step moves that into the sprite ("Failed to decode data in Sprite_Add %s\n"
// when nothing came of the reply) and posts the same event, "status" 0. The
// completion with the placeholder gives the sprite a 64 x 64 disc of the draw
// colour when the status is not 200, and then posts the event without a map
// of its own.
//
// Invariants:
// - The reply is outside input: it is bounded by the request layer's reply
//   limit (a reply past it arrives as no data) and by the decoders' bounds; a
//   reply that does not decode leaves the sprite as it was.
// - No main-thread step decodes or copies the reply (it is taken over from
//   its record) or works through its pixels.
// - A sprite deleted before the download ends, or before its reply is
//   decoded, is not touched.
// - The completions run on the main thread; the decode on a job worker.
#pragma once

#include <cstdint>

struct HTTP_REQ_CONTEXT;

// The download context's flags: bit 0 the collision kind, bit 1 transparent
// (background removal), bit 2 smooth.
constexpr uint32_t kSpriteDownloadPrecise = 1, kSpriteDownloadTransparent = 2, kSpriteDownloadSmooth = 4;

// Starts the download of url into the sprite in slot `sprite`; false when
// the request could not be made.
bool SpriteDownload_Start(int32_t sprite, const char* url, int32_t frames, int32_t xOrigin, int32_t yOrigin,
                          uint32_t flags, bool placeholder);
// For the extension interface: appends an empty sprite, writes its index
// and returns a new download context {index, frame count, x origin,
// y origin, flags} for Sprite_AddDownloaded (the caller frees it).
void* Sprite_AddForExtension(int32_t* index, int32_t xOrigin, int32_t yOrigin, int32_t frames, int32_t flags);
// The two completions (the request layer calls them; tests too).
int32_t Sprite_AddDownloaded(HTTP_REQ_CONTEXT* record, void* context, int32_t* asyncLoad);
int32_t Sprite_AddDownloadFailed(HTTP_REQ_CONTEXT* record, void* context, int32_t* asyncLoad);

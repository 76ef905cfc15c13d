// The sprite side of the texture load manager's image requests
// (gfx/image_request), for sprite_add_ext: a file's request reads it in the
// background, a URL's request waits for its download; the decode on a job
// worker also cuts the strip into frames, each trimmed to its pixels whose
// alpha is not 0; the fill on the main thread gives the sprite one owned
// texture made from the encoded data (its pixels uploaded at once with
// prefetch, when they fit a step's share) and the trimmed frames as owned
// entries on it. A download's reply is taken over, not copied.
//
// Invariants:
// - The cut touches only the decoded image it is given: safe on any thread.
// - The sprite is touched only by the fill, on the main thread.
// - A strip whose frames would be narrower than one column is not filled
//   (status -6).
#pragma once

#include <cstdint>

#include "gfx/image_request.h"

// A file's request for the sprite in slot `sprite` (the name as the sandbox
// maps it: the save area when the file is there, else the game folder); its id.
int32_t SpriteAddAsync_FromFile(int32_t sprite, const char* name, int32_t frames, int32_t xOrigin, int32_t yOrigin,
                                bool prefetch);
// A URL's request, with its download started; its id.
int32_t SpriteAddAsync_FromUrl(int32_t sprite, const char* url, int32_t frames, int32_t xOrigin, int32_t yOrigin,
                               bool prefetch);
// A finished download's reply taken over from its record without a copy
// (the record keeps no payload after), for a request's worker to decode.
struct HTTP_REQ_CONTEXT;
DownloadedBytes SpriteAddAsync_TakeReply(HTTP_REQ_CONTEXT* record);
// The frames of a strip of `frames` frames (1 when 0): one entry each, trimmed
// to the pixels whose alpha is not 0 (a frame without any keeps one clear
// pixel), and the bounds over all frames in frame coordinates.
void SpriteAddAsync_CutStrip(const DecodedImage& image, int32_t frames, ImageStripCut& out);

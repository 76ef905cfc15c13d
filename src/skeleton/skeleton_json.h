// The JSON reader of skeleton data: a bounded reader of the skeleton format's
// subset (bones, slots, skins with region, unweighted mesh, bounding-box and
// clipping attachments, events, and animations with linear and stepped
// rotate, translate and scale keys, slot attachment and colour keys, and event
// keys). Constraints, path and point attachments, draw-order, deform and the
// other keys of the format are read and ignored; "curve" values other than
// "stepped" read as linear. Nesting deeper than 64 levels, numbers that are
// not finite, indices out of range and any damage are refused with an error
// text; nothing is read past the text's length.
#pragma once

#include "skeleton/attachments.h"
#include "skeleton/skeleton_data.h"

struct spAtlas;

struct spSkeletonJson {
    float scale; // applied to bone positions and lengths and attachment sizes
    spAttachmentLoader* attachmentLoader;
    const char* error; // the last refusal's text, null when none
    int ownsLoader;
};
// The reader with an atlas attachment loader over the atlas (owned).
spSkeletonJson* spSkeletonJson_create(spAtlas* atlas);
// The reader over a loader the caller keeps.
spSkeletonJson* spSkeletonJson_createWithLoader(spAttachmentLoader* attachmentLoader);
void spSkeletonJson_dispose(spSkeletonJson* self);
// Reads a terminated text. Null on refusal, with self->error and
// spKit_getLastError set.
spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* self, const char* json);
// Reads length bytes (no terminator needed).
spSkeletonData* spSkeletonJson_readSkeletonDataLength(spSkeletonJson* self, const char* json, int length);

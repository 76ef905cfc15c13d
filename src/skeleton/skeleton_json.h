// The JSON reader of skeleton data: a bounded reader of the skeleton format
// (bones with shear and transform modes, slots, IK, transform and path
// constraints, skins with the bones and constraints they require and every
// attachment type, weighted or not, linked meshes, events, and animations
// with every timeline, curve and key form; see animation.h). Keys the kit has
// no use for (sequences, physics, editor-only fields) are read past.
// Nesting deeper than 64 levels, numbers that are not finite, names that do
// not resolve, indices out of range, keys out of time order and any other
// damage are refused with an error text; nothing is read past the text's
// length. Bounds keep a hostile text from asking for unbounded work or memory:
// at most 10,000 bones, 1,000 constraints and an update list of 65,536
// steps, 65,535 vertices an attachment (weights no more than the text lists),
// and data that expands beyond 32 floats per byte of text (deform and
// draw-order keys, curves) refused.
//
// Invariants:
// - A read gives whole data or none: on a refusal everything built so far is
//   disposed of, and error holds the first refusal's text until the next read.
// - Data the reader gives satisfies the kit's invariants: bones before their
//   children, every name resolved, every index in range, keys in time order,
//   an update list within kSkeletonMaxUpdateSteps.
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

// The whole skeleton kit in one include.
//
// Invariants:
// - This header adds nothing of its own: the kit's state and its rules are
//   those of the headers it includes (kit.h's allocator, error text and call
//   log; each struct's own invariants beside it).
// - Disposing of a kit object frees only what it owns: a skeleton points into
//   the data it was made from, and a region or mesh attachment at its atlas
//   region (rendererObject), without owning them; so a skeleton goes before its
//   data, and the data before the atlas its attachments show.
#pragma once

#include "skeleton/animation.h"
#include "skeleton/atlas.h"
#include "skeleton/attachments.h"
#include "skeleton/kit.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_bounds.h"
#include "skeleton/skeleton_clipping.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"

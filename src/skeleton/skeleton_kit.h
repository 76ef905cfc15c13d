// The whole skeleton kit in one include.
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

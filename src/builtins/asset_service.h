// Assets by name across their kinds (sprites, sounds, objects, rooms, ...):
// the name of an asset reference and the asset of a kind with a name, as
// reference checks and JSON's "@ref" texts need them.
//
// Declared here because builtins is the lowest area that calls it; installed
// whole by the asset registry (runner: Runner_Register through
// Asset_InstallService).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct AssetService {
    // The name of asset `index` of the kind the reference tag names (an
    // asset tag, 0x01xxxxxx); null when there is none.
    const char* (*name)(uint32_t tag, int32_t index);
    // The index of the asset of that kind with the name; -1 when none.
    int32_t (*find)(uint32_t tag, const char* name);
};
HV_SERVICE_DECLARE(AssetService);

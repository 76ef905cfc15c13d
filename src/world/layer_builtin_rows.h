// The rows the layer builtin families hand to the registration: each family
// adds its own, and Layers_RegisterBuiltins registers them in their fixed
// order, which gives the builtins their ids.
#pragma once

#include <vector>

#include "core/builtin.h"

struct LayerBuiltinRow {
    const char* name;
    BuiltinRoutine routine;
    int argc;
};
using LayerBuiltinRows = std::vector<LayerBuiltinRow>;

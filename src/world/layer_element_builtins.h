// The layer builtins over elements of any kind and instances on layers:
// listing a layer's elements, an element's layer and kind, moving an element
// to another layer, putting instances on layers, asking a layer for an
// instance or object, destroying and (de)activating a layer's instances, and
// an instance element's instance.
//
// Invariants:
// - Elements of instances that are marked for deletion are never listed.
// - Activation changes wait for the frame's deferred flush.
// - Main thread only.
#pragma once

#include "world/layer_builtin_rows.h"

// Adds the rows of the element and instance-on-layer builtins (registered in their fixed order by
// Layers_RegisterBuiltins).
void LayerBuiltins_AddElements(LayerBuiltinRows& rows);

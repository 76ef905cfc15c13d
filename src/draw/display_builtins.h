// The window_ and display_ builtins of the graphics builtins, over the
// window operations and the pointer mapping of the window area and the
// display of the graphics layer. They raise no error for a missing window:
// they answer neutral values.
#pragma once

#include <span>

#include "draw/graphics_builtins.h"

// The first rows of the drawing part of "Graphic..": the display and window
// rows in the family's order, each beside its routine.
std::span<const BuiltinEntry> DisplayBuiltins_Rows();

// The window_ and display_ builtins of the graphics builtin table, over the
// window operations and the pointer mapping of the window area and the
// display of the graphics layer. They raise no error for a missing window:
// they answer neutral values.
#pragma once

#include "draw/graphics_builtins.h"

// The routine of a window_ or display_ name, or null.
GraphicsBuiltinRoutine DisplayBuiltins_Routine(const char* name);

// The window_ and display_ builtins over the window operations, and the
// view-mouse builtins over the pointer mapping. They raise no error for a
// missing window: they answer neutral values.
#pragma once

void Window_RegisterBuiltins();

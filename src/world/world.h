// The world area's place in the program: it installs what the core asks of
// instances, objects and rooms (g_InstanceAccess), and binds its builtin
// variables, at start-up.
#pragma once

#include <cstdint>

// Installs the world's routines in the core's tables and binds the world's
// builtin variables (and physics' stand-ins). Idempotent.
void World_Install();

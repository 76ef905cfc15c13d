// The world area's place in the program: it installs what the core asks of
// instances, objects and rooms (InstanceService), and binds its builtin
// variables, at start-up.
#pragma once

#include <cstdint>

// Installs the world's instance service and binds the world's
// builtin variables. Idempotent.
void World_Install();

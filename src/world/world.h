// The world area's place in the program: it installs what the core asks of
// instances, objects and rooms (g_InstanceAccess) and of input clearing and
// message boxes (g_CoreHost) at start-up.
#pragma once

// Installs the world's routines in the core's tables. Idempotent.
void World_Install();

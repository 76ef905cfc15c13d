// The 17 network_ builtins scripts create, connect, send through and
// configure sockets and servers with.
#pragma once

// Frees every slot, then registers the builtins (the "Multiplayer.." family).
void Network_RegisterFunctions();

// The networking area's entry point: sockets, servers, WebSocket server side
// and reliable UDP, registered with the runtime at start-up.
#pragma once

// Adds the network builtins to the "Multiplayer.." family and installs the
// networking service (the per-frame socket step). Call once at start-up.
void Net_Register();

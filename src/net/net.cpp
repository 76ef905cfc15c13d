#include "net/net.h"

#include "net/network_builtins.h"
#include "net/socket_table.h"
#include "runner/network_service.h"
#include "runner/startup.h"

void Net_Register()
{
    Runner_AddToBuiltinFamily("Multiplayer..", &Network_RegisterFunctions);
    NetworkService_Install(NetworkService{.socketTick = &Network_Process, .freeAll = &Network_FreeAll});
}

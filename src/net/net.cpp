/*
 * Registers the network and wallpaper script functions with two builtin families and installs the
 * service entries for the socket step, the wallpaper link and the common release, which resets the
 * wallpaper link first.
 */
#include "net/net.h"

#include "net/network_builtins.h"
#include "net/socket_table.h"
#include "net/wallpaper_link.h"
#include "runner/network_service.h"
#include "runner/startup.h"

void Net_Register()
{
    Runner_AddToBuiltinFamily("Networking..", &Network_RegisterFunctions);
    Runner_AddToBuiltinFamily("Multiplayer..", &Wallpaper_RegisterFunctions);
    NetworkService_Install(NetworkService{
        .socketTick = &Network_Process,
        .freeAll = [] {
            Wallpaper_Reset();
            Network_FreeAll();
        },
        .wallpaperStart = [] { Wallpaper_Start("127.0.0.1", kWallpaperPort); },
        .wallpaperProcess = &Wallpaper_Process,
    });
}

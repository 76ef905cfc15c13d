// zindle: the Holvane runtime with the game's compiled code. Every area that
// serves the frame loop is registered here, before the program runs.
#include <cstdio>
#include <string>

#include "anim/anim.h"
#include "core/seams.h"
#include "debug/debug_link.h"
#include "draw/draw.h"
#include "files/files.h"
#include "gfx/gfx.h"
#include "io/io.h"
#include "physics/physics.h"
#include "net/net.h"
#include "requests/requests.h"
#include "rollback/rollback.h"
#include "runner/program_entry.h"
#include "runner/startup.h"
#include "sound/sound.h"
#include "world/world.h"

int main(int argc, char** argv)
{
    World_Install();
    Runner_Register();
    Files_Register();
    GFX_Register(&Draw_GraphicsRows());
    IO_Register();
    Requests_Register();
    Draw_Register();
    Anim_Register();
    Physics_Register();
    Net_Register();
    Rollback_Register();
    Sound_Register();
    Debug_Register();
#ifndef NDEBUG
    // A development build stops when a seam this build implements was left
    // at its default (an area forgot to install an entry).
    const std::string missing = Seams_Check();
    if (!missing.empty()) {
        std::fprintf(stderr, "Seams left at their defaults (no area installed them):\n%s", missing.c_str());
        return 1;
    }
#endif
    return WinMain(argc, argv);
}

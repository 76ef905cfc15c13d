/*
 * Runs the areas' registrations one after another from a table of plain function pointers, then
 * the start-up steps that follow them, and turns a text of findings into the process's exit code.
 */
#include "program_registration.h"

#include <cstdio>
#include <cstdlib>

#include "anim/anim.h"
#include "debug/debug_link.h"
#include "draw/draw.h"
#include "files/files.h"
#include "gfx/gfx.h"
#include "io/io.h"
#include "net/net.h"
#include "physics/physics.h"
#include "requests/requests.h"
#include "rollback/rollback.h"
#include "runner/compiled_code.h"
#include "runner/startup.h"
#include "sound/sound.h"
#include "world/world.h"

void RegisterAsTheProgramDoes(void (*leftOut)())
{
    void (*const areas[])() = {
        &Files_Register, [] { GFX_Register(&Draw_GraphicsRows()); },
        &IO_Register, &Requests_Register, &Draw_Register, &Anim_Register, &Physics_Register, &Net_Register,
        &Rollback_Register, &Sound_Register, &Debug_Register,
    };
    // Areas are told apart by address: null equals no entry, so by default the whole table runs.
    // The steps after the loop run whatever is left out.
    for (void (*area)() : areas)
        if (area != leftOut) area();
    World_Install();
    Loader_InitVariables();
    InitHVLFunctions();
    Loader_RegisterCompiledBuiltins();
}

void ExitWith(const std::string& wrong)
{
    std::fprintf(stderr, "%s", wrong.c_str());
    std::exit(wrong.empty() ? 0 : 1);
}

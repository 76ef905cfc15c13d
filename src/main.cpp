// zindle: the Holvane runtime with the game's compiled code. Every area that
// serves the frame loop is registered here, before the program runs.
#include "files/files.h"
#include "gfx/gfx.h"
#include "io/io.h"
#include "requests/requests.h"
#include "runner/program_entry.h"

int main(int argc, char** argv)
{
    Files_Register();
    GFX_Register();
    IO_Register();
    Requests_Register();
    return WinMain(argc, argv);
}

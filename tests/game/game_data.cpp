/*
 * Builds a small data file in memory from the compiled functions linked into the executable, and
 * registers the builtin areas that a run needs. One Writer collects the image piece by piece: the
 * header, the scripts, the global code, the extension package and a single room. Build then turns
 * it into the image that the caller saves and starts. The registrations are separate from this and
 * touch no image.
 */
#include "game_data.h"

#include <cstring>
#include <optional>
#include <vector>

#include "anim/anim.h"
#include "core/compiled.h"
#include "core/script_table.h"
#include "datafile/code.h"
#include "datafile/extensions.h"
#include "datafile/header.h"
#include "datafile/rooms.h"
#include "draw/draw.h"
#include "files/files.h"
#include "draw/draw.h"
#include "gfx/gfx.h"
#include "io/io.h"
#include "requests/requests.h"
#include "runner/startup.h"
#include "sound/sound.h"
#include "world/world.h"

namespace gametest {

namespace {

// The global parts of the Vault's script files, in the order the game runs them.
const char* const kGlobalParts[] = {
    "hvl_GlobalScript___scr_vault_macros", "hvl_GlobalScript___scr_vault_init",
    "hvl_GlobalScript_scr_vault_config",   "hvl_GlobalScript___scr_vault_header",
    "hvl_GlobalScript___scr_vault_3rdparty_cipher", "hvl_GlobalScript___scr_vault_util",
    "hvl_GlobalScript___scr_vault_value",  "hvl_GlobalScript_scr_vault",
    "hvl_GlobalScript_scr_vault_manager", "hvl_GlobalScript_libxprocess",
};

} // namespace

DataFile::Image BuildVaultGame()
{
    using namespace DataFile;
    const CompiledCodeDescriptor* d = hvl::Descriptor();
    Writer w;
    Gen8Desc header;
    header.roomOrder = {0};
    header.windowWidth = 320;
    header.windowHeight = 240;
    AddGen8(w, header);
    std::vector<std::optional<ScriptDesc>> scripts;
    for (int32_t i = 0; i < d->functionCount; ++i) {
        // The eleven characters compared are the whole prefix, so a name such as
        // `hvl_GlobalScript_scr_vault` is skipped here and enters the file through kGlobalParts
        // instead. The number stored for a script is its index i in the descriptor, not its
        // position in this shorter list.
        if (std::strncmp(d->functions[i].name, "hvl_Script_", 11) != 0) continue;
        scripts.push_back(ScriptDesc{d->functions[i].name, static_cast<uint32_t>(i), hvl::IsConstructor(i)});
    }
    AddScpt(w, scripts);
    std::vector<int32_t> globals;
    for (const char* name : kGlobalParts) globals.push_back(hvl::CodeIndexOf(name));
    AddGlob(w, globals);
    AddExtn(w, {ProcessLibraryPackage()});
    RoomDesc room;
    room.name = "rm_vault";
    room.width = 320;
    room.height = 240;
    AddRoom(w, {room});
    return w.Build();
}

void RegisterProgramAreas()
{
    World_Install();
    Runner_Register();
    Files_Register();
    GFX_Register(&Draw_GraphicsRows());
    IO_Register();
    Requests_Register();
    Draw_Register();
    Anim_Register();
    Sound_Register();
}

} // namespace gametest

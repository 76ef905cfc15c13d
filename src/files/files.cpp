#include "files/files.h"

#include "builtins/csv.h"
#include "files/buffer_async.h"
#include "files/buffer_builtins.h"
#include "files/buffer_table.h"
#include "files/file_handles.h"
#include "files/file_system.h"
#include "files/game_save.h"
#include "files/ini.h"
#include "files/json.h"
#include "files/zip.h"
#include "runner/services.h"
#include "runner/startup.h"

namespace
{

// The file family in its order: handles, file operations, folders, names,
// parameters, environment, INI, JSON, zip, then load_csv.
void FilesRegisterFamily()
{
    FileHandles_RegisterBuiltins();
    FileSystem_RegisterBuiltins();
    Files_RegisterExtraBuiltins();
    CSV_RegisterBuiltins();
}

} // namespace

void Files_RegisterExtraBuiltins()
{
    Ini_RegisterBuiltins();
    Json_RegisterBuiltins();
    Json_RegisterSecureBuiltins();
    Zip_RegisterBuiltins();
    GameSave_RegisterBuiltins();
}

void Files_Register()
{
    Runner_SetBuiltinFamily("File..", &FilesRegisterFamily);
    Runner_SetBuiltinFamily("Buffers..", &Buffer_RegisterBuiltins);
    g_RunnerServices.freeFiles = &Files_Shutdown;
    g_RunnerServices.applyQueuedLoad = [] { GameLoad_Apply(); };
}

void Files_Shutdown()
{
    FileHandles_Shutdown();
    GameLoad_Reset();
    BufferAsync_Reset();
    Ini_Discard();
    FreeAllBuffers();
}

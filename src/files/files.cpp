#include "files/files.h"

#include <cstdint>

#include "builtins/csv.h"
#include "builtins/file_service.h"
#include "core/ibuffer.h"
#include "files/buffer_async.h"
#include "files/buffer_builtins.h"
#include "files/buffer_table.h"
#include "files/file_handles.h"
#include "files/file_system.h"
#include "files/game_save.h"
#include "files/ini.h"
#include "files/json.h"
#include "files/zip.h"
#include "runner/startup.h"
#include "world/json_service.h"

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

// The GIF recorder's buffer: a grow buffer of 16,384 bytes into which the
// finished file is written from the start (it grows for a longer file), left
// to the caller; -1 when it cannot be made.
int32_t FilesGifBuffer(const uint8_t* bytes, size_t size)
{
    if (size > static_cast<size_t>(INT32_MAX)) return -1;
    const int32_t index = CreateBuffer(16384, BUFFER_GROW, 1);
    if (index < 0) return -1;
    if (Buffer_WriteBlockByIndex(index, bytes, static_cast<int32_t>(size)) < 0) {
        FreeBuffer(index);
        return -1;
    }
    return index;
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
    Runner_AddToBuiltinFamily("File..", &FilesRegisterFamily);
    Runner_AddToBuiltinFamily("Buffers..", &Buffer_RegisterBuiltins);
    FileService_Install(FileService{
        .shutdown = &Files_Shutdown,
        .applyQueuedLoad = [] { GameLoad_Apply(); },
        .bufferCount = &Buffer_Count,
        .countBuffers = &Buffer_CountLive,
        .freeBuffer = &FreeBuffer, // buffers that ready records carry
        .bufferFromBytes = &FilesGifBuffer,
    });
    JsonService_Install(JsonService{.parse = &JSONTextToRValue});
}

void Files_Shutdown()
{
    FileHandles_Shutdown();
    GameLoad_Reset();
    BufferAsync_Reset();
    Ini_Discard();
    FreeAllBuffers();
}

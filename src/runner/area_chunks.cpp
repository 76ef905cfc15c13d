/*
 * Holds two registration lists for the loader: chunk readers with their resets, searched by tag,
 * and named preparation steps, run in order until one fails. Registering a known tag or name
 * overwrites its entry in place, so it keeps its turn.
 */
#include "runner/area_chunks.h"

#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/dialogs.h"

namespace
{

struct ChunkEntry {
    uint32_t tag;
    AreaChunkRead read;
    AreaChunkReset reset;
};
struct PrepareEntry {
    // Both strings are kept as pointers, so they must outlive the list; literals do.
    const char* name;
    AreaPrepareStep step;
    const char* failure;
};

std::vector<ChunkEntry>& Chunks()
{
    // Built on first call, so registration from another file's static initializer finds a
    // constructed list.
    static std::vector<ChunkEntry> chunks;
    return chunks;
}
std::vector<PrepareEntry>& Steps()
{
    static std::vector<PrepareEntry> steps;
    return steps;
}

} // namespace

void LoadGame_AddChunkReader(uint32_t tag, AreaChunkRead read, AreaChunkReset reset)
{
    for (ChunkEntry& e : Chunks())
        if (e.tag == tag) {
            e = {tag, read, reset};
            return;
        }
    Chunks().push_back({tag, read, reset});
}

AreaChunkRead LoadGame_FindChunkReader(uint32_t tag)
{
    for (const ChunkEntry& e : Chunks())
        if (e.tag == tag) return e.read;
    return nullptr;
}

void LoadGame_ResetAreaChunks()
{
    // The reset is optional; a reader registered with null is passed over.
    for (const ChunkEntry& e : Chunks())
        if (e.reset) e.reset();
}

void Game_AddPrepareStep(const char* name, AreaPrepareStep step, const char* failure)
{
    for (PrepareEntry& e : Steps())
        if (std::strcmp(e.name, name) == 0) {
            e = {name, step, failure};
            return;
        }
    Steps().push_back({name, step, failure});
}

bool Game_RunPrepareSteps()
{
    for (const PrepareEntry& e : Steps()) {
        if (!e.step()) {
            ShowMessageBox(e.failure);
            return false;
        }
    }
    return true;
}

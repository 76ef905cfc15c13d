#include "runner/texture_chunk.h"

#include "runner/data_file.h"
#include "core/managed_vector.h"

namespace {

ManagedVector<uint32_t> g_PageEntries; // file offsets, checked to hold a whole entry
ManagedVector<TextureRecord> g_Textures;

constexpr uint32_t kPageEntrySize = 22;    // eleven 16-bit fields
constexpr uint32_t kPageTextureField = 20; // the eleventh

} // namespace

bool TPAG_Load(ChunkReader& chunk)
{
    const uint64_t body = chunk.Body();
    const uint32_t count = chunk.U32(body);
    if (!chunk.BodyHas(4 + 4ull * count)) return false;
    g_PageEntries.clear();
    g_PageEntries.reserve(count);
    for (uint32_t i = 0; i < count && chunk.Ok(); ++i) {
        const uint32_t entry = chunk.U32(body + 4 + 4ull * i);
        if (chunk.Table(entry, 1, kPageEntrySize)) g_PageEntries.push_back(entry);
    }
    if (!chunk.Ok()) g_PageEntries.clear();
    return chunk.Ok();
}

bool TXTR_Load(ChunkReader& chunk)
{
    const uint64_t body = chunk.Body();
    const uint32_t count = chunk.U32(body);
    if (!chunk.BodyHas(4 + 4ull * count)) return false;
    g_Textures.clear();
    g_Textures.reserve(count);
    for (uint32_t i = 0; i < count && chunk.Ok(); ++i) {
        const uint64_t r = chunk.U32(body + 4 + 4ull * i);
        if (!chunk.Table(r, 7, 4)) break;
        TextureRecord t{};
        t.recordIndex = static_cast<int32_t>(i);
        t.flags = chunk.U32(r);
        t.mips = chunk.U32(r + 4);
        t.decoderArg = chunk.U32(r + 8);
        t.width = static_cast<int32_t>(chunk.U32(r + 12) & 0xFFFF);
        t.height = static_cast<int32_t>(chunk.U32(r + 16) & 0xFFFF);
        t.fileNumber = chunk.U32(r + 20);
        t.blobOffset = chunk.U32(r + 24);
        // The data must lie in the file; word 2 is its size when it is given.
        if (t.blobOffset != 0 && !chunk.Table(t.blobOffset, t.decoderArg ? t.decoderArg : 1, 1)) break;
        t.oneOverWidth = t.width ? 1.0f / static_cast<float>(t.width) : 0.0f;
        t.oneOverHeight = t.height ? 1.0f / static_cast<float>(t.height) : 0.0f;
        g_Textures.push_back(t);
    }
    if (!chunk.Ok()) {
        g_Textures.clear();
        return false;
    }
    // The entries' page indices are mapped (and one that names no page is
    // reported) by the graphics layer when it reads these chunks for its pages.
    return true;
}

int32_t TXTR_Count() { return static_cast<int32_t>(g_Textures.size()); }

const TextureRecord* TXTR_Get(int32_t id)
{
    if (id < 0 || id >= TXTR_Count()) return nullptr;
    return &g_Textures[static_cast<size_t>(id)];
}

int32_t TPAG_Count() { return static_cast<int32_t>(g_PageEntries.size()); }

uint32_t TPAG_EntryOffset(int32_t i)
{
    if (i < 0 || i >= TPAG_Count()) return 0;
    return g_PageEntries[static_cast<size_t>(i)];
}

void TXTR_Reset()
{
    ManagedVector<uint32_t>().swap(g_PageEntries);
    ManagedVector<TextureRecord>().swap(g_Textures);
}

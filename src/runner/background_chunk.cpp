/*
 * Fills the world's background table from its chunk in the data file. The loader sizes the table
 * from the count, then has the record of each non-empty slot read into a new background, which
 * goes into the table with its name. The chunk reader carries the failure state through both
 * steps, and the first damaged record empties the table and ends the load.
 */
#include "runner/background_chunk.h"

#include "runner/data_file.h"
#include "world/background.h"

namespace {

constexpr uint32_t kBackgroundRecordSize = 24;
constexpr uint32_t kTileSetFieldsSize = 40; // eight 32-bit fields and the 64-bit frame time
constexpr uint32_t kBackgroundPageEntrySize = 22;

// One record into a background; false (with the chunk's failure) when damaged.
bool ReadBackground(ChunkReader& c, uint32_t at, CBackground& b, const char*& name)
{
    if (!c.Table(at, 1, kBackgroundRecordSize)) return false;
    name = c.Text(c.U32(at));
    b.transparent = c.U32(at + 4) != 0;
    b.smooth = c.U32(at + 8) != 0;
    b.preload = c.U32(at + 12) != 0;
    const uint32_t entry = c.U32(at + 16);
    if (entry != 0) {
        if (!c.Table(entry, 1, kBackgroundPageEntrySize)) return false;
        int16_t f[11];
        for (uint32_t k = 0; k < 11; ++k) f[k] = static_cast<int16_t>(c.U16(uint64_t(entry) + 2 * k));
        b.pageEntry = BackgroundPageEntry{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]};
        b.hasPageEntry = true;
        // The size is fields 8 and 9 of the entry again, read unsigned this time: 40000 stays
        // 40000 here, while f[8] holds -25536.
        b.width = c.U16(uint64_t(entry) + 16);
        b.height = c.U16(uint64_t(entry) + 18);
    }
    const uint32_t version = c.U32(at + 20);
    if (!c.Ok()) return false;
    if (version <= 1) return true;
    const uint64_t fields = uint64_t(at) + kBackgroundRecordSize;
    if (!c.Table(fields, 1, kTileSetFieldsSize)) return false;
    b.tileWidth = c.I32(fields);
    b.tileHeight = c.I32(fields + 4);
    b.borderX = c.I32(fields + 8);
    b.borderY = c.I32(fields + 12);
    b.columns = c.I32(fields + 16);
    b.framesPerTile = c.I32(fields + 20);
    b.tileCount = c.I32(fields + 24);
    b.collisionSprite = c.I32(fields + 28);
    b.frameTime = static_cast<int64_t>(c.U64(fields + 32));
    if (!c.Ok()) return false;
    if (b.framesPerTile < 0 || b.tileCount < 0) return c.Fail("a tile set has a negative count", fields + 20);
    // The tile id table is read in place: all of it must lie in the file.
    const uint64_t ids = fields + kTileSetFieldsSize;
    // Widened before multiplying, so two 32-bit counts cannot overflow: 2 frames of 3 tiles give 6
    // ids, 24 bytes.
    const uint64_t count = uint64_t(b.framesPerTile) * uint64_t(b.tileCount);
    if (count > c.File().Size()) return c.Fail("a tile table runs past the end of the file", ids);
    if (!c.Table(ids, count, 4)) return false;
    // Points into the file's memory without a copy, so that block must outlive the background.
    b.tileTable = c.File().Base() + ids;
    return true;
}

} // namespace

bool Background_LoadChunk(ChunkReader& chunk)
{
    Background_Resize(0);
    const uint64_t body = chunk.Body();
    const uint32_t count = chunk.U32(body);
    // The 64-bit factor matters: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and pass
    // the check.
    if (!chunk.Ok() || !chunk.BodyHas(4 + 4ull * count)) return false;
    Background_Resize(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = chunk.U32(body + 4 + 4ull * i);
        if (at == 0) continue; // an empty slot
        auto* background = new CBackground();
        const char* name = nullptr;
        if (!ReadBackground(chunk, at, *background, name)) {
            // The table does not hold this one yet, so emptying the table would not reach it.
            CBackground::Delete(background);
            Background_Resize(0);
            return false;
        }
        Background_Set(static_cast<int32_t>(i), background, name);
    }
    return chunk.Ok();
}

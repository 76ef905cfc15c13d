/*
 * Turns the chunk's offset list into path table slots, in index order, reusing one point buffer
 * for all of them. Path_LoadChunk empties the table, checks the list's size, then hands each
 * non-zero offset to LoadRecord, which checks the record before it makes a slot. Failure travels
 * through the chunk reader's own state, so the loop just stops and the table is emptied once at
 * the end.
 */
#include "runner/path_chunk.h"

#include "runner/data_file.h"
#include "runner/path.h"

namespace {

constexpr uint64_t kRecordHeader = 20;
constexpr uint64_t kPointBytes = 12;

// The record at file offset `record` into slot i. False, with the chunk
// failed, when it does not lie in the chunk.
bool LoadRecord(ChunkReader& chunk, int32_t i, uint64_t record, ManagedVector<PathPoint>& points,
                uint64_t& pointsLeft)
{
    // The sums are 64-bit and the offset comes from a 32-bit field, so adding the header size
    // cannot wrap past the check.
    const uint64_t end = uint64_t(chunk.Body()) + chunk.Length();
    if (record < chunk.Body() || record + kRecordHeader > end)
        return chunk.Fail("a path record lies outside the chunk", record);
    const uint32_t nameRef = chunk.U32(record);
    const uint32_t kind = chunk.U32(record + 4);
    const bool closed = chunk.U32(record + 8) != 0;
    const uint32_t precision = chunk.U32(record + 12);
    const int32_t count = chunk.I32(record + 16);
    if (!chunk.Ok()) return false;
    if (count < 0) return chunk.Fail("a path has a negative point count", record + 16);
    // Widened before multiplying: 400,000,000 points need 4,800,000,000 bytes, which 32 bits could
    // not hold.
    const uint64_t bytes = uint64_t(count) * kPointBytes;
    if (record + kRecordHeader + bytes > end) return chunk.Fail("a path's points run past the chunk", record + 16);
    // Records shared by many slots would make far more points than the chunk holds.
    if (uint64_t(count) > pointsLeft) return chunk.Fail("more path points than the chunk can hold", record + 16);
    pointsLeft -= uint64_t(count);
    const char* name = nameRef != 0 ? chunk.Text(nameRef) : nullptr;
    if (!chunk.Ok()) return false;
    points.resize(size_t(count));
    for (int32_t k = 0; k < count; ++k) {
        const uint64_t at = record + kRecordHeader + uint64_t(k) * kPointBytes;
        points[size_t(k)] = {chunk.F32(at), chunk.F32(at + 4), chunk.F32(at + 8)};
    }
    // The slot is made after the last read has succeeded, so a damaged record adds no half-read
    // path.
    if (!chunk.Ok()) return false;
    Path_MakeSlot(i, name)->LoadChunkRecord(kind, closed, precision, points.data(), count);
    return true;
}

} // namespace

bool Path_LoadChunk(ChunkReader& chunk)
{
    Path_FreeAll();
    const uint64_t body = chunk.Body();
    const uint32_t count = chunk.U32(body);
    if (!chunk.Ok() || !chunk.BodyHas(4 + 4ull * count)) {
        Path_FreeAll();
        return false;
    }
    Path_Resize(static_cast<int32_t>(count));
    ManagedVector<PathPoint> points;
    // One budget for all slots: a chunk of 1,200 bytes allows 100 points, so a 60-point record
    // named by two slots fails at the second.
    uint64_t pointsLeft = chunk.Length() / kPointBytes;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = chunk.U32(body + 4 + 4ull * i);
        if (!chunk.Ok()) break;
        if (record == 0) continue;
        if (!LoadRecord(chunk, static_cast<int32_t>(i), record, points, pointsLeft)) break;
    }
    if (chunk.Ok()) return true;
    // Slots filled before the damaged record are dropped too, so callers see a whole table or an
    // empty one.
    Path_FreeAll();
    return false;
}

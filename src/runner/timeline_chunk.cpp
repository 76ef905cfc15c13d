#include "runner/timeline_chunk.h"

#include "runner/data_file.h"
#include "runner/object_table.h"
#include "world/event_unit.h"
#include "world/timeline.h"

namespace {

// The moments of the record at file offset `record`, in stored order. False,
// with the chunk failed, when the record does not lie in the file.
bool LoadMoments(CTimeLine& timeline, ChunkReader& chunk, uint64_t record)
{
    const int32_t count = chunk.I32(record + 4);
    if (!chunk.Ok()) return false;
    if (count < 0) return chunk.Fail("a timeline has a negative moment count", record + 4);
    if (!chunk.Table(record + 8, static_cast<uint64_t>(count), 8)) return false;
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t pair = record + 8 + 8ull * static_cast<uint64_t>(i);
        const int32_t time = chunk.I32(pair);
        const uint32_t moment = chunk.U32(pair + 4);
        auto* event = new CEvent;
        timeline.AppendEvent(time, event);
        // An offset of 0 names no record: the moment has no code (the file's
        // own header is no moment record).
        if (moment != 0 && !CEvent_Load(event, chunk, moment)) return false;
    }
    return chunk.Ok();
}

} // namespace

bool TimeLine_LoadChunk(ChunkReader& chunk)
{
    TimeLine_Init();
    const uint64_t body = chunk.Body();
    const uint32_t count = chunk.U32(body);
    if (!chunk.BodyHas(4 + 4ull * count)) return false;
    // Every moment takes 8 bytes of its own in a sound file: more means records
    // shared over and over to make the reader build far more than the file holds.
    const uint64_t maxMoments = chunk.File().Size() / 8;
    uint64_t moments = 0;
    TimeLine_Resize(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = chunk.U32(body + 4 + 4ull * i);
        if (record == 0) continue;
        const char* name = chunk.Text(chunk.U32(record));
        if (!chunk.Ok()) break;
        auto* timeline = new CTimeLine;
        TimeLine_Set(static_cast<int32_t>(i), timeline, name);
        if (!LoadMoments(*timeline, chunk, record)) break;
        moments += static_cast<uint64_t>(timeline->MomentCount());
        if (moments > maxMoments) {
            chunk.Fail("more moments than the file can hold", record);
            break;
        }
    }
    if (chunk.Ok()) return true;
    TimeLine_Init();
    return false;
}

/*
 * Moves typed values between records and a buffer, wrapping each number in an RValue on its way
 * through Put or Get. The ok flag carries a failure forward, so callers can run a whole sequence
 * of calls and test it once at the end.
 */
#include "world/save_record.h"

#include <climits>
#include <cmath>

#include "core/ibuffer.h"
#include "core/memory.h"
#include "core/value.h"

namespace {

void Put(RecordWriter& w, int32_t type, uint32_t kind, int64_t payload)
{
    if (!w.ok) return;
    RValue v;
    v.flags = 0;
    v.kind = kind;
    v.v64 = payload;
    w.ok = w.buffer->Write(type, &v) == BUFFER_OK;
}

bool Get(RecordReader& r, int32_t type, RValue* v)
{
    v->flags = 0;
    RValue_InitUndefined(v);
    if (r.ok) r.ok = r.buffer->Read(type, v) == BUFFER_OK;
    return r.ok;
}

} // namespace

// The cast through uint32_t keeps the sign out of the payload's upper half: -1 travels as
// 0x00000000FFFFFFFF.
void RecordWriter::S32(int32_t v) { Put(*this, DT_S32, RV_INT32, static_cast<uint32_t>(v)); }
void RecordWriter::U32(uint32_t v) { Put(*this, DT_U32, RV_INT64, v); }

void RecordWriter::F32(float v)
{
    RValue n;
    RValue_InitReal(&n, v);
    Put(*this, DT_F32, RV_NUMBER, n.v64);
}

void RecordWriter::String(const char* text)
{
    if (ok) ok = buffer->WriteString(text ? text : "") == BUFFER_OK;
}

void RecordReader::S32(int32_t& out)
{
    RValue v;
    out = Get(*this, DT_S32, &v) ? v.v32 : 0;
}

void RecordReader::U32(uint32_t& out)
{
    RValue v;
    out = Get(*this, DT_U32, &v) ? static_cast<uint32_t>(v.v64) : 0;
}

void RecordReader::F32(float& out)
{
    RValue v;
    out = Get(*this, DT_F32, &v) ? static_cast<float>(v.val) : 0.0f;
}

float RecordReader::FiniteF32()
{
    const float v = F32();
    if (std::isfinite(v)) return v;
    ok = false;
    return 0.0f;
}

char* RecordReader::String()
{
    if (!ok) return nullptr;
    char* text = buffer->ReadString();
    if (!text) ok = false;
    return text;
}

int64_t RecordReader::Remaining() const
{
    return buffer->size > buffer->position ? int64_t{buffer->size} - buffer->position : 0;
}

bool RecordReader::Plausible(int32_t count, int64_t bytesEach)
{
    // Dividing avoids the overflow that count * bytesEach could hit. With 100 bytes left and 16
    // each, 100 / 16 = 6, so 6 passes and 7 fails. bytesEach must not be 0.
    if (ok && count >= 0 && (count == 0 || Remaining() / bytesEach >= count)) return true;
    ok = false;
    // Code that watches only the position, as RsReadList does, sees the failure too.
    Record_MarkExhausted(buffer);
    return false;
}

void Record_MarkExhausted(IBuffer* buffer)
{
    // For a size of 100 the position becomes 101; the INT_MAX case keeps the addition from
    // overflowing.
    buffer->Seek(0, buffer->size < INT_MAX ? buffer->size + 1 : INT_MAX);
}

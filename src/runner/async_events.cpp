#include "runner/async_events.h"

#include <atomic>
#include <cstring>

#include <string>

#include "builtins/ds_map.h"
#include "builtins/file_service.h"
#include "core/array.h"
#include "core/gc.h"
#include "core/value.h"
#include "runner/game_state.h"
#include "platform/mutex.h"
#include "runner/event.h"
#include "runner/event_passes.h"
#include "runner/http_service.h"
#include "runner/time_source.h"
#include "world/json_service.h"
#include "world/sequence_service.h"

namespace
{

HTTP_REQ_CONTEXT* s_head = nullptr;
HTTP_REQ_CONTEXT* s_tail = nullptr;
int32_t s_requestCounter = 0;
// Bumped when the whole list is dropped, so a walk in progress stops.
uint64_t s_listEpoch = 0;

// A ready record: a prepared map, its event code and an optional buffer.
struct AsyncEventRecord : HTTP_REQ_CONTEXT {
    AsyncEventRecord(int32_t map, int32_t eventCode, int32_t bufferIndex);
    int32_t mapIndex;
    int32_t code;
    int32_t buffer;
};

int32_t AsyncEventContext_Complete(HTTP_REQ_CONTEXT* record, void*, int32_t* asyncLoad)
{
    auto* ready = static_cast<AsyncEventRecord*>(record);
    *asyncLoad = ready->mapIndex;
    ready->mapIndex = -1; // the map now belongs to the delivery
    return ready->code;
}

void AsyncEventContext_Cleanup(HTTP_REQ_CONTEXT* record)
{
    auto* ready = static_cast<AsyncEventRecord*>(record);
    if (ready->buffer >= 0) FileService_Get().freeBuffer(ready->buffer);
    if (ready->mapIndex >= 0) DS_MapDestroy(ready->mapIndex); // never delivered
    ready->mapIndex = -1;
}

AsyncEventRecord::AsyncEventRecord(int32_t map, int32_t eventCode, int32_t bufferIndex)
    : HTTP_REQ_CONTEXT(nullptr, 0, AsyncEventContext_Complete, AsyncEventContext_Cleanup, nullptr), mapIndex(map),
      code(eventCode), buffer(bufferIndex)
{
}

// `async_load` back to -1 and its map destroyed however the delivery ends.
class AsyncLoadScope
{
  public:
    AsyncLoadScope() { Game_State().asyncLoad = -1; }
    ~AsyncLoadScope()
    {
        const int32_t map = Game_State().asyncLoad;
        Game_State().asyncLoad = -1;
        if (map >= 0) DS_MapDestroy(map);
    }
    AsyncLoadScope(const AsyncLoadScope&) = delete;
    AsyncLoadScope& operator=(const AsyncLoadScope&) = delete;
};

// An unlinked finished record: cleaned up and deleted however its delivery ends.
class FinishedRecord
{
  public:
    explicit FinishedRecord(HTTP_REQ_CONTEXT* record) : m_record(record) {}
    ~FinishedRecord()
    {
        if (m_record->cleanup) m_record->cleanup(m_record);
        delete m_record;
    }
    FinishedRecord(const FinishedRecord&) = delete;
    FinishedRecord& operator=(const FinishedRecord&) = delete;

  private:
    HTTP_REQ_CONTEXT* m_record;
};

// Unlinks record; prev is its predecessor when the walk knows it (records
// pushed at the head meanwhile make the search fall back to the list).
void UnlinkAfter(HTTP_REQ_CONTEXT* prev, HTTP_REQ_CONTEXT* record)
{
    if (!prev || prev->next != record) {
        prev = nullptr;
        if (s_head != record) {
            for (prev = s_head; prev && prev->next != record; prev = prev->next) {
            }
            if (!prev) return; // not linked
        }
    }
    if (prev)
        prev->next = record->next;
    else
        s_head = record->next;
    if (s_tail == record) s_tail = prev;
    record->next = nullptr;
}

// Request threads write these fields while the main thread reads them.
int32_t ReadShared(int32_t& field) { return std::atomic_ref<int32_t>(field).load(std::memory_order_acquire); }

void DeliverProgress(HTTP_REQ_CONTEXT* record)
{
    const DSMapTriple triples[] = {
        {"id", static_cast<double>(record->id), nullptr},
        {"status", 1, nullptr},
        {"url", 0, record->url ? record->url : ""},
        {"contentLength", static_cast<double>(ReadShared(record->contentLength)), nullptr},
        {"sizeDownloaded", static_cast<double>(ReadShared(record->payloadUsed)), nullptr},
    };
    AsyncLoadScope scope;
    Game_State().asyncLoad = DS_MapBuild(5, triples);
    Async_PerformEvent(EVENT_OTHER_ASYNC_HTTP);
}

void DeliverFinished(HTTP_REQ_CONTEXT* record)
{
    FinishedRecord owner(record); // destroyed after the scope below: map first, then the record
    AsyncLoadScope scope;
    if (!record->completion) return;
    const int32_t code = record->completion(record, record->data, &Game_State().asyncLoad);
    if (code >= 60) Async_PerformEvent(code);
}

// The deferred calls: {function, argument} pairs from s_callHead on, in an
// array of the collector's that the object container keeps while calls
// wait, so whatever a call refers to lives until it runs.
ArrayRecord* s_calls = nullptr;
int32_t s_callHead = 0; // in items: the next call's function

// Lets go of the queue's array once every call in it has run.
void ReleaseCallsWhenDone()
{
    if (!s_calls || s_callHead < s_calls->length) return;
    if (GC_Container()) GCObjectContainer_Remove(s_calls->owner);
    s_calls = nullptr;
    s_callHead = 0;
}

// Runs one call: its cells are emptied and the head moves past it before
// the function runs, so a call that throws is not run again.
void RunQueuedCall()
{
    struct Taken {
        RValue function, argument;
        ~Taken()
        {
            RValue_FreeIfRef(&function);
            RValue_FreeIfRef(&argument);
        }
    } taken;
    RValue* cells = s_calls->items + s_callHead;
    taken.function = cells[0];
    taken.argument = cells[1];
    cells[0].flags = cells[1].flags = 0;
    RValue_InitReal(&cells[0], 0);
    RValue_InitReal(&cells[1], 0);
    s_callHead += 2;
    RValue* args[1] = {&taken.argument};
    TimeSource_CallCallback(taken.function, 1, args);
}

} // namespace

void Async_QueueCall(const RValue& function, const char* argumentText)
{
    RValue argument;
    argument.flags = 0;
    RValue_InitReal(&argument, 0);
    if (argumentText) {
        std::string error;
        JsonService_Get().parse(&argument, argumentText, &error); // what does not parse stays undefined
    }
    if (!s_calls) {
        s_calls = Array_Create();
        GCObjectContainer_Keep(s_calls->owner);
    }
    const int32_t at = s_calls->length;
    if (!Array_SetLength(s_calls, int64_t(at) + 2)) {
        RValue_FreeIfRef(&argument);
        return;
    }
    RValue* cells = s_calls->items + at;
    RValue_Assign(&cells[0], &function);
    cells[1] = argument; // moved: the cell holds the reference now
    GC_WriteBarrierBulk(s_calls->owner);
}

int32_t Async_QueuedCalls() { return s_calls ? (s_calls->length - s_callHead) / 2 : 0; }

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* text, int32_t size, Completion done, Cleanup clean, void* userData)
    : data(userData), completion(done), cleanup(clean)
{
    if (size > 0) {
        payload = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(size)));
        if (payload) {
            std::memset(payload, 0xFF, static_cast<size_t>(size));
            payloadSize = size;
        }
    }
    if (text) {
        const size_t n = std::strlen(text) + 1;
        url = static_cast<char*>(MEM_ALLOC(n));
        if (url) std::memcpy(url, text, n);
    }
    MutexGuard lock(Async_HttpMutex());
    id = s_requestCounter++;
    // Every record has its own header map, whatever its kind (DsMutex inside HttpMutex).
    responseHeaders = DS_MapBuild(0, nullptr);
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT()
{
    MEM_FREE(payload);
    MEM_FREE(url);
    if (responseHeaders >= 0) DS_MapDestroy(responseHeaders);
}

bool HTTP_REQ_CONTEXT::ReservePayload(int64_t bytes)
{
    if (bytes <= payloadSize) return true;
    if (bytes > INT32_MAX) return false;
    auto* grown = static_cast<uint8_t*>(MEM_REALLOC(payload, static_cast<size_t>(bytes)));
    if (!grown) return false;
    payload = grown;
    payloadSize = static_cast<int32_t>(bytes);
    return true;
}

Mutex& Async_HttpMutex()
{
    static Mutex mutex{"HttpMutex"};
    return mutex;
}

void Async_Link(HTTP_REQ_CONTEXT* record, bool append)
{
    if (!record) return;
    MutexGuard lock(Async_HttpMutex());
    if (append && s_tail) {
        record->next = nullptr;
        s_tail->next = record;
        s_tail = record;
        return;
    }
    record->next = s_head;
    s_head = record;
    if (!s_tail) s_tail = record;
}

void Async_Post(HTTP_REQ_CONTEXT* record) { Async_Link(record, true); }

void HttpReq_Remove(HTTP_REQ_CONTEXT* record)
{
    if (!record) return;
    MutexGuard lock(Async_HttpMutex());
    UnlinkAfter(nullptr, record);
    if (record->cleanup) record->cleanup(record);
    delete record;
}

HTTP_REQ_CONTEXT* Async_FindById(int32_t id)
{
    MutexGuard lock(Async_HttpMutex());
    for (HTTP_REQ_CONTEXT* r = s_head; r; r = r->next)
        if (r->id == id) return r;
    return nullptr;
}

int32_t CreateAsyncEventContext(int32_t mapIndex, int32_t code)
{
    auto* record = new AsyncEventRecord(mapIndex, code, -1);
    MutexGuard lock(Async_HttpMutex());
    record->status = HTTP_REQ_CONTEXT::kFinished;
    Async_Link(record, true);
    return record->id;
}

void CreateAsyncEventContextWithBuffer(int32_t mapIndex, int32_t bufferIndex, int32_t code)
{
    auto* record = new AsyncEventRecord(mapIndex, code, bufferIndex);
    MutexGuard lock(Async_HttpMutex());
    record->status = HTTP_REQ_CONTEXT::kFinished;
    Async_Link(record, true);
}

int32_t Async_NextRequestId()
{
    MutexGuard lock(Async_HttpMutex());
    return s_requestCounter;
}

int32_t* Async_RequestCounter() { return &s_requestCounter; }

int32_t Async_PendingCount()
{
    MutexGuard lock(Async_HttpMutex());
    int32_t n = 0;
    for (const HTTP_REQ_CONTEXT* r = s_head; r; r = r->next) ++n;
    return n;
}

void Async_Tick()
{
    HttpService_Get().tick();
    MutexGuard lock(Async_HttpMutex()); // released also when a handler throws
    // The deferred calls first, in queue order, those queued meanwhile too.
    while (s_calls && s_callHead < s_calls->length) RunQueuedCall();
    ReleaseCallsWhenDone();
    const uint64_t epoch = s_listEpoch;
    // Records linked behind the current last one (by handlers) wait for the next frame.
    HTTP_REQ_CONTEXT* const last = s_tail;
    HTTP_REQ_CONTEXT* prev = nullptr;
    for (HTTP_REQ_CONTEXT* record = s_head; record;) {
        HTTP_REQ_CONTEXT* const next = record->next;
        const bool wasLast = record == last;
        if (record->perFrame) record->perFrame(record);
        const int32_t status = ReadShared(record->status);
        if (status == HTTP_REQ_CONTEXT::kFinished) {
            UnlinkAfter(prev, record);
            DeliverFinished(record);
        } else {
            if (status == HTTP_REQ_CONTEXT::kInProgress && record->completion) DeliverProgress(record);
            prev = record;
        }
        if (wasLast || epoch != s_listEpoch) break;
        record = next;
    }
}

void Async_PerformEvent(int32_t code)
{
    if (code < 60 || code > 80 || code == 65 || (code >= 76 && code <= 79)) return;
    SequenceService_Get().performEventAll(EVENT_OTHER, code);
    EventPass_RunUngated(EVENT_OTHER, code, EventPass_TakeStamp());
}

void Async_FreeAll()
{
    MutexGuard lock(Async_HttpMutex());
    if (s_calls && GC_Container()) GCObjectContainer_Remove(s_calls->owner);
    s_calls = nullptr;
    s_callHead = 0;
    ++s_listEpoch;
    while (HTTP_REQ_CONTEXT* record = s_head) {
        s_head = record->next;
        if (record->cleanup) record->cleanup(record);
        delete record;
    }
    s_tail = nullptr;
}

void Runner_QueueAudioStatusEvent(bool available)
{
    const DSMapTriple entries[] = {{"event_type", 0, "audio_system_status"},
                                   {"status", 0, available ? "available" : "unavailable"}};
    CreateAsyncEventContext(DS_MapBuild(2, entries), 75);
}

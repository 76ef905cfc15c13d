#include "runner/async_events.h"

#include "builtins/ds_map.h"
#include "world/stand_ins.h"
#include "platform/mutex.h"
#include "runner/event.h"
#include "runner/event_passes.h"
#include "runner/services.h"

namespace
{

HTTP_REQ_CONTEXT* s_head = nullptr;
int32_t s_nextId = 0;

int32_t RecordCompletion(HTTP_REQ_CONTEXT* node, void*, int32_t* asyncLoad)
{
    auto* record = static_cast<AsyncEventRecord*>(node);
    *asyncLoad = record->mapIndex;
    record->mapIndex = -1; // the map now belongs to the delivery
    return record->code;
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

// An unlinked finished node: cleaned up and deleted however its delivery ends.
class FinishedNode
{
  public:
    explicit FinishedNode(HTTP_REQ_CONTEXT* node) : m_node(node) {}
    ~FinishedNode()
    {
        if (m_node->cleanup) m_node->cleanup(m_node);
        delete m_node;
    }
    FinishedNode(const FinishedNode&) = delete;
    FinishedNode& operator=(const FinishedNode&) = delete;

  private:
    HTTP_REQ_CONTEXT* m_node;
};

void Unlink(HTTP_REQ_CONTEXT* node)
{
    for (HTTP_REQ_CONTEXT** p = &s_head; *p; p = &(*p)->next) {
        if (*p == node) {
            *p = node->next;
            node->next = nullptr;
            return;
        }
    }
}

void DeliverProgress(HTTP_REQ_CONTEXT* node)
{
    const DSMapTriple triples[] = {
        {"id", static_cast<double>(node->id), nullptr},
        {"status", 1, nullptr},
        {"url", 0, node->url ? node->url : ""},
        {"contentLength", static_cast<double>(node->contentLength), nullptr},
        {"sizeDownloaded", static_cast<double>(node->received), nullptr},
    };
    AsyncLoadScope scope;
    Game_State().asyncLoad = DS_MapBuild(5, triples);
    Async_PerformEvent(EVENT_OTHER_ASYNC_HTTP);
}

void DeliverFinished(HTTP_REQ_CONTEXT* node)
{
    Unlink(node);
    FinishedNode owner(node); // destroyed after the scope below: map first, then the node
    AsyncLoadScope scope;
    if (!node->completion) return;
    const int32_t code = node->completion(node, node->data, &Game_State().asyncLoad);
    if (code >= 60) Async_PerformEvent(code);
}

} // namespace

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT()
{
    MEM_FREE(url);
}

Mutex& Async_HttpMutex()
{
    static Mutex mutex{"HttpMutex"};
    return mutex;
}

void Async_Post(HTTP_REQ_CONTEXT* node)
{
    if (!node) return;
    MutexGuard lock(Async_HttpMutex());
    node->next = nullptr;
    HTTP_REQ_CONTEXT** tail = &s_head;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
}

int32_t CreateAsyncEventContext(int32_t mapIndex, int32_t code)
{
    auto* record = new AsyncEventRecord();
    record->mapIndex = mapIndex;
    record->code = code;
    record->completion = RecordCompletion;
    record->news = true;
    record->status = HTTP_REQ_CONTEXT::kFinished;
    {
        MutexGuard lock(Async_HttpMutex());
        record->id = s_nextId++;
    }
    const int32_t id = record->id;
    Async_Post(record);
    return id;
}

int32_t Async_NextRequestId()
{
    MutexGuard lock(Async_HttpMutex());
    return s_nextId;
}

int32_t Async_TakeRequestId()
{
    MutexGuard lock(Async_HttpMutex());
    return s_nextId++;
}

int32_t Async_PendingCount()
{
    MutexGuard lock(Async_HttpMutex());
    int32_t n = 0;
    for (const HTTP_REQ_CONTEXT* node = s_head; node; node = node->next) ++n;
    return n;
}

void Async_Tick()
{
    g_RunnerServices.httpTick();
    MutexGuard lock(Async_HttpMutex()); // released also when a handler throws
    for (HTTP_REQ_CONTEXT* node = s_head; node;) {
        if (!node->news) {
            node = node->next;
            continue;
        }
        if (node->perFrame) node->perFrame(node);
        if (node->status == HTTP_REQ_CONTEXT::kFinished) {
            DeliverFinished(node);
            node = s_head; // the handlers may have changed the list
            continue;
        }
        if (node->status == HTTP_REQ_CONTEXT::kInProgress && node->completion) DeliverProgress(node);
        node = node->next;
    }
}

void Async_PerformEvent(int32_t code)
{
    if (code < 60 || code > 80 || code == 65 || (code >= 76 && code <= 79)) return;
    g_RunnerServices.sequencePerformEventAll(EVENT_OTHER, code);
    EventPass_RunUngated(EVENT_OTHER, code, EventPass_TakeStamp());
}

void Async_FreeAll()
{
    MutexGuard lock(Async_HttpMutex());
    while (HTTP_REQ_CONTEXT* node = s_head) {
        s_head = node->next;
        if (auto* record = dynamic_cast<AsyncEventRecord*>(node); record && record->mapIndex >= 0)
            DS_MapDestroy(record->mapIndex);
        if (node->cleanup) node->cleanup(node);
        delete node;
    }
}

void Runner_QueueAudioStatusEvent(bool available)
{
    const DSMapTriple entries[] = {{"event_type", 0, "audio_system_status"},
                                   {"status", 0, available ? "available" : "unavailable"}};
    CreateAsyncEventContext(DS_MapBuild(2, entries), 75);
}

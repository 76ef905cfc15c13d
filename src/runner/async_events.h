// Asynchronous events: finished work of other threads (HTTP requests and every
// other producer's results) waits on the asynchronous request list under
// HttpMutex and is delivered once per frame as asynchronous Other events
// (7, code) with `async_load` naming the event's ds_map.
//
// Invariants:
// - The list is touched only under HttpMutex; a handler may take DsMutex, always
//   after HttpMutex.
// - `async_load` (Game_State().asyncLoad) is -1 outside a delivery.
// - A delivered node is unlinked, its map destroyed and the node deleted, also
//   when a handler's script exception leaves the delivery.
#pragma once

#include <cstdint>

#include "core/memory.h"

class Mutex;

// One node of the asynchronous request list.
struct HTTP_REQ_CONTEXT {
    HV_MEMORY_MANAGED;
    // Statuses the delivery reads.
    static constexpr int32_t kInProgress = 3;
    static constexpr int32_t kFinished = 7;

    HTTP_REQ_CONTEXT() = default;
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    HTTP_REQ_CONTEXT* next = nullptr;
    void* data = nullptr;      // handed to the completion routine
    char* url = nullptr;       // owned (MemoryManager); null: no address
    // Fills *asyncLoad with the event's map (or leaves -1); answers the event code.
    int32_t (*completion)(HTTP_REQ_CONTEXT* node, void* data, int32_t* asyncLoad) = nullptr;
    void (*cleanup)(HTTP_REQ_CONTEXT* node) = nullptr;
    void (*perFrame)(HTTP_REQ_CONTEXT* node) = nullptr;
    bool news = false; // something to deliver
    int32_t status = 0;
    int32_t id = 0;
    int64_t received = 0;
    int64_t contentLength = 0;
};

// A finished request of another producer: its map and event code.
struct AsyncEventRecord : HTTP_REQ_CONTEXT {
    int32_t mapIndex = -1;
    int32_t code = 0;
};

// The lock of the asynchronous request list (made on first use).
Mutex& Async_HttpMutex();
// Appends the node at the tail of the list under HttpMutex; the list owns it.
void Async_Post(HTTP_REQ_CONTEXT* node);
// Posts a finished record that fires (7, code) with the map as `async_load` at
// the next delivery; the delivery destroys the map. Answers the record's id.
int32_t CreateAsyncEventContext(int32_t mapIndex, int32_t code);
// Posts the System event (75) "audio_system_status" with "status"
// "available" or "unavailable", delivered in the first frame.
void Runner_QueueAudioStatusEvent(bool available);
// Nodes waiting on the list.
int32_t Async_PendingCount();
// The id the next asynchronous request will take.
int32_t Async_NextRequestId();
// Takes the next id from the process-wide request counter.
int32_t Async_TakeRequestId();

// The asynchronous phase of the frame: HTTP threads, then every node with news.
void Async_Tick();
// (7, code) to the sequences and every instance of every object with that
// event, without the room-change gate and without catching exceptions; codes
// outside 60 to 80, 65 and 76 to 79 do nothing.
void Async_PerformEvent(int32_t code);
// Deletes every waiting node with its map (game end, shut-down).
void Async_FreeAll();

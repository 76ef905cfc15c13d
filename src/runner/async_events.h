// The asynchronous request list: every result that arrives outside the
// ordinary flow of a frame (HTTP requests, dialogs, buffer saves and loads,
// extension libraries, and the ready records of every other producer) waits
// here as a request record and is delivered once per frame, on the main
// thread, as an asynchronous Other event (7, code) with `async_load` naming
// the event's ds_map.
//
// Invariants:
// - The list head, tail, links and producers' status changes are touched only
//   under HttpMutex (recursive); a handler may take DsMutex, always after
//   HttpMutex, and nobody takes HttpMutex while holding DsMutex.
// - Every record takes its id from one process-wide counter at creation.
// - `async_load` (Game_State().asyncLoad) is -1 outside a delivery.
// - A delivered record is unlinked, its map destroyed, its clean-up run and
//   the record deleted exactly once, also when a handler's script exception
//   leaves the delivery.
// - One delivery walks the list once: N complete records cost O(N), and a
//   running download fires one progress event per frame.
#pragma once

#include <cstdint>

#include "core/memory.h"

class Mutex;
struct RValue;

// One record of the asynchronous request list (the base of every request).
struct HTTP_REQ_CONTEXT {
    HV_MEMORY_MANAGED;
    // Statuses.
    static constexpr int32_t kCreated = 1;     // created or running
    static constexpr int32_t kInProgress = 3;  // body being read: a progress event each frame
    static constexpr int32_t kOpened = 5;      // GET / POST request opened
    static constexpr int32_t kOpenedPost = 6;  // general request with method "POST"
    static constexpr int32_t kFinished = 7;    // deliver and destroy
    static constexpr int32_t kWaitingPost = 8; // waiting for a free request thread
    static constexpr int32_t kWaitingGet = 9;
    static constexpr int32_t kWaitingRequest = 10;

    using Completion = int32_t (*)(HTTP_REQ_CONTEXT* record, void* data, int32_t* asyncLoad);
    using Cleanup = void (*)(HTTP_REQ_CONTEXT* record);

    // Takes the next id; allocates payloadSize bytes of payload (0xFF) when
    // above 0; copies url; makes an empty response-header map. Not linked
    // yet: Async_Link does that.
    HTTP_REQ_CONTEXT(const char* url, int32_t payloadSize, Completion completion, Cleanup cleanup, void* data);
    HTTP_REQ_CONTEXT() : HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr) {}
    // Frees the payload, the url and the response-header map (when one was made).
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    // Makes room for at least `bytes` bytes of payload (kept bytes copied); false when it cannot.
    bool ReservePayload(int64_t bytes);

    HTTP_REQ_CONTEXT* next = nullptr;
    uint8_t* payload = nullptr; // MemoryManager block of payloadSize bytes
    void* data = nullptr;       // the producer's; its completion and clean-up own it
    char* url = nullptr;        // owned copy; null when none
    Completion completion = nullptr;
    Cleanup cleanup = nullptr;
    void (*perFrame)(HTTP_REQ_CONTEXT* record) = nullptr;
    int32_t status = kCreated;
    int32_t id = 0;
    bool finished = false;         // the body ended normally
    int32_t httpStatus = 200;      // dialogs keep their button here
    int32_t responseHeaders = -1;  // ds_map index, every record's own; -1 none
    int32_t payloadSize = 0;
    int32_t payloadUsed = 0;
    int32_t contentLength = -1;    // what the server announced; -1 none
};

// The lock of the request list (made on first use).
Mutex& Async_HttpMutex();
// Links a record under HttpMutex: at the head, or after the last record when
// append is set (ready records, so they arrive in posting order). The list owns it.
void Async_Link(HTTP_REQ_CONTEXT* record, bool append);
// Same as Async_Link(record, true) (kept for producers that post finished work).
void Async_Post(HTTP_REQ_CONTEXT* record);
// Unlinks and deletes a record that was never delivered (its clean-up runs).
void HttpReq_Remove(HTTP_REQ_CONTEXT* record);
// The record with this id (under HttpMutex), or null.
HTTP_REQ_CONTEXT* Async_FindById(int32_t id);

// A ready record: fires (7, code) with the map as `async_load` at the next
// delivery; the delivery destroys the map, the buffer (index >= 0) is freed
// after the event. Any thread. Answers the record's id.
int32_t CreateAsyncEventContext(int32_t mapIndex, int32_t code);
void CreateAsyncEventContextWithBuffer(int32_t mapIndex, int32_t bufferIndex, int32_t code);
// Posts the System event (75) "audio_system_status" with "status"
// "available" or "unavailable", delivered in the first frame.
void Runner_QueueAudioStatusEvent(bool available);
// Records waiting on the list.
int32_t Async_PendingCount();
// The id the next request will take, and the counter itself (extensions read it).
int32_t Async_NextRequestId();
int32_t* Async_RequestCounter();

// Appends a deferred call (the developer overlay's buttons): a copy of the
// function value with one argument, the argument text parsed as JSON, or the
// number 0 without one. The next Async_Tick calls it with the global object
// as self and other and drops the result. Main thread.
void Async_QueueCall(const RValue& function, const char* argumentText);
// The deferred calls waiting.
int32_t Async_QueuedCalls();

// The asynchronous phase of the frame: the HTTP upkeep, the deferred calls,
// then one walk of the request list.
void Async_Tick();
// (7, code) to the sequences and every instance of every object with that
// event, without the room-change gate and without catching exceptions; codes
// outside 60 to 80, 65 and 76 to 79 do nothing.
void Async_PerformEvent(int32_t code);
// Deletes every waiting record with its map (game end, shut-down).
void Async_FreeAll();

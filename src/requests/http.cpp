#include "requests/http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "builtins/argpad.h"
#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "builtins/sandbox.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/ibuffer.h"
#include "core/value.h"
#include "requests/http_headers.h"
#include "requests/file_bridge.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "platform/mutex.h"
#include "platform/support.h"
#include "runner/async_events.h"
#include "runner/http_service.h"

namespace {

enum class HttpKind { Get, Post, Request };

// Status, counters and the finished byte are written by the worker and read by
// the main thread: always through atomic access.
int32_t LoadAtomic(int32_t& field) { return std::atomic_ref<int32_t>(field).load(std::memory_order_acquire); }
void StoreAtomic(int32_t& field, int32_t value)
{
    std::atomic_ref<int32_t>(field).store(value, std::memory_order_release);
}

// Where the reply's body goes: the payload (text results and the starters'
// own completions), a file beside its destination, a buffer fed a slice per
// frame, or nowhere (a download whose file name was refused).
enum class HttpSink { Payload, File, Buffer, Discard };

struct HttpRecord : HTTP_REQ_CONTEXT {
    HttpRecord(HttpKind k, const char* url, HttpCompletion done, HttpCleanup clean, void* userData, int32_t timeout);
    ~HttpRecord() override;

    HttpKind kind;
    int32_t timeoutMs;
    // Fixed at the start: the overall time-out and the low-speed limit.
    int32_t overallMs;
    int32_t lowSpeedBytes;
    int32_t lowSpeedSeconds;
    std::string host; // scheme, host and port: requests to one host share its workers
    std::chrono::steady_clock::time_point waitingSince; // when it began waiting for a worker
    std::string method;
    std::vector<std::string> headers;
    bool ownCookies = false;      // the script sends its own Cookie: the shared jar is left out
    // The request body stays apart from the payload: libcurl may still be
    // sending it while the response arrives.
    uint8_t* body = nullptr;
    int64_t bodyLength = 0;
    std::string error;            // "step: message\n" of the failure, empty when none
    std::atomic<bool> abort{false}; // set when the record goes before its worker ends

    HttpSink sink = HttpSink::Payload;
    int64_t limit = kHttpDefaultResponseLimit; // bytes the reply may bring, fixed at the start
    std::atomic<bool> overLimit{false};
    int64_t received = 0;         // body bytes taken (worker only)
    // File sink: the temporary file the worker writes and the file it becomes.
    std::string filePath;
    std::string tempPath;
    int fd = -1;
    bool fileWritten = false;     // flushed and closed by the worker
    // Buffer sink: blocks the worker hands over, copied in by the main thread.
    std::mutex pendingLock;
    std::deque<std::vector<uint8_t>> pending;
    std::atomic<bool> workerEnded{false};
    int32_t bufferIndex = -1;
    int64_t bufferStart = -1;     // the buffer's position when the first bytes went in
    int64_t bufferWritten = 0;
};

struct Worker {
    std::thread thread;
    HttpRecord* record = nullptr;
    std::atomic<bool> done{false};
};

// The worker table and the waiting requests (oldest first), under s_tableLock.
std::mutex s_tableLock;
std::unique_ptr<Worker> s_workers[kHttpMaxWorkers];
int32_t s_workerCount = 0;
std::deque<HttpRecord*> s_waiting;
int32_t s_connectTimeout = kHttpDefaultConnectTimeout;
int32_t s_overallTimeout = kHttpDefaultOverallTimeout;
int32_t s_lowSpeedBytes = kHttpDefaultLowSpeedBytes;
int32_t s_lowSpeedSeconds = kHttpDefaultLowSpeedSeconds;
int64_t s_responseLimit = kHttpDefaultResponseLimit;
std::atomic<bool> s_httpUsed{false};

// The most the buffer results copy in one frame, all together (fresh pages
// fault in as they are written, so the copy costs more than its memmove).
size_t s_frameCopied = 0;                 // main thread; what this frame's results copied
// The blocks a buffer result's bytes travel in.
constexpr size_t kHttpPendingBlock = 256u << 10;

void CurlGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The cookies of the whole run, shared by every request that does not bring
// its own: what one reply sets, later requests to that site send.
struct CookieJar {
    CURLSH* share = nullptr;
    std::mutex lock;
    CookieJar()
    {
        share = curl_share_init();
        if (!share) return;
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data, curl_lock_access, void* jar) {
            static_cast<CookieJar*>(jar)->lock.lock();
        });
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC,
                          +[](CURL*, curl_lock_data, void* jar) { static_cast<CookieJar*>(jar)->lock.unlock(); });
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    ~CookieJar()
    {
        if (share) curl_share_cleanup(share);
    }
};

CURLSH* SharedCookies()
{
    static CookieJar jar;
    return jar.share;
}

bool HasHeader(const std::vector<std::string>& lines, const char* name)
{
    const size_t n = std::strlen(name);
    for (const std::string& line : lines)
        if (line.size() > n && line[n] == ':' && strncasecmp(line.c_str(), name, n) == 0) return true;
    return false;
}

// The scheme, host and port a URL names (the URL itself when it does not parse).
std::string HostOf(const char* url)
{
    const std::string wire = Http_WireUrl(url);
    std::string host = wire;
    if (CURLU* parts = curl_url()) {
        char* scheme = nullptr;
        char* name = nullptr;
        char* port = nullptr;
        if (curl_url_set(parts, CURLUPART_URL, wire.c_str(), 0) == CURLUE_OK &&
            curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parts, CURLUPART_HOST, &name, 0) == CURLUE_OK &&
            curl_url_get(parts, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
            host = std::string(scheme) + "://" + name + ":" + port;
        curl_free(scheme);
        curl_free(name);
        curl_free(port);
        curl_url_cleanup(parts);
    }
    return host;
}

// ---- the worker ------------------------------------------------------------------------

// Marks the record as over its limit; answers 0 so that libcurl stops the transfer.
size_t StopOverLimit(HttpRecord* r)
{
    r->overLimit.store(true, std::memory_order_release);
    return 0;
}

// One response header line (libcurl's header callback).
size_t HttpReq_ParseResponseHeaders(char* text, size_t size, size_t count, void* user)
{
    auto* r = static_cast<HttpRecord*>(user);
    const size_t n = size * count;
    if (n <= 2 && (n == 0 || text[0] == '\r' || text[0] == '\n')) {
        // End of one response's headers; a redirect that is followed brings another.
        if (LoadAtomic(r->httpStatus) / 100 != 3) {
            if (!HttpHeaders_MapExists(r->responseHeaders)) g_DebugConsole.Output("Unable to find ResponseHeaders map\n");
            StoreAtomic(r->status, HTTP_REQ_CONTEXT::kInProgress);
        }
        return n;
    }
    const int32_t code = HttpHeaders_AddResponseLine(r->responseHeaders, text, n);
    if (code > 0) {
        StoreAtomic(r->httpStatus, code);
        StoreAtomic(r->contentLength, -1);
    }
    if (n > 15 && strncasecmp(text, "Content-Length:", 15) == 0) {
        const long long announced = std::strtoll(text + 15, nullptr, 10);
        // A reply announced above the limit is refused before its body; the
        // payload grows with the data, never to what is announced.
        if (announced > r->limit && r->method != "HEAD" && LoadAtomic(r->httpStatus) / 100 != 3)
            return StopOverLimit(r);
        if (announced >= 0 && announced <= INT32_MAX) StoreAtomic(r->contentLength, static_cast<int32_t>(announced));
    }
    return n;
}

bool WriteAll(int fd, const char* bytes, size_t n)
{
    while (n > 0) {
        const ssize_t written = write(fd, bytes, n);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        n -= static_cast<size_t>(written);
    }
    return true;
}

// Appends to the record's payload, growing it by half when a block does not
// fit (never past the limit and its terminator).
bool AppendToPayload(HttpRecord* r, const char* bytes, size_t n, int64_t used)
{
    const int64_t needed = used + static_cast<int64_t>(n) + 1; // room for a terminator
    if (needed > r->payloadSize) {
        const int64_t grown = std::max<int64_t>(needed, std::min<int64_t>(r->limit + 1, r->payloadSize * 3LL / 2));
        if (!r->ReservePayload(grown)) return false;
    }
    std::memcpy(r->payload + used, bytes, n);
    return true;
}

void AppendToPending(HttpRecord* r, const char* bytes, size_t n)
{
    std::lock_guard<std::mutex> lock(r->pendingLock);
    if (r->pending.empty() || r->pending.back().capacity() - r->pending.back().size() < n) {
        r->pending.emplace_back();
        r->pending.back().reserve(std::max(n, kHttpPendingBlock));
    }
    r->pending.back().insert(r->pending.back().end(), bytes, bytes + n);
}

// The reply's body bytes (libcurl's write callback): into the record's sink,
// and never more than its limit.
size_t HttpReq_ReadResponse(char* bytes, size_t size, size_t count, void* user)
{
    auto* r = static_cast<HttpRecord*>(user);
    const size_t n = size * count;
    if (LoadAtomic(r->status) != HTTP_REQ_CONTEXT::kInProgress) StoreAtomic(r->status, HTTP_REQ_CONTEXT::kInProgress);
    const int64_t used = r->received;
    if (used + static_cast<int64_t>(n) > r->limit) return StopOverLimit(r);
    switch (r->sink) {
    case HttpSink::Payload:
        if (!AppendToPayload(r, bytes, n, used)) return 0;
        break;
    case HttpSink::File:
        if (!WriteAll(r->fd, bytes, n)) return 0;
        break;
    case HttpSink::Buffer:
        AppendToPending(r, bytes, n);
        break;
    case HttpSink::Discard:
        break;
    }
    r->received = used + static_cast<int64_t>(n);
    StoreAtomic(r->payloadUsed, static_cast<int32_t>(r->received));
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<HttpRecord*>(user)->abort.load(std::memory_order_relaxed) ? 1 : 0;
}

struct CurlEasy {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlEasy()
    {
        curl_slist_free_all(headers);
        if (handle) curl_easy_cleanup(handle);
    }
};

void RunRequest(HttpRecord* r)
{
    CurlEasy curl;
    char errorText[CURL_ERROR_SIZE] = {};
    if (!curl.handle) {
        r->error = "curl_easy_init: out of memory\n";
        return;
    }
    CURL* h = curl.handle;
    const std::string url = Http_WireUrl(r->url ? r->url : "");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Holvane HTTP");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r->timeoutMs));
    // A server that trickles or stalls would hold the worker for ever.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(r->overallMs));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(r->lowSpeedBytes));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(r->lowSpeedSeconds));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, HttpReq_ParseResponseHeaders);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, r);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, HttpReq_ReadResponse);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, r);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, r);

    if (r->kind == HttpKind::Post)
        curl.headers = curl_slist_append(curl.headers, "Content-Type: application/x-www-form-urlencoded");
    for (const std::string& line : r->headers) curl.headers = curl_slist_append(curl.headers, line.c_str());
    if (r->body) curl.headers = curl_slist_append(curl.headers, "Expect:");
    // A GET asks for no particular types; other requests accept any. A general
    // request's body goes with the script's own Content-Type or none.
    const bool isGet = r->kind == HttpKind::Get || (r->kind == HttpKind::Request && r->method == "GET");
    if (isGet && !HasHeader(r->headers, "Accept")) curl.headers = curl_slist_append(curl.headers, "Accept:");
    if (r->kind == HttpKind::Request && r->body && !HasHeader(r->headers, "Content-Type"))
        curl.headers = curl_slist_append(curl.headers, "Content-Type:");
    if (!r->ownCookies) {
        if (CURLSH* jar = SharedCookies()) {
            curl_easy_setopt(h, CURLOPT_SHARE, jar);
            curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // the jar in memory, nothing read from disk
        }
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, curl.headers);
    if (r->body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->bodyLength));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(r->body));
    }
    if (r->kind == HttpKind::Post && !r->body) curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    if (r->kind == HttpKind::Request) {
        if (r->method == "HEAD")
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        else if (r->method != "POST" || !r->body)
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r->method.c_str());
        if (r->method == "POST") StoreAtomic(r->status, HTTP_REQ_CONTEXT::kOpenedPost);
        else if (r->method == "GET") StoreAtomic(r->status, HTTP_REQ_CONTEXT::kOpened);
    } else {
        StoreAtomic(r->status, HTTP_REQ_CONTEXT::kOpened);
    }

    const CURLcode rc = curl_easy_perform(h);
    long code = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0)
        StoreAtomic(r->httpStatus, static_cast<int32_t>(code));
    if (rc == CURLE_OK) {
        r->finished = true;
    } else if (!r->overLimit.load(std::memory_order_acquire)) {
        // Named by the step that failed: reaching the server and sending, or
        // reading the body once the reply's headers were in.
        const char* why = errorText[0] ? errorText : curl_easy_strerror(rc);
        const char* step = LoadAtomic(r->status) == HTTP_REQ_CONTEXT::kInProgress ? "InternetReadFile" : "HttpSendRequest";
        if (rc == CURLE_URL_MALFORMAT) {
            g_DebugConsole.Output("%s: %s\n", "InternetCanonicalizeUrl", why);
            step = "InternetConnect";
        }
        r->error = std::string(step) + ": " + why + "\n";
    }
    if (r->payload && r->sink == HttpSink::Payload) r->payload[LoadAtomic(r->payloadUsed)] = 0;
    if (r->fd >= 0) {
        // Flushed here, so the delivery only renames the finished file.
        r->fileWritten = fsync(r->fd) == 0;
        r->fileWritten = close(r->fd) == 0 && r->fileWritten;
        r->fd = -1;
    }
}

void WorkerMain(Worker* w)
{
    RunRequest(w->record);
    w->done.store(true, std::memory_order_release);
}

// Whether the record may have a worker now, table lock held: the table has
// room, and its host holds fewer than its share.
bool MayStartLocked(const HttpRecord* r)
{
    if (s_workerCount >= kHttpMaxWorkers) return false;
    int32_t sameHost = 0;
    for (int32_t i = 0; i < s_workerCount; ++i) sameHost += s_workers[i]->record->host == r->host;
    return sameHost < kHttpMaxThreads;
}

// Starts a worker for the record, table lock held; false when the table is
// full or the record's host has its share.
bool StartWorkerLocked(HttpRecord* r)
{
    if (!MayStartLocked(r)) return false;
    auto worker = std::make_unique<Worker>();
    worker->record = r;
    StoreAtomic(r->status, HTTP_REQ_CONTEXT::kCreated);
    try {
        worker->thread = std::thread(WorkerMain, worker.get());
    } catch (const std::system_error& e) {
        // No thread: the request fails now and still delivers its event.
        g_DebugConsole.Output("%s: %s\n", "Create Http Thread", e.what());
        r->error = std::string("Create Http Thread: ") + e.what() + "\n";
        StoreAtomic(r->status, HTTP_REQ_CONTEXT::kFinished);
        return true;
    }
    s_workers[s_workerCount++] = std::move(worker);
    return true;
}

int32_t WaitingStatus(HttpKind kind)
{
    switch (kind) {
    case HttpKind::Post: return HTTP_REQ_CONTEXT::kWaitingPost;
    case HttpKind::Get: return HTTP_REQ_CONTEXT::kWaitingGet;
    default: return HTTP_REQ_CONTEXT::kWaitingRequest;
    }
}

int32_t Launch(HttpRecord* r)
{
    CurlGlobalInit();
    const int32_t id = r->id;
    MutexGuard list(Async_HttpMutex()); // the delivery sees the record only once it is set up
    Async_Link(r, false);
    std::lock_guard<std::mutex> table(s_tableLock);
    // Behind an earlier request to its host that still waits, it waits too.
    const bool hostWaits =
        std::any_of(s_waiting.begin(), s_waiting.end(), [r](const HttpRecord* w) { return w->host == r->host; });
    if (hostWaits || !StartWorkerLocked(r)) {
        StoreAtomic(r->status, WaitingStatus(r->kind));
        r->waitingSince = std::chrono::steady_clock::now();
        s_waiting.push_back(r);
    }
    return id;
}

// Takes the record out of the worker table and the waiting list, stopping and
// joining its worker when it still runs.
void Detach(HttpRecord* r)
{
    std::lock_guard<std::mutex> table(s_tableLock);
    s_waiting.erase(std::remove(s_waiting.begin(), s_waiting.end(), r), s_waiting.end());
    for (int32_t i = 0; i < s_workerCount; ++i) {
        if (s_workers[i]->record != r) continue;
        r->abort.store(true);
        if (s_workers[i]->thread.joinable()) s_workers[i]->thread.join();
        s_workers[i] = std::move(s_workers[--s_workerCount]);
        return;
    }
}

HttpRecord::HttpRecord(HttpKind k, const char* text, HttpCompletion done, HttpCleanup clean, void* userData,
                       int32_t timeout)
    : HTTP_REQ_CONTEXT(text, kHttpInitialPayload, done, clean, userData), kind(k), timeoutMs(timeout),
      overallMs(s_overallTimeout), lowSpeedBytes(s_lowSpeedBytes), lowSpeedSeconds(s_lowSpeedSeconds),
      host(HostOf(text)), limit(s_responseLimit)
{
    httpStatus = 0; // until a status line arrives
}

HttpRecord::~HttpRecord()
{
    Detach(this);
    MEM_FREE(body);
    if (fd >= 0) close(fd);
    if (!tempPath.empty()) unlink(tempPath.c_str());
}

void CopyBody(HttpRecord* r, const void* bytes, int64_t length)
{
    if (!bytes || length < 0) return;
    r->body = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(length) + 1));
    if (!r->body) return;
    if (length > 0) std::memcpy(r->body, bytes, static_cast<size_t>(length));
    r->bodyLength = length;
}

// A method is one token: no white space, control characters or separators that
// would let it reshape the request line.
bool MethodIsToken(const char* method)
{
    if (!method || !*method) return false;
    for (const char* p = method; *p; ++p)
        if (static_cast<unsigned char>(*p) <= ' ' || *p == 0x7F || std::strchr("()<>@,;:\\\"/[]?={}", *p)) return false;
    return true;
}

// A general request record, not started yet; the method is a token.
// A body length below 0 takes the body as a text up to its terminating zero.
HttpRecord* MakeRequest(const char* url, const char* method, const std::vector<std::string>& headerLines,
                        const void* body, int64_t bodyLength, HttpCompletion completion, HttpCleanup cleanup,
                        void* data, int32_t timeoutMs, bool ownCookies)
{
    auto* r = new HttpRecord(HttpKind::Request, url, completion, cleanup, data, timeoutMs);
    r->method = method;
    r->headers = headerLines;
    r->ownCookies = ownCookies;
    if (body && bodyLength < 0) bodyLength = static_cast<int64_t>(std::strlen(static_cast<const char*>(body)));
    if (body) CopyBody(r, body, bodyLength);
    return r;
}

// ---- results ---------------------------------------------------------------------------

// One entry of a result map: a number, or a value handed over as it is.
struct ResultEntry {
    const char* key;
    double number;
    const RValue* value = nullptr;
};

// The map of event 62, its entries in order; an over-limit reply says so once.
int32_t ResultMap(std::initializer_list<ResultEntry> entries)
{
    const int32_t index = DS_MapBuild(0, nullptr);
    for (const ResultEntry& e : entries) {
        RValue key, number;
        RValue_InitString(&key, e.key);
        RValue_InitReal(&number, e.number);
        DS_MapPutValue(index, &key, e.value ? e.value : &number);
        RValue_Free(&key);
    }
    return index;
}

RValue TextValue(const char* text)
{
    RValue v;
    RValue_InitString(&v, text ? text : "");
    return v;
}

// The payload as a string value, handed over without a copy (the record
// keeps no payload after).
RValue TakePayloadText(HTTP_REQ_CONTEXT* record)
{
    RValue v;
    if (!record->payload || record->payloadUsed <= 0) return TextValue("");
    const int32_t used = std::min(record->payloadUsed, record->payloadSize - 1);
    record->payload[used] = 0;
    v.kind = RV_STRING;
    v.str = RefString_Adopt(reinterpret_cast<char*>(record->payload), static_cast<uint32_t>(used));
    record->payload = nullptr;
    record->payloadSize = 0;
    return v;
}

// The bytes the worker handed over, copied into the buffer from where it
// stood when they began. Answers the bytes taken.
size_t CopyPendingIntoBuffer(HttpRecord* r)
{
    IBuffer* buffer = FileBridge_BufferAt(r->bufferIndex);
    size_t copied = 0;
    for (;;) {
        std::vector<uint8_t> block;
        {
            std::lock_guard<std::mutex> lock(r->pendingLock);
            if (r->pending.empty()) break;
            block = std::move(r->pending.front());
            r->pending.pop_front();
        }
        copied += block.size();
        if (!buffer || block.empty()) continue; // a buffer deleted meanwhile takes nothing
        if (r->bufferStart < 0) r->bufferStart = buffer->position;
        const int64_t at = r->bufferStart + r->bufferWritten;
        // A grow buffer doubles rather than growing to each block's end.
        if (buffer->kind == BUFFER_GROW && at + static_cast<int64_t>(block.size()) > buffer->size)
            buffer->Resize(static_cast<int32_t>(std::min<int64_t>(
                kBufferMaxSize, std::max<int64_t>(at + static_cast<int64_t>(block.size()), 2LL * buffer->size))));
        const int32_t end = IBuffer::CopyMemory(buffer, block.data(), static_cast<int32_t>(block.size()), 0, -1,
                                                static_cast<int32_t>(at), true, buffer->kind == BUFFER_WRAP, false);
        if (end >= 0) r->bufferWritten += static_cast<int64_t>(block.size());
    }
    return copied;
}

// A buffer result: once the worker has ended, the whole reply goes into the
// buffer and the record completes in that same frame.
void BufferPerFrame(HTTP_REQ_CONTEXT* record)
{
    auto* r = static_cast<HttpRecord*>(record);
    if (!r->workerEnded.load(std::memory_order_acquire)) return;
    s_frameCopied += CopyPendingIntoBuffer(r);
    StoreAtomic(r->status, HTTP_REQ_CONTEXT::kFinished);
}

// Other producers may complete their own records with the text result.
bool OverLimit(const HTTP_REQ_CONTEXT* record)
{
    const auto* r = dynamic_cast<const HttpRecord*>(record);
    return r && r->overLimit.load(std::memory_order_acquire);
}

bool Succeeded(const HTTP_REQ_CONTEXT* record) { return record->finished && !OverLimit(record); }

void FileCleanup(HTTP_REQ_CONTEXT* record)
{
    MEM_FREE(record->data);
    record->data = nullptr;
}

// Makes the record stream its body into a temporary file beside the mapped
// path (its folders made first); a refused or unmakeable file takes nothing.
void StreamToFile(HttpRecord* r, const char* path)
{
    r->sink = HttpSink::Discard;
    if (!path) return;
    const std::string folder = Path_GetDirectory(path, false);
    if (!folder.empty() && !Directory_Exists(folder) && !Directory_CreateRecursive(folder)) return;
    std::string temp = std::string(path) + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC); // a new file, never through a link
    if (fd < 0) return;
    r->sink = HttpSink::File;
    r->fd = fd;
    r->tempPath = temp;
    r->filePath = path;
}

// ---- builtins --------------------------------------------------------------------------

bool UrlIsHttp(const char* url)
{
    return url && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

// What every request builtin does first: the result -1, the live-wallpaper
// refusal, the url test. Answers the url, or null when no request is made.
const char* RequestUrl(RValue& result, const char* name, const RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (Sandbox_RefusedInWallpaper(name)) return nullptr;
    const char* url = Arg_GetString(args, 0);
    if (!UrlIsHttp(url)) return nullptr;
    s_httpUsed = true;
    return url;
}

void F_HttpGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* url = RequestUrl(result, "http_get", a.get());
    if (!url) return;
    RValue_AssignReal(&result, HTTP_Get(url, HttpResult_Text, nullptr, nullptr, s_connectTimeout));
}

void F_HttpGetFile(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* url = RequestUrl(result, "http_get_file", a.get());
    if (!url) return;
    char mapped[1024];
    char* path = nullptr; // refused by the sandbox: still downloads (to nowhere), "status" -1
    if (FileBridge_MapSaveFile(Arg_GetString(a.get(), 1), mapped, sizeof mapped)) {
        const size_t n = std::strlen(mapped) + 1;
        path = static_cast<char*>(MEM_ALLOC(n));
        if (path) std::memcpy(path, mapped, n);
    }
    auto* r = new HttpRecord(HttpKind::Get, url, HttpResult_File, FileCleanup, path, s_connectTimeout);
    StreamToFile(r, path);
    RValue_AssignReal(&result, Launch(r));
}

void F_HttpPostString(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* url = RequestUrl(result, "http_post_string", a.get());
    if (!url) return;
    RValue_AssignReal(&result,
                      HTTP_Post(url, Arg_GetString(a.get(), 1), HttpResult_Text, nullptr, nullptr, s_connectTimeout));
}

void F_HttpRequest(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    const char* url = RequestUrl(result, "http_request", a.get());
    if (!url) return;
    const std::string method = Arg_GetString(a.get(), 1);
    HttpHeaderText headers;
    const int32_t mapIndex = Arg_GetRefIndex(a.get(), 2, DS_TAG_MAP, true);
    if (!HttpHeaders_FromMap(mapIndex, headers)) {
        g_DebugConsole.Output("http_request: refused a header with a line break in its name or value\n");
        return;
    }
    if (!MethodIsToken(method.c_str())) {
        g_DebugConsole.Output("http_request: refused the method \"%s\"\n", method.c_str());
        return;
    }
    const RValue* bodyValue = a.get() + 3;
    const void* body = nullptr;
    int64_t length = 0;
    int32_t intoBuffer = -1;
    int32_t bufferIndex = -1;
    // A text body; otherwise a buffer reference, read by the typed reader (a
    // value of another kind raises its type error). An empty text sends none.
    IBuffer* buffer = nullptr;
    if (RValue_Kind(bodyValue) == RV_STRING) {
        if (Arg_GetString(bodyValue, 0)[0] != '\0') {
            body = Arg_GetString(bodyValue, 0);
            length = static_cast<int64_t>(std::strlen(static_cast<const char*>(body)));
        }
    } else {
        Arg_GetRefIndex(bodyValue, 0, REFKIND_BUFFER);
        buffer = FileBridge_Buffer(bodyValue, &bufferIndex);
    }
    if (buffer) {
        if (buffer->usedSize > 0) {
            body = buffer->data;
            length = buffer->usedSize;
            if (headers.contentLength >= 0 && headers.contentLength < length) length = headers.contentLength;
        } else {
            intoBuffer = bufferIndex;
        }
    }
    HttpRecord* r = MakeRequest(url, method.c_str(), headers.lines, body, length,
                                intoBuffer >= 0 ? HttpResult_Buffer : HttpResult_Text, nullptr, nullptr,
                                s_connectTimeout, headers.ownCookies);
    if (intoBuffer >= 0) {
        FileBridge_BufferUse(intoBuffer, 1);
        r->sink = HttpSink::Buffer;
        r->bufferIndex = intoBuffer;
        r->perFrame = BufferPerFrame;
    }
    RValue_AssignReal(&result, Launch(r));
}

// The four setting builtins are refused in a live wallpaper as the request
// builtins are.
void F_HttpSetConnectTimeout(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Sandbox_RefusedInWallpaper("http_set_connect_timeout")) return;
    ArgPad<1> a(argc, args);
    s_connectTimeout = std::clamp(Arg_GetInt32(a.get(), 0), 1, 600000);
}

void F_HttpGetConnectTimeout(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (Sandbox_RefusedInWallpaper("http_get_connect_timeout")) return;
    RValue_FreeIfRef(&result);
    RValue_InitInt32(&result, s_connectTimeout);
}

void F_HttpSetCrossOrigin(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Sandbox_RefusedInWallpaper("http_set_request_crossorigin");
}

void F_HttpGetCrossOrigin(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (Sandbox_RefusedInWallpaper("http_get_request_crossorigin")) return;
    RValue_SetString(&result, "");
}

} // namespace

int32_t HTTP_Get(const char* url, HttpCompletion completion, HttpCleanup cleanup, void* data, int32_t timeoutMs)
{
    return Launch(new HttpRecord(HttpKind::Get, url, completion, cleanup, data, timeoutMs));
}

int32_t HTTP_Post(const char* url, const char* body, HttpCompletion completion, HttpCleanup cleanup, void* data,
                  int32_t timeoutMs)
{
    auto* r = new HttpRecord(HttpKind::Post, url, completion, cleanup, data, timeoutMs);
    if (body) CopyBody(r, body, static_cast<int64_t>(std::strlen(body)));
    return Launch(r);
}

int32_t HTTP_Request(const char* url, const char* method, const std::vector<std::string>& headerLines,
                     const void* body, int64_t bodyLength, HttpCompletion completion, HttpCleanup cleanup, void* data,
                     int32_t timeoutMs, bool ownCookies)
{
    if (!MethodIsToken(method)) return -1;
    return Launch(
        MakeRequest(url, method, headerLines, body, bodyLength, completion, cleanup, data, timeoutMs, ownCookies));
}

std::string Http_WireUrl(const char* url)
{
    // An http URL naming port 443 is spoken to over TLS, as an https one.
    std::string wire = url ? url : "";
    CURLU* parts = curl_url();
    if (!parts) return wire;
    char* scheme = nullptr;
    char* port = nullptr;
    if (curl_url_set(parts, CURLUPART_URL, wire.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_PORT, &port, 0) == CURLUE_OK && std::strcmp(scheme, "http") == 0 &&
        std::strcmp(port, "443") == 0) {
        char* secure = nullptr;
        if (curl_url_set(parts, CURLUPART_SCHEME, "https", 0) == CURLUE_OK &&
            curl_url_get(parts, CURLUPART_URL, &secure, 0) == CURLUE_OK)
            wire = secure;
        curl_free(secure);
    }
    curl_free(scheme);
    curl_free(port);
    curl_url_cleanup(parts);
    return wire;
}

bool HTTP_SplitHeaderText(const char* text, std::vector<std::string>& lines)
{
    lines.clear();
    if (!text) return true;
    const std::string all = text;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find("\r\n", start);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(start, end - start);
        start = end + 2;
        if (line.empty()) continue;
        const size_t colon = line.find(": ");
        if (line.find_first_of("\r\n") != std::string::npos || colon == std::string::npos || colon == 0) return false;
        if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) continue;
        lines.push_back(line);
    }
    return true;
}

size_t Http_FrameCopiedBytes() { return s_frameCopied; }

namespace {

// A request whose worker ended, or that will have none: its failure line,
// and its record completed (a buffer result once its last bytes are in).
void EndLocked(HttpRecord* r)
{
    if (!r->error.empty() && s_httpUsed) g_DebugConsole.Output("HttpError:%s\n", r->error.c_str());
    if (r->sink == HttpSink::Buffer) r->workerEnded.store(true, std::memory_order_release);
    else StoreAtomic(r->status, HTTP_REQ_CONTEXT::kFinished);
}

} // namespace

void HttpThread_Upkeep()
{
    s_frameCopied = 0;
    std::lock_guard<std::mutex> table(s_tableLock);
    for (int32_t i = 0; i < s_workerCount;) {
        Worker& w = *s_workers[i];
        if (!w.done.load(std::memory_order_acquire)) {
            ++i;
            continue;
        }
        w.thread.join();
        HttpRecord* r = w.record;
        if (r->overLimit.load(std::memory_order_acquire))
            g_DebugConsole.Output("HTTP: the reply to %s passed the limit of %lld bytes and was stopped\n",
                                  r->url ? r->url : "", static_cast<long long>(r->limit));
        EndLocked(r);
        // The last entry takes this place and is looked at in the next frame.
        s_workers[i] = std::move(s_workers[--s_workerCount]);
        ++i;
    }
    // A request that has waited its whole overall time-out for a worker
    // (the workers held by slow servers) ends as one that ran out of it would.
    const auto now = std::chrono::steady_clock::now();
    for (auto it = s_waiting.begin(); it != s_waiting.end();) {
        HttpRecord* r = *it;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - r->waitingSince).count();
        if (r->overallMs <= 0 || waited < r->overallMs) {
            ++it;
            continue;
        }
        r->error = "Operation timed out after " + std::to_string(waited) + " milliseconds waiting for a worker\n";
        EndLocked(r);
        it = s_waiting.erase(it);
    }
    // The oldest first; one whose host has its share is passed by those to
    // other hosts, and keeps its place before later ones to its own.
    for (auto it = s_waiting.begin(); it != s_waiting.end() && s_workerCount < kHttpMaxWorkers;) {
        if (StartWorkerLocked(*it)) it = s_waiting.erase(it);
        else ++it;
    }
}

void HTTP_StopAll()
{
    std::lock_guard<std::mutex> table(s_tableLock);
    for (int32_t i = 0; i < s_workerCount; ++i) s_workers[i]->record->abort.store(true);
    for (int32_t i = 0; i < s_workerCount; ++i) {
        if (s_workers[i]->thread.joinable()) s_workers[i]->thread.join();
        StoreAtomic(s_workers[i]->record->status, HTTP_REQ_CONTEXT::kFinished);
        s_workers[i].reset();
    }
    s_workerCount = 0;
}

int32_t HTTP_RunningCount()
{
    std::lock_guard<std::mutex> table(s_tableLock);
    return s_workerCount;
}

int32_t HTTP_EndedCount()
{
    std::lock_guard<std::mutex> table(s_tableLock);
    int32_t ended = 0;
    for (int32_t i = 0; i < s_workerCount; ++i) ended += s_workers[i]->done.load(std::memory_order_acquire);
    return ended;
}

namespace {

// The HTTP event's map with a text result (the reply or the file's path); the
// result is released here.
int32_t DeliverTextResult(HTTP_REQ_CONTEXT* record, RValue result, bool ok, int32_t* asyncLoad)
{
    RValue url = TextValue(record->url);
    *asyncLoad = ResultMap({{"id", static_cast<double>(record->id)},
                            {"url", 0, &url},
                            {"result", 0, &result},
                            {"http_status", static_cast<double>(record->httpStatus)},
                            {"response_headers", static_cast<double>(record->responseHeaders)},
                            {"status", ok ? 0.0 : -1.0}});
    RValue_Free(&url);
    RValue_Free(&result);
    return 62;
}

} // namespace

int32_t HttpResult_Text(HTTP_REQ_CONTEXT* record, void*, int32_t* asyncLoad)
{
    const bool ok = Succeeded(record);
    // What passed the limit is dropped, not handed to the script.
    return DeliverTextResult(record, OverLimit(record) ? TextValue("") : TakePayloadText(record), ok, asyncLoad);
}

int32_t HttpResult_File(HTTP_REQ_CONTEXT* record, void* data, int32_t* asyncLoad)
{
    auto* r = static_cast<HttpRecord*>(record);
    bool written = Succeeded(record) && r->sink == HttpSink::File && r->fileWritten &&
                   std::rename(r->tempPath.c_str(), r->filePath.c_str()) == 0;
    if (written) r->tempPath.clear();
    return DeliverTextResult(record, TextValue(static_cast<const char*>(data)), written, asyncLoad);
}

int32_t HttpResult_Buffer(HTTP_REQ_CONTEXT* record, void*, int32_t* asyncLoad)
{
    auto* r = static_cast<HttpRecord*>(record);
    CopyPendingIntoBuffer(r); // what is left when the requests were stopped at once
    double position = 0;
    if (IBuffer* buffer = FileBridge_BufferAt(r->bufferIndex)) {
        buffer->Seek(0, r->bufferWritten > 0 ? static_cast<int32_t>(r->bufferStart + r->bufferWritten) : 0);
        position = buffer->position;
    }
    FileBridge_BufferUse(r->bufferIndex, -1);
    RValue url = TextValue(record->url);
    *asyncLoad = ResultMap({{"id", static_cast<double>(record->id)},
                            {"url", 0, &url},
                            {"result", position},
                            {"http_status", static_cast<double>(record->httpStatus)},
                            {"response_headers", static_cast<double>(record->responseHeaders)},
                            {"contentLength", static_cast<double>(record->payloadUsed)},
                            {"sizeDownloaded", static_cast<double>(record->payloadUsed)},
                            {"status", Succeeded(record) ? 0.0 : -1.0}});
    RValue_Free(&url);
    return 62;
}

int32_t Http_ConnectTimeout() { return s_connectTimeout; }
void Http_SwitchOnErrorMessages() { s_httpUsed = true; }
bool Http_ReplyArrived(const HTTP_REQ_CONTEXT* record) { return record && Succeeded(record); }

void Http_SetResponseLimit(int64_t bytes) { s_responseLimit = std::clamp<int64_t>(bytes, 1, kHttpMaxResponseLimit); }

void Http_SetTimeouts(int64_t overallMs, int64_t lowSpeedBytes, int64_t lowSpeedSeconds)
{
    s_overallTimeout = static_cast<int32_t>(std::clamp<int64_t>(overallMs, 0, 24LL * 3600 * 1000));
    s_lowSpeedBytes = static_cast<int32_t>(std::clamp<int64_t>(lowSpeedBytes, 0, INT32_MAX));
    s_lowSpeedSeconds = static_cast<int32_t>(std::clamp<int64_t>(lowSpeedSeconds, 1, 3600));
}

void HTTP_RegisterBuiltins()
{
    Code_Function_Add("http_get", F_HttpGet, 1);
    Code_Function_Add("http_get_file", F_HttpGetFile, 2);
    Code_Function_Add("http_post_string", F_HttpPostString, 2);
    Code_Function_Add("http_request", F_HttpRequest, 4);
    Code_Function_Add("http_set_connect_timeout", F_HttpSetConnectTimeout, 1);
    Code_Function_Add("http_get_connect_timeout", F_HttpGetConnectTimeout, 0);
    Code_Function_Add("http_set_request_crossorigin", F_HttpSetCrossOrigin, 1);
    Code_Function_Add("http_get_request_crossorigin", F_HttpGetCrossOrigin, 0);
}

void HTTP_Register()
{
    if (const std::optional<std::string> limit = Platform_GetEnv("HOLVANE_HTTP_LIMIT"))
        Http_SetResponseLimit(std::strtoll(limit->c_str(), nullptr, 10));
    int64_t overall = s_overallTimeout, lowBytes = s_lowSpeedBytes, lowSeconds = s_lowSpeedSeconds;
    if (const std::optional<std::string> timeout = Platform_GetEnv("HOLVANE_HTTP_TIMEOUT"))
        overall = std::strtoll(timeout->c_str(), nullptr, 10);
    if (const std::optional<std::string> low = Platform_GetEnv("HOLVANE_HTTP_LOW_SPEED")) {
        char* end = nullptr;
        lowBytes = std::strtoll(low->c_str(), &end, 10);
        if (end && *end == ',') lowSeconds = std::strtoll(end + 1, nullptr, 10);
    }
    Http_SetTimeouts(overall, lowBytes, lowSeconds);
    HttpService_Install(HttpService{.tick = &HttpThread_Upkeep});
}

// HTTP requests: each request is a record of the asynchronous request list
// that runs on a worker thread of its own (at most eight at a time to one
// host, 32 in all; the rest wait in order, a request whose host has its eight
// passed by those to other hosts) with one libcurl easy handle. Its body collects in the
// record's payload (a file download streams into a temporary file beside its
// destination, a buffer result into blocks the main thread copies into the
// buffer a bounded slice per frame) and its response headers in the record's
// header map. While the body downloads the delivery fires a progress event
// each frame, and when the thread has ended the record completes into the
// result map of event 62.
//
// Invariants:
// - TLS verification stays on; only http and https are requested, and
//   redirects are followed only to http and https.
// - A worker touches only its own record (status, payload, counters through
//   atomic access) and, under DsMutex, its header map; the main thread reads
//   the payload only after the upkeep has seen the worker end.
// - The payload grows as data arrives (by half when a block does not fit),
//   never to what the server announces. No reply brings more than the limit
//   fixed at its start: the worker stops reading there (at once when the
//   announced length is larger) and the request fails ("status" -1).
// - A text result is handed over as the string's own block; a buffer result
//   is copied into its buffer in the frame its thread is seen to end.
// - Every request ends within its time-outs, fixed at its start: connecting
//   (the connect time-out), the whole request (the overall time-out), and a
//   reply slower than the low-speed limit for its period; one slow host
//   holds at most eight workers, and a request that has waited its overall
//   time-out for a worker ends then without running.
// - "http_status" is 0 until a status line has been read.
// - Every request that was made delivers exactly one result event, whether
//   its thread ran, failed or could not start.
// - A record destroyed while its worker runs stops and joins the worker first.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

struct HTTP_REQ_CONTEXT;

using HttpCompletion = int32_t (*)(HTTP_REQ_CONTEXT* record, void* data, int32_t* asyncLoad);
using HttpCleanup = void (*)(HTTP_REQ_CONTEXT* record);

constexpr int32_t kHttpInitialPayload = 0x20000;
constexpr int32_t kHttpMaxThreads = 8;  // to one host (scheme, host and port)
constexpr int32_t kHttpMaxWorkers = 32; // to every host together
constexpr int32_t kHttpDefaultConnectTimeout = 60000;
// The whole request, connecting included, in milliseconds (0: none); and a
// reply slower than kHttpDefaultLowSpeedBytes a second over
// kHttpDefaultLowSpeedSeconds stops (0 bytes: no low-speed limit).
constexpr int32_t kHttpDefaultOverallTimeout = 600000;
constexpr int32_t kHttpDefaultLowSpeedBytes = 16;
constexpr int32_t kHttpDefaultLowSpeedSeconds = 60;
// What one reply may bring (its body, in memory, a file or a buffer); a reply
// past it stops with "status" -1 and a console line.
constexpr int64_t kHttpDefaultResponseLimit = 64LL << 20;
constexpr int64_t kHttpMaxResponseLimit = INT32_MAX - 1; // a text's and a payload's bound

// Starters (main thread or an extension's call): answer the record's id, or
// -1 when the method or a header line is refused (nothing is made then).
int32_t HTTP_Get(const char* url, HttpCompletion completion, HttpCleanup cleanup, void* data, int32_t timeoutMs);
int32_t HTTP_Post(const char* url, const char* body, HttpCompletion completion, HttpCleanup cleanup, void* data,
                  int32_t timeoutMs);
// body may be null (no body); a bodyLength below 0 takes it as a text up to
// its terminating zero. headerLines are "Name: value" texts already checked;
// ownCookies leaves the run's shared cookies out of the request (neither sent
// nor updated from the reply).
int32_t HTTP_Request(const char* url, const char* method, const std::vector<std::string>& headerLines,
                     const void* body, int64_t bodyLength, HttpCompletion completion, HttpCleanup cleanup, void* data,
                     int32_t timeoutMs, bool ownCookies = false);
// The URL as it goes out: an http URL naming port 443 becomes https.
std::string Http_WireUrl(const char* url);
// The header text form ("Name: value" lines ended by CR LF) that extensions
// pass; false when a line holds a stray CR or LF or no ": ". Content-Length
// lines are dropped.
bool HTTP_SplitHeaderText(const char* text, std::vector<std::string>& lines);

// Main thread, start of the asynchronous step: ended workers complete their
// records (status 7; a buffer result once its bytes are in) and waiting requests start.
void HttpThread_Upkeep();
// Stops and joins every worker (shut-down).
void HTTP_StopAll();
int32_t HTTP_RunningCount();
// Workers in the table whose request has ended (their records complete at the next upkeep).
int32_t HTTP_EndedCount();

// Result routines (event 62). The text result hands the payload over as the
// string without copying it; the file result renames the finished download
// into place; the buffer result finishes the per-frame copies.
int32_t HttpResult_Text(HTTP_REQ_CONTEXT* record, void* data, int32_t* asyncLoad);
int32_t HttpResult_File(HTTP_REQ_CONTEXT* record, void* data, int32_t* asyncLoad);
int32_t HttpResult_Buffer(HTTP_REQ_CONTEXT* record, void* data, int32_t* asyncLoad);

// The stored connect time-out in milliseconds.
int32_t Http_ConnectTimeout();
// Switches on the "HttpError:%s\n" lines of failed requests (what every
// http_ builtin and an image loaded from a URL do).
void Http_SwitchOnErrorMessages();
// Whether a finished request's reply arrived whole: its body ended normally
// and stayed within the reply limit (the payload then holds it).
bool Http_ReplyArrived(const HTTP_REQ_CONTEXT* record);
// The reply limit for requests started from now on (clamped to 1 ..
// kHttpMaxResponseLimit); the program reads HOLVANE_HTTP_LIMIT (bytes) at registration.
void Http_SetResponseLimit(int64_t bytes);
// The overall time-out (milliseconds, 0 none, at most 24 hours) and the
// low-speed limit (bytes a second, 0 none; over seconds, 1 .. 3600) for
// requests started from now on; the program reads HOLVANE_HTTP_TIMEOUT
// (milliseconds) and HOLVANE_HTTP_LOW_SPEED ("<bytes>,<seconds>") at registration.
void Http_SetTimeouts(int64_t overallMs, int64_t lowSpeedBytes, int64_t lowSpeedSeconds);
// The bytes of results the main thread copied since the frame's upkeep began.
size_t Http_FrameCopiedBytes();
// Registers the http_ builtins; HTTP_Register installs the HTTP service (the upkeep).
void HTTP_Register();
void HTTP_RegisterBuiltins();

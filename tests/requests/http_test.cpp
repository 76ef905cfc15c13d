// HTTP requests against the loopback server: the builtins' result maps and
// statuses, bodies without a length and of exactly the first payload size,
// repeated headers, progress events, refused redirects and headers, a server
// that lies about its length, the waiting queue behind eight workers, and
// hostile replies against the reply limit.
#include <time.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "builtins/ds_map.h"
#include "core/ibuffer.h"
#include "core/memory.h"
#include "files/buffer_table.h"
#include "platform/command_line.h"
#include "requests/http.h"
#include "requests/http_headers.h"
#include "builtins/call_by_name.h"
#include "requests_fixture.h"
#include "loopback_server.h"
#include "runner/async_events.h"

namespace {

// Each test calls the HTTP builtins by name, keeps the returned id, and runs frames until the
// fixture has recorded the event with that id; the checks then read that event's text and number
// maps. The replies come from a loopback server the fixture owns, where the path in the URL picks
// the behaviour. A call refused at once returns -1, while a request that starts and fails later
// delivers an event with status -1. Limits, time-outs and the wallpaper flag outlive a test, so a
// test that changes one has to put it back.
class HttpTest : public RequestsTest {
protected:
    // googletest builds a new fixture for each test, so a Release in one test does not open the
    // held replies of the next.
    LoopbackServer server;

    // Runs frames until the event for this id is there, then looks it up. When it never comes, the
    // expectation fails but the caller still gets a reference, to an empty event, so a later at()
    // on a missing key throws instead of reading through a null pointer.
    const SeenEvent& Await(int32_t id)
    {
        EXPECT_TRUE(DeliverUntil([&] { return EventFor(id) != nullptr; })) << "request " << id;
        // Static, because the function returns a reference to it that must outlive the call.
        static const SeenEvent none;
        const SeenEvent* e = EventFor(id);
        return e ? *e : none;
    }
};

TEST_F(HttpTest, GetAndPostDeliverTheResultMap)
{
    struct Case {
        const char* path;
        const char* expected;
    };
    // The three replies differ in how they arrive: a plain one, one whose end is not announced by
    // a length, and one reached through a redirect. All must give the same kind of event.
    const Case cases[] = {{"/text", "hello"}, {"/nolength", "streamed body"}, {"/redirect-ok", "hello"}};
    for (const Case& c : cases) {
        const auto id = static_cast<int32_t>(CallNumber("http_get", {Text(server.Url(c.path).c_str())}));
        ASSERT_GE(id, 0);
        const SeenEvent& e = Await(id);
        EXPECT_EQ(e.code, 62);
        EXPECT_EQ(e.text.at("result"), c.expected) << c.path;
        // For the redirect case this is still the URL the script asked for, not the one that
        // finally answered.
        EXPECT_EQ(e.text.at("url"), server.Url(c.path));
        EXPECT_EQ(e.number.at("http_status"), 200);
        // Status is 0 for a completed request, 1 for progress and -1 for failure; it is separate
        // from the server's own http_status.
        EXPECT_EQ(e.number.at("status"), 0);
        EXPECT_TRUE(e.number.count("response_headers"));
    }
    const auto id =
        static_cast<int32_t>(CallNumber("http_post_string", {Text(server.Url("/echo").c_str()), Text("a=1&b=2")}));
    const SeenEvent& e = Await(id);
    EXPECT_EQ(e.number.at("status"), 0);
    const std::string& echoed = e.text.at("result");
    // The echo path answers with the request as it was received, so the body is the raw request
    // text. Searching backwards from position 0 can match only at the start, which makes this a
    // prefix test.
    EXPECT_EQ(echoed.rfind("POST /echo HTTP/1.1", 0), 0u) << echoed;
    EXPECT_NE(echoed.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);
    EXPECT_NE(echoed.find("User-Agent: Holvane HTTP"), std::string::npos);
    // The body is the last thing in a request, so the final 7 characters must be the 7 of
    // "a=1&b=2".
    EXPECT_EQ(echoed.substr(echoed.size() - 7), "a=1&b=2");

    EXPECT_EQ(CallNumber("http_get", {Text("ftp://127.0.0.1/x")}), -1) << "only http and https";
    EXPECT_EQ(CallNumber("http_get", {Text("HTTP://127.0.0.1/x")}), -1) << "the scheme test is case-sensitive";
}

// The body is 0x20000 (131072) bytes and no length announces its end, so the receiver has to keep
// a full first payload and still notice that nothing follows. A slip at that boundary would lose
// or add bytes.
TEST_F(HttpTest, ABlockOfExactlyThePayloadSizeWithoutLengthKeepsEveryByte)
{
    const auto id = static_cast<int32_t>(CallNumber("http_get", {Text(server.Url("/block").c_str())}));
    const SeenEvent& e = Await(id);
    const std::string& body = e.text.at("result");
    ASSERT_EQ(body.size(), 0x20000u);
    // The body repeats the alphabet. The step of 4099 leaves 17 when divided by 26 and shares no
    // factor with it, so the 32 samples go through all the letters, and a shifted or repeated
    // stretch would show.
    for (size_t i = 0; i < body.size(); i += 4099) ASSERT_EQ(body[i], static_cast<char>('a' + i % 26)) << i;
    // The last sample above is at 31 * 4099 = 127069, so the final byte needs its own check:
    // 131071 % 26 is 5, the letter f.
    EXPECT_EQ(body.back(), static_cast<char>('a' + (0x20000 - 1) % 26));
}

TEST_F(HttpTest, RepeatedResponseHeadersKeepTheFirst)
{
    const auto id = static_cast<int32_t>(CallNumber("http_get", {Text(server.Url("/headers").c_str())}));
    const SeenEvent& e = Await(id);
    // Headers of the reply are read here under the prefix "response_headers." followed by the
    // header's name.
    EXPECT_EQ(e.text.at("response_headers.X-Rep"), "first");
    EXPECT_EQ(e.text.at("response_headers.X-One"), "1");
}

TEST_F(HttpTest, ASlowBodyFiresProgressEventsThenTheResult)
{
    const auto id = static_cast<int32_t>(CallNumber("http_get", {Text(server.Url("/slow").c_str())}));
    // Looks for the event that reports exactly the first 1000 bytes. Having sizeDownloaded but no
    // http_status tells a progress event from the final one, and these tests come before at("id")
    // so that events of other kinds are passed over without a throw.
    auto progress = [&] {
        for (const SeenEvent& e : seen)
            if (e.number.count("sizeDownloaded") && !e.number.count("http_status") && e.number.at("id") == id &&
                e.number.at("sizeDownloaded") == 1000)
                return &e;
        // The cast gives both return statements the same type, which a lambda without a declared
        // return type requires.
        return static_cast<const SeenEvent*>(nullptr);
    };
    // The server holds the second half until Release, so the download rests at 1000 of 2000 bytes
    // and the progress event can be awaited without a race against the end of the body.
    ASSERT_TRUE(DeliverUntil([&] { return progress() != nullptr; }));
    const SeenEvent* p = progress();
    EXPECT_EQ(p->number.at("status"), 1);
    EXPECT_EQ(p->number.at("contentLength"), 2000);
    EXPECT_EQ(p->text.at("url"), server.Url("/slow"));
    // One progress event per frame, however many records the frame delivers.
    const size_t before = seen.size();
    // Two unrelated records with code 75 give the next frame more than one thing to deliver. If
    // progress were sent once for each delivered record, the count below would exceed one.
    CreateAsyncEventContext(DS_MapBuild(0, nullptr), 75);
    CreateAsyncEventContext(DS_MapBuild(0, nullptr), 75);
    Async_Tick();
    size_t progressEvents = 0;
    // The comparison adds 0 or 1, and only events recorded since the snapshot are counted.
    for (size_t i = before; i < seen.size(); ++i) progressEvents += seen[i].code == 62;
    EXPECT_EQ(progressEvents, 1u);
    server.Release();
    // Progress events with this id are already recorded, so the wait depends on EventFor passing
    // over them and answering only with the final event.
    const SeenEvent& e = Await(id);
    EXPECT_EQ(e.text.at("result"), std::string(1000, 'x') + std::string(1000, 'y'));
}

TEST_F(HttpTest, RefusedRedirectAndFailuresDeliverOneEventWithStatusMinusOne)
{
    const auto redirect = static_cast<int32_t>(CallNumber("http_get", {Text(server.Url("/redirect-file").c_str())}));
    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails
    // quickly without leaving the machine.
    const auto closed = static_cast<int32_t>(CallNumber("http_get", {Text("http://127.0.0.1:1/nothing")}));
    const SeenEvent& r = Await(redirect);
    EXPECT_EQ(r.number.at("status"), -1) << "a redirect to file:// is never followed";
    EXPECT_EQ(r.text.at("result"), "");
    const SeenEvent& c = Await(closed);
    EXPECT_EQ(c.number.at("status"), -1);
    EXPECT_TRUE(ConsoleHas("HttpError:"));
    // A few more frames give a wrongly repeated event the chance to appear before the count.
    for (int i = 0; i < 5; ++i) Async_Tick();
    int count = 0;
    // The count() test comes first because at() would throw for an event that has no id.
    for (const SeenEvent& e : seen) count += e.number.count("id") && e.number.at("id") == closed;
    EXPECT_EQ(count, 1) << "delivered exactly once";
    EXPECT_EQ(Async_PendingCount(), 0);
}

// The server announces far more than it sends. The test shows both that the early end is a failure
// and that the announced length was not used to size an allocation.
TEST_F(HttpTest, AnAnnouncedLengthIsNeverAllocatedAhead)
{
    const MemoryManager::HeapTotals before = MemoryManager::GetHeapTotals();
    const auto id = static_cast<int32_t>(CallNumber("http_get", {Text(server.Url("/liar").c_str())}));
    const SeenEvent& e = Await(id);
    EXPECT_EQ(e.number.at("status"), -1) << "the body ended early";
    // Comparing the peak rather than the current total also catches a large block that was taken
    // and freed again before the event. The allowance is 64 MiB for everything the request needs.
    EXPECT_LT(MemoryManager::GetHeapTotals().peakBytes, before.peakBytes + (64u << 20));
}

TEST_F(HttpTest, RequestHeadersAreCheckedAndContentLengthIsDropped)
{
    // The false length of 999 must disappear while the other headers go through; the real body,
    // "payload", is 7 bytes.
    const DSMapTriple good[] = {{"X-Token", 0, "abc"}, {"Content-Length", 0, "999"}, {"cookie", 0, "a=b"}};
    const int32_t goodMap = DS_MapBuild(3, good);
    const auto id = static_cast<int32_t>(CallNumber(
        "http_request", {Text(server.Url("/echo").c_str()), Text("PUT"), Number(goodMap), Text("payload")}));
    ASSERT_GE(id, 0);
    const SeenEvent& e = Await(id);
    const std::string& echoed = e.text.at("result");
    EXPECT_EQ(echoed.rfind("PUT /echo HTTP/1.1", 0), 0u) << echoed;
    EXPECT_NE(echoed.find("X-Token: abc"), std::string::npos);
    EXPECT_NE(echoed.find("Content-Length: 7"), std::string::npos) << "libcurl's length, not the script's";
    // Not "999" alone: the server's port in the Host line may hold those digits.
    EXPECT_EQ(echoed.find("Content-Length: 999"), std::string::npos);
    EXPECT_EQ(echoed.substr(echoed.size() - 7), "payload");
    // The builtin leaves the map with its creator, so the test destroys it.
    DS_MapDestroy(goodMap);

    struct Bad {
        const char* key;
        const char* value;
    };
    // Written out unchanged, each pair would alter the header block: a value that starts a second
    // header, a name with a line break, a lone carriage return, and a colon that would move the
    // end of the name.
    const Bad bad[] = {{"X-A", "1\r\nX-Injected: 1"}, {"X-B\nX", "1"}, {"X-C", "a\rb"}, {"Bad:Name", "1"}};
    for (const Bad& b : bad) {
        const DSMapTriple triple[] = {{b.key, 0, b.value}};
        const int32_t map = DS_MapBuild(1, triple);
        // Read anew for each pair, so that the comparison shows this call left no request behind.
        const int32_t pending = Async_PendingCount();
        EXPECT_EQ(CallNumber("http_request", {Text(server.Url("/echo").c_str()), Text("GET"), Number(map), Text("")}),
                  -1)
            << b.key;
        EXPECT_EQ(Async_PendingCount(), pending) << "nothing is sent";
        DS_MapDestroy(map);
    }
    // Here the method carries a whole request line and the start of a header. With spaces and line
    // breaks let through, the script could write its own request in front of the real one.
    EXPECT_EQ(CallNumber("http_request", {Text(server.Url("/echo").c_str()), Text("GET /x HTTP/1.1\r\nA:"),
                                          Number(-1), Text("")}),
              -1)
        << "a method is one token";

    std::vector<std::string> lines;
    // The splitter works on text whose lines end in a carriage return and a line feed, and leaves
    // Content-Length out here too, so three lines come back as two.
    EXPECT_TRUE(HTTP_SplitHeaderText("A: 1\r\nContent-Length: 3\r\nB: 2\r\n", lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"A: 1", "B: 2"}));
    // A line feed without its carriage return makes the whole text fail instead of being taken as
    // a line end.
    EXPECT_FALSE(HTTP_SplitHeaderText("A: 1\nX: 2\r\n", lines));
}

TEST_F(HttpTest, BuffersAreSentAsBodiesAndFilledWithResults)
{
    // A buffer with bytes is the body.
    const int32_t body = CreateBuffer(16, BUFFER_GROW, 1);
    ASSERT_GE(body, 0);
    // The 13 bytes written are what makes this buffer a body: a buffer reference with used bytes
    // is sent, one without any receives the reply.
    ASSERT_GE(Buffer_WriteBlockByIndex(body, "from a buffer", 13), 0);
    RValue bodyRef{};
    Buffer_MakeRef(&bodyRef, body);
    const auto sent = static_cast<int32_t>(
        CallNumber("http_request", {Text(server.Url("/echo").c_str()), Text("PUT"), Number(-1), bodyRef}));
    ASSERT_GE(sent, 0);
    const std::string& echoed = Await(sent).text.at("result");
    EXPECT_EQ(echoed.substr(echoed.size() - 13), "from a buffer") << echoed;

    // An empty buffer receives the result and is held while the request runs.
    const int32_t into = CreateBuffer(4, BUFFER_GROW, 1);
    ASSERT_GE(into, 0);
    RValue intoRef{};
    Buffer_MakeRef(&intoRef, into);
    const auto got = static_cast<int32_t>(
        CallNumber("http_request", {Text(server.Url("/text").c_str()), Text("GET"), Number(-1), intoRef}));
    ASSERT_GE(got, 0);
    // Read before any frame has run. The hold is let go at delivery, and delivery happens in a
    // frame, so the count must still be 1 even if the worker is already done.
    EXPECT_EQ(GetIBuffer(into)->userCount, 1);
    const SeenEvent& e = Await(got);
    EXPECT_EQ(e.number.at("result"), 5) << "the buffer's position after the body";
    // Looked up after delivery because the buffer was made with 4 bytes and the reply has 5, so it
    // had to grow and its data may have moved.
    IBuffer* b = GetIBuffer(into);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->data), 5), "hello");
    EXPECT_EQ(b->userCount, 0) << "let go at delivery";
    // A count that something else already lowered is not taken below zero.
    b->usedSize = 0; // empty again: it receives the next result
    const auto again = static_cast<int32_t>(
        CallNumber("http_request", {Text(server.Url("/text").c_str()), Text("GET"), Number(-1), intoRef}));
    b->Seek(0, 0);
    // The second request has taken its hold by now. Setting the count to zero means delivery finds
    // nothing to let go, and it must then print a line and leave the count at 0 instead of -1.
    b->userCount = 0;
    Await(again);
    EXPECT_EQ(b->userCount, 0);
    EXPECT_TRUE(ConsoleHas("Decrementing buffer ref count to less than zero\n"));
    FreeBuffer(body);
    FreeBuffer(into);
}

TEST_F(HttpTest, FileDownloadsLandInTheSaveArea)
{
    const auto id = static_cast<int32_t>(
        CallNumber("http_get_file", {Text(server.Url("/text").c_str()), Text("downloads/got.txt")}));
    const SeenEvent& e = Await(id);
    EXPECT_EQ(e.number.at("status"), 0);
    // For a download the result is the full path of the file written, not the body.
    EXPECT_EQ(e.text.at("result"), saveArea + "downloads/got.txt");
    FILE* f = std::fopen((saveArea + "downloads/got.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char text[16] = {};
    // Asking for 16 bytes and getting 5 also shows that nothing follows the text. The array starts
    // as zeros, so what was read is terminated for the string comparison below.
    EXPECT_EQ(std::fread(text, 1, sizeof text, f), 5u);
    std::fclose(f);
    EXPECT_STREQ(text, "hello");

    const auto refused = static_cast<int32_t>(
        CallNumber("http_get_file", {Text(server.Url("/text").c_str()), Text("../outside.txt")}));
    const SeenEvent& r = Await(refused);
    EXPECT_EQ(r.number.at("status"), -1) << "the sandbox refuses the name: downloaded, not written";
}

// The slow path does not finish before Release, so none of the first eight can end and free a
// worker while the counts are read.
TEST_F(HttpTest, NineRequestsStartEightWorkersAndTheNinthWaits)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < 9; ++i) ids.push_back(static_cast<int32_t>(CallNumber("http_get", {Text(server.Url("/slow").c_str())})));
    EXPECT_EQ(HTTP_RunningCount(), kHttpMaxThreads);
    const HTTP_REQ_CONTEXT* ninth = Async_FindById(ids.back());
    ASSERT_NE(ninth, nullptr);
    EXPECT_EQ(ninth->status, HTTP_REQ_CONTEXT::kWaitingGet);
    // One release is enough for all nine: the gate stays open, so the ninth, which starts only
    // after a worker is free, is not held again.
    server.Release();
    EXPECT_TRUE(DeliverUntil([&] {
        for (int32_t id : ids)
            if (!EventFor(id)) return false;
        return true;
    }));
    for (int32_t id : ids) EXPECT_EQ(EventFor(id)->number.at("status"), 0);
    EXPECT_EQ(ids.back(), ids.front() + 8) << "consecutive ids";
}

// A server that sends a byte every 100 ms, in the reply's head or in its
// body, to nine requests: eight hold its host's workers and the ninth waits,
// but a request to another host starts at once and completes; every
// trickling request ends at the low-speed limit with "status" -1, the one
// that waited once a worker is free. (The limit is lowered for the test and
// restored; the server stops trickling after 30 s, so nothing waits longer.)
TEST_F(HttpTest, TricklingServersEndAtTheirTimeOutsAndStarveNoOtherHost)
{
    // One byte every 100 ms is about 10 bytes a second, below the 100 asked for, so a request ends
    // after about one second, long before the overall limit of 20000 ms.
    Http_SetTimeouts(20000, 100, 1);
    struct Restore {
        ~Restore()
        {
            Http_SetTimeouts(kHttpDefaultOverallTimeout, kHttpDefaultLowSpeedBytes, kHttpDefaultLowSpeedSeconds);
        }
    } restore;
    // A second server of the same class counts as another host, although both are on the loopback
    // address.
    LoopbackServer healthy;
    std::vector<int32_t> trickling;
    // Even numbers trickle in the head and odd ones in the body, so the first eight are split four
    // and four and the ninth trickles in its head.
    for (int i = 0; i < 9; ++i)
        trickling.push_back(static_cast<int32_t>(
            CallNumber("http_get", {Text(server.Url(i % 2 ? "/trickle-body" : "/trickle-head").c_str())})));
    const HTTP_REQ_CONTEXT* waiting = Async_FindById(trickling.back());
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->status, HTTP_REQ_CONTEXT::kWaitingGet) << "one host holds at most eight workers";
    const int32_t other = static_cast<int32_t>(CallNumber("http_get", {Text(healthy.Url("/text").c_str())}));
    // Eight workers for the first host and one for the second make nine, while the ninth trickling
    // request is still waiting.
    EXPECT_EQ(HTTP_RunningCount(), kHttpMaxThreads + 1) << "another host's request starts at once";
    const SeenEvent& done = Await(other);
    EXPECT_EQ(done.number.at("status"), 0);
    EXPECT_EQ(done.text.at("result"), "hello");
    EXPECT_TRUE(DeliverUntil([&] {
        for (int32_t id : trickling)
            if (!EventFor(id)) return false;
        return true;
    }));
    for (int32_t id : trickling) {
        ASSERT_NE(EventFor(id), nullptr) << id;
        EXPECT_EQ(EventFor(id)->number.at("status"), -1) << id;
    }
    // Status -1 alone would not tell which limit ended the request. This is libcurl's wording for
    // a transfer under the low-speed limit, so the overall time-out was not the cause.
    EXPECT_TRUE(ConsoleHas("Operation too slow")) << console;
}

// Eight requests hold a trickling host's workers until their low-speed limit
// (five seconds here); a ninth, whose overall time-out is one second, ends
// at that time-out while it still waits, and never runs.
TEST_F(HttpTest, ARequestWaitingForAWorkerEndsAtItsTimeOut)
{
    // Declared before the first change, so the defaults come back even when an ASSERT leaves the
    // test early.
    struct Restore {
        ~Restore()
        {
            Http_SetTimeouts(kHttpDefaultOverallTimeout, kHttpDefaultLowSpeedBytes, kHttpDefaultLowSpeedSeconds);
        }
    } restore;
    Http_SetTimeouts(60000, 100, 5);
    std::vector<int32_t> running;
    for (int i = 0; i < kHttpMaxThreads; ++i)
        running.push_back(static_cast<int32_t>(CallNumber("http_get", {Text(server.Url("/trickle-body").c_str())})));
    // Only the ninth request is meant to have the short limit. This works because a request keeps
    // the time-outs that were in force when it was started; the eight before it still have 60000
    // ms.
    Http_SetTimeouts(1000, 100, 5);
    const int32_t waiting = static_cast<int32_t>(CallNumber("http_get", {Text(server.Url("/trickle-body").c_str())}));
    ASSERT_NE(Async_FindById(waiting), nullptr);
    EXPECT_EQ(Async_FindById(waiting)->status, HTTP_REQ_CONTEXT::kWaitingGet);
    ASSERT_TRUE(DeliverUntil([&] { return EventFor(waiting) != nullptr; }));
    EXPECT_EQ(EventFor(waiting)->number.at("status"), -1);
    EXPECT_TRUE(ConsoleHas("milliseconds waiting for a worker")) << console;
    // The ninth ends after about one second and the eight after about five, which leaves a wide
    // gap for this check. It shows that the ninth did not end because a worker came free.
    for (int32_t id : running) EXPECT_EQ(EventFor(id), nullptr) << "the eight still hold the workers";
    EXPECT_TRUE(DeliverUntil([&] {
        for (int32_t id : running)
            if (!EventFor(id)) return false;
        return true;
    }));
    for (int32_t id : running) EXPECT_EQ(EventFor(id)->number.at("status"), -1) << id;
}

// Endless, huge and closed replies beside good ones of exactly the limit, as
// text, file and buffer results: each delivers one event; what passes the
// limit fails with a console line and leaves nothing behind; a reply without
// a status line has "http_status" 0; memory stays near the limit and no frame
// copies a whole reply (a loose bound on each frame's step in the main thread's own time, not a
// benchmark).
TEST_F(HttpTest, HostileRepliesStopAtTheLimitWithoutLongFrames)
{
    // 2 << 20 is 2097152, the number expected in the console line below.
    constexpr int64_t kLimit = 2 << 20;
    Http_SetResponseLimit(kLimit);
    struct Restore {
        ~Restore() { Http_SetResponseLimit(kHttpDefaultResponseLimit); }
    } restore;
    // This path answers with exactly as many letters z as it names, which puts the reply on the
    // limit: it must still be accepted, since only what goes past the limit fails.
    const std::string big = server.Url(("/big/" + std::to_string(kLimit)).c_str());
    const int32_t into = CreateBuffer(16, BUFFER_GROW, 1);
    const int32_t intoCapped = CreateBuffer(16, BUFFER_GROW, 1);
    RValue intoRef{}, cappedRef{};
    Buffer_MakeRef(&intoRef, into);
    Buffer_MakeRef(&cappedRef, intoCapped);
    // Taken after the buffers exist and before any request starts, so the difference belongs to
    // the replies.
    const MemoryManager::HeapTotals before = MemoryManager::GetHeapTotals();
    auto get = [&](const char* path) {
        return static_cast<int32_t>(CallNumber("http_get", {Text(server.Url(path).c_str())}));
    };
    auto request = [&](const std::string& url, const RValue& buffer) {
        return static_cast<int32_t>(
            CallNumber("http_request", {Text(url.c_str()), Text("GET"), Number(-1), buffer}));
    };
    auto file = [&](const std::string& url, const char* name) {
        return static_cast<int32_t>(CallNumber("http_get_file", {Text(url.c_str()), Text(name)}));
    };
    struct Case {
        const char* what;
        int32_t id;
        double status, httpStatus;
    };
    // The requests start while this table is being built, in the order written, because a braced
    // list is evaluated from left to right. The checks below use entries 0, 4 and 8 by position,
    // so a new case in the middle would shift them.
    const Case cases[] = {
        {"endless text", get("/endless"), -1, 200},
        {"huge text", get("/huge"), -1, 200},
        {"closed", get("/close"), -1, 0},
        {"normal", get("/text"), 0, 200},
        {"text of the limit", static_cast<int32_t>(CallNumber("http_get", {Text(big.c_str())})), 0, 200},
        {"endless file", file(server.Url("/endless"), "dl/endless.bin"), -1, 200},
        {"file of the limit", file(big, "dl/big.bin"), 0, 200},
        {"endless buffer", request(server.Url("/endless"), cappedRef), -1, 200},
        {"buffer of the limit", request(big, intoRef), 0, 200},
    };
    size_t mostCopied = 0;
    auto allDelivered = [&] {
        for (const Case& c : cases)
            if (!EventFor(c.id)) return false;
        return true;
    };
    // The loop is written out instead of using DeliverUntil because the copied byte count has to
    // be read after each frame. 3000 frames with 5 ms of sleep allow at least 15 seconds before it
    // gives up.
    for (int frame = 0; frame < 3000 && !allDelivered(); ++frame) {
        Async_Tick();
        mostCopied = std::max(mostCopied, Http_FrameCopiedBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int i = 0; i < 5; ++i) Async_Tick();
    ASSERT_TRUE(allDelivered());
    EXPECT_GT(mostCopied, 0u) << "the buffer results were copied by the frames";
    // Eight times the limit is 16 MiB, shared by all nine replies, so an endless or huge reply
    // gathered without a stop would go past it.
    EXPECT_LT(MemoryManager::GetHeapTotals().peakBytes, before.peakBytes + 8 * kLimit);
    for (const Case& c : cases) {
        const SeenEvent& e = *EventFor(c.id);
        EXPECT_EQ(e.number.at("status"), c.status) << c.what;
        EXPECT_EQ(e.number.at("http_status"), c.httpStatus) << c.what;
        int events = 0;
        // Only events with an http_status are counted, because a long reply may also have sent
        // progress events with the same id.
        for (const SeenEvent& s : seen) events += s.number.count("http_status") && s.number.at("id") == c.id;
        EXPECT_EQ(events, 1) << c.what;
    }
    EXPECT_EQ(EventFor(cases[0].id)->text.at("result"), "") << "what passed the limit is dropped";
    EXPECT_EQ(EventFor(cases[4].id)->text.at("result"), std::string(kLimit, 'z'));
    EXPECT_TRUE(ConsoleHas("passed the limit of 2097152 bytes")) << console;
    EXPECT_EQ(EventFor(cases[8].id)->number.at("result"), kLimit) << "the buffer's position";
    // Fetched only now: the buffer was made with 16 bytes and has grown to hold the whole reply.
    const IBuffer* b = GetIBuffer(into);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->usedSize, kLimit);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->data), kLimit), std::string(kLimit, 'z'));
    EXPECT_EQ(b->userCount, 0);
    EXPECT_EQ(std::filesystem::file_size(saveArea + "dl/big.bin"), static_cast<uintmax_t>(kLimit));
    int filesLeft = 0;
    // Anything other than the good download counts, under whatever name, so a partial or temporary
    // file would be noticed as well as endless.bin itself.
    for (const auto& entry : std::filesystem::directory_iterator(saveArea + "dl")) filesLeft += entry.path() != saveArea + "dl/big.bin";
    EXPECT_EQ(filesLeft, 0) << "the stopped download leaves no file";
    EXPECT_EQ(Async_PendingCount(), 0);
    FreeBuffer(into);
    FreeBuffer(intoCapped);
}

TEST_F(HttpTest, ConnectTimeoutIsClamped)
{
    // Values are kept between 1 and 600000: 0 is raised to 1, 700000 is lowered to 600000, and
    // 2500 stays as it is.
    const struct {
        double set, stored;
    } cases[] = {{0, 1}, {700000, 600000}, {2500, 2500}};
    for (const auto& c : cases) {
        CallNumber("http_set_connect_timeout", {Number(c.set)});
        EXPECT_EQ(CallNumber("http_get_connect_timeout", {}), c.stored);
    }
    // The setting outlives the test, so the default is put back for those that follow.
    CallNumber("http_set_connect_timeout", {Number(kHttpDefaultConnectTimeout)});
    // The comparisons above look at the number only; the kind of value has to be read from the
    // call's outcome.
    EXPECT_EQ(callbyname::Call("http_get_connect_timeout", {}).kind, RV_INT32) << "a 32-bit integer value";
}

// In a live wallpaper every one of the eight builtins is refused with its name;
// a body that is neither text nor a buffer reference is a type error.
TEST_F(HttpTest, WallpaperRefusalsAndBodyTypes)
{
    const char* const names[] = {"http_get", "http_get_file", "http_post_string", "http_request",
                                 "http_set_connect_timeout", "http_get_connect_timeout",
                                 "http_set_request_crossorigin", "http_get_request_crossorigin"};
    // Nothing between here and the reset can leave the test early, since EXPECT goes on after a
    // failure; an ASSERT in the loop could leave the flag set for later tests.
    g_CommandLine.wallpaper = true;
    for (const char* name : names) {
        // All the builtins get the same four arguments, more than some of them use, and the exact
        // message must still be the refusal.
        const callbyname::Outcome out =
            callbyname::Call(name, {callbyname::Str("http://127.0.0.1/"), callbyname::Str("x"), callbyname::Num(-1),
                                    callbyname::Str("")});
        EXPECT_EQ(out.error, std::string("Error :: ") + name + " invalid in a Live Wallpaper\n");
    }
    g_CommandLine.wallpaper = false;
    const std::string url = server.Url("/echo");
    const callbyname::Outcome wrong = callbyname::Call(
        "http_request", {callbyname::Str(url.c_str()), callbyname::Str("POST"), callbyname::Num(-1), callbyname::Value()});
    EXPECT_NE(wrong.error, "") << "undefined is no body";
    EXPECT_GE(callbyname::Call("http_request", {callbyname::Str(url.c_str()), callbyname::Str("GET"), callbyname::Num(-1),
                                                callbyname::Str("")})
                  .num,
              0)
        << "an empty text sends no body";
    // The last request was accepted and is still running, so frames go on until nothing is
    // pending. Its result is not checked.
    DeliverUntil([] { return Async_PendingCount() == 0; });
}

// What goes on the wire besides the script's own headers: a GET asks for no
// particular types, other methods accept any; a general request's body goes
// with the script's Content-Type or none.
TEST_F(HttpTest, AcceptAndContentTypeFollowTheKindOfRequest)
{
    const DSMapTriple acceptText[] = {{"Accept", 0, "text/plain"}};
    const DSMapTriple json[] = {{"Content-Type", 0, "application/json"}};
    const int32_t acceptMap = DS_MapBuild(1, acceptText);
    const int32_t jsonMap = DS_MapBuild(1, json);
    const std::string echo = server.Url("/echo");
    auto request = [&](const char* method, int32_t map, const char* body) {
        return static_cast<int32_t>(
            CallNumber("http_request", {Text(echo.c_str()), Text(method), Number(map), Text(body)}));
    };
    struct Case {
        const char* what;
        int32_t id;
        const char* present;
        const char* absent;
    };
    // All nine requests start here and are awaited below. A null in either column means that side
    // is not checked. Left to itself, libcurl adds an Accept of any type and gives a posted body
    // the form type, so the absent column covers headers that must be actively held back.
    const Case cases[] = {
        {"http_get", static_cast<int32_t>(CallNumber("http_get", {Text(echo.c_str())})), nullptr, "Accept:"},
        {"http_get_file", static_cast<int32_t>(CallNumber("http_get_file", {Text(echo.c_str()), Text("echo.txt")})),
         nullptr, "Accept:"},
        {"GET request", request("GET", -1, ""), nullptr, "Accept:"},
        {"GET with its own Accept", request("GET", acceptMap, ""), "Accept: text/plain", "*/*"},
        {"post string", static_cast<int32_t>(CallNumber("http_post_string", {Text(echo.c_str()), Text("a=1")})),
         "Accept: */*", nullptr},
        {"DELETE", request("DELETE", -1, ""), "Accept: */*", nullptr},
        {"PUT with a body", request("PUT", -1, "payload"), "Accept: */*", "Content-Type:"},
        {"POST with a body", request("POST", -1, "a=1"), nullptr, "Content-Type:"},
        {"PUT with its own type", request("PUT", jsonMap, "{}"), "Content-Type: application/json",
         "x-www-form-urlencoded"},
    };
    for (const Case& c : cases) {
        ASSERT_GE(c.id, 0) << c.what;
        const SeenEvent& e = Await(c.id);
        ASSERT_EQ(e.number.at("status"), 0) << c.what;
        std::string echoed = e.text.at("result");
        // A download's result is its path, so the echoed request has to be read back from the
        // file. The names are compared by content because they are plain C strings.
        if (std::strcmp(c.what, "http_get_file") == 0) {
            FILE* f = std::fopen((saveArea + "echo.txt").c_str(), "rb");
            ASSERT_NE(f, nullptr);
            char text[4096] = {};
            echoed.assign(text, std::fread(text, 1, sizeof text - 1, f));
            std::fclose(f);
        }
        if (c.present) {
            EXPECT_NE(echoed.find(c.present), std::string::npos) << c.what << "\n" << echoed;
        }
        if (c.absent) {
            EXPECT_EQ(echoed.find(c.absent), std::string::npos) << c.what << "\n" << echoed;
        }
    }
    // The maps are kept until every request that was given one has delivered its event.
    DS_MapDestroy(acceptMap);
    DS_MapDestroy(jsonMap);
}

// Cookies a reply sets go with later requests to that site, unless the
// script sends a Cookie of its own (any letter case): then it alone goes.
TEST_F(HttpTest, RepliesSetCookiesUnlessTheScriptSendsItsOwn)
{
    // The first request must be complete before the next one starts, since the cookie is known
    // only once the reply has been read.
    ASSERT_EQ(Await(static_cast<int32_t>(CallNumber("http_get", {Text(server.Url("/set-cookie").c_str())})))
                  .number.at("status"),
              0);
    const std::string& later = Await(static_cast<int32_t>(CallNumber("http_get", {Text(server.Url("/echo").c_str())})))
                                   .text.at("result");
    EXPECT_NE(later.find("Cookie: session=abc"), std::string::npos) << later;

    const DSMapTriple own[] = {{"COOKIE", 0, "mine=1"}};
    const int32_t map = DS_MapBuild(1, own);
    const std::string& mine = Await(static_cast<int32_t>(CallNumber(
                                        "http_request", {Text(server.Url("/echo").c_str()), Text("GET"), Number(map), Text("")})))
                                  .text.at("result");
    // The header goes out with the letter case the script used, although it was recognised as
    // Cookie regardless of case.
    EXPECT_NE(mine.find("COOKIE: mine=1"), std::string::npos) << mine;
    // The stored cookie is left out entirely, not joined to the script's own.
    EXPECT_EQ(mine.find("session=abc"), std::string::npos) << mine;
    DS_MapDestroy(map);
}

// Only the mapping from the script's URL to the one used on the wire is tested, so nothing is
// sent. An http URL changes to https when its port is exactly 443; 8443, which merely ends in
// those digits, and a URL without a port stay as they are.
TEST_F(HttpTest, AnHttpUrlOnPort443IsSpokenToOverTls)
{
    const struct {
        const char* url;
        const char* wire;
    } cases[] = {
        {"http://example.test:443/a?b=1", "https://example.test:443/a?b=1"},
        {"http://example.test/a", "http://example.test/a"},
        {"http://example.test:8443/a", "http://example.test:8443/a"},
        {"https://example.test:8443/a", "https://example.test:8443/a"},
    };
    for (const auto& c : cases) EXPECT_EQ(Http_WireUrl(c.url), c.wire) << c.url;
}

TEST_F(HttpTest, AGeneralRequestWithANegativeBodyLengthSendsItsText)
{
    // Calls the function beneath the builtin directly. A length of -1 means the text ends at its
    // first zero byte, so of this literal only the 9 characters of "text body" go out.
    const int32_t id = HTTP_Request(server.Url("/echo").c_str(), "PUT", {}, "text body\0unsent", -1, HttpResult_Text,
                                    nullptr, nullptr, Http_ConnectTimeout());
    ASSERT_GE(id, 0);
    const std::string& echoed = Await(id).text.at("result");
    EXPECT_EQ(echoed.substr(echoed.size() - 9), "text body") << echoed;
    EXPECT_EQ(echoed.find("unsent"), std::string::npos) << echoed;
}

// The error line names the step that failed: reaching the server and sending,
// reading the body, or a URL that cannot be read.
TEST_F(HttpTest, FailuresNameTheirStep)
{
    struct Case {
        std::string url;
        const char* line;
    };
    // A refused connection and one closed before any reply share the sending step. A body cut
    // short has got past it and fails in reading, and an address with an unclosed bracket fails
    // before anything is contacted.
    const Case cases[] = {
        {"http://127.0.0.1:1/nothing", "HttpError:HttpSendRequest: "},
        {server.Url("/close"), "HttpError:HttpSendRequest: "},
        {server.Url("/cut"), "HttpError:InternetReadFile: "},
        {"http://[::1/x", "HttpError:InternetConnect: "},
    };
    for (const Case& c : cases) {
        // Without clearing, a line from an earlier case could satisfy the check for this one.
        console.clear();
        const SeenEvent& e = Await(static_cast<int32_t>(CallNumber("http_get", {Text(c.url.c_str())})));
        EXPECT_EQ(e.number.at("status"), -1) << c.url;
        EXPECT_TRUE(ConsoleHas(c.line)) << c.url << "\n" << console;
    }
    // The console now holds only the output of the last case, so this second line belongs to the
    // unreadable URL.
    EXPECT_TRUE(ConsoleHas("InternetCanonicalizeUrl: ")) << console;
}

// Two requests that end before the same upkeep: the first completes, and the
// one moved into its place in the table completes in the next frame.
TEST_F(HttpTest, TheEntryMovedIntoAnEndedOnesPlaceCompletesNextFrame)
{
    const auto first = static_cast<int32_t>(CallNumber("http_get", {Text(server.Url("/text").c_str())}));
    const auto second = static_cast<int32_t>(CallNumber("http_get", {Text(server.Url("/text").c_str())}));
    // Waits without running a frame, because a frame would complete the first request as soon as
    // it ended and the two would never be finished together. It gives up after 10000 sleeps of 1
    // ms.
    for (int i = 0; i < 10000 && HTTP_EndedCount() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(HTTP_EndedCount(), 2);
    // Completing the first entry removes it and moves the second into its place. The pass has
    // already dealt with that place, so the moved entry is reached only by the next frame.
    Async_Tick();
    EXPECT_NE(EventFor(first), nullptr);
    EXPECT_EQ(EventFor(second), nullptr);
    Async_Tick();
    EXPECT_NE(EventFor(second), nullptr);
}

TEST_F(HttpTest, AMissingResponseHeaderMapIsReported)
{
    // The server holds this reply until Release, which gives the test time to alter the record
    // before the result is delivered.
    const auto id = static_cast<int32_t>(CallNumber("http_get", {Text(server.Url("/held").c_str())}));
    HTTP_REQ_CONTEXT* record = Async_FindById(id);
    ASSERT_NE(record, nullptr);
    DS_MapDestroy(record->responseHeaders);
    // Set to -1 so that the record does not go on naming a map that has been destroyed.
    record->responseHeaders = -1;
    server.Release();
    const SeenEvent& e = Await(id);
    // Losing the header map costs only the headers: the body still arrives, and the problem shows
    // as a console line.
    EXPECT_EQ(e.text.at("result"), "hello");
    EXPECT_TRUE(ConsoleHas("Unable to find ResponseHeaders map\n")) << console;
}

} // namespace

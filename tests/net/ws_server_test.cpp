// The WebSocket server over loopback, with the test as the browser: the
// upgrade, messages in frames, ping and pong, close, the handshake inside
// WebSocket messages, and the requests that are dropped.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <string>

#include "net/net_fixture.h"
#include "net/net_server.h"
#include "net/net_socket.h"
#include "net/socket_table.h"
#include "net/wire.h"
#include "platform/clock.h"

namespace {

// RFC 6455's sample key. The first test compares the reply with the accept value that belongs to
// this key, so changing one means changing the other.
const char kKey[] = "dGhlIHNhbXBsZSBub25jZQ==";

std::string Upgrade()
{
    // Connection holds a list, keep-alive and then Upgrade, so each test that upgrades also needs
    // the server to find Upgrade as one item among others.
    return std::string("GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
                       "Sec-WebSocket-Key: ") +
           kKey + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

class NetWs : public NetTest {
protected:
    int MakeServer(bool raw)
    {
        const int s = static_cast<int>(
            CallNumber(raw ? "network_create_server_raw" : "network_create_server", {Num(6), Num(0), Num(4)}));
        EXPECT_GE(s, 0);
        return s;
    }
    // Tests don't choose a port; they connect to the one the server's slot holds once it is made.
    int PortOf(int server) { return Net_SlotServer(server)->port; }
    // A browser through the upgrade and the handshake of a framed server.
    void Handshake(RawPeer& browser, int server)
    {
        ASSERT_TRUE(browser.ConnectTcp(PortOf(server)));
        browser.SendAll(Upgrade());
        std::string got = ReadAtLeast(browser, 1);
        // The greeting may come with the reply headers or after them, so both are waited for: 24
        // is the 4 bytes of the blank line, a 2-byte frame header and the 18-byte greeting. Left
        // unread, the greeting would be taken for the acceptance below.
        while (got.find("\r\n\r\n") == std::string::npos || got.size() < got.find("\r\n\r\n") + 24)
            got += browser.Read(10);
        std::string answer(16, '\0');
        Net_WriteAnswer(reinterpret_cast<uint8_t*>(answer.data()));
        browser.SendAll(WsClientFrame(2, answer));
        // 2 bytes of frame header and 12 of acceptance, thrown away so that the caller's next read
        // starts after the handshake.
        ReadAtLeast(browser, 14);
        // The count runs over everything in events, so a test that shakes hands a second time has
        // to clear events first; otherwise it reaches 2 and this condition fails.
        ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; }));
    }
    // Counts over the whole console since it was last cleared, so the result adds up from burst to
    // burst. The summary line is worded differently and is not counted.
    size_t Warnings() const
    {
        size_t n = 0;
        for (size_t at = console.find("WARNING: Discarding malformed data"); at != std::string::npos;
             at = console.find("WARNING: Discarding malformed data", at + 1))
            ++n;
        return n;
    }
    // Reads until at least n bytes came.
    std::string ReadAtLeast(RawPeer& peer, size_t n)
    {
        std::string got;
        // The result is not looked at: when the bytes don't come, the short string goes back and
        // the caller's comparison fails. More than n bytes may come back too, as the last read is
        // appended whole.
        FramesUntil([&] { return (got += peer.Read(1)).size() >= n; });
        return got;
    }
};

TEST_F(NetWs, ABrowserUpgradesAndSendsMessagesToARawServer)
{
    const int server = MakeServer(true);
    RawPeer browser;
    ASSERT_TRUE(browser.ConnectTcp(PortOf(server)));
    browser.SendAll(Upgrade());
    std::string reply;
    ASSERT_TRUE(FramesUntil([&] { return (reply += browser.Read(1)).find("\r\n\r\n") != std::string::npos; }));
    // The whole text is compared, so on a raw server no greeting may follow the headers in what
    // was read.
    EXPECT_EQ(reply, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; }));
    const int client = static_cast<int>(LastEvent(1)->Num("socket"));

    // A text in three frames, then a ping and a binary message in the same read.
    browser.SendAll(WsClientFrame(1, "Hel", false) + WsClientFrame(0, "lo ", false) + WsClientFrame(0, "world") +
                    WsClientFrame(9, "ping!") + WsClientFrame(2, "bin"));
    // Five frames give two data events: the three text fragments join into one and the ping gives
    // none. events[0] is the connect event, so the messages start at index 1.
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 2; }));
    EXPECT_EQ(events[1].bytes, "Hello world");
    EXPECT_EQ(events[1].Num("message_type"), 2);
    EXPECT_EQ(events[1].Num("server"), server);
    EXPECT_EQ(events[2].bytes, "bin");
    EXPECT_EQ(events[2].Num("message_type"), 1);
    // 0x8A is a final pong frame and 5 its length. The ping's payload comes back unchanged, 2 + 5
    // = 7 bytes.
    EXPECT_EQ(ReadAtLeast(browser, 7), std::string("\x8A\x05ping!"));

    // The server's messages are unmasked frames, text when asked.
    EXPECT_EQ(CallNumber("network_send_raw", {Num(client), Buffer("hi"), Num(2), Num(2)}), 2);
    EXPECT_EQ(ReadAtLeast(browser, 4), std::string("\x81\x02hi"));

    // The close code is big-endian: 0x03E8 is 1000, the number in the console line.
    browser.SendAll(WsClientFrame(8, std::string("\x03\xE8", 2)));
    ASSERT_TRUE(FramesUntil([&] { return ConsoleHas("Connection closed, error code 1000.\n"); }));
    ::shutdown(browser.fd, SHUT_RDWR);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(2) == 1; }));
}

TEST_F(NetWs, TheHandshakeRunsInsideMessagesOnAFramedServer)
{
    const int server = MakeServer(false);
    RawPeer browser;
    ASSERT_TRUE(browser.ConnectTcp(PortOf(server)));
    browser.SendAll(Upgrade());
    std::string got = ReadAtLeast(browser, 1);
    const size_t end = got.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    // What follows the blank line is already the start of the greeting's frame, so only the
    // headers are cut off.
    got.erase(0, end + 4);
    while (got.size() < 20) got += browser.Read(10);
    // 0x82 is a final binary frame, 0x12 the greeting's 18 bytes.
    EXPECT_EQ(got, std::string("\x82\x12", 2) + std::string(kHandshakeGreeting, kHandshakeGreetingSize));
    std::string answer(16, '\0');
    Net_WriteAnswer(reinterpret_cast<uint8_t*>(answer.data()));
    browser.SendAll(WsClientFrame(2, answer));
    const std::string acceptance = ReadAtLeast(browser, 14);
    EXPECT_EQ(acceptance.substr(0, 2), std::string("\x82\x0C", 2));
    EXPECT_TRUE(Net_IsAcceptance(reinterpret_cast<const uint8_t*>(acceptance.data()) + 2, acceptance.size() - 2));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; }));

    browser.SendAll(WsClientFrame(2, Framed("framed")) + WsClientFrame(1, "plain text"));
    // The packet and the text went out together, so one wait covers both results.
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 1 && ConsoleHas("WARNING: Discarding malformed data"); }));
    EXPECT_EQ(LastEvent(3)->bytes, "framed");
    // A plain text message is discarded; the connection stays.
    browser.SendAll(WsClientFrame(2, Framed("still here")));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 2; }));
    const int client = static_cast<int>(LastEvent(1)->Num("socket"));
    EXPECT_EQ(CallNumber("network_send_packet", {Num(client), Buffer("out"), Num(3)}), 3);
    // Framed adds 12 bytes to the payload's 3, which makes the message 15 (0x0F) long and the
    // frame 17. The call above still returns 3, the payload alone.
    EXPECT_EQ(ReadAtLeast(browser, 17), std::string("\x82\x0F", 2) + Framed("out"));
}

TEST_F(NetWs, MalformedMessagesAreReportedAFewTimesASecondAndAPeerThatKeepsSendingThemGoes)
{
    const int server = MakeServer(false);
    {
        // Good packets between keep the connection; the reports stay a few a second, the rest summed up.
        RawPeer browser;
        Handshake(browser, server);
        for (int second = 0; second < 3; ++second) {
            std::string burst;
            for (int i = 0; i < 200; ++i) burst += WsClientFrame(1, "plain text") + WsClientFrame(2, Framed("ok"));
            browser.SendAll(burst);
            const size_t before = CountEvents(3);
            // Each burst ends with a good packet, so once all 200 are in, the malformed messages
            // between them have been handled too and the warnings can be counted.
            ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == before + 200; })) << second;
            EXPECT_EQ(Warnings(), size_t(kNetWarningsPerSecond) * (second + 1)) << console;
            Timing_AdvanceManualClock(1000000);
        }
        // The next report after a quiet second sums up the one before.
        browser.SendAll(WsClientFrame(1, "plain text"));
        // 197 is a burst's 200 malformed messages less the 3 reported one by one, so this text
        // depends on kNetWarningsPerSecond.
        const std::string summary = "WARNING: 197 more malformed messages discarded on socket";
        auto summaries = [&] {
            size_t n = 0;
            for (size_t at = console.find(summary); at != std::string::npos; at = console.find(summary, at + 1)) ++n;
            return n;
        };
        // The first two summaries came out during the next burst. The third burst has none after
        // it, so the single message above brings out its summary.
        ASSERT_TRUE(FramesUntil([&] { return summaries() == 3; }));
        EXPECT_EQ(Warnings(), size_t(kNetWarningsPerSecond) * 3 + 1);
        EXPECT_EQ(CountEvents(2), 0u);
        ::shutdown(browser.fd, SHUT_RDWR);
        ASSERT_TRUE(FramesUntil([&] { return CountEvents(2) == 1; }));
    }
    // Nothing but malformed messages: the peer goes with a close frame and the disconnect event.
    console.clear();
    // Warnings and CountEvents count from the last clear, and Handshake waits for exactly one
    // connect event.
    events.clear();
    RawPeer browser;
    Handshake(browser, server);
    std::string flood;
    for (int i = 0; i < 5000; ++i) flood += WsClientFrame(1, "plain text");
    browser.SendAll(flood);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(2) == 1; }));
    EXPECT_EQ(Warnings(), size_t(kNetWarningsPerSecond));
    EXPECT_TRUE(ConsoleHas("too much malformed data, connection closed\n"));
    std::string rest;
    // A close frame with 2 bytes of payload, 0x03F0 = 1008, RFC 6455's code for a policy
    // violation. The search runs over all bytes gathered so far, so a frame split between reads is
    // still found.
    for (int i = 0; i < 100 && rest.find(std::string("\x88\x02\x03\xF0", 4)) == std::string::npos; ++i)
        rest += browser.Read(10);
    EXPECT_NE(rest.find(std::string("\x88\x02\x03\xF0", 4)), std::string::npos);
    EXPECT_TRUE(browser.SeesClose());
}

TEST_F(NetWs, AnUnmaskedFrameClosesWith1002)
{
    const int server = MakeServer(true);
    RawPeer browser;
    ASSERT_TRUE(browser.ConnectTcp(PortOf(server)));
    browser.SendAll(Upgrade());
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; }));
    // Takes the upgrade reply out of the way, so that the next read starts with the close frame.
    browser.Read(50);
    browser.SendAll(WsClientFrame(1, "no mask", true, false));
    // RFC 6455 has clients mask their frames; 0x03EA is 1002, a protocol error.
    EXPECT_EQ(ReadAtLeast(browser, 4), std::string("\x88\x02\x03\xEA", 4));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(2) == 1; }));
    EXPECT_TRUE(browser.SeesClose());
}

// The failure's dump of a request "POST " and count bytes x.
std::string LongDump(int count)
{
    // The dump puts a space between bytes. The two spaces at the end are the separator and the
    // request's own space.
    std::string dump = "Request data: P O S T  ";
    for (int i = 0; i < count; ++i) dump += " x";
    return dump + "\n";
}

// Requests that never upgrade drop the client without an event.
TEST_F(NetWs, BadRequestsAreDroppedWithoutAnEvent)
{
    struct Row {
        const char* name;
        std::string request;
        // Null when no console line is checked, as for the request that just stays unfinished.
        const char* line;
        double advanceSeconds; // the manual clock moved on before the next frame
        std::string dump = {}; // the request's bytes as the failure shows them
    };
    const Row rows[] = {
        {"lower-case header name", "GET / HTTP/1.1\r\nupgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: k\r\n\r\n",
         "WS handshake failed ('Upgrade' was not sent).\n", 0},
        {"not HTTP", "HELLO\r\n\r\n", "WS handshake failed (first packet isn't a HTTP request).\n", 0,
         "Request data: H E L L O 0d 0a 0d 0a\n"},
        {"not HTTP, every byte shown", "POST " + std::string(300, 'x'),
         "WS handshake failed (first packet isn't a HTTP request).\n", 0, LongDump(300)},
        {"above 8 KiB", "GET / HTTP/1.1\r\nX-Pad: " + std::string(9000, 'p'), "WS handshake failed (request too large).\n", 0},
        {"slowloris", "GET / HTTP/1.1\r\nUpgrade: websocket\r\n", nullptr, 6},
    };
    for (const Row& row : rows) {
        console.clear();
        const int server = MakeServer(true);
        RawPeer browser;
        ASSERT_TRUE(browser.ConnectTcp(PortOf(server)));
        // The client must be in the list before the request goes out; otherwise the empty list
        // awaited below could mean that it was not accepted yet.
        ASSERT_TRUE(FramesUntil([&] { return Net_SlotServer(server)->clients.size() == 1; })) << row.name;
        browser.SendAll(row.request);
        for (int i = 0; i < 5; ++i) Frame();
        if (row.advanceSeconds > 0) {
            // Still connected after five frames, so it is the time moved on, 6 s or 6000000
            // microseconds, that ends the unfinished request.
            EXPECT_EQ(Net_SlotServer(server)->clients.size(), 1u) << row.name;
            Timing_AdvanceManualClock(static_cast<int64_t>(row.advanceSeconds * 1000000));
        }
        ASSERT_TRUE(FramesUntil([&] { return Net_SlotServer(server)->clients.empty(); })) << row.name;
        EXPECT_TRUE(browser.SeesClose()) << row.name;
        if (row.line) {
            EXPECT_TRUE(ConsoleHas(row.line)) << row.name << ": " << console;
        }
        if (!row.dump.empty()) {
            EXPECT_TRUE(ConsoleHas(row.dump)) << row.name << ": " << console;
        }
        // Unlike the console, events is not cleared between rows: no row may leave a connect or a
        // disconnect event.
        EXPECT_TRUE(events.empty()) << row.name;
        CallNumber("network_destroy", {Num(server)});
    }
}

} // namespace

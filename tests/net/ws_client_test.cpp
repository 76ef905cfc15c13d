// The WebSocket client: the URL parser, the client against the WebSocket
// server of this program (raw and framed, through the socket table), and the
// client alone against a plain-socket fake server that answers what a test
// scripts, hostile answers included.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>

#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <string>

#include "net/host_lookup.h"
#include "net/net_fixture.h"
#include "net/test_authority.h"
#include "net/net_server.h"
#include "net/net_socket.h"
#include "net/socket_table.h"
#include "net/websocket.h"
#include "net/websocket_client.h"
#include "net/wire.h"
#include "platform/clock.h"

namespace {

TEST(WsUrl, ParsesTheTable)
{
    struct Row {
        const char* url;
        int32_t defaultScheme;
        int32_t scheme;
        const char* host;
        uint16_t port;
        const char* path;
    };
    const Row rows[] = {
        {"ws://h/chat", 0, 0, "h", 80, "/chat"},
        {"wss://h:8443", 0, 1, "h", 8443, "/"},
        {"ws:///h", 0, 0, "h", 80, "/"},
        {"h:9000/x?y=1", 1, 1, "h", 9000, "/x?y=1"},
        {"h", 0, 0, "h", 80, "/"},
        {"h", 1, 1, "h", 443, "/"},
        {"wss://127.0.0.1/a/b?c=d&e", 0, 1, "127.0.0.1", 443, "/a/b?c=d&e"},
        {"ws://h:0/", 1, 0, "h", 0, "/"},
    };
    for (const Row& r : rows) {
        const WebSocketURL u = ParseWebSocketURL(r.url, r.defaultScheme);
        EXPECT_EQ(u.scheme, r.scheme) << r.url;
        EXPECT_EQ(u.host, r.host) << r.url;
        EXPECT_EQ(u.port, r.port) << r.url;
        EXPECT_EQ(u.path, r.path) << r.url;
    }
    // The refusals cover a scheme in capitals, a port that is empty, above 65535 or followed by a
    // letter, and a host that is empty in several ways. Each must throw with the whole URL quoted
    // in the message.
    for (const char* bad : {"ftp://h/", "WS://h/", "ws://:80/", "ws://h:/", "ws://h:70000/", "ws://h:80x", "ws://",
                            "ws:///", "", ":80"}) {
        try {
            ParseWebSocketURL(bad, 0);
            // Reached only if the parser returned instead of throwing. The failure is recorded and
            // the loop goes on with the next URL.
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid WebSocket URL '") + bad + "'");
        }
    }
}

// A frame as a server sends it (unmasked).
std::string ServerFrame(int opcode, const std::string& payload, bool fin = true)
{
    std::string f;
    // The top bit marks the last fragment and the low four bits hold the opcode, so a complete
    // text frame starts with 0x81 and an unfinished binary one with 0x02.
    f += static_cast<char>((fin ? 0x80 : 0) | opcode);
    if (payload.size() <= 125) {
        f += static_cast<char>(payload.size());
    } else if (payload.size() < 65536) {
        // Marks the two-byte length, high byte first. A payload of 3000 bytes is 0x0BB8 and gives
        // 0B B8.
        f += static_cast<char>(126);
        f += static_cast<char>(payload.size() >> 8);
        f += static_cast<char>(payload.size() & 0xFF);
    } else {
        // Marks the eight-byte length, high byte first. The size is widened to 64 bits before the
        // shift, because the first step shifts by 56 and that would be undefined for a 32-bit
        // size.
        f += static_cast<char>(127);
        for (int i = 7; i >= 0; --i) f += static_cast<char>((static_cast<uint64_t>(payload.size()) >> (8 * i)) & 0xFF);
    }
    return f + payload;
}

// A listening loopback socket; the test accepts and answers by hand.
struct ScriptedServer {
    LoopbackListener listener;
    RawPeer peer;
    // Read from the listener, which is declared above and so is already set up when this
    // initializer runs.
    int port = listener.port;

    std::string Url() const { return "ws://127.0.0.1:" + std::to_string(port) + "/chat"; }
    // Takes the client's connection into peer. The poll limits the wait to two seconds, so a
    // client that never connects makes this return false instead of hanging the test in accept.
    bool Accept()
    {
        pollfd p{listener.fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) != 1) return false;
        peer.fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        return peer.fd >= 0;
    }
    // Reads the upgrade request while the client advances; answers its key.
    std::string TakeRequest(WebSocketClient& client, std::string* request = nullptr)
    {
        std::string got;
        for (int i = 0; i < 200 && got.find("\r\n\r\n") == std::string::npos; ++i) {
            // This call is what moves the client forward on the test's thread, including the
            // writing of its request. Without it the read below would wait for bytes that are not
            // sent.
            client.GetConnectState();
            got += peer.Read(10);
        }
        if (request) *request = got;
        // The header name with its colon and blank is 19 characters long. The key is 16 bytes in
        // base64, which always makes 24 characters. The result is empty when the header did not
        // arrive.
        const size_t at = got.find("Sec-WebSocket-Key: ");
        return at == std::string::npos ? std::string() : got.substr(at + 19, 24);
    }
    // The accept value has to be computed from the key this client sent, since the client compares
    // the two. A fixed reply would be refused.
    std::string Accepting(const std::string& key) const
    {
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
               WsUpgrade_AcceptValue(key) + "\r\n\r\n";
    }
};

// Receives until a message comes or the client stops (at most about 2 s).
bool ReceiveOne(WebSocketClient& c, std::string* out, bool* text = nullptr)
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool t = false;
    // Up to 2000 rounds with a pause of 1 ms. Each round asks for a message before it looks at the
    // connection, so a message that arrived in front of a close is still returned.
    for (int i = 0; i < 2000; ++i) {
        if (c.Receive(&data, &size, &t)) {
            // Copied at once, so the result does not depend on how long the client keeps its own
            // buffer.
            out->assign(reinterpret_cast<const char*>(data), size);
            if (text) *text = t;
            return true;
        }
        if (c.IsConnectionClosed() || c.GetConnectState() == 2) return false;
        ::usleep(1000);
    }
    return false;
}

// Decodes the masked frames a client sent: opcode and payload of each.
std::vector<std::pair<int, std::string>> ClientFrames(const std::string& bytes)
{
    std::vector<std::pair<int, std::string>> out;
    size_t at = 0;
    // The smallest masked frame is 6 bytes long: two of header and four of masking key. Fewer
    // bytes than that cannot be a frame yet.
    while (at + 6 <= bytes.size()) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
        EXPECT_TRUE(p[1] & 0x80) << "unmasked client frame";
        uint64_t length = p[1] & 0x7F;
        size_t header = 2;
        if (length == 126) length = uint64_t(p[2]) << 8 | p[3], header = 4;
        else if (length == 127) {
            length = 0;
            for (int i = 0; i < 8; ++i) length = length << 8 | p[2 + i];
            header = 10;
        }
        // A frame whose end has not arrived is left out. Callers can therefore append more bytes
        // to the same text and decode it again from the start until the expected number of frames
        // is there.
        if (at + header + 4 + length > bytes.size()) break;
        std::string payload(bytes, at + header + 4, length);
        // The four key bytes stand right behind the length and are applied in turn, so payload
        // byte 4 uses key byte 0 again.
        for (size_t i = 0; i < length; ++i) payload[i] = static_cast<char>(payload[i] ^ p[header + (i & 3)]);
        // The low four bits are the opcode. The final-fragment bit is not kept, so fragments would
        // show up as separate entries.
        out.emplace_back(p[0] & 0x0F, payload);
        at += header + 4 + length;
    }
    return out;
}

// Fixture with two ways to a connected client. Open() makes the client object directly and the
// test steps it by hand; ConnectThroughTable() goes through the socket functions, where frames
// drive it and results arrive as events.
class WsClient : public NetTest {
protected:
    // A client connected to the fake server (the upgrade done).
    std::unique_ptr<SocketWebSocketClient> Open(ScriptedServer& server)
    {
        // The 7 is the number the client puts in its console lines, so tests that use Open() look
        // for "Socket(7)". The null means that no sub-protocol is requested.
        auto c = std::make_unique<SocketWebSocketClient>(7, ParseWebSocketURL(server.Url(), 0), nullptr);
        EXPECT_TRUE(server.Accept());
        // The key must be read before the answer can be built, and the answer must be sent before
        // waiting, since the client gets no further than the upgrade without it.
        const std::string key = server.TakeRequest(*c);
        server.peer.SendAll(server.Accepting(key));
        EXPECT_EQ(c->WaitConnected(2000), 1);
        return c;
    }
    // Connects a client to the fake server and answers the upgrade with reply.
    int RefusedOrBroken(ScriptedServer& server, SocketWebSocketClient& c, const std::string& reply)
    {
        EXPECT_TRUE(server.Accept());
        server.TakeRequest(c);
        server.peer.SendAll(reply);
        return c.WaitConnected(2000);
    }
    // A type 6 socket server. The raw form hands WebSocket messages on as they are, the other one
    // expects packets with headers and a handshake inside them.
    int MakeWsServer(bool raw)
    {
        const int s = static_cast<int>(
            CallNumber(raw ? "network_create_server_raw" : "network_create_server", {Num(6), Num(0), Num(4)}));
        EXPECT_GE(s, 0);
        return s;
    }
    // The port is asked of the server's slot, because the tests do not name one when they make the
    // server.
    std::string LocalUrl(int server) { return "ws://127.0.0.1:" + std::to_string(Net_SlotServer(server)->port) + "/"; }
    // A raw ws socket of the table connected to the fake server; its index.
    int ConnectThroughTable(ScriptedServer& server)
    {
        const int sock = static_cast<int>(CallNumber("network_create_socket", {Num(6)}));
        // The asynchronous form answers with the socket's index at once. The outcome follows as an
        // event of type 4, awaited below.
        EXPECT_EQ(CallNumber("network_connect_raw_async", {Num(sock), Text(server.Url().c_str()), Num(0)}), sock);
        EXPECT_TRUE(server.Accept());
        std::string request;
        // Reading happens inside the condition because the client now advances with the frames,
        // not through calls of the test. The request is gathered until its blank line is there.
        FramesUntil([&] { return (request += server.peer.Read(1)).find("\r\n\r\n") != std::string::npos; });
        const size_t at = request.find("Sec-WebSocket-Key: ");
        EXPECT_NE(at, std::string::npos);
        server.peer.SendAll(server.Accepting(request.substr(at + 19, 24)));
        // Waits for exactly one event of type 4, so a test that connects more than once has to
        // clear the events in between.
        EXPECT_TRUE(FramesUntil([&] { return CountEvents(4) == 1; }));
        return sock;
    }
};

TEST_F(WsClient, TheUpgradeRequestCarriesAFreshKeyAndTheSubProtocol)
{
    ScriptedServer server;
    const std::string protocol = "chat.v2";
    SocketWebSocketClient c(3, ParseWebSocketURL(server.Url(), 0), &protocol);
    ASSERT_TRUE(server.Accept());
    std::string request;
    const std::string key = server.TakeRequest(c, &request);
    // The request line with its CRLF is exactly 20 characters long, so the comparison also shows
    // that nothing follows the version.
    EXPECT_EQ(request.substr(0, 20), "GET /chat HTTP/1.1\r\n");
    // The searches include the CRLF in front, so the header has to start a line of its own and
    // cannot be matched inside another value.
    EXPECT_NE(request.find("\r\nUpgrade: websocket\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nSec-WebSocket-Version: 13\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nUser-Agent: Holvane\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nSec-WebSocket-Protocol: chat.v2\r\n"), std::string::npos);
    EXPECT_EQ(key.size(), 24u);
    ScriptedServer other;
    SocketWebSocketClient d(4, ParseWebSocketURL(other.Url(), 0), nullptr);
    ASSERT_TRUE(other.Accept());
    std::string second;
    // A second client must come up with another key. A constant one would let an answer recorded
    // earlier pass the check of the accept value.
    EXPECT_NE(other.TakeRequest(d, &second), key);
    EXPECT_EQ(second.find("Sec-WebSocket-Protocol"), std::string::npos);
    // The first server has read the request but not answered it, so this client is still
    // connecting. A wait of 0 just asks for the state.
    EXPECT_EQ(c.WaitConnected(0), 0);

    // Texts that would end the request's lines early, or a sub-protocol too long, fail at once.
    const std::string injected = "chat\r\nX-Evil: 1";
    const std::string tooLong(kWsMaxProtocol + 1, 'p');
    // State 2 is a failed connect. These clients report it at the first call, with no server
    // taking part, because the texts are checked before anything is sent.
    EXPECT_EQ(SocketWebSocketClient(3, ParseWebSocketURL(other.Url(), 0), &injected).GetConnectState(), 2);
    EXPECT_EQ(SocketWebSocketClient(3, ParseWebSocketURL(other.Url(), 0), &tooLong).GetConnectState(), 2);
    // The URL parser lets this line break through, so the client itself has to refuse it when it
    // builds the request.
    EXPECT_EQ(SocketWebSocketClient(3, ParseWebSocketURL("ws://h/a\nb", 0), nullptr).GetConnectState(), 2);
    EXPECT_TRUE(ConsoleHas("Socket(3): Error add request headers (error code 22)\n"));
}

// A host name is looked up off the game thread: the client answers
// "connecting" while the resolver works, then tries the name's addresses in
// turn (the first refuses) until one takes the connect. A name that does not
// resolve fails the connection.
struct HeldResolver {
    // Guards the two values below, which the lookup's thread and the test's thread both use. The
    // members are static because the resolver is installed as a plain function and has no object
    // to reach them through.
    static inline std::mutex gate;
    static inline std::condition_variable opened;
    static inline bool open = false;
    // The thread that ran the lookup, for the test to compare with its own.
    static inline std::thread::id ranOn;
    static sockaddr_in6 Mapped(const char* v4)
    {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr.s6_addr[10] = a.sin6_addr.s6_addr[11] = 0xFF;
        ::inet_pton(AF_INET, v4, &a.sin6_addr.s6_addr[12]);
        return a;
    }
    static int Resolve(const std::string& host, std::vector<sockaddr_in6>* out)
    {
        std::unique_lock<std::mutex> hold(gate);
        ranOn = std::this_thread::get_id();
        // Holds the lookup until the test calls Open(). The limit of ten seconds lets the thread
        // go on if the test fails before that, and the condition makes an Open() that came earlier
        // count too.
        opened.wait_for(hold, std::chrono::seconds(10), [] { return open; });
        if (host != "arena.test") return EAI_NONAME;
        // The order matters: the first address refuses the connection, so the client has to move
        // on to the second, where the test's listener is.
        out->push_back(Mapped("127.0.0.2"));
        out->push_back(Mapped("127.0.0.1"));
        return 0;
    }
    static void Open()
    {
        std::lock_guard<std::mutex> hold(gate);
        // Stays true from here on, so later lookups through this resolver are answered without a
        // wait.
        open = true;
        opened.notify_all();
    }
};

TEST_F(WsClient, ANameIsLookedUpOffTheGameThreadAndItsAddressesTriedInTurn)
{
    // Installed before the client is made, because the lookup begins with the client.
    HostLookup::SetResolverForTest(&HeldResolver::Resolve);
    ScriptedServer server;
    SocketWebSocketClient c(8, ParseWebSocketURL("ws://arena.test:" + std::to_string(server.port) + "/", 0), nullptr);
    EXPECT_EQ(c.GetConnectState(), 0); // the resolver is still held
    EXPECT_EQ(c.WaitConnected(0), 0);
    HeldResolver::Open();
    EXPECT_EQ(c.WaitConnected(200), 0); // connected and upgrading: the server has not answered
    ASSERT_TRUE(server.Accept());
    const std::string key = server.TakeRequest(c);
    server.peer.SendAll(server.Accepting(key));
    EXPECT_EQ(c.WaitConnected(2000), 1);
    EXPECT_NE(HeldResolver::ranOn, std::this_thread::get_id());
    // The resolver is already open and knows one other name, so this lookup fails quickly and no
    // address is tried.
    SocketWebSocketClient lost(9, ParseWebSocketURL("ws://nowhere.test/", 0), nullptr);
    EXPECT_EQ(lost.WaitConnected(2000), 2);
    // The resolver's error is negative and is printed as an unsigned number: with glibc, where
    // EAI_NONAME is -2, the line shows 4294967294.
    EXPECT_TRUE(ConsoleHas("Socket(9): WebSocket connection failed (error code " +
                           std::to_string(static_cast<unsigned>(EAI_NONAME)) + ")\n"))
        << console;
    // The resolver is set for the whole process, so it has to be put back or later tests would
    // look names up here.
    HostLookup::SetResolverForTest(nullptr);
}

TEST_F(WsClient, MessagesBothWaysPingsAnsweredAndFragmentsDeliveredOnce)
{
    ScriptedServer server;
    auto c = Open(server);
    ASSERT_TRUE(ConsoleHas("Socket(7): WebSocket connection established\n"));
    // 102,400 bytes, sent below as fragments of 3,000, 50,000 and 49,400. All three use the
    // two-byte length form, and together they are larger than a single one could announce.
    const std::string big(100 << 10, 'q');
    server.peer.SendAll(ServerFrame(1, "hello") + ServerFrame(9, "are you there") +
                        ServerFrame(2, big.substr(0, 3000), false) + ServerFrame(0, big.substr(3000, 50000), false) +
                        ServerFrame(0, big.substr(53000)));
    std::string got;
    bool text = false;
    ASSERT_TRUE(ReceiveOne(*c, &got, &text));
    EXPECT_EQ(got, "hello");
    EXPECT_TRUE(text);
    ASSERT_TRUE(ReceiveOne(*c, &got, &text));
    EXPECT_EQ(got.size(), big.size());
    EXPECT_EQ(got, big);
    EXPECT_FALSE(text);
    const uint8_t* data;
    size_t size;
    // Two messages were sent and taken. The ping must not appear as a third one, since the client
    // answers it itself.
    EXPECT_FALSE(c->Receive(&data, &size, &text));

    ASSERT_TRUE(c->Send(reinterpret_cast<const uint8_t*>("up"), 2, true));
    ASSERT_TRUE(c->Send(reinterpret_cast<const uint8_t*>("\x00\x01"), 2, false));
    std::string wire;
    for (int i = 0; i < 50 && ClientFrames(wire).size() < 3; ++i) wire += server.peer.Read(10);
    const auto frames = ClientFrames(wire);
    ASSERT_EQ(frames.size(), 3u);
    // The answer to the ping has opcode 10 and repeats the ping's payload. It comes first because
    // the client handled the ping while receiving, before the test sent anything.
    EXPECT_EQ(frames[0], std::make_pair(10, std::string("are you there")));
    EXPECT_EQ(frames[1], std::make_pair(1, std::string("up")));
    // The length is given because the payload starts with a zero byte, at which a string made from
    // the literal alone would end.
    EXPECT_EQ(frames[2], std::make_pair(2, std::string("\x00\x01", 2)));
}

TEST_F(WsClient, SendsQueuedBehindOneInFlightGoOutInOrderWithTheirOwnTextFlags)
{
    ScriptedServer server;
    auto c = Open(server);
    // Larger than the socket takes at once: it stays in flight.
    const std::string large(8 << 20, 'L');
    ASSERT_TRUE(c->Send(reinterpret_cast<const uint8_t*>(large.data()), large.size(), false));
    // These two wait behind the large message with 3 and 5 bytes, the 8 that the check below
    // expects as the least.
    ASSERT_TRUE(c->Send(reinterpret_cast<const uint8_t*>("two"), 3, true));
    ASSERT_TRUE(c->Send(reinterpret_cast<const uint8_t*>("three"), 5, false));
    EXPECT_EQ(c->QueuedBytes() >= 8u, true);
    // Beyond the queue's bound a send answers false and queues nothing.
    const std::string huge(kWsMaxQueuedSend, 'h');
    const size_t before = c->QueuedBytes();
    EXPECT_FALSE(c->Send(reinterpret_cast<const uint8_t*>(huge.data()), huge.size(), false));
    // An unchanged count shows that no part of the refused message was queued. A part of it would
    // break the stream of frames.
    EXPECT_EQ(c->QueuedBytes(), before);
    std::string wire;
    const uint8_t* data;
    size_t size;
    bool text;
    for (int i = 0; i < 5000 && ClientFrames(wire).size() < 3; ++i) {
        // Receiving also moves the waiting sends on. Reading at the server frees room in the
        // socket, and this call uses it, so the two have to alternate.
        c->Receive(&data, &size, &text);
        wire += server.peer.Read(1);
    }
    const auto frames = ClientFrames(wire);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].first, 2);
    // For the 8 MiB message the length is compared, not the content. The two short ones behind it
    // show that no byte of the stream was lost or added, or their headers would not decode.
    EXPECT_EQ(frames[0].second.size(), large.size());
    EXPECT_EQ(frames[1], std::make_pair(1, std::string("two")));
    EXPECT_EQ(frames[2], std::make_pair(2, std::string("three")));
    EXPECT_EQ(c->QueuedBytes(), 0u);
}

TEST_F(WsClient, TheServersCloseRefusesEverySendAfterwards)
{
    ScriptedServer server;
    auto c = Open(server);
    // An ordinary close with code 1000, which is 0x03E8 with its high byte first.
    server.peer.SendAll(ServerFrame(8, std::string("\x03\xE8", 2)));
    std::string got;
    EXPECT_FALSE(ReceiveOne(*c, &got));
    EXPECT_TRUE(c->IsConnectionClosed());
    EXPECT_TRUE(ConsoleHas("Socket(7) - Lost connection to 127.0.0.1\n"));
    // The connect state tells how the connect went and stays 1 after the close. Whether the
    // connection still stands is answered by IsConnectionClosed().
    EXPECT_EQ(c->GetConnectState(), 1);
    EXPECT_FALSE(c->Send(reinterpret_cast<const uint8_t*>("x"), 1, true));
    EXPECT_TRUE(ConsoleHas("Attempted to send packet on closed WebSocket\n"));
    // The close was answered.
    const auto frames = ClientFrames(server.peer.Read(100));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, 8);
}

TEST_F(WsClient, ARefusedUpgradePrintsItsBodyLineByLine)
{
    ScriptedServer server;
    SocketWebSocketClient c(5, ParseWebSocketURL(server.Url(), 0), nullptr);
    // The body is 13 and 10 bytes with the line ends, the 23 announced. The client stops after
    // them, although the server leaves the connection open.
    EXPECT_EQ(RefusedOrBroken(server, c,
                              "HTTP/1.1 404 Not Found\r\nContent-Length: 23\r\n\r\nNo such page\nTry again\n"),
              2);
    EXPECT_TRUE(ConsoleHas("Socket(5): Bad HTTP response code from server (404)\n"
                           "Socket(5): No such page\nSocket(5): Try again\n"));
    // A chunked body of a server that keeps the connection ends at its last chunk.
    console.clear();
    ScriptedServer kept;
    SocketWebSocketClient d(6, ParseWebSocketURL(kept.Url(), 0), nullptr);
    // Chunk sizes are hexadecimal: 7 covers "No way" with its line end, and A is the ten bytes of
    // "Not today" with its own. The chunk of size 0 ends the body, and neither sizes nor
    // separators may reach the console.
    EXPECT_EQ(RefusedOrBroken(kept, d,
                              "HTTP/1.1 403 Forbidden\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "7\r\nNo way\n\r\nA\r\nNot today\n\r\n0\r\n\r\n"),
              2);
    EXPECT_TRUE(ConsoleHas("Socket(6): Bad HTTP response code from server (403)\n"
                           "Socket(6): No way\nSocket(6): Not today\n"))
        << console;
}

TEST_F(WsClient, HostileUpgradeAnswersFailTheConnect)
{
    struct Row {
        const char* name;
        std::string reply; // "%A" is replaced by the right accept value
        const char* line;
    };
    // The wrong accept value is well formed but belongs to another key, so checking its form would
    // not be enough. On Linux the printed codes are 71 for EPROTO, 90 for EMSGSIZE and 104 for
    // ECONNRESET.
    const Row rows[] = {
        {"no accept", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n",
         "Socket(5): WebSocket upgrade failed (no Sec-WebSocket-Accept)\n"},
        {"wrong accept", "HTTP/1.1 101 OK\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
         "Socket(5): WebSocket upgrade failed (wrong Sec-WebSocket-Accept)\n"},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", "Socket(5): Error getting response status code (error code 71)\n"},
        {"endless head", "HTTP/1.1 101 OK\r\nX: " + std::string(20000, 'x'),
         "Socket(5): Error getting response status code (error code 90)\n"},
        {"closed at once", "", "Socket(5): Bad response (error code 104)\n"},
    };
    for (const Row& r : rows) {
        // The rows share the socket number 5, so a line left from the row before could satisfy the
        // check of this one.
        console.clear();
        ScriptedServer server;
        SocketWebSocketClient c(5, ParseWebSocketURL(server.Url(), 0), nullptr);
        ASSERT_TRUE(server.Accept()) << r.name;
        server.TakeRequest(c);
        // An empty reply stands for a server that hangs up. Both directions are shut down after
        // the request was read, so the client finds the end of the stream where it expects a
        // status line.
        if (r.reply.empty()) ::shutdown(server.peer.fd, SHUT_RDWR);
        else server.peer.SendAll(r.reply);
        EXPECT_EQ(c.WaitConnected(2000), 2) << r.name;
        EXPECT_TRUE(ConsoleHas(r.line)) << r.name << ": " << console;
    }
}

TEST_F(WsClient, AnEndlessRefusalBodyIsReadUpTo64KiB)
{
    ScriptedServer server;
    SocketWebSocketClient c(5, ParseWebSocketURL(server.Url(), 0), nullptr);
    ASSERT_TRUE(server.Accept());
    server.TakeRequest(c);
    server.peer.SendAll("HTTP/1.1 404 Not Found\r\n\r\n");
    // With the line end each line is 1,000 bytes, which makes the number of lines in the printed
    // part easy to work out.
    std::string line(999, 'b');
    line += '\n';
    int state = 0;
    // The reply announced no length, so nothing but the client's own limit can end the body. The
    // 200 rounds offer up to 200,000 bytes, about three times the limit, and the loop ends when
    // the client gives up.
    for (int i = 0; i < 200 && state == 0; ++i) {
        server.peer.SendAll(line); // the server never stops
        state = c.WaitConnected(1);
    }
    EXPECT_EQ(state, 2);
    // 65,536 bytes: 65 whole lines and the first 536 bytes of the next.
    size_t lines = 0;
    // Each printed line starts with the socket's prefix, so counting the prefix with a 'b' behind
    // it counts body lines and leaves out the line about the status code.
    for (size_t at = console.find("Socket(5): b"); at != std::string::npos; at = console.find("Socket(5): b", at + 1))
        ++lines;
    EXPECT_EQ(lines, 66u);
    EXPECT_TRUE(ConsoleHas("Socket(5): " + std::string(536, 'b') + "\n"));
}

TEST_F(WsClient, MessagesAbove16MiBCloseTheConnection)
{
    struct Row {
        const char* name;
        std::string start; // what the server sends first
        std::string more;  // then sends repeatedly
    };
    // The first row announces 0x01000001 bytes, 16 MiB and one, and must fail on its header. The
    // second never announces much: it adds 60,000 bytes at a time, so about 280 fragments pass
    // before the total crosses the limit.
    const Row rows[] = {
        {"one frame announced too large", std::string("\x82\x7F\x00\x00\x00\x00\x01\x00\x00\x01", 10), ""},
        {"an endless message", ServerFrame(2, "start", false), ServerFrame(0, std::string(60000, 'e'), false)},
    };
    for (const Row& r : rows) {
        console.clear();
        ScriptedServer server;
        auto c = Open(server);
        server.peer.SendAll(r.start);
        std::string got;
        const uint8_t* data;
        size_t size;
        bool text;
        for (int i = 0; i < 2000 && !c->IsConnectionClosed(); ++i) {
            if (!r.more.empty()) server.peer.SendAll(r.more);
            // No part of the oversized message may be handed out on the way to the close.
            EXPECT_FALSE(c->Receive(&data, &size, &text)) << r.name;
        }
        EXPECT_TRUE(c->IsConnectionClosed()) << r.name;
        EXPECT_TRUE(ConsoleHas("Socket(7): WebSocket message above 16 MiB, connection closed\n")) << r.name;
    }
}

TEST_F(WsClient, FramesTheClientMustFailCloseTheConnectionWithTheirCode)
{
    const char* const protocol = "Socket(7): WebSocket protocol error from server, connection closed\n";
    const char* const notUtf8 = "Socket(7): WebSocket text message from server is not UTF-8, connection closed\n";
    // Each row gives the frames to send, the two bytes of the close code expected in return, and
    // the console line. 03 EA is 1002, a protocol error; 03 EF is 1007, text that is not valid
    // UTF-8.
    const struct {
        std::string frames;
        const char* code;
        const char* line;
    } rows[] = {
        {std::string("\x81\x82\x01\x02\x03\x04hi", 8), "\x03\xEA", protocol}, // masked
        {ServerFrame(9, std::string(126, 'p')), "\x03\xEA", protocol},         // control frame above 125 bytes
        {ServerFrame(0, "continuation out of place"), "\x03\xEA", protocol},
        {ServerFrame(5, "unknown opcode"), "\x03\xEA", protocol},
        {std::string("\xC2\x02hi", 4), "\x03\xEA", protocol}, // reserved bit 1 without an extension
        {std::string("\x91\x02hi", 4), "\x03\xEA", protocol}, // reserved bit 3
        {ServerFrame(1, "\xFF\xFE"), "\x03\xEF", notUtf8},     // never in UTF-8
        {ServerFrame(1, "\xC0\xAF"), "\x03\xEF", notUtf8},     // an overlong slash
        {ServerFrame(1, "\xED\xA0\x80"), "\x03\xEF", notUtf8}, // a surrogate
        {ServerFrame(1, "caf\xC3", false) + ServerFrame(0, "("), "\x03\xEF", notUtf8}, // cut inside a character
    };
    for (const auto& r : rows) {
        console.clear();
        ScriptedServer server;
        auto c = Open(server);
        server.peer.SendAll(r.frames);
        std::string got;
        EXPECT_FALSE(ReceiveOne(*c, &got));
        EXPECT_TRUE(c->IsConnectionClosed());
        // Set when the client itself had to break the connection off, as here. A close flag alone
        // would not tell this from a server that said goodbye.
        EXPECT_TRUE(c->ConnectionFailed());
        EXPECT_TRUE(ConsoleHas(r.line)) << console;
        const auto frames = ClientFrames(server.peer.Read(100));
        // Exactly one frame, the close with its code, may be sent before the connection goes down.
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], std::make_pair(8, std::string(r.code, 2)));
        EXPECT_TRUE(server.peer.SeesClose());
    }
}

TEST_F(WsClient, TextSplitInsideACharacterIsWholeOnceJoinedAndBinaryIsNotLookedAt)
{
    ScriptedServer server;
    auto c = Open(server);
    // C3 A9 is one character in UTF-8, split here between two fragments. Checking each fragment by
    // itself would refuse valid text, so the check has to carry over to the next fragment. The
    // single FF is invalid as text and must pass in a binary message.
    server.peer.SendAll(ServerFrame(1, "caf\xC3", false) + ServerFrame(0, "\xA9") + ServerFrame(2, "\xFF"));
    std::string got;
    ASSERT_TRUE(ReceiveOne(*c, &got));
    EXPECT_EQ(got, "caf\xC3\xA9");
    ASSERT_TRUE(ReceiveOne(*c, &got));
    EXPECT_EQ(got, "\xFF");
    EXPECT_FALSE(c->ConnectionFailed());
}

TEST_F(WsClient, AServerThatPingsAndNeverReadsHoldsOnePongAtMost)
{
    ScriptedServer server;
    // A small receive buffer at the server, set on the listener so that the accepted socket
    // inherits it. It fills soon when the server does not read, and the client's answers start to
    // back up.
    const int small = 4096;
    ::setsockopt(server.listener.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    auto c = Open(server);
    // More pings than the system's buffers can hold the answers of.
    constexpr int kPings = 60000;
    auto ping = [](int i) {
        char payload[126];
        // 125 digits with leading zeros, the largest payload a control frame may have. The number
        // makes each ping different, so an answer can be matched to its ping. The array has one
        // byte more for the terminating zero.
        std::snprintf(payload, sizeof payload, "%0125d", i);
        return ServerFrame(9, payload);
    };
    std::string batch;
    size_t most = 0;
    for (int i = 0; i < kPings; ++i) {
        batch += ping(i);
        // Sends the pings in groups of 1,000, 127,000 bytes each, and lets the client work through
        // every group before the next one.
        if (i % 1000 == 999 || i == kPings - 1) {
            ASSERT_TRUE(server.peer.SendAll(batch));
            batch.clear();
            const uint8_t* data;
            size_t size;
            bool text;
            for (int k = 0; k < 50; ++k) {
                EXPECT_FALSE(c->Receive(&data, &size, &text));
                // Remembers the highest amount of waiting output. A client that queued each answer
                // would reach up to 60,000 times 131 bytes, close to 8 MB.
                most = std::max(most, c->PendingBytes());
            }
        }
    }
    // A masked pong is 6 bytes of header and key with 125 of payload, 131 together, so the bound
    // is 262 bytes. A newer ping replaces the answer that has not started yet.
    EXPECT_LE(most, 2u * (6 + 125)); // a pong on its way and the latest one due
    EXPECT_FALSE(c->IsConnectionClosed());
    // Once the server reads, the latest ping is answered.
    const std::string last = ping(kPings - 1).substr(2);
    std::string wire;
    std::pair<int, std::string> answer;
    // Intermediate pings may go unanswered, so the loop looks at the latest frame and ends when it
    // carries the last ping's payload. Receive() is called each round because it also writes what
    // is waiting.
    for (int i = 0; i < 5000 && answer.second != last; ++i) {
        wire += server.peer.Read(1);
        const uint8_t* data;
        size_t size;
        bool text;
        c->Receive(&data, &size, &text);
        const auto frames = ClientFrames(wire);
        if (!frames.empty()) answer = frames.back();
    }
    EXPECT_EQ(answer, std::make_pair(10, last));
}

TEST_F(WsClient, ADestroyedClientClosesItsConnectionAtOnce)
{
    ScriptedServer server;
    auto c = Open(server);
    ASSERT_TRUE(c->Send(reinterpret_cast<const uint8_t*>("bye"), 3, true));
    // Destroying the client right after a send must not lose the message, and it must not wait for
    // the server either.
    c.reset();
    const auto frames = ClientFrames(server.peer.Read(100));
    // A single frame has to arrive. A message followed by a close frame would make two.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(server.peer.SeesClose());
}

// ---- through the socket table, against this program's WebSocket server ----------------

TEST_F(WsClient, ARawClientExchangesTextAndBinaryWithARawServer)
{
    const int server = MakeWsServer(true);
    const int sock = static_cast<int>(CallNumber("network_create_socket", {Num(6)}));
    // The synchronous connect returns 0 once the connection stands, so the sends below need no
    // further wait on the client's side.
    ASSERT_EQ(CallNumber("network_connect_raw", {Num(sock), Text(LocalUrl(server).c_str()), Num(0)}), 0);
    EXPECT_TRUE(ConsoleHas("Waiting for synchronous connection to 127.0.0.1 to complete...\n"));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; }));
    // The server's side of the connection is a socket of its own. Its index comes with the connect
    // event and is the one to send to for the way back.
    const int peer = static_cast<int>(LastEvent(1)->Num("socket"));

    // The last argument is the message type, 2 for text and 1 for binary. The result is the number
    // of bytes sent, without the frame around them.
    EXPECT_EQ(CallNumber("network_send_raw", {Num(sock), Buffer("to server"), Num(9), Num(2)}), 9);
    EXPECT_EQ(CallNumber("network_send_raw", {Num(sock), Buffer(std::string("\x01\x02", 2)), Num(2), Num(1)}), 2);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 2; }));
    // Both messages are in, so the last two events are theirs in the order of sending.
    EXPECT_EQ(events[events.size() - 2].bytes, "to server");
    EXPECT_EQ(events[events.size() - 2].Num("message_type"), 2);
    EXPECT_EQ(LastEvent(3)->Num("message_type"), 1);

    const std::string big(100 << 10, 'z');
    EXPECT_EQ(CallNumber("network_send_raw", {Num(peer), Buffer("back"), Num(4), Num(2)}), 4);
    // Leaves the message type out, and the event below shows that binary is then used.
    EXPECT_EQ(CallNumber("network_send_raw", {Num(peer), Buffer(big), Num(double(big.size()))}), double(big.size()));
    // Events add up over the test: two messages reached the server before, and two now reach the
    // client.
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 4; }));
    EXPECT_EQ(events[events.size() - 2].bytes, "back");
    EXPECT_EQ(events[events.size() - 2].Num("message_type"), 2);
    EXPECT_EQ(events[events.size() - 2].Num("id"), sock);
    EXPECT_EQ(LastEvent(3)->bytes, big);
    EXPECT_EQ(LastEvent(3)->Num("message_type"), 1);
}

TEST_F(WsClient, AFramedClientRunsTheHandshakeInsideMessages)
{
    const int server = MakeWsServer(false);
    const int sock = static_cast<int>(CallNumber("network_create_socket", {Num(6)}));
    // A URL without a scheme, so the type of the socket has to decide that this is an insecure
    // WebSocket.
    const std::string url = "127.0.0.1:" + std::to_string(Net_SlotServer(server)->port);
    // The framed connect completes when the handshake has run inside WebSocket messages, which is
    // why the console line is already there when the call returns.
    ASSERT_EQ(CallNumber("network_connect", {Num(sock), Text(url.c_str()), Num(0)}), 0);
    EXPECT_TRUE(ConsoleHas("Socket(" + std::to_string(sock) + "): Synchronous connection completed\n"));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; }));
    const int peer = static_cast<int>(LastEvent(1)->Num("socket"));
    EXPECT_EQ(CallNumber("network_send_packet", {Num(sock), Buffer("packet up"), Num(9)}), 9);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 1; }));
    EXPECT_EQ(LastEvent(3)->bytes, "packet up");
    EXPECT_EQ(CallNumber("network_send_packet", {Num(peer), Buffer("packet down"), Num(11)}), 11);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 2; }));
    EXPECT_EQ(LastEvent(3)->bytes, "packet down");
    EXPECT_EQ(LastEvent(3)->Num("id"), sock);
    // Data events on a WebSocket client name the socket through "id" and leave the address empty
    // and the port 0.
    EXPECT_EQ(LastEvent(3)->text.at("ip"), "");
    EXPECT_EQ(LastEvent(3)->Num("port"), 0);
}

TEST_F(WsClient, AsyncConnectsPostTheirResult)
{
    const int server = MakeWsServer(true);
    const int sock = static_cast<int>(CallNumber("network_create_socket", {Num(6)}));
    ASSERT_EQ(CallNumber("network_connect_raw_async", {Num(sock), Text(LocalUrl(server).c_str()), Num(0)}), sock);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(4) == 1; }));
    EXPECT_EQ(LastEvent(4)->Num("succeeded"), 1);
    // A WebSocket client socket names no address and port of its own.
    EXPECT_EQ(LastEvent(4)->text.at("ip"), "");
    EXPECT_EQ(LastEvent(4)->Num("port"), 0);

    // A server that accepts and never answers: the connect times out.
    ScriptedServer silent;
    const int other = static_cast<int>(CallNumber("network_create_socket", {Num(6)}));
    ASSERT_EQ(CallNumber("network_connect_raw_async", {Num(other), Text(silent.Url().c_str()), Num(0)}), other);
    ASSERT_TRUE(silent.Accept());
    Frame();
    Frame();
    // The clock is moved by the test, so the time limit passes without a real wait. The two frames
    // before it let the connect get under way first.
    Timing_AdvanceManualClock(6 * 1000000);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(4) == 2; }));
    EXPECT_EQ(LastEvent(4)->Num("succeeded"), 0);
    EXPECT_TRUE(ConsoleHas("WebSocket connection timed out"));

    // A malformed URL fails with its message.
    const int secure = static_cast<int>(CallNumber("network_create_socket", {Num(7)}));
    // The URL is refused within the call, so the result is -1 and no event of type 4 is posted.
    // The count of 3 expected below depends on that.
    EXPECT_EQ(CallNumber("network_connect_raw", {Num(secure), Text("ftp://x/"), Num(0)}), -1);
    EXPECT_TRUE(ConsoleHas("Invalid WebSocket URL 'ftp://x/'\n"));

    // Nor does one made bound by network_create_socket_ext.
    const int bound = static_cast<int>(CallNumber("network_create_socket_ext", {Num(6), Num(0)}));
    ASSERT_EQ(CallNumber("network_connect_raw_async", {Num(bound), Text(LocalUrl(server).c_str()), Num(0)}), bound);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(4) == 3; }));
    EXPECT_EQ(LastEvent(4)->Num("succeeded"), 1);
    EXPECT_EQ(LastEvent(4)->Num("port"), 0);
}

TEST_F(WsClient, AFloodOfTinyMessagesIsHandedOnAtMostABudgetAFrame)
{
    ScriptedServer server;
    const int sock = ConnectThroughTable(server);
    constexpr int kCount = 5000;
    std::string flood;
    // Each payload is one byte that counts up and wraps after 256, enough to notice a message that
    // is lost, doubled or out of order.
    for (int i = 0; i < kCount; ++i) flood += ServerFrame(2, std::string(1, static_cast<char>(i)));
    ASSERT_TRUE(server.peer.SendAll(flood));
    size_t before = 0;
    ASSERT_TRUE(FramesUntil([&] {
        // The condition runs between frames, so the difference to the previous count is what one
        // frame delivered. The rest of the flood has to wait in the client for later frames.
        EXPECT_LE(CountEvents(3) - before, static_cast<size_t>(kNetMessageBudget));
        before = CountEvents(3);
        return before == kCount;
    }));
    // The event of the connect stands at index 0, so message i is found at i + 1.
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(events[size_t(i) + 1].bytes, std::string(1, static_cast<char>(i))) << i;
    EXPECT_EQ(CountEvents(2), 0u);
    (void)sock;
}

// A framed socket's message is unpacked whole: every packet it holds is
// delivered (a debugger packet as it is), a message that holds none is
// dropped, a wrong header is malformed, and bytes left behind the packets
// are discarded with the malformed-data warning.
TEST_F(WsClient, AFramedSocketsMessagesAreUnpackedWhole)
{
    ScriptedServer server;
    const int sock = ConnectThroughTable(server);
    // The socket connected as a raw one, which spared the scripted server the packet handshake.
    // From here on its messages are unpacked as packets.
    Net_SlotSocket(sock)->raw = false;
    // Writes three words with the least significant byte first, the layout a packet header has on
    // the wire.
    auto header = [](uint32_t magic, uint32_t size, uint32_t length) {
        std::string h(12, '\0');
        for (int i = 0; i < 4; ++i) {
            h[size_t(i)] = char(magic >> (8 * i));
            h[size_t(4 + i)] = char(size >> (8 * i));
            h[size_t(8 + i)] = char(length >> (8 * i));
        }
        return h;
    };
    const std::string dropped = "Got a WebSocket message, but UnpackHVS() didn't like it, dropping!\n";
    // The length 16 covers the 12 header bytes and the four letters. The packet is expected back
    // with its header, unlike an ordinary one.
    const std::string debugPacket = header(kNetDebugMagic, 44, 16) + "dbg!";
    struct Row {
        const char* name;
        std::string message;
        std::vector<std::string> delivered;
        bool malformed;
    };
    // A message too short for its packet is dropped without the malformed warning. The same cut
    // behind a whole packet does raise it, because the bytes are then left over: "lost" is cut
    // after 14 bytes, the header and two letters.
    const Row rows[] = {
        {"shorter than a header", "abc", {}, false},
        {"payload cut short", header(kNetMagic, 12, 5) + "ab", {}, false},
        {"wrong magic", header(0x12345678, 12, 0), {}, true},
        {"whole packet", header(kNetMagic, 12, 5) + "hello", {"hello"}, false},
        {"two packets", Framed("one") + Framed("two"), {"one", "two"}, false},
        {"a debugger packet", debugPacket, {debugPacket}, false},
        {"a packet and a cut one", Framed("kept") + Framed("lost").substr(0, 14), {"kept"}, true},
    };
    for (const Row& row : rows) {
        console.clear();
        const size_t before = CountEvents(3);
        ASSERT_TRUE(server.peer.SendAll(ServerFrame(2, row.message)));
        if (!row.delivered.empty()) {
            ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == before + row.delivered.size(); })) << row.name;
            for (size_t i = 0; i < row.delivered.size(); ++i)
                EXPECT_EQ(events[events.size() - row.delivered.size() + i].bytes, row.delivered[i]) << row.name;
            // A few more frames, so that a drop line or an additional event that came late would
            // still be seen by the checks.
            for (int i = 0; i < 3; ++i) Frame();
            EXPECT_FALSE(ConsoleHas(dropped)) << row.name;
        } else {
            // Nothing is delivered in these rows, so the drop line is the sign that the message
            // has been handled.
            ASSERT_TRUE(FramesUntil([&] { return ConsoleHas(dropped); })) << row.name;
        }
        EXPECT_EQ(CountEvents(3), before + row.delivered.size()) << row.name;
        EXPECT_EQ(ConsoleHas("WARNING: Discarding malformed data on socket"), row.malformed) << row.name;
    }
}

TEST_F(WsClient, AFrameTheClientMustFailEndsTheConnectionWithoutAnEvent)
{
    const std::string rows[] = {std::string("\xC2\x02hi", 4), ServerFrame(1, "\xFF")};
    for (const std::string& frame : rows) {
        // ConnectThroughTable() waits for exactly one connect event, so the events of the row
        // before have to go first.
        events.clear();
        ScriptedServer server;
        const int sock = ConnectThroughTable(server);
        // Three messages in one write, the wrong frame in the middle. What came before it is still
        // delivered, and what comes after it must not be, although the client may have read it
        // already.
        server.peer.SendAll(ServerFrame(2, "before") + frame + ServerFrame(2, "after"));
        ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 1; }));
        for (int i = 0; i < 5; ++i) Frame();
        // The script gets no disconnect event for this failure. It finds out through the send
        // below, which answers -1.
        EXPECT_EQ(CountEvents(2), 0u);
        ASSERT_EQ(CountEvents(3), 1u);
        EXPECT_EQ(LastEvent(3)->bytes, "before");
        EXPECT_EQ(CallNumber("network_send_raw", {Num(sock), Buffer("x"), Num(1)}), -1);
        EXPECT_TRUE(server.peer.SeesClose());
        CallNumber("network_destroy", {Num(sock)});
    }
}

// ---- wss ------------------------------------------------------------------------------

struct Pem {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
    void operator()(SSL* p) const { SSL_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Pem>;
using Cert = std::unique_ptr<X509, Pem>;

// Returns nothing because ASSERT_NE can leave a function only if it is void. The value is given in
// the text form of OpenSSL's configuration files.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(e, nullptr);
    // The certificate takes a copy, so the extension made here still has to be freed. The -1 puts
    // it behind those already there.
    X509_add_ext(cert, e, -1);
    X509_EXTENSION_free(e);
}

// A certificate for key: an authority's own (issuer null) or one it signs for
// the names in san.
Cert MakeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, const char* san)
{
    // Counts over the whole run, so that two certificates of one issuer do not share a serial
    // number.
    static long serial = 1;
    Cert cert(X509_new());
    // The field counts from zero, so 2 means version 3, the version that has extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Valid from an hour ago until a day ahead, which leaves room for a clock that is slightly
    // off.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer the certificate names itself, which makes it a self-signed authority.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert.get();
    // An authority has to be marked as one and be allowed to sign certificates, or the chain check
    // would refuse what it signed. A server certificate gets its names instead, so san may be null
    // just for an authority.
    if (!issuer) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_subject_alt_name, san);
    }
    // Has to come last, because the signature covers the fields set above. Without an issuer's key
    // the certificate is signed with its own.
    X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

// A WebSocket server over TLS on loopback, stepped by the test: the TLS
// handshake, the upgrade answered, a greeting message, then what the client sends.
struct TlsServer {
    LoopbackListener listener;
    std::unique_ptr<SSL_CTX, Pem> ctx{SSL_CTX_new(TLS_server_method())};
    std::unique_ptr<SSL, Pem> ssl;
    RawPeer peer;
    bool secured = false;
    bool failed = false;
    std::string request;
    std::string received;

    TlsServer(X509* cert, EVP_PKEY* key)
    {
        SSL_CTX_use_certificate(ctx.get(), cert);
        SSL_CTX_use_PrivateKey(ctx.get(), key);
    }
    // Does as much as it can without waiting and returns. Server and client share the test's
    // thread, so the test calls this in turn with the client, and a blocking step would stop both.
    void Step()
    {
        if (failed) return;
        if (!ssl) {
            pollfd p{listener.fd, POLLIN, 0};
            if (::poll(&p, 1, 0) != 1) return;
            // The accepted socket does not block, so the OpenSSL calls below report that they need
            // more data instead of waiting for it.
            peer.fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            ssl.reset(SSL_new(ctx.get()));
            SSL_set_fd(ssl.get(), peer.fd);
            SSL_set_accept_state(ssl.get());
        }
        if (!secured) {
            const int r = SSL_do_handshake(ssl.get());
            if (r == 1) secured = true;
            else failed = SSL_get_error(ssl.get(), r) != SSL_ERROR_WANT_READ && SSL_get_error(ssl.get(), r) != SSL_ERROR_WANT_WRITE;
            // OpenSSL keeps its error queue per thread, and the client runs on the same one. An
            // entry left here could make the client's next SSL_get_error() report a failure it did
            // not have.
            ERR_clear_error();
            if (!secured) return;
        }
        char buffer[4096];
        int n;
        while ((n = SSL_read(ssl.get(), buffer, sizeof buffer)) > 0) {
            // Up to the blank line the bytes belong to the upgrade request. What later reads bring
            // is collected as frames.
            if (request.find("\r\n\r\n") == std::string::npos) {
                request.append(buffer, static_cast<size_t>(n));
                const size_t at = request.find("Sec-WebSocket-Key: ");
                if (request.find("\r\n\r\n") != std::string::npos && at != std::string::npos) {
                    // The reply and the first message go out in one write. The client will
                    // probably read them together and has to keep the bytes behind the reply's
                    // blank line as the start of the frames.
                    const std::string reply = WsUpgrade_Reply(WsUpgrade_AcceptValue(request.substr(at + 19, 24))) +
                                              ServerFrame(1, "secure hello");
                    SSL_write(ssl.get(), reply.data(), static_cast<int>(reply.size()));
                }
            } else {
                received.append(buffer, static_cast<size_t>(n));
            }
        }
        ERR_clear_error();
    }
};

// Adds a certificate authority made for the test and a key for the servers. Each test signs the
// certificate it needs with them.
class Wss : public WsClient {
protected:
    void SetUp() override
    {
        WsClient::SetUp();
        ::signal(SIGPIPE, SIG_IGN); // the test's server writes through OpenSSL's own socket calls
        caKey.reset(EVP_EC_gen("P-256"));
        ca = MakeCert(caKey.get(), "Holvane Test Authority", nullptr, nullptr, nullptr);
        key.reset(EVP_EC_gen("P-256"));
    }
    // Steps the server and the client until the client's outcome.
    int Connect(TlsServer& server, SocketWebSocketClient& c)
    {
        int state = 0;
        // The server goes first in each round, so the client finds its latest answer. The loop
        // ends with state 1 or 2, or with 0 when the rounds run out.
        for (int i = 0; i < 3000 && state == 0; ++i) {
            server.Step();
            state = c.GetConnectState();
            if (state == 0) ::usleep(500);
        }
        return state;
    }
    Key caKey, key;
    Cert ca;
};

TEST_F(Wss, TheServersCertificateIsVerified)
{
    struct Row {
        const char* name;
        const char* host;
        const char* san;
        bool trusted;
        long verifyError; // X509_V_OK: connects
    };
    // The certificate's common name always equals the host, yet the rows with another alternative
    // name must fail, so the common name alone does not count. An address needs an address entry:
    // DNS:localhost does not cover 127.0.0.1.
    const Row rows[] = {
        {"trusted authority, matching name", "localhost", "DNS:localhost", true, X509_V_OK},
        {"trusted authority, matching address", "127.0.0.1", "IP:127.0.0.1", true, X509_V_OK},
        {"unknown authority", "localhost", "DNS:localhost", false, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        {"other name", "localhost", "DNS:other.example", true, X509_V_ERR_HOSTNAME_MISMATCH},
        {"other address", "127.0.0.1", "DNS:localhost", true, X509_V_ERR_IP_ADDRESS_MISMATCH},
    };
    for (const Row& r : rows) {
        console.clear();
        const Cert cert = MakeCert(key.get(), r.host, ca.get(), caKey.get(), r.san);
        TlsServer server(cert.get(), key.get());
        // Decides whether the client knows the authority. It is set before the client is made, so
        // that the handshake already uses it.
        Net_Settings().testAuthorityPem = r.trusted ? PemText(ca.get()) : std::string();
        // Filled in by hand, with the path left as the type sets it. The request is still expected
        // to ask for "/".
        WebSocketURL url;
        url.scheme = 1;
        url.host = r.host;
        url.port = static_cast<uint16_t>(server.listener.port);
        SocketWebSocketClient c(9, url, nullptr);
        const int state = Connect(server, c);
        if (r.verifyError != X509_V_OK) {
            EXPECT_EQ(state, 2) << r.name;
            // The line has to carry OpenSSL's own text for the error, so a handshake that failed
            // for another reason does not pass.
            EXPECT_TRUE(ConsoleHas(std::string("Socket(9): WebSocket connection failed (") +
                                   X509_verify_cert_error_string(r.verifyError) + ")\n"))
                << r.name << ": " << console;
            continue;
        }
        ASSERT_EQ(state, 1) << r.name << ": " << console;
        EXPECT_NE(server.request.find("GET / HTTP/1.1\r\n"), std::string::npos);
        std::string got;
        for (int i = 0; i < 2000 && got.empty(); ++i) {
            server.Step();
            const uint8_t* data;
            size_t size;
            bool text;
            if (c.Receive(&data, &size, &text)) got.assign(reinterpret_cast<const char*>(data), size);
        }
        EXPECT_EQ(got, "secure hello") << r.name;
        // 200 KiB do not fit into one TLS record, which holds at most 16 KiB, so the client has to
        // write the frame in many parts.
        const std::string big(200 << 10, 's');
        ASSERT_TRUE(c.Send(reinterpret_cast<const uint8_t*>(big.data()), big.size(), false));
        for (int i = 0; i < 2000 && ClientFrames(server.received).empty(); ++i) {
            const uint8_t* data;
            size_t size;
            bool text;
            // Nothing is expected to arrive here. The call is made because it moves the rest of
            // the send on.
            c.Receive(&data, &size, &text);
            server.Step();
        }
        const auto frames = ClientFrames(server.received);
        ASSERT_EQ(frames.size(), 1u) << r.name;
        EXPECT_EQ(frames[0].second, big) << r.name;
    }
}

TEST_F(Wss, AWssSocketUpgradesAnInsecureUrlAndConnectsThroughTheTable)
{
    const Cert cert = MakeCert(key.get(), "localhost", ca.get(), caKey.get(), "DNS:localhost");
    TlsServer server(cert.get(), key.get());
    Net_Settings().testAuthorityPem = PemText(ca.get());
    const int sock = static_cast<int>(CallNumber("network_create_socket", {Num(7)}));
    // The URL asks for an insecure connection while the socket is of the secure type 7. The
    // socket's type wins, and the client must not fall back to plain text.
    const std::string url = "ws://localhost:" + std::to_string(server.listener.port) + "/";
    ASSERT_EQ(CallNumber("network_connect_raw_async", {Num(sock), Text(url.c_str()), Num(0)}), sock);
    EXPECT_TRUE(ConsoleHas("Socket type is eSocketType_wss, but URL (" + url + ") is insecure - upgrading to wss://\n"));
    ASSERT_TRUE(FramesUntil([&] {
        // The frames advance the client, but the TLS server is stepped by the test, so its step
        // has to be part of the condition.
        server.Step();
        return CountEvents(3) == 1;
    }));
    // The message came in behind the connect result, so both events are there by now.
    EXPECT_EQ(LastEvent(4)->Num("succeeded"), 1);
    EXPECT_EQ(LastEvent(3)->bytes, "secure hello");
    EXPECT_EQ(LastEvent(3)->Num("message_type"), 2);
}

} // namespace

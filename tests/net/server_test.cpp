// Clients and servers in one process over loopback: the handshake, raw
// servers, disconnects, refusals, destruction, asynchronous connects, data
// in and out, and streams that go out of step.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "net/net_fixture.h"
#include "net/net_server.h"
#include "net/net_socket.h"
#include "net/rely.h"
#include "net/socket_table.h"
#include "net/wire.h"
#include "platform/clock.h"

namespace {

// Servers here listen on port 0, so the system picks a free port and tests cannot collide on a
// fixed one; PortOf tells a peer where to connect.
class NetServer : public NetTest {
protected:
    // The default of two clients is a real limit: a test with more peers has to ask for more room.
    // A failed creation is reported along with the script error, but the index is still returned.
    int MakeServer(bool raw, int maxClients = 2, int kind = 0)
    {
        const int s = static_cast<int>(
            CallNumber(raw ? "network_create_server_raw" : "network_create_server", {Num(kind), Num(0), Num(maxClients)}));
        EXPECT_GE(s, 0) << lastError;
        return s;
    }
    // Needs a live server slot, as the pointer is used unchecked.
    int PortOf(int server) { return Net_SlotServer(server)->port; }

    // The test's side of the handshake on a plain socket.
    bool PeerHandshake(RawPeer& peer)
    {
        // Greeting, answer and acceptance take 18, 16 and 12 bytes. TCP may deliver them in
        // pieces, so each wait adds what has arrived and looks at the total. Frames run during the
        // waits because the server works on this same thread.
        std::string greeting;
        if (!FramesUntil([&] { return (greeting += peer.Read(1)).size() >= 18; })) return false;
        // The whole string is compared, so surplus bytes after the greeting fail the handshake
        // too.
        if (greeting != std::string(kHandshakeGreeting, kHandshakeGreetingSize)) return false;
        std::string answer(16, '\0');
        Net_WriteAnswer(reinterpret_cast<uint8_t*>(answer.data()));
        peer.SendAll(answer);
        std::string acceptance;
        // True means the peer has read the acceptance. The connect event may still be to come, so
        // callers wait for it separately.
        return FramesUntil([&] { return (acceptance += peer.Read(1)).size() >= 12; }) &&
               Net_IsAcceptance(reinterpret_cast<const uint8_t*>(acceptance.data()), acceptance.size());
    }
};

// The three hosts cover IPv4, IPv6 and a name that has to be resolved. The server is created the
// same way each time, so one server has to take both address families.
TEST_F(NetServer, TheHandshakeConnectsAClientOfThisProgramAndDataFlowsBothWays)
{
    for (const char* host : {"127.0.0.1", "::1", "localhost"}) {
        // The counts below are absolute, so each round starts from an empty list.
        events.clear();
        const int server = MakeServer(false);
        const int client = static_cast<int>(CallNumber("network_create_socket", {Num(0)}));
        // The handshake is finished when this returns, though the test has run no frame. The
        // server lives on the same thread, so it has to get its turn while the call waits.
        ASSERT_EQ(CallNumber("network_connect", {Num(client), Text(host), Num(PortOf(server))}), 0) << host;
        const std::string id = std::to_string(client);
        EXPECT_TRUE(ConsoleHas("Starting HVS handshake for socket(" + id + ")")) << console;
        EXPECT_TRUE(ConsoleHas("Socket(" + id + "): Handshake step 1 completed.\n"));
        EXPECT_TRUE(ConsoleHas("ProcessHVSHandshakeData2 returning true " + id + "\n"));
        EXPECT_TRUE(ConsoleHas("Socket(" + id + "): Handshake completed.\n"));
        EXPECT_TRUE(ConsoleHas("Socket(" + id + "): Synchronous connection completed\n"));
        ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; })) << host;
        // This reference points into events, so its last use comes before the next frames can add
        // to the vector.
        const NetEvent& connect = *LastEvent(1);
        const int accepted = static_cast<int>(connect.Num("socket"));
        // In a connect event id is the server and socket the new client. In the data events below,
        // id is the socket that received the bytes.
        EXPECT_EQ(connect.Num("id"), server);
        EXPECT_EQ(connect.Num("port"), PortOf(server));
        EXPECT_EQ(connect.Num("other_port"), Sockets_LocalPort(Net_SlotSocket(client)->sock.Get()));
        EXPECT_EQ(connect.text.at("ip"), std::string(host) == "::1" ? "::1" : "127.0.0.1");

        // The answer counts the 12-byte header: 4 + 12 = 16 here, and 5 + 12 = 17 for the reply.
        EXPECT_EQ(CallNumber("network_send_packet", {Num(client), Buffer("ping"), Num(4)}), 16);
        ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 1; }));
        EXPECT_EQ(LastEvent(3)->Num("id"), accepted);
        EXPECT_EQ(LastEvent(3)->Num("server"), server);
        EXPECT_EQ(LastEvent(3)->bytes, "ping");
        EXPECT_EQ(CallNumber("network_send_packet", {Num(accepted), Buffer("pong!"), Num(5)}), 17);
        ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 2; }));
        EXPECT_EQ(LastEvent(3)->Num("id"), client);
        EXPECT_EQ(LastEvent(3)->Num("port"), PortOf(server));
        // Only data that came in through a server's client names a server. The key itself has to
        // be absent, so the map is asked directly.
        EXPECT_EQ(LastEvent(3)->number.count("server"), 0u);
        EXPECT_EQ(LastEvent(3)->bytes, "pong!");
        CallNumber("network_destroy", {Num(client)});
        CallNumber("network_destroy", {Num(server)});
    }
}

// A client that fails the handshake leaves no trace for the script: no connect event, no
// disconnect event and no entry in the server's set.
TEST_F(NetServer, AWrongAnswerIsRefusedWithoutAnEvent)
{
    const int server = MakeServer(false);
    RawPeer peer;
    ASSERT_TRUE(peer.ConnectTcp(PortOf(server)));
    std::string greeting;
    ASSERT_TRUE(FramesUntil([&] { return (greeting += peer.Read(1)).size() >= 18; }));
    EXPECT_EQ(greeting, std::string(kHandshakeGreeting, kHandshakeGreetingSize));
    // The length is right and only the content is wrong, so the server has a complete answer to
    // judge and is not left waiting for more.
    peer.SendAll(std::string(16, 'w'));
    ASSERT_TRUE(FramesUntil([&] { return ConsoleHas("ERROR: login failed\n"); }));
    EXPECT_TRUE(peer.SeesClose());
    // A few more frames give a late event the chance to show up before the list is checked for
    // being empty.
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(Net_SlotServer(server)->clients.empty());
}

TEST_F(NetServer, ARawServerPostsConnectAtAcceptAndSendsNothing)
{
    const int server = MakeServer(true);
    RawPeer peer;
    ASSERT_TRUE(peer.ConnectTcp(PortOf(server)));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; }));
    // Waits 50 ms for a greeting that must not come.
    EXPECT_EQ(peer.Read(50), "");
    peer.SendAll("any bytes at all");
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 1; }));
    EXPECT_EQ(LastEvent(3)->bytes, "any bytes at all");
    // All that one frame reads is one event, however many receives it takes.
    std::string big(40000, 'b');
    // A running alphabet shows bytes that were lost or swapped, which a block of one letter would
    // hide.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(peer.SendAll(big));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 2; }));
    EXPECT_EQ(LastEvent(3)->bytes, big);
}

// Connect and disconnect events come in pairs: a client whose connect was never posted leaves
// without a disconnect.
TEST_F(NetServer, TheDisconnectEventComesOnlyAfterTheHandshake)
{
    const int server = MakeServer(false);
    {
        RawPeer early;
        ASSERT_TRUE(early.ConnectTcp(PortOf(server)));
        // The early peer has to be in the server's set before it leaves, so that what follows is
        // the loss of an accepted client. It never answers the greeting.
        ASSERT_TRUE(FramesUntil([&] { return Net_SlotServer(server)->clients.size() == 1; }));
    }
    // The console line proves that the server noticed the loss, so the missing event below is not
    // just late.
    ASSERT_TRUE(FramesUntil([&] { return ConsoleHas(" Disconnected: 127.0.0.1\n"); }));
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(CountEvents(2), 0u);
    int index = -1;
    {
        RawPeer peer;
        ASSERT_TRUE(peer.ConnectTcp(PortOf(server)));
        ASSERT_TRUE(PeerHandshake(peer));
        ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; }));
        index = static_cast<int>(LastEvent(1)->Num("socket"));
    }
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(2) == 1; }));
    EXPECT_EQ(LastEvent(2)->Num("socket"), index);
    EXPECT_EQ(LastEvent(2)->Num("id"), server);
    // By the time the disconnect event has been delivered, the slot is already free.
    EXPECT_EQ(Net_SlotSocket(index), nullptr);
}

// A peer that sends and closes at once: its bytes come, then its disconnect
// event, and its slot is freed.
TEST_F(NetServer, APeerThatSendsAndClosesAtOnceIsSeenToGo)
{
    const int server = MakeServer(true);
    int index = -1, peerPort = 0;
    {
        RawPeer peer;
        ASSERT_TRUE(peer.ConnectTcp(PortOf(server)));
        ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; }));
        index = static_cast<int>(LastEvent(1)->Num("socket"));
        // Read while the peer is still open, for comparison with other_port after it has gone.
        peerPort = Sockets_LocalPort(peer.fd);
        Frame();
        ASSERT_TRUE(peer.SendAll("last words"));
    }
    // The peer's destructor has closed the connection with its bytes possibly still unread on the
    // server's side.
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(2) == 1; }));
    // Checked only once the disconnect is in, so the closing cannot have swallowed the bytes. A
    // count of exactly one also shows that they were not delivered twice.
    ASSERT_EQ(CountEvents(3), 1u);
    EXPECT_EQ(LastEvent(3)->bytes, "last words");
    EXPECT_TRUE(ConsoleHas("Client(" + std::to_string(index) + ") Disconnected: 127.0.0.1\n")) << console;
    const NetEvent& gone = *LastEvent(2);
    EXPECT_EQ(gone.Num("id"), server);
    EXPECT_EQ(gone.Num("socket"), index);
    EXPECT_EQ(gone.Num("port"), PortOf(server));
    EXPECT_EQ(gone.Num("other_port"), peerPort);
    EXPECT_EQ(gone.text.at("ip"), "127.0.0.1");
    EXPECT_EQ(Net_SlotSocket(index), nullptr);
    EXPECT_TRUE(Net_SlotServer(server)->clients.empty());
}

// Waits until every descriptor has something to read (or has hung up).
bool AllReadable(std::vector<int> fds)
{
    // poll returns as soon as one descriptor is ready, so the results are checked together and the
    // call repeated until all are. A hang-up sets revents as well and counts as readable. After
    // 2000 tries the answer is false.
    for (int tries = 0; tries < 2000; ++tries) {
        std::vector<pollfd> p;
        for (const int fd : fds) p.push_back(pollfd{fd, POLLIN, 0});
        ::poll(p.data(), p.size(), 1);
        if (std::all_of(p.begin(), p.end(), [](const pollfd& q) { return q.revents != 0; })) return true;
    }
    return false;
}

// In one pass the listening socket comes first: a client arriving in the
// frame its predecessor leaves gets a slot of its own, and its connect
// event comes before the other's disconnect event.
TEST_F(NetServer, AServerAcceptsBeforeItReadsItsClients)
{
    // The limit of three leaves room for the newcomer while the departed client still holds its
    // place.
    const int server = MakeServer(true, 3);
    auto first = std::make_unique<RawPeer>();
    ASSERT_TRUE(first->ConnectTcp(PortOf(server)));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; }));
    const int gone = static_cast<int>(LastEvent(1)->Num("socket"));
    events.clear();
    first.reset();
    RawPeer next;
    ASSERT_TRUE(next.ConnectTcp(PortOf(server)));
    // Both sockets must be ready before the single frame below. Otherwise the order of events
    // would depend on which one the system reported first, not on the server's pass.
    ASSERT_TRUE(AllReadable({Net_SlotServer(server)->mainSocket->sock.Get(), Net_SlotSocket(gone)->sock.Get()}));
    Frame();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Num("type"), 1);
    // The old client's slot is still taken when the newcomer is accepted, so the index cannot be
    // the same.
    EXPECT_NE(events[0].Num("socket"), gone);
    EXPECT_EQ(events[1].Num("type"), 2);
    EXPECT_EQ(events[1].Num("socket"), gone);
}

// A client that goes hands its place in the server's set to the last one,
// and the server reads its clients in the set's order.
TEST_F(NetServer, TheLastClientTakesTheFreedPlaceInTheReadingOrder)
{
    // The set starts as a, b, c. When a goes, c moves into its place and the order becomes c, b,
    // so c is read first although b sends first.
    const int server = MakeServer(true, 3);
    auto a = std::make_unique<RawPeer>();
    RawPeer b, c;
    for (RawPeer* p : {a.get(), &b, &c}) {
        ASSERT_TRUE(p->ConnectTcp(PortOf(server)));
        const size_t before = CountEvents(1);
        // Each peer is accepted before the next one connects, which fixes the order of the set and
        // of the connect events.
        ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == before + 1; }));
    }
    // events[0] belongs to a, so b and c are at 1 and 2. They are looked up before the list is
    // cleared.
    const int slotB = static_cast<int>(events[1].Num("socket")), slotC = static_cast<int>(events[2].Num("socket"));
    a.reset();
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(2) == 1; }));
    events.clear();
    ASSERT_TRUE(b.SendAll("from b"));
    ASSERT_TRUE(c.SendAll("from c"));
    // With both messages waiting, one frame reads both clients and the order of events shows the
    // order of reading.
    ASSERT_TRUE(AllReadable({Net_SlotSocket(slotB)->sock.Get(), Net_SlotSocket(slotC)->sock.Get()}));
    Frame();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].bytes, "from c");
    EXPECT_EQ(events[1].bytes, "from b");
}

TEST_F(NetServer, AThirdClientOfATwoClientServerGetsBye)
{
    const int server = MakeServer(true, 2);
    RawPeer a, b, c;
    ASSERT_TRUE(a.ConnectTcp(PortOf(server)));
    ASSERT_TRUE(b.ConnectTcp(PortOf(server)));
    // Both places are taken before the third peer connects, so it is certain which one is refused.
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 2; }));
    ASSERT_TRUE(c.ConnectTcp(PortOf(server)));
    std::string bye;
    ASSERT_TRUE(FramesUntil([&] { return (bye += c.Read(1)).size() >= 6; }));
    EXPECT_EQ(bye, "HV:BYE");
    // The refusal text comes first and the close after it, so the peer can learn why it was turned
    // away.
    EXPECT_TRUE(c.SeesClose());
    EXPECT_TRUE(ConsoleHas("Client Refused: 127.0.0.1\n"));
    // The refused client neither enters the set nor posts a connect event, and the two already
    // there stay.
    EXPECT_EQ(Net_SlotServer(server)->clients.size(), 2u);
    EXPECT_EQ(CountEvents(1), 2u);
}

TEST_F(NetServer, DestroyingAServerFreesItsClientsSlotsWithoutEvents)
{
    const int server = MakeServer(true);
    RawPeer a, b;
    ASSERT_TRUE(a.ConnectTcp(PortOf(server)));
    ASSERT_TRUE(b.ConnectTcp(PortOf(server)));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 2; }));
    // Both connect events are in, in the order of acceptance, so they name the two client slots.
    const int first = static_cast<int>(events[0].Num("socket")), second = static_cast<int>(events[1].Num("socket"));
    // A client slot may send reliable datagrams: they go with the slot too.
    CallNumber("network_set_config", {Num(2), Num(first)});
    // This peer never acknowledges, so the datagram stays on the unacknowledged list until the
    // slot is destroyed.
    RawPeer silent;
    CallNumber("network_send_udp", {Num(first), Text("127.0.0.1"), Num(silent.BindUdp()), Buffer("r"), Num(1)});
    EXPECT_EQ(Rely_UnackedCount(first), 1u);
    CallNumber("network_destroy", {Num(server)});
    // Destroying the server has to drop the reliable datagrams of its clients as well as their
    // sockets.
    EXPECT_EQ(Rely_UnackedCount(first), 0u);
    EXPECT_EQ(Net_SlotSocket(first), nullptr);
    EXPECT_EQ(Net_SlotSocket(second), nullptr);
    EXPECT_TRUE(a.SeesClose());
    for (int i = 0; i < 5; ++i) Frame();
    // Losing clients through network_destroy posts nothing, unlike a peer that leaves by itself.
    EXPECT_EQ(CountEvents(2), 0u);
    // Slots are reused lowest first.
    EXPECT_EQ(CallNumber("network_create_socket", {Num(0)}), server);
}

TEST_F(NetServer, AsynchronousConnectsReportOnce)
{
    const int server = MakeServer(false);
    // Turns on Net_Settings().asyncConnect, as the check after the _async call further down shows.
    CallNumber("network_set_config", {Num(1), Num(1)});
    const int client = static_cast<int>(CallNumber("network_create_socket", {Num(0)}));
    // The 0 says only that the connect has started. Its outcome comes later as an event of type 4.
    EXPECT_EQ(CallNumber("network_connect", {Num(client), Text("127.0.0.1"), Num(PortOf(server))}), 0);
    // The frame that sees the connect complete also takes the handshake's first step.
    vvSocket* s = Net_SlotSocket(client);
    // The condition is asked after every frame, so this stops at the very frame that completes the
    // connect, before a later one can move the handshake past step 1.
    ASSERT_TRUE(FramesUntil([&] { return !s->connectPending; }));
    EXPECT_TRUE(s->handshakeRunning);
    EXPECT_EQ(s->handshakeStep, 1);
    EXPECT_TRUE(ConsoleHas("Starting HVS handshake for socket(" + std::to_string(client) + ")"));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(4) == 1; }));
    // Ten more frames would bring out a second report if the handshake's end posted one again.
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(CountEvents(4), 1u);
    EXPECT_EQ(LastEvent(4)->Num("succeeded"), 1);
    EXPECT_EQ(LastEvent(4)->Num("socket"), client);
    EXPECT_EQ(CountEvents(1), 1u); // the server saw the handshake complete first

    // The _async form restores the setting and answers the index.
    CallNumber("network_set_config", {Num(1), Num(0)});
    RawPeer closed;
    const int deadPort = closed.BindUdp(); // a TCP port nobody listens on (same number, other protocol)
    const int other = static_cast<int>(CallNumber("network_create_socket", {Num(0)}));
    // On this path the answer is the socket's index and not 0. Even a connect that will fail
    // answers it, and the failure arrives as an event.
    EXPECT_EQ(CallNumber("network_connect_raw_async", {Num(other), Text("127.0.0.1"), Num(deadPort)}), other);
    // The setting was off before the call and is off again after it, so later plain connects wait
    // as usual.
    EXPECT_FALSE(Net_Settings().asyncConnect);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(4) == 2; }));
    EXPECT_EQ(LastEvent(4)->Num("succeeded"), 0);
}

// A raw connect of a TCP socket is the plain connect: no handshake (not
// even one an earlier framed connect of the socket wanted) and none of the
// framed connect's lines.
TEST_F(NetServer, ARawConnectIsThePlainConnect)
{
    const int server = MakeServer(true);
    // Keeps the framed connect below short, since it is meant to run into its timeout.
    Net_Settings().connectTimeoutMs = 100;
    const int client = static_cast<int>(CallNumber("network_create_socket", {Num(0)}));
    // A raw server never greets: the framed connect's handshake times out.
    EXPECT_EQ(CallNumber("network_connect", {Num(client), Text("127.0.0.1"), Num(PortOf(server))}), -1);
    // The connects from here on get the usual time again.
    Net_Settings().connectTimeoutMs = 5000;
    // The failed framed connect has written handshake lines of its own, which must not count
    // against the raw one.
    console.clear();
    // The same socket is used again on purpose: the handshake it wanted before must not start on
    // this connection.
    EXPECT_EQ(CallNumber("network_connect_raw_async", {Num(client), Text("127.0.0.1"), Num(PortOf(server))}), client);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(4) == 1; }));
    EXPECT_EQ(LastEvent(4)->Num("succeeded"), 1);
    EXPECT_FALSE(ConsoleHas("HVS handshake")) << console;
    EXPECT_FALSE(ConsoleHas("ConnectWrap")) << console;

    const int other = static_cast<int>(CallNumber("network_create_socket", {Num(0)}));
    console.clear();
    EXPECT_EQ(CallNumber("network_connect_raw", {Num(other), Text("127.0.0.1"), Num(PortOf(server))}), 0);
    EXPECT_FALSE(ConsoleHas("Synchronous connection completed")) << console;
}

// A socket that connects lingers for no time when it closes: destroying it
// resets the connection, and its server still sees the client go.
TEST_F(NetServer, AConnectedSocketResetsItsConnectionWhenDestroyed)
{
    // Lingering with a time of zero makes close drop unsent data and send a reset instead of the
    // normal shutdown.
    const int server = MakeServer(true);
    const int client = static_cast<int>(CallNumber("network_create_socket", {Num(0)}));
    ASSERT_EQ(CallNumber("network_connect_raw", {Num(client), Text("127.0.0.1"), Num(PortOf(server))}), 0);
    // Asks the system itself and not a field of the socket, so the option is known to be set on
    // the live descriptor.
    linger l{};
    socklen_t length = sizeof l;
    ASSERT_EQ(::getsockopt(Net_SlotSocket(client)->sock.Get(), SOL_SOCKET, SO_LINGER, &l, &length), 0);
    EXPECT_EQ(l.l_onoff, 1);
    EXPECT_EQ(l.l_linger, 0);
    // The server must have accepted the client first, so that it has one to lose.
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; }));
    CallNumber("network_destroy", {Num(client)});
    // The server reports the reset as an ordinary disconnect.
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(2) == 1; }));
}

TEST_F(NetServer, ASynchronousConnectToAClosedPortFailsAndLeavesNoHandle)
{
    RawPeer closed;
    // The number comes from a UDP socket, so no TCP listener is expected behind it and the connect
    // is refused.
    const int deadPort = closed.BindUdp();
    const int client = static_cast<int>(CallNumber("network_create_socket", {Num(0)}));
    EXPECT_EQ(CallNumber("network_connect", {Num(client), Text("127.0.0.1"), Num(deadPort)}), -1);
    EXPECT_TRUE(ConsoleHas("Socket(" + std::to_string(client) + "): Connection to 127.0.0.1 failed (")) << console;
    // Only the system handle is gone. The slot still exists and can be looked up.
    EXPECT_FALSE(Net_SlotSocket(client)->sock.Valid());
}

TEST_F(NetServer, FramedAndRawStreamsCutIntoEvents)
{
    const int server = MakeServer(true);
    RawPeer peer;
    ASSERT_TRUE(peer.ConnectTcp(PortOf(server)));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; }));
    // The plain peer's connection is the first client. The program's own socket becomes the
    // second, and the data below travels over that one.
    const int accepted = static_cast<int>(LastEvent(1)->Num("socket"));
    // A framed client socket of this program, raw-connected: two packets in one read.
    const int client = static_cast<int>(CallNumber("network_create_socket", {Num(0)}));
    ASSERT_EQ(CallNumber("network_connect_raw", {Num(client), Text("127.0.0.1"), Num(PortOf(server))}), 0);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 2; }));
    const int second = static_cast<int>(LastEvent(1)->Num("socket"));
    // The socket connected raw, so no handshake took place. Clearing the flag makes it cut what it
    // reads into framed packets.
    Net_SlotSocket(client)->raw = false;
    const std::string two = Framed("one") + Framed("two");
    // The sending side is still raw, so its bytes go out unchanged: 30 in one send, two packets of
    // 12 + 3. The receiver has to find the boundary by itself.
    EXPECT_EQ(CallNumber("network_send_raw", {Num(second), Buffer(two), Num(static_cast<double>(two.size()))}),
              static_cast<double>(two.size()));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 2; }));
    EXPECT_EQ(events[events.size() - 2].bytes, "one");
    EXPECT_EQ(events.back().bytes, "two");
    // Bytes out of step close the client socket after the warning.
    const std::string bad = "not a framed packet at all";
    // These 26 bytes are more than a header's 12, so there is enough to see that no packet begins
    // here.
    CallNumber("network_send_raw", {Num(second), Buffer(bad), Num(static_cast<double>(bad.size()))});
    // The program closes its own socket in this case, and the slot stays.
    ASSERT_TRUE(FramesUntil([&] { return !Net_SlotSocket(client)->sock.Valid(); }));
    EXPECT_TRUE(ConsoleHas("WARNING: Discarding malformed data on socket " + std::to_string(client)));
    (void)accepted;
}

TEST_F(NetServer, LargePacketsReachTheirEventsWholeBetweenSmallOnes)
{
    // Large units hand their receive block to the event: what is read after
    // them, in the same step or later ones, must not touch their bytes.
    const int server = MakeServer(true);
    const int client = static_cast<int>(CallNumber("network_create_socket", {Num(0)}));
    ASSERT_EQ(CallNumber("network_connect_raw", {Num(client), Text("127.0.0.1"), Num(PortOf(server))}), 0);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; }));
    const int accepted = static_cast<int>(LastEvent(1)->Num("socket"));
    Net_SlotSocket(client)->raw = false;
    std::vector<std::string> payloads;
    // The sizes lie on both sides of kNetAdoptMin and exactly on it, with a tiny packet between
    // two large ones, so both ways of handing on bytes follow each other within one stream.
    for (const size_t size : {size_t{100}, kNetAdoptMin - 1, kNetAdoptMin, size_t{65536}, size_t{3}, size_t{300000}})
        payloads.emplace_back(size, static_cast<char>('a' + payloads.size()));
    std::string stream;
    for (const std::string& p : payloads) stream += Framed(p);
    // The second round is read after blocks of the first may have been handed away, which shows
    // whether reading continues in memory of its own.
    for (int round = 0; round < 2; ++round)
        ASSERT_EQ(CallNumber("network_send_raw", {Num(accepted), Buffer(stream), Num(static_cast<double>(stream.size()))}),
                  static_cast<double>(stream.size()));
    // Six payloads sent twice make twelve data events.
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 2 * payloads.size(); }));
    // events[0] is the connect, so the data starts at 1, and the index wraps round for the second
    // round. Each payload has its own letter, so bytes from a neighbour would show.
    for (size_t i = 0; i < events.size() - 1; ++i) EXPECT_EQ(events[i + 1].bytes, payloads[i % payloads.size()]) << i;
}

TEST_F(NetServer, AConnectedClientOutOfStepIsDisconnected)
{
    const int server = MakeServer(false);
    RawPeer peer;
    ASSERT_TRUE(peer.ConnectTcp(PortOf(server)));
    ASSERT_TRUE(PeerHandshake(peer));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; }));
    // A length above the cap: the stream cannot be followed any more.
    std::string header(12, '\0');
    // The magic and the header size are right, so only the payload length, 2147483647, can be what
    // the server objects to.
    Net_WriteU32(reinterpret_cast<uint8_t*>(header.data()), kNetMagic);
    Net_WriteU32(reinterpret_cast<uint8_t*>(header.data()) + 4, 12);
    Net_WriteU32(reinterpret_cast<uint8_t*>(header.data()) + 8, 0x7FFFFFFF);
    peer.SendAll(header + std::string(1000, 'x'));
    // A server's client that had connected gets a disconnect event when its stream is given up.
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(2) == 1; }));
    EXPECT_TRUE(ConsoleHas("WARNING: Discarding malformed data on socket"));
    EXPECT_TRUE(peer.SeesClose());
    // The thousand bytes after the header must not be handed on as a part of a packet.
    EXPECT_EQ(CountEvents(3), 0u);
}

} // namespace

namespace {

// A listening socket of the test's own that plays a server of another program.
using FakeServer = LoopbackListener;

// Covers the connecting side of the handshake, mostly against a bare listener whose bytes, or
// silence, the test decides.
class NetClientHandshake : public NetTest {};

TEST_F(NetClientHandshake, AGreetingWithAnotherLastByteFailsStepOne)
{
    FakeServer fake;
    // The connect must not wait: the greeting is sent by this same thread, after the call has
    // returned.
    CallNumber("network_set_config", {Num(1), Num(1)});
    const int client = static_cast<int>(CallNumber("network_create_socket", {Num(0)}));
    ASSERT_EQ(CallNumber("network_connect", {Num(client), Text("127.0.0.1"), Num(fake.port)}), 0);
    const int accepted = ::accept(fake.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    std::string greeting(kHandshakeGreeting, kHandshakeGreetingSize);
    // Index 17 is the last of the 18 bytes. The 17 before it are right, so the test fails if the
    // comparison stops early.
    greeting[17] = '!';
    ::send(accepted, greeting.data(), greeting.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(4) == 1; }));
    EXPECT_EQ(LastEvent(4)->Num("succeeded"), 0);
    EXPECT_TRUE(ConsoleHas("Socket(" + std::to_string(client) + "): Handshake step 1 failed (format mismatch).\n"));
    ::close(accepted);
}

TEST_F(NetClientHandshake, AServerThatNeverGreetsTimesOutOnTheFramesClock)
{
    FakeServer fake;
    // Sets the connect timeout to 2000 ms. The listener never calls accept, yet the connection
    // completes from its backlog and the client goes on to wait for a greeting.
    CallNumber("network_set_config", {Num(0), Num(2000)});
    const int client = static_cast<int>(CallNumber("network_create_socket", {Num(0)}));
    ASSERT_EQ(CallNumber("network_connect_async", {Num(client), Text("127.0.0.1"), Num(fake.port)}), client);
    // Real time passes during these frames but the manual clock does not move, so no timeout may
    // be reported yet.
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_EQ(CountEvents(4), 0u);
    // The clock counts microseconds, so this is 2100 ms, just past the limit.
    Timing_AdvanceManualClock(2100000);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(4) == 1; }));
    EXPECT_EQ(LastEvent(4)->Num("succeeded"), 0);
    EXPECT_TRUE(ConsoleHas("Socket(" + std::to_string(client) + "): Handshake step 1 timed out"));
    // The failed handshake also closes the handle, while the slot remains.
    EXPECT_FALSE(Net_SlotSocket(client)->sock.Valid());
}

TEST_F(NetClientHandshake, ARefusedClientReadsByeAndFailsItsHandshake)
{
    // A limit of one client, so the first connect fills the server.
    const int server = static_cast<int>(CallNumber("network_create_server", {Num(0), Num(0), Num(1)}));
    const int port = Net_SlotServer(server)->port;
    const int first = static_cast<int>(CallNumber("network_create_socket", {Num(0)}));
    ASSERT_EQ(CallNumber("network_connect", {Num(first), Text("127.0.0.1"), Num(port)}), 0);
    const int second = static_cast<int>(CallNumber("network_create_socket", {Num(0)}));
    // The refused client is sent the short "HV:BYE" in place of a greeting. Step one sees the
    // wrong bytes and reports a mismatch, not a timeout.
    EXPECT_EQ(CallNumber("network_connect", {Num(second), Text("127.0.0.1"), Num(port)}), -1);
    EXPECT_TRUE(ConsoleHas("Socket(" + std::to_string(second) + "): Handshake step 1 failed (format mismatch).\n"));
}

} // namespace

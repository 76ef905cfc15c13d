// Peers that try to make a frame or the memory grow without bound: an
// endless framed length, a flood of tiny datagrams, a peer that never reads
// (the slow upgrade request is a row of the WebSocket server's table).
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <string>

#include "net/net_fixture.h"
#include "net/net_server.h"
#include "net/net_socket.h"
#include "net/socket_table.h"
#include "net/wire.h"
#include "platform/sockets.h"

namespace {

class HostilePeer : public NetTest {};

TEST_F(HostilePeer, AnEndlessFramedLengthIsReadAtABoundedPaceIntoABoundedBlock)
{
    const int server = static_cast<int>(CallNumber("network_create_server_raw", {Num(0), Num(0), Num(1)}));
    RawPeer peer;
    ASSERT_TRUE(peer.ConnectTcp(Net_SlotServer(server)->port));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; }));
    vvSocket* client = Net_SlotSocket(static_cast<int>(LastEvent(1)->Num("socket")));
    client->raw = false; // framed from here on
    std::string header(12, '\0');
    Net_WriteHeader(reinterpret_cast<uint8_t*>(header.data()), kNetMaxPayload);
    ASSERT_TRUE(peer.SendAll(header));
    // The peer never waits: the frames read at their own pace on this same
    // thread, so a send waiting for room would wait for ever.
    const std::string chunk(1 << 20, 'e');
    size_t previous = 0;
    for (int frame = 0; frame < 400 && previous < (6u << 20); ++frame) {
        peer.SendSome(chunk);
        Frame();
        const size_t pending = client->unpacker.Pending();
        EXPECT_LE(pending - previous, kNetStreamBudget) << frame;
        // Once the block is large, a frame maps at most the fresh budget.
        if (previous >= kNetLargeBlock) {
            EXPECT_LE(pending - previous, kNetFreshBudget) << frame;
        }
        EXPECT_LE(pending, kNetMaxPending);
        previous = pending;
    }
    EXPECT_GE(previous, 6u << 20);
    EXPECT_EQ(CountEvents(3), 0u);
}

TEST_F(HostilePeer, AFloodOfTinyDatagramsIsReadAtMost256AFrame)
{
    const int socket = static_cast<int>(CallNumber("network_create_socket_ext", {Num(1), Num(0)}));
    const int port = Sockets_LocalPort(Net_SlotSocket(socket)->sock.Get());
    RawPeer peer;
    peer.BindUdp();
    // Room in the system's buffer for more than one frame's worth.
    const int room = 1 << 20;
    setsockopt(Net_SlotSocket(socket)->sock.Get(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    for (int i = 0; i < 400; ++i) peer.SendTo(port, "x");
    size_t before = 0;
    for (int frame = 0; frame < 5; ++frame) {
        Frame();
        EXPECT_LE(CountEvents(3) - before, static_cast<size_t>(kNetDatagramBudget)) << frame;
        before = CountEvents(3);
    }
    EXPECT_GT(CountEvents(3), static_cast<size_t>(kNetDatagramBudget)); // the rest came in later frames
}

TEST_F(HostilePeer, AFloodOfTinyFramedPacketsIsHandedOnAtMostABudgetAFrameInOrder)
{
    constexpr int kCount = 20000;
    std::string flood;
    for (int i = 0; i < kCount; ++i) flood += Framed(std::string(1, static_cast<char>(i)));
    // A server's client and a socket the script connected read alike.
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "a server's client" : "a script's socket");
        events.clear();
        RawPeer peer;
        LoopbackListener listener;
        int reader = -1;
        if (accepted) {
            const int server = static_cast<int>(CallNumber("network_create_server_raw", {Num(0), Num(0), Num(1)}));
            ASSERT_TRUE(peer.ConnectTcp(Net_SlotServer(server)->port));
            ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; }));
            reader = static_cast<int>(LastEvent(1)->Num("socket"));
        } else {
            reader = static_cast<int>(CallNumber("network_create_socket", {Num(0)}));
            ASSERT_EQ(CallNumber("network_connect_raw", {Num(reader), Text("127.0.0.1"), Num(listener.port)}), 0);
            peer.fd = ::accept(listener.fd, nullptr, nullptr);
            ASSERT_GE(peer.fd, 0);
        }
        Net_SlotSocket(reader)->raw = false; // framed from here on
        ASSERT_TRUE(peer.SendAll(flood));
        size_t before = CountEvents(3);
        ASSERT_TRUE(FramesUntil([&] {
            EXPECT_LE(CountEvents(3) - before, static_cast<size_t>(kNetMessageBudget));
            before = CountEvents(3);
            return before == kCount;
        }));
        int k = 0;
        for (const NetEvent& e : events) {
            if (e.Num("type") != 3) continue;
            ASSERT_EQ(e.bytes, std::string(1, static_cast<char>(k))) << k;
            ++k;
        }
        // Once the peer goes, the disconnect comes after the last packet.
        if (accepted) {
            ::shutdown(peer.fd, SHUT_RDWR);
            ASSERT_TRUE(FramesUntil([&] { return CountEvents(2) == 1; }));
            EXPECT_EQ(events.back().Num("type"), 2);
        }
    }
}

TEST_F(HostilePeer, APeerThatNeverReadsHoldsAtMostTheSendQueue)
{
    const int server = static_cast<int>(CallNumber("network_create_server_raw", {Num(0), Num(0), Num(1)}));
    RawPeer peer;
    ASSERT_TRUE(peer.ConnectTcp(Net_SlotServer(server)->port));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; }));
    const int client = static_cast<int>(LastEvent(1)->Num("socket"));
    RValue block = Buffer(std::string(64 << 10, 's'));
    int refused = 0;
    double accepted = 0;
    for (int i = 0; i < 1600; ++i) { // 100 MiB
        const double sent = CallNumber("network_send_raw", {Num(client), block, Num(64 << 10)});
        if (sent < 0) {
            ++refused;
        } else {
            accepted += sent;
        }
        if (i % 64 == 0) Frame();
        ASSERT_LE(Net_SlotSocket(client)->Queued(), kNetMaxQueued);
    }
    EXPECT_GT(refused, 0);
    EXPECT_LT(accepted, 100.0 * (1 << 20));
}

} // namespace

namespace {

TEST_F(HostilePeer, PacketsQueuedBehindASlowPeerArriveWholeAndInOrder)
{
    const int server = static_cast<int>(CallNumber("network_create_server_raw", {Num(0), Num(0), Num(1)}));
    RawPeer peer;
    ASSERT_TRUE(peer.ConnectTcp(Net_SlotServer(server)->port));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(1) == 1; }));
    const int client = static_cast<int>(LastEvent(1)->Num("socket"));
    Net_SlotSocket(client)->raw = false;
    std::string payload(40000, '\0');
    int accepted = 0;
    for (int i = 0; i < 200; ++i) {
        payload[0] = static_cast<char>(i);
        RValue buffer = Buffer(payload);
        if (CallNumber("network_send_packet", {Num(client), buffer, Num(static_cast<double>(payload.size()))}) > 0)
            ++accepted;
    }
    ASSERT_GT(Net_SlotSocket(client)->Queued(), 0u);
    // The peer reads while the frames drain the queue.
    std::string stream;
    const size_t expected = static_cast<size_t>(accepted) * (kNetHeaderSize + payload.size());
    ASSERT_TRUE(FramesUntil([&] { return (stream += peer.Read(1)).size() >= expected; }));
    ASSERT_EQ(stream.size(), expected);
    for (int i = 0; i < accepted; ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(stream.data()) + i * (kNetHeaderSize + payload.size());
        ASSERT_EQ(Net_ReadU32(p), kNetMagic) << i;
        ASSERT_EQ(Net_ReadU32(p + 8), payload.size()) << i;
        ASSERT_EQ(p[kNetHeaderSize], static_cast<uint8_t>(i)) << i;
    }
}

} // namespace

// UDP over loopback: framed and raw datagrams, servers, broadcast,
// multicast, and reliable UDP on the manual clock.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "net/net_fixture.h"
#include "net/net_server.h"
#include "net/net_socket.h"
#include "net/rely.h"
#include "net/socket_table.h"
#include "net/wire.h"
#include "platform/clock.h"
#include "platform/sockets.h"

namespace {

// Datagrams travel over loopback between sockets made by the builtins and plain peers that write
// and read raw bytes. A send leaves at once, but reception, acknowledgement and resending happen
// in the frame step, so the tests run frames until an event of type 3 or a counter shows the
// result. The reliable protocol reads a manual clock: time has to be advanced first and a frame
// run afterwards before a timer can act. Reading a peer empties it, so tests keep what they still
// need.
class NetUdp : public NetTest {
protected:
    // Port 0 lets the system pick a free port, so tests do not collide. Reliability is switched on
    // per socket and before its first send. EXPECT is used because ASSERT works only in functions
    // returning void.
    int MakeUdp(bool reliable = false)
    {
        const int s = static_cast<int>(CallNumber("network_create_socket_ext", {Num(1), Num(0)}));
        EXPECT_GE(s, 0);
        if (reliable) CallNumber("network_set_config", {Num(2), Num(s)});
        return s;
    }
    // The bound port (the socket's `port` follows the last sender).
    int PortOf(int socket) { return Sockets_LocalPort(Net_SlotSocket(socket)->sock.Get()); }

    // A reliable datagram as a peer of another program would send it.
    static std::string RelyDatagram(uint8_t type, uint32_t sequence, const std::string& body)
    {
        // The header is a checksum in bytes 0 to 3, the type in byte 4 and, except for type 0, the
        // sequence number in bytes 8 to 11. Type 0 ends after 8 bytes and its sequence argument is
        // ignored.
        std::string d(type == 0 ? 8 : 12, '\0');
        auto* p = reinterpret_cast<uint8_t*>(d.data());
        p[4] = type;
        if (type != 0) Net_WriteU32(p + 8, sequence);
        d += body;
        // Appending the body may move the string's storage, so the pointer is taken again.
        p = reinterpret_cast<uint8_t*>(d.data());
        // The checksum covers everything after itself and is therefore written last. With type 1
        // and the body "x" the datagram has 13 bytes, of which 9 are summed.
        Net_WriteU32(p, Net_Crc32Jam(p + 4, d.size() - 4));
        return d;
    }
    // The datagrams a plain peer has received so far.
    static std::vector<std::string> Datagrams(RawPeer& peer)
    {
        std::vector<std::string> out;
        // Larger than any UDP payload, so no datagram is cut short.
        char block[65536];
        for (;;) {
            const ssize_t n = ::recv(peer.fd, block, sizeof block, MSG_DONTWAIT);
            // Only a negative result ends the loop, normally because nothing is waiting. Zero is
            // an empty datagram and is kept as an empty string.
            if (n < 0) break;
            out.emplace_back(block, static_cast<size_t>(n));
        }
        return out;
    }
    // Converts seconds to the clock's microseconds. It runs no frame, so timers that have come due
    // act only at the next one.
    void Advance(double seconds) { Timing_AdvanceManualClock(static_cast<int64_t>(seconds * 1000000)); }
};

TEST_F(NetUdp, FramedAndRawDatagramsArriveAsDataEvents)
{
    const int a = MakeUdp(), b = MakeUdp();
    // The framed send counts its header: 12 bytes and 5 of payload make 17. The receiver strips
    // the header again, so the event holds just "hello".
    EXPECT_EQ(CallNumber("network_send_udp", {Num(a), Text("127.0.0.1"), Num(PortOf(b)), Buffer("hello"), Num(5)}), 17);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 1; }));
    EXPECT_EQ(LastEvent(3)->bytes, "hello");
    EXPECT_EQ(LastEvent(3)->Num("id"), b);
    EXPECT_EQ(LastEvent(3)->Num("port"), PortOf(a));
    EXPECT_EQ(LastEvent(3)->text.at("ip"), "127.0.0.1");
    // The same socket now sends to an IPv6 address, so one socket serves both families. A raw send
    // adds no header and answers 4.
    EXPECT_EQ(CallNumber("network_send_udp_raw", {Num(a), Text("::1"), Num(PortOf(b)), Buffer("raw!"), Num(4)}), 4);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 2; }));
    EXPECT_EQ(LastEvent(3)->bytes, "raw!");
    EXPECT_EQ(LastEvent(3)->text.at("ip"), "::1");
    // A foreign five-byte datagram to a framed socket comes whole.
    // An empty datagram posts nothing: the next one is the third event.
    RawPeer peer;
    peer.BindUdp();
    peer.SendTo(PortOf(b), "");
    peer.SendTo(PortOf(b), "12345");
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 3; }));
    EXPECT_EQ(LastEvent(3)->bytes, "12345");
    // Extra frames give a late or duplicate event the chance to appear before the count is checked
    // again.
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(CountEvents(3), 3);
}

TEST_F(NetUdp, ADatagramServerReportsEveryDatagram)
{
    const int server = static_cast<int>(CallNumber("network_create_server", {Num(1), Num(0), Num(1)}));
    ASSERT_GE(server, 0);
    RawPeer peer;
    const int from = peer.BindUdp();
    peer.SendTo(Net_SlotServer(server)->port, Framed("to the server"));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 1; }));
    EXPECT_EQ(LastEvent(3)->bytes, "to the server");
    // A datagram server has no connection to report, so the event carries the server's own slot
    // and names the sender by port.
    EXPECT_EQ(LastEvent(3)->Num("id"), server);
    EXPECT_EQ(LastEvent(3)->Num("port"), from);
    // The server's main socket sends for its slot.
    EXPECT_EQ(CallNumber("network_send_udp_raw", {Num(server), Text("127.0.0.1"), Num(from), Buffer("back"), Num(4)}), 4);
    EXPECT_EQ(peer.Read(500), "back");
}

TEST_F(NetUdp, DatagramsFromSendersTakingTurnsEachKeepTheirSender)
{
    // More than one receive call's worth, the senders alternating within
    // each: every event names its own sender (a socket and a datagram server).
    const int socket = MakeUdp();
    const int server = static_cast<int>(CallNumber("network_create_server", {Num(1), Num(0), Num(1)}));
    ASSERT_GE(server, 0);
    // The same checks run for a plain socket and then for a datagram server. Events pile up over
    // both rounds, so the second starts counting from the first round's total.
    for (const int port : {PortOf(socket), Net_SlotServer(server)->port}) {
        RawPeer peers[3];
        // The middle peer is bound on IPv6, the others on IPv4, so neighbouring datagrams differ
        // in address family as well as in port.
        const int from[3] = {peers[0].BindUdp(), peers[1].BindUdp(true), peers[2].BindUdp()};
        const size_t before = CountEvents(3);
        // The payload is the datagram's number, which ties it to its sender: number 4 goes out
        // from peer 4 % 3 = 1 and must be reported with "::1" and that peer's port.
        for (int i = 0; i < 20; ++i) peers[i % 3].SendTo(port, Framed(std::to_string(i)), i % 3 == 1);
        ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == before + 20; })) << port;
        // These pointers into events stay good because no frame runs, and so no event is added,
        // until the checks are done.
        std::vector<const NetEvent*> data;
        for (const NetEvent& e : events)
            if (e.Num("type") == 3) data.push_back(&e);
        for (int i = 0; i < 20; ++i) {
            const NetEvent& e = *data[before + static_cast<size_t>(i)];
            EXPECT_EQ(e.bytes, std::to_string(i)) << port;
            EXPECT_EQ(e.Num("port"), from[i % 3]) << port << " " << i;
            EXPECT_EQ(e.text.at("ip"), i % 3 == 1 ? "::1" : "127.0.0.1") << port << " " << i;
        }
    }
}

TEST_F(NetUdp, BroadcastReachesTheIPv4BroadcastAddress)
{
    const int a = MakeUdp(), b = MakeUdp();
    const double answer = CallNumber("network_send_broadcast", {Num(a), Num(PortOf(b)), Buffer("all"), Num(3)});
    // Checked before the skip, since the broadcast option must be on even where the send itself
    // finds no route.
    EXPECT_TRUE(Net_SlotSocket(a)->broadcastOn);
    if (answer == -2) GTEST_SKIP() << "no route to the IPv4 broadcast address here: " << console;
    EXPECT_EQ(answer, 3);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 1; }));
    EXPECT_EQ(LastEvent(3)->bytes, "all");
}

TEST_F(NetUdp, MulticastJoinsTheAdaptersFoundAndLeavesThem)
{
    const int a = MakeUdp();
    Frame();
    // The option takes the set the frame step read; only the step reads it again.
    Timing_AdvanceManualClock(6 * 1000000);
    // The clock has moved far enough for the adapters to be read again. The counter must still
    // stay put while the option joins the groups, and then rise by exactly one in the next frame.
    const uint64_t looks = Net_AdapterLooks();
    CallNumber("network_set_config", {Num(6), Num(a)});
    EXPECT_EQ(Net_AdapterLooks(), looks);
    Frame();
    EXPECT_EQ(Net_AdapterLooks(), looks + 1);
    const std::vector<uint32_t>& adapters = Net_Adapters();
    const std::set<uint32_t>& joined = Net_SlotSocket(a)->joinedGroups;
    // A std::set iterates in ascending order without duplicates, so this equality also requires
    // the adapter list to be sorted and unique.
    EXPECT_EQ(std::vector<uint32_t>(joined.begin(), joined.end()), adapters);
    CallNumber("network_set_config", {Num(7), Num(a)});
    EXPECT_TRUE(Net_SlotSocket(a)->joinedGroups.empty());
    EXPECT_FALSE(Net_SlotSocket(a)->multicast);
}

TEST_F(NetUdp, ReliableDatagramsArriveOnceAndAreAcknowledged)
{
    const int a = MakeUdp(true), b = MakeUdp(true);
    // A reliable send answers the payload size alone, 100, unlike the plain framed send, which
    // counts its header.
    EXPECT_EQ(CallNumber("network_send_udp", {Num(a), Text("127.0.0.1"), Num(PortOf(b)), Buffer(std::string(100, 'r').c_str()), Num(100)}), 100);
    EXPECT_EQ(Rely_UnackedCount(a), 1u);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 1; }));
    EXPECT_EQ(LastEvent(3)->bytes, std::string(100, 'r'));
    // 1.1 seconds is past the one-second wait for acknowledging but short of the three-second
    // resend, so a second copy cannot blur the result.
    Advance(1.1);
    Frame(); // b acknowledges
    // The acknowledgement is handled when the sender's socket is read in a later frame. It raises
    // no event, so the event count stays at one.
    ASSERT_TRUE(FramesUntil([&] { return Rely_UnackedCount(a) == 0; }));
    EXPECT_EQ(CountEvents(3), 1u);
}

TEST_F(NetUdp, OnlyTheAddressAndPortADatagramWentToAcknowledgeIt)
{
    // One datagram queued to P (by the host text of the row), one to Q; then
    // an acknowledgement naming both numbers comes from the row's sender.
    enum Sender { kP, kOtherPortOfP, kOtherAddressAtPsPort, kIPv6AtPsPort, kQ };
    // clearsP and clearsQ tell which of the two queued datagrams the acknowledgement may remove. A
    // number counts only if it comes from the address and port that its datagram was sent to.
    struct Row {
        const char* what;
        const char* host;
        Sender sender;
        bool clearsP, clearsQ;
    };
    const Row rows[] = {
        {"P itself", "127.0.0.1", kP, true, false},
        {"P itself, sent to by name", "localhost", kP, true, false},
        {"another port of P's address", "127.0.0.1", kOtherPortOfP, false, false},
        {"another address, P's port", "127.0.0.1", kOtherAddressAtPsPort, false, false},
        {"P's port on the IPv6 loopback", "127.0.0.1", kIPv6AtPsPort, false, false},
        {"Q, naming the number sent to P", "127.0.0.1", kQ, false, true},
    };
    // Counts up over the rows, so no acknowledgement can be taken for a repeat of an earlier one.
    uint32_t ackSequence = 7000;
    for (const Row& row : rows) {
        // A new socket for each row starts with no peers and nothing waiting; the destroy at the
        // end of the loop drops what the row left behind.
        const int a = MakeUdp(true);
        RawPeer p, q, other;
        const int port = p.BindUdp();
        const int qPort = q.BindUdp();
        ASSERT_EQ(CallNumber("network_send_udp", {Num(a), Text(row.host), Num(port), Buffer("to P"), Num(4)}), 4);
        ASSERT_EQ(CallNumber("network_send_udp", {Num(a), Text("127.0.0.1"), Num(qPort), Buffer("to Q"), Num(4)}), 4);
        std::vector<std::string> atP, atQ;
        // The two datagrams may turn up in different frames and reading removes them from the
        // peer, so they are collected until both sides have one.
        ASSERT_TRUE(FramesUntil([&] {
            for (std::string& d : Datagrams(p)) atP.push_back(std::move(d));
            for (std::string& d : Datagrams(q)) atQ.push_back(std::move(d));
            return !atP.empty() && !atQ.empty();
        })) << row.what;
        std::string numbers(8, '\0');
        auto* n = reinterpret_cast<uint8_t*>(numbers.data());
        // The sequence numbers sit at byte 8 of each captured datagram. The forged acknowledgement
        // names both, P's first and Q's second.
        Net_WriteU32(n, Net_ReadU32(reinterpret_cast<const uint8_t*>(atP[0].data()) + 8));
        Net_WriteU32(n + 4, Net_ReadU32(reinterpret_cast<const uint8_t*>(atQ[0].data()) + 8));

        RawPeer* sender = &other;
        bool v6 = false;
        // The spare peer is bound only where a row needs it. Two of the cases reuse P's port
        // number on another address, so that just the address tells the senders apart.
        switch (row.sender) {
        case kP: sender = &p; break;
        case kQ: sender = &q; break;
        case kOtherPortOfP: ASSERT_GT(other.BindUdp(), 0); break;
        case kOtherAddressAtPsPort: ASSERT_EQ(other.BindUdpTo("127.0.0.2", port), port) << row.what; break;
        case kIPv6AtPsPort:
            ASSERT_EQ(other.BindUdpTo("::1", port), port) << row.what;
            v6 = true;
            break;
        }
        ASSERT_TRUE(sender->SendTo(PortOf(a), RelyDatagram(2, ackSequence++, numbers), v6)) << row.what;
        // Sending creates no peer, but the accepted acknowledgement does, so a peer count of one
        // shows that it was processed. Waiting on the unacknowledged count would not work for rows
        // in which nothing changes.
        ASSERT_TRUE(FramesUntil([&] { return Rely_PeerCount(a) == 1; })) << row.what;
        // Each datagram that was not cleared adds one: 1 is left when P answers for itself, 2 when
        // a stranger does.
        EXPECT_EQ(Rely_UnackedCount(a), size_t(!row.clearsP) + size_t(!row.clearsQ)) << row.what;
        // What is left is resent to where it went first.
        Advance(3.1);
        Frame();
        Frame();
        // Only what is still waiting is resent. Two frames ran above because a frame resends one
        // datagram and both may be due.
        if (!row.clearsP) {
            EXPECT_TRUE(FramesUntil([&] { return !Datagrams(p).empty(); })) << row.what;
        }
        if (!row.clearsQ) {
            EXPECT_TRUE(FramesUntil([&] { return !Datagrams(q).empty(); })) << row.what;
        }
        CallNumber("network_destroy", {Num(a)});
    }
}

TEST_F(NetUdp, DuplicatesAndDamageAreDiscarded)
{
    const int b = MakeUdp(true);
    RawPeer peer;
    peer.BindUdp();
    const std::string d = RelyDatagram(1, 7, Framed("once"));
    peer.SendTo(PortOf(b), d);
    peer.SendTo(PortOf(b), d);
    std::string damaged = RelyDatagram(1, 8, Framed("flip"));
    // Byte 14 lies in the body, behind the 12-byte header, and is changed after the checksum was
    // computed, so the two no longer agree.
    damaged[14] ^= 0x01;
    peer.SendTo(PortOf(b), damaged);
    // Its checksum is right, so the unknown type alone is what gets it discarded.
    peer.SendTo(PortOf(b), RelyDatagram(5, 9, ""));
    // Type 0 carries no sequence number and is delivered without a duplicate check. It is sent
    // last, so its event shows that the datagrams before it have been dealt with.
    peer.SendTo(PortOf(b), RelyDatagram(0, 0, Framed("unsequenced")));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 2; }));
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(CountEvents(3), 2u);
    EXPECT_EQ(events[0].bytes, "once");
    EXPECT_EQ(events[1].bytes, "unsequenced");
    EXPECT_TRUE(ConsoleHas("Already received packet 7 from 127.0.0.1:"));
    EXPECT_TRUE(ConsoleHas("RELY: crc on incoming packet from 127.0.0.1:"));
    EXPECT_TRUE(ConsoleHas("(unknown type).  discarding!\n"));
    // A datagram too short for any header is still checked first.
    console.clear();
    // Six bytes are fewer than even the 8-byte header. The console was cleared just before because
    // the damaged datagram had already printed the same line.
    peer.SendTo(PortOf(b), "short!");
    ASSERT_TRUE(FramesUntil([&] { return ConsoleHas("RELY: crc on incoming packet from 127.0.0.1:"); }));
    EXPECT_EQ(CountEvents(3), 2u);
}

TEST_F(NetUdp, AcknowledgementsGoAfterASecondOrAtThe254thDatagram)
{
    const int b = MakeUdp(true);
    RawPeer peer;
    peer.BindUdp();
    peer.SendTo(PortOf(b), RelyDatagram(1, 1000, "x"));
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 1; }));
    Advance(0.5);
    Frame();
    EXPECT_TRUE(Datagrams(peer).empty());
    // 0.5 and 0.6 make 1.1 seconds since the datagram came, just past the limit that the first
    // step stayed under.
    Advance(0.6);
    Frame();
    std::vector<std::string> got;
    ASSERT_TRUE(FramesUntil([&] { return !(got = Datagrams(peer)).empty(); }));
    ASSERT_EQ(got.size(), 1u);
    // The 12-byte header and one 4-byte number. The acknowledged number follows the header at byte
    // 12; bytes 8 to 11 hold the acknowledgement's own sequence.
    ASSERT_EQ(got[0].size(), 16u);
    EXPECT_EQ(got[0][4], 2);
    EXPECT_EQ(Net_ReadU32(reinterpret_cast<const uint8_t*>(got[0].data()) + 12), 1000u);

    // 254 more within the second: acknowledged when the last arrives.
    // In batches, so the system's receive buffer drops none; the clock stands still.
    got.clear();
    for (uint32_t s = 1; s <= 254; ++s) {
        peer.SendTo(PortOf(b), RelyDatagram(1, 2000 + s, "y"));
        // Waits after every 50 datagrams and once more for the last 4. The event from sequence
        // 1000 is already counted, hence 1 + s.
        if (s % 50 == 0 || s == 254) {
            ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 1 + s; })) << s;
        }
        // Up to the 253rd datagram nothing may have been sent back, since the clock has not moved
        // and the list is not yet full.
        if (s < 254) {
            const std::vector<std::string> early = Datagrams(peer);
            ASSERT_TRUE(early.empty()) << s << " type " << int(early[0][4]) << " size " << early[0].size();
        }
    }
    ASSERT_TRUE(FramesUntil([&] {
        for (std::string& d : Datagrams(peer)) got.push_back(std::move(d));
        return !got.empty();
    }));
    // A full list: 12 + 4 * 254 = 1028 bytes. All the numbers travel in one datagram.
    EXPECT_EQ(got[0].size(), 12u + 4 * 254);
    // The peer's own acknowledgement is acknowledged like data; one with too many numbers is refused.
    std::string many;
    // 255 numbers, one more than a list may hold. Each is one byte value repeated four times, so
    // they differ from one another in either byte order.
    for (uint32_t s = 0; s < 255; ++s) many += std::string(4, static_cast<char>(s));
    peer.SendTo(PortOf(b), RelyDatagram(2, 5000, many));
    ASSERT_TRUE(FramesUntil([&] { return ConsoleHas("(too many acknowledgements)"); }));
}

TEST_F(NetUdp, UnacknowledgedDatagramsAreResentEveryThreeSecondsAtMostTenTimes)
{
    const int a = MakeUdp(true);
    RawPeer silent;
    const int port = silent.BindUdp();
    CallNumber("network_send_udp", {Num(a), Text("127.0.0.1"), Num(port), Buffer("again"), Num(5)});
    CallNumber("network_send_udp", {Num(a), Text("127.0.0.1"), Num(port), Buffer("twice"), Num(5)});
    ASSERT_TRUE(FramesUntil([&] { return Datagrams(silent).size() >= 1; }));
    Datagrams(silent);
    // 2.9 seconds must bring nothing and the next 0.2, making 3.1, must bring both, which places
    // the resend interval between the two.
    Advance(2.9);
    Frame();
    EXPECT_TRUE(Datagrams(silent).empty());
    Advance(0.2);
    Frame(); // one resend a frame
    Frame();
    std::vector<std::string> got;
    ASSERT_TRUE(FramesUntil([&] {
        for (std::string& d : Datagrams(silent)) got.push_back(std::move(d));
        return got.size() == 2;
    }));
    // Different bytes show that each datagram was resent once, and not one of them twice.
    EXPECT_NE(got[0], got[1]);
    // One resend has happened already, so the tenth falls in the ninth round. The remaining rounds
    // give the socket time to drop datagrams that nobody ever acknowledged.
    for (int round = 0; round < 12; ++round) {
        Advance(3.1);
        Frame();
        Frame();
    }
    EXPECT_EQ(Rely_UnackedCount(a), 0u);
}

TEST_F(NetUdp, ADataDatagramReceivedAgainIsAcknowledgedAgainAndAcknowledgementsAreNotResent)
{
    const int b = MakeUdp(true);
    RawPeer peer;
    peer.BindUdp();
    const std::string d = RelyDatagram(1, 7, Framed("once"));
    // Looks through the type 2 datagrams for a number, in steps of four bytes from the end of the
    // header. The call also empties the peer, so an acknowledgement found once cannot satisfy the
    // second search.
    auto acknowledged = [&](uint32_t sequence) {
        for (const std::string& got : Datagrams(peer))
            for (size_t at = 12; got[4] == 2 && at + 4 <= got.size(); at += 4)
                if (Net_ReadU32(reinterpret_cast<const uint8_t*>(got.data()) + at) == sequence) return true;
        return false;
    };
    peer.SendTo(PortOf(b), d);
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 1; }));
    Advance(1.1);
    ASSERT_TRUE(FramesUntil([&] { return acknowledged(7); }));
    EXPECT_EQ(Rely_UnackedCount(b), 0u); // the acknowledgement waits for nothing
    // The acknowledgement was lost: the sender resends, and hears it again.
    peer.SendTo(PortOf(b), d);
    // The repeat raises no event, so the console line is the sign that it arrived and was
    // recognised.
    ASSERT_TRUE(FramesUntil([&] { return ConsoleHas("Already received packet 7 from 127.0.0.1:"); }));
    Advance(1.1);
    ASSERT_TRUE(FramesUntil([&] { return acknowledged(7); }));
    EXPECT_EQ(CountEvents(3), 1u);
    // Over 12 seconds pass, enough for several resend intervals, so an acknowledgement wrongly
    // kept for resending would show up.
    for (int round = 0; round < 4; ++round) {
        Advance(3.1);
        Frame();
    }
    EXPECT_TRUE(Datagrams(peer).empty()); // nothing resent
}

TEST_F(NetUdp, SpoofedSendersNeitherCrowdOutTheGamesSendsNorArriveAllInOneFrame)
{
    const int a = MakeUdp(true);
    RawPeer silent;
    const int port = silent.BindUdp();
    // 200 senders (ports) a second for six seconds: each becomes a peer that is acknowledged.
    std::vector<RawPeer> spoofed(200);
    for (RawPeer& p : spoofed) p.BindUdp();
    for (uint32_t round = 0; round < 6; ++round) {
        // In bursts of 100, which the system's receive buffer holds.
        for (size_t first = 0; first < spoofed.size(); first += 100) {
            const size_t before = CountEvents(3);
            for (size_t i = first; i < first + 100; ++i)
                spoofed[i].SendTo(PortOf(a), RelyDatagram(1, round * 1000 + static_cast<uint32_t>(i), "s"));
            // Holds the count from the previous check. The condition compares it with the present
            // count and then updates it, so the limit applies to the growth between two checks and
            // not to the whole burst.
            size_t peers = Rely_PeerCount(a);
            ASSERT_TRUE(FramesUntil([&] {
                // A burst of new senders is met a few at a time.
                EXPECT_LE(Rely_PeerCount(a) - peers, kRelyNewPeersPerFrame);
                peers = Rely_PeerCount(a);
                return CountEvents(3) == before + 100;
            })) << round;
        }
        Advance(1.1);
        Frame(); // every peer is acknowledged
        // Acknowledgements sent to all these peers must take no place in the list that limits the
        // game's own sends.
        EXPECT_LE(Rely_UnackedCount(a), 0u) << round;
    }
    // The smaller of the cap and the number of senders, so the check holds whichever way the
    // constant is set.
    EXPECT_EQ(Rely_PeerCount(a), kRelyMaxPeers < spoofed.size() ? kRelyMaxPeers : spoofed.size());
    EXPECT_EQ(CallNumber("network_send_udp", {Num(a), Text("127.0.0.1"), Num(port), Buffer("mine"), Num(4)}), 4);
    EXPECT_EQ(Rely_UnackedCount(a), 1u);
}

TEST_F(NetUdp, AnAcknowledgementListCostsOneLookupANumber)
{
    const int a = MakeUdp(true);
    RawPeer peer;
    const int port = peer.BindUdp();
    std::vector<uint32_t> sent;
    for (size_t i = 0; i < kRelyMaxUnacked; ++i) {
        ASSERT_EQ(CallNumber("network_send_udp", {Num(a), Text("127.0.0.1"), Num(port), Buffer("z"), Num(1)}), 1) << i;
        // The peer is emptied after each 64 sends so its receive buffer does not overflow. The
        // last read falls on the final send only if the limit is a multiple of 64; otherwise the
        // size check below fails.
        if (i % 64 == 63)
            for (const std::string& d : Datagrams(peer))
                sent.push_back(Net_ReadU32(reinterpret_cast<const uint8_t*>(d.data()) + 8));
    }
    ASSERT_EQ(sent.size(), kRelyMaxUnacked);
    // 256 full acknowledgement lists of numbers never sent, then one of the last 254 sent.
    const uint64_t lookups = Rely_AckLookups();
    for (uint32_t k = 0; k <= 256; ++k) {
        std::string numbers;
        for (uint32_t j = 0; j < 254; ++j) {
            // The invented numbers do not repeat: list 0 starts at 0x40000000 and list 1 at 254
            // above it. The last list takes the 254 newest real ones from the end of sent.
            const uint32_t n = k < 256 ? 0x40000000u + k * 254 + j : sent[kRelyMaxUnacked - 254 + j];
            numbers += std::string(reinterpret_cast<const char*>(&n), 4);
        }
        peer.SendTo(PortOf(a), RelyDatagram(2, 9000 + k, numbers));
        if (k % 32 == 31 || k == 256) {
            // After 32 lists the counter must stand at 32 * 254 = 8128. Equality is demanded, so a
            // search costing more than one lookup a number overshoots and the wait fails, however
            // many datagrams are queued.
            ASSERT_TRUE(FramesUntil([&] { return Rely_AckLookups() - lookups == (k + 1) * 254u; })) << k;
        }
    }
    EXPECT_EQ(Rely_UnackedCount(a), kRelyMaxUnacked - 254);
}

TEST_F(NetUdp, PeersAndUnacknowledgedDatagramsAreCappedAndGoWithTheirSocket)
{
    const int a = MakeUdp(true);
    RawPeer silent;
    const int port = silent.BindUdp();
    for (size_t i = 0; i < kRelyMaxUnacked; ++i)
        ASSERT_EQ(CallNumber("network_send_udp", {Num(a), Text("127.0.0.1"), Num(port), Buffer("z"), Num(1)}), 1) << i;
    // With the list full the send is refused with -1; no older datagram is pushed out to make
    // room.
    EXPECT_EQ(CallNumber("network_send_udp", {Num(a), Text("127.0.0.1"), Num(port), Buffer("z"), Num(1)}), -1);

    std::vector<RawPeer> peers(kRelyMaxPeers + 4);
    for (size_t i = 0; i < peers.size(); ++i) {
        peers[i].BindUdp();
        peers[i].SendTo(PortOf(a), RelyDatagram(1, static_cast<uint32_t>(100 + i), "p"));
        // Waiting after each 50 senders keeps the socket's receive buffer from overflowing; at i =
        // 49 there must be 50 events.
        if (i % 50 == 49) {
            ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == i + 1; }));
        }
    }
    // Four more senders than the cap allows, and still each datagram becomes an event: the cap
    // limits the peers remembered, not what is delivered.
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == peers.size(); }));
    EXPECT_EQ(Rely_PeerCount(a), kRelyMaxPeers);
    CallNumber("network_destroy", {Num(a)});
    // The counts are looked up by slot number, and a freed number is given to a later socket,
    // which must not inherit peers or waiting datagrams.
    EXPECT_EQ(Rely_PeerCount(a), 0u);
    EXPECT_EQ(Rely_UnackedCount(a), 0u);
}

} // namespace

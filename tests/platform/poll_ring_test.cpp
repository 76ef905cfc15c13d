#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/poll_ring.h"
#include "platform/sockets.h"

namespace {

// Every case runs with readiness from the completion ring and with the poll
// it falls back to: the frame's walk must see the same on both.
class PollRingTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        m_before = PollRing_Active();
        PollRing_Enable(GetParam());
        if (GetParam() && !PollRing_Active()) GTEST_SKIP() << "io_uring cannot be set up here";
    }
    void TearDown() override { PollRing_Enable(m_before); }

    // The events one sample reports for a descriptor.
    static short Sample(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        EXPECT_GE(PollRing_Sample(&p, 1), 0);
        return p.revents;
    }

    static sockaddr_in6 Loopback(int fd)
    {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_addr = in6addr_loopback;
        to.sin6_port = htons(static_cast<uint16_t>(Sockets_LocalPort(fd)));
        return to;
    }

    static SocketHandle BoundUdp()
    {
        SocketHandle s = Sockets_Create(false);
        EXPECT_EQ(Sockets_BindAny(s.Get(), 0, nullptr), 0);
        return s;
    }

    // Reads datagrams in batches of up to count: how many came in the last batch.
    static int ReadBatch(int fd, int count)
    {
        static uint8_t blocks[8][64];
        uint8_t* at[8];
        for (int k = 0; k < 8; ++k) at[k] = blocks[k];
        int64_t lengths[8];
        sockaddr_storage from[8];
        return Sockets_RecvFromBatch(fd, at, sizeof blocks[0], count, lengths, from);
    }

    // A connected TCP pair over ::1 and the listener it came through.
    struct TcpPair {
        SocketHandle listener, out, in;
    };
    static TcpPair Connected()
    {
        TcpPair t;
        t.listener = Sockets_Create(true);
        EXPECT_EQ(Sockets_BindAny(t.listener.Get(), 0, nullptr), 0);
        EXPECT_EQ(::listen(t.listener.Get(), 4), 0);
        t.out = Sockets_Create(true);
        const sockaddr_in6 to = Loopback(t.listener.Get());
        ::connect(t.out.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
        EXPECT_EQ(Sockets_Poll(t.listener.Get(), POLLIN, 2000, nullptr), 1);
        EXPECT_EQ(Sample(t.listener.Get()) & POLLIN, POLLIN);
        sockaddr_storage from{};
        t.in = SocketHandle(Sockets_Accept(t.listener.Get(), &from));
        EXPECT_TRUE(t.in.Valid());
        EXPECT_EQ(Sockets_Poll(t.out.Get(), POLLOUT, 2000, nullptr), 1);
        return t;
    }

private:
    bool m_before = true;
};

INSTANTIATE_TEST_SUITE_P(Readiness, PollRingTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Ring" : "Poll"; });

TEST_P(PollRingTest, DatagramsStayReportedUntilABatchComesBackShort)
{
    SocketHandle in = BoundUdp(), out = BoundUdp();
    const sockaddr_in6 to = Loopback(in.Get());
    EXPECT_EQ(ReadBatch(in.Get(), 8), -1);
    EXPECT_EQ(Sample(in.Get()), 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Sockets_SendTo(out.Get(), "abc", 3, to), 3);
    EXPECT_EQ(Sample(in.Get()) & POLLIN, POLLIN);
    EXPECT_EQ(ReadBatch(in.Get(), 1), 1); // a bounded read leaves two
    EXPECT_EQ(Sample(in.Get()) & POLLIN, POLLIN);
    EXPECT_EQ(ReadBatch(in.Get(), 8), 2);
    EXPECT_EQ(Sample(in.Get()), 0);
    ASSERT_EQ(Sockets_SendTo(out.Get(), "d", 1, to), 1);
    EXPECT_EQ(Sample(in.Get()) & POLLIN, POLLIN);
}

TEST_P(PollRingTest, WhatCameBeforeTheFirstSampleIsReported)
{
    SocketHandle in = BoundUdp(), out = BoundUdp();
    ASSERT_EQ(Sockets_SendTo(out.Get(), "abc", 3, Loopback(in.Get())), 3);
    EXPECT_EQ(Sample(in.Get()) & POLLIN, POLLIN);
    EXPECT_EQ(Sample(out.Get()), 0);
    EXPECT_EQ(ReadBatch(in.Get(), 8), 1);
    EXPECT_EQ(Sample(in.Get()), 0);
}

TEST_P(PollRingTest, StreamsAndListenersStayReportedUntilDrained)
{
    TcpPair t = Connected();
    sockaddr_storage from{};
    EXPECT_EQ(Sockets_Accept(t.listener.Get(), &from), -1); // nobody else waits
    EXPECT_EQ(Sample(t.listener.Get()), 0);
    char bytes[100] = {};
    ASSERT_EQ(Sockets_Send(t.out.Get(), bytes, sizeof bytes), 100);
    EXPECT_EQ(Sample(t.in.Get()) & POLLIN, POLLIN);
    EXPECT_EQ(Sockets_Recv(t.in.Get(), bytes, 50), 50); // a full read may leave more
    EXPECT_EQ(Sample(t.in.Get()) & POLLIN, POLLIN);
    EXPECT_EQ(Sockets_Recv(t.in.Get(), bytes, sizeof bytes), 50);
    EXPECT_EQ(Sample(t.in.Get()), 0);
    t.out.Close();
    EXPECT_NE(Sample(t.in.Get()), 0); // the peer's end is found by a read
    EXPECT_EQ(Sockets_Recv(t.in.Get(), bytes, sizeof bytes), 0);
}

// A peer that sends and closes at once: the read that takes its last bytes
// comes back short, yet the end behind them is still reported, whether the
// stream was watched before both came or is watched from then on.
TEST_P(PollRingTest, TheEndBehindAPeersLastBytesIsReported)
{
    for (const bool watchedBefore : {true, false}) {
        SCOPED_TRACE(watchedBefore);
        TcpPair t = Connected();
        if (watchedBefore) {
            EXPECT_EQ(Sample(t.in.Get()), 0);
        }
        char bytes[100] = {};
        ASSERT_EQ(Sockets_Send(t.out.Get(), bytes, 10), 10);
        t.out.Close();
        ASSERT_EQ(Sockets_Poll(t.in.Get(), POLLRDHUP, 2000, nullptr), 1); // both are in
        EXPECT_EQ(Sample(t.in.Get()) & POLLIN, POLLIN);
        EXPECT_EQ(Sockets_Recv(t.in.Get(), bytes, sizeof bytes), 10);
        EXPECT_EQ(Sample(t.in.Get()) & POLLIN, POLLIN);
        EXPECT_EQ(Sockets_Recv(t.in.Get(), bytes, sizeof bytes), 0);
        EXPECT_EQ(Sample(t.in.Get()) & POLLIN, POLLIN); // and stays so until closed
    }
}

// A stream with bytes in sample after sample (read without its poll on the
// ring) has every arrival reported; once quiet it is reported no more within
// a few empty reads, and the next arrival, and the peer's end, are found.
TEST_P(PollRingTest, ABusyStreamLosesNoArrivalWhenItQuietens)
{
    TcpPair t = Connected();
    char bytes[100] = {};
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 12; ++i) {
            ASSERT_EQ(Sockets_Send(t.out.Get(), bytes, 10), 10);
            EXPECT_EQ(Sample(t.in.Get()) & POLLIN, POLLIN) << round << " " << i;
            EXPECT_EQ(Sockets_Recv(t.in.Get(), bytes, sizeof bytes), 10);
        }
        int emptyReads = 0;
        for (; emptyReads < 16 && (Sample(t.in.Get()) & POLLIN); ++emptyReads)
            EXPECT_EQ(Sockets_Recv(t.in.Get(), bytes, sizeof bytes), -1);
        EXPECT_LE(emptyReads, 8);
        EXPECT_EQ(Sample(t.in.Get()), 0);
        ASSERT_EQ(Sockets_Send(t.out.Get(), bytes, 10), 10);
        EXPECT_EQ(Sample(t.in.Get()) & POLLIN, POLLIN);
        EXPECT_EQ(Sockets_Recv(t.in.Get(), bytes, sizeof bytes), 10);
    }
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(Sockets_Send(t.out.Get(), bytes, 10), 10);
        EXPECT_EQ(Sample(t.in.Get()) & POLLIN, POLLIN);
        EXPECT_EQ(Sockets_Recv(t.in.Get(), bytes, sizeof bytes), 10);
    }
    t.out.Close();
    EXPECT_NE(Sample(t.in.Get()), 0);
    EXPECT_EQ(Sockets_Recv(t.in.Get(), bytes, sizeof bytes), 0);
}

// A socket closed while watched: its poll holds it open no longer (the peer
// sees the end), and a new socket on the same descriptor inherits nothing
// (neither the old one's arrivals nor its poll).
TEST_P(PollRingTest, AClosedDescriptorsReuseStartsAfresh)
{
    TcpPair t = Connected();
    EXPECT_NE(Sample(t.in.Get()), -1);
    const int reused = t.in.Get();
    t.in.Close();
    EXPECT_EQ(Sockets_Poll(t.out.Get(), POLLIN, 2000, nullptr), 1);
    char byte = 0;
    EXPECT_EQ(Sockets_Recv(t.out.Get(), &byte, 1), 0);

    SocketHandle in = BoundUdp(), out = BoundUdp();
    const sockaddr_in6 to = Loopback(in.Get());
    ASSERT_EQ(Sockets_SendTo(out.Get(), "x", 1, to), 1);
    EXPECT_EQ(Sample(in.Get()) & POLLIN, POLLIN);
    const int old = in.Get();
    ASSERT_EQ(Sockets_SendTo(out.Get(), "y", 1, to), 1); // an arrival on its way when it closes
    in.Close();
    SocketHandle again = BoundUdp();
    ASSERT_TRUE(again.Get() == old || again.Get() == reused);
    EXPECT_EQ(ReadBatch(again.Get(), 8), -1);
    EXPECT_EQ(Sample(again.Get()), 0);
    ASSERT_EQ(Sockets_SendTo(out.Get(), "z", 1, Loopback(again.Get())), 1);
    EXPECT_EQ(Sample(again.Get()) & POLLIN, POLLIN);
    EXPECT_EQ(ReadBatch(again.Get(), 8), 1);
    EXPECT_EQ(Sample(again.Get()), 0);
}

// More datagrams than the ring has blocks for: the rest wait in the socket
// and are read from there; frames in between arm the receive again. All
// come, in the order sent.
TEST_P(PollRingTest, MoreDatagramsThanBlocksComeInOrder)
{
    SocketHandle in = BoundUdp(), out = BoundUdp();
    const sockaddr_in6 to = Loopback(in.Get());
    EXPECT_EQ(Sample(in.Get()), 0);
    constexpr uint32_t kSent = 100;
    for (uint32_t i = 0; i < kSent; ++i) ASSERT_EQ(Sockets_SendTo(out.Get(), &i, sizeof i, to), 4);
    std::vector<uint32_t> got;
    for (int round = 0; round < 200 && got.size() < kSent; ++round) {
        if (round % 3 == 0) {
            EXPECT_EQ(Sample(in.Get()) & POLLIN, POLLIN);
        }
        uint8_t blocks[8][64];
        uint8_t* at[8];
        for (int k = 0; k < 8; ++k) at[k] = blocks[k];
        int64_t lengths[8];
        sockaddr_storage from[8];
        const int n = Sockets_RecvFromBatch(in.Get(), at, sizeof blocks[0], 8, lengths, from);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(lengths[k], 4);
            uint32_t index;
            std::memcpy(&index, blocks[k], sizeof index);
            got.push_back(index);
        }
    }
    ASSERT_EQ(got.size(), kSent);
    for (uint32_t i = 0; i < kSent; ++i) EXPECT_EQ(got[i], i);
    EXPECT_EQ(ReadBatch(in.Get(), 8), -1);
    EXPECT_EQ(Sample(in.Get()), 0);
}

// A datagram's bytes and sender come whole, the largest one too.
TEST_P(PollRingTest, ADatagramsBytesAndSenderComeWhole)
{
    SocketHandle in = BoundUdp(), out = BoundUdp();
    EXPECT_EQ(Sample(in.Get()), 0);
    for (const size_t size : {size_t{1}, size_t{1500}, size_t{65507}}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> sent(size);
        for (size_t i = 0; i < size; ++i) sent[i] = static_cast<uint8_t>(i * 7 + size);
        ASSERT_EQ(Sockets_SendTo(out.Get(), sent.data(), size, Loopback(in.Get())), static_cast<int64_t>(size));
        EXPECT_EQ(Sample(in.Get()) & POLLIN, POLLIN);
        std::vector<uint8_t> block(65536);
        uint8_t* at[1] = {block.data()};
        int64_t length = 0;
        sockaddr_storage from{};
        ASSERT_EQ(Sockets_RecvFromBatch(in.Get(), at, block.size(), 1, &length, &from), 1);
        ASSERT_EQ(length, static_cast<int64_t>(size));
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), block.begin()));
        EXPECT_EQ(Sockets_AddressPort(reinterpret_cast<const sockaddr*>(&from)), Sockets_LocalPort(out.Get()));
        char text[64];
        EXPECT_TRUE(Sockets_AddressToText(reinterpret_cast<const sockaddr*>(&from), text, sizeof text));
        EXPECT_STREQ(text, "::1");
    }
}

// Switching the ring on while it is on keeps it, and with it the polls that
// closing must cancel.
TEST_P(PollRingTest, SwitchingOnAgainKeepsWhatIsWatched)
{
    TcpPair t = Connected();
    EXPECT_NE(Sample(t.in.Get()), -1);
    PollRing_Enable(GetParam());
    EXPECT_NE(Sample(t.in.Get()), -1);
    t.in.Close();
    EXPECT_EQ(Sockets_Poll(t.out.Get(), POLLIN, 2000, nullptr), 1);
    char byte = 0;
    EXPECT_EQ(Sockets_Recv(t.out.Get(), &byte, 1), 0);
}

} // namespace

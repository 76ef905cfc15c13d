// The wire protocol: WebSocket frames the server side builds, the
// reliable-UDP checksum, and the unpacker over streams cut at every place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "net/net_fixture.h"
#include "net/wire.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Builds the 12 bytes in front of a packet from any three values, wrong ones included. An ordinary
// packet has 12 as its second word and the payload's length as its third; a debugger packet has
// 44, and its length counts these 12 bytes too.
std::string Header(uint32_t magic, uint32_t second, uint32_t length)
{
    std::string h(12, '\0');
    auto* p = reinterpret_cast<uint8_t*>(h.data());
    Net_WriteU32(p, magic);
    Net_WriteU32(p + 4, second);
    Net_WriteU32(p + 8, length);
    return h;
}

// Feeds the pieces to an unpacker and collects the units (as texts) and
// whether it went out of step.
struct Outcome {
    // Copies, because the unpacker and the memory it holds are gone when Unpack() returns.
    std::vector<std::string> units;
    bool malformed = false;
};

// Drains the unpacker after each piece, the way a socket does after each read, so a unit that
// completes in an early piece is taken before the next piece arrives. A malformed result ends the
// draining of that piece and stays noted in the outcome.
Outcome Unpack(const std::vector<std::string>& pieces, NetCut cut = NetCut::kFramed)
{
    Outcome o;
    NetUnpacker u;
    for (const std::string& piece : pieces) {
        EXPECT_TRUE(u.Append(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()));
        NetUnit unit;
        for (NetUnpack r; (r = u.Next(cut, &unit)) != NetUnpack::kNothing;) {
            if (r == NetUnpack::kMalformed) {
                o.malformed = true;
                break;
            }
            o.units.emplace_back(reinterpret_cast<const char*>(unit.data), unit.size);
        }
    }
    return o;
}

TEST(WireFrames, LengthsTakeTheirHeaderForms)
{
    struct Row {
        size_t length;
        std::vector<uint8_t> header;
    };
    // The second byte holds lengths up to 125 itself. The value 126 announces two length bytes and
    // 127 announces eight, both high byte first: 65536 is 0x10000, so its last four bytes are 0,
    // 1, 0, 0. The first byte 0x82 is the final-fragment bit with opcode 2, binary.
    const Row rows[] = {
        {0, {0x82, 0}},
        {125, {0x82, 125}},
        {126, {0x82, 126, 0, 126}},
        {65535, {0x82, 126, 0xFF, 0xFF}},
        {65536, {0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const Row& row : rows) {
        const std::vector<uint8_t> payload(row.length, 0x5A);
        // The spare 16 bytes cover the longest header, which is 2 bytes, 8 of length and 4 of
        // masking key.
        std::vector<uint8_t> out(row.length + 16);
        // The size goes both ways: the block's capacity on the way in, the frame's length on the
        // way out.
        size_t size = out.size();
        ASSERT_TRUE(BuildWebSocketFrame(out.data(), &size, payload.data(), payload.size(), false, false)) << row.length;
        EXPECT_EQ(size, row.header.size() + row.length) << row.length;
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + row.header.size()), row.header) << row.length;
        // An empty payload has no last byte to look at. The index would land in the header.
        if (row.length) {
            EXPECT_EQ(out[size - 1], 0x5A);
        }
    }
}

TEST(WireFrames, ATooSmallBlockGetsTheSizeNeededAndNothingWritten)
{
    const std::vector<uint8_t> payload(300, 1);
    std::vector<uint8_t> out(303, 0xEE);
    // A payload of 300 bytes needs the two-byte length form and so a 4-byte header, 304 bytes
    // together. The block is one byte short of that.
    size_t size = 303;
    EXPECT_FALSE(BuildWebSocketFrame(out.data(), &size, payload.data(), payload.size(), false, false));
    EXPECT_EQ(size, 304u);
    // The first byte still holds the fill value, so the size check comes before the header is
    // written.
    EXPECT_EQ(out[0], 0xEE);
    // Uses the size that the refused call reported. The second call then has exactly enough room,
    // which shows that the reported size is the true one. In the header below, 0x012C is 300.
    out.resize(size);
    ASSERT_TRUE(BuildWebSocketFrame(out.data(), &size, payload.data(), payload.size(), false, false));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t>{0x82, 126, 0x01, 0x2C}));
}

TEST(WireFrames, TextAndMaskedFramesCarryTheKeyLeastSignificantByteFirst)
{
    const std::vector<uint8_t> payload = Bytes("abcde");
    std::vector<uint8_t> out(32);
    size_t size = out.size();
    // Each byte of the key has a different value, so a swapped byte order would show. 0x04030201
    // must reach the wire as 1, 2, 3, 4.
    ASSERT_TRUE(BuildWebSocketFrame(out.data(), &size, payload.data(), payload.size(), true, true, 0x04030201));
    ASSERT_EQ(size, 2u + 4 + 5);
    EXPECT_EQ(out[0], 0x81);
    EXPECT_EQ(out[1], 0x80 | 5);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 2, out.begin() + 6), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Masking is an exclusive or with the four key bytes in turn, so applying it again gives the
    // payload back. Five payload bytes make the key wrap once: byte 4 uses key byte 0 again.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(out[6 + i] ^ out[2 + (i & 3)], payload[i]);
}

TEST(WireChecksum, JamCrcVectors)
{
    struct Row {
        std::string text;
        uint32_t crc;
    };
    // JAMCRC is the usual CRC-32 without its final inversion, so each value is the complement of
    // the CRC-32. For "123456789" that is 0xCBF43926 inverted to 0x340BC6D9, and for no bytes it
    // is 0 inverted to 0xFFFFFFFF.
    const Row rows[] = {{"", 0xFFFFFFFFu}, {"123456789", 0x340BC6D9u}, {"a", 0x174841BCu}};
    for (const Row& row : rows)
        EXPECT_EQ(Net_Crc32Jam(reinterpret_cast<const uint8_t*>(row.text.data()), row.text.size()), row.crc) << row.text;
}

TEST(WireUnpack, StreamsCutAtEveryPlaceGiveTheSameUnits)
{
    // The empty packet in the middle has to come out as a unit of its own. An unpacker that took a
    // zero length for "nothing there" would lose it or stop in front of it.
    const std::string stream = Framed("first packet") + Framed("") + Framed(std::string(300, 'x'));
    const std::vector<std::string> expected = {"first packet", "", std::string(300, 'x')};
    for (size_t a = 0; a <= stream.size(); ++a) {
        const Outcome one = Unpack({stream.substr(0, a), stream.substr(a)});
        EXPECT_FALSE(one.malformed) << a;
        EXPECT_EQ(one.units, expected) << "cut at " << a;
    }
    // One packet over three reads, every pair of cuts.
    const std::string packet = Framed("three reads");
    // The second cut starts at the first one, so the middle piece is also empty at times, and the
    // loops cover cuts inside the header as well as inside the payload.
    for (size_t a = 0; a <= packet.size(); ++a)
        for (size_t b = a; b <= packet.size(); ++b) {
            const Outcome o = Unpack({packet.substr(0, a), packet.substr(a, b - a), packet.substr(b)});
            ASSERT_EQ(o.units, std::vector<std::string>{"three reads"}) << a << "," << b;
        }
}

TEST(WireUnpack, TheHandshakeAnswerIsOneUnitThenFramingGoesOn)
{
    std::string answer(16, '\0');
    Net_WriteAnswer(reinterpret_cast<uint8_t*>(answer.data()));
    NetUnpacker u;
    // The answer is split after 10 of its 16 bytes, and its rest arrives together with a framed
    // packet. The first call must therefore wait, and the second must not take bytes of the packet
    // along.
    const std::string first = answer.substr(0, 10), second = answer.substr(10) + Framed("after");
    NetUnit unit;
    ASSERT_TRUE(u.Append(reinterpret_cast<const uint8_t*>(first.data()), first.size()));
    EXPECT_EQ(u.Next(NetCut::kAnswer, &unit), NetUnpack::kNothing);
    ASSERT_TRUE(u.Append(reinterpret_cast<const uint8_t*>(second.data()), second.size()));
    ASSERT_EQ(u.Next(NetCut::kAnswer, &unit), NetUnpack::kUnit);
    EXPECT_TRUE(Net_IsAnswer(unit.data, unit.size));
    // The caller picks the cut for each call. The bytes left behind the answer are read as a
    // framed packet without being appended again, which is how a connection passes from handshake
    // to packets.
    ASSERT_EQ(u.Next(NetCut::kFramed, &unit), NetUnpack::kUnit);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unit.data), unit.size), "after");
}

TEST(WireUnpack, BadHeadersAreMalformedAndDropWhatWaits)
{
    struct Row {
        const char* name;
        std::string bytes;
        bool malformed;
    };
    // The cap itself is allowed and merely waits for its payload; one byte more is malformed. The
    // eleven bytes hold no valid magic, yet a header is judged only when its 12 bytes are there. A
    // debugger packet must announce at least 16, its 12 header bytes and one word more.
    const Row rows[] = {
        {"bad magic", Header(0x12345678, 12, 0), true},
        {"header size other than 12", Header(kNetMagic, 13, 0), true},
        {"length with the top bit", Header(kNetMagic, 12, 0x80000000u), true},
        {"length above the cap", Header(kNetMagic, 12, kNetMaxPayload + 1), true},
        {"length at the cap waits", Header(kNetMagic, 12, kNetMaxPayload), false},
        {"debugger packet shorter than its words", Header(kNetDebugMagic, 44, 15), true},
        {"eleven bytes wait", std::string(11, '\x7F'), false},
    };
    for (const Row& row : rows) {
        const Outcome o = Unpack({row.bytes});
        EXPECT_EQ(o.malformed, row.malformed) << row.name;
        // Holds for both kinds of row: a malformed header yields no unit, and a waiting one has
        // none to give yet.
        EXPECT_TRUE(o.units.empty()) << row.name;
    }
}

// Every framed socket recognises a debugger packet and yields it whole,
// header included, from 16 bytes to the cap.
TEST(WireUnpack, DebuggerPacketsAreYieldedWholeFromSixteenBytes)
{
    // The length 20 is the 12 header bytes and the 8 letters. If it were read as a payload length,
    // the unpacker would go on into the packet that follows.
    const std::string packet = Header(kNetDebugMagic, 44, 20) + "abcdefgh";
    // The first piece ends inside the header, so the debugger form has to be recognised after a
    // join too. The ordinary packet behind it checks that exactly 20 bytes were taken.
    const Outcome ok = Unpack({packet.substr(0, 5), packet.substr(5) + Framed("next")});
    EXPECT_EQ(ok.units, (std::vector<std::string>{packet, "next"}));
    EXPECT_FALSE(ok.malformed);
    EXPECT_TRUE(Unpack({Header(kNetDebugMagic, 44, 15)}).malformed);
    EXPECT_TRUE(Unpack({Header(kNetDebugMagic, 44, kNetMaxPayload + 1)}).malformed);
}

TEST(WireUnpack, ThePendingBlockStaysWithinOnePacketAndItsHeader)
{
    NetUnpacker u;
    const std::string header = Header(kNetMagic, 12, kNetMaxPayload);
    ASSERT_TRUE(u.Append(reinterpret_cast<const uint8_t*>(header.data()), header.size()));
    // The unpacker can hold the largest payload and one header. With the 12 header bytes already
    // in, precisely the payload's room is left.
    EXPECT_EQ(u.Room(), kNetMaxPayload);
    const std::vector<uint8_t> block(u.Room() + 1, 0);
    // One byte too many refuses the whole append, not just the surplus. Pending() still counts the
    // 12 header bytes afterwards.
    EXPECT_FALSE(u.Append(block.data(), block.size()));
    EXPECT_EQ(u.Pending(), header.size());
}

TEST(WireUnpack, FreshCountsOnlyNeverMappedBytesOfALargeBlock)
{
    NetUnpacker u;
    EXPECT_EQ(u.Fresh(4096), 0u); // small blocks count none
    EXPECT_EQ(u.Fresh(kNetLargeBlock), kNetLargeBlock); // a new large block is all fresh
    // Announces 4 MiB, so that the block reserved for the packet is far larger than the two 128
    // KiB parts written to it here.
    const std::string header = Header(kNetMagic, 12, 4u << 20);
    ASSERT_TRUE(u.Append(reinterpret_cast<const uint8_t*>(header.data()), header.size()));
    const std::vector<uint8_t> part(128u << 10, 'p');
    ASSERT_TRUE(u.Append(part.data(), part.size())); // the block is reserved for the whole packet now
    ASSERT_TRUE(u.Append(part.data(), part.size()));
    // Just 256 KiB and the header have been written, so the bytes that would come next have not
    // been touched yet and count as fresh in full.
    EXPECT_EQ(u.Fresh(100), 100u);
    EXPECT_EQ(u.Fresh(300u << 10), 300u << 10);
    // Once the whole packet came and went, the block's pages are all mapped.
    const std::vector<uint8_t> rest((4u << 20) - 2 * part.size(), 'r');
    ASSERT_TRUE(u.Append(rest.data(), rest.size()));
    NetUnit unit;
    ASSERT_EQ(u.Next(NetCut::kFramed, &unit), NetUnpack::kUnit);
    // Handing the unit out empties the unpacker but keeps its block. The pages were written once
    // already, so reusing the first 1 MiB costs no new ones.
    EXPECT_EQ(u.Fresh(1u << 20), 0u);
}

TEST(WireUnpack, MissingCountsWhatTheWaitingPacketLacks)
{
    struct Case {
        const char* name;
        std::string bytes;
        size_t missing;
    };
    // A number comes out only when a valid header is complete: 100 announced and 40 there leave
    // 60. Without a full header, or with one that will be refused, the count is 0, so a caller
    // cannot be led to reserve memory for a bad length.
    const Case cases[] = {
        {"nothing", "", 0},
        {"part of a header", Header(kNetMagic, 12, 100).substr(0, 11), 0},
        {"a header", Header(kNetMagic, 12, 100), 100},
        {"a header and some", Header(kNetMagic, 12, 100) + std::string(40, 'x'), 60},
        {"a whole packet", Header(kNetMagic, 12, 3) + "abc", 0},
        {"bad magic", Header(1, 12, 100), 0},
        {"length above the cap", Header(kNetMagic, 12, kNetMaxPayload + 1), 0},
    };
    for (const Case& c : cases) {
        NetUnpacker u;
        ASSERT_TRUE(u.Append(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size())) << c.name;
        EXPECT_EQ(u.Missing(), c.missing) << c.name;
    }
    // Once a packet is handed out, the next one's header counts.
    NetUnpacker u;
    // The first packet is whole and the second announces 5 bytes with one present. After the first
    // is handed out, the count must refer to the second: 5 less 1 is 4.
    const std::string two = Header(kNetMagic, 12, 2) + "ab" + Header(kNetMagic, 12, 5) + "c";
    ASSERT_TRUE(u.Append(reinterpret_cast<const uint8_t*>(two.data()), two.size()));
    NetUnit unit;
    ASSERT_EQ(u.Next(NetCut::kFramed, &unit), NetUnpack::kUnit);
    EXPECT_EQ(u.Missing(), 4u);
}

TEST(WireUnpack, ALargeUnitFillingItsBlockIsSurrenderedAndUnpackingGoesOn)
{
    // The least size of a unit worth giving away with its block. The rows test it exactly and one
    // byte below.
    const size_t big = kNetAdoptMin;
    struct Case {
        const char* name;
        std::string before; // units handed out first
        size_t size;        // the unit offered
        std::string after;  // bytes behind it
        size_t room;        // block size asked for first (0: as the bytes need)
        bool surrendered;
    };
    // A surrendered block goes to the caller as a whole, so a block of three times the unit's size
    // is kept: too much memory would travel with the unit. A small unit in front or a few bytes
    // behind do not prevent it.
    const Case cases[] = {
        {"alone", "", big, "", 0, true},
        {"a part of the next packet behind", "", big, Header(kNetMagic, 12, 3) + "nx", 0, true},
        {"behind a small unit", Header(kNetMagic, 12, 1) + "s", big, "", 0, true},
        {"below the least size", "", big - 1, "", 0, false},
        {"in a block more than twice its size", "", big, "", 3 * big, false},
    };
    for (const Case& c : cases) {
        NetUnpacker u;
        const std::string unit(c.size, 'u');
        const std::string bytes = c.before + Header(kNetMagic, 12, static_cast<uint32_t>(c.size)) + unit + c.after;
        // Asking for room first makes the unpacker take a large block, which the append below then
        // fills in part.
        if (c.room) u.Tail(c.room);
        ASSERT_TRUE(u.Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) << c.name;
        NetUnit out;
        // The small unit has to be taken first, so that the large one no longer starts at the
        // front of the block.
        if (!c.before.empty()) {
            ASSERT_EQ(u.Next(NetCut::kFramed, &out), NetUnpack::kUnit) << c.name;
        }
        ASSERT_EQ(u.Next(NetCut::kFramed, &out), NetUnpack::kUnit) << c.name;
        // A non-null result passes the block to the caller, who must free it. With null the
        // unpacker keeps it. The unit's bytes can be read in both cases, which the comparison
        // below checks before the block is freed.
        uint8_t* block = u.Surrender(out.data, out.size);
        EXPECT_EQ(block != nullptr, c.surrendered) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data), out.size), unit) << c.name;
        // What waited behind the unit unpacks as before, into another block.
        EXPECT_EQ(u.Pending(), c.after.size()) << c.name;
        if (!c.after.empty()) {
            // The bytes behind announce three letters and bring two, "nx". This last one completes
            // the packet, which proves that the partial packet survived the loss of its block.
            ASSERT_TRUE(u.Append(reinterpret_cast<const uint8_t*>("t"), 1)) << c.name;
            ASSERT_EQ(u.Next(NetCut::kFramed, &out), NetUnpack::kUnit) << c.name;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data), out.size), "nxt") << c.name;
        }
        MEM_FREE(block);
    }
}

TEST(WireUnpack, RawAndUpgradeCutsYieldEverythingAtOnce)
{
    // With this cut no header is looked for: whatever has arrived is one unit. The pieces are
    // drained one after the other, so they come out as two units and are not joined.
    EXPECT_EQ(Unpack({"ab", "cdef"}, NetCut::kWhole).units, (std::vector<std::string>{"ab", "cdef"}));
}

TEST(WireUnpack, DatagramsGiveAWholePacketsPayloadOrComeWhole)
{
    struct Row {
        const char* name;
        std::string datagram;
        std::string unit;
        // Takes its value from the field above unless a row gives one, so a single row has to
        // spell out the difference between the two functions.
        std::string serverUnit = unit; // a datagram server's: no debugger form
    };
    const std::string framed = Framed("payload");
    // Unlike a stream, a datagram has nothing to wait for. When its header is wrong or its packet
    // incomplete, it is returned whole with the header, and when a packet is complete, bytes
    // behind it are cut off. The debugger row has length 16, 12 header bytes and "abcd", so
    // UnpackDatagram() drops "tail" and UnpackFramedDatagram() keeps it.
    const Row rows[] = {
        {"framed", framed, "payload"},
        {"framed with bytes behind", framed + "tail", "payload"},
        {"raw five bytes", "hello", "hello"},
        {"incomplete", framed.substr(0, framed.size() - 1), framed.substr(0, framed.size() - 1)},
        {"top bit length", Header(kNetMagic, 12, 0x80000001u), Header(kNetMagic, 12, 0x80000001u)},
        {"debugger packet with bytes behind", Header(kNetDebugMagic, 44, 16) + "abcd" + "tail",
         Header(kNetDebugMagic, 44, 16) + "abcd", Header(kNetDebugMagic, 44, 16) + "abcd" + "tail"},
        {"debugger packet cut short", Header(kNetDebugMagic, 44, 20) + "ab", Header(kNetDebugMagic, 44, 20) + "ab"},
    };
    for (const Row& row : rows) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(row.datagram.data());
        const NetUnit u = UnpackDatagram(bytes, row.datagram.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(u.data), u.size), row.unit) << row.name;
        const NetUnit f = UnpackFramedDatagram(bytes, row.datagram.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data), f.size), row.serverUnit) << row.name;
    }
}

TEST(WireHandshake, GreetingComparesItsTerminatingZero)
{
    // The explicit size keeps the zero byte in the string. Building it from the pointer alone
    // would stop in front of the zero and shorten the comparison.
    std::string greeting(kHandshakeGreeting, kHandshakeGreetingSize);
    EXPECT_TRUE(Net_IsGreeting(reinterpret_cast<const uint8_t*>(greeting.data()), greeting.size()));
    // One changed byte has to be enough for a refusal, although the size and the bytes in front of
    // it still match.
    greeting[17] = 'X';
    EXPECT_FALSE(Net_IsGreeting(reinterpret_cast<const uint8_t*>(greeting.data()), greeting.size()));
}

} // namespace

// The WebSocket server side without sockets: the upgrade request's parser,
// the accept value, and the frame reader with its limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/net_fixture.h"
#include "net/websocket.h"
#include "net/wire.h"

namespace {

// Each header passed in has to bring its own CRLF, because the CRLF added at the end is the blank
// line that completes the request. With no headers at all the result is still a complete request.
std::string Request(const std::string& headers)
{
    return "GET /chat HTTP/1.1\r\nHost: localhost\r\n" + headers + "\r\n";
}

// The outputs of one WsUpgrade_Parse() call, held by value so that a row can be compared after the
// call. An empty reason stands for a parser that left its reason pointer null.
struct Parsed {
    WsUpgrade result;
    std::string key;
    std::string reason;
    size_t consumed = 0;
};

Parsed Parse(const std::string& text)
{
    Parsed p;
    const char* reason = nullptr;
    p.result = WsUpgrade_Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &p.key, &reason, &p.consumed);
    // The pointer is still null when the parser gave no reason, and a std::string must not be
    // built from null.
    if (reason) p.reason = reason;
    return p;
}

TEST(WsUpgrade, TheAcceptValueOfTheProtocolsExampleKey)
{
    EXPECT_EQ(WsUpgrade_AcceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WsUpgrade, RequestsAcceptedAndRefused)
{
    // The CRLF is part of this string. The row with bare LF line ends therefore cuts the last two
    // characters off and adds its own two LFs, one for the header line and one for the blank line.
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    struct Row {
        const char* name;
        std::string request;
        WsUpgrade result;
        const char* reason;
    };
    // Header names are matched with their case, so 'upgrade' counts as not sent, while blanks and
    // tabs around a value are dropped. Size is judged before content: the complete request above
    // the limit lacks an Upgrade header too, yet its result is kTooLarge and not kFailed.
    const Row rows[] = {
        {"complete", Request("Upgrade: websocket\r\nConnection: Upgrade\r\n" + key), WsUpgrade::kAccepted, ""},
        {"Connection lists keep-alive first", Request("Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n" + key),
         WsUpgrade::kAccepted, ""},
        {"no blank after the colon, blanks around the value",
         Request("Upgrade:websocket\r\nConnection:\tUpgrade  \r\nSec-WebSocket-Key:   dGhlIHNhbXBsZSBub25jZQ==  \r\n"),
         WsUpgrade::kAccepted, ""},
        {"lines ended by LF alone", "GET / HTTP/1.1\nUpgrade: websocket\nConnection: Upgrade\n" + std::string(key.substr(0, key.size() - 2)) + "\n\n",
         WsUpgrade::kAccepted, ""},
        {"header name in lower case", Request("upgrade: websocket\r\nConnection: Upgrade\r\n" + key), WsUpgrade::kFailed,
         "'Upgrade' was not sent"},
        {"Upgrade to something else", Request("Upgrade: h2c\r\nConnection: Upgrade\r\n" + key), WsUpgrade::kFailed,
         "'Upgrade' is not 'websocket'"},
        {"Connection without Upgrade", Request("Upgrade: websocket\r\nConnection: keep-alive\r\n" + key),
         WsUpgrade::kFailed, "'Connection' does not contain 'Upgrade'"},
        {"no Connection", Request("Upgrade: websocket\r\n" + key), WsUpgrade::kFailed, "'Connection' was not sent"},
        {"no key", Request("Upgrade: websocket\r\nConnection: Upgrade\r\n"), WsUpgrade::kFailed,
         "'Sec-WebSocket-Key' was not sent"},
        {"a value that ends at its colon", Request("Upgrade:\r\nConnection: Upgrade\r\n" + key), WsUpgrade::kFailed,
         "'Upgrade' is not 'websocket'"},
        {"not GET", "POST / HTTP/1.1\r\n\r\n", WsUpgrade::kFailed, "first packet isn't a HTTP request"},
        {"not complete yet", "GET / HTTP/1.1\r\nUpgrade: websocket\r\n", WsUpgrade::kIncomplete, ""},
        {"the first two letters", "GE", WsUpgrade::kIncomplete, ""},
        {"above 8 KiB", "GET / HTTP/1.1\r\nX: " + std::string(kWsMaxRequest, 'a'), WsUpgrade::kTooLarge, ""},
        {"complete but above 8 KiB", Request("X: " + std::string(kWsMaxRequest, 'a') + "\r\n"), WsUpgrade::kTooLarge, ""},
    };
    for (const Row& row : rows) {
        const Parsed p = Parse(row.request);
        EXPECT_EQ(p.result, row.result) << row.name;
        EXPECT_EQ(p.reason, row.reason) << row.name;
        // The key and the consumed count are compared for accepted requests alone. Here nothing
        // follows the blank line, so the count has to equal the length of the text.
        if (row.result == WsUpgrade::kAccepted) {
            EXPECT_EQ(p.key, "dGhlIHNhbXBsZSBub25jZQ==") << row.name;
            EXPECT_EQ(p.consumed, row.request.size()) << row.name;
        }
    }
}

TEST(WsUpgrade, BytesBehindTheRequestAreNotPartOfIt)
{
    const std::string request =
        Request("Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: k\r\n");
    // A client may send its first frame right behind the request, in the same read. The consumed
    // count tells the caller where the frames begin, so it must stop at the blank line. The
    // one-letter key also shows that the parser does not check the key's length.
    const Parsed p = Parse(request + WsClientFrame(1, "hi"));
    EXPECT_EQ(p.result, WsUpgrade::kAccepted);
    EXPECT_EQ(p.consumed, request.size());
}

// Feeds the bytes and collects what the reader yields.
struct Seen {
    std::vector<std::pair<WsRead, std::string>> items;
    // Runs parallel to items, with one close code for each item. Tests look at it after kClosed
    // and kViolation.
    std::vector<int> codes;
};

// Appends all the bytes in one go, then drains the reader until it has nothing more to give. The
// reader is the caller's, so a second call with the same one continues a frame or message that the
// first call left unfinished.
Seen Read(WsFrameReader& r, const std::string& bytes)
{
    Seen s;
    EXPECT_TRUE(r.Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    WsMessage m;
    for (WsRead k; (k = r.Next(&m)) != WsRead::kNothing;) {
        // The message's data pointer is read for messages and pings alone. Other results are
        // stored with an empty text.
        std::string data = k == WsRead::kMessage || k == WsRead::kPing ? std::string(reinterpret_cast<const char*>(m.data), m.size) : "";
        if (k == WsRead::kMessage) data = (m.text ? "T:" : "B:") + data;
        s.items.emplace_back(k, data);
        s.codes.push_back(m.closeCode);
        // These three results end a connection, so nothing is asked of the reader after them. That
        // makes such a result the last item, which the tests rely on when they look at back().
        if (k == WsRead::kClosed || k == WsRead::kViolation || k == WsRead::kUnknown) break;
    }
    return s;
}

TEST(WsFrames, ATextInThreeFramesWithAPingBetweenIsOneMessage)
{
    // The ping stands between the first two fragments and is expected before the text, since
    // control frames are handed out as they complete while a message waits for its final fragment.
    // The binary frame behind it checks that joining starts anew.
    const std::string bytes = WsClientFrame(1, "Hel", false) + WsClientFrame(9, "are you there") +
                              WsClientFrame(0, "lo ", false) + WsClientFrame(0, "world") + WsClientFrame(2, "bin");
    // Every cut of the same bytes gives the same.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        // A fresh reader for each cut. The cuts at 0 and at the full length pass an empty piece,
        // which Append() has to accept as well.
        WsFrameReader r;
        Seen first = Read(r, bytes.substr(0, cut));
        const Seen rest = Read(r, bytes.substr(cut));
        first.items.insert(first.items.end(), rest.items.begin(), rest.items.end());
        const std::vector<std::pair<WsRead, std::string>> expected = {
            {WsRead::kPing, "are you there"}, {WsRead::kMessage, "T:Hello world"}, {WsRead::kMessage, "B:bin"}};
        ASSERT_EQ(first.items, expected) << "cut at " << cut;
    }
}

TEST(WsFrames, CloseFramesAndUnknownOpcodesEndTheRead)
{
    {
        WsFrameReader r;
        // The payload 03 E8 is the close code with its high byte first: 0x03E8 is 1000. The text
        // frame behind the close must be neither yielded nor kept, hence the zero from Pending()
        // below.
        const Seen s = Read(r, WsClientFrame(8, std::string("\x03\xE8", 2)) + WsClientFrame(1, "dropped"));
        ASSERT_EQ(s.items.size(), 1u);
        EXPECT_EQ(s.items[0].first, WsRead::kClosed);
        EXPECT_EQ(s.codes[0], 1000);
        EXPECT_EQ(r.Pending(), 0u);
    }
    {
        WsFrameReader r;
        const Seen s = Read(r, WsClientFrame(8, ""));
        // A close frame without a payload is legal and carries no code. The reader reports -1 for
        // it, which no two-byte code can equal.
        EXPECT_EQ(s.codes.at(0), -1);
    }
    {
        WsFrameReader r;
        EXPECT_EQ(Read(r, WsClientFrame(3, "x")).items.at(0).first, WsRead::kUnknown);
    }
}

TEST(WsFrames, ViolationsCloseWithTheirCode)
{
    struct Row {
        const char* name;
        std::string bytes;
        int code;
    };
    // Starts from an empty masked frame and turns it into one with the 8-byte length form: 127 in
    // the length bits, the mask bit kept, and the length inserted in front of the masking key. No
    // payload follows, so the reader has to refuse on the announced length alone, before it would
    // wait for or reserve that much.
    std::string huge = WsClientFrame(2, "");
    huge[1] = static_cast<char>(0x80 | 127);
    huge.insert(2, std::string("\0\0\0\0\x01\0\0\x01", 8)); // 16 MiB + 1
    const Row rows[] = {
        {"unmasked client frame", WsClientFrame(1, "hi", true, false), kWsCloseProtocolError},
        {"control frame above 125 bytes", WsClientFrame(9, std::string(126, 'p')), kWsCloseProtocolError},
        {"fragmented control frame", WsClientFrame(9, "p", false), kWsCloseProtocolError},
        {"continuation without a start", WsClientFrame(0, "x"), kWsCloseProtocolError},
        {"frame above 16 MiB", huge, kWsCloseTooBig},
    };
    for (const Row& row : rows) {
        WsFrameReader r;
        const Seen s = Read(r, row.bytes);
        ASSERT_FALSE(s.items.empty()) << row.name;
        EXPECT_EQ(s.items.back().first, WsRead::kViolation) << row.name;
        EXPECT_EQ(s.codes.back(), row.code) << row.name;
    }
}

TEST(WsFrames, ADataFrameInsideAMessageDropsItAndStartsAfresh)
{
    using Items = std::vector<std::pair<WsRead, std::string>>;
    {
        WsFrameReader r;
        // The unfinished text "a" disappears without a report. The new data frame is neither
        // joined to it nor treated as a violation.
        EXPECT_EQ(Read(r, WsClientFrame(1, "a", false) + WsClientFrame(2, "b")).items, (Items{{WsRead::kMessage, "B:b"}}));
    }
    {
        WsFrameReader r;
        // The continuation belongs to the message started last, so the result is "bc" and takes
        // its binary type from the second start frame.
        const std::string bytes = WsClientFrame(1, "a", false) + WsClientFrame(2, "b", false) + WsClientFrame(0, "c");
        EXPECT_EQ(Read(r, bytes).items, (Items{{WsRead::kMessage, "B:bc"}}));
    }
}

TEST(WsFrames, AMessageThatGrowsPastTheLimitCloses)
{
    WsFrameReader r;
    // One piece stays below the limit, but two come to at least one byte more than kNetMaxPayload,
    // whether that is odd or even.
    const std::string half(kNetMaxPayload / 2 + 1, 'm');
    EXPECT_TRUE(Read(r, WsClientFrame(2, half, false)).items.empty());
    // Still not the final fragment, so the violation has to come from the running total and not
    // from a check made once the message is complete.
    const Seen s = Read(r, WsClientFrame(0, half, false));
    ASSERT_EQ(s.items.size(), 1u);
    EXPECT_EQ(s.items[0].first, WsRead::kViolation);
    EXPECT_EQ(s.codes[0], kWsCloseTooBig);
}

} // namespace

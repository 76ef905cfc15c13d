/*
 * Answers a browser's HTTP upgrade request and cuts the bytes that follow into WebSocket messages.
 * A caller parses the request, turns the key into an accept value for the reply, then feeds what
 * lies behind *consumed to a frame reader. Append adds bytes to m_bytes, and Next moves m_start
 * past one frame after another until it answers kNothing. A message in a single frame is handed
 * out in place from m_bytes, a fragmented one from m_message, where its parts are joined.
 */
#include "net/websocket.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "builtins/base64.h"
#include "core/memory.h"
#include "builtins/hash.h"
#include "net/wire.h"

namespace {

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The end of the request's blank line, or 0 while it has not arrived.
size_t RequestEnd(std::string_view text)
{
    // Lines may end in CRLF or a bare LF, and whichever blank line comes first ends the request.
    // In "GET / HTTP/1.1\n\n" the LF pair is at 14, so the end is 16.
    const size_t crlf = text.find("\r\n\r\n");
    const size_t lf = text.find("\n\n");
    if (crlf == std::string_view::npos && lf == std::string_view::npos) return 0;
    if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf)) return crlf + 4;
    return lf + 2;
}

} // namespace

WsUpgrade WsUpgrade_Parse(const uint8_t* data, size_t size, std::string* key, const char** reason, size_t* consumed)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    *consumed = 0;
    // Fewer than three bytes are compared with the beginning of "GET": "GE", or nothing at all,
    // goes on to kIncomplete, while "PO" fails without waiting for more.
    if (text.size() < 3 ? std::string_view("GET").substr(0, text.size()) != text : text.substr(0, 3) != "GET") {
        *reason = "first packet isn't a HTTP request";
        return WsUpgrade::kFailed;
    }
    // The window reaches four bytes past the limit, so a long read is not searched whole. A blank
    // line ending at 8194 is found here but still refused below.
    const size_t end = RequestEnd(text.substr(0, std::min(size, kWsMaxRequest + 4)));
    if (end == 0) return size > kWsMaxRequest ? WsUpgrade::kTooLarge : WsUpgrade::kIncomplete;
    if (end > kWsMaxRequest) return WsUpgrade::kTooLarge;
    *consumed = end;
    bool upgrade = false, connection = false, haveKey = false;
    std::string_view rest = text.substr(0, end);
    while (!rest.empty()) {
        // CR, LF and CRLF each end a line. The line is cut before eol steps over the LF of a pair,
        // so neither character gets into a value.
        size_t eol = rest.find_first_of("\r\n");
        const std::string_view line = rest.substr(0, eol);
        if (eol == std::string_view::npos) eol = rest.size();
        else if (rest[eol] == '\r' && eol + 1 < rest.size() && rest[eol + 1] == '\n') ++eol;
        rest.remove_prefix(std::min(rest.size(), eol + 1));
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = TrimBlanks(line.substr(colon + 1));
        if (name == "Upgrade") {
            if (value.substr(0, 9) != "websocket") {
                *reason = "'Upgrade' is not 'websocket'";
                return WsUpgrade::kFailed;
            }
            upgrade = true;
        } else if (name == "Connection") {
            // The value may be a list such as "keep-alive, Upgrade", so it is searched rather than
            // compared.
            if (value.find("Upgrade") == std::string_view::npos) {
                *reason = "'Connection' does not contain 'Upgrade'";
                return WsUpgrade::kFailed;
            }
            connection = true;
        } else if (name == "Sec-WebSocket-Key") {
            // The last of several key headers counts. A request that fails on another header may
            // already have set *key, so it means something only with kAccepted.
            key->assign(value);
            haveKey = true;
        }
    }
    *reason = !haveKey ? "'Sec-WebSocket-Key' was not sent"
              : !connection ? "'Connection' was not sent"
              : !upgrade ? "'Upgrade' was not sent"
                         : nullptr;
    return *reason ? WsUpgrade::kFailed : WsUpgrade::kAccepted;
}

std::string WsUpgrade_AcceptValue(const std::string& key)
{
    static constexpr char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    SHA1Context ctx;
    SHA1_Reset(ctx);
    SHA1_Input(ctx, key.data(), key.size());
    // sizeof counts the terminating zero, which must stay out of the hash.
    SHA1_Input(ctx, kGuid, sizeof kGuid - 1);
    SHA1_Result(ctx);
    uint8_t digest[20];
    // Each hash word is written highest byte first: 0x01020304 becomes 01 02 03 04. The 20 bytes
    // give 28 base64 characters, which leaves space in text for a terminator.
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b) digest[i * 4 + b] = static_cast<uint8_t>(ctx.hash[i] >> (24 - 8 * b));
    char text[32];
    Base64_Encode(digest, sizeof digest, text, sizeof text);
    return text;
}

std::string WsUpgrade_Reply(const std::string& accept)
{
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           accept + "\r\n\r\n";
}

// ---- frames ------------------------------------------------------------------------------

bool Ws_IsUtf8(const uint8_t* data, size_t size)
{
    // Takes whole messages only: a sequence cut short at the end counts as invalid, and a fragment
    // may well stop inside a character.
    for (size_t i = 0; i < size;) {
        const uint8_t b = data[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // n is the number of bytes after the lead byte. E2 82 AC has n = 2, passes both range
        // tests and moves i on by 3.
        size_t n;
        uint8_t low = 0x80, high = 0xBF; // the second byte's range
        if (b >= 0xC2 && b <= 0xDF) n = 1;
        else if (b >= 0xE0 && b <= 0xEF) n = 2, low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
        else if (b >= 0xF0 && b <= 0xF4) n = 3, low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
        else return false;
        // i is below size here, so the subtraction cannot wrap, and testing the length first keeps
        // data[i + 1] inside the buffer.
        if (size - i - 1 < n || data[i + 1] < low || data[i + 1] > high) return false;
        for (size_t k = 2; k <= n; ++k)
            if ((data[i + k] & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

size_t WsFrameReader::Room() const
{
    // The longest header is 14 bytes: 2 fixed, 8 of extended length and 4 of mask key. The largest
    // allowed frame therefore fits whole once the frames before it are consumed.
    constexpr size_t kMaxFrame = 14 + kNetMaxPayload;
    return Pending() >= kMaxFrame ? 0 : kMaxFrame - Pending();
}

bool WsFrameReader::Append(const uint8_t* data, size_t size)
{
    if (size > Room()) return false;
    // Erasing the consumed frames moves the rest to the front, which ends the life of pointers
    // Next handed out into m_bytes.
    if (m_start > 0) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
    if (!m_assembling) m_message.clear(); // a message handed out is gone from here on
    m_bytes.insert(m_bytes.end(), data, data + size);
    return true;
}

void WsFrameReader::Grow(size_t need)
{
    if (need <= m_message.capacity()) return;
    // A long message grows into a block twice the size whose pages are mapped
    // in one call, rather than faulted in one by one as the copy reaches them.
    std::vector<uint8_t> bigger;
    // Next has already held need to kNetMaxPayload, so the cap cannot cut below it. A capacity of
    // 1000 grows to 2000 for a need of 1500, and to 5000 for a need of 5000.
    bigger.reserve(std::min<size_t>(std::max(need, m_message.capacity() * 2), kNetMaxPayload));
    MemoryManager::Prefault(bigger.data(), bigger.capacity());
    bigger.assign(m_message.begin(), m_message.end());
    m_message.swap(bigger);
}

void WsFrameReader::DropPending()
{
    m_bytes.clear();
    m_start = 0;
}

WsRead WsFrameReader::Next(WsMessage* out)
{
    for (;;) {
        const size_t avail = Pending();
        uint8_t* p = m_bytes.data() + m_start;
        // Nothing is consumed before a frame is whole, so each kNothing leaves the header to be
        // decoded again after the next Append.
        if (avail < 2) return WsRead::kNothing;
        const bool fin = (p[0] & 0x80) != 0;
        const int opcode = p[0] & 0x0F;
        const bool masked = (p[1] & 0x80) != 0;
        uint64_t length = p[1] & 0x7F;
        size_t header = 2;
        // A 7-bit length of 126 means two more length bytes, 127 means eight, highest byte first:
        // 7E 01 00 is 256 with a header of 4.
        if (length == 126) {
            if (avail < 4) return WsRead::kNothing;
            length = static_cast<uint64_t>(p[2]) << 8 | p[3];
            header = 4;
        } else if (length == 127) {
            if (avail < 10) return WsRead::kNothing;
            length = 0;
            for (int i = 0; i < 8; ++i) length = length << 8 | p[2 + i];
            header = 10;
        }
        auto violation = [&](uint16_t code) {
            out->closeCode = code;
            DropPending();
            m_message.clear();
            m_assembling = false;
            return WsRead::kViolation;
        };
        if (masked == m_fromServer || (opcode >= 8 && (length > 125 || !fin)) || (m_fromServer && (p[0] & 0x70)))
            return violation(kWsCloseProtocolError);
        // Must come before the test for a whole frame: a 64-bit length could wrap header + length,
        // and a frame this large would not fit Room() anyway.
        if (length > kNetMaxPayload) return violation(kWsCloseTooBig);
        if (masked) header += 4;
        if (avail < header + length) return WsRead::kNothing;
        uint8_t* payload = p + header;
        // Unmasking works in place, and a second pass would mask the bytes again. It therefore
        // waits for the whole frame, and m_start moves past the frame right after.
        if (masked)
            for (size_t i = 0; i < length; ++i) payload[i] ^= p[header - 4 + (i & 3)];
        m_start += header + static_cast<size_t>(length);
        out->closeCode = -1;
        switch (opcode) {
        case 0:
        case 1:
        case 2:
            if (opcode == 0 && !m_assembling) return violation(kWsCloseProtocolError);
            if (opcode != 0 && m_assembling) {
                if (m_fromServer) return violation(kWsCloseProtocolError);
                // A client's new data frame mid-message drops the message so far
                // and is taken as the first (or whole) frame of the next.
                m_assembling = false;
            }
            // Continuation frames have opcode 0, so the first frame's type is kept for the whole
            // message.
            if (opcode != 0) m_text = opcode == 1;
            out->text = m_text;
            if (fin && !m_assembling) {
                if (m_fromServer && m_text && !Ws_IsUtf8(payload, static_cast<size_t>(length)))
                    return violation(kWsCloseInvalidData);
                out->data = payload;
                out->size = static_cast<size_t>(length);
                return WsRead::kMessage;
            }
            if (m_message.size() + length > kNetMaxPayload) return violation(kWsCloseTooBig);
            if (!m_assembling) m_message.clear();
            Grow(m_message.size() + static_cast<size_t>(length));
            m_message.insert(m_message.end(), payload, payload + length);
            // Pings and pongs between two fragments touch neither this flag nor m_message, so the
            // message goes on after them.
            m_assembling = !fin;
            if (!fin) continue;
            if (m_fromServer && m_text && !Ws_IsUtf8(m_message.data(), m_message.size()))
                return violation(kWsCloseInvalidData);
            out->data = m_message.data();
            out->size = m_message.size();
            return WsRead::kMessage;
        case 8:
            // The payload lies in m_bytes, so the code is read before the drop: 03 E8 gives 1000.
            out->closeCode = length >= 2 ? (payload[0] << 8 | payload[1]) : -1;
            DropPending();
            return WsRead::kClosed;
        case 9:
            out->data = payload;
            out->size = static_cast<size_t>(length);
            return WsRead::kPing;
        case 10:
            continue;
        default:
            // avail was taken before m_start moved, so the size reported includes this frame's
            // header.
            out->opcode = opcode;
            out->header = p[0];
            out->size = avail;
            DropPending();
            return WsRead::kUnknown;
        }
    }
}

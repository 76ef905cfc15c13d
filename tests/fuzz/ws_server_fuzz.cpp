// The WebSocket server side: an upgrade request, then frames in random cuts.
// Input: a length byte and the request's bytes, then pieces of frame bytes
// (a length byte each, the lengths scaled so that long frames occur).
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_target.h"
#include "net/websocket.h"
#include "net/wire.h"

namespace {

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG.
void Check(bool ok)
{
    if (!ok) std::abort();
}

// Builds a masked frame as a client sends it. The payload must stay within 125 bytes, because 126
// and 127 in the length field announce a longer length form.
std::string Frame(int opcode, const std::string& payload, bool fin)
{
    std::string f;
    f += static_cast<char>((fin ? 0x80 : 0) | opcode);
    f += static_cast<char>(0x80 | payload.size());
    f.append("\x01\x02\x03\x04", 4);
    // The four mask bytes repeat along the payload: 'H' (0x48) at index 0 becomes 0x49.
    for (size_t i = 0; i < payload.size(); ++i) f += static_cast<char>(payload[i] ^ "\x01\x02\x03\x04"[i & 3]);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const std::string request = in.Text(255);
    std::string key;
    const char* reason = nullptr;
    size_t consumed = 0;
    const WsUpgrade r = WsUpgrade_Parse(reinterpret_cast<const uint8_t*>(request.data()), request.size(), &key, &reason,
                                        &consumed);
    Check(consumed <= request.size());
    // A reason is given exactly when the upgrade failed.
    Check((r == WsUpgrade::kFailed) == (reason != nullptr));
    if (r == WsUpgrade::kAccepted) Check(!WsUpgrade_AcceptValue(key).empty());
    // The frames are read whatever the upgrade returned, and one reader takes all pieces, so a
    // frame may span several.
    WsFrameReader reader;
    while (!in.Empty()) {
        const std::string piece = in.Text(255);
        if (!reader.Append(reinterpret_cast<const uint8_t*>(piece.data()), piece.size())) continue;
        WsMessage m;
        // One piece can complete several frames, so the reader is drained before the next append.
        for (;;) {
            const WsRead k = reader.Next(&m);
            if (k == WsRead::kNothing) break;
            if (k == WsRead::kMessage || k == WsRead::kPing) {
                Check(m.size <= kNetMaxPayload);
                // Touches each byte the reader hands out, so a sanitizer can catch a bad range;
                // volatile keeps the reads from being optimised away.
                volatile uint8_t sum = 0;
                for (size_t i = 0; i < m.size; ++i) sum = sum + m.data[i];
                // The protocol limits control frames to 125 payload bytes.
                if (k == WsRead::kPing) Check(m.size <= 125);
            }
            // Leaves only the inner loop; later pieces still go to the same reader.
            if (k == WsRead::kClosed || k == WsRead::kUnknown || k == WsRead::kViolation) break;
        }
    }
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    auto add = [&](const std::string& request, const std::vector<std::string>& pieces) {
        std::vector<uint8_t> s{static_cast<uint8_t>(request.size())};
        s.insert(s.end(), request.begin(), request.end());
        for (const std::string& p : pieces) {
            s.push_back(static_cast<uint8_t>(p.size()));
            s.insert(s.end(), p.begin(), p.end());
        }
        seeds.push_back(s);
    };
    const std::string request =
        "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    // A text message in two fragments with a ping between them, then a close with code 1000 (03
    // E8).
    const std::string frames = Frame(1, "Hel", false) + Frame(9, "ping", true) + Frame(0, "lo", true) + Frame(8, "\x03\xE8", true);
    // The header and mask take six bytes, so a cut at five splits the first frame's mask.
    add(request, {frames.substr(0, 5), frames.substr(5)});
    // Bare newlines in the request, then a whole binary frame and one with the reserved opcode 3.
    add("GET / HTTP/1.1\nupgrade: x\n\n", {Frame(2, std::string(100, 'b'), true), Frame(3, "", true)});
    add("POST", {"\x82\x7F\x00\x00\x00\x00\x01\x00\x00\x01"});
}

// Reliable UDP's receiving side: datagrams into a socket with the layer on,
// from a few senders, with the clock moving between them so acknowledgements
// and resends run. Input: per datagram a sender byte, a clock step byte, and
// a length byte with its bytes (the checksum is made good when the first byte
// of the step is odd, so the inner layers are reached).
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_target.h"
#include "net/rely.h"
#include "net/wire.h"
#include "platform/clock.h"

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool manual = [] {
        Fuzz_StartRuntime();
        Timing_UseManualClock(true, 1000000);
        return true;
    }();
    (void)manual;
    FuzzInput in(data, size);
    constexpr int32_t kSocket = 3; // no slot: whatever the layer sends fails, as to a peer that is gone
    while (!in.Empty()) {
        const uint32_t sender = in.Below(8);
        const uint8_t step = in.Byte();
        std::string d = in.Text(255);
        if ((step & 1) && d.size() >= 4) {
            auto* p = reinterpret_cast<uint8_t*>(d.data());
            Net_WriteU32(p, Net_Crc32Jam(p + 4, d.size() - 4));
        }
        const uint8_t* payload = nullptr;
        size_t payloadSize = 0;
        const std::string address = "127.0.0." + std::to_string(sender);
        if (Rely_Receive(kSocket, reinterpret_cast<const uint8_t*>(d.data()), d.size(), address.c_str(),
                         static_cast<int32_t>(40000 + sender), &payload, &payloadSize))
            Check(payload >= reinterpret_cast<const uint8_t*>(d.data()) &&
                  payload + payloadSize <= reinterpret_cast<const uint8_t*>(d.data()) + d.size());
        Timing_AdvanceManualClock(static_cast<int64_t>(step) * 20000);
        Rely_Upkeep();
        Check(Rely_PeerCount(kSocket) <= kRelyMaxPeers && Rely_UnackedCount(kSocket) <= kRelyMaxUnacked);
    }
    Rely_Reset();
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    auto datagram = [](uint8_t type, uint32_t sequence, const std::string& body) {
        std::string d(12, '\0');
        auto* p = reinterpret_cast<uint8_t*>(d.data());
        p[4] = type;
        Net_WriteU32(p + 8, sequence);
        return d + body;
    };
    std::vector<uint8_t> s;
    auto add = [&](uint8_t sender, uint8_t step, const std::string& d) {
        s.push_back(sender);
        s.push_back(step);
        s.push_back(static_cast<uint8_t>(d.size()));
        s.insert(s.end(), d.begin(), d.end());
    };
    add(0, 1, datagram(1, 5, "data"));
    add(0, 101, datagram(1, 5, "data"));
    add(1, 3, datagram(2, 9, std::string(8, '\x05')));
    add(2, 0, datagram(0, 0, "unsequenced"));
    add(3, 255, datagram(7, 1, ""));
    seeds.push_back(s);
}

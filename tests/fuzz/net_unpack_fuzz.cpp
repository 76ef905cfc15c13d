// The unpacker: framed streams and datagrams in random cuts. Input: a byte
// choosing the cut (whole, answer then framed, framed, framed with debugger
// packets, or datagrams), then pieces, each a length byte and its bytes.
// Every unit must lie inside the bytes given, and the pending block within
// its cap.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_target.h"
#include "net/wire.h"

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

std::string Header(uint32_t magic, uint32_t second, uint32_t length)
{
    std::string h(12, '\0');
    auto* p = reinterpret_cast<uint8_t*>(h.data());
    Net_WriteU32(p, magic);
    Net_WriteU32(p + 4, second);
    Net_WriteU32(p + 8, length);
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const uint32_t mode = in.Below(5);
    NetUnpacker u;
    bool answered = false;
    while (!in.Empty()) {
        const std::string piece = in.Text(255);
        const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
        if (mode == 4) {
            const NetUnit unit = UnpackDatagram(bytes, piece.size());
            Check(unit.data >= bytes && unit.data + unit.size <= bytes + piece.size());
            continue;
        }
        if (!u.Append(bytes, piece.size())) continue;
        NetUnit unit;
        for (;;) {
            NetCut cut = mode == 0 ? NetCut::kWhole : NetCut::kFramed;
            if (mode == 1 && !answered) cut = NetCut::kAnswer;
            const size_t before = u.Pending();
            const NetUnpack r = u.Next(cut, &unit);
            if (r != NetUnpack::kUnit) break;
            answered = true;
            Check(unit.size <= before && unit.size <= kNetMaxPending);
            volatile uint8_t sum = 0;
            for (uint32_t i = 0; i < unit.size; ++i) sum = sum + unit.data[i]; // every byte readable
        }
        Check(u.Pending() <= kNetMaxPending);
    }
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    auto add = [&](uint8_t mode, const std::vector<std::string>& pieces) {
        std::vector<uint8_t> s{mode};
        for (const std::string& p : pieces) {
            s.push_back(static_cast<uint8_t>(p.size()));
            s.insert(s.end(), p.begin(), p.end());
        }
        seeds.push_back(s);
    };
    const std::string packet = Header(kNetMagic, 12, 5) + "hello";
    add(2, {packet.substr(0, 7), packet.substr(7) + packet});
    add(1, {std::string(16, 'a').substr(0, 10), std::string(6, 'a') + packet});
    add(3, {Header(kNetDebugMagic, 44, 20) + "12345678", Header(kNetDebugMagic, 44, 15)});
    add(2, {Header(kNetMagic, 12, 0x80000000u), Header(kNetMagic, 12, kNetMaxPayload + 1)});
    add(4, {packet, "raw", packet.substr(0, 14), Header(kNetDebugMagic, 44, 20) + "12345678tail"});
    add(0, {"anything", "at all"});
}

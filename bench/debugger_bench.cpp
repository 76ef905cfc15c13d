// The debugger link: the state reply (command 11, every flag) over a room of
// 10,000 instances with 10 variables each (aim: under 20 ms), the game
// description over 5,000 byte-code units (aim: under 5 ms), and the source
// line of one offset through a cached line table (aim: under 200 ns).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/bytecode.h"
#include "core/code_unit.h"
#include "core/compiled.h"
#include "core/gc.h"
#include "core/interpreter.h"
#include "core/variable.h"
#include "debug/debug_session.h"
#include "debug/source_lines.h"
#include "platform/console.h"
#include "platform/main_thread.h"
#include "world/instance.h"
#include "world/room_list.h"
#include "world/world.h"

namespace {

// Builds a packet of four header words and the payload. The third word is the length of the whole
// packet in bytes: 16 for an empty payload, 20 for the single flag word of the state request. The
// words are copied out in the machine's own byte order.
std::vector<uint8_t> Request(uint32_t command, std::vector<uint32_t> payload)
{
    std::vector<uint32_t> words = {0xBE11C0DE, 44, static_cast<uint32_t>(16 + 4 * payload.size()), command};
    words.insert(words.end(), payload.begin(), payload.end());
    const auto* p = reinterpret_cast<const uint8_t*>(words.data());
    return std::vector<uint8_t>(p, p + 4 * words.size());
}

// The static's initialiser runs on the first call only, so each benchmark that needs the runtime
// can call this, in whatever order they are run.
void Start()
{
    static const bool started = [] {
        Thread_MarkMainThread();
        World_Install();
        GC_Init();
        GC_SetMultithreaded(false);
        g_ConsoleSettings.stdoutOff = true;
        return true;
    }();
    (void)started;
}

// Answers the packet once per iteration.
void Answer(benchmark::State& state, const std::vector<uint8_t>& packet)
{
    // One session and one reply serve all iterations; the size reported afterwards is that of the
    // last reply.
    DebugSession session;
    DebugReply reply;
    for (auto _ : state) {
        ProcessDebugPacket(session, packet.data(), packet.size(), reply);
        benchmark::DoNotOptimize(reply.Data());
    }
    state.counters["reply_bytes"] = static_cast<double>(reply.Size());
}

void BM_StateReplyRoomOf10000(benchmark::State& state)
{
    Start();
    Room_StandInEnter(640, 480);
    std::vector<int32_t> names;
    // The names are resolved to ids once, before the 100,000 assignments below.
    for (int v = 0; v < 10; ++v) names.push_back(Code_Variable_FindAlloc(("bench_v" + std::to_string(v)).c_str()));
    for (int i = 0; i < 10000; ++i) {
        // Places the instances on a 100 by 100 grid: number 1234 is at (34, 12).
        CInstance* inst = Instance_Create(static_cast<float>(i % 100), static_cast<float>(i / 100), 0);
        if (!inst) continue;
        for (int32_t id : names) hvl::Set(inst, VariableSlot{Code_Variable_GetName(id), id}, hvl::Value(double(i)));
    }
    Answer(state, Request(11, {0x7F}));
    // The library may call this function several times, so the room is emptied each time;
    // collecting comes last, once the instances have been reset.
    Instance_Reset();
    Room_StandInReset();
    GC_CollectAll();
}
BENCHMARK(BM_StateReplyRoomOf10000)->Unit(benchmark::kMillisecond);

void BM_GameDescription5000Units(benchmark::State& state)
{
    Start();
    const uint32_t code[] = {0x9D050000}; // exit
    for (int32_t i = 0; i < 5000; ++i) {
        CCode* unit = Code_GetByIndex(Code_AddUnit(i, CODE_KIND_SCRIPT));
        auto* buffer = new VMBuffer();
        buffer->SetCode(reinterpret_cast<const uint8_t*>(code), sizeof code);
        Code_SetBytecode(unit, buffer);
        unit->name = "bench_unit";
    }
    Answer(state, Request(2, {}));
    // Without this a repeated call would add its 5,000 units to those of the call before, and the
    // description would grow.
    Code_FreeUnits();
}
BENCHMARK(BM_GameDescription5000Units)->Unit(benchmark::kMillisecond);

void BM_LineOfOneOffsetCached(benchmark::State& state)
{
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "var x" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    // The offset is halfway through the text: of 33,780 bytes, byte 16,890 falls within the line
    // that declares x1061.
    const DebugEntry entry{0, static_cast<uint32_t>(text.size() / 2)};
    DebugInfo_GetSourceLine(&entry, text.c_str()); // builds and caches the table
    for (auto _ : state) benchmark::DoNotOptimize(DebugInfo_GetSourceLine(&entry, text.c_str()));
    // Cleared while the text the table was built from still exists.
    DebugInfo_ClearLineTables();
}
BENCHMARK(BM_LineOfOneOffsetCached);

} // namespace

BENCHMARK_MAIN();

// One frame step over 1,000, 10,000 and 50,000 instances of an object with a
// Step event (an empty compiled handler) and a horizontal speed: every Update
// phase, the motion and the draw phase's dead-instance sweep. The counter
// "per_instance" is the time of one frame divided by the instance count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/builtin_variable_stand_ins.h"
#include "core/compiled.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/host.h"
#include "core/instance.h"
#include "core/script_frame.h"
#include "core/script_table.h"
#include "platform/console.h"
#include "platform/main_thread.h"
#include "runner/data_file.h"
#include "runner/event_lists.h"
#include "runner/frame_step.h"

namespace {

HVL_FUNCTION(hvl_Object_fsb_obj_Step_0)
{
    HVL_FRAME("hvl_Object_fsb_obj_Step_0", 0);
    return result;
}
HVL_REGISTER(hvl_Object_fsb_obj_Step_0, "hvl_Object_fsb_obj_Step_0");

class Bytes {
public:
    uint32_t Size() const { return static_cast<uint32_t>(m_b.size()); }
    uint32_t U32(uint32_t v)
    {
        const uint32_t at = Size();
        for (int i = 0; i < 4; ++i) m_b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return at;
    }
    void Set(uint32_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) m_b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void Text(const std::string& s)
    {
        m_b.insert(m_b.end(), s.begin(), s.end());
        do m_b.push_back(0); while (m_b.size() % 4);
    }
    void Zeros(uint32_t n) { m_b.resize(m_b.size() + n, 0); }
    uint32_t BeginChunk(const char* tag)
    {
        m_b.insert(m_b.end(), tag, tag + 4);
        return U32(0);
    }
    void EndChunk(uint32_t lengthAt) { Set(lengthAt, Size() - lengthAt - 4); }
    std::vector<uint8_t>& Data() { return m_b; }

private:
    std::vector<uint8_t> m_b;
};

// A game with one object whose Step event runs the compiled handler `code`.
std::vector<uint8_t> BuildGame(int32_t code)
{
    Bytes f;
    f.Text("FOR");
    f.Data()[3] = 'M';
    const uint32_t formLength = f.U32(0);

    uint32_t c = f.BeginChunk("GEN8");
    const uint32_t gen8 = f.Size();
    f.Zeros(176);
    f.Data()[gen8 + 1] = 17;
    f.EndChunk(c);

    c = f.BeginChunk("STRG");
    f.U32(1);
    const uint32_t slot = f.U32(0);
    f.Set(slot, f.Size());
    f.U32(7);
    const uint32_t name = f.Size();
    f.Text("fsb_obj");
    f.EndChunk(c);

    c = f.BeginChunk("OBJT");
    f.U32(1);
    const uint32_t objectSlot = f.U32(0);
    const uint32_t emptyList = f.U32(0);
    f.Set(objectSlot, f.Size());
    f.U32(name);
    f.U32(0xFFFFFFFFu);                                // sprite
    f.U32(1), f.U32(0), f.U32(0), f.U32(0), f.U32(0); // visible .. persistent
    f.U32(0xFFFFFFFFu);                                // parent
    f.U32(0xFFFFFFFFu);                                // mask
    f.Zeros(4 * 12);                                   // physics block without points
    f.U32(15);
    const uint32_t lists = f.Size();
    f.Zeros(4 * 15);
    for (uint32_t t = 0; t < 15; ++t) f.Set(lists + 4 * t, emptyList);
    f.Set(lists + 4 * 3, f.Size()); // Step
    f.U32(1);
    const uint32_t event = f.U32(0);
    f.Set(event, f.Size());
    f.U32(0); // subtype 0
    f.U32(0);
    f.U32(f.Size() + 4); // the action
    f.Zeros(32);
    f.U32(static_cast<uint32_t>(code));
    f.EndChunk(c);
    f.Set(formLength, f.Size() - 8);
    return std::move(f.Data());
}

void BM_FrameStep(benchmark::State& state)
{
    const int32_t count = static_cast<int32_t>(state.range(0));
    g_ConsoleSettings.stdoutOff = true;
    Thread_MarkMainThread();
    GC_Init();
    GC_SetMultithreaded(false);
    g_CommandLineHeadless = true;
    const CompiledCodeDescriptor* d = hvl::Descriptor();
    g_pCompiledCode = d;
    g_ppScriptStackHead = d->stackHead;
    const std::vector<uint8_t> file = BuildGame(hvl::CodeIndexOf("hvl_Object_fsb_obj_Step_0"));
    RunnerLoadGame_FromMemory(file.data(), static_cast<uint32_t>(file.size()));
    if (!LoadGame_HeaderPass(GameData_Block(), GameData_Size()) ||
        !LoadGame_ChunkPass(GameData_Block(), GameData_Size())) {
        state.SkipWithError(LoadGame_LastError() ? LoadGame_LastError() : "load failed");
        RunnerFreeGame();
        return;
    }
    ObjectLists_Build();
    Room_StandInEnter(1 << 20, 1 << 20);
    g_NewRoomRequest = -1;
    for (int32_t i = 0; i < count; ++i) {
        CInstance* inst = Instance_Create(static_cast<float>(i % 1000), static_cast<float>(i / 1000), 0);
        inst->SetHSpeed(0.25f);
        inst->image_speed = 0;
    }
    Run_ResetStepClock();
    for (auto _ : state) Run_Step();
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_instance"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    Instance_Reset();
    ObjectLists_Free();
    Room_StandInReset();
    RunnerFreeGame();
    g_pCompiledCode = nullptr;
    GC_CollectAll();
}
BENCHMARK(BM_FrameStep)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

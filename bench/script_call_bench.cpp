// Compiled code through the kit: recursion, bound-method calls, constructor
// calls and member access through slots, written as the compiler emits them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/compiled.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/script_call.h"
#include "core/script_object.h"
#include "core/script_table.h"
#include "core/variable.h"
#include "kit_programs.h"
#include "platform/main_thread.h"

namespace {

// function BPoint(x, y) constructor { self.x = x; self.y = y; }
HVL_CONSTRUCTOR(BPoint, x, y)
{
    hvl::Set(self, HVL_VAR("x"), x);
    hvl::Set(self, HVL_VAR("y"), y);
    return result;
}

const char* const kScripts[] = {"hvl_Script_bfib", "hvl_Script_bget", "hvl_Script_bloop", "hvl_Script_BPoint"};

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The chunk pass over a hand-made SCPT image, once per process.
void LoadOnce()
{
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    Thread_MarkMainThread();
    GC_Init();
    JS_RegisterInternalBuiltins();
    const CompiledCodeDescriptor* d = hvl::Descriptor();
    g_pCompiledCode = d;
    g_ppScriptStackHead = d->stackHead;
    const uint32_t n = sizeof kScripts / sizeof kScripts[0];
    static std::vector<uint8_t> image(4 + 4 * n + 8 * n);
    PutU32(image, 0, n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t record = 4 + 4 * n + 8 * i;
        PutU32(image, 4 + 4 * i, record);
        const uint32_t name = static_cast<uint32_t>(image.size());
        image.insert(image.end(), kScripts[i], kScripts[i] + std::strlen(kScripts[i]) + 1);
        PutU32(image, record, name);
        const bool ctor = std::strcmp(kScripts[i], "hvl_Script_BPoint") == 0;
        PutU32(image, record + 4, static_cast<uint32_t>(hvl::CodeIndexOf(kScripts[i])) | (ctor ? 0x80000000u : 0));
    }
    Code_Variable_RegisterGlobalSlots(d->variableSlots, d->globalCount, d->instanceVariableCount);
    Script_Init();
    Script_Load(image.data(), image.size(), image.data(), image.size());
    Code_Variable_ResolveSlots(d->variableSlots);
    Code_Function_ResolveSlots(d->functionSlots, d->functions, d->functionCount);
    Script_PrepareAll();
}

CInstance* Global() { return reinterpret_cast<CInstance*>(GC_GlobalObject()); }

void BM_CompiledFib25(benchmark::State& state)
{
    LoadOnce();
    for (auto _ : state) {
        hvl::Value r = hvl::Call(hvl_Script_bfib, Global(), Global(), 25);
        benchmark::DoNotOptimize(r.val);
    }
}
BENCHMARK(BM_CompiledFib25)->Unit(benchmark::kMillisecond);

// 1000 calls of a bound method from a compiled loop.
void BM_BoundMethodCall(benchmark::State& state)
{
    LoadOnce();
    hvl::Value o = hvl::NewStruct();
    GC_GlobalObject()->AddRValue("bench_o", &o);
    hvl::Set(reinterpret_cast<CInstance*>(o.obj), HVL_VAR("x"), hvl::Value(1));
    hvl::Value m = hvl::Method(HVL_SCRIPT_SLOT(bget), o.obj);
    hvl::SetOn(o, HVL_VAR("get"), m);
    for (auto _ : state) {
        hvl::Value r = hvl::Call(hvl_Script_bloop, Global(), Global(), o, 1000);
        benchmark::DoNotOptimize(r.val);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_BoundMethodCall);

void BM_ConstructorCall(benchmark::State& state)
{
    LoadOnce();
    hvl::Value ctor = hvl::Method(HVL_SCRIPT_SLOT(BPoint), nullptr);
    GC_GlobalObject()->AddRValue("bench_ctor", &ctor);
    int64_t n = 0;
    for (auto _ : state) {
        hvl::Value p = hvl::New(Global(), Global(), ctor, 1, 2);
        benchmark::DoNotOptimize(p.obj);
        if (++n % 4096 == 0) {
            state.PauseTiming();
            GC_Collect(-1); // a frame's safe point
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ConstructorCall);

void BM_MemberReadThroughSlot(benchmark::State& state)
{
    LoadOnce();
    hvl::Value o = hvl::NewStruct();
    GC_GlobalObject()->AddRValue("bench_r", &o);
    auto* self = reinterpret_cast<CInstance*>(o.obj);
    hvl::Set(self, HVL_VAR("x"), hvl::Value(3));
    for (auto _ : state) {
        hvl::Value v = hvl::Get(self, HVL_VAR("x"));
        benchmark::DoNotOptimize(v.val);
    }
}
BENCHMARK(BM_MemberReadThroughSlot);

void BM_MemberWriteThroughSlot(benchmark::State& state)
{
    LoadOnce();
    hvl::Value o = hvl::NewStruct();
    GC_GlobalObject()->AddRValue("bench_w", &o);
    auto* self = reinterpret_cast<CInstance*>(o.obj);
    hvl::Value v(1);
    for (auto _ : state) hvl::Set(self, HVL_VAR("x"), v);
    benchmark::DoNotOptimize(o.obj);
}
BENCHMARK(BM_MemberWriteThroughSlot);

} // namespace

BENCHMARK_MAIN();

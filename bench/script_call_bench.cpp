// Compiled code through the kit: recursion, bound-method calls, constructor
// calls and member access through slots, written as the compiler emits them.
#include <benchmark/benchmark.h>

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

// The benchmark library may run a benchmark function several times while it settles the iteration
// count, so every benchmark's setup, this call included, can repeat within one process.
void LoadOnce() { kitbench::LoadPrograms({"hvl_Script_BPoint"}, "hvl_Script_BPoint"); }

CInstance* Global() { return kitbench::Global(); }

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
    // Adding the struct to the global object makes it reachable from there, and not just through
    // this C++ local, while compiled code runs on it.
    GC_GlobalObject()->AddRValue("bench_o", &o);
    hvl::Set(reinterpret_cast<CInstance*>(o.obj), HVL_VAR("x"), hvl::Value(1));
    // The method is bound to o and then stored in o as get, so the struct and its method refer to
    // each other.
    hvl::Value m = hvl::Method(HVL_SCRIPT_SLOT(bget), o.obj);
    hvl::SetOn(o, HVL_VAR("get"), m);
    for (auto _ : state) {
        hvl::Value r = hvl::Call(hvl_Script_bloop, Global(), Global(), o, 1000);
        benchmark::DoNotOptimize(r.val);
    }
    // One iteration passes 1000 to the compiled loop, so 50 iterations report 50,000 items: the
    // item rate counts calls, while the time per iteration covers the whole loop.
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
        // The structs made so far are collected with the clock stopped. n is raised before the
        // test, so 10,000 iterations collect twice, after 4,096 and 8,192. Stopping the timer has
        // a cost of its own, which would distort the figure if it were done on every iteration.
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
    // Built once outside the loop, so the timed part is the store alone and not the making of a
    // value.
    hvl::Value v(1);
    for (auto _ : state) hvl::Set(self, HVL_VAR("x"), v);
    benchmark::DoNotOptimize(o.obj);
}
BENCHMARK(BM_MemberWriteThroughSlot);

// `x += 1` on a number member: the compound form updates the cell in place,
// the spelled-out form reads, adds and stores through the slot.
void BM_MemberAddTo(benchmark::State& state)
{
    LoadOnce();
    hvl::Value o = hvl::NewStruct();
    GC_GlobalObject()->AddRValue("bench_a", &o);
    auto* self = reinterpret_cast<CInstance*>(o.obj);
    // Both forms need a number to start from; after n iterations x holds n.
    hvl::Set(self, HVL_VAR("x"), 0);
    const bool compound = state.range(0) == 1;
    for (auto _ : state) {
        if (compound) hvl::AddTo(self, HVL_VAR("x"), 1);
        else hvl::Set(self, HVL_VAR("x"), hvl::Add(hvl::Get(self, HVL_VAR("x")), 1));
    }
    benchmark::DoNotOptimize(hvl::Num(hvl::Get(self, HVL_VAR("x"))));
    state.SetLabel(compound ? "AddTo" : "Set(Add(Get))");
}
BENCHMARK(BM_MemberAddTo)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();

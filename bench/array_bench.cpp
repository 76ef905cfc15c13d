// array_push of 100,000 items and array_sort of 100,000 numbers and of
// 10,000 strings, called through the builtin registry.
#include <benchmark/benchmark.h>

#include <string>

#include "builtins/array_builtins.h"
#include "builtins/math.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/gc.h"
#include "core/value.h"
#include "platform/main_thread.h"

namespace {

// The static initialiser runs the engine setup once per process, on the first call, so each
// benchmark can start with this lookup whichever of them runs first.
int Builtin(const char* name)
{
    static const bool ready = [] {
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
        Function_Math_Init();
        return true;
    }();
    (void)ready;
    int id = -1;
    Code_FunctionIdByName(name, &id);
    return id;
}

// Takes at most four arguments, the size of ptrs, and args must hold argc values in a row. The
// result starts as undefined and is released after the call, so repeated calls do not pile up
// returned references.
void Call(int id, int argc, RValue* args)
{
    RValue* ptrs[4];
    for (int i = 0; i < argc; ++i)
        ptrs[i] = &args[i];
    RValue result;
    result.flags = 0;
    RValue_InitUndefined(&result);
    VM_CallBuiltin(nullptr, nullptr, result, argc, id, ptrs);
    RValue_FreeIfRef(&result);
}

void BM_ArrayPush(benchmark::State& state)
{
    const int push = Builtin("array_push");
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        RValue args[2];
        args[0].flags = args[1].flags = 0;
        // A new array for each iteration makes every run grow from empty. Its creation and release
        // are timed; only the collection below is not.
        ArrayBuiltins_NewResult(args[0]);
        for (int i = 0; i < n; ++i) {
            RValue_InitReal(&args[1], i);
            Call(push, 2, args);
        }
        benchmark::DoNotOptimize(args[0].arr->length);
        RValue_FreeIfRef(&args[0]);
        state.PauseTiming();
        GC_CollectAll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_ArrayPush)->Arg(100000)->Unit(benchmark::kMillisecond);

// Sorts a fresh array of n pseudo-random numbers (or their texts) ascending.
void SortBench(benchmark::State& state, bool strings)
{
    const int sort = Builtin("array_sort");
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        RValue args[2];
        args[0].flags = args[1].flags = 0;
        ArrayBuiltins_NewResult(args[0]);
        // Restarting from the same seed gives every iteration the same input. The unsigned
        // arithmetic wraps at 2^32, so the first element is 87628868.
        uint32_t x = 12345;
        for (int i = 0; i < n; ++i) {
            x = x * 1664525u + 1013904223u;
            RValue v;
            v.flags = 0;
            if (strings) RValue_InitString(&v, std::to_string(x).c_str());
            else RValue_InitReal(&v, x);
            Array_SetElementInPlace(&args[0], &v, nullptr, i);
            RValue_FreeIfRef(&v);
        }
        RValue_InitBool(&args[1], 1);
        // Only the sort is timed. The array is rebuilt for each iteration, so no run starts from
        // the order an earlier one left.
        state.ResumeTiming();
        Call(sort, 2, args);
        state.PauseTiming();
        RValue_FreeIfRef(&args[0]);
        GC_CollectAll();
        state.ResumeTiming();
    }
    // The rate counts elements sorted, not calls: one iteration over 100,000 numbers adds 100,000
    // items.
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_ArraySortNumbers(benchmark::State& state)
{
    SortBench(state, false);
}
BENCHMARK(BM_ArraySortNumbers)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ArraySortStrings(benchmark::State& state)
{
    SortBench(state, true);
}
BENCHMARK(BM_ArraySortStrings)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

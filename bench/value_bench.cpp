/*
 * Measures the basic cost of script values: copying and freeing, assigning, making a string, and
 * calling a builtin through its id. Each case prepares its operands before the timed loop, so an
 * iteration holds little beyond the operation itself. DoNotOptimize makes the compiler treat each
 * result as used, which keeps the work in the loop.
 */
#include <benchmark/benchmark.h>

#include "core/builtin.h"
#include "core/value.h"

namespace {

void BM_CopyFreeNumber(benchmark::State& state)
{
    RValue src{};
    RValue_InitReal(&src, 1.5);
    for (auto _ : state) {
        RValue dst;
        RValue_CopyConstruct(&dst, &src);
        benchmark::DoNotOptimize(dst);
        RValue_Free(&dst);
    }
}
BENCHMARK(BM_CopyFreeNumber);

void BM_CopyFreeString(benchmark::State& state)
{
    RValue src{};
    RValue_InitString(&src, "a shared string");
    for (auto _ : state) {
        RValue dst;
        RValue_CopyConstruct(&dst, &src);
        benchmark::DoNotOptimize(dst);
        RValue_Free(&dst);
    }
    RValue_Free(&src);
}
BENCHMARK(BM_CopyFreeString);

void BM_AssignNumber(benchmark::State& state)
{
    RValue a{}, b{};
    RValue_InitReal(&a, 1.0);
    RValue_InitReal(&b, 2.0);
    for (auto _ : state) {
        RValue_Assign(&a, &b);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_AssignNumber);

// Alternates a string and a number into one variable: a reference taken and released per step.
void BM_AssignString(benchmark::State& state)
{
    RValue s{}, n{}, var{};
    RValue_InitString(&s, "a shared string");
    RValue_InitReal(&n, 3.0);
    // Gives var a valid value before the first assignment has to replace it.
    RValue_InitUndefined(&var);
    for (auto _ : state) {
        RValue_Assign(&var, &s);
        RValue_Assign(&var, &n);
        benchmark::DoNotOptimize(var);
    }
    // Only s needs freeing here: each iteration ends with the number in var, so var no longer
    // holds the string.
    RValue_Free(&s);
}
BENCHMARK(BM_AssignString);

void BM_NewStringFree(benchmark::State& state)
{
    for (auto _ : state) {
        RValue v{};
        RValue_InitString(&v, "a fresh string");
        benchmark::DoNotOptimize(v);
        RValue_Free(&v);
    }
}
BENCHMARK(BM_NewStringFree);

void Bench_Add(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_InitReal(&result, args[0].val + args[1].val);
}

void BM_CallBuiltin(benchmark::State& state)
{
    // The benchmark library may call this function several times while it settles on an iteration
    // count; the static keeps the builtin registered once.
    static const bool registered = [] {
        Code_Function_Add("bench_add", Bench_Add, 2, true);
        return true;
    }();
    (void)registered;
    int id;
    // Looked up after the registration and outside the loop, so the name search is not timed.
    Code_FunctionIdByName("bench_add", &id);
    RValue a{}, b{}, result{};
    RValue_InitReal(&a, 1.0);
    RValue_InitReal(&b, 2.0);
    RValue_InitUndefined(&result);
    RValue* args[] = {&a, &b};
    for (auto _ : state) {
        VM_CallBuiltin(nullptr, nullptr, result, 2, id, args);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CallBuiltin);

} // namespace

BENCHMARK_MAIN();

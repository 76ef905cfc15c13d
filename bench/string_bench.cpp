// string_replace_all and string_split over 1 MB of text, called through the
// builtin registry as compiled code calls them.
#include <benchmark/benchmark.h>

#include <string>

#include "builtins/math.h"
#include "core/builtin.h"
#include "core/gc.h"
#include "core/value.h"
#include "platform/main_thread.h"

namespace {

// Words of mixed length and script, one comma-separated text of about 1 MB.
std::string Text()
{
    static const char* words[] = {"alpha", "b\xC3\xA9ta", "gamma", "\xE2\x82\xAC", "delta", "x"};
    std::string s;
    uint32_t x = 12345;
    while (s.size() < (1u << 20)) {
        x = x * 1664525u + 1013904223u;
        s += words[(x >> 24) % 6];
        s += ',';
    }
    return s;
}

int Builtin(const char* name)
{
    static const bool ready = [] {
        Thread_MarkMainThread();
        GC_Init();
        Function_Math_Init();
        return true;
    }();
    (void)ready;
    int id = -1;
    Code_FunctionIdByName(name, &id);
    return id;
}

// Calls builtin `id` with string arguments; the result is released.
void CallWithTexts(int id, std::initializer_list<const char*> texts)
{
    RValue args[4];
    RValue* ptrs[4];
    int n = 0;
    for (const char* t : texts) {
        args[n].flags = 0;
        RValue_InitString(&args[n], t);
        ptrs[n] = &args[n];
        ++n;
    }
    RValue result;
    result.flags = 0;
    RValue_InitUndefined(&result);
    VM_CallBuiltin(nullptr, nullptr, result, n, id, ptrs);
    benchmark::DoNotOptimize(result.v64);
    RValue_FreeIfRef(&result);
    for (int i = 0; i < n; ++i)
        RValue_FreeIfRef(&args[i]);
}

void BM_StringReplaceAll(benchmark::State& state)
{
    const int id = Builtin("string_replace_all");
    const std::string text = Text();
    for (auto _ : state)
        CallWithTexts(id, {text.c_str(), "gamma", "GAMMA!"});
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_StringReplaceAll)->Unit(benchmark::kMillisecond);

void BM_StringSplit(benchmark::State& state)
{
    const int id = Builtin("string_split");
    const std::string text = Text();
    for (auto _ : state) {
        CallWithTexts(id, {text.c_str(), ","});
        state.PauseTiming();
        GC_CollectAll(); // the piece arrays are garbage now
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_StringSplit)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// JSON: json_stringify and json_parse work on a 100-member struct and on a
// 1 MB document, against json-c alone doing the same text work on its own
// objects. Each run reports the 99th percentile and the worst iteration. The
// json_stringify and json_parse builtins on the 1 MB document are also timed
// in pairs against json-c printing the same tree and json-c parsing the same
// text (paired_runs.h). The memory manager's pools and heap settings are on,
// as the program starts them: with glibc's thresholds left dynamic, whichever
// side freed a large block last would decide whether the other side's large
// blocks come from reused heap or fresh pages (a fault per page).
#include <benchmark/benchmark.h>

#include "paired_runs.h"
#include "timed_iterations.h"

#include <json-c/json.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "builtins/ds_map.h"
#include "core/builtin.h"
#include "core/gc.h"
#include "core/memory.h"
#include "core/object.h"
#include "core/value.h"
#include "core/variable.h"
#include "files/json.h"
#include "platform/main_thread.h"
#include "world/world.h"

namespace {

void StartRuntime()
{
    MemoryManager::EnablePools(); // as the program does at start
    static const bool started = [] {
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
        World_Install();
        Json_RegisterBuiltins();
        return true;
    }();
    (void)started;
}

// The 100-member struct's text: numbers and strings alternating.
std::string StructText()
{
    std::string t = "{";
    for (int i = 0; i < 100; ++i) {
        if (i) t += ",";
        t += "\"member_" + std::to_string(i) + "\":";
        t += i % 2 ? "\"value number " + std::to_string(i) + "\"" : std::to_string(i * 1.5);
    }
    return t + "}";
}

// About 1 MB: an array of small records.
std::string DocumentText()
{
    std::string t = "[";
    for (int i = 0; t.size() < (1 << 20); ++i) {
        if (i) t += ",";
        t += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
             "\",\"x\":" + std::to_string(i * 0.25) + ",\"on\":true,\"tags\":[1,2,3]}";
    }
    return t + "]";
}

const std::string& Text(int which)
{
    static const std::string s = StructText(), d = DocumentText();
    return which == 0 ? s : d;
}

void BM_RuntimeStringify(benchmark::State& state)
{
    StartRuntime();
    RValue v{};
    std::string error;
    JSONTextToRValue(&v, Text(static_cast<int>(state.range(0))).c_str(), &error);
    TimedIterations(state, [&] {
        json_object* obj = RValueToJSON("", &v);
        benchmark::DoNotOptimize(json_object_to_json_string_ext(obj, JSON_C_TO_STRING_PLAIN));
        json_object_put(obj);
    });
    RValue_FreeIfRef(&v);
    GC_CollectAll();
}

void BM_JsonCStringify(benchmark::State& state)
{
    MemoryManager::EnablePools(); // as the program does at start
    json_object* parsed = json_tokener_parse(Text(static_cast<int>(state.range(0))).c_str());
    TimedIterations(state, [&] {
        // The same work as the runtime's side: build a new tree from the values, then print it.
        json_object* copy = nullptr;
        json_object_deep_copy(parsed, &copy, nullptr);
        benchmark::DoNotOptimize(json_object_to_json_string_ext(copy, JSON_C_TO_STRING_PLAIN));
        json_object_put(copy);
    });
    json_object_put(parsed);
}

void BM_RuntimeParse(benchmark::State& state)
{
    StartRuntime();
    const std::string& text = Text(static_cast<int>(state.range(0)));
    std::string error;
    TimedIterations(state, [&] {
        RValue v{};
        JSONTextToRValue(&v, text.c_str(), &error);
        RValue_FreeIfRef(&v);
    });
    GC_CollectAll();
}

void BM_JsonCParse(benchmark::State& state)
{
    MemoryManager::EnablePools(); // as the program does at start
    const std::string& text = Text(static_cast<int>(state.range(0)));
    TimedIterations(state, [&] {
        json_object* obj = json_tokener_parse(text.c_str());
        benchmark::DoNotOptimize(obj);
        json_object_put(obj);
    });
}

// Arg 0: the 100-member struct; 1: the 1 MB document.
BENCHMARK(BM_RuntimeStringify)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonCStringify)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RuntimeParse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonCParse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// json_stringify of the document's value against json-c printing the tree it
// parsed from the same text (printing only: json-c's tree already exists).
void BM_StringifyVsJsonC(benchmark::State& state)
{
    StartRuntime();
    const BuiltinRoutine stringify = BuiltinNamed("json_stringify");
    RValue v{};
    std::string error;
    JSONTextToRValue(&v, Text(1).c_str(), &error);
    json_object* tree = json_tokener_parse(Text(1).c_str());
    RValue text{};
    RValue_InitUndefined(&text);
    PairedRuns(
        state, [&] { stringify(text, nullptr, nullptr, 1, &v); },
        [&] { benchmark::DoNotOptimize(json_object_to_json_string_ext(tree, JSON_C_TO_STRING_PLAIN)); },
        [&] { RValue_FreeIfRef(&text); RValue_InitUndefined(&text); });
    json_object_put(tree);
    RValue_FreeIfRef(&v);
    GC_CollectAll();
}
BENCHMARK(BM_StringifyVsJsonC)->Iterations(40)->Unit(benchmark::kMillisecond);

// json_parse of the document against json-c parsing it, json-c's release of
// its tree timed with its parse or not. The runtime's structs are collected
// between pairs, untimed.
void ParseAgainstJsonC(benchmark::State& state, bool releaseTimed)
{
    StartRuntime();
    const BuiltinRoutine parse = BuiltinNamed("json_parse");
    RValue arg{};
    RValue_InitString(&arg, Text(1).c_str());
    RValue value{};
    RValue_InitUndefined(&value);
    json_object* tree = nullptr;
    PairedRuns(
        state, [&] { parse(value, nullptr, nullptr, 1, &arg); },
        [&] {
            tree = json_tokener_parse(Text(1).c_str());
            benchmark::DoNotOptimize(tree);
            if (releaseTimed) {
                json_object_put(tree);
                tree = nullptr;
            }
        },
        [&] {
            json_object_put(tree);
            tree = nullptr;
            RValue_FreeIfRef(&value);
            RValue_InitUndefined(&value);
            GC_CollectAll();
        });
    RValue_FreeIfRef(&arg);
}

// Parse and release against parse.
void BM_ParseVsJsonC(benchmark::State& state) { ParseAgainstJsonC(state, true); }
BENCHMARK(BM_ParseVsJsonC)->Iterations(40)->Unit(benchmark::kMillisecond);

// Reading against reading: json-c's release untimed, as the runtime's
// collection is.
void BM_ParseVsJsonCReadOnly(benchmark::State& state) { ParseAgainstJsonC(state, false); }
BENCHMARK(BM_ParseVsJsonCReadOnly)->Iterations(40)->Unit(benchmark::kMillisecond);

// json_decode of an array of 80,000 empty objects (240 KB): each a ds_map of
// nothing, in a list. Reported: the time of a decode and the memory manager's
// heap growth it leaves (its maps and lists), which the destroy then frees.
void BM_DecodeEmptyObjects(benchmark::State& state)
{
    StartRuntime();
    const BuiltinRoutine decode = BuiltinNamed("json_decode");
    std::string text = "[";
    for (int i = 0; i < 80000; ++i) text += i ? ",{}" : "{}";
    text += "]";
    RValue arg{};
    RValue_InitString(&arg, text.c_str());
    double grown = 0;
    TimedIterations(state, [&] {
        RValue map{};
        RValue_InitUndefined(&map);
        const int64_t before = MemoryManager::GetHeapTotals().bytesInUse;
        decode(map, nullptr, nullptr, 1, &arg);
        grown = double(MemoryManager::GetHeapTotals().bytesInUse - before);
        DS_MapDestroy(RValue_RefIndex(&map));
    });
    state.counters["heap_MiB"] = grown / (1 << 20);
    RValue_FreeIfRef(&arg);
}
BENCHMARK(BM_DecodeEmptyObjects)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The core hash maps at 1k and 100k keys: insertion, hits and misses.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/hash_map.h"

namespace {

// Times inserting into and looking up in the core maps, plus StringHash by itself on texts of
// three lengths. The insert benchmarks construct, fill and destroy a map in every iteration, while
// the find-only ones fill it once and then look up one key per iteration, wrapping around at the
// end. In those, the second argument picks keys that were inserted or keys that were not. The
// stored pointers from Cell are made-up, distinct addresses: Cell(0) is 16, so none is null, and
// nothing here dereferences them.
RValue* Cell(int64_t n) { return reinterpret_cast<RValue*>((n + 1) * 16); }

// Slot ids as the variable table hands them out: 100000 + n.
void BM_PropertyMapInsert(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        PropertyMap map;
        for (int32_t i = 0; i < n; ++i) map.Insert(100000 + i, Cell(i));
        benchmark::DoNotOptimize(map.Used());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_PropertyMapFind(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    const bool hit = state.range(1) != 0;
    PropertyMap map;
    for (int32_t i = 0; i < n; ++i) map.Insert(100000 + i, Cell(i));
    // Misses start just past the last inserted id: with n = 1000 the map holds 100000 to 100999
    // and the probes run from 101000 to 101999.
    const int32_t base = hit ? 100000 : 100000 + n;
    int32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.Find(base + i));
        // A compare and reset keeps the index within 0 to n - 1 without a division in the timed
        // loop.
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

std::vector<std::string> Names(int32_t n, const char* prefix)
{
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

void BM_NameIdMapInsert(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    // Built before the loop so that string formatting is not timed; the vector also outlives each
    // map, so the c_str() pointers stay valid.
    const std::vector<std::string> names = Names(n, "variable_");
    for (auto _ : state) {
        NameIdMap map;
        for (int32_t i = 0; i < n; ++i) map.Insert(names[static_cast<size_t>(i)].c_str(), i);
        benchmark::DoNotOptimize(map.Used());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_NameIdMapFind(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    const bool hit = state.range(1) != 0;
    const std::vector<std::string> names = Names(n, "variable_");
    const std::vector<std::string> absent = Names(n, "missing_");
    NameIdMap map;
    for (int32_t i = 0; i < n; ++i) map.Insert(names[static_cast<size_t>(i)].c_str(), i);
    const std::vector<std::string>& probe = hit ? names : absent;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.Find(probe[i].c_str()));
        if (++i == probe.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PointerHashMapInsertFind(benchmark::State& state)
{
    const int64_t n = state.range(0);
    std::vector<VVObjectBase*> objects;
    // Made-up addresses 96 bytes apart, used here by value only: i = 2 gives 0x100000C0.
    for (int64_t i = 0; i < n; ++i) objects.push_back(reinterpret_cast<VVObjectBase*>(0x10000000 + i * 96));
    for (auto _ : state) {
        PointerHashMap map(16);
        for (VVObjectBase* o : objects) map.Insert(o, o);
        for (VVObjectBase* o : objects) benchmark::DoNotOptimize(map.Find(o));
    }
    // Each object is inserted once and found once per iteration, hence the factor 2.
    state.SetItemsProcessed(state.iterations() * n * 2);
}

void BM_IdHashTableFind(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    const bool hit = state.range(1) != 0;
    IdHashTable<int> table;
    // Every id maps to this one address, since the benchmark is about finding the key and not
    // about what is stored.
    static int value = 0;
    for (int32_t i = 0; i < n; ++i) table.Insert(100000 + i, &value);
    const int32_t base = hit ? 100000 : 100000 + n;
    int32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.Find(base + i));
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StringHash(benchmark::State& state)
{
    const std::string text(static_cast<size_t>(state.range(0)), 'q');
    for (auto _ : state) benchmark::DoNotOptimize(StringHash(text.c_str()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_PropertyMapInsert)->Arg(1000)->Arg(100000);
BENCHMARK(BM_PropertyMapFind)->ArgsProduct({{1000, 100000}, {1, 0}})->ArgNames({"keys", "hit"});
BENCHMARK(BM_NameIdMapInsert)->Arg(1000)->Arg(100000);
BENCHMARK(BM_NameIdMapFind)->ArgsProduct({{1000, 100000}, {1, 0}})->ArgNames({"keys", "hit"});
BENCHMARK(BM_PointerHashMapInsertFind)->Arg(1000)->Arg(100000);
BENCHMARK(BM_IdHashTableFind)->ArgsProduct({{1000, 100000}, {1, 0}})->ArgNames({"keys", "hit"});
BENCHMARK(BM_StringHash)->Arg(8)->Arg(32)->Arg(256);
BENCHMARK_MAIN();

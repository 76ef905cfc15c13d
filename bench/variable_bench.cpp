// Variable reads and writes through resolved ids: struct members, instance
// members, an instance's builtin variable, by instance id, and globals; and
// `with` over an instance id and over an object's instances.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/array.h"
#include "core/builtin_variable.h"
#include "core/script_call.h"
#include "world/world.h"
#include "world/layer_placement.h"
#include "core/gc.h"
#include "world/instance.h"
#include "core/object.h"
#include "core/value.h"
#include "core/variable.h"
#include "platform/main_thread.h"
#include "world/world.h"

namespace {

// Passed as the array index of each access, so the variable itself is read or written and not one
// element of an array.
constexpr int32_t kWhole = ARRAY_INDEX_NONE;

// Fixture built anew for each run of a benchmark function, before its timed loop: 16 variables
// that exist on a struct, on an instance of object 0 and among the globals.
struct World {
    World()
    {
        Thread_MarkMainThread();
        World_Install();
        GC_Init();
        GC_SetMultithreaded(false);
        World_Install();
        Variable_BuiltIn_Begin();
        for (int i = 0; i < 16; ++i) ids.push_back(Code_Variable_Register(("bench_var_" + std::to_string(i)).c_str()));
        // Object 0 has to be defined before the next line creates an instance of it.
        ObjectInfo_Define(0, -1, "obj_bench");
        inst = Instance_Create(0, 0, 0);
        RValue_NewStruct(&strct);
        // The collector is told to keep the struct, because only this C++ fixture refers to it;
        // the destructor undoes this.
        GCObjectContainer_Keep(strct.obj);
        RValue one{};
        RValue_InitReal(&one, 1);
        // Every id gets a value in all three places, so the read benchmarks find variables that
        // exist and the write benchmarks replace a value instead of adding one.
        for (int32_t id : ids) {
            Variable_SetOnObject(strct.obj, id, kWhole, &one);
            Variable_SetOnObject(inst, id, kWhole, &one);
            Variable_SetGlobal(id, kWhole, &one);
        }
    }
    ~World()
    {
        // The struct is let go and the instances are reset first, so that the collection at the
        // end can take what they held before the next fixture is built.
        GCObjectContainer_Remove(strct.obj);
        Instance_Reset();
        DepthChange_Clear();
        Variable_BuiltIn_Free();
        GC_CollectAll();
    }
    std::vector<int32_t> ids;
    CInstance* inst = nullptr;
    RValue strct{};
};

// Calls f once for each of the 16 ids per iteration and counts each call as an item: 10 iterations
// report 160 items. The rate is therefore per variable access, not per pass over the ids.
template <typename F>
void Loop(benchmark::State& state, const World& w, F&& f)
{
    RValue out{};
    for (auto _ : state)
        for (int32_t id : w.ids) {
            f(id, &out);
            benchmark::DoNotOptimize(out.val);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.ids.size()));
}

void BM_StructRead(benchmark::State& state)
{
    World w;
    Loop(state, w, [&](int32_t id, RValue* out) { Variable_GetFromObject(w.strct.obj, id, kWhole, out, false, false); });
}
BENCHMARK(BM_StructRead);

void BM_StructWrite(benchmark::State& state)
{
    World w;
    RValue v{};
    RValue_InitReal(&v, 2);
    Loop(state, w, [&](int32_t id, RValue*) { Variable_SetOnObject(w.strct.obj, id, kWhole, &v); });
}
BENCHMARK(BM_StructWrite);

void BM_InstanceReadById(benchmark::State& state)
{
    World w;
    // Only the number is kept, so each timed access includes finding the instance from its id.
    const int32_t target = w.inst->id;
    Loop(state, w, [&](int32_t id, RValue* out) { Variable_GetOnTargetId(target, id, kWhole, out, false, false); });
}
BENCHMARK(BM_InstanceReadById);

void BM_InstanceWriteById(benchmark::State& state)
{
    World w;
    const int32_t target = w.inst->id;
    RValue v{};
    RValue_InitReal(&v, 2);
    Loop(state, w, [&](int32_t id, RValue*) { Variable_SetOnTargetId(target, id, kWhole, &v); });
}
BENCHMARK(BM_InstanceWriteById);

void BM_BuiltinVariableX(benchmark::State& state)
{
    World w;
    const int32_t x = Variable_BuiltIn_Find("x");
    RValue v{};
    RValue_InitReal(&v, 3);
    RValue out{};
    for (auto _ : state) {
        Variable_SetOnObject(w.inst, x, kWhole, &v);
        Variable_GetFromObject(w.inst, x, kWhole, &out, false, false);
        benchmark::DoNotOptimize(out.val);
    }
    // A write and a read per iteration, counted as two items. BM_GlobalReadWrite differs: there
    // one item covers both.
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_BuiltinVariableX);

void BM_GlobalReadWrite(benchmark::State& state)
{
    World w;
    RValue v{};
    RValue_InitReal(&v, 4);
    Loop(state, w, [&](int32_t id, RValue* out) {
        Variable_SetGlobal(id, kWhole, &v);
        Variable_GetGlobal(id, kWhole, out, false, false);
    });
}
BENCHMARK(BM_GlobalReadWrite);

// One `with (target)`: begin, visit every instance, end.
void WithLoop(benchmark::State& state, int32_t target)
{
    RValue t{};
    RValue_InitReal(&t, target);
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    int64_t visits = 0;
    for (auto _ : state) {
        WithIterator it;
        // A result above 0 means there is an instance to visit, and begin has already selected the
        // first. Hence the do-while: it counts that visit before asking for the next one.
        if (VM_WithBegin(&it, self, other, &t) > 0)
            do ++visits;
            while (VM_WithNext(&it, self));
        // Runs even when nothing was visited, so each begin is paired with an end.
        VM_WithEnd(&it, self, other);
    }
    benchmark::DoNotOptimize(visits);
    // Items are visits, so the rate is per instance: with 16 instances, 10 iterations report 160
    // items.
    state.SetItemsProcessed(visits);
}

void BM_WithInstanceId(benchmark::State& state)
{
    World w;
    WithLoop(state, w.inst->id);
}
BENCHMARK(BM_WithInstanceId);

// With 16 instances of the object.
void BM_WithObject(benchmark::State& state)
{
    World w;
    // Starts at 1 because World has already created one instance; 15 more make 16.
    for (int i = 1; i < 16; ++i) Instance_Create(static_cast<float>(i), 0, 0);
    // Here 0 is the object's index, not an instance id, so the loop visits all of its instances.
    WithLoop(state, 0);
}
BENCHMARK(BM_WithObject);

} // namespace

BENCHMARK_MAIN();

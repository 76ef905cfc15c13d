// The same recursion and bound-method loop in Lua 5.4 and in compiled code
// through the kit, in one process so that both run under the same load
// (run with --benchmark_enable_random_interleaving=true and repetitions).
#include <benchmark/benchmark.h>

#include <lua5.4/lua.hpp>

#include "core/compiled.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/script_table.h"
#include "kit_programs.h"
#include "platform/main_thread.h"

namespace {

// ---- Lua -------------------------------------------------------------------------------------

const char* const kProgram = R"(
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
function run_fib(n) return fib(n) end
local o = { x = 1 }
function o.get(self, a) return self.x + a end
function run_methods(n) local s = 0 for i = 1, n do s = s + o:get(i) end return s end
)";

// One Lua state for the whole run, closed at exit.
struct LuaState {
    lua_State* L;
    LuaState() : L(luaL_newstate())
    {
        luaL_openlibs(L);
        if (luaL_dostring(L, kProgram) != LUA_OK) L = nullptr;
    }
    ~LuaState()
    {
        if (L) lua_close(L);
    }
};

double RunLua(benchmark::State& state, const char* function, int arg)
{
    static LuaState s;
    if (!s.L) {
        state.SkipWithError("the Lua program did not load");
        return 0;
    }
    lua_getglobal(s.L, function);
    lua_pushinteger(s.L, arg);
    lua_call(s.L, 1, 1);
    const double r = lua_tonumber(s.L, -1);
    lua_pop(s.L, 1);
    return r;
}

void BM_LuaFib25(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(RunLua(state, "run_fib", 25));
}
BENCHMARK(BM_LuaFib25)->Unit(benchmark::kMillisecond);

void BM_LuaMethodCall(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(RunLua(state, "run_methods", 1000));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LuaMethodCall);

// ---- the same through the kit ----------------------------------------------------------------

CInstance* Setup()
{
    static bool done = false;
    if (!done) {
        done = true;
        Thread_MarkMainThread();
        GC_Init();
        const CompiledCodeDescriptor* d = hvl::Descriptor();
        Code_Variable_RegisterGlobalSlots(d->variableSlots, d->globalCount, d->instanceVariableCount);
        Code_Variable_ResolveSlots(d->variableSlots);
    }
    return reinterpret_cast<CInstance*>(GC_GlobalObject());
}

void BM_KitFib25(benchmark::State& state)
{
    CInstance* g = Setup();
    for (auto _ : state) {
        hvl::Value r = hvl::Call(hvl_Script_bfib, g, g, 25);
        benchmark::DoNotOptimize(r.val);
    }
}
BENCHMARK(BM_KitFib25)->Unit(benchmark::kMillisecond);

void BM_KitMethodCall(benchmark::State& state)
{
    CInstance* g = Setup();
    hvl::Value o = hvl::NewStruct();
    GC_GlobalObject()->AddRValue("lua_compare_o", &o);
    hvl::Set(reinterpret_cast<CInstance*>(o.obj), HVL_VAR("x"), hvl::Value(1));
    hvl::Value m;
    VM_MakeMethod(&m, hvl_Script_bget, o.obj);
    hvl::SetOn(o, HVL_VAR("get"), m);
    for (auto _ : state) {
        hvl::Value r = hvl::Call(hvl_Script_bloop, g, g, o, 1000);
        benchmark::DoNotOptimize(r.val);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_KitMethodCall);

} // namespace

BENCHMARK_MAIN();

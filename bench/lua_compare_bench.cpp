// The same recursion and bound-method loop in Lua 5.4, for comparison with
// bench_script_call (BM_CompiledFib25, BM_BoundMethodCall).
#include <benchmark/benchmark.h>

#include <lua5.4/lua.hpp>

namespace {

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
        if (luaL_dostring(L, kProgram) != LUA_OK) lua_error(L);
    }
    ~LuaState() { lua_close(L); }
};

lua_State* State()
{
    static LuaState s;
    return s.L;
}

double Run(const char* function, int arg)
{
    lua_State* L = State();
    lua_getglobal(L, function);
    lua_pushinteger(L, arg);
    lua_call(L, 1, 1);
    const double r = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return r;
}

void BM_LuaFib25(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(Run("run_fib", 25));
}
BENCHMARK(BM_LuaFib25)->Unit(benchmark::kMillisecond);

void BM_LuaMethodCall(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(Run("run_methods", 1000));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LuaMethodCall);

} // namespace

BENCHMARK_MAIN();

// The same programs in Lua 5.4 and in compiled code through the kit, in one
// process, pinned to one core and interleaved turn by turn, so that both sides
// run under the same load. Each benchmark reports the kit's time per operation
// (kit_ns), Lua's (lua_ns) and their ratio (lua/kit: above 1 the kit is
// faster), with medians, 99th percentiles and worst turns; the memory benchmarks report bytes per struct on both sides and their ratio.
// The compiled-code rows also take turns with LuaJIT's interpreter (its
// compiler off) when Debian's libluajit-5.1-2 is installed: jit_* counters.
// Release build: cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release
//   && cmake --build build-rel --target bench_lua_compare
//   && build-rel/bench/bench_lua_compare --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <lua5.4/lua.hpp>

#include "core/array.h"
#include "core/bytecode.h"
#include "core/code_unit.h"
#include "core/interpreter.h"
#include "core/script_table.h"
#include "core/variable.h"
#include "core/compiled.h"
#include "core/gc.h"
#include "core/memory_usage.h"
#include "core/method.h"
#include "core/object.h"
#include "kit_programs.h"
#include "paired_runs.h"
#include "support/bytecode_asm.h"

// function BVec(x) constructor { self.x = x; static get = bget; }
HVL_CONSTRUCTOR(BVec, x)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st) { hvl::Set(st, HVL_VAR("get"), hvl::Method(HVL_SCRIPT_SLOT(bget), nullptr)); }
    hvl::Set(self, HVL_VAR("x"), x);
    return result;
}

namespace {

// The programs, with the constructor of the prototype-method row, once per process.
void LoadOnce() { kitbench::LoadPrograms({"hvl_Script_BVec"}, "hvl_Script_BVec"); }

// ---- Lua -------------------------------------------------------------------------------------

const char* const kProgram = R"(
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
function run_fib(n) return fib(n) end
obj = { x = 1 }
function obj.get(self, a) return self.x + a end
function run_methods(o, n) local s = 0 for i = 1, n do s = s + o:get(i) end return s end
Vec = {}
Vec.__index = Vec
function Vec.get(self, a) return self.x + a end
vec = setmetatable({ x = 1 }, Vec)
function run_reads(o, n) local s = 0 for i = 1, n do s = s + o.x end return s end
local function inc(a) return a + 1 end
function run_direct(n) local s = 0 for i = 1, n do s = s + inc(i) end return s end
function run_value(f, n) local s = 0 for i = 1, n do s = s + f(i) end return s end
inc_value = inc
function make_holder(n) local t = {} for i = 1, n do t[i] = false end held = t end
function fill_structs(n, empty)
  local t = held
  if empty then for i = 1, n do t[i] = {} end else for i = 1, n do t[i] = { x = i } end end
end
function drop_structs() held = nil end
)";

// One Lua state for the whole run, closed at exit.
struct LuaState {
    lua_State* L;
    LuaState() : L(luaL_newstate())
    {
        luaL_openlibs(L);
        if (luaL_dostring(L, kProgram) != LUA_OK) {
            lua_close(L);
            L = nullptr;
        }
    }
    ~LuaState()
    {
        if (L) lua_close(L);
    }
};

lua_State* Lua()
{
    static LuaState s;
    return s.L;
}

// function(args...) with numbers and globals named by `globalArgs` first.
double RunLua(const char* function, const char* globalArg, int n)
{
    lua_State* L = Lua();
    lua_getglobal(L, function);
    int argc = 1;
    if (globalArg) {
        lua_getglobal(L, globalArg);
        ++argc;
    }
    lua_pushinteger(L, n);
    lua_call(L, argc, 1);
    const double r = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return r;
}

// ---- LuaJIT's interpreter ----------------------------------------------------------------------

// LuaJIT speaks the Lua 5.1 interface, whose header cannot sit beside 5.4's:
// the library is opened apart (its own symbols bound to itself) and the few
// entries the rows need are looked up by name. The program is Lua 5.4's, with
// the trace compiler switched off, so only the interpreter runs it.
struct LuaJit {
    struct State;
    void* library = nullptr;
    State* L = nullptr;
    State* (*newstate)() = nullptr;
    void (*openlibs)(State*) = nullptr;
    int (*loadstring)(State*, const char*) = nullptr;
    int (*pcall)(State*, int, int, int) = nullptr;
    void (*call)(State*, int, int) = nullptr;
    void (*getfield)(State*, int, const char*) = nullptr;
    void (*pushinteger)(State*, ptrdiff_t) = nullptr;
    double (*tonumber)(State*, int) = nullptr;
    void (*settop)(State*, int) = nullptr;
    void (*close)(State*) = nullptr;
    static constexpr int kGlobals = -10002; // LUA_GLOBALSINDEX of the 5.1 interface

    template <typename F>
    bool Bind(F& entry, const char* name)
    {
        entry = reinterpret_cast<F>(dlsym(library, name));
        return entry != nullptr;
    }
    LuaJit()
    {
        library = dlopen("libluajit-5.1.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (!library) return;
        if (!(Bind(newstate, "luaL_newstate") && Bind(openlibs, "luaL_openlibs") &&
              Bind(loadstring, "luaL_loadstring") && Bind(pcall, "lua_pcall") && Bind(call, "lua_call") &&
              Bind(getfield, "lua_getfield") && Bind(pushinteger, "lua_pushinteger") &&
              Bind(tonumber, "lua_tonumber") && Bind(settop, "lua_settop") && Bind(close, "lua_close")))
            return;
        L = newstate();
        if (!L) return;
        openlibs(L);
        const std::string program = std::string("jit.off()\n") + kProgram;
        if (loadstring(L, program.c_str()) != 0 || pcall(L, 0, 0, 0) != 0) {
            close(L);
            L = nullptr;
        }
    }
    ~LuaJit()
    {
        if (L) close(L);
        if (library) dlclose(library);
    }
};

// Null when the library is missing or the program did not load.
LuaJit* Jit()
{
    static LuaJit s;
    return s.L ? &s : nullptr;
}

// RunLua's call on LuaJIT.
double RunJit(const char* function, const char* globalArg, int n)
{
    LuaJit* j = Jit();
    j->getfield(j->L, LuaJit::kGlobals, function);
    int argc = 1;
    if (globalArg) {
        j->getfield(j->L, LuaJit::kGlobals, globalArg);
        ++argc;
    }
    j->pushinteger(j->L, n);
    j->call(j->L, argc, 1);
    const double r = j->tonumber(j->L, -1);
    j->settop(j->L, -2);
    return r;
}

// ---- the comparison loop -----------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// Runs kit and Lua alternately, `ops` operations per turn each, the side that
// goes first swapping every turn; the manual time is the kit's. Counters per
// operation: both sides' means (kit_ns, lua_ns), medians, 99th percentiles
// and worst turns (the load of a shared machine shows there), the ratio of
// the means (lua/kit: above 1 the kit is faster) and the median of the
// turns' own ratios (ratio_med, the steadiest figure under load). With
// `jit` given and LuaJIT present, LuaJIT's interpreter takes its turns too
// (the three sides in rotation): jit_ns, jit_med_ns, jit_p99_ns and
// jit_ratio_med (the median of the turns' jit/kit).
void Compare(benchmark::State& state, int64_t ops, const std::function<double()>& kit,
             const std::function<double()>& lua, const std::function<double()>& jit = nullptr)
{
    if (!Lua()) {
        state.SkipWithError("the Lua program did not load");
        return;
    }
    PinToOneCore();
    const bool withJit = jit && Jit();
    double kitSeconds = 0, luaSeconds = 0, jitSeconds = 0;
    std::vector<double> kitTurns, luaTurns, jitTurns, ratios, jitRatios;
    auto timed = [](const std::function<double()>& f) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(f());
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    const std::function<double()>* sides[3] = {&kit, &lua, &jit};
    const size_t count = withJit ? 3 : 2;
    for (auto _ : state) {
        double t[3] = {0, 0, 0};
        for (size_t k = 0; k < count; ++k) {
            const size_t side = (kitTurns.size() + k) % count;
            t[side] = timed(*sides[side]);
        }
        kitSeconds += t[0];
        luaSeconds += t[1];
        kitTurns.push_back(t[0]);
        luaTurns.push_back(t[1]);
        ratios.push_back(t[0] > 0 ? t[1] / t[0] : 0);
        if (withJit) {
            jitSeconds += t[2];
            jitTurns.push_back(t[2]);
            jitRatios.push_back(t[0] > 0 ? t[2] / t[0] : 0);
        }
        state.SetIterationTime(t[0]);
    }
    const double perOp = 1e9 / static_cast<double>(ops);
    const double turns = static_cast<double>(state.iterations());
    state.counters["kit_ns"] = kitSeconds * perOp / turns;
    state.counters["lua_ns"] = luaSeconds * perOp / turns;
    state.counters["lua/kit"] = kitSeconds > 0 ? luaSeconds / kitSeconds : 0;
    state.counters["kit_med_ns"] = PercentileOf(kitTurns, 50) * perOp;
    state.counters["lua_med_ns"] = PercentileOf(luaTurns, 50) * perOp;
    state.counters["kit_p99_ns"] = PercentileOf(kitTurns, 99) * perOp;
    state.counters["lua_p99_ns"] = PercentileOf(luaTurns, 99) * perOp;
    state.counters["kit_worst_ns"] = PercentileOf(kitTurns, 100) * perOp;
    state.counters["lua_worst_ns"] = PercentileOf(luaTurns, 100) * perOp;
    state.counters["ratio_med"] = PercentileOf(ratios, 50);
    if (withJit) {
        state.counters["jit_ns"] = jitSeconds * perOp / turns;
        state.counters["jit_med_ns"] = PercentileOf(jitTurns, 50) * perOp;
        state.counters["jit_p99_ns"] = PercentileOf(jitTurns, 99) * perOp;
        state.counters["jit_ratio_med"] = PercentileOf(jitRatios, 50);
    }
}

void BM_Fib25(benchmark::State& state)
{
    LoadOnce();
    Compare(
        state, 1,
        [] {
            hvl::Value r = hvl::Call(hvl_Script_bfib, kitbench::Global(), kitbench::Global(), 25);
            return r.val;
        },
        [] { return RunLua("run_fib", nullptr, 25); }, [] { return RunJit("run_fib", nullptr, 25); });
}
BENCHMARK(BM_Fib25)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int kLoop = 1000;

// s += o.get(i) on every turn, the member read and the call each time (Lua:
// o:get(i) on the global `luaObject`).
void CompareMethodLoop(benchmark::State& state, const hvl::Value& o, const char* luaObject)
{
    Compare(
        state, kLoop,
        [&o] {
            hvl::Value r = hvl::Call(hvl_Script_bloop, kitbench::Global(), kitbench::Global(), o, kLoop);
            return r.val;
        },
        [luaObject] { return RunLua("run_methods", luaObject, kLoop); },
        [luaObject] { return RunJit("run_methods", luaObject, kLoop); });
}

// get an own member of o.
void BM_MemberCall(benchmark::State& state)
{
    LoadOnce();
    static hvl::Value o = kitbench::MethodStruct("lua_compare_call");
    CompareMethodLoop(state, o, "obj");
}
BENCHMARK(BM_MemberCall)->UseManualTime();

// get found on o's prototype: a static method of the constructor (Lua: a
// method of o's metatable through __index).
void BM_PrototypeMethodCall(benchmark::State& state)
{
    LoadOnce();
    static hvl::Value o = [] {
        hvl::Value v = hvl::New(kitbench::Global(), kitbench::Global(), hvl::Value(HVL_SCRIPT_ID(BVec)), 1);
        GC_GlobalObject()->AddRValue("lua_compare_vec", &v);
        return v;
    }();
    CompareMethodLoop(state, o, "vec");
}
BENCHMARK(BM_PrototypeMethodCall)->UseManualTime();

// s += o.x: the member read through hvl::GetOn on every turn (Lua: o.x from
// the table). Both sides' figures move a little from one process to the
// next (layout, load): compare a few runs.
void BM_MemberRead(benchmark::State& state)
{
    LoadOnce();
    static hvl::Value o = kitbench::MethodStruct("lua_compare_read");
    Compare(
        state, kLoop,
        [] {
            hvl::Value r = hvl::Call(hvl_Script_bread, kitbench::Global(), kitbench::Global(), o, kLoop);
            return r.val;
        },
        [] { return RunLua("run_reads", "obj", kLoop); }, [] { return RunJit("run_reads", "obj", kLoop); });
}
BENCHMARK(BM_MemberRead)->UseManualTime();

// s += inc(i): a direct call of a script.
void BM_DirectCall(benchmark::State& state)
{
    LoadOnce();
    Compare(
        state, kLoop,
        [] {
            hvl::Value r = hvl::Call(hvl_Script_bdirect, kitbench::Global(), kitbench::Global(), kLoop);
            return r.val;
        },
        [] { return RunLua("run_direct", nullptr, kLoop); }, [] { return RunJit("run_direct", nullptr, kLoop); });
}
BENCHMARK(BM_DirectCall)->UseManualTime();

// s += f(i), f holding the script's id (arg 0) or a method over it (arg 1).
// objects_per_call counts the objects registered while the kit side ran.
void BM_CallThroughValue(benchmark::State& state)
{
    LoadOnce();
    static hvl::Value byId(HVL_SCRIPT_ID(binc));
    static hvl::Value method = [] {
        hvl::Value m = hvl::Method(HVL_SCRIPT_SLOT(binc), nullptr);
        GC_GlobalObject()->AddRValue("lua_compare_f", &m);
        return m;
    }();
    const hvl::Value& f = state.range(0) == 0 ? byId : method;
    const int64_t before = ObjectTable_AddedCount();
    Compare(
        state, kLoop,
        [&f] {
            hvl::Value r = hvl::Call(hvl_Script_bvalue, kitbench::Global(), kitbench::Global(), f, kLoop);
            return r.val;
        },
        [] { return RunLua("run_value", "inc_value", kLoop); },
        [] { return RunJit("run_value", "inc_value", kLoop); });
    state.counters["objects_per_call"] = static_cast<double>(ObjectTable_AddedCount() - before) /
                                         (static_cast<double>(state.iterations()) * kLoop);
    // The same work as a direct call, timed in this run: the cost of the value.
    // The fastest of many rounds on each side: the least disturbed by the load.
    double direct = 1e9, value = 1e9;
    for (int round = 0; round < 200; ++round) {
        const auto t0 = Clock::now();
        hvl::Value a = hvl::Call(hvl_Script_bdirect, kitbench::Global(), kitbench::Global(), kLoop);
        const auto t1 = Clock::now();
        hvl::Value b = hvl::Call(hvl_Script_bvalue, kitbench::Global(), kitbench::Global(), f, kLoop);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(a.val + b.val);
        direct = std::min(direct, std::chrono::duration<double>(t1 - t0).count());
        value = std::min(value, std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["value/direct"] = direct > 0 ? value / direct : 0;
}
BENCHMARK(BM_CallThroughValue)->Arg(0)->Arg(1)->UseManualTime();

// ---- memory ---------------------------------------------------------------------------------------

int64_t KitBytesInUse()
{
    int64_t used = 0, freeBytes = 0, peak = 0;
    GetMemoryUsage(&used, &freeBytes, &peak);
    return used;
}

int64_t HeapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

constexpr int32_t kStructs = 1000000;

// 1,000,000 structs {x: i} (arg 0) or {} (arg 1) held in an array. The holder
// array is made (and measured) first, then filled. Both sides count what the
// C library's heap reports in use (the kit's side less the bytes lying free
// in its pools and cell pages). Counters, bytes per struct:
// - kit_own, lua_own: the struct itself, measured as soon as all are made
//   (nothing else is made meanwhile): its record and member storage (on the
//   kit's side, inline member, cells and maps; on Lua's, the table and its
//   node part) and, on the kit's side, its object-table entry
//   (OBJECT_TABLE_ENTRY_BYTES; the table's spare capacity is left out).
// - kit_bytes, lua_bytes: after a full collection on both sides, own bytes
//   plus the holder's slot (its item block and record over the count: about
//   16 bytes on both sides) plus, on the kit's side, kit_collector: what the
//   full collection keeps of its working lists (its gray list grows to one
//   entry per object it had to visit and stays that size).
void BM_StructMemory(benchmark::State& state)
{
    LoadOnce();
    lua_State* L = Lua();
    if (!L) {
        state.SkipWithError("the Lua program did not load");
        return;
    }
    const bool empty = state.range(0) == 1;
    double kitOwn = 0, kitSlot = 0, kitCollector = 0, luaOwn = 0, luaSlot = 0;
    for (auto _ : state) {
        GC_CollectAll();
        // Freed structs wait on the reuse list with their memory: start without any.
        ObjectReuse_FreeAll();
        const int64_t kit0 = KitBytesInUse();
        {
            hvl::Value array;
            RValue_NewArray(&array, kStructs);
            GC_GlobalObject()->AddRValue("lua_compare_held", &array);
            const int64_t kitHolder = KitBytesInUse();
            const int64_t table0 = ObjectTable_Capacity();
            for (int32_t i = 0; i < kStructs; ++i) {
                hvl::Value s = hvl::NewStruct();
                if (!empty) hvl::Set(reinterpret_cast<CInstance*>(s.obj), HVL_VAR("x"), hvl::Value(i));
                hvl::SetIndex(array, i, s);
            }
            const int64_t kitMade = KitBytesInUse();
            const int64_t grown = (ObjectTable_Capacity() - table0) * OBJECT_TABLE_ENTRY_BYTES;
            GC_CollectAll();
            kitSlot = static_cast<double>(kitHolder - kit0) / kStructs;
            kitOwn = static_cast<double>(kitMade - kitHolder - grown) / kStructs + OBJECT_TABLE_ENTRY_BYTES;
            kitCollector = static_cast<double>(KitBytesInUse() - kitMade) / kStructs;
        }
        hvl::Value none;
        GC_GlobalObject()->AddRValue("lua_compare_held", &none);
        GC_CollectAll();

        lua_gc(L, LUA_GCCOLLECT);
        const int64_t lua0 = HeapBytesInUse();
        lua_getglobal(L, "make_holder");
        lua_pushinteger(L, kStructs);
        lua_call(L, 1, 0);
        lua_gc(L, LUA_GCCOLLECT);
        const int64_t luaHolder = HeapBytesInUse();
        lua_getglobal(L, "fill_structs");
        lua_pushinteger(L, kStructs);
        lua_pushboolean(L, empty);
        lua_call(L, 2, 0);
        lua_gc(L, LUA_GCCOLLECT);
        luaSlot = static_cast<double>(luaHolder - lua0) / kStructs;
        luaOwn = static_cast<double>(HeapBytesInUse() - luaHolder) / kStructs;
        lua_getglobal(L, "drop_structs");
        lua_call(L, 0, 0);
        lua_gc(L, LUA_GCCOLLECT);
    }
    const double kitBytes = kitOwn + kitSlot + kitCollector, luaBytes = luaOwn + luaSlot;
    state.counters["kit_own"] = kitOwn;
    state.counters["kit_collector"] = kitCollector;
    state.counters["lua_own"] = luaOwn;
    state.counters["kit_bytes"] = kitBytes;
    state.counters["lua_bytes"] = luaBytes;
    state.counters["kit/lua"] = luaBytes > 0 ? kitBytes / luaBytes : 0;
}
BENCHMARK(BM_StructMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- byte code ----------------------------------------------------------------------------------

// A script record runs byte code instead of its compiled function while a
// byte-code row runs (compiled callers that call it directly are not affected).
class BytecodeScript {
public:
    BytecodeScript(const char* name, std::unique_ptr<CCode> unit)
        : m_script(Script_GetByIndex(Script_FindIndex(name))), m_unit(std::move(unit)), m_compiled(m_script->compiled)
    {
        m_script->compiled = nullptr;
        m_script->code = m_unit.get();
    }
    ~BytecodeScript()
    {
        m_script->code = nullptr;
        m_script->compiled = m_compiled;
    }
    BytecodeScript(const BytecodeScript&) = delete;
    BytecodeScript& operator=(const BytecodeScript&) = delete;
    CCode* Unit() const { return m_unit.get(); }

private:
    CScript* m_script;
    std::unique_ptr<CCode> m_unit;
    const ScriptTableEntry* m_compiled;
};

// function bfib(n) { if (n < 2) return n; return bfib(n - 1) + bfib(n - 2); }
std::unique_ptr<CCode> FibUnit()
{
    const int32_t id = FUNCTION_ID_SCRIPT_BASE + Script_FindIndex("hvl_Script_bfib");
    bcasm::Asm a;
    const int recurse = a.NewLabel();
    a.PushArg(0).PushD(2).Set(VM_CMP_LT).BF(recurse).PushArg(0).Ret();
    a.Bind(recurse).PushArg(0).PushD(1).Op(VM_OP_SUB).Call(id, 1);
    a.PushArg(0).PushD(2).Op(VM_OP_SUB).Call(id, 1).Op(VM_OP_ADD).Ret();
    return a.Unit(0, 1, "bc_fib");
}

class BytecodeFib {
public:
    BytecodeFib() : m_script("hvl_Script_bfib", FibUnit()) {}
    double Run(int n)
    {
        hvl::Value arg(n), r;
        VM_ExecCode(m_script.Unit(), kitbench::Global(), kitbench::Global(), &r, 1, &arg);
        return r.val;
    }

private:
    BytecodeScript m_script;
};

// Recursive fib in byte code against Lua's interpreter (kit_ns: the byte code).
void BM_BytecodeFib25(benchmark::State& state)
{
    LoadOnce();
    BytecodeFib fib;
    Compare(state, 1, [&fib] { return fib.Run(25); }, [] { return RunLua("run_fib", nullptr, 25); });
}
BENCHMARK(BM_BytecodeFib25)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BytecodeFib30(benchmark::State& state)
{
    LoadOnce();
    BytecodeFib fib;
    Compare(state, 1, [&fib] { return fib.Run(30); }, [] { return RunLua("run_fib", nullptr, 30); });
}
BENCHMARK(BM_BytecodeFib30)->UseManualTime()->Unit(benchmark::kMillisecond);

// A loop of byte code over a struct argument, as the compiler lays it out:
// function (o, n) { var s = 0; for (var i = 1; i <= n; i++) s += <term>; return s; }
// where `term` pushes one value from o (argument 0) and i (local 1).
std::unique_ptr<CCode> BytecodeLoop(const char* name, const std::function<void(bcasm::Asm&)>& term)
{
    return bcasm::CountedLoop([](bcasm::Asm& a) { a.PushD(0); }, 1, VM_OP_ADD, term, 2, name);
}

// The names byte code reads members by (the kit's slots are resolved apart from the name table).
VariableSlot NamedSlot(const char* name) { return VariableSlot{name, Code_Variable_FindAlloc(name)}; }

// A struct {x: 1, get: an unbound method over bget} whose members byte code
// also finds as bc_x and bc_get (there bget's script id, as byte code holds
// a function: the call then runs bget's record, byte code in the call row).
hvl::Value BytecodeStruct(const char* name)
{
    hvl::Value o = kitbench::MethodStruct(name);
    hvl::SetOn(o, NamedSlot("bc_x"), hvl::Value(1));
    hvl::SetOn(o, NamedSlot("bc_get"), hvl::Value(HVL_SCRIPT_ID(bget)));
    return o;
}

double RunLoop(CCode* unit, const hvl::Value& o)
{
    hvl::Value args[2] = {o, hvl::Value(kLoop)}, r;
    VM_ExecCode(unit, kitbench::Global(), kitbench::Global(), &r, 2, args);
    return r.val;
}

// s += o.get(i) in byte code: the member read and the method call (callv) on
// every turn, get's body in byte code too:
// function bget(a) { return self.x + a; }
void BM_BytecodeMethodCall(benchmark::State& state)
{
    LoadOnce();
    static hvl::Value o = BytecodeStruct("lua_compare_bc_call");
    const int32_t get = NamedSlot("bc_get").id;
    bcasm::Asm body;
    body.PushVar(VARIABLE_TARGET_SELF, NamedSlot("bc_x").id).PushArg(0).Op(VM_OP_ADD).Ret();
    BytecodeScript bget("hvl_Script_bget", body.Unit(0, 1, "bc_get"));
    std::unique_ptr<CCode> unit = BytecodeLoop("bc_methods", [get](bcasm::Asm& a) {
        a.PushLocal(1).PushArg(0).PushArg(0).PushVar(VM_SCOPE_STACKTOP, get).CallV(1);
    });
    Compare(state, kLoop, [&] { return RunLoop(unit.get(), o); }, [] { return RunLua("run_methods", "obj", kLoop); });
}
BENCHMARK(BM_BytecodeMethodCall)->UseManualTime();

// s += o.x in byte code: a member read through the stack-top scope on every turn.
void BM_BytecodeMemberRead(benchmark::State& state)
{
    LoadOnce();
    static hvl::Value o = BytecodeStruct("lua_compare_bc_read");
    const int32_t x = NamedSlot("bc_x").id;
    std::unique_ptr<CCode> unit =
        BytecodeLoop("bc_reads", [x](bcasm::Asm& a) { a.PushArg(0).PushVar(VM_SCOPE_STACKTOP, x); });
    Compare(state, kLoop, [&] { return RunLoop(unit.get(), o); }, [] { return RunLua("run_reads", "obj", kLoop); });
}
BENCHMARK(BM_BytecodeMemberRead)->UseManualTime();

// A ten-instruction watch expression (pushes, arithmetic and a comparison) evaluated with errors suppressed, as the debugger link asks;
// Lua evaluates the same expression through a compiled chunk.
void BM_BytecodeWatch(benchmark::State& state)
{
    LoadOnce();
    bcasm::Asm a; // (3 * 4 - 20) + 1.5 < 0: ten instructions
    a.PushD(3).PushD(4).Op(VM_OP_MUL).PushD(20).Op(VM_OP_SUB).PushD(1.5).Op(VM_OP_ADD);
    a.PushD(0).Set(VM_CMP_LT).Ret();
    std::unique_ptr<CCode> watch = a.Unit(0, 0, "bc_watch");
    lua_State* L = Lua();
    if (L) luaL_loadstring(L, "return (3 * 4 - 20) + 1.5 < 0");
    const int chunk = L ? luaL_ref(L, LUA_REGISTRYINDEX) : 0;
    Compare(
        state, 1,
        [&watch] {
            hvl::Value r;
            VM_EvalWatch(watch.get(), kitbench::Global(), kitbench::Global(), &r);
            return r.val;
        },
        [L, chunk] {
            lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
            lua_call(L, 0, 1);
            const double r = lua_toboolean(L, -1);
            lua_pop(L, 1);
            return r;
        });
    if (L) luaL_unref(L, LUA_REGISTRYINDEX, chunk);
}
BENCHMARK(BM_BytecodeWatch)->UseManualTime();

} // namespace

BENCHMARK_MAIN();

// Compiled programs shared by the call benchmarks, written with the kit's one
// declaration per function: recursion, member reads and member calls in a
// loop, direct calls and calls through a value. Each loop does on every turn
// what the script says (a member call reads the member each time), so that
// the Lua side of the comparison can do exactly the same work.
// Included by one translation unit per benchmark executable.
#pragma once

#include <cstring>
#include <vector>

#include "core/builtin.h"
#include "core/compiled.h"
#include "core/gc.h"
#include "core/memory.h"
#include "core/script_object.h"
#include "core/script_table.h"
#include "core/variable.h"
#include "platform/main_thread.h"

// function bfib(n) { if (n < 2) return n; return bfib(n - 1) + bfib(n - 2); }
HVL_SCRIPT(bfib, n)
{
    HVL_LINE(1);
    if (hvl::Lt(n, 2)) return hvl::Return(result, n);
    HVL_LINE(2);
    hvl::Value l = hvl::Call(hvl_Script_bfib, self, other, hvl::Sub(n, 1));
    hvl::Value r = hvl::Call(hvl_Script_bfib, self, other, hvl::Sub(n, 2));
    return hvl::Return(result, hvl::Add(l, r));
}

// function bget(a) { return self.x + a; }
HVL_SCRIPT(bget, a)
{
    return hvl::Return(result, hvl::Add(hvl::Get(self, HVL_VAR("x")), a));
}

// function bloop(o, n) { var s = 0; for (var i = 1; i <= n; i++) s += o.get(i); return s; }
HVL_SCRIPT(bloop, o, n)
{
    hvl::Value s(0);
    for (hvl::Value i(1); hvl::Le(i, n); i = hvl::Add(i, 1)) {
        HVL_LINE(1);
        s = hvl::Add(s, hvl::CallMember(self, other, o, HVL_VAR("get"), i));
    }
    return hvl::Return(result, s);
}

// function bread(o, n) { var s = 0; for (var i = 1; i <= n; i++) s += o.x; return s; }
HVL_SCRIPT(bread, o, n)
{
    hvl::Value s(0);
    for (hvl::Value i(1); hvl::Le(i, n); i = hvl::Add(i, 1)) s = hvl::Add(s, hvl::GetOn(o, HVL_VAR("x")));
    return hvl::Return(result, s);
}

// function binc(a) { return a + 1; }
HVL_SCRIPT(binc, a)
{
    return hvl::Return(result, hvl::Add(a, 1));
}

// function bdirect(n) { var s = 0; for (var i = 1; i <= n; i++) s += binc(i); return s; }
HVL_SCRIPT(bdirect, n)
{
    hvl::Value s(0);
    for (hvl::Value i(1); hvl::Le(i, n); i = hvl::Add(i, 1)) s = hvl::Add(s, hvl::Call(hvl_Script_binc, self, other, i));
    return hvl::Return(result, s);
}

// function bvalue(f, n) { var s = 0; for (var i = 1; i <= n; i++) s += f(i); return s; }
HVL_SCRIPT(bvalue, f, n)
{
    hvl::Value s(0);
    for (hvl::Value i(1); hvl::Le(i, n); i = hvl::Add(i, 1)) s = hvl::Add(s, hvl::CallMethod(self, other, f, i));
    return hvl::Return(result, s);
}

namespace kitbench {

inline void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The chunk pass over a hand-made SCPT image naming the programs above and
// `extra` (compiled names; `constructor`, when given, is one of them), once
// per process, so that the programs have script ids.
inline void LoadPrograms(std::vector<const char*> extra = {}, const char* constructor = nullptr)
{
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    Thread_MarkMainThread();
    MemoryManager::EnablePools(); // as the program's entry does
    GC_Init();
    JS_RegisterInternalBuiltins();
    std::vector<const char*> scripts = {"hvl_Script_bfib",  "hvl_Script_bget",    "hvl_Script_bloop",
                                        "hvl_Script_bread", "hvl_Script_binc",    "hvl_Script_bdirect",
                                        "hvl_Script_bvalue"};
    scripts.insert(scripts.end(), extra.begin(), extra.end());
    const CompiledCodeDescriptor* d = hvl::Descriptor();
    g_pCompiledCode = d;
    g_ppScriptStackHead = d->stackHead;
    const uint32_t n = static_cast<uint32_t>(scripts.size());
    static std::vector<uint8_t> image;
    image.assign(4 + 4 * n + 8 * n, 0);
    PutU32(image, 0, n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t record = 4 + 4 * n + 8 * i;
        PutU32(image, 4 + 4 * i, record);
        const uint32_t name = static_cast<uint32_t>(image.size());
        image.insert(image.end(), scripts[i], scripts[i] + std::strlen(scripts[i]) + 1);
        PutU32(image, record, name);
        const bool ctor = constructor && std::strcmp(scripts[i], constructor) == 0;
        PutU32(image, record + 4, static_cast<uint32_t>(hvl::CodeIndexOf(scripts[i])) | (ctor ? 0x80000000u : 0));
    }
    Code_Variable_RegisterGlobalSlots(d->variableSlots, d->globalCount, d->instanceVariableCount);
    Script_Init();
    Script_Load(image.data(), image.size(), image.data(), image.size());
    Code_Variable_ResolveSlots(d->variableSlots);
    Code_Function_ResolveSlots(d->functionSlots, d->functions, d->functionCount);
    Script_PrepareAll();
}

inline CInstance* Global() { return reinterpret_cast<CInstance*>(GC_GlobalObject()); }

// A struct {x: 1, get: an unbound method over bget}, kept by the global object under `name`.
inline hvl::Value MethodStruct(const char* name)
{
    hvl::Value o = hvl::NewStruct();
    GC_GlobalObject()->AddRValue(name, &o);
    hvl::Set(reinterpret_cast<CInstance*>(o.obj), HVL_VAR("x"), hvl::Value(1));
    hvl::SetOn(o, HVL_VAR("get"), hvl::Method(HVL_SCRIPT_SLOT(bget), nullptr));
    return o;
}

} // namespace kitbench

#include "compiled_fixture.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/code_unit.h"
#include "core/gc.h"
#include "world/instance.h"
#include "core/script_call.h"
#include "core/script_object.h"
#include "core/script_table.h"
#include "core/variable.h"
#include "datafile/code.h"
#include "datafile/writer.h"
#include "platform/main_thread.h"

// ---- the program ----------------------------------------------------------------------------------

// function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
HVL_SCRIPT(fib, n)
{
    HVL_HERE;
    if (hvl::Lt(n, 2)) return hvl::Return(result, n);
    HVL_HERE;
    hvl::Value l = hvl::Call(hvl_Script_fib, self, other, hvl::Sub(n, 1));
    hvl::Value r = hvl::Call(hvl_Script_fib, self, other, hvl::Sub(n, 2));
    return hvl::Return(result, hvl::Add(l, r));
}

// function Point(x, y) constructor { self.x = x; self.y = y; }
HVL_CONSTRUCTOR(Point, x, y)
{
    hvl::Set(self, HVL_VAR("x"), x);
    hvl::Set(self, HVL_VAR("y"), y);
    return result;
}

// function Point3(x, y, z) : Point(x, y) constructor { self.z = z; }
HVL_CONSTRUCTOR_EXTENDS(Point3, Point, (x, y), x, y, z)
{
    hvl::Set(self, HVL_VAR("z"), z);
    return result;
}

// function get_x() { return self.x; }   (bound as a method)
HVL_SCRIPT(get_x)
{
    return hvl::Return(result, hvl::Get(self, HVL_VAR("x")));
}

// function on_unhandled(e) { return 7; }   (an unhandled-exception handler)
HVL_SCRIPT(on_unhandled, e)
{
    return hvl::Return(result, 7);
}

// function make_point(x, y) { var p = new Point(x, y); p.getx = method(p, get_x); return p; }
HVL_SCRIPT(make_point, x, y)
{
    hvl::Value p = HVL_NEW(Point, x, y);
    hvl::SetOn(p, HVL_VAR("getx"), hvl::Method(HVL_SCRIPT_SLOT(get_x), p.obj));
    return hvl::Return(result, p);
}

// function call_method(m) { return m() + 1; }
HVL_SCRIPT(call_method, m)
{
    return hvl::Return(result, hvl::Add(hvl::CallMethod(self, other, m), 1));
}

// function level3() { $FAIL("deep trouble"); }
HVL_SCRIPT(level3)
{
    HVL_LINE(4);
    hvl::CallBuiltin(self, other, HVL_FUNC("$FAIL"), HVL_STR("deep trouble"));
    return result;
}

HVL_SCRIPT(level2)
{
    HVL_LINE(7);
    hvl::Call(hvl_Script_level3, self, other);
    return result;
}

HVL_SCRIPT(level1)
{
    HVL_LINE(10);
    hvl::Call(hvl_Script_level2, self, other);
    return result;
}

// function try_level1() {
//     try { level1(); } catch (e) { global.caught = true; return e; } finally { global.finally_ran = true; }
// }
HVL_SCRIPT(try_level1)
{
    HVL_TRY {
        HVL_LINE(13);
        hvl::Call(hvl_Script_level1, self, other);
    }
    HVL_CATCH(e) {
        HVL_LINE(15);
        hvl::SetGlobal(HVL_GLOBAL("caught"), hvl::Bool(true));
        HVL_RETURN(e);
    }
    HVL_FINALLY {
        hvl::SetGlobal(HVL_GLOBAL("finally_ran"), hvl::Bool(true));
    }
    HVL_END_TRY;
    return result;
}

// function with_all() { with (all) { self.hp = global.counter; global.counter += 1; } return global.counter; }
HVL_SCRIPT(with_all)
{
    HVL_WITH(hvl::Value(-3))
    {
        hvl::Set(self, HVL_VAR("hp"), hvl::GetGlobal(HVL_GLOBAL("counter")));
        hvl::SetGlobal(HVL_GLOBAL("counter"), hvl::Add(hvl::GetGlobal(HVL_GLOBAL("counter")), 1));
    }
    return hvl::Return(result, hvl::GetGlobal(HVL_GLOBAL("counter")));
}

// function count_args(a, b, c) { return [argument_count, a, c]; }
HVL_SCRIPT_ARGS(count_args, a, b, c)
{
    return hvl::Return(result, hvl::CallBuiltin(self, other, HVL_FUNC("@@NewHVLArray@@"), argument.Count(), a, c));
}

// function member_rw() { self.x = self.x + 1; return self.x; }
HVL_SCRIPT(member_rw)
{
    hvl::Set(self, HVL_VAR("x"), hvl::Add(hvl::Get(self, HVL_VAR("x")), 1));
    return hvl::Return(result, hvl::Get(self, HVL_VAR("x")));
}

// function with_break() { with (all) { if (self.hp == 11) break; } return self; }
HVL_SCRIPT(with_break)
{
    HVL_WITH(hvl::Value(-3))
    {
        if (hvl::Eq(hvl::Get(self, HVL_VAR("hp")), 11)) break;
    }
    return hvl::Return(result, hvl::Self(self));
}

// function throw_value() { throw "oops"; }
HVL_SCRIPT(throw_value)
{
    hvl::Throw(HVL_STR("oops"));
}

// Global-initialisation code: global.counter = 10; global.list = [1, 2];
HVL_GLOBAL_SCRIPT(fixture)
{
    hvl::SetGlobal(HVL_GLOBAL("counter"), hvl::Value(10));
    hvl::Value list;
    hvl::SetIndex(list, 1, hvl::Value(2));
    hvl::SetIndex(list, 0, hvl::Value(1));
    hvl::SetGlobal(HVL_GLOBAL("list"), list);
    return result;
}

// ---- loading ----------------------------------------------------------------------------------------

namespace {

bool s_builtinsRegistered = false;
DataFile::Image s_image; // the SCPT names point into it while the program is loaded

} // namespace

bool Fixture_Load()
{
    Thread_MarkMainThread();
    GC_Init();
    if (!s_builtinsRegistered) {
        JS_RegisterInternalBuiltins();
        ScriptCall_RegisterBuiltins();
        s_builtinsRegistered = true;
    }
    const CompiledCodeDescriptor* d = hvl::Descriptor();
    g_pCompiledCode = d;
    g_ppScriptStackHead = d->stackHead;

    // Every script of the program in table order, with one empty slot.
    DataFile::Writer w;
    std::vector<std::optional<DataFile::ScriptDesc>> scripts;
    for (int32_t i = 0; i < d->functionCount; ++i) {
        if (std::strncmp(d->functions[i].name, "hvl_Script_", 11) != 0) continue;
        if (scripts.size() == static_cast<size_t>(kFixtureEmptyScriptIndex)) scripts.emplace_back();
        DataFile::ScriptDesc s;
        s.name = std::string(d->functions[i].name);
        s.codeIndex = static_cast<uint32_t>(i);
        s.constructor = hvl::IsConstructor(i);
        scripts.emplace_back(s);
    }
    DataFile::AddScpt(w, scripts);
    DataFile::AddGlob(w, {hvl::CodeIndexOf("hvl_GlobalScript_fixture")});
    s_image = w.Build();
    const DataFile::ChunkPlace* scpt = s_image.FindChunk("SCPT");
    const DataFile::ChunkPlace* glob = s_image.FindChunk("GLOB");
    if (!scpt || !glob) return false;

    // The chunk pass. Its variable step (which rebuilds the name tables) belongs
    // to the loader and runs once before any object exists; tests share one
    // process with objects made earlier, so slots resolve through the live tables.
    for (VariableSlot* const* v = d->variableSlots; *v; ++v)
        if ((*v)->id < 0) (*v)->id = Code_Variable_FindAlloc((*v)->name);
    Script_Init();
    const uint8_t* bytes = s_image.bytes.data();
    if (!Script_Load(bytes, s_image.bytes.size(), bytes + scpt->header + 8, scpt->length)) return false;
    if (!Script_LoadGlob(bytes + glob->header + 8, glob->length)) return false;
    Code_Function_ResolveSlots(d->functionSlots, d->functions, d->functionCount);
    return Script_PrepareAll();
}

void Fixture_Unload()
{
    Script_Free();
    VM_FreeFunctionStatics();
    Instance_Reset();
    Code_FreeUnits();
    g_pCompiledCode = nullptr;
}

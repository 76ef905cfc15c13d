#include "compiled_fixture.h"

#include <iterator>
#include <optional>
#include <string>

#include "core/code_unit.h"
#include "core/compiled.h"
#include "core/gc.h"
#include "core/instance.h"
#include "core/script_call.h"
#include "core/script_object.h"
#include "core/script_table.h"
#include "core/variable.h"
#include "datafile/code.h"
#include "datafile/writer.h"
#include "platform/main_thread.h"

// ---- the program ----------------------------------------------------------------------------------

// function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
HVL_FUNCTION(hvl_Script_fib)
{
    HVL_FRAME("hvl_Script_fib", 0);
    hvl::Args<1> a(argc, args);
    HVL_LINE(1);
    if (hvl::Lt(a[0], 2)) return hvl::Return(result, a[0]);
    HVL_LINE(2);
    hvl::Value l = hvl::Call(hvl_Script_fib, self, other, hvl::Sub(a[0], 1));
    hvl::Value r = hvl::Call(hvl_Script_fib, self, other, hvl::Sub(a[0], 2));
    return hvl::Return(result, hvl::Add(l, r));
}
HVL_REGISTER(hvl_Script_fib, "hvl_Script_fib");

// function Point(x, y) constructor { self.x = x; self.y = y; }
HVL_FUNCTION(hvl_Script_Point)
{
    HVL_FRAME("hvl_Script_Point", 0);
    hvl::Args<2> a(argc, args);
    HVL_CONSTRUCTOR("hvl_Script_Point");
    HVL_LINE(1);
    hvl::Set(self, HVL_VAR("x"), a[0]);
    HVL_LINE(2);
    hvl::Set(self, HVL_VAR("y"), a[1]);
    return result;
}
HVL_REGISTER(hvl_Script_Point, "hvl_Script_Point");

// function Point3(x, y, z) : Point(x, y) constructor { self.z = z; }
HVL_FUNCTION(hvl_Script_Point3)
{
    HVL_FRAME("hvl_Script_Point3", 0);
    hvl::Args<3> a(argc, args);
    HVL_CONSTRUCTOR_WITH_PARENT("hvl_Script_Point3", "Point3", hvl_Script_Point, "hvl_Script_Point", a[0], a[1]);
    HVL_LINE(1);
    hvl::Set(self, HVL_VAR("z"), a[2]);
    return result;
}
HVL_REGISTER(hvl_Script_Point3, "hvl_Script_Point3");

// function get_x() { return self.x; }   (bound as a method)
HVL_FUNCTION(hvl_Script_get_x)
{
    HVL_FRAME("hvl_Script_get_x", 0);
    return hvl::Return(result, hvl::Get(self, HVL_VAR("x")));
}
HVL_REGISTER(hvl_Script_get_x, "hvl_Script_get_x");

// function on_unhandled(e) { return 7; }   (an unhandled-exception handler)
HVL_FUNCTION(hvl_Script_on_unhandled)
{
    HVL_FRAME("hvl_Script_on_unhandled", 0);
    return hvl::Return(result, hvl::Value(7));
}
HVL_REGISTER(hvl_Script_on_unhandled, "hvl_Script_on_unhandled");

// function make_point(x, y) { var p = new Point(x, y); p.getx = method(p, get_x); return p; }
HVL_FUNCTION(hvl_Script_make_point)
{
    HVL_FRAME("hvl_Script_make_point", 0);
    hvl::Args<2> a(argc, args);
    HVL_LINE(1);
    hvl::Value ctor(HVL_FUNCTION_ID("hvl_Script_Point"));
    hvl::Value p = hvl::New(self, other, ctor, a[0], a[1]);
    HVL_LINE(2);
    hvl::Value m = hvl::Method(HVL_FUNC("hvl_Script_get_x"), p.v.obj);
    hvl::SetOn(p, HVL_VAR("getx"), m);
    return hvl::Return(result, p);
}
HVL_REGISTER(hvl_Script_make_point, "hvl_Script_make_point");

// function call_method(m) { return m() + 1; }
HVL_FUNCTION(hvl_Script_call_method)
{
    HVL_FRAME("hvl_Script_call_method", 0);
    hvl::Args<1> a(argc, args);
    HVL_LINE(1);
    return hvl::Return(result, hvl::Add(hvl::CallMethod(self, other, a[0]), 1));
}
HVL_REGISTER(hvl_Script_call_method, "hvl_Script_call_method");

// function level3() { $FAIL("deep trouble"); }
HVL_FUNCTION(hvl_Script_level3)
{
    HVL_FRAME("hvl_Script_level3", 0);
    HVL_LINE(4);
    hvl::CallBuiltin(self, other, HVL_FUNC("$FAIL"), HVL_STR("deep trouble"));
    return result;
}
HVL_REGISTER(hvl_Script_level3, "hvl_Script_level3");

HVL_FUNCTION(hvl_Script_level2)
{
    HVL_FRAME("hvl_Script_level2", 0);
    HVL_LINE(7);
    hvl::Call(hvl_Script_level3, self, other);
    return result;
}
HVL_REGISTER(hvl_Script_level2, "hvl_Script_level2");

HVL_FUNCTION(hvl_Script_level1)
{
    HVL_FRAME("hvl_Script_level1", 0);
    HVL_LINE(10);
    hvl::Call(hvl_Script_level2, self, other);
    return result;
}
HVL_REGISTER(hvl_Script_level1, "hvl_Script_level1");

// function try_level1() { try { level1(); } catch (e) { global.caught = true; return e; } finally { global.finally_ran = true; } }
HVL_FUNCTION(hvl_Script_try_level1)
{
    HVL_FRAME("hvl_Script_try_level1", 0);
    hvl::TryFinally(
        [&] {
            try {
                HVL_LINE(13);
                hvl::Call(hvl_Script_level1, self, other);
            } catch (const VVHVLException& e) {
                HVL_LINE(15);
                hvl::SetGlobal(HVL_GLOBAL("caught"), hvl::Bool(true));
                hvl::Return(result, hvl::Caught(e));
            }
        },
        [&] { hvl::SetGlobal(HVL_GLOBAL("finally_ran"), hvl::Bool(true)); });
    return result;
}
HVL_REGISTER(hvl_Script_try_level1, "hvl_Script_try_level1");

// function with_all() { with (all) { self.hp = global.counter; global.counter += 1; } return global.counter; }
HVL_FUNCTION(hvl_Script_with_all)
{
    HVL_FRAME("hvl_Script_with_all", 0);
    HVL_LINE(1);
    HVL_WITH(hvl::Value(-3))
    {
        HVL_LINE(2);
        hvl::Set(self, HVL_VAR("hp"), hvl::GetGlobal(HVL_GLOBAL("counter")));
        HVL_LINE(3);
        hvl::SetGlobal(HVL_GLOBAL("counter"), hvl::Add(hvl::GetGlobal(HVL_GLOBAL("counter")), 1));
    }
    return hvl::Return(result, hvl::GetGlobal(HVL_GLOBAL("counter")));
}
HVL_REGISTER(hvl_Script_with_all, "hvl_Script_with_all");

// function count_args(a, b, c) { return [argument_count, a, c]; }
HVL_FUNCTION(hvl_Script_count_args)
{
    HVL_FRAME("hvl_Script_count_args", 0);
    hvl::Args<3> a(argc, args);
    return hvl::Return(result, hvl::CallBuiltin(self, other, HVL_FUNC("@@NewHVLArray@@"), argc, a[0], a[2]));
}
HVL_REGISTER(hvl_Script_count_args, "hvl_Script_count_args");

// function member_rw() { self.x = self.x + 1; return self.x; }
HVL_FUNCTION(hvl_Script_member_rw)
{
    HVL_FRAME("hvl_Script_member_rw", 0);
    hvl::Set(self, HVL_VAR("x"), hvl::Add(hvl::Get(self, HVL_VAR("x")), 1));
    return hvl::Return(result, hvl::Get(self, HVL_VAR("x")));
}
HVL_REGISTER(hvl_Script_member_rw, "hvl_Script_member_rw");

// function with_break() { with (all) { if (self.hp == 11) break; } return self; }
HVL_FUNCTION(hvl_Script_with_break)
{
    HVL_FRAME("hvl_Script_with_break", 0);
    HVL_WITH(hvl::Value(-3))
    {
        if (hvl::Eq(hvl::Get(self, HVL_VAR("hp")), 11)) break;
    }
    return hvl::Return(result, hvl::CallBuiltin(self, other, HVL_FUNC("@@This@@")));
}
HVL_REGISTER(hvl_Script_with_break, "hvl_Script_with_break");

// function throw_value() { throw "oops"; }
HVL_FUNCTION(hvl_Script_throw_value)
{
    HVL_FRAME("hvl_Script_throw_value", 0);
    hvl::Throw(HVL_STR("oops"));
}
HVL_REGISTER(hvl_Script_throw_value, "hvl_Script_throw_value");

// Global-initialisation code: global.counter = 10; global.list = [1, 2];
HVL_FUNCTION(hvl_GlobalScript_fixture)
{
    HVL_FRAME("hvl_GlobalScript_fixture", 0);
    hvl::SetGlobal(HVL_GLOBAL("counter"), hvl::Value(10));
    hvl::Value list;
    hvl::SetIndex(list, 1, hvl::Value(2));
    hvl::SetIndex(list, 0, hvl::Value(1));
    hvl::SetGlobal(HVL_GLOBAL("list"), list);
    return result;
}
HVL_REGISTER(hvl_GlobalScript_fixture, "hvl_GlobalScript_fixture");

// ---- loading ----------------------------------------------------------------------------------------

namespace {

const char* const kScripts[] = {"hvl_Script_fib",         "hvl_Script_Point",       "hvl_Script_Point3",
                                "hvl_Script_get_x",       "hvl_Script_make_point",  "hvl_Script_call_method",
                                "hvl_Script_level3",      "hvl_Script_level2",      "hvl_Script_level1",
                                "hvl_Script_try_level1",  "hvl_Script_with_all",    "hvl_Script_count_args",
                                "hvl_Script_member_rw",   "hvl_Script_with_break",  "hvl_Script_throw_value",
                                "hvl_Script_on_unhandled"};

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

    DataFile::Writer w;
    std::vector<std::optional<DataFile::ScriptDesc>> scripts(std::size(kScripts) + 1);
    for (size_t i = 0, k = 0; i < std::size(kScripts); ++i, ++k) {
        if (k == 3) ++k; // an empty slot in the table
        const std::string name = kScripts[i];
        scripts[k].emplace();
        scripts[k]->name = name;
        scripts[k]->codeIndex = static_cast<uint32_t>(hvl::CodeIndexOf(kScripts[i]));
        scripts[k]->constructor = name == "hvl_Script_Point" || name == "hvl_Script_Point3";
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

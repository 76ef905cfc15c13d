// Type and reflection builtins by name: kind tests, typeof, instanceof,
// conversions, character conversions, handles, methods and weak references.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "builtins/callback.h"
#include "builtins/ds_registry.h"
#include "builtins/file_service.h"
#include "builtins/runner_service.h"
#include "builtins/type.h"
#include "core/compiled.h"
#include "core/graphics_service.h"
#include "core/code_unit.h"
#include "world/instance.h"
#include "core/script_object.h"
#include "core/script_table.h"
#include "datafile/code.h"
#include "datafile/writer.h"
#include "platform/main_thread.h"
#include "type_test_support.h"
#include "support/builtin_routine.h"

// ---- the compiled program (shared with the variable builtin tests) ------------------------------------

// function get_x() { return self.x; }
HVL_SCRIPT(get_x)
{
    // The result depends on nothing but self, so the method tests can tell from the number which
    // struct a method was bound to.
    return hvl::Return(result, hvl::Get(self, HVL_VAR("x")));
}

// function Vec(x) constructor { self.x = x; }
HVL_CONSTRUCTOR(Vec, x)
{
    hvl::Set(self, HVL_VAR("x"), x);
    return result;
}

// function Vec3(x, z) : Vec(x) constructor { self.z = z; }
HVL_CONSTRUCTOR_EXTENDS(Vec3, Vec, (x), x, z)
{
    // Sets z alone; x is left to Vec, which the macro line names as the parent with (x) as its
    // arguments.
    hvl::Set(self, HVL_VAR("z"), z);
    return result;
}

// function digits() { var s = 0; for (var i = 0; i < argument_count; i++) s = s * 10 + argument[i]; return s; }
HVL_SCRIPT(digits)
{
    // Shifts by one decimal place per argument, so the result shows both which arguments arrived
    // and in what order: 1, 2, 3 gives 123, while 3, 2 gives 32 and no arguments give 0.
    double s = 0;
    for (int i = 0; i < argument.Count(); ++i) s = s * 10 + RValue_AsReal(&argument[i]);
    return hvl::Return(result, s);
}

namespace typetest {

namespace {
// Program_Load looks these names up in the compiled program and writes them to the script table,
// so they must match the compiled names of the routines above exactly.
const char* const kScripts[] = {"hvl_Script_get_x", "hvl_Script_Vec", "hvl_Script_Vec3", "hvl_Script_digits"};
DataFile::Image s_image; // the script names point into it while loaded
} // namespace

// Builds a small data file in memory with one SCPT chunk, then loads it the way a real one is
// read: compiled descriptor first, then variable ids, script table, function slots and
// preparation. Returns false if the chunk is absent or a script step fails; the caller should then
// not run any script.
bool Program_Load()
{
    Thread_MarkMainThread();
    GC_Init();
    GC_SetMultithreaded(false);
    RegisterAll();
    // A static initialiser runs once per process, so loading the program again for a later test
    // does not register the internal builtins a second time.
    static const bool internals = [] {
        JS_RegisterInternalBuiltins();
        return true;
    }();
    (void)internals;
    const CompiledCodeDescriptor* d = hvl::Descriptor();
    g_pCompiledCode = d;
    g_ppScriptStackHead = d->stackHead;

    DataFile::Writer w;
    std::vector<std::optional<DataFile::ScriptDesc>> scripts(std::size(kScripts));
    for (size_t i = 0; i < std::size(kScripts); ++i) {
        const std::string name = kScripts[i];
        scripts[i].emplace();
        scripts[i]->name = name;
        scripts[i]->codeIndex = static_cast<uint32_t>(hvl::CodeIndexOf(kScripts[i]));
        // Marks the two constructors in the script table; the other two scripts stay plain
        // functions.
        scripts[i]->constructor = name == "hvl_Script_Vec" || name == "hvl_Script_Vec3";
    }
    DataFile::AddScpt(w, scripts);
    s_image = w.Build();
    const DataFile::ChunkPlace* scpt = s_image.FindChunk("SCPT");
    if (!scpt) return false;
    // The slots belong to the compiled program and outlive a load. A slot that already has an id
    // keeps it, and a negative id means none has been given yet.
    for (VariableSlot* const* v = d->variableSlots; *v; ++v)
        if ((*v)->id < 0) (*v)->id = Code_Variable_FindAlloc((*v)->name);
    Script_Init();
    const uint8_t* bytes = s_image.bytes.data();
    // Passes the whole file and the chunk's contents, which begin 8 bytes after its header. The
    // pointers lead into s_image, so that must not be rebuilt while the scripts are loaded.
    if (!Script_Load(bytes, s_image.bytes.size(), bytes + scpt->header + 8, scpt->length)) return false;
    Code_Function_ResolveSlots(d->functionSlots, d->functions, d->functionCount);
    return Script_PrepareAll();
}

// Collects last, after the scripts, instances and code units have been released, so that objects
// they alone kept reachable can go as well.
void Program_Unload()
{
    Script_Free();
    Instance_Reset();
    Code_FreeUnits();
    g_pCompiledCode = nullptr;
    GC_CollectAll();
}

// Turns a compiled name into the function id scripts use: the index in the script table plus
// FUNCTION_ID_SCRIPT_BASE. An unknown name gives -1, which the builtins tested here treat as no
// function.
int32_t Program_Id(const char* compiledName)
{
    const int n = Script_FindIndex(compiledName);
    return n < 0 ? -1 : FUNCTION_ID_SCRIPT_BASE + n;
}

} // namespace typetest

namespace {

using namespace typetest;

class TypeBuiltins : public ProgramTest {};

// Makes a value from a bare kind word with a zero payload. It serves kinds that need no real
// content for the test, and words with extra bits or an unknown number.
Value Kind(uint32_t kindWord)
{
    Value v;
    v.get()->kind = kindWord;
    v.get()->v64 = 0;
    return v;
}
Value Int32(int32_t i)
{
    Value v;
    RValue_InitInt32(v.get(), i);
    return v;
}
// Wraps a C++ routine as a method that has no script record. Method_GetFunctionIndex answers -1
// for such a method, and `method` hands it back without binding it.
Value Method(BuiltinRoutine routine)
{
    Value v;
    VM_MakeNativeMethod(v.get(), routine, "native");
    return v;
}
void Nop(RValue&, CInstance*, CInstance*, int, RValue*) {}

// Defines the object before creating the instance, since the instance refers to it by index. The
// name matters to is_instanceof, which compares it with a function's name.
CInstance* NewInstance(int32_t objectIndex, const char* objectName)
{
    ObjectInfo_Define(objectIndex, -1, objectName);
    return Instance_Create(0, 0, objectIndex);
}

// An unknown name is recorded as a failure here but does not stop the calling test, so the
// comparisons after it still run.
int32_t BuiltinId(const char* name)
{
    RegisterAll();
    int id = -1;
    EXPECT_TRUE(Code_FunctionIdByName(name, &id)) << name;
    return id;
}

TEST_F(TypeBuiltins, GroupsRegisterInTheirPlacesOfTheMathFamily)
{
    // Lists one or more names from each group in registration order. Ids rise as builtins are
    // registered, so comparing neighbours is enough to prove the whole sequence.
    const char* const order[] = {"is_bool",  "is_instanceof", "array_length", "lerp", "real",
                                 "bool",     "string",        "int64",        "handle_parse",
                                 "string_format", "chr",      "ord",          "string_length",
                                 "angle_difference", "weak_ref_create", "weak_ref_any_alive"};
    for (size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(BuiltinId(order[i - 1]), BuiltinId(order[i])) << order[i - 1] << " before " << order[i];
    // A difference of exactly one also shows that no builtin is registered between the two.
    EXPECT_EQ(BuiltinId("bool"), BuiltinId("real") + 1);
    EXPECT_EQ(BuiltinId("weak_ref_create"), BuiltinId("angle_difference") + 1);
}

TEST_F(TypeBuiltins, KindPredicatesCompareTheKindWord)
{
    const Value number = Num(1), string = Str("s"), array = Arr({}), ptr = Kind(RV_PTR), undef = Value(),
                i32 = Int32(3), i64 = callbyname::I64(4), boolean = Bool(true),
                ref = Ref(DS_TAG_MAP, 0), strct = Obj(NewStruct()), method = Method(Nop),
                marked = Kind(0x40000000u | RV_NUMBER), inst = Obj(NewInstance(3, "obj_probe"));
    struct Row {
        const char* name;
        Value value;
        bool want;
    };
    // The marked value has a high bit set beside RV_NUMBER: is_real compares the whole word and
    // says false, while is_numeric still says true. A method counts as a struct but an instance
    // does not. Numbers are callable when they name a function, so 0 and the first script id pass,
    // while -1 and an id far beyond the four scripts fail.
    const Row rows[] = {
        {"is_real", number, true},      {"is_real", i32, false},        {"is_real", marked, false},
        {"is_string", string, true},    {"is_array", array, true},      {"is_ptr", ptr, true},
        {"is_undefined", undef, true},  {"is_int32", i32, true},        {"is_int64", i64, true},
        {"is_bool", boolean, true},     {"is_bool", number, false},     {"is_numeric", boolean, true},
        {"is_numeric", ref, true},      {"is_numeric", marked, true},   {"is_numeric", string, false},
        {"is_handle", ref, true},       {"is_handle", number, false},   {"is_struct", strct, true},
        {"is_struct", method, true},    {"is_struct", inst, false},     {"is_struct", number, false},
        {"is_method", method, true},    {"is_method", strct, false},    {"is_callable", method, true},
        {"is_callable", Num(0), true},  {"is_callable", strct, false},  {"is_callable", string, false},
        {"is_callable", Num(-1), false},
        {"is_callable", Num(FUNCTION_ID_SCRIPT_BASE), true},
        {"is_callable", Ref(REFKIND_SCRIPT, FUNCTION_ID_SCRIPT_BASE + 1), true},
        {"is_callable", Num(FUNCTION_ID_SCRIPT_BASE + 999), false},
    };
    for (const Row& r : rows) {
        const Got g = Invoke(r.name, {r.value});
        ASSERT_EQ(g.error, "") << r.name;
        // The predicates must return a real bool, not a number that happens to be 0 or 1.
        ASSERT_EQ(g.Kind(), RV_BOOL) << r.name;
        EXPECT_EQ(g.Num() != 0, r.want) << r.name << " of " << Show(r.value.get());
    }
}

TEST_F(TypeBuiltins, TypeofNamesEveryKind)
{
    // Kind 99 belongs to no known kind and still gets a name, "unknown". The unset kind is kept
    // out of the table because it raises an error instead, as checked after the loop.
    const std::vector<std::pair<Value, const char*>> rows = {
        {Num(1), "number"},           {Str("a"), "string"},        {Arr({}), "array"},
        {Kind(RV_PTR), "ptr"},        {Kind(RV_VEC3), "vec3"},     {Value(), "undefined"},
        {Obj(NewStruct()), "struct"}, {Method(Nop), "method"},     {Int32(1), "int32"},
        {Kind(RV_VEC4), "vec4"},      {Kind(RV_VEC44), "vec44"},   {callbyname::I64(1), "int64"},
        {Kind(RV_ACCESSOR), "accessor"}, {Kind(RV_NULL), "null"},  {Bool(false), "bool"},
        {Kind(RV_ITERATOR), "iterator"}, {Ref(DS_TAG_LIST, 1), "ref"}, {Kind(99), "unknown"},
    };
    for (const auto& [value, want] : rows) {
        const Got g = Invoke("typeof", {value});
        EXPECT_EQ(g.error, "");
        EXPECT_EQ(g.Text(), want);
    }
    EXPECT_EQ(Invoke("typeof", {Kind(RV_UNSET)}).error, "typeof : argument is unset");
}

TEST_F(TypeBuiltins, NanAndInfinityReadQuietly)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        Value value;
        bool want;
    };
    // Text that does not parse as a number, the empty string included, counts as NaN and so is not
    // infinite. 1e308 is large but still below the largest double, about 1.8e308.
    const std::vector<Row> rows = {
        {"is_nan", Str("abc"), true},   {"is_nan", Str("12"), false},     {"is_nan", Str(""), true},
        {"is_nan", Value(), true},      {"is_nan", Num(NAN), true},       {"is_nan", Num(1), false},
        {"is_nan", Arr({}), true},      {"is_nan", Obj(NewStruct()), true}, {"is_nan", Kind(RV_VEC3), false},
        {"is_infinity", Str("x"), false}, {"is_infinity", Num(-inf), true}, {"is_infinity", Num(1e308), false},
        {"is_infinity", Arr({}), false},
    };
    for (const Row& r : rows) {
        // Remembered before the call because the flag is compared with its earlier state, not with
        // false.
        const bool pending = g_bErrorPending;
        const Got g = Invoke(r.name, {r.value});
        ASSERT_EQ(g.error, "") << r.name << " " << Show(r.value.get());
        EXPECT_EQ(g.Num() != 0, r.want) << r.name << " " << Show(r.value.get());
        EXPECT_EQ(g_bErrorPending, pending) << "the quiet read leaves the pending flag as it was";
        EXPECT_FALSE(g_bSuppressErrors);
    }
}

TEST_F(TypeBuiltins, InstanceofNamesStructsByTheirPrototype)
{
    // The name is set on the prototype, not on the struct, so "Foo" can only come from there, with
    // the hvl_Script_ prefix taken off. A generated name such as ___struct___12 is reduced to
    // "struct".
    VVObjectBase* foo = NewStruct();
    VVObjectBase* proto = NewStruct();
    proto->SetClassName("hvl_Script_Foo");
    foo->prototype = proto;
    VVObjectBase* anon = NewStruct();
    VVObjectBase* anonProto = NewStruct();
    anonProto->SetClassName("hvl_Script____struct___12");
    anon->prototype = anonProto;
    // Has neither a prototype nor a class name of its own, so nothing is left to report but
    // "<unknown>".
    VVObjectBase* bare = NewStruct();
    bare->prototype = nullptr;
    bare->SetClassName(nullptr);
    // The weak reference is passed as an object in its own right: instanceof reports "weakref" and
    // does not look through to Foo.
    const Value weak = Obj(WeakRef_Create(foo));

    const std::vector<std::pair<Value, std::string>> rows = {
        {Obj(foo), "\"Foo\""},     {Obj(anon), "\"struct\""},        {Obj(NewStruct()), "\"struct\""},
        {Obj(bare), "\"<unknown>\""}, {Obj(NewInstance(4, "obj_a")), "\"instance\""},
        {Method(Nop), "\"function\""}, {weak, "\"weakref\""}, {Num(3), "undefined"},
    };
    for (const auto& [value, want] : rows)
        EXPECT_EQ(Show(Invoke("instanceof", {value}).value.get()), want);
    // A call without arguments gets the same "too many" text as one with two, since the builtin
    // has one message for a wrong count.
    EXPECT_EQ(Invoke("instanceof", {}).error, "too many arguments to instanceof");
    EXPECT_EQ(Invoke("instanceof", {Num(1), Num(2)}).error, "too many arguments to instanceof");
}

TEST_F(TypeBuiltins, IsInstanceofWalksPrototypesFromTheConstructorName)
{
    const int32_t vec = Program_Id("hvl_Script_Vec");
    const int32_t vec3 = Program_Id("hvl_Script_Vec3");
    // method() names a function's static struct after the function when it makes it.
    Invoke("method", {Value(), Num(vec)});
    Invoke("method", {Value(), Num(vec3)});
    // The constructor arguments 1 and 2 become x and z. Copy then turns the compiled program's
    // values into test values that Invoke accepts.
    hvl::Value v3 = hvl::New(nullptr, nullptr, hvl::Value(vec3), 1, 2);
    hvl::Value v = hvl::New(nullptr, nullptr, hvl::Value(vec), 1);
    const Value v3v = Copy(v3), vv = Copy(v), getX = Num(Program_Id("hvl_Script_get_x"));
    const Value vecMethod = Invoke("method", {Value(), Num(vec)}).value;
    // Named after a script on purpose. An instance is matched by its object's name, so
    // is_instanceof with get_x must be true although that function is no constructor.
    CInstance* inst = NewInstance(5, "hvl_Script_get_x");

    struct Row {
        Value value;
        Value ctor;
        bool want;
    };
    // Vec3 inherits from Vec, so the test holds upwards but not downwards. The constructor may be
    // given as an id or as a method. Ids that name no function, and a value that is no object,
    // give false rather than an error.
    const std::vector<Row> rows = {
        {v3v, Num(vec3), true},  {v3v, Num(vec), true},   {vv, Num(vec3), false}, {vv, vecMethod, true},
        {vv, getX, false},       {vv, Num(-1), false},    {vv, Num(1 << 24), false},
        {Obj(inst), getX, true}, {Obj(inst), Num(vec), false}, {Num(1), Num(vec), false},
    };
    for (const Row& r : rows) {
        const Got g = Invoke("is_instanceof", {r.value, r.ctor});
        ASSERT_EQ(g.error, "");
        EXPECT_EQ(g.Num() != 0, r.want) << Show(r.ctor.get());
    }
    EXPECT_EQ(Show(Invoke("instanceof", {v3v}).value.get()), "\"Vec3\"");
    EXPECT_EQ(Show(Invoke("instanceof", {vv}).value.get()), "\"Vec\"");
}

TEST_F(TypeBuiltins, ConversionsAndTheirErrors)
{
    struct Row {
        const char* name;
        Value arg;
        std::string want; // shown result, or the error text
    };
    Value marked = Num(2.5);
    // Sets the top bit beside the number's kind; the conversion must ignore it and still read 2.5.
    marked.get()->kind |= 0x80000000u;
    const std::vector<Row> rows = {
        {"real", Str("12.5"), "12.5"},
        {"real", marked, "2.5"},
        {"real", Bool(true), "1"},
        {"real", Str("abc"), "unable to convert string \"abc\" to number"},
        {"real", Kind(RV_UNSET), "REAL argument is unset"},
        {"bool", Num(0.6), "true"},
        {"bool", Str("false"), "false"},
        {"bool", Str("maybe"), "unable to convert string \"maybe\" to bool"},
        {"bool", Kind(RV_UNSET), "bool argument is unset"},
        {"int64", Str("x"), "unable to convert string \"x\" to int64"},
        {"ptr", Value(), "PTR argument is undefined"},
    };
    // One column serves both outcomes: the error text is compared if there is one, otherwise the
    // shown result. Later tables use the same scheme.
    for (const Row& r : rows) {
        const Got g = Invoke(r.name, {r.arg});
        EXPECT_EQ(g.error.empty() ? Show(g.value.get()) : g.error, r.want) << r.name;
    }
    // This is 2^53 + 1, which a double cannot hold. Reading the text through a double would give
    // 9007199254740992, so the string must be parsed as an integer.
    const Got big = Invoke("int64", {Str("9007199254740993")});
    EXPECT_EQ(big.Kind(), RV_INT64);
    EXPECT_EQ(big.value.get()->v64, 9007199254740993LL);
    const Got p = Invoke("ptr", {Num(4096)});
    EXPECT_EQ(p.Kind(), RV_PTR);
    EXPECT_EQ(p.value.get()->v64, 4096);
    // The address came from a plain number and not from an allocation, so the pointer must not be
    // marked as owned.
    EXPECT_EQ(p.value.get()->flags & RV_FLAG_OWNED, 0u);
}

TEST_F(TypeBuiltins, CharacterConversions)
{
    struct Row {
        const char* name;
        Value arg;
        std::string want;
    };
    // chr writes UTF-8: 0xE9 takes two bytes, 0x20AC three and 0x1F600 four. For -1 the low 21
    // bits remain, 0x1FFFFF, which encode as F7 BF BF BF. ansi_char keeps the low byte, so 0x141
    // becomes 0x41, "A". Zero gives an empty string in both. ord decodes one whole character, so
    // the bytes E2 82 AC give 8364 and the "!" after them is ignored.
    const std::vector<Row> rows = {
        {"chr", Num(65), "\"A\""},
        {"chr", Num(0x20AC), "\"\xE2\x82\xAC\""},
        {"chr", Num(0xE9), "\"\xC3\xA9\""},
        {"chr", Num(0x1F600), "\"\xF0\x9F\x98\x80\""},
        {"chr", Num(0), "\"\""},
        {"chr", Num(-1), "\"\xF7\xBF\xBF\xBF\""}, // masked, not refused
        {"ansi_char", Num(0x141), "\"A\""},
        {"ansi_char", Num(0), "\"\""},
        {"ord", Str(""), "0"},
        {"ord", Str("\xE2\x82\xAC!"), "8364"},
        {"ord", Str("A"), "65"},
        {"chr", Str("x"), "chr argument 1 incorrect type (string) expecting a Number (VVGI32)"},
    };
    for (const Row& r : rows) {
        const Got g = Invoke(r.name, {r.arg});
        EXPECT_EQ(g.error.empty() ? Show(g.value.get()) : g.error, r.want) << r.name << " " << Show(r.arg.get());
    }
}

TEST_F(TypeBuiltins, HandleParseFollowsTheTargetsExistence)
{
    testsupport::RegisterOnce("ds_map_create", &Function_Data_Structures_Init);
    const Got map = Invoke("ds_map_create", {});
    ASSERT_EQ(map.Kind(), RV_REF);
    // Builds the text from the map's actual index, as earlier tests may have left other maps
    // behind.
    const std::string text = "ref ds_map " + std::to_string(RValue_RefIndex(map.value.get()));

    Got parsed = Invoke("handle_parse", {Str(text.c_str())});
    ASSERT_EQ(parsed.Kind(), RV_REF);
    EXPECT_EQ(parsed.value.get()->v64, map.value.get()->v64);
    Invoke("ds_map_destroy", {map.value});
    // The same text that parsed a moment ago now gives undefined, because the map it names has
    // been destroyed.
    EXPECT_EQ(Invoke("handle_parse", {Str(text.c_str())}).Kind(), RV_UNDEFINED);

    // In turn: no index, no "ref" word, the wrong letter case and a negative index. All four give
    // undefined and no handle.
    for (const char* bad : {"ref ds_map", "ds_map 0", "REF ds_map 0", "ref ds_map -1"})
        EXPECT_EQ(Invoke("handle_parse", {Str(bad)}).Kind(), RV_UNDEFINED) << bad;

    // Runtime tables answer from their owners (instances from the world, the
    // others through their services); tags outside the checked groups are valid.
    FileService files = FileService_Defaults();
    // Each service starts from its defaults and has single functions replaced, so the limits are
    // known: two buffers allow the indexes 0 and 1, and three vertex buffers allow 0 to 2.
    files.bufferCount = [] { return int32_t{2}; };
    FileService_ReplaceForTest(files);
    GraphicsService graphics = GraphicsService_Defaults();
    graphics.vertexBufferCount = [] { return int32_t{3}; };
    graphics.vertexFormatIdGiven = [](int32_t id) { return id == 0x1000000; };
    GraphicsService_ReplaceForTest(graphics);
    RunnerService runner = RunnerService_Defaults();
    runner.timeSourceExists = [](int32_t id) { return id == 7; };
    RunnerService_ReplaceForTest(runner);
    // Read at run time because earlier tests may have used up ids. The last id below it must
    // parse, and the next one, not yet given out, must not.
    const int32_t nextInstance = Instance_NextId();
    const struct {
        std::string text;
        bool parses;
    } cases[] = {
        {"ref buffer 1", true},
        {"ref buffer 2 trailing", false},
        {"ref vertex_buffer 2", true},
        {"ref vertex_buffer 3", false},
        {"ref vertex_format 16777216", true},
        {"ref vertex_format 0", false},
        {"ref time_source 7", true},
        {"ref time_source 6", false},
        {"ref instance " + std::to_string(nextInstance - 1), true},
        {"ref instance " + std::to_string(nextInstance), false},
        {"ref surface 0", false},
        {"ref layer 77", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Invoke("handle_parse", {Str(c.text.c_str())}).Kind(), c.parses ? RV_REF : RV_UNDEFINED) << c.text;
    // Puts the services back for later tests. The checks between replacing and resetting are
    // EXPECTs, which do not leave the test early, so these lines are reached even after a failure.
    FileService_Reset();
    GraphicsService_Reset();
    RunnerService_Reset();
    EXPECT_FALSE(RefKind_IsValidIndex(0x8000001, 0));
    EXPECT_TRUE(RefKind_IsValidIndex(-1, 5));
}

TEST_F(TypeBuiltins, MethodMakesCachedUnboundAndFreshBoundMethods)
{
    const int32_t getX = Program_Id("hvl_Script_get_x");
    const Got a = Invoke("method", {Value(), Num(getX)});
    const Got b = Invoke("method", {Value(), Num(getX)});
    ASSERT_EQ(a.Kind(), RV_OBJECT);
    // Without a self there is nothing to tell two methods of one function apart, so the same
    // object is returned. Bound methods below differ, since each carries its own self.
    EXPECT_EQ(a.Obj(), b.Obj());
    EXPECT_STREQ(a.Obj()->ClassName(), "method");
    EXPECT_EQ(a.Obj()->prototype, Method_GetPrototype());

    VVObjectBase* s = NewStruct();
    const Value sv = Obj(s);
    const Value seven = Num(7);
    s->AddRValue("x", seven.get());
    const Got bound1 = Invoke("method", {sv, Num(getX)});
    const Got bound2 = Invoke("method", {sv, Num(getX)});
    ASSERT_EQ(bound1.Kind(), RV_OBJECT);
    EXPECT_NE(bound1.Obj(), bound2.Obj());
    EXPECT_EQ(Show(Invoke("method_call", {bound1.value}).value.get()), "7");
    // Rebinding an existing script method.
    VVObjectBase* t = NewStruct();
    const Value nine = Num(9);
    t->AddRValue("x", nine.get());
    // Binding an already bound method replaces its self: the result is 9 from t, not the 7 that
    // bound1 reads from s.
    EXPECT_EQ(Show(Invoke("method_call", {Invoke("method", {Obj(t), bound1.value}).value}).value.get()), "9");

    // Builtins give function objects; a native method without a script record comes back unchanged.
    int absId = -1;
    ASSERT_TRUE(Code_FunctionIdByName("abs", &absId));
    const Got fn = Invoke("method", {Value(), Num(absId)});
    ASSERT_EQ(fn.Kind(), RV_OBJECT);
    EXPECT_EQ(fn.Obj(), Invoke("method", {Value(), Num(absId)}).Obj());
    // Its "length" is the registered argument count: 1 for abs, -1 for a
    // builtin of any count, bound or not.
    const RValue* length = fn.Obj()->FindMemberByName("length");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(RValue_AsReal(length), 1);
    int maxId = -1;
    ASSERT_TRUE(Code_FunctionIdByName("max", &maxId));
    const Got boundMax = Invoke("method", {sv, Num(maxId)});
    ASSERT_EQ(boundMax.Kind(), RV_OBJECT);
    length = boundMax.Obj()->FindMemberByName("length");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(RValue_AsReal(length), -1);
    EXPECT_EQ(Invoke("method_get_self", {boundMax.value}).Obj(), s);
    // max accepts any number of arguments, so both array elements reach it and the larger comes
    // back. Binding a self to a builtin does not disturb its arguments.
    EXPECT_EQ(Show(Invoke("method_call", {boundMax.value, Arr({Num(2), Num(7)})}).value.get()), "7");
    const Value native = Method(Nop);
    EXPECT_EQ(Invoke("method", {sv, native}).Obj(), native.get()->obj);

    struct Row {
        Value self;
        Value fn;
        std::string want; // shown result or error
    };
    // A function that cannot be resolved gives undefined quietly, and so does a struct that is no
    // method. A self that names no instance is an error instead. Both come from the same call, so
    // callers must expect either.
    const std::vector<Row> rows = {
        {Value(), Num(-1), "undefined"},
        {Value(), Num(FUNCTION_ID_SCRIPT_BASE + 999), "undefined"}, // no record: undefined, not a null object
        {Value(), Num(1 << 24), "undefined"},
        {Value(), Obj(s), "undefined"},
        {Num(123), Num(getX), "Unable to find instance for id 123"},
        {Num(-16), Num(getX), "method"},
    };
    for (const Row& r : rows) {
        const Got g = Invoke("method", {r.self, r.fn});
        EXPECT_EQ(g.error.empty() ? Show(g.value.get()) : g.error, r.want) << Show(r.fn.get());
    }
}

TEST_F(TypeBuiltins, MethodIndexAndSelf)
{
    const int32_t getX = Program_Id("hvl_Script_get_x");
    VVObjectBase* s = NewStruct();
    CInstance* inst = NewInstance(6, "obj_self");
    const Got unbound = Invoke("method", {Value(), Num(getX)});
    const Got onStruct = Invoke("method", {Obj(s), Num(getX)});
    const Got onInstance = Invoke("method", {Obj(inst), Num(getX)});

    const Got index = Invoke("method_get_index", {onStruct.value});
    ASSERT_EQ(index.Kind(), RV_REF);
    // The index comes back as a script reference that holds the full function id, not the position
    // in the script table. It can therefore be passed on as a callback unchanged.
    EXPECT_EQ(RValue_RefTag(index.value.get()), REFKIND_SCRIPT);
    EXPECT_EQ(RValue_RefIndex(index.value.get()), getX);
    int absId = -1;
    ASSERT_TRUE(Code_FunctionIdByName("abs", &absId));
    EXPECT_EQ(RValue_RefIndex(Invoke("method_get_index", {Invoke("method", {Value(), Num(absId)}).value}).value.get()),
              absId);
    EXPECT_EQ(Invoke("method_get_index", {Num(getX)}).Kind(), RV_UNDEFINED);
    EXPECT_EQ(Method_GetFunctionIndex(Method(Nop).get()->obj), -1);

    EXPECT_EQ(Invoke("method_get_self", {unbound.value}).Kind(), RV_UNDEFINED);
    EXPECT_EQ(Invoke("method_get_self", {onStruct.value}).Obj(), s);
    const Got instSelf = Invoke("method_get_self", {onInstance.value});
    // A bound instance is returned as a reference with its id, whereas a bound struct is returned
    // as the object itself. Code that reads the result has to handle both kinds.
    ASSERT_EQ(instSelf.Kind(), RV_REF);
    EXPECT_EQ(RValue_RefTag(instSelf.value.get()), REFKIND_INSTANCE);
    EXPECT_EQ(RValue_RefIndex(instSelf.value.get()), inst->id);
    EXPECT_EQ(Invoke("method_get_self", {Obj(s)}).Kind(), RV_UNDEFINED);
}

TEST_F(TypeBuiltins, MethodCallPassesTheChosenRange)
{
    const Value digits = Invoke("method", {Value(), Num(Program_Id("hvl_Script_digits"))}).value;
    struct Row {
        std::vector<Value> rest; // after the method
        std::string want;
    };
    const Value a = Arr({Num(1), Num(2), Num(3)});
    // After the array come a start and a count. A negative start counts from the end, so -1 passes
    // just the 3. A negative count walks backward: start 2 with count -2 passes 3, then 2, giving
    // "32". From start 0 with count -5 only the first element exists, giving "1". Without an
    // array, or with a start past the end, digits receives nothing and returns 0.
    const std::vector<Row> rows = {
        {{}, "0"},
        {{a}, "123"},
        {{a, Num(-1)}, "3"},
        {{a, Num(2), Num(-2)}, "32"},
        {{a, Num(1), Num(1)}, "2"},
        {{a, Num(0), Num(-5)}, "1"},
        {{a, Num(-10)}, "123"},          // before the start: clamped to the array
        {{a, Num(5), Num(-2)}, "3"},      // backward from past the end: only elements inside
        {{a, Num(7)}, "0"},
        {{Arr({})}, "0"},
        {{Num(3)}, "method_call : argument 1 must be an array"},
    };
    for (const Row& r : rows) {
        // The method goes first, since method_call takes it as argument 0; that is why the array
        // is reported as argument 1 in the error text.
        std::vector<Value> args{digits};
        args.insert(args.end(), r.rest.begin(), r.rest.end());
        const Got g = Invoke("method_call", args);
        EXPECT_EQ(g.error.empty() ? Show(g.value.get()) : g.error, r.want) << r.rest.size();
    }
    EXPECT_EQ(Invoke("method_call", {}).error, "method_call : wrong number of arguments");
    // A script id is callable too.
    EXPECT_EQ(Show(Invoke("method_call", {Num(Program_Id("hvl_Script_digits")), a}).value.get()), "123");
}

// A function id where a callable is expected (a callback argument, the
// unhandled-exception handler) becomes the method `method` gives for it with
// no bound self: the same object, named and classed as `method` makes it.
TEST_F(TypeBuiltins, FunctionIdsBecomeTheMethodsOfMethod)
{
    const int32_t getX = Program_Id("hvl_Script_get_x");
    int absId = -1;
    ASSERT_TRUE(Code_FunctionIdByName("abs", &absId));
    // One script id and one builtin id, as the two kinds of function get their methods by
    // different means.
    for (const int32_t id : {getX, absId}) {
        const Got made = Invoke("method", {Value(), Num(id)});
        ASSERT_EQ(made.Kind(), RV_OBJECT) << id;
        const Value arg = Num(id);
        const RValue* callable = Arg_GetCallable(arg.get(), 0);
        ASSERT_NE(callable, nullptr) << id;
        // Compares object addresses and not names, so it proves that both ways share the one
        // cached method.
        EXPECT_EQ(callable->obj, made.Obj()) << id;
        Value direct;
        ASSERT_TRUE(ScriptObject_MakeFunctionMethod(direct.get(), id));
        EXPECT_EQ(direct.get()->obj, made.Obj()) << id;
    }
    Value none;
    // For an id without a function the call reports false, so a caller has to check the result
    // before using the value.
    EXPECT_FALSE(ScriptObject_MakeFunctionMethod(none.get(), FUNCTION_ID_SCRIPT_BASE + 999));
    EXPECT_FALSE(ScriptObject_MakeFunctionMethod(none.get(), -1));
}

TEST_F(TypeBuiltins, ScriptReferencesAndIdsNameTheSameCallback)
{
    // A script reference holds the function id itself, as a number does.
    const Value a = Arr({Num(4), Num(5)});
    const int32_t id = Program_Id("hvl_Script_digits");
    // array_map passes the element and then its index, so digits sees (4, 0) and (5, 1), which
    // gives 40 and 51.
    EXPECT_EQ(Show(Invoke("array_map", {a, Num(id)}).value.get()), "[40, 51]");
    EXPECT_EQ(Show(Invoke("array_map", {a, Ref(REFKIND_SCRIPT, id)}).value.get()), "[40, 51]");
}

TEST_F(TypeBuiltins, WeakReferencesBeforeAndAfterCollection)
{
    VVObjectBase* target = NewStruct();
    const Value tv = Obj(target);
    // Puts the struct into the global struct, which is what keeps it reachable. The value tv does
    // not: it is still in scope when the collection below takes the target.
    Keep("test_target", tv);
    const Got w = Invoke("weak_ref_create", {tv});
    ASSERT_EQ(w.Kind(), RV_OBJECT);
    // The weak reference is an object too and needs a holder of its own, or the first collection
    // could take it along.
    Keep("test_weak", w.value);
    CInstance* inst = NewInstance(8, "obj_weak");
    const Got wi = Invoke("weak_ref_create", {Num(inst->id)});
    ASSERT_EQ(wi.Kind(), RV_OBJECT);

    EXPECT_EQ(Show(Invoke("weak_ref_alive", {w.value}).value.get()), "true");
    EXPECT_EQ(Show(Invoke("weak_ref_any_alive", {Arr({w.value, wi.value})}).value.get()), "true");
    GC_CollectAll();
    EXPECT_EQ(Show(Invoke("weak_ref_alive", {w.value}).value.get()), "true") << "still held by the global struct";

    Drop("test_target");
    GC_CollectAll();
    EXPECT_EQ(Show(Invoke("weak_ref_alive", {w.value}).value.get()), "false");

    Value dead = w.value;
    // The global struct is reachable for as long as the collector runs, so a weak reference to it
    // can stand for a live one.
    Value alive = Invoke("weak_ref_create", {Obj(GC_GlobalObject())}).value;
    struct Row {
        std::vector<Value> args;
        std::string want;
    };
    // The optional arguments are a start and a count. Start 0 with count 1 sees the dead reference
    // alone and gives false; start 1 reaches the live one. Start -1 does not count from the end as
    // in method_call: with count 2 it stops after element 0, so the result is false. An empty
    // range, or an element that is no weak reference, gives undefined even when a live one comes
    // first.
    const std::vector<Row> rows = {
        {{Arr({dead})}, "false"},
        {{Arr({dead, alive})}, "true"},
        {{Arr({dead, Num(5)})}, "undefined"},
        {{Arr({alive, Num(5)})}, "undefined"},
        {{Arr({})}, "undefined"},
        {{Arr({dead, alive}), Num(0), Num(1)}, "false"},
        {{Arr({dead, alive}), Num(1)}, "true"},
        {{Arr({dead, alive}), Num(-1), Num(2)}, "false"},
        {{Arr({dead, alive}), Num(2)}, "undefined"},
        {{Arr({dead, alive}), Num(0), Num(0)}, "undefined"},
        {{Num(1)}, "first argument to weak_ref_any_alive is not an array"},
        {{}, "incorrect number of arguments to weak_ref_any_alive"},
    };
    for (const Row& r : rows) {
        const Got g = Invoke("weak_ref_any_alive", r.args);
        EXPECT_EQ(g.error.empty() ? Show(g.value.get()) : g.error, r.want);
    }
    EXPECT_EQ(Invoke("weak_ref_alive", {Num(1)}).Kind(), RV_UNDEFINED);
    EXPECT_EQ(Invoke("weak_ref_alive", {}).error, "incorrect number of arguments to weak_ref_alive");
    EXPECT_EQ(Invoke("weak_ref_create", {}).error, "incorrect number of arguments to weak_ref_create");
    EXPECT_EQ(Invoke("weak_ref_create", {Num(999999)}).error, "invalid argument passed to weak_ref_create");
    // Removes the last holder this test left in the global struct, so that later collections can
    // free the weak reference.
    Drop("test_weak");
}

} // namespace

// Variable, struct and static builtins by name: members by name and by slot
// id on structs and instances, globals, struct_foreach, statics with
// constructors and variable_clone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/type.h"
#include "core/builtin_variable.h"
#include "core/compiled.h"
#include "core/property.h"
#include "world/instance.h"
#include "core/variable.h"
#include "type_test_support.h"

namespace {

using namespace typetest;

// The inherited fixture loads the compiled program and turns store checking on before each test.
// At the end it unloads the program first and then expects zero collector faults, so a bad store
// inside a test body is reported from TearDown and not at the line that made it.
class VariableBuiltins : public ProgramTest {};

// An error text wins over the result value, so one expected string can stand for either outcome.
// Show quotes string results, which keeps a returned "undefined" apart from the undefined value.
std::string Shown(const Got& g) { return g.error.empty() ? Show(g.value.get()) : g.error; }

// A builtin variable for the name rules (registered once; reads 42).
const char* ProbeVariable()
{
    // The static's initializer runs once per process, however many tests ask for the probe, and
    // the lookup before registering keeps an already known name from being registered twice.
    static const bool done = [] {
        if (Variable_BuiltIn_Find("test_probe") < 0)
            Variable_BuiltIn_Register("test_probe", [](CInstance*, int32_t, RValue* out) {
                RValue_InitReal(out, 42);
                return true;
            }, nullptr);
        return true;
    }();
    (void)done;
    return "test_probe";
}

// The rows run in order against one struct, and each relies on what earlier rows left in it.
// Moving, adding or dropping a row changes the counts and values that later rows expect.
TEST_F(VariableBuiltins, StructMembersByName)
{
    const Value s = Obj(NewStruct());
    struct Row {
        const char* name;
        std::vector<Value> args;
        std::string want;
    };
    // For "a", set stores 1, set_pre stores 5 and answers the new 5, and set_post stores 6 but
    // answers the old 5. On the missing "fresh", set_post has no old value and answers unset. That
    // makes three members: a, @b and fresh. Removing fresh leaves two, and removing it again is no
    // error. One leading @ is a legal name, two are refused. The id 123456 stands for an instance
    // that doesn't exist: reads and writes on it raise nothing, and its name count is -1.
    const std::vector<Row> rows = {
        {"variable_struct_names_count", {s}, "0"},
        {"variable_struct_set", {s, Str("a"), Num(1)}, "undefined"},
        {"struct_set", {s, Str("@b"), Str("x")}, "undefined"},
        {"variable_struct_get", {s, Str("a")}, "1"},
        {"struct_get", {s, Str("@b")}, "\"x\""},
        {"variable_struct_get", {s, Str("never_registered_name")}, "undefined"},
        {"variable_struct_exists", {s, Str("a")}, "true"},
        {"struct_exists", {s, Str("zz_missing")}, "false"},
        {"variable_struct_set_pre", {s, Str("a"), Num(5)}, "5"},
        {"variable_struct_set_post", {s, Str("a"), Num(6)}, "5"},
        {"variable_struct_get", {s, Str("a")}, "6"},
        {"variable_struct_set_post", {s, Str("fresh"), Num(1)}, "unset"},
        {"variable_struct_names_count", {s}, "3"},
        {"variable_struct_remove", {s, Str("fresh")}, "undefined"},
        {"struct_remove", {s, Str("fresh")}, "undefined"},
        {"struct_names_count", {s}, "2"},
        {"struct_exists", {s, Str("fresh")}, "false"},
        {"variable_struct_set", {s, Str("@@x"), Num(1)}, "illegal to use internal names (names that start with @@)"},
        {"variable_struct_set", {s, Str(""), Num(1)}, "variable_struct_set: illegal to use empty names"},
        {"variable_struct_set_pre", {s, Str(""), Num(1)}, "illegal to use empty names"},
        {"variable_struct_set_post", {s, Str(""), Num(1)}, "variable_struct_set: illegal to use empty names"},
        {"variable_instance_names_count", {Num(123456)}, "-1"},
        {"variable_instance_get", {Num(123456), Str("a")}, "undefined"},
        {"variable_instance_exists", {Num(123456), Str("a")}, "false"},
        {"variable_instance_set", {Num(123456), Str("a"), Num(1)}, "undefined"},
        {"variable_struct_get_names", {Num(123456)}, "[]"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Shown(Invoke(r.name, r.args)), r.want) << r.name;
    // Names come in member-map order; only the set is fixed.
    const Got names = Invoke("variable_struct_get_names", {s});
    ASSERT_EQ(names.Kind(), RV_ARRAY);
    const std::string shown = Show(names.value.get());
    // Both orders of the two remaining names are accepted. A third name, or a missing one, fails
    // either comparison.
    EXPECT_TRUE(shown == "[\"a\", \"@b\"]" || shown == "[\"@b\", \"a\"]") << shown;
}

// Two instances of one object are needed here: only b gets "hp", so a lookup by object index shows
// whether it looked at one instance or at all of them.
TEST_F(VariableBuiltins, MembersOfInstancesAndTheirObjects)
{
    ObjectInfo_Define(20, -1, "obj_probe");
    CInstance* a = Instance_Create(0, 0, 20);
    CInstance* b = Instance_Create(0, 0, 20);
    EXPECT_EQ(Shown(Invoke("variable_instance_set", {Num(b->id), Str("hp"), Num(3)})), "undefined");
    EXPECT_EQ(Shown(Invoke("variable_instance_get", {Num(b->id), Str("hp")})), "3");
    // By object index: gets use the first instance, exists tries them all.
    EXPECT_EQ(Shown(Invoke("variable_instance_get", {Num(20), Str("hp")})), "undefined");
    // The get by object index just answered undefined because the first instance lacks "hp", yet
    // exists is true because b has it.
    EXPECT_EQ(Shown(Invoke("variable_instance_exists", {Num(20), Str("hp")})), "true");
    // Marking is enough to take b out of the search. The instance a never had "hp", so the next
    // check by object index turns false.
    Instance_MarkForDeletion(b);
    EXPECT_EQ(Shown(Invoke("variable_instance_exists", {Num(20), Str("hp")})), "false");
    // Self as the calling instance.
    Invoke("variable_instance_set", {Num(-1), Str("mana"), Str("m")}, a);
    // The write went to -1 with a as the calling instance. Reading back through a's own object
    // value proves that it landed on a.
    EXPECT_EQ(Shown(Invoke("variable_instance_get", {Obj(a), Str("mana")})), "\"m\"");
    EXPECT_EQ(Shown(Invoke("variable_instance_get_names", {Num(-1)}, a)), "[\"mana\"]");
}

TEST_F(VariableBuiltins, GlobalsAndBuiltinVariableNames)
{
    const char* probe = ProbeVariable();
    // These two checks must come before the first set, since they describe a global that has never
    // been written.
    EXPECT_EQ(Shown(Invoke("variable_global_exists", {Str("test_score")})), "false");
    EXPECT_EQ(Shown(Invoke("variable_global_get", {Str("test_score")})), "undefined");
    Invoke("variable_global_set", {Str("test_score"), Num(10)});
    EXPECT_EQ(Shown(Invoke("variable_global_exists", {Str("test_score")})), "true");
    EXPECT_EQ(Shown(Invoke("variable_global_get", {Str("test_score")})), "10");
    // Code_Variable_Find looks the name up, so a valid id here shows that the set by name gave it
    // one. The assert stops the test before the id is used for the member lookup below, whose
    // result is dereferenced.
    const int32_t id = Code_Variable_Find("test_score");
    ASSERT_GE(id, VARIABLE_ID_BASE);
    EXPECT_EQ(GC_GlobalObject()->FindOwnMember(id)->flags, 7u) << "a new global is enumerable, configurable, writable";

    // The count is taken just before the write, so an unchanged count afterwards shows that
    // setting a builtin variable's name adds no member to the global struct.
    const int32_t before = GC_GlobalObject()->MemberCount();
    Invoke("variable_global_set", {Str(probe), Num(5)});
    EXPECT_EQ(GC_GlobalObject()->MemberCount(), before);
    // The read doesn't fall through to the probe's getter either: it answers undefined, not 42.
    EXPECT_EQ(Shown(Invoke("variable_global_get", {Str(probe)})), "undefined");
    Invoke("variable_global_set", {Str("test_score"), Value()});
}

TEST_F(VariableBuiltins, MembersBySlotId)
{
    const Value s = Obj(NewStruct());
    // The number returned for a name is the slot id that the from_hash builtins take. Asking again
    // for the same name has to give the same id, while a name starting with @@ gets -1.
    const Got hash = Invoke("variable_get_hash", {Str("test_speed")});
    ASSERT_EQ(hash.Kind(), RV_NUMBER);
    const Value id = Num(hash.Num());
    EXPECT_EQ(Shown(Invoke("variable_get_hash", {Str("@@Dispose@@")})), "-1");
    EXPECT_EQ(Invoke("variable_get_hash", {Str("test_speed")}).Num(), hash.Num());

    // The id lies well past the number of names known at this point: with 200 names it is
    // VARIABLE_ID_BASE + 1200. The gap keeps it nameless even if a few more names are registered
    // while the test runs, which the name listing below depends on.
    const Value unnamed = Num(VARIABLE_ID_BASE + Code_Variable_NameCount() + 1000);
    struct Row {
        const char* name;
        std::vector<Value> args;
        std::string want;
    };
    // Order matters, as all rows share one struct. After both stores the count is 2 while the name
    // list holds only test_speed. The refused writes to -2 and JS_SLOT_1 raise nothing and leave
    // the count at 2. Removing the unnamed member and then test_speed brings it to 0, with the
    // removal at -3 in between changing nothing.
    const std::vector<Row> rows = {
        {"struct_exists_from_hash", {s, id}, "false"},
        {"struct_set_from_hash", {s, id, Num(4)}, "undefined"},
        {"struct_get_from_hash", {s, id}, "4"},
        {"variable_struct_get", {s, Str("test_speed")}, "4"},
        {"struct_exists_from_hash", {s, id}, "true"},
        {"struct_exists_from_hash", {s, Num(-5)}, "false"},
        {"struct_get_from_hash", {s, Num(-1)}, "undefined"},
        // An id no name has yet is stored under all the same; its member has no name to list.
        {"struct_set_from_hash", {s, unnamed, Num(1)}, "undefined"},
        {"struct_get_from_hash", {s, unnamed}, "1"},
        {"struct_exists_from_hash", {s, unnamed}, "true"},
        {"struct_names_count", {s}, "2"},
        {"struct_get_names", {s}, "[\"test_speed\"]"},
        // Negative ids and the runtime's hidden slots name no member.
        {"struct_set_from_hash", {s, Num(-2), Num(1)}, "undefined"},
        {"struct_set_from_hash", {s, Num(JS_SLOT_1), Num(1)}, "undefined"},
        {"struct_get_from_hash", {s, Num(JS_SLOT_1)}, "undefined"},
        {"struct_exists_from_hash", {s, Num(JS_SLOT_1)}, "false"},
        {"struct_names_count", {s}, "2"},
        {"struct_remove_from_hash", {s, unnamed}, "undefined"},
        {"struct_remove_from_hash", {s, Num(-3)}, "undefined"},
        {"struct_remove_from_hash", {s, id}, "undefined"},
        {"struct_names_count", {s}, "0"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Shown(Invoke(r.name, r.args)), r.want) << r.name;
}

// Every second member is removed, so the survivors are interleaved with the removed ones. A
// removal that disturbed the lookup of its neighbours would show up as a surviving name that reads
// undefined.
TEST_F(VariableBuiltins, RemovalKeepsTheOtherMembersReachable)
{
    VVObjectBase* o = NewStruct();
    const Value s = Obj(o);
    const int n = 40;
    for (int i = 0; i < n; ++i) {
        const std::string name = "m" + std::to_string(i);
        Invoke("struct_set", {s, Str(name.c_str()), Num(i)});
    }
    for (int i = 0; i < n; i += 2) {
        const std::string name = "m" + std::to_string(i);
        Invoke("struct_remove", {s, Str(name.c_str())});
    }
    // Of 40 members the 20 even ones are gone. The count alone wouldn't prove that the right ones
    // went, so the loop below reads every name.
    EXPECT_EQ(o->MemberCount(), n / 2);
    for (int i = 0; i < n; ++i) {
        const std::string name = "m" + std::to_string(i);
        // Odd members still hold their own index and even ones are missing: m7 reads "7" and m8
        // reads "undefined".
        EXPECT_EQ(Shown(Invoke("struct_get", {s, Str(name.c_str())})), i % 2 ? std::to_string(i) : "undefined");
    }
}

// Records the pairs struct_foreach passes; removes "b" when it sees "a".
std::string g_seen;
// Borrowed pointer to the value that the running foreach test holds. Visit dereferences it on
// seeing "a", so it must be set before the iteration starts and stay valid until it ends.
RValue* g_foreachStruct = nullptr;
// Each call appends one pair, such as a=1; or c="z"; with the string value quoted by Show. The
// removal changes the struct while struct_foreach is still walking it.
void Visit(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ASSERT_EQ(argc, 2);
    g_seen += std::string(RValue_GetText(&args[0])) + "=" + Show(&args[1]) + ";";
    if (std::string(RValue_GetText(&args[0])) == "a") {
        // The copy takes its own reference, so the struct is held by this callback too for the
        // length of the nested call.
        Value sv = Copy(*g_foreachStruct);
        Invoke("struct_remove", {sv, Str("b")});
    }
}

// The first pass runs without a "b", so the callback's removal finds nothing and both members must
// be seen exactly once. The second pass adds "b" to test removal in the middle of the walk.
TEST_F(VariableBuiltins, StructForeachVisitsEachMember)
{
    const Value s = Obj(NewStruct());
    Invoke("struct_set", {s, Str("a"), Num(1)});
    Invoke("struct_set", {s, Str("c"), Str("z")});
    Value fn;
    VM_MakeNativeMethod(fn.get(), Visit, "visit");
    g_seen.clear();
    g_foreachStruct = const_cast<RValue*>(s.get());
    EXPECT_EQ(Invoke("struct_foreach", {s, fn}).error, "");
    EXPECT_TRUE(g_seen == "a=1;c=\"z\";" || g_seen == "c=\"z\";a=1;") << g_seen;

    Invoke("struct_set", {s, Str("b"), Num(2)});
    g_seen.clear();
    Invoke("struct_foreach", {s, fn});
    // Whether "b" is visited depends on the member order: it appears only if it comes before "a".
    // So the checks look for the two members that stay, not for an exact string.
    EXPECT_NE(g_seen.find("a=1"), std::string::npos);
    EXPECT_NE(g_seen.find("c=\"z\""), std::string::npos);
    // This holds in either order, because "a" is always visited and its visit removes "b".
    EXPECT_EQ(Shown(Invoke("struct_exists", {s, Str("b")})), "false");

    EXPECT_EQ(Invoke("struct_foreach", {Num(1), fn}).error, "struct_foreach :: argument 0 should be of type struct");
    EXPECT_EQ(Invoke("struct_foreach", {s, Str("x")}).error, "struct_foreach :: argument 1 is neither a method or a function");
    g_foreachStruct = nullptr;
}

TEST_F(VariableBuiltins, StaticsOfConstructorsAndStructs)
{
    const int32_t vec = Program_Id("hvl_Script_Vec");
    // Runs the Vec constructor with x = 4. The struct it returns serves below to compare its
    // static with the one found through the script id.
    hvl::Value made = hvl::New(nullptr, nullptr, hvl::Value(vec), 4);
    const Value v = Copy(made);
    const Got byId = Invoke("static_get", {Num(vec)});
    ASSERT_EQ(byId.Kind(), RV_OBJECT);
    EXPECT_EQ(Invoke("static_get", {v}).Obj(), byId.Obj()) << "a constructed struct's static is its prototype";
    // The method is made with an undefined self, so the static found through it can come only from
    // the function.
    const Value m = Invoke("method", {Value(), Num(vec)}).value;
    EXPECT_EQ(Invoke("static_get", {m}).Obj(), byId.Obj()) << "a method's static struct is its function's";
    int absId = -1;
    ASSERT_TRUE(Code_FunctionIdByName("abs", &absId));
    EXPECT_EQ(Invoke("static_get", {Num(absId)}).Kind(), RV_UNDEFINED) << "builtins have no statics";

    // static_set: the struct's prototype becomes the static; members of the static are found.
    const Value a = Obj(NewStruct()), b = Obj(NewStruct());
    // The member is set on b alone. After static_set(a, b) it is found on a through the prototype,
    // without having been copied into a.
    Invoke("struct_set", {b, Str("shared"), Num(1)});
    EXPECT_EQ(Shown(Invoke("static_set", {a, b})), "undefined");
    EXPECT_EQ(Shown(Invoke("struct_exists", {a, Str("shared")})), "true");
    EXPECT_EQ(Shown(Invoke("struct_get", {a, Str("shared")})), "1");
    EXPECT_EQ(Invoke("static_get", {a}).Obj(), b.get()->obj);
    // The static of a is already b, so making a the static of b would close the loop a, b, a, and
    // a member lookup along it would have no end. The next line is the shortest such loop, a
    // struct as its own static.
    EXPECT_EQ(Invoke("static_set", {b, a}).error, "static_set :: infinite loop detected, unable to set");
    EXPECT_EQ(Invoke("static_set", {a, a}).error, "static_set :: infinite loop detected, unable to set");
    EXPECT_EQ(Invoke("static_set", {Num(1), a}).error,
              "static_set argument 1 incorrect type (number) needs to be a struct");
    // The constructor's instances share the static.
    EXPECT_EQ(Invoke("static_set", {a, byId.value}).error, "");
    // A static can be replaced: a had b before, and now answers the same static struct as the
    // constructor itself.
    EXPECT_EQ(Invoke("static_get", {a}).Obj(), byId.Obj());
}

// A chain of structs, each holding the next under "next", `levels` long.
Value Chain(int levels)
{
    Value head = Obj(NewStruct());
    // A second reference to the same struct. It moves down the chain while head keeps the start,
    // and with it every linked struct, alive.
    Value cur = head;
    // Starts at 1 because the head is already one level: Chain(3) adds two structs. The last one
    // has no "next", which is where a walk ends.
    for (int i = 1; i < levels; ++i) {
        Value next = Obj(NewStruct());
        Invoke("struct_set", {cur, Str("next"), next});
        cur = next;
    }
    return head;
}

// Levels of `copy` not shared with `source` along "next".
int CopiedLevels(const Value& source, const Value& copy)
{
    int n = 0;
    Value s = source, c = copy;
    // The walk ends where the copy holds the very object the source holds, or where "next" is no
    // longer a struct. For a 200-level chain cloned to depth 3, the third copy's "next" is the
    // source's own fourth struct, so the answer is 3. A chain copied to its end gives its full
    // length.
    while (RValue_Kind(c.get()) == RV_OBJECT && c.get()->obj != s.get()->obj) {
        ++n;
        s = Invoke("struct_get", {s, Str("next")}).value;
        c = Invoke("struct_get", {c, Str("next")}).value;
    }
    return n;
}

TEST_F(VariableBuiltins, CloneCopiesCyclesAndStopsAtDepth)
{
    // An array that contains itself.
    Value self = Arr({Num(1), Num(0)});
    // Replaces the placeholder 0 at index 1 with the array itself, which closes the cycle.
    Array_SetElementInPlace(self.get(), self.get(), nullptr, 1);
    const Got copy = Invoke("variable_clone", {self});
    ASSERT_EQ(copy.Kind(), RV_ARRAY);
    EXPECT_NE(copy.value.get()->arr, self.get()->arr);
    // The inner reference must lead to the copy. If it led to the source array, changes made
    // through the copy would reach the original.
    EXPECT_EQ(copy.value.get()->arr->items[1].arr, copy.value.get()->arr);
    EXPECT_EQ(copy.value.get()->arr->items[0].val, 1);

    // Depth 1: nested arrays stay shared.
    const Value inner = Arr({Num(2)});
    const Value outer = Arr({inner});
    const Got shallow = Invoke("variable_clone", {outer, Num(1)});
    EXPECT_NE(shallow.value.get()->arr, outer.get()->arr);
    EXPECT_EQ(shallow.value.get()->arr->items[0].arr, inner.get()->arr);
    EXPECT_EQ(Invoke("variable_clone", {outer, Num(0)}).value.get()->arr, outer.get()->arr);
    // Depth counts the value itself as level one: 0 returns the same outer array, 1 copies the
    // outer and shares the inner, and 2 copies both.
    EXPECT_EQ(Invoke("variable_clone", {outer, Num(2)}).value.get()->arr->items[0].arr == inner.get()->arr, false);

    // Default depth: 128 levels of a 200-level chain are copied.
    const Value chain = Chain(200);
    EXPECT_EQ(CopiedLevels(chain, Invoke("variable_clone", {chain}).value), 128);
    EXPECT_EQ(CopiedLevels(chain, Invoke("variable_clone", {chain, Num(3)}).value), 3);
    // A huge requested depth is bounded: the copy stops nesting instead of exhausting the stack.
    const Value longChain = Chain(1100);
    EXPECT_EQ(CopiedLevels(longChain, Invoke("variable_clone", {longChain, Num(1e9)}).value), 1024);

    // Plain values copy; unset and static structures refuse.
    EXPECT_EQ(Shown(Invoke("variable_clone", {Str("t")})), "\"t\"");
    // The kind is set by hand to make the unset marker, which the clone refuses with an error of
    // its own. The null object below is built in the same way.
    Value unset;
    unset.get()->kind = RV_UNSET;
    EXPECT_EQ(Invoke("variable_clone", {unset}).error, "variable_clone :: argument is unset");
    EXPECT_EQ(Invoke("variable_clone", {Obj(Method_GetPrototype())}).error,
              "variable_clone(): Unable to clone a static structure");
    Value nullObject;
    nullObject.get()->kind = RV_OBJECT;
    nullObject.get()->obj = nullptr;
    EXPECT_EQ(Invoke("variable_clone", {nullObject}).error,
              "variable_clone(): Trying to clone variable of object type but object pointer is null");
    ObjectInfo_Define(21, -1, "obj_clone");
    const Value inst = Obj(Instance_Create(0, 0, 21));
    EXPECT_EQ(Invoke("variable_clone", {inst}).Obj(), inst.get()->obj) << "instances are shared";
}

// get_x reads self.x, so the number that a method returns tells which struct it is bound to.
TEST_F(VariableBuiltins, CloneRebindsCopiedMethodsOnly)
{
    const int32_t getX = Program_Id("hvl_Script_get_x");
    VVObjectBase* o = NewStruct();
    const Value s = Obj(o);
    Invoke("struct_set", {s, Str("x"), Num(1)});
    const Value m = Invoke("method", {s, Num(getX)}).value;
    // The struct now holds a method whose self is that same struct, so the clone has to carry this
    // cycle over to the copy.
    Invoke("struct_set", {s, Str("getx"), m});

    const Got copy = Invoke("variable_clone", {s});
    ASSERT_EQ(copy.Kind(), RV_OBJECT);
    // Giving the copy a different x separates the two bindings: 2 means the method reads the copy,
    // 1 means it reads the source.
    Invoke("struct_set", {copy.value, Str("x"), Num(2)});
    const Value copiedMethod = Invoke("struct_get", {copy.value, Str("getx")}).value;
    EXPECT_NE(copiedMethod.get()->obj, m.get()->obj);
    EXPECT_EQ(Shown(Invoke("method_call", {copiedMethod})), "2") << "the copy's method is bound to the copy";
    EXPECT_EQ(Shown(Invoke("method_call", {m})), "1");
    EXPECT_EQ(Invoke("instanceof", {copy.value}).Text(), "struct");

    // Depth 1 shares the method: the source's method keeps its binding.
    const Got shallow = Invoke("variable_clone", {s, Num(1)});
    // Only the struct itself is copied at depth 1. Rebinding the shared method here would also
    // change it for the source, which the next line rules out.
    EXPECT_EQ(Invoke("struct_get", {shallow.value, Str("getx")}).Obj(), m.get()->obj);
    EXPECT_EQ(Invoke("method_get_self", {m}).Obj(), o);
}

// The kit's s[$ name] answers as variable_struct_get for every kind of
// member, target and name, errors included (its own path for a struct or
// instance and a string name, the builtin's for the rest).
TEST_F(VariableBuiltins, KitStructReadAnswersAsTheBuiltin)
{
    ObjectInfo_Define(21, -1, "obj_kit_probe");
    CInstance* inst = Instance_Create(0, 0, 21);
    const Value proto = Obj(NewStruct()), s = Obj(NewStruct()), missing = Value();
    // "shared" exists only on proto and is reached from s through its static, so a read on s
    // covers inherited members.
    Invoke("struct_set", {proto, Str("shared"), Num(1)});
    Invoke("static_set", {s, proto});
    Invoke("struct_set", {s, Str("own"), Str("text")});
    Invoke("struct_set", {s, Str("5"), Num(5)});
    Invoke("struct_set", {s, Str("cleared"), Value()});
    Invoke("variable_instance_set", {Num(inst->id), Str("hp"), Num(3)});
    // A member cell that holds nothing yet reads as missing.
    s.get()->obj->GetOrCreateSlot(Code_Variable_FindAlloc("kit_unset_member"));
    struct Row {
        Value target, name;
    };
    // The member rows cover own, inherited, empty, cleared, never registered and builtin variable
    // names. The others vary the name (empty, a number, undefined) and the target: an instance as
    // object or id, the number -4, a string, the prototype, which lacks "own", and a null object.
    // Num(5) is paired with a member named "5" so that a number used as a name is compared too.
    const std::vector<Row> rows = {
        {s, Str("own")},          {s, Str("shared")},          {s, Str("kit_unset_member")},
        {s, Str("cleared")},      {s, Str("never_named_xyz")}, {s, Str(ProbeVariable())},
        {s, Str("")},             {s, Num(5)},                 {s, missing},
        {Obj(inst), Str("hp")},   {Num(inst->id), Str("hp")},  {Num(-4), Str("hp")},
        {Str("no"), Str("own")},  {proto, Str("own")},         {Obj(nullptr), Str("own")},
    };
    for (const Row& r : rows) {
        // Holds either the shown value or the message of the thrown error, the same form that
        // Shown gives for the builtin. That makes a row where both sides fail comparable as well.
        std::string kit;
        try {
            hvl::Value v = hvl::StructGet(inst, inst, *r.target.get(), *r.name.get());
            kit = Show(&v);
        } catch (const VVHVLException& e) {
            kit = e.Message();
        }
        // No expected text is written down: the two paths only have to agree. Both calls get the
        // same instance as self and other.
        EXPECT_EQ(kit, Shown(Invoke("variable_struct_get", {r.target, r.name}, inst, inst)))
            << Show(r.target.get()) << "[$ " << Show(r.name.get()) << "]";
    }
}

// The direct forms take the member name as a plain C string and report errors by throwing, so the
// refusal is caught here and not read from a Got.
TEST_F(VariableBuiltins, DirectFormsFollowTheBuiltinRules)
{
    const Value s = Obj(NewStruct());
    Direct_variable_struct_set(nullptr, nullptr, s.get(), "d", Num(8).get());
    EXPECT_EQ(Shown(Invoke("struct_get", {s, Str("d")})), "8");
    Direct_variable_struct_remove(nullptr, nullptr, s.get(), "d");
    EXPECT_EQ(Shown(Invoke("struct_exists", {s, Str("d")})), "false");
    try {
        Direct_variable_struct_set(nullptr, nullptr, s.get(), "@@d", Num(8).get());
        // Reached only if the call above returns normally. Without it the test would pass when no
        // error is thrown.
        ADD_FAILURE() << "no error";
    } catch (const VVHVLException& e) {
        EXPECT_STREQ(e.Message(), "illegal to use internal names (names that start with @@)");
    }
}

} // namespace

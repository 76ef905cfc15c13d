// The kit's values: a const RValue& bound to a temporary keeps it alive, the
// small helpers (not, self as a value), and statics initialised once.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "compiled_fixture.h"
#include "core/array.h"
#include "core/builtin_variable.h"
#include "core/gc.h"
#include "core/object.h"
#include "core/script_call.h"
#include "support.h"

// function make_name(who) { return "player " + who; }   (a new string each call)
HVL_SCRIPT(make_name, who)
{
    return hvl::Return(result, hvl::Add(HVL_STR("player "), who));
}

// function counter() { static calls = 0; static made = []; calls += 1; return calls; }
int g_counterInits = 0;
HVL_SCRIPT(counter)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        ++g_counterInits;
        hvl::Set(st, HVL_VAR("calls"), hvl::Value(0));
    }
    hvl::Set(st, HVL_VAR("calls"), hvl::Add(hvl::Get(st, HVL_VAR("calls")), 1));
    return hvl::Return(result, hvl::Get(st, HVL_VAR("calls")));
}

// function flaky_static(fail) { static ready = (fail ? throw "no" : true); return ready; }
HVL_SCRIPT(flaky_static, fail)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        if (hvl::Truthy(fail)) hvl::Throw(HVL_STR("no"));
        hvl::Set(st, HVL_VAR("ready"), hvl::Bool(true));
    }
    return hvl::Return(result, hvl::Get(st, HVL_VAR("ready")));
}

// function is_not(v) { return !v; }   function me() { return self; }
HVL_SCRIPT(is_not, v)
{
    return hvl::Return(result, hvl::Bool(hvl::Not(v)));
}
HVL_SCRIPT(me)
{
    return hvl::Return(result, hvl::Self(self));
}

namespace {

// A Value is an RValue: nothing but a const reference binds to a temporary.
static_assert(std::is_base_of_v<RValue, hvl::Value>);
static_assert(!std::is_convertible_v<hvl::Value, RValue&>);

class CompiledValuesTest : public coretest::CompiledProgramTest {
protected:
    static CInstance* Global() { return reinterpret_cast<CInstance*>(GC_GlobalObject()); }
    // Allocations and releases of other strings, which would reuse a freed holder.
    static void Churn()
    {
        for (int i = 0; i < 64; ++i) {
            hvl::Value junk = hvl::String(std::string(24, char('a' + i % 26)).c_str());
            hvl::Value more = hvl::Add(junk, junk);
        }
    }
};

TEST_F(CompiledValuesTest, ConstReferencesToTemporariesKeepThemAlive)
{
    hvl::Value s = hvl::NewStruct();
    CInstance* self = hvl::AsInstance(s);
    hvl::Set(self, HVL_VAR("name"), hvl::String("from a member"));
    hvl::Value array;
    hvl::SetIndex(array, 0, hvl::String("from an element"));

    const RValue& made = hvl::String("player one");
    const RValue& read = hvl::Get(self, HVL_VAR("name"));
    const RValue& element = hvl::Index(array, 0);
    const RValue& called = hvl::Call(hvl_Script_make_name, Global(), Global(), hvl::String("two"));
    // The places they were read from let go of their strings.
    hvl::Set(self, HVL_VAR("name"), hvl::Value(0));
    hvl::SetIndex(array, 0, hvl::Value(0));
    Churn();
    EXPECT_STREQ(RValue_GetText(&made), "player one");
    EXPECT_STREQ(RValue_GetText(&read), "from a member");
    EXPECT_STREQ(RValue_GetText(&element), "from an element");
    EXPECT_STREQ(RValue_GetText(&called), "player two");
    // The reference holds its own count: one holder each.
    EXPECT_EQ(read.str->m_refCount, 1);
    EXPECT_EQ(element.str->m_refCount, 1);
}

// The operators and assignments keep every holder's count: a new result
// holds its own reference, a failing operator releases what it made (and
// only that), an assignment to itself changes nothing.
TEST_F(CompiledValuesTest, OperatorsAndAssignmentsKeepReferenceCounts)
{
    hvl::Value a = hvl::String("left");
    hvl::Value b = hvl::String("right");
    hvl::Value array;
    hvl::SetIndex(array, 0, hvl::Value(1));
    const auto counts = [&] { return std::vector<int32_t>{a.str->m_refCount, b.str->m_refCount, array.arr->refCount}; };
    const std::vector<int32_t> before = counts();
    {
        hvl::Value joined = hvl::Add(a, b);
        EXPECT_STREQ(RValue_GetText(&joined), "leftright");
        EXPECT_EQ(joined.str->m_refCount, 1);
    }
    // Each operator fails by reporting: string + number, string - string,
    // array * number, array / number, number - array.
    const std::function<hvl::Value()> failing[] = {
        [&] { return hvl::Add(a, 1); },      [&] { return hvl::Sub(a, b); },
        [&] { return hvl::Mul(array, 2); }, [&] { return hvl::Div(array, hvl::Value(2)); },
        [&] { return hvl::Sub(hvl::Value(1), array); }};
    for (const auto& f : failing) EXPECT_THROW(f(), VVHVLException);
    Churn();
    EXPECT_EQ(counts(), before);
    EXPECT_STREQ(RValue_GetText(&a), "left");

    // Assignments: to itself, between holders, and a number over a string.
    hvl::Value& alias = a;
    a = alias;
    hvl::Value c = b;
    c = a;
    EXPECT_EQ(a.str->m_refCount, 2);
    EXPECT_EQ(b.str->m_refCount, 1);
    c = hvl::Value(3);
    hvl::Value d = array;
    EXPECT_EQ(counts(), std::vector<int32_t>({1, 1, 2}));
    d = hvl::Undefined();
    EXPECT_EQ(counts(), before);
    EXPECT_STREQ(RValue_GetText(&a), "left");
}

TEST_F(CompiledValuesTest, NotAndSelfAsAValue)
{
    struct Case {
        hvl::Value v;
        bool negated;
    } cases[] = {{hvl::Value(0), true},    {hvl::Value(0.5), true},  {hvl::Value(0.6), false},
                 {hvl::Bool(true), false}, {hvl::Bool(false), true}, {hvl::Undefined(), true}};
    for (const Case& c : cases) {
        hvl::Value r = hvl::Call(hvl_Script_is_not, Global(), Global(), c.v);
        ASSERT_EQ(r.Kind(), RV_BOOL);
        EXPECT_EQ(hvl::Truthy(r), c.negated) << c.v.Kind() << " " << c.v.val;
    }
    hvl::Value s = hvl::NewStruct();
    hvl::Value r = hvl::Call(hvl_Script_me, hvl::AsInstance(s), Global());
    ASSERT_EQ(r.Kind(), RV_OBJECT);
    EXPECT_EQ(r.obj, s.obj);
    EXPECT_EQ(hvl::AsInstance(hvl::Value(3)), nullptr);
}

TEST_F(CompiledValuesTest, StaticsAreInitialisedOncePerStaticStruct)
{
    g_counterInits = 0;
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(hvl::Eq(hvl::Call(hvl_Script_counter, Global(), Global()), i));
    EXPECT_EQ(g_counterInits, 1);
    // The statics live in the function's static struct, with the ready mark.
    VVObjectBase* st = VM_GetFunctionStatics(HVL_SCRIPT_ID(counter));
    ASSERT_NE(st, nullptr);
    EXPECT_FALSE(hvl::StaticsNeedInit(reinterpret_cast<CInstance*>(st)));
    // A new run forgets its statics: the initialisation runs again.
    Fixture_Unload();
    ASSERT_TRUE(Fixture_Load());
    EXPECT_TRUE(hvl::Eq(hvl::Call(hvl_Script_counter, Global(), Global()), 1));
    EXPECT_EQ(g_counterInits, 2);

    // An initialisation that throws is not marked done: the next call runs it again.
    EXPECT_THROW(hvl::Call(hvl_Script_flaky_static, Global(), Global(), hvl::Bool(true)), VVHVLException);
    EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_flaky_static, Global(), Global(), hvl::Bool(false))));
    EXPECT_EQ(ScriptStackHead, nullptr);
}

// A builtin looked up by name at the call: found, it runs like any builtin;
// missing (a runtime without that feature), it is a catchable script error.
void T_Double(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, argc > 0 ? RValue_AsReal(&args[0]) * 2 : 0);
}

TEST_F(CompiledValuesTest, BuiltinsCalledByNameAreLookedUpAtTheCall)
{
    int id = -1;
    if (!Code_FunctionIdByName("t_named_double", &id)) Code_Function_Add("t_named_double", T_Double, 1);
    EXPECT_TRUE(hvl::Eq(hvl::CallBuiltinNamed(Global(), Global(), "t_named_double", 21), 42));
    try {
        hvl::CallBuiltinNamed(Global(), Global(), "t_not_in_this_runtime", 1);
        ADD_FAILURE() << "a missing builtin must raise";
    } catch (const VVHVLException& e) {
        EXPECT_NE(std::string(e.Message()).find("function t_not_in_this_runtime does not exist"), std::string::npos);
    }
    EXPECT_EQ(ScriptStackHead, nullptr);
}

// A builtin variable of the whole game reads the same from any self.
TEST_F(CompiledValuesTest, GameWideBuiltinVariablesReadFromStructsAndGlobalCode)
{
    // The loader resolves a builtin's name to its builtin id; here the table
    // is started and the one slot resolved as the loader would.
    Variable_BuiltIn_Begin();
    HVL_VAR("infinity").id = Variable_BuiltIn_Find("infinity");
    ASSERT_GE(HVL_VAR("infinity").id, Variable_BuiltIn_InstanceCount());
    const hvl::Value s = hvl::NewStruct();
    CInstance* const selves[] = {hvl::AsInstance(s), Global(), nullptr};
    for (CInstance* self : selves) {
        const hvl::Value v = hvl::Get(self, HVL_VAR("infinity"));
        ASSERT_EQ(v.Kind(), RV_NUMBER);
        EXPECT_TRUE(std::isinf(hvl::Num(v)));
    }
}

// An element of a builtin variable of the whole game (a view's visibility or
// camera) reads the same from any self, as the variable itself does.
bool T_ElementProbe(CInstance*, int32_t index, RValue* out)
{
    return Variable_OutNumber(out, 10.0 * index);
}
TEST_F(CompiledValuesTest, GameWideBuiltinArraysReadByElementFromStructsAndGlobalCode)
{
    Variable_BuiltIn_Begin();
    Variable_BuiltIn_Register("t_element_probe", T_ElementProbe, nullptr);
    HVL_VAR("t_element_probe").id = Variable_BuiltIn_Find("t_element_probe");
    ASSERT_GE(HVL_VAR("t_element_probe").id, Variable_BuiltIn_InstanceCount());
    const hvl::Value s = hvl::NewStruct();
    for (CInstance* self : {hvl::AsInstance(s), Global()})
        EXPECT_TRUE(hvl::Eq(hvl::GetElement(self, HVL_VAR("t_element_probe"), 3), 30));
}

} // namespace

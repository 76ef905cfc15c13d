// The kit's short forms: compound assignments that name their place once,
// numbers and bools where a value is expected, conversions, array and struct
// literals, functions written as expressions, and copy on write through members.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "compiled_fixture.h"
#include "core/array.h"
#include "core/gc.h"
#include "core/object.h"
#include "support.h"

// function make_counter() { return { n: 0, bump: function(by) { n += by; return n; } }; }
HVL_METHOD(make_counter, bump, by)
{
    hvl::AddTo(self, HVL_VAR("n"), by);
    return hvl::Return(result, hvl::Get(self, HVL_VAR("n")));
}
HVL_SCRIPT(make_counter)
{
    return hvl::Return(
        result, hvl::NewStruct(HVL_VAR("n"), 0, HVL_VAR("bump"), HVL_METHOD_VALUE(make_counter, bump)));
}

// function next_id() { static last = 0; last++; return last; }
HVL_SCRIPT(next_id)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("last"), 0);
    }
    hvl::Inc(st, HVL_VAR("last"));
    return hvl::Return(result, hvl::Get(st, HVL_VAR("last")));
}

// function answer(flag) { return flag ? true : 42; }
HVL_SCRIPT(answer, flag)
{
    if (hvl::Truthy(flag)) return hvl::Return(result, true);
    return hvl::Return(result, 42);
}

namespace
{

class CompiledStoresTest : public coretest::CompiledProgramTest
{
  protected:
    static CInstance* Global() { return reinterpret_cast<CInstance*>(GC_GlobalObject()); }
    static std::string Text(const RValue& v) { return RValue_GetText(&v); }
};

// Every place and operator: numbers in place, strings through the runtime's
// operator, the increments; each place ends as the script's would.
TEST_F(CompiledStoresTest, CompoundAssignmentsOnEveryPlaceAndTheirReports)
{
    hvl::Value s = hvl::NewStruct(HVL_VAR("x"), 10, HVL_VAR("name"), hvl::String("ab"));
    CInstance* self = hvl::AsInstance(s);
    hvl::SetGlobal(HVL_GLOBAL("kit_score"), 1);
    hvl::Set(self, HVL_VAR("a"), hvl::NewArray(1, 2, 3));

    hvl::AddTo(self, HVL_VAR("x"), 5);               // x += 5       15
    hvl::SubFrom(self, HVL_VAR("x"), hvl::Value(3)); // x -= 3       12
    hvl::MulBy(self, HVL_VAR("x"), 2);               // x *= 2       24
    hvl::DivBy(self, HVL_VAR("x"), 8);               // x /= 8       3
    hvl::Inc(self, HVL_VAR("x"));                    // x++          4
    hvl::AddTo(self, HVL_VAR("name"), HVL_STR("c")); // name += "c"  "abc"
    hvl::MulByOn(s, HVL_VAR("x"), 10);               // s.x *= 10    40
    hvl::DecOn(s, HVL_VAR("x"));                     // s.x--        39
    hvl::AddToGlobal(HVL_GLOBAL("kit_score"), 9);    // global.kit_score += 9   10
    hvl::IncGlobal(HVL_GLOBAL("kit_score"));         //                         11
    hvl::MulByElement(self, HVL_VAR("a"), 1, 7);     // a[1] *= 7    14
    hvl::IncElement(self, HVL_VAR("a"), 2);          // a[2]++       4

    EXPECT_EQ(hvl::Num(hvl::Get(self, HVL_VAR("x"))), 39);
    EXPECT_EQ(Text(hvl::Get(self, HVL_VAR("name"))), "abc");
    EXPECT_EQ(hvl::Num(hvl::GetGlobal(HVL_GLOBAL("kit_score"))), 11);
    hvl::Value a = hvl::Get(self, HVL_VAR("a"));
    ASSERT_EQ(hvl::Length(a), 3);
    EXPECT_EQ(hvl::Int(hvl::Index(a, 0)) * 100 + hvl::Int(hvl::Index(a, 1)) * 10 + hvl::Int(hvl::Index(a, 2)),
              100 + 140 + 4);

    // The runtime's reports reach compiled code through the compound forms too.
    hvl::Set(self, HVL_VAR("x"), 1);
    const std::function<void()> failing[] = {
        [&] { hvl::DivBy(self, HVL_VAR("name"), 2); },        // string / number
        [&] { hvl::SubFrom(self, HVL_VAR("name"), 1); },      // string - number
        [&] { hvl::AddToElement(self, HVL_VAR("x"), 0, 1); }, // x is not an array
    };
    for (const auto& f : failing)
        EXPECT_THROW(f(), VVHVLException);
    EXPECT_EQ(hvl::Num(hvl::Get(self, HVL_VAR("x"))), 1);
    EXPECT_EQ(Text(hvl::Get(self, HVL_VAR("name"))), "abc");
    EXPECT_EQ(ScriptStackHead, nullptr);
}

// x++, x-- and += of a constant take the runtime's increment and constant
// forms: 32- and 64-bit integers stay integers (a real constant makes a
// number), a string steps by its number, and type errors name ++ or --.
TEST_F(CompiledStoresTest, IncrementsAndConstantAdditionsKeepIntegerKinds)
{
    hvl::Value s = hvl::NewStruct();
    CInstance* self = hvl::AsInstance(s);
    RValue i32{}, i64{};
    RValue_InitInt32(&i32, 7);
    RValue_InitInt64(&i64, int64_t(1) << 40);
    hvl::Set(self, HVL_VAR("i"), i32);
    hvl::SetGlobal(HVL_GLOBAL("kit_big"), i64);
    hvl::Set(self, HVL_VAR("t"), hvl::String("5"));
    hvl::Set(self, HVL_VAR("r"), hvl::NewArray(i32));

    hvl::Inc(self, HVL_VAR("i"));                // 8
    hvl::AddTo(self, HVL_VAR("i"), 10);          // 18
    hvl::DecOn(s, HVL_VAR("i"));                 // 17
    hvl::IncGlobal(HVL_GLOBAL("kit_big"));
    hvl::AddToGlobal(HVL_GLOBAL("kit_big"), 2);
    hvl::IncElement(self, HVL_VAR("r"), 0);      // 8
    hvl::Inc(self, HVL_VAR("t"));                // "5"++ is 6
    hvl::Value i = hvl::Get(self, HVL_VAR("i"));
    EXPECT_EQ(i.Kind(), RV_INT32);
    EXPECT_EQ(i.v32, 17);
    hvl::Value big = hvl::GetGlobal(HVL_GLOBAL("kit_big"));
    EXPECT_EQ(big.Kind(), RV_INT64);
    EXPECT_EQ(big.v64, (int64_t(1) << 40) + 3);
    hvl::Value e = hvl::Index(hvl::Get(self, HVL_VAR("r")), 0);
    EXPECT_EQ(e.Kind(), RV_INT32);
    EXPECT_EQ(e.v32, 8);
    EXPECT_EQ(hvl::Get(self, HVL_VAR("t")).Kind(), RV_NUMBER);
    EXPECT_EQ(hvl::Num(hvl::Get(self, HVL_VAR("t"))), 6);
    hvl::AddTo(self, HVL_VAR("i"), 0.5);         // a real constant makes a number
    EXPECT_EQ(hvl::Get(self, HVL_VAR("i")).Kind(), RV_NUMBER);
    EXPECT_EQ(hvl::Num(hvl::Get(self, HVL_VAR("i"))), 17.5);

    hvl::Set(self, HVL_VAR("t"), hvl::String("abc"));
    hvl::Set(self, HVL_VAR("r"), hvl::NewArray());
    EXPECT_EQ(coretest::ErrorOf([&] { hvl::AddTo(self, HVL_VAR("t"), 1); }), "unable to add a number to string");
    EXPECT_EQ(coretest::ErrorOf([&] { hvl::Dec(self, HVL_VAR("r")); }).rfind("invalid type for -- ", 0), 0u);
    EXPECT_EQ(coretest::ErrorOf([&] { hvl::Inc(self, HVL_VAR("t")); }), "unable to convert string \"abc\" to number");
}

// Numbers and bools keep their kinds wherever a value is expected.
TEST_F(CompiledStoresTest, NumbersBoolsConversionsAndLiterals)
{
    hvl::Value s = hvl::NewStruct();
    CInstance* self = hvl::AsInstance(s);
    hvl::Set(self, HVL_VAR("hp"), 5);
    hvl::Set(self, HVL_VAR("alive"), true);
    hvl::SetOn(s, HVL_VAR("speed"), 2.5);
    hvl::SetElement(self, HVL_VAR("grid"), 1, 2, false);
    hvl::Value local;
    hvl::SetIndex(local, 0, 7);
    EXPECT_EQ(hvl::Get(self, HVL_VAR("hp")).Kind(), RV_NUMBER);
    EXPECT_EQ(hvl::Get(self, HVL_VAR("alive")).Kind(), RV_BOOL);
    EXPECT_EQ(hvl::Num(hvl::GetOn(s, HVL_VAR("speed"))), 2.5);
    hvl::Value cell = hvl::Index(hvl::GetElement(self, HVL_VAR("grid"), 1), 2);
    EXPECT_EQ(cell.Kind(), RV_BOOL);
    EXPECT_FALSE(hvl::Truthy(cell));
    EXPECT_EQ(hvl::Int(hvl::Index(local, 0)), 7);
    EXPECT_EQ(hvl::Call(hvl_Script_answer, Global(), Global(), true).Kind(), RV_BOOL);
    EXPECT_EQ(hvl::Int(hvl::Call(hvl_Script_answer, Global(), Global(), false)), 42);
    // Numbers on the left of the operators.
    EXPECT_EQ(hvl::Num(hvl::Sub(10, hvl::Value(4))), 6);
    EXPECT_EQ(hvl::Num(hvl::Div(1, hvl::Value(4))), 0.25);

    // Conversions as the runtime's arguments convert.
    struct Case {
        hvl::Value v;
        double num;
        int32_t integer;
    } cases[] = {{hvl::Value(3.9), 3.9, 3},
                 {hvl::Value(-3.9), -3.9, -3},
                 {hvl::Bool(true), 1, 1},
                 {hvl::String("12"), 12, 12},
                 {hvl::Value(3e10), 3e10, INT32_MIN}};
    for (const Case& c : cases) {
        EXPECT_EQ(hvl::Num(c.v), c.num) << c.num;
        EXPECT_EQ(hvl::Int(c.v), c.integer) << c.num;
    }
    EXPECT_THROW(hvl::Num(hvl::String("twelve")), VVHVLException);

    // [1, "two", [3]] and {x: 1, tags: []}
    hvl::Value arr = hvl::NewArray(1, hvl::String("two"), hvl::NewArray(3));
    ASSERT_EQ(hvl::Length(arr), 3);
    EXPECT_EQ(Text(hvl::Index(arr, 1)), "two");
    EXPECT_EQ(hvl::Length(hvl::Index(arr, 2)), 1);
    EXPECT_EQ(hvl::Length(hvl::NewArray()), 0);
    EXPECT_EQ(hvl::Length(hvl::Value(5)), 0);
    hvl::Value lit = hvl::NewStruct(HVL_VAR("x"), 1, HVL_VAR("tags"), hvl::NewArray());
    EXPECT_EQ(hvl::Int(hvl::GetOn(lit, HVL_VAR("x"))), 1);
    EXPECT_EQ(hvl::GetOn(lit, HVL_VAR("tags")).Kind(), RV_ARRAY);
    EXPECT_EQ(hvl::Length(hvl::AsInstance(lit), HVL_VAR("tags")), 0);
    EXPECT_TRUE(hvl::IsUndefined(hvl::Index(hvl::NewArray(hvl::Undefined()), 0)));
    EXPECT_FALSE(hvl::IsUndefined(hvl::Value(0)));

    // A function written as an expression is registered under its documented
    // compiled name, so the data-file writer finds its code index; its method
    // value runs on the struct it is read from.
    EXPECT_GE(hvl::CodeIndexOf("hvl_Script_make_counter_bump"), 0);
    hvl::Value c = hvl::Call(hvl_Script_make_counter, Global(), Global());
    EXPECT_EQ(hvl::Int(hvl::CallMember(Global(), Global(), c, HVL_VAR("bump"), 3)), 3);
    EXPECT_EQ(hvl::Int(hvl::CallMember(Global(), Global(), c, HVL_VAR("bump"), 4)), 7);
}

// A store through a member copies the member's array only when another value
// shares it outside the current array context, as the runtime's write path
// does; a local copy of the member is such a value, and the kit counts the case.
TEST_F(CompiledStoresTest, StoresThroughMembersAndCopyOnWrite)
{
    hvl::Value s;
    {
        ArrayOwnerScope maker(1); // the array is made and claimed in another context
        s = hvl::NewStruct(HVL_VAR("items"), hvl::NewArray(0, 0));
        hvl::Value claim = hvl::GetOn(s, HVL_VAR("items"));
    }
    CInstance* self = hvl::AsInstance(s);
    ArrayOwnerScope context(2);
    const int64_t before = hvl::MemberArrayCopies();
    // Read in place, the member's array is not shared: written in place.
    for (int32_t i = 0; i < hvl::Length(self, HVL_VAR("items")); ++i)
        hvl::IncElement(self, HVL_VAR("items"), i);
    EXPECT_EQ(hvl::MemberArrayCopies(), before);
    {
        hvl::Value items = hvl::Get(self, HVL_VAR("items"));
        hvl::AddToElement(self, HVL_VAR("items"), 1, 5);
        EXPECT_EQ(hvl::Int(hvl::Index(items, 1)), 1) << "the store copied the member's array";
        EXPECT_NE(hvl::Get(self, HVL_VAR("items")).arr, items.arr);
    }
    EXPECT_EQ(hvl::MemberArrayCopies(), before + 1);
    EXPECT_EQ(hvl::Int(hvl::GetElement(self, HVL_VAR("items"), 1)), 6);
}

// A run's static structs and the functions' prototype stop being the
// runtime's own when the run's scripts are freed: a new run does not keep them.
TEST_F(CompiledStoresTest, FreedScriptsLetTheirStaticsGo)
{
    Fixture_Unload();
    const int32_t kept = GC_Container()->kept->Used();
    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE(Fixture_Load());
        EXPECT_EQ(hvl::Int(hvl::Call(hvl_Script_next_id, Global(), Global())), 1) << "statics start again";
        EXPECT_EQ(hvl::Int(hvl::Call(hvl_Script_next_id, Global(), Global())), 2);
        Fixture_Unload();
        EXPECT_EQ(GC_Container()->kept->Used(), kept) << run;
    }
    ASSERT_TRUE(Fixture_Load());
}

} // namespace

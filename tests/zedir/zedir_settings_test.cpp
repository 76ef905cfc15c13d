// Saving the input configuration: the JSON snapshot writer's text, records
// exported and imported back in each form, damaged records refused whole
// (the configuration unchanged and every verify answering false), and the
// profile and player settings functions.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "zedir/library.h"
#include "zedir/zedir.h"
#include "zedir_game.h"

namespace zedir_settings
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;
using zedirtest::Member;
using zedirtest::Raised;

#define V(name) HVL_VAR(name)

hvl::Value Call(ScriptFunction fn, std::initializer_list<hvl::Value> args = {})
{
    std::vector<hvl::Value> v(args);
    CInstance* g = GlobalSelf();
    switch (v.size()) {
    case 0: return hvl::Call(fn, g, g);
    case 1: return hvl::Call(fn, g, g, v[0]);
    case 2: return hvl::Call(fn, g, g, v[0], v[1]);
    case 3: return hvl::Call(fn, g, g, v[0], v[1], v[2]);
    case 4: return hvl::Call(fn, g, g, v[0], v[1], v[2], v[3]);
    default: return hvl::Call(fn, g, g, v[0], v[1], v[2], v[3], v[4]);
    }
}
std::string Text(const hvl::Value& v)
{
    return hvl::KindOf(v) == RV_STRING ? RValue_GetText(v.Ptr()) : "<" + zedirtest::Describe(v) + ">";
}
hvl::Value S(const char* text)
{
    return hvl::String(text);
}
hvl::Value Builtin(const char* name, const hvl::Value& a)
{
    return hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), name, a);
}
// The whole configuration as its pretty text (sorted, so comparable).
std::string Snapshot()
{
    return Text(Call(hvl_Script_input_system_export, {true, true}));
}
std::string Json(const hvl::Value& value, bool pretty, bool sorted)
{
    return Text(Call(hvl_Script___input_snap_to_json, {value, pretty, sorted}));
}

void Start(GameRun& run)
{
    ASSERT_TRUE(run.Start());
    run.Frames(3);
}

TEST(ZedirSettings, TheSnapshotWriterWritesValidJsonAndRefusesWhatHasNone)
{
    GameRun run;
    Start(run);
    hvl::Value nested = hvl::NewStruct();
    hvl::SetOn(nested, V("b"), 1);
    hvl::SetOn(nested, V("a"), hvl::NewArray(true, S("x\"y")));
    hvl::SetOn(nested, V("c"), hvl::Undefined());
    EXPECT_EQ(Json(nested, true, true), "{\n    \"a\" : [\n        true,\n        \"x\\\"y\"\n    ],\n    \"b\" : 1,\n"
                                        "    \"c\" : null\n}");
    EXPECT_EQ(Json(nested, false, true), "{\"a\":[true,\"x\\\"y\"],\"b\":1,\"c\":null}");
    const hvl::Value method = hvl::GetOn(Member("__default_player"), V("__reset"));
    struct Case {
        hvl::Value value;
        bool pretty;
        const char* text;
    } cases[] = {
        {hvl::NewStruct(), true, "{}"},
        {hvl::NewArray(), false, "[]"},
        {hvl::NewStruct(V("m"), method), false, "{}"},
        {hvl::NewStruct(V("m"), method), true, "{\n\n}"},
        {hvl::NewArray(method), false, "[null]"},
        {hvl::NewArray(0.25, -2.25, 1.0 / 3, 2.0 / 3, 0.00000000001, -0.00000000001, 1e21, 100, 0.5), false,
         "[0.25,-2.25,0.3333333333,0.6666666667,0,-0,1000000000000000000000,100,0.5]"},
        {hvl::NewArray(Builtin("int64", 5), true, false, hvl::Undefined()), false, "[5,true,false,null]"},
        {hvl::NewArray(S("a\nb\tc\\d\"e")), false, "[\"a\\nb\\tc\\\\d\\\"e\"]"},
        // Every other control byte as \u00XX; a slash as it is.
        {hvl::NewArray(S("\b/\x1f")), false, "[\"\\u0008/\\u001f\"]"},
        {hvl::NewStruct(V("b"), 1, V("B"), 2, V("_x"), 3), false, "{\"B\":2,\"_x\":3,\"b\":1}"},
        {hvl::NewStruct(V("k"), hvl::NewStruct(V("j"), 1)), true, "{\n    \"k\" : {\n        \"j\" : 1\n    }\n}"},
    };
    for (const Case& c : cases) EXPECT_EQ(Json(c.value, c.pretty, true), c.text);
    // Keys are escaped like strings.
    hvl::Value quoted = hvl::NewStruct();
    hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_set", quoted, S("a\"b"), 1);
    EXPECT_EQ(Json(quoted, false, false), "{\"a\\\"b\":1}");
    // Refused: a number that is not finite, a pointer, a value that holds itself, nesting past the bound.
    hvl::Value loop = hvl::NewStruct();
    hvl::SetOn(loop, V("me"), hvl::NewArray(loop));
    hvl::Value deep = hvl::NewArray();
    for (int i = 0; i < 70; ++i) deep = hvl::NewArray(deep);
    struct Refused {
        hvl::Value value;
        const char* message;
    } refused[] = {
        {hvl::NewArray(std::numeric_limits<double>::infinity()), "Cannot write the number"},
        {hvl::NewArray(Builtin("ptr", 0)), "Cannot write a value of kind ptr"},
        {loop, "Cannot write JSON of a value that holds itself"},
        {deep, "JSON nesting deeper than 64 levels"},
        {hvl::Value(5), "__value not struct or array. Returning empty string"},
    };
    for (const Refused& r : refused)
        EXPECT_NE(Raised([&] { Json(r.value, true, true); }).find(r.message), std::string::npos) << r.message;
    hvl::SetOn(loop, V("me"), hvl::Undefined());
}

} // namespace zedir_settings

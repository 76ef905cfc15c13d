// JSON conversion: the texts of values, the markers for what JSON cannot hold,
// nesting limits, cycles, maps and lists, secure map files, and damaged text.
#include "files_support.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "builtins/asset_service.h"
#include "builtins/ds_map.h"
#include <json-c/json.h>

#include "builtins/ds_registry.h"
#include "core/array.h"
#include "core/graphics_service.h"
#include "core/ibuffer.h"
#include "core/method.h"
#include "core/object.h"
#include "core/property.h"
#include "core/variable.h"
#include "files/buffer_table.h"
#include "files/json.h"
#include "world/particle_service.h"

namespace filestest {
namespace {

using JsonTest = FilesTest;

Value Struct(std::vector<std::pair<const char*, Value>> members)
{
    Value v;
    RValue_NewStruct(v.get());
    for (auto& m : members) Variable_SetOnObject(v.get()->obj, Code_Variable_FindAlloc(m.first), ARRAY_INDEX_NONE, m.second.get());
    return v;
}

Value Parse(const char* text, bool noMarkers = false)
{
    Value out;
    bool raised = false;
    std::string error;
    std::vector<Value> args{Str(text)};
    if (noMarkers) {
        args.push_back(Value());
        args.push_back(callbyname::Bool(true));
    }
    callbyname::CallInto("json_parse", args, *out.get(), &raised, &error);
    EXPECT_FALSE(raised) << error;
    return out;
}

TEST_F(JsonTest, ValuesBecomeTextWithTheirMarkers)
{
    struct Row {
        const char* label;
        Value value;
        const char* text;
    };
    Row rows[] = {
        {"struct, plain", Struct({{"a", Num(1)}, {"b", Str("x")}}), "{\"a\":1.0,\"b\":\"x\"}"},
        {"NaN", Num(NAN), "\"@@nan$$\""},
        {"infinity", Num(INFINITY), "\"@@infinity$$\""},
        {"minus infinity", Num(-INFINITY), "\"@@-infinity$$\""},
        {"int64 beyond a double", callbyname::I64((int64_t{1} << 53) + 1), "\"@i64@20000000000001$i64$\""},
        {"int64 a double holds", callbyname::I64(int64_t{1} << 40), "1099511627776.0"},
        {"int64 at the 32-bit end", callbyname::I64(2147483647), "2147483647.0"},
        {"small int64", callbyname::I64(5), "5"},
        {"array", callbyname::Arr({Num(1), Str("q\"\n/")}), "[1.0,\"q\\\"\\n\\/\"]"},
        {"bool", callbyname::Bool(true), "true"},
        {"undefined", Value(), "null"},
        {"buffer reference", callbyname::Ref(0x8000001, 3), "\"@ref buffer(3)\""},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(Call("json_stringify", {r.value}).text, r.text);
    }
    EXPECT_EQ(Call("json_stringify", {Struct({{"a", Num(1)}}), callbyname::Bool(true)}).text, "{\n  \"a\":1.0\n}");
    EXPECT_EQ(Call("json_stringify", {}).error, "json_stringify expects a parameter");
}

// json-c's printing of the value's json-c tree: the text json_stringify has
// always given, which writing straight to text must match byte for byte.
std::string TreeText(const Value& v, bool pretty)
{
    json_object* tree = RValueToJSON("", v.get());
    const std::string text = tree ? json_object_to_json_string_ext(tree, pretty ? JSON_C_TO_STRING_PRETTY : 0) : "null";
    json_object_put(tree);
    return text;
}

// A filter that notes every key it sees: numbers doubled, texts in angle
// brackets, a member "drop" undefined, a member "wrap" put in an array (whose
// element the filter sees next).
std::vector<std::string> g_filterKeys;
void NotingFilter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    const std::string key = RValue_GetText(args) ? RValue_GetText(args) : "?";
    g_filterKeys.push_back(key);
    RValue_Assign(&result, args + 1);
    if (key == "drop") {
        RValue_SetUndefined(&result);
    } else if (key == "wrap") {
        Value arr = callbyname::Arr({Num(args[1].val)});
        RValue_Assign(&result, arr.get());
    } else if (RValue_Kind(args + 1) == RV_NUMBER) {
        RValue_AssignReal(&result, args[1].val * 2);
    } else if (RValue_Kind(args + 1) == RV_STRING) {
        RValue_SetString(&result, ("<" + std::string(RValue_GetText(args + 1)) + ">").c_str());
    }
}

Value Marked(int32_t index, uint32_t mark)
{
    Value v = Num(index);
    v.get()->kind |= mark;
    return v;
}

TEST_F(JsonTest, TextMatchesTheTreePrinterForEveryKindOfValue)
{
    std::vector<Value> values;
    // Numbers: integral, fractional, tiny, huge, subnormal, signed zeros, random bits.
    for (double d : std::initializer_list<double>{0.0, -0.0, 1.0, -3.0, 0.1, 0.7, 1e21, 1e22, 123456789012345678.0, 1e-7, 5e-324, 2.2250738585072014e-308,
                     1.7976931348623157e308, -2.5, 3.0e15, 4503599627370496.5, 1.0 / 3,
                     0.25, -1.5, 999999999999999.5, 0.0009765625, -0.0009765625, 123456789.125, 1e15 - 1, 1e15, 1e16, 8.75, double(NAN), double(INFINITY), -double(INFINITY)})
        values.push_back(Num(d));
    std::mt19937_64 rng(7);
    for (int i = 0; i < 300; ++i) {
        double d;
        const uint64_t bits = rng();
        std::memcpy(&d, &bits, sizeof d);
        values.push_back(Num(std::isfinite(d) ? d : static_cast<double>(bits >> 11) / 1024));
    }
    for (int64_t i : {int64_t{0}, int64_t{-1}, int64_t{2147483646}, int64_t{2147483647}, int64_t{-2147483647},
                      int64_t{-2147483648LL}, int64_t{1} << 40, (int64_t{1} << 53) + 1, INT64_MAX, INT64_MIN, int64_t{-9007199254740993}})
        values.push_back(callbyname::I64(i));
    Value i32;
    RValue_FreeIfRef(i32.get());
    i32.get()->kind = RV_INT32;
    i32.get()->v32 = -123456;
    values.push_back(i32);
    // Texts: every byte once, every escape, UTF-8, empty.
    std::string bytes;
    for (int c = 1; c < 256; ++c) bytes += static_cast<char>(c);
    for (const char* t : {"", "plain", "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f", "caf\xc3\xa9 \xe2\x82\xac", "@@nan$$", bytes.c_str()})
        values.push_back(Str(t));
    values.push_back(callbyname::Bool(true));
    values.push_back(callbyname::Bool(false));
    values.push_back(Value());
    values.push_back(callbyname::Ref(REFKIND_BUFFER, 3));
    values.push_back(callbyname::Ref(0x7F000000u, 1));
    // Containers: empty, nested, with members the text leaves out (methods,
    // hidden slots, the statics marker), with a prototype, and with a cycle.
    values.push_back(Struct({}));
    values.push_back(callbyname::Arr({}));
    Value method;
    VM_MakeNativeMethod(method.get(), NotingFilter, "f");
    Value nested = Struct({{"a", Num(1)}, {"s", Str("x\"y")}, {"m", method}, {"e", Struct({})}, {"l", callbyname::Arr({})},
                           {"arr", callbyname::Arr({Num(2), Str("z"), Value(), callbyname::Arr({Struct({{"k", Num(3)}})})})},
                           {"drop", Num(4)}});
    for (int32_t hidden : {JS_SLOT_0, JS_SLOT_1, 99999})
        Variable_SetOnObject(nested.get()->obj, hidden, ARRAY_INDEX_NONE, Num(9).get());
    values.push_back(nested);
    Value child = Struct({{"own", Num(1)}, {"a", Str("own wins")}});
    child.get()->obj->prototype = nested.get()->obj;
    values.push_back(child);
    Value self = Struct({{"n", Num(1)}});
    Variable_SetOnObject(self.get()->obj, Code_Variable_FindAlloc("me"), ARRAY_INDEX_NONE, self.get());
    values.push_back(callbyname::Arr({self, self}));
    Value deep = callbyname::Arr({Num(0)});
    for (int i = 0; i < kJsonMaxDepth + 10; ++i) deep = i % 2 ? callbyname::Arr({deep}) : Struct({{"d", deep}});
    values.push_back(deep);
    // A text of 230 to 290 KB: its block grows many times, past the pools' sizes.
    std::vector<Value> many;
    for (int i = 0; i < 20000; ++i) many.push_back(i % 2 ? Num(i * 0.5) : Str(("item \"" + std::to_string(i) + "\"").c_str()));
    values.push_back(callbyname::Arr(many));
    // Marked maps and lists, one map holding keys whose texts collide (1 and "1").
    const int32_t map = JSONTextToMap("{\"o\":{\"l\":[1,\"x\",null,{}]},\"t\":true,\"e\":{}}", -1);
    Call("ds_map_add", {callbyname::Ref(DS_TAG_MAP, map), Num(1), Str("number key")});
    Call("ds_map_add", {callbyname::Ref(DS_TAG_MAP, map), Str("1"), Str("text key")});
    values.push_back(Marked(map, DS_MARK_MAP));
    values.push_back(callbyname::Arr({Marked(map, DS_MARK_MAP), Marked(12345, DS_MARK_LIST)}));

    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        for (bool pretty : {false, true})
            EXPECT_EQ(Call("json_stringify", {values[i], callbyname::Bool(pretty)}).text, TreeText(values[i], pretty));
    }
    Call("ds_map_destroy", {callbyname::Ref(DS_TAG_MAP, map)});
}

// The filter sees each value before its children, with the member name or the
// element index as key, and what it answers is written in its place.
TEST_F(JsonTest, StringifyFilterSeesEveryKeyFirst)
{
    Value filter;
    VM_MakeNativeMethod(filter.get(), NotingFilter, "filter");
    Value v = callbyname::Arr({Num(1), Str("t"), Struct({{"drop", Num(4)}}), Struct({{"wrap", Num(5)}})});
    g_filterKeys.clear();
    EXPECT_EQ(Call("json_stringify", {v, callbyname::Bool(false), filter}).text,
              "[2.0,\"<t>\",{\"drop\":null},{\"wrap\":[10.0]}]");
    EXPECT_EQ(g_filterKeys, (std::vector<std::string>{"", "0", "1", "2", "drop", "3", "wrap", "0"}));
}

// The parse filter sees children before their parent, array elements from
// the last to the first, and the top value last with key "".
TEST_F(JsonTest, ParseFilterSeesChildrenFirstAndElementsFromTheEnd)
{
    Value filter;
    VM_MakeNativeMethod(filter.get(), NotingFilter, "filter");
    g_filterKeys.clear();
    Value parsed;
    bool raised = false;
    std::string error;
    std::vector<Value> args{Str("[1,\"t\",{\"drop\":4},[5,{\"wrap\":6}]]"), filter};
    callbyname::CallInto("json_parse", args, *parsed.get(), &raised, &error);
    ASSERT_FALSE(raised) << error;
    EXPECT_EQ(g_filterKeys, (std::vector<std::string>{"wrap", "1", "0", "3", "drop", "2", "1", "0", ""}));
    EXPECT_EQ(Call("json_stringify", {parsed}).text, "[2.0,\"<t>\",{\"drop\":null},[10.0,{\"wrap\":[6.0]}]]");
}

TEST_F(JsonTest, TextParsesBackWithMarkersAndLimits)
{
    Value nan = Parse("\"@@nan$$\"");
    EXPECT_TRUE(std::isnan(nan.get()->val));
    Value big = Parse("\"@i64@20000000000001$i64$\"");
    ASSERT_EQ(RValue_Kind(big.get()), RV_INT64);
    EXPECT_EQ(big.get()->v64, (int64_t{1} << 53) + 1);
    EXPECT_EQ(RValue_Kind(Parse("5000000000").get()), RV_INT64);
    EXPECT_EQ(RValue_Kind(Parse("5").get()), RV_NUMBER);
    EXPECT_EQ(RValue_Kind(Parse("\"@@nan$$\"", true).get()), RV_STRING);
    EXPECT_EQ(RValue_Kind(Parse("\"@i64@zz$i64$\"").get()), RV_STRING) << "a malformed marker stays text";
    EXPECT_EQ(RValue_Kind(Parse("\"@ref buffer(12345)\"").get()), RV_UNDEFINED) << "no such buffer";
    EXPECT_EQ(RValue_Kind(Parse("null").get()), RV_UNDEFINED);
    Value s = Parse("{\"a\":[1,{\"b\":true}]}");
    ASSERT_EQ(RValue_Kind(s.get()), RV_OBJECT);
    EXPECT_EQ(Call("json_stringify", {s}).text, "{\"a\":[1.0,{\"b\":true}]}");

    EXPECT_EQ(Call("json_parse", {Str("{} x")}).error, "JSON parse error : extra characters at the end of JSON");
    // The literal null gives no value, so nothing is checked after it.
    const callbyname::Outcome nullThenText = Call("json_parse", {Str("null x")});
    EXPECT_EQ(nullThenText.error, "");
    EXPECT_EQ(nullThenText.kind, RV_UNDEFINED);
    EXPECT_NE(Call("json_parse", {Str("{\"a\":")}).error.find("JSON parse error : "), std::string::npos);
    EXPECT_EQ(Call("json_parse", {Num(1)}).error, "json_parse : expects a string argument");
    std::string deep(127, '['), tooDeep(129, '[');
    deep += std::string(127, ']');
    tooDeep += std::string(129, ']');
    EXPECT_FALSE(Call("json_parse", {Str(deep.c_str())}).raised);
    EXPECT_TRUE(Call("json_parse", {Str(tooDeep.c_str())}).raised) << "nesting limit 128";
}

// Asset references carry the asset's name both ways through the asset
// service; without an asset registry the name is "-1" and nothing is found.
const char* ObjectName(uint32_t tag, int32_t index) { return tag == REFKIND_OBJECT && index == 4 ? "obj_hero" : nullptr; }
int32_t ObjectIndex(uint32_t tag, const char* name)
{
    return tag == REFKIND_OBJECT && std::string(name) == "obj_hero" ? 4 : -1;
}

TEST_F(JsonTest, AssetReferencesGoByNameThroughTheAssetService)
{
    const Value hero = callbyname::Ref(REFKIND_OBJECT, 4);
    EXPECT_EQ(Call("json_stringify", {hero}).text, "\"@ref object(-1)\"");
    Value unknown = Parse("\"@ref object(obj_hero)\"");
    ASSERT_EQ(RValue_Kind(unknown.get()), RV_REF);
    EXPECT_EQ(RValue_RefIndex(unknown.get()), -1);

    AssetService_ReplaceForTest({ObjectName, ObjectIndex});
    EXPECT_EQ(Call("json_stringify", {hero}).text, "\"@ref object(obj_hero)\"");
    Value found = Parse("\"@ref object(obj_hero)\"");
    AssetService_Reset();
    ASSERT_EQ(RValue_Kind(found.get()), RV_REF);
    EXPECT_EQ(RValue_RefTag(found.get()), REFKIND_OBJECT);
    EXPECT_EQ(RValue_RefIndex(found.get()), 4);
}

// A marker naming a surface, vertex buffer or format, particle system or type that was
// handed out but freed since reads as undefined: the owners say what exists
// now, not only how many ids they gave.
TEST_F(JsonTest, ReferencesToFreedHandlesParseAsUndefined)
{
    GraphicsService graphics = GraphicsService_Defaults();
    graphics.surfaceCount = [] { return int32_t{4}; };
    graphics.surfaceExists = [](int32_t id) { return id == 1; };
    graphics.vertexBufferCount = [] { return int32_t{4}; };
    graphics.vertexBufferExists = [](int32_t index) { return index == 1; };
    graphics.vertexFormatIdGiven = [](int32_t id) { return id >= 0; };
    graphics.vertexFormatExists = [](int32_t id) { return id == 1; };
    GraphicsService_ReplaceForTest(graphics);
    ParticleService particles = ParticleService_Defaults();
    particles.systemCount = [] { return int32_t{4}; };
    particles.typeCount = [] { return int32_t{4}; };
    particles.systemExists = [](int32_t id) { return id == 1; };
    particles.typeExists = [](int32_t id) { return id == 1; };
    ParticleService_ReplaceForTest(particles);
    const struct {
        const char* kind;
        uint32_t tag;
    } kinds[] = {{"surface", REFKIND_SURFACE},
                 {"vertex_buffer", 0x8000002},
                 {"vertex_format", 0x8000003},
                 {"particle_system_instance", REFKIND_PARTICLE_SYSTEM},
                 {"particle_type", REFKIND_PARTICLE_TYPE}};
    for (const auto& k : kinds) {
        const Value live = Parse(("\"@ref " + std::string(k.kind) + "(1)\"").c_str());
        ASSERT_EQ(RValue_Kind(live.get()), RV_REF) << k.kind;
        EXPECT_EQ(RValue_RefTag(live.get()), k.tag) << k.kind;
        EXPECT_EQ(RValue_RefIndex(live.get()), 1) << k.kind;
        const Value freed = Parse(("\"@ref " + std::string(k.kind) + "(2)\"").c_str());
        EXPECT_EQ(RValue_Kind(freed.get()), RV_UNDEFINED) << k.kind << ": freed, though below the count";
    }
    GraphicsService_Reset();
    ParticleService_Reset();
}

TEST_F(JsonTest, CyclesAndDepthWriteNull)
{
    Value self = Struct({{"n", Num(1)}});
    Variable_SetOnObject(self.get()->obj, Code_Variable_FindAlloc("me"), ARRAY_INDEX_NONE, self.get());
    const std::string text = Call("json_stringify", {self}).text; // members in the member table's order
    EXPECT_TRUE(text == "{\"n\":1.0,\"me\":null}" || text == "{\"me\":null,\"n\":1.0}") << text;
    Value arr = callbyname::Arr({Num(0)});
    for (int i = 0; i < kJsonMaxDepth + 10; ++i) arr = callbyname::Arr({arr});
    EXPECT_FALSE(Call("json_stringify", {arr}).raised);
}

TEST_F(JsonTest, MapsAndListsRoundTrip)
{
    Value m;
    bool raised = false;
    std::string error;
    std::vector<Value> args{Str("{\"o\":{\"l\":[1,\"x\",null]},\"t\":true}")};
    callbyname::CallInto("json_decode", args, *m.get(), &raised, &error);
    ASSERT_EQ(RValue_Kind(m.get()), RV_REF);
    EXPECT_EQ(Call("json_encode", {m}).text, "{\"t\":1.0,\"o\":{\"l\":[1.0,\"x\",null]}}") << "the map's own order";
    Value five;
    args = {Num(5)};
    callbyname::CallInto("json_decode", args, *five.get(), &raised, &error);
    EXPECT_EQ(Call("json_encode", {five}).text, "{\"default\":5.0}");

    // Secure files: written to the save area, read back only on this machine.
    Call("ds_map_secure_save", {m, Str("secure.dat")});
    ASSERT_TRUE(m_save.Has("secure.dat"));
    Value back;
    args = {Str("secure.dat")};
    callbyname::CallInto("ds_map_secure_load", args, *back.get(), &raised, &error);
    ASSERT_EQ(RValue_Kind(back.get()), RV_REF);
    EXPECT_EQ(Call("json_encode", {back}).text, Call("json_encode", {m}).text);
    std::string tampered = m_save.Read("secure.dat");
    tampered[3] ^= 1;
    m_save.Write("secure.dat", tampered);
    EXPECT_TRUE(callbyname::SameNumber(Call("ds_map_secure_load", {Str("secure.dat")}), -1));

    // The map is resolved as every map builtin resolves it: a destroyed map
    // is an invalid reference, and nothing is written.
    Value gone;
    args = {};
    callbyname::CallInto("ds_map_create", args, *gone.get(), &raised, &error);
    args = {gone};
    callbyname::CallInto("ds_map_destroy", args, *back.get(), &raised, &error);
    const std::pair<const char*, Value> rows[] = {{"ds_map_secure_save", Str("gone.dat")},
                                                  {"ds_map_secure_save_buffer", Num(0)}};
    for (const auto& [name, second] : rows) {
        raised = false;
        error.clear();
        args = {gone, second};
        callbyname::CallInto(name, args, *back.get(), &raised, &error);
        EXPECT_TRUE(raised) << name;
        EXPECT_NE(error.find(std::string(name) + " argument 1 invalid reference to (ds_map)"), std::string::npos)
            << error;
    }
    EXPECT_FALSE(m_save.Has("gone.dat"));
}

// An object with many keys fills its map without searching it: every key
// lands once, in the bucket order adding them one by one gives, and equal
// keys in the text leave one entry (the last value).
TEST_F(JsonTest, ManyKeysDecodeIntoTheirBucketOrder)
{
    std::string text = "{";
    for (int i = 0; i < 3000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k5\":-1}";
    Value decoded, built;
    bool raised = false;
    std::string error;
    std::vector<Value> args{Str(text.c_str())};
    callbyname::CallInto("json_decode", args, *decoded.get(), &raised, &error);
    ASSERT_EQ(RValue_Kind(decoded.get()), RV_REF);
    EXPECT_EQ(Call("ds_map_size", {decoded}).num, 3000);
    EXPECT_EQ(Call("ds_map_find_value", {decoded, Str("k5")}).num, -1);
    args = {};
    callbyname::CallInto("ds_map_create", args, *built.get(), &raised, &error);
    for (int i = 0; i < 3000; ++i)
        Call("ds_map_add", {built, Str(("k" + std::to_string(i)).c_str()), Num(i == 5 ? -1 : i)});
    EXPECT_EQ(Call("json_encode", {decoded}).text, Call("json_encode", {built}).text);
}

// json_decode reads plain JSON straight into maps and lists; what it gives is
// what json-c's tree converts to (the reference here: the same text through
// json-c's path), and a text it gives up on part way leaves nothing behind.
TEST_F(JsonTest, DecodingPlainJsonDirectlyGivesWhatJsonCsPathGives)
{
    auto live = [](int32_t kind) {
        const DSSlotTable* t = DS_Table(kind);
        int32_t n = 0;
        for (int32_t i = 0; i < t->length; ++i) n += t->slots[i] != nullptr;
        return n;
    };
    auto decoded = [&](const char* text) {
        Value m;
        bool raised = false;
        std::string error;
        std::vector<Value> args{Str(text)};
        callbyname::CallInto("json_decode", args, *m.get(), &raised, &error);
        EXPECT_FALSE(raised) << error;
        return Call("json_encode", {m}).text;
    };
    auto reference = [&](const std::string& text) {
        const int32_t index = JSONTextToMap(text.c_str(), -1);
        EXPECT_GE(index, 0) << text;
        return Call("json_encode", {callbyname::Ref(DS_TAG_MAP, index)}).text;
    };
    const char* const objects[] = {
        R"({})",
        R"({"a":1,"b":-2.5e3,"c":"t\u00e9xt\n\ud83d\ude00","d":true,"e":false,"f":null,"g":[],"h":{}})",
        R"({"big":12345678901,"small":-98765432109,"edge":2147483647,"neg0":-0,"exp":1E2,"frac":0.125})",
        R"({"o":{"l":[1,"x",null,[[]],{"deep":{"er":[true]}}]},"t":true})",
        R"j({"nan":"@@nan$$","inf":"@@infinity$$","i64":"@i64@ff$i64$","plain":"@at","ref":"@ref ds_map(0)"})j",
        R"( { "spaced" : [ 1 , 2 ] , "tab"	:	3 } )",
        // Given up on part way (json-c decides): a repeated key, json-c's lenient forms, 20 digits.
        R"({"a":{"b":1},"c":[{"x":1}],"a":2})",
        R"({"a":[{"b":[1,2,]}]})",
        R"({"a":NaN})",
        R"({"a":123456789012345678901})",
        R"({"a":/* note */1})",
    };
    for (const char* text : objects) {
        SCOPED_TRACE(text);
        const int32_t maps = live(DS_KIND_MAP), lists = live(DS_KIND_LIST);
        const std::string want = reference(text);
        const int32_t refMaps = live(DS_KIND_MAP) - maps, refLists = live(DS_KIND_LIST) - lists;
        EXPECT_EQ(decoded(text), want);
        // As many as the reference made: nothing is left from a reader that gave up.
        EXPECT_EQ(live(DS_KIND_MAP) - maps - refMaps, refMaps);
        EXPECT_EQ(live(DS_KIND_LIST) - lists - refLists, refLists);
    }
    // Other values go under "default"; text that is no JSON goes there as a string.
    for (const char* text : {"[1,{\"a\":[2]}]", "5", "\"s\"", "true", "null", " [ ] "})
        EXPECT_EQ(decoded(text), reference(std::string("{\"default\":") + text + "}")) << text;
    EXPECT_EQ(decoded("not json"), "{\"default\":\"not json\"}");
    EXPECT_EQ(decoded("[1,"), "{\"default\":\"[1,\"}");
}

// A reference marker of a data structure, instance or handle reads back as
// the reference while that thing is there, and as undefined once it is gone,
// for every kind of data structure.
TEST_F(JsonTest, ReferenceMarkersReadBackWhileTheirThingIsThere)
{
    struct Row {
        const char* create;
        std::vector<Value> args;
        const char* destroy;
        uint32_t tag;
    };
    const Row rows[] = {
        {"ds_list_create", {}, "ds_list_destroy", DS_TAG_LIST},
        {"ds_map_create", {}, "ds_map_destroy", DS_TAG_MAP},
        {"ds_grid_create", {Num(2), Num(2)}, "ds_grid_destroy", DS_TAG_GRID},
        {"ds_stack_create", {}, "ds_stack_destroy", DS_TAG_STACK},
        {"ds_queue_create", {}, "ds_queue_destroy", DS_TAG_QUEUE},
        {"ds_priority_create", {}, "ds_priority_destroy", DS_TAG_PRIORITY},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.create);
        Value made;
        bool raised = false;
        std::string error;
        std::vector<Value> args = r.args;
        callbyname::CallInto(r.create, args, *made.get(), &raised, &error);
        ASSERT_EQ(RValue_Kind(made.get()), RV_REF);
        const std::string text = Call("json_stringify", {made}).text;
        Value back = Parse(text.c_str());
        ASSERT_EQ(RValue_Kind(back.get()), RV_REF) << text;
        EXPECT_EQ(RValue_RefTag(back.get()), r.tag);
        EXPECT_EQ(RValue_RefIndex(back.get()), RValue_RefIndex(made.get()));
        Call(r.destroy, {made});
        EXPECT_EQ(RValue_Kind(Parse(text.c_str()).get()), RV_UNDEFINED) << text;
    }
}

// json_decode reads as json-c's plain parse: what follows the first whole
// value is left unread, and nesting past that parse's depth is no JSON.
TEST_F(JsonTest, DecodeReadsTheFirstValueWithinThePlainParseDepth)
{
    auto decoded = [&](const std::string& text) {
        Value m;
        bool raised = false;
        std::string error;
        std::vector<Value> args{Str(text.c_str())};
        callbyname::CallInto("json_decode", args, *m.get(), &raised, &error);
        EXPECT_FALSE(raised) << error;
        return Call("json_encode", {m}).text;
    };
    EXPECT_EQ(decoded("{\"a\":1} x"), "{\"a\":1.0}");
    EXPECT_EQ(decoded("[2]]"), "{\"default\":[2.0]}");
    // A value 32 containers deep is past the parse's depth; 31 deep is not.
    auto nested = [](const char* open, int n, const char* inner, const char* close) {
        std::string text;
        for (int i = 0; i < n; ++i) text += open;
        text += inner;
        for (int i = 0; i < n; ++i) text += close;
        return text;
    };
    struct Row {
        std::string text;
        bool parses;
    };
    const Row rows[] = {
        {nested("[", 31, "1", "]"), true},   {nested("[", 32, "1", "]"), false},
        {nested("[", 32, "", "]"), true},    {nested("[", 33, "", "]"), false},
        {nested("{\"a\":", 31, "1", "}"), true}, {nested("{\"a\":", 32, "1", "}"), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const std::string text = decoded(r.text);
        if (r.parses) EXPECT_EQ(text.find("\"default\":\""), std::string::npos) << text;
        else if (r.text[0] == '[') EXPECT_EQ(text, "{\"default\":\"" + r.text + "\"}");
        else EXPECT_EQ(text.rfind("{\"default\":\"{", 0), 0u) << text;
    }
}

// json_encode called from a json_stringify filter: the filter sees the map's
// values too (numbers doubled here).
Value* g_encodedMap = nullptr;
std::string g_encodedInFilter;
void EncodingFilter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    RValue_Assign(&result, args + 1);
    if (RValue_Kind(args + 1) == RV_NUMBER) RValue_AssignReal(&result, args[1].val * 2);
    const char* key = RValue_GetText(args);
    if (key && !*key && g_encodedMap) g_encodedInFilter = Call("json_encode", {*g_encodedMap}).text;
}

TEST_F(JsonTest, EncodeInsideAStringifyFilterPassesThroughThatFilter)
{
    Value m;
    bool raised = false;
    std::string error;
    std::vector<Value> args{Str("{\"n\":2}")};
    callbyname::CallInto("json_decode", args, *m.get(), &raised, &error);
    ASSERT_EQ(RValue_Kind(m.get()), RV_REF);
    Value filter;
    VM_MakeNativeMethod(filter.get(), EncodingFilter, "filter");
    g_encodedMap = &m;
    g_encodedInFilter.clear();
    EXPECT_EQ(Call("json_stringify", {Num(1), callbyname::Bool(false), filter}).text, "2.0");
    g_encodedMap = nullptr;
    EXPECT_EQ(g_encodedInFilter, "{\"n\":4.0}");
    EXPECT_EQ(Call("json_encode", {m}).text, "{\"n\":2.0}") << "no filter outside json_stringify";
}

// A secure buffer is read key first: with a key that does not match, the
// position stays just past the 80 bytes compared.
TEST_F(JsonTest, SecureBuffersReadTheKeyFirst)
{
    Value m;
    bool raised = false;
    std::string error;
    std::vector<Value> args{Str("{\"a\":[1,2]}")};
    callbyname::CallInto("json_decode", args, *m.get(), &raised, &error);
    const int32_t b = Buffer_Adopt(new IBuffer(4096, BUFFER_FIXED, 1));
    const Value ref = callbyname::Ref(REFKIND_BUFFER, b);
    IBuffer* buffer = GetIBuffer(b);
    buffer->position = 8; // the text need not start the buffer
    Call("ds_map_secure_save_buffer", {m, ref});
    const int32_t end = buffer->position;
    buffer->position = 8;
    Value back;
    args = {ref};
    callbyname::CallInto("ds_map_secure_load_buffer", args, *back.get(), &raised, &error);
    ASSERT_EQ(RValue_Kind(back.get()), RV_REF);
    EXPECT_EQ(Call("json_encode", {back}).text, Call("json_encode", {m}).text);
    EXPECT_GE(buffer->position, end);

    buffer->data[8 + 5] ^= 1;
    buffer->position = 8;
    EXPECT_TRUE(callbyname::SameNumber(Call("ds_map_secure_load_buffer", {ref}), -1));
    EXPECT_EQ(buffer->position, 8 + kSecureKeyLength);
    // Fewer than 80 bytes left: what there is is read.
    buffer->position = buffer->size - 10;
    EXPECT_TRUE(callbyname::SameNumber(Call("ds_map_secure_load_buffer", {ref}), -1));
    EXPECT_EQ(buffer->position, buffer->size);
}

TEST_F(JsonTest, DamagedTextNeverCrashes)
{
    std::mt19937 rng(99);
    const std::string seeds[] = {"{\"a\":[1,2,{\"b\":\"@i64@ff$i64$\"}],\"c\":null}", "[\"@ref buffer(1)\",1e400,-0]",
                                 "{\"x\":\"\\u0000\\ud800\"}"};
    for (int round = 0; round < 3000; ++round) {
        std::string text = seeds[rng() % 3];
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0: text[at] = static_cast<char>(rng() % 256); break;
            case 1: text.erase(at, 1); break;
            default: text.insert(at, 1, "{}[],:\"\\@$"[rng() % 10]); break;
            }
        }
        const std::string safe = text.c_str(); // up to a zero byte, as scripts pass it
        Call("json_parse", {Str(safe.c_str())});
        Value m;
        bool raised = false;
        std::string error;
        std::vector<Value> args{Str(safe.c_str())};
        callbyname::CallInto("json_decode", args, *m.get(), &raised, &error);
    }
}

} // namespace
} // namespace filestest

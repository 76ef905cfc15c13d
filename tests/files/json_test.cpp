// JSON conversion: the texts of values, the markers for what JSON cannot hold,
// nesting limits, cycles, maps and lists, secure map files, and damaged text.
#include "files_support.h"

#include <cmath>
#include <random>
#include <string>

#include "builtins/asset_service.h"
#include "builtins/ds_map.h"
#include "core/ibuffer.h"
#include "core/object.h"
#include "core/variable.h"
#include "files/buffer_table.h"
#include "files/json.h"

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

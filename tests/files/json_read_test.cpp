// JSON reading's two ways: the direct reader of plain JSON must give exactly
// the values json-c's tree converts to, and leave every other text (lenient
// forms, refusals) to json-c, so json_parse's values and errors stay the same.
#include "files_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/array.h"
#include "core/object.h"
#include "core/value.h"
#include "core/variable.h"
#include "files/json.h"

namespace jsonreadtest {
namespace {

using JsonReadTest = filestest::FilesTest;
using callbyname::Call;
using callbyname::Str;

// Whether two values are the same in kind, bits and shape.
bool SameTree(const RValue* a, const RValue* b, std::string* where)
{
    // Recurses through arrays and structs and stops at the first difference. Each level adds its
    // part to where on the way back, so the path reads from the inside out: a number differing at
    // index 2 of member a gives " number [2] .a".
    const uint32_t k = RValue_Kind(a);
    if (k != RValue_Kind(b)) return *where += " kind", false;
    switch (k) {
    case RV_NUMBER:
    case RV_BOOL:
        // Two NaNs count as equal whatever their payload bits. Other numbers are compared by their
        // bytes, because == would let 0 and -0 pass as the same.
        if (std::isnan(a->val) && std::isnan(b->val)) return true;
        if (std::memcmp(&a->val, &b->val, sizeof a->val) != 0) return *where += " number", false;
        return true;
    case RV_INT64:
    case RV_REF:
        if (a->v64 != b->v64) return *where += " bits", false;
        return true;
    case RV_STRING: {
        // A missing string object counts as length 0, so it equals an empty string. Lengths are
        // compared first, which keeps memcmp within both texts.
        const uint32_t la = a->str ? a->str->Length() : 0, lb = b->str ? b->str->Length() : 0;
        if (la != lb || std::memcmp(RValue_GetText(a), RValue_GetText(b), la) != 0) return *where += " string", false;
        return true;
    }
    case RV_ARRAY: {
        const int32_t n = a->arr->Length();
        if (n != b->arr->Length()) return *where += " length", false;
        for (int32_t i = 0; i < n; ++i) {
            if (!SameTree(a->arr->ItemAt(i), b->arr->ItemAt(i), where)) return *where += " [" + std::to_string(i) + "]", false;
        }
        return true;
    }
    case RV_OBJECT: {
        // Members by id: their table order depends on the table's history (a
        // recycled struct keeps a table of its earlier life), not the reading.
        std::vector<std::pair<int32_t, const RValue*>> ma, mb;
        a->obj->ForEachMember([&](int32_t id, const RValue* cell) { ma.emplace_back(id, cell); });
        b->obj->ForEachMember([&](int32_t id, const RValue* cell) { mb.emplace_back(id, cell); });
        // Equal counts let one index walk both sorted lists below.
        if (ma.size() != mb.size()) return *where += " members", false;
        std::sort(ma.begin(), ma.end());
        std::sort(mb.begin(), mb.end());
        for (size_t i = 0; i < ma.size(); ++i) {
            if (ma[i].first != mb[i].first) return *where += " member names", false;
            if (!SameTree(ma[i].second, mb[i].second, where)) return *where += std::string(" .") + Code_Variable_GetName(ma[i].first), false;
        }
        return true;
    }
    // For the remaining kinds, having the same kind is enough.
    default:
        return true;
    }
}

// The outcome of one text read both ways: whether each reader accepted it, json-c's message, and
// whether the results agree, with the path to the first difference in where.
struct Readings {
    bool direct = false, byJsonC = false;
    std::string error;
    bool same = true;
    std::string where;
};

// Reads text both ways; `same` compares the values when the direct reader read it.
Readings ReadBoth(const std::string& text)
{
    Readings r;
    callbyname::Value d, j;
    r.direct = JSONTextToRValueDirect(d.get(), text.c_str());
    r.byJsonC = JSONTextToRValueByJsonC(j.get(), text.c_str(), &r.error);
    // A reader that declines must leave its target undefined, so that json-c can start from a
    // clean value. When the direct reader accepts and json-c refuses, same stays true; callers
    // therefore check that case separately with !r.direct || r.byJsonC.
    if (!r.direct) r.same = RValue_Kind(d.get()) == RV_UNDEFINED;
    else if (r.byJsonC) r.same = SameTree(d.get(), j.get(), &r.where);
    return r;
}

TEST_F(JsonReadTest, TrickyTextsReadAsJsonCReadsThem)
{
    struct Row {
        const char* text;
        // False means only that the direct reader declines. json-c may still accept the text, as
        // with a repeated key.
        bool direct; // read without json-c
    };
    const Row rows[] = {
        // Plain JSON: read directly, values as json-c's converted.
        {"{\"a\":1,\"b\":[true,false,null],\"c\":{\"d\":\"e\"}}", true},
        {" \t\r\n[ 1 , 2 ]\n ", true},
        {"{ \"a\" : 1 , \"b\" : { } , \"c\" : [ ] }", true},
        {"{\"z\":1,\"y\":2,\"x\":3,\"w\":4,\"v\":5,\"u\":6,\"t\":7,\"s\":8,\"r\":9}", true},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", true},
        {"\"\\u00e9\\u00E9\\u20ac\\ud83d\\ude00\\uD83D\\uDE00\\u0041\"", true},
        {"\"caf\xc3\xa9 \xff\xfe raw bytes\"", true},
        {"[0,-0,1,-1,2147483647,-2147483647,2147483648,-2147483648,999999999999999999,-999999999999999999]", true},
        {"[0.5,-0.0,1e5,1E+5,1e-5,2.5e300,4.9e-324,0.1,123456789.123456789e-3]", true},
        {"[\"@@nan$$\",\"@@infinity$$\",\"@@-infinity$$\",\"@i64@ffffffffffffffff$i64$\",\"@i64@zz$i64$\",\"@\",\"@ref buffer(1)\"]", true},
        {"5", true},
        {"\"\"", true},
        {"null", true},
        {"{\"\":1,\"\\u00e9\":2,\"a\\nb\":3}", true},
        // Names met again in later records, plain and spelled with escapes.
        {"[{\"id\":1,\"ab\":2,\"a\":3},{\"a\":4,\"id\":5,\"ab\":6},{\"\\u0061\":7,\"a\\u0062\":8,\"i\":9}]", true},
        // Outside plain JSON: json-c decides (values or refusals).
        {"{\"a\":1,\"b\":2,\"a\":3}", false}, // the last of equal keys, in the first one's place
        {"[{\"a\":[1,{\"b\":1,\"b\":2}]}]", false},
        {"[{\"a\":1},{\"a\":1,\"\\u0061\":2}]", false},
        {"", false},
        {"   ", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"['a']", false},
        {"{'a':1}", false},
        {"/* c */ [1]", false},
        {"[1] // c", false},
        {"[NaN,Infinity,-Infinity]", false},
        {"nan", false},
        {"TRUE", false},
        {"True", false},
        {"nul", false},
        {"[01]", false},
        {"[1.]", false},
        {"[.5]", false},
        {"[+1]", false},
        {"[1.2.3]", false},
        {"[1e5e5]", false},
        {"[1-2]", false},
        {"[-]", false},
        {"[1e400]", false},
        {"[-1e400]", false},
        {"[1e-400]", false},
        {"[9223372036854775807]", false},
        {"[9223372036854775808]", false},
        {"[-9223372036854775809]", false},
        {"[99999999999999999999999]", false},
        {"\"\\u0000x\"", false},
        {"\"@\\u0000x\"", false},
        {"\"\\ud800\"", false},
        {"\"\\ud800x\"", false},
        {"\"\\ud800\\u0041\"", false},
        {"\"\\udc00\"", false},
        {"\"\\u12\"", false},
        {"\"\\x\"", false},
        {"\"tab\there\"", false},
        {"\"open", false},
        {"[1 2]", false},
        {"{\"a\" 1}", false},
        {"{\"a\":}", false},
        {"{a:1}", false},
        {"[1] x", false},
        {"{} {}", false},
        {"[1]\v", false},
        {"\xef\xbb\xbf[1]", false},
    };
    for (const Row& row : rows) {
        const Readings r = ReadBoth(row.text);
        EXPECT_EQ(r.direct, row.direct) << row.text;
        // The direct reader must not accept a text that json-c refuses, or json_parse would return
        // a value where an error is due.
        EXPECT_TRUE(!r.direct || r.byJsonC) << row.text;
        EXPECT_TRUE(r.same) << row.text << ":" << r.where;
        // json_parse answers as json-c's reading: the same refusal and message.
        const auto call = Call("json_parse", {Str(row.text)});
        EXPECT_EQ(call.raised, !r.byJsonC) << row.text;
        // The builtin's message is a fixed prefix followed by json-c's own text, so the expected
        // error is built from the reading above.
        EXPECT_EQ(call.error, r.byJsonC ? "" : "JSON parse error : " + r.error) << row.text;
    }
    // Nesting: the direct reader leaves deep texts to json-c's limit.
    for (int depth : {99, 100, 101, 127, 128, 129}) {
        // Builds nested empty arrays, so depth 2 gives [[]]. Depth 100 is the last one read
        // directly. From 101 on, same only confirms that the direct reader left its target
        // undefined.
        const std::string text = std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
        const Readings r = ReadBoth(text);
        EXPECT_EQ(r.direct, depth <= 100) << depth;
        EXPECT_TRUE(r.same) << depth;
    }
}

// Random plain JSON documents, whitespace anywhere it may go.
class DocumentMaker {
public:
    // The seed fixes the whole sequence, so a failing document comes up again on the next run.
    explicit DocumentMaker(uint32_t seed) : m_rng(seed) {}

    std::string Make()
    {
        std::string t;
        Space(&t);
        Value(&t, 0);
        Space(&t);
        return t;
    }

    // Gives 0 to n - 1, so n must not be zero. The test draws its damage from the same generator;
    // one more or one fewer draw anywhere changes every document after it.
    uint32_t Next(uint32_t n) { return m_rng() % n; }

private:
    void Space(std::string* t)
    {
        // Two times in three nothing is written; otherwise one to three whitespace characters
        // follow.
        if (Next(3)) return;
        for (uint32_t n = 1 + Next(3); n; --n) *t += " \t\r\n"[Next(4)];
    }

    void String(std::string* t)
    {
        // Pieces go in whole, so an escape is not split and surrogates come only as pairs. The "@"
        // pieces imitate the marked strings for NaN, int64 and references, alone or in the middle
        // of other text.
        static const char* const kPieces[] = {"a", "b", "key", " ", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xff",
                                               "\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "\\u0041",
                                               "\\u00e9", "\\u07FF", "\\u0800", "\\uffff", "\\ud83d\\ude00", "\\udbff\\udfff",
                                               "@", "$$", "@@nan$$", "@i64@7b$i64$", "@ref buffer(0)"};
        *t += '"';
        for (uint32_t n = Next(5); n; --n) *t += kPieces[Next(std::size(kPieces))];
        *t += '"';
    }

    void Number(std::string* t)
    {
        // Holds only numbers the direct reader takes itself. A value such as 1e400 would break the
        // test's demand that every plain document is read directly.
        static const char* const kNumbers[] = {"0", "-0", "7", "-13", "2147483647", "2147483648", "-2147483647",
                                                "-2147483648", "4294967296", "999999999999999999", "-999999999999999999",
                                                "0.5", "-0.25", "1e3", "1E-3", "2.5e+10", "1.7976931348623157e308",
                                                "5e-324", "3.141592653589793238", "0.1", "100.0"};
        *t += kNumbers[Next(std::size(kNumbers))];
    }

    void Value(std::string* t, int depth)
    {
        // From depth 5 on the pick is 4 to 8, which leaves strings, numbers and literals. That
        // ends the recursion and keeps nesting at five containers, far below the direct reader's
        // limit of 100.
        const uint32_t pick = depth >= 5 ? 4 + Next(5) : Next(9);
        switch (pick) {
        case 0:
        case 1: {
            *t += '[';
            Space(t);
            for (uint32_t n = Next(5), i = 0; i < n; ++i) {
                if (i) *t += ',', Space(t);
                Value(t, depth + 1);
                Space(t);
            }
            *t += ']';
            break;
        }
        case 2:
        case 3: {
            *t += '{';
            Space(t);
            static const char* const kKeys[] = {"\"a\"", "\"b\"", "\"c\"", "\"\"", "\"\\u00e9\"", "\"a b\"", "\"x\\ny\""};
            // One bit per entry of kKeys: after "a" and "c" are written, used is 5.
            uint32_t used = 0; // repeated keys are json-c's to read
            for (uint32_t n = Next(6), i = 0; i < n; ++i) {
                const uint32_t key = Next(std::size(kKeys));
                // A skipped key cannot upset the commas. Nothing is used yet when i is 0, so the
                // first pass writes a member, and each later member rightly starts with a comma.
                if (used & 1u << key) continue;
                used |= 1u << key;
                if (i) *t += ',', Space(t);
                *t += kKeys[key];
                Space(t);
                *t += ':';
                Space(t);
                Value(t, depth + 1);
                Space(t);
            }
            *t += '}';
            break;
        }
        case 4:
        case 5: String(t); break;
        case 6:
        case 7: Number(t); break;
        // The three literals are about equally likely: one third for true, then half of the
        // remaining two thirds each for false and null.
        default: *t += Next(3) == 0 ? "true" : Next(2) ? "false" : "null"; break;
        }
    }

    std::mt19937 m_rng;
};

TEST_F(JsonReadTest, RandomAndDamagedTextsReadTheSameBothWays)
{
    DocumentMaker maker(41);
    static const char* const kInserts[] = {",", "]", "}", "[", "{", ":", "\"", "\\", "/*x*/", "'", "0", "-", "+", ".",
                                           "e", "NaN", "\\u0000", "\\ud800", "\x01", " ", "1e999", "99999999999999999999"};
    // A declined text counts as the same when its target is undefined, so a direct reader that
    // declined everything would pass the comparisons. These counts, checked after the loop, rule
    // that out.
    int directPlain = 0, plain = 0, directDamaged = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text = maker.Make();
        Readings r = ReadBoth(text);
        ++plain;
        directPlain += r.direct;
        EXPECT_TRUE(r.byJsonC) << text << " " << r.error;
        EXPECT_TRUE(r.same) << text << ":" << r.where;
        // Damage: bytes changed, dropped, or lenient and wrong pieces put in.
        for (uint32_t edits = 1 + maker.Next(3); edits && !text.empty(); --edits) {
            const size_t at = maker.Next(static_cast<uint32_t>(text.size()));
            switch (maker.Next(3)) {
            // The new byte is 1 to 255. A zero would end the text early at c_str() and hide the
            // rest from both readers.
            case 0: text[at] = static_cast<char>(1 + maker.Next(255)); break;
            case 1: text.erase(at, 1); break;
            default: text.insert(at, kInserts[maker.Next(std::size(kInserts))]); break;
            }
        }
        r = ReadBoth(text);
        directDamaged += r.direct;
        // Both readers may refuse a damaged text. What may not happen is that the direct one alone
        // accepts it.
        EXPECT_TRUE(!r.direct || r.byJsonC) << text;
        EXPECT_TRUE(r.same) << text << ":" << r.where;
    }
    EXPECT_EQ(directPlain, plain) << "every plain document is read directly";
    EXPECT_GT(directDamaged, 0) << "some damage leaves plain JSON";
}


// The table slots of a value's containers, depth first (members by id).
void ContainerSlots(const RValue* v, std::vector<int32_t>* out)
{
    // Lists a container before what it holds, and plain values add nothing. An array's slot is
    // found through its owner, a struct's on the struct itself.
    if (RValue_Kind(v) == RV_ARRAY) {
        out->push_back(v->arr->owner->tableIndex);
        for (int32_t i = 0; i < v->arr->Length(); ++i) ContainerSlots(v->arr->ItemAt(i), out);
    } else if (RValue_Kind(v) == RV_OBJECT) {
        out->push_back(v->obj->tableIndex);
        std::vector<std::pair<int32_t, const RValue*>> members;
        v->obj->ForEachMember([&](int32_t id, const RValue* cell) { members.emplace_back(id, cell); });
        // Sorting by id makes both readings list their containers in the same sequence, even where
        // two structs hold their members in different table order.
        std::sort(members.begin(), members.end());
        for (const auto& m : members) ContainerSlots(m.second, out);
    }
}

// Each slot replaced by its rank among them.
std::vector<int32_t> Ranks(std::vector<int32_t> slots)
{
    // Two readings may occupy different slots, so only the relative order can be compared. Slots
    // 40, 7, 19 sort to 7, 19, 40 and become ranks 2, 0, 1.
    std::vector<int32_t> sorted = slots;
    std::sort(sorted.begin(), sorted.end());
    for (int32_t& s : slots) s = static_cast<int32_t>(std::lower_bound(sorted.begin(), sorted.end(), s) - sorted.begin());
    return slots;
}

// Containers are made in the order the conversion of json-c's tree makes
// them (a parent before its children, elements from the last): a struct's
// member order depends on which recycled struct it gets.
TEST_F(JsonReadTest, ContainersAreMadeInTheConversionsOrder)
{
    // Mixes arrays and structs as siblings and as each other's children, so a change in either the
    // parent-first or the last-element-first order has containers to show up in.
    const char* text = "[{\"a\":[1,[\"x\"]],\"b\":{\"c\":[]}},[[],{}],{\"d\":[{},{\"e\":[2]}]},\"s\"]";
    std::vector<int32_t> byJsonC, direct;
    {
        // The inner scope ends this value before the collection below. Only the slot numbers are
        // kept, and they remain usable once the tree is gone.
        callbyname::Value v;
        std::string error;
        ASSERT_TRUE(JSONTextToRValueByJsonC(v.get(), text, &error));
        ContainerSlots(v.get(), &byJsonC);
    }
    // Collecting between the readings lets the second one start without the first tree still
    // taking up slots.
    GC_CollectAll();
    {
        callbyname::Value v;
        ASSERT_TRUE(JSONTextToRValueDirect(v.get(), text));
        ContainerSlots(v.get(), &direct);
    }
    // The text holds seven arrays and seven structs. Checking the count first keeps two lists that
    // are both too short from passing as equal.
    ASSERT_EQ(direct.size(), 14u);
    EXPECT_EQ(Ranks(direct), Ranks(byJsonC));
}

} // namespace
} // namespace jsonreadtest

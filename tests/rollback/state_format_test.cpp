// The save-state format: every encodable kind round-trips, the bytes of the
// format's examples are exact, object graphs (shared, cyclic, deep) come back
// with their shape, unencodable values are refused, and damaged bytes are
// refused with the offset of the damage.
#include <cstring>
#include <string>
#include <tuple>

#include "builtins/type.h"
#include "core/error.h"
#include "core/method.h"
#include "rollback/game_state.h"
#include "rollback/rollback_fixture.h"
#include "rollback/state_format.h"
#include "rollback/state_reader.h"
#include "rollback/state_writer.h"
#include "world/instance.h"

using namespace rbtest;

namespace
{

// A method record bound to the given value, written by hand: the writer never
// binds to anything but an object.
std::vector<uint8_t> MethodBoundTo(const RValue& self)
{
    std::vector<uint8_t> out = {6, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, REF_NEW, 0, 0, 0, 0};
    const int32_t fields[2] = {TestFunctionIndex(), 1};
    const auto* f = reinterpret_cast<const uint8_t*>(fields);
    out.insert(out.end(), f, f + sizeof fields);
    std::vector<uint8_t> value = Encode(self);
    out.insert(out.end(), value.begin(), value.end());
    out.insert(out.end(), {0, 0, 0, 0}); // no members
    return out;
}

class StateFormatTest : public RollbackTest
{
  protected:
    // The reader's answer to an instance section: whether it is well formed, where it ends, the report.
    static std::tuple<bool, int64_t, std::string> CheckedSection(RollbackStateReader& reader,
                                                                 const std::vector<uint8_t>& state, int32_t records)
    {
        IBuffer buffer(const_cast<uint8_t*>(state.data()), static_cast<int32_t>(state.size()), BUFFER_FIXED, 1,
                       false);
        buffer.usedSize = buffer.size;
        buffer.position = kStateHeaderBytes;
        bool ok = false;
        int64_t end = -1;
        const std::string report = ReportOf([&] { ok = reader.CheckSection(&buffer, records, &end); });
        return {ok, end, report};
    }
};

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b)
{
    return std::vector<uint8_t>(b);
}

void Le(std::vector<uint8_t>& out, const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}
template <typename T> void Le(std::vector<uint8_t>& out, T v)
{
    Le(out, &v, sizeof v);
}

TEST_F(StateFormatTest, EveryEncodableKindRoundTripsToAnEqualValue)
{
    Values vals;
    CInstance* other = Make(OBJ_TOKEN);
    auto make = [&](auto fill) -> RValue& {
        RValue& v = vals.New();
        fill(v);
        return v;
    };
    const int32_t fn = TestFunctionIndex();
    RValue& unbound = make([&](RValue& v) {
        RValue args[2];
        args[0].flags = args[1].flags = 0;
        RValue_InitUndefined(&args[0]);
        RValue_InitReal(&args[1], fn);
        F_Method(v, nullptr, nullptr, 2, args);
    });
    RValue& bound = make([&](RValue& v) {
        RValue args[2];
        args[0] = NewStruct();
        SetMember(args[0].obj, "hp", Number(3));
        RValue_InitReal(&args[1], fn);
        args[0].flags = args[1].flags = 0;
        F_Method(v, nullptr, nullptr, 2, args);
        RValue_FreeIfRef(&args[0]);
    });
    struct Case {
        const char* name;
        RValue* value;
    };
    const Case cases[] = {
        {"number", &make([](RValue& v) { RValue_InitReal(&v, -2.5); })},
        {"bool", &make([](RValue& v) { RValue_InitBool(&v, 1); })},
        {"int32", &make([](RValue& v) { RValue_InitInt32(&v, -7); })},
        {"int64", &make([](RValue& v) { RValue_InitInt64(&v, int64_t(1) << 40); })},
        {"pointer", &make([](RValue& v) { RValue_InitPtr(&v, reinterpret_cast<void*>(0x1234)); })},
        {"undefined", &make([](RValue& v) { RValue_InitUndefined(&v); })},
        {"null", &make([](RValue& v) { v.kind = RV_NULL; })},
        {"string", &make([](RValue& v) { RValue_InitString(&v, "hello"); })},
        {"empty string", &make([](RValue& v) { RValue_InitString(&v, ""); })},
        {"array", &make([](RValue& v) {
             v = NewArray(2);
             RValue_InitString(&v.arr->items[1], "x");
         })},
        {"struct", &make([](RValue& v) {
             v = NewStruct();
             SetMember(v.obj, "a", Number(1));
             RValue s{};
             RValue_InitString(&s, "b");
             SetMember(v.obj, "b", s);
             RValue_FreeIfRef(&s);
         })},
        {"unbound method", &unbound},
        {"bound method", &bound},
        {"instance reference (stand-alone: its id)",
         &make([&](RValue& v) { RValue_InitRefTag(&v, 0x4000001, other->id); })},
        {"another instance as an object", &make([&](RValue& v) { RValue_InitObject(&v, other); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RValue back{};
        RValue_InitUndefined(&back);
        ASSERT_TRUE(Decode(Encode(*c.value), &back));
        EXPECT_TRUE(SameValue(*c.value, back));
        RValue_FreeIfRef(&back);
    }
}

TEST_F(StateFormatTest, TheBytesOfTheFormatsExamplesAreExact)
{
    // "" is its kind word and one zero byte.
    RValue empty{};
    RValue_InitString(&empty, "");
    EXPECT_EQ(Encode(empty), Bytes({1, 0, 0, 0, 0}));
    RValue_FreeIfRef(&empty);
    // An array without a record: anonymous, length 0; it comes back an empty array.
    RValue bare{};
    bare.kind = RV_ARRAY;
    EXPECT_EQ(Encode(bare), Bytes({2, 0, 0, 0, REF_ANONYMOUS, 0, 0, 0, 0}));
    RValue back{};
    ASSERT_TRUE(Decode(Encode(bare), &back));
    ASSERT_EQ(RValue_Kind(&back), RV_ARRAY);
    ASSERT_NE(back.arr, nullptr);
    EXPECT_EQ(back.arr->length, 0);
    RValue_FreeIfRef(&back);
    // A struct's members in ascending slot-id order, whatever order they were set in.
    RValue s = NewStruct();
    SetMember(s.obj, "zeta_rb", Number(1));
    SetMember(s.obj, "alpha_rb", Number(2));
    const int32_t zeta = Code_Variable_FindAlloc("zeta_rb"), alpha = Code_Variable_FindAlloc("alpha_rb");
    std::vector<uint8_t> want;
    Le<uint32_t>(want, RV_OBJECT);
    Le<int32_t>(want, 0);
    Le<int32_t>(want, OBJKIND_STRUCT);
    Le<uint8_t>(want, REF_NEW);
    Le<int32_t>(want, 0);
    Le<int32_t>(want, 2);
    for (int32_t id : {zeta < alpha ? zeta : alpha, zeta < alpha ? alpha : zeta}) {
        const char* name = Code_Variable_GetName(id);
        Le(want, name, std::strlen(name) + 1);
        Le<uint32_t>(want, RV_NUMBER);
        Le<double>(want, id == zeta ? 1.0 : 2.0);
    }
    EXPECT_EQ(Encode(s), want);
    RValue_FreeIfRef(&s);
}

TEST_F(StateFormatTest, GraphsComeBackWithTheirShape)
{
    // A struct holding itself directly and through an array, and one array held twice.
    RValue root = NewStruct();
    RValue list = NewArray(2);
    SetMember(root.obj, "self", root);
    RValue_Assign(&list.arr->items[0], &root);
    SetMember(root.obj, "list", list);
    SetMember(root.obj, "again", list);
    const std::vector<uint8_t> bytes = Encode(root);
    RValue back{};
    ASSERT_TRUE(Decode(bytes, &back));
    ASSERT_EQ(RValue_Kind(&back), RV_OBJECT);
    EXPECT_EQ(Member(back.obj, "self")->obj, back.obj);
    RValue* l = Member(back.obj, "list");
    ASSERT_EQ(RValue_Kind(l), RV_ARRAY);
    EXPECT_EQ(l->arr, Member(back.obj, "again")->arr); // one shared array
    EXPECT_EQ(l->arr->items[0].obj, back.obj);
    EXPECT_TRUE(SameValue(root, back));
    // Written once: a second occurrence is only a REF_EXISTING.
    EXPECT_LT(bytes.size(), 120u);
    RValue_FreeIfRef(&back);
    RValue_FreeIfRef(&list);
    RValue_FreeIfRef(&root);
}

TEST_F(StateFormatTest, NestingIsBoundedByMemoryNotByTheStack)
{
    // An array holding an array 100,000 deep, and a struct chain as deep.
    constexpr int32_t kDepth = 100000;
    for (bool structs : {false, true}) {
        SCOPED_TRACE(structs ? "structs" : "arrays");
        RValue top = structs ? NewStruct() : NewArray(1);
        RValue inner{};
        RValue_Assign(&inner, &top);
        for (int32_t i = 0; i < kDepth; ++i) {
            RValue next = structs ? NewStruct() : NewArray(1);
            if (structs)
                SetMember(inner.obj, "next", next);
            else
                RValue_Assign(&inner.arr->items[0], &next);
            RValue_Assign(&inner, &next);
            RValue_FreeIfRef(&next);
        }
        RValue_FreeIfRef(&inner);
        RValue back{};
        ASSERT_TRUE(Decode(Encode(top), &back));
        int32_t depth = 0;
        for (const RValue* v = &back; v;) {
            const RValue* next = structs ? (v->obj ? Member(v->obj, "next") : nullptr)
                                         : (v->arr && v->arr->length ? &v->arr->items[0] : nullptr);
            if (!next || RValue_Kind(next) != RValue_Kind(&back)) break;
            v = next;
            ++depth;
        }
        EXPECT_EQ(depth, kDepth);
        RValue_FreeIfRef(&back);
        RValue_FreeIfRef(&top);
    }
}

TEST_F(StateFormatTest, WhatCannotBeReadBackIsRefusedAndWrittenAsUndefined)
{
    RValue weak{};
    RValue_InitObject(&weak, WeakRef_Create(Make(OBJ_TOKEN)));
    RValue vec{};
    vec.kind = RV_VEC3;
    const struct {
        const char* name;
        const RValue* value;
        const char* message;
    } cases[] = {
        {"vec3", &vec, "Can't serialize RValue with kind=4 (vec3)."},
        {"weak reference", &weak, "Can't serialize RValue with kind=6 (struct)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReportOf([&] { Encode(*c.value); }), c.message);
        g_bSuppressErrors = true;
        EXPECT_EQ(Encode(*c.value), Bytes({5, 0, 0, 0}));
        g_bSuppressErrors = false;
    }
}

TEST_F(StateFormatTest, DamagedBytesAreRefusedAtTheByteOfTheDamage)
{
    RValue s = NewStruct();
    SetMember(s.obj, "a", Number(1));
    const std::vector<uint8_t> good = Encode(s);
    RValue_FreeIfRef(&s);
    // kind(4) null(4) objkind(4) ref(1) refid(4) count(4) "a\0"(2) kind(4) f64(8) = 35 bytes.
    ASSERT_EQ(good.size(), 35u);
    auto with = [&](size_t at, std::initializer_list<uint8_t> patch) {
        std::vector<uint8_t> b = good;
        size_t i = at;
        for (uint8_t x : patch)
            b[i++] = x;
        return b;
    };
    // A RefID met again that was never given out.
    std::vector<uint8_t> unknownRef = good;
    unknownRef[12] = REF_EXISTING;
    unknownRef[13] = 9;
    unknownRef.resize(17);
    const auto at = [](int32_t byte) { return "Malformed rollback state at byte " + std::to_string(byte); };
    // The failures the format names come in its own words; the rest name their byte.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string report;
    } cases[] = {
        {"cut in the kind word", std::vector<uint8_t>(good.begin(), good.begin() + 2), at(0)},
        {"cut in the last number", std::vector<uint8_t>(good.begin(), good.end() - 3), at(27)},
        {"cut in a member's kind word", std::vector<uint8_t>(good.begin(), good.begin() + 26), at(23)},
        {"unknown member kind", with(23, {4}), "Invalid RValue in deserialisation."},
        {"unknown value kind", with(0, {4}), "Invalid RValue in deserialisation."},
        {"object kind out of range", with(8, {9}), "No idea how to create OBJECT_KIND=9."},
        {"reference kind out of range", with(12, {7}), "Invalid ReferenceKind 7 (malformed input?)."},
        {"RefID never given out", unknownRef, "RefID 9 has no object (malformed input?)."},
        {"RefID not the next", with(13, {5}), at(13)},
        {"member count past the bytes left", with(17, {0xFF, 0xFF, 0, 0}), at(17)},
        {"negative member count", with(17, {0xFF, 0xFF, 0xFF, 0xFF}), at(17)},
        {"a method bound to a number", MethodBoundTo(Number(2)), at(25)},
        {"name without its zero", with(22, {'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n'}),
         at(21)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RValue back{};
        bool ok = true;
        EXPECT_EQ(ReportOf([&] { ok = Decode(c.bytes, &back); }), c.report);
        g_bSuppressErrors = true;
        EXPECT_FALSE(Decode(c.bytes, &back));
        EXPECT_EQ(RValue_Kind(&back), RV_UNDEFINED);
        g_bSuppressErrors = false;
    }
}

// Members of names and texts of every short length, of every plain kind, an
// array of them, a struct of plain members met twice, the array met again and
// no object; `mark` changes each plain member's name at one end.
void SetPlainMembers(VVObjectBase* holder, char mark)
{
    RValue list = NewArray(12);
    std::string name, text;
    for (int32_t n = 0; n < 12; ++n, text += static_cast<char>('a' + n)) {
        name = std::string(static_cast<size_t>(n) + 1, 'n');
        if (mark) name[static_cast<size_t>(n) % 2 ? 0 : name.size() - 1] = mark;
        RValue v{};
        switch (n % 6) {
        case 0: RValue_InitReal(&v, n * 0.25); break;
        case 1: RValue_InitString(&v, text.c_str()); break;
        case 2: v.kind = RV_INT32; v.v32 = -n; break;
        case 3: v.kind = RV_INT64; v.v64 = int64_t{1} << (40 + n); break;
        case 4: v.kind = RV_BOOL; v.val = 1; break;
        default: v.kind = n % 4 ? RV_NULL : RV_UNDEFINED; break;
        }
        SetMember(holder, name.c_str(), v);
        RValue_Assign(list.arr->items + n, &v);
        RValue_FreeIfRef(&v);
    }
    SetMember(holder, "list", list);
    RValue inner = NewStruct();
    SetMember(inner.obj, "x", Number(1));
    RValue word{};
    RValue_InitString(&word, "inner");
    SetMember(inner.obj, "y", word);
    RValue_FreeIfRef(&word);
    SetMember(holder, "inner", inner);
    SetMember(holder, "inner_again", inner);
    SetMember(holder, "list_again", list);
    RValue none{};
    none.kind = RV_OBJECT;
    none.obj = nullptr;
    SetMember(holder, "none", none);
    RValue_FreeIfRef(&inner);
    RValue_FreeIfRef(&list);
}

RValue PlainStruct(char mark)
{
    RValue s = NewStruct();
    SetPlainMembers(s.obj, mark);
    return s;
}


} // namespace

// The reader passes over (and sets) plain members, elements and simple
// structs and arrays in one walk, comparing each name with the one read at
// its place before. Every cut and every changed byte of a state is answered
// as the general walk alone answers it, by a fresh reader and by one that
// read the state before; one that read other names at those places reads the
// state back whole.
TEST_F(StateFormatTest, TheFastWalksAnswerAsTheGeneralWalkWhetherTheNamesAreKnownOrNot)
{
    Values values;
    RValue& s = values.New();
    s = PlainStruct(0);
    const std::vector<uint8_t> good = Encode(s);
    auto read = [](RollbackStateReader& reader, const std::vector<uint8_t>& bytes, RValue* out) {
        IBuffer buffer(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1,
                       false);
        buffer.usedSize = buffer.size;
        bool ok = false;
        const std::string report = ReportOf([&] { ok = reader.ReadValue(&buffer, nullptr, nullptr, out); });
        return std::make_pair(ok, report);
    };
    RollbackStateReader known(nullptr, 0);
    ASSERT_TRUE(read(known, good, &values.New()).first);
    for (char mark : {'m', 'o'}) {
        RollbackStateReader other(nullptr, 0);
        RValue& apart = values.New();
        apart = PlainStruct(mark);
        ASSERT_TRUE(read(other, Encode(apart), &values.New()).first);
        RValue& back = values.New();
        ASSERT_TRUE(read(other, good, &back).first) << mark;
        EXPECT_TRUE(SameValue(back, s)) << mark;
    }
    // The general walk alone is the reference.
    auto alike = [&](const std::vector<uint8_t>& bytes, const std::string& trace) {
        SCOPED_TRACE(trace);
        RollbackStateReader general(nullptr, 0), fresh(nullptr, 0);
        general.SetFastWalks(false);
        RValue& g = values.New();
        const auto expected = read(general, bytes, &g);
        for (RollbackStateReader* reader : {&fresh, &known}) {
            RValue& back = values.New();
            EXPECT_EQ(read(*reader, bytes, &back), expected);
            if (expected.first) {
                EXPECT_TRUE(SameValue(back, g));
            }
        }
        return expected.first;
    };
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(alike(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)),
                           "cut at " + std::to_string(cut)));
    for (size_t at = 0; at < good.size(); ++at) {
        std::vector<uint8_t> b = good;
        b[at] = 0x5A;
        alike(b, "byte " + std::to_string(at));
    }
}

// The check pass over an instance section with the fast walks, fresh and
// after a restore (names known), answers every cut and changed byte as the
// general walk alone does: nothing damaged reaches the apply pass.
TEST_F(StateFormatTest, TheFastWalksCheckASectionAsTheGeneralWalkDoes)
{
    SetPlainMembers(Make(OBJ_MOVER), 0);
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> good = Save(ids);
    const auto records = static_cast<int32_t>(ids.size());
    RollbackWorkspace work;
    uint8_t input[2];
    ASSERT_TRUE(Rollback_LoadState(good.data(), static_cast<int32_t>(good.size()), ids.data(), records, input, 2,
                                   &work));
    const int64_t end = std::get<1>(CheckedSection(work.reader, good, records));
    for (int64_t at = kStateHeaderBytes; at < end; ++at) {
        for (int variant = 0; variant < 3; ++variant) {
            std::vector<uint8_t> bytes = good;
            if (variant == 0)
                bytes.resize(static_cast<size_t>(at));
            else
                bytes[static_cast<size_t>(at)] = variant == 1 ? 0x00 : 0x5A;
            SCOPED_TRACE(std::to_string(at) + " " + std::to_string(variant));
            RollbackStateReader general(ids.data(), records), fresh(ids.data(), records);
            general.SetFastWalks(false);
            const auto expected = CheckedSection(general, bytes, records);
            EXPECT_EQ(CheckedSection(fresh, bytes, records), expected);
            EXPECT_EQ(CheckedSection(work.reader, bytes, records), expected);
        }
    }
}

// The inline comparison of names and short texts against memcmp: every length
// up to past the word sizes, equal and with one byte changed at each place.
TEST(StateInTest, SameBytesAgreesWithMemcmp)
{
    uint8_t a[24], b[24];
    for (int32_t n = 0; n <= 20; ++n) {
        for (int32_t k = 0; k < 24; ++k)
            a[k] = b[k] = static_cast<uint8_t>('a' + k);
        EXPECT_TRUE(StateIn::SameBytes(a, b, n)) << n;
        for (int32_t at = 0; at < n; ++at) {
            b[at] ^= 0x20;
            EXPECT_EQ(StateIn::SameBytes(a, b, n), std::memcmp(a, b, static_cast<size_t>(n)) == 0) << n << " " << at;
            EXPECT_FALSE(StateIn::SameBytes(a, b, n)) << n << " " << at;
            b[at] ^= 0x20;
        }
        // Bytes past n do not count.
        if (n < 24) b[n] ^= 1;
        EXPECT_TRUE(StateIn::SameBytes(a, b, n)) << n;
    }
}

// Variable names, the VARI chunk and variable access on every kind of target.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/rollback_service.h"
#include "core/run_flags.h"
#include "world/layer_placement.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/ibuffer.h"
#include "core/member_id_cache.h"
#include "world/instance.h"
#include "core/method.h"
#include "core/object.h"
#include "core/value.h"
#include "core/variable.h"
#include "datafile/code.h"
#include "datafile/writer.h"
#include "platform/main_thread.h"
#include "support.h"

namespace {

constexpr int32_t kWhole = ARRAY_INDEX_NONE;

class VariableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coretest::StartInlineRuntime();
        g_VariableNewFormat = true;
        savedInstanceCount = g_InstanceVariableCount;
        // The runtime's shared objects (global object, prototypes) live for the
        // whole process and name their members by the ids of these tables:
        // every test leaves the tables as it found them. The prototypes are
        // made first: one made within a test would name "toString" by an id
        // of the test's own tables, lost when they are put back.
        Struct_Prototype();
        Struct_BasePrototype();
        for (int32_t i = 0; i < Code_Variable_NameCount(); ++i)
            savedNames.push_back(Code_Variable_GetName(VARIABLE_ID_BASE + i));
        Variable_BuiltIn_Begin();
        Code_Variable_Init(4, 8);
    }
    void RestoreNames()
    {
        Code_Variable_Init(0, static_cast<int32_t>(savedNames.size()));
        std::vector<VariableSlot> slots;
        for (size_t i = 0; i < savedNames.size(); ++i)
            if (savedNames[i] != "<unknown variable>")
                slots.push_back({savedNames[i].c_str(), VARIABLE_ID_BASE + static_cast<int32_t>(i)});
        std::vector<VariableSlot*> list;
        for (VariableSlot& slot : slots) list.push_back(&slot);
        list.push_back(nullptr);
        Code_Variable_ResolveSlots(list.data());
        g_InstanceVariableCount = savedInstanceCount;
    }
    // An id for a new name that no shared runtime object (the global object,
    // the struct prototype, both made once per process) holds as a member yet:
    // the tables start afresh in every test, those objects do not.
    static int32_t FreshId(const char* base)
    {
        for (int n = 0;; ++n) {
            const int32_t id = Code_Variable_Register((base + std::to_string(n)).c_str());
            if (!GC_GlobalObject()->FindOwnMember(id) && !Struct_Prototype()->FindOwnMember(id)) return id;
        }
    }
    void TearDown() override
    {
        Instance_Reset();
        DepthChange_Clear();
        RollbackService_Reset();
        Variable_BuiltIn_Free();
        g_VariableNewFormat = true;
        RestoreNames();
        g_bSuppressErrors = g_bErrorPending = g_bErrorOccurred = false;
        g_CommandLineHeadless = false;
        if (g_pLastError) RefString_Release(g_pLastError);
        g_pLastError = nullptr;
        GC_CollectAll();
    }
    static RValue Num(double d)
    {
        RValue v{};
        RValue_InitReal(&v, d);
        return v;
    }
    static double Read(const RValue& v) { return RValue_AsReal(&v); }

    std::vector<std::string> savedNames;
    int32_t savedInstanceCount = 2;
};

using coretest::ReportOf;

// ---- names --------------------------------------------------------------------------------------

TEST_F(VariableTest, NamesGetIdsFrom100000AndBuiltinsKeepTheirIndex)
{
    EXPECT_EQ(Code_Variable_Register("alpha"), 100000);
    EXPECT_EQ(Code_Variable_Register("beta"), 100001);
    EXPECT_EQ(Code_Variable_Register("alpha"), 100000);
    EXPECT_EQ(Code_Variable_Register("x"), Variable_BuiltIn_Find("x"));
    EXPECT_EQ(Code_Variable_Register("x"), 0);
    EXPECT_EQ(Code_Variable_FindAlloc("gamma"), 100002);
    EXPECT_EQ(Code_Variable_FindAlloc("y"), 1);
    EXPECT_EQ(Code_Variable_Find("beta"), 100001);
    EXPECT_EQ(Code_Variable_Find("x"), -1); // the map only
    EXPECT_EQ(Code_VariableIdByName("x"), 0);
    EXPECT_EQ(Code_VariableIdByName("gamma"), 100002);
    EXPECT_EQ(Code_VariableIdByName("nothing"), -1);
    EXPECT_EQ(Code_Variable_FindKind("x", 9), 0);
    EXPECT_EQ(Code_Variable_FindKind("beta", 1), 100001);
    EXPECT_EQ(Code_Variable_FindKind("beta", 3), -1);

    EXPECT_STREQ(Code_Variable_GetName(100001), "beta");
    EXPECT_STREQ(Code_Variable_GetName(5), "ystart"); // the sixth builtin variable
    EXPECT_STREQ(Code_Variable_GetName(100999), "<unknown variable>");
    EXPECT_STREQ(Code_Variable_GetName(-1), "<unknown built-in variable>");
    EXPECT_STREQ(Code_Variable_GetName(9999), "<unknown built-in variable>");

    // The array grows past its first capacity without changing earlier ids.
    for (int i = 0; i < 200; ++i) {
        const std::string name = "v" + std::to_string(i);
        ASSERT_EQ(Code_Variable_Register(name.c_str()), 100003 + i);
    }
    EXPECT_STREQ(Code_Variable_GetName(100000), "alpha");
    EXPECT_STREQ(Code_Variable_GetName(100202), "v199");
    EXPECT_EQ(Code_Variable_NameCount(), 203);
}

TEST_F(VariableTest, LegacyNamesAndAddName)
{
    EXPECT_EQ(Code_Variable_RegisterLegacy("a"), 100000);
    EXPECT_EQ(Code_Variable_RegisterLegacy("b"), 100001);
    EXPECT_EQ(Code_Variable_RegisterLegacy("a"), 100000);
    EXPECT_EQ(Code_Variable_RegisterLegacy("speed"), Variable_BuiltIn_Find("speed"));
    g_VariableNewFormat = false;
    EXPECT_STREQ(Code_Variable_GetName(100001), "b");
    g_VariableNewFormat = true;
    EXPECT_STREQ(Code_Variable_GetName(100001), "<unknown variable>");

    Code_Variable_AddName("far", 200005);
    EXPECT_EQ(Code_Variable_Find("far"), 200005);
    // Past the array, a map entry whose id equals the index names it.
    Code_Variable_AddName("odd", 7);
    EXPECT_STREQ(Code_Variable_GetName(100007), "odd");
}

TEST_F(VariableTest, MemberIdCacheFollowsTheNameTables)
{
    RefString* name = RefString_New("cached_name");
    EXPECT_EQ(MemberIdCache_Find(name), -1); // no id yet: nothing kept
    EXPECT_EQ(name->m_refCount, 1);
    Code_Variable_AddName("cached_name", 100003);
    EXPECT_EQ(MemberIdCache_Find(name), 100003);
    EXPECT_EQ(name->m_refCount, 2); // the cache holds the string it keeps
    EXPECT_EQ(MemberIdCache_Find(name), 100003);
    // The name given another id, the tables made afresh, the builtins registered again.
    Code_Variable_AddName("cached_name", 100005);
    EXPECT_EQ(MemberIdCache_Find(name), 100005);
    Code_Variable_Init(4, 8);
    EXPECT_EQ(name->m_refCount, 1);
    EXPECT_EQ(MemberIdCache_Find(name), -1);
    Code_Variable_AddName("cached_name", 100004);
    EXPECT_EQ(MemberIdCache_Find(name), 100004);
    Variable_BuiltIn_Begin();
    EXPECT_EQ(name->m_refCount, 1);
    RefString* speed = RefString_New("speed");
    EXPECT_EQ(MemberIdCache_Find(speed), Variable_BuiltIn_Find("speed"));
    RefString_Release(speed);
    RefString_Release(name);
}

TEST_F(VariableTest, CompiledSlotsResolve)
{
    VariableSlot g1{"score_total", -1}, g2{"level", -1}, a{"hp", -1}, b{"mana", 100001}, c{"speed", -1},
        bogus{"wild", 100000 + (1 << 30)};
    VariableSlot* slots[] = {&g1, &g2, &a, &b, &c, &bogus, nullptr};
    Code_Variable_RegisterGlobalSlots(slots, 2, 4);
    EXPECT_EQ(g1.id, 100000);
    EXPECT_EQ(g2.id, 100001);
    EXPECT_EQ(Code_Variable_GlobalCount(), 2);
    // Later registrations of a global's name answer its slot in the globals list.
    EXPECT_EQ(Code_Variable_Register("level"), 1);

    Code_Variable_ResolveSlots(slots);
    EXPECT_EQ(g1.id, 100000);
    EXPECT_EQ(b.id, 100001);
    EXPECT_EQ(c.id, Variable_BuiltIn_Find("speed"));
    EXPECT_GE(a.id, 100000);
    EXPECT_NE(a.id, b.id);
    // An id far outside the tables is not trusted: the name is resolved again.
    EXPECT_LT(bogus.id, 100000 + (1 << 22));
    EXPECT_EQ(Code_Variable_Find("mana"), 100001);
    EXPECT_STREQ(Code_Variable_GetName(100001), "mana");
}

// ---- the VARI chunk ---------------------------------------------------------------------------

struct VariImage {
    DataFile::Image image;
    std::vector<DataFile::Label> words;
    const uint8_t* body = nullptr;
    size_t length = 0;
    uint32_t WordAt(size_t i) const
    {
        uint32_t w;
        std::memcpy(&w, image.bytes.data() + image.AddressOf(words[i]), 4);
        return w;
    }
    uint8_t* Bytes() { return image.bytes.data(); }
};

// A CODE chunk of six words (top bits 0b01010), and a VARI chunk whose first
// variable is referenced by words 0, 2 and 5, its second by word 3 and its
// third by words 1 and 4.
VariImage MakeVari(uint8_t version, const char* first, const char* second, const char* third = "gamma")
{
    DataFile::Writer w;
    w.SetVersion(version);
    DataFile::Chunk& code = w.Add("CODE");
    VariImage v;
    for (int i = 0; i < 6; ++i) v.words.push_back(code.U32(0x50000000u));
    DataFile::VariDesc a, b, c;
    a.name = first;
    a.occurrences = {v.words[0], v.words[2], v.words[5]};
    b.name = second;
    b.occurrences = {v.words[3]};
    c.name = third;
    c.occurrences = {v.words[1], v.words[4]};
    DataFile::AddVari(w, {a, b, c}, DataFile::VariHead{3, 0, 5});
    v.image = w.Build();
    const DataFile::ChunkPlace* place = v.image.FindChunk("VARI");
    v.body = v.image.bytes.data() + place->header + 8;
    v.length = place->length;
    return v;
}

TEST_F(VariableTest, VariNewFormPatchesEveryReference)
{
    VariImage v = MakeVari(17, "health_points", "x");
    char error[256];
    ASSERT_TRUE(VARI_Load(v.body, v.length, v.Bytes(), v.image.bytes.size(), true, error, sizeof error)) << error;
    EXPECT_EQ(VARI_GlobalCount(), 3);
    EXPECT_EQ(VARI_InstanceCount(), 2); // 0 is read as 2
    EXPECT_EQ(VARI_MaxLocalCount(), 5);
    const int32_t id = Code_Variable_Find("health_points");
    ASSERT_EQ(id, 100000);
    for (size_t i : {0u, 2u, 5u}) {
        EXPECT_EQ(v.WordAt(i) & 0x07FFFFFFu, static_cast<uint32_t>(id) & 0x07FFFFFFu) << i;
        EXPECT_EQ(v.WordAt(i) & 0xF8000000u, 0x50000000u) << i; // top 5 bits kept
    }
    EXPECT_EQ(v.WordAt(3), 0x50000000u); // "x" is builtin variable 0
    EXPECT_EQ(v.WordAt(1), 0x50000000u | 100001u);
    EXPECT_EQ(v.WordAt(4), 0x50000000u | 100001u);
}

TEST_F(VariableTest, VariOldFormUsesLegacyIds)
{
    VariImage v = MakeVari(14, "alpha", "beta");
    char error[256];
    ASSERT_TRUE(VARI_Load(v.body, v.length, v.Bytes(), v.image.bytes.size(), false, error, sizeof error)) << error;
    for (size_t i : {0u, 2u, 5u}) EXPECT_EQ(v.WordAt(i) & 0x07FFFFFFu, 100000u) << i;
    EXPECT_EQ(v.WordAt(3) & 0x07FFFFFFu, 100001u);
    EXPECT_EQ(v.WordAt(4) & 0x07FFFFFFu, 100002u);
    g_VariableNewFormat = false;
    EXPECT_STREQ(Code_Variable_GetName(100001), "beta");
}

TEST_F(VariableTest, VariShortChunkOnlyInitialises)
{
    Code_Variable_Register("stale");
    const uint8_t body[16] = {};
    ASSERT_TRUE(VARI_Load(body, sizeof body, nullptr, 0, true, nullptr, 0));
    EXPECT_EQ(Code_Variable_Find("stale"), -1);
}

TEST_F(VariableTest, VariDamagedBodiesFailCleanly)
{
    struct Damage {
        const char* what;
        size_t field;   // byte offset inside the first entry
        uint32_t value; // written there
    };
    // New form entries: name, scope, id, count, first reference.
    const Damage rows[] = {
        {"count past the end", 12, 0x00FFFFFFu},
        {"negative count", 12, 0x80000000u},
        {"first reference outside", 16, 0x7FFFFFF0u},
        {"name outside", 0, 0x7FFFFFF0u},
    };
    for (const Damage& d : rows) {
        VariImage v = MakeVari(17, "alpha", "beta");
        uint8_t* entry = v.Bytes() + (v.body - v.image.bytes.data()) + 12;
        std::memcpy(entry + d.field, &d.value, 4);
        char error[256] = "unchanged";
        EXPECT_FALSE(VARI_Load(v.body, v.length, v.Bytes(), v.image.bytes.size(), true, error, sizeof error))
            << d.what;
        EXPECT_NE(std::strstr(error, "VARI chunk damaged"), nullptr) << d.what << ": " << error;
    }
    // A chain distance that leaves the image stops the walk as well.
    VariImage v = MakeVari(17, "alpha", "beta");
    uint8_t* word = v.Bytes() + v.image.AddressOf(v.words[0]);
    const uint32_t far = 0x50000000u | 0x07FFFFF0u;
    std::memcpy(word, &far, 4);
    EXPECT_FALSE(VARI_Load(v.body, v.length, v.Bytes(), v.image.bytes.size(), true, nullptr, 0));
}

// ---- access on structs ----------------------------------------------------------------------------

TEST_F(VariableTest, StructMembersReadAndWrite)
{
    RValue s{};
    RValue_NewStruct(&s);
    GCObjectContainer_Keep(s.obj);
    const int32_t hp = FreshId("hp");
    const RValue five = Num(5);
    EXPECT_TRUE(Variable_SetOnTarget(&s, hp, kWhole, &five));
    RValue out{};
    EXPECT_TRUE(Variable_GetOnTarget(&s, hp, kWhole, &out, false, false));
    EXPECT_EQ(Read(out), 5);

    // An element write turns the member into an array.
    const RValue nine = Num(9);
    EXPECT_TRUE(Variable_SetOnObject(s.obj, hp, 2, &nine));
    EXPECT_TRUE(Variable_GetFromObject(s.obj, hp, 2, &out, false, false));
    EXPECT_EQ(Read(out), 9);
    EXPECT_FALSE(Variable_GetFromObject(s.obj, hp, 7, &out, false, false));
    EXPECT_TRUE(Variable_IndexFailed());

    // A builtin variable's id on a struct is a plain member.
    const int32_t x = Variable_BuiltIn_Find("x");
    EXPECT_TRUE(Variable_SetOnTarget(&s, x, kWhole, &five));
    EXPECT_TRUE(Variable_GetFromObject(s.obj, x, kWhole, &out, false, false));
    EXPECT_EQ(Read(out), 5);

    const int32_t missing = FreshId("missing");
    EXPECT_FALSE(Variable_GetFromObject(s.obj, missing, kWhole, &out, false, false));
    EXPECT_EQ(RValue_Kind(&out), RV_UNSET);
    EXPECT_NE(ReportOf([&] { Variable_GetOnTarget(&s, missing, kWhole, &out, false, false); })
                  .find("Unable to get variable " + std::string(Code_Variable_GetName(missing)) + " from object"),
              std::string::npos);
    // With create, a missing member is made as an empty array.
    EXPECT_FALSE(Variable_GetFromObject(s.obj, missing, 0, &out, true, false));
    RValue* cell = s.obj->FindOwnMember(missing);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(RValue_Kind(cell), RV_ARRAY);

    // Members found through the prototype chain are read there.
    RValue child{};
    RValue_NewStruct(&child);
    child.obj->prototype = s.obj;
    EXPECT_TRUE(Variable_GetFromObject(child.obj, x, kWhole, &out, false, false));
    EXPECT_EQ(Read(out), 5);
    // An own member that holds unset still counts as the child's own: the
    // read stops there and does not go on to the prototype's member.
    RValue unset{};
    RValue_InitUnset(&unset);
    child.obj->AddRValue(Code_Variable_GetName(x), &unset);
    EXPECT_FALSE(Variable_GetFromObject(child.obj, x, kWhole, &out, false, false));
    EXPECT_EQ(RValue_Kind(&out), RV_UNSET);
    GCObjectContainer_Remove(s.obj);
    RValue_FreeIfRef(&out);
}

TEST_F(VariableTest, DescribeTargetNamesTheObjectKind)
{
    ObjectInfo_Define(3, -1, "obj_player");
    CInstance* p = Instance_Create(0, 0, 3);
    RValue s{};
    RValue_NewStruct(&s);
    GCObjectContainer_Keep(s.obj);
    CInstance* self = reinterpret_cast<CInstance*>(s.obj);
    const struct {
        const char* className;
        const char* expected;
    } rows[] = {{"hvl_Script_Point", "Point"}, {"___struct___12", "struct"}, {"Vector", "Vector"}};
    for (const auto& r : rows) {
        s.obj->SetClassName(r.className);
        EXPECT_STREQ(Variable_DescribeTarget(self, nullptr, -1), r.expected);
    }
    EXPECT_STREQ(Variable_DescribeTarget(nullptr, p, -2), "obj_player");
    EXPECT_STREQ(Variable_DescribeTarget(nullptr, nullptr, 3), "obj_player");
    EXPECT_STREQ(Variable_DescribeTarget(nullptr, nullptr, p->id), "obj_player");
    EXPECT_STREQ(Variable_DescribeTarget(nullptr, nullptr, 42), "<unknown_object>");
    GCObjectContainer_Remove(s.obj);
}

// ---- access on instances ----------------------------------------------------------------------------

class InstanceVariableTest : public VariableTest {
protected:
    void SetUp() override
    {
        VariableTest::SetUp();
        ObjectInfo_Define(0, -1, "obj_enemy");
        ObjectInfo_Define(1, 0, "obj_boss"); // a child of obj_enemy
        ObjectInfo_Define(2, -1, "obj_wall");
        a = Instance_Create(0, 0, 0);
        b = Instance_Create(0, 0, 1);
        hp = FreshId("hp");
    }
    double Get(int32_t target)
    {
        RValue out = Num(-99);
        EXPECT_TRUE(Variable_GetOnTargetId(target, hp, kWhole, &out, false, false));
        return Read(out);
    }
    CInstance* a = nullptr;
    CInstance* b = nullptr;
    int32_t hp = -1;
};

TEST_F(InstanceVariableTest, InstanceIdsObjectIndicesAndAll)
{
    const RValue one = Num(1), two = Num(2), three = Num(3);
    EXPECT_TRUE(Variable_SetOnTargetId(b->id, hp, kWhole, &two));
    EXPECT_EQ(Get(b->id), 2);
    // Object index 0 names its own instances and its children's.
    EXPECT_TRUE(Variable_SetOnTargetId(0, hp, kWhole, &one));
    EXPECT_EQ(Get(a->id), 1);
    EXPECT_EQ(Get(b->id), 1);
    EXPECT_EQ(Get(1), 1);
    EXPECT_TRUE(Variable_SetOnTargetId(VARIABLE_TARGET_ALL, hp, kWhole, &three));
    EXPECT_EQ(Get(a->id), 3);
    EXPECT_EQ(Get(VARIABLE_TARGET_ALL), 3);

    // The value forms of a target: a number, an instance reference, the object itself.
    RValue ref{};
    RValue_InitRefTag(&ref, REFKIND_INSTANCE, a->id);
    EXPECT_TRUE(Variable_SetOnTarget(&ref, hp, kWhole, &two));
    RValue out{};
    RValue obj{};
    RValue_InitObject(&obj, b);
    EXPECT_TRUE(Variable_GetOnTarget(&ref, hp, kWhole, &out, false, false));
    EXPECT_EQ(Read(out), 2);
    EXPECT_TRUE(Variable_GetOnTarget(&obj, hp, kWhole, &out, false, false));
    EXPECT_EQ(Read(out), 3);

    // noone reads undefined; other negative targets fail.
    EXPECT_TRUE(Variable_GetOnTargetId(VARIABLE_TARGET_NOONE, hp, kWhole, &out, false, false));
    EXPECT_EQ(RValue_Kind(&out), RV_UNDEFINED);
    EXPECT_FALSE(Variable_GetOnTargetId(-7, hp, kWhole, &out, false, false));
    EXPECT_FALSE(Variable_SetOnTargetId(VARIABLE_TARGET_NOONE, hp, kWhole, &one));
}

TEST_F(InstanceVariableTest, SelfAndOther)
{
    const RValue five = Num(5), six = Num(6);
    Variable_SetOnObject(a, hp, kWhole, &five);
    Variable_SetOnObject(b, hp, kWhole, &six);
    RValue self = Num(VARIABLE_TARGET_SELF), other = Num(VARIABLE_TARGET_OTHER), out{};
    EXPECT_TRUE(Variable_GetOnTargetSelfOther(&self, hp, kWhole, &out, a, b));
    EXPECT_EQ(Read(out), 5);
    EXPECT_TRUE(Variable_GetOnTargetSelfOther(&other, hp, kWhole, &out, a, b));
    EXPECT_EQ(Read(out), 6);
    // A struct as self is read directly.
    RValue s{};
    RValue_NewStruct(&s);
    Variable_SetOnObject(s.obj, hp, kWhole, &six);
    EXPECT_TRUE(Variable_GetOnTargetSelfOther(&self, hp, kWhole, &out, reinterpret_cast<CInstance*>(s.obj), a));
    EXPECT_EQ(Read(out), 6);
    // A self without the variable reports through the reporting read.
    const int32_t none = FreshId("none_here");
    EXPECT_EQ(ReportOf([&] { Variable_GetOnTargetSelfOther(&self, none, kWhole, &out, a, b); }),
              "Variable Get " + std::to_string(a->id) + " (" + std::to_string(none) + ", " +
                  std::to_string(kWhole) + ")");
}

TEST_F(InstanceVariableTest, TargetReadsReportTheirCause)
{
    RValue list{};
    RValue_NewArray(&list, 3);
    Variable_SetOnObject(a, hp, kWhole, &list);
    RValue_FreeIfRef(&list);
    RValue out{};
    const std::string id = std::to_string(hp);
    // An index outside the array: the target, the id twice and the index.
    for (const int32_t target : {a->id, 0}) {
        const RValue t = Num(target);
        EXPECT_EQ(ReportOf([&] { Variable_GetOnTarget(&t, hp, 7, &out, false, false); }),
                  "Variable Index [7] out of range [3] - " + std::to_string(target) + "." + id + "(" + id + ",7)");
    }
    // A target that names nothing readable.
    const RValue far = Num(-7);
    EXPECT_EQ(ReportOf([&] { Variable_GetOnTarget(&far, hp, kWhole, &out, false, false); }),
              "Variable Get -7 (" + id + ", " + std::to_string(kWhole) + ")");
}

TEST_F(InstanceVariableTest, MissingInstancesReadSilentlyAndWritesReport)
{
    RValue out = Num(-1);
    const RValue gone = Num(999999);
    EXPECT_EQ(ReportOf([&] { EXPECT_TRUE(Variable_GetOnTarget(&gone, hp, kWhole, &out, false, false)); }), "");
    EXPECT_EQ(Read(out), -1); // untouched
    EXPECT_TRUE(Variable_GetOnObjectIndexQuiet(2, hp, kWhole, &out, false, false));
    EXPECT_FALSE(Variable_GetOnObjectIndex(2, hp, kWhole, &out, false, false));
    EXPECT_FALSE(Variable_GetOnInstanceOrObject(2, hp, kWhole, &out, false, false));
    EXPECT_TRUE(Variable_NoInstanceFound());

    const RValue v = Num(1);
    EXPECT_EQ(ReportOf([&] { Variable_SetOnTargetId(2, hp, kWhole, &v); }),
              "Unable to find any instance for object index '2' name 'obj_wall'");
    EXPECT_EQ(ReportOf([&] { Variable_SetOnTargetId(999999, hp, kWhole, &v); }),
              "Unable to find any instance for object index '999999'");

    // A destroyed instance is skipped everywhere.
    Instance_MarkForDeletion(a);
    Instance_MarkForDeletion(b);
    EXPECT_EQ(ReportOf([&] { Variable_SetOnTargetId(VARIABLE_TARGET_ALL, hp, kWhole, &v); }),
              "Unable to find any instance for object index '-3'");
    g_bSuppressErrors = true;
    EXPECT_FALSE(Variable_SetOnTargetId(VARIABLE_TARGET_ALL, hp, kWhole, &v));
    EXPECT_TRUE(g_bErrorPending);
}

TEST_F(InstanceVariableTest, PendingInstancesAreFoundByObjectIndex)
{
    const RValue v = Num(4);
    CInstance* fresh = Instance_Create(0, 0, 2);
    fresh->instanceFlags &= ~INSTANCE_FLAG_ACTIVE; // created this frame, not yet active
    Instance_NoteActivationChange(0, fresh);
    EXPECT_EQ(ReportOf([&] { EXPECT_TRUE(Variable_SetOnTargetId(2, hp, kWhole, &v)); }), "");
    EXPECT_EQ(Get(2), 4);
    // Element writes reach it too, without reporting a missing target.
    EXPECT_TRUE(Variable_SetElementOnTargetId(2, hp, 1, &v));
    RValue out{};
    EXPECT_TRUE(Variable_GetOnTargetId(2, hp, 1, &out, false, false));
    EXPECT_EQ(Read(out), 4);
    EXPECT_TRUE(Variable_SetElementOnTargetId(999999, hp, 0, &v)); // missing: skipped
    EXPECT_FALSE(Variable_SetElementOnTargetId(-7, hp, 0, &v));
}

TEST_F(InstanceVariableTest, BuiltinVariablesOnInstances)
{
    const int32_t x = Variable_BuiltIn_Find("x");
    const RValue twelve = Num(12);
    EXPECT_TRUE(Variable_SetOnTargetId(a->id, x, kWhole, &twelve));
    EXPECT_EQ(a->x, 12);
    RValue out{};
    EXPECT_TRUE(Variable_GetOnTargetId(a->id, x, kWhole, &out, false, false));
    EXPECT_EQ(Read(out), 12);
    EXPECT_EQ(a->FindOwnMember(x), nullptr); // no member was made

    const int32_t id = Variable_BuiltIn_Find("id");
    EXPECT_EQ(ReportOf([&] { Variable_SetOnObject(a, id, kWhole, &twelve); }), "unable to set built in variable id\n");
    g_bSuppressErrors = true;
    EXPECT_FALSE(Variable_SetOnObject(a, id, kWhole, &twelve));
    EXPECT_TRUE(Variable_GetFromObject(a, id, kWhole, &out, false, false));
    EXPECT_EQ(RValue_RefIndex(&out), a->id);
}

TEST_F(InstanceVariableTest, FindByIdOrObject)
{
    EXPECT_EQ(Instance_FindByIdOrObject(a->id), a);
    EXPECT_EQ(Instance_FindByIdOrObject(b->id), b);
    EXPECT_EQ(Instance_FindByIdOrObject(0), a);
    // With an active instance, the activation-change list is looked at first.
    CInstance* changed = Instance_Create(0, 0, 1);
    Instance_NoteActivationChange(1, changed);
    EXPECT_EQ(Instance_FindByIdOrObject(0), changed);
    EXPECT_EQ(ReportOf([&] { Instance_FindByIdOrObject(7); }),
              "Unable to find any instance for object index '7' name '(null)'");
    g_bSuppressErrors = true;
    EXPECT_EQ(Instance_FindByIdOrObject(999999), nullptr);
}

TEST_F(InstanceVariableTest, ManagedInstancesRefuseWrites)
{
    // A rollback game manages object 0's instances and has locked them
    // (set here, not at the static's start: a repeated run starts locked too).
    static bool s_locked;
    s_locked = true;
    RollbackService managed = RollbackService_Defaults();
    managed.isManaged = [](const CInstance* inst) { return inst->objectIndex == 0; };
    managed.writesForbidden = [] { return s_locked; };
    RollbackService_ReplaceForTest(managed);
    const RValue v = Num(1);
    EXPECT_EQ(ReportOf([&] { Variable_SetOnObject(a, hp, kWhole, &v); }),
              "Writing to variable '" + std::string(Code_Variable_GetName(hp)) +
                  "' in managed object 'obj_enemy' which is read-only. No error");
    s_locked = false;
    CInstance* wall = Instance_Create(0, 0, 2);
    RValue ref{};
    RValue_InitRefTag(&ref, REFKIND_INSTANCE, wall->id);
    EXPECT_EQ(ReportOf([&] { Variable_SetOnObject(a, hp, kWhole, &ref); }),
              "Writing reference to unmanaged object 'obj_wall' to variable '" + std::string(Code_Variable_GetName(hp)) +
                  "' in managed object 'obj_enemy'.");
    EXPECT_TRUE(Variable_SetOnObject(a, hp, kWhole, &v));
}

// ---- globals ------------------------------------------------------------------------------------------

void NamedBuiltin(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_AssignReal(&result, 77); }

TEST_F(VariableTest, GlobalsReadAndWrite)
{
    const int32_t level = FreshId("level");
    const RValue three = Num(3);
    Variable_SetGlobal(level, kWhole, &three);
    RValue out{};
    EXPECT_TRUE(Variable_GetGlobal(level, kWhole, &out, false, false));
    EXPECT_EQ(Read(out), 3);
    EXPECT_EQ(GC_GlobalObject()->GetOrCreateSlot(level)->flags, 7u);
    EXPECT_TRUE(Variable_GetOnTargetId(VARIABLE_TARGET_GLOBAL, level, kWhole, &out, false, false));
    EXPECT_EQ(Read(out), 3);
    const RValue four = Num(4);
    EXPECT_TRUE(Variable_SetOnTargetId(VARIABLE_TARGET_GLOBAL, level, 1, &four));
    EXPECT_TRUE(Variable_GetGlobal(level, 1, &out, false, false));
    EXPECT_EQ(Read(out), 4);

    // An unset global named like a builtin function reads as a method of it.
    int fid = -1;
    if (!Code_FunctionIdByName("hv_test_named_builtin", &fid)) Code_Function_Add("hv_test_named_builtin", NamedBuiltin, 0);
    const int32_t named = Code_Variable_Register("hv_test_named_builtin");
    // The global object outlives the tables: a member an earlier test left
    // under this id would be read instead, so the global is made unset first.
    RValue unset{};
    RValue_InitUnset(&unset);
    Variable_SetGlobal(named, kWhole, &unset);
    EXPECT_TRUE(Variable_GetGlobal(named, kWhole, &out, false, false));
    EXPECT_TRUE(Method_IsCallable(&out));
    RValue_FreeIfRef(&out);
}

// A loaded global is written as Variable_SetGlobal writes it: a global that
// was unset gets the member flags 7, not a cleared flags word.
TEST_F(VariableTest, LoadedGlobalsTakeTheFlagsOfAWrite)
{
    const int32_t coins = FreshId("saved_coins");
    const RValue nine = Num(9);
    Variable_SetGlobal(coins, kWhole, &nine);
    IBuffer b(0, BUFFER_GROW, 1);
    ASSERT_TRUE(Variable_SaveGlobals(&b));
    RValue unset{};
    RValue_InitUnset(&unset);
    Variable_SetGlobal(coins, kWhole, &unset);
    GC_GlobalObject()->GetOrCreateSlot(coins)->flags = 0;
    b.Seek(0, 0);
    ASSERT_TRUE(Variable_LoadGlobals(&b));
    RValue* cell = GC_GlobalObject()->GetOrCreateSlot(coins);
    EXPECT_EQ(Read(*cell), 9);
    EXPECT_EQ(cell->flags, 7u);
}

TEST_F(VariableTest, GlobalFlags)
{
    Variable_Global_Init();
    EXPECT_EQ(Global_IsFlagSet(100003), 0);
    Global_SetFlag(100003, true);
    EXPECT_EQ(Global_IsFlagSet(100003), 1);
    Global_SetFlag(100000 + 10000, true); // outside: ignored
    EXPECT_EQ(Global_IsFlagSet(100000 + 10000), 0);
    EXPECT_EQ(Global_IsFlagSet(5), 0);
    Variable_Global_Init();
    EXPECT_EQ(Global_IsFlagSet(100003), 0);
}

} // namespace

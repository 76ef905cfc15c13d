// Objects: member storage and lookup, adders, reuse, the object table.
#include <gtest/gtest.h>

#include "core/array.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/object.h"
#include "core/value.h"
#include "core/variable.h"
#include "platform/main_thread.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
    }
    void TearDown() override { GC_CollectAll(); }
};

TEST_F(ObjectTest, PrototypeCellIsSharedAndMissingMembersAreCreatedUnset)
{
    VVObjectBase* proto = VVObjectBase::Allocate(2, RV_UNSET, OBJKIND_STRUCT, false);
    VVObjectBase* obj = VVObjectBase::Allocate(2, RV_UNSET, OBJKIND_STRUCT, false);
    obj->prototype = proto;
    const int32_t id = Code_Variable_FindAlloc("speed");
    proto->SetSlotReal(id, 4.0);

    RValue* cell = obj->FindOrCreateMember(id);
    EXPECT_EQ(cell, proto->FindOwnMember(id));
    cell->val = 9.0; // writing through it changes the prototype, not the object
    EXPECT_EQ(proto->FindOwnMember(id)->val, 9.0);
    EXPECT_EQ(obj->FindOwnMember(id), nullptr);

    RValue* fresh = obj->FindOrCreateMember(Code_Variable_FindAlloc("unheard"));
    EXPECT_EQ(fresh->kind, RV_UNSET);
    EXPECT_FALSE(obj->HasMember("unheard"));
    EXPECT_FALSE(obj->HasMember("never-registered-name"));
    EXPECT_EQ(obj->FindMemberByName("never-registered-name"), nullptr);
}

TEST_F(ObjectTest, AddersStoreKindsAndRefuseWhenNotExtensible)
{
    VVObjectBase* o = VVObjectBase::Allocate(2, RV_UNSET, OBJKIND_STRUCT, false);
    struct Row {
        RValue* cell;
        uint32_t kind;
    };
    const Row rows[] = {
        {o->AddInt("i", 3, RV_FLAG_ENUMERABLE), RV_NUMBER}, {o->AddReal("r", 2.5), RV_NUMBER},
        {o->AddBool("b", 0x100), RV_BOOL},                 {o->AddInt64("l", 1LL << 40), RV_INT64},
        {o->AddString("s", "txt"), RV_STRING},             {o->AddPtr("p", o), RV_PTR},
        {o->AddRef("f", 7), RV_REF},
    };
    for (const Row& row : rows) {
        ASSERT_NE(row.cell, nullptr);
        EXPECT_EQ(RValue_Kind(row.cell), row.kind);
    }
    EXPECT_EQ(rows[0].cell->flags, RV_FLAG_ENUMERABLE);
    EXPECT_EQ(rows[2].cell->val, 0.0) << "only the low byte counts";
    EXPECT_STREQ(RValue_GetText(o->FindMemberByName("s")), "txt");
    // Replacing a string releases it (leaks would show under the sanitizer).
    o->AddString("s", "other");
    EXPECT_STREQ(RValue_GetText(o->FindMemberByName("s")), "other");

    o->flags &= ~OBJFLAG_EXTENSIBLE;
    EXPECT_EQ(o->AddReal("r", 99.0), nullptr);
    EXPECT_EQ(o->AddString("new", "x"), nullptr);
    EXPECT_EQ(o->FindMemberByName("r")->val, 2.5);
    EXPECT_EQ(o->FindMemberByName("new"), nullptr);
}

TEST_F(ObjectTest, FixedSlotsHoldSmallIdsAndMapHoldsTheRest)
{
    VVObjectBase* o = VVObjectBase::Allocate(4, RV_UNSET, OBJKIND_STRUCT, true);
    ASSERT_TRUE(o->HasFixedSlots());
    EXPECT_EQ(o->GetOrCreateSlot(2), o->FixedSlot(2));
    EXPECT_EQ(o->FixedSlot(3)->kind, RV_UNSET);
    const int32_t big = Code_Variable_FindAlloc("global_member");
    RValue* cell = o->GetOrCreateSlot(big);
    EXPECT_EQ(cell, o->FindOwnMember(big));
}

TEST_F(ObjectTest, FreedStructRecordIsReusedClean)
{
    VVObjectBase* a = VVObjectBase::Allocate(2, RV_UNSET, OBJKIND_STRUCT, false);
    a->AddReal("x", 1.0);
    a->flags &= ~OBJFLAG_EXTENSIBLE;
    GC_Collect(0);
    ASSERT_GT(ObjectReuse_Count(OBJKIND_STRUCT), 0);
    VVObjectBase* b = VVObjectBase::Allocate(2, RV_UNSET, OBJKIND_STRUCT, false);
    EXPECT_EQ(b, a);
    EXPECT_GE(b->tableIndex, 0);
    EXPECT_EQ(ObjectTable_At(b->tableIndex), b);
    EXPECT_EQ(b->flags, OBJFLAG_EXTENSIBLE);
    EXPECT_TRUE(b->MemberCount() == 0);
    EXPECT_EQ(b->FindMemberByName("x"), nullptr);
}

// Names of the own members in walking order.
std::vector<std::string> InlineTestMemberNames(VVObjectBase* o)
{
    std::vector<std::string> names;
    o->ForEachMember([&](int32_t id, RValue*) { names.push_back(Code_Variable_GetName(id)); });
    return names;
}

// The names of the ids in the walk order of one member map of 8 that saw the
// same adds and removes.
static std::vector<std::string> OneMapOrder(const std::vector<std::pair<const char*, bool>>& steps)
{
    PropertyMap map(8);
    for (const auto& [name, add] : steps) {
        const int32_t id = Code_Variable_Find(name);
        if (add) map.Insert(id, nullptr);
        else map.Delete(id);
    }
    std::vector<std::string> names;
    map.ForEach([&](int32_t id, RValue*) { names.emplace_back(Code_Variable_GetName(id)); });
    return names;
}

// The first member lives in the record; removing it frees the place for the
// next new member, and every walk sees the members in the order one map
// holding them all would give.
TEST_F(ObjectTest, InlineMemberIsRemovedReusedAndWalkedInOneMapsOrder)
{
    ObjectReuse_FreeAll(); // a fresh record: a recycled one may keep its last map
    VVObjectBase* o = VVObjectBase::Allocate(0, RV_UNSET, OBJKIND_STRUCT, false);
    std::vector<std::pair<const char*, bool>> steps{{"a", true}, {"b", true}, {"c", true}};
    std::vector<std::string> grownNames;
    for (int i = 0; i < 12; ++i) grownNames.push_back("m" + std::to_string(i));
    for (const std::string& m : grownNames) steps.emplace_back(m.c_str(), true);
    RValue* a = o->AddString("a", "first");
    EXPECT_EQ(a, &o->inlineCell);
    EXPECT_EQ(o->extra, nullptr) << "one member: one block";
    RValue* b = o->AddReal("b", 2.0);
    RValue* c = o->AddReal("c", 3.0);
    EXPECT_NE(b, &o->inlineCell);
    for (int i = 0; i < 12; ++i) o->AddReal(("m" + std::to_string(i)).c_str(), i); // grows the map
    EXPECT_EQ(o->FindMemberByName("a"), a) << "the inline cell never moves";
    EXPECT_STREQ(RValue_GetText(a), "first");
    EXPECT_EQ(InlineTestMemberNames(o), OneMapOrder(steps));
    EXPECT_EQ(o->MemberCount(), 15);

    const int32_t idA = Code_Variable_Find("a");
    EXPECT_TRUE(o->RemoveMember(idA)); // releases the text (the sanitizer would see a leak)
    EXPECT_FALSE(o->RemoveMember(idA));
    EXPECT_EQ(o->FindOwnMember(idA), nullptr);
    EXPECT_FALSE(o->HasMember("a"));
    EXPECT_EQ(o->MemberCount(), 14);
    EXPECT_EQ(o->FindMemberByName("b")->val, 2.0);
    EXPECT_EQ(o->FindMemberByName("c"), c);

    EXPECT_EQ(o->AddReal("d", 4.0), &o->inlineCell) << "the free inline place takes the next new member";
    RValue* again = o->AddReal("a", 5.0);
    EXPECT_NE(again, &o->inlineCell);
    EXPECT_EQ(o->FindMemberByName("a"), again);
    EXPECT_EQ(o->FindMemberByName("d")->val, 4.0);

    const std::vector<std::string> names = InlineTestMemberNames(o);
    steps.insert(steps.end(), {{"a", false}, {"d", true}, {"a", true}});
    EXPECT_EQ(names, OneMapOrder(steps));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "no id twice";
    EXPECT_EQ(static_cast<int32_t>(names.size()), o->MemberCount());
    // The positional walk sees the same members.
    int32_t seen = 0;
    for (int32_t p = 0; p < o->MemberPositions(); ++p) {
        int32_t id;
        if (RValue* cell = o->MemberAt(p, &id)) {
            EXPECT_EQ(o->FindOwnMember(id), cell);
            ++seen;
        }
    }
    EXPECT_EQ(seen, o->MemberCount());
    // Removing a map member leaves the inline one alone.
    EXPECT_TRUE(o->RemoveMember(Code_Variable_Find("b")));
    EXPECT_EQ(o->FindMemberByName("d"), &o->inlineCell);
    EXPECT_EQ(o->FindMemberByName("b"), nullptr);
}

// A map reserved for n members takes them without growing, and holds what an
// object grown member by member holds; an object with a map keeps it.
TEST_F(ObjectTest, ReservedMembersComeOutInTheOrderOfAddedOnes)
{
    for (int32_t n : {0, 1, 2, 3, 4, 5, 6, 9, 10, 17, 40}) {
        SCOPED_TRACE(n);
        ObjectReuse_FreeAll(); // fresh records: a recycled one may keep its last map
        VVObjectBase* reserved = VVObjectBase::Allocate(0, RV_UNSET, OBJKIND_STRUCT, false);
        VVObjectBase* grown = VVObjectBase::Allocate(0, RV_UNSET, OBJKIND_STRUCT, false);
        reserved->ReserveMembers(n);
        for (int32_t i = 0; i < n; ++i) {
            const std::string name = "r" + std::to_string(i);
            reserved->AddReal(name.c_str(), i);
            grown->AddReal(name.c_str(), i);
        }
        EXPECT_EQ(reserved->MemberCount(), n);
        EXPECT_EQ(InlineTestMemberNames(reserved), InlineTestMemberNames(grown)) << "a reservation keeps the order";
        for (int32_t i = 0; i < n; ++i)
            EXPECT_EQ(reserved->FindMemberByName(("r" + std::to_string(i)).c_str())->val, i);
        // Already with a map: nothing changes.
        if (grown->extra) {
            const int32_t before = grown->MemberPositions();
            grown->ReserveMembers(1000);
            EXPECT_EQ(grown->MemberPositions(), before);
        }
    }
}

// A freed record comes back from the reuse list empty: no inline member, no
// stale map members, weak references, prototype or class name.
TEST_F(ObjectTest, ReusedRecordForgetsEverythingOfItsLastLife)
{
    VVObjectBase* proto = VVObjectBase::Allocate(0, RV_UNSET, OBJKIND_STRUCT, false);
    RValue pv{};
    RValue_InitObject(&pv, proto);
    GC_GlobalObject()->AddRValue("object_test_proto", &pv);
    VVObjectBase* a = VVObjectBase::Allocate(0, RV_UNSET, OBJKIND_STRUCT, false);
    a->AddString("s", "inline text");
    a->AddString("t", "map text");
    a->AddReal("u", 1.0);
    a->prototype = proto;
    a->SetClassName("Reused");
    CWeakRef* w = WeakRef_Create(a);
    RValue wv{};
    RValue_InitObject(&wv, w);
    GC_GlobalObject()->AddRValue("object_test_weak", &wv);
    ASSERT_EQ(a->WeakRefCount(), 1u);

    GC_Collect(0);
    EXPECT_EQ(w->target, nullptr) << "the weak reference learns that its target went";
    VVObjectBase* b = VVObjectBase::Allocate(0, RV_UNSET, OBJKIND_STRUCT, false);
    ASSERT_EQ(b, a);
    EXPECT_EQ(b->MemberCount(), 0);
    EXPECT_EQ(b->inlineId, OBJECT_NO_MEMBER);
    EXPECT_EQ(b->WeakRefCount(), 0u);
    EXPECT_EQ(b->prototype, nullptr);
    EXPECT_EQ(b->ClassName(), nullptr);
    EXPECT_EQ(b->FindMemberByName("s"), nullptr);
    EXPECT_EQ(b->FindMemberByName("t"), nullptr);
    EXPECT_EQ(b->AddReal("v", 7.0), &b->inlineCell);

    RValue u{};
    u.kind = RV_UNDEFINED;
    GC_GlobalObject()->AddRValue("object_test_proto", &u);
    GC_GlobalObject()->AddRValue("object_test_weak", &u);
}

TEST_F(ObjectTest, TableReusesFreedIndices)
{
    VVObjectBase* a = VVObjectBase::Allocate(0, RV_UNSET, OBJKIND_STRUCT, false);
    const int32_t index = a->tableIndex;
    const int32_t live = ObjectTable_LiveCount();
    ObjectTable_Remove(a);
    EXPECT_EQ(a->tableIndex, -1);
    EXPECT_EQ(ObjectTable_LiveCount(), live - 1);
    VVObjectBase* b = new VVObjectBase(0, RV_UNSET);
    EXPECT_EQ(ObjectTable_Add(b), index);
    delete a; // never registered again: deleting it leaves the table alone
    EXPECT_EQ(ObjectTable_At(index), b);
}

// An entry carries the object and its summary byte together: summary bits
// set or a generation noted leave the address intact, a move takes both
// along, and an emptied entry is 0.
TEST_F(ObjectTest, TableEntriesCarryTheObjectWithItsSummary)
{
    VVObjectBase* a = VVObjectBase::Allocate(0, RV_UNSET, OBJKIND_STRUCT, false);
    auto entry = [](int32_t i) { return ObjectTable_Entries()[i]; };
    const int32_t i = a->tableIndex;
    EXPECT_EQ(ObjectTable_EntryObject(entry(i)), a);
    EXPECT_EQ(ObjectTable_EntryInfo(entry(i)), OBJINFO_PLAIN);
    ObjectTable_SetInfoBits(a, OBJINFO_REMEMBERED);
    a->generation = 3;
    ObjectTable_NoteGeneration(a);
    EXPECT_EQ(ObjectTable_EntryObject(entry(i)), a);
    EXPECT_EQ(ObjectTable_EntryInfo(entry(i)), OBJINFO_PLAIN | OBJINFO_REMEMBERED | 3);
    // Moved to a free entry past the last one in use.
    VVObjectBase* b = VVObjectBase::Allocate(0, RV_UNSET, OBJKIND_STRUCT, false);
    const int32_t j = b->tableIndex;
    ObjectTable_Remove(b);
    ObjectTable_Move(i, j);
    EXPECT_EQ(a->tableIndex, j);
    EXPECT_EQ(entry(i), 0u);
    EXPECT_EQ(ObjectTable_At(j), a);
    EXPECT_EQ(ObjectTable_EntryInfo(entry(j)), OBJINFO_PLAIN | OBJINFO_REMEMBERED | 3);
    a->generation = 0;
    ObjectTable_NoteGeneration(a);
    EXPECT_EQ(ObjectTable_EntryInfo(entry(j)), OBJINFO_PLAIN | OBJINFO_REMEMBERED);
    ObjectTable_Remove(a);
    EXPECT_EQ(entry(j), 0u);
    delete a;
    delete b;
}

TEST_F(ObjectTest, GameDataBoundsAreInclusive)
{
    char image[16] = {};
    Struct_SetGameDataImage(image, image + 15);
    EXPECT_TRUE(IsGameDataPointer(image));
    EXPECT_TRUE(IsGameDataPointer(image + 15));
    EXPECT_FALSE(IsGameDataPointer(image + 16));
    Struct_SetGameDataImage(nullptr, nullptr);
    EXPECT_FALSE(IsGameDataPointer(image));
}

namespace {
void ReadSeven(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_AssignReal(&result, 7); }
} // namespace

// A native class: its prototype (kind 29, named, kept by the runtime) holds
// "Property" objects read through their getters, and sits on the base
// prototype, so the class's objects find "toString" as every struct does.
TEST_F(ObjectTest, NativeClassPrototypeHoldsPropertiesOnTheBasePrototype)
{
    VVObjectBase* proto = VM_MakePrototype("TestNativePrototype");
    EXPECT_EQ(proto->OBJECT_KIND, OBJKIND_PROTOTYPE);
    EXPECT_STREQ(proto->ClassName(), "TestNativePrototype");
    EXPECT_EQ(proto->prototype, Struct_BasePrototype());
    VM_AddNativeProperty(proto, "native_seven", reinterpret_cast<void*>(&ReadSeven), nullptr);
    RValue v{};
    RValue_NewStruct(&v);
    VVObjectBase* o = v.obj;
    o->prototype = proto;
    const RValue* seven = o->FindOrCreateMember(Code_Variable_FindAlloc("native_seven"));
    ASSERT_EQ(RValue_Kind(seven), RV_NUMBER);
    EXPECT_EQ(seven->val, 7);
    const RValue* toString = o->FindOrCreateMember(Code_Variable_FindAlloc("toString"));
    EXPECT_EQ(RValue_Kind(toString), RV_OBJECT) << "found on the base prototype";
    EXPECT_EQ(o->FindOwnMember(Code_Variable_FindAlloc("toString")), nullptr);
    GCObjectContainer_Remove(proto);
}

TEST_F(ObjectTest, PointerListAddsUnique)
{
    PointerList list;
    int x, y;
    EXPECT_EQ(PointerList_AddUnique(&list, &x), 0);
    EXPECT_EQ(PointerList_AddUnique(&list, &y), 1);
    EXPECT_EQ(PointerList_AddUnique(&list, &x), 0);
    EXPECT_EQ(list.count, 2);
    PointerList_Free(&list);
}

} // namespace

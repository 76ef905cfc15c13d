// Objects: member storage and lookup, adders, reuse, the object table.
#include <gtest/gtest.h>

#include "core/gc.h"
#include "core/object.h"
#include "core/value.h"
#include "core/variable.h"
#include "platform/main_thread.h"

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

TEST_F(ObjectTest, GameDataBoundsAreInclusive)
{
    char image[16] = {};
    Object_SetGameDataImage(image, image + 15);
    EXPECT_TRUE(IsGameDataPointer(image));
    EXPECT_TRUE(IsGameDataPointer(image + 15));
    EXPECT_FALSE(IsGameDataPointer(image + 16));
    Object_SetGameDataImage(nullptr, nullptr);
    EXPECT_FALSE(IsGameDataPointer(image));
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

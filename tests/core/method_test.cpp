// Methods and weak references.
#include <gtest/gtest.h>

#include <string>

#include "core/array.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/object.h"
#include "core/value.h"
#include "platform/main_thread.h"
#include "support.h"

namespace {

// Exercises bound methods and weak references against a collector that is started before each test
// and stopped after it. A test keeps an object reachable by storing it as a member of the global
// object, and lets it go by overwriting that member with undefined. Collections in between show
// what survives. A raw C++ pointer in a test keeps nothing alive, so an object that must outlive a
// collection has to be reachable from a kept one.
class MethodTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coretest::StartCheckedCollector();
    }
    void TearDown() override
    {
        coretest::StopCheckedCollector();
    }
    void Keep(const char* name, const RValue& v) { GC_GlobalObject()->AddRValue(name, &v); }
    void Drop(const char* name)
    {
        // The member stays on the global object, but undefined refers to no object, so the old
        // value loses this root.
        RValue u{};
        u.kind = RV_UNDEFINED;
        GC_GlobalObject()->AddRValue(name, &u);
    }
    static VVObjectBase* NewStruct()
    {
        RValue v{};
        RValue_NewStruct(&v);
        InitStructObject(v.obj);
        return v.obj;
    }
};

// "ref" read the way scripts read it: the member through its property getter.
RValue ReadRef(CWeakRef* w)
{
    // Starting from undefined gives the caller a readable value even when the member is missing
    // and the check below has failed.
    RValue out{};
    out.kind = RV_UNDEFINED;
    RValue* cell = w->FindMemberByName("ref");
    EXPECT_NE(cell, nullptr);
    // ARRAY_INDEX_NONE asks for the property itself; the same call with index 0 throws, as
    // IndexingRefReports shows.
    if (cell) Array_ReadElement(&out, cell, nullptr, ARRAY_INDEX_NONE);
    return out;
}

RValue& Compiled(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

TEST_F(MethodTest, BoundMethodKeepsItsSelfAliveAndUnboundHasNone)
{
    VVObjectBase* self = NewStruct();
    RValue bound{}, unbound{};
    VM_MakeMethod(&bound, Compiled, self);
    VM_MakeMethod(&unbound, Compiled, nullptr);
    auto* m = static_cast<CScriptRef*>(bound.obj);
    EXPECT_EQ(m->boundSelf.obj, self);
    // An unbound method has an unset self, not an undefined one, so code must test for RV_UNSET to
    // tell the two apart.
    EXPECT_EQ(static_cast<CScriptRef*>(unbound.obj)->boundSelf.kind, RV_UNSET);
    EXPECT_STREQ(RValue_KindNameOf(bound.kind), "struct");
    EXPECT_TRUE(Method_IsCallable(&bound));
    Keep("method", bound);
    // Only the method is kept, so self survives these collections solely through boundSelf.
    GC_Collect(0);
    GC_Collect(4);
    EXPECT_EQ(ObjectTable_At(self->tableIndex), self);
    Drop("method");
}

TEST_F(MethodTest, WeakReferenceReadsUndefinedOnceTargetIsCollected)
{
    VVObjectBase* target = NewStruct();
    RValue tv{};
    RValue_InitObject(&tv, target);
    Keep("target", tv);
    CWeakRef* w = WeakRef_Create(target);
    RValue wv{};
    RValue_InitObject(&wv, w);
    Keep("weak", wv);

    RValue r = ReadRef(w);
    ASSERT_EQ(RValue_Kind(&r), RV_OBJECT);
    EXPECT_EQ(r.obj, target);
    GC_Collect(0);
    EXPECT_EQ(w->target, target) << "still held by the global struct";

    Drop("target");
    // The weak reference is still kept here, so w may be read after the collection that takes its
    // target.
    GC_Collect(-1);
    EXPECT_EQ(w->target, nullptr);
    r = ReadRef(w);
    EXPECT_EQ(RValue_Kind(&r), RV_UNDEFINED);
    Drop("weak");
}

TEST_F(MethodTest, WeakReferenceDoesNotKeepTargetAlive)
{
    VVObjectBase* target = NewStruct();
    CWeakRef* w = WeakRef_Create(target);
    RValue wv{};
    RValue_InitObject(&wv, w);
    Keep("weak", wv);
    GC_Collect(0);
    EXPECT_EQ(w->target, nullptr);
    Drop("weak");
}

TEST_F(MethodTest, BackListsFollowRetargetingAndFreeing)
{
    VVObjectBase* a = NewStruct();
    VVObjectBase* b = NewStruct();
    CWeakRef* w = WeakRef_Create(a);
    ASSERT_EQ(a->WeakRefCount(), 1u);
    // Retargeting takes two steps: SetTarget, then AddWeakRef on the new target. After both, a
    // lists nothing and b lists w once.
    w->SetTarget(b);
    b->AddWeakRef(w);
    EXPECT_EQ(a->WeakRefCount(), 0u);
    EXPECT_EQ(b->WeakRefCount(), 1u);
    // Freeing the weak reference first leaves the target's list without it.
    VVObjectBase::Destroy(w);
    EXPECT_EQ(b->WeakRefCount(), 0u);
}

TEST_F(MethodTest, TheMethodPrototypesToStringIsAFunctionObject)
{
    // Made as the object layer makes function objects: "Function", a
    // "length" of 0, and no name of its own, so it prints as "function".
    VVObjectBase* p = Method_GetPrototype();
    EXPECT_TRUE(p->flags & OBJFLAG_EXTENSIBLE);
    const RValue* fn = p->FindMemberByName("toString");
    ASSERT_NE(fn, nullptr);
    ASSERT_TRUE(Method_IsCallable(fn));
    EXPECT_STREQ(fn->obj->ClassName(), "Function");
    const RValue* length = fn->obj->FindMemberByName("length");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(RValue_AsReal(length), 0);
    RValue text{};
    text.kind = RV_UNDEFINED;
    Function_ToString(&text, fn->obj);
    EXPECT_STREQ(RValue_GetText(&text), "function");
    // The text written by Function_ToString is held by a plain RValue, so the test releases it by
    // hand.
    RValue_FreeIfRef(&text);
}

TEST_F(MethodTest, IndexingRefReports)
{
    CWeakRef* w = WeakRef_Create(nullptr);
    RValue* cell = w->FindMemberByName("ref");
    ASSERT_NE(cell, nullptr);
    RValue out{};
    out.kind = RV_UNDEFINED;
    std::string message;
    try {
        Array_ReadElement(&out, cell, nullptr, 0);
    } catch (const VVHVLException& e) {
        // Without an exception the message stays empty and the comparison below fails, so a silent
        // read cannot pass.
        message = e.Message();
    }
    EXPECT_EQ(message, "trying to index a property which is not an array");
    EXPECT_STREQ(w->ClassName(), "WeakRef");
}

} // namespace

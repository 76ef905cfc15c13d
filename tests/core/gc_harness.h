// Helpers of the collector's store tests, shared by every area's tests: tagged
// structs that read back wrong once freed or reused, objects of a chosen
// generation, and a collection driven stage by stage over many short steps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "core/array.h"
#include "core/gc.h"
#include "core/object.h"
#include "core/value.h"
#include "core/variable.h"

namespace gctest {

// A new struct carrying "tag" and "chk" (3 x tag + 1).
inline RValue Tagged(double tag)
{
    RValue v{};
    RValue_NewStruct(&v);
    InitStructObject(v.obj);
    v.obj->AddReal("tag", tag);
    v.obj->AddReal("chk", tag * 3 + 1);
    return v;
}

// Whether a value still is the tagged struct (or a tagged array: tag and
// check as its first two elements): a freed or reused one has lost its
// members or holds others.
inline bool HasTag(const RValue* v, double tag)
{
    if (v && RValue_Kind(v) == RV_ARRAY && v->arr) {
        const ArrayRecord* r = v->arr;
        VVObjectBase* holder = r->owner;
        if (!holder || holder->tableIndex < 0 || ObjectTable_At(holder->tableIndex) != holder) return false;
        return r->length >= 2 && RValue_Kind(&r->items[0]) == RV_NUMBER && r->items[0].val == tag &&
               RValue_Kind(&r->items[1]) == RV_NUMBER && r->items[1].val == tag * 3 + 1;
    }
    if (!v || RValue_Kind(v) != RV_OBJECT || !v->obj) return false;
    VVObjectBase* o = v->obj;
    if (o->tableIndex < 0 || ObjectTable_At(o->tableIndex) != o) return false;
    RValue* t = o->FindMemberByName("tag");
    RValue* c = o->FindMemberByName("chk");
    return t && c && RValue_Kind(t) == RV_NUMBER && RValue_Kind(c) == RV_NUMBER && t->val == tag &&
           c->val == tag * 3 + 1;
}

// Objects made inside the scope belong to generation g.
class GenerationScope {
public:
    explicit GenerationScope(int32_t g) : m_saved(GC_NewObjectGeneration()) { GC_SetNewObjectGeneration(g); }
    ~GenerationScope() { GC_SetNewObjectGeneration(m_saved); }
    GenerationScope(const GenerationScope&) = delete;
    GenerationScope& operator=(const GenerationScope&) = delete;

private:
    int32_t m_saved;
};

// A plain struct of generation g.
inline RValue StructOf(int32_t g)
{
    GenerationScope scope(g);
    RValue v{};
    RValue_NewStruct(&v);
    InitStructObject(v.obj);
    return v;
}

// Global member `name` := value (a root); undefined drops it.
inline void Root(const char* name, const RValue& value) { GC_GlobalObject()->AddRValue(name, &value); }
inline void Unroot(const char* name)
{
    RValue u{};
    u.kind = RV_UNDEFINED;
    GC_GlobalObject()->AddRValue(name, &u);
}
inline RValue* Rooted(const char* name) { return GC_GlobalObject()->FindMemberByName(name); }

// Starts a collection of generation g that spreads over steps of a 1 us
// budget and steps it until it reaches `stage`; false when it ended first.
inline bool StepTo(int32_t g, GCStageId stage)
{
    GC_SetTimeBudget(1);
    if (GC_Phase() == 0) GC_MarkAndSweep(g, GC_StepCounter(), false);
    for (int guard = 0; guard < 1000000 && GC_Phase() == 1; ++guard) {
        if (GC_Stage() == stage) return true;
        GC_Collect(-1);
    }
    return false;
}

// Steps the collection in progress to its end.
inline void StepToEnd()
{
    for (int guard = 0; guard < 1000000 && GC_Phase() == 1; ++guard) GC_Collect(-1);
    GC_SetTimeBudget(100);
}

// A long rooted chain under global `name`, so that collections span many steps.
inline void RootChain(const char* name, int length)
{
    RValue head{};
    RValue_NewStruct(&head);
    Root(name, head);
    VVObjectBase* at = head.obj;
    for (int i = 0; i < length; ++i) {
        RValue next{};
        RValue_NewStruct(&next);
        at->AddRValue("next", &next);
        at = next.obj;
    }
}

} // namespace gctest

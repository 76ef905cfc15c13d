/*
 * Builds, recognises and releases the struct that scripts see for a runtime error.
 * Exception_MakeStruct puts it in the object container before filling it, and
 * Exception_ReleaseStruct takes it out again; freeing is left to the collector.
 */
#include "core/exception.h"

#include <cstring>

#include "core/array.h"
#include "core/gc.h"
#include "core/object.h"
#include "core/value.h"

namespace {

// Nothing holds the new struct yet: the caller must keep it or link it to a kept object before a
// collection can run.
VVObjectBase* NewPlainStruct(const char* className)
{
    RValue v{};
    RValue_NewStruct(&v);
    v.obj->flags |= OBJFLAG_EXTENSIBLE;
    v.obj->SetClassName(className);
    return v.obj;
}

} // namespace

void Exception_MakeStruct(RValue* out, const char* message, const char* longMessage, const char* script,
                          int32_t line, const char* const* frames, int32_t frameCount)
{
    VVObjectBase* e = NewPlainStruct("VVHVLException");
    // Kept first: everything made below is reachable from it.
    GCObjectContainer_Keep(e);
    VVObjectBase* proto = NewPlainStruct("[[VVHVLException]]");
    e->prototype = proto;
    GC_WriteBarrier(e, proto);
    Struct_AddToString(proto);

    e->AddString("message", message ? message : "");
    e->AddString("longMessage", longMessage ? longMessage : "");
    e->AddString("script", script ? script : "");
    e->AddReal("line", line);
    RValue trace{};
    if (frameCount < 0) frameCount = 0;
    RValue_NewArray(&trace, frameCount);
    // Filling runs from the last index down, but frame i still lands at index i; a count of 0
    // leaves the array empty.
    for (int32_t i = frameCount - 1; i >= 0; --i) {
        RValue text{};
        RValue_InitString(&text, frames[i] ? frames[i] : "");
        Array_SetElementInPlace(&trace, &text, nullptr, i);
        RValue_FreeIfRef(&text);
    }
    e->AddRValue("stacktrace", &trace);
    RValue_FreeIfRef(&trace);
    out->flags = 0;
    RValue_InitObject(out, e);
}

// Values of other kinds, such as a thrown number, are ignored.
void Exception_ReleaseStruct(const RValue* value)
{
    if (Exception_IsStruct(value)) GCObjectContainer_Remove(value->obj);
}

// Goes by the class name alone, so the prototype, named with brackets, does not match.
bool Exception_IsStruct(const RValue* value)
{
    return RValue_Kind(value) == RV_OBJECT && value->obj && value->obj->ClassName() &&
           std::strcmp(value->obj->ClassName(), "VVHVLException") == 0;
}

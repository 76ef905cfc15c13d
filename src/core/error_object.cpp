/*
 * Builds script error objects and throws them as C++ exceptions: JS_ThrowReferenceError turns its
 * text into a script value, has JS_NewErrorObject build the error from it and throws the result.
 */
#include "core/error_object.h"

#include "core/error.h"
#include "core/gc.h"
#include "core/memory.h"
#include "core/object.h"
#include "core/property.h"
#include "core/script_object.h"
#include "core/value.h"
#include "core/value_text.h"

void JS_NewErrorObject(const char* name, VVObjectBase* prototype, RValue* result, int32_t argc, const RValue* args)
{
    JS_NewObject(result);
    VVObjectBase* e = result->obj;
    // Rooted while its members are added: GC_Collect skips its work as long as the root stack is
    // not empty.
    GCRootScope holder(e);
    e->prototype = prototype;
    // The prototype is stored directly, so without the barrier a young collection could miss one
    // younger than the error.
    if (prototype) GC_WriteBarrier(e, prototype);
    e->SetClassName("Error");
    if (argc > 0) {
        ValueText message(&args[0]);
        e->AddString("message", message.Text(), JS_FLAGS_HIDDEN);
    } else {
        e->AddString("message", "", JS_FLAGS_HIDDEN);
    }
    e->AddString("name", name ? name : "", JS_FLAGS_HIDDEN);
    char* callstack = Error_CallStackText();
    e->AddString("callstack", callstack, JS_FLAGS_HIDDEN);
    MEM_FREE(callstack);

    RValue holderValue;
    holderValue.flags = 0;
    JS_NewObject(&holderValue);
    holderValue.obj->AddObject("constructor", e, JS_FLAGS_HIDDEN);
    RValue* slot = e->GetOrCreateSlot(JS_SLOT_0);
    Struct_StoreMember(e, slot, &holderValue);
    slot->flags = JS_FLAGS_HIDDEN;
}

void JS_ThrowReferenceError(const char* text)
{
    RValue message;
    message.flags = 0;
    RValue_InitString(&message, text ? text : "");
    RValue error;
    error.flags = 0;
    try {
        JS_NewErrorObject("ReferenceError", Struct_BasePrototype(), &error, 1, &message);
    } catch (...) {
        // Building the error may throw, so the message text is released on this path too.
        RValue_Free(&message);
        throw;
    }
    RValue_Free(&message);
    throw VVHVLException(error);
}

#include "builtins/callback.h"

#include <cstdint>

#include "core/builtin.h"
#include "core/error.h"
#include "core/method.h"
#include "core/nursery.h"
#include "core/script_object.h"

const RValue* Arg_GetCallable(const RValue* args, int index)
{
    const RValue* v = &args[index];
    if (Method_IsCallable(v)) return v;
    // A function index (or a script reference) stands for a method with no
    // bound self, made in the frame's scratch arena like other argument temporaries.
    const uint32_t kind = RValue_Kind(v);
    int32_t id = -1;
    if (kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64 || kind == RV_BOOL) id = RValue_AsInt32(v);
    // A script reference holds the function id itself (100000 + script index).
    else if (kind == RV_REF && RValue_RefTag(v) == REFKIND_SCRIPT) id = RValue_RefIndex(v);
    if (id >= 0) {
        RValue* method = Nursery_AllocValue();
        if (ScriptObject_MakeFunctionMethod(method, id)) return method;
    }
    Runtime_ReportError("%s :: argument %d is neither a method or a function", Builtin_GetName(g_pCurrentBuiltin),
                        index);
    return nullptr;
}

void Builtins_CallCallback(CInstance* self, CInstance* other, const RValue* callable, RValue* result, int argc,
                           RValue* args)
{
    RValue_SetUndefined(result);
    JS_Call(self, other, *result, callable, argc, args);
}

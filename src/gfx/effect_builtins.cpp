#include "gfx/effect_builtins.h"

#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "gfx/effect_instance.h"
#include "gfx/effects_manager.h"
#include "runner/resource_builtins.h"

namespace {

// The FX object of argument 0 after the count check, or null after the report.
EffectInstance* FxArgument(int argc, int want, RValue* args, const char* name, const char* notFx)
{
    if (want >= 0 ? argc != want : argc < -want) {
        Runtime_ReportError("%s() - wrong number of arguments", name);
        return nullptr;
    }
    EffectInstance* fx = EffectInstance_FromValue(&args[0]);
    if (!fx) Runtime_ReportError("%s() - %s should be an FX object", name, notFx);
    return fx;
}

void F_FxCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc != 1) {
        Runtime_ReportError("fx_create() - wrong number of arguments");
        return;
    }
    const char* name = Arg_GetString(args, 0);
    if (EffectInstance* fx = Effects_Manager().CreateInstance(name)) {
        RValue made;
        RValue_InitObject(&made, fx);
        RValue_Assign(&result, &made);
    }
}

void F_FxGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (EffectInstance* fx = FxArgument(argc, 1, args, "fx_get_name", "parameter"))
        RValue_SetString(&result, fx->Description().name.c_str());
}

void F_FxGetParameter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    EffectInstance* fx = FxArgument(argc, 2, args, "fx_get_parameter", "first parameter");
    if (!fx) return;
    RValue value;
    RValue_InitUndefined(&value);
    if (fx->GetParameter(Arg_GetString(args, 1), &value)) RValue_Assign(&result, &value);
    RValue_FreeIfRef(&value);
}

// The FX object's made value (names or parameters), or -1 when it has none.
template <bool (EffectInstance::*Make)(RValue*)>
void FxGetMade(RValue& result, int argc, RValue* args, const char* name)
{
    RValue_AssignReal(&result, -1);
    EffectInstance* fx = FxArgument(argc, 1, args, name, "parameter");
    RValue made;
    RValue_InitUndefined(&made);
    if (fx && (fx->*Make)(&made)) RValue_Assign(&result, &made);
    RValue_FreeIfRef(&made);
}

void F_FxGetParameterNames(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    FxGetMade<&EffectInstance::GetParameterNames>(result, argc, args, "fx_get_parameter_names");
}

void F_FxGetParameters(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    FxGetMade<&EffectInstance::GetParameters>(result, argc, args, "fx_get_parameters");
}

void F_FxGetSingleLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, 0);
    if (EffectInstance* fx = FxArgument(argc, 1, args, "fx_get_single_layer", "parameter"))
        RValue_AssignReal(&result, fx->SingleLayer() ? 1 : 0);
}

void F_FxSetParameter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    EffectInstance* fx = FxArgument(argc, -3, args, "fx_set_parameter", "first parameter");
    if (!fx) return;
    const char* name = Arg_GetString(args, 1);
    if (argc == 3) {
        fx->SetParameter(name, &args[2]);
        return;
    }
    // More than one value: they go as one array.
    RValue values;
    RValue_InitUndefined(&values);
    RValue_NewArray(&values, argc - 2);
    for (int i = 2; i < argc; ++i) RValue_Assign(values.arr->ItemAt(i - 2), &args[i]);
    fx->SetParameter(name, &values);
    RValue_FreeIfRef(&values);
}

void F_FxSetParameters(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    EffectInstance* fx = FxArgument(argc, 2, args, "fx_set_parameters", "first parameter");
    if (!fx) return;
    if (RValue_Kind(&args[1]) != RV_OBJECT || !args[1].obj) {
        Runtime_ReportError("fx_set_parameters() - second parameter should be a parameter struct");
        return;
    }
    fx->SetParameters(args[1].obj);
}

void F_FxSetSingleLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (EffectInstance* fx = FxArgument(argc, 2, args, "fx_set_single_layer", "first parameter"))
        fx->SetSingleLayer(Arg_GetBool(args, 1));
}

} // namespace

void Effects_RegisterBuiltins()
{
    ResourceBuiltins_Provide("fx_create", F_FxCreate);
    ResourceBuiltins_Provide("fx_get_name", F_FxGetName);
    ResourceBuiltins_Provide("fx_get_parameter", F_FxGetParameter);
    ResourceBuiltins_Provide("fx_get_parameter_names", F_FxGetParameterNames);
    ResourceBuiltins_Provide("fx_get_parameters", F_FxGetParameters);
    ResourceBuiltins_Provide("fx_get_single_layer", F_FxGetSingleLayer);
    ResourceBuiltins_Provide("fx_set_parameter", F_FxSetParameter);
    ResourceBuiltins_Provide("fx_set_parameters", F_FxSetParameters);
    ResourceBuiltins_Provide("fx_set_single_layer", F_FxSetSingleLayer);
}

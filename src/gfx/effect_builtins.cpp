/*
 * Connects script calls to EffectInstance objects and to the effect slot of layers. The fx_
 * routines other than fx_create get their object through FxArgument, and the layer routines find
 * theirs through LayerArgument in the target room. Setting or clearing a layer's effect takes two
 * steps, the slot and then the room's list of effect layers, and both must be done to keep them in
 * agreement. kEffectRows binds the script names to the routines and is what registration hands
 * over.
 */
#include "gfx/effect_builtins.h"

#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "gfx/effect_instance.h"
#include "gfx/effects_manager.h"
#include "world/layer.h"
#include "world/room.h"

namespace {

// The FX object of argument 0 after the count check, or null after the report.
EffectInstance* FxArgument(int argc, int want, RValue* args, const char* name, const char* notFx)
{
    // A want of 0 or more is an exact count, a negative one a minimum: -3 accepts argc 3 or 5 and
    // refuses 2.
    if (want >= 0 ? argc != want : argc < -want) {
        Runtime_ReportError("%s() - wrong number of arguments", name);
        return nullptr;
    }
    // Read only after the count check, which is what guarantees that args[0] exists.
    EffectInstance* fx = EffectInstance_FromValue(&args[0]);
    if (!fx) Runtime_ReportError("%s() - %s should be an FX object", name, notFx);
    return fx;
}

void F_FxCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // This -1 stays the answer when the count is wrong or the manager makes no instance.
    RValue_AssignReal(&result, -1);
    if (argc != 1) {
        Runtime_ReportError("fx_create() - wrong number of arguments");
        return;
    }
    const char* name = Arg_GetString(args, 0);
    if (EffectInstance* fx = Effects_Manager().CreateInstance(name)) {
        // The bare object pointer is wrapped in a value first, so that the result is written
        // through RValue_Assign like the other results here.
        RValue made{};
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
    // Has to be a valid value from the start: GetParameter writes nothing when it answers false,
    // yet the free below still runs. A known parameter whose member is missing gives undefined,
    // while an unknown name leaves the -1.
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
    // Undefined up front because the free below also runs when fx is null or when Make answers
    // false without writing.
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
    // At least three arguments: the FX object, the parameter name and one value or more.
    EffectInstance* fx = FxArgument(argc, -3, args, "fx_set_parameter", "first parameter");
    if (!fx) return;
    const char* name = Arg_GetString(args, 1);
    if (argc == 3) {
        // The answer of SetParameter is dropped, so the script gets -1 whether the value was
        // stored or refused.
        fx->SetParameter(name, &args[2]);
        return;
    }
    // More than one value: they go as one array.
    RValue values;
    RValue_InitUndefined(&values);
    // With argc 5 the array has 3 entries, and args[2] to args[4] go to items 0 to 2.
    RValue_NewArray(&values, argc - 2);
    for (int i = 2; i < argc; ++i) RValue_Assign(values.arr->ItemAt(i - 2), &args[i]);
    fx->SetParameter(name, &values);
    // Gives up this routine's own hold on the array; SetParameter works from its own copy of the
    // value.
    RValue_FreeIfRef(&values);
}

void F_FxSetParameters(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    EffectInstance* fx = FxArgument(argc, 2, args, "fx_set_parameters", "first parameter");
    if (!fx) return;
    // The kind alone is not enough, since the object pointer is used below and may be null.
    if (RValue_Kind(&args[1]) != RV_OBJECT || !args[1].obj) {
        Runtime_ReportError("fx_set_parameters() - second parameter should be a parameter struct");
        return;
    }
    // Only members named after the effect's parameters are taken, and one refused value does not
    // stop the others.
    fx->SetParameters(args[1].obj);
}

void F_FxSetSingleLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (EffectInstance* fx = FxArgument(argc, 2, args, "fx_set_single_layer", "first parameter"))
        fx->SetSingleLayer(Arg_GetBool(args, 1));
}

// The layer argument 0 of the layer builtins: a name in the target room, or
// a layer reference read without a range check; null when none is found.
CLayer* LayerArgument(RValue* args)
{
    CRoom* room = GetLayerTargetRoom();
    // Neither a name nor a reference can be looked up without a room, so callers see the same null
    // as for an unknown layer.
    if (!room) return nullptr;
    if (RValue_Kind(&args[0]) == RV_STRING) return CLayerManager::GetLayerFromName(room, RValue_GetText(&args[0]));
    return CLayerManager::GetLayerFromID(room, Arg_GetRef(args, 0, REFKIND_LAYER, 0, nullptr, true));
}

void F_LayerSetFx(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc != 2) return Runtime_ReportError("layer_set_fx() - wrong number of arguments");
    // Checked before the layer is looked up, so a wrong second argument is reported even if the
    // layer does not exist. A layer that is not found ends the call without a report.
    if (!EffectInstance_FromValue(&args[1]))
        return Runtime_ReportError("layer_set_fx() - second parameter should be an FX object");
    CLayer* layer = LayerArgument(args);
    if (!layer) return;
    layer->SetFX(&args[1]);
    // The room is not null here, because LayerArgument found the layer in this same target room.
    // Its list works with layer ids, not pointers.
    GetLayerTargetRoom()->AddEffectLayer(layer->id);
}

void F_LayerGetFx(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc != 1) return Runtime_ReportError("layer_get_fx() - wrong number of arguments");
    const CLayer* layer = LayerArgument(args);
    // A slot that holds no FX object, for example undefined, gives -1 instead of the slot's value.
    if (layer && EffectInstance_FromValue(&layer->fx)) RValue_Assign(&result, &layer->fx);
}

void F_LayerClearFx(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc != 1) return Runtime_ReportError("layer_get_fx() - wrong number of arguments");
    CLayer* layer = LayerArgument(args);
    if (!layer) return;
    RValue none;
    none.flags = 0;
    RValue_InitUndefined(&none);
    // The reverse of F_LayerSetFx: undefined replaces the FX object in the slot, then the layer's
    // id leaves the room's list.
    layer->SetFX(&none);
    GetLayerTargetRoom()->RemoveEffectLayer(layer->id);
}

void F_LayerEnableFx(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc != 2) return Runtime_ReportError("layer_enable_fx() - wrong number of arguments");
    // Only the flag changes. The slot and the room's list stay as they are, so the effect can be
    // switched on again without being set anew.
    if (CLayer* layer = LayerArgument(args)) layer->fxEnabled = Arg_GetBool(args, 1);
}

void F_LayerFxIsEnabled(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc != 1) return Runtime_ReportError("layer_fx_is_enabled() - wrong number of arguments");
    const CLayer* layer = LayerArgument(args);
    // A layer that is not found counts as enabled and gives 1; only a wrong argument count leaves
    // the -1.
    RValue_AssignReal(&result, !layer || layer->fxEnabled ? 1 : 0);
}

// The effects part of "Resource..", in the family's order.
constexpr BuiltinEntry kEffectRows[] = {
    {"fx_create", F_FxCreate, 1},
    {"fx_get_name", F_FxGetName, 1},
    {"fx_get_parameter_names", F_FxGetParameterNames, 1},
    {"fx_get_parameter", F_FxGetParameter, 2},
    {"fx_get_parameters", F_FxGetParameters, 1},
    {"fx_get_single_layer", F_FxGetSingleLayer, 1},
    {"fx_set_parameter", F_FxSetParameter, -1},
    {"fx_set_parameters", F_FxSetParameters, 2},
    {"fx_set_single_layer", F_FxSetSingleLayer, 2},
    {"layer_set_fx", F_LayerSetFx, 2},
    {"layer_get_fx", F_LayerGetFx, 1},
    {"layer_clear_fx", F_LayerClearFx, 1},
    {"layer_enable_fx", F_LayerEnableFx, 2},
    {"layer_fx_is_enabled", F_LayerFxIsEnabled, 1},
};

} // namespace

void Effects_RegisterBuiltins() { Code_Function_AddRows(kEffectRows); }

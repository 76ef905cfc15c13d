/*
 * Implements the script functions that find, create, destroy and evaluate animation curves. Each
 * checks its arguments, turns a struct or an asset reference into a curve or channel object, and
 * passes the work to CAnimCurveManager or to the object. Functions that can fail set a fallback
 * result first, so an early return after an error leaves a defined value. AnimCurve_FromArg is the
 * shared way from an argument to a curve.
 */
#include "anim/anim_curve_builtins.h"

#include <cstring>

#include "anim/anim_curve.h"
#include "anim/property_table.h"
#include "anim/sequence_manager.h"
#include "core/arg.h"
#include "core/error.h"
#include "core/object.h"
#include "core/value.h"
#include "runner/asset_registry.h"

namespace {

// Asset references carry their kind in a tag, and this one marks curves when Arg_GetRef reads an
// argument.
constexpr uint32_t kCurveTag = kAssetRefTagBase + ASSET_ANIMCURVE;

// The object of a struct argument when it has the kind, else null.
template <typename T>
T* StructOfKind(const RValue* arg, int32_t kind)
{
    // The kind is compared before the cast, so a struct of another class, or a plain script
    // struct, gives null instead of being read as a curve.
    if (RValue_Kind(arg) != RV_OBJECT || !arg->obj || arg->obj->OBJECT_KIND != kind) return nullptr;
    return static_cast<T*>(arg->obj);
}

} // namespace

void F_CurveGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The result stays -1 unless a curve is found; scripts then receive the curve object itself,
    // not a copy of its data.
    RValue_AssignReal(&result, -1);
    if (argc != 1) return Runtime_ReportError("animcurve_get() - requires a curve ID");
    CAnimCurve* curve = AnimCurve_FromArg(args, 0);
    if (!curve) return Runtime_ReportError("animcurve_get() - specified curve not valid");
    SequenceProperty_SetObject(result, curve);
}

void F_CurveGetChannel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc != 2) return Runtime_ReportError("animcurve_get_channel() - wrong number of arguments");
    CAnimCurve* curve = nullptr;
    // A struct of the wrong kind is reported, while a number that finds no curve ends quietly
    // below with -1.
    if (RValue_Kind(&args[0]) == RV_OBJECT) {
        curve = StructOfKind<CAnimCurve>(&args[0], OBJKIND_ANIMCURVE);
        if (!curve)
            return Runtime_ReportError(
                "animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
    } else {
        curve = CAnimCurveManager::GetCurve(Arg_GetInt32(args, 0));
    }
    if (!curve) return;
    // The first channel with exactly this name wins, and case counts. A name that is not found
    // answers -1 without an error, unlike an index out of range.
    if (RValue_Kind(&args[1]) == RV_STRING) {
        const char* name = RValue_GetText(&args[1]);
        for (CAnimCurveChannel* c : curve->channels)
            if (c && c->name && std::strcmp(c->name, name) == 0) return SequenceProperty_SetObject(result, c);
        return;
    }
    const int32_t index = Arg_GetInt32(args, 1);
    if (index < 0 || index >= int32_t(curve->channels.size()))
        return Runtime_ReportError("animcurve_get_channel() - specified channel index out of range");
    CAnimCurveChannel* channel = curve->channels[size_t(index)];
    if (!channel) return Runtime_ReportError("animcurve_get_channel() - specified channel is invalid");
    SequenceProperty_SetObject(result, channel);
}

void F_CurveGetChannelIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc != 2) return Runtime_ReportError("animcurve_get_channel_index() - wrong number of arguments");
    const CAnimCurve* curve = AnimCurve_FromArg(args, 0);
    if (!curve) return Runtime_ReportError("animcurve_get() - specified curve not valid");
    if (RValue_Kind(&args[1]) != RV_STRING)
        return Runtime_ReportError("animcurve_get_channel() - second parameter must be channel name");
    const char* name = RValue_GetText(&args[1]);
    // Answers the position of the first match, the same number F_CurveGetChannel takes as an
    // index. When no channel has the name the loop ends and the -1 set at the top stands.
    for (size_t i = 0; i < curve->channels.size(); ++i) {
        const CAnimCurveChannel* c = curve->channels[i];
        if (c && c->name && std::strcmp(c->name, name) == 0) return RValue_AssignReal(&result, double(i));
    }
}

void F_ChannelEvaluate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The fallback here is 0, not -1, since -1 could be a real value of a curve.
    RValue_AssignReal(&result, 0);
    if (argc != 2) return Runtime_ReportError("animcurvechannel_evaluate() - wrong number of arguments");
    CAnimCurveChannel* channel = StructOfKind<CAnimCurveChannel>(&args[0], OBJKIND_ANIMCURVE_CHANNEL);
    if (!channel)
        return Runtime_ReportError("animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
    // Evaluate limits x to 0 to 1, so an argument of 1.5 gives the value at 1. The call may also
    // rebuild the channel's samples first.
    RValue_AssignReal(&result, channel->Evaluate(Arg_GetFloat(args, 1)));
}

void F_CurveCreate(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignReal(&result, -1);
    // The manager makes the curve, so it is listed and can be found by number as well as through
    // the returned struct.
    CAnimCurve* curve = CAnimCurveManager::CreateCurve();
    if (!curve) return Runtime_ReportError("animcurve_create() - could not create new curve");
    SequenceProperty_SetObject(result, curve);
}

void F_CurveDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc != 1) Runtime_ReportError("animcurve_destroy() - requires a curve ID or object");
    if (argc < 1) return;
    CAnimCurve* curve = AnimCurve_FromArg(args, 0);
    if (!curve) return Runtime_ReportError("animcurve_destroy() - specified curve not valid");
    // Curves loaded from the data file are refused; only those made while the game runs can be
    // removed.
    if (curve->fromDataFile) return Runtime_ReportError("animcurve_destroy() - can't delete a curve created in the IDE");
    CAnimCurveManager::RemoveCurve(curve);
}

void F_CurveExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc != 1) return Runtime_ReportError("animcurve_exists() - requires an animcurve ID or struct");
    if (RValue_Kind(&args[0]) == RV_OBJECT) {
        const CAnimCurve* curve = StructOfKind<CAnimCurve>(&args[0], OBJKIND_ANIMCURVE);
        // Holding a struct is not proof that the curve exists, because a script can keep one after
        // animcurve_destroy. The manager's list decides.
        return RValue_AssignReal(&result, curve && CAnimCurveManager::Contains(curve) ? 1 : 0);
    }
    const int32_t index = Arg_GetRef(args, 0, kCurveTag, 0, nullptr, true, true);
    // A call with one argument answers 1 or 0; -1 is left for a wrong number of arguments.
    RValue_AssignReal(&result, CAnimCurveManager::CurveExists(index) ? 1 : 0);
}

void F_ChannelNew(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The new channel is linear, has 16 iterations and no points, and belongs to no curve. Until
    // points are added it evaluates to 0.
    SequenceProperty_SetObject(result, new CAnimCurveChannel());
}

void F_PointNew(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The point starts with its position, value and handles at zero and is part of no channel yet.
    SequenceProperty_SetObject(result, new CCurvePoint());
}

// A struct is judged by its kind alone and is not looked up in the manager, so a curve that is no
// longer listed is still accepted. Numbers are bounded by the slots: with three curves made and
// the first one gone, the count is 2, yet slot 2 must still be reachable. Callers have to handle a
// null answer.
CAnimCurve* AnimCurve_FromArg(const RValue* args, int index)
{
    if (RValue_Kind(&args[index]) == RV_OBJECT) return StructOfKind<CAnimCurve>(&args[index], OBJKIND_ANIMCURVE);
    // Checked against the slot table, not the count: slots stay when curves go.
    return CAnimCurveManager::GetCurve(
        Arg_GetRef(args, index, kCurveTag, CAnimCurveManager::CurveCapacity(), nullptr, false));
}

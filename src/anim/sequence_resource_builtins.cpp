// The sequence resource builtins; see the header.
#include "anim/sequence_resource_builtins.h"

#include <vector>

#include "anim/anim_curve_builtins.h"
#include "anim/property_table.h"
#include "anim/sequence_drive.h"
#include "anim/sequence_manager.h"
#include "anim/sequence_object.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "runner/object_table.h"

namespace
{

// Sequence_FromArg and F_Exists both resolve references with this tag, so they have to go on
// sharing it.
constexpr uint32_t kSequenceTag = 0x1000009;
// These two numbers are what scripts pass for the event kinds. KeyTypeOf compares them before it
// treats the number as a track type.
constexpr int32_t kMessageType = 15;
constexpr int32_t kMomentType = 16;

// A count report does not end the builtin when errors are suppressed; without
// any argument there is nothing to go on with.
bool CountOk(int argc, const char* message)
{
    // With two arguments this reports, and if the report returns, the builtin goes on with
    // args[0]. With none it reports and answers false, because args[0] would not exist.
    if (argc != 1) Runtime_ReportErrorText(message);
    return argc >= 1;
}

bool TrackTypeSupported(int32_t type)
{
    // The two range tests depend on the order of the track type constants: a type inserted between
    // TRACK_GRAPHIC and TRACK_GROUP, or between TRACK_TEXT and TRACK_AUDIO_EFFECT, becomes
    // creatable by scripts without a change here.
    return (type >= TRACK_GRAPHIC && type <= TRACK_GROUP) || type == TRACK_SPRITE_FRAMES ||
           type == TRACK_INSTANCE || (type >= TRACK_TEXT && type <= TRACK_AUDIO_EFFECT);
}

// The key class a keyframe or keyframe data of the type holds (the event types
// name the sequence's two event kinds), or 0 when the type has none.
int32_t KeyTypeOf(int32_t type)
{
    if (type == kMessageType) return KEY_MESSAGE_EVENT;
    if (type == kMomentType) return KEY_MOMENT_EVENT;
    // For track types the key class has the same number as the type, so the type itself is
    // returned. Audio effect tracks are left out even if SequenceTrack_HasKeys accepts them.
    return SequenceTrack_HasKeys(type) && type != TRACK_AUDIO_EFFECT ? type : 0;
}

void F_Create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignReal(&result, -1);
    CSequence* sequence = CSequenceManager::CreateSequence();
    if (!sequence) {
        Runtime_ReportErrorText("sequence_create() - could not create new sequence");
        return;
    }
    SequenceProperty_SetObject(result, sequence);
}

void F_Destroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (!CountOk(argc, "sequence_destroy() - requires a sequence ID or object")) return;
    CSequence* sequence = Sequence_FromArg(args, 0);
    if (!sequence) {
        Runtime_ReportErrorText("sequence_destroy() - specified sequence not valid");
        return;
    }
    // Checked before anything is released, so a sequence from the data file stays in the table.
    if (sequence->fromDataFile) {
        Runtime_ReportErrorText("sequence_destroy() - can't delete a sequence created in the IDE");
        return;
    }
    // The answer stays -1 after a successful destroy too, so scripts cannot tell the outcome from
    // it.
    CSequenceManager::DestroySequence(sequence);
}

void F_Exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    // Stricter than CountOk: a surplus argument ends the builtin as well.
    if (argc != 1) {
        Runtime_ReportErrorText("sequence_exists() - requires a sequence ID or struct");
        return;
    }
    bool exists;
    // A struct has to be of the sequence kind and still be in the manager's table, so one that a
    // script holds after the table has dropped it answers 0.
    if (RValue_Kind(&args[0]) == RV_OBJECT) {
        const VVObjectBase* o = args[0].obj;
        exists = o && o->OBJECT_KIND == OBJKIND_SEQUENCE &&
                 CSequenceManager::ContainsSequence(static_cast<const CSequence*>(o));
    } else {
        // This branch resolves a reference index and does not use the name lookup that
        // Sequence_FromArg offers.
        exists = CSequenceManager::GetSequence(Arg_GetRefIndex(args, 0, kSequenceTag, true)) != nullptr;
    }
    RValue_AssignReal(&result, exists ? 1 : 0);
}

void F_Get(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (!CountOk(argc, "sequence_get() - requires a sequence ID")) return;
    CSequence* sequence = Sequence_FromArg(args, 0);
    if (!sequence) {
        Runtime_ReportErrorText("sequence_get() - specified sequence not valid");
        return;
    }
    SequenceProperty_SetObject(result, sequence);
}

void F_GetObjects(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc != 1) {
        Runtime_ReportErrorText("sequence_get_objects() - wrong number of arguments");
        return;
    }
    const CSequence* sequence = Sequence_FromArg(args, 0);
    // Unlike sequence_get, an unknown sequence gives -1 here without a report.
    if (!sequence) return;
    const std::vector<int32_t> objects = sequence->GetObjects();
    // `result` already holds the -1 from above, so it is released and its flags cleared before it
    // becomes an array.
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_NewArray(&result, static_cast<int32_t>(objects.size()));
    for (size_t i = 0; i < objects.size(); ++i) {
        RValue v;
        v.flags = 0;
        // The elements are tagged object references rather than plain numbers, in the order
        // GetObjects returned them.
        RValue_InitRefTag(&v, REFKIND_OBJECT, objects[i]);
        Array_SetElementInPlace(&result, &v, nullptr, static_cast<int32_t>(i));
    }
}

void F_TrackNew(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (!CountOk(argc, "sequencetrack_new() - requires a type parameter")) return;
    const int32_t type = Arg_GetInt32(args, 0);
    // Tested before the allocation, so a refused type creates no track.
    if (!TrackTypeSupported(type)) {
        Runtime_ReportErrorText("Unsupported track type");
        return;
    }
    // Audio and audio effect tracks made here start without a key store (those
    // read from the data file have one).
    const bool withStore = type != TRACK_AUDIO && type != TRACK_AUDIO_EFFECT;
    SequenceProperty_SetObject(result, new CSequenceBaseTrack(type, withStore));
}

void F_KeyframeDataNew(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (!CountOk(argc, "sequencekeyframedata_new() - requires a type parameter")) return;
    const int32_t keyType = KeyTypeOf(Arg_GetInt32(args, 0));
    // Key type 0 skips the creation call, so an unknown type and a creation that returns null
    // share the error below.
    CTrackKeyBase* key = keyType ? SequenceKey_Create(keyType) : nullptr;
    if (!key) {
        Runtime_ReportErrorText("Unsupported keyframe type");
        return;
    }
    SequenceProperty_SetObject(result, key);
}

void F_KeyframeNew(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (!CountOk(argc, "sequencekeyframe_new() - requires a type parameter")) return;
    const int32_t keyType = KeyTypeOf(Arg_GetInt32(args, 0));
    if (!keyType) {
        Runtime_ReportErrorText("Unsupported keyframe type");
        return;
    }
    auto* keyframe = new Keyframe();
    // The keyframe starts with no key data from here; it records just which key class it is for.
    // Type 15, for example, is stored as KEY_MESSAGE_EVENT.
    keyframe->keyType = keyType;
    SequenceProperty_SetObject(result, keyframe);
}

// The keys of an object (or of every object, -3) in the instance's sequence
// take a replacement object or instance.
void F_InstanceOverrideObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc != 3) {
        Runtime_ReportErrorText("sequence_instance_override_object() - wrong number of arguments");
        return;
    }
    const RValue* target = &args[0];
    // The order matters: the kind is tested before `obj` is read, and null before OBJECT_KIND is.
    // Past this point the cast to CSequenceInstance is valid.
    if (RValue_Kind(target) != RV_OBJECT || !target->obj || target->obj->OBJECT_KIND != OBJKIND_SEQUENCE_INSTANCE) {
        Runtime_ReportErrorText("sequence_instance_override_object() - specified sequence instance is not valid");
        return;
    }
    auto* instance = static_cast<CSequenceInstance*>(target->obj);
    // The instance refers to its sequence by index, so the table is asked again on each call. An
    // empty slot ends the builtin quietly with -1.
    CSequence* sequence = CSequenceManager::GetSequence(instance->sequenceIndex);
    if (!sequence) return;
    const int32_t object = Arg_GetRef(args, 1, REFKIND_OBJECT, Object_Count(), nullptr, false);
    // Read as a plain integer because it may name an object or an instance; the Object_Count bound
    // used for `object` does not apply to it.
    const int32_t replacement = Arg_GetInt32(args, 2);
    // Has to stay a named local: it lives until the function returns and so covers the
    // OverrideObject call, whereas a temporary would end at its own semicolon.
    SequenceStackScope entry(sequence);
    instance->OverrideObject(sequence->firstTrack, object, replacement, -1);
}

// The curves and sequences part of "Resource..", in the family's order (the
// curve routines are anim_curve_builtins').
constexpr BuiltinEntry kCurveAndSequenceRows[] = {
    {"animcurve_get", F_CurveGet, 1},
    {"animcurve_get_channel", F_CurveGetChannel, 2},
    {"animcurve_get_channel_index", F_CurveGetChannelIndex, 2},
    {"animcurve_channel_evaluate", F_ChannelEvaluate, 2},
    {"sequence_create", F_Create, 0},
    {"sequence_destroy", F_Destroy, 1},
    {"sequence_get", F_Get, 1},
    {"sequence_exists", F_Exists, 1},
    {"animcurve_create", F_CurveCreate, 0},
    {"animcurve_destroy", F_CurveDestroy, 1},
    {"animcurve_exists", F_CurveExists, 1},
    {"animcurve_channel_new", F_ChannelNew, 0},
    {"animcurve_point_new", F_PointNew, 0},
    {"sequence_keyframe_new", F_KeyframeNew, 1},
    {"sequence_keyframedata_new", F_KeyframeDataNew, 1},
    {"sequence_track_new", F_TrackNew, 1},
    {"sequence_get_objects", F_GetObjects, 1},
    {"sequence_instance_override_object", F_InstanceOverrideObject, 3},
};

} // namespace

CSequence* Sequence_FromArg(const RValue* args, int index)
{
    const RValue* v = &args[index];
    // Each kind has its own lookup, and anything that is neither a struct nor a string is treated
    // as a reference.
    switch (RValue_Kind(v)) {
    case RV_OBJECT:
        // Tests the kind of object, not whether the table still holds it; F_Exists makes that
        // second check itself.
        return v->obj && v->obj->OBJECT_KIND == OBJKIND_SEQUENCE ? static_cast<CSequence*>(v->obj) : nullptr;
    case RV_STRING: return CSequenceManager::FindSequenceByName(Arg_GetString(args, index));
    default:
        return CSequenceManager::GetSequence(
            Arg_GetRef(args, index, kSequenceTag, CSequenceManager::SequenceCapacity(), nullptr, false));
    }
}

// A new builtin of this family needs a row in the table above and no other registration step.
void SequenceResourceBuiltins_Register() { Code_Function_AddRows(kCurveAndSequenceRows); }

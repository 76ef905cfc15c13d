/*
 * Gives scripts the functions that create, destroy, read and change sequence elements on the
 * layers of the target room. Position, angle and scale live in the element itself, while head,
 * speed and pause state live in the playing instance it names by instanceId, looked up afresh at
 * each call. A routine first writes a preset result and then checks arguments and lookups, so an
 * early return leaves the preset as the answer. Setters also raise bits in changeMask, by which
 * evaluation knows that the element overrides its tracks.
 */
#include "anim/sequence_element_builtins.h"

#include <cmath>

#include "anim/sequence_manager.h"
#include "anim/sequence_playback.h"
#include "anim/sequence_resource_builtins.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "platform/console.h"
#include "runner/event.h"
#include "world/layer.h"
#include "world/layer_builtins.h"
#include "world/layer_placement.h"
#include "world/layer_realise.h"
#include "world/room.h"
#include "world/room_list.h"

namespace
{

// The change-mask bits the setters raise.
constexpr uint64_t kChangeAngle = 0x100;
// Sequence_EvaluateInstanceTrack tests changeMask against ParamBit values, so the bits here must
// agree with that numbering.
constexpr uint64_t kChangePosition = 0x4000;
constexpr uint64_t kChangeScale = 0x8000;
// The one is widened before the shift, as bit 48 does not fit a 32-bit int.
constexpr uint64_t kChangeHead = uint64_t{1} << 48;

// The cast relies on the kind passed to the lookup, so that argument and the cast type must change
// together.
CSequenceElement* ElementOf(const RValue* args)
{
    return static_cast<CSequenceElement*>(
        LayerBuiltin_Element(GetLayerTargetRoom(), args, 0, LAYER_ELEMENT_SEQUENCE));
}

// Null covers both a missing element and an element whose instance cannot be found.
CSequenceInstance* InstanceOf(const RValue* args)
{
    const CSequenceElement* e = ElementOf(args);
    return e ? CSequenceManager::GetInstance(e->instanceId) : nullptr;
}

void SetObject(RValue& result, VVObjectBase* object)
{
    // The result already holds a preset; it is freed before the object is written over it.
    RValue_Free(&result);
    RValue_InitObject(&result, object);
}

void F_Create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 4, "layer_sequence_create")) return;
    CRoom* room = GetLayerTargetRoom();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (!layer) {
        Runtime_ReportError("layer_sequence_create() - could not find specified layer in current room");
        return;
    }
    CSequence* sequence = Sequence_FromArg(args, 3);
    if (!sequence) {
        Runtime_ReportError("layer_sequence_create() - couldn't find specified sequence\n");
        return;
    }
    // Read before the record is taken: a type error must not strand it.
    const auto x = static_cast<float>(Arg_GetReal(args, 1)), y = static_cast<float>(Arg_GetReal(args, 2));
    auto* e = LayerElement_TakeAs<CSequenceElement>(LAYER_ELEMENT_SEQUENCE);
    if (!e) return;
    e->x = x;
    e->y = y;
    // The element keeps the sequence's index, not a pointer, so each later use looks the sequence
    // up again.
    e->sequence = sequence->index;
    // The id is set before the element goes into the room, where elements are found by id.
    e->id = LayerElement_NewId();
    CLayerManager::InsertElement(room, layer, e, false);
    // Only the current room is realised at once; in any other target room the element is just put
    // on its layer.
    if (room == Room_Current()) CLayerManager::RealiseElement(room, layer, e);
    LayerBuiltin_SetReal(result, e->id);
}

void F_Destroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 1, "layer_sequence_destroy")) return;
    CRoom* room = GetLayerTargetRoom();
    if (!room) return;
    // The Destroy event runs while element and instance still exist. Its script may change the
    // room, so the removal below starts again from the id and not from a pointer held across the
    // event.
    if (CSequenceInstance* inst = InstanceOf(args)) Sequence_PerformEvent(inst, EVENT_DESTROY, 0);
    CLayerManager::RemoveElement(room, Arg_GetInt32(args, 0), true, false);
}

void F_Exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, 0);
    if (!LayerBuiltin_CountOk(argc, 2, "layer_sequence_exists")) return;
    // An undefined id simply gives 0; the test comes before the argument is converted to an
    // integer.
    if (RValue_Kind(&args[1]) == RV_UNDEFINED) return;
    const CLayer* layer = LayerBuiltin_Layer(GetLayerTargetRoom(), args, 0);
    if (!layer) return;
    // The search covers the given layer only: a sequence element on another layer gives 0, as does
    // an element of another kind.
    if (const CLayerElement* e = LayerBuiltin_ElementOnLayer(layer, Arg_GetInt32(args, 1)))
        LayerBuiltin_SetReal(result, e->kind == LAYER_ELEMENT_SEQUENCE ? 1 : 0);
}

// The order matters: the values index kSetters and kGetters, and F_Set relies on F_X and F_Y
// coming before the scales.
enum Field { F_X, F_Y, F_ANGLE, F_XSCALE, F_YSCALE };
constexpr const char* kSetters[] = {"layer_sequence_x", "layer_sequence_y", "layer_sequence_angle",
                                    "layer_sequence_xscale", "layer_sequence_yscale"};
constexpr const char* kGetters[] = {"layer_sequence_get_x", "layer_sequence_get_y", "layer_sequence_get_angle",
                                    "layer_sequence_get_xscale", "layer_sequence_get_yscale"};

// Returns a reference so that F_Set and F_Get share one mapping; a new field needs its own case,
// as anything unlisted ends at yscale.
float& FieldOf(CSequenceElement* e, int field)
{
    switch (field) {
    case F_X: return e->x;
    case F_Y: return e->y;
    case F_ANGLE: return e->angle;
    case F_XSCALE: return e->xscale;
    default: return e->yscale;
    }
}

template <int Field> void F_Set(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 2, kSetters[Field])) return;
    CSequenceElement* e = ElementOf(args);
    if (!e) {
        g_DebugConsole.Output("%s() - invalid sequence element specified", kSetters[Field]);
        return;
    }
    FieldOf(e, Field) = Arg_GetFloat(args, 1);
    // x and y share the position bit and both scales share the scale bit, so setting x alone
    // raises 0x4000 and setting yscale 0x8000.
    e->changeMask |= Field == F_ANGLE ? kChangeAngle : Field <= F_Y ? kChangePosition : kChangeScale;
}

template <int Field> void F_Get(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 1, kGetters[Field])) return;
    if (CSequenceElement* e = ElementOf(args)) LayerBuiltin_SetReal(result, FieldOf(e, Field));
}

// The instance builtins: preset, count, then `act` on the element's instance.
template <typename Act>
void WithInstance(RValue& result, int argc, const RValue* args, int expected, const char* name, double preset, Act&& act)
{
    // `act` runs only with both element and instance found, and may then replace the preset.
    // Routines whose `act` writes no result return the preset on success too.
    LayerBuiltin_SetReal(result, preset);
    if (!LayerBuiltin_CountOk(argc, expected, name)) return;
    CSequenceElement* e = ElementOf(args);
    CSequenceInstance* inst = e ? CSequenceManager::GetInstance(e->instanceId) : nullptr;
    if (inst) act(e, inst);
}

void F_Headpos(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    WithInstance(result, argc, args, 2, "layer_sequence_headpos", -1, [&](CSequenceElement* e, CSequenceInstance* inst) {
        float v = Arg_GetFloat(args, 1);
        // Written as a negated test so that NaN becomes 0 as well as negative values.
        if (!(v > 0.0f)) v = 0.0f;
        if (const CSequence* s = CSequenceManager::GetSequence(inst->sequenceIndex))
            if (v >= s->length) v = s->length;
        if (v == inst->headPosition && v == inst->lastHeadPosition) return;
        // Both positions move together, so the jump leaves no distance between the last head and
        // the current one. The call returns above, without raising the head bit, when both are
        // there already.
        inst->headPosition = inst->lastHeadPosition = v;
        e->changeMask |= kChangeHead;
    });
}

void F_Headdir(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    WithInstance(result, argc, args, 2, "layer_sequence_headdir", -1, [&](CSequenceElement*, CSequenceInstance* inst) {
        const float v = Arg_GetFloat(args, 1);
        // Only the sign counts: 2.5 gives 1 and -0.3 gives -1, while 0 leaves the direction as it
        // was.
        if (v > 0.0f) inst->headDirection = 1.0f;
        else if (v < 0.0f) inst->headDirection = -1.0f;
    });
}

void F_Pause(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    WithInstance(result, argc, args, 1, "layer_sequence_pause", -1,
                 [&](CSequenceElement*, CSequenceInstance* inst) { inst->Pause(); });
}

void F_Play(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    WithInstance(result, argc, args, 1, "layer_sequence_play", -1, [&](CSequenceElement*, CSequenceInstance* inst) {
        inst->Play();
        // A finished sequence is also rewound to the end it starts from: with length 60, backward
        // play begins at 59 and forward play at 0. One that was only paused keeps its head.
        if (!inst->finished) return;
        const CSequence* s = CSequenceManager::GetSequence(inst->sequenceIndex);
        if (inst->headDirection < 0.0f) {
            if (s) inst->headPosition = inst->lastHeadPosition = s->length - 1.0f;
        } else {
            inst->headPosition = inst->lastHeadPosition = 0.0f;
        }
        inst->finished = false;
    });
}

void F_Speedscale(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    WithInstance(result, argc, args, 2, "layer_sequence_speedscale", -1,
                 [&](CSequenceElement*, CSequenceInstance* inst) { inst->speedScale = Arg_GetFloat(args, 1); });
}

// The values index kQueries, so both lists must keep the same order.
enum Query { Q_HEADPOS, Q_HEADDIR, Q_SPEEDSCALE, Q_LENGTH, Q_PAUSED, Q_FINISHED };
constexpr const char* kQueries[] = {"layer_sequence_get_headpos",    "layer_sequence_get_headdir",
                                    "layer_sequence_get_speedscale", "layer_sequence_get_length",
                                    "layer_sequence_is_paused",      "layer_sequence_is_finished"};

template <int Q> void F_Query(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The direction's preset is 1, so a missing instance reads as playing forward; the other
    // queries give -1.
    WithInstance(result, argc, args, 1, kQueries[Q], Q == Q_HEADDIR ? 1 : -1,
                 [&](CSequenceElement*, CSequenceInstance* inst) {
                     double v = 0;
                     switch (Q) {
                     case Q_HEADPOS: v = inst->headPosition; break;
                     case Q_HEADDIR: v = inst->headDirection; break;
                     case Q_SPEEDSCALE: v = inst->speedScale; break;
                     case Q_LENGTH: {
                         const CSequence* s = CSequenceManager::GetSequence(inst->sequenceIndex);
                         // A sequence that cannot be found gives -1, the same answer as a missing
                         // instance.
                         v = s ? s->length : -1.0;
                         break;
                     }
                     case Q_PAUSED: v = inst->paused ? 1 : 0; break;
                     default: v = inst->finished ? 1 : 0; break;
                     }
                     LayerBuiltin_SetReal(result, v);
                 });
}

void F_GetSequence(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    WithInstance(result, argc, args, 1, "layer_sequence_get_sequence", -1,
                 [&](CSequenceElement*, CSequenceInstance* inst) {
                     // The object replaces the preset -1 only if the sequence is still found.
                     if (CSequence* s = CSequenceManager::GetSequence(inst->sequenceIndex)) SetObject(result, s);
                 });
}

void F_GetInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    WithInstance(result, argc, args, 1, "layer_sequence_get_instance", -1,
                 [&](CSequenceElement*, CSequenceInstance* inst) { SetObject(result, inst); });
}

void F_InstanceExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_Free(&result);
    RValue_InitBool(&result, 0);
    if (!LayerBuiltin_CountOk(argc, 1, "sequence_instance_exists")) return;
    const int32_t sequence = Arg_GetInt32(args, 0);
    CRoom* room = GetLayerTargetRoom();
    if (!room) return;
    // An element counts by its sequence index alone, on any layer of the target room and whether
    // or not it has an instance.
    for (size_t i = 0; i < room->sequenceElements.size(); ++i) {
        // Only sequence elements are listed; the kind is tested so that no
        // other record is read as one.
        const CLayerElement* e = CLayerManager::GetElementFromID(room, room->sequenceElements[i]);
        if (e && e->kind == LAYER_ELEMENT_SEQUENCE && static_cast<const CSequenceElement*>(e)->sequence == sequence) {
            // The result holds a plain bool here, so it can be overwritten without being freed
            // first.
            RValue_InitBool(&result, 1);
            return;
        }
    }
}

} // namespace

void SequenceElementBuiltins_Register()
{
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int argc;
    };
    // The counts repeat those the routines pass to LayerBuiltin_CountOk, so a changed signature
    // must be altered in both places.
    static const Entry kEntries[] = {
        {"layer_sequence_create", F_Create, 4},
        {"layer_sequence_destroy", F_Destroy, 1},
        {"layer_sequence_exists", F_Exists, 2},
        {"layer_sequence_x", F_Set<F_X>, 2},
        {"layer_sequence_y", F_Set<F_Y>, 2},
        {"layer_sequence_angle", F_Set<F_ANGLE>, 2},
        {"layer_sequence_xscale", F_Set<F_XSCALE>, 2},
        {"layer_sequence_yscale", F_Set<F_YSCALE>, 2},
        {"layer_sequence_headpos", F_Headpos, 2},
        {"layer_sequence_headdir", F_Headdir, 2},
        {"layer_sequence_pause", F_Pause, 1},
        {"layer_sequence_play", F_Play, 1},
        {"layer_sequence_speedscale", F_Speedscale, 2},
        {"layer_sequence_get_x", F_Get<F_X>, 1},
        {"layer_sequence_get_y", F_Get<F_Y>, 1},
        {"layer_sequence_get_angle", F_Get<F_ANGLE>, 1},
        {"layer_sequence_get_xscale", F_Get<F_XSCALE>, 1},
        {"layer_sequence_get_yscale", F_Get<F_YSCALE>, 1},
        {"layer_sequence_get_headpos", F_Query<Q_HEADPOS>, 1},
        {"layer_sequence_get_headdir", F_Query<Q_HEADDIR>, 1},
        {"layer_sequence_get_sequence", F_GetSequence, 1},
        {"layer_sequence_get_instance", F_GetInstance, 1},
        {"layer_sequence_is_paused", F_Query<Q_PAUSED>, 1},
        {"layer_sequence_is_finished", F_Query<Q_FINISHED>, 1},
        {"layer_sequence_get_speedscale", F_Query<Q_SPEEDSCALE>, 1},
        {"layer_sequence_get_length", F_Query<Q_LENGTH>, 1},
        {"sequence_instance_exists", F_InstanceExists, 1},
    };
    for (const Entry& e : kEntries)
        Code_Function_Add(e.name, e.routine, e.argc, true);
}

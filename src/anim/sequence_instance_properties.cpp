/*
 * Exposes the state of a sequence instance to scripts as named properties, through a table of
 * getters and setters. An accessor first resolves self to an instance and returns without any
 * effect when that fails; setters then check or limit the value before storing it. The sequence
 * and the layer element are kept as an index and an id, so they are looked up when needed. The
 * prototype built from the table lives in one static pointer, which the two functions at the end
 * share.
 */
#include "anim/sequence_instance_properties.h"

#include <cstdint>
#include <vector>

#include "anim/property_table.h"
#include "anim/sequence_eval.h"
#include "anim/sequence_manager.h"
#include "core/value.h"
#include "platform/console.h"
#include "runner/game_state.h"
#include "world/layer.h"
#include "world/room.h"
#include "world/room_list.h"

namespace instance_members
{

VVObjectBase* s_instancePrototype = nullptr;

// Position is where an optional index stands in the arguments: 0 for getters, 1 for setters, whose
// args[0] is the new value. Null means a wrong self or an index that does not suit a single value,
// and callers must then leave everything as it is.
CSequenceInstance* ScalarInstance(CInstance* self, int argc, RValue* args, int position)
{
    auto* s = SequenceProperty_Self<CSequenceInstance>(self, OBJKIND_SEQUENCE_INSTANCE);
    return s && SequenceProperty_Scalar(SequenceProperty_Index(argc, args, position)) ? s : nullptr;
}

void GetSequence(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequenceInstance* s = ScalarInstance(self, argc, args, 0);
    if (!s) return;
    // When the index no longer names a sequence, the script gets the bare number instead of an
    // object.
    if (CSequence* seq = CSequenceManager::GetSequence(s->sequenceIndex))
        SequenceProperty_SetObject(result, seq);
    else
        SequenceProperty_SetReal(result, s->sequenceIndex);
}

// Takes a sequence object or an index. A refused value prints a console line and leaves the
// instance on its present sequence, because the index is written only after all checks.
void SetSequence(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequenceInstance* s = ScalarInstance(self, argc, args, 1);
    if (!s) return;
    const RValue* v = &args[0];
    int32_t index;
    if (RValue_Kind(v) == RV_OBJECT) {
        if (!v->obj) {
            g_DebugConsole.Output("sequence property - invalid sequence specified\n");
            return;
        }
        // Has to come before the cast below, which does not check the kind itself.
        if (v->obj->OBJECT_KIND != OBJKIND_SEQUENCE) {
            g_DebugConsole.Output("sequence property - specified object is not a sequence\n");
            return;
        }
        // A destroyed sequence's index may name another sequence by now.
        const auto* given = static_cast<const CSequence*>(v->obj);
        if (!CSequenceManager::ContainsSequence(given)) {
            g_DebugConsole.Output("sequence property - specified sequence does not exist\n");
            return;
        }
        index = given->index;
    } else {
        index = RValue_AsInt32(v);
        if (!CSequenceManager::GetSequence(index)) {
            g_DebugConsole.Output("sequence property - specified sequence does not exist\n");
            return;
        }
    }
    s->sequenceIndex = index;
    s->TakeStamp();
    g_DebugConsole.Output("setting sequence ID %d!!!\n", index);
}

// The field is a template argument, so each property gets its own plain function that fits the
// table without carrying any data.
template <float CSequenceInstance::*Field>
void GetFloat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CSequenceInstance* s = ScalarInstance(self, argc, args, 0))
        SequenceProperty_SetReal(result, s->*Field);
}

template <bool CSequenceInstance::*Field>
void GetFlag(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Scripts receive the flag as the number 1 or 0.
    if (CSequenceInstance* s = ScalarInstance(self, argc, args, 0))
        SequenceProperty_SetReal(result, s->*Field ? 1 : 0);
}

// Not above 0 (NaN too) is 0; from the sequence's length on, the length.
void SetHeadPosition(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequenceInstance* s = ScalarInstance(self, argc, args, 1);
    if (!s) return;
    float v = static_cast<float>(RValue_AsReal(&args[0]));
    if (!(v > 0.0f)) v = 0.0f;
    // Without a sequence there is no upper limit. With length 60, a value of 75 becomes 60 and -5
    // has already become 0.
    if (const CSequence* seq = CSequenceManager::GetSequence(s->sequenceIndex))
        if (v >= seq->length) v = seq->length;
    // Both positions are set together, so the jump does not look like a movement across the keys
    // in between.
    s->headPosition = s->lastHeadPosition = v;
}

// Only the sign counts; 0 and NaN keep the direction.
void SetHeadDirection(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequenceInstance* s = ScalarInstance(self, argc, args, 1);
    if (!s) return;
    const double v = RValue_AsReal(&args[0]);
    // A value of 0.2 stores 1 and -5 stores -1; the size of the value is dropped.
    if (v > 0.0)
        s->headDirection = 1.0f;
    else if (v < 0.0)
        s->headDirection = -1.0f;
}

void SetSpeedScale(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Stored as given: unlike the volume, 0 and negative values pass through.
    if (CSequenceInstance* s = ScalarInstance(self, argc, args, 1))
        s->speedScale = static_cast<float>(RValue_AsReal(&args[0]));
}

void SetVolume(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequenceInstance* s = ScalarInstance(self, argc, args, 1);
    if (!s) return;
    const auto v = static_cast<float>(RValue_AsReal(&args[0]));
    // Written so that NaN also becomes 0. There is no upper limit, so 1.5 stays 1.5.
    s->volume = v > 0.0f ? v : 0.0f;
}

void GetActiveTracks(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Does not go through ScalarInstance, because this property is a list and an index into it is
    // allowed.
    auto* s = SequenceProperty_Self<CSequenceInstance>(self, OBJKIND_SEQUENCE_INSTANCE);
    if (!s) return;
    std::vector<VVObjectBase*> roots;
    // Collects only the top-level nodes; the list is empty while the instance has no nodes yet.
    for (TrackEvalNode* n = s->firstNode; n; n = n->next)
        roots.push_back(n);
    SequenceProperty_Objects(result, roots, SequenceProperty_Index(argc, args, 0), kSequenceIndexOutOfRange);
}

// A null element gives false, so a failed lookup can be passed straight in. The kind test guards
// the cast after it.
bool ShowsInstance(const CLayerElement* e, const CSequenceInstance* s)
{
    return e && e->kind == LAYER_ELEMENT_SEQUENCE &&
           static_cast<const CSequenceElement*>(e)->instanceId == s->index;
}

// The element of the current room that shows the instance: the cached one
// when it still does, else the first in layer order.
int32_t ElementShowing(CSequenceInstance* s)
{
    CRoom* room = Room_Current();
    if (!room) return s->elementID = -1;
    // The cached id is checked again on each call, since the element may be gone or show another
    // instance by now.
    if (s->elementID != -1 && ShowsInstance(CLayerManager::GetElementFromID(room, s->elementID), s))
        return s->elementID;
    for (CLayer* l = room->layers.head; l; l = l->next)
        for (CLayerElement* e = l->elements.head; e; e = e->next)
            if (ShowsInstance(e, s)) return s->elementID = e->id;
    // A failed search also goes into the cache, and -1 there makes the next call search all layers
    // again.
    return s->elementID = -1;
}

void GetElementID(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Reading this property can change the instance, as ElementShowing updates its cached id.
    if (CSequenceInstance* s = ScalarInstance(self, argc, args, 0))
        SequenceProperty_SetReal(result, ElementShowing(s));
}

template <int32_t GameState::*Field>
void GetGameState(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The instance only has to be valid; the value is global and the same for every instance.
    if (ScalarInstance(self, argc, args, 0)) SequenceProperty_SetReal(result, Game_State().*Field);
}

// A row holds the name scripts use, the getter and the setter; null in the last place means the
// property has no setter.
const SequencePropertyRow kInstanceRows[] = {
    {"sequence", GetSequence, SetSequence},
    {"headPosition", GetFloat<&CSequenceInstance::headPosition>, SetHeadPosition},
    {"headDirection", GetFloat<&CSequenceInstance::headDirection>, SetHeadDirection},
    {"speedScale", GetFloat<&CSequenceInstance::speedScale>, SetSpeedScale},
    {"volume", GetFloat<&CSequenceInstance::volume>, SetVolume},
    {"paused", GetFlag<&CSequenceInstance::paused>, nullptr},
    {"finished", GetFlag<&CSequenceInstance::finished>, nullptr},
    {"activeTracks", GetActiveTracks, nullptr},
    {"elementID", GetElementID, nullptr},
    {"async_load", GetGameState<&GameState::asyncLoad>, nullptr},
    {"event_data", GetGameState<&GameState::eventData>, nullptr},
};

} // namespace instance_members

VVObjectBase* SequenceInstanceProperties_Prototype()
{
    return SequenceProperty_PrototypeOf(instance_members::s_instancePrototype, "SequenceInstancePrototype",
                                        instance_members::kInstanceRows);
}

// Releases through the same static pointer that SequenceInstanceProperties_Prototype hands out
// from, so the two must keep naming the same variable.
void SequenceInstanceProperties_Forget()
{
    SequenceProperty_Release(instance_members::s_instancePrototype);
}

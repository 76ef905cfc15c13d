// The element and instance-on-layer builtins; see the header.
#include "world/layer_element_builtins.h"

#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "platform/console.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/layer_builtins.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/room_list.h"

namespace
{

// Sizes the array from the layer's element count, fills it with ids from head to tail and cuts off
// what was skipped. With five elements of which two are destroyed instances, it is made with 5
// places, 3 are filled and the length becomes 3. Without a room or layer the result stays -1, not
// an empty array.
void F_LayerGetAllElements(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (argc != 1) {
        Runtime_ReportError("layer_get_all_elements() - takes one argument");
        return;
    }
    CRoom* room = GetLayerTargetRoom();
    if (!room) return;
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (!layer) {
        g_DebugConsole.Output("layer_get_all_elements() - can't find specified layer\n");
        return;
    }
    const int32_t capacity = layer->elements.count;
    // Only now is the preset -1 given up, because nothing after this point returns early.
    RValue_FreeIfRef(&result);
    RValue_NewArray(&result, capacity);
    int32_t listed = 0;
    for (CLayerElement* e = layer->elements.head; e && listed < capacity; e = e->next) {
        if (e->kind == LAYER_ELEMENT_INSTANCE) {
            const CInstance* inst = static_cast<CInstanceElement*>(e)->instance;
            // An instance element whose instance is null is still listed; only one bound to an
            // instance marked as destroyed is left out.
            if (inst && (inst->instanceFlags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_ROLLBACK_DESTROY))) continue;
        } else if (e->kind == LAYER_ELEMENT_TILEMAP) {
            // Scripts may change the cells next: they get a grid of their own.
            CTilemapElement_Cells(static_cast<CTilemapElement*>(e));
        }
        RValue_AssignReal(result.arr->ItemAt(listed++), e->id);
    }
    if (listed < capacity) Array_SetLength(result.arr, listed);
}

// The element of argument 0 with the console lines of the three misses
// (room, element, layer when asked).
CLayerElement* ElementsFind(RValue* args, const char* name, bool needLayer)
{
    // Kept apart from the builtins so that each miss prints the calling builtin's own name. It
    // must run after the argument count check, since it reads argument 0.
    CRoom* room = GetLayerTargetRoom();
    if (!room) {
        g_DebugConsole.Output("%s() - room is invalid\n", name);
        return nullptr;
    }
    CLayer* layer = nullptr;
    // Kind 0 accepts every kind of element, and the layer comes back separately so that an element
    // without one can be told apart from a missing element.
    CLayerElement* e = LayerBuiltin_Element(room, args, 0, 0, &layer);
    if (!e) {
        g_DebugConsole.Output("%s() - can't find specified element\n", name);
        return nullptr;
    }
    if (needLayer && !layer) {
        g_DebugConsole.Output("%s() - element is not on a valid layer\n", name);
        return nullptr;
    }
    return e;
}

// Asks ElementsFind to insist on a layer, because the layer is dereferenced for its id.
void F_LayerGetElementLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (argc != 1) {
        Runtime_ReportError("layer_get_element_layer() - takes a single parameter");
        return;
    }
    if (CLayerElement* e = ElementsFind(args, "layer_get_element_layer", true))
        LayerBuiltin_SetReal(result, e->layer->id);
}

// Needs no layer, so an element that is on none still answers its kind.
void F_LayerGetElementType(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (argc != 1) {
        Runtime_ReportError("layer_get_element_type() - takes a single parameter");
        return;
    }
    if (CLayerElement* e = ElementsFind(args, "layer_get_element_type", false)) LayerBuiltin_SetReal(result, e->kind);
}

// Takes the element off its old layer and puts it on the target under the same element id. The
// result stays -1 even when the move succeeds.
void F_LayerElementMove(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (argc != 2) {
        Runtime_ReportError("layer_element_move() - takes two parameters");
        return;
    }
    CLayerElement* e = ElementsFind(args, "layer_element_move", false);
    if (!e) return;
    CRoom* room = GetLayerTargetRoom();
    CLayer* target = LayerBuiltin_Layer(room, args, 1);
    if (!target) {
        g_DebugConsole.Output("layer_element_move() - can't find target layer\n");
        return;
    }
    // Moving to the layer it is already on does nothing, so the element also keeps its place in
    // the order.
    if (e->layer == target) return;
    if (e->layer) e->layer->elements.Unlink(e);
    CInstance* inst = nullptr;
    if (e->kind == LAYER_ELEMENT_INSTANCE) inst = static_cast<CInstanceElement*>(e)->instance;
    // The instance has to carry the target's id before MoveInstanceElement runs, since that finds
    // the layer through the instance's layer id and gives up when the element is on another one.
    if (inst) CLayerManager::MarkInstanceOnLayer(inst, target);
    CLayerManager::InsertElement(room, target, e, false);
    // InsertElement put the instance element at the head; this sends it to the tail when the
    // instance is deactivated, so the active ones stay in front.
    if (inst) CLayerManager::MoveInstanceElement(room, inst);
}

// Works in two ways: in the running room the live instance is moved, in any other room only an
// element holding the instance id is made. There the id is not checked against a living instance.
void F_LayerAddInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 2, "layer_add_instance")) return;
    CRoom* room = GetLayerTargetRoom();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (!layer) {
        Runtime_ReportError("layer_add_instance() - could not find specified layer in current room");
        return;
    }
    const int32_t id = Arg_GetInt32(args, 1);
    if (room == Room_Current()) {
        CInstance* inst = Instance_FindById(id);
        if (!inst) {
            Runtime_ReportError("layer_add_instance() - could not find specified instance");
            return;
        }
        // AddInstanceToLayer ignores an instance still flagged as being on a layer, so it has to
        // come off its old one first.
        CLayerManager::RemoveInstance(room, inst);
        CLayerManager::AddInstanceToLayer(room, layer, inst);
        return;
    }
    // A room that is not running: only its records change.
    if (CInstanceElement** found = room->instanceElementMap.Find(id)) {
        CInstanceElement* old = *found;
        // The old element is removed only when its layer id still leads to the very layer it
        // points at; otherwise the mismatch is reported and the old element is left alone.
        if (old->layer && CLayerManager::GetLayerFromID(room, old->layer->id) != old->layer)
            g_DebugConsole.Output("Layer system integrity compromised, instance %d not on layer %d\n", id,
                                  old->layer->id);
        else
            CLayerManager::RemoveElement(room, old->id, true, false);
    }
    auto* element = LayerElement_TakeAs<CInstanceElement>(LAYER_ELEMENT_INSTANCE);
    // Both ids must be set before InsertElement, which uses them as keys of the room's two element
    // maps.
    element->instanceId = id;
    element->id = LayerElement_NewId();
    CLayerManager::InsertElement(room, layer, element, false);
}

// Reads the second argument as an instance id from 100000 upwards and as an object index below
// that: 100005 looks up one instance, 7 searches the layer for any instance of object 7. Misses
// leave the preset false.
void F_LayerHasInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_FreeIfRef(&result);
    RValue_InitBool(&result, 0);
    if (!LayerBuiltin_CountOk(argc, 2, "layer_has_instance")) return;
    CLayer* layer = LayerBuiltin_Layer(GetLayerTargetRoom(), args, 0);
    if (!layer) {
        g_DebugConsole.Output("layer_has_instance() - could not find specified layer in current room\n");
        return;
    }
    const int32_t value = Arg_GetInt32(args, 1);
    bool has = false;
    if (value >= 100000) {
        const CInstance* inst = Instance_FindById(value);
        if (!inst) {
            g_DebugConsole.Output("layer_has_instance() - could not find specified instance\n");
            return;
        }
        // The layer id alone proves nothing, since AddInstance also reads it as the wanted layer
        // of an instance that is not on one yet. The flag says that it was really placed.
        has = (inst->instanceFlags & INSTANCE_FLAG_ON_LAYER) && inst->layer_id == layer->id;
    } else {
        for (const CLayerElement* e = layer->elements.head; e && !has; e = e->next) {
            if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
            const CInstance* inst = static_cast<const CInstanceElement*>(e)->instance;
            // An instance whose object is unknown matches nothing, not even its own index.
            has = inst && ObjectInfo_Find(inst->objectIndex) && Instance_IsOfObject(inst, value);
        }
    }
    RValue_InitBool(&result, has ? 1 : 0);
}

// Destroys the instances and leaves the layer with its other elements in place, even if it ends up
// empty.
void F_LayerDestroyInstances(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (argc != 1) {
        Runtime_ReportError("layer_destroy_instances() - takes one argument");
        return;
    }
    CRoom* room = GetLayerTargetRoom();
    if (!room) return;
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (!layer) {
        g_DebugConsole.Output("layer_destroy_instances() - can't find specified layer\n");
        return;
    }
    for (CLayerElement* e = layer->elements.head; e;) {
        if (e->kind != LAYER_ELEMENT_INSTANCE) {
            e = e->next;
            continue;
        }
        // The element is gone after RemoveElement, so the walk goes on from the one before it. In
        // the list tile, instance, sprite the tile is remembered and its next is then the sprite;
        // without an element before, it starts again at the head.
        CLayerElement* before = e->previous;
        // The first flag is false so that a dynamic layer is not removed when its last element
        // goes: the loop still reads the layer's list afterwards.
        CLayerManager::RemoveElement(room, e->id, false, true);
        e = before ? before->next : layer->elements.head;
    }
}

// Answers from the id stored in the element and not from its instance pointer, so it also works
// for an element that has no live instance bound. A miss leaves -4.
void F_LayerInstanceGetInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -4);
    if (!LayerBuiltin_CountOk(argc, 1, "layer_instance_get_instance")) return;
    auto* e = static_cast<CInstanceElement*>(
        LayerBuiltin_Element(GetLayerTargetRoom(), args, 0, LAYER_ELEMENT_INSTANCE));
    if (!e) return;
    RValue_FreeIfRef(&result);
    RValue_InitRefTag(&result, REFKIND_INSTANCE, e->instanceId);
}

// One body for both builtins: Activate picks the name, the direction of the walk and the state to
// set. The result is 0 in every case.
template <bool Activate>
void F_InstanceLayerActivation(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, 0);
    if (!LayerBuiltin_CountOk(argc, 1, Activate ? "instance_activate_layer" : "instance_deactivate_layer")) return;
    CLayer* layer = LayerBuiltin_Layer(GetLayerTargetRoom(), args, 0);
    if (!layer) return;
    // Deactivating walks from the head, activating from the tail; each stops
    // at the first instance already in the wanted state.
    for (CLayerElement* e = Activate ? layer->elements.tail : layer->elements.head; e;
         e = Activate ? e->previous : e->next) {
        // Other kinds and elements without an instance are stepped over; they do not end the walk.
        if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
        CInstance* inst = static_cast<CInstanceElement*>(e)->instance;
        if (!inst) continue;
        const bool deactivated = inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED;
        // Stopping here relies on active instances being kept at the head and deactivated ones at
        // the tail. With A and B active and C deactivated, deactivating handles A and B and stops
        // at C, while activating handles C and stops at B.
        if (deactivated != Activate) break;
        inst->SetDeactivated(!Activate);
        Instance_NoteActivationChange(1, inst);
    }
}

} // namespace

// Appends the rows in table order, which is the order they are registered in. Each row's count has
// to agree with the one its routine checks for itself.
void LayerBuiltins_AddElements(LayerBuiltinRows& rows)
{
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int argc;
    };
    static const Entry kElementEntries[] = {
        {"layer_destroy_instances", F_LayerDestroyInstances, 1},
        {"layer_add_instance", F_LayerAddInstance, 2},
        {"layer_has_instance", F_LayerHasInstance, 2},
        {"layer_get_all_elements", F_LayerGetAllElements, 1},
        {"layer_get_element_layer", F_LayerGetElementLayer, 1},
        {"layer_get_element_type", F_LayerGetElementType, 1},
        {"layer_element_move", F_LayerElementMove, 2},
        {"instance_activate_layer", F_InstanceLayerActivation<true>, 1},
        {"instance_deactivate_layer", F_InstanceLayerActivation<false>, 1},
        {"layer_instance_get_instance", F_LayerInstanceGetInstance, 1},
    };
    for (const Entry& e : kElementEntries) rows.push_back({e.name, e.routine, e.argc});
}

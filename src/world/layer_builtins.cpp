// The layer builtins; see the header.
#include "world/layer_builtins.h"

#include <cmath>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/value.h"
#include "platform/console.h"
#include "world/instance.h"
#include "world/layer_background_builtins.h"
#include "world/layer_element_builtins.h"
#include "world/layer_sprite_builtins.h"
#include "world/layer_text_builtins.h"
#include "world/layer_tile_builtins.h"
#include "world/layer.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/tilemap_builtins.h"
#include "platform/support.h"

// Implements the layer functions that scripts call, together with the argument, lookup and result
// steps the other layer builtin families can share. A typical builtin presets its result to a
// failure value, checks the argument count, finds the layer of argument 0 in the room from
// GetLayerTargetRoom, and only then reads its other arguments and touches the layer. State that
// outlives a call is the target room index and the forced draw depth with its flag. Registration
// gathers the rows of the families and puts them in a fixed name order, because that order gives
// the builtins their ids; the texts are registered by a second call.
bool g_ForceDrawDepth = false;
// Written together with the flag, also when a script turns the flag off, and held as ClampDepth
// returns it. The getter gives this number whatever the flag says.
float g_ForcedDrawDepth = 0;

// ---- shared steps ------------------------------------------------------------------------------------

void LayerBuiltin_SetReal(RValue& result, double d)
{
    // The old value is released before the new one is written, since a builtin often sets its
    // result twice: first the preset, then the answer.
    RValue_FreeIfRef(&result);
    RValue_InitReal(&result, d);
}

// Gives a reference tagged as a layer, not a plain number. Callers pass -1 for "no layer", so a
// script gets the same kind of value on failure as on success.
void LayerBuiltin_SetLayerRef(RValue& result, int32_t layerId)
{
    RValue_FreeIfRef(&result);
    RValue_InitRefTag(&result, REFKIND_LAYER, layerId);
}

// Callers preset their result before this test, so returning at once on false leaves the failure
// value in place. It must run before any args[index] is read, as the lookups below have no bound
// of their own.
bool LayerBuiltin_CountOk(int argc, int expected, const char* name)
{
    if (argc == expected) return true;
    Runtime_ReportError("%s() - wrong number of arguments", name);
    return false;
}

// Finds a layer by name when the argument is a string and by reference or id otherwise. A string
// is not tried as a number: "12" looks for a layer named 12. Null means no room or no such layer,
// and the caller cannot tell which.
CLayer* LayerBuiltin_Layer(CRoom* room, const RValue* args, int index)
{
    if (RValue_Kind(&args[index]) == RV_STRING) {
        const char* name = Arg_GetString(args, index);
        return room ? CLayerManager::GetLayerFromName(room, name) : nullptr;
    }
    // The argument is converted before the room is looked at, so a value of the wrong type goes
    // through Arg_GetRef even when there is no target room.
    const int32_t id = Arg_GetRef(args, index, REFKIND_LAYER, 0, nullptr, true);
    return room ? CLayerManager::GetLayerFromID(room, id) : nullptr;
}

// Looks an element up by id across the whole room. Kind 0 accepts every kind; with another kind, a
// mismatch gives null just like a missing id. On failure layerOut is left untouched, so a caller
// that reads it must test the returned element first.
CLayerElement* LayerBuiltin_Element(CRoom* room, const RValue* args, int index, int32_t kind, CLayer** layerOut)
{
    const int32_t id = Arg_GetInt32(args, index);
    if (!room) return nullptr;
    CLayer* layer = nullptr;
    CLayerElement* e = CLayerManager::GetElementFromID(room, id, &layer);
    // The maps hold live elements only; the id test guards against a record
    // that went back to its pool.
    if (!e || e->id != id || (kind != 0 && e->kind != kind)) return nullptr;
    // The lookup may leave the layer null although it found the element; the element's own layer
    // pointer then stands in.
    if (layerOut) *layerOut = layer ? layer : e->layer;
    return e;
}

// Walks one layer's list, so an id that lives on another layer of the same room is not found here.
// A null layer gives null.
CLayerElement* LayerBuiltin_ElementOnLayer(const CLayer* layer, int32_t id)
{
    for (CLayerElement* e = layer ? layer->elements.head : nullptr; e; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

// Names match without regard to case, and unnamed elements are skipped. With duplicate names the
// one nearest the head wins; in a room built from data the list is in reverse, so that is the
// later record.
CLayerElement* LayerBuiltin_FirstNamed(const CLayer* layer, const char* name)
{
    for (CLayerElement* e = layer && name ? layer->elements.head : nullptr; e; e = e->next)
        if (e->name && strcasecmp(e->name, name) == 0) return e;
    return nullptr;
}

// Leaves a value already in the range from 0 up to but not including count as it is. With count 4,
// 3.5 comes back unchanged, while 4 and -1 go to Maths_Wrap. A count of 0 or less has no range to
// wrap into, so the value is returned as given.
float LayerBuiltin_WrapIndex(float value, float count)
{
    if (count <= 0 || (value >= 0 && value < count)) return value;
    return Maths_Wrap(value, count);
}

// The result is -1 on success as well as on failure, so it says nothing about whether an element
// was removed. The name serves only the count error.
void LayerBuiltin_DestroyElement(RValue& result, int argc, RValue* args, const char* name)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 1, name)) return;
    if (CRoom* room = GetLayerTargetRoom()) CLayerManager::RemoveElement(room, Arg_GetInt32(args, 0), true, false);
}

// Answers 1 only when the id is on the given layer and has the given kind. The id of a sprite
// element asked for as a background gives 0, and so does the right id asked for on the wrong
// layer.
void LayerBuiltin_ElementExists(RValue& result, int argc, RValue* args, const char* name, int32_t kind)
{
    LayerBuiltin_SetReal(result, 0);
    if (!LayerBuiltin_CountOk(argc, 2, name)) return;
    const CLayer* layer = LayerBuiltin_Layer(GetLayerTargetRoom(), args, 0);
    if (!layer) return;
    if (const CLayerElement* e = LayerBuiltin_ElementOnLayer(layer, Arg_GetInt32(args, 1)))
        LayerBuiltin_SetReal(result, e->kind == kind ? 1 : 0);
}

// The kind is tested on the first name match only. If an element of another kind with the same
// name stands nearer the head, the result is -1.
void LayerBuiltin_ElementIdByName(RValue& result, int argc, RValue* args, const char* name, int32_t kind)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 2, name)) return;
    const CLayer* layer = LayerBuiltin_Layer(GetLayerTargetRoom(), args, 0);
    if (!layer) return;
    const CLayerElement* e = LayerBuiltin_FirstNamed(layer, Arg_GetString(args, 1));
    if (e && e->kind == kind) LayerBuiltin_SetReal(result, e->id);
}

namespace
{

// The common opening: result preset to `preset`, then the count check.
bool LayersOpen(RValue& result, double preset, int argc, int expected, const char* name)
{
    LayerBuiltin_SetReal(result, preset);
    return LayerBuiltin_CountOk(argc, expected, name);
}

// The layer of argument 0 after the opening, or null (with the console line when given).
CLayer* LayersOpenLayer(RValue& result, double preset, int argc, RValue* args, int expected, const char* name,
                        const char* missingLine)
{
    if (!LayersOpen(result, preset, argc, expected, name)) return nullptr;
    CLayer* layer = LayerBuiltin_Layer(GetLayerTargetRoom(), args, 0);
    // Printed also when there is no target room, since that too gives a null layer; a wrong count
    // has returned before this. Passing the text through "%s" keeps a percent sign in it from
    // being read as a format.
    if (!layer && missingLine) g_DebugConsole.Output("%s", missingLine);
    return layer;
}

// An array of layer references.
void LayersReturnRefs(RValue& result, const CLayer* const* layers, int32_t count)
{
    // A count of 0 gives an empty array, which is what layer_get_all returns for a room without
    // listed layers. The layers must still be alive here, as their ids are read now.
    RValue_FreeIfRef(&result);
    RValue_NewArray(&result, count);
    for (int32_t i = 0; i < count; ++i) RValue_InitRefTag(result.arr->ItemAt(i), REFKIND_LAYER, layers[i]->id);
}

// The failure answer of layer_get_id_at_depth is an array holding -1, not a bare -1, so a script
// can read element 0 of the result in every case.
void LayersOneMinusOne(RValue& result)
{
    RValue_FreeIfRef(&result);
    RValue_NewArray(&result, 1);
    RValue_AssignReal(result.arr->ItemAt(0), -1);
}

// ---- builtins ----------------------------------------------------------------------------------------

void F_LayerGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Unlike most lookups here, the argument is read as a name only, never as an id. The room is
    // tested before the count, so a wrong count goes unreported while there is no target room.
    LayerBuiltin_SetLayerRef(result, -1);
    CRoom* room = GetLayerTargetRoom();
    if (!room) return;
    if (argc != 1) {
        Runtime_ReportError("layer_get_id() - takes a single argument");
        return;
    }
    if (CLayer* layer = CLayerManager::GetLayerFromName(room, Arg_GetString(args, 0)))
        LayerBuiltin_SetLayerRef(result, layer->id);
}

void F_LayerGetIdAtDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CRoom* room = GetLayerTargetRoom();
    if (!room) return LayersOneMinusOne(result);
    if (argc != 1) {
        Runtime_ReportError("layer_get_id_at_depth() - takes a single argument");
        return LayersOneMinusOne(result);
    }
    // Only an exact match counts, and dynamic layers are left out. With layers at depths 100, 100
    // and 0, asking for 100 returns two references in the order of the room's list.
    const int32_t depth = Arg_GetInt32(args, 0);
    std::vector<const CLayer*> found;
    for (const CLayer* l = room->layers.head; l; l = l->next)
        if (!l->dynamic && l->depth == depth) found.push_back(l);
    if (found.empty()) return LayersOneMinusOne(result);
    LayersReturnRefs(result, found.data(), static_cast<int32_t>(found.size()));
}

void F_LayerGetDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A layer that really is at depth -1 gives the same result as a missing one; the console line
    // is what tells them apart.
    if (CLayer* l = LayersOpenLayer(result, -1, argc, args, 1, "layer_get_depth",
                                    "layer_get_depth() - layer not found in current room\n"))
        LayerBuiltin_SetReal(result, l->depth);
}

void F_LayerCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetLayerRef(result, -1);
    if (argc < 1) {
        Runtime_ReportError("layer_create() - must have at least 1 argument");
        return;
    }
    const int32_t depth = Arg_GetInt32(args, 0);
    // The name is optional. Null is kept as null so the step after AddLayer knows it has to
    // generate one.
    const char* name = argc >= 2 ? Arg_GetString(args, 1) : nullptr;
    CLayer* layer = CLayerManager::AddLayer(GetLayerTargetRoom(), depth, name);
    if (!layer) return;
    // This has to follow AddLayer, because the name is made from the id the layer was given there.
    // Id 26 becomes "_layer_1a".
    if (!name) {
        // The generated name: "_layer_" and the id in lower-case hexadecimal.
        char buffer[16];
        // The buffer fits the longest case exactly: 7 characters of "_layer_", up to 8 hexadecimal
        // digits of a 32-bit id, and the closing zero make 16. A longer prefix needs a larger
        // buffer.
        std::snprintf(buffer, sizeof buffer, "%s_%x", "_layer", static_cast<unsigned>(layer->id));
        const size_t n = std::strlen(buffer) + 1;
        // The layer outlives this call while the buffer does not, so the name moves to allocated
        // memory. ownsName marks it as the layer's own, unlike names that stay inside the data
        // file.
        auto* copy = static_cast<char*>(MEM_ALLOC(n));
        std::memcpy(copy, buffer, n);
        layer->name = copy;
        layer->ownsName = true;
    }
    LayerBuiltin_SetLayerRef(result, layer->id);
}

// The layer may be given by name or id but is removed by its id. The result stays -1 when the
// removal goes through, and l must not be used after it.
void F_LayerDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CLayer* l = LayersOpenLayer(result, -1, argc, args, 1, "layer_destroy",
                                    "layer_destroy() - layer not found in current room\n"))
        CLayerManager::RemoveLayer(GetLayerTargetRoom(), l->id);
}

void F_LayerExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // No console line is passed, since a missing layer is an ordinary answer to this question.
    if (LayersOpenLayer(result, 0, argc, args, 1, "layer_exists", nullptr)) LayerBuiltin_SetReal(result, 1);
}

void F_LayerSetVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CLayer* l = LayersOpenLayer(result, -1, argc, args, 2, "layer_set_visible",
                                    "layer_set_visible() - could not find specified layer in current room\n"))
        l->visible = Arg_GetBool(args, 1);
}

void F_LayerGetVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CLayer* l = LayersOpenLayer(result, 0, argc, args, 1, "layer_get_visible",
                                    "layer_get_visible() - could not find specified layer in current room\n"))
        LayerBuiltin_SetReal(result, l->visible ? 1 : 0);
}

// The four float fields of a layer that scripts scroll with.
enum LayerFloatField { LF_X, LF_Y, LF_HSPEED, LF_VSPEED };
// Returns a reference so that the setter and the getter share one mapping from field to member.
// Any value other than the first three falls to vspeed, so a new field needs its own case.
float& LayerFloat(CLayer* l, int field)
{
    switch (field) {
    case LF_X: return l->x;
    case LF_Y: return l->y;
    case LF_HSPEED: return l->hspeed;
    default: return l->vspeed;
    }
}

template <int Field>
void F_LayerSetFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Indexed by Field, so the names must stay in the order of LayerFloatField: LF_HSPEED is 2 and
    // picks "layer_hspeed". They are used only in the count error.
    static const char* const kNames[] = {"layer_x", "layer_y", "layer_hspeed", "layer_vspeed"};
    if (CLayer* l = LayersOpenLayer(result, -1, argc, args, 2, kNames[Field], nullptr))
        LayerFloat(l, Field) = Arg_GetFloat(args, 1);
}

template <int Field>
void F_LayerGetFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    static const char* const kNames[] = {"layer_get_x", "layer_get_y", "layer_get_hspeed", "layer_get_vspeed"};
    // The field is a float, so a script that sets 0.1 reads back about 0.10000000149. A missing
    // layer gives 0, the same as a field that is 0.
    if (CLayer* l = LayersOpenLayer(result, 0, argc, args, 1, kNames[Field], nullptr))
        LayerBuiltin_SetReal(result, static_cast<double>(LayerFloat(l, Field)));
}

template <bool Begin>
void F_LayerScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CLayer* l = LayersOpenLayer(result, -1, argc, args, 2, Begin ? "layer_script_begin" : "layer_script_end",
                                nullptr);
    if (!l) return;
    // The raw value is handed over unconverted, leaving it to the layer to decide what counts as a
    // script.
    if (Begin) l->SetBeginScript(&args[1]);
    else l->SetEndScript(&args[1]);
    // Asked after the setter has run, so the dummy instance is ensured only when the layer now
    // really has a script, not when the value given amounts to none.
    if (Begin ? l->HasBeginScript() : l->HasEndScript()) Layer_EnsureDummyInstance();
}

template <bool Begin>
void F_LayerGetScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CLayer* l = LayersOpenLayer(result, -1, argc, args, 1,
                                Begin ? "layer_get_script_begin" : "layer_get_script_end", nullptr);
    if (!l) return;
    // LayersOpenLayer has already put -1 in the result, so that value is released before the
    // stored script is copy-constructed over it.
    RValue_FreeIfRef(&result);
    RValue_CopyConstruct(&result, Begin ? &l->beginScript : &l->endScript);
}

void F_LayerShader(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CLayer* l = LayersOpenLayer(result, -1, argc, args, 2, "layer_shader", nullptr))
        l->shader = Arg_GetInt32(args, 1);
}

void F_LayerGetShader(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CLayer* l = LayersOpenLayer(result, -1, argc, args, 1, "layer_get_shader", nullptr))
        LayerBuiltin_SetReal(result, l->shader);
}

// Only the index is stored; no room is looked up here. It stays in force for later layer calls
// until it is set again or reset.
void F_LayerSetTargetRoom(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // No count check, but a missing argument is not read.
    if (argc > 0) g_LayerTargetRoom = Arg_GetInt32(args, 0);
}

void F_LayerGetTargetRoom(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    LayerBuiltin_SetReal(result, g_LayerTargetRoom);
}

// With -1 no room is chosen, and layer_get_target_room then returns -1.
void F_LayerResetTargetRoom(RValue&, CInstance*, CInstance*, int, RValue*) { g_LayerTargetRoom = -1; }

void F_LayerGetAll(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    // A bare -1 means there was no target room or the count was wrong. A room with nothing to list
    // gives an empty array instead, unlike layer_get_id_at_depth.
    LayerBuiltin_SetReal(result, -1);
    if (argc != 0) {
        Runtime_ReportError("layer_get_all() - doesn't take any arguments");
        return;
    }
    CRoom* room = GetLayerTargetRoom();
    if (!room) return;
    std::vector<const CLayer*> found;
    for (const CLayer* l = room->layers.head; l; l = l->next)
        if (!l->dynamic) found.push_back(l);
    LayersReturnRefs(result, found.data(), static_cast<int32_t>(found.size()));
}

void F_LayerGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (argc != 1) {
        Runtime_ReportError("layer_get_name() - takes a layer name or ID");
        return;
    }
    CLayer* l = LayerBuiltin_Layer(GetLayerTargetRoom(), args, 0);
    if (!l) return;
    RValue_FreeIfRef(&result);
    // An unnamed layer gives an empty string while a missing one leaves the number -1, so the two
    // cases differ in type.
    RValue_InitString(&result, l->name ? l->name : "");
}

void F_LayerDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (argc != 2) {
        Runtime_ReportError("layer_depth() - wrong number of parameters");
        return;
    }
    CRoom* room = GetLayerTargetRoom();
    if (!room) return;
    CLayer* l = LayerBuiltin_Layer(room, args, 0);
    if (!l) {
        g_DebugConsole.Output("layer_depth() - can't find specified layer\n");
        return;
    }
    const int32_t depth = Arg_GetInt32(args, 1);
    // With an unchanged depth nothing is relinked and no instance is queued, even if an instance
    // on the layer has since been given a depth of its own.
    if (depth == l->depth) return;
    // The room keeps its layers linked in depth order, so the depth must change through the
    // manager; writing l->depth directly would leave the layer at its old place in the list.
    CLayerManager::ChangeLayerDepth(room, l, depth, false);
    // The layer's instances follow at the frame's deferred flush.
    for (CLayerElement* e = l->elements.head; e; e = e->next) {
        // The kind test must come before the cast, as only instance elements are a
        // CInstanceElement. An element may also have no instance attached, hence the null test
        // after it.
        if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
        if (CInstance* inst = static_cast<CInstanceElement*>(e)->instance) {
            inst->depth = static_cast<float>(depth);
            DepthChange_Add(inst);
        }
    }
}

void F_LayerForceDrawDepth(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 2) {
        Runtime_ReportError("layer_force_draw_depth() - takes two parameters");
        return;
    }
    // Both values are written on every valid call, so turning the flag off also replaces the
    // stored depth. The depth is read as a whole number before it is clamped, so a fraction does
    // not survive.
    g_ForceDrawDepth = Arg_GetBool(args, 0);
    g_ForcedDrawDepth = ClampDepth(static_cast<float>(Arg_GetInt32(args, 1)));
}

void F_LayerIsDrawDepthForced(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    LayerBuiltin_SetReal(result, g_ForceDrawDepth ? 1 : 0);
}

void F_LayerGetForcedDepth(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    LayerBuiltin_SetReal(result, static_cast<double>(g_ForcedDrawDepth));
}

} // namespace

void LayerBuiltins_AddLayers(LayerBuiltinRows& rows)
{
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int argc;
    };
    // The order of this table does not set the ids; kOrder does. For example, layer_exists stands
    // before layer_set_visible here but is registered after layer_get_visible. Names must match
    // kOrder letter for letter, or the row falls to the end of the registration.
    static const Entry kLayerEntries[] = {
        {"layer_get_id", F_LayerGetId, 1},
        {"layer_get_id_at_depth", F_LayerGetIdAtDepth, 1},
        {"layer_get_depth", F_LayerGetDepth, 1},
        {"layer_create", F_LayerCreate, 2},
        {"layer_destroy", F_LayerDestroy, 1},
        {"layer_exists", F_LayerExists, 1},
        {"layer_set_visible", F_LayerSetVisible, 2},
        {"layer_get_visible", F_LayerGetVisible, 1},
        {"layer_x", F_LayerSetFloat<LF_X>, 2},
        {"layer_y", F_LayerSetFloat<LF_Y>, 2},
        {"layer_hspeed", F_LayerSetFloat<LF_HSPEED>, 2},
        {"layer_vspeed", F_LayerSetFloat<LF_VSPEED>, 2},
        {"layer_get_x", F_LayerGetFloat<LF_X>, 1},
        {"layer_get_y", F_LayerGetFloat<LF_Y>, 1},
        {"layer_get_hspeed", F_LayerGetFloat<LF_HSPEED>, 1},
        {"layer_get_vspeed", F_LayerGetFloat<LF_VSPEED>, 1},
        {"layer_script_begin", F_LayerScript<true>, 2},
        {"layer_script_end", F_LayerScript<false>, 2},
        {"layer_get_script_begin", F_LayerGetScript<true>, 1},
        {"layer_get_script_end", F_LayerGetScript<false>, 1},
        {"layer_shader", F_LayerShader, 2},
        {"layer_get_shader", F_LayerGetShader, 1},
        {"layer_set_target_room", F_LayerSetTargetRoom, 1},
        {"layer_get_target_room", F_LayerGetTargetRoom, 0},
        {"layer_reset_target_room", F_LayerResetTargetRoom, 0},
        {"layer_get_all", F_LayerGetAll, 0},
        {"layer_get_name", F_LayerGetName, 1},
        {"layer_depth", F_LayerDepth, 2},
        {"layer_force_draw_depth", F_LayerForceDrawDepth, 2},
        {"layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0},
        {"layer_get_forced_depth", F_LayerGetForcedDepth, 0},
    };
    for (const Entry& e : kLayerEntries) rows.push_back({e.name, e.routine, e.argc});
}

namespace
{

// The registration order of the layer builtins: layers (with the element and
// instance rows among them), backgrounds, sprites, instances by layer,
// tilemaps and tile cells (with the tile set and tile drawing rows), tiles,
// instance elements; the sequence elements (the animation area's) follow, then
// the texts.
constexpr const char* kOrder[] = {
    "layer_get_id", "layer_get_id_at_depth", "layer_get_depth", "layer_create", "layer_destroy",
    "layer_destroy_instances", "layer_add_instance", "layer_has_instance", "layer_set_visible",
    "layer_get_visible", "layer_exists", "layer_x", "layer_y", "layer_get_x", "layer_get_y", "layer_hspeed",
    "layer_vspeed", "layer_get_hspeed", "layer_get_vspeed", "layer_script_begin", "layer_script_end",
    "layer_shader", "layer_get_script_begin", "layer_get_script_end", "layer_get_shader",
    "layer_set_target_room", "layer_get_target_room", "layer_reset_target_room", "layer_get_all",
    "layer_get_all_elements", "layer_get_name", "layer_depth", "layer_get_element_layer",
    "layer_get_element_type", "layer_element_move", "layer_force_draw_depth", "layer_is_draw_depth_forced",
    "layer_get_forced_depth",
    "layer_background_get_id", "layer_background_exists", "layer_background_create", "layer_background_destroy",
    "layer_background_visible", "layer_background_htiled", "layer_background_vtiled", "layer_background_xscale",
    "layer_background_yscale", "layer_background_stretch", "layer_background_blend", "layer_background_alpha",
    "layer_background_index", "layer_background_speed", "layer_background_sprite", "layer_background_change",
    "layer_background_get_visible", "layer_background_get_sprite", "layer_background_get_htiled",
    "layer_background_get_vtiled", "layer_background_get_xscale", "layer_background_get_yscale",
    "layer_background_get_stretch", "layer_background_get_blend", "layer_background_get_alpha",
    "layer_background_get_index", "layer_background_get_speed",
    "layer_sprite_get_id", "layer_sprite_exists", "layer_sprite_create", "layer_sprite_destroy",
    "layer_sprite_change", "layer_sprite_index", "layer_sprite_speed", "layer_sprite_xscale",
    "layer_sprite_yscale", "layer_sprite_angle", "layer_sprite_blend", "layer_sprite_alpha", "layer_sprite_x",
    "layer_sprite_y", "layer_sprite_get_sprite", "layer_sprite_get_index", "layer_sprite_get_speed",
    "layer_sprite_get_xscale", "layer_sprite_get_yscale", "layer_sprite_get_angle", "layer_sprite_get_blend",
    "layer_sprite_get_alpha", "layer_sprite_get_x", "layer_sprite_get_y",
    "instance_activate_layer", "instance_deactivate_layer",
    "layer_tilemap_get_id", "layer_tilemap_exists", "layer_tilemap_create", "layer_tilemap_destroy",
    "tilemap_tileset", "tilemap_x", "tilemap_y", "tilemap_set", "tilemap_set_at_pixel", "tileset_get_texture",
    "tileset_get_uvs", "tileset_get_name", "tileset_get_info", "tilemap_get_tileset", "tilemap_get_tile_width",
    "tilemap_get_tile_height", "tilemap_get_width", "tilemap_get_height", "tilemap_set_width",
    "tilemap_set_height", "tilemap_get_x", "tilemap_get_y", "tilemap_get", "tilemap_get_at_pixel",
    "tilemap_get_cell_x_at_pixel", "tilemap_get_cell_y_at_pixel", "tilemap_clear", "draw_tilemap", "draw_tile",
    "tilemap_set_global_mask", "tilemap_get_global_mask", "tilemap_set_mask", "tilemap_get_mask",
    "tilemap_get_frame", "tile_set_empty", "tile_set_index", "tile_set_flip", "tile_set_mirror",
    "tile_set_rotate", "tile_get_empty", "tile_get_index", "tile_get_flip", "tile_get_mirror", "tile_get_rotate",
    "layer_tile_exists", "layer_tile_create", "layer_tile_destroy", "layer_tile_change", "layer_tile_xscale",
    "layer_tile_yscale", "layer_tile_blend", "layer_tile_alpha", "layer_tile_x", "layer_tile_y",
    "layer_tile_region", "layer_tile_visible", "layer_tile_get_sprite", "layer_tile_get_xscale",
    "layer_tile_get_yscale", "layer_tile_get_blend", "layer_tile_get_alpha", "layer_tile_get_x",
    "layer_tile_get_y", "layer_tile_get_region", "layer_tile_get_visible",
    "layer_instance_get_instance",
};
// Kept apart from kOrder because the sequence elements are registered between the two. A name
// inserted in the middle shifts the id of each builtin registered after it.
constexpr const char* kTextOrder[] = {
    "layer_text_get_id", "layer_text_exists", "layer_text_create", "layer_text_destroy", "layer_text_x",
    "layer_text_y", "layer_text_angle", "layer_text_xscale", "layer_text_yscale", "layer_text_blend",
    "layer_text_alpha", "layer_text_font", "layer_text_xorigin", "layer_text_yorigin", "layer_text_text",
    "layer_text_halign", "layer_text_valign", "layer_text_charspacing", "layer_text_linespacing",
    "layer_text_framew", "layer_text_frameh", "layer_text_wrap", "layer_text_get_x", "layer_text_get_y",
    "layer_text_get_xscale", "layer_text_get_yscale", "layer_text_get_angle", "layer_text_get_blend",
    "layer_text_get_alpha", "layer_text_get_font", "layer_text_get_xorigin", "layer_text_get_yorigin",
    "layer_text_get_text", "layer_text_get_halign", "layer_text_get_valign", "layer_text_get_charspacing",
    "layer_text_get_linespacing", "layer_text_get_framew", "layer_text_get_frameh", "layer_text_get_wrap",
};

// Registers the rows named, in that order (a name no row has is skipped),
// then any row the order does not name, so a row added to a table without its
// place in the order is still a builtin (the family test then names it).
template <size_t N>
void RegisterInOrder(const LayerBuiltinRows& rows, const char* const (&order)[N])
{
    // Marks rows already registered, so none is added twice and the last pass can find what is
    // left.
    std::vector<bool> done(rows.size(), false);
    for (const char* name : order)
        for (size_t i = 0; i < rows.size(); ++i)
            if (!done[i] && std::strcmp(rows[i].name, name) == 0) {
                Code_Function_Add(rows[i].name, rows[i].routine, rows[i].argc, true);
                done[i] = true;
                // One entry in the order takes one row. If two rows share a name listed once, the
                // first goes to that place and the second is registered in the last pass.
                break;
            }
    // Leftover rows keep the order in which they were added. Rows A, B, C with the order C, A are
    // registered as C, A, B.
    for (size_t i = 0; i < rows.size(); ++i)
        if (!done[i]) Code_Function_Add(rows[i].name, rows[i].routine, rows[i].argc, true);
}

} // namespace

// Has to run before the sequence elements are registered and before Layers_RegisterTextBuiltins,
// since ids follow the order of registration. The order of the calls below matters only for rows
// kOrder does not name.
void Layers_RegisterBuiltins()
{
    LayerBuiltinRows rows;
    LayerBuiltins_AddLayers(rows);
    LayerBuiltins_AddElements(rows);
    LayerBuiltins_AddBackgrounds(rows);
    LayerBuiltins_AddSprites(rows);
    LayerBuiltins_AddTilemaps(rows);
    LayerBuiltins_AddTiles(rows);
    RegisterInOrder(rows, kOrder);
}

// Runs after the sequence elements have been registered, so that the texts take the ids behind
// them.
void Layers_RegisterTextBuiltins()
{
    LayerBuiltinRows rows;
    LayerBuiltins_AddTexts(rows);
    RegisterInOrder(rows, kTextOrder);
}

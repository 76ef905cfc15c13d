// The sprite element builtins; see the header.
#include "world/layer_sprite_builtins.h"

#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "world/layer.h"
#include "world/layer_builtins.h"
#include "world/sprites.h"
#include "world/sequence_service.h"
#include "world/layer_placement.h"
#include "world/layer_realise.h"
#include "world/room_list.h"

namespace
{

// Resolves the first argument in the target room, asking for the sprite kind, which is what makes
// the cast valid. Callers must handle null.
CSpriteElement* SpriteElementOf(RValue* args)
{
    return static_cast<CSpriteElement*>(LayerBuiltin_Element(GetLayerTargetRoom(), args, 0, LAYER_ELEMENT_SPRITE));
}

void F_LayerSpriteCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set first, so that each early return below answers -1.
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 4, "layer_sprite_create")) return;
    CRoom* room = GetLayerTargetRoom();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (!layer) {
        Runtime_ReportError("layer_sprite_create() - could not find specified layer in current room\n");
        return;
    }
    auto* e = LayerElement_TakeAs<CSpriteElement>(LAYER_ELEMENT_SPRITE);
    e->spriteIndex = Arg_GetInt32(args, 3);
    e->x = Arg_GetFloat(args, 1);
    e->y = Arg_GetFloat(args, 2);
    // InsertElement maps the element by its id, so the id must be assigned before the call. The
    // fields are filled in before that, so the element is complete when it is linked and realised.
    e->id = LayerElement_NewId();
    CLayerManager::InsertElement(room, layer, e, false);
    // The target room need not be the running one. In another room the element is only inserted,
    // since realisation is reserved for the running room.
    if (room == Room_Current()) CLayerManager::RealiseElement(room, layer, e);
    LayerBuiltin_SetReal(result, e->id);
}

void F_LayerSpriteDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Unlike the exists and get_id calls, this one passes no element kind to the shared helper.
    LayerBuiltin_DestroyElement(result, argc, args, "layer_sprite_destroy");
}

void F_LayerSpriteExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_ElementExists(result, argc, args, "layer_sprite_exists", LAYER_ELEMENT_SPRITE);
}

void F_LayerSpriteGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_ElementIdByName(result, argc, args, "layer_sprite_get_id", LAYER_ELEMENT_SPRITE);
}

// Each value is both the template argument of the setter and getter and the row number in
// kSpriteFields, so the two must keep the same order. SP_XSCALE is 3 and picks the fourth row, the
// one with the xscale names.
enum SpriteField { SP_SPRITE, SP_INDEX, SP_SPEED, SP_XSCALE, SP_YSCALE, SP_ANGLE, SP_BLEND, SP_ALPHA, SP_X, SP_Y };
// The two names are handed to the argument count check of the matching builtin.
struct SpriteFieldInfo {
    const char* setter;
    const char* getter;
    double missing; // the getter's answer for a missing element
};
// The answers for a missing element differ by field: -1 for sprite and index, 1 for the two scales
// and 0 for the rest. A new field needs a row here, an enum value, a case in both switches and
// entries in the registration table.
constexpr SpriteFieldInfo kSpriteFields[] = {
    {"layer_sprite_change", "layer_sprite_get_sprite", -1}, {"layer_sprite_index", "layer_sprite_get_index", -1},
    {"layer_sprite_speed", "layer_sprite_get_speed", 0},    {"layer_sprite_xscale", "layer_sprite_get_xscale", 1},
    {"layer_sprite_yscale", "layer_sprite_get_yscale", 1},  {"layer_sprite_angle", "layer_sprite_get_angle", 0},
    {"layer_sprite_blend", "layer_sprite_get_blend", 0},    {"layer_sprite_alpha", "layer_sprite_get_alpha", 0},
    {"layer_sprite_x", "layer_sprite_get_x", 0},            {"layer_sprite_y", "layer_sprite_get_y", 0},
};

// One function per field; the switch runs on a compile-time constant. Apart from the index case,
// the argument is stored as converted, without a range check.
template <int Field>
void F_LayerSpriteSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // This is the final answer, whether or not the element is found: 0 for the index setter and -1
    // for the other fields.
    LayerBuiltin_SetReal(result, Field == SP_INDEX ? 0 : -1);
    if (!LayerBuiltin_CountOk(argc, 2, kSpriteFields[Field].setter)) return;
    CSpriteElement* e = SpriteElementOf(args);
    if (!e) return;
    switch (Field) {
    // Only the sprite changes; the image index and head position keep the values they had for the
    // previous sprite.
    case SP_SPRITE: e->spriteIndex = Arg_GetInt32(args, 1); break;
    case SP_INDEX: {
        float value = Arg_GetFloat(args, 1);
        // A sprite built on a sequence of frame keys: the index wraps by the
        // keys and the sequence head moves to the key's place.
        const CSprite* sprite = Sprite_FromIndex(e->spriteIndex);
        // With no sprite, or one without a sequence, the index is stored as given, even if it is
        // negative or past the last frame.
        if (sprite && sprite->sequence) {
            const SequenceService& sequences = SequenceService_Get();
            const SpriteSequenceInfo info = sequences.spriteSequenceInfo(sprite->sequence);
            // The key count is the divisor of the wrap, so zero keys must not get through.
            if (info.framesTrack && info.frameKeys > 0) {
                value = LayerBuiltin_WrapIndex(value, static_cast<float>(info.frameKeys));
                // The head position is worked out from the wrapped value, so the wrap has to come
                // first.
                e->headPosition = sequences.spriteHeadInKey(sprite->sequence, value);
            }
        }
        e->imageIndex = value;
        break;
    }
    case SP_SPEED: e->imageSpeed = Arg_GetFloat(args, 1); break;
    case SP_XSCALE: e->xscale = Arg_GetFloat(args, 1); break;
    case SP_YSCALE: e->yscale = Arg_GetFloat(args, 1); break;
    case SP_ANGLE: e->angle = Arg_GetFloat(args, 1); break;
    // The cast keeps the bits of a negative number: -1 is stored as 0xFFFFFFFF. Nothing is masked
    // off here, unlike the tile blend in RealiseTileList.
    case SP_BLEND: e->blend = static_cast<uint32_t>(Arg_GetInt32(args, 1)); break;
    case SP_ALPHA: e->alpha = Arg_GetFloat(args, 1); break;
    case SP_X: e->x = Arg_GetFloat(args, 1); break;
    // Stands for SP_Y, the one field without a case of its own; a new field without a case would
    // write y.
    default: e->y = Arg_GetFloat(args, 1); break;
    }
}

// Reads one field, with two different failure answers: a wrong argument count gives -1, a missing
// element gives the value from the table. For xscale these are -1 and 1.
template <int Field>
void F_LayerSpriteGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 1, kSpriteFields[Field].getter)) return;
    LayerBuiltin_SetReal(result, kSpriteFields[Field].missing);
    const CSpriteElement* e = SpriteElementOf(args);
    if (!e) return;
    double v = 0;
    switch (Field) {
    case SP_SPRITE: v = e->spriteIndex; break;
    // The setter passes the index through a float, so 0.1 reads back as about 0.1000000015.
    case SP_INDEX: v = e->imageIndex; break;
    case SP_SPEED: v = e->imageSpeed; break;
    case SP_XSCALE: v = e->xscale; break;
    case SP_YSCALE: v = e->yscale; break;
    case SP_ANGLE: v = e->angle; break;
    case SP_BLEND: v = e->blend; break;
    case SP_ALPHA: v = e->alpha; break;
    case SP_X: v = e->x; break;
    // As in the setter, this branch is SP_Y.
    default: v = e->y; break;
    }
    LayerBuiltin_SetReal(result, v);
}

} // namespace

// Appends the sprite builtins to the caller's rows and leaves those already there in place.
void LayerBuiltins_AddSprites(LayerBuiltinRows& rows)
{
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int argc;
    };
    // The counts must agree with those the routines check themselves: 4 for create, 2 for the
    // setters and 1 for the getters. The setter and getter names must also match kSpriteFields,
    // which supplies the name used in the count check.
    static const Entry kSpriteEntries[] = {
        {"layer_sprite_get_id", F_LayerSpriteGetId, 2},
        {"layer_sprite_exists", F_LayerSpriteExists, 2},
        {"layer_sprite_create", F_LayerSpriteCreate, 4},
        {"layer_sprite_destroy", F_LayerSpriteDestroy, 1},
        {"layer_sprite_change", F_LayerSpriteSet<SP_SPRITE>, 2},
        {"layer_sprite_index", F_LayerSpriteSet<SP_INDEX>, 2},
        {"layer_sprite_speed", F_LayerSpriteSet<SP_SPEED>, 2},
        {"layer_sprite_xscale", F_LayerSpriteSet<SP_XSCALE>, 2},
        {"layer_sprite_yscale", F_LayerSpriteSet<SP_YSCALE>, 2},
        {"layer_sprite_angle", F_LayerSpriteSet<SP_ANGLE>, 2},
        {"layer_sprite_blend", F_LayerSpriteSet<SP_BLEND>, 2},
        {"layer_sprite_alpha", F_LayerSpriteSet<SP_ALPHA>, 2},
        {"layer_sprite_x", F_LayerSpriteSet<SP_X>, 2},
        {"layer_sprite_y", F_LayerSpriteSet<SP_Y>, 2},
        {"layer_sprite_get_sprite", F_LayerSpriteGet<SP_SPRITE>, 1},
        {"layer_sprite_get_index", F_LayerSpriteGet<SP_INDEX>, 1},
        {"layer_sprite_get_speed", F_LayerSpriteGet<SP_SPEED>, 1},
        {"layer_sprite_get_xscale", F_LayerSpriteGet<SP_XSCALE>, 1},
        {"layer_sprite_get_yscale", F_LayerSpriteGet<SP_YSCALE>, 1},
        {"layer_sprite_get_angle", F_LayerSpriteGet<SP_ANGLE>, 1},
        {"layer_sprite_get_blend", F_LayerSpriteGet<SP_BLEND>, 1},
        {"layer_sprite_get_alpha", F_LayerSpriteGet<SP_ALPHA>, 1},
        {"layer_sprite_get_x", F_LayerSpriteGet<SP_X>, 1},
        {"layer_sprite_get_y", F_LayerSpriteGet<SP_Y>, 1},
    };
    // The names are string literals, so their pointers stay valid for the whole run.
    for (const Entry& e : kSpriteEntries) rows.push_back({e.name, e.routine, e.argc});
}

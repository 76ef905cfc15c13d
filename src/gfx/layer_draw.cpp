// The layer walk of the frame's drawing; see the header.
#include "gfx/layer_draw.h"

#include "core/method.h"
#include "core/script_table.h"
#include "core/value.h"
#include "gfx/draw_helpers.h"
#include "gfx/tile_draw.h"
#include "world/background.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/layer_builtins.h"
#include "world/room.h"
#include "world/room_list.h"

namespace {

// The drawing step that ran before the layers were drawn.
// Runs a begin or end script of a layer.
void LayerDrawRunScript(CLayer* layer, const RValue* script, bool runnable)
{
    // Both scripts of a layer run through here with the shared dummy instance as self and other. A
    // script marked not runnable, or a missing dummy, ends the call before anything is changed.
    CInstance* dummy = Layer_DummyInstance();
    if (!runnable || !dummy) return;
    const int32_t savedLayer = dummy->layer_id;
    // Puts the old layer id back when the function is left, after the result has been freed at the
    // end of the body.
    struct Restore {
        CInstance* dummy;
        int32_t layer;
        ~Restore() { dummy->layer_id = layer; }
    } restore{dummy, savedLayer};
    dummy->layer_id = layer->id;
    RValue result;
    result.flags = 0;
    RValue_InitUndefined(&result);
    if (Method_IsCallable(script)) {
        Method_CallSelf(dummy, &result, script, 0, nullptr);
    } else {
        // Plain script numbers are moved into the range from 100000 up: 5 becomes 100005, while
        // 100005 is passed on as it is.
        const int32_t s = RValue_AsInt32(script);
        Script_RunById(s > 99999 ? s : s + 100000, dummy, dummy, 0, result, nullptr);
    }
    RValue_FreeIfRef(&result);
}

void LayerDrawTileElement(const CTileElement* t, const CLayer* layer)
{
    if (!t->visible) return;
    const CBackground* image = Background_Get(t->spriteIndex);
    if (!image) return; // sprite images come with the sprites
    uint32_t c[4];
    // One blend colour serves all four corners, so the tile is tinted evenly.
    for (uint32_t& w : c) w = t->blend;
    CBackground_Draw(image, static_cast<float>(t->left), static_cast<float>(t->top), static_cast<float>(t->width),
                     static_cast<float>(t->height), t->x + layer->x, t->y + layer->y, t->xscale, t->yscale, 0, c[0],
                     c[1], c[2], c[3], t->alpha);
}

void LayerDrawElements(CLayer* layer)
{
    for (CLayerElement* e = layer->elements.head; e; e = e->next) {
        if (e->kind == LAYER_ELEMENT_INSTANCE) {
            // Instances are not drawn here. An active one, or an element with a null instance, is
            // stepped over, but a deactivated one ends the walk for the rest of this layer, later
            // tiles and tilemaps included.
            const CInstance* inst = static_cast<CInstanceElement*>(e)->instance;
            if (inst && (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED)) break;
        } else if (e->kind == LAYER_ELEMENT_TILEMAP) {
            GR_DrawTilemap(layer, static_cast<CTilemapElement*>(e), 0, 0, 0);
        } else if (e->kind == LAYER_ELEMENT_TILE) {
            LayerDrawTileElement(static_cast<CTileElement*>(e), layer);
        }
    }
}

} // namespace

void LayerDraw_Room(CRoom* room)
{
    if (!room) return;
    const float savedDepth = Draw_CurrentDepth();
    for (CLayer* layer = room->layers.tail; layer; layer = layer->previous) {
        if (!layer->visible) continue;
        // Set before the begin script, so both scripts and the elements between them draw at the
        // same depth.
        Draw_SetLayerDepth(g_ForceDrawDepth ? g_ForcedDrawDepth : static_cast<float>(layer->depth));
        LayerDrawRunScript(layer, &layer->beginScript, layer->HasBeginScript());
        LayerDrawElements(layer);
        LayerDrawRunScript(layer, &layer->endScript, layer->HasEndScript());
    }
    Draw_SetLayerDepth(savedDepth);
}

void LayerDraw_Frame() { LayerDraw_Room(Run_CurrentRoom()); }

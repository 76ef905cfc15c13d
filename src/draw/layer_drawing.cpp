/*
 * Draws the current room's layers for one view rectangle, and runs layer scripts and sequence-held
 * instances for other callers. GR_DrawLayers first snapshots the ids of what it will visit into
 * the shared vector s_walk, then looks each id up again just before use, so scripts and Draw
 * events may destroy or move things during the walk. Layer markers in the snapshot open and close
 * a layer's begin and end calls; instances go to DrawInstance and other elements to DrawElement,
 * which chooses by kind. Nested walks share s_walk as a stack, so they must finish in reverse
 * order of their start.
 */
#include "draw/layer_drawing.h"

#include <cmath>
#include <vector>

#include "core/error.h"
#include "core/event_context.h"
#include "core/method.h"
#include "core/script_table.h"
#include "core/value.h"
#include "draw/frame_renderer.h"
#include "draw/sprite_draw.h"
#include "draw/text_element.h"
#include "gfx/draw_helpers.h"
#include "gfx/render_state.h"
#include "gfx/shader_resource.h"
#include "gfx/texture.h"
#include "gfx/tile_draw.h"
#include "gfx/vertex_batch.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/object_table.h"
#include "world/background.h"
#include "world/camera.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/layer_builtins.h"
#include "world/particle_service.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sequence_service.h"
#include "world/sprites.h"

namespace {

// The snapshots of the walks in progress (storage reused every frame).
std::vector<LayerWalkEntry> s_walk;

// Both bits together, 0x1800000, make the walk pass over an instance. One bit alone does not:
// 0x1000000 masked with this value is still 0x1000000, not 0x1800000, so such an instance is drawn
// by the walk.
constexpr uint32_t kSequenceOwned = 0x800000 | 0x1000000;

// Its Draw event, else its sprite.
void DrawInstanceItself(CInstance* inst)
{
    // The object is looked up at each draw; an index that finds none falls through to plain sprite
    // drawing.
    CObject* object = Object_FindByIndex(inst->objectIndex);
    if (object && object->HasEvent(EVENT_DRAW, EVENT_DRAW_NORMAL)) {
        // The guard takes the previous instance before the assignment below and puts it back even
        // if the event throws. A Draw event that draws another instance therefore gets its own
        // instance back afterwards.
        struct Drawing {
            CInstance* previous = g_CurrentDrawInstance;
            ~Drawing() { g_CurrentDrawInstance = previous; }
        } drawing;
        g_CurrentDrawInstance = inst;
        PerformEventSafe(inst, inst, EVENT_DRAW, EVENT_DRAW_NORMAL);
    } else {
        SpriteDraw_Instance(inst);
    }
}

bool Drawable(const CInstance* inst)
{
    // Tested at draw time, not when the snapshot is taken, so an instance hidden or destroyed by
    // an earlier Draw event in the same walk is left out. Null answers false.
    return inst && (inst->instanceFlags & INSTANCE_FLAG_VISIBLE) &&
           !(inst->instanceFlags & (INSTANCE_FLAGS_GONE | INSTANCE_FLAG_DESTROY_DONE));
}

void DrawInstance(CInstance* inst)
{
    // A sequence draws the instances its tracks hold.
    if (!Drawable(inst) || (inst->instanceFlags & kSequenceOwned) == kSequenceOwned) return;
    DrawInstanceItself(inst);
}

// Whether the tile box (x, y, x + w, y + h in either order) meets the rectangle; touching edges meet.
bool TileMeets(const float rect[4], float x, float y, float w, float h)
{
    // A negative scale gives a negative width, so the far corner may be the smaller one: x = 100
    // and w = -32 span 68 to 100, which the min and max below put in order.
    const float x2 = x + w, y2 = y + h;
    return rect[2] >= std::min(x, x2) && rect[3] >= std::min(y, y2) && std::max(x, x2) >= rect[0] &&
           std::max(y, y2) >= rect[1];
}

// The part of frame 0 of its sprite; a tile of an index that names no sprite
// cuts its part from the background of that index.
void DrawTileElement(const float rect[4], const CTileElement* t, const CLayer* layer)
{
    if (!t->visible) return;
    if (!TileMeets(rect, t->x, t->y, float(t->width) * t->xscale, float(t->height) * t->yscale)) return;
    if (const CSprite* s = Sprite_FromIndex(t->spriteIndex))
        return SpriteDraw_Part(s, 0, float(t->left), float(t->top), float(t->width), float(t->height), t->x + layer->x,
                               t->y + layer->y, t->xscale, t->yscale, t->blend, t->alpha);
    const CBackground* image = Background_Get(t->spriteIndex);
    if (!image) return; // an index with no background draws nothing
    CBackground_Draw(image, float(t->left), float(t->top), float(t->width), float(t->height), t->x + layer->x,
                     t->y + layer->y, t->xscale, t->yscale, 0, t->blend, t->blend, t->blend, t->blend, t->alpha);
}

// A background without a sprite fills the whole target with its colour.
void DrawBackgroundColour(const BackgroundLayerData* d)
{
    float world[16], view[16], projection[16], identity[16];
    GR_Matrix_Get(MATRIX_WORLD, world);
    GR_Matrix_Get(MATRIX_VIEW, view);
    GR_Matrix_Get(MATRIX_PROJECTION, projection);
    // Elements 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix.
    for (int i = 0; i < 16; ++i) identity[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    // Vertices already batched belong to the old matrices and states, so they go out before either
    // changes. For the same reason the quad is flushed before the restore at the end; no path
    // between may return early, or the identity matrices and the pushed state would stay in force.
    GR_VertexBatch_Flush();
    GR_SetMatrices(identity, identity, identity);
    g_RenderStateManager.PushState();
    g_RenderStateManager.SetRenderState(RS_CULLMODE, 0);
    g_RenderStateManager.SetRenderState(RS_FOGENABLE, 0);
    // Clamped before the conversion, since a float outside the range of uint32_t has no defined
    // result. The fraction is cut: alpha 0.5 gives 127.5, then 127, and with blend 0x0000FF the
    // word is 0x7F0000FF.
    const float a = d->alpha * 255.0f;
    const uint32_t alpha = a >= 255.0f ? 255u : (a > 0.0f ? uint32_t(a) : 0u);
    const uint32_t word = (d->blend & 0xFFFFFF) | alpha << 24;
    // With all three matrices identity these are clip-space corners, so the strip covers the whole
    // target whatever the view or camera.
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    if (Shader_Requested() && GR_WhiteTexture()) {
        // A shader gets texture coordinates on the white texture.
        auto* v = static_cast<GRVertexTextured*>(
            GR_VertexBatch_Reserve(PR_TRIANGLESTRIP, GR_WhiteTexture(), VF_TEXTURE_COLOUR_POSITION, 4));
        // A failed reservation draws nothing, but still reaches the restore below.
        if (v)
            for (int i = 0; i < 4; ++i)
                v[i] = GRVertexTextured{(corners[i][0] + 1) / 2, (corners[i][1] + 1) / 2, word, corners[i][0],
                                        corners[i][1], 1};
    } else {
        struct V {
            float x, y, z;
            uint32_t c;
        };
        auto* v = static_cast<V*>(GR_VertexBatch_Reserve(PR_TRIANGLESTRIP, GR_WhiteTexture(), VF_POSITION_COLOUR, 4));
        if (v)
            for (int i = 0; i < 4; ++i) v[i] = V{corners[i][0], corners[i][1], 1, word};
    }
    GR_VertexBatch_Flush();
    GR_SetMatrices(world, view, projection);
    g_RenderStateManager.PopState(false);
}

// A background with a sprite: the frame of its image index tiled (or
// stretched over the room) from the layer's offset over the visible area,
// drawn with the origin at (0, 0).
void DrawBackgroundSprite(const float rect[4], const CLayer* layer, const BackgroundLayerData* d, CSprite* s)
{
    float xscale = d->xscale, yscale = d->yscale;
    // Stretching replaces the layer's own scale: a 256 wide sprite in a 1024 wide room gets xscale
    // 4. Without a current room the layer's scale stays.
    if (d->stretch)
        if (const CRoom* room = Room_Current()) {
            xscale = float(room->width) / float(s->width);
            yscale = float(room->height) / float(s->height);
        }
    // The origin lives in the sprite itself, which other drawing shares, so it is changed only for
    // this call. The guard copies the old values before the zeroing below and restores them on
    // each way out, the nine-slice error included.
    struct OriginAtZero {
        CSprite* s;
        int32_t x, y;
        ~OriginAtZero() { s->xOrigin = x, s->yOrigin = y; }
    } origin{s, s->xOrigin, s->yOrigin};
    s->xOrigin = s->yOrigin = 0;
    if (s->nineSlice.enabled)
        return Runtime_ReportError("Background can't draw sprites that have nine-slice drawing enabled\n");
    // The rectangle holds two corners while the tiler takes a position and a size: {100, 50, 740,
    // 410} becomes {100, 50, 640, 360}.
    const float area[4] = {rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]};
    SpriteDraw_Tiled(s, std::trunc(d->imageIndex), layer->x, layer->y, xscale, yscale, d->htiled, d->vtiled, area,
                     d->blend, d->alpha);
}

void GR_DrawBackground(const float rect[4], const CLayer* layer, const CBackgroundElement* e)
{
    const BackgroundLayerData* d = e->data;
    if (!d || !d->visible) return;
    if (CSprite* s = Sprite_FromIndex(d->spriteIndex)) DrawBackgroundSprite(rect, layer, d, s);
    else DrawBackgroundColour(d);
}

void DrawElement(const float rect[4], CLayer* layer, CLayerElement* e)
{
    // The kind alone decides the cast, so it must match the element's real type. Kinds not listed
    // draw nothing.
    switch (e->kind) {
    case LAYER_ELEMENT_INSTANCE: DrawInstance(static_cast<CInstanceElement*>(e)->instance); break;
    case LAYER_ELEMENT_TILEMAP: GR_DrawTilemap(layer, static_cast<CTilemapElement*>(e), 0, 0, 0); break;
    case LAYER_ELEMENT_TILE: DrawTileElement(rect, static_cast<CTileElement*>(e), layer); break;
    case LAYER_ELEMENT_TILE_LIST: {
        // Slots are not elements of their own, so each is copied into a temporary tile to share
        // DrawTileElement. The index is held under both the used count and the block's capacity,
        // so a count that is too large cannot read past the slots.
        for (const TileBlock* b = static_cast<CTileListElement*>(e)->blocks.head; b; b = b->next)
            for (int32_t i = 0; i < b->used && i < TILE_BLOCK_SLOTS; ++i) {
                const TileSlot& s = b->slots[i];
                CTileElement t{};
                t.visible = s.visible;
                t.spriteIndex = s.spriteIndex;
                t.x = s.x, t.y = s.y, t.width = s.width, t.height = s.height;
                t.xscale = s.xscale, t.yscale = s.yscale, t.blend = s.blend, t.alpha = s.alpha;
                t.left = s.left, t.top = s.top;
                DrawTileElement(rect, &t, layer);
            }
        break;
    }
    case LAYER_ELEMENT_BACKGROUND: GR_DrawBackground(rect, layer, static_cast<CBackgroundElement*>(e)); break;
    case LAYER_ELEMENT_SPRITE: SpriteDraw_Element(rect, layer, e); break;
    case LAYER_ELEMENT_SEQUENCE: SequenceService_Get().drawElement(rect, layer, e); break;
    case LAYER_ELEMENT_TEXT: GR_DrawTextElement(rect, layer, e); break;
    case LAYER_ELEMENT_PARTICLE_SYSTEM: ParticleService_Get().drawElement(rect, layer, e); break;
    default: break;
    }
}

} // namespace


void LayerDrawing_DrawSequenceInstance(CInstance* inst)
{
    // Tests only the sequence-draw bit, not the pair that DrawInstance tests, and calls
    // DrawInstanceItself directly because DrawInstance would turn away an instance carrying both
    // bits.
    if (Drawable(inst) && (inst->instanceFlags & 0x1000000)) DrawInstanceItself(inst);
}

// The initialisers save the current event before the body overwrites it, so scopes may nest and
// unwind in order.
LayerPassEventScope::LayerPassEventScope(int32_t type, int32_t subtype)
    : type_(g_CurrentEventType), subtype_(g_CurrentEventSubtype)
{
    g_CurrentEventType = type, g_CurrentEventSubtype = subtype;
}

LayerPassEventScope::~LayerPassEventScope() { g_CurrentEventType = type_, g_CurrentEventSubtype = subtype_; }

void LayerDrawing_RunScript(CLayer* layer, const RValue* script, bool runnable, int32_t type, int32_t subtype)
{
    // Leaves before the event scope, so a script that cannot run changes no state.
    if (!runnable) return;
    const LayerPassEventScope event(type, subtype);
    RValue result;
    result.flags = 0;
    RValue_InitUndefined(&result);
    // Methods are tested first because the path below reads the value as a number. The script's
    // result is dropped on both paths, but must still be released if it holds a reference.
    if (Method_IsCallable(script)) {
        // A method runs as camera scripts do, on the camera manager's script
        // instance (none between rooms: not called).
        if (CInstance* self = CCameraManager::ScriptInstance()) Method_CallSelf(self, &result, script, 0, nullptr);
        RValue_FreeIfRef(&result);
        return;
    }
    Layer_EnsureDummyInstance();
    CInstance* dummy = Layer_DummyInstance();
    if (!dummy) return;
    // A script id runs on the layer-script instance, marked as on the layer.
    struct Restore {
        CInstance* dummy;
        int32_t layer;
        uint32_t flags;
        ~Restore()
        {
            dummy->layer_id = layer;
            dummy->instanceFlags = flags;
        }
    } restore{dummy, dummy->layer_id, dummy->instanceFlags};
    dummy->layer_id = layer->id;
    dummy->instanceFlags |= INSTANCE_FLAG_ON_LAYER;
    const int32_t s = RValue_AsInt32(script);
    // Accepts an id with or without the script offset: 5 becomes 100005, while 100005 passes
    // unchanged.
    Script_RunById(s > 99999 ? s : s + 100000, dummy, dummy, 0, result, nullptr);
    RValue_FreeIfRef(&result);
}

std::vector<LayerWalkEntry>& LayerWalk_Entries() { return s_walk; }

size_t LayerWalk_Snapshot(CRoom* room, int32_t mask, bool instancesOnly)
{
    // The old size is where this walk begins; entries before it belong to the walks it is nested
    // in.
    const size_t start = s_walk.size();
    // Runs from the tail backwards, which gives the order from the greatest depth down.
    for (const CLayer* layer = room->layers.tail; layer; layer = layer->previous) {
        if (!layer->visible || (mask != 0 && (layer->kind & mask) == 0)) continue;
        s_walk.push_back(LayerWalkEntry{LayerWalkKind::Layer, layer->id});
        for (const CLayerElement* e = layer->elements.head; e; e = e->next) {
            const CInstance* inst =
                e->kind == LAYER_ELEMENT_INSTANCE ? static_cast<const CInstanceElement*>(e)->instance : nullptr;
            // Ends this layer's entries rather than skipping one: with elements A, deactivated B,
            // C, only A is taken. The next layer is still walked.
            if (inst && (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED)) break;
            if (instancesOnly && e->kind != LAYER_ELEMENT_INSTANCE) break;
            if (inst) s_walk.push_back(LayerWalkEntry{LayerWalkKind::Instance, inst->id});
            else if (!instancesOnly) s_walk.push_back(LayerWalkEntry{LayerWalkKind::Element, e->id});
        }
    }
    return start;
}

void GR_DrawLayers(const float rect[4], int32_t mask)
{
    CRoom* room = Room_Current();
    if (!room) return;
    // Must outlive the loop, as its destructor cuts the entries off. The room is fixed here, so
    // the lookups below keep using it even if a script asks for another.
    const LayerWalkScope scope(room, mask, false);
    int32_t open = -1;
    // The size is read anew each turn, yet nested walks cut their entries off before returning, so
    // it is again this walk's end. Indexing is needed because an append may move the storage and
    // leave iterators dangling.
    for (size_t i = scope.Start(); i < s_walk.size(); ++i) {
        const LayerWalkEntry e = s_walk[i]; // a copy: drawing may append
        // A marker closes the layer before it and opens its own. For layers A and B the calls run
        // A begin, A end, B begin, and B's end follows the loop. The open layer is kept as an id,
        // so one removed meanwhile simply gets no end call.
        if (e.kind == LayerWalkKind::Layer) {
            if (CLayer* layer = CLayerManager::GetLayerFromID(room, open))
                Renderer_LayerEnd(layer, EVENT_DRAW, EVENT_DRAW_NORMAL, true, true);
            open = e.id;
            if (CLayer* layer = CLayerManager::GetLayerFromID(room, open)) {
                // The walk sets the layer's depth before its begin script runs,
                // so what that script draws lies at the layer's depth too.
                Draw_SetLayerDepth(g_ForceDrawDepth ? g_ForcedDrawDepth : float(layer->depth));
                Renderer_LayerBegin(layer, EVENT_DRAW, EVENT_DRAW_NORMAL, true, true);
            }
        } else if (e.kind == LayerWalkKind::Instance) {
            // An instance that went is not drawn; one that changed layers is drawn once.
            if (CInstance* inst = Instance_FindById(e.id)) DrawInstance(inst);
        } else {
            CLayer* owner = nullptr;
            // Finds the layer the element is on now, so one moved during the walk is drawn with
            // its new layer's offset.
            CLayerElement* element = CLayerManager::GetElementFromID(room, e.id, &owner);
            if (element && owner) DrawElement(rect, owner, element);
        }
    }
    // No marker follows the last layer, so it is closed here; with an empty snapshot the id is
    // still -1.
    if (CLayer* layer = CLayerManager::GetLayerFromID(room, open)) Renderer_LayerEnd(layer, EVENT_DRAW, EVENT_DRAW_NORMAL, true, true);
    GR_VertexBatch_Flush();
}

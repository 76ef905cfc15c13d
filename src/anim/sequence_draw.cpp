/*
 * Draws a sequence element by walking its tracks side by side with the nodes that hold their
 * evaluated values. GR_DrawSequenceElement updates the element, sets its placement and takes off
 * the sequence's origin; GR_DrawTrackList then draws each track by its type and goes down into its
 * children, and nested sequences and clip masks come back to the same walk. Tracks and nodes are
 * separate lists, so each walk must pass over the same tracks to keep them paired. The world
 * matrix, the sequence stack, the stencil depth and the render state are shared along the way, and
 * changes to them are undone in reverse order.
 */
#include "anim/sequence_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/sequence_eval.h"
#include "anim/sequence_manager.h"
#include "anim/sequence_playback.h"
#include "anim/sequence_update.h"
#include "core/maths.h"
#include "core/matrix.h"
#include "draw/font.h"
#include "draw/layer_drawing.h"
#include "draw/sprite_draw.h"
#include "draw/text_element.h"
#include "gfx/render_state.h"
#include "gfx/vertex_batch.h"
#include "platform/frame_pacer.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/particle_service.h"
#include "world/sprites.h"

namespace
{

// Direct3D 11 numbering of comparisons and stencil operations.
constexpr uint32_t kCmpEqual = 3, kCmpGreater = 5;
constexpr uint32_t kOpKeep = 1, kOpIncr = 7, kOpDecr = 8;

// Clip-mask tracks being drawn (nested masks only shape the stencil).
int32_t s_clipMaskDepth = 0;

// One context serves the whole element, nested sequences included: they are drawn with the outer
// element's blend and alpha and look up particles and instances in the outer instance's maps.
struct DrawContext {
    const float* rect;
    CLayer* layer;
    CSequenceElement* element;
    CSequenceInstance* instance;
    // Raised around the drawing of a nested sequence and tested against kSequenceMaxNesting, which
    // ends the recursion when sequences contain each other.
    int32_t nesting = 0;
};

// The world matrix replaced by m x world for a scope.
class WorldScope
{
  public:
    explicit WorldScope(const float* m)
    {
        GR_Matrix_Get(MATRIX_WORLD, m_saved);
        float next[16];
        // With m on the left, a point goes through m first and then through the surrounding
        // matrix, so a child track's placement is relative to its parent's.
        Matrix_Multiply(next, m, m_saved);
        GR_Matrix_Set(MATRIX_WORLD, next);
    }
    // Restoring in the destructor covers early returns too. Scopes must end in reverse order, as
    // they do for locals; a copy would restore the matrix a second time, hence the deleted copies.
    ~WorldScope() { GR_Matrix_Set(MATRIX_WORLD, m_saved); }
    WorldScope(const WorldScope&) = delete;
    WorldScope& operator=(const WorldScope&) = delete;

  private:
    float m_saved[16];
};

void SetState(int32_t state, uint32_t value)
{
    g_RenderStateManager.SetRenderState(state, value);
}

// The track's colour and alpha: the element's blend and alpha through the
// node's multiply and add.
void TrackColour(const CSequenceElement* e, const TrackEvalValues& v, uint32_t* colour, float* alpha)
{
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        const float byte = static_cast<float>((e->blend >> (8 * c)) & 0xFFu);
        // The add is scaled by the element's byte as well: byte 200 with multiply 0.5 and add 0.25
        // gives 150, while byte 0 stays 0 whatever the add. Clamping before the cast keeps a large
        // value from spilling into the next colour's bits.
        const float value = std::min(255.0f, std::max(0.0f, byte * (v.colourMultiply[c] + v.colourAdd[c])));
        out |= static_cast<uint32_t>(value) << (8 * c);
    }
    *colour = out;
    *alpha = std::max(0.0f, std::min(1.0f, (v.colourMultiply[3] + v.colourAdd[3]) * e->alpha));
}

int32_t ActiveKey(const CSequenceBaseTrack* track, float head, const CSequence* s)
{
    const CKeyFrameStore* store = track->GetLinkedKeyframeStore();
    // An answer of 0 or more implies that the track has a store, which is why callers use
    // GetLinkedKeyframeStore without testing it again.
    return store ? store->KeyAtTime(head, s->length) : -1;
}

// The frame a sprite with its own sequence shows at a frame position: the
// position folded by that sequence's loop mode, the key of its first frames track
// there (-1 none; 0 without a frames track).
int32_t OwnSequenceFrame(const CSequence* q, float position, float head, float previousHead)
{
    // The direction is taken from the outer head's movement. It and the two flags are locals that
    // WrapHeadPosition may change; only the folded position is used afterwards.
    float direction = head < previousHead ? -1.0f : 1.0f;
    bool finished = false, wrapped = false;
    q->WrapHeadPosition(&position, &direction, &finished, &wrapped);
    const CSequenceBaseTrack* t = q->firstTrack;
    while (t && t->type != TRACK_SPRITE_FRAMES)
        t = t->next;
    const CKeyFrameStore* store = t ? t->GetLinkedKeyframeStore() : nullptr;
    if (!store) return 0;
    const int32_t k = store->KeyAtTime(position, q->length);
    const auto* key = k >= 0 ? static_cast<const CSpriteFramesTrackKey*>(store->keys[k]->GetFirstKey()) : nullptr;
    return key ? key->imageIndex : -1;
}

void GR_DrawGraphicTrack(DrawContext& dc, const TrackEvalNode* node, const CSequenceBaseTrack* track, float head,
                 float previousHead, const CSequence* s)
{
    const int32_t k = ActiveKey(track, head, s);
    if (k < 0) return;
    const CKeyFrameStore* store = track->GetLinkedKeyframeStore();
    const Keyframe* key = store->keys[k];
    const auto* data = static_cast<const CGraphicTrackKey*>(key->GetFirstKey());
    const CSprite* sprite = data ? Sprite_FromIndex(data->spriteIndex) : nullptr;
    if (!sprite) return;
    const TrackEvalValues& v = node->values;
    int32_t frame = 0;
    // A sprite with a single frame stays at frame 0 and needs no timing.
    if (sprite->frameCount >= 2) {
        const float length = key->stretch ? store->KeyLength(k, s->length) + 1.0f : key->length;
        // Time since the key began, held within the key's span: for a key at 10 with length 20,
        // head 15 gives 5 and head 35 gives 20.
        const float t = std::min(std::max(head, key->frame), key->frame + length) - key->frame;
        float d = 1.0f;
        // From here d becomes the number of sprite frames per step of the head. For a sprite with
        // a sequence, speed 0.5 of type 1 at 60 FPS is 30, and in an outer sequence of speed 60
        // that makes d 0.5.
        if (const CSequence* q = sprite->sequence) {
            d = q->playbackSpeed;
            if (q->playbackSpeedType == 1) d *= static_cast<float>(FramePacer::GetFPS());
            if (s->playbackSpeed != 0.0f) d /= s->playbackSpeed;
        } else if (sprite->playbackSpeed != 0.0f) {
            d = sprite->playbackSpeed;
            // Only type 0 is divided by the sequence's speed: 15 in a sequence of speed 60 gives
            // 0.25, so 8 head steps reach position 2. Other types use the speed as it stands. The
            // test for 0 avoids a division by zero.
            if (sprite->playbackSpeedType == 0 && s->playbackSpeed != 0.0f) d /= s->playbackSpeed;
        }
        float e = d * t;
        // An evaluated image time replaces the key's own time but still goes through d. A negative
        // one is ignored.
        if ((v.evalFlags & EVAL_IMAGE_SPEED) && v.imageTime >= 0.0f) e = v.imageTime * d;
        // An evaluated image index wins over all timing and is clamped, not wrapped: 7.5 on a
        // sprite of 4 frames shows frame 3.
        if (v.evalFlags & EVAL_IMAGE_INDEX)
            frame = static_cast<int32_t>(std::min(std::max(v.imageIndex, 0.0f), static_cast<float>(sprite->frameCount - 1)));
        else if (sprite->sequence)
            frame = OwnSequenceFrame(sprite->sequence, e, head, previousHead);
        else
            frame = Maths_WrapFramePosition(e, sprite->frameCount);
    }
    uint32_t colour;
    float alpha;
    TrackColour(dc.element, v, &colour, &alpha);
    const float lx = dc.layer ? dc.layer->x : 0.0f, ly = dc.layer ? dc.layer->y : 0.0f;
    // Nine-slice frames are stretched, not scaled: the world matrix's own
    // x and y scales are taken out of it and become the draw's scales.
    float sx = 1.0f, sy = 1.0f, world[16];
    bool unscaledWorld = false;
    GR_Matrix_Get(MATRIX_WORLD, world);
    if (sprite->nineSlice.enabled) {
        // The lengths of the first two rows are the x and y scales, whatever the rotation.
        const float mx = std::sqrt(world[0] * world[0] + world[1] * world[1]);
        const float my = std::sqrt(world[4] * world[4] + world[5] * world[5]);
        // Scales within 0.001 of 1 count as unscaled and take the plain path, so rounding in the
        // matrix does not trigger the split.
        auto off = [](float m) { return m < 0.999f || m > 1.001f; };
        if (off(mx) || off(my)) {
            // A scale of 0 leaves nothing to stretch.
            if (!(mx > 0.0f && my > 0.0f)) return;
            float unscaled[16];
            std::memcpy(unscaled, world, sizeof(unscaled));
            for (int i = 0; i < 4; ++i) {
                unscaled[i] /= mx;
                unscaled[4 + i] /= my;
            }
            // What remains is rotation and position; the scale moves to sx and sy. A world scaled
            // by 2 in x therefore draws with sx 2 under a matrix whose x row has length 1.
            GR_Matrix_Set(MATRIX_WORLD, unscaled);
            unscaledWorld = true;
            sx = mx;
            sy = my;
        }
    }
    // The origin is multiplied by the scale because the matrix no longer does it: an xOrigin of 16
    // with sx 2 is drawn at 32, where the scaled matrix would have put it.
    SpriteDraw_Ext(sprite, static_cast<float>(frame), static_cast<float>(sprite->xOrigin) * sx + lx,
                   static_cast<float>(sprite->yOrigin) * sy + ly, sx, sy, 0.0f, colour, alpha);
    // The caller's scope is still open and the track's children are drawn next under this matrix,
    // so they need the scale back.
    if (unscaledWorld) GR_Matrix_Set(MATRIX_WORLD, world);
}

// A text track draws with its node's text effects, never the font's own.
FontEffects NodeTextEffects(const TextEffectValues& t)
{
    FontEffects e;
    e.enabled = t.enabled;
    e.thickness = t.thickness;
    e.coreColour = t.coreColour;
    e.coreAlpha = t.coreAlpha;
    e.glowEnable = t.glowEnabled;
    e.glowStart = t.glowStart;
    e.glowEnd = t.glowEnd;
    e.glowColour = t.glowColour;
    e.glowAlpha = t.glowAlpha;
    e.outlineEnable = t.outlineEnabled;
    e.outlineDistance = t.outlineDist;
    e.outlineColour = t.outlineColour;
    e.outlineAlpha = t.outlineAlpha;
    e.dropShadowEnable = t.shadowEnabled;
    e.dropShadowSoftness = t.shadowSoftness;
    e.dropShadowOffsetX = t.shadowOffsetX;
    e.dropShadowOffsetY = t.shadowOffsetY;
    e.dropShadowColour = t.shadowColour;
    e.dropShadowAlpha = t.shadowAlpha;
    return e;
}

void GR_DrawTextTrack(DrawContext& dc, const TrackEvalNode* node, const CSequenceBaseTrack* track, float head,
              const CSequence* s)
{
    const int32_t k = ActiveKey(track, head, s);
    if (k < 0) return;
    const auto* data = static_cast<const CTextTrackKey*>(track->GetLinkedKeyframeStore()->keys[k]->GetFirstKey());
    if (!data || !data->text) return;
    const TrackEvalValues& v = node->values;
    // The mask tells a parameter that was set to 0 from one that was not set. An unset frame size
    // is passed as -1 in both directions, unset spacings as 0.
    auto given = [&](int32_t p) { return (v.setMask & ParamBit(p)) != 0; };
    uint32_t colour;
    float alpha;
    TrackColour(dc.element, v, &colour, &alpha);
    const bool frameSize = given(PARAM_FRAME_SIZE);
    const FontEffects effects = NodeTextEffects(v.textEffects);
    GR_DrawTextBlock(data->text, data->fontIndex, colour, alpha, frameSize ? v.frameSizeX : -1.0f,
                     frameSize ? v.frameSizeY : -1.0f, static_cast<uint32_t>(data->alignment), data->wrap,
                     given(PARAM_CHARACTER_SPACING) ? v.characterSpacing : 0.0f,
                     given(PARAM_LINE_SPACING) ? v.lineSpacing : 0.0f,
                     given(PARAM_PARAGRAPH_SPACING) ? v.paragraphSpacing : 0.0f, true, &effects);
}

void GR_DrawTrackList(DrawContext& dc, const TrackEvalNode* node, float head, float previousHead, float direction,
                   const CSequenceBaseTrack* first, const CSequence* s);

// The system of the active key's asset, under the node's matrix, in the track's
// colour. Drawing makes it (without a layer; the evaluation steps it) and ends
// it when the active key names another asset, or none.
void GR_DrawParticleTrack(DrawContext& dc, const TrackEvalNode* node, const CSequenceBaseTrack* track, float head,
                          const CSequence* s)
{
    CSequenceInstance* inst = dc.instance;
    const int32_t k = ActiveKey(track, head, s);
    const auto* key = k >= 0
                          ? static_cast<const CParticleTrackKey*>(track->GetLinkedKeyframeStore()->keys[k]->GetFirstKey())
                          : nullptr;
    const int32_t asset = key ? key->particleSystemIndex : -1;
    const ParticleService& particles = ParticleService_Get();
    // Two maps share the track's id as their key: this one holds the live system, particleAssetMap
    // the asset it was made from.
    int32_t* system = inst->particleMap.Find(track->id);
    const int32_t* made = inst->particleAssetMap.Find(track->id);
    // A change of the active key from asset 4 to asset 7 ends the old system here, and the code
    // below makes one for 7. No active key counts as asset -1, which ends the system too.
    if (system && *system != -1 && (!made || *made != asset)) {
        particles.destroySystem(*system);
        *system = -1;
    }
    if (!system || *system == -1) {
        const int32_t id = asset != -1 ? particles.createSystem(asset, -1, nullptr) : -1;
        if (id < 0) {
            // Without an asset, or when creation fails, nothing is drawn. The system entry stays
            // absent or -1, so the next draw tries again.
            inst->particleAssetMap.Insert(track->id, asset);
            return;
        }
        inst->particleMap.Insert(track->id, id);
        // Looked up again because the earlier pointer may be null, and the insertion may have
        // added the entry.
        system = inst->particleMap.Find(track->id);
    }
    uint32_t colour;
    float alpha;
    TrackColour(dc.element, node->values, &colour, &alpha);
    particles.drawSystem(*system, colour, alpha);
    inst->particleAssetMap.Insert(track->id, asset);
}

// The instances of the active key, in room space (their own place and look).
void GR_DrawInstanceTrack(const CSequenceInstance* inst, const CSequenceBaseTrack* track, float head, const CSequence* s)
{
    const int32_t k = ActiveKey(track, head, s);
    if (k < 0) return;
    Keyframe* key = track->GetLinkedKeyframeStore()->keys[k];
    // Instances are found by the path on the sequence stack, so the key and then the channel must
    // be pushed before the lookup, in the order under which the entry was stored.
    SequenceStackScope keyEntry(key);
    float saved[16], identity[16];
    GR_Matrix_Get(MATRIX_WORLD, saved);
    Matrix_Identity(identity);
    GR_Matrix_Set(MATRIX_WORLD, identity);
    // Capacity counts slots, not entries, so slots that are not live have to be passed over.
    for (int32_t slot = 0; slot < key->channels.Capacity(); ++slot) {
        if (!key->channels.IsLive(slot)) continue;
        SequenceStackScope channelEntry(key->channels.ElementAt(slot).value);
        if (const SequenceInstanceEntry* e = inst->instanceMap.Find(SequenceStack_View()))
            if (e->instanceId >= 0) LayerDrawing_DrawSequenceInstance(Instance_FindById(e->instanceId));
    }
    // Put back by hand, since the track's children are still to be drawn under its own matrix.
    GR_Matrix_Set(MATRIX_WORLD, saved);
}

void GR_DrawSequenceTracks(DrawContext& dc, const TrackEvalNode* nodes, float head, float previousHead,
                        float direction, const CSequence* s, bool skipOrigin)
{
    // An origin of (100, 50) shifts the tracks by (-100, -50), so that point of the sequence lands
    // on the element's position. The scope has to stay open during the walk, hence the call inside
    // this block. Nested sequences pass skipOrigin as true.
    if (!skipOrigin && (s->xorigin != 0.0f || s->yorigin != 0.0f)) {
        float shift[16];
        Matrix_Identity(shift);
        shift[12] = -s->xorigin;
        shift[13] = -s->yorigin;
        WorldScope scope(shift);
        GR_DrawTrackList(dc, nodes, head, previousHead, direction, s->firstTrack, s);
        return;
    }
    GR_DrawTrackList(dc, nodes, head, previousHead, direction, s->firstTrack, s);
}

void GR_DrawNestedSequenceTrack(DrawContext& dc, const TrackEvalNode* node, const CSequenceBaseTrack* track, float head,
                float previousHead, const CSequence* s)
{
    const int32_t k = ActiveKey(track, head, s);
    if (k < 0 || dc.nesting >= kSequenceMaxNesting) return;
    const CKeyFrameStore* store = track->GetLinkedKeyframeStore();
    Keyframe* key = store->keys[k];
    auto* data = static_cast<CSequenceTrackKey*>(key->GetFirstKey());
    CSequence* nested = data ? CSequenceManager::GetSequence(data->sequenceIndex) : nullptr;
    if (!nested) return;
    // Pushed in the order key, data, sequence and popped in reverse. The paths of instances inside
    // the nested sequence depend on this order.
    SequenceStackScope keyEntry(key), dataEntry(data), sequenceEntry(nested);
    float end = key->frame + key->length;
    // A stretched key lasts until the next key begins, or until the sequence ends if it is the
    // last.
    if (key->stretch) end = k + 1 < store->keyCount ? store->keys[k + 1]->frame : s->length;
    // The head is compared by whole frames: a key at 10 with length 5 still draws at 14.9 but not
    // at 15.
    if (!(key->frame <= std::trunc(head) && std::trunc(head) < end)) return;
    // Head positions become relative to the key and stop at its last whole frame: for that same
    // key, 14.9 becomes 14 - 10 = 4.
    auto local = [&](float h) { return std::min(std::max(h, key->frame), end - 1.0f) - key->frame; };
    float rate = 1.0f;
    if (s->playbackSpeed != 0.0f)
        rate = s->playbackSpeedType == 0 ? nested->playbackSpeed / s->playbackSpeed : nested->playbackSpeed;
    if (node->values.evalFlags & EVAL_IMAGE_SPEED) rate *= node->values.imageSpeed;
    float h = local(head) * rate;
    const float previous = local(previousHead) * rate;
    float dir = head < previousHead ? -1.0f : 1.0f;
    // Scaling can carry the position past the nested sequence's end, so its loop mode is applied
    // after the rate. The direction is passed by pointer because folding may change it.
    h = Sequence_FoldLocal(h, nested->length, nested->loopmode, &dir);
    ++dc.nesting;
    // The nested sequence's nodes hang below this track's node, while its tracks come from the
    // nested sequence itself.
    GR_DrawSequenceTracks(dc, node->firstChild, h, previous, dir, nested, true);
    --dc.nesting;
}

// The first child of a type with its node.
const CSequenceBaseTrack* ChildOfType(const CSequenceBaseTrack* track, const TrackEvalNode* nodes, int32_t type,
                                      const TrackEvalNode** nodeOut)
{
    const TrackEvalNode* n = nodes;
    for (const CSequenceBaseTrack* c = track->firstChild; c; c = c->next) {
        // This must match the filter in GR_DrawTrackList. The tracks skipped here have no node, so
        // n stays put: with a parameter, a mask and a subject as children, the mask takes the
        // first node and the subject the second.
        if (SequenceTrack_IsParameter(c->type) || c->type == TRACK_BOOL || c->type == TRACK_STRING || !c->IsEnabled())
            continue;
        if (c->type == type) {
            *nodeOut = n;
            return c;
        }
        n = n ? n->next : nullptr;
    }
    return nullptr;
}

void GR_DrawClipMaskTrack(DrawContext& dc, const TrackEvalNode* node, const CSequenceBaseTrack* track, float head,
                  float previousHead, float direction, const CSequence* s)
{
    const TrackEvalNode* maskNode = nullptr;
    const TrackEvalNode* subjectNode = nullptr;
    const CSequenceBaseTrack* mask = ChildOfType(track, node->firstChild, TRACK_CLIPMASK_MASK, &maskNode);
    const CSequenceBaseTrack* subject = ChildOfType(track, node->firstChild, TRACK_CLIPMASK_SUBJECT, &subjectNode);
    const auto d = static_cast<uint32_t>(s_clipMaskDepth);
    // Only the outermost mask saves the render state and restores it at the end.
    if (d == 0) g_RenderStateManager.PushState();
    // The mask content raises the stencil from D to D + 1 (INCR at ref D) or
    // lowers it back (DECR at ref D + 1), drawing no colour.
    auto maskPass = [&](uint32_t op, uint32_t ref) {
        SetState(RS_ALPHATESTENABLE, 1);
        SetState(RS_ALPHAREF, 0);
        // With a reference of 0, fully transparent pixels fail the test and leave the stencil
        // alone, so the mask follows the visible shape of its content.
        SetState(RS_ALPHAFUNC, kCmpGreater);
        SetState(RS_STENCILENABLE, 1);
        // Only pixels whose stencil equals ref are changed. At depth 0 the first pass turns 0 into
        // 1, and overlapping mask content cannot raise a pixel twice, since it no longer equals 0.
        SetState(RS_STENCILFUNC, kCmpEqual);
        SetState(RS_COLORWRITEENABLE, 0);
        SetState(RS_ZWRITEENABLE, 0);
        SetState(RS_STENCILREF, ref);
        SetState(RS_STENCILPASS, op);
        // A clip mask met inside the mask's content sees the raised depth and so neither pushes
        // nor pops the render state.
        ++s_clipMaskDepth;
        // The mask and subject tracks only hold their content: their own
        // node matrices are not applied.
        if (mask && maskNode) {
            SequenceStackScope entry(const_cast<CSequenceBaseTrack*>(mask));
            GR_DrawTrackList(dc, maskNode->firstChild, head, previousHead, direction, mask->firstChild, s);
        }
        --s_clipMaskDepth;
        // Batched vertices must be drawn while these states are in force; flushed later, they
        // would use the states of the next step.
        GR_VertexBatch_Flush();
    };
    maskPass(kOpIncr, d);
    if (d == 0) {
        // Colour writing, depth writing and the alpha test go back to their earlier values for the
        // subject, while the stencil test stays on.
        for (int32_t state : {RS_COLORWRITEENABLE, RS_ZWRITEENABLE, RS_ALPHATESTENABLE, RS_ALPHAREF, RS_ALPHAFUNC})
            SetState(state, g_RenderStateManager.PeekPrevState(state));
    }
    // The subject is drawn where the mask raised the stencil, and the keep operation leaves the
    // stencil unchanged for the pass that lowers it.
    SetState(RS_STENCILREF, d + 1);
    SetState(RS_STENCILPASS, kOpKeep);
    if (subject && subjectNode) {
        SequenceStackScope entry(const_cast<CSequenceBaseTrack*>(subject));
        GR_DrawTrackList(dc, subjectNode->firstChild, head, previousHead, direction, subject->firstChild, s);
    }
    GR_VertexBatch_Flush();
    // Drawing the same mask content again with the decrement takes the raised pixels from d + 1
    // back to d, which saves clearing the stencil.
    maskPass(kOpDecr, d + 1);
    if (d == 0) g_RenderStateManager.PopState(false);
}

void GR_DrawTrackList(DrawContext& dc, const TrackEvalNode* node, float head, float previousHead, float direction,
                   const CSequenceBaseTrack* first, const CSequence* s)
{
    for (const CSequenceBaseTrack* t = first; t && node; t = t->next) {
        if (SequenceTrack_IsParameter(t->type) || t->type == TRACK_BOOL || t->type == TRACK_STRING || !t->IsEnabled())
            continue;
        const TrackEvalNode* current = node;
        // The node advances before the visibility test, because a hidden track still has one.
        // Advancing later would give the following tracks their neighbour's values.
        node = node->next;
        // A hidden track is left out along with its children.
        if (!t->IsVisible() || t->type == TRACK_CLIPMASK_MASK || t->type == TRACK_CLIPMASK_SUBJECT) continue;
        SequenceStackScope entry(const_cast<CSequenceBaseTrack*>(t));
        WorldScope scope(current->values.matrix);
        switch (t->type) {
        case TRACK_GRAPHIC: GR_DrawGraphicTrack(dc, current, t, head, previousHead, s); break;
        case TRACK_SEQUENCE: GR_DrawNestedSequenceTrack(dc, current, t, head, previousHead, s); break;
        // Its mask and subject draw nothing in the walk of its children
        // below; any other child draws there, unclipped.
        case TRACK_CLIPMASK: GR_DrawClipMaskTrack(dc, current, t, head, previousHead, direction, s); break;
        case TRACK_TEXT: GR_DrawTextTrack(dc, current, t, head, s); break;
        case TRACK_INSTANCE: GR_DrawInstanceTrack(dc.instance, t, head, s); break;
        case TRACK_PARTICLE: GR_DrawParticleTrack(dc, current, t, head, s); break;
        // Tracks of other types draw nothing themselves, but their matrix still applies to their
        // children below.
        default: break;
        }
        // Children come after their parent, so they are drawn over it, and inside the open scopes,
        // so they inherit its matrix and stack path.
        if (t->firstChild)
            GR_DrawTrackList(dc, current->firstChild, head, previousHead, direction, t->firstChild, s);
    }
}

} // namespace

void GR_DrawSequenceElement(const float rect[4], CLayer* layer, CLayerElement* element)
{
    if (!element || element->kind != LAYER_ELEMENT_SEQUENCE) return;
    auto* e = static_cast<CSequenceElement*>(element);
    // Runs before the instance is looked up, so that the nodes and head positions read below are
    // those the update leaves behind.
    CSequenceManager::UpdateElement(e, true);
    CSequenceInstance* inst = CSequenceManager::GetInstance(e->instanceId);
    const CSequence* s = inst ? CSequenceManager::GetSequence(inst->sequenceIndex) : nullptr;
    if (!inst || !inst->firstNode || !s) return;
    DrawContext dc{rect, layer, e, inst};
    // The sequence is pushed first and so forms the root of the paths by which instances are
    // found.
    SequenceStackScope entry(const_cast<CSequence*>(s));
    // An element at 0, 0 without rotation or scaling would only multiply by the identity, so the
    // matrix work is skipped.
    if (e->x != 0.0f || e->y != 0.0f || e->angle != 0.0f || e->xscale != 1.0f || e->yscale != 1.0f) {
        float m[16];
        Matrix_Identity(m);
        SequenceMatrix_Build(m, e->x, e->y, e->xscale, e->yscale, e->angle, 0.0f, 0.0f);
        WorldScope scope(m);
        GR_DrawSequenceTracks(dc, inst->firstNode, inst->headPosition, inst->lastHeadPosition, inst->headDirection, s,
                           false);
        return;
    }
    GR_DrawSequenceTracks(dc, inst->firstNode, inst->headPosition, inst->lastHeadPosition, inst->headDirection, s, false);
}

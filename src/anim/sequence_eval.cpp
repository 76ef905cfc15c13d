/*
 * Works out, for one head position, the values and matrix of each visited track in a sequence's
 * tree and keeps them in TrackEvalNode objects that last from step to step. EvaluateTrackTree goes
 * through the siblings in order, reads their parameters, composes the node matrix, inherits from
 * the parent node, runs the step for the track's kind and then descends to the children. A
 * sequence track enters the same walk again for its nested sequence, with the head converted to
 * that sequence's own time. One world matrix buffer is shared by the whole walk: a track
 * multiplies itself in, and the old content is put back before the next sibling.
 */
#include "anim/sequence_eval.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/sequence_drive.h"
#include "anim/sequence_manager.h"
#include "anim/sequence_node_properties.h"
#include "anim/sequence_playback.h"
#include "core/gc.h"
#include "core/matrix.h"
#include "platform/console.h"
#include "world/instance.h"
#include "world/sprites.h"

TrackEvalNode::TrackEvalNode() : CSequenceBaseClass(OBJKIND_TRACK_EVAL_NODE, "SequenceEvalNode")
{
    prototype = SequenceNodeProperties_Prototype();
    GC_WriteBarrier(this, prototype);
}

// A node rebound from a sequence track to another kind keeps its old sequence pointer. That
// pointer therefore counts, and is visited, only while the node's track is a sequence track.
void TrackEvalNode::VisitReferences(GCVisitor& visitor)
{
    CSequenceBaseClass::VisitReferences(visitor);
    visitor.Object(track);
    if (track && track->type == TRACK_SEQUENCE) visitor.Object(sequence);
    visitor.Object(next);
    visitor.Object(parent);
    visitor.Object(firstChild);
}

// The sequence is held as an index and the mapped instances as ids, not as pointers, so each is
// looked up again at every visit to keep its object alive.
void CSequenceInstance::VisitReferences(GCVisitor& visitor)
{
    CSequenceBaseClass::VisitReferences(visitor);
    visitor.Object(CSequenceManager::GetSequence(sequenceIndex));
    visitor.Object(firstNode);
    for (int32_t i = 0; i < instanceMap.Capacity(); ++i) {
        // The loop runs over the slots of the map up to its capacity, so slots without a live
        // entry have to be passed over.
        if (!instanceMap.IsLive(i)) continue;
        const int32_t id = instanceMap.ElementAt(i).value.instanceId;
        if (id >= 0) visitor.Object(Instance_FindById(id));
    }
}

SequenceStackScope::SequenceStackScope(VVObjectBase* object)
{
    // Pushed here and popped in the destructor, so several scopes in one block come off in reverse
    // order, also on an early continue or return.
    SequenceStack_Push(object);
}
SequenceStackScope::~SequenceStackScope()
{
    SequenceStack_Pop();
}

// Each step is multiplied on the right, so a point meets the origin shift first, then scale,
// rotation and position. With origin 4, scale 2, no rotation and position 100, x = 10 becomes (10
// - 4) * 2 + 100 = 112.
void SequenceMatrix_Build(float* m, float posX, float posY, float scaleX, float scaleY, float rotation,
                          float originX, float originY)
{
    float step[16], tmp[16];
    auto apply = [&](const float* b) {
        // The product is built in tmp, so m is not overwritten while it is still being read.
        Matrix_Multiply(tmp, m, b);
        std::memcpy(m, tmp, sizeof(tmp));
    };
    if (originX != 0.0f || originY != 0.0f) {
        Matrix_Identity(step);
        step[12] = -originX;
        step[13] = -originY;
        apply(step);
    }
    Matrix_Identity(step);
    step[0] = scaleX;
    step[5] = scaleY;
    apply(step);
    Matrix_BuildRotationZ(step, rotation);
    apply(step);
    Matrix_Identity(step);
    step[12] = posX;
    step[13] = posY;
    apply(step);
}

void TrackEvalNode::BuildTransform()
{
    TrackEvalValues& v = values;
    // SequenceMatrix_Build multiplies onto what the matrix already holds; without this reset the
    // transform of the previous evaluation would stay in the product.
    Matrix_Identity(v.matrix);
    SequenceMatrix_Build(v.matrix, v.posX, v.posY, v.scaleX, v.scaleY, v.rotation, v.originX, v.originY);
}

float Sequence_FoldLocal(float local, float length, int32_t loopMode, float* direction)
{
    // Mode 0 clamps, mode 1 wraps and mode 2 runs back and forth. For length 10 in mode 2, a time
    // of 13 is in pass 1 with remainder 3, giving 7 and direction -1; a time of 25 is in pass 2
    // with remainder 5, giving 5 and direction 1.
    switch (loopMode) {
    case 0:
        return local <= 0.0f ? 0.0f : local > length ? length : local;
    case 1:
        return local < 0.0f || local >= length ? Sequence_WrapModulo(local, length) : local;
    case 2: {
        // A time already inside the length returns before the direction is written, so the caller
        // must preset it. The length test also keeps the division below from dividing by 0.
        if (!(local < 0.0f || local >= length) || length <= 0.0f) return local;
        const float a = std::fabs(local);
        const auto n = static_cast<int64_t>(std::trunc(a / length));
        float folded = Sequence_WrapModulo(a, length);
        if (direction) *direction = 1.0f;
        if (n % 2 != 0) {
            folded = length - folded;
            if (direction) *direction = -1.0f;
        }
        return folded;
    }
    default:
        return local;
    }
}

namespace
{

// The sprite's own sequence's time in a graphic key at a head: the time
// into the key in frames of the sprite's sequence (the image time when the
// image speed is overridden), folded into its length by its loop mode.
float SpriteLocalTime(const SequenceEvalContext& ctx, const TrackEvalValues& v, const CSequence* q, float keyStart,
                      float keyLength, float head)
{
    // The sprite sequence's frames per frame of the enclosing one: 1 when it
    // counts per second, the game speed when it counts per game frame.
    const float rate = q->playbackSpeedType == 1 ? static_cast<float>(ctx.fps) : 1.0f;
    // The head is clamped to the key first, so a previous head from before the key counts as local
    // time 0. With the key at 10 for 20 frames, head 15 and rate 60, the time is 5 * 60 = 300
    // before folding.
    float local = (std::min(std::max(head, keyStart), keyStart + keyLength) - keyStart) * rate;
    // A negative imageTime leaves the time taken from the head in force, even with the flag set.
    if ((v.evalFlags & EVAL_IMAGE_SPEED) && v.imageTime >= 0.0f) local = v.imageTime * rate;
    return Sequence_FoldLocal(local, q->length, q->loopmode, nullptr);
}

// The message keys of the shown sprite's own sequence that its animation
// passed in this step (from the local time at the previous head to the one
// at the head), queued for the sequence instance, in the per-frame update only.
void QueueGraphicTrackSpriteMessages(const SequenceEvalContext& ctx, const TrackEvalValues& v,
                                     const CKeyFrameStore* store, int32_t k, const CSprite* sprite, float head,
                                     float previousHead, float direction)
{
    const CSequence* q = sprite->sequence;
    if (!ctx.collectKeys || !ctx.instance || !q || (v.evalFlags & EVAL_IMAGE_INDEX) || sprite->frameCount < 2) return;
    // The key is looked up, and its length taken, with Q's length as the end
    // rule's length.
    const int32_t found = store->KeyAtTime(head, q->length);
    if (found < 0) return;
    if (!q->firstTrack || q->firstTrack->type != TRACK_SPRITE_FRAMES) return;
    const float start = store->keys[k]->frame, span = store->KeyLength(found, q->length);
    const float to = SpriteLocalTime(ctx, v, q, start, span, head);
    const float from = SpriteLocalTime(ctx, v, q, start, span, previousHead);
    q->QueueMessageEvents(ctx.instance->index, ctx.fps, q->playbackSpeed, direction, from, to);
}

// Graphic track: the sprite of the key at the head, its origin, and its own
// sequence's message keys.
void EvaluateGraphicTrack(const SequenceEvalContext& ctx, TrackEvalNode* node, CSequenceBaseTrack* track, float head,
                          float previousHead, float direction, float length)
{
    // Cleared first, so that each early return below leaves the node without a sprite instead of
    // with the one from the last step.
    node->spriteIndex = -1;
    const CKeyFrameStore* store = track->GetLinkedKeyframeStore();
    const int32_t k = store ? store->KeyAtTime(head, length) : -1;
    if (k < 0) return;
    const auto* key = static_cast<const CGraphicTrackKey*>(store->keys[k]->GetFirstKey());
    if (!key) return;
    const CSprite* sprite = Sprite_FromIndex(key->spriteIndex);
    if (!sprite) return;
    node->spriteIndex = key->spriteIndex;
    TrackEvalValues& v = node->values;
    if (!(v.evalFlags & EVAL_SCRIPT_ORIGIN_X)) v.originX += static_cast<float>(sprite->xOrigin);
    if (!(v.evalFlags & EVAL_SCRIPT_ORIGIN_Y)) v.originY += static_cast<float>(sprite->yOrigin);
    QueueGraphicTrackSpriteMessages(ctx, v, store, k, sprite, head, previousHead, direction);
}

// Text track: the effect switches from the parameters given.
void EvaluateTextTrack(TrackEvalValues& v, CSequenceBaseTrack* track, float head, float length)
{
    const CKeyFrameStore* store = track->GetLinkedKeyframeStore();
    if (!store || store->KeyAtTime(head, length) < 0) return;
    TextEffectValues& te = v.textEffects;
    // Cleared only when a key holds the head; the tests below then turn it on again for a
    // parameter that has a visible effect.
    te.enabled = false;
    constexpr uint64_t kTextBits = 0x3FF000000ull;
    if (!(v.setMask & kTextBits)) return;
    auto has = [&](int32_t p) { return (v.setMask & ParamBit(p)) != 0; };
    if (has(PARAM_TEXT_THICKNESS) && te.thickness != 0.0f) te.enabled = true;
    // Opaque white is the neutral core colour and does not turn the effects on by itself; white
    // with an alpha of 0.5 does.
    if (has(PARAM_TEXT_CORE_COLOUR) && ((te.coreColour & 0xFFFFFFu) != 0xFFFFFFu || te.coreAlpha != 1.0f))
        te.enabled = true;
    te.glowEnabled = (has(PARAM_TEXT_GLOW_START) && te.glowStart != 0.0f) ||
                     (has(PARAM_TEXT_GLOW_END) && te.glowEnd != 0.0f);
    te.outlineEnabled = has(PARAM_TEXT_OUTLINE_DIST) && te.outlineDist != 0.0f;
    te.shadowEnabled = (has(PARAM_TEXT_SHADOW_SOFTNESS) && te.shadowSoftness != 0.0f) ||
                       (has(PARAM_TEXT_SHADOW_OFFSET) && (te.shadowOffsetX != 0.0f || te.shadowOffsetY != 0.0f));
    if (te.glowEnabled || te.outlineEnabled || te.shadowEnabled) te.enabled = true;
}

// Sequence track, both passes: the nested sequence whose key span holds the head.
void EvaluateSequenceTrack(SequenceEvalContext& ctx, CSequence* s, TrackEvalNode* node, float* world,
                           CSequenceBaseTrack* track, float head, float previousHead, float direction, int pass,
                           bool force)
{
    // Both passes clear these and only pass 2 fills them in, so a track without a key at the head
    // ends with no nested sequence.
    node->sequenceID = -1;
    node->sequence = nullptr;
    CKeyFrameStore* store = track->GetLinkedKeyframeStore();
    if (!store) return;
    int32_t first[2], last[2];
    // FindKeys gets the speed without its sign, so the sign moves into the direction: speed -30
    // with direction 1 is searched as speed 30 with direction -1.
    const float dir = s->playbackSpeed < 0.0f ? -direction : direction;
    if (!store->FindKeys(s->loopmode, std::fabs(s->playbackSpeed), s->length, previousHead, head, dir, first, last,
                         false, false))
        return;
    TrackEvalValues& v = node->values;
    for (int r = 0; r < 2; ++r) {
        // FindKeys fills up to two index ranges, and -1 as the first index marks an unused one.
        // The keys in a range are still tested against the head below.
        if (first[r] == -1) continue;
        for (int32_t i = first[r]; i <= last[r]; ++i) {
            if (i < 0 || i >= store->keyCount) continue;
            Keyframe* k = store->keys[i];
            auto* key = static_cast<CSequenceTrackKey*>(k->GetFirstKey());
            CSequence* c = key ? CSequenceManager::GetSequence(key->sequenceIndex) : nullptr;
            if (!c) continue;
            // Pushed from the outside in: keyframe, key, then nested sequence. They stay on the
            // stack for the whole nested walk.
            SequenceStackScope keyframeEntry(k), keyEntry(key), sequenceEntry(c);
            const float start = k->frame;
            float span = k->length;
            // A stretched key ignores its own length and lasts until the next key starts, or until
            // the sequence's end when it is the last.
            if (k->stretch) span = (i + 1 < store->keyCount ? store->keys[i + 1]->frame : s->length) - start;
            const float whole = std::trunc(head);
            // The head is tested by its whole frame. A key at 10 with length 4.5 still holds head
            // 14.9, because 14 is below 14.5; the clamp further down then limits the local time to
            // 4.5.
            if (!(start <= whole && whole < start + span)) continue;
            // Pass 1 only adds the nested origin, which must be in the values before the node's
            // matrix is built. Pass 2 needs that matrix already in world, so the two cannot be
            // merged.
            if (pass == 1) {
                if (!(v.evalFlags & EVAL_SCRIPT_ORIGIN_X)) v.originX += c->xorigin;
                if (!(v.evalFlags & EVAL_SCRIPT_ORIGIN_Y)) v.originY += c->yorigin;
                continue;
            }
            node->sequenceID = c->index;
            node->sequence = c;
            GC_WriteBarrier(node, c);
            auto clampSpan = [&](float x) { return (x < start ? start : x > start + span ? start + span : x) - start; };
            float local = clampSpan(head);
            float localPrevious = clampSpan(previousHead);
            float rate = 1.0f;
            // Converts enclosing frames to nested frames. With speed type 0, a nested speed of 30
            // inside a speed of 60 gives 0.5, so 20 frames into the key become 10. An enclosing
            // speed of 0 keeps the rate at 1 and avoids the division.
            if (s->playbackSpeed != 0.0f)
                rate = s->playbackSpeedType == 0 ? c->playbackSpeed / s->playbackSpeed : c->playbackSpeed;
            local *= rate;
            localPrevious *= rate;
            // Preset from the way the enclosing head moved, with equal heads counting as forward.
            // Sequence_FoldLocal replaces it only when ping-pong folds the time.
            float nestedDir = head < previousHead ? -1.0f : 1.0f;
            local = Sequence_FoldLocal(local, c->length, c->loopmode, &nestedDir);
            // A sequence that shows itself, directly or through others, could otherwise recurse
            // without end.
            if (ctx.nesting >= kSequenceMaxNesting) {
                if (!ctx.nestingReported)
                    g_DebugConsole.Output("Sequence nesting deeper than %d: deeper tracks skipped\n",
                                          kSequenceMaxNesting);
                ctx.nestingReported = true;
                continue;
            }
            ++ctx.nesting;
            // Takes the depth back on every way out of this key, so the next key starts from the
            // right count.
            struct Leave {
                int32_t& n;
                ~Leave() { --n; }
            } leave{ctx.nesting};
            // The nested sequence's top tracks hang below this node and have it as their parent,
            // so they inherit its values and move with it.
            EvaluateTrackTree(ctx, c, &node->firstChild, node, node, world, track, c->firstTrack, local,
                                       localPrevious, nestedDir, force);
        }
    }
}

// The parent's values a child combines with its own (in this order).
void Inherit(TrackEvalValues& n, const TrackEvalValues& p)
{
    // Must be taken before the masks are merged, since it marks what only the parent has set. Such
    // a value is copied; one set on both sides is combined. A gain of 0.5 under a parent's 0.8
    // becomes 0.4, and an unset gain becomes 0.8.
    const uint64_t fresh = p.setMask & ~n.setMask;
    n.setMask |= p.setMask;
    auto take = [&](int32_t param) { return (fresh & ParamBit(param)) != 0; };
    auto has = [&](int32_t param) { return (n.setMask & ParamBit(param)) != 0; };
    if (has(PARAM_BLEND_MULTIPLY))
        for (int i = 0; i < 4; ++i)
            n.colourMultiply[i] = take(PARAM_BLEND_MULTIPLY) ? p.colourMultiply[i] : n.colourMultiply[i] * p.colourMultiply[i];
    if (has(PARAM_BLEND_ADD))
        for (int i = 0; i < 4; ++i)
            n.colourAdd[i] = take(PARAM_BLEND_ADD) ? p.colourAdd[i] : n.colourAdd[i] + p.colourAdd[i];
    auto product = [&](int32_t param, float& mine, float theirs) {
        if (has(param)) mine = take(param) ? theirs : mine * theirs;
    };
    product(PARAM_GAIN, n.gain, p.gain);
    product(PARAM_PITCH, n.pitch, p.pitch);
    product(PARAM_FALLOFF, n.falloffRef, p.falloffRef);
    product(PARAM_FALLOFF, n.falloffMax, p.falloffMax);
    product(PARAM_FALLOFF, n.falloffFactor, p.falloffFactor);
    product(PARAM_IMAGE_SPEED, n.imageSpeed, p.imageSpeed);
    if (has(PARAM_IMAGE_INDEX)) n.imageIndex = take(PARAM_IMAGE_INDEX) ? p.imageIndex : n.imageIndex + p.imageIndex;
}

// A skipped track takes no node and its children are not walked. Disabling B among A, B and C
// therefore moves C onto the second node, which the rebound test in EvaluateTrackTree notices.
bool SkippedTrack(const CSequenceBaseTrack* t)
{
    return SequenceTrack_IsParameter(t->type) || t->type == TRACK_BOOL || t->type == TRACK_STRING ||
           !t->IsEnabled();
}

} // namespace

void EvaluateTrackTree(SequenceEvalContext& ctx, CSequence* sequence, TrackEvalNode** slot,
                                TrackEvalNode* parentNode, VVObjectBase* holder, float* world,
                                CSequenceBaseTrack* parentTrack, CSequenceBaseTrack* firstTrack, float head,
                                float previousHead, float direction, bool force)
{
    // An unchanged head saves only the parameter reading, the matrix build and the inheritance;
    // the steps by track kind and the walk into the children still run.
    for (CSequenceBaseTrack* t = firstTrack; t; t = t->next) {
        if (SkippedTrack(t)) continue;
        SequenceStackScope trackEntry(t);
        TrackEvalNode* node = *slot;
        if (!node) {
            node = new TrackEvalNode();
            node->parent = parentNode;
            *slot = node;
            // The holder is the object that contains the slot: the owner given by the caller for
            // the first node, the previous sibling after that.
            GC_WriteBarrier(holder, node);
            if (parentNode) GC_WriteBarrier(node, parentNode);
        }
        // A node that now serves another track (one before it was disabled or
        // removed) holds that track's values: it is evaluated afresh.
        const bool rebound = node->track != t;
        if (rebound) {
            node->track = t;
            GC_WriteBarrier(node, t);
        }
        TrackEvalValues& v = node->values;
        // A NaN head always differs.
        const bool evaluate = force || rebound || !(head == v.lastEvalHead);
        if (evaluate) {
            // A bit is cleared for each parameter the parent has set, unless it is also in the
            // parent's onceMask. In the low four bits, setMask 0110 with onceMask 0010 gives 1001
            // | 0010 = 1011.
            uint32_t keep = 0xFFFFFFFFu;
            if (parentNode)
                keep = static_cast<uint32_t>(~parentNode->values.setMask | parentNode->values.onceMask);
            EvaluateParameterTracks(t, head, sequence->length, v, keep);
            v.lastEvalHead = head;
        }
        // These steps come before BuildTransform because they can add the origin of the sprite or
        // nested sequence, which the matrix needs.
        if (t->type == TRACK_GRAPHIC)
            EvaluateGraphicTrack(ctx, node, t, head, previousHead, direction, sequence->length);
        else if (t->type == TRACK_SEQUENCE)
            EvaluateSequenceTrack(ctx, sequence, node, world, t, head, previousHead, direction, 1, force);
        if (evaluate) {
            node->BuildTransform();
            if (parentNode) {
                // The parent's matrix starts by subtracting its origin, so adding it here places
                // the child relative to the parent's position. With parent origin 16, scale 2 and
                // position 100, a child at 5 lands at (5 + 16 - 16) * 2 + 100 = 110. A parent
                // track with trait bit 1 goes without the shift.
                if (!(parentTrack && (parentTrack->traits & 1))) {
                    float shift[16], tmp[16];
                    Matrix_Identity(shift);
                    shift[12] = parentNode->values.originX;
                    shift[13] = parentNode->values.originY;
                    Matrix_Multiply(tmp, v.matrix, shift);
                    std::memcpy(v.matrix, tmp, sizeof(tmp));
                }
                // The parent has already inherited from its own parent, so this one step carries
                // values down from the top of the tree.
                Inherit(v, parentNode->values);
            }
        }
        float saved[16];
        std::memcpy(saved, world, sizeof(saved));
        // The node's own matrix goes on the left, so it applies before those of its ancestors. The
        // steps below and the children read the result.
        Matrix_Multiply(world, v.matrix, saved);
        switch (t->type) {
        case TRACK_AUDIO:
            Sequence_EvaluateAudioTrack(ctx, sequence, node, world, t, head, previousHead, direction);
            break;
        case TRACK_SEQUENCE:
            EvaluateSequenceTrack(ctx, sequence, node, world, t, head, previousHead, direction, 2, force);
            break;
        case TRACK_INSTANCE: Sequence_EvaluateInstanceTrack(ctx, sequence, node, world, t, head); break;
        case TRACK_TEXT: EvaluateTextTrack(v, t, head, sequence->length); break;
        case TRACK_PARTICLE: Sequence_EvaluateParticleTrack(ctx, sequence, node, world, t, head); break;
        default: break;
        }
        // The children get this track's evaluate as their force: their inherited values and origin
        // shift come from this node and are out of date once it changes.
        if (t->firstChild)
            EvaluateTrackTree(ctx, sequence, &node->firstChild, node, node, world, t, t->firstChild, head,
                                       previousHead, direction, evaluate);
        std::memcpy(world, saved, sizeof(saved));
        // Slot and holder must advance together, or the write barrier for the next new node would
        // name the wrong owner.
        slot = &node->next;
        holder = node;
    }
}

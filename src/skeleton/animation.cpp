/*
 * Evaluates keyframe timelines and writes the results into a skeleton's bones, slots, draw order
 * and constraints. An animation wraps its time when looping, then hands its timelines in stored
 * order to spTimeline_apply, which picks an Apply function by type. That function finds the
 * current key with KeyAt, eases towards the next with spTimeline_curveValue and mixes the value
 * into the pose. Keys lie in one flat float array, time first, with a stride fixed at creation by
 * KeyShape. Property ids record what a timeline touches and must be refreshed when its index or
 * attachment changes.
 */
#include "skeleton/animation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "skeleton/bone_math.h"
#include "skeleton/kit_internal.h"

namespace {

using bone_math::WrapDegrees;

// What a timeline sets, for telling properties apart when mixing.
enum PropertyKind : uint64_t {
    // The values end up in the top eight bits of a property id, so they have to stay below 256;
    // the last one is 19. The 64-bit underlying type is what makes the shift by 56 valid.
    PROPERTY_ROTATE = 1,
    PROPERTY_X,
    PROPERTY_Y,
    PROPERTY_SCALE_X,
    PROPERTY_SCALE_Y,
    PROPERTY_SHEAR_X,
    PROPERTY_SHEAR_Y,
    PROPERTY_RGB,
    PROPERTY_ALPHA,
    PROPERTY_RGB2,
    PROPERTY_ATTACHMENT,
    PROPERTY_DEFORM,
    PROPERTY_EVENT,
    PROPERTY_DRAW_ORDER,
    PROPERTY_IK,
    PROPERTY_TRANSFORM,
    PROPERTY_PATH_POSITION,
    PROPERTY_PATH_SPACING,
    PROPERTY_PATH_MIX,
};

// Packs the kind into bits 56 to 63, the attachment id into bits 24 to 55 and the index into the
// low 24 bits. A deform (12) of slot 2 on attachment 3 becomes 0x0C00000003000002. Equal ids
// therefore mean the same property of the same target.
uint64_t Property(PropertyKind kind, int index, int attachment = 0)
{
    // The casts through uint32_t stop a negative number from being sign-extended over the higher
    // fields; an index of -1 becomes 0xFFFFFF and leaves the kind intact.
    return kind << 56 | (static_cast<uint64_t>(static_cast<uint32_t>(attachment)) & 0xFFFFFFFF) << 24 | (static_cast<uint64_t>(static_cast<uint32_t>(index)) & 0xFFFFFF);
}

// Floats per key (the time included) and how many of the values curves ease.
void KeyShape(spTimelineType type, int& entries, int& curved)
{
    // For most types the entries are one time plus the values, all of them eased: a translate key
    // is time, x, y, so 3 and 2. These numbers are the strides of the frames and curves arrays, so
    // whatever fills a timeline has to use the same layout.
    switch (type) {
    case SP_TIMELINE_ROTATE:
    case SP_TIMELINE_TRANSLATEX:
    case SP_TIMELINE_TRANSLATEY:
    case SP_TIMELINE_SCALEX:
    case SP_TIMELINE_SCALEY:
    case SP_TIMELINE_SHEARX:
    case SP_TIMELINE_SHEARY:
    case SP_TIMELINE_ALPHA:
    case SP_TIMELINE_PATHCONSTRAINTPOSITION:
    case SP_TIMELINE_PATHCONSTRAINTSPACING: entries = 2, curved = 1; return;
    case SP_TIMELINE_TRANSLATE:
    case SP_TIMELINE_SCALE:
    case SP_TIMELINE_SHEAR: entries = 3, curved = 2; return;
    case SP_TIMELINE_RGB: entries = 4, curved = 3; return;
    case SP_TIMELINE_RGBA: entries = 5, curved = 4; return;
    case SP_TIMELINE_RGB2: entries = 7, curved = 6; return;
    case SP_TIMELINE_RGBA2: entries = 8, curved = 7; return;
    case SP_TIMELINE_PATHCONSTRAINTMIX: entries = 4, curved = 3; return;
    case SP_TIMELINE_TRANSFORMCONSTRAINT: entries = 7, curved = 6; return;
    // mix, softness (eased), then bend direction, compress, stretch (stepped).
    case SP_TIMELINE_IKCONSTRAINT: entries = 6, curved = 2; return;
    // The fraction from one key's vertices to the next.
    case SP_TIMELINE_DEFORM: entries = 1, curved = 1; return;
    // Attachment, event and draw order keys hold only their time here; what they set is in a
    // separate array of the typed struct.
    default: entries = 1, curved = 0; return;
    }
}

// The last key at or before time; -1 before the first.
int KeyAt(const spTimeline* timeline, float time)
{
    // Binary search, so key times must ascend. With keys at 0, 0.5 and 1 and a time of 0.7, key 1
    // is noted as found, key 2 is too late, and 1 is returned. Among keys with equal times the
    // last one wins.
    int low = 0, high = timeline->frameCount - 1, found = -1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        if (timeline->frames[middle * timeline->frameEntries] <= time) {
            found = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return found;
}

// The cubic Bezier through (x0, y0), (x1, y1), (x2, y2), (x3, y3) at x: the
// parameter where its x is x (Newton's method kept in bounds by bisection),
// then its y there.
double BezierAt(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3, double x)
{
    auto cubic = [](double a, double b, double c, double d, double s) {
        const double u = 1 - s;
        return u * u * u * a + 3 * u * u * s * b + 3 * u * s * s * c + s * s * s * d;
    };
    auto slope = [](double a, double b, double c, double d, double s) {
        const double u = 1 - s;
        return 3 * u * u * (b - a) + 6 * u * s * (c - b) + 3 * s * s * (d - c);
    };
    // The first guess is x's linear fraction of the span, clamped to 0 to 1; an empty span starts
    // at the end. With control points at one and two thirds the curve is a straight line, so that
    // guess is already right and the loop stops at its first test.
    const double span = x3 - x0;
    double low = 0, high = 1, s = span > 0 ? (x - x0) / span : 1;
    s = s < 0 ? 0 : (s > 1 ? 1 : s);
    for (int i = 0; i < 24; ++i) {
        // The interval from low to high keeps the root inside as long as x rises with the
        // parameter: too large an x lowers the upper bound, too small a one raises the lower
        // bound. The tolerance scales with the span, so short and long key intervals are solved
        // equally well.
        const double error = cubic(x0, x1, x2, x3, s) - x;
        if (std::fabs(error) <= 1e-9 * (span > 0 ? span : 1)) break;
        if (error > 0) high = s;
        else low = s;
        const double derivative = slope(x0, x1, x2, x3, s);
        // Where the curve is flat in x the derivative gives no usable step, so the interval is
        // halved instead.
        double next = derivative > 0 ? s - error / derivative : (low + high) / 2;
        // Written as a negated test so that a step that is not a number also falls back to
        // halving.
        if (!(next >= low && next <= high)) next = (low + high) / 2;
        s = next;
    }
    return cubic(y0, y1, y2, y3, s);
}

// Takes absolute targets. With current 12, setup 10, target 20 and alpha 0.5, setup blending gives
// 15, add gives 17 and the others give 16. Setup blending ignores the current value, while add
// applies only the target's distance from the setup. A full alpha returns the target itself, free
// of rounding.
float BlendValue(float current, float setup, float target, float alpha, spMixBlend blend)
{
    switch (blend) {
    case SP_MIX_BLEND_SETUP: return alpha == 1 ? target : setup + (target - setup) * alpha;
    case SP_MIX_BLEND_ADD: return current + (target - setup) * alpha;
    default: return alpha == 1 ? target : current + (target - current) * alpha;
    }
}

// Before a timeline's first key.
float BeforeFirst(float current, float setup, float alpha, spMixBlend blend)
{
    // There is no key value yet, so the setup pose is the only possible target: setup blending
    // jumps to it whatever the alpha, first blending fades towards it, and replace and add keep
    // the current value.
    switch (blend) {
    case SP_MIX_BLEND_SETUP: return setup;
    case SP_MIX_BLEND_FIRST: return alpha == 1 ? setup : current + (setup - current) * alpha;
    default: return current;
    }
}

// The blends for which BeforeFirst changes anything; callers use it to leave early or to decide on
// values that cannot be faded.
bool MovesBeforeFirst(spMixBlend blend) { return blend == SP_MIX_BLEND_SETUP || blend == SP_MIX_BLEND_FIRST; }

// Unlike BlendValue this takes the key's value as an offset from the setup rotation. That is why
// add uses it directly, without subtracting the setup.
float BlendRotation(float current, float setup, float value, float alpha, spMixBlend blend)
{
    switch (blend) {
    case SP_MIX_BLEND_SETUP: return setup + value * alpha;
    case SP_MIX_BLEND_ADD: return current + value * alpha;
    default:
        // A partial blend turns the shorter way round.
        return alpha == 1 ? setup + value : current + WrapDegrees(setup + value - current) * alpha;
    }
}

// Null means there is nothing to apply: the index lies outside this skeleton, or the bone is
// inactive.
spBone* TimelineBone(const spTimeline* timeline, spSkeleton* skeleton)
{
    if (timeline->index < 0 || timeline->index >= skeleton->bonesCount) return nullptr;
    spBone* bone = skeleton->bones[timeline->index];
    return bone->active ? bone : nullptr;
}

spSlot* TimelineSlot(const spTimeline* timeline, spSkeleton* skeleton)
{
    if (timeline->index < 0 || timeline->index >= skeleton->slotsCount) return nullptr;
    spSlot* slot = skeleton->slots[timeline->index];
    // A slot has no switch of its own here; it follows the bone it hangs on.
    return slot->bone->active ? slot : nullptr;
}

// A bone's pair of values (translate, scale or shear): both, or the one of
// the timeline's one-axis form; keys add to the setup value, or multiply it.
void ApplyAxes(const spTimeline* timeline, int k, float time, float alpha, spMixBlend blend, spTimelineType both, spTimelineType onlyX, float& x, float& y, float setupX, float setupY, bool multiply)
{
    const bool pair = timeline->type == both;
    // A timeline that is neither the pair nor the x form must be the y form, so callers pass only
    // types of one family.
    const bool doX = pair || timeline->type == onlyX, doY = pair || !doX;
    if (k < 0) {
        if (doX) x = BeforeFirst(x, setupX, alpha, blend);
        if (doY) y = BeforeFirst(y, setupY, alpha, blend);
        return;
    }
    auto target = [&](float setup, int channel) {
        // The result is made absolute for BlendValue. A scale key of 1.5 on a setup scale of 2
        // targets 3, while a translate key of 1.5 on a setup x of 2 targets 3.5.
        const float value = spTimeline_curveValue(timeline, k, time, channel);
        return multiply ? setup * value : setup + value;
    };
    if (doX) x = BlendValue(x, setupX, target(setupX, 1), alpha, blend);
    // In the pair form y is the second value of the key, but in the y-only form it is the first.
    if (doY) y = BlendValue(y, setupY, target(setupY, pair ? 2 : 1), alpha, blend);
}

void ApplyBone(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, spMixBlend blend)
{
    spBone* bone = TimelineBone(timeline, skeleton);
    if (!bone) return;
    const spBoneData* setup = bone->data;
    const int k = KeyAt(timeline, time);
    switch (timeline->type) {
    case SP_TIMELINE_ROTATE:
        if (k < 0) {
            if (blend == SP_MIX_BLEND_SETUP) bone->rotation = setup->rotation;
            else if (blend == SP_MIX_BLEND_FIRST) bone->rotation = BlendRotation(bone->rotation, setup->rotation, 0, alpha, blend);
            return;
        }
        bone->rotation = BlendRotation(bone->rotation, setup->rotation, spTimeline_curveValue(timeline, k, time, 1), alpha, blend);
        return;
    case SP_TIMELINE_TRANSLATE:
    case SP_TIMELINE_TRANSLATEX:
    case SP_TIMELINE_TRANSLATEY:
        ApplyAxes(timeline, k, time, alpha, blend, SP_TIMELINE_TRANSLATE, SP_TIMELINE_TRANSLATEX, bone->x, bone->y, setup->x, setup->y, false);
        return;
    case SP_TIMELINE_SCALE:
    case SP_TIMELINE_SCALEX:
    case SP_TIMELINE_SCALEY:
        // Scale is the one family whose keys multiply the setup value; translate and shear pass
        // false and add to it.
        ApplyAxes(timeline, k, time, alpha, blend, SP_TIMELINE_SCALE, SP_TIMELINE_SCALEX, bone->scaleX, bone->scaleY, setup->scaleX, setup->scaleY, true);
        return;
    case SP_TIMELINE_SHEAR:
    case SP_TIMELINE_SHEARX:
    case SP_TIMELINE_SHEARY:
        ApplyAxes(timeline, k, time, alpha, blend, SP_TIMELINE_SHEAR, SP_TIMELINE_SHEARX, bone->shearX, bone->shearY, setup->shearX, setup->shearY, false);
        return;
    default:
        return;
    }
}

// Colours do not add: add blends as replace.
float BlendColour(float current, float setup, float target, float alpha, spMixBlend blend)
{
    return BlendValue(current, setup, target, alpha, blend == SP_MIX_BLEND_ADD ? SP_MIX_BLEND_REPLACE : blend);
}

void ApplyColour(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, spMixBlend blend)
{
    spSlot* slot = TimelineSlot(timeline, skeleton);
    if (!slot) return;
    const spColor& light = slot->data->color;
    // Stays null unless both the slot and its setup data have a dark colour, so one test guards
    // the writes to the slot and the reads of the setup.
    const spColor* dark = slot->darkColor ? slot->data->darkColor : nullptr;
    const spTimelineType type = timeline->type;
    const bool rgb = type != SP_TIMELINE_ALPHA;
    const bool hasAlpha = type == SP_TIMELINE_RGBA || type == SP_TIMELINE_ALPHA || type == SP_TIMELINE_RGBA2;
    const bool two = type == SP_TIMELINE_RGBA2 || type == SP_TIMELINE_RGB2;
    const int k = KeyAt(timeline, time);
    if (k < 0) {
        if (!MovesBeforeFirst(blend)) return;
        if (rgb) {
            slot->color.r = BeforeFirst(slot->color.r, light.r, alpha, blend);
            slot->color.g = BeforeFirst(slot->color.g, light.g, alpha, blend);
            slot->color.b = BeforeFirst(slot->color.b, light.b, alpha, blend);
        }
        if (hasAlpha) slot->color.a = BeforeFirst(slot->color.a, light.a, alpha, blend);
        if (two && dark) {
            slot->darkColor->r = BeforeFirst(slot->darkColor->r, dark->r, alpha, blend);
            slot->darkColor->g = BeforeFirst(slot->darkColor->g, dark->g, alpha, blend);
            slot->darkColor->b = BeforeFirst(slot->darkColor->b, dark->b, alpha, blend);
        }
        return;
    }
    // Channels are consumed in stored order: red, green, blue, then alpha if the type has it, then
    // the dark colour. The dark red is channel 5 for RGBA2 but 4 for RGB2, and alpha alone is
    // channel 1. Reordering these writes would assign values to the wrong components.
    int channel = 1;
    auto next = [&] { return spTimeline_curveValue(timeline, k, time, channel++); };
    if (rgb) {
        slot->color.r = BlendColour(slot->color.r, light.r, next(), alpha, blend);
        slot->color.g = BlendColour(slot->color.g, light.g, next(), alpha, blend);
        slot->color.b = BlendColour(slot->color.b, light.b, next(), alpha, blend);
    }
    if (hasAlpha) slot->color.a = BlendColour(slot->color.a, light.a, next(), alpha, blend);
    // The dark channels come last, so skipping them for a slot without a dark colour shifts
    // nothing else.
    if (two && dark) {
        slot->darkColor->r = BlendColour(slot->darkColor->r, dark->r, next(), alpha, blend);
        slot->darkColor->g = BlendColour(slot->darkColor->g, dark->g, next(), alpha, blend);
        slot->darkColor->b = BlendColour(slot->darkColor->b, dark->b, next(), alpha, blend);
    }
}

// A null name clears the slot; otherwise the attachment is looked up by the slot's index and the
// name.
void ShowAttachmentNamed(spSlot* slot, spSkeleton* skeleton, const char* name)
{
    spSlot_setAttachmentQuietly(slot, name ? spSkeleton_getAttachmentForSlotIndex(skeleton, slot->data->index, name) : nullptr);
}

void ApplyAttachment(const spTimeline* timeline, spSkeleton* skeleton, float time, spMixBlend blend, spMixDirection direction)
{
    spSlot* slot = TimelineSlot(timeline, skeleton);
    if (!slot) return;
    // An attachment cannot be shown by halves, so alpha plays no part. While mixing out the keys
    // are ignored, and only setup blending puts the setup attachment back.
    if (direction == SP_MIX_DIRECTION_OUT) {
        if (blend == SP_MIX_BLEND_SETUP) ShowAttachmentNamed(slot, skeleton, slot->data->attachmentName);
        return;
    }
    const int k = KeyAt(timeline, time);
    if (k < 0) {
        if (MovesBeforeFirst(blend)) ShowAttachmentNamed(slot, skeleton, slot->data->attachmentName);
        return;
    }
    // The name array runs parallel to the frames, one entry per key, and an entry may be null to
    // show nothing.
    ShowAttachmentNamed(slot, skeleton, reinterpret_cast<const spAttachmentTimeline*>(timeline)->attachmentNames[k]);
}

// Restores the order in which the skeleton stores its slots.
void SetupDrawOrder(spSkeleton* skeleton)
{
    for (int i = 0; i < skeleton->slotsCount; ++i) skeleton->drawOrder[i] = skeleton->slots[i];
}

void ApplyDrawOrder(const spTimeline* timeline, spSkeleton* skeleton, float time, spMixBlend blend, spMixDirection direction)
{
    const auto* orders = reinterpret_cast<const spDrawOrderTimeline*>(timeline);
    if (direction == SP_MIX_DIRECTION_OUT) {
        if (blend == SP_MIX_BLEND_SETUP) SetupDrawOrder(skeleton);
        return;
    }
    const int k = KeyAt(timeline, time);
    if (k < 0) {
        if (MovesBeforeFirst(blend)) SetupDrawOrder(skeleton);
        return;
    }
    const int* order = orders->drawOrders[k];
    // A key without an order stands for the setup order. The same fallback covers an order made
    // for a different number of slots, which would be read past its end below.
    if (!order || orders->slotsCount != skeleton->slotsCount) {
        SetupDrawOrder(skeleton);
        return;
    }
    // Entry i names the slot drawn at position i: an order of 2, 0, 1 puts slot 2 first. Indices
    // are not checked here, so whoever fills the keys must keep them below the slot count.
    for (int i = 0; i < skeleton->slotsCount; ++i) skeleton->drawOrder[i] = skeleton->slots[order[i]];
}

void ApplyDeform(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, spMixBlend blend)
{
    spSlot* slot = TimelineSlot(timeline, skeleton);
    if (!slot || !slot->attachment) return;
    const auto* deform = reinterpret_cast<const spDeformTimeline*>(timeline);
    const spAttachmentType type = slot->attachment->type;
    // These two kinds carry no vertex attachment data, so they must be ruled out before the cast
    // below.
    if (type == SP_ATTACHMENT_REGION || type == SP_ATTACHMENT_POINT) return;
    auto* attachment = reinterpret_cast<spVertexAttachment*>(slot->attachment);
    // The match is on timelineAttachment rather than on the attachment itself, so several
    // attachments can follow one deform timeline by naming the same source.
    if (attachment->timelineAttachment != deform->attachment) return;
    const int length = deform->deformLength;
    // Equal lengths are what keep the loops below inside the setup vertices, the slot's deform and
    // the key vertices.
    if (length != spVertexAttachment_getDeformLength(attachment)) return;
    // The setup positions: the vertices unweighted, no offsets weighted.
    const float* setup = attachment->bones ? nullptr : attachment->vertices;
    // The deform holds positions for unweighted attachments and offsets for weighted ones, so the
    // neutral value is the vertex itself or 0.
    auto setupAt = [setup](int i) { return setup ? setup[i] : 0.0f; };
    const int k = KeyAt(timeline, time);
    if (k < 0) {
        // A count of 0 marks the deform as not in use, which stands for the setup shape; a
        // complete return to the setup therefore needs no vertex writes.
        if (blend == SP_MIX_BLEND_SETUP || (blend == SP_MIX_BLEND_FIRST && alpha == 1)) {
            slot->deformCount = 0;
        } else if (blend == SP_MIX_BLEND_FIRST && slot->deformCount == length) {
            for (int i = 0; i < length; ++i) slot->deform[i] += (setupAt(i) - slot->deform[i]) * alpha;
        }
        return;
    }
    if (!spSlot_ensureDeform(slot, length)) return;
    // Blends read the current deform: one not in use starts from the setup.
    if (slot->deformCount != length) {
        for (int i = 0; i < length; ++i) slot->deform[i] = setupAt(i);
        slot->deformCount = length;
    }
    const float* from = deform->frameVertices + static_cast<size_t>(k) * static_cast<size_t>(length);
    // The last key has no successor, so it blends with itself; this also keeps the pointer from
    // running past the key vertices.
    const bool last = k + 1 >= timeline->frameCount;
    const float* to = last ? from : from + length;
    const float percent = last ? 0 : spTimeline_curveValue(timeline, k, time, 1);
    for (int i = 0; i < length; ++i) {
        // All vertices share one eased fraction: halfway between keys, a coordinate going from 4
        // to 10 becomes 7.
        const float value = from[i] + (to[i] - from[i]) * percent;
        slot->deform[i] = BlendValue(slot->deform[i], setupAt(i), value, alpha, blend);
    }
}

void ApplyIk(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, spMixBlend blend, spMixDirection direction)
{
    if (timeline->index < 0 || timeline->index >= skeleton->ikConstraintsCount) return;
    spIkConstraint* ik = skeleton->ikConstraints[timeline->index];
    if (!ik->active) return;
    const spIkConstraintData* data = ik->data;
    const int k = KeyAt(timeline, time);
    // Slots 3 to 5 of a key follow the time, mix and softness. They are flags, so they switch at
    // the key instead of easing.
    auto stepped = [&](const float* frame) {
        ik->bendDirection = frame[3] < 0 ? -1 : 1;
        ik->compress = frame[4] != 0;
        ik->stretch = frame[5] != 0;
    };
    auto setupFlags = [&] {
        ik->bendDirection = data->bendDirection;
        ik->compress = data->compress;
        ik->stretch = data->stretch;
    };
    if (k < 0) {
        if (!MovesBeforeFirst(blend)) return;
        ik->mix = BeforeFirst(ik->mix, data->mix, alpha, blend);
        ik->softness = BeforeFirst(ik->softness, data->softness, alpha, blend);
        setupFlags();
        return;
    }
    ik->mix = BlendValue(ik->mix, data->mix, spTimeline_curveValue(timeline, k, time, 1), alpha, blend);
    ik->softness = BlendValue(ik->softness, data->softness, spTimeline_curveValue(timeline, k, time, 2), alpha, blend);
    // Mixing in takes the flags of the current key at any alpha. Mixing out restores the setup
    // flags under setup blending and otherwise leaves them as they are.
    if (direction == SP_MIX_DIRECTION_IN) stepped(timeline->frames + k * timeline->frameEntries);
    else if (blend == SP_MIX_BLEND_SETUP) setupFlags();
}

void ApplyTransform(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, spMixBlend blend)
{
    if (timeline->index < 0 || timeline->index >= skeleton->transformConstraintsCount) return;
    spTransformConstraint* transform = skeleton->transformConstraints[timeline->index];
    if (!transform->active) return;
    const spTransformConstraintData* data = transform->data;
    // The order of both arrays must match the order of values in a key, because entry i is read
    // from channel i + 1.
    float* values[6] = {&transform->mixRotate, &transform->mixX, &transform->mixY, &transform->mixScaleX, &transform->mixScaleY, &transform->mixShearY};
    const float setups[6] = {data->mixRotate, data->mixX, data->mixY, data->mixScaleX, data->mixScaleY, data->mixShearY};
    const int k = KeyAt(timeline, time);
    for (int i = 0; i < 6; ++i) {
        // No early return is needed before the first key: for replace and add, BeforeFirst hands
        // back the current value.
        if (k < 0) *values[i] = BeforeFirst(*values[i], setups[i], alpha, blend);
        else *values[i] = BlendValue(*values[i], setups[i], spTimeline_curveValue(timeline, k, time, i + 1), alpha, blend);
    }
}

void ApplyPath(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, spMixBlend blend)
{
    if (timeline->index < 0 || timeline->index >= skeleton->pathConstraintsCount) return;
    spPathConstraint* path = skeleton->pathConstraints[timeline->index];
    if (!path->active) return;
    const spPathConstraintData* data = path->data;
    float* values[3] = {nullptr, nullptr, nullptr};
    float setups[3] = {};
    // Position and spacing timelines drive one value, read from channel 1; the mix form drives
    // three, from channels 1 to 3.
    int count = 1;
    switch (timeline->type) {
    case SP_TIMELINE_PATHCONSTRAINTPOSITION: values[0] = &path->position, setups[0] = data->position; break;
    case SP_TIMELINE_PATHCONSTRAINTSPACING: values[0] = &path->spacing, setups[0] = data->spacing; break;
    default:
        values[0] = &path->mixRotate, values[1] = &path->mixX, values[2] = &path->mixY;
        setups[0] = data->mixRotate, setups[1] = data->mixX, setups[2] = data->mixY;
        count = 3;
        break;
    }
    const int k = KeyAt(timeline, time);
    for (int i = 0; i < count; ++i) {
        if (k < 0) *values[i] = BeforeFirst(*values[i], setups[i], alpha, blend);
        else *values[i] = BlendValue(*values[i], setups[i], spTimeline_curveValue(timeline, k, time, i + 1), alpha, blend);
    }
}

// Rebuilds the id list from nothing, so it may be called again at any time. Paired types list each
// axis separately, which lets a translate timeline and a translate-x timeline on the same bone be
// recognised as sharing x.
void TimelineProperties(spTimeline* timeline)
{
    const int index = timeline->index;
    int& n = timeline->propertyCount;
    n = 0;
    auto add = [&](PropertyKind kind, int attachment = 0) { timeline->propertyIds[n++] = Property(kind, index, attachment); };
    switch (timeline->type) {
    case SP_TIMELINE_ROTATE: add(PROPERTY_ROTATE); break;
    case SP_TIMELINE_TRANSLATE: add(PROPERTY_X), add(PROPERTY_Y); break;
    case SP_TIMELINE_TRANSLATEX: add(PROPERTY_X); break;
    case SP_TIMELINE_TRANSLATEY: add(PROPERTY_Y); break;
    case SP_TIMELINE_SCALE: add(PROPERTY_SCALE_X), add(PROPERTY_SCALE_Y); break;
    case SP_TIMELINE_SCALEX: add(PROPERTY_SCALE_X); break;
    case SP_TIMELINE_SCALEY: add(PROPERTY_SCALE_Y); break;
    case SP_TIMELINE_SHEAR: add(PROPERTY_SHEAR_X), add(PROPERTY_SHEAR_Y); break;
    case SP_TIMELINE_SHEARX: add(PROPERTY_SHEAR_X); break;
    case SP_TIMELINE_SHEARY: add(PROPERTY_SHEAR_Y); break;
    case SP_TIMELINE_RGBA: add(PROPERTY_RGB), add(PROPERTY_ALPHA); break;
    case SP_TIMELINE_RGB: add(PROPERTY_RGB); break;
    case SP_TIMELINE_ALPHA: add(PROPERTY_ALPHA); break;
    case SP_TIMELINE_RGBA2: add(PROPERTY_RGB), add(PROPERTY_ALPHA), add(PROPERTY_RGB2); break;
    case SP_TIMELINE_RGB2: add(PROPERTY_RGB), add(PROPERTY_RGB2); break;
    case SP_TIMELINE_ATTACHMENT: add(PROPERTY_ATTACHMENT); break;
    case SP_TIMELINE_DEFORM: {
        const spVertexAttachment* attachment = reinterpret_cast<spDeformTimeline*>(timeline)->attachment;
        // Two attachments in one slot deform independently, so the attachment's id is part of the
        // property; until an attachment is set, 0 stands in.
        add(PROPERTY_DEFORM, attachment ? attachment->id : 0);
        break;
    }
    case SP_TIMELINE_EVENT: add(PROPERTY_EVENT); break;
    case SP_TIMELINE_DRAWORDER: add(PROPERTY_DRAW_ORDER); break;
    case SP_TIMELINE_IKCONSTRAINT: add(PROPERTY_IK); break;
    case SP_TIMELINE_TRANSFORMCONSTRAINT: add(PROPERTY_TRANSFORM); break;
    case SP_TIMELINE_PATHCONSTRAINTPOSITION: add(PROPERTY_PATH_POSITION); break;
    case SP_TIMELINE_PATHCONSTRAINTSPACING: add(PROPERTY_PATH_SPACING); break;
    case SP_TIMELINE_PATHCONSTRAINTMIX: add(PROPERTY_PATH_MIX); break;
    }
}

} // namespace

// Gives a timeline with room for its keys but none filled in, or null when an argument is out of
// range or memory runs out. The caller owns it and ends it with spTimeline_dispose.
spTimeline* spTimeline_create(spTimelineType type, int frameCount, int index, int deformLength)
{
    // The limit keeps the int products below in range: the widest case, 29 curve floats per key
    // for RGBA2, needs 486,539,264 at 1 << 24 keys, well under the int maximum.
    if (frameCount < 0 || frameCount > (1 << 24) || deformLength < 0) return nullptr;
    // The typed timelines are reached by casting the base pointer, so each must begin with an
    // spTimeline, and the larger size must be allocated from the start.
    size_t size = sizeof(spTimeline);
    if (type == SP_TIMELINE_ATTACHMENT) size = sizeof(spAttachmentTimeline);
    if (type == SP_TIMELINE_EVENT) size = sizeof(spEventTimeline);
    if (type == SP_TIMELINE_DEFORM) size = sizeof(spDeformTimeline);
    if (type == SP_TIMELINE_DRAWORDER) size = sizeof(spDrawOrderTimeline);
    auto* self = static_cast<spTimeline*>(spKit_allocate(size, __FILE__, __LINE__));
    if (!self) return nullptr;
    self->type = type;
    self->index = index;
    KeyShape(type, self->frameEntries, self->curveValues);
    // The extra element keeps the request above zero for a timeline without keys, so a null
    // pointer can only mean failure.
    self->frames = SP_NEW_ARRAY(float, frameCount * self->frameEntries + 1);
    // Each key has one float for the curve kind and four for each eased value, the two inner
    // control points. A translate key takes 9, so the curve of key 2 starts at float 18.
    self->curves = SP_NEW_ARRAY(float, frameCount * (1 + 4 * self->curveValues) + 1);
    bool made = self->frames && self->curves;
    // Once one allocation has failed the later ones are skipped, and their pointers stay as
    // spKit_allocate left them; the disposal below counts on those being null.
    if (type == SP_TIMELINE_ATTACHMENT) made = made && (reinterpret_cast<spAttachmentTimeline*>(self)->attachmentNames = SP_NEW_ARRAY(const char*, frameCount + 1));
    if (type == SP_TIMELINE_EVENT) made = made && (reinterpret_cast<spEventTimeline*>(self)->events = SP_NEW_ARRAY(spEvent*, frameCount + 1));
    if (type == SP_TIMELINE_DRAWORDER) made = made && (reinterpret_cast<spDrawOrderTimeline*>(self)->drawOrders = SP_NEW_ARRAY(int*, frameCount + 1));
    if (type == SP_TIMELINE_DEFORM) {
        auto* deform = reinterpret_cast<spDeformTimeline*>(self);
        deform->deformLength = deformLength;
        // Multiplied as size_t, since keys times vertices can exceed an int even when both factors
        // are in range.
        made = made && (deform->frameVertices = SP_NEW_ARRAY(float, static_cast<size_t>(frameCount) * static_cast<size_t>(deformLength) + 1));
    }
    // Set before the failure check because spTimeline_dispose walks the per-key arrays by this
    // count.
    self->frameCount = frameCount;
    if (!made) {
        spTimeline_dispose(self);
        return nullptr;
    }
    // For a deform this first list has no attachment yet; spTimeline_updatePropertyIds has to
    // follow once one is assigned.
    TimelineProperties(self);
    return self;
}

// To be called after changing the index or the deform attachment, since the ids are stored and not
// worked out on demand.
void spTimeline_updatePropertyIds(spTimeline* self) { TimelineProperties(self); }

// Frees what the keys own as well as the timeline, and copes with one whose creation stopped
// halfway. It goes by the stored type, so the type must not be changed after creation.
void spTimeline_dispose(spTimeline* self)
{
    if (!self) return;
    switch (self->type) {
    case SP_TIMELINE_ATTACHMENT: {
        const char** names = reinterpret_cast<spAttachmentTimeline*>(self)->attachmentNames;
        for (int k = 0; names && k < self->frameCount; ++k) SP_FREE(names[k]);
        SP_FREE(names);
        break;
    }
    case SP_TIMELINE_EVENT: {
        spEvent** events = reinterpret_cast<spEventTimeline*>(self)->events;
        for (int k = 0; events && k < self->frameCount; ++k) {
            // A key that was given no event is skipped, as its string would be read through null.
            if (!events[k]) continue;
            SP_FREE(events[k]->stringValue);
            SP_FREE(events[k]);
        }
        SP_FREE(events);
        break;
    }
    case SP_TIMELINE_DRAWORDER: {
        int** orders = reinterpret_cast<spDrawOrderTimeline*>(self)->drawOrders;
        for (int k = 0; orders && k < self->frameCount; ++k) SP_FREE(orders[k]);
        SP_FREE(orders);
        break;
    }
    case SP_TIMELINE_DEFORM:
        // Only the vertices belong to the timeline; the attachment it refers to is left alone.
        SP_FREE(reinterpret_cast<spDeformTimeline*>(self)->frameVertices);
        break;
    default:
        break;
    }
    SP_FREE(self->frames);
    SP_FREE(self->curves);
    SP_FREE(self);
}

// The value of one channel at a time within key k's interval. The key must come from KeyAt and not
// be -1, because k indexes the arrays directly. Channel 0 is the time, so values start at 1.
float spTimeline_curveValue(const spTimeline* self, int k, float time, int channel)
{
    const int entries = self->frameEntries;
    const float* frame = self->frames + k * entries;
    // Deform keys ease a fraction from 0 to 1.
    const bool fraction = self->type == SP_TIMELINE_DEFORM;
    // A deform key stores only its time in the frames, so reading a channel there would run into
    // the next key.
    const float from = fraction ? 0.0f : frame[channel];
    // The last key holds its value from then on; a deform reports fraction 0, which keeps the last
    // key's shape.
    if (k + 1 >= self->frameCount) return fraction ? 0.0f : from;
    const float* next = frame + entries;
    float to = fraction ? 1.0f : next[channel];
    // From 350 to 10 the difference of -340 wraps to 20, so the target becomes 370 and the value
    // climbs by 20 degrees instead of falling by 340.
    if (self->shortestRotation) to = from + WrapDegrees(to - from);
    const float* curve = self->curves + k * (1 + 4 * self->curveValues);
    const int kind = static_cast<int>(curve[0]);
    if (kind == SP_CURVE_STEPPED) return from;
    const float start = frame[0], end = next[0];
    // Keys at the same time leave no interval to divide by, so the later value is taken at once.
    if (end <= start) return to;
    // This kind stores separate control points per eased value, in real times and values, so the
    // solver works directly on time.
    if (kind == SP_CURVE_BEZIER && channel >= 1 && channel <= self->curveValues) {
        const float* c = curve + 1 + (channel - 1) * 4;
        return static_cast<float>(BezierAt(start, from, c[0], c[1], c[2], c[3], end, to, time));
    }
    // This kind stores one curve on a unit square, shared by all channels: time is reduced to 0 to
    // 1, the eased fraction is solved once, and it is then applied to the channel's own range.
    if (kind == SP_CURVE_BEZIER_FRACTION && self->curveValues > 0) {
        const float* c = curve + 1;
        const double fraction = BezierAt(0, 0, c[0], c[1], c[2], c[3], 1, 1, (time - start) / (end - start));
        return static_cast<float>(from + (to - from) * fraction);
    }
    // Linear keys, and anything not handled above: from 10 at time 1 to 20 at time 3, a time of
    // 1.5 gives 12.5.
    return from + (to - from) * ((time - start) / (end - start));
}

// Only some types use every argument: attachments and draw orders ignore alpha, and direction
// matters just for those two and for IK.
void spTimeline_apply(const spTimeline* self, spSkeleton* skeleton, float time, float alpha, spMixBlend blend, spMixDirection direction)
{
    // The Apply functions count on at least one key, so an empty timeline changes nothing.
    if (!self || !skeleton || self->frameCount == 0) return;
    switch (self->type) {
    case SP_TIMELINE_ROTATE:
    case SP_TIMELINE_TRANSLATE:
    case SP_TIMELINE_TRANSLATEX:
    case SP_TIMELINE_TRANSLATEY:
    case SP_TIMELINE_SCALE:
    case SP_TIMELINE_SCALEX:
    case SP_TIMELINE_SCALEY:
    case SP_TIMELINE_SHEAR:
    case SP_TIMELINE_SHEARX:
    case SP_TIMELINE_SHEARY: ApplyBone(self, skeleton, time, alpha, blend); return;
    case SP_TIMELINE_RGBA:
    case SP_TIMELINE_RGB:
    case SP_TIMELINE_ALPHA:
    case SP_TIMELINE_RGBA2:
    case SP_TIMELINE_RGB2: ApplyColour(self, skeleton, time, alpha, blend); return;
    case SP_TIMELINE_ATTACHMENT: ApplyAttachment(self, skeleton, time, blend, direction); return;
    case SP_TIMELINE_DRAWORDER: ApplyDrawOrder(self, skeleton, time, blend, direction); return;
    case SP_TIMELINE_DEFORM: ApplyDeform(self, skeleton, time, alpha, blend); return;
    case SP_TIMELINE_IKCONSTRAINT: ApplyIk(self, skeleton, time, alpha, blend, direction); return;
    case SP_TIMELINE_TRANSFORMCONSTRAINT: ApplyTransform(self, skeleton, time, alpha, blend); return;
    case SP_TIMELINE_PATHCONSTRAINTPOSITION:
    case SP_TIMELINE_PATHCONSTRAINTSPACING:
    case SP_TIMELINE_PATHCONSTRAINTMIX: ApplyPath(self, skeleton, time, alpha, blend); return;
    // Events change no pose, so applying one does nothing; their keys have to be read elsewhere.
    case SP_TIMELINE_EVENT: return;
    }
}

// The animation owns its timelines, so none of them may be shared with another animation or used
// afterwards.
void spAnimation_dispose(spAnimation* self)
{
    if (!self) return;
    for (int i = 0; i < self->timelinesCount; ++i) spTimeline_dispose(self->timelines[i]);
    SP_FREE(self->timelines);
    SP_FREE(self->propertyIds);
    SP_FREE(self->name);
    SP_FREE(self);
}

// Merges the ids of all timelines into one sorted list without duplicates. Returns 1, or 0 when
// memory runs out, in which case the previous list stays in place. Needed again whenever the
// timelines or their own ids change.
int spAnimation_updatePropertyIds(spAnimation* self)
{
    int total = 0;
    for (int i = 0; i < self->timelinesCount; ++i) total += self->timelines[i]->propertyCount;
    uint64_t* ids = SP_NEW_ARRAY(uint64_t, total + 1);
    if (!ids) return 0;
    int count = 0;
    for (int i = 0; i < self->timelinesCount; ++i)
        for (int p = 0; p < self->timelines[i]->propertyCount; ++p) ids[count++] = self->timelines[i]->propertyIds[p];
    // Sorting comes first because unique only drops neighbours that are equal, and the binary
    // search in spAnimation_hasProperty needs the order as well.
    std::sort(ids, ids + count);
    count = static_cast<int>(std::unique(ids, ids + count) - ids);
    // The old list is released only now that the new one is complete.
    SP_FREE(self->propertyIds);
    self->propertyIds = ids;
    self->propertyIdsCount = count;
    return 1;
}

// Answers from the merged list, so it is false until spAnimation_updatePropertyIds has been run
// and knows nothing of later changes.
int spAnimation_hasProperty(const spAnimation* self, uint64_t propertyId)
{
    return self->propertyIds && std::binary_search(self->propertyIds, self->propertyIds + self->propertyIdsCount, propertyId);
}

void spAnimation_applyBlend(const spAnimation* self, spSkeleton* skeleton, float time, int loop, float alpha, spMixBlend blend, spMixDirection direction)
{
    // At a duration of 2, a time of 4.5 becomes 0.5 and exactly 2 becomes 0, so a looping
    // animation does not show its end pose at the seam. A zero duration is excluded since fmod
    // would give no number.
    if (loop && self->duration > 0) time = std::fmod(time, self->duration);
    // Stored order matters: a later timeline that sets the same property blends on top of what an
    // earlier one left.
    for (int i = 0; i < self->timelinesCount; ++i) spTimeline_apply(self->timelines[i], skeleton, time, alpha, blend, direction);
}

// The plain form for a single animation: first blending makes properties whose first key is still
// ahead go to the setup pose at full alpha, or fade towards it at a lower one.
void spAnimation_apply(const spAnimation* self, spSkeleton* skeleton, float time, int loop, float alpha)
{
    spAnimation_applyBlend(self, skeleton, time, loop, alpha, SP_MIX_BLEND_FIRST, SP_MIX_DIRECTION_IN);
}

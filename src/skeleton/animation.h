// Animations: timelines of keys that pose a skeleton at a time, and how a
// timeline's value is blended into the pose.
//
// Timelines: a bone's rotate, translate, scale and shear (both axes, or one:
// translatex, ..., sheary); a slot's attachment, colour (rgba, rgb, alpha),
// two colours (rgba2, rgb2: the light colour and the dark one), and deform
// (vertex positions of one attachment); IK, transform and path constraint
// values; the draw order; events. frames holds frameEntries floats per key,
// the key's time first, then its values.
//
// Curves ease each key to the next: linear, stepped (the key's value holds)
// or a cubic Bezier per value, whose control points are given in time and in
// the value's units (deform keys ease a fraction from 0 to 1). Rotation keys
// of the current form ("value") interpolate their angles as given; those of
// the older form ("angle") turn the shorter way from one key to the next.
//
// Blending a timeline's value v into a property whose setup value is s and
// current value c, by alpha:
//   setup:   s + (v - s) * alpha (before the first key: s)
//   first:   c + (v - c) * alpha (before the first key: toward s by alpha)
//   replace: c + (v - c) * alpha (before the first key: unchanged)
//   add:     c + (v - s) * alpha (before the first key: unchanged)
// A partial rotation blend turns the shorter way. Attachments and the draw
// order cannot blend: keys apply at once; mixing out (direction out) with
// setup, or before the first key with setup or first, gives the setup value.
//
// Invariants:
// - A timeline's keys are in time order (the reader refuses keys out of order),
//   frameEntries floats each, the time first.
// - Applying a timeline changes only the properties it keys, and only by the
//   blend its mix says.
#pragma once

#include <cstdint>

#include "skeleton/kit.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"

struct spEvent;

enum spTimelineType {
    SP_TIMELINE_ATTACHMENT = 0,
    SP_TIMELINE_ALPHA = 1,
    SP_TIMELINE_DEFORM = 2,
    SP_TIMELINE_DRAWORDER = 3,
    SP_TIMELINE_ROTATE = 4,
    SP_TIMELINE_IKCONSTRAINT = 5,
    SP_TIMELINE_PATHCONSTRAINTMIX = 6,
    SP_TIMELINE_PATHCONSTRAINTPOSITION = 7,
    SP_TIMELINE_PATHCONSTRAINTSPACING = 8,
    SP_TIMELINE_RGB = 9,
    SP_TIMELINE_RGB2 = 10,
    SP_TIMELINE_SCALE = 11,
    SP_TIMELINE_SCALEX = 12,
    SP_TIMELINE_TRANSLATE = 13,
    SP_TIMELINE_SCALEY = 14,
    SP_TIMELINE_SHEAR = 15,
    SP_TIMELINE_SHEARX = 16,
    SP_TIMELINE_SHEARY = 17,
    SP_TIMELINE_TRANSFORMCONSTRAINT = 18,
    SP_TIMELINE_RGBA = 19,
    SP_TIMELINE_RGBA2 = 20,
    SP_TIMELINE_TRANSLATEX = 21,
    SP_TIMELINE_TRANSLATEY = 22,
    SP_TIMELINE_EVENT = 23,
};

// BEZIER: controls per value in time and value units; BEZIER_FRACTION (the
// older form): one set of controls for every value, as fractions of the time
// and of the change from key to key.
enum { SP_CURVE_LINEAR = 0, SP_CURVE_STEPPED = 1, SP_CURVE_BEZIER = 2, SP_CURVE_BEZIER_FRACTION = 3 };

enum spMixBlend { SP_MIX_BLEND_SETUP = 0, SP_MIX_BLEND_FIRST = 1, SP_MIX_BLEND_REPLACE = 2, SP_MIX_BLEND_ADD = 3 };
enum spMixDirection { SP_MIX_DIRECTION_IN = 0, SP_MIX_DIRECTION_OUT = 1 };

struct spTimeline {
    spTimelineType type;
    int frameCount;   // keys
    int frameEntries; // floats per key: the time, then the values
    float* frames;
    int curveValues;  // values a curve eases (its Bezier controls come per value)
    float* curves;    // per key: the kind, then cx1, cy1, cx2, cy2 per eased value
    int index;        // bone, slot or constraint index; -1 for events and the draw order
    int shortestRotation; // rotate keys of the older form turn the shorter way
    int propertyCount;
    uint64_t propertyIds[3]; // the properties the timeline sets (mixing tells them apart)
};

// A timeline of frameCount keys for a bone, slot or constraint index;
// frames and curves cleared (every key linear); deform, attachment,
// draw-order and event timelines come with their per-key arrays.
// deformLength: floats per deform key (deform timelines only).
spTimeline* spTimeline_create(spTimelineType type, int frameCount, int index, int deformLength);
void spTimeline_dispose(spTimeline* self);
// The properties the timeline sets, again (a deform timeline's after its attachment is set).
void spTimeline_updatePropertyIds(spTimeline* self);
// The value (channel 1 first) at time by the curve from key k to the next
// (k the last key at or before time).
float spTimeline_curveValue(const spTimeline* self, int k, float time, int channel);
// Poses the skeleton by the timeline at time.
void spTimeline_apply(const spTimeline* self, spSkeleton* skeleton, float time, float alpha, spMixBlend blend, spMixDirection direction);

// Attachment keys: attachmentNames[k] is key k's name, null to show nothing.
struct spAttachmentTimeline {
    spTimeline super;
    const char** attachmentNames;
};

// Deform keys of one attachment: deformLength floats per key (unweighted:
// positions, weighted: offsets per influence).
struct spDeformTimeline {
    spTimeline super;
    spVertexAttachment* attachment;
    int deformLength;
    float* frameVertices;
};

// Draw-order keys: drawOrders[k] lists slot indices in drawing order (null:
// the setup order).
struct spDrawOrderTimeline {
    spTimeline super;
    int slotsCount;
    int** drawOrders;
};

// Event keys: events[k] is key k's event, frames[k] its time.
struct spEventTimeline {
    spTimeline super;
    spEvent** events;
};

struct spAnimation {
    const char* name;
    float duration; // seconds: the last key's time over all timelines
    int timelinesCount;
    spTimeline** timelines; // null when the animation has none
    int propertyIdsCount;
    uint64_t* propertyIds; // every timeline's properties, sorted, distinct
};

void spAnimation_dispose(spAnimation* self);
// Collects the timelines' properties (after the timelines are made); false
// when memory fails.
int spAnimation_updatePropertyIds(spAnimation* self);
// 1 when a timeline of the animation sets the property.
int spAnimation_hasProperty(const spAnimation* self, uint64_t propertyId);
// Poses the skeleton at time (seconds; looped into the duration with loop)
// by every timeline, with the first blend.
void spAnimation_apply(const spAnimation* self, spSkeleton* skeleton, float time, int loop, float alpha);
void spAnimation_applyBlend(const spAnimation* self, spSkeleton* skeleton, float time, int loop, float alpha, spMixBlend blend, spMixDirection direction);

struct spEvent {
    spEventData* data;
    float time;
    int intValue;
    float floatValue;
    const char* stringValue; // null: take the data's
    float volume, balance;
};

#include "skeleton/animation_state.h"

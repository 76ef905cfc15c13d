// The JSON reader's animations: every timeline of the format with its keys
// and curves, checked for time order, resolved names and sizes.
#include <cmath>
#include <cstring>

#include "skeleton/kit_internal.h"
#include "skeleton/skeleton_json_reader.h"

namespace skeleton_json {

namespace {

// Factors for timelines whose control values carry no distance. ReadCurve indexes the array by
// eased value, so it must be at least as long as the largest curveValues used with it; an RGBA2
// key, the widest here, stores seven values.
constexpr float kUnscaled[8] = {1, 1, 1, 1, 1, 1, 1, 1};

} // namespace

// Checks the key list, charges its cost, creates the timeline and appends it to the animation.
// Once appended it belongs to the animation, so callers just return false when a later key is
// refused and leave the disposal to the whole read's failure path.
spTimeline* SkeletonReader::NewTimeline(spAnimation* animation, int keys, const char* what, spTimelineType type, int index, int deformLength)
{
    // This comes first because the count below is only meaningful as a number of keys when the
    // node is an array.
    if (!Container(keys, JSON_ARRAY, what)) return nullptr;
    // A key's floats: its time, values and curves (at most 37), its vertices,
    // or a draw order.
    const long long perKey = 40LL + deformLength + (type == SP_TIMELINE_DRAWORDER ? data->slotsCount : 0);
    // The charge is made before anything is allocated, so an oversized request is refused without
    // taking the memory. Ten deform keys of length 200 cost 10 * 240 = 2400 floats. The product is
    // taken in long long because keys times vertices can exceed an int.
    if (!Spend(N(keys).count * perKey)) return nullptr;
    spTimeline* timeline = spTimeline_create(type, N(keys).count, index, deformLength);
    if (!timeline) {
        Fail("Out of memory");
        return nullptr;
    }
    // The array grows by one per timeline. The result goes to a separate pointer so that a failure
    // leaves the animation's old array and count untouched; the new timeline is in no array yet
    // and has to be disposed of here.
    void* grown = spKit_reallocate(animation->timelines, sizeof(spTimeline*) * static_cast<size_t>(animation->timelinesCount + 1), __FILE__, __LINE__);
    if (!grown) {
        spTimeline_dispose(timeline);
        Fail("Out of memory");
        return nullptr;
    }
    animation->timelines = static_cast<spTimeline**>(grown);
    animation->timelines[animation->timelinesCount++] = timeline;
    return timeline;
}

// Reads the time into the first float of key k and raises the animation's duration to it. The
// caller keeps lastTime across the keys of one timeline, starting from 0, and must pass k in step
// with the key node.
bool SkeletonReader::KeyTime(spAnimation* animation, spTimeline* timeline, int key, int k, float& lastTime)
{
    float* time = timeline->frames + k * timeline->frameEntries;
    if (!Number(key, "time", 0, *time)) return false;
    // Equal times pass, so 0, 0.5, 0.5 is accepted and 0.5, 0.2 is refused. A missing time reads
    // as 0, which suits a first key but is refused after a key with a later time.
    if (*time < lastTime || *time < 0) return Fail("Keys out of time order in ", animation->name);
    lastTime = *time;
    if (lastTime > animation->duration) animation->duration = lastTime;
    return true;
}

// "stepped"; an array of four numbers per eased value (controls in time and
// value units), or of four for all of them as fractions (the older form);
// or a number with "c2", "c3", "c4" (fractions, the older form).
bool SkeletonReader::ReadCurve(spTimeline* timeline, int key, int k, bool olderForm, const float* scales)
{
    // A key's curve block is one float for the kind and four controls per eased value. With two
    // eased values the stride is 9, so key 3 starts at float 27.
    float* curve = timeline->curves + k * (1 + 4 * timeline->curveValues);
    // Linear stands unless a branch below replaces it: for a key without "curve", for a timeline
    // with no eased values, and for a string other than "stepped".
    curve[0] = SP_CURVE_LINEAR;
    const int node = doc.Member(key, "curve");
    if (node < 0 || timeline->curveValues == 0) return true;
    const JsonNode& value = N(node);
    if (value.type == JSON_STRING) {
        if (Is(value.text, "stepped")) curve[0] = SP_CURVE_STEPPED;
        return true;
    }
    if (value.type == JSON_NUMBER) {
        // The defaults make the missing controls run to the end point: a curve of 0.25 with only
        // c3 given as 0.75 becomes 0.25, 0, 0.75, 1.
        float c2 = 0, c3 = 1, c4 = 1;
        if (!Number(key, "c2", 0, c2) || !Number(key, "c3", 1, c3) || !Number(key, "c4", 1, c4)) return false;
        // The limit lies just under the largest float, about 3.4e38, so the narrowing below cannot
        // go out of range.
        if (std::fabs(value.number) > 3.0e38) return Fail("Bad curve in ", "key");
        curve[0] = SP_CURVE_BEZIER_FRACTION;
        curve[1] = static_cast<float>(value.number), curve[2] = c2, curve[3] = c3, curve[4] = c4;
        return true;
    }
    if (value.type != JSON_ARRAY) return Fail("Bad curve in ", "key");
    // Four numbers are ambiguous when a timeline has a single eased value: they are controls in
    // time and value units, unless olderForm says they are fractions. With two eased values, eight
    // numbers are read per value, four as shared fractions, and other counts are refused.
    const bool perValue = value.count == 4 * timeline->curveValues && !(olderForm && value.count == 4);
    if (!perValue && value.count != 4) return Fail("Bad curve in ", "key");
    int i = 0;
    // The count was checked above, so i stays inside the key's control block.
    for (int child = value.first; child >= 0; child = N(child).next, ++i) {
        if (N(child).type != JSON_NUMBER || std::fabs(N(child).number) > 3.0e38) return Fail("Bad curve in ", "key");
        // Controls come as time, value, time, value for each eased value, so odd positions hold
        // values and i / 4 picks the eased value. For an IK key, positions 5 and 7 belong to the
        // softness and are multiplied by scales[1], while the times at 4 and 6 stay as they are.
        float number = static_cast<float>(N(child).number);
        // Control values are in the value's units (a scaled distance scales).
        if (perValue && i % 2 == 1) number *= scales[i / 4];
        curve[1 + i] = number;
    }
    // A fraction curve fills just the first four controls, even where the block has room for more;
    // the kind tells the evaluator which layout applies.
    curve[0] = perValue ? SP_CURVE_BEZIER : SP_CURVE_BEZIER_FRACTION;
    return true;
}

// Looks the kind up in a table that gives its type, whether its values are distances, and the
// value a key takes when it leaves one out. All ten kinds then share one key loop, which branches
// on the number of floats per key.
bool SkeletonReader::ReadBoneTimeline(spAnimation* animation, int keys, const char* kind, int boneIndex)
{
    struct Kind {
        const char* name;
        spTimelineType type;
        bool scaled; // distances, which the reader's scale multiplies
        // Scale kinds fall back to 1 and the others to 0, so an axis left out of a key has no
        // effect on the setup pose.
        float fallback;
    };
    static const Kind kinds[] = {
        {"rotate", SP_TIMELINE_ROTATE, false, 0}, {"translate", SP_TIMELINE_TRANSLATE, true, 0}, {"translatex", SP_TIMELINE_TRANSLATEX, true, 0},
        {"translatey", SP_TIMELINE_TRANSLATEY, true, 0}, {"scale", SP_TIMELINE_SCALE, false, 1}, {"scalex", SP_TIMELINE_SCALEX, false, 1},
        {"scaley", SP_TIMELINE_SCALEY, false, 1}, {"shear", SP_TIMELINE_SHEAR, false, 0}, {"shearx", SP_TIMELINE_SHEARX, false, 0},
        {"sheary", SP_TIMELINE_SHEARY, false, 0},
    };
    const Kind* found = nullptr;
    for (const Kind& k : kinds)
        if (Is(kind, k.name)) found = &k;
    if (!found) return true; // other keys of the format are read past
    spTimeline* timeline = NewTimeline(animation, keys, kind, found->type, boneIndex, 0);
    if (!timeline) return false;
    const float unit = found->scaled ? json->scale : 1;
    // One factor for each axis; a timeline with a single eased value reads just the first.
    const float scales[2] = {unit, unit};
    float lastTime = 0;
    int k = 0;
    bool olderForm = false;
    for (int key = N(keys).first; key >= 0; key = N(key).next, ++k) {
        if (!Container(key, JSON_OBJECT, kind) || !KeyTime(animation, timeline, key, k, lastTime)) return false;
        float* frame = timeline->frames + k * timeline->frameEntries;
        // Three floats a key means time, x and y; the other kinds here store time and one value.
        if (timeline->frameEntries == 3) {
            if (!Number(key, "x", found->fallback, frame[1]) || !Number(key, "y", found->fallback, frame[2])) return false;
            frame[1] *= unit;
            frame[2] *= unit;
        } else if (found->type == SP_TIMELINE_ROTATE) {
            // The current form names the angle "value"; the older "angle"
            // turns the shorter way from key to key.
            if (doc.Member(key, "angle") >= 0) olderForm = true;
            // "angle" is read first and then serves as the fallback for "value", so "value" wins
            // when both are present, {"angle": 30} gives 30, and a key with neither gives 0.
            if (!Number(key, "angle", 0, frame[1]) || !Number(key, "value", frame[1], frame[1])) return false;
        } else {
            if (!Number(key, "value", found->fallback, frame[1])) return false;
            // The unit is 1 for scale and shear kinds. A translatex of 20 read at scale 0.5 is
            // stored as 10.
            frame[1] *= unit;
        }
        // This must follow the angle check: olderForm has to be set before the same key's four
        // curve numbers are interpreted. Once set, it stays set for the keys after it.
        if (!ReadCurve(timeline, key, k, olderForm, scales)) return false;
    }
    // The flag covers the whole timeline, so a single key with "angle" makes every step turn the
    // shorter way.
    timeline->shortestRotation = olderForm ? 1 : 0;
    return true;
}

// Maps the kind to a timeline type, with the older names "color" and "twoColor" sharing the types
// of "rgba" and "rgba2". The switch on that type then decides which members a key has and where
// they go in its frame.
bool SkeletonReader::ReadSlotTimeline(spAnimation* animation, int keys, const char* kind, int slotIndex)
{
    spTimelineType type;
    bool olderForm = false;
    if (Is(kind, "attachment")) type = SP_TIMELINE_ATTACHMENT;
    else if (Is(kind, "rgba")) type = SP_TIMELINE_RGBA;
    else if (Is(kind, "color")) type = SP_TIMELINE_RGBA, olderForm = true;
    else if (Is(kind, "rgb")) type = SP_TIMELINE_RGB;
    else if (Is(kind, "alpha")) type = SP_TIMELINE_ALPHA;
    else if (Is(kind, "rgba2")) type = SP_TIMELINE_RGBA2;
    else if (Is(kind, "twoColor")) type = SP_TIMELINE_RGBA2, olderForm = true;
    else if (Is(kind, "rgb2")) type = SP_TIMELINE_RGB2;
    else return true; // other keys of the format are read past
    spTimeline* timeline = NewTimeline(animation, keys, kind, type, slotIndex, 0);
    if (!timeline) return false;
    float lastTime = 0;
    int k = 0;
    for (int key = N(keys).first; key >= 0; key = N(key).next, ++k) {
        if (!Container(key, JSON_OBJECT, kind) || !KeyTime(animation, timeline, key, k, lastTime)) return false;
        float* frame = timeline->frames + k * timeline->frameEntries;
        bool present = false;
        // Values for a key that leaves a colour out: opaque white for the light colour, black for
        // the dark one. They are reset for each key, so nothing carries over from the key before.
        spColor light = {1, 1, 1, 1}, dark = {0, 0, 0, 1};
        switch (type) {
        case SP_TIMELINE_ATTACHMENT: {
            const char* name = nullptr;
            if (!Text(key, "name", nullptr, name)) return false;
            // The timeline gets its own copy of the name. A key without a name leaves its entry
            // unset, which is not an error, and the name is not checked against the skins here.
            if (name && !(reinterpret_cast<spAttachmentTimeline*>(timeline)->attachmentNames[k] = spKit_copyText(name))) return Fail("Out of memory");
            break;
        }
        case SP_TIMELINE_RGBA:
        case SP_TIMELINE_RGB:
            if (!Colour(key, "color", light, present)) return false;
            frame[1] = light.r, frame[2] = light.g, frame[3] = light.b;
            if (type == SP_TIMELINE_RGBA) frame[4] = light.a;
            break;
        case SP_TIMELINE_ALPHA:
            if (!Number(key, "value", 1, frame[1])) return false;
            break;
        // Reached by RGBA2 and RGB2. The running index lets the dark colour follow the light one
        // with or without alpha: it takes floats 5 to 7 for RGBA2 and 4 to 6 for RGB2. The dark
        // colour's alpha is not stored.
        default: {
            if (!Colour(key, "light", light, present) || !Colour(key, "dark", dark, present)) return false;
            int at = 1;
            frame[at++] = light.r, frame[at++] = light.g, frame[at++] = light.b;
            if (type == SP_TIMELINE_RGBA2) frame[at++] = light.a;
            frame[at++] = dark.r, frame[at++] = dark.g, frame[at++] = dark.b;
            break;
        }
        }
        if (!ReadCurve(timeline, key, k, olderForm, kUnscaled)) return false;
    }
    return true;
}

bool SkeletonReader::ReadIkTimeline(spAnimation* animation, int keys, int index)
{
    spTimeline* timeline = NewTimeline(animation, keys, "ik", SP_TIMELINE_IKCONSTRAINT, index, 0);
    if (!timeline) return false;
    // The two eased values are mix, a plain fraction, and softness, a distance; the softness
    // controls must scale exactly as the softness itself does below, or the curve would no longer
    // fit its end values.
    const float scales[2] = {1, json->scale};
    float lastTime = 0;
    int k = 0;
    for (int key = N(keys).first; key >= 0; key = N(key).next, ++k) {
        if (!Container(key, JSON_OBJECT, "ik key") || !KeyTime(animation, timeline, key, k, lastTime)) return false;
        float* frame = timeline->frames + k * timeline->frameEntries;
        int bendPositive = 1, compress = 0, stretch = 0;
        if (!Number(key, "mix", 1, frame[1]) || !Number(key, "softness", 0, frame[2]) || !Bool(key, "bendPositive", 1, bendPositive) || !Bool(key, "compress", 0, compress) || !Bool(key, "stretch", 0, stretch))
            return false;
        frame[2] *= json->scale;
        // The bend direction is kept as a sign and the two flags as 0 or 1, since a frame holds
        // floats only.
        frame[3] = bendPositive ? 1.0f : -1.0f;
        frame[4] = static_cast<float>(compress);
        frame[5] = static_cast<float>(stretch);
        if (!ReadCurve(timeline, key, k, false, scales)) return false;
    }
    return true;
}

bool SkeletonReader::ReadTransformTimeline(spAnimation* animation, int keys, int index)
{
    spTimeline* timeline = NewTimeline(animation, keys, "transform", SP_TIMELINE_TRANSFORMCONSTRAINT, index, 0);
    if (!timeline) return false;
    float lastTime = 0;
    int k = 0;
    for (int key = N(keys).first; key >= 0; key = N(key).next, ++k) {
        if (!Container(key, JSON_OBJECT, "transform key") || !KeyTime(animation, timeline, key, k, lastTime)) return false;
        float* frame = timeline->frames + k * timeline->frameEntries;
        // The order of the reads matters: mixY falls back to the mixX just stored in frame[2], and
        // mixScaleY to the mixScaleX in frame[4]. A key with just mixX 0.5 therefore gets mixY 0.5
        // as well, not 1.
        if (!Number(key, "mixRotate", 1, frame[1]) || !Number(key, "mixX", 1, frame[2]) || !Number(key, "mixY", frame[2], frame[3]) || !Number(key, "mixScaleX", 1, frame[4]) ||
            !Number(key, "mixScaleY", frame[4], frame[5]) || !Number(key, "mixShearY", 1, frame[6]) || !ReadCurve(timeline, key, k, false, kUnscaled))
            return false;
    }
    return true;
}

// One constraint can yield several timelines, one for each kind present, all with the same
// constraint index.
bool SkeletonReader::ReadPathTimelines(spAnimation* animation, int node, int index)
{
    if (!Container(node, JSON_OBJECT, "path timelines")) return false;
    // The constraint's modes decide whether values are distances, so the path constraints must be
    // in data before the animations are read.
    const spPathConstraintData* constraint = data->pathConstraints[index];
    for (int keys = N(node).first; keys >= 0; keys = N(keys).next) {
        const char* kind = N(keys).key;
        spTimelineType type;
        float unit = 1;
        if (Is(kind, "position")) {
            type = SP_TIMELINE_PATHCONSTRAINTPOSITION;
            // A fixed position is a distance along the path and scales; in the other mode the
            // value is left alone.
            if (constraint->positionMode == SP_POSITION_MODE_FIXED) unit = json->scale;
        } else if (Is(kind, "spacing")) {
            type = SP_TIMELINE_PATHCONSTRAINTSPACING;
            if (constraint->spacingMode == SP_SPACING_MODE_LENGTH || constraint->spacingMode == SP_SPACING_MODE_FIXED) unit = json->scale;
        } else if (Is(kind, "mix")) {
            type = SP_TIMELINE_PATHCONSTRAINTMIX;
        } else {
            continue;
        }
        spTimeline* timeline = NewTimeline(animation, keys, kind, type, index, 0);
        if (!timeline) return false;
        const float scales[1] = {unit};
        float lastTime = 0;
        int k = 0;
        for (int key = N(keys).first; key >= 0; key = N(key).next, ++k) {
            if (!Container(key, JSON_OBJECT, kind) || !KeyTime(animation, timeline, key, k, lastTime)) return false;
            float* frame = timeline->frames + k * timeline->frameEntries;
            if (type == SP_TIMELINE_PATHCONSTRAINTMIX) {
                // As in the transform keys, mixY takes the mixX read just before it when it is
                // absent.
                if (!Number(key, "mixRotate", 1, frame[1]) || !Number(key, "mixX", 1, frame[2]) || !Number(key, "mixY", frame[2], frame[3]) || !ReadCurve(timeline, key, k, false, kUnscaled)) return false;
            } else {
                if (!Number(key, "value", 0, frame[1])) return false;
                frame[1] *= unit;
                // The controls use the same unit as the value, so a scaled position keeps the
                // shape of its easing.
                if (!ReadCurve(timeline, key, k, false, scales)) return false;
            }
        }
    }
    return true;
}

// Each key is stored as a full set of deformLength floats, however few the text lists: the set is
// first filled with the neutral values, then the listed run is added on top. This expansion is why
// NewTimeline charges the length for every key.
bool SkeletonReader::ReadDeformTimeline(spAnimation* animation, int keys, spVertexAttachment* attachment, int slotIndex)
{
    const int length = spVertexAttachment_getDeformLength(attachment);
    const bool weighted = attachment->bones != nullptr;
    spTimeline* timeline = NewTimeline(animation, keys, "deform", SP_TIMELINE_DEFORM, slotIndex, length);
    if (!timeline) return false;
    auto* deform = reinterpret_cast<spDeformTimeline*>(timeline);
    // The attachment has to be in place before the property ids are rebuilt from it.
    deform->attachment = attachment;
    // Deform keys tell attachments apart: the property names the attachment.
    spTimeline_updatePropertyIds(timeline);
    float lastTime = 0;
    int k = 0;
    for (int key = N(keys).first; key >= 0; key = N(key).next, ++k) {
        if (!Container(key, JSON_OBJECT, "deform key") || !KeyTime(animation, timeline, key, k, lastTime)) return false;
        // The product is taken in size_t, since keys times vertices may not fit an int.
        float* vertices = deform->frameVertices + static_cast<size_t>(k) * static_cast<size_t>(length);
        // Offsets from the setup pose; unweighted keys keep whole positions.
        for (int i = 0; i < length; ++i) vertices[i] = weighted ? 0 : attachment->vertices[i];
        int offset = 0;
        if (!Integer(key, "offset", 0, offset)) return false;
        // A key without "vertices" keeps the neutral values filled in above, which means the
        // undeformed shape.
        const int given = doc.Member(key, "vertices");
        if (given >= 0) {
            if (!Container(given, JSON_ARRAY, "deform vertices")) return false;
            // Comparing with length - offset avoids adding two numbers from the text, which could
            // overflow. With length 8 and offset 2, up to six numbers fit; an offset beyond the
            // length makes the right side negative and is refused even with an empty list.
            if (offset < 0 || N(given).count > length - offset) return Fail("Deform vertices out of range in ", animation->name);
            int i = offset;
            for (int child = N(given).first; child >= 0; child = N(child).next, ++i) {
                if (N(child).type != JSON_NUMBER || std::fabs(N(child).number) > 3.0e38) return Fail("Bad number in ", "deform vertices");
                // Only the offset is scaled here; the setup position already in place is used as
                // it is. An unweighted setup value of 10 with an offset of 4 at scale 0.5 gives
                // 12, and a weighted entry gives 2.
                vertices[i] += static_cast<float>(N(child).number) * json->scale;
            }
        }
        if (!ReadCurve(timeline, key, k, false, kUnscaled)) return false;
    }
    return true;
}

// Current form: "attachments": skin, slot, attachment, then "deform" keys;
// older form: "deform": skin, slot, attachment, then the keys.
bool SkeletonReader::ReadDeformTimelines(spAnimation* animation, int node, bool olderForm)
{
    if (!Container(node, JSON_OBJECT, "deform")) return false;
    for (int skinNode = N(node).first; skinNode >= 0; skinNode = N(skinNode).next) {
        // Skins, slots and attachments are looked up in data, so they must have been read before
        // this runs.
        const spSkin* skin = spSkeletonData_findSkin(data, N(skinNode).key);
        if (!skin) return Fail("Deform skin not found: ", N(skinNode).key);
        if (!Container(skinNode, JSON_OBJECT, N(skinNode).key)) return false;
        for (int slotNode = N(skinNode).first; slotNode >= 0; slotNode = N(slotNode).next) {
            const int slotIndex = spSkeletonData_findSlotIndex(data, N(slotNode).key);
            if (slotIndex < 0) return Fail("Deform slot not found: ", N(slotNode).key);
            if (!Container(slotNode, JSON_OBJECT, N(slotNode).key)) return false;
            for (int attachmentNode = N(slotNode).first; attachmentNode >= 0; attachmentNode = N(attachmentNode).next) {
                const char* name = N(attachmentNode).key;
                spAttachment* attachment = spSkin_getAttachment(skin, slotIndex, name);
                // Region and point attachments are refused because the cast below needs an
                // attachment that carries vertices.
                if (!attachment || attachment->type == SP_ATTACHMENT_REGION || attachment->type == SP_ATTACHMENT_POINT) return Fail("Deform attachment not found: ", name);
                auto* vertices = reinterpret_cast<spVertexAttachment*>(attachment);
                // In the older form the attachment's node is itself the key array; in the current
                // form the keys sit one level deeper.
                int keys = attachmentNode;
                if (!olderForm) {
                    if (!Container(attachmentNode, JSON_OBJECT, name)) return false;
                    keys = doc.Member(attachmentNode, "deform");
                    if (keys < 0) continue; // "sequence" keys are read past
                }
                if (!ReadDeformTimeline(animation, keys, vertices, slotIndex)) return false;
            }
        }
    }
    return true;
}

// Turns each key's sparse list of moved slots into a complete order, where order[place] is the
// slot index drawn at that place. Failures inside the key loop go through ok rather than a return,
// so that the scratch array is freed at the end.
bool SkeletonReader::ReadDrawOrderTimeline(spAnimation* animation, int keys)
{
    const int slots = data->slotsCount;
    spTimeline* timeline = NewTimeline(animation, keys, "drawOrder", SP_TIMELINE_DRAWORDER, -1, 0);
    if (!timeline) return false;
    auto* orders = reinterpret_cast<spDrawOrderTimeline*>(timeline);
    orders->slotsCount = slots;
    // Scratch list of the slots a key does not move, reused from key to key. The extra element
    // keeps the request above zero when there are no slots.
    int* unchanged = SP_NEW_ARRAY(int, slots + 1);
    if (!unchanged) return Fail("Out of memory");
    float lastTime = 0;
    int k = 0;
    bool ok = true;
    for (int key = N(keys).first; key >= 0 && ok; key = N(key).next, ++k) {
        ok = Container(key, JSON_OBJECT, "drawOrder key") && KeyTime(animation, timeline, key, k, lastTime);
        const int offsets = ok ? doc.Member(key, "offsets") : -1;
        if (!ok || offsets < 0) continue; // no offsets: the setup order
        if (!(ok = Container(offsets, JSON_ARRAY, "offsets"))) break;
        int* order = SP_NEW_ARRAY(int, slots + 1);
        if (!order) {
            ok = Fail("Out of memory");
            break;
        }
        // Stored before it is filled, so the timeline already holds the array if an entry below is
        // refused.
        orders->drawOrders[k] = order;
        // -1 marks a place that is still free.
        for (int i = 0; i < slots; ++i) order[i] = -1;
        // Listed slots (in slot order) move by their offsets; the others keep
        // their order in the places left.
        int original = 0, kept = 0;
        // With slots 0 to 3 and one entry moving slot 0 by 2, place 2 gets slot 0 and slots 1, 2,
        // 3 go to the unchanged list. Filling the free places from the back gives 1, 2, 0, 3.
        for (int entry = N(offsets).first; entry >= 0 && ok; entry = N(entry).next) {
            const char* slotName = nullptr;
            int offset = 0;
            if (!(ok = Container(entry, JSON_OBJECT, "offset") && Text(entry, "slot", nullptr, slotName) && Integer(entry, "offset", 0, offset))) break;
            const int slot = slotName ? spSkeletonData_findSlotIndex(data, slotName) : -1;
            // original is the first slot not yet handled, so this refuses an entry listed twice or
            // out of slot order, and also an unknown or missing name, whose index is -1.
            if (slot < original) {
                ok = Fail("Bad draw order in ", animation->name);
                break;
            }
            while (original < slot) unchanged[kept++] = original++;
            // Widened because an offset from the text added to the slot index could overflow an
            // int.
            const long long place = static_cast<long long>(original) + offset;
            if (place < 0 || place >= slots || order[place] != -1) {
                ok = Fail("Bad draw order in ", animation->name);
                break;
            }
            // The increment moves past the placed slot, so it cannot also land in the unchanged
            // list.
            order[place] = original++;
        }
        while (ok && original < slots) unchanged[kept++] = original++;
        // Both the places and the unchanged list are walked from the end, which keeps the unmoved
        // slots in their relative order. By now each slot is either placed or kept, so the free
        // places and the kept slots are equal in number.
        for (int i = slots - 1; ok && i >= 0; --i) {
            if (order[i] != -1) continue;
            if (kept == 0) ok = Fail("Bad draw order in ", animation->name);
            else order[i] = unchanged[--kept];
        }
    }
    SP_FREE(unchanged);
    return ok;
}

// Builds one spEvent per key, taking the numbers a key leaves out from the event's definition,
// which must already be in data.
bool SkeletonReader::ReadEventTimeline(spAnimation* animation, int keys)
{
    spTimeline* timeline = NewTimeline(animation, keys, "events", SP_TIMELINE_EVENT, -1, 0);
    if (!timeline) return false;
    auto* events = reinterpret_cast<spEventTimeline*>(timeline);
    float lastTime = 0;
    int k = 0;
    for (int key = N(keys).first; key >= 0; key = N(key).next, ++k) {
        if (!Container(key, JSON_OBJECT, "event key")) return false;
        const char* name = nullptr;
        if (!Text(key, "name", nullptr, name)) return false;
        spEventData* eventData = name ? spSkeletonData_findEvent(data, name) : nullptr;
        if (!eventData) return Fail("Event not found: ", name ? name : "");
        spEvent* event = SP_NEW(spEvent);
        if (!event) return Fail("Out of memory");
        // Handed to the timeline at once, so a refusal further down needs no separate disposal.
        events->events[k] = event;
        event->data = eventData;
        const char* text = nullptr;
        // The int, float, volume and balance fall back to the definition's values. The string has
        // no such fallback here: without one in the key, the event's own stringValue stays unset.
        if (!KeyTime(animation, timeline, key, k, lastTime) || !Integer(key, "int", eventData->intValue, event->intValue) || !Number(key, "float", eventData->floatValue, event->floatValue) ||
            !Text(key, "string", nullptr, text) || !Number(key, "volume", eventData->volume, event->volume) || !Number(key, "balance", eventData->balance, event->balance))
            return false;
        // Reads back the time KeyTime has just stored, which relies on an event timeline having
        // one float per key.
        event->time = timeline->frames[k];
        if (text && !(event->stringValue = spKit_copyText(text))) return Fail("Out of memory");
        // Event keys have nothing to ease, so the kind is written directly, at one curve float per
        // key, and a "curve" member in the text is not consulted.
        timeline->curves[k] = SP_CURVE_STEPPED;
    }
    return true;
}

bool SkeletonReader::ReadAnimation(const char* name, int node)
{
    if (!Container(node, JSON_OBJECT, name)) return false;
    spAnimation* animation = SP_NEW(spAnimation);
    if (!animation) return Fail("Out of memory");
    // Added to data before its parts are read, so a refusal halfway leaves the animation where the
    // data's disposal finds it. The room was reserved by ReadAnimations.
    data->animations[data->animationsCount++] = animation;
    if (!(animation->name = spKit_copyText(name))) return Fail("Out of memory");
    // Parts are taken in the order of the text, and so are the timelines they add. Unknown parts
    // are skipped.
    for (int part = N(node).first; part >= 0; part = N(part).next) {
        const char* key = N(part).key;
        // Bones and slots have the same nesting, target name and then timeline kind, so they share
        // the loops and differ in the lookup and the reader called.
        if (Is(key, "bones") || Is(key, "slots")) {
            const bool bones = Is(key, "bones");
            if (!Container(part, JSON_OBJECT, bones ? "animation bones" : "animation slots")) return false;
            for (int target = N(part).first; target >= 0; target = N(target).next) {
                const int index = bones ? spSkeletonData_findBoneIndex(data, N(target).key) : spSkeletonData_findSlotIndex(data, N(target).key);
                if (index < 0) return Fail(bones ? "Animation bone not found: " : "Animation slot not found: ", N(target).key);
                if (!Container(target, JSON_OBJECT, N(target).key)) return false;
                for (int timeline = N(target).first; timeline >= 0; timeline = N(timeline).next) {
                    const bool read = bones ? ReadBoneTimeline(animation, timeline, N(timeline).key, index) : ReadSlotTimeline(animation, timeline, N(timeline).key, index);
                    if (!read) return false;
                }
            }
        } else if (Is(key, "ik") || Is(key, "transform") || Is(key, "path")) {
            if (!Container(part, JSON_OBJECT, key)) return false;
            for (int constraint = N(part).first; constraint >= 0; constraint = N(constraint).next) {
                const char* constraintName = N(constraint).key;
                if (Is(key, "ik")) {
                    // The lookup returns a pointer but a timeline stores an index, so the loop
                    // below searches the array for that pointer. The null test in its condition
                    // stops it at once for an unknown name, before the refusal is raised.
                    const spIkConstraintData* ik = spSkeletonData_findIkConstraint(data, constraintName);
                    int index = 0;
                    while (ik && data->ikConstraints[index] != ik) ++index;
                    if (!ik) return Fail("IK constraint not found: ", constraintName);
                    if (!ReadIkTimeline(animation, constraint, index)) return false;
                } else if (Is(key, "transform")) {
                    const spTransformConstraintData* t = spSkeletonData_findTransformConstraint(data, constraintName);
                    int index = 0;
                    while (t && data->transformConstraints[index] != t) ++index;
                    if (!t) return Fail("Transform constraint not found: ", constraintName);
                    if (!ReadTransformTimeline(animation, constraint, index)) return false;
                } else {
                    const spPathConstraintData* p = spSkeletonData_findPathConstraint(data, constraintName);
                    int index = 0;
                    while (p && data->pathConstraints[index] != p) ++index;
                    if (!p) return Fail("Path constraint not found: ", constraintName);
                    if (!ReadPathTimelines(animation, constraint, index)) return false;
                }
            }
        } else if (Is(key, "attachments") || Is(key, "deform")) {
            // The key name alone decides the nesting: "deform" is the older form, without the
            // extra level under the attachment.
            if (!ReadDeformTimelines(animation, part, Is(key, "deform"))) return false;
        } else if (Is(key, "drawOrder") || Is(key, "draworder")) {
            if (!ReadDrawOrderTimeline(animation, part)) return false;
        } else if (Is(key, "events")) {
            if (!ReadEventTimeline(animation, part)) return false;
        }
    }
    // Done after the loop, when the animation's list of timelines is complete.
    if (!spAnimation_updatePropertyIds(animation)) return Fail("Out of memory");
    return true;
}

// Runs after the bones, slots, constraints, skins and events have been read, because the timelines
// resolve names against them. A text without animations is valid and leaves the list empty.
bool SkeletonReader::ReadAnimations(int root)
{
    const int animations = doc.Member(root, "animations");
    if (animations < 0) return true;
    if (!Container(animations, JSON_OBJECT, "animations")) return false;
    // Each node adds at most one animation, so the count is enough room for the appends in
    // ReadAnimation; the extra element keeps the request above zero for an empty object.
    if (!(data->animations = SP_NEW_ARRAY(spAnimation*, N(animations).count + 1))) return Fail("Out of memory");
    for (int node = N(animations).first; node >= 0; node = N(node).next)
        if (!ReadAnimation(N(node).key, node)) return false;
    return true;
}

} // namespace skeleton_json

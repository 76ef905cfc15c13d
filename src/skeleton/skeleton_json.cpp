/*
 * Turns skeleton text in JSON into an spSkeletonData, section by section, in an order that lets
 * later sections look up by name what earlier ones made. The reader carries the parsed document,
 * the data being built, a size budget, the first error and the linked meshes still waiting for a
 * parent. Typed getters such as Number and Text feed the section readers, and a false from one of
 * them runs up through the && chains to the entry point. New objects go into their owner's list
 * before their fields are read, so a half-built skeleton can be disposed as a whole. The C
 * functions at the end manage the spSkeletonJson, which holds the scale, the attachment loader and
 * the last error between reads.
 */
#include "skeleton/skeleton_json.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "skeleton/atlas.h"
#include "skeleton/ik_constraint.h"
#include "skeleton/kit_internal.h"
#include "skeleton/path_constraint.h"
#include "skeleton/skeleton_clipping.h"
#include "skeleton/skeleton_json_reader.h"
#include "skeleton/transform_constraint.h"
#include "skeleton/update_order.h"

namespace skeleton_json {

namespace {

// A vertex attachment's vertices (a mesh's are counted by its uvs).
constexpr int kMaxVertices = 65535;
// Linked meshes of one skeleton.
constexpr int kMaxLinks = 10000;

} // namespace

// Frees the list of pending links but not the meshes it points to, which belong to their skins.
// The skeleton data is not released here either: the entry point returns it to the caller or
// disposes it.
SkeletonReader::~SkeletonReader() { SP_FREE(links); }

// Keeps the first message and ignores later ones, so the cause closest to the problem is the one
// reported. The result is always false, which lets callers write return Fail(...). A message
// longer than the buffer is cut short by snprintf.
bool SkeletonReader::Fail(const char* why, const char* name)
{
    if (!error[0]) std::snprintf(error, sizeof error, "%s%s", why, name ? name : "");
    return false;
}

// Takes count from the budget, which a read starts with in proportion to its text. A refused
// request takes nothing: with 100 left, Spend(60) leaves 40, and a following Spend(50) fails with
// the 40 still there. A negative count is refused because subtracting it would enlarge the budget.
bool SkeletonReader::Spend(long long count)
{
    if (count < 0 || count > budget) return Fail("Skeleton too large for its text");
    budget -= count;
    return true;
}

// An absent key gives the fallback and counts as success, so callers state their defaults in the
// call. On failure out keeps its earlier value.
bool SkeletonReader::Number(int object, const char* key, float fallback, float& out)
{
    const int node = doc.Member(object, key);
    if (node < 0) {
        out = fallback;
        return true;
    }
    // A JSON null fails here, whereas Text treats null like an absent key.
    if (N(node).type != JSON_NUMBER) return Fail("Number expected: ", key);
    const double value = N(node).number;
    // The bound lies just under the largest float, about 3.4e38, so the cast below has a finite
    // result.
    if (std::fabs(value) > 3.0e38) return Fail("Number out of range: ", key);
    out = static_cast<float>(value);
    return true;
}

bool SkeletonReader::Integer(int object, const char* key, int fallback, int& out)
{
    float value = 0;
    if (!Number(object, key, static_cast<float>(fallback), value)) return false;
    // Both limits fit a 32-bit int, which keeps the cast below defined; casting a float beyond the
    // range of int would not be.
    if (value < -2.0e9f || value > 2.0e9f) return Fail("Integer out of range: ", key);
    out = static_cast<int>(value);
    return true;
}

// Accepts just the literals true and false, so a number such as 1 is refused. The result is stored
// as 1 or 0, while a fallback is passed on as it is given.
bool SkeletonReader::Bool(int object, const char* key, int fallback, int& out)
{
    const int node = doc.Member(object, key);
    if (node < 0) {
        out = fallback;
        return true;
    }
    if (N(node).type != JSON_TRUE && N(node).type != JSON_FALSE) return Fail("Boolean expected: ", key);
    out = N(node).type == JSON_TRUE;
    return true;
}

// Hands out the node's own text pointer rather than a copy. Whatever the skeleton data keeps
// therefore goes through spKit_copyText, since the document goes away with the reader.
bool SkeletonReader::Text(int object, const char* key, const char* fallback, const char*& out)
{
    const int node = doc.Member(object, key);
    if (node < 0 || N(node).type == JSON_NULL) {
        out = fallback;
        return true;
    }
    if (N(node).type != JSON_STRING) return Fail("Text expected: ", key);
    out = N(node).text;
    return true;
}

// The message distinguishes just two kinds: a wanted type other than JSON_OBJECT is reported as an
// expected array.
bool SkeletonReader::Container(int node, JsonType type, const char* what)
{
    if (N(node).type != type) return Fail(type == JSON_OBJECT ? "Object expected: " : "Array expected: ", what);
    return true;
}

// Reads six or eight hex digits, two per channel. When the key is absent or null, present becomes
// false and out is left alone, so the caller can apply its own default or keep the colour already
// there. For example "ff800040" gives 1, about 0.502, 0 and about 0.251.
bool SkeletonReader::Colour(int object, const char* key, spColor& out, bool& present)
{
    const char* text = nullptr;
    if (!Text(object, key, nullptr, text)) return false;
    present = text != nullptr;
    if (!text) return true;
    const size_t length = std::strlen(text);
    if (length != 6 && length != 8) return Fail("Bad colour: ", key);
    // Starting from 1 gives a six-digit colour full alpha, since the loop then fills just the
    // first three channels.
    float channels[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < length; i += 2) {
        int value = 0;
        for (size_t j = i; j < i + 2; ++j) {
            const char c = text[j];
            // Either letter case is accepted, and -1 marks a character that is no hex digit.
            const int digit = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1));
            if (digit < 0) return Fail("Bad colour: ", key);
            value = value * 16 + digit;
        }
        channels[i / 2] = static_cast<float>(value) / 255.0f;
    }
    out = {channels[0], channels[1], channels[2], channels[3]};
    return true;
}

// Copies an array of numbers, multiplied by scale, into a new block that the caller's structure
// owns. Both out and count are set before the numbers are checked, so after a bad number the block
// is already attached to its owner and goes away with it.
bool SkeletonReader::Floats(int node, const char* what, float scale, float*& out, int& count)
{
    if (!Container(node, JSON_ARRAY, what)) return false;
    count = N(node).count;
    // The spare element keeps the request above zero bytes for an empty array, so a null result
    // can be taken as lack of memory. The other allocations sized count + 1 work the same way.
    out = SP_NEW_ARRAY(float, count + 1);
    if (!out) return Fail("Out of memory");
    int i = 0;
    for (int child = N(node).first; child >= 0; child = N(child).next, ++i) {
        if (N(child).type != JSON_NUMBER || std::fabs(N(child).number) > 3.0e38) return Fail("Bad number in ", what);
        out[i] = static_cast<float>(N(child).number) * scale;
    }
    return true;
}

// Fills in the version, the hash and the bounds. The bounds are stored as written, without the
// scale that bone positions get.
bool SkeletonReader::ReadSkeleton(int root)
{
    // Empty texts go in first, so version and hash are not null when the section is absent or one
    // of its fields is refused.
    data->version = spKit_copyText("");
    data->hash = spKit_copyText("");
    const int skeleton = doc.Member(root, "skeleton");
    if (skeleton < 0) return data->version && data->hash ? true : Fail("Out of memory");
    if (!Container(skeleton, JSON_OBJECT, "skeleton")) return false;
    const char* version = nullptr;
    const char* hash = nullptr;
    if (!Text(skeleton, "spine", "", version) || !Text(skeleton, "hash", "", hash)) return false;
    // The placeholders are dropped just after both texts have been read successfully, and are
    // replaced at once.
    SP_FREE(data->version);
    SP_FREE(data->hash);
    data->version = spKit_copyText(version);
    data->hash = spKit_copyText(hash);
    if (!data->version || !data->hash) return Fail("Out of memory");
    return Number(skeleton, "x", 0, data->x) && Number(skeleton, "y", 0, data->y) && Number(skeleton, "width", 0, data->width) && Number(skeleton, "height", 0, data->height);
}

// Builds the bones in the order of the text. A parent is searched among the bones already read, so
// it must come before its children, and a bone naming itself as parent is refused unless an
// earlier bone has that name.
bool SkeletonReader::ReadBones(int root)
{
    const int bones = doc.Member(root, "bones");
    if (bones < 0) return true;
    if (!Container(bones, JSON_ARRAY, "bones")) return false;
    if (N(bones).count > kSkeletonMaxBones) return Fail("Too many bones");
    if (!(data->bones = SP_NEW_ARRAY(spBoneData*, N(bones).count + 1))) return Fail("Out of memory");
    const float scale = json->scale;
    for (int node = N(bones).first; node >= 0; node = N(node).next) {
        if (!Container(node, JSON_OBJECT, "bone")) return false;
        const char* name = nullptr;
        const char* parentName = nullptr;
        if (!Text(node, "name", nullptr, name) || !Text(node, "parent", nullptr, parentName)) return false;
        if (!name) return Fail("Bone without name");
        spBoneData* parent = nullptr;
        if (parentName && !(parent = spSkeletonData_findBone(data, parentName))) return Fail("Parent bone not found: ", parentName);
        // Just the first bone may be without a parent, so a skeleton has one root, at index 0.
        if (!parent && data->bonesCount > 0) return Fail("Second root bone: ", name);
        spBoneData* bone = SP_NEW(spBoneData);
        if (!bone) return Fail("Out of memory");
        // The bone is listed before its fields are read, so a failure further down leaves it
        // within reach of the final dispose. The index equals the position in the list.
        data->bones[data->bonesCount] = bone;
        bone->index = data->bonesCount++;
        bone->parent = parent;
        if (!(bone->name = spKit_copyText(name))) return Fail("Out of memory");
        bool hasColour = false;
        const char* mode = nullptr;
        // The text of "inherit" wins over that of "transform", because the mode read from the
        // second becomes the fallback of the first. With neither present the mode is "normal".
        if (!Number(node, "length", 0, bone->length) || !Number(node, "x", 0, bone->x) || !Number(node, "y", 0, bone->y) || !Number(node, "rotation", 0, bone->rotation) || !Number(node, "scaleX", 1, bone->scaleX) ||
            !Number(node, "scaleY", 1, bone->scaleY) || !Number(node, "shearX", 0, bone->shearX) || !Number(node, "shearY", 0, bone->shearY) || !Colour(node, "color", bone->color, hasColour) ||
            !Bool(node, "skin", 0, bone->skinRequired) || !Text(node, "transform", "normal", mode) || !Text(node, "inherit", mode, mode))
            return false;
        if (Is(mode, "normal")) bone->transformMode = SP_TRANSFORMMODE_NORMAL;
        else if (Is(mode, "onlyTranslation")) bone->transformMode = SP_TRANSFORMMODE_ONLYTRANSLATION;
        else if (Is(mode, "noRotationOrReflection")) bone->transformMode = SP_TRANSFORMMODE_NOROTATIONORREFLECTION;
        else if (Is(mode, "noScale")) bone->transformMode = SP_TRANSFORMMODE_NOSCALE;
        else if (Is(mode, "noScaleOrReflection")) bone->transformMode = SP_TRANSFORMMODE_NOSCALEORREFLECTION;
        else return Fail("Unknown transform mode: ", mode);
        // Colour leaves the field untouched when the key is absent, so the default grey is set
        // here.
        if (!hasColour) bone->color = {0.61f, 0.61f, 0.61f, 1};
        // Length and position are distances and take the scale; rotation, scale factors and shear
        // do not depend on the unit. With a scale of 0.5, a bone at x 40 is stored at 20.
        bone->length *= scale;
        bone->x *= scale;
        bone->y *= scale;
    }
    return true;
}

// Needs the bones to be read already, since a slot without a known bone is refused. List order
// gives the slot index, which skins use to file their attachments.
bool SkeletonReader::ReadSlots(int root)
{
    const int slots = doc.Member(root, "slots");
    if (slots < 0) return true;
    if (!Container(slots, JSON_ARRAY, "slots")) return false;
    if (!(data->slots = SP_NEW_ARRAY(spSlotData*, N(slots).count + 1))) return Fail("Out of memory");
    for (int node = N(slots).first; node >= 0; node = N(node).next) {
        if (!Container(node, JSON_OBJECT, "slot")) return false;
        const char* name = nullptr;
        const char* boneName = nullptr;
        const char* attachment = nullptr;
        const char* blend = nullptr;
        if (!Text(node, "name", nullptr, name) || !Text(node, "bone", nullptr, boneName) || !Text(node, "attachment", nullptr, attachment) || !Text(node, "blend", "normal", blend)) return false;
        if (!name) return Fail("Slot without name");
        spBoneData* bone = boneName ? spSkeletonData_findBone(data, boneName) : nullptr;
        // Names the missing bone if the text gave one, and otherwise the slot that lacks it. The
        // slot name was checked above, so there is a text either way.
        if (!bone) return Fail("Slot bone not found: ", boneName ? boneName : name);
        spSlotData* slot = SP_NEW(spSlotData);
        if (!slot) return Fail("Out of memory");
        data->slots[data->slotsCount] = slot;
        slot->index = data->slotsCount++;
        slot->boneData = bone;
        if (!(slot->name = spKit_copyText(name))) return Fail("Out of memory");
        // A slot without an attachment keeps a null attachmentName, with no empty text in its
        // place.
        if (attachment && !(slot->attachmentName = spKit_copyText(attachment))) return Fail("Out of memory");
        bool present = false;
        if (!Colour(node, "color", slot->color, present)) return false;
        if (!present) slot->color = {1, 1, 1, 1};
        spColor dark = {0, 0, 0, 1};
        if (!Colour(node, "dark", dark, present)) return false;
        // The dark colour is allocated just when the text has one, so a null darkColor tells a
        // slot without it from one whose dark colour is black.
        if (present) {
            if (!(slot->darkColor = SP_NEW(spColor))) return Fail("Out of memory");
            *slot->darkColor = dark;
        }
        if (Is(blend, "normal")) slot->blendMode = SP_BLEND_MODE_NORMAL;
        else if (Is(blend, "additive")) slot->blendMode = SP_BLEND_MODE_ADDITIVE;
        else if (Is(blend, "multiply")) slot->blendMode = SP_BLEND_MODE_MULTIPLY;
        else if (Is(blend, "screen")) slot->blendMode = SP_BLEND_MODE_SCREEN;
        else return Fail("Unknown blend mode: ", blend);
    }
    return true;
}

namespace {

// The fields every constraint has: name, order, skin, bones.
template <typename T>
T* NewConstraintData(SkeletonReader& reader, int node, T**& list, int& count, const char* what)
{
    // Each null return below comes after an error has been recorded, so callers just return false.
    if (!reader.Container(node, JSON_OBJECT, what)) return nullptr;
    T* made = SP_NEW(T);
    if (!made) {
        reader.Fail("Out of memory");
        return nullptr;
    }
    // Counted at once, although still incomplete: a constraint that fails below stays in the list
    // and is disposed with the skeleton data.
    list[count++] = made;
    const char* name = nullptr;
    if (!reader.Text(node, "name", nullptr, name) || !reader.Integer(node, "order", 0, made->order) || !reader.Bool(node, "skin", 0, made->skinRequired)) return nullptr;
    if (!name) {
        reader.Fail("Constraint without name");
        return nullptr;
    }
    if (!(made->name = spKit_copyText(name))) {
        reader.Fail("Out of memory");
        return nullptr;
    }
    const int bones = reader.doc.Member(node, "bones");
    // The key itself is required. How many bones are acceptable is left to the caller; the IK
    // reader insists on one or two.
    if (bones < 0) {
        reader.Fail("Constraint without bones: ", name);
        return nullptr;
    }
    spSkeletonData* data = reader.data;
    // Names gets the lookup as a function, so the same routine serves here for bones and in
    // ReadSkin for constraints too.
    if (!reader.Names(bones, name, made->bones, made->bonesCount, [data](const char* bone) { return spSkeletonData_findBone(data, bone); })) return nullptr;
    return made;
}

// The array of one kind of constraint (absent: none), within the bound on
// all constraints, with room made for its items.
template <typename T>
bool ConstraintList(SkeletonReader& reader, int root, const char* key, T**& items, int& list)
{
    // A negative list means the section is absent. That is a success, and the callers' loops then
    // start at -1 and do nothing.
    list = reader.doc.Member(root, key);
    if (list < 0) return true;
    if (!reader.Container(list, JSON_ARRAY, key)) return false;
    const spSkeletonData* data = reader.data;
    const int count = reader.N(list).count;
    // The limit covers the three kinds together. Kinds read earlier are already in the counts,
    // while the current kind still stands at zero and is represented by count.
    if (data->ikConstraintsCount + data->transformConstraintsCount + data->pathConstraintsCount + count > kSkeletonMaxConstraints) return reader.Fail("Too many constraints");
    if (!(items = SP_NEW_ARRAY(T*, count + 1))) return reader.Fail("Out of memory");
    return true;
}

} // namespace

// Reads the IK constraints, each with a bone as target. NewConstraintData fills in the shared
// fields first, so bones and name are available for the checks and messages here.
bool SkeletonReader::ReadIkConstraints(int root)
{
    int list = -1;
    if (!ConstraintList(*this, root, "ik", data->ikConstraints, list)) return false;
    for (int node = list >= 0 ? N(list).first : -1; node >= 0; node = N(node).next) {
        spIkConstraintData* ik = NewConstraintData(*this, node, data->ikConstraints, data->ikConstraintsCount, "ik");
        if (!ik) return false;
        // One bone, or a parent and its child.
        if (ik->bonesCount < 1 || ik->bonesCount > 2 || (ik->bonesCount == 2 && ik->bones[1]->parent != ik->bones[0])) return Fail("IK bones must be one bone or a parent and its child: ", ik->name);
        const char* target = nullptr;
        int bendPositive = 1;
        if (!Text(node, "target", nullptr, target) || !Number(node, "mix", 1, ik->mix) || !Number(node, "softness", 0, ik->softness) || !Bool(node, "bendPositive", 1, bendPositive) ||
            !Bool(node, "compress", 0, ik->compress) || !Bool(node, "stretch", 0, ik->stretch) || !Bool(node, "uniform", 0, ik->uniform))
            return false;
        if (!target || !(ik->target = spSkeletonData_findBone(data, target))) return Fail("IK target not found: ", ik->name);
        // The text holds a boolean but the data holds a sign: true or absent gives 1, false gives
        // -1.
        ik->bendDirection = bendPositive ? 1 : -1;
        // Softness is a distance, so it is scaled like a position; mix is a fraction and stays as
        // read.
        ik->softness *= json->scale;
    }
    return true;
}

// Reads the transform constraints, whose target is a bone. The scale is applied to the x and y
// offsets alone, as rotation, scale and shear offsets are not lengths.
bool SkeletonReader::ReadTransformConstraints(int root)
{
    int list = -1;
    if (!ConstraintList(*this, root, "transform", data->transformConstraints, list)) return false;
    for (int node = list >= 0 ? N(list).first : -1; node >= 0; node = N(node).next) {
        spTransformConstraintData* t = NewConstraintData(*this, node, data->transformConstraints, data->transformConstraintsCount, "transform");
        if (!t) return false;
        const char* target = nullptr;
        // The order of the reads matters: mixY falls back to the mixX just read, and mixScaleY to
        // mixScaleX, which works because && runs from left to right. With just mixX 0.5 in the
        // text, mixY is 0.5 too; with neither, both are 1.
        if (!Text(node, "target", nullptr, target) || !Number(node, "rotation", 0, t->offsetRotation) || !Number(node, "x", 0, t->offsetX) || !Number(node, "y", 0, t->offsetY) ||
            !Number(node, "scaleX", 0, t->offsetScaleX) || !Number(node, "scaleY", 0, t->offsetScaleY) || !Number(node, "shearY", 0, t->offsetShearY) || !Bool(node, "relative", 0, t->relative) ||
            !Bool(node, "local", 0, t->local) || !Number(node, "mixRotate", 1, t->mixRotate) || !Number(node, "mixX", 1, t->mixX) || !Number(node, "mixY", t->mixX, t->mixY) ||
            !Number(node, "mixScaleX", 1, t->mixScaleX) || !Number(node, "mixScaleY", t->mixScaleX, t->mixScaleY) || !Number(node, "mixShearY", 1, t->mixShearY))
            return false;
        if (!target || !(t->target = spSkeletonData_findBone(data, target))) return Fail("Transform target not found: ", t->name);
        t->offsetX *= json->scale;
        t->offsetY *= json->scale;
    }
    return true;
}

// Reads the path constraints. The three mode texts have to be turned into their enum values before
// the scaling at the end, which depends on them.
bool SkeletonReader::ReadPathConstraints(int root)
{
    int list = -1;
    if (!ConstraintList(*this, root, "path", data->pathConstraints, list)) return false;
    for (int node = list >= 0 ? N(list).first : -1; node >= 0; node = N(node).next) {
        spPathConstraintData* p = NewConstraintData(*this, node, data->pathConstraints, data->pathConstraintsCount, "path");
        if (!p) return false;
        const char* target = nullptr;
        const char* position = nullptr;
        const char* spacing = nullptr;
        const char* rotate = nullptr;
        if (!Text(node, "target", nullptr, target) || !Text(node, "positionMode", "percent", position) || !Text(node, "spacingMode", "length", spacing) || !Text(node, "rotateMode", "tangent", rotate) ||
            !Number(node, "rotation", 0, p->offsetRotation) || !Number(node, "position", 0, p->position) || !Number(node, "spacing", 0, p->spacing) || !Number(node, "mixRotate", 1, p->mixRotate) ||
            !Number(node, "mixX", 1, p->mixX) || !Number(node, "mixY", p->mixX, p->mixY))
            return false;
        // The target is looked up among the slots, unlike the bone targets of the other two kinds.
        if (!target || !(p->target = spSkeletonData_findSlot(data, target))) return Fail("Path target not found: ", p->name);
        if (Is(position, "fixed")) p->positionMode = SP_POSITION_MODE_FIXED;
        else if (Is(position, "percent")) p->positionMode = SP_POSITION_MODE_PERCENT;
        else return Fail("Unknown position mode: ", position);
        if (Is(spacing, "length")) p->spacingMode = SP_SPACING_MODE_LENGTH;
        else if (Is(spacing, "fixed")) p->spacingMode = SP_SPACING_MODE_FIXED;
        else if (Is(spacing, "percent")) p->spacingMode = SP_SPACING_MODE_PERCENT;
        else if (Is(spacing, "proportional")) p->spacingMode = SP_SPACING_MODE_PROPORTIONAL;
        else return Fail("Unknown spacing mode: ", spacing);
        if (Is(rotate, "tangent")) p->rotateMode = SP_ROTATE_MODE_TANGENT;
        else if (Is(rotate, "chain")) p->rotateMode = SP_ROTATE_MODE_CHAIN;
        else if (Is(rotate, "chainScale")) p->rotateMode = SP_ROTATE_MODE_CHAIN_SCALE;
        else return Fail("Unknown rotate mode: ", rotate);
        // Distances are in the skeleton's units; fractions are not.
        if (p->positionMode == SP_POSITION_MODE_FIXED) p->position *= json->scale;
        // With a scale of 0.5, a spacing of 10 becomes 5 in the length and fixed modes and stays
        // 10 in the percent and proportional modes.
        if (p->spacingMode == SP_SPACING_MODE_LENGTH || p->spacingMode == SP_SPACING_MODE_FIXED) p->spacing *= json->scale;
    }
    return true;
}

// Events come as an object rather than an array, so the key of each member is the event's name.
// The string value defaults to an empty text, while audioPath stays null when no audio is given.
bool SkeletonReader::ReadEvents(int root)
{
    const int events = doc.Member(root, "events");
    if (events < 0) return true;
    if (!Container(events, JSON_OBJECT, "events")) return false;
    if (!(data->events = SP_NEW_ARRAY(spEventData*, N(events).count + 1))) return Fail("Out of memory");
    for (int node = N(events).first; node >= 0; node = N(node).next) {
        if (!Container(node, JSON_OBJECT, N(node).key)) return false;
        spEventData* event = SP_NEW(spEventData);
        if (!event) return Fail("Out of memory");
        data->events[data->eventsCount++] = event;
        const char* text = nullptr;
        const char* audio = nullptr;
        if (!Integer(node, "int", 0, event->intValue) || !Number(node, "float", 0, event->floatValue) || !Text(node, "string", "", text) || !Text(node, "audio", nullptr, audio) || !Number(node, "volume", 1, event->volume) || !Number(node, "balance", 0, event->balance))
            return false;
        if (!(event->name = spKit_copyText(N(node).key)) || !(event->stringValue = spKit_copyText(text))) return Fail("Out of memory");
        if (audio && !(event->audioPath = spKit_copyText(audio))) return Fail("Out of memory");
    }
    return true;
}

// Accepts two layouts: an array of skin objects with a name and an attachments member, or an
// object whose keys are skin names and whose values map slots directly to attachments. Slots and
// constraints must be read before, as skins refer to them by name.
bool SkeletonReader::ReadSkins(int root)
{
    const int skins = doc.Member(root, "skins");
    if (skins < 0) return true;
    if (N(skins).type != JSON_ARRAY && N(skins).type != JSON_OBJECT) return Fail("Array expected: ", "skins");
    if (!(data->skins = SP_NEW_ARRAY(spSkin*, N(skins).count + 1))) return Fail("Out of memory");
    for (int node = N(skins).first; node >= 0; node = N(node).next) {
        if (!Container(node, JSON_OBJECT, "skin")) return false;
        if (N(skins).type == JSON_OBJECT) {
            // The older form: skin name to slots.
            if (!ReadSkin(N(node).key, -1, node)) return false;
            continue;
        }
        const char* name = nullptr;
        if (!Text(node, "name", nullptr, name)) return false;
        if (!name) return Fail("Skin without name");
        if (!ReadSkin(name, node, doc.Member(node, "attachments"))) return false;
    }
    // Links wait until all skins are read, because a linked mesh may name a parent in a skin that
    // comes later in the text.
    return ResolveLinks();
}

// Creates one skin and fills it. skinNode is -1 for the older layout, which has no lists of
// required bones and constraints; a negative attachments node gives a skin with no attachments and
// is no error.
bool SkeletonReader::ReadSkin(const char* name, int skinNode, int attachments)
{
    spSkin* skin = spSkin_create(name);
    if (!skin) return Fail("Out of memory");
    data->skins[data->skinsCount++] = skin;
    // The first skin called "default" is also remembered separately, and linked meshes that name
    // no skin look for their parent there.
    if (Is(name, "default") && !data->defaultSkin) data->defaultSkin = skin;
    if (skinNode >= 0) {
        // What the skin requires: bones and constraints by name.
        const spSkeletonData* d = data;
        const int bones = doc.Member(skinNode, "bones");
        const int ik = doc.Member(skinNode, "ik");
        const int transform = doc.Member(skinNode, "transform");
        const int path = doc.Member(skinNode, "path");
        if (bones >= 0 && !Names(bones, "skin bones", skin->bones, skin->bonesCount, [d](const char* n) { return spSkeletonData_findBone(d, n); })) return false;
        if (ik >= 0 && !Names(ik, "skin ik", skin->ikConstraints, skin->ikConstraintsCount, [d](const char* n) { return spSkeletonData_findIkConstraint(d, n); })) return false;
        if (transform >= 0 && !Names(transform, "skin transform", skin->transformConstraints, skin->transformConstraintsCount, [d](const char* n) { return spSkeletonData_findTransformConstraint(d, n); })) return false;
        if (path >= 0 && !Names(path, "skin path", skin->pathConstraints, skin->pathConstraintsCount, [d](const char* n) { return spSkeletonData_findPathConstraint(d, n); })) return false;
    }
    if (attachments < 0) return true;
    if (!Container(attachments, JSON_OBJECT, "skin attachments")) return false;
    for (int slotNode = N(attachments).first; slotNode >= 0; slotNode = N(slotNode).next) {
        // The keys of the attachments object are slot names; the skin files its attachments by
        // slot index, so a name that matches no slot is refused.
        const int slotIndex = spSkeletonData_findSlotIndex(data, N(slotNode).key);
        if (slotIndex < 0) return Fail("Skin slot not found: ", N(slotNode).key);
        if (!Container(slotNode, JSON_OBJECT, N(slotNode).key)) return false;
        for (int node = N(slotNode).first; node >= 0; node = N(node).next)
            if (!ReadAttachment(skin, slotIndex, node)) return false;
    }
    return true;
}

// Vertices of an attachment with vertexCount vertices: exactly 2 * vertexCount
// numbers unweighted; otherwise per vertex its influence count n, then n times
// bone index, x, y and weight.
bool SkeletonReader::ReadVertices(spVertexAttachment* attachment, int object, int vertexCount)
{
    const float scale = json->scale;
    const int vertices = doc.Member(object, "vertices");
    // Checked before the doubling below, which therefore stays at or under 131070. The bound also
    // keeps a mesh's highest vertex index, 65534, within the unsigned short used for its
    // triangles.
    if (vertexCount < 0 || vertexCount > kMaxVertices) return Fail("Vertex count out of range: ", attachment->super.name);
    attachment->worldVerticesLength = vertexCount * 2;
    if (vertices < 0) {
        if (vertexCount > 0) return Fail("Vertices missing: ", attachment->super.name);
        return true;
    }
    if (!Container(vertices, JSON_ARRAY, "vertices")) return false;
    const int count = N(vertices).count;
    // The layout is told by the number of items alone. Four vertices with 8 numbers are read as
    // plain x and y pairs; the same four with one influence each take 4 * (1 + 4) = 20 numbers and
    // go the weighted way.
    if (count == vertexCount * 2) return Floats(vertices, "vertices", scale, attachment->vertices, attachment->verticesCount);
    // Weighted: measure, then read.
    int influences = 0;
    {
        int child = N(vertices).first;
        for (int v = 0; v < vertexCount; ++v) {
            if (child < 0 || N(child).type != JSON_NUMBER) return Fail("Bad weighted vertices: ", attachment->super.name);
            const double n = N(child).number;
            // Written as a negated range test so that a value which compares false with everything
            // is refused too. The count must also be whole, as it decides how many items to skip.
            if (!(n >= 0 && n <= data->bonesCount) || n != std::floor(n)) return Fail("Bad weighted vertices: ", attachment->super.name);
            child = N(child).next;
            for (int skip = 0; skip < static_cast<int>(n) * 4; ++skip) {
                if (child < 0) return Fail("Bad weighted vertices: ", attachment->super.name);
                child = N(child).next;
            }
            // Four items have been walked for each influence counted, so the total is bounded by
            // the length of the array and the blocks below cannot outgrow the text.
            influences += static_cast<int>(n);
        }
        // Items left over mean that the influence counts and the array length disagree.
        if (child >= 0) return Fail("Bad weighted vertices: ", attachment->super.name);
    }
    // The weights move to two arrays: bones holds each vertex's count followed by its bone
    // indices, vertices holds x, y and weight per influence. Two vertices with 1 and 2 influences
    // take 5 + 9 = 14 numbers in the text, and become 2 + 3 = 5 ints and 3 * 3 = 9 floats.
    attachment->bones = SP_NEW_ARRAY(int, vertexCount + influences + 1);
    attachment->vertices = SP_NEW_ARRAY(float, influences * 3 + 1);
    if (!attachment->bones || !attachment->vertices) return Fail("Out of memory");
    int child = N(vertices).first;
    // There is no test for the end of the list here: the first pass has already walked the same
    // counts and found that the items match exactly.
    auto next = [&] {
        const double value = N(child).number;
        child = N(child).next;
        return value;
    };
    for (int v = 0; v < vertexCount; ++v) {
        const int n = static_cast<int>(next());
        attachment->bones[attachment->bonesCount++] = n;
        for (int i = 0; i < n; ++i) {
            const double bone = next();
            // Separate initialisers run from left to right, so x, y and weight are taken in the
            // order of the text. As arguments of one function call their order would not be fixed.
            const double x = next(), y = next(), weight = next();
            if (!(bone >= 0 && bone < data->bonesCount) || bone != std::floor(bone) || std::fabs(x) > 3.0e38 || std::fabs(y) > 3.0e38 || std::fabs(weight) > 3.0e38)
                return Fail("Bad weighted vertices: ", attachment->super.name);
            attachment->bones[attachment->bonesCount++] = static_cast<int>(bone);
            attachment->vertices[attachment->verticesCount++] = static_cast<float>(x) * scale;
            attachment->vertices[attachment->verticesCount++] = static_cast<float>(y) * scale;
            // The weight is a proportion, so it does not take the scale given to x and y.
            attachment->vertices[attachment->verticesCount++] = static_cast<float>(weight);
        }
    }
    return true;
}

// Makes one attachment through the loader, files it in the skin under its key and then reads the
// fields of its type. Linked meshes are just noted here and get their geometry in ResolveLinks.
bool SkeletonReader::ReadAttachment(spSkin* skin, int slotIndex, int node)
{
    const char* key = N(node).key;
    if (!Container(node, JSON_OBJECT, key)) return false;
    const char* name = nullptr;
    const char* path = nullptr;
    const char* typeName = nullptr;
    // Each text falls back to the one before: name to the key, path to the name. A "head" entry
    // with neither has "head" for both; with the name "faces/head", the path is "faces/head" too,
    // while the skin still files it under "head".
    if (!Text(node, "name", key, name) || !Text(node, "path", name, path) || !Text(node, "type", "region", typeName)) return false;
    spAttachmentType type;
    if (Is(typeName, "region")) type = SP_ATTACHMENT_REGION;
    else if (Is(typeName, "mesh")) type = SP_ATTACHMENT_MESH;
    else if (Is(typeName, "linkedmesh")) type = SP_ATTACHMENT_LINKED_MESH;
    else if (Is(typeName, "boundingbox")) type = SP_ATTACHMENT_BOUNDING_BOX;
    else if (Is(typeName, "path")) type = SP_ATTACHMENT_PATH;
    else if (Is(typeName, "point")) type = SP_ATTACHMENT_POINT;
    else if (Is(typeName, "clipping")) type = SP_ATTACHMENT_CLIPPING;
    else return Fail("Unknown attachment type: ", typeName);
    spAttachment* attachment = spAttachmentLoader_createAttachment(json->attachmentLoader, skin, type, name, path);
    if (!attachment) {
        // A loader that explains its refusal has its own message passed on; without one, a general
        // message names the attachment.
        const spAttachmentLoader* loader = json->attachmentLoader;
        return loader && loader->error1 ? Fail(loader->error1, loader->error2) : Fail("Attachment not made: ", name);
    }
    // The skin holds it from here, so every refusal below frees it with the skin.
    spSkin_setAttachment(skin, slotIndex, key, attachment);
    // A reference count of zero shows that the skin did not take the attachment. Nothing else
    // holds it then, so it has to be disposed here.
    if (attachment->refCount == 0) {
        spAttachment_dispose(attachment);
        return Fail("Out of memory");
    }
    const float scale = json->scale;
    bool present = false;
    switch (type) {
    case SP_ATTACHMENT_REGION: {
        auto* region = reinterpret_cast<spRegionAttachment*>(attachment);
        // The result in present is not used: without a "color" member the attachment keeps the
        // colour it was created with. The same goes for meshes and points.
        if (!Number(node, "x", 0, region->x) || !Number(node, "y", 0, region->y) || !Number(node, "scaleX", 1, region->scaleX) || !Number(node, "scaleY", 1, region->scaleY) || !Number(node, "rotation", 0, region->rotation) ||
            !Number(node, "width", 32, region->width) || !Number(node, "height", 32, region->height) || !Colour(node, "color", region->color, present))
            return false;
        region->x *= scale;
        region->y *= scale;
        region->width *= scale;
        region->height *= scale;
        // Has to come after the scaling, as the corner offsets are worked out from the position,
        // size and rotation now in the region.
        spRegionAttachment_updateOffset(region);
        return true;
    }
    case SP_ATTACHMENT_MESH: {
        auto* mesh = reinterpret_cast<spMeshAttachment*>(attachment);
        const int uvs = doc.Member(node, "uvs");
        const int triangles = doc.Member(node, "triangles");
        if (uvs < 0 || triangles < 0) return Fail("Mesh without uvs or triangles: ", name);
        int uvCount = 0;
        // Texture coordinates are not lengths in the skeleton, so they are read with a scale of 1.
        // Their number also fixes the vertex count, which is why they come before the vertices.
        if (!Floats(uvs, "uvs", 1, mesh->regionUVs, uvCount)) return false;
        if (uvCount % 2) return Fail("Odd uv count: ", name);
        if (!ReadVertices(&mesh->super, node, uvCount / 2)) return false;
        if (!Container(triangles, JSON_ARRAY, "triangles")) return false;
        if (N(triangles).count % 3) return Fail("Triangle list not in threes: ", name);
        mesh->triangles = SP_NEW_ARRAY(unsigned short, N(triangles).count + 1);
        mesh->uvs = SP_NEW_ARRAY(float, uvCount + 1);
        if (!mesh->triangles || !mesh->uvs) return Fail("Out of memory");
        for (int t = N(triangles).first; t >= 0; t = N(t).next) {
            const double index = N(t).number;
            // Indices count vertices, not floats: 8 uv numbers make 4 vertices, so 0 to 3 are
            // accepted and 4 is refused.
            if (N(t).type != JSON_NUMBER || !(index >= 0 && index < uvCount / 2) || index != std::floor(index)) return Fail("Bad triangle index in ", name);
            mesh->triangles[mesh->trianglesCount++] = static_cast<unsigned short>(index);
        }
        int hull = 0;
        if (!Integer(node, "hull", 0, hull) || !Number(node, "width", 0, mesh->width) || !Number(node, "height", 0, mesh->height) || !Colour(node, "color", mesh->color, present)) return false;
        mesh->hullLength = hull * 2;
        mesh->width *= scale;
        mesh->height *= scale;
        const int edges = doc.Member(node, "edges");
        if (edges >= 0) {
            if (!Container(edges, JSON_ARRAY, "edges")) return false;
            if (!(mesh->edges = SP_NEW_ARRAY(int, N(edges).count + 1))) return Fail("Out of memory");
            for (int e = N(edges).first; e >= 0; e = N(e).next) {
                const double index = N(e).number;
                // The bound is the number of uv floats, twice that for triangles: with 8 uv
                // numbers, edge entries from 0 to 7 are accepted.
                if (N(e).type != JSON_NUMBER || !(index >= 0 && index < uvCount) || index != std::floor(index)) return Fail("Bad edge in ", name);
                mesh->edges[mesh->edgesCount++] = static_cast<int>(index);
            }
        }
        // Comes last because it derives the final uvs from regionUVs, into the array of equal
        // length allocated above.
        spMeshAttachment_updateUVs(mesh);
        return true;
    }
    case SP_ATTACHMENT_LINKED_MESH: {
        auto* mesh = reinterpret_cast<spMeshAttachment*>(attachment);
        const char* parent = nullptr;
        const char* skinName = nullptr;
        int timelines = 1, olderDeform = 1;
        // "timelines" decides, "deform" stands in when it is absent, and the default is 1. Reading
        // "deform" first is what makes its value available as the fallback: deform false without
        // timelines gives 0.
        if (!Text(node, "parent", nullptr, parent) || !Text(node, "skin", nullptr, skinName) || !Bool(node, "deform", 1, olderDeform) || !Bool(node, "timelines", olderDeform, timelines) ||
            !Number(node, "width", 0, mesh->width) || !Number(node, "height", 0, mesh->height) || !Colour(node, "color", mesh->color, present))
            return false;
        if (!parent) return Fail("Linked mesh without parent: ", name);
        mesh->width *= scale;
        mesh->height *= scale;
        if (linksCount >= kMaxLinks) return Fail("Too many linked meshes");
        if (linksCount == linksCapacity) {
            const int capacity = linksCapacity ? linksCapacity * 2 : 8;
            // The result goes into a separate pointer, so if growing fails the old list is still
            // held by links and is freed by the destructor. Capacity starts at 8 and doubles.
            void* grown = spKit_reallocate(links, sizeof(PendingLink) * static_cast<size_t>(capacity), __FILE__, __LINE__);
            if (!grown) return Fail("Out of memory");
            links = static_cast<PendingLink*>(grown);
            linksCapacity = capacity;
        }
        // The skin and parent names are kept as pointers into the document, which lasts as long as
        // the reader. A null skin name stands for the default skin.
        links[linksCount++] = {mesh, skinName, parent, slotIndex, timelines};
        return true;
    }
    case SP_ATTACHMENT_BOUNDING_BOX:
    case SP_ATTACHMENT_CLIPPING:
    case SP_ATTACHMENT_PATH: {
        // The three types share this step, which relies on their structures beginning with an
        // spVertexAttachment. Unlike a mesh, they state their vertex count in the text.
        auto* vertices = reinterpret_cast<spVertexAttachment*>(attachment);
        int vertexCount = 0;
        if (!Integer(node, "vertexCount", 0, vertexCount) || !ReadVertices(vertices, node, vertexCount)) return false;
        if (type == SP_ATTACHMENT_CLIPPING) {
            // Clipping polygons have a limit of their own, besides the general one that
            // ReadVertices applies.
            if (vertexCount > kClippingMaxVertices) return Fail("Clipping polygon of too many vertices: ", name);
            const char* end = nullptr;
            if (!Text(node, "end", nullptr, end)) return false;
            // endSlot is null both when "end" is absent and when no slot has that name.
            reinterpret_cast<spClippingAttachment*>(attachment)->endSlot = end ? spSkeletonData_findSlot(data, end) : nullptr;
        }
        if (type == SP_ATTACHMENT_PATH) {
            auto* pathAttachment = reinterpret_cast<spPathAttachment*>(attachment);
            if (!Bool(node, "closed", 0, pathAttachment->closed) || !Bool(node, "constantSpeed", 1, pathAttachment->constantSpeed)) return false;
            const int lengths = doc.Member(node, "lengths");
            // The lengths are distances along the path, so they are scaled like the vertices.
            if (lengths >= 0 && !Floats(lengths, "lengths", scale, pathAttachment->lengths, pathAttachment->lengthsLength)) return false;
        }
        return true;
    }
    case SP_ATTACHMENT_POINT: {
        auto* point = reinterpret_cast<spPointAttachment*>(attachment);
        if (!Number(node, "x", 0, point->x) || !Number(node, "y", 0, point->y) || !Number(node, "rotation", 0, point->rotation) || !Colour(node, "color", point->color, present)) return false;
        point->x *= scale;
        point->y *= scale;
        return true;
    }
    default:
        return true;
    }
}

// Linked meshes take their parents' geometry; a parent may itself be a linked
// mesh, resolved first, so passes repeat while any link resolves.
bool SkeletonReader::ResolveLinks()
{
    // Example: A takes its geometry from B and B from a plain mesh, listed in that order. The
    // first pass skips A and resolves B, leaving 1; the second resolves A, leaving 0.
    int left = linksCount;
    while (left > 0) {
        int resolved = 0;
        for (int i = 0; i < linksCount; ++i) {
            PendingLink& link = links[i];
            // A null mesh marks a link that is already resolved, so later passes step over it.
            if (!link.mesh) continue;
            const spSkin* skin = link.skin ? spSkeletonData_findSkin(data, link.skin) : data->defaultSkin;
            if (!skin) return Fail("Linked mesh skin not found: ", link.skin ? link.skin : "default");
            spAttachment* parent = spSkin_getAttachment(skin, link.slotIndex, link.parent);
            // Besides a missing parent or one that is no mesh, this refuses a mesh named as its
            // own parent.
            if (!parent || parent->type != SP_ATTACHMENT_MESH || &reinterpret_cast<spMeshAttachment*>(parent)->super.super == &link.mesh->super.super)
                return Fail("Parent mesh not found: ", link.parent);
            auto* parentMesh = reinterpret_cast<spMeshAttachment*>(parent);
            // A parent still waiting for its own parent has no geometry yet.
            if (!parentMesh->regionUVs) continue;
            if (!spMeshAttachment_setParentMesh(link.mesh, parentMesh)) return Fail("Out of memory");
            // An inheriting mesh takes over the parent's timelineAttachment, not the parent
            // itself, so along a chain of inheriting links the first mesh's value is passed down.
            // Otherwise the mesh answers to its own timelines.
            link.mesh->super.timelineAttachment = link.inheritTimelines ? parentMesh->super.timelineAttachment : &link.mesh->super;
            link.mesh = nullptr;
            ++resolved;
        }
        // A pass without progress means that the remaining links wait for each other, as when A
        // names B and B names A; without this test the loop would not end.
        if (resolved == 0) return Fail("Linked meshes without a mesh to share");
        left -= resolved;
    }
    return true;
}

// Works out an update order for the finished bones and constraints without storing it, to learn
// its number of steps. That number is checked against the limit and kept in updateCacheLimit.
bool SkeletonReader::CheckUpdateOrder()
{
    const int constraints = data->ikConstraintsCount + data->transformConstraintsCount + data->pathConstraintsCount;
    unsigned char* active = SP_NEW_ARRAY(unsigned char, data->bonesCount + constraints + 1);
    spUpdateOrderScratch scratch{};
    if (!active || !spUpdateOrderScratch_create(&scratch, data)) {
        SP_FREE(active);
        return Fail("Out of memory");
    }
    // One array serves both sets of flags: bones come first and constraints start at active +
    // bonesCount. Everything is marked active, whatever the skins require.
    for (int i = 0; i < data->bonesCount + constraints; ++i) active[i] = 1;
    const int steps = spUpdateOrder_build(data, active, active + data->bonesCount, &scratch, nullptr, kSkeletonMaxUpdateSteps);
    // Both work areas are released before the result is judged, so neither outcome leaves them
    // behind.
    spUpdateOrderScratch_dispose(&scratch);
    SP_FREE(active);
    if (steps > kSkeletonMaxUpdateSteps) return Fail("Constraints need too long an update");
    data->updateCacheLimit = steps;
    return true;
}

} // namespace skeleton_json

using skeleton_json::SkeletonReader;

// The loader stays the caller's, because ownsLoader is not set here and dispose then leaves it
// alone. The scale starts at 1, which keeps the distances in the text unchanged.
spSkeletonJson* spSkeletonJson_createWithLoader(spAttachmentLoader* attachmentLoader)
{
    spSkeletonJson* self = SP_NEW(spSkeletonJson);
    if (!self) return nullptr;
    self->scale = 1;
    self->attachmentLoader = attachmentLoader;
    return self;
}

// Makes its own loader for the atlas and marks it as owned, so it is disposed together with the
// result.
spSkeletonJson* spSkeletonJson_create(spAtlas* atlas)
{
    spAtlasAttachmentLoader* loader = spAtlasAttachmentLoader_create(atlas);
    if (!loader) return nullptr;
    spSkeletonJson* self = spSkeletonJson_createWithLoader(&loader->super);
    if (!self) {
        // No spSkeletonJson exists to own the loader at this point, so it is disposed here.
        spAttachmentLoader_dispose(&loader->super);
        return nullptr;
    }
    self->ownsLoader = 1;
    return self;
}

// Accepts null. The loader is disposed just when it is owned; one passed in through
// spSkeletonJson_createWithLoader remains with its caller.
void spSkeletonJson_dispose(spSkeletonJson* self)
{
    if (!self) return;
    if (self->ownsLoader) spAttachmentLoader_dispose(self->attachmentLoader);
    SP_FREE(self->error);
    SP_FREE(self);
}

// For text that ends in a null character. A null pointer is passed on with length 0 and reported
// there as missing text.
spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* self, const char* json)
{
    return spSkeletonJson_readSkeletonDataLength(self, json, json ? static_cast<int>(std::strlen(json)) : 0);
}

// Reads length bytes of text into a new skeleton that the caller then owns. On failure it returns
// null, with the message in self->error and in the kit's last error.
spSkeletonData* spSkeletonJson_readSkeletonDataLength(spSkeletonJson* self, const char* json, int length)
{
    if (!self) return nullptr;
    SP_FREE(self->error);
    // Cleared at once, so that after a successful read no message or freed pointer from an earlier
    // one remains.
    self->error = nullptr;
    SkeletonReader reader;
    reader.json = self;
    // The allowance is 32 units per byte plus a fixed 1048576, so 1000 bytes of text give 1080576.
    // The long long constants keep the product from overflowing an int for long texts.
    reader.budget = 32LL * (length > 0 ? length : 0) + (1LL << 20);
    int root = -1;
    if (!json || length < 0) reader.Fail("JSON text missing");
    else if ((root = reader.doc.Parse(json, static_cast<size_t>(length))) < 0) reader.Fail(reader.doc.error);
    else if (reader.N(root).type != JSON_OBJECT) reader.Fail("Object expected: ", "skeleton text");
    else if (!(reader.data = SP_NEW(spSkeletonData))) reader.Fail("Out of memory");
    else if (reader.ReadSkeleton(root) && reader.ReadBones(root) && reader.ReadSlots(root) && reader.ReadIkConstraints(root) && reader.ReadTransformConstraints(root) && reader.ReadPathConstraints(root) &&
             reader.ReadEvents(root) && reader.ReadSkins(root) && reader.CheckUpdateOrder() && reader.ReadAnimations(root))
        return reader.data;
    // Reached on failure alone. The message is copied out of the reader next, because its buffer
    // disappears when this function returns.
    spSkeletonData_dispose(reader.data);
    self->error = spKit_copyText(reader.error);
    spKit_setLastError(reader.error);
    return nullptr;
}

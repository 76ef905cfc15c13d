// The JSON reader's working state, shared by its two units: the skeleton's
// structure (skeleton_json.cpp) and its animations
// (skeleton_json_animation.cpp). Internal to the kit.
//
// Invariants:
// - error keeps the first refusal: Fail never overwrites it, so the text
//   names the first damage found.
// - budget only falls: a timeline's keys (values, curves, vertices, draw
//   orders) are taken from it before the timeline is made, so the keys never
//   pass 32 floats per byte of text plus a fixed margin.
// - A linked mesh waits in links until its parent is found; a parent still
//   missing when the skins are read refuses the text.
#pragma once

#include <cstdint>
#include <cstring>

#include "skeleton/animation.h"
#include "skeleton/json_text.h"
#include "skeleton/kit_internal.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"

namespace skeleton_json {

inline bool Is(const char* text, const char* word) { return std::strcmp(text, word) == 0; }

// A linked mesh waiting for its parent (parents may sit in later skins).
struct PendingLink {
    spMeshAttachment* mesh;
    const char* skin;   // null: the default skin
    const char* parent;
    int slotIndex;
    int inheritTimelines;
};

// One read: the tree, the data being built, and the first refusal.
struct SkeletonReader {
    spSkeletonJson* json = nullptr;
    JsonText doc;
    spSkeletonData* data = nullptr;
    char error[192] = "";
    // Floats (and ints) the data may hold beyond what the text itself lists:
    // keys expand to whole vertex lists and draw orders, so a short hostile
    // text could otherwise ask for unbounded memory.
    long long budget = 0;
    PendingLink* links = nullptr;
    int linksCount = 0;
    int linksCapacity = 0;

    SkeletonReader() = default;
    SkeletonReader(const SkeletonReader&) = delete;
    SkeletonReader& operator=(const SkeletonReader&) = delete;
    ~SkeletonReader();

    bool Fail(const char* why, const char* name = nullptr);
    const JsonNode& N(int node) const { return doc.At(node); }
    // Takes count from the budget; false (refused) when it runs out.
    bool Spend(long long count);

    // Typed members: absent gives the default; a value of another kind is damage.
    bool Number(int object, const char* key, float fallback, float& out);
    bool Integer(int object, const char* key, int fallback, int& out);
    bool Bool(int object, const char* key, int fallback, int& out);
    bool Text(int object, const char* key, const char* fallback, const char*& out);
    bool Container(int node, JsonType type, const char* what);
    // "rrggbb" or "rrggbbaa" (alpha 1 when absent).
    bool Colour(int object, const char* key, spColor& out, bool& present);
    // A numeric array's values into a new float array (count floats), scaled.
    bool Floats(int node, const char* what, float scale, float*& out, int& count);
    // A list of names resolved by find into a new array.
    template <typename T, typename Find>
    bool Names(int node, const char* what, T**& out, int& count, Find find);

    bool ReadSkeleton(int root);
    bool ReadBones(int root);
    bool ReadSlots(int root);
    bool ReadIkConstraints(int root);
    bool ReadTransformConstraints(int root);
    bool ReadPathConstraints(int root);
    bool ReadEvents(int root);
    bool ReadSkins(int root);
    bool ReadSkin(const char* name, int skinNode, int attachments);
    bool ReadAttachment(spSkin* skin, int slotIndex, int node);
    bool ReadVertices(spVertexAttachment* attachment, int object, int vertexCount);
    bool ResolveLinks();
    bool CheckUpdateOrder();

    bool ReadAnimations(int root);
    bool ReadAnimation(const char* name, int node);
    // A timeline of the keys array's length added to the animation; null
    // (refused) when keys is not an array or the budget or memory runs out.
    spTimeline* NewTimeline(spAnimation* animation, int keys, const char* what, spTimelineType type, int index, int deformLength);
    // A key's curve into the timeline (scales[c]: the value unit of channel c).
    bool ReadCurve(spTimeline* timeline, int key, int k, bool olderForm, const float* scales);
    bool ReadBoneTimeline(spAnimation* animation, int keys, const char* kind, int boneIndex);
    bool ReadSlotTimeline(spAnimation* animation, int keys, const char* kind, int slotIndex);
    bool ReadIkTimeline(spAnimation* animation, int keys, int index);
    bool ReadTransformTimeline(spAnimation* animation, int keys, int index);
    bool ReadPathTimelines(spAnimation* animation, int node, int index);
    bool ReadDeformTimelines(spAnimation* animation, int node, bool olderForm);
    bool ReadDeformTimeline(spAnimation* animation, int keys, spVertexAttachment* attachment, int slotIndex);
    bool ReadDrawOrderTimeline(spAnimation* animation, int keys);
    bool ReadEventTimeline(spAnimation* animation, int keys);
    // Time of key k (in time order) into frames[k * entries]; the animation's duration follows.
    bool KeyTime(spAnimation* animation, spTimeline* timeline, int key, int k, float& lastTime);
};

template <typename T, typename Find>
bool SkeletonReader::Names(int node, const char* what, T**& out, int& count, Find find)
{
    if (!Container(node, JSON_ARRAY, what)) return false;
    out = SP_NEW_ARRAY(T*, N(node).count + 1);
    if (!out) return Fail("Out of memory");
    for (int child = N(node).first; child >= 0; child = N(child).next) {
        T* item = N(child).type == JSON_STRING ? find(N(child).text) : nullptr;
        if (!item) return Fail("Name not found in ", what);
        out[count++] = item;
    }
    return true;
}

} // namespace skeleton_json

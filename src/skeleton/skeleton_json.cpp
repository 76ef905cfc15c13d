#include "skeleton/skeleton_json.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "skeleton/animation.h"
#include "skeleton/atlas.h"
#include "skeleton/json_text.h"
#include "skeleton/kit_internal.h"

namespace {

// One read: the tree, the data being built, and the first refusal.
struct SkeletonReader {
    spSkeletonJson* json = nullptr;
    JsonText doc;
    spSkeletonData* data = nullptr;
    char error[192] = "";

    bool Fail(const char* why, const char* name = nullptr)
    {
        if (!error[0]) std::snprintf(error, sizeof error, "%s%s", why, name ? name : "");
        return false;
    }

    const JsonNode& N(int node) const { return doc.At(node); }

    // Typed members: absent gives the default; a value of another kind is damage.
    bool Number(int object, const char* key, float fallback, float& out)
    {
        const int node = doc.Member(object, key);
        if (node < 0) {
            out = fallback;
            return true;
        }
        if (N(node).type != JSON_NUMBER) return Fail("Number expected: ", key);
        const double value = N(node).number;
        if (std::fabs(value) > 3.0e38) return Fail("Number out of range: ", key);
        out = static_cast<float>(value);
        return true;
    }

    bool Integer(int object, const char* key, int fallback, int& out)
    {
        float value = 0;
        if (!Number(object, key, static_cast<float>(fallback), value)) return false;
        if (value < -2.0e9f || value > 2.0e9f) return Fail("Integer out of range: ", key);
        out = static_cast<int>(value);
        return true;
    }

    // Null when absent (fallback), else the text.
    bool Text(int object, const char* key, const char* fallback, const char*& out)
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

    bool Container(int node, JsonType type, const char* what)
    {
        if (N(node).type != type) return Fail(type == JSON_OBJECT ? "Object expected: " : "Array expected: ", what);
        return true;
    }

    bool Colour(int object, const char* key, spColor& out, bool& present)
    {
        const char* text = nullptr;
        if (!Text(object, key, nullptr, text)) return false;
        present = text != nullptr;
        if (!text) return true;
        const size_t length = std::strlen(text);
        if (length != 6 && length != 8) return Fail("Bad colour: ", key);
        float channels[4] = {1, 1, 1, 1};
        for (size_t i = 0; i < length; i += 2) {
            int value = 0;
            for (size_t j = i; j < i + 2; ++j) {
                const char c = text[j];
                const int digit = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1));
                if (digit < 0) return Fail("Bad colour: ", key);
                value = value * 16 + digit;
            }
            channels[i / 2] = static_cast<float>(value) / 255.0f;
        }
        out = {channels[0], channels[1], channels[2], channels[3]};
        return true;
    }

    // A numeric array's values into a new float array (count floats).
    bool Floats(int node, const char* what, float scale, float*& out, int& count)
    {
        if (!Container(node, JSON_ARRAY, what)) return false;
        count = N(node).count;
        out = SP_NEW_ARRAY(float, count + 1);
        if (!out) return Fail("Out of memory");
        int i = 0;
        for (int child = N(node).first; child >= 0; child = N(child).next, ++i) {
            if (N(child).type != JSON_NUMBER || std::fabs(N(child).number) > 3.0e38) return Fail("Bad number in ", what);
            out[i] = static_cast<float>(N(child).number) * scale;
        }
        return true;
    }

    template <typename T>
    T** NewList(int count)
    {
        T** list = SP_NEW_ARRAY(T*, count + 1);
        if (!list) Fail("Out of memory");
        return list;
    }

    bool ReadSkeleton(int root);
    bool ReadBones(int root);
    bool ReadSlots(int root);
    bool ReadEvents(int root);
    bool ReadSkins(int root);
    bool ReadSkin(const char* name, int attachments, int bones);
    bool ReadAttachment(spSkin* skin, int slotIndex, int node);
    bool ReadVertices(spVertexAttachment* attachment, int object, int vertexCount, bool& weighted);
    bool ReadAnimations(int root);
    bool ReadAnimation(const char* name, int node);
    bool ReadKeys(spAnimation* animation, int keys, spTimelineType type, int index, const char* what);
    bool ReadEventKeys(spAnimation* animation, int keys);
    bool AddTimeline(spAnimation* animation, spTimeline* timeline);
};

bool SkeletonReader::ReadSkeleton(int root)
{
    data->version = spKit_copyText("");
    data->hash = spKit_copyText("");
    const int skeleton = doc.Member(root, "skeleton");
    if (skeleton < 0) return data->version && data->hash ? true : Fail("Out of memory");
    if (!Container(skeleton, JSON_OBJECT, "skeleton")) return false;
    const char* version = nullptr;
    const char* hash = nullptr;
    if (!Text(skeleton, "spine", "", version) || !Text(skeleton, "hash", "", hash)) return false;
    SP_FREE(data->version);
    SP_FREE(data->hash);
    data->version = spKit_copyText(version);
    data->hash = spKit_copyText(hash);
    if (!data->version || !data->hash) return Fail("Out of memory");
    return Number(skeleton, "x", 0, data->x) && Number(skeleton, "y", 0, data->y) && Number(skeleton, "width", 0, data->width) && Number(skeleton, "height", 0, data->height);
}

bool SkeletonReader::ReadBones(int root)
{
    const int bones = doc.Member(root, "bones");
    if (bones < 0) return true;
    if (!Container(bones, JSON_ARRAY, "bones")) return false;
    if (!(data->bones = NewList<spBoneData>(N(bones).count))) return false;
    const float scale = json->scale;
    for (int node = N(bones).first; node >= 0; node = N(node).next) {
        if (!Container(node, JSON_OBJECT, "bone")) return false;
        const char* name = nullptr;
        const char* parentName = nullptr;
        if (!Text(node, "name", nullptr, name) || !Text(node, "parent", nullptr, parentName)) return false;
        if (!name) return Fail("Bone without name");
        spBoneData* parent = nullptr;
        if (parentName && !(parent = spSkeletonData_findBone(data, parentName))) return Fail("Parent bone not found: ", parentName);
        if (!parent && data->bonesCount > 0) return Fail("Second root bone: ", name);
        spBoneData* bone = SP_NEW(spBoneData);
        if (!bone) return Fail("Out of memory");
        data->bones[data->bonesCount] = bone;
        bone->index = data->bonesCount++;
        bone->parent = parent;
        if (!(bone->name = spKit_copyText(name))) return Fail("Out of memory");
        bool hasColour = false;
        if (!Number(node, "length", 0, bone->length) || !Number(node, "x", 0, bone->x) || !Number(node, "y", 0, bone->y) || !Number(node, "rotation", 0, bone->rotation) || !Number(node, "scaleX", 1, bone->scaleX) || !Number(node, "scaleY", 1, bone->scaleY) || !Colour(node, "color", bone->color, hasColour))
            return false;
        if (!hasColour) bone->color = {0.61f, 0.61f, 0.61f, 1};
        bone->length *= scale;
        bone->x *= scale;
        bone->y *= scale;
    }
    return true;
}

bool SkeletonReader::ReadSlots(int root)
{
    const int slots = doc.Member(root, "slots");
    if (slots < 0) return true;
    if (!Container(slots, JSON_ARRAY, "slots")) return false;
    if (!(data->slots = NewList<spSlotData>(N(slots).count))) return false;
    for (int node = N(slots).first; node >= 0; node = N(node).next) {
        if (!Container(node, JSON_OBJECT, "slot")) return false;
        const char* name = nullptr;
        const char* boneName = nullptr;
        const char* attachment = nullptr;
        const char* blend = nullptr;
        if (!Text(node, "name", nullptr, name) || !Text(node, "bone", nullptr, boneName) || !Text(node, "attachment", nullptr, attachment) || !Text(node, "blend", "normal", blend)) return false;
        if (!name) return Fail("Slot without name");
        spBoneData* bone = boneName ? spSkeletonData_findBone(data, boneName) : nullptr;
        if (!bone) return Fail("Slot bone not found: ", boneName ? boneName : name);
        spSlotData* slot = SP_NEW(spSlotData);
        if (!slot) return Fail("Out of memory");
        data->slots[data->slotsCount] = slot;
        slot->index = data->slotsCount++;
        slot->boneData = bone;
        if (!(slot->name = spKit_copyText(name))) return Fail("Out of memory");
        if (attachment && !(slot->attachmentName = spKit_copyText(attachment))) return Fail("Out of memory");
        bool present = false;
        if (!Colour(node, "color", slot->color, present)) return false;
        if (!present) slot->color = {1, 1, 1, 1};
        spColor dark = {0, 0, 0, 1};
        if (!Colour(node, "dark", dark, present)) return false;
        if (present) {
            if (!(slot->darkColor = SP_NEW(spColor))) return Fail("Out of memory");
            *slot->darkColor = dark;
        }
        if (std::strcmp(blend, "normal") == 0) slot->blendMode = SP_BLEND_MODE_NORMAL;
        else if (std::strcmp(blend, "additive") == 0) slot->blendMode = SP_BLEND_MODE_ADDITIVE;
        else if (std::strcmp(blend, "multiply") == 0) slot->blendMode = SP_BLEND_MODE_MULTIPLY;
        else if (std::strcmp(blend, "screen") == 0) slot->blendMode = SP_BLEND_MODE_SCREEN;
        else return Fail("Unknown blend mode: ", blend);
    }
    return true;
}

bool SkeletonReader::ReadEvents(int root)
{
    const int events = doc.Member(root, "events");
    if (events < 0) return true;
    if (!Container(events, JSON_OBJECT, "events")) return false;
    if (!(data->events = NewList<spEventData>(N(events).count))) return false;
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

bool SkeletonReader::ReadSkins(int root)
{
    const int skins = doc.Member(root, "skins");
    if (skins < 0) return true;
    if (N(skins).type != JSON_ARRAY && N(skins).type != JSON_OBJECT) return Fail("Array expected: ", "skins");
    if (!(data->skins = NewList<spSkin>(N(skins).count))) return false;
    for (int node = N(skins).first; node >= 0; node = N(node).next) {
        if (!Container(node, JSON_OBJECT, "skin")) return false;
        if (N(skins).type == JSON_OBJECT) {
            // The older form: skin name to slots.
            if (!ReadSkin(N(node).key, node, -1)) return false;
            continue;
        }
        const char* name = nullptr;
        if (!Text(node, "name", nullptr, name)) return false;
        if (!name) return Fail("Skin without name");
        if (!ReadSkin(name, doc.Member(node, "attachments"), doc.Member(node, "bones"))) return false;
    }
    return true;
}

bool SkeletonReader::ReadSkin(const char* name, int attachments, int bones)
{
    spSkin* skin = spSkin_create(name);
    if (!skin) return Fail("Out of memory");
    data->skins[data->skinsCount++] = skin;
    if (std::strcmp(name, "default") == 0 && !data->defaultSkin) data->defaultSkin = skin;
    if (bones >= 0) {
        if (!Container(bones, JSON_ARRAY, "skin bones")) return false;
        if (!(skin->bones = NewList<spBoneData>(N(bones).count))) return false;
        for (int node = N(bones).first; node >= 0; node = N(node).next) {
            spBoneData* bone = N(node).type == JSON_STRING ? spSkeletonData_findBone(data, N(node).text) : nullptr;
            if (!bone) return Fail("Skin bone not found in skin ", name);
            skin->bones[skin->bonesCount++] = bone;
        }
    }
    if (attachments < 0) return true;
    if (!Container(attachments, JSON_OBJECT, "skin attachments")) return false;
    for (int slotNode = N(attachments).first; slotNode >= 0; slotNode = N(slotNode).next) {
        const int slotIndex = spSkeletonData_findSlotIndex(data, N(slotNode).key);
        if (slotIndex < 0) return Fail("Skin slot not found: ", N(slotNode).key);
        if (!Container(slotNode, JSON_OBJECT, N(slotNode).key)) return false;
        for (int node = N(slotNode).first; node >= 0; node = N(node).next)
            if (!ReadAttachment(skin, slotIndex, node)) return false;
    }
    return true;
}

// Unweighted vertices: exactly vertexCount pairs. Weighted ones (longer
// lists with bone indices and weights) are not read: weighted is set.
bool SkeletonReader::ReadVertices(spVertexAttachment* attachment, int object, int vertexCount, bool& weighted)
{
    const int vertices = doc.Member(object, "vertices");
    if (vertices < 0) return Fail("Attachment without vertices: ", attachment->super.name);
    if (!Container(vertices, JSON_ARRAY, "vertices")) return false;
    if (vertexCount < 0 || vertexCount > 65535) return Fail("Bad vertex count: ", attachment->super.name);
    weighted = N(vertices).count != vertexCount * 2;
    if (weighted) return true;
    if (!Floats(vertices, "vertices", json->scale, attachment->vertices, attachment->verticesCount)) return false;
    attachment->worldVerticesLength = attachment->verticesCount;
    return true;
}

bool SkeletonReader::ReadAttachment(spSkin* skin, int slotIndex, int node)
{
    const char* key = N(node).key;
    if (!Container(node, JSON_OBJECT, key)) return false;
    const char* name = nullptr;
    const char* path = nullptr;
    const char* typeName = nullptr;
    if (!Text(node, "name", key, name) || !Text(node, "path", name, path) || !Text(node, "type", "region", typeName)) return false;
    spAttachmentType type;
    if (std::strcmp(typeName, "region") == 0) type = SP_ATTACHMENT_REGION;
    else if (std::strcmp(typeName, "mesh") == 0) type = SP_ATTACHMENT_MESH;
    else if (std::strcmp(typeName, "boundingbox") == 0) type = SP_ATTACHMENT_BOUNDING_BOX;
    else if (std::strcmp(typeName, "clipping") == 0) type = SP_ATTACHMENT_CLIPPING;
    else if (std::strcmp(typeName, "linkedmesh") == 0 || std::strcmp(typeName, "path") == 0 || std::strcmp(typeName, "point") == 0) return true;
    else return Fail("Unknown attachment type: ", typeName);
    spAttachment* attachment = spAttachmentLoader_createAttachment(json->attachmentLoader, skin, type, name, path);
    if (!attachment) {
        const spAttachmentLoader* loader = json->attachmentLoader;
        return loader && loader->error1 ? Fail(loader->error1, loader->error2) : Fail("Attachment not made: ", name);
    }
    // The skin holds it from here, so every refusal below frees it with the skin.
    spSkin_setAttachment(skin, slotIndex, key, attachment);
    if (attachment->refCount == 0) {
        spAttachment_dispose(attachment);
        return Fail("Out of memory");
    }
    const float scale = json->scale;
    bool present = false;
    bool weighted = false;
    switch (type) {
    case SP_ATTACHMENT_REGION: {
        auto* region = reinterpret_cast<spRegionAttachment*>(attachment);
        if (!Number(node, "x", 0, region->x) || !Number(node, "y", 0, region->y) || !Number(node, "scaleX", 1, region->scaleX) || !Number(node, "scaleY", 1, region->scaleY) || !Number(node, "rotation", 0, region->rotation) || !Number(node, "width", 32, region->width) || !Number(node, "height", 32, region->height) || !Colour(node, "color", region->color, present))
            return false;
        region->x *= scale;
        region->y *= scale;
        region->width *= scale;
        region->height *= scale;
        spRegionAttachment_updateOffset(region);
        return true;
    }
    case SP_ATTACHMENT_MESH: {
        auto* mesh = reinterpret_cast<spMeshAttachment*>(attachment);
        const int uvs = doc.Member(node, "uvs");
        const int triangles = doc.Member(node, "triangles");
        if (uvs < 0 || triangles < 0) return Fail("Mesh without uvs or triangles: ", name);
        int uvCount = 0;
        if (!Floats(uvs, "uvs", 1, mesh->regionUVs, uvCount)) return false;
        if (uvCount % 2 || !ReadVertices(&mesh->super, node, uvCount / 2, weighted)) return uvCount % 2 ? Fail("Odd uv count: ", name) : false;
        if (weighted) {
            // Not drawable here: the slot shows nothing for it.
            mesh->super.worldVerticesLength = 0;
            return true;
        }
        if (!Container(triangles, JSON_ARRAY, "triangles")) return false;
        if (N(triangles).count % 3) return Fail("Triangle list not in threes: ", name);
        mesh->triangles = SP_NEW_ARRAY(unsigned short, N(triangles).count + 1);
        mesh->uvs = SP_NEW_ARRAY(float, uvCount + 1);
        if (!mesh->triangles || !mesh->uvs) return Fail("Out of memory");
        for (int t = N(triangles).first; t >= 0; t = N(t).next) {
            const double index = N(t).number;
            if (N(t).type != JSON_NUMBER || !(index >= 0 && index < uvCount / 2) || index != std::floor(index)) return Fail("Bad triangle index in ", name);
            mesh->triangles[mesh->trianglesCount++] = static_cast<unsigned short>(index);
        }
        int hull = 0;
        if (!Integer(node, "hull", 0, hull) || !Number(node, "width", 0, mesh->width) || !Number(node, "height", 0, mesh->height) || !Colour(node, "color", mesh->color, present)) return false;
        mesh->hullLength = hull * 2;
        mesh->width *= scale;
        mesh->height *= scale;
        spMeshAttachment_updateUVs(mesh);
        return true;
    }
    case SP_ATTACHMENT_BOUNDING_BOX:
    case SP_ATTACHMENT_CLIPPING: {
        auto* vertices = reinterpret_cast<spVertexAttachment*>(attachment);
        int vertexCount = 0;
        if (!Integer(node, "vertexCount", 0, vertexCount) || !ReadVertices(vertices, node, vertexCount, weighted)) return false;
        if (type == SP_ATTACHMENT_CLIPPING) {
            const char* end = nullptr;
            if (!Text(node, "end", nullptr, end)) return false;
            reinterpret_cast<spClippingAttachment*>(attachment)->endSlot = end ? spSkeletonData_findSlot(data, end) : nullptr;
        }
        return true;
    }
    default:
        return true;
    }
}

bool SkeletonReader::AddTimeline(spAnimation* animation, spTimeline* timeline)
{
    void* grown = spKit_reallocate(animation->timelines, sizeof(spTimeline*) * static_cast<size_t>(animation->timelinesCount + 1), __FILE__, __LINE__);
    if (!grown) {
        spTimeline_dispose(timeline);
        return Fail("Out of memory");
    }
    animation->timelines = static_cast<spTimeline**>(grown);
    animation->timelines[animation->timelinesCount++] = timeline;
    return true;
}

// Keys of a bone or slot timeline, in time order.
bool SkeletonReader::ReadKeys(spAnimation* animation, int keys, spTimelineType type, int index, const char* what)
{
    if (!Container(keys, JSON_ARRAY, what)) return false;
    spTimeline* timeline = spTimeline_create(type, N(keys).count, index);
    if (!timeline) return Fail("Out of memory");
    if (!AddTimeline(animation, timeline)) return false;
    const float scale = json->scale;
    float lastTime = 0;
    int k = 0;
    for (int key = N(keys).first; key >= 0; key = N(key).next, ++k) {
        if (!Container(key, JSON_OBJECT, what)) return false;
        float* frame = timeline->frames + k * timeline->frameEntries;
        if (!Number(key, "time", 0, frame[0])) return false;
        if (frame[0] < lastTime || frame[0] < 0) return Fail("Keys out of time order in ", animation->name);
        lastTime = frame[0];
        const int curve = doc.Member(key, "curve");
        timeline->curves[k] = curve >= 0 && N(curve).type == JSON_STRING && std::strcmp(N(curve).text, "stepped") == 0 ? SP_CURVE_STEPPED : SP_CURVE_LINEAR;
        bool present = false;
        spColor colour = {1, 1, 1, 1};
        const char* attachment = nullptr;
        switch (type) {
        case SP_TIMELINE_ROTATE:
            // The current form names the angle "value", the older "angle".
            if (!Number(key, "angle", 0, frame[1]) || !Number(key, "value", frame[1], frame[1])) return false;
            break;
        case SP_TIMELINE_TRANSLATE:
            if (!Number(key, "x", 0, frame[1]) || !Number(key, "y", 0, frame[2])) return false;
            frame[1] *= scale;
            frame[2] *= scale;
            break;
        case SP_TIMELINE_SCALE:
            if (!Number(key, "x", 1, frame[1]) || !Number(key, "y", 1, frame[2])) return false;
            break;
        case SP_TIMELINE_RGBA:
            if (!Colour(key, "color", colour, present)) return false;
            frame[1] = colour.r;
            frame[2] = colour.g;
            frame[3] = colour.b;
            frame[4] = colour.a;
            break;
        case SP_TIMELINE_ATTACHMENT:
            if (!Text(key, "name", nullptr, attachment)) return false;
            if (attachment && !(reinterpret_cast<spAttachmentTimeline*>(timeline)->attachmentNames[k] = spKit_copyText(attachment))) return Fail("Out of memory");
            break;
        default:
            break;
        }
    }
    if (lastTime > animation->duration) animation->duration = lastTime;
    return true;
}

bool SkeletonReader::ReadEventKeys(spAnimation* animation, int keys)
{
    if (!Container(keys, JSON_ARRAY, "events")) return false;
    spTimeline* timeline = spTimeline_create(SP_TIMELINE_EVENT, N(keys).count, -1);
    if (!timeline) return Fail("Out of memory");
    if (!AddTimeline(animation, timeline)) return false;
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
        events->events[k] = event;
        event->data = eventData;
        const char* text = nullptr;
        if (!Number(key, "time", 0, event->time) || !Integer(key, "int", eventData->intValue, event->intValue) || !Number(key, "float", eventData->floatValue, event->floatValue) || !Text(key, "string", nullptr, text) || !Number(key, "volume", eventData->volume, event->volume) || !Number(key, "balance", eventData->balance, event->balance))
            return false;
        if (text && !(event->stringValue = spKit_copyText(text))) return Fail("Out of memory");
        if (event->time < lastTime || event->time < 0) return Fail("Keys out of time order in ", animation->name);
        lastTime = timeline->frames[k] = event->time;
        timeline->curves[k] = SP_CURVE_STEPPED;
    }
    if (lastTime > animation->duration) animation->duration = lastTime;
    return true;
}

bool SkeletonReader::ReadAnimation(const char* name, int node)
{
    if (!Container(node, JSON_OBJECT, name)) return false;
    spAnimation* animation = SP_NEW(spAnimation);
    if (!animation) return Fail("Out of memory");
    data->animations[data->animationsCount++] = animation;
    if (!(animation->name = spKit_copyText(name))) return Fail("Out of memory");
    const int bones = doc.Member(node, "bones");
    if (bones >= 0) {
        if (!Container(bones, JSON_OBJECT, "animation bones")) return false;
        for (int bone = N(bones).first; bone >= 0; bone = N(bone).next) {
            const int index = spSkeletonData_findBoneIndex(data, N(bone).key);
            if (index < 0) return Fail("Animation bone not found: ", N(bone).key);
            if (!Container(bone, JSON_OBJECT, N(bone).key)) return false;
            for (int timeline = N(bone).first; timeline >= 0; timeline = N(timeline).next) {
                const char* kind = N(timeline).key;
                const spTimelineType type = std::strcmp(kind, "rotate") == 0 ? SP_TIMELINE_ROTATE : std::strcmp(kind, "translate") == 0 ? SP_TIMELINE_TRANSLATE : std::strcmp(kind, "scale") == 0 ? SP_TIMELINE_SCALE : SP_TIMELINE_EVENT;
                // Shear and the one-axis forms are read past.
                if (type != SP_TIMELINE_EVENT && !ReadKeys(animation, timeline, type, index, kind)) return false;
            }
        }
    }
    const int slots = doc.Member(node, "slots");
    if (slots >= 0) {
        if (!Container(slots, JSON_OBJECT, "animation slots")) return false;
        for (int slot = N(slots).first; slot >= 0; slot = N(slot).next) {
            const int index = spSkeletonData_findSlotIndex(data, N(slot).key);
            if (index < 0) return Fail("Animation slot not found: ", N(slot).key);
            if (!Container(slot, JSON_OBJECT, N(slot).key)) return false;
            for (int timeline = N(slot).first; timeline >= 0; timeline = N(timeline).next) {
                const char* kind = N(timeline).key;
                if (std::strcmp(kind, "attachment") == 0) {
                    if (!ReadKeys(animation, timeline, SP_TIMELINE_ATTACHMENT, index, kind)) return false;
                } else if (std::strcmp(kind, "color") == 0 || std::strcmp(kind, "rgba") == 0) {
                    if (!ReadKeys(animation, timeline, SP_TIMELINE_RGBA, index, kind)) return false;
                }
            }
        }
    }
    const int events = doc.Member(node, "events");
    if (events >= 0 && !ReadEventKeys(animation, events)) return false;
    return true;
}

bool SkeletonReader::ReadAnimations(int root)
{
    const int animations = doc.Member(root, "animations");
    if (animations < 0) return true;
    if (!Container(animations, JSON_OBJECT, "animations")) return false;
    if (!(data->animations = NewList<spAnimation>(N(animations).count))) return false;
    for (int node = N(animations).first; node >= 0; node = N(node).next)
        if (!ReadAnimation(N(node).key, node)) return false;
    return true;
}

} // namespace

spSkeletonJson* spSkeletonJson_createWithLoader(spAttachmentLoader* attachmentLoader)
{
    spSkeletonJson* self = SP_NEW(spSkeletonJson);
    if (!self) return nullptr;
    self->scale = 1;
    self->attachmentLoader = attachmentLoader;
    return self;
}

spSkeletonJson* spSkeletonJson_create(spAtlas* atlas)
{
    spAtlasAttachmentLoader* loader = spAtlasAttachmentLoader_create(atlas);
    if (!loader) return nullptr;
    spSkeletonJson* self = spSkeletonJson_createWithLoader(&loader->super);
    if (!self) {
        spAttachmentLoader_dispose(&loader->super);
        return nullptr;
    }
    self->ownsLoader = 1;
    return self;
}

void spSkeletonJson_dispose(spSkeletonJson* self)
{
    if (!self) return;
    if (self->ownsLoader) spAttachmentLoader_dispose(self->attachmentLoader);
    SP_FREE(self->error);
    SP_FREE(self);
}

spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* self, const char* json)
{
    return spSkeletonJson_readSkeletonDataLength(self, json, json ? static_cast<int>(std::strlen(json)) : 0);
}

spSkeletonData* spSkeletonJson_readSkeletonDataLength(spSkeletonJson* self, const char* json, int length)
{
    if (!self) return nullptr;
    SP_FREE(self->error);
    self->error = nullptr;
    SkeletonReader reader;
    reader.json = self;
    int root = -1;
    if (!json || length < 0) reader.Fail("JSON text missing");
    else if ((root = reader.doc.Parse(json, static_cast<size_t>(length))) < 0) reader.Fail(reader.doc.error);
    else if (reader.N(root).type != JSON_OBJECT) reader.Fail("Object expected: ", "skeleton text");
    else if (!(reader.data = SP_NEW(spSkeletonData))) reader.Fail("Out of memory");
    else if (reader.ReadSkeleton(root) && reader.ReadBones(root) && reader.ReadSlots(root) && reader.ReadEvents(root) && reader.ReadSkins(root) && reader.ReadAnimations(root))
        return reader.data;
    spSkeletonData_dispose(reader.data);
    self->error = spKit_copyText(reader.error);
    spKit_setLastError(reader.error);
    return nullptr;
}

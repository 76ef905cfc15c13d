// Skeleton instances' skins, custom attachments, slot colours and bones,
// read and written through ds_maps; see skeleton_instance.h.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "builtins/ds_list.h"
#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "core/error.h"
#include "draw/skeleton_instance.h"
#include "draw/skeleton_skin.h"
#include "draw/skeleton_sprite.h"
#include "gfx/texture_page.h"
#include "platform/console.h"
#include "skeleton/skeleton_kit.h"
#include "world/instance.h"

namespace {

// Null matches nothing, not even another null.
bool SkeletonSameName(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

float SkeletonClamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

void SkeletonMapPutNumber(CDS_Map* map, const char* key, double number) { map->AddPair(key, number, nullptr); }

// The number under a text key, when the map has one.
bool SkeletonMapNumber(CDS_Map* map, const char* key, float& out)
{
    // The temporary key is released before the result is looked at, so both ways out leave nothing
    // behind.
    RValue k;
    RValue_InitString(&k, key);
    const DSMapNode* node = map->Find(&k);
    RValue_Free(&k);
    // A missing key leaves out untouched. The setters rely on this: a map holding just "angle"
    // changes just the angle.
    if (!node) return false;
    out = float(RValue_AsReal(&node->value));
    return true;
}

// The map keys of a bone's shared data.
struct SkeletonBoneField {
    // Pairs a map key with a member of spBoneData. GetBoneData and SetBoneData loop over the same
    // table, so a field added to it is both read and written.
    const char* key;
    float spBoneData::*field;
};
constexpr SkeletonBoneField kSkeletonBoneFields[] = {
    {"length", &spBoneData::length}, {"x", &spBoneData::x},           {"y", &spBoneData::y},
    {"angle", &spBoneData::rotation}, {"xscale", &spBoneData::scaleX}, {"yscale", &spBoneData::scaleY},
};

// (x, y) turned by -angle degrees about (cx, cy), and back with +angle.
void SkeletonTurn(double angle, double cx, double cy, double x, double y, double& ox, double& oy)
{
    // The usual rotation about a centre: 90 degrees about (0, 0) takes (1, 0) to (0, 1). Callers
    // pass the negated instance angle to remove the rotation and the plain angle to put it back.
    const double t = angle * M_PI / 180.0, c = std::cos(t), s = std::sin(t);
    ox = cx + c * (x - cx) - s * (y - cy);
    oy = cy + s * (x - cx) + c * (y - cy);
}

} // namespace

void CSkeletonInstance::ResetSlots()
{
    if (skeleton) spSkeleton_setSlotsToSetupPose(skeleton);
}

void CSkeletonInstance::ReleaseSkinObject()
{
    // The skeleton must let go of the skin before the reference is given up, since giving it up
    // may free the skin the skeleton points to.
    if (!skinObject) return;
    if (skeleton) spSkeleton_setSkin(skeleton, nullptr);
    skinObject->Unuse();
    skinObject = nullptr;
}

void CSkeletonInstance::SetSkin(const char* name)
{
    if (!skeleton) return;
    // A skin object is detached before the name is considered, so a named skin and a skin object
    // are not held together.
    ReleaseSkinObject();
    if (!name) {
        // A null name asks for the default skin. Without one the call ends here, with any skin
        // object already released.
        if (!skeletonData->defaultSkin) return;
        name = skeletonData->defaultSkin->name;
    }
    // Choosing the skin already shown returns before the slots are reset, so attachments set on
    // them survive.
    if (skeleton->skin && SkeletonSameName(skeleton->skin->name, name)) return;
    spSkeleton_setSkinByName(skeleton, name);
    // Slots still hold attachments from before the change; the setup pose looks them up again in
    // the new skin.
    ResetSlots();
}

void CSkeletonInstance::SetSkinObject(CSkeletonSkin* object)
{
    if (!skeleton || !object || skeleton->skin == object->skin) return;
    // Used before the old one is let go, so showing the same object again
    // never drops it from the container.
    object->Use();
    ReleaseSkinObject();
    skinObject = object;
    spSkeleton_setSkin(skeleton, object->skin);
    ResetSlots();
}

CSkeletonSkin* CSkeletonInstance::CreateSkin(const char* name, const char* const* skins, int32_t count) const
{
    if (!skeletonData) return nullptr;
    spSkin* skin = spSkin_create(name);
    if (!skin) return nullptr;
    // Skins are merged in the order given. A name that is not found is logged and skipped, so the
    // new skin can end up with no attachments at all.
    for (int32_t i = 0; i < count; ++i) {
        if (const spSkin* from = spSkeletonData_findSkin(skeletonData, skins[i]))
            spSkin_addSkin(skin, from);
        else
            g_DebugConsole.Output("Skin %s not found in skeleton\n", skins[i] ? skins[i] : "");
    }
    return new CSkeletonSkin(skin, true);
}

const char* CSkeletonInstance::GetSkinName() const
{
    // Gives an empty string rather than null when there is no skin; otherwise the text still
    // belongs to the skin and must not outlive it.
    return skeleton && skeleton->skin && skeleton->skin->name ? skeleton->skin->name : "";
}

bool CSkeletonInstance::CreateCustomAttachment(const char* name, const char* pageName, int32_t textureId,
                                               int32_t width, int32_t height, float u, float v, float u2, float v2,
                                               float x, float y, float xscale, float yscale, float rotation,
                                               const float colour[4], bool replace)
{
    if (!skeletonData || !name) return false;
    // The page serves for its size alone here; when it is missing, the atlas page gets a size of 0
    // and creation goes on.
    const TexturePage* texture = Texture_FetchPage(int16_t(textureId));
    // An index equal to the size means that the name is new. The same index serves
    // customAttachments, customAtlases and customPages, which must stay the same length and in the
    // same order.
    size_t at = customAttachments.size();
    for (size_t i = 0; i < customAttachments.size(); ++i)
        if (SkeletonSameName(customAttachments[i]->name, name)) {
            at = i;
            break;
        }
    // Refused before anything is allocated, so there is nothing to undo.
    if (at < customAttachments.size() && !replace) {
        Runtime_ReportError("Custom attachment with name '%s' already exists", name);
        return false;
    }
    // One atlas with one page and one region is made per attachment, so it can be disposed of
    // without touching the others.
    spAtlas* atlas = spAtlas_createEmpty(nullptr);
    if (!atlas) return false;
    spAtlasPage* page = spAtlasPage_create(atlas, pageName ? pageName : "");
    spAtlasRegion* region = page ? spAtlasRegion_create(atlas, page, name) : nullptr;
    if (!region) {
        // Page and region belong to the atlas, so disposing of it is enough on this failure path.
        spAtlas_dispose(atlas);
        return false;
    }
    // The page's record belongs to the texture's owner: borrowed.
    page->rendererObject = nullptr;
    page->width = texture ? texture->width : 0;
    page->height = texture ? texture->height : 0;
    region->u = u, region->v = v, region->u2 = u2, region->v2 = v2;
    // Equal packed and original sizes, with zero offsets below, tell the runtime that nothing was
    // trimmed from the region.
    region->width = region->originalWidth = width;
    region->height = region->originalHeight = height;
    region->x = region->y = region->offsetX = region->offsetY = region->index = 0;
    // The loader finds the region in the atlas by path, which is why the region was created under
    // the same name that is passed below. It is needed for this one call and goes straight after
    // it, on success and on failure.
    spAtlasAttachmentLoader* loader = spAtlasAttachmentLoader_create(atlas);
    spSkin* skin = skeletonData->skinsCount > 0 ? skeletonData->skins[0] : nullptr;
    spAttachment* made =
        loader ? spAttachmentLoader_createAttachment(&loader->super, skin, SP_ATTACHMENT_REGION, name, name) : nullptr;
    if (loader) spAttachmentLoader_dispose(&loader->super);
    if (!made) {
        spAtlas_dispose(atlas);
        return false;
    }
    // The cast is valid because a region attachment was requested, and that type starts with the
    // base attachment.
    auto* r = reinterpret_cast<spRegionAttachment*>(made);
    r->width = float(width), r->height = float(height);
    r->x = x, r->y = y, r->scaleX = xscale, r->scaleY = yscale, r->rotation = rotation;
    spColor_setFromFloats(&r->color, colour[0], colour[1], colour[2], colour[3]);
    spColor_clamp(&r->color);
    // The corner offsets are computed from the size, position, scale and rotation, so those must
    // be set before this call.
    spRegionAttachment_updateOffset(r);
    // The custom list holds one reference, as a skin would.
    made->refCount = std::max(made->refCount, 1);
    auto record = std::make_unique<SkeletonPageTexture>(SkeletonPageTexture{-1, textureId, true});
    // The atlas page borrows the record. It sits on the heap, so its address stays the same when
    // the owning pointer moves into customPages.
    page->rendererObject = record.get();
    if (at < customAttachments.size()) {
        // Slots are switched to the new attachment before the old one is freed; otherwise they
        // would be left pointing at released memory. The old atlas goes before its page record is
        // replaced, because its page points to that record.
        ReplaceAttachmentOnSlots(customAttachments[at], made);
        spAtlas_dispose(customAtlases[at]);
        customAtlases[at] = atlas;
        customPages[at] = std::move(record);
        spAttachment_dispose(customAttachments[at]);
        customAttachments[at] = made;
    } else {
        // The three lists grow together, which keeps their indices matched.
        customAttachments.push_back(made);
        customAtlases.push_back(atlas);
        customPages.push_back(std::move(record));
    }
    return true;
}

bool CSkeletonInstance::CreateAttachmentFromSprite(const char* name, const CSprite* sprite, int32_t frame, float x,
                                                   float y, float xscale, float yscale, float rotation,
                                                   uint32_t colour, float alpha, bool replace)
{
    if (!sprite) return false;
    // Unlike a null sprite, which fails silently, a sprite without usable frames is named in the
    // log.
    if (sprite->tpes.empty() || sprite->frameCount <= 0) {
        g_ReleaseConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                                sprite->name ? sprite->name : "");
        return false;
    }
    const TexturePageEntry* e = TPE_Get(sprite->GetFrameTPE(frame));
    const TexturePage* page = e ? Texture_FetchPage(e->texture) : nullptr;
    // A page without a positive size is rejected because both dimensions are divisors below.
    if (!e || !page || page->width <= 0 || page->height <= 0) return false;
    const float W = float(page->width), H = float(page->height);
    // Cropping is only warned about: the attachment is still made, with the cropped size.
    if (e->width != e->frameWidth || e->height != e->frameHeight)
        g_DebugConsole.Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n",
                              sprite->name ? sprite->name : "");
    // Red comes from the low byte: 0x0000FF gives (1, 0, 0), and the alpha is a separate argument.
    const float rgba[4] = {SkeletonClamp01(float(colour & 0xFF) / 255.0f), SkeletonClamp01(float((colour >> 8) & 0xFF) / 255.0f),
                           SkeletonClamp01(float((colour >> 16) & 0xFF) / 255.0f), SkeletonClamp01(alpha)};
    // The entry's rectangle becomes fractions of the page: an entry at x 64, 32 wide, on a page
    // 256 wide spans u from 0.25 to 0.375. The position is shifted by the entry's offsets, and the
    // atlas page takes the sprite's name.
    return CreateCustomAttachment(name, sprite->name, e->texture, e->width, e->height, e->x / W, e->y / H,
                                  (e->x + e->width) / W, (e->y + e->height) / H, x - e->xOffset, y - e->yOffset,
                                  xscale, yscale, rotation, rgba, replace);
}

bool CSkeletonInstance::DestroyCustomAttachment(const char* name)
{
    for (size_t i = 0; i < customAttachments.size(); ++i) {
        if (!SkeletonSameName(customAttachments[i]->name, name)) continue;
        // Slots are emptied first so that none keeps a pointer to the attachment freed below. The
        // atlas goes before the erase that destroys the record its page borrows.
        ReplaceAttachmentOnSlots(customAttachments[i], nullptr);
        spAtlas_dispose(customAtlases[i]);
        spAttachment_dispose(customAttachments[i]);
        customAtlases.erase(customAtlases.begin() + std::ptrdiff_t(i));
        customPages.erase(customPages.begin() + std::ptrdiff_t(i));
        customAttachments.erase(customAttachments.begin() + std::ptrdiff_t(i));
        // Returning at once is enough, since creation does not store the same name twice, and the
        // loop must not continue over the shortened lists.
        return true;
    }
    return false;
}

void CSkeletonInstance::ReplaceAttachmentOnSlots(spAttachment* from, spAttachment* to)
{
    if (!skeleton) return;
    // Slots are matched by pointer, not by name, so a skin's attachment with the same name stays
    // in place. A null replacement empties the slot.
    for (int i = 0; i < skeleton->slotsCount; ++i)
        if (skeleton->slots[i]->attachment == from) spSlot_setAttachment(skeleton->slots[i], to);
}

const char* CSkeletonInstance::HasAttachment(const char* slot, const char* name, bool customOnly) const
{
    if (!name) return nullptr;
    if (!customOnly && skeleton && skeletonData) {
        // Without a slot, or with an unknown one, the index is -1, which no skin entry uses, so
        // just the custom attachments can match.
        const int index = slot ? spSkeleton_findSlotIndex(skeleton, slot) : -1;
        for (int s = 0; s < skeletonData->skinsCount; ++s)
            if (const spAttachment* a = spSkin_getAttachment(skeletonData->skins[s], index, name)) return a->name;
    }
    // Custom attachments are tied to no slot, so here the slot argument has no influence on the
    // answer.
    for (const spAttachment* a : customAttachments)
        if (SkeletonSameName(a->name, name)) return a->name;
    return nullptr;
}

void CSkeletonInstance::SetAttachment(const char* slotName, const char* name, bool customOnly)
{
    if (!skeleton) {
        g_DebugConsole.Output("Skeleton instance invalid - attempting to set attachment \"%s\" on slot \"%s\"\n",
                              name ? name : "", slotName ? slotName : "");
        return;
    }
    if (!skeleton->skin) {
        g_DebugConsole.Output("Skeleton instance has no skin set so cannot set attachment \"%s\" on slot \"%s\"\n",
                              name ? name : "", slotName ? slotName : "");
        return;
    }
    const int index = slotName ? spSkeleton_findSlotIndex(skeleton, slotName) : -1;
    // An unknown slot is ignored without a message, unlike a missing skeleton or skin.
    if (index < 0) return;
    spSlot* slot = skeleton->slots[index];
    // A null name empties the slot.
    if (!name) return spSlot_setAttachment(slot, nullptr);
    if (!customOnly) {
        // The skin shown is searched first, then the others, then the custom list. A custom
        // attachment that shares its name with a skin's attachment for this slot is therefore
        // reached only with customOnly.
        if (spAttachment* a = spSkin_getAttachment(skeleton->skin, index, name)) return spSlot_setAttachment(slot, a);
        for (int s = 0; s < skeletonData->skinsCount; ++s) {
            if (skeletonData->skins[s] == skeleton->skin) continue;
            if (spAttachment* a = spSkin_getAttachment(skeletonData->skins[s], index, name))
                return spSlot_setAttachment(slot, a);
        }
    }
    // When no custom name matches either, the slot keeps what it had.
    for (spAttachment* a : customAttachments)
        if (SkeletonSameName(a->name, name)) return spSlot_setAttachment(slot, a);
}

const char* CSkeletonInstance::GetAttachment(const char* slotName) const
{
    const spSlot* slot = skeleton && slotName ? spSkeleton_findSlot(skeleton, slotName) : nullptr;
    // An unknown slot and an empty slot both give an empty string, so the caller cannot tell them
    // apart.
    return slot && slot->attachment && slot->attachment->name ? slot->attachment->name : "";
}

double CSkeletonInstance::GetSlotAlpha(const char* slotName) const
{
    const spSlot* slot = skeleton && slotName ? spSkeleton_findSlot(skeleton, slotName) : nullptr;
    // An unknown slot reads as fully opaque.
    return slot ? slot->color.a : 1.0;
}

double CSkeletonInstance::GetSlotColour(const char* slotName) const
{
    const spSlot* slot = skeleton && slotName ? spSkeleton_findSlot(skeleton, slotName) : nullptr;
    // This is 0xFFFFFFFF, opaque white, for an unknown slot.
    if (!slot) return 4294967295.0;
    const uint32_t r = uint32_t(SkeletonClamp01(slot->color.r) * 255), g = uint32_t(SkeletonClamp01(slot->color.g) * 255),
                   b = uint32_t(SkeletonClamp01(slot->color.b) * 255);
    // Red goes in the low byte and the top byte is fixed at 255, so the slot's own alpha has to be
    // read through GetSlotAlpha. Red 1, green 0.5 and blue 0 give 0xFF007FFF, as 127.5 truncates
    // to 127.
    return double(0xFF000000u + b * 65536u + g * 256u + r);
}

void CSkeletonInstance::SetSlotColour(const char* slotName, uint32_t colour)
{
    spSlot* slot = skeleton && slotName ? spSkeleton_findSlot(skeleton, slotName) : nullptr;
    if (!slot) return;
    // The top byte of the colour is ignored and the slot's alpha kept.
    slot->color.r = float(colour & 0xFF) / 255.0f;
    slot->color.g = float((colour >> 8) & 0xFF) / 255.0f;
    slot->color.b = float((colour >> 16) & 0xFF) / 255.0f;
    spColor_clamp(&slot->color);
}

void CSkeletonInstance::SetSlotAlpha(const char* slotName, float alpha)
{
    spSlot* slot = skeleton && slotName ? spSkeleton_findSlot(skeleton, slotName) : nullptr;
    if (!slot) return;
    slot->color.a = alpha;
    // An alpha outside 0 to 1 is brought back to the nearer limit.
    spColor_clamp(&slot->color);
}

void CSkeletonInstance::ListSlotState(CDS_List* list) const
{
    if (!list || !skeleton) return;
    for (int i = 0; i < skeleton->slotsCount; ++i) {
        const spSlot* slot = skeleton->slots[i];
        // One new map is built per slot, and an empty slot is given the text "(none)" in place of
        // a name.
        const DSMapTriple triples[] = {
            {"name", 0, slot->data->name},
            {"bone", 0, slot->bone->data->name},
            {"attachment", 0, slot->attachment ? slot->attachment->name : "(none)"},
        };
        RValue v;
        // The list receives the map's index as an ordinary number.
        RValue_InitReal(&v, DS_MapBuild(3, triples));
        list->Add(&v);
    }
}

bool CSkeletonInstance::GetBoneData(const char* name, int32_t index) const
{
    const spBone* bone = skeleton && name ? spSkeleton_findBone(skeleton, name) : nullptr;
    // The lock spans both the lookup and the use of the map, so the map cannot be removed between
    // them by code that takes the same lock. Keep a single way out so that the lock is released.
    DsMutex_Enter();
    CDS_Map* map = DS_GetMap(index);
    if (bone && map) {
        const spBoneData* d = bone->data;
        // Old keys are cleared only once bone and map are both known, so a failed call leaves the
        // map as it was.
        map->Clear();
        for (const SkeletonBoneField& f : kSkeletonBoneFields) SkeletonMapPutNumber(map, f.key, d->*f.field);
        // A root bone gets an empty parent name here, whereas GetBoneState leaves the key out.
        map->AddPair("parent", 0, d->parent ? d->parent->name : "");
    }
    DsMutex_Leave();
    return bone && map;
}

bool CSkeletonInstance::SetBoneData(const char* name, int32_t index)
{
    const spBone* bone = skeleton && name ? spSkeleton_findBone(skeleton, name) : nullptr;
    DsMutex_Enter();
    CDS_Map* map = DS_GetMap(index);
    if (bone && map) {
        spBoneData* d = bone->data;
        // Writes go to the data shared by skeletons made from it, not to this bone's current pose,
        // which takes them up when it is next set to the setup pose. Keys missing from the map
        // keep their values, and "parent" is not read.
        for (const SkeletonBoneField& f : kSkeletonBoneFields) SkeletonMapNumber(map, f.key, d->*f.field);
    }
    DsMutex_Leave();
    return bone && map;
}

bool CSkeletonInstance::GetBoneState(const CInstance* inst, const char* name, int32_t index) const
{
    spBone* bone = skeleton && name ? spSkeleton_findBone(skeleton, name) : nullptr;
    DsMutex_Enter();
    CDS_Map* map = DS_GetMap(index);
    if (bone && map) {
        const double theta = inst ? inst->image_angle : 0;
        double wx, wy;
        // Removes the instance's rotation about the skeleton's origin, so scripts see positions as
        // if image_angle were 0. With an angle of 90 and the origin at (100, 100), a bone at (100,
        // 110) is reported at (110, 100).
        SkeletonTurn(-theta, skeleton->x, skeleton->y, bone->worldX, bone->worldY, wx, wy);
        map->Clear();
        SkeletonMapPutNumber(map, "x", bone->x);
        SkeletonMapPutNumber(map, "y", bone->y);
        SkeletonMapPutNumber(map, "angle", bone->rotation);
        SkeletonMapPutNumber(map, "xscale", bone->scaleX);
        SkeletonMapPutNumber(map, "yscale", bone->scaleY);
        SkeletonMapPutNumber(map, "worldX", wx);
        SkeletonMapPutNumber(map, "worldY", wy);
        // The world angles have the instance's angle taken off for the same reason as the
        // position.
        SkeletonMapPutNumber(map, "worldAngleX", spBone_getWorldRotationX(bone) - theta);
        SkeletonMapPutNumber(map, "worldAngleY", spBone_getWorldRotationY(bone) - theta);
        SkeletonMapPutNumber(map, "worldScaleX", spBone_getWorldScaleX(bone));
        SkeletonMapPutNumber(map, "worldScaleY", spBone_getWorldScaleY(bone));
        // The rotation as applied after constraints, which can differ from the "angle" stored
        // above.
        SkeletonMapPutNumber(map, "appliedAngle", bone->arotation);
        if (bone->parent) map->AddPair("parent", 0, bone->parent->data->name);
    }
    DsMutex_Leave();
    return bone && map;
}

bool CSkeletonInstance::SetBoneState(const CInstance* inst, const char* name, int32_t index)
{
    spBone* bone = skeleton && name ? spSkeleton_findBone(skeleton, name) : nullptr;
    DsMutex_Enter();
    CDS_Map* map = DS_GetMap(index);
    if (bone && map) {
        const double theta = inst ? inst->image_angle : 0;
        // These three go straight to the local pose; keys that are absent leave it alone.
        SkeletonMapNumber(map, "angle", bone->rotation);
        SkeletonMapNumber(map, "xscale", bone->scaleX);
        SkeletonMapNumber(map, "yscale", bone->scaleY);
        double v, w;
        // Starts from the present position in the form GetBoneState reports, so a map with just
        // one of "worldX" and "worldY" leaves the other axis where it is.
        SkeletonTurn(-theta, skeleton->x, skeleton->y, bone->worldX, bone->worldY, v, w);
        float given;
        if (SkeletonMapNumber(map, "worldX", given)) v = given;
        if (SkeletonMapNumber(map, "worldY", given)) w = given;
        double A, B;
        // Puts the instance's rotation back, giving a target comparable with the bone's own world
        // position.
        SkeletonTurn(theta, skeleton->x, skeleton->y, v, w, A, B);
        // Decides which position in the map counts. A map filled by GetBoneState carries both
        // kinds, so a world position within 0.01 of the present one is taken as unchanged, the
        // margin absorbing rounding, and the local "x" and "y" apply. Once the world position has
        // moved further, it wins and the local pair is ignored.
        if (std::fabs(A - bone->worldX) < 0.01 && std::fabs(B - bone->worldY) < 0.01) {
            SkeletonMapNumber(map, "x", bone->x);
            SkeletonMapNumber(map, "y", bone->y);
        } else {
            // A bone's x and y are measured in its parent's space, so the parent does the
            // conversion. The bone's world values stay as they are until the world transforms are
            // next computed.
            spBone_worldToLocal(bone->parent ? bone->parent : bone, float(A), float(B), &bone->x, &bone->y);
        }
    }
    DsMutex_Leave();
    return bone && map;
}

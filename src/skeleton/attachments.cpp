#include "skeleton/attachments.h"

#include <cmath>
#include <cstring>

#include "skeleton/atlas.h"
#include "skeleton/kit_internal.h"
#include "skeleton/skeleton.h"

namespace {

constexpr float kDegRad = 3.14159265358979323846f / 180.0f;

// Corners in the order bottom-left, top-left, top-right, bottom-right.
enum { BLX = 0, BLY, ULX, ULY, URX, URY, BRX, BRY };

void FreeVertexAttachment(spVertexAttachment* self)
{
    SP_FREE(self->bones);
    SP_FREE(self->vertices);
}

// The loader's vtable marks loaders the kit made over an atlas.
const int kAtlasLoaderTag = 1;

} // namespace

void spAttachment_dispose(spAttachment* self)
{
    if (!self) return;
    if (--self->refCount > 0) return;
    switch (self->type) {
    case SP_ATTACHMENT_REGION:
        SP_FREE(reinterpret_cast<spRegionAttachment*>(self)->path);
        break;
    case SP_ATTACHMENT_MESH: {
        auto* mesh = reinterpret_cast<spMeshAttachment*>(self);
        SP_FREE(mesh->path);
        SP_FREE(mesh->regionUVs);
        SP_FREE(mesh->uvs);
        SP_FREE(mesh->triangles);
        FreeVertexAttachment(&mesh->super);
        break;
    }
    case SP_ATTACHMENT_BOUNDING_BOX:
    case SP_ATTACHMENT_CLIPPING:
        FreeVertexAttachment(reinterpret_cast<spVertexAttachment*>(self));
        break;
    default:
        break;
    }
    SP_FREE(self->name);
    SP_FREE(self);
}

void spRegionAttachment_updateOffset(spRegionAttachment* self)
{
    const float originalWidth = self->regionOriginalWidth > 0 ? static_cast<float>(self->regionOriginalWidth) : self->width;
    const float originalHeight = self->regionOriginalHeight > 0 ? static_cast<float>(self->regionOriginalHeight) : self->height;
    const float regionScaleX = originalWidth != 0 ? self->width / originalWidth * self->scaleX : 0;
    const float regionScaleY = originalHeight != 0 ? self->height / originalHeight * self->scaleY : 0;
    const float regionWidth = self->regionWidth > 0 ? static_cast<float>(self->regionWidth) : originalWidth;
    const float regionHeight = self->regionHeight > 0 ? static_cast<float>(self->regionHeight) : originalHeight;
    // The trimmed rectangle inside the attachment's box, centred on (x, y).
    const float left = -self->width / 2 * self->scaleX + static_cast<float>(self->regionOffsetX) * regionScaleX;
    const float bottom = -self->height / 2 * self->scaleY + static_cast<float>(self->regionOffsetY) * regionScaleY;
    const float right = left + regionWidth * regionScaleX;
    const float top = bottom + regionHeight * regionScaleY;
    const float cosine = std::cos(self->rotation * kDegRad);
    const float sine = std::sin(self->rotation * kDegRad);
    auto corner = [&](int at, float cx, float cy) {
        self->offset[at] = cx * cosine - cy * sine + self->x;
        self->offset[at + 1] = cx * sine + cy * cosine + self->y;
    };
    corner(BLX, left, bottom);
    corner(ULX, left, top);
    corner(URX, right, top);
    corner(BRX, right, bottom);
}

void spRegionAttachment_setUVs(spRegionAttachment* self, float u, float v, float u2, float v2, int /*rotate*/)
{
    self->uvs[BLX] = u;
    self->uvs[BLY] = v2;
    self->uvs[ULX] = u;
    self->uvs[ULY] = v;
    self->uvs[URX] = u2;
    self->uvs[URY] = v;
    self->uvs[BRX] = u2;
    self->uvs[BRY] = v2;
}

void spRegionAttachment_computeWorldVertices(spRegionAttachment* self, spBone* bone, float* vertices, int offset, int stride)
{
    for (int corner = 0; corner < 4; ++corner) {
        const float ox = self->offset[corner * 2];
        const float oy = self->offset[corner * 2 + 1];
        vertices[offset] = ox * bone->a + oy * bone->b + bone->worldX;
        vertices[offset + 1] = ox * bone->c + oy * bone->d + bone->worldY;
        offset += stride;
    }
}

void spVertexAttachment_computeWorldVertices(spVertexAttachment* self, spSlot* slot, int start, int count, float* worldVertices, int offset, int stride)
{
    const spBone* bone = slot->bone;
    if (start < 0 || count < 0) return;
    const int end = start + count > self->verticesCount ? self->verticesCount : start + count;
    for (int v = start; v + 1 < end; v += 2) {
        const float vx = self->vertices[v];
        const float vy = self->vertices[v + 1];
        worldVertices[offset] = vx * bone->a + vy * bone->b + bone->worldX;
        worldVertices[offset + 1] = vx * bone->c + vy * bone->d + bone->worldY;
        offset += stride;
    }
}

void spMeshAttachment_updateUVs(spMeshAttachment* self)
{
    const int length = self->super.worldVerticesLength;
    if (!self->uvs || !self->regionUVs) return;
    float u = 0, v = 0, width = 1, height = 1;
    if (const auto* region = static_cast<const spAtlasRegion*>(self->rendererObject)) {
        u = region->u;
        v = region->v;
        width = region->u2 - region->u;
        height = region->v2 - region->v;
    }
    for (int i = 0; i + 1 < length; i += 2) {
        self->uvs[i] = u + self->regionUVs[i] * width;
        self->uvs[i + 1] = v + self->regionUVs[i + 1] * height;
    }
}

spAtlasAttachmentLoader* spAtlasAttachmentLoader_create(spAtlas* atlas)
{
    spAtlasAttachmentLoader* self = SP_NEW(spAtlasAttachmentLoader);
    if (!self) return nullptr;
    self->super.vtable = &kAtlasLoaderTag;
    self->atlas = atlas;
    return self;
}

namespace {

template <typename T>
T* NewAttachment(spAttachmentLoader* loader, spAttachmentType type, const char* name)
{
    T* made = SP_NEW(T);
    if (!made) return nullptr;
    auto* base = reinterpret_cast<spAttachment*>(made);
    base->type = type;
    base->attachmentLoader = loader;
    base->name = spKit_copyText(name);
    if (!base->name) {
        SP_FREE(made);
        return nullptr;
    }
    return made;
}

void SetLoaderError(spAttachmentLoader* self, const char* error1, const char* error2)
{
    self->error1 = error1;
    self->error2 = error2;
}

// A region or mesh over the atlas region named lookup: white, its path kept.
template <typename T>
T* NewRegionBacked(spAttachmentLoader* self, const spAtlas* atlas, spAttachmentType type, const char* name, const char* lookup)
{
    spAtlasRegion* region = spAtlas_findRegion(atlas, lookup);
    if (!region) {
        SetLoaderError(self, "Region not found: ", lookup);
        return nullptr;
    }
    T* made = NewAttachment<T>(self, type, name);
    if (!made) return nullptr;
    made->path = spKit_copyText(lookup);
    made->color = {1, 1, 1, 1};
    made->rendererObject = region;
    return made;
}

} // namespace

spAttachment* spAttachmentLoader_createAttachment(spAttachmentLoader* self, spSkin* /*skin*/, spAttachmentType type, const char* name, const char* path)
{
    if (!self || !name) return nullptr;
    SetLoaderError(self, nullptr, nullptr);
    const spAtlas* atlas = self->vtable == &kAtlasLoaderTag ? reinterpret_cast<spAtlasAttachmentLoader*>(self)->atlas : nullptr;
    const char* lookup = path ? path : name;
    switch (type) {
    case SP_ATTACHMENT_REGION: {
        auto* made = NewRegionBacked<spRegionAttachment>(self, atlas, type, name, lookup);
        if (!made) return nullptr;
        made->scaleX = made->scaleY = 1;
        const spAtlasRegion* region = static_cast<const spAtlasRegion*>(made->rendererObject);
        spRegionAttachment_setUVs(made, region->u, region->v, region->u2, region->v2, 0);
        made->regionOffsetX = region->offsetX;
        made->regionOffsetY = region->offsetY;
        made->regionWidth = region->width;
        made->regionHeight = region->height;
        made->regionOriginalWidth = region->originalWidth;
        made->regionOriginalHeight = region->originalHeight;
        return &made->super;
    }
    case SP_ATTACHMENT_MESH: {
        auto* made = NewRegionBacked<spMeshAttachment>(self, atlas, type, name, lookup);
        return made ? &made->super.super : nullptr;
    }
    case SP_ATTACHMENT_BOUNDING_BOX: {
        auto* made = NewAttachment<spBoundingBoxAttachment>(self, type, name);
        return made ? &made->super.super : nullptr;
    }
    case SP_ATTACHMENT_CLIPPING: {
        auto* made = NewAttachment<spClippingAttachment>(self, type, name);
        return made ? &made->super.super : nullptr;
    }
    default:
        SetLoaderError(self, "Attachment type not supported: ", name);
        return nullptr;
    }
}

void spAttachmentLoader_dispose(spAttachmentLoader* self)
{
    SP_FREE(self);
}

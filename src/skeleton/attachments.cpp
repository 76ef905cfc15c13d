/*
 * Creates attachments, maps their corners and vertices onto atlas pages and into world space, and
 * frees them by reference count. The loader looks up a region by path or name and returns a partly
 * filled attachment. The caller then adds sizes or geometry and calls
 * spRegionAttachment_updateOffset or spMeshAttachment_updateUVs before drawing. World positions
 * are computed from the bone matrices as they stand at the call, so bones must be updated first.
 * Linked meshes share their parent's arrays and hold a reference that keeps it alive, and
 * attachments point into the atlas, which must outlive their use.
 */
#include "skeleton/attachments.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "skeleton/atlas.h"
#include "skeleton/kit_internal.h"
#include "skeleton/skeleton.h"

namespace {

constexpr float kAttachmentDegRad = 3.14159265358979323846f / 180.0f;

// Corners in the order bottom-left, top-left, top-right, bottom-right.
enum { BLX = 0, BLY, ULX, ULY, URX, URY, BRX, BRY };

// Vertex attachments are told apart by id (deform keys name theirs); readers
// run on job workers too.
std::atomic<int> g_nextVertexId{0};

// The loader's vtable marks loaders the kit made over an atlas.
const int kAtlasLoaderTag = 1;

// The types whose memory starts with an spVertexAttachment, so that the casts hold. Linked meshes
// need no entry, as the loader stores them as SP_ATTACHMENT_MESH.
bool IsVertexType(spAttachmentType type)
{
    return type == SP_ATTACHMENT_MESH || type == SP_ATTACHMENT_BOUNDING_BOX || type == SP_ATTACHMENT_CLIPPING || type == SP_ATTACHMENT_PATH;
}

// Where (s, t) of a region's trimmed image (0 to 1 across, t downward) lies
// on the page: the image was stored turned degrees counter-clockwise in the
// rectangle u, v to u2, v2.
void RegionPagePoint(float u, float v, float u2, float v2, int degrees, float s, float t, float* pu, float* pv)
{
    // Bottom-left (0, 1) of an image stored at 90 degrees gives p = 1, q = 1, the corner (u2, v2)
    // of the page rectangle. Inputs outside 0 to 1 are not clamped and land outside the rectangle.
    float p = s, q = t;
    switch (degrees) {
    case 90: p = t, q = 1 - s; break;
    case 180: p = 1 - s, q = 1 - t; break;
    case 270: p = 1 - t, q = s; break;
    default: break;
    }
    *pu = u + p * (u2 - u);
    *pv = v + q * (v2 - v);
}

} // namespace

// Gives back one reference and frees the attachment when none is left. The loader doesn't set
// refCount, so an attachment no holder has counted goes from 0 to -1 and is freed by the first
// call.
void spAttachment_dispose(spAttachment* self)
{
    if (!self) return;
    if (--self->refCount > 0) return;
    if (IsVertexType(self->type)) {
        auto* vertices = reinterpret_cast<spVertexAttachment*>(self);
        const spMeshAttachment* parent = self->type == SP_ATTACHMENT_MESH ? reinterpret_cast<spMeshAttachment*>(self)->parentMesh : nullptr;
        // A linked mesh borrows its parent's geometry and lets the parent go.
        if (!parent) {
            SP_FREE(vertices->bones);
            SP_FREE(vertices->vertices);
        }
        if (self->type == SP_ATTACHMENT_MESH) {
            auto* mesh = reinterpret_cast<spMeshAttachment*>(self);
            SP_FREE(mesh->path);
            // Path and uvs belong to each mesh, linked or not, because linked meshes may use
            // different regions.
            SP_FREE(mesh->uvs);
            if (parent) {
                // spMeshAttachment_setParentMesh links to a mesh that has no parent itself, so
                // this goes one level deep.
                spAttachment_dispose(&mesh->parentMesh->super.super);
            } else {
                SP_FREE(mesh->regionUVs);
                SP_FREE(mesh->triangles);
                SP_FREE(mesh->edges);
            }
        } else if (self->type == SP_ATTACHMENT_PATH) {
            SP_FREE(reinterpret_cast<spPathAttachment*>(self)->lengths);
        }
    } else if (self->type == SP_ATTACHMENT_REGION) {
        SP_FREE(reinterpret_cast<spRegionAttachment*>(self)->path);
    }
    SP_FREE(self->name);
    SP_FREE(self);
}

// Works out the four corners in bone space from size, scale, rotation, position and trimming. Call
// it again after changing one of these, as spRegionAttachment_computeWorldVertices reads just the
// stored corners.
void spRegionAttachment_updateOffset(spRegionAttachment* self)
{
    // Without an original size from a region, the attachment's own size stands in, so the scale
    // below is plain scaleX.
    const float originalWidth = self->regionOriginalWidth > 0 ? static_cast<float>(self->regionOriginalWidth) : self->width;
    const float originalHeight = self->regionOriginalHeight > 0 ? static_cast<float>(self->regionOriginalHeight) : self->height;
    // Attachment units per image pixel, with the scale included. A zero size gives 0 instead of a
    // division by zero.
    const float regionScaleX = originalWidth != 0 ? self->width / originalWidth * self->scaleX : 0;
    const float regionScaleY = originalHeight != 0 ? self->height / originalHeight * self->scaleY : 0;
    const float regionWidth = self->regionWidth > 0 ? static_cast<float>(self->regionWidth) : originalWidth;
    const float regionHeight = self->regionHeight > 0 ? static_cast<float>(self->regionHeight) : originalHeight;
    // The trimmed rectangle inside the attachment's box, centred on (x, y).
    const float left = -self->width / 2 * self->scaleX + static_cast<float>(self->regionOffsetX) * regionScaleX;
    const float bottom = -self->height / 2 * self->scaleY + static_cast<float>(self->regionOffsetY) * regionScaleY;
    // Width 100, original width 50, region width 40, offset 5 and scale 1: the scale is 2, left is
    // -50 + 10 = -40 and right is -40 + 80 = 40.
    const float right = left + regionWidth * regionScaleX;
    const float top = bottom + regionHeight * regionScaleY;
    const float cosine = std::cos(self->rotation * kAttachmentDegRad);
    const float sine = std::sin(self->rotation * kAttachmentDegRad);
    // Rotates about the box's centre first and then moves by (x, y). The other order would swing
    // the attachment around the bone's origin.
    auto corner = [&](int at, float cx, float cy) {
        self->offset[at] = cx * cosine - cy * sine + self->x;
        self->offset[at + 1] = cx * sine + cy * cosine + self->y;
    };
    corner(BLX, left, bottom);
    corner(ULX, left, top);
    corner(URX, right, top);
    corner(BRX, right, bottom);
}

// Fills uvs in the same corner order as offset, so that entry i of both describes one vertex.
void spRegionAttachment_setUVs(spRegionAttachment* self, float u, float v, float u2, float v2, int degrees)
{
    // The corners of the image: bottom-left is (0, 1) with t downward.
    RegionPagePoint(u, v, u2, v2, degrees, 0, 1, &self->uvs[BLX], &self->uvs[BLY]);
    RegionPagePoint(u, v, u2, v2, degrees, 0, 0, &self->uvs[ULX], &self->uvs[ULY]);
    RegionPagePoint(u, v, u2, v2, degrees, 1, 0, &self->uvs[URX], &self->uvs[URY]);
    RegionPagePoint(u, v, u2, v2, degrees, 1, 1, &self->uvs[BRX], &self->uvs[BRY]);
}

// Writes two floats per corner and then advances by stride, which counts floats. With offset 0 and
// stride 4 it fills 0-1, 4-5, 8-9 and 12-13 and leaves the gaps alone.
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

// Weighted vertices hold x, y and weight for each influence, but a deform moves just x and y, so
// 12 floats need 8 deform values.
int spVertexAttachment_getDeformLength(const spVertexAttachment* self)
{
    return self->bonesCount ? self->verticesCount / 3 * 2 : self->verticesCount;
}

// start and count are in floats of the output, two per vertex, so start must be even. Bad
// arguments write nothing, and count is cut to what the attachment has.
void spVertexAttachment_computeWorldVertices(spVertexAttachment* self, spSlot* slot, int start, int count, float* worldVertices, int offset, int stride)
{
    if (start < 0 || count < 0 || start % 2) return;
    const int available = self->worldVerticesLength - start;
    // A start past the end makes count negative, and neither loop below then runs.
    if (count > available) count = available;
    const float* deform = nullptr;
    // The slot's deform may belong to another attachment, or to other geometry of this one. It is
    // used just when both the attachment and the length match, otherwise the setup vertices are
    // drawn.
    if (slot->deformCount > 0 && slot->attachment == &self->super && slot->deformCount == spVertexAttachment_getDeformLength(self)) deform = slot->deform;
    if (!self->bones) {
        const spBone* bone = slot->bone;
        // For unweighted vertices the deform holds complete positions that replace the setup ones.
        // In the weighted case below it holds differences to add.
        const float* vertices = deform ? deform : self->vertices;
        for (int v = start, end = start + count; v + 1 < end && v + 1 < self->verticesCount; v += 2) {
            const float vx = vertices[v], vy = vertices[v + 1];
            worldVertices[offset] = vx * bone->a + vy * bone->b + bone->worldX;
            worldVertices[offset + 1] = vx * bone->c + vy * bone->d + bone->worldY;
            offset += stride;
        }
        return;
    }
    // Weighted: walk to the first vertex asked for, then sum its influences.
    spBone* const* bones = slot->bone->skeleton->bones;
    const int bonesTotal = slot->bone->skeleton->bonesCount;
    // b walks bones, where each vertex is a count n followed by n bone indices, and f walks
    // vertices, three floats per influence. For bones {2, 0, 3, 1, 5}, skipping the first vertex
    // moves b to 3 and f to 6.
    int b = 0, f = 0;
    for (int skip = start / 2; skip > 0 && b < self->bonesCount; --skip) {
        const int n = self->bones[b];
        b += n + 1;
        f += n * 3;
    }
    for (int v = 0; v < count / 2 && b < self->bonesCount; ++v) {
        const int n = self->bones[b++];
        float wx = 0, wy = 0;
        for (int i = 0; i < n && b < self->bonesCount && f + 2 < self->verticesCount; ++i, ++b, f += 3) {
            const int index = self->bones[b];
            // An index outside the skeleton adds nothing, but the loop still advances b and f, so
            // the following influences stay paired with their floats.
            if (index < 0 || index >= bonesTotal) continue;
            const spBone* bone = bones[index];
            float vx = self->vertices[f], vy = self->vertices[f + 1];
            if (deform) {
                // f counts three floats per influence and deform two: f = 6 is the third
                // influence, whose values are at 4 and 5.
                vx += deform[f / 3 * 2];
                vy += deform[f / 3 * 2 + 1];
            }
            const float weight = self->vertices[f + 2];
            // The sum is not divided by the total weight, so a vertex's weights must add up to 1
            // to place it correctly.
            wx += (vx * bone->a + vy * bone->b + bone->worldX) * weight;
            wy += (vx * bone->c + vy * bone->d + bone->worldY) * weight;
        }
        worldVertices[offset] = wx;
        worldVertices[offset + 1] = wy;
        offset += stride;
    }
}

// Derives uvs from regionUVs for the current region. Call it once both arrays and
// worldVerticesLength are set, and again when rendererObject or its region changes.
void spMeshAttachment_updateUVs(spMeshAttachment* self)
{
    const int length = self->super.worldVerticesLength;
    if (!self->uvs || !self->regionUVs) return;
    // rendererObject must be null or an spAtlasRegion here. With null the coordinates are copied
    // unchanged, as if the image filled its page.
    const auto* region = static_cast<const spAtlasRegion*>(self->rendererObject);
    for (int i = 0; i + 1 < length; i += 2) {
        const float s = self->regionUVs[i], t = self->regionUVs[i + 1];
        if (!region) {
            self->uvs[i] = s;
            self->uvs[i + 1] = t;
            continue;
        }
        // Region uvs span the untrimmed image; the page holds the trimmed
        // part, offsetX from the left and offsetY from the bottom.
        const float originalWidth = static_cast<float>(region->originalWidth > 0 ? region->originalWidth : region->width);
        const float originalHeight = static_cast<float>(region->originalHeight > 0 ? region->originalHeight : region->height);
        const float width = static_cast<float>(region->width), height = static_cast<float>(region->height);
        // offsetY is measured from the bottom but t runs downward, so the trimmed space above is
        // needed. With original height 100, offsetY 10 and height 60, top is 30, and t = 0.5
        // becomes (50 - 30) / 60, a third of the way down.
        const float top = originalHeight - static_cast<float>(region->offsetY) - height;
        const float ts = width > 0 ? (s * originalWidth - static_cast<float>(region->offsetX)) / width : 0;
        const float tt = height > 0 ? (t * originalHeight - top) / height : 0;
        RegionPagePoint(region->u, region->v, region->u2, region->v2, region->degrees, ts, tt, &self->uvs[i], &self->uvs[i + 1]);
    }
}

// Makes self a linked mesh that uses the parent's geometry with its own region, and returns 1, or
// 0 with self unchanged. The array pointers are copied as they are now, so the parent's geometry
// must be complete and must not be replaced afterwards. self should have no geometry yet, since
// its bones, vertices and triangles pointers are overwritten without being freed.
int spMeshAttachment_setParentMesh(spMeshAttachment* self, spMeshAttachment* parentMesh)
{
    if (!self || !parentMesh || self == parentMesh) return 0;
    // Link to the parent's own parent when it has one, so the reference is held on the mesh that
    // owns the arrays.
    if (parentMesh->parentMesh) parentMesh = parentMesh->parentMesh;
    // A second link would lose the reference held on the first parent, and a parent that leads
    // back to self would make a cycle.
    if (self->parentMesh || parentMesh == self) return 0;
    spVertexAttachment& own = self->super;
    const spVertexAttachment& from = parentMesh->super;
    // Allocated before self is touched, so a failure changes nothing. The extra element keeps the
    // request above zero when the parent has no vertices.
    float* uvs = SP_NEW_ARRAY(float, from.worldVerticesLength + 1);
    if (!uvs) return 0;
    SP_FREE(self->uvs);
    self->uvs = uvs;
    // Matched by the spAttachment_dispose call on the parent when this mesh is freed.
    ++parentMesh->super.super.refCount;
    self->parentMesh = parentMesh;
    own.bonesCount = from.bonesCount;
    own.bones = from.bones;
    own.verticesCount = from.verticesCount;
    own.vertices = from.vertices;
    own.worldVerticesLength = from.worldVerticesLength;
    self->regionUVs = parentMesh->regionUVs;
    self->trianglesCount = parentMesh->trianglesCount;
    self->triangles = parentMesh->triangles;
    self->hullLength = parentMesh->hullLength;
    self->edgesCount = parentMesh->edgesCount;
    self->edges = parentMesh->edges;
    spMeshAttachment_updateUVs(self);
    return 1;
}

void spPointAttachment_computeWorldPosition(spPointAttachment* self, spBone* bone, float* x, float* y)
{
    *x = self->x * bone->a + self->y * bone->b + bone->worldX;
    *y = self->x * bone->c + self->y * bone->d + bone->worldY;
}

// Gives degrees between -180 and 180. The bone's translation is left out, since a direction
// doesn't move.
float spPointAttachment_computeWorldRotation(spPointAttachment* self, spBone* bone)
{
    // The point's direction turned by the bone's matrix.
    const float cosine = std::cos(self->rotation * kAttachmentDegRad), sine = std::sin(self->rotation * kAttachmentDegRad);
    // Using the whole matrix takes in scale, shear and mirroring: a bone with a = -1, b = 0, c =
    // 0, d = 1 turns a 30 degree point into 150 degrees.
    const float x = cosine * bone->a + sine * bone->b;
    const float y = cosine * bone->c + sine * bone->d;
    return std::atan2(y, x) / kAttachmentDegRad;
}

// The atlas is borrowed. It must outlive the loader, and also the region and mesh attachments made
// through it, which keep pointers to its regions.
spAtlasAttachmentLoader* spAtlasAttachmentLoader_create(spAtlas* atlas)
{
    spAtlasAttachmentLoader* self = SP_NEW(spAtlasAttachmentLoader);
    if (!self) return nullptr;
    // The address of the tag is the mark, not its value.
    self->super.vtable = &kAtlasLoaderTag;
    self->atlas = atlas;
    return self;
}

namespace {

// T must begin with its spAttachment part for the cast to hold. Fields not set here rely on
// SP_NEW's zeroed memory, and the name is a copy owned by the attachment.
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

template <typename T>
T* NewVertexAttachment(spAttachmentLoader* loader, spAttachmentType type, const char* name)
{
    T* made = NewAttachment<T>(loader, type, name);
    if (!made) return nullptr;
    auto* vertices = reinterpret_cast<spVertexAttachment*>(made);
    // Starts out as its own timeline attachment.
    vertices->timelineAttachment = vertices;
    // The atomic increment gives threads that load at the same time different ids, starting from
    // 1.
    vertices->id = ++g_nextVertexId;
    return made;
}

// Stores the pointers without copying, so the lookup text passed as error2 must still exist when
// the caller reads the error.
void SetLoaderError(spAttachmentLoader* self, const char* error1, const char* error2)
{
    self->error1 = error1;
    self->error2 = error2;
}

spAtlasRegion* FindRegion(spAttachmentLoader* self, const spAtlas* atlas, const char* lookup)
{
    spAtlasRegion* region = spAtlas_findRegion(atlas, lookup);
    if (!region) SetLoaderError(self, "Region not found: ", lookup);
    return region;
}

} // namespace

// Returns null on failure. error1 is set when a region is missing or the type is unsupported and
// stays null when memory runs out, which lets the caller tell these apart.
spAttachment* spAttachmentLoader_createAttachment(spAttachmentLoader* self, spSkin* /*skin*/, spAttachmentType type, const char* name, const char* path)
{
    if (!self || !name) return nullptr;
    SetLoaderError(self, nullptr, nullptr);
    // A loader without the kit's tag has no atlas here, so regions and meshes report "Region not
    // found" while the other types still work.
    const spAtlas* atlas = self->vtable == &kAtlasLoaderTag ? reinterpret_cast<spAtlasAttachmentLoader*>(self)->atlas : nullptr;
    const char* lookup = path ? path : name;
    switch (type) {
    case SP_ATTACHMENT_REGION: {
        spAtlasRegion* region = FindRegion(self, atlas, lookup);
        auto* made = region ? NewAttachment<spRegionAttachment>(self, type, name) : nullptr;
        if (!made) return nullptr;
        if (!(made->path = spKit_copyText(lookup))) {
            // The type and name are already set, so the normal dispose can free the half-built
            // attachment.
            spAttachment_dispose(&made->super);
            return nullptr;
        }
        made->color = {1, 1, 1, 1};
        made->rendererObject = region;
        // Size, position and rotation are still zero. The caller sets them and then calls
        // spRegionAttachment_updateOffset, which also needs the region sizes copied below.
        made->scaleX = made->scaleY = 1;
        spRegionAttachment_setUVs(made, region->u, region->v, region->u2, region->v2, region->degrees);
        made->regionOffsetX = region->offsetX;
        made->regionOffsetY = region->offsetY;
        made->regionWidth = region->width;
        made->regionHeight = region->height;
        made->regionOriginalWidth = region->originalWidth;
        made->regionOriginalHeight = region->originalHeight;
        return &made->super;
    }
    case SP_ATTACHMENT_MESH:
    case SP_ATTACHMENT_LINKED_MESH: {
        spAtlasRegion* region = FindRegion(self, atlas, lookup);
        // A linked mesh is stored as a plain mesh, so dispose and the vertex code treat it as one.
        // Its geometry comes later from spMeshAttachment_setParentMesh.
        auto* made = region ? NewVertexAttachment<spMeshAttachment>(self, SP_ATTACHMENT_MESH, name) : nullptr;
        if (!made) return nullptr;
        if (!(made->path = spKit_copyText(lookup))) {
            spAttachment_dispose(&made->super.super);
            return nullptr;
        }
        made->color = {1, 1, 1, 1};
        // Kept for spMeshAttachment_updateUVs, which can't run yet because the mesh has no
        // coordinates.
        made->rendererObject = region;
        return &made->super.super;
    }
    case SP_ATTACHMENT_BOUNDING_BOX: {
        auto* made = NewVertexAttachment<spBoundingBoxAttachment>(self, type, name);
        return made ? &made->super.super : nullptr;
    }
    case SP_ATTACHMENT_CLIPPING: {
        auto* made = NewVertexAttachment<spClippingAttachment>(self, type, name);
        return made ? &made->super.super : nullptr;
    }
    case SP_ATTACHMENT_PATH: {
        auto* made = NewVertexAttachment<spPathAttachment>(self, type, name);
        if (made) made->constantSpeed = 1;
        return made ? &made->super.super : nullptr;
    }
    case SP_ATTACHMENT_POINT: {
        auto* made = NewAttachment<spPointAttachment>(self, type, name);
        if (made) made->color = {1, 1, 1, 1};
        return made ? &made->super : nullptr;
    }
    default:
        SetLoaderError(self, "Attachment type not supported: ", name);
        return nullptr;
    }
}

// Frees just the loader, not its atlas or attachments. Attachments keep a pointer to their loader,
// but spAttachment_dispose doesn't follow it, so they can be freed afterwards.
void spAttachmentLoader_dispose(spAttachmentLoader* self)
{
    SP_FREE(self);
}

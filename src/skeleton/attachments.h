// Attachments (what a slot shows) and the attachment loader that makes them
// over an atlas: regions, meshes (also linked meshes, which share another
// mesh's geometry), bounding boxes, clipping polygons, paths and points.
//
// Vertex attachments (mesh, bounding box, clipping, path) hold their vertices
// either unweighted (x, y pairs in the slot's bone space) or weighted: each
// vertex is the weighted sum of positions given in the spaces of several
// bones. Weighted, `bones` holds per vertex its influence count n followed by
// n bone indices, and `vertices` holds x, y and weight per influence. A
// slot's deform (from deform keys) replaces unweighted positions and is added
// to each influence's position of weighted ones.
//
// Lifetime: an attachment is counted by the skins that hold it
// (spSkin_setAttachment raises refCount); spAttachment_dispose lowers it and
// frees the attachment when it reaches 0 or below. Slots do not count: take an
// attachment off every slot before its last holder lets it go. A linked mesh
// counts its parent mesh while it lives.
//
// Invariants:
// - An attachment lives while a skin counts it (refCount above 0); a linked
//   mesh counts its parent mesh while it lives.
// - Slots never count their attachment: whoever lets the last skin go takes the
//   attachment off every slot first.
// - A weighted vertex list holds, per vertex, its influence count and then that
//   many bone indices, with three floats (x, y, weight) per influence.
#pragma once

#include "skeleton/kit.h"

struct spAtlas;
struct spAtlasRegion;
struct spBone;
struct spSkin;
struct spSlot;
struct spSlotData;

enum spAttachmentType {
    SP_ATTACHMENT_REGION = 0,
    SP_ATTACHMENT_BOUNDING_BOX = 1,
    SP_ATTACHMENT_MESH = 2,
    SP_ATTACHMENT_LINKED_MESH = 3, // asked of a loader only: linked meshes are meshes
    SP_ATTACHMENT_PATH = 4,
    SP_ATTACHMENT_POINT = 5,
    SP_ATTACHMENT_CLIPPING = 6,
};

struct spAttachmentLoader;

struct spAttachment {
    const char* name;
    spAttachmentType type;
    spAttachmentLoader* attachmentLoader;
    int refCount;
};
void spAttachment_dispose(spAttachment* self);

struct spRegionAttachment {
    spAttachment super;
    const char* path;
    float x, y, scaleX, scaleY, rotation, width, height;
    spColor color;
    void* rendererObject; // the spAtlasRegion it shows
    int regionOffsetX, regionOffsetY;
    int regionWidth, regionHeight;
    int regionOriginalWidth, regionOriginalHeight;
    float offset[8]; // corner offsets in the bone's space (updateOffset)
    float uvs[8];    // texture coordinates of the four corners
};
// Corner offsets from x, y, scales, rotation, size and the region's trim.
void spRegionAttachment_updateOffset(spRegionAttachment* self);
// Texture coordinates of the corners from the rectangle the region covers on
// its page, turned back by the degrees it is stored turned (0, 90, 180, 270).
void spRegionAttachment_setUVs(spRegionAttachment* self, float u, float v, float u2, float v2, int degrees);
// Four world corners (bottom-left, top-left, top-right, bottom-right in the
// attachment's space) into vertices[offset ...], stride floats apart.
void spRegionAttachment_computeWorldVertices(spRegionAttachment* self, spBone* bone, float* vertices, int offset, int stride);

struct spVertexAttachment {
    spAttachment super;
    int bonesCount; // ints in bones; 0 when unweighted
    int* bones;
    int verticesCount;       // floats in vertices
    float* vertices;         // unweighted: x, y pairs; weighted: x, y, weight per influence
    int worldVerticesLength; // floats computeWorldVertices can write (2 per vertex)
    // The attachment whose deform keys move this one: itself, or for a
    // linked mesh that inherits them, its parent's.
    spVertexAttachment* timelineAttachment;
    int id; // unique while the kit runs
};
// count floats of world positions (pairs), starting at float start of the
// world vertex list, into worldVertices[offset ...], stride floats apart.
// The slot's bone places unweighted vertices, the skeleton's bones weighted
// ones; the slot's deform applies when it is this attachment's.
void spVertexAttachment_computeWorldVertices(spVertexAttachment* self, spSlot* slot, int start, int count, float* worldVertices, int offset, int stride);
// Floats a deform of this attachment has: a position per vertex unweighted,
// an offset per influence weighted.
int spVertexAttachment_getDeformLength(const spVertexAttachment* self);

struct spMeshAttachment {
    spVertexAttachment super;
    void* rendererObject; // the spAtlasRegion it shows
    const char* path;
    float* regionUVs;     // texture coordinates over the region's image, pairs
    float* uvs;           // over the page, pairs (worldVerticesLength floats)
    int trianglesCount;   // indices
    unsigned short* triangles;
    spColor color;
    int hullLength;
    int edgesCount;
    int* edges;
    float width, height;
    // A linked mesh: the mesh whose geometry (vertices, bones, region uvs,
    // triangles, hull, edges) it shares; null for a mesh of its own.
    spMeshAttachment* parentMesh;
};
// uvs from regionUVs and the region the mesh shows: its trim and its turn on
// the page taken into account.
void spMeshAttachment_updateUVs(spMeshAttachment* self);
// Makes self a linked mesh of parent (a mesh with geometry of its own, or
// another linked mesh, whose parent is then used): the geometry is shared,
// uvs are made for self's region. False when memory fails.
int spMeshAttachment_setParentMesh(spMeshAttachment* self, spMeshAttachment* parentMesh);

struct spBoundingBoxAttachment {
    spVertexAttachment super;
};

struct spClippingAttachment {
    spVertexAttachment super;
    spSlotData* endSlot; // clipping ends after this slot (null: at the end)
};

struct spPathAttachment {
    spVertexAttachment super;
    int lengthsLength;
    float* lengths; // length from the start to the end of each curve, setup pose
    int closed;
    int constantSpeed;
};

struct spPointAttachment {
    spAttachment super;
    float x, y, rotation;
    spColor color;
};
void spPointAttachment_computeWorldPosition(spPointAttachment* self, spBone* bone, float* x, float* y);
// The point's rotation in world space (degrees), as its bone turns it.
float spPointAttachment_computeWorldRotation(spPointAttachment* self, spBone* bone);

// Loaders: make attachments for the JSON reader and for the runtime's custom
// attachments. The atlas loader finds regions by path (name when none) and
// fails with error1/error2 ("Region not found: ", path) when the atlas lacks
// one (regions, meshes, linked meshes).
struct spAttachmentLoader {
    const char* error1;
    const char* error2;
    const void* vtable;
};
struct spAtlasAttachmentLoader {
    spAttachmentLoader super;
    spAtlas* atlas;
};
spAtlasAttachmentLoader* spAtlasAttachmentLoader_create(spAtlas* atlas);
// Null with error1/error2 set when the loader cannot make it. A linked mesh
// is made as a mesh (type SP_ATTACHMENT_MESH) without geometry.
spAttachment* spAttachmentLoader_createAttachment(spAttachmentLoader* self, spSkin* skin, spAttachmentType type, const char* name, const char* path);
void spAttachmentLoader_dispose(spAttachmentLoader* self);

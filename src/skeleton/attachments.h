// Attachments (what a slot shows) and the attachment loader that makes them
// over an atlas. Region, unweighted mesh, bounding-box and clipping
// attachments exist; path and point keys are read and make nothing.
//
// Lifetime: an attachment is counted by the skins that hold it
// (spSkin_setAttachment raises refCount); spAttachment_dispose lowers it and
// frees the attachment when it reaches 0 or below. Slots do not count: take an
// attachment off every slot before its last holder lets it go.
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
    SP_ATTACHMENT_LINKED_MESH = 3,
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
// Texture coordinates of the corners from the region's (rotate must be 0).
void spRegionAttachment_setUVs(spRegionAttachment* self, float u, float v, float u2, float v2, int rotate);
// Four world corners (bottom-left, top-left, top-right, bottom-right in the
// attachment's space) into vertices[offset ...], stride floats apart.
void spRegionAttachment_computeWorldVertices(spRegionAttachment* self, spBone* bone, float* vertices, int offset, int stride);

struct spVertexAttachment {
    spAttachment super;
    int bonesCount; // always 0: weighted vertices are not read
    int* bones;
    int verticesCount;       // floats in vertices
    float* vertices;         // x, y pairs in the slot's bone space
    int worldVerticesLength; // floats computeWorldVertices can write
    int id;
};
// count floats of world positions, starting at float start, into
// worldVertices[offset ...], stride floats apart. The slot's bone places them.
void spVertexAttachment_computeWorldVertices(spVertexAttachment* self, spSlot* slot, int start, int count, float* worldVertices, int offset, int stride);

struct spMeshAttachment {
    spVertexAttachment super;
    void* rendererObject; // the spAtlasRegion it shows
    const char* path;
    float* regionUVs;     // texture coordinates over the region, pairs
    float* uvs;           // over the page, pairs (worldVerticesLength floats)
    int trianglesCount;   // indices
    unsigned short* triangles;
    spColor color;
    int hullLength;
    float width, height;
};
// uvs from regionUVs and the region the mesh shows.
void spMeshAttachment_updateUVs(spMeshAttachment* self);

struct spBoundingBoxAttachment {
    spVertexAttachment super;
};

struct spClippingAttachment {
    spVertexAttachment super;
    spSlotData* endSlot; // clipping ends after this slot (null: at the end)
};

// Loaders: make attachments for the JSON reader and for the runtime's custom
// attachments. The atlas loader finds regions by path (name when none) and
// fails with error1/error2 ("Region not found: ", path) when the atlas lacks one.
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
// Null with error1/error2 set when the loader cannot make it.
spAttachment* spAttachmentLoader_createAttachment(spAttachmentLoader* self, spSkin* skin, spAttachmentType type, const char* name, const char* path);
void spAttachmentLoader_dispose(spAttachmentLoader* self);

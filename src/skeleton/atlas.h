// Texture atlases: pages (images) and regions (rectangles on a page) read
// from the atlas text, bounded by its length.
//
// Text form read: blank-line separated pages; a page is its image name line,
// then "key: values" lines ("size: w,h", "format", "filter", "repeat", "pma"
// and others are accepted); each following line without ":" starts a region,
// whose "key: values" lines give "bounds: x,y,w,h" (or "xy" and "size"),
// "offsets: ox,oy,ow,oh" (or "offset" and "orig"), "index" and "rotate";
// unknown keys are skipped.
//
// A region's width and height are its image's (trimmed) size as drawn. A
// rotated region ("rotate: true", or a number of degrees: 0, 90, 180, 270)
// was stored on the page turned that many degrees counter-clockwise, so one
// turned by 90 or 270 covers height x width pixels of the page; its texture
// coordinates u, v, u2, v2 bound that stored rectangle, and attachments turn
// their corners' coordinates back (attachments.h).
//
// Invariants:
// - A region's page is one of its atlas's pages; pages and regions live until
//   the atlas is disposed of.
// - Nothing is read past the text's length; a damaged text makes no atlas.
#pragma once

#include "skeleton/kit.h"

struct spAtlas;

struct spAtlasPage {
    const spAtlas* atlas;
    const char* name;
    int width, height;   // from the text or set by the texture hook
    void* rendererObject; // set by the texture hook; the runtime's
    spAtlasPage* next;
};

struct spAtlasRegion {
    const char* name;
    int x, y, width, height;          // bounds on the page, pixels
    float u, v, u2, v2;               // bounds over the page's size
    int offsetX, offsetY;             // trimmed whitespace left and below
    int originalWidth, originalHeight; // size before trimming
    int index;                        // -1 when none
    int rotate;                       // 1 when degrees is 90 or 270
    int degrees;                      // 0, 90, 180 or 270: turn on the page
    spAtlasPage* page;
    spAtlasRegion* next;
};

struct spAtlas {
    spAtlasPage* pages;
    spAtlasRegion* regions;
    void* rendererObject; // given to spAtlas_create, read by the texture hook
};

// The runtime's page hooks: create is called once per page, in text order,
// while spAtlas_create reads the text, with the page and the path made of the
// directory and the page name; it may set the page's rendererObject, width and
// height (region texture coordinates are derived after it). dispose is called
// for every page when its atlas is disposed of.
typedef void (*spAtlasPage_createTextureHook)(spAtlasPage* self, const char* path);
typedef void (*spAtlasPage_disposeTextureHook)(spAtlasPage* self);
void spAtlasPage_setTextureHooks(spAtlasPage_createTextureHook create, spAtlasPage_disposeTextureHook dispose);

// Reads length bytes of atlas text (no terminator needed); dir ("" or null
// for none) is put before page names. Null on damage, with spKit_getLastError.
spAtlas* spAtlas_create(const char* data, int length, const char* dir, void* rendererObject);
// Disposes of every page (through the dispose hook) and region. Null ignored.
void spAtlas_dispose(spAtlas* self);
spAtlasRegion* spAtlas_findRegion(const spAtlas* self, const char* name);

// Building an atlas by hand: an empty atlas, a page (appended to the atlas's
// page list, no hook called) and a region (appended to the region list).
spAtlas* spAtlas_createEmpty(void* rendererObject);
spAtlasPage* spAtlasPage_create(spAtlas* atlas, const char* name);
spAtlasRegion* spAtlasRegion_create(spAtlas* atlas, spAtlasPage* page, const char* name);

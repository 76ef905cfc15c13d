// What draws the room: the frame's drawing after the view cameras followed
// their targets, tiles and tilemaps, and what scripts read of tile sets.
//
// Declared here because world is the lowest area that calls it; installed
// whole by the renderer (draw: Draw_Register).
#pragma once

#include <cstdint>

#include "core/seams.h"

class CBackground;
struct CLayer;
struct CTilemapElement;

struct DrawingService {
    // The frame's drawing (GR_RenderFrame), after the views were published.
    void (*renderFrame)();
    // One tile word of a tile set at (x, y) and depth (GR_DrawTile).
    void (*drawTile)(const CBackground* set, uint32_t word, int32_t frame, float x, float y, float depth);
    // A tilemap: with a layer at its place plus the layer offset and the
    // current depth, else at (x, y) and depth (GR_DrawTilemap).
    void (*drawTilemap)(CLayer* layer, CTilemapElement* map, float x, float y, float depth);
    // The tile set's texture as scripts hold it: its page entry's handle, else
    // its texture id (-1 none).
    double (*tilesetTexture)(const CBackground* set);
    // The eight uv values of the tile set's page entry ([0, 0, 1, 1, 0, 0, 1, 1]
    // when its page cannot be fetched).
    void (*tilesetUVs)(const CBackground* set, double out[8]);
    // Draw_CurrentDepth
    float (*drawingDepth)();
    // The data file's fonts, read after its texture chunks (whole file and
    // size); false when the FONT chunk is damaged (with a load error).
    bool (*loadFonts)(const uint8_t* file, uint32_t size);
    // Frees every font of the font table (shut-down; their textures go while
    // the device is still there).
    void (*freeFonts)();
    // A line strip through n points {x, y} (a path's drawing), at the current
    // depth in the current draw colour and alpha.
    void (*lineStrip)(const float* xy, int32_t n);
    // A filled rectangle with four corner colours and the current alpha (a
    // motion grid's drawing).
    void (*rectangleColour)(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4);
    // The number of font slots (Font_GetCount; text elements' font arguments are checked against it).
    int32_t (*fontCount)();
    // The draw colour 0xBBGGRR, and setting it (the alpha stays).
    uint32_t (*drawColour)();
    void (*setDrawColour)(uint32_t colour);
    // A one-pixel line, a triangle and an ellipse over a box, in the draw
    // colour and alpha at the current depth (physics debug drawing).
    void (*line)(float x1, float y1, float x2, float y2);
    void (*triangle)(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
    void (*ellipse)(float x1, float y1, float x2, float y2, bool outline);
    // One quad of a sprite's frame (an index within its frames) placed at
    // (x, y): its page entry with the trimmed offsets and crop about the
    // sprite's origin, scaled, turned by angle (radians; not below 0.001),
    // all four corners colour 0xBBGGRR with alpha 0..1 (tagged when corner
    // tagging is on). False when the frame has no fetchable page.
    bool (*spriteFrameQuad)(int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                            uint32_t colour, float alpha);
};
HV_SERVICE_DECLARE(DrawingService);

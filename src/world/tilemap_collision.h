// Tilemap collision tests: whether a point, rectangle, ellipse, line or an
// instance placed somewhere meets a non-empty tile of a tilemap element of the
// layer builtins' target room, with mirrored, flipped and rotated tiles and,
// when asked, the tile set's collision mask (frame 0 of its collision sprite,
// which covers the whole tile set image).
//
// A test answers true or false; the caller that was given a list appends the
// tilemap reference to it on a hit (lists belong to the builtin library).
//
// Invariants:
// - A cell's tile index and the map's animation frame are bounded by the tile
//   set before the tile table is read; an index outside it is an empty tile.
// - A tile width or height of 0 (or less) meets nothing; so does a tile set
//   whose collision sprite has no masks, and, for the instance test, an
//   instance whose collision sprite has none.
// - No NaN or infinite coordinate is ever converted to an integer: a shape
//   with one meets nothing.
// - The instance test leaves the instance's position, box and dirty flag as
//   they were, hit or not.
// - A missing tile set is a script error (through the core's reporter) with
//   the test's own text; every other missing piece answers false silently.
// - Main thread only.
#pragma once

#include <cstdint>

class CInstance;

// The four corners of a tile's area in the tile set image, in the order in
// which they are shown at the cell's left-top, right-top, right-bottom and
// left-bottom corners (mirror, flip, then the rotation count of the word).
struct TileQuad {
    float x[4], y[4];
};
void Tile_SourceQuad(TileQuad* quad, int32_t imageRow, int32_t imageColumn, int32_t tileWidth, int32_t tileHeight,
                     uint32_t cellValue);

// The five tests; tilemap is the element id (the index of a tilemap reference).
bool Tilemap_PointPlace(float x, float y, int32_t tilemap);
bool Tilemap_CollisionRect(float x1, float y1, float x2, float y2, int32_t tilemap, bool precise);
bool Tilemap_CollisionEllipse(float x1, float y1, float x2, float y2, int32_t tilemap, bool precise);
bool Tilemap_CollisionLine(float x1, float y1, float x2, float y2, int32_t tilemap, bool precise);
// The instance as if at (x, y).
bool Tilemap_InstancePlace(CInstance* instance, float x, float y, int32_t tilemap, bool precise);

// ---- the one entry point of the collision, place and position builtins ----

enum TilemapShapeKind : int32_t {
    TILEMAP_SHAPE_POINT,     // (x1, y1)
    TILEMAP_SHAPE_RECTANGLE, // corners (x1, y1), (x2, y2)
    TILEMAP_SHAPE_ELLIPSE,   // the ellipse inside that rectangle
    TILEMAP_SHAPE_LINE,      // from (x1, y1) to (x2, y2)
    TILEMAP_SHAPE_INSTANCE,  // instance placed at (x1, y1)
};
struct TilemapShape {
    int32_t kind;
    float x1, y1, x2, y2;
    CInstance* instance; // TILEMAP_SHAPE_INSTANCE only
    bool precise;        // not used by the point test
};
// Whether the shape meets a non-empty tile of the tilemap element `tilemap`.
bool Tilemap_Collides(const TilemapShape& shape, int32_t tilemap);

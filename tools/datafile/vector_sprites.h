// Vector sprite data for test data: the first form (JPEG tables, items of
// shapes and bitmaps, the sprite header, frames of placed objects, masks)
// and the second form (bounds, style groups, masks), as a sprite record's
// vector block or a vector file holds them. Every stored value is 32 bits,
// little-endian; byte runs are padded to 4 bytes.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace DataFile {

// A 3 x 3 matrix, row-major; the first two rows are used.
using VectorMatrix = std::vector<float>;
VectorMatrix VectorIdentity();

struct VectorFillDesc {
    int32_t type = 1; // 1 solid, 2 gradient, 3 bitmap, else no body
    uint32_t colour = 0xFFFFFFFF;
    int32_t gradientKind = 0, entry = -1;
    VectorMatrix matrix = VectorIdentity();
    std::vector<std::pair<int32_t, uint32_t>> entries{}; // ratio, colour
    int32_t flags = 0, bitmapId = 0;
};

// Header counts are those of the arrays; outline pairs are written empty.
struct VectorSubshapeDesc {
    int32_t fill = -1, line = -1;
    std::vector<float> fillVerts{};
    std::vector<uint32_t> fillTris{};
    std::vector<float> lineVerts{};
    std::vector<uint32_t> lineTris{};
    std::vector<uint32_t> fillEdges{};
    std::vector<float> fillFringe{};
    std::vector<uint32_t> lineEdges{};
    std::vector<float> lineFringe{};
};

struct VectorGroupDesc {
    std::vector<VectorFillDesc> fills{};
    std::vector<uint32_t> lines{};
    std::vector<VectorSubshapeDesc> subshapes{};
};

struct VectorItemDesc {
    int32_t type = 1, id = 0; // 1 shape, 2 bitmap
    std::vector<VectorGroupDesc> groups{};
    int32_t imageKind = 6, width = 0, height = 0, entry = -1; // bitmaps
    std::vector<uint8_t> data{}, alpha{}, palette{};          // bitmaps before version 8
};

struct VectorObjectDesc {
    int32_t type = 1, item = 0, depth = 1, clipDepth = 0;
    int32_t multiply[4] = {256, 256, 256, 256}; // m4..m7
    int32_t add[4] = {};                        // a8..a11
    VectorMatrix matrix = VectorIdentity();
};

struct VectorSpriteDesc {
    int32_t version = 8; // 4: the plain header word (no version)
    std::vector<uint8_t> tables{};
    std::vector<VectorItemDesc> items{};
    std::vector<std::vector<VectorObjectDesc>> frames{};
    float left = 0, right = 0, top = 0, bottom = 0; // twips
    std::vector<std::vector<uint8_t>> masks{};      // run-length streams
    int32_t width = 0, height = 0;
};
std::vector<uint8_t> VectorSpriteBlob(const VectorSpriteDesc& d);

struct Vector2SpriteDesc {
    float left = 0, right = 0, top = 0, bottom = 0; // pixels
    std::vector<VectorGroupDesc> groups{};
    std::vector<std::vector<uint8_t>> masks{};
    int32_t width = 0, height = 0;
};
std::vector<uint8_t> Vector2SpriteBlob(const Vector2SpriteDesc& d);

// A square of solid colour (two triangles) from (x0, y0) to (x1, y1).
VectorSubshapeDesc VectorSquare(float x0, float y0, float x1, float y1, int32_t fill);
// A shape item of one group: that square with one solid fill of the colour.
VectorItemDesc VectorSolidShape(int32_t id, float x0, float y0, float x1, float y1, uint32_t colour);

} // namespace DataFile

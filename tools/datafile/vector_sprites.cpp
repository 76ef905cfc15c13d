/*
 * Turns vector sprite descriptions into blobs of little-endian 32-bit words, in two forms that
 * share the writers for fills, subshapes, groups and masks. All of them append to one Out buffer,
 * so the order of the calls is the layout. The version of the first form decides how long a
 * subshape header is and whether fills and bitmaps carry an entry word; the second form fixes both
 * choices. Counts are taken from the arrays themselves, while ids and indices are written as
 * given.
 */
#include "datafile/vector_sprites.h"

#include <cstring>

namespace DataFile {

namespace {

// The blob under construction. Pad aligns to the start of the whole buffer; since everything else
// is written as full words, that also aligns each byte run to its own start.
struct Out {
    std::vector<uint8_t> b;
    void U(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    }
    void I(int32_t v) { U(uint32_t(v)); }
    void F(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        U(u);
    }
    void Bytes(const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); }
    void Pad()
    {
        while (b.size() % 4) b.push_back(0);
    }
    // Always writes nine floats, so the record size does not depend on the caller's vector: with
    // six values the last three become 0, and values past the ninth are dropped.
    void Matrix(const VectorMatrix& m)
    {
        for (size_t i = 0; i < 9; ++i) F(i < m.size() ? m[i] : 0.0f);
    }
};

// The type word decides which fields follow; a type other than 1, 2 or 3 ends after that word.
// With entries set, a gradient has one more word between its kind and its matrix.
void Fill(Out& o, const VectorFillDesc& f, bool entries)
{
    o.I(f.type);
    if (f.type == 1) {
        o.U(f.colour);
    } else if (f.type == 2) {
        o.I(f.gradientKind);
        if (entries) o.I(f.entry);
        o.Matrix(f.matrix);
        o.U(uint32_t(f.entries.size()));
        for (const auto& [ratio, colour] : f.entries) o.I(ratio), o.U(colour);
    } else if (f.type == 3) {
        o.I(f.flags), o.I(f.bitmapId);
        o.Matrix(f.matrix);
    }
}

// Writes the first `header` words of the count table, then just the arrays those words cover.
// Counts are in vertices, triangles or pairs, not elements: a square's 8 vertex floats give 4 and
// its 6 indices give 2. Array sizes must be whole multiples of 2 or 3, because the division drops
// a remainder while the loops write every element.
void Subshape(Out& o, const VectorSubshapeDesc& s, int header)
{
    const uint32_t h[12] = {0,
                            uint32_t(s.fill),
                            uint32_t(s.line),
                            uint32_t(s.fillVerts.size() / 2),
                            0,
                            uint32_t(s.fillTris.size() / 3),
                            uint32_t(s.lineVerts.size() / 2),
                            uint32_t(s.lineTris.size() / 3),
                            uint32_t(s.fillEdges.size() / 2),
                            uint32_t(s.fillFringe.size() / 2),
                            uint32_t(s.lineEdges.size() / 2),
                            uint32_t(s.lineFringe.size() / 2)};
    for (int i = 0; i < header; ++i) o.U(h[i]);
    for (float v : s.fillVerts) o.F(v);
    for (uint32_t v : s.fillTris) o.U(v);
    for (float v : s.lineVerts) o.F(v);
    for (uint32_t v : s.lineTris) o.U(v);
    // An 8-word header has no counts for edges and fringes, so writing those arrays would shift
    // everything after them; the 10-word header covers the fill's pair but not the line's.
    if (header < 10) return;
    for (uint32_t v : s.fillEdges) o.U(v);
    for (float v : s.fillFringe) o.F(v);
    if (header < 12) return;
    for (uint32_t v : s.lineEdges) o.U(v);
    for (float v : s.lineFringe) o.F(v);
}

// All three counts come before the first body, then fills, lines and subshapes follow in that
// order.
void Groups(Out& o, const std::vector<VectorGroupDesc>& groups, bool entries, int header)
{
    for (const VectorGroupDesc& g : groups) {
        o.U(uint32_t(g.fills.size())), o.U(uint32_t(g.lines.size())), o.U(uint32_t(g.subshapes.size()));
        for (const VectorFillDesc& f : g.fills) Fill(o, f, entries);
        for (uint32_t c : g.lines) o.U(c);
        for (const VectorSubshapeDesc& s : g.subshapes) Subshape(o, s, header);
    }
}

// The size word holds the unpadded length and each mask is padded on its own: 5 bytes are stored
// as the size 5, the 5 bytes and 3 zeros.
void Masks(Out& o, const std::vector<std::vector<uint8_t>>& masks)
{
    for (const std::vector<uint8_t>& m : masks) {
        o.U(uint32_t(m.size()));
        o.Bytes(m);
        o.Pad();
    }
}

} // namespace

VectorMatrix VectorIdentity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

std::vector<uint8_t> VectorSpriteBlob(const VectorSpriteDesc& d)
{
    Out o;
    const int header = d.version >= 6 ? 12 : d.version >= 5 ? 10 : 8;
    const bool entries = d.version >= 8;
    // Version 4 starts with the bare table size. Other versions set the top bit of that word and
    // put the version next: 3 table bytes at version 8 give 0x80000003, then 8. The table size
    // must therefore stay below 2^31.
    if (d.version == 4) {
        o.U(uint32_t(d.tables.size()));
    } else {
        o.U(0x80000000u | uint32_t(d.tables.size()));
        o.I(d.version);
    }
    o.Bytes(d.tables);
    o.Pad();
    o.U(uint32_t(d.items.size()));
    for (const VectorItemDesc& it : d.items) {
        o.I(it.type), o.I(it.id);
        if (it.type == 1) {
            for (int i = 0; i < 4; ++i) o.U(0);
            o.U(uint32_t(it.groups.size()));
            Groups(o, it.groups, entries, header);
        } else if (it.type == 2) {
            o.I(it.imageKind), o.I(it.width), o.I(it.height);
            // From version 8 a bitmap is just its entry number; the sizes and bytes below belong
            // to earlier versions.
            if (entries) {
                o.I(it.entry);
                continue;
            }
            // The three runs are joined without gaps and padded once at the end, so the sizes are
            // the only way to split them: 5 + 2 + 0 bytes are followed by a single zero.
            o.U(uint32_t(it.data.size())), o.U(uint32_t(it.alpha.size())), o.U(uint32_t(it.palette.size()));
            o.Bytes(it.data), o.Bytes(it.alpha), o.Bytes(it.palette);
            o.Pad();
        }
    }
    o.U(0);
    o.U(uint32_t(d.frames.size()));
    o.F(d.left), o.F(d.right), o.F(d.top), o.F(d.bottom);
    // Only the mask count stands here; the masks themselves follow the last frame.
    o.U(uint32_t(d.masks.size()));
    o.I(d.width), o.I(d.height);
    for (const std::vector<VectorObjectDesc>& frame : d.frames) {
        o.U(uint32_t(frame.size()));
        // Every frame and every placed object repeats the bounds of the sprite; no bounds are
        // computed from the shapes.
        o.F(d.left), o.F(d.right), o.F(d.top), o.F(d.bottom);
        for (const VectorObjectDesc& ob : frame) {
            o.I(ob.type), o.I(ob.item), o.I(ob.depth), o.I(ob.clipDepth);
            for (int32_t v : ob.multiply) o.I(v);
            for (int32_t v : ob.add) o.I(v);
            o.F(d.left), o.F(d.right), o.F(d.top), o.F(d.bottom);
            o.Matrix(ob.matrix);
        }
    }
    Masks(o, d.masks);
    return o.b;
}

// Has no version word, items or frames: the groups follow the bounds directly, in the layout the
// first form uses from version 8 (entry words and 12-word headers).
std::vector<uint8_t> Vector2SpriteBlob(const Vector2SpriteDesc& d)
{
    Out o;
    o.U(0);
    o.F(d.left), o.F(d.right), o.F(d.top), o.F(d.bottom);
    o.U(uint32_t(d.groups.size()));
    Groups(o, d.groups, true, 12);
    o.U(uint32_t(d.masks.size()));
    o.I(d.width), o.I(d.height);
    Masks(o, d.masks);
    return o.b;
}

// The corners run (x0, y0), (x1, y0), (x1, y1), (x0, y1), and both triangles share the diagonal
// from corner 0 to corner 2. `fill` is stored as given, and the line index keeps its default of
// -1.
VectorSubshapeDesc VectorSquare(float x0, float y0, float x1, float y1, int32_t fill)
{
    VectorSubshapeDesc s;
    s.fill = fill;
    s.fillVerts = {x0, y0, x1, y0, x1, y1, x0, y1};
    s.fillTris = {0, 1, 2, 0, 2, 3};
    return s;
}

// The square's fill index 0 names the group's single fill. The item keeps its default type 1,
// which makes VectorSpriteBlob write its groups.
VectorItemDesc VectorSolidShape(int32_t id, float x0, float y0, float x1, float y1, uint32_t colour)
{
    VectorItemDesc it;
    it.id = id;
    VectorGroupDesc g;
    VectorFillDesc f;
    f.colour = colour;
    g.fills = {f};
    g.subshapes = {VectorSquare(x0, y0, x1, y1, 0)};
    it.groups = {g};
    return it;
}

} // namespace DataFile

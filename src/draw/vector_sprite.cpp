// Vector sprites; see the header.
#include "draw/vector_sprite.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/maths.h"
#include "core/memory.h"
#include "core/stream.h"
#include "draw/draw_state.h"
#include "gfx/draw_helpers.h"
#include "gfx/frame.h"
#include "gfx/image_decode.h"
#include "gfx/render_state.h"
#include "gfx/texture_page.h"
#include "gfx/shader_resource.h"
#include "gfx/textured_quad.h"
#include "gfx/vertex_batch.h"
#include "platform/console.h"
#include "world/sprites.h"

namespace {

// Stored coordinates of the first form are twentieths of a pixel, so a stored 2000 becomes 100.
// VectorSprite_Draw uses the same factor in its frame matrix, and its 20 times the origin must
// stay the reciprocal of this value.
constexpr float kTwip = 0.05f;
constexpr float kVectorDegrees = 3.1415927f / 180.0f;
constexpr int32_t kRgba8 = 6;
constexpr int32_t kItemShape = 1, kItemBitmap = 2;
constexpr int32_t kFillSolid = 1, kFillGradient = 2, kFillBitmap = 3;

// ---- the records ----

// x' = a x + c y + tx, y' = b x + d y + ty (a row vector times the matrix).
struct Affine {
    // The defaults are the identity, so a fill or object whose matrix is never read leaves points
    // where they are.
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    float X(float x, float y) const { return a * x + c * y + tx; }
    float Y(float x, float y) const { return b * x + d * y + ty; }
    // This, then n.
    Affine Then(const Affine& n) const
    {
        // Order matters: this matrix is applied first and n second. Scale(2, 2).Then(Translate(5,
        // 0)) sends x = 1 to 7, while the reverse order sends it to 12.
        return {a * n.a + b * n.c, a * n.b + b * n.d, c * n.a + d * n.c, c * n.b + d * n.d, tx * n.a + ty * n.c + n.tx,
                tx * n.b + ty * n.d + n.ty};
    }
    static Affine Translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
    static Affine Scale(float x, float y) { return {x, 0, 0, y, 0, 0}; }
    static Affine Rotate(float degrees)
    {
        const float c = std::cos(degrees * kVectorDegrees), s = std::sin(degrees * kVectorDegrees);
        // With y pointing down the screen, a positive angle turns counter-clockwise: 90 degrees
        // sends (1, 0) to (0, -1).
        return {c, -s, s, c, 0, 0};
    }
};

struct VectorFill {
    int32_t type = 0; // 0: draws nothing
    uint32_t colour = 0;
    // The entry is an index into the sprite's own list of page entries, not a texture id. It stays
    // -1 when the form stores none, and FillTexture then falls back to the texture built from the
    // ratios.
    int32_t gradientKind = 0, entry = -1;
    // Ratios and colours run in parallel, one colour per ratio. The lookup expects ratios in
    // rising order within 0 to 255.
    std::vector<int32_t> ratios;
    std::vector<uint32_t> colours;
    int32_t texture = -1;  // the gradient's own texture
    int32_t flags = 0, bitmap = -1; // bitmap fills: the item's index
    Affine m;
};

struct VectorSubshape {
    // Both index the lists of the group that holds this subshape. A negative value means no fill
    // or no line, and DrawGroups checks the upper end as well because loading does not.
    int32_t fill = -1, line = -1;
    // The two fringe lists hold offsets from the vertex of the same index, not positions.
    // EmitGeometry scales them before adding.
    std::vector<float> fillVerts, lineVerts, fillFringe, lineFringe; // x, y pairs
    // Triangles take three indices each and edges two. Edge indices are checked at load against
    // both the vertex count and the fringe count, so one index may be used in either list.
    std::vector<uint16_t> fillTris, lineTris, fillEdges, lineEdges;
};

struct VectorGroup {
    std::vector<VectorFill> fills;
    std::vector<uint32_t> lines;
    std::vector<VectorSubshape> subshapes;
};

struct VectorItem {
    int32_t type = 0, id = 0;
    std::vector<VectorGroup> groups; // shapes
    // The texture is one this loader created and has to unload. The entry points into the sprite's
    // page entries and is not owned here.
    int32_t texture = -1, entry = -1, width = 0, height = 0; // bitmaps
};

struct VectorObject {
    // The item is a position in the item list, unlike the id by which a bitmap fill finds its
    // item. A clipDepth above zero makes the object a mask for later objects up to and including
    // that depth.
    int32_t type = 0, item = 0, depth = 0, clipDepth = 0;
    // Multipliers are in 256ths, so 256 leaves a colour byte unchanged. The addends are applied
    // afterwards, in units of one colour step.
    int32_t mul[4] = {256, 256, 256, 256}, add[4] = {}, fringeAdd[4] = {};
    Affine m;
};

struct VectorData final : SpriteAttachment {
    // VectorSprite_Load sets 1 and VectorSprite_Load2 sets 3, matching the sprite's kind. Drawing
    // picks its path and its anti-aliasing settings from it.
    int32_t form = 1;
    float headerBox[4] = {}; // the header's bounds: left, top, right, bottom
    std::vector<VectorItem> items;
    std::vector<std::vector<VectorObject>> frames;
    std::vector<VectorGroup> groups; // the second form's
    // Taken at construction, before the loader creates a texture, so it identifies the table that
    // the stored texture ids belong to.
    uint32_t generation = Texture_TableGeneration();

    ~VectorData() override
    {
        // The ids are only meaningful under the generation they were created in. After a change
        // they are dropped without unloading, since the same number could name something else by
        // then.
        if (generation != Texture_TableGeneration()) return;
        // This also cleans up a load that fails halfway, because bitmap textures are created while
        // the items are still being read. The second form's groups need no walk: its loader
        // creates no textures.
        for (VectorItem& i : items) {
            if (i.texture >= 0) Texture_Unload(i.texture);
            for (VectorGroup& g : i.groups)
                for (VectorFill& f : g.fills)
                    if (f.texture >= 0) Texture_Unload(f.texture);
        }
    }
};

// ---- the reader ----

// Little-endian words from a blob; every read and count is checked against
// the bytes left, and the first overrun sets the failure.
class VectorReader {
public:
    // Null data counts as zero bytes, so the first read fails in the ordinary way and the pointer
    // is never read through.
    VectorReader(const uint8_t* data, size_t size, std::string* error) : p_(data), n_(data ? size : 0), error_(error) {}
    bool Ok() const { return ok_; }
    size_t At() const { return at_; }
    // The position moves only after a check against this value, so it cannot pass the end and the
    // subtraction cannot wrap.
    size_t Left() const { return n_ - at_; }
    const uint8_t* Here() const { return p_ + at_; }
    bool Fail(const char* what)
    {
        // Only the first failure writes a message; later ones come from reading on after it and
        // would hide the cause. The error string may be null. Returning false lets callers write
        // return r.Fail(...) directly.
        if (ok_ && error_) *error_ = std::string(what) + " at byte " + std::to_string(at_);
        ok_ = false;
        return false;
    }
    uint32_t U32()
    {
        // After a failure every read gives 0 and the position stays put. Callers can therefore
        // read a run of values and test Ok once, as long as they do so before trusting a count or
        // an index.
        if (!ok_ || Left() < 4) return Fail("the vector data ends inside a value"), 0;
        uint32_t v;
        std::memcpy(&v, p_ + at_, 4);
        at_ += 4;
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    float F32()
    {
        const uint32_t u = U32();
        float f;
        std::memcpy(&f, &u, 4);
        // NaN and infinity from the file become 0, so bounds, matrices and points start out
        // finite.
        return std::isfinite(f) ? f : 0.0f;
    }
    // A count of elements of `bytes` stored bytes each that must still fit.
    uint32_t Count(uint32_t bytes, const char* what)
    {
        const uint32_t c = U32();
        // The product is taken in 64 bits so a huge count cannot wrap and pass. Checking before
        // the caller resizes also limits the allocation to what the remaining bytes could
        // describe. A failed count returns 0, which leaves the caller's loop empty.
        if (ok_ && uint64_t(c) * bytes > Left()) return Fail(what), 0;
        return c;
    }
    // Skips bytes rounded up to a multiple of 4.
    bool Skip(uint64_t bytes, const char* what)
    {
        // Five bytes move the position by 8, keeping the next word aligned to the blob's four-byte
        // steps. The padding must be present too: a blob ending right after the five bytes fails.
        const uint64_t padded = (bytes + 3) & ~uint64_t(3);
        if (!ok_ || padded > Left()) return Fail(what);
        at_ += size_t(padded);
        return true;
    }
    Affine Matrix()
    {
        // Nine floats are stored row by row with the translation in the third column, so x' = m0 x
        // + m1 y + m2. The last three are read only to move past them.
        float m[9];
        for (float& v : m) v = F32();
        return {m[0], m[3], m[1], m[4], m[2], m[5]};
    }

private:
    const uint8_t* p_;
    size_t n_, at_ = 0;
    bool ok_ = true;
    std::string* error_;
};

// count pairs of floats (x, y).
bool ReadPoints(VectorReader& r, uint32_t count, std::vector<float>& out)
{
    // The 64-bit product matters here: 536870912 points times 8 is exactly 2 to the 32nd, which
    // would be 0 in 32 bits and pass the check.
    if (uint64_t(count) * 8 > r.Left()) return r.Fail("a vector point list runs past the data");
    out.resize(size_t(count) * 2);
    for (float& v : out) v = r.F32();
    return r.Ok();
}

// count groups of `per` indices, each below `limit`.
bool ReadIndices(VectorReader& r, uint32_t count, int per, uint32_t limit, std::vector<uint16_t>& out)
{
    if (uint64_t(count) * uint64_t(per) * 4 > r.Left()) return r.Fail("a vector index list runs past the data");
    out.resize(size_t(count) * size_t(per));
    for (uint16_t& v : out) {
        const uint32_t i = r.U32();
        // Drawing looks up vertices by these indices without another range check, so a bad one has
        // to fail the whole load here. With a limit of 0 only an empty list passes.
        if (i >= limit) return r.Fail("a vector index names no vertex");
        v = uint16_t(i);
    }
    return r.Ok();
}

// The differences between stored versions are gathered here, so the read functions serve both
// forms and do not ask which loader called them.
struct FormInfo {
    int32_t version;
    bool entries;   // gradients carry a page entry index
    int32_t header; // subshape header values
};

// Bitmap fills name one of the first `before` items.
bool ReadFill(VectorReader& r, const FormInfo& form, const std::vector<VectorItem>& items, size_t before, VectorFill& f)
{
    f.type = r.I32();
    if (f.type == kFillSolid) {
        f.colour = r.U32();
    } else if (f.type == kFillGradient) {
        f.gradientKind = r.I32();
        // The entry word exists only in forms with page entries. Reading it in an older form would
        // shift every later value by four bytes.
        f.entry = form.entries ? r.I32() : -1;
        f.m = r.Matrix();
        // Each step of the ramp is a ratio word followed by a colour word, hence 8 bytes. They are
        // read alternately into the two parallel lists.
        const uint32_t n = r.Count(8, "a gradient's entries run past the data");
        f.ratios.resize(n), f.colours.resize(n);
        for (uint32_t i = 0; i < n; ++i) f.ratios[i] = r.I32(), f.colours[i] = r.U32();
    } else if (f.type == kFillBitmap) {
        f.flags = r.I32();
        const int32_t id = r.I32();
        f.m = r.Matrix();
        // The first earlier item with that id; a later one draws nothing.
        for (size_t i = 0; i < before; ++i)
            if (items[i].id == id) {
                // The search ends at the first match even if that item is not a bitmap; the fill
                // then keeps -1 and draws nothing. The second form passes no items, so its bitmap
                // fills never find one.
                f.bitmap = items[i].type == kItemBitmap ? int32_t(i) : -1;
                break;
            }
    } else {
        // An unknown type is taken to have no data after its type word. The fill keeps its slot so
        // that the subshapes' fill indices still point at the right entries.
        f.type = 0;
    }
    return r.Ok();
}

bool ReadSubshape(VectorReader& r, const FormInfo& form, VectorSubshape& s)
{
    // Shorter headers leave the tail at zero. With 8 values there are no fringes at all, with 10
    // the fill has one but the line does not, and the zero counts make the reads below consume
    // nothing.
    int32_t h[12] = {};
    if (uint64_t(form.header) * 4 > r.Left()) return r.Fail("a subshape header runs past the data");
    for (int32_t i = 0; i < form.header; ++i) h[i] = r.I32();
    s.fill = h[1], s.line = h[2];
    // Negative counts are refused here because the casts below would turn them into very large
    // unsigned numbers.
    for (int i = 3; i < 12; ++i)
        if (h[i] < 0) return r.Fail("a subshape count is negative");
    const uint32_t fillVerts = uint32_t(h[3]), lineVerts = uint32_t(h[6]);
    std::vector<uint16_t> outline;
    if (!ReadPoints(r, fillVerts, s.fillVerts)) return false;
    // The outline pairs are read only to get past them; the local list is dropped on return. The
    // limit lets through every value except UINT32_MAX itself, as there is nothing to check them
    // against.
    if (!ReadIndices(r, uint32_t(h[4]), 2, UINT32_MAX, outline)) return false;
    if (!ReadIndices(r, uint32_t(h[5]), 3, fillVerts, s.fillTris)) return false;
    if (!ReadPoints(r, lineVerts, s.lineVerts)) return false;
    if (!ReadIndices(r, uint32_t(h[7]), 3, lineVerts, s.lineTris)) return false;
    // A fringe edge names two outline vertices, each with its offset.
    if (!ReadIndices(r, uint32_t(h[8]), 2, std::min(fillVerts, uint32_t(h[9])), s.fillEdges)) return false;
    if (!ReadPoints(r, uint32_t(h[9]), s.fillFringe)) return false;
    if (!ReadIndices(r, uint32_t(h[10]), 2, std::min(lineVerts, uint32_t(h[11])), s.lineEdges)) return false;
    return ReadPoints(r, uint32_t(h[11]), s.lineFringe);
}

bool ReadGroups(VectorReader& r, const FormInfo& form, const std::vector<VectorItem>& items, size_t before,
                uint32_t count, std::vector<VectorGroup>& out)
{
    // Every group holds at least its three counts.
    if (uint64_t(count) * 12 > r.Left()) return r.Fail("a shape's style groups run past the data");
    // The lists are sized once before their elements are filled, and each resize follows a check
    // against the bytes left, so a damaged count fails before it can ask for a large allocation.
    out.resize(count);
    for (VectorGroup& g : out) {
        // A fill takes at least its type word, so 4 bytes is the least each can need. The same
        // lower bound serves the other two counts until the exact checks further down.
        const uint32_t fills = r.Count(4, "a group's fills run past the data");
        const uint32_t lines = r.Count(4, "a group's lines run past the data");
        const uint32_t subshapes = r.Count(4, "a group's subshapes run past the data");
        if (!r.Ok()) return false;
        g.fills.resize(fills);
        for (VectorFill& f : g.fills)
            if (!ReadFill(r, form, items, before, f)) return false;
        if (uint64_t(lines) * 4 > r.Left()) return r.Fail("a group's line colours run past the data");
        g.lines.resize(lines);
        for (uint32_t& c : g.lines) c = r.U32();
        // Checked again with the real header size, since the earlier check allowed for only 4
        // bytes per subshape and the fills and line colours have used up data since.
        if (uint64_t(subshapes) * uint64_t(form.header) * 4 > r.Left())
            return r.Fail("a group's subshapes run past the data");
        g.subshapes.resize(subshapes);
        for (VectorSubshape& s : g.subshapes)
            if (!ReadSubshape(r, form, s)) return false;
    }
    return r.Ok();
}

// ---- textures ----

int32_t TextureOf(const std::vector<uint32_t>& texels, int32_t w, int32_t h)
{
    return Texture_CreateFromData(w, h, reinterpret_cast<const uint8_t*>(texels.data()), texels.size() * 4, kRgba8);
}

void MakeGradientTexture(VectorFill& f)
{
    // An empty ramp is allowed: the colour lookup returns 0 for it, so the texture comes out fully
    // clear.
    const int32_t n = int32_t(f.ratios.size());
    if (f.gradientKind == 0) {
        std::vector<uint32_t> t(256);
        // Texel i holds the colour at ratio i, so the ramp needs no rescaling and the horizontal
        // texture coordinate runs along it.
        for (int32_t i = 0; i < 256; ++i) t[size_t(i)] = VectorGradient_ColourAt(f.ratios.data(), f.colours.data(), n, i);
        f.texture = TextureOf(t, 256, 1);
    } else if (f.gradientKind == 1) {
        std::vector<uint32_t> t(64 * 64);
        for (int32_t r = 0; r < 64; ++r)
            for (int32_t c = 0; c < 64; ++c) {
                // The centre is texel (31, 31) and a distance of 31 texels is ratio 255. Texels
                // further out, such as column 63 at distance 32, come to 263, and the lookup
                // clamps them to the last colour.
                const double d = std::sqrt(double((c - 31) * (c - 31) + (r - 31) * (r - 31)));
                t[size_t(r * 64 + c)] =
                    VectorGradient_ColourAt(f.ratios.data(), f.colours.data(), n, int32_t(d / 31.0 * 255.0));
            }
        f.texture = TextureOf(t, 64, 64);
    }
}

// Pixels as the colour words the texture takes (bytes R, G, B, A).
struct BitmapBytes {
    const uint8_t* data;
    size_t size;
    const uint8_t* alpha;
    size_t alphaSize;
    const uint8_t* palette;
    size_t paletteSize;
};

// Kind 2's alpha plane: a zlib stream inflating to one byte per pixel, row by
// row; pixels past what it holds keep their alpha.
void ApplyAlphaPlane(const uint8_t* alpha, size_t size, DecodedImage& out)
{
    const int64_t pixels = int64_t(out.width) * int64_t(out.height);
    CStream source(const_cast<uint8_t*>(alpha), int64_t(size), true);
    CStream inflated;
    source.Inflate(&inflated, pixels); // a longer plane stops at the image's end
    // Only bytes that were actually inflated are copied, so a short or damaged plane changes the
    // first pixels and never reads past the stream's memory.
    const int64_t n = std::min<int64_t>(inflated.position, pixels);
    for (int64_t i = 0; i < n; ++i) out.pixels[size_t(i) * 4 + 3] = inflated.memory[i];
}

bool DecodeBitmap(int32_t kind, int32_t w, int32_t h, const BitmapBytes& b, const uint8_t* tables, size_t tablesSize,
                  DecodedImage& out)
{
    const uint8_t* data = b.data;
    const size_t size = b.size;
    const uint8_t* palette = b.palette;
    const size_t paletteSize = b.paletteSize;
    switch (kind) {
    case 0: {
        // The shared tables from the start of the blob go in front of this image's own bytes, so
        // the decoder sees one continuous stream.
        std::vector<uint8_t> joined(tables, tables + tablesSize);
        joined.insert(joined.end(), data, data + size);
        return ReadJPEG(joined.data(), joined.size(), out);
    }
    case 1: return ReadJPEG(data, size, out);
    case 2:
        if (!ReadJPEG(data, size, out)) return false;
        if (b.alphaSize > 0) ApplyAlphaPlane(b.alpha, b.alphaSize, out);
        return true;
    case 3: return PNG_Decode(data, size, out);
    case 4: return ReadGIF(data, size, out, false);
    case 5:
    case 8: {
        // One palette index per pixel, rows padded to 4 bytes; entries of 4 bytes, 0 and 2 exchanged.
        const uint64_t row = (uint64_t(w) + 3) & ~uint64_t(3);
        // Both sides are limited before the sizes are used, which keeps the products small and the
        // allocation bounded. The size check counts padded rows: a width of 5 takes 8 bytes per
        // row.
        if (w <= 0 || h <= 0 || w > kImageMaxSide || h > kImageMaxSide || row * uint64_t(h) > size) return false;
        out.width = w, out.height = h;
        out.pixels.assign(size_t(w) * size_t(h) * 4, 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // The row is stepped by its padded length while the output is packed, so the two
                // offsets are worked out separately.
                const size_t i = size_t(data[size_t(uint64_t(y) * row) + size_t(x)]) * 4;
                if (i + 4 > paletteSize) continue; // an index past the palette stays clear
                uint8_t* p = &out.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
                p[0] = palette[i + 2], p[1] = palette[i + 1], p[2] = palette[i], p[3] = palette[i + 3];
            }
        return true;
    }
    case 6:
    case 7:
    case 9:
        // 32-bit pixels, 0 and 2 exchanged; data short of the image makes no texture.
        if (w <= 0 || h <= 0 || w > kImageMaxSide || h > kImageMaxSide || uint64_t(w) * uint64_t(h) * 4 > size)
            return false;
        out.width = w, out.height = h;
        out.pixels.assign(data, data + size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < out.pixels.size(); i += 4) std::swap(out.pixels[i], out.pixels[i + 2]);
        return true;
    default: return false; // kinds above 9 make no texture
    }
}

// ---- the first form ----

bool ReadItems(VectorReader& r, const FormInfo& form, const uint8_t* tables, size_t tablesSize,
               std::vector<VectorItem>& items)
{
    // Every item holds at least its type and id.
    const uint32_t count = r.Count(8, "the vector items run past the data");
    if (!r.Ok()) return false;
    // Sized once and never grown in the loop, so the references and the pointer difference used
    // for the item's position below stay valid.
    items.resize(count);
    for (VectorItem& it : items) {
        it.type = r.I32();
        it.id = r.I32();
        if (it.type == kItemShape) {
            // These four words are not used, but they sit between the id and the group count and
            // must be consumed.
            for (int i = 0; i < 4; ++i) r.U32();
            const uint32_t groups = r.Count(12, "a shape's style groups run past the data");
            if (!r.Ok()) return false;
            // Bitmap fills look only at the items before this one.
            if (!ReadGroups(r, form, items, size_t(&it - items.data()), groups, it.groups)) return false;
        } else if (it.type == kItemBitmap) {
            const int32_t kind = r.I32();
            it.width = r.I32(), it.height = r.I32();
            // From version 8 the pixels are on a texture page and only the entry index follows.
            // There are no lengths or data to skip, so the loop moves straight on.
            if (form.version >= 8) {
                it.entry = r.I32();
                continue;
            }
            // Data, alpha and palette lengths come in this order and their bytes follow in the
            // same order. Each initialiser finishes before the next begins, so the reads cannot
            // swap.
            const int32_t d = r.I32(), a = r.I32(), p = r.I32();
            if (!r.Ok()) return false;
            if (d < 0 || a < 0 || p < 0 || uint64_t(d) + uint64_t(a) + uint64_t(p) > r.Left())
                return r.Fail("a vector bitmap's data runs past the data");
            const uint8_t* data = r.Here();
            DecodedImage img;
            // These point into the caller's blob without copying, so the decode has to happen
            // before this function returns the blob to its owner.
            const BitmapBytes bytes{data, size_t(d), data + size_t(d), size_t(a), data + size_t(d) + size_t(a), size_t(p)};
            // An image that cannot be decoded does not fail the load. The item keeps texture -1,
            // fills that use it draw nothing, and the reader still steps over its bytes below.
            if (DecodeBitmap(kind, it.width, it.height, bytes, tables, tablesSize, img) &&
                img.width > 0 && img.height > 0)
                it.texture = Texture_CreateFromData(img.width, img.height, img.pixels.data(), img.pixels.size(), kRgba8);
            // The three parts are padded once as a whole: lengths 5, 0 and 4 make 9 and the
            // position moves by 12.
            if (!r.Skip(uint64_t(d) + uint64_t(a) + uint64_t(p), "a vector bitmap's data runs past the data"))
                return false;
        } else {
            it.type = 0;
        }
    }
    return r.Ok();
}

// The masks after the frames: each a length and its padded bytes, decoded
// over the box just set.
bool ReadMasks(VectorReader& r, uint32_t count, CSprite& s)
{
    if (count == 0) return true;
    // Every mask holds at least its length; the box the masks cover must be
    // one an image could have, and the masks must fit in memory.
    if (uint64_t(count) * 4 > r.Left()) return r.Fail("the vector masks run past the data");
    // The mask size comes from the box, so SetBox must have run first. The bounds are inclusive,
    // hence the 1: edges 0 and 31 span 32 pixels.
    const float boxW = s.bbox[2] - s.bbox[0] + 1, boxH = s.bbox[3] - s.bbox[1] + 1;
    // Written as a negated comparison so that a NaN size is refused as well.
    if (!(boxW <= float(kImageMaxSide) && boxH <= float(kImageMaxSide)))
        return r.Fail("a vector sprite's masks cover a box larger than any image");
    if (!MemoryManager::CanProvide(uint64_t(count) * uint64_t(s.MaskRows()) * uint64_t(s.MaskRowBytes())))
        return r.Fail("a vector sprite's masks do not fit in memory");
    // All streams are found and checked before any is decoded, so a bad length near the end leaves
    // no half-built mask set. The pointers refer to the blob itself.
    std::vector<const uint8_t*> streams(count);
    std::vector<uint32_t> sizes(count);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t n = r.I32();
        if (!r.Ok()) return false;
        if (n < 0) return r.Fail("a vector mask's length is negative");
        streams[i] = r.Here(), sizes[i] = uint32_t(n);
        if (!r.Skip(uint64_t(n), "a vector mask runs past the data")) return false;
    }
    s.DecodeStoredMasks(streams.data(), sizes.data(), int32_t(count));
    return true;
}

void SetBox(CSprite& s, float l, float t, float rgt, float b, int32_t xo, int32_t yo)
{
    // Such a sprite already has its box and origin, copied into the scratch record by StartFrom.
    // The blob's bounds and the caller's origin are then ignored, and the masks and radius follow
    // the existing box.
    if (s.fromGameData) return;
    s.bboxMode = 0, s.preload = true;
    s.bbox[0] = l, s.bbox[1] = t, s.bbox[2] = rgt, s.bbox[3] = b;
    s.xOrigin = xo, s.yOrigin = yo;
}

float Radius(const CSprite& s)
{
    // The farthest of the four corners from the origin decides, so the circle covers the box at
    // any angle. A box from (0, 0) to (30, 40) with its origin at (0, 0) gives 50.
    float r = 0;
    for (float x : {s.bbox[0], s.bbox[2]})
        for (float y : {s.bbox[1], s.bbox[3]}) r = std::max(r, std::hypot(x - float(s.xOrigin), y - float(s.yOrigin)));
    return r;
}

// Bounds from the file are numbers of the writer's choosing (finite, as
// F32 reads them): each must lie within kVectorMaxBound before any becomes
// an integer size.
constexpr float kVectorMaxBound = float(1 << 24);
bool BoundsInRange(float l, float t, float rgt, float b)
{
    // With each bound within 16777216, a difference of two is at most twice that, so the casts to
    // int32_t in both loaders stay in range.
    for (const float v : {l, t, rgt, b})
        if (!(std::fabs(v) <= kVectorMaxBound)) return false;
    return true;
}

// The sprite's radius as an integer (rounded up or down), or false when no
// integer holds it (an origin far from the box).
bool RadiusFits(const CSprite& s, bool roundUp, int32_t* out)
{
    // The first form rounds down and the second rounds up. The test is made in double because
    // converting an out-of-range value to an integer is undefined.
    const double r = roundUp ? std::ceil(double(Radius(s))) : std::floor(double(Radius(s)));
    if (!(r <= double(INT32_MAX))) return false;
    *out = int32_t(r);
    return true;
}

// The sprite takes what a blob made; unchanged on failure.
bool Commit(CSprite* sprite, CSprite& made, std::unique_ptr<VectorData> data)
{
    // Both loaders reach this only after every check has passed, and nothing here returns early,
    // so the sprite never shows a mixture of old and new data.
    sprite->vectorData = std::move(data);
    sprite->kind = made.kind;
    sprite->width = made.width, sprite->height = made.height;
    sprite->frameCount = made.frameCount;
    sprite->transparent = true;
    sprite->collisionKind = made.collisionKind;
    sprite->bboxMode = made.bboxMode, sprite->preload = made.preload;
    std::copy(made.bbox, made.bbox + 4, sprite->bbox);
    sprite->xOrigin = made.xOrigin, sprite->yOrigin = made.yOrigin;
    sprite->radius = made.radius;
    // The old masks are released before the new ones are moved in. The scratch record has given
    // its masks away afterwards and must not be used for them again.
    sprite->FreeMasks();
    sprite->masks = std::move(made.masks);
    sprite->maskCount = made.maskCount;
    sprite->masksBuilt = made.masksBuilt;
    // One mask per frame means each frame tests its own. For example, 4 frames with 4 masks sets
    // this, and 4 frames with a single mask does not.
    sprite->separateMasks = made.maskCount == made.frameCount;
    return true;
}

// A scratch record carrying what the load decides (box, masks) before the sprite takes it.
void StartFrom(const CSprite& from, CSprite& made)
{
    // Copying this flag first is what lets SetBox and the collision choice in the loader treat the
    // scratch record exactly like the real sprite.
    made.fromGameData = from.fromGameData;
    made.collisionKind = from.collisionKind, made.bboxMode = from.bboxMode, made.preload = from.preload;
    std::copy(from.bbox, from.bbox + 4, made.bbox);
    made.xOrigin = from.xOrigin, made.yOrigin = from.yOrigin;
}

} // namespace

uint32_t VectorGradient_ColourAt(const int32_t* ratios, const uint32_t* colours, int32_t count, int32_t ratio)
{
    // Missing or empty ramps give a clear colour, which also protects the reads of element 0
    // below.
    if (!ratios || !colours || count <= 0) return 0;
    ratio = std::clamp(ratio, 0, 255);
    if (ratio < ratios[0]) return colours[0];
    // Finds the first step at or above the ratio, leaving the wanted position between i - 1 and i.
    // Running off the end means the ratio lies past the last step, or that there is only one.
    int32_t i = 1;
    while (i < count && ratios[i] < ratio) ++i;
    if (i >= count) return colours[count - 1];
    const int32_t r0 = ratios[i - 1], r1 = ratios[i];
    const uint32_t c0 = colours[i - 1], c1 = colours[i];
    // The weight of the upper colour in 256ths. The guard is needed when the first two ratios are
    // equal and the ratio matches them, which would otherwise divide by zero.
    const int64_t t = r1 == r0 ? 0 : (int64_t(ratio - r0) * 256) / (r1 - r0);
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const int64_t b0 = (c0 >> (8 * k)) & 0xFF, b1 = (c1 >> (8 * k)) & 0xFF;
        // Halfway along a ramp from 0 to 255 with ratios 0 and 255, ratio 128 gives t = 128 and
        // the byte 255 * 128 / 256 = 127. The two products are truncated separately, so the sum
        // may come out one lower than an exact blend. At t = 0 and t = 256 the end colours are
        // exact.
        const int64_t v = (b1 * t) / 256 + (b0 * (256 - t)) / 256;
        out |= uint32_t(std::clamp<int64_t>(v, 0, 255)) << (8 * k);
    }
    return out;
}

bool VectorSprite_Load(CSprite* sprite, const uint8_t* bytes, size_t size, int32_t xo, int32_t yo, std::string* error)
{
    if (!sprite) return false;
    VectorReader r(bytes, size, error);
    const uint32_t head = r.U32();
    FormInfo form{4, false, 8};
    uint32_t tablesSize = head;
    // The top bit says that a version word follows, and the lower 31 bits are the table size:
    // 0x80000010 means 16 bytes of tables after the version. Without the bit the data is version 4
    // and the tables start at once.
    if (head & 0x80000000u) tablesSize = head & 0x7FFFFFFFu, form.version = r.I32();
    form.entries = form.version >= 8;
    // The subshape header grew with the version: 8 values, then 10 with the fill's fringe counts,
    // then 12 with the line's.
    form.header = form.version >= 6 ? 12 : form.version >= 5 ? 10 : 8;
    const uint8_t* tables = r.Here();
    if (!r.Skip(tablesSize, "the JPEG tables run past the vector data")) return false;
    // The record owns what is loaded from here on, so any early return below also unloads the
    // textures made so far.
    auto data = std::make_unique<VectorData>();
    data->form = 1;
    if (!ReadItems(r, form, tables, tablesSize, data->items)) return false;
    r.U32(); // kept by the writer, not used
    const int32_t frames = r.I32();
    // Stored as left, right, top, bottom, while the boxes in memory run left, top, right, bottom.
    // The names keep the two orders apart.
    const float l = r.F32() * kTwip, rgt = r.F32() * kTwip, t = r.F32() * kTwip, b = r.F32() * kTwip;
    data->headerBox[0] = l, data->headerBox[1] = t, data->headerBox[2] = rgt, data->headerBox[3] = b;
    const uint32_t masks = r.U32();
    const int32_t width = r.I32(), height = r.I32();
    if (!r.Ok()) return false;
    if (!BoundsInRange(l, t, rgt, b)) return r.Fail("a vector sprite's bounds are out of range");
    // Every frame holds at least its count and bounds.
    if (frames < 0 || uint64_t(frames) * 20 > r.Left()) return r.Fail("the vector frames run past the data");
    data->frames.resize(size_t(frames));
    for (std::vector<VectorObject>& f : data->frames) {
        // An object takes 25 words: four for type, item and depths, eight for the colour
        // transform, four floats that are skipped and nine for the matrix.
        const uint32_t n = r.Count(100, "a vector frame's objects run past the data");
        for (int i = 0; i < 4; ++i) r.F32();
        if (!r.Ok()) return false;
        f.resize(n);
        for (VectorObject& o : f) {
            o.type = r.I32(), o.item = r.I32(), o.depth = r.I32(), o.clipDepth = r.I32();
            int32_t m[4], a[4];
            for (int32_t& v : m) v = r.I32();
            for (int32_t& v : a) v = r.I32();
            // Indexed by colour byte 0..3: multiply (m6, m5, m4, m7), add (a10, a9, a8, a11).
            const int32_t mul[4] = {m[2], m[1], m[0], m[3]}, add[4] = {a[2], a[1], a[0], a[3]};
            std::copy(mul, mul + 4, o.mul);
            std::copy(add, add + 4, o.add);
            o.fringeAdd[0] = 0, o.fringeAdd[1] = add[1], o.fringeAdd[2] = add[2], o.fringeAdd[3] = add[3];
            for (int i = 0; i < 4; ++i) r.F32();
            o.m = r.Matrix();
        }
        if (!r.Ok()) return false;
    }
    // Everything that can still fail works on this scratch sprite, so the caller's sprite stays as
    // it was until Commit.
    CSprite made;
    StartFrom(*sprite, made);
    made.kind = 1;
    made.frameCount = frames;
    // With masks the stored size is used. Without them the size is the right and bottom edges cut
    // to whole pixels, measured from 0 and not from the left and top: a right edge of 100.7 gives
    // a width of 100.
    if (masks > 0) {
        made.width = width, made.height = height;
        if (!made.fromGameData) made.collisionKind = 1;
    } else {
        made.width = int32_t(rgt), made.height = int32_t(b);
        if (!made.fromGameData) made.collisionKind = 0;
    }
    if (made.width < 0 || made.height < 0) return r.Fail("a vector sprite's size is negative");
    // The box must be in place before the masks and the radius, which both take their measurements
    // from it.
    SetBox(made, l, t, rgt, b, xo, yo);
    if (!ReadMasks(r, masks, made)) return false;
    if (!RadiusFits(made, false, &made.radius)) return r.Fail("a vector sprite's bounds are out of range");
    // Gradient textures are made last, when nothing below can fail, so a refused blob never builds
    // them.
    for (VectorItem& it : data->items)
        for (VectorGroup& g : it.groups)
            for (VectorFill& f : g.fills)
                if (f.type == kFillGradient) MakeGradientTexture(f);
    return Commit(sprite, made, std::move(data));
}

bool VectorSprite_Load2(CSprite* sprite, const uint8_t* bytes, size_t size, int32_t xo, int32_t yo, std::string* error)
{
    if (!sprite) return false;
    VectorReader r(bytes, size, error);
    r.U32(); // not read
    // The order is again left, right, top, bottom, but in whole pixels: this form has no
    // twentieths, neither here nor in its frame matrix.
    const float l = r.F32(), rgt = r.F32(), t = r.F32(), b = r.F32();
    // Fixed to the layout of version 8, so gradients carry an entry index and subshape headers
    // have all 12 values.
    const FormInfo form{8, true, 12};
    auto data = std::make_unique<VectorData>();
    data->form = 3;
    data->headerBox[0] = l, data->headerBox[1] = t, data->headerBox[2] = rgt, data->headerBox[3] = b;
    const uint32_t groups = r.Count(12, "the vector groups run past the data");
    if (!r.Ok() || !ReadGroups(r, form, data->items, 0, groups, data->groups)) return false;
    const uint32_t masks = r.U32();
    const int32_t width = r.I32(), height = r.I32();
    if (!r.Ok()) return false;
    if (!BoundsInRange(l, t, rgt, b)) return r.Fail("a vector sprite's bounds are out of range");
    CSprite made;
    StartFrom(*sprite, made);
    made.kind = 3;
    made.frameCount = 1;
    // Unlike the first form, the size without masks is the extent of the box: edges 10 and 60 give
    // a width of 50.
    made.width = masks > 0 ? width : int32_t(rgt - l);
    made.height = masks > 0 ? height : int32_t(b - t);
    if (made.width < 0 || made.height < 0) return r.Fail("a vector sprite's size is negative");
    SetBox(made, l, t, rgt, b, xo, yo);
    if (!ReadMasks(r, masks, made)) return false;
    if (!RadiusFits(made, true, &made.radius)) return r.Fail("a vector sprite's bounds are out of range");
    return Commit(sprite, made, std::move(data));
}

bool VectorSprite_HeaderBox(const CSprite* sprite, float out[4])
{
    // A null sprite, or one without vector data, returns false and leaves out untouched.
    const auto* data = sprite ? static_cast<const VectorData*>(sprite->vectorData.get()) : nullptr;
    if (!data) return false;
    // Gives the bounds from the blob in pixels, even where the sprite kept a box of its own
    // because SetBox left it alone.
    std::copy(data->headerBox, data->headerBox + 4, out);
    return true;
}

// ---- drawing ----

namespace {

struct PlainVertex {
    float x, y, z;
    uint32_t colour;
};
// The batch is given the format constant while vertices are written through this struct, so the
// constant's value has to equal the struct's size. Changing a field breaks the build here rather
// than the picture.
static_assert(sizeof(PlainVertex) == VF_POSITION_COLOUR);

// The caller's colour quadruples and the matrices of one frame draw.
struct VectorPass {
    const CSprite* sprite;
    // The frame matrix takes stored coordinates to the drawing position, including the sprite's
    // origin, scale and angle. The other one takes a gradient's own square to 0 to 1.
    Affine frame, uvBase;
    // Kept as four integers in colour byte order, so the products in the colour functions can
    // exceed 255 before they are clamped.
    int32_t caller[4];
    float z;
    bool aa = false;
    float aaLevel = 1;
    int32_t fringeCaller[4] = {}; // the caller's colour with alpha 0
    // Under a user shader solid fills and lines are textured: the page of the
    // sprite's first entry at one constant coordinate (its corner).
    GRTexture* solidTexture = nullptr;
    Affine solidUV;
};

// The colour of one kind of vertex, and for textured fills the texture and
// its coordinate matrix (applied to untransformed positions).
struct VectorPaint {
    // Inner is for the shape's own vertices and fringe for the moved outer ones; interpolation
    // between them produces the soft edge.
    uint32_t inner, fringe;
    GRTexture* texture = nullptr;
    Affine uv;
};

uint8_t Clamp255(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }

uint32_t SolidColour(uint32_t w, const int32_t C[4], const int32_t M[4], const int32_t D[4])
{
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        // The caller's colour is multiplied in first, then the object's transform, and each
        // division drops its fraction. White times white with a multiplier of 256 gives 255 * 255
        // / 256 = 254. Negative or oversized results from the file's multipliers and addends are
        // clamped.
        const int64_t wk = (w >> (8 * k)) & 0xFF;
        out |= uint32_t(Clamp255(int64_t(M[k]) * ((wk * C[k]) / 256) / 256 + D[k])) << (8 * k);
    }
    return out;
}

uint32_t TexturedColour(const int32_t C[4], const int32_t M[4], const int32_t D[4])
{
    uint32_t out = 0;
    // The fill's own colour comes from the texture, so only the caller and the object contribute
    // here. With a multiplier of 256 and nothing added, the caller's 255 stays 255.
    for (int k = 0; k < 4; ++k) out |= uint32_t(Clamp255(int64_t(M[k]) * C[k] / 256 + D[k])) << (8 * k);
    return out;
}

// One vertex of either form.
struct VectorVertex {
    // Both positions are kept because texture coordinates come from the untransformed one, which
    // ties the fill to the shape however the sprite is turned or scaled.
    float x, y;   // untransformed
    float px, py; // placed
    bool fringe;
};

// Writes n vertices from get(i) in chunks the batch holds (whole triangles).
template <class Get>
void Emit(size_t n, const VectorPaint& paint, float z, Get&& get)
{
    // A multiple of 6 keeps both triangles and the two-triangle fringe quads whole across chunks:
    // room for 100 vertices gives chunks of 96.
    const size_t perChunk = size_t(GR_VertexBatch_MaxVertices() / 6) * 6;
    const uint32_t format = paint.texture ? VF_TEXTURE_COLOUR_POSITION : VF_POSITION_COLOUR;
    for (size_t at = 0; at < n; at += perChunk) {
        const size_t count = std::min(perChunk, n - at);
        void* room = GR_VertexBatch_Reserve(PR_TRIANGLELIST, paint.texture, format, int32_t(count));
        // Without room the rest of this geometry is given up; earlier chunks stay in the batch.
        if (!room) return;
        for (size_t i = 0; i < count; ++i) {
            const VectorVertex v = get(at + i);
            const uint32_t colour = v.fringe ? paint.fringe : paint.inner;
            // The vertex written must match the format reserved above, and both choices depend on
            // the same test of the texture.
            if (paint.texture)
                static_cast<GRVertexTextured*>(room)[i] = {paint.uv.X(v.x, v.y), paint.uv.Y(v.x, v.y), colour, v.px, v.py, z};
            else
                static_cast<PlainVertex*>(room)[i] = {v.px, v.py, z, colour};
        }
    }
}

// Fringe quads along the edges (with anti-aliasing), then the triangles.
// A fringe point is its vertex moved by scale x its offset.
void EmitGeometry(const std::vector<uint16_t>& tris, const std::vector<float>& pts, const std::vector<uint16_t>& edges,
                  const std::vector<float>& offsets, const Affine& P, float scale, bool aa, const VectorPaint& paint,
                  float z)
{
    auto inner = [&](size_t i) {
        const float x = pts[i * 2], y = pts[i * 2 + 1];
        return VectorVertex{x, y, P.X(x, y), P.Y(x, y), false};
    };
    auto outer = [&](size_t i) {
        // The offset is added before P is applied. That is why FringeScale divides by how much P
        // and the view enlarge a unit: the fringe then keeps its width on the screen.
        const float x = pts[i * 2] + scale * offsets[i * 2], y = pts[i * 2 + 1] + scale * offsets[i * 2 + 1];
        return VectorVertex{x, y, P.X(x, y), P.Y(x, y), true};
    };
    if (aa)
        Emit(edges.size() * 3, paint, z, [&](size_t k) {
            // Edge (a, b): (a, b, a'), (a', b, b').
            const size_t a = edges[k / 6 * 2], b = edges[k / 6 * 2 + 1];
            switch (k % 6) {
            case 0: return inner(a);
            case 1:
            case 4: return inner(b);
            case 2:
            case 3: return outer(a);
            default: return outer(b);
            }
        });
    // Drawn after the fringe, so the solid body lies over any fringe that reaches inside the
    // shape.
    Emit(tris.size(), paint, z, [&](size_t k) { return inner(tris[k]); });
}

// The page of the sprite's entry at index i, or null.
const TexturePageEntry* SpriteEntry(const CSprite* s, int32_t i, TexturePage** page)
{
    const TexturePageEntry* e = i >= 0 && size_t(i) < s->tpes.size() ? TPE_Get(s->tpes[size_t(i)]) : nullptr;
    *page = e ? Texture_FetchPage(e->texture) : nullptr;
    // Callers must test the returned entry and not the page, since the page may be set even when
    // this returns null because it has no texture.
    return e && *page && (*page)->texture ? e : nullptr;
}

void SetAddress(uint32_t mode)
{
    // This changes sampler state outside the function; the SavedStates object held by the frame
    // draw puts it back.
    g_RenderStateManager.SetSamplerState(0, SS_ADDRESSU, mode);
    g_RenderStateManager.SetSamplerState(0, SS_ADDRESSV, mode);
}

// A gradient or bitmap fill's texture and texture-coordinate matrix; false
// when the fill draws nothing, stop when the whole group ends.
bool FillTexture(const VectorPass& p, const std::vector<VectorItem>& items, const VectorFill& f, GRTexture** texture,
                 Affine* uv, bool* stop)
{
    TexturePage* page = nullptr;
    if (f.type == kFillGradient) {
        // Only kinds 0 and 1 have a ramp texture; the others draw nothing, whether or not they
        // name an entry.
        if (f.gradientKind != 0 && f.gradientKind != 1) return false;
        *uv = f.m.Then(p.uvBase);
        if (f.entry >= 0) {
            const TexturePageEntry* e = SpriteEntry(p.sprite, f.entry, &page);
            // A missing page entry ends the whole group, not just this fill: DrawGroups leaves its
            // subshape loop before this subshape's line. Following groups still draw.
            if (!e) return *stop = true, false;
            *uv = uv->Then(Affine::Scale(float(e->width - 1) * page->inverseWidth, float(e->height - 1) * page->inverseHeight))
                      .Then(Affine::Translate(float(e->x) * page->inverseWidth, float(e->y) * page->inverseHeight));
        } else {
            page = f.texture >= 0 ? Texture_FetchPage(f.texture) : nullptr;
            if (!page || !page->texture) return false;
        }
        SetAddress(1);
    } else {
        // Covers fills whose id matched no earlier bitmap at load; they hold -1.
        if (f.bitmap < 0 || size_t(f.bitmap) >= items.size()) return false;
        const VectorItem& b = items[size_t(f.bitmap)];
        if (b.entry >= 0) {
            const TexturePageEntry* e = SpriteEntry(p.sprite, b.entry, &page);
            if (!e) return *stop = true, false;
            // The entry's size on its page (smaller than its frame on a scaled page).
            if (e->width <= 0 || e->height <= 0 || e->frameWidth <= 0 || e->frameHeight <= 0) return false;
            // The fill's matrix gives pixels of the full frame, which may be stored smaller. For a
            // frame width of 200 stored as 100 at x = 50, pixel 80 becomes (80 + 50 * 2) / 2 = 90,
            // which is 40 into the entry, and is then divided by the page width.
            const float fw = e->frameWidth, fh = e->frameHeight, w = e->width, h = e->height;
            *uv = f.m.Then(Affine::Translate(float(e->x) * fw / w, float(e->y) * fh / h))
                      .Then(Affine::Scale(w / fw * page->inverseWidth, h / fh * page->inverseHeight));
        } else {
            page = b.texture >= 0 ? Texture_FetchPage(b.texture) : nullptr;
            if (!page || !page->texture) return false;
            *uv = f.m.Then(Affine::Scale(page->inverseWidth, page->inverseHeight));
        }
        // The bit of value 2 does not affect the choice: flags 0 and 2 give mode 0, while 1 and 3
        // give mode 1.
        SetAddress((f.flags & ~2) == 0 ? 0 : 1);
    }
    *texture = page->texture;
    return true;
}

// The tessellated geometry of one item's groups under P.
void DrawGroups(const VectorPass& p, const std::vector<VectorItem>& items, const std::vector<VectorGroup>& groups,
                const Affine& P, const int32_t M[4], const int32_t D[4], const int32_t fringeD[4], bool aa, float scale)
{
    for (const VectorGroup& g : groups) {
        // Reset for each group, since a missing entry ends only the group it occurs in.
        bool stop = false;
        for (const VectorSubshape& s : g.subshapes) {
            // The vertex limits are the fill's: a subshape past them is skipped
            // whole, one without a fill draws its line whatever its counts.
            const bool filled = s.fill >= 0 && !s.fillTris.empty();
            if (filled && s.fillVerts.size() / 2 > size_t(kVectorMaxSubshapeVertices)) {
                g_DebugConsole.Output("SWF/Vector subshape has too many verts!!");
                continue;
            }
            if (filled && aa && s.fillFringe.size() / 2 > size_t(kVectorMaxSubshapeVertices)) {
                g_DebugConsole.Output("SWF/Vector subshape has too many aa verts!!");
                continue;
            }
            // The index came from the file unchecked, so it is compared with the group's list
            // here. One past the end skips the fill, but the line below is still tried.
            if (filled && size_t(s.fill) < g.fills.size()) {
                const VectorFill& f = g.fills[size_t(s.fill)];
                VectorPaint paint{};
                bool draws = f.type == kFillSolid;
                if (draws) {
                    paint.inner = SolidColour(f.colour, p.caller, M, D);
                    paint.fringe = SolidColour(f.colour, p.fringeCaller, M, fringeD);
                    // Normally null, which selects the untextured vertex format. It is set only
                    // when a shader is requested and the sprite's first entry is available.
                    paint.texture = p.solidTexture, paint.uv = p.solidUV;
                } else if (f.type == kFillGradient || f.type == kFillBitmap) {
                    draws = FillTexture(p, items, f, &paint.texture, &paint.uv, &stop);
                    paint.inner = TexturedColour(p.caller, M, D);
                    paint.fringe = TexturedColour(p.fringeCaller, M, fringeD);
                }
                // A subshape's fill goes out before its line so that the line lies on top.
                if (draws) EmitGeometry(s.fillTris, s.fillVerts, s.fillEdges, s.fillFringe, P, scale, aa, paint, p.z);
                if (stop) break;
            }
            if (s.line >= 0 && size_t(s.line) < g.lines.size() && !s.lineTris.empty()) {
                const uint32_t c = g.lines[size_t(s.line)];
                VectorPaint paint{};
                paint.inner = SolidColour(c, p.caller, M, D), paint.fringe = SolidColour(c, p.fringeCaller, M, fringeD);
                paint.texture = p.solidTexture, paint.uv = p.solidUV;
                EmitGeometry(s.lineTris, s.lineVerts, s.lineEdges, s.lineFringe, P, scale, aa, paint, p.z);
            }
        }
    }
}

// The fringe scale: 1 without anti-aliasing; else the level over half the
// larger screen length of P's unit steps.
float FringeScale(const VectorPass& p, const Affine& P, bool aa)
{
    if (!aa) return 1;
    float m[16];
    // The fringe width depends on the world, view and projection in force now, so the scale is
    // worked out at draw time and cannot be stored with the sprite.
    GR_Matrix_Get(MATRIX_WORLD_VIEW_PROJECTION, m);
    int32_t viewport[4];
    GR_GetViewport(viewport);
    auto project = [&](float x, float y, float out[2]) {
        const float px = P.X(x, y), py = P.Y(x, y);
        const float X = px * m[0] + py * m[4] + p.z * m[8] + m[12], Y = px * m[1] + py * m[5] + p.z * m[9] + m[13];
        const float W = px * m[3] + py * m[7] + p.z * m[11] + m[15];
        // Clip space spans -1 to 1, a length of 2, so multiplying by the full viewport size gives
        // twice the pixel distance. The halving of r below makes up for it. A zero W yields 0
        // instead of dividing.
        out[0] = W != 0 ? X / W * float(viewport[2]) : 0;
        out[1] = W != 0 ? Y / W * float(viewport[3]) : 0;
    };
    float o[2], ux[2], uy[2];
    project(0, 0, o), project(1, 0, ux), project(0, 1, uy);
    // Subtracting the projected origin removes the translation, leaving only the lengths of the
    // two unit steps. If the longer covers 4 pixels, r is 4 and the scale is a quarter, so an
    // offset of length 1 comes out as about one pixel at level 1.
    const float r = std::max(std::hypot(ux[0] - o[0], ux[1] - o[1]), std::hypot(uy[0] - o[0], uy[1] - o[1])) / 2;
    // A shape squeezed to nothing, or a projection that is not finite, falls back to 1 so that the
    // fringe never gets an infinite offset.
    return (r > 0 && std::isfinite(r) ? 1 / r : 1) * p.aaLevel;
}

void DrawObject(const VectorPass& p, const VectorData& d, const VectorObject& o, bool aa)
{
    // Item numbers are not checked at load, so the range test belongs here. Objects that name a
    // bitmap item directly draw nothing; bitmaps appear only through fills.
    if (o.type == 0 || o.item < 0 || size_t(o.item) >= d.items.size()) return;
    const VectorItem& it = d.items[size_t(o.item)];
    if (it.type != kItemShape) return;
    // The object's placement comes first and the frame's after it, so objects are arranged in the
    // frame's stored units before the sprite's origin, scale and angle apply.
    const Affine P = o.m.Then(p.frame);
    DrawGroups(p, d.items, it.groups, P, o.mul, o.add, o.fringeAdd, aa, FringeScale(p, P, aa));
}

// The states a frame draw changes, restored when it ends.
class SavedStates {
public:
    SavedStates()
    {
        for (int i = 0; i < kCount; ++i) values_[i] = g_RenderStateManager.GetRenderState(kStates[i]);
        u_ = g_RenderStateManager.GetSamplerState(0, SS_ADDRESSU);
        v_ = g_RenderStateManager.GetSamplerState(0, SS_ADDRESSV);
    }
    ~SavedStates()
    {
        for (int i = 0; i < kCount; ++i) g_RenderStateManager.SetRenderState(kStates[i], values_[i]);
        g_RenderStateManager.SetSamplerState(0, SS_ADDRESSU, u_);
        g_RenderStateManager.SetSamplerState(0, SS_ADDRESSV, v_);
    }
    // A copy would restore the same states a second time, at the wrong moment.
    SavedStates(const SavedStates&) = delete;
    SavedStates& operator=(const SavedStates&) = delete;
    // These two rely on the order of kStates: colour write is at index 4 and depth write at index
    // 5. Reordering that array means changing them too.
    uint32_t ColourWrite() const { return values_[4]; }
    uint32_t DepthWrite() const { return values_[5]; }

private:
    static constexpr int kCount = 6;
    static constexpr int32_t kStates[kCount] = {RS_STENCILREF, RS_STENCILENABLE, RS_STENCILFUNC, RS_STENCILPASS,
                                                RS_COLORWRITEENABLE, RS_ZWRITEENABLE};
    uint32_t values_[kCount];
    uint32_t u_, v_;
};

constexpr uint32_t kStencilAlways = 8, kStencilEqual = 3;
constexpr uint32_t kStencilKeep = 1, kStencilIncrement = 7, kStencilDecrement = 8;

void MaskWriting(uint32_t operation)
{
    // The test always passes, so the mask counts every pixel it covers, whatever the masks already
    // open have left there. Colour and depth writes are off, so only the stencil changes.
    g_RenderStateManager.SetRenderState(RS_STENCILFUNC, kStencilAlways);
    g_RenderStateManager.SetRenderState(RS_STENCILPASS, operation);
    g_RenderStateManager.SetRenderState(RS_COLORWRITEENABLE, 0);
    g_RenderStateManager.SetRenderState(RS_ZWRITEENABLE, 0);
}

void MaskTesting(const SavedStates& saved, uint32_t reference)
{
    // The reference is the number of open masks, so a pixel passes only where all of them counted
    // it. With two open, a pixel under just one holds 1 and is rejected. Colour and depth writes
    // go back to the caller's values, which may themselves have been off.
    g_RenderStateManager.SetRenderState(RS_STENCILREF, reference);
    g_RenderStateManager.SetRenderState(RS_STENCILFUNC, kStencilEqual);
    g_RenderStateManager.SetRenderState(RS_STENCILPASS, kStencilKeep);
    g_RenderStateManager.SetRenderState(RS_COLORWRITEENABLE, saved.ColourWrite());
    g_RenderStateManager.SetRenderState(RS_ZWRITEENABLE, saved.DepthWrite());
}

// A first-form frame: objects in order, clip masks opened into the stencil
// and closed again (drawn with decrement) once the depth passes them.
void DrawFrame(const VectorPass& p, const VectorData& d, const std::vector<VectorObject>& objects)
{
    const SavedStates saved;
    // These point into the frame's own object list, which does not change during the draw.
    std::vector<const VectorObject*> open;
    uint32_t layers = 0;
    for (const VectorObject& o : objects) {
        for (auto it = open.begin(); it != open.end();) {
            // A mask still covers objects at its own clipDepth: with 5, an object at depth 5 is
            // clipped and the first one at depth 6 closes the mask.
            if ((*it)->clipDepth >= o.depth) {
                ++it;
                continue;
            }
            MaskWriting(kStencilDecrement);
            // Drawing the same geometry with decrement takes back exactly what opening added. It
            // must use the same matrix and no anti-aliasing, as when it was opened, or counts
            // would be left behind. Masks may close in any order because the stencil only holds a
            // count.
            DrawObject(p, d, **it, false);
            MaskTesting(saved, --layers);
            it = open.erase(it);
        }
        const bool opens = o.clipDepth > 0;
        if (opens) {
            open.push_back(&o);
            // Enabled before the mask is drawn, otherwise its counts would not be written. It
            // stays on until the last mask has closed.
            g_RenderStateManager.SetRenderState(RS_STENCILENABLE, 1);
            MaskWriting(kStencilIncrement);
            ++layers;
        }
        // Comes after the closing loop, which still needs the stencil to take its counts back, and
        // before the object is drawn without a clip.
        if (layers == 0) g_RenderStateManager.SetRenderState(RS_STENCILENABLE, 0);
        // A mask is drawn without a fringe, since the stencil ignores alpha and the fringe would
        // simply enlarge the clipped area.
        DrawObject(p, d, o, p.aa && !opens);
        if (opens) MaskTesting(saved, layers);
    }
    // Masks that reach past the last object are still counted in the stencil. Drawing them once
    // more with decrement clears that before the destructor restores the states.
    if (!open.empty()) {
        MaskWriting(kStencilDecrement);
        for (const VectorObject* o : open) DrawObject(p, d, *o, false);
    }
}

} // namespace

void VectorSprite_Draw(const CSprite* s, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                       uint32_t colour, float alpha)
{
    const auto* d = s ? dynamic_cast<const VectorData*>(s->vectorData.get()) : nullptr;
    if (!d || (s->kind != 1 && s->kind != 3)) return;
    // Alpha is cut down to a whole step, so 0.5 becomes 127, and is then held within 0 to 255.
    const float a = std::floor(alpha * 255.0f);
    // Gradient squares run from -16384 to 16384: dividing by 32768 and adding 0.5 takes those ends
    // to 0 and 1.
    VectorPass p{s, {}, Affine::Scale(1.0f / 32768, 1.0f / 32768).Then(Affine::Translate(0.5f, 0.5f)),
                 {int32_t(colour & 0xFF), int32_t((colour >> 8) & 0xFF), int32_t((colour >> 16) & 0xFF),
                  a > 255 ? 255 : a < 0 ? 0 : int32_t(a)},
                 Draw_CurrentDepth(), false, 1, {}, nullptr, {}};
    // Only three bytes are copied, leaving alpha at 0. The outer edge then has the same colour as
    // the shape and fades out instead of fading to black.
    std::copy(p.caller, p.caller + 3, p.fringeCaller);
    const DrawState& state = Draw_State();
    p.aa = d->form == 3 ? state.svgAA : state.swfAA;
    p.aaLevel = d->form == 3 ? state.svgAALevel : state.swfAALevel;
    TexturePage* page = nullptr;
    if (Shader_Requested())
        if (const TexturePageEntry* e = SpriteEntry(s, 0, &page)) {
            p.solidTexture = page->texture;
            // The four zeros cancel the position, so every vertex gets the same coordinate, the
            // entry's top left corner.
            p.solidUV = Affine{0, 0, 0, 0, float(e->x) * page->inverseWidth, float(e->y) * page->inverseHeight};
        }
    // Scale comes before rotation, so the stretch follows the sprite's own axes, and the move to
    // (x, y) comes last so it is neither scaled nor turned.
    const Affine turn = Affine::Scale(xscale, yscale).Then(Affine::Rotate(angle)).Then(Affine::Translate(x, y));
    // The second form has no colour transform of its own: multiply 255, add 0.
    static constexpr int32_t kFormTwoMultiply[4] = {255, 255, 255, 255}, kNone[4] = {};
    if (d->form == 3) {
        // The origin is moved to zero first so that scaling and turning happen around it.
        p.frame = Affine::Translate(-float(s->xOrigin), -float(s->yOrigin)).Then(turn);
        const SavedStates saved;
        DrawGroups(p, d->items, d->groups, p.frame, kFormTwoMultiply, kNone, kNone, p.aa, FringeScale(p, p.frame, p.aa));
        return;
    }
    // Returns before the frame number is wrapped, as there is no valid index among zero frames.
    if (d->frames.empty()) return;
    const int32_t n = int32_t(d->frames.size());
    frame = Maths_WrapFrame(frame, n);
    // The origin is in pixels but the points are in twentieths, so it is multiplied by 20 before
    // the shared scale: an origin of 10 moves points by -200 units, which becomes -10 pixels.
    p.frame = Affine::Translate(-20.0f * float(s->xOrigin), -20.0f * float(s->yOrigin))
                  .Then(Affine::Scale(kTwip, kTwip))
                  .Then(turn);
    DrawFrame(p, *d, d->frames[size_t(frame)]);
}

// The SPRT chunk reader; see the header.
#include "draw/sprite_chunk.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "draw/nine_slice_struct.h"
#include "draw/skeleton_block.h"
#include "draw/skeleton_sprite.h"
#include "draw/vector_sprite.h"
#include "runner/data_file.h"
#include "world/sequence_service.h"
#include "world/sprites.h"

namespace {

constexpr uint32_t kRecordHeaderBytes = 60; // up to and with the frame count
constexpr uint32_t kPageEntryBytes = 22;
constexpr uint32_t kNineSliceBytes = 40;

// A sequence's origin as a sprite's: truncated, NaN and what no integer holds as 0.
int32_t TruncatedOrigin(float v)
{
    return std::isfinite(v) && std::fabs(v) < 2147483520.0f ? int32_t(v) : 0;
}

// The reader's view of one chunk: tables that must lie inside its body.
struct SpriteChunk {
    ChunkReader& c;
    uint64_t end;                                  // one past the body
    std::unordered_map<uint32_t, int32_t> entries; // TPAG entry offset -> entry index

    bool Inside(uint64_t at, uint64_t count, uint64_t size, const char* what)
    {
        if (!c.Ok()) return false;
        if (at < c.Body() || count > (end - std::min(end, at)) / size) return c.Fail(what, at);
        return true;
    }
};

// The frame entries at `at`: count offsets, each 0 or a 22-byte entry in the file.
bool ReadEntries(SpriteChunk& k, uint64_t at, int32_t count, CSprite& s)
{
    if (count < 0) return k.c.Fail("a sprite's frame count is negative", at);
    if (!k.Inside(at, uint64_t(count), 4, "a sprite's frame entries run past the chunk")) return false;
    s.tpes.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t entry = k.c.U32(at + 4 * uint64_t(i));
        if (entry == 0) {
            s.tpes[size_t(i)] = -1;
            continue;
        }
        const auto found = k.entries.find(entry);
        if (found == k.entries.end()) return k.c.Fail("a sprite frame is not a texture-page entry", at + 4 * uint64_t(i));
        s.tpes[size_t(i)] = found->second;
    }
    s.frameCount = count;
    return k.c.Ok();
}

// The stored masks after the entries: a count, then that many masks over the box.
bool ReadMasks(SpriteChunk& k, uint64_t at, CSprite& s)
{
    const int32_t count = k.c.I32(at);
    if (!k.c.Ok()) return false;
    if (count < 0) return k.c.Fail("a sprite's mask count is negative", at);
    if (count == 0) return true;
    const uint64_t size = uint64_t(s.MaskRows()) * uint64_t(s.MaskRowBytes());
    if (size == 0) return k.c.Fail("a sprite has masks but an empty box", at);
    if (!k.Inside(at + 4, uint64_t(count), size, "a sprite's masks run past the chunk")) return false;
    s.storedMasks = k.c.File().Base() + at + 4;
    s.storedMaskCount = count;
    s.separateMasks = count == s.frameCount;
    return true;
}

// A vector sprite's block: a format version, from version 8 (the first
// form) or 1 (the second) the entries, then the vector data, which may run
// to the chunk's end and is read only within it.
bool ReadVector(SpriteChunk& k, uint64_t at, CSprite& s)
{
    if (!k.Inside(at, 1, 4, "a sprite record runs past the chunk")) return false;
    const int32_t version = k.c.I32(at);
    uint64_t data = at + 4;
    if (version >= (s.kind == 1 ? 8 : 1)) {
        if (!k.Inside(data, 1, 4, "a sprite record runs past the chunk")) return false;
        const int32_t count = k.c.I32(data);
        if (!ReadEntries(k, data + 4, count, s)) return false;
        data += 4 + 4 * uint64_t(count);
    }
    std::string error;
    const uint8_t* bytes = k.c.File().Base() + data;
    const size_t size = size_t(k.end - std::min(k.end, data));
    const bool ok = s.kind == 1 ? VectorSprite_Load(&s, bytes, size, s.xOrigin, s.yOrigin, &error)
                                : VectorSprite_Load2(&s, bytes, size, s.xOrigin, s.yOrigin, &error);
    if (!ok) return k.c.Fail(("a vector sprite is damaged: " + error).c_str(), data);
    return true;
}

// A skeleton sprite's block: the atlas pages' entries, then the skeleton
// block, read only within the chunk. A block whose skeleton does not load
// leaves the sprite with invalid skeleton data (reported, not a failure).
bool ReadSkeleton(SpriteChunk& k, uint64_t at, CSprite& s)
{
    if (!k.Inside(at, 1, 4, "a sprite record runs past the chunk")) return false;
    const int32_t count = k.c.I32(at);
    if (!ReadEntries(k, at + 4, count, s)) return false;
    const uint64_t data = at + 4 + 4 * uint64_t(count);
    SkeletonBlock block;
    std::string error;
    // Bounded by the chunk and by the file, whichever ends first.
    const uint64_t end = std::min<uint64_t>(k.end, k.c.File().Size());
    if (!SkeletonBlock_Read(k.c.File().Base() + data, size_t(end - std::min(end, data)), block, &error))
        return k.c.Fail(("a skeleton block is damaged: " + error).c_str(), data);
    SkeletonSprite_LoadFromBlock(s, block);
    return true;
}

// The sequence embedded in the record, read from its offset + 4 by the
// sequence subsystem; the sprite's origin becomes the sequence's (each
// truncated). An offset of 0 is none.
bool ReadSequence(SpriteChunk& k, uint32_t offset, CSprite& s)
{
    if (offset == 0) return true;
    if (offset > UINT32_MAX - 4) return k.c.Fail("a sprite's sequence lies outside the file", offset);
    const SequenceService& sequences = SequenceService_Get();
    s.sequenceHold = sequences.loadSpriteSequence(k.c, offset + 4, &s.sequence);
    if (!k.c.Ok()) return false;
    if (!s.sequence) return true; // no sequence subsystem
    const SpriteSequenceInfo info = sequences.spriteSequenceInfo(s.sequence);
    s.xOrigin = TruncatedOrigin(info.xorigin);
    s.yOrigin = TruncatedOrigin(info.yorigin);
    return true;
}

// One record into a sprite; false (with the chunk's failure) when damaged.
bool ReadSprite(SpriteChunk& k, uint32_t at, CSprite& s, const char*& name)
{
    ChunkReader& c = k.c;
    if (!k.Inside(at, 1, kRecordHeaderBytes, "a sprite record runs past the chunk")) return false;
    name = c.Text(c.U32(at));
    s.width = c.I32(at + 4);
    s.height = c.I32(at + 8);
    const int32_t left = c.I32(at + 12), right = c.I32(at + 16), bottom = c.I32(at + 20), top = c.I32(at + 24);
    s.transparent = c.U32(at + 28) != 0;
    s.smooth = c.U32(at + 32) != 0;
    s.preload = c.U32(at + 36) != 0;
    s.bboxMode = c.I32(at + 40);
    s.collisionKind = c.I32(at + 44);
    s.xOrigin = c.I32(at + 48);
    s.yOrigin = c.I32(at + 52);
    const int32_t frames = c.I32(at + 56);
    if (!c.Ok()) return false;
    if (s.width < 0 || s.height < 0) return c.Fail("a sprite's size is negative", at + 4);
    if (right < left || bottom < top) return c.Fail("a sprite's box is reversed", at + 12);
    if (left < 0 || top < 0 || right >= s.width || bottom >= s.height)
        return c.Fail("a sprite's box lies outside its frame", at + 12);
    s.bbox[0] = float(left), s.bbox[1] = float(top), s.bbox[2] = float(right), s.bbox[3] = float(bottom);
    s.fromGameData = true;
    uint64_t next;
    if (frames != -1) {
        // The old form: a bitmap; a count of 0 is followed by the count.
        s.kind = 0;
        const bool counted = frames == 0;
        const int32_t count = counted ? c.I32(at + 60) : frames;
        if (counted && !k.Inside(at + 60, 1, 4, "a sprite record runs past the chunk")) return false;
        const uint64_t entries = at + (counted ? 64 : 60);
        if (!ReadEntries(k, entries, count, s)) return false;
        next = entries + 4 * uint64_t(count);
    } else {
        if (!k.Inside(at + 60, 1, 16, "a sprite record runs past the chunk")) return false;
        const int32_t version = c.I32(at + 60);
        s.kind = c.I32(at + 64);
        s.playbackSpeed = c.F32(at + 68);
        s.playbackSpeedType = c.I32(at + 72);
        if (!std::isfinite(s.playbackSpeed)) return c.Fail("a sprite's playback speed is not finite", at + 68);
        uint64_t block = at + 76;
        if (version >= 2) {
            if (!k.Inside(at + 76, 1, 4, "a sprite record runs past the chunk")) return false;
            if (!ReadSequence(k, c.U32(at + 76), s)) return false;
            block += 4;
        }
        if (version >= 3) {
            if (!k.Inside(at + 80, 1, 4, "a sprite record runs past the chunk")) return false;
            const uint32_t nine = c.U32(at + 80);
            block += 4;
            if (nine != 0) {
                if (!c.Table(nine, 1, kNineSliceBytes)) return false;
                SpriteNineSlice& n = s.nineSlice;
                n.left = c.I32(nine), n.top = c.I32(nine + 4), n.right = c.I32(nine + 8), n.bottom = c.I32(nine + 12);
                n.enabled = c.I32(nine + 16) != 0;
                for (int m = 0; m < 5; ++m) n.tileModes[m] = c.I32(nine + 20 + 4 * uint64_t(m));
                // The record's settings are the sprite's settings struct from
                // the start, even when all zero and disabled.
                NineSlice_StructOf(&s, true);
            }
        }
        s.frameCount = 0;
        if (s.kind == 1 || s.kind == 3) return ReadVector(k, block, s);
        if (s.kind == 2) {
            s.name = name; // for the skeleton's error report
            return ReadSkeleton(k, block, s);
        }
        if (s.kind != 0) return c.Ok();
        if (!k.Inside(block, 1, 4, "a sprite record runs past the chunk")) return false;
        const int32_t count = c.I32(block);
        if (!ReadEntries(k, block + 4, count, s)) return false;
        next = block + 4 + 4 * uint64_t(count);
    }
    if (!k.Inside(next, 1, 4, "a sprite's mask count runs past the chunk")) return false;
    if (!ReadMasks(k, next, s)) return false;
    s.ComputeRadius();
    return true;
}

// The graphics layer numbers the TPAG entries in their table's order.
void MapPageEntries(const DataView& v, std::unordered_map<uint32_t, int32_t>& out)
{
    uint32_t container = 0;
    if (!v.U32(4, container)) return;
    for (uint64_t at = 8; at + 8 <= std::min<uint64_t>(8ull + container, v.Size());) {
        uint32_t tag = 0, length = 0;
        v.U32(at, tag);
        v.U32(at + 4, length);
        if (tag == DataFile_Tag("TPAG")) {
            uint32_t count = 0;
            if (!v.U32(at + 8, count) || !v.Has(at + 12, 4ull * count) || 4ull * count > length) return;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t entry = 0;
                v.U32(at + 12 + 4ull * i, entry);
                if (v.Has(entry, kPageEntryBytes)) out.emplace(entry, int32_t(i));
            }
            return;
        }
        at += 8ull + length;
    }
}

} // namespace

bool Sprite_LoadChunk(ChunkReader& chunk)
{
    Sprite_Init();
    SpriteChunk k{chunk, uint64_t(chunk.Body()) + chunk.Length(), {}};
    MapPageEntries(chunk.File(), k.entries);
    const uint64_t body = chunk.Body();
    if (!k.Inside(body, 1, 4, "the chunk is too short")) return false;
    const uint32_t count = chunk.U32(body);
    if (!k.Inside(body + 4, count, 4, "the sprite table runs past the chunk")) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = chunk.U32(body + 4 + 4 * uint64_t(i));
        if (at == 0) {
            Sprite_SetSlot(int32_t(i), nullptr, nullptr);
            continue;
        }
        auto sprite = std::make_unique<CSprite>();
        const char* name = nullptr;
        if (!ReadSprite(k, at, *sprite, name)) {
            Sprite_Init();
            return false;
        }
        Sprite_SetSlot(int32_t(i), std::move(sprite), name);
    }
    return true;
}

/*
 * Lays out sprite records and the byte blocks embedded in them. The chunk builder reserves an
 * offset table, writes the records in order and patches the table as it goes; the extended form
 * also has offset words inside the record, which are filled once their target blocks are written
 * behind it. Skeleton data is prepared as a separate byte vector and appended whole. Mask
 * run-length coding stands apart: masks go into a record exactly as the caller supplies them.
 */
#include "datafile/sprites.h"

#include "draw/skeleton_text.h"

namespace DataFile {

SprtLabels AddSprt(Writer& w, const std::vector<std::optional<SpriteDesc>>& sprites)
{
    Chunk& c = w.Add("SPRT");
    SprtLabels labels;
    labels.body = c.U32(static_cast<uint32_t>(sprites.size()));
    const uint32_t table = c.Zeros(4 * sprites.size()).offset;
    labels.records.resize(sprites.size());
    for (size_t i = 0; i < sprites.size(); ++i) {
        if (!sprites[i]) continue;
        const SpriteDesc& s = *sprites[i];
        // The name is the record's first word, so its label doubles as the record start from which
        // the fixed offsets 76 and 80 below are measured.
        const Label record = c.Text(s.name);
        labels.records[i] = record;
        c.SetRef(table + 4 * static_cast<uint32_t>(i), record);
        for (int32_t v : {s.width, s.height, s.left, s.right, s.bottom, s.top})
            c.I32(v);
        c.U32(s.transparent);
        c.U32(s.smooth);
        c.U32(s.preload);
        for (int32_t v : {s.bboxMode, s.collisionKind, s.xOrigin, s.yOrigin})
            c.I32(v);
        const auto count = static_cast<int32_t>(s.frames.size());
        if (!s.extended) {
            c.I32(s.countInNextWord ? 0 : count);
            if (s.countInNextWord) c.I32(count);
        } else {
            // Fourteen words precede this one, so -1 lands at byte 56, the version at 60 and the
            // speed type at 72. That puts the sequence word at 76 and the nine-slice word at 80; a
            // field added before them moves both.
            c.I32(-1);
            c.I32(s.version);
            c.I32(s.kind);
            c.F32(s.playbackSpeed);
            c.I32(s.playbackSpeedType);
            if (s.version >= 2) c.U32(0); // the sequence offset, set below
            if (s.version >= 3) c.U32(0); // the nine-slice offset, set below
            if (s.kind == 0) c.I32(count);
        }
        if (s.extended && (s.kind == 1 || s.kind == 3)) {
            c.I32(s.vectorVersion);
            // Below the threshold neither the count nor the entries are written, and the data
            // follows the version directly.
            if (s.vectorVersion >= (s.kind == 1 ? 8 : 1)) {
                c.I32(count);
                for (const Label& f : s.frames) c.Ref(f);
            }
            c.Bytes(s.vectorData);
            c.Align(4);
        }
        if (s.extended && s.kind == 2) {
            c.I32(count);
            for (const Label& f : s.frames) c.Ref(f);
            c.Bytes(SkeletonBlockBytes(s.skeleton));
            c.Align(4);
        }
        if (!s.extended || s.kind == 0) {
            for (const Label& f : s.frames) c.Ref(f);
            c.I32(static_cast<int32_t>(s.masks.size()));
            for (const auto& m : s.masks) c.Bytes(m);
            c.Align(4);
        }
        // The version test matters beyond the format: in a version 2 bitmap record byte 80 already
        // holds the frame count, which the patch would overwrite. Without a nine-slice the word
        // stays 0.
        if (s.extended && s.version >= 3 && s.nineSlice) {
            c.SetRef(record.offset + 80, c.Here());
            const SpriteNineSliceDesc& n = *s.nineSlice;
            for (int32_t v : {n.left, n.top, n.right, n.bottom, n.enabled}) c.I32(v);
            for (int32_t m : n.tileModes) c.I32(m);
        }
        if (s.extended && s.version >= 2 && s.sequence) {
            // The offset names a word before the record, which is read from offset + 4.
            c.SetRef(record.offset + 76, c.Here());
            c.U32(1);
            PutSequenceRecord(c, *s.sequence);
        }
    }
    return labels;
}

// Builds the block in memory with little-endian words. The stored lengths are those of the plain
// texts, which scrambling in place does not change.
std::vector<uint8_t> SkeletonBlockBytes(const SkeletonBlockDesc& b)
{
    std::vector<uint8_t> out;
    auto word = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    auto text = [&](const std::string& t) {
        // The start is kept as an index because the insert may move the buffer. Each text is
        // scrambled by its own call, beginning at its first byte.
        const size_t at = out.size();
        out.insert(out.end(), t.begin(), t.end());
        SkeletonText_Scramble(out.data() + at, t.size());
    };
    word(b.format);
    word(0);
    word(uint32_t(b.json.size()));
    word(uint32_t(b.atlas.size()));
    if (b.format > 3) return out;
    // With no pages a zeroed one stands in, so formats 0 and 1 still write their three words.
    const SkeletonPageDesc first = b.pages.empty() ? SkeletonPageDesc{} : b.pages[0];
    if (b.format < 2) {
        for (int32_t v : {first.unused, first.width, first.height}) word(uint32_t(v));
    } else {
        word(uint32_t(b.pages.size()));
    }
    text(b.json);
    text(b.atlas);
    // The unused word comes last here, but first in the single page of formats 0 and 1.
    if (b.format >= 2)
        for (const SkeletonPageDesc& p : b.pages)
            for (int32_t v : {p.width, p.height, p.unused}) word(uint32_t(v));
    return out;
}

// Takes the bits from the top of each byte down and lets runs cross byte and row borders. The
// single byte 0xF0 gives 0x83 (four set) and 0x03 (four clear).
std::vector<uint8_t> SpriteMaskRuns(const std::vector<uint8_t>& bits)
{
    std::vector<uint8_t> runs;
    const size_t total = bits.size() * 8;
    for (size_t at = 0; at < total;) {
        const bool on = (bits[at / 8] >> (7 - at % 8)) & 1;
        // A run stops at 128 because its length - 1 has seven bits; 200 set pixels become 0xFF and
        // 0xC7 (128 + 72).
        size_t n = 1;
        while (n < 128 && at + n < total && ((bits[(at + n) / 8] >> (7 - (at + n) % 8)) & 1) == on) ++n;
        runs.push_back(uint8_t((on ? 0x80 : 0) | (n - 1)));
        at += n;
    }
    return runs;
}

} // namespace DataFile

/*
 * Writes sounds, audio groups and encoded audio as chunks that share one layout: a count, a
 * zero-filled offset table, then the records. The table is reserved before its targets exist, and
 * a slot is patched when its record starts. An empty input is skipped without closing the gap, so
 * later items keep their index. The returned label marks the count word.
 */
#include "datafile/sounds.h"

namespace DataFile {

namespace {

// A count, then a table of record offsets patched as the records are written.
uint32_t Table(Chunk& c, size_t count)
{
    // Returns the offset of the first slot rather than of the count, so slot i lies at table + 4 *
    // i.
    c.U32(static_cast<uint32_t>(count));
    return c.Zeros(4 * count).offset;
}

} // namespace

Label AddSond(Writer& w, const std::vector<std::optional<SoundDesc>>& sounds)
{
    Chunk& c = w.Add("SOND");
    const Label body = c.Here();
    const uint32_t table = Table(c, sounds.size());
    for (size_t i = 0; i < sounds.size(); ++i) {
        if (!sounds[i]) continue;
        const SoundDesc& s = *sounds[i];
        c.SetRef(table + 4 * static_cast<uint32_t>(i), c.Here());
        c.Text(s.name);
        c.I32(s.kind);
        c.U32(0);
        c.Text(s.file);
        c.U32(0);
        c.F32(s.gain);
        c.U32(0);
        c.I32(s.group);
        c.I32(s.indexInGroup);
        c.F32(s.duration);
    }
    return body;
}

Label AddAgrp(Writer& w, const std::vector<std::optional<OptText>>& groups)
{
    Chunk& c = w.Add("AGRP");
    const Label body = c.Here();
    const uint32_t table = Table(c, groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        if (!groups[i]) continue;
        c.SetRef(table + 4 * static_cast<uint32_t>(i), c.Here());
        c.Text(*groups[i]);
    }
    return body;
}

Label AddAudo(Writer& w, const std::vector<std::vector<uint8_t>>& entries)
{
    Chunk& c = w.Add("AUDO");
    const Label body = c.Here();
    const uint32_t table = Table(c, entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].empty()) continue;
        // Alignment comes before the label, so the slot names the length word and not the padding.
        // After a 5-byte entry (9 bytes with its length) the next one starts 12 bytes on.
        c.Align(4);
        c.SetRef(table + 4 * static_cast<uint32_t>(i), c.Here());
        c.U32(static_cast<uint32_t>(entries[i].size()));
        c.Bytes(entries[i]);
    }
    return body;
}

} // namespace DataFile

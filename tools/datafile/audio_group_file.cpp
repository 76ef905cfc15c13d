/*
 * Lays out the whole file in one growing byte vector, with sizes and offsets patched in once they
 * are known.
 */
#include "datafile/audio_group_file.h"

#include <cstring>

namespace DataFile {

namespace {

void PutU32At(std::vector<uint8_t>& out, size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }

} // namespace

// Entries of 3, 0 and 2 bytes give a 32-byte head, offsets 32, 0 and 40, and 46 bytes in all.
std::vector<uint8_t> AudioGroupFileImage(const std::vector<std::vector<uint8_t>>& entries)
{
    const size_t table = 20;
    std::vector<uint8_t> out(table + 4 * entries.size(), 0);
    std::memcpy(out.data(), "FORM", 4);
    std::memcpy(out.data() + 8, "AUDO", 4);
    PutU32At(out, 16, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].empty()) continue;
        while (out.size() % 4) out.push_back(0); // entries start aligned
        PutU32At(out, table + 4 * i, uint32_t(out.size()));
        const size_t at = out.size();
        out.resize(at + 4);
        PutU32At(out, at, uint32_t(entries[i].size()));
        out.insert(out.end(), entries[i].begin(), entries[i].end());
    }
    // Each size leaves out everything up to its own end: 38 and 30 for those 46 bytes.
    PutU32At(out, 4, uint32_t(out.size() - 8));
    PutU32At(out, 12, uint32_t(out.size() - 16));
    return out;
}

} // namespace DataFile

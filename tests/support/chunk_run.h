// Runs one chunk reader of the loader over a chunk of a data file's bytes,
// as the chunk pass hands it over, for the readers' own tests.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/data_file.h"

namespace testsupport {

// The reader over the first chunk of the tag (an empty body when there is
// none), the load error cleared first; its answer.
inline bool RunChunkReader(const std::vector<uint8_t>& bytes, const char (&tag)[5], bool (*reader)(ChunkReader&))
{
    const DataView view(bytes.data(), uint32_t(bytes.size()));
    uint32_t body = 0, length = 0;
    for (uint64_t at = 8; at + 8 <= bytes.size();) {
        uint32_t found = 0;
        view.U32(at, found);
        view.U32(at + 4, length);
        if (found == DataFile_Tag(tag)) {
            body = uint32_t(at + 8);
            break;
        }
        at += 8ull + length;
    }
    LoadGame_ClearError();
    ChunkReader chunk(view, DataFile_Tag(tag), body, length);
    return reader(chunk);
}

} // namespace testsupport

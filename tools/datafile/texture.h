// Builders of the texture chunks: TPAG (texture-page entries), TXTR (the
// directory of texture pages with their data blobs), EMBI (embedded images)
// and TGIN (texture groups).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace DataFile {

// A texture-page entry: eleven signed 16-bit fields (22 bytes; each entry is
// padded to 24 so that entries stay 4-byte aligned).
struct TexturePageEntryDesc {
    int16_t x = 0, y = 0, width = 0, height = 0;        // the image on the page
    int16_t xOffset = 0, yOffset = 0;                   // its place in the frame
    int16_t cropWidth = 0, cropHeight = 0;              // its drawn size
    int16_t frameWidth = 0, frameHeight = 0;            // the whole frame
    int16_t texture = 0;                                // TXTR index
};

struct TpagLabels {
    Label body{};
    std::vector<Label> entries{}; // for the chunks that point at entries (sprites, fonts, ...)
};
TpagLabels AddTpag(Writer& w, const std::vector<TexturePageEntryDesc>& entries);

// A texture record: seven 32-bit words.
struct TextureDesc {
    uint32_t flags = 0;                       // 0: bit 0 honours the global texture scale
    uint32_t mips = 0;                        // 1
    std::optional<uint32_t> blobSize{};         // 2: default the blob's size (0 without one)
    uint32_t width = 0, height = 0;           // 3, 4
    uint32_t fileNumber = 0;                  // 5
    std::optional<std::vector<uint8_t>> blob{}; // 6: its offset; absent: 0
};

struct TxtrLabels {
    Label body{};
    std::vector<Label> records{};
    std::vector<Label> blobs{}; // invalid for textures without a blob
};
// Blobs follow the records, each starting 8-byte aligned.
TxtrLabels AddTxtr(Writer& w, const std::vector<TextureDesc>& textures);

// An embedded image: its name and the entry it names (TPAG entry label).
struct EmbeddedImageDesc {
    std::string name{};
    Label entry{};
};
// EMBI: version, count, then {name, entry} references.
Label AddEmbi(Writer& w, const std::vector<EmbeddedImageDesc>& images, uint32_t version = 1);

// A texture group; texture lists hold TXTR indices.
struct TextureGroupDesc {
    std::string name{};
    std::string directory{};
    std::string extension{};
    uint32_t type = 0; // 0 Default, 1 dynamic
    std::vector<uint32_t> textures{}, sprites{}, fonts{}, tilesets{};
};
// TGIN: version, count, entry offsets, entries of eight words, then the lists.
Label AddTgin(Writer& w, const std::vector<TextureGroupDesc>& groups, int32_t version = 1);

} // namespace DataFile

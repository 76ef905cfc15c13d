// Builder of the shader chunk SHDR: a count, one entry offset per shader (0
// for an empty slot); each entry {name, kind word, six other-target program
// offsets (written 0), the vertex and pixel compiled program records (or a
// compile-error text in place of one), the attribute count and names, and
// with bit 31 of the kind word the extension block}. A compiled program
// record is 13 words {header, buffer, constant and sampler counts, an unread
// count, input count, byte-code size, then the record-relative offsets of the
// buffer (5 words each), constant (8), sampler (3), unread and input (5)
// records and of the byte code}, followed by those records, the byte code and
// the record's names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace DataFile {

struct ShaderProgramDesc {
    struct Buffer {
        std::string name;
        uint32_t slot = 0, size = 0;
    };
    struct Constant {
        std::string name;
        uint32_t buffer = 0, offset = 0, size = 0, type = 0, columns = 0, rows = 0, elements = 0;
    };
    struct Sampler {
        std::string name;
        uint32_t slot = 0;
    };
    struct Input {
        std::string semantic;
        uint32_t index = 0;
    };
    uint32_t header = 0;
    std::vector<Buffer> buffers{};
    std::vector<Constant> constants{};
    std::vector<Sampler> samplers{};
    std::vector<Input> inputs{};
    std::vector<uint8_t> code{};
};

struct ShaderDesc {
    OptText name{};
    uint32_t kind = 1;
    // The program pair of the target; a text in place of a program is the
    // compiler's message (only one of the two may be one).
    std::optional<ShaderProgramDesc> vertex{}, pixel{};
    OptText vertexError{}, pixelError{};
    std::vector<std::string> attributes{};
    // The extension block (bit 31 of the kind word): its version and, when it
    // is above 0, four programs.
    bool extension = false;
    int32_t extensionVersion = 0;
    std::vector<uint8_t> extensionPrograms[4]{};
};

struct ShdrLabels {
    Label body{};
    std::vector<Label> entries{};            // invalid for empty slots
    std::vector<Label> vertex{}, pixel{};    // the records (invalid when absent)
};

ShdrLabels AddShdr(Writer& w, const std::vector<std::optional<ShaderDesc>>& shaders);

} // namespace DataFile

// The shader chunk SHDR: one entry per shader (empty slots allowed), each
// with its name, kind, the program references of every target, the vertex
// attribute names and, for this machine's target, the vertex and pixel
// compiled program records parsed with their reflection (constant buffers,
// constants, samplers, vertex inputs) and byte code. The graphics layer makes
// its shader table from the entries (GraphicsService_Get().loadShaders).
//
// Invariants:
// - Everything an entry holds is copied out of the file and bounds-checked:
//   a reference outside the file fails the chunk (and the load), never a read.
// - The file bytes read for all entries together stay below four times the
//   file size, so records shared by many entries cannot make the reader build
//   far more than the file holds.
// - Main thread only; the table lives until the next chunk pass or RunnerFreeGame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ChunkReader;

// A compiled program record with its reflection. Offsets inside the record
// are relative to its start; every name is copied.
struct ShaderProgramRecord {
    struct Buffer {
        std::string name;
        uint32_t slot, size;
    };
    struct Constant {
        std::string name;
        uint32_t buffer, offset, size, type, columns, rows, elements;
    };
    struct Sampler {
        std::string name;
        uint32_t slot;
    };
    struct Input {
        std::string semantic;
        uint32_t index;
    };
    uint32_t header = 0; // word 0, carried along
    std::vector<Buffer> buffers;
    std::vector<Constant> constants;
    std::vector<Sampler> samplers;
    std::vector<Input> inputs;
    std::vector<uint8_t> code;
};

struct ShaderChunkEntry {
    std::string name;
    uint32_t kind = 0;              // bits 0-30 of the kind word
    uint32_t programs[8] = {};      // file offsets: three other-target pairs, then the vertex and pixel records
    uint32_t extension[4] = {};     // file offsets of the extension programs (0: none)
    uint32_t extensionSize[4] = {};
    std::vector<std::string> attributes;
    // Both programs of this target present: their parsed records.
    bool hasPrograms = false;
    ShaderProgramRecord vertex, pixel;
    // Exactly one present: the text it points at is the compiler's message,
    // from the vertex (stage 0) or the pixel program (stage 1).
    bool hasCompileError = false;
    std::string compileError;
    uint8_t errorStage = 0;
};

// Reads the chunk into the table (replacing it). False, with a load error
// naming the chunk, when it is damaged; the table is then empty.
bool SHDR_Load(ChunkReader& chunk);
// Entries in slot order; null for an empty slot or an index outside the table.
int32_t ShaderChunk_Count();
const ShaderChunkEntry* ShaderChunk_Entry(int32_t index);
void ShaderChunk_Reset();

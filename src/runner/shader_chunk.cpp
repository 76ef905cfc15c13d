/*
 * Parses the shader chunk of the game data into a table with one slot per shader. SHDR_Load walks
 * the chunk's offset list and hands each used offset to ShaderReading, whose Entry reads the fixed
 * words and attribute names and passes the last two program references to Record, or reads a
 * message when just one is set. Failure is kept in the ChunkReader, so helpers report through it
 * and callers test Ok(). One byte budget is shared by all entries of a load, and a failed load
 * leaves the table empty.
 */
#include "runner/shader_chunk.h"

#include <cstring>

#include "runner/data_file.h"

namespace {

// A null pointer marks an empty slot, which keeps the index equal to the shader's slot number. The
// table owns the entries, so pointers from ShaderChunk_Entry end with the next load or reset.
std::vector<std::unique_ptr<ShaderChunkEntry>> g_ShaderEntries;

constexpr uint32_t kRecordHeaderWords = 13;
// Name offset, kind word, eight program offsets and the attribute count: 1 + 1 + 8 + 1 words, 44
// bytes.
constexpr uint32_t kEntryFixedWords = 11;

// Reads shader records with a budget of copied bytes.
struct ShaderReading {
    ChunkReader& chunk;
    uint64_t budget;

    bool Spend(uint64_t bytes)
    {
        // Compared before subtracting, because the unsigned budget would wrap to a huge value.
        if (bytes > budget) return chunk.Fail("the shaders copy more than the file holds", chunk.Body());
        budget -= bytes;
        return true;
    }

    // A text at an absolute offset (0: empty).
    bool TextAt(uint64_t offset, std::string& out)
    {
        if (offset == 0) {
            out.clear();
            return true;
        }
        // Offsets arrive as 64 bits because record plus relative can pass 32: 0xFFFFFF00 + 0x200
        // is 0x100000100, which the cast below would turn into 0x100.
        if (offset > UINT32_MAX) return chunk.Fail("a string lies outside the file", offset);
        const char* text = chunk.Text(static_cast<uint32_t>(offset));
        if (!chunk.Ok()) return false;
        const size_t length = std::strlen(text);
        // The terminator is charged too, so "abc" costs 4 bytes and even an empty text costs 1.
        if (!Spend(length + 1)) return false;
        out.assign(text, length);
        return true;
    }

    // A table of count entries of `words` words at the record-relative offset;
    // answers its absolute offset (0 with the chunk failed when it does not fit).
    uint64_t RecordTable(uint64_t record, uint32_t relative, uint32_t count, uint32_t words)
    {
        // 0 also stands for an empty table, so callers tell failure by chunk.Ok() and not by the
        // result.
        if (count == 0) return 0;
        if (relative == 0) {
            chunk.Fail("a shader program lists records it does not place", record);
            return 0;
        }
        const uint64_t at = record + relative;
        if (!chunk.Table(at, count, 4ull * words) || !Spend(uint64_t(count) * 4ull * words)) return 0;
        return at;
    }

    bool Record(uint64_t r, ShaderProgramRecord& out)
    {
        if (!chunk.Table(r, kRecordHeaderWords, 4)) return false;
        uint32_t w[kRecordHeaderWords];
        for (uint32_t i = 0; i < kRecordHeaderWords; ++i) w[i] = chunk.U32(r + 4ull * i);
        out.header = w[0];
        const uint32_t buffers = w[1], constants = w[2], samplers = w[3], inputs = w[5], codeSize = w[6];

        const uint64_t b = RecordTable(r, w[7], buffers, 5);
        // Has to come before the resize: the count is straight from the file, and only a table
        // that fits and is paid for may size the vector. The three tables below follow the same
        // order.
        if (!chunk.Ok()) return false;
        out.buffers.resize(buffers);
        for (uint32_t i = 0; i < buffers; ++i) {
            const uint64_t at = b + 20ull * i;
            ShaderProgramRecord::Buffer& e = out.buffers[i];
            // Names in a record are relative to its start: record 1000 with offset 52 reads at
            // 1052. Offset 0 stays 0 and gives an empty name.
            if (!TextAt(RelativeText(r, chunk.U32(at)), e.name)) return false;
            e.slot = chunk.U32(at + 4);
            e.size = chunk.U32(at + 16);
        }
        const uint64_t c = RecordTable(r, w[8], constants, 8);
        if (!chunk.Ok()) return false;
        out.constants.resize(constants);
        for (uint32_t i = 0; i < constants; ++i) {
            const uint64_t at = c + 32ull * i;
            ShaderProgramRecord::Constant& e = out.constants[i];
            if (!TextAt(RelativeText(r, chunk.U32(at)), e.name)) return false;
            e.buffer = chunk.U32(at + 4);
            e.offset = chunk.U32(at + 8);
            e.size = chunk.U32(at + 12);
            e.type = chunk.U32(at + 16);
            e.columns = chunk.U32(at + 20);
            e.rows = chunk.U32(at + 24);
            e.elements = chunk.U32(at + 28);
        }
        const uint64_t s = RecordTable(r, w[9], samplers, 3);
        if (!chunk.Ok()) return false;
        out.samplers.resize(samplers);
        for (uint32_t i = 0; i < samplers; ++i) {
            const uint64_t at = s + 12ull * i;
            if (!TextAt(RelativeText(r, chunk.U32(at)), out.samplers[i].name)) return false;
            out.samplers[i].slot = chunk.U32(at + 4);
        }
        const uint64_t v = RecordTable(r, w[11], inputs, 5);
        if (!chunk.Ok()) return false;
        out.inputs.resize(inputs);
        for (uint32_t i = 0; i < inputs; ++i) {
            const uint64_t at = v + 20ull * i;
            if (!TextAt(RelativeText(r, chunk.U32(at)), out.inputs[i].semantic)) return false;
            out.inputs[i].index = chunk.U32(at + 4);
        }
        if (codeSize != 0) {
            if (w[12] == 0) return chunk.Fail("a shader program has byte code it does not place", r);
            const uint64_t at = r + w[12];
            if (!chunk.Table(at, codeSize, 1) || !Spend(codeSize)) return false;
            const uint8_t* base = chunk.File().Base();
            // Copied, so the byte code does not depend on the file's memory.
            out.code.assign(base + at, base + at + codeSize);
        }
        return chunk.Ok();
    }

    // A record-relative text offset as an absolute one (0 stays 0).
    static uint64_t RelativeText(uint64_t record, uint32_t relative) { return relative ? record + relative : 0; }

    bool Entry(uint64_t e, ShaderChunkEntry& out)
    {
        if (!chunk.Table(e, kEntryFixedWords, 4)) return false;
        // Offsets in an entry are absolute, unlike those inside a program record.
        if (!TextAt(chunk.U32(e), out.name)) return false;
        const uint32_t kindWord = chunk.U32(e + 4);
        // The top bit only announces the extension block: 0x80000002 is kind 2 with a block.
        out.kind = kindWord & 0x7FFFFFFFu;
        for (uint32_t i = 0; i < 8; ++i) out.programs[i] = chunk.U32(e + 8 + 4ull * i);
        const int32_t attributes = chunk.I32(e + 40);
        // Rejected before the casts below, which would turn -1 into 4294967295.
        if (attributes < 0) return chunk.Fail("a shader has a negative attribute count", e + 40);
        if (!chunk.Table(e + 44, uint32_t(attributes), 4) || !Spend(uint64_t(attributes) * 4)) return false;
        out.attributes.resize(size_t(attributes));
        for (int32_t i = 0; i < attributes; ++i)
            if (!TextAt(chunk.U32(e + 44 + 4ull * uint32_t(i)), out.attributes[size_t(i)])) return false;
        if (kindWord & 0x80000000u) {
            // The block follows the attribute names: with 3 attributes it starts at e + 56, a
            // version word and then four offset and size pairs.
            const uint64_t ext = e + 44 + 4ull * uint32_t(attributes);
            const int32_t version = chunk.I32(ext);
            if (version > 0 && chunk.Table(ext + 4, 8, 4)) {
                for (uint32_t i = 0; i < 4; ++i) {
                    out.extension[i] = chunk.U32(ext + 4 + 8ull * i);
                    out.extensionSize[i] = chunk.U32(ext + 8 + 8ull * i);
                    // Only the range is checked; these programs stay file offsets, so nothing is
                    // charged to the budget.
                    if (out.extension[i] != 0 && !chunk.Table(out.extension[i], out.extensionSize[i], 1)) return false;
                }
            }
        }
        if (!chunk.Ok()) return false;
        const uint32_t vertex = out.programs[6], pixel = out.programs[7];
        if (vertex != 0 && pixel != 0) {
            out.hasPrograms = true;
            return Record(vertex, out.vertex) && Record(pixel, out.pixel);
        }
        if (vertex != 0 || pixel != 0) {
            out.hasCompileError = true;
            out.errorStage = vertex != 0 ? 0 : 1;
            return TextAt(vertex != 0 ? vertex : pixel, out.compileError);
        }
        return true;
    }
};

} // namespace

bool SHDR_Load(ChunkReader& chunk)
{
    ShaderChunk_Reset();
    const uint64_t body = chunk.Body();
    const uint32_t count = chunk.U32(body);
    // Computed in 64 bits: a count of 0xFFFFFFFF needs 17179869184 bytes, where 32 bits would wrap
    // to 0 and pass. It also guards the resize below.
    if (!chunk.BodyHas(4 + 4ull * count)) return false;
    // The fixed 65536 gives small files room: 10000 bytes allow 105536.
    ShaderReading reading{chunk, 4ull * chunk.File().Size() + 65536};
    g_ShaderEntries.resize(count);
    for (uint32_t i = 0; i < count && chunk.Ok(); ++i) {
        const uint32_t offset = chunk.U32(body + 4 + 4ull * i);
        if (offset == 0) continue;
        auto entry = std::make_unique<ShaderChunkEntry>();
        // Leaving the loop counts as failure only through chunk.Ok() below, so every false return
        // in ShaderReading must have marked the chunk failed. The entry is stored only once it is
        // fully parsed.
        if (!reading.Spend(4ull * kEntryFixedWords) || !reading.Entry(offset, *entry)) break;
        g_ShaderEntries[i] = std::move(entry);
    }
    if (chunk.Ok()) return true;
    ShaderChunk_Reset();
    return false;
}

int32_t ShaderChunk_Count() { return static_cast<int32_t>(g_ShaderEntries.size()); }

const ShaderChunkEntry* ShaderChunk_Entry(int32_t index)
{
    if (index < 0 || index >= ShaderChunk_Count()) return nullptr;
    return g_ShaderEntries[static_cast<size_t>(index)].get();
}

void ShaderChunk_Reset()
{
    g_ShaderEntries.clear();
    // clear() alone would keep the vector's capacity.
    g_ShaderEntries.shrink_to_fit();
}

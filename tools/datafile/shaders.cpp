/*
 * Writes the SHDR chunk: a count, an offset table and an entry per present shader, followed by
 * that shader's programs. AddShdr reserves the offset words of an entry, appends the vertex and
 * pixel parts, then patches the words. AddProgramRecord works the other way: it computes the
 * layout first and writes offsets relative to the record's own start, so the sizes it assumes must
 * match what it appends.
 */
#include "datafile/shaders.h"

namespace DataFile {

namespace {

// Writes one compiled program record at the end of the chunk; its label.
Label AddProgramRecord(Chunk& c, const ShaderProgramDesc& p)
{
    // The record starts on a 4-byte boundary so that the padding after the byte code agrees with
    // the rounding used for names.
    c.Align(4);
    const uint32_t start = c.Here().offset;
    // The head is 13 words, 52 bytes. With one buffer, two constants, no samplers, one input and
    // 10 bytes of code, constants is 72, samplers and inputs are 136, code is 156 and names is
    // 168.
    const uint32_t buffers = 52;
    const uint32_t constants = buffers + 20 * static_cast<uint32_t>(p.buffers.size());
    const uint32_t samplers = constants + 32 * static_cast<uint32_t>(p.constants.size());
    const uint32_t inputs = samplers + 12 * static_cast<uint32_t>(p.samplers.size());
    const uint32_t code = inputs + 20 * static_cast<uint32_t>(p.inputs.size());
    uint32_t names = code + static_cast<uint32_t>((p.code.size() + 3) / 4 * 4);
    std::vector<const std::string*> texts;
    // The record-relative offset of a name placed after the byte code.
    auto name = [&](const std::string& text) {
        // Hands out the next free place, counting the closing 0 byte. The texts are written later
        // in the order of these calls, so that order must not change. Equal names each get their
        // own copy.
        const uint32_t at = names;
        names += static_cast<uint32_t>(text.size() + 1);
        texts.push_back(&text);
        return at;
    };
    // An empty table gets offset 0 instead of the place where it would have begun.
    auto orNone = [](size_t count, uint32_t offset) { return count ? offset : 0u; };
    c.U32(p.header);
    c.U32(static_cast<uint32_t>(p.buffers.size()));
    c.U32(static_cast<uint32_t>(p.constants.size()));
    c.U32(static_cast<uint32_t>(p.samplers.size()));
    c.U32(0);
    c.U32(static_cast<uint32_t>(p.inputs.size()));
    c.U32(static_cast<uint32_t>(p.code.size()));
    c.U32(orNone(p.buffers.size(), buffers));
    c.U32(orNone(p.constants.size(), constants));
    c.U32(orNone(p.samplers.size(), samplers));
    c.U32(0);
    c.U32(orNone(p.inputs.size(), inputs));
    c.U32(orNone(p.code.size(), code));
    for (const auto& b : p.buffers) {
        c.U32(name(b.name));
        c.U32(b.slot);
        c.Zeros(8);
        c.U32(b.size);
    }
    for (const auto& k : p.constants) {
        c.U32(name(k.name));
        for (uint32_t v : {k.buffer, k.offset, k.size, k.type, k.columns, k.rows, k.elements}) c.U32(v);
    }
    for (const auto& s : p.samplers) {
        c.U32(name(s.name));
        c.U32(s.slot);
        c.U32(0);
    }
    for (const auto& in : p.inputs) {
        c.U32(name(in.semantic));
        c.U32(in.index);
        c.Zeros(12);
    }
    c.Bytes(p.code);
    c.Align(4);
    for (const std::string* t : texts) {
        c.Bytes(t->data(), t->size());
        c.U8(0);
    }
    return c.At(start);
}

} // namespace

ShdrLabels AddShdr(Writer& w, const std::vector<std::optional<ShaderDesc>>& shaders)
{
    Chunk& c = w.Add("SHDR");
    ShdrLabels labels;
    labels.body = c.U32(static_cast<uint32_t>(shaders.size()));
    const uint32_t table = c.Zeros(4 * shaders.size()).offset;
    labels.entries.resize(shaders.size());
    labels.vertex.resize(shaders.size());
    labels.pixel.resize(shaders.size());
    for (size_t i = 0; i < shaders.size(); ++i) {
        if (!shaders[i]) continue;
        const ShaderDesc& s = *shaders[i];
        const Label entry = c.Text(s.name);
        // The top bit marks an entry that has the extension words after its attributes.
        c.U32(s.kind | (s.extension ? 0x80000000u : 0u));
        c.Zeros(6 * 4);
        // The first of two adjacent slots, vertex here and pixel 4 bytes on.
        const uint32_t programs = c.U32(0).offset;
        c.U32(0);
        c.I32(static_cast<int32_t>(s.attributes.size()));
        for (const std::string& a : s.attributes) c.Text(a);
        uint32_t extension = 0;
        if (s.extension) {
            c.I32(s.extensionVersion);
            // Four pairs of offset and size. The version word is written in any case, the pairs
            // only for a version above 0; extension stays 0 without them.
            if (s.extensionVersion > 0) extension = c.Zeros(8 * 4).offset;
        }
        // A program takes precedence over an error text. The text is stored with its closing 0
        // byte, and the same slot points to it.
        if (s.vertex) labels.vertex[i] = AddProgramRecord(c, *s.vertex);
        else if (s.vertexError) labels.vertex[i] = c.Bytes(s.vertexError->c_str(), s.vertexError->size() + 1);
        if (s.pixel) labels.pixel[i] = AddProgramRecord(c, *s.pixel);
        else if (s.pixelError) labels.pixel[i] = c.Bytes(s.pixelError->c_str(), s.pixelError->size() + 1);
        c.SetRef(programs, labels.vertex[i]);
        c.SetRef(programs + 4, labels.pixel[i]);
        if (extension != 0)
            for (uint32_t k = 0; k < 4; ++k) {
                const std::vector<uint8_t>& blob = s.extensionPrograms[k];
                // An empty blob leaves its pair at 0. Blob 2 has its offset at extension + 16 and
                // its size at extension + 20.
                if (blob.empty()) continue;
                c.SetRef(extension + 8 * k, c.Bytes(blob));
                c.SetU32(extension + 8 * k + 4, static_cast<uint32_t>(blob.size()));
            }
        labels.entries[i] = entry;
        c.SetRef(table + 4 * static_cast<uint32_t>(i), entry);
    }
    return labels;
}

} // namespace DataFile

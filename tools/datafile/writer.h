// Data-file writer: the "FORM" container, its chunks, the string pool and the
// fix-ups that turn "the address of X" into absolute file offsets.
//
// A builder appends bytes to a Chunk and asks for references (to a pooled
// text, to a Label in any chunk); nothing is absolute until Writer::Build runs
// the one layout pass. All integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace DataFile {

// A text that may be absent: absent is written as the string reference 0.
using OptText = std::optional<std::string>;

// A byte position inside a chunk body. Invariant: chunk indexes the writer that
// made it; the layout pass maps it to an absolute file offset.
struct Label {
    int32_t chunk = -1; // -1: no label (a reference to it is written as 0)
    uint32_t offset = 0;

    bool Valid() const { return chunk >= 0; }
    Label Plus(uint32_t bytes) const { return {chunk, offset + bytes}; }
};

class Writer;

// One chunk: a 4-character tag and a body. Every Put returns the Label of the
// first byte it wrote.
class Chunk {
public:
    Chunk(Writer& writer, int32_t index, std::string tag);
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;

    const std::string& Tag() const { return m_tag; }
    int32_t Index() const { return m_index; }
    uint32_t Size() const { return static_cast<uint32_t>(m_body.size()); }
    Label Here() const { return {m_index, Size()}; }
    Label At(uint32_t offset) const { return {m_index, offset}; }
    const std::vector<uint8_t>& Body() const { return m_body; }

    Label U8(uint8_t v);
    Label U16(uint16_t v);
    Label I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
    Label U32(uint32_t v);
    Label I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    Label U64(uint64_t v);
    Label F32(float v);
    Label Bytes(const void* data, size_t size);
    Label Bytes(const std::vector<uint8_t>& data) { return Bytes(data.data(), data.size()); }
    Label Zeros(size_t count);
    // Pads with zeros until the size is a multiple of `alignment`.
    void Align(uint32_t alignment);
    // Overwrites a 32-bit word already written in this chunk.
    void SetU32(uint32_t offset, uint32_t v);

    // u32 string reference to the text (absent: 0).
    Label Text(const OptText& text);
    Label Text(const std::string& text) { return Text(OptText(text)); }
    Label Text(const char* text) { return Text(OptText(text)); }
    // u32 reference to the pooled entry of the text: 4 bytes before the text,
    // where its byte length is stored (the string table's form).
    Label TextEntry(std::string_view text);
    // u32 absolute file offset of `target` plus `addend` (invalid target: 0).
    Label Ref(Label target, int32_t addend = 0);
    // u32 file offset of `target` minus that of `base`.
    Label Rel(Label target, Label base);
    // Makes the word already written at `offset` a reference as Ref() writes
    // it: for tables written before the records they point at.
    void SetRef(uint32_t offset, Label target, int32_t addend = 0);

    // Bodies are padded to a multiple of 8 so that every chunk body starts
    // 8-byte aligned; Exact() keeps the body length as written.
    void Exact() { m_exact = true; }
    bool IsExact() const { return m_exact; }

private:
    friend class Writer;
    Writer& m_writer;
    int32_t m_index;
    std::string m_tag;
    std::vector<uint8_t> m_body;
    bool m_exact = false;
};

// Where a pooled text lives in the built file.
enum class TextPlacement {
    Pool,   // one pool in the STRG chunk, listed by its table (data files)
    Inline, // at the end of the first chunk that refers to it (debug-information files)
};

struct ChunkPlace {
    std::string tag;
    uint32_t header = 0; // file offset of the tag
    uint32_t length = 0; // body length as written in the header
};

// A built file. Labels of the writer that built it resolve against it.
struct Image {
    std::vector<uint8_t> bytes;
    std::vector<ChunkPlace> chunks; // in file order = writer order

    // Absolute file offset of a label (0 for an invalid one).
    uint32_t AddressOf(Label label) const;
    // File offset of the text of a pooled string; 0 when it was not pooled.
    uint32_t TextAddress(std::string_view text) const;
    // First chunk with the tag, or null.
    const ChunkPlace* FindChunk(std::string_view tag) const;
    // Writes the bytes to a file; false when that fails.
    bool Save(const std::string& path) const;

    std::unordered_map<std::string, uint32_t> textAddress;
};

// Owns the chunks of one file (a data file or a debug-information file).
// Invariant: chunk i of the writer is chunk i of the file; chunks stay at one
// address for the writer's lifetime.
class Writer {
public:
    explicit Writer(TextPlacement placement = TextPlacement::Pool);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Appends a new chunk; the tag must be 4 characters.
    Chunk& Add(std::string_view tag);
    Chunk& ChunkAt(int32_t index) { return *m_chunks.at(static_cast<size_t>(index)); }
    // First chunk with the tag, or null.
    Chunk* Find(std::string_view tag);
    size_t ChunkCount() const { return m_chunks.size(); }

    // Format version (the game header's byte 1), read by the builders whose
    // layout depends on it. The header builder sets it.
    uint8_t Version() const { return m_version; }
    void SetVersion(uint8_t version) { m_version = version; }

    // Makes `chunk` (empty so far) the pool: its body becomes a u32 count, the
    // entry offsets, then the entries {u32 length, text, 0, padding to 4}.
    // `first` are placed first, in order, so their table index is known.
    void SetPoolChunk(Chunk& chunk, const std::vector<std::string>& first);
    // Table index of a pooled text in the pool chunk, or -1 (valid after Build).
    int32_t PoolIndex(std::string_view text) const;
    // The pool chunk (after Build in Pool mode when texts were used), or -1.
    int32_t PoolChunk() const { return m_poolChunk; }

    // The u32 at `at` (inside a chunk) becomes
    //   (its written value & keep) | ((offset(next) - offset(at)) & ~keep),
    // the distance being 0 without `next`: the link of an occurrence chain.
    void Chain(Label at, Label next, uint32_t keep);

    // The layout pass: places every chunk and text, patches every reference.
    // In Pool mode a STRG chunk is appended when texts are used and no pool
    // chunk was chosen. Can be called again after more chunks are added.
    Image Build();

private:
    friend class Chunk;
    enum class FixKind { Abs, Text, TextEntry, Rel, Chain };
    struct Fixup {
        Label at{};
        FixKind kind;
        Label target{};
        Label base{};
        int32_t addend = 0;
        uint32_t text = 0;
        uint32_t keep = 0;
    };
    uint32_t Intern(std::string_view text, int32_t fromChunk);
    void AddFixup(const Fixup& f) { m_fixups.push_back(f); }

    TextPlacement m_placement;
    uint8_t m_version = 17;
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    std::vector<std::string> m_texts;             // by text id
    std::vector<int32_t> m_textHome;              // Inline: chunk of first use
    std::unordered_map<std::string, uint32_t> m_textIds;
    std::vector<Fixup> m_fixups;
    int32_t m_poolChunk = -1;
    std::vector<uint32_t> m_poolFirst;            // text ids placed first
    std::vector<uint32_t> m_poolOrder;            // text ids in table order (after Build)
};

// Names of compiled code: the compiled code table is sorted by name (byte
// order), so a code index is a name's place in the sorted, duplicate-free list.
std::vector<std::string> CodeIndex_Sorted(std::vector<std::string> names);
// Index of `name` among the sorted names, or -1 when it is not one of them.
int32_t CodeIndex_Of(const std::vector<std::string>& names, std::string_view name);

} // namespace DataFile

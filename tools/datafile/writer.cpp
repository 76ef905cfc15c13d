/*
 * Assembles a "FORM" file from tagged chunks whose words may point at each other. Builders append
 * to chunk bodies and get labels, each a chunk index with an offset in that body, which stay valid
 * while other chunks grow. A word that needs an address is written as 0 and recorded with the
 * Writer as a fix-up. Build then places the texts, lays out the chunks, and patches every fix-up
 * once all addresses are known. Texts are interned, so equal strings share one entry, either in a
 * pool chunk or in the chunk that used them first.
 */
#include "datafile/writer.h"

#include <algorithm>
#include <unordered_set>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace DataFile {

namespace {

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const std::vector<uint8_t>& in, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
    return v;
}

void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    out.resize(out.size() + 4);
    PutU32(out, out.size() - 4, v);
}

void PadTo(std::vector<uint8_t>& out, size_t alignment) {
    while (out.size() % alignment != 0) out.push_back(0);
}

// A pooled entry: u32 byte length, the text, its terminator, zeros to 4 bytes.
// Returns the entry's offset in `out`.
uint32_t AppendEntry(std::vector<uint8_t>& out, const std::string& text) {
    PadTo(out, 4);
    uint32_t at = static_cast<uint32_t>(out.size());
    // The length leaves out the terminator: "ab" is stored as the length 2, two characters, the
    // terminator and one zero, 8 bytes in all.
    AppendU32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    PadTo(out, 4);
    return at;
}

} // namespace

// ---- Chunk -------------------------------------------------------------------

Chunk::Chunk(Writer& writer, int32_t index, std::string tag)
    : m_writer(writer), m_index(index), m_tag(std::move(tag)) {}

// Like the other appending methods, returns the label of the value's first byte, taken before the
// body grows.
Label Chunk::U8(uint8_t v) {
    Label at = Here();
    m_body.push_back(v);
    return at;
}

Label Chunk::U16(uint16_t v) {
    Label at = Here();
    m_body.push_back(static_cast<uint8_t>(v));
    m_body.push_back(static_cast<uint8_t>(v >> 8));
    return at;
}

Label Chunk::U32(uint32_t v) {
    Label at = Here();
    AppendU32(m_body, v);
    return at;
}

// The low word goes first, and the label names it.
Label Chunk::U64(uint64_t v) {
    Label at = U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
    return at;
}

Label Chunk::F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return U32(bits);
}

Label Chunk::Bytes(const void* data, size_t size) {
    Label at = Here();
    const auto* p = static_cast<const uint8_t*>(data);
    m_body.insert(m_body.end(), p, p + size);
    return at;
}

Label Chunk::Zeros(size_t count) {
    Label at = Here();
    m_body.resize(m_body.size() + count, 0);
    return at;
}

// Counts from the start of the body, not of the file. The first body starts at file offset 16 and
// Build pads bodies to 8, so alignments of 2, 4 and 8 also hold in the file unless an exact chunk
// of another size comes earlier.
void Chunk::Align(uint32_t alignment) { PadTo(m_body, alignment); }

// Overwrites a word that is already there; it does not extend the body.
void Chunk::SetU32(uint32_t offset, uint32_t v) {
    if (offset + 4 > m_body.size()) throw std::out_of_range("Chunk::SetU32 past the body");
    PutU32(m_body, offset, v);
}

// The word becomes the address of the characters, past the length word. An absent text leaves 0
// with no fix-up, whereas a present but empty one is interned and gets an address.
Label Chunk::Text(const OptText& text) {
    Label at = U32(0);
    if (text) m_writer.AddFixup({.at = at, .kind = Writer::FixKind::Text, .text = m_writer.Intern(*text, m_index)});
    return at;
}

// Points at the entry's length word, 4 bytes before the address Text would give.
Label Chunk::TextEntry(std::string_view text) {
    Label at = U32(0);
    m_writer.AddFixup({.at = at, .kind = Writer::FixKind::TextEntry, .text = m_writer.Intern(text, m_index)});
    return at;
}

// The target may lie in any chunk, before or after this word, since its address is looked up only
// in Build.
Label Chunk::Ref(Label target, int32_t addend) {
    Label at = U32(0);
    SetRef(at.offset, target, addend);
    return at;
}

// Fills in a word reserved earlier, for targets written after it. An invalid target means "none":
// the word stays 0 and the addend is not applied.
void Chunk::SetRef(uint32_t offset, Label target, int32_t addend) {
    SetU32(offset, 0);
    if (!target.Valid()) return;
    m_writer.AddFixup({.at = At(offset), .kind = Writer::FixKind::Abs, .target = target, .addend = addend});
}

// Stores target minus base as a 32-bit difference; a target before its base gives the two's
// complement of the distance.
Label Chunk::Rel(Label target, Label base) {
    Label at = U32(0);
    m_writer.AddFixup({.at = at, .kind = Writer::FixKind::Rel, .target = target, .base = base});
    return at;
}

// ---- Image -------------------------------------------------------------------

uint32_t Image::AddressOf(Label label) const {
    if (!label.Valid() || static_cast<size_t>(label.chunk) >= chunks.size()) return 0;
    // `header` is where the chunk's tag starts, and the tag and size take 8 bytes. The first
    // header is at 8, so no label in a body has an address below 16 and 0 can stand for "no
    // address".
    return chunks[static_cast<size_t>(label.chunk)].header + 8 + label.offset;
}

// The map is filled by Writer::Build and holds addresses of the characters, not of the entries.
uint32_t Image::TextAddress(std::string_view text) const {
    auto it = textAddress.find(std::string(text));
    return it == textAddress.end() ? 0 : it->second;
}

const ChunkPlace* Image::FindChunk(std::string_view tag) const {
    for (const ChunkPlace& c : chunks)
        if (c.tag == tag) return &c;
    return nullptr;
}

bool Image::Save(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// ---- Writer ------------------------------------------------------------------

Writer::Writer(TextPlacement placement) : m_placement(placement) {}

// The index is the chunk's position in m_chunks, which labels use. Chunks are held by pointer, so
// a returned reference stays valid when more are added. Tags may repeat; Find returns the first
// match.
Chunk& Writer::Add(std::string_view tag) {
    if (tag.size() != 4) throw std::invalid_argument("chunk tags have 4 characters");
    auto index = static_cast<int32_t>(m_chunks.size());
    m_chunks.push_back(std::make_unique<Chunk>(*this, index, std::string(tag)));
    return *m_chunks.back();
}

Chunk* Writer::Find(std::string_view tag) {
    for (auto& c : m_chunks)
        if (c->Tag() == tag) return c.get();
    return nullptr;
}

// Ids count up from 0 and index both m_texts and m_textHome. The first chunk to use a text becomes
// its home, where inline placement stores it; later uses only get the id.
uint32_t Writer::Intern(std::string_view text, int32_t fromChunk) {
    std::string key(text);
    auto it = m_textIds.find(key);
    if (it != m_textIds.end()) return it->second;
    auto id = static_cast<uint32_t>(m_texts.size());
    m_texts.push_back(key);
    m_textHome.push_back(fromChunk);
    m_textIds.emplace(std::move(key), id);
    return id;
}

// The chunk must be empty because Build appends the entry count to it and expects the table at
// offset 4. The texts in `first` lead the pool in the given order, whatever ids they already have.
void Writer::SetPoolChunk(Chunk& chunk, const std::vector<std::string>& first) {
    if (chunk.Size() != 0) throw std::logic_error("the pool chunk must be empty");
    m_poolChunk = chunk.Index();
    // Each text once, in first-seen order (a set keeps this linear).
    std::unordered_set<uint32_t> listed(m_poolFirst.begin(), m_poolFirst.end());
    for (const std::string& s : first) {
        uint32_t id = Intern(s, chunk.Index());
        if (listed.insert(id).second) m_poolFirst.push_back(id);
    }
}

// Meaningful after Build, which fills m_poolOrder; a text that was never interned gives -1.
int32_t Writer::PoolIndex(std::string_view text) const {
    auto it = m_textIds.find(std::string(text));
    if (it == m_textIds.end()) return -1;
    auto pos = std::find(m_poolOrder.begin(), m_poolOrder.end(), it->second);
    return pos == m_poolOrder.end() ? -1 : static_cast<int32_t>(pos - m_poolOrder.begin());
}

// Build fills the word at `at` with the distance to `next`, leaving the bits set in `keep` as they
// were written.
void Writer::Chain(Label at, Label next, uint32_t keep) {
    AddFixup({.at = at, .kind = FixKind::Chain, .target = next, .keep = keep});
}

// The order of the steps matters: texts change body sizes, sizes decide chunk positions, and
// positions decide every address that gets patched.
Image Writer::Build() {
    if (m_placement == TextPlacement::Pool && m_poolChunk < 0 && !m_texts.empty())
        SetPoolChunk(Add("STRG"), {});

    // Final bodies: the written bytes plus the texts that live in the chunk.
    std::vector<std::vector<uint8_t>> bodies(m_chunks.size());
    std::vector<uint32_t> textEntry(m_texts.size(), 0); // entry offset in its home body
    std::vector<int32_t> textHome(m_texts.size(), -1);
    // Works on copies, so m_body keeps only what the builders wrote; the fix-up check below
    // depends on that size.
    for (size_t i = 0; i < m_chunks.size(); ++i) bodies[i] = m_chunks[i]->m_body;

    if (m_placement == TextPlacement::Pool && m_poolChunk >= 0) {
        // Listed texts come first, the rest follow in the order they were interned.
        m_poolOrder = m_poolFirst;
        std::vector<bool> first(m_texts.size(), false);
        for (uint32_t id : m_poolFirst) first[id] = true;
        for (uint32_t id = 0; id < m_texts.size(); ++id)
            if (!first[id]) m_poolOrder.push_back(id);
        std::vector<uint8_t>& pool = bodies[static_cast<size_t>(m_poolChunk)];
        // Pool layout: the count, one offset per text, then the entries. The table must have its
        // full size before the first entry is appended, or the entry offsets would be wrong.
        AppendU32(pool, static_cast<uint32_t>(m_poolOrder.size()));
        pool.resize(pool.size() + 4 * m_poolOrder.size(), 0); // the table, patched below
        for (uint32_t id : m_poolOrder) {
            textEntry[id] = AppendEntry(pool, m_texts[id]);
            textHome[id] = m_poolChunk;
        }
    } else if (m_placement == TextPlacement::Inline) {
        // Inline texts go after all the written bytes of their home chunk, so labels into that
        // chunk do not move.
        for (uint32_t id = 0; id < m_texts.size(); ++id) {
            auto home = static_cast<size_t>(m_textHome[id]);
            textEntry[id] = AppendEntry(bodies[home], m_texts[id]);
            textHome[id] = m_textHome[id];
        }
    }

    Image image;
    // Starts after the "FORM" tag and the file size word. Two chunks with 8-byte bodies get their
    // headers at 8 and 24.
    uint32_t pos = 8;
    for (size_t i = 0; i < m_chunks.size(); ++i) {
        // Padding is part of the chunk's stored size. Exact chunks keep their length, so the next
        // header may then be unaligned.
        if (!m_chunks[i]->IsExact()) PadTo(bodies[i], 8);
        image.chunks.push_back({m_chunks[i]->Tag(), pos, static_cast<uint32_t>(bodies[i].size())});
        pos += 8 + static_cast<uint32_t>(bodies[i].size());
    }

    std::vector<uint8_t>& out = image.bytes;
    out.reserve(pos);
    out.insert(out.end(), {'F', 'O', 'R', 'M'});
    // The outer size excludes its own 8-byte header.
    AppendU32(out, pos - 8);
    for (size_t i = 0; i < m_chunks.size(); ++i) {
        const std::string& tag = m_chunks[i]->Tag();
        out.insert(out.end(), tag.begin(), tag.end());
        AppendU32(out, static_cast<uint32_t>(bodies[i].size()));
        out.insert(out.end(), bodies[i].begin(), bodies[i].end());
    }

    // The entry starts with its length word; adding 4 gives the characters.
    auto textAddress = [&](uint32_t id) {
        return image.AddressOf({textHome[id], textEntry[id]}) + 4;
    };
    for (uint32_t id = 0; id < m_texts.size(); ++id)
        if (textHome[id] >= 0) image.textAddress[m_texts[id]] = textAddress(id);
    if (m_placement == TextPlacement::Pool && m_poolChunk >= 0) {
        // The table follows the pool's count word. Its offsets name the entries, hence the 4 taken
        // off again.
        uint32_t table = image.AddressOf({m_poolChunk, 4});
        for (size_t k = 0; k < m_poolOrder.size(); ++k)
            PutU32(out, table + 4 * k, textAddress(m_poolOrder[k]) - 4);
    }

    // Fix-ups patch words that a builder wrote, never padding or texts.
    auto inBody = [&](Label l) {
        return l.Valid() && static_cast<size_t>(l.chunk) < m_chunks.size() &&
               static_cast<size_t>(l.offset) + 4 <= m_chunks[static_cast<size_t>(l.chunk)]->m_body.size();
    };
    // Runs in the order of recording, so if two fix-ups name the same word, the later one works on
    // the result of the earlier.
    for (const Fixup& f : m_fixups) {
        if (!inBody(f.at)) throw std::logic_error("a fix-up names a word outside its chunk");
        uint32_t at = image.AddressOf(f.at);
        uint32_t v = 0;
        switch (f.kind) {
        case FixKind::Abs: v = image.AddressOf(f.target) + static_cast<uint32_t>(f.addend); break;
        case FixKind::Text: v = textAddress(f.text); break;
        case FixKind::TextEntry: v = textAddress(f.text) - 4; break;
        case FixKind::Rel: v = image.AddressOf(f.target) - image.AddressOf(f.base); break;
        // The distance is measured from the patched word itself, and an invalid target ends the
        // chain with 0. With keep 0xFF000000, a written word 0x12000000 and a target 0x20 bytes
        // ahead, the result is 0x12000020. The distance must fit in the bits outside `keep`, as
        // higher ones are cut off.
        case FixKind::Chain: {
            uint32_t distance = f.target.Valid() ? image.AddressOf(f.target) - at : 0;
            v = (GetU32(out, at) & f.keep) | (distance & ~f.keep);
            break;
        }
        }
        PutU32(out, at, v);
    }
    return image;
}

// ---- Code indices ------------------------------------------------------------

std::vector<std::string> CodeIndex_Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end()); // std::string compares bytes as unsigned char
    // std::unique removes only neighbouring duplicates, so it relies on the sort above.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// The index counts distinct names in byte order, not positions in `names`: in {"b", "a", "b"}, "b"
// is 1. Each call sorts its own copy, so the input may be in any order.
int32_t CodeIndex_Of(const std::vector<std::string>& names, std::string_view name) {
    std::vector<std::string> sorted = CodeIndex_Sorted(names);
    auto it = std::lower_bound(sorted.begin(), sorted.end(), name);
    if (it == sorted.end() || *it != name) return -1;
    return static_cast<int32_t>(it - sorted.begin());
}

} // namespace DataFile

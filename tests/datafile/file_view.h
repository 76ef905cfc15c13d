// A small bounds-checked reader of built files, for these tests only.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

struct FileView {
    const std::vector<uint8_t>& bytes;

    void Need(size_t at, size_t size) const {
        if (at + size > bytes.size()) throw std::out_of_range("read past the end of the file");
    }
    uint16_t U16(size_t at) const {
        Need(at, 2);
        return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
    }
    int16_t I16(size_t at) const { return static_cast<int16_t>(U16(at)); }
    uint32_t U32(size_t at) const {
        Need(at, 4);
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
        return v;
    }
    int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
    uint64_t U64(size_t at) const { return U32(at) | static_cast<uint64_t>(U32(at + 4)) << 32; }
    float F32(size_t at) const {
        uint32_t bits = U32(at);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    std::string Tag(size_t at) const {
        Need(at, 4);
        return std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4);
    }
    // The zero-terminated text at `at`; throws when no terminator precedes the end.
    std::string Text(size_t at) const {
        std::string s;
        for (size_t i = at;; ++i) {
            Need(i, 1);
            if (bytes[i] == 0) return s;
            s.push_back(static_cast<char>(bytes[i]));
        }
    }
    // The text that the string reference at `at` names.
    std::string TextRef(size_t at) const { return Text(U32(at)); }

    struct ChunkAt {
        std::string tag;
        uint32_t header, length, body;
    };
    // Walks the chunks from offset 8 by their lengths; stops at the end.
    std::vector<ChunkAt> Walk() const {
        std::vector<ChunkAt> out;
        for (size_t at = 8; at + 8 <= bytes.size();) {
            ChunkAt c{Tag(at), static_cast<uint32_t>(at), U32(at + 4), static_cast<uint32_t>(at + 8)};
            out.push_back(c);
            at += 8 + static_cast<size_t>(c.length);
        }
        return out;
    }
    // Body offset of the first chunk with the tag.
    uint32_t Body(const std::string& tag) const {
        for (const ChunkAt& c : Walk())
            if (c.tag == tag) return c.body;
        throw std::runtime_error("no chunk " + tag);
    }
};

// Growable byte buffer for result texts and small owned blocks, both on the
// memory manager.
//
// Invariants:
// - The buffer always has one spare byte past its size for the terminator.
// - A script text never passes TEXT_MAX_LENGTH bytes (31-bit string lengths):
//   a longer result is reported instead of being built; so is one the system
//   cannot give memory for (MemoryManager::CanProvide).
// - Once an allocation fails (the report returned) the buffer stays failed and
//   sets no result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include "core/value.h"

struct RValue;

constexpr uint64_t TEXT_MAX_LENGTH = REFSTRING_MAX_LENGTH;

// False (after reporting "<builtin> :: resulting string is too long") when a
// text of n bytes cannot be a script string or passes the builtin's own
// limit, or (after reporting that there is not enough memory) when it could
// be but the system cannot give it now.
bool TextResult_CheckLength(uint64_t n, uint64_t limit = TEXT_MAX_LENGTH);
// Reports "<builtin> :: not enough memory for a string of <n> bytes".
void TextResult_ReportNoMemory(uint64_t n);

// The result becomes a new string over a copy of n bytes of p (ending at the first zero).
void TextResult_SetBytes(RValue& result, const char* p, size_t n);
// The result becomes a new string taking a memory-manager block of len bytes plus terminator.
void TextResult_Adopt(RValue& result, char* block, uint32_t len);

class TextBuffer {
public:
    explicit TextBuffer(size_t reserve);
    ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    void Append(const char* p, size_t n);
    // Appends the UTF-8 form of a code point.
    void AppendChar(uint32_t cp);
    // Makes room for n more bytes and answers where they start (null when failed).
    char* Extend(size_t n);
    void Truncate(size_t n)
    {
        if (n < m_size) m_size = n;
    }
    size_t Size() const { return m_size; }
    bool Failed() const { return m_failed; }
    char* Data() { return m_data; }
    // The text so far, terminated.
    const char* CStr();
    // Hands the terminated block to the caller (null when failed); the buffer is then empty.
    char* Release(uint32_t* outLen);
    // The result becomes the text (ending at its first zero byte); nothing when failed.
    void SetResult(RValue& result);

private:
    bool Grow(size_t needed);

    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0; // bytes usable for text; the block has one more
    bool m_failed = false;
};

// A zeroed memory-manager array of count elements of a trivial type, freed with the holder.
template <typename T>
class ScratchBlock {
public:
    explicit ScratchBlock(size_t count)
        : m_items(count ? static_cast<T*>(MEM_ALLOC(sizeof(T) * count)) : nullptr), m_count(m_items ? count : 0)
    {
    }
    ~ScratchBlock() { MEM_FREE(m_items); }
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;
    T& operator[](size_t i) { return m_items[i]; }
    T* Get() { return m_items; }
    size_t Count() const { return m_count; }
    bool Ok() const { return m_items != nullptr || m_count == 0; }

private:
    T* m_items;
    size_t m_count;
};

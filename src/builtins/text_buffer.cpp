/*
 * Builds result strings in memory-manager blocks and hands the finished block to a script value
 * without copying it again. Appending goes through Extend and Grow, which check the length,
 * enlarge the block and keep a byte for the terminator. SetResult and Release give the block away
 * and leave the buffer empty. A failed growth sets a flag that stops later growth and makes both
 * of them do nothing.
 */
#include "builtins/text_buffer.h"

#include <cstring>

#include "core/builtin.h"
#include "core/error.h"
#include "core/utf8.h"
#include "core/value.h"

bool TextResult_CheckLength(uint64_t n, uint64_t limit)
{
    if (n > limit || n > TEXT_MAX_LENGTH) {
        Runtime_ReportError("%s :: resulting string is too long", Builtin_GetName(g_pCurrentBuiltin));
        return false;
    }
    if (!MemoryManager::CanProvide(n + 1)) {
        TextResult_ReportNoMemory(n);
        return false;
    }
    return true;
}

void TextResult_ReportNoMemory(uint64_t n)
{
    Runtime_ReportError("%s :: not enough memory for a string of %llu bytes", Builtin_GetName(g_pCurrentBuiltin),
                        static_cast<unsigned long long>(n));
}

void TextResult_Adopt(RValue& result, char* block, uint32_t len)
{
    RefString* s = RefString_Adopt(block, len);
    RValue_FreeIfRef(&result);
    result.flags = 0;
    result.kind = RV_STRING;
    result.str = s;
}

void TextResult_SetBytes(RValue& result, const char* p, size_t n)
{
    n = VM_StrNLen(p, n);
    if (!TextResult_CheckLength(n)) return;
    char* block = static_cast<char*>(MEM_ALLOC_RAW(n + 1));
    if (!block) return;
    // The copy is finished before TextResult_Adopt releases the old value, so p may point into the
    // string that result still holds.
    std::memcpy(block, p, n);
    block[n] = 0;
    TextResult_Adopt(result, block, static_cast<uint32_t>(n));
}

TextBuffer::TextBuffer(size_t reserve)
{
    // Even a reserve of 0 asks for a block, so m_data is null only after a failure or once the
    // block was given away.
    Grow(reserve < 16 ? 16 : reserve);
}

TextBuffer::~TextBuffer()
{
    MEM_FREE(m_data);
}

bool TextBuffer::Grow(size_t needed)
{
    if (m_failed) return false;
    if (needed <= m_capacity && m_data) return true;
    if (!TextResult_CheckLength(needed)) {
        m_failed = true;
        return false;
    }
    // Doubling keeps repeated appends cheap: from 16, a need of 20 gives 32, while a need of 50
    // gives 50.
    size_t cap = m_capacity * 2;
    if (cap < needed) cap = needed;
    if (cap > TEXT_MAX_LENGTH) cap = TEXT_MAX_LENGTH;
    // A fresh block and a copy: a failed allocation leaves the old text intact.
    char* block = static_cast<char*>(MEM_ALLOC_RAW(cap + 1));
    if (!block) {
        m_failed = true;
        return false;
    }
    // On the first growth m_data is null and m_size is 0, so there is nothing to copy.
    if (m_size) std::memcpy(block, m_data, m_size);
    MEM_FREE(m_data);
    m_data = block;
    m_capacity = cap;
    return true;
}

char* TextBuffer::Extend(size_t n)
{
    if (!Grow(m_size + n)) return nullptr;
    // Read after Grow, which may have moved the text; pointers from earlier Extend calls are stale
    // from then on.
    char* at = m_data + m_size;
    m_size += n;
    return at;
}

void TextBuffer::Append(const char* p, size_t n)
{
    if (n == 0) return;
    char* at = Extend(n);
    if (at) std::memcpy(at, p, n);
}

void TextBuffer::AppendChar(uint32_t cp)
{
    // Reserves the longest UTF-8 form, then sets the size back to what was written: U+00E9 takes
    // two bytes, so a size of 10 goes to 14 and ends at 12.
    char* at = Extend(4);
    if (!at) return;
    char* cursor = at;
    UTF8_WriteChar(cursor, cp);
    m_size = static_cast<size_t>(cursor - m_data);
}

const char* TextBuffer::CStr()
{
    if (!m_data) return "";
    m_data[m_size] = 0;
    return m_data;
}

char* TextBuffer::Release(uint32_t* outLen)
{
    if (m_failed || !m_data) return nullptr;
    m_data[m_size] = 0;
    char* block = m_data;
    if (outLen) *outLen = static_cast<uint32_t>(m_size);
    m_data = nullptr;
    m_size = m_capacity = 0;
    return block;
}

void TextBuffer::SetResult(RValue& result)
{
    if (m_failed || !m_data) return;
    m_data[m_size] = 0;
    const size_t len = std::strlen(m_data); // a result text ends at its first zero byte
    char* block = m_data;
    m_data = nullptr;
    m_size = m_capacity = 0;
    TextResult_Adopt(result, block, static_cast<uint32_t>(len));
}

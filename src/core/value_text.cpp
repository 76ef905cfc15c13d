/*
 * Turns a typed value into text by appending to a cursor buffer that the caller owns and that may
 * move as it grows. RValue_AppendText picks the form by the value's kind: short forms are built in
 * a scratch array, strings are copied directly, and arrays and objects go to Container_AppendText
 * with the same cursor, buffer and capacity. Bytes written here pass through AppendBytes, which
 * grows the buffer and keeps the terminating zero. ValueText wraps one such run and owns the
 * resulting buffer.
 */
#include "core/value_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/container_text.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/value.h"

int g_TextQuoteDepth = 0;

namespace {

void AppendBytes(char*& cursor, char*& buffer, int& capacity, const char* text, size_t n)
{
    const size_t used = buffer ? static_cast<size_t>(cursor - buffer) : 0;
    // The capacity is 32-bit and the text must still fit in a string: a text
    // that would pass the longest string is refused before anything is copied.
    if (used + n > REFSTRING_MAX_LENGTH) {
        Runtime_ReportError("resulting string is too long");
        return;
    }
    if (!buffer || static_cast<size_t>(capacity) < used + n + 1) {
        // Doubles the capacity, or takes what the text needs when doubling is too little: with
        // capacity 16, no text yet and 100 bytes to add, the block becomes 102 bytes, not 32.
        size_t grown = static_cast<size_t>(capacity) * 2;
        if (grown < used + n + 2) grown = used + n + 2;
        if (grown > INT32_MAX) grown = INT32_MAX;
        buffer = static_cast<char*>(MEM_REALLOC(buffer, grown));
        capacity = static_cast<int>(grown);
        // The reallocation may move the block, so the cursor is rebuilt from the offset saved in
        // `used`.
        cursor = buffer + used;
    }
    std::memcpy(cursor, text, n);
    cursor += n;
    *cursor = '\0';
}

void AppendNumber(char*& cursor, char*& buffer, int& capacity, double d)
{
    // Holds the longest "%.2f" text of a double: a sign, 309 digits, the point and two decimals.
    char scratch[512];
    if (std::isnan(d)) {
        std::snprintf(scratch, sizeof scratch, "NaN");
    } else if (std::isinf(d)) {
        std::snprintf(scratch, sizeof scratch, d < 0 ? "-inf" : "inf");
    } else if (d == std::floor(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        // Whole numbers within 64 bits print without decimals: 3.0 gives 3, while 2.5 gives 2.50
        // below. The upper bound is exclusive because 2^63 does not fit a long long.
        std::snprintf(scratch, sizeof scratch, "%lld", static_cast<long long>(d));
    } else {
        std::snprintf(scratch, sizeof scratch, "%.2f", d);
    }
    AppendBytes(cursor, buffer, capacity, scratch, std::strlen(scratch));
}

} // namespace

void Text_AppendCString(char*& cursor, char*& buffer, int& capacity, const char* text)
{
    if (text) AppendBytes(cursor, buffer, capacity, text, std::strlen(text));
}

void RValue_AppendText(char*& cursor, char*& buffer, int& capacity, const RValue* v)
{
    char scratch[256];
    switch (RValue_Kind(v)) {
    case RV_NUMBER:
        AppendNumber(cursor, buffer, capacity, v->val);
        return;
    case RV_STRING: {
        if (!v->str || !v->str->m_text) return;
        if (g_TextQuoteDepth > 0) AppendBytes(cursor, buffer, capacity, "\"", 1);
        AppendBytes(cursor, buffer, capacity, v->str->m_text, v->str->Length());
        if (g_TextQuoteDepth > 0) AppendBytes(cursor, buffer, capacity, "\"", 1);
        return;
    }
    case RV_ARRAY:
    case RV_OBJECT:
        Container_AppendText(cursor, buffer, capacity, v);
        return;
    case RV_PTR:
        if (v->ptr) std::snprintf(scratch, sizeof scratch, "%p", v->ptr);
        else std::snprintf(scratch, sizeof scratch, "null");
        break;
    case RV_UNDEFINED:
        std::snprintf(scratch, sizeof scratch, "undefined");
        break;
    case RV_INT32:
        std::snprintf(scratch, sizeof scratch, "%d", v->v32);
        break;
    case RV_INT64:
        std::snprintf(scratch, sizeof scratch, "%lld", static_cast<long long>(v->v64));
        break;
    case RV_BOOL:
        std::snprintf(scratch, sizeof scratch, "%s", v->val == 0.0 ? "0" : "1");
        break;
    case RV_REF:
        std::snprintf(scratch, sizeof scratch, "ref %s %d", RefKind_Name(RValue_RefTag(v)), RValue_RefIndex(v));
        break;
    case RV_UNSET:
        Runtime_ReportError("STRING argument is unset");
        return;
    default:
        return;
    }
    AppendBytes(cursor, buffer, capacity, scratch, std::strlen(scratch));
}

ValueText::ValueText(const RValue* value, int initialCapacity)
    : m_buffer(static_cast<char*>(MEM_ALLOC(initialCapacity > 0 ? initialCapacity : 16))),
      m_cursor(m_buffer), m_capacity(initialCapacity > 0 ? initialCapacity : 16)
{
    *m_cursor = '\0';
    try {
        RValue_AppendText(m_cursor, m_buffer, m_capacity, value);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the buffer is released here.
        // It was passed by reference, so m_buffer is the current block even after growth.
        MEM_FREE(m_buffer);
        throw;
    }
}

ValueText::~ValueText() { MEM_FREE(m_buffer); }

/*
 * Collects formatted text in one growing heap buffer, allocated at the first Printf and freed with
 * the console.
 */
#include "core/err_stream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/memory.h"

TErrStreamConsole::~TErrStreamConsole() { MEM_FREE(m_text); }

const char* TErrStreamConsole::Printf(const char* format, ...)
{
    char scratch[0x4000];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    if (n < 0) n = 0;
    uint32_t len = static_cast<uint32_t>(n) < sizeof scratch ? static_cast<uint32_t>(n) : sizeof scratch - 1;
    if (!m_text) {
        m_text = static_cast<char*>(MEM_ALLOC(m_capacity));
    } else if (m_length + len + 2 >= m_capacity) {
        // Adding len on top of the old capacity means one step is enough. Growth may move the
        // buffer, so pointers from earlier calls then go stale.
        m_capacity += len + 1024;
        m_text = static_cast<char*>(MEM_REALLOC(m_text, m_capacity));
    }
    char* at = m_text + m_length;
    std::memcpy(at, scratch, len);
    m_length += len;
    m_text[m_length] = '\0';
    return at;
}

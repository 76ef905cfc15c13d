// Report texts of the rollback area: printf-style lines appended to a text,
// which the caller prints to the debug console in one piece.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

inline void Rollback_Appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void Rollback_Appendf(std::string& out, const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0)
        out.append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

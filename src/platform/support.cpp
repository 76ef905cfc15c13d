/*
 * Looks up environment variables, cuts paths at their last separator and rounds up to powers of
 * two, keeping no state between calls.
 */
#include "platform/support.h"

#include <cstdlib>

std::optional<std::string> Platform_GetEnv(const char* name)
{
    if (name == nullptr) return std::nullopt;
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::string Path_GetDirectory(const std::string& path, bool keepSeparator)
{
    const size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos) return std::string();
    return path.substr(0, keepSeparator ? cut + 1 : cut);
}

uint32_t NextPowerOfTwo(uint32_t n)
{
    // Above 0x80000000 the shift would wrap p to 0 and the loop would never end.
    if (n == 0 || n > 0x80000000u) return 0;
    uint32_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

bool Platform_ReturnFalse() { return false; }

/*
 * Reads a file in 4 KiB pieces into a string and gives up as soon as the bytes read would pass the
 * caller's limit.
 */
#include "bounded_file.h"

#include <cstdio>
#include <memory>

namespace ZindleAudio {

std::optional<std::string> ReadBoundedFile(const std::string& path, size_t maxBytes, std::string& error)
{
    const std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) {
        // Tested before the append, so a file of exactly maxBytes passes and the string never
        // holds more than that.
        if (text.size() + n > maxBytes) {
            error = path + ": longer than " + std::to_string(maxBytes) + " bytes";
            return std::nullopt;
        }
        text.append(buffer, n);
    }
    if (std::ferror(f.get())) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    return text;
}

} // namespace ZindleAudio

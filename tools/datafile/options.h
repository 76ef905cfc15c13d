// Builders of the game options: the OPTN chunk and the text of "options.ini".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "datafile/writer.h"

namespace DataFile {

// Option-flag defaults equal the runtime's start values: cursor shown (bit 4),
// Alt+Enter toggles full screen (bit 9), copy-on-write arrays (bit 29).
inline constexpr uint64_t kOptnDefaultFlags = (1ull << 4) | (1ull << 9) | (1ull << 29);

struct OptnDesc {
    int32_t marker = INT32_MIN;  // negative in the format that is read
    int32_t version = 2;         // only 2 is read
    uint64_t flags = kOptnDefaultFlags;
    uint32_t windowColour = 0;   // 0xBBGGRR
    std::vector<std::pair<std::string, std::string>> constants{}; // {name, value text}
};

struct OptnLabels {
    Label body{};
    std::vector<Label> constants{}; // each {name, value} pair
};
// Body: marker, version, flags (8 bytes at 8), colour at 20, count at 60, pairs at 64.
OptnLabels AddOptn(Writer& w, const OptnDesc& desc = {});

struct IniSection {
    std::string name{};
    std::vector<std::pair<std::string, std::string>> keys{};
};
// "[name]" and "key=value" lines, each ended by CR LF, in the given order;
// values are written as given (unquoted).
std::string OptionsIni_Text(const std::vector<IniSection>& sections);

} // namespace DataFile

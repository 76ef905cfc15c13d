// The routines one area hands another to be called back, found in the
// sources: every setter that takes a function pointer, every function-pointer
// global or static member, and every function-pointer member of a global
// object, that a file of another area fills (calls the setter, assigns the
// variable or the member). The seam check's tables are filled through their
// own installs, so what this finds goes around the check.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace callback_scan {

struct SourceFile {
    std::string path; // relative to src
    std::string area; // its first folder ("main" for the files at the top)
    std::string text;
};

struct Filled {
    std::string name;       // the setter, the variable, or "object.member"
    std::string declaredIn; // the header that declares it
    std::string filledIn;   // the file of another area that fills it
    bool operator==(const Filled&) const = default;
};

// The .h and .cpp files under src, code only, in the order of their paths.
std::vector<SourceFile> ReadSources(const std::filesystem::path& src);
// The text with its comments and the insides of its string and character
// literals blanked (line breaks kept).
std::string CodeOnly(const std::string& text);
// Every setter, global and member of a global that a file of another area
// fills, but for those named after a table of `covered` (the seam check's:
// `<Type>_...`, `g_<Type>`) and the kits' own configuration calls (`VVAL_`,
// `sp...`), in the files' order.
std::vector<Filled> FilledFromAnotherArea(const std::vector<SourceFile>& files, const std::set<std::string>& covered);

} // namespace callback_scan

// Files the build makes for the tests (helper programs, a test library) are
// named relative to the running test program's folder, so the tests' code
// compiles to the same bytes in every build folder and the sanitizer build
// takes it from the compiler cache (see hv_uninstrumented).
#pragma once

#include <climits>
#include <string>
#include <unistd.h>

namespace test_support {

// The absolute path of `relative`, a path from this program's folder.
inline std::string BuildFile(const char* relative)
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
    if (length <= 0 || length == ssize_t(sizeof self)) return relative;
    const std::string program(self, size_t(length));
    return program.substr(0, program.rfind('/') + 1) + relative;
}

} // namespace test_support

// The targets whose mutation loops share one program (fuzz_loops): each
// target's source is compiled with its two entry points renamed, and a table
// made when the build is configured lists them by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FuzzLoopTarget {
    const char* name;
    int (*testOneInput)(const uint8_t* data, size_t size);
    void (*seeds)(std::vector<std::vector<uint8_t>>& seeds);
};

extern const FuzzLoopTarget g_FuzzLoopTargets[];
extern const int g_FuzzLoopTargetCount;

// The target of that name, or null.
const FuzzLoopTarget* FuzzLoops_Find(const char* name);

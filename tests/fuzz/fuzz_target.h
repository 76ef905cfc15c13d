// What every fuzz target gives its drivers: libFuzzer (clang builds with
// HV_FUZZ) and the mutation loop of mutation_driver.cpp (every build).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One input; the answer is always 0. A fault ends the process (under the
// sanitizers with their report).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Inputs that reach deep into the target: files and texts made by the
// project's own writers. The mutation loop starts from them; the long run
// writes them out as its first corpus.
void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds);

// Shared pieces of the fuzz targets: the runtime set up once for fuzzing, and
// a reader that turns input bytes into choices and values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/value.h"

// Once per process: this thread is the main thread, the collector works
// inline, the console is quiet, the builtin families the targets call are
// registered, and the memory manager believes only a little memory is left
// (128 MiB in all), so that a request beyond it is refused at once instead of
// taking the fuzzer's time and memory.
void Fuzz_StartRuntime();
// The memory budget alone (128 MiB in all), for targets that start the
// runtime their own way (a whole game through the harness).
void Fuzz_LimitMemory();
// After every input: data structures destroyed, now and then a collection.
void Fuzz_EndInput();

// Calls a builtin by name (nothing when none has it); a script error it
// raises is the expected outcome of bad input.
void Fuzz_CallBuiltin(const char* name, std::vector<RValue*> args, RValue& result);

// A seed of a target that reads one choice byte, then the rest as text.
std::vector<uint8_t> Fuzz_SeedOf(uint8_t first, const std::string& rest);

// Reads an input front to back; past the end every read gives 0.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_pos >= m_size; }
    size_t Left() const { return m_pos < m_size ? m_size - m_pos : 0; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // A value in [0, n) (n > 0).
    uint32_t Below(uint32_t n) { return n ? Byte() % n : 0; }
    uint32_t U32();
    uint64_t U64();
    double Double();
    // Up to max bytes (a length byte first).
    std::string Text(size_t max);
    // Everything that is left.
    std::string Rest();

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// A value owned by the target.
struct Held {
    RValue v;
    Held() { v.flags = 0, RValue_InitUndefined(&v); }
    ~Held() { RValue_FreeIfRef(&v); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

#include "fuzz_support.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "anim/anim.h"
#include "builtins/ds_registry.h"
#include "builtins/hash.h"
#include "builtins/math.h"
#include "core/builtin.h"
#include "core/array.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/memory.h"
#include "platform/console.h"
#include "platform/main_thread.h"
#include "world/world.h"

namespace {

// Every request is weighed against what is left of 128 MiB: an input that
// builds much (many large results kept, callbacks that each allocate) meets
// the builtins' refusal instead of exhausting the fuzzer's memory.
uint64_t ScarceMemory()
{
    constexpr int64_t kBudget = int64_t(128) << 20;
    const int64_t used = MemoryManager::GetHeapTotals().bytesInUse;
    return used < kBudget ? static_cast<uint64_t>(kBudget - used) : 0;
}

} // namespace

void Fuzz_StartRuntime()
{
    static const bool started = [] {
        // Every reported error takes and frees a large block: kept in the
        // heap, not handed back to the system each time.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        g_ConsoleSettings.stdoutOff = true;
        Thread_MarkMainThread();
        World_Install();
        Anim_Register();
        GC_Init();
        GC_SetMultithreaded(false);
        Fuzz_LimitMemory();
        Function_Math_Init();
        Function_Hash_Init();
        Function_Data_Structures_Init();
        // The loader's chunk pass starts the collector's thread; it must end
        // before the collector's state is destroyed at exit.
        std::atexit([] { GC_StopThread(); });
        return true;
    }();
    (void)started;
}

void Fuzz_LimitMemory()
{
    MemoryManager::SetAvailableSource(&ScarceMemory);
}

void Fuzz_CallBuiltin(const char* name, std::vector<RValue*> args, RValue& result)
{
    int id = -1;
    if (!Code_FunctionIdByName(name, &id)) return;
    try {
        VM_CallBuiltin(nullptr, nullptr, result, static_cast<int>(args.size()), id, args.data());
    } catch (const VVHVLException&) {
    }
}

std::vector<uint8_t> Fuzz_SeedOf(uint8_t first, const std::string& rest)
{
    std::vector<uint8_t> s(1 + rest.size());
    s[0] = first;
    std::copy(rest.begin(), rest.end(), s.begin() + 1);
    return s;
}

void Fuzz_EndInput()
{
    static unsigned inputs = 0;
    DS_FreeAll();
    g_ArrayIndexError = {};
    g_bErrorPending = false;
    // Garbage counts against the budget: collected often enough to leave room.
    if (++inputs % 64 == 0 || MemoryManager::GetHeapTotals().bytesInUse > (int64_t(64) << 20)) GC_CollectAll();
}

uint32_t FuzzInput::U32()
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
    return v;
}

uint64_t FuzzInput::U64()
{
    return uint64_t(U32()) | uint64_t(U32()) << 32;
}

double FuzzInput::Double()
{
    const uint64_t bits = U64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::string FuzzInput::Text(size_t max)
{
    size_t n = Byte();
    if (n > max) n = max;
    if (n > Left()) n = Left();
    std::string s(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return s;
}

std::string FuzzInput::Rest()
{
    std::string s(reinterpret_cast<const char*>(m_data + m_pos), Left());
    m_pos = m_size;
    return s;
}

#include "platform/system_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr uint64_t kUnknown = UINT64_MAX;

// The first unsigned number of a small text file, or kUnknown ("max" included).
uint64_t ReadNumberFile(const char* path)
{
    FILE* f = std::fopen(path, "re");
    if (f == nullptr) return kUnknown;
    unsigned long long v = 0;
    const bool ok = std::fscanf(f, "%llu", &v) == 1;
    std::fclose(f);
    return ok ? v : kUnknown;
}

// MemAvailable + SwapFree from /proc/meminfo, in bytes.
uint64_t MeminfoAvailable()
{
    FILE* f = std::fopen("/proc/meminfo", "re");
    if (f == nullptr) return kUnknown;
    uint64_t available = kUnknown, swap = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        unsigned long long kb = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) available = kb * 1024;
        else if (std::sscanf(line, "SwapFree: %llu kB", &kb) == 1) swap = kb * 1024;
    }
    std::fclose(f);
    return available == kUnknown ? kUnknown : available + swap;
}

// The cgroup (v2) limit less what the group uses now.
uint64_t CgroupHeadroom()
{
    const uint64_t limit = ReadNumberFile("/sys/fs/cgroup/memory.max");
    const uint64_t used = ReadNumberFile("/sys/fs/cgroup/memory.current");
    if (limit == kUnknown || used == kUnknown) return kUnknown;
    return limit > used ? limit - used : 0;
}

// The address-space limit less the process's current size.
uint64_t AddressSpaceHeadroom()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnknown;
    const uint64_t pages = ReadNumberFile("/proc/self/statm");
    if (pages == kUnknown) return kUnknown;
    const uint64_t size = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > size ? limit.rlim_cur - size : 0;
}

uint64_t Least(uint64_t a, uint64_t b) { return a < b ? a : b; }

} // namespace

uint64_t SystemMemory_Available()
{
    return Least(MeminfoAvailable(), Least(CgroupHeadroom(), AddressSpaceHeadroom()));
}

// The seams between areas: each service interface (a struct of function
// pointers a lower area declares and one higher area installs whole) is
// registered here with its name, live table, defaults and entry names, so
// the program can tell at start-up which entries nothing installed.
//
// Invariants:
// - Every field of a service is a function pointer, listed once by
//   HV_SEAM_ENTRY; HV_SEAM_ENTRIES_COMPLETE fails the build when one is not.
// - A service is installed once; installing again is refused with a report
//   until Reset (tests) puts the defaults back.
// - An entry left at its default is a missing seam unless kSeamsAwaitingSubsystem
//   (seams.cpp) names it: the entries whose subsystem is not built yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SeamEntry {
    const char* name;
    size_t offset;
};

// Ties an entry name to its field at compile time.
#define HV_SEAM_ENTRY(Type, field) SeamEntry{#field, offsetof(Type, field)}

template <size_t N>
constexpr bool Seams_DistinctOffsets(const SeamEntry (&entries)[N])
{
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            if (entries[i].offset == entries[j].offset) return false;
    return true;
}

// Every field of Type is listed in entries, each once.
#define HV_SEAM_ENTRIES_COMPLETE(Type, entries)                                                              \
    static_assert(sizeof(entries) / sizeof(entries[0]) * sizeof(void (*)()) == sizeof(Type),                 \
                  #Type ": every entry must be listed");                                                     \
    static_assert(Seams_DistinctOffsets(entries), #Type ": an entry is listed twice")

struct SeamService {
    const char* name;
    const void* installed; // the live table
    const void* defaults;
    const SeamEntry* entries;
    size_t entryCount;
    const bool* isInstalled;
    void (*reset)();
};

// Called once per service at static initialisation (HV_SERVICE_DEFINE). A
// service past the registry's room is not dropped silently: Seams_Check
// names it, so the start-up check and the seam test fail.
void Seams_Register(const SeamService& service);
const SeamService* Seams_Find(const char* name);
// Every registered service, in registration order.
const SeamService* Seams_Services(size_t* count);
// Whether the entry of the service still holds its default.
bool Seams_AtDefault(const SeamService& service, const SeamEntry& entry);

// The entries that wait for a subsystem not built yet.
struct SeamAwaiting {
    const char* service;
    const char* entry;
    const char* subsystem;
};
const SeamAwaiting* Seams_Awaiting(size_t* count);
bool Seams_IsAwaiting(const char* service, const char* entry);

// Every entry at its default that this build implements, one
// "<service>.<entry>" a line, and every service that found no room in the
// registry; empty when every seam is installed.
std::string Seams_Check();
// Every service back to its defaults, uninstalled (tests).
void Seams_ResetAll();

// A resource counter entry (debug_event "ResourceCounts"): answers how many
// of its kind exist and fills the highest id in use and the table's length.
// Every area that owns a table of script-visible resources answers one
// through its service.
using SeamResourceCount = int32_t (*)(int32_t* maxIndex, int32_t* allocated);
// The default of such an entry: nothing exists.
inline int32_t Seams_CountNothing(int32_t* maxIndex, int32_t* allocated)
{
    *maxIndex = 0;
    *allocated = 0;
    return 0;
}

// Reports "Service <name> is already installed" on the debug console.
void Seams_ReportDoubleInstall(const char* name);

// One service's live table. Constant-initialised, so a table is usable
// before any registration runs.
template <class T>
class Service {
public:
    constexpr explicit Service(const T& defaults) : m_defaults(defaults), m_current(defaults) {}
    const T& Get() const { return m_current; }
    // The whole table; false (reported) when the service is already installed.
    bool Install(const T& table, const char* name)
    {
        if (m_installed) {
            Seams_ReportDoubleInstall(name);
            return false;
        }
        m_current = table;
        m_installed = true;
        return true;
    }
    void Reset()
    {
        m_current = m_defaults;
        m_installed = false;
    }
    const T* Current() const { return &m_current; }
    const T* Defaults() const { return &m_defaults; }
    const bool* Installed() const { return &m_installed; }

private:
    T m_defaults;
    T m_current;
    bool m_installed = false;
};

// Declares a service's live table, accessor, install and reset: <Type>_Get()
// is what callers call through, <Type>_Install(table) the owner's one install.
// The accessor is inline over the live table (g_<Type>), so a call through a
// service costs what a call through a global table of pointers does: one load
// and an indirect call.
#define HV_SERVICE_DECLARE(Type)                                                                             \
    extern constinit Service<Type> g_##Type;                                                                 \
    inline const Type& Type##_Get() { return g_##Type.Get(); }                                               \
    inline bool Type##_IsInstalled() { return *g_##Type.Installed(); }                                       \
    bool Type##_Install(const Type& table);                                                                  \
    const Type& Type##_Defaults();                                                                           \
    /* Tests: puts a table in place of whatever is there, installed or not. */                              \
    void Type##_ReplaceForTest(const Type& table);                                                           \
    void Type##_Reset()

// Defines them in the declaring area's .cpp, registered with the seams
// under `name`; kDefaults and kEntries are that file's constants.
#define HV_SERVICE_DEFINE(Type, name, kDefaults, kEntries)                                                   \
    HV_SEAM_ENTRIES_COMPLETE(Type, kEntries);                                                                \
    constinit Service<Type> g_##Type{kDefaults};                                                             \
    namespace {                                                                                              \
    [[maybe_unused]] const bool s_##Type##Registered = [] {                                                  \
        Seams_Register(SeamService{name, g_##Type.Current(), g_##Type.Defaults(), kEntries,                  \
                                   sizeof(kEntries) / sizeof(kEntries[0]), g_##Type.Installed(),            \
                                   [] { g_##Type.Reset(); }});                                               \
        return true;                                                                                         \
    }();                                                                                                     \
    }                                                                                                        \
    bool Type##_Install(const Type& table) { return g_##Type.Install(table, name); }                         \
    const Type& Type##_Defaults() { return *g_##Type.Defaults(); }                                           \
    void Type##_ReplaceForTest(const Type& table)                                                            \
    {                                                                                                        \
        g_##Type.Reset();                                                                                    \
        g_##Type.Install(table, name);                                                                       \
    }                                                                                                        \
    void Type##_Reset() { g_##Type.Reset(); }

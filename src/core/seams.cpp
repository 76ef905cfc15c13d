#include "core/seams.h"

#include <array>
#include <cstring>

#include "platform/console.h"
#include "platform/platform_callbacks.h"

namespace {

// The entries that wait for a subsystem not built yet: the check lets them
// keep their defaults. A subsystem that lands installs its service and
// removes its rows here (a test fails while a row names an installed entry).
// Empty while every subsystem is built.
constexpr std::array<SeamAwaiting, 0> kSeamsAwaitingSubsystem{};

// Room for every service of the build (a fixed table: registration runs at
// static initialisation, before any allocator is set up).
constexpr size_t kMaxServices = 48;
SeamService s_seamServices[kMaxServices];
size_t s_seamCount = 0;
// Services that found no room: the check names them.
constexpr size_t kMaxUnregistered = 8;
const char* s_unregistered[kMaxUnregistered];
size_t s_unregisteredCount = 0;

// The platform's callbacks are checked as a service's entries are: the
// registry sits above platform, so it registers the platform's table itself.
constexpr SeamEntry kPlatformCallbackEntries[] = {
    HV_SEAM_ENTRY(PlatformCallbacks, pumpMessages),     HV_SEAM_ENTRY(PlatformCallbacks, waitForMessage),
    HV_SEAM_ENTRY(PlatformCallbacks, sendToDebugger),   HV_SEAM_ENTRY(PlatformCallbacks, appendToOverlayLog),
    HV_SEAM_ENTRY(PlatformCallbacks, walkScriptFrames), HV_SEAM_ENTRY(PlatformCallbacks, audioDeviceChanged),
};
HV_SEAM_ENTRIES_COMPLETE(PlatformCallbacks, kPlatformCallbackEntries);

[[maybe_unused]] const bool s_platformCallbacksRegistered = [] {
    Seams_Register(SeamService{"PlatformCallbacks", &PlatformCallbacks_Get(), &PlatformCallbacks_Defaults(),
                               kPlatformCallbackEntries, std::size(kPlatformCallbackEntries),
                               PlatformCallbacks_Installed(), &PlatformCallbacks_Reset});
    return true;
}();

} // namespace

void Seams_Register(const SeamService& service)
{
    if (s_seamCount == kMaxServices) {
        g_DebugConsole.Output("Seams: no room to register service %s\n", service.name);
        if (s_unregisteredCount < kMaxUnregistered) s_unregistered[s_unregisteredCount] = service.name;
        ++s_unregisteredCount;
        return;
    }
    s_seamServices[s_seamCount++] = service;
}

const SeamService* Seams_Find(const char* name)
{
    for (size_t i = 0; i < s_seamCount; ++i)
        if (std::strcmp(s_seamServices[i].name, name) == 0) return &s_seamServices[i];
    return nullptr;
}

bool Seams_AtDefault(const SeamService& service, const SeamEntry& entry)
{
    const auto* live = static_cast<const unsigned char*>(service.installed) + entry.offset;
    const auto* dflt = static_cast<const unsigned char*>(service.defaults) + entry.offset;
    return std::memcmp(live, dflt, sizeof(void (*)())) == 0;
}

const SeamService* Seams_Services(size_t* count)
{
    *count = s_seamCount;
    return s_seamServices;
}

const SeamAwaiting* Seams_Awaiting(size_t* count)
{
    *count = kSeamsAwaitingSubsystem.size();
    return kSeamsAwaitingSubsystem.data();
}

bool Seams_IsAwaiting(const char* service, const char* entry)
{
    for (const SeamAwaiting& a : kSeamsAwaitingSubsystem)
        if (std::strcmp(a.service, service) == 0 && std::strcmp(a.entry, entry) == 0) return true;
    return false;
}

std::string Seams_Check()
{
    std::string missing;
    for (size_t i = 0; i < s_unregisteredCount; ++i) {
        missing += i < kMaxUnregistered ? s_unregistered[i] : "a further service";
        missing += ": not registered, the seams registry is full\n";
    }
    for (size_t i = 0; i < s_seamCount; ++i) {
        const SeamService& s = s_seamServices[i];
        for (size_t e = 0; e < s.entryCount; ++e) {
            if (!Seams_AtDefault(s, s.entries[e]) || Seams_IsAwaiting(s.name, s.entries[e].name)) continue;
            missing += s.name;
            missing += '.';
            missing += s.entries[e].name;
            missing += '\n';
        }
    }
    return missing;
}

void Seams_ResetAll()
{
    for (size_t i = 0; i < s_seamCount; ++i) s_seamServices[i].reset();
}

void Seams_ReportDoubleInstall(const char* name)
{
    g_DebugConsole.Output("Service %s is already installed: a second install is refused\n", name);
}

#include "platform/system_info.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/support.h"
#include "platform/window_manager.h"

extern char** environ;

namespace {

constexpr size_t kMaxLocalePart = 15;
// The desktop opener's exit code for "no program to open it with".
constexpr int kNoBrowser = 3;
// Pixels per inch when the desktop sets none (no scaling).
constexpr int32_t kDefaultDpi = 96;

// The locale text of the user's setting ("de_AT.UTF-8"), or "".
std::string LocaleText()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (auto value = Platform_GetEnv(name); value && !value->empty()) return *value;
    return "";
}

std::string Cut(std::string text)
{
    if (text.size() > kMaxLocalePart) text.resize(kMaxLocalePart);
    return text;
}

} // namespace

std::string Platform_GetMachineId()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        FILE* f = std::fopen(path, "r");
        if (!f) continue;
        char text[128] = {};
        const bool read = std::fgets(text, sizeof text, f) != nullptr;
        std::fclose(f);
        text[std::strcspn(text, "\r\n")] = 0;
        if (read && text[0]) return text;
    }
    return "NOT SUPPORTED";
}

std::string Platform_GetLanguage()
{
    const std::string locale = LocaleText();
    const std::string language = locale.substr(0, locale.find_first_of("_.@"));
    if (language.empty() || language == "C" || language == "POSIX") return "en";
    return Cut(language);
}

std::string Platform_GetRegion()
{
    const std::string locale = LocaleText();
    const size_t underscore = locale.find('_');
    if (underscore == std::string::npos) return "";
    const std::string region = locale.substr(underscore + 1);
    return Cut(region.substr(0, region.find_first_of(".@")));
}

int32_t Platform_GetOSVersion()
{
    utsname name;
    if (uname(&name) != 0) return -1;
    int major = 0, minor = 0;
    if (std::sscanf(name.release, "%d.%d", &major, &minor) != 2) return -1;
    return major * 65536 + minor;
}

bool Network_IsConnected()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool connected = false;
    for (ifaddrs* a = list; a && !connected; a = a->ifa_next)
        connected = a->ifa_addr && (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) &&
                    !(a->ifa_flags & IFF_LOOPBACK);
    freeifaddrs(list);
    return connected;
}

int32_t Display_GetDpiX()
{
    const int dpi = Platform_DesktopDpi(Platform_Backend().NativeWindow());
    return dpi > 0 ? dpi : kDefaultDpi;
}
// The desktop keeps one setting for both directions.
int32_t Display_GetDpiY() { return Display_GetDpiX(); }

int32_t Platform_OpenURL(const char* url)
{
    // Backslashes become "/", and a "//" not after ":" loses one "/".
    std::string target;
    for (const char* c = url ? url : ""; *c; ++c) {
        const char ch = *c == '\\' ? '/' : *c;
        if (ch == '/' && !target.empty() && target.back() == '/' &&
            (target.size() < 2 || target[target.size() - 2] != ':'))
            continue;
        target.push_back(ch);
    }
    // A leading "-" would read as an option of the opener.
    if (target.empty() || target[0] == '-' || Platform_Backend().IsHeadless()) {
        g_DebugConsole.Output("OpenURL: ShellExecute failed.\n");
        return 1;
    }
    char opener[] = "xdg-open";
    char* argv[] = {opener, target.data(), nullptr};
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ);
    int status = 0;
    // The opener hands over to the browser and exits; reap it so no zombie stays.
    if (error == 0) waitpid(pid, &status, 0);
    if (error == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    // No opener, or one that finds no browser to start (its code 3): the
    // desktop names no default browser.
    const bool noBrowser = error == ENOENT || (error == 0 && WIFEXITED(status) && WEXITSTATUS(status) == kNoBrowser);
    g_DebugConsole.Output(noBrowser ? "OpenURL: Failed to identify registry key.\n" : "OpenURL: ShellExecute failed.\n");
    return 1;
}

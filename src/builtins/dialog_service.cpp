#include "builtins/dialog_service.h"

#include <optional>

#include "platform/backend.h"
#include "platform/console.h"

namespace {

bool NoQuestion(const char* text)
{
    g_DebugConsole.Output("%s\n", text);
    return false;
}

bool NoString(const char* prompt, const char*, std::string*)
{
    g_DebugConsole.Output("%s\n", prompt);
    return false;
}

// The backend's picker with the filter's first name and pattern ("Name|*.ext|...").
bool BackendOpenFile(const char* filter, const char*, const char*, const char*, std::string* out)
{
    const std::string text = filter ? filter : "";
    const size_t bar = text.find('|');
    const std::string name = text.substr(0, bar);
    std::string pattern = bar == std::string::npos ? "*.*" : text.substr(bar + 1);
    pattern = pattern.substr(0, pattern.find('|'));
    std::optional<std::string> chosen = Platform_Backend().OpenFileDialog(name, pattern);
    if (!chosen) return false;
    *out = *chosen;
    return true;
}

// The least each entry does until requests (Requests_Register) installs the
// service: questions answer no, text dialogs give no text, asynchronous
// dialogs give -1, the open-file dialog goes through the platform backend.
constexpr DialogService kDialogServiceDefaults{
    .question = &NoQuestion,
    .getString = &NoString,
    .messageAsync = [](const char*) { return int32_t{-1}; },
    .questionAsync = [](const char*) { return int32_t{-1}; },
    .getStringAsync = [](const char*, const char*) { return int32_t{-1}; },
    .loginAsync = [](const char*, const char*) { return int32_t{-1}; },
    .openFile = &BackendOpenFile,
    .saveFile = [](const char*, const char*, const char*, const char*, std::string*) { return false; },
    .grantRead = [](const char*) {},
    .grantWrite = [](const char*) {},
};

constexpr SeamEntry kDialogServiceEntries[] = {
    HV_SEAM_ENTRY(DialogService, question),
    HV_SEAM_ENTRY(DialogService, getString),
    HV_SEAM_ENTRY(DialogService, messageAsync),
    HV_SEAM_ENTRY(DialogService, questionAsync),
    HV_SEAM_ENTRY(DialogService, getStringAsync),
    HV_SEAM_ENTRY(DialogService, loginAsync),
    HV_SEAM_ENTRY(DialogService, openFile),
    HV_SEAM_ENTRY(DialogService, saveFile),
    HV_SEAM_ENTRY(DialogService, grantRead),
    HV_SEAM_ENTRY(DialogService, grantWrite),
};

} // namespace

HV_SERVICE_DEFINE(DialogService, "Dialogs", kDialogServiceDefaults, kDialogServiceEntries)

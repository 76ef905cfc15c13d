/*
 * Supplies the fallback behaviour of the dialog service, so callers can ask a question before a
 * real implementation is installed. The two modal fallbacks write their text to the debug console
 * and report failure; the others fail silently or do nothing. The defaults and the list of entries
 * meet in the service definition at the end.
 */
#include "builtins/dialog_service.h"

#include "platform/console.h"

namespace {

bool NoQuestion(const char* text)
{
    g_DebugConsole.Output("%s\n", text);
    return false;
}

// Leaves the output string untouched and ignores the default text, so callers must check the
// result before using the string.
bool NoString(const char* prompt, const char*, std::string*)
{
    g_DebugConsole.Output("%s\n", prompt);
    return false;
}

// The least each entry does until requests (Requests_Register) installs the
// service: questions answer no, text dialogs give no text, asynchronous
// dialogs give -1, file pickers are cancelled.
constexpr DialogService kDialogServiceDefaults{
    .question = &NoQuestion,
    .getString = &NoString,
    .messageAsync = [](const char*) { return int32_t{-1}; },
    .questionAsync = [](const char*) { return int32_t{-1}; },
    .getStringAsync = [](const char*, const char*) { return int32_t{-1}; },
    .loginAsync = [](const char*, const char*) { return int32_t{-1}; },
    .openFile = [](const char*, const char*, const char*, const char*, std::string*) { return false; },
    .saveFile = [](const char*, const char*, const char*, const char*, std::string*) { return false; },
    .grantRead = [](const char*) {},
    .grantWrite = [](const char*) {},
};

// Names the members of DialogService one by one; a member added to the struct needs a row here and
// a default above.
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

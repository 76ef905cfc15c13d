/*
 * Runs one dialog in a child process and turns the bytes it prints into an answer. The constructor
 * encodes the request and starts the helper; until the dialog is done, Poll writes what the child
 * will take, appends what it printed and parses the collected output again from the start. A
 * complete answer or Fail sets done_, after which the answer is fixed and the child has been given
 * up. The modal form drives the same Poll in a loop.
 */
#include "platform/desktop_dialog.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/backend.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/folders.h"

namespace {

constexpr const char* kHelperName = "holvane-dialog";
constexpr int64_t kModalPollUs = 10000;

int s_startTimeoutMs = kDesktopDialogStartTimeoutMs;

int64_t NowUs()
{
    using namespace std::chrono;
    // A steady clock keeps the start time-out unaffected by changes to the system's time.
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

const char* KindName(DesktopDialogKind kind)
{
    switch (kind) {
    case DesktopDialogKind::Text: return "text";
    case DesktopDialogKind::Question: return "question";
    case DesktopDialogKind::Message: return "message";
    case DesktopDialogKind::Login: return "login";
    case DesktopDialogKind::Open: return "open";
    case DesktopDialogKind::Save: return "save";
    }
    return "message";
}

// The next zero-ended field at pos: Incomplete when its end has not arrived,
// Bad when it is longer than a field may be.
DesktopDialogParse NextField(const std::string& s, size_t& pos, std::string* field)
{
    const size_t end = s.find('\0', pos);
    // Without an end in sight, 65536 waiting bytes are still Incomplete but 65537 are Bad, so
    // output that never ends a field is not collected for ever.
    if (end == std::string::npos)
        return s.size() - pos > kDesktopDialogFieldMax ? DesktopDialogParse::Bad : DesktopDialogParse::Incomplete;
    if (end - pos > kDesktopDialogFieldMax) return DesktopDialogParse::Bad;
    if (field) field->assign(s, pos, end - pos);
    pos = end + 1;
    return DesktopDialogParse::Complete;
}

bool IsExecutableFile(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

} // namespace

std::string DesktopDialog_Encode(const DesktopDialogRequest& request)
{
    std::string out = kDesktopDialogMagic;
    out += '\0';
    out += KindName(request.kind);
    out += '\0';
    for (const std::string& f : request.fields) {
        out.append(f, 0, std::min(f.size(), kDesktopDialogFieldMax));
        out += '\0';
    }
    return out;
}

// Keeps no state between calls, so the caller passes everything received so far. After the magic,
// "shown" alone gives Shown; with "ok", "abc" and an empty password added, each zero-ended, it
// gives Complete.
DesktopDialogParse DesktopDialog_Parse(const std::string& output, DesktopDialogAnswer* answer)
{
    size_t pos = 0;
    std::string field;
    DesktopDialogParse r = NextField(output, pos, &field);
    if (r != DesktopDialogParse::Complete) return r;
    if (field != kDesktopDialogMagic) return DesktopDialogParse::Bad;
    bool shown = false;
    for (;;) {
        r = NextField(output, pos, &field);
        if (r == DesktopDialogParse::Incomplete) return shown ? DesktopDialogParse::Shown : r;
        if (r == DesktopDialogParse::Bad) return r;
        // Accepted once: a second "shown" leaves the loop and is Bad as an answer word.
        if (field == "shown" && !shown) {
            shown = true;
            continue;
        }
        break;
    }
    if (field != "ok" && field != "cancel") return DesktopDialogParse::Bad;
    DesktopDialogAnswer a;
    a.ok = field == "ok";
    for (std::string* f : {&a.text, &a.password}) {
        r = NextField(output, pos, f);
        // The answer word is already here, so this counts as Shown even if "shown" never came,
        // which ends the start time-out.
        if (r == DesktopDialogParse::Incomplete) return DesktopDialogParse::Shown;
        if (r == DesktopDialogParse::Bad) return r;
    }
    if (pos != output.size()) return DesktopDialogParse::Bad; // nothing may follow the answer
    // A cancelled answer drops any texts sent with it.
    if (!a.ok) a = DesktopDialogAnswer{};
    if (answer) *answer = std::move(a);
    return DesktopDialogParse::Complete;
}

std::string DesktopDialog_HelperPath()
{
    // A set variable decides alone: if its path cannot be executed, the folder of the executable
    // is not tried.
    if (const char* given = std::getenv("HOLVANE_DIALOG_HELPER")) return IsExecutableFile(given) ? given : "";
    std::string path = Platform_ExecutablePath();
    if (path.empty()) return "";
    // Keeps the folder with its slash: "/opt/game/run" becomes "/opt/game/holvane-dialog".
    path = path.substr(0, path.rfind('/') + 1) + kHelperName;
    return IsExecutableFile(path) ? path : "";
}

bool DesktopDialog_Available() { return !Platform_Backend().IsHeadless() && !DesktopDialog_HelperPath().empty(); }

void DesktopDialog_SetStartTimeout(int milliseconds) { s_startTimeoutMs = milliseconds; }

DesktopDialog::DesktopDialog(const DesktopDialogRequest& request) : pending_(DesktopDialog_Encode(request))
{
    startedUs_ = NowUs();
    const std::string helper = DesktopDialog_HelperPath();
    // Only the helper's own path goes on the command line: texts and
    // passwords travel through the pipe, where no other user can read them.
    if (!helper.empty()) child_ = ChildProcess_Start({helper});
    // child_ is still -1 when no helper was found, so this covers that case as well as a failed
    // start.
    if (child_ < 0) Fail("the dialog helper could not start");
}

DesktopDialog::~DesktopDialog() { Stop(!done_); }

// Does nothing once child_ is -1, so the destructor may call it after Poll or Fail already has.
void DesktopDialog::Stop(bool force)
{
    if (child_ < 0) return;
    // The helper leaves on its own when its input closes; one that failed is stopped.
    ChildProcess_CloseInput(child_);
    ChildProcess_CloseOutput(child_);
    if (force && !ChildProcess_HasEnded(child_)) kill(static_cast<pid_t>(child_), SIGKILL);
    child_ = -1;
}

void DesktopDialog::Fail(const char* why)
{
    g_DebugConsole.Output("Dialog cancelled: %s\n", why);
    answer_ = DesktopDialogAnswer{};
    done_ = true;
    Stop(true);
}

DesktopDialog::State DesktopDialog::Poll()
{
    if (done_) return State::Done;
    if (!pending_.empty()) {
        const int64_t written = ChildProcess_Write(child_, pending_);
        // A write may take only part of the request; the rest stays for the next Poll.
        if (written > 0) pending_.erase(0, static_cast<size_t>(written));
    }
    // Asked before the read: a helper that answers and exits between the two calls is seen as
    // ended only on the next Poll, after its answer was read. The other order could fail it with
    // the answer unread.
    const bool ended = ChildProcess_HasEnded(child_);
    output_ += ChildProcess_Read(child_);
    switch (DesktopDialog_Parse(output_, &answer_)) {
    case DesktopDialogParse::Complete:
        done_ = true;
        Stop(false);
        return State::Done;
    case DesktopDialogParse::Bad: Fail("the dialog helper's answer was not understood"); return State::Done;
    case DesktopDialogParse::Shown: shown_ = true; break;
    case DesktopDialogParse::Incomplete: break;
    }
    // Tested after parsing, so a complete answer from an ended helper still counts. The time-out
    // applies only until the dialog is shown; the user may then take any time.
    if (ended) {
        Fail("the dialog helper ended without an answer");
    } else if (!shown_ && NowUs() - startedUs_ > int64_t(s_startTimeoutMs) * 1000) {
        Fail("the dialog helper did not show its window in time");
    }
    return done_ ? State::Done : State::Waiting;
}

DesktopDialogAnswer DesktopDialog_RunModal(const DesktopDialogRequest& request)
{
    if (!DesktopDialog_Available()) return {};
    DesktopDialog dialog(request);
    while (dialog.Poll() == DesktopDialog::State::Waiting) {
        // The window keeps answering the desktop while the game waits.
        Timing_PumpMessages();
        std::this_thread::sleep_for(std::chrono::microseconds(kModalPollUs));
    }
    // Copied out before the dialog, which owns the answer, is destroyed.
    return dialog.Answer();
}

// Dialogs on the desktop: each one is shown by the project's dialog helper
// program ("holvane-dialog", GTK 3), started as a child process from an
// argument vector that holds nothing but its own path. The request (kind and
// texts, a password included) goes down the child's standard input; the
// answer comes back on its standard output. The runtime's window and frame
// loop never meet the toolkit's main loop: an asynchronous dialog is polled
// once a frame, a modal one is waited for while the window's messages are
// pumped.
//
// Wire format, every field ending in a zero byte:
//   request: "HVDLG1", kind, then the kind's four texts
//            (text, question, message, login: caption, prompt, text, password;
//             open, save: filter, name, folder, title);
//   answer:  "HVDLG1", "shown" once the dialog is on screen, then "ok" or
//            "cancel" followed by two texts (entered text or chosen path, and
//            the password of a login).
//
// Invariants:
// - A dialog that could not start, whose helper died, printed something that
//   is not an answer or did not show its window within the start time-out
//   gives the cancelled answer and a line on the debug console; its helper is
//   stopped. Texts of the exchange are never logged.
// - An open DesktopDialog owns its child: destroying it closes both pipes
//   (the helper then ends on its own) and stops a helper still running.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

constexpr const char* kDesktopDialogMagic = "HVDLG1";
// The longest text a request or an answer field may carry.
constexpr size_t kDesktopDialogFieldMax = size_t(1) << 16;

enum class DesktopDialogKind { Text, Question, Message, Login, Open, Save };

struct DesktopDialogRequest {
    DesktopDialogKind kind = DesktopDialogKind::Message;
    // Dialogs: caption, prompt, text, password. Pickers: filter, name, folder, title.
    std::string fields[4];
};

struct DesktopDialogAnswer {
    bool ok = false;
    std::string text; // entered text, user name or chosen path
    std::string password;
};

// How far an answer stream has come.
enum class DesktopDialogParse { Incomplete, Shown, Complete, Bad };
// Reads the helper's output so far; fills answer when Complete.
DesktopDialogParse DesktopDialog_Parse(const std::string& output, DesktopDialogAnswer* answer);
// The request's bytes as the helper reads them.
std::string DesktopDialog_Encode(const DesktopDialogRequest& request);

// The helper program: HOLVANE_DIALOG_HELPER when set (empty: none), else
// "holvane-dialog" beside the executable. Empty when it is not there.
std::string DesktopDialog_HelperPath();
// Whether dialogs can be shown: a backend with a display and the helper.
bool DesktopDialog_Available();

// How long a helper may take to put its window on screen (ms; tests shorten it).
constexpr int kDesktopDialogStartTimeoutMs = 30000;
void DesktopDialog_SetStartTimeout(int milliseconds);

class DesktopDialog {
public:
    enum class State { Waiting, Done };
    // Starts the helper with the request; a start that fails is Done at once,
    // cancelled.
    explicit DesktopDialog(const DesktopDialogRequest& request);
    ~DesktopDialog();
    DesktopDialog(const DesktopDialog&) = delete;
    DesktopDialog& operator=(const DesktopDialog&) = delete;

    // Feeds the request, reads the answer; Done once the answer is final.
    State Poll();
    const DesktopDialogAnswer& Answer() const { return answer_; }

private:
    void Fail(const char* why);
    void Stop(bool force);

    int64_t child_ = -1;
    std::string pending_; // request bytes not yet taken by the child
    std::string output_;
    int64_t startedUs_ = 0;
    bool shown_ = false;
    bool done_ = false;
    DesktopDialogAnswer answer_;
};

// Shows the dialog and waits for its answer, pumping the window's messages
// (so the desktop never sees the game as hung). Cancelled at once when no
// dialog can be shown.
DesktopDialogAnswer DesktopDialog_RunModal(const DesktopDialogRequest& request);

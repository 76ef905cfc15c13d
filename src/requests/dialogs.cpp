/*
 * Runs the text, question, message and login dialogs and the two file pickers. An asynchronous
 * dialog becomes a DialogRecord that Open links into the request list and appends to s_queue;
 * AsyncDialog_ShowNext brings the front one up, and AnswerRecord stores the reply through the two
 * Finish functions. The record's completion then builds the event's map, and Dequeue removes the
 * record and brings up the next. The modal routines and the pickers bypass the queue and answer
 * their caller directly.
 */
#include "requests/dialogs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "builtins/ds_map.h"
#include "builtins/sandbox.h"
#include "builtins/dialog_service.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/desktop_dialog.h"
#include "platform/mutex.h"
#include "runner/async_events.h"

namespace {

// The queue holds plain pointers to these records and does not own them; the destructor takes the
// record out, so s_queue keeps no pointer to a freed one. AsyncDialog_ShowNext sorts first and
// second into the DialogAsk fields that fit the kind.
struct DialogRecord : HTTP_REQ_CONTEXT {
    DialogRecord(DialogKind k, HTTP_REQ_CONTEXT::Completion done, const char* first, const char* second,
                 const char* defaultText);
    ~DialogRecord() override;
    DialogKind kind;
    std::string first;  // caption, or the user name of a login
    std::string second; // prompt or message, or the password of a login
    std::string defaultText;
    std::unique_ptr<DesktopDialog> desktop; // the helper showing it, while it is up
};

// Records not delivered yet, oldest first: the front one's dialog is up.
std::deque<DialogRecord*> s_queue;

// The longest prefix of text that fits the dialog's text buffer, cut at a
// character boundary.
std::string FitDialogText(const char* text)
{
    std::string s = text ? text : "";
    if (s.size() < kDialogTextBytes) return s;
    // One byte is kept back for the closing zero, so at most 8193 bytes stay. If a three-byte
    // character starts at byte 8192, byte 8193 is a continuation byte, the loop steps back to 8192
    // and the whole character is dropped.
    size_t n = kDialogTextBytes - 1;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n; // never split a UTF-8 sequence
    s.resize(n);
    return s;
}

// Replaces the record's payload with text and a closing zero. The size comes from text.size(), not
// from a search for a zero, because a login answer can have a zero in its middle. When the
// allocation fails both counts are 0, and AnswerText then gives an empty text.
void TakeAnswer(HTTP_REQ_CONTEXT* record, const std::string& text, int32_t used)
{
    MEM_FREE(record->payload);
    record->payload = static_cast<uint8_t*>(MEM_ALLOC(text.size() + 1));
    record->payloadSize = record->payload ? static_cast<int32_t>(text.size() + 1) : 0;
    if (record->payload) std::memcpy(record->payload, text.c_str(), text.size() + 1);
    record->payloadUsed = record->payload ? used : 0;
}

const char* AnswerText(const HTTP_REQ_CONTEXT* record)
{
    return record->payload ? reinterpret_cast<const char*>(record->payload) : "";
}

// The meaning of the fields depends on the kind: a login sends user name and password and leaves
// the third field empty, the others send caption, prompt and default text. A login's caption is
// therefore not passed to the desktop dialog.
DesktopDialogRequest DesktopRequestOf(const DialogAsk& ask)
{
    DesktopDialogRequest request;
    switch (ask.kind) {
    case DialogKind::Text: request.kind = DesktopDialogKind::Text; break;
    case DialogKind::Question: request.kind = DesktopDialogKind::Question; break;
    case DialogKind::Message: request.kind = DesktopDialogKind::Message; break;
    case DialogKind::Login: request.kind = DesktopDialogKind::Login; break;
    }
    request.fields[0] = ask.kind == DialogKind::Login ? ask.text : ask.caption;
    request.fields[1] = ask.kind == DialogKind::Login ? ask.password : ask.prompt;
    request.fields[2] = ask.kind == DialogKind::Login ? std::string() : ask.text;
    return request;
}

// A dialog on the desktop when one can be shown; otherwise the backend's own
// (headless: scripted, or cancelled at once).
DialogReply ModalReply(const DialogAsk& ask)
{
    if (DesktopDialog_Available()) {
        const DesktopDialogAnswer a = DesktopDialog_RunModal(DesktopRequestOf(ask));
        return DialogReply{a.ok, a.text, a.password};
    }
    return Platform_Backend().AskDialog(ask);
}

// The record's answer as its dialog gave it.
void AnswerRecord(DialogRecord* r, const DialogReply& reply)
{
    // The answer goes in by id, so that the lookup and the writes happen together under the
    // request mutex in the Finish functions. A cancelled text or question gives button 0 and an
    // empty text; a message gives button 1 however it was closed.
    const int32_t id = r->id;
    switch (r->kind) {
    case DialogKind::Text: AsyncDialog_Finish(id, reply.ok ? 1 : 0, reply.ok ? reply.text.c_str() : ""); break;
    case DialogKind::Question:
        g_DebugConsole.Output(reply.ok ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
        AsyncDialog_Finish(id, reply.ok ? 1 : 0, reply.ok ? "1" : "");
        break;
    case DialogKind::Message: AsyncDialog_Finish(id, 1, "OK"); break;
    case DialogKind::Login: {
        if (!reply.ok) {
            AsyncDialog_FinishLogin(id, 0, "");
            break;
        }
        // Name and password travel as one text with the name's length beside it: "ann" and "pw"
        // become "ann#pw" with length 3. The length marks the border, so a name may itself contain
        // a "#". The joined text is cut again, so a very long name can push the password out.
        const std::string user = FitDialogText(reply.text.c_str());
        const std::string text = FitDialogText((user + "#" + reply.password).c_str());
        AsyncDialog_FinishLogin(id, static_cast<int32_t>(std::min(user.size(), text.size())), text.c_str());
        break;
    }
    }
}

// Once a frame while the record's dialog is up on the desktop.
void PollDesktopDialog(HTTP_REQ_CONTEXT* record)
{
    auto* r = static_cast<DialogRecord*>(record);
    if (!r->desktop || r->desktop->Poll() != DesktopDialog::State::Done) return;
    // The answer is copied out before reset destroys the dialog it came from. Clearing perFrame
    // ends the polling; the record stays at the front of the queue until its completion runs, so
    // no second dialog comes up in between.
    const DesktopDialogAnswer a = r->desktop->Answer();
    r->desktop.reset();
    r->perFrame = nullptr;
    AnswerRecord(r, DialogReply{a.ok, a.text, a.password});
}

// Shows the oldest queued dialog: on the desktop, answered in a later frame;
// else answered at once: headless by the backend (scripted, or cancelled), in
// a window without desktop dialogs cancelled, so nothing blocks the frame loop.
void AsyncDialog_ShowNext()
{
    // The front record is shown or answered but left in the queue; its completion removes it. So a
    // dialog answered at once does not lead back into this function, and a long queue is worked
    // off one delivery at a time.
    if (s_queue.empty()) return;
    DialogRecord* r = s_queue.front();
    DialogAsk ask;
    ask.kind = r->kind;
    ask.caption = r->kind == DialogKind::Login ? std::string("Login") : r->first;
    ask.prompt = r->kind == DialogKind::Login ? std::string() : r->second;
    ask.text = r->kind == DialogKind::Login ? r->first : r->defaultText;
    ask.password = r->kind == DialogKind::Login ? r->second : std::string();
    // A question answers what the player sees now: pending window messages first.
    if (r->kind == DialogKind::Question) Timing_PumpMessages();
    if (DesktopDialog_Available()) {
        r->desktop = std::make_unique<DesktopDialog>(DesktopRequestOf(ask));
        r->perFrame = &PollDesktopDialog;
        PollDesktopDialog(r); // hands the request over now
        return;
    }
    PlatformBackend& backend = Platform_Backend();
    AnswerRecord(r, backend.IsHeadless() ? backend.AskDialog(ask) : DialogReply{});
}

// Every completion: out of the queue, then the next dialog comes up.
void Dequeue(DialogRecord* r)
{
    // The record must go first: still in front, it would be shown a second time by
    // AsyncDialog_ShowNext.
    s_queue.erase(std::remove(s_queue.begin(), s_queue.end(), r), s_queue.end());
    AsyncDialog_ShowNext();
}

// Builds the event's map for a text query, then makes way for the next dialog. The value is the
// number at the start of the answer: "12.5" gives 12.5 and "abc" gives 0, while result keeps the
// text itself. The return value 63 is the Dialog event's number.
int32_t InputQuery_Complete(HTTP_REQ_CONTEXT* record, void*, int32_t* asyncLoad)
{
    const char* text = AnswerText(record);
    const DSMapTriple triples[] = {{"id", static_cast<double>(record->id), nullptr},
                                   {"result", 0, text},
                                   {"value", std::strtod(text, nullptr), nullptr},
                                   {"status", record->httpStatus ? 1.0 : 0.0, nullptr}};
    *asyncLoad = DS_MapBuild(4, triples);
    Dequeue(static_cast<DialogRecord*>(record));
    return 63;
}

// Result, value and status all derive from the button in httpStatus, so they agree; the stored
// answer text is not read.
int32_t Question_Complete(HTTP_REQ_CONTEXT* record, void*, int32_t* asyncLoad)
{
    const bool yes = record->httpStatus != 0;
    const DSMapTriple triples[] = {{"id", static_cast<double>(record->id), nullptr},
                                   {"result", 0, yes ? "1" : ""},
                                   {"value", yes ? 1.0 : 0.0, nullptr},
                                   {"status", yes ? 1.0 : 0.0, nullptr}};
    *asyncLoad = DS_MapBuild(4, triples);
    Dequeue(static_cast<DialogRecord*>(record));
    return 63;
}

int32_t Message_Complete(HTTP_REQ_CONTEXT* record, void*, int32_t* asyncLoad)
{
    const DSMapTriple triples[] = {{"id", static_cast<double>(record->id), nullptr}, {"status", 1, nullptr}};
    *asyncLoad = DS_MapBuild(2, triples);
    Dequeue(static_cast<DialogRecord*>(record));
    return 63;
}

int32_t Login_Complete(HTTP_REQ_CONTEXT* record, void*, int32_t* asyncLoad)
{
    const char* text = AnswerText(record);
    // For "ann#pw" the payload is ann, zero, pw, zero: size 7 and used 3, so the name is the first
    // 3 bytes and the password starts at byte 4. After a cancel the size is 1 and used 0, after a
    // failed allocation both are 0; either way name and password come out empty.
    const int32_t used = std::clamp(record->payloadUsed, 0, record->payloadSize > 0 ? record->payloadSize - 1 : 0);
    const std::string user(text, static_cast<size_t>(used));
    // The separator became a zero: the password follows it.
    const char* password = used < record->payloadSize - 1 ? text + used + 1 : "";
    const DSMapTriple triples[] = {{"id", static_cast<double>(record->id), nullptr},
                                   {"username", 0, user.c_str()},
                                   {"password", 0, password},
                                   {"status", static_cast<double>(record->httpStatus), nullptr}};
    *asyncLoad = DS_MapBuild(4, triples);
    Dequeue(static_cast<DialogRecord*>(record));
    return 63;
}

// Null texts become empty ones. The texts are copied, which lets the hooks pass a temporary window
// caption.
DialogRecord::DialogRecord(DialogKind k, HTTP_REQ_CONTEXT::Completion done, const char* a, const char* b, const char* c)
    : HTTP_REQ_CONTEXT(nullptr, 0, done, nullptr, nullptr), kind(k), first(a ? a : ""), second(b ? b : ""),
      defaultText(FitDialogText(c))
{
}

DialogRecord::~DialogRecord()
{
    // Dropped without delivery (shut-down): no dialog may wait on it.
    s_queue.erase(std::remove(s_queue.begin(), s_queue.end(), this), s_queue.end());
}

int32_t Open(DialogRecord* r)
{
    const int32_t id = r->id;
    // Linking comes before showing: without desktop dialogs AsyncDialog_ShowNext answers at once,
    // and the Finish functions find a record only through the request list. A queue of exactly one
    // means no other dialog is up; otherwise the record waits for Dequeue.
    Async_Link(r, false);
    s_queue.push_back(r);
    if (s_queue.size() == 1) AsyncDialog_ShowNext();
    return id;
}

std::string WindowCaption() { return Platform_Backend().Caption(); }

// ---- the interaction builtins' routines -------------------------------------------------

bool Question_Modal(const char* text)
{
    DialogAsk ask;
    ask.kind = DialogKind::Question;
    ask.caption = WindowCaption();
    ask.prompt = text ? text : "";
    const bool yes = ModalReply(ask).ok;
    // The question form reports its button however it was opened.
    g_DebugConsole.Output(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
    return yes;
}

// Leaves out untouched on a cancel. Both the default text and the reply are cut to the dialog's
// buffer.
bool InputQuery_Modal(const char* prompt, const char* defaultText, std::string* out)
{
    DialogAsk ask;
    ask.kind = DialogKind::Text;
    ask.caption = WindowCaption();
    ask.prompt = prompt ? prompt : "";
    ask.text = FitDialogText(defaultText);
    const DialogReply reply = ModalReply(ask);
    if (!reply.ok) return false;
    *out = FitDialogText(reply.text.c_str());
    return true;
}

// The service's calls carry no caption, so these three hooks add the window's current one.
int32_t MessageAsyncHook(const char* text) { return Message_Async(WindowCaption().c_str(), text); }
int32_t QuestionAsyncHook(const char* text) { return Question_Async(WindowCaption().c_str(), text); }
int32_t StringAsyncHook(const char* prompt, const char* defaultText)
{
    return InputQuery_Async(WindowCaption().c_str(), prompt, defaultText);
}

} // namespace

int32_t InputQuery_Async(const char* caption, const char* prompt, const char* defaultText)
{
    return Open(new DialogRecord(DialogKind::Text, InputQuery_Complete, caption, prompt, defaultText));
}

int32_t Question_Async(const char* caption, const char* prompt)
{
    return Open(new DialogRecord(DialogKind::Question, Question_Complete, caption, prompt, nullptr));
}

int32_t Message_Async(const char* caption, const char* message)
{
    return Open(new DialogRecord(DialogKind::Message, Message_Complete, caption, message, nullptr));
}

int32_t Login_Async(const char* user, const char* password)
{
    return Open(new DialogRecord(DialogKind::Login, Login_Complete, user, password, nullptr));
}

// Sets the finished status last and under the request mutex, so code that holds the mutex sees no
// finished record without its answer. Delivery and removal from the queue are left to the
// completion.
void AsyncDialog_Finish(int32_t id, int32_t button, const char* answer)
{
    MutexGuard lock(Async_HttpMutex());
    HTTP_REQ_CONTEXT* record = Async_FindById(id);
    if (!record) return;
    const std::string text = FitDialogText(answer);
    TakeAnswer(record, text, static_cast<int32_t>(text.size() + 1));
    record->httpStatus = button;
    record->status = HTTP_REQ_CONTEXT::kFinished;
}

void AsyncDialog_FinishLogin(int32_t id, int32_t userLength, const char* text)
{
    MutexGuard lock(Async_HttpMutex());
    HTTP_REQ_CONTEXT* record = Async_FindById(id);
    if (!record) return;
    std::string answer = FitDialogText(text);
    userLength = std::clamp<int32_t>(userLength, 0, static_cast<int32_t>(answer.size()));
    // Overwriting the separator lets both parts be read as C strings from one payload. An empty
    // name, or one that fills the whole text, leaves the bytes as they are.
    if (userLength > 0 && static_cast<size_t>(userLength) < answer.size()) answer[userLength] = '\0';
    TakeAnswer(record, answer, userLength);
    // The status is the name's length plus one, so "ann" gives 4; an empty name gives 0, the same
    // as a cancel.
    record->httpStatus = userLength > 0 ? userLength + 1 : 0;
    record->status = HTTP_REQ_CONTEXT::kFinished;
}

int32_t AsyncDialog_QueuedCount() { return static_cast<int32_t>(s_queue.size()); }

// In "Text|*.txt;*.md|All|*.*" the bar is at 4, the next dot at 6 and the separator at 10, which
// leaves "txt". The first dot counts, so "*.tar.gz" gives "tar.gz".
std::string FileDialog_DefaultExtension(const char* filter)
{
    const std::string text = filter ? filter : "";
    const size_t bar = text.find('|');
    if (bar == std::string::npos) return "";
    const size_t dot = text.find('.', bar + 1);
    if (dot == std::string::npos) return "";
    const size_t end = text.find_first_of("|;", dot + 1);
    std::string ext = text.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
    // A wildcard ("*.*") names no extension to add.
    if (ext.find_first_of("*?") != std::string::npos) return "";
    return ext;
}

namespace {

// A picker on the desktop; false when cancelled or when none can be shown.
bool RunFileDialog(DesktopDialogKind kind, const char* filter, const char* name, const char* folder,
                   const char* caption, std::string* out)
{
    DesktopDialogRequest request;
    request.kind = kind;
    // Both pickers use this field order, which differs from the one in DesktopRequestOf. An empty
    // path counts as a cancel, and out is written only on success.
    request.fields[0] = filter ? filter : "";
    request.fields[1] = name ? name : "";
    request.fields[2] = folder ? folder : "";
    request.fields[3] = caption ? caption : "";
    const DesktopDialogAnswer a = DesktopDialog_RunModal(request);
    if (!a.ok || a.text.empty()) return false;
    *out = a.text;
    return true;
}

} // namespace

bool FileDialog_Open(const char* filter, const char* name, const char* folder, const char* caption, std::string* out)
{
    if (DesktopDialog_Available()) return RunFileDialog(DesktopDialogKind::Open, filter, name, folder, caption, out);
    // The backend's picker takes one name and pattern: the filter's first ("Name|*.ext|...").
    const std::string text = filter ? filter : "";
    // "Images|*.png|All|*.*" gives the name "Images" and the pattern "*.png". Without a bar the
    // whole filter is the name and the pattern falls back to "*.*". The name, folder and caption
    // arguments play no part here.
    const size_t bar = text.find('|');
    const std::string filterName = text.substr(0, bar);
    std::string pattern = bar == std::string::npos ? "*.*" : text.substr(bar + 1);
    pattern = pattern.substr(0, pattern.find('|'));
    std::optional<std::string> chosen = Platform_Backend().OpenFileDialog(filterName, pattern);
    if (!chosen) return false;
    *out = *chosen;
    return true;
}

bool FileDialog_Save(const char* filter, const char* name, const char* folder, const char* caption, std::string* out)
{
    if (!DesktopDialog_Available()) return false; // no picker to show: cancelled
    if (!RunFileDialog(DesktopDialogKind::Save, filter, name, folder, caption, out)) return false;
    // A name typed without an extension takes the first pattern's.
    const std::string ext = FileDialog_DefaultExtension(filter);
    // The dot is looked for only behind the last slash, so one in a folder name does not count:
    // with the extension "sav", "/games/v1.2/slot" becomes "/games/v1.2/slot.sav", while
    // "/games/slot.dat" stays as it is.
    const size_t slash = out->rfind('/');
    if (!ext.empty() && out->find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
        *out += "." + ext;
    return true;
}

void Dialogs_Register()
{
    // A login shows no window caption, so Login_Async goes in directly, without a hook.
    DialogService_Install(DialogService{
        .question = &Question_Modal,
        .getString = &InputQuery_Modal,
        .messageAsync = &MessageAsyncHook,
        .questionAsync = &QuestionAsyncHook,
        .getStringAsync = &StringAsyncHook,
        .loginAsync = &Login_Async,
        .openFile = &FileDialog_Open,
        .saveFile = &FileDialog_Save,
        // A file the player chose may be read (or written) wherever it is.
        .grantRead = [](const char* path) { GrantedPaths_Add(GRANT_READ, path, false); },
        .grantWrite = [](const char* path) { GrantedPaths_Add(GRANT_WRITE, path, false); },
    });
}

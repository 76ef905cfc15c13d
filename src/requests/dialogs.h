// Asynchronous dialogs: text query, question, message and login, each a
// record of the asynchronous request list answered through the Dialog event
// (63), shown one at a time in the order of their calls; and the modal text
// query and question. On the desktop a dialog is shown by the dialog helper
// (platform/desktop_dialog.h): an asynchronous one is polled once a frame
// and never stops the frame loop. Headless the backend's AskDialog answers by
// script or cancels, never waiting; a window without the helper cancels.
//
// Invariants:
// - The dialog queue holds the records not yet delivered, oldest first; the
//   dialog shown is the oldest one's, and the next one is shown only when the
//   previous one's event is delivered.
// - An answer text is cut at a character boundary to fit the dialog's
//   8194-byte text buffer.
// - Main thread only; answers are set under HttpMutex.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kDialogTextBytes = 8194;

// Each makes a record, queues it, shows it at once when no dialog is up, and
// answers the request id.
int32_t InputQuery_Async(const char* caption, const char* prompt, const char* defaultText);
int32_t Question_Async(const char* caption, const char* prompt);
int32_t Message_Async(const char* caption, const char* message);
int32_t Login_Async(const char* user, const char* password);
// The answer of the dialog whose record has this id: status 7, the button,
// the text (copied). An id no record has changes nothing.
void AsyncDialog_Finish(int32_t id, int32_t button, const char* answer);
// Login: text is "user#password"; userLength bytes of user name before the separator.
void AsyncDialog_FinishLogin(int32_t id, int32_t userLength, const char* text);
// Records still queued (shown or waiting).
int32_t AsyncDialog_QueuedCount();

// The file pickers: the chosen path into out, false when cancelled. Filter
// "Name|*.a;*.b|Other|*.c". On the desktop both pickers show with every
// filter, the start folder, the name and the caption; otherwise the open
// picker is the backend's (one name and pattern, the filter's first) and the
// save picker counts as cancelled.
bool FileDialog_Open(const char* filter, const char* name, const char* folder, const char* caption, std::string* out);
bool FileDialog_Save(const char* filter, const char* name, const char* folder, const char* caption, std::string* out);
// The save picker's default extension: the text after the first "." behind
// the first "|", up to the next separator; empty for none or a wildcard.
std::string FileDialog_DefaultExtension(const char* filter);

// Installs the dialog service (builtins/dialog_service.h).
void Dialogs_Register();

// holvane-dialog: shows one dialog for the runtime with GTK 3 and prints the
// answer. The runtime starts it as a child process with no arguments, writes
// the request on its standard input and reads the answer from its standard
// output (the wire format and its constants are in platform/desktop_dialog.h).
// Kept out of the runtime's process so that the toolkit's main loop never
// meets the game window's event loop or the frame loop.
//
// The helper ends when the dialog is answered or closed, and at once, without
// an answer, when the runtime closes its end of the input pipe. It never
// prints or logs a text it was given or one the user entered anywhere but on
// its standard output.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop_dialog.h"

namespace {

constexpr int kRequestFields = 6; // magic, kind, four texts
// The entry fields keep to the runtime's text buffer: 4097 characters.
constexpr int kEntryMaxChars = 4097;

struct Request {
    std::string kind;
    std::string f[4];
};

// Reads the request's fields from standard input; false on a short or
// malformed request.
bool ReadRequest(Request* request)
{
    std::vector<std::string> fields(1);
    char c = 0;
    while (static_cast<int>(fields.size()) <= kRequestFields) {
        const ssize_t n = read(0, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c != '\0') {
            if (fields.back().size() >= kDesktopDialogFieldMax) return false;
            fields.back() += c;
            continue;
        }
        if (static_cast<int>(fields.size()) == kRequestFields) break;
        fields.emplace_back();
    }
    if (fields[0] != kDesktopDialogMagic) return false;
    request->kind = fields[1];
    for (int i = 0; i < 4; ++i) request->f[i] = fields[2 + i];
    return true;
}

void WriteAll(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void WriteField(const std::string& text)
{
    WriteAll(text);
    WriteAll(std::string(1, '\0'));
}

// Takes the dialog off the screen, then prints the answer: once the runtime
// has an answer, no window of this dialog is left to take keys.
void Answer(GtkWidget* dialog, bool ok, const std::string& text = "", const std::string& password = "")
{
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
    WriteField(ok ? "ok" : "cancel");
    WriteField(ok ? text : "");
    WriteField(ok ? password : "");
}

// The runtime closed the pipe (or went away): leave without an answer.
gboolean OnInput(gint fd, GIOCondition condition, gpointer)
{
    char buffer[256];
    if (condition & G_IO_IN) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && errno == EINTR)) return G_SOURCE_CONTINUE;
    }
    _exit(0);
}

void OnMapped(GtkWidget*, gpointer)
{
    static bool told = false;
    if (!told) WriteField("shown");
    told = true;
}

void Prepare(GtkWidget* dialog, const std::string& title)
{
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    g_signal_connect(dialog, "map", G_CALLBACK(OnMapped), nullptr);
}

GtkWidget* AddEntry(GtkWidget* box, const std::string& text, bool secret)
{
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(entry), kEntryMaxChars);
    gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    if (secret) gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    gtk_container_add(GTK_CONTAINER(box), entry);
    return entry;
}

GtkWidget* AddLabel(GtkWidget* box, const std::string& text)
{
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_container_add(GTK_CONTAINER(box), label);
    return label;
}

// Text query (caption, prompt, default text): OK and Cancel, OK the default.
void RunText(const Request& r)
{
    GtkWidget* dialog = gtk_dialog_new_with_buttons(r.f[0].c_str(), nullptr, GTK_DIALOG_MODAL, "_OK",
                                                    GTK_RESPONSE_OK, "_Cancel", GTK_RESPONSE_CANCEL, nullptr);
    Prepare(dialog, r.f[0]);
    GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_box_set_spacing(GTK_BOX(box), 6);
    AddLabel(box, r.f[1]);
    GtkWidget* entry = AddEntry(box, r.f[2], false);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(entry);
    const bool ok = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
    const std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
    Answer(dialog, ok, text);
}

// Question (caption, prompt): Yes, the default, and No; closing is No.
// Message (caption, message): one OK; closing is OK too.
void RunQuestionOrMessage(const Request& r, bool question)
{
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                               GTK_BUTTONS_NONE, "%s", r.f[1].c_str());
    Prepare(dialog, r.f[0]);
    if (question) {
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Yes", GTK_RESPONSE_YES, "_No", GTK_RESPONSE_NO, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    }
    gtk_widget_show_all(dialog);
    // The keyboard's Return answers the default button.
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), question ? GTK_RESPONSE_YES : GTK_RESPONSE_OK));
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    Answer(dialog, question ? response == GTK_RESPONSE_YES : true, question ? "1" : "OK");
}

// Login (user name, password): titled "Login", the password hidden.
void RunLogin(const Request& r)
{
    GtkWidget* dialog = gtk_dialog_new_with_buttons("Login", nullptr, GTK_DIALOG_MODAL, "_OK", GTK_RESPONSE_OK,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, nullptr);
    Prepare(dialog, "Login");
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    GtkWidget* grid = gtk_grid_new();
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
    gtk_container_add(GTK_CONTAINER(area), grid);
    GtkWidget* entries[2] = {};
    const char* labels[2] = {"Username", "Password"};
    for (int i = 0; i < 2; ++i) {
        GtkWidget* label = gtk_label_new(labels[i]);
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_grid_attach(GTK_GRID(grid), label, 0, i, 1, 1);
        GtkWidget* cell = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_grid_attach(GTK_GRID(grid), cell, 1, i, 1, 1);
        entries[i] = AddEntry(cell, r.f[i], i == 1);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(entries[0]);
    const bool ok = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
    const std::string user = gtk_entry_get_text(GTK_ENTRY(entries[0]));
    const std::string password = gtk_entry_get_text(GTK_ENTRY(entries[1]));
    Answer(dialog, ok, user, password);
}

// "Name|*.a;*.b|Other|*.c" as the chooser's filters, in order.
void AddFilters(GtkFileChooser* chooser, const std::string& filter)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t bar = filter.find('|', start);
        parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, parts[i].c_str());
        size_t from = 0;
        for (;;) {
            const size_t semi = parts[i + 1].find(';', from);
            std::string pattern = parts[i + 1].substr(from, semi == std::string::npos ? std::string::npos : semi - from);
            while (!pattern.empty() && pattern.front() == ' ') pattern.erase(0, 1);
            if (!pattern.empty()) gtk_file_filter_add_pattern(f, pattern == "*.*" ? "*" : pattern.c_str());
            if (semi == std::string::npos) break;
            from = semi + 1;
        }
        gtk_file_chooser_add_filter(chooser, f);
    }
}

// Open or save picker (filter, name, folder, title).
void RunFile(const Request& r, bool save)
{
    const std::string title = !r.f[3].empty() ? r.f[3] : save ? "Save As" : "Open";
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    Prepare(dialog, title);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    AddFilters(chooser, r.f[0]);
    // With no start folder the picker opens in the current folder, as the
    // system pickers do, rather than in the toolkit's list of recent files.
    std::string folder = r.f[2];
    if (folder.empty()) {
        if (gchar* here = g_get_current_dir()) {
            folder = here;
            g_free(here);
        }
    }
    if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        // A name with a folder in it starts in that folder.
        const size_t slash = r.f[1].rfind('/');
        if (slash != std::string::npos && slash > 0)
            gtk_file_chooser_set_current_folder(chooser, r.f[1].substr(0, slash).c_str());
        const std::string name = slash == std::string::npos ? r.f[1] : r.f[1].substr(slash + 1);
        if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
    } else if (!r.f[1].empty()) {
        const std::string path = r.f[1][0] == '/' || folder.empty() ? r.f[1] : folder + "/" + r.f[1];
        gtk_file_chooser_select_filename(chooser, path.c_str());
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_widget_show_all(dialog);
    std::string chosen;
    const bool ok = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
    if (ok) {
        if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
            chosen = name;
            g_free(name);
        }
    }
    Answer(dialog, ok && !chosen.empty(), chosen);
}

} // namespace

int main(int argc, char** argv)
{
    Request request;
    if (!ReadRequest(&request)) return 2;
    WriteField(kDesktopDialogMagic);
    if (!gtk_init_check(&argc, &argv)) return 3; // no display: the runtime hears no answer and cancels
    g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnInput, nullptr);
    if (request.kind == "text") {
        RunText(request);
    } else if (request.kind == "question" || request.kind == "message") {
        RunQuestionOrMessage(request, request.kind == "question");
    } else if (request.kind == "login") {
        RunLogin(request);
    } else if (request.kind == "open" || request.kind == "save") {
        RunFile(request, request.kind == "save");
    } else {
        return 2;
    }
    return 0;
}

/*
 * Gives scripts their dialogs, file choosers and highscore calls. Function_Interaction_Register
 * binds the script names to the F_ functions, which read their arguments, pass them to
 * DialogService or HighscoreTable and store any answer in result. The blocking message, question
 * and text dialogs follow one order: arguments are read, a DebuggerHold covers the dialog, and the
 * input is cleared once the hold has ended. Nothing is remembered here between calls; scores live
 * in the highscore table and dialog handling in the service.
 */
#include "builtins/interaction.h"

#include <cstdlib>

#include "builtins/argpad.h"
#include "builtins/debug_builtins.h"
#include "builtins/dialog_service.h"
#include "builtins/highscore.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "core/value_text.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dialogs.h"
#include "core/debugger_service.h"
#include "core/input_service.h"

namespace {

// Passed with the debugger messages below, so they all carry the same category.
constexpr int32_t kCategoryInteraction = 1;

// Script booleans are returned as the reals 1 and 0.
void SetFlag(RValue& result, bool on) { RValue_AssignReal(&result, on ? 1 : 0); }

// ---- dialogs ----------------------------------------------------------------------------------

// The text a value shows as: a string's own text, else its text form.
std::string ShownText(const RValue* value)
{
    // A string is returned as it stands; sending it through ValueText as well could change how it
    // looks.
    if (RValue_Kind(value) == RV_STRING) return RValue_GetText(value);
    // The text is handed back as a std::string, so it does not depend on this local object after
    // the return.
    ValueText text(value, 16);
    return text.Text();
}

void NoteModalDialog()
{
    // Without a connected debugger no message is added.
    if (DebuggerService_Get().isConnected()) DebugBuiltins_AddMessage("Show modal dialog", kCategoryInteraction);
}

// While a modal dialog blocks, the debugger's thread keeps its link alive.
class DebuggerHold {
public:
    // The connection is sampled once, so start and stop stay paired even if the debugger connects
    // or drops while the dialog is open.
    DebuggerHold() : m_on(DebuggerService_Get().isConnected())
    {
        if (m_on) DebuggerService_Get().startThread();
    }
    // Runs on every way out of the scope, so an exception cannot leave the thread running.
    ~DebuggerHold()
    {
        if (m_on) DebuggerService_Get().stopThread();
    }
    // A copy would call stopThread a second time for one start.
    DebuggerHold(const DebuggerHold&) = delete;
    DebuggerHold& operator=(const DebuggerHold&) = delete;

private:
    bool m_on;
};

// Returns nothing to the script: result is unnamed and stays untouched.
void F_ShowMessage(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    NoteModalDialog();
    {
        // The inner braces end the hold as soon as the box closes, before the input is cleared.
        DebuggerHold hold;
        ShowMessageBox(ShownText(a.get()));
    }
    InputService_Get().clear();
}

void F_ShowQuestion(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    NoteModalDialog();
    // Declared outside the braces so the answer outlives the hold.
    bool yes = false;
    {
        DebuggerHold hold;
        yes = DialogService_Get().question(ShownText(a.get()).c_str());
    }
    InputService_Get().clear();
    SetFlag(result, yes);
}

// One body for both asynchronous builtins; Question picks the service call at compile time. No
// DebuggerHold is needed because the call does not wait for the answer, and the script receives
// the id the service returned.
template <bool Question>
void F_ShowAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const std::string text = ShownText(a.get());
    const DialogService& dialogs = DialogService_Get();
    const int32_t id = Question ? dialogs.questionAsync(text.c_str()) : dialogs.messageAsync(text.c_str());
    InputService_Get().clear();
    RValue_AssignReal(&result, id);
}

// The modal text dialog of get_string and get_integer: prompt and default
// from the arguments; false when the dialog gave no text.
bool AskText(int argc, RValue* args, std::string* answer)
{
    // Both arguments are converted before the hold begins, so an error from a reader cannot occur
    // with the debugger thread started.
    ArgPad<2> a(argc, args);
    const std::string prompt = Arg_GetString(a.get(), 0);
    // The default goes through ShownText, so a number works as well as a string: get_integer with
    // a default of 5 shows it as text.
    const std::string defaultText = ShownText(&a.get()[1]);
    // Ends when this function returns, so the callers clear the input after it.
    DebuggerHold hold;
    return DialogService_Get().getString(prompt.c_str(), defaultText.c_str(), answer);
}

void F_GetString(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    std::string answer;
    const bool given = AskText(argc, args, &answer);
    InputService_Get().clear();
    // The flag decides, not the content of answer: a dialog that gave no text yields an empty
    // string.
    RValue_SetString(&result, given ? answer.c_str() : "");
}

void F_GetInteger(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    std::string answer;
    // atof reads the leading number and keeps fractions: "12abc" gives 12, "3.7" gives 3.7 and
    // "abc" gives 0. Without an answer result is not written here.
    if (AskText(argc, args, &answer)) RValue_AssignReal(&result, std::atof(answer.c_str()));
    InputService_Get().clear();
}

// Returns the request's id at once. Unlike the show_ pair, it leaves the input alone.
void F_GetStringAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const std::string prompt = Arg_GetString(a.get(), 0);
    const std::string defaultText = ShownText(&a.get()[1]);
    RValue_AssignReal(&result, DialogService_Get().getStringAsync(prompt.c_str(), defaultText.c_str()));
}

void F_GetLoginAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const std::string user = Arg_GetString(a.get(), 0);
    const std::string password = Arg_GetString(a.get(), 1);
    RValue_AssignReal(&result, DialogService_Get().loginAsync(user.c_str(), password.c_str()));
}

// get_open_filename and friends: 2 arguments, or 4 with a start folder and caption.
template <bool Save, bool Ext>
void F_FileDialog(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The pad's size follows Ext, because slots 2 and 3 are read only in the four-argument form.
    ArgPad<Ext ? 4 : 2> a(argc, args);
    const std::string filter = Arg_GetString(a.get(), 0);
    const std::string name = Arg_GetString(a.get(), 1);
    const std::string folder = Ext ? Arg_GetString(a.get(), 2) : "";
    const std::string caption = Ext ? Arg_GetString(a.get(), 3) : "";
    std::string chosen;
    const DialogService& dialogs = DialogService_Get();
    const auto dialog = Save ? dialogs.saveFile : dialogs.openFile;
    // The short form passes null for folder and caption, which keeps "not given" distinct from an
    // empty string given by the script.
    const bool ok = dialog(filter.c_str(), name.c_str(), Ext ? folder.c_str() : nullptr,
                           Ext ? caption.c_str() : nullptr, &chosen);
    InputService_Get().clear();
    // Access is granted only for a path the user really chose, and before the script gets it:
    // write access after a save dialog, read access after an open dialog.
    if (ok) (Save ? dialogs.grantWrite : dialogs.grantRead)(chosen.c_str());
    RValue_SetString(&result, ok ? chosen.c_str() : "");
}

// The second argument is read but its value has no effect on what follows.
void F_ShowError(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const std::string text = Arg_GetString(a.get(), 0);
    (void)Arg_GetBool(a.get(), 1);
    Runtime_ReportErrorText(text.c_str());
    DebugBuiltins_AddMessage("Show error", kCategoryInteraction);
}

// Only writes a console line and clears the input.
void F_ShowInfo(RValue&, CInstance*, CInstance*, int, RValue*)
{
    g_DebugConsole.Output("show_info(str) not supported\n");
    InputService_Get().clear();
}

void F_LoadInfo(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    g_DebugConsole.Output("load_info(str) not supported\n");
    // The script still gets a defined value, 0.
    RValue_AssignReal(&result, 0);
}

// ---- highscores -------------------------------------------------------------------------------

void F_HighscoreClear(RValue&, CInstance*, CInstance*, int, RValue*) { HighscoreTable_Clear(); }

void F_HighscoreAdd(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const std::string name = Arg_GetString(a.get(), 0);
    // Passes the name as a pointer into the local string, which lives until the call is over.
    HighscoreTable_Add(name.c_str(), Arg_GetInt32(a.get(), 1));
}

void F_HighscoreValue(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // No range check is needed here: the table answers 0 for a place outside 1..10.
    RValue_AssignReal(&result, HighscoreTable_Value(Arg_GetInt32(a.get(), 0)));
}

void F_HighscoreName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_SetString(&result, HighscoreTable_Name(Arg_GetInt32(a.get(), 0)));
}

void F_DrawHighscore(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    HighscoreTable_Draw(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1), Arg_GetInt32(a.get(), 2),
                        Arg_GetInt32(a.get(), 3));
}

} // namespace

void Function_Interaction_Register()
{
    Code_Function_Add("show_message", F_ShowMessage, 1);
    Code_Function_Add("show_question", F_ShowQuestion, 1);
    Code_Function_Add("show_message_async", F_ShowAsync<false>, 1);
    Code_Function_Add("show_question_async", F_ShowAsync<true>, 1);
    Code_Function_Add("show_error", F_ShowError, 2);
    Code_Function_Add("show_info", F_ShowInfo, 0);
    Code_Function_Add("load_info", F_LoadInfo, 1);
    Code_Function_Add("highscore_clear", F_HighscoreClear, 0);
    Code_Function_Add("highscore_add", F_HighscoreAdd, 2);
    Code_Function_Add("highscore_value", F_HighscoreValue, 1);
    Code_Function_Add("highscore_name", F_HighscoreName, 1);
    Code_Function_Add("draw_highscore", F_DrawHighscore, 4);
    Code_Function_Add("get_integer", F_GetInteger, 2);
    Code_Function_Add("get_integer_async", F_GetStringAsync, 2);
    Code_Function_Add("get_string", F_GetString, 2);
    Code_Function_Add("get_string_async", F_GetStringAsync, 2);
    Code_Function_Add("get_login_async", F_GetLoginAsync, 2);
    Code_Function_Add("get_open_filename", F_FileDialog<false, false>, 2);
    Code_Function_Add("get_save_filename", F_FileDialog<true, false>, 2);
    Code_Function_Add("get_open_filename_ext", F_FileDialog<false, true>, 4);
    Code_Function_Add("get_save_filename_ext", F_FileDialog<true, true>, 4);
}

/*
 * Keeps a size-limited text log of console lines and runs commands typed beneath it in a Dear
 * ImGui window. A submitted line is split into words, stored in the history, echoed and executed:
 * the first word names a function or else a built-in variable, and the remaining words become
 * argument values. Printed lines enter the log through OverlayConsole_ForwardLine, which drops
 * them unless OverlayConsole_OpenLog has run and the log still exists. The log text has its own
 * mutex, while the history and the window's state have none. Completion gathers matching names
 * into a list, and a chosen name enters the line through the input callback.
 */
#include "debug/overlay_console.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/script_call.h"
#include "core/value.h"
#include "debug/debug_ref.h"
#include "debug/overlay_frame.h"
#include "platform/console.h"
#include "platform/mutex.h"
#include "runner/asset_registry.h"
#include "runner/game_header.h"
#include "runner/object_table.h"

namespace {

// Whether console lines reach the log: from the overlay's creation until the
// log goes at the program's end.
std::atomic<bool> s_logOpen{false};

// The log text with the mutex that readers and writers of it hold.
struct LogBuffer {
    Mutex lock{"g_ImGuiTextMutex"};
    std::string text;
    // A line printed while the program ends must not reach a log that is gone.
    ~LogBuffer() { s_logOpen = false; }
};

// Built on the first call and destroyed at program exit, which is when the destructor above closes
// the log.
LogBuffer& Log()
{
    static LogBuffer log;
    return log;
}

// Oldest line first, newest at the back.
std::vector<std::string>& History()
{
    static std::vector<std::string> history;
    return history;
}

// The end of the first line break that ends after `target`, or npos.
size_t BreakAfter(const std::string& text, size_t target)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') continue;
        size_t end = i + 1;
        // Two different break characters in a row count as one break, two equal ones as two. In
        // "ab\r\ncd" with target 3, the break found at index 2 ends at 4, so the result is 4 and
        // "cd" would remain.
        if (end < text.size() && (text[end] == '\r' || text[end] == '\n') && text[end] != c) ++end;
        if (end > target) return end;
        // Resumes after the whole break, so the second half of a pair is not taken for a break of
        // its own.
        i = end - 1;
    }
    return std::string::npos;
}

// The cast matters: std::isspace is undefined for negative values, which bytes from 0x80 up have
// where char is signed.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// An owned value that frees itself.
struct ConsoleValue {
    RValue v;
    ConsoleValue()
    {
        v.flags = 0;
        RValue_InitUndefined(&v);
    }
    ~ConsoleValue() { RValue_FreeIfRef(&v); }
    // A copy would free the same reference a second time.
    ConsoleValue(const ConsoleValue&) = delete;
    ConsoleValue& operator=(const ConsoleValue&) = delete;
};

} // namespace

// The order of the tests decides the type. Quotes come first, so "12" in quotes stays text while a
// bare 12 becomes a real; an asset's name wins over the words true and false and over numbers;
// whatever matches nothing is passed as text.
void DebugConsole_Argument(const std::string& w, RValue* out)
{
    double d = 0;
    // A lone quote has no inside, so the length is forced to 0 and the result is an empty string.
    if (!w.empty() && w[0] == '"') RValue_InitString(out, w.substr(1, w.size() >= 2 ? w.size() - 2 : 0).c_str());
    else if (w == "global") RValue_InitObject(out, GC_GlobalObject());
    else if (Asset_GetReferenceByName(w.c_str(), out)) return; // an asset's name: its typed reference
    else if (w == "true") RValue_InitBool(out, 1);
    else if (w == "false") RValue_InitBool(out, 0);
    else if (Text_ParseReal(w.c_str(), &d)) RValue_InitReal(out, d);
    else RValue_InitString(out, w.c_str());
}

namespace {

// The word before the cursor: the run of non-space characters ending there.
int WordStart(const char* buf, int cursor)
{
    // For "foo ba" with the cursor at 6 this gives 4. Right after a blank it gives the cursor
    // itself, an empty word.
    int start = cursor;
    while (start > 0 && !IsSpace(buf[start - 1])) --start;
    return start;
}

// The log view, the input line and its completion list. `highlighted` is the row the arrow keys
// move; `accepted` is the row taken by Enter or a click, and -1 means none. An accepted row waits
// until the input callback runs, because Dear ImGui edits its own copy of the text while the field
// is active and a change to `input` would be lost.
class HVLogWindow : public HVDebugWindowBase {
public:
    HVLogWindow() : HVDebugWindowBase("Log", kOverlayWindowLog) {}

    void Draw() override
    {
        ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_FirstUseEver);
        const bool shown = ImGui::Begin("console", &open, 0);
        if (shown) DrawContents();
        StoreCollapsed();
        // Asked before End, since it concerns the current window; DrawPopup needs the answer
        // afterwards.
        const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootWindow);
        // End must pair with Begin even when Begin returned false for a collapsed window.
        ImGui::End();
        if (shown && popupOpen) DrawPopup(focused);
    }

    // Dear ImGui takes a plain function pointer, so the window comes back through UserData, which
    // InputText was given as `this`.
    static int DebugConsole_InputCallback(ImGuiInputTextCallbackData* data)
    {
        return static_cast<HVLogWindow*>(data->UserData)->OnInput(data);
    }

private:
    void DrawContents()
    {
        {
            // Held while Dear ImGui reads the text in place. The block ends before the input line
            // and the Clear button, because DebugConsole_ClearLog takes the same lock.
            MutexGuard guard(Log().lock);
            const float footer = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
            // A negative height leaves that much room at the bottom, here for the row with the
            // input line and buttons.
            ImGui::BeginChild("scrolling", ImVec2(0, -footer), false, 0);
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 1));
            const std::string& t = Log().text;
            ImGui::TextUnformatted(t.data(), t.data() + t.size());
            if (follow) ImGui::SetScrollHereY(1.0f);
            ImGui::PopStyleVar(1);
            ImGui::EndChild();
            ImGui::Separator();
        }
        if (ImGui::IsWindowAppearing() || reclaimFocus) {
            // Focuses the next widget, so it has to come before InputText.
            ImGui::SetKeyboardFocusHere(0);
            reclaimFocus = false;
        }
        ImGui::PushItemWidth(-12 * ImGui::GetStyle().ItemSpacing.x);
        ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCompletion |
                                    ImGuiInputTextFlags_CallbackHistory | ImGuiInputTextFlags_CallbackAlways;
        if (popupOpen) flags |= ImGuiInputTextFlags_AlwaysOverwrite;
        if (ImGui::InputText("##Console", input, sizeof input, flags, &HVLogWindow::DebugConsole_InputCallback, this)) {
            if (popupOpen) {
                // With the list open, Enter picks the highlighted name and does not run the line.
                accepted = highlighted;
            } else {
                follow = true;
                DebugConsole_Submit(input);
                // Emptied only after DebugConsole_Submit has read it. Enter also ends editing, so
                // the focus is claimed back on the next frame.
                input[0] = 0;
                reclaimFocus = true;
                historyCursor = -1;
                popupOpen = false;
                highlighted = -1;
            }
        }
        // -1 means the widget just drawn. The callback runs only while the field is active, and a
        // click on a row took the keyboard away from it.
        if (accepted != -1) ImGui::SetKeyboardFocusHere(-1);
        // This and the size below describe the last item drawn, so they must be read before the
        // buttons. An input line at y 300 and 20 high puts the list at 320.
        popupPos = ImGui::GetItemRectMin();
        // Escape closes the popup and empties the line; the line keeps the keyboard while the console has it.
        if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !ImGui::IsAnyItemActive() &&
            !ImGui::IsMouseClicked(0)) {
            if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
                popupOpen = false;
                accepted = highlighted = -1;
                // No item is active here, so the buffer can be changed directly without the
                // callback.
                std::memset(input, 0, sizeof input);
            }
            ImGui::SetKeyboardFocusHere(-1);
        }
        popupSize = ImVec2(ImGui::GetItemRectSize().x - 60, 4 * ImGui::GetFrameHeightWithSpacing());
        popupPos.y += ImGui::GetItemRectSize().y;
        ImGui::PopItemWidth();
        ImGui::SameLine(0, -1);
        if (ImGui::Button("Clear")) DebugConsole_ClearLog();
        ImGui::SameLine(0, -1);
        if (ImGui::Button("Copy")) ImGui::LogToClipboard(-1);
    }

    // Draws the candidates in a separate window under the input line. Its flags keep keyboard
    // navigation out, so the arrow keys stay with the input line.
    void DrawPopup(bool consoleFocused)
    {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
        ImGui::SetNextWindowPos(popupPos, 0, ImVec2(0, 0));
        ImGui::SetNextWindowSize(popupSize, 0);
        ImGui::Begin("input_popup", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_HorizontalScrollbar |
                         ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus);
        ImGui::PushAllowKeyboardFocus(false); // Tab stays with the input line (1.86's tab stop)
        for (int i = 0; i < int(candidates.size()); ++i) {
            const bool lit = i == highlighted;
            if (lit) ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1, 0, 0, 1));
            // The row number serves as the ID because one name can be listed twice, for instance
            // as a function and as an object.
            ImGui::PushID(i);
            if (ImGui::Selectable(candidates[size_t(i)], lit, 0, ImVec2(0, 0))) accepted = i;
            ImGui::PopID();
            if (lit) {
                // Scrolls only after an arrow key has moved the highlight, so the mouse wheel can
                // otherwise move the list freely.
                if (scrollToHighlight) {
                    ImGui::SetScrollHereY(0.5f);
                    scrollToHighlight = false;
                }
                ImGui::PopStyleColor(1);
            }
        }
        const bool popupFocused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootWindow);
        ImGui::PopAllowKeyboardFocus();
        ImGui::End();
        ImGui::PopStyleVar(1);
        // A click on a row moves the focus from the console to the list, so the list closes only
        // when neither has it.
        if (!consoleFocused && !popupFocused) popupOpen = false;
    }

    int OnInput(ImGuiInputTextCallbackData* data)
    {
        switch (data->EventFlag) {
        case ImGuiInputTextFlags_CallbackCompletion: DebugConsole_RefreshCompletion(data); break;
        case ImGuiInputTextFlags_CallbackHistory: OnHistory(data); break;
        case ImGuiInputTextFlags_CallbackAlways:
            if (!popupOpen) break;
            if (accepted == -1) {
                // Runs each frame while the list is open, so the candidates follow the word as it
                // is typed.
                DebugConsole_RefreshCompletion(data);
                break;
            }
            // A search without matches empties the list but leaves it open, so Enter can accept
            // row 0 of nothing. The test then skips the edit and the list just closes.
            if (accepted < int(candidates.size())) {
                const int start = WordStart(data->Buf, data->CursorPos);
                data->DeleteChars(start, data->CursorPos - start);
                data->InsertChars(start, candidates[size_t(accepted)]);
            }
            popupOpen = false;
            accepted = highlighted = -1;
            break;
        default: break;
        }
        return 0;
    }

    // The arrow keys move the highlight while the list is open and step through the history
    // otherwise; both wrap around.
    void OnHistory(ImGuiInputTextCallbackData* data)
    {
        const bool up = data->EventKey == ImGuiKey_UpArrow;
        if (popupOpen) {
            const int n = int(candidates.size());
            // Also keeps the modulo below from dividing by zero.
            if (n == 0) return;
            int h = up ? (highlighted - 1 < 0 ? n - 1 : highlighted - 1) : highlighted + 1;
            // With three rows, Up from 0 gives 2, and Down from 2 gives 3 % 3 = 0.
            highlighted = (h < 0 ? -h : h) % n;
            scrollToHighlight = true;
            return;
        }
        const int n = int(History().size());
        if (n == 0) return;
        // The first press in either direction shows the newest line. With three lines, pressing Up
        // repeatedly shows 2, 1, 0 and then 2 again.
        if (historyCursor < 0) historyCursor = n - 1;
        else if (up) historyCursor = historyCursor == 0 ? n - 1 : historyCursor - 1;
        else historyCursor = historyCursor == n - 1 ? 0 : historyCursor + 1;
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, History()[size_t(historyCursor)].c_str());
    }

    void DebugConsole_RefreshCompletion(ImGuiInputTextCallbackData* data)
    {
        const int start = WordStart(data->Buf, data->CursorPos);
        const int length = data->CursorPos - start;
        // Called every frame while the list is open, so the full search runs only when the word's
        // length changes, and not below two characters.
        if (length < 2 || length == lastWordLength) return;
        lastWordLength = length;
        const std::string word(data->Buf + start, size_t(length));
        candidates = DebugConsole_FindCandidates(word.c_str());
        if (candidates.empty()) return;
        popupOpen = true;
        // The best match starts highlighted, so Enter takes it at once.
        highlighted = 0;
        reclaimFocus = true;
    }

    bool follow = true;
    bool reclaimFocus = true;
    char input[kConsoleInputBytes] = {};
    bool scrollToHighlight = false;
    bool popupOpen = false;
    int accepted = -1;
    int highlighted = -1;
    int lastWordLength = -1;
    // Borrowed pointers to names that live in the tables DebugConsole_FindCandidates searches.
    std::vector<const char*> candidates;
    int historyCursor = -1;
    ImVec2 popupPos, popupSize;
};

} // namespace

void DebugConsole_AppendLog(const char* text)
{
    if (!text) return;
    LogBuffer& log = Log();
    MutexGuard guard(log.lock);
    log.text += text;
    if (log.text.size() <= kOverlayLogLimit) return;
    // Cuts at a line break so that the log starts with a whole line. When the text is 10 bytes
    // over the limit, the cut falls at the first break ending past byte 10, which leaves it under
    // the limit. Without such a break nothing is removed.
    const size_t cut = BreakAfter(log.text, log.text.size() - kOverlayLogLimit);
    if (cut != std::string::npos) log.text.erase(0, cut);
}

std::string DebugConsole_LogText()
{
    MutexGuard guard(Log().lock);
    // The copy is made before the guard lets go of the lock.
    return Log().text;
}

void DebugConsole_ClearLog()
{
    MutexGuard guard(Log().lock);
    // Swapping with an empty string also gives the memory back, which clear() need not do.
    std::string().swap(Log().text);
}

// Splits at blanks outside double quotes and leaves the quotes in the word, so
// DebugConsole_Argument can tell text from numbers: show "a b" 3 gives three words, the second
// with its quotes. An unclosed quote runs to the end of the line.
std::vector<std::string> DebugConsole_Tokenize(const char* line)
{
    std::vector<std::string> words;
    if (!line) return words;
    const char* p = line;
    while (*p) {
        while (*p && IsSpace(*p)) ++p;
        if (!*p) break;
        const char* start = p;
        bool quoted = false;
        while (*p && (quoted || !IsSpace(*p))) {
            if (*p == '"') quoted = !quoted;
            ++p;
        }
        words.emplace_back(start, size_t(p - start));
    }
    return words;
}

void DebugConsole_Execute(const std::vector<std::string>& words, bool quiet)
{
    if (words.empty()) return;
    int id = -1;
    // Functions come first; a built-in variable is tried only when no function has the name.
    if (!Code_FunctionIdByName(words[0].c_str(), &id)) {
        const int32_t variable = Variable_BuiltIn_Find(words[0].c_str());
        if (variable < 0) {
            // Printed even when quiet, unlike results and exception texts.
            g_DebugConsole.Output("ERROR : unknown command \"%s\"\n", words[0].c_str());
            return;
        }
        ConsoleValue out;
        Variable_GetBuiltIn(reinterpret_cast<CInstance*>(GC_GlobalObject()), variable, 0, &out.v);
        if (!quiet) g_DebugConsole.Output("%s\n", DebugValue_Text(&out.v).c_str());
        return;
    }
    // Sized once, so the addresses collected in `pointers` stay valid through the call. The
    // destructors free the values even if the call throws.
    std::deque<ConsoleValue> args(words.size() - 1);
    std::vector<RValue*> pointers;
    for (size_t i = 1; i < words.size(); ++i) {
        DebugConsole_Argument(words[i], &args[i - 1].v);
        pointers.push_back(&args[i - 1].v);
    }
    ConsoleValue callee, result;
    RValue_InitReal(&callee.v, id);
    std::string text;
    try {
        CInstance* global = reinterpret_cast<CInstance*>(GC_GlobalObject());
        const int32_t execute = Code_Function_FindBuiltin("script_execute");
        if (execute >= 0) {
            // script_execute with the id, then the words' values.
            std::vector<RValue*> cells{&callee.v};
            cells.insert(cells.end(), pointers.begin(), pointers.end());
            // The id is argument 0, so a command with two words after its name passes three
            // arguments here, but two in the branch below.
            VM_CallBuiltin(global, global, result.v, int32_t(cells.size()), execute, cells.data());
        } else {
            // Without the runner's builtins (a bare console): the same call
            // through the core.
            VM_CallMethodValue(global, global, result.v, int32_t(pointers.size()), &callee.v, pointers.data());
        }
        // Inside the try, so an exception while the result is turned into text is caught as well.
        text = DebugValue_Text(&result.v);
    } catch (const VVHVLException& e) {
        text = std::string("ERROR : ") + e.Message() + "\n";
        for (int32_t i = 0; i < e.StackTraceCount(); ++i) text += std::string(e.StackTraceAt(i)) + "\n";
    } catch (...) {
        text = "ERROR : unhandled exception";
    }
    if (!quiet) g_DebugConsole.Output("%s\n", text.c_str());
}

// Finds names that contain the text anywhere, with case respected. The pointers returned belong to
// the tables searched, not to the caller; null or empty text finds nothing.
std::vector<const char*> DebugConsole_FindCandidates(const char* text)
{
    std::vector<const char*> found;
    if (!text || !*text) return found;
    for (int i = 0; i < Code_Function_Count(); ++i) {
        const char* name = nullptr;
        BuiltinRoutine routine = nullptr;
        int argc = 0;
        Code_Function_GetEntry(i, &name, &routine, &argc);
        // Leaves out names with "@" as first or second character. Testing name[0] first keeps an
        // empty name from being read past its end.
        if (!name || name[0] == '@' || (name[0] && name[1] == '@')) continue;
        if (std::strstr(name, text)) found.push_back(name);
    }
    for (int32_t i = 0; i < Variable_BuiltIn_Count(); ++i) {
        const char* name = Variable_BuiltIn_GetName(i);
        if (name && std::strstr(name, text)) found.push_back(name);
    }
    for (int32_t i = 0; i < Object_Count(); ++i) {
        const CObject* object = Object_FindByIndex(i);
        if (object && object->m_pName && std::strstr(object->m_pName, text)) found.push_back(object->m_pName);
    }
    // The game's string constants that could be a name: no blanks, line breaks or "@", each once.
    std::unordered_set<std::string_view> listed(found.begin(), found.end());
    for (const char* constant : g_GameHeader.strings) {
        if (!constant || std::strpbrk(constant, " \r\n@") || !std::strstr(constant, text)) continue;
        // The set compares contents, not addresses, and starts with the names already found, so a
        // constant equal to a function's name is not added again.
        if (listed.insert(constant).second) found.push_back(constant);
    }
    const size_t n = std::strlen(text);
    // Names that start with the text come first, then shorter ones, then byte order. For "draw"
    // the order is draw_self, draw_text, redraw: the last is the shortest but only contains the
    // text.
    std::stable_sort(found.begin(), found.end(), [text, n](const char* a, const char* b) {
        const bool pa = std::strncmp(a, text, n) == 0, pb = std::strncmp(b, text, n) == 0;
        if (pa != pb) return pa;
        const size_t la = std::strlen(a), lb = std::strlen(b);
        if (la != lb) return la < lb;
        return std::strcmp(a, b) < 0;
    });
    return found;
}

void DebugConsole_Submit(const char* line)
{
    const std::vector<std::string> words = DebugConsole_Tokenize(line);
    // A blank line returns before it can reach the history or the log.
    if (words.empty()) return;
    std::vector<std::string>& history = History();
    history.emplace_back(line);
    // The newest lines only: a console left open for hours must not grow without end.
    if (history.size() > kConsoleHistoryLimit) history.erase(history.begin());
    // Echoed before it runs, so the output follows its command.
    g_DebugConsole.Output(">%s\n", line);
    DebugConsole_Execute(words, false);
}

const std::vector<std::string>& DebugConsole_History() { return History(); }

void OverlayConsole_OpenLog()
{
    Log(); // made before a line can reach it
    s_logOpen = true;
}

void OverlayConsole_ForwardLine(const char* text)
{
    if (s_logOpen) DebugConsole_AppendLog(text);
}

// Input text, candidates and history position belong to each window; the log and the history are
// shared.
std::unique_ptr<HVDebugWindowBase> OverlayConsole_MakeWindow() { return std::make_unique<HVLogWindow>(); }

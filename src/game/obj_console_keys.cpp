// obj_console: Begin Step (the input line's keys, the mouse and the clipboard,
// history recall and completion keys; the frame's last key and buttons, and
// the input library's verbs, are consumed while the console is displayed).
#include "game/obj_console.h"

// The input library's consumption of verbs, linked in with the game's code.
HVL_DECLARE_SCRIPT(input_verb_consume);

namespace {

// True on every frame the key is down. Edit can test most of its keys this way because the event
// calls it on a new key press or a repeat, not on each frame.
bool Held(CInstance* self, CInstance* other, int32_t key) { return hvl::Truthy(HVL_CALL(keyboard_check, key)); }
bool Pressed(CInstance* self, CInstance* other, int32_t key)
{
    return hvl::Truthy(HVL_CALL(keyboard_check_pressed, key));
}
// The cursor counts the characters to its left: in "abcdef", 2 lies between b and c. It can also
// be -1, which CursorByX stores for a click left of the text.
int32_t Cursor(CInstance* self)
{
    return hvl::Int(hvl::Get(self, HVL_VAR("cursor_at")));
}
// The character at 1-based position i of text.
hvl::Value CharAt(CInstance* self, CInstance* other, int32_t i)
{
    return HVL_CALL(string_char_at, hvl::Get(self, HVL_VAR("text")), i);
}
// string_copy(text, from, count)
hvl::Value Copy(CInstance* self, CInstance* other, int32_t from, int32_t count)
{
    return HVL_CALL(string_copy, hvl::Get(self, HVL_VAR("text")), from, count);
}
// A pair of zeros stands for no selection, which is what NothingSelected tests for.
void ClearSelection(CInstance* self)
{
    hvl::Set(self, HVL_VAR("mouse_selection_start"), 0);
    hvl::Set(self, HVL_VAR("mouse_selection_end"), 0);
}
// start is the number of characters before the selection and end the number up to its last one, so
// 2 and 4 in "abcdef" select "cd". Callers pass them in ascending order.
void Select(CInstance* self, int32_t start, int32_t end)
{
    hvl::Set(self, HVL_VAR("mouse_selection_start"), start);
    hvl::Set(self, HVL_VAR("mouse_selection_end"), end);
}
// An empty range elsewhere in the line, such as 3 and 3 after a click without a drag, does not
// count as nothing here. The delete keys in Edit compare start with end instead.
bool NothingSelected(CInstance* self)
{
    return hvl::Eq(hvl::Get(self, HVL_VAR("mouse_selection_start")), 0) &&
           hvl::Eq(hvl::Get(self, HVL_VAR("mouse_selection_end")), 0);
}

// text = string_copy(text, 0, mouse_selection_start) + string_copy(text, mouse_selection_end + 1, ...);
void DeleteSelection(CInstance* self, CInstance* other)
{
    const int32_t start = hvl::Int(hvl::Get(self, HVL_VAR("mouse_selection_start"))),
                  end = hvl::Int(hvl::Get(self, HVL_VAR("mouse_selection_end")));
    const int32_t n = hvl::Int(HVL_CALL(string_length, hvl::Get(self, HVL_VAR("text"))));
    // For "abcdef" with 2 and 4 selected, this joins "ab" and the text from position 5, "ef". The
    // second count is one more than what remains, and string_copy stops at the end of the string.
    hvl::Set(self, HVL_VAR("text"),
             hvl::Add(Copy(self, other, 0, start), Copy(self, other, end + 1, n - end + 1)));
    // The cursor goes to where the removed text began, so a character typed over a selection is
    // inserted there.
    hvl::Set(self, HVL_VAR("cursor_at"), start);
    ClearSelection(self);
}

// After a recall or completion the first-word lists start unfocused and the line is analysed again.
void LineReplaced(CInstance* self, CInstance* other)
{
    // The length is read from text, so callers must store the new line before calling this.
    hvl::Set(self, HVL_VAR("cursor_at"), HVL_CALL(string_length, hvl::Get(self, HVL_VAR("text"))));
    hvl::Set(self, HVL_VAR("commands_visible"), HVL_CALL(array_create, 7, false));
    hvl::Set(self, HVL_VAR("commands_focused"), HVL_CALL(array_create, 7, false));
    hvl::Set(self, HVL_VAR("text_changed"), true);
}

// Up: back through the history, or up the completion list.
void KeyUp(CInstance* self, CInstance* other)
{
    // Focus 0 is the input line and 1 upward are history lines, newest first. Stepping past the
    // last reachable line goes back to 1: with three lines the order is 1, 2, 3, 1.
    if (hvl::Ge(hvl::Get(self, HVL_VAR("focus")), 0)) {
        hvl::Inc(self, HVL_VAR("focus"));
        if (hvl::Gt(hvl::Get(self, HVL_VAR("focus")),
                    HVL_CALL(min, hvl::Get(self, HVL_VAR("history_count_max")),
                             hvl::Get(self, HVL_VAR("history_text_count")))))
            hvl::Set(self, HVL_VAR("focus"), 1);
        return;
    }
    // A negative focus means the completion list. The same walk serves both lists: the seven
    // commands while the cursor is in the first word, and the predictions after that.
    const bool commands = hvl::Le(hvl::Get(self, HVL_VAR("cursor_at_stage")), 0);
    const VariableSlot& focused = commands ? HVL_VAR("commands_focused") : HVL_VAR("predictions_focused");
    const VariableSlot& visible = commands ? HVL_VAR("commands_visible") : HVL_VAR("predictions_visible");
    const int32_t count =
        commands ? 7 : hvl::Int(HVL_CALL(array_length_1d, hvl::Get(self, HVL_VAR("predictions"))));
    // Going up from the first entry leaves the list and gives the focus back to the input line.
    if (console::Flag(self, focused, 0)) {
        hvl::SetElement(self, focused, 0, false);
        hvl::Set(self, HVL_VAR("focus"), 0);
        return;
    }
    for (int32_t W = 1; W < count; ++W) {
        if (!console::Flag(self, focused, W)) continue;
        // Hidden entries are skipped. With 1 and 4 visible and 4 focused, the focus goes to 1. If
        // nothing above is visible, the flags stay as they are.
        for (int32_t R = W - 1; R >= 0; --R) {
            if (!console::Flag(self, visible, R)) continue;
            hvl::SetElement(self, focused, W, false);
            hvl::SetElement(self, focused, R, true);
            break;
        }
        break;
    }
}

// Down: forward through the history to the input line, then into the completion list.
void KeyDown(CInstance* self, CInstance* other)
{
    if (hvl::Gt(hvl::Get(self, HVL_VAR("focus")), 0)) {
        hvl::Dec(self, HVL_VAR("focus"));
        return;
    }
    if (hvl::Le(hvl::Get(self, HVL_VAR("cursor_at_stage")), 0)) {
        // For the commands, focus just marks that the list is active. The row is held in
        // commands_focused.
        hvl::Set(self, HVL_VAR("focus"), -1);
        // W stops at 5 because the last command has none after it to move to. When a focused
        // command is found the function returns, even if no later one is visible.
        for (int32_t W = 0; W <= 5; ++W) {
            if (!console::Flag(self, HVL_VAR("commands_focused"), W)) continue;
            for (int32_t R = W + 1; R <= 6; ++R) {
                if (!console::Flag(self, HVL_VAR("commands_visible"), R)) continue;
                hvl::SetElement(self, HVL_VAR("commands_focused"), W, false);
                hvl::SetElement(self, HVL_VAR("commands_focused"), R, true);
                break;
            }
            return;
        }
        // Reached when nothing is focused or when the last command is. Both cases take the first
        // visible command, so Down wraps from the bottom to the top.
        for (int32_t W = 0; W <= 6; ++W) {
            if (!console::Flag(self, HVL_VAR("commands_visible"), W)) continue;
            hvl::SetElement(self, HVL_VAR("commands_focused"), W, true);
            // The old focus on the last command is removed unless that command is also the first
            // visible one, in which case it must keep its flag.
            if (W != 6) hvl::SetElement(self, HVL_VAR("commands_focused"), 6, false);
            break;
        }
        return;
    }
    const int32_t Q = hvl::Int(HVL_CALL(array_length_1d, hvl::Get(self, HVL_VAR("predictions"))));
    const int32_t w = hvl::Int(HVL_CALL(array_length_1d, hvl::Get(self, HVL_VAR("predictions_focused"))));
    // The last row's focus is dropped, so Down from it wraps to the first.
    for (int32_t r =
             hvl::Int(HVL_CALL(array_length_1d, hvl::Get(self, HVL_VAR("second_level_commands")))) - 1;
         r >= 1; --r) {
        // Rows and predictions are ordered differently, so the row is translated to its prediction
        // index before its flags are read.
        const int32_t u = hvl::Int(hvl::GetElement(self, HVL_VAR("command_to_prediction"), r));
        if (!console::Flag(self, HVL_VAR("predictions_visible"), u)) continue;
        if (console::Flag(self, HVL_VAR("predictions_focused"), u))
            hvl::SetElement(self, HVL_VAR("predictions_focused"), u, false);
        // The search ends at the lowest visible row whether or not it had the focus. Row 0 is not
        // examined, so a list showing just that row keeps its focus.
        break;
    }
    // If no focused entry is found, W ends above w - 2, and that is how the branch below tells the
    // two cases apart.
    int32_t W = 0;
    for (; W <= w - 2; ++W)
        if (console::Flag(self, HVL_VAR("predictions_focused"), W)) break;
    if (W <= w - 2) {
        for (int32_t R = W + 1; R < Q; ++R) {
            if (!console::Flag(self, HVL_VAR("predictions_visible"), R)) continue;
            hvl::SetElement(self, HVL_VAR("predictions_focused"), W, false);
            hvl::SetElement(self, HVL_VAR("predictions_focused"), R, true);
            break;
        }
    } else {
        // Nothing is focused at this point, or only the last entry is, so all the flags are
        // rebuilt and the first visible prediction takes the focus.
        hvl::Set(self, HVL_VAR("predictions_focused"), HVL_CALL(array_create, w, false));
        for (W = 0; W < w; ++W) {
            HVL_CALL(show_debug_message, W);
            if (!console::Flag(self, HVL_VAR("predictions_visible"), W)) continue;
            hvl::SetElement(self, HVL_VAR("predictions_focused"), W, true);
            break;
        }
    }
    // The + 1 keeps the value negative even for index 0, since 0 would mean the input line: W = 2
    // gives -3. The other key handlers look at the sign and not at the number itself.
    hvl::Set(self, HVL_VAR("focus"), -(W + 1));
}

// The first index below count whose flags are set in both arrays (or in `visible` alone).
int32_t FirstChoice(CInstance* self, const VariableSlot& focused, const VariableSlot& visible, int32_t count)
{
    // With the input line in focus, focus flags left over from earlier are ignored and the first
    // visible entry is taken.
    if (hvl::Ne(hvl::Get(self, HVL_VAR("focus")), 0))
        for (int32_t W = 0; W < count; ++W)
            if (console::Flag(self, focused, W) && console::Flag(self, visible, W)) return W;
    // Also the fallback when the list is active but no visible entry has the focus. The result is
    // -1 when nothing is visible, and callers must check for it before indexing.
    for (int32_t W = 0; W < count; ++W)
        if (console::Flag(self, visible, W)) return W;
    return -1;
}

// Tab: take the picked history line, or the focused (or first) completion.
void KeyTab(CInstance* self, CInstance* other)
{
    // Focus counts history lines from 1 and the array from 0, so focus 1 takes entry 0. A negative
    // focus goes on to the completion branches.
    if (hvl::Gt(hvl::Get(self, HVL_VAR("focus")), 0)) {
        hvl::Set(
            self, HVL_VAR("text"),
            hvl::GetElement(self, HVL_VAR("history_text"), hvl::Int(hvl::Get(self, HVL_VAR("focus"))) - 1));
        hvl::Set(self, HVL_VAR("focus"), 0);
        LineReplaced(self, other);
    } else if (hvl::Le(hvl::Get(self, HVL_VAR("cursor_at_stage")), 0)) {
        const int32_t c = FirstChoice(self, HVL_VAR("commands_focused"), HVL_VAR("commands_visible"), 7);
        if (c == -1) {
            // When nothing matches, a message is posted and the typed line stays as it was.
            console::Post(self, other, HVL_STR("Command not found"));
        } else {
            // The trailing space ends the word, so typing can go on with the next one.
            hvl::Set(self, HVL_VAR("text"),
                     hvl::Add(hvl::GetElement(self, HVL_VAR("commands"), c), HVL_STR(" ")));
            hvl::Set(self, HVL_VAR("focus"), 0);
            LineReplaced(self, other);
        }
    } else {
        const int32_t t = hvl::Int(HVL_CALL(array_length_1d, hvl::Get(self, HVL_VAR("predictions_visible"))));
        const int32_t c = FirstChoice(self, HVL_VAR("predictions_focused"), HVL_VAR("predictions_visible"), t);
        if (c == -1) {
            console::Post(self, other, HVL_STR("I dont know what to do with this argument. "));
        } else {
            // The earlier words joined by single spaces, then the candidate and a space.
            hvl::Value p = HVL_STR("");
            // The last part is the word being completed, so the join stops before it. Parts "set",
            // "hp" and "ma" with the candidate "max" give "set hp max ".
            const int32_t words = hvl::Int(HVL_CALL(array_length_1d, hvl::Get(self, HVL_VAR("text_part"))));
            for (int32_t k = 0; k <= words - 2; ++k)
                p = hvl::Add(hvl::Add(p, HVL_CALL(string, hvl::GetElement(self, HVL_VAR("text_part"), k))), HVL_STR(" "));
            hvl::Set(self, HVL_VAR("text"),
                     hvl::Add(hvl::Add(p, HVL_CALL(string, hvl::GetElement(self, HVL_VAR("predictions"), c))),
                              HVL_STR(" ")));
            hvl::Set(self, HVL_VAR("focus"), 0);
            LineReplaced(self, other);
        }
    }
    // Runs on every path, because the old offsets need not fit a line that was replaced.
    ClearSelection(self);
}

// Whether the character before (offset 0) or after (offset 1) the cursor is a separator.
bool SeparatorAt(CInstance* self, CInstance* other, int32_t offset)
{
    // Positions in strings start at 1, so position cursor is the character to the left and cursor
    // + 1 the one to the right. In "ab cd" with the cursor at 2, these are b and the space.
    return console::IsDelimiter(self, other, CharAt(self, other, Cursor(self) + offset));
}

// Ctrl+Left / Ctrl+Right: to the next separator; with Shift the selection follows.
void WordMove(CInstance* self, CInstance* other, int32_t L, bool right)
{
    // The starting position is kept as the fixed end for a new selection.
    const int32_t S = Cursor(self);
    do {
        // The move comes before the test, so a cursor already beside a separator still gets past
        // it. In "ab cd", going right from 0 stops at 2 and then at 5, and going left from 5 stops
        // at 3 and then at 0.
        hvl::Set(self, HVL_VAR("cursor_at"), HVL_CALL(clamp, Cursor(self) + (right ? 1 : -1), 0, L));
    } while (right ? !(Cursor(self) >= hvl::Int(HVL_CALL(string_length, hvl::Get(self, HVL_VAR("text")))) ||
                       SeparatorAt(self, other, 1))
                   : !(Cursor(self) <= 0 || SeparatorAt(self, other, 0)));
    // Without Shift the function ends here and leaves an existing selection untouched.
    if (!Held(self, other, hvl::vk_lshift) && !Held(self, other, hvl::vk_rshift)) return;
    const int32_t c = Cursor(self);
    if (right) {
        // A new selection runs from the old cursor to the new one. An existing one grows when the
        // cursor passes its end: 2 to 5 with the cursor now at 8 becomes 2 to 8. Otherwise its
        // start moves, so a cursor going from 2 to 4 leaves 4 to 5.
        if (S == 0 && NothingSelected(self)) Select(self, 0, c);
        else if (NothingSelected(self)) Select(self, S, c);
        else if (hvl::Gt(hvl::Get(self, HVL_VAR("cursor_at")),
                         hvl::Get(self, HVL_VAR("mouse_selection_end"))))
            hvl::Set(self, HVL_VAR("mouse_selection_end"), c);
        else
            hvl::Set(self, HVL_VAR("mouse_selection_start"), c);
    } else {
        // The mirror of the case above: a cursor before the selection's start extends it to the
        // left, and otherwise the end is pulled in.
        if (S == L && NothingSelected(self)) Select(self, c, L);
        else if (NothingSelected(self)) Select(self, c, S);
        else if (hvl::Lt(hvl::Get(self, HVL_VAR("cursor_at")),
                         hvl::Get(self, HVL_VAR("mouse_selection_start"))))
            hvl::Set(self, HVL_VAR("mouse_selection_start"), c);
        else
            hvl::Set(self, HVL_VAR("mouse_selection_end"), c);
    }
}

// The cursor placed by a GUI x over the input line.
void CursorByX(CInstance* self, CInstance* other, const RValue& x, int32_t n)
{
    const int32_t last =
        hvl::Int(HVL_CALL(array_length_1d, hvl::Get(self, HVL_VAR("text_char_running_length")))) - 1;
    const hvl::Value start = hvl::Get(self, HVL_VAR("text_start_x"));
    // -1 marks a point before the text. Mouse relies on it, since its drag starts only from an
    // anchor above -1.
    if (hvl::Lt(x, start)) {
        hvl::Set(self, HVL_VAR("cursor_at"), -1);
    } else if (hvl::Gt(x, hvl::Add(start, hvl::GetElement(self, HVL_VAR("text_char_running_length"), last)))) {
        hvl::Set(self, HVL_VAR("cursor_at"), n);
    } else {
        // The positions ascend, so the last match wins: with offsets 0, 8, 16 and 24, a click 10
        // pixels in gives 1, the character under the pointer. An x that passes none of them leaves
        // the cursor where it was.
        for (int32_t W = 0; W < n && W <= last; ++W)
            if (hvl::Gt(x, hvl::Add(start, hvl::GetElement(self, HVL_VAR("text_char_running_length"), W))))
                hvl::Set(self, HVL_VAR("cursor_at"), W);
    }
}

// One frame's editing: the first matching key of the order runs.
void Edit(CInstance* self, CInstance* other, bool deleteRepeat, bool backspaceRepeat)
{
    hvl::Set(self, HVL_VAR("flash_frame"), 0);
    // L is the length before the edit and is not updated below, so later uses of it as a limit or
    // for comparison mean the old line.
    const int32_t L = hvl::Int(HVL_CALL(string_length, hvl::Get(self, HVL_VAR("text"))));
    const bool ctrl = Held(self, other, hvl::vk_control);
    const bool shift = Held(self, other, hvl::vk_lshift) || Held(self, other, hvl::vk_rshift);
    const int32_t key = hvl::Int(hvl::Get(self, HVL_VAR("keyboard_key")));
    // The Ctrl combinations are tested before the plain keys because V, C and A also fall in the
    // typed range at the end, and the arrow and delete keys have plain versions further down.
    if (ctrl && Held(self, other, 'V')) {
        // text = string_insert(clipboard_get_text(), text, cursor_at + 1); cursor_at += string_length(clipboard_get_text());
        hvl::Set(self, HVL_VAR("text"),
                 HVL_CALL(string_insert, HVL_CALL(clipboard_get_text), hvl::Get(self, HVL_VAR("text")),
                          Cursor(self) + 1));
        // string_insert counts from 1, hence cursor + 1. The cursor then moves past the pasted
        // text. A selection is neither replaced nor cleared by a paste.
        hvl::AddTo(self, HVL_VAR("cursor_at"), HVL_CALL(string_length, HVL_CALL(clipboard_get_text)));
    } else if (ctrl && Held(self, other, 'C')) {
        // Offsets 2 and 4 in "abcdef" become position 3 with a count of 2, which copies "cd". The
        // text and the selection do not change.
        const int32_t start = hvl::Int(hvl::Get(self, HVL_VAR("mouse_selection_start")));
        HVL_CALL(clipboard_set_text, Copy(self, other, start + 1,
                                          hvl::Int(hvl::Get(self, HVL_VAR("mouse_selection_end"))) - start));
    } else if (ctrl && Held(self, other, 'A')) {
        Select(self, 0, L);
        hvl::Set(self, HVL_VAR("cursor_at"), L);
    } else if (ctrl && Held(self, other, hvl::vk_delete)) {
        // Removes characters after the cursor up to the next separator. A
        // cursor before the line (-1, a click left of it) removes nothing:
        // the loop ends when a pass changed nothing.
        hvl::Value before;
        // With "abc def" and the cursor at 1, the passes give "ac def" and then "a def", where the
        // separator stops the loop. The cursor does not move. At least one character is taken,
        // even when it is itself a separator.
        do {
            before = hvl::Get(self, HVL_VAR("text"));
            hvl::Set(self, HVL_VAR("text"),
                     hvl::Add(Copy(self, other, 0, Cursor(self)),
                              Copy(self, other, Cursor(self) + 2, L - Cursor(self))));
        } while (hvl::Ne(hvl::Get(self, HVL_VAR("text")), before) &&
                 !(Cursor(self) >= hvl::Int(HVL_CALL(string_length, hvl::Get(self, HVL_VAR("text")))) ||
                   SeparatorAt(self, other, 1)));
    } else if (ctrl && Held(self, other, hvl::vk_backspace)) {
        // Each pass removes the character before the cursor and steps back. In "abc def" with the
        // cursor at 6 this removes e and d, giving "abc f" with the cursor at 4, and the separator
        // itself is kept.
        do {
            hvl::Set(self, HVL_VAR("text"),
                     hvl::Add(Copy(self, other, 0, Cursor(self) - 1),
                              Copy(self, other, Cursor(self) + 1, L - Cursor(self))));
            hvl::Set(self, HVL_VAR("cursor_at"), HVL_CALL(clamp, Cursor(self) - 1, 0, L));
        } while (!(Cursor(self) <= 0 || SeparatorAt(self, other, 0)));
    } else if (Pressed(self, other, hvl::vk_home)) {
        hvl::Set(self, HVL_VAR("cursor_at"), 0);
    } else if (Pressed(self, other, hvl::vk_end)) {
        hvl::Set(self, HVL_VAR("cursor_at"), L);
    } else if (ctrl && Held(self, other, hvl::vk_left)) {
        WordMove(self, other, L, false);
    } else if (ctrl && Held(self, other, hvl::vk_right)) {
        WordMove(self, other, L, true);
    } else if (shift && Held(self, other, hvl::vk_left)) {
        const int32_t c = Cursor(self);
        if (c == L) {
            Select(self, L - 1, L);
            hvl::Set(self, HVL_VAR("cursor_at"), L - 1);
        } else if (hvl::Eq(hvl::Get(self, HVL_VAR("cursor_at")),
                           hvl::Get(self, HVL_VAR("mouse_selection_start")))) {
            // A cursor at the selection's start carries that start with it, so 3 to 5 becomes 2 to
            // 5. At 0 neither moves.
            if (c > 0) {
                hvl::Dec(self, HVL_VAR("mouse_selection_start"));
                hvl::Dec(self, HVL_VAR("cursor_at"));
            }
        } else if (c < L) {
            hvl::Dec(self, HVL_VAR("mouse_selection_end"));
            hvl::Dec(self, HVL_VAR("cursor_at"));
        }
    } else if (shift && Held(self, other, hvl::vk_right)) {
        const int32_t c = Cursor(self);
        if (c == 0) {
            Select(self, 0, 1);
            hvl::Set(self, HVL_VAR("cursor_at"), 1);
        } else if (c < L) {
            if (hvl::Eq(hvl::Get(self, HVL_VAR("cursor_at")),
                        hvl::Get(self, HVL_VAR("mouse_selection_start"))))
                hvl::Inc(self, HVL_VAR("mouse_selection_start"));
            else hvl::Inc(self, HVL_VAR("mouse_selection_end"));
            hvl::Inc(self, HVL_VAR("cursor_at"));
        }
    } else if (Held(self, other, hvl::vk_left)) {
        // The clamp also brings a cursor of -1 back to 0, for this key and for Right.
        hvl::Set(self, HVL_VAR("cursor_at"), HVL_CALL(clamp, Cursor(self) - 1, 0, L));
        ClearSelection(self);
    } else if (Held(self, other, hvl::vk_right)) {
        hvl::Set(self, HVL_VAR("cursor_at"), HVL_CALL(clamp, Cursor(self) + 1, 0, L));
        ClearSelection(self);
    } else if (Held(self, other, hvl::vk_up)) {
        KeyUp(self, other);
    } else if (Held(self, other, hvl::vk_down)) {
        KeyDown(self, other);
    } else if (Held(self, other, hvl::vk_delete) || deleteRepeat) {
        // Unequal ends mean there is a selection, and it is removed instead of a single character.
        // Otherwise the character after the cursor goes: in "abcdef" at 2, "ab" is joined to the
        // text from position 4, giving "abdef".
        if (hvl::Ne(hvl::Get(self, HVL_VAR("mouse_selection_start")),
                    hvl::Get(self, HVL_VAR("mouse_selection_end"))))
            DeleteSelection(self, other);
        else if (Cursor(self) < L)
            hvl::Set(self, HVL_VAR("text"),
                     hvl::Add(Copy(self, other, 0, Cursor(self)),
                              Copy(self, other, Cursor(self) + 2, L - Cursor(self))));
    } else if (Held(self, other, hvl::vk_backspace) || backspaceRepeat) {
        if (hvl::Ne(hvl::Get(self, HVL_VAR("mouse_selection_start")),
                    hvl::Get(self, HVL_VAR("mouse_selection_end")))) {
            DeleteSelection(self, other);
        } else if (Cursor(self) >= 0) {
            // The character before the cursor goes: in "abcdef" at 2, "a" is joined to "cdef" and
            // the cursor steps back to 1. A cursor of -1 does not get this far.
            hvl::Set(self, HVL_VAR("text"),
                     hvl::Add(Copy(self, other, 0, Cursor(self) - 1),
                              Copy(self, other, Cursor(self) + 1, L - Cursor(self))));
            hvl::Set(self, HVL_VAR("cursor_at"), HVL_CALL(clamp, Cursor(self) - 1, 0, L));
        }
    } else if (Held(self, other, hvl::vk_tab)) {
        KeyTab(self, other);
    } else if (Held(self, other, hvl::vk_enter)) {
        // Enter hands the line to the object's user event 0. The selection is cleared afterwards,
        // so that event still sees it.
        HVL_CALL(event_user, 0);
        ClearSelection(self);
    } else if ((key >= hvl::key::digit_0 && key <= hvl::key::letter_z) ||
               (key >= hvl::vk_numpad0 && key <= hvl::vk_divide) || key >= hvl::key::semicolon || key == hvl::vk_space) {
        // Typing replaces the selection. DeleteSelection leaves the cursor at its start, so x
        // typed over 2 to 4 in "abcdef" gives "abxef".
        if (hvl::Ne(hvl::Get(self, HVL_VAR("mouse_selection_start")),
                    hvl::Get(self, HVL_VAR("mouse_selection_end"))))
            DeleteSelection(self, other);
        // The key code decides only whether this branch runs. The character inserted is
        // keyboard_lastchar, so Shift and the keyboard layout are respected.
        hvl::Set(self, HVL_VAR("text"),
                 HVL_CALL(string_insert, hvl::Get(self, HVL_VAR("keyboard_lastchar")),
                          hvl::Get(self, HVL_VAR("text")), Cursor(self) + 1));
        // With nothing selected, a key that adds no character leaves the length at L, and the
        // cursor must then stay where it is.
        if (hvl::Int(HVL_CALL(string_length, hvl::Get(self, HVL_VAR("text")))) != L)
            hvl::Inc(self, HVL_VAR("cursor_at"));
    }
}

// A held key's repeat: on frame holding_frame_to_activate + 1, then every holding_frame_delete_speed frames.
bool Repeat(CInstance* self, CInstance* other, int32_t key, const VariableSlot& frames)
{
    // Letting go resets the count, so the next hold has to wait out the full delay again.
    if (!Held(self, other, key)) {
        hvl::Set(self, frames, 0);
        return false;
    }
    hvl::Inc(self, frames);
    const int32_t held = hvl::Int(hvl::Get(self, frames));
    // Repeats fall on multiples of the speed after the delay: with 30 and 3, on held counts 33,
    // 36, 39 and so on. holding_frame_delete_speed must not be 0, as it is a divisor here.
    return held > hvl::Int(hvl::Get(self, HVL_VAR("holding_frame_to_activate"))) &&
           held % hvl::Int(hvl::Get(self, HVL_VAR("holding_frame_delete_speed"))) == 0;
}

// The mouse over the history and the input line.
void Mouse(CInstance* self, CInstance* other)
{
    // GUI coordinates are used because the panels are drawn in the GUI layer, so their edges can
    // be compared directly.
    const hvl::Value x = HVL_CALL(device_mouse_x_to_gui, 0), y = HVL_CALL(device_mouse_y_to_gui, 0);
    // The hover is worked out anew only when the pointer has moved from its last recorded place
    // and lies above the history's lower edge.
    if ((hvl::Ne(x, hvl::Get(self, HVL_VAR("mouse_x_last"))) ||
         hvl::Ne(y, hvl::Get(self, HVL_VAR("mouse_y_last")))) &&
        hvl::Lt(y, hvl::Get(self, HVL_VAR("history_y2")))) {
        // history_mouse_hover = abs(floor((y - history_text_y_draw - history_line_height / 2) / history_line_height));
        const hvl::Value lh = hvl::Get(self, HVL_VAR("history_line_height"));
        // The result counts lines from 1, as the hover test in Draw does. With a base of 300 and
        // lines of 20, y = 280 gives floor(-30 / 20) = -2 and so 2, which is entry 1. Entry 0
        // covers y from 290 up to 310.
        hvl::Set(
            self, HVL_VAR("history_mouse_hover"),
            HVL_CALL(
                abs,
                HVL_CALL(floor, hvl::Div(hvl::Sub(hvl::Sub(y, hvl::Get(self, HVL_VAR("history_text_y_draw"))),
                                                  hvl::Div(lh, 2)),
                                         lh))));
    }
    const int32_t n = hvl::Int(HVL_CALL(string_length, hvl::Get(self, HVL_VAR("text"))));
    if (hvl::Truthy(HVL_CALL(mouse_check_button_pressed, hvl::mb_any))) {
        // A press is sorted by height. Taking the larger of the two lower edges means that a press
        // on the completion panel does not close the console, even though that panel lies below
        // the input line.
        if (hvl::Gt(y, HVL_CALL(max, hvl::Get(self, HVL_VAR("predict_y2")),
                                hvl::Get(self, HVL_VAR("main_y2"))))) {
            HVL_CALL(show_debug_message, HVL_STR("close console"));
            // A negative direction stands for closing, and its size is the closing speed.
            hvl::Set(self, HVL_VAR("display_direction"),
                     hvl::Sub(0, hvl::Get(self, HVL_VAR("display_close_speed"))));
        } else if (hvl::Lt(y, hvl::Get(self, HVL_VAR("history_y2")))) {
            const hvl::Value hover = hvl::Get(self, HVL_VAR("history_mouse_hover"));
            // The hover starts at 1 and may lie beyond the stored lines, so both ends are checked
            // before it is used as an index: hover 3 recalls entry 2.
            if (hvl::Ge(hover, 1) &&
                hvl::Le(hover, HVL_CALL(array_length_1d, hvl::Get(self, HVL_VAR("history_text"))))) {
                hvl::Set(self, HVL_VAR("text"),
                         hvl::GetElement(self, HVL_VAR("history_text"), hvl::Int(hover) - 1));
                LineReplaced(self, other);
            }
        } else if (hvl::Lt(y, hvl::Get(self, HVL_VAR("main_y2")))) {
            CursorByX(self, other, x, n);
            // The press position becomes the drag's anchor. If the press was left of the text the
            // anchor is -1, and no drag starts.
            hvl::Set(self, HVL_VAR("mouse_selection_temp"), hvl::Get(self, HVL_VAR("cursor_at")));
        } else {
            HVL_CALL(show_debug_message, HVL_STR("Todo: Mouse in predicted text"));
        }
    }
    if (hvl::Gt(hvl::Get(self, HVL_VAR("mouse_selection_temp")), -1)) {
        // The cursor follows the pointer only while it is level with the input line. Elsewhere the
        // drag stays active with the cursor where it last was.
        if (hvl::Gt(y, hvl::Get(self, HVL_VAR("main_y1"))) && hvl::Lt(y, hvl::Get(self, HVL_VAR("main_y2"))))
            CursorByX(self, other, x, n);
        const hvl::Value anchor = hvl::Get(self, HVL_VAR("mouse_selection_temp"));
        // The two ends are stored in ascending order whichever way the drag goes: an anchor of 5
        // with the cursor at 2 gives 2 to 5. Copy, delete and drawing depend on this order.
        if (hvl::Gt(hvl::Get(self, HVL_VAR("cursor_at")), anchor)) {
            hvl::Set(self, HVL_VAR("mouse_selection_start"), anchor);
            hvl::Set(self, HVL_VAR("mouse_selection_end"), hvl::Get(self, HVL_VAR("cursor_at")));
        } else {
            hvl::Set(self, HVL_VAR("mouse_selection_start"), hvl::Get(self, HVL_VAR("cursor_at")));
            hvl::Set(self, HVL_VAR("mouse_selection_end"), anchor);
        }
        // The release is checked last, so the final cursor position is already in the selection
        // when the drag ends.
        if (hvl::Truthy(HVL_CALL(mouse_check_button_released, hvl::mb_any)))
            hvl::Set(self, HVL_VAR("mouse_selection_temp"), -1);
    }
}

} // namespace

HVL_EVENT(obj_console, Step, ev_step_begin)
{
    // A hidden console returns before anything is consumed, so the game gets its keys, buttons and
    // verbs as usual.
    if (hvl::Le(hvl::Get(self, HVL_VAR("display_frame")), 0)) return result;

    // Delete repeats with its debug line on every held frame; Backspace silently.
    if (Held(self, other, hvl::vk_delete)) HVL_CALL(show_debug_message, HVL_STR("hold stopped working =/ "));
    // Both counters are updated on every displayed frame and kept in locals. Called inside the
    // condition below, the second Repeat could be skipped by the short circuit and its count would
    // go wrong.
    const bool deleteRepeat = Repeat(self, other, hvl::vk_delete, HVL_VAR("holding_delete_frames"));
    const bool backspaceRepeat = Repeat(self, other, hvl::vk_backspace, HVL_VAR("holding_backspace_frames"));

    if (hvl::Truthy(HVL_CALL(keyboard_check_pressed, hvl::vk_anykey)) || deleteRepeat || backspaceRepeat) {
        // The open and close keys never edit the line.
        const bool toggle = console::AnyPressed(self, other, HVL_VAR("displaykey"), HVL_VAR("open_me_key_count")) ||
                            console::AnyPressed(self, other, HVL_VAR("closekey"), HVL_VAR("close_me_key_count"));
        // Set for every key that gets here, including arrows and the open and close keys, so it
        // does not prove that the text differs.
        hvl::Set(self, HVL_VAR("text_changed"), true);
        if (!toggle) Edit(self, other, deleteRepeat, backspaceRepeat);
        // The key is consumed below, so its release would never be seen: a
        // close key closes the displayed console on its press.
        if (console::AnyPressed(self, other, HVL_VAR("closekey"), HVL_VAR("close_me_key_count"))) {
            HVL_CALL(show_debug_message, HVL_STR("close console"));
            hvl::Set(self, HVL_VAR("display_direction"),
                     hvl::Sub(0, hvl::Get(self, HVL_VAR("display_close_speed"))));
        }
    }

    // keyboard_clear(keyboard_key): the game's key events this frame do not see it.
    HVL_CALL(keyboard_clear, hvl::Get(self, HVL_VAR("keyboard_key")));
    // Runs after the editing, so clicks are matched against the line as this frame's key left it.
    Mouse(self, other);
    // Must come after Mouse, which needs this frame's press and release to start and end a drag.
    HVL_CALL(mouse_clear, hvl::mb_any);
    // input_verb_consume(all, all);
    // The input library read this frame's keys and buttons in its controller's
    // Begin Step, which runs before this one: its verbs are consumed too, so
    // no object acts on what is typed or clicked into the console.
    HVL_CALL_SCRIPT(input_verb_consume, hvl::all, hvl::all);
    return result;
}

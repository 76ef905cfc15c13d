// obj_console: Step (opening, closing, the slide, line analysis, the cursor
// blink and the watch panels' sampling) and Key Press F1 (the console's sound).
#include "game/obj_console.h"

namespace {

// Stores word k of the split: text_part[k], its length and the index of the separator that ended it.
void StoreWord(CInstance* self, CInstance* other, int32_t k, const RValue& word, int32_t end)
{
    // The three arrays run in parallel on the same k, so AnalyseLine can match a cursor position
    // to a word. For the line "watch obj" they become "watch", 5, 5 and "obj", 3, 9: the last
    // number is where the word ends in the whole line, not a sum of word lengths.
    hvl::SetElement(self, HVL_VAR("text_part"), k, word);
    hvl::SetElement(self, HVL_VAR("stage_text_length"), k, HVL_CALL(string_length, word));
    hvl::SetElement(self, HVL_VAR("stage_text_running_length"), k, end);
}

// Line analysis: words, the cursor's word, the completion state and the character widths.
void AnalyseLine(CInstance* self, CInstance* other)
{
    // All three arrays start afresh because stage_count is later taken from the length of
    // text_part; words left from a longer earlier line would be counted again.
    hvl::Set(self, HVL_VAR("text_part"), hvl::NewArray(HVL_STR("")));
    hvl::Set(self, HVL_VAR("stage_text_length"), hvl::NewArray(0));
    hvl::Set(self, HVL_VAR("stage_text_running_length"), hvl::NewArray(0));
    // var word = ""; var stage = 0; for (var i = 0; i < string_length(text); i++) { ... }
    const hvl::Value text = hvl::Get(self, HVL_VAR("text"));
    const int32_t n = hvl::Int(HVL_CALL(string_length, text));
    hvl::Value word = HVL_STR("");
    int32_t stage = 0;
    for (int32_t i = 0; i < n; ++i) {
        // string_char_at counts from 1 while i counts from 0, hence i + 1. The zero-based i is
        // also what StoreWord records as the separator's index.
        const hvl::Value ch = HVL_CALL(string_char_at, text, i + 1);
        if (!console::IsDelimiter(self, other, ch)) {
            word = hvl::Add(word, ch);
        } else if (hvl::Ne(word, HVL_STR(""))) {
            // Only a non-empty word is stored, so leading separators and runs of them produce no
            // empty words: "a", two separators and "b" give two words, not three.
            StoreWord(self, other, stage++, word, i);
            word = HVL_STR("");
        }
    }
    // The last word is stored even when it is empty. An empty line therefore still has one word,
    // and "watch" followed by a separator has two, the second empty and ending at 6, so completion
    // of the next word starts as soon as the separator is typed.
    StoreWord(self, other, stage, word, n);

    // stage_count = array_length_1d(text_part); text_part[0] = string_lower(text_part[0]);
    hvl::Set(self, HVL_VAR("stage_count"), HVL_CALL(array_length_1d, hvl::Get(self, HVL_VAR("text_part"))));
    const int32_t stages = hvl::Int(hvl::Get(self, HVL_VAR("stage_count")));
    // Only the first word is lowered, which lets the command be typed in any case; later words
    // keep the case they were typed in.
    if (stages > 0)
        hvl::SetElement(self, HVL_VAR("text_part"), 0,
                        HVL_CALL(string_lower, hvl::GetElement(self, HVL_VAR("text_part"), 0)));

    // The word the cursor is in (a cursor right after a separator belongs to the next word).
    if (hvl::Eq(hvl::Get(self, HVL_VAR("cursor_at")), 0)) {
        // -1 stands for a cursor in front of the whole line and selects the full command list
        // further down.
        hvl::Set(self, HVL_VAR("cursor_at_stage"), -1);
    } else {
        for (int32_t k = 0; k < stages; ++k) {
            // The first word whose end lies beyond cursor_at - 1 wins. In "watch obj" a cursor at
            // 5 gives 4 < 5, word 0; at 6, 5 < 5 fails and 5 < 9 gives word 1. The last word ends
            // at the line's length, so a cursor at the very end still finds it.
            if (hvl::Lt(hvl::Sub(hvl::Get(self, HVL_VAR("cursor_at")), 1),
                        hvl::GetElement(self, HVL_VAR("stage_text_running_length"), k))) {
                hvl::Set(self, HVL_VAR("cursor_at_stage"), k);
                break;
            }
        }
    }
    // Moving to another word drops the completion focus, since a row chosen for one word means
    // nothing for the next. Both flag arrays keep their length and become all false.
    if (hvl::Ne(hvl::Get(self, HVL_VAR("cursor_at_stage_last")),
                hvl::Get(self, HVL_VAR("cursor_at_stage")))) {
        hvl::Set(self, HVL_VAR("cursor_at_stage_last"), hvl::Get(self, HVL_VAR("cursor_at_stage")));
        hvl::Set(self, HVL_VAR("commands_focused"),
                 HVL_CALL(array_create,
                          HVL_CALL(array_length_1d, hvl::Get(self, HVL_VAR("commands_focused"))), false));
        hvl::Set(self, HVL_VAR("predictions_focused"),
                 HVL_CALL(array_create,
                          HVL_CALL(array_length_1d, hvl::Get(self, HVL_VAR("predictions_focused"))), false));
    }

    // Zero is the value that remains when the first word is finished but matches no command, which
    // leaves the panel without rows.
    hvl::Set(self, HVL_VAR("predict_count"), 0);
    const int32_t at = hvl::Int(hvl::Get(self, HVL_VAR("cursor_at_stage")));
    const hvl::Value first = hvl::GetElement(self, HVL_VAR("text_part"), 0);
    if (at == -1) {
        hvl::Set(self, HVL_VAR("predict_count"), 7);
        hvl::Set(self, HVL_VAR("commands_visible"), HVL_CALL(array_create, 7, true));
    } else if (at == 0) {
        // commands_visible[k] = (text_part[0] == string_copy(commands[k], 0, string_length(text_part[0])));
        int32_t count = 0;
        // A command is shown when it begins with what has been typed so far. The seven here has to
        // agree with the size of commands and with the other loops and arrays in this function
        // that use it.
        for (int32_t k = 0; k < 7; ++k) {
            const bool visible = hvl::Eq(first, HVL_CALL(string_copy, hvl::GetElement(self, HVL_VAR("commands"), k), 0,
                                                         HVL_CALL(string_length, first)));
            hvl::SetElement(self, HVL_VAR("commands_visible"), k, visible);
            // visible counts as 1 or 0, so count ends as the number of rows to show.
            count += visible;
        }
        hvl::Set(self, HVL_VAR("predict_count"), count);
        // A first word still being typed is accepted even when no command begins with it; the
        // strict test comes once the cursor has moved on to a later word.
        hvl::Set(self, HVL_VAR("good_first_stage"), true);
    } else {
        hvl::Set(self, HVL_VAR("good_first_stage"), false);
        hvl::Set(self, HVL_VAR("command_to_run"), -1);
        // Here the whole word must equal the command, unlike the prefix test above. command_to_run
        // stays -1 when nothing matches.
        for (int32_t k = 0; k < 7; ++k) {
            if (hvl::Eq(first, hvl::GetElement(self, HVL_VAR("commands"), k))) {
                hvl::Set(self, HVL_VAR("good_first_stage"), true);
                hvl::Set(self, HVL_VAR("command_to_run"), k);
            }
        }
        // Both lists are emptied before the user events below, so rows built for an earlier line
        // cannot survive when the command is unknown.
        hvl::Set(self, HVL_VAR("second_level_commands"), hvl::NewArray(0));
        hvl::Set(self, HVL_VAR("command_to_prediction"), hvl::NewArray(0));
        if (hvl::Truthy(hvl::Get(self, HVL_VAR("good_first_stage")))) {
            const int32_t words = hvl::Int(HVL_CALL(array_length_1d, hvl::Get(self, HVL_VAR("text_part"))));
            // The number of words, not the cursor's word, picks the user event: 2 for the first
            // argument, including one that is still empty, and 3 for anything longer. They must
            // run before the focus code below, which reads the predictions and predict_count.
            if (words == 2) HVL_CALL(event_user, 2);
            if (words >= 3) HVL_CALL(event_user, 3);
            // Keep the completion focus on a visible row.
            const int32_t flags =
                hvl::Int(HVL_CALL(array_length_1d, hvl::Get(self, HVL_VAR("predictions_focused"))));
            // f becomes the index of the first focused prediction, or stays -1 when there is none.
            int32_t f = -1;
            for (int32_t k = 0; k < flags && f < 0; ++k)
                if (hvl::Truthy(hvl::GetElement(self, HVL_VAR("predictions_focused"), k))) f = k;
            if (f < 0) {
                // With no focus to preserve, the flags are rebuilt to the current length of
                // predictions, which may differ from the length they had for the previous text.
                hvl::Set(self, HVL_VAR("predictions_focused"),
                         HVL_CALL(array_create,
                                  HVL_CALL(array_length_1d, hvl::Get(self, HVL_VAR("predictions"))), false));
            } else if (!console::Flag(self, HVL_VAR("predictions_visible"), f)) {
                const int32_t rows = hvl::Int(hvl::Get(self, HVL_VAR("predict_count")));
                for (int32_t r = f; r < rows; ++r) {
                    // command_to_prediction turns a row number into the prediction index that
                    // predictions_visible and predictions_focused share.
                    const hvl::Value u = hvl::GetElement(self, HVL_VAR("command_to_prediction"), r);
                    if (console::Flag(self, HVL_VAR("predictions_visible"), hvl::Int(u))) {
                        hvl::SetElement(self, HVL_VAR("predictions_focused"), hvl::Int(u), true);
                        break;
                    }
                }
            }
        }
    }

    // draw_set_font(font_for_main); the width of every character, and their running sums.
    HVL_CALL(draw_set_font, hvl::Get(self, HVL_VAR("font_for_main")));
    // Entry 0 is zero so that index k holds the width of the first k characters and a cursor
    // position can be used as an index directly. Widths of 8 and 6 give running sums 0, 8, 14.
    // Entries beyond n are not cleared, so readers must stop at the line's length.
    hvl::SetElement(self, HVL_VAR("text_char_length"), 0, 0);
    hvl::SetElement(self, HVL_VAR("text_char_running_length"), 0, 0);
    hvl::Value sum = 0;
    for (int32_t k = 1; k <= n; ++k) {
        // string_width measures in the current font, which is why draw_set_font has to come before
        // this loop.
        const hvl::Value w = HVL_CALL(string_width, HVL_CALL(string_char_at, text, k));
        hvl::SetElement(self, HVL_VAR("text_char_length"), k, w);
        sum = hvl::Add(sum, w);
        hvl::SetElement(self, HVL_VAR("text_char_running_length"), k, sum);
    }
    hvl::Set(self, HVL_VAR("text_end_x"), hvl::Add(hvl::Get(self, HVL_VAR("text_start_x")), sum));
    // Clearing the flag last means the analysis runs once per change, and also that a change
    // flagged while it is running is absorbed.
    hvl::Set(self, HVL_VAR("text_changed"), false);
}

// Sampling of the watch panels.
void SampleWatches(CInstance* self, CInstance* other)
{
    // This is the capacity of each graph, whose samples are kept in a ring.
    const int32_t points = hvl::Int(hvl::Get(self, HVL_VAR("view_history_datapoints")));
    for (int32_t i = 0; i < hvl::Int(hvl::Get(self, HVL_VAR("view_active_count"))); ++i) {
        const hvl::Value obj = hvl::GetElement(self, HVL_VAR("view_obj"), i);
        // Type 3 marks a panel whose instance is gone. It has to be set before the type is read
        // below, so that such a panel is skipped and variable_instance_get is not called for it.
        if (hvl::Not(HVL_CALL(instance_exists, obj))) hvl::SetElement(self, HVL_VAR("view_type"), i, 3);
        // The highlight counts down in steps, not in dt, and stops at 0.
        if (hvl::Gt(hvl::GetElement(self, HVL_VAR("view_intro_highlight_frame"), i), 0))
            hvl::DecElement(self, HVL_VAR("view_intro_highlight_frame"), i);
        const int32_t type = hvl::Int(hvl::GetElement(self, HVL_VAR("view_type"), i));
        // Type 1 shows just the current value: it is stored whatever its kind, and no graph is
        // kept.
        if (type == 1) {
            hvl::SetElement(self, HVL_VAR("view_last_data"), i,
                            HVL_CALL(variable_instance_get, obj, hvl::GetElement(self, HVL_VAR("view_text"), i)));
            continue;
        }
        if (type != 0) continue;
        const hvl::Value v = HVL_CALL(variable_instance_get, obj, hvl::GetElement(self, HVL_VAR("view_text"), i));
        // A variable the instance no longer has: the graph keeps its last sample.
        if (hvl::Not(HVL_CALL(is_real, v))) {
            hvl::SetElement(self, HVL_VAR("view_last_data"), i, v);
            continue;
        }
        // view_next_insert is the slot to overwrite; once the ring is full it holds the oldest
        // sample.
        const int32_t at = hvl::Int(hvl::GetElement(self, HVL_VAR("view_next_insert"), i));
        hvl::SetElement(self, HVL_VAR("view_graph_data"), i, at, v);
        hvl::SetElement(self, HVL_VAR("view_last_data"), i, v);
        // The bounds only widen here. A peak that has since been overwritten in the ring still
        // counts towards the scale.
        if (hvl::Lt(v, hvl::GetElement(self, HVL_VAR("view_min"), i))) {
            hvl::SetElement(self, HVL_VAR("view_min"), i, v);
            hvl::SetElement(self, HVL_VAR("view_recalculate"), i, true);
        }
        if (hvl::Gt(v, hvl::GetElement(self, HVL_VAR("view_max"), i))) {
            hvl::SetElement(self, HVL_VAR("view_max"), i, v);
            hvl::SetElement(self, HVL_VAR("view_recalculate"), i, true);
        }
        // The index wraps to 0 after the last slot: with 5 points, slot 4 is followed by 0.
        hvl::SetElement(self, HVL_VAR("view_next_insert"), i, at + 1 >= points ? 0 : at + 1);
        // A new extreme changes the scale of every point, so the whole row of heights is worked
        // out again, not just the new one.
        if (hvl::Not(hvl::GetElement(self, HVL_VAR("view_recalculate"), i))) continue;
        // var m = array_length_2d(view_graph_data, i); var range = view_max[i] - view_min[i];
        const int32_t m = hvl::Int(HVL_CALL(array_length_2d, hvl::Get(self, HVL_VAR("view_graph_data")), i));
        const double lo = hvl::Num(hvl::GetElement(self, HVL_VAR("view_min"), i));
        const double range = hvl::Num(hvl::GetElement(self, HVL_VAR("view_max"), i)) - lo;
        const double height = hvl::Num(hvl::Get(self, HVL_VAR("view_data_height")));
        const hvl::Value data = hvl::GetElement(self, HVL_VAR("view_graph_data"), i);
        // Heights run from 0 at the minimum to view_data_height at the maximum: with bounds 10 and
        // 30 and a height of 60, a sample of 25 gives 15 / 20 * 60 = 45. They stay in ring order,
        // not in order of time, and slots not yet written get kNoSample. Testing the range first
        // avoids a division by zero when all samples are equal.
        for (int32_t j = 0; j < points; ++j) {
            // An empty range puts every point at the graph's middle height.
            const double y = j >= m ? console::kNoSample
                             : range > 0 ? (hvl::Num(hvl::Index(data, j)) - lo) / range * height
                                         : height / 2;
            hvl::SetElement(self, HVL_VAR("view_graph_pixels"), i, j, y);
        }
    }
}

} // namespace

// delta_time is in microseconds, so dt counts tenths of a second and the speeds used with it are
// per tenth: a step of 16667 gives about 0.167. The slide must be advanced before the positions
// are derived from it, and the panel's bottom depends on those positions in turn.
HVL_EVENT(obj_console, Step, ev_step_normal)
{
    // dt = delta_time / 100000;
    hvl::Set(self, HVL_VAR("dt"), hvl::Div(hvl::Get(self, HVL_VAR("delta_time")), 100000));

    if (hvl::Le(hvl::Get(self, HVL_VAR("display_frame")), 0)) {
        // Only a key that went down while the console was closed opens it: a
        // close key held on after closing it (its press closes, see Begin
        // Step) comes back with the system's key repeat, and its release must
        // not open the console again.
        if (console::AnyPressed(self, other, HVL_VAR("displaykey"), HVL_VAR("open_me_key_count")))
            hvl::Set(self, HVL_VAR("open_key_pressed"), true);
        // Press and release may fall in different steps, so open_key_pressed remembers the press
        // until the release arrives.
        if (hvl::Truthy(hvl::Get(self, HVL_VAR("open_key_pressed"))) &&
            console::AnyReleased(self, other, HVL_VAR("displaykey"), HVL_VAR("open_me_key_count"))) {
            hvl::Set(self, HVL_VAR("open_key_pressed"), false);
            HVL_CALL(show_debug_message, HVL_STR("open console"));
            hvl::Set(self, HVL_VAR("display_direction"), hvl::Get(self, HVL_VAR("display_open_speed")));
            // The completion panel starts with no height and then grows to its rows.
            hvl::Set(self, HVL_VAR("predict_y2_draw"), hvl::Get(self, HVL_VAR("predict_y1")));
            // The right edges are taken from the GUI width at each opening, so a changed size is
            // picked up the next time the console opens.
            hvl::Set(self, HVL_VAR("history_x2"),
                     hvl::Sub(HVL_CALL(display_get_gui_width), hvl::Get(self, HVL_VAR("pos_margin_sides"))));
            hvl::Set(self, HVL_VAR("main_x2"), hvl::Get(self, HVL_VAR("history_x2")));
            hvl::Set(self, HVL_VAR("predict_x2"), hvl::Get(self, HVL_VAR("main_x2")));
        }
    } else if (console::AnyReleased(self, other, HVL_VAR("closekey"), HVL_VAR("close_me_key_count"))) {
        HVL_CALL(show_debug_message, HVL_STR("close console"));
        // A negative direction runs display_frame down from wherever it stands, so closing halfway
        // through the opening slide turns back from that point without a jump.
        hvl::Set(self, HVL_VAR("display_direction"),
                 hvl::Sub(0, hvl::Get(self, HVL_VAR("display_close_speed"))));
    }

    // display_frame += display_direction * dt; then clamped to 0 .. display_frames.
    hvl::AddTo(self, HVL_VAR("display_frame"),
               hvl::Mul(hvl::Get(self, HVL_VAR("display_direction")), hvl::Get(self, HVL_VAR("dt"))));
    // Passing either end stops the motion as well as clamping the frame.
    if (hvl::Gt(hvl::Get(self, HVL_VAR("display_frame")), hvl::Get(self, HVL_VAR("display_frames")))) {
        hvl::Set(self, HVL_VAR("display_direction"), 0);
        hvl::Set(self, HVL_VAR("display_frame"), hvl::Get(self, HVL_VAR("display_frames")));
    } else if (hvl::Lt(hvl::Get(self, HVL_VAR("display_frame")), 0)) {
        hvl::Set(self, HVL_VAR("display_direction"), 0);
        hvl::Set(self, HVL_VAR("display_frame"), 0);
    }

    // The animated positions: a cubic ease-out of the slide.
    const hvl::Value main_y1 = hvl::Get(self, HVL_VAR("main_y1")),
                     main_y2 = hvl::Get(self, HVL_VAR("main_y2"));
    // Flooring keeps the text on a whole pixel: edges 0 and 41 give 20.
    const hvl::Value middle = hvl::Add(main_y1, HVL_CALL(floor, hvl::Div(hvl::Sub(main_y2, main_y1), 2)));
    if (hvl::Gt(hvl::Get(self, HVL_VAR("display_frame")), 0) &&
        hvl::Lt(hvl::Get(self, HVL_VAR("display_frame")), hvl::Get(self, HVL_VAR("display_frames")))) {
        const hvl::Value t =
            hvl::Div(hvl::Get(self, HVL_VAR("display_frame")), hvl::Get(self, HVL_VAR("display_frames")));
        // offset is how far everything still sits above its resting place, falling from main_y2 at
        // t = 0 to 0 at t = 1. With main_y2 = 40 and t = 0.5 the curve gives 0.875 and the offset
        // is 5, so opening starts fast and settles slowly; closing follows the same curve
        // backwards.
        const hvl::Value offset = hvl::Sub(main_y2, hvl::Mul(main_y2, hvl::Add(HVL_CALL(power, hvl::Sub(t, 1), 3), 1)));
        hvl::Set(self, HVL_VAR("history_y2_draw"), hvl::Sub(hvl::Get(self, HVL_VAR("history_y2")), offset));
        hvl::Set(self, HVL_VAR("history_text_y_draw"),
                 hvl::Sub(hvl::Get(self, HVL_VAR("history_text_y")), offset));
        hvl::Set(self, HVL_VAR("main_y1_draw"), hvl::Sub(hvl::Sub(main_y1, offset), 1));
        hvl::Set(self, HVL_VAR("main_y2_draw"), hvl::Sub(main_y2, offset));
        hvl::Set(self, HVL_VAR("text_y_draw"), hvl::Sub(middle, offset));
    } else {
        // Both ends of the slide land here, fully closed as well as fully open. Whether the
        // console is closed must therefore be read from display_frame, not from these positions.
        hvl::Set(self, HVL_VAR("history_y2_draw"), hvl::Get(self, HVL_VAR("history_y2")));
        hvl::Set(self, HVL_VAR("history_text_y_draw"), hvl::Get(self, HVL_VAR("history_text_y")));
        hvl::Set(self, HVL_VAR("main_y1_draw"), main_y1);
        hvl::Set(self, HVL_VAR("main_y2_draw"), main_y2);
        hvl::Set(self, HVL_VAR("text_y_draw"), middle);
    }

    // The completion panel's bottom grows and shrinks toward its rows.
    if (hvl::Gt(hvl::Get(self, HVL_VAR("display_frame")), 0)) {
        // The panel hangs from the moving bottom edge of the input line, so it slides along with
        // it. predict_count still comes from an earlier analysis here, because AnalyseLine runs
        // further down; a new row count affects the size from the next step on.
        hvl::Set(self, HVL_VAR("predict_y1"), hvl::Add(hvl::Get(self, HVL_VAR("main_y2_draw")), 1));
        hvl::Set(self, HVL_VAR("predict_y2"),
                 hvl::Add(hvl::Add(hvl::Get(self, HVL_VAR("main_y2_draw")),
                                   hvl::Mul(hvl::Get(self, HVL_VAR("predict_line_height")),
                                            hvl::Get(self, HVL_VAR("predict_count")))),
                          2));
        const hvl::Value shrink =
            hvl::Mul(hvl::Get(self, HVL_VAR("predict_shrink_speed")), hvl::Get(self, HVL_VAR("dt")));
        const hvl::Value grow =
            hvl::Mul(hvl::Get(self, HVL_VAR("predict_grow_speed")), hvl::Get(self, HVL_VAR("dt")));
        // The edge moves by a full stride only while it is more than a stride away, and otherwise
        // lands exactly on the target, so it cannot swing around it. With a target of 100, an edge
        // at 130 and a stride of 20 it goes to 110, then to 100.
        if (hvl::Gt(hvl::Get(self, HVL_VAR("predict_y2_draw")),
                    hvl::Add(hvl::Get(self, HVL_VAR("predict_y2")), shrink)))
            hvl::SubFrom(self, HVL_VAR("predict_y2_draw"), shrink);
        else if (hvl::Lt(hvl::Get(self, HVL_VAR("predict_y2_draw")),
                         hvl::Sub(hvl::Get(self, HVL_VAR("predict_y2")), grow)))
            hvl::AddTo(self, HVL_VAR("predict_y2_draw"), grow);
        else
            hvl::Set(self, HVL_VAR("predict_y2_draw"), hvl::Get(self, HVL_VAR("predict_y2")));
    }

    if (hvl::Truthy(hvl::Get(self, HVL_VAR("text_changed")))) AnalyseLine(self, other);

    // flash_frames = 30; flash_frame++; if (flash_frame > flash_frames) flash_frame = 0;
    hvl::Set(self, HVL_VAR("flash_frames"), 30);
    hvl::Inc(self, HVL_VAR("flash_frame"));
    // The counter takes the values 0 to 30, so a blink cycle lasts 31 steps; it follows steps, not
    // elapsed time.
    if (hvl::Gt(hvl::Get(self, HVL_VAR("flash_frame")), hvl::Get(self, HVL_VAR("flash_frames"))))
        hvl::Set(self, HVL_VAR("flash_frame"), 0);

    // Sampling does not depend on display_frame, so the graphs keep filling while the console is
    // closed.
    SampleWatches(self, other);
    return result;
}

// Key Press F1: the console's sound, at the player's effects volume (full
// volume while no settings holder exists, rather than an error).
//     if (instance_exists(obj_console))
//         audio_play_sound(snd_console, 0, false, obj_settings.settings_vol_sfx);
//     else
//         audio_play_sound(snd_console, 0, false, obj_settings.settings_vol_sfx, 0, 0.8);
HVL_EVENT(obj_console, KeyPress, vk_f1)
{
    const bool settings = hvl::Truthy(HVL_CALL(instance_exists, zindle::Obj::obj_settings));
    // The volume is read only after the existence check, because reading a variable from an object
    // without instances is an error.
    const hvl::Value gain = settings ? hvl::GetOnId(zindle::Obj::obj_settings, HVL_VAR("settings_vol_sfx")) : hvl::Value(1);
    // The second call adds a start offset of 0 and a pitch of 0.8, so it sounds lower; the gain is
    // the same in both.
    if (hvl::Truthy(HVL_CALL(instance_exists, zindle::Obj::obj_console)))
        HVL_CALL(audio_play_sound, zindle::Snd::console, 0, false, gain);
    else
        HVL_CALL(audio_play_sound, zindle::Snd::console, 0, false, gain, 0, 0.8);
    return result;
}

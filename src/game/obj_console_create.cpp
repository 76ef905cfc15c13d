// obj_console: Create (the console's state, its completion lists and the
// history read back from "console.txt") and User Defined 1 (post a message).
#include "game/obj_console.h"

namespace {

// The history file is read back only up to this size; a larger one is skipped.
constexpr int32_t kHistoryFileBytesMax = 1 << 20;

} // namespace

// Create (the constants in the order of their tables).
HVL_EVENT(obj_console, Create)
{
    // displaykey = [223, 220, vk_f1]; closekey = [223, 220, vk_f1, vk_escape];
    hvl::Set(self, HVL_VAR("displaykey"), hvl::NewArray(hvl::key::oem_8, hvl::key::backslash, hvl::vk_f1));
    // The three opening keys are repeated here, with escape as a fourth that only closes. A key
    // added to one list has to be added to the other if it should do both.
    hvl::Set(self, HVL_VAR("closekey"),
             hvl::NewArray(hvl::key::oem_8, hvl::key::backslash, hvl::vk_f1, hvl::vk_escape));
    // Both counts are taken from their arrays, here 3 and 4, so a changed key list needs no second
    // edit.
    hvl::Set(self, HVL_VAR("open_me_key_count"),
             HVL_CALL(array_length_1d, hvl::Get(self, HVL_VAR("displaykey"))));
    hvl::Set(self, HVL_VAR("close_me_key_count"),
             HVL_CALL(array_length_1d, hvl::Get(self, HVL_VAR("closekey"))));
    // open_key_pressed = false; (an open key went down while closed; its release opens)
    hvl::Set(self, HVL_VAR("open_key_pressed"), false);

    hvl::Set(self, HVL_VAR("prediction_count_max"), 11);
    // Caps the lines read back from the file further down. Record does not apply it when writing,
    // so the file can hold more lines than come back.
    hvl::Set(self, HVL_VAR("history_count_max"), 20);
    hvl::Set(self, HVL_VAR("history_file_name"), HVL_STR("console.txt"));
    hvl::Set(self, HVL_VAR("view_history_datapoints"), 500);
    // The same string is set again further down and is written out in the "about" line of the
    // console group, so a new version number has to go into all three places.
    hvl::Set(self, HVL_VAR("console_version"), HVL_STR("0.2.1"));

    // GameMaker keeps red in the lowest byte of a colour number, so an RGB hex value from
    // elsewhere needs its red and blue swapped first. Alphas run from 0, invisible, to 1, opaque.
    hvl::Set(self, HVL_VAR("history_background_col"), 0);
    hvl::Set(self, HVL_VAR("history_background_alpha"), 0.8);
    hvl::Set(self, HVL_VAR("history_text_col"), 11382189);
    hvl::Set(self, HVL_VAR("history_text_col_info"), 5271952);
    hvl::Set(self, HVL_VAR("history_text_col_focus"), 6862591);
    hvl::Set(self, HVL_VAR("history_text_col_hover"), 34047);
    hvl::Set(self, HVL_VAR("history_text_alpha"), 1);
    hvl::Set(self, HVL_VAR("history_text_shadow"), 0.2);
    hvl::Set(self, HVL_VAR("history_border_col"), 34047);
    hvl::Set(self, HVL_VAR("history_border_alpha"), 1);
    hvl::Set(self, HVL_VAR("main_background_col"), 3947580);
    hvl::Set(self, HVL_VAR("main_background_alpha"), 0.8);
    hvl::Set(self, HVL_VAR("main_text1_col"), 16777215);
    hvl::Set(self, HVL_VAR("main_text2_col"), 10526880);
    hvl::Set(self, HVL_VAR("main_text_alpha"), 1);
    hvl::Set(self, HVL_VAR("main_text_shadow"), 0.3);
    hvl::Set(self, HVL_VAR("main_text_bad_col"), 12237553);
    hvl::Set(self, HVL_VAR("main_border_col"), 13750737);
    hvl::Set(self, HVL_VAR("main_border_alpha"), 1);
    hvl::Set(self, HVL_VAR("main_mouse_selected_col"), 34047);
    hvl::Set(self, HVL_VAR("predict_background_col"), 0);
    hvl::Set(self, HVL_VAR("predict_background_alpha"), 0.3);
    hvl::Set(self, HVL_VAR("predict_text_col"), 16777215);
    hvl::Set(self, HVL_VAR("predict_text_alpha"), 1);
    hvl::Set(self, HVL_VAR("predict_text_shadow"), 0.7);
    hvl::Set(self, HVL_VAR("predict_border_col"), 0);
    hvl::Set(self, HVL_VAR("predict_border_alpha"), 0.7);
    hvl::Set(self, HVL_VAR("focus_background_col"), 3947580);
    hvl::Set(self, HVL_VAR("focus_background_alpha"), 1);
    hvl::Set(self, HVL_VAR("focus_text_col"), 34047);
    hvl::Set(self, HVL_VAR("view_background_col"), 3947580);
    hvl::Set(self, HVL_VAR("view_background_alpha"), 0.8);
    hvl::Set(self, HVL_VAR("view_border_col"), 16448250);
    hvl::Set(self, HVL_VAR("view_border_alpha"), 1);
    hvl::Set(self, HVL_VAR("view_text_title_col"), 16777215);
    hvl::Set(self, HVL_VAR("view_text_value_col"), 34047);
    hvl::Set(self, HVL_VAR("view_data_top_col"), 34047);
    hvl::Set(self, HVL_VAR("view_data_top_alpha"), 1);
    hvl::Set(self, HVL_VAR("view_intro_highlight_col"), 16777215);

    // The edges computed further down are built from these sizes, so these have to be set before
    // them.
    hvl::Set(self, HVL_VAR("pos_top"), -1);
    hvl::Set(self, HVL_VAR("pos_height"), 300);
    hvl::Set(self, HVL_VAR("pos_margin_sides"), 24);
    hvl::Set(self, HVL_VAR("pos_inner_padding_sides"), 20);
    hvl::Set(self, HVL_VAR("pos_inner_padding_bottom"), 25);
    hvl::Set(self, HVL_VAR("main_area_height"), 40);
    hvl::Set(self, HVL_VAR("main_area_inner_padding_sides"), 50);
    hvl::Set(self, HVL_VAR("history_line_height"), 24);
    hvl::Set(self, HVL_VAR("predict_line_height"), 22);
    // view_bottom_margin = 600; (the watch rows end inside the game's 640-high GUI layer)
    hvl::Set(self, HVL_VAR("view_bottom_margin"), 600);
    hvl::Set(self, HVL_VAR("view_bottom_padding"), 10);
    hvl::Set(self, HVL_VAR("view_left_margin"), 850);
    hvl::Set(self, HVL_VAR("view_left_padding"), 60);
    hvl::Set(self, HVL_VAR("view_data_height"), 32);
    hvl::Set(self, HVL_VAR("view_data_width"), 110);
    hvl::Set(self, HVL_VAR("view_each_height"), 50);
    hvl::Set(self, HVL_VAR("display_frames"), 27);
    hvl::Set(self, HVL_VAR("display_frame"), 0);
    hvl::Set(self, HVL_VAR("display_direction"), 0);
    hvl::Set(self, HVL_VAR("display_open_speed"), 6);
    hvl::Set(self, HVL_VAR("display_close_speed"), 8);
    hvl::Set(self, HVL_VAR("predict_grow_speed"), 74);
    hvl::Set(self, HVL_VAR("predict_shrink_speed"), 53);

    // dt = delta_time / 100000;
    hvl::Set(self, HVL_VAR("dt"), hvl::Div(hvl::Get(self, HVL_VAR("delta_time")), 100000));
    // font_for_main = fnt_console;
    hvl::Set(self, HVL_VAR("font_for_main"), zindle::Fnt::console);

    // if (!instance_exists(obj_console)) instance_destroy();
    if (hvl::Not(HVL_CALL(instance_exists, zindle::Obj::obj_console))) HVL_CALL(instance_destroy);

    // var W = display_get_gui_width();
    const hvl::Value W = HVL_CALL(display_get_gui_width);
    // The margin is taken off both sides. With a GUI layer 960 wide, history_x1 is 24 and
    // history_x2 is 936, and the input and prediction areas reuse the same two edges.
    hvl::Set(self, HVL_VAR("history_x1"), hvl::Get(self, HVL_VAR("pos_margin_sides")));
    hvl::Set(self, HVL_VAR("history_y1"), hvl::Get(self, HVL_VAR("pos_top")));
    hvl::Set(self, HVL_VAR("history_x2"), hvl::Sub(W, hvl::Get(self, HVL_VAR("pos_margin_sides"))));
    // With the top at -1 and a height of 300, the history ends at y 299. The vertical positions of
    // the other areas follow from this edge, so it has to be set before them.
    hvl::Set(self, HVL_VAR("history_y2"),
             hvl::Add(hvl::Get(self, HVL_VAR("history_y1")), hvl::Get(self, HVL_VAR("pos_height"))));
    hvl::Set(
        self, HVL_VAR("history_text_x"),
        hvl::Add(hvl::Get(self, HVL_VAR("history_x1")), hvl::Get(self, HVL_VAR("pos_inner_padding_sides"))));
    // Measured up from the lower edge, 299 - 25 = 274.
    hvl::Set(
        self, HVL_VAR("history_text_y"),
        hvl::Sub(hvl::Get(self, HVL_VAR("history_y2")), hvl::Get(self, HVL_VAR("pos_inner_padding_bottom"))));
    hvl::Set(self, HVL_VAR("main_x1"), hvl::Get(self, HVL_VAR("history_x1")));
    hvl::Set(self, HVL_VAR("main_x2"), hvl::Get(self, HVL_VAR("history_x2")));
    // One pixel below the history, at 300, so that the two areas do not share a row. The input
    // area then ends at 340, and text_y comes out as 300 + 20 = 320, its middle.
    hvl::Set(self, HVL_VAR("main_y1"), hvl::Add(hvl::Get(self, HVL_VAR("history_y2")), 1));
    hvl::Set(self, HVL_VAR("main_y2"),
             hvl::Add(hvl::Get(self, HVL_VAR("main_y1")), hvl::Get(self, HVL_VAR("main_area_height"))));
    hvl::Set(self, HVL_VAR("predict_x1"), hvl::Get(self, HVL_VAR("main_x1")));
    hvl::Set(self, HVL_VAR("predict_x2"), hvl::Get(self, HVL_VAR("main_x2")));
    hvl::Set(self, HVL_VAR("predict_y1"), 0);
    // The list's lower edge is the history's lower edge, right above the input line. The copy used
    // for drawing starts out equal to it.
    hvl::Set(self, HVL_VAR("predict_y2"), hvl::Get(self, HVL_VAR("history_y2")));
    hvl::Set(self, HVL_VAR("predict_y2_draw"), hvl::Get(self, HVL_VAR("history_y2")));
    // 24 + 50 = 74. The inner padding keeps the typed text clear of the left border.
    hvl::Set(self, HVL_VAR("text_start_x"),
             hvl::Add(hvl::Get(self, HVL_VAR("main_x1")),
                      hvl::Get(self, HVL_VAR("main_area_inner_padding_sides"))));
    // The text is still empty, so it ends where it starts.
    hvl::Set(self, HVL_VAR("text_end_x"), hvl::Get(self, HVL_VAR("text_start_x")));
    // text_y = main_y1 + floor((main_y2 - main_y1) / 2);
    hvl::Set(self, HVL_VAR("text_y"),
             hvl::Add(hvl::Get(self, HVL_VAR("main_y1")),
                      HVL_CALL(floor, hvl::Div(hvl::Sub(hvl::Get(self, HVL_VAR("main_y2")),
                                                        hvl::Get(self, HVL_VAR("main_y1"))),
                                               2))));
    // 850 + 60 = 910 for the left edge. The right one adds the data width and the padding once
    // more, 910 + 110 + 60 = 1080.
    hvl::Set(
        self, HVL_VAR("view_data_left_x"),
        hvl::Add(hvl::Get(self, HVL_VAR("view_left_margin")), hvl::Get(self, HVL_VAR("view_left_padding"))));
    hvl::Set(self, HVL_VAR("view_data_right_x"),
             hvl::Add(hvl::Add(hvl::Get(self, HVL_VAR("view_data_left_x")),
                               hvl::Get(self, HVL_VAR("view_data_width"))),
                      hvl::Get(self, HVL_VAR("view_left_padding"))));

    hvl::Set(self, HVL_VAR("predict_count"), 0);
    hvl::Set(self, HVL_VAR("text"), HVL_STR(""));
    // Raised although nothing has been typed yet. Record raises it too when it empties the input.
    hvl::Set(self, HVL_VAR("text_changed"), true);
    // Writing element 0 creates the array, so code that reads index 0 finds a value before the
    // first line has been typed.
    hvl::SetElement(self, HVL_VAR("text_char_length"), 0, 0);
    hvl::SetElement(self, HVL_VAR("text_char_running_length"), 0, 0);
    hvl::Set(self, HVL_VAR("cursor_at"), 0);
    hvl::Set(self, HVL_VAR("cursor_at_stage"), -1);
    hvl::Set(self, HVL_VAR("cursor_at_stage_last"), -1);
    hvl::Set(self, HVL_VAR("stage_count"), 0);
    hvl::SetElement(self, HVL_VAR("stage_text_length"), 0, 0);
    // One entry for each word, giving the number of characters up to that word's end. CommandSet
    // uses entry 2 to find where a text value begins in the raw line.
    hvl::SetElement(self, HVL_VAR("stage_text_running_length"), 0, 0);
    hvl::Set(self, HVL_VAR("good_first_stage"), false);
    hvl::Set(self, HVL_VAR("command_to_run"), -1);
    hvl::Set(self, HVL_VAR("focus"), 0);
    // Carries a message into User Defined 1, which takes no arguments. It has to be filled before
    // that event runs, and the event empties it again.
    hvl::Set(self, HVL_VAR("temp_post_message"), HVL_STR(""));

    // history_file_path = working_directory + history_file_name;
    hvl::Set(
        self, HVL_VAR("history_file_path"),
        hvl::Add(hvl::Get(self, HVL_VAR("working_directory")), hvl::Get(self, HVL_VAR("history_file_name"))));

    // CommandView copies this number into each new slot, so every watch starts with its own full
    // count.
    hvl::Set(self, HVL_VAR("view_intro_highlight_frames"), 10);
    hvl::Set(self, HVL_VAR("mouse_selection_start"), 0);
    hvl::Set(self, HVL_VAR("mouse_selection_end"), 0);
    hvl::Set(self, HVL_VAR("mouse_selection_temp"), -1);
    // Starting from the pointer's real position, and not from 0, keeps the first comparison from
    // seeing a movement that never took place. GUI coordinates are used because the edges above
    // are in them as well.
    hvl::Set(self, HVL_VAR("mouse_x_last"), HVL_CALL(device_mouse_x_to_gui, 0));
    hvl::Set(self, HVL_VAR("mouse_y_last"), HVL_CALL(device_mouse_y_to_gui, 0));
    hvl::Set(self, HVL_VAR("history_mouse_hover"), -1);
    hvl::Set(self, HVL_VAR("console_version"), HVL_STR("0.2.1"));
    hvl::Set(self, HVL_VAR("flash_frames"), 45);
    hvl::Set(self, HVL_VAR("flash_frame"), 0);
    // Half of 45 is 22.5, and floor makes it 22, a whole number of frames.
    hvl::Set(self, HVL_VAR("flash_frames_half"),
             HVL_CALL(floor, hvl::Div(hvl::Get(self, HVL_VAR("flash_frames")), 2)));
    hvl::Set(self, HVL_VAR("holding_delete_frames"), 0);
    hvl::Set(self, HVL_VAR("holding_backspace_frames"), 0);
    hvl::Set(self, HVL_VAR("holding_frame_to_activate"), 15);
    hvl::Set(self, HVL_VAR("holding_frame_delete_speed"), 4);

    // delimiters = [" ", ".", ",", "(", ")", "="];
    hvl::Set(
        self, HVL_VAR("delimiters"),
        hvl::NewArray(HVL_STR(" "), HVL_STR("."), HVL_STR(","), HVL_STR("("), HVL_STR(")"), HVL_STR("=")));
    // Written by hand, unlike the key counts, so it has to be changed together with the list
    // above. Because the point is in that list, a typed decimal reaches the commands as two words.
    hvl::Set(self, HVL_VAR("delimiter_count"), 6);

    // User Defined 0 reads word 0 and the array's length, so text_part needs at least this one
    // entry.
    hvl::SetElement(self, HVL_VAR("text_part"), 0, HVL_STR(""));
    // The blank entry does not count as a line. The count of 0 below makes the first line read
    // back from the file replace it.
    hvl::SetElement(self, HVL_VAR("history_text"), 0, HVL_STR(""));
    hvl::SetElement(self, HVL_VAR("history_text_type"), 0, 0);
    hvl::Set(self, HVL_VAR("history_text_count"), 0);

    // if (file_exists(history_file_path)) { ... read back at most history_count_max lines ... }
    const hvl::Value path = hvl::Get(self, HVL_VAR("history_file_path"));
    // On a first run there is no file, and the history stays empty. The history fields have to be
    // set up before this block, since it adds lines to them.
    if (hvl::Truthy(HVL_CALL(file_exists, path))) {
        // A damaged or huge file is skipped rather than read whole.
        const hvl::Value b = HVL_CALL(file_bin_open, path, 0);
        // If the file cannot be opened the size counts as 0, so control goes on to the text
        // branch, which tests its own handle.
        const hvl::Value size = hvl::Ge(b, 0) ? HVL_CALL(file_bin_size, b) : hvl::Value(0);
        // Closed at once, because the same file is opened again below as text.
        if (hvl::Ge(b, 0)) HVL_CALL(file_bin_close, b);
        // 1 << 20 is 1048576 bytes. A file of exactly that size is still read, and one byte more
        // is refused.
        if (hvl::Gt(size, kHistoryFileBytesMax)) {
            console::Post(self, other, HVL_STR("The history file is larger than 1 MiB and was not read back"));
        } else {
            // Holds the last line that was kept, so that only neighbouring repeats are dropped: a,
            // a, b, a comes back as a, b, a.
            hvl::Value last = HVL_STR("");
            const hvl::Value f = HVL_CALL(file_text_open_read, path);
            const int32_t max = hvl::Int(hvl::Get(self, HVL_VAR("history_count_max")));
            // The limit counts lines read, not lines kept. If 5 of the first 20 are repeats, 15
            // entries result. A failed open gives a negative f, and the loop does not run at all.
            for (int32_t i = 0; i < max && hvl::Ge(f, 0); ++i) {
                // True at the end of the file and also on a blank line, so reading stops at
                // whichever comes first.
                if (hvl::Truthy(HVL_CALL(file_text_eoln, f))) break;
                const hvl::Value line = HVL_CALL(file_text_read_string, f);
                if (hvl::Ne(line, last)) {
                    // Each line goes in after the ones before it. Record writes the newest first,
                    // so index 0 is the newest line again without any reversing.
                    const int32_t n = hvl::Int(hvl::Get(self, HVL_VAR("history_text_count")));
                    hvl::SetElement(self, HVL_VAR("history_text"), n, line);
                    // Kind 1 marks a typed line, so Record will write these lines out again the
                    // next time it saves.
                    hvl::SetElement(self, HVL_VAR("history_text_type"), n, 1);
                    hvl::Inc(self, HVL_VAR("history_text_count"));
                    last = line;
                }
                // Reading the string stops short of the line's end, and this call steps past it.
                // Without it the next pass would find itself at an end of line and break. It runs
                // for dropped repeats as well.
                HVL_CALL(file_text_readln, f);
            }
            if (hvl::Ge(f, 0)) HVL_CALL(file_text_close, f);
        }
    }

    // With a count of 0, slot 0 is only a placeholder that gives every watch array its first
    // element. The first view command writes its own title, object and variable over it.
    hvl::Set(self, HVL_VAR("view_active_count"), 0);
    hvl::SetElement(self, HVL_VAR("view_text"), 0, HVL_STR("No Data"));
    hvl::SetElement(self, HVL_VAR("view_title"), 0, HVL_STR("No Data"));
    hvl::SetElement(self, HVL_VAR("view_obj"), 0, -1);
    hvl::SetElement(self, HVL_VAR("view_min"), 0, 9999999);
    hvl::SetElement(self, HVL_VAR("view_max"), 0, 9999999);
    hvl::SetElement(self, HVL_VAR("view_last_data"), 0, 0);
    hvl::SetElement(self, HVL_VAR("view_type"), 0, 0);
    hvl::SetElement(self, HVL_VAR("view_recalculate"), 0, false);
    // The two graph arrays take two indexes, unlike the other watch fields, so this writes the
    // value 0 at row 0, column 0.
    hvl::SetElement(self, HVL_VAR("view_graph_pixels"), 0, 0, 0);
    hvl::SetElement(self, HVL_VAR("view_graph_data"), 0, 0, 0);
    hvl::SetElement(self, HVL_VAR("view_next_insert"), 0, 0);
    hvl::SetElement(self, HVL_VAR("view_intro_highlight_frame"), 0, hvl::Get(self, HVL_VAR("view_intro_highlight_frames")));

    // The position in this list is the command's number. User Defined 0 compares against elements
    // 0 to 6, and the rows of second_level below use the same numbers, so "game" has to stay at 5
    // and "console" at 6 unless all three change.
    hvl::Set(self, HVL_VAR("commands"),
             hvl::NewArray(HVL_STR("create"), HVL_STR("set"), HVL_STR("destroy"), HVL_STR("view"),
                           HVL_STR("script"), HVL_STR("game"), HVL_STR("console")));
    // One flag for each command. The 7 has to follow the length of the list above.
    hvl::Set(self, HVL_VAR("commands_visible"), HVL_CALL(array_create, 7, false));
    hvl::Set(self, HVL_VAR("commands_focused"), HVL_CALL(array_create, 7, false));
    // Record puts these five fields back to the same single-element arrays after each command that
    // ran.
    hvl::SetElement(self, HVL_VAR("predictions"), 0, HVL_STR(""));
    hvl::SetElement(self, HVL_VAR("predictions_visible"), 0, 0);
    hvl::SetElement(self, HVL_VAR("predictions_focused"), 0, 0);
    hvl::SetElement(self, HVL_VAR("command_to_prediction"), 0, 0);
    hvl::SetElement(self, HVL_VAR("second_level_commands"), 0, 0);

    // var i = 0; while (object_exists(i)) { second_level[0][i] = object_get_name(i); ... i++; }
    for (int32_t i = 0; hvl::Truthy(HVL_CALL(object_exists, i)); ++i) {
        // Object ids are taken from 0 upward, and the loop ends at the first id that does not
        // exist.
        const hvl::Value name = HVL_CALL(object_get_name, i);
        // Rows 0 to 3 belong to create, set, destroy and view, which all take an object as their
        // first word and so share the names.
        for (int32_t row = 0; row < 4; ++row) hvl::SetElement(self, HVL_VAR("second_level"), row, i, name);
    }
    // i = 0; while (script_exists(i)) { second_level[4][i] = script_get_name(i); i++; }
    for (int32_t i = 0; hvl::Truthy(HVL_CALL(script_exists, i)); ++i)
        hvl::SetElement(self, HVL_VAR("second_level"), 4, i, HVL_CALL(script_get_name, i));
    // Each word here has its branch in CommandGame. A word added only to this list would be
    // refused there, and one added only there would be missing from this row.
    const char* const gameWords[] = {"speed_set",   "resource_count", "instance_count", "restart",
                                     "fullscreen_toggle", "room_restart", "room_goto", "debug_overlay",
                                     "texture_debug", "debug_event"};
    // The bound has to match the number of words in the array. A larger one would read past its
    // end, and a smaller one would leave words out.
    for (int32_t i = 0; i < 10; ++i) hvl::SetElement(self, HVL_VAR("second_level"), 5, i, hvl::String(gameWords[i]));
    // These are the words that CommandConsole tests for, and the two have to be kept in step in
    // the same way.
    const char* const consoleWords[] = {"clear_screen", "delete_history", "version", "check_for_updates", "about"};
    for (int32_t i = 0; i < 5; ++i)
        hvl::SetElement(self, HVL_VAR("second_level"), 6, i, hvl::String(consoleWords[i]));
    hvl::SetElement(self, HVL_VAR("third_level"), 0, HVL_STR(""));
    return result;
}

// User Defined 1: post temp_post_message as the newest history line (kind 2).
//     for (var i = history_text_count - 1; i >= 0; i--) { history_text[i + 1] = history_text[i]; ... }
//     history_text[0] = temp_post_message; history_text_type[0] = 2;
//     history_text_count++; temp_post_message = "";
HVL_EVENT(obj_console, Other, ev_user1)
{
    // Moves the existing lines up by one and so frees index 0. It has to run before the count is
    // raised, as it goes by the number of lines there were.
    console::ShiftHistory(self);
    hvl::SetElement(self, HVL_VAR("history_text"), 0, hvl::Get(self, HVL_VAR("temp_post_message")));
    // Kind 2 keeps the message out of the history file, since Record writes only kind 1. Posted
    // lines are therefore gone after a restart, while typed ones return.
    hvl::SetElement(self, HVL_VAR("history_text_type"), 0, 2);
    hvl::Inc(self, HVL_VAR("history_text_count"));
    // Emptied once the text is stored, so an old message cannot be posted a second time by
    // mistake.
    hvl::Set(self, HVL_VAR("temp_post_message"), HVL_STR(""));
    return result;
}

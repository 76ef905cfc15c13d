// obj_console: Draw GUI (the history, input and completion panels, the input
// line, the history lines, the completion list and the watch panels).
#include "game/obj_console.h"

namespace {

// draw_set_colour(c); draw_set_alpha(a);
void Paint(CInstance* self, CInstance* other, const hvl::Value& c, const hvl::Value& a)
{
    // Colour and alpha are global draw state that stays in force until set again, so what is drawn
    // after a Paint inherits both until something changes them.
    HVL_CALL(draw_set_colour, c);
    HVL_CALL(draw_set_alpha, a);
}

// A panel: filled from one pixel right of its outline's left edge, then outlined.
void Panel(CInstance* self, CInstance* other, const RValue& x1, const RValue& y1, const RValue& x2,
           const RValue& y2, const RValue& fill, const RValue& fillAlpha, const RValue& border, const RValue& borderAlpha)
{
    // The fill goes down first so that the outline lands on top of it. With x1 = 10 the fill
    // starts at 11 and the outline at 10, so the left border column has no fill beneath it to
    // blend with. On return the border's colour and alpha are still set, so text drawn next must
    // set its own.
    Paint(self, other, fill, fillAlpha);
    HVL_CALL(draw_rectangle, hvl::Add(x1, 1), y1, x2, y2, false);
    Paint(self, other, border, borderAlpha);
    HVL_CALL(draw_rectangle, x1, y1, x2, y2, true);
}

// Text with a black shadow one pixel down and right when shadow > 0, at alpha afterwards.
void ShadowedText(CInstance* self, CInstance* other, const RValue& x, const RValue& y, const RValue& s,
                  const RValue& shadow, const RValue& alpha)
{
    // A shadow of 0 or less skips the whole block, including the change of alpha, so the text is
    // then drawn at the alpha the caller left. A caller must therefore set the text alpha
    // beforehand as well as pass it in.
    if (hvl::Gt(shadow, 0)) {
        HVL_CALL(draw_set_alpha, shadow);
        // The current colour is kept because the shadow is drawn in black, while the text itself
        // must come out in the caller's colour, which differs between words and between focused
        // and unfocused rows.
        const hvl::Value saved = HVL_CALL(draw_get_colour);
        HVL_CALL(draw_set_colour, 0);
        HVL_CALL(draw_text, hvl::Add(x, 1), hvl::Add(y, 1), s);
        HVL_CALL(draw_set_alpha, alpha);
        HVL_CALL(draw_set_colour, saved);
    }
    HVL_CALL(draw_text, x, y, s);
}

// One completion row at (x, y) with its text s, focused or not.
void Row(CInstance* self, CInstance* other, const RValue& x, const RValue& y, const RValue& s, bool focused)
{
    // Set for each row because a focused row before this one leaves focus_text_col behind.
    HVL_CALL(draw_set_colour, hvl::Get(self, HVL_VAR("predict_text_col")));
    if (focused) {
        // Paint below switches to the highlight's alpha. Without this copy, a focused row with no
        // shadow would have its text drawn at the background's alpha instead of the list's.
        const hvl::Value a = HVL_CALL(draw_get_alpha);
        Paint(self, other, hvl::Get(self, HVL_VAR("focus_background_col")),
              hvl::Get(self, HVL_VAR("focus_background_alpha")));
        // The text is centred vertically on y, so the bar reaches 10 pixels either way: y = 100
        // gives 90 to 110.
        HVL_CALL(draw_rectangle, x, hvl::Sub(y, 10), hvl::Add(hvl::Get(self, HVL_VAR("text_end_x")), 10),
                 hvl::Add(y, 10), false);
        HVL_CALL(draw_set_colour, hvl::Get(self, HVL_VAR("focus_text_col")));
        // The marker sits 10 pixels left of the bar and is still drawn at focus_background_alpha,
        // since the saved alpha comes back on the next line.
        HVL_CALL(draw_text, hvl::Sub(x, 10), y, HVL_STR(">"));
        HVL_CALL(draw_set_alpha, a);
    }
    // No colour is passed: ShadowedText draws in the current one, which is focus_text_col for a
    // focused row and predict_text_col for another.
    ShadowedText(self, other, x, y, s, hvl::Get(self, HVL_VAR("predict_text_shadow")),
                 hvl::Get(self, HVL_VAR("predict_text_alpha")));
}

// The watch panels, at the lower right whether the console is open or not.
void DrawWatches(CInstance* self, CInstance* other)
{
    // With no active watch the function leaves before touching any draw state.
    const int32_t n = hvl::Int(hvl::Get(self, HVL_VAR("view_active_count")));
    if (n <= 0) return;
    // Font and vertical alignment are set here because the console part of the event, which also
    // sets them, is skipped while the console is hidden.
    HVL_CALL(draw_set_font, hvl::Get(self, HVL_VAR("font_for_main")));
    HVL_CALL(draw_set_valign, hvl::fa_middle);
    const hvl::Value x1 = hvl::Get(self, HVL_VAR("view_left_margin"));
    // The panel grows upward from a fixed bottom. With a bottom margin of 700, rows of 60, two
    // watches and a padding of 5, y1 is 700 - 120 - 5 = 575 and y2 is 705.
    const hvl::Value y1 = hvl::Sub(hvl::Sub(hvl::Get(self, HVL_VAR("view_bottom_margin")),
                                            hvl::Mul(hvl::Get(self, HVL_VAR("view_each_height")), n)),
                                   hvl::Get(self, HVL_VAR("view_bottom_padding")));
    const hvl::Value x2 = hvl::Get(self, HVL_VAR("view_data_right_x"));
    const hvl::Value y2 = hvl::Add(hvl::Get(self, HVL_VAR("view_bottom_margin")),
                                   hvl::Get(self, HVL_VAR("view_bottom_padding")));
    const hvl::Value gx1 = hvl::Add(x1, hvl::Get(self, HVL_VAR("view_left_padding")));
    const hvl::Value gx2 = hvl::Sub(x2, hvl::Get(self, HVL_VAR("view_left_padding")));
    // The middle of the inset area, used for centred text: gx1 = 20 and gx2 = 120 give 50 + 20 =
    // 70.
    const hvl::Value cx = hvl::Add(hvl::Div(hvl::Sub(gx2, gx1), 2), gx1);
    // Adding the padding back gives the top of the first row, 580 in the example above.
    const hvl::Value top = hvl::Add(y1, hvl::Get(self, HVL_VAR("view_bottom_padding")));
    Paint(self, other, hvl::Get(self, HVL_VAR("view_background_col")),
          hvl::Get(self, HVL_VAR("view_background_alpha")));
    HVL_CALL(draw_rectangle, x1, y1, x2, y2, false);
    Paint(self, other, hvl::Get(self, HVL_VAR("view_border_col")),
          hvl::Get(self, HVL_VAR("view_border_alpha")));
    HVL_CALL(draw_rectangle, x1, y1, x2, y2, true);
    const hvl::Value h = hvl::Get(self, HVL_VAR("view_data_height"));
    for (int32_t i = 0; i < n; ++i) {
        // b is the bottom edge of row i, hence i + 1. With top = 580 and rows of 60, row 0 ends at
        // 640 and row 1 at 700, which is the bottom margin. The row's text and graph are placed by
        // going up from b.
        const hvl::Value b = hvl::Add(top, hvl::Mul(hvl::Get(self, HVL_VAR("view_each_height")), i + 1));
        const hvl::Value flash = hvl::GetElement(self, HVL_VAR("view_intro_highlight_frame"), i);
        // The highlight's alpha is the share of its frames still held in the counter: 30 of 60
        // gives 0.5. At 0 the row has no highlight.
        if (hvl::Gt(flash, 0)) {
            Paint(self, other, hvl::Get(self, HVL_VAR("view_intro_highlight_col")),
                  hvl::Div(flash, hvl::Get(self, HVL_VAR("view_intro_highlight_frames"))));
            const hvl::Value fy =
                hvl::Add(hvl::Add(y1, hvl::Mul(hvl::Get(self, HVL_VAR("view_each_height")), i)),
                         hvl::Get(self, HVL_VAR("view_bottom_padding")));
            HVL_CALL(draw_rectangle, x1, fy, x2, hvl::Add(fy, hvl::Get(self, HVL_VAR("view_each_height"))),
                     false);
        }
        // Alpha goes back to 1 here because the highlight, the panel border or the graph of the
        // row before may have left another value.
        Paint(self, other, hvl::Get(self, HVL_VAR("view_text_title_col")), 1);
        HVL_CALL(draw_set_halign, hvl::fa_center);
        // b - h is the top of the data area, so the title is centred 10 pixels above it, at 0.8
        // scale.
        HVL_CALL(draw_text_transformed, cx, hvl::Sub(hvl::Sub(b, h), 10),
                 hvl::GetElement(self, HVL_VAR("view_title"), i), 0.8, 0.8, 0);
        // Type 0 draws a graph with its latest value and range, type 1 the latest value alone, and
        // type 3 a notice that the object is gone. A row of another type shows its title and
        // nothing else.
        const int32_t type = hvl::Int(hvl::GetElement(self, HVL_VAR("view_type"), i));
        if (type == 0) {
            HVL_CALL(draw_set_colour, hvl::Get(self, HVL_VAR("view_text_value_col")));
            HVL_CALL(draw_set_halign, hvl::fa_left);
            HVL_CALL(draw_text, hvl::Add(gx2, 5), hvl::Add(hvl::Sub(b, h), 15),
                     hvl::GetElement(self, HVL_VAR("view_last_data"), i));
            HVL_CALL(draw_set_colour, hvl::Get(self, HVL_VAR("view_text_title_col")));
            HVL_CALL(draw_set_halign, hvl::fa_right);
            // The labels are right-aligned to end 5 pixels left of the graph, with the maximum
            // near its top and the minimum near its bottom.
            HVL_CALL(draw_text_transformed, hvl::Sub(gx1, 5), hvl::Add(hvl::Sub(b, h), 5),
                     hvl::GetElement(self, HVL_VAR("view_max"), i), 0.8, 0.8, 0);
            HVL_CALL(draw_text_transformed, hvl::Sub(gx1, 5), hvl::Sub(b, 5),
                     hvl::GetElement(self, HVL_VAR("view_min"), i), 0.8, 0.8, 0);
            Paint(self, other, hvl::Get(self, HVL_VAR("view_data_top_col")),
                  hvl::Get(self, HVL_VAR("view_data_top_alpha")));
            const int32_t points = hvl::Int(hvl::Get(self, HVL_VAR("view_history_datapoints")));
            // The division is done in double so that the spacing can be fractional: 100 pixels
            // over 40 points gives 2.5 per point.
            const double step = hvl::Num(hvl::Get(self, HVL_VAR("view_data_width"))) / points;
            const hvl::Value pixels = hvl::GetElement(self, HVL_VAR("view_graph_pixels"), i);
            // The stored array may be shorter than the configured number of points, so the loop
            // stops at whichever ends first and does not read past the array.
            const int32_t filled = hvl::Length(pixels);
            for (int32_t j = 0; j < points && j < filled; ++j) {
                const hvl::Value p = hvl::Index(pixels, j);
                // A slot without a sample leaves a gap, but j still advances, so later points keep
                // their horizontal place.
                if (hvl::Eq(p, console::kNoSample)) continue;
                // Samples are heights in pixels above the row's bottom, and y grows downward: a
                // sample of 12 with b = 640 is drawn at 628.
                HVL_CALL(draw_point, hvl::Add(gx1, j * step), hvl::Sub(b, p));
            }
        } else if (type == 1) {
            HVL_CALL(draw_set_colour, hvl::Get(self, HVL_VAR("view_text_value_col")));
            HVL_CALL(draw_set_halign, hvl::fa_left);
            HVL_CALL(draw_text, hvl::Sub(gx1, 15), hvl::Add(hvl::Sub(b, h), 5),
                     hvl::GetElement(self, HVL_VAR("view_last_data"), i));
        } else if (type == 3) {
            HVL_CALL(draw_set_colour, hvl::Get(self, HVL_VAR("view_text_value_col")));
            HVL_CALL(draw_set_halign, hvl::fa_center);
            HVL_CALL(draw_text, cx, hvl::Add(hvl::Sub(b, h), 15), HVL_STR("Object Removed"));
        }
    }
}

} // namespace

// Later draws cover earlier ones, so the panels come first and their text after them. The watches
// are drawn outside the display test, so they appear even when display_frame is 0.
HVL_EVENT(obj_console, Draw, ev_gui)
{
    if (hvl::Gt(hvl::Get(self, HVL_VAR("display_frame")), 0)) {
        // While display_frame is still short of display_frames, say 5 of 10, the history and input
        // panels are drawn but the completion panel and its list are left out.
        const bool open =
            hvl::Ge(hvl::Get(self, HVL_VAR("display_frame")), hvl::Get(self, HVL_VAR("display_frames")));
        Panel(self, other, hvl::Get(self, HVL_VAR("history_x1")), hvl::Get(self, HVL_VAR("history_y1")),
              hvl::Get(self, HVL_VAR("history_x2")), hvl::Get(self, HVL_VAR("history_y2_draw")),
              hvl::Get(self, HVL_VAR("history_background_col")),
              hvl::Get(self, HVL_VAR("history_background_alpha")),
              hvl::Get(self, HVL_VAR("history_border_col")), hvl::Get(self, HVL_VAR("history_border_alpha")));
        Panel(self, other, hvl::Get(self, HVL_VAR("main_x1")), hvl::Get(self, HVL_VAR("main_y1_draw")),
              hvl::Get(self, HVL_VAR("main_x2")), hvl::Get(self, HVL_VAR("main_y2_draw")),
              hvl::Get(self, HVL_VAR("main_background_col")),
              hvl::Get(self, HVL_VAR("main_background_alpha")), hvl::Get(self, HVL_VAR("main_border_col")),
              hvl::Get(self, HVL_VAR("main_border_alpha")));
        if (open)
            Panel(self, other, hvl::Get(self, HVL_VAR("predict_x1")), hvl::Get(self, HVL_VAR("predict_y1")),
                  hvl::Get(self, HVL_VAR("predict_x2")), hvl::Get(self, HVL_VAR("predict_y2_draw")),
                  hvl::Get(self, HVL_VAR("predict_background_col")),
                  hvl::Get(self, HVL_VAR("predict_background_alpha")),
                  hvl::Get(self, HVL_VAR("predict_border_col")),
                  hvl::Get(self, HVL_VAR("predict_border_alpha")));

        // The line colour; text is centred vertically on its y.
        HVL_CALL(draw_set_colour, hvl::Get(self, HVL_VAR("main_text1_col")));
        HVL_CALL(draw_set_font, hvl::Get(self, HVL_VAR("font_for_main")));
        // The last Panel call left its border's alpha in force, which the cursor and the focus
        // marker must not inherit.
        HVL_CALL(draw_set_alpha, 1);
        HVL_CALL(draw_set_halign, hvl::fa_left);
        HVL_CALL(draw_set_valign, hvl::fa_middle);
        if (hvl::Not(hvl::Get(self, HVL_VAR("good_first_stage"))))
            HVL_CALL(draw_set_colour, hvl::Get(self, HVL_VAR("main_text_bad_col")));

        const hvl::Value text = hvl::Get(self, HVL_VAR("text"));
        const int32_t n = hvl::Int(HVL_CALL(string_length, text));
        // The cursor shows during the first half of the flash cycle. Edit sets flash_frame back to
        // 0, so the cursor is in its visible half right after a key.
        if (hvl::Lt(hvl::Get(self, HVL_VAR("flash_frame")), hvl::Get(self, HVL_VAR("flash_frames_half")))) {
            // var c = clamp(cursor_at, 0, n + 1); the cursor at the resting input panel.
            const int32_t c = hvl::Int(HVL_CALL(clamp, hvl::Get(self, HVL_VAR("cursor_at")), 0, n + 1));
            // Entries past the widths measured read as the line's end.
            const int32_t widths = hvl::Length(hvl::Get(self, HVL_VAR("text_char_running_length")));
            // c can be as high as n + 1, while the widths may have fewer entries: with 6 of them,
            // c = 6 reads entry 5. The extra pixel keeps the cursor line clear of the character
            // before it.
            hvl::Value x = hvl::Add(hvl::Add(hvl::Get(self, HVL_VAR("text_start_x")),
                                             hvl::GetElement(self, HVL_VAR("text_char_running_length"),
                                                             c < widths ? c : widths - 1)),
                                    1);
            // At position 0 there is no character to stand clear of, so the line sits exactly at
            // the start of the text.
            if (hvl::Eq(hvl::Get(self, HVL_VAR("cursor_at")), 0)) x = hvl::Get(self, HVL_VAR("text_start_x"));
            HVL_CALL(draw_line, x, hvl::Add(hvl::Get(self, HVL_VAR("main_y1")), 8), x,
                     hvl::Sub(hvl::Get(self, HVL_VAR("main_y2")), 8));
        }
        // A focus of 0 means the input line itself. Positive values pick a history line and
        // negative ones mean the completion list.
        if (hvl::Eq(hvl::Get(self, HVL_VAR("focus")), 0)) {
            HVL_CALL(draw_set_colour, hvl::Get(self, HVL_VAR("focus_text_col")));
            HVL_CALL(draw_text, hvl::Sub(hvl::Get(self, HVL_VAR("text_start_x")), 12),
                     hvl::Get(self, HVL_VAR("text_y")), HVL_STR(">"));
            HVL_CALL(draw_set_colour, hvl::Get(self, HVL_VAR("main_text1_col")));
        }

        // The input line, one character at a time at its measured x.
        HVL_CALL(draw_set_alpha, hvl::Get(self, HVL_VAR("main_text_alpha")));
        // Characters are drawn only as far as both the text and its measured positions reach, so
        // the loop does not index past the widths.
        const int32_t widths = hvl::Length(hvl::Get(self, HVL_VAR("text_char_running_length")));
        for (int32_t i = 0; i < n && i < widths; ++i) {
            const hvl::Value ch = HVL_CALL(string_char_at, text, i + 1);
            // The colour changes at the first space and the loop does not change it back. In "give
            // sword", "give" has the colour set before the loop and everything from the space on
            // has main_text2_col.
            if (hvl::Eq(ch, HVL_STR(" ")))
                HVL_CALL(draw_set_colour, hvl::Get(self, HVL_VAR("main_text2_col")));
            const hvl::Value x = hvl::Add(hvl::Get(self, HVL_VAR("text_start_x")),
                                          hvl::GetElement(self, HVL_VAR("text_char_running_length"), i));
            const hvl::Value y = hvl::Get(self, HVL_VAR("text_y_draw"));
            // The selection includes its start and excludes its end: 2 to 5 covers i = 2, 3 and 4,
            // and equal ends cover nothing.
            const bool selected = hvl::Le(hvl::Get(self, HVL_VAR("mouse_selection_start")), i) &&
                                  hvl::Gt(hvl::Get(self, HVL_VAR("mouse_selection_end")), i);
            if (!selected) {
                ShadowedText(self, other, x, y, ch, hvl::Get(self, HVL_VAR("main_text_shadow")),
                             hvl::Get(self, HVL_VAR("main_text_alpha")));
                continue;
            }
            if (hvl::Gt(hvl::Get(self, HVL_VAR("main_text_shadow")), 0)) {
                HVL_CALL(draw_set_alpha, hvl::Get(self, HVL_VAR("main_text_shadow")));
                const hvl::Value saved = HVL_CALL(draw_get_colour);
                HVL_CALL(draw_set_colour, 0);
                HVL_CALL(draw_text, hvl::Add(x, 1), hvl::Add(y, 1), ch);
                HVL_CALL(draw_set_alpha, hvl::Get(self, HVL_VAR("main_text_alpha")));
                HVL_CALL(draw_set_colour, saved);
            }
            // The selected colour applies to this character alone. Restoring the saved one lets
            // the text after the selection go on in the colour of its own word.
            const hvl::Value saved = HVL_CALL(draw_get_colour);
            HVL_CALL(draw_set_colour, hvl::Get(self, HVL_VAR("main_mouse_selected_col")));
            HVL_CALL(draw_text, x, y, ch);
            HVL_CALL(draw_set_colour, saved);
        }

        // The history lines, newest lowest.
        for (int32_t i = 0; i < hvl::Int(hvl::Get(self, HVL_VAR("history_text_count"))); ++i) {
            // Entry 0 sits lowest and each later index goes one line up: with a base of 300 and
            // lines of 20, entry 3 is at 240.
            const hvl::Value y = hvl::Sub(hvl::Get(self, HVL_VAR("history_text_y_draw")),
                                          hvl::Mul(hvl::Get(self, HVL_VAR("history_line_height")), i));
            hvl::Value x = hvl::Get(self, HVL_VAR("history_text_x"));
            hvl::Value c = hvl::Get(self, HVL_VAR("history_text_col"));
            // Focus counts history lines from 1, because 0 stands for the input line. The focused
            // line is also moved 30 pixels right.
            if (hvl::Eq(hvl::Get(self, HVL_VAR("focus")), i + 1)) {
                x = hvl::Add(x, 30);
                c = hvl::Get(self, HVL_VAR("history_text_col_focus"));
            }
            const hvl::Value line = hvl::GetElement(self, HVL_VAR("history_text"), i);
            if (hvl::Gt(hvl::Get(self, HVL_VAR("history_text_shadow")), 0)) {
                Paint(self, other, 0, hvl::Get(self, HVL_VAR("history_text_shadow")));
                HVL_CALL(draw_text, hvl::Add(x, 1), hvl::Add(y, 1), line);
            }
            // Entries of type 1 react to focus and hover, and the hover colour wins when both
            // apply. Other types keep the information colour, though a focused one is still
            // shifted.
            if (hvl::Eq(hvl::GetElement(self, HVL_VAR("history_text_type"), i), 1))
                HVL_CALL(draw_set_colour, hvl::Eq(hvl::Get(self, HVL_VAR("history_mouse_hover")), i + 1)
                                              ? hvl::Get(self, HVL_VAR("history_text_col_hover"))
                                              : c);
            else
                HVL_CALL(draw_set_colour, hvl::Get(self, HVL_VAR("history_text_col_info")));
            // Set after the shadow, which may have left its own alpha in force.
            HVL_CALL(draw_set_alpha, hvl::Get(self, HVL_VAR("history_text_alpha")));
            HVL_CALL(draw_text, x, y, line);
        }

        // The completion list, only while fully open.
        if (open) {
            Paint(self, other, hvl::Get(self, HVL_VAR("predict_text_col")),
                  hvl::Get(self, HVL_VAR("predict_text_alpha")));
            const int32_t max = hvl::Int(hvl::Get(self, HVL_VAR("prediction_count_max")));
            const hvl::Value lh = hvl::Get(self, HVL_VAR("predict_line_height"));
            if (hvl::Le(hvl::Get(self, HVL_VAR("cursor_at_stage")), 0)) {
                // k runs over the commands and r over the rows drawn, so a hidden command takes up
                // no space: if 0, 2 and 5 are visible, they land on rows 0, 1 and 2.
                int32_t r = 0;
                for (int32_t k = 0; k < 7 && r < max; ++k) {
                    if (!console::Flag(self, HVL_VAR("commands_visible"), k)) continue;
                    const hvl::Value y =
                        hvl::Add(hvl::Add(hvl::Get(self, HVL_VAR("predict_y1")), hvl::Mul(lh, r)), 10);
                    Row(self, other, hvl::Get(self, HVL_VAR("text_start_x")), y,
                        hvl::GetElement(self, HVL_VAR("commands"), k),
                        console::Flag(self, HVL_VAR("commands_focused"), k));
                    ++r;
                }
            } else {
                // The stage's running length is used as an index into the character positions,
                // which places the list under the word being typed instead of at the start of the
                // line.
                const int32_t end =
                    hvl::Int(hvl::GetElement(self, HVL_VAR("stage_text_running_length"),
                                             hvl::Int(hvl::Get(self, HVL_VAR("cursor_at_stage")))));
                const hvl::Value x =
                    hvl::Add(hvl::Add(hvl::Get(self, HVL_VAR("text_start_x")),
                                      hvl::GetElement(self, HVL_VAR("text_char_running_length"), end)),
                             10);
                for (int32_t r = 0; r < hvl::Int(hvl::Get(self, HVL_VAR("predict_count"))); ++r) {
                    const hvl::Value y =
                        hvl::Add(hvl::Add(hvl::Get(self, HVL_VAR("predict_y1")), hvl::Mul(lh, r)), 10);
                    // Rows follow second_level_commands, but the focus flags are indexed as
                    // predictions are, so the row number must be translated before the flag is
                    // read.
                    const int32_t u = hvl::Int(hvl::GetElement(self, HVL_VAR("command_to_prediction"), r));
                    Row(self, other, x, y, HVL_CALL(string, hvl::GetElement(self, HVL_VAR("second_level_commands"), r)),
                        console::Flag(self, HVL_VAR("predictions_focused"), u));
                    // The test comes after the drawing, so the row that crosses the panel's bottom
                    // is still drawn and then the loop ends. With max = 3 the last row is r = 2.
                    if (hvl::Gt(y, hvl::Get(self, HVL_VAR("predict_y2_draw"))) || r + 1 >= max) break;
                }
            }
        }
    }

    DrawWatches(self, other);
    // Alignment and alpha outlive this event and would affect whatever draws next, so they return
    // to left, top and opaque. Colour and font stay as the last draw left them.
    HVL_CALL(draw_set_halign, hvl::fa_left);
    HVL_CALL(draw_set_valign, hvl::fa_top);
    HVL_CALL(draw_set_alpha, 1);
    return result;
}

// objects/obj_credits: the credits. A block of centred text (the game's
// credits, data/zindle/credits.txt) rises from below the room at half a
// pixel a step and returns to the title once it has left the top; "back"
// returns at once, without a sound.
//
// The block's height is measured in the font it is drawn with, whatever font
// the screen before left set, so the return comes when the drawn block has
// left the room; and the return test is "at or past the top", which a height
// that is not a whole number cannot skip.
#include "game/front_end.h"

namespace zindle
{
extern const char kCreditsText[]; // made from data/zindle/credits.txt
}

namespace
{
constexpr int32_t kStartBelow = 30;
constexpr double kRisePerStep = 0.5;
} // namespace

// text = "<the credits>";
// x = room_width / 2;
// y = room_height + 30;
// height = string_height(text);   (in the font current when the screen starts)
HVL_EVENT(obj_credits, Create)
{
    hvl::Set(self, HVL_VAR("text"), HVL_STR(zindle::kCreditsText));
    hvl::Set(self, HVL_VAR("x"), hvl::Div(hvl::Get(self, HVL_VAR("room_width")), 2));
    hvl::Set(self, HVL_VAR("y"), hvl::Add(hvl::Get(self, HVL_VAR("room_height")), kStartBelow));
    hvl::Set(self, HVL_VAR("height"), HVL_CALL(string_height, hvl::Get(self, HVL_VAR("text"))));
    return result;
}

// y -= 0.5;
// if (y <= -height) room_goto(rm_title);
// if (input_check_pressed("back")) room_goto(rm_title);
HVL_EVENT(obj_credits, Step, ev_step_normal)
{
    hvl::SubFrom(self, HVL_VAR("y"), kRisePerStep);
    if (hvl::Le(hvl::Get(self, HVL_VAR("y")), hvl::Sub(0, hvl::Get(self, HVL_VAR("height")))))
        HVL_CALL(room_goto, zindle::Room::rm_title);
    if (ZINDLE_PRESSED("back")) HVL_CALL(room_goto, zindle::Room::rm_title);
    return result;
}

// draw_set_font(fnt_credits);
// draw_set_colour(c_white);
// draw_set_halign(fa_center);
// draw_text(x, y, text);
HVL_EVENT(obj_credits, Draw, ev_draw_normal)
{
    HVL_CALL(draw_set_font, zindle::Fnt::credits);
    HVL_CALL(draw_set_colour, hvl::c_white);
    HVL_CALL(draw_set_halign, hvl::fa_center);
    HVL_CALL(draw_text, hvl::Get(self, HVL_VAR("x")), hvl::Get(self, HVL_VAR("y")),
             hvl::Get(self, HVL_VAR("text")));
    return result;
}

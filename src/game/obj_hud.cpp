// obj_hud: the level's status bar across the bottom of the GUI: the five
// counters, the courage still needed and the kill score, each beside its icon.
#include "game/level.h"

using namespace zindle;

namespace {

inline constexpr int32_t kColourBar = 0x231214; // red 20, green 18, blue 35
inline constexpr double kIconY = 600;

// A slot of the bar: where it stands, its icon and the colour of its text.
struct Slot {
    double x;
    int32_t icon;
    int32_t colour;
};

// draw_sprite(icon, 0, X, 600); draw_set_colour(colour); draw_set_halign(fa_center);
// [draw_set_alpha(1);] draw_text(X, 600, text);
void DrawSlot(CInstance* self, CInstance* other, const Slot& slot, bool setAlpha, const RValue& text)
{
    HVL_CALL(draw_sprite, slot.icon, 0, slot.x, kIconY);
    HVL_CALL(draw_set_colour, slot.colour);
    HVL_CALL(draw_set_halign, hvl::fa_center);
    if (setAlpha) HVL_CALL(draw_set_alpha, 1);
    HVL_CALL(draw_text, slot.x, kIconY, text);
}

// "" + string(value)
hvl::Value Text(CInstance* self, CInstance* other, const hvl::Value& value)
{
    return hvl::Add(HVL_STR(""), HVL_CALL(string, value));
}

} // namespace

// draw_set_alpha(0.7);
// draw_rectangle_color(0, 580, 1280, 640, c, c, c, c, false);   (c = 0x231214)
// draw_set_alpha(1);
// draw_set_font(fnt_hud);
// draw_sprite(spr_hud_hearts, 0, 64, 600); draw_set_colour(0xBA75FF); draw_set_halign(fa_center);
// draw_set_alpha(1); draw_text(64, 600, "" + string(obj_aura.auraHEART));
// ... the same for auraDASH (128, spr_hud_dash, 0xF2902E), auraBLAST (192, spr_hud_blast, 0x31D728),
// auraCHARGE (256, spr_hud_charge, 0x4DFFFF) and auraFURY (320, spr_hud_fury, 0x2B24F2);
// draw_sprite(spr_hud_courage, 0, 1088, 600); draw_set_colour(0xE85AB1); draw_set_halign(fa_center);
// if (obj_zindle.courageReq > 0) draw_text(1088, 600, string(obj_zindle.courageReq) + " left");
// else draw_text(1088, 600, "CLEAR!");
// draw_sprite(spr_hud_kills, 0, 1184, 600); draw_set_colour(c_white); draw_set_halign(fa_center);
// draw_set_alpha(1); draw_text(1184, 600, "" + string(obj_zindle.killscore));
HVL_EVENT(obj_hud, Draw, ev_gui)
{
    HVL_CALL(draw_set_alpha, 0.7);
    const int32_t c = kColourBar;
    HVL_CALL(draw_rectangle_color, 0, 580, kWindowWidth, kWindowHeight, c, c, c, c, false);
    HVL_CALL(draw_set_alpha, 1);
    HVL_CALL(draw_set_font, Fnt::hud);
    const struct {
        Slot slot;
        const VariableSlot& counter;
    } counters[] = {
        {{64, Spr::hud_hearts, 0xBA75FF}, HVL_VAR("auraHEART")}, {{128, Spr::hud_dash, 0xF2902E}, HVL_VAR("auraDASH")},
        {{192, Spr::hud_blast, 0x31D728}, HVL_VAR("auraBLAST")}, {{256, Spr::hud_charge, 0x4DFFFF}, HVL_VAR("auraCHARGE")},
        {{320, Spr::hud_fury, 0x2B24F2}, HVL_VAR("auraFURY")},
    };
    for (const auto& entry : counters)
        DrawSlot(self, other, entry.slot, true, Text(self, other, hvl::GetOnId(Obj::obj_aura, entry.counter)));
    const hvl::Value req = hvl::GetOnId(Obj::obj_zindle, HVL_VAR("courageReq"));
    const Slot courage{1088, Spr::hud_courage, 0xE85AB1};
    // A requirement that reads as no number (typed in from the console) is not above 0.
    if (IsComparable(req) && hvl::Gt(req, 0)) DrawSlot(self, other, courage, false, hvl::Add(HVL_CALL(string, req), HVL_STR(" left")));
    else DrawSlot(self, other, courage, false, HVL_STR("CLEAR!"));
    DrawSlot(self, other, {1184, Spr::hud_kills, hvl::c_white}, true,
             Text(self, other, hvl::GetOnId(Obj::obj_zindle, HVL_VAR("killscore"))));
    return result;
}

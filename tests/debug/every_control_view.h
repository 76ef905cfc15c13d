// A view with a control of every kind in three sections, for the pictures
// of the overlay's tests and the game's, bound to references the caller made.
#pragma once

#include <cstdint>

#include "debug/overlay_controls.h"
#include "debug/overlay_views.h"

namespace overlay_test {

struct EveryControlRefs {
    int32_t flag, colour, choice, speed, count, name, sprite, frame;
    int32_t action; // the button's function
};

inline void AddViewOfEveryControl(const EveryControlRefs& r, int32_t x, int32_t y, int32_t width, int32_t height)
{
    DebugOverlay_AddView("every control", true, x, y, width, height);
    DebugOverlay_AddSection("numbers", true);
    DebugOverlay_AddSlider("speed", r.speed, 0, 10, 0.5);
    DebugOverlay_AddSliderInt("count", r.count, 0, 100, 5);
    DebugOverlay_AddWatch("speed watched", r.speed);
    DebugOverlay_AddSection("choices", true);
    DebugOverlay_AddButton("button", r.action, 100, 20);
    DebugOverlay_AddCheckBox("check box", r.flag);
    DebugOverlay_AddColour("colour", r.colour);
    DebugOverlay_AddDropDown("drop-down", r.choice, "Off,On,Auto");
    DebugOverlay_AddSection("texts and pictures", true);
    DebugOverlay_AddTextInput("name", r.name, "s");
    DebugOverlay_AddText("a label", -1);
    DebugOverlay_AddTextSeparator("separator", -1, 1);
    DebugOverlay_AddSprite("sprite", r.sprite, r.frame, -1, -1);
    DebugOverlay_AddSpriteButton(r.flag, r.sprite, r.frame, 0, 0, 32, 32, 0, 0, 0xFF000000u, 0xFFFFFFFFu);
}

} // namespace overlay_test

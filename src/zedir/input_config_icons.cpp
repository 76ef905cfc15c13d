// scripts/input/__input_config_icons: the game's icons, set once at start:
// texts for the three single-icon categories, an empty keyboard-and-mouse
// category and one category per gamepad type.
#include "zedir/library.h"

namespace
{

// The gamepad types, in the order the configuration makes them.
constexpr const char* kTypes[] = {"xbox one", "xbox 360", "ps5", "ps4", "psx", "switch",
                                  "switch joycon left", "switch joycon right", "gamecube"};
// Sizes kTypeOrder and the icon columns of each Row, while kTypes takes its length from its own
// list. A new type therefore needs a name, a higher count, a place in kTypeOrder and a column in
// the rows. The compiler accepts lists that are too short and fills them with zeros: a missing
// order entry would become 0 and build "xbox one" a second time, and a missing icon would become
// null and be left out without any message.
constexpr int32_t kTypeCount = 9;
// The order of the additions: "xbox one", "ps5", "switch", the joycons, "xbox 360", "ps4", "psx", "gamecube".
constexpr int32_t kTypeOrder[kTypeCount] = {0, 2, 5, 6, 7, 1, 3, 4, 8};

// One gamepad control across the types: the label is shared and the column picks the icon. In the
// "gamepad face south" row, column 2 is "cross", so "ps5" gets that text for the label, while
// column 5 gives "switch" the text "B".
struct Row {
    // Passed as the first argument of add for each type that has an icon in this row. Like the
    // icons it points at a string literal, so nothing here has to be freed.
    const char* label;
    // The index is the position in kTypes, not the turn in kTypeOrder: "switch" is built third but
    // reads column 5. Reordering kTypes means moving the columns of the rows and renumbering
    // kTypeOrder too.
    const char* icon[kTypeCount]; // by kTypes; null: no entry
};
// Columns: xbox one, xbox 360, ps5, ps4, psx, switch, joycon left, joycon right, gamecube.
constexpr Row kRows[] = {
    {"gamepad face south", {"A", "A", "cross", "cross", "cross", "B", "face south", "face south", "A"}},
    {"gamepad face east", {"B", "B", "circle", "circle", "circle", "A", "face east", "face east", "X"}},
    {"gamepad face west", {"X", "X", "square", "square", "square", "Y", "face west", "face west", "B"}},
    {"gamepad face north", {"Y", "Y", "triangle", "triangle", "triangle", "X", "face north", "face north", "Y"}},
    {"gamepad shoulder l", {"LB", "LB", "L1", "L1", "L1", "L", "SL", "SL", nullptr}},
    {"gamepad shoulder r", {"RB", "RB", "R1", "R1", "R1", "R", "SR", "SR", "Z"}},
    {"gamepad trigger l", {"LT", "LT", "L2", "L2", "L2", "ZL", nullptr, nullptr, "L"}},
    {"gamepad trigger r", {"RT", "RT", "R2", "R2", "R2", "ZR", nullptr, nullptr, "R"}},
    {"gamepad select", {"view", "back", "create", "share", "select", "minus", "capture", "home", nullptr}},
    {"gamepad start", {"menu", "start", "options", "options", "start", "plus", "minus", "plus", "start"}},
    {"gamepad dpad left", {"dpad left", "dpad left", "dpad left", "dpad left", "dpad left", "dpad left", nullptr, nullptr, "dpad left"}},
    {"gamepad dpad right", {"dpad right", "dpad right", "dpad right", "dpad right", "dpad right", "dpad right", nullptr, nullptr, "dpad right"}},
    {"gamepad dpad up", {"dpad up", "dpad up", "dpad up", "dpad up", "dpad up", "dpad up", nullptr, nullptr, "dpad up"}},
    {"gamepad dpad down", {"dpad down", "dpad down", "dpad down", "dpad down", "dpad down", "dpad down", nullptr, nullptr, "dpad down"}},
    {"gamepad thumbstick l left", {"thumbstick l left", "thumbstick l left", "thumbstick l left", "thumbstick l left", "thumbstick l left", "thumbstick l left", "thumbstick left", "thumbstick left", "thumbstick l left"}},
    {"gamepad thumbstick l right", {"thumbstick l right", "thumbstick l right", "thumbstick l right", "thumbstick l right", "thumbstick l right", "thumbstick l right", "thumbstick right", "thumbstick right", "thumbstick l right"}},
    {"gamepad thumbstick l up", {"thumbstick l up", "thumbstick l up", "thumbstick l up", "thumbstick l up", "thumbstick l up", "thumbstick l up", "thumbstick up", "thumbstick up", "thumbstick l up"}},
    {"gamepad thumbstick l down", {"thumbstick l down", "thumbstick l down", "thumbstick l down", "thumbstick l down", "thumbstick l down", "thumbstick l down", "thumbstick down", "thumbstick down", "thumbstick l down"}},
    {"gamepad thumbstick l click", {"thumbstick l click", "thumbstick l click", "L3", "L3", "L3", "thumbstick l click", "thumbstick click", "thumbstick click", "thumbstick l click"}},
    {"gamepad thumbstick r left", {"thumbstick r left", "thumbstick r left", "thumbstick r left", "thumbstick r left", "thumbstick r left", "thumbstick r left", nullptr, nullptr, "thumbstick r left"}},
    {"gamepad thumbstick r right", {"thumbstick r right", "thumbstick r right", "thumbstick r right", "thumbstick r right", "thumbstick r right", "thumbstick r right", nullptr, nullptr, "thumbstick r right"}},
    {"gamepad thumbstick r up", {"thumbstick r up", "thumbstick r up", "thumbstick r up", "thumbstick r up", "thumbstick r up", "thumbstick r up", nullptr, nullptr, "thumbstick r up"}},
    {"gamepad thumbstick r down", {"thumbstick r down", "thumbstick r down", "thumbstick r down", "thumbstick r down", "thumbstick r down", "thumbstick r down", nullptr, nullptr, "thumbstick r down"}},
    {"gamepad thumbstick r click", {"thumbstick r click", "thumbstick r click", "R3", "R3", "R3", "thumbstick r click", nullptr, nullptr, "thumbstick r click"}},
    {"gamepad guide", {nullptr, nullptr, nullptr, nullptr, nullptr, "home", nullptr, nullptr, "home"}},
    {"gamepad misc 1", {"share", nullptr, "mic", nullptr, nullptr, "capture", nullptr, nullptr, "capture"}},
    {"gamepad touchpad click", {nullptr, nullptr, "touchpad click", "touchpad click", nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"gamepad paddle 1", {"P1", nullptr, "RB", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"gamepad paddle 2", {"P2", nullptr, "LB", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"gamepad paddle 3", {"P3", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"gamepad paddle 4", {"P4", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
};

} // namespace

// input_icon_not_a_binding("Not a binding");
// input_icon_empty("Empty");
// input_icon_touch("Virtual button");
// input_icons_keyboard_and_mouse();
// input_icons_gamepad("xbox one").add("gamepad face south", "A").add("gamepad face east", "B")...;
// input_icons_gamepad("ps5").add("gamepad face south", "cross")...;
// ... the same for "switch", "switch joycon left", "switch joycon right",
// "xbox 360", "ps4", "psx" and "gamecube", one add per entry of the table above.
HVL_GLOBAL_SCRIPT(__input_config_icons)
{
    // The three single-icon calls take just the text to show; they chain no add, so their results
    // are dropped.
    HVL_CALL_SCRIPT(input_icon_not_a_binding, HVL_STR("Not a binding"));
    HVL_CALL_SCRIPT(input_icon_empty, HVL_STR("Empty"));
    HVL_CALL_SCRIPT(input_icon_touch, HVL_STR("Virtual button"));
    // Called for its effect alone: no add follows, so no keyboard or mouse label gets an icon
    // here.
    HVL_CALL_SCRIPT(input_icons_keyboard_and_mouse);
    // Walks positions in kTypes by way of kTypeOrder, so the categories are requested in that
    // order whatever the column order is. The second turn has type 2, which is "ps5", and "xbox
    // 360", type 1, waits until the sixth.
    for (const int32_t type : kTypeOrder) {
        // Not const, because each add below replaces it with what the call returned, as the
        // chained script form does. The next add is made on that result, so add has to keep
        // answering something that add can be called on.
        hvl::Value category = HVL_CALL_SCRIPT(input_icons_gamepad, hvl::String(kTypes[type]));
        // Goes through the whole table for each type, so labels are added in row order. A null
        // icon makes no call at all, which leaves the label without an entry rather than with an
        // empty one: "switch joycon left" gets 13 adds from the 31 rows, since it has no triggers,
        // d-pad or right stick.
        for (const Row& row : kRows)
            if (row.icon[type] != nullptr)
                category = HVL_CALL_MEMBER(category, add, hvl::String(row.label), hvl::String(row.icon[type]));
    }
    // Nothing is assigned to result; the work lies in the calls above.
    return result;
}

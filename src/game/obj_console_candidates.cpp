// obj_console: User Defined 2 and 3, the completion candidates for the
// second word and for a third word of a known command.
#include "game/obj_console.h"

namespace {

// The builtin variables offered after an object's own for set and view ("direction" twice, as listed).
const char* const kBuiltinVariables[] = {
    "speed",         "x",           "y",           "direction",    "sprite_index",  "sprite_width",
    "sprite_height", "sprite_xoffset", "sprite_yoffset", "image_alpha", "image_angle", "image_blend",
    "image_index",   "image_number", "image_speed", "image_xscale", "image_yscale",  "id",
    "solid",         "visible",     "persistent",  "depth",        "object_index",  "bbox_bottom",
    "bbox_left",     "bbox_right",  "bbox_top",    "direction",    "friction",      "gravity",
    "gravity_direction", "hspeed",  "vspeed",      "xstart",       "ystart",
};

// Matches the typed word w against the candidates c[0 .. n - 1]: every
// candidate is copied to predictions, the first prediction_count_max that
// begin with w get rows.
void Match(CInstance* self, CInstance* other, const RValue& c, int32_t n, const RValue& w)
{
    int32_t found = 0;
    const int32_t max = hvl::Int(hvl::Get(self, HVL_VAR("prediction_count_max")));
    const hvl::Value length = HVL_CALL(string_length, w);
    for (int32_t i = 0; i < n; ++i) {
        const hvl::Value candidate = hvl::Index(c, i);
        hvl::SetElement(self, HVL_VAR("predictions"), i, candidate);
        hvl::SetElement(self, HVL_VAR("predictions_visible"), i, false);
        if (found < max && hvl::Eq(w, HVL_CALL(string_copy, HVL_CALL(string, candidate), 0, length))) {
            hvl::SetElement(self, HVL_VAR("second_level_commands"), found, candidate);
            hvl::SetElement(self, HVL_VAR("predictions_visible"), i, true);
            hvl::SetElement(self, HVL_VAR("command_to_prediction"), found, i);
            ++found;
        }
    }
    // A longer earlier list's candidates stay, but without rows: the keys
    // must not pick a candidate the current list does not show.
    for (int32_t i = n; i < hvl::Length(self, HVL_VAR("predictions_visible")); ++i)
        hvl::SetElement(self, HVL_VAR("predictions_visible"), i, false);
    hvl::Set(self, HVL_VAR("predict_count"), found);
}

} // namespace

// User Defined 2: the second word. For set, view and destroy the object rows
// list the objects that have instances now, each once.
HVL_EVENT(obj_console, Other, ev_user2)
{
    const int32_t command = hvl::Int(hvl::Get(self, HVL_VAR("command_to_run")));
    if (command == 1 || command == 3 || command == 2) {
        const hvl::Value names = HVL_CALL(ds_map_create);
        int32_t k = 0;
        const int32_t rows = hvl::Int(HVL_CALL(array_length_2d, hvl::Get(self, HVL_VAR("second_level")), 1));
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t row = 1; row <= 3; ++row) hvl::SetElement(self, HVL_VAR("second_level"), row, i, HVL_STR(""));
        HVL_WITH(hvl::Value(hvl::all)) {
            const hvl::Value object = hvl::Get(self, HVL_VAR("object_index"));
            if (hvl::Truthy(HVL_CALL(ds_map_exists, names, object))) continue;
            const hvl::Value name = HVL_CALL(object_get_name, object);
            for (int32_t row = 1; row <= 3; ++row) hvl::SetElement(other, HVL_VAR("second_level"), row, k, name);
            ++k;
            HVL_CALL(ds_map_add, names, object, true);
        }
        HVL_CALL(ds_map_destroy, names);
    }
    const hvl::Value row = hvl::GetElement(self, HVL_VAR("second_level"), command);
    Match(self, other, row, hvl::Length(row), hvl::GetElement(self, HVL_VAR("text_part"), 1));
    return result;
}

// User Defined 3: a third word, from a list that depends on the command (and
// for game on its sub-command).
HVL_EVENT(obj_console, Other, ev_user3)
{
    const int32_t command = hvl::Int(hvl::Get(self, HVL_VAR("command_to_run")));
    const hvl::Value second = hvl::GetElement(self, HVL_VAR("text_part"), 1);
    hvl::Value list = hvl::NewArray(HVL_STR(""));
    if (command == 0) {
        // [mouse_x, mouse_y, room_width / 2, room_height / 2, 500, 0]
        list = hvl::NewArray(hvl::Get(self, HVL_VAR("mouse_x")), hvl::Get(self, HVL_VAR("mouse_y")),
                             hvl::Div(hvl::Get(self, HVL_VAR("room_width")), 2),
                             hvl::Div(hvl::Get(self, HVL_VAR("room_height")), 2), 500, 0);
    } else if (command == 1 || command == 3) {
        const hvl::Value o = HVL_CALL(asset_get_index, second);
        if (hvl::Truthy(HVL_CALL(object_exists, o)) && hvl::Truthy(HVL_CALL(instance_exists, o))) {
            list = HVL_CALL(variable_instance_get_names, hvl::GetOnId(hvl::Int(o), HVL_VAR("id")));
            int32_t at = hvl::Length(list);
            for (const char* name : kBuiltinVariables) hvl::SetIndex(list, at++, hvl::String(name));
        }
    } else if (command == 5) {
        const auto is = [&](const char* word) { return hvl::Eq(second, hvl::String(word)); };
        if (is("speed_set")) {
            list = hvl::NewArray(1, 5, 15, 30, 60, 120);
        } else if (is("room_goto")) {
            list = hvl::NewArray();
            for (int32_t i = 0; hvl::Truthy(HVL_CALL(room_exists, i)); ++i) hvl::SetIndex(list, i, HVL_CALL(room_get_name, i));
        } else if (is("debug_event")) {
            const hvl::Value time =
                hvl::Add(hvl::Add(hvl::Add(hvl::Add(HVL_CALL(string, hvl::Get(self, HVL_VAR("current_hour"))),
                                                    HVL_STR(":")),
                                           HVL_CALL(string, hvl::Get(self, HVL_VAR("current_minute")))),
                                  HVL_STR(":")),
                         HVL_CALL(string, hvl::Get(self, HVL_VAR("current_second"))));
            list = hvl::NewArray(HVL_STR("debug1"), HVL_STR("debug2"), HVL_STR("debug3"), time, HVL_STR("here"));
        } else if (is("debug_overlay") || is("texture_debug")) {
            list = hvl::NewArray(HVL_STR("true"), HVL_STR("false"));
        }
    }
    hvl::Set(self, HVL_VAR("third_level"), list);
    Match(self, other, list, hvl::Length(list), hvl::GetElement(self, HVL_VAR("text_part"), 2));
    return result;
}

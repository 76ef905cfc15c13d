// obj_console: User Defined 0, the command interpreter with the `game` and
// `console` groups. A command that ran is recorded in the history and in
// "console.txt"; a refused one posts why and leaves the line in the input.
#include "game/obj_console.h"

namespace {

// The macro takes self and other from wherever it is used, so it suits code where self is the
// console. Inside an HVL_WITH block self is the instance, so the posts made there name the console
// themselves. It carries no semicolon of its own, which lets it stand between an unbraced if and
// its else.
#define POST(text) console::Post(self, other, HVL_STR(text))

// The console's update page: none is set for this project.
constexpr const char* kUpdatePage = "";

// text_part[k] of the console (self).
hvl::Value Word(CInstance* self, int32_t k) { return hvl::GetElement(self, HVL_VAR("text_part"), k); }

// The history emptied: [""], [0], 0.
void EmptyHistory(CInstance* self)
{
    // One blank entry stays while the count is 0, the shape that Create builds, so index 0 can
    // still be read. The count, and not the array length, tells how many lines there are.
    hvl::Set(self, HVL_VAR("history_text"), hvl::NewArray(HVL_STR("")));
    hvl::Set(self, HVL_VAR("history_text_type"), hvl::NewArray(0));
    hvl::Set(self, HVL_VAR("history_text_count"), 0);
}

// create [obj] [x] [y]
bool CommandCreate(CInstance* self, CInstance* other, int32_t n)
{
    // Each coordinate starts at half the room, and a typed word replaces only its own. In a room
    // of 640 by 480, "create obj_a 50" gives x 50 and y 240.
    hvl::Value x = hvl::Div(hvl::Get(self, HVL_VAR("room_width")), 2),
               y = hvl::Div(hvl::Get(self, HVL_VAR("room_height")), 2);
    // n counts the command word as well, so 1 means that nothing followed it. The other commands
    // use n in the same way.
    if (n == 1) {
        POST("We need to know what object we are maing");
        return false;
    }
    // asset_get_index answers -1 for an unknown name, and object_exists refuses that. The check
    // has to come before instance_create_depth, which needs an existing object.
    const hvl::Value object = HVL_CALL(asset_get_index, Word(self, 1));
    if (hvl::Not(HVL_CALL(object_exists, object))) {
        console::Post(self, other, hvl::Add(hvl::Add(HVL_STR("Object "), HVL_CALL(string, Word(self, 1))), HVL_STR(" doesnt exist")));
        return false;
    }
    // A coordinate word must convert with real; an empty word or a single space keeps the room's centre.
    for (int32_t k = 2; k <= 3 && k < n; ++k) {
        const hvl::Value w = Word(self, k);
        if (hvl::Eq(w, HVL_STR("")) || hvl::Eq(w, HVL_STR(" "))) continue;
        // Word 2 goes to x and word 3 to y. A refusal returns before the create call, so a bad y
        // leaves no instance behind.
        if (!console::ConvertsToReal(self, other, w, k == 2 ? &x : &y)) {
            POST("Please provide numbers for the position");
            return false;
        }
    }
    // In GameMaker a lower depth is drawn later, so the new instance appears above those with a
    // higher depth.
    HVL_CALL(instance_create_depth, x, y, -10000, object);
    return true;
}

// set [obj] [var to update] [new value] (also edit)
bool CommandSet(CInstance* self, CInstance* other, int32_t n)
{
    // These three conditions exclude one another, so at most one message is posted, and the single
    // return below serves them all.
    if (n == 1) POST("We need to know what object to edit");
    if (n == 2) POST("Please provide a variable to edit");
    // A line ending in a separator gives an empty value word: no value either.
    if (n == 3 || (n >= 4 && hvl::Eq(Word(self, 3), HVL_STR("")))) POST("We need to know what to change it to");
    // The test on n comes first, so word 3 is read only when the line has a fourth word.
    if (n <= 3 || hvl::Eq(Word(self, 3), HVL_STR(""))) return false;
    const hvl::Value object = HVL_CALL(asset_get_index, Word(self, 1));
    if (hvl::Not(HVL_CALL(object_exists, object))) {
        POST("Unknown object");
        return false;
    }
    // Without this check the HVL_WITH block would run for no instance, and the command would still
    // return true and be recorded as run.
    if (hvl::Not(HVL_CALL(instance_exists, object))) {
        POST("Instance doesnt exist");
        return false;
    }
    HVL_WITH(object) {
        // Here self is the instance and other the console.
        const hvl::Value name = HVL_CALL(string, Word(other, 2));
        // The value is built anew for each instance because the array test below depends on what
        // that instance holds now. A variable the instance lacks reads as undefined, so it counts
        // as no array and the set call creates it.
        const hvl::Value current = HVL_CALL(variable_instance_get, hvl::Get(self, HVL_VAR("id")), name);
        const hvl::Value w = Word(other, 3);
        hvl::Value value;
        // A decimal arrives as two words (the point is a separator): with five
        // words the fifth is its fraction ("25 " gives "25." and so 25). A
        // fifth word that `real` would refuse makes the value text, where the
        // script's conversion would raise and end the game.
        bool numeric = console::IsDigits(self, other, w);
        if (numeric && n == 5) {
            // "set obj_a hp 2.5" arrives as five words with w "2" and word 4 "5". They are joined
            // again to "2.5" and converted, so value becomes 2.5.
            numeric = console::ConvertsToReal(self, other, hvl::Add(hvl::Add(w, HVL_STR(".")), Word(other, 4)), &value);
        } else if (numeric) {
            value = HVL_CALL(real, w);
        }
        if (!numeric) {
            // The rest of the line after the separator that ended the variable name.
            const int32_t p = hvl::Int(hvl::GetElement(other, HVL_VAR("stage_text_running_length"), 2));
            // The text is cut from the raw line because the split words have lost their
            // separators. In "set obj_a name hello world" the name ends at character 14, so p is
            // 14 and character 15 is the separator. The copy starts at 16 and takes 26 - 14 - 1 =
            // 11 characters, "hello world".
            const hvl::Value text = hvl::Get(other, HVL_VAR("text"));
            value = HVL_CALL(string, HVL_CALL(string_copy, text, p + 2, hvl::Int(HVL_CALL(string_length, text)) - p - 1));
        }
        // An array variable stays an array of the same length, with every element set to the
        // value: length 4 and value 0 give four zeros. A bare number in its place would break code
        // that indexes the variable.
        if (hvl::Truthy(HVL_CALL(is_array, current)))
            value = HVL_CALL(array_create, HVL_CALL(array_length_1d, current), value);
        HVL_CALL(variable_instance_set, hvl::Get(self, HVL_VAR("id")), name, value);
    }
    return true;
}

// destroy [obj]
bool CommandDestroy(CInstance* self, CInstance* other, int32_t n)
{
    if (n == 1) {
        POST("We need to know what object to destroy");
        return false;
    }
    const hvl::Value object = HVL_CALL(asset_get_index, Word(self, 1));
    if (hvl::Not(HVL_CALL(object_exists, object))) {
        POST("Unknown object");
        return false;
    }
    // Tested here so that destroying nothing is refused and not recorded as a command that ran.
    if (hvl::Not(HVL_CALL(instance_exists, object))) {
        POST("Instance count was zero");
        return false;
    }
    // The argument is an object and not an instance id, so all its instances go, those of child
    // objects included.
    HVL_CALL(instance_destroy, object);
    return true;
}

// view [obj] [var]: a watch slot per instance.
bool CommandView(CInstance* self, CInstance* other, int32_t n)
{
    if (n == 1) {
        POST("We need to know what object for the variable");
        return false;
    }
    // "view obj_a " ends in a separator and so has an empty third word, which is refused like a
    // missing one. The test on n comes first so that word 2 is read only when it exists.
    if (n == 2 || hvl::Eq(Word(self, 2), HVL_STR(""))) {
        POST("Please provide a variable to watch");
        return false;
    }
    const hvl::Value object = HVL_CALL(asset_get_index, Word(self, 1));
    if (hvl::Not(HVL_CALL(object_exists, object))) {
        POST("Unknown object");
        return false;
    }
    if (hvl::Not(HVL_CALL(instance_exists, object))) {
        POST("Instance doesnt exist");
        return false;
    }
    HVL_WITH(object) {
        // In this block self is the watched instance. The name con keeps the console's own fields
        // apart from the instance's.
        CInstance* const con = other;
        const hvl::Value var = Word(con, 2);
        const hvl::Value value = HVL_CALL(variable_instance_get, hvl::Get(self, HVL_VAR("id")), HVL_CALL(string, var));
        const hvl::Value title = hvl::Add(hvl::Add(Word(con, 1), HVL_STR(".")), var);
        console::Post(con, self, hvl::Add(hvl::Add(title, HVL_STR(" = ")), HVL_CALL(string, value)));
        // The active count doubles as the index of the next free slot. With one watch active, an
        // object with two instances fills slots 1 and 2 and leaves the count at 3.
        const int32_t i = hvl::Int(hvl::Get(con, HVL_VAR("view_active_count")));
        hvl::SetElement(con, HVL_VAR("view_text"), i, var);
        // The instance's id is kept, not the object, so each slot belongs to one instance.
        hvl::SetElement(con, HVL_VAR("view_obj"), i, hvl::Get(self, HVL_VAR("id")));
        hvl::SetElement(con, HVL_VAR("view_recalculate"), i, true);
        hvl::SetElement(con, HVL_VAR("view_title"), i, title);
        hvl::SetElement(con, HVL_VAR("view_next_insert"), i, 0);
        hvl::SetElement(con, HVL_VAR("view_intro_highlight_frame"), i, hvl::Get(con, HVL_VAR("view_intro_highlight_frames")));
        if (hvl::Truthy(HVL_CALL(is_real, value))) {
            hvl::SetElement(con, HVL_VAR("view_type"), i, 0);
            // Both bounds start at the value read now. A first value of 100 gives the range 100 to
            // 100, not one stretched down to 0.
            hvl::SetElement(con, HVL_VAR("view_min"), i, value);
            hvl::SetElement(con, HVL_VAR("view_max"), i, value);
        } else {
            // Strings and every other kind show as text.
            hvl::SetElement(con, HVL_VAR("view_type"), i, 1);
        }
        // Raised inside the loop so that the next instance gets a slot of its own, and last so
        // that the count covers only filled slots.
        hvl::Set(con, HVL_VAR("view_active_count"), i + 1);
    }
    return true;
}

// script [scr name] [optional arguments]: at most 16 words are passed, as strings.
bool CommandScript(CInstance* self, CInstance* other, int32_t n)
{
    if (n == 1 || hvl::Eq(Word(self, 1), HVL_STR(""))) {
        POST("We need to know what script to run");
        return false;
    }
    const hvl::Value script = HVL_CALL(asset_get_index, Word(self, 1));
    if (hvl::Not(HVL_CALL(script_exists, script))) {
        POST("This script doesnt exist");
        return false;
    }
    // Seventeen places hold the script and sixteen words. The bound k <= 17 keeps to this, since
    // word 17 lands in args[16], the last place, and later words are dropped.
    hvl::Value args[17];
    RValue* argv[17];
    args[0] = script;
    int32_t argc = 1;
    for (int32_t k = 2; k < n && k <= 17; ++k) args[argc++] = Word(self, k);
    // The call takes pointers, so args must stay in place until it returns. For "script scr_add 2
    // 3", argv points at the script, "2" and "3", and argc is 3.
    for (int32_t k = 0; k < argc; ++k) argv[k] = &args[k];
    const hvl::Value r = hvl::CallBuiltinV(self, other, HVL_FUNC("script_execute"), argc, argv);
    // A script without a return value gives undefined, and then nothing is posted.
    if (!hvl::IsUndefined(r)) console::Post(self, other, r);
    return true;
}

// The help lines.
bool CommandHelp(CInstance* self, CInstance* other)
{
    // Each post becomes the newest history line at index 0, so the heading, posted first, ends up
    // below the others in age order.
    POST("TYPE IN COMMANDS TO RUN THEM:");
    POST("create [obj]");
    POST("set [obj] [var to update] [new value]");
    POST("destroy [obj]");
    POST("view [obj] [var]");
    POST("script [scr name] [optional arguments]");
    POST("game room_goto [room]");
    return true;
}

// The number of ids 0 .. 999 that test(id) answers true for.
template <class Test>
int32_t CountIds(Test test)
{
    int32_t count = 0;
    // The test's answer is added as 0 or 1. Ids from 1000 up are not probed, so the result covers
    // this range alone.
    for (int32_t id = 0; id < 1000; ++id) count += test(id);
    return count;
}

// game resource_count: one line of counts.
void ResourceCount(CInstance* self, CInstance* other)
{
    // The inner lambda holds fn by reference, which is sound because CountIds has finished before
    // exists returns.
    const auto exists = [&](const FunctionSlot& fn) {
        return CountIds([&](int32_t id) { return hvl::Truthy(hvl::CallBuiltin(self, other, fn, id)); });
    };
    const auto ds = [&](int32_t kind) {
        return CountIds([&](int32_t id) { return hvl::Truthy(HVL_CALL(ds_exists, id, kind)); });
    };
    int32_t particles = 0, systems = 0, emitters = 0;
    for (int32_t s = 0; s < 1000; ++s) {
        // Emitters belong to a system, so they are probed only for systems that exist. Probing
        // every pair would take 1000 * 1000 calls.
        if (hvl::Not(HVL_CALL(part_system_exists, s))) continue;
        ++systems;
        particles += hvl::Int(HVL_CALL(part_particles_count, s));
        emitters += CountIds([&](int32_t e) { return hvl::Truthy(HVL_CALL(part_emitter_exists, s, e)); });
    }
    const auto part = [&](const char* label, int32_t count) {
        return hvl::Add(HVL_CALL(string, hvl::String(label)), HVL_CALL(string, count));
    };
    hvl::Value line = part("Instances: ", hvl::Int(HVL_CALL(instance_number, hvl::all)));
    line = hvl::Add(line, part(" Surfaces: ", exists(HVL_FUNC("surface_exists"))));
    line = hvl::Add(line, HVL_STR(" DS: "));
    // The number is the type argument of ds_exists. It must match its label, and the labels do not
    // follow numeric order.
    line = hvl::Add(line, part(" list: ", ds(2)));
    line = hvl::Add(line, part(" map: ", ds(1)));
    line = hvl::Add(line, part(" grid: ", ds(5)));
    line = hvl::Add(line, part(" stack: ", ds(3)));
    line = hvl::Add(line, part(" queue: ", ds(4)));
    line = hvl::Add(line, part(" priority: ", ds(6)));
    line = hvl::Add(line, part(" Paths: ", exists(HVL_FUNC("path_exists"))));
    line = hvl::Add(line, part(" PARTICLES: total:", particles));
    line = hvl::Add(line, part(" systems:", systems));
    line = hvl::Add(line, part(" emitter:", emitters));
    line = hvl::Add(line, part(" Audio Emitter: ", exists(HVL_FUNC("audio_emitter_exists"))));
    line = hvl::Add(line, part(" buffer: ", exists(HVL_FUNC("buffer_exists"))));
    console::Post(self, other, line);
}

// game instance_count: name=count of every object with instances, seven to a line.
void InstanceCount(CInstance* self, CInstance* other)
{
    hvl::Value line = HVL_STR("");
    // The map serves as a set of the objects already listed. The loop below visits instances, so
    // an object with thirty of them comes up thirty times and only the first visit adds to the
    // line.
    const hvl::Value seen = HVL_CALL(ds_map_create);
    int32_t k = 0;
    HVL_WITH(hvl::Value(hvl::all)) {
        const hvl::Value object = hvl::Get(self, HVL_VAR("object_index"));
        if (hvl::Truthy(HVL_CALL(ds_map_exists, seen, object))) continue;
        line = hvl::Add(line, hvl::Add(hvl::Add(hvl::Add(HVL_CALL(string, HVL_CALL(object_get_name, object)), HVL_STR("=")),
                                                HVL_CALL(string, HVL_CALL(instance_number, object))),
                                       HVL_STR(" ")));
        HVL_CALL(ds_map_add, seen, object, true);
        // Nine different objects give one line of seven, posted here, and one of two, posted after
        // the loop. The console is other at this point, hence the swapped arguments.
        if (++k == 7) {
            k = 0;
            console::Post(other, self, line);
            line = HVL_STR("");
        }
    }
    // GameMaker does not collect data structures by itself, so the map has to be destroyed here or
    // each call would leave one behind.
    HVL_CALL(ds_map_destroy, seen);
    console::Post(self, other, line);
}

// The switch word of debug_overlay and texture_debug: off only for "0" and "false".
bool SwitchOn(CInstance* self, int32_t n)
{
    // n is tested first, so a line without the switch word reads nothing further and means on.
    return !(n >= 3 && (hvl::Eq(Word(self, 2), HVL_STR("0")) || hvl::Eq(Word(self, 2), HVL_STR("false"))));
}

// The `game` group; false when nothing ran.
bool CommandGame(CInstance* self, CInstance* other, int32_t n)
{
    if (n == 1) {
        POST("Game must have sub commands");
        return false;
    }
    const hvl::Value sub = Word(self, 1);
    const auto is = [&](const char* word) { return hvl::Eq(sub, hvl::String(word)); };
    if (is("restart")) {
        HVL_CALL(game_restart);
    } else if (is("fullscreen_toggle")) {
        HVL_CALL(window_set_fullscreen, hvl::Not(HVL_CALL(window_get_fullscreen)));
    } else if (is("resource_count")) {
        ResourceCount(self, other);
    } else if (is("instance_count")) {
        InstanceCount(self, other);
    } else if (is("room_restart")) {
        HVL_CALL(room_restart);
    } else if (is("room_goto")) {
        if (n < 3) {
            POST("Please provide a room to go to ");
            return false;
        }
        // The room is checked before the jump so that a mistyped name ends in a message and the
        // current room goes on.
        const hvl::Value room = HVL_CALL(asset_get_index, Word(self, 2));
        if (hvl::Not(HVL_CALL(room_exists, room))) {
            console::Post(self, other, hvl::Add(hvl::Add(HVL_STR("Room "), HVL_CALL(string, Word(self, 2))), HVL_STR(" doesnt exist")));
            return false;
        }
        // GameMaker changes the room after the running event has ended, so Record still gets to
        // store this command.
        HVL_CALL(room_goto, room);
    } else if (is("debug_overlay")) {
        HVL_CALL(show_debug_overlay, SwitchOn(self, n));
    } else if (is("texture_debug")) {
        HVL_CALL(texture_debug_messages, SwitchOn(self, n));
    } else if (is("speed_set")) {
        if (n < 3) {
            POST("Please provide a speed");
            return false;
        }
        hvl::Value speed;
        if (!console::ConvertsToReal(self, other, Word(self, 2), &speed)) {
            POST("Please provide a number for the speed");
            return false;
        }
        HVL_CALL(game_set_speed, speed, 0);
    } else if (is("debug_event")) {
        HVL_CALL(debug_event, n >= 3 ? Word(self, 2) : hvl::Value(HVL_STR("Console Debug Event")));
    } else {
        return false;
    }
    return true;
}

// The `console` group; false when nothing ran.
bool CommandConsole(CInstance* self, CInstance* other, int32_t n)
{
    if (n == 1) {
        POST("Console must have sub commands");
        return false;
    }
    const hvl::Value sub = Word(self, 1);
    const auto is = [&](const char* word) { return hvl::Eq(sub, hvl::String(word)); };
    if (is("clear_screen")) {
        EmptyHistory(self);
    } else if (is("delete_history")) {
        if (hvl::Truthy(HVL_CALL(file_exists, hvl::Get(self, HVL_VAR("history_file_path")))))
            HVL_CALL(file_delete, hvl::Get(self, HVL_VAR("history_file_path")));
        // The history in memory has to go together with the file. This command returns true, so
        // Record rewrites the file from memory, and lines left there would come back. Afterwards
        // the command itself is the only entry.
        EmptyHistory(self);
    } else if (is("version")) {
        console::Post(self, other,
                      hvl::Add(HVL_STR("Console version: "),
                               HVL_CALL(string, hvl::Get(self, HVL_VAR("console_version")))));
    } else if (is("check_for_updates")) {
        if (*kUpdatePage == '\0') POST("No update page is set");
        else
            HVL_CALL(url_open, hvl::Add(hvl::String(kUpdatePage),
                                        HVL_CALL(string, hvl::Get(self, HVL_VAR("console_version")))));
    } else if (is("about")) {
        POST("Developer console 0.2.1 for Zindle, part of the Holvane project");
    } else {
        return false;
    }
    return true;
}

// The typed line recorded (kind 1), the typed lines written newest first, the input emptied.
void Record(CInstance* self, CInstance* other)
{
    // The shift has to come first because it frees index 0; otherwise the previous newest line
    // would be overwritten. Anything the command posted is already in the history, so the command
    // counts as newer than its own output.
    console::ShiftHistory(self);
    hvl::SetElement(self, HVL_VAR("history_text"), 0, hvl::Get(self, HVL_VAR("text")));
    hvl::SetElement(self, HVL_VAR("history_text_type"), 0, 1);
    hvl::Inc(self, HVL_VAR("history_text_count"));
    // Opening for writing empties the file, so the whole list is written again each time. The
    // count was raised just before, which brings the new line into the loop.
    const hvl::Value f = HVL_CALL(file_text_open_write, hvl::Get(self, HVL_VAR("history_file_path")));
    // A negative handle means that the file could not be opened. The history in memory and the
    // emptied input do not depend on it.
    if (hvl::Ge(f, 0)) {
        for (int32_t v = 0; v < hvl::Int(hvl::Get(self, HVL_VAR("history_text_count"))); ++v) {
            // Only typed lines are saved. A history of kinds 1, 2, 1 gives a file of two lines.
            if (hvl::Ne(hvl::GetElement(self, HVL_VAR("history_text_type"), v), 1)) continue;
            HVL_CALL(file_text_write_string, f, hvl::GetElement(self, HVL_VAR("history_text"), v));
            HVL_CALL(file_text_writeln, f);
        }
        HVL_CALL(file_text_close, f);
    }
    // The fields from here on return to the values that Create gave them, so a recorded command
    // leaves the input as it was at the start.
    hvl::Set(self, HVL_VAR("text"), HVL_STR(""));
    hvl::Set(self, HVL_VAR("cursor_at"), 0);
    hvl::Set(self, HVL_VAR("cursor_at_stage"), -1);
    hvl::Set(self, HVL_VAR("text_changed"), true);
    hvl::Set(self, HVL_VAR("predictions"), hvl::NewArray(HVL_STR("")));
    hvl::Set(self, HVL_VAR("predictions_visible"), hvl::NewArray(0));
    hvl::Set(self, HVL_VAR("predictions_focused"), hvl::NewArray(0));
    hvl::Set(self, HVL_VAR("command_to_prediction"), hvl::NewArray(0));
    hvl::Set(self, HVL_VAR("second_level_commands"), hvl::NewArray(0));
}

} // namespace

// Runs the line already split into text_part: word 0 picks the command, whose function checks its
// own words and answers whether it ran. An empty line matches no command and gets the warning.
HVL_EVENT(obj_console, Other, ev_user0)
{
    const int32_t n = hvl::Int(HVL_CALL(array_length_1d, hvl::Get(self, HVL_VAR("text_part"))));
    const hvl::Value first = Word(self, 0);
    const auto is = [&](const char* word) { return hvl::Eq(first, hvl::String(word)); };
    bool ran = false;
    // The indexes follow the order of the commands list built in Create, so reordering that list
    // without this chain would run the wrong command. "edit" and the help words are compared as
    // plain text because they are not in the list.
    if (hvl::Eq(first, hvl::GetElement(self, HVL_VAR("commands"), 0))) ran = CommandCreate(self, other, n);
    else if (hvl::Eq(first, hvl::GetElement(self, HVL_VAR("commands"), 1)) || is("edit")) ran = CommandSet(self, other, n);
    else if (hvl::Eq(first, hvl::GetElement(self, HVL_VAR("commands"), 2))) ran = CommandDestroy(self, other, n);
    else if (hvl::Eq(first, hvl::GetElement(self, HVL_VAR("commands"), 3))) ran = CommandView(self, other, n);
    else if (hvl::Eq(first, hvl::GetElement(self, HVL_VAR("commands"), 4))) ran = CommandScript(self, other, n);
    else if (hvl::Eq(first, hvl::GetElement(self, HVL_VAR("commands"), 5))) ran = CommandGame(self, other, n);
    else if (hvl::Eq(first, hvl::GetElement(self, HVL_VAR("commands"), 6))) ran = CommandConsole(self, other, n);
    else if (is("h") || is("help") || is("/h") || is("/help")) ran = CommandHelp(self, other);
    else POST("WARNING: The Console was asked to do something it doesnt know how to do");
    // A refused command skips Record, so the typed text stays in place and can be corrected.
    if (ran) Record(self, other);
    return result;
}

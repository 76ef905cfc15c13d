// The layer builtins: layer references by name and id, creation with the
// generated name and the depth order, depth moves, visibility, scrolling,
// scripts, the target room, the draw-depth override, the count and missing
// layer reports, and the registered argument counts.
#include "layer_builtin_fixture.h"

#include "world/instance.h"

using namespace layertest;

namespace
{

// Reads the depths from head to tail, so a test can compare the link order as well as the values.
std::vector<int32_t> LayerBuiltinDepths(const CRoom* room)
{
    std::vector<int32_t> d;
    for (const CLayer* l = room->layers.head; l; l = l->next) d.push_back(l->depth);
    return d;
}

// The layer ids of an array result.
std::vector<int32_t> RefIds(const Outcome& o)
{
    // A result that is not an array gives an empty list. Items may be references or plain numbers;
    // both are reduced to their number, so the -1 for a depth without layers can be compared like
    // an id.
    std::vector<int32_t> ids;
    if (o.Kind() != RV_ARRAY) return ids;
    for (int32_t i = 0; i < o.value.arr->Length(); ++i) {
        const RValue* v = o.value.arr->ItemAt(i);
        ids.push_back(RValue_Kind(v) == RV_REF ? RValue_RefIndex(v) : static_cast<int32_t>(RValue_AsReal(v)));
    }
    return ids;
}

} // namespace

// One builtin, layer_get_depth, is asked with every form a layer argument can take. It suits the
// purpose because the three fixture layers have different depths, so the answer shows which layer
// was found.
TEST_F(LayerBuiltinTest, LayerArgumentsResolveByNameIdOrReference)
{
    const Ref middleRef{REFKIND_LAYER, middle->id};
    struct Row {
        const char* what;
        Arg layer;
        // The value -1 doubles as the mark for a miss, which works because none of the fixture's
        // layers has that depth.
        double depth; // layer_get_depth
    } rows[] = {
        {"name ignoring case", std::string("mIDDLE"), 100},
        {"reference", middleRef, 100},
        {"plain id", double(middle->id), 100},
        {"unknown name", std::string("nowhere"), -1},
        {"unknown id", 9999.0, -1},
    };
    for (const Row& row : rows) {
        Outcome o = Call("layer_get_depth", {row.layer});
        EXPECT_EQ(o.Number(), row.depth) << row.what;
        // Console output has to appear exactly when the layer is missing: a found layer stays
        // silent and a miss is reported.
        EXPECT_EQ(o.console.empty(), row.depth != -1) << row.what;
    }
    EXPECT_EQ(Call("layer_get_depth", {std::string("x")}).console,
              "layer_get_depth() - layer not found in current room\n");
    // A reference of another kind is a type error.
    EXPECT_NE(Call("layer_get_depth", {Ref{REFKIND_TILEMAP, middle->id}}).error, "");

    EXPECT_EQ(Call("layer_get_id", {std::string("top")}).RefIndex(), top->id);
    Outcome none = Call("layer_get_id", {std::string("absent")});
    // RefIndex would give INT32_MIN for anything but a reference, so -1 shows that the miss is
    // still answered with a reference. Unlike layer_get_depth, this builtin writes nothing to the
    // console.
    EXPECT_EQ(none.RefIndex(), -1);
    EXPECT_EQ(none.console, "");
    EXPECT_EQ(Call("layer_get_id", {}).error, "layer_get_id() - takes a single argument");
}

// No single rule covers a missing layer: some builtins answer 0 and others -1, and some write to
// the console while others stay silent. The table fixes both for each name, and scripts may depend
// on either.
TEST_F(LayerBuiltinTest, MissingLayersAnswerThePresets)
{
    struct Row {
        const char* name;
        std::vector<Arg> args;
        double result;
        // The text is compared whole, including the line break at its end. An empty string means
        // the builtin must print nothing.
        const char* console;
    } rows[] = {
        {"layer_exists", {9999.0}, 0, ""},
        {"layer_get_visible", {9999.0}, 0, "layer_get_visible() - could not find specified layer in current room\n"},
        {"layer_set_visible", {9999.0, 1.0}, -1, "layer_set_visible() - could not find specified layer in current room\n"},
        {"layer_get_x", {9999.0}, 0, ""},
        {"layer_get_vspeed", {9999.0}, 0, ""},
        {"layer_x", {9999.0, 5.0}, -1, ""},
        {"layer_get_shader", {9999.0}, -1, ""},
        {"layer_get_depth", {9999.0}, -1, "layer_get_depth() - layer not found in current room\n"},
        {"layer_destroy", {9999.0}, -1, "layer_destroy() - layer not found in current room\n"},
        {"layer_get_name", {9999.0}, -1, ""},
        {"layer_depth", {9999.0, 5.0}, -1, "layer_depth() - can't find specified layer\n"},
        {"layer_get_script_begin", {9999.0}, -1, ""},
    };
    for (const Row& row : rows) {
        Outcome o = Call(row.name, row.args);
        EXPECT_EQ(o.Number(), row.result) << row.name;
        EXPECT_EQ(o.console, row.console) << row.name;
        // A missing layer is not an error for these builtins, so the script that called them
        // carries on.
        EXPECT_EQ(o.error, "") << row.name;
    }
    // A bad value argument raises nothing when the layer is missing.
    EXPECT_EQ(Call("layer_x", {9999.0, Ref{REFKIND_TILEMAP, 1}}).error, "");
}

// The wording differs from builtin to builtin, so a shared message would break several of these
// rows.
TEST_F(LayerBuiltinTest, WrongCountsReportTheirTexts)
{
    struct Row {
        const char* name;
        std::vector<Arg> args;
        const char* error;
    } rows[] = {
        {"layer_get_x", {}, "layer_get_x() - wrong number of arguments"},
        {"layer_x", {1.0}, "layer_x() - wrong number of arguments"},
        {"layer_create", {}, "layer_create() - must have at least 1 argument"},
        {"layer_get_all", {1.0}, "layer_get_all() - doesn't take any arguments"},
        {"layer_get_name", {}, "layer_get_name() - takes a layer name or ID"},
        {"layer_depth", {1.0}, "layer_depth() - wrong number of parameters"},
        {"layer_force_draw_depth", {1.0}, "layer_force_draw_depth() - takes two parameters"},
        {"layer_get_id_at_depth", {}, "layer_get_id_at_depth() - takes a single argument"},
    };
    for (const Row& row : rows) EXPECT_EQ(Call(row.name, row.args).error, row.error) << row.name;
}

// Checks the whole result of a creation: the id, the generated name, the place in the depth order,
// and the kind that follows from the name.
TEST_F(LayerBuiltinTest, CreatedLayersTakeNewIdsGeneratedNamesAndTheirDepthPlace)
{
    // Ids already used by loaded layers must not be handed out again, so the next new id has to
    // lie above this number.
    Layers_SetHighestLoadedId(1000);
    Outcome a = Call("layer_create", {100.0});
    ASSERT_EQ(a.Kind(), RV_REF);
    EXPECT_EQ(RValue_RefTag(&a.value), REFKIND_LAYER);
    const int32_t id = a.RefIndex();
    EXPECT_GT(id, 1000);
    CLayer* made = CLayerManager::GetLayerFromID(room, id);
    ASSERT_NE(made, nullptr);
    char expected[32];
    // The default name carries the id in lower-case hexadecimal without padding; an id of 1001
    // would give "_layer_3e9".
    std::snprintf(expected, sizeof expected, "_layer_%x", static_cast<unsigned>(id));
    EXPECT_STREQ(made->name, expected);
    EXPECT_FALSE(made->dynamic);
    // After the existing depth-100 layer, before depth 200.
    EXPECT_EQ(made->previous, middle);
    EXPECT_EQ(made->next, top);
    // The second creation takes the next id although its depth of 5 puts it elsewhere in the list:
    // ids follow the order of creation, not the depth.
    EXPECT_EQ(Call("layer_create", {5.0}).RefIndex(), id + 1);

    // The kind comes from text found anywhere in the name, as "hud_gui_layer_top" shows. A name
    // with "gui_gui_layer" also contains "gui_layer", so the longer text has to win for the second
    // and fourth rows to hold.
    struct Row {
        const char* name;
        int32_t kind;
    } kinds[] = {{"my_gui_layer", LAYER_KIND_GUI},         {"x_gui_gui_layer", LAYER_KIND_GUI_GUI},
                 {"plain", LAYER_KIND_ORDINARY},          {"my_gui_gui_layer", LAYER_KIND_GUI_GUI},
                 {"hud_gui_layer_top", LAYER_KIND_GUI},   {"GUI_LAYER", LAYER_KIND_ORDINARY}}; // the test is case-sensitive
    for (const Row& row : kinds) {
        Outcome o = Call("layer_create", {7.0, std::string(row.name)});
        const CLayer* l = CLayerManager::GetLayerFromID(room, o.RefIndex());
        ASSERT_NE(l, nullptr) << row.name;
        EXPECT_EQ(l->kind, row.kind) << row.name;
        // The id is multiplied by 1.0 to make it a double, the number type an Arg can hold. The
        // string belongs to the temporary Outcome, so it is compared within the same statement.
        EXPECT_STREQ(Call("layer_get_name", {o.RefIndex() * 1.0}).value.str->Text(), row.name);
    }
}

// The side on which a moved layer joins others of the same depth depends on the direction it comes
// from. The list starts as ground 0, middle 100, second 100, top 200, deep 300.
TEST_F(LayerBuiltinTest, DepthMovesRelinkAndCarryInstances)
{
    CLayer* second100 = CLayerManager::AddLayer(room, 100, "Second");
    CLayer* deep = CLayerManager::AddLayer(room, 300, "Deep");
    CInstance* inst = Instance_Create(0, 0, 0);
    // The instance is taken off its layer before it is put on the deep one, so that it is carried
    // by that layer alone.
    CLayerManager::RemoveInstance(room, inst);
    CLayerManager::AddInstanceToLayer(room, deep, inst);
    // Setting up the instance may already have recorded depth changes, and the counts below have
    // to start from zero.
    DepthChange_Clear();

    // To the current depth: nothing moves.
    Call("layer_depth", {double(deep->id), 300.0});
    EXPECT_EQ(room->layers.tail, deep);
    EXPECT_EQ(DepthChange_Count(), 0);
    // 300 to 100 goes before both depth-100 layers.
    Call("layer_depth", {double(deep->id), 100.0});
    EXPECT_EQ(deep->previous, ground);
    EXPECT_EQ(deep->next, middle);
    // The instance takes its layer's new depth, and exactly one depth change is recorded for it.
    EXPECT_EQ(inst->depth, 100);
    EXPECT_EQ(DepthChange_Count(), 1);
    // 0 to 100 goes after them.
    Call("layer_depth", {double(ground->id), 100.0});
    EXPECT_EQ(ground->previous, second100);
    // The final order is deep, middle, second, ground, top. The depths alone cannot tell the first
    // four apart, which is why the links are checked as well.
    EXPECT_EQ(LayerBuiltinDepths(room), (std::vector<int32_t>{100, 100, 100, 100, 200}));
}

TEST_F(LayerBuiltinTest, FieldsRoundTripThroughSettersAndGetters)
{
    const double id = middle->id;
    struct Row {
        const char* setter;
        const char* getter;
        // Expected differs from value where the field is narrower than a script number. A speed of
        // 0.1 comes back as the nearest float, and a shader of 7.9 is cut to 7. Visibility is set
        // to 0 before 1, so the second of those rows has to change the field.
        double value, expected;
    } rows[] = {
        {"layer_x", "layer_get_x", 12.5, 12.5},
        {"layer_y", "layer_get_y", -3, -3},
        {"layer_hspeed", "layer_get_hspeed", 0.1, double(0.1f)},
        {"layer_vspeed", "layer_get_vspeed", 2, 2},
        {"layer_shader", "layer_get_shader", 7.9, 7},
        {"layer_set_visible", "layer_get_visible", 0, 0},
        {"layer_set_visible", "layer_get_visible", 1, 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Call(row.setter, {id, row.value}).error, "") << row.setter;
        EXPECT_EQ(Call(row.getter, {id}).Number(), row.expected) << row.getter;
    }
    EXPECT_EQ(Call("layer_exists", {std::string("middle")}).Number(), 1);
    Call("layer_destroy", {id});
    // The id was copied into a double at the start, so it can still be asked for after the layer
    // is gone.
    EXPECT_EQ(Call("layer_exists", {id}).Number(), 0);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, middle->id), nullptr);
}

// The layer instance is made only when a real script is stored. The steps go from no script
// through an invalid one to a valid one.
TEST_F(LayerBuiltinTest, ScriptsAreCheckedStoredAndMakeTheLayerInstance)
{
    // An instance left by earlier work would make the check for null below fail, so it is dropped
    // first.
    Layer_DropDummyInstance();
    const double id = ground->id;
    Call("layer_script_begin", {id, -1.0});
    // Storing -1 means no script, and that alone must not create the instance.
    EXPECT_EQ(Layer_DummyInstance(), nullptr);
    EXPECT_EQ(Call("layer_get_script_begin", {id}).Number(), -1);
    Outcome bad = Call("layer_script_begin", {id, std::string("nope")});
    EXPECT_EQ(bad.error, "layer_script_begin :: invalid script reference");
    Call("layer_script_end", {id, 3.0});
    EXPECT_NE(Layer_DummyInstance(), nullptr);
    EXPECT_EQ(Call("layer_get_script_end", {id}).Number(), 3);
    // The begin script is still -1: the rejected name stored nothing, and setting the end script
    // did not touch it.
    EXPECT_EQ(Call("layer_get_script_begin", {id}).Number(), -1);
}

TEST_F(LayerBuiltinTest, ListsTargetRoomAndForcedDepth)
{
    // This dynamic layer shares depth 100 with the middle layer, yet neither of the next two lists
    // may contain it.
    CLayerManager::AddDynamicLayer(room, 100);
    EXPECT_EQ(RefIds(Call("layer_get_all", {})), (std::vector<int32_t>{ground->id, middle->id, top->id}));
    EXPECT_EQ(RefIds(Call("layer_get_id_at_depth", {100.0})), (std::vector<int32_t>{middle->id}));
    // A depth without layers gives an array with the single item -1, not an empty array, so a
    // caller cannot test the length to detect a miss.
    EXPECT_EQ(RefIds(Call("layer_get_id_at_depth", {55.0})), (std::vector<int32_t>{-1}));

    // A room that is not running: its record changes, the current room does not.
    Room_ResizeList(2);
    Room_SetTemplate(1, new CRoom(), "rm_other");
    CRoom* other = Room_Data(1);
    Call("layer_set_target_room", {1.0});
    EXPECT_EQ(Call("layer_get_target_room", {}).Number(), 1);
    Call("layer_set_target_room", {}); // nothing to read: the target stays
    EXPECT_EQ(Call("layer_get_target_room", {}).Number(), 1);
    const int32_t made = Call("layer_create", {10.0, std::string("there")}).RefIndex();
    EXPECT_NE(CLayerManager::GetLayerFromID(other, made), nullptr);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, made), nullptr);
    // A layer of another room is not found.
    EXPECT_EQ(Call("layer_exists", {double(ground->id)}).Number(), 0);
    // The list follows the target room too, so it holds the one layer created there and none of
    // the current room's three.
    EXPECT_TRUE(RefIds(Call("layer_get_all", {})) == std::vector<int32_t>{made});
    // An index past the room list names no record: the current room.
    Call("layer_set_target_room", {9.0});
    EXPECT_EQ(Call("layer_exists", {double(ground->id)}).Number(), 1);
    const int32_t here = Call("layer_create", {11.0, std::string("here")}).RefIndex();
    // Creation falls back to the current room in the same way as the lookup above it.
    EXPECT_NE(CLayerManager::GetLayerFromID(room, here), nullptr);
    Call("layer_reset_target_room", {});
    EXPECT_EQ(Call("layer_exists", {double(ground->id)}).Number(), 1);

    Call("layer_force_draw_depth", {1.0, 20000.0});
    EXPECT_EQ(Call("layer_is_draw_depth_forced", {}).Number(), 1);
    // The requested 20000 is limited to 16000 before it is stored.
    EXPECT_EQ(Call("layer_get_forced_depth", {}).Number(), 16000);
    Call("layer_force_draw_depth", {0.0, -5.0});
    EXPECT_EQ(Call("layer_is_draw_depth_forced", {}).Number(), 0);
    // The depth is stored even when forcing is switched off, so the flag and the depth have to be
    // read separately.
    EXPECT_EQ(Call("layer_get_forced_depth", {}).Number(), -5);
}

// The registered count is not always the number a call must pass: layer_create is registered with
// 2 but also works with the depth alone, and layer_set_target_room is registered with 1 but
// accepts an empty call.
TEST_F(LayerBuiltinTest, EveryLayerNameIsRegisteredWithItsCount)
{
    struct Row {
        const char* name;
        int argc;
    } rows[] = {
        {"layer_get_id", 1},        {"layer_get_id_at_depth", 1},  {"layer_get_depth", 1},
        {"layer_create", 2},        {"layer_destroy", 1},          {"layer_set_visible", 2},
        {"layer_get_visible", 1},   {"layer_exists", 1},           {"layer_x", 2},
        {"layer_y", 2},             {"layer_get_x", 1},            {"layer_get_y", 1},
        {"layer_hspeed", 2},        {"layer_vspeed", 2},           {"layer_get_hspeed", 1},
        {"layer_get_vspeed", 1},    {"layer_script_begin", 2},     {"layer_script_end", 2},
        {"layer_shader", 2},        {"layer_get_script_begin", 1}, {"layer_get_script_end", 1},
        {"layer_get_shader", 1},    {"layer_set_target_room", 1},  {"layer_get_target_room", 0},
        {"layer_reset_target_room", 0}, {"layer_get_all", 0},      {"layer_get_name", 1},
        {"layer_depth", 2},         {"layer_force_draw_depth", 2}, {"layer_is_draw_depth_forced", 0},
        {"layer_get_forced_depth", 0},
    };
    for (const Row& row : rows) EXPECT_EQ(RegisteredArgc(row.name), row.argc) << row.name;
}

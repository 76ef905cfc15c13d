// The particle builtins: all 78 registered with their argument counts, and
// one table of calls with their answers, raised errors and console lines in
// the checked, unchecked and quiet reference forms; the information structs
// of systems; the layer argument by name and id.
#include <cmath>
#include <limits>

#include "core/object.h"
#include "particle_fixture.h"

using namespace particletest;

namespace
{

using layertest::Arg;

// Rows run from top to bottom against the same type, system and emitter, so a row may rely on what
// earlier rows did. The error and console texts are compared for every row, so an empty string
// asserts silence rather than skipping the check.
struct Row {
    const char* name;
    std::vector<Arg> args;
    double number;        // the answer when it is a number (NaN: not checked)
    const char* error;    // "" none
    const char* console;  // "" none
};

// NaN is unequal even to itself, so the loop has to recognise it with std::isnan; a plain
// comparison would never match. A row with a real expected answer of 0 is therefore still checked.
constexpr double kAny = std::numeric_limits<double>::quiet_NaN();

} // namespace

// Each name is looked up in the registry and its count compared with the table. The colour and
// color spellings are separate entries, so each has its own row.
TEST_F(ParticleTest, EveryBuiltinRegistersWithItsArgumentCount)
{
    struct Count {
        const char* name;
        // -1 stands for a variable count. Only part_system_create and part_system_create_layer
        // have it: the tests here call the first with no argument or one, and the second with one
        // or two.
        int argc;
    } counts[] = {
        {"part_type_create", 0}, {"part_type_destroy", 1}, {"part_type_exists", 1}, {"part_type_clear", 1},
        {"part_type_shape", 2}, {"part_type_sprite", 5}, {"part_type_subimage", 2}, {"part_type_size", 5},
        {"part_type_size_x", 5}, {"part_type_size_y", 5}, {"part_type_scale", 3}, {"part_type_life", 3},
        {"part_type_step", 3}, {"part_type_death", 3}, {"part_type_speed", 5}, {"part_type_direction", 5},
        {"part_type_orientation", 6}, {"part_type_gravity", 3}, {"part_type_colour1", 2}, {"part_type_color1", 2},
        {"part_type_colour2", 3}, {"part_type_color2", 3}, {"part_type_colour3", 4}, {"part_type_color3", 4},
        {"part_type_colour_mix", 3}, {"part_type_color_mix", 3}, {"part_type_colour_rgb", 7},
        {"part_type_color_rgb", 7}, {"part_type_colour_hsv", 7}, {"part_type_color_hsv", 7},
        {"part_type_alpha1", 2}, {"part_type_alpha2", 3}, {"part_type_alpha3", 4}, {"part_type_blend", 2},
        {"particle_get_info", 1}, {"particle_exists", 1}, {"part_system_create", -1},
        {"part_system_create_layer", -1}, {"part_system_destroy", 1}, {"part_system_exists", 1},
        {"part_system_clear", 1}, {"part_system_draw_order", 2}, {"part_system_depth", 2},
        {"part_system_colour", 3}, {"part_system_color", 3}, {"part_system_position", 3}, {"part_system_angle", 2},
        {"part_system_automatic_update", 2}, {"part_system_automatic_draw", 2}, {"part_system_update", 1},
        {"part_system_drawit", 1}, {"part_system_get_layer", 1}, {"part_system_layer", 2},
        {"part_system_global_space", 2}, {"part_system_get_info", 1}, {"part_particles_create", 5},
        {"part_particles_create_colour", 6}, {"part_particles_create_color", 6}, {"part_particles_burst", 4},
        {"part_particles_clear", 1}, {"part_particles_count", 1}, {"part_emitter_create", 1},
        {"part_emitter_destroy", 2}, {"part_emitter_destroy_all", 1}, {"part_emitter_enable", 3},
        {"part_emitter_exists", 2}, {"part_emitter_clear", 2}, {"part_emitter_region", 8}, {"part_emitter_burst", 4},
        {"part_emitter_stream", 4}, {"part_emitter_delay", 5}, {"part_emitter_interval", 5},
        {"part_emitter_relative", 3}, {"effect_create_above", 5}, {"effect_create_below", 5},
        {"effect_create_depth", 6}, {"effect_create_layer", 6}, {"effect_clear", 0},
    };
    // The array takes its length from the initialiser, so adding or dropping a row stops the build
    // until this number is changed with it.
    static_assert(sizeof counts / sizeof counts[0] == 78);
    // EXPECT rather than ASSERT lets one run report every wrong count, each with its name.
    for (const Count& c : counts) EXPECT_EQ(layertest::RegisteredArgc(c.name), c.argc) << c.name;
}

// Three objects are made first, then the table is played through Call, and last the state the rows
// left behind is read directly from the particle system. Moving or inserting a row can change the
// answers of later rows and these final checks.
TEST_F(ParticleTest, BuiltinsAnswerAndCheckTheirReferences)
{
    // The reference forms in the table spell the index 0 out, and messages such as "requested 5
    // max is 1" count on exactly one type existing. The assertions below stop the test before the
    // table would run on other indices.
    const int32_t t = Call("part_type_create", {}).RefIndex();
    const int32_t s = Call("part_system_create", {}).RefIndex();
    const int32_t e = Call("part_emitter_create", {SysRef(s)}).RefIndex();
    ASSERT_EQ(t, 0);
    ASSERT_EQ(s, 0);
    ASSERT_EQ(e, 0);
    // The particle counts build on each other. The burst of 2.9 makes 2 particles, the next create
    // adds 3 and the coloured one adds 1, giving 6; clearing gives 0. After all emitters are
    // destroyed, creating one more particle still works and the count is 1. An existence query
    // also looks at the kind: part_system_exists answers 0 for type 0 although system 0 exists.
    // Destroying a bad type reference raises an error, while destroying a bad system or emitter
    // reference is silent.
    const Row rows[] = {
        // Checked references: the bound, an empty slot, another kind.
        {"part_type_destroy", {TypeRef(5)}, kAny,
         "part_type_destroy argument 1 invalid reference to (particle_type) - requested 5 max is 1", ""},
        {"part_type_shape", {SysRef(0), 1.0}, kAny,
         "part_type_shape argument 1 incorrect type (particle_system_instance) expecting a particle_type", ""},
        {"part_system_clear", {SysRef(3)}, kAny,
         "part_system_clear argument 1 invalid reference to (particle_system_instance) - requested 3 max is 1", ""},
        {"part_emitter_enable", {SysRef(0), EmRef(4), 1.0}, kAny,
         "part_emitter_enable argument 2 invalid reference to (particle_emitter) - requested 4 max is 1", ""},
        {"part_particles_burst", {SysRef(0), 0.0, 0.0, AssetRef(2)}, kAny,
         "part_particles_burst argument 4 invalid reference to (particle_system_resource) - requested 2", ""},
        {"part_type_sprite", {TypeRef(0), Ref{0x1000001, 3}, 1.0, 0.0, 0.0}, kAny,
         "part_type_sprite argument 2 invalid reference to (sprite) - requested 3 max is 0", ""},
        // Unchecked and quiet forms.
        {"part_system_destroy", {SysRef(9)}, kAny, "", ""},
        {"part_emitter_destroy", {SysRef(9), EmRef(9)}, kAny, "", ""},
        {"part_system_exists", {SysRef(9)}, 0, "", ""},
        {"part_system_exists", {TypeRef(0)}, 0, "", ""},
        {"part_system_exists", {SysRef(0)}, 1, "", ""},
        {"part_type_exists", {TypeRef(0)}, 1, "", ""},
        {"part_type_exists", {-1.0}, 0, "", ""},
        {"part_emitter_exists", {SysRef(0), EmRef(0)}, 1, "", ""},
        {"part_emitter_exists", {SysRef(0), EmRef(1)}, 0, "", ""},
        {"part_emitter_exists", {SysRef(5), TypeRef(0)}, 0, "", ""},
        {"part_type_step", {TypeRef(0), 1.0, TypeRef(-1)}, kAny, "", ""},
        // Operations and their answers.
        {"part_type_life", {TypeRef(0), 10.0, 10.0}, kAny, "", ""},
        {"part_emitter_region", {SysRef(0), EmRef(0), 0.0, 10.0, 0.0, 10.0, 0.0, 0.0}, kAny, "", ""},
        {"part_emitter_burst", {SysRef(0), EmRef(0), TypeRef(0), 2.9}, kAny, "", ""},
        {"part_particles_count", {SysRef(0)}, 2, "", ""},
        {"part_particles_create", {SysRef(0), 5.0, 5.0, TypeRef(0), 3.0}, kAny, "", ""},
        {"part_particles_create_colour", {SysRef(0), 5.0, 5.0, TypeRef(0), 255.0, 1.0}, kAny, "", ""},
        {"part_particles_count", {SysRef(0)}, 6, "", ""},
        {"part_system_update", {SysRef(0)}, kAny, "", ""},
        {"part_particles_clear", {SysRef(0)}, kAny, "", ""},
        {"part_particles_count", {SysRef(0)}, 0, "", ""},
        {"part_emitter_stream", {SysRef(0), EmRef(0), TypeRef(0), 1.0}, kAny, "", ""},
        {"part_emitter_delay", {SysRef(0), EmRef(0), 1.0, 2.0, 2.0}, kAny,
         "part_emitter_delay invalid argument 5 expecting a time source unit", ""},
        {"part_emitter_interval", {SysRef(0), EmRef(0), 1.0, 2.0, -1.0}, kAny,
         "part_emitter_interval invalid argument 5 expecting a time source unit", ""},
        {"part_emitter_delay", {SysRef(0), EmRef(0), 4.0, 4.0, 1.0}, kAny, "", ""},
        {"part_system_get_layer", {SysRef(0)}, kAny, "", ""},
        {"part_system_layer", {SysRef(0), std::string("MIDDLE")}, kAny, "", ""},
        {"part_system_get_layer", {SysRef(0)}, kAny, "", ""},
        {"part_system_layer", {SysRef(0), std::string("nowhere")}, kAny,
         "part_system_layer invalid argument 2 layer name (nowhere) does not exist", ""},
        {"part_system_create_layer", {777.0}, kAny,
         "part_system_create_layer invalid argument 1 layer ID (777) does not exist", ""},
        {"part_system_create", {AssetRef(0)}, kAny,
         "part_system_create argument 1 invalid reference to (particle_system_resource) - requested 0", ""},
        {"particle_exists", {-1.0}, 0, "", ""},
        {"part_emitter_destroy_all", {SysRef(0)}, kAny, "", ""},
        {"part_emitter_exists", {SysRef(0), EmRef(0)}, 0, "", ""},
        {"part_particles_create", {SysRef(0), 0.0, 0.0, TypeRef(0), 1.0}, kAny, "", ""},
        {"part_particles_count", {SysRef(0)}, 1, "", ""},
        {"effect_create_layer", {std::string("nowhere"), 0.0, 0.0, 0.0, 0.0, 0.0}, kAny,
         "effect_create_layer invalid argument 1 layer name (nowhere) does not exist", ""},
        {"effect_create_above", {12.0, 0.0, 0.0, 1.0, 0.0}, kAny, "", ""},
        {"effect_clear", {}, kAny, "", ""},
    };
    for (const Row& row : rows) {
        // A raised error comes back in the outcome as text, so a row that is expected to fail does
        // not end the loop.
        Outcome o = Call(row.name, row.args);
        EXPECT_EQ(o.error, row.error) << row.name;
        EXPECT_EQ(o.console, row.console) << row.name;
        if (!std::isnan(row.number)) {
            // Of the rows with a checked answer, only particle_exists gives a boolean; the other
            // existence queries give the number 0 or 1. The std::string on the right makes this a
            // comparison of text, not of two character pointers.
            EXPECT_EQ(o.Kind(), row.name == std::string("particle_exists") ? RV_BOOL : RV_NUMBER) << row.name;
            EXPECT_EQ(o.Number(), row.number) << row.name;
        }
    }
    // The part_type_step row passed a type reference of -1. It is accepted without an error and
    // stored as it is.
    EXPECT_EQ(ParticleType_Get(0)->stepType, -1);
    // The row naming the layer "nowhere" comes after the move to MIDDLE, so this also shows that a
    // failed move leaves the system on its layer.
    EXPECT_EQ(ParticleSystem_GetLayer(0), middle->id);
    EXPECT_EQ(ParticleSystem_Get(0)->depth, 100.0f);
    // Unit 1 was accepted with a delay of 4 to 4, while units 2 and -1 were refused. The value is
    // still found in slot 0 after part_emitter_destroy_all and the particle created after it.
    EXPECT_EQ(ParticleSystem_Get(0)->Emitter(0)->delay, 4.0);
    // Kind 12 makes nothing but the shared systems and the 35 types.
    EXPECT_TRUE(ParticleSystem_Exists(Effect_AboveSystem()));
    EXPECT_TRUE(ParticleSystem_Exists(Effect_BelowSystem()));
    // The type made at the start plus the 35 effect types gives 36, and the effect_clear row
    // before this has not removed them.
    EXPECT_EQ(ParticleType_Count(), 36);
}

// Two emitters are made, one before and one after the only type, and that type is destroyed before
// the information is asked for. Both emitters must then report a missing type while keeping their
// other values.
TEST_F(ParticleTest, SystemInfoListsEmittersLastFirstAndAGoneTypeAsMinusOne)
{
    const int32_t s = Call("part_system_create_layer", {std::string("ground"), 1.0}).RefIndex();
    Call("part_system_position", {SysRef(s), 3.0, 4.0});
    Call("part_emitter_create", {SysRef(s)}); // before any type exists: its type 0 names nothing
    const int32_t t = Call("part_type_create", {}).RefIndex();
    Call("part_type_colour1", {TypeRef(t), 255.0});
    const int32_t second = Call("part_emitter_create", {SysRef(s)}).RefIndex();
    Call("part_emitter_stream", {SysRef(s), EmRef(second), TypeRef(t), 2.0});
    // The literal 0 is the type made above, the first in an empty table. The older emitter holds
    // the same index, so this one call leaves both without a type.
    ParticleType_Destroy(0);
    Outcome o = Call("part_system_get_info", {SysRef(s)});
    // The kind is asserted because the next line reads the object pointer from the value, which
    // would be meaningless for any other kind.
    ASSERT_EQ(o.Kind(), RV_OBJECT);
    VVObjectBase* info = o.value.obj;
    EXPECT_EQ(RValue_AsReal(info->FindMemberByName("xorigin")), 3);
    const RValue* emitters = info->FindMemberByName("emitters");
    ASSERT_NE(emitters, nullptr);
    ASSERT_EQ(emitters->arr->Length(), 2);
    // This is the first item of the list, which is the emitter made second; its number 2 comes
    // from the stream call above.
    VVObjectBase* first = emitters->arr->ItemAt(0)->obj;
    EXPECT_EQ(RValue_AsReal(first->FindMemberByName("number")), 2);
    // The expected value is 0 although the emitter made earlier took slot 0, so do not read this
    // field as the emitter's reference index.
    EXPECT_EQ(RValue_AsReal(first->FindMemberByName("ind")), 0);
    EXPECT_EQ(RValue_AsReal(first->FindMemberByName("parttype")->obj->FindMemberByName("ind")), -1) << "type 0 is gone";
    EXPECT_EQ(RValue_AsReal(emitters->arr->ItemAt(1)->obj->FindMemberByName("parttype")->obj->FindMemberByName("ind")), -1);
}

// A call shorter than the registered count (through script_execute, for one)
// reads the missing arguments as undefined, not whatever lies past the caller's
// array: here a whole array lies behind the short count, and its next value
// must not be read.
TEST_F(ParticleTest, ShortCallsReadMissingArgumentsAsUndefined)
{
    // The rows below refer to type, system and emitter 0, so one of each has to exist; otherwise
    // the reference would fail before the missing argument is reached.
    Call("part_type_create", {});
    Call("part_system_create", {});
    Call("part_emitter_create", {SysRef(0)});
    struct Short {
        const char* name;
        std::vector<Arg> args; // the whole array; the call passes all but the last
        // The last value in each array is a valid number. A routine that read past its count would
        // find it and raise nothing, leaving the error empty, so the expected text can only match
        // if the argument was taken as undefined.
        const char* error;
    } rows[] = {
        {"part_type_shape", {TypeRef(0), 3.0}, "part_type_shape argument 2 incorrect type (undefined) expecting a Number (VVGI32)"},
        {"part_type_colour_rgb", {TypeRef(0), 1.0, 2.0, 3.0, 4.0, 5.0, 6.0},
         "part_type_colour_rgb argument 7 incorrect type (undefined) expecting a Number (VVGI32)"},
        {"part_emitter_region", {SysRef(0), EmRef(0), 0.0, 1.0, 0.0, 1.0, 0.0, 0.0},
         "part_emitter_region argument 8 incorrect type (undefined) expecting a Number (VVGI32)"},
        {"part_system_depth", {SysRef(0), 5.0}, "part_system_depth argument 2 incorrect type (undefined) expecting a Number (VVGF)"},
    };
    for (const Short& row : rows) {
        int id = -1;
        // The id is used to fetch the entry below, so a name that is not found must end the test
        // here.
        ASSERT_TRUE(Code_FunctionIdByName(row.name, &id)) << row.name;
        std::vector<RValue> values(row.args.size());
        for (size_t i = 0; i < row.args.size(); ++i) {
            values[i].flags = 0;
            if (auto* d = std::get_if<double>(&row.args[i])) RValue_InitReal(&values[i], *d);
            else {
                // Whatever is not a number is taken as a reference. std::get throws for another
                // alternative, so rows of this test cannot hold strings.
                const layertest::Ref r = std::get<layertest::Ref>(row.args[i]);
                RValue_InitRefTag(&values[i], r.tag, r.index);
            }
        }
        RValue result;
        result.flags = 0;
        // The routine is expected to throw before it answers, so the result needs a valid value
        // beforehand for the release at the end of the loop.
        RValue_InitUndefined(&result);
        const BuiltinEntry* saved = g_pCurrentBuiltin;
        // The routine is called directly and not through Call, so the test sets the current
        // builtin itself. The saved pointer is put back after the try block, whether or not the
        // error was raised.
        g_pCurrentBuiltin = Code_Function_Entry(id);
        std::string error;
        try {
            // The count is one less than the array holds: for part_emitter_region 8 values are
            // laid out and 7 announced, so argument 8 is the one reported.
            Code_Function_Entry(id)->routine(result, nullptr, nullptr, int(values.size()) - 1, values.data());
        } catch (const VVHVLException& e) {
            error = e.Message();
        }
        g_pCurrentBuiltin = saved;
        EXPECT_EQ(error, row.error) << row.name;
        RValue_FreeIfRef(&result);
    }
}

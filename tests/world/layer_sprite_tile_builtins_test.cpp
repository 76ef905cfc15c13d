// The sprite and tile element builtins: the created settings, the answers
// for a missing element or another kind, the lookups by name and id, the
// tile region and visibility, the count reports, and the registered
// argument counts.
#include "layer_builtin_fixture.h"

using namespace layertest;

// Each getter is asked about three ids: a sprite element, an id that belongs to no element, and a
// background element. The last two must give the same answer, so a getter has to check the
// element's kind as well as find the id.
TEST_F(LayerBuiltinTest, SpriteElementsKeepTheirSettings)
{
    const double s = Call("layer_sprite_create", {std::string("top"), 10.0, 20.0, 2.0}).Number();
    // Stops the test here, because a negative id would make the later GetElementFromID result a
    // null pointer that is written through.
    ASSERT_GE(s, 0);
    const double b = Call("layer_background_create", {std::string("top"), 0.0}).Number();
    struct Row {
        const char* getter;
        // The fallback differs by getter: -1 for the sprite and image index, 1 for the scales, 0
        // for the rest. Scripts can see these values, so they are pinned one by one.
        double fresh, missing;
    } rows[] = {
        {"layer_sprite_get_sprite", 2, -1}, {"layer_sprite_get_index", 0, -1}, {"layer_sprite_get_speed", 1, 0},
        {"layer_sprite_get_xscale", 1, 1},  {"layer_sprite_get_yscale", 1, 1}, {"layer_sprite_get_angle", 0, 0},
        {"layer_sprite_get_blend", 4294967295.0, 0}, {"layer_sprite_get_alpha", 1, 0},
        {"layer_sprite_get_x", 10, 0},      {"layer_sprite_get_y", 20, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Call(row.getter, {s}).Number(), row.fresh) << row.getter;
        EXPECT_EQ(Call(row.getter, {9999.0}).Number(), row.missing) << row.getter;
        EXPECT_EQ(Call(row.getter, {b}).Number(), row.missing) << row.getter << " (background element)";
    }
    // The setters' failure answers differ too: the index setter gives 0 where the alpha setter
    // gives -1.
    EXPECT_EQ(Call("layer_sprite_index", {9999.0, 1.0}).Number(), 0);
    EXPECT_EQ(Call("layer_sprite_alpha", {9999.0, 1.0}).Number(), -1);
    struct Set {
        const char* setter;
        const char* getter;
        // The two numbers differ for blend, which is read back as an unsigned 32-bit value: -1
        // becomes 2^32 - 1 = 4294967295. The index 7.5 keeps its fraction.
        double value, stored;
    } sets[] = {
        {"layer_sprite_index", "layer_sprite_get_index", 7.5, 7.5},
        {"layer_sprite_blend", "layer_sprite_get_blend", -1, 4294967295.0},
        {"layer_sprite_angle", "layer_sprite_get_angle", 90, 90},
        {"layer_sprite_change", "layer_sprite_get_sprite", 5, 5},
        {"layer_sprite_y", "layer_sprite_get_y", -4, -4},
    };
    for (const Set& row : sets) {
        Call(row.setter, {s, row.value});
        EXPECT_EQ(Call(row.getter, {s}).Number(), row.stored) << row.setter;
    }
    EXPECT_EQ(Call("layer_sprite_exists", {std::string("top"), s}).Number(), 1);
    // The background element is on this very layer, so the 0 comes from its kind and not from its
    // place.
    EXPECT_EQ(Call("layer_sprite_exists", {std::string("top"), b}).Number(), 0);
    // Found by name only when the first element of that name is a sprite element.
    static_cast<CLayerElement*>(CLayerManager::GetElementFromID(room, int32_t(b)))->name = "Shared";
    EXPECT_EQ(Call("layer_sprite_get_id", {std::string("top"), std::string("shared")}).Number(), -1);
    CLayerManager::GetElementFromID(room, int32_t(s))->name = "Mine";
    // "MINE" finds "Mine", so names are compared without regard to case. That also means the -1
    // for "shared" above came from the element's kind, not from the spelling.
    EXPECT_EQ(Call("layer_sprite_get_id", {std::string("top"), std::string("MINE")}).Number(), s);
    // The destroyer takes any kind.
    Call("layer_sprite_destroy", {b});
    // From here on b names no element, so checks that need a background element must stand above
    // this point.
    EXPECT_EQ(CLayerManager::GetElementFromID(room, int32_t(b)), nullptr);
    EXPECT_EQ(Call("layer_sprite_create", {std::string("none"), 0.0, 0.0, 0.0}).error,
              "layer_sprite_create() - could not find specified layer in current room\n");
    EXPECT_EQ(Call("layer_sprite_x", {s}).error, "layer_sprite_x() - wrong number of arguments");
}

TEST_F(LayerBuiltinTest, TileElementsKeepTheirSettings)
{
    // Unlike layer_sprite_create, a missing layer raises no script error here: the message goes to
    // the console and the call answers -1.
    Outcome missingLayer = Call("layer_tile_create", {std::string("none"), 0.0, 0.0, 1.0, 0.0, 0.0, 8.0, 8.0});
    EXPECT_EQ(missingLayer.error, "");
    EXPECT_EQ(missingLayer.Number(), -1);
    EXPECT_EQ(missingLayer.console, "layer_tile_create() - could not find specified layer in current room\n");

    // After the layer name come x 4, y 6, sprite 1, then the region as left 2, top 3, width 8,
    // height 9. The values of each pair differ, so swapped arguments would show up in the getters
    // below.
    const double t = Call("layer_tile_create", {std::string("ground"), 4.0, 6.0, 1.0, 2.0, 3.0, 8.0, 9.0}).Number();
    ASSERT_GE(t, 0);
    const double s = Call("layer_sprite_create", {std::string("ground"), 0.0, 0.0, 0.0}).Number();
    struct Row {
        const char* getter;
        double fresh, missing;
    } rows[] = {
        {"layer_tile_get_visible", 1, 0}, {"layer_tile_get_xscale", 1, 1}, {"layer_tile_get_yscale", 1, 1},
        {"layer_tile_get_alpha", 1, 0},   {"layer_tile_get_blend", 4294967295.0, 0},
        {"layer_tile_get_sprite", 1, -1}, {"layer_tile_get_x", 4, 0},      {"layer_tile_get_y", 6, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Call(row.getter, {t}).Number(), row.fresh) << row.getter;
        EXPECT_EQ(Call(row.getter, {s}).Number(), row.missing) << row.getter << " (sprite element)";
    }
    Outcome region = Call("layer_tile_get_region", {t});
    // The array pointer is read next, which is valid only for an array result, so another kind has
    // to end the test.
    ASSERT_EQ(region.Kind(), RV_ARRAY);
    std::vector<double> got;
    for (int32_t i = 0; i < region.value.arr->Length(); ++i) got.push_back(RValue_AsReal(region.value.arr->ItemAt(i)));
    EXPECT_EQ(got, (std::vector<double>{2, 3, 8, 9}));
    Call("layer_tile_region", {t, 16.0, 32.0, 8.0, 8.0});
    Outcome region2 = Call("layer_tile_get_region", {t});
    // Item 1 is the region's second value, here 32, where the created tile had 3.
    EXPECT_EQ(RValue_AsReal(region2.value.arr->ItemAt(1)), 32);
    // For an element of another kind the answer is a plain number, so a caller must check the kind
    // before indexing it.
    EXPECT_EQ(Call("layer_tile_get_region", {s}).Kind(), RV_NUMBER);

    struct Set {
        const char* setter;
        const char* getter;
        // Visibility is stored as 0 or 1, and 0.25 gives 1: neither rounding nor a 0.5 threshold
        // would pass this row.
        double value, stored;
    } sets[] = {
        {"layer_tile_visible", "layer_tile_get_visible", 0.25, 1},
        {"layer_tile_visible", "layer_tile_get_visible", 0, 0},
        {"layer_tile_blend", "layer_tile_get_blend", -1, 4294967295.0},
        {"layer_tile_alpha", "layer_tile_get_alpha", 0.5, 0.5},
        {"layer_tile_change", "layer_tile_get_sprite", 4, 4},
    };
    for (const Set& row : sets) {
        Call(row.setter, {t, row.value});
        // The value is printed as well because layer_tile_visible has two rows.
        EXPECT_EQ(Call(row.getter, {t}).Number(), row.stored) << row.setter << " " << row.value;
    }
    // One argument: any element of the id; two: a tile element on that layer.
    EXPECT_EQ(Call("layer_tile_exists", {s}).Number(), 1);
    EXPECT_EQ(Call("layer_tile_exists", {std::string("ground"), s}).Number(), 0);
    EXPECT_EQ(Call("layer_tile_exists", {std::string("ground"), t}).Number(), 1);
    EXPECT_EQ(Call("layer_tile_exists", {}).error, "layer_tile_exists() - takes one or two parameters");
    // The quotes around the name belong to the expected text; the layer_tile_region message has
    // none.
    EXPECT_EQ(Call("layer_tile_alpha", {t}).error, "\"layer_tile_alpha\"() - wrong number of arguments");
    EXPECT_EQ(Call("layer_tile_region", {t}).error, "layer_tile_region() - wrong number of arguments");
    Call("layer_tile_destroy", {s});
    // This one-argument form answered 1 for the same id above, so the 0 shows that the tile
    // destroyer removed a sprite element.
    EXPECT_EQ(Call("layer_tile_exists", {s}).Number(), 0);
}

// Compares registered counts without calling the builtins. layer_tile_exists is registered with 2
// although it also accepts one argument, as the tile test shows.
TEST_F(LayerBuiltinTest, EverySpriteAndTileNameIsRegisteredWithItsCount)
{
    struct Row {
        const char* name;
        int argc;
    } rows[] = {
        {"layer_sprite_get_id", 2}, {"layer_sprite_exists", 2}, {"layer_sprite_create", 4},
        {"layer_sprite_destroy", 1}, {"layer_sprite_change", 2}, {"layer_sprite_index", 2},
        {"layer_sprite_speed", 2}, {"layer_sprite_xscale", 2}, {"layer_sprite_yscale", 2},
        {"layer_sprite_angle", 2}, {"layer_sprite_blend", 2}, {"layer_sprite_alpha", 2},
        {"layer_sprite_x", 2}, {"layer_sprite_y", 2}, {"layer_sprite_get_sprite", 1},
        {"layer_sprite_get_index", 1}, {"layer_sprite_get_speed", 1}, {"layer_sprite_get_xscale", 1},
        {"layer_sprite_get_yscale", 1}, {"layer_sprite_get_angle", 1}, {"layer_sprite_get_blend", 1},
        {"layer_sprite_get_alpha", 1}, {"layer_sprite_get_x", 1}, {"layer_sprite_get_y", 1},
        {"layer_tile_exists", 2}, {"layer_tile_create", 8}, {"layer_tile_destroy", 1},
        {"layer_tile_change", 2}, {"layer_tile_xscale", 2}, {"layer_tile_yscale", 2},
        {"layer_tile_blend", 2}, {"layer_tile_alpha", 2}, {"layer_tile_x", 2}, {"layer_tile_y", 2},
        {"layer_tile_region", 5}, {"layer_tile_visible", 2}, {"layer_tile_get_sprite", 1},
        {"layer_tile_get_xscale", 1}, {"layer_tile_get_yscale", 1}, {"layer_tile_get_blend", 1},
        {"layer_tile_get_alpha", 1}, {"layer_tile_get_x", 1}, {"layer_tile_get_y", 1},
        {"layer_tile_get_region", 1}, {"layer_tile_get_visible", 1},
    };
    for (const Row& row : rows) EXPECT_EQ(RegisteredArgc(row.name), row.argc) << row.name;
}

// The background element builtins: the created defaults, the answers for a
// missing element or another kind, frames wrapped into the sprite, the
// lookup by the layer's name, creation in a room that is not running, and
// the registered argument counts.
#include "layer_builtin_fixture.h"

#include "world/sprites.h"
#include "world/sprite_fixture.h"

using namespace layertest;

// One background element and one sprite element share the ground layer, so each getter is asked
// three ways: with the right kind, with an id that finds nothing, and with an id that finds the
// wrong kind.
TEST_F(LayerBuiltinTest, BackgroundElementsKeepTheirSettings)
{
    // The wrap rows further down depend on this sprite having four frames: index 5 comes back as 1
    // and index -1 as 3.
    TestSprite_Define(3, 8, 8, 0, 0, 4);
    const double b = Call("layer_background_create", {std::string("ground"), 3.0}).Number();
    ASSERT_GE(b, 0);
    auto* sprite = LayerElement_Take(LAYER_ELEMENT_SPRITE);
    const double s = CLayerManager::AddElementToLayer(room, ground, sprite, false);
    struct Row {
        const char* getter;
        // The missing column holds the preset for an unknown id and also for an element that is
        // not a background. The presets differ by getter: visible and both scales answer 1, index
        // and sprite answer -1, the others 0.
        double fresh, missing;
    } rows[] = {
        {"layer_background_get_visible", 1, 1},    {"layer_background_get_blend", 4294967295.0, 0},
        {"layer_background_get_alpha", 1, 0},      {"layer_background_get_index", 0, -1},
        {"layer_background_get_speed", 1, 0},      {"layer_background_get_xscale", 1, 1},
        {"layer_background_get_yscale", 1, 1},     {"layer_background_get_htiled", 0, 0},
        {"layer_background_get_vtiled", 0, 0},     {"layer_background_get_stretch", 0, 0},
        {"layer_background_get_sprite", 3, -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Call(row.getter, {b}).Number(), row.fresh) << row.getter;
        EXPECT_EQ(Call(row.getter, {9999.0}).Number(), row.missing) << row.getter;
        // The sprite element does exist in the room, so an id match alone must not satisfy a
        // background getter.
        EXPECT_EQ(Call(row.getter, {s}).Number(), row.missing) << row.getter << " (sprite element)";
    }
    // The rows run in order on the same element and build on each other. The change to sprite 7
    // has to come before the last row, where index 9 is kept as it is because there is no frame
    // count to wrap by. Under sprite 3 the same 9 would wrap to 1.
    struct Set {
        const char* setter;
        const char* getter;
        // The stored column is what the getter answers afterwards, which may differ from the value
        // passed. Blend -1 reads back as 4294967295, the same 32 bits taken as unsigned, while
        // index 2.5 keeps its fraction.
        double value, stored;
    } sets[] = {
        {"layer_background_index", "layer_background_get_index", 5, 1},
        {"layer_background_index", "layer_background_get_index", -1, 3},
        {"layer_background_index", "layer_background_get_index", 2.5, 2.5},
        {"layer_background_blend", "layer_background_get_blend", -1, 4294967295.0},
        {"layer_background_htiled", "layer_background_get_htiled", 1, 1},
        {"layer_background_alpha", "layer_background_get_alpha", 0.5, 0.5},
        {"layer_background_change", "layer_background_get_sprite", 7, 7},
        {"layer_background_index", "layer_background_get_index", 9, 9}, // sprite 7 has no frames
    };
    for (const Set& row : sets) {
        Call(row.setter, {b, row.value});
        EXPECT_EQ(Call(row.getter, {b}).Number(), row.stored) << row.setter << " " << row.value;
    }
    // A bad value for a missing element raises nothing.
    EXPECT_EQ(Call("layer_background_alpha", {9999.0, Ref{REFKIND_LAYER, 1}}).error, "");
    // The answer is 1 only when the element sits on the named layer and is a background. The two
    // calls after this one break one condition each: first the layer, then the kind.
    EXPECT_EQ(Call("layer_background_exists", {std::string("ground"), b}).Number(), 1);
    EXPECT_EQ(Call("layer_background_exists", {std::string("top"), b}).Number(), 0);
    EXPECT_EQ(Call("layer_background_exists", {std::string("ground"), s}).Number(), 0);
    // The destroyer takes any kind.
    Call("layer_background_destroy", {s});
    // The sprite element is gone from the room although it was handed to the background destroyer,
    // so a caller that passes a wrong id loses that element.
    EXPECT_EQ(CLayerManager::GetElementFromID(room, int32_t(s)), nullptr);
    Call("layer_background_destroy", {b});
    EXPECT_EQ(Call("layer_background_get_visible", {b}).Number(), 1);
    // Creating on an unknown layer raises an error, unlike the getters above, which answer a
    // preset for a missing element.
    EXPECT_EQ(Call("layer_background_create", {std::string("none"), 3.0}).error,
              "layer_background_create() - could not find specified layer in current room");
    EXPECT_EQ(Call("layer_background_get_alpha", {}).error, "layer_background_get_alpha() - wrong number of arguments");
}

// The lookup takes a layer name and compares it with the names of the elements on that layer. The
// steps change which element matches first, so their order matters.
TEST_F(LayerBuiltinTest, BackgroundIdsComeFromTheLayerName)
{
    // The first element bearing the layer's name decides, whatever its kind
    // (a new element goes in front of the older ones).
    const double b = Call("layer_background_create", {std::string("ground"), 0.0}).Number();
    // The cast holds because the id has just come from layer_background_create; the map itself
    // hands back elements of any kind.
    auto* bg = static_cast<CBackgroundElement*>(CLayerManager::GetElementFromID(room, int32_t(b)));
    bg->name = "ground";
    EXPECT_EQ(Call("layer_background_get_id", {std::string("ground")}).Number(), b);
    auto* named = LayerElement_TakeAs<CSpriteElement>(LAYER_ELEMENT_SPRITE);
    // The different case still has to match, since it is this sprite element that must be found
    // first and turn the answer into -1.
    named->name = "GROUND";
    CLayerManager::AddElementToLayer(room, ground, named, false);
    // The next expectation means something only if the sprite element stands ahead of the
    // background that bears the same name, so the test stops here if it does not.
    ASSERT_EQ(ground->elements.head, named);
    EXPECT_EQ(Call("layer_background_get_id", {std::string("ground")}).Number(), -1);
    const double t = Call("layer_background_create", {std::string("top"), 0.0}).Number();
    static_cast<CBackgroundElement*>(CLayerManager::GetElementFromID(room, int32_t(t)))->name = "Top";
    EXPECT_EQ(Call("layer_background_get_id", {std::string("top")}).Number(), t);

    // A room that is not running gets the element unrealised.
    Room_ResizeList(2);
    // Room 1 is only a template in the room list; the fixture's room stays the current one.
    Room_SetTemplate(1, new CRoom(), "rm_other");
    CLayer* far = CLayerManager::AddLayer(Room_Data(1), 0, "far");
    // From here on layer names are looked up in room 1, which is why "far" is found although the
    // current room has no such layer.
    Call("layer_set_target_room", {1.0});
    const double f = Call("layer_background_create", {std::string("far"), 0.0}).Number();
    // This must stop the test on failure, because the next lines read through the head of the
    // list.
    ASSERT_EQ(far->elements.count, 1);
    EXPECT_EQ(far->elements.head->id, f);
    EXPECT_FALSE(far->elements.head->realised);
}

// The free count is read after a record has been returned and again after a failed creation. If
// the builtin took its record before converting the sprite argument, the second reading would be
// one lower.
TEST_F(LayerBuiltinTest, ABackgroundCreatedWithABadSpriteTakesNoRecord)
{
    // One element made and given back, so the pool holds a record ready.
    const double made = Call("layer_background_create", {std::string("ground"), 0.0}).Number();
    Call("layer_background_destroy", {made});
    const int32_t ready = LayerPool_FreeCount(LAYER_ELEMENT_BACKGROUND);
    // With an empty pool the comparison below could not show a record being taken from it, so at
    // least one must be free.
    ASSERT_GT(ready, 0);
    // A text cannot serve as the sprite argument. The layer name is valid, so the error comes from
    // the argument and not from the layer lookup.
    EXPECT_NE(Call("layer_background_create", {std::string("ground"), std::string("spr")}).error, "");
    EXPECT_EQ(LayerPool_FreeCount(LAYER_ELEMENT_BACKGROUND), ready) << "no record stranded by the type error";
}

// This is the same free-count check for tiles, whose creation takes eight arguments.
TEST_F(LayerBuiltinTest, ATileCreatedWithABadArgumentTakesNoRecord)
{
    const double made = Call("layer_tile_create", {std::string("ground"), 0.0, 0.0, 1.0, 0.0, 0.0, 8.0, 8.0}).Number();
    Call("layer_tile_destroy", {made});
    const int32_t ready = LayerPool_FreeCount(LAYER_ELEMENT_TILE);
    ASSERT_GT(ready, 0);
    // Only the last of the eight arguments is bad. The seven before it are the ones that worked
    // above, so a record taken at any point before the last conversion would show in the count.
    EXPECT_NE(Call("layer_tile_create", {std::string("ground"), 0.0, 0.0, 1.0, 0.0, 0.0, 8.0, std::string("h")}).error,
              "");
    EXPECT_EQ(LayerPool_FreeCount(LAYER_ELEMENT_TILE), ready) << "no record stranded by the type error";
}

// A name that is not registered makes RegisteredArgc answer -9, which matches neither list, so a
// missing registration and a wrong count both fail here, with the name printed.
TEST_F(LayerBuiltinTest, EveryBackgroundNameIsRegisteredWithItsCount)
{
    const char* const twos[] = {"layer_background_exists", "layer_background_create", "layer_background_visible",
                                "layer_background_htiled", "layer_background_vtiled", "layer_background_xscale",
                                "layer_background_yscale", "layer_background_stretch", "layer_background_blend",
                                "layer_background_alpha", "layer_background_index", "layer_background_speed",
                                "layer_background_sprite", "layer_background_change"};
    const char* const ones[] = {"layer_background_get_id", "layer_background_destroy",
                                "layer_background_get_visible", "layer_background_get_sprite",
                                "layer_background_get_htiled", "layer_background_get_vtiled",
                                "layer_background_get_xscale", "layer_background_get_yscale",
                                "layer_background_get_stretch", "layer_background_get_blend",
                                "layer_background_get_alpha", "layer_background_get_index",
                                "layer_background_get_speed"};
    for (const char* n : twos) EXPECT_EQ(RegisteredArgc(n), 2) << n;
    for (const char* n : ones) EXPECT_EQ(RegisteredArgc(n), 1) << n;
}

// The game's data file as the builder writes it from the asset manifest:
// loaded by the runtime, every object and room stands at the manifest's index
// with its name and settings, the events call the functions the manifest
// names, and the room order is the manifest's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/compiled.h"
#include "core/gc.h"
#include "core/script_table.h"
#include "draw/font.h"
#include "game/assets.h"
#include "runner/harness.h"
#include "runner/object_table.h"
#include "runner/runner_test_support.h"
#include "world/event_unit.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprites.h"
#include "zindle_data_build.h"
#include "zindle_start.h"

namespace {

using namespace zindle;

TEST(ZindleData, TheLoadedFileHoldsTheManifestsObjectsAndRooms)
{
    runner_test::TempFolder folder;
    std::string error;
    ASSERT_TRUE(gametest::StartZindle(folder.Path(), error)) << error;

    // The runtime's internal object follows the game's.
    ASSERT_EQ(Object_Count(), Obj::count + 1);
    ASSERT_EQ(Object_InternalIndex(), Obj::count);
    for (const ObjectEntry& entry : kObjects) {
        SCOPED_TRACE(std::string(entry.name));
        CObject* object = Object_FindByIndex(entry.index);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->m_pName, entry.name);
        EXPECT_EQ(object->m_SpriteIndex, entry.sprite);
        EXPECT_EQ(object->m_MaskIndex, entry.mask);
        EXPECT_EQ(object->m_ParentIndex, entry.parent);
        EXPECT_EQ(object->m_Depth, entry.depth);
        EXPECT_EQ((object->m_Flags & OBJECT_VISIBLE) != 0, entry.visible);
        EXPECT_EQ((object->m_Flags & OBJECT_SOLID) != 0, entry.solid);
        EXPECT_EQ((object->m_Flags & OBJECT_PERSISTENT) != 0, entry.persistent);
        for (const EventEntry& e : entry.events) {
            const CEvent* event = object->FindEvent(e.type, e.subtype);
            ASSERT_NE(event, nullptr) << e.function;
            ASSERT_GE(event->code, 0) << e.function;
            EXPECT_EQ(std::string(hvl::Descriptor()->functions[event->code].name), e.function);
        }
    }
    // The object names reach game code too.
    EXPECT_EQ(Object_FindByName("obj_zindle"), Obj::obj_zindle);
    EXPECT_EQ(Object_FindByName("obj_picture"), Obj::obj_picture);

    ASSERT_EQ(Room_Count(), Room::count);
    for (const RoomEntry& entry : kRooms) {
        SCOPED_TRACE(std::string(entry.name));
        EXPECT_EQ(std::string(Room_Name(entry.index)), entry.name);
        const CRoom* room = Room_Data(entry.index);
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(room->speed, kRoomSpeed);
        // View 0 shows a 640 x 320 camera in the 1280 x 640 window: the whole
        // room of a front-end screen, the part of a level around the player.
        EXPECT_TRUE(room->viewsEnabled);
        EXPECT_EQ(room->width, entry.frontEnd ? kFrontEndWidth : kLevelWidth);
        EXPECT_EQ(room->height, entry.frontEnd ? kFrontEndHeight : kLevelHeight);
        const CRoomView& view = room->views[0];
        EXPECT_TRUE(view.visible);
        EXPECT_EQ(view.width, kFrontEndWidth);
        EXPECT_EQ(view.height, kFrontEndHeight);
        EXPECT_EQ(view.portWidth, kWindowWidth);
        EXPECT_EQ(view.portHeight, kWindowHeight);
    }
    std::vector<int32_t> order;
    for (int32_t r = Room_First(); r >= 0 && order.size() <= std::size(kRoomOrder); r = Room_Next(r)) order.push_back(r);
    EXPECT_EQ(order, std::vector<int32_t>(std::begin(kRoomOrder), std::end(kRoomOrder)));

    // Sprites: the named ones by their names, every other one "spr_<n>".
    ASSERT_EQ(Sprite_SlotCount(), Spr::count);
    std::vector<std::string> spriteNames(Spr::count);
    for (int32_t i = 0; i < Spr::count; ++i) spriteNames[size_t(i)] = "spr_" + std::to_string(i);
    for (const AssetEntry& e : kNamedSprites) spriteNames[size_t(e.index)] = e.name;
    for (int32_t i = 0; i < Spr::count; ++i) {
        EXPECT_EQ(std::string(Sprite_GetName(i)), spriteNames[size_t(i)]);
        EXPECT_EQ(Sprite_FindByName(spriteNames[size_t(i)].c_str()), i);
    }
    ASSERT_EQ(Font_GetCount(), Fnt::count);
    for (const FontEntry& e : kFonts) {
        SCOPED_TRACE(std::string(e.name));
        EXPECT_EQ(std::string(Font_GetName(e.index)), e.name);
        const Font* font = Font_FromIndex(e.index);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->name, e.face);
    }
    Harness_Stop();
}

TEST(ZindleData, AnEventNoCompiledFunctionAnswersStopsTheBuildWithItsName)
{
    static constexpr EventEntry kMissing[] = {{3, 0, "hvl_Object_obj_nothing_Step_0"}};
    std::vector<ObjectEntry> objects(std::begin(kObjects), std::end(kObjects));
    objects[Obj::obj_logo].events = kMissing;
    std::string error;
    EXPECT_FALSE(ZindleData::Build(objects, ZindleData::kSourceDataDir, error));
    EXPECT_NE(error.find("hvl_Object_obj_nothing_Step_0"), std::string::npos) << error;
}

} // namespace

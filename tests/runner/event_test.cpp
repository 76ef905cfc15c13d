// Event keys and the event-name formatter.
#include <gtest/gtest.h>

#include "datafile/header.h"
#include "datafile/objects.h"
#include "loader_fixture.h"
#include "runner/event.h"

// Checks how an event's type and subtype become a 64-bit key and a readable name. The key and most
// name tests need no game data, but a collision event's subtype is an object index, so the last
// test loads a data file first. Names come back in one shared buffer, so a result has to be used
// before the next call.
TEST(EventKeyTest, TypeInTheHighHalfSubtypeInTheLow)
{
    EXPECT_EQ(Event_Key(4, 7), (int64_t(4) << 32) | 7);
    // The subtype must enter the low half as 32 unsigned bits. Sign-extending -1 would set the
    // high half to ones too and lose the type 7.
    EXPECT_EQ(Event_Key(7, -1), (int64_t(7) << 32) | 0xFFFFFFFFll);
    EXPECT_NE(Event_Key(3, 0), Event_Key(3, 1));
}

TEST(EventNameTest, NamesOfEveryKind)
{
    struct Row {
        int32_t type, subtype;
        const char* text;
    };
    // Some subtypes are shown as offsets within their range: 25 reads as User Defined 15 (25 -
    // 10), and 47 as Outside View 7 (47 - 40).
    const Row rows[] = {
        {0, 0, "Create Event"},
        {1, 0, "Destroy Event"},
        {2, 11, "Alarm Event for alarm 11"},
        {3, 2, " Step Event2"},
        {5, 65, "Keyboard Event for A-key Key"},
        {5, 0, "Keyboard Event for <no key> Key"},
        {9, 1, "Key Press Event for <any key> Key"},
        {10, 100, "Key Release Event for Keypad-4 Key"},
        {9, 107, "Key Press Event for Keypad + Key"},
        {9, 123, "Key Press Event for F12 Key"},
        {9, 200, "Key Press Event for <unknown> Key"},
        {6, 0, "Mouse Event for Left Button"},
        {6, 11, "Mouse Event for Mouse Leave"},
        {6, 18, "Mouse Event for Joystick 1 Up"},
        {6, 28, "Mouse Event for Joystick 1 Button 8"},
        {6, 31, "Mouse Event for Joystick 2 Left"},
        {6, 36, "Mouse Event for Joystick 2 Button 1"},
        {6, 20, "Mouse Event for <unknown>"},
        {6, 58, "Mouse Event for Glob Middle Released"},
        {6, 61, "Mouse Event for Mouse Wheel Down"},
        {7, 0, "Other Event: Outside Room"},
        {7, 25, "Other Event: User Defined 15"},
        {7, 47, "Other Event: Outside View 7"},
        {7, 50, "Other Event: Boundary View 0"},
        {7, 58, "Other Event: Animation Update"},
        {7, 59, "Other Event: <unknown>"},
        {7, 62, "Async Event: HTTP"},
        {7, 72, "Async Event: Save-Load"},
        {7, 80, "Async Event: Audio Playback Ended"},
        {7, 76, "Async Event: <unknown>"},
        {8, 64, "Draw Event"},
        {12, 0, "<Unknown Event>"},
        {14, 0, "PreCreate Event"},
        {100000, 3, "<Unknown Event>"},
    };
    for (const Row& r : rows) EXPECT_STREQ(Event_GetName(r.type, r.subtype), r.text) << r.type << "," << r.subtype;
}

TEST(EventNameTest, SharedBufferIsOverwritten)
{
    const char* first = Event_GetName(0, 0);
    const char* second = Event_GetName(1, 0);
    // Compares addresses, not text: both calls return the same pointer, so a caller keeping a name
    // must copy it.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "Destroy Event");
}

TEST_F(LoaderTest, CollisionEventNamesTheOtherObject)
{
    DataFile::Writer w;
    DataFile::AddGen8(w, {});
    DataFile::ObjectDesc wall;
    wall.name = "obj_wall";
    DataFile::AddObjt(w, {wall});
    ASSERT_TRUE(Load(w.Build())) << Error();
    EXPECT_STREQ(Event_GetName(4, 0), " Step Eventobj_wall");
    // Only index 0 exists in this file, so 42 takes the fallback text.
    EXPECT_STREQ(Event_GetName(4, 42), " Step Event<undefined>");
}

// The asset lookup builtins over a loaded game of two objects and three rooms.
#include "query_fixture.h"
#include "room_fixture.h"

using namespace roomtest;

namespace
{

class AssetBuiltinsTest : public RoomGameTest
{
  protected:
    void SetUp() override
    {
        // The base fixture has to be set up before Start can run the game the lookups work on.
        RoomGameTest::SetUp();
        Start();
    }
    double Number(const char* name, double arg)
    {
        ScriptArgs args;
        args.Num(arg);
        CallResult r;
        // The lookups are called without an instance as self; they must work from the argument
        // alone.
        CallInto(r, nullptr, name, args);
        EXPECT_EQ(r.error, "") << name;
        return r.Num();
    }
    double Named(const char* name, const char* text)
    {
        ScriptArgs args;
        args.Str(text);
        CallResult r;
        CallInto(r, nullptr, "asset_get_index", args);
        EXPECT_EQ(r.error, "") << name;
        return r.Num();
    }
    std::string Text(const char* name, double arg)
    {
        ScriptArgs args;
        args.Num(arg);
        CallResult r;
        CallInto(r, nullptr, name, args);
        // The text belongs to the call's result, so it is copied into the returned string while
        // that result is still alive. A result without text becomes "".
        const char* text = RValue_GetText(&r.value);
        return text ? text : "";
    }
};

} // namespace

TEST_F(AssetBuiltinsTest, ObjectsRoomsAndNamesByIndexAndByName)
{
    EXPECT_EQ(Number("object_exists", OBJ_A), 1);
    EXPECT_EQ(Number("object_exists", OBJ_P), 1);
    EXPECT_EQ(Number("object_exists", 2), 0); // the runtime's internal object is none of the game's
    EXPECT_EQ(Number("object_exists", -1), 0);
    EXPECT_EQ(Number("room_exists", ROOM_THIRD), 1);
    // The three rooms have indices 0 to 2, so 3 is the first index past the end.
    EXPECT_EQ(Number("room_exists", 3), 0);
    EXPECT_EQ(Text("room_get_name", ROOM_SECOND), "rm_second");
    // An index out of range gives the literal text "<undefined>" and no script error.
    EXPECT_EQ(Text("room_get_name", 99), "<undefined>");
    EXPECT_EQ(Text("script_get_name", 100999), "<undefined>");
    EXPECT_EQ(Number("path_exists", 0), 0);
    EXPECT_EQ(Named("asset_get_index", "rt_p"), OBJ_P);
    EXPECT_EQ(Named("asset_get_index", "rm_third"), ROOM_THIRD);
    // A name that matches no asset gives -1, which cannot be mistaken for object or room index 0.
    EXPECT_EQ(Named("asset_get_index", "nothing"), -1);
    EXPECT_EQ(Named("asset_get_index", ""), -1);
}

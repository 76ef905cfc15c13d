// The collision, place and position builtins as scripts call them: first
// hits and list forms (appended, ordered by distance), targets of every kind
// (numbers, references, arrays with tilemaps, wrong handles, destroyed and
// missing instances), the self rules of place_meeting and position_meeting,
// distances and the pure geometry tests.
#include <gtest/gtest.h>

#include <cmath>

#include "builtins/array_builtins.h"
#include "core/array.h"
#include "query_fixture.h"
#include "runner/collision_builtins.h"
#include "world/background.h"
#include "world/layer.h"
#include "world/layer_builtins.h"
#include "world/layer_placement.h"
#include "world/sprite_fixture.h"
#include "support/builtin_routine.h"

#include <vector>

namespace query_test
{
namespace
{

// Each test calls builtins by name through CallInto, with a calling instance and a ScriptArgs
// list, and checks the value or error text left in a CallResult. SetUp builds the same small scene
// before every test, and the expected values depend on its coordinates: a ball's box runs 16 units
// from its position, so a covers 100 to 116 on both axes. Table tests name the balls by number and
// turn them into instances through a byCase array. Tests that destroy, free or change instances
// affect nobody else, but the order of steps inside them matters.
class CollisionBuiltinsTest : public QueryTest
{
  protected:
    void SetUp() override
    {
        QueryTest::SetUp();
        // Three balls in a row and a wall; the probe stands apart.
        a = Make(100, 100, QOBJ_BALL);
        // The child kind shows that asking for QOBJ_BALL also returns instances of a derived
        // object. Its box, 110 to 126, overlaps a's 100 to 116 but ends short of c's start at 140;
        // many expected results depend on that overlap and that gap, so moving a ball means
        // reworking the tables.
        b = Make(110, 100, QOBJ_CHILD);
        c = Make(140, 100, QOBJ_BALL);
        wall = Make(300, 300, QOBJ_WALL);
        probe = Make(10, 10, QOBJ_PROBE);
    }
    void TearDown() override
    {
        // This runs after every test, although only the tilemap test puts a background in the
        // table, so it also has to work when there is none.
        Background_FreeAll();
        QueryTest::TearDown();
    }
    CInstance *a = nullptr, *b = nullptr, *c = nullptr, *wall = nullptr, *probe = nullptr;
};

struct FirstHitCase {
    const char* name;
    std::vector<double> args; // the target is appended where `targetAt` says
    int targetAt;
    int32_t target;
    int expected; // 0 none, 1 a, 2 b, 3 c
};

TEST_F(CollisionBuiltinsTest, FirstHitsOfEveryShape)
{
    // Near misses sit beside hits: x 130 falls in the gap between b (ends at 126) and c (starts at
    // 140). The rectangle from (145, 120) to (130, 90) has its corners reversed and must still
    // find c. The ellipse from x 120 to 135 starts beyond a's edge at 116, so the only ball it can
    // return is b, by way of its parent object.
    const FirstHitCase cases[] = {
        {"collision_point", {105, 105, 0, 0}, 2, QOBJ_BALL, 1},
        {"collision_point", {115, 105, 0, 0}, 2, QOBJ_CHILD, 2},
        {"collision_point", {130, 105, 0, 0}, 2, QOBJ_BALL, 0},
        {"collision_rectangle", {125, 90, 145, 95, 0, 0}, 4, -3, 0},
        {"collision_rectangle", {145, 120, 130, 90, 0, 0}, 4, -3, 3},
        {"collision_circle", {135, 108, 6, 0, 0}, 3, QOBJ_BALL, 3},
        {"collision_circle", {128, 80, 4, 0, 0}, 3, QOBJ_BALL, 0},
        {"collision_ellipse", {120, 104, 135, 112, 0, 0}, 4, QOBJ_BALL, 2},
        {"collision_line", {90, 90, 150, 90, 0, 0}, 4, -3, 0},
        {"collision_line", {200, 108, 130, 108, 0, 0}, 4, -3, 3},
        {"instance_position", {141, 101}, 2, QOBJ_BALL, 3},
        {"instance_position", {139, 101}, 2, QOBJ_BALL, 0},
    };
    CInstance* byCase[] = {nullptr, a, b, c};
    for (const FirstHitCase& t : cases) {
        ScriptArgs args;
        for (size_t i = 0; i < t.args.size(); ++i) {
            // The target goes in before the argument whose index equals targetAt, so {105, 105, 0,
            // 0} with targetAt 2 is sent as 105, 105, target, 0, 0.
            if (int(i) == t.targetAt) args.Num(t.target);
            args.Num(t.args[i]);
        }
        // A target in last place has an index the loop never reaches: instance_position has two
        // arguments and targetAt 2.
        if (t.targetAt == int(t.args.size())) args.Num(t.target);
        CallResult r;
        CallInto(r, probe, t.name, args);
        EXPECT_EQ(r.error, "") << t.name;
        const bool ok = t.expected == 0 ? r.IsNoone() : r.IsInstance(byCase[t.expected]->id);
        EXPECT_TRUE(ok) << t.name << " x " << t.args[0];
    }
}

TEST_F(CollisionBuiltinsTest, ListFormsAppendInOrderFoundOrByDistance)
{
    const int32_t list = NewList();
    {
        ScriptArgs args;
        // Distance is measured to an instance's position, not to the middle of its box. From (122,
        // 105) that gives b 13, c about 18.7 and a about 22.6. Box centres would put a before c,
        // so this order tells the two apart.
        args.Num(150).Num(90).Num(94).Num(120).Num(-3).Num(0).Num(0).Num(list).Num(1);
        CallResult r;
        CallInto(r, probe, "collision_rectangle_list", args);
        EXPECT_EQ(r.Num(), 3);
    }
    // Sorted from the rectangle's centre (122, 105): b at 110, c at 140, a at 100.
    EXPECT_EQ(ListIds(list), (std::vector<int32_t>{b->id, c->id, a->id}));
    {
        ScriptArgs args;
        // The line runs from right to left on purpose: from x 150 the distances are c 10, b 40 and
        // a 50, while sorting from the other end would give a, b, c.
        args.Num(150).Num(105).Num(90).Num(105).Num(QOBJ_BALL).Num(0).Num(0).Num(list).Num(1);
        CallResult r;
        CallInto(r, probe, "collision_line_list", args);
        EXPECT_EQ(r.Num(), 3);
    }
    // Appended (never cleared), sorted from the line's first end point (150, 105).
    EXPECT_EQ(ListIds(list), (std::vector<int32_t>{b->id, c->id, a->id, c->id, b->id, a->id}));
    {
        ScriptArgs args;
        args.Num(105).Num(105).Num(-3).Num(list);
        CallResult r;
        CallInto(r, probe, "instance_position_list", args); // ordered absent: false
        EXPECT_EQ(r.Num(), 1);
    }
    {
        ScriptArgs args;
        args.Num(105).Num(105).Num(-3).Num(0).Num(0).Num(9999).Num(0);
        CallResult r;
        CallInto(r, probe, "collision_point_list", args);
        EXPECT_EQ(r.error, "Data structure with index does not exist.");
    }
    {
        ScriptArgs args;
        // The caller is the probe, tried at a's position, so a is not left out as the caller
        // itself. The probe's box then reaches 116 and meets b at 110, but not c at 140.
        args.Num(a->x).Num(a->y).Num(-3).Num(list).Num(0);
        CallResult r;
        CallInto(r, probe, "instance_place_list", args);
        EXPECT_EQ(r.Num(), 2) << "a itself and b beside it";
    }
}

struct ListCase {
    const char* name;
    std::vector<double> before; // arguments before the target
    bool ordered;
    std::vector<int> expected; // 1 a, 2 b, 3 c, in the list's order
};

TEST_F(CollisionBuiltinsTest, ListFormsOfEveryShape)
{
    // The circle around (128, 108) with radius 14 spans x 114 to 142, just enough to touch a (ends
    // at 116) and c (starts at 140). The rectangle ends at 139, one unit short of c. Rows that
    // differ only in the ordered flag show that sorting changes the order and not the set.
    const ListCase cases[] = {
        {"collision_point_list", {112, 105}, false, {1, 2}},
        {"collision_point_list", {112, 105}, true, {2, 1}},  // from (112, 105): b (110, 100) first
        {"collision_circle_list", {128, 108, 14}, true, {3, 2, 1}},
        {"collision_circle_list", {128, 108, 14}, false, {1, 2, 3}},
        {"collision_ellipse_list", {96, 104, 160, 112}, true, {3, 2, 1}}, // centre (128, 108)
        {"collision_rectangle_list", {0, 0, 139, 200}, true, {1, 2}}, // tree order: sorted to compare
        {"collision_line_list", {0, 101, 300, 101}, true, {1, 2, 3}},
    };
    CInstance* byCase[] = {nullptr, a, b, c};
    for (const ListCase& t : cases) {
        // A new list for each row is needed because the list builtins append; a shared one would
        // still hold the ids of earlier rows.
        const int32_t list = NewList();
        ScriptArgs args;
        for (double v : t.before) args.Num(v);
        // After the shape's own numbers come the target, two flags, the list that receives the
        // ids, and the ordered flag.
        args.Num(QOBJ_BALL).Num(0).Num(0).Num(list).Num(t.ordered);
        CallResult r;
        CallInto(r, probe, t.name, args);
        EXPECT_EQ(r.Num(), double(t.expected.size())) << t.name;
        std::vector<int32_t> ids;
        for (int k : t.expected) ids.push_back(byCase[k]->id);
        EXPECT_EQ(ListIds(list), ids) << t.name << (t.ordered ? " ordered" : "");
    }
}

TEST_F(CollisionBuiltinsTest, NotMeAndTheSelfRulesOfPlaceAndPosition)
{
    ScriptArgs point;
    // The last argument is the "not me" flag. With a as both caller and target, the one instance
    // that could match is excluded, although the point lies inside its box.
    point.Num(105).Num(105).Num(a->id).Num(0).Num(1);
    CallResult notMe;
    CallInto(notMe, a, "collision_point", point);
    EXPECT_TRUE(notMe.IsNoone()) << "not me with its own id finds nothing";
    ScriptArgs placeSelf;
    placeSelf.Num(a->x).Num(a->y).Num(-1);
    CallResult meeting;
    CallInto(meeting, a, "place_meeting", placeSelf);
    EXPECT_EQ(meeting.Num(), 0) << "never meets itself";
    ScriptArgs positionSelf;
    positionSelf.Num(105).Num(105).Num(-1);
    CallResult position;
    CallInto(position, a, "position_meeting", positionSelf);
    EXPECT_EQ(position.Num(), 1) << "its own mask counts";
    // place_free sees only solid instances, place_empty every one.
    for (const auto& [name, x, expected] : std::vector<std::tuple<const char*, double, double>>{
             {"place_free", 100, 1}, {"place_empty", 100, 0}, {"place_free", 300, 0}, {"place_empty", 500, 1}}) {
        ScriptArgs args;
        // One number serves as both x and y, since a stands at (100, 100) and the wall at (300,
        // 300). At 100 the place is free, because a is not solid, but not empty; at 300 the solid
        // wall makes it not free.
        args.Num(x).Num(x);
        CallResult r;
        CallInto(r, probe, name, args);
        EXPECT_EQ(r.Num(), expected) << name << " at " << x;
    }
    ScriptArgs emptyOfWall;
    emptyOfWall.Num(100).Num(100).Num(QOBJ_WALL);
    CallResult r;
    CallInto(r, probe, "place_empty", emptyOfWall);
    EXPECT_EQ(r.Num(), 1) << "with an object only that object counts";
    ScriptArgs none;
    CallResult fromStruct;
    CallInto(fromStruct, nullptr, "place_meeting", none.Num(0).Num(0).Num(-3));
    EXPECT_EQ(fromStruct.error, "current self is not an instance");
}

TEST_F(CollisionBuiltinsTest, TargetsThatNameNothingLiveFindNothing)
{
    // The ids are copied first because c must not be read once Instance_Free has run. b is only
    // marked and a only deactivated, so a->id can still be read below.
    const int32_t destroyedId = b->id, freedId = c->id;
    Instance_MarkForDeletion(b);
    Instance_Free(c);
    a->Deactivate();
    for (const int32_t target : {destroyedId, freedId, a->id, 123456, -1, -2, -7, 999}) {
        ScriptArgs args;
        // The rectangle covers the starting position of every instance in the scene, the probe
        // included, so an empty result must come from the target and not from a miss in space.
        args.Num(0).Num(0).Num(640).Num(480).Num(target).Num(0).Num(0);
        CallResult r;
        CallInto(r, probe, "collision_rectangle", args);
        EXPECT_TRUE(r.IsNoone()) << target;
        ScriptArgs place;
        place.Num(100).Num(100).Num(target);
        CallResult p;
        CallInto(p, probe, "place_meeting", place);
        EXPECT_EQ(p.Num(), 0) << target;
    }
}

// The tile set of the tilemap tests: tile 1 shows image 1 of a 32 x 16 image
// whose mask is whole, so a cell that shows it is met anywhere inside.
const uint32_t kTileImages[] = {0, 1};

TEST_F(CollisionBuiltinsTest, ArraysTilemapsAndWrongHandles)
{
    testsupport::RegisterOnce("layer_get_id", &Layers_RegisterBuiltins);
    Layers_InitPools();
    TestSprite_Define(1, 32, 16, 0, 0, 1);
    // Each mask row takes 4 bytes, one bit for each of the 32 pixels, and there are 16 rows.
    const std::vector<uint8_t> solidMask(4 * 16, 0xFF); // tiles collide through the tile set's mask
    TestSprite_SetCollision(1, 0, solidMask.data());
    auto* set = new CBackground();
    set->tileWidth = set->tileHeight = 16;
    set->tileCount = 2;
    set->framesPerTile = 1;
    // The set keeps a pointer to this table, which therefore has static storage and outlives the
    // test body.
    set->tileTable = reinterpret_cast<const uint8_t*>(kTileImages);
    set->collisionSprite = 1;
    Background_Resize(1);
    Background_Set(0, set, "ts_solid");
    CLayerManager::AddLayer(room, 0, "Tiles");
    // One cell at (96, 96), under the point tested.
    ScriptArgs create;
    // The layer and the tile set must exist before this call, which refers to them by name and by
    // index. The single 16 x 16 cell covers 96 to 112, so (105, 105) lies both in it and in a's
    // box.
    create.Str("Tiles").Num(96).Num(96).Num(0).Num(1).Num(1);
    CallResult made;
    CallInto(made, probe, "layer_tilemap_create", create);
    ASSERT_EQ(RValue_RefTag(&made.value), REFKIND_TILEMAP) << made.error;
    const int32_t tilemap = RValue_RefIndex(&made.value);
    // A failed ASSERT inside the lambda leaves only the lambda; the test itself carries on.
    auto setCell = [&](double tile) {
        ScriptArgs cell;
        cell.Value(made.value).Num(tile).Num(0).Num(0);
        CallResult r;
        CallInto(r, probe, "tilemap_set", cell);
        ASSERT_EQ(r.Num(), 1) << r.error;
    };

    RValue targets{};
    RValue_InitUndefined(&targets);
    ArrayRecord* arr = ArrayBuiltins_NewResult(targets);
    Array_SetLength(arr, 2);
    RValue_InitRefTag(arr->ItemAt(0), REFKIND_TILEMAP, tilemap);
    RValue_InitReal(arr->ItemAt(1), QOBJ_BALL);
    // The same array is used with the cell empty and then filled. An empty cell lets the search go
    // on to the ball a; a filled one returns the tilemap reference, although a is still under the
    // point.
    for (const bool solidTile : {false, true}) {
        setCell(solidTile ? 1 : 0);
        ScriptArgs args;
        args.Num(105).Num(105).Value(targets).Num(0).Num(0);
        CallResult r;
        CallInto(r, probe, "collision_point", args);
        const bool tile = RValue_Kind(&r.value) == RV_REF && RValue_RefTag(&r.value) == REFKIND_TILEMAP &&
                          RValue_RefIndex(&r.value) == tilemap;
        EXPECT_EQ(tile, solidTile);
        EXPECT_EQ(r.IsInstance(a->id), !solidTile);
    }
    // The loop ended with tile 1 in the cell, so it is emptied again. With the tilemap as sole
    // target, a under the same point must not be returned.
    setCell(0);
    ScriptArgs tileOnly;
    tileOnly.Num(105).Num(105).Ref(REFKIND_TILEMAP, tilemap);
    CallResult miss;
    CallInto(miss, probe, "instance_position", tileOnly);
    EXPECT_TRUE(miss.IsNoone());
    ScriptArgs wrong;
    // The message prints the reference's tag, not its index: 0x1000001 is 16777217.
    wrong.Num(105).Num(105).Ref(0x1000001, QOBJ_BALL).Num(0).Num(0);
    CallResult handle;
    CallInto(handle, probe, "collision_point", wrong);
    EXPECT_EQ(handle.error, "collision_point being called with handle that isn't a tilemap, instance or object 16777217\n");
    ScriptArgs byRef;
    byRef.Num(105).Num(105).Ref(REFKIND_INSTANCE, a->id).Num(0).Num(0);
    CallResult found;
    CallInto(found, probe, "collision_point", byRef);
    EXPECT_TRUE(found.IsInstance(a->id));
    RValue_FreeIfRef(&targets);
}

TEST_F(CollisionBuiltinsTest, DistancesAndDestroyAndChangeAtAPoint)
{
    struct {
        double x, y, expected;
    } const points[] = {{105, 105, 0}, {100, 100, 0}, {96, 103, 4}, {120, 110, 4}, {97, 96, 5}};
    // Distance runs to the nearest point of a's box, and is 0 inside or on the edge. (120, 110) is
    // 4 from the right edge at 116; (97, 96) is 3 and 4 away from the corner (100, 100), which
    // gives 5.
    for (const auto& p : points) {
        ScriptArgs args;
        args.Num(p.x).Num(p.y);
        CallResult r;
        CallInto(r, a, "distance_to_point", args);
        EXPECT_NEAR(r.Num(), p.expected, 1e-5) << p.x << ", " << p.y;
    }
    ScriptArgs toWall;
    toWall.Num(QOBJ_WALL);
    CallResult d;
    CallInto(d, a, "distance_to_object", toWall);
    // The gap on each axis runs from a's far edge to the wall: 300 - 116 = 184.
    EXPECT_NEAR(d.Num(), std::sqrt(184.0f * 184.0f + 184.0f * 184.0f), 1e-3);
    ScriptArgs toNone;
    toNone.Num(QOBJ_PROBE);
    CallResult none;
    CallInto(none, probe, "distance_to_object", toNone);
    EXPECT_EQ(none.Num(), 1000000) << "only itself: no match";
    ScriptArgs at;
    // x 112 lies where a and b overlap, so one call must destroy both. They are only flagged,
    // which is why their pointers can still be read afterwards.
    at.Num(112).Num(105);
    CallResult destroyed;
    CallInto(destroyed, probe, "position_destroy", at);
    EXPECT_TRUE(a->instanceFlags & INSTANCE_FLAG_DESTROYED);
    EXPECT_TRUE(b->instanceFlags & INSTANCE_FLAG_DESTROYED);
    EXPECT_FALSE(c->instanceFlags & INSTANCE_FLAG_DESTROYED);
    ScriptArgs change;
    // This point is inside c's box, 140 to 156, so c has to have survived the destroy call above.
    // It is changed in place and keeps its pointer.
    change.Num(145).Num(105).Num(QOBJ_PROBE).Num(0);
    CallResult changed;
    CallInto(changed, probe, "position_change", change);
    EXPECT_EQ(c->objectIndex, QOBJ_PROBE);
}

struct GeometryCase {
    const char* name;
    std::vector<double> args;
    double expected;
};

TEST_F(CollisionBuiltinsTest, GeometryTests)
{
    // Rectangle results are 0 for apart, 1 for wholly inside and 2 for partial overlap. Edges
    // count: rectangles sharing only x = 10 give 2. The crossed bars give 2 although neither has a
    // corner in the other, and so does a rectangle that swallows the whole triangle. Unlike
    // collision_rectangle, point_in_rectangle does not reorder reversed corners. For a triangle,
    // corner (0, 0) is inside and (10, 0) is not.
    const GeometryCase cases[] = {
        {"point_in_rectangle", {5, 5, 0, 0, 5, 5}, 1},
        {"point_in_rectangle", {5, 5, 5, 5, 0, 0}, 0},
        {"point_in_circle", {3, 4, 0, 0, 5}, 1},
        {"point_in_circle", {3, 4.1, 0, 0, 5}, 0},
        {"point_in_triangle", {0, 0, 0, 0, 10, 0, 0, 10}, 1},
        {"point_in_triangle", {10, 0, 0, 0, 10, 0, 0, 10}, 0},
        {"point_in_triangle", {2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 0, 0, 10, 10}, 1},
        {"rectangle_in_rectangle", {10, 0, 20, 10, 0, 0, 10, 10}, 2},
        {"rectangle_in_rectangle", {11, 0, 20, 10, 0, 0, 10, 10}, 0},
        {"rectangle_in_rectangle", {-5, 4, 15, 6, 4, -5, 6, 15}, 2},
        {"rectangle_in_circle", {-1, -1, 1, 1, 0, 0, 5}, 1},
        {"rectangle_in_circle", {0, 0, 10, 10, 0, 0, 5}, 2},
        {"rectangle_in_circle", {10, 10, 20, 20, 0, 0, 5}, 0},
        {"rectangle_in_triangle", {-100, -100, 100, 100, 0, 0, 10, 0, 0, 10}, 2},
        {"rectangle_in_triangle", {20, 20, 30, 30, 0, 0, 10, 0, 0, 10}, 0},
        {"rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"rectangle_in_triangle", {-1, -1, 1, 1, 0, 0, 10, 0, 0, 10}, 2},
    };
    for (const GeometryCase& t : cases) {
        ScriptArgs args;
        for (double v : t.args) args.Num(v);
        CallResult r;
        // These builtins work with no calling instance, where place_meeting reports an error.
        CallInto(r, nullptr, t.name, args);
        EXPECT_EQ(r.Num(), t.expected) << t.name << " " << t.args[0] << ", " << t.args[1];
    }
    ScriptArgs snapped;
    // a stands at (100, 100), and 100 is a multiple of 5 on both axes. b's x of 110 leaves 14 when
    // divided by 16, so the second call fails on x alone.
    snapped.Num(5).Num(5);
    CallResult s;
    CallInto(s, a, "place_snapped", snapped);
    EXPECT_EQ(s.Num(), 1);
    ScriptArgs notSnapped;
    notSnapped.Num(16).Num(0);
    CallResult n;
    CallInto(n, b, "place_snapped", notSnapped);
    EXPECT_EQ(n.Num(), 0);
}

} // namespace
} // namespace query_test

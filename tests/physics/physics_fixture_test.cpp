// Fixture definitions and bodies through the builtins: body types, fixture
// ids, points, offsets, materials, and every shape Box2D would refuse turned
// away with a message before it is called.
#include <cmath>

#include "physics/physics_body.h"
#include "physics/physics_test_fixture.h"

using namespace phys;

namespace {

// Drives the fixture builtins by name through Call and compares three things: the number returned,
// the error text, and the state of the Box2D body behind the instance. The usual path is to create
// a definition, give it a shape, add points or material, then bind it to an instance from Make,
// and the first successful bind gives that instance its physicsObject. SetUp must load the game
// and make the world before a test body runs. Refusals are checked in two places: where a setter
// reports its own error, and at the bind, where a definition left without a usable shape yields -1
// and no body.
class FixtureTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        LoadGame();
        MakeWorld();
    }
    // The id comes back as a script number, so it is narrowed here. Tests pass it on with Num and
    // never assume its value.
    int32_t NewFixture() { return static_cast<int32_t>(Call("physics_fixture_create", {}).num); }
};

// A row: calls on a fresh definition d (argument -1 stands for d), then a
// bind; the expected bind result, the last message and the body's type (-1: no body).
struct Op {
    const char* name;
    // Since -1 is swapped for the definition's id wherever it appears, a row cannot pass a literal
    // -1; the negative radius row uses -2 for that reason.
    std::vector<double> args;
};
struct FixtureRow {
    const char* what;
    std::vector<Op> ops;
    // The fixture id the bind returns: 0 for the first fixture on a fresh instance, -1 when the
    // bind is refused.
    int32_t bound;
    // May hold one %d, filled in with the definition's id at run time. An empty string means that
    // no call of the row, the bind included, reported anything.
    const char* message;
    int32_t bodyType;
};

} // namespace

TEST_F(FixtureTest, BuiltinCallsGiveTheirBodiesIdsAndMessages)
{
    const char* kAddPoint = "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points";
    // Sizes are in pixels, at 0.1 metres each in this world. The chain with close neighbours shows
    // that the 0.005 limit is in metres: 0.01 pixels is 0.001 metres and is refused, though 0.01
    // itself is above 0.005. The triangles differ only in order: (0,0), (10,0), (10,10) runs
    // clockwise with y pointing down, and swapping the last two points reverses it.
    const std::vector<FixtureRow> rows = {
        {"density 0: static", {{"physics_fixture_set_box_shape", {-1, 8, 8}}}, 0, "", b2_staticBody},
        {"kinematic", {{"physics_fixture_set_box_shape", {-1, 8, 8}}, {"physics_fixture_set_kinematic", {-1}}}, 0, "",
         b2_kinematicBody},
        {"density 0.5: dynamic", {{"physics_fixture_set_circle_shape", {-1, 8}}, {"physics_fixture_set_density", {-1, 0.5}}},
         0, "", b2_dynamicBody},
        {"clockwise triangle",
         {{"physics_fixture_set_polygon_shape", {-1}},
          {"physics_fixture_add_point", {-1, 0, 0}},
          {"physics_fixture_add_point", {-1, 10, 0}},
          {"physics_fixture_add_point", {-1, 10, 10}}},
         0, "", b2_staticBody},
        {"anti-clockwise triangle",
         {{"physics_fixture_set_polygon_shape", {-1}},
          {"physics_fixture_add_point", {-1, 0, 0}},
          {"physics_fixture_add_point", {-1, 10, 10}},
          {"physics_fixture_add_point", {-1, 10, 0}}},
         // reported at the third point, which stays: Box2D's hull still makes a triangle of them
         0, "ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", b2_staticBody},
        {"two points", {{"physics_fixture_set_polygon_shape", {-1}}, {"physics_fixture_add_point", {-1, 0, 0}},
                        {"physics_fixture_add_point", {-1, 10, 0}}},
         -1, "Too few vertices in polygon shape fixture for obj_pplain", -1},
        {"collinear points",
         {{"physics_fixture_set_polygon_shape", {-1}},
          {"physics_fixture_add_point", {-1, 0, 0}},
          {"physics_fixture_add_point", {-1, 10, 0}},
          {"physics_fixture_add_point", {-1, 20, 0}}},
         -1, "Too few vertices in polygon shape fixture for obj_pplain", -1},
        {"coincident points",
         {{"physics_fixture_set_polygon_shape", {-1}},
          {"physics_fixture_add_point", {-1, 0, 0}},
          {"physics_fixture_add_point", {-1, 0, 0}},
          {"physics_fixture_add_point", {-1, 0, 0}}},
         -1, "Too few vertices in polygon shape fixture for obj_pplain", -1},
        {"no shape", {}, -1, "No fixture shape data present for obj_pplain\n", -1},
        {"circle radius 0", {{"physics_fixture_set_circle_shape", {-1, 0}}}, -1,
         "No fixture shape data present for obj_pplain\n", -1},
        {"circle radius -2", {{"physics_fixture_set_circle_shape", {-1, -2}}}, -1,
         "No fixture shape data present for obj_pplain\n", -1},
        {"box 0 wide", {{"physics_fixture_set_box_shape", {-1, 0, 5}}}, -1,
         "No fixture shape data present for obj_pplain\n", -1},
        {"edge of no length", {{"physics_fixture_set_edge_shape", {-1, 5, 5, 5, 5}}}, -1,
         "No fixture shape data present for obj_pplain\n", -1},
        {"edge", {{"physics_fixture_set_edge_shape", {-1, 0, 0, 50, 0}}}, 0, "", b2_staticBody},
        {"chain of one point", {{"physics_fixture_set_chain_shape", {-1, 0}}, {"physics_fixture_add_point", {-1, 0, 0}}},
         -1, "physics_fixture_set_chain_shape: a chain needs at least 2 points, each further than 0.005 from the one "
             "before, for obj_pplain",
         -1},
        {"loop of two points",
         {{"physics_fixture_set_chain_shape", {-1, 1}},
          {"physics_fixture_add_point", {-1, 0, 0}},
          {"physics_fixture_add_point", {-1, 10, 0}}},
         -1, "physics_fixture_set_chain_shape: a chain needs at least 3 points, each further than 0.005 from the one "
             "before, for obj_pplain",
         -1},
        {"chain with neighbours too close",
         {{"physics_fixture_set_chain_shape", {-1, 0}},
          {"physics_fixture_add_point", {-1, 0, 0}},
          {"physics_fixture_add_point", {-1, 0.01, 0}},
          {"physics_fixture_add_point", {-1, 10, 0}}},
         -1, "physics_fixture_set_chain_shape: a chain needs at least 2 points, each further than 0.005 from the one "
             "before, for obj_pplain",
         -1},
        {"open chain",
         {{"physics_fixture_set_chain_shape", {-1, 0}},
          {"physics_fixture_add_point", {-1, 0, 0}},
          {"physics_fixture_add_point", {-1, 10, 0}},
          {"physics_fixture_add_point", {-1, 20, 5}}},
         0, "", b2_staticBody},
        {"point on a box", {{"physics_fixture_set_box_shape", {-1, 5, 5}}, {"physics_fixture_add_point", {-1, 0, 0}}},
         0, kAddPoint, b2_staticBody},
        {"point without a shape", {{"physics_fixture_add_point", {-1, 0, 0}}}, -1,
         "No fixture shape data present for obj_pplain\n", -1},
        {"non-finite radius", {{"physics_fixture_set_circle_shape", {-1, NAN}}}, -1,
         "No fixture shape data present for obj_pplain\n", -1},
    };
    for (const FixtureRow& row : rows) {
        // Every row gets its own instance and definition, so a successful bind returns 0 and no
        // shape or body carries over from the row before.
        CInstance* inst = Make(100, 100, PLAIN);
        const int32_t d = NewFixture();
        std::string last;
        for (const Op& op : row.ops) {
            std::vector<Value> args;
            // NAN compares unequal to -1, so it passes through to the builtin unchanged.
            for (double a : op.args) args.push_back(Num(a == -1 ? d : a));
            const Result r = Call(op.name, args);
            // Only a non-empty error overwrites the last one. That keeps the anti-clockwise
            // triangle's warning from its third point, even though the bind after it succeeds
            // silently.
            if (!r.error.empty()) last = r.error;
        }
        const Result bound = Call("physics_fixture_bind", {Num(d), Num(inst->id)});
        if (!bound.error.empty()) last = bound.error;
        EXPECT_EQ(bound.num, row.bound) << row.what;
        std::string want = row.message;
        if (want.find("%d") != std::string::npos) want.replace(want.find("%d"), 2, std::to_string(d));
        // A refused shape reports when it is set; the bind then finds no shape (the last message).
        EXPECT_EQ(last, want) << row.what;
        // A refused bind must leave the instance with no physics object at all, not one with an
        // empty body.
        if (row.bodyType < 0) {
            EXPECT_EQ(inst->physicsObject, nullptr) << row.what;
        } else {
            // An ASSERT, because the next line dereferences the pointer.
            ASSERT_NE(inst->physicsObject, nullptr) << row.what;
            EXPECT_EQ(inst->physicsObject->body->GetType(), row.bodyType) << row.what;
        }
        Instance_Free(inst);
    }
}

TEST_F(FixtureTest, ShapeRefusalsNameTheShapeBuiltin)
{
    const int32_t d = NewFixture();
    // The arguments hold the real definition id and no placeholder, so here -1 can be passed as a
    // half extent.
    struct Refusal {
        const char* name;
        std::vector<double> args;
        const char* message;
    };
    // NAN and INFINITY are stopped by a general argument check with its own wording, while finite
    // values get the message of the shape. The 1e-20 box is above 0 and still refused, so the
    // check on the extents is stricter than a plain sign test.
    for (const Refusal& r : std::vector<Refusal>{
             {"physics_fixture_set_circle_shape", {double(d), 0}, "physics_fixture_set_circle_shape: the radius must be a finite number above 0"},
             {"physics_fixture_set_circle_shape", {double(d), INFINITY}, "physics_fixture_set_circle_shape: argument is not a finite number"},
             {"physics_fixture_set_box_shape", {double(d), 5, -1}, "physics_fixture_set_box_shape: the half extents must be finite numbers above 0"},
             {"physics_fixture_set_box_shape", {double(d), 1e-20, 1e-20}, "physics_fixture_set_box_shape: the half extents must be finite numbers above 0"},
             {"physics_fixture_set_edge_shape", {double(d), 1, 1, 1, 1}, "physics_fixture_set_edge_shape: the edge's ends must be finite and further apart than 0.005"},
             {"physics_fixture_set_edge_shape", {double(d), NAN, 1, 1, 1}, "physics_fixture_set_edge_shape: argument is not a finite number"},
         }) {
        std::vector<Value> args;
        for (double a : r.args) args.push_back(Num(a));
        EXPECT_EQ(Call(r.name, args).error, r.message);
    }
}

TEST_F(FixtureTest, TwoDefinitionsOnOneInstanceShareItsBody)
{
    CInstance* inst = Make(100, 100, PLAIN);
    EXPECT_EQ(BindBox(inst, 5, 5, 0), 0);
    // Density 1 would make a dynamic body if this box were bound first. Here it only adds fixture
    // 1 to the body that the density 0 box already made static.
    EXPECT_EQ(BindBox(inst, 3, 3, 1), 1);
    EXPECT_EQ(inst->physicsObject->body->GetType(), b2_staticBody); // the first's choice
    EXPECT_EQ(inst->physicsObject->fixtures.size(), 2u);
}

TEST_F(FixtureTest, APolygonTakesEightPointsAndAChainAny)
{
    const int32_t poly = NewFixture();
    Call("physics_fixture_set_polygon_shape", {Num(poly)});
    for (int i = 0; i < 8; ++i) {
        // Steps of 45 degrees: i = 0 gives (10, 0) and i = 2 gives (0, 10), which is lower on the
        // screen, so the order is clockwise.
        const double a = 2 * M_PI * i / 8; // clockwise on screen (y down)
        EXPECT_EQ(Call("physics_fixture_add_point", {Num(poly), Num(10 * std::cos(a)), Num(10 * std::sin(a))}).error,
                  "")
            << i;
    }
    // The ninth point goes over the limit of 8, and the eight before it were each accepted without
    // an error.
    EXPECT_EQ(Call("physics_fixture_add_point", {Num(poly), Num(0), Num(0)}).error,
              "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
    const int32_t chain = NewFixture();
    Call("physics_fixture_set_chain_shape", {Num(chain), callbyname::Bool(false)});
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Call("physics_fixture_add_point", {Num(chain), Num(i * 5), Num(0)}).error, "");
    CInstance* inst = Make(0, 0, PLAIN);
    EXPECT_EQ(Call("physics_fixture_bind", {Num(chain), Num(inst->id)}).num, 0);
    // An open chain has one child edge between each pair of neighbours, so 20 points give 19. A
    // closed loop would give 20.
    EXPECT_EQ(inst->physicsObject->body->GetFixtureList()->GetShape()->GetChildCount(), 19);
}

TEST_F(FixtureTest, APolygonAfterAnEdgeStartsWithoutPoints)
{
    const int32_t d = NewFixture();
    Call("physics_fixture_set_edge_shape", {Num(d), Num(0), Num(0), Num(10), Num(0)});
    Call("physics_fixture_set_polygon_shape", {Num(d)});
    Call("physics_fixture_add_point", {Num(d), Num(0), Num(0)});
    // Exactly one point shows that nothing of the edge was left in the list when the shape
    // changed.
    EXPECT_EQ(PhysicsFixture_Find(d)->points.size(), 1u);
    // A box keeps no point list: a later point reads nothing freed.
    Call("physics_fixture_set_box_shape", {Num(d), Num(5), Num(5)});
    EXPECT_TRUE(PhysicsFixture_Find(d)->points.empty());
}

TEST_F(FixtureTest, BindExtMovesTheShapeAndNotTheBody)
{
    CInstance* inst = Make(100, 100, PLAIN);
    const int32_t d = NewFixture();
    Call("physics_fixture_set_box_shape", {Num(d), Num(4), Num(4)});
    // The offset of 16 pixels becomes 1.6 metres in the body's own coordinates, which is where the
    // centroid is read below. The body stays at the instance's 100 pixels, or 10 metres.
    EXPECT_EQ(Call("physics_fixture_bind_ext", {Num(d), Num(inst->id), Num(16), Num(0)}).num, 0);
    const b2Body* body = inst->physicsObject->body;
    EXPECT_FLOAT_EQ(body->GetPosition().x, 10);
    EXPECT_FLOAT_EQ(body->GetPosition().y, 10);
    const auto* box = static_cast<const b2PolygonShape*>(body->GetFixtureList()->GetShape());
    EXPECT_NEAR(box->m_centroid.x, 1.6f, 1e-5);
    EXPECT_EQ(inst->x, 100);
}

TEST_F(FixtureTest, MaterialsVelocitiesAndRemoval)
{
    CInstance* inst = Make(100, 100, PLAIN);
    BindBox(inst, 5, 5, 0);
    // A negative friction is not stored: the getter on the next line reads 0.
    EXPECT_EQ(Call("physics_set_friction", {Num(0), Num(-1)}, inst).num, 0);
    EXPECT_EQ(Call("physics_get_friction", {Num(0)}, inst).num, 0);
    Call("physics_set_density", {Num(0), Num(-3)}, inst); // Box2D asserts against it: kept at 0
    EXPECT_EQ(Call("physics_get_density", {Num(0)}, inst).num, 0);
    // The instance has only fixture 0, so asking for fixture 7 answers 0.
    EXPECT_EQ(Call("physics_get_restitution", {Num(7)}, inst).num, 0);
    // Linear velocity: zero leaves a static body static, anything else makes it kinematic.
    b2Body* body = inst->physicsObject->body;
    // Zero has to be tried first, because the non-zero velocity below changes the body's type.
    PhysicsBody_SetLinearVelocity(inst->physicsObject, 0, 0);
    EXPECT_EQ(body->GetType(), b2_staticBody);
    PhysicsBody_SetLinearVelocity(inst->physicsObject, 1, 0);
    EXPECT_EQ(body->GetType(), b2_kinematicBody);
    // The three removals give three different answers: 0 for -3 with a fixture id that was never
    // bound, 1 for a fixture really removed, and -1 for an instance id that does not exist.
    // Fixture 0 goes only now because the material calls above needed it.
    EXPECT_EQ(Call("physics_remove_fixture", {Num(-3), Num(5)}).num, 0);
    EXPECT_EQ(Call("physics_remove_fixture", {Num(inst->id), Num(0)}).num, 1);
    EXPECT_EQ(Call("physics_remove_fixture", {Num(123456), Num(0)}).num, -1);
    // Negative dampings reach the body as 0 (Box2D asserts against them).
    const int32_t def = static_cast<int32_t>(Call("physics_fixture_create", {}).num);
    Call("physics_fixture_set_box_shape", {Num(def), Num(4), Num(4)});
    // A density above 0 makes the body dynamic.
    Call("physics_fixture_set_density", {Num(def), Num(1)});
    Call("physics_fixture_set_linear_damping", {Num(def), Num(-2)});
    Call("physics_fixture_set_angular_damping", {Num(def), Num(-1)});
    CInstance* damped = Make(300, 100, PLAIN);
    ASSERT_EQ(Call("physics_fixture_bind", {Num(def), Num(damped->id)}).error, "");
    EXPECT_EQ(damped->physicsObject->body->GetLinearDamping(), 0);
    EXPECT_EQ(damped->physicsObject->body->GetAngularDamping(), 0);
}

TEST_F(FixtureTest, MassDataBox2DWouldRefuseIsRefused)
{
    CInstance* inst = Make(100, 100, PLAIN);
    BindBox(inst, 5, 5, 1);
    // The centre is 100 pixels, or 10 metres, away, so mass times squared distance is 2 * 10 * 10
    // = 200, far above the inertia of 1. With the centre at 0 the product is 0 and the same
    // inertia is accepted.
    EXPECT_EQ(Call("physics_mass_properties", {Num(2), Num(100), Num(0), Num(1)}, inst).error,
              "physics_mass_properties: the inertia must exceed the mass times the squared distance of the centre");
    EXPECT_EQ(Call("physics_mass_properties", {Num(2), Num(0), Num(0), Num(1)}, inst).error, "");
    EXPECT_FLOAT_EQ(inst->physicsObject->body->GetMass(), 2);
    EXPECT_EQ(Call("physics_apply_force", {Num(0), Num(0), Num(NAN), Num(0)}, inst).error,
              "physics_apply_force: argument is not a finite number");
    // 1e30 is finite, so it gets past the check that stops NAN and is refused by a separate limit
    // on size.
    EXPECT_EQ(Call("physics_apply_impulse", {Num(0), Num(0), Num(1e30), Num(0)}, inst).error,
              "physics_apply_impulse: argument is out of range");
}

TEST_F(FixtureTest, AShapeFarFromItsBodyForItsSizeIsRefused)
{
    CInstance* inst = Make(100, 100, PLAIN);
    const int32_t d = NewFixture();
    // The radius is 0.01 metres and the offset below 10,000 metres. Box2D subtracts mass times
    // squared distance from the inertia about the body's origin; the circle's own share, about
    // 0.00005 per unit of mass against 100,000,000, is lost in float rounding, and Box2D asserts
    // that the result is above 0.
    Call("physics_fixture_set_circle_shape", {Num(d), Num(0.1)});
    Call("physics_fixture_set_density", {Num(d), Num(1)});
    // The message names physics_fixture_bind although the call was the ext form, so both report
    // under one name.
    EXPECT_EQ(Call("physics_fixture_bind_ext", {Num(d), Num(inst->id), Num(1e5), Num(0)}).error,
              "physics_fixture_bind: the shape lies too far from its body for its size for obj_pplain");
    // The refusal must come before any body is attached to the instance.
    EXPECT_EQ(inst->physicsObject, nullptr);
}

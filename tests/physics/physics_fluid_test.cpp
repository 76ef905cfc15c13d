// The particle solver in scenes whose outcome each test works out itself:
// water keeps its volume and levels, viscosity slows a flow, elastic and
// spring groups return to their shapes, powder piles, colours blend, rigid
// groups move as one body, particles push bodies, equal runs give equal bits
// and a settled fluid's step allocates nothing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "gfx/allocation_probe.h"
#include "physics/physics_test_fixture.h"

using namespace phys;

namespace {

constexpr float kScale = 0.1f; // metres per pixel
constexpr float kRadius = 1.0f; // pixels
constexpr float kSpacing = PhysicsParticles::kRestSpacing * 2 * kRadius; // the lattice's, in pixels

class FluidTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        LoadGame();
        MakeWorld(kScale);
        Call("physics_particle_set_radius", {Num(kRadius)});
    }
    // A static body of edges through the points (pixels), in order.
    void Edges(std::vector<std::pair<float, float>> points, float friction = 0.2f)
    {
        CInstance* holder = Make(0, 0, GROUND);
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            const double def = Call("physics_fixture_create", {}).num;
            Call("physics_fixture_set_edge_shape", {Num(def), Num(points[i].first), Num(points[i].second),
                                                    Num(points[i + 1].first), Num(points[i + 1].second)});
            Call("physics_fixture_set_friction", {Num(def), Num(friction)});
            ASSERT_EQ(Call("physics_fixture_bind", {Num(def), Num(holder->id)}).error, "");
            Call("physics_fixture_delete", {Num(def)});
        }
    }
    // An open box: walls from y0 down to the floor at y1, between x0 and x1.
    void Box(float x0, float y0, float x1, float y1, float friction = 0.2f)
    {
        Edges({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}, friction);
    }
    // A group of a box of half extents (pixels) at (x, y): its slot.
    int32_t Group(uint32_t flags, uint32_t groupFlags, float x, float y, float hw, float hh, int32_t colour = 0xFFFFFF,
                  float angle = 0, float vx = 0, float vy = 0)
    {
        Call("physics_particle_group_begin", {Num(flags), Num(groupFlags), Num(x), Num(y), Num(angle), Num(vx), Num(vy),
                                              Num(0), Num(colour), Num(1), Num(1), Num(0)});
        Call("physics_particle_group_box", {Num(hw), Num(hh)});
        return static_cast<int32_t>(Call("physics_particle_group_end", {}).num);
    }
    void Frames(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i) Step();
    }
    const PhysicsParticles& Particles() const { return m_world->particles; }
    b2Vec2 At(int32_t i) const { return (1.0f / kScale) * Particles().Position(i); }
    // The particles of a group, in pixels.
    std::vector<b2Vec2> Points(int32_t slot) const
    {
        std::vector<b2Vec2> out;
        const PhysicsParticles::Group* g = Particles().GroupAt(slot);
        for (int32_t i = g ? g->first : 0; g && i < g->last; ++i) out.push_back(At(i));
        return out;
    }
    // The closest two particles of the world, in pixels.
    float Closest() const
    {
        float best = 1e9f;
        for (int32_t i = 0; i < Particles().Count(); ++i)
            for (int32_t j = i + 1; j < Particles().Count(); ++j) best = std::min(best, (At(i) - At(j)).Length());
        return best;
    }
    // Width and height of a group's bounding box.
    static b2Vec2 Extent(const std::vector<b2Vec2>& pts)
    {
        b2Vec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
        for (const b2Vec2& p : pts) {
            lo = b2Min(lo, p);
            hi = b2Max(hi, p);
        }
        return hi - lo;
    }
    // The greatest distance of a group's particles from their rest places
    // after the best fit of the rest shape onto them (translation and turn).
    static float ShapeError(const std::vector<b2Vec2>& rest, const std::vector<b2Vec2>& now)
    {
        b2Vec2 cr(0, 0), cn(0, 0);
        for (size_t i = 0; i < rest.size(); ++i) {
            cr += rest[i];
            cn += now[i];
        }
        cr *= 1.0f / static_cast<float>(rest.size());
        cn *= 1.0f / static_cast<float>(rest.size());
        float dot = 0, cross = 0;
        for (size_t i = 0; i < rest.size(); ++i) {
            dot += b2Dot(rest[i] - cr, now[i] - cn);
            cross += b2Cross(rest[i] - cr, now[i] - cn);
        }
        const float a = std::atan2(cross, dot);
        const b2Rot rot(a);
        float worst = 0;
        for (size_t i = 0; i < rest.size(); ++i) worst = std::max(worst, (cn + b2Mul(rot, rest[i] - cr) - now[i]).Length());
        return worst;
    }
};

// A column of water poured into a box settles to a level layer whose height
// is the column's area over the box's width, and no two particles come closer
// than half a diameter.
TEST_F(FluidTest, APouredColumnSettlesToALevelLayerOfItsVolume)
{
    constexpr float kLeft = 100, kRight = 160, kFloor = 300;
    Box(kLeft, 100, kRight, kFloor);
    const int32_t slot = Group(0, 0, 111.5f, 268, 10, 30); // 20 x 60 pixels, on the floor at the left
    const int32_t n = Call("physics_particle_group_count", {Num(slot)}).num;
    ASSERT_GT(n, 400);
    // Each particle stands for one lattice cell of the column.
    const float expected = static_cast<float>(n) * kSpacing * kSpacing / (kRight - kLeft);
    Frames(600);
    // A layer of even density from the floor up has its centroid at half its height.
    float sum = 0, leftTop = 1e9f, rightTop = 1e9f;
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2 p = At(i);
        sum += kFloor - p.y;
        EXPECT_GT(p.x, kLeft) << i;
        EXPECT_LT(p.x, kRight) << i;
        EXPECT_LT(p.y, kFloor) << i;
        if (p.x < kLeft + 15) leftTop = std::min(leftTop, p.y);
        if (p.x > kRight - 15) rightTop = std::min(rightTop, p.y);
    }
    const float height = 2 * sum / static_cast<float>(n);
    EXPECT_NEAR(height, expected, 0.05f * expected);
    EXPECT_NEAR(leftTop, rightTop, 2 * kSpacing); // level
    EXPECT_GE(Closest(), kRadius);                // half a diameter
}


// The solver's working buffers are kept between steps: once a fluid has
// settled in its box, a step of its particles allocates nothing.
TEST_F(FluidTest, ASettledFluidStepsWithoutAllocating)
{
    Box(100, 100, 160, 300);
    Group(0, 0, 111.5f, 268, 10, 30);
    Frames(600);
    PhysicsParticles& particles = m_world->particles;
    const int64_t before = AllocationProbe_Count();
    for (int32_t i = 0; i < 10; ++i) particles.Step(m_world->World(), 1.0f / 60.0f);
    EXPECT_EQ(AllocationProbe_Count() - before, 0);
    EXPECT_GT(particles.Solver().PairCount(), 0u);
}

// Viscous water flows down a slope more slowly than plain water: the frames
// each takes to carry its centre past the same mark.
TEST_F(FluidTest, ViscousWaterFlowsDownASlopeMoreSlowly)
{
    Edges({{100, 100}, {400, 220}, {600, 220}});
    auto framesToFlow = [&](uint32_t flags) {
        const int32_t slot = Group(flags, 0, 130, 96, 10, 8);
        int32_t frames = 0;
        while (frames < 1200 && Call("physics_particle_group_get_centre_x", {Num(slot)}).num < 300) {
            Step();
            ++frames;
        }
        Call("physics_particle_group_delete", {Num(slot)});
        Step();
        return frames;
    };
    const int32_t water = framesToFlow(0), viscous = framesToFlow(PhysicsParticles::kViscous);
    EXPECT_LT(water, 600);
    EXPECT_LT(viscous, 1200);
    EXPECT_GT(viscous, water * 5 / 4);
}

// An elastic group dropped on the floor deforms and springs back to within
// 5% of its rest shape; a spring group stretched by half and let go returns.
TEST_F(FluidTest, ElasticAndSpringGroupsReturnToTheirShapes)
{
    Box(0, 0, 600, 300);
    const int32_t elastic = Group(PhysicsParticles::kElastic, 0, 150, 200, 15, 15);
    const std::vector<b2Vec2> rest = Points(elastic);
    const b2Vec2 size = Extent(rest);
    float worst = 0;
    for (int32_t f = 0; f < 300; ++f) {
        Step();
        worst = std::max(worst, ShapeError(rest, Points(elastic)));
    }
    const b2Vec2 now = Extent(Points(elastic));
    EXPECT_GT(Call("physics_particle_group_get_centre_y", {Num(elastic)}).num, 270); // it fell and lies on the floor
    EXPECT_NEAR(now.x, size.x, 0.05f * size.x);
    EXPECT_NEAR(now.y, size.y, 0.05f * size.y);
    EXPECT_LT(ShapeError(rest, Points(elastic)), 0.05f * size.x);

    Call("physics_world_gravity", {Num(0), Num(0)});
    const int32_t spring = Group(PhysicsParticles::kSpring, 0, 400, 100, 15, 6);
    const std::vector<b2Vec2> springRest = Points(spring);
    const b2Vec2 springSize = Extent(springRest);
    const PhysicsParticles::Group* g = Particles().GroupAt(spring);
    for (int32_t i = g->first; i < g->last; ++i) {
        const b2Vec2 p = Particles().Position(i);
        m_world->particles.SetPosition(i, b2Vec2(40 * kScale + 1.5f * (p.x - 40 * kScale) , p.y));
    }
    EXPECT_NEAR(Extent(Points(spring)).x, 1.5f * springSize.x, 0.01f);
    Frames(300);
    const b2Vec2 back = Extent(Points(spring));
    EXPECT_NEAR(back.x, springSize.x, 0.05f * springSize.x);
    EXPECT_NEAR(back.y, springSize.y, 0.05f * springSize.x);
}

// Powder poured on a floor grows a heap with sloping sides; water poured the
// same way spreads to an even layer.
TEST_F(FluidTest, PowderPilesWhereWaterLevels)
{
    Box(100, 0, 300, 300, 1.0f);
    auto slopeOf = [&](uint32_t flags) {
        // Twenty handfuls let go just above the heap's top, then time to settle.
        float top = 300;
        for (int32_t i = 0; i < 20; ++i) {
            Group(flags, 0, 200, top - 8, 4, 4);
            Frames(20);
            for (int32_t k = 0; k < Particles().Count(); ++k) top = std::min(top, At(k).y);
        }
        Frames(180);
        // The heap's height over half its footprint, both in pixels.
        float left = 300, right = 100;
        top = 300;
        for (int32_t i = 0; i < Particles().Count(); ++i) {
            top = std::min(top, At(i).y);
            left = std::min(left, At(i).x);
            right = std::max(right, At(i).x);
        }
        Call("physics_particle_delete_region_box", {Num(200), Num(150), Num(200), Num(200)});
        Step();
        return std::atan2(300 - top, 0.5f * (right - left)) * 180 / 3.14159265f;
    };
    const float water = slopeOf(0), powder = slopeOf(PhysicsParticles::kPowder);
    EXPECT_LT(water, 5);
    EXPECT_GT(powder, 20);
}

// Colour-mixing particles of two colours blend where they meet; the far ends
// keep their colours, and without the flag nothing blends.
TEST_F(FluidTest, ColourMixingBlendsAtTheBoundary)
{
    Call("physics_world_gravity", {Num(0), Num(0)});
    for (uint32_t flags : {PhysicsParticles::kColourMixing, 0u}) {
        const int32_t red = Group(flags, 0, 90, 100, 10, 10, 0x0000FF);
        const int32_t blue = Group(flags, 0, 109.5f, 100, 10, 10, 0xFF0000);
        Frames(60);
        int32_t blended = 0;
        uint8_t farRed = 0, farBlue = 0;
        for (int32_t slot : {red, blue}) {
            const PhysicsParticles::Group* g = Particles().GroupAt(slot);
            for (int32_t i = g->first; i < g->last; ++i) {
                const PhysicsParticleColour c = Particles().Colour(i);
                blended += c.r > 40 && c.b > 40;
                if (At(i).x < 82) farRed = std::max(farRed, c.b);
                if (At(i).x > 120) farBlue = std::max(farBlue, c.r);
            }
        }
        if (flags) {
            EXPECT_GT(blended, 10);
            EXPECT_LT(farRed, 40);
            EXPECT_LT(farBlue, 40);
        } else {
            EXPECT_EQ(blended, 0);
        }
        Call("physics_particle_group_delete", {Num(red)});
        Call("physics_particle_group_delete", {Num(blue)});
    }
}

// A rigid bar dropped across a slope turns to lie along it and keeps its
// shape on the way; the group's angle and position answer from its particles.
TEST_F(FluidTest, ARigidGroupFallsAndTurnsAsOneBody)
{
    Edges({{100, 200}, {400, 300}, {400, 200}}); // a slope of about 18.4 degrees down to a wall
    const int32_t bar = Group(0, PhysicsParticles::kGroupRigid, 250, 220, 30, 4);
    const std::vector<b2Vec2> rest = Points(bar);
    float worst = 0;
    for (int32_t f = 0; f < 240; ++f) {
        Step();
        worst = std::max(worst, ShapeError(rest, Points(bar)));
    }
    EXPECT_LT(worst, 0.02f * kSpacing);
    EXPECT_NEAR(Call("physics_particle_group_get_angle", {Num(bar)}).num, std::atan2(100.0, 300.0) * 180 / 3.14159265, 1);
    // The group's origin sits at the middle of its (symmetric) rest shape.
    EXPECT_NEAR(Call("physics_particle_group_get_x", {Num(bar)}).num,
                Call("physics_particle_group_get_centre_x", {Num(bar)}).num, 1);
    EXPECT_NEAR(Call("physics_particle_group_get_y", {Num(bar)}).num,
                Call("physics_particle_group_get_centre_y", {Num(bar)}).num, 1);
}

// Water thrown at a light box on the floor pushes it along.
TEST_F(FluidTest, ParticlesPushALightDynamicBox)
{
    Box(0, 0, 600, 300);
    CInstance* crate = Make(300, 290, BOX);
    BindBox(crate, 10, 10, 0.05f);
    Frames(30); // the crate settles
    const float before = crate->x;
    Group(0, 0, 230, 280, 15, 15, 0xFFFFFF, 0, 300, 0);
    Frames(120);
    EXPECT_GT(crate->x, before + 10);
}

// Particles rest on every kind of fixture shape and none ends inside one.
TEST_F(FluidTest, EveryFixtureShapeHoldsParticles)
{
    struct Row {
        const char* name;
        std::function<void(double def)> shape;
        std::function<bool(b2Vec2 p)> inside; // pixels
    };
    const Row rows[] = {
        {"circle", [&](double def) { Call("physics_fixture_set_circle_shape", {Num(def), Num(20)}); },
         [](b2Vec2 p) { return (p - b2Vec2(300, 250)).Length() < 20; }},
        {"polygon", [&](double def) { Call("physics_fixture_set_box_shape", {Num(def), Num(25), Num(10)}); },
         [](b2Vec2 p) { return std::fabs(p.x - 300) < 25 && std::fabs(p.y - 250) < 10; }},
        {"edge", [&](double def) { Call("physics_fixture_set_edge_shape", {Num(def), Num(-40), Num(0), Num(40), Num(0)}); },
         [](b2Vec2 p) { return std::fabs(p.x - 300) < 40 && p.y > 250; }},
        {"chain",
         [&](double def) {
             Call("physics_fixture_set_chain_shape", {Num(def), callbyname::Bool(false)});
             for (auto [x, y] : {std::pair{-40, -20}, std::pair{0, 0}, std::pair{40, -20}})
                 Call("physics_fixture_add_point", {Num(def), Num(x), Num(y)});
         },
         [](b2Vec2 p) { return std::fabs(p.x - 300) < 40 && p.y > 250 + std::fabs(p.x - 300) * -0.5f; }},
    };
    for (const Row& row : rows) {
        CInstance* holder = Make(300, 250, GROUND);
        const double def = Call("physics_fixture_create", {}).num;
        row.shape(def);
        ASSERT_EQ(Call("physics_fixture_bind", {Num(def), Num(holder->id)}).error, "") << row.name;
        Call("physics_fixture_delete", {Num(def)});
        const int32_t slot = Group(0, 0, 300, 200, 6, 6, 0xFFFFFF, 0, 0, 120); // thrown down onto it
        int32_t inside = 0;
        for (int32_t f = 0; f < 90; ++f) {
            Step();
            for (const b2Vec2& p : Points(slot)) inside += row.inside(p);
        }
        EXPECT_EQ(inside, 0) << row.name;
        Call("physics_particle_group_delete", {Num(slot)});
        m_world->RemoveObject(holder->physicsObject);
    }
}

// The same scene run twice gives the same particles bit for bit.
TEST_F(FluidTest, EqualRunsGiveEqualBits)
{
    auto run = [&] {
        Box(100, 100, 300, 300);
        CInstance* crate = Make(250, 200, BOX);
        BindBox(crate, 8, 8, 0.5f);
        Group(0, 0, 130, 250, 20, 40);
        Group(PhysicsParticles::kPowder | PhysicsParticles::kColourMixing, 0, 200, 150, 10, 10, 0x00FF00);
        Group(PhysicsParticles::kElastic, PhysicsParticles::kGroupRigid, 270, 150, 8, 8);
        Frames(120);
        std::vector<uint8_t> bytes;
        for (int32_t i = 0; i < Particles().Count(); ++i) {
            const b2Vec2 p = Particles().Position(i), v = Particles().Velocity(i);
            const PhysicsParticleColour c = Particles().Colour(i);
            for (const void* part : {static_cast<const void*>(&p), static_cast<const void*>(&v)})
                bytes.insert(bytes.end(), static_cast<const uint8_t*>(part), static_cast<const uint8_t*>(part) + sizeof(b2Vec2));
            bytes.insert(bytes.end(), {c.r, c.g, c.b, c.a});
        }
        const b2Vec2 at = crate->physicsObject->body->GetPosition();
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&at), reinterpret_cast<const uint8_t*>(&at) + sizeof at);
        return bytes;
    };
    const std::vector<uint8_t> first = run();
    Physics_FreeWorld(m_room);
    MakeWorld(kScale);
    Call("physics_particle_set_radius", {Num(kRadius)});
    const std::vector<uint8_t> second = run();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size()), 0);
}

// The work of a step stays bounded for a heap made at one point, numbers that
// are not finite are refused at the builtin and never reach the solver, and a
// group emptied by deletions keeps its slot.
TEST_F(FluidTest, AHeapAtOnePointAndNonFiniteNumbersStayBounded)
{
    Call("physics_world_gravity", {Num(0), Num(0)});
    for (int32_t i = 0; i < 2000; ++i)
        Call("physics_particle_create", {Num(0), Num(300), Num(200), Num(0), Num(0), Num(0), Num(1), Num(0)});
    Step();
    EXPECT_LE(Particles().Solver().PairCount(), 2000u * PhysicsParticleSolver::kMaxPairs / 2);
    Frames(120);
    for (int32_t i = 0; i < Particles().Count(); ++i) EXPECT_TRUE(Particles().Position(i).IsValid()) << i;
    EXPECT_GT(Extent(std::vector<b2Vec2>{At(0), At(1999)}).Length() + Extent([&] {
                  std::vector<b2Vec2> all;
                  for (int32_t i = 0; i < Particles().Count(); ++i) all.push_back(At(i));
                  return all;
              }()).x,
              20); // it spread

    const double count = Call("physics_particle_count", {}).num;
    const double nan = std::nan(""), inf = INFINITY;
    EXPECT_EQ(Call("physics_particle_create", {Num(0), Num(nan), Num(0), Num(0), Num(0), Num(0), Num(1), Num(0)}).error,
              "physics_particle_create: argument is not a finite number");
    EXPECT_EQ(Call("physics_particle_create", {Num(0), Num(0), Num(0), Num(inf), Num(0), Num(0), Num(1), Num(0)}).error,
              "physics_particle_create: argument is not a finite number");
    EXPECT_EQ(Call("physics_particle_count", {}).num, count);
    const PhysicsParticleGroupDef before = Particles().pending;
    EXPECT_EQ(Call("physics_particle_group_begin", {Num(0), Num(0), Num(0), Num(0), Num(0), Num(inf), Num(0), Num(0),
                                                     Num(0), Num(1), Num(1), Num(0)})
                  .error,
              "physics_particle_group_begin: argument is not a finite number");
    EXPECT_EQ(Particles().pending.linearVelocity.x, before.linearVelocity.x);
    EXPECT_EQ(Call("physics_particle_set_radius", {Num(nan)}).error,
              "physics_particle_set_radius: argument is not a finite number");
    EXPECT_EQ(Call("physics_particle_get_radius", {}).num, kRadius);

    // A group whose particles all went keeps its slot (answering 0) until it is deleted.
    const int32_t slot = Group(0, 0, 100, 300, 4, 4);
    Call("physics_particle_delete_region_circle", {Num(100), Num(300), Num(20)});
    Step();
    EXPECT_EQ(Call("physics_particle_group_count", {Num(slot)}).num, 0);
    EXPECT_NE(Group(0, 0, 200, 300, 4, 4), slot);
    Call("physics_particle_group_delete", {Num(slot)});
    EXPECT_EQ(Group(0, 0, 300, 300, 4, 4), slot);
}

// What the other flags do, each against plain water in the same scene.
TEST_F(FluidTest, TheOtherFlagsDoWhatTheySay)
{
    using P = PhysicsParticles;
    Call("physics_world_gravity", {Num(0), Num(0)});
    auto spreadOf = [&](uint32_t flags) {
        // A loose square (1.8 pixels apart): tension pulls it in, water leaves it.
        std::vector<int32_t> made;
        for (int32_t i = 0; i < 100; ++i)
            made.push_back(Call("physics_particle_create", {Num(flags), Num(100 + 1.8 * (i % 10)), Num(100 + 1.8 * (i / 10)),
                                                            Num(0), Num(0), Num(0), Num(1), Num(0)})
                               .num);
        Frames(60);
        std::vector<b2Vec2> pts;
        for (int32_t i : made) pts.push_back(At(i));
        for (int32_t i : made) Call("physics_particle_delete", {Num(i)});
        Step();
        return Extent(pts).x;
    };
    const float loose = spreadOf(0), tensile = spreadOf(P::kTensile);
    EXPECT_LT(tensile, 0.9f * loose) << "tensile";

    auto gapOf = [&](uint32_t flags, uint32_t groupFlags) {
        // Two groups made overlapping by a lattice row.
        const int32_t a = Group(flags, groupFlags, 100, 100, 6, 6), b = Group(flags, groupFlags, 110.5f, 100, 6, 6);
        Frames(30);
        const double gap = Call("physics_particle_group_get_centre_x", {Num(b)}).num -
                           Call("physics_particle_group_get_centre_x", {Num(a)}).num;
        Call("physics_particle_group_delete", {Num(a)});
        Call("physics_particle_group_delete", {Num(b)});
        return gap;
    };
    EXPECT_GT(gapOf(P::kRepulsive, 0), gapOf(0, 0) + 1) << "repulsive";

    auto closestOf = [&](uint32_t groupFlags) {
        // Water thrown at a block: the closest any of its particles comes to
        // one of the block's, frame by frame.
        const int32_t block = Group(0, groupFlags, 200, 100, 8, 8);
        const int32_t water = Group(0, 0, 180, 100, 4, 4, 0xFFFFFF, 0, 150, 0);
        float closest = 1e9f;
        for (int32_t f = 0; f < 30; ++f) {
            Step();
            for (const b2Vec2& w : Points(water))
                for (const b2Vec2& b : Points(block)) closest = std::min(closest, (b - w).Length());
        }
        Call("physics_particle_group_delete", {Num(block)});
        Call("physics_particle_group_delete", {Num(water)});
        return closest;
    };
    // Water presses into water; a solid group keeps it at about the rest spacing.
    const float plain = closestOf(0), solid = closestOf(P::kGroupSolid);
    EXPECT_LT(plain, 0.9f * kSpacing) << "water into water";
    EXPECT_GT(solid, 0.9f * kSpacing) << "solid";

    // Reactive particles that touch are bonded; water is not; joined spring groups bond where they touch.
    const size_t bonds = Particles().BondCount();
    Group(P::kReactive, 0, 200, 200, 4, 4);
    Frames(2);
    EXPECT_GT(Particles().BondCount(), bonds) << "reactive";
    const int32_t left = Group(P::kSpring, 0, 300, 200, 4, 4), right = Group(P::kSpring, 0, 307, 200, 4, 4);
    const size_t before = Particles().BondCount();
    Call("physics_particle_group_join", {Num(left), Num(right)});
    EXPECT_GT(Particles().BondCount(), before) << "join";

    // Wall particles hold still under water falling on them.
    Call("physics_world_gravity", {Num(0), Num(10)});
    const int32_t wall = Group(P::kWall, 0, 400, 300, 20, 2);
    const std::vector<b2Vec2> wallAt = Points(wall);
    const int32_t water = Group(0, 0, 400, 280, 5, 5);
    Frames(60);
    EXPECT_EQ(Points(wall).size(), wallAt.size());
    for (size_t i = 0; i < wallAt.size(); ++i) EXPECT_EQ(Points(wall)[i].y, wallAt[i].y) << "wall";
    for (const b2Vec2& p : Points(water)) EXPECT_LT(p.y, 299.5f) << "water past the wall's top row";
}

} // namespace

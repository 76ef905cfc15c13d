// The particle layer through its builtins: groups and their slots, joins,
// shapes, the buffer export, drawing filters, limits, and a group coming to
// rest on a box.
#include <cmath>

#include "builtins/ds_registry.h"
#include "core/ibuffer.h"
#include "files/buffer_table.h"
#include "physics/physics_test_fixture.h"
#include "support/builtin_routine.h"

using namespace phys;

namespace {

class ParticlesTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        LoadGame();
        MakeWorld();
        Call("physics_particle_set_radius", {Num(1)}); // a tenth of a metre
    }
    void TearDown() override
    {
        FreeAllBuffers();
        PhysicsTest::TearDown();
    }
    // begin (at x, y, category) then a shape call, then end: the slot.
    double Group(double x, double y, std::vector<std::pair<const char*, std::vector<double>>> shape, double category = 0)
    {
        Call("physics_particle_group_begin", {Num(0), Num(0), Num(x), Num(y), Num(0), Num(0), Num(0), Num(0),
                                              Num(0xFFFFFF), Num(1), Num(1), Num(category)});
        for (auto& [name, args] : shape) {
            std::vector<Value> v;
            for (double a : args) v.push_back(Num(a));
            Call(name, v);
        }
        return Call("physics_particle_group_end", {}).num;
    }
    double Circle(double x, double y, double r = 10) { return Group(x, y, {{"physics_particle_group_circle", {r}}}); }
    double Count(double slot) { return Call("physics_particle_group_count", {Num(slot)}).num; }
};

} // namespace

TEST_F(ParticlesTest, SlotsAreHandedOutAndReused)
{
    EXPECT_EQ(Circle(100, 100), 0);
    EXPECT_EQ(Circle(200, 100), 1);
    EXPECT_EQ(Circle(300, 100), 2);
    Call("physics_particle_group_delete", {Num(1)});
    EXPECT_EQ(Count(1), 0);
    EXPECT_EQ(Circle(400, 100), 1);
    // The capacity grows 0, 1, 3, 6.
    EXPECT_EQ(Circle(500, 100), 3);
}

// Without a shape, the group has no particles but holds its slot.
TEST_F(ParticlesTest, EndWithoutAShapeMakesAnEmptyGroupInTheNextSlot)
{
    for (double slot : {0.0, 1.0, 2.0}) {
        const Result r = Call("physics_particle_group_end", {});
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.num, slot);
    }
    Call("physics_particle_group_delete", {Num(1)});
    EXPECT_EQ(Call("physics_particle_group_end", {}).num, 1);
    EXPECT_EQ(Call("physics_particle_group_end", {}).num, 3);
    EXPECT_EQ(Count(0), 0);
    EXPECT_EQ(Call("physics_particle_count", {}).num, 0);
    Step();
    EXPECT_EQ(Circle(100, 100), 4) << "the empty groups keep their slots through a step";
}

TEST_F(ParticlesTest, JoiningEmptiesTheSourceAndKeepsOneRange)
{
    const double a = Circle(100, 100), b = Circle(200, 100), c = Circle(300, 100);
    const double na = Count(a), nb = Count(b), nc = Count(c);
    ASSERT_GT(na, 0);
    Call("physics_particle_group_join", {Num(a), Num(c)});
    EXPECT_EQ(Count(c), 0);
    EXPECT_EQ(Count(a), na + nc);
    EXPECT_EQ(Count(b), nb);
    const PhysicsParticles::Group* g = m_world->particles.GroupAt(0);
    ASSERT_NE(g, nullptr);
    // Every particle of the joined range sits at either a's or c's place.
    for (int32_t i = g->first; i < g->last; ++i) {
        const float x = m_world->particles.Position(i).x / 0.1f;
        EXPECT_TRUE(std::fabs(x - 100) < 12 || std::fabs(x - 300) < 12) << i;
    }
}

TEST_F(ParticlesTest, ShapesLimitsAndDeletion)
{
    Call("physics_particle_set_radius", {Num(2)});
    // A box of width 0 becomes 1: half extents 1 x scale and 5 x scale.
    const double box = Group(100, 100, {{"physics_particle_group_box", {0, 5}}});
    EXPECT_EQ(m_world->particles.pending.halfExtents.x, 0.1f);
    EXPECT_GT(Count(box), 0);
    // A negative half extent gives a box that holds nothing: an empty group,
    // and a region that deletes nothing.
    const double inverted = Group(300, 100, {{"physics_particle_group_box", {-5, 5}}});
    EXPECT_EQ(Count(inverted), 0);
    const double kept = Count(box);
    Call("physics_particle_delete_region_box", {Num(100), Num(100), Num(-50), Num(50)});
    Step();
    EXPECT_EQ(Count(box), kept);
    // A ninth polygon point is ignored; too few points make nothing.
    Group(0, 0, {{"physics_particle_group_polygon", {}}});
    EXPECT_EQ(Call("physics_particle_group_end", {}).error,
              "physics_particle_group_end: the group's polygon needs at least 3 points enclosing an area");
    Call("physics_particle_group_polygon", {});
    for (int i = 0; i < 9; ++i) Call("physics_particle_group_add_point", {Num(10 * std::cos(i)), Num(10 * std::sin(i))});
    EXPECT_EQ(m_world->particles.pending.points.size(), 8u);
    // The maximum count: creation beyond it answers -1; 0 means no limit.
    const double before = Call("physics_particle_count", {}).num;
    Call("physics_particle_set_max_count", {Num(before + 1)});
    EXPECT_EQ(Call("physics_particle_create", {Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(1), Num(0)}).num, before);
    EXPECT_EQ(Call("physics_particle_create", {Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(1), Num(0)}).num, -1);
    Call("physics_particle_set_max_count", {Num(0)});
    EXPECT_EQ(Call("physics_particle_create", {Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(1), Num(0)}).num,
              before + 1);
    // Regions: zombies go at the next step (the two particles made at (0, 0)).
    const double n = Call("physics_particle_count", {}).num;
    Call("physics_particle_delete_region_circle", {Num(0), Num(0), Num(1)});
    EXPECT_EQ(Call("physics_particle_count", {}).num, n);
    Step();
    EXPECT_EQ(Call("physics_particle_count", {}).num, n - 2);
    // Far from the origin the lattice still ends (a float sum there would stop growing).
    const double far = Group(0, 0,
                             {{"physics_particle_group_polygon", {}},
                              {"physics_particle_group_add_point", {1e8, 1e8}},
                              {"physics_particle_group_add_point", {1e8 + 20, 1e8}},
                              {"physics_particle_group_add_point", {1e8 + 20, 1e8 + 20}}});
    EXPECT_GE(far, 0);
    EXPECT_EQ(Call("physics_particle_delete_region_poly", {Num(12345)}).error,
              "Data structure with index does not exist.");
}

TEST_F(ParticlesTest, ExportWritesTwelveBytesPerParticleAndKeepsThePosition)
{
    for (int i = 0; i < 3; ++i)
        Call("physics_particle_create", {Num(0), Num(10 * i), Num(20), Num(0), Num(0), Num(0), Num(1), Num(7)});
    const int32_t buffer = CreateBuffer(64, BUFFER_GROW, 1);
    GetIBuffer(buffer)->Seek(0, 4);
    ASSERT_EQ(Call("physics_particle_get_data", {callbyname::Ref(REFKIND_BUFFER, buffer), Num(0x2 | 0x10)}).error, "");
    IBuffer* b = GetIBuffer(buffer);
    EXPECT_EQ(b->Seek(1, 0), 4);
    RValue x1{}, category{};
    b->Peek(4 + 12, 8, &x1); // the second particle's x, after 12 bytes of the first
    b->Peek(4 + 12 + 8, 6, &category);
    EXPECT_FLOAT_EQ(x1.val, 10);
    EXPECT_EQ(RValue_AsReal(&category), 7);
    // Too small a fixed buffer: what fits is written, quietly, nothing past its
    // end, and the position is kept.
    const int32_t small = CreateBuffer(16, BUFFER_FIXED, 1);
    const Result filled = Call("physics_particle_get_data", {callbyname::Ref(REFKIND_BUFFER, small), Num(0x2 | 0x10)});
    EXPECT_EQ(filled.error, "");
    EXPECT_EQ(filled.num, -1);
    IBuffer* s = GetIBuffer(small);
    EXPECT_EQ(s->Seek(1, 0), 0);
    RValue x0{}, category0{}, x1s{};
    s->Peek(0, 8, &x0);
    s->Peek(8, 6, &category0);
    s->Peek(12, 8, &x1s);
    EXPECT_FLOAT_EQ(x0.val, 0);
    EXPECT_EQ(RValue_AsReal(&category0), 7);
    EXPECT_FLOAT_EQ(x1s.val, 10) << "the second particle's x still fits";
    EXPECT_EQ(Call("physics_particle_get_data", {callbyname::Ref(REFKIND_BUFFER, 99), Num(2)}).error,
              "Illegal Buffer Index");
}

TEST_F(ParticlesTest, DrawingFiltersByTypeMaskAndCategory)
{
    Call("physics_particle_create", {Num(0), Num(10), Num(10), Num(0), Num(0), Num(0x0000FF), Num(1), Num(1)});
    Call("physics_particle_create", {Num(8), Num(20), Num(10), Num(0), Num(0), Num(0), Num(1), Num(2)});
    Call("physics_particle_create", {Num(16), Num(30), Num(10), Num(0), Num(0), Num(0), Num(1), Num(2)});
    struct Row {
        double mask, category;
        size_t drawn;
    };
    for (const Row& r : {Row{0, 0, 1}, Row{8, 0, 2}, Row{8 | 16, 2, 2}, Row{16, 1, 1}}) {
        ClearDrawCalls();
        Call("physics_particle_draw", {Num(r.mask), Num(r.category), Num(0), Num(0)});
        EXPECT_EQ(DrawCalls().size(), r.drawn) << r.mask << " " << r.category;
    }
    ClearDrawCalls();
    Call("physics_particle_draw", {Num(0), Num(0), Num(0), Num(0)});
    ASSERT_EQ(DrawCalls().size(), 1u);
    const DrawCall& q = DrawCalls()[0];
    EXPECT_EQ(q.colour, 0x0000FFu);
    EXPECT_FLOAT_EQ(q.v[0], 2); // 10 - origin 8
    EXPECT_FLOAT_EQ(q.v[4], 18);
    // A quarter of a turn under 0.001 radians draws upright; above it turns.
    for (const auto& [degrees, turned] : {std::pair{0.05, false}, std::pair{0.06, true}}) {
        ClearDrawCalls();
        Call("physics_particle_draw_ext", {Num(0), Num(1), Num(0), Num(0), Num(1), Num(1), Num(degrees), Num(0), Num(1)});
        ASSERT_EQ(DrawCalls().size(), 1u);
        EXPECT_EQ(DrawCalls()[0].v[0] != 2.0f, turned) << degrees;
    }
}

TEST_F(ParticlesTest, AHundredParticlesComeToRestOnABox)
{
    BindBox(Make(100, 200, GROUND), 60, 10, 0);
    // Rims at both ends, so that the water spreading over the top stays on it.
    BindBox(Make(35, 180, GROUND), 5, 20, 0);
    BindBox(Make(165, 180, GROUND), 5, 20, 0);
    // A 10 x 10 lattice: a stride of 1.5 pixels from the group's origin.
    const double slot = Group(100, 100,
                              {{"physics_particle_group_polygon", {}},
                               {"physics_particle_group_add_point", {-0.5, -0.5}},
                               {"physics_particle_group_add_point", {14.5, -0.5}},
                               {"physics_particle_group_add_point", {14.5, 14.5}},
                               {"physics_particle_group_add_point", {-0.5, 14.5}}});
    ASSERT_EQ(Count(slot), 100);
    for (int i = 0; i < 240; ++i) Step();
    const PhysicsParticles& p = m_world->particles;
    for (int32_t i = 0; i < p.Count(); ++i) {
        // On the box's top (y 190) as a layer a few particles deep, none in it,
        // each at most trembling.
        const float y = p.Position(i).y / 0.1f;
        EXPECT_LE(y, 190.0f) << i;
        EXPECT_GT(y, 184.0f) << i;
        EXPECT_LT(p.Velocity(i).Length(), 1.0f) << i;
    }
    EXPECT_NEAR(Call("physics_particle_group_get_vel_y", {Num(slot)}).num, 0, 2);
}

TEST_F(ParticlesTest, GroupQueriesOfAnEmptySlotAreZero)
{
    for (const char* name : {"physics_particle_group_get_mass", "physics_particle_group_get_inertia",
                             "physics_particle_group_get_centre_x", "physics_particle_group_get_x",
                             "physics_particle_get_group_flags", "physics_particle_group_count"})
        EXPECT_EQ(Call(name, {Num(5)}).num, 0) << name;
    const double slot = Circle(100, 100);
    const double n = Count(slot);
    // count x density x (2 x radius)^2, the radius a tenth of a metre
    EXPECT_NEAR(Call("physics_particle_group_get_mass", {Num(slot)}).num, n * 1.0 * 0.04, 1e-3);
    EXPECT_NEAR(Call("physics_particle_group_get_centre_x", {Num(slot)}).num, 100, 5);
}

TEST_F(ParticlesTest, APolygonRegionNeedsThreePoints)
{
    testsupport::RegisterOnce("ds_list_create", &Function_Data_Structures_Init);
    for (int i = 0; i < 4; ++i)
        Call("physics_particle_create", {Num(0), Num(5 * i), Num(5), Num(0), Num(0), Num(0), Num(1), Num(0)});
    const double list = Call("ds_list_create", {}).num;
    for (double v : {-1.0, -1.0, 20.0, -1.0}) Call("ds_list_add", {Num(list), Num(v)});
    EXPECT_EQ(Call("physics_particle_delete_region_poly", {Num(list)}).error,
              "physics_particle_delete_region_poly: the region needs at least 3 points enclosing an area");
    for (double v : {20.0, 20.0, -1.0, 20.0}) Call("ds_list_add", {Num(list), Num(v)});
    // (-1, -1), (20, -1), (20, 20), (-1, 20): every particle inside, gone at the next step.
    EXPECT_EQ(Call("physics_particle_delete_region_poly", {Num(list)}).error, "");
    Step();
    EXPECT_EQ(Call("physics_particle_count", {}).num, 0);
    Call("ds_list_destroy", {Num(list)});
}

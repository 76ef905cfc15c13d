// Physics: 1,000 dynamic boxes falling into a container, stepped through the
// world's frame step (sub-steps, the category filter, the contact stack,
// Collision events, copy-back) against a plain Box2D loop of the same scene in
// the same process (b2World::Step with the same sub-steps), turn about on one
// core; 600 frames in rows of 60.
// The particle rows: 10,000 (and 2,000) water particles released as a block
// at one side of the same container, with 50 boxes dropped into them, 600
// frames of the world's step; each frame's CPU time is taken and the median
// and 99th percentile reported (ms_median, ms_p99).
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

#include "game_runtime.h"
#include "paired_runs.h"
#include "percentile.h"
#include "core/event_context.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/writer.h"
#include "physics/physics.h"
#include "physics/physics_body.h"
#include "physics/physics_builtins.h"
#include "physics/physics_fixture.h"
#include "physics/physics_world.h"
#include "runner/event.h"
#include "runner/event_lists.h"
#include "runner/startup.h"
#include "world/instance.h"
#include "world/room_list.h"
#include "world/sprites.h"
#include "../tests/world/sprite_fixture.h"
#include "world/world.h"

namespace
{

constexpr int kBoxes = 1000;
constexpr int kFramesPerRow = 60;
constexpr float kScale = 0.1f; // metres per pixel

// Where box i starts (pixels): a loose stack above a 400-pixel-wide container.
b2Vec2 BoxAt(int i)
{
    return b2Vec2(120.0f + static_cast<float>(i % 25) * 14.0f, 400.0f - static_cast<float>(i / 25) * 14.0f);
}

void AddContainer(b2World& world, b2Body* ground)
{
    (void)world;
    b2EdgeShape edge;
    const b2Vec2 corners[] = {{10, 0}, {10, 50}, {60, 50}, {60, 0}}; // metres: walls and floor
    for (int i = 0; i < 3; ++i) {
        edge.SetTwoSided(corners[i], corners[i + 1]);
        ground->CreateFixture(&edge, 0.0f);
    }
}

// What a world's bodies have come to: contacts, bodies awake, and the sum
// of their positions, bit for bit.
std::vector<double> SceneDigest(b2World& world)
{
    double awake = 0, x = 0, y = 0;
    for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
        awake += b->IsAwake() ? 1 : 0;
        x += b->GetPosition().x;
        y += b->GetPosition().y;
    }
    return {static_cast<double>(world.GetContactCount()), awake, x, y};
}

// The plain loop: the same bodies, Box2D's own filter, no listener.
struct PlainScene {
    PlainScene() : world(b2Vec2(0, 10))
    {
        b2BodyDef gd;
        AddContainer(world, world.CreateBody(&gd));
        b2PolygonShape box;
        box.SetAsBox(0.5f, 0.5f);
        for (int i = 0; i < kBoxes; ++i) {
            b2BodyDef bd;
            bd.type = b2_dynamicBody;
            bd.position = kScale * BoxAt(i);
            bd.linearDamping = 0.1f;
            bd.angularDamping = 0.1f;
            world.CreateBody(&bd)->CreateFixture(&box, 0.5f);
        }
    }
    void Frames(int n)
    {
        for (int f = 0; f < n; ++f) world.Step(1.0f / 60.0f, 10, 10);
        world.ClearForces();
    }
    b2World world;
};

// The runtime's: instances of an object with a Collision event with itself
// and with the container's object, bound through the builtins.
struct RuntimeScene {
    explicit RuntimeScene(benchmark::State& state, int boxes = kBoxes, int particles = 0)
    {
        World_Install();
        Physics_Register();
        int id = -1;
        if (!Code_FunctionIdByName("physics_world_create", &id)) Physics_RegisterBuiltins();
        DataFile::ObjectDesc box, container;
        box.name = "obj_bench_box";
        box.events = {{EVENT_COLLISION, 0, -1}, {EVENT_COLLISION, 1, -1}};
        container.name = "obj_bench_container";
        DataFile::Writer w;
        DataFile::AddGen8(w, DataFile::Gen8Desc{});
        DataFile::AddObjt(w, {box, container});
        ok = BenchGame_Load(state, w.Build().bytes);
        if (!ok) return;
        CreateColPairs();
        room = Room_StandInEnter(1000, 1000);
        g_NewRoomRequest = -1;
        TestSprite_Define(0, 10, 10, 5, 5, 1);
        world = Physics_CreateWorld(room, kScale, 60);
        CInstance* holder = Instance_Create(0, 0, 1);
        holder->sprite_index = 0;
        // The container's edges, then the boxes, each through a fixture definition.
        CPhysicsFixture def(0);
        for (int i = 0; i < 3; ++i) {
            static const b2Vec2 corners[] = {{10, 0}, {10, 50}, {60, 50}, {60, 0}};
            def.SetEdgeShape(corners[i].x, corners[i].y, corners[i + 1].x, corners[i + 1].y, "bench");
            PhysicsBody_BindFixture(world, def, holder, 0, 0, false);
        }
        CPhysicsFixture boxDef(0);
        boxDef.SetBoxShape(0.5f, 0.5f, "bench");
        boxDef.density = 0.5f;
        boxDef.linearDamping = boxDef.angularDamping = 0.1f;
        // Water first: a block against the left wall, 0.1 m particles on their lattice.
        PhysicsParticles& water = world->particles;
        water.radius = 0.1f;
        const float stride = PhysicsParticles::kRestSpacing * 2 * water.radius;
        const int columns = static_cast<int>(24.0f / stride);
        for (int i = 0; i < particles; ++i)
            water.Create(0, b2Vec2(10.1f + stride * static_cast<float>(i % columns), 49.9f - stride * static_cast<float>(i / columns)),
                         b2Vec2(0, 0), PhysicsParticleColour{255, 255, 255, 255}, 0);
        for (int i = 0; i < boxes; ++i) {
            const b2Vec2 at = particles > 0 ? b2Vec2(130.0f + static_cast<float>(i) * 9.0f, 250.0f) : BoxAt(i);
            CInstance* inst = Instance_Create(at.x, at.y, 0);
            inst->sprite_index = 0;
            PhysicsBody_BindFixture(world, boxDef, inst, 0, 0, false);
        }
    }
    ~RuntimeScene()
    {
        if (!ok) return;
        Physics_FreeAll();
        Instance_Reset();
        Room_StandInReset();
        Sprite_FreeAll();
        BenchGame_Free();
    }
    void Frames(int n)
    {
        for (int f = 0; f < n; ++f) world->Update(60, false, room);
    }
    bool ok = false;
    CRoom* room = nullptr;
    CPhysicsWorld* world = nullptr;
};

void BM_FallingBoxes(benchmark::State& state)
{
    RuntimeScene ours(state);
    if (!ours.ok) return;
    auto plain = std::make_unique<PlainScene>();
    PairedRuns(
        state, [&] { ours.Frames(kFramesPerRow); }, [&] { plain->Frames(kFramesPerRow); }, [] {});
    // Both sides must have done the same work: the same contacts, the same
    // bodies awake, every body in the same place.
    state.counters["same_scene"] = SceneDigest(ours.world->World()) == SceneDigest(plain->world) ? 1 : 0;
}
BENCHMARK(BM_FallingBoxes)->Iterations(10)->Unit(benchmark::kMillisecond);

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

void BM_ParticleWater(benchmark::State& state)
{
    constexpr int kFrames = 600;
    std::vector<double> ms;
    ms.reserve(kFrames);
    int32_t left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RuntimeScene scene(state, 50, static_cast<int>(state.range(0)));
        if (!scene.ok) return;
        state.ResumeTiming();
        for (int f = 0; f < kFrames; ++f) {
            const double t0 = ThreadCpuMs();
            scene.world->Update(60, false, scene.room);
            ms.push_back(ThreadCpuMs() - t0);
        }
        left = scene.world->particles.Count();
    }
    std::sort(ms.begin(), ms.end());
    state.counters["ms_median"] = SortedPercentile(ms, 50);
    state.counters["ms_p99"] = SortedPercentile(ms, 99);
    state.counters["particles"] = left;
}
BENCHMARK(BM_ParticleWater)->Arg(10000)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

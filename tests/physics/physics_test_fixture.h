// Shared set-up of the physics tests: a game of a few objects (with Collision
// events between some of them) loaded through both passes, a stand-in room,
// and the builtins called by name as compiled code calls them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/call_by_name.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "physics/physics.h"
#include "physics/physics_args.h"
#include "physics/physics_builtins.h"
#include "physics/physics_contacts.h"
#include "physics/physics_debug_draw.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics/physics_world.h"
#include "runner/event.h"
#include "runner/event_lists.h"
#include "runner/loader_fixture.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprites.h"

namespace phys {

using callbyname::Num;
using callbyname::Value;

// Objects of the test game.
enum : int32_t { BOX = 0, GROUND = 1, SENSOR = 2, PLAIN = 3, BALL = 4, CHILD = 5 };

// What a Collision handler saw.
struct Seen {
    int32_t self, other, subtype;
    int32_t points, manifolds;
    float x0, y0, nx0, ny0; // point 0 and normal 0, NaN when the query answered false
};
inline std::vector<Seen> g_seen;
inline int32_t g_destroyOnHit = -1; // an instance id that destroys itself in its handler
inline int32_t g_freeOtherOnHit = -1; // an instance id that frees the other party at once in its handler
inline int32_t g_dropOtherFixtureOnHit = -1; // an instance id that removes the other's first fixture before its queries
inline bool g_markOtherOnHit = false;         // every handler marks the other party for deletion

void NoteCollision(CInstance* self, CInstance* other);

// What the physics area asked the renderer to draw (the tests put a recorder
// in the drawing service's place): lines, triangles and ellipses in the draw
// colour, and sprite quads with their corners (the test sprites have no page
// entries: the whole frame about the origin).
struct DrawCall {
    enum Kind : uint8_t { Line, Triangle, Ellipse, SpriteQuad };
    Kind kind;
    bool outline;
    uint32_t colour; // 0xBBGGRR
    float v[8];      // line: x1 y1 x2 y2; triangle: three corners; ellipse: the box x1 y1 x2 y2;
                     // sprite quad: top-left, top-right, bottom-right, bottom-left
    uint8_t alpha = 255;
    int32_t sprite = -1, frame = 0;
};
const std::vector<DrawCall>& DrawCalls();
void ClearDrawCalls();
// The recorder's draw colour.
void SetDrawColour(uint32_t colour);
uint32_t DrawColour();

// The result of a builtin call: its error text (empty: none) and value.
struct Result {
    std::string error;
    double num = 0;
    uint32_t kind = RV_UNDEFINED;
    RValue value{};
};

class PhysicsTest : public LoaderTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The test game: objects BOX .. CHILD, and with extra, that many more objects with a Collision event with themselves.
    void LoadGame(int32_t extra = 0);
    static CInstance* Make(float x, float y, int32_t object, float angle = 0);
    static Result Call(const char* name, std::vector<Value> args, CInstance* self = nullptr, CInstance* other = nullptr);
    // physics_world_create with the scale, then gravity (0, 10), update speed 60 and 60 frames per second.
    CPhysicsWorld* MakeWorld(float scale = 0.1f);
    // One frame of the world at fps.
    void Step(int32_t fps = 60, bool anyPath = false);
    // A fixture bound to the instance: a box of half extents (pixels) with the density.
    int32_t BindBox(CInstance* inst, float hw, float hh, float density, bool sensor = false);
    // Bodies of the world whose link names a live instance back; every body carries one.
    int32_t LinkedBodies() const;

    CRoom* m_room = nullptr;
    CPhysicsWorld* m_world = nullptr;
};

} // namespace phys

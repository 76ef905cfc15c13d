// Fixture definitions: a shape with its material and body settings, made once
// by a script and bound to any number of instances. Shapes are held in metres
// and checked against what Box2D accepts before anything reaches it: a shape
// that would trip one of its assertions is refused with a message.
//
// Invariants:
// - Definition ids count up from 1 and are never reused while the program runs.
// - A definition holds at most one shape, in metres; points hold at most
//   kMaxChainPoints entries, and a shape Box2D would assert on never reaches
//   it.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

class CInstance;

class CPhysicsFixture {
public:
    enum class Shape : uint8_t { None, Circle, Box, Edge, Polygon, Chain };
    static constexpr int32_t kMaxChainPoints = 65536;

    explicit CPhysicsFixture(int32_t id) : id(id) {}

    // Each shape setter frees the previous shape and its points; circle, box
    // and edge answer false (reported in the builtin's name) for a shape
    // Box2D would refuse, leaving no shape.
    bool SetCircleShape(float radius, const char* builtin);
    bool SetBoxShape(float halfWidth, float halfHeight, const char* builtin);
    bool SetEdgeShape(float x1, float y1, float x2, float y2, const char* builtin);
    void SetPolygonShape();
    void SetChainShape(bool loop);
    // Appends a polygon or chain point (metres). Refused: not taken, for the
    // caller to report; Reported: refused with its own report (a concave
    // polygon keeps the point).
    enum class Added : uint8_t { Taken, Refused, Reported };
    Added AddPoint(float x, float y);

    // Box2D's shape of this definition moved by (dx, dy) metres, in one of the
    // holders; null (reported with the object's name) when it has none or it
    // cannot be made.
    struct Built {
        b2CircleShape circle;
        b2PolygonShape polygon;
        b2EdgeShape edge;
        b2ChainShape chain;
    };
    const b2Shape* Build(Built& holder, float dx, float dy, const char* objectName) const;

    int32_t id;
    float linearDamping = 0, angularDamping = 0;
    bool awake = true;
    bool kinematic = false;
    bool chainLoop = false;
    bool sensor = false;
    float friction = 0.2f, restitution = 0, density = 0;
    int16_t groupIndex = 0;
    Shape shape = Shape::None;
    float radius = 0;
    float halfWidth = 0, halfHeight = 0;
    std::vector<b2Vec2> points; // metres: polygon, chain or edge end points
};

// The definition table: ids from 1, never reused.
CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
bool PhysicsFixture_Delete(int32_t id);
// Deletes every definition (shut-down and tests).
void PhysicsFixture_FreeAll();

// Whether a polygon of these points has a hull Box2D accepts (at least 3
// distinct corners enclosing area).
bool PhysicsFixture_HullIsSound(const b2Vec2* points, int32_t count);

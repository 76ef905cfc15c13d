/*
 * Draws physics worlds and single bodies through the drawing service, turning Box2D's metres into
 * pixels. For a whole world, Box2D walks its own contents and calls back into DebugRender, which
 * sets a colour for each primitive and restores the previous one. For one body, the code walks the
 * fixtures and joints itself and keeps the current draw colour. The flags for the world drawing
 * are translated to Box2D's bits first.
 */
#include "physics/physics_debug_draw.h"

#include <box2d/box2d.h>

#include "physics/physics_joint.h"
#include "physics/physics_world.h"
#include "world/drawing_service.h"

namespace {

const DrawingService& Drawing() { return DrawingService_Get(); }

void Line(float x1, float y1, float x2, float y2) { Drawing().line(x1, y1, x2, y2); }

// Draws in a colour of its own; the current draw colour is put back.
class OwnColour {
public:
    // The old colour is read in the initialiser, before the body replaces it, so the destructor
    // can restore it on any way out of the scope.
    explicit OwnColour(uint32_t colour) : m_saved(Drawing().drawColour()) { Drawing().setDrawColour(colour); }
    ~OwnColour() { Drawing().setDrawColour(m_saved); }
    OwnColour(const OwnColour&) = delete;
    // A copy would restore the saved colour a second time, when its own scope ends.
    OwnColour& operator=(const OwnColour&) = delete;

private:
    uint32_t m_saved;
};

// Box2D's colour as a colour word: each component x 256, low 8 bits kept.
uint32_t ColourWord(const b2Color& c)
{
    // Red ends up in the low byte: components 0.5, 0.9 and 0.5 become 0x80, 0xE6 and 0x80, giving
    // 0x80E680.
    auto byte = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 256.0f)) & 0xFF; };
    return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16;
}

void Ellipse(float x, float y, float r, bool outline) { Drawing().ellipse(x - r, y - r, x + r, y + r, outline); }

class DebugRender final : public b2Draw {
public:
    explicit DebugRender(float pixelsPerMetre) : m_f(pixelsPerMetre) {}
    void DrawPolygon(const b2Vec2* v, int32 n, const b2Color& colour) override
    {
        const OwnColour own(ColourWord(colour));
        for (int32 i = 0; i < n; ++i) {
            // The modulo closes the outline: with 4 vertices, the last edge runs from 3 back to 0.
            const b2Vec2 a = v[i], b = v[(i + 1) % n];
            Line(a.x * m_f, a.y * m_f, b.x * m_f, b.y * m_f);
        }
    }
    void DrawSolidPolygon(const b2Vec2* v, int32 n, const b2Color& colour) override
    {
        const OwnColour own(ColourWord(colour));
        // A fan around vertex 0, which fills a convex polygon: 4 vertices give triangles 0-1-2 and
        // 0-2-3, and fewer than 3 give none.
        for (int32 i = 1; i + 1 < n; ++i)
            Drawing().triangle(v[0].x * m_f, v[0].y * m_f, v[i].x * m_f, v[i].y * m_f, v[i + 1].x * m_f,
                               v[i + 1].y * m_f, false);
    }
    void DrawCircle(const b2Vec2& c, float r, const b2Color& colour) override
    {
        const OwnColour own(ColourWord(colour));
        Ellipse(c.x * m_f, c.y * m_f, r * m_f, true);
    }
    void DrawSolidCircle(const b2Vec2& c, float r, const b2Vec2&, const b2Color& colour) override
    {
        const OwnColour own(ColourWord(colour));
        Ellipse(c.x * m_f, c.y * m_f, r * m_f, false);
    }
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override
    {
        const OwnColour own(ColourWord(colour));
        Line(p1.x * m_f, p1.y * m_f, p2.x * m_f, p2.y * m_f);
    }
    void DrawTransform(const b2Transform& xf) override
    {
        // The two axis marks are 0.4 metres long, so they grow and shrink with the world's scale.
        const b2Vec2 p = xf.p, x = p + 0.4f * xf.q.GetXAxis(), y = p + 0.4f * xf.q.GetYAxis();
        {
            const OwnColour red(0x0000FF);
            Line(p.x * m_f, p.y * m_f, x.x * m_f, x.y * m_f);
        }
        const OwnColour blue(0xFF0000);
        Line(p.x * m_f, p.y * m_f, y.x * m_f, y.y * m_f);
    }
    void DrawPoint(const b2Vec2& p, float, const b2Color& colour) override
    {
        const OwnColour own(ColourWord(colour));
        Ellipse(p.x * m_f, p.y * m_f, 0.0f, false);
    }

private:
    float m_f;
};

} // namespace

// Bits without a test here are dropped. The numbering differs from Box2D's, so the word cannot be
// passed through as it is.
uint32_t PhysicsDebug_MapFlags(uint32_t flags)
{
    uint32_t out = 0;
    if (flags & 0x1) out |= b2Draw::e_shapeBit;
    if (flags & 0x2) out |= b2Draw::e_jointBit;
    if (flags & 0x4) out |= b2Draw::e_centerOfMassBit;
    if (flags & 0x8) out |= b2Draw::e_aabbBit;
    if (flags & 0x40) out |= b2Draw::e_pairBit;
    return out;
}

void PhysicsDebug_DrawWorld(CPhysicsWorld& world, uint32_t flags)
{
    // The scale is metres per pixel, so its inverse is the drawing factor: 0.1 gives 10 pixels per
    // metre.
    DebugRender render(1.0f / world.scale);
    render.SetFlags(PhysicsDebug_MapFlags(flags));
    world.World().SetDebugDraw(&render);
    world.World().DebugDraw();
    // The renderer lives on this stack frame, so the world must let go of it before the function
    // returns.
    world.World().SetDebugDraw(nullptr);
}

// The body is dereferenced at once, so the caller must pass an object that has one; f is pixels
// per metre.
void PhysicsDebug_DrawBody(const CPhysicsObject& po, float f)
{
    const b2Body* body = po.body;
    const b2Transform& xf = body->GetTransform();
    for (const b2Fixture* fx = body->GetFixtureList(); fx; fx = fx->GetNext()) {
        const b2Shape* shape = fx->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            const auto* c = static_cast<const b2CircleShape*>(shape);
            // Shape coordinates are local to the body; the transform brings them into the world
            // before scaling.
            const b2Vec2 p = b2Mul(xf, c->m_p);
            Ellipse(p.x * f, p.y * f, c->m_radius * f, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* poly = static_cast<const b2PolygonShape*>(shape);
            const int32 n = poly->m_count;
            for (int32 i = 0; i < n; ++i) {
                const b2Vec2 a = b2Mul(xf, poly->m_vertices[i]), b = b2Mul(xf, poly->m_vertices[(i + 1) % n]);
                Line(a.x * f, a.y * f, b.x * f, b.y * f);
            }
        }
    }
    // Box2D lists a joint on both of its bodies, so drawing both bodies visits it twice.
    for (const b2JointEdge* e = body->GetJointList(); e; e = e->next) {
        const b2Joint* j = e->joint;
        const b2Vec2 a = f * j->GetAnchorA(), b = f * j->GetAnchorB();
        switch (j->GetType()) {
        case e_revoluteJoint:
            // The anchor is already in pixels, so the cross stays 4 pixels wide at any scale.
            Line(a.x - 2, a.y - 2, a.x + 2, a.y + 2);
            Line(a.x - 2, a.y + 2, a.x + 2, a.y - 2);
            break;
        case e_prismaticJoint: {
            const b2Vec2 p = f * body->GetPosition();
            Line(a.x, a.y, p.x, p.y);
            break;
        }
        case e_distanceJoint: {
            // A rope is a distance joint here; ropes draw nothing.
            const CPhysicsJoint* record =
                PhysicsJoint_Find(static_cast<int32_t>(const_cast<b2Joint*>(j)->GetUserData().pointer));
            // A joint with no record is drawn as an ordinary distance joint.
            if (!record || record->kind != PHYSICS_JOINT_ROPE) Line(a.x, a.y, b.x, b.y);
            break;
        }
        case e_pulleyJoint: {
            const auto* p = static_cast<const b2PulleyJoint*>(j);
            const b2Vec2 ga = f * p->GetGroundAnchorA(), gb = f * p->GetGroundAnchorB();
            // Only this body's rope is drawn, from its anchor to its ground anchor; the other rope
            // appears when the other body is drawn.
            const bool first = const_cast<b2Joint*>(j)->GetBodyA() == body;
            const b2Vec2 own = first ? a : b, ground = first ? ga : gb;
            Line(own.x, own.y, ground.x, ground.y);
            Line(ga.x, ga.y, gb.x, gb.y);
            break;
        }
        default:
            break;
        }
    }
}

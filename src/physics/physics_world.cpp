/*
 * Keeps one Box2D world per room and carries state between it and the room's instances. Each frame
 * Update moves path followers, drops the bodies of destroyed instances, runs the sub-steps, copies
 * positions and angles back, and only then performs the collision events from the recorded
 * contacts. Bodies and instances point at each other through a CPhysicsObject that the world owns,
 * so removal has to undo both links. Worlds are made on demand from the room's settings and found
 * through a map keyed by room.
 */
#include "physics/physics_world.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "physics/physics_args.h"
#include "core/instance_service.h"
#include "physics/physics_joint.h"
#include "platform/console.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/event_lists.h"
#include "runner/game_header.h"
#include "runner/object_table.h"
#include "runner/profiler.h"
#include "platform/frame_pacer.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"

namespace {


// Worlds by the room record that owns them.
std::unordered_map<const CRoom*, std::unique_ptr<CPhysicsWorld>> s_worlds;

// The update speed a room's world starts with: the game's configured rate.
int32_t ConfiguredSpeed()
{
    return g_GameHeader.gameSpeed > 0 ? static_cast<int32_t>(g_GameHeader.gameSpeed) : FramePacer::GetWholeFPS();
}

// An awake body is left alone, because Box2D restarts its sleep timer on every SetAwake(true).
void WakeBody(b2Body* body)
{
    if (!body->IsAwake()) body->SetAwake(true);
}

// The other side of every collision pair that holds the object (the object
// itself for a pair with itself); pairs with -1 are skipped.
template <typename F>
void ForEachPartner(int32_t object, F&& f)
{
    const int32_t count = ColPairs_Count();
    for (int32_t i = 0; i < count; ++i) {
        const int64_t pair = ColPairs_At(i);
        // A pair packs two object indices, the first in the upper 32 bits: 3 and 7 are stored as 3
        // * 2^32 + 7. The lower half goes through uint32_t so that -1 comes back as -1.
        const int32_t hi = static_cast<int32_t>(pair >> 32), lo = static_cast<int32_t>(static_cast<uint32_t>(pair));
        if (hi == object && lo != -1) f(lo);
        else if (lo == object && hi != -1) f(hi);
    }
}

// Counts pairs, not distinct partners: an object listed in two pairs counts twice.
int32_t PartnerCount(int32_t object)
{
    int32_t n = 0;
    ForEachPartner(object, [&](int32_t) { ++n; });
    return n;
}

} // namespace

// ---- CPhysicsObject ----------------------------------------------------------------------------------

int32_t CPhysicsObject::AddFixture(b2Fixture* fixture)
{
    const int32_t id = nextFixtureId++;
    fixtures.emplace_back(id, fixture);
    return id;
}

// A linear search by id; null when the id was never given out or its fixture has been removed.
b2Fixture* CPhysicsObject::FindFixture(int32_t id) const
{
    for (const auto& [fid, f] : fixtures)
        if (fid == id) return f;
    return nullptr;
}

// The pointer is only compared, not followed.
bool CPhysicsObject::HasFixture(const b2Fixture* fixture) const
{
    if (!fixture) return false;
    for (const auto& entry : fixtures)
        if (entry.second == fixture) return true;
    return false;
}

// ---- the world ---------------------------------------------------------------------------------------

CPhysicsWorld::CPhysicsWorld(float worldScale, int32_t speed)
    : scale(worldScale), updateSpeed(speed), m_listener(PhysicsContacts_MakeListener(&contacts)),
      m_filter(PhysicsContacts_MakeFilter()), m_world(b2Vec2(0.0f, 10.0f))
{
    // Box2D keeps plain pointers to both, so the members that own them must outlive their use by
    // the world. They are set before any body exists.
    m_world.SetContactListener(m_listener.get());
    m_world.SetContactFilter(m_filter.get());
}

CPhysicsWorld::~CPhysicsWorld()
{
    particles.Clear();
    // Records of joints die with the world; bodies leave their instances.
    PhysicsJoint_ForgetWorld(this);
    // The link is cleared only where it still leads to this object, since the instance may hold
    // another by now.
    for (auto& entry : m_objects) {
        CInstance* inst = entry.second->instance;
        if (inst && inst->physicsObject == entry.second.get()) inst->physicsObject = nullptr;
    }
    m_objects.clear();
    m_world.SetContactListener(nullptr);
}

void CPhysicsWorld::SetGravity(float x, float y)
{
    m_world.SetGravity(b2Vec2(x, y));
    // Zero gravity leaves sleepers asleep. Any other value wakes the dynamic bodies, because Box2D
    // does not apply gravity to a sleeping body and it would stay hanging where it was.
    if (x == 0.0f && y == 0.0f) return;
    for (b2Body* b = m_world.GetBodyList(); b; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody) b->SetAwake(true);
}

// A slot outside the table, such as the -1 of an object without a category, gives 0.
uint32_t CPhysicsWorld::CategoryBits(int32_t slot) const
{
    return slot >= 0 && slot < kCategoryCount ? m_categories[slot].category : 0;
}

uint32_t CPhysicsWorld::MaskBits(int32_t slot) const
{
    return slot >= 0 && slot < kCategoryCount ? m_categories[slot].mask : 0;
}

// Gives the object a category slot, shared with an ancestor where possible, and links its mask
// with its partners' masks. Returns -1 when the object is in no collision pair, which uses up no
// slot, or when the slots have run out, which is reported.
int32_t CPhysicsWorld::AssignCollisionCategory(int32_t objectIndex)
{
    const int32_t partners = PartnerCount(objectIndex);
    if (partners == 0) return -1;
    // Parents with the same partners share their category.
    int32_t key = objectIndex;
    // Climbs while the parent's partner count equals the object's own. With counts 2 for the
    // object, 2 for its parent and 3 for its grandparent, the key is the parent. The guard ends
    // the walk if the parent links form a loop.
    for (int32_t guard = 0; guard < 100000; ++guard) {
        const CObject* o = Object_FindByIndex(key);
        if (!o || o->m_ParentIndex < 0 || !Object_Exists(o->m_ParentIndex)) break;
        if (PartnerCount(o->m_ParentIndex) != partners) break;
        key = o->m_ParentIndex;
    }
    int32_t slot = -1;
    // A slot already held under the key is reused, which is how children and parent come to share
    // one.
    for (int32_t i = 0; i < kCategoryCount && slot < 0; ++i)
        if (m_categories[i].object == key) slot = i;
    for (int32_t i = 0; i < kCategoryCount && slot < 0; ++i)
        if (m_categories[i].object == -1) {
            slot = i;
            // The category is the slot's own bit, so slot 3 gets 0x8. The mask starts empty and is
            // filled from the pairs below.
            m_categories[i] = {key, 1u << i, 0u};
        }
    if (slot < 0) {
        Runtime_ReportError("Unable to assign a collision category for object %s.\nConsider using parenting to "
                            "reduce collision overheads where possible.",
                            Object_GetName(objectIndex));
        return -1;
    }
    // Both sides are updated together: if slots 0 and 1 are partners, slot 0's mask gains 0x2 and
    // slot 1's gains 0x1. A partner is matched by the object its slot is recorded under; one that
    // holds no slot yet adds nothing here.
    ForEachPartner(objectIndex, [&](int32_t partner) {
        for (Category& c : m_categories)
            if (c.object == partner) {
                m_categories[slot].mask |= c.category;
                c.mask |= m_categories[slot].category;
            }
    });
    return slot;
}

// Fixtures carry a packed copy of their category and mask in their user data. A later
// AssignCollisionCategory can widen the mask of an older slot, so the copies have to be brought up
// to date.
void CPhysicsWorld::RenewFilters()
{
    for (b2Body* b = m_world.GetBodyList(); b; b = b->GetNext()) {
        const CPhysicsObject* po = PhysicsObject_OfBody(b);
        if (!po || po->categorySlot < 0) continue;
        const uintptr_t bits = PhysicsFilter_Pack(CategoryBits(po->categorySlot), MaskBits(po->categorySlot));
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
            // Unchanged fixtures are skipped, which spares Box2D from testing their contacts
            // again.
            if (f->GetUserData().pointer == bits) continue;
            f->GetUserData().pointer = bits;
            // Existing contacts keep their earlier filter result until Refilter marks them, so
            // storing the new bits alone would not affect bodies already touching.
            f->Refilter();
        }
    }
}

// Makes the record joining a body to its instance. The instance must not be null.
CPhysicsObject* CPhysicsWorld::AdoptBody(b2Body* body, CInstance* inst)
{
    auto made = std::make_unique<CPhysicsObject>();
    CPhysicsObject* po = made.get();
    po->body = body;
    po->instance = inst;
    // Lets code that starts from a Box2D body, such as CopyBack and DispatchCollisions, get back
    // to the record.
    body->GetUserData().pointer = reinterpret_cast<uintptr_t>(po);
    // The map owns the record. It sits behind a unique_ptr, so its address holds when the map
    // grows and the pointers to it stay valid.
    m_objects.emplace(po, std::move(made));
    inst->physicsObject = po;
    return po;
}

void CPhysicsWorld::RemoveObject(CPhysicsObject* po)
{
    auto found = m_objects.find(po);
    // A pointer this world does not own is ignored, and is not followed.
    if (found == m_objects.end()) return;
    if (po->body && !m_world.IsLocked()) {
        // Joints go first: Box2D destroys a body's joints along with the body, which would leave
        // their records pointing at freed memory.
        PhysicsJoint_DeleteOnBody(this, po->body);
        // Done while the fixtures still exist, since DestroyBody frees them and a waiting contact
        // record may name them.
        for (b2Fixture* f = po->body->GetFixtureList(); f; f = f->GetNext()) contacts.ClearFixture(f);
        m_world.DestroyBody(po->body);
    }
    if (po->instance && po->instance->physicsObject == po) po->instance->physicsObject = nullptr;
    m_objects.erase(found);
}

void CPhysicsWorld::RemoveAllObjects(CRoom*)
{
    while (!m_objects.empty()) RemoveObject(m_objects.begin()->second.get());
}

bool CPhysicsWorld::RemoveFixture(CPhysicsObject* po, int32_t id)
{
    for (auto it = po->fixtures.begin(); it != po->fixtures.end(); ++it) {
        if (it->first != id) continue;
        // Box2D cannot destroy a fixture during a step. The entry stays in the list, so the id
        // remains usable and the caller can tell from false that nothing was removed.
        if (m_world.IsLocked()) return false;
        contacts.ClearFixture(it->second);
        po->body->DestroyFixture(it->second);
        // Erasing invalidates the iterator, so the method returns straight after.
        po->fixtures.erase(it);
        return true;
    }
    return false;
}

// ---- the step ----------------------------------------------------------------------------------------

void CPhysicsWorld::FollowPaths(CRoom* room)
{
    // The live list, the next instance taken before the current one is handled
    // (so instances a handler appends behind it are reached too). An End of
    // Path handler may free the next instance outright: its id tells, and the
    // walk stops there rather than follow a freed link.
    for (CInstance* inst = room->active.head; inst;) {
        CInstance* next = inst->room_list_next;
        // Copied while the next instance is certainly alive, for the check at the end of the loop.
        const int32_t nextId = next ? next->id : -1;
        if (inst->path_state && inst->path_state->path_index >= 0) {
            if (inst->UpdatePath()) PerformEventSafe(inst, inst, EVENT_OTHER, EVENT_OTHER_END_OF_PATH);
            CPhysicsObject* po = Instance_FindById(inst->id) == inst ? inst->physicsObject : nullptr;
            // A dynamic body is moved by the solver, so the path places only static and kinematic
            // ones, and only those belonging to this world.
            if (po && Owns(po) && po->body->GetType() != b2_dynamicBody) {
                // A place that is not a number stays out of the library's tree.
                const b2Vec2 at(inst->x * scale, inst->y * scale);
                if (at.IsValid()) {
                    // The instance's place goes to the body in metres (x of 50 at scale 0.1 is 5
                    // m) and the angle is kept. Without this CopyBack would put the instance back
                    // where the body was.
                    po->body->SetTransform(at, po->body->GetAngle());
                    WakeBody(po->body);
                }
            }
        }
        if (next && Instance_FindById(nextId) != next) break;
        inst = next;
    }
}

// Advances the world by one frame, 1/fps seconds, in steps of at most 1/updateSpeed. At speed 90
// and 60 frames per second n is 1.5: one step of 1/90 and one of 1/180, together 1/60. At speed 30
// n is 0.5, a single step of 1/60. Returns whether any step ran, which Update needs for clearing
// forces.
bool CPhysicsWorld::SubStep(int32_t fps)
{
    if (updateSpeed <= 0) return false;
    float n = static_cast<float>(updateSpeed) / static_cast<float>(fps);
    if (n > static_cast<float>(kMaxSubSteps)) {
        // Logged once per world, not on every frame.
        if (!m_subStepsCapLogged) {
            m_subStepsCapLogged = true;
            g_DebugConsole.Output("Physics: update speed %d at %d frames per second asks for more than %d sub-steps "
                                  "a frame; each frame runs %d\n",
                                  updateSpeed, fps, kMaxSubSteps, kMaxSubSteps);
        }
        // A capped frame covers less than 1/fps seconds, so the simulation runs slower than the
        // game.
        n = static_cast<float>(kMaxSubSteps);
    }
    const float dt = 1.0f / static_cast<float>(updateSpeed);
    // One count serves both the velocity and the position iterations, held to the allowed range
    // whatever was set.
    const int32_t its = std::clamp(iterations, 0, kMaxIterations);
    bool stepped = false;
    while (n > 0) {
        // The last pass takes the fraction that is left, so the steps add up to the whole frame.
        const float h = n > 1 ? dt : n * dt;
        m_world.Step(h, its, its);
        // Follows the bodies with the same step length, so particles meet the fixtures where this
        // sub-step left them.
        particles.Step(m_world, h);
        stepped = true;
        n -= 1;
    }
    return stepped;
}

// Writes each body's place and angle to its instance, sleeping and static bodies included. An x or
// y that a script wrote without moving the body is therefore overwritten.
void CPhysicsWorld::CopyBack()
{
    const float inv = 1.0f / scale;
    for (b2Body* b = m_world.GetBodyList(); b; b = b->GetNext()) {
        const CPhysicsObject* po = PhysicsObject_OfBody(b);
        CInstance* inst = po ? po->instance : nullptr;
        if (!inst) continue;
        const float a = b->GetAngle();
        float ox = po->offsetX, oy = po->offsetY;
        // The offset is in pixels and turns with the body: (4, 0) at a quarter turn becomes (0,
        // 4). A zero offset skips the trigonometry.
        if (ox != 0.0f || oy != 0.0f) {
            const float c = std::cos(a), s = std::sin(a);
            const float rx = ox * c - oy * s, ry = ox * s + oy * c;
            ox = rx;
            oy = ry;
        }
        const b2Vec2 p = b->GetPosition();
        inst->x = p.x * inv + ox;
        inst->y = p.y * inv + oy;
        // A new angle marks the instance moved already (NaN is never equal).
        const float angle = -a * 180.0f / kPhysicsPi;
        const bool turned = !(angle == inst->image_angle);
        inst->SetImageAngle(angle);
        // x and y were written straight to the fields, so the bounding box has to be marked stale
        // by hand.
        inst->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
        if (!turned) inst->MarkMoved();
    }
}

// Runs after the steps, when the world is no longer locked, so handlers are free to destroy bodies
// and fixtures.
void CPhysicsWorld::DispatchCollisions()
{
    constexpr uint32_t kNoEvents = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_ROLLBACK_DESTROY;
    while (const PhysicsContactRecord* r = contacts.Pop()) {
        // Handlers may destroy fixtures, bodies and instances: each side is
        // looked at again before its event.
        auto party = [&](bool first) -> CInstance* {
            const b2Fixture* f = first ? r->fixtureA : r->fixtureB;
            const CPhysicsObject* po = f ? PhysicsObject_OfBody(f->GetBody()) : nullptr;
            CInstance* inst = po ? po->instance : nullptr;
            return inst && !(inst->instanceFlags & kNoEvents) ? inst : nullptr;
        };
        CInstance* a = party(true);
        CInstance* b = party(false);
        // Both sides must still have a usable instance, otherwise neither event is performed.
        if (!a || !b) continue;
        // Set only around the two events of this record, and null again afterwards.
        currentContact = r;
        const int32_t idA = a->id, idB = b->id;
        // If this count is unchanged after the first event, the id lookups below are not needed.
        const uint64_t freedBefore = g_InstanceFreeCount;
        PerformEventSafe(a, b, EVENT_COLLISION, b->objectIndex);
        // One record, both events: the second party hears of it also when the
        // first handler destroyed either of them (only marked, still readable);
        // only a party freed meanwhile cannot.
        if (g_InstanceFreeCount == freedBefore || (Instance_FindById(idA) == a && Instance_FindById(idB) == b))
            PerformEventSafe(b, a, EVENT_COLLISION, a->objectIndex);
        currentContact = nullptr;
    }
}

// Runs one frame of physics. The order matters: bodies are cleaned up before the steps, and
// instances get their new places before the collision events, so handlers see where the steps left
// them.
void CPhysicsWorld::Update(int32_t fps, bool anyPath, CRoom* room)
{
    // SubStep divides by fps, so zero must not get through.
    if (fps <= 0) return;
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_PHYSICS_WORLD_UPDATE);
    // Comes before the pause check, so instances go on following their paths in a paused world.
    if (anyPath && room) FollowPaths(room);
    if (paused) return;
    for (b2Body* b = m_world.GetBodyList(); b;) {
        // Taken first, because RemoveObject may destroy the current body and its link with it.
        b2Body* next = b->GetNext();
        CPhysicsObject* po = PhysicsObject_OfBody(b);
        if (po && po->instance) {
            if (po->instance->instanceFlags & INSTANCE_FLAG_DESTROYED) {
                // Removed before stepping, so a destroyed instance's body makes no new contacts in
                // this frame.
                RemoveObject(po);
            } else {
                // The place before any sub-step, in metres, read back by phy_position_xprevious
                // and phy_position_yprevious.
                po->previousX = b->GetPosition().x;
                po->previousY = b->GetPosition().y;
            }
        }
        b = next;
    }
    particles.BeginFrame();
    // Box2D clears the forces at the end of every step (its automatic
    // clearing is never turned off); a frame without a step clears them here.
    if (!SubStep(fps)) m_world.ClearForces();
    CopyBack();
    DispatchCollisions();
}

// ---- worlds of rooms ---------------------------------------------------------------------------------

CPhysicsWorld* Physics_WorldOf(CRoom* room, bool create)
{
    if (!room) return nullptr;
    auto found = s_worlds.find(room);
    if (found != s_worlds.end()) return found->second.get();
    // A world already in the map is returned whatever create says; a new one needs both create and
    // a room that asks for physics.
    if (!create || !room->hasPhysicsWorld) return nullptr;
    // CopyBack divides by the scale, so a room value that is zero, negative or not finite is
    // replaced by 0.1.
    const float scale = std::isfinite(room->pixelToMetre) && room->pixelToMetre > 0 ? room->pixelToMetre : 0.1f;
    auto made = std::make_unique<CPhysicsWorld>(scale, ConfiguredSpeed());
    made->SetGravity(static_cast<float>(room->gravityX), static_cast<float>(room->gravityY));
    CPhysicsWorld* world = made.get();
    s_worlds.emplace(room, std::move(made));
    return world;
}

CPhysicsWorld* Physics_CurrentWorld()
{
    return Physics_WorldOf(Room_Current(), true);
}

CPhysicsWorld* Physics_CreateWorld(CRoom* room, float scale, int32_t updateSpeed)
{
    // A room that asks for physics has its world (with the room's gravity)
    // from its start, made here when nothing needed it yet; the builtin then
    // only adjusts it.
    if (CPhysicsWorld* world = Physics_WorldOf(room, true)) {
        // Bodies keep their metres when the scale changes, so their pixel places shift: one at 5 m
        // stands at 50 with scale 0.1 and at 100 with 0.05.
        world->scale = scale;
        world->updateSpeed = updateSpeed;
        return world;
    }
    // Reached when the room had not asked for physics; the room must not be null. The new world
    // keeps the constructor's gravity of (0, 10), as the room's own is not applied here.
    room->hasPhysicsWorld = true;
    auto made = std::make_unique<CPhysicsWorld>(scale, updateSpeed);
    CPhysicsWorld* world = made.get();
    s_worlds.emplace(room, std::move(made));
    return world;
}

// Copies settings only: scale, update speed, iterations and gravity. Bodies, joints and particles
// are not carried over, and a room that already has a world keeps it.
void Physics_CopyWorld(CRoom* to, const CRoom* from)
{
    auto found = s_worlds.find(from);
    if (!to || found == s_worlds.end() || s_worlds.count(to)) return;
    CPhysicsWorld& source = *found->second;
    auto made = std::make_unique<CPhysicsWorld>(source.scale, source.updateSpeed);
    made->iterations = source.iterations;
    const b2Vec2 gravity = source.World().GetGravity();
    made->SetGravity(gravity.x, gravity.y);
    s_worlds.emplace(to, std::move(made));
}

void Physics_FreeWorld(CRoom* room)
{
    // The room asks for no world any more (as CRoom::Clear has it): a later
    // physics_world_create makes a fresh one, not one from the room's settings.
    if (room) room->hasPhysicsWorld = false;
    auto found = s_worlds.find(room);
    if (found == s_worlds.end()) return;
    // Taken out of the map before its objects are removed, so a lookup during the teardown does
    // not find a half-emptied world. It is destroyed when this function returns.
    std::unique_ptr<CPhysicsWorld> world = std::move(found->second);
    s_worlds.erase(found);
    world->RemoveAllObjects(room);
}

void Physics_FreeAllWorlds()
{
    while (!s_worlds.empty()) Physics_FreeWorld(const_cast<CRoom*>(s_worlds.begin()->first));
}

// Searches the worlds of all rooms, because the object's world need not be the current room's.
void Physics_RemoveObject(CPhysicsObject* object)
{
    for (auto& entry : s_worlds)
        if (entry.second->Owns(object)) {
            entry.second->RemoveObject(object);
            return;
        }
}

// The instance's object only when the current room's world owns it; a body living in another
// room's world counts as none. Looking it up never makes a world.
CPhysicsObject* Physics_ObjectOf(CInstance* inst)
{
    if (!inst || inst->OBJECT_KIND != OBJKIND_INSTANCE || !inst->physicsObject) return nullptr;
    CPhysicsWorld* world = Physics_WorldOf(Room_Current(), false);
    return world && world->Owns(inst->physicsObject) ? inst->physicsObject : nullptr;
}

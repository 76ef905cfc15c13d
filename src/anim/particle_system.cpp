/*
 * Keeps the table of particle systems with their emitters, ties each system to an element on a
 * layer of the current room, and turns emission requests into particles in an emitter's list.
 * Script-facing calls name systems and emitters by index and go through a lookup that gives null
 * for a dead id, so most of them quietly do nothing then. The system record and its layer element
 * point at each other by id, and code that moves, ends or recreates a system has to keep both
 * sides in step. Depth changes are queued and applied later, while room end and room start take
 * persistent systems off one room and place them in the next.
 */
#include "anim/particle_system.h"

#include <cmath>

#include "builtins/random.h"
#include "platform/console.h"
#include "world/layer.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/room_list.h"

namespace
{

// The index is the system id. A destroyed system leaves a null slot, which the next creation
// reuses, so an id may come to name a different system.
std::vector<std::unique_ptr<CParticleSystem>> s_systems;
// Counts emitters marked as existing over all systems; whoever changes that mark has to adjust it
// exactly once.
int32_t s_emitterCount = 0;
// Ids of systems whose stored depth has yet to be turned into a move; an id stands here at most
// once.
std::vector<int32_t> s_pendingDepths;
// Per system slot, the name of the layer a persistent system left at room end ("" none).
std::vector<std::string> s_savedNames;

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The one gate from an id to a record: negative, too large and freed ids give null.
CParticleSystem* LiveSystem(int32_t id)
{
    if (id < 0 || id >= static_cast<int32_t>(s_systems.size())) return nullptr;
    return s_systems[static_cast<size_t>(id)].get();
}

// The existing emitter of a live system, or null.
CParticleEmitter* Existing(int32_t system, int32_t emitter)
{
    const CParticleSystem* s = LiveSystem(system);
    CParticleEmitter* e = s ? s->Emitter(emitter) : nullptr;
    return e && e->exists ? e : nullptr;
}

// Drops the fraction towards zero, so 50.9 gives 50 and -0.5 gives 0. The test is written negated
// so that not-a-number also fails it and gives 0, as do values an int32 cannot hold.
int32_t TruncateDepth(float v)
{
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
    return static_cast<int32_t>(v);
}

// The caller owns the element until a layer accepts it, and must hand it back with
// LayerElement_Give if none does.
CParticleSystemElement* NewElement(int32_t id)
{
    auto* element = LayerElement_TakeAs<CParticleSystemElement>(LAYER_ELEMENT_PARTICLE_SYSTEM);
    if (element) element->systemId = id;
    return element;
}

// Adds a new element of the system at a depth of the current room; element := its id or -1.
void PlaceAtDepth(CParticleSystem& s, int32_t id, int32_t depth)
{
    // Cleared first, so a failure on the way leaves the system marked as having no element instead
    // of holding an old id.
    s.element = -1;
    CParticleSystemElement* element = NewElement(id);
    if (!element) return;
    const int32_t elementId = CLayerManager::AddElementAtDepth(Room_Current(), depth, element, true, true);
    if (elementId < 0) {
        LayerElement_Give(element);
        return;
    }
    s.element = elementId;
}

// Adds a new element of the system to a layer of the current room; false when it did not take.
bool PlaceOnLayer(CParticleSystem& s, int32_t id, CLayer* layer)
{
    CParticleSystemElement* element = NewElement(id);
    if (!element) return false;
    const int32_t elementId = CLayerManager::AddElementToLayer(Room_Current(), layer, element, true);
    if (elementId < 0) {
        LayerElement_Give(element);
        return false;
    }
    s.element = elementId;
    return true;
}

// Breaks the link from the system's side even when there is no room or the element has already
// gone, so calling it twice does no harm.
void RemoveElement(CParticleSystem& s)
{
    if (s.element == -1) return;
    CRoom* room = Room_Current();
    if (room) {
        CLayerElement* e = CLayerManager::GetElementFromID(room, s.element);
        // The kind is checked so that an id which no longer leads to a particle element does not
        // remove something else.
        if (e && e->kind == LAYER_ELEMENT_PARTICLE_SYSTEM) CLayerManager::RemoveElement(room, s.element, true, false);
    }
    s.element = -1;
}

// Destroyed emitters still sit in the list while dying, but ParticleEmitter_Destroy has already
// counted them out, so only existing ones are subtracted.
void FreeEmitters(CParticleSystem& s)
{
    for (const auto& e : s.emitters)
        if (e->exists) --s_emitterCount;
    s.emitters.clear();
}

// Puts the settings back to their defaults and drops all emitters and particles. The element link
// and endsWithRoom are left alone: creation sets them afterwards, and reset and destroy still need
// the link to find the element.
void ResetRecord(CParticleSystem& s)
{
    for (const auto& e : s.emitters) e->particles.Clear();
    FreeEmitters(s);
    s.asset = -1;
    s.oldtonew = true;
    s.depth = 0;
    s.x = s.y = 0;
    s.automaticUpdate = s.automaticDraw = true;
    s.colour = 0xFFFFFF;
    s.alpha = 1;
    s.angle = 0;
    s.globalSpace = false;
    for (int i = 0; i < 16; ++i) s.transform[i] = kIdentity[i];
}

// Picks a waiting time between two ends given in either order. Unit 1 draws whole steps and leaves
// out the larger end: 10 and 5 give 5 to 9. Other units draw from the continuous range.
double RedrawTime(double min, double max, int32_t unit)
{
    const double lo = std::fmin(min, max);
    const double r = std::fmax(min, max) - lo;
    // Equal ends return without using up a random number.
    if (!(r > 0)) return lo;
    if (unit == 1) {
        // Capped so that the cast to int32 below stays in range.
        const double whole = std::trunc(std::fmin(r, 2147483647.0));
        // A range below one frame waits the smaller end.
        return whole < 1 ? lo : lo + Random_NextIntMod(static_cast<int32_t>(whole));
    }
    return lo + Random_NextReal(r);
}

} // namespace

// ---- systems -----------------------------------------------------------------------------------

int32_t ParticleSystem_Create(int32_t layerId, bool persistent, CParticleSystemElement* element)
{
    // Takes the lowest free slot and grows the table only when there is none.
    size_t slot = 0;
    while (slot < s_systems.size() && s_systems[slot]) ++slot;
    if (slot == s_systems.size()) s_systems.emplace_back();
    s_systems[slot] = std::make_unique<CParticleSystem>();
    CParticleSystem& s = *s_systems[slot];
    const auto id = static_cast<int32_t>(slot);
    ResetRecord(s);
    s.element = -1;
    if (element) {
        // Links both ways: the system finds its element by id, and the element finds its system
        // when it is drawn.
        s.element = element->id;
        element->systemId = id;
        // Copies the layer's depth, so that a later placement by depth lands where the system was.
        // Without a layer id the depth stays 0.
        if (layerId != -1 && element->layer) s.depth = static_cast<float>(element->layer->depth);
    }
    s.endsWithRoom = !persistent;
    return id;
}

// Places an element first and creates the system only once the element has been accepted, so a
// failure returns -1 and takes no slot. A layer id of -1 means placement at depth 0.
int32_t ParticleSystem_CreateOnLayer(int32_t layerId, bool persistent)
{
    CRoom* current = Room_Current();
    // The system id does not exist yet; ParticleSystem_Create writes it into the element at the
    // end.
    CParticleSystemElement* element = NewElement(-1);
    if (!element) return -1;
    int32_t elementId = -1;
    if (layerId == -1) {
        elementId = CLayerManager::AddElementAtDepth(current, 0, element, true, true);
    } else {
        CRoom* target = GetLayerTargetRoom();
        CLayer* layer = target ? CLayerManager::GetLayerFromID(target, layerId) : nullptr;
        if (!layer) {
            LayerElement_Give(element);
            return -1;
        }
        // The layer belongs to another room than the one the element goes into, so it cannot be
        // used here and depth 0 takes its place.
        if (target != current) elementId = CLayerManager::AddElementAtDepth(current, 0, element, true, true);
        else elementId = CLayerManager::AddElementToLayer(current, layer, element, true);
        if (elementId >= 0 && target != current) layerId = -1; // placed by depth: its depth stays 0
    }
    if (elementId < 0) {
        LayerElement_Give(element);
        return -1;
    }
    return ParticleSystem_Create(layerId, persistent, element);
}

void ParticleSystem_Reset(int32_t id, bool replace)
{
    CParticleSystem* s = LiveSystem(id);
    if (!s) return;
    ResetRecord(*s);
    if (!replace) return;
    CLayer* layer = nullptr;
    CRoom* room = Room_Current();
    if (s->element != -1 && room) CLayerManager::GetElementFromID(room, s->element, &layer);
    // Already on a layer at the default depth, so there is nothing to move.
    if (layer && layer->depth == 0) return;
    RemoveElement(*s);
    PlaceAtDepth(*s, id, 0);
}

// The element has to go while the record still holds its id; only then is the slot freed for
// reuse.
void ParticleSystem_Destroy(int32_t id)
{
    CParticleSystem* s = LiveSystem(id);
    if (!s) return;
    ResetRecord(*s);
    RemoveElement(*s);
    s_systems[static_cast<size_t>(id)].reset();
}

void ParticleSystem_DestroyAll()
{
    // Destroyed one by one so that their elements leave the room and the emitter count comes down;
    // clearing the table alone would do neither. Ids start again from 0 afterwards.
    for (size_t i = 0; i < s_systems.size(); ++i) ParticleSystem_Destroy(static_cast<int32_t>(i));
    s_systems.clear();
    s_systems.shrink_to_fit();
    s_pendingDepths.clear();
    s_savedNames.clear();
}

bool ParticleSystem_Exists(int32_t id) { return LiveSystem(id) != nullptr; }
CParticleSystem* ParticleSystem_Get(int32_t id) { return LiveSystem(id); }
// The length of the table, free slots included, so it is an upper bound for ids and not the number
// of live systems.
int32_t ParticleSystem_Count() { return static_cast<int32_t>(s_systems.size()); }
int32_t ParticleEmitter_GlobalCount() { return s_emitterCount; }

// With slots live, free, live it returns 2, the highest index is 2 and the length 3. An empty
// table gives a highest index of -1, and either pointer may be null.
int32_t ParticleSystem_Census(int32_t* maxIndex, int32_t* length)
{
    int32_t live = 0, highest = -1;
    for (size_t i = 0; i < s_systems.size(); ++i)
        if (s_systems[i]) {
            ++live;
            highest = static_cast<int32_t>(i);
        }
    if (maxIndex) *maxIndex = highest;
    if (length) *length = ParticleSystem_Count();
    return live;
}

// Stores the depth at once but leaves the element where it is until the queue is applied. Setting
// 50 and then 100 queues the id once and leads to a single move, to 100.
void ParticleSystem_SetDepth(int32_t id, float depth)
{
    CParticleSystem* s = LiveSystem(id);
    if (!s) return;
    s->depth = depth;
    for (int32_t pending : s_pendingDepths)
        if (pending == id) return;
    s_pendingDepths.push_back(id);
}

void ParticleSystem_ApplyPendingDepths()
{
    // A move may not queue another, but the list is taken whole first all the same.
    for (size_t i = 0; i < s_pendingDepths.size(); ++i) ParticleSystem_ApplyDepth(s_pendingDepths[i]);
    // Emptied only after the walk. The walk goes by index and reads the size anew each time, so an
    // id added meanwhile would be handled as well.
    s_pendingDepths.clear();
}

// Moves by replacing the element, so the system's element id changes. A queued id whose system has
// since gone is skipped.
void ParticleSystem_ApplyDepth(int32_t id)
{
    CParticleSystem* s = LiveSystem(id);
    if (!s) return;
    RemoveElement(*s);
    PlaceAtDepth(*s, id, TruncateDepth(s->depth));
}

void ParticleSystem_SetLayer(int32_t id, int32_t layerId)
{
    CParticleSystem* s = LiveSystem(id);
    if (!s) return;
    RemoveElement(*s);
    CRoom* current = Room_Current();
    CRoom* target = GetLayerTargetRoom();
    // A layer id is looked up only when the target room is the current one, since the element is
    // always added to the current room.
    CLayer* layer = target && target == current ? CLayerManager::GetLayerFromID(target, layerId) : nullptr;
    if (layer && PlaceOnLayer(*s, id, layer)) {
        s->depth = static_cast<float>(layer->depth);
        return;
    }
    // Fallback for an unknown layer or a failed placement: the old element is already gone, so the
    // system goes back in at its stored depth.
    PlaceAtDepth(*s, id, TruncateDepth(s->depth));
}

// Asks the room instead of remembering the layer, so the answer follows the element wherever it
// has moved. Gives -1 without a system, a room, an element or a layer.
int32_t ParticleSystem_GetLayer(int32_t id)
{
    const CParticleSystem* s = LiveSystem(id);
    CRoom* room = Room_Current();
    if (!s || !room || s->element == -1) return -1;
    CLayer* layer = nullptr;
    if (!CLayerManager::GetElementFromID(room, s->element, &layer) || !layer) return -1;
    return layer->id;
}

// Like the setters after it, this ignores a dead id and takes effect on the record at once, with
// no queue.
void ParticleSystem_SetPosition(int32_t id, float x, float y)
{
    if (CParticleSystem* s = LiveSystem(id)) {
        s->x = x;
        s->y = y;
    }
}
void ParticleSystem_SetAngle(int32_t id, float angle)
{
    if (CParticleSystem* s = LiveSystem(id)) s->angle = angle;
}
void ParticleSystem_SetColour(int32_t id, int32_t colour, float alpha)
{
    if (CParticleSystem* s = LiveSystem(id)) {
        s->colour = colour;
        s->alpha = alpha;
    }
}
void ParticleSystem_SetAutoUpdate(int32_t id, bool on)
{
    if (CParticleSystem* s = LiveSystem(id)) s->automaticUpdate = on;
}
void ParticleSystem_SetAutoDraw(int32_t id, bool on)
{
    if (CParticleSystem* s = LiveSystem(id)) s->automaticDraw = on;
}
void ParticleSystem_SetDrawOrder(int32_t id, bool oldtonew)
{
    if (CParticleSystem* s = LiveSystem(id)) s->oldtonew = oldtonew;
}
void ParticleSystem_SetGlobalSpace(int32_t id, bool on)
{
    if (CParticleSystem* s = LiveSystem(id)) s->globalSpace = on;
}
// Copied, so the caller's array need not outlive the call. Particles_Emit reads the x axis from
// entries 0 and 1, the y axis from 4 and 5, and the offset from 12 and 13.
void ParticleSystem_SetTransform(int32_t id, const float m[16])
{
    if (CParticleSystem* s = LiveSystem(id))
        for (int i = 0; i < 16; ++i) s->transform[i] = m[i];
}

// Ends the systems that go with the room and takes the persistent ones off it, leaving them
// without an element until ParticleSystem_RoomStart. It has to run while the old room is still
// current, because elements and layers are looked up there.
void ParticleSystem_RoomEnd()
{
    s_savedNames.assign(s_systems.size(), std::string());
    CRoom* room = Room_Current();
    for (size_t i = 0; i < s_systems.size(); ++i) {
        CParticleSystem* s = s_systems[i].get();
        if (!s) continue;
        CLayer* layer = nullptr;
        CLayerElement* element =
            room && s->element != -1 ? CLayerManager::GetElementFromID(room, s->element, &layer) : nullptr;
        // An element of another kind is treated as none, which also keeps the cast below valid.
        if (element && element->kind != LAYER_ELEMENT_PARTICLE_SYSTEM) element = nullptr;
        if (s->endsWithRoom) {
            if (element && layer && !layer->dynamic) {
                // The room keeps its element; entered again, it makes a system from the element's asset.
                static_cast<CParticleSystemElement*>(element)->systemId = -1;
                // Cleared before the destroy call, whose RemoveElement would otherwise take the
                // element out of the room.
                s->element = -1;
            }
            ParticleSystem_Destroy(static_cast<int32_t>(i));
            continue;
        }
        // The name is kept because ids belong to the layers of this room, while the next room may
        // have a layer of the same name. Dynamic or unnamed layers leave it empty, and the system
        // then returns by depth.
        if (element && layer && !layer->dynamic && layer->name) s_savedNames[i] = layer->name;
        RemoveElement(*s);
    }
}

void ParticleSystem_RoomStart()
{
    CRoom* room = Room_Current();
    for (size_t i = 0; i < s_systems.size(); ++i) {
        CParticleSystem* s = s_systems[i].get();
        // Systems that already have an element, such as those made for the new room, stay where
        // they are.
        if (!s || s->element != -1) continue;
        const auto id = static_cast<int32_t>(i);
        const int32_t depth = TruncateDepth(s->depth);
        if (i < s_savedNames.size() && !s_savedNames[i].empty() && room) {
            CLayer* layer = CLayerManager::GetLayerFromName(room, s_savedNames[i].c_str());
            // The new room has no layer of that name, so one is added at the system's own depth.
            if (!layer) layer = CLayerManager::AddLayer(room, depth, s_savedNames[i].c_str());
            if (layer && PlaceOnLayer(*s, id, layer)) continue;
        }
        // Reached when no name was saved, when there is no room, or when the named layer did not
        // take the element.
        PlaceAtDepth(*s, id, depth);
    }
    s_savedNames.clear();
}

// ---- emitters ----------------------------------------------------------------------------------

int32_t ParticleEmitter_Create(int32_t system)
{
    CParticleSystem* s = LiveSystem(system);
    if (!s) return -1;
    int32_t id = 0;
    // A dying slot is passed over too: its particles still live in the list and would otherwise
    // fall to the new emitter.
    while (id < s->EmitterCount() && (s->emitters[static_cast<size_t>(id)]->exists ||
                                      s->emitters[static_cast<size_t>(id)]->dying))
        ++id;
    if (id == s->EmitterCount()) s->emitters.push_back(std::make_unique<CParticleEmitter>());
    // Has to be set before the reset, which looks the emitter up through Existing and would do
    // nothing without it.
    s->emitters[static_cast<size_t>(id)]->exists = true;
    ParticleEmitter_Reset(system, id);
    ++s_emitterCount;
    return id;
}

// Restores the stream, timing and region settings and leaves the emitter's particles alone. Units
// go back to 1, which RedrawTime treats as whole steps.
void ParticleEmitter_Reset(int32_t system, int32_t emitter)
{
    CParticleEmitter* e = Existing(system, emitter);
    if (!e) return;
    e->dying = false;
    e->name = nullptr;
    e->enabled = true;
    e->number = 0;
    e->relative = false;
    e->delayMin = e->delayMax = e->delay = 0;
    e->intervalMin = e->intervalMax = e->interval = 0;
    e->delayUnit = e->intervalUnit = 1;
    e->type = 0;
    e->xmin = e->xmax = e->ymin = e->ymax = 0;
    e->shape = e->distribution = 0;
    e->mode = -1;
}

// Stops the emitter but keeps its particles: the record stays in place, marked as dying. A second
// call finds no existing emitter, so the global count drops only once.
void ParticleEmitter_Destroy(int32_t system, int32_t emitter)
{
    CParticleEmitter* e = Existing(system, emitter);
    if (!e) return;
    e->exists = false;
    e->dying = true;
    --s_emitterCount;
}

void ParticleEmitter_DestroyAll(int32_t system)
{
    CParticleSystem* s = LiveSystem(system);
    if (!s) return;
    for (int32_t i = s->EmitterCount() - 1; i >= 0; --i) ParticleEmitter_Destroy(system, i);
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter) { return Existing(system, emitter) != nullptr; }

void ParticleEmitter_Enable(int32_t system, int32_t emitter, bool on)
{
    if (CParticleEmitter* e = Existing(system, emitter)) e->enabled = on;
}

void ParticleEmitter_SetRelative(int32_t system, int32_t emitter, bool on)
{
    if (CParticleEmitter* e = Existing(system, emitter)) e->relative = on;
}

void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                               int32_t shape, int32_t distribution)
{
    CParticleEmitter* e = Existing(system, emitter);
    if (!e) return;
    e->xmin = xmin;
    e->xmax = xmax;
    e->ymin = ymin;
    e->ymax = ymax;
    e->shape = shape;
    e->distribution = distribution;
}

// Stores the type and number without checking them; Particles_Emit gives the number its meaning.
// Unlike the other emitter setters, it reports a missing system or emitter on the console.
void ParticleEmitter_SetStream(int32_t system, int32_t emitter, int32_t type, float number)
{
    CParticleSystem* s = LiveSystem(system);
    if (!s) {
        g_DebugConsole.Output("part_emitter_stream :: particle system does not exist!");
        return;
    }
    CParticleEmitter* e = s->Emitter(emitter);
    if (!e) {
        g_DebugConsole.Output("part_emitter_stream :: specified emitter does not exist");
        return;
    }
    e->number = number;
    e->type = type;
}

void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, float number)
{
    CParticleEmitter* e = Existing(system, emitter);
    if (!e || !e->enabled) return;
    // The region is stored as two corners but passed on as a corner and a size.
    Particles_Emit(system, *e, e->xmin, e->ymin, e->xmax - e->xmin, e->ymax - e->ymin, e->shape, e->distribution,
                   type, number);
}

void ParticleEmitter_RedrawDelay(CParticleEmitter& e) { e.delay = RedrawTime(e.delayMin, e.delayMax, e.delayUnit); }

void ParticleEmitter_RedrawInterval(CParticleEmitter& e)
{
    e.interval = RedrawTime(e.intervalMin, e.intervalMax, e.intervalUnit);
}

// Draws a new wait at once, replacing the one in progress. The unit and both ends must be stored
// first, since the draw reads them from the emitter.
void ParticleEmitter_SetDelay(int32_t system, int32_t emitter, float min, float max, int32_t unit)
{
    CParticleEmitter* e = Existing(system, emitter);
    if (!e) return;
    e->delayUnit = unit;
    e->delayMin = min;
    e->delayMax = max;
    ParticleEmitter_RedrawDelay(*e);
}

void ParticleEmitter_SetInterval(int32_t system, int32_t emitter, float min, float max, int32_t unit)
{
    CParticleEmitter* e = Existing(system, emitter);
    if (!e) return;
    e->intervalUnit = unit;
    e->intervalMin = min;
    e->intervalMax = max;
    ParticleEmitter_RedrawInterval(*e);
}

// ---- particles ---------------------------------------------------------------------------------

void Particles_Create(int32_t system, CParticleEmitter& e, float x, float y, int32_t type, int64_t count,
                      bool setColour, int32_t colour)
{
    const CParticleSystem* s = LiveSystem(system);
    float turn = 0;
    // In global space the particles are placed already transformed, so their directions need the
    // same turn. It is the transform's rotation in degrees: entries 0 and 4 of 0 and 1 give 90.
    if (s && s->globalSpace)
        turn = static_cast<float>(std::atan2(s->transform[4], s->transform[0]) * 57.2957763671875);
    Particles_CreateInList(e.particles, x, y, type, count, setColour, colour, turn);
}

// Turns a number, which may be fractional or negative, into a whole count of particles, then
// scatters them over a region. Shape 1 is an ellipse, 2 a diamond, 3 a line between opposite
// corners, and other values fill the rectangle.
void Particles_Emit(int32_t system, CParticleEmitter& e, float xmin, float ymin, float w, float h, int32_t shape,
                    int32_t distribution, int32_t type, float number)
{
    const CParticleSystem* s = LiveSystem(system);
    if (!s) return;
    float n = number;
    // A relative number is a density: 10 over a 100 by 100 region gives 100 * 100 * 10 * 0.00003 =
    // 3 particles.
    if (e.relative) n = w * h * number * 3e-5f;
    if (!(n > -2147483648.0f && n < 2147483648.0f)) return; // beyond any list (or not a number)
    // A negative number is a chance: -4 emits one particle in about one call out of four. The
    // fraction is dropped, so -2.7 counts as one in two.
    if (n < 0) {
        const int32_t chance = -static_cast<int32_t>(n);
        // Between -1 and 0 the chance has no whole size: nothing is emitted.
        if (chance == 0 || Random_NextIntMod(chance) != 0) return;
        n = 1;
    }
    int64_t whole = static_cast<int64_t>(n);
    const float frac = n - static_cast<float>(whole);
    // The fraction becomes a chance of one more: 2.25 gives 2 particles, and a third in a quarter
    // of the calls, so the average comes out right over time.
    if (frac > 0 && frac >= Random_NextReal(1.0)) ++whole;
    if (whole == 0) return;
    // Room for the whole batch is secured before the first particle, so a failure creates none
    // instead of a part.
    if (!e.particles.Reserve(whole)) return;
    // The region as an origin and two edge vectors, so the loop below can use one formula for both
    // spaces. In local space the edges are simply (w, 0) and (0, h).
    float ox = xmin, oy = ymin, wx = w, wy = 0, hx = 0, hy = h;
    if (s->globalSpace) {
        const float* m = s->transform;
        // The system's position goes in before the transform, so it is turned and scaled along
        // with the region.
        const float px = xmin + s->x, py = ymin + s->y;
        ox = px * m[0] + py * m[4] + m[12];
        oy = px * m[1] + py * m[5] + m[13];
        wx = w * m[0];
        wy = w * m[1];
        hx = h * m[4];
        hy = h * m[5];
    }
    for (int64_t k = 0; k < whole; ++k) {
        float u, v;
        for (;;) {
            u = Particle_RandomInRange(0, 1, distribution);
            v = Particle_RandomInRange(0, 1, distribution);
            // With distribution 2, a coin toss picks one coordinate to be drawn again evenly, so
            // that distribution shapes only the other axis. A line uses just u and is left out.
            if (distribution == 2 && shape != 3) {
                if (Random_NextReal(1.0) < 0.5) u = static_cast<float>(Random_NextReal(1.0));
                else v = static_cast<float>(Random_NextReal(1.0));
            }
            // Works in the unit square and draws again until the point fits. The corner (0, 0)
            // gives 0.5, above 0.25, and is refused; stretching to w and h later makes the circle
            // an ellipse.
            if (shape == 1 && (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) > 0.25f) continue;
            // The point (0.1, 0.1) gives 0.4 + 0.4 = 0.8, above 0.5, so it lies outside the
            // diamond and is drawn again.
            if (shape == 2 && std::fabs(u - 0.5f) + std::fabs(v - 0.5f) > 0.5f) continue;
            break;
        }
        // Using u for both edges puts the point on the diagonal from the first corner to the
        // opposite one.
        const float b = shape == 3 ? u : v;
        Particles_Create(system, e, ox + u * wx + b * hx, oy + u * wy + b * hy, type, 1, false, 0xFFFFFF);
    }
}

namespace
{

// Particles made without an emitter still need a list to live in, so they go to the first emitter
// that exists and is enabled. A missing system or type is reported and nothing is created.
void CreateInFirstEmitter(int32_t system, float x, float y, int32_t type, int64_t count, bool setColour,
                          int32_t colour)
{
    CParticleSystem* s = LiveSystem(system);
    if (!s) {
        g_DebugConsole.Output("part_particles_create :: particle system does not exist!");
        return;
    }
    if (!ParticleType_Exists(type)) {
        g_DebugConsole.Output("part_particles_create :: particle type does not exist!");
        return;
    }
    int32_t target = -1;
    for (int32_t i = 0; i < s->EmitterCount() && target < 0; ++i)
        if (s->emitters[static_cast<size_t>(i)]->exists && s->emitters[static_cast<size_t>(i)]->enabled) target = i;
    // No usable emitter, perhaps because all are disabled, so one is made. Its stream number is 0
    // after the reset, and later calls find it and use it again.
    if (target < 0) target = ParticleEmitter_Create(system);
    if (CParticleEmitter* e = s->Emitter(target)) Particles_Create(system, *e, x, y, type, count, setColour, colour);
}

} // namespace

void Particles_CreateAt(int32_t system, float x, float y, int32_t type, int64_t count)
{
    // The colour is only a filler here, because the flag before it is false.
    CreateInFirstEmitter(system, x, y, type, count, false, 0xFFFFFF);
}

void Particles_CreateColoured(int32_t system, float x, float y, int32_t type, int32_t colour, int64_t count)
{
    CreateInFirstEmitter(system, x, y, type, count, true, colour);
}

// Empties the lists of dying emitters too, while the emitters and their settings stay.
void Particles_Clear(int32_t system)
{
    if (CParticleSystem* s = LiveSystem(system))
        for (const auto& e : s->emitters) e->particles.Clear();
}

// Includes particles whose emitter was destroyed, since they stay in its list while it is dying. A
// dead system counts as 0.
int64_t Particles_Count(int32_t system)
{
    const CParticleSystem* s = LiveSystem(system);
    int64_t n = 0;
    if (s)
        for (const auto& e : s->emitters) n += e->particles.count;
    return n;
}

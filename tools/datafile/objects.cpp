/*
 * Writes objects as variable-length records behind an offset table, each ending with its event
 * lists from WriteEvents. The writer's version decides whether and how the physics block appears,
 * so it must be set first. References are filled once the position of their target is known, and
 * absent objects keep the offset 0.
 */
#include "datafile/objects.h"

#include <algorithm>

namespace DataFile {

namespace {

void WriteEvents(Chunk& c, const ObjectDesc& o) {
    uint32_t types = o.eventTypeCount;
    // The type is an index, hence the + 1: an event of type 20 raises the default 15 lists to 21.
    for (const EventDesc& e : o.events) types = std::max(types, e.type + 1);

    c.U32(types);
    const uint32_t typeTable = c.Zeros(4 * types).offset;
    for (uint32_t t = 0; t < types; ++t) {
        std::vector<const EventDesc*> ofType;
        // Scanning in the given order for each type groups the events while keeping their order
        // within a type.
        for (const EventDesc& e : o.events)
            if (e.type == t) ofType.push_back(&e);
        // Each type gets a list, even one without events, which is then just the count 0; its slot
        // never stays 0.
        c.SetRef(typeTable + 4 * t, c.Here());
        c.U32(static_cast<uint32_t>(ofType.size()));
        const uint32_t eventTable = c.Zeros(4 * ofType.size()).offset;
        for (size_t k = 0; k < ofType.size(); ++k) {
            const EventDesc& e = *ofType[k];
            Label record = c.I32(e.subtype);
            c.U32(0);
            if (e.hasAction) {
                // The event record is three words, so the action begins 12 bytes after its start.
                // Eight zero words then put the code index at byte 32 of the action.
                c.Ref(record.Plus(12)); // the action record follows directly
                c.Zeros(8 * 4);
                c.I32(e.codeIndex);
            } else {
                c.U32(0);
            }
            c.SetRef(eventTable + 4 * static_cast<uint32_t>(k), record);
        }
    }
}

} // namespace

ObjtLabels AddObjt(Writer& w, const std::vector<std::optional<ObjectDesc>>& objects) {
    Chunk& c = w.Add("OBJT");
    const uint8_t v = w.Version();
    ObjtLabels labels;
    labels.body = c.U32(static_cast<uint32_t>(objects.size()));
    const uint32_t table = c.Zeros(4 * objects.size()).offset;
    labels.records.resize(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i]) continue;
        const ObjectDesc& o = *objects[i];
        Label record = c.Text(o.name);
        c.I32(o.sprite);
        c.U32(o.visible);
        c.U32(o.managed);
        c.U32(o.solid);
        c.I32(o.depth);
        c.U32(o.persistent);
        c.I32(o.parent);
        c.I32(o.mask);
        if (v >= 6) {
            const PhysicsDesc& p = o.physics;
            c.I32(p.enabled);
            c.I32(p.sensor);
            c.I32(p.shape);
            c.F32(p.density);
            c.F32(p.restitution);
            c.I32(p.group);
            c.F32(p.linearDamping);
            c.F32(p.angularDamping);
            c.U32(static_cast<uint32_t>(p.points.size()));
            // These three fields stand between the point count and the points, so they can't be
            // moved after the loop.
            if (v >= 9) {
                c.F32(p.friction);
                c.I32(p.awake);
                c.I32(p.kinematic);
            }
            for (const auto& [x, y] : p.points) {
                c.F32(x);
                c.F32(y);
            }
        }
        WriteEvents(c, o);
        labels.records[i] = record;
        c.SetRef(table + 4 * static_cast<uint32_t>(i), record);
    }
    return labels;
}

} // namespace DataFile

#include "datafile/rooms.h"

#include <initializer_list>

namespace DataFile {

namespace {

// A list of `count` entries whose offsets are filled in later; returns the
// offset of the first entry slot.
uint32_t ListHead(Chunk& c, size_t count)
{
    c.U32(static_cast<uint32_t>(count));
    return c.Zeros(4 * count).offset;
}

} // namespace

RoomLabels AddRoom(Writer& w, const std::vector<std::optional<RoomDesc>>& rooms)
{
    Chunk& c = w.Add("ROOM");
    RoomLabels labels;
    labels.body = c.U32(static_cast<uint32_t>(rooms.size()));
    const uint32_t table = c.Zeros(4 * rooms.size()).offset;
    labels.records.resize(rooms.size());
    labels.instanceLists.resize(rooms.size());
    for (size_t i = 0; i < rooms.size(); ++i) {
        if (!rooms[i]) continue;
        const RoomDesc& r = *rooms[i];
        Label record = c.Text(r.name);
        c.SetRef(table + 4 * static_cast<uint32_t>(i), record);
        labels.records[i] = record;
        c.Text(r.caption);
        c.I32(r.width);
        c.I32(r.height);
        c.I32(r.speed);
        c.U32(r.persistent);
        c.U32(r.colour);
        c.U32(r.showColour);
        c.I32(r.creationCode);
        c.U32((r.flags & 0xFFFFu) | (static_cast<uint32_t>(static_cast<uint16_t>(r.recordVersion)) << 16));
        const uint32_t lists = c.Zeros(16).offset; // backgrounds, views, instances, tiles
        c.U32(r.physicsWorld);
        c.Zeros(16);
        c.F32(r.gravityX);
        c.F32(r.gravityY);
        c.F32(r.pixelsToMetres);
        const uint32_t layerList = c.Here().offset;
        if (r.recordVersion >= 2) c.U32(0);
        if (r.recordVersion >= 3) c.U32(0); // no sequences (stored in place)
        if (r.recordVersion >= 2) {
            c.SetRef(layerList, c.Here());
            const uint32_t layers = ListHead(c, r.layers.size());
            for (size_t k = 0; k < r.layers.size(); ++k) {
                const RoomLayerDesc& l = r.layers[k];
                c.SetRef(layers + 4 * static_cast<uint32_t>(k), c.Here());
                c.Text(l.name);
                c.I32(l.id);
                c.I32(l.type);
                c.I32(l.depth);
                c.Zeros(7 * 4); // offsets, speeds, visible, effect enabled, effect name
                c.U32(0);       // no effect parameters
                if (l.type == 2) {
                    c.U32(static_cast<uint32_t>(l.instances.size()));
                    for (int32_t id : l.instances) c.I32(id);
                }
            }
        }

        c.SetRef(lists, c.Here());
        ListHead(c, r.backgrounds);
        c.SetRef(lists + 4, c.Here());
        const uint32_t views = ListHead(c, r.views.size());
        for (size_t v = 0; v < r.views.size(); ++v) {
            const RoomViewDesc& d = r.views[v];
            c.SetRef(views + 4 * static_cast<uint32_t>(v), c.Here());
            c.U32(d.visible);
            for (int32_t field : {d.x, d.y, d.width, d.height, d.portX, d.portY, d.portWidth, d.portHeight,
                                  d.borderX, d.borderY, d.speedX, d.speedY, d.object})
                c.I32(field);
        }
        c.SetRef(lists + 8, c.Here());
        labels.instanceLists[i] = c.Here();
        const uint32_t instances = ListHead(c, r.instances.size());
        for (size_t k = 0; k < r.instances.size(); ++k) {
            const RoomInstanceDesc& d = r.instances[k];
            c.SetRef(instances + 4 * static_cast<uint32_t>(k), c.Here());
            c.I32(d.x);
            c.I32(d.y);
            c.I32(d.object);
            c.I32(d.id);
            c.I32(d.creationCode);
            c.F32(d.scaleX);
            c.F32(d.scaleY);
            c.F32(d.imageSpeed);
            c.I32(d.imageIndex);
            c.U32(d.colour);
            c.F32(d.angle);
            c.I32(d.preCreationCode);
        }
        c.SetRef(lists + 12, c.Here());
        ListHead(c, r.tiles);
    }
    return labels;
}

} // namespace DataFile

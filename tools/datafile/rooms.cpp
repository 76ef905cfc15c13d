/*
 * Writes the ROOM chunk and encodes tilemap cells. Lists of records take one form, a count, a
 * table of offsets and the records: ListHead reserves the table and a slot is patched just before
 * its record is appended. For each present room AddRoom writes the fixed fields, then sequences
 * and layers if the record version has them, then backgrounds, views, instances and tiles.
 * WriteTypeData ends each layer with the part that depends on its type. AddRoom does not call
 * Tilemap_Encode; it expects a layer's tilemap bytes to be encoded already.
 */
#include "datafile/rooms.h"

#include <initializer_list>

namespace DataFile {

namespace {

// A list of `count` entries whose offsets are filled in later; returns the
// offset of the first entry slot.
uint32_t ListHead(Chunk& c, size_t count)
{
    c.U32(static_cast<uint32_t>(count));
    // Slots start as 0 and stay so unless the caller patches them, which is how the background and
    // legacy tile lists get their 0 offsets.
    return c.Zeros(4 * count).offset;
}

// Writes a list of records: `write` appends one record's bytes.
template <typename T, typename Write>
void RecordList(Chunk& c, uint32_t slot, const std::vector<T>& records, Write&& write)
{
    // Patched for an empty list too, which then points at a count of 0.
    c.SetRef(slot, c.Here());
    const uint32_t entries = ListHead(c, records.size());
    for (size_t k = 0; k < records.size(); ++k) {
        // Here() is taken before the record is appended, so it marks the record's first byte.
        c.SetRef(entries + 4 * static_cast<uint32_t>(k), c.Here());
        write(records[k]);
    }
}

// The fields sprite, sequence and particle-system records begin with.
void Placement(Chunk& c, const OptText& name, int32_t asset, int32_t x, int32_t y, float xscale, float yscale,
               uint32_t colour)
{
    c.Text(name);
    c.I32(asset);
    c.I32(x);
    c.I32(y);
    c.F32(xscale);
    c.F32(yscale);
    c.U32(colour);
}

// Appends the tail of a layer record. Only the members of l that belong to its type are read; data
// left in the others is not written. No length or tag goes in front, so a reader needs the type
// field written earlier to know the form.
void WriteTypeData(Chunk& c, const RoomLayerDesc& l)
{
    switch (l.type) {
    case 1: {
        const RoomBackgroundDesc& b = l.background;
        c.U32(b.visible);
        c.U32(b.foreground);
        c.I32(b.sprite);
        c.U32(b.htiled);
        c.U32(b.vtiled);
        c.U32(b.stretch);
        c.U32(b.colour);
        c.F32(b.imageIndex);
        c.F32(b.imageSpeed);
        c.I32(b.speedType);
        break;
    }
    case 2:
        c.U32(static_cast<uint32_t>(l.instances.size()));
        // Ids, not offsets, written as given and not checked against the room's instances.
        for (int32_t id : l.instances) c.I32(id);
        break;
    case 3: {
        // Five offsets reserved together, because the lists behind them vary in length: tiles at
        // +0, sprites at +4, sequences at +8, particles at +12 and texts at +16.
        const uint32_t lists = c.Zeros(5 * 4).offset;
        RecordList(c, lists, l.tiles, [&](const RoomTileDesc& t) {
            for (int32_t v : {t.x, t.y, t.sprite, t.left, t.top, t.width, t.height, t.depth, t.tileId}) c.I32(v);
            c.F32(t.xscale);
            c.F32(t.yscale);
            c.U32(t.colour);
        });
        RecordList(c, lists + 4, l.sprites, [&](const RoomSpriteDesc& s) {
            Placement(c, s.name, s.sprite, s.x, s.y, s.xscale, s.yscale, s.colour);
            c.F32(s.imageSpeed);
            c.I32(s.speedType);
            c.F32(s.imageIndex);
            c.F32(s.angle);
        });
        RecordList(c, lists + 8, l.sequences, [&](const RoomSequenceDesc& s) {
            Placement(c, s.name, s.sequence, s.x, s.y, s.xscale, s.yscale, s.colour);
            c.F32(s.speed);
            c.I32(s.speedType);
            c.F32(s.head);
            c.F32(s.angle);
        });
        RecordList(c, lists + 12, l.particles, [&](const RoomParticleDesc& p) {
            Placement(c, p.name, p.asset, p.x, p.y, p.xscale, p.yscale, p.colour);
            c.F32(p.angle);
        });
        RecordList(c, lists + 16, l.texts, [&](const RoomTextDesc& t) {
            c.Text(t.name);
            c.I32(t.x);
            c.I32(t.y);
            c.I32(t.font);
            c.F32(t.xscale);
            c.F32(t.yscale);
            c.F32(t.angle);
            c.U32(t.colour);
            c.F32(t.xorigin);
            c.F32(t.yorigin);
            c.Text(t.text);
            c.I32(t.alignment);
            c.F32(t.charSpacing);
            c.F32(t.lineSpacing);
            c.F32(t.frameWidth);
            c.F32(t.frameHeight);
            c.U32(t.wrap);
        });
        break;
    }
    case 4:
        c.I32(l.tilemap.tileset);
        c.I32(l.tilemap.width);
        c.I32(l.tilemap.height);
        // Nothing here checks that these bytes decode to width * height cells.
        c.Bytes(l.tilemap.encoded);
        // Encoded cells can end at any byte, so pad before the 32-bit fields that come next.
        c.Align(4);
        break;
    default: break; // effect layers and other types have no type data
    }
}

} // namespace

// Walks the cells once, taking a run or a literal stretch at each position. The cells {5, 5, 5, 7,
// 8} give 0x82 and the word 5, then 0x02 and the words 7 and 8: 14 bytes. Empty input gives empty
// output.
std::vector<uint8_t> Tilemap_Encode(const std::vector<uint32_t>& cells)
{
    std::vector<uint8_t> out;
    auto word = [&](uint32_t w) {
        // Low byte first, whatever the byte order of the host.
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(w >> (8 * k)));
    };
    size_t i = 0;
    while (i < cells.size()) {
        // A run stops at 128 cells because the low seven bits of its control byte hold run - 1,
        // which makes 0xFF the longest. If the input is 129 equal cells, the last one becomes a
        // literal of one.
        size_t run = 1;
        while (i + run < cells.size() && cells[i + run] == cells[i] && run < 128) ++run;
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            word(cells[i]);
            i += run;
            continue;
        }
        // Literal words up to the next run of two equal words (at most 127).
        size_t n = 0;
        while (i + n < cells.size() && n < 127 && !(i + n + 1 < cells.size() && cells[i + n] == cells[i + n + 1])) ++n;
        if (n == 0) n = 1;
        // n is at most 127, so the top bit stays clear and tells a literal from a run. In {1, 2,
        // 2} the literal ends after the 1 and the pair is left for the next pass.
        out.push_back(static_cast<uint8_t>(n));
        for (size_t k = 0; k < n; ++k) word(cells[i + k]);
        i += n;
    }
    return out;
}

RoomLabels AddRoom(Writer& w, const std::vector<std::optional<RoomDesc>>& rooms)
{
    Chunk& c = w.Add("ROOM");
    RoomLabels labels;
    labels.body = c.U32(static_cast<uint32_t>(rooms.size()));
    const uint32_t table = c.Zeros(4 * rooms.size()).offset;
    labels.records.resize(rooms.size());
    labels.instanceLists.resize(rooms.size());
    labels.layers.resize(rooms.size());
    labels.typeData.resize(rooms.size());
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
        // Flags in the low half, record version in the high half: flags 5 with version 3 give
        // 0x00030005. The mask keeps stray high flag bits out of the version.
        c.U32((r.flags & 0xFFFFu) | (static_cast<uint32_t>(static_cast<uint16_t>(r.recordVersion)) << 16));
        // Reserved here and patched after the layers, since the lists lie behind data of varying
        // length.
        const uint32_t lists = c.Zeros(16).offset; // backgrounds, views, instances, tiles
        c.U32(r.physicsWorld);
        c.Zeros(16);
        c.F32(r.gravityX);
        c.F32(r.gravityY);
        c.F32(r.pixelsToMetres);
        // The offset of the next word, which is the layer list's slot only from version 2; below
        // that it is not used.
        const uint32_t layerList = c.Here().offset;
        // A placeholder: in version 3 the sequence list comes between this word and the layer
        // list, so the target is not known yet.
        if (r.recordVersion >= 2) c.U32(0);
        if (r.recordVersion >= 3) {
            c.U32(static_cast<uint32_t>(r.sequences.size())); // stored in place
            for (int32_t s : r.sequences) c.I32(s);
        }
        if (r.recordVersion >= 2) {
            c.SetRef(layerList, c.Here());
            const uint32_t layers = ListHead(c, r.layers.size());
            for (size_t k = 0; k < r.layers.size(); ++k) {
                const RoomLayerDesc& l = r.layers[k];
                const Label at = c.Here();
                labels.layers[i].push_back(at);
                c.SetRef(layers + 4 * static_cast<uint32_t>(k), at);
                c.Text(l.name);
                c.I32(l.id);
                c.I32(l.type);
                c.I32(l.depth);
                c.F32(l.x);
                c.F32(l.y);
                c.F32(l.hspeed);
                c.F32(l.vspeed);
                c.U32(l.visible);
                c.U32(l.effectEnabled);
                c.Text(l.effectType);
                c.U32(static_cast<uint32_t>(l.params.size()));
                for (const RoomEffectParamDesc& p : l.params) {
                    c.I32(p.type);
                    c.Text(p.name);
                    c.Text(p.value);
                }
                // Taken after the effect parameters, whose size varies. An effect layer has no
                // type data, so its label marks the end of the layer record.
                labels.typeData[i].push_back(c.Here());
                WriteTypeData(c, l);
            }
        }

        c.SetRef(lists, c.Here());
        ListHead(c, r.backgrounds);
        c.SetRef(lists + 4, c.Here());
        const uint32_t views = ListHead(c, r.views.size());
        for (size_t v = 0; v < r.views.size(); ++v) {
            const RoomViewDesc& d = r.views[v];
            c.SetRef(views + 4 * static_cast<uint32_t>(v), c.Here());
            // This word and the 13 integers after it make the 56 bytes of a view.
            c.U32(d.visible);
            for (int32_t field : {d.x, d.y, d.width, d.height, d.portX, d.portY, d.portWidth, d.portHeight,
                                  d.borderX, d.borderY, d.speedX, d.speedY, d.object})
                c.I32(field);
        }
        c.SetRef(lists + 8, c.Here());
        // Marks the count word, not the first instance, so it must be taken before ListHead
        // appends.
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

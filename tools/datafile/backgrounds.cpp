/*
 * Writes the count and a zeroed offset table, then one record per present background, and fills
 * each table slot as its record is placed. The texture page entry follows its record, so its
 * offset is patched in afterwards. The returned labels let a caller reach the records.
 */
#include "datafile/backgrounds.h"

namespace DataFile {

BgndLabels AddBgnd(Writer& w, const std::vector<std::optional<BackgroundDesc>>& backgrounds)
{
    Chunk& c = w.Add("BGND");
    BgndLabels labels;
    labels.body = c.U32(static_cast<uint32_t>(backgrounds.size()));
    const uint32_t table = c.Zeros(4 * backgrounds.size()).offset;
    labels.records.resize(backgrounds.size());
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        // An empty slot keeps its table offset 0 and an invalid label.
        if (!backgrounds[i]) continue;
        const BackgroundDesc& b = *backgrounds[i];
        const Label record = c.Text(b.name);
        labels.records[i] = record;
        c.SetRef(table + 4 * static_cast<uint32_t>(i), record);
        c.U32(b.transparent);
        c.U32(b.smooth);
        c.U32(b.preload);
        // Stays 0 when there is no page entry.
        const uint32_t entry = c.U32(0).offset;
        c.I32(b.version);
        if (b.version > 1) {
            for (int32_t v : {b.tileWidth, b.tileHeight, b.borderX, b.borderY, b.columns, b.framesPerTile,
                              b.tileCount, b.collisionSprite})
                c.I32(v);
            c.U64(b.frameTime);
            for (uint32_t id : b.tileIds) c.U32(id);
        }
        if (b.hasEntry) {
            c.SetRef(entry, c.Here());
            c.U16(static_cast<uint16_t>(b.entryX));
            c.U16(static_cast<uint16_t>(b.entryY));
            for (int k = 0; k < 4; ++k) { // size, offset 0, drawn size, frame size
                c.U16(k == 1 ? 0 : b.width);
                c.U16(k == 1 ? 0 : b.height);
            }
            c.U16(static_cast<uint16_t>(b.entryPage));
            // The entry takes 22 bytes, so two more bring the next record back to a multiple of
            // four.
            c.Align(4);
        }
    }
    return labels;
}

} // namespace DataFile

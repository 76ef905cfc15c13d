/*
 * Writes the PATH chunk in one pass: a count and a zeroed offset table, then a record per present
 * path, whose table slot is patched once the record is complete.
 */
#include "datafile/paths.h"

namespace DataFile {

PathLabels AddPath(Writer& w, const std::vector<std::optional<PathDesc>>& paths) {
    Chunk& c = w.Add("PATH");
    PathLabels labels;
    labels.body = c.U32(static_cast<uint32_t>(paths.size()));
    const uint32_t table = c.Zeros(4 * paths.size()).offset;
    labels.records.resize(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!paths[i]) continue;
        const PathDesc& p = *paths[i];
        const Label record = c.Text(p.name);
        c.U32(p.kind);
        c.U32(p.closed);
        c.U32(p.precision);
        // The points follow in place, 12 bytes each, so the record's size depends on this count.
        c.I32(static_cast<int32_t>(p.points.size()));
        for (const PathPointDesc& pt : p.points) {
            c.F32(pt.x);
            c.F32(pt.y);
            c.F32(pt.speed);
        }
        labels.records[i] = record;
        c.SetRef(table + 4 * static_cast<uint32_t>(i), record);
    }
    return labels;
}

} // namespace DataFile

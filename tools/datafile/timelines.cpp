/*
 * Writes the timeline chunk front to back: a count, a table of zeroed offsets, then each
 * timeline's record, its pair array and its moment records. An offset whose target comes later is
 * written as 0 and set through SetRef once that target's label exists.
 */
#include "datafile/timelines.h"

namespace DataFile {

TmlnLabels AddTmln(Writer& w, const std::vector<std::optional<TimelineDesc>>& timelines) {
    Chunk& c = w.Add("TMLN");
    TmlnLabels labels;
    labels.body = c.U32(static_cast<uint32_t>(timelines.size()));
    const uint32_t table = c.Zeros(4 * timelines.size()).offset;
    labels.records.resize(timelines.size());
    for (size_t i = 0; i < timelines.size(); ++i) {
        // An empty slot keeps its 0 in the table and its default label, so later indices do not
        // shift.
        if (!timelines[i]) continue;
        const TimelineDesc& t = *timelines[i];
        const Label record = c.Text(t.name);
        c.U32(static_cast<uint32_t>(t.moments.size()));
        const uint32_t pairs = c.Here().offset;
        for (const MomentDesc& m : t.moments) {
            c.I32(m.time);
            c.U32(0); // the moment record's offset, set below
        }
        // Moment records start after the whole pair array, so the offset word of moment k sits at
        // pairs + 8k + 4: for k = 2, pairs + 20.
        for (size_t k = 0; k < t.moments.size(); ++k) {
            const MomentDesc& m = t.moments[k];
            const Label moment = c.U32(0);
            if (m.hasAction) {
                // The moment record is two words, this reference being the second, so the action
                // starts 8 bytes after the moment.
                c.Ref(moment.Plus(8)); // the action record follows directly
                c.Zeros(8 * 4);
                c.I32(m.codeIndex);
            } else {
                c.U32(0);
            }
            c.SetRef(pairs + 8 * static_cast<uint32_t>(k) + 4, moment);
        }
        labels.records[i] = record;
        c.SetRef(table + 4 * static_cast<uint32_t>(i), record);
    }
    return labels;
}

} // namespace DataFile

/*
 * Writes the PSEM and PSYS chunks, which share one layout: a short head, a table of record
 * offsets, then the records. Both public functions hand AddTable a tag, the entries and a callback
 * that appends one record. AddTable reserves the table before it knows where the records will land
 * and patches a slot once its record is written. The returned labels give the position of the body
 * and of each record.
 */
#include "datafile/particles.h"

namespace DataFile {

namespace {

// The shared body: the unused word, the count and the offset table; `write`
// appends one record and answers its label.
template <typename T, typename Write>
ParticleLabels AddTable(Writer& w, const char* tag, const std::vector<std::optional<T>>& entries, Write write)
{
    Chunk& c = w.Add(tag);
    ParticleLabels labels;
    labels.body = c.U32(0);
    c.U32(static_cast<uint32_t>(entries.size()));
    const uint32_t table = c.Zeros(4 * entries.size()).offset;
    labels.records.resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        // An absent entry keeps its 0 in the table and a default label, so later entries keep
        // their index.
        if (!entries[i]) continue;
        const Label record = write(c, *entries[i]);
        labels.records[i] = record;
        // Entry 2 is patched at table + 8.
        c.SetRef(table + 4 * static_cast<uint32_t>(i), record);
    }
    return labels;
}

} // namespace

ParticleLabels AddPsem(Writer& w, const std::vector<std::optional<PsemDesc>>& emitters)
{
    return AddTable(w, "PSEM", emitters, [](Chunk& c, const PsemDesc& e) {
        // The name is the first word, so its label is the record's start. The order below is the
        // file layout: 28 words up to additive, 26 floats and 5 integers make 59 words, or 236
        // bytes.
        const Label record = c.Text(e.name);
        c.I32(e.enabled);
        c.I32(e.mode);
        c.F32(e.number);
        c.I32(e.relative);
        c.F32(e.delayMin);
        c.F32(e.delayMax);
        c.I32(e.delayUnit);
        c.F32(e.intervalMin);
        c.F32(e.intervalMax);
        c.I32(e.intervalUnit);
        c.I32(e.distribution);
        c.I32(e.regionShape);
        c.F32(e.cx);
        c.F32(e.cy);
        c.F32(e.width);
        c.F32(e.height);
        c.U32(0); // not read by the runtime
        c.I32(e.sprite);
        c.I32(e.shape);
        c.F32(e.frame);
        c.I32(e.animate);
        c.I32(e.stretch);
        c.I32(e.random);
        for (uint32_t colour : e.colour) c.U32(colour);
        c.I32(e.additive);
        for (float v : {e.lifeMin, e.lifeMax, e.xscale, e.yscale, e.sizeXMin, e.sizeXMax, e.sizeYMin, e.sizeYMax,
                        e.sizeXIncr, e.sizeYIncr, e.sizeXWiggle, e.sizeYWiggle, e.speedMin, e.speedMax, e.speedIncr,
                        e.speedWiggle, e.gravAmount, e.gravDir, e.dirMin, e.dirMax, e.dirIncr, e.dirWiggle, e.angMin,
                        e.angMax, e.angIncr, e.angWiggle})
            c.F32(v);
        for (int32_t v : {e.angRelative, e.deathType, e.deathNumber, e.stepType, e.stepNumber}) c.I32(v);
        return record;
    });
}

ParticleLabels AddPsys(Writer& w, const std::vector<std::optional<PsysDesc>>& systems)
{
    return AddTable(w, "PSYS", systems, [](Chunk& c, const PsysDesc& s) {
        const Label record = c.Text(s.name);
        for (int32_t v : {s.xorigin, s.yorigin, s.drawOrder, s.globalSpace}) c.I32(v);
        c.U32(static_cast<uint32_t>(s.emitters.size()));
        for (int32_t e : s.emitters) c.I32(e);
        return record;
    });
}

} // namespace DataFile

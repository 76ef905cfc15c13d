/*
 * Writes the effect chunk by reserving a zeroed offset table and filling a slot for each effect
 * present.
 */
#include "datafile/effects.h"

namespace DataFile {

FedsLabels AddFeds(Writer& w, const std::vector<std::optional<EffectDesc>>& effects)
{
    Chunk& c = w.Add("FEDS");
    FedsLabels labels;
    labels.body = c.U32(1);
    c.U32(static_cast<uint32_t>(effects.size()));
    const uint32_t table = c.Zeros(4 * effects.size()).offset;
    labels.entries.resize(effects.size());
    for (size_t i = 0; i < effects.size(); ++i) {
        if (!effects[i]) continue;
        // The info reference must directly follow the name, since the table points only to the
        // name's word.
        const Label entry = c.Text(effects[i]->name);
        c.Text(effects[i]->info);
        labels.entries[i] = entry;
        c.SetRef(table + 4 * static_cast<uint32_t>(i), entry);
    }
    return labels;
}

} // namespace DataFile

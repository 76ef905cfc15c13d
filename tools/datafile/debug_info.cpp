/*
 * Writes chunks in which a count is followed by a table of offsets, reserved as zeros and filled
 * while the records are appended behind it. An absent entry is skipped, so its slot keeps 0. SCPT
 * and INST share TextRecords, while AddDbgi puts a list of record indices ahead of its own table.
 */
#include "datafile/debug_info.h"

namespace DataFile {

namespace {

Label TextRecords(Writer& w, std::string_view tag, const std::vector<OptText>& texts) {
    Chunk& c = w.Add(tag);
    Label body = c.U32(static_cast<uint32_t>(texts.size()));
    const uint32_t table = c.Zeros(4 * texts.size()).offset;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (!texts[i]) continue;
        c.SetRef(table + 4 * static_cast<uint32_t>(i), c.Text(texts[i]));
    }
    return body;
}

} // namespace

DbgiLabels AddDbgi(Writer& w, const DebugInfoDesc& desc) {
    Chunk& c = w.Add("DBGI");
    DbgiLabels labels;
    labels.body = c.U32(static_cast<uint32_t>(desc.recordIndex.size()));
    for (int32_t index : desc.recordIndex) c.I32(index);
    labels.recordCount = c.U32(static_cast<uint32_t>(desc.records.size()));
    const uint32_t table = c.Zeros(4 * desc.records.size()).offset;
    labels.records.resize(desc.records.size());
    for (size_t j = 0; j < desc.records.size(); ++j) {
        if (!desc.records[j]) continue;
        // A record that is present but empty still writes the word count 0 and gets an offset,
        // unlike an absent one.
        labels.records[j] = c.U32(static_cast<uint32_t>(desc.records[j]->size()));
        for (uint32_t word : *desc.records[j]) c.U32(word);
        c.SetRef(table + 4 * static_cast<uint32_t>(j), labels.records[j]);
    }
    return labels;
}

Label AddDebugScpt(Writer& w, const std::vector<OptText>& sources) { return TextRecords(w, "SCPT", sources); }
Label AddInst(Writer& w, const std::vector<OptText>& names) { return TextRecords(w, "INST", names); }

} // namespace DataFile

/*
 * Writes the options chunk from a description and, independently of it, builds the options.ini
 * text in memory.
 */
#include "datafile/options.h"

namespace DataFile {

OptnLabels AddOptn(Writer& w, const OptnDesc& desc) {
    Chunk& c = w.Add("OPTN");
    OptnLabels labels;
    labels.body = c.I32(desc.marker);
    c.I32(desc.version);
    c.U64(desc.flags);
    c.U32(0);
    c.U32(desc.windowColour);
    // The fields so far take 24 bytes, so 36 zeros bring the constant count to 60.
    c.Zeros(36);
    c.U32(static_cast<uint32_t>(desc.constants.size()));
    for (const auto& [name, value] : desc.constants) {
        // The label names the pair because the value's reference follows directly.
        labels.constants.push_back(c.Text(name));
        c.Text(value);
    }
    return labels;
}

std::string OptionsIni_Text(const std::vector<IniSection>& sections) {
    std::string text;
    for (const IniSection& s : sections) {
        text += "[" + s.name + "]\r\n";
        for (const auto& [key, value] : s.keys) text += key + "=" + value + "\r\n";
    }
    return text;
}

} // namespace DataFile

/*
 * Writes the asset-tag and language chunks from plain descriptions. Tag records are reached
 * through an offset table patched as they are written, while language blocks follow one another
 * without offsets, so their position depends on the entry count alone. Labels of the count words
 * and tag records are handed back to the caller.
 */
#include "datafile/tags.h"

namespace DataFile {

TagsLabels AddTags(Writer& w, const TagsDesc& desc)
{
    Chunk& c = w.Add("TAGS");
    TagsLabels labels;
    labels.body = c.U32(desc.version);
    labels.tagCount = c.U32(static_cast<uint32_t>(desc.tags.size()));
    for (const std::string& t : desc.tags) c.Text(t);
    labels.assetCount = c.U32(static_cast<uint32_t>(desc.assets.size()));
    const uint32_t table = c.Zeros(4 * desc.assets.size()).offset;
    for (size_t i = 0; i < desc.assets.size(); ++i) {
        const AssetTagsDesc& a = desc.assets[i];
        const Label record = c.U32(a.key);
        c.U32(static_cast<uint32_t>(a.tags.size()));
        for (const std::string& t : a.tags) c.Text(t);
        labels.records.push_back(record);
        c.SetRef(table + 4 * static_cast<uint32_t>(i), record);
    }
    return labels;
}

LangLabels AddLang(Writer& w, const LangDesc& desc)
{
    Chunk& c = w.Add("LANG");
    LangLabels labels;
    labels.body = c.U32(1);
    labels.languageCount = c.U32(static_cast<uint32_t>(desc.languages.size()));
    labels.entryCount = c.U32(static_cast<uint32_t>(desc.entries.size()));
    for (const std::string& e : desc.entries) c.Text(e);
    for (const LanguageDesc& l : desc.languages) {
        c.Text(l.name);
        c.Text(l.region);
        // Pads a short list with empty texts and ignores surplus ones, so each language takes 2 +
        // entry count texts. With three entries and one text given, two empty ones follow;
        // otherwise the next language would start too early.
        for (size_t i = 0; i < desc.entries.size(); ++i) c.Text(i < l.texts.size() ? l.texts[i] : std::string());
    }
    return labels;
}

} // namespace DataFile

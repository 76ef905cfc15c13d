// Builders of the asset-tag chunk TAGS {version, tag count, tag texts, asset
// count, asset record offsets; each record {asset key, tag count, tag texts}}
// and the language chunk LANG {unused word, language count, entry count,
// entry names, per language {name, region, one text per entry}}.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace DataFile {

struct AssetTagsDesc {
    uint32_t key = 0; // asset kind << 24 | index
    std::vector<std::string> tags{};
};

struct TagsDesc {
    uint32_t version = 1;
    std::vector<std::string> tags{};
    std::vector<AssetTagsDesc> assets{};
};

struct TagsLabels {
    Label body{};
    Label tagCount{};
    Label assetCount{};
    std::vector<Label> records{};
};

TagsLabels AddTags(Writer& w, const TagsDesc& desc);

struct LanguageDesc {
    std::string name{}, region{};
    std::vector<std::string> texts{}; // one per entry
};

struct LangDesc {
    std::vector<std::string> entries{};
    std::vector<LanguageDesc> languages{};
};

struct LangLabels {
    Label body{};
    Label languageCount{};
    Label entryCount{};
};

LangLabels AddLang(Writer& w, const LangDesc& desc);

} // namespace DataFile

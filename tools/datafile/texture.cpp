/*
 * Writes the chunks for texture-page entries, textures, embedded images and texture groups. Where
 * a record points at data placed after all the records, the builder works in two passes: the first
 * writes records with zero offset words and remembers where these are, the second writes the data
 * and patches them. The entry labels returned for texture pages are what embedded images refer to,
 * so that chunk is built first.
 */
#include "datafile/texture.h"

namespace DataFile {

TpagLabels AddTpag(Writer& w, const std::vector<TexturePageEntryDesc>& entries) {
    Chunk& c = w.Add("TPAG");
    TpagLabels labels;
    labels.body = c.U32(static_cast<uint32_t>(entries.size()));
    const uint32_t table = c.Zeros(4 * entries.size()).offset;
    for (size_t i = 0; i < entries.size(); ++i) {
        const TexturePageEntryDesc& e = entries[i];
        // The label is taken at the first field, so table and callers point at the entry itself
        // and not at the padding before the next one.
        Label at = c.I16(e.x);
        for (int16_t v : {e.y, e.width, e.height, e.xOffset, e.yOffset, e.cropWidth, e.cropHeight,
                          e.frameWidth, e.frameHeight, e.texture})
            c.I16(v);
        c.Align(4);
        labels.entries.push_back(at);
        c.SetRef(table + 4 * static_cast<uint32_t>(i), at);
    }
    return labels;
}

TxtrLabels AddTxtr(Writer& w, const std::vector<TextureDesc>& textures) {
    Chunk& c = w.Add("TXTR");
    TxtrLabels labels;
    labels.body = c.U32(static_cast<uint32_t>(textures.size()));
    const uint32_t table = c.Zeros(4 * textures.size()).offset;
    std::vector<uint32_t> blobField;
    for (size_t i = 0; i < textures.size(); ++i) {
        const TextureDesc& t = textures[i];
        Label at = c.U32(t.flags);
        c.U32(t.mips);
        // An explicit size wins even when it differs from the blob's real length; the bytes
        // written below do not depend on it.
        c.U32(t.blobSize.value_or(t.blob ? static_cast<uint32_t>(t.blob->size()) : 0));
        c.U32(t.width);
        c.U32(t.height);
        c.U32(t.fileNumber);
        blobField.push_back(c.U32(0).offset);
        labels.records.push_back(at);
        c.SetRef(table + 4 * static_cast<uint32_t>(i), at);
    }
    // Runs after all records so that they stay contiguous. A texture without a blob keeps offset 0
    // but still adds an invalid label, which keeps the labels indexed by texture.
    for (size_t i = 0; i < textures.size(); ++i) {
        Label blob;
        if (textures[i].blob) {
            c.Align(8);
            blob = c.Bytes(*textures[i].blob);
            c.SetRef(blobField[i], blob);
        }
        labels.blobs.push_back(blob);
    }
    return labels;
}

Label AddEmbi(Writer& w, const std::vector<EmbeddedImageDesc>& images, uint32_t version) {
    Chunk& c = w.Add("EMBI");
    Label body = c.U32(version);
    c.U32(static_cast<uint32_t>(images.size()));
    for (const EmbeddedImageDesc& e : images) {
        c.Text(e.name);
        c.Ref(e.entry);
    }
    return body;
}

Label AddTgin(Writer& w, const std::vector<TextureGroupDesc>& groups, int32_t version) {
    Chunk& c = w.Add("TGIN");
    Label body = c.I32(version);
    c.U32(static_cast<uint32_t>(groups.size()));
    const uint32_t table = c.Zeros(4 * groups.size()).offset;
    // Flat list with four fields per group: list k of group i is at i * 4 + k, so the fonts (k =
    // 2) of group 2 are at index 10.
    std::vector<uint32_t> listFields;
    for (size_t i = 0; i < groups.size(); ++i) {
        const TextureGroupDesc& g = groups[i];
        Label at = c.Text(g.name);
        c.Text(g.directory);
        c.Text(g.extension);
        c.U32(g.type);
        for (int k = 0; k < 4; ++k) listFields.push_back(c.U32(0).offset);
        c.SetRef(table + 4 * static_cast<uint32_t>(i), at);
    }
    for (size_t i = 0; i < groups.size(); ++i) {
        const TextureGroupDesc& g = groups[i];
        const std::vector<uint32_t>* lists[4] = {&g.textures, &g.sprites, &g.fonts, &g.tilesets};
        for (int k = 0; k < 4; ++k) {
            // An empty list still writes its 0 count, so its offset is patched as well. The order
            // of the lists must match that of the four words reserved above.
            Label list = c.U32(static_cast<uint32_t>(lists[k]->size()));
            for (uint32_t v : *lists[k]) c.U32(v);
            c.SetRef(listFields[i * 4 + static_cast<size_t>(k)], list);
        }
    }
    return body;
}

} // namespace DataFile

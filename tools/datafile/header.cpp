/*
 * Writes the game header and the feature list. AddGen8 also hands its version to the writer, so it
 * has to run before builders that ask for w.Version(), such as AddFont and AddObjt.
 */
#include "datafile/header.h"

namespace DataFile {

uint32_t Gen8_RoomOrderOffset(uint8_t version) {
    if (version < 8) return 44;
    if (version < 10) return 100;
    if (version == 10) return 104;
    if (version == 11) return 112;
    if (version == 12) return 120;
    if (version == 13) return 124;
    return 128;
}

Gen8Labels AddGen8(Writer& w, const Gen8Desc& desc) {
    w.SetVersion(desc.version);
    Chunk& c = w.Add(desc.tag);
    const uint8_t v = desc.version;
    const uint32_t roomOrder = Gen8_RoomOrderOffset(v);

    Gen8Labels labels;
    labels.body = c.U8(desc.debug);
    c.U8(v);
    c.U16(0);
    c.Text(desc.overlayName);
    c.Text(desc.configName);
    c.U32(desc.lastInstanceId);
    c.U32(desc.lastTileId);
    c.U32(desc.gameId);
    c.Zeros(16);
    c.Text(desc.projectName);
    if (v >= 8) {
        // Padding is computed from the bytes written so far: the common fields end at 44, so 16
        // zeros lead to offset 60.
        c.Zeros(60 - c.Size());
        c.U32(desc.windowWidth);
        c.U32(desc.windowHeight);
        c.U32(desc.infoFlags);
    }
    if (v >= 10) {
        c.Zeros(100 - c.Size());
        c.Text(desc.displayName);
    }
    if (v >= 12) {
        c.Zeros(112 - c.Size());
        c.U64(desc.optionFlags);
    }
    // Fills the gap up to the count: version 10 ends at 104 and needs none, version 11 needs 8 to
    // reach 112, and version 17 goes from 120 to 128.
    c.Zeros(roomOrder - c.Size());
    labels.roomOrder = c.U32(static_cast<uint32_t>(desc.roomOrder.size()));
    for (int32_t room : desc.roomOrder) c.I32(room);
    if (v >= 14) {
        c.Zeros(40);
        labels.gameSpeed = c.F32(desc.gameSpeed);
    }
    return labels;
}

Label AddFeat(Writer& w, const std::vector<std::string>& features) {
    Chunk& c = w.Add("FEAT");
    Label body = c.U32(static_cast<uint32_t>(features.size()));
    for (const std::string& f : features) c.Text(f);
    return body;
}

} // namespace DataFile

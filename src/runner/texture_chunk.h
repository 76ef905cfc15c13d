// The texture chunks: TPAG (texture-page entries, retained for TXTR) and TXTR
// (the texture pages). The texture table here records what the file says of
// each page; decoding the data belongs to the graphics layer.
#pragma once

#include <cstdint>

class ChunkReader;

// One texture page of the TXTR chunk.
struct TextureRecord {
    int32_t recordIndex;
    uint32_t flags;      // word 0; bit 0 goes to the decoder
    uint32_t mips;       // word 1
    uint32_t decoderArg; // word 2
    uint32_t fileNumber; // word 5
    int32_t width;       // from the record while the data is not decoded
    int32_t height;
    float oneOverWidth;
    float oneOverHeight;
    uint32_t blobOffset; // file offset of the data; 0 when the page is loaded later
};

bool TPAG_Load(ChunkReader& chunk);
// Records the texture table. The entries' texture fields are the graphics
// layer's to map from TXTR indices to texture ids (Texture_LoadGameData).
bool TXTR_Load(ChunkReader& chunk);
int32_t TXTR_Count();
const TextureRecord* TXTR_Get(int32_t id);
// Retained texture-page entries: their count and the file offset of entry i.
int32_t TPAG_Count();
uint32_t TPAG_EntryOffset(int32_t i);
void TXTR_Reset();

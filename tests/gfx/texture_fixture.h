// Test images and blobs for the texture tests: RGBA patterns, and a data
// file with one page in every blob kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/texture_blobs.h"

namespace gfx_test {

// A w x h RGBA pattern with gradients, a flat run and a few alpha levels
// (every page-codec op appears in its encoding).
std::vector<uint8_t> PatternRGBA(uint32_t w, uint32_t h, uint32_t seed = 1);
// w x h pixels of one colour 0xAABBGGRR.
std::vector<uint8_t> SolidRGBA(uint32_t w, uint32_t h, uint32_t rgba);
// A BC3 (DXT5) block of one colour, and a BC7 mode-6 block of one colour.
std::vector<uint8_t> Bc3SolidBlock(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
std::vector<uint8_t> Bc7SolidBlock(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// One blob of every kind the pages may hold, each w x h of the pattern (or a
// solid colour for the block-compressed kinds and the lossy JPEG).
struct NamedBlob {
    std::string kind;
    std::vector<uint8_t> blob;
};
std::vector<NamedBlob> BlobsOfEveryKind(uint32_t w, uint32_t h);

// A folder under /tmp, removed afterwards.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> Read(const std::string& name) const;

private:
    std::string path_;
};

} // namespace gfx_test

// The skeleton block reader; see the header.
#include "draw/skeleton_block.h"

#include <cstring>

#include "draw/skeleton_text.h"

namespace {

// The bytes go through memcpy because p may sit at an address that is not aligned for an int32_t,
// where a direct load would be undefined.
int32_t I32At(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

bool Fail(std::string* error, const char* why)
{
    if (error) *error = why;
    return false;
}

// Works on a copy because the unscrambling writes in place and the chunk is const.
std::string Unscrambled(const uint8_t* bytes, size_t size)
{
    std::string text(reinterpret_cast<const char*>(bytes), size);
    SkeletonText_Unscramble(reinterpret_cast<uint8_t*>(text.data()), text.size());
    return text;
}

} // namespace

bool SkeletonBlock_Read(const uint8_t* bytes, size_t size, SkeletonBlock& out, std::string* error)
{
    out = SkeletonBlock{};
    if (size < 16) return Fail(error, "the skeleton block header runs past the chunk");
    out.format = uint32_t(I32At(bytes));
    // Each length becomes unsigned before it is widened, so a set top bit gives a large positive
    // length that the bounds check refuses, and the 64-bit sums cannot wrap.
    const uint64_t json = uint32_t(I32At(bytes + 8)), atlas = uint32_t(I32At(bytes + 12));
    if (out.format > kSkeletonBlockLastFormat) {
        out.size = 16;
        return true;
    }
    const bool paged = out.format >= 2;
    const uint64_t texts = paged ? 20 : 28;
    if (size < texts) return Fail(error, "the skeleton block header runs past the chunk");
    int64_t pageCount = 1;
    if (paged) {
        pageCount = I32At(bytes + 16);
        if (pageCount < 0) return Fail(error, "the skeleton block's page count is negative");
    }
    const uint64_t pagesAt = texts + json + atlas;
    if (pagesAt > size) return Fail(error, "the skeleton texts run past the chunk");
    // Worked example: format 2 with J 30, A 20, two pages and 100 bytes given puts pagesAt at 20 +
    // 30 + 20 = 70. The records need 24 of the 30 bytes left, and the block's size is 94. The
    // subtraction cannot wrap, since pagesAt was checked against size.
    const uint64_t pageBytes = paged ? 12 * uint64_t(pageCount) : 0;
    if (pageBytes > size - pagesAt) return Fail(error, "the skeleton page records run past the chunk");
    out.json = Unscrambled(bytes + texts, size_t(json));
    out.atlas = Unscrambled(bytes + texts + json, size_t(atlas));
    if (paged) {
        out.pages.resize(size_t(pageCount));
        for (int64_t i = 0; i < pageCount; ++i) {
            const uint8_t* p = bytes + pagesAt + 12 * uint64_t(i);
            out.pages[size_t(i)] = {I32At(p), I32At(p + 4), I32At(p + 8)};
        }
    } else {
        out.pages.push_back({I32At(bytes + 20), I32At(bytes + 24), I32At(bytes + 16)});
    }
    out.size = size_t(pagesAt + pageBytes);
    return true;
}

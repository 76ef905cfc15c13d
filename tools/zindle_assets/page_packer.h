// Packs images onto square texture pages, tallest first (ties in the order
// given), each at the lowest place it fits on the first page with room,
// leftmost among equals: the same images land in the same places every build.
// Each image keeps two transparent pixels on every side, so filtering never
// takes a neighbour's colour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZindleAssets {

inline constexpr int32_t kPageSize = 1024;
inline constexpr int32_t kPagePadding = 2;

struct PagePlace {
    int32_t page = 0, x = 0, y = 0;
};

// The places of images of these sizes (in the order given) and, through
// `pageCount`, the number of pages; nothing, with `error` set, for an image
// larger than a page.
std::optional<std::vector<PagePlace>> PackPages(const std::vector<std::pair<int32_t, int32_t>>& sizes,
                                                int32_t& pageCount, std::string& error);

} // namespace ZindleAssets

#include "zindle_assets/page_packer.h"

#include <algorithm>
#include <numeric>

namespace ZindleAssets {

std::optional<std::vector<PagePlace>> PackPages(const std::vector<std::pair<int32_t, int32_t>>& sizes,
                                                int32_t& pageCount, std::string& error)
{
    constexpr int32_t kRoom = kPageSize - 2 * kPagePadding;
    std::vector<size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a].second > sizes[b].second; });

    std::vector<PagePlace> places(sizes.size());
    pageCount = 0;
    int32_t page = -1, shelfY = 0, shelfHeight = 0, x = 0;
    for (size_t i : order) {
        const auto [w, h] = sizes[i];
        if (w < 0 || h < 0 || w > kRoom || h > kRoom) {
            error = "an image of " + std::to_string(w) + " x " + std::to_string(h) + " does not fit a texture page";
            return std::nullopt;
        }
        const int32_t cellW = w + 2 * kPagePadding, cellH = h + 2 * kPagePadding;
        if (page >= 0 && x + cellW > kPageSize) { // the next shelf
            shelfY += shelfHeight;
            shelfHeight = 0;
            x = 0;
        }
        if (page < 0 || shelfY + cellH > kPageSize) { // the next page
            ++page;
            shelfY = shelfHeight = x = 0;
        }
        places[i] = {page, x + kPagePadding, shelfY + kPagePadding};
        x += cellW;
        shelfHeight = std::max(shelfHeight, cellH);
    }
    pageCount = page + 1;
    return places;
}

} // namespace ZindleAssets

#include "zindle_assets/page_packer.h"

#include <algorithm>
#include <numeric>

namespace ZindleAssets {

namespace {

// The top edge of what a page holds so far: runs of columns at one height,
// left to right, covering the page's width.
struct Segment {
    int32_t x, y, width;
};

class Skyline {
public:
    Skyline() : m_segments{{0, 0, kPageSize}} {}

    // The lowest place (then the leftmost) where a cell of w x h fits; false when none does.
    bool Find(int32_t w, int32_t h, int32_t& bestX, int32_t& bestY) const
    {
        bestY = kPageSize;
        for (size_t i = 0; i < m_segments.size(); ++i) {
            const int32_t x = m_segments[i].x;
            if (x + w > kPageSize) break;
            int32_t y = 0;
            for (size_t j = i; j < m_segments.size() && m_segments[j].x < x + w; ++j) y = std::max(y, m_segments[j].y);
            if (y + h <= kPageSize && y < bestY) bestX = x, bestY = y;
        }
        return bestY < kPageSize;
    }

    // Raises the columns under a cell placed at (x, y).
    void Place(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        std::vector<Segment> next;
        for (const Segment& s : m_segments) {
            const int32_t end = s.x + s.width;
            if (end <= x || s.x >= x + w) { // untouched
                next.push_back(s);
                continue;
            }
            if (s.x < x) next.push_back({s.x, s.y, x - s.x});
            if (s.x <= x) next.push_back({x, y + h, w});
            if (end > x + w) next.push_back({x + w, s.y, end - (x + w)});
        }
        m_segments.clear();
        for (const Segment& s : next) { // neighbours at one height become one run
            if (!m_segments.empty() && m_segments.back().y == s.y) m_segments.back().width += s.width;
            else m_segments.push_back(s);
        }
    }

private:
    std::vector<Segment> m_segments;
};

} // namespace

std::optional<std::vector<PagePlace>> PackPages(const std::vector<std::pair<int32_t, int32_t>>& sizes,
                                                int32_t& pageCount, std::string& error)
{
    constexpr int32_t kRoom = kPageSize - 2 * kPagePadding;
    std::vector<size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a].second > sizes[b].second; });

    std::vector<PagePlace> places(sizes.size());
    std::vector<Skyline> pages;
    for (size_t i : order) {
        const auto [w, h] = sizes[i];
        if (w < 0 || h < 0 || w > kRoom || h > kRoom) {
            error = "an image of " + std::to_string(w) + " x " + std::to_string(h) + " does not fit a texture page";
            return std::nullopt;
        }
        const int32_t cellW = w + 2 * kPagePadding, cellH = h + 2 * kPagePadding;
        // The first page with room, else a new one.
        int32_t x = 0, y = 0;
        size_t page = 0;
        while (page < pages.size() && !pages[page].Find(cellW, cellH, x, y)) ++page;
        if (page == pages.size()) {
            pages.emplace_back();
            x = y = 0;
        }
        pages[page].Place(x, y, cellW, cellH);
        places[i] = {int32_t(page), x + kPagePadding, y + kPagePadding};
    }
    pageCount = int32_t(pages.size());
    return places;
}

} // namespace ZindleAssets

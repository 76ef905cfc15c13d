// Flex-panel layout of 1,000 nodes (aim: within 1 ms): a column of 40
// wrapping rows of 24 items each, with growing and shrinking items, percent
// and auto sizes, margins, gaps and an absolute item per row; and a chain of
// nested content-sized rows and columns, where each level's size depends on
// the one below.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "timed_iterations.h"
#include "world/flex_layout.h"

namespace
{

using namespace flex;

// Owns every node of a tree through unique_ptr, so the raw Node pointers handed to parents and
// callers stay valid when the vector reallocates. The first node made is the root, which the
// benchmarks reach as nodes[0].
struct Forest {
    std::vector<std::unique_ptr<Node>> nodes;
    Node* Make(Node* parent)
    {
        nodes.push_back(std::make_unique<Node>());
        Node* n = nodes.back().get();
        // Inserting at the current child count appends, so siblings keep the order in which they
        // were made.
        if (parent) parent->insert(n, parent->childCount());
        return n;
    }
};

// 1 + 40 + 40 x 24 = 1,001 nodes.
void BuildPanel(Forest& f)
{
    Node* root = f.Make(nullptr);
    root->style().padding[kAll] = Value{8, kUnitPoint};
    root->style().gap[kGutterRow] = 4;
    for (int r = 0; r < 40; ++r) {
        Node* row = f.Make(root);
        Style& rs = row->style();
        // The remainders mix the row settings: row 3 wraps, takes justify value 3 and stretches
        // its items, while row 4 does not wrap, takes value 4 and centres them.
        rs.flexDirection = kRow;
        rs.flexWrap = r % 2 ? kWrap : kNoWrap;
        rs.justifyContent = static_cast<Justify>(r % 6);
        rs.alignItems = r % 3 ? kAlignCenter : kAlignStretch;
        rs.gap[kGutterColumn] = 2;
        for (int i = 0; i < 24; ++i) {
            Node* item = f.Make(row);
            Style& s = item->style();
            s.margin[kHorizontal] = Value{1, kUnitPoint};
            // Each case gets four of the 24 items. Case 3 sees i = 3, 9, 15 and 21, so its heights
            // are 19, 25, 31 and 37 and the items of one row differ in cross size.
            switch (i % 6) {
            case 0: s.width = Value{10, kUnitPercent}; break;
            case 1: s.flexGrow = 1, s.minWidth = Value{12, kUnitPoint}; break;
            case 2: s.flexBasis = Value{60, kUnitPoint}, s.flexShrink = 1; break;
            case 3: s.width = Value{30, kUnitPoint}, s.height = Value{16 + static_cast<float>(i), kUnitPoint}; break;
            case 4: s.flex = 2, s.maxWidth = Value{90, kUnitPoint}; break;
            default:
                // Of items 5, 11, 17 and 23 that land here, only item 5 leaves the flow; the other
                // three have a width of 24 and get their height from the aspect ratio.
                if (i == 5) {
                    s.positionType = kAbsolute;
                    s.position[kRight] = Value{4, kUnitPoint};
                    s.width = s.height = Value{8, kUnitPoint};
                } else s.aspectRatio = 1.5f, s.width = Value{24, kUnitPoint};
            }
        }
    }
}

void BM_Layout1000Nodes(benchmark::State& state)
{
    Forest f;
    BuildPanel(f);
    TimedIterations(state, [&] { CalculateLayout(f.nodes[0].get(), 1280, 720, kLTR); });
    benchmark::DoNotOptimize(f.nodes.back()->layout().left);
    state.counters["nodes"] = static_cast<double>(f.nodes.size());
}
BENCHMARK(BM_Layout1000Nodes)->Unit(benchmark::kMicrosecond);

void BM_LayoutNestedContentSizes(benchmark::State& state)
{
    Forest f;
    Node* at = f.Make(nullptr);
    // Each pass adds a fixed leaf and the container that the next pass fills, giving 81 nodes with
    // the root. The last container stays empty and unpadded, so sizes build up outwards from the
    // innermost leaf.
    for (int depth = 0; depth < 40; ++depth) {
        at->style().flexDirection = depth % 2 ? kRow : kColumn;
        at->style().padding[kAll] = Value{1, kUnitPoint};
        Node* leaf = f.Make(at);
        leaf->style().width = leaf->style().height = Value{5, kUnitPoint};
        at = f.Make(at);
        at->style().flexGrow = 1;
    }
    // NAN leaves both root dimensions undefined, so the root has to take its size from its
    // content.
    TimedIterations(state, [&] { CalculateLayout(f.nodes[0].get(), NAN, NAN, kLTR); });
    benchmark::DoNotOptimize(f.nodes.back()->layout().top);
}
BENCHMARK(BM_LayoutNestedContentSizes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

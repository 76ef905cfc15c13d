// The flex-panel layout engine against hand-computed rectangles: row and
// column, reversed and right-to-left flows, wrapping with gaps, growing and
// shrinking with bounds, percent sizes, justify and align forms, absolute and
// relative positions, display none, nested content sizes; and the tree's
// refusal of cycles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "world/flex_layout.h"

namespace flexlayouttest
{
namespace
{

using namespace flex;

// The unit travels with the number, so a case reads Pt(50) for 50 points or Pc(50) for half of the
// parent's size.
Value Pt(float v) { return Value{v, kUnitPoint}; }
Value Pc(float v) { return Value{v, kUnitPercent}; }

struct Rect {
    float left, top, width, height;
};

// A root and up to five nodes; the set-up links them.
struct Tree {
    // Styles are plain settings on these nodes, so a set-up may fill them before or after linking.
    // A node that is never inserted takes no part in the layout of the root.
    Node root;
    Node kid[5];
    // Appends kid[0] to kid[n - 1] in order, so each index equals the child count at that moment;
    // n must not exceed 5. ASSERT_TRUE only leaves Add on failure, and the calling test goes on.
    void Add(int n)
    {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(root.insert(&kid[i], i));
    }
    Style& R() { return root.style(); }
    Style& K(int i) { return kid[i].style(); }
};

struct Case {
    const char* label;
    // A plain function pointer, so the lambdas in the table can capture nothing and reach the
    // nodes only through the Tree they are given.
    void (*setup)(Tree&);
    // NAN means that no size is available, so the root must get its size from its own style or its
    // content.
    float width, height; // available
    // The position in this list picks the node: entry 0 is the root and entry i is kid[i - 1],
    // even where the kids are nested.
    std::vector<Rect> rects; // root, then kid[0], kid[1], ... (each relative to its parent)
};

const Case kCases[] = {
    {"row of fixed sizes from the start", [](Tree& t) {
         t.R().flexDirection = kRow;
         t.R().width = Pt(300), t.R().height = Pt(100);
         t.K(0).width = Pt(50), t.K(0).height = Pt(20);
         t.K(1).width = Pt(60), t.K(1).height = Pt(30);
         t.Add(2);
     }, NAN, NAN, {{0, 0, 300, 100}, {0, 0, 50, 20}, {50, 0, 60, 30}}},
    {"column stretches across by default", [](Tree& t) {
         t.R().width = Pt(200), t.R().height = Pt(100);
         t.K(0).height = Pt(30);
         t.K(1).height = Pt(20);
         t.Add(2);
     }, NAN, NAN, {{0, 0, 200, 100}, {0, 0, 200, 30}, {0, 30, 200, 20}}},
    {"grow shares the rest by factor, after padding and gaps", [](Tree& t) {
         t.R().flexDirection = kRow;
         t.R().width = Pt(300), t.R().height = Pt(100);
         t.R().padding[kAll] = Pt(10);
         // Inside the padding 280 points are left; two gaps take 10 and the fixed item 50, so 220
         // are shared as 73.33 and 146.67. Edges are rounded, not widths: the second item runs
         // from 65 to 138.33, giving 73, and the third from 143.33 to 290, giving 147.
         t.R().gap[kGutterAll] = 5;
         t.K(0).width = Pt(50);
         t.K(1).flexGrow = 1;
         t.K(2).flexGrow = 2;
         t.Add(3);
     }, NAN, NAN, {{0, 0, 300, 100}, {10, 10, 50, 80}, {65, 10, 73, 80}, {143, 10, 147, 80}}},
    {"shrink weighs the factor by the basis", [](Tree& t) {
         t.R().flexDirection = kRow;
         t.R().width = Pt(100), t.R().height = Pt(50);
         t.K(0).flexBasis = Pt(80), t.K(0).flexShrink = 1;
         // The bases exceed the row by 60. The weights are 80 * 1 and 80 * 3, so the items lose 60
         // * 80 / 320 = 15 and 60 * 240 / 320 = 45, leaving 65 and 35.
         t.K(1).flexBasis = Pt(80), t.K(1).flexShrink = 3;
         t.Add(2);
     }, NAN, NAN, {{0, 0, 100, 50}, {0, 0, 65, 50}, {65, 0, 35, 50}}},
    {"a shrunk item held at its minimum leaves the rest to the other", [](Tree& t) {
         t.R().flexDirection = kRow;
         t.R().width = Pt(100), t.R().height = Pt(50);
         t.K(0).flexBasis = Pt(80), t.K(0).flexShrink = 1;
         // Its weighted share would bring it to 35, below the minimum. It is held at 50, having
         // lost 30, and the other item has to give up the remaining 30, going from 80 to 50.
         t.K(1).flexBasis = Pt(80), t.K(1).flexShrink = 3, t.K(1).minWidth = Pt(50);
         t.Add(2);
     }, NAN, NAN, {{0, 0, 100, 50}, {0, 0, 50, 50}, {50, 0, 50, 50}}},
    {"a grown item held at its maximum leaves the rest to the other", [](Tree& t) {
         t.R().flexDirection = kRow;
         t.R().width = Pt(300), t.R().height = Pt(40);
         // An equal share would be 150. The first item stops at 50, and the 100 it cannot take go
         // to the second, which ends at 250.
         t.K(0).flexGrow = 1, t.K(0).maxWidth = Pt(50);
         t.K(1).flexGrow = 1;
         t.Add(2);
     }, NAN, NAN, {{0, 0, 300, 40}, {0, 0, 50, 40}, {50, 0, 250, 40}}},
    {"flex 1 starts from a basis of 0", [](Tree& t) {
         t.R().flexDirection = kRow;
         t.R().width = Pt(300), t.R().height = Pt(10);
         t.K(0).flex = 1;
         // The width of 100 does not count as a starting size here: with both bases at 0 the 300
         // points split evenly. Had it counted, the second item would be wider than the first.
         t.K(1).flex = 1, t.K(1).width = Pt(100);
         t.Add(2);
     }, NAN, NAN, {{0, 0, 300, 10}, {0, 0, 150, 10}, {150, 0, 150, 10}}},
    {"space-between", [](Tree& t) {
         t.R().flexDirection = kRow;
         // The items leave 150 points free, split over the two spaces between them, so they start
         // at 0, 50 + 75 = 125 and 250.
         t.R().justifyContent = kJustifySpaceBetween;
         t.R().width = Pt(300), t.R().height = Pt(50);
         for (int i = 0; i < 3; ++i) t.K(i).width = Pt(50);
         t.Add(3);
     }, NAN, NAN, {{0, 0, 300, 50}, {0, 0, 50, 50}, {125, 0, 50, 50}, {250, 0, 50, 50}}},
    {"space-evenly rounds each edge to whole points", [](Tree& t) {
         t.R().flexDirection = kRow;
         // The 200 free points make three spaces of 66.67. The first item runs from 66.67 to
         // 116.67, rounded to 67 and 117; the second from 183.33 to 233.33, rounded to 183 and
         // 233. Both keep a width of 50.
         t.R().justifyContent = kJustifySpaceEvenly;
         t.R().width = Pt(300), t.R().height = Pt(50);
         t.K(0).width = t.K(1).width = Pt(50);
         t.Add(2);
     }, NAN, NAN, {{0, 0, 300, 50}, {67, 0, 50, 50}, {183, 0, 50, 50}}},
    {"column-reverse from the bottom, centred across", [](Tree& t) {
         // The first child sits at the bottom, at 100 - 20 = 80, and the next one above it at 80 -
         // 10 = 70. Across, the lefts are (100 - 20) / 2 = 40 and (100 - 40) / 2 = 30.
         t.R().flexDirection = kColumnReverse;
         t.R().alignItems = kAlignCenter;
         t.R().width = Pt(100), t.R().height = Pt(100);
         t.K(0).width = Pt(20), t.K(0).height = Pt(20);
         t.K(1).width = Pt(40), t.K(1).height = Pt(10);
         t.Add(2);
     }, NAN, NAN, {{0, 0, 100, 100}, {40, 80, 20, 20}, {30, 70, 40, 10}}},
    {"justify flex-end and align flex-end", [](Tree& t) {
         t.R().flexDirection = kRow;
         t.R().justifyContent = kJustifyFlexEnd;
         t.R().alignItems = kAlignFlexEnd;
         t.R().width = Pt(100), t.R().height = Pt(60);
         t.K(0).width = Pt(20), t.K(0).height = Pt(20);
         // The item's own alignSelf beats the root's alignItems, so it stays at top 0 while its
         // neighbour drops to 60 - 20 = 40.
         t.K(1).width = Pt(30), t.K(1).height = Pt(10), t.K(1).alignSelf = kAlignFlexStart;
         t.Add(2);
     }, NAN, NAN, {{0, 0, 100, 60}, {50, 40, 20, 20}, {70, 0, 30, 10}}},
    {"right-to-left row, start margin on the right", [](Tree& t) {
         t.R().flexDirection = kRow;
         t.R().direction = kRTL;
         t.R().width = Pt(200), t.R().height = Pt(50);
         // In this direction kStart is the right edge: the item's left is 200 - 10 - 50 = 140, and
         // the next item ends there, at 140 - 30 = 110.
         t.K(0).width = Pt(50), t.K(0).margin[kStart] = Pt(10);
         t.K(1).width = Pt(30);
         t.Add(2);
     }, NAN, NAN, {{0, 0, 200, 50}, {140, 0, 50, 50}, {110, 0, 30, 50}}},
    {"wrap onto a second line with row and column gaps", [](Tree& t) {
         t.R().flexDirection = kRow;
         t.R().flexWrap = kWrap;
         t.R().width = Pt(100), t.R().height = Pt(100);
         // The column gap lies between items and the row gap between lines. Two items need 40 + 5
         // + 40 = 85 of the 100 points and a third would need 130, so it wraps to top 20 + 10 =
         // 30.
         t.R().gap[kGutterColumn] = 5, t.R().gap[kGutterRow] = 10;
         for (int i = 0; i < 3; ++i) t.K(i).width = Pt(40), t.K(i).height = Pt(20);
         t.Add(3);
     }, NAN, NAN, {{0, 0, 100, 100}, {0, 0, 40, 20}, {45, 0, 40, 20}, {0, 30, 40, 20}}},
    {"wrapped lines stretched by align-content share the free height", [](Tree& t) {
         t.R().flexDirection = kRow;
         t.R().flexWrap = kWrap;
         t.R().alignContent = kAlignStretch;
         t.R().width = Pt(100), t.R().height = Pt(100);
         for (int i = 0; i < 3; ++i) t.K(i).width = Pt(40);
         // Only this item has a height, so the lines start at 20 and 0 and each gets half of the
         // 80 free points: 60 and 40. The item keeps its 20, while the two without a height fill
         // their lines.
         t.K(0).height = Pt(20);
         t.Add(3);
     }, NAN, NAN, {{0, 0, 100, 100}, {0, 0, 40, 20}, {40, 0, 40, 60}, {0, 60, 40, 40}}},
    {"wrap-reverse stacks lines from the bottom", [](Tree& t) {
         t.R().flexDirection = kRow;
         // Only the stacking of the lines is reversed: the first line lies at 100 - 20 = 80 and
         // the second at 60, and items still run from the left.
         t.R().flexWrap = kWrapReverse;
         t.R().width = Pt(100), t.R().height = Pt(100);
         for (int i = 0; i < 3; ++i) t.K(i).width = Pt(40), t.K(i).height = Pt(20);
         t.Add(3);
     }, NAN, NAN, {{0, 0, 100, 100}, {0, 80, 40, 20}, {40, 80, 40, 20}, {0, 60, 40, 20}}},
    {"wrapped lines spread by align-content space-between", [](Tree& t) {
         t.R().flexDirection = kRow;
         t.R().flexWrap = kWrap;
         // Two lines of 20 leave 60 free between them, which puts the second at 80.
         t.R().alignContent = kAlignSpaceBetween;
         t.R().width = Pt(100), t.R().height = Pt(100);
         for (int i = 0; i < 3; ++i) t.K(i).width = Pt(40), t.K(i).height = Pt(20);
         t.Add(3);
     }, NAN, NAN, {{0, 0, 100, 100}, {0, 0, 40, 20}, {40, 0, 40, 20}, {0, 80, 40, 20}}},
    {"a percent basis and a percent minimum along a column", [](Tree& t) {
         t.R().width = Pt(200), t.R().height = Pt(100);
         t.K(0).flexBasis = Pc(30);
         // In a column these percentages refer to the parent's height of 100, so the minimum of 25
         // overrides the height of 10.
         t.K(1).height = Pt(10), t.K(1).minHeight = Pc(25);
         t.Add(2);
     }, NAN, NAN, {{0, 0, 200, 100}, {0, 0, 200, 30}, {0, 30, 200, 25}}},
    {"percent sizes and margins of the parent's inner size", [](Tree& t) {
         t.R().flexDirection = kRow;
         t.R().width = Pt(200), t.R().height = Pt(100);
         t.K(0).width = Pc(25), t.K(0).height = Pc(50);
         // The margin is 10% of the parent's width, 20 points, so the item starts at 50 + 20 = 70.
         t.K(1).width = Pc(50), t.K(1).margin[kLeft] = Pc(10);
         t.Add(2);
     }, NAN, NAN, {{0, 0, 200, 100}, {0, 0, 50, 50}, {70, 0, 100, 100}}},
    {"absolute children by their insets, the flow without them", [](Tree& t) {
         t.R().flexDirection = kRow;
         t.R().width = Pt(200), t.R().height = Pt(100);
         t.R().padding[kAll] = Pt(10);
         // Insets count from the root's edge and not from inside its padding, so left 5 stays 5
         // although the padding is 10.
         t.K(0).positionType = kAbsolute, t.K(0).position[kLeft] = Pt(5), t.K(0).position[kTop] = Pt(5);
         t.K(0).width = t.K(0).height = Pt(20);
         // Placed from the far edges: left is 200 - 10 - 30 = 160 and top is 100 - 10 - 30 = 60.
         t.K(1).positionType = kAbsolute, t.K(1).position[kRight] = Pt(10), t.K(1).position[kBottom] = Pt(10);
         t.K(1).width = t.K(1).height = Pt(30);
         // With both side insets and no width, the width is what lies between them: 200 - 10 - 10
         // = 180.
         t.K(2).positionType = kAbsolute, t.K(2).position[kLeft] = t.K(2).position[kRight] = Pt(10);
         t.K(2).position[kTop] = Pt(0), t.K(2).height = Pt(10);
         // The only item in the flow, so it starts at the padding as if it were the first child,
         // and stretches to 100 - 20 = 80.
         t.K(3).width = Pt(50);
         t.Add(4);
     }, NAN, NAN, {{0, 0, 200, 100}, {5, 5, 20, 20}, {160, 60, 30, 30}, {10, 0, 180, 10}, {10, 10, 50, 80}}},
    {"an absolute child without insets sits where justify and align put it", [](Tree& t) {
         t.R().flexDirection = kRow;
         t.R().justifyContent = kJustifyCenter;
         t.R().alignItems = kAlignFlexEnd;
         t.R().width = Pt(100), t.R().height = Pt(50);
         t.K(0).positionType = kAbsolute, t.K(0).width = Pt(20), t.K(0).height = Pt(10);
         t.Add(1);
     }, NAN, NAN, {{0, 0, 100, 50}, {40, 40, 20, 10}}},
    {"relative offsets move an item after the flow", [](Tree& t) {
         t.R().flexDirection = kRow;
         t.R().width = Pt(100), t.R().height = Pt(20);
         t.K(0).width = Pt(30), t.K(0).position[kLeft] = Pt(5), t.K(0).position[kTop] = Pt(-3);
         // A right inset moves the item to the left. It starts from its place in the flow, 30,
         // which the first item's own offset did not change, and ends at 26.
         t.K(1).width = Pt(30), t.K(1).position[kRight] = Pt(4);
         t.Add(2);
     }, NAN, NAN, {{0, 0, 100, 20}, {5, -3, 30, 20}, {26, 0, 30, 20}}},
    {"display none takes no room and lays out as zero", [](Tree& t) {
         t.R().flexDirection = kRow;
         t.R().width = Pt(100), t.R().height = Pt(20);
         t.K(0).width = Pt(30), t.K(0).display = kDisplayNone;
         t.K(1).width = Pt(50);
         t.Add(2);
     }, NAN, NAN, {{0, 0, 100, 20}, {0, 0, 0, 0}, {0, 0, 50, 20}}},
    {"a root fills the available width up to its maximum; its height is its content", [](Tree& t) {
         t.R().maxWidth = Pt(300);
         t.K(0).height = Pt(20);
         t.Add(1);
     }, 500, NAN, {{0, 0, 300, 20}, {0, 0, 300, 20}}},
    {"a nested row takes its tallest item's height", [](Tree& t) {
         t.R().width = Pt(200);
         // The root stays a column and only kid[0] is a row. The other two are linked below
         // kid[0], so their rectangles are relative to it, and its height of 40 passes up to the
         // root.
         t.K(0).flexDirection = kRow;
         t.K(1).width = Pt(30), t.K(1).height = Pt(40);
         t.K(2).width = Pt(30), t.K(2).height = Pt(10);
         ASSERT_TRUE(t.root.insert(&t.kid[0], 0));
         ASSERT_TRUE(t.kid[0].insert(&t.kid[1], 0));
         ASSERT_TRUE(t.kid[0].insert(&t.kid[2], 1));
     }, NAN, NAN, {{0, 0, 200, 40}, {0, 0, 200, 40}, {0, 0, 30, 40}, {30, 0, 30, 10}}},
    {"aspect ratio gives the height of a width", [](Tree& t) {
         t.R().alignItems = kAlignFlexStart;
         t.R().width = Pt(100), t.R().height = Pt(100);
         // The ratio is width over height, so 40 points of width give 40 / 2 = 20 of height.
         t.K(0).width = Pt(40), t.K(0).aspectRatio = 2;
         t.Add(1);
     }, NAN, NAN, {{0, 0, 100, 100}, {0, 0, 40, 20}}},
    {"a root's margins come off the available size", [](Tree& t) {
         // The margins take 20 from each available size, leaving 80 by 30, and also shift the root
         // itself to 10, 10.
         t.R().margin[kAll] = Pt(10);
         t.K(0).height = Pt(5);
         t.Add(1);
     }, 100, 50, {{10, 10, 80, 30}, {0, 0, 80, 5}}},
};

// Each case gets a fresh Tree, so no style or link carries over to the next one.
TEST(FlexLayout, CasesMatchHandComputedRectangles)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        Tree t;
        c.setup(t);
        CalculateLayout(&t.root, c.width, c.height, kLTR);
        // The list of rectangles bounds the check: a node without an entry is not compared, and
        // more than six entries would run past kid[4].
        for (size_t i = 0; i < c.rects.size(); ++i) {
            const Layout& l = i == 0 ? t.root.layout() : t.kid[i - 1].layout();
            const Rect& r = c.rects[i];
            // Exact comparison of floats is possible because the expected edges and sizes are
            // whole points.
            EXPECT_EQ(l.left, r.left) << "node " << i;
            EXPECT_EQ(l.top, r.top) << "node " << i;
            EXPECT_EQ(l.width, r.width) << "node " << i;
            EXPECT_EQ(l.height, r.height) << "node " << i;
        }
    }
}

TEST(FlexLayout, OverflowIsNotedAndComputedEdgesAreKept)
{
    Tree t;
    t.R().flexDirection = kRow;
    t.R().width = Pt(100), t.R().height = Pt(20);
    // Leaves an inner width of 100 - 8 = 92, which two items of 80 overflow.
    t.R().padding[kHorizontal] = Pt(4);
    t.R().border[kTop] = 2;
    t.K(0).width = Pt(80);
    t.K(1).width = Pt(80);
    t.K(1).margin[kVertical] = Pt(3);
    t.Add(2);
    // The root has no parent to inherit a direction from, so kInherit must resolve to left to
    // right.
    CalculateLayout(&t.root, NAN, NAN, kInherit);
    const Layout& root = t.root.layout();
    EXPECT_TRUE(root.hadOverflow);
    EXPECT_EQ(root.direction, kLTR);
    EXPECT_EQ(root.padding[kLeft], 4);
    EXPECT_EQ(root.padding[kRight], 4);
    EXPECT_EQ(root.padding[kTop], 0);
    EXPECT_EQ(root.border[kTop], 2);
    EXPECT_EQ(t.kid[1].layout().margin[kTop], 3);
    EXPECT_EQ(t.kid[1].layout().margin[kBottom], 3);
    EXPECT_EQ(t.kid[1].layout().left, 84); // no shrink factor: the items keep their widths
    // Now 80 + 10 = 90 fits into 92. The second layout of the same tree must clear the overflow
    // flag and replace the resolved direction of the first.
    t.K(1).width = Pt(10);
    CalculateLayout(&t.root, NAN, NAN, kRTL);
    EXPECT_FALSE(t.root.layout().hadOverflow);
    EXPECT_EQ(t.root.layout().direction, kRTL);
}

TEST(FlexLayout, TheTreeRefusesCyclesAndBadIndices)
{
    Node a, b, c;
    EXPECT_FALSE(a.insert(&a, 0)) << "itself";
    // The chain a, b, c built here is what the following refusals are measured against.
    ASSERT_TRUE(a.insert(&b, 0));
    ASSERT_TRUE(b.insert(&c, 0));
    EXPECT_FALSE(c.insert(&a, 0)) << "its own ancestor";
    EXPECT_FALSE(a.insert(&c, 0)) << "a child that has a parent";
    Node d;
    // With one child, 0 and 1 are the valid indices; the child count itself appends.
    EXPECT_FALSE(a.insert(&d, 2)) << "past the end";
    EXPECT_FALSE(a.insert(&d, -1));
    EXPECT_TRUE(a.insert(&d, 1)) << "at the end";
    // Height and depth count links, not nodes: from a through b to c there are two.
    EXPECT_EQ(a.height(), 2);
    EXPECT_EQ(c.depth(), 2);
    // Removing b takes c along as its child, so only d remains below a, and a may then go below c.
    a.remove(&b);
    EXPECT_EQ(b.parent(), nullptr);
    EXPECT_EQ(a.childCount(), 1);
    EXPECT_TRUE(c.insert(&a, 0)) << "no longer an ancestor";
    c.remove(&a);
    // A layout of what is left still ends.
    CalculateLayout(&b, 10, 10, kLTR);
    // The node b is now a root with 10 points available, and its child c stretches across them.
    EXPECT_EQ(c.layout().width, 10);
}

} // namespace
} // namespace flexlayouttest

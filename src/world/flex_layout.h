// The flex-panel layout engine: a tree of nodes with flexbox styles, laid out
// for an available size by the flexbox algorithm (line breaking, resolving
// flexible lengths with frozen violations, justify and align forms, gaps,
// relative and absolute positions, display none), with results rounded to
// whole points as the panels read them.
//
// Invariants:
// - The tree has no cycle: Insert refuses a node into itself or a descendant.
// - A node is owned by whoever made it (the panel table); the tree only links.
// - Enumerations, edges, gutters and units keep the numbers scripts use.
// - Main thread only; a layout allocates only for lines of wrapping nodes.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace flex
{

enum Edge : int32_t { kLeft = 0, kTop, kRight, kBottom, kStart, kEnd, kHorizontal, kVertical, kAll, kEdgeCount };
enum Gutter : int32_t { kGutterColumn = 0, kGutterRow, kGutterAll, kGutterCount };
enum Unit : int32_t { kUnitUndefined = 0, kUnitPoint, kUnitPercent, kUnitAuto };
enum Align : int32_t {
    kAlignAuto = 0, kAlignFlexStart, kAlignCenter, kAlignFlexEnd, kAlignStretch, kAlignBaseline,
    kAlignSpaceBetween, kAlignSpaceAround, kAlignSpaceEvenly
};
enum Justify : int32_t {
    kJustifyFlexStart = 0, kJustifyCenter, kJustifyFlexEnd, kJustifySpaceBetween, kJustifySpaceAround,
    kJustifySpaceEvenly
};
enum FlexDirection : int32_t { kColumn = 0, kColumnReverse, kRow, kRowReverse };
enum Wrap : int32_t { kNoWrap = 0, kWrap, kWrapReverse };
enum Direction : int32_t { kInherit = 0, kLTR, kRTL };
enum PositionType : int32_t { kStatic = 0, kRelative, kAbsolute };
enum Display : int32_t { kDisplayFlex = 0, kDisplayNone };

constexpr float kUndefined = NAN;

struct Value {
    float value = kUndefined;
    Unit unit = kUnitUndefined;
    bool operator==(const Value&) const = default;
};
constexpr Value kAutoValue{NAN, kUnitAuto};

struct Style {
    Direction direction = kInherit;
    FlexDirection flexDirection = kColumn;
    Justify justifyContent = kJustifyFlexStart;
    Align alignContent = kAlignFlexStart;
    Align alignItems = kAlignStretch;
    Align alignSelf = kAlignAuto;
    PositionType positionType = kRelative;
    Wrap flexWrap = kNoWrap;
    Display display = kDisplayFlex;
    float flex = kUndefined;
    float flexGrow = kUndefined;
    float flexShrink = kUndefined;
    float aspectRatio = kUndefined;
    Value flexBasis = kAutoValue;
    Value margin[kEdgeCount];
    Value position[kEdgeCount];
    Value padding[kEdgeCount];
    float border[kEdgeCount] = {NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN};
    float gap[kGutterCount] = {NAN, NAN, NAN};
    Value width = kAutoValue, height = kAutoValue;
    Value minWidth, minHeight, maxWidth, maxHeight;
};

// The computed rectangle and edges of a node, relative to its parent.
struct Layout {
    float left = 0, top = 0, width = 0, height = 0;
    float margin[4] = {0, 0, 0, 0};  // left, top, right, bottom
    float padding[4] = {0, 0, 0, 0}; // left, top, right, bottom
    float border[4] = {0, 0, 0, 0};
    Direction direction = kLTR;
    bool hadOverflow = false;
};

// A node's sizes as its container resolves them: margins (left, top, right,
// bottom), padding-and-border, bounds and the style size of each dimension
// (width, height; NaN when auto or not resolvable).
struct Sizes {
    float margin[4];
    float pb[2];
    float min[2], max[2];
    float dim[2];
};

class Node
{
public:
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Unlinks from the parent and turns the children into roots.
    ~Node();

    Style& style() { return m_style; }
    const Style& style() const { return m_style; }
    const Layout& layout() const { return m_layout; }

    Node* parent() const { return m_parent; }
    int32_t childCount() const { return static_cast<int32_t>(m_children.size()); }
    Node* child(int32_t index) const
    {
        return index >= 0 && index < childCount() ? m_children[static_cast<size_t>(index)] : nullptr;
    }
    // Whether this node is `other` or one of its ancestors.
    bool isAncestorOf(const Node* other) const;
    // Levels below this node (0 for a leaf).
    int32_t height() const;
    // Levels above this node (0 for a root).
    int32_t depth() const;
    // false when the child has a parent, is this node or one of its ancestors,
    // or the index lies outside 0..childCount.
    bool insert(Node* child, int32_t index);
    void remove(Node* child);
    void removeAll();

    // Resolved from the flex shorthand as the style getters read them.
    float flexGrow() const;
    float flexShrink() const;

    void* context = nullptr;

private:
    friend class LayoutPass;
    Style m_style;
    Layout m_layout;
    Node* m_parent = nullptr;
    std::vector<Node*> m_children;
    // The sizing work of this layout pass, reused while its inputs repeat.
    struct CacheEntry {
        float availW, availH, ownerW, ownerH;
        int32_t modes;
        Direction dir;
        float width, height;
    };
    static constexpr int kCacheSize = 8;
    CacheEntry m_cache[kCacheSize];
    int32_t m_cacheCount = 0;
    int32_t m_cacheNext = 0;
    float m_measured[2] = {0, 0};
    bool m_overflow = false;
    // What the container's pass holds for this node as one of its items:
    // margins, main-axis bounds, basis, hypothetical and flexed main size.
    struct Item {
        Sizes z;
        float marginMain;
        float basis, hypo, main, cross, step;
        bool frozen;
    } m_item{};
};

// Lays the tree out from `root` for an available width and height (NaN: no
// limit) and a direction; every node of the tree gets its layout.
void CalculateLayout(Node* root, float width, float height, Direction direction);

// The deepest tree the panels allow; a deeper insertion is refused.
constexpr int32_t kMaxTreeDepth = 256;

} // namespace flex

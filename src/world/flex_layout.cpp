/*
 * Keeps a tree of boxes and lays it out by the flexbox rules. CalculateLayout sizes the root and
 * hands it to LayoutPass::Run, which calls itself on the children in two ways: measuring leaves a
 * size in m_measured, performing also writes m_layout and places the children. In between, a child
 * carries its working values in m_item, filled by its container's Run and flexed by
 * ResolveFlexible. Absolute children come after the others, since they need the container's final
 * size. Rounding to whole points runs last, over the finished tree. A size that is not known
 * travels as NaN and is tested with Defined.
 */
#include "world/flex_layout.h"

#include <algorithm>

namespace flex
{

// ---- the tree ------------------------------------------------------------------

Node::~Node()
{
    // The tree does not own its nodes: a dying node leaves its parent's list, and its children
    // live on as roots of their own. Without both steps a neighbour would keep a dangling pointer.
    if (m_parent) m_parent->remove(this);
    for (Node* c : m_children) c->m_parent = nullptr;
}

// Walks up from `other`, starting at `other` itself, so a node counts as its own ancestor. Null
// gives false.
bool Node::isAncestorOf(const Node* other) const
{
    for (const Node* n = other; n; n = n->m_parent)
        if (n == this) return true;
    return false;
}

// Counts levels below this node, so a leaf has height 0. It visits the whole subtree on each call.
int32_t Node::height() const
{
    int32_t h = 0;
    for (const Node* c : m_children) h = std::max(h, c->height() + 1);
    return h;
}

int32_t Node::depth() const
{
    int32_t d = 0;
    for (const Node* n = m_parent; n; n = n->m_parent) ++d;
    return d;
}

// Refuses, with the tree unchanged, a null child, one that still has a parent (remove it there
// first), an index outside 0 to childCount(), and a child that is this node or one of its
// ancestors. The last would close a cycle, and the recursive walks would never end. An index equal
// to childCount() appends.
bool Node::insert(Node* child, int32_t index)
{
    if (!child || child->m_parent || child->isAncestorOf(this) || index < 0 || index > childCount()) return false;
    m_children.insert(m_children.begin() + index, child);
    child->m_parent = this;
    return true;
}

// A node that is not a child here is ignored, so its link to its real parent stays intact.
void Node::remove(Node* child)
{
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) return;
    m_children.erase(it);
    child->m_parent = nullptr;
}

void Node::removeAll()
{
    for (Node* c : m_children) c->m_parent = nullptr;
    m_children.clear();
}

// The explicit grow factor wins; otherwise a positive `flex` stands in for it. Run also gives such
// an item a basis of 0 when it has none of its own.
float Node::flexGrow() const
{
    if (!std::isnan(m_style.flexGrow)) return m_style.flexGrow;
    if (!std::isnan(m_style.flex) && m_style.flex > 0) return m_style.flex;
    return 0;
}

// A negative `flex` is the short form for shrinking: -2 gives a shrink factor of 2. With neither
// value set an item does not shrink.
float Node::flexShrink() const
{
    if (!std::isnan(m_style.flexShrink)) return m_style.flexShrink;
    if (!std::isnan(m_style.flex) && m_style.flex < 0) return -m_style.flex;
    return 0;
}

// ---- layout ----------------------------------------------------------------------

namespace
{

// The values have to fit two bits, because Run packs a pair as width | height << 2. Exact width
// with at-most height is 1 | 2 << 2 = 9, which FromCache takes apart as 9 & 3 = 1 and 9 >> 2 = 2.
enum Mode : int32_t { kModeUndefined = 0, kModeExactly, kModeAtMost };

bool Defined(float f) { return !std::isnan(f); }

float Or0(float f) { return Defined(f) ? f : 0.0f; }

// NaN never equals itself, so two unknown sizes need the second test to count as the same request.
bool Same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Auto and undefined units both come back as kUndefined, so a caller's Defined test covers them
// together with a percentage of an unknown size.
float Resolve(const Value& v, float ownerSize)
{
    if (v.unit == kUnitPoint) return v.value;
    if (v.unit == kUnitPercent) return v.value * ownerSize * 0.01f; // NaN when the owner's size is not known
    return kUndefined;
}

bool IsSet(const Value& v) { return v.unit != kUnitUndefined; }
bool IsSet(float f) { return Defined(f); }

// The slot that gives a physical edge (left, top, right, bottom): the
// direction's start or end, then the edge, its axis, then all edges.
template <class T>
int EdgeSlot(const T* values, int edge, Direction dir)
{
    if (edge == kLeft || edge == kRight) {
        // Left is the start edge unless the direction is right to left, where it is the end edge.
        // The logical slot is asked first, so with kStart 5 and kLeft 8 a left-to-right node gets
        // 5.
        const int logical = (edge == kLeft) == (dir != kRTL) ? kStart : kEnd;
        if (IsSet(values[logical])) return logical;
        if (IsSet(values[edge])) return edge;
        if (IsSet(values[kHorizontal])) return kHorizontal;
    } else {
        // Top and bottom do not depend on the direction, so they have no start or end slot to look
        // at.
        if (IsSet(values[edge])) return edge;
        if (IsSet(values[kVertical])) return kVertical;
    }
    return IsSet(values[kAll]) ? kAll : -1;
}

// A slot set to auto still counts as set: it hides the more general slots and then resolves to
// undefined. Despite the parameter's name, position offsets pass the owner's size along their own
// axis; margins and padding pass the width for all four edges.
float EdgeLength(const Value* values, int edge, Direction dir, float ownerWidth)
{
    const int slot = EdgeSlot(values, edge, dir);
    return slot < 0 ? kUndefined : Resolve(values[slot], ownerWidth);
}

float BorderWidth(const Style& s, int edge, Direction dir)
{
    const int slot = EdgeSlot(s.border, edge, dir);
    return slot < 0 ? 0.0f : std::max(0.0f, s.border[slot]);
}

// kInherit at both levels ends as left to right, so the result is never kInherit.
Direction Resolved(Direction own, Direction parent)
{
    if (own != kInherit) return own;
    return parent == kInherit ? kLTR : parent;
}

// One axis as seen from a container: whether it is horizontal, and the
// physical edges where its flow starts and ends.
struct Axis {
    int dim; // 0 width, 1 height
    int lead, trail;
};

// Right to left swaps the ends of rows only; columns keep top and bottom. kRow in a right-to-left
// node therefore starts at the right edge, and kRowReverse at the left.
Axis MainAxis(FlexDirection fd, Direction dir)
{
    const bool rtl = dir == kRTL;
    switch (fd) {
    case kRow: return {0, rtl ? kRight : kLeft, rtl ? kLeft : kRight};
    case kRowReverse: return {0, rtl ? kLeft : kRight, rtl ? kRight : kLeft};
    case kColumnReverse: return {1, kBottom, kTop};
    default: return {1, kTop, kBottom};
    }
}

// `reverse` stands for wrap-reverse: swapping the ends makes the lines stack from the far side,
// and Physical turns that into coordinates.
Axis CrossAxis(const Axis& main, Direction dir, bool reverse)
{
    Axis a = main.dim == 0 ? Axis{1, kTop, kBottom}
                           : (dir == kRTL ? Axis{0, kRight, kLeft} : Axis{0, kLeft, kRight});
    if (reverse) std::swap(a.lead, a.trail);
    return a;
}

// The order settles conflicts: the minimum is applied after the maximum and wins over it, and the
// floor, which is padding plus border, wins over both. With v 50, hi 40 and lo 60 the result is
// 60, and a floor of 70 makes it 70.
float Bound(float v, float lo, float hi, float floor)
{
    if (Defined(hi)) v = std::min(v, hi);
    if (Defined(lo)) v = std::max(v, lo);
    return std::max(v, floor);
}

const Value& DimValue(const Style& s, int dim) { return dim == 0 ? s.width : s.height; }
const Value& MinValue(const Style& s, int dim) { return dim == 0 ? s.minWidth : s.minHeight; }
const Value& MaxValue(const Style& s, int dim) { return dim == 0 ? s.maxWidth : s.maxHeight; }

// Padding plus border along one dimension.
float PaddingBorder(const Style& s, int dim, Direction dir, float ownerWidth)
{
    const int a = dim == 0 ? kLeft : kTop, b = dim == 0 ? kRight : kBottom;
    return std::max(0.0f, Or0(EdgeLength(s.padding, a, dir, ownerWidth))) +
           std::max(0.0f, Or0(EdgeLength(s.padding, b, dir, ownerWidth))) + BorderWidth(s, a, dir) +
           BorderWidth(s, b, dir);
}

// Reads min, max and pb, so those have to be filled in before this is called.
float Bounded(const Sizes& z, int d, float v) { return Bound(v, z.min[d], z.max[d], z.pb[d]); }
float MarginAlong(const Sizes& z, const Axis& a) { return z.margin[a.lead] + z.margin[a.trail]; }

// A node's sizes as its container resolves them, in the node's own direction.
Sizes SizesOf(const Node* n, Direction parentDir, const float owner[2])
{
    const Style& s = n->style();
    const Direction dir = Resolved(s.direction, parentDir);
    Sizes z{};
    // Percentages of all four margins refer to the owner's width, top and bottom included. An auto
    // or unset margin becomes 0. The loop relies on the physical edges having the indices 0 to 3.
    for (int e = 0; e < 4; ++e) z.margin[e] = Or0(EdgeLength(s.margin, e, dir, owner[0]));
    for (int d = 0; d < 2; ++d) {
        z.pb[d] = PaddingBorder(s, d, dir, owner[0]);
        z.min[d] = Resolve(MinValue(s, d), owner[d]);
        z.max[d] = Resolve(MaxValue(s, d), owner[d]);
        const float size = Resolve(DimValue(s, d), owner[d]);
        // The node's own size is bounded here once, so later code can take a defined dim as final.
        // Unset stays undefined, which tells Run to measure the content or to stretch.
        z.dim[d] = Defined(size) ? Bounded(z, d, size) : kUndefined;
    }
    return z;
}

// The item's own alignment wins, and auto takes the container's. Baseline is laid out as
// flex-start, so the callers have no baseline case.
Align AlignOf(const Style& parent, const Style& child)
{
    const Align a = child.alignSelf == kAlignAuto ? parent.alignItems : child.alignSelf;
    return a == kAlignBaseline ? kAlignFlexStart : a;
}

// The gutter's own gap comes before the one for all gutters; unset or negative gives 0.
float GapOf(const Style& s, Gutter g)
{
    const float v = Defined(s.gap[g]) ? s.gap[g] : s.gap[kGutterAll];
    return Defined(v) ? std::max(0.0f, v) : 0.0f;
}

// Where in a free space the content starts and how much goes between items,
// for the justify and align-content forms; negative free space falls back
// to the start (space-between) or the centre (space-around and -evenly).
void Distribute(int32_t form, float free, int32_t count, float* lead, float* between)
{
    *lead = 0;
    *between = 0;
    switch (form) {
    // Centre and end take the free space as it is, even below zero. With -20 the centre form
    // starts at -10, so the content sticks out equally on both sides.
    case kJustifyCenter: *lead = free / 2; break;
    case kJustifyFlexEnd: *lead = free; break;
    case kJustifySpaceBetween:
        // The count test also keeps the division away from zero. Take 60 free and three items:
        // between gives 30 per gap, around gives 20 with 10 at the ends, evenly gives 15
        // everywhere.
        if (count > 1 && free > 0) *between = free / static_cast<float>(count - 1);
        break;
    case kJustifySpaceAround:
        if (free > 0) {
            *between = free / static_cast<float>(count);
            *lead = *between / 2;
        } else *lead = free / 2;
        break;
    case kJustifySpaceEvenly:
        if (free > 0) *lead = *between = free / static_cast<float>(count + 1);
        else *lead = free / 2;
        break;
    default: break;
    }
}

// Stretch ends in the default and maps to flex-start; Run handles it before calling here, by
// making the lines larger.
Justify JustifyOfAlignContent(Align a)
{
    switch (a) {
    case kAlignCenter: return kJustifyCenter;
    case kAlignFlexEnd: return kJustifyFlexEnd;
    case kAlignSpaceBetween: return kJustifySpaceBetween;
    case kAlignSpaceAround: return kJustifySpaceAround;
    case kAlignSpaceEvenly: return kJustifySpaceEvenly;
    default: return kJustifyFlexStart;
    }
}

// A position along an axis of a container of `size`, from the flow start.
float Physical(const Axis& a, float flowPos, float itemSize, float size)
{
    return (a.lead == kLeft || a.lead == kTop) ? flowPos : size - flowPos - itemSize;
}

double RoundToPoint(double v)
{
    const double fl = std::floor(v), f = v - fl;
    if (f < 1e-4) return fl;
    if (f > 1 - 1e-4) return fl + 1;
    return f >= 0.5 - 1e-4 ? fl + 1 : fl;
}

// The range is of child indices and may include hidden and absolute children, so the loops over a
// line filter them out again.
struct Line {
    int32_t first, end; // child indices [first, end)
    float cross;
    float used; // along the main axis, gaps and margins included
};

// The lines of a container: one in place (every container that does not
// wrap), more on the heap.
class Lines
{
public:
    // The returned reference lasts only until the next Add, which may move the heap part. Run
    // takes its references after the last line is in.
    Line& Add(const Line& l)
    {
        if (m_count++ == 0) return m_first = l;
        m_more.push_back(l);
        return m_more.back();
    }
    int32_t Count() const { return m_count; }
    Line& operator[](int32_t i) { return i == 0 ? m_first : m_more[static_cast<size_t>(i - 1)]; }

private:
    Line m_first{};
    std::vector<Line> m_more;
    int32_t m_count = 0;
};

} // namespace

// The recursive pass itself. It has no state of its own: what one step leaves for the next is kept
// in the nodes.
class LayoutPass
{
public:
    static void Run(Node* node, float availW, float availH, Mode wMode, Mode hMode, const float owner[2],
                    Direction parentDir, bool perform);
    static Layout& LayoutOf(Node* node) { return node->m_layout; }
    // Resets the whole subtree, because a hidden node is not laid out and would otherwise keep the
    // places of an earlier layout.
    static void Zero(Node* node)
    {
        node->m_layout = Layout{};
        for (Node* c : node->m_children) Zero(c);
    }
    static void ClearCaches(Node* node)
    {
        node->m_cacheCount = 0;
        for (Node* c : node->m_children) ClearCaches(c);
    }
    // Sizes come from the rounded absolute edges, not from rounding the size. A box at 10.4 with
    // width 20.4 ends at 30.8, so it gets 31 - 10 = 21, where rounding the width alone gives 20.
    // The unrounded position is saved first and passed on, so the children do not add up rounding
    // errors.
    static void Round(Node* node, double absLeft, double absTop)
    {
        Layout& l = node->m_layout;
        const double left = absLeft + l.left, top = absTop + l.top;
        l.width = static_cast<float>(RoundToPoint(left + l.width) - RoundToPoint(left));
        l.height = static_cast<float>(RoundToPoint(top + l.height) - RoundToPoint(top));
        l.left = static_cast<float>(RoundToPoint(l.left));
        l.top = static_cast<float>(RoundToPoint(l.top));
        for (Node* c : node->m_children) Round(c, left, top);
    }
    // Shifts a placed node by its position offsets, so left and top must already be set. The
    // leading offset wins when both are given, and a trailing one pushes the other way: right 5
    // moves the node by -5. Static nodes ignore offsets.
    static void Relative(Node* c, Direction dir, const float owner[2])
    {
        const Style& s = c->m_style;
        if (s.positionType == kStatic) return;
        for (int d = 0; d < 2; ++d) {
            const float lead = EdgeLength(s.position, d == 0 ? kLeft : kTop, dir, owner[d]);
            const float trail = EdgeLength(s.position, d == 0 ? kRight : kBottom, dir, owner[d]);
            const float shift = Defined(lead) ? lead : (Defined(trail) ? -trail : 0.0f);
            (d == 0 ? c->m_layout.left : c->m_layout.top) += shift;
        }
    }

private:
    // A size measured before serves again when it must come out the same: the
    // same request; an exact size equal to what was measured; a limit the
    // unlimited size fits in; or a tighter limit the size still fits in.
    static bool Serves(Mode had, float hadAvail, float result, Mode want, float wantAvail)
    {
        if (had == want && Same(hadAvail, wantAvail)) return true;
        if (want == kModeExactly) return result == wantAvail;
        if (want != kModeAtMost) return false;
        // From here on a limit is asked for. A size of 80 measured without a limit serves a limit
        // of 100 but not one of 60. Measured under a limit of 100, it serves 90 but not 70, where
        // the content could come out differently.
        if (had == kModeUndefined) return result <= wantAvail;
        return had == kModeAtMost && wantAvail < hadAvail && result <= wantAvail;
    }
    static bool FromCache(Node* node, const float avail[2], const Mode mode[2], const float owner[2], Direction dir)
    {
        for (int i = 0; i < node->m_cacheCount; ++i) {
            const Node::CacheEntry& e = node->m_cache[i];
            // Percentages depend on the owner's size, and start and end edges on the direction, so
            // a size measured under others is no answer.
            if (e.dir != dir || !Same(e.ownerW, owner[0]) || !Same(e.ownerH, owner[1])) continue;
            if (Serves(static_cast<Mode>(e.modes & 3), e.availW, e.width, mode[0], avail[0]) &&
                Serves(static_cast<Mode>(e.modes >> 2), e.availH, e.height, mode[1], avail[1])) {
                node->m_measured[0] = e.width;
                node->m_measured[1] = e.height;
                return true;
            }
        }
        return false;
    }
    static void ToCache(Node* node, float availW, float availH, int32_t modes, const float owner[2], Direction dir)
    {
        node->m_cache[node->m_cacheNext] = {availW,    availH, owner[0],           owner[1],
                                            modes,     dir,    node->m_measured[0], node->m_measured[1]};
        node->m_cacheNext = (node->m_cacheNext + 1) % Node::kCacheSize;
        node->m_cacheCount = std::min(node->m_cacheCount + 1, Node::kCacheSize);
    }
    static void ResolveFlexible(Node* node, const Line& line, int md, float available, float gaps);
    static void LayoutAbsolute(Node* node, Node* c, Direction dir, const float pad[4], const float bord[4],
                               const Axis& main, const Axis& cross);
    // The cross size an item is measured with before its line is known.
    static void CrossFit(const Node* node, const Node* c, const Sizes& z, const Axis& cross, const float inner[2],
                         const Mode mode[2], float size[2], Mode m[2])
    {
        const int cd = cross.dim;
        const bool wrapping = node->m_style.flexWrap != kNoWrap;
        // The item's own cross size comes first; it is already bounded.
        if (Defined(z.dim[cd])) {
            size[cd] = z.dim[cd];
            m[cd] = kModeExactly;
        } else if (!wrapping && mode[cd] == kModeExactly && AlignOf(node->m_style, c->m_style) == kAlignStretch) {
            // A single line in a container of known cross size is as tall as the content box, so a
            // stretched item's size is known before measuring. With wrapping the line's size is
            // not known yet, so the item is only limited.
            size[cd] = Bounded(z, cd, inner[cd] - MarginAlong(z, cross));
            m[cd] = kModeExactly;
        } else if (Defined(inner[cd])) {
            size[cd] = std::max(0.0f, inner[cd] - MarginAlong(z, cross));
            m[cd] = kModeAtMost;
        } else {
            size[cd] = kUndefined;
            m[cd] = kModeUndefined;
        }
    }
};

// Sets `main` for the in-flow items of one line, from the basis, bounds and margins that Run left
// in their m_item. `available` is the content size along the main axis, gaps and margins included.
void LayoutPass::ResolveFlexible(Node* node, const Line& line, int md, float available, float gaps)
{
    auto items = [&](auto&& f) {
        for (int32_t i = line.first; i < line.end; ++i) {
            Node* c = node->m_children[static_cast<size_t>(i)];
            if (c->m_style.display != kDisplayNone && c->m_style.positionType != kAbsolute) f(c->m_item, c);
        }
    };
    // With no size to fill there is nothing to share out, so the items keep their hypothetical
    // sizes.
    if (!Defined(available)) {
        items([](Node::Item& it, Node*) { it.main = it.hypo; });
        return;
    }
    // `fixed` is what cannot flex, gaps and margins; `outerHypo` adds the bounded sizes and
    // decides whether the line grows or shrinks.
    float fixed = gaps, outerHypo = gaps;
    items([&](Node::Item& it, Node*) {
        fixed += it.marginMain;
        outerHypo += it.marginMain + it.hypo;
    });
    // CSS flexbox 9.7: grow or shrink, freeze the inflexible, then flex the
    // rest and freeze the items whose bounds clamp them, until all are frozen.
    const bool grow = outerHypo < available;
    auto factorOf = [grow](Node* c) { return grow ? c->flexGrow() : c->flexShrink(); };
    items([&](Node::Item& it, Node* c) {
        it.main = it.hypo;
        // An item without a factor cannot flex. Nor can one whose bound already moved it against
        // the flow: cut by its maximum while growing, or raised by its minimum while shrinking.
        it.frozen = factorOf(c) <= 0 || (grow ? it.basis > it.hypo : it.basis < it.hypo);
    });
    // The free space before the first round, kept for factors that sum below one: a lone item with
    // grow 0.25 and 100 free takes 25, not 100.
    float initialFree = available - fixed;
    items([&](Node::Item& it, Node*) { initialFree -= it.frozen ? it.main : it.basis; });
    // A round with open items freezes at least one, so one round per child, plus one to find none
    // open, is enough.
    for (int32_t round = 0; round <= line.end - line.first; ++round) {
        float remaining = available - fixed, factors = 0, scaled = 0;
        int32_t open = 0;
        items([&](Node::Item& it, Node* c) {
            if (it.frozen) {
                remaining -= it.main;
                return;
            }
            remaining -= it.basis;
            factors += factorOf(c);
            // Shrinking is weighted by the basis, so large items give up more. Bases 200 and 100
            // in a space of 240 have 60 too much and become 160 and 80.
            scaled += c->flexShrink() * it.basis;
            ++open;
        });
        if (open == 0) break;
        // Factors that sum below one take only that share of the first free space.
        if (factors < 1 && std::fabs(initialFree * factors) < std::fabs(remaining)) remaining = initialFree * factors;
        float violation = 0;
        items([&](Node::Item& it, Node* c) {
            if (it.frozen) return;
            float target = it.basis;
            if (grow) target += remaining * c->flexGrow() / factors;
            else if (scaled > 0) target += remaining * c->flexShrink() * it.basis / scaled;
            // `step` is above zero when a minimum raised the item, and below zero when a maximum
            // cut it.
            it.main = Bounded(it.z, md, target);
            it.step = it.main - target;
            violation += it.step;
        });
        // The sign of the sum says which clamped items to freeze. Three items with basis 0 and
        // grow 1 share 300, and the first has a maximum of 50: it steps by -50 and is frozen, then
        // the others share 250 and get 125 each.
        items([&](Node::Item& it, Node*) {
            if (!it.frozen && (violation == 0 || (violation > 0 && it.step > 0) || (violation < 0 && it.step < 0)))
                it.frozen = true;
        });
    }
}

// Resolves the node's own box, finds each item's basis and collects lines, flexes each line and
// measures its cross size, then derives the node's size. Measuring stops there; performing goes on
// to place the children. The node's own left and top are left to the caller, which knows its
// container.
void LayoutPass::Run(Node* node, float availW, float availH, Mode wMode, Mode hMode, const float owner[2],
                     Direction parentDir, bool perform)
{
    const Style& s = node->m_style;
    const Direction dir = Resolved(s.direction, parentDir);
    // The caller's number means nothing in undefined mode, so NaN replaces it and the Defined
    // tests below hold.
    float avail[2] = {wMode == kModeUndefined ? kUndefined : availW, hMode == kModeUndefined ? kUndefined : availH};
    Mode mode[2] = {wMode, hMode};
    const int32_t modes = wMode | (hMode << 2);
    if (!perform) {
        // Given both sizes, a node measures as given.
        if (wMode == kModeExactly && hMode == kModeExactly) {
            // The bounds are not applied here: a caller that passes an exact size has already
            // bounded it.
            node->m_measured[0] = availW;
            node->m_measured[1] = availH;
            return;
        }
        if (FromCache(node, avail, mode, owner, dir)) return;
    }

    float pad[4], bord[4];
    for (int e = 0; e < 4; ++e) {
        pad[e] = std::max(0.0f, Or0(EdgeLength(s.padding, e, dir, owner[0])));
        bord[e] = BorderWidth(s, e, dir);
    }
    const float pb[2] = {pad[kLeft] + pad[kRight] + bord[kLeft] + bord[kRight],
                         pad[kTop] + pad[kBottom] + bord[kTop] + bord[kBottom]};
    float minD[2], maxD[2];
    for (int d = 0; d < 2; ++d) {
        minD[d] = Resolve(MinValue(s, d), owner[d]);
        maxD[d] = Resolve(MaxValue(s, d), owner[d]);
        // A size not given but bounded above is at most that bound.
        if (mode[d] != kModeExactly && Defined(maxD[d])) {
            // An exact size is left alone, as it is already decided. Otherwise the maximum becomes
            // a limit, even where none was asked for.
            avail[d] = Defined(avail[d]) ? std::min(avail[d], maxD[d]) : maxD[d];
            mode[d] = kModeAtMost;
        }
    }
    const float ratio = s.aspectRatio;
    if (Defined(ratio) && ratio > 0) {
        // The ratio is width over height and works only when exactly one side is fixed: width 200
        // with ratio 2 gives height 100, within the bounds.
        if (mode[0] == kModeExactly && mode[1] != kModeExactly) {
            avail[1] = Bound(avail[0] / ratio, minD[1], maxD[1], pb[1]);
            mode[1] = kModeExactly;
        } else if (mode[1] == kModeExactly && mode[0] != kModeExactly) {
            avail[0] = Bound(avail[1] * ratio, minD[0], maxD[0], pb[0]);
            mode[0] = kModeExactly;
        }
    }
    const Axis main = MainAxis(s.flexDirection, dir);
    const Axis cross = CrossAxis(main, dir, s.flexWrap == kWrapReverse);
    const int md = main.dim, cd = cross.dim;
    const bool wrapping = s.flexWrap != kNoWrap;
    float inner[2], childOwner[2];
    for (int d = 0; d < 2; ++d) {
        inner[d] = Defined(avail[d]) ? std::max(0.0f, avail[d] - pb[d]) : kUndefined;
        // Children resolve percentages only against an exact size. In a container still sized by
        // its content, a width of 50% is undefined and the child is measured instead.
        childOwner[d] = mode[d] == kModeExactly ? inner[d] : kUndefined;
    }
    // The column gutter lies between items of a row, the row gutter between its lines; for a
    // column container they change places.
    const float mainGap = GapOf(s, md == 0 ? kGutterColumn : kGutterRow);
    const float crossGap = GapOf(s, md == 0 ? kGutterRow : kGutterColumn);

    // Flex basis and hypothetical main size of every item; lines.
    Lines lines;
    Line line{0, 0, 0, 0};
    float lineUsed = 0;
    int32_t lineItems = 0;
    const int32_t n = node->childCount();
    for (int32_t i = 0; i < n; ++i) {
        Node* c = node->m_children[static_cast<size_t>(i)];
        const Style& cs = c->m_style;
        if (cs.display == kDisplayNone || cs.positionType == kAbsolute) continue;
        Node::Item& it = c->m_item;
        // Kept in the child's m_item, because the flexing and placing loops below read it again.
        it.z = SizesOf(c, dir, childOwner);
        const Sizes& z = it.z;
        it.marginMain = MarginAlong(z, main);
        Value basisValue = cs.flexBasis;
        if ((basisValue.unit == kUnitAuto || basisValue.unit == kUnitUndefined) && Defined(cs.flex) && cs.flex > 0)
            basisValue = Value{0, kUnitPoint};
        const float basis = Resolve(basisValue, childOwner[md]);
        if (Defined(basis)) it.basis = std::max(basis, z.pb[md]);
        else if (Defined(z.dim[md])) it.basis = z.dim[md];
        else {
            float size[2];
            Mode m[2];
            // Neither a basis nor a size is given, so the content decides: the item is measured
            // with the container's inner size as a limit, if there is one.
            size[md] = Defined(inner[md]) ? std::max(0.0f, inner[md] - it.marginMain) : kUndefined;
            m[md] = Defined(inner[md]) ? kModeAtMost : kModeUndefined;
            CrossFit(node, c, z, cross, inner, mode, size, m);
            Run(c, size[0], size[1], m[0], m[1], childOwner, dir, false);
            it.basis = std::max(c->m_measured[md], z.pb[md]);
        }
        // The basis itself stays unbounded, since flexing starts from it; the bounded size serves
        // for breaking lines and for choosing between grow and shrink.
        it.hypo = Bounded(z, md, it.basis);
        const float outer = it.hypo + it.marginMain;
        // Having at least one item first means that an item wider than the container gets its own
        // line instead of leaving an empty one. With 100 inside and a gap of 10, two items of 45
        // fit exactly, while 45 and 46 break. The small tolerance absorbs float noise.
        if (wrapping && lineItems > 0 && Defined(inner[md]) && lineUsed + mainGap + outer > inner[md] + 1e-3f) {
            line.end = i;
            lines.Add(line);
            line = Line{i, i, 0, 0};
            lineUsed = 0;
            lineItems = 0;
        }
        lineUsed += (lineItems > 0 ? mainGap : 0.0f) + outer;
        ++lineItems;
    }
    line.end = n;
    lines.Add(line);

    // Flexible lengths and cross sizes, line by line.
    bool overflow = false;
    float contentMain = 0, contentCross = 0;
    for (int32_t li = 0; li < lines.Count(); ++li) {
        Line& ln = lines[li];
        int32_t count = 0;
        float outerHypo = 0;
        for (int32_t i = ln.first; i < ln.end; ++i) {
            const Node* c = node->m_children[static_cast<size_t>(i)];
            if (c->m_style.display == kDisplayNone || c->m_style.positionType == kAbsolute) continue;
            outerHypo += c->m_item.hypo + c->m_item.marginMain;
            ++count;
        }
        const float gaps = count > 1 ? mainGap * static_cast<float>(count - 1) : 0.0f;
        outerHypo += gaps;
        // The line flexes when there is a size to meet: an exact one, a limit it exceeds, or a
        // minimum it does not reach. With minimum 200, padding and border 20 and items of 120 in
        // all, the items may grow to fill 180. Otherwise it stays undefined.
        float available = kUndefined;
        if (mode[md] == kModeExactly) available = inner[md];
        else if (Defined(inner[md]) && outerHypo > inner[md]) available = inner[md];
        else if (Defined(minD[md]) && outerHypo < minD[md] - pb[md]) available = minD[md] - pb[md];
        ResolveFlexible(node, ln, md, available, gaps);
        float u = gaps;
        for (int32_t i = ln.first; i < ln.end; ++i) {
            Node* c = node->m_children[static_cast<size_t>(i)];
            if (c->m_style.display == kDisplayNone || c->m_style.positionType == kAbsolute) continue;
            Node::Item& it = c->m_item;
            u += it.main + it.marginMain;
            const Sizes& z = it.z;
            float size[2];
            Mode m[2];
            // Measured again with the flexed main size, because the cross size can depend on it.
            size[md] = it.main;
            m[md] = kModeExactly;
            CrossFit(node, c, z, cross, inner, mode, size, m);
            Run(c, size[0], size[1], m[0], m[1], childOwner, dir, false);
            it.cross = c->m_measured[cd];
            ln.cross = std::max(ln.cross, it.cross + MarginAlong(z, cross));
            overflow = overflow || c->m_overflow;
        }
        // The items could not shrink enough, through their factors or their minimums.
        if (Defined(available) && u > available + 1e-3f) overflow = true;
        ln.used = u;
        contentMain = std::max(contentMain, u);
        contentCross += ln.cross + (li > 0 ? crossGap : 0.0f);
    }
    // Turns main and cross back into width and height.
    const float content[2] = {md == 0 ? contentMain : contentCross, md == 0 ? contentCross : contentMain};
    for (int d = 0; d < 2; ++d) {
        if (mode[d] == kModeExactly) {
            node->m_measured[d] = avail[d];
            continue;
        }
        float v = Bound(content[d] + pb[d], minD[d], maxD[d], pb[d]);
        // The limit holds against the content, but the node never becomes smaller than its own
        // padding and border.
        if (mode[d] == kModeAtMost) v = std::max(std::min(v, avail[d]), pb[d]);
        node->m_measured[d] = v;
    }
    node->m_overflow = overflow;
    if (!perform) {
        ToCache(node, avail[0], avail[1], modes, owner, dir);
        return;
    }
    // Placing needs the final size: a size found from the content is laid out again as given.
    if (mode[0] != kModeExactly || mode[1] != kModeExactly) {
        // This time both modes are exact, so the nested call does not come back here. Percentages
        // of the children now have a size to refer to, so the items are worked out afresh.
        Run(node, node->m_measured[0], node->m_measured[1], kModeExactly, kModeExactly, owner, parentDir, true);
        return;
    }

    Layout& layout = node->m_layout;
    layout.width = node->m_measured[0];
    layout.height = node->m_measured[1];
    layout.direction = dir;
    layout.hadOverflow = overflow;
    std::copy(pad, pad + 4, layout.padding);
    std::copy(bord, bord + 4, layout.border);
    const float* size = node->m_measured;

    // Lines along the cross axis (align-content), then items along each line
    // (justify-content) and across it (align-self).
    if (!wrapping) lines[0].cross = inner[cd];
    // May be negative when the lines overflow; it matters only to a wrapping container.
    float crossFree = inner[cd] - contentCross, crossLead = 0, crossBetween = 0;
    const int32_t lineCount = lines.Count();
    if (wrapping) {
        if (s.alignContent == kAlignStretch) {
            // Each line gets an equal share: 40 free over two lines adds 20 to each.
            if (crossFree > 0)
                for (int32_t li = 0; li < lineCount; ++li) lines[li].cross += crossFree / static_cast<float>(lineCount);
        } else Distribute(JustifyOfAlignContent(s.alignContent), crossFree, lineCount, &crossLead, &crossBetween);
    }
    float crossPos = pad[cross.lead] + bord[cross.lead] + crossLead;
    for (int32_t li = 0; li < lineCount; ++li) {
        const Line& ln = lines[li];
        int32_t count = 0;
        for (int32_t i = ln.first; i < ln.end; ++i) {
            const Style& cs = node->m_children[static_cast<size_t>(i)]->m_style;
            if (cs.display != kDisplayNone && cs.positionType != kAbsolute) ++count;
        }
        float lead, between;
        // Counts only the in-flow items, as hidden and absolute children take no gap. What is left
        // after flexing goes before and between them.
        Distribute(s.justifyContent, inner[md] - ln.used, count, &lead, &between);
        float mainPos = pad[main.lead] + bord[main.lead] + lead;
        for (int32_t i = ln.first; i < ln.end; ++i) {
            Node* c = node->m_children[static_cast<size_t>(i)];
            if (c->m_style.display == kDisplayNone || c->m_style.positionType == kAbsolute) continue;
            const Node::Item& it = c->m_item;
            const Sizes& z = it.z;
            const Align align = AlignOf(s, c->m_style);
            const float crossMargins = it.z.margin[cross.lead] + it.z.margin[cross.trail];
            float crossSize = it.cross;
            // Stretching fills the line less the margins, within the item's bounds. An item with a
            // cross size of its own keeps it.
            if (align == kAlignStretch && !Defined(z.dim[cd])) crossSize = Bounded(z, cd, ln.cross - crossMargins);
            float offset = it.z.margin[cross.lead];
            if (align == kAlignCenter) offset += (ln.cross - crossSize - crossMargins) / 2;
            else if (align == kAlignFlexEnd) offset = ln.cross - crossSize - it.z.margin[cross.trail];
            mainPos += it.z.margin[main.lead];
            float box[2];
            box[md] = it.main;
            box[cd] = crossSize;
            const float itemMain = it.main, trailMargin = it.z.margin[main.trail];
            float margins[4];
            std::copy(it.z.margin, it.z.margin + 4, margins);
            Run(c, box[0], box[1], kModeExactly, kModeExactly, childOwner, dir, true);
            float pos[2];
            // Positions run in flow direction up to here and become left and top only now,
            // measured against the whole box with padding and border.
            pos[md] = Physical(main, mainPos, itemMain, size[md]);
            pos[cd] = Physical(cross, crossPos + offset, crossSize, size[cd]);
            // Plain assignment has to come before Relative, which adds to these values. mainPos
            // does not follow that shift, so the siblings stay where they are.
            c->m_layout.left = pos[0];
            c->m_layout.top = pos[1];
            std::copy(margins, margins + 4, c->m_layout.margin);
            Relative(c, dir, childOwner);
            layout.hadOverflow = layout.hadOverflow || c->m_layout.hadOverflow;
            mainPos += itemMain + trailMargin + mainGap + between;
        }
        crossPos += ln.cross + crossGap + crossBetween;
    }
    // Absolute children need the width and height stored above, so they come after the items. They
    // take no part in the lines or in the content size.
    for (Node* c : node->m_children) {
        if (c->m_style.display == kDisplayNone) Zero(c);
        else if (c->m_style.positionType == kAbsolute) LayoutAbsolute(node, c, dir, pad, bord, main, cross);
    }
}

void LayoutPass::LayoutAbsolute(Node* node, Node* c, Direction dir, const float pad[4], const float bord[4],
                                const Axis& main, const Axis& cross)
{
    const Style& s = node->m_style;
    const Style& cs = c->m_style;
    const float size[2] = {node->m_layout.width, node->m_layout.height};
    // The containing block is the padding box.
    const float block[2] = {std::max(0.0f, size[0] - bord[kLeft] - bord[kRight]),
                            std::max(0.0f, size[1] - bord[kTop] - bord[kBottom])};
    const Direction childDir = Resolved(cs.direction, dir);
    // Percentages of an absolute child refer to the padding box, not to the content box that
    // in-flow items use.
    const Sizes z = SizesOf(c, dir, block);
    float lead[2], trail[2], want[2];
    Mode m[2];
    for (int d = 0; d < 2; ++d) {
        lead[d] = EdgeLength(cs.position, d == 0 ? kLeft : kTop, childDir, block[d]);
        trail[d] = EdgeLength(cs.position, d == 0 ? kRight : kBottom, childDir, block[d]);
        const float margins = d == 0 ? z.margin[kLeft] + z.margin[kRight] : z.margin[kTop] + z.margin[kBottom];
        if (Defined(z.dim[d])) {
            want[d] = z.dim[d];
            m[d] = kModeExactly;
        } else if (Defined(lead[d]) && Defined(trail[d])) {
            // Two opposite offsets fix the size: in a block of 200 with left 10 and right 30, a
            // child without margins is 160 wide.
            want[d] = Bounded(z, d, block[d] - lead[d] - trail[d] - margins);
            m[d] = kModeExactly;
        } else {
            want[d] = std::max(0.0f, block[d] - margins - Or0(lead[d]) - Or0(trail[d]));
            m[d] = kModeAtMost;
        }
    }
    // Measured first, since a side may have only a limit; the second call then performs with the
    // sizes found.
    Run(c, want[0], want[1], m[0], m[1], block, dir, false);
    const float w = c->m_measured[0], h = c->m_measured[1];
    Run(c, w, h, kModeExactly, kModeExactly, block, dir, true);
    const float measured[2] = {w, h};
    float pos[2];
    for (int d = 0; d < 2; ++d) {
        const int a = d == 0 ? kLeft : kTop, b = d == 0 ? kRight : kBottom;
        // The leading offset wins over the trailing one. Offsets count from the inside of the
        // border, so the border is added on that side.
        if (Defined(lead[d])) pos[d] = bord[a] + lead[d] + z.margin[a];
        else if (Defined(trail[d])) pos[d] = size[d] - bord[b] - trail[d] - z.margin[b] - measured[d];
        else {
            // The static position: where it would sit as the only item.
            const Axis& ax = d == main.dim ? main : cross;
            // Without offsets the child is placed in the content box, so padding counts here too.
            const float contentSize = size[d] - pad[a] - pad[b] - bord[a] - bord[b];
            const float outer = measured[d] + z.margin[a] + z.margin[b];
            int32_t form = kJustifyFlexStart;
            if (d == main.dim) form = s.justifyContent;
            else {
                const Align align = AlignOf(s, cs);
                form = align == kAlignCenter ? kJustifyCenter : align == kAlignFlexEnd ? kJustifyFlexEnd : kJustifyFlexStart;
            }
            float offset = 0, between = 0;
            // Only centre and end move a single item; the spaced forms and stretch leave it at the
            // start.
            if (form == kJustifyCenter || form == kJustifyFlexEnd) Distribute(form, contentSize - outer, 1, &offset, &between);
            pos[d] = Physical(ax, pad[ax.lead] + bord[ax.lead] + offset + z.margin[ax.lead], measured[d], size[d]);
        }
    }
    c->m_layout.left = pos[0];
    c->m_layout.top = pos[1];
    std::copy(z.margin, z.margin + 4, c->m_layout.margin);
}

// Lays out the whole tree under `root`, with width and height as the space around it; either may
// be NaN for no limit. Null is ignored, and a hidden root has its subtree zeroed.
void CalculateLayout(Node* root, float width, float height, Direction direction)
{
    if (!root) return;
    LayoutPass::ClearCaches(root);
    if (root->style().display == kDisplayNone) {
        LayoutPass::Zero(root);
        return;
    }
    const float owner[2] = {width, height};
    const Sizes z = SizesOf(root, direction, owner);
    float size[2];
    Mode m[2];
    for (int d = 0; d < 2; ++d) {
        const float margins = d == 0 ? z.margin[kLeft] + z.margin[kRight] : z.margin[kTop] + z.margin[kBottom];
        // A size of its own comes first: a root 50% wide in 400 gets 200. Without one the root
        // fills the given space less its margins, and with no space given either its content
        // decides.
        if (Defined(z.dim[d])) {
            size[d] = z.dim[d];
            m[d] = kModeExactly;
        } else if (Defined(owner[d])) {
            size[d] = Bounded(z, d, std::max(0.0f, owner[d] - margins));
            m[d] = kModeExactly;
        } else {
            size[d] = kUndefined;
            m[d] = kModeUndefined;
        }
    }
    LayoutPass::Run(root, size[0], size[1], m[0], m[1], owner, direction, true);
    Layout& l = LayoutPass::LayoutOf(root);
    // Run leaves the position to its caller, and the root has no container, so its margins place
    // it before the offsets are added.
    l.left = z.margin[kLeft];
    l.top = z.margin[kTop];
    std::copy(z.margin, z.margin + 4, l.margin);
    LayoutPass::Relative(root, direction, owner);
    // Has to stay last: placing adds up exact fractions, and rounding earlier would feed whole
    // numbers back into those sums.
    LayoutPass::Round(root, 0, 0);
}

} // namespace flex

// The spatial index of instances; see collision_tree.h.
#include "world/collision_tree.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "core/memory.h"
#include "core/rollback_service.h"
#include "world/collision_shape.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"

// Indexes instances by bounding box in up to three R-trees, one per collision kind, beside two
// intrusive lists of instances that wait for work. A move only links the instance onto the moved
// list and the candidate list; Collision_FlushMoved later drains the moved list and has the live
// instances recompute their boxes. UpdateCollisionTree then swaps an entry by removing it under
// the old box and inserting it under the new one, with INSTANCE_FLAG_IN_COLLISION_TREE recording
// whether an entry exists. Searches set the tree's busy flag, and updates of that tree are refused
// until it is cleared. The lists, trees and counters are plain statics without locking.
uint32_t g_CollisionTreeExclusionMask =
    INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_IN_COLLISION_TREE | INSTANCE_FLAG_ROLLBACK_DESTROY;

namespace {

constexpr uint32_t kTreeInstanceKind2 = 0x4000000;
constexpr uint32_t kTreeInstanceKind1 = 0x2000000;

// Indexed by CollisionKind. A slot stays null until Collision_GetTree or TreeReplaceAll fills it.
RTree* s_trees[3] = {nullptr, nullptr, nullptr};
// Sentinel of a circular list: it points at itself when the list is empty, so linking and
// unlinking need no null tests for neighbours.
ListLink s_candidateHead{&s_candidateHead, &s_candidateHead, nullptr, nullptr};
int32_t s_candidateCount = 0;

float TreeArea(const RTree::Rect& r)
{
    return (r.max[0] - r.min[0]) * (r.max[1] - r.min[1]);
}

// No NaN reaches a tree rectangle: plain comparisons give fmin/fmax's results.
inline float TreeMin(float a, float b) { return b < a ? b : a; }
inline float TreeMax(float a, float b) { return b > a ? b : a; }

RTree::Rect TreeUnion(const RTree::Rect& a, const RTree::Rect& b)
{
    return RTree::Rect{{TreeMin(a.min[0], b.min[0]), TreeMin(a.min[1], b.min[1])},
                       {TreeMax(a.max[0], b.max[0]), TreeMax(a.max[1], b.max[1])}};
}

// The area of the union of a and b, as TreeArea(TreeUnion(a, b)) computes it.
inline float TreeUnionArea(const RTree::Rect& a, const RTree::Rect& b)
{
    return (TreeMax(a.max[0], b.max[0]) - TreeMin(a.min[0], b.min[0])) *
           (TreeMax(a.max[1], b.max[1]) - TreeMin(a.min[1], b.min[1]));
}

// The instance's box with its corners sorted (boxes are finite or the empty
// box, never a NaN).
RTree::Rect TreeRectOf(float l, float t, float r, float b)
{
    // An instance box may come with swapped corners: l = 10, r = 4 is stored as min 4, max 10.
    // Left unsorted, it would fail overlap tests it ought to pass and could get a negative area in
    // PickBranch and SplitNode.
    return RTree::Rect{{TreeMin(l, r), TreeMin(t, b)}, {TreeMax(l, r), TreeMax(t, b)}};
}

// Every cache line of a node (it spans up to four).
inline void TreePrefetchNode(const RTree::Node* node)
{
    const char* at = reinterpret_cast<const char*>(node);
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
    __builtin_prefetch(at + 128);
    // With 8-byte pointers a node is 152 bytes. One that starts 48 bytes into a cache line ends at
    // byte 199, in a fourth line that the prefetch at 128 doesn't reach.
    __builtin_prefetch(at + sizeof(RTree::Node) - 1);
}

// Tests of one branch rectangle against a query rectangle q.
#if defined(__SSE2__)
// With SSE one compare tests a branch, on r' = {min x, min y, -max x, -max y}:
// apart when r' > {q max x, q max y, -q min x, -q min y} in any lane;
// containing when r' <= {q min x, q min y, -q max x, -q max y} in every
// lane. A NaN compares false in both forms, as in the scalar ones.
struct TreeOverlapTest {
    // _mm_set_ps takes the highest lane first, so the sign bits sit in the two max lanes and the
    // xor negates only those. flip must stay declared before bound: members initialise in
    // declaration order and bound's initialiser reads flip.
    __m128 flip = _mm_set_ps(-0.0f, -0.0f, 0.0f, 0.0f), bound;
    // The lanes become max x, max y, -min x, -min y of the query. For r spanning x 0..5 and q
    // spanning 5..9 the x lanes ask 0 > 9 and -5 > -5; both fail, so touching edges count as
    // overlap.
    explicit TreeOverlapTest(const RTree::Rect& q)
        : bound(_mm_xor_ps(_mm_set_ps(q.min[1], q.min[0], q.max[1], q.max[0]), flip)) {}
    bool operator()(const RTree::Rect& r) const
    {
        // The load takes the Rect as four consecutive floats, min x, min y, max x, max y, so the
        // order of its fields matters here. It is unaligned because a Branch gives no 16-byte
        // guarantee.
        const __m128 v = _mm_xor_ps(_mm_loadu_ps(reinterpret_cast<const float*>(&r)), flip);
        return _mm_movemask_ps(_mm_cmpgt_ps(v, bound)) == 0;
    }
};
// Here the query is loaded in the same lane order as the branch, so each lane compares min with
// min and negated max with negated max. Equal edges count as contained, which RemoveRect needs
// because a branch often shares an edge with its entry.
struct TreeContainTest {
    __m128 flip = _mm_set_ps(-0.0f, -0.0f, 0.0f, 0.0f), bound;
    explicit TreeContainTest(const RTree::Rect& q)
        : bound(_mm_xor_ps(_mm_loadu_ps(reinterpret_cast<const float*>(&q)), flip)) {}
    bool operator()(const RTree::Rect& r) const
    {
        const __m128 v = _mm_xor_ps(_mm_loadu_ps(reinterpret_cast<const float*>(&r)), flip);
        return _mm_movemask_ps(_mm_cmple_ps(v, bound)) == 0xF;
    }
};
#else
struct TreeOverlapTest {
    // Held by reference, so the query rectangle must outlive the test object; TreeBranchMask keeps
    // both within one call.
    const RTree::Rect& q;
    explicit TreeOverlapTest(const RTree::Rect& query) : q(query) {}
    bool operator()(const RTree::Rect& r) const
    {
        // The single | evaluates all four compares without branching, unlike the || in
        // RTree_Overlap, with the same result.
        return !((q.min[0] > r.max[0]) | (r.min[0] > q.max[0]) | (q.min[1] > r.max[1]) | (r.min[1] > q.max[1]));
    }
};
struct TreeContainTest {
    const RTree::Rect& q;
    explicit TreeContainTest(const RTree::Rect& query) : q(query) {}
    bool operator()(const RTree::Rect& r) const
    {
        return (r.min[0] <= q.min[0]) & (r.min[1] <= q.min[1]) & (r.max[0] >= q.max[0]) & (r.max[1] >= q.max[1]);
    }
};
#endif

// Bit i set when branch i of the node passes the test. Every branch is
// tested without early exits (the bits past count are dropped): a node costs
// a few compares instead of a chain of mispredicted branches.
template <typename Test>
inline unsigned TreeBranchMask(const RTree::Node* node, const RTree::Rect& q)
{
    const Test test(q);
    unsigned mask = 0;
#pragma GCC unroll 6
    for (int i = 0; i < RTree::kMaxBranches; ++i) mask |= unsigned(test(node->branch[i].rect)) << i;
    // Slots past count may still hold branches left by a removal. With count 4 the mask is 0b1111,
    // and with count 0 it is 0, so an empty root yields no hits.
    return mask & ((1u << node->count) - 1);
}

// Branches overlapping q (edges included) / containing q.
inline unsigned TreeOverlapMask(const RTree::Node* node, const RTree::Rect& q)
{
    return TreeBranchMask<TreeOverlapTest>(node, q);
}
inline unsigned TreeContainMask(const RTree::Node* node, const RTree::Rect& q)
{
    return TreeBranchMask<TreeContainTest>(node, q);
}

} // namespace

void Collision_UnlinkCandidate(CInstance* inst)
{
    ListLink& l = inst->candidate_link;
    // A non-null head is what marks the link as being on the list. Returning here makes a second
    // unlink harmless and keeps s_candidateCount from dropping twice.
    if (!l.head) return;
    l.previous->next = l.next;
    l.next->previous = l.previous;
    l.next = l.previous = &l;
    l.head = nullptr;
    --s_candidateCount;
}

namespace {

// Whether anything may ask the trees about the instance.
bool TreeEligible(const CInstance* inst)
{
    const ObjectInfo* o = inst->object;
    return o && (g_InstanceTrackAll || (o->flags & (OBJECTINFO_HAS_COLLISIONS | OBJECTINFO_TRACKED)) ||
                 (inst->instanceFlags & INSTANCE_FLAG_SOLID));
}

// Removes the entry under the rectangle, else anywhere in the tree.
void TreeRemoveEntry(RTree* tree, const RTree::Rect& rect, CInstance* inst)
{
    // RemoveRect returns true when it did not find the entry. The second try uses the cover of the
    // whole tree, which overlaps every branch, so it can reach any leaf at the cost of a full
    // walk.
    if (tree->RemoveRect(rect, inst)) tree->RemoveRect(tree->RootCover(), inst);
}

} // namespace

// ---- the tree -----------------------------------------------------------------------------------

bool RTree_Overlap(const RTree::Rect& a, const RTree::Rect& b)
{
    return !(a.min[0] > b.max[0] || b.min[0] > a.max[0] || a.min[1] > b.max[1] || b.min[1] > a.max[1]);
}

RTree::Rect RTree_NodeCover(const RTree::Node* node)
{
    // An empty node has no branch to start the union from. Only the root can be asked for its
    // cover in this state, since emptier children than kMinBranches are taken out of the tree.
    if (node->count == 0) return RTree::Rect{{0, 0}, {0, 0}};
#if defined(__SSE2__)
    // The minimum of {min x, min y, -max x, -max y} over the branches.
    const __m128 flip = _mm_set_ps(-0.0f, -0.0f, 0.0f, 0.0f);
    __m128 cover = _mm_xor_ps(_mm_loadu_ps(reinterpret_cast<const float*>(&node->branch[0].rect)), flip);
    // One minimum serves all four sides because the max lanes are negated: right edges 3 and 7
    // become -3 and -7, the minimum is -7, and the final flip gives 7.
    for (int32_t i = 1; i < node->count; ++i)
        cover = _mm_min_ps(cover, _mm_xor_ps(_mm_loadu_ps(reinterpret_cast<const float*>(&node->branch[i].rect)), flip));
    RTree::Rect r;
    _mm_storeu_ps(reinterpret_cast<float*>(&r), _mm_xor_ps(cover, flip));
    return r;
#else
    RTree::Rect r = node->branch[0].rect;
    for (int32_t i = 1; i < node->count; ++i) r = TreeUnion(r, node->branch[i].rect);
    return r;
#endif
}

namespace {

RTree::Branch TreeInnerBranch(const RTree::Rect& rect, RTree::Node* child)
{
    RTree::Branch b;
    b.rect = rect;
    b.child = child;
    return b;
}

} // namespace

// The tree starts as one empty leaf. AllocNode hands out level -1, so the level has to be set
// before anything tells leaves from inner nodes by it.
RTree::RTree()
{
    root = AllocNode();
    root->level = 0;
}

// Nodes live inside the blocks and are freed with them, whatever the shape of the tree. The
// instances are not owned and their flags stay as they are.
RTree::~RTree()
{
    for (int32_t i = 0; i < blockCount; ++i) MEM_FREE(blocks[i]);
    MEM_FREE(blocks);
    MEM_FREE(frontier[0]);
    MEM_FREE(frontier[1]);
}

// Takes a recycled node if there is one, else the next slot of the last block. usedInBlock starts
// at kNodesPerBlock, so the first call makes the first block. Growing the blocks array moves only
// pointers to blocks, so Node pointers held elsewhere stay valid.
RTree::Node* RTree::AllocNode()
{
    Node* n;
    if (freeList) {
        n = freeList;
        freeList = *reinterpret_cast<Node**>(n);
    } else {
        if (usedInBlock == kNodesPerBlock) {
            blocks = static_cast<Node**>(MEM_REALLOC(blocks, sizeof(Node*) * (blockCount + 1)));
            blocks[blockCount++] = static_cast<Node*>(MEM_ALLOC(sizeof(Node) * kNodesPerBlock));
            std::memset(blocks[blockCount - 1], 0, sizeof(Node) * kNodesPerBlock);
            usedInBlock = 0;
        }
        n = &blocks[blockCount - 1][usedInBlock++];
    }
    // A recycled node still carries the free-list link over its first fields and old branches
    // behind it, so it is cleared in full.
    std::memset(static_cast<void*>(n), 0, sizeof(Node));
    n->level = -1;
    return n;
}

// The free-list link is written over the start of the node, where count and level lie. Callers
// must have read everything they need from the node first.
void RTree::FreeNode(Node* node)
{
    *reinterpret_cast<Node**>(node) = freeList;
    freeList = node;
}

void RTree::Insert(const float min[2], const float max[2], CInstance* instance)
{
    Branch b;
    b.rect = Rect{{min[0], min[1]}, {max[0], max[1]}};
    b.data = instance;
    InsertRect(b, 0);
}

// Level names the height at which the branch is hung: 0 for an instance, higher for a subtree that
// RemoveRect puts back. Returns true when the root itself split. Growing a new root above both
// halves is the only way the tree gets taller, which keeps all leaves at the same depth.
bool RTree::InsertRect(const Branch& branch, int32_t level)
{
    Node* newNode = nullptr;
    if (!InsertRectRec(branch, root, &newNode, level)) return false;
    Node* newRoot = AllocNode();
    newRoot->level = root->level + 1;
    // A null newNode is fine here because the new root is empty and two branches cannot make it
    // split.
    AddBranch(TreeInnerBranch(RTree_NodeCover(root), root), newRoot, nullptr);
    AddBranch(TreeInnerBranch(RTree_NodeCover(newNode), newNode), newRoot, nullptr);
    root = newRoot;
    return true;
}

// Walks down to the given level, adds the branch there and repairs rectangles on the way back.
// True means this node was split and newNode holds the second half, which the caller must place
// one level up.
bool RTree::InsertRectRec(const Branch& branch, Node* node, Node** newNode, int32_t level)
{
    if (node->level > level) {
        const int32_t i = PickBranch(branch.rect, node);
        Node* other = nullptr;
        if (!InsertRectRec(branch, node->branch[i].child, &other, level)) {
            // Without a split the child only gained the new rectangle, so widening is enough.
            node->branch[i].rect = TreeUnion(branch.rect, node->branch[i].rect);
            return false;
        }
        // After a split the child has lost some of its branches and may cover less, so its
        // rectangle is built again instead of widened.
        node->branch[i].rect = RTree_NodeCover(node->branch[i].child);
        return AddBranch(TreeInnerBranch(RTree_NodeCover(other), other), node, newNode);
    }
    return AddBranch(branch, node, newNode);
}

bool RTree::AddBranch(const Branch& branch, Node* node, Node** newNode)
{
    if (node->count < kMaxBranches) {
        node->branch[node->count++] = branch;
        return false;
    }
    SplitNode(node, branch, newNode);
    return true;
}

// Picks the branch whose area grows least, and on a tie the smaller one. For a rectangle inside
// both a 2 x 2 and a 4 x 4 branch the growth is 0 twice, and area 4 wins over 16.
int32_t RTree::PickBranch(const Rect& rect, const Node* node) const
{
    int32_t best = 0;
    float bestIncrease = 0, bestArea = 0;
    for (int32_t i = 0; i < node->count; ++i) {
        const float area = TreeArea(node->branch[i].rect);
        const float increase = TreeUnionArea(rect, node->branch[i].rect) - area;
        if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
            best = i;
            bestIncrease = increase;
            bestArea = area;
        }
    }
    return best;
}

// Divides the six branches and the extra one into two groups of at least two. The existing node
// keeps group 0, so the parent's child pointer stays right and only its rectangle needs a refresh.
void RTree::SplitNode(Node* node, const Branch& extra, Node** newNode)
{
    constexpr int n = kMaxBranches + 1, m = kMinBranches;
    Branch buf[n];
    for (int i = 0; i < kMaxBranches; ++i) buf[i] = node->branch[i];
    buf[kMaxBranches] = extra;

    // The quadratic split.
    int group[n];
    bool taken[n] = {};
    int count[2] = {0, 0};
    Rect cover[2] = {};
    float area[2] = {0, 0};
    auto put = [&](int i, int g) {
        taken[i] = true;
        group[i] = g;
        cover[g] = count[g] == 0 ? buf[i].rect : TreeUnion(cover[g], buf[i].rect);
        ++count[g];
        area[g] = TreeArea(cover[g]);
    };
    float areas[n];
    for (int i = 0; i < n; ++i) areas[i] = TreeArea(buf[i].rect);
    int seed0 = 0, seed1 = 1;
    // The waste can be negative when rectangles overlap, so the search starts from a real pair
    // instead of 0. Unit squares at x 0..1 and 9..10 in the same row waste 10 - 1 - 1 = 8, and the
    // pair with the most waste seeds the two groups.
    float worst = TreeUnionArea(buf[0].rect, buf[1].rect) - areas[0] - areas[1];
    for (int i = 0; i < n - 1; ++i)
        for (int j = i + 1; j < n; ++j) {
            const float waste = TreeUnionArea(buf[i].rect, buf[j].rect) - areas[i] - areas[j];
            if (waste > worst) worst = waste, seed0 = i, seed1 = j;
        }
    put(seed0, 0);
    put(seed1, 1);
    // Stops early once a group holds 5 of the 7: the remaining entries must then go to the other
    // group to bring it to kMinBranches.
    while (count[0] + count[1] < n && count[0] < n - m && count[1] < n - m) {
        int chosen = -1, chosenGroup = 0;
        float biggest = -1;
        for (int i = 0; i < n; ++i) {
            if (taken[i]) continue;
            const float g0 = TreeUnionArea(buf[i].rect, cover[0]) - area[0];
            const float g1 = TreeUnionArea(buf[i].rect, cover[1]) - area[1];
            // Places the entry with the strongest preference first. If joining group 0 adds 2 and
            // joining group 1 adds 9, the difference is 7 in favour of group 0. Equal differences
            // go to the entry whose preferred group is smaller.
            float diff = g1 - g0;
            int g = 0;
            if (diff < 0) g = 1, diff = -diff;
            if (chosen < 0 || diff > biggest || (diff == biggest && count[g] < count[chosenGroup]))
                chosen = i, biggest = diff, chosenGroup = g;
        }
        put(chosen, chosenGroup);
    }
    if (count[0] + count[1] < n) {
        const int rest = count[0] >= n - m ? 1 : 0;
        for (int i = 0; i < n; ++i)
            if (!taken[i]) put(i, rest);
    }

    // Both halves stay on the same level, and the branches are written back from buf because
    // node's own array is being overwritten.
    Node* other = AllocNode();
    other->level = node->level;
    node->count = 0;
    for (int i = 0; i < n; ++i) {
        Node* to = group[i] == 0 ? node : other;
        to->branch[to->count++] = buf[i];
    }
    *newNode = other;
}

bool RTree::RemoveRect(const Rect& rect, CInstance* instance)
{
    // One node at most per level goes on the reinsert list.
    Node* reinsert[64];
    // A walk that finds nothing adds nothing to the list, so the second walk can go on with the
    // same list and count.
    int32_t reinsertCount = 0;
    // An instance has one entry, and every branch above it contains its
    // rectangle: under the entry's own rectangle the walk that follows only
    // containing branches finds it on the same path as the walk over
    // overlapping ones, with far fewer nodes. The overlap walk answers when
    // the rectangle is not the entry's.
    if (!RemoveRectRec(rect, instance, root, reinsert, &reinsertCount, true) &&
        !RemoveRectRec(rect, instance, root, reinsert, &reinsertCount, false))
        return true;
    for (int32_t k = 0; k < reinsertCount; ++k) {
        Node* n = reinsert[k];
        // Each branch returns at the level of the node it came from, so a whole subtree is hung
        // back at its old height and its leaves stay at level 0.
        for (int32_t i = 0; i < n->count; ++i) InsertRect(n->branch[i], n->level);
        FreeNode(n);
    }
    // Done after the reinsertion, which may have given the root more branches. The old root is
    // saved first because FreeNode overwrites it.
    if (root->count == 1 && root->level > 0) {
        Node* old = root;
        root = root->branch[0].child;
        FreeNode(old);
    }
    return false;
}

// Returns true once the entry is out; each caller up the path then repairs its own branch. The
// root is never a child here, so it alone may fall below kMinBranches.
bool RTree::RemoveRectRec(const Rect& rect, CInstance* instance, Node* node, Node** reinsert, int32_t* reinsertCount,
                          bool containing)
{
    if (node->level == 0) {
        for (int32_t i = 0; i < node->count; ++i)
            if (node->branch[i].data == instance) {
                // The last branch fills the gap, so the order inside a node, and with it the order
                // of search hits, can change after a removal.
                node->branch[i] = node->branch[--node->count];
                return true;
            }
        return false;
    }
    const unsigned branches = containing ? TreeContainMask(node, rect) : TreeOverlapMask(node, rect);
    // Sibling rectangles may overlap, so a branch that passes the test need not hold the entry and
    // the walk goes on to the next one.
    for (unsigned mask = branches; mask; mask &= mask - 1) {
        const int32_t i = __builtin_ctz(mask);
        Node* child = node->branch[i].child;
        if (!RemoveRectRec(rect, instance, child, reinsert, reinsertCount, containing)) continue;
        if (child->count >= kMinBranches) {
            node->branch[i].rect = RTree_NodeCover(child);
        } else {
            // The child is cut loose with its remaining entry and waits for RemoveRect to reinsert
            // it. Moving the last branch makes the mask stale, which does no harm because the
            // function returns right after.
            reinsert[(*reinsertCount)++] = child;
            node->branch[i] = node->branch[--node->count];
        }
        return true;
    }
    return false;
}

int32_t RTree::Search(const float min[2], const float max[2], Visitor visitor, void* context)
{
    const Rect rect{{min[0], min[1]}, {max[0], max[1]}};
    // The old value is restored at the end, so a search started from inside a visitor does not
    // clear the flag of the outer one. The stack holds raw node pointers, so the tree must not
    // change meanwhile.
    const bool wasBusy = busy;
    busy = true;
    // Depth first in branch order: children go on the stack last branch
    // first. A level pushes at most kMaxBranches, and with at least two
    // branches per node a tree of 2^31 entries has 32 levels.
    const Node* stack[(kMaxBranches - 1) * 40 + 1];
    int32_t top = 0, hits = 0;
    stack[top++] = root;
    while (top > 0) {
        const Node* node = stack[--top];
        unsigned mask = TreeOverlapMask(node, rect);
        if (node->level > 0) {
            for (int32_t i = node->count - 1; i >= 0; --i)
                if (mask >> i & 1) {
                    __builtin_prefetch(node->branch[i].child);
                    stack[top++] = node->branch[i].child;
                }
            continue;
        }
        for (; mask; mask &= mask - 1) {
            // Counted before the visitor runs, so the hit that stops the search is included. A
            // null visitor just counts.
            ++hits;
            if (visitor && !visitor(node->branch[__builtin_ctz(mask)].data, context)) {
                // Emptying the stack ends the outer loop too, while still passing through the line
                // that restores busy.
                top = 0;
                break;
            }
        }
    }
    busy = wasBusy;
    return hits;
}

void RTree::FrontierReserve(int32_t side, int32_t count)
{
    if (count <= frontierCapacity[side]) return;
    // Doubles from at least 64: a request for 200 entries goes 64, 128, 256. The realloc may move
    // the array, so entries must be reached through frontier[side] again afterwards.
    int32_t grown = frontierCapacity[side] > 64 ? frontierCapacity[side] : 64;
    while (grown < count) grown *= 2;
    frontier[side] = static_cast<FrontierEntry*>(MEM_REALLOC(frontier[side], sizeof(FrontierEntry) * grown));
    frontierCapacity[side] = grown;
}

namespace {

void TreeHitPush(RTree::HitList* out, int32_t query, CInstance* found)
{
    if (out->count == out->capacity) {
        const int32_t grown = out->capacity > 32 ? 2 * out->capacity : 64;
        out->items = static_cast<RTree::Hit*>(MEM_REALLOC(out->items, sizeof(RTree::Hit) * grown));
        out->capacity = grown;
    }
    out->items[out->count++] = RTree::Hit{query, found};
}

} // namespace

void RTree_FreeHits(RTree::HitList* list)
{
    MEM_FREE(list->items);
    *list = RTree::HitList{};
}

void RTree::SearchMany(const Rect* rects, int32_t count, HitList* out)
{
    if (count <= 0) return;
    const bool wasBusy = busy;
    busy = true;
    // Every leaf lies at level 0, so one level's nodes form a frontier. Built
    // from the previous one in order, branch by branch, it keeps each query's
    // nodes together and in depth-first order: the leaves, and so the hits,
    // come out in Search's order.
    FrontierReserve(0, count);
    int32_t side = 0, size = 0;
    // Every query starts at the root. A query that overlaps nothing on some level adds no entry to
    // the next one and so drops out.
    for (int32_t q = 0; q < count; ++q) frontier[0][size++] = FrontierEntry{root, q};
    for (int32_t level = root->level; level > 0; --level) {
        const int32_t next = side ^ 1;
        int32_t nextSize = 0;
        for (int32_t k = 0; k < size; ++k) {
            const FrontierEntry e = frontier[side][k];
            const unsigned mask = TreeOverlapMask(e.node, rects[e.query]);
            if (!mask) continue;
            // Room for the largest possible number of children is made before the inner loop,
            // which then needs no check per push. Only the array being written can move; the one
            // being read stays put.
            if (nextSize + kMaxBranches > frontierCapacity[next]) FrontierReserve(next, nextSize + kMaxBranches);
            for (unsigned m = mask; m; m &= m - 1) {
                const Node* child = e.node->branch[__builtin_ctz(m)].child;
                // The child is read only on the next pass, so its load can run while the rest of
                // this level is handled.
                TreePrefetchNode(child);
                frontier[next][nextSize++] = FrontierEntry{child, e.query};
            }
        }
        side = next;
        size = nextSize;
    }
    // What is left on the frontier are leaves, or just the root when the tree has a single level.
    for (int32_t k = 0; k < size; ++k) {
        const FrontierEntry e = frontier[side][k];
        for (unsigned m = TreeOverlapMask(e.node, rects[e.query]); m; m &= m - 1)
            TreeHitPush(out, e.query, e.node->branch[__builtin_ctz(m)].data);
    }
    busy = wasBusy;
}

RTree::Rect RTree::RootCover() const
{
    return RTree_NodeCover(root);
}

// ---- the trees and the two lists ----------------------------------------------------------------

RTree* Collision_GetTree(int32_t kind)
{
    if (kind < 0 || kind > 2) kind = 0;
    if (!s_trees[kind]) s_trees[kind] = new RTree();
    return s_trees[kind];
}

int32_t Collision_GetTreeIndex(const CInstance* inst)
{
    return inst ? inst->CollisionKind() : 0;
}

// Kind 2 wins when both flags are set. The flags must not change while the instance has an entry,
// or the removal would search a different tree from the one that holds it.
int32_t CInstance::CollisionKind() const
{
    if (instanceFlags & kTreeInstanceKind2) return 2;
    if (instanceFlags & kTreeInstanceKind1) return 1;
    return 0;
}

ListLink* Collision_CandidateHead()
{
    return &s_candidateHead;
}

int32_t Collision_CandidateCount()
{
    return s_candidateCount;
}

// Only queues the instance; its box is left for Collision_FlushMoved. A solid instance whose
// object has no collisions goes on the moved list alone, since QueueCollisionCheck turns it away.
void CInstance::MarkMoved()
{
    if (!object) return;
    if (!(object->flags & (OBJECTINFO_HAS_COLLISIONS | OBJECTINFO_TRACKED)) && !(instanceFlags & INSTANCE_FLAG_SOLID))
        return;
    Instance_LinkMoved(this);
    QueueCollisionCheck();
}

void CInstance::QueueCollisionCheck()
{
    if (!object || !(object->flags & OBJECTINFO_HAS_COLLISIONS)) return;
    // Taking it off first makes a repeated call move the instance to the front instead of linking
    // it twice; a count of 3 goes to 2 and back to 3.
    Collision_UnlinkCandidate(this);
    ListLink& l = candidate_link;
    l.head = &s_candidateHead;
    l.previous = &s_candidateHead;
    l.next = s_candidateHead.next;
    s_candidateHead.next->previous = &l;
    s_candidateHead.next = &l;
    ++s_candidateCount;
}

// oldBox is the box the present entry was stored under. True means that the instance now has a
// fresh entry; the early refusals return false and leave an existing entry and its flag untouched.
bool CInstance::UpdateCollisionTree(const float oldBox[4])
{
    if (!object) return false;
    // Instances that are gone are refused only when they have no entry.
    if (!(instanceFlags & INSTANCE_FLAG_IN_COLLISION_TREE) && (instanceFlags & INSTANCE_FLAGS_GONE)) return false;
    RTree* tree = Collision_GetTree(CollisionKind());
    if (tree->busy) return false;
    if (!(object->flags & OBJECTINFO_CREATED)) return false;
    if (!TreeEligible(this)) return false;
    if ((instanceFlags & INSTANCE_FLAG_MANAGED) && RollbackService_Get().isManaged(this)) return false;
    if (instanceFlags & INSTANCE_FLAG_IN_COLLISION_TREE)
        TreeRemoveEntry(tree, TreeRectOf(oldBox[0], oldBox[1], oldBox[2], oldBox[3]), this);
    // Cleared before the empty-box test, so an instance whose box has become empty leaves with
    // neither entry nor flag.
    instanceFlags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
    if (CollisionShape_BoxIsEmpty(bbox_left, bbox_top, bbox_right, bbox_bottom)) return false;
    const RTree::Rect r = TreeRectOf(bbox_left, bbox_top, bbox_right, bbox_bottom);
    tree->Insert(r.min, r.max, this);
    instanceFlags |= INSTANCE_FLAG_IN_COLLISION_TREE;
    return true;
}

void CInstance::RemoveFromCollisionTree()
{
    RTree* tree = Collision_GetTree(CollisionKind());
    if (instanceFlags & INSTANCE_FLAG_IN_COLLISION_TREE) {
        TreeRemoveEntry(tree, TreeRectOf(bbox_left, bbox_top, bbox_right, bbox_bottom), this);
        instanceFlags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
    }
    // Both lists are left even when there was no tree entry, so neither keeps a pointer to the
    // instance.
    Instance_UnlinkMoved(this);
    Collision_UnlinkCandidate(this);
}

void CInstance::RefreshBoundingBox()
{
    ComputeBoundingBox(true);
    QueueCollisionCheck();
}

void Collision_FlushMoved()
{
    ListLink* head = Instance_MovedListHead();
    while (head->next != head) {
        CInstance* inst = head->next->instance;
        // The next link loads while this entry is refreshed.
        __builtin_prefetch(inst->moved_link.next);
        // Unlinked before the refresh, and the loop reads the head again each turn, so an instance
        // linked during the refresh gets its own turn. Instances that are no longer live are
        // dropped without one.
        Instance_UnlinkMoved(inst);
        if (Instance_IsLive(inst)) inst->ComputeBoundingBox(true);
    }
}

namespace {

void TreeEmptyLists()
{
    ListLink* head = Instance_MovedListHead();
    while (head->next != head) Instance_UnlinkMoved(head->next->instance);
    while (s_candidateHead.next != &s_candidateHead) Collision_UnlinkCandidate(s_candidateHead.next->instance);
}

// Deleting a tree does not touch the flags of the instances it held; Collision_RebuildTrees clears
// them itself.
void TreeReplaceAll()
{
    for (RTree*& t : s_trees) {
        delete t;
        t = new RTree();
    }
}

} // namespace

void Collision_Reset()
{
    TreeReplaceAll();
    TreeEmptyLists();
}

void Collision_DestroyTrees()
{
    for (RTree*& t : s_trees) {
        delete t;
        // The null lets Collision_GetTree make a new tree if one is asked for later.
        t = nullptr;
    }
}

namespace {
int32_t s_treeRebuilds = 0;
} // namespace

int32_t Collision_RebuildCount() { return s_treeRebuilds; }

void Collision_RebuildTrees(bool forgetTracking)
{
    ++s_treeRebuilds;
    TreeReplaceAll();
    CRoom* room = Room_Current();
    if (!room) return;
    // Has to come before the loop, which reads the tracked flag to decide what is queued.
    if (forgetTracking) ObjectInfo_ForEach([](ObjectInfo* o) { o->flags &= ~OBJECTINFO_TRACKED; });
    for (CInstance* inst = room->active.head; inst; inst = inst->room_list_next) {
        // The new trees are empty, so an old flag would claim an entry that isn't there. It is
        // also part of the default exclusion mask, so leaving it set would keep the instance from
        // the refresh below.
        inst->instanceFlags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
        inst->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
        const ObjectInfo* o = inst->object;
        if (o && ((o->flags & (OBJECTINFO_HAS_COLLISIONS | OBJECTINFO_TRACKED)) ||
                  (inst->instanceFlags & INSTANCE_FLAG_SOLID))) {
            Instance_LinkMoved(inst);
            inst->QueueCollisionCheck();
        }
        if (!(inst->instanceFlags & g_CollisionTreeExclusionMask) && o && (o->flags & OBJECTINFO_CREATED))
            inst->ComputeBoundingBox(true);
    }
    // Deactivated instances only lose the flag; they are neither queued nor refreshed here.
    for (CInstance* inst = room->deactivated.head; inst; inst = inst->room_list_next)
        inst->instanceFlags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
}

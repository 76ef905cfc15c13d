// The spatial index of instances: one R-tree of instance bounding boxes per
// collision kind (Guttman's R-tree, quadratic split, 2 to 6 branches), the
// moved list (tree entries due for a refresh) and the collision-candidate list
// (instances the next collision pass queries).
//
// Invariants:
// - An instance with flag 0x8000 has exactly one leaf entry, in the tree of
//   its collision kind; its rectangle is the box of its last refresh, corners
//   sorted. Boxes that are empty (not finite) never enter a tree: a box
//   that becomes empty takes its entry out.
// - An instance is stored at most once in a tree (removal relies on it).
// - Nodes come from blocks of 1024 and go back to a free list: inserts and
//   removals allocate only when a block is used up.
// - No rectangle in a tree holds a NaN (boxes are finite or empty, and empty
//   boxes stay out), so the unions use plain comparisons.
// - While a search runs (busy), entry updates of that tree are refused.
// - Main thread only.
#pragma once

#include <cstdint>

class CInstance;

class RTree
{
  public:
    static constexpr int kMaxBranches = 6;
    static constexpr int kMinBranches = 2;
    static constexpr int kNodesPerBlock = 1024;

    struct Rect {
        float min[2], max[2];
    };
    struct Node;
    // Inner nodes use child, leaves data (one word: smaller nodes, fewer
    // cache lines per search).
    struct Branch {
        Rect rect;
        union {
            Node* child;
            CInstance* data;
        };
    };
    struct Node {
        int32_t count;
        int32_t level; // 0: leaf
        Branch branch[kMaxBranches];
    };
    // Gets each hit and the context; false stops the search.
    using Visitor = bool (*)(CInstance* found, void* context);

    RTree();
    virtual ~RTree();
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    void Insert(const float min[2], const float max[2], CInstance* instance);
    // True when the instance was NOT found under that rectangle.
    bool RemoveRect(const Rect& rect, CInstance* instance);
    // The number of leaf hits; the visitor may stop early.
    int32_t Search(const float min[2], const float max[2], Visitor visitor, void* context);
    // One hit of SearchMany: the index of its query and the instance found.
    struct Hit {
        int32_t query;
        CInstance* found;
    };
    // Storage the caller keeps between calls (a steady caller allocates nothing).
    struct HitList {
        Hit* items = nullptr;
        int32_t count = 0, capacity = 0;
    };
    // Several searches at once, walked level by level so that the node loads
    // of all of them overlap. The hits are appended to out grouped by query
    // in query order, each group in the order Search gives. A query whose
    // min lies above its max (such as {+inf, +inf}-{-inf, -inf}) finds nothing.
    void SearchMany(const Rect* rects, int32_t count, HitList* out);
    // The cover of the whole tree (an empty root: a zero rectangle).
    Rect RootCover() const;
    Node* Root() const { return root; }

    bool busy = false;

  private:
    Node* AllocNode();
    void FreeNode(Node* node);
    bool InsertRect(const Branch& branch, int32_t level);
    bool InsertRectRec(const Branch& branch, Node* node, Node** newNode, int32_t level);
    bool AddBranch(const Branch& branch, Node* node, Node** newNode);
    int32_t PickBranch(const Rect& rect, const Node* node) const;
    void SplitNode(Node* node, const Branch& extra, Node** newNode);
    bool RemoveRectRec(const Rect& rect, CInstance* instance, Node* node, Node** reinsert, int32_t* reinsertCount,
                       bool containing);

    struct FrontierEntry {
        const Node* node;
        int32_t query;
    };
    void FrontierReserve(int32_t side, int32_t count);

    // The two levels SearchMany walks (kept for the next call).
    FrontierEntry* frontier[2] = {nullptr, nullptr};
    int32_t frontierCapacity[2] = {0, 0};
    Node* root = nullptr;
    Node* freeList = nullptr;
    Node** blocks = nullptr;
    int32_t blockCount = 0;
    int32_t usedInBlock = kNodesPerBlock; // of the last block
};

// Frees the storage of a hit list.
void RTree_FreeHits(RTree::HitList* list);
// Overlap with edges included.
bool RTree_Overlap(const RTree::Rect& a, const RTree::Rect& b);
// The union of the node's branch rectangles.
RTree::Rect RTree_NodeCover(const RTree::Node* node);

// The tree of collision kind 0, 1 or 2 (made when missing; other kinds: 0's).
RTree* Collision_GetTree(int32_t kind);
// The kind of the instance, else of the running code's self, else 0.
int32_t Collision_GetTreeIndex(const CInstance* inst);
// Refreshes the tree entries of the moved instances (live ones); the list ends empty.
void Collision_FlushMoved();
// New empty trees, both lists emptied.
void Collision_Reset();
void Collision_DestroyTrees();
// New trees filled from the current room's active list (forgetTracking:
// objects' tracked flags cleared first).
void Collision_RebuildTrees(bool forgetTracking);
// How many rebuilds ran since start (checks that a path rebuilds or not).
int32_t Collision_RebuildCount();
// The collision-candidate list: its head sentinel and how many are on it.
struct ListLink* Collision_CandidateHead();
int32_t Collision_CandidateCount();
// Takes the instance off the candidate list (nothing when not on it).
void Collision_UnlinkCandidate(CInstance* inst);
// Flags that keep an instance out of a rebuild (rollback mode adds 0x200000).
extern uint32_t g_CollisionTreeExclusionMask;

// Track evaluation: the walk over a playing instance's track tree at its head,
// one evaluation node per visited track kept from step to step, the node
// matrices composed down the tree, values inherited from the parent node, and
// the per-kind steps (graphic, nested sequence, text; audio, instance and
// particle tracks in sequence_drive).
//
// Invariants:
// - The tree is positional: under one parent the n-th track the walk does not
//   skip uses the n-th node of the chain. Nodes are made once and never freed
//   by the walk; a steady step allocates nothing.
// - Nested sequences go at most kSequenceMaxNesting deep; a deeper track is
//   skipped with one console line per walk.
// - Every SequenceStack entry the walk pushes is popped on the way out, also
//   when a script error leaves it.
// - Main thread only.
#pragma once

#include <cstdint>

#include "anim/sequence_param_track.h"

struct CSequenceElement;

constexpr int32_t kSequenceMaxNesting = 64;

// "SequenceEvalNode": the values of one visited track.
class TrackEvalNode : public CSequenceBaseClass
{
  public:
    TrackEvalNode();
    void VisitReferences(GCVisitor& visitor) override;
    // values.matrix := the transform of its position, scale, rotation and
    // origin (SequenceMatrix_Build over the identity).
    void BuildTransform();

    CSequenceBaseTrack* track = nullptr;
    TrackEvalValues values;
    TrackEvalNode* next = nullptr;
    TrackEvalNode* parent = nullptr;
    TrackEvalNode* firstChild = nullptr;
    // Per-kind outputs.
    int32_t spriteIndex = -1;
    int32_t emitterIndex = -1;
    int32_t soundIndex = -1;
    int32_t instanceID = -4;
    int32_t sequenceID = -1;
    CSequence* sequence = nullptr; // sequence tracks: the nested sequence in play
};

// What the walk carries besides its position in the tree.
struct SequenceEvalContext {
    CSequenceElement* element = nullptr; // null: not placed (tests, scripts)
    CSequenceInstance* instance = nullptr;
    float layerX = 0.0f, layerY = 0.0f; // the element's layer offset
    double fps = 60.0;                  // the game speed
    bool collectKeys = false;           // the per-frame update of a moving instance: sprite messages are queued
    int32_t nesting = 0;
    bool nestingReported = false;
};

// m := m x O x S x R x T (origin shift only when an origin is non-zero).
void SequenceMatrix_Build(float* m, float posX, float posY, float scaleX, float scaleY, float rotation,
                          float originX, float originY);

// Evaluates firstTrack and its siblings (and their children) into the nodes
// hanging from *slot; `parentNode` is null at the top; `holder` receives the
// write barrier for a new node; `world` is used and restored.
void EvaluateTrackTree(SequenceEvalContext& ctx, CSequence* sequence, TrackEvalNode** slot,
                                TrackEvalNode* parentNode, VVObjectBase* holder, float* world,
                                CSequenceBaseTrack* parentTrack, CSequenceBaseTrack* firstTrack, float head,
                                float previousHead, float direction, bool force);

// A SequenceStack entry for the life of a scope.
class SequenceStackScope
{
  public:
    explicit SequenceStackScope(VVObjectBase* object);
    ~SequenceStackScope();
    SequenceStackScope(const SequenceStackScope&) = delete;
    SequenceStackScope& operator=(const SequenceStackScope&) = delete;
};

// Folds a local time into a nested sequence's length by its loop mode;
// ping-pong also sets the direction (when given). A length of 0 or less
// leaves the time as it is.
float Sequence_FoldLocal(float local, float length, int32_t loopMode, float* direction);

// Sequence drawing: the layer walk's sequence-element hook. The element's
// instance is brought up to date without advancing (a forced element only),
// then its track tree is drawn with the evaluation nodes in parallel: graphic
// tracks as sprite frames, text tracks as text blocks, the instances of
// instance tracks in room space, nested sequences and groups through their
// children, clip masks through the stencil.
//
// Invariants:
// - The world matrix, the render states a clip mask changes and
//   SequenceStack are as they were after every element.
// - Drawing never makes or frees nodes: a track without a node ends its list.
// - Main thread only.
#pragma once

struct CLayer;
struct CLayerElement;

// The layer walk's sequence elements (SequenceService.drawElement).
void GR_DrawSequenceElement(const float rect[4], CLayer* layer, CLayerElement* element);

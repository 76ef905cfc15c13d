// The layer walk of the frame's drawing, the least the renderer gives the
// room model until the sprites-and-rendering subsystem lands: for each
// visible layer of the current room, from the greatest depth to the least
// (the nearest drawn last), the layer's begin script, then its elements in
// list order up to the first deactivated instance (tilemaps, and tile
// elements cut from a background's image, are what can be drawn now), then
// its end script.
//
// Invariants:
// - Layer scripts run with the layer-script instance as self and other (a
//   method with its own bound self), marked as on the layer being drawn, and
//   only when the stored value is runnable; the instance's layer is put back.
// - The drawing depth is the layer's (the forced depth while forcing is on)
//   during the layer and put back afterwards.
// - Main thread only.
#pragma once

class CRoom;

// Draws a room's layers (nothing for null).
void LayerDraw_Room(CRoom* room);
// The frame's drawing (the drawing service's renderFrame until the renderer
// lands): the current room's layers. The runner has moved the view cameras
// and published the view ports before.
void LayerDraw_Frame();

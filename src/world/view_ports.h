// The view-port table: where each view of the room was drawn in the last
// frame (its rectangle in the room, its port on the application surface,
// angle, target surface and camera). The renderer publishes the room's views
// every frame; the pointer mapping reads them to turn window positions into
// room positions.
//
// Invariants:
// - 32 entries; an index outside 0..31 reads as unpublished and writes nothing.
// - Main thread only.
#pragma once

#include <cstdint>

class CRoom;

constexpr int32_t kViewPortCount = 32;

struct ViewPortEntry {
    bool published = false;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float portX = 0, portY = 0, portWidth = 0, portHeight = 0; // application-surface pixels
    float angle = 0;
    int32_t surfaceId = -1; // -1: drawn to the screen
    int32_t cameraId = -1;
};

// Fills entry `view` and marks it published.
void ViewPorts_Publish(int32_t view, const ViewPortEntry& values);
void ViewPorts_Clear(int32_t view);
void ViewPorts_ClearAll();
// The frame's view update: the visible views' cameras follow their targets,
// then each view's entry is published (or cleared when the view is hidden or
// the room has views off; all cleared for no room).
void ViewPorts_Update(CRoom* room);
// The entry, or null outside the table.
const ViewPortEntry* ViewPorts_Get(int32_t view);
// A room position as an application-surface pixel of view `view` (the pixel
// reads of the view being drawn): rounded to the nearest integer, and for a
// published view of non-zero size with a camera, projected through the
// camera's view-projection onto the port (truncated). A projection that is
// not finite keeps the rounded position.
void Room_ToViewPixel(int32_t view, float x, float y, int32_t* outX, int32_t* outY);

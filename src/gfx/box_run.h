// Quads drawn by their four corners: a run of quads of one texture and state
// written straight into a device buffer of its own, four corners a quad (a,
// b, c, d, each a vertex of VF_TEXTURE_COLOUR_POSITION), and drawn as the
// device's quad-corner list, which draws each quad as the triangle list a,
// b, c, c, d, a would. A particle's quad takes a third fewer vertex bytes
// this way, and none is staged or copied into the batch's ring.
//
// Invariants:
// - While a run is open the vertex batch is empty and closed: a run opens
//   through the batch's flush, and any reservation of the batch flushes it
//   (the batch's flush draws the run first), so draws keep their order.
// - A run is drawn as one draw, in the state of its first quad: a change of
//   texture or render state starts a new run.
// - Main thread only; a reservation's memory is valid until the next
//   reservation or flush.
#pragma once

#include <cstdint>

#include "gfx/vertex_batch.h"

// Room for the four corners of each of n quads of the texture (n at most
// GR_BoxRun_MaxQuads()), or null when no device takes them.
GRVertexTextured* GR_BoxRun_Reserve(GRTexture* texture, int32_t n);
// Gives back the last n quads reserved (not written).
void GR_BoxRun_Unreserve(int32_t n);
// Draws the open run (the vertex batch's flush calls it).
void GR_BoxRun_Flush();
int32_t GR_BoxRun_MaxQuads();
// A released texture must not stay the run's.
void GR_BoxRun_ForgetTexture(const GRTexture* texture);
void GR_BoxRun_ReleaseDeviceObjects();

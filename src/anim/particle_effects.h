// The built-in effects: twelve ready-made effects (explosion, ring, ellipse,
// firework, smoke, rising smoke, star, spark, flare, cloud, rain, snow) in
// three sizes, on two shared persistent systems (below at depth 50, above
// at depth -15000) or on a layer's own effect system, with 35 types made on
// first use and set again by every call. Lives and speeds follow the frame
// rate so an effect looks the same above 30 frames per second.
//
// Invariants:
// - The shared systems and the types are made again when they are gone
//   (a destroyed system, all types freed, a new game).
// - A layer's effect system is found by the layer's id (ids are never reused)
//   and used only while it exists and is still on that layer.
// - Main thread only.
#pragma once

#include <cstdint>

struct CLayer;

void Effect_CreateShared(bool above, int32_t kind, float x, float y, int32_t size, int32_t colour);
void Effect_CreateDepth(int32_t depth, int32_t kind, float x, float y, int32_t size, int32_t colour);
void Effect_CreateOnLayer(CLayer* layer, int32_t kind, float x, float y, int32_t size, int32_t colour);
void Effect_Create(int32_t system, int32_t kind, float x, float y, int32_t size, int32_t colour);
void Effect_Prepare();
void Effect_Clear();
// Forgets the shared systems and layer systems (every system has gone).
void Effect_Forget();
float Effect_SpeedFactor();
// The shared system ids (-1 before the first effect).
int32_t Effect_BelowSystem();
int32_t Effect_AboveSystem();

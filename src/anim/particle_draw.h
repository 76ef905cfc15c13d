// Particle drawing: the shape textures decoded from the runtime's built-in
// image table, the shape overrides bound from the data file's embedded
// images, a system drawn through its layer element, on demand
// (part_system_drawit) or by a caller with its own transform, and the
// built-in image table itself (shapes drawn procedurally at start-up).
//
// Invariants:
// - A list draws its particles in order with plain quads as runs of quad
//   corners (gfx/box_run.h; or sprites, or override images through the
//   shared batch); only the blend states change,
//   and only where the additive flag changes along the list; they are back
//   to what they were when the list is done.
// - Drawing changes no particle but a sprite particle's image index.
// - Main thread only.
#pragma once

#include <cstdint>

struct CLayer;
struct CLayerElement;
struct GRTexture;
struct TexturePageEntry;

constexpr int32_t kParticleShapes = 14;
constexpr int32_t kParticleShapeSide = 64;

// Builds the built-in image table (17 images: 1 to 14 the shapes) and
// registers it with the runtime, once.
void Particle_RegisterBuiltinImages();
// A new texture of built-in image n (null when n is outside the table).
GRTexture* LoadBuiltinImage(int32_t n);
void Particle_CreateShapeTextures();
void Particle_ReleaseShapeTextures();
GRTexture* Particle_ShapeTexture(int32_t shape);
// Binds each shape to the first embedded image whose name holds the
// shape's name, or to none; run once the data file's texture chunks are read.
void Particle_BindShapeImages();
// The embedded image a shape draws instead of its texture, or null.
TexturePageEntry* Particle_ShapeImage(int32_t shape);
// The overrides go with the data file they came from.
void Particle_ForgetShapeImages();

void ParticleSystem_Draw(int32_t system, uint32_t colour, float alpha);
void ParticleSystem_DrawIt(int32_t system);
// The layer walk's hook for particle-system elements.
void Particle_DrawElement(const float rect[4], CLayer* layer, CLayerElement* element);

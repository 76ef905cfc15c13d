// Particle assets: the PSEM chunk's emitter assets (each with the particle
// type made for it) and the PSYS chunk's particle-system assets, and the
// making of a live system from a system asset.
//
// Invariants:
// - The chunks are outside input: the entry table, every record and every
//   emitter list lie inside the chunk, or the chunk fails to load; an
//   emitter index outside the emitter-asset table is skipped where it is used.
// - A step or death type of an emitter asset that names no type made by the
//   chunk spawns nothing.
// - Both tables live from the chunk pass to the next reset.
// - Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ChunkReader;
struct CParticleEmitter;
struct CParticleSystemElement;

constexpr uint32_t kParticleEmitterRecordBytes = 236;
constexpr uint32_t kParticleSystemRecordBytes = 24;

struct CParticleSystemResource {
    std::string name;
    bool hasName;
    int32_t xorigin, yorigin;
    int32_t drawOrder;
    bool globalSpace;
    int32_t index;
    std::vector<int32_t> emitters; // emitter asset indices, in the asset's order
};

bool ParticleEmitterChunk_Load(ChunkReader& chunk);
bool ParticleSystemChunk_Load(ChunkReader& chunk);
// Forgets the emitter assets (with every type and system: they came with the game).
void ParticleEmitterChunk_Reset();
void ParticleSystemChunk_Reset();

bool ParticleSystemResource_Exists(int32_t index);
const CParticleSystemResource* ParticleSystemResource_Get(int32_t index);
int32_t ParticleSystemResource_Count();
// The first named asset in index order whose name equals the text (case
// included), or -1; the name of an existing asset; every existing index.
int32_t ParticleSystemResource_FindByName(const char* name);
const char* ParticleSystemResource_Name(int32_t index);
void ParticleSystemResource_ListIds(std::vector<int32_t>& out);
// The emitter asset of a PSEM entry, or null.
const CParticleEmitter* ParticleEmitterAsset_Get(int32_t index);

// part_particles_burst: the asset's emitters emit into the system's enabled
// emitters (made when too few), moved by (x, y).
void Particles_BurstAsset(int32_t system, float x, float y, int32_t asset);

// A system made from the asset: on the element when given, else on the layer
// (-1: depth 0 of the current room). Its id, or -1.
int32_t ParticleSystemResource_CreateInstance(int32_t asset, int32_t layerId, bool persistent,
                                              CParticleSystemElement* element);

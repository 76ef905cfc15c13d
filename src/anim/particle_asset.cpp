/*
 * Loads emitter assets and particle-system assets from their two chunks and makes live systems or
 * one-off bursts from them. A system asset names its emitters by index into the emitter table, and
 * the index is resolved only on use, so neither load depends on the other having run. Each emitter
 * asset owns a particle type created during its load. Live emitters borrow the asset's type and
 * name, which is why resetting the emitter chunk first destroys all systems.
 */
#include "anim/particle_asset.h"

#include <memory>

#include "anim/particle_draw.h"
#include "anim/particle_effects.h"
#include "anim/particle_system.h"
#include "platform/console.h"
#include "runner/data_file.h"
#include "world/layer.h"

namespace
{

// Keeps one slot for each chunk entry, null where the entry's offset is zero, so that emitter
// indices stored in system assets still match. Offsets {100, 0, 300} fill slots 0 and 2.
std::vector<std::unique_ptr<CParticleEmitter>> s_emitterAssets;
std::vector<std::unique_ptr<CParticleSystemResource>> s_systemAssets;

// The entry table of either chunk: {unused word, count, count offsets}, inside the chunk.
bool ReadEntryTable(ChunkReader& chunk, uint32_t& count)
{
    if (!chunk.BodyHas(8)) return false;
    count = chunk.U32(uint64_t(chunk.Body()) + 4);
    // The sum is done in 64 bits. A count of 0x40000000 times 4 would wrap to 0 in 32 bits and
    // pass; here it asks for over 4 GB and fails.
    return chunk.BodyHas(8 + uint64_t(count) * 4);
}

// A record of at least `bytes` bytes that lies inside the chunk.
bool RecordInChunk(ChunkReader& chunk, uint32_t offset, uint64_t bytes)
{
    // Offsets count from the same origin as Body(), not from the chunk's start. With a body at
    // 1000 and a length of 500, a 236-byte record at 1300 would end at 1536, past 1500, and fails.
    const uint64_t start = chunk.Body(), end = start + chunk.Length();
    if (offset < start || uint64_t(offset) + bytes > end) return chunk.Fail("record outside the chunk", offset);
    return true;
}

void ReadEmitter(ChunkReader& chunk, uint32_t r, CParticleEmitter& e, CParticleType& t)
{
    // These readers do not test each value; the caller asks chunk.Ok() once after the whole
    // record.
    const auto f = [&](uint32_t at) { return chunk.F32(uint64_t(r) + at); };
    const auto i = [&](uint32_t at) { return chunk.I32(uint64_t(r) + at); };
    const auto u = [&](uint32_t at) { return chunk.U32(uint64_t(r) + at); };
    if (const char* name = chunk.Text(u(0x00))) e.ownedName = name;
    // Left null until ParticleEmitterChunk_Load knows the read succeeded and points it at
    // ownedName.
    e.name = nullptr;
    e.enabled = i(0x04) != 0;
    e.mode = i(0x08);
    e.number = f(0x0C);
    e.relative = i(0x10) != 0;
    e.delayMin = f(0x14);
    e.delayMax = f(0x18);
    e.delayUnit = i(0x1C);
    e.intervalMin = f(0x20);
    e.intervalMax = f(0x24);
    e.intervalUnit = i(0x28);
    e.distribution = i(0x2C);
    e.shape = i(0x30);
    const float cx = f(0x34), cy = f(0x38), w = f(0x3C), h = f(0x40);
    // The record stores centre and size, the emitter stores edges: centre 100 and width 40 give 80
    // to 120.
    e.xmin = cx - w * 0.5f;
    e.xmax = cx + w * 0.5f;
    e.ymin = cy - h * 0.5f;
    e.ymax = cy + h * 0.5f;
    t.sprite = i(0x48);
    t.shape = i(0x4C);
    const float frame = f(0x50);
    // Converting a float outside the int32 range is undefined in C++. NaN fails both comparisons,
    // so it gives 0 too; 3.9 gives 3.
    t.subimage = frame > -2147483648.0f && frame < 2147483648.0f ? static_cast<int32_t>(frame) : 0;
    t.animate = i(0x54) != 0;
    t.stretch = i(0x58) != 0;
    t.random = i(0x5C) != 0;
    // The same mode that part_type_colour3 sets, matching the three colours read next.
    t.colourMode = 2;
    for (int k = 0; k < 3; ++k) t.colour[k] = static_cast<int32_t>(u(0x60 + 4 * k));
    // The top byte of each colour word is its alpha: 0x80 gives 128 / 255, about 0.502. The colour
    // word itself keeps that byte.
    t.alpha1 = static_cast<float>(u(0x60) >> 24) / 255.0f;
    t.alpha2 = static_cast<float>(u(0x64) >> 24) / 255.0f;
    t.alpha3 = static_cast<float>(u(0x68) >> 24) / 255.0f;
    t.additive = i(0x6C) != 0;
    const auto life = [](float v) { return v > -2147483648.0f && v < 2147483648.0f ? static_cast<int32_t>(v) : 0; };
    t.lifeMin = life(f(0x70));
    t.lifeMax = life(f(0x74));
    // 0x78 to 0xD4: the type's floats in record order.
    static constexpr float CParticleType::*kFloats[] = {
        &CParticleType::xscale,    &CParticleType::yscale,      &CParticleType::xsizeMin,   &CParticleType::xsizeMax,
        &CParticleType::ysizeMin,  &CParticleType::ysizeMax,    &CParticleType::xsizeIncr,  &CParticleType::ysizeIncr,
        &CParticleType::xsizeWiggle, &CParticleType::ysizeWiggle, &CParticleType::speedMin, &CParticleType::speedMax,
        &CParticleType::speedIncr, &CParticleType::speedWiggle, &CParticleType::gravAmount, &CParticleType::gravDir,
        &CParticleType::dirMin,    &CParticleType::dirMax,      &CParticleType::dirIncr,    &CParticleType::dirWiggle,
        &CParticleType::angMin,    &CParticleType::angMax,      &CParticleType::angIncr,    &CParticleType::angWiggle};
    // The span is 96 bytes, so 24 fields. A field added or dropped without moving the offsets
    // would shift the later ones; this stops the build instead.
    static_assert(sizeof kFloats / sizeof kFloats[0] == (0xD8 - 0x78) / 4);
    uint32_t at = 0x78;
    for (float CParticleType::*field : kFloats) {
        t.*field = f(at);
        at += 4;
    }
    t.angRelative = i(0xD8) != 0;
    t.deathType = i(0xDC);
    t.deathNumber = i(0xE0);
    t.stepType = i(0xE4);
    // The last read ends at 0xE8 + 4 = 236, which is kParticleEmitterRecordBytes, so the caller's
    // single range check covers the whole record.
    t.stepNumber = i(0xE8);
}

} // namespace

bool ParticleEmitterChunk_Load(ChunkReader& chunk)
{
    uint32_t n = 0;
    // Read before the old assets are cleared, so a bad table leaves them in place.
    if (!ReadEntryTable(chunk, n)) return false;
    s_emitterAssets.clear();
    s_emitterAssets.resize(n);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t r = chunk.U32(uint64_t(chunk.Body()) + 8 + 4 * uint64_t(k));
        if (r == 0) continue;
        if (!RecordInChunk(chunk, r, kParticleEmitterRecordBytes)) return false;
        const int32_t type = ParticleType_Create();
        auto e = std::make_unique<CParticleEmitter>();
        ReadEmitter(chunk, r, *e, *ParticleType_Get(type));
        if (!chunk.Ok()) return false;
        // The record is held on the heap, so this pointer stays good when the unique_ptr moves
        // into the table. An empty name becomes null.
        e->name = e->ownedName.empty() ? nullptr : e->ownedName.c_str();
        e->type = type;
        s_emitterAssets[k] = std::move(e);
    }
    return true;
}

bool ParticleSystemChunk_Load(ChunkReader& chunk)
{
    uint32_t n = 0;
    if (!ReadEntryTable(chunk, n)) return false;
    s_systemAssets.clear();
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t r = chunk.U32(uint64_t(chunk.Body()) + 8 + 4 * uint64_t(k));
        if (r == 0) continue;
        if (!RecordInChunk(chunk, r, kParticleSystemRecordBytes)) return false;
        const uint32_t m = chunk.U32(uint64_t(r) + 0x14);
        // The first check makes the count at 0x14 readable; this one takes in the list behind it.
        // Five emitters need 24 + 20 = 44 bytes. It also bounds the reserve below by the chunk's
        // size.
        if (!RecordInChunk(chunk, r, kParticleSystemRecordBytes + uint64_t(m) * 4)) return false;
        auto a = std::make_unique<CParticleSystemResource>();
        const char* name = chunk.Text(chunk.U32(r));
        a->hasName = name != nullptr;
        if (name) a->name = name;
        a->xorigin = chunk.I32(uint64_t(r) + 0x04);
        a->yorigin = chunk.I32(uint64_t(r) + 0x08);
        a->drawOrder = chunk.I32(uint64_t(r) + 0x0C);
        a->globalSpace = chunk.I32(uint64_t(r) + 0x10) != 0;
        // Entries with a zero offset get no slot here, so the index counts the loaded assets:
        // offsets {100, 0, 300} give indices 0 and 1.
        a->index = static_cast<int32_t>(s_systemAssets.size());
        a->emitters.reserve(m);
        for (uint32_t j = 0; j < m; ++j) a->emitters.push_back(chunk.I32(uint64_t(r) + 0x18 + 4 * uint64_t(j)));
        if (!chunk.Ok()) return false;
        s_systemAssets.push_back(std::move(a));
    }
    return true;
}

void ParticleEmitterChunk_Reset()
{
    // Must run before the emitter table is cleared, because live emitters made from assets hold
    // pointers into the assets' ownedName.
    ParticleSystem_DestroyAll();
    ParticleType_FreeAll();
    Effect_Forget();
    Particle_ForgetShapeImages();
    s_emitterAssets.clear();
    s_emitterAssets.shrink_to_fit();
}

void ParticleSystemChunk_Reset()
{
    s_systemAssets.clear();
    s_systemAssets.shrink_to_fit();
}

bool ParticleSystemResource_Exists(int32_t index) { return ParticleSystemResource_Get(index) != nullptr; }

const CParticleSystemResource* ParticleSystemResource_Get(int32_t index)
{
    if (index < 0 || index >= ParticleSystemResource_Count()) return nullptr;
    return s_systemAssets[static_cast<size_t>(index)].get();
}

int32_t ParticleSystemResource_Count() { return static_cast<int32_t>(s_systemAssets.size()); }

const CParticleEmitter* ParticleEmitterAsset_Get(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(s_emitterAssets.size())) return nullptr;
    return s_emitterAssets[static_cast<size_t>(index)].get();
}

int32_t ParticleSystemResource_CreateInstance(int32_t asset, int32_t layerId, bool persistent,
                                              CParticleSystemElement* element)
{
    const CParticleSystemResource* a = ParticleSystemResource_Get(asset);
    if (!a) return -1;
    const int32_t id = element ? ParticleSystem_Create(-1, persistent, element)
                               : ParticleSystem_CreateOnLayer(layerId, persistent);
    CParticleSystem* s = ParticleSystem_Get(id);
    if (!s) return -1;
    s->asset = a->index;
    s->oldtonew = a->drawOrder == 0;
    s->globalSpace = a->globalSpace;
    // Walks backwards, so asset emitters {4, 7, 9} become live emitters made in the order 9, 7, 4.
    // BuildInfo reverses them again. The decrement inside the test keeps the unsigned index right
    // for an empty list.
    for (size_t k = a->emitters.size(); k-- > 0;) {
        const CParticleEmitter* from = ParticleEmitterAsset_Get(a->emitters[k]);
        if (!from) continue;
        const int32_t em = ParticleEmitter_Create(id);
        CParticleEmitter* e = s->Emitter(em);
        if (!e) continue;
        // Copies the pointer, not the text; the asset must outlive the system.
        e->name = from->name;
        e->enabled = from->enabled;
        e->mode = from->mode;
        e->number = from->number;
        e->relative = from->relative;
        e->distribution = from->distribution;
        e->shape = from->shape;
        e->xmin = from->xmin;
        e->ymin = from->ymin;
        e->xmax = from->xmax;
        e->ymax = from->ymax;
        e->type = from->type;
        e->delayUnit = from->delayUnit;
        e->delayMin = static_cast<float>(from->delayMin);
        e->delayMax = static_cast<float>(from->delayMax);
        // Comes after the unit and both bounds, since the delay tested below has to belong to this
        // asset's range.
        ParticleEmitter_RedrawDelay(*e);
        e->intervalUnit = from->intervalUnit;
        e->intervalMin = static_cast<float>(from->intervalMin);
        e->intervalMax = static_cast<float>(from->intervalMax);
        ParticleEmitter_RedrawInterval(*e);
        // A disabled emitter is still copied and keeps its place, but starts nothing.
        if (!e->enabled) continue;
        // Mode 0 streams at once; other modes burst now only when the drawn delay is not positive.
        if (e->mode == 0) ParticleEmitter_SetStream(id, em, e->type, e->number);
        else if (e->delay <= 0) ParticleEmitter_Burst(id, em, e->type, e->number);
    }
    return id;
}

void Particles_BurstAsset(int32_t system, float x, float y, int32_t asset)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (!s) {
        g_DebugConsole.Output("part_particles_burst :: particle system does not exist!");
        return;
    }
    const CParticleSystemResource* a = ParticleSystemResource_Get(asset);
    if (!a) {
        g_DebugConsole.Output("part_particles_burst :: particle system asset does not exist!");
        return;
    }
    const auto n = static_cast<int32_t>(a->emitters.size());
    std::vector<int32_t> targets;
    for (int32_t i = 0; i < s->EmitterCount(); ++i)
        if (s->emitters[static_cast<size_t>(i)]->enabled) targets.push_back(i);
    while (static_cast<int32_t>(targets.size()) < n) {
        const int32_t made = ParticleEmitter_Create(system);
        // Without this return a failing creation would keep the loop running forever.
        if (made < 0) return;
        targets.push_back(made);
    }
    for (int32_t k = 0; k < n; ++k) {
        // The last asset emitter goes to the first target, in line with the reversed order of
        // ParticleSystemResource_CreateInstance. With n = 3, k = 0 takes entry 2.
        const CParticleEmitter* from = ParticleEmitterAsset_Get(a->emitters[static_cast<size_t>(n - 1 - k)]);
        CParticleEmitter* into = s->Emitter(targets[static_cast<size_t>(k)]);
        // A skipped asset emitter still uses up its target, so the other pairs do not shift.
        if (!from || !from->enabled || !into) continue;
        Particles_Emit(system, *into, from->xmin + x, from->ymin + y, from->xmax - from->xmin, from->ymax - from->ymin,
                       from->shape, from->distribution, from->type, from->number);
    }
}

int32_t ParticleSystemResource_FindByName(const char* name)
{
    if (!name) return -1;
    for (int32_t i = 0, n = ParticleSystemResource_Count(); i < n; ++i) {
        const CParticleSystemResource* r = ParticleSystemResource_Get(i);
        // An asset without a name is not matched, not even by an empty text.
        if (r && r->hasName && r->name == name) return i;
    }
    return -1;
}

const char* ParticleSystemResource_Name(int32_t index)
{
    const CParticleSystemResource* r = ParticleSystemResource_Get(index);
    // Null means no such asset; an asset without a name gives an empty string.
    return r ? r->name.c_str() : nullptr;
}

void ParticleSystemResource_ListIds(std::vector<int32_t>& out)
{
    // Appends to out without clearing it.
    for (int32_t i = 0, n = ParticleSystemResource_Count(); i < n; ++i)
        if (ParticleSystemResource_Exists(i)) out.push_back(i);
}

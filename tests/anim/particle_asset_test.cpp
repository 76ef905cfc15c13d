// The particle chunks: PSEM emitter assets with their types (colours with
// their alpha byte, truncated frames and lives, sub-emission types checked),
// PSYS system assets with entries and emitter lists in order, systems made
// from them (emitters last first, bursts at once without a delay, delayed
// bursts in their update, streams from the first update), part_particles_burst
// and particle_get_info of an asset; damaged chunks fail and random mutations
// never crash.
#include <cstring>
#include <random>

#include "core/memory.h"
#include "core/object.h"
#include "datafile/damage.h"
#include "datafile/particles.h"
#include "particle_fixture.h"
#include "runner/asset_registry.h"
#include "runner/data_file.h"

using namespace particletest;
using namespace DataFile;

namespace
{

// Three emitter assets (A a burst, B a stream, C a delayed burst), an absent
// entry, and two system assets: (A, B, C) and one naming entries that are not there.
Image BuildAssets()
{
    Writer w;
    PsemDesc a;
    a.name = "em_a";
    a.mode = 1;
    a.number = 4;
    a.cx = 10, a.cy = 20, a.width = 4, a.height = 2;
    a.colour[0] = 0x80FF0000u;
    a.frame = 2.9f;
    a.lifeMin = 30.7f, a.lifeMax = 60.2f;
    a.deathType = 1, a.deathNumber = 2;
    a.stepType = 9, a.stepNumber = 1;
    PsemDesc b = a;
    b.name = "em_b";
    b.mode = 0;
    b.number = 2;
    b.deathNumber = 0, b.stepNumber = 0;
    PsemDesc c = a;
    c.name = "em_c";
    c.delayMin = c.delayMax = 30;
    c.enabled = 0;
    AddPsem(w, {a, b, std::nullopt, c});
    PsysDesc system;
    system.name = "ps_main";
    system.xorigin = 5, system.yorigin = -6;
    system.drawOrder = 1;
    system.emitters = {0, 1, 3};
    PsysDesc odd;
    odd.emitters = {2, 99, -1, 1};
    AddPsys(w, {std::nullopt, system, odd});
    return w.Build();
}

bool LoadChunk(const Image& image, const char* tag)
{
    const ChunkPlace* place = image.FindChunk(tag);
    if (!place) return false;
    DataView view(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()));
    ChunkReader reader(view, DataFile_Tag(tag[0] == 'P' && tag[3] == 'M' ? "PSEM" : "PSYS"), place->header + 8,
                       place->length);
    return tag[3] == 'M' ? ParticleEmitterChunk_Load(reader) : ParticleSystemChunk_Load(reader);
}

bool Load(const Image& image)
{
    ParticleEmitterChunk_Reset();
    ParticleSystemChunk_Reset();
    LoadGame_ClearError();
    const bool ok = LoadChunk(image, "PSEM");
    return LoadChunk(image, "PSYS") && ok;
}

} // namespace

TEST_F(ParticleTest, AssetsLoadTheirTypesAndSystemsInTheirOrder)
{
    const Image image = BuildAssets();
    ASSERT_TRUE(Load(image)) << (LoadGame_LastError() ? LoadGame_LastError() : "");
    ASSERT_EQ(ParticleType_Count(), 3) << "one type per present entry";
    const CParticleType* ta = ParticleType_Get(0);
    EXPECT_EQ(ta->colourMode, 2);
    EXPECT_EQ(static_cast<uint32_t>(ta->colour[0]), 0x80FF0000u);
    EXPECT_FLOAT_EQ(ta->alpha1, 128.0f / 255.0f);
    EXPECT_EQ(ta->subimage, 2);
    EXPECT_EQ(ta->lifeMin, 30);
    EXPECT_EQ(ta->lifeMax, 60);
    EXPECT_TRUE(ParticleType_Exists(ta->deathType));
    EXPECT_FALSE(ParticleType_Exists(ta->stepType)) << "no entry 9";
    const CParticleEmitter* ea = ParticleEmitterAsset_Get(0);
    ASSERT_NE(ea, nullptr);
    EXPECT_STREQ(ea->name, "em_a");
    EXPECT_EQ(ea->xmin, 8);
    EXPECT_EQ(ea->ymax, 21);
    EXPECT_EQ(ParticleEmitterAsset_Get(2), nullptr);
    ASSERT_EQ(ParticleSystemResource_Count(), 2) << "absent entries take no slot";
    const CParticleSystemResource* main = ParticleSystemResource_Get(0);
    EXPECT_EQ(main->name, "ps_main");
    EXPECT_EQ(main->emitters, (std::vector<int32_t>{0, 1, 3}));
    EXPECT_EQ(ParticleSystemResource_Get(1)->index, 1);
    // The asset registry finds them by name (case included) and names them.
    int32_t kind = -1;
    EXPECT_EQ(Asset_FindByName("ps_main", &kind), 0);
    EXPECT_EQ(kind, ASSET_PARTICLE_SYSTEM);
    EXPECT_EQ(Asset_FindByName("PS_MAIN", &kind), -1);
    EXPECT_STREQ(Asset_GetName(0, ASSET_PARTICLE_SYSTEM), "ps_main");
    EXPECT_EQ(Asset_CollectIds(ASSET_PARTICLE_SYSTEM), (std::vector<int32_t>{0, 1}));
}

TEST_F(ParticleTest, SystemsFromAssetsBurstStreamAndWaitAsTheirEmittersSay)
{
    ASSERT_TRUE(Load(BuildAssets()));
    const int32_t s = Call("part_system_create", {AssetRef(0)}).RefIndex();
    ASSERT_TRUE(ParticleSystem_Exists(s));
    const CParticleSystem* sys = ParticleSystem_Get(s);
    ASSERT_EQ(sys->EmitterCount(), 3);
    EXPECT_STREQ(sys->emitters[0]->name, "em_c");
    EXPECT_STREQ(sys->emitters[2]->name, "em_a");
    EXPECT_FALSE(sys->oldtonew);
    EXPECT_EQ(Count(s, 2), 4) << "a burst without a delay emits before the call returns";
    EXPECT_EQ(Count(s, 1), 0);
    ParticleSystem_Update(s);
    EXPECT_EQ(Count(s, 1), 2) << "a stream with no interval emits from the first update";
    EXPECT_EQ(Count(s, 0), 0) << "disabled";
    // The odd asset skips what names nothing; particle_get_info lists the asset's order.
    EXPECT_EQ(ParticleSystem_Get(Call("part_system_create", {AssetRef(1)}).RefIndex())->EmitterCount(), 1);
    Outcome info = Call("particle_get_info", {AssetRef(0)});
    ASSERT_EQ(info.Kind(), RV_OBJECT);
    const RValue* emitters = info.value.obj->FindMemberByName("emitters");
    ASSERT_EQ(emitters->arr->Length(), 3);
    EXPECT_STREQ(RValue_GetText(emitters->arr->ItemAt(0)->obj->FindMemberByName("name")), "em_a");
    EXPECT_EQ(RValue_AsReal(info.value.obj->FindMemberByName("yorigin")), -6);
    Outcome fromSystem = Call("particle_get_info", {SysRef(s)});
    const RValue* listed = fromSystem.value.obj->FindMemberByName("emitters");
    EXPECT_STREQ(RValue_GetText(listed->arr->ItemAt(0)->obj->FindMemberByName("name")), "em_a");
    EXPECT_STREQ(RValue_GetText(fromSystem.value.obj->FindMemberByName("name")), "ps_main");
    // Bursting the asset into a system with one enabled emitter makes two more;
    // the asset's first emitter goes to the last of the three.
    const int32_t plain = ParticleSystem_CreateOnLayer(-1, true);
    ParticleEmitter_Create(plain);
    Call("part_particles_burst", {SysRef(plain), 100.0, 100.0, AssetRef(0)});
    ASSERT_EQ(ParticleSystem_Get(plain)->EmitterCount(), 3);
    EXPECT_EQ(Count(plain, 2), 4);
    EXPECT_EQ(Count(plain, 1), 2);
    EXPECT_EQ(Count(plain, 0), 0);
    EXPECT_GE(P(plain, 0, 2).x, 108.0f);
    EXPECT_EQ(Call("part_particles_burst", {SysRef(plain), 0.0, 0.0, 7.0}).error,
              "part_particles_burst argument 4 invalid reference to (particle_system_resource) - requested 7");
    EXPECT_TRUE(Call("particle_exists", {AssetRef(1)}).value.v64 != 0);
}

TEST_F(ParticleTest, DamagedChunksFailAndMutationsNeverCrash)
{
    const Image valid = BuildAssets();
    // A count past the chunk, and a record offset outside it.
    for (uint32_t at : {4u, 8u}) {
        Image bad = valid;
        const uint32_t body = bad.FindChunk("PSEM")->header + 8;
        const uint32_t huge = 0x40000000u;
        std::memcpy(&bad.bytes[body + at], &huge, 4);
        EXPECT_FALSE(Load(bad)) << at;
    }
    // Mutated counts meet a small memory figure; a type stepping itself reports quietly.
    MemoryManager::SetAvailableSource([] { return uint64_t(8) << 20; });
    g_bSuppressErrors = true;
    std::mt19937 random(2468);
    for (const char* tag : {"PSEM", "PSYS"}) {
        const ChunkPlace* place = valid.FindChunk(tag);
        ASSERT_NE(place, nullptr);
        for (int round = 0; round < 400; ++round) {
            Image image = valid;
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits; ++e) Damage::RandomEdit(image, random, place->header + 8, place->length);
            Load(image);
            for (int32_t a = 0; a < ParticleSystemResource_Count(); ++a) {
                const int32_t s = ParticleSystemResource_CreateInstance(a, -1, true, nullptr);
                ParticleSystem_Update(s);
                Particles_BurstAsset(s, 1, 1, a);
                ParticleSystem_Destroy(s);
            }
        }
    }
    g_bSuppressErrors = false;
    MemoryManager::SetAvailableSource(nullptr);
}

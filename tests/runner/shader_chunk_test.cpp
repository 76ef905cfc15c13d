// The shader chunk: entries with their program records and reflection,
// compile-error texts, empty slots and the extension block; damaged chunks
// fail with a message; random mutations never crash.
#include <cstring>
#include <random>

#include "datafile/damage.h"
#include "datafile/header.h"
#include "datafile/shaders.h"
#include "loader_fixture.h"
#include "core/graphics_service.h"
#include "world/drawing_service.h"
#include "runner/shader_chunk.h"
#include "core/graphics_service.h"

using namespace DataFile;

namespace {

// Builds a small data image in memory, loads it through the loader fixture and compares the parsed
// shader entries with the descriptions they came from. BuildShaders lays out the slots from
// ProgramDesc's program description and keeps the labels that AddShdr returns. Once the image is
// built, the tests turn those labels into addresses, either to check what was loaded or to damage
// one field before loading. The damage rows use fixed byte distances from the labels, so they
// depend on the record layout.
ShaderProgramDesc ProgramDesc(const char* code)
{
    ShaderProgramDesc p;
    p.header = 0x11223344u;
    p.buffers = {{"Globals", 1, 48}, {"Extra", 3, 16}};
    // After the name come buffer, offset, size, type, columns, rows and elements. The buffer
    // number is a position in the list above, not a slot: u_far's 1 means "Extra", whose slot is
    // 3. The size of u_offsets is 28 because its first three-column element is padded to 16 bytes
    // and the last takes 12.
    p.constants = {{"u_colour", 0, 0, 16, 3, 4, 1, 0}, {"u_offsets", 0, 16, 28, 3, 3, 1, 2}, {"u_far", 1, 4, 4, 3, 1, 1, 0}};
    p.samplers = {{"sampler__u_tex", 2}};
    p.inputs = {{"POSITION", 0}, {"TEXCOORD", 1}};
    // The terminating zero is stored too, so "SWSHvs" gives 7 bytes and the reading test can treat
    // the loaded code as a C string.
    p.code.assign(code, code + std::strlen(code) + 1);
    return p;
}

struct ShaderGame {
    Writer w;
    ShdrLabels shdr;
};

void BuildShaders(ShaderGame& g)
{
    AddGen8(g.w, Gen8Desc{});
    ShaderDesc full;
    full.name = "sh_full";
    full.kind = 3;
    full.vertex = ProgramDesc("SWSHvs");
    full.pixel = ProgramDesc("SWSHps");
    // The second sampler makes the stages differ, one for vertex and two for pixel, so a mix-up of
    // their reflection shows.
    full.pixel->samplers.push_back({"hv_BaseTexture", 0});
    full.attributes = {"in_Position", "in_TextureCoord"};
    full.extension = true;
    full.extensionVersion = 1;
    full.extensionPrograms[2] = {1, 2, 3};
    ShaderDesc broken;
    broken.name = "sh_broken";
    broken.pixelError = "line 3: syntax error";
    ShaderDesc bare;
    bare.name = "sh_bare";
    bare.extension = true; // version 0: no programs
    // The nullopt makes slot 1 empty, so "sh_broken" is entry 2 and "sh_bare" entry 3; the tests
    // use these positions.
    g.shdr = AddShdr(g.w, {full, std::nullopt, broken, bare});
}

// Counts calls of the loadShaders service: one after a good load, none after a refused chunk.
int g_shadersLoaded = 0;

class ShaderChunkTest : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        g_shadersLoaded = 0;
        // Starts from the defaults so that only loadShaders is replaced.
        GraphicsService g = GraphicsService_Defaults();
        g.loadShaders = [] { ++g_shadersLoaded; };
        GraphicsService_Install(g);
    }
    void TearDown() override
    {
        GraphicsService_Reset();
        LoaderTest::TearDown();
    }
    // The last error may be null, which a std::string must not be built from, so null becomes an
    // empty text.
    static std::string Error() { return LoadGame_LastError() ? LoadGame_LastError() : ""; }
};

TEST_F(ShaderChunkTest, EntriesRecordsAndReflectionAreRead)
{
    ShaderGame g;
    BuildShaders(g);
    const Image image = g.w.Build();
    ASSERT_TRUE(Load(image)) << Error();
    EXPECT_EQ(g_shadersLoaded, 1);
    ASSERT_EQ(ShaderChunk_Count(), 4);
    // An empty slot counts towards the four but has no entry; it reads as null, just like an index
    // outside the range on either side.
    EXPECT_EQ(ShaderChunk_Entry(1), nullptr);
    EXPECT_EQ(ShaderChunk_Entry(4), nullptr);
    EXPECT_EQ(ShaderChunk_Entry(-1), nullptr);

    const ShaderChunkEntry* full = ShaderChunk_Entry(0);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->name, "sh_full");
    EXPECT_EQ(full->kind, 3u) << "bit 31 (the extension block) is not part of the kind";
    EXPECT_EQ(full->attributes, (std::vector<std::string>{"in_Position", "in_TextureCoord"}));
    EXPECT_TRUE(full->hasPrograms);
    EXPECT_FALSE(full->hasCompileError);
    EXPECT_EQ(full->programs[6], image.AddressOf(g.shdr.vertex[0]));
    EXPECT_EQ(full->programs[7], image.AddressOf(g.shdr.pixel[0]));
    EXPECT_EQ(full->extensionSize[2], 3u);
    EXPECT_NE(full->extension[2], 0u);
    EXPECT_EQ(full->extension[0], 0u);
    const ShaderProgramRecord& v = full->vertex;
    EXPECT_EQ(v.header, 0x11223344u);
    ASSERT_EQ(v.buffers.size(), 2u);
    EXPECT_EQ(v.buffers[1].name, "Extra");
    EXPECT_EQ(v.buffers[1].slot, 3u);
    EXPECT_EQ(v.buffers[1].size, 16u);
    ASSERT_EQ(v.constants.size(), 3u);
    const ShaderProgramRecord::Constant& c = v.constants[1];
    EXPECT_EQ(c.name, "u_offsets");
    // Comparing the fields as one list shows all seven values when any of them differs.
    EXPECT_EQ((std::vector<uint32_t>{c.buffer, c.offset, c.size, c.type, c.columns, c.rows, c.elements}),
              (std::vector<uint32_t>{0, 16, 28, 3, 3, 1, 2}));
    ASSERT_EQ(v.samplers.size(), 1u);
    EXPECT_EQ(v.samplers[0].name, "sampler__u_tex");
    EXPECT_EQ(v.samplers[0].slot, 2u);
    ASSERT_EQ(v.inputs.size(), 2u);
    EXPECT_EQ(v.inputs[1].semantic, "TEXCOORD");
    EXPECT_EQ(v.inputs[1].index, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.code.data())), "SWSHvs");
    EXPECT_EQ(full->pixel.samplers.size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(full->pixel.code.data())), "SWSHps");

    const ShaderChunkEntry* broken = ShaderChunk_Entry(2);
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(broken->hasPrograms);
    EXPECT_TRUE(broken->hasCompileError);
    EXPECT_EQ(broken->compileError, "line 3: syntax error");
    EXPECT_EQ(broken->errorStage, 1);

    const ShaderChunkEntry* bare = ShaderChunk_Entry(3);
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->hasPrograms);
    EXPECT_FALSE(bare->hasCompileError);
    EXPECT_EQ(bare->extension[2], 0u);

    RunnerFreeGame();
    EXPECT_EQ(ShaderChunk_Count(), 0) << "nothing of a freed game's shaders stays";
}

TEST_F(ShaderChunkTest, DamagedChunksFailWithAMessage)
{
    struct Row {
        const char* name;
        void (*damage)(ShaderGame&, Image&);
    };
    // The body starts with the slot count, followed by a four-byte offset for each slot, so
    // Plus(4) is the offset of entry 0. Counts and sizes are damaged with the same helper as
    // offsets.
    const Row rows[] = {
        {"entry offset", [](ShaderGame& g, Image& i) { Damage::OffsetPastEnd(i, g.shdr.body.Plus(4)); }},
        {"entry count", [](ShaderGame& g, Image& i) { Damage::OffsetPastEnd(i, g.shdr.body); }},
        {"vertex record", [](ShaderGame& g, Image& i) { Damage::OffsetPastEnd(i, g.shdr.entries[0].Plus(32)); }},
        {"buffer table", [](ShaderGame& g, Image& i) { Damage::OffsetPastEnd(i, g.shdr.vertex[0].Plus(28)); }},
        {"constant count", [](ShaderGame& g, Image& i) { Damage::OffsetPastEnd(i, g.shdr.pixel[0].Plus(8)); }},
        {"byte code size", [](ShaderGame& g, Image& i) { Damage::OffsetPastEnd(i, g.shdr.pixel[0].Plus(24)); }},
        {"name of a constant", [](ShaderGame& g, Image& i) { Damage::UnterminatedString(i, g.shdr.vertex[0].Plus(52 + 40), "u_"); }},
        {"attribute count", [](ShaderGame& g, Image& i) { Damage::OffsetPastEnd(i, g.shdr.entries[0].Plus(40)); }},
        {"extension program", [](ShaderGame& g, Image& i) { Damage::OffsetPastEnd(i, g.shdr.entries[0].Plus(56 + 20)); }},
        {"compile-error text", [](ShaderGame& g, Image& i) { Damage::UnterminatedString(i, g.shdr.entries[2].Plus(36), "oops"); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row builds its own image, so the damage of one row cannot hide that of the next.
        ShaderGame g;
        BuildShaders(g);
        Image image = g.w.Build();
        r.damage(g, image);
        EXPECT_FALSE(Load(image));
        // The message has to name the chunk, and a refused load must leave no entries and never
        // reach loadShaders.
        EXPECT_NE(Error().find("SHDR"), std::string::npos) << Error();
        EXPECT_EQ(ShaderChunk_Count(), 0);
        EXPECT_EQ(g_shadersLoaded, 0);
        RunnerFreeGame();
    }
}

TEST_F(ShaderChunkTest, SharedRecordsCannotMultiplyTheFile)
{
    // Many entries naming one large record: the copies are refused before they
    // outgrow the file.
    Writer w;
    AddGen8(w, Gen8Desc{});
    ShaderDesc big;
    big.name = "sh_big";
    big.vertex = ProgramDesc("SWSHvs");
    // Each entry has two stages of 64 KiB, so 200 entries sharing this one would copy 25,600 KiB
    // out of a far smaller file.
    big.vertex->code.resize(64 * 1024, 0x5A);
    big.pixel = big.vertex;
    std::vector<std::optional<ShaderDesc>> list{big};
    // The empty slots reserve room in the offset table without adding records; the loop below
    // points them all at entry 0.
    list.resize(200, std::nullopt);
    ShdrLabels labels = AddShdr(w, list);
    Image image = w.Build();
    const uint32_t first = image.AddressOf(labels.entries[0]);
    for (uint32_t i = 1; i < 200; ++i)
        std::memcpy(&image.bytes[image.AddressOf(labels.body.Plus(4 + 4 * i))], &first, 4);
    EXPECT_FALSE(Load(image));
    // The text is checked so that a refusal for some other reason does not pass.
    EXPECT_NE(Error().find("more than the file"), std::string::npos) << Error();
}

TEST_F(ShaderChunkTest, RandomMutationsNeverCrash)
{
    ShaderGame g;
    BuildShaders(g);
    const Image valid = g.w.Build();
    const ChunkPlace* place = valid.FindChunk("SHDR");
    ASSERT_NE(place, nullptr);
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(2468);
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        Image image = valid;
        const int edits = 1 + static_cast<int>(random() % 4);
        // Only the shader chunk's body changes.
        for (int e = 0; e < edits; ++e) Damage::RandomEdit(image, random, place->header + 8, place->length);
        loaded += Load(image) ? 1 : 0;
        // Runs from -1 up to and including the count, so both indices just outside the range are
        // asked for as well.
        for (int32_t i = -1; i <= ShaderChunk_Count(); ++i) {
            if (const ShaderChunkEntry* e = ShaderChunk_Entry(i)) {
                EXPECT_LE(e->vertex.code.size(), image.bytes.size());
            }
        }
    }
    // If every mutated image were refused, the loop above would have had no entries to read.
    EXPECT_GT(loaded, 0);
}

} // namespace

// The loader's readers of outside files: the data file through both passes,
// the debug-information file, and "options.ini". Input: a byte choosing the
// reader, then the file. The data file's chunks reach their real readers:
// the graphics layer's texture pages, the renderer's sprites (bitmap,
// vector and skeleton records) and fonts, and the audio front's sounds,
// groups and audio data; with the requests area, the extension chunk reaches
// its reader (the packages read and walked, no library loaded).
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/memory.h"
#include "datafile/backgrounds.h"
#include "datafile/code.h"
#include "datafile/debug_info.h"
#include "datafile/fonts.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/options.h"
#include "datafile/particles.h"
#include "datafile/paths.h"
#include "datafile/rooms.h"
#include "datafile/sequences.h"
#include "datafile/shaders.h"
#include "datafile/sounds.h"
#include "datafile/sprites.h"
#include "datafile/tags.h"
#include "datafile/texture.h"
#include "datafile/texture_blobs.h"
#include "datafile/timelines.h"
#include "datafile/vector_sprites.h"
#include "datafile/wave.h"
#include "datafile/writer.h"
#include "core/error.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "runner/data_file.h"
#include "runner/debug_info.h"
#include "runner/game_options.h"
#include "runner/ini_file.h"
#include "runner/language.h"
#include "runner/tag_manager.h"
#ifdef HV_FUZZ_LOADER_READERS
#include "audio/audio_group.h"
#include "audio/sound_asset.h"
#include "draw/draw.h"
#include "gfx/gfx.h"
#include "platform/command_line.h"
#include "sound/sound.h"
#endif
#ifdef HV_FUZZ_LOADER_EXTENSIONS
#include "core/extension_service.h"
#include "core/value.h"
#include "datafile/extensions.h"
#include "requests/extension.h"
#endif

namespace {

#ifdef HV_FUZZ_LOADER_EXTENSIONS
// The extension chunk as the program reads it, the packages' functions and
// options then looked up; no library it names is loaded (a name could be any
// library of the system).
bool ReadExtensionChunk(const uint8_t* file, uint32_t fileSize, uint32_t body, uint32_t length)
{
    std::string error;
    if (!Extension_ReadChunk(file, fileSize, body, length, &error)) return false;
    for (int32_t package = 0; package < Extension_Count(); ++package) {
        RValue names, options;
        RValue_InitUndefined(&names);
        RValue_InitUndefined(&options);
        Extension_GetOptionNames(package, &names);
        Extension_GetOptions(package, &options);
        RValue_Free(&names);
        RValue_Free(&options);
    }
    Extension_FindFunctionId("ext_init");
    return true;
}
#endif

// The areas whose readers take the chunks, registered as the program does.
void RegisterReaders()
{
#ifdef HV_FUZZ_LOADER_EXTENSIONS
    static const bool extensions = [] {
        Extension_Register();
        ExtensionService table = ExtensionService_Get();
        table.loadChunk = &ReadExtensionChunk;
        ExtensionService_ReplaceForTest(table);
        return true;
    }();
    (void)extensions;
#endif
#ifdef HV_FUZZ_LOADER_READERS
    static const bool registered = [] {
        GFX_Register(&Draw_GraphicsRows());
        Draw_Register();
        Sound_Register();
        g_CommandLine.audio = true; // as without -noaudio: the audio chunks are read
        return true;
    }();
    (void)registered;
#endif
}

enum Reader : uint8_t { kDataFile, kDebugInfo, kOptionsIni, kReaders };

void ReadDataFile(const std::string& file)
{
    // The next load replaces the block and everything read from it.
    RunnerLoadGame_FromMemory(reinterpret_cast<const uint8_t*>(file.data()), static_cast<uint32_t>(file.size()));
    LoadGame_HeaderPass(GameData_Block(), GameData_Size());
    // A reader that raises a script error (an effect text that is not JSON) ends the load.
    try {
        LoadGame_ChunkPass(GameData_Block(), GameData_Size());
    } catch (const VVHVLException&) {
    }
    // What was read of the tags and languages is walked.
    const char* tags[] = {"enemy", "boss"};
    TagManager_GetAssets(tags, 2);
    TagManager_GetAssetIds(tags, 2, -1);
    size_t length = 0;
    for (int32_t i = 0; i < Language_Count(); ++i)
        for (const char* text : Language_At(i).texts) length += text ? std::strlen(text) : 0;
    static volatile size_t s_languageBytes;
    s_languageBytes = length;
    (void)s_languageBytes;
#ifdef HV_FUZZ_LOADER_READERS
    // The audio library keeps its sounds until the game ends: here, after each file.
    SoundTables_Clear();
    AudioGroupManager_Clear();
#endif
}

void ReadDebugInfo(const std::string& file)
{
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(file.size() + 1));
    std::memcpy(block, file.data(), file.size());
    DebugChunk_Load(block, static_cast<uint32_t>(file.size())); // takes the block
    for (int32_t i = -1; i < 4; ++i) {
        DebugInfo_GetCodeRecord(i);
        DebugChunk_GetSourceText(i);
    }
    DebugChunk_Free();
}

void ReadOptionsIni(const std::string& file)
{
    IniFile ini;
    ini.Parse(file.data(), static_cast<uint32_t>(file.size()));
    for (int32_t s = 0; s < ini.SectionCount(); ++s) ini.Find(ini.SectionName(s), "PreGraphicsInitFile");
    // Applying the file may load a library a "PreGraphicsInitFile" key names:
    // only files without one are applied.
    if (file.find("PreGraphicsInitFile") == std::string::npos) Options_ReadIni(&ini);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartRuntime();
    RegisterReaders();
    if (size == 0) return 0;
    std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Unless the top bit of the choice is set, the container length is made to
    // match, so that mutations that move bytes still reach the chunks.
    if (!(data[0] & 0x80) && file.size() >= 8) {
        const uint32_t length = static_cast<uint32_t>(file.size() - 8);
        std::memcpy(&file[4], &length, 4);
    }
    switch ((data[0] & 0x7F) % kReaders) {
    case kDataFile: ReadDataFile(file); break;
    case kDebugInfo: ReadDebugInfo(file); break;
    default: ReadOptionsIni(file); break;
    }
    Fuzz_EndInput();
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    using namespace DataFile;
    auto add = [&](Reader reader, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> s{reader};
        s.insert(s.end(), bytes.begin(), bytes.end());
        seeds.push_back(s);
    };
    // A data file with a chunk of every kind the loader reads itself.
    Writer w;
    Gen8Desc header;
    header.roomOrder = {0, 1};
    AddGen8(w, header);
    AddStrg(w);
    AddCode(w, {{"code_a", {0x11000000u, 0x40000000u | (2u << 24), 0, 0, 0x01000000u}}});
    ObjectDesc object;
    object.name = "obj_a";
    object.events.push_back({3, 0, 0, true});
    ObjectDesc child = object;
    child.name = "obj_b";
    child.parent = 0;
    AddObjt(w, {object, child});
    RoomInstanceDesc placed{};
    placed.id = 100001;
    RoomDesc room;
    room.name = "rm_a";
    room.instances = {placed};
    room.views = {RoomViewDesc{}};
    RoomDesc layered = room;
    layered.name = "rm_b";
    layered.recordVersion = 2;
    layered.recordVersion = 3;
    layered.views = std::vector<RoomViewDesc>(9); // one past the eight a room has
    layered.sequences = {0};
    RoomLayerDesc layer;
    layer.name = "Instances";
    layer.instances = {100001};
    // A layer of every other type, with elements of every asset kind.
    RoomLayerDesc back;
    back.name = "Back";
    back.type = 1;
    back.depth = 300;
    RoomLayerDesc assets;
    assets.name = "Assets";
    assets.type = 3;
    assets.tiles = {RoomTileDesc{}};
    assets.sprites = {RoomSpriteDesc{}};
    assets.sequences = {RoomSequenceDesc{}};
    assets.particles = {RoomParticleDesc{}};
    RoomTextDesc text;
    text.text = "hi";
    assets.texts = {text};
    RoomLayerDesc tiles;
    tiles.name = "Tiles";
    tiles.type = 4;
    tiles.tilemap = {0, 4, 3, Tilemap_Encode({1, 1, 1, 2, 3, 4, 0, 0, 0, 0, 5, 5})};
    RoomLayerDesc fx;
    fx.name = "Fx";
    fx.type = 6;
    fx.effectType = "_filter_x";
    fx.params = {{0, "g_A", "1.5"}, {1, "g_C", "#FF00FF80"}, {2, "g_T", "t"}};
    layered.layers = {layer, back, assets, tiles, fx};
    AddRoom(w, {room, layered});
    BackgroundDesc tileset;
    tileset.name = "ts_a";
    tileset.framesPerTile = 2;
    tileset.tileCount = 2;
    tileset.frameTime = 1000;
    tileset.tileIds = {0, 1, 2, 3};
    BackgroundDesc plain;
    plain.version = 1;
    AddBgnd(w, {tileset, std::nullopt, plain});
    TimelineDesc timeline;
    timeline.name = "tl_a";
    timeline.moments = {{0, 0}, {5, 0}};
    AddTmln(w, {timeline});
    PathDesc path;
    path.name = "pth_a";
    path.kind = 1;
    path.points = {{0, 0, 100}, {100, 0, 50}, {100, 100, 100}};
    AddPath(w, {path, std::nullopt});
    const TpagLabels tpag = AddTpag(w, {TexturePageEntryDesc{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0}});
    AddTxtr(w, {TextureDesc{.width = 8, .height = 8, .blob = PageCodecBz2Blob(8, 8, std::vector<uint8_t>(8 * 8 * 4, 0x80))}});
    // Sprites: a bitmap one with its mask, an empty slot, a vector one.
    SpriteDesc bitmap;
    bitmap.name = "spr_a";
    bitmap.width = bitmap.height = 8;
    bitmap.right = bitmap.bottom = 7;
    bitmap.frames = {tpag.entries[0], tpag.entries[0]};
    bitmap.masks = {SpriteMaskBits(8, 8, [](int32_t x, int32_t y) { return x < y; }),
                    SpriteMaskBits(8, 8, [](int32_t x, int32_t y) { return x > y; })};
    VectorSpriteDesc shape;
    shape.right = shape.bottom = 160;
    shape.items = {VectorSolidShape(1, 0, 0, 160, 160, 0xFF0000FFu)};
    shape.frames = {{VectorObjectDesc{}}};
    SpriteDesc vector;
    vector.name = "spr_v";
    vector.extended = true, vector.kind = 1, vector.vectorVersion = 4;
    vector.vectorData = VectorSpriteBlob(shape);
    AddSprt(w, {bitmap, std::nullopt, vector});
    FontDesc font;
    font.entry = tpag.entries[0];
    font.glyphs = {FontGlyphDesc{.code = 65, .width = 4, .height = 8, .advance = 5, .kerning = {{66, -1}}},
                   FontGlyphDesc{.code = 66, .x = 4, .width = 4, .height = 8, .advance = 5}};
    AddFont(w, {font, std::nullopt});
    SoundDesc sound;
    sound.name = "snd_a";
    SoundDesc streamed = sound;
    streamed.name = "snd_s";
    streamed.kind = 100;
    streamed.file = "snd_s.ogg";
    AddSond(w, {sound, streamed, std::nullopt});
    AddAgrp(w, {OptText("audiogroup_default")});
    AddAudo(w, {WaveImage(WaveDesc{.samples = std::vector<uint8_t>(64, 0x10)})});
    ShaderProgramDesc program;
    program.buffers = {{"b", 0, 32}};
    program.constants = {{"u", 0, 0, 16, 3, 4, 1, 0}};
    program.samplers = {{"s", 1}};
    program.inputs = {{"POSITION", 0}};
    program.code = {'S', 'W', 'S', 'H', 'x', 0};
    ShaderDesc shader;
    shader.name = "sh_a";
    shader.vertex = program;
    shader.pixel = program;
    shader.attributes = {"in_Position"};
    ShaderDesc failed;
    failed.name = "sh_b";
    failed.vertexError = "error";
    failed.extension = true;
    failed.extensionVersion = 1;
    failed.extensionPrograms[0] = {1, 2};
    AddShdr(w, {shader, std::nullopt, failed});
    CurveDesc curve;
    curve.name = "ac_a";
    curve.channels = {{"x", 1, 4, {{0, 0}, {1, 1}}}};
    AddAcrv(w, {curve, std::nullopt});
    SequenceDesc sequence;
    sequence.name = "seq_a";
    TrackDesc real;
    real.typeName = "HVRealTrack";
    real.keyframes = {{0, 2, 0, 0, {{0, {KFloat(1), KInt(1), KInt(0)}, curve}}}};
    TrackDesc group;
    group.tags = {{0, 1}, {1, 0}};
    group.children = {real};
    sequence.tracks = {group};
    sequence.messages = {{1, 0, 0, 0, {{0, {"m"}}}}};
    sequence.functions = {{0, "f"}};
    sequence.moments = {{2, 0, 0, 0, {{0, {"g"}}}}};
    AddSeqn(w, {sequence, std::nullopt});
    PsemDesc emitter;
    emitter.name = "em_a";
    emitter.mode = 1;
    emitter.deathNumber = 2;
    AddPsem(w, {emitter, std::nullopt, emitter});
    PsysDesc particles;
    particles.name = "ps_a";
    particles.emitters = {0, 1, 2, 9};
    AddPsys(w, {particles, std::nullopt});
    AddTags(w, {1, {"enemy", "boss"}, {{0x00000000u, {"enemy"}}, {0x01000003u, {"boss", "new"}}, {0x01000001u, {}}}});
    AddLang(w, {{"hello", "bye"}, {{"English", "GB", {"Hello", "Bye"}}}});
#ifdef HV_FUZZ_LOADER_EXTENSIONS
    ExtFileDesc extFile;
    extFile.fileName = "ext.dll";
    extFile.init = "ext_init";
    extFile.final = "ext_final";
    extFile.functions = {ExtFunctionDesc{.name = "ext_init", .id = 0, .external = "ext_init"},
                         ExtFunctionDesc{.name = "ext_add", .id = 1, .external = "ext_add", .argumentTypes = {2, 2}}};
    ExtPackageDesc package;
    package.name = "Ext";
    package.version = "1.0.0";
    package.files = {extFile};
    package.options = {ExtOptionDesc{"Flag", "VHJ1ZQ==", 0}, ExtOptionDesc{"Name", "Ym9i", 2}};
    AddExtn(w, {package, std::nullopt});
#endif
    add(kDataFile, w.Build().bytes);
    Gen8Desc old;
    old.version = 13;
    Writer w13;
    AddGen8(w13, old);
    add(kDataFile, w13.Build().bytes);

    Writer dw(TextPlacement::Inline);
    DebugInfoDesc di;
    di.recordIndex = {1, 0};
    di.records = {std::vector<uint32_t>{10, 20, 30}, std::nullopt};
    AddDbgi(dw, di);
    AddDebugScpt(dw, {"x = 1;", std::nullopt});
    add(kDebugInfo, dw.Build().bytes);

    const std::string ini = OptionsIni_Text({{"Windows", {{"SleepMargin", "4"}, {"VertexBufferMethod", "1"}}},
                                             {"DEFAULT", {{"Debug", "0"}, {"OrientPortrait", "True"}}}});
    add(kOptionsIni, std::vector<uint8_t>(ini.begin(), ini.end()));
}

#include "runner/data_file.h"
#include "world/drawing_service.h"
#include "world/particle_service.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/memory.h"
#include "core/value.h"
#include "core/variable.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/input_file.h"
#include "platform/support.h"
#include "builtins/platform_builtins.h"
#include "builtins/sandbox.h"
#include "runner/area_chunks.h"
#include "builtins/audio_service.h"
#include "runner/background_chunk.h"
#include "runner/code_chunk.h"
#include "runner/compiled_code.h"
#include "runner/debug_info.h"
#include "runner/game_header.h"
#include "runner/game_options.h"
#include "runner/ini_file.h"
#include "runner/instance_commands.h"
#include "runner/language.h"
#include "runner/motion_grid.h"
#include "runner/object_table.h"
#include "runner/path.h"
#include "runner/path_chunk.h"
#include "runner/program_entry.h"
#include "runner/room_chunk.h"
#include "runner/startup.h"
#include "runner/shader_chunk.h"
#include "runner/sprite_service.h"
#include "runner/tag_manager.h"
#include "runner/texture_chunk.h"
#include "runner/timeline_chunk.h"
#include "world/background.h"
#include "world/camera.h"
#include "world/room_list.h"
#include "world/timeline.h"
#include "core/extension_service.h"
#include "core/graphics_service.h"

// ---- DataView -------------------------------------------------------------------------------

bool DataView::U8(uint64_t offset, uint8_t& out) const
{
    if (!Has(offset, 1)) return false;
    out = m_base[offset];
    return true;
}

bool DataView::U16(uint64_t offset, uint16_t& out) const
{
    if (!Has(offset, 2)) return false;
    out = static_cast<uint16_t>(m_base[offset] | (m_base[offset + 1] << 8));
    return true;
}

bool DataView::U32(uint64_t offset, uint32_t& out) const
{
    if (!Has(offset, 4)) return false;
    const uint8_t* p = m_base + offset;
    out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return true;
}

bool DataView::U64(uint64_t offset, uint64_t& out) const
{
    uint32_t lo = 0, hi = 0;
    if (!U32(offset, lo) || !U32(offset + 4, hi)) return false;
    out = uint64_t(lo) | uint64_t(hi) << 32;
    return true;
}

bool DataView::F32(uint64_t offset, float& out) const
{
    uint32_t bits = 0;
    if (!U32(offset, bits)) return false;
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

bool DataView::Text(uint32_t ref, const char*& out) const
{
    out = nullptr;
    if (ref == 0) return true;
    if (ref >= m_size) return false;
    // The terminator must lie inside the file.
    if (std::memchr(m_base + ref, 0, m_size - ref) == nullptr) return false;
    out = reinterpret_cast<const char*>(m_base + ref);
    return true;
}

// ---- ChunkReader ----------------------------------------------------------------------------

bool ChunkReader::Fail(const char* what, uint64_t offset)
{
    if (m_ok) {
        char tag[5];
        LoadGame_Error("%s chunk: %s (file offset %llu, file size %u)", DataFile_TagText(m_tag, tag), what,
                       static_cast<unsigned long long>(offset), m_file.Size());
    }
    m_ok = false;
    return false;
}

namespace
{
// One typed field of the file through the reader's sticky failure.
template <typename T>
T ReadField(ChunkReader& chunk, uint64_t offset, bool (DataView::*read)(uint64_t, T&) const)
{
    T v{};
    if (chunk.Ok() && !(chunk.File().*read)(offset, v)) chunk.Fail("a field lies past the end of the file", offset);
    return chunk.Ok() ? v : T{};
}
} // namespace

uint8_t ChunkReader::U8(uint64_t offset) { return ReadField(*this, offset, &DataView::U8); }
uint16_t ChunkReader::U16(uint64_t offset) { return ReadField(*this, offset, &DataView::U16); }
uint32_t ChunkReader::U32(uint64_t offset) { return ReadField(*this, offset, &DataView::U32); }
uint64_t ChunkReader::U64(uint64_t offset) { return ReadField(*this, offset, &DataView::U64); }
float ChunkReader::F32(uint64_t offset) { return ReadField(*this, offset, &DataView::F32); }

const char* ChunkReader::Text(uint32_t ref)
{
    const char* text = nullptr;
    if (m_ok && !m_file.Text(ref, text)) Fail("a string does not end inside the file", ref);
    return m_ok ? text : nullptr;
}

bool ChunkReader::Table(uint64_t offset, uint64_t count, uint64_t entrySize)
{
    if (!m_ok) return false;
    // count and entrySize are at most 32 bits wide, so the product cannot overflow.
    if (!m_file.Has(offset, count * entrySize)) return Fail("a table runs past the end of the file", offset);
    return true;
}

bool ChunkReader::BodyHas(uint64_t bytes)
{
    if (!m_ok) return false;
    if (bytes > m_length) return Fail("the chunk is too short", m_body);
    return true;
}

// ---- tags and errors ------------------------------------------------------------------------

const char* DataFile_TagText(uint32_t tag, char (&out)[5])
{
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        out[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    out[4] = '\0';
    return out;
}

namespace {

// The loader's own state: the block and what was learned about it.
struct LoaderState {
    uint8_t* block = nullptr; // MemoryManager block, owned
    uint32_t size = 0;
    uint8_t* writable = nullptr; // the block the passes read (patched in place)
    DataView view{};
    char* fileName = nullptr; // owned copy
    char* folder = nullptr;   // owned copy
    char error[512] = {};
    bool failed = false;
    std::string refusal; // why the last data file there was not read
    bool builtinsRegistered = false; // InitHVLFunctions ran for this run
    uint32_t codeBody = 0;           // the CODE chunk of the file being read
    uint32_t codeLength = 0;
    bool hasCodeBody = false;
};
LoaderState g_Loader;

void Loader_SetPath(const char* path)
{
    char* copy = VM_StrDup(path); // path may be the name held so far
    VM_Free(g_Loader.fileName);
    VM_Free(g_Loader.folder);
    g_Loader.fileName = copy;
    path = copy;
    // The folder is the path cut after its last "/" (or its last "\" without one).
    const char* cut = std::strrchr(path, '/');
    if (cut == nullptr) cut = std::strrchr(path, '\\');
    const size_t length = cut ? static_cast<size_t>(cut - path) + 1 : 0;
    g_Loader.folder = static_cast<char*>(MEM_ALLOC(length + 1));
    if (g_Loader.folder && length) std::memcpy(g_Loader.folder, path, length);
}

void Loader_TakeBlock(uint8_t* block, uint32_t size)
{
    if (g_Loader.block != block) MEM_FREE(g_Loader.block);
    CodeChunk_ForgetBlock();
    CompiledCode_ForgetBlock();
    g_Loader.block = block;
    g_Loader.size = size;
}

// The passes read the block they are given; ownership stays with the caller.
// Only the loader's own block is patched in place. False for a block too large
// for the format's 32-bit offsets.
bool Loader_View(const uint8_t* block, uint64_t size)
{
    if (block == nullptr || size > 0xFFFFFFFFull) {
        g_Loader.writable = nullptr;
        g_Loader.view = DataView();
        return block == nullptr && size == 0;
    }
    g_Loader.writable = block == g_Loader.block ? g_Loader.block : nullptr;
    g_Loader.view = DataView(block, static_cast<uint32_t>(size));
    return true;
}

// Reads a file of the container format ("FORM", length L, L bytes) whole into
// a new block. Everything is weighed before anything of the file's size is
// allocated: the file must be a regular file of at most maxSize bytes whose
// first eight bytes give its size as L + 8. Null (the reason in *why) when it
// is not read; a size that does not match is also reported as the header pass
// reports it when reportSize is set.
uint8_t* ReadContainerFile(const char* path, uint64_t maxSize, bool reportSize, uint32_t& size, std::string& why)
{
    InputFile file;
    const InputFile::Status status = file.Open(path);
    if (status != InputFile::kOpen) {
        why = InputFile::StatusText(status);
        return nullptr;
    }
    uint8_t header[8] = {};
    uint32_t container = 0;
    if (file.Size() >= 8 && file.ReadAt(0, header, 8))
        container = uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 |
                    uint32_t(header[7]) << 24;
    if (file.Size() < 8 || uint64_t(container) + 8 != file.Size()) {
        if (reportSize)
            g_DebugConsole.Output("Error attempting to load wad file with unexpected size %d szFORM %d\n",
                                  static_cast<int>(file.Size()), static_cast<int>(container));
        // How it does not match says what happened to the file.
        char how[160];
        if (file.Size() < 8)
            std::snprintf(how, sizeof how, "%llu bytes, shorter than a header",
                          static_cast<unsigned long long>(file.Size()));
        else
            std::snprintf(how, sizeof how, "%llu bytes where its header gives %llu; %s",
                          static_cast<unsigned long long>(file.Size()),
                          static_cast<unsigned long long>(uint64_t(container) + 8),
                          file.Size() < uint64_t(container) + 8 ? "the file is cut short"
                                                                : "its header is damaged or bytes were added");
        why = std::string("its size does not match its container length: ") + how;
        return nullptr;
    }
    if (file.Size() > maxSize) {
        why = "larger than the format allows";
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(MEM_ALLOC_RAW(file.Size() + 1));
    if (block == nullptr || !file.ReadAt(0, block, file.Size())) {
        MEM_FREE(block);
        why = "unreadable";
        return nullptr;
    }
    size = static_cast<uint32_t>(file.Size());
    return block;
}

// Walks the chunks of a container; calls visit(tag, offset of the body,
// body length) for every chunk, zero-length ones included. False (with a load
// error) when a chunk header or body runs past the end of the file, or when
// visit answers false.
template <typename Visit>
bool WalkChunks(const DataView& view, Visit&& visit)
{
    uint64_t pos = 8;
    while (pos < view.Size()) {
        uint32_t tag = 0, length = 0;
        if (!view.U32(pos, tag) || !view.U32(pos + 4, length)) {
            LoadGame_Error("a chunk header at %llu runs past the end of the file (%u bytes)",
                           static_cast<unsigned long long>(pos), view.Size());
            return false;
        }
        if (!view.Has(pos + 8, length)) {
            char text[5];
            LoadGame_Error("chunk %s at %llu has length %u, past the end of the file (%u bytes)",
                           DataFile_TagText(tag, text), static_cast<unsigned long long>(pos), length, view.Size());
            return false;
        }
        if (!visit(tag, static_cast<uint32_t>(pos + 8), length)) return false;
        pos += 8ull + length;
    }
    return true;
}

// The container length check both passes make.
bool ContainerSizeMatches(const DataView& view, uint32_t& container)
{
    container = 0;
    if (!view.U32(4, container)) return false;
    return uint64_t(container) + 8 == view.Size();
}

bool g_HasCodeChunk = false;

// Finds the first non-empty CODE chunk before the chunks are read (the
// relocation chunks may come before it). Silent: the walk proper reports a
// damaged chunk list.
void FindCodeBody(const DataView& view)
{
    g_Loader.hasCodeBody = false;
    g_Loader.codeBody = g_Loader.codeLength = 0;
    for (uint64_t pos = 8;;) {
        uint32_t tag = 0, length = 0;
        if (!view.U32(pos, tag) || !view.U32(pos + 4, length) || !view.Has(pos + 8, length)) return;
        if (tag == DataFile_Tag("CODE") && length != 0) {
            g_Loader.hasCodeBody = true;
            g_Loader.codeBody = static_cast<uint32_t>(pos + 8);
            g_Loader.codeLength = length;
            return;
        }
        pos += 8ull + length;
    }
}

// New objects belong to the loading generation until the chunk pass ends,
// whichever way it ends.
struct ScriptPassScope {
    ScriptPassScope() { LoadGame_BeginScripts(); }
    ~ScriptPassScope() { LoadGame_EndScripts(); }
    ScriptPassScope(const ScriptPassScope&) = delete;
    ScriptPassScope& operator=(const ScriptPassScope&) = delete;
};

} // namespace

bool LoadGame_CodeBody(uint32_t& offset, uint32_t& length)
{
    offset = g_Loader.codeBody;
    length = g_Loader.codeLength;
    return g_Loader.hasCodeBody;
}

namespace {
// The first load error is kept for LoadGame_LastError.
void KeepLoadError(const char* text)
{
    if (!g_Loader.failed) std::snprintf(g_Loader.error, sizeof g_Loader.error, "%s", text);
    g_Loader.failed = true;
}
// Whether the last data file that could not be read was simply not there.
bool s_gameMissing = false;
} // namespace

void LoadGame_Error(const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    KeepLoadError(text);
    g_DebugConsole.Output("Error on load\n%s\n", text);
}

const char* LoadGame_LastError() { return g_Loader.failed ? g_Loader.error : nullptr; }

void LoadGame_ClearError()
{
    g_Loader.failed = false;
    g_Loader.error[0] = '\0';
}

std::string LoadGame_FileProblem()
{
    const char* why = LoadGame_LastError();
    if (why == nullptr) return {};
    // Data handed over in memory has no file to name.
    const std::string which = g_Loader.fileName && *g_Loader.fileName
                                  ? std::string("the data file \"") + g_Loader.fileName + "\" is"
                                  : std::string("the game's data is");
    return which + " damaged or made for another build: " + why;
}

std::string LoadGame_FailureDialog(const char* text)
{
    std::string dialog = text;
    std::string problem = LoadGame_FileProblem();
    if (problem.empty()) return dialog;
    problem[0] = char(std::toupper(static_cast<unsigned char>(problem[0]))); // a sentence of its own
    return dialog + "\n\n" + problem + ".";
}

uint8_t* GameData_Block() { return g_Loader.block; }
uint32_t GameData_Size() { return g_Loader.size; }
const DataView& GameData_View() { return g_Loader.view; }
uint8_t* GameData_Writable() { return g_Loader.writable; }
const char* GameData_FileName() { return g_Loader.fileName; }
const char* GameData_Folder() { return g_Loader.folder ? g_Loader.folder : ""; }

// ---- RunnerLoadGame -------------------------------------------------------------------------

uint8_t* RunnerLoadGame_FromPath(const char* path)
{
    LoadGame_ClearError();
    g_pStartupConsole->Output("RunnerLoadGame: %s\n", path);
    // The game's folder is the named file's own. A file that is not there is
    // looked for in the save area, through its mapping (a name that would
    // leave it is refused, and stays missing).
    Sandbox_InitWorkingDirectory(path);
    char saved[kSandboxMaxPath] = "";
    if (!File_Exists(path)) {
        if (!*Sandbox_SaveArea()) Sandbox_Paths().savePrefix = Platform_GetSavePrefix();
        LoadSave_MapToSaveArea(saved, sizeof saved, path);
        g_pStartupConsole->Output("not in bundle");
        if (*saved) path = saved;
    }
    g_pStartupConsole->Output("RunnerLoadGame() - %s\n", path);
    g_pStartupConsole->Output("VVG Game launching. Game file: %s\n", path);
    // A block still in memory is used again only for the same file.
    if (g_Loader.block != nullptr && (g_Loader.fileName == nullptr || std::strcmp(g_Loader.fileName, path) != 0))
        Loader_TakeBlock(nullptr, 0);
    Loader_SetPath(path);
    path = g_Loader.fileName;
    // From here on the game's own files (options, audio groups, texture pages,
    // side files) are looked for beside the data file, wherever the program runs.
    Sandbox_InitWorkingDirectory(path);

    // "options.ini" is looked for only beside the data file.
    IniFile iniFile;
    bool haveIni = false;
    if (g_Loader.folder && g_Loader.folder[0] != '\0') {
        char* iniPath = static_cast<char*>(MEM_ALLOC(std::strlen(g_Loader.folder) + sizeof "options.ini"));
        std::strcpy(iniPath, g_Loader.folder);
        std::strcat(iniPath, "options.ini");
        g_pStartupConsole->Output("Checking if INIFile exists at %s\n", iniPath);
        if (File_Exists(iniPath)) {
            g_pStartupConsole->Output("INIFile %s Exists, loading....\n", iniPath);
            const char* why = nullptr;
            haveIni = iniFile.Load(iniPath, &why);
            if (!haveIni) g_DebugConsole.Output("%s was not read: %s\n", iniPath, why);
        }
        MEM_FREE(iniPath);
    }
    Options_ReadIni(haveIni ? &iniFile : nullptr);

    // The debug information: the extension of the file name (not of a folder
    // on its path) becomes ".vvdebug".
    {
        const char* name = path + std::strlen(g_Loader.folder ? g_Loader.folder : "");
        const char* dot = std::strrchr(name, '.');
        const size_t stem = dot ? static_cast<size_t>(dot - path) : std::strlen(path);
        char* debugPath = static_cast<char*>(MEM_ALLOC(stem + sizeof ".vvdebug"));
        std::memcpy(debugPath, path, stem);
        std::strcpy(debugPath + stem, ".vvdebug");
        DebugChunk_Free();
        if (File_Exists(debugPath)) {
            // A file that is not a container of its own size is ignored unread.
            uint32_t size = 0;
            std::string why;
            if (uint8_t* bytes = ReadContainerFile(debugPath, kDebugInfoMaxBytes, false, size, why))
                DebugChunk_Load(bytes, size);
            else
                g_DebugConsole.Output("%s was not read: %s\n", debugPath, why.c_str());
        }
        MEM_FREE(debugPath);
    }

    g_pStartupConsole->Output("Reading File %s\n", path);
    if (g_Loader.block == nullptr) {
        uint32_t size = 0;
        std::string why;
        uint8_t* block = ReadContainerFile(path, kDataFileMaxBytes, true, size, why);
        if (block == nullptr) {
            char text[512];
            std::snprintf(text, sizeof text, "%s was not read: %s", path, why.c_str());
            KeepLoadError(text);
            // A missing file is reported by the caller; a refused one is said here, once.
            s_gameMissing = why == InputFile::StatusText(InputFile::kMissing);
            if (!s_gameMissing) {
                g_Loader.refusal = why;
                g_ErrorConsole.Output("FAILED to load File %s: it was refused (%s)\n", path, why.c_str());
            }
            return nullptr;
        }
        Loader_TakeBlock(block, size);
    }
    g_pStartupConsole->Output("Loaded File %s(%d)\n", path, static_cast<int>(g_Loader.size));
    return g_Loader.block;
}

uint8_t* RunnerLoadGame_FromMemory(const uint8_t* bytes, uint32_t size)
{
    auto* block = static_cast<uint8_t*>(MEM_ALLOC_RAW(uint64_t(size) + 1));
    if (block == nullptr) return nullptr;
    if (size) std::memcpy(block, bytes, size);
    Loader_TakeBlock(block, size);
    return block;
}

uint8_t* RunnerLoadGame()
{
    const char* given = Runner_GetDataFilePath();
    std::string path = given ? given : "";
    if (path.empty()) {
        g_pStartupConsole->Output("RunnerLoadGame: %s\n", "");
        // No game named: headless runs never ask, others ask once.
        std::optional<std::string> chosen;
        if (!g_CommandLine.headless) chosen = Platform_AskGameFile();
        if (!chosen || chosen->empty()) {
            // No picker could be shown or none was chosen: say where the game was looked for.
            const std::string looked = Path_GetDirectory(Platform_GetProgramPath(), true) + "data.win";
            g_ErrorConsole.Output("Unable to find game!!: %s\n", looked.c_str());
            Runner_EndProcess(1);
            return nullptr;
        }
        path = *chosen;
        Runner_SetDataFilePath(path.c_str());
    }
    uint8_t* block = RunnerLoadGame_FromPath(path.c_str());
    if (block == nullptr) {
        if (s_gameMissing) {
            g_ErrorConsole.Output("Unable to find game!!: %s\n", path.c_str());
            // A window's user sees the dialog too; a headless run has only the line.
            if (!g_CommandLine.headless) ShowMessageBox("Unable to find game!!: " + path);
        } else {
            // Said on standard error already; the headless backend only logs the dialog.
            ShowMessageBox(std::string("FAILED to load File ") + (g_Loader.fileName ? g_Loader.fileName : path.c_str()) +
                           "\n\nIt was refused: " + g_Loader.refusal + ".");
        }
        Runner_EndProcess(1);
        return nullptr;
    }
    return block;
}

const uint8_t* Game_Data() { return g_Loader.block; }
uint64_t Game_DataSize() { return g_Loader.size; }

// ---- the passes ---------------------------------------------------------------------------

bool LoadGame_ScriptTableChunk(uint32_t tag, ChunkReader& chunk, bool headerPass)
{
    switch (tag) {
    case DataFile_Tag("VARI"): return headerPass ? CompiledCode_LoadVariChunk(chunk) : true;
    case DataFile_Tag("FUNC"): return headerPass || FUNC_Load(chunk);
    case DataFile_Tag("SCPT"): return headerPass || SCPT_Load(chunk);
    case DataFile_Tag("GLOB"): return headerPass || GLOB_Load(chunk);
    default: return true;
    }
}

bool LoadGame_HeaderPass(const uint8_t* block, uint64_t size)
{
    LoadGame_ClearError();
    g_HasCodeChunk = false;
    uint32_t container = 0;
    if (!Loader_View(block, size) || !ContainerSizeMatches(g_Loader.view, container)) {
        g_DebugConsole.Output("Error attempting to load wad file with unexpected size %d szFORM %d\n",
                              static_cast<int>(size), static_cast<int>(container));
        LoadGame_Error("the file size %llu does not match its container length %u",
                       static_cast<unsigned long long>(size), container);
        return false;
    }
    FindCodeBody(g_Loader.view);
    return WalkChunks(g_Loader.view, [](uint32_t tag, uint32_t body, uint32_t length) {
        if (length == 0) return true;
        ChunkReader chunk(g_Loader.view, tag, body, length);
        switch (tag) {
        case DataFile_Tag("EXTN"):
            g_pStartupConsole->Output("Extension_Load()\n");
            if (ExtensionService_Get().loadChunk(g_Loader.view.Base(), g_Loader.view.Size(), body, length)) return true;
            LoadGame_Error("the extension chunk could not be read");
            return false;
        case DataFile_Tag("GEN7"):
        case DataFile_Tag("GEN8"):
        case DataFile_Tag("GENL"):
            g_pStartupConsole->Output("Get Header Information\n");
            if (!GEN8_ReadHeader(chunk)) return false;
            g_VariableNewFormat = g_GameHeader.newLayouts;
            g_pStartupConsole->Output("InitHVLFunctions\n");
            // Once per run, however many headers the file has.
            if (!g_Loader.builtinsRegistered) {
                InitHVLFunctions();
                Loader_RegisterCompiledBuiltins();
                Runner_CheckRegistrations();
            }
            g_Loader.builtinsRegistered = true;
            return true;
        case DataFile_Tag("STRG"):
            g_pStartupConsole->Output("ID_STRG\n");
            return STRG_Load(chunk);
        case DataFile_Tag("CODE"):
            g_pStartupConsole->Output("Code_Load()\n");
            g_HasCodeChunk = true;
            return true;
        case DataFile_Tag("VARI"):
            g_pStartupConsole->Output("VARI_Load()\n");
            return LoadGame_ScriptTableChunk(tag, chunk, true);
        default:
            return true;
        }
    });
}

namespace {

// Chunks of subsystems whose readers are not part of the runner: accepted.
bool IsResourceChunk(uint32_t tag)
{
    static constexpr uint32_t kTags[] = {
        DataFile_Tag("EMBI"), DataFile_Tag("PSEM"), DataFile_Tag("TGIN"),
        DataFile_Tag("SEQN"),
        DataFile_Tag("SHDR"), DataFile_Tag("FEDS"), DataFile_Tag("PSYS"),
        DataFile_Tag("FONT"), DataFile_Tag("ACRV"),
        // Read by the header pass, or carried for tools only.
        DataFile_Tag("STRG"), DataFile_Tag("DAFL"), DataFile_Tag("EXTN"), DataFile_Tag("HELP"),
        DataFile_Tag("RASP"), DataFile_Tag("PSPS"), DataFile_Tag("STAT")};
    for (uint32_t t : kTags)
        if (t == tag) return true;
    return false;
}

} // namespace

bool LoadGame_ChunkPass(const uint8_t* block, uint64_t size)
{
    g_pStartupConsole->Output("initialise everything! %p, %u\n", static_cast<const void*>(block),
                              static_cast<unsigned>(size));
    const bool viewed = Loader_View(block, size);
    Object_Init();
    Options_Reset();
    TXTR_Reset();
    ShaderChunk_Reset();
    CodeLists_Reset();
    // A file without one of these chunks keeps nothing of the previous game's.
    Room_Init();
    // With the rooms, the GUI size of the display builtins goes back to its defaults.
    GUI_Settings() = GuiSettings{};
    TimeLine_Init();
    CCameraManager::FreeAll();
    GR_CreateDefaultCamera();
    Background_Resize(0);
    Path_FreeAll();
    TagManager_Free();
    Language_Free();
    LoadGame_ResetAreaChunks();
    const ScriptPassScope scripts;

    uint32_t container = 0;
    if (!viewed || !ContainerSizeMatches(g_Loader.view, container)) {
        LoadGame_Error("the file size %llu does not match its container length %u; nothing was read",
                       static_cast<unsigned long long>(size), container);
        return false;
    }
    FindCodeBody(g_Loader.view);
    bool allKnown = true;
    const bool walked = WalkChunks(g_Loader.view, [&](uint32_t tag, uint32_t body, uint32_t length) {
        char text[5];
        g_pStartupConsole->Output("Process Chunk: %s   %u  (%4.2fMB)\n", DataFile_TagText(tag, text), length,
                                  length / 1048576.0);
        if (length == 0) return true;
        ChunkReader chunk(g_Loader.view, tag, body, length);
        switch (tag) {
        case DataFile_Tag("GEN8"): return GEN8_Load(chunk);
        case DataFile_Tag("GLOB"):
        case DataFile_Tag("FUNC"):
        case DataFile_Tag("VARI"):
        case DataFile_Tag("SCPT"): return LoadGame_ScriptTableChunk(tag, chunk, false);
        case DataFile_Tag("HVEN"): return HVEN_Load(chunk);
        case DataFile_Tag("CODE"): return CodeChunk_Walk(chunk);
        case DataFile_Tag("NINE"):
            g_DebugConsole.Output("Nine-slice resource type not handled yet\n");
            return true;
        case DataFile_Tag("TPAG"): return TPAG_Load(chunk);
        case DataFile_Tag("TXTR"): return TXTR_Load(chunk);
        case DataFile_Tag("OPTN"):
            OPTN_Load(chunk);
            return chunk.Ok();
        case DataFile_Tag("FEAT"): return FEAT_Load(chunk);
        case DataFile_Tag("OBJT"): return OBJT_Load(chunk);
        case DataFile_Tag("ROOM"): return Room_LoadChunk(chunk);
        case DataFile_Tag("TMLN"): return TimeLine_LoadChunk(chunk);
        case DataFile_Tag("PATH"): return Path_LoadChunk(chunk);
        case DataFile_Tag("TAGS"): return TAGS_Load(chunk);
        case DataFile_Tag("LANG"): return LANG_Load(chunk);
        case DataFile_Tag("BGND"): return Background_LoadChunk(chunk);
        case DataFile_Tag("SOND"):
        case DataFile_Tag("AGRP"):
        case DataFile_Tag("AUDO"):
            AudioService_Get().loadChunk(tag, g_Loader.view.Base(), g_Loader.view.Size(), body, length);
            return true;
        case DataFile_Tag("SPRT"): return SpriteService_Get().loadChunk(chunk);
        case DataFile_Tag("SHDR"):
            if (!SHDR_Load(chunk)) return false;
            GraphicsService_Get().loadShaders();
            return true;
        default:
            if (AreaChunkRead read = LoadGame_FindChunkReader(tag)) return read(chunk) && chunk.Ok();
            if (IsResourceChunk(tag)) return true;
            g_DebugConsole.Output("unknown Chunk %s:%d\n", DataFile_TagText(tag, text), static_cast<int>(tag));
            if (allKnown)
                LoadGame_Error("chunk %s at %u is of no kind this runtime reads", text, body - 8);
            allKnown = false;
            return true;
        }
    });
    if (walked && !GraphicsService_Get().loadTextureChunks(g_Loader.view.Base(), g_Loader.view.Size()))
        LoadGame_Error("the texture chunks are damaged");
    // The embedded images are read with the texture chunks, after the walk.
    if (walked) ParticleService_Get().bindShapeImages();
    if (walked && !DrawingService_Get().loadFonts(g_Loader.view.Base(), g_Loader.view.Size()) &&
        LoadGame_LastError() == nullptr)
        LoadGame_Error("the font chunk is damaged");
    return walked && allKnown && LoadGame_LastError() == nullptr;
}

bool LoadGameData()
{
    g_pStartupConsole->Output("LoadGameData()\n");
    return LoadGame_ChunkPass(g_Loader.block, g_Loader.size);
}

void RunnerFreeGame()
{
    Object_Free();
    TimeLine_Free();
    Background_FreeAll();
    Path_FreeAll();
    TagManager_Free();
    Language_Free();
    Grid_FreeAll();
    Command_ReleaseCaches();
    TXTR_Reset();
    ShaderChunk_Reset();
    CodeLists_Reset();
    LoadGame_ResetAreaChunks();
    GameHeader_Reset();
    DebugChunk_Free();
    MEM_FREE(g_Loader.block);
    CodeChunk_ForgetBlock();
    CompiledCode_ForgetBlock();
    VM_Free(g_Loader.fileName);
    VM_Free(g_Loader.folder);
    g_Loader.block = nullptr;
    g_Loader.size = 0;
    g_Loader.view = DataView();
    g_Loader.writable = nullptr;
    g_Loader.builtinsRegistered = false;
    g_Loader.fileName = nullptr;
    g_Loader.folder = nullptr;
}

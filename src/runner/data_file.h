// The game data file: the "FORM" container, its chunk walk, the bounds-checked
// readers every chunk reader uses, the loaded block and the two passes.
//
// Invariants:
// - The data file is outside input: no reader touches a byte outside the file.
//   Every offset, length, count and string reference is checked against the
//   file size first (in 64-bit arithmetic); a violation records a load error
//   and fails the load, it never crashes.
// - The game data block lives from RunnerLoadGame to RunnerFreeGame; resources
//   keep pointers into it.
#pragma once

#include <cstdint>
#include <string>

// A bounds-checked view of the whole file. Offsets are from the start of the file.
class DataView {
public:
    DataView() = default;
    DataView(const uint8_t* base, uint32_t size) : m_base(base), m_size(size) {}

    const uint8_t* Base() const { return m_base; }
    uint32_t Size() const { return m_size; }
    // [offset, offset + length) lies inside the file.
    bool Has(uint64_t offset, uint64_t length) const { return offset <= m_size && length <= m_size - offset; }

    bool U8(uint64_t offset, uint8_t& out) const;
    bool U16(uint64_t offset, uint16_t& out) const;
    bool U32(uint64_t offset, uint32_t& out) const;
    bool U64(uint64_t offset, uint64_t& out) const;
    bool F32(uint64_t offset, float& out) const;
    // A string reference: 0 gives null (no string); otherwise the text must
    // start and end (its terminator) inside the file.
    bool Text(uint32_t ref, const char*& out) const;

private:
    const uint8_t* m_base = nullptr;
    uint32_t m_size = 0;
};

// Reads one chunk with a sticky failure: after the first bad read every read
// answers 0 / null and Ok() is false. The first failure is reported as a load
// error naming the chunk.
class ChunkReader {
public:
    ChunkReader(const DataView& file, uint32_t tag, uint32_t body, uint32_t length)
        : m_file(file), m_tag(tag), m_body(body), m_length(length) {}

    const DataView& File() const { return m_file; }
    uint32_t Body() const { return m_body; }
    uint32_t Length() const { return m_length; }
    bool Ok() const { return m_ok; }

    // Absolute file offsets.
    uint8_t U8(uint64_t offset);
    uint16_t U16(uint64_t offset);
    uint32_t U32(uint64_t offset);
    int32_t I32(uint64_t offset) { return static_cast<int32_t>(U32(offset)); }
    uint64_t U64(uint64_t offset);
    float F32(uint64_t offset);
    const char* Text(uint32_t ref);
    // A table of count entries of entrySize bytes at offset lies in the file;
    // checked before a loop runs count times.
    bool Table(uint64_t offset, uint64_t count, uint64_t entrySize);
    // The body holds at least `bytes` bytes.
    bool BodyHas(uint64_t bytes);
    // Records a failure with the chunk's tag in front of the text.
    bool Fail(const char* what, uint64_t offset);

private:
    const DataView& m_file;
    uint32_t m_tag;
    uint32_t m_body;
    uint32_t m_length;
    bool m_ok = true;
};

// ---- tags ---------------------------------------------------------------------------------

// A tag as one 32-bit number: its four characters in file order, little-endian.
constexpr uint32_t DataFile_Tag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}
// The tag as printable text (other bytes shown as '?'); out holds 5 bytes.
const char* DataFile_TagText(uint32_t tag, char (&out)[5]);

// ---- load errors ----------------------------------------------------------------------------

// Reports a load error on the debug console ("Error on load\n" + text) and
// marks the current load as failed. The first message of a load is kept.
void LoadGame_Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The first load error since LoadGame_ClearError, or null.
const char* LoadGame_LastError();
void LoadGame_ClearError();
// What start-up tells a user whose data file did not load or prepare: the
// file's name and the first load error ("the data file "<path>" is damaged or
// made for another build: <error>"); empty when no load error was kept.
std::string LoadGame_FileProblem();
// A start-up failure's dialog: its own text, then (after an empty line) the
// file's problem as a sentence when there is one.
std::string LoadGame_FailureDialog(const char* text);

// ---- the loaded game ----------------------------------------------------------------------

// The largest data file: its offsets are 32 bits.
constexpr uint64_t kDataFileMaxBytes = 0xFFFFFFF0ull;
// The largest debug-information file read (far beyond any game's line tables).
constexpr uint64_t kDebugInfoMaxBytes = uint64_t(256) << 20;

// Reads the named file into a new game data block, then "options.ini" and the
// debug-information file beside it. Null (with a message) when the file cannot
// be read. Does not end the process; RunnerLoadGame does. Only regular files
// are read, each checked against its size limit (and the data file and debug
// information against their container length) before it is read.
uint8_t* RunnerLoadGame_FromPath(const char* path);
// Chooses and reads the data file (the -game file, or the entry's default).
// Without one the run must end: exit code 1 is asked for and the answer is null.
uint8_t* RunnerLoadGame();
// The block and its size as start-up hands them to the passes (null and 0
// while none is loaded).
const uint8_t* Game_Data();
uint64_t Game_DataSize();
// Takes a block already in memory as the game data (its copy is kept).
uint8_t* RunnerLoadGame_FromMemory(const uint8_t* bytes, uint32_t size);

// The first pass: the header, string table, code presence and variables.
// False when the file is not a well-formed container or a chunk is damaged.
bool LoadGame_HeaderPass(const uint8_t* block, uint64_t size);
// The second pass: every chunk to its reader. False on an unknown chunk, a
// damaged chunk or a file whose size does not match its container.
bool LoadGame_ChunkPass(const uint8_t* block, uint64_t size);
// "LoadGameData()\n" and the chunk pass over the loaded block.
bool LoadGameData();
// Frees the block, the debug information and every table read from them.
void RunnerFreeGame();

// The loaded block and its size (null / 0 before a load).
uint8_t* GameData_Block();
uint32_t GameData_Size();
const DataView& GameData_View();
// The block the running pass reads when it is the loader's own block (null for
// a block of the caller's): the chunk readers that patch the data in place
// (code, texture-page entries) write through it, inside ranges they checked.
uint8_t* GameData_Writable();
// The data file's name as loaded (null before a load).
const char* GameData_FileName();
// The folder of the data file, with its separator ("" when the path has none).
const char* GameData_Folder();

// The chunks of the script tables: VARI (read by the header pass, skipped by
// the chunk pass), FUNC, SCPT and GLOB (chunk pass).
bool LoadGame_ScriptTableChunk(uint32_t tag, ChunkReader& chunk, bool headerPass);
// The body of the CODE chunk of the file the running pass reads (file offset
// and length); false when it has none. The relocation chains patch only words
// inside it.
bool LoadGame_CodeBody(uint32_t& offset, uint32_t& length);

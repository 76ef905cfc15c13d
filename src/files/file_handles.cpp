/*
 * Gives scripts numbered handles on files that live in memory while they are open. An open maps
 * the script's name to a path, lets BufferedFile_Open load or create the buffer and stores the
 * result in a free slot of one of two tables. The read and write builtins look the slot up again
 * by its number, check that it is open in a fitting way and then move the buffer's position.
 * Closing goes through BufferedFile_Close, which writes a writable file out and frees it, after
 * which the slot is reset for reuse. FileHandles_RegisterBuiltins must run before scripts can call
 * these builtins, and it also empties both tables.
 */
#include "files/file_handles.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builtins/argpad.h"
#include "builtins/sandbox.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/ibuffer.h"
#include "core/memory.h"
#include "core/value.h"
#include "files/buffer_files.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "platform/input_file.h"
#include "platform/support.h"

namespace
{

// Slot 0 exists in both tables but is not handed out: the search starts at 1 and the lookups
// refuse 0, which leaves 31 usable handles of each kind.
constexpr int32_t kHandleCount = 32;

// One binary handle. The mode is the script's number: 0 allows reading, 1 writing and 2 both,
// which the byte builtins check on each call. The name is the mapped path, kept so that
// F_BinRewrite can open the same file again.
struct BinSlot {
    bool inUse = false;
    std::string name;
    int32_t mode = 0;
    BufferedFile* file = nullptr;
};
// One text handle. A file is open either for reading or for writing, so the state alone decides
// which builtins accept it. The slot owns the file, and resetting the slot does not free it: it
// must be closed or deleted first.
struct TextSlot {
    int32_t state = 0; // 0 closed, 1 reading, 2 writing
    std::string name;
    BufferedFile* file = nullptr;
};
// The tables are independent, so the same number can stand for an open binary file and an open
// text file at once.
BinSlot s_bin[kHandleCount];
TextSlot s_text[kHandleCount];

// Order and repetition of the mode letters do not matter, as each letter is looked for on its own.
bool FhModeHas(const char* mode, char c) { return std::strchr(mode, c) != nullptr; }

// The mapped name of a script name, save area first; false when refused.
bool FhMap(const char* name, std::string& out)
{
    char path[kSandboxMaxPath];
    if (!LoadSave_MapExisting(path, sizeof path, name)) return false;
    out = path;
    return true;
}

// Maps a name for writing, without falling back to the game folder as FhMap can. An empty mapped
// path counts as refused, even when the mapping itself reports success.
bool FhMapSave(const char* name, std::string& out)
{
    char path[kSandboxMaxPath];
    if (LoadSave_MapToSaveArea(path, sizeof path, name) != 0 || !*path) return false;
    out = path;
    return true;
}

// Finds the lowest free handle of either table, with isFree telling how that table marks a closed
// slot. The slot is not reserved: it stays free until the caller fills it, so an open that fails
// later has nothing to give back.
template <typename Slot>
int32_t FhFreeHandle(Slot* slots, bool (*isFree)(const Slot&))
{
    for (int32_t h = 1; h < kHandleCount; ++h)
        if (isFree(slots[h])) return h;
    Runtime_ReportError("Cannot open another file (maximum exceeded).");
    return -1;
}

bool FhBinFree(const BinSlot& s) { return !s.inUse; }
bool FhTextFree(const TextSlot& s) { return s.state == 0; }

// The open binary file of argument 0, or null after the handle error (the
// report ends the builtin, also when errors are suppressed).
BinSlot* FhBin(const RValue* args, const char* message)
{
    const int32_t h = Arg_GetInt32(args, 0);
    // The range is tested before the table is indexed, since the number comes straight from the
    // script.
    if (h >= 1 && h < kHandleCount && s_bin[h].inUse && s_bin[h].file) return &s_bin[h];
    Runtime_ReportError("%s", message);
    return nullptr;
}

// The text file of argument 0 open in the state, or null after the handle error.
BufferedFile* FhText(const RValue* args, int32_t state, const char* message)
{
    const int32_t h = Arg_GetInt32(args, 0);
    // The state must match exactly, so a file open for writing is refused by the reading builtins
    // and the other way round.
    if (h >= 1 && h < kHandleCount && s_text[h].state == state && s_text[h].file) return s_text[h].file;
    Runtime_ReportError("%s", message);
    return nullptr;
}

// A file opened for writing has its folders made at the open.
void FhCreateFolders(const std::string& path)
{
    const std::string folder = Path_GetDirectory(path, false);
    if (!folder.empty() && !Directory_Exists(folder)) Directory_CreateRecursive(folder);
}

} // namespace

// Frees without saving. Whoever deletes a BufferedFile directly drops its unsaved contents; only
// BufferedFile_Close writes them out.
BufferedFile::~BufferedFile()
{
    delete buffer;
    MEM_FREE(saveName);
}

// The letters are read in two steps. With r or a an existing file is loaded; with w, a or + the
// result is writable and a missing file starts empty. So "rb" needs the file to exist, "wb"
// ignores old contents, "rw" keeps them and creates the file if needed, and "a+" keeps them and
// continues at the end. The caller owns the result.
BufferedFile* BufferedFile_Open(const char* path, const char* mode)
{
    if (!path || !*path || !mode) return nullptr;
    auto* f = new BufferedFile();
    f->textMode = FhModeHas(mode, 't');
    bool found = false;
    if (FhModeHas(mode, 'r') || FhModeHas(mode, 'a')) {
        InputFile file;
        if (file.Open(path) == InputFile::kOpen) {
            // A file that cannot be held whole is not opened at all: opened
            // for writing, it would be saved back empty at the close.
            const uint64_t size = file.Size();
            // The limit is checked on the 64-bit size, because IBuffer takes an int32_t and the
            // cast below would cut off a larger value.
            if (size > static_cast<uint64_t>(kBufferMaxSize) || !MemoryManager::CanProvide(size + 1)) {
                delete f;
                return nullptr;
            }
            f->buffer = new IBuffer(static_cast<int32_t>(size), BUFFER_GROW, 1);
            // An empty file needs no read, so its data pointer is not looked at.
            if (size && (!f->buffer->data || !file.ReadAt(0, f->buffer->data, size))) {
                delete f;
                return nullptr;
            }
            // ReadAt fills the memory directly, past the buffer's own write path, so the used size
            // has to be set by hand. The close saves exactly that many bytes; left unset, a loaded
            // file would not be saved whole.
            f->buffer->usedSize = f->buffer->size;
            // A UTF-8 byte order mark is skipped by starting at position 3, so the first text read
            // does not return it. The bytes stay in the buffer. The size test keeps memcmp inside
            // the data for files shorter than three bytes.
            if (f->textMode && size > 2 && std::memcmp(f->buffer->data, "\xEF\xBB\xBF", 3) == 0) f->buffer->position = 3;
            found = true;
        }
    }
    if (FhModeHas(mode, 'w') || FhModeHas(mode, 'a') || FhModeHas(mode, '+')) {
        // Appending starts behind the loaded bytes; without this move the first write would
        // overwrite the start of the file.
        if (found && FhModeHas(mode, 'a')) f->buffer->Seek(2, 0);
        if (!found) {
            delete f->buffer;
            f->buffer = new IBuffer(0, BUFFER_GROW, 1);
        }
        // The path is copied because it belongs to the caller, while the save happens only at the
        // close.
        f->saveName = VM_StrDup(path);
        f->writeFlag = 1;
        return f;
    }
    if (found) return f;
    // Reached only when the mode asks for reading alone and no file was loaded.
    delete f;
    return nullptr;
}

// The file is freed whether or not the save worked, so the pointer is dead after this call in
// either case. False therefore means a null file, one opened only for reading, or a failed save. A
// writable file is saved even when nothing was written to it.
bool BufferedFile_Close(BufferedFile* file)
{
    if (!file) return false;
    bool saved = false;
    // Through the save area: a file read from the game folder is saved as
    // the save area's copy, never over the game's own file.
    if (file->writeFlag && file->saveName)
        saved = LoadSave_WriteToSaveArea(file->saveName, file->buffer->data, static_cast<size_t>(file->buffer->usedSize));
    delete file;
    return saved;
}

// A stored 0xFF byte and the end give the same answer, so callers that must tell them apart ask
// BufferedFile_AtEnd first. Past the end the position still grows, which is why the end tests
// compare with >= and not with ==.
int32_t BufferedFile_ReadByte(BufferedFile* f)
{
    IBuffer* b = f->buffer;
    if (b->position >= b->size) {
        ++b->position;
        return 0xFF;
    }
    return b->data[b->position++];
}

// The whole text is converted first and then written in one go. "a\nb" becomes a, CR, LF, b and
// returns 4, while "a\r\nb" passes unchanged and also returns 4. The look back at the previous
// character stays within this text and does not see earlier writes.
int64_t BufferedFile_WriteText(BufferedFile* f, const char* text)
{
    if (!text || !*text) return 0;
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n' && (p == text || p[-1] != '\r')) out += '\r';
        out += *p;
    }
    return f->buffer->WriteBytes(out.data(), 1, static_cast<int64_t>(out.size()));
}

// For " 12.5abc" one space is skipped, "12.5abc" is copied, strtod uses four characters of it, and
// the result is 12.5 with 5 bytes consumed. When no number follows, the result is 0 and only the
// white space is consumed.
int32_t BufferedFile_ReadReal(BufferedFile* f, double* result)
{
    IBuffer* b = f->buffer;
    const int32_t start = b->position;
    while (b->position < b->size && std::isspace(b->data[b->position])) ++b->position;
    // strtod over a terminated copy of the bytes that can belong to a number
    // (digits, letters of exponents, hex, "inf" and "nan(...)", signs, the
    // point): the buffer has no terminator.
    int64_t take = 0;
    for (int64_t p = b->position; p < b->size; ++p, ++take) {
        const unsigned char c = b->data[p];
        // The zero byte is tested first because strchr would find it as the terminator of the set.
        if (c == 0 || (!std::isalnum(c) && !std::strchr(".+-()_", c))) break;
    }
    // The position can already lie past the end here, so with nothing to take the pointer stays at
    // the start of the data instead of being moved outside it.
    std::string rest(reinterpret_cast<const char*>(b->data) + (take ? b->position : 0), static_cast<size_t>(take));
    char* end = nullptr;
    *result = std::strtod(rest.c_str(), &end);
    // Only what strtod used is consumed, not the whole copied run: from "1-2" this call takes the
    // 1 and leaves "-2" for the next.
    b->position += static_cast<int32_t>(end - rest.c_str());
    return b->position - start;
}

bool BufferedFile_AtEnd(const BufferedFile* f) { return f->buffer->position >= f->buffer->size; }

bool BufferedFile_AtLineEnd(const BufferedFile* f)
{
    const IBuffer* b = f->buffer;
    // The end is tested first, which keeps the two byte reads inside the data.
    return BufferedFile_AtEnd(f) || b->data[b->position] == '\r' || b->data[b->position] == '\n';
}

namespace
{

// ---- binary files ----

void F_BinOpen(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    // The failure value is set up front, so each early return below hands -1 to the script.
    RValue_AssignReal(&result, -1);
    const char* name = Arg_GetString(a.get(), 0);
    const int32_t mode = Arg_GetInt32(a.get(), 1);
    // The handle is looked for before the file is opened, so a full table leaves no open file
    // behind.
    const int32_t h = FhFreeHandle(s_bin, FhBinFree);
    if (h < 0) return;
    std::string path;
    BufferedFile* f = nullptr;
    if (FhMap(name, path)) {
        if (mode != 0) FhCreateFolders(path);
        // Mode 0 fails on a missing file, mode 1 starts empty, and the remaining modes load what
        // is there or start empty.
        f = BufferedFile_Open(path.c_str(), mode == 0 ? "rb" : (mode == 1 ? "wb" : "rw"));
    }
    if (!f) {
        g_DebugConsole.Output("Error opening binary file %s\n", name);
        return;
    }
    s_bin[h] = {true, path, mode, f};
    RValue_AssignReal(&result, h);
}

// Empties an open file and leaves it open under the same handle. The close comes first, so a
// writable file is saved with its old contents before the new, empty buffer replaces it.
// Afterwards the mode is 1: the handle accepts writes and refuses reads, whatever it was opened
// with.
void F_BinRewrite(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    BinSlot* s = FhBin(a.get(), "Trying to rewrite unopened file.");
    if (!s) return;
    BufferedFile_Close(s->file);
    s->file = BufferedFile_Open(s->name.c_str(), "wb+");
    s->mode = 1;
    // Without a file the slot must count as free, or the handle would stay taken for good.
    if (!s->file) s->inUse = false;
}

// The result is 1 only when contents were saved, so closing a file opened with mode 0 gives 0.
void F_BinClose(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    BinSlot* s = FhBin(a.get(), "Trying to close unopened file.");
    if (!s) return;
    RValue_AssignReal(&result, BufferedFile_Close(s->file) ? 1 : 0);
    *s = BinSlot{};
}

void F_BinPosition(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (BinSlot* s = FhBin(a.get(), "File is not opened.")) RValue_AssignReal(&result, s->file->buffer->position);
}

void F_BinSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (BinSlot* s = FhBin(a.get(), "File is not opened.")) RValue_AssignReal(&result, s->file->buffer->size);
}

void F_BinSeek(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    if (BinSlot* s = FhBin(a.get(), "File is not opened.")) s->file->buffer->Seek(0, Arg_GetInt32(a.get(), 1));
}

// Unlike BufferedFile_ReadByte, reading at the end is an error here and leaves the position where
// it was.
void F_BinReadByte(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignReal(&result, 0);
    BinSlot* s = FhBin(a.get(), "File is not opened.");
    if (!s) return;
    if (s->mode != 0 && s->mode != 2) {
        Runtime_ReportError("Error reading byte.");
        return;
    }
    IBuffer* b = s->file->buffer;
    if (b->position < 0 || b->position >= b->size) {
        Runtime_ReportError("Error reading byte.");
        return;
    }
    RValue_AssignReal(&result, b->data[b->position++]);
}

// Keeps the low eight bits of the number: 256 writes 0 and -1 writes 255. A file opened with mode
// 0 ignores the write without a report.
void F_BinWriteByte(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    BinSlot* s = FhBin(a.get(), "File is not opened.");
    if (!s) return;
    const uint8_t byte = static_cast<uint8_t>(Arg_GetInt32(a.get(), 1));
    if (s->mode == 1 || s->mode == 2) s->file->buffer->WriteBytes(&byte, 1, 1);
}

// ---- text files ----

void FhOpenText(RValue& result, const char* name, int32_t state, const char* mode, bool saveAreaOnly)
{
    RValue_AssignReal(&result, -1);
    const int32_t h = FhFreeHandle(s_text, FhTextFree);
    if (h < 0) return;
    std::string path;
    // For reading, the name must exist in the save area or the game folder, because a successful
    // mapping does not prove that there is a file. Writing skips that test, as the file may be
    // new.
    if (!(saveAreaOnly ? FhMapSave(name, path) : FhMap(name, path)) ||
        (state == 1 && !LoadSave_ExistsInSaveArea(name) && !LoadSave_ExistsInGameFolder(name))) {
        g_DebugConsole.Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    if (state == 2) FhCreateFolders(path);
    BufferedFile* f = BufferedFile_Open(path.c_str(), mode);
    if (!f) {
        g_DebugConsole.Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    // The slot is taken only now, when nothing can fail any more.
    s_text[h] = {state, path, f};
    RValue_AssignReal(&result, h);
}

void F_TextOpenRead(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    FhOpenText(result, Arg_GetString(a.get(), 0), 1, "rt", false);
}

// Starts with an empty buffer in the save area; an existing file of that name keeps its contents
// on disk until the close replaces them.
void F_TextOpenWrite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    FhOpenText(result, Arg_GetString(a.get(), 0), 2, "w", true);
}

void F_TextOpenAppend(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* name = Arg_GetString(a.get(), 0);
    // No handle, no copy.
    if (FhFreeHandle(s_text, FhTextFree) < 0) {
        RValue_AssignReal(&result, -1);
        return;
    }
    // A file only in the game folder is copied into the save area first.
    if (!LoadSave_ExistsInSaveArea(name) && LoadSave_ExistsInGameFolder(name)) {
        SandboxBlock bytes;
        size_t size = 0;
        if (LoadSave_ReadFromGameFolder(name, bytes, &size)) LoadSave_WriteToSaveArea(name, bytes.get(), size);
    }
    // The open now finds the copy in the save area, loads it and continues at its end. State 2
    // makes the handle write-only, although the mode loads the old text.
    FhOpenText(result, name, 2, "a+", true);
}

// Lets the text reading builtins run over a string. No path is mapped and no save name or write
// flag is set, so closing it writes nothing and gives 0.
void F_TextOpenFromString(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignReal(&result, -1);
    const int32_t h = FhFreeHandle(s_text, FhTextFree);
    if (h < 0) return;
    if (RValue_Kind(a.get()) != RV_STRING) {
        g_DebugConsole.Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    const char* text = RValue_GetText(a.get());
    auto* f = new BufferedFile();
    const size_t n = std::strlen(text);
    f->buffer = new IBuffer(static_cast<int32_t>(n), BUFFER_GROW, 1);
    if (n) std::memcpy(f->buffer->data, text, n);
    // As in BufferedFile_Open, the bytes were copied in directly, so the used size is set by hand.
    f->buffer->usedSize = f->buffer->size;
    // The name is a fixed label, not a path.
    s_text[h] = {1, "FileFromString", f};
    RValue_AssignReal(&result, h);
}

void F_TextClose(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignReal(&result, 0);
    const int32_t h = Arg_GetInt32(a.get(), 0);
    if (h < 1 || h >= kHandleCount) {
        Runtime_ReportError("Trying to close text file that has not been opened.");
        return;
    }
    TextSlot& s = s_text[h];
    // The close stands first in the condition, so the file is freed in both states. Only a saved
    // written file gives 1; a file open for reading gives 0. An unused handle within the range
    // gives 0 without a report.
    if (s.state == 1 || s.state == 2) RValue_AssignReal(&result, BufferedFile_Close(s.file) && s.state == 2 ? 1 : 0);
    s = TextSlot{};
}

// Reads up to the line end but leaves it unread. On "ab\r\ncd" the first call returns "ab",
// F_TextReadln then returns the CR LF, and the next call returns "cd". A second call without the
// F_TextReadln returns an empty string.
void F_TextReadString(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    BufferedFile* f = FhText(a.get(), 1, "File is not opened for reading.");
    if (!f) return;
    std::string text;
    while (!BufferedFile_AtEnd(f)) {
        const int32_t c = BufferedFile_ReadByte(f);
        if (c == '\r' || c == '\n') {
            // ReadByte has already moved past the line end; stepping back lets F_TextEoln see it
            // and F_TextReadln consume it.
            --f->buffer->position;
            break;
        }
        if (c != 0xFF) text += static_cast<char>(c);
    }
    RValue_SetString(&result, text.c_str());
}

void F_TextReadReal(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    double d = 0;
    if (BufferedFile* f = FhText(a.get(), 1, "File is not opened for reading.")) BufferedFile_ReadReal(f, &d);
    RValue_AssignReal(&result, d);
}

// Returns the rest of the line together with its line ending. Only a line feed ends the line; a
// lone carriage return is part of the text. A last line without a line feed stops at the end of
// the file.
void F_TextReadln(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    BufferedFile* f = FhText(a.get(), 1, "File is not opened for reading.");
    if (!f) return;
    std::string text;
    if (BufferedFile_AtEnd(f)) {
        // At the end the script gets a single 0xFF character, not an empty string.
        text = "\xFF";
    } else {
        while (!BufferedFile_AtEnd(f)) {
            const int32_t c = BufferedFile_ReadByte(f);
            text += static_cast<char>(c);
            if (c == '\n') break;
        }
    }
    RValue_SetString(&result, text.c_str());
}

void F_TextEof(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (BufferedFile* f = FhText(a.get(), 1, "File is not opened for reading."))
        RValue_AssignReal(&result, BufferedFile_AtEnd(f) ? 1 : 0);
}

void F_TextEoln(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (BufferedFile* f = FhText(a.get(), 1, "File is not opened for reading."))
        RValue_AssignReal(&result, BufferedFile_AtLineEnd(f) ? 1 : 0);
}

void F_TextWriteString(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    if (BufferedFile* f = FhText(a.get(), 2, "File not opened for writing.")) BufferedFile_WriteText(f, Arg_GetString(a.get(), 1));
}

// Writes six significant digits: 3.14159265 becomes "3.14159 " and 1234567 becomes "1.23457e+06 ".
// The trailing space separates numbers written one after the other, and BufferedFile_ReadReal
// skips it when reading them back.
void F_TextWriteReal(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    BufferedFile* f = FhText(a.get(), 2, "File not opened for writing.");
    if (!f) return;
    char text[64];
    std::snprintf(text, sizeof text, "%g ", Arg_GetReal(a.get(), 1));
    BufferedFile_WriteText(f, text);
}

void F_TextWriteln(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // The lone line feed reaches the file as CR LF, because WriteText finds nothing before it.
    if (BufferedFile* f = FhText(a.get(), 2, "File not opened for writing.")) BufferedFile_WriteText(f, "\n");
}

} // namespace

// Handles left from an earlier run are cleared before the builtins are added: binary files are
// closed, which saves the writable ones, while text files are deleted without a save. The number
// in each call below is the builtin's argument count and matches the ArgPad size in its function.
void FileHandles_RegisterBuiltins()
{
    for (int32_t h = 0; h < kHandleCount; ++h) {
        if (s_bin[h].file) BufferedFile_Close(s_bin[h].file);
        if (s_text[h].file) delete s_text[h].file;
        s_bin[h] = BinSlot{};
        s_text[h] = TextSlot{};
    }
    Code_Function_Add("file_bin_open", F_BinOpen, 2);
    Code_Function_Add("file_bin_rewrite", F_BinRewrite, 1);
    Code_Function_Add("file_bin_close", F_BinClose, 1);
    Code_Function_Add("file_bin_position", F_BinPosition, 1);
    Code_Function_Add("file_bin_size", F_BinSize, 1);
    Code_Function_Add("file_bin_seek", F_BinSeek, 2);
    Code_Function_Add("file_bin_read_byte", F_BinReadByte, 1);
    Code_Function_Add("file_bin_write_byte", F_BinWriteByte, 2);
    Code_Function_Add("file_text_open_from_string", F_TextOpenFromString, 1);
    Code_Function_Add("file_text_open_read", F_TextOpenRead, 1);
    Code_Function_Add("file_text_open_write", F_TextOpenWrite, 1);
    Code_Function_Add("file_text_open_append", F_TextOpenAppend, 1);
    Code_Function_Add("file_text_close", F_TextClose, 1);
    Code_Function_Add("file_text_read_string", F_TextReadString, 1);
    Code_Function_Add("file_text_read_real", F_TextReadReal, 1);
    Code_Function_Add("file_text_readln", F_TextReadln, 1);
    Code_Function_Add("file_text_eof", F_TextEof, 1);
    Code_Function_Add("file_text_eoln", F_TextEoln, 1);
    Code_Function_Add("file_text_write_string", F_TextWriteString, 2);
    Code_Function_Add("file_text_write_real", F_TextWriteReal, 2);
    Code_Function_Add("file_text_writeln", F_TextWriteln, 1);
}

void FileHandles_Shutdown()
{
    for (int32_t h = 1; h < kHandleCount; ++h) {
        if (s_bin[h].inUse) BufferedFile_Close(s_bin[h].file);
        s_bin[h] = BinSlot{};
        // Deleting directly, and not through BufferedFile_Close, is what drops unsaved text.
        // Closed slots hold null, which delete accepts.
        delete s_text[h].file;
        s_text[h] = TextSlot{};
    }
}

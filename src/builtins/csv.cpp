#include "builtins/csv.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "builtins/argpad.h"
#include "builtins/ds_grid.h"
#include "builtins/ds_registry.h"
#include "core/builtin.h"
#include "core/builtin_variable_stand_ins.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/value.h"
#include "platform/input_file.h"

namespace {

constexpr size_t kMaxPath = 4096;

// One memory-manager block, freed on every exit.
class Block {
public:
    Block() = default;
    ~Block() { MEM_FREE(m_data); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    void Reset(void* data)
    {
        MEM_FREE(m_data);
        m_data = data;
    }
    void* get() const { return m_data; }

private:
    void* m_data = nullptr;
};

// Whether the name may be looked up at all: not empty, and no ".." part that
// could climb out of the folder it is mapped into.
bool NameIsContained(const char* name)
{
    if (!name || !*name) return false;
    const char* p = name;
    while (*p) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\') ++end;
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

// The path of the name in folder (null or "" folder: none). An absolute name
// is kept only when it already lies in the folder.
bool MapInto(const char* folder, const char* name, char* out)
{
    if (!folder || !*folder) return false;
    const size_t folderLen = std::strlen(folder);
    const bool absolute = name[0] == '/' || name[0] == '\\';
    const bool sep = folder[folderLen - 1] == '/' || folder[folderLen - 1] == '\\';
    int n;
    if (absolute) {
        if (std::strncmp(name, folder, folderLen) != 0) return false;
        if (!sep && name[folderLen] != '/' && name[folderLen] != '\\') return false;
        n = std::snprintf(out, kMaxPath, "%s", name);
    } else {
        n = std::snprintf(out, kMaxPath, "%s%s%s", folder, sep ? "" : "/", name);
    }
    if (n < 0 || static_cast<size_t>(n) >= kMaxPath) return false;
    for (char* c = out; *c; ++c)
        if (*c == '\\') *c = '/';
    struct stat st;
    return stat(out, &st) == 0 && S_ISREG(st.st_mode);
}

// The whole file, zero-terminated, in a memory-manager block; false when it
// cannot be read (only a regular file is).
bool ReadWhole(const char* path, Block& text, size_t* size)
{
    InputFile file;
    if (file.Open(path) != InputFile::kOpen || !MemoryManager::CanProvide(file.Size() + 1)) return false;
    text.Reset(MEM_ALLOC_RAW(file.Size() + 1));
    char* bytes = static_cast<char*>(text.get());
    if (!bytes || !file.ReadAt(0, bytes, file.Size())) return false;
    bytes[file.Size()] = 0;
    *size = static_cast<size_t>(file.Size());
    return true;
}

// The file from the save area when it is there, else from the game's folder.
bool ReadFromSandbox(const char* name, Block& text, size_t* size)
{
    if (!NameIsContained(name)) return false;
    char path[kMaxPath];
    const GameState& g = Game_State();
    if (MapInto(g.savePrefix, name, path)) return ReadWhole(path, text, size);
    const char* gameFolder = g.workingDirectory && *g.workingDirectory ? g.workingDirectory : "./";
    if (MapInto(gameFolder, name, path)) return ReadWhole(path, text, size);
    return false;
}

// The quote rule shared by the passes: inside quotes, at a double quote,
// whether it continues an escaped pair rather than closing the quotes.
inline bool ContinuesPair(int32_t run, char next) { return (run & 1) != 0 || next == '"'; }

// One character inside quotes: keeps the run of quote characters and answers
// whether the quotes are still open after it.
inline bool StaysQuoted(char c, char next, int32_t& run)
{
    if (c != '"') {
        run = 0;
        return true;
    }
    if (ContinuesPair(run, next)) {
        ++run;
        return true;
    }
    run = 0;
    return false;
}

// Rows: non-blank lines, where line breaks inside double quotes do not count.
int32_t CountRows(const char* text)
{
    bool inQuotes = false, afterCR = false, atLineStart = true;
    int32_t run = 0, rows = 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (inQuotes) {
            inQuotes = StaysQuoted(c, p[1], run);
        } else if (c == '"') {
            // The opening quote is the line's content too: a line holding one
            // quoted field is a row.
            inQuotes = true;
            afterCR = atLineStart = false;
        } else if (c == '\r') {
            if (!afterCR && !atLineStart) ++rows;
            afterCR = true;
            atLineStart = false;
        } else if (c == '\n') {
            if (!afterCR && !atLineStart) ++rows;
            afterCR = false;
            atLineStart = true;
        } else {
            afterCR = atLineStart = false;
        }
    }
    if (!afterCR && !atLineStart) ++rows;
    return rows;
}

// Ends every line with a zero over its line break and records up to max
// non-blank line starts; answers how many it recorded.
int32_t SplitLines(char* text, char** lines, int32_t max)
{
    bool inQuotes = false;
    int32_t run = 0, count = 0;
    char* start = text;
    char* p = text;
    for (; *p && count < max; ++p) {
        const char c = *p;
        if (inQuotes) {
            inQuotes = StaysQuoted(c, p[1], run);
        } else if (c == '"') {
            inQuotes = true;
        } else if (c == '\r' || c == '\n') {
            *p = 0;
            if (p > start) lines[count++] = start;
            start = p + 1;
        }
    }
    if (count < max && *start) lines[count++] = start;
    return count;
}

int32_t CountColumns(const char* line)
{
    bool inQuotes = false;
    int32_t run = 0, commas = 0;
    for (const char* p = line; *p; ++p) {
        if (inQuotes) {
            inQuotes = StaysQuoted(*p, p[1], run);
        } else if (*p == '"') {
            inQuotes = true;
        } else if (*p == ',') {
            ++commas;
        }
    }
    return commas + 1;
}

// Stores the text as a string in the cell; a cell outside the grid is left alone.
void Grid_SetCellText(CDS_Grid* grid, int32_t x, int32_t y, const char* text)
{
    if (!grid->InBounds(x, y)) return;
    RValue_SetString(grid->Cell(x, y), text);
}

// Splits one line into fields and stores them in row y. field is scratch
// room at least as long as the line.
void FillRow(CDS_Grid* grid, int32_t y, const char* line, char* field)
{
    bool inQuotes = false;
    int32_t x = 0;
    char* out = field;
    for (const char* p = line;; ++p) {
        const char c = *p;
        if (c == 0 || (c == ',' && !inQuotes)) {
            *out = 0;
            Grid_SetCellText(grid, x++, y, field);
            out = field;
            if (c == 0) return;
            continue;
        }
        if (c == '"') {
            if (!inQuotes) inQuotes = true; // opens, dropped
            else if (p[1] == '"') {
                *out++ = '"'; // a doubled quote is one quote
                ++p;
            } else {
                inQuotes = false; // closes, dropped
            }
            continue;
        }
        *out++ = c;
    }
}

void F_LoadCsv(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (RValue_Kind(&a.get()[0]) != RV_STRING) {
        Runtime_ReportError("load_csv - parameter should be a filename");
        return;
    }
    const int32_t index = CSV_LoadToGrid(RValue_GetText(&a.get()[0]));
    RValue_FreeIfRef(&result);
    if (index < 0) RValue_InitReal(&result, -1);
    else RValue_InitRefTag(&result, DS_TAG_GRID, index);
}

} // namespace

int32_t CSV_LoadToGrid(const char* fileName)
{
    Block text;
    size_t size = 0;
    if (!ReadFromSandbox(fileName, text, &size)) return -1;
    char* bytes = static_cast<char*>(text.get());

    const int32_t rows = CountRows(bytes);
    Block lineBlock;
    lineBlock.Reset(MEM_ALLOC_RAW(sizeof(char*) * (static_cast<uint64_t>(rows) + 1)));
    char** lines = static_cast<char**>(lineBlock.get());
    const int32_t found = SplitLines(bytes, lines, rows);
    const int32_t columns = found > 0 ? CountColumns(lines[0]) : 1;

    // A size no grid may take is a soft failure, not a script error.
    if (!CDS_Grid::SizeAllowed(columns, rows)) return -1;
    RValue ref;
    ref.flags = 0;
    RValue_InitUndefined(&ref);
    DS_GridCreate(ref, columns, rows);
    const int32_t index = RValue_Kind(&ref) == RV_REF ? RValue_RefIndex(&ref) : -1;
    int32_t length = 0;
    void** table = DS_GetGridTable(&length);
    if (index < 0 || index >= length || !table[index]) {
        if (index >= 0 && index < length) DS_DestroySlot(DS_KIND_GRID, index);
        return -1;
    }
    auto* grid = static_cast<CDS_Grid*>(table[index]);

    Block fieldBlock;
    fieldBlock.Reset(MEM_ALLOC_RAW(size + 1));
    for (int32_t y = 0; y < found; ++y) FillRow(grid, y, lines[y], static_cast<char*>(fieldBlock.get()));
    return index;
}

void CSV_RegisterBuiltins() { Code_Function_Add("load_csv", F_LoadCsv, 1); }

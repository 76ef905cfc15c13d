#include "builtins/csv.h"

#include <cstdio>
#include <cstring>

#include "builtins/argpad.h"
#include "builtins/ds_grid.h"
#include "builtins/ds_registry.h"
#include "builtins/sandbox.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/value.h"

namespace {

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
int32_t CSV_SplitLines(char* text, char** lines, int32_t max)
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
        RValue_AssignReal(&result, -1); // what a script goes on with when errors are not fatal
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
    SandboxBlock text;
    size_t size = 0;
    if (!Sandbox_ReadFile(fileName, text, &size)) return -1;
    char* bytes = static_cast<char*>(text.get());

    const int32_t rows = CountRows(bytes);
    SandboxBlock lineBlock;
    lineBlock.Reset(MEM_ALLOC_RAW(sizeof(char*) * (static_cast<uint64_t>(rows) + 1)));
    char** lines = static_cast<char**>(lineBlock.get());
    const int32_t found = CSV_SplitLines(bytes, lines, rows);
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

    SandboxBlock fieldBlock;
    fieldBlock.Reset(MEM_ALLOC_RAW(size + 1));
    for (int32_t y = 0; y < found; ++y) FillRow(grid, y, lines[y], static_cast<char*>(fieldBlock.get()));
    return index;
}

void CSV_RegisterBuiltins() { Code_Function_Add("load_csv", F_LoadCsv, 1); }

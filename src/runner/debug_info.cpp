/*
 * Keeps one debug-information file in memory and answers lookups by index into it. A load takes
 * over the block, walks its chunks and remembers where three of them start; the lookups then
 * follow offsets from those starts. Loading proves only that the tables lie in the file, so each
 * lookup checks the record it reaches. All state sits in one struct that is replaced as a whole.
 */
#include "runner/debug_info.h"

#include "core/memory.h"
#include "platform/console.h"
#include "runner/data_file.h"

namespace {

struct DebugInfo {
    uint8_t* block = nullptr; // owned
    DataView view{};
    uint32_t dbgi = 0, scpt = 0, inst = 0; // body offsets; 0 when absent
};
DebugInfo g_Debug;

// Gives 0 for a word outside the file, so a count read this way rejects every index.
uint32_t Word(uint64_t offset)
{
    uint32_t v = 0;
    return g_Debug.view.U32(offset, v) ? v : 0;
}

// A table of count words after a count word at `at` lies in the file.
bool CountedTable(uint32_t at)
{
    uint32_t count = 0;
    return g_Debug.view.U32(at, count) && g_Debug.view.Has(uint64_t(at) + 4, 4ull * count);
}

// Two counted tables stand back to back. With body 100 and a count of 3, the second starts at 100
// + 4 + 12 = 116. The sum is taken in 64 bits so that a huge count cannot wrap to a small offset.
bool CheckDbgi(uint32_t body)
{
    if (!CountedTable(body)) return false;
    const uint64_t m = uint64_t(body) + 4 + 4ull * Word(body);
    return m <= 0xFFFFFFFFu && CountedTable(static_cast<uint32_t>(m));
}

// A record's first word names a text of the file.
const char* RecordText(uint32_t table, int32_t i)
{
    if (table == 0 || i < 0 || static_cast<uint32_t>(i) >= Word(table)) return nullptr;
    const uint32_t record = Word(uint64_t(table) + 4 + 4ull * static_cast<uint32_t>(i));
    uint32_t textRef = 0;
    const char* text = nullptr;
    if (record == 0 || !g_Debug.view.U32(record, textRef) || !g_Debug.view.Text(textRef, text)) return nullptr;
    return text;
}

} // namespace

bool DebugChunk_Load(uint8_t* bytes, uint32_t size)
{
    // The old block goes first, so bytes must not be the block already loaded.
    DebugChunk_Free();
    g_Debug.block = bytes;
    g_Debug.view = DataView(bytes, size);
    uint32_t container = 0;
    bool ok = g_Debug.view.U32(4, container) && uint64_t(container) + 8 == size;
    for (uint64_t pos = 8; ok && pos < size;) {
        uint32_t tag = 0, length = 0;
        ok = g_Debug.view.U32(pos, tag) && g_Debug.view.U32(pos + 4, length) && g_Debug.view.Has(pos + 8, length);
        if (!ok) break;
        char text[5];
        g_pStartupConsole->Output("Process Chunk: %s   %d\n", DataFile_TagText(tag, text), static_cast<int>(length));
        const auto body = static_cast<uint32_t>(pos + 8);
        // An empty chunk keeps its offset at 0, the same as an absent one. No real body can start
        // at 0, as the first lies at 16.
        if (length != 0) {
            // The offset is stored even when the check fails; the failure path below clears it
            // again.
            if (tag == DataFile_Tag("DBGI")) ok = CheckDbgi(body), g_Debug.dbgi = body;
            else if (tag == DataFile_Tag("SCPT")) ok = CountedTable(body), g_Debug.scpt = body;
            else if (tag == DataFile_Tag("INST")) ok = CountedTable(body), g_Debug.inst = body;
        }
        pos += 8ull + length;
    }
    if (!ok) {
        g_DebugConsole.Output("The debug-information file is damaged and was ignored\n");
        DebugChunk_Free();
    }
    return ok;
}

void DebugChunk_Free()
{
    MEM_FREE(g_Debug.block);
    g_Debug = DebugInfo{};
}

bool DebugChunk_Loaded() { return g_Debug.block != nullptr; }

const uint8_t* DebugChunk_File(uint32_t* size)
{
    *size = g_Debug.block ? g_Debug.view.Size() : 0;
    return g_Debug.block;
}

const uint8_t* DebugInfo_GetCodeRecord(int32_t codeIndex)
{
    const uint32_t body = g_Debug.dbgi;
    if (body == 0 || codeIndex < 0) return nullptr;
    const uint32_t n = Word(body);
    if (static_cast<uint32_t>(codeIndex) >= n) return nullptr;
    // The first table maps the code index to j, and the second maps j to a record offset. With
    // body 100, n = 3 and codeIndex 2, j is read at 112, the second count at 116 and the offset
    // for j = 0 at 120.
    const auto j = static_cast<int32_t>(Word(uint64_t(body) + 4 + 4ull * static_cast<uint32_t>(codeIndex)));
    const uint64_t mAt = uint64_t(body) + 4 + 4ull * n;
    if (j < 0 || static_cast<uint32_t>(j) >= Word(mAt)) return nullptr;
    const uint32_t record = Word(mAt + 4 + 4ull * static_cast<uint32_t>(j));
    uint32_t words = 0;
    if (record == 0 || !g_Debug.view.U32(record, words) || !g_Debug.view.Has(uint64_t(record) + 4, 4ull * words))
        return nullptr;
    return g_Debug.view.Base() + record;
}

const char* DebugChunk_GetSourceText(int32_t codeIndex) { return RecordText(g_Debug.scpt, codeIndex); }
const char* DebugChunk_GetInstanceName(int32_t i) { return RecordText(g_Debug.inst, i); }

/*
 * Keeps one table of high scores in memory, ordered from best to worst by insertion, and saves,
 * loads and draws it. Everything works on the shared s_table, whose changed flag is set by adding
 * a score and lets HighscoreTable_SaveIfChanged skip needless writes. The file is a "HISC" tag,
 * the total size, then for each place a name length, the padded name and the value. Serialize and
 * Parse must agree on that layout.
 */
#include "builtins/highscore.h"

#include <cstdio>
#include <cstring>

#include "builtins/sandbox.h"
#include "builtins/text_service.h"
#include "core/byte_order.h"

namespace {

constexpr const char kFileName[] = "hiscore.dat";
constexpr const char kNobody[] = "<nobody>";
constexpr uint32_t kMaxNameLength = 256;
constexpr uint8_t kPadding = 0xF0;

struct Entry {
    // Becomes false only when a record with name length 0 is read; the name is then answered as
    // empty text.
    bool hasName = true;
    std::string name = kNobody;
    int32_t value = 0;
};

struct HighscoreTable {
    Entry places[kHighscorePlaces];
    bool changed = false;
};
HighscoreTable s_table;

// Places count from 1 for callers and from 0 in the array; anything outside the range gives null.
const Entry* At(int32_t place)
{
    return place >= 1 && place <= kHighscorePlaces ? &s_table.places[place - 1] : nullptr;
}

void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}


// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
uint32_t PaddedLength(uint32_t length) { return (length + 3) & ~3u; }

} // namespace

void HighscoreTable_Reset()
{
    s_table = HighscoreTable{};
}

void HighscoreTable_Add(const char* name, int32_t value)
{
    // Equal scores keep their order, the newcomer going below them: adding 30 to 50, 30, 30, 10
    // gives index 3. On a fresh table, whose values are all 0, a score of 0 finds no place.
    int32_t place = 0;
    while (place < kHighscorePlaces && s_table.places[place].value >= value) ++place;
    if (place == kHighscorePlaces) return;
    // Moves from the bottom up so that no entry is overwritten before it is copied; the last one
    // drops out.
    for (int32_t i = kHighscorePlaces - 1; i > place; --i) s_table.places[i] = std::move(s_table.places[i - 1]);
    // A longer name would make the whole saved table unreadable: it is cut at
    // the last whole character within the limit.
    std::string kept = name ? name : "";
    if (kept.size() > kMaxNameLength) {
        // kept[cut] is the first byte dropped. If it continues a character, the cut moves back to
        // that character's first byte: a two-byte character at 255 and 256 gives a cut of 255.
        size_t cut = kMaxNameLength;
        while (cut > 0 && (static_cast<uint8_t>(kept[cut]) & 0xC0) == 0x80) --cut;
        kept.resize(cut);
    }
    s_table.places[place] = Entry{true, std::move(kept), value};
    s_table.changed = true;
}

void HighscoreTable_Clear()
{
    // The changed flag keeps its value, unlike in HighscoreTable_Reset.
    for (Entry& e : s_table.places) e = Entry{};
}

const char* HighscoreTable_Name(int32_t place)
{
    const Entry* e = At(place);
    return e && e->hasName ? e->name.c_str() : "";
}

int32_t HighscoreTable_Value(int32_t place)
{
    const Entry* e = At(place);
    return e ? e->value : 0;
}

bool HighscoreTable_Changed() { return s_table.changed; }

std::string HighscoreTable_Serialize()
{
    std::string out = "HISC";
    PutU32(out, 0);
    for (const Entry& e : s_table.places) {
        // Two zero words still form a full record, so the reader stays in step.
        if (!e.hasName) {
            PutU32(out, 0);
            PutU32(out, 0);
            continue;
        }
        const uint32_t length = static_cast<uint32_t>(e.name.size());
        PutU32(out, length);
        out += e.name;
        out.append(PaddedLength(length) - length, static_cast<char>(kPadding));
        PutU32(out, static_cast<uint32_t>(e.value));
    }
    const uint32_t total = static_cast<uint32_t>(out.size());
    // Fills in the size that was reserved as zero, now that it is known; it counts the header as
    // well.
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((total >> (8 * i)) & 0xFF);
    return out;
}

bool HighscoreTable_Parse(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < 8 || std::memcmp(bytes, "HISC", 4) != 0) return false;
    // A recorded size beyond the bytes at hand means a truncated file; extra bytes at the end are
    // accepted.
    if (Bytes_ReadU32(bytes + 4) > size) return false;
    // Places are read in order until a name longer than the limit or the end
    // of the file; the places not reached keep what they held.
    size_t pos = 8;
    for (Entry& e : s_table.places) {
        if (size - pos < 4) break;
        const uint32_t length = Bytes_ReadU32(bytes + pos);
        if (length > kMaxNameLength) break;
        const size_t padded = PaddedLength(length);
        // Both the padded name and the 4-byte value must fit before anything is stored, so an
        // entry is never half read. pos never passes size, which keeps these subtractions from
        // wrapping.
        if (size - pos - 4 < padded + 4) break;
        pos += 4;
        e.hasName = length != 0;
        e.name.assign(reinterpret_cast<const char*>(bytes + pos), length);
        pos += padded;
        e.value = static_cast<int32_t>(Bytes_ReadU32(bytes + pos));
        pos += 4;
    }
    s_table.changed = false;
    return true;
}

bool HighscoreTable_Load(const char* saveFolder)
{
    s_table.changed = false;
    char path[kSandboxMaxPath];
    if (!Sandbox_MapInto(saveFolder, kFileName, path, true)) return false;
    SandboxBlock bytes;
    size_t size = 0;
    if (!LoadSave_ReadWholeFile(path, bytes, &size)) return false;
    const bool ok = HighscoreTable_Parse(static_cast<const uint8_t*>(bytes.get()), size);
    s_table.changed = false;
    return ok;
}

bool HighscoreTable_Save(const char* saveFolder)
{
    char path[kSandboxMaxPath];
    if (!Sandbox_MapInto(saveFolder, kFileName, path, false)) return false;
    const std::string bytes = HighscoreTable_Serialize();
    if (!Sandbox_WriteFileAtomic(path, bytes.data(), bytes.size())) return false;
    // Cleared only after a successful write, so a failed save is tried again by the next
    // HighscoreTable_SaveIfChanged.
    s_table.changed = false;
    return true;
}

void HighscoreTable_SaveIfChanged(const char* saveFolder)
{
    if (s_table.changed) HighscoreTable_Save(saveFolder);
}

void HighscoreTable_Draw(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const TextService& text = TextService_Get();
    // Rows are a tenth of the height apart, in 64 bits so that the difference cannot overflow.
    // With y1 = 20 and y2 = 220 a row is 20 and place 3 is drawn at 60.
    const int64_t row = (int64_t{y2} - y1) / 10;
    for (int32_t place = 1; place <= kHighscorePlaces; ++place) {
        const float y = static_cast<float>(y1 + (place - 1) * row);
        text.drawText(static_cast<float>(x1), y, HighscoreTable_Name(place));
        char value[16];
        std::snprintf(value, sizeof value, "%d", HighscoreTable_Value(place));
        // Subtracting the text's width makes the values end at x2.
        text.drawText(static_cast<float>(x2) - text.textWidth(value), y, value);
    }
}

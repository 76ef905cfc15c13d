/*
 * Reads a table of C strings from a chunk into one flat vector and answers lookups by position in
 * it. The load drops the old table first, checks sizes and strings on locals and assigns s_lang
 * last, so a failed load leaves state -1. Spans handed out point into that vector and die at the
 * next load or free.
 */
#include "runner/language.h"

#include <vector>

#include "runner/data_file.h"

namespace {

struct LanguageTables {
    int32_t state = -1;
    int32_t entries = 0;
    // Entry names, then per language: name, region, the entry texts.
    std::vector<const char*> texts;
};

LanguageTables s_lang;

} // namespace

void Language_Free() { s_lang = LanguageTables{}; }

bool LANG_Load(ChunkReader& chunk)
{
    Language_Free();
    const uint64_t body = chunk.Body();
    if (!chunk.BodyHas(12)) return false;
    const int32_t languages = chunk.I32(body + 4);
    const int32_t entries = chunk.I32(body + 8);
    if (!chunk.Ok()) return false;
    if (languages <= 0 || entries <= 0) return true;
    // Each count is at most the chunk's words, so the product below cannot overflow.
    if (uint64_t(languages) > chunk.Length() / 4 || uint64_t(entries) > chunk.Length() / 4)
        return chunk.Fail("a language table is larger than the chunk", body + 4);
    // With 3 entries and 2 languages this is 3 + 2 * (3 + 2) = 13 words, so the body must hold 12
    // + 52 = 64 bytes.
    const uint64_t words = uint64_t(entries) + uint64_t(languages) * (uint64_t(entries) + 2);
    if (!chunk.BodyHas(12 + 4 * words)) return false;
    std::vector<const char*> texts(words);
    for (uint64_t i = 0; i < words && chunk.Ok(); ++i) texts[i] = chunk.Text(chunk.U32(body + 12 + 4 * i));
    if (!chunk.Ok()) return false;
    s_lang = LanguageTables{0, entries, std::move(texts)};
    return true;
}

int32_t Language_State() { return s_lang.state; }

std::span<const char* const> Language_EntryNames()
{
    return {s_lang.texts.data(), size_t(s_lang.entries)};
}

int32_t Language_Count()
{
    if (s_lang.state != 0) return 0;
    // Undoes the sum in LANG_Load: 13 words with 3 entries give (13 - 3) / 5 = 2 languages.
    return int32_t((s_lang.texts.size() - size_t(s_lang.entries)) / (size_t(s_lang.entries) + 2));
}

Language Language_At(int32_t index)
{
    if (index < 0 || index >= Language_Count()) return {nullptr, nullptr, {}};
    // With 3 entries, language 1 starts at 3 + 5 = 8: its name at 8, region at 9, texts at 10 to
    // 12.
    const size_t at = size_t(s_lang.entries) + size_t(index) * (size_t(s_lang.entries) + 2);
    const char* const* p = s_lang.texts.data() + at;
    return {p[0], p[1], {p + 2, size_t(s_lang.entries)}};
}

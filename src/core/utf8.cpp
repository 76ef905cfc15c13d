/*
 * Walks, decodes, writes, counts and compares UTF-8 text, and classifies or case-maps single code
 * points. UTF8_DecodeChar is the core: the peek, the comparisons, the backward search and the
 * white-space test read characters through it, so they share its treatment of a character cut
 * short. Case mapping and the byte tests go through one character-type locale, chosen at the first
 * such call and kept, so a later change of the program's locale does not reach them. White space
 * is a fixed set that does not depend on the locale.
 */
#include "core/utf8.h"

#include <clocale>
#include <cstring>
#include <ctype.h>
#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include "core/memory.h"

namespace {

constexpr uint32_t kReplacementChar = 0xFFFD;

// The character-type locale of case mapping and classes: the current one when
// its code page is UTF-8, else C.UTF-8 so that case mapping still covers more
// than ASCII. Made once and kept for the run.
locale_t CaseLocale()
{
    static const locale_t loc = [] {
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        locale_t l = static_cast<locale_t>(0);
        if (current && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
            l = newlocale(LC_CTYPE_MASK, current, static_cast<locale_t>(0));
        // Tried in order, each only when the one before gave nothing; the plain "C" locale comes
        // last.
        if (!l) l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

} // namespace

const char* UTF8_Next(const char* p)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    if (*u == 0) return p;
    int n = UTF8_CharLength(*u);
    int i = 1;
    // A character that announces three bytes but meets the terminator after two advances by two,
    // onto the zero.
    while (i < n && u[i] != 0)
        ++i;
    return p + i;
}

uint32_t UTF8_DecodeChar(const char*& cursor)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(cursor);
    const unsigned char b0 = u[0];
    if (b0 == 0) return 0;
    const int n = UTF8_CharLength(b0);
    // The following bytes are checked for zero before any is used, so the shifts below can read
    // all n bytes.
    for (int i = 1; i < n; ++i) {
        if (u[i] == 0) { // cut short: never read past the terminator
            cursor += i;
            return kReplacementChar;
        }
    }
    cursor += n;
    switch (n) {
    case 1:
        return b0;
    case 2:
        return (uint32_t(b0 & 0x1F) << 6) | (u[1] & 0x3F);
    case 3:
        // For the bytes E2 82 AC the lead gives 0x2000, the second 0x80 and the third 0x2C,
        // together U+20AC.
        return (uint32_t(b0 & 0x0F) << 12) | (uint32_t(u[1] & 0x3F) << 6) | (u[2] & 0x3F);
    default:
        return (uint32_t(b0 & 0x07) << 18) | (uint32_t(u[1] & 0x3F) << 12) | (uint32_t(u[2] & 0x3F) << 6) |
               (u[3] & 0x3F);
    }
}

// The pointer is a copy, so the decoder moves it without the caller noticing.
uint32_t UTF8_PeekChar(const char* p)
{
    return UTF8_DecodeChar(p);
}

// The limits must stay those of UTF8_WriteChar: a caller that sizes a buffer with this one relies
// on both agreeing.
int UTF8_EncodedLength(uint32_t cp)
{
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000) return 3;
    return 4;
}

// Splits the code point into groups of six bits from the low end, with the rest in the lead byte:
// U+00E9 becomes C3 A9. No terminating zero is written; that is left to the caller.
void UTF8_WriteChar(char*& cursor, uint32_t cp)
{
    unsigned char* o = reinterpret_cast<unsigned char*>(cursor);
    if (cp < 0x80) {
        o[0] = static_cast<unsigned char>(cp);
        cursor += 1;
    } else if (cp < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | ((cp >> 6) & 0x1F));
        o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        cursor += 2;
    } else if (cp < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | ((cp >> 12) & 0x0F));
        o[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        cursor += 3;
    } else {
        o[0] = static_cast<unsigned char>(0xF0 | ((cp >> 18) & 0x07));
        o[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        cursor += 4;
    }
}

int UTF8_Length(const char* text)
{
    // Length first, so the word-wise count never reads past the terminator.
    const size_t len = std::strlen(text);
    const unsigned char* u = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    int64_t cont = 0;
    const uint64_t hi = 0x8080808080808080ull;
    // Tests eight bytes at once. Shifting left by one puts each byte's bit 6 under its bit 7, so
    // the mask keeps one bit for each byte of the form 10xxxxxx. The bit that crosses into the
    // next byte lands in its bit 0 and is masked away.
    for (; i + 8 <= len; i += 8) {
        uint64_t w;
        std::memcpy(&w, u + i, 8);
        // Continuation bytes: bit 7 set and bit 6 clear.
        cont += __builtin_popcountll(w & ~(w << 1) & hi);
    }
    for (; i < len; ++i)
        cont += (u[i] & 0xC0) == 0x80;
    return static_cast<int>(static_cast<int64_t>(len) - cont);
}

int UTF8_CompareN(const char* a, const char* b, int n)
{
    for (;;) {
        const uint32_t ca = UTF8_DecodeChar(a);
        const uint32_t cb = UTF8_DecodeChar(b);
        // The terminator decodes as 0, so a text that ends first compares lower: "ab" against
        // "abc" gives 0 - 99 = -99.
        if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
        if (n <= 1 || ca == 0) return 0;
        --n;
    }
}

// Equality is judged on the lowered code points but the answer is the difference of the raw ones:
// "B" against "a" gives 66 - 97 = -31. The sign is therefore not an alphabetical order without
// case.
int UTF8_CompareNoCase(const char* a, const char* b)
{
    for (;;) {
        const uint32_t ca = UTF8_DecodeChar(a);
        const uint32_t cb = UTF8_DecodeChar(b);
        if (UTF8_ToLower(ca) != UTF8_ToLower(cb) || ca == 0) return static_cast<int>(ca) - static_cast<int>(cb);
    }
}

// Steps back from the terminator one byte, then over continuation bytes to the lead byte, and
// decodes there. The bound on p keeps a text that begins with continuation bytes from being left
// at the front.
const char* UTF8_FindLastOf2(const char* text, uint32_t c1, uint32_t c2)
{
    const char* p = text + std::strlen(text);
    while (p > text) {
        --p;
        while (p > text && (static_cast<unsigned char>(*p) & 0xC0) == 0x80)
            --p;
        const uint32_t c = UTF8_PeekChar(p);
        if (c == c1 || c == c2) return p;
    }
    return nullptr;
}

bool UTF8_IsSpaceCodePoint(uint32_t cp)
{
    if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x20) return true;
    // A short cut: past the ASCII blanks nothing below 0x85 is in the set, so ordinary characters
    // skip the switch.
    if (cp < 0x85) return false;
    switch (cp) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x2060:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        // The range takes in the zero-width characters U+200B to U+200D as well as the spaces of
        // different widths.
        return cp >= 0x2000 && cp <= 0x200D;
    }
}

// The terminator decodes as 0, which is not white space, so a loop that skips blanks forward stops
// at the end of the text.
bool UTF8_IsSpace(const char* p)
{
    return UTF8_IsSpaceCodePoint(UTF8_PeekChar(p));
}

uint32_t UTF8_ToLower(uint32_t cp)
{
    if (cp > 0xFFFF) return cp;
    return static_cast<uint32_t>(towlower_l(static_cast<wint_t>(cp), CaseLocale()));
}

uint32_t UTF8_ToUpper(uint32_t cp)
{
    if (cp > 0xFFFF) return cp;
    return static_cast<uint32_t>(towupper_l(static_cast<wint_t>(cp), CaseLocale()));
}

bool UTF8_IsUpper(uint32_t cp)
{
    return cp <= 0xFFFF && iswupper_l(static_cast<wint_t>(cp), CaseLocale()) != 0;
}

bool UTF8_IsLower(uint32_t cp)
{
    return cp <= 0xFFFF && iswlower_l(static_cast<wint_t>(cp), CaseLocale()) != 0;
}

bool UTF8_ByteIsDigit(unsigned char b)
{
    return isdigit_l(b, CaseLocale()) != 0;
}

bool UTF8_ByteIsAlpha(unsigned char b)
{
    return isalpha_l(b, CaseLocale()) != 0;
}

bool UTF8_ByteIsAlnum(unsigned char b)
{
    return isalnum_l(b, CaseLocale()) != 0;
}

// Drops the high byte of each unit and does no UTF-8 encoding: 0x0141 becomes 0x41, the letter A,
// and 0x00E9 the single byte E9. The text must not be null and must end with a zero unit.
char* Text_WideToNarrowLowByte(const uint16_t* text)
{
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    char* out = static_cast<char*>(MEM_ALLOC(n + 1));
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(text[i] & 0xFF);
    out[n] = 0;
    return out;
}

/*
 * Implements the script-facing string functions on zero-terminated UTF-8 text. A builtin reads its
 * arguments, turns 1-based character positions into byte pointers with SkipChars or
 * CharAtPosition, and either copies a slice of the source into the result or builds new text in a
 * TextBuffer. Searching, counting, splitting and replacing share the byte comparison in MatchAt
 * and advance by whole characters, while the shared routines near the end return raw blocks or
 * byte counts that the builtins turn into results. Function_String_Init binds script names to
 * these functions and has to run before scripts can call them by those names.
 */
#include "builtins/string.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "builtins/argpad.h"
#include "builtins/array_builtins.h"
#include "builtins/array_range.h"
#include "builtins/callback.h"
#include "builtins/text_buffer.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/utf8.h"
#include "core/value.h"
#include "core/value_text.h"

namespace {



// Character index -> byte offset, stepping by the first-byte rule and
// stopping at the terminator. *reached (if given) gets the characters stepped.
const char* SkipChars(const char* p, int64_t count, int64_t* reached = nullptr)
{
    // A count past the end leaves the pointer on the terminator with *reached below count, which
    // is how callers tell "past the end" from "found". A zero or negative count returns p
    // unchanged.
    int64_t i = 0;
    while (i < count && *p != 0) {
        p = UTF8_Next(p);
        ++i;
    }
    if (reached) *reached = i;
    return p;
}

// Whether the bytes of needle (length n) start at p, with `left` bytes left.
inline bool MatchAt(const char* p, size_t left, const char* needle, size_t n)
{
    // The length test comes first, so memcmp stays inside the text. A needle of length 0 matches
    // everywhere, so callers that advance by the needle's length must rule it out beforehand.
    return n <= left && std::memcmp(p, needle, n) == 0;
}

// ---- length, bytes, characters ---------------------------------------------------

void F_StringLength(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignReal(&result, UTF8_Length(Arg_GetString(a.get(), 0)));
}

// Counts bytes where string_length counts characters: a text holding just "é" in its two-byte
// UTF-8 form gives 2 here and 1 there.
void F_StringByteLength(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignReal(&result, static_cast<double>(std::strlen(Arg_GetString(a.get(), 0))));
}

// Reads one byte by 1-based position, clamped into the text. For "abc", position 0 gives index 0
// and so 97, and position 9 gives index 8, cut to 2, and so 99.
void F_StringByteAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* s = Arg_GetString(a.get(), 0);
    // Held in 64 bits so that pos - 1 cannot overflow when the script passes the lowest 32-bit
    // value.
    const int64_t pos = Arg_GetInt32(a.get(), 1);
    const int64_t len = static_cast<int64_t>(std::strlen(s));
    // An empty text has no byte: 0, never a read before the text.
    if (len == 0) {
        RValue_AssignReal(&result, 0);
        return;
    }
    int64_t i = pos - 1 < 0 ? 0 : pos - 1;
    if (i >= len) i = len - 1;
    RValue_AssignReal(&result, static_cast<unsigned char>(s[i]));
}

// Works on a copy of the text and overwrites one byte in it. Unlike string_byte_at, a position
// outside the text is not clamped: the copy is returned unchanged and an error is reported.
void F_StringSetByteAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    const char* s = Arg_GetString(a.get(), 0);
    const int64_t pos = Arg_GetInt32(a.get(), 1);
    const int32_t byte = Arg_GetInt32(a.get(), 2);
    const int64_t len = static_cast<int64_t>(std::strlen(s));
    TextBuffer out(static_cast<size_t>(len));
    out.Append(s, static_cast<size_t>(len));
    const int64_t i = pos - 1;
    if (i < 0 || i >= len) {
        // The result is filled before the error is reported, so the unchanged text is already in
        // place at that point.
        out.SetResult(result);
        Runtime_ReportError("string_set_byte_at : index beyond end of string");
        return;
    }
    // Values outside a byte wrap to their low eight bits: 321 stores 65, the letter "A".
    // Overwriting part of a multi-byte character can leave text that is no longer valid UTF-8.
    out.Data()[i] = static_cast<char>(byte & 0xFF);
    out.SetResult(result); // a zero byte ends the text there
}

// The character at 1-based position pos (below 1 reads as 1), or null past the end.
const char* CharAtPosition(const char* s, int64_t pos)
{
    // Position length + 1 is not "past the end" here: for "abc", position 4 skips 3 and reaches 3,
    // giving a pointer to the terminator, while position 5 wants 4, reaches 3 and gives null.
    const int64_t skip = pos - 1 > 0 ? pos - 1 : 0;
    int64_t reached = 0;
    const char* p = SkipChars(s, skip, &reached);
    return reached < skip ? nullptr : p;
}

// Returns the character as its full run of bytes, found as the distance to the next character
// start, so a multi-byte character comes back whole.
void F_StringCharAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* s = Arg_GetString(a.get(), 0);
    const int64_t pos = Arg_GetInt32(a.get(), 1);
    const char* p = CharAtPosition(s, pos);
    if (!p) {
        TextResult_SetBytes(result, "", 0);
        return;
    }
    TextResult_SetBytes(result, p, static_cast<size_t>(UTF8_Next(p) - p));
}

// Uses the same lookup as string_char_at but gives the code point, with -1 standing for a position
// CharAtPosition rejects, since 0 could be read as a character value.
void F_StringOrdAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* s = Arg_GetString(a.get(), 0);
    const int64_t pos = Arg_GetInt32(a.get(), 1);
    const char* p = CharAtPosition(s, pos);
    if (!p) {
        RValue_AssignReal(&result, -1);
        return;
    }
    RValue_AssignReal(&result, UTF8_PeekChar(p));
}

// Copies count characters from pos. A position below 1 is read as 1 without shortening the count,
// so position -1 with count 3 still copies the first three characters.
void F_StringCopy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    const char* s = Arg_GetString(a.get(), 0);
    const int64_t pos = Arg_GetInt32(a.get(), 1);
    const int64_t count = Arg_GetInt32(a.get(), 2);
    const char* p = CharAtPosition(s, pos);
    if (!p) {
        TextResult_SetBytes(result, "", 0);
        return;
    }
    // A negative count copies nothing, and a count beyond the end stops at the terminator. For
    // "hello", position 2 and count 3 give "ell".
    const char* e = SkipChars(p, count > 0 ? count : 0);
    TextResult_SetBytes(result, p, static_cast<size_t>(e - p));
}

// ---- delete and insert ---------------------------------------------------------------

void F_StringDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    const char* s = Arg_GetString(a.get(), 0);
    int64_t pos = Arg_GetInt32(a.get(), 1);
    const int64_t count = Arg_GetInt32(a.get(), 2);
    const int64_t n = UTF8_Length(s);
    // The clamp below uses n - 1 as the last index, which for an empty text would make start -1.
    if (n == 0) {
        TextResult_SetBytes(result, "", 0);
        return;
    }
    // Turns the 1-based position into a 0-based one. Positions 0 and 1 both mean the first
    // character, and negative positions stay as they are to be counted from the end.
    if (pos > 0) --pos;
    int64_t start;
    // A position past the end falls back to the last character, so deleting 1 at position 10 of
    // "abcdef" removes "f". In the negative branch below, -1 becomes n - 1 and anything before the
    // text becomes 0.
    if (pos >= 0) start = pos < n - 1 ? pos : n - 1;
    else start = pos + n > 0 ? pos + n : 0;
    int64_t first, k;
    if (count >= 0) {
        k = count < n - start ? count : n - start;
        first = start;
    } else {
        // A negative count deletes backward and includes the character at start. For "abcdef",
        // position 4 and count -2: start is 3, k is 2 and first is 2, so "cd" goes and "abef"
        // remains. With count 2 instead, "de" goes.
        k = -count < start + 1 ? -count : start + 1;
        first = start + 1 - k;
    }
    // first and k count characters; these two walks turn them into byte pointers, and what remains
    // is the bytes before runStart joined to those from runEnd on.
    const char* runStart = SkipChars(s, first);
    const char* runEnd = SkipChars(runStart, k);
    const size_t tail = std::strlen(runEnd);
    TextBuffer out(static_cast<size_t>(runStart - s) + tail);
    out.Append(s, static_cast<size_t>(runStart - s));
    out.Append(runEnd, tail);
    out.SetResult(result);
}

// The inserted text is the first argument and the text receiving it the second: "b" into "ac" at
// position 2 gives "abc".
void F_StringInsert(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    const char* sub = Arg_GetString(a.get(), 0);
    const char* s = Arg_GetString(a.get(), 1);
    const int64_t pos = Arg_GetInt32(a.get(), 2);
    // A position below 1 inserts at the front. One past the end appends, because SkipChars stops
    // at the terminator and the tail is then empty.
    const char* at = SkipChars(s, pos - 1 > 0 ? pos - 1 : 0);
    const size_t subLen = std::strlen(sub), tail = std::strlen(at);
    TextBuffer out(static_cast<size_t>(at - s) + subLen + tail);
    out.Append(s, static_cast<size_t>(at - s));
    out.Append(sub, subLen);
    out.Append(at, tail);
    out.SetResult(result);
}

// ---- searching ---------------------------------------------------------------------------

// First match of sub at a character boundary from p (position pos), or 0.
int64_t FindForward(const char* p, const char* end, int64_t pos, const char* sub, size_t subLen)
{
    // The match is tried before the terminator is checked, so an empty sub succeeds at once at the
    // starting position, even at the end of the text. Stepping by characters keeps pos a character
    // position and avoids matches that begin inside one.
    for (;;) {
        if (MatchAt(p, static_cast<size_t>(end - p), sub, subLen)) return pos;
        if (*p == 0) return 0;
        p = UTF8_Next(p);
        ++pos;
    }
}

// Backward walk from p (a character start or the end, at position pos) to
// the first character; the first match gives its position, else 0.
int64_t FindBackward(const char* s, const char* end, const char* p, int64_t pos, const char* sub, size_t subLen)
{
    // The character at p is itself a candidate, and a match may run on beyond p up to end. Near
    // the end a longer sub fails on the length test in MatchAt until enough bytes are left.
    for (;;) {
        if (MatchAt(p, static_cast<size_t>(end - p), sub, subLen)) return pos;
        if (p == s) return 0;
        --p;
        // UTF-8 continuation bytes have the form 10xxxxxx. Stepping over them lands on the
        // character's first byte, so pos falls by exactly one per character.
        while (p > s && (static_cast<unsigned char>(*p) & 0xC0) == 0x80)
            --p;
        --pos;
    }
}

// Gives the 1-based character position of the first match, or 0. An empty search text gives 1,
// even in an empty text.
void F_StringPos(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* sub = Arg_GetString(a.get(), 0);
    const char* s = Arg_GetString(a.get(), 1);
    const size_t subLen = std::strlen(sub), len = std::strlen(s);
    RValue_AssignReal(&result, len < subLen ? 0.0 : static_cast<double>(FindForward(s, s + len, 1, sub, subLen)));
}

// As string_pos, but starting at a given character, which is included in the search. Starts 0 and
// 1 both mean the first character; a negative start finds nothing.
void F_StringPosExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    const char* sub = Arg_GetString(a.get(), 0);
    const char* s = Arg_GetString(a.get(), 1);
    const int64_t start = Arg_GetInt32(a.get(), 2);
    const size_t subLen = std::strlen(sub), len = std::strlen(s);
    if (start < 0 || len < subLen) {
        RValue_AssignReal(&result, 0);
        return;
    }
    int64_t reached = 0;
    const char* p = SkipChars(s, (start > 1 ? start : 1) - 1, &reached);
    // reached + 1 is the true position of p even when the walk stopped early at the end. Searching
    // "abc" in "abcabc" from 2 gives reached 1, so counting begins at 2 and the answer is 4.
    RValue_AssignReal(&result, static_cast<double>(FindForward(p, s + len, reached + 1, sub, subLen)));
}

// Finds the last match by walking back from the last character. An empty search text therefore
// gives the position of that last character.
void F_StringLastPos(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* sub = Arg_GetString(a.get(), 0);
    const char* s = Arg_GetString(a.get(), 1);
    const size_t subLen = std::strlen(sub), len = std::strlen(s);
    // The empty text has to leave here even for an empty search text, since s + len - 1 below
    // would point before its start.
    if (len < subLen || len == 0) {
        RValue_AssignReal(&result, 0);
        return;
    }
    // The last character: step back from the end over continuation bytes.
    const char* p = s + len - 1;
    while (p > s && (static_cast<unsigned char>(*p) & 0xC0) == 0x80)
        --p;
    RValue_AssignReal(&result, static_cast<double>(FindBackward(s, s + len, p, UTF8_Length(s), sub, subLen)));
}

// Finds the last match that begins at or before start. For "abc" in "abcabc", start 4 gives 4 and
// start 3 gives 1.
void F_StringLastPosExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    const char* sub = Arg_GetString(a.get(), 0);
    const char* s = Arg_GetString(a.get(), 1);
    const int64_t start = Arg_GetInt32(a.get(), 2);
    const size_t subLen = std::strlen(sub), len = std::strlen(s);
    if (start <= 0 || len < subLen) {
        RValue_AssignReal(&result, 0);
        return;
    }
    int64_t reached = 0;
    // A start past the end leaves p on the terminator, from where FindBackward steps back through
    // the whole text.
    const char* p = SkipChars(s, start - 1, &reached);
    RValue_AssignReal(&result, static_cast<double>(FindBackward(s, s + len, p, reached + 1, sub, subLen)));
}

// Advances one character after a match rather than past it, so overlapping matches count: "aa"
// occurs twice in "aaa". An empty search text matches at each character start and so gives the
// number of characters.
void F_StringCount(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* sub = Arg_GetString(a.get(), 0);
    const char* s = Arg_GetString(a.get(), 1);
    const size_t subLen = std::strlen(sub);
    const char* end = s + std::strlen(s);
    double count = 0;
    for (const char* p = s; *p != 0; p = UTF8_Next(p))
        if (MatchAt(p, static_cast<size_t>(end - p), sub, subLen)) ++count;
    RValue_AssignReal(&result, count);
}

// Compares raw bytes, so case and differently encoded accents matter. An empty prefix gives true,
// as an empty suffix does in string_ends_with.
void F_StringStartsWith(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* s = Arg_GetString(a.get(), 0);
    const char* prefix = Arg_GetString(a.get(), 1);
    const size_t len = std::strlen(s), n = std::strlen(prefix);
    RValue_AssignBool(&result, n <= len && std::memcmp(s, prefix, n) == 0);
}

void F_StringEndsWith(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* s = Arg_GetString(a.get(), 0);
    const char* suffix = Arg_GetString(a.get(), 1);
    const size_t len = std::strlen(s), n = std::strlen(suffix);
    // The length test must stay in front: with a suffix longer than the text, len - n would wrap
    // around.
    RValue_AssignBool(&result, n <= len && std::memcmp(s + len - n, suffix, n) == 0);
}

// ---- replace and repeat -------------------------------------------------------------------

void Replace(RValue& result, int argc, RValue* args, bool all)
{
    ArgPad<3> a(argc, args);
    const char* s = Arg_GetString(a.get(), 0);
    const char* search = Arg_GetString(a.get(), 1);
    const char* replacement = Arg_GetString(a.get(), 2);
    uint32_t len = 0;
    char* out = String_Replace(s, search, replacement, all, &len);
    // When no block comes back, the result is left as it was; otherwise the block and its length
    // pass on to the result without another copy.
    if (out) TextResult_Adopt(result, out, len);
}

void F_StringReplace(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Replace(result, argc, args, false);
}

void F_StringReplaceAll(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Replace(result, argc, args, true);
}

void F_StringRepeat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* s = Arg_GetString(a.get(), 0);
    const int32_t count = Arg_GetInt32(a.get(), 1);
    const size_t len = std::strlen(s);
    // A negative count has to be turned away before the unsigned conversion below, where it would
    // become a huge length.
    if (count <= 0 || len == 0) {
        TextResult_SetBytes(result, "", 0);
        return;
    }
    const uint64_t total = static_cast<uint64_t>(len) * static_cast<uint64_t>(count);
    // The full length is checked before the buffer is made, so a refused repeat allocates nothing
    // here.
    if (!TextResult_CheckLength(total)) return;
    TextBuffer out(static_cast<size_t>(total));
    char* dst = out.Extend(static_cast<size_t>(total));
    if (!dst) return;
    // One copy of the text, then the filled part doubles.
    std::memcpy(dst, s, len);
    // For "ab" five times, total is 10: done goes 2, 4, 8, and the last round copies the 2 bytes
    // still needed. Since n is at most done, source and destination do not overlap, as memcpy
    // requires.
    for (uint64_t done = len; done < total;) {
        const uint64_t n = done < total - done ? done : total - done;
        std::memcpy(dst + done, dst, static_cast<size_t>(n));
        done += n;
    }
    out.SetResult(result);
}

// ---- case and classes ---------------------------------------------------------------------

template <bool kUpper>
void ChangeCase(RValue& result, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* p = Arg_GetString(a.get(), 0);
    TextBuffer out(std::strlen(p));
    while (*p != 0) {
        // UTF8_DecodeChar moves p on to the next character; the loop has no other step.
        uint32_t cp = UTF8_DecodeChar(p);
        // Characters without the opposite case pass through unchanged. The character is encoded
        // again on output, so its byte length may differ from the source.
        if (kUpper ? UTF8_IsLower(cp) : UTF8_IsUpper(cp)) cp = kUpper ? UTF8_ToUpper(cp) : UTF8_ToLower(cp);
        out.AppendChar(cp);
    }
    out.SetResult(result);
}

void F_StringLower(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ChangeCase<false>(result, argc, args);
}

void F_StringUpper(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ChangeCase<true>(result, argc, args);
}

// Keeps the characters whose first byte passes kKeep and drops the rest. Since the test is a
// template argument, one body serves string_letters, string_digits and string_lettersdigits.
template <bool (*kKeep)(unsigned char)>
void KeepClass(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* p = Arg_GetString(a.get(), 0);
    TextBuffer out(std::strlen(p));
    while (*p != 0) {
        const char* next = UTF8_Next(p);
        // The first byte decides for the whole character; one that is kept is copied with its
        // continuation bytes, so no character is split.
        if (kKeep(static_cast<unsigned char>(*p))) out.Append(p, static_cast<size_t>(next - p));
        p = next;
    }
    out.SetResult(result);
}

// Turns "#" into a carriage return and line feed, and "\#" into a plain "#". Walking by bytes is
// enough, because the bytes of a multi-byte UTF-8 character are all 0x80 or above and cannot equal
// "#" or a backslash.
void F_StringHashToNewline(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* s = Arg_GetString(a.get(), 0);
    const size_t len = std::strlen(s);
    // Each new line adds one byte to the text, so a quarter more room covers texts where up to one
    // byte in four is a "#".
    TextBuffer out(len + len / 4);
    for (size_t i = 0; i < len; ++i) {
        if (s[i] != '#') {
            // The backslash is looked up in the source, and it was the last byte appended, so
            // cutting one byte removes just that. Two backslashes before a "#" leave one backslash
            // and the "#".
            out.Append(s + i, 1);
        } else if (i > 0 && s[i - 1] == '\\') {
            out.Truncate(out.Size() - 1); // the escaping backslash goes, the "#" stays
            out.Append("#", 1);
        } else {
            out.Append("\r\n", 2);
        }
    }
    out.SetResult(result);
}

// ---- trimming ----------------------------------------------------------------------------

// Bytes of leading white space.
size_t LeadingSpace(const char* s)
{
    const char* p = s;
    while (*p != 0 && UTF8_IsSpace(p))
        p = UTF8_Next(p);
    return static_cast<size_t>(p - s);
}

// Bytes up to the end of the last character that is not white space.
size_t KeptBeforeTrailingSpace(const char* s)
{
    // Walks forward once, moving keep past each character that is not white space. Spaces between
    // words stay because a later character moves keep beyond them; a text of white space alone
    // gives 0.
    const char* keep = s;
    for (const char* p = s; *p != 0;) {
        const char* next = UTF8_Next(p);
        if (!UTF8_IsSpace(p)) keep = next;
        p = next;
    }
    return static_cast<size_t>(keep - s);
}

// The values are bits, so kTrimBoth is the two others combined and Trim can test each side with
// "&".
enum TrimSide { kTrimStart = 1, kTrimEnd = 2, kTrimBoth = 3 };

// Shared body of the three trim builtins. It narrows the byte range from..to within the text and
// copies it once at the end. One argument trims white space; a second gives a list of texts to
// remove instead.
void Trim(RValue& result, int argc, RValue* args, TrimSide side, const char* countMessage, const char* listMessage)
{
    if (argc < 1 || argc > 2) {
        Runtime_ReportErrorText(countMessage);
        return;
    }
    const char* s = Arg_GetString(args, 0);
    size_t from = 0, to = std::strlen(s);
    if (argc == 1) {
        if (side & kTrimStart) from = LeadingSpace(s);
        // Measuring from s + from keeps to at or above from, so a text of white space alone
        // becomes empty. For "  ab ", from is 2, two bytes are kept and to is 4.
        if (side & kTrimEnd) to = from + KeptBeforeTrailingSpace(s + from);
    } else {
        ArrayRecord* list = Arg_GetArray(args, 1);
        if (!list) return;
        if (side & kTrimStart) {
            // A negative answer means that the list holds something other than strings; the error
            // is reported and no result is set.
            const int32_t dropped = String_TrimStartByList(s, list);
            if (dropped < 0) {
                Runtime_ReportErrorText(listMessage);
                return;
            }
            from = static_cast<size_t>(dropped);
        }
        if (side & kTrimEnd) {
            // The end walk sees only what the start walk left.
            TextBuffer rest(to - from);
            rest.Append(s + from, to - from);
            // With "aba" and the list "ab", "ba", the start walk drops 2 bytes and leaves "a", so
            // "ba" can no longer match and the result is "a". The count is relative to from, which
            // is added back below.
            const int32_t kept = String_TrimEndByList(rest.CStr(), list);
            if (kept < 0) {
                Runtime_ReportErrorText(listMessage);
                return;
            }
            to = from + static_cast<size_t>(kept);
        }
    }
    TextResult_SetBytes(result, s + from, to - from);
}

void F_StringTrim(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Trim(result, argc, args, kTrimBoth, "string_trim :: function expects either 1 or 2 arguments",
         "string_trim :: argument1 should be an array of strings");
}

void F_StringTrimStart(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Trim(result, argc, args, kTrimStart, "string_trim_start:: function expects either 1 or 2 arguments",
         "string_trim_start :: argument1 should be an array of strings");
}

void F_StringTrimEnd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Trim(result, argc, args, kTrimEnd, "string_trim_end :: function expects either 1 or 2 arguments",
         "string_trim_end :: argument1 should be an array of strings");
}

// ---- joining -------------------------------------------------------------------------------

// Appends the texts of args[first..argc), with sep (sepLen bytes) between them.
void AppendArgs(TextBuffer& out, RValue* args, int first, int argc, const char* sep, size_t sepLen)
{
    for (int i = first; i < argc; ++i) {
        // The separator goes in by index, not by content, so empty texts keep their place: "a", ""
        // and "b" joined with "," give "a,,b".
        if (i > first) out.Append(sep, sepLen);
        const char* t = Arg_GetString(args, i);
        out.Append(t, std::strlen(t));
    }
}

// The first argument is the separator, so the joined texts start at index 1. Without a text to
// join, the result is empty and no error is reported.
void F_StringJoin(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        TextResult_SetBytes(result, "", 0);
        return;
    }
    const char* sep = Arg_GetString(args, 0);
    TextBuffer out(0);
    AppendArgs(out, args, 1, argc, sep, std::strlen(sep));
    out.SetResult(result);
}

void F_StringConcat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        Runtime_ReportError("string_concat :: needs at least 1 argument to operate on");
        return;
    }
    TextBuffer out(0);
    AppendArgs(out, args, 0, argc, "", 0);
    out.SetResult(result);
}

// ---- array readers (texts of elements) -------------------------------------------------

// The elements of an array value, or null (nothing to read) for a record-less array.
inline const ArrayRecord* RecordOf(const RValue* v)
{
    return RValue_Kind(v) == RV_ARRAY ? v->arr : nullptr;
}

// result := the texts of array args[at] over the range read from args[at + 1...],
// with sep (null: nothing) between them. The caller has checked the kind.
void JoinArrayArg(RValue& result, int argc, RValue* args, int at, const char* sep)
{
    // rec may be null here, and the loop reads rec->items without a test, so this relies on the
    // range of a null record having a count of 0.
    const ArrayRecord* rec = RecordOf(&args[at]);
    const ArrayRange range = ArrayRange_FromArgs(rec, argc, args, at + 1);
    const size_t sepLen = sep ? std::strlen(sep) : 0;
    TextBuffer out(0);
    for (int32_t k = 0; k < range.count; ++k) {
        if (k > 0 && sepLen) out.Append(sep, sepLen);
        // range.At turns the k-th visit into an element index, so the order and the extent of the
        // texts come from the range and not from the array itself.
        const char* t = Arg_GetString(rec->items, range.At(k));
        out.Append(t, std::strlen(t));
    }
    out.SetResult(result);
}

void F_StringConcatExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || RValue_Kind(&args[0]) != RV_ARRAY) {
        Runtime_ReportError("string_concat_ext :: argument 0 is not an array");
        return;
    }
    JoinArrayArg(result, argc, args, 0, nullptr);
}

void F_StringJoinExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        TextResult_SetBytes(result, "", 0);
        return;
    }
    const char* sep = Arg_GetString(args, 0);
    if (RValue_Kind(&args[1]) != RV_ARRAY) {
        Runtime_ReportError("string_join_ext :: argument 1 is not an array");
        return;
    }
    JoinArrayArg(result, argc, args, 1, sep);
}

// result := the text of tmpl with each "{k}" replaced by the text of values[first + k], k < count.
void FillFromValues(RValue& result, const RValue* tmpl, RValue* values, int first, int count)
{
    // The texts are gathered into one table first, because String_FillPlaceholders works on plain
    // pointers and knows nothing of script values. With count 0, values may be null, as the loop
    // does not touch it.
    ScratchBlock<const char*> texts(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        texts[i] = Arg_GetString(values, first + i);
    uint32_t len = 0;
    char* out = String_FillPlaceholders(RValue_GetText(tmpl), texts.Get(), count, &len);
    if (out) TextResult_Adopt(result, out, len);
}

void F_StringExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    if (RValue_Kind(&a.get()[0]) != RV_STRING) {
        Runtime_ReportError("string_ext :: argument 0 is not a string");
        return;
    }
    if (RValue_Kind(&a.get()[1]) != RV_ARRAY) {
        Runtime_ReportError("string_ext :: argument 1 is not an array");
        return;
    }
    // An array without a record counts as holding no values, so the template comes back with its
    // placeholders still in it.
    const ArrayRecord* rec = RecordOf(&a.get()[1]);
    FillFromValues(result, &a.get()[0], rec ? rec->items : nullptr, 0, rec ? rec->length : 0);
}

// ---- splitting ----------------------------------------------------------------------------

// Byte ranges of the pieces of a split, in order of appearance.
class PieceList {
public:
    // The list owns its block of pieces but not the text they point into: that text must stay
    // alive and unchanged until ToArray has copied it. Copying is deleted because two lists would
    // free the same block.
    PieceList() = default;
    ~PieceList() { MEM_FREE(m_items); }
    PieceList(const PieceList&) = delete;
    PieceList& operator=(const PieceList&) = delete;

    void Add(const char* p, size_t n, bool removeEmpty)
    {
        // Empty pieces are dropped here, so the indexes ToArray gives out have no gaps.
        if (n == 0 && removeEmpty) return;
        if (m_count == m_capacity) {
            // Room starts at 16 pieces and doubles to 32, 64 and so on, which keeps the copying
            // small for texts with many pieces.
            const size_t cap = m_capacity ? m_capacity * 2 : 16;
            Piece* grown = static_cast<Piece*>(MEM_ALLOC_RAW(sizeof(Piece) * cap));
            if (!grown) return;
            if (m_count) std::memcpy(static_cast<void*>(grown), m_items, sizeof(Piece) * m_count);
            MEM_FREE(m_items);
            m_items = grown;
            m_capacity = cap;
        }
        m_items[m_count++] = Piece{p, n};
    }

    // result := a new array of the pieces as strings, filled from the last down.
    void ToArray(RValue& result, CInstance* self) const
    {
        ArrayBuiltins_NewResult(result);
        // The test-then-decrement form lets an unsigned index run down to 0 without wrapping. The
        // first store goes to the highest index, so later ones fall within the length it already
        // set.
        for (size_t i = m_count; i-- > 0;) {
            HeldValue piece;
            TextResult_SetBytes(*piece.get(), m_items[i].p, m_items[i].n);
            Array_SetElementInPlace(&result, piece.get(), self, static_cast<int32_t>(i));
        }
    }

private:
    // A slice of the split text: n bytes from p, with no terminator of its own.
    struct Piece {
        const char* p;
        size_t n;
    };
    Piece* m_items = nullptr;
    size_t m_count = 0;
    size_t m_capacity = 0;
};

// The split options after the string and its delimiter(s): remove-empty and max splits.
struct SplitOptions {
    bool removeEmpty = false;
    // The default is the largest 32-bit signed integer, in effect no limit. maxGiven is kept apart
    // so the test for zero or less applies to a limit the script passed.
    double maxSplits = 2147483647.0;
    bool maxGiven = false;
};

// Takes the caller's own args and argc rather than the padded copy, since the split functions pad
// to two arguments and the options sit at indexes 2 and 3.
SplitOptions ReadSplitOptions(int argc, RValue* args)
{
    SplitOptions o;
    if (argc > 2) o.removeEmpty = Arg_GetBool(args, 2);
    if (argc > 3) {
        o.maxSplits = Arg_GetReal(args, 3);
        o.maxGiven = true;
    }
    return o;
}

// The one-element answer: the first argument itself, not converted.
void SplitWhole(RValue& result, CInstance* self, RValue* args)
{
    // Remove-empty is not applied on this path, so an empty text still gives an array of one
    // element.
    ArrayBuiltins_NewResult(result);
    Array_SetElementInPlace(&result, &args[0], self, 0);
}

// result := the pieces of s between delimiters, at most o.maxSplits cuts. At each
// character start the first delimiter (in list order) that matches cuts; empty
// delimiters never match.
void SplitAt(RValue& result, CInstance* self, const char* s, const char* const* delims, const size_t* lengths,
             int32_t count, const SplitOptions& o)
{
    size_t shortest = 0; // of the non-empty delimiters; 0: none
    for (int32_t i = 0; i < count; ++i)
        if (lengths[i] && (!shortest || lengths[i] < shortest)) shortest = lengths[i];
    const char* end = s + std::strlen(s);
    PieceList pieces;
    const char* cut = s;
    double splits = 0;
    // The limit is a real number: 1.5 allows two cuts, as 0 and 1 are both below it. The negated
    // comparison lets a NaN limit act as no limit. With no usable delimiter, shortest is 0 and the
    // text stays whole.
    for (const char* p = s; *p != 0 && shortest && !(splits >= o.maxSplits);) {
        const size_t left = static_cast<size_t>(end - p);
        if (left < shortest) break; // no delimiter fits any more
        size_t matched = 0;
        // List order decides, not length: splitting "xaby" by "a", "ab" gives "x" and "by", while
        // "ab", "a" gives "x" and "y".
        for (int32_t i = 0; i < count && !matched; ++i)
            if (lengths[i] && MatchAt(p, left, delims[i], lengths[i])) matched = lengths[i];
        if (matched) {
            pieces.Add(cut, static_cast<size_t>(p - cut), o.removeEmpty);
            p += matched;
            cut = p;
            // A cut counts even when its piece was dropped as empty. With remove-empty and a limit
            // of 2, "a,,b,c" uses both cuts on the first two commas and gives "a" and "b,c".
            ++splits;
        } else {
            p = UTF8_Next(p);
        }
    }
    // The rest after the last cut is a piece too. A text without delimiters gives itself, and one
    // ending in a delimiter gives a closing empty piece unless those are removed.
    pieces.Add(cut, static_cast<size_t>(end - cut), o.removeEmpty);
    pieces.ToArray(result, self);
}

void F_StringSplit(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* s = Arg_GetString(a.get(), 0);
    const char* delim = Arg_GetString(a.get(), 1);
    const SplitOptions o = ReadSplitOptions(argc, args);
    const size_t delimLen = std::strlen(delim);
    // An empty delimiter is caught here, so the script gets its first argument back as it was
    // instead of a converted copy.
    if ((o.maxGiven && o.maxSplits <= 0) || delimLen == 0) {
        SplitWhole(result, self, a.get());
        return;
    }
    // A single delimiter is passed as a list of one, so both split builtins cut by the same rules.
    SplitAt(result, self, s, &delim, &delimLen, 1, o);
}

void F_StringSplitExt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* s = Arg_GetString(a.get(), 0);
    if (RValue_Kind(&a.get()[1]) != RV_ARRAY) {
        Runtime_ReportError("string_split_ext :: argument 1 is not an array");
        return;
    }
    const ArrayRecord* rec = RecordOf(&a.get()[1]);
    const SplitOptions o = ReadSplitOptions(argc, args);
    // Empty delimiters are not tested here as in string_split: SplitAt skips them, and a list of
    // nothing else gives the whole text as a string.
    if (o.maxGiven && o.maxSplits <= 0) {
        SplitWhole(result, self, a.get());
        return;
    }
    const int32_t count = rec ? rec->length : 0;
    ScratchBlock<const char*> delims(static_cast<size_t>(count));
    ScratchBlock<size_t> lengths(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        delims[i] = Arg_GetString(rec->items, i);
        // Lengths are measured once here, as SplitAt compares them again at each character of the
        // text.
        lengths[i] = std::strlen(delims[i]);
    }
    SplitAt(result, self, s, delims.Get(), lengths.Get(), count, o);
}

// ---- per-character callback ----------------------------------------------------------------

void F_StringForeach(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* s = Arg_GetString(a.get(), 0);
    const RValue* callback = Arg_GetCallable(a.get(), 1);
    if (!callback) return;
    // Character starts by the same walk every visit uses (first-byte rule).
    int64_t n = 0;
    // The count is needed up front: it sizes the table of starts, and negative positions are
    // counted from it.
    for (const char* p = s; *p != 0; p = UTF8_Next(p))
        ++n;
    if (n == 0) return;
    // The extra entry holds the offset of the terminator, so starts[i + 1] - starts[i] is the byte
    // length of the last character as well. The table also lets the visits run backward without
    // walking the text again.
    ScratchBlock<uint32_t> starts(static_cast<size_t>(n) + 1);
    if (!starts.Ok()) return;
    {
        int64_t i = 0;
        const char* p = s;
        for (; *p != 0; p = UTF8_Next(p))
            starts[static_cast<size_t>(i++)] = static_cast<uint32_t>(p - s);
        starts[static_cast<size_t>(n)] = static_cast<uint32_t>(p - s);
    }
    double pos = argc > 2 ? Arg_GetReal(args, 2) : 1.0;
    double length = argc > 3 ? Arg_GetReal(args, 3) : static_cast<double>(n);
    // NaN becomes 0 and so the first character. Fractions are cut before the shift to 0-based, so
    // 1.9 means position 1.
    if (std::isnan(pos)) pos = 0;
    pos = std::trunc(pos);
    if (pos > 0) pos -= 1;
    // Clamped as string_delete clamps: negative positions count from the end.
    const double start = pos >= 0 ? (pos < n - 1 ? pos : static_cast<double>(n - 1)) : (pos + n > 0 ? pos + n : 0);
    const int64_t s0 = static_cast<int64_t>(start); // 0-based; the 1-based position is s0 + 1
    int64_t visits;
    int64_t step;
    // NaN fails this comparison and takes the other branch, where it means no visits. The length
    // is limited to the characters available before it becomes an integer, so even an infinite
    // length converts properly.
    if (length >= 0) {
        step = 1;
        visits = static_cast<int64_t>(std::trunc(length < static_cast<double>(n - s0) ? length : static_cast<double>(n - s0)));
    } else {
        step = -1;
        const double want = std::isnan(length) ? 0 : -length;
        // A negative length visits backward from start, at most down to the first character. For
        // "abcd", position -1 and length -2: s0 is 3 and two visits pass "d" with 4, then "c" with
        // 3.
        visits = static_cast<int64_t>(std::trunc(want < static_cast<double>(s0 + 1) ? want : static_cast<double>(s0 + 1)));
    }
    for (int64_t k = 0; k < visits; ++k) {
        const int64_t i = s0 + k * step;
        // The arguments are built anew for each visit, so a callback that changes them does not
        // affect the next one. Its answer is not used, so it cannot end the loop early.
        HeldValues<2> call;
        TextResult_SetBytes(call[0], s + starts[static_cast<size_t>(i)],
                            starts[static_cast<size_t>(i) + 1] - starts[static_cast<size_t>(i)]);
        RValue_InitReal(&call[1], static_cast<double>(i + 1));
        HeldValue answer;
        Builtins_CallCallback(self, other, callback, answer.get(), 2, call.get());
    }
}

} // namespace

// ---- shared routines -------------------------------------------------------------------------

char* String_FillPlaceholders(const char* tmpl, const char* const* texts, int count, uint32_t* outLen)
{
    // Fills the template in one forward pass: "{0} of {1}" with "3" and "10" gives "3 of 10".
    // Inserted texts are not scanned again, so braces inside a value stay as they are.
    TextBuffer out(std::strlen(tmpl));
    const char* p = tmpl;
    while (*p != 0) {
        if (*p == '{' && count > 0) {
            // A token is "{" k "}" with k in plain decimal (no sign, no leading zero).
            const char* q = p + 1;
            int64_t k = 0;
            int digits = 0;
            // Stopping at 11 digits keeps k far below the 64-bit limit; a run that long is then
            // refused as a token.
            while (*q >= '0' && *q <= '9' && digits < 11) {
                k = k * 10 + (*q - '0');
                ++q;
                ++digits;
            }
            // "{0}" passes, while "{}", "{01}" and "{ 0}" do not. These, and numbers not below
            // count, are copied as ordinary text.
            const bool wellFormed = digits > 0 && digits < 11 && *q == '}' && !(digits > 1 && p[1] == '0');
            if (wellFormed && k < count) {
                const char* t = texts[k] ? texts[k] : "";
                out.Append(t, std::strlen(t));
                p = q + 1;
                continue;
            }
        }
        // After a failed token just the "{" is copied and the scan goes on right behind it, so
        // "{{0}" still has its inner "{0}" replaced.
        const char* next = UTF8_Next(p);
        out.Append(p, static_cast<size_t>(next - p));
        p = next;
    }
    // Ownership of the block passes to the caller, and its length comes back through outLen.
    return out.Release(outLen);
}

// Copies the source in runs: pending marks where the uncopied part starts, and each match flushes
// the run before it and then adds the replacement.
char* String_Replace(const char* src, const char* search, const char* replacement, bool all, uint32_t* outLen)
{
    const size_t len = std::strlen(src), searchLen = std::strlen(search), replLen = std::strlen(replacement);
    TextBuffer out(len > 256 ? len : 256);
    // An empty search text would match without moving p, and replacing all would not end, so the
    // source is returned as a plain copy.
    if (searchLen == 0) {
        out.Append(src, len);
        return out.Release(outLen);
    }
    const char* end = src + len;
    const char* pending = src; // start of the source run not yet copied
    const char* p = src;
    while (*p != 0) {
        if (MatchAt(p, static_cast<size_t>(end - p), search, searchLen)) {
            out.Append(pending, static_cast<size_t>(p - pending));
            out.Append(replacement, replLen);
            // Jumping past the match keeps matches from overlapping, and the replacement is not
            // searched: replacing "aa" by "a" in "aaa" gives "aa".
            p += searchLen;
            pending = p;
            if (!all) break;
            continue;
        }
        // One character on, then to the next character that starts like the search text.
        p = UTF8_Next(p);
        // Comparing one byte first avoids a full comparison at most positions. The step is still
        // by whole characters, so a match cannot start inside one.
        while (*p != 0 && *p != *search)
            p = UTF8_Next(p);
    }
    // Copies what follows the last match, the whole remainder after a single replacement, or the
    // entire source when nothing matched.
    out.Append(pending, static_cast<size_t>(end - pending));
    return out.Release(outLen);
}

namespace {

// Whether every element of the list is a string.
bool AllStrings(const ArrayRecord* list)
{
    for (int32_t i = 0; i < list->length; ++i)
        if (RValue_Kind(&list->items[i]) != RV_STRING) return false;
    return true;
}

} // namespace

// Returns the number of bytes to drop from the front, 0 for a null list and -1 when the list holds
// a non-string. Kinds are checked before trimming starts, so a wrong entry fails the call even
// where it would not have been reached.
int32_t String_TrimStartByList(const char* text, ArrayRecord* list)
{
    if (!list) return 0;
    if (!AllStrings(list)) return -1;
    const size_t len = std::strlen(text);
    size_t pos = 0;
    for (bool again = true; again;) {
        again = false;
        // After a match the list is tried again from its first entry, so earlier entries win. For
        // "xyx1" with "x", "yx": "x" moves pos to 1, "yx" moves it to 3, and then nothing fits.
        for (int32_t i = 0; i < list->length; ++i) {
            const char* item = RValue_GetText(&list->items[i]);
            const size_t n = std::strlen(item);
            // An empty entry matches without consuming: skipped, or the walk would never end.
            if (n == 0 || !MatchAt(text + pos, len - pos, item, n)) continue;
            pos += n;
            again = true;
            break;
        }
    }
    return static_cast<int32_t>(pos);
}

// Returns the number of bytes kept, not dropped, so a null list gives the full length. -1 again
// means that the list holds a non-string.
int32_t String_TrimEndByList(const char* text, ArrayRecord* list)
{
    const size_t len = std::strlen(text);
    if (!list) return static_cast<int32_t>(len);
    if (!AllStrings(list)) return -1;
    size_t end = len;
    for (bool again = true; again;) {
        again = false;
        for (int32_t i = 0; i < list->length; ++i) {
            const char* item = RValue_GetText(&list->items[i]);
            const size_t n = std::strlen(item);
            // The test of n against end keeps the comparison from starting before the text. For
            // "ab..;" with ";", ".", end goes 5, 4, 3, 2, and "ab" is kept.
            if (n == 0 || n > end || std::memcmp(text + end - n, item, n) != 0) continue;
            end -= n;
            again = true;
            break;
        }
    }
    return static_cast<int32_t>(end);
}

void F_String(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        TextResult_SetBytes(result, "", 0);
        return;
    }
    // A lone string is returned as it is, placeholders included. With more arguments the first is
    // the template, and "{0}" stands for the argument after it. If the first is not a string, the
    // others are ignored.
    if (RValue_Kind(&args[0]) == RV_STRING && argc > 1) {
        FillFromValues(result, &args[0], args, 1, argc - 1);
        return;
    }
    ValueText t(&args[0], 256);
    TextResult_SetBytes(result, t.Text(), std::strlen(t.Text()));
}

void F_StringFormat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    if (RValue_Kind(&a.get()[0]) == RV_STRING) {
        const char* s = RValue_GetText(&a.get()[0]);
        TextResult_SetBytes(result, s, std::strlen(s));
        return;
    }
    const double value = Arg_GetReal(a.get(), 0);
    const int64_t total = Arg_GetInt32(a.get(), 1);
    const int64_t decimals = Arg_GetInt32(a.get(), 2);
    const int64_t t = total > 0 ? total : 0;
    const int64_t d = decimals > 0 ? decimals : 0;
    // total counts the places before the decimal point, so the point and the decimals are added to
    // it. 3.14159 with 5 and 2 gives a width of 8: four spaces and "3.14". The 64-bit sum cannot
    // overflow from two 32-bit inputs.
    const int64_t width = d > 0 ? d + t + 1 : t;
    // The text is "%*.*f" of width and d, built at its final size. A double's
    // exact decimal form ends within kExactDigits fractional digits, so the C
    // library prints at most that many and the rest are zeros written here;
    // the padding too. Nothing scales with d but the result itself.
    constexpr int64_t kExactDigits = 1100;
    const int64_t printed = d < kExactDigits ? d : kExactDigits;
    // This first call writes nothing and just measures the text, so the buffer can be made at its
    // final size.
    const int core = std::snprintf(nullptr, 0, "%.*f", static_cast<int>(printed), value);
    if (core < 0) return;
    // With 2000 decimals, 1100 are printed and 900 zeros added. Infinity and NaN print as words,
    // which must not get zeros behind them.
    const int64_t zeros = std::isfinite(value) ? d - printed : 0;
    const int64_t body = core + zeros;
    // The width is a minimum: a number longer than it is written in full, not cut.
    const int64_t n = width > body ? width : body;
    // Longer number texts have no use and would take seconds to build: they
    // are refused before anything is written.
    constexpr uint64_t kFormatMaxLength = uint64_t(1) << 20;
    if (!TextResult_CheckLength(static_cast<uint64_t>(n), kFormatMaxLength)) return;
    TextBuffer out(static_cast<size_t>(n));
    char* dst = out.Extend(static_cast<size_t>(n));
    if (!dst) return;
    std::memset(dst, ' ', static_cast<size_t>(n - body));
    // snprintf writes the terminator too: the buffer keeps one spare byte.
    std::snprintf(dst + (n - body), static_cast<size_t>(core) + 1, "%.*f", static_cast<int>(printed), value);
    // Must follow the snprintf call, whose terminator lands exactly at n - zeros; the first added
    // zero overwrites it. Without extra zeros the terminator falls on the spare byte behind the
    // text.
    std::memset(dst + (n - zeros), '0', static_cast<size_t>(zeros));
    out.SetResult(result);
}

// Binds script names to the functions above. A positive number equals the ArgPad size of a
// function that pads its arguments; the trim functions, given as 1, also read a second argument
// when argc is 2.
void Function_String_Init()
{
    Code_Function_Add("string_length", F_StringLength, 1);
    Code_Function_Add("string_pos", F_StringPos, 2);
    Code_Function_Add("string_pos_ext", F_StringPosExt, 3);
    Code_Function_Add("string_last_pos", F_StringLastPos, 2);
    Code_Function_Add("string_last_pos_ext", F_StringLastPosExt, 3);
    Code_Function_Add("string_copy", F_StringCopy, 3);
    Code_Function_Add("string_char_at", F_StringCharAt, 2);
    Code_Function_Add("string_ord_at", F_StringOrdAt, 2);
    Code_Function_Add("string_byte_length", F_StringByteLength, 1);
    Code_Function_Add("string_byte_at", F_StringByteAt, 2);
    Code_Function_Add("string_set_byte_at", F_StringSetByteAt, 3);
    Code_Function_Add("string_delete", F_StringDelete, 3);
    Code_Function_Add("string_insert", F_StringInsert, 3);
    Code_Function_Add("string_lower", F_StringLower, 1);
    Code_Function_Add("string_upper", F_StringUpper, 1);
    Code_Function_Add("string_repeat", F_StringRepeat, 2);
    Code_Function_Add("string_letters", KeepClass<UTF8_ByteIsAlpha>, 1);
    Code_Function_Add("string_digits", KeepClass<UTF8_ByteIsDigit>, 1);
    Code_Function_Add("string_lettersdigits", KeepClass<UTF8_ByteIsAlnum>, 1);
    Code_Function_Add("string_replace", F_StringReplace, 3);
    Code_Function_Add("string_replace_all", F_StringReplaceAll, 3);
    Code_Function_Add("string_count", F_StringCount, 2);
    Code_Function_Add("string_hash_to_newline", F_StringHashToNewline, 1);
    Code_Function_Add("string_ext", F_StringExt, 2);
    Code_Function_Add("string_trim_start", F_StringTrimStart, 1);
    Code_Function_Add("string_trim_end", F_StringTrimEnd, 1);
    Code_Function_Add("string_trim", F_StringTrim, 1);
    Code_Function_Add("string_starts_with", F_StringStartsWith, 2);
    Code_Function_Add("string_ends_with", F_StringEndsWith, 2);
    // The functions given -1 take a varying number of arguments and look at argc themselves, so
    // their own checks decide what happens when too few are passed.
    Code_Function_Add("string_split", F_StringSplit, -1);
    Code_Function_Add("string_split_ext", F_StringSplitExt, -1);
    Code_Function_Add("string_join", F_StringJoin, -1);
    Code_Function_Add("string_join_ext", F_StringJoinExt, -1);
    Code_Function_Add("string_concat", F_StringConcat, -1);
    Code_Function_Add("string_concat_ext", F_StringConcatExt, -1);
    Code_Function_Add("string_foreach", F_StringForeach, -1);
}

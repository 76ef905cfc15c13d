/*
 * Calls the string builtins by name and compares their text, numbers, bools and error messages
 * with tables of expected results. A row's arguments go through Call, which answers an outcome
 * with the kind, the text and any error raised; CallValue serves where the result value itself is
 * needed. Texts are UTF-8, and positions count characters from 1 unless the builtin works on
 * bytes. The later tests cover size limits, scarce memory and very long number formats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "call_by_name.h"

namespace {

using namespace callbyname;

// Writes a row's arguments for failure messages, as in ("abc", 2.000000), since many rows share
// one builtin name.
std::string Show(const std::vector<Value>& args)
{
    std::string s = "(";
    for (const Value& v : args) {
        // The text starts as "(", so a size above 1 means that an argument has already been
        // written and a comma is due.
        if (s.size() > 1) s += ", ";
        if (RValue_Kind(v.get()) == RV_STRING) s += "\"" + std::string(RValue_GetText(v.get())) + "\"";
        else s += std::to_string(RValue_AsReal(v.get()));
    }
    return s + ")";
}

// One call that must succeed and give a string; `want` is compared byte for byte.
struct StringTextRow {
    const char* name;
    std::vector<Value> args;
    std::string want;
};

// Positions and counts out of range are adjusted, not refused. string_delete on "abcdef" with
// position -1 counts from the end and drops "f". Position 4 with count -2 deletes backwards,
// taking "d" and "c" and leaving "abef". Position 10 in "abc" means the last character.
// string_copy instead treats position -5 as the start and answers an empty text for position 7 of
// "hello".
TEST(StringBuiltins, TextResults)
{
    // The UTF-8 forms of U+00A0 and U+3000, two spaces outside ASCII that string_trim has to
    // remove as well.
    const std::string nbsp = "\xC2\xA0", ideo = "\xE3\x80\x80";
    // Literals such as "\xC3\x80" "B" are split because a hex escape would swallow a following B,
    // b, E or digit. For string_format the total counts places before the point: 4 and 2 give a
    // width of 4 + 2 + 1 = 7, so 3.14 gets three spaces. -2.5 without decimals becomes -2, as
    // halves go to the even digit. In string_hash_to_newline a backslash protects the hash and
    // vanishes; other backslashes stay.
    const StringTextRow rows[] = {
        {"string_char_at", {Str("a\xC3\xA9"), Num(2)}, "\xC3\xA9"},
        {"string_char_at", {Str("abc"), Num(0)}, "a"},
        {"string_char_at", {Str("abc"), Num(4)}, ""},
        {"string_char_at", {Str("abc"), Num(9)}, ""},
        {"string_char_at", {Str("ab\xE2\x82"), Num(3)}, "\xE2\x82"}, // cut-off last character
        {"string_copy", {Str("h\xC3\xA9llo"), Num(2), Num(3)}, "\xC3\xA9ll"},
        {"string_copy", {Str("hello"), Num(-5), Num(2)}, "he"},
        {"string_copy", {Str("hello"), Num(4), Num(99)}, "lo"},
        {"string_copy", {Str("hello"), Num(2), Num(-1)}, ""},
        {"string_copy", {Str("hello"), Num(7), Num(1)}, ""},
        {"string_delete", {Str("abcdef"), Num(-1), Num(1)}, "abcde"},
        {"string_delete", {Str("abcdef"), Num(4), Num(-2)}, "abef"},
        {"string_delete", {Str("abc"), Num(10), Num(1)}, "ab"},
        {"string_delete", {Str("abcdef"), Num(2), Num(2)}, "adef"},
        {"string_delete", {Str("abcdef"), Num(1), Num(-9)}, "bcdef"},
        {"string_delete", {Str(""), Num(1), Num(1)}, ""},
        {"string_delete", {Str("\xC3\xA9\xC3\xA8x"), Num(2), Num(1)}, "\xC3\xA9x"},
        {"string_insert", {Str("XY"), Str("abc"), Num(2)}, "aXYbc"},
        {"string_insert", {Str("XY"), Str("abc"), Num(0)}, "XYabc"},
        {"string_insert", {Str("XY"), Str("abc"), Num(99)}, "abcXY"},
        {"string_set_byte_at", {Str("abc"), Num(2), Num(0x158)}, "aXc"}, // the low 8 bits
        {"string_set_byte_at", {Str("abc"), Num(2), Num(0)}, "a"},       // a zero byte ends the text
        {"string_replace", {Str("aXbXc"), Str("X"), Str("--")}, "a--bXc"},
        {"string_replace", {Str("abc"), Str(""), Str("z")}, "abc"},
        {"string_replace_all", {Str("aaa"), Str("aa"), Str("b")}, "ba"},
        {"string_replace_all", {Str("aXbXc"), Str("X"), Str("XX")}, "aXXbXXc"},
        {"string_replace_all", {Str("ab"), Str("abc"), Str("z")}, "ab"},
        {"string_replace_all", {Str("\xC3\xA9t\xC3\xA9"), Str("\xC3\xA9"), Str("e")}, "ete"},
        {"string_repeat", {Str("ab"), Num(3)}, "ababab"},
        {"string_repeat", {Str("ab"), Num(0)}, ""},
        {"string_repeat", {Str("ab"), Num(-2)}, ""},
        {"string_lower", {Str("\xC3\x80" "B")}, "\xC3\xA0" "b"},
        {"string_upper", {Str("stra\xC3\x9F" "e \xC3\xA9")}, "STRA\xC3\x9F" "E \xC3\x89"},
        {"string_upper", {Str("\xF0\x90\x90\xA8")}, "\xF0\x90\x90\xA8"}, // outside the basic plane
        {"string_digits", {Str("a1\xC3\xA9" "2 3")}, "123"},
        {"string_letters", {Str("a1\xC3\xA9" "B_")}, "aB"},
        {"string_lettersdigits", {Str("a1\xC3\xA9" "B_")}, "a1B"},
        {"string_hash_to_newline", {Str("a#b\\#c")}, "a\r\nb#c"},
        {"string_hash_to_newline", {Str("\\x\\")}, "\\x\\"},
        {"string_trim", {Str((" " + ideo + " x" + nbsp).c_str())}, "x"},
        {"string_trim", {Str(" \t\n ")}, ""},
        {"string_trim_start", {Str("  a b  ")}, "a b  "},
        {"string_trim_end", {Str("  a b  ")}, "  a b"},
        {"string_join", {Str("-"), Num(1), Num(2), Num(3)}, "1-2-3"},
        {"string_join", {Str("-")}, ""},
        {"string_join", {Str(", "), Str("a")}, "a"},
        {"string_concat", {Str("a"), Num(1), Str("b")}, "a1b"},
        {"string", {Str("{0}{1}{0}"), Str("a"), Str("b")}, "aba"},
        {"string", {Str("{2}"), Str("a")}, "{2}"},
        {"string", {Str("{0}{{1}}{01}{x}{"), Num(7), Str("b")}, "7{b}{01}{x}{"},
        {"string", {Str("{0}"), Str("{0}")}, "{0}"}, // inserted texts are not searched again
        {"string", {Num(12), Str("x")}, "12"},
        {"string", {Str("plain")}, "plain"},
        {"string_format", {Num(3.14159), Num(4), Num(2)}, "   3.14"},
        {"string_format", {Num(5), Num(3), Num(0)}, "  5"},
        {"string_format", {Str("text"), Num(9), Num(9)}, "text"},
        {"string_format", {Num(-2.5), Num(-3), Num(-1)}, "-2"}, // negative total and decimals are 0
        {"string_format", {Num(1.5), Num(0), Num(3)}, "1.500"},
    };
    for (const StringTextRow& row : rows) {
        const Outcome out = Call(row.name, row.args);
        // Expectations rather than assertions, so one bad row does not hide the rows after it.
        EXPECT_FALSE(out.raised) << row.name << Show(row.args) << ": " << out.error;
        EXPECT_EQ(out.kind, RV_STRING) << row.name << Show(row.args);
        EXPECT_EQ(out.text, row.want) << row.name << Show(row.args);
    }
}

// string_byte_at moves a position to the nearest byte, so 10 in "abc" reads "c" (99) and -3 reads
// "a" (97). string_ord_at tells the end apart from what lies past it: position 4 gives 0 and 5
// gives -1.
TEST(StringBuiltins, NumberResults)
{
    // string_count counts overlapping matches: "aa" starts at 1, 2 and 3 in "aaaa", whereas
    // string_replace_all goes on after each match. An empty search text counts once per character.
    // The _ext searches still answer positions in the whole string. For string_last_pos_ext the
    // given position limits where a match starts, not where it ends, so "bc" is found in "abc"
    // from 2.
    const NumberRow rows[] = {
        {"string_length", {Str("\xC3\xA9")}, 1},
        {"string_length", {Str("")}, 0},
        {"string_length", {Num(123)}, 3}, // the text form of a number
        {"string_byte_length", {Str("\xC3\xA9")}, 2},
        {"string_byte_at", {Str("abc"), Num(10)}, 99},
        {"string_byte_at", {Str("abc"), Num(-3)}, 97},
        {"string_byte_at", {Str("\xC3\xA9"), Num(2)}, 0xA9},
        {"string_byte_at", {Str(""), Num(1)}, 0}, // no byte to read
        {"string_ord_at", {Str("abc"), Num(4)}, 0},
        {"string_ord_at", {Str("abc"), Num(5)}, -1},
        {"string_ord_at", {Str("a\xE2\x82\xAC"), Num(2)}, 0x20AC},
        {"string_count", {Str("aa"), Str("aaaa")}, 3},
        {"string_count", {Str(""), Str("abc")}, 3},
        {"string_count", {Str("a"), Str("")}, 0},
        {"string_count", {Str("\xC3\xA9"), Str("\xC3\xA9x\xC3\xA9")}, 2},
        {"string_pos", {Str(""), Str("abc")}, 1},
        {"string_pos", {Str("b"), Str("")}, 0},
        {"string_pos", {Str("c"), Str("\xC3\xA9" "bc")}, 3},
        {"string_pos", {Str("cd"), Str("abc")}, 0},
        {"string_pos_ext", {Str("a"), Str("abca"), Num(2)}, 4},
        {"string_pos_ext", {Str("a"), Str("abca"), Num(0)}, 1},
        {"string_pos_ext", {Str("a"), Str("abca"), Num(-1)}, 0},
        {"string_pos_ext", {Str("a"), Str("abca"), Num(9)}, 0},
        {"string_last_pos", {Str("a"), Str("abca")}, 4},
        {"string_last_pos", {Str("\xC3\xA9"), Str("\xC3\xA9x\xC3\xA9y")}, 3},
        {"string_last_pos", {Str("x"), Str("")}, 0},
        {"string_last_pos_ext", {Str("a"), Str("abca"), Num(3)}, 1},
        {"string_last_pos_ext", {Str("a"), Str("abca"), Num(0)}, 0},
        {"string_last_pos_ext", {Str("a"), Str("abca"), Num(-2)}, 0},
        {"string_last_pos_ext", {Str("c"), Str("abc"), Num(10)}, 3},
        {"string_last_pos_ext", {Str("bc"), Str("abc"), Num(2)}, 2},
    };
    for (const NumberRow& row : rows)
        EXPECT_TRUE(SameNumber(Call(row.name, row.args), row.want)) << row.name << Show(row.args);
}

// Calls a builtin and answers its result as an owned value.
Value CallValue(const char* name, std::vector<Value> args)
{
    // Registration has to come before the name lookup, which would otherwise find nothing.
    RegisterOnce();
    int id = -1;
    EXPECT_TRUE(Code_FunctionIdByName(name, &id)) << name;
    // The builtin takes pointers. They refer to the elements of args, which is this function's own
    // copy and outlives the call.
    std::vector<RValue*> ptrs;
    for (Value& v : args)
        ptrs.push_back(v.get());
    Value result;
    VM_CallBuiltin(nullptr, nullptr, *result.get(), static_cast<int>(ptrs.size()), id, ptrs.data());
    return result;
}

// These builtins must answer a real bool, so the kind is checked next to the value. An empty affix
// matches even an empty text, and an affix longer than the text never matches.
TEST(StringBuiltins, StartsAndEndsWithAnswerBools)
{
    struct Row {
        const char* name;
        const char* s;
        const char* affix;
        bool want;
    } rows[] = {
        {"string_starts_with", "hello", "he", true},  {"string_starts_with", "hello", "lo", false},
        {"string_starts_with", "he", "hello", false}, {"string_starts_with", "x", "", true},
        {"string_ends_with", "hello", "lo", true},    {"string_ends_with", "hello", "he", false},
        {"string_ends_with", "lo", "hello", false},   {"string_ends_with", "", "", true},
    };
    for (const Row& row : rows) {
        Value v = CallValue(row.name, {Str(row.s), Str(row.affix)});
        EXPECT_EQ(RValue_Kind(v.get()), RV_BOOL) << row.name;
        EXPECT_EQ(v.get()->val, row.want ? 1.0 : 0.0) << row.name << "(" << row.s << ", " << row.affix << ")";
    }
}

struct StringErrorRow {
    const char* name;
    std::vector<Value> args;
    const char* message;
};

// Messages are compared whole, so spacing counts: the one for string_trim_start has no space
// before its colons. Numbering differs as well. "argument 1 is not an array" counts from 0 and
// means the second argument, while string_copy counts from 1 and calls its second argument
// "argument 2".
TEST(StringBuiltins, Errors)
{
    const StringErrorRow rows[] = {
        {"string_concat", {}, "string_concat :: needs at least 1 argument to operate on"},
        {"string_set_byte_at", {Str("abc"), Num(4), Num(65)}, "string_set_byte_at : index beyond end of string"},
        {"string_set_byte_at", {Str("abc"), Num(0), Num(65)}, "string_set_byte_at : index beyond end of string"},
        {"string_trim", {}, "string_trim :: function expects either 1 or 2 arguments"},
        {"string_trim_start", {Str("a"), Str("b"), Str("c")},
         "string_trim_start:: function expects either 1 or 2 arguments"},
        {"string_trim_end", {}, "string_trim_end :: function expects either 1 or 2 arguments"},
        {"string_trim", {Str("a"), Str("b")}, "string_trim :: argument 1 is not an array"},
        {"string_ext", {Num(1), Str("b")}, "string_ext :: argument 0 is not a string"},
        {"string_ext", {Str("{0}"), Str("b")}, "string_ext :: argument 1 is not an array"},
        {"string_concat_ext", {Str("a")}, "string_concat_ext :: argument 0 is not an array"},
        {"string_join_ext", {Str(","), Str("a")}, "string_join_ext :: argument 1 is not an array"},
        {"string_copy", {Str("abc"), Str("x"), Num(1)}, "string_copy argument 2 incorrect type (string) expecting a Number (VVGI32)"},
    };
    for (const StringErrorRow& row : rows) {
        const Outcome out = Call(row.name, row.args);
        EXPECT_TRUE(out.raised) << row.name << Show(row.args);
        EXPECT_EQ(out.error, row.message) << row.name << Show(row.args);
    }
}

TEST(StringBuiltins, HugeResultsAreReportedNotBuilt)
{
    // 4 * 2147483647 is 8589934588 bytes, more than 32 bits can hold. The length has to be worked
    // out in a wider type, or the product would wrap to a small number and pass.
    const Outcome rep = Call("string_repeat", {Str("abcd"), Num(2147483647)});
    EXPECT_TRUE(rep.raised);
    EXPECT_EQ(rep.error, "string_repeat :: resulting string is too long");
    // A number's text is refused at once past a mebibyte, whatever the memory.
    const struct {
        // The limit is 1048576 bytes. {1048577, 0} exceeds it by one. With decimals the width is
        // total + decimals + 1, so {524288, 524288} comes to 1048577 and is refused too.
        double total, decimals;
    } formats[] = {{2147483647, 2147483647}, {1e9, 1e9}, {1048577, 0}, {0, 1048576}, {524288, 524288}};
    for (const auto& f : formats) {
        const Outcome fmt = Call("string_format", {Num(1.5), Num(f.total), Num(f.decimals)});
        EXPECT_TRUE(fmt.raised) << f.total << " " << f.decimals;
        EXPECT_EQ(fmt.error, "string_format :: resulting string is too long");
    }
    // Exactly at the limit, a result is still built.
    EXPECT_EQ(Call("string_format", {Num(1.5), Num(1048576), Num(0)}).text.size(), 1048576u);
    // The digit and the point take two bytes: 2 + 1048574 = 1048576, again just at the limit.
    EXPECT_EQ(Call("string_format", {Num(1.5), Num(0), Num(1048574)}).text.size(), 1048576u);
}

TEST(StringBuiltins, RequestsTheSystemCannotMeetFailFast)
{
    // Stays in scope to the end of the test, so the small call in the last line runs under the
    // same shortage.
    ScarceMemory scarce;
    const struct {
        const char* name;
        std::vector<Value> args;
        const char* message;
    } rows[] = {
        {"string_repeat", {Str("x"), Num(1e9)}, "string_repeat :: not enough memory for a string of 1000000000 bytes"},
    };
    for (const auto& row : rows) {
        const Outcome out = Call(row.name, row.args);
        EXPECT_TRUE(out.raised) << row.name;
        EXPECT_EQ(out.error, row.message);
    }
    // Small results are never weighed.
    EXPECT_EQ(Call("string_repeat", {Str("ab"), Num(3)}).text, "ababab");
}

TEST(StringBuiltins, FormatWithManyDecimalsPadsExactly)
{
    // Past the digits a double can hold, the decimals are zeros; the C
    // library's own output agrees wherever it is cheap to ask.
    const struct {
        // The rows cover both signs, the smallest and a very large double, infinity, NaN and
        // padding on the left. 5e-324 has exactly 1074 decimals, so with 1100 asked for the last
        // 26 must be zeros.
        double value;
        int total, decimals;
    } rows[] = {{1.5, 3, 1500}, {-0.1, 0, 1200}, {5e-324, 2, 1100}, {1e300, 0, 1101}, {INFINITY, 4, 1300},
                {NAN, 0, 2000}, {-2.25, 1700, 3}, {0.1, 0, 30}};
    for (const auto& row : rows) {
        const Outcome out = Call("string_format", {Num(row.value), Num(row.total), Num(row.decimals)});
        ASSERT_FALSE(out.raised) << out.error;
        // The same width rule as the builtin: for total 3 and 1500 decimals it is 1500 + 3 + 1 =
        // 1504. Without decimals there is no point to make room for, and the total stands alone.
        const int width = row.decimals > 0 ? row.decimals + row.total + 1 : row.total;
        // With no buffer snprintf only answers the length it needs, which sizes the string for the
        // real call.
        std::string want(static_cast<size_t>(std::snprintf(nullptr, 0, "%*.*f", width, row.decimals, row.value)), '\0');
        // The extra byte is for the closing zero, which lands on the string's own terminator.
        std::snprintf(want.data(), want.size() + 1, "%*.*f", width, row.decimals, row.value);
        EXPECT_EQ(out.text, want) << row.value << " " << row.total << " " << row.decimals;
    }
}

TEST(StringBuiltins, FormatNeverOverrunsForLongNumbers)
{
    // 1e300 prints 301 digits and six decimals: longer than any small fixed buffer.
    const Outcome out = Call("string_format", {Num(1e300), Num(0), Num(6)});
    ASSERT_FALSE(out.raised) << out.error;
    // 301 digits, then the point and six decimals.
    EXPECT_EQ(out.text.size(), 301u + 7u);
    EXPECT_EQ(out.text.substr(out.text.size() - 7), ".000000");
    const Outcome wide = Call("string_format", {Num(7), Num(300), Num(0)});
    // With no decimals the total is the whole width: 299 spaces and the digit make 300.
    EXPECT_EQ(wide.text, std::string(299, ' ') + "7");
}

TEST(StringBuiltins, PlaceholdersBeyondAThousandAreComplete)
{
    // The numbers in braces count the values after the format text, so {0} would be args[1].
    // Placeholders of three, four and five digits show that the index is read in full and not cut
    // short.
    std::vector<Value> args{Str("<{1000}><{999}><{10000}>")};
    // Pushes 1001 values, each equal to its own index, so {1000} finds the last one. Index 10000
    // has no value, and its placeholder stays in the text as written.
    for (int i = 0; i <= 1000; ++i)
        args.push_back(Num(i));
    EXPECT_EQ(Call("string", args).text, "<1000><999><{10000}>");
}

} // namespace

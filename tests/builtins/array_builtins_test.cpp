/*
 * Calls the array builtins, and the string builtins that take or yield arrays, by name and
 * compares what they leave with expected text. A test builds Values, passes them to Invoke, and
 * checks the Result, whose text comes from Show; most cases are rows of a table run through one
 * loop. Script callbacks are played by native routines that Fn wraps into method values. Two
 * globals tie those routines to the tests: g_visits collects what Record saw and must be cleared
 * before a run that reads it, and g_shrinkTarget must be set only while its array lives. The
 * in-place tests keep their own Value of the array, which shares the storage with the argument, to
 * see the edits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "builtins/array_builtins.h"
#include "builtins/random.h"
#include "call_by_name.h"
#include "core/array.h"
#include "core/gc.h"
#include "core/method.h"
#include "platform/main_thread.h"

namespace {

using namespace callbyname;

// A readable form: numbers %g, strings quoted, arrays in brackets.
std::string Show(const RValue* v)
{
    // Arrays recurse through this same switch, so nesting shows as nested brackets. An array that
    // holds itself would recurse without end, so only results and arrays free of cycles may be
    // passed in.
    switch (RValue_Kind(v)) {
    case RV_NUMBER: {
        char buf[32];
        // %g keeps six significant digits and drops trailing zeros, so 2.0 shows as 2 and the
        // expected texts can be written as plain integers.
        std::snprintf(buf, sizeof buf, "%g", v->val);
        return buf;
    }
    case RV_BOOL:
        return v->val != 0 ? "true" : "false";
    case RV_STRING:
        return "\"" + std::string(RValue_GetText(v)) + "\"";
    case RV_UNDEFINED:
        return "undefined";
    case RV_ARRAY: {
        std::string s = "[";
        // A null arr shows as "[]", the same as an array of length zero.
        for (int32_t i = 0; v->arr && i < v->arr->length; ++i)
            s += (i ? ", " : "") + Show(v->arr->items + i);
        return s + "]";
    }
    default:
        // Kinds without a readable form show by number, which is how a pointer result comes out as
        // "kind 3" in the tables.
        return "kind " + std::to_string(RValue_Kind(v));
    }
}

// What a call left: its result (shown) or the error it raised.
struct Result {
    std::string shown;
    std::string error;
};

// Runs one builtin the way a script call would and keeps either the shown result or the error
// text. Value copies in args share their array with the caller's Value, so edits in place can be
// seen there after the call.
Result Invoke(const char* name, std::vector<Value> args)
{
    RegisterOnce();
    Result r;
    Value result;
    bool raised = false;
    // On false the message is already in r.error and r.shown stays empty. The raised flag is
    // required by the call but not read, since the return value decides.
    if (!CallInto(name, args, *result.get(), &raised, &r.error))
        return r;
    r.shown = Show(result.get());
    return r;
}

// ---- native callbacks ---------------------------------------------------------------------------

void IsEven(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_AssignBool(&result, std::fmod(RValue_AsReal(&args[0]), 2.0) == 0.0);
}
void Twice(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_AssignReal(&result, 2 * RValue_AsReal(&args[0]));
}
void Add(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_AssignReal(&result, RValue_AsReal(&args[0]) + RValue_AsReal(&args[1]));
}
// Comparator for descending order: a negative answer puts the first argument first. For 3 and 1 it
// gives 1 - 3 = -2, so 3 goes before 1.
void Descending(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_AssignReal(&result, RValue_AsReal(&args[1]) - RValue_AsReal(&args[0]));
}
// Reports an error and never writes a result. The tests look for this exact text to prove that the
// callback's own error came through the builtin unchanged.
void Throws(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Runtime_ReportError("callback failed");
}

// Only ever appended to by Record, so a test has to clear it before each run whose visits it
// compares.
std::string g_visits; // what the recording callback saw
// Leaves its result unwritten, so the builtin sees undefined. The arguments of one call are joined
// with @ and each call ends with a space: the element "a" at index 0 gives "a"@0 and a space, and
// the order of the calls can be read from left to right.
void Record(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    for (int i = 0; i < argc; ++i)
        g_visits += (i ? "@" : "") + Show(&args[i]);
    g_visits += " ";
}

RValue* g_shrinkTarget = nullptr; // the array a comparator shrinks while a sort runs
// An ascending comparator that first cuts the target array down to one element. The length test
// makes the cut happen once, on the first call of a sort; later calls find length 1 and just
// compare. With a null target it is a plain ascending comparator.
void ShrinkingComparator(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (g_shrinkTarget && g_shrinkTarget->arr->length > 1) Array_SetLength(g_shrinkTarget->arr, 1);
    RValue_AssignReal(&result, RValue_AsReal(&args[0]) - RValue_AsReal(&args[1]));
}

// Wraps a native routine in a method value, the form in which the builtins accept a callback
// argument.
Value Fn(BuiltinRoutine routine)
{
    Value v;
    VM_MakeNativeMethod(v.get(), routine, "callback");
    return v;
}

std::vector<Value> Nums(std::initializer_list<double> ds)
{
    std::vector<Value> v;
    for (double d : ds)
        v.push_back(Num(d));
    return v;
}

class ArrayBuiltins : public CollectedTest {};

struct Row {
    const char* name;
    std::vector<Value> args;
    // Must be written exactly as Show prints it, with quotes around strings and ", " between
    // elements.
    std::string want; // shown result
};

// Uses EXPECT rather than ASSERT, so a failing row is reported by name and the rows after it still
// run.
void RunRows(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        const Result r = Invoke(row.name, row.args);
        EXPECT_EQ(r.error, "") << row.name;
        EXPECT_EQ(r.shown, row.want) << row.name;
    }
}

TEST_F(ArrayBuiltins, Results)
{
    // Negative lengths walk backwards: array_reverse of [1, 2, 3, 4] from 3 with length -2 covers
    // 4 then 3, and reversing that gives [3, 4]. The string_split limit counts cuts and is
    // compared as a fraction, so 1 leaves "b,c" joined while 1.5 still allows a second cut. In
    // string_split_ext the delimiter listed first wins: "a--b" with "-" before "--" is cut twice
    // and leaves an empty piece. A string_ext placeholder without a matching argument, such as
    // {2}, stays in the text.
    RunRows({
        {"array_length", {Arr(Nums({1, 2}))}, "2"},
        {"array_length_1d", {Num(5)}, "0"},
        {"array_length_2d", {Arr({Arr(Nums({1, 2})), Num(3)}), Num(0)}, "2"},
        {"array_length_2d", {Arr({Arr(Nums({1, 2})), Num(3)}), Num(1)}, "0"},
        {"array_length_2d", {Arr({Num(3)}), Num(-1)}, "0"},
        {"array_height_2d", {Arr(Nums({1, 2}))}, "2"},
        {"array_get", {Arr(Nums({1, 2, 3})), Num(1)}, "2"},
        {"array_get_2D", {Arr({Num(0), Arr({Num(5), Str("x")})}), Num(1), Num(1)}, "\"x\""},
        {"array_create", {}, "[]"},
        {"array_create", {Num(3)}, "[0, 0, 0]"},
        {"array_create", {Num(2), Str("x")}, "[\"x\", \"x\"]"},
        {"array_create", {Num(-2), Str("x")}, "[]"},
        {"array_equals", {Arr({Num(1), Arr({Str("a")})}), Arr({Num(1), Arr({Str("a")})})}, "true"},
        {"array_equals", {Arr({Num(1), Arr({Str("a")})}), Arr({Num(1), Arr({Str("b")})})}, "false"},
        {"array_equals", {Arr(Nums({1, 2})), Arr(Nums({1}))}, "false"},
        {"array_first", {Arr({})}, "undefined"},
        {"array_last", {Arr(Nums({1, 2}))}, "2"},
        {"array_pop", {Arr({})}, "undefined"},
        {"array_concat", {Arr(Nums({1})), Arr(Nums({2, 3})), Arr({})}, "[1, 2, 3]"},
        {"array_reverse", {Arr(Nums({1, 2, 3}))}, "[3, 2, 1]"},
        {"array_reverse", {Arr(Nums({1, 2, 3, 4})), Num(3), Num(-2)}, "[3, 4]"},
        {"array_unique", {Arr({Num(1), Num(1), Str("1"), Num(2)})}, "[1, \"1\", 2]"},
        {"array_union", {Arr(Nums({1, 2})), Arr(Nums({2, 3}))}, "[1, 2, 3]"},
        {"array_intersection", {Arr(Nums({1, 2, 2, 3})), Arr(Nums({2, 3, 4}))}, "[2, 3]"},
        {"array_intersection", {Arr(Nums({1, 2, 3})), Arr(Nums({3, 2})), Arr(Nums({2, 9}))}, "[2]"},
        {"array_get_index", {Arr(Nums({1, 2, 3})), Num(3)}, "2"},
        {"array_get_index", {Arr(Nums({1, 2, 3})), Num(1), Num(1)}, "-1"},
        {"array_contains", {Arr({Str("a"), Str("b")}), Str("b")}, "true"},
        {"array_contains", {Arr({Str("a"), Str("b")}), Str("b"), Num(0), Num(1)}, "false"},
        {"array_contains_ext", {Arr(Nums({1, 1})), Arr(Nums({1, 2})), Bool(true)}, "true"},
        {"array_contains_ext", {Arr(Nums({1, 3})), Arr(Nums({1, 2})), Bool(true)}, "false"},
        {"array_contains_ext", {Arr(Nums({1, 3})), Arr(Nums({2, 3}))}, "true"},
        {"array_contains_ext", {Arr(Nums({1})), Arr({})}, "true"},
        {"array_find_index", {Arr(Nums({1, 3, 4, 6})), Fn(IsEven)}, "2"},
        {"array_find_index", {Arr(Nums({1, 3})), Fn(IsEven)}, "-1"},
        {"array_any", {Arr(Nums({1, 4})), Fn(IsEven)}, "true"},
        {"array_all", {Arr(Nums({2, 3})), Fn(IsEven)}, "false"},
        {"array_all", {Arr({}), Fn(IsEven)}, "true"},
        {"array_reduce", {Arr(Nums({1, 2, 3})), Fn(Add)}, "6"},
        {"array_reduce", {Arr(Nums({1, 2, 3})), Fn(Add), Num(10)}, "16"},
        {"array_reduce", {Arr({}), Fn(Add), Num(7)}, "7"},
        {"array_filter", {Arr(Nums({1, 2, 3, 4})), Fn(IsEven)}, "[2, 4]"},
        {"array_filter", {Arr(Nums({1, 2, 3, 4})), Fn(IsEven), Num(-1), Num(-4)}, "[4, 2]"},
        {"array_map", {Arr(Nums({1, 2})), Fn(Twice)}, "[2, 4]"},
        {"array_copy_while", {Arr(Nums({2, 4, 5, 6})), Fn(IsEven)}, "[2, 4]"},
        {"array_create_ext", {Num(3), Fn(Twice)}, "[0, 2, 4]"},
        {"array_create_ext", {Num(0), Fn(Twice)}, "[]"},
        {"string_split", {Str("a,,b,"), Str(",")}, "[\"a\", \"\", \"b\", \"\"]"},
        {"string_split", {Str("a,,b,"), Str(","), Bool(true)}, "[\"a\", \"b\"]"},
        {"string_split", {Str("a,b,c"), Str(","), Bool(false), Num(1)}, "[\"a\", \"b,c\"]"},
        {"string_split", {Str("a,b,c"), Str(","), Bool(false), Num(1.5)}, "[\"a\", \"b\", \"c\"]"},
        {"string_split", {Str(",,"), Str(","), Bool(true)}, "[]"},
        {"string_split", {Num(5), Str("")}, "[5]"},
        {"string_split", {Str("a,b"), Str(","), Bool(false), Num(0)}, "[\"a,b\"]"},
        {"string_split_ext", {Str("a-b_c"), Arr({Str("_"), Str("-")})}, "[\"a\", \"b\", \"c\"]"},
        {"string_split_ext", {Str("a-b"), Arr({})}, "[\"a-b\"]"},
        {"string_split_ext", {Str("a--b"), Arr({Str("-"), Str("--")})}, "[\"a\", \"\", \"b\"]"},
        {"string_split_ext", {Str("a1b"), Arr({Str(""), Num(1)})}, "[\"a\", \"b\"]"},
        {"string_concat_ext", {Arr({Str("a"), Str("b"), Str("c")}), Num(-1), Num(-3)}, "\"cba\""},
        {"string_concat_ext", {Arr({Str("a"), Str("b"), Str("c")}), Num(1)}, "\"bc\""},
        {"string_join_ext", {Str("-"), Arr({Num(1), Str("b"), Num(3)})}, "\"1-b-3\""},
        {"string_join_ext", {Str("-"), Arr({})}, "\"\""},
        {"string_ext", {Str("{1}{0}{2}"), Arr({Str("a"), Num(2)})}, "\"2a{2}\""},
        {"string_trim_start", {Str("ababc"), Arr({Str("ab")})}, "\"c\""},
        {"string_trim_end", {Str("xyy"), Arr({Str("y"), Str("x")})}, "\"\""},
        {"string_trim", {Str("-=a=-"), Arr({Str(""), Str("-"), Str("=")})}, "\"a\""}, // empty entries skipped
        {"string_trim", {Str("ab"), Arr({})}, "\"ab\""},
    });
}

// In-place builtins: the first argument's array after the call, and the result.
struct EditRow {
    const char* name;
    std::vector<Value> initial;
    std::vector<Value> more; // arguments after the array
    std::string wantArray;
    std::string wantResult;
};

TEST_F(ArrayBuiltins, InPlaceEdits)
{
    // Inserting past the end fills the gap with zeros: index 3 in a one-element array leaves
    // indexes 1 and 2 as 0. array_set_pre answers the new value and array_set_post the old one.
    // The filter and unique forms ending in _ext pack the survivors at the front, answer their
    // count and keep the length, so filtering [1, 2, 3, 4] for even numbers leaves [2, 4, 3, 4]
    // and answers 2.
    const std::vector<EditRow> rows = {
        {"array_insert", {Str("a"), Str("b"), Str("c")}, {Num(-1), Str("x")}, "[\"a\", \"b\", \"x\", \"c\"]",
         "undefined"},
        {"array_insert", {Str("a")}, {Num(3), Str("b")}, "[\"a\", 0, 0, \"b\"]", "undefined"},
        {"array_insert", Nums({1, 4}), {Num(1), Num(2), Num(3)}, "[1, 2, 3, 4]", "undefined"},
        {"array_delete", Nums({1, 2, 3, 4, 5}), {Num(-1), Num(-2)}, "[1, 2, 3]", "undefined"},
        {"array_delete", Nums({1, 2, 3, 4, 5}), {Num(1), Num(2)}, "[1, 4, 5]", "undefined"},
        {"array_delete", Nums({1, 2}), {Num(0), Num(0)}, "[1, 2]", "undefined"},
        {"array_resize", Nums({1}), {Num(3)}, "[1, 0, 0]", "undefined"},
        {"array_resize", {Str("a"), Str("b")}, {Num(-1)}, "[]", "undefined"},
        {"array_push", Nums({1}), {Num(2), Str("x")}, "[1, 2, \"x\"]", "undefined"},
        {"array_pop", Nums({1, 2}), {}, "[1]", "2"},
        {"array_shift", {Str("a"), Str("b"), Str("c")}, {}, "[\"b\", \"c\"]", "\"a\""},
        {"array_set", Nums({1, 2, 3}), {Num(3), Num(9)}, "[1, 2, 3, 9]", "undefined"},
        {"array_set_pre", Nums({1, 2}), {Num(0), Num(7)}, "[7, 2]", "7"},
        {"array_set_post", Nums({1, 2}), {Num(0), Num(7)}, "[7, 2]", "1"},
        {"array_set_2D", {}, {Num(1), Num(2), Str("x")}, "[0, [0, 0, \"x\"]]", "undefined"},
        {"array_set_2D_post", {Arr(Nums({5}))}, {Num(0), Num(0), Num(6)}, "[[6]]", "5"},
        {"array_filter_ext", Nums({1, 2, 3, 4}), {Fn(IsEven)}, "[2, 4, 3, 4]", "2"},
        {"array_map_ext", Nums({1, 2, 3}), {Fn(Twice), Num(1)}, "[1, 4, 6]", "2"},
        {"array_reverse_ext", Nums({1, 2, 3, 4, 5}), {}, "[5, 4, 3, 2, 1]", "5"},
        {"array_reverse_ext", Nums({1, 2, 3, 4}), {Num(1), Num(2)}, "[1, 3, 2, 4]", "2"},
        {"array_unique_ext", Nums({1, 2, 1, 3, 2}), {}, "[1, 2, 3, 3, 2]", "3"},
        {"array_sort", Nums({3, 1, 2}), {Bool(true)}, "[1, 2, 3]", "undefined"},
        {"array_sort", Nums({3, 1, 2}), {Bool(false)}, "[3, 2, 1]", "undefined"},
        {"array_sort", Nums({1, 3, 2}), {Fn(Descending)}, "[3, 2, 1]", "undefined"},
        {"array_sort", {Str("b"), Str("c"), Str("a")}, {Bool(true)}, "[\"a\", \"b\", \"c\"]", "undefined"},
        {"array_shuffle_ext", {}, {}, "[]", "undefined"},
        // Write mode answers a pointer to the slot, which first becomes an array.
        {"array_get", Nums({5}), {Num(0), Bool(true)}, "[[]]", "kind 3"},
    };
    for (const EditRow& row : rows) {
        // A new array for each row, held here as well as in args. The check below works because
        // both Values refer to one array, so an edit made through the argument shows in this one.
        Value array = Arr(row.initial);
        std::vector<Value> args{array};
        for (const Value& v : row.more)
            args.push_back(v);
        const Result r = Invoke(row.name, args);
        EXPECT_EQ(r.error, "") << row.name;
        EXPECT_EQ(Show(array.get()), row.wantArray) << row.name;
        EXPECT_EQ(r.shown, row.wantResult) << row.name;
    }
}

TEST_F(ArrayBuiltins, PointerArgumentsAndTheOwnerToken)
{
    // Compiled code passes nested stores the pointer the read path handed out.
    Value a = Arr(Nums({1, 2}));
    Value p;
    // Makes p a pointer to the slot that a lives in, so array_set and array_get have to go through
    // p to reach the array.
    RValue_InitSlotRef(p.get(), a.get());
    EXPECT_EQ(Invoke("array_set", {p, Num(1), Num(9)}).error, "");
    // Index 2 equals the current length, so this store appends and the array grows from two
    // elements to three.
    EXPECT_EQ(Invoke("array_set_pre", {p, Num(2), Num(8)}).shown, "8");
    EXPECT_EQ(Invoke("array_get", {p, Num(1)}).shown, "9");
    EXPECT_EQ(Show(a.get()), "[1, 9, 8]");

    // The owner token is a global that outlives this test, so it is saved here and put back at the
    // end; otherwise later tests would run with token 77.
    const int64_t saved = g_CurrentArrayOwner;
    Invoke("@@array_set_owner@@", {Num(77)});
    EXPECT_EQ(g_CurrentArrayOwner, 77);
    Value fresh;
    // Called directly rather than through a builtin, so that the token of a new result array can
    // be read before anything else touches it.
    ArrayBuiltins_NewResult(*fresh.get());
    EXPECT_EQ(fresh.get()->arr->writeOwner, 77); // result arrays belong to the current token
    g_CurrentArrayOwner = saved;
}

TEST_F(ArrayBuiltins, FunctionIndexesActAsCallbacks)
{
    RegisterOnce();
    int id = -1;
    // The index is looked up by name because it depends on registration. ASSERT stops the test
    // here, since id would otherwise still be -1.
    ASSERT_TRUE(Code_FunctionIdByName("string_length", &id));
    // The second string is "c" followed by a two-byte UTF-8 character: three bytes but two
    // characters, so string_length answers 2 for both elements.
    const Result r = Invoke("array_map", {Arr({Str("ab"), Str("c\xC3\xA9")}), Num(id)});
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.shown, "[2, 2]");
    // The array is empty, so no callback would ever run; the error shows that the callback
    // argument is checked before the elements are visited.
    EXPECT_EQ(Invoke("array_map", {Arr({}), Num(-5)}).error,
              "array_map :: argument 1 is neither a method or a function");
}

TEST_F(ArrayBuiltins, CopyWithinOneArrayKeepsItsOddOverlap)
{
    // In the first row the stores go a[2] = a[3] = 4, then a[1] = a[2] = 4, then a[0] = a[1] = 4,
    // so the 4 spreads to the front. In the last row length -2 reads indexes 3 and 2, the values 4
    // and 3, into 6 and 7, and the gap at 4 and 5 is filled with zeros.
    struct CopyRow {
        double destIndex, srcIndex, length;
        const char* want;
    } rows[] = {
        {0, 1, 3, "[4, 4, 4, 4]"}, // stores run from the last down and see earlier stores
        {1, 0, 3, "[1, 1, 2, 3]"},
        {-1, 0, 1, "[1, 2, 3, 1]"}, // negative destination counts from the end
        {6, 3, -2, "[1, 2, 3, 4, 0, 0, 4, 3]"},
    };
    for (const CopyRow& row : rows) {
        Value a = Arr(Nums({1, 2, 3, 4}));
        // The same array is both destination and source, which is what makes the order of the
        // stores visible.
        const Result r = Invoke("array_copy", {a, Num(row.destIndex), a, Num(row.srcIndex), Num(row.length)});
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(Show(a.get()), row.want) << row.destIndex << " " << row.srcIndex << " " << row.length;
    }
}

TEST_F(ArrayBuiltins, RangeRuleVisits)
{
    // An offset beyond either end is clamped into the array: 10 starts at index 3 and -10 at index
    // 0. A NaN offset counts as 0, a fractional length is cut towards zero, so 2.9 visits two
    // elements, and a walk stops at the edge of the array however long the length is.
    struct RangeRow {
        std::vector<Value> range;
        const char* want;
    } rows[] = {
        {{}, "\"a\"@0 \"b\"@1 \"c\"@2 \"d\"@3 "},
        {{Num(-1), Num(-2)}, "\"d\"@3 \"c\"@2 "},
        {{Num(10)}, "\"d\"@3 "},
        {{Num(-10)}, "\"a\"@0 \"b\"@1 \"c\"@2 \"d\"@3 "},
        {{Num(0), Num(0)}, ""},
        {{Num(1), Num(2.9)}, "\"b\"@1 \"c\"@2 "},
        {{Num(NAN), Num(1)}, "\"a\"@0 "},
        {{Num(2), Num(-99)}, "\"c\"@2 \"b\"@1 \"a\"@0 "},
    };
    for (const RangeRow& row : rows) {
        std::vector<Value> args{Arr({Str("a"), Str("b"), Str("c"), Str("d")}), Fn(Record)};
        for (const Value& v : row.range)
            args.push_back(v);
        // Record appends, so without this the visits of the row before would be part of the
        // comparison.
        g_visits.clear();
        EXPECT_EQ(Invoke("array_foreach", args).error, "");
        EXPECT_EQ(g_visits, row.want);
    }
    g_visits.clear();
    // The walk starts at the last element with the initial value 0 as accumulator. Record writes
    // no result, so the second call gets undefined as its accumulator.
    Invoke("array_reduce", {Arr(Nums({1, 2, 3})), Fn(Record), Num(0), Num(-1), Num(-2)});
    EXPECT_EQ(g_visits, "0@3@2 undefined@2@1 "); // (accumulator, element, index); Record answers undefined
    g_visits.clear();
    // string_foreach passes positions that count from 1, unlike the array builtins: the last of
    // three characters is reported as 3, and the walk then goes back to 2.
    Invoke("string_foreach", {Str("abc"), Fn(Record), Num(-1), Num(-2)});
    EXPECT_EQ(g_visits, "\"c\"@3 \"b\"@2 ");
    g_visits.clear();
    // Positions count characters, not bytes. The two-byte character is position 2 and is passed
    // whole, and the "!" after it is position 3.
    Invoke("string_foreach", {Str("h\xC3\xA9!"), Fn(Record), Num(2)});
    EXPECT_EQ(g_visits, "\"\xC3\xA9\"@2 \"!\"@3 ");
}

TEST_F(ArrayBuiltins, Errors)
{
    // Messages are compared letter for letter, including their uneven spelling: some 2D builtins
    // report themselves in lower case, array_map uses a single colon, and a few texts end in a
    // full stop. The bracketed numbers are the index asked for and the current length. Index 3 of
    // three elements is an error for array_set_post, although array_set appends there.
    struct ErrorRow {
        const char* name;
        std::vector<Value> args;
        const char* message;
    } rows[] = {
        {"array_get", {Arr(Nums({1, 2, 3})), Num(5)}, "array_get :: Index [5] out of range [3]"},
        {"array_get", {Num(1), Num(0)}, "array_get :: argument 0 is not an array 0(00000000)"},
        {"array_set", {Num(1), Num(0), Num(0)}, "array_set :: argument 0 is not an array"},
        {"array_set", {Arr({}), Num(0)}, "array_set :: takes 3 arguments"},
        {"array_set", {Arr({}), Num(-1), Num(0)}, "array_set :: variable Index [-1] out of range [0]"},
        {"array_set_post", {Arr(Nums({1, 2, 3})), Num(3), Num(0)},
         "array_set_post :: variable Index [3] out of range [3]"},
        {"array_get_2D", {Arr(Nums({1})), Num(0), Num(0)}, "array_get_2D :: first referenced entry is not an array"},
        {"array_get_2D", {Arr({Arr({})}), Num(0), Num(2)}, "array_get_2d :: variable Index [2] out of range [0]"},
        {"array_set_2D", {Arr({})}, "array_set_2d :: takes 4 arguments"},
        {"array_set_2D_pre", {Arr({}), Num(0), Num(-1), Num(1)},
         "array_set_2d_pre :: variable Index [-1] out of range [0]"},
        {"array_equals", {Arr({})}, "array_equals :: takes 2 arguments"},
        {"array_equals", {Num(1), Num(1)}, "array_equals :: argument 0 is not an array"},
        {"array_equals", {Arr({}), Str("a")}, "array_equals :: argument 1 is not an array"},
        {"array_copy", {Arr({}), Num(0), Arr({})}, "array_copy :: takes 5 arguments"},
        {"array_insert", {Arr({}), Num(0)}, "array_insert :: takes at least 3 arguments."},
        {"array_delete", {Arr({}), Num(0)}, "array_delete :: takes 3 arguments."},
        {"array_concat", {Arr({})}, "array_concat :: needs at least 2 arguments to operate on"},
        {"array_concat", {Arr({}), Num(3)}, "array_concat :: argument 1 is not an array"},
        {"array_union", {Arr({})}, "array_union :: needs at least 2 arguments to operate on"},
        {"array_intersection", {}, "array_intersection :: needs at least 2 arguments to operate on"},
        {"array_map", {Arr({})}, "array_map : requires at least 2 arguments"},
        {"array_reduce", {Arr({}), Fn(Add)}, "array_reduce :: called with both empty array and no initial value"},
        {"array_foreach", {Arr({}), Str("f")}, "array_foreach :: argument 1 is neither a method or a function"},
        {"array_push", {Num(3), Num(1)}, "array_push :: argument 0 is not an array"},
        {"array_sort", {Arr({}), Str("f")}, "array_sort :: argument 1 is neither a method or a function"},
        {"string_split_ext", {Str("a"), Str("b")}, "string_split_ext :: argument 1 is not an array"},
        {"string_trim", {Str("a"), Arr({Str("a"), Num(1)})}, "string_trim :: argument1 should be an array of strings"},
        {"string_trim_end", {Str("a"), Arr({Num(1)})}, "string_trim_end :: argument1 should be an array of strings"},
        {"string_foreach", {Str("a"), Str("f")}, "string_foreach :: argument 1 is neither a method or a function"},
    };
    for (const ErrorRow& row : rows)
        EXPECT_EQ(Invoke(row.name, row.args).error, row.message) << row.name;
}

TEST_F(ArrayBuiltins, CallbacksThatThrowPropagateAndLeaveArraysWhole)
{
    const char* names[] = {"array_foreach", "array_map", "array_map_ext", "array_filter", "array_filter_ext",
                           "array_find_index", "array_any", "array_all", "array_reduce", "array_copy_while",
                           "array_sort", "array_create_ext"};
    for (const char* name : names) {
        // Several elements, so that the sort has something to compare and calls its comparator.
        // The mix of numbers and a string makes a lost or changed element easy to see in the text.
        Value a = Arr({Num(3), Str("s"), Num(1)});
        // array_create_ext takes a size where the others take an array. For that name the array is
        // not passed at all, and the check on it holds trivially.
        const bool sizeFirst = std::string(name) == "array_create_ext";
        const Result r = Invoke(name, {sizeFirst ? Num(2) : a, Fn(Throws)});
        EXPECT_EQ(r.error, "callback failed") << name;
        // Holds for the builtins that write in place too: the callback fails on its first call,
        // before a result could be stored.
        EXPECT_EQ(Show(a.get()), "[3, \"s\", 1]") << name;
    }
}

TEST_F(ArrayBuiltins, SortSurvivesComparatorsThatMisbehave)
{
    // NaN makes the value order inconsistent; every element must survive.
    Value a = Arr(Nums({NAN, 3, NAN, 1, 2, NAN, 0}));
    EXPECT_EQ(Invoke("array_sort", {a, Bool(true)}).error, "");
    // Has to stop the test on failure, because the loop below reads items 0 to 6 without looking
    // at the length again.
    ASSERT_EQ(a.get()->arr->length, 7);
    int nans = 0;
    double sum = 0;
    for (int32_t i = 0; i < 7; ++i) {
        const double d = a.get()->arr->items[i].val;
        // NaN values are counted apart, since adding a single one would turn the whole sum into
        // NaN. The positions are not checked, as NaN has no place in the order; three NaNs and 3 +
        // 1 + 2 + 0 = 6 show that nothing was lost or doubled.
        if (std::isnan(d)) ++nans;
        else sum += d;
    }
    EXPECT_EQ(nans, 3);
    EXPECT_EQ(sum, 6);

    // A comparator that shrinks the array while the sort runs.
    Value b = Arr(Nums({5, 4, 3, 2, 1, 0, 9, 8}));
    // Set only around this call and cleared right after, because the pointer leads into b and must
    // not outlive it.
    g_shrinkTarget = b.get();
    EXPECT_EQ(Invoke("array_sort", {b, Fn(ShrinkingComparator)}).error, "");
    g_shrinkTarget = nullptr;
    // The first comparison cuts the array to one element, yet the 0 comes from index 5, which is
    // gone by then. The sort therefore has to order all eight values apart from the array, and
    // write back only as many as still fit.
    EXPECT_EQ(Show(b.get()), "[0]"); // the sorted first element written back over what is left
}

TEST_F(ArrayBuiltins, ShuffleKeepsTheElements)
{
    Value a = Arr(Nums({1, 2, 3, 4, 5, 6, 7, 8}));
    // A fixed seed makes a run repeatable. The checks do not rely on the order this seed gives,
    // only on which elements are present.
    Random_SetSeed(42);
    // Taken before the call and compared afterwards, to see that the builtin gives back every
    // reference it takes on the source array.
    const int32_t sharing = a.get()->arr->refCount;
    // Offset 2 and length 4 cover the values 3 to 6, and the result is a new array holding only
    // those.
    const Result shuffled = Invoke("array_shuffle", {a, Num(2), Num(4)});
    EXPECT_EQ(Show(a.get()), "[1, 2, 3, 4, 5, 6, 7, 8]");
    EXPECT_EQ(a.get()->arr->refCount, sharing); // the source still counts as shared as before
    std::string s = shuffled.shown;
    for (const char* d : {"3", "4", "5", "6"})
        EXPECT_NE(s.find(d), std::string::npos) << s;
    // Together with the search above this proves each value occurs once: four different digits
    // have to be present, and a text of this size has room for just four.
    EXPECT_EQ(s.size(), std::string("[3, 4, 5, 6]").size());
    // Offset -1 starts at index 7 and length -3 covers 7, 6 and 5, so the front must not move. The
    // 13 characters compared are the opening bracket and the first four elements.
    Invoke("array_shuffle_ext", {a, Num(-1), Num(-3)});
    EXPECT_EQ(Show(a.get()).substr(0, 13), "[1, 2, 3, 4, ");
}

// Two different strings whose value hashes (the CRC of the text) agree.
std::pair<std::string, std::string> CollidingStrings()
{
    return {"ecylwtxz", "epdnndzu"};
}

TEST_F(ArrayBuiltins, SetOperationsKeepStringsWithOneHashDistinct)
{
    const auto [x, y] = CollidingStrings();
    {
        Value vx = Str(x.c_str()), vy = Str(y.c_str());
        // The rows below only mean something if the two hashes really agree. Should the value hash
        // ever change, this stops the test and a new pair of strings is needed.
        ASSERT_EQ(RValue_Hash(vx.get()), RValue_Hash(vy.get()));
    }
    // Both strings have to survive, in the order of first appearance, although their hashes are
    // equal; only a comparison of the text itself can tell them apart.
    const std::string both = "[\"" + x + "\", \"" + y + "\"]";
    RunRows({
        {"array_unique", {Arr({Str(x.c_str()), Str(y.c_str()), Str(x.c_str())})}, both},
        {"array_union", {Arr({Str(x.c_str())}), Arr({Str(y.c_str())})}, both},
        {"array_intersection", {Arr({Str(x.c_str())}), Arr({Str(y.c_str())})}, "[]"},
        {"array_contains_ext", {Arr({Str(x.c_str())}), Arr({Str(y.c_str())})}, "false"},
    });
}

} // namespace

// ---- hostile offsets and lengths -------------------------------------------------------------

// The indices a range covers, in visiting order, on a 5-element array.
struct HostileRange {
    double offset, length;
    // The order matters: a negative length lists the indexes from high to low, and the expected
    // texts are built from this list as it stands.
    std::vector<int> visits;
};

// Writes the values that the test array holds at these indexes. Index i holds 10 + i, so {4, 3}
// becomes "14, 13", and an empty list gives an empty string.
std::string Elements(const std::vector<int>& indices, const char* sep = ", ")
{
    std::string s;
    for (size_t k = 0; k < indices.size(); ++k)
        s += (k ? sep : "") + std::to_string(10 + indices[k]);
    return s;
}

// What each builtin that takes an offset and a length should leave, from the
// indices the range covers: its shown result, and the array afterwards.
struct RangeBuiltin {
    const char* name;
    // These are plain function pointers, so the lambdas in the table cannot capture anything; all
    // they need comes in as arguments.
    std::vector<Value> (*args)(Value& array, double offset, double length);
    std::string (*want)(const std::vector<int>& visits);
    std::string (*wantArray)(const std::vector<int>& visits);
};

// Expected array for builtins that leave their argument alone. The parameter is there only to fit
// the wantArray pointer type.
std::string Untouched(const std::vector<int>&) { return "[10, 11, 12, 13, 14]"; }

TEST_F(ArrayBuiltins, HostileOffsetsAndLengthsStayInsideTheArray)
{
    // A negative offset counts from the end and is then cut to a whole index: -0.5 gives 5 - 0.5 =
    // 4.5 and so index 4, and -5.5 is clamped to 0. For -1e-20 the sum 5 - 1e-20 rounds to exactly
    // 5 in a double, one past the last index, and has to be brought back to 4. A length of NaN, or
    // one smaller than 1 in size, covers nothing.
    const double inf = INFINITY;
    // Tiny negative offsets used to round up to the length and start one past the end.
    const HostileRange ranges[] = {
        {-1e-20, 5, {4}},
        {-1e-20, -5, {4, 3, 2, 1, 0}},
        {-1e-300, -inf, {4, 3, 2, 1, 0}},
        {-0.0, 2, {0, 1}},
        {-0.0, -0.0, {}},
        {NAN, NAN, {}},
        {NAN, 2, {0, 1}},
        {inf, -2, {4, 3}},
        {-inf, inf, {0, 1, 2, 3, 4}},
        {1e300, -1e300, {4, 3, 2, 1, 0}},
        {-1e300, 1e300, {0, 1, 2, 3, 4}},
        {4.9999999, 9, {4}},
        {-0.5, -1, {4}},
        {-4.9999999, 1, {0}},
        {-5, 2, {0, 1}},
        {-5.5, 2, {0, 1}},
        {2, -1e-20, {}},
        {2, 2.9, {2, 3}},
    };
    // The array is always [10, 11, 12, 13, 14]. Its values all differ, so the unique builtins keep
    // every covered element, and array_unique_ext answers the size of the range without changing
    // the array.
    const RangeBuiltin builtins[] = {
        {"array_foreach", [](Value& a, double o, double l) { return std::vector<Value>{a, Fn(Record), Num(o), Num(l)}; },
         [](const std::vector<int>&) { return std::string("undefined"); }, Untouched},
        {"array_map", [](Value& a, double o, double l) { return std::vector<Value>{a, Fn(Twice), Num(o), Num(l)}; },
         [](const std::vector<int>& v) {
             std::string s;
             for (size_t k = 0; k < v.size(); ++k) s += (k ? ", " : "") + std::to_string(2 * (10 + v[k]));
             return "[" + s + "]";
         },
         Untouched},
        {"array_reverse", [](Value& a, double o, double l) { return std::vector<Value>{a, Num(o), Num(l)}; },
         [](const std::vector<int>& v) { return "[" + Elements({v.rbegin(), v.rend()}) + "]"; }, Untouched},
        {"array_reverse_ext", [](Value& a, double o, double l) { return std::vector<Value>{a, Num(o), Num(l)}; },
         [](const std::vector<int>& v) { return std::to_string(v.size()); },
         [](const std::vector<int>& v) {
             std::vector<int> all{0, 1, 2, 3, 4};
             // Swaps the outermost covered pair and works inwards, leaving a middle element in
             // place. For visits {4, 3} it swaps those two and expects [10, 11, 12, 14, 13]; the
             // result is the same whichever way the range runs.
             for (size_t k = 0; k < v.size() / 2; ++k) std::swap(all[v[k]], all[v[v.size() - 1 - k]]);
             return "[" + Elements(all) + "]";
         }},
        {"array_unique", [](Value& a, double o, double l) { return std::vector<Value>{a, Num(o), Num(l)}; },
         [](const std::vector<int>& v) { return "[" + Elements(v) + "]"; }, Untouched},
        {"array_unique_ext", [](Value& a, double o, double l) { return std::vector<Value>{a, Num(o), Num(l)}; },
         [](const std::vector<int>& v) { return std::to_string(v.size()); }, Untouched},
        {"array_contains_ext",
         [](Value& a, double o, double l) { return std::vector<Value>{a, Arr(Nums({14})), Bool(false), Num(o), Num(l)}; },
         [](const std::vector<int>& v) {
             // The value searched for is 14, which sits at index 4, so the answer is true exactly
             // when the range covers that index.
             return std::string(std::find(v.begin(), v.end(), 4) != v.end() ? "true" : "false");
         },
         Untouched},
        {"array_get_index", [](Value& a, double o, double l) { return std::vector<Value>{a, Num(10), Num(o), Num(l)}; },
         [](const std::vector<int>& v) {
             // The value searched for is 10 at index 0. It is found only if the range covers index
             // 0, and the answer is then that index.
             return std::string(std::find(v.begin(), v.end(), 0) != v.end() ? "0" : "-1");
         },
         Untouched},
        {"array_delete", [](Value& a, double o, double l) { return std::vector<Value>{a, Num(o), Num(l)}; },
         [](const std::vector<int>&) { return std::string("undefined"); },
         [](const std::vector<int>& v) {
             std::vector<int> kept;
             // The covered indexes are contiguous, so the smallest and largest describe the
             // deleted block: {4, 3} gives 3 and 4 and keeps 0 to 2. For an empty range 5 and -1
             // are chosen so that i < lo holds for every index and all elements are kept.
             const int lo = v.empty() ? 5 : *std::min_element(v.begin(), v.end());
             const int hi = v.empty() ? -1 : *std::max_element(v.begin(), v.end());
             for (int i = 0; i < 5; ++i)
                 if (i < lo || i > hi) kept.push_back(i);
             return "[" + Elements(kept) + "]";
         }},
        {"string_concat_ext", [](Value& a, double o, double l) { return std::vector<Value>{a, Num(o), Num(l)}; },
         [](const std::vector<int>& v) { return "\"" + Elements(v, "") + "\""; }, Untouched},
        {"string_join_ext",
         [](Value& a, double o, double l) { return std::vector<Value>{Str("-"), a, Num(o), Num(l)}; },
         [](const std::vector<int>& v) { return "\"" + Elements(v, "-") + "\""; }, Untouched},
    };
    for (const RangeBuiltin& b : builtins) {
        for (const HostileRange& r : ranges) {
            // Made anew for every pair, because array_reverse_ext and array_delete change it.
            Value a = Arr(Nums({10, 11, 12, 13, 14}));
            g_visits.clear();
            const Result got = Invoke(b.name, b.args(a, r.offset, r.length));
            const std::string where = std::string(b.name) + " offset " + std::to_string(r.offset) + " length " +
                                      std::to_string(r.length);
            EXPECT_EQ(got.error, "") << where;
            EXPECT_EQ(got.shown, b.want(r.visits)) << where;
            EXPECT_EQ(Show(a.get()), b.wantArray(r.visits)) << where;
        }
    }

    // The shuffles and the copy: only the covered elements move, and no more of them.
    for (const HostileRange& r : ranges) {
        const std::string where = "offset " + std::to_string(r.offset) + " length " + std::to_string(r.length);
        Value a = Arr(Nums({10, 11, 12, 13, 14}));
        const Result shuffled = Invoke("array_shuffle", {a, Num(r.offset), Num(r.length)});
        EXPECT_EQ(shuffled.error, "") << where;
        // Sorted, because a shuffle may give any order; only the set of covered indexes can be
        // compared.
        std::vector<int> sorted = r.visits;
        std::sort(sorted.begin(), sorted.end());
        Value copy = Arr({});
        // Runs after array_shuffle and reads the same array, which that builtin leaves as it was.
        // The copy keeps the visiting order, so {4, 3} must give [14, 13].
        EXPECT_EQ(Invoke("array_copy", {copy, Num(0), a, Num(r.offset), Num(r.length)}).error, "") << where;
        EXPECT_EQ(Show(copy.get()), "[" + Elements(r.visits) + "]") << where;
        // The shuffled copy holds the covered elements, each once.
        std::vector<int> got;
        // Every element is a two-digit number, so each digit found starts a pair. Reading two
        // characters, taking off 10 and moving on by 2 turns "[13, 14]" into the indexes 3 and 4.
        for (size_t p = 0; (p = shuffled.shown.find_first_of("0123456789", p)) != std::string::npos; p += 2)
            got.push_back(std::stoi(shuffled.shown.substr(p, 2)) - 10);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, sorted) << where << ": " << shuffled.shown;
        Invoke("array_shuffle_ext", {a, Num(r.offset), Num(r.length)});
        std::vector<int> outside;
        for (int i = 0; i < 5; ++i)
            if (std::find(sorted.begin(), sorted.end(), i) == sorted.end()) outside.push_back(i);
        // The in-place shuffle may reorder the covered elements freely, but each index outside the
        // range must still hold its first value.
        for (int i : outside)
            EXPECT_EQ(a.get()->arr->items[i].val, 10 + i) << where;
        ASSERT_EQ(a.get()->arr->length, 5) << where;
    }
}

TEST_F(ArrayBuiltins, SizesBeyondTheLargestArrayAreReported)
{
    const double tooMany = static_cast<double>(ARRAY_MAX_LENGTH) + 1;
    const std::string limit = std::to_string(ARRAY_MAX_LENGTH);
    EXPECT_EQ(Invoke("array_create", {Num(tooMany)}).error,
              "array_create :: size " + std::to_string(ARRAY_MAX_LENGTH + 1) + " exceeds the largest array length " +
                  limit);
    // One array serves all the calls below, which works only because each of them is refused and
    // must leave it as [1, 2].
    Value a = Arr(Nums({1, 2}));
    EXPECT_EQ(Invoke("array_resize", {a, Num(tooMany)}).error,
              "array_resize :: size " + std::to_string(ARRAY_MAX_LENGTH + 1) + " exceeds the largest array length " +
                  limit);
    EXPECT_EQ(Show(a.get()), "[1, 2]");
    EXPECT_EQ(Invoke("array_create_ext", {Num(tooMany), Fn(Twice)}).error,
              "array_create_ext :: size " + std::to_string(ARRAY_MAX_LENGTH + 1) +
                  " exceeds the largest array length " + limit);

    // Values that would land past the largest length are reported, and the
    // array is left as it was.
    const std::string past = "index out of range: array index " + limit + " exceeds the largest length " + limit;
    // As an index this is one past the last one allowed. The third row starts one lower, so its
    // first value would fit and its second lands on the limit, which must refuse the whole insert.
    const double last = static_cast<double>(ARRAY_MAX_LENGTH);
    struct Placed {
        const char* name;
        std::vector<Value> rest; // the arguments after the array
    } placed[] = {
        {"array_copy", {Num(last), Arr(Nums({9})), Num(0), Num(1)}},
        {"array_insert", {Num(last), Num(9)}},
        {"array_insert", {Num(last - 1), Num(8), Num(9)}},
    };
    for (const Placed& p : placed) {
        std::vector<Value> args{a};
        args.insert(args.end(), p.rest.begin(), p.rest.end());
        // The count of remaining arguments is printed because two rows share the name
        // array_insert: 2 for one value and 3 for two.
        EXPECT_EQ(Invoke(p.name, args).error, past) << p.name << " " << p.rest.size();
        EXPECT_EQ(Show(a.get()), "[1, 2]") << p.name;
    }
}

TEST_F(ArrayBuiltins, EqualityOfArraysNestedPastTheDepthLimitIsFalse)
{
    // Equal nestings within 256 levels compare equal; deeper ones, and arrays
    // that hold themselves, compare unequal instead of recursing without end.
    auto nested = [](int depth) {
        Value v = Arr(Nums({7}));
        // Each turn wraps the array so far in a new one. Depth 2 gives [[[7]]], and depth 256 puts
        // the [7] below 256 outer arrays, the deepest nesting still compared.
        for (int i = 0; i < depth; ++i)
            v = Arr({v});
        return v;
    };
    // Each side is built by its own call, so the two share no array and the answer has to come
    // from walking down both.
    EXPECT_EQ(Invoke("array_equals", {nested(256), nested(256)}).shown, "true");
    EXPECT_EQ(Invoke("array_equals", {nested(257), nested(257)}).shown, "false");
    Value a = Arr(Nums({1})), b = Arr(Nums({1}));
    // Puts each array into its own slot 0, which makes a comparison that simply descends endless.
    // These arrays must not be passed to Show.
    RValue_Assign(&a.get()->arr->items[0], a.get());
    RValue_Assign(&b.get()->arr->items[0], b.get());
    const Result cyclic = Invoke("array_equals", {a, b});
    EXPECT_EQ(cyclic.error, "");
    EXPECT_EQ(cyclic.shown, "false");
    // Takes the arrays out of themselves again, so that neither is kept alive by its own
    // reference.
    RValue_SetUndefined(&a.get()->arr->items[0]);
    RValue_SetUndefined(&b.get()->arr->items[0]);
}

TEST(ArraySetLength, ANegativeLengthEmptiesTheArray)
{
    Value a = Arr(Nums({1, 2}));
    EXPECT_TRUE(Array_SetLength(a.get()->arr, -3));
    EXPECT_EQ(a.get()->arr->length, 0);
    // Growing again after the array was emptied gives zeros; the old values 1 and 2 must not come
    // back.
    EXPECT_TRUE(Array_SetLength(a.get()->arr, 2));
    EXPECT_EQ(Show(a.get()), "[0, 0]");
}

TEST(ArraySetLength, ShrinkingKeepsTheBlockForTheNextGrowth)
{
    // The dropped elements are released and their slots cleared; the block
    // stays, so popping and pushing again in a steady frame allocates nothing.
    Value a = Arr({Str("a"), Str("b"), Str("c"), Num(4)});
    // Only compared as an address, to tell whether the elements were moved to another block.
    const RValue* block = a.get()->arr->items;
    EXPECT_TRUE(Array_SetLength(a.get()->arr, 1));
    EXPECT_EQ(a.get()->arr->items, block);
    EXPECT_EQ(Show(a.get()), "[\"a\"]");
    EXPECT_TRUE(Array_SetLength(a.get()->arr, 0));
    EXPECT_EQ(a.get()->arr->items, block);
    // Four elements fit the first block again, so the address must not change. The new slots show
    // as zeros rather than as the strings they once held.
    EXPECT_TRUE(Array_SetLength(a.get()->arr, 4));
    EXPECT_EQ(a.get()->arr->items, block);
    EXPECT_EQ(Show(a.get()), "[0, 0, 0, 0]");
}

TEST_F(ArrayBuiltins, AFarIndexTheMemoryCannotHoldIsRefusedAndLeavesTheArrayAsItWas)
{
    // With 32 MiB to give, 3,000,000 elements (48 MiB) cannot be had: every
    // way an index or a size grows an array reports and leaves it as it was.
    const std::string far = "index out of range: not enough memory for array index 3000000";
    struct Row {
        const char* name;
        std::vector<Value> rest; // the arguments after the array
        std::string error;
    };
    // The last row is the counterpart of the refusals: index 100000 does fit, so the same memory
    // limit must let the array grow.
    const Row rows[] = {
        {"array_set", {Num(3000000), Num(9)}, far},
        {"array_insert", {Num(3000000), Num(9)}, far},
        {"array_copy", {Num(3000000), Arr(Nums({9})), Num(0), Num(1)}, far},
        {"array_resize", {Num(3000000)}, "array_resize :: not enough memory for 3000000 elements"},
        {"array_set", {Num(100000), Num(9)}, ""},
    };
    for (const Row& row : rows) {
        Value a = Arr(Nums({1, 2}));
        std::vector<Value> args{a};
        args.insert(args.end(), row.rest.begin(), row.rest.end());
        Result r;
        {
            // Lives for this call only. The arguments are built before it and the checks run after
            // it, so their own allocations do not meet the limit; r is declared outside the block
            // for that reason.
            ScarceMemory scarce;
            r = Invoke(row.name, args);
        }
        EXPECT_EQ(r.error, row.error) << row.name;
        // Storing at index 100000 makes the length 100001, while a refused call has to leave the
        // two elements there were.
        EXPECT_EQ(a.get()->arr->length, row.error.empty() ? 100001 : 2) << row.name;
        EXPECT_EQ(a.get()->arr->items[1].val, 2) << row.name;
    }
}

namespace {

// A plain pointer value of the payload, as ptr() or loaded data would make it.
Value PlainPtr(uintptr_t payload)
{
    Value v;
    // The result has the pointer kind but was not made as a slot reference, and that difference is
    // what the test below relies on.
    RValue_InitPtr(v.get(), reinterpret_cast<void*>(payload));
    return v;
}

TEST_F(ArrayBuiltins, OnlyHandedOutPointersAreFollowed)
{
    // An address chosen by outside data, one made by ptr() from a number, and
    // ptr() of a pointer the read path handed out: none of them is followed.
    Value handed = Arr({Arr(Nums({1, 2}))});
    // Does what Invoke does but hands back the Value itself, because a pointer shown as text would
    // be no use as an argument for the next call.
    auto call = [](const char* name, std::vector<Value> args) {
        RegisterOnce();
        Value out;
        bool raised = false;
        std::string error;
        CallInto(name, args, *out.get(), &raised, &error);
        EXPECT_EQ(error, "") << name;
        return out;
    };
    // Write mode answers a pointer to slot 0 of the outer array. That slot already holds an array,
    // and the last check shows its contents are kept.
    Value slot = call("array_get", {handed, Num(0), Bool(true)});
    ASSERT_NE(RValue_SlotRef(slot.get()), nullptr);
    Value fromNumber = call("ptr", {Num(1094795585.0)});
    Value rewrapped = call("ptr", {slot});
    const Value foreign[] = {PlainPtr(0x4141414141414141ull), PlainPtr(8), fromNumber, rewrapped};
    for (const Value& p : foreign) {
        // All of these have the same kind as the handed-out pointer, so the kind alone cannot
        // decide; only RValue_SlotRef tells them apart, answering null here.
        ASSERT_EQ(RValue_Kind(p.get()), RV_PTR);
        EXPECT_EQ(RValue_SlotRef(p.get()), nullptr);
        // array_get ends its message with the kind of the argument, in decimal and then as eight
        // hexadecimal digits.
        const std::string kind = "3(00000003)";
        EXPECT_EQ(Invoke("array_get", {p, Num(0)}).error, "array_get :: argument 0 is not an array " + kind);
        EXPECT_EQ(Invoke("array_set", {p, Num(0), Num(1)}).error, "array_set :: argument 0 is not an array");
        EXPECT_EQ(Invoke("array_set_pre", {p, Num(0), Num(1)}).error, "array_set_pre :: argument 0 is not an array");
        EXPECT_NE(Invoke("array_set_post", {p, Num(0), Num(1)}).error, "");
        EXPECT_EQ(Invoke("array_get_2D", {p, Num(0), Num(0)}).error, "array_get_2D :: argument 0 is not an array");
        EXPECT_EQ(Invoke("array_set_2D", {p, Num(0), Num(0), Num(1)}).error,
                  "array_set_2d :: argument 0 is not an array");
        EXPECT_EQ(Invoke("array_set_2D_pre", {p, Num(0), Num(0), Num(1)}).error,
                  "array_set_2d_pre :: argument 0 is not an array");
        EXPECT_EQ(Invoke("array_set_2D_post", {p, Num(0), Num(0), Num(1)}).error,
                  "array_set_2d_post :: argument 0 is not an array");
    }
    // The handed-out pointer itself still reaches the inner array.
    EXPECT_EQ(Invoke("array_set", {slot, Num(1), Num(9)}).error, "");
    EXPECT_EQ(Show(handed.get()), "[[1, 9]]");
}

} // namespace

// The byte-code operators on the typed stack: every operator over every
// pair of operand kinds it takes, each outcome the result's kind (read back
// through its own type for a typed pair) or the exact message; named rows
// hold the values and the points where they differ from the value operators
// of compiled code.
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/operators.h"
#include "core/value.h"
#include "bytecode_fixture.h"

using namespace bctest;
using bcasm::Asm;

namespace {

// The operands: lower case typed (pushed as constants), upper case variables
// (arguments). d .d 7.5, f .f 1.5, i .i 2, l .l 3, b .b true, s .s "ab",
// n .s "12"; D 7.5, I int32 2, L int64 3, B true, S "ab", N "12", U
// undefined, A an array, P a pointer, O a struct, R a reference.
constexpr char kOperands[] = "dfilbsnDILBSNUAPOR";

// Describes one operand letter as the tests use it: the type code that goes into an instruction
// and, for a variable, the value passed as an argument. RunPair reads both parts, while Push turns
// the same letter into the instruction that puts it on the stack.
struct Operand {
    uint32_t type;
    // For a typed letter this stays a default, undefined value. It is still passed as an argument,
    // but Push emits a constant for such letters, so the unit does not read it.
    hvl::Value value; // of a variable
};

// Maps a letter of kOperands to its type code and value. The payloads of the variable letters must
// agree with the constants in Push: D is 7.5 here and d pushes 7.5 there, and the grids and
// conversion rows were written for those numbers. Changing a payload in one place means changing
// the other and the expected results.
Operand MakeOperand(char code)
{
    hvl::Value v;
    switch (code) {
    case 'd': return {VM_TYPE_DOUBLE, v};
    case 'f': return {VM_TYPE_FLOAT, v};
    case 'i': return {VM_TYPE_INT32, v};
    case 'l': return {VM_TYPE_INT64, v};
    case 'b': return {VM_TYPE_BOOL, v};
    case 's':
    case 'n': return {VM_TYPE_STRING, v};
    case 'D': return {VM_TYPE_VARIABLE, hvl::Value(7.5)};
    case 'I': return {VM_TYPE_VARIABLE, I32(2)};
    case 'L': return {VM_TYPE_VARIABLE, I64(3)};
    case 'B': return {VM_TYPE_VARIABLE, hvl::Bool(true)};
    case 'S': return {VM_TYPE_VARIABLE, hvl::String("ab")};
    case 'N': return {VM_TYPE_VARIABLE, hvl::String("12")};
    case 'A': return {VM_TYPE_VARIABLE, hvl::NewArray(hvl::Value(1))};
    // The address 0x40 is 64, which is what the conversion rows expect of a pointer: "number 64",
    // "int32 64" and the text "0x40".
    case 'P': RValue_InitPtr(&v, reinterpret_cast<void*>(0x40)); return {VM_TYPE_VARIABLE, v};
    case 'O': return {VM_TYPE_VARIABLE, hvl::NewStruct()};
    // The index 5 comes back in the conversion rows, where a reference converts to "number 5" and
    // to the text "ref script 5".
    case 'R': RValue_InitRefTag(&v, REFKIND_SCRIPT, 5); return {VM_TYPE_VARIABLE, v};
    // Handles U, since a default value is undefined. A letter added to kOperands without a case of
    // its own would end up here too and be tested as undefined.
    default: return {VM_TYPE_VARIABLE, v}; // undefined
    }
}

// The operands of one test: a variable is the same value wherever it is used.
class Operands {
public:
    // Builds the values in the order of kOperands, so position i of m_made belongs to letter i.
    // The lookup depends on that order.
    Operands()
    {
        for (const char* c = kOperands; *c; ++c) m_made.push_back(MakeOperand(*c));
    }
    // The position of the letter in kOperands is used directly as the index, so the letter has to
    // be one of that list. For example 'i' is at position 2 and gives the int32 entry.
    const Operand& operator[](char code) const { return m_made[std::string(kOperands).find(code)]; }

private:
    // Kept for the whole test, so that A with A and O with O compare one array or struct with
    // itself. The equality grid's 1 in those two cells is about that case.
    std::vector<Operand> m_made;
};

// Pushes operand `code`; a variable is argument `arg`.
void Push(Asm& a, char code, int32_t arg)
{
    // Typed letters become constants inside the code and leave `arg` unused. Everything else, the
    // upper case letters, reads the argument, so the caller must pass that operand's value at the
    // same index.
    switch (code) {
    case 'd': a.PushD(7.5); break;
    case 'f': a.PushF(1.5f); break;
    case 'i': a.PushI32(2); break;
    case 'l': a.PushL(3); break;
    case 'b': a.PushB(true); break;
    case 's': a.PushS("ab"); break;
    case 'n': a.PushS("12"); break;
    default: a.PushArg(arg); break;
    }
}

// Runs `op` with operand 2 (beneath) and operand 1 (on top); `then` adds the
// instructions that take the result.
std::string RunPair(const Operands& ops, char below, char top, const std::function<void(Asm&, uint32_t, uint32_t)>& op,
                    const std::function<void(Asm&)>& then = nullptr)
{
    // `a` is the operand beneath and `b` the one on top, while the instruction counts from the
    // top: operand 1 is `b` and operand 2 is `a`.
    const Operand& a = ops[below];
    const Operand& b = ops[top];
    Asm code;
    // The order of the two pushes decides which operand lies beneath. For non-commutative
    // operators such as sub, the result is below minus top, so swapping these lines would turn the
    // grids around their diagonal.
    Push(code, below, 0);
    Push(code, top, 1);
    // The type of the top operand goes first. With 'd' beneath and 'i' on top the instruction gets
    // int32, then double, and these types have to describe what Push really left on the stack.
    op(code, b.type, a.type);
    // An empty function is skipped. Instructions added here run before the return, so they replace
    // the operator's result as the value the unit gives back.
    if (then) then(code);
    code.Ret();
    auto unit = code.Unit(0, 2);
    // Both values are always passed, even for typed operands, so that argument 0 is the lower and
    // argument 1 the upper in every pair. The unit is held by a local because it has to exist
    // until the run ends, and Outcome turns a thrown runtime error into text.
    return Outcome([&] { return Exec(unit.get(), {a.value, b.value}); });
}

// ---- the arithmetic family --------------------------------------------------------------------

// Each operator's texts: operand 1 (the top) an array, a pointer, undefined,
// malformed; the same for operand 2; a pair it does not take.
struct Texts {
    uint8_t op;
    // The order is that of kCodes in TextOf: four texts for operand 1, the same four for operand
    // 2, then the pair that is not taken. A text in the wrong place would be expected for another
    // cell letter.
    const char* texts[9];
};
// The texts are compared in full, so their irregular spelling matters. Sub's last one is "DoSub::"
// without a space, Shl names operand 1 with "::" where the others have ":1:", and Mul's operand
// messages carry neither the operator nor the operand number. For Mul the text therefore cannot
// show which of the two operands was reported.
const Texts kTexts[] = {
    {VM_OP_ADD, {"DoAdd :1: illegal array use", "DoAdd :1: illegal pointer use", "DoAdd :1: undefined value",
                 "DoAdd :1: Malformed variable", "DoAdd :2: illegal array use", "DoAdd :2: illegal pointer use",
                 "DoAdd :2: undefined value", "DoAdd :2: Malformed variable", "DoAdd :: Execution Error"}},
    {VM_OP_SUB, {"DoSub :1: illegal array use", "DoSub :1: illegal pointer use", "DoSub :1: undefined value",
                 "DoSub :1: Malformed variable", "DoSub :2: illegal array use", "DoSub :2: illegal pointer use",
                 "DoSub :2: undefined value", "DoSub :2: Malformed variable", "DoSub:: Execution Error"}},
    {VM_OP_MUL, {"illegal array use", "illegal pointer use", "undefined value", "Variable is malformed",
                 "illegal array use", "illegal pointer use", "undefined value", "Variable is malformed",
                 "DoMul :: Execution Error"}},
    {VM_OP_DIV, {"DoDiv :1: illegal array use", "DoDiv :1: illegal pointer use", "DoDiv :1: undefined value",
                 "DoDiv :1: Malformed variable", "DoDiv :2: illegal array use", "DoDiv :2: illegal pointer use",
                 "DoDiv :2: undefined value", "DoDiv :2: Malformed variable", "DoDiv :: Execution Error"}},
    {VM_OP_REM, {"DoRem :1: illegal array use", "DoRem :1: illegal pointer use", "DoRem :1: undefined value",
                 "DoRem :1: Malformed variable", "DoRem :2: illegal array use", "DoRem :2: illegal pointer use",
                 "DoRem :2: undefined value", "DoRem :2: Malformed variable", "DoRem :: Execution Error"}},
    {VM_OP_MOD, {"DoMod :1: illegal array use", "DoMod :1: illegal pointer use", "DoMod :1: undefined value",
                 "DoMod :1: Malformed variable", "DoMod :2: illegal array use", "DoMod :2: illegal pointer use",
                 "DoMod :2: undefined value", "DoMod :2: Malformed variable", "DoMod :: Execution Error"}},
    {VM_OP_AND, {"DoAnd :1: illegal array use", "DoAnd :1: illegal pointer use", "DoAnd :1: undefined value",
                 "DoAnd :1: Malformed variable", "DoAnd :2: illegal array use", "DoAnd :2: illegal pointer use",
                 "DoAnd :2: undefined value", "DoAnd :2: Malformed variable", "DoAnd :: Execution Error"}},
    {VM_OP_OR, {"DoOr :1: illegal array use", "DoOr :1: illegal pointer use", "DoOr :1: undefined value",
                "DoOr :1: Malformed variable", "DoOr :2: illegal array use", "DoOr :2: illegal pointer use",
                "DoOr :2: undefined value", "DoOr :2: Malformed variable", "DoOr :: Execution Error"}},
    {VM_OP_XOR, {"DoXor :1: illegal array use", "DoXor :1: illegal pointer use", "DoXor :1: undefined value",
                 "DoXor :1: Malformed variable", "DoXor :2: illegal array use", "DoXor :2: illegal pointer use",
                 "DoXor :2: undefined value", "DoXor :2: Malformed variable", "DoXor :: Execution Error"}},
    {VM_OP_SHL, {"DoShl :: illegal array use", "DoShl :: illegal pointer use", "DoShl :: undefined value",
                 "DoShl :: Malformed variable", "DoShl :2: illegal array use", "DoShl :2: illegal pointer use",
                 "DoShl :2: undefined value", "DoShl :2: Malformed variable", "DoShl :: Execution Error"}},
    {VM_OP_SHR, {"DoShr :1: illegal array use", "DoShr :1: illegal pointer use", "DoShr :1: undefined value",
                 "DoShr :1: Malformed variable", "DoShr :2: illegal array use", "DoShr :2: illegal pointer use",
                 "DoShr :2: undefined value", "DoShr :2: Malformed variable", "DoShr :: Execution Error"}},
};

// Finds the operator's entry and picks the text by the position of the letter in kCodes. For
// VM_OP_SUB and 'u' the position is 6, which gives "DoSub :2: undefined value". The letter must be
// one of kCodes, as the position found is used as the index without a check.
const char* TextOf(uint8_t op, char code)
{
    static const char kCodes[] = "APUMapumx";
    for (const Texts& t : kTexts)
        if (t.op == op) return t.texts[std::string(kCodes).find(code)];
    // An operator without an entry yields an empty text, so Expected returns a bare "error: ". A
    // new operator in kGrids therefore needs its row in kTexts as well.
    return "";
}

// A result kind letter's value kind and type code.
const char* KindWord(char c)
{
    // The words are the ones Show prints before the payload, so the two must change together. The
    // letter 's' is taken by the default.
    switch (c) {
    case 'd': return "number";
    case 'i': return "int32";
    case 'l': return "int64";
    case 'b': return "bool";
    default: return "string";
    }
}
// Gives the type code that a typed pair's result is read back with. There is no case for a float,
// because no cell of the arithmetic grids stands for a float result; 'f' there means a failed
// parse.
uint32_t TypeOf(char c)
{
    switch (c) {
    case 'd': return VM_TYPE_DOUBLE;
    case 'i': return VM_TYPE_INT32;
    case 'l': return VM_TYPE_INT64;
    case 'b': return VM_TYPE_BOOL;
    default: return VM_TYPE_STRING;
    }
}

// The outcome a grid letter stands for: the result's kind, or "error: text".
std::string Expected(uint8_t op, char c)
{
    // The result letters and the two parse failures are settled first, because they are not in
    // kCodes and must not reach TextOf. Whatever is left, the A P U M family and x, depends on the
    // operator.
    switch (c) {
    case 'd': case 'i': case 'l': case 'b': case 's': return KindWord(c);
    // The parse messages carry no operator name, so one text serves all operators. Of the two text
    // operands only "ab" fails; "12" parses.
    case 'f': return "error: unable to convert string \"ab\" to float";
    case 'g': return "error: unable to convert string \"ab\" to int64";
    default: return std::string("error: ") + TextOf(op, c);
    }
}

// Rows: operand 2 (beneath) in kOperands order; columns: operand 1 (on top).
// d i l b s: the result's kind (typed .d .i .l .b .s unless a variable takes
// part, which makes it a variable of that kind); A P U M: operand 1 an array,
// a pointer, undefined, malformed; a p u m: the same of operand 2; x: a pair
// the operator does not take; f g: "ab" does not parse as a real, an int64.
struct Grid {
    std::vector<uint8_t> ops; // the operators that follow these rules alike
    // One string for each operand beneath, with one character for each operand on top, both in
    // kOperands order. A new operand kind needs a new row and a new column in every grid, and the
    // literal 18 in the loops has to follow.
    const char* rows[18];
};
// Where both operands are bad, the top one is reported: an array beneath undefined gives U, not a.
// A bad variable beneath is reported before a pair that is not taken and before a failed parse, as
// the u row shows in its f and s columns. The tables are not symmetric. Add takes "12" on top of a
// number but not beneath one, mul repeats a string only when it is on top, and rem of a double by
// an int64 gives l while the reverse gives d.
const Grid kGrids[] = {
    {{VM_OP_ADD}, {
        "dxddxfdddddfdUAPMM", // d
        "xxxxxxxxxxxxxUAPMM", // f
        "dxilxgidildgiUAPMM", // i
        "dxllxgldlldglUAPMM", // l
        "xxxxxxxxxxxxxUAPMM", // b
        "xxxxxssxxxxssUAPMM", // s
        "xxxxxssxxxxssUAPMM", // n
        "dxddxfdddddfdUAPMM", // D
        "dxilxgidildgiUAPMM", // I
        "dxllxgldlldglUAPMM", // L
        "dxddxfdddddfdUAPMM", // B
        "xxxxxssxxxxssUAPMM", // S
        "xxxxxssxxxxssUAPMM", // N
        "uuuuuuuuuuuuuUAPMM", // U
        "aaaaaaaaaaaaaUAPMM", // A
        "pppppppppppppUAPMM", // P
        "mmmmmmmmmmmmmUAPMM", // O
        "mmmmmmmmmmmmmUAPMM", // R
    }},
    {{VM_OP_SUB, VM_OP_DIV, VM_OP_MOD, VM_OP_SHL, VM_OP_SHR}, {
        "dxddxfdddddfdUAPMM", // d
        "xxxxxxxxxxxxxUAPMM", // f
        "dxilxfddildfdUAPMM", // i
        "dxllxfddlldfdUAPMM", // l
        "xxxxxxxxxxxxxUAPMM", // b
        "fxffxffffffffUAPMM", // s
        "dxddxfdddddfdUAPMM", // n
        "dxddxfdddddfdUAPMM", // D
        "dxilxfddildfdUAPMM", // I
        "dxllxfddlldfdUAPMM", // L
        "dxddxfdddddfdUAPMM", // B
        "fxffxffffffffUAPMM", // S
        "dxddxfdddddfdUAPMM", // N
        "uuuuuuuuuuuuuUAPMM", // U
        "aaaaaaaaaaaaaUAPMM", // A
        "pppppppppppppUAPMM", // P
        "mmmmmmmmmmmmmUAPMM", // O
        "mmmmmmmmmmmmmUAPMM", // R
    }},
    {{VM_OP_MUL}, {
        "dxddxssddddssUAPMM", // d
        "xxxxxxxxxxxxxUAPMM", // f
        "dxilxssdildssUAPMM", // i
        "dxllxxxdlldxxUAPMM", // l
        "xxxxxxxxxxxxxUAPMM", // b
        "xxxxxxxxxxxxxUAPMM", // s
        "xxxxxxxxxxxxxUAPMM", // n
        "dxddxssddddssUAPMM", // D
        "dxilxssdildssUAPMM", // I
        "dxllxxxdlldxxUAPMM", // L
        "dxddxssddddssUAPMM", // B
        "xxxxxxxxxxxxxUAPMM", // S
        "xxxxxxxxxxxxxUAPMM", // N
        "uuuuuuuuuuuuuUAPMM", // U
        "aaaaaaaaaaaaaUAPMM", // A
        "pppppppppppppUAPMM", // P
        "mmmmmmmmmmmmmUAPMM", // O
        "mmmmmmmmmmmmmUAPMM", // R
    }},
    {{VM_OP_REM}, {
        "dxdlxfdddldfdUAPMM", // d
        "xxxxxxxxxxxxxUAPMM", // f
        "dxilxfddildfdUAPMM", // i
        "dxllxfddlldfdUAPMM", // l
        "xxxxxxxxxxxxxUAPMM", // b
        "fxffxffffffffUAPMM", // s
        "dxdlxfdddldfdUAPMM", // n
        "dxdlxfdddldfdUAPMM", // D
        "dxilxfddildfdUAPMM", // I
        "dxllxfddlldfdUAPMM", // L
        "dxdlxfdddldfdUAPMM", // B
        "fxffxffffffffUAPMM", // S
        "dxdlxfdddldfdUAPMM", // N
        "uuuuuuuuuuuuuUAPMM", // U
        "aaaaaaaaaaaaaUAPMM", // A
        "pppppppppppppUAPMM", // P
        "mmmmmmmmmmmmmUAPMM", // O
        "mmmmmmmmmmmmmUAPMM", // R
    }},
    {{VM_OP_AND, VM_OP_OR, VM_OP_XOR}, {
        "dxddxfdddddfdUAPMM", // d
        "xxxxxxxxxxxxxUAPMM", // f
        "dxilxfddildfdUAPMM", // i
        "dxllxfddlldfdUAPMM", // l
        "xxxxbxxxxxxxxUAPMM", // b
        "fxffxffffffffUAPMM", // s
        "dxddxfdddddfdUAPMM", // n
        "dxddxfdddddfdUAPMM", // D
        "dxilxfddildfdUAPMM", // I
        "dxllxfddlldfdUAPMM", // L
        "dxddxfdddddfdUAPMM", // B
        "fxffxffffffffUAPMM", // S
        "dxddxfdddddfdUAPMM", // N
        "uuuuuuuuuuuuuUAPMM", // U
        "aaaaaaaaaaaaaUAPMM", // A
        "pppppppppppppUAPMM", // P
        "mmmmmmmmmmmmmUAPMM", // O
        "mmmmmmmmmmmmmUAPMM", // R
    }},
};

// Runs 18 by 18 operand pairs for each of the eleven operators, 3564 pairs in all, and checks each
// outcome against its grid letter. A result is checked by kind only; the values are left to the
// rows of the next test.
TEST_F(BytecodeTest, EveryArithmeticOperatorOverEveryPairOfOperandKinds)
{
    const Operands ops;
    for (const Grid& g : kGrids)
        for (const uint8_t code : g.ops)
            for (int r = 0; r < 18; ++r)
                for (int c = 0; c < 18; ++c) {
                    // The row is the operand beneath and the column the one on top. With r = 2 and
                    // c = 3 the pair is an int32 beneath an int64, and the cell for add is 'l'.
                    const char below = kOperands[r], top = kOperands[c], cell = g.rows[r][c];
                    auto op = [&](Asm& a, uint32_t t1, uint32_t t2) { a.Op(code, t1, t2); };
                    const std::string got = RunPair(ops, below, top, op);
                    // Tells the two sorts of cell apart. Letters outside this set stand for an
                    // error, whose message has to match completely.
                    const bool result = std::string("dilbs").find(cell) != std::string::npos;
                    // For a result, only the word before the first space is compared: "number 15"
                    // becomes "number". An unexpected error is cut to "error:", which matches no
                    // kind word, so it still fails, and the message printed holds the full
                    // outcome.
                    EXPECT_EQ(result ? got.substr(0, got.find(' ')) : got, Expected(code, cell))
                        << "op " << int(code) << ": " << below << " op " << top << " gave " << got;
                    // A typed pair's result has its type's width: a conversion that reads that type takes it.
                    if (result && ops[below].type != VM_TYPE_VARIABLE && ops[top].type != VM_TYPE_VARIABLE) {
                        // Runs the pair again with a conversion to string placed after the
                        // operator, told to read the type the cell promises. Pairs with a variable
                        // are left out because their result is a variable, which would need that
                        // type code instead.
                        const std::string text =
                            RunPair(ops, below, top, op, [&](Asm& a) { a.Conv(TypeOf(cell), VM_TYPE_STRING); });
                        // Seven characters are enough to tell success from failure, since "string
                        // " and "error: " are both that long. The text itself differs from pair to
                        // pair and is not checked.
                        EXPECT_EQ(text.substr(0, 7), "string ") << "op " << int(code) << ": " << below << " op " << top;
                    }
                }
}

// Values, and the points where the operators differ from compiled code's.
TEST_F(BytecodeTest, ArithmeticRowsGiveTheirValues)
{
    // One row is a short piece of code with its exact outcome, including the payload. The name is
    // printed when the row fails.
    struct Row {
        const char* name;
        // Only pushes and operates; the loop below adds the return, so each body has to leave its
        // result on top of the stack.
        std::function<void(Asm&)> body;
        const char* expected;
    };
    // Types are given top first, so PushI32(2).PushL(3) is followed by int64, int32. Some numbers
    // worked out: "2.9" plus 1 is 2 + 1 = 3. The rem of 7.9 and 2.5 is 7 / 2 = 3, and 0.5
    // truncates to 0, hence the division by zero. A shift of an int32 by 33 uses 33 & 31 = 1. With
    // bit 15 set, -8 is shifted as the unsigned 4294967288, giving 2147483644. The string limit is
    // 67108864 bytes, one less than the join that is refused.
    const Row rows[] = {
        // add
        {"numbers promote to the widest", [](Asm& a) { a.PushI32(2).PushL(3).Op(VM_OP_ADD, VM_TYPE_INT64, VM_TYPE_INT32); }, "int64 5"},
        {"int32 wraps", [](Asm& a) { a.PushI32(INT32_MAX).PushI32(1).Op(VM_OP_ADD, VM_TYPE_INT32, VM_TYPE_INT32); }, "int32 -2147483648"},
        {"strings join, beneath first", [](Asm& a) { a.PushS("ab").PushS("cd").Op(VM_OP_ADD, VM_TYPE_STRING, VM_TYPE_STRING); }, "string abcd"},
        {"string plus double: the string's integer part", [](Asm& a) { a.PushD(1).PushS("2.9").Op(VM_OP_ADD, VM_TYPE_STRING, VM_TYPE_DOUBLE); }, "number 3"},
        {"string plus double as variables", [](Asm& a) { a.PushD(1).Conv(VM_TYPE_DOUBLE, VM_TYPE_VARIABLE).PushS("2.9").Conv(VM_TYPE_STRING, VM_TYPE_VARIABLE).Op(VM_OP_ADD); }, "number 3"},
        {"string plus int32 keeps int32", [](Asm& a) { a.PushI32(2).PushS("12").Op(VM_OP_ADD, VM_TYPE_STRING, VM_TYPE_INT32); }, "int32 14"},
        {"string plus int64", [](Asm& a) { a.PushL(2).PushS("12").Op(VM_OP_ADD, VM_TYPE_STRING, VM_TYPE_INT64); }, "int64 14"},
        {"string beneath a number", [](Asm& a) { a.PushS("12").PushD(1).Op(VM_OP_ADD, VM_TYPE_DOUBLE, VM_TYPE_STRING); }, "error: DoAdd :: Execution Error"},
        {"a bool variable adds as a number", [](Asm& a) { a.PushB(true).Conv(VM_TYPE_BOOL, VM_TYPE_VARIABLE).PushD(1).Op(VM_OP_ADD, VM_TYPE_DOUBLE, VM_TYPE_VARIABLE); }, "number 2"},
        // sub
        {"strings parse as reals", [](Asm& a) { a.PushS("12").PushI32(2).Op(VM_OP_SUB, VM_TYPE_INT32, VM_TYPE_STRING); }, "number 10"},
        {"int64 difference", [](Asm& a) { a.PushL(2).PushI32(5).Op(VM_OP_SUB, VM_TYPE_INT32, VM_TYPE_INT64); }, "int64 -3"},
        // mul
        {"a string on top repeats", [](Asm& a) { a.PushD(3).PushS("ab").Op(VM_OP_MUL, VM_TYPE_STRING, VM_TYPE_DOUBLE); }, "string ababab"},
        {"repeat counts are truncated", [](Asm& a) { a.PushD(2.9).PushS("ab").Op(VM_OP_MUL, VM_TYPE_STRING, VM_TYPE_DOUBLE); }, "string abab"},
        {"an int32 count", [](Asm& a) { a.PushI32(2).PushS("x").Op(VM_OP_MUL, VM_TYPE_STRING, VM_TYPE_INT32); }, "string xx"},
        {"no repeats", [](Asm& a) { a.PushI32(0).PushS("ab").Op(VM_OP_MUL, VM_TYPE_STRING, VM_TYPE_INT32); }, "string "},
        {"a negative count", [](Asm& a) { a.PushD(-1).PushS("ab").Op(VM_OP_MUL, VM_TYPE_STRING, VM_TYPE_DOUBLE); }, "string "},
        {"an int64 count", [](Asm& a) { a.PushL(2).PushS("ab").Op(VM_OP_MUL, VM_TYPE_STRING, VM_TYPE_INT64); }, "error: DoMul :: Execution Error"},
        {"a string beneath", [](Asm& a) { a.PushS("ab").PushD(3).Op(VM_OP_MUL, VM_TYPE_DOUBLE, VM_TYPE_STRING); }, "error: DoMul :: Execution Error"},
        {"a repeat beyond the longest string", [](Asm& a) { a.PushD(1e9).PushS("ab").Op(VM_OP_MUL, VM_TYPE_STRING, VM_TYPE_DOUBLE); }, "error: DoMul :: Execution Error - string of 2000000000 bytes is too long"},
        {"a join beyond it", [](Asm& a) { a.PushD(double(VM_MAX_STRING_BYTES)).PushS("a").Op(VM_OP_MUL, VM_TYPE_STRING, VM_TYPE_DOUBLE).PushS("b").Op(VM_OP_ADD, VM_TYPE_STRING, VM_TYPE_STRING); }, "error: DoAdd :: Execution Error - string of 67108865 bytes is too long"},
        {"a repeat up to it", [](Asm& a) { a.PushD(double(VM_MAX_STRING_BYTES)).PushS("a").Op(VM_OP_MUL, VM_TYPE_STRING, VM_TYPE_DOUBLE).PushS("").Set(VM_CMP_NE, VM_TYPE_STRING, VM_TYPE_STRING); }, "bool 1"},
        {"int32 product wraps", [](Asm& a) { a.PushI32(65536).PushI32(65536).Op(VM_OP_MUL, VM_TYPE_INT32, VM_TYPE_INT32); }, "int32 0"},
        // div
        {"int32 quotient truncates", [](Asm& a) { a.PushI32(-7).PushI32(2).Op(VM_OP_DIV, VM_TYPE_INT32, VM_TYPE_INT32); }, "int32 -3"},
        {"int32 by zero", [](Asm& a) { a.PushI32(7).PushI32(0).Op(VM_OP_DIV, VM_TYPE_INT32, VM_TYPE_INT32); }, "error: DoDiv :: Divide by zero"},
        {"int64 by zero", [](Asm& a) { a.PushL(7).PushI32(0).Op(VM_OP_DIV, VM_TYPE_INT32, VM_TYPE_INT64); }, "error: DoDiv :: Divide by zero"},
        {"double by zero follows IEEE", [](Asm& a) { a.PushD(7).PushD(0).Op(VM_OP_DIV, VM_TYPE_DOUBLE, VM_TYPE_DOUBLE); }, "number inf"},
        {"int32 min by -1", [](Asm& a) { a.PushI32(INT32_MIN).PushI32(-1).Op(VM_OP_DIV, VM_TYPE_INT32, VM_TYPE_INT32); }, "int32 -2147483648"},
        {"int64 min by -1", [](Asm& a) { a.PushL(INT64_MIN).PushL(-1).Op(VM_OP_DIV, VM_TYPE_INT64, VM_TYPE_INT64); }, "int64 -9223372036854775808"},
        {"a text on top that is no number", [](Asm& a) { a.PushD(1).PushS("x").Op(VM_OP_DIV, VM_TYPE_STRING, VM_TYPE_DOUBLE); }, "error: unable to convert string \"x\" to float"},
        // rem: the quotient of the operands truncated to integers
        {"7 rem 2", [](Asm& a) { a.PushI32(7).PushI32(2).Op(VM_OP_REM, VM_TYPE_INT32, VM_TYPE_INT32); }, "int32 3"},
        {"7.9 rem 2.5", [](Asm& a) { a.PushD(7.9).PushD(2.5).Op(VM_OP_REM, VM_TYPE_DOUBLE, VM_TYPE_DOUBLE); }, "number 3"},
        {"7.0 rem 0.5", [](Asm& a) { a.PushD(7.0).PushD(0.5).Op(VM_OP_REM, VM_TYPE_DOUBLE, VM_TYPE_DOUBLE); }, "error: DoRem :: Divide by zero"},
        {"7 rem 0", [](Asm& a) { a.PushI32(7).PushI32(0).Op(VM_OP_REM, VM_TYPE_INT32, VM_TYPE_INT32); }, "error: DoRem :: Divide by zero"},
        {"a double rem an int64 gives int64", [](Asm& a) { a.PushD(7.5).PushL(2).Op(VM_OP_REM, VM_TYPE_INT64, VM_TYPE_DOUBLE); }, "int64 3"},
        {"an int64 rem a double gives a double", [](Asm& a) { a.PushL(7).PushD(2.5).Op(VM_OP_REM, VM_TYPE_DOUBLE, VM_TYPE_INT64); }, "number 3"},
        {"int32 min rem -1", [](Asm& a) { a.PushI32(INT32_MIN).PushI32(-1).Op(VM_OP_REM, VM_TYPE_INT32, VM_TYPE_INT32); }, "int32 -2147483648"},
        // mod: the remainder
        {"7.5 mod 2", [](Asm& a) { a.PushD(7.5).PushI32(2).Op(VM_OP_MOD, VM_TYPE_INT32, VM_TYPE_DOUBLE); }, "number 1.5"},
        {"-7 mod 3 takes the dividend's sign", [](Asm& a) { a.PushI32(-7).PushI32(3).Op(VM_OP_MOD, VM_TYPE_INT32, VM_TYPE_INT32); }, "int32 -1"},
        {"7 mod 0", [](Asm& a) { a.PushI32(7).PushI32(0).Op(VM_OP_MOD, VM_TYPE_INT32, VM_TYPE_INT32); }, "error: DoMod :: Divide by zero"},
        {"7.5 mod a tiny divisor", [](Asm& a) { a.PushD(7.5).PushD(1e-11).Op(VM_OP_MOD, VM_TYPE_DOUBLE, VM_TYPE_DOUBLE); }, "error: DoMod :: Divide by zero"},
        {"int64 min mod -1", [](Asm& a) { a.PushL(INT64_MIN).PushL(-1).Op(VM_OP_MOD, VM_TYPE_INT64, VM_TYPE_INT64); }, "int64 0"},
        // bitwise
        {"and of int32", [](Asm& a) { a.PushI32(6).PushI32(3).Op(VM_OP_AND, VM_TYPE_INT32, VM_TYPE_INT32); }, "int32 2"},
        {"or with an int64", [](Asm& a) { a.PushL(4).PushI32(1).Op(VM_OP_OR, VM_TYPE_INT32, VM_TYPE_INT64); }, "int64 5"},
        {"xor of a double truncates, gives a double", [](Asm& a) { a.PushD(6.9).PushI32(3).Op(VM_OP_XOR, VM_TYPE_INT32, VM_TYPE_DOUBLE); }, "number 5"},
        {"and of two bools", [](Asm& a) { a.PushB(true).PushB(false).Op(VM_OP_AND, VM_TYPE_BOOL, VM_TYPE_BOOL); }, "bool 0"},
        {"or of two bools", [](Asm& a) { a.PushB(true).PushB(false).Op(VM_OP_OR, VM_TYPE_BOOL, VM_TYPE_BOOL); }, "bool 1"},
        {"xor of two bools", [](Asm& a) { a.PushB(true).PushB(true).Op(VM_OP_XOR, VM_TYPE_BOOL, VM_TYPE_BOOL); }, "bool 0"},
        {"a numeric text", [](Asm& a) { a.PushS("6").PushI32(3).Op(VM_OP_AND, VM_TYPE_INT32, VM_TYPE_STRING); }, "number 2"},
        {"a text that is no number", [](Asm& a) { a.PushS("x").PushI32(3).Op(VM_OP_OR, VM_TYPE_INT32, VM_TYPE_STRING); }, "error: unable to convert string \"x\" to float"},
        // shifts
        {"int32 counts take 5 bits", [](Asm& a) { a.PushI32(1).PushI32(33).Op(VM_OP_SHL, VM_TYPE_INT32, VM_TYPE_INT32); }, "int32 2"},
        {"int64 counts take 6 bits", [](Asm& a) { a.PushL(1).PushI32(65).Op(VM_OP_SHL, VM_TYPE_INT32, VM_TYPE_INT64); }, "int64 2"},
        {"a double shifts as int64", [](Asm& a) { a.PushD(1).PushI32(40).Op(VM_OP_SHL, VM_TYPE_INT32, VM_TYPE_DOUBLE); }, "number 1099511627776"},
        {"shr is arithmetic", [](Asm& a) { a.PushI32(-8).PushI32(1).Op(VM_OP_SHR, VM_TYPE_INT32, VM_TYPE_INT32); }, "int32 -4"},
        {"shr with bit 15 clears the sign", [](Asm& a) { a.PushI32(-8).PushI32(1).Raw(bcasm::Word(VM_OP_SHR, VM_TYPE_INT32, VM_TYPE_INT32, 0x8000)); }, "int32 2147483644"},
        {"shr of an int64 with bit 15", [](Asm& a) { a.PushL(-8).PushI32(1).Raw(bcasm::Word(VM_OP_SHR, VM_TYPE_INT32, VM_TYPE_INT64, 0x8000)); }, "int64 9223372036854775804"},
    };
    for (const Row& row : rows) {
        // A new assembler for each row, so that no code of the row before is left in the unit.
        Asm a;
        row.body(a);
        a.Ret();
        auto unit = a.Unit();
        // The rows take no arguments, as their operands are all constants. An error is compared in
        // the same way as a value, through the "error: " text that Outcome makes.
        EXPECT_EQ(Outcome([&] { return Exec(unit.get()); }), row.expected) << row.name;
    }
}

// ---- negation, complement and conversion ----------------------------------------------------------

TEST_F(BytecodeTest, NegationAndComplementOfEveryOperandKind)
{
    // Takes each operand letter through both unary operators. Complement truncates first and keeps
    // the kind: 7.5 becomes 7, and ~7 is -8, shown as a number.
    const Operands ops;
    struct Row {
        char operand;
        const char* neg;
        const char* complement;
    };
    // Both unary operators refuse the text "ab" with a message of their own instead of the parse
    // error that the binary operators give. The text "12" is accepted and handled as a real,
    // giving -12 and -13.
    const char* const engineNeg = "error: DoNeg :: Execution Engine - Cannot operate on string type";
    const char* const engineNot = "error: DoNot :: Execution Engine - Cannot operate on string type";
    // The typed bool and the bool variable agree on negation but not on complement: typed true
    // becomes 0 as a logical not, while the variable gives ~1 = -2. The two operators also word
    // their errors differently for undefined, pointer and reference operands, so neither column
    // can be derived from the other.
    const Row rows[] = {
        {'d', "number -7.5", "number -8"},
        {'f', "number -1.5", "number -2"},
        {'i', "int32 -2", "int32 -3"},
        {'l', "int64 -3", "int64 -4"},
        {'b', "bool -1", "bool 0"},
        {'s', engineNeg, engineNot},
        {'n', "number -12", "number -13"},
        {'D', "number -7.5", "number -8"},
        {'I', "int32 -2", "int32 -3"},
        {'L', "int64 -3", "int64 -4"},
        {'B', "bool -1", "bool -2"}, // a variable's bool is taken as a double and keeps its kind
        {'S', engineNeg, engineNot},
        {'N', "number -12", "number -13"},
        {'U', "error: DoNeg :1: undefined value", "error: DoNot :: Malformed variable"},
        {'A', "error: DoNeg :1: illegal array use", "error: DoNot :: illegal array use"},
        {'P', "error: DoNeg :1: illegal pointer use", "error: DoNot :: Malformed variable"},
        {'O', "error: DoNeg :1: Malformed variable", "error: DoNot :: Malformed variable"},
        {'R', "error: DoNeg :1: illegal reference use", "error: DoNot :: Malformed variable"},
    };
    for (const Row& row : rows)
        for (const uint8_t op : {VM_OP_NEG, VM_OP_NOT}) {
            Asm a;
            Push(a, row.operand, 0);
            // A unary operator has only operand 1, so the second type is given as 0.
            a.Op(op, ops[row.operand].type, 0).Ret();
            auto unit = a.Unit(0, 1);
            // The value is passed for typed letters too, where the code does not read it. This
            // keeps one call for all rows.
            EXPECT_EQ(Outcome([&] { return Exec(unit.get(), {ops[row.operand].value}); }),
                      op == VM_OP_NEG ? row.neg : row.complement)
                << (op == VM_OP_NEG ? "neg " : "not ") << row.operand;
        }
    // The smallest int32 has no positive counterpart, so its negation wraps back to itself. It
    // stands outside the table because the operand letters have fixed values.
    Asm minimum;
    minimum.PushI32(INT32_MIN).Op(VM_OP_NEG, VM_TYPE_INT32, 0).Ret();
    // The temporary unit lives until the end of the whole expression, so it outlasts the run.
    // There is no Outcome here: an error would leave the test as an exception.
    EXPECT_EQ(Show(Exec(minimum.Unit().get())), "int32 -2147483648");
}

// Converts 17 of the 18 operand kinds to seven target types. The struct is not in the table; a
// named row below covers it without checking a value.
TEST_F(BytecodeTest, ConversionsBetweenEveryPairOfTypes)
{
    const Operands ops;
    // Targets in this order: .d .f .i .l .b .v .s; a source converted to its own type stays as it is.
    const uint32_t targets[] = {VM_TYPE_DOUBLE, VM_TYPE_FLOAT, VM_TYPE_INT32, VM_TYPE_INT64,
                                VM_TYPE_BOOL,   VM_TYPE_VARIABLE, VM_TYPE_STRING};
    // Shared by the .d and .f columns, and by typed and variable text alike.
    const char* const floatText = "error: unable to convert string \"ab\" to float";
    // Also expected for the int32 target, since text goes to int32 by way of int64. The named row
    // with "4294967298" shows the effect: it is 2^32 + 2, and its low 32 bits are 2.
    const char* const int64Text = "error: unable to convert string \"ab\" to int64";
    const char* const boolText = "error: unable to convert string \"ab\" to bool";
    // Applies to the four numeric targets only. Undefined converts to bool as 0 and to the text
    // "undefined".
    const char* const undefinedUse = "error: DoConv :1: illegal undefined/null use";
    // Unlike undefined, an array is refused as a bool too. Only the variable and string targets
    // accept it.
    const char* const arrayUse = "error: DoConv :1: illegal array use";
    struct Row {
        char operand;
        // Indexed like `targets`, so the columns here and the types there must stay in the same
        // order.
        const char* results[7];
    };
    // Typed slots and variables of the same value do not always agree. A double gives "7.5" when
    // typed and "7.50" from a variable, and true gives "true" or "1". A typed int32 becomes a real
    // when made a variable, while an int64 stays an int64. A typed float 1.5 made a double loses
    // its fraction and gives 1. "kind 2", "kind 3" and "kind 15" are Show's fallback for an array,
    // a pointer and a reference.
    const Row rows[] = {
        {'d', {"number 7.5", "number 7.5", "int32 7", "int64 7", "bool 1", "number 7.5", "string 7.5"}},
        {'f', {"number 1", "number 1.5", "int32 1", "int64 1", "bool 1", "number 1.5", "string 1.5"}},
        {'i', {"number 2", "number 2", "int32 2", "int64 2", "bool 1", "number 2", "string 2"}},
        {'l', {"number 3", "number 3", "int32 3", "int64 3", "bool 1", "int64 3", "string 3"}},
        {'b', {"number 1", "number 1", "int32 1", "int64 1", "bool 1", "bool 1", "string true"}},
        {'s', {floatText, floatText, int64Text, int64Text, boolText, "string ab", "string ab"}},
        {'n', {"number 12", "number 12", "int32 12", "int64 12", "bool 1", "string 12", "string 12"}},
        {'D', {"number 7.5", "number 7.5", "int32 7", "int64 7", "bool 1", "number 7.5", "string 7.50"}},
        {'I', {"number 2", "number 2", "int32 2", "int64 2", "bool 1", "int32 2", "string 2"}},
        {'L', {"number 3", "number 3", "int32 3", "int64 3", "bool 1", "int64 3", "string 3"}},
        {'B', {"number 1", "number 1", "int32 1", "int64 1", "bool 1", "bool 1", "string 1"}},
        {'S', {floatText, floatText, int64Text, int64Text, boolText, "string ab", "string ab"}},
        {'N', {"number 12", "number 12", "int32 12", "int64 12", "bool 1", "string 12", "string 12"}},
        {'U', {undefinedUse, undefinedUse, undefinedUse, undefinedUse, "bool 0", "undefined", "string undefined"}},
        {'A', {arrayUse, arrayUse, arrayUse, arrayUse, arrayUse, "kind 2", "string [ 1 ]"}},
        {'P', {"number 64", "number 64", "int32 64", "int64 64", "bool 1", "kind 3", "string 0x40"}},
        {'R', {"number 5", "number 5", "int32 5", "int64 5", "bool 1", "kind 15", "string ref script 5"}},
    };
    for (const Row& row : rows)
        for (int t = 0; t < 7; ++t) {
            Asm a;
            Push(a, row.operand, 0);
            // The source type comes first here and the target second. For a variable letter the
            // source is the variable type, whatever kind the value has.
            a.Conv(ops[row.operand].type, targets[t]).Ret();
            auto unit = a.Unit(0, 1);
            EXPECT_EQ(Outcome([&] { return Exec(unit.get(), {ops[row.operand].value}); }), row.results[t])
                << "conv " << row.operand << " to " << targets[t];
        }
    // Cases that the operand letters cannot express, such as other texts, an unset variable or a
    // source type that does not match the slot.
    struct Named {
        const char* name;
        std::function<void(Asm&)> body;
        const char* expected;
    };
    // Unset is a state of its own, different from undefined: undefined converts to text, while an
    // unset variable is reported as not found even for a string target.
    hvl::Value unset;
    RValue_InitUnset(&unset);
    // Argument 0 is the unset value and argument 1 a struct. The struct row drops its converted
    // number and returns "ok", so it only requires that the conversion raises no error.
    const Named named[] = {
        {"text true in any case", [](Asm& a) { a.PushS("TRUE").Conv(VM_TYPE_STRING, VM_TYPE_BOOL); }, "bool 1"},
        {"text false", [](Asm& a) { a.PushS("False").Conv(VM_TYPE_STRING, VM_TYPE_BOOL); }, "bool 0"},
        {"a number text is true above one half", [](Asm& a) { a.PushS("0.4").Conv(VM_TYPE_STRING, VM_TYPE_BOOL); }, "bool 0"},
        {"an int64 text keeps its low 32 bits", [](Asm& a) { a.PushS("4294967298").Conv(VM_TYPE_STRING, VM_TYPE_INT32); }, "int32 2"},
        {"a double narrowed to a float", [](Asm& a) { a.PushD(0.1).Conv(VM_TYPE_DOUBLE, VM_TYPE_FLOAT).Conv(VM_TYPE_FLOAT, VM_TYPE_VARIABLE); }, "number 0.10000000149011612"},
        {"%g of a large double", [](Asm& a) { a.PushD(1e20).Conv(VM_TYPE_DOUBLE, VM_TYPE_STRING); }, "string 1e+20"},
        {"an unset variable", [](Asm& a) { a.PushArg(0).Conv(VM_TYPE_VARIABLE, VM_TYPE_DOUBLE); }, "error: DoConv :1: Could not find variable"},
        {"an unset variable to text", [](Asm& a) { a.PushArg(0).Conv(VM_TYPE_VARIABLE, VM_TYPE_STRING); }, "error: DoConv :1: Could not find variable"},
        {"a struct", [](Asm& a) { a.PushArg(1).Conv(VM_TYPE_VARIABLE, VM_TYPE_INT32).Popz(VM_TYPE_INT32).PushS("ok"); }, "string ok"},
        {"a typed slot that holds another kind", [](Asm& a) { a.PushI32(1).Conv(VM_TYPE_DOUBLE, VM_TYPE_VARIABLE); }, "error: DoConv :1: Malformed variable"},
        {"a type no conversion takes", [](Asm& a) { a.PushI32(1).Conv(VM_TYPE_INT32, VM_TYPE_INSTANCE); }, "error: DoConv :: Execution Error"},
    };
    for (const Named& row : named) {
        Asm a;
        row.body(a);
        a.Ret();
        auto unit = a.Unit(0, 2);
        // Both arguments are passed to every row, including those that use constants alone, so the
        // bodies can rely on the fixed indexes.
        EXPECT_EQ(Outcome([&] { return Exec(unit.get(), {unset, hvl::NewStruct()}); }), row.expected) << row.name;
    }
}

// ---- comparison ------------------------------------------------------------------------------------

// 1 and 0: the answer; M m: operand 1 or 2 of a kind set does not compare; X:
// an array in an ordered comparison; f g: "ab" in an ordered comparison does
// not parse as a real, an int64; ?: an order of addresses (not checked).
struct SetGrid {
    // The comparison to run, VM_CMP_EQ or VM_CMP_LT. The other comparisons are covered by single
    // rows in the last test.
    int32_t kind;
    const char* rows[18];
};
// A 1 in the second grid means that the operand beneath is less than the one on top: int32 2
// beneath 7.5 gives 1, the reverse 0. In the first grid a letter equals only itself and its typed
// or variable twin, as the values differ even as numbers. A reference is refused on either side,
// the top one first. An array raises an error in an ordering only against an array, a pointer or a
// struct. "ab" against a typed bool fails as an int64, against a bool variable as a real.
const SetGrid kSetGrids[] = {
    {VM_CMP_EQ, {
        "10000001000000000M", // d
        "01000000000000000M", // f
        "00100000100000000M", // i
        "00010000010000000M", // l
        "00001000001000000M", // b
        "00000100000100000M", // s
        "00000010000010000M", // n
        "10000001000000000M", // D
        "00100000100000000M", // I
        "00010000010000000M", // L
        "00001000001000000M", // B
        "00000100000100000M", // S
        "00000010000010000M", // N
        "00000000000001000M", // U
        "00000000000000100M", // A
        "00000000000000010M", // P
        "00000000000000001M", // O
        "mmmmmmmmmmmmmmmmmM", // R
    }},
    {VM_CMP_LT, {
        "00000f10000f10000M", // d
        "10110f11110f10000M", // f
        "10010g11010g10000M", // i
        "10000g11000g10000M", // l
        "11110g11110g10000M", // b
        "ffggg00fggf000000M", // s
        "00000100000100000M", // n
        "00000f10000f10000M", // D
        "10010g11010g10000M", // I
        "10000g11000g10000M", // L
        "11110f11110f10000M", // B
        "ffggg00fggf000000M", // S
        "00000100000100000M", // N
        "00000000000000000M", // U
        "00000000000000XXXM", // A
        "00000000000000X0?M", // P
        "00000000000000X?0M", // O
        "mmmmmmmmmmmmmmmmmM", // R
    }},
};

// Works like the arithmetic grid test, but compares the full outcome in every cell, since an
// answer is just "bool 1" or "bool 0".
TEST_F(BytecodeTest, ComparisonOfEveryPairOfOperandKinds)
{
    const Operands ops;
    for (const SetGrid& g : kSetGrids)
        for (int r = 0; r < 18; ++r)
            for (int c = 0; c < 18; ++c) {
                const char below = kOperands[r], top = kOperands[c], cell = g.rows[r][c];
                // The struct's address is not known beforehand, so its order against the pointer
                // 0x40 cannot be written down. The pair is skipped entirely, not run and ignored.
                if (cell == '?') continue;
                std::string expected;
                switch (cell) {
                case '1': expected = "bool 1"; break;
                case '0': expected = "bool 0"; break;
                case 'M': expected = "error: DoSet :1: Malformed variable"; break;
                case 'm': expected = "error: DoSet :2: Malformed variable"; break;
                case 'X': expected = "error: illegal array use"; break;
                case 'f': expected = "error: unable to convert string \"ab\" to float"; break;
                // Takes the letter 'g'. A mistyped letter in a grid would also be read as this
                // message.
                default: expected = "error: unable to convert string \"ab\" to int64"; break;
                }
                // The comparison kind goes before the types, which are again top first. On a
                // mismatch the message names the kind and both letters, which is enough to find
                // the cell.
                EXPECT_EQ(RunPair(ops, below, top, [&](Asm& a, uint32_t t1, uint32_t t2) { a.Set(g.kind, t1, t2); }), expected)
                    << "set " << g.kind << ": " << below << " with " << top;
            }
}

// Checks comparisons whose answer depends on particular values: the epsilon, NaN and infinity,
// text order and arguments that are not numbers.
TEST_F(BytecodeTest, ComparisonRowsGiveTheirAnswers)
{
    struct Row {
        const char* name;
        std::function<void(Asm&)> body;
        const char* expected;
    };
    // Local copies that the lambdas capture by value, used to push constants that have no plain
    // literal.
    const double inf = INFINITY, nan = NAN;
    // The epsilon rows bracket its value: a difference of 0.000001 still counts as equal and
    // 0.0001 does not, so they need Math_Epsilon to be at its usual setting. 16777217 is 2^24 + 1,
    // the first whole number that single precision cannot hold, so it would round to 16777216
    // there. A NaN fails equality with itself and yet answers 1 to greater than 5.
    const Row rows[] = {
        {"within the epsilon", [](Asm& a) { a.PushD(0.1).PushD(0.2).Op(VM_OP_ADD, VM_TYPE_DOUBLE, VM_TYPE_DOUBLE).PushD(0.3).Set(VM_CMP_EQ, VM_TYPE_DOUBLE, VM_TYPE_DOUBLE); }, "bool 1"},
        {"less or equal within the epsilon", [](Asm& a) { a.PushD(1.000001).PushD(1).Set(VM_CMP_LE, VM_TYPE_DOUBLE, VM_TYPE_DOUBLE); }, "bool 1"},
        {"greater beyond it", [](Asm& a) { a.PushD(1.0001).PushD(1).Set(VM_CMP_GT, VM_TYPE_DOUBLE, VM_TYPE_DOUBLE); }, "bool 1"},
        {"greater or equal", [](Asm& a) { a.PushI32(2).PushL(3).Set(VM_CMP_GE, VM_TYPE_INT64, VM_TYPE_INT32); }, "bool 0"},
        {"not equal", [](Asm& a) { a.PushI32(2).PushL(3).Set(VM_CMP_NE, VM_TYPE_INT64, VM_TYPE_INT32); }, "bool 1"},
        // Compiled code compares a number with an int32 in single precision, where these are equal.
        {"number against int32 in double precision", [](Asm& a) { a.PushD(16777217).PushI32(16777216).Set(VM_CMP_EQ, VM_TYPE_INT32, VM_TYPE_DOUBLE); }, "bool 0"},
        {"two infinities are equal", [inf](Asm& a) { a.PushD(inf).PushD(inf).Set(VM_CMP_EQ, VM_TYPE_DOUBLE, VM_TYPE_DOUBLE); }, "bool 1"},
        {"a NaN equals nothing", [nan](Asm& a) { a.PushD(nan).PushD(nan).Set(VM_CMP_EQ, VM_TYPE_DOUBLE, VM_TYPE_DOUBLE); }, "bool 0"},
        {"a NaN is greater", [nan](Asm& a) { a.PushD(nan).PushD(5).Set(VM_CMP_GT, VM_TYPE_DOUBLE, VM_TYPE_DOUBLE); }, "bool 1"},
        {"a text that is no number is unequal, unreported", [](Asm& a) { a.PushS("10a").PushD(10).Set(VM_CMP_EQ, VM_TYPE_DOUBLE, VM_TYPE_STRING); }, "bool 0"},
        {"a numeric text equals its number", [](Asm& a) { a.PushS("10").PushI32(10).Set(VM_CMP_EQ, VM_TYPE_INT32, VM_TYPE_STRING); }, "bool 1"},
        {"strings compare by length and bytes", [](Asm& a) { a.PushS("ab").PushS("abc").Set(VM_CMP_EQ, VM_TYPE_STRING, VM_TYPE_STRING); }, "bool 0"},
        {"strings order by bytes", [](Asm& a) { a.PushS("abc").PushS("abd").Set(VM_CMP_LT, VM_TYPE_STRING, VM_TYPE_STRING); }, "bool 1"},
        {"a prefix orders first", [](Asm& a) { a.PushS("ab").PushS("abc").Set(VM_CMP_LT, VM_TYPE_STRING, VM_TYPE_STRING); }, "bool 1"},
        // Unrelated kinds are unequal without an error (compiled code reports an array in an ordering).
        {"an array against a number, ordered", [](Asm& a) { a.PushArg(0).PushD(1).Set(VM_CMP_LT, VM_TYPE_DOUBLE, VM_TYPE_VARIABLE); }, "bool 0"},
        {"an array against a number", [](Asm& a) { a.PushArg(0).PushD(1).Set(VM_CMP_NE, VM_TYPE_DOUBLE, VM_TYPE_VARIABLE); }, "bool 1"},
        {"undefined against a number", [](Asm& a) { a.PushArg(1).PushD(0).Set(VM_CMP_EQ, VM_TYPE_DOUBLE, VM_TYPE_VARIABLE); }, "bool 0"},
        {"undefined against undefined", [](Asm& a) { a.PushArg(1).PushArg(1).Set(VM_CMP_EQ); }, "bool 1"},
        {"an unset value", [](Asm& a) { a.PushArg(2).PushD(0).Set(VM_CMP_EQ, VM_TYPE_DOUBLE, VM_TYPE_VARIABLE); }, "error: DoSet :2: Malformed variable"},
    };
    // Becomes argument 2, next to the undefined value in argument 1, so that the rows can show the
    // difference: undefined compares without an error, unset is reported as malformed.
    hvl::Value unset;
    RValue_InitUnset(&unset);
    for (const Row& row : rows) {
        Asm a;
        row.body(a);
        a.Ret();
        auto unit = a.Unit(0, 3);
        // Argument 0 is a new array for each row, argument 1 is undefined and argument 2 unset.
        // The PushArg calls in the rows depend on this order.
        EXPECT_EQ(Outcome([&] { return Exec(unit.get(), {hvl::NewArray(hvl::Value(1)), hvl::Value(), unset}); }), row.expected)
            << row.name;
    }
    // The epsilon is the one math_set_epsilon sets.
    const double epsilon = Math_Epsilon;
    // With a tolerance of zero only identical doubles are equal. The setting is global, which is
    // why the old value was saved first.
    Math_Epsilon = 0;
    Asm exact;
    // The same code as the first row of the table. In binary, 0.1 + 0.2 is 0.30000000000000004, so
    // the answer turns from 1 to 0 when the tolerance is gone.
    exact.PushD(0.1).PushD(0.2).Op(VM_OP_ADD, VM_TYPE_DOUBLE, VM_TYPE_DOUBLE).PushD(0.3).Set(VM_CMP_EQ, VM_TYPE_DOUBLE, VM_TYPE_DOUBLE).Ret();
    EXPECT_EQ(Show(Exec(exact.Unit().get())), "bool 0");
    // Puts the tolerance back for the tests that run later in the same process. EXPECT_EQ does not
    // leave the function on a mismatch, so a wrong answer above still reaches this line.
    Math_Epsilon = epsilon;
}

} // namespace

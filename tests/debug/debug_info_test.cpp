// Debug information: source lines of debug entries with and without "#line"
// directives, the text of a line for error reports, and the byte-code listing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/builtin.h"
#include "core/bytecode.h"
#include "core/variable.h"
#include "debug/code_listing.h"
#include "debug/source_lines.h"
#include "support/bytecode_asm.h"

namespace {

// Checks how a code offset becomes a source line and how byte code becomes readable text. A debug
// entry pairs a code offset with a character offset, and the source tests feed such entries to the
// line and text lookups. LineOf builds a throwaway entry, so its code offset of 0 plays no part in
// the result. Line tables are cached across calls, so a test that counts them must clear them
// first. The listing tests assemble small units and walk them by the offset VM_ListInstruction
// returns.
int32_t LineOf(const char* text, uint32_t charOffset, std::string* file = nullptr)
{
    const DebugEntry entry{0, charOffset};
    // The line is -1 when the character offset lies past the text.
    return DebugInfo_GetSourceLine(&entry, text, file);
}

TEST(SourceLines, LinesOfCharacterOffsets)
{
    // " #line b.txt 40" begins at its line's second character: a directive.
    static const char kDirective[] = "a\n #line b.txt 40\nc\nd";
    // In the first column it is ordinary text.
    static const char kFirstColumn[] = "a\n#line b.txt 40\nc";
    // Multi-byte characters count once each: "é" and "€" are one position.
    static const char kUtf8[] = "\xC3\xA9\xE2\x82\xAC\nx";
    struct Row {
        const char* text;
        uint32_t offset;
        int32_t line;
        const char* file;
    };
    const Row rows[] = {
        {"a\nb\nc", 0, 1, ""},
        {"a\nb\nc", 1, 2, ""}, // a newline belongs to the line it starts
        {"a\nb\nc", 2, 2, ""},
        {"a\nb\nc", 3, 3, ""},
        {"a\nb\nc", 4, 3, ""},
        {"a\nb\nc", 5, -1, ""}, // past the text
        {kDirective, 0, 1, ""},
        {kDirective, 2, 40, "b.txt"},
        {kDirective, 18, 41, "b.txt"},
        {kDirective, 20, 42, "b.txt"},
        {kFirstColumn, 2, 2, ""},
        {kFirstColumn, 17, 3, ""},
        {kUtf8, 1, 1, ""},
        {kUtf8, 2, 2, ""},
        {kUtf8, 3, 2, ""},
        {kUtf8, 4, -1, ""},
    };
    for (const Row& row : rows) {
        // The preset shows that the lookup writes the name even when no directive applies: it must
        // come back empty, not "unset".
        std::string file = "unset";
        EXPECT_EQ(LineOf(row.text, row.offset, &file), row.line) << row.text << " @" << row.offset;
        if (row.line >= 0) {
            EXPECT_EQ(file, row.file) << row.text << " @" << row.offset;
        }
    }
}

TEST(SourceLines, EntriesBelowTheFirstAndTablesKeptInTheCache)
{
    // An entry covers code from its own offset up to the next entry's, and the last has no upper
    // bound: 39 still falls to the entry at 16, while 4 lies below the first.
    const DebugEntry entries[] = {{8, 0}, {16, 2}, {40, 4}};
    const DebugEntries e{entries, 3};
    EXPECT_EQ(DebugInfo_FindEntry(e, 4), nullptr);
    EXPECT_EQ(DebugInfo_GetSourceLine(nullptr, "a"), -1);
    EXPECT_EQ(DebugInfo_GetSourceText(nullptr, "a"), "<unknown source line>");
    EXPECT_EQ(DebugInfo_FindEntry(e, 8), &entries[0]);
    EXPECT_EQ(DebugInfo_FindEntry(e, 39), &entries[1]);
    EXPECT_EQ(DebugInfo_FindEntry(e, 1000), &entries[2]);
    EXPECT_EQ(DebugInfo_FindEntry(DebugEntries{}, 0), nullptr);

    static const char kText[] = "a\nb\nc";
    // Lookups in earlier tests may have left tables behind, which would spoil the count. Three
    // lookups in one text then share a single table.
    DebugInfo_ClearLineTables();
    for (const DebugEntry& entry : entries) DebugInfo_GetSourceLine(&entry, kText);
    EXPECT_EQ(DebugInfo_LineTableCount(), 1);
    DebugInfo_ClearLineTables();
}

TEST(SourceLines, TheTextOfALineIsCutAt255Bytes)
{
    const std::string longLine(300, 'x');
    const std::string text = "first\n" + longLine + "\nlast";
    // 254 bytes, then a two-byte character: the character is kept whole.
    const std::string multi = std::string(254, 'y') + "\xC3\xA9" + "zz";
    struct Row {
        std::string text;
        uint32_t offset;
        std::string expected;
    };
    // Two rules differ from the line lookup: the newline at offset 5 yields the line it ends, and
    // an offset past the end yields the last line instead of failing. The cut may run over the
    // limit to finish a character: 254 + 2 gives 256 bytes, and "zz" is dropped.
    const Row rows[] = {
        {text, 0, "first"},
        {text, 5, "first"},
        {text, 10, longLine.substr(0, 255)},
        {text, 100000, "last"}, // past the end: the last character's line
        {multi, 0, std::string(254, 'y') + "\xC3\xA9"},
        {"", 0, ""},
    };
    for (const Row& row : rows) {
        const DebugEntry entry{0, row.offset};
        EXPECT_EQ(DebugInfo_GetSourceText(&entry, row.text.c_str()), row.expected) << row.offset;
    }
}

void F_ListFn(RValue&, CInstance*, CInstance*, int, RValue*) {}

// Lowest byte first, as the listing prints words: 0x84020007 becomes "07000284". The buffer holds
// eight digits and the closing zero.
std::string Hex(uint32_t v)
{
    char s[9];
    std::snprintf(s, sizeof s, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
    return s;
}

TEST(CodeListing, OneLinePerInstructionOfEveryOperandType)
{
    const int32_t var = Code_Variable_FindAlloc("listing_v");
    int fn = -1;
    // The function table outlives a test, so the name is added only if absent, and the id is
    // looked up again after adding.
    if (!Code_FunctionIdByName("listing_fn", &fn)) {
        Code_Function_Add("listing_fn", F_ListFn, 2);
        Code_FunctionIdByName("listing_fn", &fn);
    }
    bcasm::Asm a;
    a.PushD(1.5).Raw(0xC0010000).Raw(0x40200000).PushImm(7).Op(VM_OP_ADD);
    // The distance counts 4-byte words from the branch itself, in the low 23 bits: at offset 0x1c,
    // -7 words is -28 bytes, which lands on 0.
    a.Raw(0xB6000000 | (static_cast<uint32_t>(-7) & 0x7FFFFF)); // back to 0
    a.Break(-1).PushL(5).PushB(true).PushS("hi").PushVar(-1, var).Call(fn, 2);
    std::unique_ptr<CCode> unit = a.Unit();
    // The variable's id depends on what was named before, so the expected operand is built from it
    // rather than written out.
    const uint32_t ref = (static_cast<uint32_t>(var) & VM_REF_ID_MASK) | VM_REF_INSTANCE_GIVEN | VM_REF_NO_INDEX;
    const std::vector<std::string> expected = {
        "[00000000] 00000000 : 000000c0000000000000f83f push.d    1.500000\n",
        "[0000000c] 0000000c : 000001c000002040         push.f    2.500000\n",
        "[00000014] 00000014 : 07000284                 push.i.i  7\n",
        "[00000018] 00000018 : 0000550c                 add.v.v   \n",
        "[0000001c] 0000001c : f9ff7fb6                 b         0x00000000\n",
        "[00000020] 00000020 : ffff0fff                 chkindex  -1\n",
        "[00000024] 00000024 : 000003c00500000000000000 push.l    5\n",
        "[00000030] 00000030 : 000004c001000000         push.b    true\n",
        "[00000038] 00000038 : 000006c000000000         push.s    \"hi\"\n",
        "[00000040] 00000040 : ffff55c0" + Hex(ref) + "         push.v    $listing_v$\n",
        "[00000048] 00000048 : 020002d9" + Hex(static_cast<uint32_t>(fn)) + "         call.i    listing_fn\n",
    };
    std::vector<std::string> lines;
    // The walk ends only because the returned offset moves forward with each instruction.
    for (int32_t offset = 0; offset < unit->code->Size();) {
        std::string line;
        offset = VM_ListInstruction(*unit->code, offset, 0, line);
        lines.push_back(line);
    }
    EXPECT_EQ(lines, expected);
}

TEST(CodeListing, AnOperandPastTheEndListsTheBytesThereAndEndsTheListing)
{
    bcasm::Asm a;
    a.Raw(0xC0000000); // a double push without its 8 bytes
    std::unique_ptr<CCode> unit = a.Unit();
    std::string line;
    // The base of 0x100 shifts only the bracketed address; the second column stays the offset in
    // the unit.
    EXPECT_EQ(VM_ListInstruction(*unit->code, 0, 0x100, line), 4);
    EXPECT_EQ(line, "[00000100] 00000000 : 000000c0                 push.d    \n");
    // At the end of the code the offset comes back unchanged, so a caller must compare it with the
    // size to stop.
    EXPECT_EQ(VM_ListInstruction(*unit->code, 4, 0, line), 4);
}

// A type-7 operand (watch code only) counts no bytes in the listing, though
// the interpreter runs it with 4: the listing goes on at the word after.
TEST(CodeListing, ATypeSevenOperandIsNotSkipped)
{
    EXPECT_EQ(VM_OperandSize(7), 0u);
    EXPECT_EQ(VM_InstructionLength(0x40070000u), 8);
    bcasm::Asm a;
    a.Raw(0xC0070000).Raw(0x12345678);
    std::unique_ptr<CCode> unit = a.Unit();
    std::string line;
    EXPECT_EQ(VM_ListInstruction(*unit->code, 0, 0, line), 4);
}

} // namespace

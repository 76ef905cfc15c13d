// GEN8 in its versions, FEAT, STRG-backed code chunks (CODE, FUNC, VARI), SCPT,
// GLOB and HVEN.
#include <gtest/gtest.h>

#include "datafile/code.h"
#include "datafile/header.h"
#include "datafile/writer.h"
#include "datafile/file_view.h"

using namespace DataFile;

// Builds small data files in memory and reads the finished bytes back to check where the fields
// land. Descriptors go in through Add calls on a Writer, Build turns the Writer into an Image, and
// a FileView finds a chunk by its tag and reads words relative to its body. Labels returned by the
// Add calls are resolved through the Image after Build, which ties the writer's own addresses to
// the bytes. Where a layout depends on the version, AddGen8 comes first, because it sets the
// version that the later Add calls follow.
TEST(DataFileGen8, FieldsAtTheirOffsetsInEachVersion) {
    struct Row {
        uint8_t v;
        uint32_t roomOrder;
        bool window, display, flags, speed;
    };
    // The room order comes after the optional fields, so its offset grows as versions add them: 44
    // bytes at version 7, 100 once the window fields are there, 128 from version 14 on. The four
    // flags tell which of the checks below apply to a row.
    const Row rows[] = {
        {7, 44, false, false, false, false},  {8, 100, true, false, false, false},
        {9, 100, true, false, false, false},  {10, 104, true, true, false, false},
        {11, 112, true, true, false, false},  {12, 120, true, true, true, false},
        {13, 124, true, true, true, false},   {14, 128, true, true, true, true},
        {17, 128, true, true, true, true},
    };
    for (const Row& r : rows) {
        // Cast to int because a uint8_t would be printed as a character in the failure trace.
        SCOPED_TRACE(int(r.v));
        Writer w;
        Gen8Desc d;
        d.debug = 1;
        d.version = r.v;
        d.overlayName = "ov";
        d.configName = "cfg";
        d.lastInstanceId = 100123;
        d.lastTileId = 10000456;
        d.gameId = 0xC0FFEE;
        d.projectName = "proj";
        d.windowWidth = 1280;
        d.windowHeight = 720;
        d.infoFlags = 0x2031;
        d.displayName = "Shown";
        // One bit is set in the upper half and one in the lower, so a write or read cut to 32 bits
        // would fail the check at offset 112.
        d.optionFlags = 0x0200000000000004ull;
        d.roomOrder = {3, 1, 2};
        d.gameSpeed = 30.0f;
        Gen8Labels labels = AddGen8(w, d);
        EXPECT_EQ(w.Version(), r.v);
        Image img = w.Build();
        FileView f{img.bytes};
        const uint32_t b = f.Body("GEN8");
        EXPECT_EQ(img.AddressOf(labels.body), b);

        EXPECT_EQ(img.bytes[b], 1);
        EXPECT_EQ(img.bytes[b + 1], r.v);
        // Bytes 0 and 1 are also read as one little-endian word: for version 14 with debug set
        // that is 0x0E01, and the shift leaves 14.
        EXPECT_EQ(f.U16(b) >> 8, r.v); // the version word's high byte
        EXPECT_EQ(f.TextRef(b + 4), "ov");
        EXPECT_EQ(f.TextRef(b + 8), "cfg");
        EXPECT_EQ(f.U32(b + 12), 100123u);
        EXPECT_EQ(f.U32(b + 16), 10000456u);
        EXPECT_EQ(f.U32(b + 20), 0xC0FFEEu);
        EXPECT_EQ(f.TextRef(b + 40), "proj");
        EXPECT_EQ(Gen8_RoomOrderOffset(r.v), r.roomOrder);
        // The offset is checked from two sides, the helper function and the label, before the
        // bytes there are read: a count of 3, then the room indices 3, 1, 2 in the order given,
        // not sorted.
        EXPECT_EQ(img.AddressOf(labels.roomOrder), b + r.roomOrder);
        EXPECT_EQ(f.U32(b + r.roomOrder), 3u);
        EXPECT_EQ(f.I32(b + r.roomOrder + 4), 3);
        EXPECT_EQ(f.I32(b + r.roomOrder + 12), 2);
        if (r.window) {
            EXPECT_EQ(f.U32(b + 60), 1280u);
            EXPECT_EQ(f.U32(b + 64), 720u);
            EXPECT_EQ(f.U32(b + 68), 0x2031u);
        }
        if (r.display) {
            EXPECT_EQ(f.TextRef(b + 100), "Shown");
        }
        if (r.flags) {
            EXPECT_EQ(f.U64(b + 112), 0x0200000000000004ull);
        }
        // The count and three room indices take 4 + 3 * 4 = 16 bytes.
        uint32_t end = b + r.roomOrder + 16;
        if (r.speed) {
            // The game speed does not follow the room order directly: 40 bytes lie between them,
            // so with its own 4 bytes the tail is 44 long.
            EXPECT_EQ(img.AddressOf(labels.gameSpeed), end + 40);
            EXPECT_EQ(f.F32(end + 40), 30.0f);
            end += 44;
        } else {
            // A version without the field still returns the label, but one that points nowhere;
            // callers have to test Valid() before resolving it.
            EXPECT_FALSE(labels.gameSpeed.Valid());
        }
        // Nothing after the last field but padding.
        EXPECT_EQ(f.U32(b - 4), (end - b + 7) / 8 * 8);
    }
}

TEST(DataFileGen8, OtherTagsAndFeatures) {
    Writer w;
    // Another tag renames the chunk but keeps the field offsets, so the project name is still
    // looked up at 40. A missing name is written as a zero reference, which differs from a
    // reference to an empty text.
    AddGen8(w, {.tag = "GENL", .projectName = std::nullopt});
    AddFeat(w, {"left", "right"});
    Image img = w.Build();
    FileView f{img.bytes};
    EXPECT_EQ(f.U32(f.Body("GENL") + 40), 0u);
    uint32_t feat = f.Body("FEAT");
    EXPECT_EQ(f.U32(feat), 2u);
    EXPECT_EQ(f.TextRef(feat + 4), "left");
    EXPECT_EQ(f.TextRef(feat + 8), "right");
}

// Code entries with FUNC and VARI occurrence chains, in both layouts.
TEST(DataFileCode, EntriesAndOccurrenceChains) {
    // 14 and 15 are the two sides of the layout change, so the same descriptors must come out in
    // both forms.
    for (uint8_t v : {uint8_t(14), uint8_t(15)}) {
        SCOPED_TRACE(int(v));
        const bool newForm = v >= 15;
        Writer w;
        AddGen8(w, {.version = v});
        // Word(entry, index) on the returned labels names a single instruction word. AddFunc and
        // AddVari need those labels to link their occurrences, so the code has to be added before
        // them.
        CodeLabels code = AddCode(w, {
            {.name = "gml_a", .words = {0x11000000, 0xAAAAAAAA, 0x22000000, 0xFFFFFFFF, 0x12345678},
             .locals = 2, .arguments = 0x2003},
            {.name = "gml_b", .words = {0x33000000, 0xF8000001}},
        });
        AddFunc(w, {{.name = "fn_x", .occurrences = {code.Word(0, 1), code.Word(1, 0), code.Word(0, 3)}},
                    {.name = "fn_none"}});
        AddVari(w, {{.name = "var_y", .scopeKind = -1, .id = -6, .occurrences = {code.Word(1, 1), code.Word(0, 4)}}},
                {.globals = 1, .instances = 0, .maxLocals = 4});
        Image img = w.Build();
        FileView f{img.bytes};

        const uint32_t c = f.Body("CODE");
        ASSERT_EQ(f.U32(c), 2u);
        const uint32_t e0 = f.U32(c + 4), e1 = f.U32(c + 8);
        EXPECT_EQ(e0, img.AddressOf(code.entries[0]));
        EXPECT_EQ(f.TextRef(e0), "gml_a");
        // Lengths are in bytes, not words: five words make 20 and two make 8.
        EXPECT_EQ(f.U32(e0 + 4), 20u);
        EXPECT_EQ(f.TextRef(e1), "gml_b");
        EXPECT_EQ(f.U32(e1 + 4), 8u);
        uint32_t i0, i1;
        // The newer entry keeps its instructions elsewhere and reaches them by an offset counted
        // from the offset field itself, at entry + 12. In the older one they follow the name and
        // length directly, at entry + 8.
        if (newForm) {
            EXPECT_EQ(f.U16(e0 + 8), 2u);
            EXPECT_EQ(f.U16(e0 + 10), 0x2003u);
            EXPECT_EQ(f.U32(e0 + 16), 0u);
            i0 = e0 + 12 + f.U32(e0 + 12);
            i1 = e1 + 12 + f.U32(e1 + 12);
        } else {
            i0 = e0 + 8;
            i1 = e1 + 8;
        }
        EXPECT_EQ(i0, img.AddressOf(code.instructions[0]));
        EXPECT_EQ(i1, img.AddressOf(code.instructions[1]));
        EXPECT_EQ(f.U32(i0), 0x11000000u);
        // Words that are not listed as occurrences keep their value; the word between two linked
        // ones is a good witness.
        EXPECT_EQ(f.U32(i0 + 8), 0x22000000u);

        // FUNC: the chain visits the three words in order; the words hold distances.
        uint32_t fn = f.Body("FUNC");
        if (newForm) {
            EXPECT_EQ(f.U32(fn), 2u);
            fn += 4;
        } else {
            EXPECT_EQ(f.U32(f.Body("FUNC") - 4), 24u); // entries fill the body exactly
        }
        EXPECT_EQ(f.TextRef(fn), "fn_x");
        EXPECT_EQ(f.U32(fn + 4), 3u);
        // The order is the one given to AddFunc, not that of the addresses: the chain goes from
        // gml_a to gml_b and back.
        const uint32_t words[] = {i0 + 4, i1, i0 + 12};
        uint32_t occ = f.U32(fn + 8);
        for (int k = 0; k < 3; ++k) {
            // The older form stores the address 4 bytes before the linked word, the newer one the
            // word itself. Distances are the same either way, since both ends shift by 4.
            uint32_t word = newForm ? occ : occ + 4;
            EXPECT_EQ(word, words[k]) << k;
            // The step back from gml_b to gml_a is a negative distance; unsigned addition wraps
            // around and still lands on the right address.
            occ += f.U32(word);
        }
        EXPECT_EQ(f.U32(i0 + 12), 0u); // the last link
        EXPECT_EQ(f.TextRef(fn + 12), "fn_none");
        EXPECT_EQ(f.U32(fn + 16), 0u);
        EXPECT_EQ(f.U32(fn + 20), 0u);

        // VARI: the link sits in the low bits under the kept top bits.
        uint32_t va = f.Body("VARI");
        // The newer chunk opens with three counts and gives an entry a scope kind and an id
        // between name and occurrences. The older one has neither, so va is moved to the
        // occurrence count in both branches and the checks after it are shared.
        if (newForm) {
            EXPECT_EQ(f.U32(va), 1u);
            EXPECT_EQ(f.U32(va + 4), 0u);
            EXPECT_EQ(f.U32(va + 8), 4u);
            va += 12;
            EXPECT_EQ(f.TextRef(va), "var_y");
            EXPECT_EQ(f.I32(va + 4), -1);
            EXPECT_EQ(f.I32(va + 8), -6);
            va += 12;
        } else {
            EXPECT_EQ(f.TextRef(va), "var_y");
            va += 4;
        }
        EXPECT_EQ(f.U32(va), 2u);
        const uint32_t first = f.U32(va + 4);
        // Unlike FUNC, the stored address is 4 before the linked word in both forms.
        EXPECT_EQ(first + 4, i1 + 4);
        const int bits = newForm ? 28 : 29;
        const uint32_t link = f.U32(first + 4);
        EXPECT_EQ(link >> bits, 0xF8000001u >> bits); // kept
        // The distance shares its word with the kept top bits, 4 of them in the newer form and 3
        // in the older. Shifting left drops them, and the signed shift right brings back the sign,
        // needed here because the next occurrence lies earlier, in gml_a.
        int32_t distance = static_cast<int32_t>(link << (32 - bits)) >> (32 - bits); // sign-extended
        EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(first) + distance) + 4, i0 + 16);
        EXPECT_LT(distance, 0);
        const uint32_t last = f.U32(i0 + 16);
        EXPECT_EQ(last >> bits, 0x12345678u >> bits);
        // The end of the chain is zero in the low bits alone: 0x12345678 ends as 0x10000000 with
        // 28 link bits.
        EXPECT_EQ(last << (32 - bits), 0u); // no further link
    }
}

TEST(DataFileCode, ChildEntriesShareTheParentsInstructions) {
    Writer w;
    AddGen8(w, {.version = 15});
    CodeLabels code = AddCode(w, {{.name = "parent", .words = {1, 2, 3}},
                                  {.name = "child", .parent = 0, .start = 8}});
    Image img = w.Build();
    FileView f{img.bytes};
    const uint32_t e0 = img.AddressOf(code.entries[0]), e1 = img.AddressOf(code.entries[1]);
    EXPECT_EQ(f.U32(e1 + 16), 8u);
    // The child reports the parent's full 3 * 4 = 12 bytes, not what remains after its start at 8.
    EXPECT_EQ(f.U32(e1 + 4), 12u);
    // The stored offsets differ, as they count from different entries, but they must meet at one
    // address.
    EXPECT_EQ(e1 + 12 + f.U32(e1 + 12), e0 + 12 + f.U32(e0 + 12));
    // The list's sole entry has index 0 and so names itself as its parent.
    EXPECT_THROW(AddCode(w, {{.parent = 0}}), std::invalid_argument);
}

TEST(DataFileCode, ScriptsAndCodeLists) {
    Writer w;
    ScptLabels s = AddScpt(w, {ScriptDesc{.name = "hvl_Script_go", .codeIndex = 7}, std::nullopt,
                               ScriptDesc{.name = "ctor", .codeIndex = 2, .constructor = true}});
    AddGlob(w, {4, 0});
    AddHven(w, {});
    Image img = w.Build();
    FileView f{img.bytes};

    const uint32_t sc = f.Body("SCPT");
    EXPECT_EQ(f.U32(sc), 3u);
    // An empty slot keeps its place in the pointer list as a zero, so later scripts keep their
    // index.
    EXPECT_EQ(f.U32(sc + 8), 0u);
    EXPECT_FALSE(s.records[1].Valid());
    const uint32_t r0 = f.U32(sc + 4), r2 = f.U32(sc + 12);
    EXPECT_EQ(f.TextRef(r0), "hvl_Script_go");
    EXPECT_EQ(f.U32(r0 + 4), 7u);
    EXPECT_EQ(f.TextRef(r2), "ctor");
    // The top bit marks a constructor and the rest is the code index: 0x80000000 | 2.
    EXPECT_EQ(f.U32(r2 + 4), 0x80000002u);

    const uint32_t g = f.Body("GLOB");
    EXPECT_EQ(f.U32(g), 2u);
    EXPECT_EQ(f.I32(g + 4), 4);
    EXPECT_EQ(f.I32(g + 8), 0);
    EXPECT_EQ(f.U32(f.Body("HVEN")), 0u);
}

TEST(DataFileCode, AWholeCompiledTableBecomesScriptsAndGlobalUnits) {
    static const char* const names[] = {"hvl_GlobalScript_a", "hvl_Object_o_Step_0", "hvl_Script_Vec", "hvl_Script_go"};
    Writer w;
    // The first callback names a code index, the second tells whether it is a constructor. Names
    // sort the table: the global script goes to GLOB, the two scripts to SCPT, and the object
    // event to neither.
    AddCompiledCode(w, 4, [](int32_t i) { return names[i]; }, [](int32_t i) { return i == 2; });
    Image img = w.Build();
    FileView f{img.bytes};
    const uint32_t sc = f.Body("SCPT");
    ASSERT_EQ(f.U32(sc), 2u);
    const uint32_t r0 = f.U32(sc + 4), r1 = f.U32(sc + 8);
    EXPECT_EQ(f.TextRef(r0), "hvl_Script_Vec");
    EXPECT_EQ(f.U32(r0 + 4), 0x80000002u); // a constructor at code index 2
    EXPECT_EQ(f.TextRef(r1), "hvl_Script_go");
    // Records are packed but keep their place in the code table: the second script still carries
    // code index 3.
    EXPECT_EQ(f.U32(r1 + 4), 3u);
    const uint32_t g = f.Body("GLOB");
    EXPECT_EQ(f.U32(g), 1u);
    EXPECT_EQ(f.I32(g + 4), 0);
}

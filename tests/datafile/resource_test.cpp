// TPAG, TXTR, OBJT, OPTN, "options.ini" and the debug-information file.
#include <gtest/gtest.h>

#include "datafile/code.h"
#include "datafile/debug_info.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/options.h"
#include "datafile/texture.h"
#include "datafile/writer.h"
#include "datafile/file_view.h"

using namespace DataFile;

// Writes texture, object, option and debug-information chunks and checks the raw bytes against the
// offsets a reader would use. Most chunks open with a count and a list of file addresses, so the
// checks go from the body to a pointer, from there to a record, and on to nested lists or texts. A
// FileView does the reading, while labels from the Add calls are resolved in the built Image and
// compared with the pointers found. Absent records and data appear as zero addresses and, where
// labels are checked, as invalid ones.
TEST(DataFileTexture, PageEntriesAndTextureRecords) {
    Writer w;
    TpagLabels tpag = AddTpag(w, {{.x = 1, .y = 2, .width = 3, .height = 4, .xOffset = 5, .yOffset = 6,
                                   .cropWidth = 7, .cropHeight = 8, .frameWidth = 9, .frameHeight = 10, .texture = 1},
                                  {.x = -1, .texture = 0}});
    const std::vector<uint8_t> blob = {'q', 'o', 'i', 'f', 1, 2, 3};
    TxtrLabels txtr = AddTxtr(w, {{.flags = 1, .mips = 2, .width = 64, .height = 32, .fileNumber = 5, .blob = blob},
                                  {.blobSize = 99, .width = 256, .height = 128}});
    Image img = w.Build();
    FileView f{img.bytes};

    const uint32_t tp = f.Body("TPAG");
    ASSERT_EQ(f.U32(tp), 2u);
    const uint32_t e0 = f.U32(tp + 4), e1 = f.U32(tp + 8);
    EXPECT_EQ(e0, img.AddressOf(tpag.entries[0]));
    EXPECT_EQ(e0 % 4, 0u);
    // An entry is eleven 16-bit fields, 22 bytes, so the second one is aligned to 4 only if the
    // writer pads after the first.
    EXPECT_EQ(e1 % 4, 0u);
    // The fields hold 1 to 10 in order and then the texture index 1, so two swapped fields would
    // show up at their position.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(f.I16(e0 + 2 * i), i == 10 ? 1 : i + 1) << i;
    EXPECT_EQ(f.I16(e1), -1);
    EXPECT_EQ(f.I16(e1 + 20), 0);

    const uint32_t tx = f.Body("TXTR");
    ASSERT_EQ(f.U32(tx), 2u);
    const uint32_t r0 = f.U32(tx + 4), r1 = f.U32(tx + 8);
    // The third word is the blob's size, 7, taken from the data since the descriptor does not
    // state it.
    const uint32_t expect0[] = {1, 2, 7, 64, 32, 5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f.U32(r0 + 4 * i), expect0[i]) << i;
    const uint32_t at = f.U32(r0 + 24);
    EXPECT_EQ(at, img.AddressOf(txtr.blobs[0]));
    // The blob needs 8-byte alignment, and its address counts from the start of the file, so it
    // can index the image bytes directly.
    EXPECT_EQ(at % 8, 0u);
    EXPECT_TRUE(std::equal(blob.begin(), blob.end(), img.bytes.begin() + at));
    // A texture whose pixels are kept elsewhere states its blob size itself; the size is written
    // although the address stays zero.
    EXPECT_EQ(f.U32(r1 + 8), 99u);
    EXPECT_EQ(f.U32(r1 + 12), 256u);
    EXPECT_EQ(f.U32(r1 + 24), 0u); // no blob in the file
    EXPECT_FALSE(txtr.blobs[1].Valid());
}

TEST(DataFileObjects, RecordPhysicsAndEventsByVersion) {
    struct Row {
        uint8_t v;
        uint32_t events; // offset of the event lists in the record
    };
    // The event lists follow whatever the version puts before them. Version 5 has the name and
    // eight words, 36 bytes. Version 6 adds physics up to 72 and version 9 up to 84, each followed
    // by two points of 8 bytes, giving 88 and 100.
    for (Row r : {Row{5, 36}, Row{6, 72 + 16}, Row{9, 84 + 16}}) {
        SCOPED_TRACE(int(r.v));
        Writer w;
        AddGen8(w, {.version = r.v});
        ObjectDesc o;
        o.name = "oPlayer";
        o.sprite = 4;
        o.solid = true;
        o.managed = true;
        o.depth = -10;
        o.persistent = true;
        o.parent = 0;
        o.mask = 2;
        o.physics.enabled = 1;
        o.physics.shape = 2;
        o.physics.density = 0.75f;
        o.physics.group = 3;
        o.physics.friction = 0.5f;
        o.physics.kinematic = 1;
        o.physics.points = {{1.5f, 2.5f}, {3.0f, 4.0f}};
        // The two events of type 3 are deliberately not adjacent: the writer has to gather them by
        // type. A code index of -1 and a missing action are different cases, told apart at the end
        // of the loop.
        o.events = {{.type = 3, .subtype = 0, .codeIndex = 12},
                    {.type = 0, .subtype = 0, .codeIndex = -1},
                    {.type = 3, .subtype = 2, .codeIndex = 13},
                    {.type = 7, .subtype = 10, .hasAction = false}};
        // The second slot is empty, so the object under test has index 2 and its parent index 0
        // still means oParent.
        ObjtLabels labels = AddObjt(w, {ObjectDesc{.name = "oParent"}, std::nullopt, o});
        Image img = w.Build();
        FileView f{img.bytes};

        const uint32_t b = f.Body("OBJT");
        ASSERT_EQ(f.U32(b), 3u);
        EXPECT_EQ(f.U32(b + 8), 0u);
        EXPECT_FALSE(labels.records[1].Valid());
        EXPECT_EQ(f.TextRef(f.U32(b + 4)), "oParent");
        const uint32_t rec = f.U32(b + 12);
        EXPECT_EQ(rec, img.AddressOf(labels.records[2]));
        // Sprite, depth, parent and mask are 4, -10, 0 and 2; the other four words are flags. The
        // test sets three of them, so one is 1 by default.
        const int32_t head[] = {4, 1, 1, 1, -10, 1, 0, 2};
        EXPECT_EQ(f.TextRef(rec), "oPlayer");
        for (int i = 0; i < 8; ++i) EXPECT_EQ(f.I32(rec + 4 + 4 * i), head[i]) << i;
        if (r.v >= 6) {
            EXPECT_EQ(f.I32(rec + 36), 1);
            EXPECT_EQ(f.I32(rec + 44), 2);
            EXPECT_EQ(f.F32(rec + 48), 0.75f);
            EXPECT_EQ(f.I32(rec + 56), 3);
            EXPECT_EQ(f.U32(rec + 68), 2u);
            // Three more physics words come in between from version 9 on, which moves the points
            // from 72 to 84. The point count stays at 68.
            const uint32_t points = r.v >= 9 ? 84 : 72;
            if (r.v >= 9) {
                EXPECT_EQ(f.F32(rec + 72), 0.5f);
                EXPECT_EQ(f.I32(rec + 76), 1);
                EXPECT_EQ(f.I32(rec + 80), 1);
            }
            EXPECT_EQ(f.F32(rec + points), 1.5f);
            // Points are stored as x, y pairs, so 12 bytes in is the y of the second point.
            EXPECT_EQ(f.F32(rec + points + 12), 4.0f);
        }

        const uint32_t ev = rec + r.events;
        // There is one list per event type up to a fixed number, even for types the object does
        // not use.
        ASSERT_EQ(f.U32(ev), 15u);
        // The type is the index into the pointer list behind the count, so a list is found without
        // a search.
        auto list = [&](uint32_t type) { return f.U32(ev + 4 + 4 * type); };
        // An unused type still has a list, with a count of zero, so a reader can follow the
        // pointer without testing it.
        EXPECT_EQ(f.U32(list(1)), 0u);
        ASSERT_EQ(f.U32(list(3)), 2u);
        const int32_t subtypes[] = {0, 2}, codes[] = {12, 13};
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t event = f.U32(list(3) + 4 + 4 * k);
            EXPECT_EQ(f.I32(event), subtypes[k]);
            // Three steps lead to the code: the list gives the event, the word at 8 in the event
            // gives the action, and the action holds the code index at 32.
            EXPECT_EQ(f.I32(f.U32(event + 8) + 32), codes[k]); // the ninth word of the action
        }
        const uint32_t step = f.U32(list(0) + 4);
        EXPECT_EQ(f.I32(f.U32(step + 8) + 32), -1);
        const uint32_t noAction = f.U32(list(7) + 4);
        EXPECT_EQ(f.I32(noAction), 10);
        // Without an action the event is still listed with its subtype, but its action address is
        // zero.
        EXPECT_EQ(f.U32(noAction + 8), 0u);
    }
}

TEST(DataFileObjects, EventTypesBeyondTheDefaultCount) {
    Writer w;
    AddObjt(w, {ObjectDesc{.events = {{.type = 20, .subtype = 1, .codeIndex = 0}}}});
    Image img = w.Build();
    FileView f{img.bytes};
    const uint32_t rec = f.U32(f.Body("OBJT") + 4);
    const uint32_t lists = rec + 84; // version 17 without physics points
    // The number of lists grows to the highest type plus one, here 20 + 1, when that exceeds the
    // usual 15.
    ASSERT_EQ(f.U32(lists), 21u);
    EXPECT_EQ(f.U32(f.U32(lists + 4 + 4 * 20)), 1u);
    EXPECT_EQ(f.U32(rec), 0u); // an object without a name
}

TEST(DataFileOptions, OptnFieldsAndConstants) {
    Writer w;
    // Bit 33 lies above the low 32 bits, so it is lost if the flags are handled as a 32-bit value.
    OptnLabels labels = AddOptn(w, {.flags = (1ull << 33) | 1, .windowColour = 0x123456,
                                    .constants = {{"@@SleepMargin", "3"}, {"@@DrawColour", "0xFF0000"}}});
    AddOptn(w, {.version = 1}); // a second, unread format
    Image img = w.Build();
    FileView f{img.bytes};
    const uint32_t b = f.Body("OPTN");
    // A negative first word comes before the format number, which is at 4.
    EXPECT_LT(f.I32(b), 0);
    EXPECT_EQ(f.I32(b + 4), 2);
    EXPECT_EQ(f.U64(b + 8), (1ull << 33) | 1);
    EXPECT_EQ(f.U32(b + 20), 0x123456u);
    // Constants follow their count as pairs of references, name then value, 8 bytes a pair. The
    // second pair is therefore at 64 + 8 = 72, and values stay texts even when they look like
    // numbers.
    EXPECT_EQ(f.U32(b + 60), 2u);
    EXPECT_EQ(f.TextRef(b + 64), "@@SleepMargin");
    EXPECT_EQ(f.TextRef(b + 68), "3");
    EXPECT_EQ(f.TextRef(b + 72), "@@DrawColour");
    EXPECT_EQ(f.TextRef(b + 76), "0xFF0000");
    EXPECT_EQ(img.AddressOf(labels.constants[1]), b + 72);
    // Body finds the first chunk with a tag, so the second OPTN is picked by its position in the
    // file. No GEN8 was added, which makes it index 1.
    EXPECT_EQ(f.I32(FileView{img.bytes}.Walk()[1].body + 4), 1);

    Writer d;
    AddOptn(d);
    Image def = d.Build();
    EXPECT_EQ(FileView{def.bytes}.U64(FileView{def.bytes}.Body("OPTN") + 8), kOptnDefaultFlags);
}

TEST(DataFileOptions, IniText) {
    // Sections and keys keep the order given, lines end in CR LF, and a section without keys still
    // gets its heading.
    EXPECT_EQ(OptionsIni_Text({{"Windows", {{"SleepMargin", "-5"}, {"VertexBufferMethod", "3"}}},
                               {"DEFAULT", {{"OrientPortrait", "true"}}},
                               {"Empty", {}}}),
              "[Windows]\r\nSleepMargin=-5\r\nVertexBufferMethod=3\r\n"
              "[DEFAULT]\r\nOrientPortrait=true\r\n[Empty]\r\n");
    EXPECT_EQ(OptionsIni_Text({}), "");
}

TEST(DataFileDebugInfo, ChunksWithTheirOwnTexts) {
    // Inline placement writes texts into the chunks that use them, so there is no STRG chunk and
    // the file can be read on its own.
    Writer w(TextPlacement::Inline);
    // The first list maps a code index to a record index, the second holds the records. Index 5
    // lies beyond the two records and is still accepted.
    DbgiLabels dbgi = AddDbgi(w, {.recordIndex = {1, 0, 5}, .records = {std::nullopt, std::vector<uint32_t>{7, 8}}});
    AddDebugScpt(w, {"x = 1;", std::nullopt});
    AddInst(w, {"inst_100001", "x = 1;"});
    Image img = w.Build();
    FileView f{img.bytes};

    // The length in the file header leaves out the header's own 8 bytes.
    EXPECT_EQ(f.U32(4) + 8u, img.bytes.size());
    EXPECT_EQ(img.FindChunk("STRG"), nullptr);
    const uint32_t d = f.Body("DBGI");
    ASSERT_EQ(f.U32(d), 3u);
    EXPECT_EQ(f.I32(d + 8), 0);
    EXPECT_EQ(f.U32(d + 16), 2u);
    // The record count sits behind the three indices, at 4 + 3 * 4 = 16, so its place depends on
    // the number of code entries.
    EXPECT_EQ(img.AddressOf(dbgi.recordCount), d + 16);
    EXPECT_EQ(f.U32(d + 20), 0u);
    // Code index 0 -> record index 1 -> {2 words: 7, 8}.
    const uint32_t rec = f.U32(d + 20 + 4 * static_cast<uint32_t>(f.I32(d + 4)));
    EXPECT_EQ(rec, img.AddressOf(dbgi.records[1]));
    EXPECT_EQ(f.U32(rec), 2u);
    EXPECT_EQ(f.U32(rec + 8), 8u);

    const uint32_t s = f.Body("SCPT");
    EXPECT_EQ(f.U32(s), 2u);
    EXPECT_EQ(f.TextRef(f.U32(s + 4)), "x = 1;");
    EXPECT_EQ(f.U32(s + 8), 0u);
    const uint32_t in = f.Body("INST");
    EXPECT_EQ(f.TextRef(f.U32(in + 4)), "inst_100001");
    // A text used by two chunks lives in the first one.
    const uint32_t shared = f.U32(f.U32(in + 8));
    const auto* scpt = img.FindChunk("SCPT");
    EXPECT_GT(shared, scpt->header);
    EXPECT_LT(shared, scpt->header + 8 + scpt->length);
}

// Input scripts (tools/inputscript): text to frame records and back, the
// records' derived flags as -playback reads them, refusals with their line or
// record, and damaged scripts and record files read within their limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "input_script.h"
#include "io/buffer_io.h"
#include "io/input_poll.h"

namespace {

using namespace InputScript;

std::vector<uint8_t> Build(const std::string& text, std::string& error)
{
    Script script;
    if (!Parse(text, script, error)) return {};
    char* data = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    const bool ok = WriteRecords(script, out, error);
    std::fclose(out);
    std::vector<uint8_t> bytes(data, data + (ok ? size : 0));
    std::free(data);
    return bytes;
}

bool ToText(std::vector<uint8_t> bytes, std::string& text, std::string& error)
{
    bytes.push_back(0); // fmemopen needs a buffer even for an empty file
    std::FILE* in = fmemopen(bytes.data(), bytes.size() - 1, "rb");
    const bool ok = RecordsToText(in, text, error);
    std::fclose(in);
    return ok;
}

std::string RoundTrip(const std::string& text)
{
    std::string error, back;
    const std::vector<uint8_t> records = Build(text, error);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(ToText(records, back, error)) << error;
    return back;
}

TEST(InputScript, TextComesBackFromItsRecords)
{
    // The written form: one line per run of equal frames, idle runs left out
    // but the last, names in key-code order, then buttons, then the pointer.
    const std::string canonical = "1-30 enter\n"
                                  "61-62 key7 shift escape f1 mouse 640 320\n"
                                  "63-63 A D mouse1 mouse3\n"
                                  "64-120 right W mouse2 mouse -5 12\n"
                                  "121-200\n";
    EXPECT_EQ(RoundTrip(canonical), canonical);
    // Lines over the same frames add up; comments and blank lines go.
    EXPECT_EQ(RoundTrip("# walk, then shoot while walking\n1-10 d\n\n5-6 mouse1   # a shot\r\n"),
              "1-4 D\n5-6 D mouse1\n7-10 D\n");
    // A line that starts as another ends keeps the key held through.
    EXPECT_EQ(RoundTrip("1-5 W\n6-9 W\n"), "1-9 W\n");
}

TEST(InputScript, RecordsCarryThePressesAndReleasesPlaybackReads)
{
    std::string error;
    const std::vector<uint8_t> r = Build("2-3 enter mouse1 mouse 10 20\n4-4 W\n", error);
    ASSERT_EQ(r.size(), size_t(4 * kInputRecordBytes)) << error;
    auto at = [&](int frame, int32_t offset) { return r[size_t((frame - 1) * kInputRecordBytes + offset)]; };
    auto word = [&](int frame, int32_t offset) { return Bytes_GetI32(&r[size_t((frame - 1) * kInputRecordBytes + offset)]); };
    const int32_t enter = KeyCode("enter"), w = KeyCode("W");
    EXPECT_EQ(at(1, kRecKeyDown + enter), 0);
    EXPECT_EQ(at(2, kRecKeyDown + enter), 1);
    EXPECT_EQ(at(2, kRecKeyPressed + enter), 1);
    EXPECT_EQ(at(3, kRecKeyPressed + enter), 0);
    EXPECT_EQ(at(3, kRecKeyDown + enter), 1);
    EXPECT_EQ(at(4, kRecKeyReleased + enter), 1);
    EXPECT_EQ(at(4, kRecKeyPressed + w), 1);
    EXPECT_EQ(word(3, kRecKey), enter);
    EXPECT_EQ(word(4, kRecKey), w);
    EXPECT_EQ(word(4, kRecLastKey), w);
    EXPECT_EQ(at(2, kRecMousePressed), 1);
    EXPECT_EQ(at(3, kRecMouseDown), 1);
    EXPECT_EQ(at(4, kRecMouseReleased), 1);
    EXPECT_EQ(word(3, kRecButton), 1);
    EXPECT_EQ(word(4, kRecButton), 0);
    EXPECT_EQ(word(4, kRecLastButton), 1);
    EXPECT_EQ(word(2, kRecMouseX), 10);
    EXPECT_EQ(word(3, kRecMouseY), 20);
    EXPECT_EQ(word(4, kRecMouseX), 0);
}

TEST(InputScript, RefusalsNameTheLineOrTheRecord)
{
    const struct {
        const char* text;
        const char* error;
    } scripts[] = {
        {"1-10 W\n\n11-12 jump\n", "line 3: unknown key name \"jump\""},
        {"1-10 mouse4\n", "line 1: unknown key name \"mouse4\""},
        {"1-10 key256\n", "line 1: unknown key name \"key256\""},
        {"10-1 W\n", "line 1: \"10-1\" is not a frame range"},
        {"0-1 W\n", "line 1: \"0-1\" is not a frame range"},
        {"W 1-2\n", "line 1: \"W\" is not a frame range"},
        {"1-216001\n", "line 1: \"1-216001\" is not a frame range"},
        {"1-99999999999999999999\n", "is not a frame range"},
        {"1-2 mouse 4\n", "line 1: \"mouse\" needs two whole numbers (x y)"},
        {"1-2 mouse 4 y\n", "line 1: \"mouse\" needs two whole numbers (x y)"},
        {"1-2 mouse 1 2 mouse 3 4\n", "line 1: the mouse is placed twice"},
        {"1-5 mouse 1 2\n# gap\n5-9 mouse 3 4\n", "line 3: the mouse is already placed on frame 5 (line 1)"},
    };
    for (const auto& c : scripts) {
        Script script;
        std::string error;
        EXPECT_FALSE(Parse(c.text, script, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
    }
    Script script;
    std::string error;
    EXPECT_FALSE(Parse(std::string(kMaxScriptBytes + 1, '#'), script, error));

    std::vector<uint8_t> records = Build("1-3 W\n", error);
    std::string text;
    records.resize(records.size() - 100);
    EXPECT_FALSE(ToText(records, text, error));
    EXPECT_EQ(error, "the file ends inside record 3 (5046 of 5146 bytes)");
    EXPECT_TRUE(ToText({}, text, error));
    EXPECT_EQ(text, "");
}

// Damaged scripts are read or refused, never more; what is read builds
// records that read back as the same frames.
TEST(InputScript, DamagedScriptsAndRecordsStayWithinTheirLimits)
{
    const std::string base = "1-30 enter\n20-40 W A mouse1 mouse 640 320\n41-60 shift key200 mouse -3 9\n61-70\n";
    const std::string alphabet = "0123456789- \n#mouseWAkeyenter";
    std::mt19937 random(80);
    for (int round = 0; round < 300; ++round) {
        std::string text = base;
        for (int k = 0; k < 4; ++k) {
            const size_t at = random() % text.size();
            switch (random() % 3) {
            case 0: text[at] = alphabet[random() % alphabet.size()]; break;
            case 1: text.erase(at, 1 + random() % 4); break;
            default: text.insert(at, 1, alphabet[random() % alphabet.size()]);
            }
            if (text.empty()) text = "1-1";
        }
        Script script;
        std::string error;
        if (!Parse(text, script, error)) {
            EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
            continue;
        }
        if (script.frames > 500) continue; // a long but sound run: the writer is tested above
        const std::vector<uint8_t> records = Build(text, error);
        ASSERT_EQ(records.size(), size_t(script.frames) * kInputRecordBytes) << text;
        std::string back;
        ASSERT_TRUE(ToText(records, back, error)) << error;
        EXPECT_EQ(Build(back, error), records) << text << "\n->\n" << back;
    }
    // Records of any bytes read as some frames, or are refused when cut.
    std::string error, text;
    const std::vector<uint8_t> records = Build(base, error);
    for (int round = 0; round < 100; ++round) {
        std::vector<uint8_t> copy = records;
        for (int k = 0; k < 64; ++k) copy[random() % copy.size()] = uint8_t(random());
        if (round % 4 == 0) copy.resize(random() % copy.size());
        const bool whole = copy.size() % kInputRecordBytes == 0;
        EXPECT_EQ(ToText(copy, text, error), whole);
        if (!whole) continue;
        Script script;
        EXPECT_TRUE(Parse(text, script, error)) << error << "\n" << text;
        EXPECT_EQ(script.frames, int64_t(copy.size() / kInputRecordBytes));
    }
}

} // namespace

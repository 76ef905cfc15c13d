// The text element builtins: the created settings, the answers for a missing
// element or another kind, each setter's reading and storing (alignment
// bits, font references, owned texts), the lookups by name and id, the
// errors, and the registered argument counts.
#include "layer_builtin_fixture.h"
#include "core/memory.h"
#include "world/drawing_service.h"

using namespace layertest;

namespace
{

// Tag carried by a font reference. It is checked on what layer_text_get_font answers and used to
// build the Ref passed to layer_text_create.
constexpr uint32_t kFontTag = 0x1000006;

// Adds a drawing service with a known font count to the layer fixture, because creating a text
// element and setting its font both check the font index against that count.
class LayerTextBuiltinTest : public LayerBuiltinTest
{
  protected:
    void SetUp() override
    {
        LayerBuiltinTest::SetUp();
        // Works on a copy of the current service, so the entries not replaced here stay as they
        // were.
        DrawingService fonts = DrawingService_Get();
        // Three fonts make 0 to 2 the valid indices: Create uses 2, the last good one, while 3 and
        // -1 bring the errors in the last test.
        fonts.fontCount = []() -> int32_t { return 3; };
        DrawingService_ReplaceForTest(fonts);
    }
    void TearDown() override
    {
        // The replacement would outlast this test, so it is undone before the base fixture goes
        // down, in the reverse order of SetUp.
        DrawingService_Reset();
        LayerBuiltinTest::TearDown();
    }
    // Gives the new element's id. Position 10, 20 and font 2 are values the first test expects
    // back from the getters.
    double Create(const char* text = "Hello") { return Call("layer_text_create", {std::string("top"), 10.0, 20.0, 2.0, std::string(text)}).Number(); }
};

TEST_F(LayerTextBuiltinTest, NewAndMissingElementsAnswerTheirDefaults)
{
    const double t = Create();
    ASSERT_GE(t, 0);
    // A sprite element has a real id in the same room, so it tests the check of the element's
    // kind, whereas 9999 tests the lookup itself.
    const double s = Call("layer_sprite_create", {std::string("top"), 0.0, 0.0, 0.0}).Number();
    struct Row {
        const char* getter;
        // The two columns differ just for x and y. For the other getters a fresh element and a
        // missing one give the same answer.
        double fresh, missing;
    } rows[] = {
        {"layer_text_get_x", 10, 0},           {"layer_text_get_y", 20, 0},
        {"layer_text_get_angle", 0, 0},        {"layer_text_get_xscale", 1, 1},
        {"layer_text_get_yscale", 1, 1},       {"layer_text_get_blend", 16777215, 16777215},
        {"layer_text_get_alpha", 1, 1},        {"layer_text_get_xorigin", 0, 0},
        {"layer_text_get_yorigin", 0, 0},      {"layer_text_get_halign", 0, 0},
        {"layer_text_get_valign", 0, 0},       {"layer_text_get_charspacing", 0, 0},
        {"layer_text_get_linespacing", 0, 0},  {"layer_text_get_framew", -1, -1},
        {"layer_text_get_frameh", -1, -1},     {"layer_text_get_wrap", 0, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Call(row.getter, {t}).Number(), row.fresh) << row.getter;
        EXPECT_EQ(Call(row.getter, {9999.0}).Number(), row.missing) << row.getter;
        EXPECT_EQ(Call(row.getter, {s}).Number(), row.missing) << row.getter << " (sprite element)";
        // With no arguments, halign and valign answer 0 and the other getters -1. For example,
        // "layer_text_get_x" holds no "align", so the condition picks -1.
        EXPECT_EQ(Call(row.getter, {}).Number(), std::string(row.getter).find("frame") != std::string::npos ||
                                                         std::string(row.getter).find("align") == std::string::npos
                                                     ? -1
                                                     : 0)
            << row.getter << " (wrong count)";
    }
    // The font went in as the plain number 2 but comes back as a tagged reference, so kind, tag
    // and index are checked apart.
    Outcome font = Call("layer_text_get_font", {t});
    EXPECT_EQ(RValue_Kind(&font.value), RV_REF);
    EXPECT_EQ(RValue_RefTag(&font.value), kFontTag);
    EXPECT_EQ(font.RefIndex(), 2);
    Outcome text = Call("layer_text_get_text", {t});
    EXPECT_STREQ(RValue_GetText(&text.value), "Hello");
    // For a missing element both getters change kind: a plain 0 comes back, not a reference or an
    // empty string.
    for (const char* getter : {"layer_text_get_font", "layer_text_get_text"}) {
        Outcome missing = Call(getter, {9999.0});
        EXPECT_EQ(missing.Kind(), RV_NUMBER) << getter;
        EXPECT_EQ(missing.Number(), 0) << getter;
    }
    // Number() reads an integer as well as a real, so the table above can't tell them apart. The
    // alignments are 32-bit integers, while a created id is a real.
    EXPECT_EQ(Call("layer_text_get_halign", {t}).Kind(), RV_INT32);
    EXPECT_EQ(Call("layer_text_get_valign", {t}).Kind(), RV_INT32);
    EXPECT_EQ(Call("layer_text_create", {std::string("top"), 0.0, 0.0, 2.0, std::string("x")}).Kind(), RV_NUMBER);
}

TEST_F(LayerTextBuiltinTest, SettersStoreWhatTheirReadersGive)
{
    const double t = Create();
    // The rows run in order on one element. Blend is kept as unsigned 32 bits, so -1 reads back as
    // 4294967295. Alignments drop the high bits: 258 is 256 + 2 and stores 2, 513 is 512 + 1 and
    // stores 1. The second halign row comes after valign so that the check below the loop can show
    // valign untouched.
    struct Set {
        const char* setter;
        const char* getter;
        double value, stored;
    } sets[] = {
        {"layer_text_x", "layer_text_get_x", -4.5, -4.5},
        {"layer_text_angle", "layer_text_get_angle", 90, 90},
        {"layer_text_xscale", "layer_text_get_xscale", -2, -2},
        {"layer_text_blend", "layer_text_get_blend", -1, 4294967295.0},
        {"layer_text_alpha", "layer_text_get_alpha", 0.25, 0.25},
        {"layer_text_yorigin", "layer_text_get_yorigin", 3, 3},
        {"layer_text_halign", "layer_text_get_halign", 258, 2},
        {"layer_text_valign", "layer_text_get_valign", 513, 1},
        {"layer_text_halign", "layer_text_get_halign", 1, 1},
        {"layer_text_charspacing", "layer_text_get_charspacing", -1, -1},
        {"layer_text_linespacing", "layer_text_get_linespacing", 1.5, 1.5},
        {"layer_text_framew", "layer_text_get_framew", 64, 64},
        {"layer_text_frameh", "layer_text_get_frameh", -7, -7},
        {"layer_text_wrap", "layer_text_get_wrap", 1, 1},
        {"layer_text_font", "layer_text_get_font", 1, 1},
    };
    for (const Set& row : sets) {
        Outcome set = Call(row.setter, {t, row.value});
        EXPECT_EQ(set.error, "") << row.setter;
        Outcome got = Call(row.getter, {t});
        // The font row answers a reference, whose index is compared; the other rows compare the
        // number.
        EXPECT_EQ(got.Kind() == RV_REF ? got.RefIndex() : got.Number(), row.stored) << row.setter;
    }
    // halign and valign keep each other's bits.
    EXPECT_EQ(Call("layer_text_get_valign", {t}).Number(), 1);
    // Setters differ in their answer for a missing element: -1 from alpha, 0 from font.
    EXPECT_EQ(Call("layer_text_alpha", {9999.0, 1.0}).Number(), -1);
    EXPECT_EQ(Call("layer_text_font", {9999.0, 1.0}).Number(), 0);
    // A missing element reads no value, so a wrong kind raises nothing.
    EXPECT_EQ(Call("layer_text_x", {9999.0, std::string("no")}).error, "");

    // The element owns a copy of each text it is given.
    std::string changing = "First";
    Call("layer_text_text", {t, changing});
    changing = "Other";
    Call("layer_text_text", {t, std::string("Second")});
    Outcome text = Call("layer_text_get_text", {t});
    EXPECT_STREQ(RValue_GetText(&text.value), "Second");
    // The cast is unchecked, so it relies on t being the id of a text element.
    auto* e = static_cast<CTextElement*>(CLayerManager::GetElementFromID(room, int32_t(t)));
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->ownsText);
    // A text that the element does not own (the data file's) is replaced, never freed.
    static const char kDataText[] = "from the data file";
    // The element owns "Second" at this point, so it must be freed before the pointer is
    // overwritten or it would leak.
    MEM_FREE(const_cast<char*>(e->text));
    e->text = kDataText;
    // Must be cleared along with the pointer swap: the flag tells the setter whether the old text
    // may be freed, and kDataText is static storage.
    e->ownsText = false;
    Call("layer_text_text", {t, std::string("Third")});
    EXPECT_STREQ(e->text, "Third");
    // Ownership returns with the new copy, so a later change can free it.
    EXPECT_TRUE(e->ownsText);
}

TEST_F(LayerTextBuiltinTest, LookupsErrorsAndCounts)
{
    const double t = Create();
    EXPECT_EQ(Call("layer_text_exists", {std::string("top"), t}).Number(), 1);
    // The id is valid but belongs to another layer, so the layer argument counts too.
    EXPECT_EQ(Call("layer_text_exists", {std::string("ground"), t}).Number(), 0);
    const double s = Call("layer_sprite_create", {std::string("top"), 0.0, 0.0, 0.0}).Number();
    EXPECT_EQ(Call("layer_text_exists", {std::string("top"), s}).Number(), 0);
    // Found by name only when the first element of that name is a text element.
    CLayerManager::GetElementFromID(room, int32_t(t))->name = "Shared";
    CLayerManager::GetElementFromID(room, int32_t(s))->name = "Shared";
    // The sprite is met first although it was created after the text. The lookup stops at that
    // first match and does not go on to the text element.
    EXPECT_EQ(Call("layer_text_get_id", {std::string("top"), std::string("shared")}).Number(), -1);
    // With the sprite renamed, the text element is the first match. Names compare without regard
    // to case.
    CLayerManager::GetElementFromID(room, int32_t(s))->name = "Sprite";
    EXPECT_EQ(Call("layer_text_get_id", {std::string("top"), std::string("SHARED")}).Number(), t);
    EXPECT_EQ(Call("layer_text_get_id", {std::string("none"), std::string("shared")}).Number(), -1);

    // Arguments are counted from 1, and "max" is the font count, not the highest index: asking for
    // 3 with a maximum of 3 fails below.
    const std::string invalid = " argument 2 invalid reference to (font) - requested -1 max is 3";
    EXPECT_EQ(Call("layer_text_font", {t, -1.0}).error, "layer_text_font" + invalid);
    EXPECT_EQ(Call("layer_text_create", {std::string("top"), 0.0, 0.0, 3.0, std::string("x")}).error,
              "layer_text_create argument 4 invalid reference to (font) - requested 3 max is 3");
    // Font 0 is valid here, so the missing layer is what gets reported. This text says
    // layer_textitem_create and ends in a newline, and both are part of the exact match.
    EXPECT_EQ(Call("layer_text_create", {std::string("none"), 0.0, 0.0, 0.0, std::string("x")}).error,
              "layer_textitem_create() - could not find specified layer in current room\n");
    EXPECT_EQ(Call("layer_text_create", {std::string("top")}).error,
              "layer_textitem_create() - wrong number of arguments");
    EXPECT_EQ(Call("layer_text_alpha", {t}).error, "layer_text_alpha() - wrong number of arguments");
    // A font reference is accepted in place of a plain index.
    EXPECT_EQ(Call("layer_text_create", {std::string("top"), 0.0, 0.0, Ref{kFontTag, 1}, std::string("x")}).error, "");

    Call("layer_text_destroy", {t});
    EXPECT_EQ(Call("layer_text_exists", {std::string("top"), t}).Number(), 0);

    const char* setters[] = {"layer_text_x", "layer_text_font", "layer_text_text", "layer_text_wrap"};
    for (const char* name : setters) EXPECT_EQ(RegisteredArgc(name), 2) << name;
    // The counts are held as text so that name and count fit one array of strings; std::stoi turns
    // them back.
    const char* others[][2] = {{"layer_text_get_wrap", "1"}, {"layer_text_create", "5"}, {"layer_text_destroy", "1"},
                               {"layer_text_exists", "2"},  {"layer_text_get_id", "2"}};
    for (auto& row : others) EXPECT_EQ(RegisteredArgc(row[0]), std::stoi(row[1])) << row[0];
}

} // namespace

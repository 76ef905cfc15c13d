// The heads-up display: the bar, the seven slots with their icons, colours
// and texts, the courage slot's "left" and "CLEAR!", the draw state it
// leaves, and obj_hud_kill.
#include "level_game.h"

namespace {

using namespace zindle;
using leveltest::DrawCall;
using leveltest::LevelGame;

// Checks the display through the recorded drawing calls rather than through pixels: a test sets
// the game's variables, runs a frame and compares the names and arguments of what was drawn.
class Hud : public LevelGame {
protected:
    using Args = std::vector<std::string>;
    // The drawing calls of one frame.
    std::vector<DrawCall> OneFrame()
    {
        // Cleared first so that the result holds this frame's calls alone. The caller gets a copy,
        // which a later frame does not change.
        leveltest::g_draws.clear();
        Frames(1);
        return leveltest::g_draws;
    }
    static std::vector<Args> Texts(const std::vector<DrawCall>& calls)
    {
        std::vector<Args> out;
        for (const DrawCall& c : calls)
            if (c.name == "draw_text") out.push_back(c.args);
        return out;
    }
    static double DrawState(const FunctionSlot& getter) { return hvl::Num(hvl::CallBuiltin(G(), G(), getter)); }
};

TEST_F(Hud, TheBarShowsEveryCounterInItsSlotWithItsIconAndColour)
{
    Start(leveltest::WalledRoom());
    // The five values differ from one another, so a counter drawn in another counter's slot would
    // fail the comparison.
    for (const auto& [counter, value] : {std::pair{&HVL_VAR("auraHEART"), 7}, {&HVL_VAR("auraDASH"), 3},
                                         {&HVL_VAR("auraBLAST"), 12}, {&HVL_VAR("auraCHARGE"), 25},
                                         {&HVL_VAR("auraFURY"), 9}})
        SetVar(Obj::obj_aura, *counter, value);
    SetVar(Obj::obj_zindle, HVL_VAR("courageReq"), 3);
    SetVar(Obj::obj_zindle, HVL_VAR("killscore"), 14);
    // Each slot: icon, colour, centred, the alpha (but courage), the text.
    const auto slot = [](const char* x, int32_t icon, int32_t colour, const char* text, bool alpha) {
        std::vector<DrawCall> calls = {{"draw_sprite", {std::to_string(icon), "0", x, "600"}},
                                       {"draw_set_colour", {std::to_string(colour)}},
                                       {"draw_set_halign", {"1"}}};
        if (alpha) calls.push_back({"draw_set_alpha", {"1"}});
        calls.push_back({"draw_text", {x, "600", text}});
        return calls;
    };
    // The order counts as well as the content. The bar itself makes 4 calls, six slots make 5 each
    // and the courage slot makes 4, so 4 + 30 + 4 = 38 calls are expected.
    std::vector<DrawCall> expected = {
        {"draw_set_alpha", {"0.7"}},
        {"draw_rectangle_color", {"0", "580", "1280", "640", "2298388", "2298388", "2298388", "2298388", "0"}},
        {"draw_set_alpha", {"1"}},
        {"draw_set_font", {"6"}},
    };
    for (const auto& s : {slot("64", 40, 0xBA75FF, "7", true), slot("128", 31, 0xF2902E, "3", true),
                          slot("192", 8, 0x31D728, "12", true), slot("256", 20, 0x4DFFFF, "25", true),
                          slot("320", 34, 0x2B24F2, "9", true), slot("1088", 27, 0xE85AB1, "3 left", false),
                          slot("1184", 41, 0xFFFFFF, "14", true)})
        expected.insert(expected.end(), s.begin(), s.end());
    const std::vector<DrawCall> drawn = OneFrame();
    // This must stop the test on a different count, since the loop below uses one index for both
    // lists.
    ASSERT_EQ(drawn.size(), expected.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i].name, expected[i].name) << i;
        EXPECT_EQ(drawn[i].args, expected[i].args) << i << " " << expected[i].name;
    }
    // The draw state stays as the bar left it for every later drawer.
    EXPECT_EQ(DrawState(HVL_FUNC("draw_get_alpha")), 1);
    EXPECT_EQ(DrawState(HVL_FUNC("draw_get_colour")), 0xFFFFFF);
    EXPECT_EQ(DrawState(HVL_FUNC("draw_get_halign")), hvl::fa_center);
    // (The test game has no fonts: the font is checked as the call above.)
}

TEST_F(Hud, TheCourageSlotCountsWhatIsLeftUntilNoneIsNeeded)
{
    Start(leveltest::WalledRoom());
    // The cases sit on both sides of zero: 0.5 still counts as something left, while 0 and -1 both
    // read as done.
    const struct {
        double req;
        const char* text;
    } cases[] = {{1, "1 left"}, // string() writes a fraction with two decimals
                   {0.5, "0.50 left"}, {0, "CLEAR!"}, {-1, "CLEAR!"}, {12, "12 left"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.req);
        SetVar(Obj::obj_zindle, HVL_VAR("courageReq"), c.req);
        const std::vector<Args> texts = Texts(OneFrame());
        // The texts are taken by position below, courage sixth and kills seventh, so a wrong count
        // has to end the test before the indexing.
        ASSERT_EQ(texts.size(), 7u);
        EXPECT_EQ(texts[5], (Args{"1088", "600", c.text}));
        EXPECT_EQ(texts[6], (Args{"1184", "600", "0"}));
    }
}

TEST_F(Hud, ThePauseScreenHidesTheBarUntilPlayResumes)
{
    Start(leveltest::WalledRoom());
    // Runs one frame and counts only the texts drawn at y 600, the bar's line, so that texts drawn
    // at another height while the game is paused do not matter.
    const auto barTexts = [this] {
        size_t n = 0;
        for (const Args& t : Texts(OneFrame()))
            if (t[1] == "600") ++n;
        return n;
    };
    EXPECT_EQ(barTexts(), 7u);
    Tap(hvl::vk_tab); // "menu"
    EXPECT_EQ(Num(Obj::obj_pause, HVL_VAR("pause")), 1);
    EXPECT_EQ(barTexts(), 0u);
    Tap(hvl::vk_tab);
    EXPECT_EQ(Num(Obj::obj_pause, HVL_VAR("pause")), 0);
    EXPECT_EQ(barTexts(), 7u);
}

TEST_F(Hud, TheKillObjectRemovesEveryDisplayAndItself)
{
    Start(leveltest::WalledRoom());
    // The started level already has one display, so this makes two, and seven texts from each give
    // the 14 below. With two present, the test also shows that the kill object does not stop at
    // the first one it finds.
    Create(0, 0, "UI", Obj::obj_hud);
    ASSERT_EQ(Count(Obj::obj_hud), 2);
    EXPECT_EQ(Texts(OneFrame()).size(), 14u);
    Create(0, 0, "UI", Obj::obj_hud_kill);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_hud), 0);
    EXPECT_EQ(Count(Obj::obj_hud_kill), 0);
    EXPECT_TRUE(Texts(OneFrame()).empty());
}

} // namespace

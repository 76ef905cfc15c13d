// The power-up counters and the six pickups: the clamp of the counters'
// Step, what a pickup gives when the body touches it (counter, sound,
// vibration, particle burst), its lifetime and its glow.
#include <cmath>
#include <string>
#include <vector>

#include "level_game.h"

namespace {

using namespace zindle;
using leveltest::LevelGame;

using PowerUps = LevelGame;

// Each case writes a counter directly, runs one frame so that the counters' Step sees it, and
// reads it back. The room is started once, so a counter keeps its last value until a later case
// overwrites it.
TEST_F(PowerUps, TheCountersStartAtFiveHeartsAndAreClampedByTheNextStep)
{
    Start(leveltest::WalledRoom());
    for (const VariableSlot* counter :
         {&HVL_VAR("auraDASH"), &HVL_VAR("auraBLAST"), &HVL_VAR("auraCHARGE"), &HVL_VAR("auraFURY"), &HVL_VAR("auraCOURAGE")})
        EXPECT_EQ(Num(Obj::obj_aura, *counter), 0);
    EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraHEART")), 5);

    struct Case {
        // Held by reference, so the slot that HVL_VAR names must outlive the table.
        const VariableSlot& counter;
        double set, after;
    };
    // The rows pin each range from both sides: hearts and dash 0 to 10, blast 0 to 15, charge and
    // fury 0 to 30. Courage has no bound, so 1000 and -5 both survive.
    const Case cases[] = {
        {HVL_VAR("auraHEART"), -2, 0},   {HVL_VAR("auraHEART"), 0, 0},     {HVL_VAR("auraHEART"), 10, 10},
        {HVL_VAR("auraHEART"), 11, 10},  {HVL_VAR("auraDASH"), -1, 0},     {HVL_VAR("auraDASH"), 10, 10},
        {HVL_VAR("auraDASH"), 12, 10},   {HVL_VAR("auraBLAST"), -1, 0},    {HVL_VAR("auraBLAST"), 15, 15},
        {HVL_VAR("auraBLAST"), 16, 15},  {HVL_VAR("auraCHARGE"), 35, 30},  {HVL_VAR("auraCHARGE"), 30, 30},
        {HVL_VAR("auraCHARGE"), -3, 0},  {HVL_VAR("auraFURY"), 31, 30},    {HVL_VAR("auraFURY"), 29, 29},
        {HVL_VAR("auraFURY"), -0.5, 0},  {HVL_VAR("auraCOURAGE"), 1000, 1000}, {HVL_VAR("auraCOURAGE"), -5, -5},
        // Within the comparison's epsilon of a bound: not rewritten.
        {HVL_VAR("auraHEART"), 10.000001, 10.000001}, {HVL_VAR("auraDASH"), -0.000001, -0.000001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        SetVar(Obj::obj_aura, c.counter, c.set);
        Frames(1);
        // The comparison is exact: 10.000001 has to come back as it was set, so a clamp that
        // rewrote it as 10 would fail here.
        EXPECT_EQ(Num(Obj::obj_aura, c.counter), c.after);
    }
    // Text is compared as the number it reads as: past a bound it becomes the
    // bound, within them it stays text. Other text, which the comparison
    // cannot take, is left as it is.
    const struct {
        const char* text;
        double after; // NaN: still the text
    } texts[] = {{"-3", 0}, {"35", 30}, {"7", NAN}, {"x", NAN}};
    for (const auto& t : texts) {
        SCOPED_TRACE(t.text);
        SetVar(Obj::obj_aura, HVL_VAR("auraCHARGE"), hvl::String(t.text));
        Frames(1);
        const hvl::Value after = Var(Obj::obj_aura, HVL_VAR("auraCHARGE"));
        // NaN equals nothing, not even itself, so the marker can only be recognised with isnan.
        if (std::isnan(t.after)) {
            // The kind is checked as well as the value, so a Step that turned the text "7" into
            // the number 7 would fail.
            EXPECT_TRUE(after.Kind() == RV_STRING && hvl::Eq(after, hvl::String(t.text)));
        } else {
            EXPECT_EQ(after.Kind(), RV_NUMBER);
            EXPECT_EQ(hvl::Num(after), t.after);
        }
    }
    EXPECT_EQ(m_console.Text().find("ERROR"), std::string::npos);
}

TEST_F(PowerUps, EachPickupFeedsItsCounterWithSoundVibrationAndBurst)
{
    struct Case {
        int32_t object;
        const VariableSlot& counter;
        double before, during, after; // at collection, for the rest of that frame, after the next Step
        int32_t burst;
        bool lifetime;
    };
    // The difference between before and during is what the pickup gives: charge goes from 20 to
    // 35, a gain of 15, and fury from 29 to 31, a gain of 2. Most rows start near the upper bound
    // so that the gain passes it and the next Step has something to cut back.
    const Case cases[] = {
        {Obj::obj_aura_blast, HVL_VAR("auraBLAST"), 15, 16, 15, Psys::aura_blast, true},
        {Obj::obj_aura_charge, HVL_VAR("auraCHARGE"), 20, 35, 30, Psys::aura_charge, true},
        {Obj::obj_aura_courage, HVL_VAR("auraCOURAGE"), 7, 8, 8, Psys::aura_courage, false},
        {Obj::obj_aura_dash, HVL_VAR("auraDASH"), 0, 1, 1, Psys::aura_dash, true},
        {Obj::obj_aura_fury, HVL_VAR("auraFURY"), 29, 31, 30, Psys::aura_fury, true},
        {Obj::obj_aura_heart, HVL_VAR("auraHEART"), 10, 11, 10, Psys::aura_heart, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        Start(leveltest::WalledRoom());
        SetVar(Obj::obj_aura, c.counter, c.before);
        // Courage also gives two hearts. Starting at 9 makes them reach 11 for the rest of the
        // frame and fall to 10 at the next Step.
        if (c.object == Obj::obj_aura_courage) SetVar(Obj::obj_aura, HVL_VAR("auraHEART"), 9);
        const double courageReq = Num(Obj::obj_zindle, HVL_VAR("courageReq"));
        const int32_t envelopes = Envelopes();
        // The pickup overlaps the body, which stands at 128, 128, yet lies off its centre, so the
        // burst position checked below must be the pickup's own. The alarm is read before any
        // frame can count it down; -1 means that it is not running.
        EXPECT_EQ(AlarmOf(Create(120, 124, "Auras_and_Foods", c.object)), c.lifetime ? 1200 : -1);
        leveltest::g_sounds.clear();
        Frames(1);
        EXPECT_EQ(Count(c.object), 0);
        // The value may exceed its bound here, because the pickup is collected after the counters'
        // Step of the same frame has run.
        EXPECT_EQ(Num(Obj::obj_aura, c.counter), c.during);
        ASSERT_EQ(leveltest::g_sounds.size(), 1u);
        const leveltest::SoundCall& s = leveltest::g_sounds[0];
        EXPECT_EQ(s.sound, Snd::aura_pickup);
        EXPECT_EQ(s.priority, 0);
        EXPECT_EQ(s.loop, 0);
        EXPECT_EQ(s.gain, 0.5);
        EXPECT_EQ(s.offset, 0);
        // The pitch is checked as a range, unlike the sound's other values, which must match
        // exactly.
        EXPECT_GE(s.pitch, 0.6);
        EXPECT_LE(s.pitch, 1);
        EXPECT_EQ(Envelopes(), envelopes + 1);
        ASSERT_EQ(leveltest::g_bursts.size(), 1u);
        EXPECT_EQ(leveltest::g_bursts[0].asset, c.burst);
        EXPECT_EQ(leveltest::g_bursts[0].x, 120);
        EXPECT_EQ(leveltest::g_bursts[0].y, 124);
        if (c.object == Obj::obj_aura_courage) {
            EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraHEART")), 11);
            EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("courageReq")), courageReq - 1);
        }
        Frames(1);
        EXPECT_EQ(Num(Obj::obj_aura, c.counter), c.after);
        if (c.object == Obj::obj_aura_courage) {
            EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraHEART")), 10);
        }
        // The list of bursts is shared by all cases, and each one expects to find exactly one
        // entry.
        leveltest::g_bursts.clear();
        TearDown();
    }
}

TEST_F(PowerUps, TwoPickupsInOneStepAreBothCollected)
{
    // Both pickups overlap the body at once, so collecting the first must not keep the second from
    // being handled in the same frame.
    Start(leveltest::WalledRoom());
    const int32_t envelopes = Envelopes();
    Create(128, 128, "Auras_and_Foods", Obj::obj_aura_heart);
    Create(130, 126, "Auras_and_Foods", Obj::obj_aura_dash);
    Frames(1);
    EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraHEART")), 6);
    EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraDASH")), 1);
    EXPECT_EQ(Sounds(Snd::aura_pickup).size(), 2u);
    EXPECT_EQ(Envelopes(), envelopes + 2);
    EXPECT_EQ(leveltest::g_bursts.size(), 2u);
}

TEST_F(PowerUps, AnUntouchedPickupLeavesAfter1200StepsAndGlowsAroundItself)
{
    Start(leveltest::WalledRoom());
    // Both stand well away from the body. The courage pickup has no lifetime alarm, so it must
    // outlast the heart.
    Create(40, 40, "Auras_and_Foods", Obj::obj_aura_heart);
    Create(40, 200, "Auras_and_Foods", Obj::obj_aura_courage);
    Frames(1);
    // The Draw's loop leaves c at 360.
    EXPECT_EQ(Num(Obj::obj_aura_heart, HVL_VAR("c")), 360);
    EXPECT_EQ(Num(Obj::obj_aura_courage, HVL_VAR("c")), 360);
    // With the frame above this makes 1199 steps, the last at which the heart still exists; the
    // single frame below is the 1200th.
    Frames(1198);
    EXPECT_EQ(Count(Obj::obj_aura_heart), 1);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_aura_heart), 0);
    EXPECT_EQ(Count(Obj::obj_aura_courage), 1);
    // Expiring is silent and gives nothing.
    EXPECT_EQ(Sounds(Snd::aura_pickup).size(), 0u);
    EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraHEART")), 5);
}

// A pickup's Draw: additive blending, 18 copies of its sprite on a ring of 6
// pixels from angle 0 in steps of 20 degrees, all at the alpha of the clock's
// pulse, normal blending again, then the pickup itself on top.
TEST_F(PowerUps, TheGlowIsARingOfEighteenCopiesAtThePulsesAlpha)
{
    Start(leveltest::WalledRoom());
    CInstance* heart = Create(60, 40, "Auras_and_Foods", Obj::obj_aura_heart);
    // An angle other than 0 shows that the copies turn with the pickup: it must reappear as their
    // rotation argument.
    hvl::Set(heart, HVL_VAR("image_angle"), 30);
    for (const char* name : {"gpu_set_blendmode", "draw_sprite_ext", "draw_self"}) leveltest::RecordDrawing(name);
    // The second frame checks the pulse at another clock reading and that the blend mode is set
    // and reset again.
    for (int frame = 0; frame < 2; ++frame) {
        leveltest::g_draws.clear();
        Frames(1);
        std::vector<leveltest::DrawCall> glow;
        for (const leveltest::DrawCall& c : leveltest::g_draws)
            if (c.name == "gpu_set_blendmode" || c.name == "draw_sprite_ext" || c.name == "draw_self")
                glow.push_back(c);
        const double t = hvl::Num(hvl::Get(G(), HVL_VAR("current_time")));
        // The clock is in milliseconds and the pulse runs at 0.3 cycles a second. The sum lies
        // between 0 and 2, so alpha lies between 0 and 0.16; at 1000 ms it is about 1.951 * 0.08 =
        // 0.156.
        const double alpha = (1 + std::sin(2 * M_PI * t / 1000 * 0.3)) * 0.8 * 0.1;
        // One blend call, 18 copies, one blend call and the pickup make 21. The fixed indexes
        // below rely on this count and order.
        ASSERT_EQ(glow.size(), 21u);
        EXPECT_EQ(glow[0].name, "gpu_set_blendmode");
        EXPECT_EQ(glow[0].args, std::vector<std::string>{"1"});
        for (int i = 0; i < 18; ++i) {
            const leveltest::DrawCall& copy = glow[size_t(1 + i)];
            const double c = i * 20 * M_PI / 180;
            ASSERT_EQ(copy.name, "draw_sprite_ext");
            ASSERT_EQ(copy.args.size(), 9u);
            EXPECT_NEAR(std::stod(copy.args[2]), 60 + 6 * std::cos(c), 1e-4) << i;
            // Room y grows downwards, hence the minus: copy 0 is at 66, 40 and copy 1, at 20
            // degrees, at about 65.64, 37.95.
            EXPECT_NEAR(std::stod(copy.args[3]), 40 - 6 * std::sin(c), 1e-4) << i;
            EXPECT_EQ(copy.args[6], "30");
            EXPECT_NEAR(std::stod(copy.args[8]), alpha, 1e-6) << i;
            EXPECT_LE(std::stod(copy.args[8]), 0.16);
        }
        // The mode has to be back to normal before draw_self, or the pickup itself would be added
        // to what lies beneath it.
        EXPECT_EQ(glow[19].name, "gpu_set_blendmode");
        EXPECT_EQ(glow[19].args, std::vector<std::string>{"0"});
        EXPECT_EQ(glow[20].name, "draw_self");
    }
}

} // namespace

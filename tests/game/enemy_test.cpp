// The basic enemy: its state table of contacts, one heart for two enemies at
// once, the player's death, the pickup limit, the pause, the wounded speed,
// and kills by bullets and blasts counted whichever event of the pair the
// collision pass runs first.
#include <algorithm>
#include <vector>

#include "anim/particle_system.h"
#include "level_game.h"

// The enemy's contacts and its alarm, called directly for the state table.
RValue& hvl_Object_obj_rogut_regular_Collision_obj_collision_zindle(CInstance*, CInstance*, RValue&, int, RValue**);
RValue& hvl_Object_obj_rogut_regular_Collision_obj_rogut_regular(CInstance*, CInstance*, RValue&, int, RValue**);
RValue& hvl_Object_obj_rogut_regular_Collision_obj_zindleshield(CInstance*, CInstance*, RValue&, int, RValue**);
RValue& hvl_Object_obj_rogut_regular_Alarm_0(CInstance*, CInstance*, RValue&, int, RValue**);
// Judges the hp the enemy already has and takes none off: the tests below call it 40 times on one
// enemy with hp 1 and get the same hit each time. Set hp before calling it.
RValue& hvl_Object_obj_rogut_regular_Other_ev_user0(CInstance*, CInstance*, RValue&, int, RValue**);

namespace enemy_test {

using namespace zindle;
using leveltest::LevelGame;

// Reads any alarm slot, since the enemy uses two: 0 ends its cowering and 1 times its trail. The
// player's body is read through it as well, for the restart on its alarm 1.
double AlarmN(CInstance* inst, int n) { return hvl::Num(hvl::CallBuiltin(inst, inst, HVL_FUNC("alarm_get"), n)); }
double Of(CInstance* inst, const VariableSlot& slot) { return hvl::Num(hvl::Get(inst, slot)); }

// Reduces the recorded calls to their ids in the order they were made, so one comparison checks
// which sounds played, how many and in what order. An empty list means silence.
std::vector<double> SoundIds()
{
    std::vector<double> out;
    for (const leveltest::SoundCall& s : leveltest::g_sounds) out.push_back(s.sound);
    return out;
}
std::vector<double> BurstIds()
{
    std::vector<double> out;
    for (const leveltest::BurstCall& b : leveltest::g_bursts) out.push_back(b.asset);
    return out;
}

class Enemy : public LevelGame {
protected:
    // Call this after the instances are created and set up and right before the step under test,
    // or whatever the setup played is counted as its result.
    void ClearRecords()
    {
        leveltest::g_sounds.clear();
        leveltest::g_bursts.clear();
    }
    void Destroy(CInstance* inst) { hvl::CallBuiltin(inst, inst, HVL_FUNC("instance_destroy")); }
};

// Each row sets up a new enemy, calls one event directly and compares everything it may touch. No
// frame runs between setup and checks, so alarms read exactly as the event left them and positions
// bring no contacts of their own.
TEST_F(Enemy, TheStateTableOfContacts)
{
    // Stands for whatever the enemy showed before the event. A row that must leave the sprite
    // alone expects this value back, along with image_index 2.
    constexpr int32_t kOtherSprite = 3;
    enum Contact { kBody, kShield, kCowering, kChasing, kAlarm };
    struct Row {
        const char* name;
        double cower, invin;
        Contact contact;
        // The setup gives 5 hearts, 9 blast, 9 charge and alarm 20, so those numbers in a row mean
        // untouched. An alarm of 60 means the event started or renewed the cowering period.
        double cowerAfter, invinAfter, hearts, blast, charge, alarm;
        std::vector<double> sounds, bursts;
        bool vibration;
    };
    // The shield costs 2 blast and 5 charge (9 to 7, 9 to 4) and no heart. A cowering enemy that
    // touches the body costs no heart either, yet still sets invin to 10. Two cowering enemies
    // renew the alarm to 60 without a sound.
    const Row rows[] = {
        {"chasing, the body", 0, 0, kBody, 1, 10, 4, 9, 9, 60, {Snd::rogut_bump}, {Psys::rogut_hit}, true},
        {"chasing, the body while invin is above 0", 0, 3, kBody, 0, 3, 5, 9, 9, 20, {}, {}, false},
        {"chasing, the shield", 0, 0, kShield, 1, 0, 5, 7, 4, 60, {Snd::rogut_bump}, {Psys::rogut_hit}, false},
        {"chasing, a cowering enemy", 0, 0, kCowering, 1, 0, 5, 9, 9, 60, {Snd::rogut_bump}, {}, false},
        {"chasing, a chasing enemy", 0, 0, kChasing, 0, 0, 5, 9, 9, 20, {}, {}, false},
        {"cowering, a cowering enemy", 1, 0, kCowering, 1, 0, 5, 9, 9, 60, {}, {}, false},
        {"cowering, the body", 1, 0, kBody, 1, 10, 5, 9, 9, 20, {}, {}, false},
        {"cowering, the shield", 1, 0, kShield, 1, 0, 5, 9, 9, 20, {}, {}, false},
        {"cowering, alarm 0", 1, 0, kAlarm, 0, 0, 5, 9, 9, 20, {}, {}, false},
    };
    Start(leveltest::WalledRoom());
    CInstance* body = First(Obj::obj_collision_zindle);
    CInstance* shield = Create(20, 200, "Shield", Obj::obj_zindleshield);
    CInstance* peer = Create(200, 200, "Friend_Foe", Obj::obj_rogut_regular);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CInstance* enemy = Create(40, 40, "Friend_Foe", Obj::obj_rogut_regular);
        hvl::Set(enemy, HVL_VAR("stateCower"), r.cower);
        hvl::Set(enemy, HVL_VAR("sprite_index"), kOtherSprite);
        hvl::Set(enemy, HVL_VAR("image_index"), 2);
        hvl::CallBuiltin(enemy, enemy, HVL_FUNC("alarm_set"), 0, 20);
        hvl::Set(body, HVL_VAR("invin"), r.invin);
        SetVar(Obj::obj_aura, HVL_VAR("auraHEART"), 5);
        SetVar(Obj::obj_aura, HVL_VAR("auraBLAST"), 9);
        SetVar(Obj::obj_aura, HVL_VAR("auraCHARGE"), 9);
        // The peer is shared by all rows, so its state is set again each time; only the kCowering
        // row meets it cowering.
        hvl::Set(peer, HVL_VAR("stateCower"), r.contact == kCowering ? 1 : 0);
        // The count runs on from row to row, so only its growth over this one event says whether
        // the row vibrated.
        const int32_t envelopes = Envelopes();
        ClearRecords();
        switch (r.contact) {
        case kBody: hvl::Call(hvl_Object_obj_rogut_regular_Collision_obj_collision_zindle, enemy, body); break;
        case kShield: hvl::Call(hvl_Object_obj_rogut_regular_Collision_obj_zindleshield, enemy, shield); break;
        case kCowering:
        case kChasing: hvl::Call(hvl_Object_obj_rogut_regular_Collision_obj_rogut_regular, enemy, peer); break;
        case kAlarm: hvl::Call(hvl_Object_obj_rogut_regular_Alarm_0, enemy, enemy); break;
        }
        EXPECT_EQ(Of(enemy, HVL_VAR("stateCower")), r.cowerAfter);
        EXPECT_EQ(Of(body, HVL_VAR("invin")), r.invinAfter);
        EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraHEART")), r.hearts);
        EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraBLAST")), r.blast);
        EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraCHARGE")), r.charge);
        EXPECT_EQ(AlarmN(enemy, 0), r.alarm);
        EXPECT_EQ(SoundIds(), r.sounds);
        EXPECT_EQ(BurstIds(), r.bursts);
        for (const leveltest::SoundCall& s : leveltest::g_sounds) EXPECT_EQ(s.gain, 0.5);
        // The enemy is at x 40 and the peer at 200, so this also shows that a burst appears at the
        // enemy and not at what it touched.
        for (const leveltest::BurstCall& b : leveltest::g_bursts) EXPECT_EQ(b.x, 40);
        EXPECT_EQ(Envelopes(), envelopes + (r.vibration ? 1 : 0));
        // A bump shows the cower sprite at once; the end of cowering the chase sprite.
        const bool bumped = r.cowerAfter == 1 && r.cower == 0 && r.contact != kCowering;
        // An enemy that starts cowering because of a peer keeps its sprite and frame within the
        // event, which is why bumped leaves out the kCowering row.
        EXPECT_EQ(Of(enemy, HVL_VAR("sprite_index")),
                  bumped ? Spr::rogut_cower : r.contact == kAlarm ? Spr::rogut_chase : kOtherSprite);
        EXPECT_EQ(Of(enemy, HVL_VAR("image_index")), bumped || r.contact == kAlarm ? 0 : 2);
        Destroy(enemy);
    }
}

// Both enemies stand 18 pixels from the player at x 128, one on each side. The first contact takes
// a heart and sets invin to 10; the second finds invin above 0 and does nothing, so 5 hearts
// become 4 and one bump is heard.
TEST_F(Enemy, TwoEnemiesReachingThePlayerInOneStepCostOneHeart)
{
    Start(leveltest::WalledRoom());
    Create(110, 128, "Friend_Foe", Obj::obj_rogut_regular);
    Create(146, 128, "Friend_Foe", Obj::obj_rogut_regular);
    Frames(1);
    EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraHEART")), 4);
    EXPECT_EQ(Num(Obj::obj_collision_zindle, HVL_VAR("invin")), 10);
    EXPECT_EQ(Sounds(Snd::rogut_bump).size(), 1u);
}

TEST_F(Enemy, TheLastHeartRemovesEveryEnemyAndSchedulesTheRestart)
{
    Start(leveltest::WalledRoom());
    SetVar(Obj::obj_aura, HVL_VAR("auraHEART"), 1);
    Create(110, 128, "Friend_Foe", Obj::obj_rogut_regular);
    // Far from the player and never in contact, so its removal shows that the death clears all
    // regular enemies and not just the one that struck. The spawning one is a different object and
    // stays.
    Create(40, 40, "Friend_Foe", Obj::obj_rogut_regular);
    CInstance* growing = Create(200, 40, "Friend_Foe", Obj::obj_rogut_spawning);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_rogut_regular), 0);
    EXPECT_EQ(Count(Obj::obj_rogut_spawning), 1);
    EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraHEART")), 0);
    // An assertion and not an expectation, because the next line reads element 0.
    ASSERT_EQ(Sounds(Snd::zindle_death).size(), 1u);
    EXPECT_EQ(Sounds(Snd::zindle_death)[0].gain, 0.5);
    CInstance* body = First(Obj::obj_collision_zindle);
    EXPECT_EQ(AlarmN(body, 1), 240);
    // Pausing does not hold the body's alarm: the restart comes all the same
    // and the paused screen goes with the room.
    ASSERT_EQ(Count(Obj::obj_pause), 1);
    // Set after the death, with the alarm at 240; the 9 frames that follow bring it to 231.
    SetVar(Obj::obj_pause, HVL_VAR("pause"), 1);
    Frames(9);
    EXPECT_EQ(AlarmN(body, 1), 231);
    EXPECT_EQ(Count(Obj::obj_rogut_spawning), 1);
    // The spawn-in would become an enemy and strike again: it goes, and the
    // alarm is brought to its last step, which restarts the room.
    Destroy(growing);
    // With 2 on the alarm the first frame counts to 1 and leaves the hearts at 0; the second
    // reaches 0, and the 5 hearts show that the room has started afresh.
    hvl::CallBuiltin(body, body, HVL_FUNC("alarm_set"), 1, 2);
    Frames(1);
    EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraHEART")), 0);
    Frames(1);
    EXPECT_EQ(Num(Obj::obj_aura, HVL_VAR("auraHEART")), 5);
    // The records are not cleared in this test, so the single death sound covers the restart too.
    EXPECT_EQ(Sounds(Snd::zindle_death).size(), 1u);
    EXPECT_NE(Num(Obj::obj_pause, HVL_VAR("pause")), 1);
}

// A bullet's hit judged after its damage: alive, the hit burst and sound 20;
// killed, the death burst, sound 19 and a kill point; each sound at a pitch
// drawn from 0.5 to 2.
TEST_F(Enemy, ABulletHitOrKillPlaysItsSoundAtARandomPitch)
{
    // The hp here is what is left after the damage: 1 is still a hit, 0 is a kill.
    const struct {
        double hp;
        double sound, burst, killscore;
    } cases[] = {{9, Snd::rogut_hit, Psys::rogut_hit, 0}, {1, Snd::rogut_hit, Psys::rogut_hit, 0},
                 {0, Snd::rogut_death, Psys::death_bullet, 1}};
    Start(leveltest::WalledRoom());
    SetVar(Obj::obj_pause, HVL_VAR("pause"), 1);
    CInstance* enemy = Create(40, 40, "Friend_Foe", Obj::obj_rogut_regular);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hp);
        SetVar(Obj::obj_zindle, HVL_VAR("killscore"), 0);
        hvl::Set(enemy, HVL_VAR("hp"), c.hp);
        std::vector<double> pitches;
        // Forty draws, because one pitch could not show that it varies. The check after the loop
        // fails only if all 40 equal the first. The event does not remove the enemy itself, so the
        // same one can be killed 40 times, for a killscore of 40.
        for (int i = 0; i < 40; ++i) {
            ClearRecords();
            hvl::Call(hvl_Object_obj_rogut_regular_Other_ev_user0, enemy, enemy);
            ASSERT_EQ(SoundIds(), std::vector<double>{c.sound});
            EXPECT_EQ(BurstIds(), std::vector<double>{c.burst});
            const leveltest::SoundCall s = leveltest::g_sounds[0];
            EXPECT_EQ(s.gain, 0.5);
            EXPECT_EQ(s.offset, 0);
            EXPECT_GE(s.pitch, 0.5);
            EXPECT_LE(s.pitch, 2);
            pitches.push_back(s.pitch);
        }
        EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("killscore")), 40 * c.killscore);
        EXPECT_NE(std::count(pitches.begin(), pitches.end(), pitches[0]), std::ptrdiff_t(pitches.size()));
        // Kills may have dropped pickups. Given an object, instance_destroy removes all its
        // instances, so no case leaves pickups lying for the next.
        for (int32_t p : {Obj::obj_aura_heart, Obj::obj_aura_dash, Obj::obj_aura_blast, Obj::obj_aura_charge,
                          Obj::obj_aura_fury})
            hvl::CallBuiltin(G(), G(), HVL_FUNC("instance_destroy"), p);
    }
}

// For each kind in turn, six lying pickups must keep a kill from rolling at all, while the point,
// sound and burst of the kill stay as usual.
TEST_F(Enemy, SixPickupsOfOneKindStopTheBulletKillsDrop)
{
    Start(leveltest::WalledRoom());
    SetVar(Obj::obj_pause, HVL_VAR("pause"), 1);
    const int32_t pickups[] = {Obj::obj_aura_heart, Obj::obj_aura_dash, Obj::obj_aura_blast, Obj::obj_aura_charge,
                               Obj::obj_aura_fury};
    for (int32_t kind : pickups) {
        SCOPED_TRACE(kind);
        std::vector<CInstance*> lying;
        for (int i = 0; i < 6; ++i) lying.push_back(Create(20 + 4 * i, 220, "Auras_and_Foods", kind));
        CInstance* enemy = Create(40, 40, "Friend_Foe", Obj::obj_rogut_regular);
        hvl::Set(enemy, HVL_VAR("hp"), 0);
        // A marker outside the rolls of 1 to 8. If it is still there after the event no roll was
        // made, which the absence of a new pickup alone would not prove, as some rolls drop
        // nothing.
        hvl::Set(enemy, HVL_VAR("enemyDrop"), 42);
        // The score is not reset between kinds, so the check is made against its value just before
        // the kill.
        const double kills = Num(Obj::obj_zindle, HVL_VAR("killscore"));
        ClearRecords();
        hvl::Call(hvl_Object_obj_rogut_regular_Other_ev_user0, enemy, enemy);
        EXPECT_EQ(Of(enemy, HVL_VAR("enemyDrop")), 42);
        EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("killscore")), kills + 1);
        EXPECT_EQ(SoundIds(), std::vector<double>{Snd::rogut_death});
        EXPECT_EQ(BurstIds(), std::vector<double>{Psys::death_bullet});
        for (int32_t p : pickups) EXPECT_EQ(Count(p), p == kind ? 6 : 0);
        // With five of them the roll comes back.
        Destroy(lying.back());
        hvl::Call(hvl_Object_obj_rogut_regular_Other_ev_user0, enemy, enemy);
        EXPECT_NE(Of(enemy, HVL_VAR("enemyDrop")), 42);
        for (CInstance* p : lying) Destroy(p);
        Destroy(enemy);
        Frames(1);
        // The kill with five lying did roll and may have dropped any kind. These are removed so
        // that the next kind's counts start from zero.
        for (int32_t p : pickups) hvl::CallBuiltin(G(), G(), HVL_FUNC("instance_destroy"), p);
    }
}

TEST_F(Enemy, PausedEnemiesStandTurnAndStopCoweringOnTime)
{
    Start(leveltest::WalledRoom());
    SetVar(Obj::obj_pause, HVL_VAR("pause"), 1);
    CInstance* chaser = Create(40, 40, "Friend_Foe", Obj::obj_rogut_regular);
    CInstance* coward = Create(200, 40, "Friend_Foe", Obj::obj_rogut_regular);
    // Called directly, with the enemy as its own other, to put it into cowering with alarm 0 at 60
    // without bringing a shield near it.
    hvl::Call(hvl_Object_obj_rogut_regular_Collision_obj_zindleshield, coward, coward);
    Frames(1);
    EXPECT_EQ(Of(chaser, HVL_VAR("speed")), 0);
    EXPECT_EQ(Of(coward, HVL_VAR("speed")), 0);
    EXPECT_EQ(Of(coward, HVL_VAR("image_alpha")), 0.5);
    // The player is 88 right and 88 down of the enemy. Directions run counterclockwise from the
    // right with y pointing down, so that diagonal is 315, and straight down is 270 once the
    // player's x is 40.
    EXPECT_NEAR(Of(chaser, HVL_VAR("direction")), 315, 1e-9); // toward (128, 128)
    // The player moves: the enemy turns toward it but stays put.
    SetVar(Obj::obj_collision_zindle, HVL_VAR("x"), 40);
    Frames(2);
    EXPECT_NEAR(Of(chaser, HVL_VAR("direction")), 270, 1e-9);
    EXPECT_NEAR(Of(chaser, HVL_VAR("image_angle")), 270, 1e-9);
    EXPECT_EQ(Of(chaser, HVL_VAR("x")), 40);
    EXPECT_EQ(Of(chaser, HVL_VAR("y")), 40);
    // Its cowering alarm counts on while paused: 60 at the bump, 3 frames since.
    EXPECT_EQ(AlarmN(coward, 0), 57);
    EXPECT_EQ(Of(coward, HVL_VAR("stateCower")), 1);
    // Skips the rest of the period: the alarm runs out in the next frame. The state and alpha
    // return to chasing, but the speed stays 0 because the pause is still on.
    hvl::CallBuiltin(coward, coward, HVL_FUNC("alarm_set"), 0, 1);
    Frames(1);
    EXPECT_EQ(Of(coward, HVL_VAR("stateCower")), 0);
    EXPECT_EQ(Of(coward, HVL_VAR("speed")), 0);
    EXPECT_EQ(Of(coward, HVL_VAR("image_alpha")), 1);
}

// The limit lies between 5 and 6: at 5 hit points or fewer the enemy chases at 4 with the hurt
// sprite, at 6 or more at 5 with the chase sprite. Cowering goes before both, with speed -5, the
// cower sprite and half alpha.
TEST_F(Enemy, FiveHitPointsAreWounded)
{
    struct Case {
        double hp, cower;
        double speed, sprite, alpha;
    };
    const Case cases[] = {
        {4, 0, 4, Spr::rogut_hurt, 1},   {5, 0, 4, Spr::rogut_hurt, 1}, {6, 0, 5, Spr::rogut_chase, 1},
        {10, 0, 5, Spr::rogut_chase, 1}, {5, 1, -5, Spr::rogut_cower, 0.5},
    };
    Start(leveltest::WalledRoom());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hp " << c.hp << " cower " << c.cower);
        CInstance* enemy = Create(40, 40, "Friend_Foe", Obj::obj_rogut_regular);
        hvl::Set(enemy, HVL_VAR("hp"), c.hp);
        hvl::Set(enemy, HVL_VAR("stateCower"), c.cower);
        // No case expects 9, so a matching speed must have been set by the enemy's own step.
        hvl::Set(enemy, HVL_VAR("speed"), 9);
        Frames(1);
        EXPECT_EQ(Of(enemy, HVL_VAR("speed")), c.speed);
        EXPECT_EQ(Of(enemy, HVL_VAR("sprite_index")), c.sprite);
        EXPECT_EQ(Of(enemy, HVL_VAR("image_alpha")), c.alpha);
        Destroy(enemy);
    }
    // A wounded enemy whose cowering just ended chases at 4 and does not keep backing away.
    CInstance* enemy = Create(40, 40, "Friend_Foe", Obj::obj_rogut_regular);
    hvl::Set(enemy, HVL_VAR("hp"), 5);
    hvl::Call(hvl_Object_obj_rogut_regular_Collision_obj_zindleshield, enemy, enemy);
    Frames(1);
    EXPECT_EQ(Of(enemy, HVL_VAR("speed")), -5);
    hvl::CallBuiltin(enemy, enemy, HVL_FUNC("alarm_set"), 0, 1);
    // One frame does both: the alarm ends the cowering, then the step picks the wounded chase
    // speed, so -5 turns to 4 without a frame in between.
    Frames(1);
    EXPECT_EQ(Of(enemy, HVL_VAR("stateCower")), 0);
    EXPECT_EQ(Of(enemy, HVL_VAR("speed")), 4);
    EXPECT_EQ(Of(enemy, HVL_VAR("sprite_index")), Spr::rogut_hurt);
}

// With a string in the hearts or blast counter, both contacts must still make the enemy cower,
// leave the string as it is, and not take it for an empty counter that means death.
TEST_F(Enemy, CountersThatAreNotNumbersAreLeftAlone)
{
    Start(leveltest::WalledRoom());
    CInstance* body = First(Obj::obj_collision_zindle);
    for (const char* counter : {"auraHEART", "auraBLAST"}) {
        SCOPED_TRACE(counter);
        const VariableSlot& slot = std::string(counter) == "auraHEART" ? HVL_VAR("auraHEART") : HVL_VAR("auraBLAST");
        SetVar(Obj::obj_aura, slot, hvl::String("x"));
        CInstance* enemy = Create(40, 40, "Friend_Foe", Obj::obj_rogut_regular);
        // With invin above 0 the body contact would do nothing and the heart counter would not be
        // put to the test.
        hvl::Set(body, HVL_VAR("invin"), 0);
        hvl::Call(hvl_Object_obj_rogut_regular_Collision_obj_collision_zindle, enemy, body);
        // The body contact has just made it cower, and a cowering enemy's shield contact costs
        // nothing; it must be chasing again for the blast counter to be reached.
        hvl::Set(enemy, HVL_VAR("stateCower"), 0);
        hvl::Call(hvl_Object_obj_rogut_regular_Collision_obj_zindleshield, enemy, enemy);
        EXPECT_EQ(Var(Obj::obj_aura, slot).Kind(), RV_STRING);
        EXPECT_EQ(Of(enemy, HVL_VAR("stateCower")), 1);
        EXPECT_EQ(Count(Obj::obj_rogut_regular), 1);
        EXPECT_TRUE(Sounds(Snd::zindle_death).empty());
        Destroy(enemy);
        // Back to a number before the frame runs, so the other objects' steps do not see the
        // string.
        SetVar(Obj::obj_aura, slot, 5);
        Frames(1);
    }
    // Checked once at the end, so it covers the contacts with both counters.
    EXPECT_EQ(m_console.Text().find("ERROR"), std::string::npos);
}

TEST_F(Enemy, LeavesATrailEveryTenStepsFromItsTwentieth)
{
    Start(leveltest::WalledRoom());
    // The pause holds the enemy at x 40, where the burst is expected, and keeps it from reaching
    // the player; its alarms count on.
    SetVar(Obj::obj_pause, HVL_VAR("pause"), 1);
    CInstance* enemy = Create(40, 40, "Friend_Foe", Obj::obj_rogut_regular);
    EXPECT_EQ(AlarmN(enemy, 1), 20);
    ClearRecords();
    Frames(19);
    EXPECT_TRUE(leveltest::g_bursts.empty());
    // The 20th frame fires the alarm, which leaves one trail and sets itself to 10 for the next.
    Frames(1);
    ASSERT_EQ(BurstIds(), std::vector<double>{Psys::rogut_trail});
    EXPECT_EQ(leveltest::g_bursts[0].x, 40);
    EXPECT_EQ(AlarmN(enemy, 1), 10);
    Frames(10);
    EXPECT_EQ(BurstIds(), (std::vector<double>{Psys::rogut_trail, Psys::rogut_trail}));
}

// The trails go into the one particle system the game's bursts share, made
// at the first trail: however many enemies leave trails for however long,
// the systems number one more than before (zindle_play_test counts their
// particles).
TEST_F(Enemy, TrailsShareOneParticleSystem)
{
    Start(leveltest::WalledRoom());
    SetVar(Obj::obj_pause, HVL_VAR("pause"), 1);
    // Taken before the first trail, since that is what makes the shared system.
    const int32_t systems = ParticleSystem_Census(nullptr, nullptr);
    for (int i = 0; i < 3; ++i) Create(40 + 20 * i, 40, "Friend_Foe", Obj::obj_rogut_regular);
    ClearRecords();
    Frames(600);
    // Each enemy leaves trails at steps 20, 30 and so on to 600, which is (600 - 20) / 10 + 1 =
    // 59, or 177 for the three. The ids are all equal, so the order among the enemies does not
    // matter.
    EXPECT_EQ(BurstIds(), std::vector<double>(3 * 59, Psys::rogut_trail));
    EXPECT_EQ(ParticleSystem_Census(nullptr, nullptr), systems + 1);
}

// ---- kills in both pair orders ------------------------------------------------------------------------

// What one kill left behind.
struct Kill {
    // The drop is the enemy's own enemyDrop roll, kept beside the pickups so a test can check that
    // the two agree.
    double killscore, drop;
    std::vector<double> sounds, bursts;
    std::vector<int32_t> pickups; // count of each droppable pickup
    // Compares all members, and the lists in order, so a single EXPECT_EQ holds the two event
    // orders to the same outcome.
    bool operator==(const Kill&) const = default;
};

class Kills : public Enemy {
protected:
    // The order matters: a bullet kill's roll is the index plus 1, and the blast test's table is
    // lined up with it.
    static constexpr int32_t kPickups[] = {Obj::obj_aura_heart, Obj::obj_aura_dash, Obj::obj_aura_blast,
                                           Obj::obj_aura_charge, Obj::obj_aura_fury};

    // A projectile (a bullet, or a blast without points: it stands) and an
    // enemy with 1 hit point meet. The projectile moving into a paused,
    // standing enemy is the candidate of the pair, and its event runs first;
    // an enemy running into a standing projectile is, and the enemy's turn of
    // the pair comes first.
    Kill Meet(int32_t projectile, bool enemyMoves)
    {
        // Each meeting starts a new game and tears it down at the end, so a test can run two and
        // neither sees the other's score, pickups or random state.
        Start(leveltest::WalledRoom());
        SetVar(Obj::obj_zindle, HVL_VAR("image_angle"), 0);
        SetVar(Obj::obj_aura, HVL_VAR("auraBLAST"), 0);
        // The pause is what makes the enemy stand while the projectile still flies; without it the
        // enemy chases the player at (128, 128), to its right.
        SetVar(Obj::obj_pause, HVL_VAR("pause"), enemyMoves ? 0 : 1);
        CInstance* enemy = Create(60, 128, "Friend_Foe", Obj::obj_rogut_regular);
        hvl::Set(enemy, HVL_VAR("hp"), 1);
        Frames(2); // it settles: no longer a new instance
        EXPECT_EQ(Count(Obj::obj_rogut_regular), 1);
        // Read after the settling frames, as an unpaused enemy has already moved from 60 by then.
        // The projectile is placed 28 pixels from here, ahead of a moving enemy or behind a
        // standing one.
        const double startX = Of(enemy, HVL_VAR("x"));
        CInstance* shot = Create(enemyMoves ? startX + 28 : startX - 28, 128, "Bullet", projectile);
        if (enemyMoves) hvl::Set(shot, HVL_VAR("speed"), 0);
        else if (projectile == Obj::obj_zindleblast) hvl::Set(shot, HVL_VAR("speed"), 15);
        // The same seed just before the contact gives both orders the same roll. Without it the
        // drops could differ for reasons that have nothing to do with the event order.
        hvl::CallBuiltin(G(), G(), HVL_FUNC("random_set_seed"), 1234);
        // Comes after the projectile is created, so its launch burst is left out of the kill's
        // records.
        ClearRecords();
        // Runs to the frame of the contact, at most 8. Stopping there matters, because the enemy's
        // hp, position and roll are read next and it is gone one frame later.
        for (int i = 0; i < 8 && Count(Obj::obj_rogut_regular) == 1 && Of(enemy, HVL_VAR("hp")) > 0; ++i) Frames(1);
        EXPECT_EQ(Of(enemy, HVL_VAR("hp")), 0);
        // The enemy moved (or not) until the contact.
        if (enemyMoves) EXPECT_GT(Of(enemy, HVL_VAR("x")), startX);
        else EXPECT_EQ(Of(enemy, HVL_VAR("x")), startX);
        Kill k{Num(Obj::obj_zindle, HVL_VAR("killscore")), Of(enemy, HVL_VAR("enemyDrop")), SoundIds(), BurstIds(), {}};
        for (const leveltest::BurstCall& b : leveltest::g_bursts) EXPECT_EQ(b.x, Of(enemy, HVL_VAR("x")));
        for (int32_t p : kPickups) k.pickups.push_back(Count(p));
        Frames(1);
        EXPECT_EQ(Count(Obj::obj_rogut_regular), 0);
        // Called by hand so the next Meet can start again. The test framework calls it once more
        // when the test ends, so it has to bear being run twice in a row.
        TearDown();
        return k;
    }
};

TEST_F(Kills, ABulletKillCountsWhicheverEventRunsFirst)
{
    const Kill first = Meet(Obj::obj_bullet, false);
    const Kill second = Meet(Obj::obj_bullet, true);
    // Once the two are equal, the checks below on the first hold for the second as well.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.killscore, 1);
    EXPECT_EQ(first.sounds, std::vector<double>{Snd::rogut_death});
    EXPECT_EQ(first.bursts, std::vector<double>{Psys::death_bullet});
    // The roll 1 to 5 drops its pickup, 6 to 8 nothing.
    for (size_t i = 0; i < std::size(kPickups); ++i) EXPECT_EQ(first.pickups[i], first.drop == double(i + 1) ? 1 : 0);
    EXPECT_GE(first.drop, 1);
    EXPECT_LE(first.drop, 8);
}

TEST_F(Kills, ABlastKillCountsWhicheverEventRunsFirst)
{
    const Kill first = Meet(Obj::obj_zindleblast, false);
    const Kill second = Meet(Obj::obj_zindleblast, true);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.killscore, 0); // a blast kill earns no point
    // The launch burst of the blast is not the kill's; without points it has no launch sound.
    EXPECT_EQ(first.sounds, std::vector<double>{Snd::rogut_death});
    EXPECT_EQ(first.bursts, std::vector<double>{Psys::death_blast});
    // The roll that drops each pickup, in the order of kPickups. A roll of 4 gives one dash and
    // nothing else; an odd roll matches no entry and drops nothing; -1 is never rolled, which
    // keeps fury at zero.
    const int32_t table[] = {2, 4, 6, 8, -1}; // heart, dash, blast, charge; never fury
    for (size_t i = 0; i < std::size(kPickups); ++i) EXPECT_EQ(first.pickups[i], first.drop == table[i] ? 1 : 0);
}

} // namespace enemy_test

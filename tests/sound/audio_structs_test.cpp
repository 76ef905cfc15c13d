// Buses and effects as scripts see them in a running game: the bus and
// effect builtins, the members with their ranges and errors, effects in bus
// slots (library instances made and freed), the equaliser's bands, the
// structs across collections, and effect settings heard in the mix.
#include <cmath>
#include <string>
#include <vector>

#include "audio/buses.h"
#include "audio/vval.h"
#include "core/array.h"
#include "core/builtin_variable.h"
#include "core/error.h"
#include "core/exception.h"
#include "core/gc.h"
#include "core/property.h"
#include "core/variable.h"
#include "sound/audio_structs.h"
#include "sound_fixture.h"

namespace sound_test {
namespace {

// Every test starts with a running game that has done one frame. Get, Set and Call each overwrite
// lastError, so a test must check it before its next access.
class AudioStructs : public SoundGame {
protected:
    void SetUp() override
    {
        SoundGame::SetUp();
        ASSERT_TRUE(Start()) << console;
        Frame();
    }
    // A member read (indexed when index is given); the error goes to lastError.
    RValue Get(VVObjectBase* o, const char* member, int32_t index = ARRAY_INDEX_NONE)
    {
        // Starts as undefined, so a read that throws answers undefined instead of a leftover
        // value.
        RValue out{};
        out.kind = RV_UNDEFINED;
        lastError = Catch([&] { Variable_GetFromObject(o, Code_Variable_FindAlloc(member), index, &out, false, false); });
        return out;
    }
    double GetNumber(VVObjectBase* o, const char* member)
    {
        RValue v = Get(o, member);
        return RValue_AsReal(&v);
    }
    void Set(VVObjectBase* o, const char* member, RValue value, int32_t index = ARRAY_INDEX_NONE)
    {
        // A successful write leaves lastError empty, so an earlier error does not linger.
        lastError = Catch([&] { Variable_SetOnObject(o, Code_Variable_FindAlloc(member), index, &value); });
    }
    template <class F>
    static std::string Catch(F&& f)
    {
        try {
            f();
        } catch (const VVHVLException& e) {
            return e.Message();
        }
        return "";
    }
    VVObjectBase* Made(const char* builtin, std::vector<RValue> args = {})
    {
        RValue r = Call(builtin, std::move(args));
        // Anything but an object becomes null, which lets tests check for a refused creation. The
        // concrete type is not checked here; callers cast to the one they asked for.
        return RValue_Kind(&r) == RV_OBJECT ? r.obj : nullptr;
    }
    AudioEffectStruct* Effect(int32_t kind, std::vector<RValue> more = {})
    {
        // The kind has to be the first argument, so it goes in front of whatever the caller adds,
        // such as a parameter struct.
        more.insert(more.begin(), Num(kind));
        return static_cast<AudioEffectStruct*>(Made("audio_effect_create", std::move(more)));
    }
    AudioBusStruct* MainBus()
    {
        RValue v{};
        Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find("audio_bus_main"), ARRAY_INDEX_NONE, &v);
        // Null when the variable holds no object.
        return RValue_Kind(&v) == RV_OBJECT ? static_cast<AudioBusStruct*>(v.obj) : nullptr;
    }
    static RValue Obj(VVObjectBase* o)
    {
        RValue v{};
        RValue_InitObject(&v, o);
        return v;
    }
    // The last frame's left sample once changes have settled.
    float Level()
    {
        // The first 2400 frames are thrown away to let gain changes settle. The second block holds
        // 4800 floats in stereo, so index 4798 is the left sample of its last frame.
        Render(2400);
        const std::vector<float> block = Render(2400);
        return block.size() >= 2 ? block[block.size() - 2] : -1;
    }
    // Holds a struct through the global struct, so collections keep it.
    static void Hold(const char* name, VVObjectBase* o)
    {
        // A null object stores undefined under the name, which drops the reference and lets the
        // next collection take the struct.
        RValue v = o ? Obj(o) : Undef();
        JS_Put(GC_GlobalObject(), &v, name, false);
    }
    static int32_t LibrarySlot(int32_t bus, int32_t slot)
    {
        // The library answers -1 for an empty slot, so -2 shows that the call wrote nothing.
        int32_t e = -2;
        VVAL_BusGetEffect(bus, slot, &e);
        return e;
    }
};

TEST_F(AudioStructs, BuiltinsMakeBusesAndEffectsOfEveryKind)
{
    AudioBusStruct* main = MainBus();
    ASSERT_NE(main, nullptr);
    EXPECT_STREQ(main->ClassName(), "AudioBus");
    // The main bus has handle 0, so the first bus a script makes gets 1.
    EXPECT_EQ(main->GetHandle(), 0);
    auto* bus = static_cast<AudioBusStruct*>(Made("audio_bus_create"));
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->OBJECT_KIND, OBJKIND_AUDIO_BUS);
    EXPECT_EQ(bus->GetHandle(), 1);
    EXPECT_EQ(AudioBusStruct_Find(1), bus);

    // In order of kind: the loop below uses the kind number as the index, so the order matters.
    const char* const classes[] = {"BitcrusherEffect", "DelayEffect",   "GainEffect",    "HPF2Effect",
                                   "LPF2Effect",       "Reverb1Effect", "TremoloEffect", "PeakEQEffect",
                                   "HiShelfEffect",    "LoShelfEffect", "EQEffect",      "CompressorEffect"};
    for (int32_t kind = 0; kind < 12; ++kind) {
        AudioEffectStruct* e = Effect(kind);
        ASSERT_NE(e, nullptr) << kind;
        EXPECT_STREQ(e->ClassName(), classes[kind]);
        EXPECT_EQ(GetNumber(e, "type"), kind);
        const RValue bypass = Get(e, "bypass");
        EXPECT_EQ(RValue_Kind(&bypass), RV_BOOL);
    }
    // Kinds run from 0 to 11. The first number past them gives no struct, while a missing argument
    // raises an error.
    EXPECT_EQ(Made("audio_effect_create", {Num(12)}), nullptr);
    Call("audio_effect_create", {});
    EXPECT_EQ(lastError, "audio_effect_create requires at least 1 argument");

    // Emitters follow their bus; clearing sends them back to the main bus.
    const double emitter = Number("audio_emitter_create", {});
    Call("audio_emitter_bus", {Num(emitter), Obj(bus)});
    EXPECT_EQ(Made("audio_emitter_get_bus", {Num(emitter)}), bus);
    RValue ids = Call("audio_bus_get_emitters", {Obj(bus)});
    ASSERT_EQ(RValue_Kind(&ids), RV_ARRAY);
    ASSERT_EQ(ids.arr->length, 1);
    EXPECT_EQ(RValue_AsReal(ids.arr->ItemAt(0)), emitter);
    Call("audio_bus_clear_emitters", {Obj(bus)});
    EXPECT_EQ(Made("audio_emitter_get_bus", {Num(emitter)}), main);
    // An effect is a struct too, but the bus builtins look at the kind of struct and refuse it.
    Call("audio_bus_get_emitters", {Obj(Effect(2))});
    EXPECT_NE(lastError.find("needs to be an AudioBus struct"), std::string::npos) << lastError;
}

TEST_F(AudioStructs, MembersClampWhatTheyStore)
{
    AudioBusStruct* bus = static_cast<AudioBusStruct*>(Made("audio_bus_create"));
    struct Case {
        int32_t kind; // -1: the bus
        const char* member;
        double written;
        double stored;
    };
    // Values outside a range move to its nearest limit (40 becomes 16), and whole-number members
    // drop the fraction (20.9 becomes 20). The mix of 0.1 reads back as the nearest float, so it
    // is compared with double(0.1f).
    const Case cases[] = {
        {-1, "gain", -1, 0},
        {-1, "gain", NAN, 0}, // NaN takes the minimum
        {-1, "bypass", 0.7, 1},
        {0, "factor", 20.9, 20},
        {0, "resolution", 40, 16},
        {0, "mix", 0.1, double(0.1f)},
        {2, "gain", NAN, 0},
        {3, "cutoff", 30000, 21600}, // 0.45 of the 48000 Hz device
        {3, "cutoff", NAN, 10},
        {6, "shape", 2.7, 2},
        {11, "threshold", 0, 0.001},
    };
    for (const Case& c : cases) {
        // Effect cases each get a new effect, while the bus cases share one bus. Its gain
        // therefore still holds the result of the NaN case after the loop.
        VVObjectBase* o = c.kind < 0 ? static_cast<VVObjectBase*>(bus) : Effect(c.kind);
        Set(o, c.member, Num(c.written));
        // Checked before GetNumber, whose own read replaces lastError.
        EXPECT_EQ(lastError, "");
        EXPECT_DOUBLE_EQ(GetNumber(o, c.member), c.stored) << c.kind << " " << c.member << " " << c.written;
    }
    // The bus reads back from the library.
    double gain = -1;
    EXPECT_EQ(VVAL_BusGetParameter(bus->GetHandle(), 1, &gain), VVAL_OK);
    EXPECT_EQ(gain, 0); // the NaN written last
    // The read-only type refuses writes.
    Set(Effect(2), "type", Num(3));
    EXPECT_NE(lastError, "");
}

TEST_F(AudioStructs, EffectsOfABusTakeElementsByIndexOnly)
{
    AudioBusStruct* bus = static_cast<AudioBusStruct*>(Made("audio_bus_create"));
    AudioEffectStruct* delay = Effect(1);
    // Slots run from 0 to 7, so 8 is the first index refused. A negative index behaves
    // differently: the write is dropped without an error and the read gives undefined.
    Set(bus, "effects", Obj(delay), 8);
    EXPECT_EQ(lastError, "Invalid index 8 for array of size 8.");
    Set(bus, "effects", Obj(delay), -1);
    EXPECT_EQ(lastError, "");
    const RValue below = Get(bus, "effects", -1);
    EXPECT_EQ(RValue_Kind(&below), RV_UNDEFINED);
    Get(bus, "effects", 9);
    EXPECT_EQ(lastError, "Invalid index 9 for array of size 8.");
    RValue array{};
    RValue_NewArray(&array, 1);
    // Even a real array is refused, because each element has to pass through the slot code that
    // makes and frees library instances.
    Set(bus, "effects", array);
    EXPECT_EQ(lastError, "Cannot overwrite Struct.AudioBus.effects - access elements by index.");
    Set(bus, "effects", Num(5), 0);
    EXPECT_EQ(lastError, "Elements in AudioBus.effects must be either of type Struct.AudioEffect or undefined.");

    // One struct in two slots: two library instances that share its values.
    Set(bus, "effects", Obj(delay), 0);
    Set(bus, "effects", Obj(delay), 1);
    ASSERT_EQ(delay->InstanceHandles().size(), 2u);
    EXPECT_EQ(LibrarySlot(bus->GetHandle(), 0), delay->InstanceHandles()[0]);
    EXPECT_EQ(LibrarySlot(bus->GetHandle(), 1), delay->InstanceHandles()[1]);
    RValue whole = Get(bus, "effects");
    ASSERT_EQ(RValue_Kind(&whole), RV_ARRAY);
    ASSERT_EQ(whole.arr->length, 8);
    EXPECT_EQ(whole.arr->ItemAt(1)->obj, delay);
    EXPECT_EQ(RValue_Kind(whole.arr->ItemAt(2)), RV_UNDEFINED);
    // Kept before slot 0 is cleared, because the list closes up: the instance of slot 1 moves from
    // index 1 to index 0 but keeps its handle.
    const int32_t second = delay->InstanceHandles()[1];
    Set(bus, "effects", Undef(), 0);
    EXPECT_EQ(LibrarySlot(bus->GetHandle(), 0), -1);
    ASSERT_EQ(delay->InstanceHandles().size(), 1u);
    EXPECT_EQ(delay->InstanceHandles()[0], second);
    EXPECT_EQ(Get(bus, "effects", 1).obj, delay);
}

TEST_F(AudioStructs, EqualiserBandsTakeTheirDefaults)
{
    // A NaN boost marks a band that has no gain to check.
    struct Band {
        const char* name;
        const char* frequency;
        double hz;
        double boostDb; // without a parameter struct
    };
    const Band bands[] = {{"loshelf", "freq", 200, 12}, {"eq1", "freq", 500, -24}, {"eq4", "freq", 3000, 0},
                          {"hishelf", "freq", 5000, 18}, {"hicut", "cutoff", 21600, NAN}};
    AudioEffectStruct* plain = Effect(10);
    // An empty parameter struct is not the same as none: with it the gains start flat at 1,
    // without it they take the boosts of the table.
    AudioEffectStruct* given = Effect(10, {Struct({})});
    for (const Band& b : bands) {
        RValue band = Get(plain, b.name);
        ASSERT_EQ(RValue_Kind(&band), RV_OBJECT) << b.name;
        EXPECT_EQ(GetNumber(band.obj, b.frequency), b.hz) << b.name;
        if (std::isnan(b.boostDb)) continue;
        // The table is in decibels while the member is a linear factor: 12 dB gives about 3.98,
        // -24 dB about 0.063 and 0 dB exactly 1.
        EXPECT_DOUBLE_EQ(GetNumber(band.obj, "gain"), std::pow(10.0, b.boostDb / 20)) << b.name;
        RValue flat = Get(given, b.name);
        EXPECT_DOUBLE_EQ(GetNumber(flat.obj, "gain"), 1) << b.name;
    }
    // Placed in a slot, the equaliser's instance holds one instance of every band.
    Set(MainBus(), "effects", Obj(plain), 0);
    ASSERT_EQ(plain->InstanceHandles().size(), 1u);
    // The band is fetched while the equaliser is in its slot and looked at again after removal, to
    // show that its instance goes with the equaliser's.
    RValue locut = Get(plain, "locut");
    EXPECT_EQ(static_cast<AudioEffectStruct*>(locut.obj)->InstanceHandles().size(), 1u);
    Set(MainBus(), "effects", Undef(), 0);
    EXPECT_EQ(static_cast<AudioEffectStruct*>(locut.obj)->InstanceHandles().size(), 0u);
}

TEST_F(AudioStructs, StructsLiveWhileReferencedAndFreeTheirBus)
{
    GC_SetCheckMode(true);
    AudioBusStruct* bus = static_cast<AudioBusStruct*>(Made("audio_bus_create"));
    // Kept as a plain number, because the struct must not be touched once it has been collected.
    const int32_t handle = bus->GetHandle();
    // The local pointer does not keep the bus alive; the collector sees only the reference stored
    // under the global struct.
    Hold("held_bus", bus);
    // The effect is referenced by the slot only; the equaliser's bands by the equaliser only.
    Set(bus, "effects", Obj(Effect(10)), 3);
    GC_CollectAll();
    GC_CollectAll();
    RValue eq = Get(bus, "effects", 3);
    ASSERT_EQ(RValue_Kind(&eq), RV_OBJECT);
    EXPECT_EQ(GetNumber(eq.obj, "type"), 10);
    EXPECT_EQ(GetNumber(Get(eq.obj, "hishelf").obj, "freq"), 5000);
    EXPECT_EQ(Get(MainBus(), "gain").val, 1);
    EXPECT_EQ(GC_CheckFaults(), 0);

    // Drops the only reference to the bus. The collections that follow must remove the struct, its
    // entry in the handle lookup and the bus in the library.
    Hold("held_bus", nullptr);
    GC_CollectAll();
    GC_CollectAll();
    EXPECT_EQ(AudioBusStruct_Find(handle), nullptr);
    double v = 0;
    EXPECT_EQ(VVAL_BusGetParameter(handle, 1, &v), VVAL_ERR_INVALID_HANDLE) << "the library bus went with its struct";
    // The main bus was never held by the test, yet it outlives the same collections.
    EXPECT_NE(MainBus(), nullptr);
    EXPECT_EQ(GC_CheckFaults(), 0);
    GC_SetCheckMode(false);
}


TEST_F(AudioStructs, BusEffectSettingsReachTheMix)
{
    ASSERT_GE(Number("audio_play_sound", {Num(0), Num(0), Num(1)}), 400001);
    Frame();
    const float dry = Level();
    // Silence would make the gain checks below pass with any factor, so the dry level must be
    // clearly above zero. Sound 0 holds one constant sample value, so levels taken at different
    // moments can be compared.
    ASSERT_GT(std::fabs(dry), 0.001f);

    AudioBusStruct* main = MainBus();
    AudioEffectStruct* gain = Effect(2, {Struct({{"gain", Num(0.25)}})});
    Set(main, "effects", Obj(gain), 0);
    EXPECT_NEAR(Level(), dry * 0.25f, 1e-5);
    // The effect already sits in a slot, so this write has to reach its library instance as well
    // as the struct.
    Set(gain, "gain", Num(0.5));
    EXPECT_NEAR(Level(), dry * 0.5f, 1e-5);
    // Bypass brings back the dry level although the gain of 0.5 stays stored; it applies again
    // once bypass is off.
    Set(gain, "bypass", Num(1));
    EXPECT_NEAR(Level(), dry, 1e-5);
    Set(gain, "bypass", Num(0));
    Set(main, "bypass", Num(1)); // the bus skips its chain
    EXPECT_NEAR(Level(), dry, 1e-5);
    Set(main, "bypass", Num(0));
    // The effect's 0.5 and the bus's 3 multiply to 1.5 times the dry level.
    Set(main, "gain", Num(3));
    EXPECT_NEAR(Level(), dry * 0.5f * 3, 1e-5) << "the bus's gain after its chain";
}

// Uses the base fixture directly, because AudioStructs has already started a game with audio in
// its SetUp.
TEST_F(SoundGame, WithoutAudioThereAreNoBusOrEffectStructs)
{
    ASSERT_TRUE(Start("-noaudio")) << console;
    Frame();
    for (const char* builtin : {"audio_bus_create", "audio_effect_create"}) {
        // The prefix "audio_" is six letters long, so letter 6 is 'b' or 'e'. Only the effect
        // builtin needs an argument; without one it could fail for that reason instead of
        // answering undefined.
        RValue r = Call(builtin, builtin[6] == 'e' ? std::vector<RValue>{Num(2)} : std::vector<RValue>{});
        EXPECT_EQ(RValue_Kind(&r), RV_UNDEFINED) << builtin;
        EXPECT_EQ(lastError, "") << builtin;
    }
    RValue main{};
    Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find("audio_bus_main"), ARRAY_INDEX_NONE, &main);
    EXPECT_EQ(RValue_Kind(&main), RV_UNDEFINED);
    EXPECT_EQ(Audio_GetMainBusStruct(), nullptr);
}

} // namespace
} // namespace sound_test

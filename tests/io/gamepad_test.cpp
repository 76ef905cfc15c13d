// Gamepad slots and builtins over a scripted headless backend (standard and
// raw pads, mappings, legacy joysticks), then a virtual pad through the real
// SDL path: plugged, moved and unplugged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "builtins/sandbox.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "io/gamepad.h"
#include "io_game.h"
#include "runner/event.h"
#include "io/gamepad_builtins.h"
#include "io/gamepad_mapping.h"
#include "platform/backend.h"
#include "platform/backend_headless.h"
#include "platform/command_line.h"
#include "platform/shared_block.h"
#include "runner/async_events.h"
#include "core/graphics_service.h"
#include "world/drawing_service.h"
#include "runner/runner_test_support.h"
#include "runner/game_header.h"
#include "runner/game_state.h"
#include "world/sequence_service.h"

#include <SDL.h>

namespace {

// One delivered System event's map.
struct PadEvent {
    std::string type;
    double pad;
    // Memberwise equality lets a test compare the whole delivered list at once, so the order of
    // events and their number are checked along with their content.
    bool operator==(const PadEvent&) const = default;
};
// A global because performEventAll is a plain function pointer: NotePadEvent has no context
// argument through which to reach a test object.
std::vector<PadEvent> g_padEvents;

// Reads one entry of an event map. A string entry comes back as the result; any other kind comes
// back as "" with its value written through number when that is given. An absent key gives
// "<missing>", which cannot be mistaken for an empty string.
std::string PadMapText(CDS_Map* map, const char* name, double* number)
{
    RValue key{};
    RValue_SetString(&key, name);
    const DSMapNode* node = map->Find(&key);
    // The key serves just the lookup, so it is released here, ahead of the three returns below.
    RValue_FreeIfRef(&key);
    if (!node) return "<missing>";
    if (RValue_Kind(&node->value) == RV_STRING) return node->value.str ? node->value.str->Text() : "";
    if (number) *number = node->value.val;
    return "";
}

// Stands in for performEventAll while a test runs. It copies the fields out of the map during the
// call, so the tests need no access to the map afterwards.
void NotePadEvent(int32_t type, int32_t subtype)
{
    // Other events sent through the same hook are ignored, so they cannot disturb the expected
    // lists.
    if (type != 7 || subtype != 75) return;
    // The map is found through the id in asyncLoad, which therefore has to be set at the moment
    // the hook is called.
    CDS_Map* map = DS_GetMap(Game_State().asyncLoad);
    if (!map) return;
    PadEvent e{};
    e.type = PadMapText(map, "event_type", nullptr);
    PadMapText(map, "pad_index", &e.pad);
    g_padEvents.push_back(e);
}

// Runs the queued async events through NotePadEvent and returns what it recorded. Gamepad_Poll
// queues and Async_Tick delivers, so one call can gather the events of several polls. The list is
// emptied first, so each call reports its own deliveries and not those of the call before.
std::vector<PadEvent> DeliverPadEvents()
{
    g_padEvents.clear();
    Async_Tick();
    return g_padEvents;
}

struct PadResult {
    double number = 0;
    std::string text;
    std::string error;
};

// Calls a builtin by name the way a script would and gathers its number, text or error. The length
// of numbers sets the argument count; the entry at textAt is a placeholder that text replaces. For
// example {1, 0} with "G,N,a:b3," at 1 passes the number 1 and then the string.
PadResult CallPad(const char* name, std::vector<double> numbers, const char* text = nullptr, int textAt = -1)
{
    PadResult out;
    int id = -1;
    // An unknown name has to fail the test here: the default result of 0 would otherwise satisfy
    // the many checks that expect 0.
    if (!Code_FunctionIdByName(name, &id)) {
        ADD_FAILURE() << "no builtin " << name;
        return out;
    }
    std::vector<RValue> args(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (int(i) == textAt) RValue_SetString(&args[i], text);
        else RValue_InitReal(&args[i], numbers[i]);
    }
    // The builtin takes an array of pointers. They point into args, so args must keep its size
    // from here until the call is over.
    std::vector<RValue*> ptrs;
    for (RValue& a : args) ptrs.push_back(&a);
    RValue result{};
    RValue_InitUndefined(&result);
    // A script error becomes text, so a test can expect "" or search the message. Catching it here
    // also lets the result and the arguments be released below on both paths.
    try {
        VM_CallBuiltin(nullptr, nullptr, result, int(ptrs.size()), id, ptrs.data());
    } catch (const VVHVLException& e) {
        out.error = e.Message();
    }
    if (RValue_Kind(&result) == RV_STRING) out.text = result.str ? result.str->Text() : "";
    else out.number = result.val;
    RValue_FreeIfRef(&result);
    for (RValue& a : args) RValue_FreeIfRef(&a);
    return out;
}

// Gives each test a fresh headless backend, initialised slots, an empty event queue and
// NotePadEvent as the event hook, and undoes all of it afterwards.
class GamepadSlots : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Ownership passes to the backend module. The member is a plain pointer for scripting
        // devices and must not be used after Backend_Shutdown.
        backend = static_cast<HeadlessBackend*>(&Backend_Install(std::make_unique<HeadlessBackend>(false)));
        // Drops slots that earlier code may have left, so that Gamepad_Init below starts from
        // nothing. The scripted backend is already installed by then.
        Gamepad_Shutdown();
        Gamepad_RegisterBuiltins();
        Gamepad_Init();
        savedHook = SequenceService_Get().performEventAll;
        {
            // The service is copied, changed in one member and put back, so its other hooks go on
            // working.
            SequenceService changed = SequenceService_Get();
            changed.performEventAll = &NotePadEvent;
            SequenceService_ReplaceForTest(changed);
        }
        // Discards events queued before the test; otherwise the first DeliverPadEvents could
        // return some that the test did not cause.
        Async_FreeAll();
    }
    void TearDown() override
    {
        // Leftover events go before the real hook returns, so it never receives events made by a
        // test.
        Async_FreeAll();
        {
            SequenceService changed = SequenceService_Get();
            changed.performEventAll = savedHook;
            SequenceService_ReplaceForTest(changed);
        }
        Gamepad_Shutdown();
        // Mappings added by one test would otherwise be found by the next, since the pads made by
        // Raw share one GUID.
        GamepadMapping_ClearDatabase();
        Backend_Shutdown();
    }
    // Builds a connected raw pad at rest with the given counts. Its GUID bytes, written in order
    // as hex, are the 03000000341200007856000000000000 that the mapping tests use as their key.
    static RawPadState Raw(int buttons, int axes, int hats)
    {
        RawPadState s{};
        s.connected = true;
        const uint8_t guid[16] = {0x03, 0, 0, 0, 0x34, 0x12, 0, 0, 0x78, 0x56};
        std::copy(guid, guid + 16, s.guid);
        s.buttonCount = buttons;
        s.axisCount = axes;
        s.hatCount = hats;
        std::fill(s.buttons, s.buttons + kRawPadMaxButtons, 0.0f);
        std::fill(s.axes, s.axes + kRawPadMaxAxes, 0.0f);
        std::fill(s.hats, s.hats + kRawPadMaxHats, 0);
        return s;
    }
    HeadlessBackend* backend = nullptr;
    void (*savedHook)(int32_t, int32_t) = nullptr;
    runner_test::ConsoleCapture console;
};

TEST_F(GamepadSlots, EmptySlotsAndBadIndicesAnswerNeutralValues)
{
    Gamepad_Poll();
    EXPECT_EQ(CallPad("gamepad_get_device_count", {}).number, 12);
    EXPECT_EQ(CallPad("gamepad_is_supported", {}).number, 1);
    // With 12 slots the valid indices are 0 to 11. 0 and 5 are valid but empty, -1 and 12 lie just
    // outside, and 1e12 does not even fit a 32-bit integer.
    for (double pad : {0.0, 5.0, -1.0, 12.0, 1e12}) {
        SCOPED_TRACE(pad);
        EXPECT_EQ(CallPad("gamepad_is_connected", {pad}).number, 0);
        EXPECT_EQ(CallPad("gamepad_button_check", {pad, GP_FACE1}).number, 0);
        EXPECT_EQ(CallPad("gamepad_button_value", {pad, 3}).number, 0);
        EXPECT_EQ(CallPad("gamepad_axis_value", {pad, GP_AXISLV}).number, 0);
        EXPECT_EQ(CallPad("gamepad_hat_value", {pad, 0}).number, 0);
        EXPECT_EQ(CallPad("gamepad_button_count", {pad}).number, 0);
        EXPECT_EQ(CallPad("gamepad_get_description", {pad}).text, "");
        EXPECT_EQ(CallPad("gamepad_set_axis_deadzone", {pad, 0.5}).error, "");
        // The results of these two calls are not compared; they just have to return for an empty
        // or invalid slot.
        CallPad("gamepad_set_vibration", {pad, 1, 1});
        CallPad("gamepad_remove_mapping", {pad});
    }
    EXPECT_EQ(CallPad("gamepad_get_guid", {0}).text, "none");
    // The text queries do tell the two cases apart: an empty slot and an index out of range give
    // different answers.
    EXPECT_EQ(CallPad("gamepad_get_guid", {-1}).text, "device index out of range");
    EXPECT_EQ(CallPad("gamepad_get_mapping", {0}).text, "no mapping");
    EXPECT_EQ(CallPad("gamepad_get_mapping", {99}).text, "device index out of range");
    // "x" takes the place of the second 0, so the arguments are slot 0 and the option name.
    EXPECT_EQ(CallPad("gamepad_get_option", {0, 0}, "x", 1).number, 0);
    EXPECT_TRUE(console.Has("Could not get option 'x' for gamepad 0.\n"));
    EXPECT_EQ(CallPad("gamepad_set_option", {0, 0, 1}, "x", 1).number, 0);
    EXPECT_TRUE(console.Has("Failed to set option 'x' for gamepad 0.\n"));
    EXPECT_TRUE(DeliverPadEvents().empty());
}

TEST_F(GamepadSlots, StandardPadPlugMoveAndUnplug)
{
    GamepadState s;
    s.connected = true;
    // One face button and one direction, so the checks below can tell a held button from its
    // neighbour.
    s.buttons = kPadA | kPadDpadUp;
    s.leftTrigger = 128;
    s.thumbLY = 32767; // pushed fully up
    s.thumbLX = -32768;
    backend->SetGamepad(1, s, "Pad One");
    Gamepad_Poll();
    // Device 1 of the standard pads is slot 1; their slots have the same numbers as the devices.
    EXPECT_EQ(DeliverPadEvents(), (std::vector<PadEvent>{{"gamepad discovered", 1}}));
    EXPECT_EQ(CallPad("gamepad_is_connected", {1}).number, 1);
    EXPECT_EQ(CallPad("gamepad_get_description", {1}).text, "Pad One");
    EXPECT_EQ(CallPad("gamepad_button_count", {1}).number, 16);
    EXPECT_EQ(CallPad("gamepad_axis_count", {1}).number, 4);
    EXPECT_EQ(CallPad("gamepad_hat_count", {1}).number, 0);
    EXPECT_EQ(CallPad("gamepad_button_check", {1, GP_FACE1}).number, 1);
    // Pressed means held at this poll and not at the one before. The slot was empty before, so a
    // button already down on arrival counts as pressed.
    EXPECT_EQ(CallPad("gamepad_button_check_pressed", {1, GP_FACE1}).number, 1);
    EXPECT_EQ(CallPad("gamepad_button_check", {1, GP_FACE1 + 1}).number, 0);
    EXPECT_EQ(CallPad("gamepad_button_check", {1, GP_PADR - 3}).number, 1); // gp_padu
    // The trigger byte is scaled by 255, so 128 reads as about 0.502. The next check shows that
    // this is enough to count as held with the threshold a new slot has.
    EXPECT_NEAR(CallPad("gamepad_button_value", {1, GP_SHOULDERLB}).number, 128.0 / 255.0, 1e-6);
    EXPECT_EQ(CallPad("gamepad_button_check", {1, GP_SHOULDERLB}).number, 1);
    EXPECT_EQ(CallPad("gamepad_button_check", {1, GP_GUIDE}).number, 0);
    // The state counts up as positive, while GP_AXISLV counts down as positive: 32767 reads as -1.
    // The plain index 1 below reads the same stick without the flip, as +1.
    EXPECT_FLOAT_EQ(CallPad("gamepad_axis_value", {1, GP_AXISLV}).number, -1.0f);
    EXPECT_FLOAT_EQ(CallPad("gamepad_axis_value", {1, 1}).number, 1.0f);
    EXPECT_FLOAT_EQ(CallPad("gamepad_axis_value", {1, GP_AXISLH}).number, -1.0f);

    // Dead zone: 0.25 on an axis at 0.5 and at -0.2; out of range is an error.
    s.buttons = 0;
    // 16383 is almost exactly 0.5 of full scale and -6553 is about -0.2, one on each side of the
    // 0.25 dead zone set below.
    s.thumbLX = 16383;
    s.thumbRX = -6553;
    backend->SetGamepad(1, s, "Pad One");
    Gamepad_Poll();
    // Needs both polls: A was held at the first and is up at this one.
    EXPECT_EQ(CallPad("gamepad_button_check_released", {1, GP_FACE1}).number, 1);
    EXPECT_EQ(CallPad("gamepad_set_axis_deadzone", {1, 0.25}).error, "");
    EXPECT_EQ(CallPad("gamepad_get_axis_deadzone", {1}).number, 0.25);
    // What lies beyond the dead zone is stretched back to the full range: (0.5 - 0.25) / (1 -
    // 0.25) = 0.3333. No poll comes between setting and reading, so the dead zone is applied when
    // the axis is read.
    EXPECT_NEAR(CallPad("gamepad_axis_value", {1, GP_AXISLH}).number, 0.3333, 1e-3);
    // -0.2 is smaller in size than 0.25, so it reads as exactly 0.
    EXPECT_EQ(CallPad("gamepad_axis_value", {1, GP_AXISRH}).number, 0);
    EXPECT_NE(CallPad("gamepad_set_axis_deadzone", {1, 1.5}).error.find("Axis dead zone is outside the accepted range"),
              std::string::npos);
    // The refused 1.5 changed nothing; the earlier value still stands.
    EXPECT_EQ(CallPad("gamepad_get_axis_deadzone", {1}).number, 0.25);
    EXPECT_EQ(CallPad("gamepad_set_axis_deadzone", {1, 1}).error, "");
    EXPECT_EQ(CallPad("gamepad_axis_value", {1, GP_AXISLV}).number, -1); // only a full push passes a dead zone of 1
    // The left stick's 0.5 is short of a full push, so it reads as 0.
    EXPECT_EQ(CallPad("gamepad_axis_value", {1, GP_AXISLH}).number, 0);
    EXPECT_NE(CallPad("gamepad_set_button_threshold", {1, -0.1}).error.find("Button threshold is outside"),
              std::string::npos);
    // Only a value below 0 or above 1 is out of range: NaN is taken as given.
    EXPECT_EQ(CallPad("gamepad_set_axis_deadzone", {1, std::nan("")}).error, "");
    EXPECT_TRUE(std::isnan(CallPad("gamepad_get_axis_deadzone", {1}).number));
    // Puts an ordinary number back, because the slot keeps the NaN until another value is set.
    EXPECT_EQ(CallPad("gamepad_set_axis_deadzone", {1, 1}).error, "");

    // Vibration reaches the device at the next poll, clamped.
    CallPad("gamepad_set_vibration", {1, 2.0, 0.5});
    Gamepad_Poll();
    uint16_t left = 0, right = 0;
    backend->GetGamepadVibration(1, left, right);
    // A strength of 2.0 is clamped to 1 and gives the full 65535. The other motor gets 0.5 * 65535
    // = 32767.5, cut down to 32767.
    EXPECT_EQ(left, 65535);
    EXPECT_EQ(right, 32767);
    // A NaN strength stops its motor (the 16-bit level has no value for it).
    const double nan = std::nan("");
    CallPad("gamepad_set_vibration", {1, nan, 0.25});
    // Read from the slot with no poll in between, so the NaN is already replaced when the builtin
    // stores it. The second call repeats this with the motors swapped.
    EXPECT_EQ(Gamepad_Slot(1)->leftMotor, 0.0f);
    EXPECT_EQ(Gamepad_Slot(1)->rightMotor, 0.25f);
    CallPad("gamepad_set_vibration", {1, 1, nan});
    EXPECT_EQ(Gamepad_Slot(1)->leftMotor, 1.0f);
    EXPECT_EQ(Gamepad_Slot(1)->rightMotor, 0.0f);

    // A test mapping is reported but a standard pad keeps its layout.
    CallPad("gamepad_test_mapping", {1, 0}, "G,N,a:b3,", 1);
    // The mapping is written out anew rather than echoed: a platform field now stands between the
    // name and the bindings.
    EXPECT_EQ(CallPad("gamepad_get_mapping", {1}).text, "G,N,platform:Windows,a:b3,");
    CallPad("gamepad_remove_mapping", {1});
    EXPECT_EQ(CallPad("gamepad_get_mapping", {1}).text, "no mapping");

    // The device vanishes: one "gamepad lost", the slot reads empty.
    backend->SetGamepad(1, GamepadState{});
    Gamepad_Poll();
    // The second poll finds the slot already empty and must not queue a second event.
    Gamepad_Poll();
    EXPECT_EQ(DeliverPadEvents(), (std::vector<PadEvent>{{"gamepad lost", 1}}));
    EXPECT_EQ(CallPad("gamepad_is_connected", {1}).number, 0);
    EXPECT_EQ(CallPad("gamepad_button_count", {1}).number, 0);
    EXPECT_EQ(CallPad("gamepad_axis_value", {1, 1}).number, 0);
    EXPECT_EQ(CallPad("gamepad_get_description", {1}).text, "");
}

// A frame that sees a standard pad and a raw controller arrive (or leave)
// reports the raw slot first; the slot count follows -nodirectinput, and
// shutting the slots down says so on the debug console.
TEST_F(GamepadSlots, RawSlotsAnswerFirstAndTheSlotCountFollowsTheCommandLine)
{
    GamepadState s;
    s.connected = true;
    backend->SetGamepad(2, s);
    // Raw pads come after the four standard slots, so raw device 1 is slot 4 + 1 = 5.
    backend->SetRawPad(1, Raw(2, 0, 0));
    Gamepad_Poll();
    EXPECT_EQ(DeliverPadEvents(), (std::vector<PadEvent>{{"gamepad discovered", 5}, {"gamepad discovered", 2}}));
    backend->SetGamepad(2, GamepadState{});
    backend->SetRawPad(1, RawPadState{});
    Gamepad_Poll();
    EXPECT_EQ(DeliverPadEvents(), (std::vector<PadEvent>{{"gamepad lost", 5}, {"gamepad lost", 2}}));

    // The command line is global, so its flag is put back once the cases have run.
    const bool saved = g_CommandLine.noDirectInput;
    const struct {
        bool noDirectInput;
        double count;
        const char* line;
    } cases[] = {{false, 12, "Attempting to set gamepadcount to 12\n"}, {true, 4, "Attempting to set gamepadcount to 4\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        console.Clear();
        // Set before Gamepad_Init, because that is where the number of slots is decided.
        g_CommandLine.noDirectInput = c.noDirectInput;
        Gamepad_Init();
        EXPECT_TRUE(console.Has(c.line));
        EXPECT_EQ(CallPad("gamepad_get_device_count", {}).number, c.count);
        // The last slot for this count, 11 or 3: a valid index with nothing plugged in.
        EXPECT_EQ(CallPad("gamepad_is_connected", {c.count - 1}).number, 0);
        console.Clear();
        Gamepad_Shutdown();
        EXPECT_TRUE(console.Has("Attempting to set gamepadcount to 0\n"));
        EXPECT_EQ(CallPad("gamepad_get_device_count", {}).number, 0);
        // A second shut-down sets the count to 0 again, and says so.
        console.Clear();
        Gamepad_Shutdown();
        EXPECT_TRUE(console.Has("Attempting to set gamepadcount to 0\n"));
    }
    g_CommandLine.noDirectInput = saved;
    // Builds the slots again with the restored flag, since the loop ends with them shut down.
    Gamepad_Init();
}

TEST_F(GamepadSlots, AStandardPadIsDescribedByItsKind)
{
    // The three guitar kinds share one text, and 9, which has no name here, falls back to the same
    // text as the unknown kind. kPadTypeNamed is the one entry that shows the name the backend
    // gives.
    const struct {
        uint8_t type;
        const char* description;
    } kinds[] = {{kPadTypeGamepad, "XInput STANDARD GAMEPAD"},
                 {kPadTypeWheel, "XInput WHEEL"},
                 {kPadTypeArcadeStick, "XInput ARCADE STICK"},
                 {kPadTypeFlightStick, "XInput FLIGHT STICK"},
                 {kPadTypeDancePad, "XInput DANCE PAD"},
                 {kPadTypeGuitar, "XInput GUITAR"},
                 {kPadTypeGuitarAlternate, "XInput GUITAR"},
                 {kPadTypeGuitarBass, "XInput GUITAR"},
                 {kPadTypeDrumKit, "XInput DRUM KIT"},
                 {kPadTypeArcadePad, "XInput ARCADE PAD"},
                 {kPadTypeUnknown, "XInput device"},
                 {9, "XInput device"},
                 {kPadTypeNamed, "Named Pad"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(int(k.type));
        GamepadState s;
        s.connected = true;
        s.type = k.type;
        backend->SetGamepad(2, s, "Named Pad");
        Gamepad_Poll();
        EXPECT_EQ(CallPad("gamepad_get_description", {2}).text, k.description);
        // Unplugging between kinds makes each one arrive as a new device, so its description
        // cannot be left over from the kind before.
        backend->SetGamepad(2, GamepadState{});
        Gamepad_Poll();
    }
}

// The standard pads are read only when the game's options let them be, and
// keep their last state while the window is in the background.
TEST_F(GamepadSlots, StandardPadsNeedTheGameOptionAndTheFocus)
{
    // Saved because the header is global. The second half of the test also relies on these flags
    // allowing standard pads.
    const uint64_t options = g_GameHeader.optionFlags;
    GamepadState s;
    s.connected = true;
    s.buttons = kPadA;
    backend->SetGamepad(0, s);
    RawPadState r = Raw(2, 0, 0);
    backend->SetRawPad(0, r);
    // Clears the bit with value 4 and sets all the others, so this bit alone accounts for the
    // standard pad not being read.
    g_GameHeader.optionFlags = ~uint64_t(4);
    Gamepad_Poll();
    EXPECT_EQ(DeliverPadEvents(), (std::vector<PadEvent>{{"gamepad discovered", 4}})) << "raw pads are read";
    EXPECT_EQ(CallPad("gamepad_is_connected", {0}).number, 0);
    g_GameHeader.optionFlags = options;
    Gamepad_Poll();
    // The pad was plugged in all along; it is discovered at the first poll that is allowed to read
    // it.
    EXPECT_EQ(DeliverPadEvents(), (std::vector<PadEvent>{{"gamepad discovered", 0}}));

    SharedRunnerBlock_Get().windowActive = 0;
    // Unplugged while the window is inactive. The two polls below must neither empty the slot nor
    // queue an event.
    backend->SetGamepad(0, GamepadState{});
    Gamepad_Poll();
    Gamepad_Poll();
    EXPECT_EQ(CallPad("gamepad_is_connected", {0}).number, 1);
    EXPECT_EQ(CallPad("gamepad_button_check", {0, GP_FACE1}).number, 1);
    SharedRunnerBlock_Get().windowActive = 1;
    Gamepad_Poll();
    // The loss is reported by the first poll after the window is active again, and once.
    EXPECT_EQ(DeliverPadEvents(), (std::vector<PadEvent>{{"gamepad lost", 0}}));
}

TEST_F(GamepadSlots, RawPadReadsRawThenMappedAndAnnouncesAgainOnRestart)
{
    RawPadState r = Raw(12, 3, 1);
    r.buttons[0] = 1.0f;
    r.buttons[11] = 1.0f;
    r.axes[2] = -0.5f;
    // Hat directions are bits: 1 is up and 2 is right, so 3 is up and right together. The mapping
    // below turns them into two separate buttons.
    r.hats[0] = 3;
    backend->SetRawPad(2, r, "Stick");
    Gamepad_Poll();
    EXPECT_EQ(DeliverPadEvents(), (std::vector<PadEvent>{{"gamepad discovered", 6}}));
    // The database is searched when the pad arrives, and a miss is reported with the GUID. The pad
    // then works with its raw layout.
    EXPECT_TRUE(console.Has("No gamepad mapping found for GUID 03000000341200007856000000000000\n"));
    EXPECT_EQ(CallPad("gamepad_get_guid", {6}).text, "03000000341200007856000000000000");
    EXPECT_EQ(CallPad("gamepad_get_description", {6}).text, "Stick");
    EXPECT_EQ(CallPad("gamepad_button_count", {6}).number, 12);
    EXPECT_EQ(CallPad("gamepad_hat_count", {6}).number, 1);
    EXPECT_EQ(CallPad("gamepad_hat_value", {6, 0}).number, 3);
    EXPECT_EQ(CallPad("gamepad_hat_value", {6, 1}).number, 0);
    EXPECT_EQ(CallPad("gamepad_button_check", {6, 11}).number, 1);
    EXPECT_EQ(CallPad("gamepad_button_check", {6, 0x1000 | 0x2000 | 2}).number, 1); // axis 2 as a button, negative side
    // Without 0x2000 the positive side of axis 2 is tested, and -0.5 does not reach it.
    EXPECT_EQ(CallPad("gamepad_button_check", {6, 0x1000 | 2}).number, 0);
    EXPECT_EQ(CallPad("gamepad_button_check", {6, GP_FACE1}).number, 1); // a raw slot's face1 is raw button 0
    EXPECT_EQ(CallPad("gamepad_button_check", {6, GP_FACE1 + 1}).number, 0);

    // A mapping naming 10 of the 12 raw buttons: 28 + 2 buttons, 4 + 2 axes (axis 0 named).
    const char* line = "03000000341200007856000000000000,Mapped Stick,a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,"
                       "rightshoulder:b5,back:b6,start:b7,leftstick:b8,rightstick:b9,leftx:a0,dpup:h0.1,dpright:h0.2,";
    CallPad("gamepad_test_mapping", {6, 0}, line, 1);
    // The values are read again here, now through the mapping, before the counts and buttons are
    // checked.
    Gamepad_Poll();
    EXPECT_EQ(CallPad("gamepad_button_count", {6}).number, 30);
    EXPECT_EQ(CallPad("gamepad_axis_count", {6}).number, 6);
    // The hat is no longer offered as a hat once a mapping is in use; its directions are read as
    // buttons instead.
    EXPECT_EQ(CallPad("gamepad_hat_count", {6}).number, 0);
    EXPECT_EQ(CallPad("gamepad_button_check", {6, GP_FACE1}).number, 1);
    EXPECT_EQ(CallPad("gamepad_button_check", {6, GP_PADR - 3}).number, 1);     // dpup from the hat
    EXPECT_EQ(CallPad("gamepad_button_check", {6, GP_PADR}).number, 1);         // dpright
    EXPECT_EQ(CallPad("gamepad_button_check", {6, GP_PADR - 2}).number, 0);     // dpdown
    // Buttons the mapping leaves out follow the 28 mapped ones in their raw order: raw 10 becomes
    // 28 and raw 11 becomes 29.
    EXPECT_EQ(CallPad("gamepad_button_value", {6, 29}).number, 1);              // raw button 11, unnamed
    // The same holds for axes. Axis 0 is named, so raw axes 1 and 2 follow the four mapped ones as
    // 4 and 5.
    EXPECT_FLOAT_EQ(CallPad("gamepad_axis_value", {6, 5}).number, -0.5f);       // raw axis 2, unnamed
    EXPECT_EQ(CallPad("gamepad_button_check", {6, GP_GUIDE}).number, 0);
    // 49 characters cover the 32 of the GUID, a comma, the 12 of the name, a comma and the first
    // three letters of the platform field.
    EXPECT_EQ(CallPad("gamepad_get_mapping", {6}).text.substr(0, 49),
              "03000000341200007856000000000000,Mapped Stick,pla");

    // The database's mapping is found when the controller is plugged in again.
    EXPECT_EQ(CallPad("gamepad_add_hardware_mapping_from_string", {0}, line, 0).error, "");
    backend->SetRawPad(2, RawPadState{});
    Gamepad_Poll();
    backend->SetRawPad(2, r, "Stick");
    Gamepad_Poll();
    EXPECT_EQ(DeliverPadEvents(), (std::vector<PadEvent>{{"gamepad lost", 6}, {"gamepad discovered", 6}}));
    // The name now comes from the mapping, although the backend still calls the device "Stick".
    // That shows the database entry was applied on arrival.
    EXPECT_EQ(CallPad("gamepad_get_description", {6}).text, "Mapped Stick");
    EXPECT_EQ(CallPad("gamepad_button_count", {6}).number, 30);
    EXPECT_NE(CallPad("gamepad_get_hardware_mappings", {}).text.find("Mapped Stick,platform:Windows,a:b0,"),
              std::string::npos);

    // Queues a discovery for a pad that has been connected all along, with no poll and no change
    // of device.
    Gamepad_AnnounceConnected();
    EXPECT_EQ(DeliverPadEvents(), (std::vector<PadEvent>{{"gamepad discovered", 6}}));
}

TEST_F(GamepadSlots, MappingFileAndEnvironmentComeInOrder)
{
    Gamepad_Shutdown();
    GamepadMapping_ClearDatabase();
    const std::string guid = "03000000341200007856000000000000";
    // Written into the game folder because the builtin below gets the bare file name and has to
    // find it there.
    const std::string file = std::string(Sandbox_GameFolder()) + "/gamepad_test_maps.txt";
    runner_test::WriteFile(file, "# test\n" + guid + ",FromFile,a:b0,\nbad line\n");
    EXPECT_EQ(CallPad("gamepad_add_hardware_mapping_from_file", {0}, "gamepad_test_maps.txt", 0).number, 1);
    std::remove(file.c_str());
    EXPECT_TRUE(console.Has("Unable to parse mapping string - bad line\n"));
    // Same GUID as the file's entry but another name and button, so the lookup below shows which
    // of the two won.
    setenv("SDL_GAMECONTROLLERCONFIG", (guid + ",FromEnv,a:b1,").c_str(), 1);
    GamepadMapping_LoadDefaults();
    unsetenv("SDL_GAMECONTROLLERCONFIG");
    uint8_t bytes[16] = {0x03, 0, 0, 0, 0x34, 0x12, 0, 0, 0x78, 0x56};
    // Asserted rather than expected, because the next line reads through the result.
    ASSERT_TRUE(GamepadMapping_Find(bytes));
    EXPECT_EQ(GamepadMapping_Find(bytes)->name, "FromEnv");
    Gamepad_Init();
}

// In a running game: the legacy joysticks' directions and buttons reach
// every instance with those Mouse subtypes, and a pad plugged between frames
// is connected by the next frame's input poll.
TEST(GamepadGame, LegacyJoystickEventsAndThePollInTheFrame)
{
    iotest::GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    // X at 1000 is far to the left, y at 50000 is well past the centre downwards, and bit 0 is the
    // first button. Both axes and the button should each raise an event.
    run.Backend().SetLegacyJoystick(0, true, LegacyJoystick{1000, 50000, 0x1});
    // Both axes rest at the centre, so this joystick gives no direction events, just the one for
    // its third button (bit 2).
    run.Backend().SetLegacyJoystick(1, true, LegacyJoystick{32767, 32767, 0x4});
    GamepadState s;
    s.connected = true;
    s.buttons = kPadB;
    run.Backend().SetGamepad(3, s, "Late Pad");
    iotest::g_trace.clear();
    run.Frames(1);
    const auto M = [](int32_t subtype, int32_t id) { return iotest::Entry(EVENT_MOUSE, subtype, id); };
    using iotest::M1;
    using iotest::M2;
    // 16, 19 and 21 are joystick 0's left, down and first button; 38 is joystick 1's third button.
    // Each reaches M1 and then M2 before the next subtype starts. The final 3 does not come from a
    // joystick: it is still there below with both unplugged.
    EXPECT_EQ(iotest::TraceOf(EVENT_MOUSE), (std::vector<std::string>{M(16, M1), M(16, M2), M(19, M1), M(19, M2),
                                                                      M(21, M1), M(21, M2), M(38, M1), M(38, M2),
                                                                      M(3, M1)}));
    EXPECT_EQ(iotest::Call("gamepad_is_connected", {3}), 1);
    EXPECT_EQ(iotest::Call("gamepad_button_check", {3, GP_FACE1 + 1}), 1);
    EXPECT_EQ(iotest::CallText("gamepad_get_description", {3}), "Late Pad");
    // Unplugged: nothing more from joystick 1.
    run.Backend().SetLegacyJoystick(0, false);
    run.Backend().SetLegacyJoystick(1, false);
    iotest::g_trace.clear();
    run.Frames(1);
    EXPECT_EQ(iotest::TraceOf(EVENT_MOUSE), (std::vector<std::string>{M(3, M1)}));
}

// A virtual pad through SDL: plugged, moved and unplugged with the dummy
// video driver. Skipped where SDL cannot start.
TEST(GamepadSdl, VirtualPadPlugMoveUnplug)
{
    // The test sets these variables and removes them at the end, which would destroy a choice made
    // outside.
    if (getenv("SDL_VIDEODRIVER") || getenv("SDL_AUDIODRIVER")) GTEST_SKIP() << "a driver is chosen outside";
    // Both have to be in place before the backend starts, because SDL picks its drivers when it is
    // initialised.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    PlatformBackend& b = Backend_Init(BackendChoice::Sdl);
    // Either the backend fell back to a headless one or the window could not be made. The
    // variables are removed on this path too, since the clean-up at the end is not reached.
    if (b.IsHeadless() || !b.CreateMainWindow(64, 64, WindowOptions{.hidden = true, .openGL = false})) {
        Backend_Shutdown();
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL_AUDIODRIVER");
        GTEST_SKIP() << "SDL could not start here";
    }
    // The hidden test window never has focus; SDL would drop the pads' input.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    runner_test::ConsoleCapture console;
    Gamepad_Shutdown();
    GamepadMapping_ClearDatabase();
    Gamepad_RegisterBuiltins();
    EXPECT_GT(GamepadMapping_DatabaseCount(), 0); // the system's own mappings
    Gamepad_Init();
    // This test has no fixture, so it swaps the event hook itself and puts it back at the end.
    auto saved = SequenceService_Get().performEventAll;
    {
        SequenceService changed = SequenceService_Get();
        changed.performEventAll = &NotePadEvent;
        SequenceService_ReplaceForTest(changed);
    }
    Async_FreeAll();
    // Empties the backend's event queue and throws the events away. It runs after each change to
    // the virtual devices, so the backend has handled the change before the slots are polled.
    const auto pump = [&b] {
        InputEvent m;
        while (b.GetEvent(m)) {
        }
    };

    // A plain joystick (no game-controller mapping): a raw slot.
    const int raw = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 3, 5, 1);
    ASSERT_GE(raw, 0) << SDL_GetError();
    pump();
    Gamepad_Poll();
    EXPECT_EQ(DeliverPadEvents(), (std::vector<PadEvent>{{"gamepad discovered", 4}}));
    EXPECT_EQ(CallPad("gamepad_button_count", {4}).number, 5);
    EXPECT_EQ(CallPad("gamepad_axis_count", {4}).number, 3);
    EXPECT_EQ(CallPad("gamepad_hat_count", {4}).number, 1);
    // 16 bytes written as two hex digits each.
    EXPECT_EQ(CallPad("gamepad_get_guid", {4}).text.size(), 32u);
    // SDL finds a joystick by instance id only once it has been opened, so this also shows that
    // the backend opened the device.
    SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(raw));
    ASSERT_TRUE(j);
    SDL_JoystickSetVirtualButton(j, 3, 1);
    SDL_JoystickSetVirtualAxis(j, 1, -32768);
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_LEFTUP);
    // SDL applies the virtual values set above at its next update, so this must come before the
    // poll.
    SDL_JoystickUpdate();
    pump();
    Gamepad_Poll();
    EXPECT_EQ(CallPad("gamepad_button_check_pressed", {4, 3}).number, 1);
    EXPECT_FLOAT_EQ(CallPad("gamepad_axis_value", {4, 1}).number, -1.0f);
    // Left and up together: 8 + 1 = 9.
    EXPECT_EQ(CallPad("gamepad_hat_value", {4, 0}).number, 9);

    // A virtual game controller: a standard slot, read in that layout.
    const int pad = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(pad, 0) << SDL_GetError();
    pump();
    Gamepad_Poll();
    // It takes slot 0, not the next raw slot 5, and the raw pad in slot 4 is not announced again.
    EXPECT_EQ(DeliverPadEvents(), (std::vector<PadEvent>{{"gamepad discovered", 0}}));
    EXPECT_EQ(CallPad("gamepad_get_description", {0}).text, b.GamepadName(0)) << "not of the standard family";
    SDL_Joystick* pj = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(pad));
    ASSERT_TRUE(pj);
    SDL_JoystickSetVirtualButton(pj, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(pj, SDL_CONTROLLER_AXIS_LEFTY, 32767); // down
    SDL_JoystickUpdate();
    pump();
    Gamepad_Poll();
    EXPECT_EQ(CallPad("gamepad_button_check", {0, GP_FACE1}).number, 1);
    // SDL counts down as positive, and so does GP_AXISLV, so a stick pulled down reads as +1. The
    // tolerance leaves room for one step of the 16-bit range, about 0.00003.
    EXPECT_NEAR(CallPad("gamepad_axis_value", {0, GP_AXISLV}).number, 1.0, 1e-4);
    CallPad("gamepad_set_vibration", {0, 0.5, 0.5});
    Gamepad_Poll(); // rumble on a device without a motor is harmless

    // Unplugged mid-frame: the slots empty, one "gamepad lost" each.
    SDL_JoystickDetachVirtual(pad);
    SDL_JoystickDetachVirtual(raw);
    pump();
    Gamepad_Poll();
    Gamepad_Poll();
    EXPECT_EQ(DeliverPadEvents(), (std::vector<PadEvent>{{"gamepad lost", 4}, {"gamepad lost", 0}}));
    EXPECT_EQ(CallPad("gamepad_is_connected", {0}).number, 0);
    EXPECT_EQ(CallPad("gamepad_button_check", {0, GP_FACE1}).number, 0);

    // Two raw controllers pulled out, the first one first: the next one
    // plugged in takes the slot freed last.
    const int first = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 1, 1, 0);
    const int second = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 1, 1, 0);
    ASSERT_GE(second, 0) << SDL_GetError();
    // The ids are taken while both indices are still valid; removing one device can shift the
    // index of the other.
    const SDL_JoystickID firstId = SDL_JoystickGetDeviceInstanceID(first);
    const SDL_JoystickID secondId = SDL_JoystickGetDeviceInstanceID(second);
    pump();
    Gamepad_Poll();
    EXPECT_EQ(DeliverPadEvents(), (std::vector<PadEvent>{{"gamepad discovered", 4}, {"gamepad discovered", 5}}));
    // Looks up the current index of each id just before detaching it, since the index from
    // attaching may be out of date by then.
    for (SDL_JoystickID id : {firstId, secondId})
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    pump();
    Gamepad_Poll();
    EXPECT_EQ(DeliverPadEvents(), (std::vector<PadEvent>{{"gamepad lost", 4}, {"gamepad lost", 5}}));
    const int third = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 1, 1, 0);
    ASSERT_GE(third, 0) << SDL_GetError();
    pump();
    Gamepad_Poll();
    // Slot 4 is free as well and has the lower number, so slots are not handed out lowest first.
    EXPECT_EQ(DeliverPadEvents(), (std::vector<PadEvent>{{"gamepad discovered", 5}}));
    SDL_JoystickDetachVirtual(third);
    pump();

    // Events still queued are dropped before the saved hook is put back, in the same order as the
    // fixture's TearDown.
    Async_FreeAll();
    {
        SequenceService changed = SequenceService_Get();
        changed.performEventAll = saved;
        SequenceService_ReplaceForTest(changed);
    }
    Gamepad_Shutdown();
    GamepadMapping_ClearDatabase();
    Backend_Shutdown();
    // Removed after the backend has shut down, so that later tests choose their drivers afresh.
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
}

} // namespace

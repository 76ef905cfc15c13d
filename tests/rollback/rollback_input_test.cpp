// Rollback inputs: definitions, the bit layout of packed input, reading it
// back as a struct with pressed and released edges, and a sync test of two
// players over defined inputs.
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "builtins/platform_builtins.h"
#include "core/object.h"
#include "io/input_state.h"
#include "io/pointer_map.h"
#include "platform/shared_block.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/view_ports.h"
#include "local_input.h"
#include "rollback/rollback_builtins.h"
#include "rollback/rollback_fixture.h"
#include "rollback/rollback_input.h"
#include "core/input_service.h"
#include "rollback/rollback_session.h"
#include "rollback/sync_test_backend.h"
#include "runner/frame_step.h"
#include "runner/runner_test_support.h"

using namespace rbtest;

namespace
{

// A definition member: one constant, or several (an array).
struct Field {
    const char* label;
    std::vector<double> constants;
    // False means only constants[0] is used, as a plain number member; a field with several
    // constants has to set this, or Define drops all but the first.
    bool array = false;
};

// The definitions and buffers under test sit in the front returned by Rollback_Front(), which
// outlives a test. Both set-up and tear-down therefore clear inputDefs and inputSize, so that a
// test starts from an empty definition whatever ran before it.
class RollbackInputTest : public RollbackTest
{
  protected:
    void SetUp() override
    {
        RollbackTest::SetUp();
        Input_Reset();
        UseLocalInput();
        Rollback_Front().inputDefs.clear();
        Rollback_Front().inputSize = 0;
    }
    void TearDown() override
    {
        // Callbacks put in by a test go first, so the session's last frame step below no longer
        // reaches them, even when a failed ASSERT left the test early.
        InputService_Reset();
        // Only tests that created a session need this. Ending the game is followed by one frame
        // step, because the session is dropped in the step and not in the call that ends it.
        if (Rollback_Front().session) {
            Rollback_EndGame();
            Rollback_FrameStep(nullptr);
        }
        Rollback_Front().inputDefs.clear();
        Rollback_Front().inputSize = 0;
        Input_Reset();
        // Releases the test's values while the runtime still exists; left to the fixture's
        // destructor, they would be freed after the base tear-down. m_values dangles from here on.
        m_holder.reset();
        RollbackTest::TearDown();
    }
    // rollback_define_input over a struct of the fields; answers its report.
    std::string Define(const std::vector<Field>& fields)
    {
        // Both this reference and the one taken for each array stay good while more values are
        // added, since Values keeps them in a deque that only grows at its end.
        RValue& def = m_values.New();
        def = NewStruct();
        for (const Field& f : fields) {
            // For example {"jump", {32}} becomes the member jump = 32, while {"jump", {32, 38},
            // true} becomes jump = [32, 38].
            if (!f.array) {
                SetMember(def.obj, f.label, Number(f.constants[0]));
                continue;
            }
            RValue& array = m_values.New();
            array = NewArray(static_cast<int32_t>(f.constants.size()));
            for (size_t i = 0; i < f.constants.size(); ++i) RValue_InitReal(array.arr->ItemAt(static_cast<int32_t>(i)), f.constants[i]);
            SetMember(def.obj, f.label, array);
        }
        runner_test::ConsoleCapture quiet;
        // The error message the builtin raises is the answer, and an empty string means that the
        // definition was accepted.
        return ReportOf([&] {
            RValue result{};
            RValue_InitUndefined(&result);
            F_RollbackDefineInput(result, nullptr, nullptr, 1, &def);
        });
    }
    std::vector<int32_t> Constants() const
    {
        // Keeps the order of inputDefs, so comparing the result also checks the sorting: the order
        // decides which bit each constant gets.
        std::vector<int32_t> out;
        for (const RollbackInputDef& d : Rollback_Front().inputDefs) out.push_back(d.constant);
        return out;
    }
    // One local frame for a single player: pack the devices, hand the bytes over as the frame's, rotate.
    void Frame()
    {
        RollbackFront& front = Rollback_Front();
        // Goes through the same bytes a session would exchange, so a later Read sees only what
        // survived packing. The rotation is what makes these bytes the current frame and the
        // former ones the frame that edges are compared with.
        front.frameInputs = Rollback_PackLocalInput();
        Rollback_RotateInputs();
    }
    // The input struct of a player; the member's value (NaN when absent).
    double Read(const char* name, int32_t player = 0)
    {
        // The struct is handed to m_values, which keeps the member pointer below valid and frees
        // the struct at tear-down.
        RValue& s = m_values.New();
        Rollback_GetInputStruct(player, &s);
        const RValue* m = s.obj->FindMemberByName(name);
        // NaN equals nothing, itself included, so an EXPECT_EQ on a missing member fails instead
        // of passing as 0.
        return m ? RValue_AsReal(m) : std::nan("");
    }
    // Released before the runtime goes at tear-down.
    std::optional<Values> m_holder{std::in_place};
    // Has to stay declared after m_holder: members are initialised in order of declaration, and
    // this one binds to the value the holder already contains.
    Values& m_values = *m_holder;
};

TEST_F(RollbackInputTest, BitsAreWrittenMostSignificantFirstAndNeverPastTheBuffer)
{
    // The value's top bit goes to the lowest position, and position p is bit p % 8 of byte p / 8,
    // counted from the low end. A bit at position 9 is thus 0x02 of the second byte.
    struct Case {
        int32_t size, position, width;
        uint32_t value;
        std::vector<uint8_t> bytes;
        uint32_t readBack;
    };
    // With -5 in 14 bits, 16384 - 5 = 16379 is 11111111 111011: the first eight ones fill byte 0,
    // and the other six land in byte 1 as 0x37. With start -3 and width 4, only the value's lowest
    // bit reaches position 0, giving 0x01.
    const Case cases[] = {
        {1, 0, 1, 1, {0x01}, 1},
        {2, 9, 1, 1, {0x00, 0x02}, 1},
        {2, 0, 9, 500, {0x5F, 0x00}, 500}, // 111110100: bit 0 holds the top bit
        {2, 3, 8, 0xFF, {0xF8, 0x07}, 0xFF},
        {2, 0, 14, static_cast<uint32_t>(-5), {0xFF, 0x37}, 16379},
        {4, 0, 32, 0x80000001u, {0x01, 0x00, 0x00, 0x80}, 0x80000001u},
        {1, 6, 4, 0xF, {0xC0}, 0xC},  // the two bits past the end are dropped and read 0
        {1, 8, 8, 0xAB, {0x00}, 0},   // wholly past the end
        {1, -3, 4, 0xF, {0x01}, 1},   // before the start
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data(static_cast<size_t>(c.size), 0);
        Rollback_WriteBits(data.data(), c.size, c.position, c.width, c.value);
        EXPECT_EQ(data, c.bytes) << c.position << " " << c.width;
        EXPECT_EQ(Rollback_ReadBits(data.data(), c.size, c.position, c.width), c.readBack) << c.position;
    }
    // A size of 0 puts every position out of range, so the null pointer must not be followed and
    // the bits read as 0.
    EXPECT_EQ(Rollback_ReadBits(nullptr, 0, 0, 8), 0u);
}

TEST_F(RollbackInputTest, TheTwelveDefaultsAreSortedIntoTwoBytes)
{
    Rollback_DefaultInputs();
    EXPECT_EQ(Constants(), (std::vector<int32_t>{32, 37, 38, 39, 40, 65, 67, 68, 83, 87, 88, 90}));
    EXPECT_EQ(Rollback_Front().inputDefs[0].label, "space");
    // Twelve keys of one bit each are 12 bits, rounded up to 2 bytes.
    EXPECT_EQ(Rollback_Front().inputSize, 2);
    Rollback_ResizeInputBuffers(1);
    IO_SetKeyState(32, true, true, false);
    IO_SetKeyState(87, true, true, false);
    // Key 32 is first in the sorted list and takes bit 0, which is 0x01 of byte 0. Key 87 has
    // index 9 and takes bit 9, which is 0x02 of byte 1.
    EXPECT_EQ(Rollback_PackLocalInput(), (std::vector<uint8_t>{0x01, 0x02}));
    // Definitions made by the script are kept.
    EXPECT_EQ(Define({{"fire", {90}}}), "");
    // With a definition already present the defaults must add nothing, so the list still holds
    // only 90.
    Rollback_DefaultInputs();
    EXPECT_EQ(Constants(), std::vector<int32_t>{90});
}

TEST_F(RollbackInputTest, DefinitionsAreCheckedAndARefusedOneKeepsThePrevious)
{
    // The baseline that each refusal below must leave untouched: two one-bit keys, so 1 byte.
    ASSERT_EQ(Define({{"jump", {32}}, {"shoot", {90}}}), "");
    struct Case {
        std::vector<Field> fields;
        std::string report;
    };
    // 144 bits of wide fields and 97 keys: one bit more than fits.
    Field keys{"keys", {}, true};
    // Keys 100 to 196 take one bit each. The wide fields are two room coordinates of 32 bits, four
    // sticks of 9, two triggers of 8 and two window coordinates of 14: 64 + 36 + 16 + 28 = 144,
    // and 144 + 97 = 241.
    for (int32_t k = 100; k < 197; ++k) keys.constants.push_back(k);
    const Case cases[] = {
        {{}, "Empty input definition."},
        {{{"jump", {32}}, {"left", {37, 32}, true}},
         "Input definition contains constant 32 twice which is not allowed."},
        {{{"room", {40960, 40961}, true},
          {"sticks", {32785, 32786, 32787, 32788}, true},
          {"triggers", {32775, 32776}, true},
          {"window", {40962, 40963}, true},
          keys},
         "Input definition needs 241 bits; at most 240 fit."},
    };
    for (const Case& c : cases) {
        const std::string report = Define(c.fields);
        EXPECT_NE(report.find(c.report), std::string::npos) << report;
        // Constants and size are both checked, because a refusal that came after part of the new
        // definition was stored would show in one of them.
        EXPECT_EQ(Constants(), (std::vector<int32_t>{32, 90}));
        EXPECT_EQ(Rollback_Front().inputSize, 1);
    }
    // A member that is not a number names its label.
    RValue& def = m_values.New();
    def = NewStruct();
    RValue& text = m_values.New();
    RValue_InitString(&text, "k");
    SetMember(def.obj, "kick", text);
    const std::string report = ReportOf([&] {
        RValue r{};
        F_RollbackDefineInput(r, nullptr, nullptr, 1, &def);
    });
    EXPECT_NE(report.find("Input definition with label kick is not a real value or array of reals."),
              std::string::npos)
        << report;
    // A value that names no struct or instance does nothing (a number is
    // looked up as an instance, as instance arguments are, and reported when
    // it names none); once a game is created, definitions are refused.
    RValue& word = m_values.New();
    RValue_InitString(&word, "jump");
    // The first value is a string and the second is undefined; both are passed over without a
    // report.
    for (RValue* v : {&word, &m_values.New()})
        EXPECT_EQ(ReportOf([&] {
                      RValue r{};
                      F_RollbackDefineInput(r, nullptr, nullptr, 1, v);
                  }),
                  "");
    EXPECT_NE(ReportOf([&] {
                  RValue r{}, n = Number(3);
                  F_RollbackDefineInput(r, nullptr, nullptr, 1, &n);
              }).find("Unable to find any instance for object index '3'"),
              std::string::npos);
    // Set by hand, so the refusal is tested without a session; it is taken back below because the
    // definitions that follow have to be accepted.
    Rollback_Front().gameCreated = true;
    EXPECT_NE(Define({{"a", {65}}}).find("rollback_define_input must be called before rollback_create_game"),
              std::string::npos);
    Rollback_Front().gameCreated = false;
    EXPECT_EQ(Constants(), (std::vector<int32_t>{32, 90}));
    // 240 bits fill a backend's 30-byte input record exactly.
    keys.constants.pop_back();
    EXPECT_EQ(Define({{"room", {40960, 40961}, true},
                      {"sticks", {32785, 32786, 32787, 32788}, true},
                      {"triggers", {32775, 32776}, true},
                      {"window", {40962, 40963}, true},
                      keys}),
              "");
    EXPECT_EQ(Rollback_Front().inputSize, 30);

    // An instance, by reference or by id, defines its variables as a struct would.
    CInstance* holder = Make(OBJ_TOKEN);
    SetMember(holder, "fire", Number(70));
    RValue& ref = m_values.New();
    ref.kind = RV_REF;
    // The low 32 bits carry the instance id. It is cast to unsigned first, since a negative id
    // would otherwise be sign-extended over the high half.
    ref.v64 = static_cast<int64_t>((uint64_t{0x4000001} << 32) | static_cast<uint32_t>(holder->id));
    for (RValue* v : {&ref, &m_values.New()}) {
        // The second value starts out undefined, so it alone is replaced by the plain id; the
        // reference is passed as it was built.
        if (RValue_Kind(v) != RV_REF) *v = Number(holder->id);
        // Without this, the second pass could succeed on the 70 left behind by the first.
        Rollback_Front().inputDefs.clear();
        runner_test::ConsoleCapture quiet;
        EXPECT_EQ(ReportOf([&] {
                      RValue r{};
                      F_RollbackDefineInput(r, nullptr, nullptr, 1, v);
                  }),
                  "");
        EXPECT_EQ(Constants(), (std::vector<int32_t>{70}));
    }
}

// One field of each kind is packed together, so a wrong width in one would shift the fields packed
// after it and show up in their values too.
TEST_F(RollbackInputTest, EveryInputClassPacksAndReadsBack)
{
    ASSERT_EQ(Define({{"key", {65}},
                      {"click", {2}},
                      {"up", {40964}},
                      {"down", {40965}},
                      {"wx", {40962}},
                      {"wy", {40963}},
                      {"rx", {40960}},
                      {"trigger", {32775}},
                      {"stick", {32785}},
                      {"face", {32769}},
                      {"far", {300}}}),
              "");
    // 1 + 1 + 1 + 8 + 9 + 32 + 14 + 14 + 1 + 1 = 82 bits.
    EXPECT_EQ(Rollback_Front().inputSize, 11);
    Rollback_ResizeInputBuffers(1);
    IO_SetKeyState(65, true, true, false);
    IO_SetMouseButtonState(2, 0, true, true, false);
    IO_SetMouseWheel(0, true, false);
    // A negative x tells the two pointer encodings apart: the window field keeps 14 bits and reads
    // back 16384 - 5 = 16379, while the 32-bit room field restores the sign and reads -5. The y of
    // 16001 is below 16384 and comes back unchanged.
    Input_State().frame.mouseX = -5;
    Input_State().frame.mouseY = 16001;
    // The pointer fields read the frame's mouse, not a device's position.
    Input_SetDevicePosition(0, -7, 3);
    Frame();
    struct Case {
        const char* name;
        double value;
    };
    // The stick is packed as 0 without a gamepad, and 0 / 500 * 2 - 1 = -1. key_pressed is 1
    // because no earlier frame had the key down. The two far members must exist and be 0, since an
    // absent member would read as NaN.
    const Case cases[] = {
        {"key", 1},   {"key_pressed", 1}, {"click", 1},      {"up", 1},      {"down", 0},  {"wx", 16379},
        {"wy", 16001}, {"rx", -5},        {"trigger", 0},    {"stick", -1},  {"face", 0},  {"far", 0},
        {"far_released", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.name), c.value) << c.name;
}

// Two views: the whole window, and over its lower right part a second one
// whose port starts at (100, 120). The packed room x is that of
// (mouse x, 0), in the first view; the room y that of (0, mouse y), in the
// first too. A mock reads both from the one point (mouse x, mouse y), in
// the second view.
TEST_F(RollbackInputTest, RoomPointerFieldsTakeEachCoordinateThroughTheViewUnderItsOwnPoint)
{
    CRoom* room = Room_Current();
    SharedRunnerBlock_Get().clientWidth = 320;
    SharedRunnerBlock_Get().clientHeight = 240;
    // A copy of global state, put back at the end of the test.
    const ApplicationSurfaceState surface = ApplicationSurface_State();
    ApplicationSurface_State().on = false;
    room->views[0].visible = room->views[1].visible = true;
    ViewPortEntry port;
    port.portWidth = 320;
    port.portHeight = 240;
    ViewPorts_Publish(0, port);
    port.portX = 100;
    port.portY = 120;
    port.portWidth = 220;
    port.portHeight = 120;
    ViewPorts_Publish(1, port);
    Input_State().frame.mouseX = 200;
    Input_State().frame.mouseY = 200;
    // The frame's mouse and the device now agree on (200, 200), so a difference between the
    // results can come only from the view that was used, not from where the pointer was read.
    Input_SetDevicePosition(0, 200, 200);
    int32_t pointX = 0, pointY = 0, topX = 0, topY = 0, leftX = 0, leftY = 0;
    // (200, 200) lies inside the second port, which spans x 100 to 320 and y 120 to 240. (200, 0)
    // is above that port and (0, 200) is left of it, so both of those fall to the first view.
    Window_ToRoomCoords(200, 200, &pointX, &pointY);
    Window_ToRoomCoords(200, 0, &topX, &topY);
    Window_ToRoomCoords(0, 200, &leftX, &leftY);
    // If the views mapped these points alike, the packed and mocked readings would be equal and
    // the checks below would prove nothing.
    ASSERT_NE(pointX, topX) << "the point and (x, 0) lie in different views";
    ASSERT_NE(pointY, leftY) << "the point and (0, y) lie in different views";

    ASSERT_EQ(Define({{"rx", {40960}}, {"ry", {40961}}}), "");
    Rollback_ResizeInputBuffers(2);
    Frame();
    EXPECT_EQ(Read("rx"), topX);
    EXPECT_EQ(Read("ry"), leftY);

    // Player 1 has no packed input here; its struct is built from the mock's map of labels to
    // constants, which is consulted under this session type.
    Rollback_Front().sessionType = kSessionSyncTest;
    Rollback_Front().mockInputs[1] = {{"mx", 40960}, {"my", 40961}};
    EXPECT_EQ(Read("mx", 1), pointX);
    EXPECT_EQ(Read("my", 1), pointY);
    // Tear-down does not clear the mocks or the session type, so they would reach the next test.
    Rollback_Front().mockInputs.clear();
    Rollback_Front().sessionType = kSessionNone;

    ViewPorts_ClearAll();
    room->views[0].visible = room->views[1].visible = false;
    ApplicationSurface_State() = surface;
    SharedRunnerBlock_ResetForTests();
}

TEST_F(RollbackInputTest, SharedLabelsCombineAndEdgesFollowTheFrames)
{
    ASSERT_EQ(Define({{"jump", {32, 38}, true}}), "");
    Rollback_ResizeInputBuffers(2);
    // Only the second of the two constants is held, so jump reads 1 only if the label joins its
    // constants instead of keeping one of them.
    IO_SetKeyState(38, true, true, false);
    Frame();
    EXPECT_EQ(Read("jump"), 1);
    EXPECT_EQ(Read("jump_pressed"), 1);
    // The device state is untouched between the two frames, so the edge falling to 0 shows that it
    // comes from comparing packed frames and not from the device.
    Frame();
    EXPECT_EQ(Read("jump"), 1);
    EXPECT_EQ(Read("jump_pressed"), 0);
    IO_SetKeyState(38, false, false, true);
    Frame();
    EXPECT_EQ(Read("jump"), 0);
    EXPECT_EQ(Read("jump_released"), 1);
    EXPECT_EQ(Read("jump", 1), 0); // the second player's slice was 0 throughout
    // Out of range players are reported.
    for (int32_t player : {2, -1}) {
        EXPECT_EQ(ReportOf([&] { Read("jump", player); }),
                  "Input player_id " + std::to_string(player) + " is out of range.");
    }
}

TEST_F(RollbackInputTest, ReadingDamagedOrShortInputBlocksStaysInBounds)
{
    ASSERT_EQ(Define({{"a", {65}}, {"rx", {40960}}, {"t", {32776}}, {"w", {40963}}}), "");
    // A fixed seed makes all 200 rounds repeat exactly, so a failing round can be run again.
    uint32_t seed = 99;
    // Steps a linear congruential generator, whose unsigned overflow is the intended modulus, and
    // answers the upper 16 bits, as the low bits of such a generator repeat after short periods.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    for (int32_t round = 0; round < 200; ++round) {
        // The definition is 1 + 32 + 8 + 14 = 55 bits, so 7 bytes a player and 7 to 28 bytes in
        // all. Block lengths of 0 to 39 fall both short of that and beyond it.
        Rollback_ResizeInputBuffers(1 + static_cast<int32_t>(next() % 4));
        RollbackFront& front = Rollback_Front();
        // A block of any length, as a restored state may bring.
        front.frameInputs.assign(next() % 40, static_cast<uint8_t>(next()));
        Rollback_RotateInputs();
        // Changes the length between two rotations, so that the two frames compared for edges may
        // differ in size as well as from the expected one.
        front.lastFrameInputs.resize(next() % 40);
        Rollback_RotateInputs();
        // Gives -1 to 4 against a count of 1 to 4, so both ends of the range are crossed. A report
        // is expected for those players alone: damaged bytes by themselves must stay silent.
        const int32_t player = static_cast<int32_t>(next() % 6) - 1;
        const std::string report = ReportOf([&] { Read("rx", player); });
        EXPECT_EQ(report.empty(), player >= 0 && player < front.inputPlayerCount) << report;
    }
}

TEST_F(RollbackInputTest, GetInputIsRefusedBeforeTheGameRunsAndNeedsAPlayer)
{
    RValue r{};
    RValue_InitUndefined(&r);
    EXPECT_EQ(ReportOf([&] { F_RollbackGetInput(r, nullptr, nullptr, 0, nullptr); }),
              "Do not read player input before the game has started. Call to rollback_get_input().");
    ASSERT_TRUE(Rollback_CreateSession(kSessionSinglePlayer, 1));
    // Creating the session does not start the game; a step has to run before input can be read.
    Run_Step();
    ASSERT_TRUE(Rollback_Front().running);
    CInstance* plain = Make(OBJ_PLAIN);
    EXPECT_EQ(ReportOf([&] { F_RollbackGetInput(r, plain, plain, 0, nullptr); }),
              "Could not find player_id on this instance, you need to pass it in to rollback_get_input().");
    SetMember(plain, "player_id", Number(0));
    EXPECT_EQ(ReportOf([&] { F_RollbackGetInput(r, plain, plain, 0, nullptr); }), "");
    ASSERT_EQ(RValue_Kind(&r), RV_OBJECT);
    // No definition was made in this test, so the member shows that the default keys were taken
    // for the session and that their edge members are present.
    EXPECT_NE(r.obj->FindMemberByName("space_pressed"), nullptr);
    // This result is a local and not one of m_values, so nothing else would release it.
    RValue_FreeIfRef(&r);
}

TEST_F(RollbackInputTest, ATwoPlayerSyncTestCarriesTheLocalPlayersDefinedInput)
{
    ASSERT_EQ(Define({{"fire", {90}}, {"aim", {40962}}}), "");
    Make(OBJ_MOVER, 10, 20);
    // Lets the mover change the room on its steps; with nothing moving, the comparison of saved
    // states would have little to disagree about.
    g_stepping = true;
    Rollback_Front().randomInput = false;
    ASSERT_TRUE(Rollback_CreateSession(kSessionSyncTest, 2));
    // One key bit and 14 bits for window x are 15 bits, so 2 bytes.
    EXPECT_EQ(Rollback_Front().inputSize, 2);
    Input_State().frame.mouseX = 321;
    std::vector<double> fire, aim;
    for (int32_t frame = 0; frame < 12; ++frame) {
        // Held for two frames and let go for two, so the input keeps changing in the frames the
        // backend runs again.
        IO_SetKeyState(90, frame % 4 < 2, false, false);
        Run_Step();
        // Steps taken before the game runs cannot be read. Up to four of the twelve may be lost
        // this way, as the check after the loop asks for at least 8 readings.
        if (!Rollback_Front().running) continue;
        fire.push_back(Read("fire"));
        aim.push_back(Read("aim"));
        EXPECT_EQ(Read("fire", 1), 0);
    }
    // The mismatch count belongs to the sync test backend and not to the interface, and the cast
    // also confirms that the session was given that backend.
    auto* sync = dynamic_cast<SyncTestBackend*>(Rollback_Front().session->backend.get());
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->MismatchCount(), 0);
    ASSERT_GE(fire.size(), 8u);
    EXPECT_EQ(aim.back(), 321);
    // The last frame's inputs are the state's input record: 2 players × 2 bytes.
    EXPECT_EQ(Rollback_Front().lastFrameInputs.size(), 4u);
    Rollback_Front().randomInput = true;
}

TEST_F(RollbackInputTest, GamepadFieldsPackFromGamepadZeroThroughTheInputService)
{
    ASSERT_EQ(Define({{"jump", {32769}}, {"lt", {32775}}, {"lh", {32785}}, {"rv", {32788}}}), "");
    Rollback_ResizeInputBuffers(1);
    // Without a slot every gamepad field is 0 (an axis reads back as -1).
    Frame();
    EXPECT_EQ(Read("jump"), 0);
    EXPECT_EQ(Read("lt"), 0);
    EXPECT_EQ(Read("lh"), -1);
    // Starts from a copy of the current service, so only the four gamepad callbacks set below
    // differ from it.
    InputService pads = InputService_Get();
    pads.gamepadCount = [] { return int32_t{1}; };
    // Answers only for gamepad 0 and the held state, so asking another pad, or for the pressed
    // state, would pack jump as 0.
    pads.gamepadButton = [](int32_t pad, int32_t c, GamepadButtonState state) {
        return pad == 0 && c == 32769 && state == GamepadButtonState::Held;
    };
    pads.gamepadButtonValue = [](int32_t, int32_t c) { return c == 32775 ? 0.5 : 0.0; };
    pads.gamepadAxis = [](int32_t, int32_t c) { return c == 32785 ? 0.25 : -1.0; };
    InputService_ReplaceForTest(pads);
    Frame();
    EXPECT_EQ(Read("jump"), 1);
    EXPECT_EQ(Read("jump_pressed"), 1);
    EXPECT_EQ(Read("lt"), 0.5);                               // 125 / 250
    // An axis is stored in steps of 1/250 from -1, so 0 to 500, which fits in 9 bits. Truncating
    // 312.5 to 312 makes 0.25 come back as 0.248; the -1 of the other axis is stored as 0 and
    // returns exactly.
    EXPECT_FLOAT_EQ(Read("lh"), 312.0f / 500.0f * 2.0f - 1.0f); // (0.25 + 1) x 250 = 312.5, truncated
    EXPECT_EQ(Read("rv"), -1);
    InputService_Reset();
}

} // namespace

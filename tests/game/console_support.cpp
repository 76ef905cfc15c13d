/*
 * Starts and stops a headless game around each test and turns lines, key presses and frame counts
 * into what the console object sees. SetUp empties the save area, starts the game and leaves a
 * console instance in m_console, which the typing and reading helpers work on. Input takes two
 * routes: Type and Run write the console's variables and call its event handlers directly, while
 * Stroke and Open post key events and run frames on a manual clock.
 */
#include "console_support.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "anim/anim.h"
#include "builtins/sandbox.h"
#include "sound/sound.h"
#include "core/gc.h"
#include "core/value.h"
#include "core/instance_service.h"
#include "game/assets.h"
#include "game_support.h"
#include "platform/clock.h"
#include "platform/input_event.h"
#include "runner/harness.h"
#include "support/builtin_routine.h"
#include "world/instance.h"
#include "zindle_start.h"

// Declared by hand so that Type and Run can call the two events without running a frame.
RValue& hvl_Object_obj_console_Other_ev_user0(CInstance*, CInstance*, RValue&, int, RValue**);
RValue& hvl_Object_obj_console_Step_ev_step_normal(CInstance*, CInstance*, RValue&, int, RValue**);

namespace gametest {

namespace {

// The program's particle and audio areas, whose builtins the console calls,
// registered beside the areas every game test registers.
class ConsoleEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        Anim_Register();
        Sound_Register();
    }
};
::testing::Environment* const g_consoleEnvironment = ::testing::AddGlobalTestEnvironment(new ConsoleEnvironment);

// Manual-clock frames of a 60-steps game.
constexpr int64_t kFrameMicroseconds = 1000000 / 60;

} // namespace

// The current routine is read in the initializer list, before the body replaces it; the other
// order would save the replacement as the builtin's own. Two replacements of one name must end in
// reverse order of creation.
ReplacedBuiltin::ReplacedBuiltin(const char* name, BuiltinRoutine routine)
    : m_name(name), m_own(testsupport::BuiltinRoutineOf(name))
{
    Code_Function_Replace(name, routine);
}

ReplacedBuiltin::~ReplacedBuiltin() { Code_Function_Replace(m_name, m_own); }

std::string ConsoleGame::ZindleSaveArea()
{
    // The runtime keeps the first save folder it was given: the Vault game's,
    // which every test of this executable then shares.
    static const bool pinned = [] {
        // A static's initializer runs once per process, so this short start and stop happens on
        // the first call and later calls reuse its result.
        runner_test::TempFolder folder;
        const bool started = StartGame(folder.Path());
        if (started) Harness_Stop();
        return started;
    }();
    EXPECT_TRUE(pinned);
    return SaveArea();
}

void ConsoleGame::SetUp()
{
    std::error_code ec;
    // The error code overload keeps a missing folder from throwing. Calling ZindleSaveArea here
    // also settles the save folder before the test's game starts.
    std::filesystem::remove_all(ZindleSaveArea(), ec);
    std::filesystem::create_directories(ZindleSaveArea(), ec);
    StartAndMakeConsole();
}

void ConsoleGame::TearDown()
{
    if (m_started) Harness_Stop();
    m_started = false;
}

void ConsoleGame::Restart()
{
    // The save area is not emptied here, so files written before the restart are there for the new
    // run.
    Harness_Stop();
    m_started = false;
    StartAndMakeConsole();
}

void ConsoleGame::StartAndMakeConsole()
{
    // The working directory is the data file's folder (the save area stays).
    SandboxPaths& paths = Sandbox_Paths();
    // The old path is released and cleared before the new one is set from this test's own folder.
    VM_Free(paths.workingDirectory);
    paths.workingDirectory = nullptr;
    Sandbox_InitWorkingDirectory((m_game.Path() + "/data.win").c_str());
    std::string error;
    // Stored before the assertion, so TearDown stops the harness just when the start succeeded.
    m_started = StartZindle(m_game.Path(), error);
    ASSERT_TRUE(m_started) << error;
    // The window and GUI layer as the game sets them (a game started earlier in
    // this executable may have left its own size behind).
    Builtin(HVL_FUNC("window_set_size"), zindle::kWindowWidth, zindle::kWindowHeight);
    Builtin(HVL_FUNC("display_set_gui_size"), zindle::kWindowWidth, zindle::kWindowHeight);
    // A frame runs before the search, so a console placed by the first room is found and no second
    // one is made.
    Frames(1);
    m_console = Instance_FindFirstById(nullptr, nullptr, zindle::Obj::obj_console);
    if (!m_console) m_console = Make(zindle::Obj::obj_console);
    ASSERT_NE(m_console, nullptr);
    Frames(1);
}

CInstance* ConsoleGame::GlobalSelf() { return reinterpret_cast<CInstance*>(GC_GlobalObject()); }

CInstance* ConsoleGame::Make(int32_t object, double x, double y)
{
    const hvl::Value made = Builtin(HVL_FUNC("instance_create_depth"), x, y, 0, object);
    return Instance_FindById(hvl::Int(made));
}

int32_t ConsoleGame::Count(int32_t object) { return hvl::Int(Builtin(HVL_FUNC("instance_number"), object)); }

std::string ConsoleGame::TextOf(const RValue& v)
{
    const char* text = RValue_GetText(&v);
    return text ? text : "";
}

std::vector<std::string> ConsoleGame::History() const
{
    std::vector<std::string> lines;
    for (int32_t i = 0; i < hvl::Int(Get(HVL_VAR("history_text_count"))); ++i)
        lines.push_back(TextOf(hvl::GetElement(m_console, HVL_VAR("history_text"), i)));
    return lines;
}

std::vector<int32_t> ConsoleGame::HistoryKinds() const
{
    std::vector<int32_t> kinds;
    for (int32_t i = 0; i < hvl::Int(Get(HVL_VAR("history_text_count"))); ++i)
        kinds.push_back(hvl::Int(hvl::GetElement(m_console, HVL_VAR("history_text_type"), i)));
    return kinds;
}

std::vector<std::string> ConsoleGame::MessagesSince(int32_t before) const
{
    // Index 0 is the newest line, so the oldest new one is at count - before - 1. With 5 lines now
    // and 2 before, i runs 2, 1, 0; with none added it starts at -1 and the result is empty.
    std::vector<std::string> lines;
    for (int32_t i = hvl::Int(Get(HVL_VAR("history_text_count"))) - before - 1; i >= 0; --i)
        if (hvl::Int(hvl::GetElement(m_console, HVL_VAR("history_text_type"), i)) == 2)
            lines.push_back(TextOf(hvl::GetElement(m_console, HVL_VAR("history_text"), i)));
    return lines;
}

void ConsoleGame::Type(const std::string& line)
{
    hvl::Set(m_console, HVL_VAR("text"), hvl::String(line.c_str()));
    hvl::Set(m_console, HVL_VAR("cursor_at"), static_cast<double>(line.size()));
    // The flag marks the line as changed for the Step event, which is called directly, so no clock
    // time passes.
    hvl::Set(m_console, HVL_VAR("text_changed"), true);
    hvl::Call(hvl_Object_obj_console_Step_ev_step_normal, m_console, m_console);
}

void ConsoleGame::Run(const std::string& line)
{
    // The Step event has analysed the line by the time the user event runs.
    Type(line);
    hvl::Call(hvl_Object_obj_console_Other_ev_user0, m_console, m_console);
}

void ConsoleGame::Frames(int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        // The clock moves before the frame it belongs to. 1000000 / 60 truncates to 16666, so 40
        // frames advance it by 666640 microseconds.
        Harness_Backend().AdvanceClock(kFrameMicroseconds);
        Harness_RunFrames(1);
    }
}

void ConsoleGame::Post(const InputEvent& m)
{
    Harness_Backend().Inject(m);
    Timing_PumpMessages();
}

void ConsoleGame::KeyDown(uint32_t vk) { Post(InputEvent_Key(true, vk, false)); }
void ConsoleGame::KeyUp(uint32_t vk) { Post(InputEvent_Key(false, vk, false)); }

void ConsoleGame::Stroke(uint32_t vk, char typed)
{
    KeyDown(vk);
    // The character follows its key press and precedes the frame, so both reach the same frame; 0
    // sends no text.
    if (typed) Post(InputEvent_Text(static_cast<uint32_t>(typed)));
    Frames(1);
    KeyUp(vk);
    Frames(1);
}

void ConsoleGame::Open()
{
    Stroke(VK_F1);
    Frames(40);
}

std::string ConsoleGame::SaveFile(const std::string& name)
{
    // The name is appended without a separator. A file that cannot be opened yields no characters,
    // hence the empty string.
    std::ifstream in(ZindleSaveArea() + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // The runtime's text files end their lines in a carriage return and a line feed.
    std::string text = s.str();
    std::erase(text, '\r');
    return text;
}

void ConsoleGame::WriteSaveFile(const std::string& name, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // a later read. Existing content is replaced, and binary mode keeps line ends as given.
    std::ofstream(ZindleSaveArea() + name, std::ios::binary) << bytes;
}

} // namespace gametest

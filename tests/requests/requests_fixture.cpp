/*
 * Builds the request layer afresh around each test and collects what it emits. SetUp installs the
 * world, a headless backend and the request hooks, then points the event and console callbacks at
 * plain functions that write to the running fixture through s_current. A test calls builtins by
 * name or pumps the request list with DeliverUntil, then looks at seen and console. TearDown stops
 * the HTTP work before freeing the list and clears s_current last, so events captured during the
 * cleanup still find their fixture.
 */
#include "builtins/sandbox.h"
#include "requests_fixture.h"
#include "core/seams.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "builtins/interaction.h"
#include "core/builtin.h"
#include "core/value.h"
#include "requests/extension.h"
#include "requests/extension_call.h"
#include "requests/http.h"
#include "requests/requests.h"
#include "platform/backend.h"
#include "platform/backend_headless.h"
#include "platform/console.h"
#include "runner/async_events.h"
#include "core/graphics_service.h"
#include "world/drawing_service.h"
#include "runner/game_state.h"
#include "world/world.h"
#include "world/sequence_service.h"

namespace {

RequestsTest* s_current = nullptr;
// Owns the characters that the sandbox's workingDirectory points into, so it must not change while
// a test runs.
std::string s_workingDirectory;

void CaptureConsole(const char* text)
{
    if (s_current) s_current->console += text;
}

void CaptureEvent(int32_t type, int32_t code)
{
    (void)type;
    SeenEvent e;
    // The value of "response_headers" is the handle of another map. Its entry X-One with value 1
    // is kept as the text "response_headers.X-One"; a handle that finds no map adds nothing.
    const auto keepHeaders = [](const std::string& key, const RValue& value, SeenEvent* out) {
        if (key != "response_headers") return;
        if (const CDS_Map* nested = DS_GetMap(static_cast<int32_t>(RValue_AsReal(&value))))
            nested->ForEach([&](const DSMapNode* n) {
                out->text[key + "." + RValue_GetText(&n->key)] = RValue_GetText(&n->value);
            });
    };
    const bool read = testsupport::AsyncRecord_Read(code, &e, keepHeaders);
    if (read && s_current) s_current->seen.push_back(std::move(e));
}

} // namespace

void RequestsTest::SetUp()
{
    // The static's initialiser runs once per process, so the builtins are registered once although
    // SetUp runs before each test.
    static bool registered = [] {
        HTTP_RegisterBuiltins();
        Function_Interaction_Register();
        return true;
    }();
    (void)registered;
    s_current = this;
    Seams_ResetAll();
    World_Install();
    backend = static_cast<HeadlessBackend*>(&Backend_Install(std::make_unique<HeadlessBackend>(false)));
    Requests_Register();
    {
        // Changing one member of a copy keeps the rest of the installed service as it was.
        SequenceService changed = SequenceService_Get();
        changed.performEventAll = CaptureEvent;
        SequenceService_ReplaceForTest(changed);
    }
    g_ConsoleSettings.outputCallback = CaptureConsole;
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/hv_io_XXXXXX";
    const std::string root = mkdtemp(pattern);
    gameFolder = root + "/game/";
    saveArea = root + "/save/";
    std::filesystem::create_directories(gameFolder);
    std::filesystem::create_directories(saveArea);
    s_workingDirectory = gameFolder;
    Sandbox_Paths().workingDirectory = s_workingDirectory.data();
    Sandbox_Paths().savePrefix = saveArea.c_str();
    Game_State().asyncLoad = -1;
}

void RequestsTest::TearDown()
{
    HTTP_StopAll();
    Async_FreeAll();
    Extension_Clear();
    Extension_ClearBindings();
    g_ConsoleSettings.outputCallback = nullptr;
    Seams_ResetAll();
    World_Install();
    Sandbox_Paths().workingDirectory = nullptr;
    Sandbox_Paths().savePrefix = nullptr;
    // The first parent_path only drops the trailing slash and the second drops "game", which
    // leaves the temporary root with both folders in it.
    std::filesystem::remove_all(std::filesystem::path(gameFolder).parent_path().parent_path());
    Backend_Shutdown();
    s_current = nullptr;
}

namespace {

// Calls the builtin by name; the arguments are freed, the result is the caller's.
RValue CallBuiltinByName(const char* name, std::vector<RValue>& args)
{
    int id = -1;
    EXPECT_TRUE(Code_FunctionIdByName(name, &id)) << name;
    const char* found = nullptr;
    BuiltinRoutine routine = nullptr;
    int argc = 0;
    Code_Function_GetEntry(id, &found, &routine, &argc);
    RValue result;
    RValue_InitUndefined(&result);
    if (routine) routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    for (RValue& v : args) RValue_Free(&v);
    return result;
}

} // namespace

double RequestsTest::CallNumber(const char* name, std::vector<RValue> args)
{
    RValue result = CallBuiltinByName(name, args);
    // An undefined result answers -99, so a test can tell it from a builtin that answered 0.
    const double answer = RValue_Kind(&result) == RV_UNDEFINED ? -99 : RValue_AsReal(&result);
    RValue_Free(&result);
    return answer;
}

std::string RequestsTest::CallText(const char* name, std::vector<RValue> args)
{
    RValue result = CallBuiltinByName(name, args);
    const char* text = RValue_GetText(&result);
    // Copied before the value is freed, since the text may belong to it.
    std::string answer = text ? text : "<not a string>";
    RValue_Free(&result);
    return answer;
}

bool RequestsTest::DeliverUntil(const std::function<bool()>& pred)
{
    // 2000 rounds of 5 ms make the ten seconds; the time spent in the ticks comes on top.
    for (int i = 0; i < 2000 && !pred(); ++i) {
        Async_Tick();
        if (pred()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

const SeenEvent* RequestsTest::EventFor(int32_t id) const
{
    for (const SeenEvent& e : seen) {
        const auto it = e.number.find("id");
        // Skips a code 62 event that has sizeDownloaded but no http_status, so a progress report
        // is not taken for the final answer. The pointer returned goes into seen, and a later
        // delivery may invalidate it.
        if (it != e.number.end() && it->second == id && !(e.code == 62 && e.number.count("sizeDownloaded") &&
                                                          !e.number.count("http_status")))
            return &e;
    }
    return nullptr;
}


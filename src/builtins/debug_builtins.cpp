/*
 * Gives scripts their debug printing, the switches of the debug overlay and a set of developer
 * commands given by name. Printed text takes one path: the F_ handlers turn their arguments into a
 * single string, which goes to the release console and then to the debugger's message queue.
 * Overlay calls draw nothing; they only change bits and numbers in one file-level state, which
 * other code reaches by reference. debug_event looks its text up in a table, runs the matching
 * command and answers a struct that some commands fill with figures. DebugBuiltins_Register ties
 * the handlers to their script names.
 */
#include "builtins/debug_builtins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/argpad.h"
#include "builtins/audio_service.h"
#include "builtins/ds_registry.h"
#include "builtins/file_service.h"
#include "builtins/runner_service.h"
#include "builtins/string.h"
#include "builtins/text_service.h"
#include "core/graphics_service.h"
#include "world/particle_service.h"
#include "core/debugger_service.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "world/sprites.h"
#include "core/error.h"
#include "core/gc.h"
#include "world/instance.h"
#include "core/memory.h"
#include "core/object.h"
#include "world/room.h"
#include "world/room_list.h"
#include "core/value.h"
#include "core/value_text.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/dialogs.h"


namespace {

constexpr uint32_t kOverlayShown = 0x40000000;
// The shown bit 0x40000000 together with window bit 0x2, so setting this mask sets both while
// clearing kOverlayShown alone leaves the window bit standing.
constexpr uint32_t kOverlayShownAndWindow = 0x40000002;
constexpr uint32_t kOverlayLog = 0x40000004;
constexpr int32_t kCategoryInteraction = 1;

// Shared by the builtins below and by callers of DebugBuiltins_OverlayState, who get a reference
// to this object and not a copy.
DebugOverlayState s_overlay;
bool s_badRefsIgnored = false;

// One memory-manager block, freed on every exit.
struct OwnedText {
    char* text = nullptr;
    ~OwnedText() { MEM_FREE(text); }
};

void NewStructResult(RValue& result)
{
    RValue_FreeIfRef(&result);
    RValue_NewStruct(&result);
    InitStructObject(result.obj);
}

// The text a value prints as: a string's own text, else its text form.
std::string PrintText(const RValue* value)
{
    if (RValue_Kind(value) == RV_STRING) return RValue_GetText(value);
    ValueText text(value);
    return text.Text();
}

void PrintAndQueue(const char* text)
{
    DebugBuiltins_PrintText(text);
    DebugBuiltins_AddMessage(text, kCategoryInteraction);
}

// Fills the placeholders of tmpl with the texts and prints the result.
void PrintFilled(const char* tmpl, const std::vector<std::string>& values)
{
    // These pointers borrow the buffers of values, so values must stay unchanged until the
    // placeholders are filled. The reserve only avoids regrowth.
    std::vector<const char*> texts;
    texts.reserve(values.size());
    for (const std::string& v : values) texts.push_back(v.c_str());
    OwnedText filled;
    filled.text = String_FillPlaceholders(tmpl, texts.data(), static_cast<int>(texts.size()));
    // A null result becomes an empty text, since DebugBuiltins_PrintText takes the length of its
    // argument without a null check.
    PrintAndQueue(filled.text ? filled.text : "");
}

void F_ShowDebugMessage(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // Only a string followed by further arguments acts as a template. With a first argument of
    // another kind, the later arguments are ignored and the first is printed alone.
    if (argc > 1 && RValue_Kind(&args[0]) == RV_STRING) {
        std::vector<std::string> values;
        // Each text is copied before the next one is read, so no entry depends on a buffer the
        // reader may use again.
        for (int i = 1; i < argc; ++i) values.emplace_back(Arg_GetString(args, i));
        PrintFilled(RValue_GetText(&args[0]), values);
        return;
    }
    PrintAndQueue(PrintText(&a.get()[0]).c_str());
}

void F_ShowDebugMessageExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    if (RValue_Kind(&a.get()[0]) != RV_STRING) {
        Runtime_ReportError("show_debug_message_ext :: argument 0 is not a string");
        return;
    }
    // The kind alone is not enough: an array value may carry a null record, which is reported in
    // the same way. Either error returns before anything is printed or queued.
    if (RValue_Kind(&a.get()[1]) != RV_ARRAY || !a.get()[1].arr) {
        Runtime_ReportError("show_debug_message_ext :: argument 1 is not an array");
        return;
    }
    const ArrayRecord* list = a.get()[1].arr;
    std::vector<std::string> values;
    // Elements are converted by the same rule as a lone message. An empty array gives zero texts,
    // and the template still goes through the filler.
    for (int32_t i = 0; i < list->Length(); ++i) values.push_back(PrintText(list->ItemAt(i)));
    PrintFilled(RValue_GetText(&a.get()[0]), values);
}

void F_ShowDebugLog(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (Arg_GetBool(a.get(), 0)) s_overlay.flags |= kOverlayLog;
    else s_overlay.flags &= ~kOverlayLog;
}

// Limits v to lo..hi: with 0.5 and 4.0, a value of 0.1 becomes 0.5 and 10 becomes 4.0. NaN fails
// both comparisons and comes back unchanged, so callers must filter it first.
double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Applies up to four arguments: shown, window state, scale and alpha. Each optional one that is
// missing or undefined keeps its current setting, so a script can change the alpha alone by
// passing undefined for the two before it.
void F_ShowDebugOverlay(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (Arg_GetBool(a.get(), 0)) {
        s_overlay.flags |= kOverlayShownAndWindow;
        // Showing the overlay also sets the window-state bits. The second argument is handled
        // afterwards so that an explicit false can still clear 0x2 again.
        s_overlay.windowState |= kOverlayShownAndWindow;
    } else {
        s_overlay.flags &= ~kOverlayShown;
    }
    if (argc > 1 && RValue_Kind(&args[1]) != RV_UNDEFINED) {
        if (Arg_GetBool(args, 1)) s_overlay.windowState |= kOverlayShownAndWindow;
        else s_overlay.windowState &= ~0x2u;
    }
    // A NaN scale or alpha would pass any clamp: such a value is ignored.
    if (argc > 2 && RValue_Kind(&args[2]) != RV_UNDEFINED) {
        const double scale = Arg_GetReal(args, 2);
        // NaN is the one value that differs from itself, so this test drops it and keeps the
        // previous scale.
        if (scale == scale) s_overlay.scale = Clamp(scale, 0.5, 4.0);
    }
    if (argc > 3 && RValue_Kind(&args[3]) != RV_UNDEFINED) {
        const double alpha = Arg_GetReal(args, 3);
        if (alpha == alpha) s_overlay.alpha = Clamp(alpha, 0.0, 1.0);
    }
}

void F_IsDebugOverlayOpen(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignBool(&result, (s_overlay.flags & kOverlayShown) != 0);
}

// ---- debug_event ------------------------------------------------------------------------------

int AddUsage(void* user, const char* what, int64_t value)
{
    static_cast<VVObjectBase*>(user)->AddInt64(what, value);
    return 0;
}

// The process's private (anonymous resident) bytes, -1 when unknown.
int64_t PrivateBytes()
{
    // Reads the Linux process status text line by line. Where the file cannot be opened or has no
    // RssAnon line, the answer stays -1.
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    int64_t bytes = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        long long kb = 0;
        // The space in the format matches any run of blanks or tabs. The figure is in units of
        // 1024 bytes, so 2048 kB gives 2097152.
        if (std::sscanf(line, "RssAnon: %lld kB", &kb) == 1) {
            bytes = static_cast<int64_t>(kb) * 1024;
            break;
        }
    }
    std::fclose(f);
    return bytes;
}

struct TripleCount {
    const char* key;   // struct member prefix
    const char* label; // console line prefix
    int32_t count, maxIndex, allocated;
};

// Each kind is counted by the area that owns its table, through its service.
int32_t Counter(SeamResourceCount count, int32_t* maxIndex, int32_t* allocated)
{
    *maxIndex = 0;
    *allocated = 0;
    return count(maxIndex, allocated);
}

// For kinds reported by their count alone: the highest index and allocated size are fetched
// because the counting routine takes them, then dropped.
int32_t Single(SeamResourceCount count)
{
    int32_t maxIndex, allocated;
    return Counter(count, &maxIndex, &allocated);
}

// Gathers every figure first, then writes the struct members, then the console lines. The quiet
// flag silences the console only; the struct is filled either way.
void ResourceCounts(VVObjectBase* out, bool quiet)
{
    TripleCount triples[] = {
        {"list", "DS Lists: ", 0, 0, 0},
        {"map", "DS Maps: ", 0, 0, 0},
        {"queue", "DS Queues: ", 0, 0, 0},
        {"grid", "DS Grids: ", 0, 0, 0},
        {"priority", "DS Priority: ", 0, 0, 0},
        {"stack", "DS Stacks: ", 0, 0, 0},
        {"mpGrid", "MPGrids : ", 0, 0, 0},
        {"buffer", "Buffers : ", 0, 0, 0},
        {"audioEmitter", "Audio Emitters : ", 0, 0, 0},
        {"partSystem", "Particle Systems : ", 0, 0, 0},
        {"partType", "Particle Types : ", 0, 0, 0},
    };
    // Rows are addressed by position, so the order of the table above, these indexes and the
    // addTriple calls below must change together.
    TripleCount* t = triples;
    t[0].count = DS_CountUsedLists(&t[0].maxIndex, &t[0].allocated);
    t[1].count = DS_CountUsedMaps(&t[1].maxIndex, &t[1].allocated);
    t[2].count = DS_CountUsedQueues(&t[2].maxIndex, &t[2].allocated);
    t[3].count = DS_CountUsedGrids(&t[3].maxIndex, &t[3].allocated);
    t[4].count = DS_CountUsedPriorities(&t[4].maxIndex, &t[4].allocated);
    t[5].count = DS_CountUsedStacks(&t[5].maxIndex, &t[5].allocated);
    t[6].count = Counter(RunnerService_Get().countMotionGrids, &t[6].maxIndex, &t[6].allocated);
    t[7].count = Counter(FileService_Get().countBuffers, &t[7].maxIndex, &t[7].allocated);
    t[8].count = Counter(AudioService_Get().countEmitters, &t[8].maxIndex, &t[8].allocated);
    t[9].count = Counter(ParticleService_Get().countSystems, &t[9].maxIndex, &t[9].allocated);
    t[10].count = Counter(ParticleService_Get().countTypes, &t[10].maxIndex, &t[10].allocated);

    const int32_t surfaces = Single(GraphicsService_Get().countSurfaces);
    const int32_t emitters = Single(ParticleService_Get().countEmitters);
    const int32_t timeSources = Single(RunnerService_Get().countTimeSources);
    const int32_t sprites = Sprite_Count();
    const int32_t paths = Single(RunnerService_Get().countPaths);
    const int32_t fonts = Single(TextService_Get().countFonts);
    const int32_t rooms = Room_Count();
    const int32_t timelines = Single(RunnerService_Get().countTimelines);
    CRoom* room = Room_Current();
    // Without a current room the count is 0. The console then prints 0 instances, while the struct
    // gets no instanceCount member at all.
    const int32_t instances = room ? room->active.count : 0;

    // Builds three member names from one prefix: "list" gives listCount, listMaxIndex and
    // listArrayAllocatedSize.
    auto addTriple = [&](const TripleCount& c) {
        const std::string key = c.key;
        out->AddReal((key + "Count").c_str(), c.count);
        out->AddReal((key + "MaxIndex").c_str(), c.maxIndex);
        out->AddReal((key + "ArrayAllocatedSize").c_str(), c.allocated);
    };
    // The first eight rows go in as a run; the other three are interleaved with single counts, so
    // the struct is filled in a different order from the console output.
    for (int i = 0; i < 8; ++i) addTriple(t[i]);
    out->AddReal("surfaceCount", surfaces);
    addTriple(t[8]);
    addTriple(t[9]);
    out->AddReal("partEmitterCount", emitters);
    addTriple(t[10]);
    out->AddReal("timeSourceCount", timeSources);
    out->AddReal("spriteCount", sprites);
    out->AddReal("pathCount", paths);
    out->AddReal("fontCount", fonts);
    out->AddReal("roomCount", rooms);
    out->AddReal("timelineCount", timelines);
    if (room) out->AddReal("instanceCount", instances);

    if (quiet) return;
    g_DebugConsole.Output("Resource Counts\n");
    for (const TripleCount& c : triples)
        g_DebugConsole.Output("%s%d (Max Index %d Allocated Size %d)\n", c.label, c.count, c.maxIndex, c.allocated);
    g_DebugConsole.Output("Surfaces: %d\n", surfaces);
    g_DebugConsole.Output("Particle Emitters: %d\n", emitters);
    g_DebugConsole.Output("Time Sources: %d\n", timeSources);
    g_DebugConsole.Output("Sprites: %d\n", sprites);
    g_DebugConsole.Output("Paths: %d\n", paths);
    g_DebugConsole.Output("Fonts: %d\n", fonts);
    g_DebugConsole.Output("Rooms: %d\n", rooms);
    g_DebugConsole.Output("Timelines: %d\n", timelines);
    g_DebugConsole.Output("Instances: %d\n", instances);
}

// Walks the current room's active list and prints to the console, whatever the quiet flag says;
// the struct stays empty. The number printed is the position in the list, from 0, not an instance
// id.
void DumpInstances()
{
    CRoom* room = Room_Current();
    if (!room) return;
    int32_t n = 0;
    for (CInstance* inst = room->active.head; inst; inst = inst->room_list_next, ++n) {
        const char* name = inst->object ? inst->object->name : nullptr;
        if (name) g_DebugConsole.Output("Instance %d of type %s\n", n, name);
        else g_DebugConsole.Output("Instance %d of unknown type \n", n);
    }
}

enum class Command {
    DumpMemory,
    CrashNow,
    Nothing,
    TraceOn,
    TraceOff,
    BadRefsIgnore,
    BadRefsCrash,
    ThreadGcOn,
    ThreadGcOff,
    OutputDebugOn,
    OutputDebugOff,
    BreakOnError,
    ResourceCounts,
    DumpInstances,
    GetUsedMem,
};

// The prefix is how many leading characters must agree, and it must not exceed the length of name
// plus its terminator.
struct CommandName {
    const char* name;
    size_t prefix;
    Command command;
};

// With prefix 6, "DumpMemory" answers to any text that starts with "DumpMe". MultithreadGCOn and
// MultithreadGCOff both compare 15 characters and still differ at the last one, n against f. No
// compared prefix begins another, so the order of rows does not decide a match; a new row should
// keep that so.
const CommandName kCommands[] = {
    {"DumpMemory", 6, Command::DumpMemory},
    {"CrashNow", 8, Command::CrashNow},
    {"gg_callback", 11, Command::Nothing},
    {"glDebug", 7, Command::Nothing},
    {"VMTraceOn", 9, Command::TraceOn},
    {"VMTraceOff", 10, Command::TraceOff},
    {"VMBadRefsIgnore", 15, Command::BadRefsIgnore},
    {"VMBadRefsCrash", 14, Command::BadRefsCrash},
    {"MultithreadGCOn", 15, Command::ThreadGcOn},
    {"MultithreadGCOff", 15, Command::ThreadGcOff},
    {"OutputDebugOn", 13, Command::OutputDebugOn},
    {"OutputDebugOff", 14, Command::OutputDebugOff},
    {"BreakOnError", 12, Command::BreakOnError},
    {"ResourceCounts", 14, Command::ResourceCounts},
    {"DumpInstances", 10, Command::DumpInstances},
    {"GetUsedMem", 10, Command::GetUsedMem},
};

void F_DebugEvent(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // Copied: the memory report below may print, and the scratch text must
    // outlive every step of the command.
    const std::string command = Arg_GetString(a.get(), 0);
    // A missing second argument means not quiet.
    const bool quiet = argc > 1 && Arg_GetBool(args, 1);
    NewStructResult(result);
    VVObjectBase* out = result.obj;

    const CommandName* match = nullptr;
    for (const CommandName& c : kCommands)
        if (std::strncmp(command.c_str(), c.name, c.prefix) == 0) {
            match = &c;
            break;
        }
    if (match) {
        switch (match->command) {
        // The struct is handed over as the callback's user pointer, so the report writes its
        // figures straight into the result.
        case Command::DumpMemory: MemoryManager::ReportUsage(AddUsage, out, quiet); break;
        case Command::CrashNow:
            // Deliberate: crash-dump testing wants the process to stop here.
            std::abort();
        case Command::Nothing: break;
        // The byte-code trace flag the interpreter reads.
        case Command::TraceOn: g_CommandLine.trace = g_CommandLine.vmTrace = true; break;
        // Both trace flags are switched as a pair, here and in TraceOn, so they agree after either
        // command.
        case Command::TraceOff: g_CommandLine.trace = g_CommandLine.vmTrace = false; break;
        case Command::BadRefsIgnore: s_badRefsIgnored = true; break;
        case Command::BadRefsCrash: s_badRefsIgnored = false; break;
        case Command::ThreadGcOn: GC_SetMultithreaded(true); break;
        case Command::ThreadGcOff: GC_SetMultithreaded(false); break;
        case Command::OutputDebugOn: g_ConsoleSettings.outputDebugString = true; break;
        case Command::OutputDebugOff: g_ConsoleSettings.outputDebugString = false; break;
        case Command::BreakOnError: g_ErrorFormBreakOnError = true; break;
        case Command::ResourceCounts: ResourceCounts(out, quiet); break;
        case Command::DumpInstances: DumpInstances(); break;
        case Command::GetUsedMem: out->AddInt64("usedMem", PrivateBytes()); break;
        }
    }
    // Queued for unknown commands too, and regardless of quiet. CrashNow never gets here, because
    // abort ends the process first.
    DebugBuiltins_AddMessage(command.c_str(), kCategoryInteraction);
}

} // namespace

DebugOverlayState& DebugBuiltins_OverlayState() { return s_overlay; }
bool DebugBuiltins_BadRefsIgnored() { return s_badRefsIgnored; }

void DebugBuiltins_AddMessage(const char* text, int32_t category)
{
    // Asked on every call, so a change in the disabled state takes effect with the next message.
    if (RunnerService_Get().debuggerDisabled()) return;
    DebuggerService_Get().addMessage(category, text);
}

void DebugBuiltins_PrintText(const char* text)
{
    const size_t length = std::strlen(text);
    if (length <= 1024) {
        g_ReleaseConsole.Output("%s\n", text);
        return;
    }
    // Using length - 1 leaves 1 to 1023 bytes for the last line, never none. A text of 2046 bytes
    // gives one piece and a rest of 1023; 2047 bytes give two pieces and a rest of 1. Only the
    // last output adds the newline, so the pieces join into one line.
    size_t pieces = (length - 1) / 1023;
    for (; pieces > 0; --pieces, text += 1023) g_ReleaseConsole.Output("%.1023s", text);
    g_ReleaseConsole.Output("%s\n", text);
}

// The last number is the argument count. Handlers that inspect argc for optional arguments are
// registered with -1, the others with the fixed number they read.
void DebugBuiltins_Register()
{
    Code_Function_Add("show_debug_message", F_ShowDebugMessage, -1);
    Code_Function_Add("show_debug_overlay", F_ShowDebugOverlay, -1);
    Code_Function_Add("debug_event", F_DebugEvent, -1);
    Code_Function_Add("is_debug_overlay_open", F_IsDebugOverlayOpen, 0);
    Code_Function_Add("show_debug_log", F_ShowDebugLog, 1);
    Code_Function_Add("show_debug_message_ext", F_ShowDebugMessageExt, 2);
}

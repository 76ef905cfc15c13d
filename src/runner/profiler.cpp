/*
 * Times nested markers and gathers them in a call tree that outlives the frame. Start must run
 * first, because it makes the root node and picks the clock; FrameStart then decides whether the
 * frame is profiled. Begin moves the current position down to a child node, and End pops the
 * marker and adds its time to that node. FrameEnd closes the frame's totals, feeds the debugger's
 * stream and writes the periodic report. Spans are clock differences less the growth of ownCost,
 * so both ends of a span must fall between the same two resets of ownCost.
 */
#include "runner/profiler.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "builtins/sandbox.h"
#include "core/builtin.h"
#include "core/script_table.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "platform/support.h"
#include "runner/data_file.h"

namespace {

// RowName indexes this table by section id, so the order of the names must follow the ids.
constexpr const char* kSectionNames[] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame"};
constexpr int32_t kSectionCount = int32_t(std::size(kSectionNames));

// Past this many words the debugger's frame stream starts again.
constexpr size_t kMaxFrameStreamWords = size_t(1) << 20;

// An open Begin. The node is held as an index because the node table may move when it grows, and
// the start already has the profiler's own cost taken off.
struct Marker {
    int32_t category, id, node;
    int64_t start;
};

// A place in the call tree, reached by one chain of keys from the root at index 0. Links are
// indices into the node table, -1 for none. The total includes the time of nested markers, so a
// parent's figure covers its children's.
struct Node {
    uint32_t key; // category in the top 4 bits, id in the low 28
    int64_t calls;
    int64_t total;
    int32_t firstChild, nextSibling;
    int64_t frameTime;
};

// Every stamp and span below is in the profiler's ticks (see Now).
struct ProfilerState {
    bool initialised = false, enabled = false, paused = false, recordStream = false;
    // Real time: the cycle counter and its ticks per microsecond; on the
    // manual clock its microseconds, so measured runs repeat exactly.
    bool cycles = false;
    double microsPerTick = 1.0;
    bool dumpWanted = false;
    std::string dumpFile;
    int32_t dumpPeriod = 0;
    int64_t lastDump = -1;
    int32_t frames = 0;
    int64_t frameTotal = 0, stepTotal = 0, otherTime = 0;
    int64_t ownCost = 0, lastOwnCost = 0;
    // What one marker call costs, added to ownCost by each: measured at Start
    // on the cycle counter (a second reading in every call would cost as much
    // as the rest of the call); 0 on the manual clock, which never moves
    // inside a call.
    int64_t callCost = 0;
    // A frameStart of 0 means there is no previous profiled frame to measure from.
    int64_t frameStart = 0, stepStart = 0;
    std::vector<Marker> stack;
    std::vector<Node> nodes;
    // Node of the innermost open marker, or 0, the root, when none is open.
    int32_t current = 0;
    std::vector<uint32_t> stream;
};

ProfilerState s_profiler;

// A marker reads the clock once: the cycle counter costs a few nanoseconds
// where the microsecond clock costs tens.
inline int64_t Now() { return s_profiler.cycles ? Timing_Cycles() : Timing_Microseconds(); }
// Fractions are cut off: at 3,000 ticks per microsecond, 4,500 ticks give 1. Totals are therefore
// kept in ticks and converted when they are read out.
int64_t Micros(int64_t ticks) { return s_profiler.cycles ? int64_t(double(ticks) * s_profiler.microsPerTick) : ticks; }

// Category 2 with id 5 gives 0x20000005, which KeyCode turns into 200005. The mask keeps a
// negative id from spilling into the category bits.
uint32_t KeyOf(int32_t category, int32_t id) { return uint32_t(category) << 28 | (uint32_t(id) & 0x0FFFFFFFu); }
// The key as the debugger reads it: id + category x 100,000.
uint32_t KeyCode(uint32_t key) { return (key & 0x0FFFFFFFu) + (key >> 28) * 100000u; }

void ResetNodes()
{
    s_profiler.nodes.clear();
    // The root must exist before any marker opens, since the child search starts by indexing the
    // current node.
    s_profiler.nodes.push_back({0, 0, 0, -1, -1, 0});
    s_profiler.current = 0;
}

// The child of the current node with the key, added as its last child when missing.
int32_t FindOrAddChild(uint32_t key)
{
    std::vector<Node>& nodes = s_profiler.nodes;
    int32_t last = -1;
    for (int32_t n = nodes[size_t(s_profiler.current)].firstChild; n >= 0; n = nodes[size_t(n)].nextSibling) {
        if (nodes[size_t(n)].key == key) return n;
        last = n;
    }
    // The push may move the table, so the new node is linked afterwards, by index, with no Node
    // reference held across it.
    const int32_t added = int32_t(nodes.size());
    nodes.push_back({key, 0, 0, -1, -1, 0});
    if (last < 0) nodes[size_t(s_profiler.current)].firstChild = added;
    else nodes[size_t(last)].nextSibling = added;
    return added;
}

// The cheapest of several batches of empty marker pairs, per call: a batch
// the system interrupted says nothing. Leaves no node behind.
int64_t MeasureCallCost()
{
    // Times the real Begin and End, so the result covers their clock reading, tree search and
    // stack work. The callCost is still 0 here, so the calls do not correct themselves.
    ProfilerState& p = s_profiler;
    ResetNodes();
    const bool was = g_ProfilingThisFrame;
    // Begin returns early unless the frame is profiled, so the flag is forced on to measure the
    // full path, then put back.
    g_ProfilingThisFrame = true;
    constexpr int kPairs = 16;
    int64_t best = INT64_MAX;
    for (int batch = 0; batch < 16; ++batch) {
        const int64_t t0 = Timing_Cycles();
        for (int i = 0; i < kPairs; ++i) {
            Profiler::Begin(PROFILE_SECTION, 0);
            Profiler::End();
        }
        best = std::min(best, Timing_Cycles() - t0);
    }
    g_ProfilingThisFrame = was;
    p.stack.clear();
    p.ownCost = 0;
    ResetNodes();
    // Each pair is two calls: a best batch of 3,200 ticks over 16 pairs gives 100 per call.
    return best / (2 * kPairs);
}

// The answer points either into the caller's buffer or at a name held elsewhere, so the buffer
// must live as long as the name is used. Ids are checked against the table sizes before any
// lookup.
const char* RowName(uint32_t key, char (&buffer)[64])
{
    const int32_t category = int32_t(key >> 28), id = int32_t(key & 0x0FFFFFFFu);
    if (category == PROFILE_SECTION && id < kSectionCount) {
        std::snprintf(buffer, sizeof buffer, "[%s]", kSectionNames[id]);
        return buffer;
    }
    if (category == PROFILE_SCRIPT && id < Script_Count() && Script_GetByIndex(id)) return Script_GetName(id);
    if (category == PROFILE_BUILTIN && id < Code_Function_Count()) return Code_Function_Entry(id)->name;
    return "<?>";
}

// Formats one line of at most 1,022 characters and a line feed.
template <typename... A>
void Line(std::string& out, const char* format, A... a)
{
    char text[1023];
    std::snprintf(text, sizeof text, format, a...);
    out += text;
    out += '\n';
}

} // namespace

void Profiler::Start(const char* dumpFile, int32_t periodSeconds)
{
    // The totals start again; what the debugger switched (it may connect
    // while the game starts up) stays as it asked.
    const ProfilerState before = std::move(s_profiler);
    s_profiler = ProfilerState{};
    s_profiler.enabled = before.enabled;
    s_profiler.paused = before.paused;
    s_profiler.recordStream = before.recordStream;
    s_profiler.initialised = true;
    // Set before the measurement, because Begin and End choose their clock by it.
    s_profiler.cycles = !Timing_IsManualClock();
    if (s_profiler.cycles) {
        s_profiler.microsPerTick = 1.0 / Timing_CyclesPerMicrosecond();
        s_profiler.callCost = MeasureCallCost();
    }
    s_profiler.stack.reserve(10);
    s_profiler.nodes.reserve(128);
    ResetNodes();
    // Without a dump file, profiling stays as the debugger left it.
    if (!dumpFile || !*dumpFile) return;
    s_profiler.enabled = true;
    s_profiler.dumpWanted = true;
    s_profiler.dumpPeriod = periodSeconds;
    s_profiler.dumpFile = dumpFile;
    if (Path_GetDirectory(dumpFile, false).empty()) {
        char mapped[1024];
        // When the mapping gives nothing, the bare name set above stays in use.
        if (LoadSave_MapToSaveArea(mapped, sizeof mapped, dumpFile) == 0 && mapped[0]) s_profiler.dumpFile = mapped;
    }
}

void Profiler::FrameStart()
{
    ProfilerState& p = s_profiler;
    if (!p.initialised || !p.enabled || p.paused) {
        g_ProfilingThisFrame = false;
        // Forgetting the last start keeps a paused stretch out of otherTime when profiling
        // resumes.
        p.frameStart = 0;
        return;
    }
    g_ProfilingThisFrame = true;
    // Saved before the reset, so OwnTime can answer for the previous frame while this one runs.
    p.lastOwnCost = p.ownCost;
    p.ownCost = 0;
    // Markers left open carry starts based on the old ownCost, so they go together with it.
    p.stack.clear();
    p.current = 0;
    const int64_t now = Now();
    // This span runs from one frame start to the next.
    if (p.frameStart != 0) p.otherTime += now - p.frameStart;
    p.frameStart = now;
}

void Profiler::StepBegin()
{
    if (!g_ProfilingThisFrame) return;
    s_profiler.stepStart = Begin(PROFILE_SECTION, PROFILE_SECTION_STEP);
}

void Profiler::StepEnd()
{
    if (!g_ProfilingThisFrame) return;
    End();
    // End has already charged its own call, so the current ownCost covers both markers. With a
    // cost of 5, a step starting at 1,000 with ownCost 100 is stamped 900; at 2,010 with ownCost
    // 110 it comes to 1,000.
    s_profiler.stepTotal += Now() - s_profiler.ownCost - s_profiler.stepStart;
}

int64_t Profiler::Begin(int32_t category, int32_t id)
{
    ProfilerState& p = s_profiler;
    // Read first, so the search and stack work below fall after the stamp, where callCost accounts
    // for them.
    const int64_t entered = Now();
    if (!g_ProfilingThisFrame || p.nodes.empty()) return entered;
    const int32_t node = FindOrAddChild(KeyOf(category, id));
    const int64_t start = entered - p.ownCost;
    p.stack.push_back({category, id, node, start});
    p.current = node;
    // Charged after the start is taken, so the cost comes off this marker's span as well as its
    // parents'. With callCost 10 and ownCost 40, a Begin at 1,000 starts at 960; an End at 1,500
    // subtracts 50 and counts 490.
    p.ownCost += p.callCost;
    return start;
}

void Profiler::End()
{
    ProfilerState& p = s_profiler;
    // The stack decides, not the frame's flag, so markers still open when profiling is switched
    // off in mid-frame can close.
    if (p.stack.empty()) return;
    const int64_t entered = Now();
    const Marker m = p.stack.back();
    p.stack.pop_back();
    Node& n = p.nodes[size_t(m.node)];
    // The call cost is an estimate and may exceed the real time of a very short span, hence the
    // floor of 0.
    const int64_t spent = std::max<int64_t>(entered - p.ownCost - m.start, 0);
    n.calls += 1;
    n.total += spent;
    n.frameTime += spent;
    p.current = p.stack.empty() ? 0 : p.stack.back().node;
    // Added after this span is settled, so it comes off the markers that are still open.
    p.ownCost += p.callCost;
}

void Profiler::FrameEnd()
{
    ProfilerState& p = s_profiler;
    const bool was = g_ProfilingThisFrame;
    g_ProfilingThisFrame = false;
    // A frame switched off before its end is not counted.
    if (!was) return;
    const int64_t now = Now();
    p.frames += 1;
    // FrameStart read the clock with ownCost at 0, so the whole of ownCost belongs to this frame.
    const int64_t frameTime = now - p.ownCost - p.frameStart;
    p.frameTotal += frameTime;
    if (p.recordStream) {
        // Room is checked for the whole frame before the first word goes in, so the stream holds
        // complete frames. With 10 nodes the check asks for 33 words and 30 are written.
        if (p.stream.size() + 3 + 3 * p.nodes.size() > kMaxFrameStreamWords) p.stream.clear();
        p.stream.push_back(uint32_t(Micros(frameTime)));
        p.stream.push_back(0);
        // The count includes the root, but the records start at node 1: a count of 10 is followed
        // by 9 records.
        p.stream.push_back(uint32_t(p.nodes.size()));
        for (size_t i = 1; i < p.nodes.size(); ++i) {
            Node& n = p.nodes[i];
            p.stream.push_back(KeyCode(n.key));
            p.stream.push_back(uint32_t(Micros(n.frameTime)));
            // First child in the high half, next sibling in the low: child 5 without a sibling
            // packs to 0x0005FFFF.
            p.stream.push_back(uint32_t(n.firstChild) << 16 | (uint32_t(n.nextSibling) & 0xFFFFu));
            n.frameTime = 0;
        }
    } else {
        for (Node& n : p.nodes) n.frameTime = 0;
    }
    if (p.dumpWanted && p.dumpPeriod > 0) {
        const int64_t nowMicros = Timing_Microseconds();
        // The first profiled frame just starts the period, so no report is written before a full
        // period has passed.
        if (p.lastDump < 0) p.lastDump = nowMicros;
        else if (nowMicros - p.lastDump > int64_t(p.dumpPeriod) * 1000000) {
            Dump();
            p.lastDump = nowMicros;
        }
    }
}

bool Profiler::Profiling() { return g_ProfilingThisFrame; }
int64_t Profiler::OwnTime() { return Micros(s_profiler.lastOwnCost); }

void Profiler::SetEnabled(bool on)
{
    s_profiler.enabled = on;
    // Switching off takes effect at once; switching on waits for the next FrameStart, so no frame
    // is measured from its middle.
    if (!on) g_ProfilingThisFrame = false;
}

void Profiler::SetPaused(bool on)
{
    s_profiler.paused = on;
    if (on) g_ProfilingThisFrame = false;
}

void Profiler::SetRecordFrameStream(bool on)
{
    s_profiler.recordStream = on;
    // The swap gives the memory back, where clear would keep the capacity.
    if (!on) std::vector<uint32_t>().swap(s_profiler.stream);
}

size_t Profiler::FrameStreamWords() { return s_profiler.stream.size(); }

namespace {
// Callers name the type explicitly, since it fixes the field's width in the payload. The copy
// works at any offset, aligned or not.
template <typename T>
void Put(std::vector<uint8_t>& out, T value)
{
    const size_t at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}
} // namespace

void Profiler::WriteFrameData(std::vector<uint8_t>& out)
{
    ProfilerState& p = s_profiler;
    // Refused inside a profiled frame, because the reset at the end would remove nodes that
    // running markers still refer to.
    if (g_ProfilingThisFrame || p.frames <= 0 || p.nodes.empty()) {
        Put<int32_t>(out, 0);
        return;
    }
    Put<int32_t>(out, p.frames);
    for (int64_t ticks : {p.frameTotal, p.stepTotal, p.otherTime}) Put<float>(out, float(double(Micros(ticks)) / 1000.0));
    Put<int32_t>(out, int32_t(p.nodes.size()));
    for (size_t i = 1; i < p.nodes.size(); ++i) {
        const Node& n = p.nodes[i];
        Put<uint32_t>(out, KeyCode(n.key));
        Put<uint32_t>(out, uint32_t(n.calls));
        Put<uint32_t>(out, uint32_t(Micros(n.total)));
        Put<int32_t>(out, n.firstChild);
        Put<int32_t>(out, n.nextSibling);
    }
    if (p.recordStream) {
        Put<uint32_t>(out, 1);
        const size_t at = out.size();
        out.resize(at + p.stream.size() * sizeof(uint32_t));
        if (!p.stream.empty()) std::memcpy(out.data() + at, p.stream.data(), p.stream.size() * sizeof(uint32_t));
    } else {
        Put<uint32_t>(out, 0);
    }
    // Fetched: the next payload starts from nothing. Markers still open (a
    // break inside a profiled frame) name nodes that are gone: dropped too.
    p.frames = 0;
    p.frameTotal = p.stepTotal = p.otherTime = 0;
    p.stream.clear();
    p.stack.clear();
    // Leaves a fresh root, so the next profiled frame can open markers without another Start.
    ResetNodes();
}

std::string Profiler::Report()
{
    const ProfilerState& p = s_profiler;
    // Every node but the root, merged by key: a section met under two parents is one row.
    std::map<uint32_t, std::pair<int64_t, int64_t>> merged; // key -> calls, total
    for (size_t i = 1; i < p.nodes.size(); ++i) {
        auto& row = merged[p.nodes[i].key];
        row.first += p.nodes[i].calls;
        row.second += Micros(p.nodes[i].total);
    }
    std::vector<std::pair<uint32_t, std::pair<int64_t, int64_t>>> rows(merged.begin(), merged.end());
    // The map hands rows over in key order and the sort is stable, so rows with equal totals keep
    // that order between reports.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
    // With no frame counted the divisor is 1, so the averages stay finite.
    const double frames = p.frames > 0 ? double(p.frames) : 1.0;
    std::string out;
    const char* file = GameData_FileName();
    Line(out, "%s (%s)\n", file ? file : "", "Win32");
    Line(out, "%-30s %d", "Frame Count:", p.frames);
    const int64_t frameTotal = Micros(p.frameTotal), stepTotal = Micros(p.stepTotal);
    Line(out, "%-30s %d", "Frame total ms:", int32_t(frameTotal / 1000));
    Line(out, "%-30s %.2f", "Average frame time(ms):", double(frameTotal) / 1000.0 / frames);
    Line(out, "%-30s %.2f", "Average step time(ms):", double(stepTotal) / 1000.0 / frames);
    Line(out, "%s", "");
    Line(out, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const auto& [key, row] : rows) {
        char name[64];
        const double calls = row.first > 0 ? double(row.first) : 1.0;
        // A row of 30,000 microseconds and 60 calls over 10 frames prints 3.000 ms per frame,
        // 0.500 ms per call and 6.000 calls per frame.
        Line(out, "%-50s %-12.3f %-12.3f %.3f", RowName(key, name), double(row.second) / frames * 0.001,
             double(row.second) / calls * 0.001, double(row.first) / frames);
    }
    return out;
}

bool Profiler::Dump()
{
    ProfilerState& p = s_profiler;
    g_DebugConsole.Output("Dumping profile data to %s\n", p.dumpFile.c_str());
    // A save area the game has not written to yet has no folder.
    const std::string folder = Path_GetDirectory(p.dumpFile, false);
    if (!folder.empty() && !Directory_Exists(folder)) Directory_CreateRecursive(folder);
    // Each dump replaces the one before. Dumping does not clear the totals, so a later report
    // covers the earlier time as well, unless WriteFrameData or Start has reset them.
    std::ofstream file(p.dumpFile, std::ios::trunc);
    if (!file) {
        g_DebugConsole.Output("...FAILED to open file\n");
        return false;
    }
    file << Report();
    return true;
}

void Profiler::DumpIfWanted()
{
    if (s_profiler.initialised && s_profiler.dumpWanted && !s_profiler.dumpFile.empty()) Dump();
}

void Profiler::Free()
{
    // The node table is empty afterwards, so Begin just returns the clock and End does nothing
    // until Start runs again.
    s_profiler = ProfilerState{};
    g_ProfilingThisFrame = false;
}

void Profiler::InstallService()
{
    // The lambda drops the start stamp that Begin returns; StepBegin calls Begin directly because
    // it needs that stamp.
    ProfilerService_Install(ProfilerService{
        .begin = [](int32_t category, int32_t id) { Profiler::Begin(category, id); },
        .end = &Profiler::End,
    });
}

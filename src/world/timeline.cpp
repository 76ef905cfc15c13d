/*
 * Keeps the timelines in a table addressed by index, each one a list of moments held as two
 * parallel vectors, times and codes. A code is either a script reference or an event the timeline
 * owns. Lookups are binary searches, so times must stay ascending and both vectors must change
 * together. The table is sized first and then filled slot by slot; slots may be empty, and readers
 * check for that. Preparing walks the filled slots and leaves its labels in the shared
 * current-event globals.
 */
#include "world/timeline.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/event_context.h"
#include "core/value.h"
#include "world/event_unit.h"

namespace {
// The event type a moment runs as (its subtype is its time).
constexpr int32_t kMomentEventType = 100000;
} // namespace

// ---- CTimeLine ------------------------------------------------------------------------------

CTimeLine::~CTimeLine()
{
    Clear();
}

// Relies on MomentCode_Event answering null for a script reference, since deleting null does
// nothing.
void CTimeLine::DropCode(MomentCode code)
{
    // Script references own nothing; only events are deleted.
    delete MomentCode_Event(code);
}

void CTimeLine::Clear()
{
    for (MomentCode code : m_Codes) DropCode(code);
    // Swapping with an empty temporary gives up the storage too, which clear() would not promise.
    ManagedVector<MomentCode>().swap(m_Codes);
    ManagedVector<int32_t>().swap(m_Times);
}

// Nothing is sorted here, so callers must append in ascending time order or the searches below
// fail.
void CTimeLine::AppendEvent(int32_t time, CEvent* event)
{
    // The slot first: the event is owned (and freed) whatever happens next.
    m_Codes.push_back(reinterpret_cast<MomentCode>(event));
    m_Times.push_back(time);
}

// An index out of range answers 0, which can also be a real time.
int32_t CTimeLine::MomentTime(int32_t index) const
{
    return index >= 0 && index < MomentCount() ? m_Times[static_cast<size_t>(index)] : 0;
}

MomentCode CTimeLine::MomentEvent(int32_t index) const
{
    return index >= 0 && index < MomentCount() ? m_Codes[static_cast<size_t>(index)] : 0;
}

// For times 10, 20, 30, position 15 or 20 gives 1, and 31 gives 3, the moment count, meaning none.
int32_t CTimeLine::FirstAtOrAfter(double position) const
{
    const auto it = std::lower_bound(m_Times.begin(), m_Times.end(), position,
                                     [](int32_t time, double p) { return static_cast<double>(time) < p; });
    return static_cast<int32_t>(it - m_Times.begin());
}

// For times 10, 20, 30, position 20 or 25 gives 1, and 5 gives -1, meaning none.
int32_t CTimeLine::LastAtOrBefore(double position) const
{
    const auto it = std::upper_bound(m_Times.begin(), m_Times.end(), position,
                                     [](double p, int32_t time) { return p < static_cast<double>(time); });
    return static_cast<int32_t>(it - m_Times.begin()) - 1;
}

int32_t CTimeLine::FindMoment(int32_t time) const
{
    const int32_t i = FirstAtOrAfter(time);
    return i < MomentCount() && m_Times[static_cast<size_t>(i)] == time ? i : -1;
}

// A time already present keeps its code and scriptId is ignored. Otherwise inserting after the
// last earlier moment keeps the order: adding 20 to 10, 30 finds 0 and inserts at 1.
void CTimeLine::AddMoment(int32_t time, int32_t scriptId)
{
    const int32_t before = LastAtOrBefore(time);
    if (before >= 0 && m_Times[static_cast<size_t>(before)] == time) return;
    const auto at = static_cast<size_t>(before + 1);
    m_Times.insert(m_Times.begin() + static_cast<ptrdiff_t>(at), time);
    m_Codes.insert(m_Codes.begin() + static_cast<ptrdiff_t>(at), MomentCode_FromScript(scriptId));
}

void CTimeLine::SetMomentScript(int32_t time, int32_t scriptId)
{
    const int32_t i = FindMoment(time);
    if (i < 0) return;
    MomentCode& slot = m_Codes[static_cast<size_t>(i)];
    // The old event is freed before its only pointer is overwritten.
    DropCode(slot);
    slot = MomentCode_FromScript(scriptId);
}

void CTimeLine::ClearMoment(int32_t time)
{
    const int32_t i = FindMoment(time);
    if (i < 0) return;
    DropCode(m_Codes[static_cast<size_t>(i)]);
    m_Codes.erase(m_Codes.begin() + i);
    m_Times.erase(m_Times.begin() + i);
}

// Runs no moment; it only sets the labels, so a null or empty timeline leaves them unchanged.
bool TimeLine_CheckMoments(CTimeLine* timeline)
{
    if (timeline == nullptr) return true;
    for (int32_t i = 0; i < timeline->MomentCount(); ++i) {
        g_CurrentEventType = kMomentEventType;
        g_CurrentEventSubtype = timeline->MomentTime(i);
    }
    return true;
}

// ---- the table ------------------------------------------------------------------------------

namespace {

// Names come from VM_StrDup, so they go back through VM_Free rather than delete.
struct NameFree {
    void operator()(char* p) const { VM_Free(p); }
};
using OwnedName = std::unique_ptr<char, NameFree>;

// One index of the table: both empty, or a timeline with its name (which may be null).
struct TimeLineSlot {
    std::unique_ptr<CTimeLine> timeline;
    OwnedName name;
};

ManagedVector<TimeLineSlot> g_TimeLines;

OwnedName CopyName(const char* text)
{
    return OwnedName(text ? VM_StrDup(text) : nullptr);
}

} // namespace

void TimeLine_Init()
{
    TimeLine_Free();
}

void TimeLine_Free()
{
    ManagedVector<TimeLineSlot>().swap(g_TimeLines);
}

void TimeLine_Resize(int32_t count)
{
    TimeLine_Free();
    g_TimeLines.resize(count > 0 ? static_cast<size_t>(count) : 0);
}

// Takes ownership of timeline even when the index is out of range, where it is deleted. A null
// timeline empties the slot and drops its name.
void TimeLine_Set(int32_t index, CTimeLine* timeline, const char* name)
{
    if (index < 0 || static_cast<size_t>(index) >= g_TimeLines.size()) {
        delete timeline;
        return;
    }
    TimeLineSlot& slot = g_TimeLines[static_cast<size_t>(index)];
    slot.timeline.reset(timeline);
    slot.name = timeline ? CopyName(name) : OwnedName();
}

bool TimeLine_Prepare()
{
    // The last timeline's index and its last moment's labels stay as the
    // current event until the first event dispatch sets its own.
    for (size_t i = 0; i < g_TimeLines.size(); ++i) {
        CTimeLine* timeline = g_TimeLines[i].timeline.get();
        if (timeline == nullptr) continue;
        g_CurrentObjectIndex = static_cast<int32_t>(i);
        TimeLine_CheckMoments(timeline);
    }
    return true;
}

CTimeLine* TimeLine_Data(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_TimeLines.size()) return nullptr;
    return g_TimeLines[static_cast<size_t>(index)].timeline.get();
}

bool TimeLine_Exists(int32_t index)
{
    return TimeLine_Data(index) != nullptr;
}

// The pointer belongs to the slot and is valid only until that name is replaced or freed.
const char* TimeLine_Name(int32_t index)
{
    if (!TimeLine_Exists(index)) return "<undefined>";
    const char* name = g_TimeLines[static_cast<size_t>(index)].name.get();
    return name ? name : "";
}

int32_t TimeLine_Count()
{
    return static_cast<int32_t>(g_TimeLines.size());
}

int32_t TimeLine_CountExisting()
{
    return static_cast<int32_t>(std::count_if(g_TimeLines.begin(), g_TimeLines.end(),
                                              [](const TimeLineSlot& s) { return s.timeline != nullptr; }));
}

// Names may repeat; the lowest index wins.
int32_t TimeLine_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_TimeLines.size(); ++i) {
        const TimeLineSlot& s = g_TimeLines[i];
        if (s.timeline && s.name && std::strcmp(s.name.get(), name) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

void TimeLine_ListIndices(ManagedVector<int32_t>& out)
{
    for (size_t i = 0; i < g_TimeLines.size(); ++i)
        if (g_TimeLines[i].timeline) out.push_back(static_cast<int32_t>(i));
}

// Empty slots are not reused: a table of 3 slots gives index 3 and "__newtimeline3".
int32_t TimeLine_Add()
{
    const int32_t index = TimeLine_Count();
    char name[32];
    std::snprintf(name, sizeof name, "__newtimeline%d", index);
    TimeLineSlot slot;
    slot.timeline.reset(new CTimeLine);
    slot.name = CopyName(name);
    g_TimeLines.push_back(std::move(slot));
    return index;
}

bool TimeLine_Delete(int32_t index)
{
    if (!TimeLine_Exists(index)) return false;
    // Later timelines and their names move down one index; the count stays.
    g_TimeLines.erase(g_TimeLines.begin() + index);
    // Deleting 0 from A, B, C leaves B, C, empty, so indices kept elsewhere now mean other
    // timelines.
    g_TimeLines.emplace_back();
    return true;
}

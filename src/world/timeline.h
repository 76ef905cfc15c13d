// Timelines: lists of moments (step positions, each with code to run) that an
// instance steps through, and the table of timelines by index, filled from the
// TMLN chunk (runner/timeline_chunk), grown by timeline_add and shrunk by
// timeline_delete.
//
// Invariants:
// - A timeline's code and time arrays have one length; the times are in
//   ascending order (the run-time operations keep them strictly ascending).
// - A moment's code is an owned CEvent or a script reference stored as
//   id * 2 + 1 (its low bit set, which no event address has); only the events
//   are deleted with the timeline.
// - The table and its name list have one length; an empty slot has neither a
//   timeline nor a name. Names are owned copies.
// - Main thread only.
#pragma once

#include <cstdint>

#include "core/managed_vector.h"
#include "core/memory.h"

struct CEvent;

// A moment's code as stored in its slot.
using MomentCode = uintptr_t;

constexpr bool MomentCode_IsScript(MomentCode code) { return (code & 1u) != 0; }
constexpr MomentCode MomentCode_FromScript(int32_t scriptId)
{
    return static_cast<MomentCode>(static_cast<intptr_t>(scriptId) * 2 + 1);
}
// The script id of a script reference (floor division undoes id * 2 + 1).
constexpr int32_t MomentCode_Script(MomentCode code)
{
    return static_cast<int32_t>(static_cast<intptr_t>(code) >> 1);
}
// The event of an event slot; null for a script reference or an empty slot.
inline CEvent* MomentCode_Event(MomentCode code)
{
    return MomentCode_IsScript(code) ? nullptr : reinterpret_cast<CEvent*>(code);
}

class CTimeLine {
public:
    HV_MEMORY_MANAGED;
    CTimeLine() = default;
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    // Appends a moment that runs an event (owned from now on); the loader
    // appends in stored order.
    void AppendEvent(int32_t time, CEvent* event);
    // Drops every moment: events deleted, script references forgotten.
    void Clear();

    int32_t MomentCount() const { return static_cast<int32_t>(m_Times.size()); }
    // 0 for an index outside [0, count).
    int32_t MomentTime(int32_t index) const;
    // The slot's code; 0 for an index outside [0, count).
    MomentCode MomentEvent(int32_t index) const;
    // The first moment whose time is at or after the position; the count when none.
    int32_t FirstAtOrAfter(double position) const;
    // The last moment whose time is at or before the position; -1 when none.
    int32_t LastAtOrBefore(double position) const;
    // The moment at exactly this time, else -1.
    int32_t FindMoment(int32_t time) const;
    // A new moment with the script at its place in time order; nothing when a
    // moment has this time already.
    void AddMoment(int32_t time, int32_t scriptId);
    // The moment at this time runs the script from now on (its previous code dropped).
    void SetMomentScript(int32_t time, int32_t scriptId);
    // Removes the moment at this time, if there is one.
    void ClearMoment(int32_t time);

private:
    static void DropCode(MomentCode code);
    ManagedVector<MomentCode> m_Codes;
    ManagedVector<int32_t> m_Times;
};

// During game preparation: labels each moment as the event it runs as (type
// 100000, subtype its time). Every moment passes.
bool TimeLine_CheckMoments(CTimeLine* timeline);

// ---- the timeline table --------------------------------------------------------------------------

// Fresh empty table (the start of the chunk pass).
void TimeLine_Init();
// The table becomes `count` empty slots (the TMLN reader fills them).
void TimeLine_Resize(int32_t count);
// Stores a timeline (owned) and a copy of its name at an index of the table
// (what the slot held before is deleted); nothing outside the table.
void TimeLine_Set(int32_t index, CTimeLine* timeline, const char* name);
// Game preparation: TimeLine_CheckMoments for every timeline; true.
bool TimeLine_Prepare();
// Deletes the table and its names.
void TimeLine_Free();

// The timeline at index, or null (outside the table or an empty slot).
CTimeLine* TimeLine_Data(int32_t index);
bool TimeLine_Exists(int32_t index);
// The name, "<undefined>" when the index names no timeline.
const char* TimeLine_Name(int32_t index);
// The table's length: the bound of timeline references (empty slots count).
int32_t TimeLine_Count();
// The number of slots that hold a timeline.
int32_t TimeLine_CountExisting();
// The first existing timeline whose name equals the text (byte compare), else -1.
int32_t TimeLine_Find(const char* name);
// Appends the index of every existing timeline.
void TimeLine_ListIndices(ManagedVector<int32_t>& out);
// Appends an empty timeline named "__newtimeline<index>"; answers its index.
int32_t TimeLine_Add();
// Deletes the timeline; the later ones move down one index and the last slot
// becomes empty (the count stays). False when the index names no timeline.
bool TimeLine_Delete(int32_t index);

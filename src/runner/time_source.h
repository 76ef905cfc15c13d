// Time sources: script timers that count seconds or frames and call a
// function each time their period has elapsed. Sources form trees under three
// built-in roots; start, pause, resume, stop and reset act on whole subtrees.
//
// Invariants:
// - Main thread only (the tick, the time-source phase and every callback).
// - A source owns its children: destroying a source destroys its subtree.
// - Ids come from one counter and are never reused; built-ins hold 0, 1 and 2.
// - The id table holds ids 0 and 1 and every source made by TimeSource_Create;
//   call_later sources (under built-in 2) are not in it.
// - A source whose callback runs (firing flag set) is never freed during the
//   callback: destroying it only marks it, and the fire pass removes it.
// - What a source holds of the collector's world stays alive while it holds
//   it: a method or struct callback through a proxy object, the arguments as
//   a private array; both are kept by the runtime's object container.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "core/value.h"

enum : int32_t {
    kTimeSourceKindBase = 0,
    kTimeSourceKindStateful = 1,
    kTimeSourceKindConfigurable = 2,
    kTimeSourceKindSelfDestructing = 3,
};
enum : int32_t { kTimeSourceInitial = 0, kTimeSourceActive = 1, kTimeSourcePaused = 2, kTimeSourceStopped = 3 };
enum : int32_t { kTimeSourceUnitsSeconds = 0, kTimeSourceUnitsFrames = 1 };
enum : int32_t { kTimeSourceExpiryNearest = 0, kTimeSourceExpiryAfter = 1 };

class CConfigurableTimeSource;
class CSelfDestructingTimeSource;
class TSCallback_GCProxy;
struct ArrayRecord;

class CTimeSource {
public:
    HV_MEMORY_MANAGED;

    CTimeSource(int32_t kind, int32_t id);
    // Destroys every child (and so the whole subtree).
    virtual ~CTimeSource();
    CTimeSource(const CTimeSource&) = delete;
    CTimeSource& operator=(const CTimeSource&) = delete;

    // Given itself: destroys every child; otherwise removes that child.
    virtual void DestroyChild(CTimeSource* source);
    // Sources with a parent link answer it; the others answer themselves.
    virtual CTimeSource* GetParent() { return this; }
    // Base: the time waits in the pending time until Propagate hands it down.
    virtual void Update(int64_t delta) { m_pending += delta; }
    // The first source of the subtree whose callback is running, or null.
    virtual CTimeSource* FindFiring();
    virtual void MarkForDestroy(bool recursive);
    virtual void Start() {}
    virtual void Fire() {}

    // A configured child; null when the configuration was refused.
    CConfigurableTimeSource* CreateChild(double period, int32_t units, const RValue& callback, const RValue* args,
                                         int32_t argc, int64_t repetitions, int32_t expiryType);
    // A running call_later child (repeats forever when looping, else once).
    CSelfDestructingTimeSource* CreateSelfDestructingChild(double period, int32_t units, const RValue& callback,
                                                           bool loop);
    // Hands the pending time to every child's Update, then clears it.
    void Propagate();
    // Fires due sources of the subtree and removes those marked for destruction.
    void FirePass();
    // Destroys the child (with its subtree) and closes the gap.
    void RemoveChild(CTimeSource* child);
    // Unlinks the child without destroying it; false when it is not a child.
    bool DetachChild(CTimeSource* child);

    int32_t Kind() const { return m_kind; }
    int32_t Id() const { return m_id; }
    int64_t PendingTime() const { return m_pending; }
    int32_t ChildCount() const { return m_childCount; }
    CTimeSource* ChildAt(int32_t i) const { return m_children[i]; }
    bool HasChild(const CTimeSource* child) const;
    // The pending-destroy and firing flags (only configurable sources set them).
    virtual bool PendingDestroy() const { return false; }
    virtual bool Firing() const { return false; }
    // The subtree's source with this id (the source before its children), or null.
    CTimeSource* FindById(int32_t id);

protected:
    void AppendChild(CTimeSource* child);

    int64_t m_pending = 0;
    CTimeSource** m_children = nullptr; // owned, MemoryManager block
    int32_t m_childCount = 0;
    int32_t m_childCapacity = 0;
    int32_t m_kind;
    int32_t m_id;
};

class CStatefulTimeSource : public CTimeSource {
public:
    CStatefulTimeSource(int32_t kind, int32_t id, int32_t state = kTimeSourceInitial)
        : CTimeSource(kind, id), m_state(state)
    {
    }
    // Active for itself and every stateful descendant.
    void Start() override;
    // Active sources of the subtree become paused / paused become active.
    void Pause();
    void Resume();
    // The state for the source and every stateful descendant.
    void SetStateRecursive(int32_t state);

    int32_t State() const { return m_state; }

protected:
    int32_t m_state;
};

class CConfigurableTimeSource : public CStatefulTimeSource {
public:
    CConfigurableTimeSource(int32_t kind, int32_t id, CTimeSource* parent);
    // Releases the callback and the argument copy, then the subtree.
    ~CConfigurableTimeSource() override;

    void DestroyChild(CTimeSource* source) override;
    CTimeSource* GetParent() override { return m_parent; }
    // Pending := delta; an active source counts delta (seconds) or 1 (frames);
    // every child is updated whatever this source's state.
    void Update(int64_t delta) override;
    CTimeSource* FindFiring() override;
    void MarkForDestroy(bool recursive) override;
    // Refills finished repetitions, then as stateful.
    void Start() override;
    void Fire() override;

    // Validates and stores everything; false (after a report that returned)
    // when something was refused. args may be null (no arguments); argc < 0
    // stands for arguments given in something that is not an array.
    bool Configure(double period, int32_t units, const RValue& callback, const RValue* args, int32_t argc,
                   int64_t repetitions, int32_t expiryType);
    void SetCallback(const RValue& callback);
    // Subtree sources that have started and have repetitions left stop.
    void Stop();
    // Back to the initial state with every repetition to come.
    void Reset();

    bool PendingDestroy() const override { return m_pendingDestroy; }
    bool Firing() const override { return m_firing; }
    int64_t Accumulated() const { return m_accumulated; }
    int64_t Period() const { return m_period; }
    int32_t Units() const { return m_units; }
    int32_t ExpiryType() const { return m_expiryType; }
    int64_t TotalRepetitions() const { return m_totalReps; }
    int64_t RepetitionsRemaining() const { return m_repsRemaining; }
    int64_t RepetitionsCompleted() const { return m_repsCompleted; }
    // Read-outs in the source's units (seconds or frames).
    double PeriodInUnits() const;
    double TimeRemainingInUnits() const;
    const RValue& Callback() const { return m_callback; }
    int32_t ArgumentCount() const { return m_argc; }

protected:
    // One firing; selfDestruct: the last repetition marks the source for
    // destruction instead of stopping it.
    void FireWith(bool selfDestruct);
    // Lets the argument copy go, or (while the callback runs and may still
    // read it) keeps it aside until the firing ends.
    void ReleaseArguments();
    void ReleaseRetiredArguments();
    void ReleaseCallback();
    void StopSubtree();

    int64_t m_accumulated = 0; // may be negative after an early firing
    int64_t m_period = 1;      // microseconds or frames, at least 1
    bool m_pendingDestroy = false;
    CTimeSource* m_parent;
    TSCallback_GCProxy* m_proxy = nullptr; // keeps an object callback alive
    RValue m_callback;
    ArrayRecord* m_argCopy = nullptr; // private array, kept by the object container
    RValue** m_argPointers = nullptr; // to the copy's items
    int32_t m_argc = 0;
    int32_t m_units = kTimeSourceUnitsSeconds;
    int64_t m_totalReps = 1;
    int64_t m_repsRemaining = 1;
    int64_t m_repsCompleted = 0;
    int32_t m_expiryType = kTimeSourceExpiryAfter;
    bool m_firing = false;
    // Arguments replaced while the callback ran; let go when the firing ends.
    ArrayRecord* m_retiredCopy = nullptr;
    RValue** m_retiredPointers = nullptr;
};

// A call_later source: after its last repetition it marks itself for
// destruction instead of stopping.
class CSelfDestructingTimeSource : public CConfigurableTimeSource {
public:
    using CConfigurableTimeSource::CConfigurableTimeSource;
    void Fire() override;
};

// ---- callbacks --------------------------------------------------------------

// Whether the value can be called as a callback: a method, or a number or
// script reference naming a builtin or an existing script.
bool TimeSource_IsCallable(const RValue& callback);
// Calls the callback through the script call path with the global object as
// self and other; the result is dropped, a script error propagates.
void TimeSource_CallCallback(const RValue& callback, int32_t argc, RValue** args);

// ---- module -------------------------------------------------------------------

// Built-in source 0 (clock time), 1 (game time, stateful) or 2 (call_later).
CTimeSource& TimeSource_Builtin(int32_t index);
CTimeSource* TimeSource_Find(int32_t id);
bool TimeSource_Exists(int32_t id);
// Script-made sources: id-table entries - 2 + the children of built-in 2.
int32_t TimeSource_Count();
// Destroys every child of the three built-ins; the id table keeps 0 and 1.
void TimeSource_DestroyAll();
// The time-source phase of a frame step: propagate 0 and 2, update and
// propagate 1 with the step's delta, then the fire passes on 0, 2 and 1.
void TimeSource_Tick(int64_t stepDelta);
// Destroys every child of built-in 2 (pending call_later calls at game end).
void TimeSource_CancelCallLater();

// ---- operations behind the time_source_ builtins -------------------------------
// Each finds the source by id first; an unknown id prints the index error on
// the debug console and changes nothing. Getters answer -1 where the builtin
// answers undefined.

// The new source's id, or -1.
int32_t TimeSource_Create(int32_t parentId, double period, int32_t units, const RValue& callback, const RValue* args,
                          int32_t argc, int64_t repetitions, int32_t expiryType);
void TimeSource_Destroy(int32_t id, bool destroyTree);
void TimeSource_Start(int32_t id);
void TimeSource_Stop(int32_t id);
void TimeSource_Pause(int32_t id);
void TimeSource_Resume(int32_t id);
void TimeSource_Reset(int32_t id);
void TimeSource_Reconfigure(int32_t id, double period, int32_t units, const RValue& callback, const RValue* args,
                            int32_t argc, int64_t repetitions, int32_t expiryType);
double TimeSource_GetPeriod(int32_t id);
int64_t TimeSource_GetRepsCompleted(int32_t id);
int64_t TimeSource_GetRepsRemaining(int32_t id);
int32_t TimeSource_GetUnits(int32_t id);
double TimeSource_GetTimeRemaining(int32_t id);
int32_t TimeSource_GetState(int32_t id);
int32_t TimeSource_GetParent(int32_t id);
// The id of a call_later source (not entered in the id table), or -1.
int32_t TimeSource_CallLater(double period, int32_t units, const RValue& callback, bool loop);
void TimeSource_CallCancel(int32_t id);

/*
 * Runs timers whose callbacks fire after a number of microseconds or frames. The timers hang in
 * trees under three fixed roots, and each parent owns its children. A tick works in two passes:
 * elapsed time is first handed down all three trees, then each tree is walked, parents before
 * children, and due callbacks run. Callbacks may create, reconfigure or destroy timers, so a
 * source with a running callback in its subtree is marked and removed once the walk has left it.
 * Sources made by TimeSource_Create are found through a shared id table that does not own them;
 * call-later sources stay out of it and are searched for in their own tree.
 */
#include "runner/time_source.h"

#include <cmath>
#include <memory>

#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/hash_map.h"
#include "core/method.h"
#include "core/object.h"
#include "core/script_call.h"
#include "core/script_table.h"
#include "platform/console.h"

// Keeps a method or struct callback alive for the collector while a source
// holds it: kept by the object container, it marks the callback object.
class TSCallback_GCProxy : public VVObjectBase {
public:
    // The object container holds the proxy, and the proxy in turn marks the target, so the
    // callback stays alive although the time source itself is not a collected object.
    explicit TSCallback_GCProxy(VVObjectBase* target) : VVObjectBase(0, 0xFFFFFF), m_target(target)
    {
        Register(OBJKIND_PROXY);
        GC_WriteBarrier(this, target);
        GCObjectContainer_Keep(this);
    }
    void VisitReferences(GCVisitor& v) override
    {
        VVObjectBase::VisitReferences(v);
        v.Object(m_target);
    }
    // Nothing of its own beyond members; the collector deletes the proxy after these.
    void Free(bool keepSmallMap) override { FreeMembers(keepSmallMap, nullptr); }
    void FreeDeferred(bool keepSmallMap, GCHandOff* context) override { FreeMembers(keepSmallMap, context); }

    // The source lets go: the collector frees the proxy when it next sweeps.
    void Detach()
    {
        // Cleared at once, since the proxy itself lives on until a sweep and must not hold on to
        // the callback object until then.
        m_target = nullptr;
        GCObjectContainer_Remove(this);
    }

private:
    VVObjectBase* m_target;
};

namespace {

// The three roots, the id table and the id counter. Made on first use, so
// they exist before any caller and go before the memory manager at exit.
struct TimeSourceRoots {
    CTimeSource clock{kTimeSourceKindBase, 0};
    CStatefulTimeSource game{kTimeSourceKindStateful, 1, kTimeSourceActive};
    // Id 2 is not entered in the table, so TimeSource_Find(2) gives null and TimeSource_Create
    // cannot hang a source under this root.
    CTimeSource callLater{kTimeSourceKindBase, 2};
    IntHashMap<CTimeSource*> ids{8};
    // Ids 0 to 2 belong to the roots. The counter only goes up, even across TimeSource_DestroyAll,
    // which lets FirePass tell sources apart by id.
    int32_t nextId = 3;

    TimeSourceRoots() { EnterBuiltins(); }
    // Works on the members directly: the constructor calls this while the static in Roots() is
    // still being initialised, so going through Roots() here would re-enter that initialisation.
    void EnterBuiltins()
    {
        ids.Insert(0, &clock);
        ids.Insert(1, &game);
    }
};

TimeSourceRoots& Roots()
{
    static TimeSourceRoots roots;
    return roots;
}

// Equals 2^63 - 1024, the same value as 0x7FFFFFFFFFFFFC00 in Configure. Converting a double of
// 2^63 or more to int64_t is undefined, so larger periods are clipped to this first.
constexpr double kMaxPeriod = 9223372036854774784.0; // largest double below 2^63

void ReportUnknown(int32_t id)
{
    g_DebugConsole.Output("Error: Index %d does not correspond to an existing time source\n", id);
}

// Must hold before a source is cast to CConfigurableTimeSource; the roots are of other kinds and
// have no period, callback or parent to work with.
bool IsConfigurable(const CTimeSource* s)
{
    return s->Kind() == kTimeSourceKindConfigurable || s->Kind() == kTimeSourceKindSelfDestructing;
}

// Removes the ids of the source and its whole subtree (0 and 1 stay).
void ForgetIds(CTimeSource* s)
{
    if (s->Id() > 1) Roots().ids.Delete(s->Id());
    for (int32_t i = 0; i < s->ChildCount(); ++i) ForgetIds(s->ChildAt(i));
}

// Destroys a configurable source with its subtree: at once, or by marking
// when a callback inside it is running.
void DestroyTree(CTimeSource* s)
{
    // Comes first because RemoveChild deletes the source. It also means that a source which is
    // only marked can no longer be reached by id.
    ForgetIds(s);
    if (s->FindFiring() != nullptr) s->MarkForDestroy(true);
    else s->GetParent()->RemoveChild(s);
}

// An entry of the fire pass's copy: the id tells a new source that reuses a
// freed address from the one that was copied.
struct PassEntry {
    CTimeSource* source;
    int32_t id;
};

} // namespace

// ---- CTimeSource ----------------------------------------------------------------------

CTimeSource::CTimeSource(int32_t kind, int32_t id) : m_kind(kind), m_id(id) {}

// Inside this destructor the call resolves to CTimeSource's own DestroyChild, even for a
// configurable source whose override ignores itself, so the children are deleted for derived kinds
// too.
CTimeSource::~CTimeSource() { DestroyChild(this); }

// Given the source itself, this deletes all its children and leaves it empty but usable; given
// another source, it removes that one if it is a direct child.
void CTimeSource::DestroyChild(CTimeSource* source)
{
    if (source != this) {
        RemoveChild(source);
        return;
    }
    // Unlink first, so a child's destructor never sees a half-emptied list.
    CTimeSource** children = m_children;
    const int32_t count = m_childCount;
    m_children = nullptr;
    m_childCount = 0;
    m_childCapacity = 0;
    for (int32_t i = 0; i < count; ++i) delete children[i];
    MEM_FREE(children);
}

// Depth-first search for a source whose callback is running. A plain source has no callback, so
// only its descendants can answer; the configurable override tests itself first.
CTimeSource* CTimeSource::FindFiring()
{
    for (int32_t i = 0; i < m_childCount; ++i)
        if (CTimeSource* f = m_children[i]->FindFiring()) return f;
    return nullptr;
}

// A plain source has no mark of its own, so this merely passes the request on.
void CTimeSource::MarkForDestroy(bool recursive)
{
    if (!recursive) return;
    for (int32_t i = 0; i < m_childCount; ++i) m_children[i]->MarkForDestroy(true);
}

// Takes ownership of the child. New children must go at the end, as FirePass relies on it.
// Capacity runs 4, 8, 16, so the fifth child causes the first regrowth.
void CTimeSource::AppendChild(CTimeSource* child)
{
    if (m_childCount == m_childCapacity) {
        const int32_t capacity = m_childCapacity == 0 ? 4 : m_childCapacity * 2;
        m_children = static_cast<CTimeSource**>(MEM_REALLOC(m_children, sizeof(CTimeSource*) * uint64_t(capacity)));
        m_childCapacity = capacity;
    }
    m_children[m_childCount++] = child;
}

bool CTimeSource::HasChild(const CTimeSource* child) const
{
    for (int32_t i = 0; i < m_childCount; ++i)
        if (m_children[i] == child) return true;
    return false;
}

// Closes the gap by shifting, which keeps the order. Moving the last child into the gap would be
// quicker but would break the backward search in FirePass. The child is not deleted here.
bool CTimeSource::DetachChild(CTimeSource* child)
{
    for (int32_t i = 0; i < m_childCount; ++i) {
        if (m_children[i] != child) continue;
        for (int32_t j = i + 1; j < m_childCount; ++j) m_children[j - 1] = m_children[j];
        --m_childCount;
        return true;
    }
    return false;
}

// Deletes the child, and with it its subtree, so the caller's pointer is dead afterwards. A source
// that is not a direct child is left alone.
void CTimeSource::RemoveChild(CTimeSource* child)
{
    if (DetachChild(child)) delete child;
}

CTimeSource* CTimeSource::FindById(int32_t id)
{
    if (m_id == id) return this;
    for (int32_t i = 0; i < m_childCount; ++i)
        if (CTimeSource* s = m_children[i]->FindById(id)) return s;
    return nullptr;
}

// Returns the new source in the Initial state, or null when Configure refuses the values. It does
// not enter the id in the table; TimeSource_Create does that.
CConfigurableTimeSource* CTimeSource::CreateChild(double period, int32_t units, const RValue& callback,
                                                  const RValue* args, int32_t argc, int64_t repetitions,
                                                  int32_t expiryType)
{
    // Taken before the values are checked, so a failed creation uses up an id and leaves a gap.
    const int32_t id = Roots().nextId++;
    std::unique_ptr<CConfigurableTimeSource> child(
        new CConfigurableTimeSource(kTimeSourceKindConfigurable, id, this));
    if (!child->Configure(period, units, callback, args, argc, repetitions, expiryType)) return nullptr;
    // Appended before release(), so the child still has an owner if appending throws.
    AppendChild(child.get());
    return child.release();
}

CSelfDestructingTimeSource* CTimeSource::CreateSelfDestructingChild(double period, int32_t units,
                                                                    const RValue& callback, bool loop)
{
    const int32_t id = Roots().nextId++;
    std::unique_ptr<CSelfDestructingTimeSource> child(
        new CSelfDestructingTimeSource(kTimeSourceKindSelfDestructing, id, this));
    // A looping source gets -1 repetitions and goes on until cancelled; otherwise it gets 1 and
    // marks itself for removal when it fires.
    if (!child->Configure(period, units, callback, nullptr, 0, loop ? -1 : 1, kTimeSourceExpiryAfter))
        return nullptr;
    // Configure leaves the source in the Initial state, in which no time is counted. Nothing else
    // starts a call-later source, so it is made active here.
    child->SetStateRecursive(kTimeSourceActive);
    AppendChild(child.get());
    return child.release();
}

// Hands the collected time to the children and then clears it, so that the next tick does not
// count it again.
void CTimeSource::Propagate()
{
    for (int32_t i = 0; i < m_childCount; ++i) m_children[i]->Update(m_pending);
    m_pending = 0;
}

// Visits the children present at the start, firing each before descending into it. Children added
// to this source meanwhile are not in the copy and wait for the next pass.
void CTimeSource::FirePass()
{
    const int32_t n = m_childCount;
    if (n == 0) return;
    // Callbacks may add and remove children while the pass runs: walk a copy.
    PassEntry local[16];
    PassEntry* copy = n <= 16 ? local : static_cast<PassEntry*>(MEM_ALLOC_RAW(sizeof(PassEntry) * uint64_t(n)));
    // Frees a heap copy on the way out, also when a callback throws. Up to 16 children fit in the
    // local array and need no allocation.
    struct Release {
        PassEntry* p;
        PassEntry* local;
        ~Release()
        {
            if (p != local) MEM_FREE(p);
        }
    } release{copy, local};
    for (int32_t i = 0; i < n; ++i) copy[i] = PassEntry{m_children[i], m_children[i]->Id()};

    for (int32_t i = 0; i < n; ++i) {
        // Removals only shift a child towards the front and new children go
        // to the end, so a live child sits at or before its copied position.
        int32_t k = i < m_childCount ? i : m_childCount - 1;
        // If the child copied from position 5 has had two earlier siblings removed, it is now at
        // 3; the search tries 5, 4, 3 and stops there. Both pointer and id must match.
        for (; k >= 0; --k)
            if (m_children[k] == copy[i].source && m_children[k]->Id() == copy[i].id) break;
        if (k < 0) continue; // a callback destroyed it
        CTimeSource* c = m_children[k];

        // Marked by an earlier callback, so it goes without firing.
        if (c->PendingDestroy()) {
            RemoveChild(c);
            continue;
        }
        if (IsConfigurable(c)) {
            auto* s = static_cast<CConfigurableTimeSource*>(c);
            // The state is read when the child's turn comes, so a callback can still pause or stop
            // a later sibling in the same tick.
            if (s->State() == kTimeSourceActive) {
                bool due = s->Accumulated() >= s->Period();
                if (!due && s->ExpiryType() == kTimeSourceExpiryNearest && s->Units() == kTimeSourceUnitsSeconds) {
                    // Fire early when that lands nearer the exact expiry than
                    // one more step of the same length would.
                    const int64_t r = s->Period() - s->Accumulated();
                    const int64_t d = s->PendingTime();
                    // With a period of 1000000, 995000 accumulated and steps of 16667, r is 5000
                    // and d - r is 11667, so it fires now. At 990000, r is 10000 against 6667, so
                    // it waits for the next step.
                    due = r <= d && r < d - r;
                }
                if (due) s->Fire();
            }
        }
        c->FirePass();
        // Removal waits until both the callback and the walk below this child have returned. It
        // goes by pointer, since k may be out of date after the callbacks.
        if (c->PendingDestroy()) RemoveChild(c);
    }
}

// ---- CStatefulTimeSource -----------------------------------------------------------------

void CStatefulTimeSource::Start() { SetStateRecursive(kTimeSourceActive); }

// Overwrites the state of the whole subtree, whatever it was. Plain sources have no state, so the
// kind is tested before the cast.
void CStatefulTimeSource::SetStateRecursive(int32_t state)
{
    m_state = state;
    for (int32_t i = 0; i < m_childCount; ++i)
        if (m_children[i]->Kind() != kTimeSourceKindBase)
            static_cast<CStatefulTimeSource*>(m_children[i])->SetStateRecursive(state);
}

// Changes active sources only, so that Resume does not start descendants which were stopped or not
// yet started.
void CStatefulTimeSource::Pause()
{
    if (m_state == kTimeSourceActive) m_state = kTimeSourcePaused;
    for (int32_t i = 0; i < m_childCount; ++i)
        if (m_children[i]->Kind() != kTimeSourceKindBase) static_cast<CStatefulTimeSource*>(m_children[i])->Pause();
}

// The counterpart of Pause. A child that was paused on its own before its parent is resumed along
// with it, as nothing records who paused it.
void CStatefulTimeSource::Resume()
{
    if (m_state == kTimeSourcePaused) m_state = kTimeSourceActive;
    for (int32_t i = 0; i < m_childCount; ++i)
        if (m_children[i]->Kind() != kTimeSourceKindBase) static_cast<CStatefulTimeSource*>(m_children[i])->Resume();
}

// ---- CConfigurableTimeSource ---------------------------------------------------------------

CConfigurableTimeSource::CConfigurableTimeSource(int32_t kind, int32_t id, CTimeSource* parent)
    : CStatefulTimeSource(kind, id), m_parent(parent)
{
    m_callback.flags = 0;
    RValue_InitUndefined(&m_callback);
}

CConfigurableTimeSource::~CConfigurableTimeSource()
{
    ReleaseCallback();
    // A source is never destroyed while its own callback runs, so nothing is
    // kept aside by now; let it go all the same.
    m_firing = false;
    ReleaseArguments();
    ReleaseRetiredArguments();
}

// Asked to destroy itself, a configurable source does nothing here; its parent must remove it.
void CConfigurableTimeSource::DestroyChild(CTimeSource* source)
{
    if (source != this) RemoveChild(source);
}

void CConfigurableTimeSource::Update(int64_t delta)
{
    m_pending = delta;
    // Frame-based sources count one per update, whatever the delta. Time is passed on to the
    // children below even when this source is not active, as each one checks its own state.
    if (m_state == kTimeSourceActive) m_accumulated += m_units == kTimeSourceUnitsSeconds ? delta : 1;
    for (int32_t i = 0; i < m_childCount; ++i) m_children[i]->Update(delta);
}

CTimeSource* CConfigurableTimeSource::FindFiring() { return m_firing ? this : CTimeSource::FindFiring(); }

void CConfigurableTimeSource::MarkForDestroy(bool recursive)
{
    m_pendingDestroy = true;
    CTimeSource::MarkForDestroy(recursive);
}

void CConfigurableTimeSource::Start()
{
    // Zero remaining means the source has run out, so it begins a new round. A paused or stopped
    // source keeps its remaining repetitions. The completed count is left as it is, unlike in
    // Reset.
    if (m_repsRemaining == 0) {
        m_repsRemaining = m_totalReps;
        m_accumulated = 0;
    }
    CStatefulTimeSource::Start();
}

void CConfigurableTimeSource::Fire() { FireWith(false); }
void CSelfDestructingTimeSource::Fire() { FireWith(true); }

// All counters and the state are settled before the callback runs, so that a Reset, Stop or
// Configure made from inside it is not overwritten afterwards.
void CConfigurableTimeSource::FireWith(bool selfDestruct)
{
    ++m_repsCompleted;
    // An endless source holds -1, which is not counted down and so does not reach zero.
    if (m_repsRemaining > 0) --m_repsRemaining;
    if (m_repsRemaining != 0) {
        // An early firing carries its debt; several elapsed periods fire once
        // and the remainder carries over, so the period does not drift.
        m_accumulated = m_accumulated < m_period ? m_accumulated - m_period : m_accumulated % m_period;
    } else {
        if (selfDestruct) m_pendingDestroy = true;
        else m_state = kTimeSourceStopped;
        // A finished source keeps a full period, so its time remaining reads as 0.
        m_accumulated = m_period;
    }

    // The callback may reconfigure this source: call through a copy of the
    // callback, and keep replaced arguments alive until the call returns.
    RValue callback;
    RValue_CopyConstruct(&callback, &m_callback);
    // Also when the callback throws: the flag clears and replaced arguments go.
    struct Firing {
        CConfigurableTimeSource& s;
        RValue& callback;
        ~Firing()
        {
            s.m_firing = false;
            RValue_Free(&callback);
            s.ReleaseRetiredArguments();
        }
    } firing{*this, callback};
    // While this is set, ReleaseArguments puts the current arguments aside instead of freeing
    // them, and destroy requests only mark the source.
    m_firing = true;
    TimeSource_CallCallback(callback, m_argc, m_argPointers);
}

namespace {
// The copy goes back to the collector, which frees it once nothing holds it.
void LetGoOfArguments(ArrayRecord* copy, RValue** pointers)
{
    if (copy) GCObjectContainer_Remove(copy->owner);
    MEM_FREE(pointers);
}
} // namespace

// During the callback, the first set replaced is the one the running call may still be reading, so
// it is kept aside. Once a set has been put aside, later ones were not given to that call and go
// at once.
void CConfigurableTimeSource::ReleaseArguments()
{
    if (m_firing && m_retiredCopy == nullptr && m_retiredPointers == nullptr) {
        m_retiredCopy = m_argCopy;
        m_retiredPointers = m_argPointers;
    } else {
        LetGoOfArguments(m_argCopy, m_argPointers);
    }
    m_argCopy = nullptr;
    m_argPointers = nullptr;
    m_argc = 0;
}

void CConfigurableTimeSource::ReleaseRetiredArguments()
{
    LetGoOfArguments(m_retiredCopy, m_retiredPointers);
    m_retiredCopy = nullptr;
    m_retiredPointers = nullptr;
}

// The proxy is detached and not deleted, because it belongs to the collector.
void CConfigurableTimeSource::ReleaseCallback()
{
    if (m_proxy) {
        m_proxy->Detach();
        m_proxy = nullptr;
    }
    RValue_SetUndefined(&m_callback);
}

void CConfigurableTimeSource::SetCallback(const RValue& callback)
{
    ReleaseCallback();
    if (RValue_Kind(&callback) == RV_OBJECT && callback.obj) {
        // Without a collector there is nothing to keep alive and no container.
        if (GC_Container()) m_proxy = new TSCallback_GCProxy(callback.obj);
        RValue object;
        object.flags = 0;
        RValue_InitObject(&object, callback.obj);
        RValue_Assign(&m_callback, &object);
        return;
    }
    RValue_Assign(&m_callback, &callback);
}

// Checks everything before changing anything, so a refused call returns false with the old setup
// intact. On success the source is back in the Initial state and must be started again.
bool CConfigurableTimeSource::Configure(double period, int32_t units, const RValue& callback, const RValue* args,
                                        int32_t argc, int64_t repetitions, int32_t expiryType)
{
    const bool unitsValid = units == kTimeSourceUnitsSeconds || units == kTimeSourceUnitsFrames;
    if (!unitsValid) Runtime_ReportError("Illegal time source unit type: %d", units);

    // Period problems only warn; the period is clipped and used.
    if (units == kTimeSourceUnitsSeconds) {
        if (period < 0.000001)
            g_DebugConsole.Output(
                "Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n");
    } else if (units == kTimeSourceUnitsFrames) {
        if (period < 1)
            g_DebugConsole.Output("Warning: Frame-based time source period was too low and will be clipped (min: 1).\n");
        // NaN compares unequal to itself, so without the isfinite test it would be reported as
        // non-integral.
        if (std::isfinite(period) && period != std::trunc(period))
            g_DebugConsole.Output(
                "Warning: Non-integral period for a frame-based time source will be converted to an integer.\n");
    } else {
        g_DebugConsole.Output("Error: Time source units were invalid and so the period could not be validated.\n");
        Runtime_ReportError("Illegal time source unit type: %d", units);
        return false; // reached only while errors are suppressed
    }

    if (!TimeSource_IsCallable(callback)) {
        Runtime_ReportError("Time source callback must be a method or function");
        return false;
    }
    if (argc < 0 || argc > ARRAY_MAX_LENGTH || (argc > 0 && args == nullptr)) {
        Runtime_ReportError("Time source callback arguments must be an array");
        return false;
    }
    // -1 means endless. Zero is refused because a remaining count of zero marks a source that has
    // finished.
    if (repetitions != -1 && repetitions < 1) {
        Runtime_ReportError("Illegal time source repetition value: %lld", static_cast<long long>(repetitions));
        return false;
    }
    if (expiryType != kTimeSourceExpiryNearest && expiryType != kTimeSourceExpiryAfter) {
        Runtime_ReportError("Illegal time source expiry type: %d", expiryType);
        return false;
    }

    // Seconds become whole microseconds, so 1.5 gives 1500000; frames lose their fraction, so 2.9
    // gives 2. A NaN period ends up as one tick, and an infinite one is clipped to the maximum.
    double p = units == kTimeSourceUnitsSeconds ? std::fmax(period, 0.000001) * 1000000.0 : std::fmax(period, 1.0);
    int64_t ticks;
    if (std::isnan(period)) ticks = 1;
    else if (p > kMaxPeriod) ticks = 0x7FFFFFFFFFFFFC00LL;
    else ticks = static_cast<int64_t>(p);
    // FireWith takes the accumulated time modulo the period, so the period must not be zero.
    m_period = ticks < 1 ? 1 : ticks;
    m_units = units;
    m_totalReps = repetitions;
    m_expiryType = expiryType;
    SetCallback(callback);

    ReleaseArguments();
    if (argc > 0) {
        // A private array, so later changes to the caller's array do not
        // reach the callback, and the collector sees what it holds.
        ArrayRecord* copy = Array_Create();
        Array_SetLength(copy, argc);
        for (int32_t i = 0; i < argc; ++i) RValue_CopyConstruct(&copy->items[i], &args[i]);
        // The items were written directly into the array, so the collector is told of them all
        // together.
        GC_WriteBarrierBulk(copy->owner);
        GCObjectContainer_Keep(copy->owner);
        m_argCopy = copy;
        m_argPointers = static_cast<RValue**>(MEM_ALLOC(sizeof(RValue*) * uint64_t(argc)));
        // These point into the items of the private copy, so that array must not be resized while
        // they are in use.
        for (int32_t i = 0; i < argc; ++i) m_argPointers[i] = &copy->items[i];
        m_argc = argc;
    }

    // Descendants go back to Initial as well, but keep their own accumulated time and repetition
    // counts.
    SetStateRecursive(kTimeSourceInitial);
    m_accumulated = 0;
    m_repsCompleted = 0;
    m_repsRemaining = m_totalReps;
    return true;
}

// Sources that have not started or have already finished keep their state and time. Remaining
// repetitions are kept: with 3 repetitions and one fired, Stop and then Start gives two more, the
// first after a full period.
void CConfigurableTimeSource::StopSubtree()
{
    if (m_state != kTimeSourceInitial && m_repsRemaining != 0) {
        m_state = kTimeSourceStopped;
        m_accumulated = 0;
    }
    for (int32_t i = 0; i < m_childCount; ++i)
        if (IsConfigurable(m_children[i])) static_cast<CConfigurableTimeSource*>(m_children[i])->StopSubtree();
}

void CConfigurableTimeSource::Stop() { StopSubtree(); }

// Unlike Stop, this restores the repetitions and clears the completed count. Descendants only have
// their state set back.
void CConfigurableTimeSource::Reset()
{
    SetStateRecursive(kTimeSourceInitial);
    m_repsRemaining = m_totalReps;
    m_accumulated = 0;
    m_repsCompleted = 0;
}

double CConfigurableTimeSource::PeriodInUnits() const
{
    return m_units == kTimeSourceUnitsSeconds ? double(m_period) / 1000000.0 : double(m_period);
}

double CConfigurableTimeSource::TimeRemainingInUnits() const
{
    // Accumulated time is negative after an early firing: at -5000 with a period of 1000000 the
    // answer is 1.005 seconds, more than the period. Overdue time is cut off at 0.
    const int64_t left = m_period - m_accumulated > 0 ? m_period - m_accumulated : 0;
    return m_units == kTimeSourceUnitsSeconds ? double(left) / 1000000.0 : double(left);
}

// ---- callbacks ------------------------------------------------------------------------------

namespace {
// The function id a number or script reference names, or -1 for other kinds.
int32_t CallbackFunctionId(const RValue& callback)
{
    switch (RValue_Kind(&callback)) {
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
        return RValue_AsInt32(&callback);
    case RV_REF:
        return RValue_RefTag(&callback) == REFKIND_SCRIPT ? RValue_RefIndex(&callback) : -1;
    default:
        return -1;
    }
}
} // namespace

// An id is accepted either as an index into the function table or, from FUNCTION_ID_SCRIPT_BASE
// up, as an existing script. The -1 given for other kinds of value fails both tests.
bool TimeSource_IsCallable(const RValue& callback)
{
    if (RValue_Kind(&callback) == RV_OBJECT) return Method_IsCallable(&callback);
    const int32_t id = CallbackFunctionId(callback);
    if (id >= 0 && id < Code_Function_Count()) return true;
    return id >= FUNCTION_ID_SCRIPT_BASE && Script_Exists(id);
}

void TimeSource_CallCallback(const RValue& callback, int32_t argc, RValue** args)
{
    // Releases the callee copy and the unused result on every way out, including a throw from the
    // callback.
    struct Held {
        RValue callee;
        RValue result;
        ~Held()
        {
            RValue_FreeIfRef(&callee);
            RValue_FreeIfRef(&result);
        }
    } held;
    RValue_CopyConstruct(&held.callee, &callback);
    held.result.flags = 0;
    RValue_InitUndefined(&held.result);
    // Callbacks run with the global struct as self and other.
    CInstance* global = reinterpret_cast<CInstance*>(GC_GlobalObject());
    VM_CallMethodValue(global, global, held.result, argc, &held.callee, args);
}

// ---- module ---------------------------------------------------------------------------------

CTimeSource& TimeSource_Builtin(int32_t index)
{
    TimeSourceRoots& r = Roots();
    if (index == 1) return r.game;
    if (index == 2) return r.callLater;
    return r.clock;
}

// The table only borrows its pointers, so an id must leave it whenever its source is destroyed;
// otherwise this would return a deleted source.
CTimeSource* TimeSource_Find(int32_t id)
{
    CTimeSource* const* s = Roots().ids.Find(id);
    return s ? *s : nullptr;
}

bool TimeSource_Exists(int32_t id) { return TimeSource_Find(id) != nullptr; }

int32_t TimeSource_Count()
{
    TimeSourceRoots& r = Roots();
    // The table also holds the two built-in ids, while call-later sources are not in it. Two
    // created sources and one call-later give 4 - 2 + 1 = 3.
    return r.ids.Used() - 2 + r.callLater.ChildCount();
}

// The roots survive with no children. Clearing the table drops their ids too, so 0 and 1 are
// entered again.
void TimeSource_DestroyAll()
{
    TimeSourceRoots& r = Roots();
    r.clock.DestroyChild(&r.clock);
    r.game.DestroyChild(&r.game);
    r.callLater.DestroyChild(&r.callLater);
    r.ids.Clear();
    r.EnterBuiltins();
}

void TimeSource_CancelCallLater()
{
    CTimeSource& s = Roots().callLater;
    // No ids need removing, since call-later sources are not entered in the table.
    s.DestroyChild(&s);
}

// All three trees receive their time before the first callback runs, so a source started by a
// callback counts nothing from this tick. Only the game root is given stepDelta; the other two
// pass on what they have already collected.
void TimeSource_Tick(int64_t stepDelta)
{
    TimeSourceRoots& r = Roots();
    r.clock.Propagate();
    r.callLater.Propagate();
    r.game.Update(stepDelta);
    r.game.Propagate();
    r.clock.FirePass();
    r.callLater.FirePass();
    r.game.FirePass();
}

// ---- operations behind the builtins ----------------------------------------------------------

int32_t TimeSource_Create(int32_t parentId, double period, int32_t units, const RValue& callback, const RValue* args,
                          int32_t argc, int64_t repetitions, int32_t expiryType)
{
    CTimeSource* parent = TimeSource_Find(parentId);
    if (!parent) {
        ReportUnknown(parentId);
        return -1;
    }
    CConfigurableTimeSource* s = parent->CreateChild(period, units, callback, args, argc, repetitions, expiryType);
    if (!s) {
        g_DebugConsole.Output("Error: Failed to create the time source\n");
        return -1;
    }
    // Entered only after the source is in its tree. It stays in the Initial state until
    // TimeSource_Start is called.
    Roots().ids.Insert(s->Id(), s);
    return s->Id();
}

void TimeSource_Destroy(int32_t id, bool destroyTree)
{
    CTimeSource* s = TimeSource_Find(id);
    if (!s) {
        ReportUnknown(id);
        return;
    }
    if (!IsConfigurable(s)) {
        if (!destroyTree) {
            g_DebugConsole.Output("Error: Cannot destroy a built-in time source\n");
            return;
        }
        // A built-in root stays; its children go.
        // From the back, so a removal never shifts a child not yet visited;
        // a firing subtree is only marked and stays until its pass ends.
        for (int32_t i = s->ChildCount() - 1; i >= 0; --i)
            if (i < s->ChildCount()) DestroyTree(s->ChildAt(i));
        return;
    }
    if (destroyTree) {
        DestroyTree(s);
        return;
    }
    // Without destroyTree, a source with children is refused, so no descendant is deleted while
    // its id is still in the table.
    if (s->ChildCount() > 0) {
        g_DebugConsole.Output("Error: Cannot destroy the time source (index %d) until its children have been destroyed\n",
                              id);
        return;
    }
    Roots().ids.Delete(id);
    // With no children left, the source's own callback is the only one that can be running in its
    // subtree, so Firing() is enough here.
    if (s->Firing()) s->MarkForDestroy(false);
    else s->GetParent()->RemoveChild(s);
}

void TimeSource_Start(int32_t id)
{
    CTimeSource* s = TimeSource_Find(id);
    if (!s) return ReportUnknown(id);
    // The game root may be started, paused and resumed, which affects everything under it. The
    // clock root has no state and is refused.
    if (s->Kind() != kTimeSourceKindStateful && s->Kind() != kTimeSourceKindConfigurable)
        return g_DebugConsole.Output("Error: Cannot change the state of a stateless built-in time source\n");
    s->Start();
}

void TimeSource_Pause(int32_t id)
{
    CTimeSource* s = TimeSource_Find(id);
    if (!s) return ReportUnknown(id);
    if (s->Kind() != kTimeSourceKindStateful && s->Kind() != kTimeSourceKindConfigurable)
        return g_DebugConsole.Output("Error: Cannot change the state of a stateless built-in time source\n");
    static_cast<CStatefulTimeSource*>(s)->Pause();
}

void TimeSource_Resume(int32_t id)
{
    CTimeSource* s = TimeSource_Find(id);
    if (!s) return ReportUnknown(id);
    if (s->Kind() != kTimeSourceKindStateful && s->Kind() != kTimeSourceKindConfigurable)
        return g_DebugConsole.Output("Error: Cannot change the state of a stateless built-in time source\n");
    static_cast<CStatefulTimeSource*>(s)->Resume();
}

void TimeSource_Stop(int32_t id)
{
    CTimeSource* s = TimeSource_Find(id);
    if (!s) return ReportUnknown(id);
    // Stricter than Start and Pause: the game root can be paused but not stopped, as it has no
    // period or repetitions.
    if (!IsConfigurable(s)) return g_DebugConsole.Output("Error: Cannot stop a built-in time source\n");
    static_cast<CConfigurableTimeSource*>(s)->Stop();
}

void TimeSource_Reset(int32_t id)
{
    CTimeSource* s = TimeSource_Find(id);
    if (!s) return ReportUnknown(id);
    if (!IsConfigurable(s)) return g_DebugConsole.Output("Error: Cannot reset a built-in time source\n");
    static_cast<CConfigurableTimeSource*>(s)->Reset();
}

void TimeSource_Reconfigure(int32_t id, double period, int32_t units, const RValue& callback, const RValue* args,
                            int32_t argc, int64_t repetitions, int32_t expiryType)
{
    CTimeSource* s = TimeSource_Find(id);
    if (!s) return ReportUnknown(id);
    if (!IsConfigurable(s)) return g_DebugConsole.Output("Error: Cannot reset a built-in time source\n");
    // Configure reports refused values itself, so its result is not needed. This may be called
    // from the source's own callback, which then finishes with its old arguments.
    static_cast<CConfigurableTimeSource*>(s)->Configure(period, units, callback, args, argc, repetitions, expiryType);
}

namespace {
// The configurable source of an id for a getter, or null (-1 to answer).
CConfigurableTimeSource* ConfigurableForGetter(int32_t id)
{
    CTimeSource* s = TimeSource_Find(id);
    if (!s) {
        ReportUnknown(id);
        return nullptr;
    }
    // Built-in sources give null without a message; only unknown ids are reported.
    return IsConfigurable(s) ? static_cast<CConfigurableTimeSource*>(s) : nullptr;
}
} // namespace

double TimeSource_GetPeriod(int32_t id)
{
    CConfigurableTimeSource* s = ConfigurableForGetter(id);
    return s ? s->PeriodInUnits() : -1;
}

int64_t TimeSource_GetRepsCompleted(int32_t id)
{
    CConfigurableTimeSource* s = ConfigurableForGetter(id);
    return s ? s->RepetitionsCompleted() : -1;
}

int64_t TimeSource_GetRepsRemaining(int32_t id)
{
    CConfigurableTimeSource* s = ConfigurableForGetter(id);
    // An endless source also answers -1, so this value alone does not tell it from an unknown or
    // built-in id.
    return s ? s->RepetitionsRemaining() : -1;
}

int32_t TimeSource_GetUnits(int32_t id)
{
    CConfigurableTimeSource* s = ConfigurableForGetter(id);
    return s ? s->Units() : -1;
}

double TimeSource_GetTimeRemaining(int32_t id)
{
    CConfigurableTimeSource* s = ConfigurableForGetter(id);
    return s ? s->TimeRemainingInUnits() : -1;
}

int32_t TimeSource_GetParent(int32_t id)
{
    CConfigurableTimeSource* s = ConfigurableForGetter(id);
    return s ? s->GetParent()->Id() : -1;
}

int32_t TimeSource_GetState(int32_t id)
{
    CTimeSource* s = TimeSource_Find(id);
    if (!s) {
        ReportUnknown(id);
        return -1;
    }
    // The game root has a state to report; the clock root does not, and answers -1 without a
    // message.
    if (s->Kind() != kTimeSourceKindStateful && s->Kind() != kTimeSourceKindConfigurable) return -1;
    return static_cast<CStatefulTimeSource*>(s)->State();
}

int32_t TimeSource_CallLater(double period, int32_t units, const RValue& callback, bool loop)
{
    CSelfDestructingTimeSource* s = Roots().callLater.CreateSelfDestructingChild(period, units, callback, loop);
    if (!s) {
        g_DebugConsole.Output("Error: Failed to create the time source\n");
        return -1;
    }
    // This id is not in the table, so the other operations report it as unknown; it is meant for
    // TimeSource_CallCancel.
    return s->Id();
}

void TimeSource_CallCancel(int32_t id)
{
    CTimeSource* s = Roots().callLater.FindById(id);
    if (!s) return ReportUnknown(id);
    // FindById also tests the root it starts from, so id 2 arrives here and is refused.
    if (!IsConfigurable(s)) return g_DebugConsole.Output("Error: Cannot destroy a built-in time source\n");
    // A callback may cancel its own source; the mark is then acted on by FirePass after the
    // callback returns.
    if (s->Firing()) s->MarkForDestroy(false);
    else s->GetParent()->RemoveChild(s);
}

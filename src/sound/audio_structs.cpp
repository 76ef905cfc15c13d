/*
 * Gives scripts bus and effect objects and keeps the library's copies in step with them. An effect
 * struct holds its parameter values and a list of library instances, one made for each bus slot it
 * is put in; a change is stored first and then pushed to those instances. Native properties on
 * shared prototypes lead script reads and writes into the structs. Each struct remembers the run
 * it was made in, and its own methods compare that with the current run before passing handles on,
 * because a later run may reuse the numbers.
 */
#include "sound/audio_structs.h"

#include <cmath>
#include <unordered_map>
#include <utility>

#include "audio/buses.h"
#include "audio/effect_filters.h"
#include "audio/emitters.h"
#include "audio/vval.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/property.h"
#include "core/value.h"
#include "sound/audio_front.h"

namespace {

constexpr int32_t kEqBands = 8;
constexpr int32_t kMaxParams = 8;

struct StructsState {
    AudioBusStruct* main = nullptr;
    // These entries are plain pointers; a bus freed during its run leaves the map through PreFree,
    // Audio_BusDestroy and AudioBusStruct_Forget.
    std::unordered_map<int32_t, AudioBusStruct*> buses; // every other bus, by library handle
    VVObjectBase* busPrototype = nullptr;
    VVObjectBase* effectPrototypes[kAudioEffectKindCount] = {};
};
StructsState s_structs;

// Whether a struct of `run` may call the library now (the guard warns as every operation does).
bool Reaches(uint32_t run, const char* name) { return Audio_Open(name) && run == Audio_RunId(); }
// The same without a word: freeing after shut-down is expected.
bool StillRunning(uint32_t run) { return Audio_IsInitialised() && run == Audio_RunId(); }

// Clamped to the row (a NaN fails both tests and ends at the minimum); integer rows floored.
double ClampToRow(const AudioEffectParamDesc& row, double x)
{
    // With a row of 0 to 1, 1.5 gives 1 and -2 gives 0. The second test has to stay v > min:
    // turned round to v < min, it would let a NaN through.
    double v = x > row.max ? row.max : x;
    v = v > row.min ? v : row.min;
    return row.isInteger ? std::floor(v) : v;
}

// The filters' frequency (parameter 1) stays below 0.45 of the device's rate.
double LimitFrequency(const AudioEffectParamDesc& row, double x, uint32_t run)
{
    // Stands in when no library of this run can be asked: 48000 gives a limit of 21600, while a
    // device at 44100 gives 19845. Of the row just the minimum is applied, and it also catches a
    // NaN.
    int32_t rate = 48000;
    if (StillRunning(run)) Audio_CheckResult(VVAL_EngineGetSampleRate(&rate));
    const double limit = rate * 0.45;
    const double limited = x > limit ? limit : x;
    return limited > row.min ? limited : row.min;
}

bool IsFilterKind(int32_t kind)
{
    return kind == kEffectHPF2 || kind == kEffectLPF2 || kind == kEffectPeakEQ || kind == kEffectHiShelf ||
           kind == kEffectLoShelf;
}

// ---- the native properties' shared steps ----

void Answer(RValue& result) { RValue_FreeIfRef(&result), result.flags = 0; }
// Answer releases what the result held before; overwriting a reference without that would leave
// its count too high.
void AnswerReal(RValue& result, double v) { Answer(result), RValue_InitReal(&result, v); }
void AnswerObject(RValue& result, VVObjectBase* o)
{
    Answer(result);
    if (o)
        RValue_InitObject(&result, o);
    else
        RValue_InitUndefined(&result);
}
int64_t IndexArg(int argc, const RValue* args, int position)
{
    // Getters find the index in args[0], setters in args[1] behind the value. A missing one
    // becomes ARRAY_INDEX_NONE, which means the property was used as a whole.
    return argc > position ? RValue_AsInt64(&args[position]) : ARRAY_INDEX_NONE;
}

template <class T>
T* SelfOf(CInstance* self, int32_t kind)
{
    // The kind is checked before the cast, so a property reached through some other object yields
    // nullptr and the accessors return without touching the result.
    auto* o = reinterpret_cast<VVObjectBase*>(self);
    return o && o->OBJECT_KIND == kind ? static_cast<T*>(o) : nullptr;
}
AudioBusStruct* BusOf(CInstance* self) { return SelfOf<AudioBusStruct>(self, OBJKIND_AUDIO_BUS); }
AudioEffectStruct* EffectOf(CInstance* self) { return SelfOf<AudioEffectStruct>(self, OBJKIND_AUDIO_EFFECT); }

struct PropertyRow {
    const char* name;
    BuiltinRoutine getter;
    BuiltinRoutine setter;
};

void AddProperty(VVObjectBase* prototype, const PropertyRow& row)
{
    VM_AddNativeProperty(prototype, row.name, reinterpret_cast<void*>(row.getter), reinterpret_cast<void*>(row.setter));
}

// ---- bus members ----

void GetBusBypass(RValue& r, CInstance* self, CInstance*, int, RValue*)
{
    // Asks the library, not the struct's stored values, so a bus of an earlier run answers false.
    if (AudioBusStruct* b = BusOf(self)) Answer(r), RValue_InitBool(&r, Audio_BusGetParameter(b, 0) != 0);
}
void SetBusBypass(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (AudioBusStruct* b = BusOf(self)) b->SetParameter(0, RValue_AsBool(&args[0]) ? 1 : 0);
}
void GetBusGain(RValue& r, CInstance* self, CInstance*, int, RValue*)
{
    if (AudioBusStruct* b = BusOf(self)) AnswerReal(r, Audio_BusGetParameter(b, 1));
}
void SetBusGain(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (AudioBusStruct* b = BusOf(self)) b->SetParameter(1, RValue_AsReal(&args[0]));
}

constexpr const char* kInvalidIndex = "Invalid index %d for array of size %d.";

void GetBusEffects(RValue& r, CInstance* self, CInstance*, int argc, RValue* args)
{
    AudioBusStruct* b = BusOf(self);
    if (!b) return;
    const int64_t index = IndexArg(argc, args, 0);
    // Reading the property as a whole builds a new array from the slots, so changing that array
    // later does not change the bus.
    if (index == ARRAY_INDEX_NONE) {
        Answer(r);
        RValue_NewArray(&r, kAudioBusSlotCount);
        for (int32_t i = 0; i < kAudioBusSlotCount; ++i) {
            RValue e;
            // Zeroed first because AnswerObject frees what the value seems to hold, and leftover
            // flags could look like a reference.
            e.flags = 0;
            AnswerObject(e, b->GetEffect(i));
            Array_SetElementInPlace(&r, &e, nullptr, i);
        }
        return;
    }
    if (index > 7) {
        Runtime_ReportError(kInvalidIndex, int(index), kAudioBusSlotCount);
        return;
    }
    // An index below zero reads as undefined without an error, unlike one past the end.
    AnswerObject(r, index < 0 ? nullptr : b->GetEffect(int32_t(index)));
}

void SetBusEffects(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    AudioBusStruct* b = BusOf(self);
    if (!b) return;
    const int64_t index = IndexArg(argc, args, 1);
    if (index == ARRAY_INDEX_NONE) {
        Runtime_ReportError("Cannot overwrite Struct.AudioBus.effects - access elements by index.");
        return;
    }
    if (index > 7) {
        Runtime_ReportError(kInvalidIndex, int(index), kAudioBusSlotCount);
        return;
    }
    const RValue& v = args[0];
    // The object's kind is checked before the cast, so a plain struct is refused even if it has an
    // effect's members. A negative index such as -3 gets this far and is dropped by SetEffect
    // without a report.
    if (RValue_Kind(&v) == RV_OBJECT && v.obj && v.obj->OBJECT_KIND == OBJKIND_AUDIO_EFFECT)
        b->SetEffect(int32_t(index), static_cast<AudioEffectStruct*>(v.obj));
    else if (RValue_Kind(&v) == RV_UNDEFINED)
        b->SetEffect(int32_t(index), nullptr);
    else
        Runtime_ReportError("Elements in AudioBus.effects must be either of type Struct.AudioEffect or undefined.");
}

constexpr PropertyRow kBusRows[] = {
    {"bypass", GetBusBypass, SetBusBypass},
    {"gain", GetBusGain, SetBusGain},
    {"effects", GetBusEffects, SetBusEffects},
};

VVObjectBase* BusPrototype()
{
    // A reference to the cached pointer: the assignment below fills the shared state, and later
    // buses find the prototype ready.
    VVObjectBase*& p = s_structs.busPrototype;
    if (p) return p;
    p = VM_MakePrototype("AudioBusPrototype");
    for (const PropertyRow& row : kBusRows) AddProperty(p, row);
    return p;
}

// ---- effect members ----

void GetEffectType(RValue& r, CInstance* self, CInstance*, int, RValue*)
{
    if (AudioEffectStruct* e = EffectOf(self)) Answer(r), RValue_InitInt32(&r, e->Kind());
}

// A native getter is not told which parameter is meant, so one function is instantiated for each
// index and kParamGetters picks it by position.
template <int I>
void GetParam(RValue& r, CInstance* self, CInstance*, int, RValue*)
{
    AudioEffectStruct* e = EffectOf(self);
    if (!e || size_t(I) >= e->GetParamValues().size()) return;
    // Effects answer from their stored values, so this works after the library has shut down,
    // unlike a bus's gain.
    const double v = e->GetParamValues()[I];
    if (I == 0)
        Answer(r), RValue_InitBool(&r, v != 0);
    else
        AnswerReal(r, v);
}

template <int I>
void SetParam(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    AudioEffectStruct* e = EffectOf(self);
    if (!e) return;
    // Parameter 0 is a boolean to scripts. The others are narrowed to float and back, so 0.1
    // arrives as about 0.10000000149; AudioEffectStruct_Make narrows in the same way, so both ways
    // in give the same value.
    if (I == 0)
        e->SetParameter(0, RValue_AsBool(&args[0]) ? 1 : 0);
    else
        e->SetParameter(I, double(float(RValue_AsReal(&args[0]))));
}

constexpr BuiltinRoutine kParamGetters[kMaxParams] = {GetParam<0>, GetParam<1>, GetParam<2>, GetParam<3>,
                                                      GetParam<4>, GetParam<5>, GetParam<6>, GetParam<7>};
constexpr BuiltinRoutine kParamSetters[kMaxParams] = {SetParam<0>, SetParam<1>, SetParam<2>, SetParam<3>,
                                                      SetParam<4>, SetParam<5>, SetParam<6>, SetParam<7>};

// Indexed by effect kind, like the prototype names below, so a new kind needs an entry at the same
// position in both.
constexpr const char* kEffectClassNames[kAudioEffectKindCount] = {
    "BitcrusherEffect", "DelayEffect",  "GainEffect",     "HPF2Effect", "LPF2Effect", "Reverb1Effect",
    "TremoloEffect",    "PeakEQEffect", "HiShelfEffect", "LoShelfEffect", "EQEffect", "CompressorEffect"};
constexpr const char* kEffectPrototypeNames[kAudioEffectKindCount] = {
    "BitcrusherEffectPrototype", "DelayEffectPrototype",   "GainEffectPrototype",   "HPF2EffectPrototype",
    "LPF2EffectPrototype",       "Reverb1EffectPrototype", "TremoloEffectPrototype", "PeakEQEffectPrototype",
    "HiShelfEffectPrototype",    "LoShelfEffectPrototype", "EQEffectPrototype",     "CompressorEffectPrototype"};

// ---- the equaliser ----

constexpr const char* kBandNames[kEqBands] = {"locut", "loshelf", "eq1", "eq2", "eq3", "eq4", "hishelf", "hicut"};
// Position j ties a script name in kBandNames to the effect kind its band is built with; the two
// tables must stay in the same order.
constexpr int32_t kBandKinds[kEqBands] = {kEffectHPF2,   kEffectLoShelf, kEffectPeakEQ,  kEffectPeakEQ,
                                          kEffectPeakEQ, kEffectPeakEQ,  kEffectHiShelf, kEffectLPF2};

} // namespace

// The filters whose frequency follows the device's rate.
class FilterEffectStruct : public AudioEffectStruct {
public:
    explicit FilterEffectStruct(int32_t kind) : AudioEffectStruct(kind) {}
    void SetParameter(int32_t index, double value) override
    {
        // Parameter 1 goes straight to StoreAndPush with its own limit, because the base method
        // would also clamp it to the row's fixed maximum.
        if (index != 1) return AudioEffectStruct::SetParameter(index, value);
        int32_t n = 0;
        StoreAndPush(1, LimitFrequency(GetParamDescriptors(&n)[1], value, run_));
    }
};

// An equaliser: eight band structs; each instance of it holds one instance of every band.
class EQEffectStruct : public AudioEffectStruct {
public:
    EQEffectStruct() : AudioEffectStruct(kEffectEQ) {}
    AudioEffectStruct* Band(int32_t j) const { return bands_[j]; }
    void SetBand(int32_t j, AudioEffectStruct* band)
    {
        bands_[j] = band;
        // Tells the collector about the new link; VisitReferences then keeps the bands alive for
        // as long as the equaliser lives.
        GC_WriteBarrier(this, band);
    }
    int32_t CreateInstance() override
    {
        const int32_t h = AudioEffectStruct::CreateInstance();
        // The equaliser's own instance comes first, since the bands are attached to its handle.
        // Without it no band instances are made.
        if (h == -1) return h;
        BandInstances made{h, {}};
        for (int32_t j = 0; j < kEqBands; ++j) {
            // A band that is missing or fails gives -1, which is recorded too, so position j still
            // means band j when the instance is forgotten.
            made.bands[j] = bands_[j] ? bands_[j]->CreateInstance() : -1;
            VVAL_EffectSetSubEffect(h, j, made.bands[j]);
        }
        bandInstances_.push_back(made);
        return h;
    }
    void ForgetInstance(int32_t handle) override
    {
        AudioEffectStruct::ForgetInstance(handle);
        // With the equaliser in two slots each band has two instances; the record tells which of
        // them belong to this handle, and the others stay.
        for (auto it = bandInstances_.begin(); it != bandInstances_.end(); ++it) {
            if (it->eq != handle) continue;
            for (int32_t j = 0; j < kEqBands; ++j)
                if (bands_[j] && it->bands[j] != -1) bands_[j]->ForgetInstance(it->bands[j]);
            // The erase invalidates the iterator, so the function has to return here and not go on
            // with the loop.
            bandInstances_.erase(it);
            return;
        }
    }
    void VisitReferences(GCVisitor& visitor) override
    {
        AudioEffectStruct::VisitReferences(visitor);
        for (AudioEffectStruct* b : bands_) visitor.Object(b);
    }

private:
    struct BandInstances {
        int32_t eq;
        int32_t bands[kEqBands];
    };
    AudioEffectStruct* bands_[kEqBands] = {};
    std::vector<BandInstances> bandInstances_;
};

namespace {

template <int J>
void GetBand(RValue& r, CInstance* self, CInstance*, int, RValue*)
{
    AudioEffectStruct* e = EffectOf(self);
    // The kind is tested before the downcast because the other effect structs share
    // OBJKIND_AUDIO_EFFECT.
    if (e && e->Kind() == kEffectEQ) AnswerObject(r, static_cast<EQEffectStruct*>(e)->Band(J));
}
constexpr BuiltinRoutine kBandGetters[kEqBands] = {GetBand<0>, GetBand<1>, GetBand<2>, GetBand<3>,
                                                   GetBand<4>, GetBand<5>, GetBand<6>, GetBand<7>};

VVObjectBase* EffectPrototype(int32_t kind)
{
    // The kind is used as an index without a check; AudioEffectStruct_Make refuses one out of
    // range before it builds a struct.
    VVObjectBase*& p = s_structs.effectPrototypes[kind];
    if (p) return p;
    int32_t n = 0;
    const AudioEffectParamDesc* params = AudioEffect_Params(kind, &n);
    p = VM_MakePrototype(kEffectPrototypeNames[kind]);
    AddProperty(p, {"type", GetEffectType, nullptr});
    // Rows past kMaxParams would get no property, because the accessor tables end there.
    for (int32_t i = 0; i < n && i < kMaxParams; ++i) AddProperty(p, {params[i].name, kParamGetters[i], kParamSetters[i]});
    if (kind == kEffectEQ)
        for (int32_t j = 0; j < kEqBands; ++j) AddProperty(p, {kBandNames[j], kBandGetters[j], nullptr});
    return p;
}

// Makes the object a struct of its class with the class's prototype.
void SetUpNativeClass(VVObjectBase* o, int32_t kind, const char* className, VVObjectBase* prototype)
{
    InitStructObject(o);
    // SelfOf compares this kind whenever a native property runs; without it the accessors would
    // treat the object as a stranger.
    o->OBJECT_KIND = kind;
    o->SetClassName(className);
    o->prototype = prototype;
    GC_WriteBarrier(o, prototype);
}

double DbToLin(double db)
{
    // The code is not looked at, so 0 is the gain returned if the conversion writes nothing.
    double v = 0;
    VVAL_DbToLin(db, &v);
    return v;
}

// A parameter from the script's struct: a number as it is, anything else as a real.
bool ParamFrom(VVObjectBase* params, const char* name, double* out)
{
    // On false *out is left as it was, so callers put the default there first.
    if (!params || !JS_HasProperty(params, name)) return false;
    RValue v;
    v.flags = 0;
    RValue_InitUndefined(&v);
    JS_GetProperty(params, &v, name);
    *out = RValue_Kind(&v) == RV_NUMBER ? v.val : RValue_AsReal(&v);
    return true;
}

// The equaliser's bands from the members of params (structs only), the rest
// at the bands' defaults (boosts only when no params struct was given).
AudioEffectStruct* MakeEqualiser(VVObjectBase* params)
{
    auto* eq = new EQEffectStruct();
    double bypass = 0;
    ParamFrom(params, "bypass", &bypass);
    eq->SetParameter(0, double(float(bypass)));
    const bool given = params != nullptr;
    struct BandDefault {
        double frequency, q, decibels; // q < 0: left as it is
    };
    // Without params, loshelf gets 12, eq1 -24 and hishelf 18 decibels; with params these start at
    // 0. The 21600 of hicut is 0.45 of 48000, so a device with a lower rate brings it down through
    // LimitFrequency.
    const BandDefault defaults[kEqBands] = {{10, 1, 0},      {200, -1, given ? 0 : 12.0}, {500, -1, given ? 0 : -24.0},
                                            {1000, -1, 0},   {2000, -1, 0},               {3000, -1, 0},
                                            {5000, -1, given ? 0 : 18.0}, {21600, 1, 0}};
    for (int32_t j = 0; j < kEqBands; ++j) {
        VVObjectBase* member = nullptr;
        if (params) {
            RValue v;
            v.flags = 0;
            RValue_InitUndefined(&v);
            JS_GetOwnProperty(params, &v, kBandNames[j]);
            // A value that is no object, or is an instance, is treated as absent, and the band
            // falls back to the table above.
            if (RValue_Kind(&v) == RV_OBJECT && v.obj && v.obj->OBJECT_KIND != OBJKIND_INSTANCE) member = v.obj;
        }
        // The member is read, not adopted: the band is a new struct, so later changes to the
        // member do not reach it. Names the member lacks take the effect's row defaults, not the
        // frequencies in the table above.
        AudioEffectStruct* band = AudioEffectStruct_Make(kBandKinds[j], member);
        eq->SetBand(j, band);
        if (member) continue;
        band->SetParameter(1, defaults[j].frequency);
        // The two end bands take q as parameter 2, the shelves and peaks take a linear gain as
        // parameter 3. The -1 entries in the q column are therefore never passed on.
        if (kBandKinds[j] == kEffectHPF2 || kBandKinds[j] == kEffectLPF2)
            band->SetParameter(2, defaults[j].q);
        else
            band->SetParameter(3, DbToLin(defaults[j].decibels));
    }
    return eq;
}

} // namespace

// ---- effect structs ----

AudioEffectStruct::AudioEffectStruct(int32_t kind) : VVObjectBase(0, RV_UNSET), kind_(kind), run_(Audio_RunId())
{
    Register(OBJKIND_AUDIO_EFFECT);
    SetUpNativeClass(this, OBJKIND_AUDIO_EFFECT, kEffectClassNames[kind], EffectPrototype(kind));
    int32_t n = 0;
    const AudioEffectParamDesc* rows = GetParamDescriptors(&n);
    values_.reserve(size_t(n));
    // The defaults are stored as they stand, with no clamp and no push; there are no instances
    // yet.
    for (int32_t i = 0; i < n; ++i) values_.push_back(rows[i].def);
}

const AudioEffectParamDesc* AudioEffectStruct::GetParamDescriptors(int32_t* count) const
{
    return AudioEffect_Params(kind_, count);
}

// The index must already lie within the rows, as it is not checked here. The value is stored
// before the run is compared, so a struct kept past shut-down still answers what was last set.
void AudioEffectStruct::StoreAndPush(int32_t index, double value)
{
    values_[size_t(index)] = value;
    if (!StillRunning(run_)) return;
    for (int32_t h : instances_) VVAL_EffectSetParameter(h, index, value);
}

void AudioEffectStruct::SetParameter(int32_t index, double value)
{
    int32_t n = 0;
    const AudioEffectParamDesc* rows = GetParamDescriptors(&n);
    if (index < 0 || index >= n) return;
    StoreAndPush(index, ClampToRow(rows[index], value));
}

int32_t AudioEffectStruct::CreateInstance()
{
    int32_t h = -1;
    if (!Reaches(run_, "Audio_EffectCreate")) return h;
    // The whole value list is passed, so a new instance starts with what was set before it
    // existed.
    if (Audio_CheckResult(VVAL_EffectCreate(kind_, values_.data(), &h)) != VVAL_OK) return -1;
    instances_.push_back(h);
    return h;
}

// The handle leaves the list before the library frees it, so a later StoreAndPush does not address
// a freed instance. The free does not depend on the handle being in the list.
void AudioEffectStruct::ForgetInstance(int32_t handle)
{
    for (auto it = instances_.begin(); it != instances_.end(); ++it)
        if (*it == handle) {
            instances_.erase(it);
            break;
        }
    if (StillRunning(run_)) VVAL_EffectFree(handle);
}

void AudioEffectStruct::PreFree()
{
    VVObjectBase::PreFree();
    // Once the run has ended these handles mean nothing or may name another run's effects, so they
    // are dropped without a call.
    if (StillRunning(run_))
        for (int32_t h : instances_) VVAL_EffectFree(h);
    instances_.clear();
}

AudioEffectStruct* AudioEffectStruct_Make(int32_t kind, VVObjectBase* params)
{
    if (kind < 0 || kind >= kAudioEffectKindCount) return nullptr;
    if (kind == kEffectEQ) return MakeEqualiser(params);
    AudioEffectStruct* e = IsFilterKind(kind) ? new FilterEffectStruct(kind) : new AudioEffectStruct(kind);
    int32_t n = 0;
    const AudioEffectParamDesc* rows = e->GetParamDescriptors(&n);
    // Each row is set whether params names it or not, so a missing member ends at the row's
    // default.
    for (int32_t i = 0; i < n; ++i) {
        double v = rows[i].def;
        ParamFrom(params, rows[i].name, &v);
        // SetParameter is virtual: for a filter even the default frequency passes the device's
        // rate limit here.
        e->SetParameter(i, double(float(v)));
    }
    return e;
}

AudioEffectStruct* AudioEffectStruct_Create(int32_t kind, VVObjectBase* params)
{
    return AudioEffectStruct_Make(kind, params);
}

// ---- bus structs ----

const AudioEffectParamDesc* AudioBusStruct_GetParamDescriptors(int32_t* count) { return AudioBus_Params(count); }

// Expects a handle the library already has. The run number is taken at this moment, so a struct
// built before Audio_SetInitialised starts the run would count as belonging to an earlier one.
AudioBusStruct::AudioBusStruct(int32_t handle) : VVObjectBase(0, RV_UNSET), handle_(handle), run_(Audio_RunId())
{
    Register(OBJKIND_AUDIO_BUS);
    SetUpNativeClass(this, OBJKIND_AUDIO_BUS, "AudioBus", BusPrototype());
    int32_t n = 0;
    const AudioEffectParamDesc* rows = AudioBusStruct_GetParamDescriptors(&n);
    for (int32_t i = 0; i < n; ++i) values_.push_back(rows[i].def);
}

bool AudioBusStruct::OfCurrentRun() const { return run_ == Audio_RunId(); }

AudioEffectStruct* AudioBusStruct::GetEffect(int32_t slot) const
{
    return uint32_t(slot) < uint32_t(kAudioBusSlotCount) ? slots_[slot] : nullptr;
}

void AudioBusStruct::SetEffect(int32_t slot, AudioEffectStruct* effect)
{
    if (uint32_t(slot) >= uint32_t(kAudioBusSlotCount)) return;
    // Asked once and kept, so the guard warns at most once and the removal and the insertion
    // follow the same answer.
    const bool live = Reaches(run_, "Audio_BusSetEffect");
    if (live) {
        int32_t old = -1;
        // The library is asked which instance sits in this slot, because the effect struct may
        // have others elsewhere and does not record their places. It is taken off the bus before
        // it is freed.
        Audio_CheckResult(VVAL_BusGetEffect(handle_, slot, &old));
        if (old != -1) {
            Audio_CheckResult(VVAL_BusClearEffect(handle_, slot));
            // ForgetInstance also clears the effect's own list and an equaliser's bands; the bare
            // free is for an instance with no struct in the slot.
            if (slots_[slot])
                slots_[slot]->ForgetInstance(old);
            else
                VVAL_EffectFree(old);
        }
    }
    // Stored even when the library cannot be reached, so reading the slot still answers the
    // effect.
    slots_[slot] = effect;
    if (!effect) return;
    GC_WriteBarrier(this, effect);
    // Each slot gets an instance of its own, so one effect can sit in several slots or buses.
    // Putting the same effect back frees its old instance above and makes a new one here.
    if (live) VVAL_BusSetEffect(handle_, slot, effect->CreateInstance());
}

void AudioBusStruct::SetParameter(int32_t index, double value)
{
    int32_t n = 0;
    const AudioEffectParamDesc* rows = AudioBusStruct_GetParamDescriptors(&n);
    if (index < 0 || index >= n) return;
    values_[size_t(index)] = ClampToRow(rows[index], value);
    if (StillRunning(run_)) Audio_BusSetParameter(this, index, values_[size_t(index)]);
}

void AudioBusStruct::VisitReferences(GCVisitor& visitor)
{
    VVObjectBase::VisitReferences(visitor);
    for (AudioEffectStruct* e : slots_) visitor.Object(e);
}

void AudioBusStruct::PreFree()
{
    VVObjectBase::PreFree();
    // The run is compared here because Audio_BusDestroy does not do it, and in a later run the
    // handle could name another bus.
    if (StillRunning(run_)) Audio_BusDestroy(this);
}

AudioBusStruct* AudioBusStruct_Create()
{
    int32_t handle = -1;
    // No guard here: Audio_BusCreate applies it before calling. A refused creation leaves neither
    // a struct nor a map entry.
    if (Audio_CheckResult(VVAL_BusCreate(&handle)) != VVAL_OK) return nullptr;
    auto* bus = new AudioBusStruct(handle);
    s_structs.buses[handle] = bus;
    return bus;
}

AudioBusStruct* AudioBusStruct_CreateMain()
{
    if (!s_structs.main) {
        // The main bus uses handle 0 without a VVAL_BusCreate call. The container holds the
        // struct, so it needs no script reference until AudioStructs_Shutdown lets it go.
        s_structs.main = new AudioBusStruct(0);
        GCObjectContainer_Keep(s_structs.main);
    }
    return s_structs.main;
}

AudioBusStruct* Audio_GetMainBusStruct() { return s_structs.main; }

AudioBusStruct* AudioBusStruct_Find(int32_t handle)
{
    // The main bus is compared separately because it is not entered in the map.
    if (s_structs.main && handle == s_structs.main->GetHandle()) return s_structs.main;
    const auto it = s_structs.buses.find(handle);
    return it == s_structs.buses.end() ? nullptr : it->second;
}

void AudioBusStruct_Forget(int32_t handle) { s_structs.buses.erase(handle); }

void AudioStructs_Shutdown()
{
    // Structs scripts still hold keep their prototypes through their links.
    if (GC_Container()) {
        if (s_structs.main) GCObjectContainer_Remove(s_structs.main);
        if (s_structs.busPrototype) GCObjectContainer_Remove(s_structs.busPrototype);
        for (VVObjectBase* p : s_structs.effectPrototypes)
            if (p) GCObjectContainer_Remove(p);
    }
    // The next start then builds new prototypes and a new main struct, which carries the new run's
    // number.
    s_structs = StructsState{};
}

// ---- the front's operations ----

AudioBusStruct* Audio_BusCreate() { return Audio_Open("Audio_BusCreate") ? AudioBusStruct_Create() : nullptr; }

void Audio_BusDestroy(AudioBusStruct* bus)
{
    if (!bus || !Audio_Open("Audio_BusDestroy")) return;
    // The main bus is left standing in the library; for it, just the map is touched below.
    if (bus != s_structs.main) Audio_CheckResult(VVAL_BusDestroy(bus->GetHandle()));
    AudioBusStruct_Forget(bus->GetHandle());
}

void Audio_BusClearEmitters(AudioBusStruct* bus)
{
    if (bus && bus->OfCurrentRun()) Audio_Do("Audio_BusClearEmitters", [&] { return VVAL_BusClearEmitters(bus->GetHandle()); });
}

double Audio_BusGetParameter(AudioBusStruct* bus, int32_t parameter)
{
    // The bus is dereferenced at once, so it must not be null. One of an earlier run answers 0.0
    // before the guard is asked, without a warning.
    if (!bus->OfCurrentRun()) return 0.0;
    return Audio_Ask<double>("Audio_BusGetParameter", 0.0,
                             [&](double* o) { return VVAL_BusGetParameter(bus->GetHandle(), parameter, o); });
}

void Audio_BusSetParameter(AudioBusStruct* bus, int32_t parameter, double value)
{
    Audio_Do("Audio_BusSetParameter", [&] { return VVAL_BusSetParameter(bus->GetHandle(), parameter, value); });
}

AudioEffectStruct* Audio_EffectStructCreate(int32_t kind, VVObjectBase* params)
{
    return Audio_Open("Audio_EffectStructCreate") ? AudioEffectStruct_Create(kind, params) : nullptr;
}

AudioBusStruct* Audio_EmitterGetBus(int32_t emitter)
{
    if (!Audio_Open("Audio_EmitterGetBus")) return nullptr;
    int32_t handle = -1;
    if (Audio_CheckResult(VVAL_EmitterGetBus(emitter, &handle)) != VVAL_OK) return nullptr;
    // Also nullptr when no struct is registered for the handle, so callers have to expect it even
    // after a successful query.
    return AudioBusStruct_Find(handle);
}

void Audio_EmitterSetBus(int32_t emitter, AudioBusStruct* bus)
{
    // A null bus does not detach the emitter: like a bus of an earlier run it is ignored, and the
    // emitter's present bus stays.
    if (bus && bus->OfCurrentRun()) Audio_Do("Audio_EmitterSetBus", [&] { return VVAL_EmitterSetBus(emitter, bus->GetHandle()); });
}

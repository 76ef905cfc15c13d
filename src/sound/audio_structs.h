// The structs scripts hold for the library's buses and effects. A bus struct
// stands for one library bus (its bypass, gain and eight effect slots); an
// effect struct of one of twelve kinds keeps its parameter values and pushes
// every write to each library instance made from it (one per bus slot or
// equaliser band it was placed in). Members are native properties on each
// class's prototype, read and written through the core's member access.
//
// Invariants:
// - Structs are made only while audio runs (the front's operations below);
//   each remembers the run that made it, so nothing reaches the library of
//   another run or a library that was shut down.
// - Every store of a struct reference into a struct runs the write barrier;
//   VisitReferences hands the collector the slots and the bands.
// - PreFree (main thread) lets go of the struct's own library records by
//   handle only: other structs may be freed in the same sweep.
// - Parameters are clamped to their descriptor before they reach the
//   library; a NaN takes the descriptor's minimum. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/effect.h"
#include "core/object.h"

constexpr int32_t OBJKIND_AUDIO_BUS = 26;
constexpr int32_t OBJKIND_AUDIO_EFFECT = 27;
constexpr int32_t kAudioBusSlotCount = 8;
constexpr int32_t kAudioEffectKindCount = 12;

class AudioEffectStruct : public VVObjectBase {
public:
    ~AudioEffectStruct() override = default;
    int32_t Kind() const { return kind_; }
    const AudioEffectParamDesc* GetParamDescriptors(int32_t* count) const;
    const std::vector<double>& GetParamValues() const { return values_; }
    const std::vector<int32_t>& InstanceHandles() const { return instances_; }
    // A library instance made from the values (-1 when refused).
    virtual int32_t CreateInstance();
    // Clamp, store, push to every instance.
    virtual void SetParameter(int32_t index, double value);
    // Removes the first entry equal to the handle and frees that instance.
    virtual void ForgetInstance(int32_t handle);
    void PreFree() override;

protected:
    explicit AudioEffectStruct(int32_t kind);
    // Stores the value (clamped by the caller) and pushes it to every instance.
    void StoreAndPush(int32_t index, double value);
    int32_t kind_;
    uint32_t run_;
    std::vector<double> values_;
    std::vector<int32_t> instances_;

    friend AudioEffectStruct* AudioEffectStruct_Make(int32_t kind, VVObjectBase* params);
};

class AudioBusStruct : public VVObjectBase {
public:
    explicit AudioBusStruct(int32_t handle);
    ~AudioBusStruct() override = default;
    int32_t GetHandle() const { return handle_; }
    // Whether the struct was made by the library's current run (its handle means something there).
    bool OfCurrentRun() const;
    // The struct in slot 0..7, null for an empty slot or a slot outside.
    AudioEffectStruct* GetEffect(int32_t slot) const;
    void SetEffect(int32_t slot, AudioEffectStruct* effect);
    // Clamp and store, then Audio_BusSetParameter (0 bypass, 1 gain).
    void SetParameter(int32_t index, double value);
    const std::vector<double>& GetParamValues() const { return values_; }
    void VisitReferences(GCVisitor& visitor) override;
    void PreFree() override;

private:
    int32_t handle_;
    uint32_t run_;
    std::vector<double> values_;
    AudioEffectStruct* slots_[kAudioBusSlotCount] = {};
};

const AudioEffectParamDesc* AudioBusStruct_GetParamDescriptors(int32_t* count);

// A new bus struct over a new library bus (null when refused).
AudioBusStruct* AudioBusStruct_Create();
// The main bus's struct, kept for the whole run (the last step of Audio_Init).
AudioBusStruct* AudioBusStruct_CreateMain();
AudioBusStruct* Audio_GetMainBusStruct();
// The main bus struct for its handle, else the struct made for the handle, else null.
AudioBusStruct* AudioBusStruct_Find(int32_t handle);
void AudioBusStruct_Forget(int32_t handle);
// The factory: null for a kind outside 0..11; params (may be null) give
// members by parameter name.
AudioEffectStruct* AudioEffectStruct_Make(int32_t kind, VVObjectBase* params);
AudioEffectStruct* AudioEffectStruct_Create(int32_t kind, VVObjectBase* params);
// Audio_Quit: the main bus struct, the handle map and the prototypes let go.
void AudioStructs_Shutdown();

// ---- the front's bus and effect operations (guarded; defaults null, 0, empty) ----
AudioBusStruct* Audio_BusCreate();
void Audio_BusDestroy(AudioBusStruct* bus);
void Audio_BusClearEmitters(AudioBusStruct* bus);
double Audio_BusGetParameter(AudioBusStruct* bus, int32_t parameter);
void Audio_BusSetParameter(AudioBusStruct* bus, int32_t parameter, double value);
AudioEffectStruct* Audio_EffectStructCreate(int32_t kind, VVObjectBase* params);
AudioBusStruct* Audio_EmitterGetBus(int32_t emitter);
void Audio_EmitterSetBus(int32_t emitter, AudioBusStruct* bus);

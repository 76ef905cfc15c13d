/*
 * Keeps the table of sound emitters and carries out the calls that read or change them and the
 * single listener. The falloff, gain, pitch and listener-mask setters store the value in the
 * emitter and also push it to the AL sources of voices already playing. Emitter position and
 * velocity are only stored, and Emitters_Tick sends them on. WithEmitter and WithListener turn a
 * bad index into an error code before the given function runs. The falloff model and the mask
 * given to new emitters live beside the table and are put back separately by
 * Emitters_ResetScalars.
 */
#include "audio/emitters.h"

#include <cfloat>
#include <cstring>

#include "audio/al_types.h"
#include "audio/audio_mixer.h"
#include "audio/buses.h"
#include "audio/listener.h"
#include "audio/voices.h"
#include "audio/vval.h"
#include "audio/vval_al.h"

namespace {

constexpr const char* kEmitterFile = "VVAL/src/Audio_Emitter";

struct EmitterState {
    // Owned through unique_ptr, so an AudioEmitter keeps its address when the table grows.
    std::vector<std::unique_ptr<AudioEmitter>> table;
    int32_t falloffModel = 0;
    uint32_t globalMask = 1;
};
EmitterState& E()
{
    static EmitterState e;
    return e;
}

void EmitterCheck(const char* after, const char* function, int line) { VVAL_CheckALError(after, kEmitterFile, function, line); }

int32_t UnknownEmitter() { return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Index did not map to an existing audio emitter\n"); }

// The emitter's voices that are active, not stopping and have a source.
template <typename F>
void EachVoice(AudioEmitter* e, F f)
{
    for (SoundNoise* n : e->noises)
        if (n && n->active && !n->stopped && n->voice >= 0) f(n);
}

// An index's emitter through f, or the unknown-emitter code.
template <typename F>
int32_t WithEmitter(int32_t index, F f)
{
    // f runs only on an active emitter, and its outcome is not returned: the result is VVAL_OK
    // once the index is found. A step whose failure the caller must see belongs outside f.
    AudioEmitter* e = Audio_GetEmitter(index);
    if (!e) return UnknownEmitter();
    f(e);
    return VVAL_OK;
}

// The listener through f; 2 without one, 5 for an index other than 0.
template <typename F>
int32_t WithListener(int32_t index, F f)
{
    AudioListener* l = VVAL_Listener();
    // A missing listener is reported ahead of a bad index.
    if (!l) return VVAL_SetError(VVAL_ERR_NOT_INITIALISED, "Audio listener has not been initialised\n");
    if (index != 0) return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Index did not map to an existing audio listener\n");
    f(l);
    return VVAL_OK;
}

} // namespace

AudioEmitter* Audio_GetEmitter(int32_t index)
{
    auto& t = E().table;
    // A freed slot counts as missing, so an old index fails until a later create reuses the slot;
    // from then on it names the new emitter.
    if (index < 0 || size_t(index) >= t.size() || !t[size_t(index)]->active) return nullptr;
    return t[size_t(index)].get();
}

std::vector<std::unique_ptr<AudioEmitter>>& Emitters_Table() { return E().table; }
// Pointers obtained from Audio_GetEmitter are dead after this.
void Emitters_Clear() { E().table.clear(); }

void Emitters_Tick()
{
    for (auto& e : E().table) {
        if (!e->active) continue;
        for (SoundNoise* n : e->noises) {
            // Looser than EachVoice: a noise that is stopping or not active is still moved as long
            // as it holds a voice.
            if (!n || n->voice < 0) continue;
            const uint32_t s = SoundNoise_Source(n);
            vvalSource3f(s, AL_POSITION, e->position[0], e->position[1], e->position[2]);
            EmitterCheck("Setting source position", "VVAL_Tick", __LINE__);
            vvalSource3f(s, AL_VELOCITY, e->velocity[0], e->velocity[1], e->velocity[2]);
            EmitterCheck("Setting source velocity", "VVAL_Tick", __LINE__);
        }
    }
}

uint32_t Audio_GetDistanceModel()
{
    const int32_t m = E().falloffModel;
    // Models 1 to 8 become 0xD001 to 0xD008, the same mapping VVAL_EngineSetFalloffModel sends to
    // the device, so the two have to stay in step. Model 0 stays 0, for which DistanceGain returns
    // 1.
    return m == 0 ? 0u : uint32_t(0xD000 + m);
}

int32_t Emitters_GetFalloffModel() { return E().falloffModel; }

void Emitters_ResetScalars()
{
    // Only the stored numbers go back; no distance model is sent to the device here.
    E().falloffModel = 0;
    E().globalMask = 1;
}

int32_t VVAL_EmitterCreate(int32_t* outIndex)
{
    if (!outIndex) return VVAL_NullParameter();
    AudioMixer* m = VVAL_Mixer();
    if (!m) return VVAL_SetError(VVAL_ERR_NOT_INITIALISED, "Audio mixer has not been initialised\n");
    auto& t = E().table;
    // A linear search for the lowest inactive slot: with 0 and 2 in use and 1 freed, the next
    // emitter gets 1. Only when every slot is active does the table grow.
    size_t i = 0;
    while (i < t.size() && t[i]->active) ++i;
    if (i == t.size()) {
        t.push_back(std::make_unique<AudioEmitter>());
        AudioEmitter_Init(t[i].get(), m);
    } else {
        // A reused slot still carries the previous emitter's values, so it is reset before it
        // becomes active.
        AudioEmitter_Reset(t[i].get(), m);
    }
    t[i]->listenerMask = E().globalMask;
    t[i]->active = true;
    *outIndex = int32_t(i);
    return VVAL_OK;
}

int32_t VVAL_EmitterExists(int32_t index, uint8_t* out)
{
    if (!out) return VVAL_NullParameter();
    *out = Audio_GetEmitter(index) ? 1 : 0;
    return VVAL_OK;
}

int32_t VVAL_EmitterFree(int32_t index)
{
    return WithEmitter(index, [](AudioEmitter* e) {
        // The voices are stopped and the emitter goes to the main bus before active is cleared, so
        // an idle slot is not left attached to another bus. Without a mixer the move is skipped.
        EachVoice(e, [](SoundNoise* n) { VVAL_AudioStop(n->instanceId); });
        if (AudioMixer* m = VVAL_Mixer()) AudioMixer_MoveEmitter(m, e, m->MainBus());
        e->active = false;
    });
}

int32_t VVAL_EmitterGetPosition(int32_t index, float* out)
{
    return WithEmitter(index, [&](AudioEmitter* e) { std::memcpy(out, e->position, sizeof e->position); });
}

int32_t VVAL_EmitterGetVelocity(int32_t index, float* out)
{
    return WithEmitter(index, [&](AudioEmitter* e) { std::memcpy(out, e->velocity, sizeof e->velocity); });
}

int32_t VVAL_EmitterSetPosition(int32_t index, double x, double y, double z)
{
    // No source is touched here. Several moves between two ticks cost no AL calls, and only the
    // last one is heard.
    return WithEmitter(index, [&](AudioEmitter* e) {
        e->position[0] = float(x), e->position[1] = float(y), e->position[2] = float(z);
    });
}

int32_t VVAL_EmitterSetVelocity(int32_t index, double x, double y, double z)
{
    return WithEmitter(index, [&](AudioEmitter* e) {
        e->velocity[0] = float(x), e->velocity[1] = float(y), e->velocity[2] = float(z);
    });
}

int32_t VVAL_EmitterSetFalloff(int32_t index, double reference, double maximum, double factor)
{
    return WithEmitter(index, [&](AudioEmitter* e) {
        e->falloffReference = float(reference), e->falloffMax = float(maximum), e->falloffFactor = float(factor);
        // Sounds already playing take the new distances at once, without waiting for a tick.
        EachVoice(e, [e](SoundNoise* n) {
            const uint32_t s = SoundNoise_Source(n);
            vvalSourcef(s, AL_REFERENCE_DISTANCE, e->falloffReference);
            EmitterCheck("Setting source reference distance", "VVAL_EmitterSetFalloff", __LINE__);
            vvalSourcef(s, AL_MAX_DISTANCE, e->falloffMax);
            EmitterCheck("Setting source max distance", "VVAL_EmitterSetFalloff", __LINE__);
            vvalSourcef(s, AL_ROLLOFF_FACTOR, e->falloffFactor);
            EmitterCheck("Setting source rolloff factor", "VVAL_EmitterSetFalloff", __LINE__);
        });
    });
}

int32_t VVAL_EmitterGetGain(int32_t index, float* out)
{
    return WithEmitter(index, [&](AudioEmitter* e) { *out = e->gain; });
}

int32_t VVAL_EmitterSetGain(int32_t index, double gain)
{
    return WithEmitter(index, [&](AudioEmitter* e) {
        // A negative gain and a NaN both fail the comparison and become 0.
        e->gain = gain > 0.0 ? float(gain) : 0.0f;
        EachVoice(e, [](SoundNoise* n) {
            // Each source gets the gain worked out for its own noise, not the bare emitter gain;
            // the pitch setter follows the same pattern.
            vvalSourcef(SoundNoise_Source(n), AL_GAIN, SoundNoise_GetGain(n));
            EmitterCheck("Setting source gain", "VVAL_EmitterSetGain", __LINE__);
        });
    });
}

int32_t VVAL_EmitterGetPitch(int32_t index, float* out)
{
    return WithEmitter(index, [&](AudioEmitter* e) { *out = e->pitch; });
}

int32_t VVAL_EmitterSetPitch(int32_t index, double pitch)
{
    return WithEmitter(index, [&](AudioEmitter* e) {
        e->pitch = float(pitch >= DBL_MIN ? pitch : DBL_MIN);
        EachVoice(e, [](SoundNoise* n) {
            vvalSourcef(SoundNoise_Source(n), AL_PITCH, SoundNoise_GetPitch(n));
            EmitterCheck("Setting source pitch", "VVAL_EmitterSetPitch", __LINE__);
        });
    });
}

int32_t VVAL_EmitterGetListenerMask(int32_t index, uint32_t* out)
{
    if (!out) return VVAL_NullParameter();
    return WithEmitter(index, [&](AudioEmitter* e) { *out = e->listenerMask; });
}

int32_t VVAL_EmitterSetListenerMask(int32_t index, uint32_t mask)
{
    return WithEmitter(index, [&](AudioEmitter* e) {
        e->listenerMask = mask;
        EachVoice(e, [mask](SoundNoise* n) {
            // The noise keeps its own copy of the mask, which has to change together with the
            // source's or the two would disagree.
            n->listenerMask = mask;
            vvalSourceListenerMask(SoundNoise_Source(n), mask);
            EmitterCheck("Setting source listener mask", "VVAL_EmitterSetListenerMask", __LINE__);
        });
    });
}

int32_t VVAL_EmitterGetBus(int32_t index, int32_t* outBus)
{
    if (!outBus) return VVAL_NullParameter();
    AudioEmitter* e = Audio_GetEmitter(index);
    if (!e) return UnknownEmitter();
    // An emitter without a bus gives the bus error, not the emitter one. The output is written
    // only on success.
    if (!e->bus) return AudioBus_NotFound();
    *outBus = int32_t(e->bus->Id());
    return VVAL_OK;
}

int32_t VVAL_EmitterSetBus(int32_t index, int32_t bus)
{
    AudioMixer* m = VVAL_Mixer();
    if (!m) return VVAL_SetError(VVAL_ERR_NOT_INITIALISED, "Audio mixer has not been initialised\n");
    // Negative ids are turned away before the cast, which would make 4294967295 of -1. The bus is
    // looked up before the emitter, so when both are wrong the bus error is returned.
    AudioBus* b = bus >= 0 ? AudioMixer_FindBus(m, uint32_t(bus)) : nullptr;
    if (!b) return AudioBus_NotFound();
    return WithEmitter(index, [&](AudioEmitter* e) { AudioMixer_MoveEmitter(m, e, b); });
}

int32_t VVAL_EngineGetNumEmitters(int32_t* outLast, int32_t* outSize, int32_t* outActive)
{
    if (!outLast || !outSize || !outActive) return VVAL_NullParameter();
    const auto& t = E().table;
    int32_t active = 0;
    // Freed slots count towards the size but not as active: three created and one freed give last
    // 2, size 3 and active 2. An empty table gives last -1.
    for (const auto& e : t) active += e->active ? 1 : 0;
    *outLast = int32_t(t.size()) - 1;
    *outSize = int32_t(t.size());
    *outActive = active;
    return VVAL_OK;
}

int32_t VVAL_EngineSetFalloffModel(uint32_t model)
{
    // The parameter is unsigned, so one upper bound is enough. A refused value changes neither the
    // device nor the stored model.
    if (model > 8) return VVAL_SetError(VVAL_ERR_RANGE, "Value does not map to an audio falloff model\n");
    vvalDistanceModel(model == 0 ? 0u : 0xD000u + model);
    EmitterCheck("Setting distance model", "VVAL_EngineSetFalloffModel", __LINE__);
    E().falloffModel = int32_t(model);
    return VVAL_OK;
}

int32_t VVAL_ListenerGetCount(int32_t* out)
{
    if (!out) return VVAL_NullParameter();
    *out = 1;
    return VVAL_OK;
}

int32_t VVAL_ListenerGetInfo(int32_t index, VVAL_ListenerInfo* out)
{
    if (index != 0) return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Index did not map to an existing audio listener\n");
    *out = VVAL_ListenerInfo{"default", 1, 0};
    return VVAL_OK;
}

int32_t VVAL_ListenerGetData(int32_t index, float* out)
{
    if (!out) return VVAL_NullParameter();
    // Read from the AudioListener and not from the AL context, so a value set since the last
    // Update already shows. Position fills floats 0 to 2, velocity 3 to 5, look-at 6 to 8 and up 9
    // to 11.
    return WithListener(index, [&](AudioListener* l) {
        std::memcpy(out, l->position, 3 * sizeof(float));
        std::memcpy(out + 3, l->velocity, 3 * sizeof(float));
        std::memcpy(out + 6, l->lookAt, 3 * sizeof(float));
        std::memcpy(out + 9, l->up, 3 * sizeof(float));
    });
}

int32_t VVAL_ListenerGetGain(int32_t index, float* out)
{
    if (!out) return VVAL_NullParameter();
    return WithListener(index, [&](AudioListener* l) { *out = l->gain; });
}

int32_t VVAL_ListenerSetGain(int32_t index, float gain)
{
    // Gain reaches the AL context during this call, while position, velocity and orientation wait
    // for the listener's Update. NaN and negative values become 0.
    return WithListener(index, [&](AudioListener* l) { SetGain(l, gain > 0.0f ? gain : 0.0f); });
}

int32_t VVAL_ListenerSetPosition(int32_t index, double x, double y, double z)
{
    return WithListener(index, [&](AudioListener* l) { AudioListener_SetPosition(l, float(x), float(y), float(z)); });
}

int32_t VVAL_ListenerSetVelocity(int32_t index, double x, double y, double z)
{
    return WithListener(index, [&](AudioListener* l) { AudioListener_SetVelocity(l, float(x), float(y), float(z)); });
}

int32_t VVAL_ListenerSetOrientation(int32_t index, double atX, double atY, double atZ, double upX, double upY, double upZ)
{
    return WithListener(index, [&](AudioListener* l) {
        AudioListener_SetOrientation(l, float(atX), float(atY), float(atZ), float(upX), float(upY), float(upZ));
    });
}

int32_t VVAL_ListenerGetGlobalMask(uint32_t* out)
{
    if (!out) return VVAL_NullParameter();
    *out = E().globalMask;
    return VVAL_OK;
}

int32_t VVAL_ListenerSetGlobalMask(uint32_t mask)
{
    // Affects emitters created from now on; existing ones keep their mask until
    // VVAL_EmitterSetListenerMask changes it.
    E().globalMask = mask;
    return VVAL_OK;
}

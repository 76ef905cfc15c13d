// The audio library's own entry points: start, tick, shut-down, effects and
// the voice table. The audio front reaches the library through these.
#pragma once

#include <cstdint>

class AudioListener;
class AudioMixer;

// Result codes of the library's C entries.
enum VVAL_Result : int32_t {
    VVAL_OK = 0,
    VVAL_ERR_NOT_INITIALISED = 1,
    VVAL_ERR_INVALID_HANDLE = 2,
    VVAL_ERR_MISSING_FUNCTION = 3,
};

// Opens the output device, makes and enters the context, the mixing object,
// the listener, 128 voice sources and distance model 0xD001. Answers 0.
int32_t VVAL_Init();
// Stops the device and frees everything VVAL_Init made.
void VVAL_Shutdown();
bool VVAL_IsInitialised();
// Per frame on the main thread: stamps the tick time, replaces the device
// after a default-device change, updates the listener and collects ended
// sounds for the playback-ended records.
void VVAL_Tick();
// Between ticks: decoder passes on this thread when the decoders run no
// threads of their own (nothing otherwise).
void VVAL_SubTick();
// Whether the next VVAL_Init starts decoder threads (on by default; tests
// may run the passes themselves through VVAL_SubTick).
void VVAL_SetDecoderThreads(bool on);
// The clock reading (ns) of the last tick; plays are stamped with it.
uint64_t VVAL_TickTime();

// Reads and clears the last device-layer error and logs it when not 0.
void VVAL_CheckALError(const char* after, const char* file, const char* function, int line);

int32_t VVAL_EffectCreate(int32_t kind, const double* params, int32_t* outId);
void VVAL_EffectFree(int32_t id);
int32_t VVAL_EffectSetParameter(int32_t id, int32_t index, double value);

// The voice table: one source id per voice.
const uint32_t* VVAL_VoiceSourceIds(int32_t* count);
AudioMixer* VVAL_Mixer();
AudioListener* VVAL_Listener();

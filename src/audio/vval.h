// The audio library's interface: result codes and the last-error text, the
// hook installers, start, tick and quit, the engine queries and the effect
// entries. Each topic's `VVAL_` entries are declared in its own header
// (sound_asset, voices, emitters, audio_group, sync_group, play_queue,
// audio_input, buses). Every entry runs on the host's main thread.
//
// Invariants:
// - Out-values are written only on success; every failure records its text for
//   VVAL_GetLastError.
// - After VVAL_Quit every table is empty.
#pragma once

#include <cstddef>
#include <cstdint>

class AudioListener;
class AudioMixer;

// Result codes of every entry; out-values are written only on success.
enum VVAL_Result : int32_t {
    VVAL_OK = 0,
    VVAL_ERR_FAILED = 1,
    VVAL_ERR_NOT_INITIALISED = 2,
    VVAL_ERR_NULL = 3, // a null parameter or a missing hook
    VVAL_ERR_STATE = 4,
    VVAL_ERR_INVALID_HANDLE = 5, // an index or handle that maps to nothing
    VVAL_ERR_NO_VOICE = 6,
    VVAL_ERR_RANGE = 7,
    VVAL_NOTHING_PENDING = 8,
};

// Records the text (printf style, truncated to 1023 bytes) and answers code.
int32_t VVAL_SetError(int32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The last recorded text; empty before any error.
const char* VVAL_GetLastError();
// Code 3 "A given parameter was nullptr\n" for a null out-parameter.
int32_t VVAL_NullParameter();

// The hook sets. Null installs the set's defaults; a set with a null entry is
// refused (code 3) and the earlier set stays. The host installs them at its
// registration, before any sound or group is filed.
struct VVAL_AllocatorHooks {
    void* (*allocate)(size_t bytes); // zero-filled
    void* (*reallocate)(void* block, size_t bytes);
    void (*free)(void* block);
};
struct VVAL_LogHook {
    void (*log)(int level, const char* text);
};
struct VVAL_MutexHooks {
    void* (*create)();
    void (*destroy)(void* mutex);
    void (*lock)(void* mutex);
    void (*unlock)(void* mutex);
};
struct VVAL_ThreadHooks {
    void* (*create)(int64_t (*entry)(void*), void* argument);
    void (*stopAndJoin)(void* thread);
    void (*sleep)(int milliseconds);
    bool (*stopRequested)(void* thread);
};
int32_t VVAL_SetAllocatorHooks(const VVAL_AllocatorHooks* hooks);
int32_t VVAL_SetLogHook(const VVAL_LogHook* hook);
int32_t VVAL_SetMutexHooks(const VVAL_MutexHooks* hooks);
int32_t VVAL_SetThreadHooks(const VVAL_ThreadHooks* hooks);

// Opens the output device, makes and enters the context, the engine record,
// the mixing object, the listener, the voice sources and distance model
// 0xD001, prepares group 0 and marks it loaded. Always 0.
int32_t VVAL_Init();
// Stops every voice at once and frees everything; every table ends empty.
int32_t VVAL_Quit();
bool VVAL_IsInitialised();
// Once per frame: device change, ended records, released voices, sync
// groups, groups, listener, failed decodes, ramps, gains, emitter positions
// and played queue buffers.
int32_t VVAL_Tick();
// Between ticks: decoder commands handed over (and decoder passes on this
// thread when the decoders run no threads of their own).
int32_t VVAL_SubTick();
// Whether the next VVAL_Init starts decoder threads (on by default; tests
// may run the passes themselves through VVAL_SubTick).
void VVAL_SetDecoderThreads(bool on);
// The clock reading (ns) of the last tick; plays are stamped with it.
uint64_t VVAL_TickTime();

int32_t VVAL_EngineIsAvailable(uint8_t* out);
int32_t VVAL_EngineGetSampleRate(int32_t* out);
int32_t VVAL_DbToLin(double decibels, double* out);
int32_t VVAL_LinToDb(double linear, double* out);

// Reads and clears the last device-layer error and logs it when not 0;
// answers the error.
uint32_t VVAL_CheckALError(const char* after, const char* file, const char* function, int line);

int32_t VVAL_EffectCreate(int32_t kind, const double* params, int32_t* outId);
int32_t VVAL_EffectFree(int32_t id);
int32_t VVAL_EffectSetParameter(int32_t id, int32_t index, double value);

AudioMixer* VVAL_Mixer();
AudioListener* VVAL_Listener();

// The audio front: the one road from the runtime into the audio library.
// Every `Audio_` operation passes the guard (no audio: its default, silently;
// before start-up or after shut-down: a warning and its default, and no
// library record is touched), calls one library entry
// and hands its code to Audio_CheckResult. Out-values are preset to the
// operation's default, so a failing call answers the default too. Main
// thread only.
//
// Invariants:
// - The library is called only while the front is initialised (and audio not
//   turned off); outside that every operation answers its default and touches
//   no library record.
// - The run number only grows: one more at each start, never reset, so what one
//   run made is never handed to the next run's library.
// - A buffer's use count never stays below zero: a release below it is reported
//   and set back to zero.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/sound_noise.h"
#include "audio/voices.h"

// The sound id scripts hold for "no sound": playing it answers -1 and asking
// about it answers false, without an error.
constexpr int32_t kAudioNoSound = -4;
// Pitches of play requests are raised to at least the smallest normal double.
constexpr double kAudioSmallestNormal = 2.2250738585072014e-308;

// True while the command line holds -noaudio.
bool Audio_NoAudio();
// The guard: whether the library may be called (name: the operation's).
bool Audio_Open(const char* name);
bool Audio_IsInitialised();
void Audio_SetInitialised(bool on);
// The number of the library's current run (one more at each start, never
// reset): what a run made is not handed to the next one's library.
uint32_t Audio_RunId();
// Back to the start of a run: not initialised, no known streams (tests, restart).
void Audio_ResetFront();

// 0 and 8 silent; 1, 2, 3, 6 printed; 4, 5, 7 (and unknown codes) raised as
// script errors while the throw-on-error flag is set, else printed.
int32_t Audio_CheckResult(int32_t code);
void Audio_SetThrowOnError(bool on);
bool Audio_ThrowOnError();
// The flag's first value from the game options (bit 33 set: printed only).
void Audio_ThrowOnErrorFromOptions();

// A getter: the library's answer, or fallback when the guard or the call refuses.
template <class T, class F>
T Audio_Ask(const char* name, T fallback, F&& call)
{
    T out = fallback;
    if (Audio_Open(name)) Audio_CheckResult(call(&out));
    return out;
}
template <class F>
void Audio_Do(const char* name, F&& call)
{
    if (Audio_Open(name)) Audio_CheckResult(call());
}

// Buffer use counts (the buffer table's user count): one more while audio
// reads a buffer; a release below zero is reported and corrected.
void Audio_BufferUseAdd(int32_t buffer);
void Audio_BufferUseRelease(int32_t buffer);

// Sounds and voices.
int32_t Audio_SoundPlay(const SoundPlayParams& params);
bool Audio_SoundIsPlaying(int32_t id);
bool Audio_SoundIsPaused(int32_t id);
bool Audio_SoundExists(int32_t id);
bool Audio_EmitterExists(int32_t emitter);
uint32_t Audio_EmitterGetListenerMask(int32_t emitter);
void Audio_SoundStopAll(bool immediate);
// Shows the debug overlay with its audio window (0x40000010), or nothing (0).
void Audio_EngineDebug(bool on);
// The number of active emitters (0 when refused), with the emitter table's
// last index and its length.
int32_t Audio_EngineGetNumEmitters(int32_t* lastIndex, int32_t* slotCount);
// The voices' debug records for the overlay's audio window (empty when refused).
std::vector<VVAL_DebugSourceInfo> Audio_EngineGetDebugInfo();

// Buffer sounds, play queues and streams (with the front's own checks).
int32_t Audio_BufferSoundCreate(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
bool Audio_BufferSoundFree(int32_t sound);
int32_t Audio_QueueCreate(int32_t format, int32_t rate, int32_t channels, bool reportEvents);
int32_t Audio_QueueBuffer(int32_t queue, int32_t buffer, int32_t offset, int32_t length);
bool Audio_QueueFree(int32_t queue);
int32_t Audio_StreamCreate(const char* name);
int32_t Audio_StreamFree(int32_t stream);

// The library's sounds as assets (the asset registry's sound kind). A name,
// an existence or a name lookup is quiet, with no guard warning: asked
// across every kind, a sound that is not there or audio that does not run
// is no fault. Ids of sound instances (voices) are not assets.
int32_t Audio_AssetFind(const char* name); // -1 when none
bool Audio_AssetExists(int32_t id);
const char* Audio_AssetName(int32_t id); // "" for a sound without a name
// The library's sound list (through the guard: its warning before initialisation).
std::vector<int32_t> Audio_SoundList();

// Lists: the library's ids copied out (empty when refused).
std::vector<int32_t> Audio_GroupGetAssetIds(int32_t group);
std::vector<int32_t> Audio_BusGetEmitterIds(int32_t bus);

// ds_map results (-1 when refused).
int32_t Audio_ListenerGetInfo(int32_t listener);
int32_t Audio_ListenerGetData(int32_t listener);
int32_t Audio_InputGetInfo(int32_t device);

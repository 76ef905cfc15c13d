// Play queues and streams. A play queue plays raw sample buffers one after
// the other on one voice (each buffer a buffer sound of its own, freed once
// played, with an event for the host when the queue asks for them); a
// stream plays an Ogg Vorbis file decoded while it plays. Main thread only.
//
// Invariants:
// - Every buffer a queue plays is a buffer sound of its own, freed once played
//   or when the queue is freed; its event, when the queue asks for events, is
//   kept in order until taken.
#pragma once

#include <cstdint>

struct SoundNoise;

struct VVAL_QueueEvent {
    int32_t queueId;
    int32_t scriptBuffer; // -1 when the played buffer belonged to no buffer sound
    uint8_t shutdown;     // 1 when it came back because the queue was freed
};

// Takes the voice's played buffers back, oldest first.
void Audio_ProcessQueue(SoundNoise* voice, int32_t queueId, bool shutdown);
// The tick's part: every queue's played buffers come back.
void PlayQueues_Tick();
// Forgets the waiting events (library quit).
void PlayQueues_ClearEvents();

int32_t VVAL_QueueCreate(int32_t sampleType, int32_t sampleRate, int32_t channelSetting, int32_t events, int32_t* outId);
// The buffer's bytes are copied (VVAL_BufferSoundCreate), so the script
// buffer is not read while it waits.
int32_t VVAL_QueueBuffer(int32_t queueId, const void* data, int64_t dataSize, int32_t scriptBuffer, int32_t offset,
                         int32_t length, int32_t* outVoiceId);
int32_t VVAL_QueueFree(int32_t queueId);
int32_t VVAL_QueueGetNumBuffers(int32_t id, uint32_t* out);
int32_t VVAL_QueueGetEventCount(int32_t* out);
// Copies every waiting event (the caller sizes the array) and empties the list.
int32_t VVAL_QueueGetEvents(VVAL_QueueEvent* out);

int32_t VVAL_StreamCreate(const char* path, int32_t* outId);
int32_t VVAL_StreamFree(int32_t id);

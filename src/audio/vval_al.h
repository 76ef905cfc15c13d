// The device layer's interface: numbered buffers and sources, the listener
// and the device queries. Every call works on the current context and takes
// its lock; failures are reported through vvalGetError, never thrown.
//
// Invariants:
// - Every call holds the current context's lock for all of its work and does
//   nothing when there is no current context.
// - A buffer does not copy its samples: it reads them where vvalBufferData
//   points until given others or deleted, and frees them only after
//   vvalBufferOwnData. A deleted buffer is first taken off every source.
// - The error word keeps the last failure until vvalGetError takes it.
#pragma once

#include <cstdint>

struct ALCdevice_struct;

void vvalGenSources(int count, uint32_t* ids);
// Sources that still run are stopped first (their end is reported).
void vvalDeleteSources(int count, const uint32_t* ids);
void vvalSourcePlay(uint32_t id);
void vvalSourcePlayv(int count, const uint32_t* ids);
void vvalSourcePause(uint32_t id);
void vvalSourcePausev(int count, const uint32_t* ids);
// out: 1 when the source stopped at once, 0 when it fades out over a period.
void vvalSourceStop(uint32_t id, uint8_t* out);
void vvalSourceStopv(int count, const uint32_t* ids, uint8_t* out);
void vvalSourceStopNow(uint32_t id);
void vvalSourceStopNowv(int count, const uint32_t* ids);
void vvalSourcef(uint32_t id, uint32_t parameter, float value);
void vvalSourcei(uint32_t id, uint32_t parameter, int32_t value);
void vvalSource3f(uint32_t id, uint32_t parameter, float x, float y, float z);
void vvalGetSourcef(uint32_t id, uint32_t parameter, float* out);
void vvalGetSourcei(uint32_t id, uint32_t parameter, int32_t* out);
void vvalSourcePointer(uint32_t id, uint32_t parameter, void* pointer);
void vvalSourceListenerMask(uint32_t id, uint32_t mask);
void vvalSourceLoopPoint(uint32_t id, uint32_t parameter, double seconds);
void vvalSourceQueueBuffers(uint32_t id, int count, const uint32_t* bufferIds);
void vvalDistanceModel(uint32_t model);

void vvalGenBuffers(int count, uint32_t* ids);
void vvalDeleteBuffers(int count, const uint32_t* ids);
void vvalBufferData(uint32_t id, uint32_t format, const void* data, int32_t size, uint32_t frequency);
void vvalBufferName(uint32_t id, const char* name);
void vvalBufferOwnData(uint32_t id);
int vvalIsBuffer(uint32_t id);

uint32_t vvalGetError();
const char* vvalErrorName(uint32_t code);

void vvalListener3f(uint32_t parameter, float x, float y, float z);
void vvalListenerf(uint32_t parameter, float value);
void vvalListenerfv(uint32_t parameter, const float* values);

void vvalcGetIntegerv(ALCdevice_struct* device, uint32_t parameter, int32_t size, int32_t* out);
const char* vvalcGetString(ALCdevice_struct* device, uint32_t parameter);

// A buffer made from an uncompressed PCM WAVE image; 0 when refused.
uint32_t WavAsset_CreateBuffer(const void* image, int64_t size);

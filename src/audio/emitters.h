// Emitters, the listener and the falloff model. Emitters carry a position, a
// velocity, falloff values, a gain, a pitch, a listener mask and a bus for
// every voice played on them; a freed emitter stays in the table, inactive,
// and is the first one the next create reuses. Main thread only.
//
// Invariants:
// - An emitter index names one slot of the table for the library's life; a
//   freed emitter stays there, inactive and on the main bus, and the next
//   create takes the first inactive slot.
// - Every active emitter's voices follow its position and velocity from the
//   tick on.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class AudioEmitter;

// The active emitter of an index, or none.
AudioEmitter* Audio_GetEmitter(int32_t index);
std::vector<std::unique_ptr<AudioEmitter>>& Emitters_Table();
// Destroys every emitter (library quit).
void Emitters_Clear();
// The tick's part: each active emitter's position and velocity reach the
// sources of its voices.
void Emitters_Tick();

// The device-layer distance model of the falloff model (0 to 8).
uint32_t Audio_GetDistanceModel();
int32_t Emitters_GetFalloffModel();
// Back to the start values (library quit).
void Emitters_ResetScalars();

struct VVAL_ListenerInfo {
    const char* name;
    int32_t mask;
    int32_t index;
};

int32_t VVAL_EmitterCreate(int32_t* outIndex);
int32_t VVAL_EmitterExists(int32_t index, uint8_t* out);
int32_t VVAL_EmitterFree(int32_t index);
int32_t VVAL_EmitterGetPosition(int32_t index, float* outXyz);
int32_t VVAL_EmitterGetVelocity(int32_t index, float* outXyz);
int32_t VVAL_EmitterSetPosition(int32_t index, double x, double y, double z);
int32_t VVAL_EmitterSetVelocity(int32_t index, double x, double y, double z);
int32_t VVAL_EmitterSetFalloff(int32_t index, double reference, double maximum, double factor);
int32_t VVAL_EmitterGetGain(int32_t index, float* out);
int32_t VVAL_EmitterSetGain(int32_t index, double gain);
int32_t VVAL_EmitterGetPitch(int32_t index, float* out);
int32_t VVAL_EmitterSetPitch(int32_t index, double pitch);
int32_t VVAL_EmitterGetListenerMask(int32_t index, uint32_t* out);
int32_t VVAL_EmitterSetListenerMask(int32_t index, uint32_t mask);
int32_t VVAL_EmitterGetBus(int32_t index, int32_t* outBus);
int32_t VVAL_EmitterSetBus(int32_t index, int32_t bus);
int32_t VVAL_EngineGetNumEmitters(int32_t* outLast, int32_t* outSize, int32_t* outActive);
int32_t VVAL_EngineSetFalloffModel(uint32_t model);
int32_t VVAL_ListenerGetCount(int32_t* out);
int32_t VVAL_ListenerGetInfo(int32_t index, VVAL_ListenerInfo* out);
// Position, velocity, look-at and up: twelve floats.
int32_t VVAL_ListenerGetData(int32_t index, float* out);
int32_t VVAL_ListenerGetGain(int32_t index, float* out);
int32_t VVAL_ListenerSetGain(int32_t index, float gain);
int32_t VVAL_ListenerSetPosition(int32_t index, double x, double y, double z);
int32_t VVAL_ListenerSetVelocity(int32_t index, double x, double y, double z);
int32_t VVAL_ListenerSetOrientation(int32_t index, double atX, double atY, double atZ, double upX, double upY, double upZ);
int32_t VVAL_ListenerGetGlobalMask(uint32_t* out);
int32_t VVAL_ListenerSetGlobalMask(uint32_t mask);

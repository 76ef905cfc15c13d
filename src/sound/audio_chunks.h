// The audio chunks of the data file (SOND sounds, AGRP audio groups, AUDO the
// default group's encoded audio) and the play request built from a struct.
// The chunks are outside input: every count, offset, text and length is
// bounded by the file, and a damaged chunk is refused as a whole with one
// console line (nothing of it reaches the library). They run before
// Audio_Init and call the library directly; with -noaudio they keep nothing.
//
// Invariants:
// - A damaged chunk reaches nothing of the library: it is refused as a whole
//   with one console line.
// - With -noaudio no chunk keeps anything.
#pragma once

#include <cstdint>

#include "audio/sound_noise.h"

class VVObjectBase;

// base, size: the whole data file (offsets count from base); body, length:
// the chunk's bytes. False with -noaudio or a damaged chunk.
bool SOND_Load(const uint8_t* base, uint64_t size, uint64_t body, uint32_t length);
bool AGRP_Load(const uint8_t* base, uint64_t size, uint64_t body, uint32_t length);
bool AUDO_Load(const uint8_t* base, uint64_t size, uint64_t body, uint32_t length, int32_t group);
// The service's entry: the reader of the tag. Library refusals are printed
// during the chunk pass, whatever the throw-on-error setting.
void Audio_LoadChunk(uint32_t tag, const uint8_t* base, uint64_t size, uint64_t body, uint32_t length);

// From the defaults, the struct's own members "sound", "priority", "loop",
// "gain", "offset", "pitch", "emitter" (or else "position" with "x", "y",
// "z", "falloff_ref", "falloff_max", "falloff_fac") and "listener_mask".
void SoundPlayParams_FromStruct(VVObjectBase* s, SoundPlayParams* out);

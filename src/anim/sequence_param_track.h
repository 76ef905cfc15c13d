// Parameter tracks (real, colour and audio-effect tracks under a visible or
// audible track): their channels turned into samples, the value at a frame,
// the integral of a channel, the table of built-in parameters and the value
// block an evaluation node receives from its parameter sub-tracks.
//
// Invariants:
// - A channel's samples are rebuilt only when it has none or the track's
//   store changed since the track folded its stamp in, and then every sampled
//   channel together; the check runs at most once per change-counter value.
// - Sample vectors only grow: a steady evaluation allocates nothing.
// - Main thread only.
#pragma once

#include <cstdint>

#include "anim/sequence_object.h"
#include "audio/effect.h"

// ---- built-in parameters (a track's subType) ----
enum SequenceParameter : int32_t {
    PARAM_GAIN = 5,
    PARAM_PITCH = 6,
    PARAM_FALLOFF = 7,
    PARAM_ROTATION = 8,
    PARAM_BLEND_ADD = 9,
    PARAM_BLEND_MULTIPLY = 10,
    PARAM_MASK = 12,
    PARAM_SUBJECT = 13,
    PARAM_POSITION = 14,
    PARAM_SCALE = 15,
    PARAM_ORIGIN = 16,
    PARAM_IMAGE_SPEED = 17,
    PARAM_IMAGE_INDEX = 18,
    PARAM_FRAME_SIZE = 20,
    PARAM_CHARACTER_SPACING = 21,
    PARAM_LINE_SPACING = 22,
    PARAM_PARAGRAPH_SPACING = 23,
    PARAM_TEXT_THICKNESS = 24,
    PARAM_TEXT_CORE_COLOUR = 25,
    PARAM_TEXT_GLOW_START = 26,
    PARAM_TEXT_GLOW_END = 27,
    PARAM_TEXT_GLOW_COLOUR = 28,
    PARAM_TEXT_OUTLINE_DIST = 29,
    PARAM_TEXT_OUTLINE_COLOUR = 30,
    PARAM_TEXT_SHADOW_SOFTNESS = 31,
    PARAM_TEXT_SHADOW_OFFSET = 32,
    PARAM_TEXT_SHADOW_COLOUR = 33,
    PARAM_AUDIO_BUS = 34,
    PARAM_AUDIO_EFFECT_FIRST = 35,
    PARAM_AUDIO_EFFECT_LAST = 45,
};
constexpr uint64_t ParamBit(int32_t parameter)
{
    return uint64_t{1} << (static_cast<uint32_t>(parameter) & 63u);
}

// The parameter a track name stands for (case-insensitive), 0 for none.
int32_t SequenceParameter_FromName(const char* name);
// CSequenceBaseTrack::UpdateParameterKind (sequence_object.h) is defined here.

// ---- the value block ----
struct TextEffectValues {
    bool made = false; // a script wrote one of them: they read as they stand
    bool enabled = false;
    float thickness = 0.0f;
    uint32_t coreColour = 0xFFFFFFFFu;
    float coreAlpha = 1.0f;
    bool glowEnabled = false;
    float glowStart = 0.0f;
    float glowEnd = 32.0f;
    uint32_t glowColour = 0xFFFFFFFFu;
    float glowAlpha = 1.0f;
    bool outlineEnabled = false;
    float outlineDist = 1.0f;
    uint32_t outlineColour = 0xFF000000u;
    float outlineAlpha = 1.0f;
    bool shadowEnabled = false;
    float shadowSoftness = 0.0f;
    float shadowOffsetX = 0.0f;
    float shadowOffsetY = 0.0f;
    uint32_t shadowColour = 0xFF000000u;
    float shadowAlpha = 1.0f;
};

// evalFlags bits.
constexpr uint8_t EVAL_SCRIPT_ORIGIN_X = 1;
constexpr uint8_t EVAL_SCRIPT_ORIGIN_Y = 2;
constexpr uint8_t EVAL_IMAGE_SPEED = 4;
constexpr uint8_t EVAL_IMAGE_INDEX = 8;

struct TrackEvalValues {
    float matrix[16] = {};
    float lastEvalHead = -1.0f;
    uint8_t evalFlags = 0;
    uint64_t onceMask = 0;
    uint64_t setMask = 0;
    float posX = 0.0f, posY = 0.0f;
    float rotation = 0.0f;
    float scaleX = 1.0f, scaleY = 1.0f;
    float colourMultiply[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float colourAdd[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float originX = 0.0f, originY = 0.0f;
    float gain = 1.0f, pitch = 1.0f;
    float falloffRef = 100.0f, falloffMax = 10000.0f, falloffFactor = 1.0f;
    float imageIndex = 0.0f, imageSpeed = 1.0f, imageTime = 0.0f;
    TextEffectValues textEffects;
    float frameSizeX = 0.0f, frameSizeY = 0.0f;
    float characterSpacing = 0.0f, lineSpacing = 0.0f, paragraphSpacing = 0.0f;
};

// ---- channels ----
// Channel n's value at frame t (false without one); resamples when due.
bool ParamTrack_EvaluateChannel(CSequenceBaseTrack* track, int32_t n, float t, float length, float* out);
// The track's value: false when disabled or without keyframes. A colour
// track packs channels 0 (alpha) to 3 (blue) into alpha<<24|blue<<16|green<<8|red.
bool ParamTrack_GetValue(CSequenceBaseTrack* track, int32_t n, float t, float length, float* out);
bool ParamTrack_GetColour(CSequenceBaseTrack* track, float t, float length, uint32_t* out);
// Channel n of an audio-effect track read against its parameter's row: the
// row's default before the first sample (ramping from it at frame 0 when
// interpolated), the bypass channel (0) never interpolated, integer
// parameters floored; false when it gives no value.
bool ParamTrack_GetEffectValue(CSequenceBaseTrack* track, int32_t n, float t, float length,
                               const AudioEffectParamDesc& row, float* out);
// The audio effect kind a parameter (35 to 45) stands for, -1 for another.
int32_t SequenceParameter_EffectKind(int32_t parameter);
// An audio track's bus, made on first need (null while audio does not run).
AudioBusStruct* SequenceTrack_Bus(CSequenceBaseTrack* audioTrack);
// The last track of the link chain (the track itself when not linked).
CSequenceBaseTrack* ParamTrack_Resolve(CSequenceBaseTrack* track);
// Rebuilds channel n's samples from the keyframes and their curves.
void ParamTrack_ResampleChannel(CSequenceBaseTrack* track, int32_t n, float length);
// The integral of channel n over [from, to] from the samples as they stand.
bool ParamTrack_IntegrateChannel(CSequenceBaseTrack* track, int32_t n, float from, float to, float* out);

// Fills the block from the owner's parameter sub-tracks at head `a`; keep
// mask: which apply-once parameters stay as they were (the tree walk derives it from the parent node).
void EvaluateParameterTracks(CSequenceBaseTrack* owner, float a, float length, TrackEvalValues& v,
                                      uint32_t keepMask);

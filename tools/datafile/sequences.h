// Builders of the sequence chunks: ACRV (animation curves) and SEQN
// (sequence records), and the track record they share with the sprite
// writer (a sprite's own sequence is a sequence record too).
//
// Curve record: {name, 0, channel count, channels}; channel {name, type,
// iterations, point count, points of six floats}. Track record: {type name,
// name, parameter kind, traits, apply-once, tag count, resource count, child
// count, tags, resources ({"HVAnimCurve" then an embedded curve {0, channel
// count, channels}} or another name or 0), children, then for keyed types the
// keyframe list: [interpolation for parameter tracks,] keyframe count,
// keyframes {frame, length, stretch, disabled, channel count, channel records}}.
// Sequence record: {name, loop mode, speed, speed type, length, x origin,
// y origin, volume, message keyframes, tracks, function entries, moment
// keyframes}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace DataFile
{

struct CurvePointDesc {
    float posx = 0.0f, value = 0.0f;
    float inHandleX = 0.0f, inHandleY = 0.0f, outHandleX = 0.0f, outHandleY = 0.0f;
};
struct CurveChannelDesc {
    OptText name{};
    int32_t type = 0; // 0 linear, 1 Catmull-Rom, 2 Bezier
    int32_t iterations = 16;
    std::vector<CurvePointDesc> points{};
};
struct CurveDesc {
    OptText name{}; // ACRV records only
    std::vector<CurveChannelDesc> channels{};
};

// One word of a key's channel record after its channel number.
struct KeyField {
    enum class Kind { Int, Float, Text } kind = Kind::Int;
    int32_t i = 0;
    float f = 0.0f;
    OptText text{};
};
inline KeyField KInt(int32_t v)
{
    return {KeyField::Kind::Int, v, 0.0f, {}};
}
inline KeyField KFloat(float v)
{
    return {KeyField::Kind::Float, 0, v, {}};
}
inline KeyField KText(OptText v)
{
    return {KeyField::Kind::Text, 0, 0.0f, std::move(v)};
}

struct KeyDesc {
    int32_t channel = 0;
    std::vector<KeyField> fields{};
    std::optional<CurveDesc> embeddedCurve{}; // written right after the record
};
struct KeyframeDesc {
    float frame = 0.0f, length = 1.0f;
    int32_t stretch = 0, disabled = 0;
    std::vector<KeyDesc> keys{};
};
struct TrackTagDesc {
    int32_t kind = 0;
    int32_t linkTarget = 0; // written for kind 0 only
};
// An owned resource: "HVAnimCurve" with its curve, another type name, or none (offset 0).
struct TrackResourceDesc {
    OptText typeName{};
    std::optional<CurveDesc> curve{};
};
struct TrackDesc {
    std::string typeName = "HVGroupTrack"; // with its two-character prefix
    OptText name{};
    int32_t subType = 0, traits = 0, applyOnce = 0;
    std::vector<TrackTagDesc> tags{};
    std::vector<TrackResourceDesc> resources{};
    std::vector<TrackDesc> children{};
    int32_t interpolation = 1; // parameter tracks only
    std::vector<KeyframeDesc> keyframes{};
};
// Where a track record's counts were written (for damage tests).
struct TrackLabels {
    Label record{};
    Label childCount{};
    Label keyframeCount{}; // invalid for types without keys
};

struct EventChannelDesc {
    int32_t channel = 0;
    // Messages; for a moment, its function name (the count is the size, and
    // one name follows a positive count).
    std::vector<OptText> texts{};
};
struct EventKeyframeDesc {
    float frame = 0.0f, length = 0.0f;
    int32_t stretch = 0, disabled = 0;
    std::vector<EventChannelDesc> channels{};
};
struct SequenceFunctionDesc {
    int32_t kind = 0;
    OptText name{};
};
struct SequenceDesc {
    OptText name{};
    int32_t loopmode = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    float length = 60.0f;
    int32_t xorigin = 0, yorigin = 0;
    float volume = 1.0f;
    std::vector<EventKeyframeDesc> messages{};
    std::vector<TrackDesc> tracks{};
    std::vector<SequenceFunctionDesc> functions{};
    std::vector<EventKeyframeDesc> moments{};
};
struct SequenceLabels {
    Label record{};
    Label trackCount{};
    std::vector<TrackLabels> tracks{};
};

struct AcrvLabels {
    Label body{};
    std::vector<Label> records{}; // invalid for empty entries
};
struct SeqnLabels {
    Label body{};
    std::vector<SequenceLabels> records{}; // record invalid for empty entries
};

// Writes a track record (children and keyframes included) at the end of the chunk.
TrackLabels PutTrack(Chunk& c, const TrackDesc& track);
// Writes a sequence record at the end of the chunk.
SequenceLabels PutSequenceRecord(Chunk& c, const SequenceDesc& sequence);

AcrvLabels AddAcrv(Writer& w, const std::vector<std::optional<CurveDesc>>& curves);
SeqnLabels AddSeqn(Writer& w, const std::vector<std::optional<SequenceDesc>>& sequences);

} // namespace DataFile

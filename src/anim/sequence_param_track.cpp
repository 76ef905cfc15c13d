/*
 * Turns the keyframes of parameter tracks into per-channel lists of samples and reads them to fill
 * the value block of an owner track. EvaluateParameterTracks walks the owner's children and
 * chooses by subType what to write; a read follows links to the last track, rebuilds its samples
 * if they are due, then finds the two samples round the frame. The samples, checkStamp and
 * changeStamp live on the track as a cache that its readers share. The integral takes that cache
 * as it stands, so an ordinary read of the same channel has to come first. Audio parameters go to
 * the owner's bus or to an effect instead of the block.
 */
#include "anim/sequence_param_track.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

#include "anim/anim_curve.h"
#include "anim/sequence_manager.h"
#include "core/gc.h"
#include "platform/console.h"
#include "sound/audio_front.h"
#include "sound/audio_structs.h"

namespace
{

struct ParameterName {
    const char* name;
    int32_t parameter;
};
// The numbers 35 to 45 must stay in step with PARAM_AUDIO_EFFECT_FIRST to PARAM_AUDIO_EFFECT_LAST
// and with the order of kKinds in SequenceParameter_EffectKind. Two names may share a number, as
// rotation and image_angle do.
constexpr ParameterName kParameterNames[] = {
    {"gain", PARAM_GAIN},
    {"pitch", PARAM_PITCH},
    {"falloff", PARAM_FALLOFF},
    {"rotation", PARAM_ROTATION},
    {"image_angle", PARAM_ROTATION},
    {"blend_add", PARAM_BLEND_ADD},
    {"blend_multiply", PARAM_BLEND_MULTIPLY},
    {"image_blend", PARAM_BLEND_MULTIPLY},
    {"mask", PARAM_MASK},
    {"subject", PARAM_SUBJECT},
    {"position", PARAM_POSITION},
    {"scale", PARAM_SCALE},
    {"origin", PARAM_ORIGIN},
    {"image_speed", PARAM_IMAGE_SPEED},
    {"image_index", PARAM_IMAGE_INDEX},
    {"frameSize", PARAM_FRAME_SIZE},
    {"frame_size", PARAM_FRAME_SIZE},
    {"characterSpacing", PARAM_CHARACTER_SPACING},
    {"character_spacing", PARAM_CHARACTER_SPACING},
    {"lineSpacing", PARAM_LINE_SPACING},
    {"line_spacing", PARAM_LINE_SPACING},
    {"paragraphSpacing", PARAM_PARAGRAPH_SPACING},
    {"paragraph_spacing", PARAM_PARAGRAPH_SPACING},
    {"texteffect_thickness", PARAM_TEXT_THICKNESS},
    {"texteffect_coreColour", PARAM_TEXT_CORE_COLOUR},
    {"texteffect_glowStart", PARAM_TEXT_GLOW_START},
    {"texteffect_glowEnd", PARAM_TEXT_GLOW_END},
    {"texteffect_glowColour", PARAM_TEXT_GLOW_COLOUR},
    {"texteffect_outlineDist", PARAM_TEXT_OUTLINE_DIST},
    {"texteffect_outlineColour", PARAM_TEXT_OUTLINE_COLOUR},
    {"textEffect_shadowSoftness", PARAM_TEXT_SHADOW_SOFTNESS},
    {"textEffect_shadowOffset", PARAM_TEXT_SHADOW_OFFSET},
    {"textEffect_shadowColour", PARAM_TEXT_SHADOW_COLOUR},
    {"audioEffect_bus", PARAM_AUDIO_BUS},
    {"audioEffect_bitcrusher", 35},
    {"audioEffect_compressor", 36},
    {"audioEffect_delay", 37},
    {"audioEffect_gain", 38},
    {"audioEffect_hishelf", 39},
    {"audioEffect_hpf2", 40},
    {"audioEffect_loshelf", 41},
    {"audioEffect_lpf2", 42},
    {"audioEffect_peakeq", 43},
    {"audioEffect_reverb1", 44},
    {"audioEffect_tremolo", 45},
};

// A colour key's component for a channel (0 alpha, 1 red, 2 green, 3 blue) in [0, 1];
// a colour has no other channel, so any other reads 0.
float ColourComponent(uint32_t colour, int32_t n)
{
    if (n < 0 || n > 3) return 0.0f;
    // Red sits in the lowest byte and alpha in the highest: 0xFF0000FF gives 1 for channels 0 and
    // 1, and 0 for channels 2 and 3.
    const uint32_t shift = n == 1 ? 0u : n == 2 ? 8u : n == 3 ? 16u : 24u;
    return static_cast<float>(static_cast<double>((colour >> shift) & 0xFFu) / 255.0);
}

// There is no range check here: n must already index sampledChannels. The reference dies when
// sampledChannels is resized, so take it after any resize.
std::vector<CurveSample>& ChannelSamples(CSequenceBaseTrack* track, int32_t n)
{
    return track->sampledChannels[static_cast<size_t>(n)].samples;
}

// Appends one key's curve to out without clearing it, so keys must come in frame order. L is the
// sequence length plus 1, as ParamTrack_ResampleChannel passes it. A key whose curve is missing or
// has no channels adds no samples.
void AppendCurve(const CCurveTrackKey* key, int32_t n, const Keyframe* k,
                 const Keyframe* next, float L, bool colour, std::vector<CurveSample>& out)
{
    float span = std::trunc(k->length);
    // A stretched key runs to the next key, or to L when it is the last: with length 60, L is 61
    // and a last key at 20 spans 41 frames. If the next key does not lie later, the key's own
    // length stays in use.
    if (k->stretch) {
        if (!next) {
            if (L <= 0.0f) return;
            span = std::trunc(L - k->frame);
        } else if (next->frame > k->frame) {
            span = std::trunc(next->frame - k->frame);
        }
    }
    CAnimCurve* curve = key->hasEmbeddedCurve ? key->embeddedCurve : CAnimCurveManager::GetCurve(key->curveIndex);
    if (!curve) {
        g_DebugConsole.Output("Could not find anim curve.\n");
        return;
    }
    const auto count = static_cast<int32_t>(curve->channels.size());
    if (count == 0) return;
    // A channel past the curve's last reads the last one, so a one-channel curve can drive both x
    // and y. Colour samples are kept in 0 to 1, the range ColourComponent gives, hence the 1/255
    // for them.
    curve->SampleChannelIntoTrack(n < count ? n : count - 1, out, k->frame, span, colour ? 1.0f / 255.0f : 1.0f);
}

// Tells whether channel n must be rebuilt before it is read. A channel without samples is due on
// each call; otherwise the store's stamp decides.
bool NeedsResample(CSequenceBaseTrack* track, int32_t n)
{
    if (n >= static_cast<int32_t>(track->sampledChannels.size())) return true;
    const SampledChannel& c = track->sampledChannels[static_cast<size_t>(n)];
    if (!c.sampled || c.samples.empty()) return true;
    // The store is asked once per counter value. Later reads in that span, for this or another
    // sampled channel, stop here, which works because ReadySamples rebuilds all sampled channels
    // together.
    if (track->checkStamp >= Sequence_ChangeCounter()) return false;
    track->checkStamp = Sequence_ChangeCounter();
    return track->store && track->store->IsChangedSince(track->changeStamp);
}

// The track must not be null; callers test that first.
bool HasKeyframes(const CSequenceBaseTrack* track)
{
    return track->IsEnabled() && track->store && track->store->keyCount > 0;
}

} // namespace

// The first match in the table wins. The result 0 is no parameter that EvaluateParameter knows, so
// a track with an unknown name writes nothing to the block.
int32_t SequenceParameter_FromName(const char* name)
{
    if (!name) return 0;
    for (const ParameterName& p : kParameterNames)
        if (strcasecmp(p.name, name) == 0) return p.parameter;
    return 0;
}

// subType is a cached lookup of name, so this has to run again after the name changes or
// evaluation goes on with the old parameter.
void CSequenceBaseTrack::UpdateParameterKind()
{
    subType = SequenceParameter_FromName(name);
}

void ParamTrack_ResampleChannel(CSequenceBaseTrack* track, int32_t n, float length)
{
    if (!track || n < 0) return;
    const float L = length + 1.0f;
    // The resize may move the channel entries, so the reference to this channel's samples is taken
    // after it.
    if (n >= static_cast<int32_t>(track->sampledChannels.size()))
        track->sampledChannels.resize(static_cast<size_t>(n) + 1);
    track->sampledChannels[static_cast<size_t>(n)].sampled = true;
    std::vector<CurveSample>& out = ChannelSamples(track, n);
    // Clearing keeps the vector's capacity, so a rebuild of the same size needs no new memory.
    out.clear();
    const CKeyFrameStore* store = track->store;
    if (!store) return;
    const bool colour = track->type == TRACK_COLOUR;
    // Colour holds end a frame before the next value starts.
    const float hold = colour ? 1.0f : 0.0f;
    for (int32_t i = 0; i < store->keyCount; ++i) {
        const Keyframe* k = store->keys[i];
        const Keyframe* next = i + 1 < store->keyCount ? store->keys[i + 1] : nullptr;
        // A keyframe without an entry for channel n falls back to its first key. This lets one
        // colour key serve all four components, and one real value serve both x and y.
        CTrackKeyBase* const* found = k->channels.Find(n);
        const CTrackKeyBase* base = found ? *found : k->GetFirstKey();
        if (!base) continue;
        const auto* key = static_cast<const CCurveTrackKey*>(base);
        // A key with a curve takes its samples from there, and its stored value or colour is not
        // read.
        if (key->hasEmbeddedCurve || key->curveIndex != -1) {
            AppendCurve(key, n, k, next, L, colour, out);
            continue;
        }
        // The track type alone decides the cast, so a colour track must hold colour keys and
        // another track real keys wherever no curve is set.
        const float value = colour ? ColourComponent(static_cast<const CColorTrackKey*>(key)->colour, n)
                                   : static_cast<const CRealTrackKey*>(key)->value;
        out.push_back({k->frame, value});
        // An unstretched key holds its value for its own length: at frame 10 with length 5 a real
        // key adds samples at 10 and 15, a colour key at 10 and 14. With length 1 or less the
        // single sample is enough.
        if (!k->stretch) {
            if (k->length > 1.0f) out.push_back({k->frame + k->length - hold, value});
        } else if (!next) {
            // The last stretched key holds up to L. With length 60 a key at 20 gets a second
            // sample at 61, while one at 60 is only one frame from L and gets none.
            if (L - k->frame > 1.0f) out.push_back({L, value});
        } else if (next->frame > k->frame + 1.0f) {
            // With keys at 10 and 20 a real value is held up to 20, where the next key adds its
            // own sample; Bisect picks the later of the two, so the value jumps. A colour is held
            // up to 19 and may blend over the last frame.
            out.push_back({next->frame - hold, value});
        }
    }
}

namespace
{

// Channel n's samples, rebuilt first when due (every sampled channel together).
const std::vector<CurveSample>& ReadySamples(CSequenceBaseTrack* track, int32_t n, float length)
{
    if (NeedsResample(track, n)) {
        // Asking for channel 3 when one channel exists rebuilds 0 to 3. Rebuilding only n would
        // leave the others stale, since the stamp taken below covers the whole track.
        const int32_t m = std::max(static_cast<int32_t>(track->sampledChannels.size()), n + 1);
        for (int32_t i = 0; i < m; ++i)
            ParamTrack_ResampleChannel(track, i, length);
        // The stamp is taken after the rebuild and never moves back, so the next check sees only
        // later changes of the store.
        if (track->store) track->changeStamp = std::max(track->changeStamp, track->store->changeStamp);
    }
    return ChannelSamples(track, n);
}

// The last sample whose x is at or below t (0 when t lies before the first).
int32_t Bisect(const std::vector<CurveSample>& s, float t)
{
    const auto count = static_cast<int32_t>(s.size());
    int32_t lo = 0, hi = count, mid = count / 2;
    // Halves the range until lo and mid meet. With x at 0, 10, 20, 30 and t = 15, mid goes from 2
    // (20 is too late) to 1 (10 fits) and stays there. Of samples with equal x the last is chosen.
    // An empty list also gives 0, so callers test for that first.
    while (mid != lo) {
        if (s[static_cast<size_t>(mid)].x <= t) lo = mid;
        else hi = mid;
        mid = (lo + hi) / 2;
    }
    return mid;
}

} // namespace

bool ParamTrack_EvaluateChannel(CSequenceBaseTrack* track, int32_t n, float t, float length, float* out)
{
    if (!track || !out || n < 0) return false;
    const std::vector<CurveSample>& s = ReadySamples(track, n, length);
    if (s.empty()) return false;
    const auto count = static_cast<int32_t>(s.size());
    // Outside the samples the nearest end value holds; nothing is extrapolated.
    if (t < s.front().x) {
        *out = s.front().y;
        return true;
    }
    if (t > s.back().x) {
        *out = s.back().y;
        return true;
    }
    const int32_t mid = Bisect(s, t);
    const CurveSample& a = s[static_cast<size_t>(mid)];
    // Between samples (10, 2) and (20, 4), t = 15 gives f = 0.5 and the value 3. Without
    // interpolation the earlier sample's 2 holds until frame 20.
    if (track->interpolation != 0 && mid + 1 < count) {
        const CurveSample& b = s[static_cast<size_t>(mid) + 1];
        const float f = b.x - a.x > 0.0f ? (t - a.x) / (b.x - a.x) : 0.0f;
        *out = (1.0f - f) * a.y + f * b.y;
    } else {
        *out = a.y;
    }
    return true;
}

// Reads the track it is given and does not follow links; GetValueLinked does that first. On false,
// out keeps what the caller put there.
bool ParamTrack_GetValue(CSequenceBaseTrack* track, int32_t n, float t, float length, float* out)
{
    if (!track || !HasKeyframes(track)) return false;
    return ParamTrack_EvaluateChannel(track, n, t, length, out);
}

bool ParamTrack_GetColour(CSequenceBaseTrack* track, float t, float length, uint32_t* out)
{
    if (!track || !out || !HasKeyframes(track)) return false;
    if (track->type != TRACK_COLOUR) {
        // A real track under a colour parameter gives its word as a number.
        float v = 0.0f;
        // The range test that follows is needed because converting a float outside the range of
        // uint32_t is undefined in C++. Such values, and NaN, become 0.
        if (!ParamTrack_EvaluateChannel(track, 0, t, length, &v)) return false;
        *out = v > 0.0f && v < 4294967296.0f ? static_cast<uint32_t>(v) : 0u;
        return true;
    }
    uint32_t bytes[4];
    for (int32_t c = 0; c < 4; ++c) {
        float v = 1.0f;
        if (!ParamTrack_EvaluateChannel(track, c, t, length, &v)) return false;
        // Fractions are cut, not rounded: 0.5 becomes 127.5 and then 127. Values above 1 stop at
        // 255.
        const float scaled = std::trunc(v * 255.0f);
        // Curve overshoot below 0 reads as 0.
        bytes[c] = scaled >= 255.0f ? 255u : scaled > 0.0f ? static_cast<uint32_t>(scaled) : 0u;
    }
    *out = bytes[0] << 24 | bytes[3] << 16 | bytes[2] << 8 | bytes[1];
    return true;
}

// Unlike ParamTrack_EvaluateChannel, this starts from the row's default before the first sample
// instead of that sample's value.
bool ParamTrack_GetEffectValue(CSequenceBaseTrack* track, int32_t n, float t, float length,
                               const AudioEffectParamDesc& row, float* out)
{
    if (!track || !out || n < 0 || !HasKeyframes(track)) return false;
    const std::vector<CurveSample>& s = ReadySamples(track, n, length);
    if (s.empty()) return false;
    const auto count = static_cast<int32_t>(s.size());
    const bool before = t < s.front().x;
    const int32_t mid = Bisect(s, t);
    // With a default of 1 and a first sample (10, 3), frame 5 gives 2. The ramp needs at least two
    // samples; with a single one the default holds until its frame.
    if (track->interpolation != 0 && mid + 1 < count) {
        // Before the first sample the value ramps from the default at frame 0.
        const CurveSample a = before ? CurveSample{0.0f, static_cast<float>(row.def)} : s[static_cast<size_t>(mid)];
        const CurveSample b = before ? s.front() : s[static_cast<size_t>(mid) + 1];
        // Channel 0 steps from sample to sample even on an interpolated track, so it never takes a
        // value in between.
        if (n == 0) {
            *out = a.y;
            return true;
        }
        // A first sample at or before frame 0 leaves no room for a ramp; the caller then keeps the
        // parameter's current value.
        if (!(b.x - a.x > 0.0f)) return false;
        const float f = (t - a.x) / (b.x - a.x);
        const float v = (1.0f - f) * a.y + f * b.y;
        *out = row.isInteger ? std::floor(v) : v;
        return true;
    }
    *out = before ? static_cast<float>(row.def) : s[static_cast<size_t>(mid)].y;
    return true;
}

int32_t SequenceParameter_EffectKind(int32_t parameter)
{
    // bitcrusher, compressor, delay, gain, hishelf, hpf2, loshelf, lpf2, peakeq, reverb1, tremolo
    static constexpr int32_t kKinds[] = {kEffectBitcrusher, kEffectCompressor, kEffectDelay,   kEffectGain,
                                         kEffectHiShelf,    kEffectHPF2,       kEffectLoShelf, kEffectLPF2,
                                         kEffectPeakEQ,     kEffectReverb1,    kEffectTremolo};
    // The range test guards the index below: 38 becomes index 3, the gain effect, and 34, the bus
    // itself, gives -1.
    if (parameter < PARAM_AUDIO_EFFECT_FIRST || parameter > PARAM_AUDIO_EFFECT_LAST) return -1;
    return kKinds[parameter - PARAM_AUDIO_EFFECT_FIRST];
}

// A bus that could not be made stays null and is tried again on the next call, so callers must
// handle null.
AudioBusStruct* SequenceTrack_Bus(CSequenceBaseTrack* audioTrack)
{
    if (!audioTrack || audioTrack->type != TRACK_AUDIO) return nullptr;
    // Without audio nothing is made; the audio front marks each such call.
    if (!audioTrack->bus) {
        audioTrack->bus = Audio_BusCreate();
        // The track now points to a newly made object, and the barrier tells the collector about
        // that link.
        if (audioTrack->bus) GC_WriteBarrier(audioTrack, audioTrack->bus);
    }
    return audioTrack->bus;
}

CSequenceBaseTrack* ParamTrack_Resolve(CSequenceBaseTrack* track)
{
    CSequenceBaseTrack* at = track;
    // Links may form a ring. One that returns to the start ends at the test below; one that closes
    // further along is ended by the step count, taken from the size of the track table.
    for (int32_t steps = SequenceTrack_TableCount(); at && steps >= 0; --steps) {
        CSequenceBaseTrack* next = at->GetLinkedTrack();
        if (!next || next == track) break;
        at = next;
    }
    return at;
}

// Sums the area under the samples piece by piece. It neither rebuilds samples nor follows links,
// so the caller resolves the track and reads the channel first. An empty or reversed range gives
// 0, and so does a negative total.
bool ParamTrack_IntegrateChannel(CSequenceBaseTrack* track, int32_t n, float from, float to, float* out)
{
    if (!track || !out || n < 0 || !HasKeyframes(track)) return false;
    if (n >= static_cast<int32_t>(track->sampledChannels.size())) return false;
    const std::vector<CurveSample>& s = ChannelSamples(track, n);
    if (s.empty()) return false;
    const float w = to - from;
    if (w <= 0.0f) {
        *out = 0.0f;
        return true;
    }
    if (s.size() == 1) {
        *out = w * s[0].y;
        return true;
    }
    float sum = 0.0f;
    // The stretch before the first sample counts with that sample's value, cut off at `to` if the
    // range ends earlier.
    const float lead0 = std::min(s[0].x, to) - from;
    if (lead0 > 0.0f) sum = lead0 * s[0].y;
    size_t i = 0;
    // Walks the segments that begin before `to`; those that end at or before `from` are passed
    // over.
    for (; i + 1 < s.size() && to > s[i].x; ++i) {
        const CurveSample& a = s[i];
        const CurveSample& b = s[i + 1];
        if (from >= b.x) continue;
        const float width = std::min(b.x, to) - a.x;
        if (width <= 0.0f) continue;
        const float lead = from - a.x;
        // The part of the segment inside the range: for samples at 0 and 10 and a range from 5 to
        // 10, width is 10, lead 5 and clipped 5.
        const float clipped = lead > 0.0f ? width - lead : width;
        if (track->interpolation != 0) {
            const float slope = b.x - a.x > 0.0f ? (b.y - a.y) / (b.x - a.x) : 0.0f;
            const float start = a.y + (lead > 0.0f ? slope * lead : 0.0f);
            // The area under a straight line. From (0, 1) to (10, 3) over frames 5 to 10 the slope
            // is 0.2 and start is 2, so this adds 2 * 5 + 0.1 * 25 = 12.5.
            sum += start * clipped + slope / 2.0f * clipped * clipped;
        } else {
            sum += clipped * a.y;
        }
    }
    if (to > s[i].x) sum += (to - s[i].x) * s[i].y;
    *out = sum < 0.0f ? 0.0f : sum;
    return true;
}

// The enabled flag and keyframes tested are those of the last linked track, not of this one.
// EvaluateParameterTracks tests this track's own flag beforehand.
bool CSequenceBaseTrack::GetValueLinked(int32_t n, float t, float length, float* out)
{
    return ParamTrack_GetValue(ParamTrack_Resolve(this), n, t, length, out);
}

bool CSequenceBaseTrack::GetValueLinked(float t, float length, uint32_t* out)
{
    return ParamTrack_GetColour(ParamTrack_Resolve(this), t, length, out);
}

namespace
{

// Writes red, green, blue, alpha in that order, from the lowest byte up; 0xFF0000FF becomes 1, 0,
// 0, 1.
void UnpackColour(uint32_t word, float* rgba)
{
    for (int32_t i = 0; i < 4; ++i)
        rgba[i] = static_cast<float>(static_cast<double>((word >> (8 * i)) & 0xFFu) / 255.0);
}

float Alpha(uint32_t word)
{
    return static_cast<float>(static_cast<double>(word >> 24) / 255.0);
}

// The range from frame size to shadow colour also takes in the text colours. EvaluateParameter
// tests IsTextColour first, so they do not reach this rule.
bool RequiresReal(int32_t n)
{
    return n == PARAM_GAIN || n == PARAM_PITCH || n == PARAM_FALLOFF || n == PARAM_IMAGE_SPEED ||
           n == PARAM_IMAGE_INDEX || (n >= PARAM_FRAME_SIZE && n <= PARAM_TEXT_SHADOW_COLOUR);
}
bool IsTextColour(int32_t n)
{
    return n == PARAM_TEXT_CORE_COLOUR || n == PARAM_TEXT_GLOW_COLOUR || n == PARAM_TEXT_OUTLINE_COLOUR ||
           n == PARAM_TEXT_SHADOW_COLOUR;
}

// Each parameter of a bus or effect starts from its current value and is
// written back when the sub-track's channel of the same number gives one.
template <typename Target>
void DriveParameters(Target* target, const AudioEffectParamDesc* rows, int32_t count, CSequenceBaseTrack* sub,
                     float a, float length)
{
    // ParamTrack_GetEffectValue does not follow links, so the track is resolved once here for all
    // channels.
    CSequenceBaseTrack* from = ParamTrack_Resolve(sub);
    for (int32_t i = 0; i < count; ++i) {
        auto value = static_cast<float>(target->GetParamValues()[static_cast<size_t>(i)]);
        if (ParamTrack_GetEffectValue(from, i, a, length, rows[i], &value)) target->SetParameter(i, value);
    }
}

// An audio-effect sub-track of an audio track: the bus's parameters (34) or
// its own effect's. The effect is made on first need and put into the first
// empty slot of the bus from the top; a full bus is reported then, once (the
// track keeps its effect, so later passes skip the search). The audio track
// orders the slots while its sound plays.
void EvaluateAudioParameter(CSequenceBaseTrack* owner, CSequenceBaseTrack* sub, int32_t n, float a, float length)
{
    if (sub->type != TRACK_AUDIO_EFFECT || owner->type != TRACK_AUDIO) return;
    int32_t count = 0;
    if (n == PARAM_AUDIO_BUS) {
        AudioBusStruct* bus = SequenceTrack_Bus(owner);
        const AudioEffectParamDesc* rows = AudioBusStruct_GetParamDescriptors(&count);
        if (bus) DriveParameters(bus, rows, count, sub, a, length);
        return;
    }
    if (!sub->effect) {
        // If no effect can be made the pointer stays null, and the next pass tries again.
        sub->effect = Audio_EffectStructCreate(SequenceParameter_EffectKind(n), nullptr);
        if (!sub->effect) return;
        GC_WriteBarrier(sub, sub->effect);
        if (AudioBusStruct* bus = SequenceTrack_Bus(owner)) {
            // Searches down from the highest slot; slot ends at -1 when each one is taken.
            int32_t slot = kAudioBusSlotCount - 1;
            while (slot >= 0 && bus->GetEffect(slot)) --slot;
            if (slot >= 0) {
                bus->SetEffect(slot, sub->effect);
            } else {
                Runtime_ReportError("Failed to push effect to bus. Audio tracks cannot hold more than %d audio "
                                    "effect tracks\n",
                                    kAudioBusSlotCount);
            }
        }
    }
    SequenceTrack_Bus(owner);
    const AudioEffectParamDesc* rows = sub->effect->GetParamDescriptors(&count);
    DriveParameters(sub->effect, rows, count, sub, a, length);
}

// Writes the parameter's targets; false when the parameter is not one this
// block holds (mask, subject, the audio bus and effects).
bool EvaluateParameter(CSequenceBaseTrack* owner, CSequenceBaseTrack* sub, int32_t n, float a, float length,
                       TrackEvalValues& v)
{
    // The result false keeps the parameter out of setMask, though the caller may already have
    // noted its apply-once bit.
    if (sub->type == TRACK_BOOL || sub->type == TRACK_STRING) return false;
    if (n >= PARAM_AUDIO_BUS && n <= PARAM_AUDIO_EFFECT_LAST) {
        EvaluateAudioParameter(owner, sub, n, a, length);
        return false;
    }
    if (IsTextColour(n)) {
        if (sub->type != TRACK_COLOUR) return false;
    } else if (RequiresReal(n) && sub->type != TRACK_REAL) {
        return false;
    }
    TextEffectValues& te = v.textEffects;
    // A read that gives nothing leaves the target alone, so the block keeps its earlier value.
    auto one = [&](float* target) { sub->GetValueLinked(0, a, length, target); };
    auto two = [&](float* x, float* y) {
        sub->GetValueLinked(0, a, length, x);
        sub->GetValueLinked(1, a, length, y);
    };
    auto textColour = [&](uint32_t* colour, float* alpha) {
        uint32_t w = 0;
        if (sub->GetValueLinked(a, length, &w)) {
            *colour = w;
            *alpha = Alpha(w);
        }
    };
    switch (n) {
    case PARAM_GAIN: one(&v.gain); break;
    case PARAM_PITCH: one(&v.pitch); break;
    case PARAM_FALLOFF:
        one(&v.falloffRef);
        sub->GetValueLinked(1, a, length, &v.falloffMax);
        sub->GetValueLinked(2, a, length, &v.falloffFactor);
        break;
    case PARAM_ROTATION: one(&v.rotation); break;
    case PARAM_BLEND_ADD:
    case PARAM_BLEND_MULTIPLY: {
        // The start values change nothing when blended, black without alpha for add and full white
        // for multiply. They are unpacked even if the track gives no colour, so an earlier blend
        // does not linger.
        uint32_t w = n == PARAM_BLEND_ADD ? 0u : 0xFFFFFFFFu;
        sub->GetValueLinked(a, length, &w);
        UnpackColour(w, n == PARAM_BLEND_ADD ? v.colourAdd : v.colourMultiply);
        break;
    }
    case PARAM_POSITION: two(&v.posX, &v.posY); break;
    case PARAM_SCALE: two(&v.scaleX, &v.scaleY); break;
    case PARAM_ORIGIN: two(&v.originX, &v.originY); break;
    case PARAM_IMAGE_SPEED: {
        // This read also brings the samples of channel 0 up to date, which the integral below
        // depends on.
        one(&v.imageSpeed);
        v.evalFlags |= EVAL_IMAGE_SPEED;
        // -1 marks that no time was worked out. For a graphic or instance owner it becomes the
        // speed summed from the start of the owner's current key to the head: a speed held at 2
        // from frame 10 to 25 gives 30.
        v.imageTime = -1.0f;
        if (owner->type == TRACK_GRAPHIC || owner->type == TRACK_INSTANCE) {
            const CKeyFrameStore* store = owner->GetLinkedKeyframeStore();
            const int32_t k = store ? store->KeyAtTime(a, length) : -1;
            float integral = 0.0f;
            if (k >= 0 && ParamTrack_IntegrateChannel(ParamTrack_Resolve(sub), 0, store->keys[k]->frame, a, &integral))
                v.imageTime = integral;
        }
        break;
    }
    case PARAM_IMAGE_INDEX:
        one(&v.imageIndex);
        v.evalFlags |= EVAL_IMAGE_INDEX;
        break;
    case PARAM_FRAME_SIZE: two(&v.frameSizeX, &v.frameSizeY); break;
    case PARAM_CHARACTER_SPACING: one(&v.characterSpacing); break;
    case PARAM_LINE_SPACING: one(&v.lineSpacing); break;
    case PARAM_PARAGRAPH_SPACING: one(&v.paragraphSpacing); break;
    case PARAM_TEXT_THICKNESS: one(&te.thickness); break;
    case PARAM_TEXT_CORE_COLOUR: textColour(&te.coreColour, &te.coreAlpha); break;
    case PARAM_TEXT_GLOW_START: one(&te.glowStart); break;
    case PARAM_TEXT_GLOW_END: one(&te.glowEnd); break;
    case PARAM_TEXT_GLOW_COLOUR: textColour(&te.glowColour, &te.glowAlpha); break;
    case PARAM_TEXT_OUTLINE_DIST: one(&te.outlineDist); break;
    case PARAM_TEXT_OUTLINE_COLOUR: textColour(&te.outlineColour, &te.outlineAlpha); break;
    case PARAM_TEXT_SHADOW_SOFTNESS: one(&te.shadowSoftness); break;
    case PARAM_TEXT_SHADOW_OFFSET: two(&te.shadowOffsetX, &te.shadowOffsetY); break;
    case PARAM_TEXT_SHADOW_COLOUR: textColour(&te.shadowColour, &te.shadowAlpha); break;
    default: return false;
    }
    // True means the parameter was handled, even when its track gave no value, so its bit in
    // setMask is set in that case too.
    return true;
}

} // namespace

void EvaluateParameterTracks(CSequenceBaseTrack* owner, float a, float length, TrackEvalValues& v,
                                      uint32_t keepMask)
{
    // Origin, setMask and evalFlags start afresh on each call, while the other values and onceMask
    // carry over from the last one.
    v.originX = v.originY = 0.0f;
    v.setMask = 0;
    v.evalFlags = 0;
    // Origin was just reset, so its apply-once track has to run each time; skipping it would leave
    // the origin at 0.
    const uint64_t keep = uint64_t{keepMask} & ~ParamBit(PARAM_ORIGIN);
    // Bits outside the keep mask are dropped, so those apply-once tracks run again. Gain is bit 5,
    // value 32: once applied, it is skipped in later calls as long as keepMask contains 32.
    uint64_t once = v.onceMask & keep;
    for (CSequenceBaseTrack* sub = owner ? owner->firstChild : nullptr; sub; sub = sub->next) {
        // Bool and string tracks take part in the apply-once bookkeeping but
        // give no value (every parameter needs a real, colour or effect track).
        if (!SequenceTrack_IsParameter(sub->type) && sub->type != TRACK_BOOL && sub->type != TRACK_STRING) continue;
        if (!sub->IsEnabled()) continue;
        const int32_t n = sub->subType;
        const uint64_t bit = ParamBit(n);
        if (sub->applyOnce) {
            if (once & bit) continue;
            // Another sub-track has already written this parameter in the present pass, and an
            // apply-once track does not override it.
            if (v.setMask & bit) continue;
            once |= bit;
        } else {
            // An ordinary track takes the parameter over, so an earlier apply-once mark no longer
            // holds it.
            once &= ~bit;
        }
        if (EvaluateParameter(owner, sub, n, a, length, v)) v.setMask |= bit;
    }
    v.onceMask = once & keep;
}

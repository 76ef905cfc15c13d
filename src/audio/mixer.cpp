/*
 * Mixes the current context's playing sources into their buses one device period at a time,
 * converts the result to the device's format, then moves the sources on. MixPeriod fetches each
 * voice's gains and Doppler ratio, and Mix_Voice picks a template by format that resamples and
 * gains the voice together. The mix writes no position back: AdvanceSources does that afterwards
 * with the same Mix_Step, so it has to follow the period it accounts for. Sources are touched
 * under the context lock, while the last mix time and the period counts are atomics.
 */
#include "audio/mixer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "audio/al_records.h"
#include "audio/audio_mixer.h"
#include "audio/listener.h"
#include "audio/output_device.h"
#include "audio/playback_end.h"
#include "audio/vval.h"

namespace {

// In nanoseconds, like playTime; 0 means there is no earlier period to measure a start against.
std::atomic<int64_t> s_lastMixTime{0};

// Written by the mixing thread; the overlay reads it without a lock.
std::vector<OutputPeriodRecord> s_periods;
// The count goes back to 0 in AdvanceSources, while the high water mark keeps the largest count
// reached.
std::atomic<uint32_t> s_periodCount{0}, s_periodHighWater{0};
// Stopped ids taken from the context, handed to the tracker outside its lock.
std::vector<uint32_t> s_stoppedScratch;

// Unsigned bytes rest at 128, so 128 becomes 0, 0 becomes -1 and 255 becomes 127/128.
inline float ToFloat(uint8_t v) { return (float(v) - 128.0f) / 128.0f; }
inline float ToFloat(int16_t v) { return float(v) / 32768.0f; }
inline float ToFloat(float v) { return v; }

// The frame that follows frame f (the interpolation partner).
inline void NextFrame(const ALbuffer* b, uint32_t f, bool loops, const ALbuffer*& pb, uint32_t& pf)
{
    const uint32_t n = f + 1;
    // With f before the loop end, n can only equal loopEnd here, so the partner is loopStart: a
    // loop of 100 to 1000 blends frame 999 with frame 100. A frame already at or past loopEnd
    // plays on without wrapping.
    if (loops && n >= b->loopEnd && f < b->loopEnd) {
        pb = b, pf = b->loopStart + (n - b->loopEnd);
    } else if (n >= b->length) {
        // From the last frame the partner is frame 0 of the queued buffer, which blends a stream
        // across its buffer seam. The formats must match because the caller reads both frames as
        // one sample type.
        const ALbuffer* q = b->queueNext;
        if (q && q->data && q->format == b->format && n - b->length < q->length) pb = q, pf = n - b->length;
        else pb = b, pf = f; // the last frame is held
    } else {
        pb = b, pf = n;
    }
}

// Resamples by linear interpolation into interleaved frames, without gain. Position and fraction
// stay in locals, so the caller has to advance the source itself.
template <int C, typename S>
int MixRoutine_T(float* out, int frames, const ALbuffer* buffer, const ALsource* src, const ALCdevice_struct* dev)
{
    const uint32_t step = uint32_t(Mix_Step(src, buffer, dev));
    const ALbuffer* b = buffer;
    uint32_t frame = src->positionFrames;
    uint32_t frac = src->positionFraction;
    const bool loops = src->looping;
    // A position at or past the end has nothing left to read.
    if (!b->data || frame >= b->length) return 0;
    const ALbuffer* pb;
    uint32_t pf;
    NextFrame(b, frame, loops, pb, pf);
    for (int i = 0; i < frames; ++i) {
        const S* cur = reinterpret_cast<const S*>(b->data) + size_t(frame) * C;
        const S* nxt = reinterpret_cast<const S*>(pb->data) + size_t(pf) * C;
        // The fraction has 14 bits, so 16384 is one whole frame: at 4096 the result is three
        // quarters cur and one quarter nxt.
        const float t = float(frac) / 16384.0f;
        for (int ch = 0; ch < C; ++ch) out[i * C + ch] = ToFloat(cur[ch]) * (1.0f - t) + ToFloat(nxt[ch]) * t;
        // With frac below 16384 and step at most INT32_MAX the sum fits in 32 bits.
        const uint32_t total = frac + step;
        frac = total & 0x3FFF;
        uint64_t nf = uint64_t(frame) + (total >> 14);
        // Only a step that begins before loopEnd wraps. An empty loop must not, since subtracting
        // a length of 0 would never bring nf down.
        if (loops && nf >= b->loopEnd && frame < b->loopEnd && b->loopEnd > b->loopStart) {
            nf -= b->loopEnd - b->loopStart;
            while (nf >= b->loopEnd) nf -= b->loopEnd - b->loopStart;
        } else {
            // One step can pass several short queued buffers, so each length is subtracted in
            // turn.
            while (nf >= b->length) {
                // A following buffer of another layout cannot be read with
                // this routine: the data ends here.
                const ALbuffer* q = b->queueNext;
                if (!q || !q->data || q->format != b->format) return i; // the frame just written is not counted
                nf -= b->length;
                b = q;
            }
        }
        frame = uint32_t(nf);
        NextFrame(b, frame, loops, pb, pf);
    }
    return frames;
}

// The fused voice: frames are made a chunk at a time into a stack buffer and
// gained into the bus while the chunk is still in the cache. Every value is
// computed with the same operations in the same order as the routine plus
// MixChannels, so the output is bit for bit theirs.
constexpr int kChunkFrames = 128;

// Where a voice's reading stands between chunks.
struct VoiceCursor {
    const ALbuffer* buffer;
    uint32_t frame, fraction, step;
    bool loops;
};

// The frame before which both a frame and its partner lie in the buffer and
// no step needs a wrap or the next buffer.
inline uint32_t PlainLimit(const ALbuffer* b, uint32_t frame, bool loops)
{
    return loops && frame < b->loopEnd && b->loopEnd < b->length ? b->loopEnd : b->length;
}

// The step after the last written frame; false when the data ends there.
inline bool StepCursor(VoiceCursor& c)
{
    const ALbuffer* b = c.buffer;
    const uint32_t total = c.fraction + c.step;
    c.fraction = total & 0x3FFF;
    uint64_t nf = uint64_t(c.frame) + (total >> 14);
    // The same wrap and queue rules as in MixRoutine_T; the two have to change together or the
    // fused voice no longer matches the routine.
    if (c.loops && nf >= b->loopEnd && c.frame < b->loopEnd && b->loopEnd > b->loopStart) {
        nf -= b->loopEnd - b->loopStart;
        while (nf >= b->loopEnd) nf -= b->loopEnd - b->loopStart;
    } else {
        while (nf >= b->length) {
            const ALbuffer* q = b->queueNext;
            // The fraction has already moved but buffer and frame have not, so the cursor must not
            // be read again after a false answer; ProduceChunk clears `more` for that.
            if (!q || !q->data || q->format != b->format) return false;
            nf -= b->length;
            b = q;
        }
    }
    c.buffer = b;
    c.frame = uint32_t(nf);
    return true;
}

// Up to `want` frames into out; answers the frames counted and clears `more`
// when the data ended.
template <int C, typename S>
int ProduceChunk(float* out, int want, VoiceCursor& c, bool& more)
{
    int i = 0;
    while (i < want) {
        const S* data = reinterpret_cast<const S*>(c.buffer->data);
        const uint32_t limit = PlainLimit(c.buffer, c.frame, c.loops);
        int run = 1;
        if (uint64_t(c.frame) + 1 < limit) {
            // Frames whose partner is the next frame of the same buffer.
            const uint64_t room = (uint64_t(limit - 1 - c.frame) << 14) - 1 - c.fraction;
            // Counts the frames whose partner stays below the limit. With limit 100, frame 97,
            // fraction 0 and step 16384, room is 32767 and fit is 32767 / 16384 + 1 = 2: frames 97
            // and 98, with partners 98 and 99. A step of 0 never leaves its frame, so it fits
            // whatever is wanted and is kept from the division.
            const uint64_t fit = c.step ? room / c.step + 1 : uint64_t(want);
            run = fit < uint64_t(want - i) ? int(fit) : want - i;
            const S* base = data + size_t(c.frame) * C;
            float* o = out + size_t(i) * C;
            // Float samples are left out because the shortcut would not be bit for bit there: an
            // infinite or NaN partner times 0 gives NaN, and -0.0 plus 0.0 gives 0.0.
            if (c.step == 16384 && c.fraction == 0 && !std::is_same_v<S, float>) {
                // Pitch 1 on integer samples: the partner's share is exactly 0.
                for (int r = 0; r < run * C; ++r) o[r] = ToFloat(base[r]);
            } else if (c.step == 16384) {
                // A whole-frame step keeps the fraction, so one t serves the run and the partner
                // of sample r is sample r + C.
                const float t = float(c.fraction) / 16384.0f;
                for (int r = 0; r < run * C; ++r) o[r] = ToFloat(base[r]) * (1.0f - t) + ToFloat(base[r + C]) * t;
            } else {
                // An offset of 262144 frames shifted by 14 bits no longer fits in 32 bits, hence
                // the wider type.
                uint64_t p = c.fraction;
                for (int r = 0; r < run; ++r, p += c.step) {
                    const S* cur = base + size_t(p >> 14) * C;
                    const float t = float(uint32_t(p) & 0x3FFF) / 16384.0f;
                    for (int ch = 0; ch < C; ++ch)
                        o[r * C + ch] = ToFloat(cur[ch]) * (1.0f - t) + ToFloat(cur[ch + C]) * t;
                }
            }
            // Moves only to the run's last frame; StepCursor takes the step after it, since that
            // one may wrap, change buffer or end the data.
            const uint64_t last = c.fraction + uint64_t(run - 1) * c.step;
            c.frame += uint32_t(last >> 14);
            c.fraction = uint32_t(last) & 0x3FFF;
        } else {
            const ALbuffer* pb;
            uint32_t pf;
            NextFrame(c.buffer, c.frame, c.loops, pb, pf);
            const S* cur = data + size_t(c.frame) * C;
            const S* nxt = reinterpret_cast<const S*>(pb->data) + size_t(pf) * C;
            const float t = float(c.fraction) / 16384.0f;
            for (int ch = 0; ch < C; ++ch) out[i * C + ch] = ToFloat(cur[ch]) * (1.0f - t) + ToFloat(nxt[ch]) * t;
        }
        i += run;
        // The count drops by one as in MixRoutine_T, even for a full chunk: when the data ends
        // after frame 128 of 128, the answer is 127.
        if (!StepCursor(c)) {
            more = false;
            return i - 1; // the frame just written is not counted
        }
    }
    return want;
}

// One (source channel, output channel) pair of the channel map with its ramp.
struct MapPair {
    int j, k;
    // g0 is the gain at the voice's frame 0, not the chunk's, and slope is the change per frame.
    float g0, slope;
    bool ramps;
};

// The pairs that carry sound, in the order they are mixed: a ramp where the
// gain moves by more than a float's step per frame, a steady gain above 0.001,
// nothing otherwise. Answers the count.
int MapPairs(const ALCdevice_struct* d, int cs, int cd, const float* from, const float* to, int rampFrames,
             MapPair* pairs)
{
    // The caller's array needs room for cs * cd pairs, which 2 * kMaxOutputChannels gives for up
    // to two source channels.
    int count = 0;
    for (int j = 0; j < cs; ++j) {
        for (int k = 0; k < cd; ++k) {
            const float g = ChannelMapGain(d, cs, cd, j, k);
            const float g0 = g * from[k];
            const float g1 = g * to[k];
            // From 0 to 0.5 over 1000 frames the slope is 0.0005, a ramp. With rampFrames 0 the
            // voice stays at the `from` gain, which in a source's first period equals `to`.
            const float slope = rampFrames > 0 ? (g1 - g0) / float(rampFrames) : 0.0f;
            // The ramp is tested first so that a voice rising from a gain of 0 is kept; by g0
            // alone it would be dropped.
            if (std::fabs(slope) > 1.1920929e-7f) pairs[count++] = MapPair{j, k, g0, slope, true};
            else if (std::fabs(g0) > 0.001f) pairs[count++] = MapPair{j, k, g0, 0.0f, false};
        }
    }
    return count;
}

// Gains `count` chunk frames (the voice's frames first..) into the bus.
void GainChunk(const float* chunk, int cs, int cd, float* dst, const MapPair* pairs, int pairCount, int first,
               int count, int rampFrames)
{
    float* d = dst + size_t(first) * size_t(cd);
    // For mono into stereo MapPairs lists output 0 before output 1, so with two pairs pairs[0]
    // belongs to the first output and pairs[1] to the second.
    if (cs == 1 && cd == 2 && pairCount == 2 && pairs[0].ramps == pairs[1].ramps) {
        // The common mono voice into stereo: both channels in one pass.
        const float l0 = pairs[0].g0, r0 = pairs[1].g0;
        if (!pairs[0].ramps) {
            for (int i = 0; i < count; ++i) {
                d[2 * i] += l0 * chunk[i];
                d[2 * i + 1] += r0 * chunk[i];
            }
            return;
        }
        // Past rampFrames n is 0 or negative and the loop adds nothing.
        const int n = rampFrames - first < count ? rampFrames - first : count;
        const float ls = pairs[0].slope, rs = pairs[1].slope;
        for (int i = 0; i < n; ++i) {
            // The gain comes from the voice's frame number rather than a running sum, so it does
            // not depend on where chunks begin: with first 128, i 2 uses frame 130.
            const float fi = float(first + i);
            d[2 * i] += (l0 + fi * ls) * chunk[i];
            d[2 * i + 1] += (r0 + fi * rs) * chunk[i];
        }
        return;
    }
    for (int p = 0; p < pairCount; ++p) {
        const MapPair& m = pairs[p];
        const float* sp = chunk + m.j;
        float* dp = d + m.k;
        if (m.ramps) {
            const int n = rampFrames - first < count ? rampFrames - first : count;
            for (int i = 0; i < n; ++i)
                dp[size_t(i) * cd] += (m.g0 + float(first + i) * m.slope) * sp[size_t(i) * cs];
        } else {
            for (int i = 0; i < count; ++i) dp[size_t(i) * cd] += m.g0 * sp[size_t(i) * cs];
        }
    }
}

// Mixes up to `want` frames of a mono voice into a stereo bus in one pass, as
// far as no frame needs a wrap, the next buffer or the end; answers the
// frames mixed (0 when the next frame needs the general path).
template <typename S>
int DirectRun(VoiceCursor& c, float* dst, const MapPair* pairs, int first, int want, int rampFrames)
{
    const uint32_t limit = PlainLimit(c.buffer, c.frame, c.loops);
    // The last frame before the limit has its partner beyond it and is left to ProduceChunk.
    if (uint64_t(c.frame) + 1 >= limit) return 0;
    // Frames whose partner lies inside, and steps that stay inside.
    const uint64_t partnerRoom = (uint64_t(limit - 1 - c.frame) << 14) - 1 - c.fraction;
    const uint64_t stepRoom = (uint64_t(limit - c.frame) << 14) - 1 - c.fraction;
    // Both bounds count, because the run's final step is also taken here, without StepCursor. With
    // limit 100, frame 97, fraction 0 and step 16384 they give 2 and 2, ending on frame 99. With
    // step 81920 the partner bound gives 1 but the step bound 0, because five frames on lies
    // outside the buffer.
    uint64_t fit = c.step ? std::min(partnerRoom / c.step + 1, stepRoom / c.step) : uint64_t(want);
    if (pairs[0].ramps) fit = std::min<uint64_t>(fit, uint64_t(std::max(rampFrames - first, 0)));
    const int run = fit < uint64_t(want) ? int(fit) : want;
    if (run <= 0) return 0;
    const S* base = reinterpret_cast<const S*>(c.buffer->data) + c.frame;
    float* d = dst + size_t(first) * 2;
    const float l0 = pairs[0].g0, r0 = pairs[1].g0, ls = pairs[0].slope, rs = pairs[1].slope;
    if (c.step == 16384 && c.fraction == 0 && !std::is_same_v<S, float>) {
        // Pitch 1 on integer samples: the partner's share is exactly 0.
        if (!pairs[0].ramps) {
            for (int i = 0; i < run; ++i) {
                const float x = ToFloat(base[i]);
                d[2 * i] += l0 * x;
                d[2 * i + 1] += r0 * x;
            }
        } else {
            for (int i = 0; i < run; ++i) {
                const float x = ToFloat(base[i]), fi = float(first + i);
                d[2 * i] += (l0 + fi * ls) * x;
                d[2 * i + 1] += (r0 + fi * rs) * x;
            }
        }
    } else {
        // Samples gathered a block at a time, then blended and gained with vectors.
        constexpr int kBlock = 64;
        // Gathering the scattered reads first leaves the loops below with consecutive arrays. b
        // takes the partner, which partnerRoom keeps below the limit.
        S a[kBlock], b[kBlock];
        uint32_t f[kBlock];
        uint64_t p = c.fraction;
        for (int i0 = 0; i0 < run; i0 += kBlock) {
            const int n = run - i0 < kBlock ? run - i0 : kBlock;
            for (int r = 0; r < n; ++r, p += c.step) {
                const S* cur = base + (p >> 14);
                a[r] = cur[0], b[r] = cur[1], f[r] = uint32_t(p) & 0x3FFF;
            }
            float* o = d + size_t(i0) * 2;
            if (!pairs[0].ramps) {
                for (int r = 0; r < n; ++r) {
                    const float t = float(f[r]) / 16384.0f;
                    const float x = ToFloat(a[r]) * (1.0f - t) + ToFloat(b[r]) * t;
                    o[2 * r] += l0 * x;
                    o[2 * r + 1] += r0 * x;
                }
            } else {
                for (int r = 0; r < n; ++r) {
                    const float t = float(f[r]) / 16384.0f, fi = float(first + i0 + r);
                    const float x = ToFloat(a[r]) * (1.0f - t) + ToFloat(b[r]) * t;
                    o[2 * r] += (l0 + fi * ls) * x;
                    o[2 * r + 1] += (r0 + fi * rs) * x;
                }
            }
        }
    }
    // Unlike in ProduceChunk this goes past the run's last frame, by run whole steps; stepRoom
    // keeps the result below the limit, so no wrap is due.
    const uint64_t end = c.fraction + uint64_t(run) * c.step;
    c.frame += uint32_t(end >> 14);
    c.fraction = uint32_t(end) & 0x3FFF;
    return run;
}

template <int C, typename S>
int MixVoice_T(const ALCdevice_struct* dev, const ALbuffer* buffer, const ALsource* src, int cd, float* dst,
               const float* from, const float* to, int rampFrames, int frames)
{
    if (!buffer->data || src->positionFrames >= buffer->length) return 0;
    MapPair pairs[2 * kMaxOutputChannels];
    const int pairCount = MapPairs(dev, C, cd, from, to, rampFrames, pairs);
    VoiceCursor c{buffer, src->positionFrames, src->positionFraction, uint32_t(Mix_Step(src, buffer, dev)),
                  src->looping};
    float chunk[kChunkFrames * C];
    int done = 0;
    bool more = true;
    // A mono voice into stereo goes straight into the bus while both the frame
    // and its partner lie in the buffer and the step stays inside it.
    const bool direct = C == 1 && cd == 2 && pairCount == 2 && pairs[0].ramps == pairs[1].ramps;
    while (done < frames && more) {
        // When DirectRun answers 0, one chunk through ProduceChunk crosses the wrap, the seam or
        // the end, and the next pass tries the direct way again.
        if (direct) {
            const int run = DirectRun<S>(c, dst, pairs, done, frames - done, rampFrames);
            done += run;
            if (run > 0) continue;
        }
        const int want = frames - done < kChunkFrames ? frames - done : kChunkFrames;
        // Runs even when no pair carries sound, so a silent voice answers the same frame count as
        // an audible one.
        const int got = ProduceChunk<C, S>(chunk, want, c, more);
        GainChunk(chunk, C, cd, dst, pairs, pairCount, done, got, rampFrames);
        done += got;
    }
    return done;
}

using VoiceMixer = int (*)(const ALCdevice_struct*, const ALbuffer*, const ALsource*, int, float*, const float*,
                           const float*, int, int);
// Indexed by channels, then bytes per sample. The empty entries match those of kRoutines, so a
// format that passes Mix_RoutineFor also has a voice mixer.
const VoiceMixer kVoiceMixers[3][5] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, MixVoice_T<1, uint8_t>, MixVoice_T<1, int16_t>, nullptr, MixVoice_T<1, float>},
    {nullptr, MixVoice_T<2, uint8_t>, MixVoice_T<2, int16_t>, nullptr, MixVoice_T<2, float>},
};

const MixRoutine kRoutines[3][5] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, MixRoutine_T<1, uint8_t>, MixRoutine_T<1, int16_t>, nullptr, MixRoutine_T<1, float>},
    {nullptr, MixRoutine_T<2, uint8_t>, MixRoutine_T<2, int16_t>, nullptr, MixRoutine_T<2, float>},
};

// n counts samples, not frames. A width other than 1, 2 or 4 bytes leaves the block as it was.
void ConvertOut(const float* mix, void* block, size_t n, int bytes)
{
    if (bytes == 4) {
        // Float output is copied without clamping.
        std::memcpy(block, mix, n * sizeof(float));
    } else if (bytes == 2) {
        auto* o = static_cast<int16_t*>(block);
        for (size_t i = 0; i < n; ++i) {
            // 1.0 scales to 32768, one above the largest int16_t, so it is clamped before the
            // cast; -1.0 fits exactly.
            float x = mix[i] * 32768.0f;
            x = x > 32767.0f ? 32767.0f : x < -32768.0f ? -32768.0f : x;
            o[i] = int16_t(x);
        }
    } else if (bytes == 1) {
        auto* o = static_cast<uint8_t*>(block);
        for (size_t i = 0; i < n; ++i) {
            float x = mix[i] * 128.0f;
            x = x > 127.0f ? 127.0f : x < -128.0f ? -128.0f : x;
            // int(x) lies in -128..127, so adding 128 gives 0..255 with silence at 128.
            o[i] = uint8_t(int(x) + 128);
        }
    }
}

void AppendPeriod(const OutputPeriodRecord& r)
{
    const uint32_t n = s_periodCount.load(std::memory_order_relaxed);
    if (n == s_periods.size()) {
        // Sizes run 0, 2, 3, 4, 6, 9. The minimum of 2 is needed because half as much again adds
        // nothing to a size of 0 or 1.
        const size_t cap = s_periods.size() * 3 / 2;
        s_periods.resize(cap < 2 ? 2 : cap);
    }
    s_periods[n] = r;
    s_periodCount.store(n + 1, std::memory_order_relaxed);
    if (n + 1 > s_periodHighWater.load(std::memory_order_relaxed)) s_periodHighWater.store(n + 1, std::memory_order_relaxed);
}

} // namespace

int32_t Mix_Step(const ALsource* s, const ALbuffer* b, const ALCdevice_struct* d)
{
    // Buffer frames per device frame in units of 1/16384: a 44100 Hz buffer on a 48000 Hz device
    // at pitch 1 and Doppler 1 gives 0.91875 * 16384 = 15052.8, cut to 15052.
    const float step = s->periodDoppler * s->pitch * float(b->frequency) / float(d->frequency) * 16384.0f;
    // The negated test also catches NaN; a step of 0 holds the position.
    if (!(step > 0.0f)) return 0;
    // Casting a float beyond the int32_t range is undefined, so large steps are held at INT32_MAX.
    return step >= 2147483647.0f ? INT32_MAX : int32_t(step);
}

MixRoutine Mix_RoutineFor(uint32_t format)
{
    const int c = FormatChannels(format), b = FormatBytesPerSample(format);
    // The bounds are those of the [3][5] table, which can itself answer null, for example at 3
    // bytes per sample.
    if (c < 0 || c > 2 || b < 0 || b > 4) return nullptr;
    return kRoutines[c][b];
}

int Mix_Voice(const ALCdevice_struct* device, const ALbuffer* buffer, const ALsource* source, int deviceChannels,
              float* destination, const float* fromGains, const float* toGains, int rampFrames, int frames)
{
    const int c = FormatChannels(buffer->format), b = FormatBytesPerSample(buffer->format);
    if (c < 0 || c > 2 || b < 0 || b > 4 || !kVoiceMixers[c][b]) return 0;
    return kVoiceMixers[c][b](device, buffer, source, deviceChannels, destination, fromGains, toGains, rampFrames,
                              frames);
}

float ChannelMapGain(const ALCdevice_struct* d, int cs, int cd, int j, int k)
{
    // Mono reaches each output at full gain; its panning lies in the per-output gains MapPairs
    // multiplies this by.
    if (cs == 1) return 1.0f;
    if (cs != 2) return 0.0f;
    // The speaker assigned to output k decides, not k itself, so the device's channel order may
    // vary.
    const int s = d->speakers[k];
    const bool left = j == 0;
    switch (cd) {
    case 1: return 0.707f;
    case 2: return s == (left ? kSpeakerFrontLeft : kSpeakerFrontRight) ? 1.0f : 0.0f;
    case 4:
    case 6:
    case 7:
    case 8:
        // From four outputs up, a source channel plays front and back on its own side at full
        // gain. The centre speakers take 0.707 from both channels, and a speaker that no rule
        // names gets 0.
        if (s == (left ? kSpeakerFrontLeft : kSpeakerFrontRight) || s == (left ? kSpeakerBackLeft : kSpeakerBackRight))
            return 1.0f;
        if (s == kSpeakerFrontCenter && cd != 4) return 0.707f;
        if (s == kSpeakerBackCenter && cd == 7) return 0.707f;
        if (cd == 8 && s == (left ? kSpeakerSideLeft : kSpeakerSideRight)) return 0.5f;
        return 0.0f;
    default: return 0.0f;
    }
}

void MixChannels(const ALCdevice_struct* d, int cs, const float* src, int cd, float* dst, const float* from,
                 const float* to, int r, int m)
{
    // Keeps the pairs within the array below: two source channels by kMaxOutputChannels outputs.
    if (cs < 1 || cs > 2 || cd < 1 || cd > kMaxOutputChannels) return;
    MapPair pairs[2 * kMaxOutputChannels];
    GainChunk(src, cs, cd, dst, pairs, MapPairs(d, cs, cd, from, to, r, pairs), 0, m, r);
}

void MixPeriod(ALCdevice_struct* dev, void* block, uint32_t frames)
{
    // Without a context, a mixer or its main bus the block stays as it was and no period is
    // recorded.
    ALCcontext* c = GetCurrentContext();
    if (!c) return;
    AudioMixer* mixer = VVAL_Mixer();
    if (!mixer || !mixer->MainBus()) return;
    // The mixer lock comes before the context lock; code that takes both must keep this order or
    // the two can deadlock.
    VvalLock mixerLock(mixer->Lock());
    c->lock.Lock();
    for (ALsource* s = c->sourceHead; s; s = s->next)
        if (s->state != AL_INITIAL && s->state != AL_STOPPED) BufferNewData(c, s);

    // The gain arrays hold kMaxOutputChannels entries, so a wider device is mixed with that many
    // channels.
    const int cd = int(dev->channels < uint32_t(kMaxOutputChannels) ? dev->channels : kMaxOutputChannels);
    const int n = int(frames);
    int widest = 1;
    for (ALsource* s : c->playing)
        if ((s->listenerMask & dev->listenerMask) && s->current && FormatChannels(s->current->format) > widest)
            widest = FormatChannels(s->current->format);
    AudioMixer_Prepare(mixer, widest, cd, n);
    float* scratch = mixer->MixBuffer().Data();
    // Has to come before the first ALsource_PeriodGains: the source keys hold the epoch, and a
    // late refresh would let gains of an old listener pass as current.
    ALCcontext_RefreshGainEpoch(c, dev);
    const int64_t lastMix = s_lastMixTime.load(std::memory_order_relaxed);

    for (size_t idx = 0; idx < c->playing.size(); ++idx) {
        ALsource* s = c->playing[idx];
        if (!(s->listenerMask & dev->listenerMask)) continue;
        if (!s->bus) s->bus = mixer->MainBus();
        float* dst = s->bus->Buffer().Data();
        if (!s->current || !dst || !scratch) continue;
        // Sample-accurate start: a source played between periods enters part-way.
        int v = n;
        s->framesMixed = 0;
        if (s->positionFrames == 0 && lastMix > 0) {
            // Nanoseconds to frames: a play time 5 ms after the last mix on a 48000 Hz device
            // gives offset 240, and with n 1024 the voice fills the last 784 frames. An offset
            // below 1 or past the period mixes from the first frame.
            const int64_t offset =
                int64_t(std::trunc(double(int64_t(s->playTime) - lastMix) / 1e9 * double(dev->frequency)));
            if (offset >= 1 && offset < n) {
                dst += size_t(offset) * size_t(cd);
                v = n - int(offset);
                // Makes AdvanceSources move this source by the frames it was given; 0 stands for
                // the full period.
                s->framesMixed = v;
            }
        }
        const bool first = s->firstPeriod;
        if (first) s->gain = s->targetGain;
        // The first period starts where it ends: no ramp.
        const GainRecord& now = ALsource_PeriodGains(s, c, dev, s->targetGain);
        if (first) {
            std::memcpy(s->lastGains, now.gains, sizeof s->lastGains);
            s->lastDoppler = now.doppler;
            s->firstPeriod = false;
        }
        const int cs = FormatChannels(s->current->format);
        const MixRoutine routine = Mix_RoutineFor(s->current->format);
        // The routine is not called here; a null one marks a format for which Mix_Voice would mix
        // nothing.
        if (!routine) {
            VVAL_Log(2, "no mixing function for %d source channels %d source bytes\n", cs,
                     FormatBytesPerSample(s->current->format));
            continue;
        }
        // Set before Mix_Voice because Mix_Step reads it there. AdvanceSources later reads the
        // same value, so the position moves at the rate that was mixed.
        s->periodDoppler = now.doppler;
        Mix_Voice(dev, s->current, s, cd, dst, s->lastGains, now.gains, first ? 0 : v, v);
        // The next period ramps from these gains, so there is no jump at the border.
        std::memcpy(s->lastGains, now.gains, sizeof s->lastGains);
        s->lastDoppler = now.doppler;
        // For a stopping source with target gain 0 this marks the fade as mixed, and
        // AdvanceSources then stops it.
        s->gain = s->targetGain;
    }
    c->lock.Unlock();

    AudioBuffer& out = mixer->MixBuffer();
    out.AudioBuffer_Resize(cd, n);
    AudioMixer_MixBuses(mixer, out.Data(), cd, n);
    const int bytes = FormatBytesPerSample(dev->format);
    if (out.Data() && block) ConvertOut(out.Data(), block, size_t(n) * size_t(cd), bytes);
    AppendPeriod(OutputPeriodRecord{block, frames, uint32_t(cd), uint32_t(bytes)});
    const int64_t now = DeviceClock_Now();
    s_lastMixTime.store(now, std::memory_order_relaxed);
    DeviceClock_MarkPeriod(now, frames, dev->frequency);
}

void AdvanceSources(ALCdevice_struct* dev, uint32_t n)
{
    ALCcontext* c = GetCurrentContext();
    if (!c) return;
    {
        VvalLock g(c->lock);
        for (ALsource* s = c->sourceHead; s; s = s->next) {
            if (s->state == AL_STOPPING) {
                if (s->gain == 0.0f) ALCcontext_StopSource(c, s);
                continue;
            }
            if (s->state != AL_PLAYING || !s->current) continue;
            const uint64_t k = s->framesMixed > 0 ? uint64_t(s->framesMixed) : uint64_t(n);
            // 1024 frames at step 15052 from fraction 0 make 15413248, which moves 940 frames and
            // keeps 12288 as the fraction, so no part of a frame is lost between periods. The
            // product can pass 32 bits.
            const uint64_t total = k * uint64_t(uint32_t(Mix_Step(s, s->current, dev))) + s->positionFraction;
            const uint64_t advanced = total >> 14;
            uint64_t pos = uint64_t(s->positionFrames) + advanced;
            s->positionFraction = uint32_t(total & 0x3FFF);
            s->framesMixed = 0;
            for (;;) {
                ALbuffer* b = s->current;
                const uint32_t loopLen = ALbuffer_LoopLength(b);
                // Wraps only if this advance began before the loop end, as in the mixer. The
                // comparison is signed because pos less advanced turns negative once a queued
                // buffer's length has been subtracted.
                if (s->looping && loopLen > 0 && b->loopEnd > b->loopStart && pos >= b->loopEnd &&
                    int64_t(pos) - int64_t(advanced) < int64_t(b->loopEnd)) {
                    // With a loop of 100 to 1000 and loopLen 900, pos 1950 becomes 950 % 900 + 100
                    // = 150, the frame the mixer's repeated subtraction reaches.
                    pos = (pos - b->loopEnd) % loopLen + b->loopStart;
                    continue;
                }
                if (pos < b->length) break;
                if (s->type == AL_STREAMING) {
                    pos -= b->length;
                    // The source moves on before the played buffer is counted and unqueued. The
                    // loop then runs again, since pos may lie past the next buffer too.
                    s->current = b->queueNext;
                    if (!s->current) {
                        ALCcontext_StopSource(c, s);
                        pos = 0;
                        break;
                    }
                    ++s->processedCount;
                    ALsource_UnqueueProcessed(c, s);
                    if (!s->current) { // unqueued with the played buffer
                        ALCcontext_StopSource(c, s);
                        pos = 0;
                        break;
                    }
                    continue;
                }
                // Any type but AL_STREAMING stops at the end of its buffer.
                ALCcontext_StopSource(c, s);
                pos = 0;
                break;
            }
            // A source that no longer plays keeps the position it has; pos is then not written.
            if (s->state == AL_PLAYING) s->positionFrames = pos > UINT32_MAX ? UINT32_MAX : uint32_t(pos);
        }
        if (s_stoppedScratch.capacity() == 0) s_stoppedScratch.reserve(256);
        // The scratch is empty here, so the context gets back an empty list with its capacity, and
        // the two vectors trade places from call to call.
        s_stoppedScratch.swap(c->stopped);
    }
    // The records stay in memory and are written over by the next periods.
    s_periodCount.store(0, std::memory_order_relaxed);
    if (!s_stoppedScratch.empty()) {
        PlaybackEndTracker_OnSourcesStopped(s_stoppedScratch);
        s_stoppedScratch.clear();
    }
}

// Either argument may be null. The answered pointer holds only until AppendPeriod grows the
// vector, so it should be fetched anew for each reading.
const OutputPeriodRecord* OutputPeriodList_Records(uint32_t* count, uint32_t* highWater)
{
    if (count) *count = s_periodCount.load(std::memory_order_relaxed);
    if (highWater) *highWater = s_periodHighWater.load(std::memory_order_relaxed);
    return s_periods.data();
}

int64_t Mixer_LastMixTime() { return s_lastMixTime.load(std::memory_order_relaxed); }
// After this, voices start on the period's first frame until another period has been mixed.
void Mixer_ResetLastMixTime() { s_lastMixTime.store(0); }

// Golden samples of the software mixer on the manual device.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "audio/listener.h"
#include "audio/mixer.h"
#include "audio/speakers.h"
#include "audio_fixture.h"

namespace audio_test {
namespace {

class Mixer : public AudioTest {};

// Each sample routine at equal rates: output equals the input as float, in
// both device channels for mono, in its own channel for stereo. The frame
// whose step runs off the end of the data is not counted, so the last frame
// of a buffer is not heard.
TEST_F(Mixer, EachRoutineConvertsSamplesAtEqualRates)
{
    const uint8_t m8[] = {128, 255, 0, 192};
    const int16_t m16[] = {0, 16384, -32768, 32767};
    const float mf[] = {0.25f, -0.5f, 1.0f, 0.0f};
    const uint8_t s8[] = {128, 255, 0, 64, 192, 128, 1, 2};
    const int16_t s16[] = {1, -1, 16384, -16384, 100, 200, 300, 400};
    const float sf[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    struct Case {
        uint32_t format;
        const void* data;
        int32_t bytes;
        float expect[8]; // device frames 0..3, left and right
    } cases[] = {
        {AL_FORMAT_MONO8, m8, 4, {0, 0, 0.9921875f, 0.9921875f, -1, -1, 0.5f, 0.5f}},
        {AL_FORMAT_MONO16, m16, 8, {0, 0, 0.5f, 0.5f, -1, -1, 32767 / 32768.0f, 32767 / 32768.0f}},
        {AL_FORMAT_MONO_FLOAT32, mf, 16, {0.25f, 0.25f, -0.5f, -0.5f, 1, 1, 0, 0}},
        {AL_FORMAT_STEREO8, s8, 8, {0, 0.9921875f, -1, -0.5f, 0.5f, 0, (1 - 128) / 128.0f, (2 - 128) / 128.0f}},
        {AL_FORMAT_STEREO16, s16, 16, {1 / 32768.0f, -1 / 32768.0f, 0.5f, -0.5f, 100 / 32768.0f, 200 / 32768.0f,
                                       300 / 32768.0f, 400 / 32768.0f}},
        {AL_FORMAT_STEREO_FLOAT32, sf, 32, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const uint32_t b = MakeBuffer(c.format, c.data, c.bytes, 48000);
        const uint32_t s = MakeFlatSource(b);
        vvalSourcePlay(s);
        const std::vector<float> out = Render(4);
        for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(out[size_t(i)], c.expect[i]) << i;
        EXPECT_EQ(out[6], 0.0f);
        EXPECT_EQ(out[7], 0.0f);
        EXPECT_EQ(State(s), int32_t(AL_STOPPED)); // the data ended within the period
        vvalDeleteSources(1, &s);
    }
}

// 24000 Hz on a 48000 Hz device: step 8192, each source frame gives two
// output frames, the second the average of neighbours.
TEST_F(Mixer, HalfRateInterpolatesBetweenFrames)
{
    const int16_t data[] = {0, 8192, 16384, -16384};
    const uint32_t b = MakeBuffer(AL_FORMAT_MONO16, data, sizeof data, 24000);
    const uint32_t s = MakeFlatSource(b);
    vvalSourcePlay(s);
    const std::vector<float> out = Render(8);
    // The last source frame is held as its own partner; the step off the end
    // is not counted.
    const float expect[] = {0, 0.125f, 0.25f, 0.375f, 0.5f, 0.0f, -0.5f, 0.0f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[size_t(2 * i)], expect[i]) << i;
    EXPECT_EQ(Mix_Step(GetCurrentContext()->sourceRecords[s - 1].get(), ALC_FindBuffer(GetCurrentContext(), b), device),
              8192);
}

// A looping buffer wraps where the position crosses the loop end, in the
// routine and in the advance alike.
TEST_F(Mixer, LoopingWrapsAtTheLoopEnd)
{
    std::vector<int16_t> data(300);
    for (int i = 0; i < 300; ++i) data[size_t(i)] = int16_t(i * 100);
    const uint32_t b = MakeBuffer(AL_FORMAT_MONO16, data.data(), int32_t(data.size() * 2), 48000);
    ALbuffer* buf = ALC_FindBuffer(GetCurrentContext(), b);
    buf->loopStart = 100;
    buf->loopEnd = 200;
    const uint32_t s = MakeFlatSource(b);
    vvalSourcei(s, AL_LOOPING, 1);
    vvalSourcef(s, AL_SAMPLE_OFFSET, 198);
    vvalSourcePlay(s);
    Render(1); // position 0 is not where it starts: the offset holds
    ALsource* src = GetCurrentContext()->sourceRecords[s - 1].get();
    src->positionFrames = 198;
    const std::vector<float> out = Render(4);
    const int expectFrames[] = {198, 199, 100, 101};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[size_t(2 * i)], expectFrames[i] * 100 / 32768.0f) << i;
    EXPECT_EQ(src->positionFrames, 102u);
    // Step 2 from 199: the advance wraps to 101.
    src->positionFrames = 199;
    src->pitch = 2.0f;
    Render(1);
    EXPECT_EQ(src->positionFrames, 101u);
    // Set past the loop end: plays on to the end of the buffer and stops.
    src->pitch = 1.0f;
    src->positionFrames = 250;
    Render(49);
    EXPECT_EQ(State(s), int32_t(AL_PLAYING));
    Render(2);
    EXPECT_EQ(State(s), int32_t(AL_STOPPED));
}

// A source played 5 ms after the last mix enters the next period at frame
// 240 and advances by the frames it produced.
TEST_F(Mixer, SampleAccurateStart)
{
    std::vector<float> data(2000, 0.5f);
    const uint32_t s = MakeFlatSource(MakeBuffer(AL_FORMAT_MONO_FLOAT32, data.data(), int32_t(data.size() * 4), 48000));
    Render(480);
    Now() += 5000000;
    VVAL_Tick();
    vvalSourcePlay(s);
    const std::vector<float> out = Render(480);
    EXPECT_EQ(out[239 * 2], 0.0f);
    EXPECT_EQ(out[240 * 2], 0.5f);
    EXPECT_EQ(out[479 * 2 + 1], 0.5f);
    float offset = 0;
    vvalGetSourcef(s, AL_SAMPLE_OFFSET, &offset);
    EXPECT_EQ(offset, 240.0f);
}

// A gain change ramps linearly over one period; a stop fades to 0 in the
// next period and the advance then stops the source.
TEST_F(Mixer, GainRampsAndStopFades)
{
    std::vector<float> data(4800, 1.0f);
    const uint32_t s = MakeFlatSource(MakeBuffer(AL_FORMAT_MONO_FLOAT32, data.data(), int32_t(data.size() * 4), 48000));
    vvalSourcePlay(s);
    std::vector<float> out = Render(100);
    EXPECT_EQ(out[0], 1.0f); // the first period has no ramp
    EXPECT_EQ(out[198], 1.0f);
    vvalSourcef(s, AL_GAIN, 0.5f);
    out = Render(100);
    for (int i = 0; i < 100; ++i) EXPECT_NEAR(out[size_t(2 * i)], 1.0f - 0.5f * i / 100.0f, 1e-6f) << i;
    uint8_t now = 9;
    vvalSourceStop(s, &now);
    EXPECT_EQ(now, 0);
    EXPECT_EQ(State(s), int32_t(AL_STOPPING));
    vvalSourcef(s, AL_GAIN, 1.0f); // ignored while stopping
    out = Render(100);
    for (int i = 0; i < 100; ++i) EXPECT_NEAR(out[size_t(2 * i)], 0.5f - 0.5f * i / 100.0f, 1e-6f) << i;
    EXPECT_EQ(State(s), int32_t(AL_STOPPED));
    float offset = -1;
    vvalGetSourcef(s, AL_SAMPLE_OFFSET, &offset);
    EXPECT_EQ(offset, 0.0f);
}

// A stereo source on a 5.1 device: left to front-left and back-left at 1,
// front-centre at 0.707; nothing to the low-frequency channel.
TEST_F(Mixer, ChannelMapOfAStereoSourceOnSurround)
{
    ALCdevice_struct d;
    d.format = AL_FORMAT_51CHN16;
    SetupSpeakers(&d);
    ASSERT_EQ(d.channels, 6u);
    const float left[6] = {1, 0, 0.707f, 0, 1, 0};
    const float right[6] = {0, 1, 0.707f, 0, 0, 1};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(ChannelMapGain(&d, 2, 6, 0, k), left[k]) << k;
        EXPECT_EQ(ChannelMapGain(&d, 2, 6, 1, k), right[k]) << k;
        EXPECT_EQ(ChannelMapGain(&d, 1, 6, 0, k), 1.0f);
    }
    d.format = AL_FORMAT_71CHN16;
    SetupSpeakers(&d);
    EXPECT_EQ(ChannelMapGain(&d, 2, 8, 0, 6), 0.5f); // side-left
    EXPECT_EQ(ChannelMapGain(&d, 2, 8, 1, 6), 0.0f);
    EXPECT_EQ(ChannelMapGain(&d, 2, 1, 1, 0), 0.707f);
    EXPECT_EQ(ChannelMapGain(&d, 2, 3, 0, 0), 0.0f);
}

// Buffers with no routine (double samples) are never heard and say so.
TEST_F(Mixer, DoubleSamplesHaveNoRoutine)
{
    const double data[4] = {0.5, 0.5, 0.5, 0.5};
    const uint32_t s = MakeFlatSource(MakeBuffer(AL_FORMAT_MONO_DOUBLE, data, sizeof data, 48000));
    vvalSourcePlay(s);
    const std::vector<float> out = Render(4);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_TRUE(LogHas("no mixing function for 1 source channels 8 source bytes\n"));
}

// A source with neither buffer nor queue waits for ever and is never mixed.
TEST_F(Mixer, PlayWithoutDataWaits)
{
    uint32_t s = 0;
    vvalGenSources(1, &s);
    vvalSourcePlay(s);
    Render(16);
    EXPECT_EQ(State(s), int32_t(AL_WAITING));
    EXPECT_TRUE(GetCurrentContext()->playing.empty());
}

// The listener mask: a source whose mask shares no bit with the device's is
// not mixed.
TEST_F(Mixer, ListenerMaskSelectsSources)
{
    const float data[4] = {1, 1, 1, 1};
    const uint32_t s = MakeFlatSource(MakeBuffer(AL_FORMAT_MONO_FLOAT32, data, sizeof data, 48000));
    vvalSourcePlay(s);
    vvalSourceListenerMask(s, 2); // play resets the mask to the default
    Render(1);
    vvalSourceListenerMask(s, 2);
    EXPECT_EQ(Render(2)[0], 0.0f);
}

// A queue whose next buffer has another layout: the routine stops at the
// boundary instead of reading the next buffer with the wrong frame size.
TEST_F(Mixer, QueueOfMixedLayoutsIsReadBufferByBuffer)
{
    const float mono[3] = {0.1f, 0.1f, 0.1f};
    const float stereo[4] = {0.3f, 0.4f, 0.3f, 0.4f};
    const uint32_t ids[2] = {MakeBuffer(AL_FORMAT_MONO_FLOAT32, mono, sizeof mono, 48000),
                             MakeBuffer(AL_FORMAT_STEREO_FLOAT32, stereo, sizeof stereo, 48000)};
    uint32_t s = 0;
    vvalGenSources(1, &s);
    vvalSourcei(s, AL_DIRECT_GAIN_ONLY, 1);
    vvalSourcei(s, AL_SOURCE_TYPE, int32_t(AL_STREAMING));
    vvalSourceQueueBuffers(s, 2, ids);
    vvalSourcePlay(s);
    std::vector<float> out = Render(3);
    EXPECT_EQ(out[0], 0.1f);
    EXPECT_EQ(out[2], 0.1f);
    EXPECT_EQ(out[4], 0.0f); // the last mono frame is not counted
    out = Render(2);
    EXPECT_EQ(out[0], 0.3f);
    EXPECT_EQ(out[1], 0.4f);
}

// The one-pass voice mixer against the sample routine followed by the
// channel pass, on random voices: every format, mono, stereo and 5.1 output,
// pitch 1 and 0.75-1.25, random positions, loops, queues (of the same and of
// another layout), gains, ramps and fades to 0. Bus samples must match bit
// for bit, and so must the frames produced.
// The channel pass as it was written first, one strided loop per pair: the
// reference that the one-pass mixer is held to.
void ReferenceChannelPass(const ALCdevice_struct* d, int cs, const float* src, int cd, float* dst, const float* from,
                          const float* to, int r, int m)
{
    for (int j = 0; j < cs; ++j) {
        for (int k = 0; k < cd; ++k) {
            const float g = ChannelMapGain(d, cs, cd, j, k);
            const float g0 = g * from[k], g1 = g * to[k];
            const float slope = r > 0 ? (g1 - g0) / float(r) : 0.0f;
            if (std::fabs(slope) > 1.1920929e-7f) {
                for (int i = 0; i < std::min(r, m); ++i) dst[i * cd + k] += (g0 + float(i) * slope) * src[i * cs + j];
            } else if (std::fabs(g0) > 0.001f) {
                for (int i = 0; i < m; ++i) dst[i * cd + k] += g0 * src[i * cs + j];
            }
        }
    }
}

TEST_F(Mixer, OnePassVoiceMatchesRoutineAndChannelPass)
{
    std::mt19937 random(4141);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    const uint32_t formats[] = {AL_FORMAT_MONO8,   AL_FORMAT_MONO16,   AL_FORMAT_MONO_FLOAT32,
                                AL_FORMAT_STEREO8, AL_FORMAT_STEREO16, AL_FORMAT_STEREO_FLOAT32};
    const uint32_t outputs[] = {AL_FORMAT_MONO16, AL_FORMAT_STEREO16, AL_FORMAT_51CHN16};
    ALCcontext* context = GetCurrentContext();
    std::vector<std::vector<uint8_t>> kept; // buffers point at their data
    auto makeBuffer = [&](uint32_t format, uint32_t frames) {
        const int bytes = FormatBytesPerSample(format), samples = int(frames) * FormatChannels(format);
        std::vector<uint8_t>& data = kept.emplace_back(size_t(samples) * size_t(bytes));
        for (int i = 0; i < samples; ++i) {
            if (bytes == 1) data[size_t(i)] = uint8_t(random());
            else if (bytes == 2) reinterpret_cast<int16_t*>(data.data())[i] = int16_t(random());
            else reinterpret_cast<float*>(data.data())[i] = uniform(-1.0f, 1.0f);
        }
        return ALC_FindBuffer(context, MakeBuffer(format, data.data(), int32_t(data.size()), 48000));
    };
    std::vector<float> scratch(2 * 700), expected, actual;
    for (int round = 0; round < 3000; ++round) {
        const uint32_t format = formats[below(6)];
        ALbuffer* buffer = makeBuffer(format, 1 + below(400));
        ALbuffer* next = below(3) == 0 ? makeBuffer(below(4) == 0 ? formats[below(6)] : format, 1 + below(300))
                                       : nullptr;
        buffer->queueNext = next;
        if (below(2)) {
            buffer->loopStart = below(buffer->length);
            buffer->loopEnd = below(4) == 0 ? buffer->length + 5 : buffer->loopStart + 1 + below(buffer->length);
        } else {
            buffer->loopStart = 0;
            buffer->loopEnd = buffer->length;
        }
        uint32_t id = MakeFlatSource(0);
        ALsource* source = ALC_FindSource(context, id);
        source->looping = below(2) != 0;
        source->pitch = below(2) ? 1.0f : uniform(0.75f, 1.25f);
        source->periodDoppler = 1.0f;
        source->positionFrames = below(buffer->length + 2); // at times at or past the end
        source->positionFraction = source->pitch == 1.0f && below(4) ? 0 : below(0x4000);

        ALCdevice_struct d;
        d.format = outputs[below(3)];
        d.frequency = 48000;
        SetupSpeakers(&d);
        const int cd = int(d.channels), cs = FormatChannels(format);
        float from[kMaxOutputChannels] = {}, to[kMaxOutputChannels] = {};
        for (int k = 0; k < cd; ++k) {
            from[k] = below(5) == 0 ? 0.0005f : uniform(0.0f, 1.0f);
            const uint32_t kind = below(4); // steady, ramp, fade to 0, below the threshold
            to[k] = kind == 0 ? from[k] : kind == 1 ? uniform(0.0f, 1.0f) : kind == 2 ? 0.0f : 0.0009f;
        }
        const int frames = 1 + int(below(700));
        const int ramp = below(3) == 0 ? 0 : frames;
        SCOPED_TRACE(testing::Message() << "round " << round << " format " << format << " cd " << cd << " pitch "
                                        << source->pitch << " frames " << frames << " ramp " << ramp);

        expected.assign(size_t(frames) * size_t(cd), 0.0f);
        for (float& x : expected) x = uniform(-1.0f, 1.0f);
        actual = expected;
        const int produced = Mix_RoutineFor(format)(scratch.data(), frames, buffer, source, &d);
        ReferenceChannelPass(&d, cs, scratch.data(), cd, expected.data(), from, to, ramp, std::min(produced, frames));
        EXPECT_EQ(Mix_Voice(&d, buffer, source, cd, actual.data(), from, to, ramp, frames), produced);
        ASSERT_EQ(std::memcmp(actual.data(), expected.data(), expected.size() * sizeof(float)), 0);

        buffer->queueNext = nullptr;
        vvalDeleteSources(1, &id);
    }
}

// A voice's gains are kept from period to period while nothing they follow
// from changes: each input changed once between periods gives the samples of
// gains computed afresh every period, and changes them.
TEST_F(Mixer, KeptGainsFollowEveryInput)
{
    using Change = void (*)(ALsource*, ALCcontext*, ALCdevice_struct*);
    const struct Case {
        const char* name;
        Change change;
    } cases[] = {
        {"source gain", [](ALsource* s, ALCcontext*, ALCdevice_struct*) { s->targetGain = 0.4f; }},
        {"position", [](ALsource* s, ALCcontext*, ALCdevice_struct*) { s->position[0] = -2.0f; }},
        {"velocity", [](ALsource* s, ALCcontext*, ALCdevice_struct*) { s->velocity[2] = -3.0f; }},
        {"direction", [](ALsource* s, ALCcontext*, ALCdevice_struct*) { s->direction[0] = 1.0f; }},
        {"cone inner", [](ALsource* s, ALCcontext*, ALCdevice_struct*) { s->coneInnerAngle = 5.0f; }},
        {"cone outer", [](ALsource* s, ALCcontext*, ALCdevice_struct*) { s->coneOuterAngle = 90.0f; }},
        {"cone outer gain", [](ALsource* s, ALCcontext*, ALCdevice_struct*) { s->coneOuterGain = 0.9f; }},
        {"relative", [](ALsource* s, ALCcontext*, ALCdevice_struct*) { s->relative = true; }},
        {"distance model", [](ALsource* s, ALCcontext*, ALCdevice_struct*) { s->distanceModel = AL_LINEAR_DISTANCE; }},
        {"reference distance", [](ALsource* s, ALCcontext*, ALCdevice_struct*) { s->referenceDistance = 2.0f; }},
        {"max distance", [](ALsource* s, ALCcontext*, ALCdevice_struct*) { s->maxDistance = 3.0f; }},
        {"rolloff", [](ALsource* s, ALCcontext*, ALCdevice_struct*) { s->rolloffFactor = 0.5f; }},
        {"min gain", [](ALsource* s, ALCcontext*, ALCdevice_struct*) { s->minGain = 0.9f; }},
        {"direct gain only", [](ALsource* s, ALCcontext*, ALCdevice_struct*) { s->directGainOnly = true; }},
        {"source doppler", [](ALsource* s, ALCcontext*, ALCdevice_struct*) { s->dopplerFactor = 3.0f; }},
        {"listener position", [](ALsource*, ALCcontext* c, ALCdevice_struct*) { c->listenerPosition[2] = 1.0f; }},
        {"listener velocity", [](ALsource*, ALCcontext* c, ALCdevice_struct*) { c->listenerVelocity[0] = 20.0f; }},
        {"listener forward", [](ALsource*, ALCcontext* c, ALCdevice_struct*) { c->listenerForward[0] = 1.0f; }},
        {"listener up", [](ALsource*, ALCcontext* c, ALCdevice_struct*) { c->listenerUp[1] = -1.0f; }},
        {"listener gain", [](ALsource*, ALCcontext* c, ALCdevice_struct*) { c->listenerGain = 0.5f; }},
        {"doppler factor", [](ALsource*, ALCcontext* c, ALCdevice_struct*) { c->dopplerFactor = 2.0f; }},
        {"doppler velocity", [](ALsource*, ALCcontext* c, ALCdevice_struct*) { c->dopplerVelocity = 0.1f; }},
        {"speed of sound", [](ALsource*, ALCcontext* c, ALCdevice_struct*) { c->speedOfSound = 30.0f; }},
        {"speaker layout", [](ALsource*, ALCcontext*, ALCdevice_struct* d) {
             SetupSpeakersWithLayout(d, "front-left=-30,front-right=30");
         }},
    };
    std::vector<int16_t> data(4096);
    for (size_t i = 0; i < data.size(); ++i) data[i] = int16_t(12000.0 * std::sin(double(i) * 0.05));
    const uint32_t b = MakeBuffer(AL_FORMAT_MONO16, data.data(), int32_t(data.size() * 2), 48000);
    ALCcontext* c = GetCurrentContext();
    // Three periods of two voices, the first changed after the first period;
    // `afresh` drops the kept gains before every period.
    auto run = [&](Change change, bool afresh) {
        Mixer_ResetLastMixTime();
        SetupSpeakersWithLayout(device, "");
        const float at[3] = {0.5f, 0, 0}, forward[3] = {0, 0, -1}, up[3] = {0, 1, 0}, still[3] = {0, 0, 0};
        std::memcpy(c->listenerPosition, at, sizeof at);
        std::memcpy(c->listenerVelocity, still, sizeof still);
        std::memcpy(c->listenerForward, forward, sizeof forward);
        std::memcpy(c->listenerUp, up, sizeof up);
        c->listenerGain = 1.0f, c->dopplerFactor = 1.0f, c->dopplerVelocity = 1.0f, c->speedOfSound = 343.3f;
        uint32_t ids[2];
        for (int v = 0; v < 2; ++v) {
            ids[v] = MakeSource(b);
            ALsource* s = ALC_FindSource(c, ids[v]);
            // A reused record keeps its settings: every one the gains read is set.
            s->looping = true;
            const float place[3] = {v ? -1.0f : 3.0f, 0, -4.0f}, moving[3] = {1.0f, 0, 0.5f}, facing[3] = {0, 0, 1};
            std::memcpy(s->position, place, sizeof place);
            std::memcpy(s->velocity, moving, sizeof moving);
            std::memcpy(s->direction, facing, sizeof facing);
            s->coneInnerAngle = 20.0f, s->coneOuterAngle = 200.0f, s->coneOuterGain = 0.25f;
            s->distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
            s->referenceDistance = 1.0f, s->maxDistance = 50.0f, s->rolloffFactor = 1.0f;
            s->minGain = 0.0f, s->dopplerFactor = 1.0f, s->targetGain = 0.8f;
            s->relative = false, s->directGainOnly = false;
            vvalSourcePlay(ids[v]);
        }
        std::vector<float> out;
        for (int period = 0; period < 3; ++period) {
            if (period == 1 && change) change(ALC_FindSource(c, ids[0]), c, device);
            if (afresh) {
                for (uint32_t id : ids) ALC_FindSource(c, id)->gainCache.valid = false;
                c->gainKey = GainContextKey{};
            }
            const std::vector<float> block = Render(256);
            out.insert(out.end(), block.begin(), block.end());
        }
        vvalDeleteSources(2, ids);
        return out;
    };
    const std::vector<float> unchanged = run(nullptr, false);
    ASSERT_EQ(unchanged, run(nullptr, true));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<float> kept = run(k.change, false), afresh = run(k.change, true);
        ASSERT_EQ(kept.size(), afresh.size());
        EXPECT_EQ(std::memcmp(kept.data(), afresh.data(), kept.size() * sizeof(float)), 0);
        EXPECT_NE(kept, unchanged); // the change reaches the samples
    }
}

class Mixer16 : public AudioTest {
protected:
    uint32_t DeviceFormat() const override { return AL_FORMAT_STEREO16; }
};

// Conversion to 16-bit output: scaled by 32768, clamped, truncated.
TEST_F(Mixer16, OutputConversionClampsAndTruncates)
{
    const float data[] = {1.5f, -1.5f, 0.99999f, -0.00002f};
    const uint32_t s = MakeFlatSource(MakeBuffer(AL_FORMAT_MONO_FLOAT32, data, sizeof data, 48000));
    vvalSourcePlay(s);
    int16_t out[8] = {};
    ManualDevice_Render(device, out, 4);
    const int16_t expect[] = {32767, 32767, -32768, -32768, 32767, 32767, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expect[i]) << i;
}

} // namespace
} // namespace audio_test

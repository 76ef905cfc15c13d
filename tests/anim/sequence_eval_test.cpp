// Parameter tracks (samples, values, integrals, the parameter table and the
// value block), head folding by loop mode, and the evaluation tree: node
// matrices through nested tracks and sequences, inheritance, the nesting
// bound and the collector keeping every node.
#include <cmath>
#include <string>
#include <vector>

#include "anim/anim_curve.h"
#include "anim/sequence_eval.h"
#include "anim/sequence_playback.h"
#include "anim_fixture.h"
#include "core/matrix.h"
#include "core/method.h"
#include "platform/console.h"

namespace
{

// One row of key data for RealSamplesFromKeysTable. Each becomes a keyframe with a single value,
// so it fills channel 0 alone. The tables build rows by position, as in {10, 5, false, 3}, so the
// order of the fields is part of their meaning.
struct RealKey {
    float frame, length;
    bool stretch;
    float value;
};

// Holds one sequence of 60 frames for the tests to hang tracks on. That length matches the 60
// passed by hand to the ParamTrack and EvaluateParameterTracks calls, which take it as an
// argument; a change to one needs the other changed too.
class SequenceEvalTest : public AnimObjectsTest
{
  protected:
    // The sequence that Top adds to and Evaluate runs. Tests with a table of trees replace it for
    // each row, so a row starts without the tracks of the row before.
    CSequence* seq = nullptr;
    void SetUp() override
    {
        AnimObjectsTest::SetUp();
        seq = CSequenceManager::CreateSequence();
        seq->length = 60.0f;
    }
    // A top-level track of the sequence.
    CSequenceBaseTrack* Top(int32_t type)
    {
        auto* t = new CSequenceBaseTrack(type);
        seq->PushTrack(t);
        return t;
    }
    // A parameter sub-track (pushed in front of the owner's children).
    static CSequenceBaseTrack* Param(CSequenceBaseTrack* owner, int32_t type, const char* name)
    {
        // The name has to be in place before UpdateParameterKind, which takes no argument and has
        // to work from what the track already holds. A name that is no parameter, such as
        // "sprite", is accepted here and simply yields no value later.
        auto* t = new CSequenceBaseTrack(type);
        t->name = Sequence_CopyText(name);
        t->UpdateParameterKind();
        owner->PushChild(t);
        return t;
    }
    // A keyframe with one real key per value (channels 0, 1, ...).
    static void AddReal(CSequenceBaseTrack* t, float frame, float length, bool stretch, std::vector<float> values)
    {
        KeyChannelMap map(1);
        for (size_t c = 0; c < values.size(); ++c) {
            auto* key = new CRealTrackKey();
            // The channel number is stored twice, in the key and as the map's index, and the two
            // must agree. Values {4, 6} become key 4 on channel 0 and key 6 on channel 1.
            key->channel = static_cast<int32_t>(c);
            key->value = values[c];
            map.Insert(static_cast<int32_t>(c), key);
        }
        // The map is a local that ends with this call, but the keys live on in the store: the
        // colour test reads one back through store->keys and changes it.
        t->store->AddKeyframe(frame, length, stretch, false, map);
    }
    // Unlike AddReal, one key on channel 0 carries the whole packed colour. Evaluation then splits
    // it into components, so the channels asked for when reading are not the channels of the keys.
    static void AddColour(CSequenceBaseTrack* t, float frame, float length, bool stretch, uint32_t colour)
    {
        KeyChannelMap map(1);
        auto* key = new CColorTrackKey();
        key->channel = 0;
        key->colour = colour;
        map.Insert(0, key);
        t->store->AddKeyframe(frame, length, stretch, false, map);
    }
    // Evaluates a channel only for its side effect, which is to fill sampledChannels for the
    // track, and returns a copy of the samples. The at() call throws if the channel was not built,
    // rather than reading past the vector.
    static std::vector<CurveSample> Samples(CSequenceBaseTrack* t, int32_t n)
    {
        float unused;
        ParamTrack_EvaluateChannel(t, n, 0.0f, 60.0f, &unused);
        return t->sampledChannels.at(static_cast<size_t>(n)).samples;
    }
    // Evaluates the sequence at a head step with the identity as element matrix.
    void Evaluate(CSequenceInstance* inst, float previous, float head, float direction = 1.0f)
    {
        SequenceEvalContext ctx;
        ctx.instance = inst;
        float world[16];
        Matrix_Identity(world);
        // The order changes here: this helper takes the previous head first, while
        // EvaluateTrackTree takes the current head before the previous one.
        EvaluateTrackTree(ctx, seq, &inst->firstNode, nullptr, inst, world, nullptr, seq->firstTrack, head,
                                   previous, direction, false);
    }
    // Transforms a point as a row vector with z = 0: the x axis is in elements 0 and 1, the y axis
    // in 4 and 5, and the move in 12 and 13. To go from a child's space outwards, apply the
    // child's matrix first and then the parent's.
    static void Apply(const float* m, float x, float y, float* out)
    {
        out[0] = x * m[0] + y * m[4] + m[12];
        out[1] = x * m[1] + y * m[5] + m[13];
    }
};

// Checks how keys turn into samples. A key of length 1 gives one sample, while a longer one adds a
// second at frame + length: 10 + 5 = 15. A stretched key repeats its value at the next key's
// frame, so two samples share x = 10. With no next key it runs to one past the sequence length, 60
// + 1 = 61.
TEST_F(SequenceEvalTest, RealSamplesFromKeysTable)
{
    struct Case {
        const char* what;
        std::vector<RealKey> keys;
        std::vector<CurveSample> samples;
    } cases[] = {
        {"one short key", {{10, 1, false, 3}}, {{10, 3}}},
        {"a held key", {{10, 5, false, 3}}, {{10, 3}, {15, 3}}},
        {"a stretched key meets the next", {{0, 1, true, 0}, {10, 1, false, 1}}, {{0, 0}, {10, 0}, {10, 1}}},
        {"a stretched last key holds past the end", {{50, 1, true, 2}}, {{50, 2}, {61, 2}}},
    };
    for (const Case& c : cases) {
        // A new owner and parameter track for each row, so keys from earlier rows cannot add
        // samples to this one.
        CSequenceBaseTrack* owner = Top(TRACK_GROUP);
        CSequenceBaseTrack* t = Param(owner, TRACK_REAL, "gain");
        for (const RealKey& k : c.keys)
            AddReal(t, k.frame, k.length, k.stretch, {k.value});
        const std::vector<CurveSample> got = Samples(t, 0);
        // This must be an ASSERT: the loop below indexes the expected samples by the size of the
        // actual ones, and would run past the end if there were too many.
        ASSERT_EQ(got.size(), c.samples.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_FLOAT_EQ(got[i].x, c.samples[i].x) << c.what << " sample " << i;
            EXPECT_FLOAT_EQ(got[i].y, c.samples[i].y) << c.what << " sample " << i;
        }
    }
}

TEST_F(SequenceEvalTest, ValuesStepOrInterpolateAndIntegrate)
{
    CSequenceBaseTrack* owner = Top(TRACK_GROUP);
    CSequenceBaseTrack* t = Param(owner, TRACK_REAL, "gain");
    AddReal(t, 0, 1, true, {0});
    AddReal(t, 10, 1, false, {1});
    float v = -1;
    // Even with interpolation on, this track steps. Its samples are (0,0), (10,0) and (10,1), so
    // 9.5 lies between two zeros and gives 0. At 10 the later of the two samples counts and gives
    // 1, which is then held, as the check at 40 shows.
    t->interpolation = 1;
    ASSERT_TRUE(ParamTrack_GetValue(t, 0, 9.5f, 60, &v));
    EXPECT_FLOAT_EQ(v, 0.0f);
    ASSERT_TRUE(ParamTrack_GetValue(t, 0, 10.0f, 60, &v));
    EXPECT_FLOAT_EQ(v, 1.0f);
    ASSERT_TRUE(ParamTrack_GetValue(t, 0, 40.0f, 60, &v));
    EXPECT_FLOAT_EQ(v, 1.0f);

    // A constant 0.5 over [10, 14] integrates to 2.
    CSequenceBaseTrack* speed = Param(owner, TRACK_REAL, "image_speed");
    AddReal(speed, 0, 30, false, {0.5f});
    // ParamTrack_IntegrateChannel is not given the sequence length, so the value is asked for
    // first, with the length of 60. The integral then covers a flat 0.5 for 4 frames.
    ASSERT_TRUE(ParamTrack_GetValue(speed, 0, 12, 60, &v));
    ASSERT_TRUE(ParamTrack_IntegrateChannel(speed, 0, 10, 14, &v));
    EXPECT_FLOAT_EQ(v, 2.0f);
    // A linear ramp 0 -> 1 over [0, 10] integrates to 5 over the whole ramp.
    CSequenceBaseTrack* ramp = Param(owner, TRACK_REAL, "image_speed");
    ramp->interpolation = 1;
    AddReal(ramp, 0, 1, true, {0});
    AddReal(ramp, 10, 1, false, {1});
    ASSERT_TRUE(ParamTrack_GetValue(ramp, 0, 5, 60, &v));
    EXPECT_FLOAT_EQ(v, 0.0f); // (0,0),(10,0),(10,1): a step at 10
    // The samples are again (0,0), (10,0) and (10,1). The stretch from 0 to 10 adds nothing, and
    // the value 1 held from 10 to 12 adds 2.
    ASSERT_TRUE(ParamTrack_IntegrateChannel(ramp, 0, 0, 12, &v));
    EXPECT_FLOAT_EQ(v, 2.0f);

    // A disabled track or one without keys gives nothing.
    CSequenceBaseTrack* empty = Param(owner, TRACK_REAL, "gain");
    EXPECT_FALSE(ParamTrack_GetValue(empty, 0, 1, 60, &v));
    // The same track gave values above, so the tag alone is what makes the next call return false.
    t->AddTag(TRACK_TAG_DISABLE, -1);
    EXPECT_FALSE(ParamTrack_GetValue(t, 0, 1, 60, &v));
}

// Checks the rules that effect parameters have beyond plain real ones: a default before the first
// sample, flooring for integer parameters, and a bypass channel 0 that steps even when the track
// interpolates.
TEST_F(SequenceEvalTest, AudioEffectChannelsTable)
{
    // Channels 0 and 1 sampled at 20 (4, 6) and 30 (8, 10); one track with a
    // single keyframe at 20. Rows: a real parameter with default 2, an
    // integer one with default 3.
    const AudioEffectParamDesc real{"level", 0, 100, 2, false};
    const AudioEffectParamDesc whole{"steps", 0, 100, 3, true};
    CSequenceBaseTrack* owner = Top(TRACK_AUDIO);
    CSequenceBaseTrack* two = Param(owner, TRACK_AUDIO_EFFECT, "audioEffect_gain");
    // Keys of length 1 that are not stretched give one sample each, so channel 1 has just (20, 6)
    // and (30, 10). The rows interpolate between these.
    AddReal(two, 20, 1, false, {4, 6});
    AddReal(two, 30, 1, false, {8, 10});
    CSequenceBaseTrack* one = Param(owner, TRACK_AUDIO_EFFECT, "audioEffect_gain");
    AddReal(one, 20, 1, false, {4, 6});
    // Worked rows on channel 1: at 10 the ramp from default 2 at frame 0 to 6 at frame 20 is half
    // way, giving 4. At 25 it is half way from 6 to 10, giving 8. At 21 the value 6.4 is floored
    // to 6. With a single sample there is no ramp, so 10 gives the plain default 2.
    struct Case {
        const char* what;
        CSequenceBaseTrack* track;
        int32_t interpolation, channel;
        const AudioEffectParamDesc* row;
        float t;
        bool given;
        float want;
    } cases[] = {
        {"ramps from the default at 0", two, 1, 1, &real, 10, true, 4},
        {"between samples", two, 1, 1, &real, 25, true, 8},
        {"integer parameters are floored", two, 1, 1, &whole, 21, true, 6},
        {"after the last sample", two, 1, 1, &real, 40, true, 10},
        {"bypass never interpolates", two, 1, 0, &whole, 25, true, 4},
        {"bypass before the first sample: the default", two, 1, 0, &whole, 10, true, 3},
        {"stepped: the default before the first sample", two, 0, 1, &real, 10, true, 2},
        {"stepped: the sample at or before", two, 0, 1, &real, 29, true, 6},
        {"one sample: the default before it", one, 1, 1, &real, 10, true, 2},
        {"one sample: its value after", one, 1, 1, &real, 50, true, 6},
    };
    for (const Case& c : cases) {
        // The rows share two tracks, so the interpolation is set anew each time and no row depends
        // on the one before. The value starts at -1, which no row expects, so an output left
        // unwritten shows up.
        c.track->interpolation = c.interpolation;
        float v = -1;
        EXPECT_EQ(ParamTrack_GetEffectValue(c.track, c.channel, c.t, 60, *c.row, &v), c.given) << c.what;
        EXPECT_FLOAT_EQ(v, c.want) << c.what;
    }
    // Interpolated before a first sample at frame 0 there is no span: no value.
    CSequenceBaseTrack* atZero = Param(owner, TRACK_AUDIO_EFFECT, "audioEffect_gain");
    atZero->interpolation = 1;
    AddReal(atZero, 0, 1, false, {1, 1});
    AddReal(atZero, 5, 1, false, {2, 2});
    float v = -1;
    EXPECT_FALSE(ParamTrack_GetEffectValue(atZero, 1, -1, 60, real, &v));
    atZero->AddTag(TRACK_TAG_DISABLE, -1);
    // Frame 3 lies between the samples at 0 and 5 and would otherwise have a value; the disable
    // tag is what takes it away.
    EXPECT_FALSE(ParamTrack_GetEffectValue(atZero, 1, 3, 60, real, &v));
    // The effect kinds of the parameters 35 to 45, and none outside them.
    const int32_t kinds[] = {-1, 0, 11, 1, 2, 8, 3, 9, 4, 7, 5, 6, -1};
    for (int32_t p = 34; p <= 46; ++p)
        EXPECT_EQ(SequenceParameter_EffectKind(p), kinds[p - 34]) << p;
}

TEST_F(SequenceEvalTest, AudioEffectTracksWithoutAudioMakeNothingAndAskEachPass)
{
    // Static so that the callback can append to it without capturing anything. It keeps its text
    // between runs of the test in one process, which is why it is cleared first.
    static std::string heard;
    heard.clear();
    // These settings are global to the process. Both are set back before the checks, so console
    // text from later tests does not reach this callback.
    g_ConsoleSettings.stdoutOff = true;
    g_ConsoleSettings.outputCallback = [](const char* text) { heard += text; };
    CSequenceBaseTrack* audio = Top(TRACK_AUDIO);
    CSequenceBaseTrack* bus = Param(audio, TRACK_AUDIO_EFFECT, "audioEffect_bus");
    AddReal(bus, 0, 30, false, {0, 0.5f});
    CSequenceBaseTrack* gain = Param(audio, TRACK_AUDIO_EFFECT, "audioEffect_gain");
    AddReal(gain, 0, 30, false, {0, 0.5f});
    TrackEvalValues v;
    // Two passes at different heads, both inside the 30 frames of the keys. The counts below
    // expect two warnings of each kind, one per pass.
    for (float head : {1.0f, 2.0f})
        EvaluateParameterTracks(audio, head, 60, v, 0xFFFFFFFFu);
    g_ConsoleSettings.outputCallback = nullptr;
    g_ConsoleSettings.stdoutOff = false;
    EXPECT_EQ(audio->bus, nullptr);
    EXPECT_EQ(gain->effect, nullptr);
    EXPECT_EQ(v.setMask, 0u) << "bus and effect parameters set no bit";
    // Nothing was made, so every pass asks the audio front again, and the
    // front marks each call made before start-up.
    const auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = heard.find(what); at != std::string::npos; at = heard.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("Warning: Prevented call into an uninitialised vval from Audio_BusCreate\n"), 2u) << heard;
    EXPECT_EQ(count("Warning: Prevented call into an uninitialised vval from Audio_EffectStructCreate\n"), 2u)
        << heard;
}

TEST_F(SequenceEvalTest, CurveKeysMapTheirCurveOntoTheKeySpan)
{
    // A linear ramp from 0 to 10 over the curve's x from 0 to 1.
    auto ramp = [] {
        auto* curve = new CAnimCurve();
        auto* channel = new CAnimCurveChannel();
        for (float x : {0.0f, 1.0f}) {
            auto* p = new CCurvePoint();
            p->posx = x;
            p->value = 10 * x;
            channel->AddPoint(p);
        }
        curve->AddChannel(channel);
        return curve;
    };
    // The value is 10 times the share of the key's span that has passed. Over 4 frames from 10,
    // frame 12 is half way and gives 5. A length of 2.5 spans 10 to 12, so 11 is half way.
    // Stretched, the span is 10 to 20 and 15 is half way.
    struct Case {
        const char* what;
        float length;
        bool stretch;
        float at, want;
    } cases[] = {
        {"half way over 4 frames", 4, false, 12, 5},
        {"a length of 2.5 maps onto 2 frames", 2.5f, false, 11, 5},
        {"a stretched key reaches the next key at 20", 1, true, 15, 5},
        {"past the curve's end", 4, false, 16, 10},
    };
    for (const Case& c : cases) {
        CSequenceBaseTrack* owner = Top(TRACK_GROUP);
        CSequenceBaseTrack* t = Param(owner, TRACK_REAL, "gain");
        t->interpolation = 1;
        KeyChannelMap map(1);
        auto* key = new CRealTrackKey();
        key->channel = 0;
        key->SetEmbeddedCurve(ramp());
        map.Insert(0, key);
        t->store->AddKeyframe(10, c.length, c.stretch, false, map);
        // This key gives the stretched row its end at 20. Its value equals the curve's last one,
        // so in the row at 16, after the curve has ended at 14, interpolating towards 20 still
        // gives 10.
        AddReal(t, 20, 1, false, {10});
        float v = -1;
        ASSERT_TRUE(ParamTrack_GetValue(t, 0, c.at, 60, &v)) << c.what;
        EXPECT_NEAR(v, c.want, 1e-4) << c.what;
    }
    // A key naming a curve that is not there adds nothing, with one line.
    CSequenceBaseTrack* t = Param(Top(TRACK_GROUP), TRACK_REAL, "gain");
    KeyChannelMap map(1);
    auto* missing = new CRealTrackKey();
    missing->channel = 0;
    // No curve with this index is set up here, so the key adds no samples. That leaves (10, 7) as
    // the only one, and frame 1, which lies before it, takes its value of 7.
    missing->curveIndex = 40;
    map.Insert(0, missing);
    t->store->AddKeyframe(0, 4, false, false, map);
    AddReal(t, 10, 1, false, {7});
    float v = -1;
    ASSERT_TRUE(ParamTrack_GetValue(t, 0, 1, 60, &v));
    EXPECT_FLOAT_EQ(v, 7);
    EXPECT_EQ(Samples(t, 0).size(), 1u);
}

// Colour channels place the holding sample one frame before the next key, where real ones place it
// on the key's own frame. Channel 0 is alpha, with samples (0,0), (9,0) and (10,1), so the change
// happens between 9 and 10 and frame 9.5 gives 0.5.
TEST_F(SequenceEvalTest, ColourChannelsHoldAFrameEarlierAndPack)
{
    CSequenceBaseTrack* owner = Top(TRACK_GROUP);
    CSequenceBaseTrack* t = Param(owner, TRACK_COLOUR, "image_blend");
    t->interpolation = 1;
    AddColour(t, 0, 1, true, 0x00FFFFFFu);
    AddColour(t, 10, 1, false, 0xFF0000FFu);
    const std::vector<CurveSample> alpha = Samples(t, 0);
    ASSERT_EQ(alpha.size(), 3u);
    EXPECT_FLOAT_EQ(alpha[1].x, 9.0f);
    EXPECT_FLOAT_EQ(alpha[2].x, 10.0f);
    float a = 0;
    ASSERT_TRUE(ParamTrack_EvaluateChannel(t, 0, 9.5f, 60, &a));
    EXPECT_FLOAT_EQ(a, 0.5f);
    uint32_t word = 0;
    ASSERT_TRUE(ParamTrack_GetColour(t, 10, 60, &word));
    EXPECT_EQ(word, 0xFF0000FFu);
    ASSERT_TRUE(ParamTrack_GetColour(t, 0, 60, &word));
    EXPECT_EQ(word, 0x00FFFFFFu);
    // A change to the store is seen at the next counter value.
    static_cast<CColorTrackKey*>(t->store->keys[1]->GetFirstKey())->colour = 0xFF00FF00u;
    t->store->keys[1]->TakeStamp();
    t->store->TakeStamp();
    ASSERT_TRUE(ParamTrack_GetColour(t, 10, 60, &word));
    EXPECT_EQ(word, 0xFF00FF00u);
    // A channel past blue is no component of the colour.
    ASSERT_TRUE(ParamTrack_EvaluateChannel(t, 4, 10, 60, &a));
    EXPECT_EQ(a, 0.0f);
}

// Names match whatever their case, as "Position" and "SCALE" show. A name that is no parameter
// gives 0, and so does a null pointer, so 0 means "not a parameter" to callers.
TEST_F(SequenceEvalTest, ParameterNamesTable)
{
    struct Case {
        const char* name;
        int32_t parameter;
    } cases[] = {{"Position", 14},       {"SCALE", 15},          {"image_angle", 8},
                 {"image_blend", 10},    {"frame_size", 20},     {"paragraphSpacing", 23},
                 {"textEffect_shadowOffset", 32}, {"audioEffect_tremolo", 45}, {"sprite", 0}, {nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(SequenceParameter_FromName(c.name), c.parameter) << (c.name ? c.name : "(none)");
}

TEST_F(SequenceEvalTest, ParameterBlockFromSubTracks)
{
    CSequenceBaseTrack* owner = Top(TRACK_GROUP);
    // The list runs from the last pushed: "second" comes before "first".
    CSequenceBaseTrack* first = Param(owner, TRACK_REAL, "position");
    AddReal(first, 0, 60, false, {1, 2});
    CSequenceBaseTrack* second = Param(owner, TRACK_REAL, "position");
    AddReal(second, 0, 60, false, {5, 6});
    CSequenceBaseTrack* spacing = Param(owner, TRACK_REAL, "paragraphSpacing");
    AddReal(spacing, 0, 60, false, {7});
    CSequenceBaseTrack* blend = Param(owner, TRACK_COLOUR, "blend_multiply");
    AddColour(blend, 0, 60, false, 0x80FF0000u);
    CSequenceBaseTrack* ignored = Param(owner, TRACK_REAL, "sprite");
    AddReal(ignored, 0, 60, false, {9});
    // A linked track takes its values from the last track of its chain.
    CSequenceBaseTrack* linked = Param(owner, TRACK_REAL, "rotation");
    // The linked track has no keys of its own. It finds the other track by id and reads the same
    // channels there, so rotation gets 1, the x value of "first".
    linked->AddTag(TRACK_TAG_LINK, first->id);

    TrackEvalValues v;
    // The list holds "first" at its end, so its 1 and 2 overwrite the 5 and 6 of "second".
    EvaluateParameterTracks(owner, 3, 60, v, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(v.posX, 1); // the later track in the list wins
    EXPECT_FLOAT_EQ(v.posY, 2);
    EXPECT_FLOAT_EQ(v.rotation, 1);
    EXPECT_FLOAT_EQ(v.paragraphSpacing, 7);
    EXPECT_FLOAT_EQ(v.textEffects.thickness, 0);
    // Index 0 is the lowest byte of the packed colour and index 3 the highest: 0x80FF0000 gives 0,
    // 0, 255/255 and 128/255.
    EXPECT_FLOAT_EQ(v.colourMultiply[0], 0);
    EXPECT_FLOAT_EQ(v.colourMultiply[1], 0);
    EXPECT_FLOAT_EQ(v.colourMultiply[2], 1);
    EXPECT_FLOAT_EQ(v.colourMultiply[3], 128.0f / 255.0f);
    // Two position tracks still make one bit, the linked track sets the bit of its own parameter,
    // and "sprite" sets none.
    EXPECT_EQ(v.setMask, ParamBit(14) | ParamBit(8) | ParamBit(23) | ParamBit(10));
}

// Without applyOnce, the stretched key would give 2 up to frame 10 and 4 after it. The passes at
// head 20 therefore tell a kept value (2) from one evaluated again (4).
TEST_F(SequenceEvalTest, ApplyOnceKeepsItsValueWhileTheMaskKeepsIt)
{
    CSequenceBaseTrack* owner = Top(TRACK_GROUP);
    CSequenceBaseTrack* scale = Param(owner, TRACK_REAL, "scale");
    scale->applyOnce = true;
    AddReal(scale, 0, 1, true, {2, 2});
    AddReal(scale, 10, 1, false, {4, 4});
    CSequenceBaseTrack* shadow = Param(owner, TRACK_REAL, "textEffect_shadowOffset");
    shadow->applyOnce = true;
    AddReal(shadow, 0, 1, true, {1, 1});
    AddReal(shadow, 10, 1, false, {3, 3});
    TrackEvalValues v;
    EvaluateParameterTracks(owner, 0, 60, v, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(v.scaleX, 2);
    EvaluateParameterTracks(owner, 20, 60, v, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(v.scaleX, 2);             // kept
    EXPECT_FLOAT_EQ(v.textEffects.shadowOffsetX, 3); // parameters from 32 up are never kept
    // Clears only the bit of parameter 15, scale. The mask has 32 bits, so it has no place for
    // parameters from 32 up, such as the shadow offset.
    EvaluateParameterTracks(owner, 20, 60, v, ~static_cast<uint32_t>(ParamBit(15)));
    EXPECT_FLOAT_EQ(v.scaleX, 4); // the mask let go of it
    // A bool track of the same parameter gives no value, but one without
    // applyOnce lets go of the kept one: the next pass evaluates it again.
    Param(owner, TRACK_BOOL, "scale");
    EvaluateParameterTracks(owner, 20, 60, v, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(v.scaleX, 4);
    // The pass before this cannot prove anything alone, as 4 is both the kept value and the one at
    // head 20. Going back to head 0, where the key says 2, shows that the value was let go.
    EvaluateParameterTracks(owner, 0, 60, v, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(v.scaleX, 2);
}

TEST_F(SequenceEvalTest, HeadFoldTable)
{
    struct Case {
        int32_t mode;
        float length, head, dir;
        float wantHead, wantDir;
        bool finished, wrapped;
    } cases[] = {
        {0, 10, 10.5f, 1, 10, 1, true, true},    // once, forward past the end
        {0, 10, -1, -1, 0, -1, true, true},      // once, backward past 0
        {0, 10, -1, 1, 0, 1, false, false},      // once, clamped at the far end
        {0, 10, 11, -1, 10, -1, false, false},
        {0, 10, 11, 0, 10, 0, false, false},     // no direction never finishes
        {1, 10, 10.5f, 1, 0.5f, 1, false, true}, // loop wraps forward
        {1, 10, -0.5f, -1, 9.5f, -1, false, true},
        {1, 10, 5, 1, 5, 1, false, false},
        {1, 0, 3, 1, 3, 1, false, true},         // loop with no length: head kept, wrap reported
        {2, 10, 10.5f, 1, 9.5f, -1, false, true}, // ping-pong turns at the end
        {2, 10, -0.5f, -1, 0.5f, 1, false, true}, // and at 0
        {2, 10, 25, 1, 5, 1, false, true},        // two and a half lengths
        {2, 10, 35, 1, 5, -1, false, true},
        {2, 0, 3, 1, 3, 1, false, false},         // ping-pong with no length: head kept
        {2, -4, 3, -1, 3, -1, false, false},
        {7, 10, 30, 1, 30, 1, false, false},      // unknown mode: nothing
    };
    for (const Case& c : cases) {
        seq->loopmode = c.mode;
        seq->length = c.length;
        float head = c.head, dir = c.dir;
        // Finished starts as true so that the rows expecting false prove it gets written, even for
        // an unknown mode. Wrapped starts as false, so the rows expecting true prove that one.
        bool finished = true, wrapped = false;
        seq->WrapHeadPosition(&head, &dir, &finished, &wrapped);
        EXPECT_FLOAT_EQ(head, c.wantHead) << c.mode << " " << c.length << " " << c.head;
        EXPECT_FLOAT_EQ(dir, c.wantDir) << c.mode << " " << c.length << " " << c.head;
        EXPECT_EQ(finished, c.finished) << c.mode << " " << c.head;
        EXPECT_EQ(wrapped, c.wrapped) << c.mode << " " << c.head;
    }
}

// Traces the point (1,0): the inner track scales it to (2,0) and moves it to (7,0), then the outer
// one turns it to (0,-7) and moves it to (10,13). With origin 4 the outer matrix takes 4 off,
// which the child's shift makes up for. With traits bit 0 set that shift is missing, so 7 - 4 = 3
// and y ends at 20 - 3 = 17.
TEST_F(SequenceEvalTest, NodeMatricesThroughANestedTree)
{
    struct Case {
        float originX;
        int32_t traits;
        float wantX, wantY;
    } cases[] = {
        {0, 0, 10, 13}, // (1,0) scaled, moved, turned 90 degrees, moved
        {4, 0, 10, 13}, // the child is shifted back by the parent's origin
        {4, 1, 10, 17}, // traits bit 0: the child is not shifted
    };
    for (const Case& c : cases) {
        seq = CSequenceManager::CreateSequence();
        seq->length = 60;
        CSequenceBaseTrack* outer = Top(TRACK_GROUP);
        outer->traits = c.traits;
        auto* inner = new CSequenceBaseTrack(TRACK_GROUP);
        // Pushed before the parameter tracks, which then go in front of it in the child list. The
        // first child node must still belong to this track, which shows that the parameters before
        // it were passed over.
        outer->PushChild(inner);
        AddReal(Param(outer, TRACK_REAL, "position"), 0, 60, false, {10, 20});
        AddReal(Param(outer, TRACK_REAL, "rotation"), 0, 60, false, {90});
        AddReal(Param(outer, TRACK_REAL, "origin"), 0, 60, false, {c.originX, 0});
        AddReal(Param(inner, TRACK_REAL, "scale"), 0, 60, false, {2, 3});
        AddReal(Param(inner, TRACK_REAL, "position"), 0, 60, false, {5, 0});
        CSequenceInstance* inst = CSequenceManager::CreateInstance();
        Evaluate(inst, 0, 1);
        TrackEvalNode* a = inst->firstNode;
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->OBJECT_KIND, OBJKIND_TRACK_EVAL_NODE);
        TrackEvalNode* b = a->firstChild;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->parent, a);
        EXPECT_EQ(b->track, inner);
        EXPECT_EQ(a->next, nullptr); // parameter tracks take no node
        float p[2], q[2];
        // Child first, then parent: the matrix of a node covers its own step only and does not
        // include its parent's.
        Apply(b->values.matrix, 1, 0, p);
        Apply(a->values.matrix, p[0], p[1], q);
        EXPECT_NEAR(q[0], c.wantX, 1e-4) << c.originX << " " << c.traits;
        EXPECT_NEAR(q[1], c.wantY, 1e-4) << c.originX << " " << c.traits;
    }
}

// The three values pass down in different ways. A colour the child does not set is copied, gains
// multiply (0.5 * 0.5 = 0.25), and image indices add up (2 + 3 = 5).
TEST_F(SequenceEvalTest, ChildrenInheritColourGainAndImageIndex)
{
    CSequenceBaseTrack* outer = Top(TRACK_GROUP);
    auto* inner = new CSequenceBaseTrack(TRACK_GROUP);
    outer->PushChild(inner);
    AddColour(Param(outer, TRACK_COLOUR, "blend_multiply"), 0, 60, false, 0xFF808080u);
    AddReal(Param(outer, TRACK_REAL, "gain"), 0, 60, false, {0.5f});
    AddReal(Param(outer, TRACK_REAL, "image_index"), 0, 60, false, {2});
    AddReal(Param(inner, TRACK_REAL, "gain"), 0, 60, false, {0.5f});
    AddReal(Param(inner, TRACK_REAL, "image_index"), 0, 60, false, {3});
    CSequenceInstance* inst = CSequenceManager::CreateInstance();
    Evaluate(inst, 0, 1);
    const TrackEvalValues& child = inst->firstNode->firstChild->values;
    EXPECT_FLOAT_EQ(child.colourMultiply[0], 128.0f / 255.0f); // taken from the parent
    EXPECT_FLOAT_EQ(child.gain, 0.25f);                       // product
    EXPECT_FLOAT_EQ(child.imageIndex, 5.0f);                  // sum
    // A disabled track gives its node position to the next one.
    auto* hidden = new CSequenceBaseTrack(TRACK_GROUP);
    seq->PushTrack(hidden);
    hidden->AddTag(TRACK_TAG_DISABLE, -1);
    // Remembered to show that the second pass reuses the node object for the outer track instead
    // of making one for the disabled track or replacing it.
    TrackEvalNode* before = inst->firstNode;
    Evaluate(inst, 1, 2);
    EXPECT_EQ(inst->firstNode, before);
    EXPECT_EQ(before->track, outer);
}

TEST_F(SequenceEvalTest, NestedSequencesEvaluateUnderTheirTrackAndStopAt64)
{
    CSequence* nested = CSequenceManager::CreateSequence();
    nested->length = 20;
    nested->playbackSpeed = 30;
    auto* group = new CSequenceBaseTrack(TRACK_GROUP);
    nested->PushTrack(group);
    AddReal(Param(group, TRACK_REAL, "position"), 0, 20, false, {3, 4});
    CSequenceBaseTrack* track = Top(TRACK_SEQUENCE);
    // A sequence key names its sequence by index, not by pointer. That is what lets a sequence
    // hold a key to itself further down.
    auto addKey = [](CSequenceBaseTrack* t, int32_t index) {
        KeyChannelMap map(1);
        auto* key = new CSequenceTrackKey();
        key->channel = 0;
        key->sequenceIndex = index;
        map.Insert(0, key);
        t->store->AddKeyframe(0, 30, false, false, map);
    };
    addKey(track, nested->index);
    CSequenceInstance* inst = CSequenceManager::CreateInstance();
    Evaluate(inst, 1, 2);
    TrackEvalNode* node = inst->firstNode;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->sequenceID, nested->index);
    EXPECT_EQ(node->sequence, nested);
    ASSERT_NE(node->firstChild, nullptr);
    EXPECT_EQ(node->firstChild->track, group);
    EXPECT_FLOAT_EQ(node->firstChild->values.posX, 3);
    // The stack of running sequences must be empty again after a pass, including the one below
    // that is cut off at the bound; a leftover entry would count against the nesting of later
    // passes.
    EXPECT_EQ(SequenceStack_Depth(), 0);

    // A sequence that nests itself ends at the bound.
    CSequenceBaseTrack* self = new CSequenceBaseTrack(TRACK_SEQUENCE);
    // Pushed in front of the group track, so following firstChild goes down through the nested
    // sequence again and again rather than ending at the group.
    nested->PushTrack(self);
    addKey(self, nested->index);
    Evaluate(inst, 2, 3);
    int32_t depth = 0;
    for (TrackEvalNode* n = inst->firstNode; n; n = n->firstChild)
        ++depth;
    // The check allows up to two nodes per level, and so gives a range rather than an exact count.
    // The lower bound makes sure that nesting really went deep and did not stop at the first
    // repeat.
    EXPECT_LE(depth, 2 * (kSequenceMaxNesting + 1));
    EXPECT_GT(depth, kSequenceMaxNesting);
    EXPECT_EQ(SequenceStack_Depth(), 0);
}

TEST_F(SequenceEvalTest, CheckingCollectionKeepsEveryNode)
{
    CSequenceBaseTrack* outer = Top(TRACK_GROUP);
    auto* inner = new CSequenceBaseTrack(TRACK_GROUP);
    outer->PushChild(inner);
    AddReal(Param(inner, TRACK_REAL, "position"), 0, 60, false, {1, 1});
    seq->PushTrack(new CSequenceBaseTrack(TRACK_GROUP));
    CSequenceInstance* inst = CSequenceManager::CreateInstance();
    inst->sequenceIndex = seq->index;
    Evaluate(inst, 0, 1);
    // Weak references see every node the collector frees.
    std::vector<CWeakRef*> weak;
    // Walks the top-level nodes and, from each, the chain of first children. For this tree that
    // reaches all three nodes: the outer group, its inner child and the second group.
    for (TrackEvalNode* n = inst->firstNode; n; n = n->next)
        for (TrackEvalNode* m = n; m; m = m->firstChild) {
            weak.push_back(WeakRef_Create(m));
            // The weak references are collected objects too, so they are held in the container
            // while collections run and are removed again at the end.
            GCObjectContainer_Keep(weak.back());
        }
    ASSERT_EQ(weak.size(), 3u);
    GC_SetCheckMode(true);
    // Collects after each pass, with the head moving on from where the first evaluation left it,
    // so nodes have to survive being reused as well as being made.
    for (int step = 1; step < 4; ++step) {
        Evaluate(inst, static_cast<float>(step), static_cast<float>(step + 1));
        GC_CollectAll();
    }
    GC_SetCheckMode(false);
    EXPECT_EQ(GC_CheckFaults(), 0);
    for (CWeakRef* w : weak) {
        // A target that has become null would mean that the collector freed a node the instance
        // still uses.
        EXPECT_NE(w->target, nullptr);
        GCObjectContainer_Remove(w);
    }
}

TEST_F(SequenceEvalTest, ANodeThatServesAnotherTrackIsEvaluatedAfresh)
{
    // Two group tracks, the first with a gain and a position, the second with
    // another gain: disabling the first hands its node to the second at the
    // same head, which must show its own values, not the first's.
    Top(TRACK_GROUP);
    Top(TRACK_GROUP);
    // Read from the list instead of taken from Top, so the test does not depend on which end a new
    // track is pushed to.
    CSequenceBaseTrack* first = seq->firstTrack;
    CSequenceBaseTrack* second = first->next;
    AddReal(Param(first, TRACK_REAL, "gain"), 0, 60, false, {0.5f});
    AddReal(Param(first, TRACK_REAL, "position"), 0, 60, false, {7, 8});
    AddReal(Param(second, TRACK_REAL, "gain"), 0, 60, false, {0.25f});
    CSequenceInstance* inst = CSequenceManager::CreateInstance();
    Evaluate(inst, 0, 1);
    TrackEvalNode* node = inst->firstNode;
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->values.gain, 0.5f);
    first->AddTag(TRACK_TAG_DISABLE, -1);
    // Previous and current head are both 1, the head of the pass before, so only the change of
    // track can tell the node that its values are out of date.
    Evaluate(inst, 1, 1);
    ASSERT_EQ(inst->firstNode, node);
    EXPECT_EQ(node->track, second);
    EXPECT_FLOAT_EQ(node->values.gain, 0.25f);
    // The second track has no position, so the bit left by the first must be gone; otherwise the
    // old 7 and 8 would still count as set.
    EXPECT_EQ(node->values.setMask & ParamBit(PARAM_POSITION), 0u);
}

// A group of effects is on when one of its parameters is not 0, and the main switch is on when
// some effect is set. NaN compares unequal to 0 and so counts as set. For the shadow offset y
// alone is enough, as {0, 3} shows.
TEST_F(SequenceEvalTest, TextTrackEffectSwitchesTable)
{
    struct Param1 {
        const char* name;
        std::vector<float> values;
    };
    struct Case {
        const char* what;
        std::vector<Param1> params;
        bool enabled, glow, outline, shadow;
    } cases[] = {
        {"no effect parameter: switches as they were", {}, false, true, true, true},
        {"thickness", {{"texteffect_thickness", {2}}}, true, false, false, false},
        {"thickness 0", {{"texteffect_thickness", {0}}}, false, false, false, false},
        {"thickness NaN counts as set", {{"texteffect_thickness", {NAN}}}, true, false, false, false},
        {"glow start", {{"texteffect_glowStart", {1}}}, true, true, false, false},
        {"glow end 0", {{"texteffect_glowEnd", {0}}}, false, false, false, false},
        {"outline", {{"texteffect_outlineDist", {2}}}, true, false, true, false},
        {"shadow softness", {{"textEffect_shadowSoftness", {1}}}, true, false, false, true},
        {"shadow offset y only", {{"textEffect_shadowOffset", {0, 3}}}, true, false, false, true},
        {"shadow offset 0", {{"textEffect_shadowOffset", {0, 0}}}, false, false, false, false},
    };
    for (const Case& c : cases) {
        seq = CSequenceManager::CreateSequence();
        seq->length = 60;
        CSequenceBaseTrack* text = Top(TRACK_TEXT);
        KeyChannelMap map(1);
        auto* key = new CTextTrackKey();
        key->channel = 0;
        map.Insert(0, key);
        // The key covers frames 0 to 30. The passes at heads 1 and 2 are inside it and the last
        // one at 40 is past it.
        text->store->AddKeyframe(0, 30, false, false, map);
        for (const Param1& p : c.params)
            AddReal(Param(text, TRACK_REAL, p.name), 0, 60, false, p.values);
        CSequenceInstance* inst = CSequenceManager::CreateInstance();
        Evaluate(inst, 0, 1);
        // A reference into the node, not a copy. The checks after the later passes see new values
        // only because those passes reuse the same node.
        TextEffectValues& te = inst->firstNode->values.textEffects;
        // All switches are forced on so that a false afterwards must have been written by the next
        // pass. In the row without parameters only the main switch is cleared, and the other three
        // keep this true.
        te.enabled = te.glowEnabled = te.outlineEnabled = te.shadowEnabled = true;
        Evaluate(inst, 1, 2);
        EXPECT_EQ(te.enabled, c.enabled) << c.what;
        EXPECT_EQ(te.glowEnabled, c.glow) << c.what;
        EXPECT_EQ(te.outlineEnabled, c.outline) << c.what;
        EXPECT_EQ(te.shadowEnabled, c.shadow) << c.what;
        // Past the key the record is left as it was.
        te.enabled = true;
        Evaluate(inst, 2, 40);
        EXPECT_TRUE(te.enabled) << c.what;
    }
}

} // namespace

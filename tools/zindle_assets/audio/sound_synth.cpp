/*
 * Builds a sound by summing its tones into one float buffer, and turns such a buffer into 16-bit
 * WAVE bytes. Synthesise allocates the full length, has AddTone mix each tone in, and clamps only
 * after the last one, so tones that cancel each other are not clipped on the way.
 */
#include "sound_synth.h"

#include <algorithm>
#include <cmath>

#include "datafile/wave.h"

namespace ZindleAudio {

namespace {

int64_t Samples(double seconds)
{
    return std::llround(seconds * kSampleRate);
}

// A small linear congruential generator: noise that is the same on every machine.
class Noise {
public:
    explicit Noise(uint32_t seed) : m_state(seed * 2654435761u + 1u) {}
    float Next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        // The top 24 bits over 2^23 give [0, 2), so the result lies in [-1, 1); a state of
        // 0x80000000 gives 0.
        return float(m_state >> 8) / float(1u << 23) - 1.0f;
    }

private:
    uint32_t m_state;
};

void AddTone(const Tone& t, uint32_t seed, std::vector<float>& out)
{
    const int64_t first = Samples(t.start);
    // A tone running past the end is cut there; one starting past it gets a negative count and
    // adds nothing.
    const int64_t count = std::min<int64_t>(Samples(t.length), int64_t(out.size()) - first);
    const double attack = t.attack * kSampleRate, release = t.release * kSampleRate;
    Noise noise(seed);
    double phase = 0;
    float held = noise.Next();
    for (int64_t i = 0; i < count; ++i) {
        const double along = count > 1 ? double(i) / double(count - 1) : 0.0;
        const double hz = t.fromHz + (t.toHz - t.fromHz) * along;
        double v = 0;
        switch (t.wave) {
        case Wave::Sine: v = std::sin(2.0 * M_PI * phase); break;
        case Wave::Square: v = phase - std::floor(phase) < 0.5 ? 1.0 : -1.0; break;
        case Wave::Noise: v = held; break;
        }
        const double before = phase;
        // Summing the phase step by step keeps the wave continuous while the frequency slides.
        phase += hz / kSampleRate;
        // Noise holds its value for a whole cycle: at a steady 441 Hz, about 100 samples. At 0 Hz
        // or below, every sample is new.
        if (t.wave == Wave::Noise && (hz <= 0 || std::floor(phase) != std::floor(before))) held = noise.Next();
        double envelope = 1.0;
        if (attack > 0 && double(i) < attack) envelope = double(i) / attack;
        const double left = double(count - 1 - i);
        // The last sample has nothing left, so a release ends at exactly 0; where attack and
        // release overlap, the lower one wins.
        if (release > 0 && left < release) envelope = std::min(envelope, left / release);
        out[size_t(first + i)] += float(v * envelope * t.level);
    }
}

} // namespace

std::vector<float> Synthesise(const SoundSpec& sound)
{
    std::vector<float> out(size_t(Samples(sound.seconds)), 0.0f);
    uint32_t seed = uint32_t(sound.index) * 97u;
    // Each tone gets its own seed: sound 2 starts at 194, so its tones use 195, 196 and so on.
    for (const Tone& t : sound.tones) AddTone(t, ++seed, out);
    for (float& v : out) v = std::clamp(v, -1.0f, 1.0f);
    return out;
}

std::vector<uint8_t> WaveFileOf(const std::vector<float>& samples)
{
    DataFile::WaveDesc wave;
    wave.sampleRate = kSampleRate;
    wave.samples.reserve(samples.size() * 2);
    for (float v : samples) {
        // Needs samples within [-1, 1] to fit 16 bits. The low byte goes first: 0.5 becomes 16384,
        // stored as 0x00, 0x40.
        const int16_t s = int16_t(std::lround(v * 32767.0f));
        wave.samples.push_back(uint8_t(uint16_t(s)));
        wave.samples.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return DataFile::WaveImage(wave);
}

} // namespace ZindleAudio

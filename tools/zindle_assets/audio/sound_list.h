// The game's sounds as written down in data/zindle/sounds.txt: each sound a
// length and a list of tones (sine, square or noise, a frequency sweep, a
// level and a linear attack and release). The file is read with bounds on
// its size, its line length, every count and every number; a fault names
// its line.
//
//   sound <index> <name> <seconds> <wav|ogg>
//   tone <sine|square|noise> <start s> <length s> <from Hz> <to Hz> <level> <attack s> <release s>
//
// Blank lines and lines starting with '#' are skipped; a tone belongs to the
// sound above it. A sound without tones is silence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZindleAudio {

enum class Wave { Sine, Square, Noise };

struct Tone {
    Wave wave = Wave::Sine;
    double start = 0, length = 0;
    double fromHz = 0, toHz = 0; // noise: how often a new value is drawn (0: every sample)
    double level = 0;
    double attack = 0, release = 0;
};

struct SoundSpec {
    int32_t index = 0;
    std::string name;
    double seconds = 0;
    bool ogg = false; // encoded as Ogg Vorbis by the jingle encoder, else a WAVE image
    std::vector<Tone> tones;
};

inline constexpr size_t kMaxSoundListBytes = 64 * 1024;
inline constexpr size_t kMaxSounds = 256, kMaxTones = 64;
inline constexpr double kMaxSoundSeconds = 10.0;

// The sounds of the text, in file order; nothing, with `error` naming the
// line and the fault, when it is not a list of this form.
std::optional<std::vector<SoundSpec>> ParseSoundList(std::string_view text, std::string& error);
// The same from a file of at most kMaxSoundListBytes.
std::optional<std::vector<SoundSpec>> ReadSoundList(const std::string& path, std::string& error);

} // namespace ZindleAudio

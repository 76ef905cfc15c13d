// The sound, sequence and particle chunks of the game's data file, made from
// the sources under data/zindle/: sounds.txt (synthesised; those marked "ogg"
// are read as encoded by zindle_jingle), sequences/<name>.json and
// particles/<name>.json, one per manifest entry. Every input is read with
// bounds (file size, nesting, counts, ranges) and a fault stops the build
// with the file and the reason.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/particles.h"
#include "datafile/sequences.h"
#include "datafile/writer.h"

namespace ZindleData {

// Where the sources are: the repository's data/zindle and the encoder's output.
struct AudioSources {
    std::string dataDir = HV_ZINDLE_DATA_DIR;
    std::string encodedDir = HV_ZINDLE_AUDIO_OUT;
};

inline constexpr size_t kMaxJsonBytes = 64 * 1024;
inline constexpr int kMaxJsonDepth = 8;

// SOND, AGRP, AUDO, SEQN, PSEM and PSYS in the manifest's order; false with
// `error` naming the file and the fault.
bool AddAudioChunks(DataFile::Writer& w, const AudioSources& from, std::string& error);

// A sequence description: {"name", "length" (steps), "loop", "moments":
// [{"step", "function"}], "tracks": [{"name", "sprite" (a manifest name),
// "from", "length"}]}; played one step a game frame.
std::optional<DataFile::SequenceDesc> ParseSequence(std::string_view json, std::string& error);

// A particle system description: {"name", "emitters": [...]}; its emitters
// are named "<system>_<n>".
struct ParticleSystemSource {
    std::string name;
    std::vector<DataFile::PsemDesc> emitters;
};
std::optional<ParticleSystemSource> ParseParticleSystem(std::string_view json, std::string& error);

} // namespace ZindleData

// One sound for the audio benchmarks: an asset of the given name and length
// in the default audio group (made here), whose group data is a WAV of
// `samples` samples held in `image`, which must outlive the library's use.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/audio_group.h"
#include "audio/sound_asset.h"
#include "audio/vval.h"
#include "datafile/wave.h"

// The sound's index.
inline int32_t BenchSound_Add(const char* name, float duration, size_t samples, std::vector<uint8_t>& image)
{
    int32_t group = -1, sound = -1;
    VVAL_GroupCreate("audiogroup_default", &group);
    SoundAssetDesc d;
    d.name = name;
    d.duration = duration;
    VVAL_AudioAdd(&d, &sound);
    DataFile::WaveDesc w;
    w.samples.assign(samples, 0x10);
    const std::vector<uint8_t> file = DataFile::WaveImage(w);
    image.resize(4 + file.size());
    const uint32_t n = uint32_t(file.size());
    std::memcpy(image.data(), &n, 4);
    std::memcpy(image.data() + 4, file.data(), file.size());
    VVAL_GroupSetAudioData(0, 0, image.data(), image.size());
    return sound;
}

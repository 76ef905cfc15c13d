// Ogg Vorbis images for the tests, made by the encoder tool (hv_ogg_fixture)
// at test time: channel c of frame i carries 0.5 sin(2 pi 220 (c + 1) i / rate).
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/build_files.h"

extern char** environ;

namespace audio_test {

inline bool OggEncoderAvailable()
{
#ifdef HV_OGG_FIXTURE
    return std::filesystem::exists(test_support::BuildFile(HV_OGG_FIXTURE));
#else
    return false;
#endif
}

// The file's path (made once per shape in the temp folder), or empty.
inline std::string OggFixtureFile(int rate, int channels, int frames)
{
#ifdef HV_OGG_FIXTURE
    const auto dir = std::filesystem::temp_directory_path() / ("hv_ogg_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path =
        (dir / (std::to_string(rate) + "_" + std::to_string(channels) + "_" + std::to_string(frames) + ".ogg")).string();
    if (std::filesystem::exists(path)) return path;
    std::string args[] = {test_support::BuildFile(HV_OGG_FIXTURE), path, std::to_string(rate), std::to_string(channels), std::to_string(frames)};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv, environ) != 0) return {};
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return path;
#else
    (void)rate, (void)channels, (void)frames;
    return {};
#endif
}

inline std::vector<uint8_t> OggFixture(int rate, int channels, int frames)
{
    const std::string path = OggFixtureFile(rate, channels, frames);
    if (path.empty()) return {};
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The signal the image encodes, as 16-bit.
inline double OggExpected(int rate, int channel, int64_t frame)
{
    return 0.5 * std::sin(2.0 * M_PI * 220.0 * (channel + 1) * double(frame) / double(rate)) * 32767.0;
}

#define HV_REQUIRE_OGG()                                                          \
    do {                                                                          \
        if (!OggEncoderAvailable()) GTEST_SKIP() << "the Ogg encoder tool is not built"; \
    } while (0)

} // namespace audio_test

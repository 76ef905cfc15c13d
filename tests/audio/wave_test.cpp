// WAVE images are outside input: sound ones make buffers, damaged ones are
// refused with a message, and random damage never reads out of bounds.
#include <memory>
#include <random>

#include "audio/wave_asset.h"
#include "audio_fixture.h"
#include "datafile/wave.h"

namespace audio_test {
namespace {

using DataFile::WaveDesc;
using DataFile::WaveImage;

class Wave : public AudioTest {};

// Makes a repeatable pattern modulo 256: with seed 1 it runs 1, 38, 75 and so on, and the eighth
// byte is 260 - 256 = 4. As 37 is odd, no value repeats within 256 bytes, so shifted sample data
// shows up in a comparison.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed = 1)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 37);
    return b;
}

TEST_F(Wave, SoundImagesMakeBuffers)
{
    struct Case {
        uint16_t channels, bits;
        uint32_t format;
    } cases[] = {{1, 8, AL_FORMAT_MONO8}, {1, 16, AL_FORMAT_MONO16}, {2, 8, AL_FORMAT_STEREO8}, {2, 16, AL_FORMAT_STEREO16}};
    for (const Case& c : cases) {
        WaveDesc d;
        d.channels = c.channels, d.bitsPerSample = c.bits, d.sampleRate = 22050;
        // Ten frames in each format: 2 channels * 16 bits / 8 * 10 = 40 bytes, or 10 bytes for
        // mono 8-bit.
        d.samples = Bytes(c.channels * c.bits / 8 * 10);
        // A longer format chunk and a chunk ahead of it keep the samples away from their usual
        // offset, so the parser has to step by the chunk sizes.
        d.extraFormatBytes = 2;
        d.listChunkFirst = true;
        const std::vector<uint8_t> image = WaveImage(d);
        const uint32_t id = WavAsset_CreateBuffer(image.data(), int64_t(image.size()));
        ASSERT_NE(id, 0u);
        const ALbuffer* b = ALC_FindBuffer(GetCurrentContext(), id);
        EXPECT_EQ(b->format, c.format);
        EXPECT_EQ(b->frequency, 22050u);
        // The length is in frames, so it is 10 whatever the format.
        EXPECT_EQ(b->length, 10u);
        EXPECT_EQ(std::vector<uint8_t>(b->data, b->data + b->size), d.samples);
    }
}

TEST_F(Wave, DamagedImagesAreRefusedWithAMessage)
{
    WaveDesc good;
    good.samples = Bytes(8);
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        const char* reason;
    };
    std::vector<Case> cases;
    {
        WaveDesc d = good;
        d.dataBeforeFormat = true;
        cases.push_back({"data first", WaveImage(d), "\"data\" chunk before \"fmt \""});
    }
    {
        WaveDesc d = good;
        // Tag 3 is IEEE float in WAVE. The depth of 32 is unsupported too, so the expected reason
        // also fixes that the tag is checked first.
        d.formatTag = 3, d.bitsPerSample = 32;
        cases.push_back({"float", WaveImage(d), "format is not PCM"});
    }
    {
        WaveDesc d = good;
        // Nine bytes are three whole 24-bit mono frames, leaving the depth as the only fault.
        d.bitsPerSample = 24, d.samples = Bytes(9);
        cases.push_back({"24-bit", WaveImage(d), "only 8-bit and 16-bit"});
    }
    {
        WaveDesc d = good;
        // Twelve bytes are one whole frame of six 16-bit channels, so the frame check cannot be
        // the reason.
        d.channels = 6, d.samples = Bytes(12);
        cases.push_back({"5.1", WaveImage(d), "only mono and stereo"});
    }
    {
        std::vector<uint8_t> img = WaveImage(good);
        const int64_t at = DataFile::WaveChunkSizeAt(img, "data");
        // Sizes are little-endian, so this sets the low byte: 200 claimed over 8 real sample
        // bytes.
        img[size_t(at)] = 200; // the data chunk claims more than the image holds
        cases.push_back({"size past end", img, "chunk size past the end"});
    }
    {
        std::vector<uint8_t> img = WaveImage(good);
        const int64_t at = DataFile::WaveChunkSizeAt(img, "fmt ");
        // Sets the lowest and highest bytes, making 0xFF0000FF. Taken as a signed 32-bit number it
        // would be negative and could slip under an upper bound.
        img[size_t(at)] = 0xFF, img[size_t(at) + 3] = 0xFF; // near 4 GiB
        cases.push_back({"huge fmt", img, "chunk size past the end"});
    }
    {
        std::vector<uint8_t> img = WaveImage(good);
        // The four-letter chunk id stands just before its size, so cutting 4 bytes earlier removes
        // the whole data chunk, id included.
        img.resize(DataFile::WaveChunkSizeAt(img, "data") - 4);
        cases.push_back({"no data", img, "no \"data\" chunk"});
    }
    {
        std::vector<uint8_t> img = WaveImage(good);
        // Byte 8 begins the form type after "RIFF" and its size, so only "WAVE" is spoiled.
        img[8] = 'X';
        cases.push_back({"not wave", img, "not a RIFF WAVE image"});
    }
    cases.push_back({"short", {'R', 'I', 'F', 'F'}, "too short"});
    {
        WaveDesc d = good;
        // A stereo 16-bit frame takes 4 bytes, so 6 bytes make one and a half.
        d.channels = 2, d.samples = Bytes(6); // not whole stereo 16-bit frames
        cases.push_back({"partial frame", WaveImage(d), "does not fit"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that a reason logged by an earlier one cannot match.
        Logged().clear();
        EXPECT_EQ(WavAsset_CreateBuffer(c.image.data(), int64_t(c.image.size())), 0u);
        EXPECT_TRUE(LogHas(c.reason)) << (Logged().empty() ? "" : Logged().back());
        EXPECT_TRUE(LogHas("Error: WAVE image refused: "));
    }
    // A refusal is reported through the log and the 0 id, and leaves no AL error behind.
    EXPECT_EQ(vvalGetError(), 0u);
}

// Random damage to sound images, and random bytes behind a RIFF header:
// every image is either read within its bounds or refused.
TEST(WaveFuzz, RandomDamageStaysInBounds)
{
    std::mt19937 rng(1234);
    WaveDesc d;
    d.channels = 2;
    d.samples = Bytes(64);
    d.listChunkFirst = true;
    const std::vector<uint8_t> base = WaveImage(d);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> img = base;
        const int edits = 1 + int(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 4) {
            case 0: img[rng() % img.size()] = uint8_t(rng()); break;
            // Only shortens the image or keeps its length, and may empty it.
            case 1: img.resize(rng() % (img.size() + 1)); break;
            case 2: img.insert(img.begin() + long(rng() % (img.size() + 1)), uint8_t(rng())); break;
            default:
                // Bytes 12 to 15 are the id of the first chunk; letters from the two known ids
                // push it towards a misplaced "fmt " or "data".
                if (img.size() >= 16) img[12 + rng() % 4] = "fmt data"[rng() % 8];
                break;
            }
            // Further edits would take a remainder by a size of 0.
            if (img.empty()) break;
        }
        // Exactly sized heap copy, so a read past the end is caught.
        auto exact = std::make_unique<uint8_t[]>(img.size() + (img.empty() ? 1 : 0));
        std::copy(img.begin(), img.end(), exact.get());
        WaveInfo info;
        const char* reason = nullptr;
        if (WavAsset_Parse(exact.get(), int64_t(img.size()), &info, &reason)) {
            ++accepted;
            ASSERT_GE(info.data, exact.get());
            // The sample range may end exactly at the image's end, but not beyond it.
            ASSERT_LE(info.data + info.dataSize, exact.get() + img.size());
        } else {
            ASSERT_NE(reason, nullptr);
        }
    }
    // Were every image refused, the bounds checks above would never run and the test would prove
    // nothing about them.
    EXPECT_GT(accepted, 0);
}

} // namespace
} // namespace audio_test

// Ogg Vorbis streams: decoding against the encoded signal, loop joins with
// their position marks, seeks, whole-image decodes, probes, and damaged or
// truncated images (outside input: they fail with a text, never read out of
// bounds).
#include <cstring>
#include <random>

#include "audio/buffer_queue.h"
#include "audio/vorbis_stream.h"
#include "audio_fixture.h"
#include "ogg_fixture.h"

namespace audio_test {
namespace {

// The tests follow a stream through its state field: 2 after a good Open and while more can be
// decoded, 3 once the end is reached, 4 after a failure with its text in errorMessage, and 0 after
// Close.
class Vorbis : public ::testing::Test {
protected:
    // The log outlives a single test, so it is cleared first; otherwise a line left by an earlier
    // test could satisfy LogHas.
    void SetUp() override
    {
        Logged().clear();
        InstallTestHooks();
    }
    void TearDown() override { VVAL_SetHooks(nullptr); }
};

// A chunk over storage of its own.
struct OwnedChunk {
    // chunk.data points into storage, so storage must keep its size for as long as the chunk is
    // used.
    explicit OwnedChunk(uint64_t bytes) : storage(bytes)
    {
        chunk.data = storage.data();
        chunk.capacity = bytes;
    }
    // Samples are interleaved 16-bit values: frame 3, channel 1 of a stereo chunk lies at byte (3
    // * 2 + 1) * 2 = 14. The memcpy reads them from the byte storage without an alignment or
    // aliasing problem.
    int16_t Sample(uint64_t frame, int channels, int c) const
    {
        int16_t v;
        std::memcpy(&v, storage.data() + (frame * uint64_t(channels) + uint64_t(c)) * 2, 2);
        return v;
    }
    std::vector<uint8_t> storage;
    DecodedChunk chunk;
};

// Returns the largest absolute difference from the encoded signal, in 16-bit sample units.
// firstFrame is the stream frame at which the chunk begins, so a chunk decoded after a seek is
// compared with the right part of the signal.
double MaxError(const OwnedChunk& c, int rate, int channels, int64_t firstFrame, uint64_t frames)
{
    double worst = 0;
    for (uint64_t f = 0; f < frames; ++f)
        for (int ch = 0; ch < channels; ++ch)
            worst = std::max(worst, std::fabs(c.Sample(f, channels, ch) - OggExpected(rate, ch, firstFrame + int64_t(f))));
    return worst;
}

TEST_F(Vorbis, MemoryStreamDecodesTheSignalAndReadsItsInfo)
{
    HV_REQUIRE_OGG();
    const std::vector<uint8_t> img = OggFixture(44100, 2, 44100);
    ASSERT_FALSE(img.empty());
    VorbisMemoryStream s(img.data(), uint32_t(img.size()));
    s.Open();
    ASSERT_EQ(s.state, 2) << s.errorMessage;
    EXPECT_EQ(s.info.sampleRate, 44100);
    EXPECT_EQ(s.info.channels, 2);
    EXPECT_EQ(s.length, 44100);
    EXPECT_DOUBLE_EQ(s.info.duration, 1.0);
    // Without a loop set, the loop end is the stream's length in frames.
    EXPECT_EQ(s.loopEnd, 44100);
    OwnedChunk c(kChunkBytes);
    s.DecodeInto(c.chunk);
    EXPECT_EQ(s.state, 2);
    EXPECT_EQ(c.chunk.used, kChunkBytes);
    EXPECT_EQ(c.chunk.format, int32_t(AL_FORMAT_STEREO16));
    ASSERT_EQ(c.chunk.marks.size(), 1u);
    EXPECT_EQ(c.chunk.marks[0].frame, 0u);
    EXPECT_EQ(c.chunk.marks[0].offset, 0);
    // The position counts frames, not bytes: a stereo 16-bit frame takes 4 bytes.
    EXPECT_EQ(s.position, int64_t(kChunkBytes / 4));
    // Lossy, but close to the signal (0.5 full scale).
    EXPECT_LT(MaxError(c, 44100, 2, 0, kChunkBytes / 4), 700.0);
    s.Close();
    EXPECT_EQ(s.state, 0);
}

TEST_F(Vorbis, LoopJoinsInsideOneChunkWithAMarkAtTheJoin)
{
    HV_REQUIRE_OGG();
    const std::vector<uint8_t> img = OggFixture(44100, 2, 44100);
    VorbisMemoryStream straight(img.data(), uint32_t(img.size()));
    straight.Open();
    // Room for the whole second, 44100 frames of 4 bytes. This straight decode is the reference
    // below, so the looped one is compared sample by sample without the encoding loss.
    OwnedChunk all(44100 * 4);
    straight.DecodeInto(all.chunk);

    VorbisMemoryStream s(img.data(), uint32_t(img.size()));
    s.Open();
    // Open leaves loopEnd at the full length, so the loop is set after it.
    s.looping = true;
    s.loopStart = 1000;
    s.loopEnd = 2000;
    // 16384 bytes are 4096 stereo frames, enough to pass the loop end three times: at chunk frames
    // 2000, 3000 and 4000.
    OwnedChunk c(16384);
    s.DecodeInto(c.chunk);
    EXPECT_EQ(s.state, 2);
    EXPECT_EQ(c.chunk.used, 16384u);
    // Frames 0..1999, then 1000..2999, then 1000..: a mark at each join.
    ASSERT_GE(c.chunk.marks.size(), 3u);
    EXPECT_EQ(c.chunk.marks[1].frame, 2000u);
    // The offset is the stream frame minus the chunk frame: chunk frame 2000 holds stream frame
    // 1000. Adding it to a later chunk frame, such as 2500, gives the stream position, 1500.
    EXPECT_EQ(c.chunk.marks[1].offset, 1000 - 2000);
    EXPECT_EQ(c.chunk.marks[2].frame, 3000u);
    for (uint64_t f = 0; f < 4096; ++f) {
        // Maps a chunk frame to its stream frame: 1999 stays 1999, 2000 and 3000 both give 1000,
        // and 4095 gives 1000 + 2095 % 1000 = 1095.
        const uint64_t src = f < 2000 ? f : 1000 + (f - 2000) % 1000;
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_NEAR(c.Sample(f, 2, ch), all.Sample(src, 2, ch), 2) << "frame " << f;
    }
}

TEST_F(Vorbis, SeeksRearmAndWholeDecodes)
{
    HV_REQUIRE_OGG();
    const std::vector<uint8_t> img = OggFixture(22050, 1, 22050 * 10);
    VorbisMemoryStream s(img.data(), uint32_t(img.size()));
    s.Open();
    s.Seek(0.0); // the current position: nothing happens
    EXPECT_EQ(s.position, 0);
    s.Seek(9.99);
    // Seeks take seconds and cut to a whole frame: 9.99 * 22050 = 220279.5 becomes 220279, which
    // leaves 221 of the 220500 frames.
    EXPECT_EQ(s.position, int64_t(std::trunc(9.99 * 22050)));
    OwnedChunk tail(kChunkBytes);
    s.DecodeInto(tail.chunk);
    EXPECT_EQ(s.state, 3); // reached the end
    // A mono frame is 2 bytes, so used / 2 is the number of frames decoded.
    EXPECT_LT(MaxError(tail, 22050, 1, int64_t(std::trunc(9.99 * 22050)), tail.chunk.used / 2), 700.0);
    s.Seek(0.0);
    EXPECT_EQ(s.state, 2); // decodes again
    s.Seek(20.0);          // past the end: the decoder refuses
    EXPECT_EQ(s.state, 4);
    EXPECT_EQ(s.errorMessage, "Invalid argument value.\n");

    Logged().clear();
    std::unique_ptr<DecodedSound> whole = VorbisStream_DecodeWhole(img.data(), uint32_t(img.size()));
    ASSERT_NE(whole, nullptr);
    // The chunk is filled to the exact size of the sound: 220500 mono frames, 441000 bytes.
    EXPECT_EQ(whole->chunk.used, uint64_t(22050) * 10 * 2);
    EXPECT_EQ(whole->chunk.bufferId, uint32_t(-1));
    EXPECT_FALSE(LogHas("Warning"));

    VorbisStreamInfo info;
    EXPECT_TRUE(VorbisStream_ProbeMemory(img.data(), uint32_t(img.size()), &info));
    EXPECT_EQ(info.channels, 1);
    EXPECT_DOUBLE_EQ(info.duration, 10.0);
    EXPECT_TRUE(VorbisStream_ProbeFile(OggFixtureFile(22050, 1, 22050 * 10).c_str(), &info));
    EXPECT_EQ(info.sampleRate, 22050);
}

TEST_F(Vorbis, FileStreamsAndTheirFailures)
{
    HV_REQUIRE_OGG();
    VorbisFileStream f(OggFixtureFile(48000, 2, 4800).c_str());
    f.Open();
    ASSERT_EQ(f.state, 2) << f.errorMessage;
    EXPECT_EQ(f.length, 4800);
    OwnedChunk c(kChunkBytes * 2);
    f.DecodeInto(c.chunk);
    EXPECT_EQ(f.state, 3);
    // The chunk has room left over; used stops at the 19200 bytes the file really holds.
    EXPECT_EQ(c.chunk.used, 4800u * 4);
    f.Close();

    VorbisFileStream missing("/nonexistent/holvane/music.ogg");
    // Constructing with a bad path reports nothing; the failure shows at Open.
    missing.Open();
    EXPECT_EQ(missing.state, 4);
    EXPECT_EQ(missing.errorMessage, "Failed to open file stream");
    EXPECT_FALSE(VorbisStream_ProbeFile("/nonexistent/holvane/music.ogg", nullptr));
    EXPECT_TRUE(LogHas("Error: Failed to open file stream\n"));

    // Only the Ogg capture pattern is right and the other 60 bytes are zero, so the image starts
    // like a page but holds no stream.
    const uint8_t junk[64] = {'O', 'g', 'g', 'S'};
    VorbisMemoryStream bad(junk, sizeof junk);
    bad.Open();
    EXPECT_EQ(bad.state, 4);
    EXPECT_FALSE(bad.errorMessage.empty());
    EXPECT_EQ(VorbisStream_DecodeWhole(junk, sizeof junk), nullptr);
    EXPECT_STREQ(VorbisErrorText(-132), "Bitstream/page/packet is not Vorbis data.\n");
    // A code without a text of its own gets the general one.
    EXPECT_STREQ(VorbisErrorText(-7), "Unknown error code.\n");
}

// File hooks over the C library's files that cannot seek, and count how
// often each file is closed (only the first close reaches the file).
struct UnseekableFiles {
    // Holds the table in use before the swap, so that Close can pass the first call on to it.
    static VVAL_FileHookTable& Real()
    {
        static VVAL_FileHookTable t{};
        return t;
    }
    static int& Closes()
    {
        static int n = 0;
        return n;
    }
    static int Seek(void*, int64_t, int) { return -1; }
    static int64_t Tell(void*) { return -1; }
    // A second close is counted but not passed on, so the test can report it instead of closing
    // the same file twice.
    static int Close(void* file) { return ++Closes() == 1 ? Real().close(file) : 0; }
};

TEST_F(Vorbis, AFileStreamFailingItsInfoClosesItsFileOnce)
{
    HV_REQUIRE_OGG();
    const std::string path = OggFixtureFile(22050, 1, 2205);
    // Taken before the swap: were the counting Close stored here, it would call itself and the
    // file would never be closed.
    UnseekableFiles::Real() = VVAL_FileHooks();
    // The counter is static and keeps its value between runs of the test.
    UnseekableFiles::Closes() = 0;
    // Starts as a copy, so opening and reading still go to the real files.
    VVAL_FileHookTable hooks = UnseekableFiles::Real();
    hooks.seek = UnseekableFiles::Seek;
    hooks.tell = UnseekableFiles::Tell;
    hooks.close = UnseekableFiles::Close;
    ASSERT_EQ(VVAL_SetFileHooks(&hooks), 0);
    {
        // The decoder opens, but an unseekable file has no encoded length.
        VorbisFileStream f(path.c_str());
        f.Open();
        EXPECT_EQ(f.state, 4);
        EXPECT_EQ(f.errorMessage, "Failed to read the length of the encoded stream\n");
    }
    VVAL_SetFileHooks(nullptr);
    // Checked after the stream has left its scope, so a close from the failed Open and one from
    // the destructor would both be counted.
    EXPECT_EQ(UnseekableFiles::Closes(), 1);
}

TEST_F(Vorbis, TruncatedImageFailsOrEndsEarlyWithTheWarning)
{
    HV_REQUIRE_OGG();
    const std::vector<uint8_t> img = OggFixture(22050, 1, 22050 * 2);
    // Cut in the audio pages: the headers (and the length) still read.
    std::vector<uint8_t> cut(img.begin(), img.begin() + long(img.size() * 2 / 3));
    Logged().clear();
    std::unique_ptr<DecodedSound> whole = VorbisStream_DecodeWhole(cut.data(), uint32_t(cut.size()));
    // Either outcome is accepted, but not silence: a shortened sound needs the warning, and a null
    // result needs something in the log.
    if (whole) EXPECT_TRUE(LogHas("Warning: Memory stream did not finish where expected\n"));
    else EXPECT_FALSE(Logged().empty());
}

// Damaged images of every kind: each open and decode either works or fails
// with a text; under the sanitizer nothing reads outside the image.
TEST_F(Vorbis, FuzzedImagesNeverReadOutsideTheirData)
{
    HV_REQUIRE_OGG();
    const std::vector<uint8_t> img = OggFixture(22050, 2, 8000);
    // A fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    std::mt19937 rng(30);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> m(img);
        // Rounds take turns at three kinds of damage: a cut at a random length, possibly 0;
        // flipped bits; and four overwritten bytes with up to 63 bytes taken off the end.
        switch (round % 3) {
        case 0: m.resize(size_t(rng() % m.size())); break;
        case 1:
            // The bound is drawn again on each pass, so the loop makes at least one flip and at
            // most eight.
            for (int k = 0; k < 1 + int(rng() % 8); ++k) m[rng() % m.size()] ^= uint8_t(1u << (rng() % 8));
            break;
        default:
            for (int k = 0; k < 4; ++k) m[rng() % m.size()] = uint8_t(rng());
            // Needs an image of at least 63 bytes, as the unsigned subtraction would wrap on a
            // shorter one.
            m.resize(m.size() - rng() % 64);
            break;
        }
        // Exactly sized heap copy, so the sanitizer sees any overrun.
        auto exact = std::make_unique<uint8_t[]>(m.size() ? m.size() : 1);
        std::memcpy(exact.get(), m.data(), m.size());
        VorbisMemoryStream s(exact.get(), uint32_t(m.size()));
        s.Open();
        OwnedChunk c(kChunkBytes);
        // At most eight chunks, so no image can keep the round going; a stream still at state 2
        // afterwards is a valid result.
        for (int i = 0; i < 8 && s.state == 2; ++i) {
            DecodedChunk_Reset(c.chunk);
            s.DecodeInto(c.chunk);
        }
        EXPECT_TRUE(s.state == 2 || s.state == 3 || (s.state == 4 && !s.errorMessage.empty()));
        // The results of the whole decode and the probe are ignored: either may refuse the image,
        // and only their reads matter here.
        VorbisStream_DecodeWhole(exact.get(), uint32_t(m.size()));
        VorbisStreamInfo info;
        VorbisStream_ProbeMemory(exact.get(), uint32_t(m.size()), &info);
    }
}

} // namespace
} // namespace audio_test

// The skeleton block of a kind-2 sprite record: written by the data-file
// writer and read back (every format), refused when it runs past its bytes,
// and a seeded mutation loop under the sanitizers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "datafile/sprites.h"
#include "draw/skeleton_block.h"
#include "draw/skeleton_text.h"

using namespace DataFile;

namespace {

SkeletonBlockDesc BlockOf(uint32_t format)
{
    SkeletonBlockDesc d;
    d.format = format;
    d.json = "{\"bones\": []}";
    d.atlas = "page.png\nsize: 4,4\n";
    d.pages = {{64, 32, 5}, {16, 8, 6}};
    return d;
}

TEST(SkeletonBlock, EveryFormatRoundTrips)
{
    struct Case {
        uint32_t format;
        size_t pages;
        size_t header;
    } cases[] = {{0, 1, 28}, {1, 1, 28}, {2, 2, 20}, {3, 2, 20}};
    for (const Case& c : cases) {
        const SkeletonBlockDesc d = BlockOf(c.format);
        const std::vector<uint8_t> bytes = SkeletonBlockBytes(d);
        // The texts are stored scrambled.
        EXPECT_NE(std::memcmp(bytes.data() + c.header, d.json.data(), d.json.size()), 0) << c.format;
        SkeletonBlock b;
        std::string error;
        ASSERT_TRUE(SkeletonBlock_Read(bytes.data(), bytes.size(), b, &error)) << c.format << error;
        EXPECT_EQ(b.format, c.format);
        EXPECT_EQ(b.json, d.json);
        EXPECT_EQ(b.atlas, d.atlas);
        EXPECT_EQ(b.size, bytes.size());
        ASSERT_EQ(b.pages.size(), c.pages);
        EXPECT_EQ(b.pages[0].width, 64);
        EXPECT_EQ(b.pages[0].height, 32);
        EXPECT_EQ(b.pages.back().unused, c.pages == 1 ? 5 : 6);
    }
    // A later format carries no skeleton: only its header is read.
    const std::vector<uint8_t> later = SkeletonBlockBytes(BlockOf(4));
    SkeletonBlock b;
    ASSERT_TRUE(SkeletonBlock_Read(later.data(), later.size(), b, nullptr));
    EXPECT_EQ(b.format, 4u);
    EXPECT_TRUE(b.json.empty());
}

TEST(SkeletonBlock, TheSeedAndKeyStepAreTheFormats)
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    SkeletonText_Unscramble(bytes, 4);
    uint8_t key = kSkeletonTextSeed;
    for (uint8_t b : bytes) {
        EXPECT_EQ(b, uint8_t(-key));
        key = uint8_t(key * (key + 1));
    }
}

// Every cut of a valid block either fails with a reason or, for cuts after
// the page records, reads the same block; never a read past the cut.
TEST(SkeletonBlock, CutBlocksAreRefused)
{
    for (uint32_t format : {0u, 2u}) {
        const std::vector<uint8_t> bytes = SkeletonBlockBytes(BlockOf(format));
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            std::vector<uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
            SkeletonBlock b;
            std::string error;
            EXPECT_FALSE(SkeletonBlock_Read(part.data(), part.size(), b, &error)) << format << " cut " << cut;
            EXPECT_FALSE(error.empty());
        }
    }
    struct Case {
        const char* what;
        uint32_t at, value;
    } cases[] = {
        {"JSON length past the block", 8, 0xFFFFFFF0u},
        {"atlas length past the block", 12, 0x7FFFFFFFu},
        {"negative page count", 16, 0x80000000u},
        {"page records past the block", 16, 0x10000000u},
    };
    const std::vector<uint8_t> bytes = SkeletonBlockBytes(BlockOf(2));
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = bytes;
        std::memcpy(&bad[c.at], &c.value, 4);
        SkeletonBlock b;
        std::string error;
        EXPECT_FALSE(SkeletonBlock_Read(bad.data(), bad.size(), b, &error)) << c.what;
    }
}

TEST(SkeletonBlock, MutatedBlocksReadOrFailSafely)
{
    const std::vector<uint8_t> bytes = SkeletonBlockBytes(BlockOf(2));
    std::mt19937 rng(55);
    int read = 0;
    for (int n = 0; n < 5000; ++n) {
        std::vector<uint8_t> m = bytes;
        for (int k = 1 + int(rng() % 4); k > 0; --k) m[rng() % m.size()] = uint8_t(rng());
        m.resize(m.size() - rng() % 8);
        // An exact-size copy, so the sanitizer sees any read past the end.
        std::vector<uint8_t> exact(m);
        SkeletonBlock b;
        if (!SkeletonBlock_Read(exact.data(), exact.size(), b, nullptr)) continue;
        ++read;
        EXPECT_LE(b.size, exact.size());
        EXPECT_LE(b.json.size() + b.atlas.size() + 12 * b.pages.size(), exact.size());
    }
    EXPECT_GT(read, 100);
}

} // namespace

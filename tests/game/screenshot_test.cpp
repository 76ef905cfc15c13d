// The screenshot helper's comparison: an equal frame passes; a frame with
// one pixel changed, or of another size, fails and leaves the actual image
// (and, for equal sizes, a difference image with only that pixel red).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "gfx/image_decode.h"
#include "screenshot.h"

namespace {

using gametest::Screenshot;

// A 3 x 2 frame of six colours, as the golden "screenshot_helper" holds it.
Screenshot SixColours()
{
    Screenshot s;
    s.width = 3;
    s.height = 2;
    s.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 40, 80, 120, 128};
    return s;
}

DecodedImage ReadPng(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DecodedImage image;
    EXPECT_TRUE(!bytes.empty() && PNG_Decode(bytes.data(), bytes.size(), image)) << path;
    return image;
}

TEST(Screenshot, ComparesPixelForPixelAndLeavesTheActualAndTheDifference)
{
    // This test compares; it never rewrites its golden.
    const char* update = std::getenv("HV_UPDATE_GOLDENS");
    const std::string saved = update ? update : "";
    unsetenv("HV_UPDATE_GOLDENS");
    std::filesystem::remove("screenshot_helper.actual.png");
    std::filesystem::remove("screenshot_helper.diff.png");

    gametest::Screenshot_ExpectGolden("screenshot_helper", SixColours());
    EXPECT_FALSE(std::filesystem::exists("screenshot_helper.actual.png"));

    Screenshot changed = SixColours();
    changed.rgba[4 * 4 + 3] = 254; // the fifth pixel's alpha alone
    EXPECT_NONFATAL_FAILURE(gametest::Screenshot_ExpectGolden("screenshot_helper", changed),
                            "1 pixels differ");
    const DecodedImage actual = ReadPng("screenshot_helper.actual.png");
    EXPECT_EQ(actual.pixels, changed.rgba);
    const DecodedImage diff = ReadPng("screenshot_helper.diff.png");
    ASSERT_EQ(diff.pixels.size(), changed.rgba.size());
    for (size_t i = 0; i < 6; ++i) {
        const bool red = diff.pixels[i * 4] == 255 && diff.pixels[i * 4 + 1] == 0 && diff.pixels[i * 4 + 2] == 0;
        EXPECT_EQ(red, i == 4) << "pixel " << i;
    }

    Screenshot wider = SixColours();
    wider.width = 6;
    wider.height = 1;
    EXPECT_NONFATAL_FAILURE(gametest::Screenshot_ExpectGolden("screenshot_helper", wider), "the frame is 6 x 1");
    EXPECT_NONFATAL_FAILURE(gametest::Screenshot_ExpectGolden("no_such_golden", SixColours()), "no golden image");
    std::filesystem::remove("screenshot_helper.actual.png");
    std::filesystem::remove("screenshot_helper.diff.png");
    std::filesystem::remove("no_such_golden.actual.png");
    if (update) setenv("HV_UPDATE_GOLDENS", saved.c_str(), 1);
}

} // namespace

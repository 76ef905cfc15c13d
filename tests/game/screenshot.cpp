/*
 * Turns the frame presented last into RGBA bytes and holds it against a PNG golden image.
 * Screenshot_Take makes the copy; Screenshot_ExpectGolden either writes it as the new golden or
 * decodes the stored one and compares. Sizes are settled before single pixels are, because the
 * counting and the difference image use one index for both pictures.
 */
#include "screenshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "gfx/display.h"
#include "gfx/image_decode.h"
#include "gpu/swap_chain.h"

namespace gametest {

namespace {

std::string GoldenPath(const std::string& name) { return std::string(HV_GOLDEN_DIR) + "/" + name + ".png"; }

bool WriteFile(const std::string& path, const Screenshot& shot)
{
    std::vector<uint8_t> png;
    if (!PNG_Encode(shot.rgba.data(), shot.width, shot.height, png)) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // A failed open leaves the stream in a failed state that the write does not clear, so this one
    // test covers opening as well.
    return bool(out);
}

bool ReadGolden(const std::string& path, Screenshot& golden)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DecodedImage image;
    // A file that cannot be opened reads as no bytes and is caught before the decoder is called.
    // The golden is filled only after a successful decode.
    if (bytes.empty() || !PNG_Decode(bytes.data(), bytes.size(), image)) return false;
    golden.width = image.width;
    golden.height = image.height;
    golden.rgba = std::move(image.pixels);
    return true;
}

// The golden dimmed to grey, and every pixel that differs in red.
Screenshot Difference(const Screenshot& golden, const Screenshot& shot)
{
    // The copy provides the size; both pictures must have the same one, which the caller has
    // checked.
    Screenshot diff = shot;
    for (size_t i = 0; i + 3 < diff.rgba.size(); i += 4) {
        const bool same = std::memcmp(&golden.rgba[i], &shot.rgba[i], 4) == 0;
        // The mean of the three colours at a quarter of its brightness: white gives 765 / 12 = 63,
        // so equal pixels stay dark beside the red.
        const uint8_t grey = uint8_t((golden.rgba[i] + golden.rgba[i + 1] + golden.rgba[i + 2]) / 12);
        diff.rgba[i] = same ? grey : 255;
        diff.rgba[i + 1] = same ? grey : 0;
        diff.rgba[i + 2] = same ? grey : 0;
        // Opaque throughout, so that a pixel differing in its alpha alone still shows as full red.
        diff.rgba[i + 3] = 255;
    }
    return diff;
}

} // namespace

Screenshot Screenshot_Take()
{
    Screenshot shot;
    if (g_SwapChain == nullptr || g_SwapChain->PresentCount() == 0) return shot;
    shot.width = int32_t(g_SwapChain->PresentedWidth());
    shot.height = int32_t(g_SwapChain->PresentedHeight());
    const std::vector<uint32_t>& bgra = g_SwapChain->PresentedPixels();
    shot.rgba.resize(bgra.size() * 4);
    for (size_t i = 0; i < bgra.size(); ++i) {
        const uint32_t p = bgra[i]; // B, G, R, A in memory
        // The word is taken apart by shifts: 0x80112233 becomes the bytes 0x11, 0x22, 0x33, 0x80.
        shot.rgba[i * 4] = uint8_t(p >> 16);
        shot.rgba[i * 4 + 1] = uint8_t(p >> 8);
        shot.rgba[i * 4 + 2] = uint8_t(p);
        shot.rgba[i * 4 + 3] = uint8_t(p >> 24);
    }
    return shot;
}

void Screenshot_ExpectGolden(const std::string& name, const Screenshot& shot)
{
    // Leaves the function on an empty shot, before update mode could replace the golden with it.
    ASSERT_GT(shot.width, 0) << name << ": no frame was presented";
    const std::string path = GoldenPath(name);
    const char* update = std::getenv("HV_UPDATE_GOLDENS");
    if (update != nullptr && std::strcmp(update, "1") == 0) {
        EXPECT_TRUE(WriteFile(path, shot)) << "cannot write " << path;
        std::printf("golden rewritten: %s\n", path.c_str());
        return;
    }
    Screenshot golden;
    const bool read = ReadGolden(path, golden);
    if (read && golden.width == shot.width && golden.height == shot.height && golden.rgba == shot.rgba) return;
    const std::string actual = name + ".actual.png";
    WriteFile(actual, shot);
    if (!read) {
        ADD_FAILURE() << name << ": no golden image " << path << " (the frame is in " << actual
                      << "; HV_UPDATE_GOLDENS=1 writes it)";
        return;
    }
    if (golden.width != shot.width || golden.height != shot.height) {
        ADD_FAILURE() << name << ": the frame is " << shot.width << " x " << shot.height << ", the golden "
                      << golden.width << " x " << golden.height << " (the frame is in " << actual << ")";
        return;
    }
    size_t differing = 0, first = 0;
    // Counting down makes the last hit the lowest index, so first needs no extra test. In a
    // picture 3 wide, index 4 is reported as (1, 1).
    for (size_t i = shot.rgba.size() / 4; i-- > 0;)
        if (std::memcmp(&golden.rgba[i * 4], &shot.rgba[i * 4], 4) != 0) {
            ++differing;
            first = i;
        }
    const std::string diff = name + ".diff.png";
    WriteFile(diff, Difference(golden, shot));
    ADD_FAILURE() << name << ": " << differing << " pixels differ from " << path << ", the first at ("
                  << first % size_t(shot.width) << ", " << first / size_t(shot.width) << ") (the frame is in "
                  << actual << ", the difference in " << diff << ")";
}

} // namespace gametest

// The skeleton kit's readers: the input is an atlas text and a skeleton JSON
// text (the atlas up to the first zero byte, the JSON after it; without a zero
// byte the input is the JSON over the tests' fixture atlas), both read
// from exact-size copies; what loads is posed by every animation through
// queues, layers and mixing with its constraints, bounded and clipped
// (skeleton/skeleton_exercise.h). The seeds include a skeleton with every
// part of the format (skeleton/feature_skeleton.h). A refusal must
// say why; nothing may read past either text. An input that starts with the
// tag of an atlas page image ("RAW ", PNG, GIF, JPEG, the page codec's two
// forms) goes to the page decoder instead, which must refuse damage.
#include <cstring>
#include <string>

#include "datafile/texture_blobs.h"
#include "draw/skeleton_sprite.h"
#include "fuzz_target.h"
#include "gfx/image_decode.h"
#include "skeleton/feature_skeleton.h"
#include "skeleton/skeleton_exercise.h"

namespace {

bool SkeletonFuzzIsPage(const uint8_t* d, size_t size)
{
    if (size < 4) return false;
    for (const char* tag : {"RAW ", "fioq", "2zoq", "GIF8", "\x89PNG"})
        if (std::memcmp(d, tag, 4) == 0) return true;
    return d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    if (SkeletonFuzzIsPage(data, size)) {
        DecodedImage image;
        if (SkeletonPage_Decode(data, size, image) &&
            image.pixels.size() != size_t(image.width) * size_t(image.height) * 4)
            __builtin_trap(); // a decoded image is always whole
        return 0;
    }
    const char* text = reinterpret_cast<const char*>(data);
    const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    if (!zero) {
        ExerciseSkeletonTexts(kFixtureAtlas, sizeof kFixtureAtlas - 1, text, size);
        return 0;
    }
    const size_t atlasLength = static_cast<size_t>(zero - data);
    ExerciseSkeletonTexts(text, atlasLength, text + atlasLength + 1, size - atlasLength - 1);
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    std::vector<uint8_t> seed(kFixtureAtlas, kFixtureAtlas + sizeof kFixtureAtlas - 1);
    seed.push_back(0);
    seed.insert(seed.end(), kFixtureJson, kFixtureJson + sizeof kFixtureJson - 1);
    seeds.push_back(seed);
    // The JSON alone (over the fixture atlas), every part of the format, and
    // a skeleton without attachments.
    seeds.push_back(std::vector<uint8_t>(kFixtureJson, kFixtureJson + sizeof kFixtureJson - 1));
    seeds.push_back(std::vector<uint8_t>(kFeatureJson, kFeatureJson + sizeof kFeatureJson - 1));
    const std::string bare = R"({"bones":[{"name":"root"}],"animations":{"a":{"bones":{"root":{"rotate":[{"value":1},{"time":2,"value":3}]}}}}})";
    seeds.push_back(std::vector<uint8_t>(bare.begin(), bare.end()));
    // Page images: "RAW " and the page codec's two forms.
    const DataFile::Pixels pixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 9};
    seeds.push_back(DataFile::RawBlob(2, 2, pixels));
    seeds.push_back(DataFile::PageCodecBlob(2, 2, pixels));
    seeds.push_back(DataFile::PageCodecBz2Blob(2, 2, pixels));
    seeds.push_back(DataFile::PngBlob(2, 2, pixels));
}

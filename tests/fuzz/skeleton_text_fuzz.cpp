// The skeleton kit's readers: the input is an atlas text and a skeleton JSON
// text (two bytes give the atlas's length, the rest is the JSON), both read
// from exact-size copies; what loads is posed by every animation through
// mixing, bounded and clipped (skeleton/skeleton_exercise.h). A refusal must
// say why; nothing may read past either text.
#include <cstring>
#include <string>

#include "fuzz_target.h"
#include "skeleton/skeleton_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    size_t atlasLength = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
    if (atlasLength > size - 2) atlasLength = size - 2;
    const char* atlas = reinterpret_cast<const char*>(data + 2);
    ExerciseSkeletonTexts(atlas, atlasLength, atlas + atlasLength, size - 2 - atlasLength);
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    const size_t atlasLength = sizeof kFixtureAtlas - 1;
    std::vector<uint8_t> seed = {static_cast<uint8_t>(atlasLength & 0xFF), static_cast<uint8_t>(atlasLength >> 8)};
    seed.insert(seed.end(), kFixtureAtlas, kFixtureAtlas + atlasLength);
    seed.insert(seed.end(), kFixtureJson, kFixtureJson + sizeof kFixtureJson - 1);
    seeds.push_back(seed);
    // The atlas alone, and a skeleton without attachments.
    seeds.push_back(std::vector<uint8_t>(seed.begin(), seed.begin() + 2 + static_cast<long>(atlasLength)));
    const std::string bare = R"({"bones":[{"name":"root"}],"animations":{"a":{"bones":{"root":{"rotate":[{"value":1},{"time":2,"value":3}]}}}}})";
    std::vector<uint8_t> second = {0, 0};
    second.insert(second.end(), bare.begin(), bare.end());
    seeds.push_back(second);
}

// The skeleton kit's readers: the input is an atlas text and a skeleton JSON
// text (the atlas up to the first zero byte, the JSON after it; without a zero
// byte the input is the JSON over the tests' fixture atlas), both read
// from exact-size copies; what loads is posed by every animation through
// mixing, bounded and clipped (skeleton/skeleton_exercise.h). A refusal must
// say why; nothing may read past either text.
#include <cstring>
#include <string>

#include "fuzz_target.h"
#include "skeleton/skeleton_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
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
    // The JSON alone (over the fixture atlas), and a skeleton without attachments.
    seeds.push_back(std::vector<uint8_t>(kFixtureJson, kFixtureJson + sizeof kFixtureJson - 1));
    const std::string bare = R"({"bones":[{"name":"root"}],"animations":{"a":{"bones":{"root":{"rotate":[{"value":1},{"time":2,"value":3}]}}}}})";
    seeds.push_back(std::vector<uint8_t>(bare.begin(), bare.end()));
}

// The effect descriptions' reader (FEDS): either the input as a whole data
// file, or a data file built from the input's entries (lookup names and info
// texts, the texts mostly JSON near a description) read through the chunk
// pass. Every description read is then looked up and walked. Input: a byte
// choosing the form, then the file or the entries.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "datafile/effects.h"
#include "datafile/header.h"
#include "datafile/writer.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "gfx/effects_manager.h"
#include "runner/data_file.h"

namespace {

// Pieces a mutation splices into descriptions.
const char* const kPieces[] = {
    R"({"name":"_filter_a","type":"filter","parameters":[)",
    R"({"name":"p","type":"float","elements":4,"arraysize":2,"defaults":[1,2,3],"min":[0],"max":[9]})",
    R"({"name":"s","type":"sampler","default":"spr","options":"repeat|filter"})",
    R"({"name":"b","type":"bool","elements":1,"default":true,"convertValueToTimeModulated":2.5})",
    R"({"type":"effect","name":"effect_b"})", "]}", ",", "[", "{", "}", "\"", "1e308", "-1", "4294967296", "null",
};

std::string EntryText(FuzzInput& in)
{
    std::string text;
    const uint32_t pieces = in.Below(12);
    for (uint32_t i = 0; i < pieces; ++i) {
        if (in.Below(3) == 0) text += in.Text(24);
        else text += kPieces[in.Below(uint32_t(sizeof kPieces / sizeof kPieces[0]))];
    }
    return text;
}

void Walk(const std::vector<std::string>& names)
{
    size_t sum = 0;
    for (const std::string& name : names) {
        const auto d = Effects_Manager().GetDescription(name.c_str());
        for (const EffectParameter& p : d->parameters) {
            sum += p.name.size() + p.defaults.size() + p.samplerDefaults.size() + p.min.size() + p.max.size();
            if (!p.defaults.empty() && int32_t(p.defaults.size()) != p.ValueCount()) __builtin_trap();
        }
    }
    (void)sum;
}

void ReadFile(const std::string& file)
{
    RunnerLoadGame_FromMemory(reinterpret_cast<const uint8_t*>(file.data()), static_cast<uint32_t>(file.size()));
    LoadGame_HeaderPass(GameData_Block(), GameData_Size());
    // A text that is not JSON raises its script error, which ends the load.
    try {
        LoadGame_ChunkPass(GameData_Block(), GameData_Size());
    } catch (const VVHVLException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartRuntime();
    static const bool registered = [] {
        Effects_Register();
        return true;
    }();
    (void)registered;
    if (size == 0) return 0;
    std::vector<std::string> names{"_filter_a", "effect_b"};
    if (data[0] & 1) {
        std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
        if (!(data[0] & 0x80) && file.size() >= 8) {
            const uint32_t length = static_cast<uint32_t>(file.size() - 8);
            std::memcpy(&file[4], &length, 4);
        }
        ReadFile(file);
    } else {
        FuzzInput in(data + 1, size - 1);
        std::vector<std::optional<DataFile::EffectDesc>> entries;
        const uint32_t count = in.Below(6);
        for (uint32_t i = 0; i < count; ++i) {
            if (in.Below(5) == 0) {
                entries.push_back(std::nullopt);
                continue;
            }
            names.push_back(in.Below(2) ? names[in.Below(uint32_t(names.size()))] : in.Text(16));
            entries.push_back(DataFile::EffectDesc{names.back(), EntryText(in)});
        }
        DataFile::Writer w;
        DataFile::AddGen8(w, DataFile::Gen8Desc{});
        DataFile::AddFeds(w, entries);
        const DataFile::Image image = w.Build();
        ReadFile(std::string(image.bytes.begin(), image.bytes.end()));
    }
    Walk(names);
    Fuzz_EndInput();
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    using namespace DataFile;
    Writer w;
    AddGen8(w, Gen8Desc{});
    AddFeds(w, {EffectDesc{"_filter_a", std::string(kPieces[0]) + kPieces[1] + "," + kPieces[2] + "]}"}, std::nullopt,
                EffectDesc{"effect_b", kPieces[4]}, EffectDesc{"_filter_bad", "{\"name\":"}});
    const Image image = w.Build();
    std::vector<uint8_t> file{1};
    file.insert(file.end(), image.bytes.begin(), image.bytes.end());
    seeds.push_back(file);
    // Built entries: a count, then per entry its slot, name and pieces.
    seeds.push_back({0, 3, 1, 1, 4, 0, 1, 2, 1, 5, 1, 1, 3, 1, 5});
}

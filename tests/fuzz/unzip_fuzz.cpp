// Unzip over archives in memory, as zip_unzip and zip_unzip_async read them:
// the input is the archive, unpacked into a folder of the save area with
// its entries' names listed into slots. Nothing may be written outside the
// folder, every slot ends with a NUL, and the folder is emptied after each
// input. Memory is weighed as the program weighs it (the system's own
// figure, not the other targets' small budget): an entry's bytes sized from
// what it declares would be allocated and meet the run's malloc limit.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "builtins/sandbox.h"
#include "core/memory.h"
#include "files/zip.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "platform/console.h"
#include "support/temp_folder.h"
#include "support/zip_archive.h"

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

// The save area of the run: a fresh folder the sandbox maps into, removed at exit.
const std::string& SaveArea()
{
    static testsupport::TempFolder folder;
    static std::string working = folder.Path();
    static const bool mapped = [] {
        SandboxPaths& g = Sandbox_Paths();
        g.workingDirectory = working.data();
        g.savePrefix = folder.Path().c_str();
        Sandbox_SetEnabled(true);
        return true;
    }();
    (void)mapped;
    return folder.Path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        Fuzz_StartRuntime();
        MemoryManager::SetAvailableSource(nullptr);
        return true;
    }();
    (void)started;
    const std::string folder = SaveArea() + "out";
    constexpr int32_t kSlots = 4, kStride = 24;
    std::vector<char> slots(size_t(kSlots) * kStride, 'x');
    UnzipNames names{kSlots, kStride, slots.data()};
    Zip_UnzipBytes(data, static_cast<int64_t>(size), folder.c_str(), "fuzz.zip", &names);
    for (int32_t i = 0; i < kSlots; ++i) {
        const char* slot = slots.data() + size_t(i) * kStride;
        bool ended = slot[0] == 'x';
        for (int32_t k = 0; k < kStride && !ended; ++k) ended = slot[k] == '\0';
        Check(ended);
    }
    std::error_code error;
    for (const auto& f : std::filesystem::recursive_directory_iterator(SaveArea(), error))
        Check(!f.is_regular_file() || f.path().string().rfind(folder + "/", 0) == 0);
    std::filesystem::remove_all(folder, error);
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    auto add = [&](const std::vector<std::pair<std::string, std::string>>& entries) {
        const std::string archive = testsupport::ZipArchive(entries);
        seeds.emplace_back(archive.begin(), archive.end());
    };
    add({{"a.txt", "hello"}, {"dir/b.txt", std::string(3000, 'b')}});
    add({{"zeros.bin", std::string(200000, '\0')}, {"empty", ""}});
    add({{"../up.txt", "x"}, {"/abs.txt", "y"}, {"c:drive.txt", "z"}, {"ok/fine.txt", "f"}});
    add({{std::string(60, 'n') + ".txt", "long name"}});
}

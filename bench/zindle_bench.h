// Shared set-up of the benchmarks that run Zindle itself: the program's
// areas registered as the game's tests register them, and the game's data
// file written once by the data builder (tools/zindle_data) into a folder of
// its own.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "builtins/sandbox.h"
#include "game/game_data.h"
#include "platform/console.h"
#include "runner/harness.h"
#include "zindle_data_build.h"

// The program's areas as the game's tests register them (tests/game/game_data.cpp).
inline void ZindleBench_Register()
{
    static const bool registered = [] {
        gametest::RegisterProgramAreas();
        return true;
    }();
    (void)registered;
}

// The data file's path ("" when the builder failed, with its words in `error`).
inline std::string ZindleBench_DataFileOrError(std::string& error)
{
    static std::string built, failure;
    if (built.empty() && failure.empty()) {
        // A folder of this process's own (benchmarks of several trees may run at once).
        std::string folder = (std::filesystem::temp_directory_path() / "hv_zindle_bench_XXXXXX").string();
        const std::optional<DataFile::Image> image =
            ZindleData::Build(zindle::kObjects, ZindleData::kSourceDataDir, failure);
        if (image && mkdtemp(folder.data()) != nullptr && image->Save(folder + "/data.win"))
            built = folder + "/data.win";
        else if (failure.empty())
            failure = "cannot write the data file";
    }
    error = failure;
    return built;
}

// The areas registered and the data file written; its path, or "" with the
// benchmark skipped.
inline std::string ZindleBench_Prepare(benchmark::State& state)
{
    ZindleBench_Register();
    g_ConsoleSettings.stdoutOff = true;
    std::string error;
    const std::string file = ZindleBench_DataFileOrError(error);
    if (file.empty()) state.SkipWithError(error.c_str());
    return file;
}

// Starts the game on the file (its folder the game's folder, as the program
// has it) and runs its first frames (the boot rooms), in which the settings holder
// steps before any sound plays; false when it did not start.
inline bool ZindleBench_Start(const std::string& file)
{
    Sandbox_ResetPaths();
    Sandbox_InitWorkingDirectory(file.c_str());
    return Harness_Start(file.c_str()) && Harness_RunFrames(3) == 3;
}

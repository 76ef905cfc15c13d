/*
 * Builds the data image, saves it as data.win in the folder and hands that path to the harness,
 * stopping at the first stage that fails.
 */
#include "zindle_start.h"

#include "runner/harness.h"
#include "runner/runner_test_support.h"
#include "zindle_data_build.h"

namespace gametest {

bool StartZindle(const std::string& folder, std::string& error, const std::string& dataDir)
{
    const std::optional<DataFile::Image> image =
        ZindleData::Build(zindle::kObjects, dataDir.empty() ? ZindleData::kSourceDataDir : dataDir, error);
    if (!image) return false;
    const std::string file = folder + "/data.win";
    if (!image->Save(file)) {
        error = "cannot write " + file;
        return false;
    }
    // Capturing starts before the harness does, so a failed start's output can become the error.
    runner_test::ConsoleCapture console;
    if (Harness_Start(file.c_str())) return true;
    error = console.Text();
    return false;
}

} // namespace gametest

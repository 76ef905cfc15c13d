// The game's own data file, as zindle_data writes it, started headless.
#pragma once

#include <string>

namespace gametest {

// Writes the data file into `folder` and starts the game on it; false, with
// the builder's or the runtime's words in `error`, when it did not start.
// `dataDir` holds the sources the file is built from (a benchmark's fixture
// rooms); empty means the repository's data/zindle.
bool StartZindle(const std::string& folder, std::string& error, const std::string& dataDir = {});

} // namespace gametest

// Screenshots of the game's and the overlay's tests: the frame the software
// device presented last (its back buffer after the frame's drawing), compared
// pixel for pixel with a PNG golden image in the test executable's golden
// folder (HV_GOLDEN_DIR: tests/game/golden/, tests/debug/golden/).
//
// A mismatch writes "<name>.actual.png" and "<name>.diff.png" (differing
// pixels red over the golden dimmed to grey) into the test's working
// directory. With HV_UPDATE_GOLDENS=1 in the environment the golden is
// rewritten from the frame instead (and the test says so), which is how a
// deliberate change of a screen lands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gametest {

struct Screenshot {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba; // rows top first, bytes R, G, B, A
};

// The last presented frame; empty (0 x 0) when nothing was presented.
Screenshot Screenshot_Take();
// Adds a test failure unless the shot equals golden/<name>.png in size and
// every byte (or rewrites the golden, see above).
void Screenshot_ExpectGolden(const std::string& name, const Screenshot& shot);

} // namespace gametest

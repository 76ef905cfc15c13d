// The runner's test executable links the compiled programs of many tests into
// one binary, and each test's data file lists only its own scripts: names the
// other programs use stay unresolved, so preparation only lists them here.
// The loader test of the check turns it on for itself.
#include <gtest/gtest.h>

#include "runner/compiled_code.h"

namespace {

class PartialPrograms : public ::testing::Environment {
public:
    void SetUp() override { Loader_RequireResolvedSlots(false); }
};
const auto* const g_partialPrograms = ::testing::AddGlobalTestEnvironment(new PartialPrograms);

} // namespace

// Every test of this executable runs with the world installed in the core's
// tables and the runner's services installed, as the program does at start-up.
#include <gtest/gtest.h>

#include "runner/startup.h"
#include "world/world.h"

namespace {

class WorldEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        World_Install();
        Runner_Register();
    }
};

::testing::Environment* const g_worldEnvironment = ::testing::AddGlobalTestEnvironment(new WorldEnvironment);

} // namespace

// Every test of this executable runs with the world installed in the core's
// tables, as the program does at start-up.
#include <gtest/gtest.h>

#include "world/world.h"

namespace {

class WorldEnvironment : public ::testing::Environment {
public:
    void SetUp() override { World_Install(); }
};

::testing::Environment* const g_worldEnvironment = ::testing::AddGlobalTestEnvironment(new WorldEnvironment);

} // namespace

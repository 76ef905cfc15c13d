// Every test of this executable runs with the program's areas registered as
// the program registers them: the world, the graphics layer and this area.
#include <gtest/gtest.h>

#include "gfx/gfx.h"
#include "io/io.h"
#include "world/world.h"

namespace {

class IoEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        World_Install();
        GFX_Register();
        IO_Register();
    }
};

::testing::Environment* const g_ioEnvironment = ::testing::AddGlobalTestEnvironment(new IoEnvironment);

} // namespace

// Every test of this executable runs with the program's areas registered as
// the program registers them: the world, the runner, the graphics layer and
// this area.
#include <gtest/gtest.h>

#include "draw/draw.h"
#include "gfx/gfx.h"
#include "io/io.h"
#include "runner/compiled_code.h"
#include "runner/startup.h"
#include "world/world.h"

namespace {

class IoEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Each test's game lists only its own scripts; the binary links more.
        Loader_RequireResolvedSlots(false);
        World_Install();
        Runner_Register();
        GFX_Register();
        IO_Register();
        Draw_Register();
    }
};

::testing::Environment* const g_ioEnvironment = ::testing::AddGlobalTestEnvironment(new IoEnvironment);

} // namespace

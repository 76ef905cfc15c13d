// Every test of this executable runs with the program's areas registered as
// the program registers them. The games list every compiled name of the
// binary, so every name the input library refers to must resolve.
#include <gtest/gtest.h>

#include "files/files.h"
#include "gfx/gfx.h"
#include "io/io.h"
#include "requests/requests.h"
#include "runner/startup.h"
#include "world/world.h"
#include "zedir_game.h"

namespace
{

class ZedirEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        World_Install();
        Runner_Register();
        Files_Register();
        GFX_Register();
        IO_Register();
        Requests_Register();
        zedirtest::RegisterSteamStub();
    }
};

::testing::Environment* const g_zedirEnvironment = ::testing::AddGlobalTestEnvironment(new ZedirEnvironment);

} // namespace

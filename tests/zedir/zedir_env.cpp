// Every test of this executable runs with the program's areas registered as
// the program registers them. The games list every compiled name of the
// binary, so every name the input library refers to must resolve.
#include <gtest/gtest.h>

#include "zedir_game.h"

namespace
{

class ZedirEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        zedirtest::RegisterAreas();
    }
};

::testing::Environment* const g_zedirEnvironment = ::testing::AddGlobalTestEnvironment(new ZedirEnvironment);

} // namespace

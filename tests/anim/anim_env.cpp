// Every test of this executable runs with the world, the runner, files,
// sound and the sequences area registered, as the program does at start-up.
#include <gtest/gtest.h>

#include "anim/anim.h"
#include "files/files.h"
#include "runner/startup.h"
#include "sound/sound.h"
#include "world/world.h"

namespace
{

class AnimEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        World_Install();
        Runner_Register();
        Files_Register();
        Sound_Register();
        Anim_Register();
    }
};

::testing::Environment* const g_animEnvironment = ::testing::AddGlobalTestEnvironment(new AnimEnvironment);

} // namespace

// Every test of this executable runs with the areas the rollback area stands
// on registered as the program registers them, and the rollback service installed.
#include <gtest/gtest.h>

#include "rollback/rollback.h"
#include "runner/startup.h"
#include "world/world.h"

namespace
{

class RollbackEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        World_Install();
        Runner_Register();
        Rollback_Register();
    }
};

::testing::Environment* const g_rollbackEnvironment =
    ::testing::AddGlobalTestEnvironment(new RollbackEnvironment);

} // namespace

// Every test of this executable runs with the world installed and the file
// layer's builtins registered, as the program does at start-up.
#include <gtest/gtest.h>

#include "builtins/ds_registry.h"
#include "files/buffer_builtins.h"
#include "files/file_handles.h"
#include "files/file_system.h"
#include "files/files.h"
#include "world/world.h"

namespace {

class FilesEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        World_Install();
        Function_Data_Structures_Init();
        Buffer_RegisterBuiltins();
        FileHandles_RegisterBuiltins();
        FileSystem_RegisterBuiltins();
        Files_RegisterExtraBuiltins();
    }
};

::testing::Environment* const g_filesEnvironment = ::testing::AddGlobalTestEnvironment(new FilesEnvironment);

} // namespace

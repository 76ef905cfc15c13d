// Shared by the tests of the misc, interaction and platform blocks: the blocks
// registered once beside the families the call helpers already register.
#pragma once

#include "builtins/interaction.h"
#include "builtins/other_platforms.h"
#include "builtins/platform_builtins.h"
#include "ds_support_test.h"
#include "type_test_support.h"

namespace blocks {

using typetest::Got;
using typetest::Invoke;

inline void RegisterBlocks()
{
    typetest::RegisterAll();
    static const bool done = [] {
        Function_Interaction_Register();
        Vuvo_Functions_Init();
        Vuvo_Functions_InitSystem();
        OtherPlatforms_Register();
        WinStore_Functions_Init();
        return true;
    }();
    (void)done;
}

using dstest::ConsoleCapture;

} // namespace blocks

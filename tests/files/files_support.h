// The file layer's tests: builtins registered once, and a fixture with a
// fresh game folder and save area that the sandbox maps into.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "builtins/call_by_name.h"
#include "builtins/ds_registry.h"
#include "builtins/sandbox.h"
#include "core/gc.h"
#include "files/files.h"
#include "platform/main_thread.h"
#include "runner/game_state.h"
#include "support/temp_folder.h"

namespace filestest {

using callbyname::Call;
using callbyname::Num;
using callbyname::Str;
using callbyname::Value;

using Folder = testsupport::TempFolder;

// Gives each test a game folder and a save area of its own by pointing the global sandbox paths at
// two temporary folders. SetUp keeps the former pointers, and TearDown puts them back once the
// file layer is shut down, then frees the data structures and collects the heap. A derived fixture
// must call both.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
        SandboxPaths& g = Sandbox_Paths();
        m_savedWorking = g.workingDirectory;
        m_savedSave = g.savePrefix;
        // The globals hold bare pointers to the folders' paths, so TearDown has to restore them
        // before m_game and m_save are destroyed.
        g.workingDirectory = const_cast<char*>(m_game.Path().c_str());
        g.savePrefix = m_save.Path().c_str();
        Sandbox_SetEnabled(true);
    }
    void TearDown() override
    {
        Files_Shutdown();
        GrantedPaths_Clear();
        Sandbox_SetEnabled(true);
        SandboxPaths& g = Sandbox_Paths();
        g.workingDirectory = m_savedWorking;
        g.savePrefix = m_savedSave;
        DS_FreeAll();
        GC_CollectAll();
    }

    Folder m_game;
    Folder m_save;
    char* m_savedWorking = nullptr;
    const char* m_savedSave = nullptr;
};

} // namespace filestest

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
#include "world/stand_ins.h"

namespace filestest {

using callbyname::Call;
using callbyname::Num;
using callbyname::Str;
using callbyname::Value;

// A fresh folder, removed afterwards.
class Folder {
public:
    Folder()
    {
        char pattern[] = "/tmp/hv_files_test_XXXXXX";
        m_path = mkdtemp(pattern);
        m_path += "/";
    }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& Path() const { return m_path; }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(m_path + name).parent_path());
        std::ofstream(m_path + name, std::ios::binary) << bytes;
        return m_path + name;
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_path + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Has(const std::string& name) const { return std::filesystem::exists(m_path + name); }

private:
    std::string m_path;
};

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
        GameState& g = Game_State();
        m_savedWorking = g.workingDirectory;
        m_savedSave = g.savePrefix;
        g.workingDirectory = const_cast<char*>(m_game.Path().c_str());
        g.savePrefix = m_save.Path().c_str();
        Sandbox_SetEnabled(true);
    }
    void TearDown() override
    {
        Files_Shutdown();
        GrantedPaths_Clear();
        Sandbox_SetEnabled(true);
        GameState& g = Game_State();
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

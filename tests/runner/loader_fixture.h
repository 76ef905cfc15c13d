// Shared set-up of the loader tests: building a data file with the writer and
// running it through both passes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "datafile/writer.h"
#include "platform/console.h"
#include "runner/data_file.h"

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedStdout = g_ConsoleSettings.stdoutOff;
        g_ConsoleSettings.stdoutOff = true; // the loader is chatty
    }
    void TearDown() override
    {
        RunnerFreeGame();
        g_ConsoleSettings.stdoutOff = m_savedStdout;
    }

    // Takes a copy of the file as the game data and runs the header pass.
    bool Header(const DataFile::Image& image)
    {
        RunnerLoadGame_FromMemory(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()));
        return LoadGame_HeaderPass(GameData_Block(), GameData_Size());
    }
    bool Chunks() { return LoadGame_ChunkPass(GameData_Block(), GameData_Size()); }
    // Both passes, as start-up runs them (the chunk pass even after a failed header pass).
    bool Load(const DataFile::Image& image)
    {
        const bool header = Header(image);
        const bool chunks = Chunks();
        return header && chunks;
    }
    std::string Error() const
    {
        const char* e = LoadGame_LastError();
        return e ? e : "";
    }

private:
    bool m_savedStdout = false;
};

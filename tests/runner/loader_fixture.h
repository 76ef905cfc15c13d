// Shared set-up of the loader tests: building a data file with the writer and
// running it through both passes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/compiled.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/run_flags.h"
#include "core/script_table.h"
#include "datafile/writer.h"
#include "platform/console.h"
#include "platform/main_thread.h"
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
    // The runtime that runs a game's compiled handlers: this thread is the main
    // thread, the collector works inline, dialogs never open, and the test
    // program linked into the executable is the compiled code.
    static void StartCompiledRuntime()
    {
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
        g_CommandLineHeadless = true;
        const CompiledCodeDescriptor* d = hvl::Descriptor();
        g_pCompiledCode = d;
        g_ppScriptStackHead = d->stackHead;
    }
    // Undoes it after the test's own clean-up: error flags cleared, dialogs
    // allowed, the game freed, no compiled code, garbage collected.
    void StopCompiledRuntime()
    {
        g_bSuppressErrors = g_bErrorPending = g_bErrorOccurred = false;
        g_CommandLineHeadless = false;
        LoaderTest::TearDown();
        g_pCompiledCode = nullptr;
        GC_CollectAll();
    }
    // The message of the error a call reports ("" for none).
    template <typename F>
    static std::string ReportOf(F&& f)
    {
        try {
            f();
        } catch (const VVHVLException& e) {
            return e.Message();
        }
        return "";
    }
    std::string Error() const
    {
        const char* e = LoadGame_LastError();
        return e ? e : "";
    }

private:
    bool m_savedStdout = false;
};

// Shared set-up of the benchmarks that run a loaded game: the runtime that
// runs compiled handlers (this thread the main thread, the collector inline,
// dialogs never open, the benchmark program as the compiled code), a data
// file through both passes, and the clean-up afterwards.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/builtin.h"
#include "core/compiled.h"
#include "core/gc.h"
#include "core/run_flags.h"
#include "core/script_table.h"
#include "platform/console.h"
#include "platform/main_thread.h"
#include "datafile/code.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/writer.h"
#include "runner/data_file.h"

// Starts the runtime and loads the file; false (the benchmark skipped with
// the load error) when it does not load.
inline bool BenchGame_Load(benchmark::State& state, const std::vector<uint8_t>& file)
{
    g_ConsoleSettings.stdoutOff = true;
    Thread_MarkMainThread();
    GC_Init();
    GC_SetMultithreaded(false);
    g_CommandLineHeadless = true;
    const CompiledCodeDescriptor* d = hvl::Descriptor();
    g_pCompiledCode = d;
    g_ppScriptStackHead = d->stackHead;
    RunnerLoadGame_FromMemory(file.data(), static_cast<uint32_t>(file.size()));
    if (LoadGame_HeaderPass(GameData_Block(), GameData_Size()) &&
        LoadGame_ChunkPass(GameData_Block(), GameData_Size()))
        return true;
    state.SkipWithError(LoadGame_LastError() ? LoadGame_LastError() : "load failed");
    RunnerFreeGame();
    return false;
}

// Frees the game and its builtin table (the next load registers every family
// afresh, as a program pass does) and stops the collector's thread the chunk
// pass started.
inline void BenchGame_Free()
{
    RunnerFreeGame();
    Code_Function_Free();
    g_CommandLineHeadless = false;
    g_pCompiledCode = nullptr;
    GC_CollectAll();
    GC_StopThread();
}

// A game with one object whose event (type, subtype) runs the compiled handler `code`.
inline std::vector<uint8_t> BenchGame_OneObject(const char* name, uint32_t type, int32_t subtype, int32_t code)
{
    DataFile::Writer w;
    DataFile::AddGen8(w);
    DataFile::AddStrg(w);
    DataFile::ObjectDesc object;
    object.name = name;
    object.events.push_back({type, subtype, code, true});
    DataFile::AddObjt(w, {object});
    return w.Build().bytes;
}

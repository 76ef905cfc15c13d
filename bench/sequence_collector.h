// The collector the sequence benchmarks make their objects in: pooled
// memory, this thread as the main thread, marking on it, a quiet console.
#pragma once

#include "core/gc.h"
#include "core/memory.h"
#include "platform/console.h"
#include "platform/main_thread.h"

inline void SequenceBench_StartCollector()
{
    g_ConsoleSettings.stdoutOff = true;
    MemoryManager::EnablePools();
    Thread_MarkMainThread();
    GC_Init();
    GC_SetMultithreaded(false);
}

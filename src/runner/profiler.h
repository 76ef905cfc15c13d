// The frame profiler: a tree of timed markers per frame (runtime sections,
// builtins and scripts) whose totals the -profiledump option writes as a
// report at a fixed period and at the end of the run. Every measured
// interval leaves out the profiler's own time. Markers read the processor's
// cycle counter once per call and count a call's own time as the cost
// measured at Start; on the manual clock they read its microseconds, so
// runs under it repeat exactly.
//
// Invariants:
// - Markers are opened and closed only while this frame is profiled
//   (Profiler::Profiling); an End without an open marker does nothing, so
//   profiling switched on between a Begin and its End is harmless.
// - The node table and the marker stack grow only when a new section is
//   first met: a steady profiled frame allocates nothing.
// - The frame stream kept for the debugger is bounded: past its limit it
//   starts again empty.
// - Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/profiler_service.h"

class Profiler {
public:
    // Clears every total and makes the tables (the switches of SetEnabled,
    // SetPaused and SetRecordFrameStream stay); with a dump file profiling is
    // on and the report is due every `periodSeconds` (0: only at the end).
    // A bare file name goes into the save area.
    static void Start(const char* dumpFile, int32_t periodSeconds);
    static void FrameStart();
    static void FrameEnd();
    static void StepBegin();
    static void StepEnd();
    // Opens a marker under the current one (the answer is its start, in the profiler's ticks).
    static int64_t Begin(int32_t category, int32_t id);
    // Closes the innermost marker; nothing without one.
    static void End();
    // Whether this frame is profiled, and the profiler's own time in the last frame (us).
    static bool Profiling();
    static int64_t OwnTime();
    static void SetEnabled(bool on);
    static void SetPaused(bool on);
    // Keeps per-frame detail for the debugger (bounded).
    static void SetRecordFrameStream(bool on);
    static size_t FrameStreamWords();
    // The debugger's payload, appended to out (little-endian): when no frame
    // is being profiled and some were counted, s32 frames, f32 frame, step
    // and other time (ms), s32 node count, per node from 1 u32 key code
    // (id + category x 100,000), u32 calls, u32 total us, s32 first child,
    // s32 next sibling, then u32 1 and the frame stream's words, or u32 0
    // without a stream; every total, the nodes and the stream then start
    // again. Otherwise a single s32 0.
    static void WriteFrameData(std::vector<uint8_t>& out);
    // Writes the report now; false (reported) when the file cannot be opened.
    static bool Dump();
    // At the end of a run: the report when a dump file is set.
    static void DumpIfWanted();
    // The report's text as Dump writes it.
    static std::string Report();
    static void Free();
    // Installs the core's markers (Runner_Register).
    static void InstallService();
};

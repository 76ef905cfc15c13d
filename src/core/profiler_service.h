// The frame profiler as the core's call paths reach it: builtin calls and
// compiled script frames open a marker while the frame is profiled.
//
// Declared here because core is the lowest area that marks; installed whole
// by the runner, which owns the profiler (Runner_Register).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct ProfilerService {
    // Opens a marker of a category (0 builtin, 1 script, 6 runtime section) and id.
    void (*begin)(int32_t category, int32_t id);
    // Closes the innermost marker; nothing without one.
    void (*end)();
};
HV_SERVICE_DECLARE(ProfilerService);

// The switch every marker tests first: this frame is profiled. Only the
// profiler writes it.
extern bool g_ProfilingThisFrame;

// Opens a marker while profiling (an id below 0 marks nothing) and closes it
// when the scope ends, also while an exception passes.
class ProfilerScope {
public:
    ProfilerScope(int32_t category, int32_t id) : m_open(g_ProfilingThisFrame && id >= 0)
    {
        if (m_open) ProfilerService_Get().begin(category, id);
    }
    ~ProfilerScope()
    {
        if (m_open) ProfilerService_Get().end();
    }
    ProfilerScope(const ProfilerScope&) = delete;
    ProfilerScope& operator=(const ProfilerScope&) = delete;

private:
    bool m_open;
};

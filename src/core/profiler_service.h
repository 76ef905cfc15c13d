// The frame profiler as the core's call paths reach it: builtin calls and
// compiled script frames open a marker while the frame is profiled.
//
// Declared here because core is the lowest area that marks; installed whole
// by the runner, which owns the profiler (Runner_Register).
#pragma once

#include <cstdint>

#include "core/seams.h"

// Marker categories.
enum : int32_t {
    PROFILE_BUILTIN = 0,
    PROFILE_SCRIPT = 1,
    PROFILE_SECTION = 6,
};

// Runtime sections (category 6) the frame code marks; the report names them
// (runner/profiler.cpp's section names, by these numbers).
enum : int32_t {
    PROFILE_SECTION_COLLISION = 0,
    PROFILE_SECTION_COLLISION_INSTANCE = 1,
    PROFILE_SECTION_BOUNDING_BOX = 2,
    PROFILE_SECTION_PRECISE_COLLISION = 3,
    PROFILE_SECTION_STEP_EVENTS = 4,
    PROFILE_SECTION_MOTION = 5,
    PROFILE_SECTION_PHYSICS_WORLD_UPDATE = 6,
    PROFILE_SECTION_DEFERRED_FLUSH = 7,
    PROFILE_SECTION_ALARM = 8,
    PROFILE_SECTION_MOUSE = 9,
    PROFILE_SECTION_OTHER = 10,
    PROFILE_SECTION_PARTICLES = 11,
    PROFILE_SECTION_DRAW_ROOM = 12,
    PROFILE_SECTION_DRAW_THE_ROOM = 13,
    PROFILE_SECTION_SPRITE_DRAW = 15,
    PROFILE_SECTION_SPRITE_DRAW_SIMPLE = 16,
    PROFILE_SECTION_TIMING_WAIT = 20,
    PROFILE_SECTION_STEP = 21,
    PROFILE_SECTION_START_FRAME = 25,
    PROFILE_SECTION_END_FRAME = 26,
};

struct ProfilerService {
    // Opens a marker of a category (PROFILE_BUILTIN, PROFILE_SCRIPT, PROFILE_SECTION) and id.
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

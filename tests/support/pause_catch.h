// Catches the byte code's breaks for a test: the debugger service's pause
// entry is routed to a routine of the test with its own argument, the rest of
// the service left as it stands; a null routine puts back the service the
// first catch found.
#pragma once

#include <cstdint>

#include "core/debugger_service.h"

class CCode;

namespace test_support {

using PauseFn = void (*)(CCode* unit, int32_t offset, int32_t line, int32_t depth, void* user);

struct PauseCatch {
    PauseFn fn = nullptr;
    void* user = nullptr;
    bool catching = false;
    bool wasInstalled = false;
    DebuggerService saved{};
};

inline PauseCatch& CurrentPauseCatch()
{
    static PauseCatch current;
    return current;
}

inline void CatchPauses(PauseFn fn, void* user)
{
    PauseCatch& c = CurrentPauseCatch();
    if (fn == nullptr) {
        if (!c.catching) return;
        if (c.wasInstalled) DebuggerService_ReplaceForTest(c.saved);
        else DebuggerService_Reset();
        c = PauseCatch{};
        return;
    }
    if (!c.catching) {
        c.saved = DebuggerService_Get();
        c.wasInstalled = DebuggerService_IsInstalled();
        c.catching = true;
    }
    c.fn = fn;
    c.user = user;
    DebuggerService table = c.saved;
    table.pause = [](CCode* unit, int32_t offset, int32_t line, int32_t depth) {
        const PauseCatch& now = CurrentPauseCatch();
        if (now.fn) now.fn(unit, offset, line, depth, now.user);
    };
    DebuggerService_ReplaceForTest(table);
}

} // namespace test_support

/*
 * Keeps the head of the script frame chain and registers a walker that copies names and lines,
 * innermost frame first, into a buffer its caller supplies.
 */
#include "core/script_frame.h"

#include "platform/crash_report.h"
#include "platform/platform_callbacks.h"

ScriptStackFrame* ScriptStackHead = nullptr;
ScriptStackFrame** g_ppScriptStackHead = &ScriptStackHead;

namespace {

// Runs inside the crash handler: reads the chain only, allocates nothing.
int32_t WalkFramesForCrash(CrashScriptFrame* out, int32_t max)
{
    int32_t n = 0;
    // Stopping at max leaves out the outermost frames.
    for (const ScriptStackFrame* f = *g_ppScriptStackHead; f && n < max; f = f->previous, ++n)
        out[n] = CrashScriptFrame{f->name, f->line};
    return n;
}

} // namespace

void ScriptFrame_RegisterCrashWalker()
{
    PlatformCallbacks_Install(PlatformCallbacks{.walkScriptFrames = &WalkFramesForCrash});
}

// The script stack trace: every compiled function links a frame on entry and
// unlinks it on every exit, unwinding included. The frame lives in the
// function's own stack frame and is never allocated.
#pragma once

#include <cstdint>

struct ScriptStackFrame;

// The innermost frame, null when no compiled code runs.
extern ScriptStackFrame* ScriptStackHead;
// The head that the error formatter and the call-stack builtin read through;
// the loader may point it at the compiled code's own head.
extern ScriptStackFrame** g_ppScriptStackHead;
// Lets the crash handler print the script call stack: installs the platform
// callbacks' walkScriptFrames (the runner's registration calls it).
void ScriptFrame_RegisterCrashWalker();

// Inline: every compiled call links and unlinks one of these.
struct ScriptStackFrame {
    ScriptStackFrame* previous; // the head before this frame was pushed
    const char* name;           // compiled function name, or a builtin's name
    int32_t line;               // current source line from 0; -1 for a builtin

    // Links the frame as the innermost one.
    ScriptStackFrame(const char* functionName, int32_t startLine = 0)
        : previous(*g_ppScriptStackHead), name(functionName), line(startLine)
    {
        *g_ppScriptStackHead = this;
    }
    // Unlinks it again (also while an exception unwinds through the function).
    ~ScriptStackFrame() { *g_ppScriptStackHead = previous; }
    ScriptStackFrame(const ScriptStackFrame&) = delete;
    ScriptStackFrame& operator=(const ScriptStackFrame&) = delete;
};

#include "core/script_frame.h"

ScriptStackFrame* ScriptStackHead = nullptr;
ScriptStackFrame** g_ppScriptStackHead = &ScriptStackHead;

ScriptStackFrame::ScriptStackFrame(const char* functionName, int32_t startLine)
    : previous(*g_ppScriptStackHead), name(functionName), line(startLine)
{
    *g_ppScriptStackHead = this;
}

ScriptStackFrame::~ScriptStackFrame() { *g_ppScriptStackHead = previous; }

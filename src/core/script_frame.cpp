#include "core/script_frame.h"

ScriptStackFrame* ScriptStackHead = nullptr;
ScriptStackFrame** g_ppScriptStackHead = &ScriptStackHead;

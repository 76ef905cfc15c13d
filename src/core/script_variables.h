// The builtin variables whose state is the core's own: the running script's
// arguments, the constants, the error state and the event being run.
#pragma once

// Binds them in the builtin-variable table (Variable_BuiltIn_Begin does).
void ScriptVariables_Bind();

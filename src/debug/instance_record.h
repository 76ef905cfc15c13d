// The debugger's record of one instance (command 7): its built-in fields in
// the wire's order, then its variables.
#pragma once

#include <cstdint>

class CInstance;
class DebugReply;
struct DebugSession;

void Debug_WriteInstance(DebugSession& session, CInstance* instance, DebugReply& out);

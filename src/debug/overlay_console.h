// The overlay's console window ("Log", bit 0x4): the runtime console's output
// (every line, from any thread, through the console's overlay hook) in a log
// of the last 10,240 characters cut at line breaks, and a command line that
// calls any builtin or script (or shows a builtin variable) with history
// (Up, Down) and name completion (Tab, with a popup list).
//
// Invariants:
// - The log is guarded by "g_ImGuiTextMutex"; the hook may run on any thread.
// - The history keeps the newest kConsoleHistoryLimit lines.
// - A command line is outside input: it is split without limits on quotes
//   and a word is at most the line; nothing is read past the line's end.
// - Main thread only for drawing and commands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class HVDebugWindowBase;

constexpr size_t kOverlayLogLimit = 10240;
constexpr size_t kConsoleHistoryLimit = 500;
constexpr size_t kConsoleInputBytes = 1024;

// Appends to the log, then cuts the front at the first line break past the
// excess.
void DebugConsole_AppendLog(const char* text);
std::string DebugConsole_LogText();
void DebugConsole_ClearLog();
// Splits a command line into words: white space separates them outside
// double quotes; the quotes stay part of the word.
std::vector<std::string> DebugConsole_Tokenize(const char* line);
// An argument word as a value: "text" (the quotes dropped), global, true,
// false, a number, else the word as a string.
void DebugConsole_Argument(const std::string& word, struct RValue* out);
// Runs a command (a function with its arguments, or a builtin variable's
// name); unless quiet prints the result or the error on the runtime console.
void DebugConsole_Execute(const std::vector<std::string>& words, bool quiet);
// Every name containing text: builtins (not "@" first or second), builtin
// variables; those beginning with text first, then shorter, then byte order.
std::vector<const char*> DebugConsole_FindCandidates(const char* text);
// Submits a line as Enter does: history, the echo, the command.
void DebugConsole_Submit(const char* line);
// The history in order, oldest first (tests).
const std::vector<std::string>& DebugConsole_History();

// Console lines reach the log from the overlay's creation on.
void OverlayConsole_OpenLog();
// Every console line (the platform callbacks' appendToOverlayLog, installed
// by Debug_Register): appended to the log once it is open.
void OverlayConsole_ForwardLine(const char* text);
std::unique_ptr<HVDebugWindowBase> OverlayConsole_MakeWindow();

// The whole program's registration for the checks of what every area
// registers (builtins, builtin variables, the builtin families): they run in a
// child process, so registering every area and breaking the tables on
// purpose does not reach the other tests of this executable.
#pragma once

#include <string>

// Registers every area as src/main.cpp and the start-up do (but the one
// registration left out, when given).
void RegisterAsTheProgramDoes(void (*leftOut)() = nullptr);
// Ends the child: 0 when nothing is wrong, else 1 with what is on stderr.
[[noreturn]] void ExitWith(const std::string& wrong);

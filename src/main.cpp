// zindle: the Holvane runtime with the game's compiled code.
#include "runner/program_entry.h"

int main(int argc, char** argv) { return WinMain(argc, argv); }

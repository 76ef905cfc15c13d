// The flags of this run that the core reads: two from the command line and
// one game option. The program entry and the game options set them.
#pragma once

// -headless: no dialog ever opens.
extern bool g_CommandLineHeadless;
// -noerrors: error dialogs are off.
extern bool g_CommandLineNoErrors;
// Game option: every reported error is fatal.
extern bool g_OptionErrorsFatal;

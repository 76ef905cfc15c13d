/*
 * Gives three global switches their storage; all start out false.
 */
#include "core/run_flags.h"

bool g_CommandLineHeadless = false;
bool g_CommandLineNoErrors = false;
bool g_OptionErrorsFatal = false;

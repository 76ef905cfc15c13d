// Facts the operating system gives about itself and the user's setting, and
// the hand-over of a URL to the user's browser.
//
// Invariants:
// - Every answer has a fixed fallback; nothing here fails loudly.
// - A URL is handed to the opener as one argument of an argument vector,
//   never through a shell.
#pragma once

#include <cstdint>
#include <string>

// The machine's identifier text, "NOT SUPPORTED" when it cannot be read.
std::string Platform_GetMachineId();
// ISO 639 language / ISO 3166 region of the user's locale (at most 15 bytes),
// "en" / "" when the locale names none.
std::string Platform_GetLanguage();
std::string Platform_GetRegion();
// The system version as major x 65536 + minor, -1 when unknown.
int32_t Platform_GetOSVersion();
// Whether any network interface other than loopback is up with an address.
bool Network_IsConnected();
// The screen's logical pixels per inch (96 when the screen cannot be asked).
int32_t Display_GetDpiX();
int32_t Display_GetDpiY();
// Starts the user's browser on the URL (through the desktop's opener): 0
// when it was started, 1 when not, with a line on the debug console: "OpenURL:
// Failed to identify registry key." when the desktop names no browser (no
// opener, or one that finds none), else "OpenURL: ShellExecute failed."
// (headless, a refused URL, or an opener that failed).
int32_t Platform_OpenURL(const char* url);

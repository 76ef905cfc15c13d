// The files the game reads beside its data file: "test.mp4" (the video
// screen's film: 1 s of a 320 x 180 test pattern, silent), the input
// library's controller data ("sdl2.txt": a header line and one mapping;
// "controllertypes.csv" and "controllerblacklist.csv": a header row and one
// row each) and "options.ini". The same bytes on every build.
#pragma once

#include <string>

namespace ZindleData {

inline constexpr const char* kSideFiles[] = {"test.mp4", "sdl2.txt", "controllertypes.csv", "controllerblacklist.csv",
                                             "options.ini"};

// Writes every side file into the folder ("" is the current one); false
// with `error` naming the file that could not be written.
bool WriteSideFiles(const std::string& folder, std::string& error);

} // namespace ZindleData

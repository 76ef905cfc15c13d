/*
 * Writes the small fixed files the game needs beside its data file, from text held in memory plus
 * a generated video. WriteSideFiles builds the path prefix, passes each text to WriteText in turn,
 * then has MakeTestVideo produce the film. The first failure ends the run with its path in the
 * error, and files written before it stay on disk.
 */
#include "zindle_side_files.h"

#include <cstdio>
#include <memory>

#include "datafile/options.h"
#include "testvideo/test_video.h"

namespace ZindleData {

namespace {

// A pad of our own: an XInput-style layout on Linux.
constexpr const char kControllerDatabase[] =
    "# Zindle's controller mappings: GUID,name,mapping,platform\n"
    "030000005e0400008e02000010010000,Zindle test pad,a:b0,b:b1,x:b2,y:b3,back:b6,start:b7,guide:b8,"
    "leftshoulder:b4,rightshoulder:b5,leftstick:b9,rightstick:b10,leftx:a0,lefty:a1,rightx:a3,righty:a4,"
    "lefttrigger:a2,righttrigger:a5,dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,platform:Linux,\n";
// Type name, then vendor and product identifiers; the header's "identifier"
// matches no pad.
constexpr const char kControllerTypes[] = "type,identifier\n"
                                          "XBox360Controller,5e048e02\n";
// Operating system, kind of rule, values; the header's system is none there is.
constexpr const char kControllerBlacklist[] = "platform,rule,value\n"
                                              "linux,description contains,steering wheel\n";

// Binary mode keeps "\n" from turning into "\r\n" on Windows, so the bytes match on every
// platform.
bool WriteText(const std::string& path, const std::string& text)
{
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
    // Closing comes first, so it happens even after a short write, and its result counts because
    // buffered data may fail only at the flush. The release stops the unique_ptr from closing the
    // file again.
    return std::fclose(f.release()) == 0 && written;
}

std::string OptionsText()
{
    return DataFile::OptionsIni_Text({{"DEFAULT",
                                       {{"OrientLandscape", "True"},
                                        {"OrientLandscapeFlipped", "True"},
                                        {"OrientPortrait", "False"},
                                        {"OrientPortraitFlipped", "False"}}},
                                      {"Windows", {{"SleepMargin", "10"}}}});
}

} // namespace

bool WriteSideFiles(const std::string& folder, std::string& error)
{
    // "out" becomes "out/", while "out/" and "" stay as they are; adding a slash to "" would point
    // at the root.
    const std::string at = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    // These names are repeated in kSideFiles, so change both together.
    const struct {
        const char* name;
        std::string text;
    } texts[] = {{"sdl2.txt", kControllerDatabase},
                 {"controllertypes.csv", kControllerTypes},
                 {"controllerblacklist.csv", kControllerBlacklist},
                 {"options.ini", OptionsText()}};
    for (const auto& t : texts)
        if (!WriteText(at + t.name, t.text)) {
            error = "cannot write " + at + t.name;
            return false;
        }
    TestVideo video;
    video.width = 320, video.height = 180;
    video.fps = 30, video.frames = 30;
    video.audio = false;
    if (!MakeTestVideo(at + "test.mp4", video)) {
        error = "cannot write " + at + "test.mp4";
        return false;
    }
    return true;
}

} // namespace ZindleData

// The recorded playthrough: plays an input file (frame records as -playback
// reads them) through zindle's own program entry, on the manual clock moved
// one frame period per frame, and writes one line "frame room checksum" per
// frame (the 64-bit FNV-1a of the presented picture, in hexadecimal) and one
// line "frame room" per room entered, as it goes. With expected files it
// compares: the first differing frame is named with its room, and its picture
// is written beside the output ("<output>.frame<N>.png").
//
//   test_playthrough -game <data.win> -input <file.rec> -output <prefix>
//                    [-expected <file.checksums>] [-rooms <file.rooms>] [-window]
//
// -window runs on the SDL2 backend in a window (on a private Xvfb server when
// no display is set; exit code 77, skipped, when there is none), else the
// headless backend (chosen by HOLVANE_HEADLESS=1; the -headless option would
// skip the main loop). The game saves into a fresh folder of its own, so no
// settings of an earlier run or of the player reach it.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "gpu/swap_chain.h"
#include "io/input_poll.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "playthrough/frame_driver.h"
#include "support/virtual_display.h"

// src/main.cpp, built with its main renamed.
int Zindle_Main(int argc, char** argv);

namespace {

constexpr int kSkipped = 77;

struct Options {
    std::string game, input, output, expected, rooms;
    bool window = false;
};

bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string* value = a == "-game" ? &o.game
                           : a == "-input" ? &o.input
                           : a == "-output" ? &o.output
                           : a == "-expected" ? &o.expected
                           : a == "-rooms" ? &o.rooms
                                           : nullptr;
        if (a == "-window") o.window = true;
        else if (value && i + 1 < argc) *value = argv[++i];
        else return false;
    }
    return !o.game.empty() && !o.input.empty() && !o.output.empty();
}

std::vector<std::string> ReadLines(const std::string& path, bool& ok)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    ok = bool(in);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A save folder of the run's own, removed at the end.
class SaveFolder {
public:
    SaveFolder()
    {
        char pattern[] = "/tmp/hv_playthrough_XXXXXX";
        if (mkdtemp(pattern)) path_ = pattern;
    }
    ~SaveFolder()
    {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    SaveFolder(const SaveFolder&) = delete;
    SaveFolder& operator=(const SaveFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Writes the lines as they come and compares them with the expected ones.
class Comparison {
public:
    Comparison(const Options& o, std::vector<std::string> expected)
        : output_(o.output), expected_(std::move(expected)), compare_(!o.expected.empty()),
          checksums_(o.output + ".checksums"), rooms_(o.output + ".rooms")
    {
    }
    bool Opened() const { return checksums_ && rooms_; }

    void Frame(int64_t frame, const std::string& room, const playthrough::FramePicture& picture)
    {
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016" PRIx64, playthrough::PictureChecksum(picture));
        const std::string line = std::to_string(frame) + " " + room + " " + hash;
        checksums_ << line << '\n' << std::flush;
        if (room != room_) rooms_ << frame << ' ' << room << '\n' << std::flush;
        room_ = room;
        frames_ = frame;
        if (!compare_ || differed_) return;
        const size_t at = size_t(frame - 1);
        const std::string want = at < expected_.size() ? expected_[at] : "(no more frames)";
        if (line == want) return;
        differed_ = true;
        const std::string image = output_ + ".frame" + std::to_string(frame) + ".png";
        const bool written = picture.pixels &&
                             gpu::WritePNG(image, picture.pixels, picture.width, picture.height, picture.width);
        std::cerr << "playthrough: frame " << frame << " in " << room << " differs\n  expected: " << want
                  << "\n  this run: " << line << "\n  its picture: " << (written ? image : "(none)") << '\n';
    }
    // Answers whether everything matched, saying why not.
    bool Finish() const
    {
        if (!compare_) return true;
        if (differed_) return false;
        if (size_t(frames_) < expected_.size()) {
            std::cerr << "playthrough: the run ended after frame " << frames_ << " of " << expected_.size() << '\n';
            return false;
        }
        return true;
    }

private:
    std::string output_;
    std::vector<std::string> expected_;
    bool compare_;
    std::ofstream checksums_, rooms_;
    std::string room_;
    int64_t frames_ = 0;
    bool differed_ = false;
};

bool SameRooms(const Options& o)
{
    if (o.rooms.empty()) return true;
    bool haveWant = false, haveGot = false;
    const std::vector<std::string> want = ReadLines(o.rooms, haveWant), got = ReadLines(o.output + ".rooms", haveGot);
    if (haveWant && want == got) return true;
    std::cerr << "playthrough: the rooms differ from " << o.rooms << "\n  this run:";
    for (const std::string& l : got) std::cerr << " [" << l << "]";
    std::cerr << '\n';
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::cerr << "usage: test_playthrough -game <data.win> -input <file.rec> -output <prefix>\n"
                     "                        [-expected <file.checksums>] [-rooms <file.rooms>] [-window]\n";
        return 2;
    }
    // The runtime finds the game's own files (the test video among them)
    // beside the data file, wherever this program is started.
    for (std::string* path : {&o.game, &o.input, &o.output, &o.expected, &o.rooms})
        if (!path->empty()) *path = std::filesystem::absolute(*path).string();
    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(o.input, ec);
    if (ec || bytes % kInputRecordBytes != 0) {
        std::cerr << "playthrough: " << o.input << " is not a whole number of frame records\n";
        return 1;
    }
    bool haveExpected = true;
    std::vector<std::string> expected;
    if (!o.expected.empty()) expected = ReadLines(o.expected, haveExpected);
    if (!haveExpected) {
        std::cerr << "playthrough: cannot read " << o.expected << '\n';
        return 1;
    }

    test_support::VirtualDisplay xvfb;
    if (o.window && !test_support::EnsureDisplay(xvfb, 1280, 720)) {
        std::cerr << "playthrough: no display and no Xvfb: the windowed run is skipped\n";
        return kSkipped;
    }
    SaveFolder save;
    if (save.Path().empty()) {
        std::cerr << "playthrough: cannot make a save folder\n";
        return 1;
    }
    setenv("XDG_DATA_HOME", save.Path().c_str(), 1);

    Comparison comparison(o, std::move(expected));
    if (!comparison.Opened()) {
        std::cerr << "playthrough: cannot write " << o.output << ".checksums\n";
        return 1;
    }
    Timing_UseManualClock(true, 0);
    playthrough::FrameDriver driver(int64_t(bytes / kInputRecordBytes),
                                    [&](int64_t frame, const std::string& room, const playthrough::FramePicture& p) {
                                        comparison.Frame(frame, room, p);
                                    });
    // The headless backend by the environment: -headless would also skip the main loop.
    if (o.window) unsetenv("HOLVANE_HEADLESS");
    else setenv("HOLVANE_HEADLESS", "1", 1);
    std::vector<std::string> args = {"zindle", "-game", o.game, "-playback", o.input, "-noerrors"};
    std::vector<char*> argvZindle;
    for (std::string& a : args) argvZindle.push_back(a.data());
    argvZindle.push_back(nullptr);
    Zindle_Main(int(args.size()), argvZindle.data());
    // The window's connection closes before the display server stops.
    Backend_Shutdown();
    xvfb.Stop();

    const bool frames = comparison.Finish();
    const bool rooms = SameRooms(o);
    return frames && rooms ? 0 : 1;
}

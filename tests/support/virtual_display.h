// An Xvfb server of the test's own for tests that need a real window (when
// no display is set), stopped by its process id when the test ends.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
// Defined by AddressSanitizer's runtime, which the sanitizer build links in.
extern "C" void __asan_init() __attribute__((weak));

namespace test_support {

class VirtualDisplay {
public:
    // A screen of the given size (the default fits the input tests' windows).
    bool Start(int width = 320, int height = 240)
    {
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const char* path = "/usr/bin/Xvfb";
        if (access(path, X_OK) != 0) return false;
        for (int number = 91; number < 99; ++number) {
            const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            if (access(lock.c_str(), F_OK) == 0) continue;
            display_.assign(1, ':');
            display_ += std::to_string(number);
            // -noreset: by default the server starts afresh when its last
            // client leaves, and a connection made meanwhile fails. A test
            // that closes one window and opens the next would then (on a
            // busy machine) find no server, and SDL would go on silently
            // with a display of its own.
            char* argv[] = {const_cast<char*>(path), const_cast<char*>(display_.c_str()),
                            const_cast<char*>("-screen"), const_cast<char*>("0"),
                            const_cast<char*>(screen.c_str()), const_cast<char*>("-nolisten"),
                            const_cast<char*>("tcp"), const_cast<char*>("-noreset"), nullptr};
            if (posix_spawn(&pid_, path, nullptr, nullptr, argv, environ) != 0) return false;
            // Wait (at most two seconds) for the server's socket. A server
            // that ended lost the number to another test's started at the
            // same time (whose socket this may be): the next number.
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            bool ended = false;
            for (int i = 0; i < 200 && !(ended = Ended()) && access(socket.c_str(), F_OK) != 0; ++i) usleep(10000);
            if (!ended) {
                usleep(100000);
                ended = Ended();
            }
            if (ended) continue;
            // The lock names the server that holds the number: another's
            // (ours still on its way out) means the next number.
            if (LockHolder(lock) != pid_) {
                Stop();
                continue;
            }
            if (access(socket.c_str(), F_OK) != 0) {
                Stop();
                return false;
            }
            setenv("DISPLAY", display_.c_str(), 1);
            return true;
        }
        return false;
    }
    void Stop()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        unsetenv("DISPLAY");
    }
    ~VirtualDisplay() { Stop(); }

private:
    // The process id written in an X server's lock file (-1 when unreadable).
    static pid_t LockHolder(const std::string& lock)
    {
        std::FILE* f = std::fopen(lock.c_str(), "r");
        if (f == nullptr) return -1;
        long pid = -1;
        if (std::fscanf(f, "%ld", &pid) != 1) pid = -1;
        std::fclose(f);
        return pid_t(pid);
    }
    bool Ended()
    {
        if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }
    pid_t pid_ = -1;
    std::string display_;
};

// A program of the system run beside the test on its display (a window
// manager, xdotool), ended by its process id.
class DisplayClient {
public:
    // Starts the program with the arguments; false when it is not installed.
    bool Start(const std::string& path, const std::vector<std::string>& args = {})
    {
        if (access(path.c_str(), X_OK) != 0) return false;
        std::vector<std::string> words{path};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        return posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
    }
    // Whether it has ended, and its exit status then.
    bool Ended(int* status = nullptr)
    {
        int s = 0;
        if (pid_ <= 0) return true;
        if (waitpid(pid_, &s, WNOHANG) != pid_) return false;
        pid_ = -1;
        status_ = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        if (status) *status = status_;
        return true;
    }
    int Status() const { return status_; }
    void Stop()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    ~DisplayClient() { Stop(); }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// DISPLAY as the test found it, put back at the end (for a test that runs on
// a server of its own, never the display it was started from).
class SavedDisplay {
public:
    SavedDisplay()
    {
        const char* d = std::getenv("DISPLAY");
        if (d) value_ = d, set_ = true;
    }
    ~SavedDisplay()
    {
        if (set_) setenv("DISPLAY", value_.c_str(), 1);
    }
    SavedDisplay(const SavedDisplay&) = delete;
    SavedDisplay& operator=(const SavedDisplay&) = delete;

private:
    std::string value_;
    bool set_ = false;
};

// A display for the test: the one set, else a started Xvfb; false when neither.
inline bool EnsureDisplay(VirtualDisplay& xvfb, int width = 320, int height = 240)
{
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') return true;
    return xvfb.Start(width, height);
}

// True in the sanitizer build's programs, where the system's display
// libraries keep memory to the end, so window tests skip. Asked at run time:
// the tests' own code is compiled without the sanitizers in that build too
// (see hv_uninstrumented), so the compiler's __SANITIZE_ADDRESS__ does not tell.
inline bool UnderAddressSanitizer() { return __asan_init != nullptr; }

} // namespace test_support

// An Xvfb server of the test's own for tests that need a real window (when
// no display is set), stopped by its process id when the test ends.
#pragma once

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test_support {

class VirtualDisplay {
public:
    // screen: Xvfb's screen, "<width>x<height>x<depth>".
    bool Start(const char* screen = "320x240x24")
    {
        const char* path = "/usr/bin/Xvfb";
        if (access(path, X_OK) != 0) return false;
        for (int number = 91; number < 99; ++number) {
            const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            if (access(lock.c_str(), F_OK) == 0) continue;
            display_ = ":" + std::to_string(number);
            char* argv[] = {const_cast<char*>(path), const_cast<char*>(display_.c_str()),
                            const_cast<char*>("-screen"), const_cast<char*>("0"),
                            const_cast<char*>(screen), const_cast<char*>("-nolisten"),
                            const_cast<char*>("tcp"), nullptr};
            if (posix_spawn(&pid_, path, nullptr, nullptr, argv, environ) != 0) return false;
            // Wait (at most two seconds) for the server's socket.
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            for (int i = 0; i < 200 && access(socket.c_str(), F_OK) != 0; ++i) usleep(10000);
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
    pid_t pid_ = -1;
    std::string display_;
};

// A display for the test: the one set, else a started Xvfb; false when neither.
inline bool EnsureDisplay(VirtualDisplay& xvfb, const char* screen = "320x240x24")
{
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') return true;
    return xvfb.Start(screen);
}

} // namespace test_support

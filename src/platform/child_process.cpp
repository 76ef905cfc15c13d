#include "platform/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <map>

extern char** environ;

namespace {

struct Child {
    int input = -1;  // our end of the child's standard input
    int output = -1; // our end of the child's standard output
    bool ended = false;
    bool inputReleased = false;  // given up by the caller (the pipe may
    bool outputReleased = false; // also close on its own at its end)
    std::string held;            // output read from the pipe, not yet taken
};

// Every child started and not yet forgotten, by process id.
std::map<int64_t, Child>& Children()
{
    static std::map<int64_t, Child> children;
    return children;
}

void CloseFd(int& fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
}

// Reads what the pipe holds now, up to the cap; the pipe is closed at its end.
void Collect(Child& c)
{
    char chunk[16384];
    while (c.output >= 0 && c.held.size() < kChildOutputCap) {
        const size_t room = kChildOutputCap - c.held.size();
        const ssize_t n = read(c.output, chunk, room < sizeof chunk ? room : sizeof chunk);
        if (n > 0) {
            c.held.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) CloseFd(c.output); // the child closed its end
        break;                         // EAGAIN: nothing more for now
    }
}

// Reaps every ended child and forgets those whose streams are both released.
void Sweep()
{
    auto& children = Children();
    for (auto it = children.begin(); it != children.end();) {
        Child& c = it->second;
        if (!c.ended) {
            int status = 0;
            const pid_t r = waitpid(static_cast<pid_t>(it->first), &status, WNOHANG);
            if (r == static_cast<pid_t>(it->first) || (r < 0 && errno == ECHILD)) c.ended = true;
        }
        if (c.ended && c.inputReleased && c.outputReleased) it = children.erase(it);
        else ++it;
    }
}

Child* Find(int64_t id)
{
    auto& children = Children();
    const auto it = children.find(id);
    return it == children.end() ? nullptr : &it->second;
}

// Closes a pair of pipe ends made for a start that failed.
void ClosePipes(int (&a)[2], int (&b)[2])
{
    for (int* fd : {&a[0], &a[1], &b[0], &b[1]}) CloseFd(*fd);
}

} // namespace

int64_t ChildProcess_Start(const std::vector<std::string>& argv)
{
    Sweep();
    if (argv.empty() || argv[0].empty()) return -1;
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        ClosePipes(in, out);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's ends become its 0 and 1 (dup2 clears close-on-exec on the copies).
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = argv[0].find('/') == std::string::npos
                       ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                       : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    CloseFd(in[0]);
    CloseFd(out[1]);
    if (rc != 0) {
        ClosePipes(in, out);
        return -1;
    }
    fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    Child& c = Children()[pid];
    c.input = in[1];
    c.output = out[0];
    return pid;
}

bool ChildProcess_HasEnded(int64_t id)
{
    if (Child* c = Find(id)) Collect(*c);
    Sweep();
    const Child* c = Find(id);
    return !c || c->ended;
}

int64_t ChildProcess_Write(int64_t id, const std::string& text)
{
    Sweep();
    Child* c = Find(id);
    if (!c || c->input < 0) return -1;
    // A child that closed its input would raise SIGPIPE: blocked for the
    // write, and a signal it left pending is taken before unblocking.
    sigset_t pipeSignal, saved;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &saved);
    size_t done = 0;
    bool broken = false;
    while (done < text.size()) {
        const ssize_t n = write(c->input, text.data() + done, text.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else {
            broken = n < 0 && errno == EPIPE;
            break; // EAGAIN: the pipe is full for now
        }
    }
    if (broken) {
        const timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return broken && done == 0 ? -1 : static_cast<int64_t>(done);
}

std::string ChildProcess_Read(int64_t id)
{
    std::string out;
    if (Child* c = Find(id)) {
        Collect(*c);
        out.swap(c->held);
    }
    Sweep();
    return out;
}

size_t ChildProcess_HeldOutput(int64_t id)
{
    const Child* c = Find(id);
    return c ? c->held.size() : 0;
}

bool ChildProcess_CloseInput(int64_t id)
{
    Child* c = Find(id);
    const bool had = c && !c->inputReleased;
    if (c) {
        CloseFd(c->input);
        c->inputReleased = true;
    }
    Sweep();
    return had;
}

bool ChildProcess_CloseOutput(int64_t id)
{
    Child* c = Find(id);
    const bool had = c && !c->outputReleased;
    if (c) {
        CloseFd(c->output);
        c->outputReleased = true;
        c->held.clear();
    }
    Sweep();
    return had;
}

void ChildProcess_CloseAll()
{
    Sweep();
    for (auto& [pid, c] : Children()) {
        CloseFd(c.input);
        CloseFd(c.output);
    }
    Children().clear();
}

std::vector<std::string> ChildProcess_SplitCommandLine(const std::string& line)
{
    std::vector<std::string> argv;
    size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos) return argv;
    std::string program;
    if (line[i] == '"') {
        // The quoted program path: "\\" and "\"" stand for "\" and a quote.
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) ++i;
            program += line[i];
        }
        if (i < line.size()) ++i; // the closing quote
    } else {
        while (i < line.size() && line[i] != ' ') program += line[i++];
    }
    argv.push_back(program);
    std::string rest = i < line.size() ? line.substr(i) : std::string();
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    // The command interpreter runs the shell with the rest of the line.
    const size_t slash = program.find_last_of("/\\");
    std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if ((name == "cmd" || name == "cmd.exe") && rest.size() >= 2 && rest[0] == '/' &&
        (rest[1] == 'c' || rest[1] == 'C') && (rest.size() == 2 || rest[2] == ' ')) {
        return {"/bin/sh", "-c", rest.size() > 3 ? rest.substr(3) : std::string()};
    }
    // The arguments: split at blanks, double quotes grouping (and removed).
    std::string arg;
    bool inArg = false, quoted = false;
    for (char ch : rest) {
        if (ch == '"') {
            quoted = !quoted;
            inArg = true;
        } else if (ch == ' ' && !quoted) {
            if (inArg) argv.push_back(arg);
            arg.clear();
            inArg = false;
        } else {
            arg += ch;
            inArg = true;
        }
    }
    if (inArg) argv.push_back(arg);
    return argv;
}

/*
 * Catches fatal signals and writes a text report before ending the process with code 1.
 * Crash_Install and Crash_SetDumpFolder prepare a static record that the handler reads. On a
 * signal the handler claims the report for its thread, walks the script and native stacks, and
 * writes through small buffers on its stack. Function names need allocation, so they come last,
 * from a forked child, when the raw addresses are already out. Without a usable folder or file the
 * report goes to standard output.
 */
#include "platform/crash_report.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <execinfo.h>

#if HV_HAVE_BACKTRACE
#include <backtrace.h>
#endif

#include "platform/platform_callbacks.h"

namespace {

// CrashState::previous runs parallel to this list: entry i there is what kSignals[i] had before
// the install.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
// Counts the terminator, so the longest folder has 4095 characters.
constexpr size_t kFolderMax = 4096;
constexpr int32_t kMaxScriptFrames = 100; // as many as debug_get_callstack lists by default
constexpr int kMaxNativeFrames = 64;
// A symbolising child that hangs (a lock held by the crashed process) is
// ended after this many seconds; the raw addresses are already written.
constexpr unsigned kSymboliseSeconds = 10;

// The handler's whole state: set on the main thread before it can run.
struct CrashState {
    // Two folder buffers: a change fills the idle one, then publishes its index.
    char folders[2][kFolderMax] = {};
    // -1 means no folder: CurrentFolder then answers an empty string.
    std::atomic<int> folder{-1};
    std::atomic<bool> fullDump{false};
    bool installed = false;
    struct sigaction previous[kSignalCount] = {};
    // Null when no signal stack was set up here; Crash_Uninstall then leaves the thread's signal
    // stack alone.
    void* altStack = nullptr;
    size_t altStackSize = 0;
    // The thread whose fault is being reported (0: none yet).
    std::atomic<pid_t> reportingThread{0};
};
CrashState s_crash;

// ---- output without allocation ------------------------------------------------------------

// Buffers text for one descriptor and writes it with write(), retrying short writes.
class SafeWriter {
public:
    explicit SafeWriter(int fd) : m_fd(fd) {}
    // Text goes out at the latest when the writer's scope closes. The short blocks around writers
    // further down rely on this to keep the output in order.
    ~SafeWriter() { Flush(); }
    SafeWriter(const SafeWriter&) = delete;
    SafeWriter& operator=(const SafeWriter&) = delete;

    SafeWriter& Text(const char* text)
    {
        return Bytes(text, std::strlen(text));
    }
    SafeWriter& Bytes(const char* bytes, size_t n)
    {
        // Long text leaves in pieces: 2500 bytes into an empty buffer are copied as 1024, 1024 and
        // 452, with a flush before the second and the third.
        while (n > 0) {
            if (m_used == sizeof(m_buffer)) Flush();
            size_t take = sizeof(m_buffer) - m_used;
            if (take > n) take = n;
            std::memcpy(m_buffer + m_used, bytes, take);
            m_used += take;
            bytes += take;
            n -= take;
        }
        return *this;
    }
    SafeWriter& Decimal(int64_t value)
    {
        char digits[24];
        int at = sizeof(digits);
        // Negated as unsigned, because the magnitude of the smallest int64_t does not fit the
        // signed type. The buffer has room for the sign and the 19 digits this can take.
        uint64_t v = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
        do {
            digits[--at] = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        if (value < 0) digits[--at] = '-';
        return Bytes(digits + at, sizeof(digits) - at);
    }
    // Lower-case hexadecimal, at least minDigits digits.
    SafeWriter& Hex(uint64_t value, int minDigits = 1)
    {
        // Room for a full 64-bit value; minDigits must not exceed 16.
        char digits[16];
        int at = sizeof(digits);
        do {
            digits[--at] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value != 0 || int(sizeof(digits)) - at < minDigits);
        return Bytes(digits + at, sizeof(digits) - at);
    }
    SafeWriter& Pointer(uintptr_t value) { return Text("0x").Hex(value); }
    void Flush()
    {
        size_t done = 0;
        while (done < m_used) {
            const ssize_t n = write(m_fd, m_buffer + done, m_used - done);
            if (n < 0 && errno == EINTR) continue;
            // A write that takes 0 bytes counts as EIO, otherwise the loop could repeat it
            // forever.
            if (n <= 0) {
                if (m_error == 0) m_error = n < 0 ? errno : EIO;
                break;
            }
            done += size_t(n);
        }
        // Emptied after a failure too: Bytes relies on finding room after a flush and would loop
        // without progress otherwise. The unwritten text is dropped.
        m_used = 0;
    }
    // The error of the first write that failed, 0 when none did.
    int Error() const { return m_error; }

private:
    int m_fd;
    char m_buffer[1024];
    size_t m_used = 0;
    int m_error = 0;
};

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void WriteScriptFrames(SafeWriter& out, const CrashScriptFrame* frames, int32_t count, const char* indent)
{
    for (int32_t i = 0; i < count; ++i) {
        out.Text(indent).Text(frames[i].name ? frames[i].name : "");
        // A stored line of 0 prints as 1; a negative one prints no number.
        if (frames[i].line >= 0) out.Text(":").Decimal(int64_t(frames[i].line) + 1);
        out.Text("\n");
    }
}

// ---- /proc readers without allocation -------------------------------------------------------

// Calls onLine for each line of the file (lines longer than the buffer are cut).
template <typename OnLine>
void ForEachLine(const char* path, OnLine onLine)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened counts as one without lines.
    if (fd < 0) return;
    char chunk[2048];
    char line[512];
    // Kept across reads, so a line split between two chunks is put together again.
    size_t used = 0;
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] == '\n') {
                line[used] = '\0';
                onLine(line, used);
                used = 0;
            } else if (used + 1 < sizeof(line)) {
                // Keeps at most 511 bytes, leaving one for the terminator; the rest of the line is
                // read and dropped.
                line[used++] = chunk[i];
            }
        }
    }
    // The last line may lack its line break.
    if (used > 0) {
        line[used] = '\0';
        onLine(line, used);
    }
    close(fd);
}

// The executable mappings of files, each file once in a row.
void WriteLoadedLibraries(SafeWriter& out)
{
    char last[512] = "";
    ForEachLine("/proc/self/maps", [&](const char* line, size_t) {
        // "start-end perms offset dev inode   path"
        const char* perms = std::strchr(line, ' ');
        const char* path = std::strchr(line, '/');
        // perms points at the space before the flags, so in " r-xp" index 3 is the x. Mappings
        // without a slash, anonymous ones or names such as [stack], have no file to list.
        if (perms == nullptr || path == nullptr || perms[3] != 'x') return;
        if (std::strcmp(path, last) == 0) return;
        // Copies one byte less than the array holds; the last byte stays zero from the initialiser
        // and ends the string.
        std::strncpy(last, path, sizeof(last) - 1);
        out.Text("  ").Text(path).Text("\n");
    });
}

void WriteMemoryMap(SafeWriter& out)
{
    ForEachLine("/proc/self/maps", [&](const char* line, size_t n) { out.Text("  ").Bytes(line, n).Text("\n"); });
}

// The ids of the process's threads, from the task folder read with getdents64.
void WriteThreads(SafeWriter& out)
{
    const int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    alignas(8) char buffer[2048];
    for (;;) {
        // opendir would allocate, so the raw call fills a buffer on the stack instead.
        const long n = syscall(SYS_getdents64, fd, buffer, sizeof(buffer));
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
            unsigned short reclen;
            // The offsets follow from the layout: 8 + 8 = 16 for reclen, and 2 + 1 further, 19,
            // for the name.
            std::memcpy(&reclen, buffer + at + 16, sizeof(reclen));
            const char* name = buffer + at + 19;
            // Leaves out the entries "." and "..".
            if (name[0] != '.') out.Text("  ").Text(name).Text("\n");
            at += reclen;
        }
    }
    close(fd);
}

// ---- names for addresses, in a child ------------------------------------------------------------

#if HV_HAVE_BACKTRACE
struct SymbolLine {
    SafeWriter* out;
    int index;
    uintptr_t pc;
    // Set by the callback that prints the frame; WriteSymbolisedStack reads it to decide whether
    // the next fallback is needed.
    bool written;
};

// The demangler allocates, so this belongs in the child. A name it rejects is printed as it
// stands.
void WriteFunctionName(SafeWriter& out, const char* name)
{
    int status = -1;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    out.Text(status == 0 && plain ? plain : name);
    std::free(plain);
}

// A failed lookup needs no message: the frame stays unwritten and the caller goes on to its next
// fallback.
void IgnoreError(void*, const char*, int) {}

void OnSymbol(void* data, uintptr_t, const char* symname, uintptr_t, uintptr_t)
{
    auto* line = static_cast<SymbolLine*>(data);
    if (symname == nullptr) return;
    line->out->Text("  #").Decimal(line->index).Text(" ").Pointer(line->pc).Text(" ");
    WriteFunctionName(*line->out, symname);
    line->out->Text("\n");
    line->written = true;
}

int OnPcInfo(void* data, uintptr_t, const char* filename, int lineno, const char* function)
{
    auto* line = static_cast<SymbolLine*>(data);
    if (function == nullptr) return 0;
    line->out->Text("  #").Decimal(line->index).Text(" ").Pointer(line->pc).Text(" ");
    WriteFunctionName(*line->out, function);
    if (filename) line->out->Text(" (").Text(filename).Text(":").Decimal(lineno).Text(")");
    line->out->Text("\n");
    line->written = true;
    // Non-zero ends the lookup after the first named function, so an address within inlined calls
    // prints one line instead of one for each level.
    return 1;
}
#endif

// Appends the addresses' functions (and lines, where the program has them).
void WriteSymbolisedStack(int fd, void* const* addresses, int count)
{
    SafeWriter out(fd);
    out.Text("native stack, symbolised:\n");
#if HV_HAVE_BACKTRACE
    // The 0 says that a single thread uses the state, which holds in the forked child.
    backtrace_state* state = backtrace_create_state(nullptr, 0, IgnoreError, nullptr);
    for (int i = 0; i < count; ++i) {
        // A return address: the call that led here is one byte before it.
        const uintptr_t pc = reinterpret_cast<uintptr_t>(addresses[i]);
        SymbolLine line{&out, i, pc, false};
        // When a call is the last instruction of a function, its return address already lies in
        // the next one; pc - 1 still finds the caller. The line prints the unchanged address.
        if (state) backtrace_pcinfo(state, pc - 1, OnPcInfo, IgnoreError, &line);
        // The symbol table may still know the function where the debug information does not,
        // though without file and line.
        if (state && !line.written) backtrace_syminfo(state, pc - 1, OnSymbol, IgnoreError, &line);
        if (!line.written) out.Text("  #").Decimal(i).Text(" ").Pointer(pc).Text(" ?\n");
    }
#else
    for (int i = 0; i < count; ++i)
        out.Text("  #").Decimal(i).Text(" ").Pointer(reinterpret_cast<uintptr_t>(addresses[i])).Text(" ?\n");
#endif
}

// The caller must have flushed its own text first. A hang or fault during the lookup then costs
// only the names, as the child works on a copy of the memory and shares just the descriptor.
void SymboliseInChild(int fd, void* const* addresses, int count)
{
    const pid_t child = fork();
    if (child == 0) {
        // By default SIGALRM ends the child. This also covers a fault in it: the inherited handler
        // finds the parent's thread id in reportingThread and stays in pause() until the alarm.
        alarm(kSymboliseSeconds);
        WriteSymbolisedStack(fd, addresses, count);
        // Skips the exit handlers and the stdio buffers copied from the parent, which exit() would
        // run and write a second time.
        _exit(0);
    }
    if (child < 0) return;
    int status = 0;
    // Retried when a signal interrupts it. Waiting for the child keeps its lines ahead of the
    // closing messages.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// ---- the report ---------------------------------------------------------------------------------

const char* CurrentFolder()
{
    // Pairs with the release store in Crash_SetDumpFolder: whoever sees the index also sees the
    // complete text in that buffer.
    const int index = s_crash.folder.load(std::memory_order_acquire);
    return index < 0 ? "" : s_crash.folders[index];
}

// Answers the error of the first write that failed (0 when all went out).
int WriteReportBody(int fd, const char* uuid, int sig, const siginfo_t* info, const CrashScriptFrame* frames,
                    int32_t frameCount, void* const* addresses, int addressCount)
{
    SafeWriter out(fd);
    out.Text("Crash report ").Text(uuid).Text("\n");
    out.Text("signal: ").Decimal(sig).Text(" (").Text(SignalName(sig)).Text(")\n");
    out.Text("address: ").Pointer(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr)).Text("\n");
    out.Text("script stack:\n");
    WriteScriptFrames(out, frames, frameCount, "  ");
    out.Text("native stack:\n");
    for (int i = 0; i < addressCount; ++i)
        out.Text("  #").Decimal(i).Text(" ").Pointer(reinterpret_cast<uintptr_t>(addresses[i])).Text("\n");
    out.Text("loaded libraries:\n");
    WriteLoadedLibraries(out);
    if (s_crash.fullDump.load(std::memory_order_relaxed)) {
        out.Text("memory map:\n");
        WriteMemoryMap(out);
        out.Text("threads:\n");
        WriteThreads(out);
    }
    // Flushed by hand because Error() has to cover the last piece as well; the destructor would
    // come too late.
    out.Flush();
    return out.Error();
}

void WriteReport(int sig, const siginfo_t* info, const CrashScriptFrame* frames, int32_t frameCount)
{
    void* addresses[kMaxNativeFrames];
    // The walk starts inside the handler, so the first entries are the handler's own frames and
    // the faulting code comes after them.
    const int addressCount = backtrace(addresses, kMaxNativeFrames);
    char uuid[37];
    Crash_NewUuid(uuid);
    {
        SafeWriter out(STDOUT_FILENO);
        out.Text("CreateMiniDump called...\n").Text("minidump - ").Text(uuid).Text("\n");
    }
    const char* folder = CurrentFolder();
    // Holds the longest case: 4095 for the folder, 1 separator, 36 for the id, 4 for ".txt" and
    // the terminator make 4137 of 4144 bytes.
    char path[kFolderMax + 48];
    int fd = -1;
    if (folder[0] != '\0' && Crash_ReportPath(folder, uuid, path, sizeof(path))) {
        mkdir(folder, 0700); // one level; a missing parent shows in the open below
        // O_EXCL refuses a name that already exists, so no earlier report is overwritten; 0600
        // leaves the file to its owner.
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Saved first, since the writer's own calls may change errno.
            const int error = errno;
            SafeWriter out(STDOUT_FILENO);
            out.Text("CreateFile ").Text(path).Text(" failed. Error: ").Decimal(error).Text(" \n");
        }
    }
    const int target = fd >= 0 ? fd : STDOUT_FILENO;
    const int error = WriteReportBody(target, uuid, sig, info, frames, frameCount, addresses, addressCount);
    // After a failed write the child is not started, as it would write to the same descriptor.
    if (error == 0) SymboliseInChild(target, addresses, addressCount);
    if (fd >= 0) {
        close(fd);
        SafeWriter out(STDOUT_FILENO);
        if (error == 0) out.Text("Minidump created.\n");
        else out.Text("MiniDumpWriteDump failed. Error: ").Decimal(error).Text(" \n");
        out.Text("Minidump filepath is ").Text(path).Text(".\n");
    }
}

void OnFatalSignal(int sig, siginfo_t* info, void*)
{
    const pid_t self = pid_t(syscall(SYS_gettid));
    pid_t expected = 0;
    // Thread ids are never 0, so 0 can mean nobody. A failed exchange puts the holder's id into
    // expected, which tells the two cases below apart.
    if (!s_crash.reportingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) _exit(1); // a fault inside the handler itself
        for (;;) pause();               // the first thread's report ends the process
    }

    CrashScriptFrame frames[kMaxScriptFrames];
    const int32_t frameCount = PlatformCallbacks_Get().walkScriptFrames(frames, kMaxScriptFrames);
    {
        // The script stack goes to standard output before the report is begun, so it is there even
        // if writing the report faults.
        SafeWriter out(STDOUT_FILENO);
        out.Text("\nException detected during headless!\nHVL stack frame is!\n");
        WriteScriptFrames(out, frames, frameCount, "");
        if (frameCount > 0 && frames[0].name && frames[0].name[0] != '\0')
            out.Text("Failing function is\n").Text(frames[0].name).Text("\n");
    }
    WriteReport(sig, info, frames, frameCount);
    {
        SafeWriter out(STDOUT_FILENO);
        // The code is the signal number in eight hex digits: SIGSEGV, 11 on Linux, prints as
        // 0000000b.
        out.Text("Exception happened code=").Hex(uint32_t(sig), 8).Text(" address=");
        out.Pointer(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr)).Text("\n");
    }
    // Not exit(): that would run exit handlers and destructors in a process that has just faulted.
    // The earlier handlers are not called either.
    _exit(1);
}

} // namespace

void Crash_Install(bool fullDump)
{
    s_crash.fullDump.store(fullDump, std::memory_order_relaxed);
    // A repeated call changes only the kind of dump. Installing again would store this handler in
    // previous and lose the ones to be restored.
    if (s_crash.installed) return;
    // A stack of its own, so a stack overflow can still be reported.
    // Room for the report's buffers and the symbolising child's reader.
    const size_t size = size_t(SIGSTKSZ) > 262144 ? size_t(SIGSTKSZ) : 262144;
    // Not getting a stack is no reason to stop: the handlers are installed all the same and run on
    // the thread's normal stack.
    void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack != MAP_FAILED) {
        stack_t ss{};
        ss.ss_sp = stack;
        ss.ss_size = size;
        // A signal stack belongs to the thread that sets it, here the one that installs.
        if (sigaltstack(&ss, nullptr) == 0) {
            s_crash.altStack = stack;
            s_crash.altStackSize = size;
        } else {
            munmap(stack, size);
        }
    }
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // NODEFER: a fault inside the handler comes back to it and ends the process with code 1.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    // The C library's stack walker loads the compiler's unwinder on its first
    // call, which allocates: done now, so the handler's walk allocates nothing.
    void* warm[4];
    (void)backtrace(warm, 4);
    // Comes last, since a signal can arrive as soon as the first handler is in place.
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &s_crash.previous[i]);
    s_crash.installed = true;
}

bool Crash_IsInstalled() { return s_crash.installed; }

void Crash_SetDumpFolder(const char* folder)
{
    const int current = s_crash.folder.load(std::memory_order_relaxed);
    // From -1 or 1 the idle buffer is 0, from 0 it is 1. Calls must not overlap, or two of them
    // would fill the same buffer.
    const int next = current == 0 ? 1 : 0;
    const size_t n = folder ? std::strlen(folder) : 0;
    // A folder of 4096 bytes or more switches the folder off; it is not cut, and the former one
    // does not stay.
    if (n >= kFolderMax) {
        s_crash.folder.store(-1, std::memory_order_release);
        return;
    }
    // n + 1 takes the terminator along. Null is stored as an empty string, which WriteReport
    // treats as no folder.
    std::memcpy(s_crash.folders[next], folder ? folder : "", n + 1);
    s_crash.folder.store(next, std::memory_order_release);
}

void Crash_Uninstall()
{
    if (!s_crash.installed) return;
    // The handlers go before their stack; the other way round, a signal in between would run on
    // unmapped memory.
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &s_crash.previous[i], nullptr);
    if (s_crash.altStack) {
        stack_t ss{};
        // Acts on the calling thread only, so this has to be the thread that installed, before the
        // memory is unmapped.
        ss.ss_flags = SS_DISABLE;
        sigaltstack(&ss, nullptr);
        munmap(s_crash.altStack, s_crash.altStackSize);
        s_crash.altStack = nullptr;
    }
    s_crash.installed = false;
}

bool Crash_ReportPath(const char* folder, const char* uuid, char* out, uint32_t size)
{
    const size_t folderLength = std::strlen(folder);
    const bool separated = folderLength > 0 && (folder[folderLength - 1] == '/' || folder[folderLength - 1] == '\\');
    // The folder "/tmp/d" with a 36-character id needs 6 + 1 + 36 + 4 + 1 = 48 bytes, the last for
    // the terminator. If that does not fit, out is left untouched.
    const size_t need = folderLength + (separated ? 0 : 1) + std::strlen(uuid) + 4 + 1;
    if (need > size) return false;
    size_t at = 0;
    std::memcpy(out, folder, folderLength);
    at += folderLength;
    // An empty folder would give a path in the root directory; WriteReport tests for that before
    // calling.
    if (!separated) out[at++] = '/';
    std::memcpy(out + at, uuid, std::strlen(uuid));
    at += std::strlen(uuid);
    // Five bytes: the suffix and its terminator.
    std::memcpy(out + at, ".txt", 5);
    return true;
}

// out must hold 37 bytes: 32 digits, 4 dashes and the terminator.
void Crash_NewUuid(char* out)
{
    unsigned char bytes[16] = {};
    size_t got = 0;
    while (got < sizeof(bytes)) {
        const long n = syscall(SYS_getrandom, bytes + got, sizeof(bytes) - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    if (got < sizeof(bytes)) {
        // No random source: the time and the process id still make the name unique enough here.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const uint64_t mix[2] = {uint64_t(now.tv_sec) ^ (uint64_t(getpid()) << 32), uint64_t(now.tv_nsec)};
        // Replaces all 16 bytes, including any that the random source did deliver.
        std::memcpy(bytes, mix, sizeof(bytes));
    }
    bytes[6] = (bytes[6] & 0x0F) | 0x40; // version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80; // variant 1
    int at = 0;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out[at++] = '-';
        out[at++] = "0123456789abcdef"[bytes[i] >> 4];
        out[at++] = "0123456789abcdef"[bytes[i] & 15];
    }
    out[at] = '\0';
}

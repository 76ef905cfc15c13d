/*
 * Keeps the window state that one game process passes to the next, in a memfd file that both map.
 * Init comes first: it maps the descriptor named in the environment, or creates a new file, and if
 * creation fails the block inside the program serves instead. Both successful ways end in Adopt,
 * which switches s_block over for the accessors. PublishHandle writes the descriptor as
 * hexadecimal text, which ParseDescriptor reads in the next process.
 */
#include "platform/shared_block.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/support.h"

namespace {

struct BlockState {
    SharedRunnerBlock fallback;          // the block in the program
    SharedRunnerBlock* block = &fallback;
    int descriptor = -1;
    bool shared = false;
    bool firstRun = true;
};
BlockState s_block;

// The hexadecimal descriptor of the variable, or -1 for text that is not one.
int ParseDescriptor(const std::string& text)
{
    if (text.empty() || text.size() > kRunnerBlockVariableMax) return -1;
    unsigned long long value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return -1;
        value = value * 16 + static_cast<unsigned>(digit);
        // Checked after every digit, so value is at most 0x7FFFFFFF before the next multiplication
        // and cannot overflow 64 bits. "1F" gives 1, then 1 * 16 + 15 = 31; "80000000" is refused
        // at its last digit.
        if (value > 0x7FFFFFFF) return -1;
    }
    return static_cast<int>(value);
}

SharedRunnerBlock* Map(int descriptor)
{
    void* view = mmap(nullptr, sizeof(SharedRunnerBlock), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    return view == MAP_FAILED ? nullptr : static_cast<SharedRunnerBlock*>(view);
}

// An equal descriptor is kept open: after PublishHandle, a further Init in this process inherits
// the number it already holds, and closing it would leave the stored descriptor dead.
void Adopt(SharedRunnerBlock* view, int descriptor)
{
    // A block of an earlier pass stays mapped (a child may still read it);
    // only its descriptor goes.
    if (s_block.descriptor >= 0 && s_block.descriptor != descriptor) close(s_block.descriptor);
    s_block.block = view;
    s_block.descriptor = descriptor;
    s_block.shared = true;
}

void Inherit(const std::string& text)
{
    const int descriptor = ParseDescriptor(text);
    struct stat st;
    // Only a file of the block's size can be mapped without a fault on access.
    unsigned error = EBADF;
    SharedRunnerBlock* view = nullptr;
    if (descriptor >= 0 && fstat(descriptor, &st) == 0) {
        // The printed code tells the cases apart: EBADF for text that is no descriptor or one that
        // fstat refuses, EINVAL for a file of the wrong kind or under 136 bytes, else the errno of
        // mmap.
        error = EINVAL;
        if (S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(sizeof(SharedRunnerBlock))) {
            view = Map(descriptor);
            error = static_cast<unsigned>(errno);
        }
    }
    if (!view) {
        g_DebugConsole.Output("Unable to map inherited SharedRunnerBlock (error %u)!\n", error);
        std::exit(1);
    }
    fcntl(descriptor, F_SETFD, FD_CLOEXEC); // passed on only to the next game
    Adopt(view, descriptor);
    s_block.firstRun = false;
    // Without this a later Init in this process would inherit again instead of creating a block,
    // unless PublishHandle had named a descriptor anew.
    SharedRunnerBlock_ClearHandle();
}

void Create()
{
    const int descriptor = memfd_create("SharedRunnerBlock", MFD_CLOEXEC);
    if (descriptor < 0 || ftruncate(descriptor, sizeof(SharedRunnerBlock)) != 0) {
        g_DebugConsole.Output(
            "Unable to create file mapping for SharedRunnerBlock (error %u), game_change() will be unavailable\n",
            static_cast<unsigned>(errno));
        if (descriptor >= 0) close(descriptor);
        s_block.block = &s_block.fallback;
        s_block.shared = false;
        return;
    }
    // A new memfd file reads as zeros, which differ from the defaults (clientWidth 640, minWidth
    // -1), so these are written before Adopt makes the block current.
    SharedRunnerBlock* view = Map(descriptor);
    if (!view) {
        g_DebugConsole.Output("Unable to map SharedRunnerBlock (error %u), game_change() will be unavailable\n",
                              static_cast<unsigned>(errno));
        close(descriptor);
        s_block.block = &s_block.fallback;
        s_block.shared = false;
        return;
    }
    *view = SharedRunnerBlock{};
    Adopt(view, descriptor);
}

} // namespace

void SharedRunnerBlock_Init()
{
    const auto inherited = Platform_GetEnv(kRunnerBlockVariable);
    if (inherited) Inherit(*inherited);
    else Create();
}

SharedRunnerBlock& SharedRunnerBlock_Get() { return *s_block.block; }
bool SharedRunnerBlock_IsShared() { return s_block.shared; }
bool SharedRunnerBlock_FirstRun() { return s_block.firstRun; }
int SharedRunnerBlock_Descriptor() { return s_block.shared ? s_block.descriptor : -1; }

void SharedRunnerBlock_PublishHandle()
{
    if (!s_block.shared) return;
    char text[32];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(s_block.descriptor));
    setenv(kRunnerBlockVariable, text, 1);
}

void SharedRunnerBlock_ClearHandle() { unsetenv(kRunnerBlockVariable); }

int32_t SharedRunnerBlock_HandOverCount()
{
    // Acquire pairs with the release half of the bump: a process that sees the new count also sees
    // what was written to the block before it.
    return __atomic_load_n(&s_block.block->handOverCounter, __ATOMIC_ACQUIRE);
}

void SharedRunnerBlock_BumpHandOver() { __atomic_fetch_add(&s_block.block->handOverCounter, 1, __ATOMIC_ACQ_REL); }

void SharedRunnerBlock_ResetForTests()
{
    // Needs the old values of block and shared, so it runs before they are reset; the fallback
    // must not reach munmap.
    if (s_block.shared) munmap(s_block.block, sizeof(SharedRunnerBlock));
    if (s_block.descriptor >= 0) close(s_block.descriptor);
    s_block.descriptor = -1;
    s_block.fallback = SharedRunnerBlock{};
    s_block.block = &s_block.fallback;
    s_block.shared = false;
    s_block.firstRun = true;
}

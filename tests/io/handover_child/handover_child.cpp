// The next game of the game-change tests: it opens the hand-over block the
// way a run does, writes what it found to the file named by its first
// argument, then takes the window over (bumps the counter) unless its second
// argument is "die".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/shared_block.h"

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    SharedRunnerBlock_Init();
    const SharedRunnerBlock& b = SharedRunnerBlock_Get();
    std::FILE* report = std::fopen(argv[1], "w");
    if (!report) return 3;
    char cwd[4096] = {};
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    std::fprintf(report, "cwd=%s\nargc=%d\n", cwd, argc);
    for (int i = 1; i < argc; ++i) std::fprintf(report, "arg=%s\n", argv[i]);
    std::fprintf(report, "shared=%d firstRun=%d variable=%s\n", SharedRunnerBlock_IsShared() ? 1 : 0,
                 SharedRunnerBlock_FirstRun() ? 1 : 0, std::getenv(kRunnerBlockVariable) ? "set" : "gone");
    std::fprintf(report, "client=%dx%d at=%d,%d style=%x child=%u\n", b.clientWidth, b.clientHeight, b.windowX,
                 b.windowY, b.style, b.childThreadId);
    std::fprintf(report, "fullScreen=%d\n", b.fullScreen);
    std::fclose(report);
    if (argc > 2 && std::strcmp(argv[2], "die") == 0) return 4;
    SharedRunnerBlock_BumpHandOver();
    return 0;
}

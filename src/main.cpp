// zindle: the Holvane runtime with the game's compiled code.
// Until the program entry lands this only prints the banner and usage.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    std::printf("Vuvo Games Runner v%d.%d(%d)[r%d]\n", 2024, 11, 0, 226);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-help") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: zindle [-game <file>] [options]\n");
            return 0;
        }
    }
    std::printf("usage: zindle [-game <file>] [options]\n");
    return 0;
}

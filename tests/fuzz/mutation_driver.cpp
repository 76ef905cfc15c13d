// The driver of a fuzz target where libFuzzer is not used: a mutation loop
// over the target's seeds (and any files given), for a fixed time or number
// of runs, from a fixed random seed so a run repeats exactly. Without coverage
// feedback it keeps a random share of its mutants to mutate further. The test
// command runs every target this way for a few seconds under the sanitizers;
// the same executable writes the seeds out as a corpus for a libFuzzer run.
//
//   <target> [--seconds S] [--runs N] [--seed K] [--malloc-limit-mb M]
//            [--write-seeds DIR] [FILE...]
//
// Built with HV_FUZZ_LOOP_TABLE it drives several targets linked into one
// program (fewer links for the test command) and takes the target's name
// first: `fuzz_loops <name> [options]`.
//
// On a fault the input being run is written to "crash-<pid>" in the current
// folder (from the sanitizer's death callback, or a signal handler). With a
// malloc limit (as libFuzzer's -malloc_limit_mb), a single allocation above
// M MiB is a fault too, its input written to "oom-<pid>" (libFuzzer's names,
// so one count serves both): a reader that sizes a block from what its input
// declares, before the input has shown it holds that much. The limit is
// kept where the sanitizers' allocator tells of every allocation (the
// sanitizer build); elsewhere it is not checked.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz_target.h"
#ifdef HV_FUZZ_LOOP_TABLE
#include "fuzz_loops.h"
#endif

extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace {

using Bytes = std::vector<uint8_t>;

// The target driven: the program's own, or one of the table's.
int (*g_testOneInput)(const uint8_t* data, size_t size) = nullptr;
void (*g_targetSeeds)(std::vector<std::vector<uint8_t>>& seeds) = nullptr;

// The input being run, for the crash file.
const uint8_t* g_current = nullptr;
size_t g_currentSize = 0;

// The kind of the fault being reported: "crash", or "oom" for an allocation above the limit.
const char* g_faultKind = "crash";

void WriteCrashInput()
{
    if (g_current == nullptr) return;
    char name[64];
    std::snprintf(name, sizeof name, "%s-%d", g_faultKind, static_cast<int>(getpid()));
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    for (size_t done = 0; done < g_currentSize;) {
        const ssize_t n = write(fd, g_current + done, g_currentSize - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    char note[sizeof name + 48];
    std::snprintf(note, sizeof note, "fuzz: the failing input is in the file %s\n", name);
    (void)!write(2, note, std::strlen(note));
}

size_t g_mallocLimit = 0; // bytes; 0: none

void CheckAllocation(const volatile void*, size_t size)
{
    if (g_mallocLimit == 0 || size <= g_mallocLimit) return;
    g_mallocLimit = 0; // what the report allocates is not checked again
    std::fprintf(stderr, "fuzz: an allocation of %zu bytes is above the malloc limit\n", size);
    g_faultKind = "oom";
    WriteCrashInput();
    std::abort();
}

// The sanitizers take a pair of hooks or none.
void IgnoreFree(const volatile void*) {}

void OnFatalSignal(int sig)
{
    WriteCrashInput();
    signal(sig, SIG_DFL);
    raise(sig);
}

const uint32_t kInteresting32[] = {0, 1, 2, 3, 4, 7, 8, 16, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF,
                                   0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x40000000};

class Mutator {
public:
    explicit Mutator(uint64_t seed) : m_random(seed) {}

    uint64_t Below(uint64_t n) { return n ? m_random() % n : 0; }

    void Mutate(Bytes& b, const std::vector<Bytes>& corpus)
    {
        const int edits = 1 + static_cast<int>(Below(8));
        for (int e = 0; e < edits; ++e) MutateOnce(b, corpus);
        if (b.size() > kMaxSize) b.resize(kMaxSize);
    }

private:
    static constexpr size_t kMaxSize = 1 << 13; // larger inputs only run slower

    void MutateOnce(Bytes& b, const std::vector<Bytes>& corpus)
    {
        switch (Below(9)) {
        case 0: // flip a bit
            if (!b.empty()) b[Below(b.size())] ^= static_cast<uint8_t>(1u << Below(8));
            break;
        case 1: // a random byte
            if (!b.empty()) b[Below(b.size())] = static_cast<uint8_t>(m_random());
            break;
        case 2: { // an interesting little-endian word (1, 2 or 4 bytes)
            if (b.empty()) break;
            const size_t at = Below(b.size());
            const uint32_t v = kInteresting32[Below(sizeof kInteresting32 / sizeof kInteresting32[0])];
            const size_t width = size_t(1) << Below(3);
            for (size_t i = 0; i < width && at + i < b.size(); ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
            break;
        }
        case 3: // add or subtract a little from a byte
            if (!b.empty()) b[Below(b.size())] += static_cast<uint8_t>(Below(33)) - 16;
            break;
        case 4: { // insert random bytes
            const size_t at = Below(b.size() + 1);
            const size_t n = 1 + Below(8);
            for (size_t i = 0; i < n; ++i) b.insert(b.begin() + static_cast<long>(at), static_cast<uint8_t>(m_random()));
            break;
        }
        case 5: { // erase a range
            if (b.size() < 2) break;
            const size_t at = Below(b.size());
            const size_t n = 1 + Below(std::min<size_t>(16, b.size() - at));
            b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
            break;
        }
        case 6: { // copy a range over another place
            if (b.size() < 2) break;
            const size_t from = Below(b.size()), to = Below(b.size());
            const size_t n = 1 + Below(std::min<size_t>(16, std::min(b.size() - from, b.size() - to)));
            std::memmove(b.data() + to, b.data() + from, n);
            break;
        }
        case 7: { // splice in a piece of another input
            const Bytes& other = corpus[Below(corpus.size())];
            if (other.empty()) break;
            const size_t from = Below(other.size());
            const size_t n = 1 + Below(std::min<size_t>(64, other.size() - from));
            const size_t at = Below(b.size() + 1);
            b.insert(b.begin() + static_cast<long>(at), other.begin() + static_cast<long>(from),
                     other.begin() + static_cast<long>(from + n));
            break;
        }
        default: // cut the tail
            if (!b.empty()) b.resize(Below(b.size()) + 1);
            break;
        }
    }

    std::mt19937_64 m_random;
};

Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Run(const Bytes& input)
{
    g_current = input.data();
    g_currentSize = input.size();
    g_testOneInput(input.data(), input.size());
    g_current = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef HV_FUZZ_LOOP_TABLE
    const FuzzLoopTarget* target = argc > 1 ? FuzzLoops_Find(argv[1]) : nullptr;
    if (target == nullptr) {
        std::fprintf(stderr, "fuzz: the first argument names the target:");
        for (int i = 0; i < g_FuzzLoopTargetCount; ++i) std::fprintf(stderr, " %s", g_FuzzLoopTargets[i].name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    g_testOneInput = target->testOneInput;
    g_targetSeeds = target->seeds;
    --argc;
    ++argv;
#else
    g_testOneInput = &LLVMFuzzerTestOneInput;
    g_targetSeeds = &FuzzTarget_Seeds;
#endif
    double seconds = 2;
    uint64_t runs = 0; // 0: no limit but the time
    uint64_t seed = 1;
    std::string seedsOut;
    size_t mallocLimit = 0;
    std::vector<Bytes> corpus;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--seconds" && hasValue) seconds = std::atof(argv[++i]);
        else if (a == "--runs" && hasValue) runs = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--seed" && hasValue) seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--write-seeds" && hasValue) seedsOut = argv[++i];
        else if (a == "--malloc-limit-mb" && hasValue) mallocLimit = std::strtoull(argv[++i], nullptr, 10) << 20;
        else if (std::filesystem::is_directory(a))
            for (const auto& entry : std::filesystem::directory_iterator(a)) corpus.push_back(ReadFile(entry.path()));
        else corpus.push_back(ReadFile(a));
    }
    std::vector<Bytes> seeds;
    g_targetSeeds(seeds);
    if (!seedsOut.empty()) {
        std::filesystem::create_directories(seedsOut);
        for (size_t i = 0; i < seeds.size(); ++i) {
            std::ofstream out(std::filesystem::path(seedsOut) / ("seed-" + std::to_string(i)), std::ios::binary);
            out.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
        }
        return 0;
    }
    corpus.insert(corpus.end(), seeds.begin(), seeds.end());
    corpus.push_back(Bytes{});

    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(&WriteCrashInput);
    if (mallocLimit != 0 && __sanitizer_install_malloc_and_free_hooks) {
        g_mallocLimit = mallocLimit;
        __sanitizer_install_malloc_and_free_hooks(&CheckAllocation, &IgnoreFree);
    }
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, &OnFatalSignal);

    // Every starting input once as it is, then mutants.
    for (const Bytes& input : corpus) Run(input);
    const size_t starting = corpus.size();
    Mutator mutator(seed);
    const auto start = std::chrono::steady_clock::now();
    uint64_t done = 0;
    for (;; ++done) {
        if (runs != 0 && done >= runs) break;
        if ((done & 63) == 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
            break;
        Bytes input = corpus[mutator.Below(corpus.size())];
        mutator.Mutate(input, corpus);
        Run(input);
        // Without coverage to tell which mutants are new, keep a few at random.
        if (mutator.Below(32) == 0) {
            if (corpus.size() < starting + 512) corpus.push_back(std::move(input));
            else corpus[starting + mutator.Below(512)] = std::move(input);
        }
    }
    std::printf("fuzz: %zu starting inputs, %llu mutants run\n", starting, static_cast<unsigned long long>(done));
    return 0;
}

// Loading a data file with 10,000 objects and 100,000 strings: the header pass
// (string table) and the chunk pass (objects, inheritance, collision widening).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "runner/data_file.h"
#include "runner/object_table.h"

namespace {

class Bytes {
public:
    uint32_t Size() const { return static_cast<uint32_t>(m_b.size()); }
    uint32_t U32(uint32_t v)
    {
        const uint32_t at = Size();
        for (int i = 0; i < 4; ++i) m_b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return at;
    }
    void Set(uint32_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) m_b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void Text(const std::string& s)
    {
        m_b.insert(m_b.end(), s.begin(), s.end());
        do m_b.push_back(0); while (m_b.size() % 4);
    }
    void Zeros(uint32_t n) { m_b.resize(m_b.size() + n, 0); }
    uint32_t BeginChunk(const char* tag)
    {
        m_b.insert(m_b.end(), tag, tag + 4);
        return U32(0);
    }
    void EndChunk(uint32_t lengthAt) { Set(lengthAt, Size() - lengthAt - 4); }
    std::vector<uint8_t>& Data() { return m_b; }

private:
    std::vector<uint8_t> m_b;
};

std::vector<uint8_t> BuildLargeGame(uint32_t objects, uint32_t strings)
{
    Bytes f;
    f.Text("FOR"); // "FOR\0" is patched to "FORM" below
    f.Data()[3] = 'M';
    const uint32_t formLength = f.U32(0);

    uint32_t c = f.BeginChunk("GEN8");
    const uint32_t gen8 = f.Size();
    f.Zeros(176);
    f.Data()[gen8 + 1] = 17;
    f.EndChunk(c);

    c = f.BeginChunk("STRG");
    const uint32_t strg = f.Size();
    f.U32(strings);
    f.Zeros(4 * strings);
    std::vector<uint32_t> text(strings);
    for (uint32_t i = 0; i < strings; ++i) {
        f.Set(strg + 4 + 4 * i, f.Size());
        const std::string s = "string_number_" + std::to_string(i);
        f.U32(static_cast<uint32_t>(s.size()));
        text[i] = f.Size();
        f.Text(s);
    }
    f.EndChunk(c);

    c = f.BeginChunk("OBJT");
    const uint32_t objt = f.Size();
    f.U32(objects);
    f.Zeros(4 * objects);
    const uint32_t emptyList = f.U32(0);
    for (uint32_t i = 0; i < objects; ++i) {
        f.Set(objt + 4 + 4 * i, f.Size());
        f.U32(text[i % strings]);
        f.U32(0xFFFFFFFFu);                                // sprite
        f.U32(1), f.U32(0), f.U32(0), f.U32(0), f.U32(0); // visible .. persistent
        f.U32(i % 10 ? i - 1 : 0xFFFFFFFFu);               // chains of ten
        f.U32(0xFFFFFFFFu);                                // mask
        f.Zeros(4 * 12);                                   // physics block without points
        f.U32(15);
        const uint32_t lists = f.Size();
        f.Zeros(4 * 15);
        for (uint32_t t = 0; t < 15; ++t) f.Set(lists + 4 * t, emptyList);
        for (uint32_t t : {3u, 4u}) {
            f.Set(lists + 4 * t, f.Size());
            f.U32(1);
            const uint32_t slot = f.U32(0);
            f.Set(slot, f.Size());
            f.U32(t == 4 ? (i + 10) % objects : 0); // collide with the head of another chain
            f.U32(0);
            f.U32(f.Size() + 4);
            f.Zeros(32);
            f.U32(i);
        }
    }
    f.EndChunk(c);
    f.Set(formLength, f.Size() - 8);
    return std::move(f.Data());
}

void BM_LoadLargeGame(benchmark::State& state)
{
    g_ConsoleSettings.stdoutOff = true;
    const std::vector<uint8_t> file = BuildLargeGame(10000, 100000);
    RunnerLoadGame_FromMemory(file.data(), static_cast<uint32_t>(file.size()));
    for (auto _ : state) {
        const bool ok = LoadGame_HeaderPass(GameData_Block(), GameData_Size()) &&
                        LoadGame_ChunkPass(GameData_Block(), GameData_Size());
        if (!ok) state.SkipWithError(LoadGame_LastError() ? LoadGame_LastError() : "load failed");
        benchmark::DoNotOptimize(Object_Count());
    }
    state.counters["bytes"] = static_cast<double>(file.size());
    RunnerFreeGame();
}
BENCHMARK(BM_LoadLargeGame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

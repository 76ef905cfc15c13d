// The Vault against doing its work directly: a save of 100 declared values
// against json_stringify of the same struct plus the save-area write, its load
// against the save-area read plus json_parse (aim: within 1.5x), and
// enciphering a 1 MiB payload against zlib's deflate alone (aim: the keystream
// adds at most 50%). Paired runs on one pinned core (paired_runs.h).
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "builtins/sandbox.h"
#include "core/compiled.h"
#include "core/gc.h"
#include "game/game_data.h"
#include "game/vault.h"
#include "paired_runs.h"
#include "platform/console.h"
#include "runner/compiled_code.h"
#include "runner/harness.h"
#include "runner/runner_test_support.h"

// function Hundred() : Vault("hundred") constructor {
//     for (var i = 0; i < 100; i++) add_value("v" + string(i), VAULT_TYPE.REAL, i);
// }
HVL_CONSTRUCTOR_EXTENDS(Hundred, Vault, (HVL_STR("hundred")))
{
    // Declares v0 to v99, each with its own index as the value: i = 7 adds "v7" with 7.
    for (int32_t i = 0; i < 100; i++)
        HVL_CALL_MEMBER(hvl::Self(self), add_value, hvl::Add(HVL_STR("v"), HVL_CALL(string, i)), hvl::VAULT_TYPE::REAL,
                        i);
    return result;
}

namespace {

// Stands in for both self and other in the calls below, which are made outside any instance.
CInstance* Global() { return reinterpret_cast<CInstance*>(GC_GlobalObject()); }

// Starts the game once for the whole process, however often the benchmarks call it. The folder is
// static too, so the files saved there last across all the benchmarks.
void StartGame()
{
    static runner_test::TempFolder folder;
    static const bool started = [] {
        g_ConsoleSettings.stdoutOff = true;
        Loader_RequireResolvedSlots(false);
        // Set before the harness starts, so that the data folder resolves to the temporary one and
        // not to the user's own.
        setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
        gametest::RegisterProgramAreas();
        const std::string file = folder / "vault.win";
        // The steps run in order and stop at the first failure: write the game file, start it, run
        // one frame. Without a running game no benchmark here can measure anything, so the process
        // aborts.
        if (!gametest::BuildVaultGame().Save(file) || !Harness_Start(file.c_str()) || Harness_RunFrames(1) != 1)
            std::abort();
        return true;
    }();
    (void)started;
}

void BM_SaveVsStringifyAndWrite(benchmark::State& state)
{
    StartGame();
    hvl::Value vault = hvl::New(Global(), Global(), hvl::Value(HVL_SCRIPT_ID(Hundred)));
    // Made once, outside the timed work, so the direct side pays only for stringify and the write.
    const hvl::Value output = hvl::CallMember(Global(), Global(), vault, HVL_VAR("__generate_output_struct"));
    PairedRuns(
        state, [&] { benchmark::DoNotOptimize(hvl::CallMember(Global(), Global(), vault, HVL_VAR("save"))); },
        [&] {
            const hvl::Value text = hvl::CallBuiltin(Global(), Global(), HVL_FUNC("json_stringify"), output);
            const char* t = RValue_GetText(&text);
            LoadSave_WriteToSaveArea("direct.json", t, std::strlen(t));
        });
}
BENCHMARK(BM_SaveVsStringifyAndWrite)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_LoadVsReadAndParse(benchmark::State& state)
{
    StartGame();
    hvl::Value vault = hvl::New(Global(), Global(), hvl::Value(HVL_SCRIPT_ID(Hundred)));
    hvl::SetGlobal(HVL_GLOBAL("bench_vault"), vault); // held by a root while frames could collect
    // The load needs a saved file to read, so one save comes first.
    hvl::CallMember(Global(), Global(), vault, HVL_VAR("save"));
    const hvl::Value output = hvl::CallMember(Global(), Global(), vault, HVL_VAR("__generate_output_struct"));
    const hvl::Value text = hvl::CallBuiltin(Global(), Global(), HVL_FUNC("json_stringify"), output);
    // The direct side reads this file, written from the vault's own output struct, so both sides
    // load the same 100 values.
    LoadSave_WriteToSaveArea("direct.json", RValue_GetText(&text), std::strlen(RValue_GetText(&text)));
    PairedRuns(
        state, [&] { benchmark::DoNotOptimize(hvl::CallMember(Global(), Global(), vault, HVL_VAR("load"))); },
        [&] {
            SandboxBlock bytes;
            size_t size = 0;
            LoadSave_ReadFromSaveArea("direct.json", bytes, &size);
            const hvl::Value json = hvl::String(static_cast<const char*>(bytes.get()));
            benchmark::DoNotOptimize(hvl::CallBuiltin(Global(), Global(), HVL_FUNC("json_parse"), json));
        });
}
BENCHMARK(BM_LoadVsReadAndParse)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_EncipherVsDeflate(benchmark::State& state)
{
    StartGame();
    // 1 MiB of JSON-like text.
    std::string text;
    // Each piece looks like {"volume":0.370000}, (that is i = 1) because to_string prints six
    // decimals. The loop stops once the text reaches 1,048,576 bytes, and the resize cuts off the
    // excess, possibly in the middle of a piece.
    for (int i = 0; text.size() < (1u << 20); ++i) text += "{\"volume\":" + std::to_string(i * 0.37) + "},";
    text.resize(1u << 20);
    // Converted to a buffer once, before the runs, so the conversion is not counted as
    // enciphering.
    const hvl::Value plain = hvl::Call(hvl_Script___vault_string_to_buffer, Global(), Global(), hvl::String(text.c_str()));
    // compressBound gives the largest size the compressed data can take, so compress2 does not run
    // out of room even on text that barely shrinks.
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(text.size())));
    // Declared outside the lambdas so that the last one can delete the buffer the first one made.
    // Each enciphering overwrites this handle, so a buffer not deleted before then could no longer
    // be reached from here. The deletion has its own lambda, apart from both compared bodies.
    hvl::Value enciphered;
    PairedRuns(
        state,
        [&] { enciphered = hvl::Call(hvl_Script___vault_3rdparty_cipher_encrypt_buffer, Global(), Global(), plain, 48271.0); },
        [&] {
            // Set again on every run: compress2 takes the capacity in n and replaces it with the
            // compressed length, which would be too small a capacity for a later run if it were
            // kept.
            uLongf n = static_cast<uLongf>(out.size());
            compress2(out.data(), &n, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                      Z_DEFAULT_COMPRESSION);
            benchmark::DoNotOptimize(n);
        },
        [&] { hvl::CallBuiltin(Global(), Global(), HVL_FUNC("buffer_delete"), enciphered); });
    // Deleted only after all the runs, since each enciphering reads the same plain buffer.
    hvl::CallBuiltin(Global(), Global(), HVL_FUNC("buffer_delete"), plain);
}
// Far fewer iterations than the 200 of the save and load cases, as each one works through a whole
// mebibyte on both sides.
BENCHMARK(BM_EncipherVsDeflate)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The Vault's reader of save files: arbitrary bytes as the file of a save
// with one value of each type, loaded through the game's compiled code in a
// game started through the harness. Every input loads or answers false; the
// buffers a load makes are all freed again. Seeds: files the Vault wrote in
// each protection mode.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/compiled.h"
#include "core/gc.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "game/vault.h"
#include "game/game_data.h"
#include "platform/console.h"
#include "runner/compiled_code.h"
#include "runner/harness.h"
#include "runner/runner_test_support.h"

// function FuzzedSave() : Vault("fuzzed") constructor {
//     add_value("s", VAULT_TYPE.STRING, "");  add_value("r", VAULT_TYPE.REAL, 0);
//     add_value("b", VAULT_TYPE.BOOLEAN, false);  add_value("st", VAULT_TYPE.STRUCT, {});
//     add_value("a", VAULT_TYPE.ARRAY, []);  add_value("buf", VAULT_TYPE.BUFFER, global.fuzz_blob);
// }
HVL_CONSTRUCTOR_EXTENDS(FuzzedSave, Vault, (HVL_STR("fuzzed")))
{
    const hvl::Value me = hvl::Self(self);
    HVL_CALL_MEMBER(me, add_value, HVL_STR("s"), hvl::VAULT_TYPE::STRING, HVL_STR(""));
    HVL_CALL_MEMBER(me, add_value, HVL_STR("r"), hvl::VAULT_TYPE::REAL, 0);
    HVL_CALL_MEMBER(me, add_value, HVL_STR("b"), hvl::VAULT_TYPE::BOOLEAN, false);
    HVL_CALL_MEMBER(me, add_value, HVL_STR("st"), hvl::VAULT_TYPE::STRUCT, hvl::NewStruct());
    HVL_CALL_MEMBER(me, add_value, HVL_STR("a"), hvl::VAULT_TYPE::ARRAY, hvl::NewArray());
    HVL_CALL_MEMBER(me, add_value, HVL_STR("buf"), hvl::VAULT_TYPE::BUFFER, hvl::GetGlobal(HVL_GLOBAL("fuzz_blob")));
    return result;
}

namespace {

CInstance* Global() { return reinterpret_cast<CInstance*>(GC_GlobalObject()); }

// The game, started once per process; its save area in a folder of its own.
std::string StartGame()
{
    static runner_test::TempFolder folder;
    static const bool started = [] {
        g_ConsoleSettings.stdoutOff = true;
        Fuzz_LimitMemory();
        Loader_RequireResolvedSlots(false);
        setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
        gametest::RegisterProgramAreas();
        const std::string file = folder / "vault.win";
        if (!gametest::BuildVaultGame().Save(file) || !Harness_Start(file.c_str()) || Harness_RunFrames(1) != 1) {
            std::fprintf(stderr, "vault_file: the game did not start\n");
            std::abort();
        }
        std::atexit([] { Harness_Stop(); });
        hvl::SetGlobal(HVL_GLOBAL("fuzz_blob"),
                       hvl::CallBuiltin(Global(), Global(), HVL_FUNC("buffer_create"), 1, hvl::buffer_fixed, 1));
        return true;
    }();
    (void)started;
    return folder.Path() + "/Game/fuzzed.vault";
}

int32_t LiveBuffers()
{
    int32_t n = 0;
    for (int32_t i = 0; i < 64; ++i) n += hvl::Truthy(hvl::CallBuiltin(Global(), Global(), HVL_FUNC("buffer_exists"), i));
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = StartGame();
    std::remove((path + ".bad").c_str());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const int32_t before = LiveBuffers();
    {
        hvl::Value save = hvl::New(Global(), Global(), hvl::Value(HVL_SCRIPT_ID(FuzzedSave)));
        const hvl::Value loaded = hvl::CallMember(Global(), Global(), save, HVL_VAR("load"));
        if (loaded.Kind() != RV_BOOL) {
            std::fprintf(stderr, "vault_file: load answered neither true nor false\n");
            std::abort();
        }
        // The record's own copy of a buffer read from the file is the one buffer a load leaves.
        const hvl::Value blob = hvl::CallMember(Global(), Global(), save, HVL_VAR("get"), HVL_STR("buf"));
        if (hvl::Ne(blob, hvl::GetGlobal(HVL_GLOBAL("fuzz_blob"))))
            hvl::CallBuiltin(Global(), Global(), HVL_FUNC("buffer_delete"), blob);
    }
    if (LiveBuffers() != before) {
        std::fprintf(stderr, "vault_file: a load left a buffer behind\n");
        std::abort();
    }
    Fuzz_EndInput();
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    const std::string path = StartGame();
    for (int mode : {0, 1, 2}) {
        hvl::Value save = hvl::New(Global(), Global(), hvl::Value(HVL_SCRIPT_ID(FuzzedSave)));
        hvl::CallMember(Global(), Global(), save, HVL_VAR("set_protection"), mode);
        hvl::CallMember(Global(), Global(), save, HVL_VAR("set"), HVL_STR("s"), HVL_STR("text \xC3\xA9"));
        hvl::CallMember(Global(), Global(), save, HVL_VAR("set"), HVL_STR("r"), 0.5);
        hvl::CallMember(Global(), Global(), save, HVL_VAR("set"), HVL_STR("st"),
                        hvl::NewStruct(HVL_VAR("k"), hvl::NewArray(1, HVL_STR("two"))));
        hvl::CallMember(Global(), Global(), save, HVL_VAR("save"));
        const std::string bytes = runner_test::ReadFile(path);
        seeds.emplace_back(bytes.begin(), bytes.end());
    }
}

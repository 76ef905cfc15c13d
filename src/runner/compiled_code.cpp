#include "runner/compiled_code.h"

#include <cstdint>
#include <cstring>

#include "builtins/date.h"
#include "builtins/platform_builtins.h"
#include "builtins/sandbox.h"
#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/compiled.h"
#include "core/gc.h"
#include "core/object.h"
#include "core/script_call.h"
#include "core/script_object.h"
#include "core/script_table.h"
#include "core/variable.h"
#include "platform/console.h"
#include "platform/dialogs.h"
#include "runner/data_file.h"
#include "runner/game_header.h"
#include "runner/game_state.h"
#include "core/managed_vector.h"
#include "runner/program_entry.h"

namespace {

const CompiledCodeDescriptor* s_handedOver = nullptr;
bool s_requireResolved = true;
// Blocks whose chains were patched already (a restart reads the same block).
const uint8_t* s_variPatched = nullptr;
const uint8_t* s_funcPatched = nullptr;

// Which words of the CODE body a chunk's chains have claimed.
class CodeWords {
public:
    CodeWords()
    {
        uint32_t offset = 0, length = 0;
        if (LoadGame_CodeBody(offset, length)) {
            m_begin = offset;
            m_end = uint64_t(offset) + length;
            m_used.assign((length / 4 + 63) / 64, 0);
        }
    }
    // Claims the word at a file offset: false when it is not an aligned word
    // of the CODE body or was claimed before.
    bool Claim(int64_t at)
    {
        if (at < 0 || uint64_t(at) < m_begin || uint64_t(at) + 4 > m_end || (uint64_t(at) - m_begin) % 4 != 0)
            return false;
        const uint64_t word = (uint64_t(at) - m_begin) / 4;
        uint64_t& bits = m_used[word / 64];
        const uint64_t bit = uint64_t(1) << (word % 64);
        if (bits & bit) return false;
        bits |= bit;
        return true;
    }

private:
    uint64_t m_begin = 0;
    uint64_t m_end = 0;
    ManagedVector<uint64_t> m_used;
};

int32_t SignExtend(uint32_t word, int bits)
{
    const uint32_t low = word & ((1u << bits) - 1);
    return static_cast<int32_t>(low << (32 - bits)) >> (32 - bits);
}

// Follows a VARI chain without writing: the word 4 bytes after each reference
// receives the id and holds the distance to the next reference in its low bits.
bool CheckVariChain(ChunkReader& chunk, CodeWords& words, int64_t ref, int32_t count, int distanceBits)
{
    if (count < 0) return chunk.Fail("a variable has a negative reference count", chunk.Body());
    for (int32_t k = 0; k < count; ++k) {
        if (!words.Claim(ref + 4))
            return chunk.Fail("a variable reference lies outside the code or repeats", uint64_t(ref < 0 ? 0 : ref));
        uint32_t word = 0;
        chunk.File().U32(uint64_t(ref) + 4, word);
        ref += SignExtend(word, distanceBits);
    }
    return true;
}

// The layout of VARI entries: new form {name, scope, id, count, first} after a
// 12-byte head, old form {name, count, first}; a name reference 0 ends the table.
struct VariLayout {
    uint32_t first;
    uint32_t size;
    uint32_t countAt;
    uint32_t refAt;
    int distanceBits;
};
VariLayout VariLayoutOf(bool newForm)
{
    return newForm ? VariLayout{12, 20, 12, 16, 28} : VariLayout{0, 12, 4, 8, 29};
}

// The first reference of an entry: unsigned in the new form, signed in the old.
int64_t VariFirstRef(const uint8_t* e, const VariLayout& l, bool newForm)
{
    const uint32_t v = uint32_t(e[l.refAt]) | uint32_t(e[l.refAt + 1]) << 8 | uint32_t(e[l.refAt + 2]) << 16 |
                       uint32_t(e[l.refAt + 3]) << 24;
    return newForm ? int64_t(v) : int64_t(static_cast<int32_t>(v));
}

} // namespace

// ---- the descriptor ---------------------------------------------------------------------------

void Loader_SetCompiledCode(const CompiledCodeDescriptor* code) { s_handedOver = code; }

const CompiledCodeDescriptor* Loader_CompiledCode() { return s_handedOver ? s_handedOver : hvl::Descriptor(); }

// ---- start-up hooks -----------------------------------------------------------------------------

void Loader_InitVariables()
{
    // The fixed list of builtin variables (the core binds its own), then the
    // runner's and the builtin library's; the world and the areas above bind
    // theirs at their registration.
    Variable_BuiltIn_Begin();
    Game_BindBuiltinVariables();
    Vuvo_Functions_RegisterVariables();
    Date_BindBuiltinVariables();
    Sandbox_BindBuiltinVariables();
    Code_Variable_Init(0, 0);
}

void Loader_RegisterCompiledBuiltins()
{
    JS_RegisterInternalBuiltins();
    ScriptCall_RegisterBuiltins();
}

// ---- VARI ---------------------------------------------------------------------------------------

bool CompiledCode_LoadVariChunk(ChunkReader& chunk)
{
    const DataView& file = chunk.File();
    const uint8_t* body = file.Base() + chunk.Body();
    const uint32_t length = chunk.Length();
    const bool newForm = g_GameHeader.newLayouts;
    g_VariableNewFormat = newForm;
    uint8_t* writable = GameData_Writable();
    const bool patch = writable != nullptr && writable != s_variPatched && length >= 32;

    // Check every name and chain before anything is registered or patched.
    const VariLayout l = VariLayoutOf(newForm);
    CodeWords words;
    for (uint64_t pos = l.first; length >= 32 && pos + l.size <= length; pos += l.size) {
        const uint64_t e = chunk.Body() + pos;
        const uint32_t name = chunk.U32(e);
        if (name == 0) break;
        if (chunk.Text(name) == nullptr) return false;
        const int32_t count = chunk.I32(e + l.countAt);
        if (!chunk.Ok()) return false;
        if (patch && !CheckVariChain(chunk, words, VariFirstRef(body + pos, l, newForm), count, l.distanceBits))
            return false;
    }

    // Without patching, the reader gets the entries with no references.
    ManagedVector<uint8_t> unpatched;
    const uint8_t* given = body;
    if (!patch && length >= 32) {
        unpatched.assign(body, body + length);
        for (uint64_t pos = l.first; pos + l.size <= length; pos += l.size) std::memset(&unpatched[pos + l.countAt], 0, 4);
        given = unpatched.data();
    }
    // Unpatched, the reader writes nothing into the image.
    uint8_t* image = patch ? writable : const_cast<uint8_t*>(file.Base());
    char error[256];
    const bool ok = VARI_Load(given, length, image, file.Size(), newForm, error, sizeof error);
    if (patch) s_variPatched = writable;
    if (ok) return true;

    const char* text = error;
    constexpr char kPrefix[] = "Error on load\n";
    if (std::strncmp(text, kPrefix, sizeof kPrefix - 1) == 0) text += sizeof kPrefix - 1;
    const size_t n = std::strlen(text);
    if (n && text[n - 1] == '\n') error[text - error + n - 1] = '\0';
    LoadGame_Error("%s", text[0] ? text : "VARI chunk: the variables could not be read");
    if (std::strncmp(text, "Unable to find variable", 23) == 0) Runner_EndProcess(1);
    return false;
}

// ---- FUNC ---------------------------------------------------------------------------------------

bool FUNC_Load(ChunkReader& chunk)
{
    const bool newForm = g_GameHeader.newLayouts;
    const uint64_t body = chunk.Body();
    uint64_t count = 0, first = 0;
    if (newForm) {
        count = chunk.U32(body);
        first = 4;
        if (!chunk.BodyHas(4 + 12 * count)) return false;
    } else {
        count = chunk.Length() / 12;
    }
    uint8_t* writable = GameData_Writable();
    const bool patch = writable != nullptr && writable != s_funcPatched;

    // Every name resolves and every chain checks out before one word changes.
    struct Patch {
        uint32_t at;
        int32_t id;
    };
    ManagedVector<Patch> patches;
    CodeWords words;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t e = body + first + 12 * i;
        const char* name = chunk.Text(chunk.U32(e));
        const int32_t occurrences = chunk.I32(e + 4);
        int64_t at = int64_t(chunk.U32(e + 8)) + (newForm ? 0 : 4);
        if (!chunk.Ok()) return false;
        if (name == nullptr) return chunk.Fail("a function has no name", e);
        int id = -1;
        if (!Code_FunctionIdByName(name, &id)) {
            LoadGame_Error("Unable to find function %s", name);
            Runner_EndProcess(1);
            return false;
        }
        if (!patch) continue;
        if (occurrences < 0) return chunk.Fail("a function has a negative occurrence count", e);
        for (int32_t k = 0; k < occurrences; ++k) {
            if (!words.Claim(at))
                return chunk.Fail("a function occurrence lies outside the code or repeats", uint64_t(at < 0 ? 0 : at));
            uint32_t word = 0;
            chunk.File().U32(uint64_t(at), word);
            patches.push_back({static_cast<uint32_t>(at), id});
            at += static_cast<int32_t>(word);
        }
    }
    if (!patch) return true;
    for (const Patch& p : patches) {
        uint32_t id = static_cast<uint32_t>(p.id);
        uint16_t mark = 0;
        // A call through a variable carries 0xFFF5 in the half-word before it.
        if (newForm && p.at >= 4 && chunk.File().U16(p.at - 4, mark) && mark == 0xFFF5) id |= 0x5000000u;
        uint8_t* w = writable + p.at;
        w[0] = uint8_t(id);
        w[1] = uint8_t(id >> 8);
        w[2] = uint8_t(id >> 16);
        w[3] = uint8_t(id >> 24);
    }
    s_funcPatched = writable;
    return true;
}

// ---- SCPT and GLOB -------------------------------------------------------------------------------

bool SCPT_Load(ChunkReader& chunk)
{
    const DataView& file = chunk.File();
    if (Script_Load(file.Base(), file.Size(), file.Base() + chunk.Body(), chunk.Length())) return true;
    return chunk.Fail("the script table is damaged (a count, record or name lies outside the file)", chunk.Body());
}

bool GLOB_Load(ChunkReader& chunk)
{
    if (Script_LoadGlob(chunk.File().Base() + chunk.Body(), chunk.Length())) return true;
    return chunk.Fail("the code list is longer than the chunk", chunk.Body());
}

// ---- the chunk pass -------------------------------------------------------------------------------

void LoadGame_BeginScripts()
{
    GC_SetNewObjectGeneration(4);
    const CompiledCodeDescriptor* d = Loader_CompiledCode();
    g_pCompiledCode = d;
    if (d && d->stackHead) g_ppScriptStackHead = d->stackHead;

    // Tables sized afresh; a descriptor count below 1 keeps the VARI chunk's.
    const int32_t globals = d ? d->globalCount : 0;
    Code_Variable_RegisterGlobalSlots(d ? d->variableSlots : nullptr, globals, d ? d->instanceVariableCount : 0);

    // The global object takes max(global count, instance count) fixed slots;
    // the collector sizes it from the instance count, so that count stands in
    // for the larger one while the object is made.
    const int32_t globalCount = globals >= 1 ? globals : VARI_GlobalCount();
    const int32_t instanceCount = g_InstanceVariableCount;
    if (globalCount > instanceCount) g_InstanceVariableCount = globalCount;
    GC_Init();
    g_InstanceVariableCount = instanceCount;
    if (VVObjectBase* global = GC_GlobalObject(); global && !global->prototype) {
        global->prototype = Struct_BasePrototype();
        GC_WriteBarrier(global, global->prototype);
    }
    if (GC_IsEnabled()) GC_StartThread();

    Script_Init();
    Script_LoadGlob(nullptr, 0); // no GLOB chunk leaves no global-initialisation code
}

void LoadGame_EndScripts()
{
    if (const CompiledCodeDescriptor* d = g_pCompiledCode) {
        // Compiled code carries no ids of its own: every slot past the globals
        // takes the id its name has in the name table, the one by-name access
        // (struct members, variable builtins) finds at run time too.
        if (VariableSlot* const* slots = d->variableSlots) {
            const int32_t globals = Code_Variable_GlobalCount();
            for (int32_t k = 0; slots[k]; ++k)
                if (k >= globals && slots[k]->name) slots[k]->id = Code_Variable_FindAlloc(slots[k]->name);
        }
        Code_Variable_ResolveSlots(d->variableSlots);
        Code_Function_ResolveSlots(d->functionSlots, d->functions, d->functionCount);
    }
    GC_SetNewObjectGeneration(0);
}

void Loader_RequireResolvedSlots(bool required) { s_requireResolved = required; }

bool LoadGame_PrepareScripts()
{
    // A misspelt name in the compiled code stops the game here, at start-up.
    char names[400];
    if (const int32_t n = Code_ListUnresolved(g_pCompiledCode, names, sizeof names); n > 0) {
        if (s_requireResolved) {
            LoadGame_Error("it lacks %d name%s the compiled code needs: %s", n, n == 1 ? "" : "s", names);
            ShowMessageBox(LoadGame_FailureDialog("Failed to compile the scripts."));
            return false;
        }
        g_DebugConsole.Output("Unresolved names of the compiled code (allowed): %s\n", names);
    }
    if (Script_PrepareAll()) return true;
    ShowMessageBox(LoadGame_FailureDialog("Failed to compile the scripts."));
    return false;
}

void CompiledCode_ForgetBlock()
{
    if (Script_Count() > 0) Script_Free(); // the names point into the block
    s_variPatched = nullptr;
    s_funcPatched = nullptr;
}

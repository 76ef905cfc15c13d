/*
 * Steps through the instructions of every code entry that has its own and, below format version
 * 15, rewrites old opcodes in place in the writable file block. The walk remembers the block it
 * went through, so a repeated walk only reads it. A second loader keeps a list of 32-bit values
 * for the game's end, which stays until the next load or reset.
 */
#include "runner/code_chunk.h"

#include "runner/data_file.h"
#include "runner/game_header.h"
#include "core/managed_vector.h"

namespace {

ManagedVector<int32_t> g_GameEndCode;
// The block whose old-form code was renumbered already: a restart walks the
// same block again and must not renumber twice.
const uint8_t* g_RenumberedBlock = nullptr;

// Old opcode field (bits 24 to 28) to the newer numbering.
constexpr uint8_t kOldOpcodes[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                     20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};

// Operand bytes by type code: double, float, int32, int64, bool, variable,
// string, debugger string; every other code carries none.
constexpr uint8_t kOperandSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

uint32_t CodeChunk_OperandSize(uint32_t word) { return kOperandSize[(word >> 16) & 0xF]; }

bool CodeChunk_Walk(ChunkReader& chunk)
{
    const uint64_t body = chunk.Body();
    const uint32_t count = chunk.U32(body);
    if (!chunk.BodyHas(4 + 4ull * count)) return false;
    const bool newLayout = g_GameHeader.version >= 15;
    uint8_t* block = GameData_Writable();
    // With no block the walk only reads. Renumbering twice would turn old opcode 1, by then 5,
    // into 9.
    if (block != nullptr && block == g_RenumberedBlock) block = nullptr;
    for (uint32_t i = 0; i < count && chunk.Ok(); ++i) {
        const uint32_t entry = chunk.U32(body + 4 + 4ull * i);
        const uint32_t length = chunk.U32(uint64_t(entry) + 4);
        if (!chunk.Ok() || length == 0 || length > 0x7FFFFFFFu) continue;
        uint64_t start = uint64_t(entry) + 8;
        if (newLayout) {
            // A child entry shares its parent's instructions.
            if (chunk.U32(uint64_t(entry) + 16) != 0) continue;
            // The offset counts from its own field: an entry at 1000 holding 40 starts at 1052.
            start = uint64_t(entry) + 12 + chunk.U32(uint64_t(entry) + 12);
        }
        if (!chunk.Table(start, length, 1)) break;
        const uint64_t end = start + length;
        for (uint64_t pc = start; pc + 4 <= end;) {
            uint32_t word = chunk.U32(pc);
            if (!newLayout && block != nullptr) {
                const uint32_t oldTop = word >> 24;
                const uint32_t opcode = kOldOpcodes[oldTop & 0x1F];
                word = (word & ~(0x1Fu << 24)) | (opcode << 24);
                // Old opcodes 17 to 22 all become 21, so bits 8 to 15 record which one it was as 1
                // to 6: 0x13220000 becomes 0x15220300.
                if (opcode == 21) word = (word & ~0xFF00u) | (((oldTop - 16) & 0xFF) << 8);
                PutU32(block + pc, word);
            }
            pc += 4;
            // Operands are data, and stepping over them keeps them from being renumbered as
            // instructions. A double moves pc 12 bytes in all.
            if (word & (1u << 30)) pc += CodeChunk_OperandSize(word);
        }
    }
    if (block != nullptr) g_RenumberedBlock = block;
    return chunk.Ok();
}

// Only the address is compared, so another file at the same address would pass for renumbered
// until this is called.
void CodeChunk_ForgetBlock() { g_RenumberedBlock = nullptr; }

bool HVEN_Load(ChunkReader& chunk)
{
    const uint64_t body = chunk.Body();
    const uint32_t count = chunk.U32(body);
    if (!chunk.BodyHas(4 + 4ull * count)) return false;
    g_GameEndCode.clear();
    for (uint32_t i = 0; i < count; ++i) g_GameEndCode.push_back(chunk.I32(body + 4 + 4ull * i));
    return chunk.Ok();
}

int32_t CodeLists_GameEndCount() { return static_cast<int32_t>(g_GameEndCode.size()); }
const int32_t* CodeLists_GameEnd() { return g_GameEndCode.empty() ? nullptr : g_GameEndCode.data(); }

// The swap releases the storage too, so pointers from CodeLists_GameEnd end here.
void CodeLists_Reset() { ManagedVector<int32_t>().swap(g_GameEndCode); }

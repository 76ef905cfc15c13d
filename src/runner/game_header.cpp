/*
 * Reads the game's header, string table and feature list from their data-file chunks into
 * g_GameHeader, which the getters at the end answer from. The header is read in two passes:
 * GEN8_ReadHeader takes the names, flags and window size, and GEN8_Load takes the ids, the window
 * again, the room order and the game speed, which it hands to the frame pacer. A number missing
 * from a short header gets a default, while a list whose count does not fit its chunk makes its
 * loader answer false. GameHeader_Reset frees the owned texts and restores the defaults.
 */
#include "runner/game_header.h"

#include <cstring>

#include "core/value.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/frame_pacer.h"
#include "runner/data_file.h"

GameHeader g_GameHeader;

namespace {

// Replaces an owned text with a copy. The old text is freed first, so the new one must not point
// into the same field.
void SetText(char*& field, const char* text)
{
    VM_Free(field);
    field = text ? VM_StrDup(text) : nullptr;
}

// A header shorter than its version's layout keeps the defaults of the fields
// it lacks; a field it holds is read (and checked) as usual.
bool Holds(const ChunkReader& chunk, uint32_t offset, uint32_t size)
{
    // The sum is made in 64 bits, so an offset near the 32-bit limit cannot wrap and pass the
    // test.
    return uint64_t(offset) + size <= chunk.Length();
}
uint32_t FieldU32(ChunkReader& chunk, uint32_t offset, uint32_t absent)
{
    return Holds(chunk, offset, 4) ? chunk.U32(uint64_t(chunk.Body()) + offset) : absent;
}

// The window fields of version 8 and above (both passes read them).
void ReadWindow(ChunkReader& chunk, GameHeader& h)
{
    h.windowWidth = static_cast<int32_t>(FieldU32(chunk, 60, 800));
    h.windowHeight = static_cast<int32_t>(FieldU32(chunk, 64, 480));
    h.infoFlags = FieldU32(chunk, 68, 2);
    // Clears bit 0 on each read, because both passes reload infoFlags from the file and would
    // otherwise bring the bit back.
    if (g_CommandLine.inAWindow) h.infoFlags &= ~1u;
}

} // namespace

float GEN8_ClampGameSpeed(float speed)
{
    float kept = speed;
    // Written as a negated test because every comparison with NaN is false; speed < 0 would let
    // NaN through.
    if (!(speed >= 0.0f)) kept = 0.0f; // NaN and negative: no target
    else if (speed > 0.0f && speed < kMinGameSpeed) kept = kMinGameSpeed;
    else if (speed > kMaxGameSpeed) kept = kMaxGameSpeed;
    // Also true for NaN, which differs from any value, so that case is reported too. A speed of
    // exactly 0 passes unchanged and silently; 0.5 becomes 1.
    if (kept != speed)
        g_DebugConsole.Output("GEN8: game speed %g is outside %g .. %g frames per second; using %g\n",
                              static_cast<double>(speed), static_cast<double>(kMinGameSpeed),
                              static_cast<double>(kMaxGameSpeed), static_cast<double>(kept));
    return kept;
}

uint32_t GEN8_RoomOrderOffset(uint8_t version)
{
    if (version < 8) return 44;
    if (version < 10) return 100;
    if (version == 10) return 104;
    if (version == 11) return 112;
    if (version == 12) return 120;
    if (version == 13) return 124;
    return 128;
}

// Numbers go into g_GameHeader as they are read, but the three texts are replaced only once the
// whole read has succeeded. After a failure the old texts are therefore still owned and valid.
bool GEN8_ReadHeader(ChunkReader& chunk)
{
    GameHeader& h = g_GameHeader;
    const uint64_t body = chunk.Body();
    if (!chunk.BodyHas(2)) return false;
    const uint8_t v = chunk.U8(body + 1);
    h.headerOffset = chunk.Body();
    h.debug = chunk.U8(body);
    h.version = v;
    h.newLayouts = v >= 15;
    const char* config = chunk.Text(FieldU32(chunk, 8, 0));
    const char* project = chunk.Text(FieldU32(chunk, 40, 0));
    h.gameId = FieldU32(chunk, 20, 0);
    const char* display = v >= 10 ? chunk.Text(FieldU32(chunk, 100, 0)) : nullptr;
    h.optionFlags = ~0ull;
    if (v >= 12 && Holds(chunk, 112, 8)) h.optionFlags = chunk.U64(body + 112);
    if (v >= 8) {
        ReadWindow(chunk, h);
        h.infoFlag16 = (h.infoFlags >> 16) & 1u;
        // Recorded in this pass alone: GEN8_Load reads the window size again but leaves the
        // initial size as it is.
        h.initialWindowWidth = h.windowWidth;
        h.initialWindowHeight = h.windowHeight;
    }
    if (!chunk.Ok()) return false;
    SetText(h.configName, config ? config : "Default");
    SetText(h.projectName, project);
    SetText(h.displayName, display);
    return true;
}

bool Room_LoadOrder(ChunkReader& chunk)
{
    const uint64_t body = chunk.Body();
    if (!chunk.BodyHas(2)) return false;
    const uint32_t orderAt = GEN8_RoomOrderOffset(chunk.U8(body + 1));
    const uint32_t rooms = FieldU32(chunk, orderAt, 0);
    // Checked before the old order is cleared, so a failure leaves it whole. A count of 0 skips
    // the check, since a short header may lack even the count word.
    if (rooms != 0 && !chunk.BodyHas(orderAt + 4 + 4ull * rooms)) return false;
    ManagedVector<int32_t>& order = g_GameHeader.roomOrder;
    order.clear();
    order.shrink_to_fit();
    order.reserve(rooms);
    for (uint32_t i = 0; i < rooms; ++i) order.push_back(chunk.I32(body + orderAt + 4 + 4ull * i));
    return true;
}

// Room_LoadOrder goes first: it proves that the version byte is there, and the length of the order
// it stores locates the game speed.
bool GEN8_Load(ChunkReader& chunk)
{
    GameHeader& h = g_GameHeader;
    const uint64_t body = chunk.Body();
    if (!Room_LoadOrder(chunk)) return false;
    const uint8_t v = chunk.U8(body + 1);
    // For version 14 and above 40 bytes and the game speed follow the room order.
    const uint64_t orderEnd = GEN8_RoomOrderOffset(v) + 4 + 4ull * h.roomOrder.size();

    h.headerOffset = chunk.Body();
    h.version = v;
    h.newLayouts = v >= 15;
    h.gameId = FieldU32(chunk, 20, 0);
    for (uint32_t i = 0; i < 16; ++i) h.gameIdExtra[i] = Holds(chunk, 24 + i, 1) ? chunk.U8(body + 24 + i) : 0;
    h.lastInstanceId = static_cast<int32_t>(FieldU32(chunk, 12, 0));
    h.lastTileId = static_cast<int32_t>(FieldU32(chunk, 16, 0));
    if (v >= 8) ReadWindow(chunk, h);
    // With version 14 and 3 rooms the order ends at 128 + 4 + 12 = 144, the speed lies at 184, and
    // the body must hold 188 bytes. In a shorter body gameSpeed and the pacer's target stay as
    // they were.
    if (v >= 14 && orderEnd + 44 <= chunk.Length()) {
        h.gameSpeed = GEN8_ClampGameSpeed(chunk.F32(body + orderEnd + 40));
        if (chunk.Ok()) FramePacer::SetTargetFPS(h.gameSpeed);
    }
    return chunk.Ok();
}

bool STRG_Load(ChunkReader& chunk)
{
    const uint64_t body = chunk.Body();
    const uint32_t count = chunk.U32(body);
    // Bounds the count by the chunk's size before reserve uses it.
    if (!chunk.BodyHas(4 + 4ull * count)) return false;
    auto& strings = g_GameHeader.strings;
    strings.clear();
    strings.reserve(count);
    // Each offset names the entry's length word; its text follows it.
    for (uint32_t i = 0; i < count && chunk.Ok(); ++i) {
        const uint32_t entry = chunk.U32(body + 4 + 4ull * i);
        // The text starts 4 bytes after the entry, in 32-bit arithmetic: 0xFFFFFFFB + 4 still
        // fits, but 0xFFFFFFFC + 4 would wrap to 0 and name the start of the file.
        if (entry > 0xFFFFFFFBu) {
            chunk.Fail("a string lies past the end of the file", entry);
            break;
        }
        strings.push_back(chunk.Text(entry + 4));
    }
    // A partly read table is dropped, so a string index never meets a table cut short by a failed
    // read.
    if (!chunk.Ok()) strings.clear();
    return chunk.Ok();
}

bool FEAT_Load(ChunkReader& chunk)
{
    const uint64_t body = chunk.Body();
    const uint32_t count = chunk.U32(body);
    if (!chunk.BodyHas(4 + 4ull * count)) return false;
    auto& features = g_GameHeader.features;
    features.clear();
    // Unlike a STRG entry, the offset here is passed to Text as it stands, with no length word
    // skipped.
    for (uint32_t i = 0; i < count && chunk.Ok(); ++i) features.push_back(chunk.Text(chunk.U32(body + 4 + 4ull * i)));
    if (!chunk.Ok()) features.clear();
    return chunk.Ok();
}

void GameHeader_Reset()
{
    GameHeader& h = g_GameHeader;
    VM_Free(h.configName);
    VM_Free(h.projectName);
    VM_Free(h.displayName);
    h.configName = h.projectName = h.displayName = nullptr;
    h.headerOffset = 0;
    h.debug = h.version = 0;
    h.newLayouts = false;
    h.gameId = 0;
    std::memset(h.gameIdExtra, 0, sizeof h.gameIdExtra);
    h.infoFlag16 = false;
    h.optionFlags = ~0ull;
    h.windowWidth = h.initialWindowWidth = 800;
    h.windowHeight = h.initialWindowHeight = 480;
    h.infoFlags = 2;
    h.lastInstanceId = h.lastTileId = 0;
    h.gameSpeed = 0.0f;
    // Swapping with an empty temporary releases the storage as well, which clear alone need not
    // do. The string and feature texts are not freed, as they belong to the game data block.
    ManagedVector<int32_t>().swap(h.roomOrder);
    ManagedVector<const char*>().swap(h.strings);
    ManagedVector<const char*>().swap(h.features);
}

int32_t Game_WindowWidth() { return g_GameHeader.windowWidth; }
int32_t Game_WindowHeight() { return g_GameHeader.windowHeight; }
// The pointer is good until the header pass, a reset or Game_ClearProjectName frees the text; a
// caller that needs it longer must copy it.
const char* Game_ProjectName() { return g_GameHeader.projectName ? g_GameHeader.projectName : ""; }
const char* Game_DisplayName() { return g_GameHeader.displayName ? g_GameHeader.displayName : ""; }

void Game_ClearProjectName()
{
    VM_Free(g_GameHeader.projectName);
    g_GameHeader.projectName = nullptr;
}

/*
 * Turns labelled input definitions into one bit-packed record per player, and those records back
 * into script structs. Definitions are checked, sorted by constant and stored in the front with
 * the record size in bytes. Packing and reading both walk that sorted list and add up the widths,
 * so the list is the record's layout and must stay the same between the two. Each frame the block
 * of all players is rotated into current and previous records, whose difference gives pressed and
 * released. Mock definitions skip the packing and ask the local devices during a sync test.
 */
#include "rollback/rollback_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/array.h"
#include "core/error.h"
#include "core/object.h"
#include "core/variable.h"
#include "platform/console.h"
#include "core/input_service.h"
#include "rollback/rollback_session.h"

namespace
{

// Booleans and both integer kinds count as numbers; a string holding digits does not.
bool IsNumber(const RValue* v)
{
    const uint32_t kind = RValue_Kind(v);
    return kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64 || kind == RV_BOOL;
}

// A number truncated toward zero into 32 bits; out of range and NaN give 0.
int32_t Truncated(double d)
{
    // The test is written as a negation so that NaN, which fails both comparisons, also ends in 0.
    // For example 2147483647.9 passes and becomes 2147483647, while 2147483648.0 gives 0.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return 0;
    return static_cast<int32_t>(d);
}

bool IsTrigger(int32_t c)
{
    return c == kInputTriggerLeft || c == kInputTriggerRight;
}
bool IsAxis(int32_t c)
{
    return c >= kInputAxisFirst && c <= kInputAxisLast;
}
// The range runs through the last axis, so axes count as gamepad constants too and the callers
// sort out the kinds afterwards.
bool IsGamepad(int32_t c)
{
    return c >= kInputGamepadFirst && c <= kInputAxisLast;
}

// Gamepad 0 through the input service; without a slot its fields are 0.
bool HasGamepad()
{
    return InputService_Get().gamepadCount() > 0;
}

// The packed value of a gamepad field: triggers x 250 and axes (v + 1) x 250,
// in single precision and truncated toward zero; buttons held.
uint32_t PackedGamepadValue(int32_t c)
{
    if (!HasGamepad()) return 0;
    const InputService& input = InputService_Get();
    if (IsTrigger(c)) {
        // A half-pulled trigger of 0.5 packs as 125 and a full 1.0 as 250, which fits the 8 bits
        // of the field.
        const float v = static_cast<float>(input.gamepadButtonValue(0, c)) * 250.0f;
        // Converting a negative float to an unsigned type is undefined, so those values, and NaN,
        // become 0 here.
        return v > 0.0f ? static_cast<uint32_t>(v) : 0u;
    }
    if (IsAxis(c)) {
        // An axis at -1 packs as 0, at rest as 250 and at 1 as 500, which fits the 9 bits of the
        // field.
        const float v = (static_cast<float>(input.gamepadAxis(0, c)) + 1.0f) * 500.0f * 0.5f;
        return v > 0.0f ? static_cast<uint32_t>(v) : 0u;
    }
    return input.gamepadButton(0, c, GamepadButtonState::Held) ? 1u : 0u;
}

// The frame's mouse in the window, one coordinate.
int32_t WindowMouse(bool wantY)
{
    int32_t x = 0, y = 0;
    InputService_Get().mouseWindow(&x, &y);
    return wantY ? y : x;
}

// One room coordinate of a window point (through the view under that point).
int32_t RoomCoordinate(int32_t x, int32_t y, bool wantY)
{
    int32_t rx = 0, ry = 0;
    InputService_Get().windowToRoom(x, y, &rx, &ry);
    return wantY ? ry : rx;
}

// The packed pointer fields take the room x of (mouse x, 0) and the room y
// of (0, mouse y): each coordinate through the view under its own point.
int32_t PackedRoomMouse(bool wantY)
{
    const int32_t x = WindowMouse(false), y = WindowMouse(true);
    return wantY ? RoomCoordinate(0, y, true) : RoomCoordinate(x, 0, false);
}

// A mock reads both coordinates of the one point (mouse x, mouse y).
int32_t MockRoomMouse(bool wantY)
{
    return RoomCoordinate(WindowMouse(false), WindowMouse(true), wantY);
}

// The packed value of one definition from the local devices.
uint32_t PackedValue(int32_t c)
{
    const InputService& input = InputService_Get();
    // The mouse and gamepad ranges are tested before the single constants; whatever is left is
    // taken as a keyboard code.
    if (c >= kInputMouseFirst && c <= kInputMouseLast)
        return input.mouseButton(c, 0, GamepadButtonState::Held) ? 1u : 0u;
    if (IsGamepad(c)) return PackedGamepadValue(c);
    switch (c) {
    // A room coordinate can be negative and travels as its 32-bit pattern: -5 is packed as
    // 4294967291 and Rollback_GetInputStruct casts it back to -5.
    case kInputRoomX: return static_cast<uint32_t>(PackedRoomMouse(false));
    case kInputRoomY: return static_cast<uint32_t>(PackedRoomMouse(true));
    case kInputWindowX: return static_cast<uint32_t>(WindowMouse(false));
    case kInputWindowY: return static_cast<uint32_t>(WindowMouse(true));
    case kInputWheelUp: return input.mouseWheel(0, true) ? 1u : 0u;
    case kInputWheelDown: return input.mouseWheel(0, false) ? 1u : 0u;
    default: return input.key(c, GamepadButtonState::Held) ? 1u : 0u; // codes above 255 are never held
    }
}

// One input record: bytes of size at most one player's.
struct Slice {
    // Borrowed from a buffer in the front, so it is valid only until that buffer is resized or
    // freed.
    const uint8_t* data;
    int32_t size;
};

Slice PlayerSlice(const std::vector<std::vector<uint8_t>>& buffers, int32_t player)
{
    // An unknown player gets null data and size 0, which Rollback_ReadBits reads as zero bits.
    if (player < 0 || static_cast<size_t>(player) >= buffers.size()) return {nullptr, 0};
    const std::vector<uint8_t>& b = buffers[static_cast<size_t>(player)];
    return {b.data(), static_cast<int32_t>(b.size())};
}

// Copies player's slice of a frame-wide block into one buffer (what is missing reads 0).
void CopySlice(std::vector<uint8_t>& to, const std::vector<uint8_t>& block, int32_t player, int32_t inputSize)
{
    std::fill(to.begin(), to.end(), 0);
    // With records of 2 bytes, player 1 starts at byte 2. If the block has 3 bytes, one byte is
    // copied and the second stays 0.
    const size_t start = static_cast<size_t>(player) * static_cast<size_t>(inputSize);
    if (start >= block.size()) return;
    // Limited by the destination, by what the block still holds and by one record, so a copy never
    // runs into the next player's bytes.
    const size_t n = std::min({to.size(), block.size() - start, static_cast<size_t>(inputSize)});
    if (n > 0) std::memcpy(to.data(), block.data() + start, n);
}

// The names one read has written: a later field of a name sets it only while it reads 0.
class MergedStruct
{
  public:
    explicit MergedStruct(VVObjectBase* object) : m_object(object) {}
    void Set(const std::string& name, double value)
    {
        for (auto& [written, held] : m_written) {
            if (written != name) continue;
            // This lets several constants share a label. With "left" on 37 and 65, the label reads
            // 1 when either key is held. As the definitions are sorted, the lowest constant with a
            // non-zero value wins.
            if (held != 0) return;
            held = value;
            m_object->AddReal(name.c_str(), value);
            return;
        }
        m_written.emplace_back(name, value);
        m_object->AddReal(name.c_str(), value);
    }

  private:
    VVObjectBase* m_object;
    std::vector<std::pair<std::string, double>> m_written;
};

// The constants of a definition member: a number, or an array of numbers;
// false for anything else.
bool ConstantsOf(const RValue* cell, std::vector<int32_t>& out)
{
    // On failure the list may hold the items read so far, so the caller must not use it after
    // false.
    out.clear();
    if (IsNumber(cell)) {
        out.push_back(Truncated(RValue_AsReal(cell)));
        return true;
    }
    if (RValue_Kind(cell) != RV_ARRAY || !cell->arr) return false;
    // An empty array succeeds with no constants, so its label adds nothing to the definition.
    for (int32_t i = 0; i < cell->arr->length; ++i) {
        const RValue* item = cell->arr->ItemAt(i);
        if (!IsNumber(item)) return false;
        out.push_back(Truncated(RValue_AsReal(item)));
    }
    return true;
}

// Sorting makes the bit layout independent of the order of the struct's members: {b: 66, a: 65}
// and {a: 65, b: 66} give the same record.
void SortByConstant(std::vector<RollbackInputDef>& defs)
{
    std::stable_sort(defs.begin(), defs.end(),
                     [](const RollbackInputDef& a, const RollbackInputDef& b) { return a.constant < b.constant; });
}

} // namespace

// The record size, the packer and the reader all take their widths from here, so changing one
// moves the fields that follow it. The 14 bits of a window coordinate hold values up to 16383.
int32_t Rollback_InputWidth(int32_t constant)
{
    if (IsTrigger(constant)) return 8;
    if (IsAxis(constant)) return 9;
    if (constant == kInputRoomX || constant == kInputRoomY) return 32;
    if (constant == kInputWindowX || constant == kInputWindowY) return 14;
    return 1;
}

// Bytes fill from their lowest bit, but a field's highest bit comes first. The value 6 (binary
// 110) at position 7 with width 3 sits as 1 in bit 7 of the first byte, then 1 and 0 in bits 0 and
// 1 of the second.
uint32_t Rollback_ReadBits(const uint8_t* data, int32_t size, int32_t position, int32_t width)
{
    uint32_t value = 0;
    for (int32_t i = 0; i < width; ++i) {
        const int64_t bit = static_cast<int64_t>(position) + i;
        uint32_t b = 0;
        // Bits outside the data read as 0, so a short or null record gives zeros instead of a read
        // out of bounds.
        if (data && bit >= 0 && bit / 8 < size) b = (data[bit / 8] >> (bit % 8)) & 1u;
        value = (value << 1) | b;
    }
    return value;
}

// The mirror of Rollback_ReadBits, with the same bit order. Bits outside the buffer are dropped,
// and bits of the value above the width are lost: 300 in 8 bits is stored as 44.
void Rollback_WriteBits(uint8_t* data, int32_t size, int32_t position, int32_t width, uint32_t value)
{
    for (int32_t i = 0; i < width; ++i) {
        const int64_t bit = static_cast<int64_t>(position) + i;
        if (!data || bit < 0 || bit / 8 >= size) continue;
        const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
        // Zero bits are cleared explicitly, so the target need not be zeroed first. The width may
        // be at most 32, or the shift would be undefined.
        if ((value >> (width - 1 - i)) & 1u) data[bit / 8] |= mask;
        else data[bit / 8] &= static_cast<uint8_t>(~mask);
    }
}

// Everything is collected in locals and stored at the end, so a refused definition leaves the
// previous one in force.
bool Rollback_DefineInputs(VVObjectBase* definitions)
{
    if (!definitions || definitions->MemberCount() == 0) {
        Runtime_ReportError("Empty input definition.");
        return false;
    }
    std::vector<RollbackInputDef> defs;
    int32_t bits = 0;
    for (int32_t position = 0; position < definitions->MemberPositions(); ++position) {
        int32_t id = 0;
        const RValue* cell = definitions->MemberAt(position, &id);
        // Positions can be empty or unset, so these are skipped rather than reported.
        if (!cell || RValue_Kind(cell) == RV_UNSET) continue;
        const char* name = Code_Variable_GetName(id);
        const std::string label = name ? name : "";
        std::vector<int32_t> constants;
        const bool numbers = ConstantsOf(cell, constants);
        if (!numbers) {
            Runtime_ReportError("Input definition with label %s is not a real value or array of reals.",
                                label.c_str());
            return false;
        }
        for (int32_t c : constants) {
            // A constant may appear once across all labels, whereas one label may carry several
            // constants.
            for (const RollbackInputDef& d : defs)
                if (d.constant == c) {
                    Runtime_ReportError("Input definition contains constant %d twice which is not allowed.", c);
                    return false;
                }
            // This is the running total, and the message below prints that total rather than the
            // width of the one entry.
            bits += Rollback_InputWidth(c);
            g_DebugConsole.Output("Pushing '%s' with keycode '%d' to input definition, size %d bits.\n",
                                  label.c_str(), c, bits);
            defs.push_back({label, c});
        }
    }
    if (bits > kRollbackInputMaxBits) {
        Runtime_ReportError("Input definition needs %d bits; at most %d fit.", bits, kRollbackInputMaxBits);
        return false;
    }
    SortByConstant(defs);
    RollbackFront& front = Rollback_Front();
    front.inputDefs = std::move(defs);
    // Rounds up to whole bytes: a key and an axis need 1 + 9 = 10 bits, so 2 bytes. The buffers
    // are not touched here; Rollback_ResizeInputBuffers has to run afterwards to match the new
    // size.
    front.inputSize = (bits + 7) / 8;
    return true;
}

// Mocks are not packed, so there is no sorting, no width limit and no check for repeated
// constants. Each label takes a single number; an array is refused.
bool Rollback_DefineMockInputs(int32_t player, VVObjectBase* definitions)
{
    if (!definitions || definitions->MemberCount() == 0) {
        Runtime_ReportError("Empty mock input definition for player_id %d.", player);
        return false;
    }
    std::vector<RollbackInputDef> defs;
    for (int32_t position = 0; position < definitions->MemberPositions(); ++position) {
        int32_t id = 0;
        const RValue* cell = definitions->MemberAt(position, &id);
        if (!cell || RValue_Kind(cell) == RV_UNSET) continue;
        if (!IsNumber(cell)) {
            Runtime_ReportError("Mock definition contains non-real value.");
            return false;
        }
        const char* name = Code_Variable_GetName(id);
        const int32_t code = Truncated(RValue_AsReal(cell));
        g_DebugConsole.Output("Pushing '%s' with keycode '%d' to mock input definition for player_id %d.\n",
                              name ? name : "", code, player);
        defs.push_back({name ? name : "", code});
    }
    // Replaces the player's earlier mock as a whole.
    Rollback_Front().mockInputs[player] = std::move(defs);
    return true;
}

void Rollback_DefaultInputs()
{
    RollbackFront& front = Rollback_Front();
    // Inputs defined by the script win; the defaults fill in only when there are none.
    if (!front.inputDefs.empty()) return;
    static const RollbackInputDef kDefaults[] = {
        {"w", 87},  {"a", 65},      {"s", 83},  {"d", 68},    {"z", 90},    {"x", 88},
        {"c", 67},  {"space", 32}, {"up", 38}, {"left", 37}, {"down", 40}, {"right", 39},
    };
    front.inputDefs.assign(std::begin(kDefaults), std::end(kDefaults));
    SortByConstant(front.inputDefs);
    // Counts one bit per entry, so 12 keys give (12 + 7) / 8 = 2 bytes. A default wider than one
    // bit would need its width added up instead.
    front.inputSize = (static_cast<int32_t>(front.inputDefs.size()) + 7) / 8;
}

// Relies on the final input size, so it belongs after the definitions. With 2-byte records and 4
// players the frame blocks become 8 bytes each. A negative count is taken as 0.
void Rollback_ResizeInputBuffers(int32_t players)
{
    RollbackFront& front = Rollback_Front();
    players = std::max(players, 0);
    const size_t size = static_cast<size_t>(front.inputSize);
    front.inputPlayerCount = players;
    auto resize = [size](std::vector<uint8_t>& b, size_t n) {
        // A buffer that already has the right size keeps its contents; otherwise it is replaced by
        // zeros.
        if (b.size() != n) b.assign(n, 0);
    };
    resize(front.localInput, size);
    front.currentInputs.resize(static_cast<size_t>(players));
    front.previousInputs.resize(static_cast<size_t>(players));
    for (auto& b : front.currentInputs) resize(b, size);
    for (auto& b : front.previousInputs) resize(b, size);
    resize(front.lastFrameInputs, size * static_cast<size_t>(players));
    resize(front.frameInputs, size * static_cast<size_t>(players));
}

// Returns a reference to the front's own buffer, which the next call overwrites, so a caller that
// needs the record longer must copy it.
const std::vector<uint8_t>& Rollback_PackLocalInput()
{
    RollbackFront& front = Rollback_Front();
    // The fields need not fill the last byte, and this keeps the spare bits at 0: 12 keys leave 4
    // of them in 2 bytes.
    std::fill(front.localInput.begin(), front.localInput.end(), 0);
    const int32_t size = static_cast<int32_t>(front.localInput.size());
    int32_t position = 0;
    for (const RollbackInputDef& d : front.inputDefs) {
        const int32_t width = Rollback_InputWidth(d.constant);
        Rollback_WriteBits(front.localInput.data(), size, position, width, PackedValue(d.constant));
        position += width;
    }
    return front.localInput;
}

// Meant to run once per new frame block. A second run on the same block makes previous equal to
// current, and the pressed and released fields are lost.
void Rollback_RotateInputs()
{
    RollbackFront& front = Rollback_Front();
    const int32_t players = std::min<int32_t>(front.inputPlayerCount, static_cast<int32_t>(front.currentInputs.size()));
    for (int32_t i = 0; i < players; ++i) {
        CopySlice(front.previousInputs[static_cast<size_t>(i)], front.lastFrameInputs, i, front.inputSize);
        CopySlice(front.currentInputs[static_cast<size_t>(i)], front.frameInputs, i, front.inputSize);
    }
    // Must follow the loop, which still needs the older block for the previous records.
    front.lastFrameInputs = front.frameInputs;
}

// Keeps the definitions and the record size but drops the mocks, so these have to be defined
// again. With the player count at 0, Rollback_GetInputStruct refuses each player number.
void Rollback_FreeInputBuffers()
{
    RollbackFront& front = Rollback_Front();
    front.mockInputs.clear();
    front.currentInputs.clear();
    front.previousInputs.clear();
    front.inputPlayerCount = 0;
}

void Rollback_GetInputStruct(int32_t player, RValue* out)
{
    // Made before the range check, so a refused player still yields an empty struct. The old value
    // of the output is not released here; that is the caller's part.
    RValue_NewStruct(out);
    const RollbackFront& front = Rollback_Front();
    if (player < 0 || player >= front.inputPlayerCount) {
        Runtime_ReportError("Input player_id %d is out of range.", player);
        return;
    }
    const Slice current = PlayerSlice(front.currentInputs, player);
    const Slice previous = PlayerSlice(front.previousInputs, player);
    MergedStruct merged(out->obj);
    int32_t position = 0;
    for (const RollbackInputDef& d : front.inputDefs) {
        const int32_t width = Rollback_InputWidth(d.constant);
        const uint32_t v = Rollback_ReadBits(current.data, current.size, position, width);
        if (width == 1) {
            // Pressed means held now but not in the previous record, released the reverse. They
            // merge under their own names, so pressing a second key of a label sets its pressed
            // field while the first is still held.
            const uint32_t prev = Rollback_ReadBits(previous.data, previous.size, position, 1);
            merged.Set(d.label, v);
            merged.Set(d.label + "_pressed", v && !prev);
            merged.Set(d.label + "_released", prev && !v);
        } else if (IsTrigger(d.constant)) {
            // Undoes the packing: 125 gives 0.5. For an axis below, 250 / 500 * 2 - 1 gives 0.
            merged.Set(d.label, static_cast<float>(v) / 250.0f);
        } else if (IsAxis(d.constant)) {
            merged.Set(d.label, static_cast<float>(v) / 500.0f * 2.0f - 1.0f);
        } else if (width == 32) {
            merged.Set(d.label, static_cast<int32_t>(v));
        } else {
            merged.Set(d.label, v);
        }
        // Advances for each definition whatever its kind, or the following fields would be read
        // from the wrong bits.
        position += width;
    }
    // A sync test reads a mocked player's inputs straight from the local
    // devices, in this frame's state; a later member of a name replaces an earlier one.
    const auto mock = front.mockInputs.find(player);
    if (front.sessionType != kSessionSyncTest || mock == front.mockInputs.end()) return;
    VVObjectBase* s = out->obj;
    auto buttons = [s](const std::string& label, bool held, bool pressed, bool released) {
        // Mocked buttons are written as booleans, while the packed ones above are written as
        // numbers.
        s->AddBool(label.c_str(), held);
        s->AddBool((label + "_pressed").c_str(), pressed);
        s->AddBool((label + "_released").c_str(), released);
    };
    const InputService& input = InputService_Get();
    for (const RollbackInputDef& d : mock->second) {
        const int32_t c = d.constant;
        if (c >= kInputMouseFirst && c <= kInputMouseLast) {
            buttons(d.label, input.mouseButton(c, 0, GamepadButtonState::Held),
                    input.mouseButton(c, 0, GamepadButtonState::Pressed),
                    input.mouseButton(c, 0, GamepadButtonState::Released));
        } else if (IsGamepad(c)) {
            // Without a gamepad the member is left alone, so a value read from the record under
            // that label stays.
            if (!HasGamepad()) continue;
            if (IsTrigger(c)) s->AddReal(d.label.c_str(), input.gamepadButtonValue(0, c));
            else if (IsAxis(c)) s->AddReal(d.label.c_str(), input.gamepadAxis(0, c));
            else
                buttons(d.label, input.gamepadButton(0, c, GamepadButtonState::Held),
                        input.gamepadButton(0, c, GamepadButtonState::Pressed),
                        input.gamepadButton(0, c, GamepadButtonState::Released));
        } else if (c == kInputRoomX || c == kInputRoomY) {
            s->AddInt(d.label.c_str(), MockRoomMouse(c == kInputRoomY));
        } else if (c == kInputWindowX || c == kInputWindowY) {
            s->AddInt(d.label.c_str(), WindowMouse(c == kInputWindowY));
        } else {
            buttons(d.label, input.key(c, GamepadButtonState::Held), input.key(c, GamepadButtonState::Pressed),
                    input.key(c, GamepadButtonState::Released));
        }
    }
}

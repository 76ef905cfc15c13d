/*
 * Moves the input state forward by one frame and keeps its stored forms. IO_Update drops the last
 * frame's presses, then either loads the frame from a playback file or builds it from the window
 * side, the mouse movement, the gamepads, the virtual keys and the replay, in that order.
 * Recording comes last, so a record holds the finished frame and playback can skip the live steps.
 * IO_Init opens the input file and IO_Finish closes it; virtual keys can also be saved to and
 * loaded from a buffer.
 */
#include "io/input_poll.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "builtins/platform_builtins.h"
#include "core/ibuffer.h"
#include "io/buffer_io.h"
#include "io/gamepad.h"
#include "io/gestures.h"
#include "io/input_builtins.h"
#include "io/input_replay.h"
#include "io/window.h"
#include "io/window_ops.h"
#include "platform/backend.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/input_file.h"
#include "platform/support.h"
#include "io/input_state.h"

namespace {

// The -record / -playback file: open from IO_Init to IO_Finish. The file
// played back is outside input: only a regular file is read (a FIFO or a
// device named there could block the frame), record by record from its start.
struct InputRecording {
    std::FILE* file = nullptr; // -record
    InputFile played;          // -playback
    uint64_t playedAt = 0;     // bytes of it applied
    // Stays set after the file has ended or failed to open, so the live devices remain shut out
    // until CloseFile.
    bool playback = false;
    bool record = false;
};
InputRecording s_file;

uint8_t s_frameRecord[kInputRecordBytes]; // one frame, read or written whole

constexpr int32_t kRecFlagCount = kInputDevices * kInputMouseButtons;

int32_t KeyOrZero(int32_t key) { return key >= 0 && key < kInputKeys ? key : 0; }
// Buttons count from 1 with 0 for none, so the top value itself is valid, unlike a key code, which
// must stay below kInputKeys.
int32_t ButtonOrZero(int32_t button) { return button >= 0 && button <= kInputMouseButtons ? button : 0; }

void CloseFile()
{
    if (s_file.file) std::fclose(s_file.file);
    s_file.file = nullptr;
    s_file.played.Close();
    s_file.playedAt = 0;
    s_file.playback = s_file.record = false;
}

void OpenFile()
{
    CloseFile();
    const CommandLineSettings& c = g_CommandLine;
    if ((!c.record && !c.playback) || c.inputFile.empty()) return;
    s_file.playback = c.playback;
    // Playback wins when both are asked for: opening the same file for writing would empty it
    // before it could be played.
    s_file.record = c.record && !c.playback;
    if (s_file.playback) {
        // Anything but a regular file stays closed.
        const InputFile::Status status = s_file.played.Open(c.inputFile.c_str());
        if (status != InputFile::kOpen)
            g_ErrorConsole.Output("The input file %s cannot be played back: %s\n", c.inputFile.c_str(),
                                  InputFile::StatusText(status));
        return;
    }
    s_file.file = std::fopen(c.inputFile.c_str(), "w+b");
    // Unbuffered, so each frame reaches the file as it is written and a run that ends abruptly
    // keeps its earlier frames.
    if (s_file.file) std::setvbuf(s_file.file, nullptr, _IONBF, 0);
    else g_ErrorConsole.Output("The input file %s cannot be written: %s\n", c.inputFile.c_str(), std::strerror(errno));
}

void PlaybackFrame()
{
    InputFile& in = s_file.played;
    if (!in.IsOpen() || s_file.playedAt >= in.Size()) return; // the end: the last record's held state stays
    // The subtraction cannot wrap, because the line above returns once playedAt reaches the size.
    // In a file of two and a half records, two frames are applied and the third call falls through
    // to the message.
    if (in.Size() - s_file.playedAt >= sizeof s_frameRecord && in.ReadAt(s_file.playedAt, s_frameRecord, sizeof s_frameRecord)) {
        s_file.playedAt += sizeof s_frameRecord;
        IO_ReadRecord(s_frameRecord);
        return;
    }
    g_DebugConsole.Output("The input file %s ends inside a frame record; playback stops\n",
                          g_CommandLine.inputFile.c_str());
    // Closing also keeps the message from repeating: the next frame returns at the IsOpen test.
    in.Close();
}

void RecordFrame()
{
    // The record flag stays set even when the file could not be opened, so the null test is what
    // skips the writing.
    if (!s_file.file) return;
    IO_WriteRecord(s_frameRecord);
    std::fwrite(s_frameRecord, 1, sizeof s_frameRecord, s_file.file);
    std::fflush(s_file.file);
}

// The lock keeps the pointer at the client's centre and measures each frame's movement.
void MouseDeltas()
{
    InputFrameSide& f = Input_State().frame;
    if (f.mouseLocked) {
        const int32_t cx = Window_GetClientWidth() / 2, cy = Window_GetClientHeight() / 2;
        // While frames are being skipped the pointer may not have been centred yet, and its
        // distance from the centre would read as one large jump.
        if (f.lockSkip > 0) {
            --f.lockSkip;
            f.mouseDeltaX = f.mouseDeltaY = 0;
        } else {
            // In a client 800 wide the centre is 400, so a pointer found at 412 moved by 12.
            f.mouseDeltaX = f.mouseX - cx;
            f.mouseDeltaY = f.mouseY - cy;
        }
        // Done in skipped frames too, so that the next measurement starts from the centre and
        // movement does not run out at the window's edge.
        Window_SetMousePosition(cx, cy);
    } else {
        f.mouseDeltaX = f.mouseX - f.prevMouseX;
        f.mouseDeltaY = f.mouseY - f.prevMouseY;
    }
    // Kept current while locked as well; otherwise the first frame after unlocking would measure
    // from a position older than the lock.
    f.prevMouseX = f.mouseX;
    f.prevMouseY = f.mouseY;
}

// Presses, releases and wheel steps last for a single poll. The held tables are left out on
// purpose, since a key stays down until something releases it.
void ClearFramePresses()
{
    InputFrameSide& f = Input_State().frame;
    std::memset(f.keyPressed, 0, sizeof f.keyPressed);
    std::memset(f.keyReleased, 0, sizeof f.keyReleased);
    std::memset(f.mousePressed, 0, sizeof f.mousePressed);
    std::memset(f.mouseReleased, 0, sizeof f.mouseReleased);
    std::memset(f.wheelUp, 0, sizeof f.wheelUp);
    std::memset(f.wheelDown, 0, sizeof f.wheelDown);
}

} // namespace

void IO_Init()
{
    Input_Reset();
    Window_ReleaseHeldEvents(true);
    OpenFile();
    VirtualKey_Reset();
    Gamepad_Init();
    Joystick_Reset();
}

void IO_Update()
{
    // Comes before the playback branch, so that a file which has ended leaves held keys but does
    // not repeat its last presses.
    ClearFramePresses();
    // The record stands for the whole frame; polling the live devices after it would mix real
    // input into the replayed one.
    if (s_file.playback) {
        PlaybackFrame();
        Window_ReleaseHeldEvents();
        return;
    }
    int sx = 0, sy = 0;
    Platform_Backend().GetScreenMousePosition(sx, sy);
    IO_CopyWindowState(sx, sy);
    // What waited for this poll goes to the window side now (the next frame's).
    Window_ReleaseHeldEvents();
    // Needs the pointer position that the copy above has just brought in.
    MouseDeltas();
    Gamepad_Poll();
    // Runs after the copy, so that touches add to the window's keys in the frame tables instead of
    // being overwritten by them.
    IO_UpdateVirtualKeys();
    InputReplay_Frame();
    // By now touches have become key and button flags, which is why playback needs no virtual key
    // pass.
    if (s_file.record) RecordFrame();
}

void IO_Finish()
{
    Gamepad_Shutdown();
    CloseFile();
    VirtualKey_Reset();
    IO_ReleaseSimulatedKeys();
    Gesture_FreeAll();
    InputReplay_Reset();
}

// ---- the input file's records ---------------------------------------------------------------------

void IO_WriteRecord(uint8_t out[kInputRecordBytes])
{
    const InputFrameSide& f = Input_State().frame;
    // Each field goes to its own fixed offset, four bytes for an integer, so the file does not
    // depend on how the structure is laid out in memory. IO_ReadRecord must use the same offsets.
    Bytes_PutI32(out + kRecLastChar, f.lastChar);
    for (int32_t i = 0; i < kInputTextCells; ++i) Bytes_PutI32(out + kRecText + 4 * i, static_cast<int32_t>(f.text[i]));
    Bytes_PutI32(out + kRecLastKey, f.lastKey);
    Bytes_PutI32(out + kRecKey, f.key);
    std::memcpy(out + kRecKeyDown, f.keyDown, kInputKeys);
    std::memcpy(out + kRecKeyReleased, f.keyReleased, kInputKeys);
    std::memcpy(out + kRecKeyPressed, f.keyPressed, kInputKeys);
    for (int32_t d = 0; d < kInputDevices; ++d) {
        Bytes_PutI32(out + kRecLastButton + 4 * d, f.mouseLastButton[d]);
        Bytes_PutI32(out + kRecButton + 4 * d, f.mouseButton[d]);
    }
    std::memcpy(out + kRecMouseDown, f.mouseDown, kRecFlagCount);
    std::memcpy(out + kRecMouseReleased, f.mouseReleased, kRecFlagCount);
    std::memcpy(out + kRecMousePressed, f.mousePressed, kRecFlagCount);
    std::memcpy(out + kRecWheelUp, f.wheelUp, kInputDevices);
    std::memcpy(out + kRecWheelDown, f.wheelDown, kInputDevices);
    Bytes_PutI32(out + kRecCursor, f.cursorScreen[0]);
    Bytes_PutI32(out + kRecCursor + 4, f.cursorScreen[1]);
    Bytes_PutI32(out + kRecMouseX, f.mouseX);
    Bytes_PutI32(out + kRecMouseY, f.mouseY);
}

void IO_ReadRecord(const uint8_t in[kInputRecordBytes])
{
    InputState& s = Input_State();
    InputFrameSide& f = s.frame;
    // Any nonzero byte becomes 1, so a 7 in the file cannot put anything but 0 or 1 into the
    // tables.
    auto flags = [](uint8_t* to, const uint8_t* from, int32_t n) {
        for (int32_t i = 0; i < n; ++i) to[i] = from[i] != 0;
    };
    f.lastChar = Bytes_GetI32(in + kRecLastChar);
    for (int32_t i = 0; i < kInputTextCells; ++i) f.text[i] = static_cast<uint32_t>(Bytes_GetI32(in + kRecText + 4 * i));
    // The forced zero in the last cell is what ends the counting loop below; a text that fills
    // every cell would otherwise run it past the array.
    f.text[kInputTextCells - 1] = 0;
    // The length is not in the record but counted again from the text: the cells 'a', 'b', 0 give
    // 2.
    s.textLength = 0;
    while (f.text[s.textLength] != 0) ++s.textLength;
    // Codes from the file are used as indices elsewhere: out of range they read as none.
    f.lastKey = KeyOrZero(Bytes_GetI32(in + kRecLastKey));
    f.key = KeyOrZero(Bytes_GetI32(in + kRecKey));
    flags(f.keyDown, in + kRecKeyDown, kInputKeys);
    flags(f.keyReleased, in + kRecKeyReleased, kInputKeys);
    flags(f.keyPressed, in + kRecKeyPressed, kInputKeys);
    for (int32_t d = 0; d < kInputDevices; ++d) {
        f.mouseLastButton[d] = ButtonOrZero(Bytes_GetI32(in + kRecLastButton + 4 * d));
        f.mouseButton[d] = ButtonOrZero(Bytes_GetI32(in + kRecButton + 4 * d));
    }
    flags(f.mouseDown, in + kRecMouseDown, kRecFlagCount);
    flags(f.mouseReleased, in + kRecMouseReleased, kRecFlagCount);
    flags(f.mousePressed, in + kRecMousePressed, kRecFlagCount);
    flags(f.wheelUp, in + kRecWheelUp, kInputDevices);
    flags(f.wheelDown, in + kRecWheelDown, kInputDevices);
    f.cursorScreen[0] = Bytes_GetI32(in + kRecCursor);
    f.cursorScreen[1] = Bytes_GetI32(in + kRecCursor + 4);
    f.mouseX = Bytes_GetI32(in + kRecMouseX);
    f.mouseY = Bytes_GetI32(in + kRecMouseY);
}

// ---- virtual keys --------------------------------------------------------------------------------------

void IO_UpdateVirtualKeys()
{
    InputState& s = Input_State();
    InputFrameSide& f = s.frame;
    uint32_t hits = 0;
    for (PointerSlot& slot : s.slotsPrevTurn) {
        // A negative state marks a point still to be tested. It is set to 0 after the test, so a
        // slot counts for one poll only.
        if (slot.state >= 0) continue;
        // The GUI point is cut to whole units (toward zero) before the test.
        const float wx = static_cast<float>(slot.x), wy = static_cast<float>(slot.y);
        const int32_t gx = Saturate_Int32(GUI_TransformX(wx, wy)), gy = Saturate_Int32(GUI_TransformY(wx, wy));
        // Only the first 32 keys can be hit: the mask has 32 bits.
        for (int32_t k = 0; k < 32; ++k) {
            const VirtualKey& vk = s.virtualKeys[k];
            if (!(vk.flags & kVirtualKeyInUse)) continue;
            // Left and top belong to the key, right and bottom do not: with neighbours spanning 0
            // to 10 and 10 to 20, a point at 10 hits only the second. Overlapping keys are all
            // hit, and hits from several pointers add up.
            if (gx >= vk.left && gx < vk.right && gy >= vk.top && gy < vk.bottom) hits |= 1u << k;
        }
        slot.state = 0;
    }
    // A set bit means the key differs from the last poll. With 011 before and 110 now, the result
    // is 101: key 0 was let go, key 2 is new, and key 1 is simply still held.
    const uint32_t changed = hits ^ s.virtualKeyHits;
    for (int32_t k = 0; k < kVirtualKeyCount; ++k) {
        const VirtualKey& vk = s.virtualKeys[k];
        if (!(vk.flags & kVirtualKeyInUse)) continue;
        // The bound on k has to come first, since shifting a 32-bit value by 32 or more is
        // undefined.
        const bool hit = k < 32 && ((hits >> k) & 1);
        const bool change = k < 32 && ((changed >> k) & 1);
        if (vk.keyCode != 0) {
            // The code came from a script or a loaded buffer and is about to be an index, so one
            // outside the table is passed over.
            if (vk.keyCode < 0 || vk.keyCode >= kInputKeys) continue;
            if (hit) {
                f.keyDown[vk.keyCode] = 1;
                if (change) f.keyPressed[vk.keyCode] = 1;
            } else if (change) {
                // Cleared only on the poll where the touch ends. An untouched key is otherwise
                // left alone, so the real key with the same code keeps its state.
                f.keyDown[vk.keyCode] = 0;
                f.keyReleased[vk.keyCode] = 1;
            }
        } else {
            if (vk.button < 1 || vk.button > kInputMouseButtons) continue;
            const int32_t i = vk.button - 1;
            // The first hit sets only the pressed flag, and held follows from the second poll on.
            // Mouse_Events counts pressed as held, so its held events still begin at once. The
            // index lies in the first device's buttons, the mouse.
            if (hit && change) f.mousePressed[i] = 1;
            else if (hit) f.mouseDown[i] = 1;
            else if (change) f.mouseReleased[i] = 1;
        }
    }
    s.virtualKeyHits = hits;
}

void IO_ClearVirtualKeys()
{
    // Only the slots are freed: what they held, and which were hit at the
    // last poll, stays until a key is added there again.
    for (VirtualKey& key : Input_State().virtualKeys) key.flags = 0;
}

bool IO_SaveVirtualKeys(IBuffer* buffer)
{
    // The section is the tag, the slot count, then two 16-bit and ten 32-bit values per slot, free
    // ones included. The chained tests stop at the first failed write.
    bool ok = BufferIO_WriteI32(buffer, kVirtualKeySectionTag) && BufferIO_WriteI32(buffer, kVirtualKeyCount);
    for (int32_t i = 0; i < kVirtualKeyCount && ok; ++i) {
        const VirtualKey& k = Input_State().virtualKeys[i];
        ok = BufferIO_Write(buffer, DT_S16, k.flags) && BufferIO_Write(buffer, DT_S16, k.slot);
        for (const int32_t v : {k.left, k.top, k.right, k.bottom, k.width, k.height, k.reserved[0], k.reserved[1],
                                k.keyCode, k.button})
            ok = ok && BufferIO_WriteI32(buffer, v);
    }
    return ok;
}

bool IO_LoadVirtualKeys(IBuffer* buffer)
{
    int32_t tag = 0, count = 0;
    if (!BufferIO_ReadI32(buffer, &tag) || tag != kVirtualKeySectionTag) return false;
    // A smaller count is accepted and leaves the remaining slots free; a larger one is refused, as
    // it would run past the local table.
    if (!BufferIO_ReadI32(buffer, &count) || count < 0 || count > kVirtualKeyCount) return false;
    // Everything is read into this copy first, so a buffer that breaks off midway leaves the live
    // keys as they were.
    VirtualKey loaded[kVirtualKeyCount] = {};
    for (int32_t i = 0; i < count; ++i) {
        VirtualKey& k = loaded[i];
        double flags = 0, slot = 0;
        if (!BufferIO_Read(buffer, DT_S16, &flags) || !BufferIO_Read(buffer, DT_S16, &slot)) return false;
        // The flags were stored as signed 16 bits and may come back negative. Going through
        // int32_t wraps -32768 to 32768, while converting a negative double straight to an
        // unsigned type is undefined.
        k.flags = static_cast<uint16_t>(static_cast<int32_t>(flags));
        // The order has to match the list in IO_SaveVirtualKeys, because the values carry no
        // names.
        for (int32_t* v : {&k.left, &k.top, &k.right, &k.bottom, &k.width, &k.height, &k.reserved[0], &k.reserved[1],
                           &k.keyCode, &k.button})
            if (!BufferIO_ReadI32(buffer, v)) return false;
    }
    // Every slot keeps its own index; slots past the saved count are free.
    for (int32_t i = 0; i < kVirtualKeyCount; ++i) {
        loaded[i].slot = static_cast<uint16_t>(i);
        Input_State().virtualKeys[i] = loaded[i];
    }
    return true;
}

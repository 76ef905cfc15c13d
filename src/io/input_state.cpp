/*
 * Keeps two copies of the keyboard, mouse and pointer state: handlers gather events on the window
 * side as they arrive, and the game reads and writes the frame side. IO_CopyWindowState joins them
 * once per poll, copying held states, adding press and release edges, then emptying the window
 * side's edges for the next frame. A value set on the frame side alone is thus often overwritten
 * at the next poll, which is why several setters and clears write both sides. Pointer slots are
 * shared by touches and the mouse's left button, and the first ten double as the game's mouse
 * devices.
 */
#include "io/input_state.h"

#include "core/utf8.h"

#include <cstring>
#include <initializer_list>

#include "core/utf8.h"

namespace {

InputState s_state; // plain data: zero before any code runs

void ResetState(InputState& s);

// The state as Input_Reset leaves it from its first use on.
InputState& State()
{
    // The static's initialiser runs the reset once, on first use, so even code that runs before
    // main finds the identity key map and not a zeroed one.
    static const bool ready = (ResetState(s_state), true);
    (void)ready;
    return s_state;
}

bool KeyInRange(int32_t key) { return key >= 0 && key < kInputKeys; }
bool DeviceInRange(int32_t device) { return device >= 0 && device < kInputDevices; }
bool ButtonInRange(int32_t button) { return button >= 1 && button <= kInputMouseButtons; }
// Both halves are needed before a flag index is computed: the tables hold one device's buttons
// after another, so an unchecked button 6 of device 0 would land on button 1 of device 1.
bool ButtonOf(int32_t button, int32_t device) { return ButtonInRange(button) && DeviceInRange(device); }

// The key a message's code stands for after the map, or -1 when it has none
// (a code mapped outside 0..255, such as after keyboard_set_map(k, -1)).
int32_t Remap(int32_t key)
{
    // The map is applied once and not followed further: with 65 mapped to 66 and 66 to 67, key 65
    // counts as 66. A code already outside the table skips the lookup and ends as -1.
    const int32_t code = KeyInRange(key) ? State().frame.keyMap[key] : key;
    return KeyInRange(code) ? code : -1;
}

void ZeroKeys(uint8_t* down, uint8_t* pressed, uint8_t* released)
{
    std::memset(down, 0, kInputKeys);
    std::memset(pressed, 0, kInputKeys);
    std::memset(released, 0, kInputKeys);
}

// Device 0's buttons and wheel on the window side.
void ClearWindowMouse(InputWindowSide& w)
{
    w.mouseButton = w.mouseLastButton = 0;
    std::memset(w.mouseDown, 0, sizeof w.mouseDown);
    std::memset(w.mousePressed, 0, sizeof w.mousePressed);
    std::memset(w.mouseReleased, 0, sizeof w.mouseReleased);
    w.wheelUp = w.wheelDown = 0;
}

void ClearFrameDeviceButtons(InputFrameSide& f, int32_t device)
{
    // Clears a run of adjacent flags, so it relies on Input_MouseFlagIndex placing one device's
    // buttons side by side.
    const int32_t first = Input_MouseFlagIndex(1, device);
    std::memset(f.mouseDown + first, 0, kInputMouseButtons);
    std::memset(f.mousePressed + first, 0, kInputMouseButtons);
    std::memset(f.mouseReleased + first, 0, kInputMouseButtons);
}

// Empties both sides and the append position together; with the window side left full, the next
// poll would bring the old text back.
void EmptyText(InputState& s)
{
    s.textLength = 0;
    std::memset(s.frame.text, 0, sizeof s.frame.text);
    std::memset(s.window.text, 0, sizeof s.window.text);
}

// The slot of the first ten whose pointer is the mouse's held left button.
int32_t MouseSlot()
{
    const InputState& s = State();
    // A negative state means the slot is in contact, and pointer id 0 stands for the mouse. Slots
    // past the first ten are not searched because they have no device.
    for (int32_t i = 0; i < kInputDevices; ++i)
        if (s.slots[i].pointerId == 0 && s.slots[i].state < 0) return i;
    return -1;
}

int32_t SlotOfPointer(int32_t pointerId)
{
    const InputState& s = State();
    // The state has to be tested as well as the id: unused slots and those the mouse released
    // carry id 0 without being in contact.
    for (int32_t i = 0; i < kPointerSlots; ++i)
        if (s.slots[i].state < 0 && s.slots[i].pointerId == pointerId) return i;
    return -1;
}

// A pointer slot that doubles as a device reports its position and contact at once.
void ReportDevice(int32_t slot, int32_t x, int32_t y, bool down)
{
    if (slot >= kInputDevices) return;
    InputState& s = State();
    // The position goes straight to the frame side, while the contact waits on the window side, so
    // that the next poll can turn its change into a press or release of button 1.
    s.frame.deviceX[slot] = x;
    s.frame.deviceY[slot] = y;
    s.window.pointerDown[slot] = down ? 1 : 0;
}

} // namespace

// Writes 1 to 4 bytes and no terminator, so out needs room for 4. Surrogates and values above
// 0x10FFFF have no UTF-8 form and become U+FFFD, which takes 3 bytes.
int32_t IO_EncodeChar(uint32_t c, char* out)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    char* cursor = out;
    UTF8_WriteChar(cursor, c);
    return static_cast<int32_t>(cursor - out);
}

namespace {

// One code point from UTF-8 at p (never past end); a malformed byte stands for itself.
uint32_t DecodeUtf8(const unsigned char*& p, const unsigned char* end)
{
    const uint32_t lead = *p++;
    int more = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // Bytes from F8 up also pass the E0 test above and would otherwise claim two continuation
    // bytes.
    if (lead >= 0xF8) more = 0;
    uint32_t c = more ? lead & (0x3Fu >> more) : lead;
    const unsigned char* q = p;
    for (int i = 0; i < more; ++i) {
        if (q >= end || (*q & 0xC0) != 0x80) return lead;
        c = (c << 6) | (*q++ & 0x3F);
    }
    p = q;
    return c;
}

} // namespace

namespace {
// Takes the state as a parameter and must not call State(): it runs inside the initialiser of
// State()'s static, and entering that again would be undefined.
void ResetState(InputState& s)
{
    // Zero is a meaningful start for most fields: no key down, pointer slots free, virtual keys
    // free. What must differ from zero is set below.
    std::memset(&s, 0, sizeof s);
    for (int32_t k = 0; k < kInputKeys; ++k) s.frame.keyMap[k] = k;
    s.frame.firstPoll = true;
    s.virtualKeyboardShown = true; // nothing has hidden it yet
    for (int32_t i = 0; i < kVirtualKeyCount; ++i) s.virtualKeys[i].slot = static_cast<uint16_t>(i);
}
} // namespace

InputState& Input_State() { return State(); }

void Input_Reset() { ResetState(State()); }

// ---- frame-side readers and writers ----------------------------------------------------------------

bool IO_KeyDown(int32_t key) { return KeyInRange(key) && State().frame.keyDown[key]; }
bool IO_KeyPressed(int32_t key) { return KeyInRange(key) && State().frame.keyPressed[key]; }
bool IO_KeyReleased(int32_t key) { return KeyInRange(key) && State().frame.keyReleased[key]; }

bool IO_KeyState(int32_t key, GamepadButtonState state)
{
    switch (state) {
    case GamepadButtonState::Held: return IO_KeyDown(key);
    case GamepadButtonState::Pressed: return IO_KeyPressed(key);
    case GamepadButtonState::Released: return IO_KeyReleased(key);
    }
    return false;
}

bool IO_MouseButtonState(int32_t button, int32_t device, GamepadButtonState state)
{
    switch (state) {
    case GamepadButtonState::Held: return IO_MouseButtonDownTable(button, device);
    case GamepadButtonState::Pressed: return IO_MouseButtonPressedTable(button, device);
    case GamepadButtonState::Released: return IO_MouseButtonReleasedTable(button, device);
    }
    return false;
}

bool IO_MouseWheel(int32_t device, bool up) { return up ? IO_MouseWheelUp(device) : IO_MouseWheelDown(device); }

void IO_MouseWindowPosition(int32_t* x, int32_t* y)
{
    *x = State().frame.mouseX;
    *y = State().frame.mouseY;
}

bool IO_MouseButtonDownTable(int32_t button, int32_t device)
{
    return ButtonOf(button, device) && State().frame.mouseDown[Input_MouseFlagIndex(button, device)];
}
bool IO_MouseButtonPressedTable(int32_t button, int32_t device)
{
    return ButtonOf(button, device) && State().frame.mousePressed[Input_MouseFlagIndex(button, device)];
}
bool IO_MouseButtonReleasedTable(int32_t button, int32_t device)
{
    return ButtonOf(button, device) && State().frame.mouseReleased[Input_MouseFlagIndex(button, device)];
}
bool IO_MouseWheelUp(int32_t device) { return DeviceInRange(device) && State().frame.wheelUp[device]; }
bool IO_MouseWheelDown(int32_t device) { return DeviceInRange(device) && State().frame.wheelDown[device]; }
float IO_MouseWheelH(int32_t device) { return DeviceInRange(device) ? State().frame.wheelH[device] : 0.0f; }
float IO_MouseWheelV(int32_t device) { return DeviceInRange(device) ? State().frame.wheelV[device] : 0.0f; }

void IO_SetKeyState(int32_t key, bool down, bool pressed, bool released)
{
    // Changes the frame side alone. The next poll takes keyDown from the window side again,
    // whereas an edge set here stays until something clears it.
    if (!KeyInRange(key)) return;
    InputFrameSide& f = State().frame;
    f.keyDown[key] = down;
    f.keyPressed[key] = pressed;
    f.keyReleased[key] = released;
}

void IO_SetMouseButtonState(int32_t button, int32_t device, bool down, bool pressed, bool released)
{
    if (!ButtonOf(button, device)) return;
    InputFrameSide& f = State().frame;
    const int32_t i = Input_MouseFlagIndex(button, device);
    f.mouseDown[i] = down;
    f.mousePressed[i] = pressed;
    f.mouseReleased[i] = released;
}

void IO_SetMouseWheel(int32_t device, bool up, bool down)
{
    if (!DeviceInRange(device)) return;
    State().frame.wheelUp[device] = up;
    State().frame.wheelDown[device] = down;
}

int32_t Input_GetDeviceX(int32_t device) { return DeviceInRange(device) ? State().frame.deviceX[device] : 0; }
int32_t Input_GetDeviceY(int32_t device) { return DeviceInRange(device) ? State().frame.deviceY[device] : 0; }

void Input_SetDevicePosition(int32_t device, int32_t x, int32_t y)
{
    if (!DeviceInRange(device)) return;
    State().frame.deviceX[device] = x;
    State().frame.deviceY[device] = y;
}

int32_t IO_GetKey() { return State().frame.key; }

void IO_SetKey(int32_t key)
{
    // Lasts until the next poll, which takes the current key from the window side. Before the
    // first poll it is carried over to the window side instead.
    if (KeyInRange(key)) State().frame.key = key;
}

int32_t IO_GetLastKey() { return State().frame.lastKey; }

void IO_SetLastKey(int32_t key)
{
    InputState& s = State();
    // Written to both sides, or the next poll would restore the older key. The window's current
    // key drops to 0 as well, so a later poll reports no current key until another key goes down.
    s.frame.lastKey = s.window.lastKey = key;
    s.window.key = 0;
}

int32_t IO_GetLastChar() { return State().frame.lastChar; }

void IO_SetLastChar(int32_t value)
{
    State().frame.lastChar = State().window.lastChar = value;
}

int32_t IO_GetKeyboardString(char* out, int32_t size)
{
    if (!out || size <= 0) return 0;
    const InputFrameSide& f = State().frame;
    int32_t n = 0;
    for (int32_t i = 0; i < kInputTextCells - 1 && f.text[i] != 0; ++i) {
        // Typed text beyond the first plane arrives as two surrogate cells:
        // a pair is one character (a lone surrogate is U+FFFD).
        uint32_t c = f.text[i];
        // Looks ahead no further than the last text cell, which is kept for the terminator.
        const uint32_t next = i + 1 < kInputTextCells - 1 ? f.text[i + 1] : 0;
        if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            // Example: cells D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A pair
            // uses two cells, hence the extra step of i.
            c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        }
        char bytes[4];
        const int32_t count = IO_EncodeChar(c, bytes);
        // Room for the terminator is kept and no character is split: a 3-byte character fits a
        // size of 4 but not of 3. The first one that does not fit ends the copy, even if a shorter
        // one follows.
        if (n + count >= size) break;
        std::memcpy(out + n, bytes, static_cast<size_t>(count));
        n += count;
    }
    out[n] = '\0';
    return n;
}

// Null gives an empty text, and a longer string is cut to kInputTextCells - 1 code points.
// textLength follows, since IO_OnChar appends there, and the window copy keeps the next poll from
// undoing the change.
void IO_SetKeyboardString(const char* utf8)
{
    InputState& s = State();
    int32_t n = 0;
    if (utf8) {
        const auto* p = reinterpret_cast<const unsigned char*>(utf8);
        const unsigned char* end = p + std::strlen(utf8);
        while (p < end && n < kInputTextCells - 1) s.frame.text[n++] = DecodeUtf8(p, end);
    }
    s.frame.text[n] = 0;
    s.textLength = n;
    std::memcpy(s.window.text, s.frame.text, sizeof s.window.text);
}

int32_t IO_GetMouseButton(int32_t device) { return DeviceInRange(device) ? State().frame.mouseButton[device] : 0; }

void IO_SetMouseButton(int32_t value, int32_t device)
{
    // A value of 0 is refused like any other outside 1 to 5, so this setter cannot say that no
    // button is held; the clears do that.
    if (DeviceInRange(device) && ButtonInRange(value)) State().frame.mouseButton[device] = value;
}

int32_t IO_GetMouseLastButton(int32_t device)
{
    return DeviceInRange(device) ? State().frame.mouseLastButton[device] : 0;
}

void IO_SetMouseLastButton(int32_t value, int32_t device)
{
    if (DeviceInRange(device) && ButtonInRange(value)) State().frame.mouseLastButton[device] = value;
}

int32_t IO_GetKeyMap(int32_t key)
{
    // The two ends differ: 300 gives 300, but -1 gives 0.
    if (key >= kInputKeys) return key; // codes above the table map to themselves
    return KeyInRange(key) ? State().frame.keyMap[key] : 0;
}

void IO_SetKeyMap(int32_t key, int32_t code)
{
    // The target code is not checked. One outside the table silences the key, because Remap then
    // returns -1 and the handlers ignore the message.
    if (KeyInRange(key)) State().frame.keyMap[key] = code;
}

void IO_ResetKeyMap()
{
    for (int32_t k = 0; k < kInputKeys; ++k) State().frame.keyMap[k] = k;
}

// ---- clears --------------------------------------------------------------------------------------

void IO_ClearKeyboard()
{
    // Both sides are cleared, since held keys are copied over at each poll. When a key cleared
    // while held goes up later, IO_OnKeyUp finds it already up and raises no release. The typed
    // text and the system's view of keys stay.
    InputState& s = State();
    s.frame.key = s.frame.lastKey = s.frame.lastChar = 0;
    s.window.key = s.window.lastKey = s.window.lastChar = s.window.prevKey = 0;
    s.frame.anyKeyPressed = s.frame.anyKeyReleased = s.frame.anyKeyHeld = 0;
    ZeroKeys(s.frame.keyDown, s.frame.keyPressed, s.frame.keyReleased);
    ZeroKeys(s.window.keyDown, s.window.keyPressed, s.window.keyReleased);
}

void IO_Clear()
{
    // Resets the keyboard, the text and device 0; the other devices keep their buttons and wheels.
    InputState& s = State();
    EmptyText(s);
    IO_ClearKeyboard();
    s.frame.mouseLastButton[0] = s.frame.mouseButton[0] = 0;
    ClearFrameDeviceButtons(s.frame, 0);
    s.frame.wheelUp[0] = s.frame.wheelDown[0] = 0;
    ClearWindowMouse(s.window);
    // The contact as the last poll saw it goes too, so the next poll does not
    // report a cleared button that is still held as released.
    s.window.pointerDown[0] = s.window.pointerDownPrev[0] = 0;
}

void IO_ClearKey(int32_t key)
{
    if (!KeyInRange(key)) return;
    InputState& s = State();
    s.frame.keyDown[key] = s.frame.keyPressed[key] = s.frame.keyReleased[key] = 0;
    s.window.keyDown[key] = s.window.keyPressed[key] = s.window.keyReleased[key] = 0;
}

void IO_ClearMouseButton(int32_t button, int32_t device)
{
    if (!ButtonOf(button, device)) return;
    InputState& s = State();
    const int32_t i = Input_MouseFlagIndex(button, device);
    s.frame.mouseDown[i] = s.frame.mousePressed[i] = s.frame.mouseReleased[i] = 0;
    // The window side has a button table for device 0 alone, indexed from 0; the other devices
    // have just their contact bits there.
    if (device == 0)
        s.window.mouseDown[button - 1] = s.window.mousePressed[button - 1] = s.window.mouseReleased[button - 1] = 0;
    // Also as the last poll saw it: the cleared button counts as up, with no
    // release until it really goes up.
    s.window.pointerDown[device] &= ~(1 << (button - 1));
    s.window.pointerDownPrev[device] &= ~(1 << (button - 1));
}

void IO_ClearMouseDevice(int32_t device)
{
    if (!DeviceInRange(device)) return;
    InputState& s = State();
    s.frame.mouseButton[device] = s.frame.mouseLastButton[device] = 0;
    ClearFrameDeviceButtons(s.frame, device);
    s.frame.wheelUp[device] = s.frame.wheelDown[device] = 0;
    s.window.pointerDown[device] = 0;
    if (device == 0) ClearWindowMouse(s.window);
}

void IO_ClearInputTables()
{
    // Touches the frame side alone: what the window side has gathered since the last poll still
    // arrives with the next one, and held keys come back with it.
    InputFrameSide& f = State().frame;
    ZeroKeys(f.keyDown, f.keyPressed, f.keyReleased);
    std::memset(f.mouseDown, 0, sizeof f.mouseDown);
    std::memset(f.mousePressed, 0, sizeof f.mousePressed);
    std::memset(f.mouseReleased, 0, sizeof f.mouseReleased);
    std::memset(f.wheelUp, 0, sizeof f.wheelUp);
    std::memset(f.wheelDown, 0, sizeof f.wheelDown);
}

// ---- window-side handlers ---------------------------------------------------------------------------

void IO_OnKeyDown(int32_t key, int32_t, bool repeat)
{
    const int32_t code = Remap(key);
    if (code < 0) return;
    InputWindowSide& w = State().window;
    // The key held before is remembered so that releasing the newer one can fall back to it: with
    // 65 held, pressing and releasing 66 makes 65 the current key again.
    w.prevKey = w.key;
    w.key = code;
    w.lastKey = code;
    // An auto-repeat keeps the key down without a new press, as does a second down message for a
    // key already held.
    if (w.keyDown[code] != 1 && !repeat) w.keyPressed[code] = 1;
    w.keyDown[code] = 1;
}

void IO_OnKeyUp(int32_t key, int32_t)
{
    const int32_t code = Remap(key);
    if (code < 0) return;
    InputWindowSide& w = State().window;
    if (code == w.key) {
        // The released key's own flag is still 1 at this point, so without the last test a key
        // that repeated, and so became its own predecessor, would fall back to itself.
        const bool fallBack = KeyInRange(w.prevKey) && w.keyDown[w.prevKey] == 1 && w.prevKey != code;
        w.key = fallBack ? w.prevKey : 0;
    }
    // A release is raised only for a key known to be down. An earlier press edge is kept, so a tap
    // between two polls shows as pressed and released in the same frame, with the key up.
    if (w.keyDown[code]) {
        w.keyDown[code] = 0;
        w.keyReleased[code] = 1;
    }
}

void IO_OnChar(uint32_t value)
{
    InputState& s = State();
    InputWindowSide& w = s.window;
    w.lastChar = static_cast<int32_t>(value);
    // A full text starts again empty rather than hiding what follows behind
    // a kept terminator.
    if (s.textLength >= kInputTextCells - 2) {
        s.textLength = 0;
        std::memset(w.text, 0, sizeof w.text);
    }
    // Backspace (8) moves the end back one cell and the terminator below erases the character.
    // Other codes under 32, such as Enter (13), change lastChar but not the text.
    if (value == 8 && w.text[0] != 0) {
        if (s.textLength > 0) --s.textLength;
    } else if (value >= 32) {
        w.text[s.textLength++] = value;
    }
    w.text[s.textLength] = 0;
}

void IO_OnMouseDown(int32_t button, int32_t x, int32_t y)
{
    if (!ButtonInRange(button)) return;
    InputState& s = State();
    InputWindowSide& w = s.window;
    w.mouseLastButton = w.mouseButton = button;
    if (!w.mouseDown[button - 1]) w.mousePressed[button - 1] = 1;
    w.mouseDown[button - 1] = 1;
    if (button != 1) return;
    // The left button takes the first free slot, as a touch would: with a finger in slot 0 the
    // mouse becomes device 1 until it is released. With all ten taken, the button flags above are
    // still set but no device shows the contact.
    for (int32_t i = 0; i < kInputDevices; ++i) {
        PointerSlot& slot = s.slots[i];
        if (slot.state < 0) continue;
        slot = PointerSlot{kPointerJustDown, x, y, 0};
        w.pointerDown[i] = 1;
        return;
    }
}

void IO_OnMouseUp(int32_t button, int32_t x, int32_t y)
{
    if (!ButtonInRange(button)) return;
    InputState& s = State();
    InputWindowSide& w = s.window;
    w.mouseButton = 0;
    w.mouseDown[button - 1] = 0;
    w.mousePressed[button - 1] = 0;
    w.mouseReleased[button - 1] = 1;
    if (button != 1) return;
    const int32_t i = MouseSlot();
    if (i < 0) return;
    // Freeing the slot and dropping the contact together lets the next poll see the change, and
    // lets a later touch use the slot.
    s.slots[i] = PointerSlot{0, x, y, 0};
    w.pointerDown[i] = 0;
}

void IO_OnMouseMove(int32_t x, int32_t y)
{
    State().window.mouseX = x;
    State().window.mouseY = y;
}

void IO_OnWheelUp() { State().window.wheelUp = 1; }

void IO_OnWheelDown() { State().window.wheelDown = 1; }

void IO_OnWheel(int32_t notches)
{
    if (notches == 0) return;
    // The sign picks the direction: 3 gives wheelV 3.0 and the up flag, -2 gives -2.0 and the down
    // flag.
    InputWindowSide& w = State().window;
    w.wheelH = 0.0f;
    w.wheelV = static_cast<float>(notches);
    if (notches > 0) IO_OnWheelUp();
    else IO_OnWheelDown();
}

bool IO_OnPointerDown(int32_t pointerId, int32_t x, int32_t y)
{
    InputState& s = State();
    // A contact keeps its slot until it ends, so its device number is stable. With fingers in
    // slots 0 and 1, lifting the first leaves the second as device 1, and the next touch takes
    // slot 0. False means every slot is in contact.
    for (int32_t i = 0; i < kPointerSlots; ++i) {
        if (s.slots[i].state < 0) continue;
        s.slots[i] = PointerSlot{kPointerJustDown, x, y, pointerId};
        ReportDevice(i, x, y, true);
        return true;
    }
    return false;
}

bool IO_OnPointerUpdate(int32_t pointerId, int32_t x, int32_t y)
{
    const int32_t i = SlotOfPointer(pointerId);
    if (i < 0) return false;
    State().slots[i] = PointerSlot{kPointerMoved, x, y, pointerId};
    ReportDevice(i, x, y, true);
    return true;
}

bool IO_OnPointerUp(int32_t pointerId, int32_t x, int32_t y)
{
    const int32_t i = SlotOfPointer(pointerId);
    if (i < 0) return false;
    // The slot keeps its last position but loses its id, so further updates for this pointer
    // return false until it goes down again.
    State().slots[i] = PointerSlot{0, x, y, -1};
    ReportDevice(i, x, y, false);
    return true;
}

void IO_OnFocusLost()
{
    for (PointerSlot& slot : State().slots) {
        if (slot.state < 0 && (slot.state & 0x2)) {
            slot.pointerId = -1;
            slot.state = 0;
        }
    }
}

void IO_KeepPointerSlots()
{
    InputState& s = State();
    std::memcpy(s.slotsPrevTurn, s.slots, sizeof s.slots);
}

// The steps depend on their order: the Shift step needs the previous frame's key states before
// they are overwritten, the contact step needs to know which device the mouse got, and the
// window's edges can be emptied only after both sides have used them.
void IO_CopyWindowState(int32_t cursorScreenX, int32_t cursorScreenY)
{
    InputState& s = State();
    InputWindowSide& w = s.window;
    InputFrameSide& f = s.frame;

    // 1. Whatever scripts set before the first frame survives the first copy.
    if (f.firstPoll) {
        // Copies backwards, from frame to window, because the steps below overwrite the frame
        // side. For the mouse tables the window's size is used, which takes in just device 0's
        // buttons at the front.
        w.lastChar = f.lastChar;
        std::memcpy(w.text, f.text, sizeof w.text);
        w.lastKey = f.lastKey;
        w.key = f.key;
        std::memcpy(w.keyDown, f.keyDown, sizeof w.keyDown);
        std::memcpy(w.keyPressed, f.keyPressed, sizeof w.keyPressed);
        std::memcpy(w.keyReleased, f.keyReleased, sizeof w.keyReleased);
        w.mouseButton = f.mouseButton[0];
        w.mouseLastButton = f.mouseLastButton[0];
        std::memcpy(w.mouseDown, f.mouseDown, sizeof w.mouseDown);
        std::memcpy(w.mousePressed, f.mousePressed, sizeof w.mousePressed);
        std::memcpy(w.mouseReleased, f.mouseReleased, sizeof w.mouseReleased);
        w.wheelUp = f.wheelUp[0];
        w.wheelDown = f.wheelDown[0];
        w.wheelH = f.wheelH[0];
        w.wheelV = f.wheelV[0];
        f.firstPoll = false;
    }

    // 2. Left and right Shift from what the system reports.
    for (const int32_t k : {0xA0, 0xA1}) {
        const uint8_t down = s.systemKeys[k] ? 1 : 0;
        // Must still be the previous frame's value. A Shift key held over three polls gives
        // pressed on the first and nothing on the next two, then released once it is up; with
        // keyDown cleared beforehand, it would count as pressed at every poll.
        const uint8_t previous = f.keyDown[k];
        if (down && w.keyDown[0x10]) {
            w.keyDown[k] = 1;
            w.keyReleased[k] = 0;
            w.keyPressed[k] = previous == 0;
        } else {
            w.keyDown[k] = 0;
            w.keyPressed[k] = 0;
            w.keyReleased[k] = down != previous;
        }
    }

    // 3, 4. Keys and text.
    f.lastChar = w.lastChar;
    std::memcpy(f.text, w.text, sizeof f.text);
    f.key = w.key;
    f.lastKey = w.lastKey;
    std::memcpy(f.keyDown, w.keyDown, sizeof f.keyDown);
    // Edges are added and not copied, so one already set on the frame side is not lost here. The
    // copy does not clear old ones either; that is left to calls such as IO_ClearInputTables.
    for (int32_t k = 0; k < kInputKeys; ++k) {
        if (w.keyPressed[k]) f.keyPressed[k] = 1;
        if (w.keyReleased[k]) f.keyReleased[k] = 1;
    }

    // 5, 6. Device 0's buttons and wheel; the positions.
    f.mouseLastButton[0] = w.mouseLastButton;
    f.mouseButton[0] = w.mouseButton;
    std::memcpy(f.mouseDown, w.mouseDown, sizeof w.mouseDown);
    f.wheelUp[0] = w.wheelUp;
    f.wheelDown[0] = w.wheelDown;
    f.wheelH[0] = w.wheelH;
    f.wheelV[0] = w.wheelV;
    f.cursorScreen[0] = cursorScreenX;
    f.cursorScreen[1] = cursorScreenY;
    f.mouseX = w.mouseX;
    f.mouseY = w.mouseY;

    // 7. The mouse's device: the slot its held left button took, else 0 when free.
    int32_t device = MouseSlot();
    bool fellBack = false;
    if (device >= 0) {
        // IO_OnMouseMove leaves the slots alone, so the mouse's slot catches up with its position
        // here.
        s.slots[device].x = w.mouseX;
        s.slots[device].y = w.mouseY;
        s.slots[device].state = kPointerMoved;
    } else if (s.slots[0].state >= 0) {
        device = 0;
        fellBack = true;
    }

    // 8. Its position and button changes.
    if (device >= 0) {
        f.deviceX[device] = w.mouseX;
        f.deviceY[device] = w.mouseY;
        for (int32_t b = 1; b <= kInputMouseButtons; ++b) {
            if (w.mousePressed[b - 1]) f.mousePressed[Input_MouseFlagIndex(b, device)] = 1;
            if (w.mouseReleased[b - 1]) f.mouseReleased[Input_MouseFlagIndex(b, device)] = 1;
        }
    }

    // 9, 10. Every pointer's contact as button 1 of its device.
    for (int32_t e = fellBack ? 1 : 0; e < kInputDevices; ++e) {
        const int32_t now = w.pointerDown[e] & 1;
        const bool changed = now != (w.pointerDownPrev[e] & 1);
        f.mouseDown[Input_MouseFlagIndex(1, e)] = static_cast<uint8_t>(now);
        if (changed) (now ? f.mousePressed : f.mouseReleased)[Input_MouseFlagIndex(1, e)] = 1;
    }
    // Includes device 0 even when the loop skipped it, so no stale difference turns into a false
    // edge later.
    std::memcpy(w.pointerDownPrev, w.pointerDown, sizeof w.pointerDown);

    // 11. The window side starts gathering the next frame.
    std::memset(w.keyPressed, 0, sizeof w.keyPressed);
    std::memset(w.keyReleased, 0, sizeof w.keyReleased);
    std::memset(w.mousePressed, 0, sizeof w.mousePressed);
    std::memset(w.mouseReleased, 0, sizeof w.mouseReleased);
    w.wheelUp = w.wheelDown = 0;
    w.wheelH = w.wheelV = 0.0f;
}

// ---- the system's view of keys ------------------------------------------------------------------------

void IO_SetSystemKey(int32_t key, bool down)
{
    if (KeyInRange(key)) State().systemKeys[key] = down;
}

void IO_ClearSystemKeys() { std::memset(State().systemKeys, 0, sizeof State().systemKeys); }

void IO_SetSimulatedKey(int32_t key, bool down)
{
    // Codes 0 and 255 are refused here, so for them IO_SystemKeyDown can answer true only through
    // the system table.
    if (key >= 1 && key <= 254) State().simulated[key] = down;
}

bool IO_SimulatedKey(int32_t key) { return key >= 1 && key <= 254 && State().simulated[key]; }

bool IO_SystemKeyDown(int32_t key)
{
    // Either source is enough: a key the game pressed counts as down even when the system table
    // has it up.
    return KeyInRange(key) && (State().systemKeys[key] || State().simulated[key]);
}

bool IO_NumLockOn() { return State().numLock; }
void IO_SetNumLockOn(bool on) { State().numLock = on; }
bool IO_VirtualKeyboardShown() { return State().virtualKeyboardShown; }
void IO_SetVirtualKeyboardShown(bool shown) { State().virtualKeyboardShown = shown; }
void IO_SetDoubleClickEnabled(bool on) { State().doubleClick = on; }
bool IO_DoubleClickEnabled() { return State().doubleClick; }

// ---- virtual keys -----------------------------------------------------------------------------------

VirtualKey* VirtualKey_At(int32_t index)
{
    return index >= 0 && index < kVirtualKeyCount ? &State().virtualKeys[index] : nullptr;
}

// Zero flags mark a free slot, and finding one does not reserve it: the caller must give it flags
// before the next search, or the same index comes back. -1 means all are in use.
int32_t IO_FindFreeVirtualKey()
{
    for (int32_t i = 0; i < kVirtualKeyCount; ++i)
        if (State().virtualKeys[i].flags == 0) return i;
    return -1;
}

void IO_DeleteVirtualKey(int32_t index)
{
    // Dropping the flags is enough to free the slot; its other fields keep their old values until
    // they are set again.
    if (VirtualKey* key = VirtualKey_At(index)) key->flags = 0;
}

void VirtualKey_Reset()
{
    InputState& s = State();
    for (int32_t i = 0; i < kVirtualKeyCount; ++i) {
        s.virtualKeys[i] = VirtualKey{};
        // The fresh value wipes the slot's own number, so it has to be written back after each
        // one.
        s.virtualKeys[i].slot = static_cast<uint16_t>(i);
    }
    s.virtualKeyHits = 0;
}

bool VirtualKey_Shown(int32_t index, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom)
{
    const VirtualKey* k = VirtualKey_At(index);
    // A free slot fails here too, as its flags are 0. On false the four outputs are left
    // unwritten, so the caller must test the result before using them.
    if (!k || !(k->flags & kVirtualKeyShown)) return false;
    *left = k->left;
    *top = k->top;
    *right = k->right;
    *bottom = k->bottom;
    return true;
}

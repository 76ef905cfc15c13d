// Keyboard, mouse, touch-pointer and virtual-key state. Two sides: the window
// side gathers what the window's events report between two frames; the
// frame side is what scripts, builtins and the event passes read, rebuilt
// once per frame by the input poll (IO_CopyWindowState, or a recording) and
// otherwise changed only by the setters and clears below. So every reader of
// one frame sees the same snapshot, however many messages arrive meanwhile.
// The areas below io read it through the InputService (core/input_service.h),
// which io installs over these routines.
// Key codes are the key numbers of input_event.h (0..255); mouse buttons
// are 1 left, 2 right, 3 middle, 4 and 5 the extra buttons; devices 0..9 are
// the mouse and touch pointers (the mouse normally device 0).
//
// Invariants:
// - Every index is checked before use: key codes outside 0..255, buttons
//   outside 1..5, devices outside 0..9 and slots outside their tables read
//   as 0 and are never written; a remapped key above 255 is dropped.
// - The text holds at most 1024 characters plus its terminator on either side.
// - A pointer slot is free exactly when its state is not negative; a
//   virtual-key slot is free exactly when its whole flags word is 0.
// - Main thread only; no script values here.
#pragma once

#include <cstdint>

#include "core/input_service.h"

constexpr int32_t kInputKeys = 256;
constexpr int32_t kInputDevices = 10;
constexpr int32_t kInputMouseButtons = 5; // buttons 1..5
constexpr int32_t kInputTextCells = 1025; // 1024 characters and the terminator
constexpr int32_t kPointerSlots = 128;
constexpr int32_t kVirtualKeyCount = kInputServiceVirtualKeys;

constexpr int32_t kPointerJustDown = static_cast<int32_t>(0x80000003u);
constexpr int32_t kPointerMoved = static_cast<int32_t>(0x80000002u);

// A touch pointer (or the mouse's left button) held on the window.
struct PointerSlot {
    int32_t state; // 0 free, kPointerJustDown, kPointerMoved
    int32_t x, y;  // client pixels
    int32_t pointerId;
};

struct InputWindowSide {
    int32_t lastChar;
    uint32_t text[kInputTextCells];
    int32_t lastKey, key, prevKey;
    uint8_t keyDown[kInputKeys], keyPressed[kInputKeys], keyReleased[kInputKeys];
    int32_t mouseLastButton, mouseButton;
    uint8_t mouseDown[kInputMouseButtons], mousePressed[kInputMouseButtons], mouseReleased[kInputMouseButtons];
    uint8_t wheelUp, wheelDown;
    float wheelH, wheelV;
    int32_t mouseX, mouseY;
    int32_t pointerDown[kInputDevices], pointerDownPrev[kInputDevices];
};

// The frame side's mouse flag of a button (1..5) of a device (0..9).
constexpr int32_t Input_MouseFlagIndex(int32_t button, int32_t device)
{
    return device * kInputMouseButtons + button - 1;
}

struct InputFrameSide {
    int32_t lastChar;
    uint32_t text[kInputTextCells];
    int32_t lastKey, key;
    uint8_t keyDown[kInputKeys], keyPressed[kInputKeys], keyReleased[kInputKeys];
    int32_t mouseLastButton[kInputDevices], mouseButton[kInputDevices];
    // Index device * 5 + button - 1.
    uint8_t mouseDown[kInputDevices * kInputMouseButtons], mouseReleased[kInputDevices * kInputMouseButtons],
        mousePressed[kInputDevices * kInputMouseButtons];
    uint8_t wheelUp[kInputDevices], wheelDown[kInputDevices];
    float wheelH[kInputDevices], wheelV[kInputDevices];
    int32_t deviceX[kInputDevices], deviceY[kInputDevices];
    int32_t mouseX, mouseY;
    int32_t cursorScreen[2];
    uint8_t anyKeyPressed, anyKeyReleased, anyKeyHeld;
    int32_t keyMap[kInputKeys];
    bool firstPoll;
    bool mouseLocked;
    int32_t lockSkip;
    int32_t mouseDeltaX, mouseDeltaY, prevMouseX, prevMouseY;
};

// A rectangle of the GUI that stands for a key (or a button of device 0).
struct VirtualKey {
    uint16_t flags; // bit 0 in use, bit 1 shown
    uint16_t slot;  // its own index, set once
    int32_t left, top, right, bottom, width, height;
    int32_t reserved[2];
    int32_t keyCode; // 0: the area stands for mouse button `button` of device 0
    int32_t button;
};
constexpr uint16_t kVirtualKeyInUse = 0x1;
constexpr uint16_t kVirtualKeyShown = 0x2;

struct InputState {
    InputWindowSide window;
    InputFrameSide frame;
    int32_t textLength; // shared by both sides' texts
    PointerSlot slots[kPointerSlots];
    PointerSlot slotsPrevTurn[kPointerSlots]; // the main loop's copy, read by the virtual keys
    uint8_t systemKeys[kInputKeys];           // what the system reports held (also while unfocused)
    uint8_t simulated[kInputKeys];            // pressed by keyboard_key_press, not yet released
    bool numLock;               // the lock of the game's own queue (no desktop keyboard)
    bool ownKeyQueueNoted;      // the debug console was told the keys stay in the game's queue
    bool virtualKeyboardShown;
    bool doubleClick;
    VirtualKey virtualKeys[kVirtualKeyCount];
    uint32_t virtualKeyHits; // slots 0..31 hit by a pointer at the last poll
};

// The whole state (the poll, recordings and tests reach the fields directly).
InputState& Input_State();
// Everything zero, the identity key map, the first poll pending, the
// on-screen keyboard counted as shown, every virtual key free with its own
// index (start of a run, tests).
void Input_Reset();

// ---- frame-side readers and writers ------------------------------------------------------------
bool IO_KeyDown(int32_t key);
bool IO_KeyPressed(int32_t key);
bool IO_KeyReleased(int32_t key);
bool IO_MouseButtonDownTable(int32_t button, int32_t device);
bool IO_MouseButtonPressedTable(int32_t button, int32_t device);
bool IO_MouseButtonReleasedTable(int32_t button, int32_t device);
bool IO_MouseWheelUp(int32_t device);
bool IO_MouseWheelDown(int32_t device);
float IO_MouseWheelH(int32_t device);
float IO_MouseWheelV(int32_t device);
// One of the three tables by state (the input service's readers).
bool IO_KeyState(int32_t key, GamepadButtonState state);
bool IO_MouseButtonState(int32_t button, int32_t device, GamepadButtonState state);
bool IO_MouseWheel(int32_t device, bool up);
// The frame's mouse position, client pixels.
void IO_MouseWindowPosition(int32_t* x, int32_t* y);
// Sets the frame flags of one key / button / wheel directly (tests, replays).
void IO_SetKeyState(int32_t key, bool down, bool pressed, bool released);
void IO_SetMouseButtonState(int32_t button, int32_t device, bool down, bool pressed, bool released);
void IO_SetMouseWheel(int32_t device, bool up, bool down);
// A device pointer's window position (0 outside 0..9); the setter writes the frame side.
int32_t Input_GetDeviceX(int32_t device);
int32_t Input_GetDeviceY(int32_t device);
void Input_SetDevicePosition(int32_t device, int32_t x, int32_t y);

// The builtin variables' getters and setters.
int32_t IO_GetKey();
void IO_SetKey(int32_t key);         // frame side, only 0..255
int32_t IO_GetLastKey();
void IO_SetLastKey(int32_t key);     // both sides; the window side's held key becomes 0
int32_t IO_GetLastChar();
void IO_SetLastChar(int32_t value);  // both sides
// The typed text as UTF-8 into out (size bytes, always terminated); answers the length written.
int32_t IO_GetKeyboardString(char* out, int32_t size);
// Decodes at most 1024 characters of UTF-8 into the frame side and copies the
// text to the window side; null empties both.
void IO_SetKeyboardString(const char* utf8);
int32_t IO_GetMouseButton(int32_t device);
void IO_SetMouseButton(int32_t value, int32_t device);     // only 1..5
int32_t IO_GetMouseLastButton(int32_t device);
void IO_SetMouseLastButton(int32_t value, int32_t device); // only 1..5

// The key map: the code key `key` is read as (a key above 255 gives itself, a negative one 0).
int32_t IO_GetKeyMap(int32_t key);
void IO_SetKeyMap(int32_t key, int32_t code);
void IO_ResetKeyMap();

// ---- clears ------------------------------------------------------------------------------------
// Keyboard, text and device 0's mouse on both sides (devices 1..9 and the
// pointer slots are left alone).
void IO_Clear();
void IO_ClearKey(int32_t key);                        // both sides
void IO_ClearMouseButton(int32_t button, int32_t device);
void IO_ClearMouseDevice(int32_t device);
void IO_ClearKeyboard();
// Every key and button flag and the wheels of every device, frame side (tests).
void IO_ClearInputTables();

// ---- window-side handlers (the window's message handling calls them) ---------------------------
void IO_OnKeyDown(int32_t key, int32_t modifiers, bool repeat);
void IO_OnKeyUp(int32_t key, int32_t modifiers);
void IO_OnChar(uint32_t value);
void IO_OnMouseDown(int32_t button, int32_t x, int32_t y);
void IO_OnMouseUp(int32_t button, int32_t x, int32_t y);
void IO_OnMouseMove(int32_t x, int32_t y);
// A wheel turn of some notches, up positive (0: nothing).
void IO_OnWheel(int32_t notches);
// The wheel turned up / down (the window side's flags).
void IO_OnWheelUp();
void IO_OnWheelDown();
// Touch pointers in client pixels: false when no slot took or matched the id.
bool IO_OnPointerDown(int32_t pointerId, int32_t x, int32_t y);
bool IO_OnPointerUpdate(int32_t pointerId, int32_t x, int32_t y);
bool IO_OnPointerUp(int32_t pointerId, int32_t x, int32_t y);
// The window lost the keyboard focus: every pressed or moved pointer slot is freed.
void IO_OnFocusLost();
// The main loop's per-turn copy of the 128 pointer slots.
void IO_KeepPointerSlots();

// The frame side from the window side (the poll, once per frame); the
// cursor's screen position is what the system reports now.
void IO_CopyWindowState(int32_t cursorScreenX, int32_t cursorScreenY);

// UTF-8 of one character (a value outside Unicode as U+FFFD) into out, which
// has room for kUtf8CharMax bytes; answers the bytes written (no terminator).
constexpr int32_t kUtf8CharMax = 4;
int32_t IO_EncodeChar(uint32_t c, char* out);

// ---- the system's view of keys ------------------------------------------------------------------
// What the system reports held (the window code keeps it from the key messages).
void IO_SetSystemKey(int32_t key, bool down);
void IO_ClearSystemKeys();
// Keys sent to the system by the runtime itself (keyboard_key_press), 1..254.
void IO_SetSimulatedKey(int32_t key, bool down);
bool IO_SimulatedKey(int32_t key);
// Held according to the system, or simulated.
bool IO_SystemKeyDown(int32_t key);
bool IO_NumLockOn();
void IO_SetNumLockOn(bool on);
bool IO_VirtualKeyboardShown();
void IO_SetVirtualKeyboardShown(bool shown);
void IO_SetDoubleClickEnabled(bool on);
bool IO_DoubleClickEnabled();

// ---- virtual keys ------------------------------------------------------------------------------
VirtualKey* VirtualKey_At(int32_t index); // null outside 0..127
int32_t IO_FindFreeVirtualKey();            // the first free slot, or -1
void IO_DeleteVirtualKey(int32_t index);
void VirtualKey_Reset();                  // every slot free, own indices kept
// A shown virtual key's GUI rectangle; false for a free or hidden one.
bool VirtualKey_Shown(int32_t index, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);

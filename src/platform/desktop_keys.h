// The desktop's own keyboard for an SDL2 window on an X11 display: keys sent
// to the session as if typed (the XTest extension), the keyboard's state as
// the server holds it, and the Num Lock through the keyboard extension. Apart
// from the SDL2 backend: the window system's headers define names that clash
// with ours. Every call answers "not available" (false, or -1) for a null
// window, another window system, or a server without the extensions; the
// caller keeps its own queue then.
#pragma once

#include <cstdint>

// Whether keys can go to the desktop session of this window.
bool Platform_DesktopKeysAvailable(void* sdlWindow);
// Sends a key-down or key-up of a virtual-key code (1..254) to the session.
// False when not available or the code has no key on the current layout.
bool Platform_DesktopSendKey(void* sdlWindow, uint32_t vk, bool down);
// Fills down[vk] (1 or 0, for every code 0..255) from the server's keyboard
// state: a code is down when a held key has its symbol, plain or shifted. False
// (down untouched) when not available.
bool Platform_DesktopKeyStates(void* sdlWindow, uint8_t down[256]);
// The Num Lock: 1 locked, 0 not, -1 not available.
int Platform_DesktopNumLock(void* sdlWindow);
// Toggles the Num Lock as a user would (the key down, then up); where the
// layout's key does not lock it, the lock is set through the keyboard
// extension. False when not available.
bool Platform_DesktopToggleNumLock(void* sdlWindow);

// The X keysym a virtual-key code types (0 for a code with none): the one
// table between the two numberings.
uint32_t Platform_KeysymOfVirtualKey(uint32_t vk);

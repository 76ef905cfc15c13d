/*
 * Gives the input layer's callers something to call before a real one is installed. The default
 * table answers every query with a neutral value (no gamepads, no key held, pointer at 0,0), does
 * nothing for the event passes, and prints a console line where a player would otherwise wonder
 * why playback or recording did nothing. Saving and loading still agree with each other, so a
 * saved game keeps its virtual-key section even without an input layer. The defaults and the list
 * of entries meet in the service definition at the end.
 */
#include "core/input_service.h"

#include "core/ibuffer.h"
#include "platform/console.h"

namespace {

// The least each entry does until io (IO_Register) installs the service.
// A saved game's section tag, the virtual keys' section's too.
constexpr int32_t kSaveSectionTag = 853;

// The least each entry does until io (IO_Register) installs the service.
constexpr InputService kInputServiceDefaults{
    .init = [] {},
    .update = [] {},
    .finish = [] {},
    .clearVirtualKeys = [] {},
    .keyboardEvents = [] {},
    .mouseEvents = [] {},
    .joystickEvents = [] {},
    .gamepadAnnounce = [] {},
    .windowToRoom = [](int32_t x, int32_t y, int32_t* roomX, int32_t* roomY) {
                        *roomX = x;
                        *roomY = y;
                    },
    // No input layer: no gamepad slot.
    .gamepadCount = [] { return int32_t{0}; },
    .gamepadButton = [](int32_t, int32_t, GamepadButtonState) { return false; },
    .gamepadButtonValue = [](int32_t, int32_t) { return 0.0; },
    .gamepadAxis = [](int32_t, int32_t) { return 0.0; },
    .playbackLoad = [](const char* file) {
                        // The entry returns nothing, so this console line is the only sign a
                        // caller gets that playback did not start.
                        g_DebugConsole.Output("Unable to load file unable to playback input %s\n", file);
                    },
    .recordStart = [](int32_t) { g_DebugConsole.Output("Input recording is not available\n"); },
    .recordSave = [](const char*) {
                      // The file name is ignored and no file is created.
                      g_DebugConsole.Output("Unable to find RecordBuffer, can't save recording\n");
                  },
    // No input layer: nothing is held and there is nothing to clear.
    .clear = [] {},
    .keepPointerSlots = [] {},
    .key = [](int32_t, GamepadButtonState) { return false; },
    .mouseButton = [](int32_t, int32_t, GamepadButtonState) { return false; },
    .mouseWheel = [](int32_t, bool) { return false; },
    .mouseWindow = [](int32_t* x, int32_t* y) { *x = *y = 0; },
    .shownVirtualKey = [](int32_t, int32_t*, int32_t*, int32_t*, int32_t*) { return false; },
    .saveVirtualKeys = [](IBuffer* b) { return IBuffer_WriteS32(b, kSaveSectionTag) && IBuffer_WriteS32(b, 0); },
    .loadVirtualKeys = [](IBuffer* b) {
                           // Reads back exactly what the default saveVirtualKeys writes: the tag,
                           // then a count of 0. The && chain stops at the first failure, so a
                           // wrong tag leaves the count unread. The pair 853, 0 is accepted; 853,
                           // 3 is refused, because nothing here could hold or skip the three slots
                           // that the count announces.
                           int32_t tag = 0, count = 0;
                           return IBuffer_ReadS32(b, &tag) && tag == kSaveSectionTag && IBuffer_ReadS32(b, &count) &&
                                  count == 0;
                       },
};

// One row per member of InputService, in the order the struct declares them. A new member needs a
// row here and a default above: a designated initialiser left out gives a null function pointer,
// with no error from the language.
constexpr SeamEntry kInputServiceEntries[] = {
    HV_SEAM_ENTRY(InputService, init),
    HV_SEAM_ENTRY(InputService, update),
    HV_SEAM_ENTRY(InputService, finish),
    HV_SEAM_ENTRY(InputService, clearVirtualKeys),
    HV_SEAM_ENTRY(InputService, keyboardEvents),
    HV_SEAM_ENTRY(InputService, mouseEvents),
    HV_SEAM_ENTRY(InputService, joystickEvents),
    HV_SEAM_ENTRY(InputService, gamepadAnnounce),
    HV_SEAM_ENTRY(InputService, windowToRoom),
    HV_SEAM_ENTRY(InputService, gamepadCount),
    HV_SEAM_ENTRY(InputService, gamepadButton),
    HV_SEAM_ENTRY(InputService, gamepadButtonValue),
    HV_SEAM_ENTRY(InputService, gamepadAxis),
    HV_SEAM_ENTRY(InputService, playbackLoad),
    HV_SEAM_ENTRY(InputService, recordStart),
    HV_SEAM_ENTRY(InputService, recordSave),
    HV_SEAM_ENTRY(InputService, clear),
    HV_SEAM_ENTRY(InputService, keepPointerSlots),
    HV_SEAM_ENTRY(InputService, key),
    HV_SEAM_ENTRY(InputService, mouseButton),
    HV_SEAM_ENTRY(InputService, mouseWheel),
    HV_SEAM_ENTRY(InputService, mouseWindow),
    HV_SEAM_ENTRY(InputService, shownVirtualKey),
    HV_SEAM_ENTRY(InputService, saveVirtualKeys),
    HV_SEAM_ENTRY(InputService, loadVirtualKeys),
};

} // namespace

// The defaults can be constexpr because no lambda in them captures anything, so each converts to a
// plain function pointer.
HV_SERVICE_DEFINE(InputService, "Input", kInputServiceDefaults, kInputServiceEntries)


/*
 * Supplies the input service with defaults that let the program run without an input layer, and
 * offers the mouse position in room coordinates through it. The defaults do nothing, answer zero
 * or false, or print a console message, while the virtual keys' part of a saved game is still
 * written and read as an empty section. Callers go through InputService_Get, so the two functions
 * at the end use whatever entry is installed at that moment.
 */
#include "world/input_service.h"

#include "core/ibuffer.h"
#include "platform/console.h"
#include "platform/input_state.h"

namespace {

// Default for deviceMouseRoom: hands back the device's position as it is, with no conversion to
// room coordinates.
void DeviceWindowPosition(int32_t device, double* x, double* y)
{
    *x = Input_GetDeviceX(device);
    *y = Input_GetDeviceY(device);
}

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
    .deviceMouseRoom = &DeviceWindowPosition,
    // No input layer: no gamepad slot.
    .gamepadCount = [] { return int32_t{0}; },
    .gamepadButton = [](int32_t, int32_t, GamepadButtonState) { return false; },
    .gamepadButtonValue = [](int32_t, int32_t) { return 0.0; },
    .gamepadAxis = [](int32_t, int32_t) { return 0.0; },
    .playbackLoad = [](const char* file) {
                        g_DebugConsole.Output("Unable to load file unable to playback input %s\n", file);
                    },
    .recordStart = [](int32_t) { g_DebugConsole.Output("Input recording is not available\n"); },
    .recordSave = [](const char*) {
                      g_DebugConsole.Output("Unable to find RecordBuffer, can't save recording\n");
                  },
    .saveVirtualKeys = [](IBuffer* b) { return Buffer_WriteS32(b, kSaveSectionTag) && Buffer_WriteS32(b, 0); },
    .loadVirtualKeys = [](IBuffer* b) {
                           int32_t tag = 0, count = 0;
                           // Accepts just what the default save writes, the tag 853 and then a
                           // count of 0. A section with 3 keys fails, as there is nowhere to put
                           // them. The tests short-circuit, so nothing more is read after a
                           // failure.
                           return Buffer_ReadS32(b, &tag) && tag == kSaveSectionTag && Buffer_ReadS32(b, &count) &&
                                  count == 0;
                       },
};

// Names the same members in the same order as the defaults above; keep the two lists in step.
constexpr SeamEntry kInputServiceEntries[] = {
    HV_SEAM_ENTRY(InputService, init),
    HV_SEAM_ENTRY(InputService, update),
    HV_SEAM_ENTRY(InputService, finish),
    HV_SEAM_ENTRY(InputService, clearVirtualKeys),
    HV_SEAM_ENTRY(InputService, keyboardEvents),
    HV_SEAM_ENTRY(InputService, mouseEvents),
    HV_SEAM_ENTRY(InputService, joystickEvents),
    HV_SEAM_ENTRY(InputService, gamepadAnnounce),
    HV_SEAM_ENTRY(InputService, deviceMouseRoom),
    HV_SEAM_ENTRY(InputService, gamepadCount),
    HV_SEAM_ENTRY(InputService, gamepadButton),
    HV_SEAM_ENTRY(InputService, gamepadButtonValue),
    HV_SEAM_ENTRY(InputService, gamepadAxis),
    HV_SEAM_ENTRY(InputService, playbackLoad),
    HV_SEAM_ENTRY(InputService, recordStart),
    HV_SEAM_ENTRY(InputService, recordSave),
    HV_SEAM_ENTRY(InputService, saveVirtualKeys),
    HV_SEAM_ENTRY(InputService, loadVirtualKeys),
};

} // namespace

HV_SERVICE_DEFINE(InputService, "Input", kInputServiceDefaults, kInputServiceEntries)

namespace {
double DeviceMouseRoom(int32_t device, bool wantY)
{
    // Both start at 0, so an entry that writes neither gives 0. Each call fetches the pair and
    // returns one half.
    double x = 0, y = 0;
    InputService_Get().deviceMouseRoom(device, &x, &y);
    return wantY ? y : x;
}
} // namespace

double IO_DeviceMouseRoomX(int32_t device) { return DeviceMouseRoom(device, false); }
double IO_DeviceMouseRoomY(int32_t device) { return DeviceMouseRoom(device, true); }

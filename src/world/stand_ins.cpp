// The hooks to the areas above; see the header.
#include "world/stand_ins.h"

#include "platform/input_state.h"

// ---- input ---------------------------------------------------------------------------------------

namespace {
// The fallback mapping: the device's input position is passed on unchanged as the room position.
void WindowPosition(int32_t device, double* x, double* y)
{
    *x = Input_GetDeviceX(device);
    *y = Input_GetDeviceY(device);
}
// Never null: it starts at the fallback, and the setter turns null back into it, so
// DeviceMouseRoom calls it unchecked.
DeviceMouseRoomMapping s_deviceMapping = &WindowPosition;

double DeviceMouseRoom(int32_t device, bool wantY)
{
    // A mapping that leaves an output unwritten yields 0 for that axis.
    double x = 0, y = 0;
    s_deviceMapping(device, &x, &y);
    return wantY ? y : x;
}
} // namespace

double IO_DeviceMouseRoomX(int32_t device) { return DeviceMouseRoom(device, false); }
double IO_DeviceMouseRoomY(int32_t device) { return DeviceMouseRoom(device, true); }
void IO_SetDeviceMouseRoomMapping(DeviceMouseRoomMapping mapping)
{
    s_deviceMapping = mapping ? mapping : &WindowPosition;
}

// ---- events ----------------------------------------------------------------------------------------

void (*g_PerformEventAllHook)(int32_t type, int32_t subtype) = nullptr;

// Without a hook the event is dropped, not queued for a hook set later.
void PerformEventAll(int32_t type, int32_t subtype)
{
    if (g_PerformEventAllHook) g_PerformEventAllHook(type, subtype);
}

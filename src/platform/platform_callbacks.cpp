/*
 * Holds the live callback table, which starts as a copy of the defaults, and changes it slot by
 * slot. An install compares each slot it is given with the live and default ones before it writes,
 * while the test routines replace or restore the table without that check. Nothing here locks, so
 * a write must not overlap a read from another thread.
 */
#include "platform/platform_callbacks.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/console.h"

namespace {

void PumpNothing() {}
bool WaitOnTheClock(int64_t microseconds)
{
    if (microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    return false;
}
void DropText(const char*) {}
int32_t NoScriptFrames(CrashScriptFrame*, int32_t) { return 0; }
void IgnoreAudioDevice(AudioDeviceEvent) {}

constexpr PlatformCallbacks kDefaults{
    .pumpMessages = &PumpNothing,
    .waitForMessage = &WaitOnTheClock,
    .sendToDebugger = &DropText,
    .appendToOverlayLog = &DropText,
    .walkScriptFrames = &NoScriptFrames,
    .audioDeviceChanged = &IgnoreAudioDevice,
};

constinit PlatformCallbacks s_live = kDefaults;
constinit bool s_installed = false;

// The table as a row of equal slots, so an install goes entry by entry
// without naming each one (the seams' entry list in core names them).
using Slot = void (*)();
constexpr size_t kSlots = sizeof(PlatformCallbacks) / sizeof(Slot);
static_assert(kSlots * sizeof(Slot) == sizeof(PlatformCallbacks), "every entry is a function pointer");

Slot SlotOf(const PlatformCallbacks& table, size_t i)
{
    Slot slot;
    // Copying the bytes reads the pointer without naming the field's real type; a Slot is only
    // compared or copied, never called.
    std::memcpy(&slot, reinterpret_cast<const unsigned char*>(&table) + i * sizeof(Slot), sizeof slot);
    return slot;
}

void SetSlot(PlatformCallbacks& table, size_t i, Slot slot)
{
    std::memcpy(reinterpret_cast<unsigned char*>(&table) + i * sizeof(Slot), &slot, sizeof slot);
}

bool Given(const PlatformCallbacks& part, size_t i)
{
    // An entry equal to its default counts as not given, so an install cannot put a default back
    // over an installed routine.
    return SlotOf(part, i) != nullptr && SlotOf(part, i) != SlotOf(kDefaults, i);
}

} // namespace

const PlatformCallbacks& PlatformCallbacks_Get() { return s_live; }
const PlatformCallbacks& PlatformCallbacks_Defaults() { return kDefaults; }
const bool* PlatformCallbacks_Installed() { return &s_installed; }

bool PlatformCallbacks_Install(const PlatformCallbacks& part)
{
    // Checks every slot before the second loop writes one, so a refusal leaves the live table as
    // it was.
    for (size_t i = 0; i < kSlots; ++i) {
        const Slot live = SlotOf(s_live, i);
        if (Given(part, i) && live != SlotOf(kDefaults, i) && live != SlotOf(part, i)) {
            g_DebugConsole.Output("Platform callback %d is already installed: a second install is refused\n",
                                  int(i));
            return false;
        }
    }
    for (size_t i = 0; i < kSlots; ++i)
        if (Given(part, i)) SetSlot(s_live, i, SlotOf(part, i));
    s_installed = true;
    return true;
}

PlatformCallbacks PlatformCallbacks_ReplaceForTest(const PlatformCallbacks& table)
{
    const PlatformCallbacks before = s_live;
    s_installed = false;
    for (size_t i = 0; i < kSlots; ++i) {
        SetSlot(s_live, i, SlotOf(table, i) ? SlotOf(table, i) : SlotOf(kDefaults, i));
        // Unlike after an install, a table of only null or default entries leaves this false.
        s_installed = s_installed || Given(table, i);
    }
    return before;
}

void PlatformCallbacks_Reset()
{
    s_live = kDefaults;
    s_installed = false;
}

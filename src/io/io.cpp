/*
 * Connects the io layer to the areas below it, which cannot include its headers and so call it
 * through tables of function pointers. One registration call fills the input service and the
 * window service, then binds the builtin variables and registers the builtin functions. No input
 * is read here: polling and event passes run later, when the installed pointers are called.
 */
#include "io/io.h"

#include "builtins/window_service.h"
#include "io/game_builtins.h"
#include "io/gamepad.h"
#include "io/gamepad_builtins.h"
#include "io/gestures.h"
#include "io/input_builtins.h"
#include "io/input_events.h"
#include "io/input_state.h"
#include "io/input_poll.h"
#include "io/input_replay.h"
#include "io/pointer_map.h"
#include "io/window.h"
#include "io/window_ops.h"
#include "runner/startup.h"
#include "core/input_service.h"
#include "io/input_variables.h"

void IO_Register()
{
    // The designated initializers must keep the order in which InputService declares its members,
    // so a new entry goes at its declared place. The lambdas give InputReplay and its neighbours
    // the signature the service expects and drop any result.
    InputService_Install(InputService{
        .init = &IO_Init,
        .update = &IO_Update,
        .finish = &IO_Finish,
        .clearVirtualKeys = &IO_ClearVirtualKeys,
        .keyboardEvents = &Keyboard_Events,
        .mouseEvents = &Mouse_Events,
        .joystickEvents = &Joystick_Events,
        .gamepadAnnounce = &Gamepad_AnnounceConnected,
        .windowToRoom = &Window_ToRoomCoords,
        .gamepadCount = &Gamepad_SlotCount,
        .gamepadButton = &Gamepad_ButtonState,
        .gamepadButtonValue = &Gamepad_ButtonValueOf,
        .gamepadAxis = &Gamepad_AxisValueOf,
        // The playback starts whatever the load gave: a replay that failed to
        // load ends at the next poll with its end line and event.
        .playbackLoad = [](const char* file) {
            InputReplay_LoadPlayback(file);
            InputReplay_StartPlayback();
        },
        .recordStart = [](int32_t flags) { InputReplay_StartRecording(flags); },
        .recordSave = [](const char* file) { InputReplay_Save(file); },
        .clear = &IO_Clear,
        .keepPointerSlots = &IO_KeepPointerSlots,
        .key = &IO_KeyState,
        .mouseButton = &IO_MouseButtonState,
        .mouseWheel = &IO_MouseWheel,
        .mouseWindow = &IO_MouseWindowPosition,
        .shownVirtualKey = &VirtualKey_Shown,
        .saveVirtualKeys = &IO_SaveVirtualKeys,
        .loadVirtualKeys = &IO_LoadVirtualKeys,
    });
    // Showing the cursor sets the default shape, as resetCursor does, so a shape chosen before
    // hiding does not come back by itself.
    WindowService_Install(WindowService{
        .create = &Platform_CreateWindow,
        .isActive = &Window_IsActive,
        .handleEvent = &Window_DispatchEvent,
        .drawRect = &Window_GetDrawRect,
        .resetCursor = [] { Window_SetCursor(kCursorDefault); },
        .showCursor = [](bool shown) { Window_SetCursor(shown ? kCursorDefault : kCursorNone); },
    });

    IO_BindInputVariables();

    InputBuiltins_Register();
    // The input builtins register themselves directly, while these three groups are handed to the
    // runner as functions under a family name.
    Runner_AddToBuiltinFamily("Game..", "rooms and game", &Function_Game_Init);
    Runner_AddToBuiltinFamily("Interaction..", &Gesture_RegisterBuiltins);
    Runner_AddToBuiltinFamily("Gamepad..", &Gamepad_RegisterBuiltins);
}

#include "io/io.h"

#include "builtins/platform_builtins.h"
#include "core/host.h"
#include "files/game_save.h"
#include "io/game_builtins.h"
#include "io/gamepad.h"
#include "io/gamepad_builtins.h"
#include "io/gestures.h"
#include "io/input_events.h"
#include "io/input_poll.h"
#include "io/input_replay.h"
#include "io/pointer_map.h"
#include "io/window.h"
#include "io/window_builtins.h"
#include "runner/services.h"
#include "runner/startup.h"
#include "world/stand_ins.h"

void IO_Register()
{
    RunnerServices& r = g_RunnerServices;
    r.createWindow = &Platform_CreateWindow;
    r.windowIsActive = &Window_IsActive;
    r.handleWindowMessage = &Platform_WndProc;
    r.handleThreadMessage = &Platform_HandleThreadMessage;
    r.ioInit = &IO_Init;
    r.ioUpdate = &IO_Update;
    r.ioFinish = &IO_Finish;
    r.ioClearVirtualKeys = &IO_ClearVirtualKeys;
    r.keyboardEvents = &Keyboard_Events;
    r.mouseEvents = &Mouse_Events;
    r.joystickEvents = &Joystick_Events;
    r.gamepadAnnounce = &Gamepad_AnnounceConnected;

    g_CoreHost.windowPostQuit = &Window_PostQuit;
    GameSave_SetVirtualKeyHooks(&IO_SaveVirtualKeys, &IO_LoadVirtualKeys);
    IO_SetDeviceMouseRoomMapping(&IO_DeviceMouseRoom);

    PlatformServices& p = g_PlatformServices;
    p.drawRect = &Window_GetDrawRect;
    p.inputPlaybackLoad = [](const char* file) {
        if (InputReplay_LoadPlayback(file)) InputReplay_StartPlayback();
    };
    p.inputRecordStart = [](int32_t flags) { InputReplay_StartRecording(flags); };
    p.inputRecordSave = [](const char* file) { InputReplay_Save(file); };

    Runner_AddToBuiltinFamily("Game..", &Function_Game_Init);
    Runner_AddToBuiltinFamily("Graphic..", &Window_RegisterBuiltins);
    Runner_AddToBuiltinFamily("Interaction..", &Gesture_RegisterBuiltins);
    Runner_AddToBuiltinFamily("Gamepad..", &Gamepad_RegisterBuiltins);
}

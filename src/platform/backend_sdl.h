// The SDL2 backend: a real window, input, gamepads and audio output.
#pragma once

#include <memory>
#include <vector>

#include "platform/input_event.h"

class PlatformBackend;
union SDL_Event;

// Null when SDL2 is not built in or its video start fails.
std::unique_ptr<PlatformBackend> Backend_CreateSdl();

// The events of one of SDL's keyboard, text, mouse or window events, appended
// to out (none for a key without a key code or a mouse event made from a
// touch); false, adding nothing, for any other kind. The SDL backend's own
// translation, which tests reach without a display.
bool SdlInput_Translate(const SDL_Event& event, std::vector<InputEvent>& out);

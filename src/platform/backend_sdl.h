// The SDL2 backend: a real window, input, gamepads and audio output.
#pragma once

#include <memory>

class PlatformBackend;

// Null when SDL2 is not built in or its video start fails.
std::unique_ptr<PlatformBackend> Backend_CreateSdl();

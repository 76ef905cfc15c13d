// The audio front's entry point: the library's hooks, the audio service of
// the frame loop and the audio builtins, registered at start-up.
//
// Invariants:
// - The library's hooks are installed before the chunk pass files the first
//   sound, and the AudioService is installed whole, once.
#pragma once

// Installs the audio library's hooks (before the chunk pass files a sound),
// the AudioService (start and stop, the audio chunks, status event, ticks,
// stopping every sound) and adds the audio builtins to the "Sound.."
// family. Call once at start-up.
void Sound_Register();

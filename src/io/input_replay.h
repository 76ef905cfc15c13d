// The replay recorder behind kwp_record_input_playback,
// kwp_save_input_playback and kwp_input_playback: the frame side of the
// mouse devices and the keyboard, recorded frame by frame into a buffer with
// the random generator's state in front, stored zlib-compressed in the save
// area, and played back over the frame side.
//
// Invariants:
// - A replay file is outside input: it is inflated only up to a cap, the
//   random state it carries is used only when valid, key codes and buttons
//   read from it are kept in range, and a cut stream ends playback with a
//   message and the "ReplayPlaybackStopped" event.
// - Idle, recording or playing; never recording and playing at once.
// - Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kReplayVersion = 20817;
// Flags: bit 0 device 0's mouse, bit 1 all ten devices, bit 2 the keyboard.
constexpr int32_t kReplayMouse = 1, kReplayAllDevices = 2, kReplayKeyboard = 4;
// The largest replay stream inflated.
constexpr size_t kReplayMaxBytes = 64u << 20;

bool InputReplay_StartRecording(int32_t flags);
void InputReplay_RecordFrame();
// Stops recording and writes the file into the save area.
bool InputReplay_Save(const char* file);
// Reads a replay from the game's folder or the save area / from compressed bytes.
bool InputReplay_LoadPlayback(const char* file);
bool InputReplay_LoadBytes(const uint8_t* compressed, size_t size);
bool InputReplay_StartPlayback();
void InputReplay_PlayFrame();
// The poll's step: a frame recorded, else a frame played.
void InputReplay_Frame();
bool InputReplay_Recording();
bool InputReplay_Playing();
int32_t InputReplay_FrameCount();
// Idle again, every buffer freed (the end of a run, tests).
void InputReplay_Reset();

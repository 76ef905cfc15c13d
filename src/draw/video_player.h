// The video player: one video at a time, demuxed and decoded by FFmpeg, its
// due frames converted to RGBA, its sound fed as 16-bit PCM through an audio
// play queue; a clock advanced once per frame after drawing by the step's
// game time (delta_time), so frames are handed out by game time and a due
// frame waits for its decoder. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// Player states as the state word holds them.
enum VideoState : int32_t {
    kVideoMade = 0,
    kVideoOpened = 1,
    kVideoPlaying = 2,
    kVideoPaused = 5,
    kVideoEnding = 8,
    kVideoClosed = 9,
};

// The video's sound: sixteen 4096-byte buffers of the buffer table queued in
// turn on one play queue.
constexpr int32_t kVideoAudioBuffers = 16;
constexpr int32_t kVideoAudioBufferBytes = 4096;

// Opens a file of the game's folder (then the save area) by its name; false
// (with the reason printed once) when it cannot be played. After an open,
// failed or not, the next one is refused ("Please close video player before
// attempting to play a new one\n") until a close has taken effect.
bool VideoPlayer_Open(const char* name);
// 1 when a new frame was written to pixels (resized to width x height x 4,
// rows top to bottom); 2 when none is due, the player is paused or the
// frame cannot be read; 0 without a video or when the frame is too large.
int32_t VideoPlayer_GetFrame(std::vector<uint8_t>& pixels, int32_t* width, int32_t* height);
// Per frame after drawing: volume, clock and the end of a closing video.
void VideoPlayer_Tick();
void VideoPlayer_Close();
void VideoPlayer_Pause();
void VideoPlayer_Resume();
void VideoPlayer_SetLoop(bool loop);
bool VideoPlayer_IsLooping();
void VideoPlayer_SeekTo(double milliseconds);
void VideoPlayer_SetVolume(double volume);
double VideoPlayer_GetVolume();
double VideoPlayer_GetDuration();
double VideoPlayer_GetPosition();
// 1 opened, 2 playing, 3 paused, 0 otherwise.
int32_t VideoPlayer_GetStatus();
int32_t VideoPlayer_GetWidth();
int32_t VideoPlayer_GetHeight();
int32_t VideoPlayer_StateWord();

// What reached the play queue, for checks: buffers queued and samples dropped
// while all sixteen were queued.
struct VideoAudioCounts {
    int64_t queued = 0, dropped = 0, bytes = 0;
    int32_t largest = 0;
};
VideoAudioCounts VideoPlayer_AudioCounts();

// Forgets the player (tests, shut-down).
void VideoPlayer_Reset();

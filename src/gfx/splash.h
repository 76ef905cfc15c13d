// The splash screen of start-up: a "splash.png" beside the data file drawn
// letterboxed into the window for the first frames. The image is outside
// input: it is read only as a regular file of bounded size and decoded by
// the runtime's PNG reader (PNG_Decode); a missing or undecodable image shows nothing.
//
// Invariant: the file bytes and the texture live from the first splash frame
// to Splash_Draw(-1). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// The largest splash file read, and the largest image decoded (per side).
constexpr uint64_t kSplashMaxBytes = 64u << 20;
constexpr int32_t kSplashMaxSide = 8192;

bool Splash_IsAvailable();
// Frame n >= 0: draws the splash (after the first frame waiting 500 ms); n < 0 frees it.
void Splash_Draw(int32_t n);
// One frame of start-up's splash inside a begun graphics frame: cleared to
// opaque black, the splash drawn with linear filtering on every stage (the
// filtering is put back afterwards) and flushed; n < 0 frees the splash.
void Splash_DrawFrame(int32_t n);
// The image's rectangle in a window of w x h (left, top, right, bottom), kept to its aspect ratio.
void Splash_Fit(float imageWidth, float imageHeight, float w, float h, float out[4]);
// Decodes PNG bytes into RGBA rows; false for anything libpng refuses.
bool Splash_Decode(const uint8_t* bytes, uint64_t size, int32_t* width, int32_t* height, std::vector<uint8_t>& rgba);

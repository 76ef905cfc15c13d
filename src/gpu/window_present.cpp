/*
 * Copies a caller's pixel rows into the SDL window's surface and pushes that surface to the
 * screen. Show keeps one SDL surface wrapped around the last image's memory and makes another only
 * when the pointer or the size changes, so repeated frames from one buffer cost a single blit.
 * Without SDL in the build, the second set of definitions reports the window as unusable and shows
 * nothing.
 */
#include "gpu/window_present.h"

#if __has_include(<SDL.h>)
#define HV_GPU_SDL 1
#include <SDL.h>
#endif

namespace gpu {

#if defined(HV_GPU_SDL)

WindowPresenter::WindowPresenter(void* window) : window_(window) {}

WindowPresenter::~WindowPresenter()
{
    // The surface was made over the caller's memory, so this frees SDL's own record and leaves the
    // pixels alone.
    if (source_) SDL_FreeSurface(static_cast<SDL_Surface*>(source_));
}

bool WindowPresenter::Usable() const { return window_ != nullptr && SDL_WasInit(SDL_INIT_VIDEO) != 0; }

bool WindowPresenter::Show(const uint32_t* bgra, uint32_t width, uint32_t height)
{
    if (!Usable() || bgra == nullptr || width == 0 || height == 0) return false;
    SDL_Window* window = static_cast<SDL_Window*>(window_);
    // Fetched on each call, because SDL invalidates the window surface when the window is resized.
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (target == nullptr) return false;
    // Compares the pointer, not the contents: new pixels in the same buffer need no new wrapper. A
    // failed creation leaves source_ null, so the next call tries again.
    if (source_ == nullptr || pixels_ != bgra || width_ != width || height_ != height) {
        if (source_) SDL_FreeSurface(static_cast<SDL_Surface*>(source_));
        // 32-bit BGRA in memory is ARGB8888 as a little-endian word.
        source_ = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(bgra), int(width), int(height), 32,
                                                     int(width * 4), SDL_PIXELFORMAT_ARGB8888);
        if (source_ == nullptr) return false;
        // Surfaces with an alpha channel blend by default; without this the image's alpha byte
        // would mix it with the old frame.
        SDL_SetSurfaceBlendMode(static_cast<SDL_Surface*>(source_), SDL_BLENDMODE_NONE);
        pixels_ = bgra;
        width_ = width;
        height_ = height;
    }
    SDL_Surface* source = static_cast<SDL_Surface*>(source_);
    // A scaled blit fills the whole target, so an image of another shape is stretched.
    const bool same = target->w == int(width) && target->h == int(height);
    const int blit = same ? SDL_BlitSurface(source, nullptr, target, nullptr)
                          : SDL_BlitScaled(source, nullptr, target, nullptr);
    return blit == 0 && SDL_UpdateWindowSurface(window) == 0;
}

int32_t WindowPresenter::DisplayIndex() const
{
    if (!Usable()) return 0;
    const int index = SDL_GetWindowDisplayIndex(static_cast<SDL_Window*>(window_));
    return index >= 0 ? index : 0;
}

#else

WindowPresenter::WindowPresenter(void* window) : window_(window) {}
WindowPresenter::~WindowPresenter() = default;
bool WindowPresenter::Usable() const { return false; }
bool WindowPresenter::Show(const uint32_t*, uint32_t, uint32_t) { return false; }
int32_t WindowPresenter::DisplayIndex() const { return 0; }

#endif

} // namespace gpu

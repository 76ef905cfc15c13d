// Presentation of the software device: a factory that makes swap chains, the
// outputs (the platform's monitors) with their vertical blank, and the swap chain that shows
// its back buffer in memory (always), in a PNG file (on request) and in the
// platform window (when it was made for one).
//
// Invariants:
// - The presented image holds the back buffer's pixels at the moment of the
//   present, 32-bit BGRA rows without padding.
// - After a present the back buffer keeps its pixels under the sequential swap
//   effect; under discard it holds the image of the present before (the two
//   change hands instead of being copied; zeros when that was of another
//   size), or its own pixels when its rows are padded.
// - A present with sync interval n >= 1 returns at the n-th vertical blank
//   after the call; interval 0 never waits.
// - Vertical blanks fall at whole multiples of the output's refresh period,
//   counted from the first output made in the process.
// - An output is a monitor of the platform's backend (its desktop extent and
//   its current mode's rate); the headless backend has no monitor of its
//   own, and its outputs are the simulated machine's display.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/types.h"

namespace gpu {

class Device;
class Texture2D;
class WindowPresenter;

// A display as an output sees it: its desktop right and bottom, its rate.
struct OutputConfig {
    int32_t desktopWidth = 1920, desktopHeight = 1080;
    float refreshRate = 60.0f;
};
// The simulated machine's display (headless) and what it refuses (see device.h's Faults).
OutputConfig& SimulatedOutput();
// Display n of the platform as an output: the monitor's own extent and rate
// with a window backend, the simulated display when headless or when the
// monitor cannot be read.
OutputConfig OutputDisplay(int32_t index);

class Output {
public:
    explicit Output(int32_t display = 0) : display_(display) {}
    int32_t DisplayIndex() const { return display_; }
    HRESULT GetDesc(OutputDesc* desc) const;
    // Waits for the next vertical blank.
    HRESULT WaitForVBlank();
    float RefreshRate() const;
    // Vertical blanks of display 0 since the clock origin (for tests).
    static uint64_t VBlankCount();

private:
    int32_t display_;
};

class SwapChain {
public:
    SwapChain(Device& device, const SwapChainDesc& desc);
    ~SwapChain();
    SwapChain(const SwapChain&) = delete;
    SwapChain& operator=(const SwapChain&) = delete;

    HRESULT Present(uint32_t syncInterval, uint32_t flags);
    HRESULT ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format, uint32_t flags);
    HRESULT SetFullscreenState(bool fullscreen, Output* target);
    bool FullscreenState() const { return fullscreen_; }
    HRESULT GetBuffer(uint32_t index, std::shared_ptr<Texture2D>* out);
    HRESULT GetContainingOutput(std::shared_ptr<Output>* out);
    const SwapChainDesc& Desc() const { return desc_; }

    // Memory presentation.
    const std::vector<uint32_t>& PresentedPixels() const { return presented_; }
    uint32_t PresentedWidth() const { return presentedWidth_; }
    uint32_t PresentedHeight() const { return presentedHeight_; }
    uint64_t PresentCount() const { return presentCount_; }
    uint32_t LastSyncInterval() const { return lastInterval_; }
    // The next present also writes its image to this PNG file.
    void RequestPNG(const std::string& path) { pngPath_ = path; }
    // Whether the platform window received the last present.
    bool ShownInWindow() const { return shownInWindow_; }

private:
    HRESULT MakeBackBuffer();

    Device& device_;
    SwapChainDesc desc_;
    bool fullscreen_ = false;
    std::shared_ptr<Texture2D> backBuffer_;
    std::vector<uint32_t> presented_;
    uint32_t presentedWidth_ = 0, presentedHeight_ = 0;
    uint64_t presentCount_ = 0;
    uint32_t lastInterval_ = 0;
    std::string pngPath_;
    bool shownInWindow_ = false;
    std::unique_ptr<WindowPresenter> window_;
    std::shared_ptr<Output> output_; // made again only when the window changes monitor
};

class Factory {
public:
    // Fullscreen requested in the description while the output is occluded
    // gives DXGI_STATUS_OCCLUDED with a windowed chain.
    HRESULT CreateSwapChain(Device& device, const SwapChainDesc& desc, std::shared_ptr<SwapChain>* out);
    HRESULT MakeWindowAssociation(void* window, uint32_t flags);
    // One output per display of the platform (one when headless); others answer DXGI_ERROR_NOT_FOUND.
    HRESULT EnumOutputs(uint32_t index, std::shared_ptr<Output>* out);
};
HRESULT Device_GetFactory(Device& device, std::shared_ptr<Factory>* out);
HRESULT Device_GetAdapterDesc(Device& device, AdapterDesc* out);

// Writes 32-bit BGRA rows as an 8-bit RGBA PNG file; false on failure.
bool WritePNG(const std::string& path, const uint32_t* bgra, uint32_t width, uint32_t height, uint32_t pitchPixels);

} // namespace gpu

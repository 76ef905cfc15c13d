/*
 * Makes swap chains and outputs, and carries a back buffer to memory, to a PNG file and to a
 * window. A present first consults the device's removed state and the injected test faults, then
 * flushes the immediate context, moves the pixels into the presented image, shows them and finally
 * sleeps until the vertical blank. Blanks are computed from a steady clock, one process-wide
 * origin and a display's refresh rate, so waits and counts at the same rate share one grid.
 * Display data comes from a started backend with monitors, else from the simulated output.
 */
#include "gpu/swap_chain.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "gpu/device.h"
#include "gpu/window_present.h"
#include "platform/backend.h"

namespace gpu {

namespace {
using Clock = std::chrono::steady_clock;

// The first call fixes the origin for the rest of the process; static initialisation makes
// concurrent first callers agree on one value.
Clock::time_point VBlankOrigin()
{
    static const Clock::time_point origin = Clock::now();
    return origin;
}

Clock::duration RefreshPeriod(float rate)
{
    // A rate of 1 or less, or a NaN, fails the comparison and counts as 60, so a zero rate never
    // reaches the division below.
    const float hz = rate > 1.0f ? rate : 60.0f;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / double(hz)));
}

// Sleeps until the n-th vertical blank of a display of that rate after now.
void WaitVBlanks(uint32_t n, float rate)
{
    const Clock::duration period = RefreshPeriod(rate);
    const Clock::time_point origin = VBlankOrigin();
    const auto elapsed = Clock::now() - origin;
    // The integer division drops the part of the period already run. With a period of 16.7 ms and
    // 40 ms elapsed, 2 blanks have passed, so n = 1 wakes at 3 periods, 50 ms after the origin,
    // and n = 2 at 66.7 ms.
    const auto next = (elapsed / period + n) * period;
    std::this_thread::sleep_until(origin + next);
}
} // namespace

// Handed out by reference: a caller's change shows in every later OutputDisplay call that falls
// back to it.
OutputConfig& SimulatedOutput()
{
    static OutputConfig config;
    return config;
}

OutputConfig OutputDisplay(int32_t index)
{
    if (Backend_Started()) {
        const PlatformBackend& backend = Platform_Backend();
        if (!backend.IsHeadless() && index >= 0 && index < backend.DisplayCount()) {
            const DisplayInfo d = backend.Display(index);
            if (d.width > 0 && d.height > 0) {
                OutputConfig c;
                // The right edge on the desktop, not the width: a monitor 1280 wide placed at x =
                // 1920 gives 3200.
                c.desktopWidth = d.x + d.width;
                c.desktopHeight = d.y + d.height;
                c.refreshRate = d.refreshRate > 0 ? float(d.refreshRate) : SimulatedOutput().refreshRate;
                return c;
            }
        }
    }
    return SimulatedOutput();
}

HRESULT Output::GetDesc(OutputDesc* desc) const
{
    if (desc == nullptr) return E_INVALIDARG;
    *desc = OutputDesc{};
    const OutputConfig c = OutputDisplay(display_);
    desc->desktopCoordinates = Rect{0, 0, c.desktopWidth, c.desktopHeight};
    return S_OK;
}

HRESULT Output::WaitForVBlank()
{
    // The test hook runs before the sleep, so time spent in it can push the wait to a later blank.
    if (TestFaults().onVBlankWait) TestFaults().onVBlankWait();
    WaitVBlanks(1, RefreshRate());
    return S_OK;
}

float Output::RefreshRate() const { return OutputDisplay(display_).refreshRate; }

uint64_t Output::VBlankCount()
{
    return uint64_t((Clock::now() - VBlankOrigin()) / RefreshPeriod(OutputDisplay(0).refreshRate));
}

// ---- swap chain ------------------------------------------------------------------------

SwapChain::SwapChain(Device& device, const SwapChainDesc& desc) : device_(device), desc_(desc)
{
    VBlankOrigin();
    if (desc_.bufferDesc.width == 0) desc_.bufferDesc.width = 1;
    if (desc_.bufferDesc.height == 0) desc_.bufferDesc.height = 1;
    if (desc_.bufferDesc.format == DXGI_FORMAT_UNKNOWN) desc_.bufferDesc.format = DXGI_FORMAT_B8G8R8A8_UNORM;
    fullscreen_ = desc_.windowed == 0;
    if (desc_.outputWindow) window_ = std::make_unique<WindowPresenter>(desc_.outputWindow);
    MakeBackBuffer();
}

// Defined here, where WindowPresenter is complete; the header only declares it, and unique_ptr
// needs the full type to delete it.
SwapChain::~SwapChain() = default;

HRESULT SwapChain::MakeBackBuffer()
{
    // Fields left unset keep their defaults, so the back buffer has one mip level and one sample
    // whatever desc_.sampleDesc asks for.
    Texture2DDesc t;
    t.width = desc_.bufferDesc.width;
    t.height = desc_.bufferDesc.height;
    t.format = desc_.bufferDesc.format;
    t.bindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    return device_.CreateTexture2D(t, nullptr, &backBuffer_);
}

HRESULT SwapChain::Present(uint32_t syncInterval, uint32_t /*flags*/)
{
    Faults& f = TestFaults();
    if (device_.Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    if (f.nextPresent != S_OK) {
        const HRESULT hr = f.nextPresent;
        // Cleared before use, so the injected result acts on one present only. A failure returns
        // here; a success code other than S_OK lets the present go on and is not returned.
        f.nextPresent = S_OK;
        if (hr == DXGI_ERROR_DEVICE_REMOVED) device_.Remove(f.removedReason);
        if (Failed(hr)) return hr;
    }
    // Counts down the presents still allowed: from 2, two go through and the third removes the
    // device. A negative value turns this off, which is also the state left after it fires.
    if (f.removeAfterPresents >= 0) {
        if (f.removeAfterPresents == 0) {
            f.removeAfterPresents = -1;
            device_.Remove(f.removedReason);
            return DXGI_ERROR_DEVICE_REMOVED;
        }
        --f.removeAfterPresents;
    }
    // Drawing still queued must reach the back buffer before its pixels are taken.
    device_.ImmediateContext().Flush();
    if (backBuffer_) {
        const uint32_t w = backBuffer_->Width(0), h = backBuffer_->Height(0);
        // A discarding chain takes the back buffer's rows as they are and
        // leaves it the image presented before (its reused pages); else a copy.
        const bool handOver = desc_.swapEffect == DXGI_SWAP_EFFECT_DISCARD && backBuffer_->RowPitch(0) == w * 4 &&
                              backBuffer_->ExchangeLevel0(presented_);
        if (!handOver) {
            presented_.resize(size_t(w) * h);
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(presented_.data() + size_t(y) * w,
                            backBuffer_->Data(0) + size_t(y) * backBuffer_->RowPitch(0), size_t(w) * 4);
        }
        presentedWidth_ = w;
        presentedHeight_ = h;
        if (!pngPath_.empty()) {
            WritePNG(pngPath_, presented_.data(), w, h, w);
            // The request serves one present, whether or not the file could be written.
            pngPath_.clear();
        }
        shownInWindow_ = window_ && window_->Show(presented_.data(), w, h);
    }
    // The wait follows the showing of the image and asks for the window's display anew at each
    // present, so pacing follows a window moved to another monitor.
    if (syncInterval > 0) WaitVBlanks(syncInterval, OutputDisplay(window_ ? window_->DisplayIndex() : 0).refreshRate);
    ++presentCount_;
    lastInterval_ = syncInterval;
    return f.occluded ? DXGI_STATUS_OCCLUDED : S_OK;
}

HRESULT SwapChain::ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format, uint32_t flags)
{
    if (device_.Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    if (count > 16) return DXGI_ERROR_INVALID_CALL;
    device_.ImmediateContext().Flush();
    // Zero or DXGI_FORMAT_UNKNOWN keeps the present setting, while flags are always replaced. The
    // count is only recorded: the chain owns a single back buffer. Textures fetched earlier
    // through GetBuffer are not resized, so callers must fetch again.
    if (count) desc_.bufferCount = count;
    if (width) desc_.bufferDesc.width = width;
    if (height) desc_.bufferDesc.height = height;
    if (format != DXGI_FORMAT_UNKNOWN) desc_.bufferDesc.format = format;
    desc_.flags = flags;
    return MakeBackBuffer();
}

HRESULT SwapChain::SetFullscreenState(bool fullscreen, Output*)
{
    if (device_.Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    // Only entering fullscreen is refused while occluded; leaving it still works. No display mode
    // is changed here, just the recorded state.
    if (fullscreen && TestFaults().occluded) return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
    fullscreen_ = fullscreen;
    return S_OK;
}

HRESULT SwapChain::GetBuffer(uint32_t index, std::shared_ptr<Texture2D>* out)
{
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (index != 0 || !backBuffer_) return DXGI_ERROR_INVALID_CALL;
    *out = backBuffer_;
    return S_OK;
}

HRESULT SwapChain::GetContainingOutput(std::shared_ptr<Output>* out)
{
    if (out == nullptr) return E_INVALIDARG;
    if (TestFaults().noContainingOutput) return DXGI_ERROR_NOT_FOUND;
    const int32_t display = window_ ? window_->DisplayIndex() : 0;
    // The same Output object is handed out until the display index changes, so callers may compare
    // pointers between calls.
    if (!output_ || output_->DisplayIndex() != display) output_ = std::make_shared<Output>(display);
    *out = output_;
    return S_OK;
}

// ---- factory -------------------------------------------------------------------------------

HRESULT Factory::CreateSwapChain(Device& device, const SwapChainDesc& desc, std::shared_ptr<SwapChain>* out)
{
    if (out == nullptr) return E_INVALIDARG;
    out->reset();
    if (device.Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    SwapChainDesc d = desc;
    const bool occluded = d.windowed == 0 && TestFaults().occluded;
    if (occluded) d.windowed = 1;
    *out = std::make_shared<SwapChain>(device, d);
    return occluded ? DXGI_STATUS_OCCLUDED : S_OK;
}

HRESULT Factory::MakeWindowAssociation(void*, uint32_t) { return S_OK; }

HRESULT Factory::EnumOutputs(uint32_t index, std::shared_ptr<Output>* out)
{
    if (out == nullptr) return E_INVALIDARG;
    out->reset();
    const bool headless = !Backend_Started() || Platform_Backend().IsHeadless();
    // The maximum is taken before the unsigned cast, so a count of zero or below still gives one
    // output instead of wrapping to a huge number.
    const uint32_t count = headless ? 1u : uint32_t(std::max(Platform_Backend().DisplayCount(), 1));
    if (index >= count) return DXGI_ERROR_NOT_FOUND;
    *out = std::make_shared<Output>(int32_t(index));
    return S_OK;
}

HRESULT Device_GetFactory(Device& device, std::shared_ptr<Factory>* out)
{
    if (out == nullptr) return E_INVALIDARG;
    out->reset();
    if (device.Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    *out = std::make_shared<Factory>();
    return S_OK;
}

HRESULT Device_GetAdapterDesc(Device& device, AdapterDesc* out)
{
    if (out == nullptr) return E_INVALIDARG;
    *out = AdapterDesc{};
    // Copying at most size - 1 characters leaves the last byte at the zero set by AdapterDesc{},
    // which keeps the text terminated.
    if (device.GetDriverType() == D3D_DRIVER_TYPE_WARP)
        std::strncpy(out->description, "Holvane software adapter (WARP)", sizeof out->description - 1);
    return S_OK;
}

} // namespace gpu

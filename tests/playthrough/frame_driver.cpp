#include "playthrough/frame_driver.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/event_context.h"
#include "gfx/display.h"
#include "gpu/swap_chain.h"
#include "platform/clock.h"
#include "platform/frame_pacer.h"
#include "runner/frame_step.h"
#include "runner/program_entry.h"

namespace playthrough {

FrameDriver::FrameDriver(int64_t frames, FrameObserver observer) : frames_(frames), observer_(std::move(observer))
{
    Run_SetFrameOverride(&FrameDriver::Step, this);
}

FrameDriver::~FrameDriver()
{
    if (Run_GetFrameOverrideContext() == this) Run_SetFrameOverride(nullptr, nullptr);
}

void FrameDriver::Report()
{
    FramePicture picture;
    if (g_SwapChain && !g_SwapChain->PresentedPixels().empty()) {
        picture.pixels = g_SwapChain->PresentedPixels().data();
        picture.width = g_SwapChain->PresentedWidth();
        picture.height = g_SwapChain->PresentedHeight();
    }
    ++reported_;
    if (observer_) observer_(reported_, room_, picture);
}

void FrameDriver::Step(void* context)
{
    FrameDriver& d = *static_cast<FrameDriver*>(context);
    if (d.stepped_ > d.reported_) d.Report(); // the frame before was presented by now
    if (d.frames_ > 0 && d.stepped_ >= d.frames_) {
        g_Running = false;
        return;
    }
    // Frame k of a rate is due at k periods from where the rate was set,
    // computed whole each time so no rounding adds up (a rate out of reason
    // is held to one to a million frames a second).
    const double target = FramePacer::GetTargetFPS();
    const double rate = target > 0 ? std::clamp(target, 1.0, 1000000.0) : 60.0;
    if (rate != d.rate_) {
        d.rate_ = rate;
        d.rateSince_ = d.stepped_;
        d.rateStart_ = d.due_;
    }
    ++d.stepped_;
    d.due_ = d.rateStart_ + int64_t(std::floor(double(d.stepped_ - d.rateSince_) * 1000000.0 / rate));
    if (Timing_Microseconds() < d.due_) Timing_AdvanceManualClock(d.due_ - Timing_Microseconds());
    {
        // The plain step runs with the override off; it comes back even when the step throws.
        struct Back {
            void* context;
            ~Back() { Run_SetFrameOverride(&FrameDriver::Step, context); }
        } back{context};
        Run_SetFrameOverride(nullptr, nullptr);
        Run_Step();
    }
    const char* room = EventContext_RoomName(g_CurrentRoomIndex);
    d.room_ = room ? room : "";
}

uint64_t PictureChecksum(const FramePicture& picture)
{
    uint64_t hash = 14695981039346656037ull;
    if (!picture.pixels) return hash;
    const uint64_t count = uint64_t(picture.width) * picture.height;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t p = picture.pixels[i];
        for (int b = 0; b < 4; ++b) {
            hash ^= (p >> (8 * b)) & 0xFF;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

} // namespace playthrough

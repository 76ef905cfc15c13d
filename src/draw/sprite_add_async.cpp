// The background decode of sprite_add_ext; see the header.
#include "draw/sprite_add_async.h"

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "builtins/ds_map.h"
#include "draw/sprite_build.h"
#include "platform/job_manager.h"
#include "platform/mutex.h"
#include "runner/async_events.h"
#include "runner/event.h"
#include "world/sprites.h"

namespace {

constexpr int32_t kStatusDone = 0, kStatusCancelled = -2, kStatusFailed = -5;

// What the worker is given and gives back.
struct DecodeWork {
    std::vector<uint8_t> bytes;
    DecodedImage image;
    bool raw = false, ok = false;
    std::atomic<bool> done{false};
    std::promise<void> finished;
    std::shared_future<void> waited = finished.get_future().share();

    void Run()
    {
        ok = SpriteBuild_Decode(bytes.data(), bytes.size(), image, &raw);
        bytes = {};
        done.store(true, std::memory_order_release);
        finished.set_value();
    }
};

void DecodeJob(void* argument)
{
    const std::unique_ptr<std::shared_ptr<DecodeWork>> work(static_cast<std::shared_ptr<DecodeWork>*>(argument));
    (*work)->Run();
}

struct SpriteAddRequest final : HTTP_REQ_CONTEXT {
    SpriteAddRequest(const char* file, int32_t index, int32_t count, int32_t x, int32_t y);
    std::string name;
    int32_t sprite, frames, xOrigin, yOrigin;
    std::shared_ptr<DecodeWork> work = std::make_shared<DecodeWork>();
};

// Each frame, under the list's lock: delivered once the worker is done.
void CheckDone(HTTP_REQ_CONTEXT* record)
{
    auto* r = static_cast<SpriteAddRequest*>(record);
    if (r->work->done.load(std::memory_order_acquire)) record->status = HTTP_REQ_CONTEXT::kFinished;
}

// The delivery (main thread): fills the sprite and answers the event's map.
int32_t Deliver(HTTP_REQ_CONTEXT* record, void*, int32_t* asyncLoad)
{
    auto* r = static_cast<SpriteAddRequest*>(record);
    DecodeWork& w = *r->work;
    CSprite* s = Sprite_FromIndex(r->sprite);
    int32_t status = kStatusCancelled;
    if (s) {
        const bool filled = w.ok && SpriteBuild_LoadFromPixels(s, w.image.pixels.data(), w.image.width, w.image.height,
                                                               w.raw ? 1 : r->frames, 0, false, false, r->xOrigin,
                                                               r->yOrigin, true);
        status = filled ? kStatusDone : kStatusFailed;
        if (!filled) Sprite_Delete(r->sprite);
    }
    w.image.Clear();
    const DSMapTriple triples[] = {{"filename", 0, r->name.c_str()},
                                   {"id", double(status == kStatusDone ? r->sprite : -1), nullptr},
                                   {"http_status", 0, nullptr},
                                   {"status", double(status), nullptr}};
    *asyncLoad = DS_MapBuild(4, triples);
    return EVENT_OTHER_ASYNC_IMAGE_LOADED;
}

SpriteAddRequest::SpriteAddRequest(const char* file, int32_t index, int32_t count, int32_t x, int32_t y)
    : HTTP_REQ_CONTEXT(nullptr, 0, Deliver, nullptr, nullptr), name(file ? file : ""), sprite(index), frames(count),
      xOrigin(x), yOrigin(y)
{
    perFrame = CheckDone;
}

} // namespace

int32_t SpriteAddAsync_Start(int32_t sprite, const char* name, const uint8_t* data, size_t size, int32_t frames,
                             int32_t xOrigin, int32_t yOrigin)
{
    auto* r = new SpriteAddRequest(name, sprite, frames, xOrigin, yOrigin);
    r->work->bytes.assign(data, data + size);
    const int32_t id = r->id;
    std::shared_ptr<DecodeWork> work = r->work;
    Async_Link(r, true);
    // The job owns its share of the work from here.
    auto* argument = std::make_unique<std::shared_ptr<DecodeWork>>(work).release();
    if (!g_pJobManager || g_pJobManager->Submit(DecodeJob, argument) < 0) DecodeJob(argument);
    return id;
}

void SpriteAddAsync_WaitForDecode(int32_t request)
{
    std::shared_future<void> waited;
    {
        MutexGuard lock(Async_HttpMutex());
        HTTP_REQ_CONTEXT* record = Async_FindById(request);
        if (!record || record->completion != Deliver) return;
        waited = static_cast<SpriteAddRequest*>(record)->work->waited;
    }
    waited.wait();
}

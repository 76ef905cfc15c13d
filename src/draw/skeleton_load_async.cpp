// The background load of skeleton files; see the header.
#include "draw/skeleton_load_async.h"

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "builtins/ds_map.h"
#include "builtins/sandbox.h"
#include "draw/skeleton_sprite.h"
#include "gfx/image_decode.h"
#include "gfx/texture_page.h"
#include "platform/console.h"
#include "platform/job_manager.h"
#include "platform/mutex.h"
#include "runner/async_events.h"
#include "runner/event.h"
#include "skeleton/skeleton_kit.h"
#include "world/sprites.h"

namespace {

constexpr int32_t kSkeletonStatusDone = 0, kSkeletonStatusCancelled = -2, kSkeletonStatusUnloaded = -4;
constexpr int32_t kSkeletonPageTextureFormat = 6;

// Where a load stands; each stage is handed over with a release store.
enum SkeletonLoadStage : int32_t { kParsing, kParsed, kDecoding, kDecoded };

// What the workers are given and give back.
struct SkeletonLoadWork {
    std::string directory, atlasText, jsonText;
    bool textsRead = false;
    // The parse: the data (freed on the main thread only), the pages the
    // hook noted with their image paths, the reader's error text.
    std::unique_ptr<CSkeletonSprite> data;
    bool parsed = false;
    std::string error;
    std::vector<spAtlasPage*> pages;
    std::vector<std::string> paths;
    // The page images: read on the main thread, decoded on a worker.
    std::vector<std::vector<uint8_t>> files;
    std::vector<DecodedImage> images;
    std::atomic<int32_t> stage{kParsing};
    // The job running now (set by the main thread when it starts one).
    std::shared_future<void> running;

    void Parse()
    {
        if (textsRead) {
            data = std::make_unique<CSkeletonSprite>();
            parsed = data->Parse(atlasText.data(), atlasText.size(), directory.c_str(), jsonText, this);
            if (!parsed)
                error = data->json && data->json->error ? data->json->error : spKit_getLastError();
        }
        atlasText = {}, jsonText = {};
    }
    void Decode()
    {
        images.resize(files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            if (!files[i].empty()) SkeletonPage_Decode(files[i].data(), files[i].size(), images[i]);
            files[i] = {};
        }
    }
};

struct SkeletonLoadJob {
    std::shared_ptr<SkeletonLoadWork> work;
    std::promise<void> done;
};

void SkeletonLoadRun(void* argument)
{
    const std::unique_ptr<SkeletonLoadJob> job(static_cast<SkeletonLoadJob*>(argument));
    SkeletonLoadWork& w = *job->work;
    if (w.stage.load(std::memory_order_acquire) == kParsing) {
        w.Parse();
        w.stage.store(kParsed, std::memory_order_release);
    } else {
        w.Decode();
        w.stage.store(kDecoded, std::memory_order_release);
    }
    job->done.set_value();
}

// Starts the work's next job (main thread).
void SkeletonLoadSubmit(const std::shared_ptr<SkeletonLoadWork>& work)
{
    auto job = std::make_unique<SkeletonLoadJob>();
    job->work = work;
    work->running = job->done.get_future().share();
    void* argument = job.release();
    if (!g_pJobManager || g_pJobManager->Submit(SkeletonLoadRun, argument) < 0) SkeletonLoadRun(argument);
}

struct SkeletonLoadRequest final : HTTP_REQ_CONTEXT {
    SkeletonLoadRequest(const char* file, int32_t index);
    ~SkeletonLoadRequest() override
    {
        // The data is freed here, on the main thread, after any job.
        if (work->running.valid()) work->running.wait();
        work->data.reset();
    }
    std::string name;
    int32_t sprite;
    std::shared_ptr<SkeletonLoadWork> work = std::make_shared<SkeletonLoadWork>();
};

// Each frame, under the list's lock: after the parse the page files are read
// here and decoded on a worker; delivered once that is done.
void SkeletonLoadCheck(HTTP_REQ_CONTEXT* record)
{
    auto* r = static_cast<SkeletonLoadRequest*>(record);
    SkeletonLoadWork& w = *r->work;
    const int32_t stage = w.stage.load(std::memory_order_acquire);
    if (stage == kParsed) {
        if (!w.parsed) {
            record->status = HTTP_REQ_CONTEXT::kFinished;
            return;
        }
        w.files.resize(w.pages.size());
        for (size_t i = 0; i < w.pages.size(); ++i) {
            SandboxBlock bytes;
            size_t size = 0;
            if (LoadSave_ReadFromEither(w.paths[i].c_str(), bytes, &size) && size > 0) {
                const auto* p = static_cast<const uint8_t*>(bytes.get());
                w.files[i].assign(p, p + size);
            }
        }
        w.stage.store(kDecoding, std::memory_order_release);
        SkeletonLoadSubmit(r->work);
    }
    if (w.stage.load(std::memory_order_acquire) == kDecoded) record->status = HTTP_REQ_CONTEXT::kFinished;
}

// The page textures of a finished load (main thread): every noted page
// whose image decoded owns a texture of it.
void SkeletonLoadCreatePageTextures(SkeletonLoadWork& w)
{
    for (size_t i = 0; i < w.pages.size(); ++i) {
        const DecodedImage& image = w.images[i];
        if (image.pixels.empty()) continue;
        const int32_t id = Texture_CreateFromData(image.width, image.height, image.pixels.data(), image.pixels.size(),
                                                  kSkeletonPageTextureFormat);
        if (id >= 0) w.pages[i]->rendererObject = w.data->AddPageTexture({-1, id, false});
    }
    w.images.clear();
    w.data->atlas->rendererObject = nullptr;
}

// The delivery (main thread): fills the sprite and answers the event's map.
int32_t SkeletonLoadDeliver(HTTP_REQ_CONTEXT* record, void*, int32_t* asyncLoad)
{
    auto* r = static_cast<SkeletonLoadRequest*>(record);
    SkeletonLoadWork& w = *r->work;
    CSprite* s = Sprite_FromIndex(r->sprite);
    int32_t status = kSkeletonStatusUnloaded;
    if (w.textsRead && !w.parsed) g_DebugConsole.Output("Error: %s\n", w.error.c_str());
    if (!s) {
        status = kSkeletonStatusCancelled;
    } else if (w.parsed) {
        SkeletonLoadCreatePageTextures(w);
        SkeletonSprite_Adopt(*s, std::move(w.data));
        status = kSkeletonStatusDone;
    }
    const DSMapTriple triples[] = {{"filename", 0, r->name.c_str()},
                                   {"id", double(status == kSkeletonStatusDone ? r->sprite : -1), nullptr},
                                   {"http_status", 0, nullptr},
                                   {"status", double(status), nullptr}};
    *asyncLoad = DS_MapBuild(4, triples);
    return EVENT_OTHER_ASYNC_IMAGE_LOADED;
}

SkeletonLoadRequest::SkeletonLoadRequest(const char* file, int32_t index)
    : HTTP_REQ_CONTEXT(nullptr, 0, SkeletonLoadDeliver, nullptr, nullptr), name(file ? file : ""), sprite(index)
{
    perFrame = SkeletonLoadCheck;
}

bool SkeletonLoadReadText(const std::string& path, std::string& out)
{
    SandboxBlock bytes;
    size_t size = 0;
    if (!LoadSave_ReadFromEither(path.c_str(), bytes, &size) || size == 0) return false;
    out.assign(static_cast<const char*>(bytes.get()), size);
    return true;
}

} // namespace

int32_t SkeletonLoadAsync_Start(int32_t sprite, const char* path)
{
    Skeleton_InstallKit();
    auto* r = new SkeletonLoadRequest(path, sprite);
    SkeletonLoadWork& w = *r->work;
    std::string base;
    SkeletonSprite_SplitPath(path, w.directory, base);
    // A text that is missing or empty ends the load with status -4.
    w.textsRead = SkeletonLoadReadText(w.directory + base + ".atlas", w.atlasText) &&
                  SkeletonLoadReadText(w.directory + base + ".json", w.jsonText);
    const int32_t id = r->id;
    Async_Link(r, true);
    SkeletonLoadSubmit(r->work);
    return id;
}

void SkeletonLoadAsync_NotePage(void* work, spAtlasPage* page, const char* path)
{
    auto* w = static_cast<SkeletonLoadWork*>(work);
    w->pages.push_back(page);
    w->paths.emplace_back(path ? path : "");
}

void SkeletonLoadAsync_Wait(int32_t request)
{
    std::shared_future<void> running;
    {
        MutexGuard lock(Async_HttpMutex());
        HTTP_REQ_CONTEXT* record = Async_FindById(request);
        if (!record || record->completion != SkeletonLoadDeliver) return;
        running = static_cast<SkeletonLoadRequest*>(record)->work->running;
    }
    if (running.valid()) running.wait();
}

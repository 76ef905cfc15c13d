// The image requests of the texture load manager; see the header.
#include "gfx/image_request.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "builtins/ds_map.h"
#include "builtins/sandbox.h"
#include "core/memory.h"
#include "gfx/texture_group.h"
#include "gfx/texture_page_data.h"
#include "platform/console.h"
#include "platform/job_manager.h"
#include "platform/mutex.h"
#include "runner/async_events.h"
#include "runner/event.h"
#include "world/sprites.h"

namespace {

struct ImageRequests {
    std::vector<std::unique_ptr<ImageLoadRequest>> list;
    int32_t nextId = 0;
};
ImageRequests& Requests()
{
    static ImageRequests requests;
    return requests;
}

// Under the lock.
ImageLoadRequest* Find(int32_t id)
{
    for (auto& r : Requests().list)
        if (r->id == id) return r.get();
    return nullptr;
}

// ---- file reads ----

struct ReadDone {
    int32_t request;
    size_t file;
};

void Store(ImageLoadRequest& r, size_t file, SharedImageBytes data)
{
    if (file < r.files.size()) r.files[file].data = std::move(data);
}

// A worker's read: the bytes to their file, one read fewer pending.
void ImageRequest_OnFileLoaded(void* block, uint32_t size, void* user)
{
    const std::unique_ptr<ReadDone> done(static_cast<ReadDone*>(user));
    SharedImageBytes data;
    if (block) {
        const auto* bytes = static_cast<const uint8_t*>(block);
        if (size > 0) data = std::make_shared<std::vector<uint8_t>>(bytes, bytes + size);
        MEM_FREE(block);
    }
    MutexGuard guard(TextureLoadManager_Lock());
    ImageLoadRequest* r = Find(done->request);
    if (!r || r->state.load() != kImageRequestReading) return;
    Store(*r, done->file, std::move(data));
    --r->pending;
}

SharedImageBytes ReadNow(bool (*read)(const char*, SandboxBlock&, size_t*), const std::string& name)
{
    SandboxBlock block;
    size_t size = 0;
    if (!read(name.c_str(), block, &size) || size == 0) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(block.get());
    return std::make_shared<std::vector<uint8_t>>(bytes, bytes + size);
}

// Every file: from the save area at once when it is there, else from the
// game folder on a worker (at once when no job can be queued).
void StartReads(ImageLoadRequest& r)
{
    r.pending = 0;
    for (size_t i = 0; i < r.files.size(); ++i) {
        const std::string& name = r.files[i].path;
        if (LoadSave_ExistsInSaveArea(name.c_str())) {
            Store(r, i, ReadNow(&LoadSave_ReadFromSaveArea, name));
            continue;
        }
        auto done = std::make_unique<ReadDone>(ReadDone{r.id, i});
        ++r.pending;
        if (LoadSave_ReadFileAsync(name.c_str(), &ImageRequest_OnFileLoaded, done.get())) {
            done.release(); // the job's own now
            continue;
        }
        --r.pending;
        Store(r, i, ReadNow(&LoadSave_ReadFromGameFolder, name));
    }
}

// ---- decodes ----

// A file's encoded bytes for a worker, kept alive while it works on them.
struct FileBytes {
    SharedImageBytes data;
    DownloadedBytes download;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};

FileBytes BytesOf(const ImageRequestFile& f)
{
    if (f.data) return {f.data, nullptr, f.data->data(), f.data->size()};
    if (f.download) return {nullptr, f.download, f.download.get(), f.downloadSize};
    return {};
}

struct DecodeDone {
    int32_t request;
    size_t file;
    int32_t frames;
    ImageStripCutter cutter;
    FileBytes bytes;
};

// A worker's decode: the pixels (and the strip's cut) to the request; a
// download's bytes become the file's own there too, copied off the main thread.
void ImageRequest_OnDecoded(DecodedImage& image, void* user)
{
    const std::unique_ptr<DecodeDone> done(static_cast<DecodeDone*>(user));
    ImageStripCut cut;
    const bool ok = !image.pixels.empty() && image.width > 0 && image.height > 0;
    if (ok && done->cutter && done->file == 0) done->cutter(image, done->frames, cut);
    SharedImageBytes copied;
    if (ok && !done->bytes.data && done->bytes.download)
        copied = std::make_shared<std::vector<uint8_t>>(done->bytes.bytes, done->bytes.bytes + done->bytes.size);
    MutexGuard guard(TextureLoadManager_Lock());
    ImageLoadRequest* r = Find(done->request);
    if (!r || r->state.load() != kImageRequestDecoding) return;
    if (done->file < r->files.size()) {
        ImageRequestFile& f = r->files[done->file];
        f.image = std::move(image);
        if (copied) f.data = std::move(copied), f.download.reset();
    }
    if (done->file == 0) r->cut = std::move(cut);
    --r->pending;
}

struct WorkJob {
    int32_t request;
    ImageRequestWork work;
    std::shared_ptr<const ImageRequestSide> settings;
    FileBytes bytes;
};

// The sprite side's work on a worker; what it gave waits for the fill.
void ImageRequest_RunWork(void* argument)
{
    const std::unique_ptr<WorkJob> job(static_cast<WorkJob*>(argument));
    // The encoded bytes go with the request's hold and the job's: the first
    // file's bytes are read by this work alone.
    const std::function<void()> releaseBytes = [&job] {
        {
            MutexGuard guard(TextureLoadManager_Lock());
            ImageLoadRequest* r = Find(job->request);
            if (r && !r->files.empty()) {
                r->files[0].data.reset();
                r->files[0].download.reset();
                r->files[0].downloadSize = 0;
            }
        }
        job->bytes = FileBytes{};
    };
    std::unique_ptr<ImageRequestSide> worked =
        job->work(job->bytes.bytes, job->bytes.size, *job->settings, releaseBytes);
    MutexGuard guard(TextureLoadManager_Lock());
    ImageLoadRequest* r = Find(job->request);
    if (!r || r->state.load() != kImageRequestDecoding) return;
    r->worked = std::move(worked);
    --r->pending;
}

// The message when a decode of the format cannot be queued.
const char* CannotQueue(BlobFormat f)
{
    switch (f) {
    case BlobFormat::GIF: return "sprite_add_ext() - couldn't decompress GIF\n";
    case BlobFormat::PNG: return "sprite_add_ext() - couldn't decompress PNG\n";
    case BlobFormat::PageCodec: return "sprite_add_ext() - couldn't decompress QIOF\n";
    default: return "sprite_add_ext() - couldn't decompress JPEG\n";
    }
}

// The sprite side's work on the first file; the next state.
int32_t ImageRequest_StartWork(ImageLoadRequest& r)
{
    FileBytes bytes = r.files.empty() ? FileBytes{} : BytesOf(r.files[0]);
    if (!bytes.bytes || !r.settings || !g_pJobManager) return kImageRequestNotDecoded;
    auto job = std::make_unique<WorkJob>(WorkJob{r.id, r.work, r.settings, std::move(bytes)});
    r.pending = 1;
    if (g_pJobManager->Submit(&ImageRequest_RunWork, job.get(), -1) < 0) {
        r.pending = 0;
        return kImageRequestNotDecoded;
    }
    job.release(); // the job's own now
    return kImageRequestDecoding;
}

// A decode job for every file with data of an image format; the next state.
// A file without data, or of another format, gets none: it reaches the fill
// without pixels, which tells whether the sprite can do without them.
int32_t ImageRequest_StartDecode(ImageLoadRequest& r)
{
    r.pending = 0;
    if (r.work) return ImageRequest_StartWork(r);
    for (size_t i = 0; i < r.files.size(); ++i) {
        FileBytes bytes = BytesOf(r.files[i]);
        if (!bytes.bytes) continue;
        const BlobFormat f = TexturePageData_Format(bytes.bytes, bytes.size);
        if (f != BlobFormat::GIF && f != BlobFormat::PNG && f != BlobFormat::PageCodec && f != BlobFormat::JPEG)
            continue;
        const uint8_t* blob = bytes.bytes;
        const size_t size = bytes.size;
        auto done = std::make_unique<DecodeDone>(DecodeDone{r.id, i, r.frames, r.cutter, std::move(bytes)});
        // Counted before the job is queued: it may be back before the call returns.
        ++r.pending;
        // Sprite images may be downscaled by the texture global scale (PNG only).
        if (!Image_DecodeAsync(blob, size, &ImageRequest_OnDecoded, done.get(), -1, true)) {
            --r.pending;
            g_DebugConsole.Output("%s", CannotQueue(f));
            return kImageRequestNotDecoded;
        }
        done.release(); // the job's own now
    }
    return kImageRequestDecoding;
}

// The checks before steps 2, 4 and 6: ended, the sprite gone, and (2, 4) files to work on.
bool Stopped(ImageLoadRequest& r, int32_t state, int32_t* next)
{
    if (r.ended) *next = kImageRequestEnded;
    else if (r.spriteGone) *next = kImageRequestSpriteGone;
    else if (state != kImageRequestFill && r.files.empty()) *next = kImageRequestNothing;
    else return false;
    return true;
}

int32_t StatusOf(const ImageLoadRequest& r, int32_t state)
{
    if (r.statusOfArrival) return 0;
    switch (state) {
    case kImageRequestFilled: return 0;
    case kImageRequestSpriteGone: return -2;
    case kImageRequestNothing: return -3;
    case kImageRequestNotLoaded: return -4;
    case kImageRequestNotDecoded: return -5;
    default: return -6;
    }
}

// One step of one request.
void Step(ImageLoadRequest& r, std::vector<ImageLoadedEvent>& events)
{
    const int32_t state = r.state.load();
    int32_t next = state;
    switch (state) {
    case kImageRequestNew: next = kImageRequestWaiting; break;
    case kImageRequestWaiting: return; // the sprite side moves it on
    case kImageRequestRead:
        if (Stopped(r, state, &next)) break;
        r.state.store(kImageRequestReading);
        StartReads(r);
        return;
    case kImageRequestReading:
        if (r.pending > 0) return;
        next = kImageRequestDecode; // a file that could not be read is left without data
        break;
    case kImageRequestDecode:
        if (Stopped(r, state, &next)) break;
        r.state.store(kImageRequestDecoding);
        next = ImageRequest_StartDecode(r);
        if (next == kImageRequestDecoding) return;
        break;
    case kImageRequestDecoding:
        if (r.pending > 0) return;
        next = kImageRequestFill; // a decode that gave nothing left its file without pixels
        break;
    case kImageRequestFill:
        if (Stopped(r, state, &next)) break;
        if (!Sprite_Exists(r.sprite)) next = kImageRequestNothing;
        else next = r.apply && r.apply(r) ? kImageRequestFilled : kImageRequestNotFilled;
        break;
    case kImageRequestFilled:
    case kImageRequestSpriteGone:
        events.push_back({r.fileName, r.sprite, r.httpStatus, StatusOf(r, state)});
        next = kImageRequestFinished;
        break;
    case kImageRequestEnded: next = kImageRequestFinished; break;
    case kImageRequestNothing:
    case kImageRequestNotLoaded:
    case kImageRequestNotDecoded:
    case kImageRequestNotFilled:
        if (!r.message.empty()) g_DebugConsole.Output("%s", r.message.c_str());
        events.push_back({r.fileName, r.sprite, r.httpStatus, StatusOf(r, state)});
        next = kImageRequestReported;
        break;
    case kImageRequestReported: next = kImageRequestFinished; break;
    default: return;
    }
    r.state.store(next);
}

} // namespace

int32_t ImageRequest_Queue(std::unique_ptr<ImageLoadRequest> request)
{
    MutexGuard guard(TextureLoadManager_Lock());
    ImageRequests& all = Requests();
    request->id = all.nextId;
    all.nextId = all.nextId == INT32_MAX ? 0 : all.nextId + 1;
    request->state.store(kImageRequestWaiting);
    all.list.push_back(std::move(request));
    return all.list.back()->id;
}

void ImageRequest_ReadFiles(int32_t id, std::vector<ImageRequestFile> files)
{
    MutexGuard guard(TextureLoadManager_Lock());
    ImageLoadRequest* r = Find(id);
    if (!r || r->state.load() != kImageRequestWaiting) return;
    r->files = std::move(files);
    r->state.store(kImageRequestRead);
}

void ImageRequest_SetDownload(int32_t id, int32_t httpStatus, DownloadedBytes data, size_t size, bool arrived)
{
    MutexGuard guard(TextureLoadManager_Lock());
    ImageLoadRequest* r = Find(id);
    if (!r || r->state.load() != kImageRequestWaiting) return;
    r->httpStatus = httpStatus;
    if (httpStatus != 200 || !arrived || !data || size == 0) {
        r->state.store(kImageRequestNotLoaded);
        return;
    }
    ImageRequestFile file;
    file.path = r->fileName;
    file.download = std::move(data);
    file.downloadSize = size;
    r->files.clear();
    r->files.push_back(std::move(file));
    r->state.store(kImageRequestDecode);
}

ImageLoadRequest* TextureLoadManager_FindImageRequest(int32_t id) { return Find(id); }

void TextureLoadManager_CancelImageLoads(int32_t sprite)
{
    MutexGuard guard(TextureLoadManager_Lock());
    for (auto& r : Requests().list)
        if (r->sprite == sprite) r->spriteGone = true;
}

int32_t ImageRequest_Count()
{
    MutexGuard guard(TextureLoadManager_Lock());
    return int32_t(Requests().list.size());
}

int32_t ImageRequest_State(int32_t id)
{
    MutexGuard guard(TextureLoadManager_Lock());
    const ImageLoadRequest* r = Find(id);
    return r ? r->state.load() : -1;
}

void ImageRequests_Step(std::vector<ImageLoadedEvent>& events)
{
    auto& list = Requests().list;
    // By index: a fill may make a request of its own.
    for (size_t i = 0; i < list.size(); ++i) Step(*list[i], events);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const auto& r) { return r->state.load() == kImageRequestFinished; }),
               list.end());
}

void ImageRequests_Post(std::vector<ImageLoadedEvent>& events)
{
    for (const ImageLoadedEvent& e : events) {
        const DSMapTriple triples[] = {{"filename", 0, e.fileName.c_str()},
                                       {"id", double(e.sprite), nullptr},
                                       {"http_status", double(e.httpStatus), nullptr},
                                       {"status", double(e.status), nullptr}};
        CreateAsyncEventContext(DS_MapBuild(4, triples), EVENT_OTHER_ASYNC_IMAGE_LOADED);
    }
    events.clear();
}

void ImageRequests_Clear()
{
    MutexGuard guard(TextureLoadManager_Lock());
    Requests().list.clear();
}

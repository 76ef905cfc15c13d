// Sprites loaded from a URL; see the header.
#include "draw/sprite_download.h"

#include <cstddef>
#include <functional>
#include <memory>

#include "builtins/ds_map.h"
#include "core/memory.h"
#include "draw/sprite_add_async.h"
#include "draw/sprite_build.h"
#include "draw/sprite_builtins.h"
#include "platform/console.h"
#include "requests/http.h"
#include "runner/async_events.h"
#include "runner/event.h"
#include "world/sprites.h"

namespace {

struct DownloadContext {
    HV_MEMORY_MANAGED;
    int32_t sprite, frames, xOrigin, yOrigin;
    uint32_t flags;
};
// Extensions hand the completion a context of exactly these five 32-bit
// values, made by the runner interface's new-sprite-for-download entry.
static_assert(sizeof(DownloadContext) == 20 && offsetof(DownloadContext, flags) == 16);

void FreeDownloadContext(HTTP_REQ_CONTEXT* record)
{
    delete static_cast<DownloadContext*>(record->data);
    record->data = nullptr;
}

bool DataArrived(const HTTP_REQ_CONTEXT* record)
{
    return Http_ReplyArrived(record) && record->payload && record->payloadUsed > 0;
}

// What the worker needs of the download context.
struct DownloadSettings final : ImageRequestSide {
    int32_t frames = 0, collisionKind = 0;
    bool transparent = false, smooth = false;
};

struct DownloadPrepared final : ImageRequestSide {
    SpriteBuildPrepared prepared;
};

// On a job worker: the reply decoded (JPEG, GIF or PNG by its first bytes)
// and cut into the sprite's frames; null when it is none of them or does not
// decode. The reply goes as soon as it is decoded: the frames and their
// texture pixels are made without it beside them.
std::unique_ptr<ImageRequestSide> PrepareReply(const uint8_t* data, size_t size, const ImageRequestSide& settings,
                                               const std::function<void()>& releaseBytes)
{
    const auto& c = static_cast<const DownloadSettings&>(settings);
    const SpriteFileKind kind = SpriteBuild_Sniff(data, size);
    if (kind != SpriteFileKind::kJpeg && kind != SpriteFileKind::kGif && kind != SpriteFileKind::kPng) return nullptr;
    DecodedImage image;
    bool raw = false;
    const bool decoded = SpriteBuild_Decode(data, size, image, &raw);
    releaseBytes();
    auto out = std::make_unique<DownloadPrepared>();
    if (!decoded || !SpriteBuild_PrepareFromDecoded(std::move(image), raw, c.frames, c.collisionKind, c.transparent,
                                                    c.smooth, !c.transparent, out->prepared))
        return nullptr;
    return out;
}

// The fill on the main thread: what the worker made moved into the sprite;
// its event says 0 (the data arrived) whatever came of it.
bool FillFromReply(ImageLoadRequest& r)
{
    auto* prepared = static_cast<DownloadPrepared*>(r.worked.get());
    CSprite* s = Sprite_FromIndex(r.sprite);
    if (!s) return false;
    if (prepared) SpriteBuild_Install(s, std::move(prepared->prepared), r.xOrigin, r.yOrigin, kImageRequestStepBytes);
    else g_DebugConsole.Output("Failed to decode data in Sprite_Add %s\n", r.fileName.c_str());
    Sprite_MarkInstancesDirty(r.sprite);
    return prepared != nullptr;
}

// The reply to the texture load manager's request list: decoded on a job
// worker and filled into the sprite in a later step, which posts the event.
void QueueReply(HTTP_REQ_CONTEXT* record, const DownloadContext& c)
{
    auto settings = std::make_shared<DownloadSettings>();
    settings->frames = c.frames;
    settings->collisionKind = int32_t(c.flags & kSpriteDownloadPrecise);
    settings->transparent = c.flags & kSpriteDownloadTransparent;
    settings->smooth = c.flags & kSpriteDownloadSmooth;
    auto r = std::make_unique<ImageLoadRequest>();
    r->sprite = c.sprite;
    r->frames = c.frames;
    r->xOrigin = c.xOrigin, r->yOrigin = c.yOrigin;
    r->fileName = record->url ? record->url : "";
    r->work = &PrepareReply;
    r->settings = std::move(settings);
    r->apply = &FillFromReply;
    r->statusOfArrival = true;
    const int32_t id = ImageRequest_Queue(std::move(r));
    const size_t size = size_t(record->payloadUsed);
    ImageRequest_SetDownload(id, record->httpStatus, SpriteAddAsync_TakeReply(record), size, true);
}

// The completions' shared steps; with the placeholder, a status other than
// 200 gives the sprite the placeholder image and the event no map. A reply
// to decode posts its event once its request has filled the sprite.
int32_t Completed(HTTP_REQ_CONTEXT* record, void* context, int32_t* asyncLoad, bool placeholder)
{
    const DownloadContext& c = *static_cast<const DownloadContext*>(context);
    const bool arrived = DataArrived(record);
    if (placeholder && record->httpStatus != 200) {
        Sprite_MakePlaceholder(c.sprite);
        Sprite_MarkInstancesDirty(c.sprite);
        return EVENT_OTHER_ASYNC_IMAGE_LOADED;
    }
    if (record->httpStatus == 200 && arrived && Sprite_FromIndex(c.sprite)) {
        QueueReply(record, c);
        return -1;
    }
    const DSMapTriple triples[] = {{"filename", 0, record->url ? record->url : ""},
                                   {"id", double(c.sprite), nullptr},
                                   {"http_status", double(record->httpStatus), nullptr},
                                   {"status", arrived ? 0.0 : -1.0, nullptr}};
    *asyncLoad = DS_MapBuild(4, triples);
    return EVENT_OTHER_ASYNC_IMAGE_LOADED;
}

} // namespace

bool SpriteDownload_Start(int32_t sprite, const char* url, int32_t frames, int32_t xOrigin, int32_t yOrigin,
                          uint32_t flags, bool placeholder)
{
    auto* context = new DownloadContext{sprite, frames, xOrigin, yOrigin, flags};
    Http_SwitchOnErrorMessages();
    if (HTTP_Get(url, placeholder ? &Sprite_AddDownloadFailed : &Sprite_AddDownloaded, &FreeDownloadContext, context,
                 Http_ConnectTimeout()) >= 0)
        return true;
    delete context;
    return false;
}

void* Sprite_AddForExtension(int32_t* index, int32_t xOrigin, int32_t yOrigin, int32_t frames, int32_t flags)
{
    const int32_t sprite = Sprite_AddEmpty();
    if (index) *index = sprite;
    return new DownloadContext{sprite, frames, xOrigin, yOrigin, uint32_t(flags)};
}

int32_t Sprite_AddDownloaded(HTTP_REQ_CONTEXT* record, void* context, int32_t* asyncLoad)
{
    return Completed(record, context, asyncLoad, false);
}

int32_t Sprite_AddDownloadFailed(HTTP_REQ_CONTEXT* record, void* context, int32_t* asyncLoad)
{
    return Completed(record, context, asyncLoad, true);
}

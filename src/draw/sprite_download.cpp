// Sprites loaded from a URL; see the header.
#include "draw/sprite_download.h"

#include <cstddef>

#include "builtins/ds_map.h"
#include "core/memory.h"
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

// The reply decoded into the sprite: JPEG, GIF or PNG by its first bytes.
void Decode(const HTTP_REQ_CONTEXT* record, const DownloadContext& c, CSprite* s)
{
    const uint8_t* data = record->payload;
    const size_t size = size_t(record->payloadUsed);
    const SpriteFileKind kind = SpriteBuild_Sniff(data, size);
    const bool transparent = c.flags & kSpriteDownloadTransparent;
    const bool decoded = (kind == SpriteFileKind::kJpeg || kind == SpriteFileKind::kGif || kind == SpriteFileKind::kPng) &&
                         SpriteBuild_LoadFromData(s, data, size, c.frames, int32_t(c.flags & kSpriteDownloadPrecise),
                                                  transparent, c.flags & kSpriteDownloadSmooth, c.xOrigin, c.yOrigin,
                                                  !transparent);
    if (!decoded) g_DebugConsole.Output("Failed to decode data in Sprite_Add %s\n", record->url ? record->url : "");
}

// The completions' shared steps; with the placeholder, a status other than
// 200 gives the sprite the placeholder image and the event no map.
int32_t Completed(HTTP_REQ_CONTEXT* record, void* context, int32_t* asyncLoad, bool placeholder)
{
    const DownloadContext& c = *static_cast<const DownloadContext*>(context);
    const bool arrived = DataArrived(record);
    if (placeholder && record->httpStatus != 200) {
        Sprite_MakePlaceholder(c.sprite);
        Sprite_MarkInstancesDirty(c.sprite);
        return EVENT_OTHER_ASYNC_IMAGE_LOADED;
    }
    const DSMapTriple triples[] = {{"filename", 0, record->url ? record->url : ""},
                                   {"id", double(c.sprite), nullptr},
                                   {"http_status", double(record->httpStatus), nullptr},
                                   {"status", arrived ? 0.0 : -1.0, nullptr}};
    *asyncLoad = DS_MapBuild(4, triples);
    CSprite* s = Sprite_FromIndex(c.sprite);
    if (record->httpStatus != 200 || !arrived || !s) return EVENT_OTHER_ASYNC_IMAGE_LOADED;
    Decode(record, c, s);
    Sprite_MarkInstancesDirty(c.sprite);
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

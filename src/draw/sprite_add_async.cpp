// The sprite side of sprite_add_ext's image requests; see the header.
#include "draw/sprite_add_async.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "draw/sprite_build.h"
#include "gfx/texture.h"
#include "gfx/texture_page.h"
#include "requests/http.h"
#include "runner/async_events.h"
#include "world/sprites.h"

namespace {

// The fill: one texture of the encoded data, the trimmed frames on it.
bool FillSprite(ImageLoadRequest& r)
{
    // The slot is looked up again here because the sprite may be gone by the time the request is
    // filled. An empty entry list is how SpriteAddAsync_CutStrip refuses an image, so such a strip
    // stops here with the sprite untouched.
    CSprite* s = Sprite_FromIndex(r.sprite);
    if (!s || r.files.empty() || !r.files[0].data || r.cut.entries.empty()) return false;
    ImageRequestFile& file = r.files[0];
    const int32_t frames = int32_t(r.cut.entries.size());
    // The texture takes the encoded bytes over (the request has no more use for them).
    const int32_t texture = Texture_CreateFromPageData(nullptr, 0, false, file.data.get());
    if (texture < 0) return false;
    // With prefetch the pixels decoded already go to the device at once
    // (within a step's share; a larger image is made when first drawn).
    if (r.prefetch && !file.image.pixels.empty() && file.image.pixels.size() <= kImageRequestStepBytes)
        if (TexturePage* page = Texture_GetEntry(texture))
            GR_Texture_CreateWithPixels(page->texture, file.image.pixels.data(), file.image.width, file.image.height);
    // The cut ran without a texture and left -1 in each entry, so a copy of each takes the new
    // texture's id before it is added to the table.
    std::vector<int32_t> entries;
    entries.reserve(size_t(frames));
    for (TexturePageEntry e : r.cut.entries) {
        e.texture = int16_t(texture);
        entries.push_back(TPE_Add(e));
    }
    // Width / frames repeats the cut's own division; both must agree, or the frame size would not
    // match the entries' offsets.
    SpriteBuild_FillFromStrip(s, texture, std::move(entries), file.image.width / frames, file.image.height,
                              r.xOrigin, r.yOrigin, r.cut.bounds);
    return true;
}

// A negative frame count is stored as 0, which the cut treats as one frame.
std::unique_ptr<ImageLoadRequest> NewRequest(int32_t sprite, const char* name, int32_t frames, int32_t xOrigin,
                                             int32_t yOrigin, bool prefetch)
{
    auto r = std::make_unique<ImageLoadRequest>();
    r->sprite = sprite;
    r->frames = std::max(frames, 0);
    r->xOrigin = xOrigin, r->yOrigin = yOrigin;
    r->prefetch = prefetch;
    r->fileName = name ? name : "";
    r->cutter = &SpriteAddAsync_CutStrip;
    r->apply = &FillSprite;
    return r;
}

// The download's end (main thread): its bytes to the request, which posts
// the event itself.
int32_t ImageRequest_OnDownloaded(HTTP_REQ_CONTEXT* record, void* data, int32_t*)
{
    // The context block holds just the request's id, written by SpriteAddAsync_FromUrl.
    const int32_t request = *static_cast<const int32_t*>(data);
    const bool arrived = Http_ReplyArrived(record) && record->payload && record->payloadUsed > 0;
    // The size is read before the reply is taken, while the record still describes its payload.
    const size_t size = size_t(record->payloadUsed);
    // Bytes are handed over only for status 200. A reply with another status, such as 404, passes
    // null data but still counts as arrived, and its payload stays with the record.
    ImageRequest_SetDownload(request, record->httpStatus,
                             arrived && record->httpStatus == 200 ? SpriteAddAsync_TakeReply(record) : nullptr, size,
                             arrived);
    return -1;
}

// Cleanup for the id block that SpriteAddAsync_FromUrl allocated; clearing the pointer keeps the
// record from naming freed memory.
void FreeRequestContext(HTTP_REQ_CONTEXT* record)
{
    MEM_FREE(record->data);
    record->data = nullptr;
}

} // namespace

int32_t SpriteAddAsync_FromFile(int32_t sprite, const char* name, int32_t frames, int32_t xOrigin, int32_t yOrigin,
                                bool prefetch)
{
    // Queued first, because the read is started under the id that the queue gives out.
    const int32_t id = ImageRequest_Queue(NewRequest(sprite, name, frames, xOrigin, yOrigin, prefetch));
    std::vector<ImageRequestFile> files(1);
    files[0].path = name ? name : "";
    ImageRequest_ReadFiles(id, std::move(files));
    return id;
}

int32_t SpriteAddAsync_FromUrl(int32_t sprite, const char* url, int32_t frames, int32_t xOrigin, int32_t yOrigin,
                               bool prefetch)
{
    const int32_t id = ImageRequest_Queue(NewRequest(sprite, url, frames, xOrigin, yOrigin, prefetch));
    // The id goes into a heap block because the download's callbacks use it after this function
    // has returned.
    auto* context = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t)));
    if (!context) {
        ImageRequest_SetDownload(id, 200, nullptr, 0, false);
        return id;
    }
    *context = id;
    Http_SwitchOnErrorMessages();
    // A request that could not be made completes without data all the same.
    if (HTTP_Get(url, &ImageRequest_OnDownloaded, &FreeRequestContext, context, Http_ConnectTimeout()) < 0) {
        // No record holds the block when the request was refused, so it is freed here and not by
        // FreeRequestContext.
        MEM_FREE(context);
        ImageRequest_SetDownload(id, 200, nullptr, 0, false);
    }
    return id;
}

DownloadedBytes SpriteAddAsync_TakeReply(HTTP_REQ_CONTEXT* record)
{
    uint8_t* block = record->payload;
    // Ownership moves with the pointer: once the record forgets the block, the returned deleter is
    // what frees it, through the same memory manager.
    record->payload = nullptr;
    record->payloadSize = 0;
    return DownloadedBytes(block, [](const uint8_t* p) { MEM_FREE(const_cast<uint8_t*>(p)); });
}

void SpriteAddAsync_CutStrip(const DecodedImage& image, int32_t frames, ImageStripCut& out)
{
    // Cleared before the checks, so a refused image leaves no entries from an earlier cut.
    out = {};
    const int32_t n = frames > 0 ? frames : 1;
    // Whole columns only: a strip 100 wide with 3 frames gives fw = 33, and the last column
    // belongs to no frame.
    const int32_t w = image.width, h = image.height, fw = w / n;
    if (fw < 1 || h < 1 || w > kImageMaxSide || h > kImageMaxSide || image.pixels.size() < size_t(w) * size_t(h) * 4)
        return;
    // The box starts inside out (minimum at the far side, maximum at -1), so the first visible
    // pixel sets all four sides.
    float box[4] = {float(fw), float(h), -1, -1};
    out.entries.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        int32_t left = fw, top = h, right = -1, bottom = -1;
        for (int32_t y = 0; y < h; ++y) {
            // Start of row y within frame i: with w = 96 and fw = 32, frame 2 begins 64 pixels
            // into the row.
            const uint8_t* row = image.pixels.data() + (size_t(y) * size_t(w) + size_t(i) * size_t(fw)) * 4;
            for (int32_t x = 0; x < fw; ++x)
                if (row[size_t(x) * 4 + 3] != 0) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        }
        // A frame without a visible pixel keeps its top-left one (clear).
        if (right < 0) left = top = right = bottom = 0;
        else {
            box[0] = std::min(box[0], float(left)), box[1] = std::min(box[1], float(top));
            box[2] = std::max(box[2], float(right)), box[3] = std::max(box[3], float(bottom));
        }
        // Both edges are inclusive, hence the + 1: left 3 and right 10 make 8 columns.
        const int16_t cw = int16_t(right - left + 1), ch = int16_t(bottom - top + 1);
        // The position on the texture counts from the strip's left edge and the offset from the
        // frame's. Frame 2 of width 32 with left 5 is stored at x = 69 with offset 5.
        out.entries.push_back(TexturePageEntry{int16_t(i * fw + left), int16_t(top), cw, ch, int16_t(left),
                                               int16_t(top), cw, ch, int16_t(fw), int16_t(h), -1});
    }
    // A maximum still at -1 means no frame had a visible pixel; the inverted box then becomes all
    // zeros.
    if (box[2] < 0) std::fill(box, box + 4, 0.0f);
    std::copy(box, box + 4, out.bounds);
}
